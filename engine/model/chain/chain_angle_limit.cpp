#include "engine/model/chain/chain_kernels.h"


void chainLimitNodeAngles(const ChainKernelContext& c) {
    (void)c;
}
