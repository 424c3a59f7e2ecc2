// The tiny IK unit's ground check: a vertical probe through the target against a flat level or the
// scene collision (straight, hinted by the last hit, or over a geometry cache that units share),
// lifting a target below the ground onto it.

#include "engine/model/constraint/tiny_ik.h"

#include "engine/collision/collision_system.h"
#include "engine/core/math/vector_ops.h"
#include "engine/geometry/geometry_shapes.h"
#include "engine/model/constraint/ground_probe.h"

namespace tiny_ik_ground {

f32 modelScaleOf(const uModel* model) {
    return model != nullptr ? model->mScale.x : 1.0f;
}

} // namespace tiny_ik_ground

bool ground_probe::castDown(const Vector3 segment[2], sCollision::TriangleInfo* hit,
                            sCollision::Param* param) {
    sCollision* collision = sCollision::spInstance;
    return collision != nullptr && collision->castSegment(segment, false, hit, param) != 0;
}

uCnsTinyIK* uCnsTinyIK::groundCacheOwner() {
    // A sharer that is gone, dying or without a model has no cache to refill: this unit casts for
    // itself, and lets the sharer go.
    uCnsTinyIK* sharer = getCashShareIK();
    if (sharer == nullptr) {
        mCashShareIK.reset();
        return this;
    }
    return sharer->getModel() != nullptr ? sharer : this;
}

u32 uCnsTinyIK::checkGround(Vector3* target) {
    const f32 s = tiny_ik_ground::modelScaleOf(getModel());
    const f32 offset = mGroundOffset * s;
    const f32 band = mGroundBlendDist * s;
    Vector3& g = *target;
    mGroundState = kGroundNone;

    if (mCollisionMode == kCollisionFlat) {
        const f32 h = g.y - offset - mGroundLevel;
        mGroundHeight = h;
        mGroundNormal = Vector4{0.0f, 1.0f, 0.0f, 0.0f};
        if (h <= 0.0f) {
            mGroundHeight = 0.0f;
            mGroundState = kGroundOn;
            g.y = mGroundLevel + offset;
        } else if (band >= h) {
            mGroundState = kGroundNear;
        }
        return mGroundState;
    }

    sCollision* collision = sCollision::spInstance;
    if (collision == nullptr)
        return mGroundState;
    // The probe lengths are world lengths: the model scale does not stretch them.
    const Vector3 probe[2] = {
        Vector3{g.x, g.y - offset + mCheckGroundLengthUpper, g.z, 0.0f},
        Vector3{g.x, g.y - offset - mCheckGroundLengthLower, g.z, 0.0f},
    };
    sCollision::TriangleInfo hit;
    u32 found = 0;
    if (mCollisionMode == kCollisionHinted) {
        found = collision->castSegmentAtHit(probe, &mLastHit, false, &hit, &mCollisionParam);
        if (found != 0)
            mLastHit = hit;
    } else if (mCollisionMode == kCollisionCached) {
        uCnsTinyIK* owner = groundCacheOwner();
        found = collision->castSegmentInCandidates(probe, &owner->mGroundCache, false, &hit, &mCollisionParam,
                                                   &owner->mGroundFaces);
        if (found == 0) {
            owner->refreshGroundCache();
            found = collision->castSegmentInCandidates(probe, &owner->mGroundCache, false, &hit,
                                                       &mCollisionParam, &owner->mGroundFaces);
        }
    } else {
        found = ground_probe::castDown(probe, &hit, &mCollisionParam) ? 1u : 0u;
    }
    if (found == 0)
        return mGroundState;

    const f32 groundY = hit.mHitPos.y;
    const f32 h = g.y - offset - groundY;
    mGroundHeight = h;
    mGroundNormal = ground_probe::faceNormal(hit);
    if (h <= 0.0f) {
        mGroundState = kGroundOn;
        mGroundHeight = 0.0f;
        g.y = groundY + offset;
    } else if (h < band) {
        mGroundState = kGroundNear;
    }
    return mGroundState;
}

void uCnsTinyIK::refreshGroundCache() {
    uModel* model = getModel();
    sCollision* collision = sCollision::spInstance;
    if (model == nullptr || collision == nullptr)
        return;
    const f32 s = model->mScale.x;
    Vector3 centre = model->mPos;
    if (mCashTargetJntNo < 255) {
        if (const uModel::Joint* joint = model->getJoint(static_cast<s32>(mCashTargetJntNo))) {
            centre.x = joint->mWmat.m[3][0];
            centre.z = joint->mWmat.m[3][2];
        }
    }
    DvGeomSphere sphere;
    sphere.mSphere.pos = Float3{centre.x, centre.y, centre.z};
    sphere.mSphere.r = mCashRange * s;
    collision->collideGeometry(&sphere, &mGroundCache, &mCollisionParam);
}
