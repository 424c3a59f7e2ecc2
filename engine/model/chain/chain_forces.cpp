#include "engine/model/chain/chain_kernels.h"


void chainApplyLinkForces(const ChainKernelContext& c) {
    (void)c;
}

void chainApplyPoseSpring(const ChainKernelContext& c) {
    (void)c;
}

void chainApplyForces(const ChainKernelContext& c) {
    (void)c;
}
