#include "engine/model/chain/chain_constraint.h"


void uCnsChain::setupLinks() {
}

void uCnsChain::solveChain(u32 chain) {
    (void)chain;
}

ChainKernelContext uCnsChain::kernelContext(u32 chain) {
    (void)chain;
    return {};
}

void uCnsChain::applyChainForces(u32 chain) {
    (void)chain;
}

void uCnsChain::applyPoseSpring(u32 chain) {
    (void)chain;
}

void uCnsChain::collideColliders(u32 chain) {
    (void)chain;
}

void uCnsChain::collideColModel(u32 chain) {
    (void)chain;
}

void uCnsChain::collideScroll(u32 chain) {
    (void)chain;
}

void uCnsChain::limitNodeAngles(u32 chain) {
    (void)chain;
}

void uCnsChain::writeJointPoses(u32 chain) {
    (void)chain;
}
