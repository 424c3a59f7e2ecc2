#include "engine/model/chain/joint_animator.h"

DV_DEFINE_ABSTRACT_CLASS(uJointAnimator)


uJointAnimator::~uJointAnimator() {
}

void uJointAnimator::registerProperties(DvPropertyList* list) {
    cUnit::registerProperties(list);
}

void uJointAnimator::lateMove() {
}

void uJointAnimator::shiftOrigin(Vector3& offset, Vector3& origin) {
    (void)offset;
    (void)origin;
}

void uJointAnimator::reserved17(u32 value) {
    (void)value;
}

void uJointAnimator::computePose() {
}

void uJointAnimator::blendPose() {
}

void uJointAnimator::applyPose() {
}

void uJointAnimator::setModel(uModel* model) {
    mpModel = model;
}

void uJointAnimator::freePoseBuffers() {
}

bool uJointAnimator::buffersFitModel() const {
    return false;
}
