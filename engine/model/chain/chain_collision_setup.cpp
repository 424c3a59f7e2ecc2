#include "engine/model/chain/chain_constraint.h"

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

Vector3 vectorOf(const f32 v[3]) {
    return {v[0], v[1], v[2], 0.0f};
}

// Over all four elements, as the set-up measures a joint's scale.
f32 rowLength4(const Matrix44& m, u32 r) {
    const f32* row = m.m[r];
    return std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2] + row[3] * row[3]);
}

// The shape of a record in its joint's space: `a` and `b` the world matrices of joints A and B
// when the record follows its joint (b only for a capsule with a second joint), null otherwise.
// Kinds 0 to 3 only; null when memory runs out.
DvGeometry* buildShape(const ChainColRecord& r, const Matrix44* a, const Matrix44* b) {
    const Vector3 pos0 = vectorOf(r.mPos0), pos1 = vectorOf(r.mPos1);
    switch (r.mKind) {
    case ChainColRecord::kKindSphere: {
        auto* s = new DvGeomSphere();
        if (s == nullptr)
            return nullptr;
        s->mSphere.pos = {pos0.x, pos0.y, pos0.z};
        s->mSphere.r = a != nullptr ? r.mRadius * rowLength4(*a, 1) : r.mRadius;
        return s;
    }
    case ChainColRecord::kKindCapsule: {
        auto* s = new DvGeomCapsule();
        if (s == nullptr)
            return nullptr;
        CapsuleRecord& c = s->mCapsule;
        c.p0 = pos0;
        c.p1 = pos1;
        c.r = r.mRadius;
        if (a != nullptr) {
            const f32 len[3] = {rowLength4(*a, 0), rowLength4(*a, 1), rowLength4(*a, 2)};
            c.r = r.mRadius * len[1];
            if (b == nullptr) {
                c.p0 = {pos0.x / len[0], pos0.y / len[1], pos0.z / len[2], 0.0f};
                c.p1 = {pos1.x / len[0], pos1.y / len[1], pos1.z / len[2], 0.0f};
            } else {
                // The second end sits where joint B is, seen from joint A's unscaled frame.
                f32 e[3];
                for (u32 n = 0; n < 3; ++n)
                    e[n] = (b->m[3][n] - a->m[3][n]) / len[n];
                f32 off[3];
                for (u32 m = 0; m < 3; ++m)
                    off[m] =
                        e[0] * a->m[m][0] / len[0] + e[1] * a->m[m][1] / len[1] + e[2] * a->m[m][2] / len[2];
                c.p1 = {pos1.x + off[0], pos1.y + off[1], pos1.z + off[2], 0.0f};
            }
        }
        return s;
    }
    default: {
        // Both box kinds; a rotated box keeps its turn in the shape's matrix.
        auto* s = new DvGeomAABB();
        if (s == nullptr)
            return nullptr;
        const Vector3 half = scale(pos1, 0.5f);
        s->mAABB.minpos = sub(pos0, half);
        s->mAABB.maxpos = add(pos0, half);
        return s;
    }
    }
}

// The collider hands back the object it was registered with; only a chain unit is taken.
bool isUnit(DvObject* user) {
    return user != nullptr && user->isKindOf(&uCnsChain::sDTI);
}

} // namespace chain_collision_setup

void uCnsChain::setCollision(cResource* resource) {
    using namespace chain_collision_setup;
    rChainCollision* next = resource != nullptr && resource->isKindOf(&rChainCollision::sDTI)
                                ? static_cast<rChainCollision*>(resource)
                                : nullptr;
    // The new reference first: setting the held resource again must not let its count reach 0.
    if (next != nullptr)
        cResource::addRef(next);
    if (mpCollision != nullptr)
        cResource::release(mpCollision);
    if (mColShapes != nullptr) {
        for (u32 i = mColShapeNum; i-- > 0;)
            delete mColShapes[i].mpShape;
        allocatorTableEntry(kMemGlobal)->free(mColShapes);
        mColShapes = nullptr;
        mColShapeNum = 0;
    }
    mCP.mColInfoNum = 0;
    mpCollision = next;
    if (next == nullptr) {
        mStaticColEnable = 0;
        return;
    }
    const u32 count = next->getShapeNum();
    mCP.mColInfoNum = count;
    mColGen = next->mGen;
    if (count == 0 || next->getShapes() == nullptr) {
        mCP.mColInfoNum = 0;
        mStaticColEnable = 0;
        return;
    }

    const u64 bytes = u64{count} * sizeof(ChainColShapeWork);
    void* block = bytes <= std::numeric_limits<u32>::max()
                      ? allocatorTableEntry(kMemGlobal)->allocate(static_cast<u32>(bytes), 16)
                      : nullptr;
    if (block == nullptr) {
        // No shapes to count: the kernels index the array by it.
        mCP.mColInfoNum = 0;
        mForcedInvalid = 1;
        return;
    }
    mColShapes = static_cast<ChainColShapeWork*>(block);
    mColShapeNum = count;
    for (u32 i = 0; i < count; ++i)
        initColShapeWork(&mColShapes[i]);
    setupColShapes();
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
    using namespace chain_collision_setup;
    if (mColliderCollision != 0)
        createCollider();
    uModel* model = mpColModel;
    if (mpCollision == nullptr || model == nullptr || model->mJointNum == 0 || model->mpJoint == nullptr)
        return;
    const ChainColRecord* records = mpCollision->getShapes();
    // Never more than the array holds, whatever the resource says now.
    const u32 count = records != nullptr ? std::min(mpCollision->getShapeNum(), mColShapeNum) : 0u;
    mCP.mColInfoNum = count;
    mStaticColEnable = count != 0 ? 1 : 0;
    for (u32 i = 0; i < count; ++i) {
        const ChainColRecord& r = records[i];
        ChainColShapeWork& e = mColShapes[i];
        e.mFlags = r.mFlags;
        e.mKind = r.mKind;
        e.mMatrix = r.mKind == ChainColRecord::kKindRotatedBox ? makeRotationEuler(vectorOf(r.mAngle), {})
                                                               : identityMatrix();
        e.mTargetQuat = e.mQuat = e.mStartQuat = {0.0f, 0.0f, 0.0f, 1.0f};
        e.mTargetTrans = e.mTrans = e.mStartTrans = {};
        e.mBlend = 0.0f;
        e.mBlendStep = 1.0f;
        e.mTransStep = {};
        if (r.mKind > ChainColRecord::kKindRotatedBox)
            continue;

        const Matrix44* a = nullptr;
        const Matrix44* b = nullptr;
        bool placeable = true;
        if ((r.mFlags & ChainColRecord::kFlagFollowJoint) != 0) {
            const uModel::Joint* ja = model->getJoint(r.mJointNoA);
            const uModel::Joint* jb = nullptr;
            const bool twoJoints = r.mKind == ChainColRecord::kKindCapsule &&
                                   (r.mJointNoB & ChainColRecord::kNoJointB) != ChainColRecord::kNoJointB;
            if (twoJoints)
                jb = model->getJoint(r.mJointNoB);
            placeable = ja != nullptr && (!twoJoints || jb != nullptr);
            if (placeable) {
                a = &ja->mWmat;
                b = jb != nullptr ? &jb->mWmat : nullptr;
            }
            // A capsule's ends are divided by joint A's scale.
            if (placeable && r.mKind == ChainColRecord::kKindCapsule)
                for (u32 n = 0; n < 3; ++n)
                    placeable = placeable && rowLength4(*a, n) > kNormaliseEpsilon;
        }
        if (!placeable) {
            // Nothing to carry it: no shape, so it is never met at a made-up place.
            delete e.mpShape;
            e.mpShape = nullptr;
            continue;
        }
        DvGeometry* shape = buildShape(r, a, b);
        if (shape == nullptr) {
            mForcedInvalid = 1;
            return;
        }
        delete e.mpShape;
        e.mpShape = shape;
    }
    settleColShapes();
}

void uCnsChain::initColShapeWork(ChainColShapeWork* work) {
    new (work) ChainColShapeWork();
    work->mScale.w = 0.0f;
    work->mTargetTrans.w = work->mTrans.w = work->mStartTrans.w = work->mTransStep.w = 0.0f;
    work->mpShape = nullptr;
}

void uCnsChain::updateBounds() {
    if (mScrCollision == 0 && mColliderCollision == 0)
        return;
    Vector3 lo{FLT_MAX, FLT_MAX, FLT_MAX, 0.0f};
    Vector3 hi{-FLT_MAX, -FLT_MAX, -FLT_MAX, 0.0f};
    const u32 chains =
        mpChain != nullptr && mNodeWork != nullptr ? std::min(mCP.mChainInfoNum, mpChain->getChainNum()) : 0u;
    for (u32 c = 0; c < chains; ++c) {
        const ChainInfo* info = mpChain->getChain(c);
        const ChainNodeWork* work = mNodeWork[c];
        if (info == nullptr || work == nullptr)
            continue;
        const ChainNode* nodes = chainNodesOf(info);
        for (u32 i = 0; i < info->mNodeNum; ++i) {
            const Vector4& p = work[i].mPos;
            const f32 r = nodes[i].mRadius;
            lo = {std::min(lo.x, p.x - r), std::min(lo.y, p.y - r), std::min(lo.z, p.z - r), 0.0f};
            hi = {std::max(hi.x, p.x + r), std::max(hi.y, p.y + r), std::max(hi.z, p.z + r), 0.0f};
        }
    }
    mBounds.mAABB.minpos = lo;
    mBounds.mAABB.maxpos = hi;
    if (mScrCollision == 0)
        return;
    sCollision* system = sCollision::spInstance;
    if (system == nullptr)
        return;
    if (lo.x > hi.x) {
        // No node: no stage to meet, and none of an earlier frame kept.
        mScrHits.release();
        return;
    }
    sCollision::Param param(0x7FFFFFFFu, 0x3FFFFFFFu, 0, 0, 10, 0, 1, 1, 0, 1);
    param.set(mSbcType, mSbcFilter, 1, 1);
    system->collideGeometry(&mBounds, &mScrHits, &param);
}

void uCnsChain::createCollider() {
    // Rebuilt in place: the collider's lists of this pass and the one before may name the node.
    if (mpColliderNode == nullptr) {
        mpColliderNode = new sCollision::Node(nullptr, ~0u, ~0u, nullptr);
        if (mpColliderNode == nullptr) {
            mColliderCollision = 0;
            mForcedInvalid = 1;
            return;
        }
    } else {
        mpColliderNode->clearGeometry();
    }
    mpColliderNode->mAttribute = mColliderFilter;
    mpColliderNode->setGeometryInfo(&mBounds, ~0u, ~0u, nullptr, false, false);
    mColliderCollision = 1;
}

void uCnsChain::onColliderHit(u32 skip, nCollision::cCollisionNode* other, u32 otherEntry) {
    if (mForcedInvalid != 0 || skip != 0 || other == nullptr)
        return;
    DvGeometry* g = other->getGeometryAt(otherEntry);
    if (g == nullptr)
        return;
    if (mColliderHitNum < kMaxColliderHits)
        mColliderHits[mColliderHitNum++] = g;
    else
        mColliderHits[kMaxColliderHits - 1] = g;
}

void uCnsChain::colliderHitCallback(DvObject* user, u32 kind, nCollision::cCollisionNode*,
                                    nCollision::cCollisionNode* other, GeomContact*, u32, u32, u32,
                                    u32 otherEntry, u32) {
    if (chain_collision_setup::isUnit(user))
        static_cast<uCnsChain*>(user)->onColliderHit(kind, other, otherEntry);
}
