#include "engine/model/chain/chain_constraint.h"

DV_DEFINE_CLASS(uCnsChain)


uCnsChain::uCnsChain() {
    mChainJob.setBehavior(1);
}

uCnsChain::~uCnsChain() {
}

void uCnsChain::registerProperties(DvPropertyList* list) {
    uConstraint::registerProperties(list);
}

void uCnsChain::move() {
}

void uCnsChain::shiftOrigin(Vector3& offset, Vector3& origin) {
    (void)offset;
    (void)origin;
}

void uCnsChain::kill() {
    uConstraint::kill();
}

void uCnsChain::setPriority(u32 priority) {
    Pri = priority;
}

void uCnsChain::apply(uModel::Joint* joint, uModel* model) {
    (void)joint;
    (void)model;
}

void uCnsChain::setModelRaw(uModel* model) {
    uConstraint::setModelRaw(model);
}

void uCnsChain::reserved32(u32 value) {
    (void)value;
}

void uCnsChain::computePose() {
}

void uCnsChain::blendPose() {
}

void uCnsChain::solveAll() {
}

void uCnsChain::setChain(cResource* resource) {
    (void)resource;
}

void uCnsChain::restart() {
}

void uCnsChain::stabilize(u32 count) {
    (void)count;
}

Matrix44 uCnsChain::getJointInMatrix(u32 jointNo) const {
    (void)jointNo;
    return {};
}

void uCnsChain::setJointOutMatrix(u32 jointNo, const Matrix44& matrix) {
    (void)jointNo;
    (void)matrix;
}

void uCnsChain::allocPoseBuffers(uModel* model) {
    (void)model;
}

void uCnsChain::freePoseBuffers() {
}

void uCnsChain::capturePose() {
}

void uCnsChain::frameStep() {
}

void uCnsChain::settleColShapes() {
}

const ChainInfo* uCnsChain::chainInfo(u32 chain) const {
    (void)chain;
    return nullptr;
}

bool uCnsChain::poseBuffersFitModel() const {
    return false;
}
