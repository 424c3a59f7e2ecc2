/*
 * Rebuilds the three axis rows of a matrix with cross products, either around a locked world axis
 * or after a direction between two points. The old rows are copied out first, the new axes are
 * derived from them, and setRows writes all three at once. When a cross product is exactly zero,
 * another old axis takes over. The last routine turns a material's axis into a world direction.
 */
#include "engine/effect/particle/billboard_axes.h"

#include "engine/core/math/vector_ops.h"
#include "engine/effect/particle/draw_material.h"
#include "engine/effect/particle/effect_math.h"

namespace {

constexpr Vector3 kX{1.0f, 0.0f, 0.0f, 0.0f};
constexpr Vector3 kY{0.0f, 1.0f, 0.0f, 0.0f};
constexpr Vector3 kZ{0.0f, 0.0f, 1.0f, 0.0f};

Vector3 row(const Matrix44& m, u32 r) {
    return {m.m[r][0], m.m[r][1], m.m[r][2], 0.0f};
}

void setRows(Matrix44& m, const Vector3& right, const Vector3& up, const Vector3& forward) {
    const Vector3* rows[3] = {&right, &up, &forward};
    for (u32 r = 0; r < 3; ++r) {
        m.m[r][0] = rows[r]->x;
        m.m[r][1] = rows[r]->y;
        m.m[r][2] = rows[r]->z;
        m.m[r][3] = 0.0f;
    }
}

bool isZero(const Vector3& v) {
    return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f;
}

// The frame whose forward is `forward`, right from `up` x forward, or (when that is zero) from the
// old right through forward x oldRight.
void frameFromForward(const Vector3& forward, const Vector3& up, const Vector3& oldRight, Vector3& right,
                      Vector3& newUp) {
    // Up x forward gives a right perpendicular to both; with up Y and forward Z it is X. The
    // second cross product then makes up perpendicular too, so the reference up need not be at a
    // right angle to forward.
    right = cross(up, forward);
    if (!isZero(right)) {
        right = normalised(right);
        newUp = normalised(cross(forward, right));
    } else {
        newUp = normalised(cross(forward, oldRight));
        right = normalised(cross(newUp, forward));
    }
}

} // namespace

void buildBillboardAxes(Matrix44& m, u32 mode) {
    // Copies, because setRows overwrites the rows they come from.
    const Vector3 r = row(m, 0), u = row(m, 1), f = row(m, 2);
    switch (mode) {
    case 2:
    case 6: {
        // Drops the X part of the old up and keeps the rest. An old up of (0.6, 0, 0.8) gives
        // forward (0, -1, 0) and up (0, 0, 1).
        Vector3 forward = cross(kX, u), up;
        if (!isZero(forward)) {
            forward = normalised(forward);
            up = normalised(cross(forward, kX));
        } else { // the old up lies along X
            up = normalised(cross(f, kX));
            forward = normalised(cross(kX, up));
        }
        setRows(m, kX, up, forward);
        break;
    }
    case 3:
    case 7: {
        // The same scheme with Y locked: the old right loses its Y part, and the old forward steps
        // in when right lies along Y.
        Vector3 forward = cross(r, kY), right;
        if (!isZero(forward)) {
            forward = normalised(forward);
            right = normalised(cross(kY, forward));
        } else {
            right = normalised(cross(kY, f));
            forward = normalised(cross(right, kY));
        }
        setRows(m, right, kY, forward);
        break;
    }
    case 4:
    case 8: {
        // With Z locked the old up loses its Z part; the old right steps in when up lies along Z.
        Vector3 right = cross(u, kZ), up;
        if (!isZero(right)) {
            right = normalised(right);
            up = normalised(cross(kZ, right));
        } else {
            up = normalised(cross(kZ, r));
            right = normalised(cross(up, kZ));
        }
        setRows(m, right, up, kZ);
        break;
    }
    default:
        break;
    }
}

void buildBillboardAxesToward(Matrix44& m, const Vector4& point, const Vector3& refUp, u32 mode) {
    const Vector3 r = row(m, 0), u = row(m, 1), f = row(m, 2);
    // Points from the point to the matrix's position, so forward leads away from the point.
    const Vector3 d{m.m[3][0] - point.x, m.m[3][1] - point.y, m.m[3][2] - point.z, 0.0f};
    switch (mode) {
    case 9: {
        const Vector3 forward = isZero(d) ? f : normalised(d);
        Vector3 right, up;
        frameFromForward(forward, refUp, r, right, up);
        setRows(m, right, up, forward);
        break;
    }
    case 10: {
        // Projects D onto the plane across X. For D (5, 3, 4) this is (0, 0.6, 0.8), which comes
        // back as forward, with up (0, 0.8, -0.6).
        const Vector3 dyz = normalised(Vector3{0.0f, d.y, d.z, 0.0f});
        Vector3 up = cross(dyz, kX), forward;
        if (!isZero(up)) {
            up = normalised(up);
            forward = normalised(cross(kX, up));
        } else { // D along X: the old up decides
            forward = normalised(cross(kX, u));
            up = normalised(cross(forward, kX));
        }
        setRows(m, kX, up, forward);
        break;
    }
    case 11: {
        const Vector3 dxz = normalised(Vector3{d.x, 0.0f, d.z, 0.0f});
        Vector3 right = cross(kY, dxz), forward;
        if (!isZero(right)) {
            right = normalised(right);
            forward = normalised(cross(right, kY));
        } else {
            // D has no X or Z part here, so the old right decides the turn about Y.
            forward = normalised(cross(r, kY));
            right = normalised(cross(kY, forward));
        }
        setRows(m, right, kY, forward);
        break;
    }
    case 12: {
        Vector3 right = cross(refUp, d), up;
        if (!isZero(right)) {
            right = normalised(right);
            up = normalised(cross(kZ, right));
        } else {
            // Reached when D is zero or parallel to the reference up. Up is perpendicular to Z, so
            // at unit length it gives a unit right without normalising.
            up = normalised(cross(kZ, r));
            right = cross(up, kZ);
        }
        setRows(m, right, up, kZ);
        break;
    }
    default:
        break;
    }
}

void orientMatrixToward(Matrix44& m, const Vector3& target, const Vector3& refUp) {
    // Measured before the rows are replaced, since the new axes are unit length and would lose the
    // scale.
    f32 lengths[3];
    for (u32 r = 0; r < 3; ++r)
        lengths[r] = length4(Vector4{m.m[r][0], m.m[r][1], m.m[r][2], m.m[r][3]});
    // Runs from the position to the target, the opposite sense to D in buildBillboardAxesToward.
    const Vector3 d{target.x - m.m[3][0], target.y - m.m[3][1], target.z - m.m[3][2], 0.0f};
    // On the target the old forward stays; it is normalised too, so the row keeps its length.
    const Vector3 forward = normalised(isZero(d) ? row(m, 2) : d);
    Vector3 right, up;
    frameFromForward(forward, refUp, row(m, 0), right, up);
    setRows(m, scale(right, lengths[0]), scale(up, lengths[1]), scale(forward, lengths[2]));
}

const Matrix44& ParticleDirection::set(const DrawMaterial& material, const Matrix44& parent) {
    const Vector3 angles{material.mDirectionAngle[0], material.mDirectionAngle[1],
                         material.mDirectionAngle[2], 0.0f};
    rotateAxisByEuler(mLocal, angles, material.eulerOrder(), material.axisCode());
    Vector4 world;
    // Sums the parent's rows weighted by the local components. Row 3 is left out because a
    // direction has no position, but the parent's scale stays in: local (1, 0, 0) with row 0 (0,
    // 2, 0) gives (0, 2, 0).
    for (u32 c = 0; c < 3; ++c)
        (&world.x)[c] = mLocal.x * parent.m[0][c] + mLocal.y * parent.m[1][c] + mLocal.z * parent.m[2][c];
    world.w = 0.0f;
    // Both halves get the same value, so previous and current agree right after a set.
    mWorld[0] = world;
    mWorld[1] = world;
    return parent;
}
