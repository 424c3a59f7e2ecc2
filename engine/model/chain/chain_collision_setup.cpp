#include "engine/model/chain/chain_constraint.h"

#include "engine/model/chain/chain_sim_shared.h"

#include "engine/collision/collision_param.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"
#include "engine/core/memory/allocator.h"
#include "engine/model/chain/chain_resource.h"
#include "engine/model/constraint/chain_collision_resource.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <new>

// Named: the unity build joins this file with its neighbours.
namespace chain_collision_setup {

// The collider hands back the object it was registered with; only a chain unit is taken.
bool isUnit(DvObject* user) {
    return user != nullptr && user->isKindOf(&uCnsChain::sDTI);
}

} // namespace chain_collision_setup

void uCnsChain::setCollision(cResource* resource) {
    chain_sim::chainBindCollisionOf(*this, resource);
}

cResource* uCnsChain::getCollision() const {
    return mpCollision;
}

void uCnsChain::setColliderCollision(bool on) {
    if (on) {
        createCollider();
        return;
    }
    // The node stays: the collider's lists of this pass and the one before may still name it.
    mColliderCollision = 0;
    mColliderHitNum = 0;
}

void uCnsChain::setupColShapes() {
    chain_sim::chainBuildColShapesOf(*this);
}

void uCnsChain::initColShapeWork(ChainColShapeWork* work) {
    chain_sim::chainInitColShapeWork(work);
}

void uCnsChain::updateBounds() {
    chain_sim::chainUpdateBoundsOf(*this);
}

void uCnsChain::createCollider() {
    chain_sim::chainCreateColliderOf(*this);
}

void uCnsChain::onColliderHit(u32 skip, nCollision::cCollisionNode* other, u32 otherEntry) {
    chain_sim::chainTakeColliderHitOf(*this, skip, other, otherEntry);
}

void uCnsChain::colliderHitCallback(DvObject* user, u32 kind, nCollision::cCollisionNode*,
                                    nCollision::cCollisionNode* other, GeomContact*, u32, u32, u32,
                                    u32 otherEntry, u32) {
    if (chain_collision_setup::isUnit(user))
        static_cast<uCnsChain*>(user)->onColliderHit(kind, other, otherEntry);
}
