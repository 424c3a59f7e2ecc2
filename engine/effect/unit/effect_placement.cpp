// Where an effect stands: its pose rebuilt every frame from its rotation, offset and parent, the
// loss of the parent, the turn of an axis onto a direction and the operations that place a new
// effect.

#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"
#include "engine/effect/particle/effect_math.h"
#include "engine/effect/unit/base_effect_unit.h"

#include <cmath>

namespace {

constexpr u32 kRelationFull = 1;
constexpr u32 kRelationOwnRotation = 2;
constexpr u32 kRelationIgnoreParent = 3;

// Below this cosine the two directions count as opposite and the turn is a half turn.
constexpr f32 kOppositeCosine = -0.999f;
// Half the angle of the half turn, as single precision holds pi/2: its cosine is about -4.4e-8, not 0.
constexpr f32 kHalfTurnHalfAngle = 1.5707963705062866f;

// The matrix the effect follows: the parent's world matrix or one of its joints. A parent without
// that joint is followed by its own placement.
const Matrix44& parentFrame(const uBaseEffect& effect) {
    if (effect.mParentNo >= 0) {
        if (const Matrix44* joint = effect.mpParent->getJointMatrix(effect.mParentNo))
            return *joint;
    }
    return effect.mpParent->mWmat;
}

void setRotationRows(Matrix44& out, const Matrix44& rotation) {
    for (u32 r = 0; r < 3; ++r) {
        for (u32 c = 0; c < 3; ++c)
            out.m[r][c] = rotation.m[r][c];
        out.m[r][3] = 0.0f;
    }
}

void setTranslation(Matrix44& out, const Vector3& at) {
    out.m[3][0] = at.x;
    out.m[3][1] = at.y;
    out.m[3][2] = at.z;
    out.m[3][3] = 1.0f;
}

// mBaseMatrix (and, unless the pose ignores the parent, mPos) from the rotation and a live parent.
void poseOnParent(uBaseEffect& effect, const Matrix44& rotation) {
    const u32 relation = effect.getRelationType();
    if (relation == kRelationIgnoreParent) {
        setRotationRows(effect.mBaseMatrix, rotation);
        setTranslation(effect.mBaseMatrix, effect.mPos);
        return;
    }
    const Matrix44& frame = parentFrame(effect);
    if (relation == kRelationOwnRotation) {
        setRotationRows(effect.mBaseMatrix, rotation);
    } else {
        // The parent's rows keep their scale: an effect on a scaled joint grows with it.
        for (u32 r = 0; r < 3; ++r)
            for (u32 c = 0; c < 4; ++c)
                effect.mBaseMatrix.m[r][c] = rotation.m[r][0] * frame.m[0][c] +
                                             rotation.m[r][1] * frame.m[1][c] +
                                             rotation.m[r][2] * frame.m[2][c];
    }
    effect.mPos = rowTimes(effect.mOfs, frame, true);
    setTranslation(effect.mBaseMatrix, effect.mPos);
}

void poseInWorld(uBaseEffect& effect, const Matrix44& rotation) {
    setRotationRows(effect.mBaseMatrix, rotation);
    setTranslation(effect.mBaseMatrix, effect.mPos);
}

void scaleIntoWorld(uBaseEffect& effect) {
    const f32 scales[3] = {effect.mScale.x, effect.mScale.y, effect.mScale.z};
    effect.mWmat = effect.mBaseMatrix;
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 4; ++c)
            effect.mWmat.m[r][c] *= scales[r];
}

Matrix44 rotationOf(const Vector4& quaternion) {
    return makePoseMatrix(Vector3{}, quaternion);
}

// The unit quaternion of a matrix's rotation rows. The rows are normalised first: a pose taken
// from a scaled parent or matrix would otherwise give a quaternion that is no rotation.
Vector4 quaternionOfRows(const Matrix44& m) {
    Matrix44 unit = m;
    for (u32 r = 0; r < 3; ++r) {
        const Vector3 row = normalised(Vector3{m.m[r][0], m.m[r][1], m.m[r][2], 0.0f});
        unit.m[r][0] = row.x;
        unit.m[r][1] = row.y;
        unit.m[r][2] = row.z;
    }
    return normalised4(rotationQuaternion(unit));
}

// The inverse of the upper 3x3 by cofactors; a singular matrix gives the identity.
Matrix44 inverseRotationPart(const Matrix44& p) {
    const auto& m = p.m;
    const f32 c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    const f32 c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    const f32 c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    const f32 det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
    Matrix44 out = identityMatrix();
    if (det == 0.0f)
        return out;
    const f32 k = 1.0f / det;
    out.m[0][0] = c00 * k;
    out.m[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * k;
    out.m[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * k;
    out.m[1][0] = c01 * k;
    out.m[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * k;
    out.m[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * k;
    out.m[2][0] = c02 * k;
    out.m[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * k;
    out.m[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * k;
    return out;
}

// The shortest turn of unit vector `a` onto unit vector `d`.
Vector4 shortestArc(const Vector3& a, const Vector3& d) {
    const f32 c = dot(a, d);
    if (c >= kOppositeCosine) {
        const f32 s = std::sqrt(2.0f * (1.0f + c));
        const Vector3 axis = scale(cross(a, d), 1.0f / s);
        return {axis.x, axis.y, axis.z, s * 0.5f};
    }
    // Opposite: a half turn about any axis at right angles to a.
    Vector3 helper{0.0f, 0.0f, 1.0f, 0.0f};
    if (std::fabs(a.x) < 0.01f)
        helper = {1.0f, 0.0f, 0.0f, 0.0f};
    else if (std::fabs(a.y) < 0.01f)
        helper = {0.0f, 1.0f, 0.0f, 0.0f};
    const Vector3 v = normalised(cross(a, helper));
    const f32 sine = std::sin(kHalfTurnHalfAngle);
    return {v.x * sine, v.y * sine, v.z * sine, std::cos(kHalfTurnHalfAngle)};
}

// What the loss of the parent (or a failed parent check) does.
void actOnEndType(uBaseEffect& effect) {
    switch (effect.getEndType()) {
    case uBaseEffect::kEndFinish:
        effect.finish();
        break;
    case uBaseEffect::kEndKill:
        effect.setFlag(uBaseEffect::kModeEndRequest, true);
        break;
    case uBaseEffect::kEndKeepHoldOff:
        effect.keepHoldOff();
        break;
    default:
        break;
    }
}

// mBaseMatrix from mQuat and the parent as the placement operations build it: no parent check.
void placeOnParentOrOffset(uBaseEffect& effect) {
    const Matrix44 rotation = rotationOf(effect.mQuat);
    if (uBaseEffect::isLiveUnit(effect.mpParent)) {
        poseOnParent(effect, rotation);
    } else {
        effect.mPos = effect.mOfs;
        poseInWorld(effect, rotation);
    }
    scaleIntoWorld(effect);
}

constexpr Vector4 kNoRotation{0.0f, 0.0f, 0.0f, 1.0f};

} // namespace

void uBaseEffect::updateWorldMatrix() {
    const Matrix44 rotation = rotationOf(mQuat);
    if (uBaseEffect::isLiveUnit(mpParent)) {
        poseOnParent(*this, rotation);
        if (!checkParent())
            actOnEndType(*this);
    } else if (mpParent != nullptr) {
        // The parent died: stay where it left the effect, in world space from now on.
        attachParent(nullptr);
        mQuat = quaternionOfRows(mBaseMatrix);
        mPos = {mBaseMatrix.m[3][0], mBaseMatrix.m[3][1], mBaseMatrix.m[3][2], 0.0f};
        actOnEndType(*this);
        mPackedParams |= kParentLost;
    } else {
        poseInWorld(*this, rotation);
    }
    scaleIntoWorld(*this);
}

void uBaseEffect::setDir(const Vector3& direction) {
    mDir = {direction.x, direction.y, direction.z, 0.0f};
    if (mDir.x == 0.0f && mDir.y == 0.0f && mDir.z == 0.0f)
        return;
    Vector3 d = mDir;
    const u32 relation = getRelationType();
    if (uBaseEffect::isLiveUnit(mpParent) && relation <= kRelationFull)
        d = rowTimes(d, inverseRotationPart(parentFrame(*this)), false);
    // The arc needs a unit vector whichever space the direction was given in.
    d = normalised(d);
    Vector4 axis;
    axisUnitVector(axis, getAxisType());
    mQuat = shortestArc(Vector3{axis.x, axis.y, axis.z, 0.0f}, d);
}

void uBaseEffect::setAxisType(u32 code) {
    mAxisRelation = static_cast<u8>((mAxisRelation & 0xF0u) | (code & 0xFu));
    if (code != kAxisNone)
        setDir(mDir);
}

void uBaseEffect::poseAtPosition() {
    poseInWorld(*this, rotationOf(mQuat));
    scaleIntoWorld(*this);
}

void uBaseEffect::placeAt(const Vector4& rotation, const Vector3& position, u32 order) {
    mQuat = rotation;
    attachParent(nullptr);
    mParentNo = -1;
    mOfs = {};
    mPos = {position.x, position.y, position.z, 0.0f};
    poseAtPosition();
    mOrder = static_cast<u16>(order);
}

void uBaseEffect::placeByMatrix(const Matrix44& matrix, const Vector3& offset, u32 order) {
    mBaseMatrix = matrix;
    mWmat = matrix;
    mOfs = {offset.x, offset.y, offset.z, 0.0f};
    mQuat = quaternionOfRows(matrix);
    mPos = rowTimes(mOfs, matrix, true);
    mOrder = static_cast<u16>(order);
}

void uBaseEffect::placeAtParent(const Vector4& rotation, uCoord* parent, s32 parentNo, const Vector3& offset,
                                u32 order) {
    mQuat = rotation;
    attachParent(parent);
    mParentNo = parentNo;
    mOfs = {offset.x, offset.y, offset.z, 0.0f};
    placeOnParentOrOffset(*this);
    mOrder = static_cast<u16>(order);
}

void uBaseEffect::placeAtParentWithDir(const Vector3& direction, uCoord* parent, s32 parentNo,
                                       const Vector3& offset, u32 order, u32 axisCode) {
    placeAtParent(kNoRotation, parent, parentNo, offset, order);
    setAxisNibble(axisCode);
    setDir(direction);
    // The pose already takes the turn, so nothing reads an unturned matrix before the next frame.
    placeOnParentOrOffset(*this);
}

void uBaseEffect::placeAtWithDir(const Vector3& direction, const Vector3& position, u32 order, u32 axisCode) {
    placeAt(kNoRotation, position, order);
    setAxisNibble(axisCode);
    setDir(direction);
    poseAtPosition();
}
