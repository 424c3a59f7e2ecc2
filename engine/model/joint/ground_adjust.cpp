/*
 * Finds the ground along the line of a leg and rewrites the foot joint's world matrix to rest on
 * it. The cast comes in as a function with a context, so the placement does not depend on the
 * scene's collision; uModel::adjustJointToGround binds the two. Two mAttr bits carry over between
 * calls and tell a first contact from a lasting one.
 */
#include "engine/model/joint/ground_adjust.h"

#include <cmath>

#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"

namespace {

constexpr u8 kAttrOnGround = 0x02;
constexpr u8 kAttrLanded = 0x04;

// The rotation taking the up axis onto n (unit length).
Vector4 groundTurn(const Vector3& up, const Vector3& n) {
    const f32 c = up.x * n.x + up.y * n.y + up.z * n.z;
    // Near opposite vectors s below approaches zero and the cross product gives no usable axis, so
    // a half turn is built instead. For up = (0, 1, 0), other stays the x axis and the turn is
    // about z.
    if (c < -0.999f) {
        Vector3 other{1.0f, 0.0f, 0.0f, 0.0f};
        if (std::fabs(up.x) >= 0.01f) {
            other = Vector3{0.0f, 0.0f, 1.0f, 0.0f};
            if (std::fabs(up.y) < 0.01f)
                other = up;
        }
        const Vector3 axis = normalised(cross(up, other));
        const f32 half = 1.5707963705062866f;
        const f32 s = std::sin(half);
        return Vector4{axis.x * s, axis.y * s, axis.z * s, std::cos(half)};
    }
    // s is twice the cosine of half the angle. At a right angle c = 0, s = 1.414 and w = 0.707.
    const f32 s = std::sqrt(2.0f * (1.0f + c));
    const Vector3 a = cross(up, n);
    return Vector4{a.x / s, a.y / s, a.z / s, s / 2.0f};
}

} // namespace

u32 castSceneGround(void*, const Vector3 segment[2], sCollision::TriangleInfo* hit,
                    sCollision::Param* param) {
    sCollision* collision = sCollision::spInstance;
    if (collision == nullptr)
        return 0;
    const u32 result = collision->castSegment(segment, false, hit, param);
    // A segment cast reports the reversed segment direction as its hit normal; the face's own
    // normal, which the foot turns to, is the hit plane's.
    if ((result & 3u) != 0)
        hit->mHitNormal = Vector3{hit->mPlane[0], hit->mPlane[1], hit->mPlane[2], 0.0f};
    return result;
}

bool adjustJointToGroundWith(uModel& model, uModel::Joint* joint, const Vector3& from, GroundCast cast,
                             void* context) {
    if (!model.mFootAdjust)
        return false;
    const Vector3 p{joint->mWmat.m[3][0], joint->mWmat.m[3][1], joint->mWmat.m[3][2], 0.0f};
    const Vector3 v{p.x - from.x, p.y - from.y, p.z - from.z, 0.0f};
    const f32 g = length(v);
    const Vector3 d = g < kNormaliseEpsilon ? v : Vector3{v.x / g, v.y / g, v.z / g, 0.0f};
    const f32 reach = g + model.mHeelHeight;
    const Vector3 segment[2] = {
        Vector3{from.x, from.y, from.z, 0.0f},
        Vector3{from.x + d.x * reach, from.y + d.y * reach, from.z + d.z * reach, 0.0f}};

    sCollision::TriangleInfo hit;
    sCollision::Param param(0x7FFFFFFFu, 0x3FFFFFFFu, 0, 0, 10, 0, 1, 1, 0, 1);
    param.set(0xFFFFFFFFu, 0x3FFFFFFFu, 1, 1);
    param.mIgnoreOwnerId = model.mpCastOwner;
    const u32 result = cast(context, segment, &hit, &param);
    if ((result & 3u) == 0) {
        // A miss clears both bits, so the next hit counts as a landing again.
        joint->mAttr &= static_cast<u8>(~(kAttrOnGround | kAttrLanded));
        return false;
    }

    const Vector3 h{hit.mHitPos.x - from.x, hit.mHitPos.y - from.y, hit.mHitPos.z - from.z, 0.0f};
    // The heel height is taken off along the cast line, not along the normal. With a hit 9.2 from
    // the root and a heel of 0.5, the joint lands 8.7 along d.
    const f32 e = length(h) - model.mHeelHeight;
    const Vector3 placed{from.x + d.x * e, from.y + d.y * e, from.z + d.z * e, 0.0f};

    if (model.mAnkleAdjust) {
        const Vector3 up{0.0f, 1.0f, 0.0f, 0.0f};
        const Vector3 n = normalised(Vector3{hit.mHitNormal.x, hit.mHitNormal.y, hit.mHitNormal.z, 0.0f});
        const Matrix44 turn = makePoseMatrix(Vector3{0.0f, 0.0f, 0.0f, 0.0f}, groundTurn(up, n));
        // With the translation cleared, the turn pivots about the joint and not the world origin;
        // the position is written afterwards.
        setMatrixRow(joint->mWmat, 3, Vector4{0.0f, 0.0f, 0.0f, 1.0f});
        joint->mWmat = multiply(joint->mWmat, turn);
    }
    joint->setWorldPosition(&placed);

    // Reads the previous call's contact, so it must run before kAttrOnGround is set below.
    if ((joint->mAttr & kAttrOnGround) != 0)
        joint->mAttr &= static_cast<u8>(~kAttrLanded);
    else
        joint->mAttr |= kAttrLanded;
    joint->mAttr |= kAttrOnGround;
    return true;
}

bool uModel::adjustJointToGround(Joint* joint, const Vector3& from) {
    return adjustJointToGroundWith(*this, joint, from, castSceneGround, nullptr);
}
