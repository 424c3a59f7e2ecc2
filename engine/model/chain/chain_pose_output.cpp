#include "engine/model/chain/chain_kernels.h"


void chainWriteJointPoses(const ChainKernelContext& c) {
    (void)c;
}
