// The soft body's routines: its simulation passes over float targets of 32 x R texels, one texel a
// particle (particle p at column p mod 32, row p div 32), and the drawing of a model through it.
//
// A particle's state texel is (x, y, z, w): its position in the base joint's space and its inverse
// mass, 0 for a particle held to its skinned rest position, negated when a collision pushed the
// particle in the step (it then loses half its velocity at the next integration: friction). Every pass draws
// the level's quad over the whole target with the quad vertex, which hands the pixel its texture coordinate;
// the pixel reads its own particle (and any other) by index, with the point sampler, at texel centres. The
// rows R come from the texture size block ("gSoftBodyTextureSize" x: 0.25, y: 32, z: R).
//
// The weight map's per-level data images, as these routines read them (zero data means no
// constraint, no damping, a held particle):
// - initial data (source 1 of the initialisation): x the inverse mass;
// - rest data (the skinning pass's sources 0-3): four joint indices, the rest position (x, y, z in
//   the target's model space), a rest direction (x, y, z: a normal, carried beside), four weights;
// - constraint group g (source 0 of the constraint pass): x the partner particle's index + 1 (0
//   for none), y the rest distance, z the stiffness, w the pull toward the rest position;
// - integration data (source 2 of the integration): x the damping, y the wind response, z the
//   gravity scale, w the sound request number.
//
// - Skinning (technique pass 3): the rest position through the palette ("gSkinPalette", three
//   registers a joint) blended by the weights, or, without weights or palette, through the world
//   rows ("gWorldRows"; none: as it is), then through the inverse base ("gSoftBodyMatrices"
//   registers 0-2): target 0 the rest state (w 1), target 1 the rest direction turned likewise.
// - Initialisation (11): the rest state with the initial data's inverse mass.
// - Integration (21): position Verlet from the previous (source 0) and current (source 1) states,
//   both first carried by the inverse coupling (registers 6-8):
//   x' = x + (x - x_prev)(1 - damping) + (g gravity scale + wind response (wind - v)) dt^2, with
//   dt^2 "gSoftBodyPhysics" x, the gravity its second register and v = (x - x_prev) / dt. The wind
//   is the block's direction times its power where the detailed or the pseudo switch is on, the
//   point winds (pushing away from their centre, fading by attenuation x distance) with the
//   detailed switch, and the two ray winds (along the ray within its radius, fading with the
//   distance along it by 1 / (1 + attenuation x distance)), all in the world turned into the base
//   space. A held particle keeps its place. Target 1: (speed, sound request, 0, 0).
// - Constraint (15): a particle moves toward the distance its partner of the group should be at,
//   by its share of the two inverse masses, times the stiffness x "gSoftBodyIteration" x (0-1);
//   then toward its rest position by the pull + the iteration's weight offset (0-1). A held
//   particle takes its rest position. Each group pairs particles at most once, so a pass is the
//   exact projection of its pairs.
// - Collision (19): each particle (radius "gSoftBodyCollision" element 18) is pushed out of the
//   counted spheres, capsules, boxes and triangles of the collision textures (64 texels a row) and,
//   with the screen image ready (element 11), above the image's surface seen through camera B
//   ("gSoftBodyCameras" registers 4-7) where it lies less than a band (8 radii, at least 16 units)
//   under it; deeper it is taken to be under an overhang. A triangle's front is the side of the
//   particle's rest position.
// - Image-space collision (17): the same surface test through camera A (registers 0-3, in the
//   world) against the depth image of the image-space unit.
// - Display state (5): the current state moved on by (current - previous) x the frames since the
//   step ("gSoftBodyDisplay" x), the move at most the display bound (y).
// - Copy (9): the source's texel as it is.
// - Depth image (0, the screen image and the image-space capture): a model's position through the
//   world rows and the camera ("gSoftBodyCameras" registers 0-3, else "gViewProjection"); the pixel
//   writes (1, depth 0-1, 0, 0) over the clear's (0, 1, 0, 0).
// - Model vertex (a simulated primitive's vertex, the updated-vertex option): the position of its
//   particle (the second stream: its particle and two neighbours' indices, the normal's sign) in
//   the state ("SoftBodyState", a vertex sampler) through the reference block's columns to the
//   world, the normal the cross product of the edges to the neighbours (times the sign), the vertex
//   a quarter unit out along it (a cloth's two faces apart), handed to the lit pixel as the lit
//   models' vertex hands them.

#include "port/gpu/gpu_routine_support.h"
#include "port/gpu/gpu_shading.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace port::gpu {
namespace {

using namespace shading;

constexpr u32 kSbQuadVertexId = 0x555401D0;
constexpr u32 kSbSkinId = 0x555401D1;
constexpr u32 kSbInitId = 0x555401D2;
constexpr u32 kSbIntegrateId = 0x555401D3;
constexpr u32 kSbConstraintId = 0x555401D4;
constexpr u32 kSbCollideId = 0x555401D5;
constexpr u32 kSbImageCollideId = 0x555401D6;
constexpr u32 kSbDisplayId = 0x555401D7;
constexpr u32 kSbCopyId = 0x555401D8;
constexpr u32 kSbDepthVertexId = 0x555401D9;
constexpr u32 kSbDepthId = 0x555401DA;
constexpr u32 kSbModelVertexId = 0x555401DB;

constexpr u32 kSbColumns = 32;
constexpr u32 kSbCollisionTexels = 64;
constexpr u32 kSbPrimitivesPerKind = 8;
constexpr u32 kSbPointWinds = 8;
// The depth under a depth image's surface a particle is lifted from: so many collision radii, and
// at least so many units (a fast particle's step).
constexpr f32 kSbOverhangRadii = 8.0f, kSbOverhangMinimum = 16.0f;
// The share of its velocity a particle in contact loses at the next integration.
constexpr f32 kSbContactFriction = 0.5f;
// How far a drawn vertex stands out from its particle along its normal.
constexpr f32 kSbFaceOffset = 0.25f;

// ---- reading

// A block of `count` registers, zero where the draw does not give it; false then.
template <u32 N> struct SbBlock {
    f32 r[N][4] = {};
    bool set = false;
    SbBlock(const ShaderRoutineContext& c, const char* name) { set = floatConstant(c, name, r[0], N); }
};

inline f32 sbRows(const ShaderRoutineContext& c) {
    const SbBlock<1> size(c, "gSoftBodyTextureSize");
    return size.r[0][2] >= 1.0f ? size.r[0][2] : 1.0f;
}

// The particle a pixel shades: its texture coordinate (input 0) over 32 x rows.
inline u32 sbPixelParticle(const ShaderRoutineContext& c, f32 rows) {
    const f32* uv = c.inputs[0];
    const f32 column = std::clamp(std::floor(uv[0] * static_cast<f32>(kSbColumns)), 0.0f, kSbColumns - 1.0f);
    const f32 row = std::clamp(std::floor(uv[1] * rows), 0.0f, rows - 1.0f);
    return static_cast<u32>(row) * kSbColumns + static_cast<u32>(column);
}

// Particle `index`'s texel of sampler `sampler`; zero where nothing is bound.
inline void sbFetch(ShaderRoutineContext& c, u32 sampler, u32 index, f32 rows, f32 out[4]) {
    if (!samplerBound(c, sampler)) {
        out[0] = out[1] = out[2] = out[3] = 0.0f;
        return;
    }
    const f32 coord[4] = {(static_cast<f32>(index % kSbColumns) + 0.5f) / static_cast<f32>(kSbColumns),
                          (static_cast<f32>(index / kSbColumns) + 0.5f) / rows, 0.0f, 0.0f};
    sampleLevel(c, sampler, coord, 0.0f, out);
}
// Texel `k` of a collision list (one row of 64 texels).
inline void sbListTexel(ShaderRoutineContext& c, u32 sampler, u32 k, f32 out[4]) {
    const f32 coord[4] = {(static_cast<f32>(k) + 0.5f) / static_cast<f32>(kSbCollisionTexels), 0.5f, 0.0f,
                          0.0f};
    sampleLevel(c, sampler, coord, 0.0f, out);
}

// `v` through three columns (column k gives component k as a dot product with (v, w)).
inline void sbThroughColumns(const f32 (*columns)[4], const f32* v, f32 w, f32 out[3]) {
    f32 r[3];
    for (u32 k = 0; k < 3; ++k)
        r[k] = v[0] * columns[k][0] + v[1] * columns[k][1] + v[2] * columns[k][2] + columns[k][3] * w;
    std::copy(r, r + 3, out);
}
inline bool sbAnySet(const f32 (*rows)[4], u32 count) {
    for (u32 r = 0; r < count; ++r)
        for (u32 k = 0; k < 4; ++k)
            if (rows[r][k] != 0.0f)
                return true;
    return false;
}
// Columns of a block that may be unset: the identity then.
inline void sbColumnsOrIdentity(const f32 (*block)[4], bool set, f32 out[3][4]) {
    if (set && sbAnySet(block, 3)) {
        std::memcpy(out, block, sizeof(f32) * 12);
        return;
    }
    const f32 identity[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    std::memcpy(out, identity, sizeof identity);
}

inline void sbWrite(ShaderRoutineContext& c, u32 output, f32 x, f32 y, f32 z, f32 w) {
    if (output >= c.outputCount)
        return;
    f32* o = c.outputs[output];
    o[0] = x, o[1] = y, o[2] = z, o[3] = w;
}

// Moves `p` out of a sphere of `radius` about `centre`; straight up from its centre.
inline void sbOutOfSphere(f32 p[3], const f32 centre[3], f32 radius) {
    f32 d[3] = {p[0] - centre[0], p[1] - centre[1], p[2] - centre[2]};
    const f32 length = std::sqrt(dot3(d, d));
    if (!(length < radius))
        return;
    if (length < kNormaliseEpsilon) {
        p[1] = centre[1] + radius;
        return;
    }
    for (u32 k = 0; k < 3; ++k)
        p[k] = centre[k] + d[k] / length * radius;
}

// The unit vector of the gathering's packed form (x and y in 8 bits, z in 7).
inline void sbUnpackUnitVector(f32 packed, f32 out[3]) {
    const f32 z = std::floor(packed / 65536.0f);
    const f32 rest = packed - z * 65536.0f;
    const f32 y = std::floor(rest / 256.0f);
    const f32 x = rest - y * 256.0f;
    // Each code stands for its bin's middle, so an axis-aligned box's zero components stay zero.
    out[0] = (x + 0.5f) / 255.0f * 2.0f - 1.0f;
    out[1] = (y + 0.5f) / 255.0f * 2.0f - 1.0f;
    out[2] = (z + 0.5f) / 127.0f * 2.0f - 1.0f;
    normalise3(out);
}

// Lifts `p` (in the camera's space) above the surface of the depth image at `sampler` seen through
// the camera `m` (four rows, the point a row vector), by `radius` along the camera's depth axis,
// when it lies less than a band under the surface.
inline void sbAboveDepthImage(ShaderRoutineContext& c, u32 sampler, const f32 (*m)[4], f32 radius, f32 p[3]) {
    f32 clip[4];
    for (u32 k = 0; k < 4; ++k)
        clip[k] = p[0] * m[0][k] + p[1] * m[1][k] + p[2] * m[2][k] + m[3][k];
    if (!(clip[3] > 0.0f))
        return;
    const f32 u = clip[0] / clip[3] * 0.5f + 0.5f, v = 0.5f - clip[1] / clip[3] * 0.5f;
    if (!(u >= 0.0f && u <= 1.0f && v >= 0.0f && v <= 1.0f))
        return;
    f32 texel[4];
    const f32 coord[4] = {u, v, 0.0f, 0.0f};
    sampleLevel(c, sampler, coord, 0.0f, texel);
    if (!(texel[0] > 0.5f))
        return;
    // The depth's gradient: an orthographic camera's third column.
    const f32 g[3] = {m[0][2], m[1][2], m[2][2]};
    const f32 gg = dot3(g, g);
    if (!(gg > 0.0f))
        return;
    const f32 limit = texel[1] - radius * std::sqrt(gg);
    const f32 depth = clip[2] / clip[3];
    if (!(depth > limit))
        return;
    // An image seen from one side cannot tell an overhang from solid ground: a particle deeper
    // than the band under the surface is taken to be beneath one and stays.
    const f32 band = std::max(kSbOverhangRadii * radius, kSbOverhangMinimum);
    if ((depth - limit) / std::sqrt(gg) > band)
        return;
    const f32 t = (depth - limit) / gg;
    for (u32 k = 0; k < 3; ++k)
        p[k] -= g[k] * t;
}

// ---- the quad

bool sbQuadVertex(ShaderRoutineContext& c) {
    if (c.inputCount == 0 || c.outputCount < 2)
        return false;
    const f32* a = c.inputs[0];
    sbWrite(c, 0, a[0], a[1], 0.0f, 1.0f);
    sbWrite(c, 1, a[0] * 0.5f + 0.5f, 0.5f - a[1] * 0.5f, 0.0f, 0.0f);
    for (u32 k = 2; k < c.outputCount; ++k)
        sbWrite(c, k, 0.0f, 0.0f, 0.0f, 0.0f);
    return true;
}

// ---- skinning

constexpr u32 kSbRegistersPerJoint = 3;

bool sbSkin(ShaderRoutineContext& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    const f32 rows = sbRows(c);
    const u32 i = sbPixelParticle(c, rows);
    f32 joints[4], rest[4], direction[4], weights[4];
    sbFetch(c, 0, i, rows, joints);
    sbFetch(c, 1, i, rows, rest);
    sbFetch(c, 2, i, rows, direction);
    sbFetch(c, 3, i, rows, weights);

    f32 world[3] = {rest[0], rest[1], rest[2]}, turned[3] = {direction[0], direction[1], direction[2]};
    bool skinned = false;
    if (weights[0] + weights[1] + weights[2] + weights[3] > 0.0f && c.table != nullptr) {
        for (const ShaderConstant& constant : c.table->constants) {
            if (constant.registerSet != ShaderRegisterSet::Float4 || constant.name != "gSkinPalette")
                continue;
            const u32 available =
                std::min(constant.registerCount, c.floatRegisterCount > constant.registerIndex
                                                     ? c.floatRegisterCount - constant.registerIndex
                                                     : 0u) /
                kSbRegistersPerJoint;
            const f32(*palette)[4] = c.floatRegisters + constant.registerIndex;
            f32 p[3] = {0, 0, 0}, n[3] = {0, 0, 0};
            for (u32 k = 0; k < 4; ++k) {
                const u32 joint = static_cast<u32>(std::max(joints[k], 0.0f));
                if (!(weights[k] > 0.0f) || joint >= available)
                    continue;
                f32 a[3], b[3];
                sbThroughColumns(palette + kSbRegistersPerJoint * joint, rest, 1.0f, a);
                sbThroughColumns(palette + kSbRegistersPerJoint * joint, direction, 0.0f, b);
                for (u32 m = 0; m < 3; ++m)
                    p[m] += weights[k] * a[m], n[m] += weights[k] * b[m];
                skinned = true;
            }
            if (skinned)
                std::copy(p, p + 3, world), std::copy(n, n + 3, turned);
            break;
        }
    }
    if (!skinned) {
        const SbBlock<3> object(c, "gWorldRows");
        if (object.set && sbAnySet(object.r, 3)) {
            sbThroughColumns(object.r, rest, 1.0f, world);
            sbThroughColumns(object.r, direction, 0.0f, turned);
        }
    }
    const SbBlock<12> matrices(c, "gSoftBodyMatrices");
    f32 baseInverse[3][4];
    sbColumnsOrIdentity(matrices.r, matrices.set, baseInverse);
    f32 base[3], baseDirection[3];
    sbThroughColumns(baseInverse, world, 1.0f, base);
    sbThroughColumns(baseInverse, turned, 0.0f, baseDirection);
    sbWrite(c, 0, base[0], base[1], base[2], 1.0f);
    sbWrite(c, 1, baseDirection[0], baseDirection[1], baseDirection[2], direction[3]);
    return true;
}

// ---- initialisation, copy, display state

bool sbInit(ShaderRoutineContext& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    const f32 rows = sbRows(c);
    const u32 i = sbPixelParticle(c, rows);
    f32 rest[4], data[4];
    sbFetch(c, 0, i, rows, rest);
    sbFetch(c, 1, i, rows, data);
    sbWrite(c, 0, rest[0], rest[1], rest[2], std::max(data[0], 0.0f));
    return true;
}

bool sbCopy(ShaderRoutineContext& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    const f32 rows = sbRows(c);
    f32 texel[4];
    sbFetch(c, 0, sbPixelParticle(c, rows), rows, texel);
    sbWrite(c, 0, texel[0], texel[1], texel[2], texel[3]);
    return true;
}

bool sbDisplay(ShaderRoutineContext& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    const f32 rows = sbRows(c);
    const u32 i = sbPixelParticle(c, rows);
    f32 current[4], previous[4];
    sbFetch(c, 0, i, rows, current);
    sbFetch(c, 1, i, rows, previous);
    const SbBlock<1> display(c, "gSoftBodyDisplay");
    const f32 fraction = std::clamp(display.r[0][0], 0.0f, 1.0f);
    f32 move[3] = {(current[0] - previous[0]) * fraction, (current[1] - previous[1]) * fraction,
                   (current[2] - previous[2]) * fraction};
    const f32 length = std::sqrt(dot3(move, move)), bound = display.r[0][1];
    if (bound > 0.0f && length > bound)
        for (f32& m : move)
            m *= bound / length;
    sbWrite(c, 0, current[0] + move[0], current[1] + move[1], current[2] + move[2], current[3]);
    return true;
}

// ---- integration

// The wind's acceleration target (a velocity the particle is drawn toward) at world point `p`.
void sbWindAt(const SbBlock<7>& wind, const SbBlock<16>& points, const f32 p[3], f32 out[3]) {
    out[0] = out[1] = out[2] = 0.0f;
    if (!wind.set)
        return;
    const bool detailed = wind.r[1][2] != 0.0f, pseudo = wind.r[1][3] != 0.0f;
    if (detailed || pseudo)
        for (u32 k = 0; k < 3; ++k)
            out[k] += wind.r[0][k] * wind.r[1][1];
    if (detailed && points.set)
        for (u32 w = 0; w < kSbPointWinds; ++w) {
            const f32 power = points.r[8 + w][0];
            if (power == 0.0f)
                continue;
            f32 d[3] = {p[0] - points.r[w][0], p[1] - points.r[w][1], p[2] - points.r[w][2]};
            const f32 distance = normalise3(d);
            const f32 fade = std::max(0.0f, 1.0f - points.r[w][3] * distance);
            for (u32 k = 0; k < 3; ++k)
                out[k] += d[k] * power * fade;
        }
    for (u32 ray = 0; ray < 2; ++ray) {
        const f32* direction = wind.r[2 + 2 * ray];
        const f32* start = wind.r[3 + 2 * ray];
        const f32 radius = direction[3], power = start[3], attenuation = wind.r[6][ray];
        if (power == 0.0f || !(radius > 0.0f))
            continue;
        f32 axis[3] = {direction[0], direction[1], direction[2]};
        normalise3(axis);
        const f32 q[3] = {p[0] - start[0], p[1] - start[1], p[2] - start[2]};
        const f32 along = dot3(q, axis);
        if (!(along > 0.0f))
            continue;
        const f32 across[3] = {q[0] - axis[0] * along, q[1] - axis[1] * along, q[2] - axis[2] * along};
        const f32 off = std::sqrt(dot3(across, across));
        if (!(off < radius))
            continue;
        const f32 strength = power * (1.0f - off / radius) / (1.0f + std::max(attenuation, 0.0f) * along);
        for (u32 k = 0; k < 3; ++k)
            out[k] += axis[k] * strength;
    }
}

bool sbIntegrate(ShaderRoutineContext& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    const f32 rows = sbRows(c);
    const u32 i = sbPixelParticle(c, rows);
    f32 previous[4], current[4], data[4];
    sbFetch(c, 0, i, rows, previous);
    sbFetch(c, 1, i, rows, current);
    sbFetch(c, 2, i, rows, data);
    const SbBlock<3> physics(c, "gSoftBodyPhysics");
    const SbBlock<12> matrices(c, "gSoftBodyMatrices");
    const f32 dt2 = physics.r[0][0] > 0.0f ? physics.r[0][0] : 1.0f / 3600.0f;
    const f32 dt = std::sqrt(dt2);
    // A particle a collision pushed last step carries its inverse mass negated: it rubs.
    const f32 invMass = std::fabs(current[3]);
    const f32 rub = current[3] < 0.0f ? 1.0f - kSbContactFriction : 1.0f;
    if (!(invMass > 0.0f)) {
        sbWrite(c, 0, current[0], current[1], current[2], 0.0f);
        sbWrite(c, 1, 0.0f, data[3], 0.0f, 0.0f);
        return true;
    }
    // The base's motion the particles take on: through the inverse coupling.
    f32 couplingInverse[3][4], base[3][4], baseInverse[3][4];
    sbColumnsOrIdentity(matrices.r + 6, matrices.set, couplingInverse);
    sbColumnsOrIdentity(matrices.r + 9, matrices.set, base);
    sbColumnsOrIdentity(matrices.r, matrices.set, baseInverse);
    f32 x[3], before[3];
    sbThroughColumns(couplingInverse, current, 1.0f, x);
    sbThroughColumns(couplingInverse, previous, 1.0f, before);

    const f32 damping = std::clamp(data[0], 0.0f, 1.0f);
    f32 velocity[3];
    for (u32 k = 0; k < 3; ++k)
        velocity[k] = (x[k] - before[k]) / dt;
    // The wind in the world, turned into the base's space.
    const SbBlock<7> wind(c, "gSoftBodyWind");
    const SbBlock<16> points(c, "gSoftBodyPointWind");
    f32 world[3], windWorld[3], windBase[3];
    sbThroughColumns(base, x, 1.0f, world);
    sbWindAt(wind, points, world, windWorld);
    sbThroughColumns(baseInverse, windWorld, 0.0f, windBase);
    f32 next[3];
    for (u32 k = 0; k < 3; ++k) {
        const f32 acceleration = physics.r[1][k] * data[2] + data[1] * (windBase[k] - velocity[k]);
        next[k] = x[k] + (x[k] - before[k]) * (1.0f - damping) * rub + acceleration * dt2;
    }
    const f32 moved[3] = {next[0] - x[0], next[1] - x[1], next[2] - x[2]};
    sbWrite(c, 0, next[0], next[1], next[2], invMass);
    sbWrite(c, 1, std::sqrt(dot3(moved, moved)) / dt, data[3], 0.0f, 0.0f);
    return true;
}

// ---- constraints

bool sbConstraint(ShaderRoutineContext& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    const f32 rows = sbRows(c);
    const u32 i = sbPixelParticle(c, rows);
    f32 data[4], current[4], rest[4];
    sbFetch(c, 0, i, rows, data);
    sbFetch(c, 1, i, rows, current);
    sbFetch(c, 2, i, rows, rest);
    const f32 invMass = std::fabs(current[3]);
    if (!(invMass > 0.0f)) {
        sbWrite(c, 0, rest[0], rest[1], rest[2], current[3]);
        return true;
    }
    const SbBlock<1> iteration(c, "gSoftBodyIteration");
    const f32 alpha = iteration.set ? iteration.r[0][0] : 1.0f;
    f32 p[3] = {current[0], current[1], current[2]};
    const f32 partner = std::floor(data[0] + 0.5f);
    const u32 count = kSbColumns * static_cast<u32>(rows);
    if (partner >= 1.0f && partner <= static_cast<f32>(count)) {
        f32 other[4];
        sbFetch(c, 1, static_cast<u32>(partner) - 1, rows, other);
        const f32 d[3] = {other[0] - p[0], other[1] - p[1], other[2] - p[2]};
        const f32 length = std::sqrt(dot3(d, d));
        const f32 masses = invMass + std::fabs(other[3]);
        if (length > kNormaliseEpsilon && masses > 0.0f) {
            const f32 share =
                (length - data[1]) / length * (invMass / masses) * std::clamp(data[2] * alpha, 0.0f, 1.0f);
            for (u32 k = 0; k < 3; ++k)
                p[k] += d[k] * share;
        }
    }
    const f32 pull = std::clamp(data[3] + iteration.r[0][1], 0.0f, 1.0f);
    for (u32 k = 0; k < 3; ++k)
        p[k] += (rest[k] - p[k]) * pull;
    sbWrite(c, 0, p[0], p[1], p[2], current[3]);
    return true;
}

// ---- collisions

constexpr u32 kSbCollideCurrent = 0, kSbCollideRest = 1, kSbCollideSpheres = 3, kSbCollideTriangles = 4,
              kSbCollideBoxes = 5, kSbCollideCapsules = 6, kSbCollideScreen = 7;

void sbCollideTriangle(const f32 a[3], const f32 b[3], const f32 cc[3], const f32 rest[3], f32 radius,
                       f32 p[3]) {
    const f32 ab[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const f32 ac[3] = {cc[0] - a[0], cc[1] - a[1], cc[2] - a[2]};
    f32 n[3];
    cross3(ab, ac, n);
    if (normalise3(n) < kNormaliseEpsilon)
        return;
    const f32 restSide[3] = {rest[0] - a[0], rest[1] - a[1], rest[2] - a[2]};
    if (dot3(restSide, n) < 0.0f)
        for (f32& k : n)
            k = -k;
    const f32 ap[3] = {p[0] - a[0], p[1] - a[1], p[2] - a[2]};
    const f32 distance = dot3(ap, n);
    // Inside the slab from the radius in front to a few radii behind.
    if (!(distance < radius) || distance < -4.0f * radius)
        return;
    // Barycentric test of the point's foot.
    const f32 d00 = dot3(ab, ab), d01 = dot3(ab, ac), d11 = dot3(ac, ac);
    const f32 d20 = dot3(ap, ab), d21 = dot3(ap, ac);
    const f32 det = d00 * d11 - d01 * d01;
    if (!(std::fabs(det) > 0.0f))
        return;
    const f32 v = (d11 * d20 - d01 * d21) / det, w = (d00 * d21 - d01 * d20) / det;
    if (v < 0.0f || w < 0.0f || v + w > 1.0f)
        return;
    for (u32 k = 0; k < 3; ++k)
        p[k] += n[k] * (radius - distance);
}

void sbCollideBox(const f32 axes[3][3], const f32 offsets[3], const f32 halves[3], f32 radius, f32 p[3]) {
    f32 s[3], depth[3];
    for (u32 k = 0; k < 3; ++k) {
        s[k] = dot3(axes[k], p) + offsets[k];
        depth[k] = halves[k] + radius - std::fabs(s[k]);
        if (!(depth[k] > 0.0f))
            return;
    }
    const u32 k = depth[0] <= depth[1] ? (depth[0] <= depth[2] ? 0u : 2u) : (depth[1] <= depth[2] ? 1u : 2u);
    const f32 sign = s[k] < 0.0f ? -1.0f : 1.0f;
    for (u32 m = 0; m < 3; ++m)
        p[m] += axes[k][m] * sign * depth[k];
}

bool sbCollide(ShaderRoutineContext& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    const f32 rows = sbRows(c);
    const u32 i = sbPixelParticle(c, rows);
    f32 current[4], rest[4];
    sbFetch(c, kSbCollideCurrent, i, rows, current);
    sbFetch(c, kSbCollideRest, i, rows, rest);
    const f32 invMass = std::fabs(current[3]);
    if (!(invMass > 0.0f)) {
        sbWrite(c, 0, current[0], current[1], current[2], current[3]);
        return true;
    }
    const SbBlock<5> collision(c, "gSoftBodyCollision");
    const f32* e = collision.r[0];
    const auto count = [&](u32 element, u32 sampler) {
        if (!samplerBound(c, sampler))
            return 0u;
        return std::min(static_cast<u32>(std::max(e[element], 0.0f)), kSbPrimitivesPerKind);
    };
    const f32 radius = std::max(e[18], 0.0f);
    f32 p[3] = {current[0], current[1], current[2]};
    f32 t0[4], t1[4], t2[4];
    for (u32 k = 0, n = count(1, kSbCollideSpheres); k < n; ++k) {
        sbListTexel(c, kSbCollideSpheres, k, t0);
        sbOutOfSphere(p, t0, t0[3] + radius);
    }
    for (u32 k = 0, n = count(9, kSbCollideCapsules); k < n; ++k) {
        sbListTexel(c, kSbCollideCapsules, 2 * k, t0);
        sbListTexel(c, kSbCollideCapsules, 2 * k + 1, t1);
        const f32 q[3] = {p[0] - t0[0], p[1] - t0[1], p[2] - t0[2]};
        const f32 t = std::clamp(dot3(q, t1), 0.0f, std::max(t0[3], 0.0f));
        const f32 closest[3] = {t0[0] + t1[0] * t, t0[1] + t1[1] * t, t0[2] + t1[2] * t};
        sbOutOfSphere(p, closest, t1[3] + radius);
    }
    for (u32 k = 0, n = count(5, kSbCollideBoxes); k < n; ++k) {
        f32 axes[3][3], offsets[3], halves[3];
        for (u32 a = 0; a < 3; ++a) {
            sbListTexel(c, kSbCollideBoxes, 3 * k + a, t0);
            sbUnpackUnitVector(t0[0], axes[a]);
            offsets[a] = t0[1];
            halves[a] = t0[2];
        }
        sbCollideBox(axes, offsets, halves, radius, p);
    }
    for (u32 k = 0, n = count(3, kSbCollideTriangles); k < n; ++k) {
        sbListTexel(c, kSbCollideTriangles, 3 * k, t0);
        sbListTexel(c, kSbCollideTriangles, 3 * k + 1, t1);
        sbListTexel(c, kSbCollideTriangles, 3 * k + 2, t2);
        sbCollideTriangle(t0, t1, t2, rest, radius, p);
    }
    if (e[11] != 0.0f && samplerBound(c, kSbCollideScreen)) {
        const SbBlock<8> cameras(c, "gSoftBodyCameras");
        if (cameras.set)
            sbAboveDepthImage(c, kSbCollideScreen, cameras.r + 4, radius, p);
    }
    const bool pushed = p[0] != current[0] || p[1] != current[1] || p[2] != current[2];
    sbWrite(c, 0, p[0], p[1], p[2], pushed ? -invMass : invMass);
    return true;
}

bool sbImageCollide(ShaderRoutineContext& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    const f32 rows = sbRows(c);
    const u32 i = sbPixelParticle(c, rows);
    f32 current[4];
    sbFetch(c, 0, i, rows, current);
    constexpr u32 kImage = 2;
    const SbBlock<4> cameras(c, "gSoftBodyCameras");
    if (current[3] != 0.0f && samplerBound(c, kImage) && cameras.set && sbAnySet(cameras.r, 4)) {
        const SbBlock<5> collision(c, "gSoftBodyCollision");
        const SbBlock<12> matrices(c, "gSoftBodyMatrices");
        f32 base[3][4], baseInverse[3][4];
        sbColumnsOrIdentity(matrices.r + 9, matrices.set, base);
        sbColumnsOrIdentity(matrices.r, matrices.set, baseInverse);
        // Camera A sees the world: the particle goes there and back.
        f32 world[3];
        sbThroughColumns(base, current, 1.0f, world);
        sbAboveDepthImage(c, kImage, cameras.r, std::max(collision.r[4][2], 0.0f), world);
        f32 back[3];
        sbThroughColumns(baseInverse, world, 1.0f, back);
        if (back[0] != current[0] || back[1] != current[1] || back[2] != current[2])
            current[3] = -std::fabs(current[3]);
        std::copy(back, back + 3, current);
    }
    sbWrite(c, 0, current[0], current[1], current[2], current[3]);
    return true;
}

// ---- the depth image

bool sbDepthVertex(ShaderRoutineContext& c) {
    if (c.inputCount == 0 || c.outputCount < 2)
        return false;
    const SbBlock<3> object(c, "gWorldRows");
    f32 world[3] = {c.inputs[0][0], c.inputs[0][1], c.inputs[0][2]};
    if (object.set && sbAnySet(object.r, 3))
        sbThroughColumns(object.r, c.inputs[0], 1.0f, world);
    SbBlock<4> camera(c, "gSoftBodyCameras");
    if (!camera.set || !sbAnySet(camera.r, 4))
        camera = SbBlock<4>(c, "gViewProjection");
    f32 clip[4] = {world[0], world[1], world[2], 1.0f};
    if (camera.set && sbAnySet(camera.r, 4))
        for (u32 k = 0; k < 4; ++k)
            clip[k] = world[0] * camera.r[0][k] + world[1] * camera.r[1][k] + world[2] * camera.r[2][k] +
                      camera.r[3][k];
    sbWrite(c, 0, clip[0], clip[1], clip[2], clip[3]);
    sbWrite(c, 1, clip[3] != 0.0f ? clip[2] / clip[3] : 1.0f, 0.0f, 0.0f, 0.0f);
    for (u32 k = 2; k < c.outputCount; ++k)
        sbWrite(c, k, 0.0f, 0.0f, 0.0f, 0.0f);
    return true;
}

bool sbDepth(ShaderRoutineContext& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    const f32 depth = std::clamp(c.inputs[0][0], 0.0f, 1.0f);
    sbWrite(c, 0, 1.0f, depth, 0.0f, 0.0f);
    for (u32 k = 1; k < c.outputCount; ++k)
        sbWrite(c, k, 1.0f, depth, 0.0f, 0.0f);
    return true;
}

// ---- the model drawn through the body

// Outputs of the lit models' vertex after the position: world, clip, caster mark, normal, texture
// coordinate, tangent.
constexpr u32 kSbWorldOut = 1, kSbClipOut = 2, kSbMarkOut = 3, kSbNormalOut = 4, kSbTexCoordOut = 5,
              kSbTangentOut = 6;

bool sbModelVertex(ShaderRoutineContext& c) {
    if (c.inputCount < 2 || c.outputCount == 0)
        return false;
    // The particle stream is the last input; the lit layout's floats come first.
    const f32* particle = c.inputs[c.inputCount - 1];
    const SbBlock<4> reference(c, "gSoftBodyReference");
    const f32 rows = reference.r[3][2] >= 1.0f ? reference.r[3][2] : 1.0f;
    const u32 count = kSbColumns * static_cast<u32>(rows);
    const auto indexOf = [&](f32 v) {
        return static_cast<u32>(std::clamp(std::floor(v + 0.5f), 0.0f, static_cast<f32>(count - 1)));
    };
    f32 self[4], a[4], b[4];
    sbFetch(c, 0, indexOf(particle[0]), rows, self);
    sbFetch(c, 0, indexOf(particle[1]), rows, a);
    sbFetch(c, 0, indexOf(particle[2]), rows, b);
    f32 columns[3][4];
    sbColumnsOrIdentity(reference.r, reference.set, columns);
    f32 world[3], wa[3], wb[3];
    sbThroughColumns(columns, self, 1.0f, world);
    sbThroughColumns(columns, a, 1.0f, wa);
    sbThroughColumns(columns, b, 1.0f, wb);
    const f32 ea[3] = {wa[0] - world[0], wa[1] - world[1], wa[2] - world[2]};
    const f32 eb[3] = {wb[0] - world[0], wb[1] - world[1], wb[2] - world[2]};
    f32 normal[3];
    cross3(ea, eb, normal);
    normalise3(normal);
    const f32 sign = particle[3] < 0.0f ? -1.0f : 1.0f;
    for (f32& n : normal)
        n *= sign;
    f32 tangent[3] = {ea[0], ea[1], ea[2]};
    normalise3(tangent);
    // The two faces of a cloth share their particles: each is drawn a hair out along its own
    // normal, so that neither shows through the other.
    for (u32 k = 0; k < 3; ++k)
        world[k] += normal[k] * kSbFaceOffset;

    const SbBlock<4> view(c, "gViewProjection");
    f32 clip[4] = {world[0], world[1], world[2], 1.0f};
    if (view.set && sbAnySet(view.r, 4))
        for (u32 k = 0; k < 4; ++k)
            clip[k] =
                world[0] * view.r[0][k] + world[1] * view.r[1][k] + world[2] * view.r[2][k] + view.r[3][k];
    sbWrite(c, 0, clip[0], clip[1], clip[2], clip[3]);
    sbWrite(c, kSbWorldOut, world[0], world[1], world[2], 1.0f);
    sbWrite(c, kSbClipOut, clip[0], clip[1], clip[2], clip[3]);
    sbWrite(c, kSbMarkOut, 0.0f, 0.0f, 0.0f, 0.0f);
    sbWrite(c, kSbNormalOut, normal[0], normal[1], normal[2], 0.0f);
    // The lit layout's texture coordinate: the second register's last two floats as the engine packs
    // the layout, or the third input unpacked.
    f32 uv[2] = {0.0f, 0.0f};
    if (c.inputCount == 4 && c.inputTypes != nullptr && c.inputTypes[1] == 3)
        uv[0] = c.inputs[1][2], uv[1] = c.inputs[1][3];
    else if (c.inputCount > 3)
        uv[0] = c.inputs[2][0], uv[1] = c.inputs[2][1];
    sbWrite(c, kSbTexCoordOut, uv[0], uv[1], 0.0f, 0.0f);
    sbWrite(c, kSbTangentOut, tangent[0], tangent[1], tangent[2], 1.0f);
    for (u32 k = kSbTangentOut + 1; k < c.outputCount; ++k)
        sbWrite(c, k, 0.0f, 0.0f, 0.0f, 0.0f);
    return true;
}

} // namespace

void addSoftBodyRoutines(std::vector<UtilityRoutine>& out) {
    out.push_back({kSbQuadVertexId, "soft body quad", "softbodyquad", kVertexStage, sbQuadVertex});
    out.push_back({kSbSkinId, "soft body skinning", "softbodyskin", kPixelStage, sbSkin});
    out.push_back({kSbInitId, "soft body initialisation", "softbodyinit", kPixelStage, sbInit});
    out.push_back({kSbIntegrateId, "soft body integration", "softbodyintegrate", kPixelStage, sbIntegrate});
    out.push_back({kSbConstraintId, "soft body constraint", "softbodyconstraint", kPixelStage, sbConstraint});
    out.push_back({kSbCollideId, "soft body collision", "softbodycollide", kPixelStage, sbCollide});
    out.push_back({kSbImageCollideId, "soft body image collision", "softbodyimagecollide", kPixelStage,
                   sbImageCollide});
    out.push_back({kSbDisplayId, "soft body display state", "softbodydisplay", kPixelStage, sbDisplay});
    out.push_back({kSbCopyId, "soft body copy", "softbodycopy", kPixelStage, sbCopy});
    out.push_back(
        {kSbDepthVertexId, "soft body depth vertex", "softbodydepthvertex", kVertexStage, sbDepthVertex});
    out.push_back({kSbDepthId, "soft body depth image", "softbodydepth", kPixelStage, sbDepth});
    out.push_back(
        {kSbModelVertexId, "soft body model vertex", "softbodymodelvertex", kVertexStage, sbModelVertex});
}

} // namespace port::gpu
