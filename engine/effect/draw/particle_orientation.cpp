/*
 * Three builders share orientBuild and differ in the size they pass and the OrientSize tag. The
 * Euler angles become a scaled 3x3, which is multiplied by one frame, chosen in a fixed order: the
 * aim at the joint slot's second matrix, the generator's own axes, or an arc onto the particle's
 * direction. Vectors are rows, so the left factor acts first. The generator is only read.
 */
#include "engine/effect/draw/particle_orientation.h"

#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"
#include "engine/effect/generator/particle_generator.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/effect_math.h"
#include "engine/effect/particle/particle_manager.h"

#include <cmath>

namespace {

constexpr u32 kOrientGenWorldFrame = 1u << 12;
constexpr u32 kOrientGenScaleAfter = 1u << 13;
constexpr u32 kOrientAim = 1u << 1;
constexpr u32 kOrientStretch = 1u << 2;
constexpr u32 kOrientNoFacingAxis = 6;

enum class OrientSize { Uniform, Scaled, Model };

Vector3 orientAxis(u32 code) {
    Vector4 a;
    axisUnitVector(a, code);
    return {a.x, a.y, a.z, 0.0f};
}

// multiply(a, b) but for row 3, which orientBuild clears.
Matrix44 orientRowsProduct(const Matrix44& a, const Matrix44& b) {
    Matrix44 out;
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 4; ++c)
            out.m[r][c] =
                a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c] + a.m[r][3] * b.m[3][c];
    for (f32& v : out.m[3])
        v = 0.0f;
    return out;
}

Matrix44& orientBuild(const cParticleGenerator& gen, Matrix44& out, u32 flags, const Vector3& angles,
                      const Vector3& direction, const Vector3& scale, OrientSize kind) {
    // Bits 16-19 hold the Euler order and bits 24-27 the facing axis code: 0x03020000 gives order
    // 2 and facing 3.
    const u32 order = (gen.mDrawBits >> 16) & 0xFu;
    const u32 facing = (gen.mDrawBits >> 24) & 0xFu;
    const u32 orient = (gen.mSeedWord >> ParticleSeedWord::kBlockByteShift) & 0xFFu;
    const EffectJointSlot* slot = gen.mpJointSlot;

    Matrix44 m0;
    eulerToMatrix(m0, angles, order);
    const f32 s[3] = {scale.x, scale.y, scale.z};
    // Scaling row r stretches the particle along its own axis before the rotation; scaling column
    // c stretches the rotated result along an output axis. With scale (2, 1, 1) and a quarter turn
    // taking x to y, the row form lengthens y and the column form x. A uniform size comes out the
    // same either way, so it ignores the flag.
    const bool after = kind != OrientSize::Uniform && (gen.mGenFlags & kOrientGenScaleAfter) != 0;
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 3; ++c)
            m0.m[r][c] *= after ? s[c] : s[r];

    // Aim is tested first, so it overrides both the world-frame flag and the particle's direction.
    if ((orient & kOrientAim) != 0) {
        Vector3 v{};
        if (slot != nullptr) {
            const Matrix44& main = slot->mPrimaryMatrix;
            const Matrix44& target = slot->mSecondaryMatrix;
            v = {target.m[3][0] - main.m[3][0], target.m[3][1] - main.m[3][1], target.m[3][2] - main.m[3][2],
                 0.0f};
        }
        if (kind == OrientSize::Model && (orient & kOrientStretch) != 0) {
            // The stretch acts in the particle's own frame, before scale and rotation.
            const u32 row = facing <= 1 ? 0 : facing <= 3 ? 1 : 2;
            // The factor is the whole aim distance times the rate: 4 units apart at rate 0.5
            // doubles the row. Only the facing axis's row is touched, so the thickness across it
            // stays.
            const f32 k = length(v) * gen.mStretchRate;
            for (u32 c = 0; c < 4; ++c)
                m0.m[row][c] *= k;
        }
        Matrix44 arc;
        shortestArcMatrix(arc, orientAxis(facing), normalised(v));
        out = orientRowsProduct(m0, arc);
    } else if ((gen.mGenFlags & kOrientGenWorldFrame) != 0 || facing == kOrientNoFacingAxis ||
               (flags & ParticleOrientFlags::kHasDirection) == 0) {
        Matrix44 world;
        setMatrixRow(world, 0, gen.mScaledAxisX);
        setMatrixRow(world, 1, gen.mScaledAxisY);
        setMatrixRow(world, 2, gen.mScaledAxisZ);
        setMatrixRow(world, 3, gen.mPosition);
        out = orientRowsProduct(m0, world);
    } else {
        Vector3 d = direction;
        // Only the upper 3x3 is used, so the joint's translation cannot shift a direction. Without
        // a slot the direction is used as given.
        if ((flags & ParticleOrientFlags::kWorldDirection) == 0 && slot != nullptr) {
            const Matrix44& j = slot->mPrimaryMatrix;
            d = {direction.x * j.m[0][0] + direction.y * j.m[1][0] + direction.z * j.m[2][0],
                 direction.x * j.m[0][1] + direction.y * j.m[1][1] + direction.z * j.m[2][1],
                 direction.x * j.m[0][2] + direction.y * j.m[1][2] + direction.z * j.m[2][2], 0.0f};
        }
        Matrix44 arc;
        shortestArcMatrix(arc, orientAxis(facing), d);
        out = orientRowsProduct(m0, arc);
        // Acts on columns after the arc, hence along the output axes. The generator-frame branch
        // does not apply it and takes its axes as stored.
        const f32 g[3] = {gen.mAxisScale.x, gen.mAxisScale.y, gen.mAxisScale.z};
        for (u32 r = 0; r < 3; ++r)
            for (u32 c = 0; c < 3; ++c)
                out.m[r][c] *= g[c];
    }
    return out;
}

} // namespace

Matrix44& shortestArcMatrix(Matrix44& out, const Vector3& a, const Vector3& d) {
    const f32 c = dot(a, d);
    // Near -1 the general form below would divide by an s close to 0. Within about 2.6 degrees of
    // opposite the result is a half turn onto -a, which ignores the small remaining difference to
    // d.
    if (c < -0.999f) {
        // The helper axis must not be parallel to a, or the cross product vanishes. For a = (1, 0,
        // 0) the y test passes, t is (0, 1, 0) and n is (0, 0, 1).
        const Vector3 t = std::fabs(a.x) < 0.01f   ? Vector3{1.0f, 0.0f, 0.0f, 0.0f}
                          : std::fabs(a.y) < 0.01f ? Vector3{0.0f, 1.0f, 0.0f, 0.0f}
                                                   : Vector3{0.0f, 0.0f, 1.0f, 0.0f};
        const Vector3 n = normalised(cross(a, t));
        const double h = static_cast<double>(1.5707963705062866f);
        const f32 sh = static_cast<f32>(std::sin(h));
        out = makePoseMatrix(Vector3{}, Vector4{n.x * sh, n.y * sh, n.z * sh, static_cast<f32>(std::cos(h))});
        return out;
    }
    // For unit inputs s is twice the cosine of half the angle, so cross / s has the length of its
    // sine and s / 2 is the quaternion's w. At 90 degrees c is 0, s is 1.414, and both parts are
    // 0.707.
    const f32 s = std::sqrt(2.0f * (1.0f + c));
    const Vector3 q = scale(cross(a, d), 1.0f / s);
    out = makePoseMatrix(Vector3{}, Vector4{q.x, q.y, q.z, s * 0.5f});
    return out;
}

Matrix44& buildParticleMatrix(const cParticleGenerator& generator, Matrix44& out, u32 flags,
                              const Vector3& angles, const Vector3& direction, f32 size) {
    return orientBuild(generator, out, flags, angles, direction, {size, size, size, 0.0f},
                       OrientSize::Uniform);
}

Matrix44& buildParticleMatrixScaled(const cParticleGenerator& generator, Matrix44& out, u32 flags,
                                    const Vector3& angles, const Vector3& direction, const Vector3& scale) {
    return orientBuild(generator, out, flags, angles, direction, scale, OrientSize::Scaled);
}

Matrix44& buildModelParticleMatrix(const cParticleGenerator& generator, Matrix44& out, u32 flags,
                                   const Vector3& angles, const Vector3& direction, const Vector3& scale) {
    return orientBuild(generator, out, flags, angles, direction, scale, OrientSize::Model);
}
