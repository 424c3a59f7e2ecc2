#include "engine/model/chain/chain_kernels.h"


void chainCollideColModel(const ChainKernelContext& c) {
    (void)c;
}

void chainCollideColliders(const ChainKernelContext& c) {
    (void)c;
}
