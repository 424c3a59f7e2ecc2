#include "engine/model/chain/chain_unit.h"

#include "engine/model/chain/chain_sim_shared.h"

void uChain::move() {
    if (mForcedInvalid != 0)
        return;
    chain_sim::chainUpdateBoundsOf(*this);
    if (mColliderActive == 0)
        return;
    // Filled again by this frame's callbacks, read by the late move.
    mHitShapeNum = 0;
    sCollision* collision = sCollision::spInstance;
    sCollision::Collider* collider = collision != nullptr ? collision->collider() : nullptr;
    if (collider == nullptr || mpColliderNode == nullptr)
        return;
    collider->registerPassive(mpColliderNode, mColliderType);
    collider->registerActive(mpColliderNode, mColliderType, this, &uChain::colliderHitCallback, 0,
                             nCollision::kNodeTestContact);
}

void uChain::setCollisionResource(cResource* resource) {
    chain_sim::chainBindCollisionOf(*this, resource);
}

cResource* uChain::getCollisionResource() const {
    return mpCollision;
}

void uChain::setColliderCollision(bool on) {
    if (on) {
        createCollider();
        return;
    }
    // The node stays: the collider's lists of this pass and the one before may still name it.
    mColliderActive = 0;
    mHitShapeNum = 0;
}

void uChain::createCollider() {
    chain_sim::chainCreateColliderOf(*this);
}

void uChain::onColliderHit(u32 skip, nCollision::cCollisionNode* other, u32 otherEntry) {
    chain_sim::chainTakeColliderHitOf(*this, skip, other, otherEntry);
}

void uChain::colliderHitCallback(DvObject* user, u32 kind, nCollision::cCollisionNode*,
                                 nCollision::cCollisionNode* other, GeomContact*, u32, u32, u32,
                                 u32 otherEntry, u32) {
    // The collider hands back the object it was registered with.
    if (user != nullptr && user->isKindOf(&uChain::sDTI))
        static_cast<uChain*>(user)->onColliderHit(kind, other, otherEntry);
}

void uChain::settleColShapes() {
    chain_sim::chainSettleColShapesOf(*this);
}

void uChain::beginColShapeSteps() {
    chain_sim::chainBeginColShapeStepsOf(*this);
}

void uChain::stepColShapes() {
    chain_sim::chainStepColShapesOf(*this);
}
