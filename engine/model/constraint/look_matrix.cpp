// Look-at frames of the constraint base: rows 0-2 the axes, row 3 the position. Each builder takes
// one axis from dir, one from a cross product with up and the third as the product of those two,
// so that the third lies along the part of up perpendicular to dir and the frame is right-handed.

#include "engine/core/math/vector_ops.h"
#include "engine/model/constraint/constraint_unit.h"

namespace {

// Below this squared length the cross product gives no direction: the axes are left alone.
constexpr f32 kEps = 1.1920929e-7f;

enum class Guard { Checked, Always };

Vector3 unit(const Vector3& v, Guard guard) {
    const f32 l = length(v);
    if (guard == Guard::Checked && l < kEps)
        return v;
    return scale(v, 1.0f / l);
}

void setRow(Matrix44* out, u32 row, const Vector3& v) {
    out->m[row][0] = v.x;
    out->m[row][1] = v.y;
    out->m[row][2] = v.z;
    out->m[row][3] = 0.0f;
}

void setTranslation(Matrix44* out, const Vector4& pos) {
    out->m[3][0] = pos.x;
    out->m[3][1] = pos.y;
    out->m[3][2] = pos.z;
    out->m[3][3] = pos.w;
}

// dirRow takes n(dir), crossRow n(cross), and the third row crossRow x dirRow or dirRow x crossRow
// as `thirdFromDirFirst` says.
void buildFrame(Matrix44* out, const Vector3& dir, const Vector3& crossed, const Vector4& pos, u32 dirRow,
                u32 crossRow, bool thirdFromDirFirst, Guard guard) {
    setTranslation(out, pos);
    if (dot(crossed, crossed) < kEps)
        return;
    const Vector3 d = unit(dir, guard);
    const Vector3 c = unit(crossed, guard);
    const Vector3 third = thirdFromDirFirst ? cross(d, c) : cross(c, d);
    setRow(out, dirRow, d);
    setRow(out, crossRow, c);
    setRow(out, 3 - dirRow - crossRow, third);
}

Vector3 axisVector(const Vector3& v) {
    return {v.x, v.y, v.z, 0.0f};
}

Vector3 negated(const Vector3& v) {
    return {-v.x, -v.y, -v.z, 0.0f};
}

} // namespace

void uConstraint::makeLookMatrixXY(Matrix44* out, const Vector3& dir, const Vector3& up, const Vector4& pos) {
    buildFrame(out, dir, cross(up, dir), pos, 0, 1, true, Guard::Checked); // Z = X x Y
}

void uConstraint::makeLookMatrixXZ(Matrix44* out, const Vector3& dir, const Vector3& up, const Vector4& pos) {
    buildFrame(out, dir, cross(dir, up), pos, 0, 2, false, Guard::Checked); // Y = Z x X
}

void uConstraint::makeLookMatrixYX(Matrix44* out, const Vector3& dir, const Vector3& up, const Vector4& pos) {
    buildFrame(out, dir, cross(dir, up), pos, 1, 0, false, Guard::Always); // Z = X x Y
}

void uConstraint::makeLookMatrixYZ(Matrix44* out, const Vector3& dir, const Vector3& up, const Vector4& pos) {
    buildFrame(out, dir, cross(up, dir), pos, 1, 2, true, Guard::Always); // X = Y x Z
}

void uConstraint::makeLookMatrixZX(Matrix44* out, const Vector3& dir, const Vector3& up, const Vector4& pos) {
    buildFrame(out, dir, cross(up, dir), pos, 2, 0, true, Guard::Always); // Y = Z x X
}

void uConstraint::makeLookMatrixZY(Matrix44* out, const Vector3& dir, const Vector3& up, const Vector4& pos) {
    buildFrame(out, dir, cross(dir, up), pos, 2, 1, false, Guard::Checked); // X = Y x Z
}

void uConstraint::makeLookMatrixByAxes(Matrix44* out, u32 dirAxis, u32 upAxis, const Vector3& dir,
                                       const Vector3& up, const Vector4& pos) {
    const u32 d = dirAxis & 3;
    const u32 u = upAxis & 3;
    if (d == 0 || u == 0 || d == u)
        return;
    const Vector3 dv = (dirAxis & kAxisNegate) != 0 ? negated(dir) : axisVector(dir);
    const Vector3 uv = (upAxis & kAxisNegate) != 0 ? negated(up) : axisVector(up);
    // The frame puts dir on its axis and the perpendicular part of up on the up axis.
    using Builder = void (*)(Matrix44*, const Vector3&, const Vector3&, const Vector4&);
    static constexpr Builder kBuilders[4][4] = {
        {nullptr, nullptr, nullptr, nullptr},
        {nullptr, nullptr, &makeLookMatrixXZ, &makeLookMatrixXY},
        {nullptr, &makeLookMatrixYZ, nullptr, &makeLookMatrixYX},
        {nullptr, &makeLookMatrixZY, &makeLookMatrixZX, nullptr},
    };
    kBuilders[d][u](out, dv, uv, pos);
}
