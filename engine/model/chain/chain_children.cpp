#include "engine/model/chain/chain_constraint.h"

DV_DEFINE_CLASS(uCnsChain::cCnsChild)


void uCnsChain::cCnsChild::registerProperties(DvPropertyList* list) {
    (void)list;
}

u32 uCnsChain::cCnsChild::getDependJointNum() {
    return 0;
}

uModel::Joint* uCnsChain::cCnsChild::getDependJoint(s32 index) {
    (void)index;
    return nullptr;
}

void uCnsChain::cCnsChild::apply(uModel::Joint* joint, uModel* model) {
    (void)joint;
    (void)model;
}

void uCnsChain::attach() {
}

void uCnsChain::detach() {
}

void uCnsChain::setupChildren() {
}

void uCnsChain::releaseChildren() {
}

void uCnsChain::applyJoint(u32 jointIndex, u32 transOnly) {
    (void)jointIndex;
    (void)transOnly;
}
