/*
 * Thin forwarding from the unit's methods to the shared chain functions and kernels. The unit
 * passes itself both as owner and as solve block, and each single-pass method builds a new context
 * for its call.
 */
#include "engine/model/chain/chain_constraint.h"

#include "engine/model/chain/chain_sim_shared.h"

void uCnsChain::setupLinks() {
    chain_sim::chainBuildNodesOf(*this);
}

void uCnsChain::solveChain(u32 chain) {
    // The unit is its own solve block.
    chain_sim::chainStepChainOf(*this, chain, *this);
}

ChainKernelContext uCnsChain::kernelContext(u32 chain) {
    return chain_sim::chainKernelContextOf(*this, chain, *this);
}

// Runs the link kernel whatever `mType` says, unlike `chainApplyForces`. The kernel overwrites
// `mForce` from `mExforce`, as the pose spring does, so calling both keeps only the later result
// for the nodes it wrote.
void uCnsChain::applyChainForces(u32 chain) {
    chainApplyLinkForces(kernelContext(chain));
}

void uCnsChain::applyPoseSpring(u32 chain) {
    chainApplyPoseSpring(kernelContext(chain));
}

void uCnsChain::collideColliders(u32 chain) {
    chainCollideColliders(kernelContext(chain));
}

void uCnsChain::collideColModel(u32 chain) {
    chainCollideColModel(kernelContext(chain));
}

void uCnsChain::collideScroll(u32 chain) {
    chainCollideScroll(kernelContext(chain));
}

void uCnsChain::limitNodeAngles(u32 chain) {
    chainLimitNodeAngles(kernelContext(chain));
}

void uCnsChain::writeJointPoses(u32 chain) {
    chainWriteJointPoses(kernelContext(chain));
}
