#include "engine/model/chain/chain_kernels.h"


void chainCollideScroll(const ChainKernelContext& c) {
    (void)c;
}
