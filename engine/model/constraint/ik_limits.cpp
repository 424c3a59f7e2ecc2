// The general IK unit's limits and ground check: the effector's pitch, yaw and distance ranges, the
// yaw clamp the bend limits share, and the ground under the effector.

#include "engine/model/constraint/ik_constraint.h"

#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"
#include "engine/model/constraint/ground_probe.h"

#include <algorithm>
#include <cmath>

namespace ik_limits {

// Brings an effector target within its allowed directions and distances, and measures its height
// over the ground, before apply solves the chain. limitEffector works on the root-to-target
// direction in the limit frame: pitch first, then yaw through limitRotation, then distance along
// the clamped aim. The solves reuse limitRotation for the bends of single joints. checkGround runs
// earlier in apply and may move the target, so the limits act on the height it leaves. The yaw
// clamp carries state between calls in a memory vector, the ground check in the unit's fields.
constexpr f32 kEps = uCnsIK::kEpsilon;

Vector3 rowOf(const Matrix44& m, u32 r) {
    return {m.m[r][0], m.m[r][1], m.m[r][2], 0.0f};
}
Vector3 inFrame(const Matrix44& f, const Vector3& v) {
    return {dot(rowOf(f, 0), v), dot(rowOf(f, 1), v), dot(rowOf(f, 2), v), 0.0f};
}
Vector3 outOfFrame(const Matrix44& f, const Vector3& l) {
    return add(add(scale(rowOf(f, 0), l.x), scale(rowOf(f, 1), l.y)), scale(rowOf(f, 2), l.z));
}
f32 dot2(f32 ax, f32 ay, f32 bx, f32 by) {
    return ax * bx + ay * by;
}

} // namespace ik_limits

// The result reports the yaw clamp alone, not a pitch or distance clamp. On the early exit out,
// dir and pos stay as they came in.
u8 uCnsIK::limitEffector(Matrix44* out, Vector3* dir, Vector3* pos, const Vector3& up, Vector4* memory,
                         const Matrix44& frame, f32 pitchMin, f32 pitchMax, f32 yawMin, f32 yawMax,
                         f32 distMin, f32 distMax) {
    using namespace ik_limits;
    Vector3 l = inFrame(frame, *dir);
    // An effector on the root has no direction to limit.
    if (length(l) < kEps)
        return 0;
    l = normalised(l);
    f32 a = 0.0f;
    bool impose = false;
    // Positive pitch leans against the frame's Z row: limits of -30 and 45 keep l.z between
    // sin(-45), about -0.707, and sin(30), 0.5.
    if (l.z > std::sin(-pitchMin * kDegToRad)) {
        a = -pitchMin * kDegToRad;
        impose = true;
    } else if (l.z < std::sin(-pitchMax * kDegToRad)) {
        a = -pitchMax * kDegToRad;
        impose = true;
    }
    if (impose) {
        l.z = 0.0f;
        const f32 h2 = l.x * l.x + l.y * l.y;
        if (h2 > kEps) {
            const f32 k = std::cos(a) / std::sqrt(h2);
            l.x *= k;
            l.y *= k;
            l.z = std::sin(a);
        }
    }
    const Vector4 origin = matrixRow(frame, 3);
    makeLookMatrixXY(out, outOfFrame(frame, l), up, origin);
    const u8 clamped = limitRotation(out, frame, yawMin, yawMax, memory);
    // limitRotation rebuilds the matrix round its own Z row, so it is made once more from the
    // clamped X row and the caller's up.
    makeLookMatrixXY(out, rowOf(*out, 0), up, matrixRow(*out, 3));

    const Vector3 x = rowOf(*out, 0);
    const Vector3 at = rowOf(*out, 3);
    // Distance is measured along the limited aim: a target 10 away and 60 degrees off it gives t =
    // 5, which a minimum of 6 lifts to 6.
    f32 t = dot(sub(*pos, at), x);
    if (t < distMin)
        t = distMin;
    else if (t > distMax)
        t = distMax;
    *dir = scale(x, t);
    *pos = add(at, *dir);
    return clamped;
}

// Compares cosines against the middle of the range, so no angle has to be wrapped at 180 degrees.
// Returns 1 only when the matrix was changed.
u8 uCnsIK::limitRotation(Matrix44* m, const Matrix44& frame, f32 minDeg, f32 maxDeg, Vector4* memory) {
    using namespace ik_limits;
    const Vector3 l = inFrame(frame, rowOf(*m, 0));
    const f32 h = std::sqrt(l.x * l.x + l.y * l.y);
    // Straight along the frame's normal there is no yaw to clamp.
    if (h < kEps)
        return 0;
    const f32 ux = l.x / h;
    const f32 uy = l.y / h;
    const f32 lox = std::cos(minDeg * kDegToRad), loy = std::sin(minDeg * kDegToRad);
    const f32 hix = std::cos(maxDeg * kDegToRad), hiy = std::sin(maxDeg * kDegToRad);
    const f32 c = dot2(lox, loy, hix, hiy);
    f32 mx = 0.0f;
    f32 my = 0.0f;
    if (c > 0.9999f) {
        if (minDeg != maxDeg)
            return 0; // a full turn
        mx = lox;
        my = loy;
    } else if (c < -0.9999f) {
        // Ends half a turn apart add up to nothing, so the middle is the upper end turned back by
        // 90 degrees: -90 to 90 gives (1, 0).
        mx = std::sin(maxDeg * kDegToRad);
        my = -std::cos(maxDeg * kDegToRad);
    } else {
        const f32 sx = lox + hix, sy = loy + hiy;
        const f32 sl = std::sqrt(sx * sx + sy * sy);
        mx = sx / sl;
        my = sy / sl;
        // Past half a turn the bisector points into the excluded part: -120 to 120 gives (-1, 0),
        // which is flipped to (1, 0).
        if (lox * hiy - loy * hix <= 0.0f) {
            mx = -mx;
            my = -my;
        }
    }
    // All zeros means that no end is remembered yet; the upper one is taken.
    if (memory != nullptr && memory->x == 0.0f && memory->y == 0.0f && memory->z == 0.0f)
        *memory = Vector4{hix, hiy, 0.0f, 0.0f};
    const bool loNearer = dot2(hix, hiy, ux, uy) < dot2(lox, loy, ux, uy);
    const Vector4 nearer = loNearer ? Vector4{lox, loy, 0.0f, 0.0f} : Vector4{hix, hiy, 0.0f, 0.0f};
    // In range when no further from the middle than the ends are: for -30 to 60 the middle is 15,
    // so a heading of 50 passes, 35 away against 45.
    if (dot2(mx, my, lox, loy) <= dot2(mx, my, ux, uy)) {
        if (memory != nullptr)
            *memory = nearer;
        return 0;
    }
    // The remembered end goes before the nearer one, so a direction swinging round behind the
    // range stays at the end it left by instead of jumping across.
    Vector4 g = memory != nullptr ? *memory : nearer;
    const f32 gl = std::sqrt(g.x * g.x + g.y * g.y + g.z * g.z);
    if (gl >= kEps)
        g = Vector4{g.x / gl, g.y / gl, g.z / gl, 0.0f};
    // Scaling by h and keeping l.z turns the heading without changing the tilt out of the frame's
    // plane.
    const Vector3 local{g.x * h, g.y * h, g.z * h + l.z, 0.0f};
    makeLookMatrixXY(m, outOfFrame(frame, local), rowOf(*m, 2), matrixRow(*m, 3));
    return 1;
}

s32 uCnsIK::checkGround(Vector3* pos, sCollision::TriangleInfo* hit) {
    const f32 s = mJointInfo[0].mDirScale;
    Vector3& p = *pos;
    const Vector3 segment[2] = {
        Vector3{p.x, p.y + mCheckUpper * s, p.z, 0.0f},
        Vector3{p.x, p.y - mCheckLower * s, p.z, 0.0f},
    };
    mGroundDistance = mCheckLower * s;
    const bool found = ground_probe::castDown(segment, hit, &mCollisionParam);
    mGroundHit = found ? 1 : 0;
    const f32 heel = mHeelHeight * s;
    const f32 offset = mHeelOffset * s;
    const uModel* model = mpModel;
    const f32 originY = model != nullptr ? model->mPos.y : 0.0f;
    const bool adapt = mGroundDistAdapt && !mManipulateEffectorPos;
    if (found) {
        const f32 groundY = hit->mHitPos.y;
        if (adapt) {
            // The height above the model's origin is carried over to the ground below.
            mGroundDistance = std::max(0.0f, p.y - offset - originY);
            // With the effector at 3.2, an offset of 0.2 and the origin at 2, the height is 1;
            // ground at 5 puts the effector at 6.2.
            p.y = groundY + mGroundDistance + offset;
            mLastGroundHeight = groundY;
            mLastGroundValid = 1;
        } else {
            mGroundDistance = std::max(0.0f, p.y - offset - groundY);
        }
        if (heel < mGroundDistance)
            return kGroundClear;
        mGroundNormal = xyzOf(normalised4(ground_probe::faceNormal(*hit)));
    } else {
        mGroundDistance = std::max(0.0f, p.y - offset - mGroundLevel);
        if (adapt && mLastGroundValid != 0) {
            const f32 above = std::max(0.0f, p.y - offset - originY);
            const f32 g = mGroundDistance < mCheckLower ? mGroundDistance : mLastGroundHeight;
            p.y = g + above + offset;
        }
        if (heel < mGroundDistance)
            return kGroundClear;
        // The fallback plane at Ground Level counts as the ground.
        mGroundHit = 1;
        hit->mPlane[0] = mGroundNormal.x;
        hit->mPlane[1] = mGroundNormal.y;
        hit->mPlane[2] = mGroundNormal.z;
        hit->mHitPos = Vector3{p.x, mGroundLevel, p.z, 0.0f};
    }
    // The exact comparison holds because std::max yields a true zero for an effector at or below
    // its reference height.
    if (mGroundDistance == 0.0f) {
        p.y = hit->mHitPos.y + offset;
        return kGroundOn;
    }
    return kGroundNear;
}
