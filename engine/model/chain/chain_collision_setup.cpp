#include "engine/model/chain/chain_constraint.h"


void uCnsChain::setCollision(cResource* resource) {
    (void)resource;
}

cResource* uCnsChain::getCollision() const {
    return nullptr;
}

void uCnsChain::setColliderCollision(bool on) {
    (void)on;
}

void uCnsChain::setupColShapes() {
}

void uCnsChain::initColShapeWork(ChainColShapeWork* work) {
    (void)work;
}

void uCnsChain::updateBounds() {
}

void uCnsChain::createCollider() {
}

void uCnsChain::onColliderHit(u32 skip, nCollision::cCollisionNode* other, u32 otherEntry) {
    (void)skip;
    (void)other;
    (void)otherEntry;
}
