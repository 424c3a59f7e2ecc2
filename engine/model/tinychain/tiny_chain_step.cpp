#include "engine/model/tinychain/tiny_chain.h"

void uCnsTinyChain::step(uModel::Joint* joint, uModel* model) {
    (void)joint;
    (void)model;
    mStepped = 1;
}
void uCnsTinyChain::updateSolveIntervals() {}
void uCnsTinyChain::updateLocalWind(u32 frame) {
    (void)frame;
}
void uCnsTinyChain::solvePerGroup() {}
void uCnsTinyChain::solveInterleaved() {}
void uCnsTinyChain::collideModel(cChainGroup* group) {
    (void)group;
}
void uCnsTinyChain::collideChains() {}
void uCnsTinyChain::cChainGroup::prepareStep() {}
void uCnsTinyChain::cChainGroup::updateBaseOffset() {}
void uCnsTinyChain::cChainGroup::computeBaseFrame(Matrix44* base, Matrix44* running, bool noStep) {
    (void)base;
    (void)running;
    (void)noStep;
}
