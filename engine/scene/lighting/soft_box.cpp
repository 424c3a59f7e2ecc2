/*
 * Turns six face distances, a reference point and a quaternion into a box's half sizes, centre and
 * unit-cube matrix, for row vectors. getBoxMatrix and adjustCenter both take the centre from
 * getBoxCenter, which is why re-centring leaves the matrix unchanged but for rounding. The
 * quaternion is the stored orientation; Euler angles are converted on the way in and out.
 */
#include "engine/scene/lighting/soft_box.h"

#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"

#include <algorithm>
#include <cmath>

namespace {

// The smallest decay range: a start at or past the face makes a hard edge there.
constexpr f32 kMinDecayRange = 0x1p-23f;

} // namespace

Vector3 SoftBox::getHalfSizes() const {
    return {(mLeftFace + mRightFace) * 0.5f, (mTopFace + mBottomFace) * 0.5f, (mFrontFace + mBackFace) * 0.5f,
            0.0f};
}

Vector3 SoftBox::getBoxCenter() const {
    const Vector3 offset{(mRightFace - mLeftFace) * 0.5f, (mTopFace - mBottomFace) * 0.5f,
                         (mBackFace - mFrontFace) * 0.5f, 0.0f};
    return add(withoutW(mCenter), rowTimes(offset, makePoseMatrix({}, mQuat), false));
}

Matrix44 SoftBox::getBoxMatrix() const {
    const Vector3 half = getHalfSizes();
    const Matrix44 r = makePoseMatrix({}, mQuat);
    const Vector3 centre = getBoxCenter();
    Matrix44 box;
    setMatrixRow(box, 0, scale4({r.m[0][0], r.m[0][1], r.m[0][2], 0.0f}, half.x));
    setMatrixRow(box, 1, scale4({r.m[1][0], r.m[1][1], r.m[1][2], 0.0f}, half.y));
    setMatrixRow(box, 2, scale4({r.m[2][0], r.m[2][1], r.m[2][2], 0.0f}, half.z));
    setMatrixRow(box, 3, {centre.x, centre.y, centre.z, 1.0f});
    return box;
}

void SoftBox::adjustCenter() {
    // The centre must be taken before the faces are evened. With top 600 and bottom 400 it moves
    // 100 along the box's Y axis and both faces become 500; evened first, the offset would be 0
    // and the box would jump.
    mCenter = getBoxCenter();
    mTopFace = mBottomFace = (mTopFace + mBottomFace) * 0.5f;
    mFrontFace = mBackFace = (mFrontFace + mBackFace) * 0.5f;
    mLeftFace = mRightFace = (mLeftFace + mRightFace) * 0.5f;
}

void SoftBox::setAngle(const Vector3& angles) {
    const f32 sx = std::sin(angles.x), cx = std::cos(angles.x);
    const f32 sy = std::sin(angles.y), cy = std::cos(angles.y);
    const f32 sz = std::sin(angles.z), cz = std::cos(angles.z);
    Matrix44 m = identityMatrix();
    setMatrixRow(m, 0, {cz * cy + sz * sx * sy, sz * cx, sz * sx * cy - cz * sy, 0.0f});
    setMatrixRow(m, 1, {cz * sx * sy - sz * cy, cz * cx, cz * sx * cy + sz * sy, 0.0f});
    setMatrixRow(m, 2, {cx * sy, -sx, cx * cy, 0.0f});
    // A quaternion and its negative are the same rotation, so the sign can be flipped without
    // turning the box.
    Vector4 q = rotationQuaternion(m);
    if (q.w < 0.0f)
        q = scale4(q, -1.0f);
    mQuat = q;
}

Vector3 SoftBox::getAngle() const {
    return matrixToEulerZXY(makePoseMatrix({}, mQuat));
}

Vector3 softBoxDecayScale(const Vector3& decayStart) {
    return {1.0f / std::max(1.0f - decayStart.x, kMinDecayRange),
            1.0f / std::max(1.0f - decayStart.y, kMinDecayRange),
            1.0f / std::max(1.0f - decayStart.z, kMinDecayRange), 0.0f};
}
