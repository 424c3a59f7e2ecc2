/*
 * Drops a simulated cloth and a simulated ball onto a sphere and a floor, and measures how well
 * the simulation keeps their shape. clothShape() and ballShape() each describe a body as
 * particles, grouped constraint pairs and a mesh; start() turns this into a weight map and a model
 * and ties both to a simulation unit. beginFrame() releases the bodies at the drop frame and fixes
 * the time step. endFrame() reads the state textures back and prints figures and a hash. Parts
 * holds the maps and the collision shapes, which the units use, so it has to outlive them.
 */
#include "tools/apprun/apprun_soft_body_scene.h"

#include "engine/app/shell/main_system.h"
#include "engine/app/unit/camera_unit.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/geometry/geometry_shapes.h"
#include "engine/model/base/model_resource.h"
#include "engine/model/grass_wind.h"
#include "engine/model/leaf/deform_weight_map.h"
#include "engine/model/model_unit.h"
#include "engine/model/softbody/sim_soft_body.h"
#include "engine/model/softbody/soft_body_model.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/render_state.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/shader/shader_params.h"
#include "engine/scene/lighting/directional_lights.h"
#include "engine/view/camera_system.h"
#include "tests/fixtures/model/dwm_file_writer.h"
#include "tests/fixtures/model/lit_models.h"
#include "tools/apprun/apprun_lit_models.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <vector>

namespace softbodyscene {

namespace {

constexpr u32 kMainView = 1u << 0;
constexpr u32 kCommonView = 1u << 9;
// Particles lie row by row in images 32 texels wide: particle p is at column p % 32 of row p / 32.
// readState() relies on the same width.
constexpr u32 kColumns = 32;
// Within a group a particle has at most one partner, since each group has a single texel for it.
constexpr u32 kGroups = 8;
// The stream the model's simulated vertices add: particle, two neighbours, the normal's sign.
constexpr u32 kStreamStride = 16;
// The energy figure divides by this, while beginFrame() takes its step from the simulation's
// SimTimeStep; the speeds are right only as long as the two agree.
constexpr f32 kStepSeconds = 1.0f / 60.0f;

// The map's settings by number, and the words they take in the file (the gravity, 21, takes three).
constexpr u32 kDetailedWindSetting = 2, kColliderSetting = 13, kCollisionSizeSetting = 16,
              kCullingSetting = 18, kIterateSetting = 20, kAvoidZFightSetting = 23;
// Settings count from 1 and words from 0, so 20 is word 19. Setting 21 fills words 20 to 22, which
// moves the later ones up by two: 23 is word 24.
constexpr u32 settingWord(u32 n) {
    return n <= 21 ? n - 1 : n + 1;
}

using F3 = std::array<f32, 3>;
using F4 = std::array<f32, 4>;

// Exponent 0 covers zero and the subnormals, which lack the implied leading bit. Otherwise that
// bit is added: 0x3C00 has exponent 15 and mantissa 0, so it gives 1024 * 2^-10 = 1.
f32 halfToFloat(u16 h) {
    const u32 sign = (h >> 15) & 1u, exponent = (h >> 10) & 0x1Fu, mantissa = h & 0x3FFu;
    f32 v;
    if (exponent == 0)
        v = std::ldexp(static_cast<f32>(mantissa), -24);
    else if (exponent == 31)
        v = mantissa == 0 ? INFINITY : NAN;
    else
        v = std::ldexp(static_cast<f32>(mantissa | 0x400u), static_cast<s32>(exponent) - 25);
    return sign != 0 ? -v : v;
}
// What a half-float image keeps of `v`.
f32 asStored(f32 v) {
    return halfToFloat(nDraw::floatToHalf(v));
}
f32 distance(const F3& a, const F3& b) {
    const f32 d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}
F3 cross(const F3& a, const F3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
F3 minus(const F3& a, const F3& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
f32 dot(const F3& a, const F3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// A body: its particles at rest, their constraint pairs by group, their integration data, and the
// mesh drawn through them (each vertex naming its particle and the two its normal is taken across).
struct BodyShape {
    // The particle's index is its position here; restNormal, each group and the texels of the map
    // follow the same order.
    std::vector<F3> rest;
    std::vector<F3> restNormal;
    // One entry a particle: the partner's index plus one, the rest length, the stiffness and 0. A
    // first value of 0 means no partner.
    std::array<std::vector<F4>, kGroups> groups;
    // One set of values for the whole body, which loadWeightMap() writes into the texel of each
    // particle.
    F4 integration{};
    struct Pair {
        u32 a, b;
        f32 rest;
    };
    std::vector<Pair> pairs; // the distance pairs the error figure reads
    model_fixtures::LitMesh mesh;
    // Runs parallel to mesh.vertices, one entry a vertex; vertex() is the place that adds to both.
    std::vector<F4> stream;

    // Rounds up, so 32 particles take one row and 33 take two.
    u32 rows() const { return (static_cast<u32>(rest.size()) + kColumns - 1) / kColumns; }
    // Empty groups over the texels of the particles placed so far.
    void clearGroups() {
        // Call it after the last particle is placed and before the first link(): the size comes
        // from rows(), and an assign later would wipe the links.
        for (auto& g : groups)
            g.assign(size_t{rows()} * kColumns, F4{});
    }
    // Pairs a and b in group g (each at most once a group) at their rest distance.
    void link(u32 g, u32 a, u32 b, f32 stiffness, bool measured) {
        // The rest length is rounded as the map will hold it, so the error figure does not count
        // that rounding as stretch.
        const f32 d = asStored(distance(rest[a], rest[b]));
        // Both ends get an entry. Linking particles 0 and 1 writes 2 at particle 0 and 1 at
        // particle 1, so 0 stays free for "no partner". A second link of a particle in the same
        // group would overwrite its entry and leave the old partner tied one way. Half floats hold
        // whole numbers exactly only up to 2048, which limits the index.
        groups[g][a] = {static_cast<f32>(b + 1), d, stiffness, 0.0f};
        groups[g][b] = {static_cast<f32>(a + 1), d, stiffness, 0.0f};
        if (measured)
            pairs.push_back({a, b, d});
    }
    // A vertex of particle p with the normal `outward`, taken across its neighbours a and b.
    void vertex(u32 p, u32 a, u32 b, const F3& outward, const F3& uv) {
        // The cross product of the two neighbour directions gives the normal's line, but its side
        // depends on which neighbours were picked. The sign stored with the vertex turns it to
        // `outward`. In the cloth's top face, neighbours along +x and +z give a normal along -y,
        // so the sign is -1; in the last column the x neighbour lies on the other side and the
        // sign becomes 1.
        const F3 n = cross(minus(rest[a], rest[p]), minus(rest[b], rest[p]));
        model_fixtures::LitVertex v{};
        std::copy(rest[p].begin(), rest[p].end(), v.position);
        std::copy(outward.begin(), outward.end(), v.normal);
        v.uv[0] = uv[0], v.uv[1] = uv[1];
        v.tangent[0] = 1.0f, v.tangent[3] = 1.0f;
        mesh.vertices.push_back(v);
        stream.push_back({static_cast<f32>(p), static_cast<f32>(a), static_cast<f32>(b),
                          dot(n, outward) < 0.0f ? -1.0f : 1.0f});
    }
    // A triangle of vertices facing `outward` (wound so).
    void triangle(u32 a, u32 b, u32 c, const F3& outward) {
        // Positions come from the mesh, so the three vertices must have been added before.
        const auto at = [&](u32 v) {
            const f32* p = mesh.vertices[v].position;
            return F3{p[0], p[1], p[2]};
        };
        // Callers may give the corners in either order: if the face normal points away from
        // `outward`, swapping two corners reverses the winding.
        if (dot(cross(minus(at(b), at(a)), minus(at(c), at(a))), outward) < 0.0f)
            std::swap(b, c);
        // The indices are 16 bits wide, so a body's mesh has to stay within 65536 vertices.
        mesh.indices.insert(mesh.indices.end(),
                            {static_cast<u16>(a), static_cast<u16>(b), static_cast<u16>(c)});
    }
};

// A square grid of n by n particles lying flat at the start height. Groups 0 to 3 hold the edges
// along rows and columns, 4 and 5 softer ties across two cells against bending, and 6 and 7 the
// diagonals against shear. Only the edges count for the error figure.
BodyShape clothShape() {
    constexpr u32 n = kSoftBodyClothSide;
    BodyShape s;
    // Half the width of the grid, which centres it on kSoftBodyClothX and kSoftBodyClothZ.
    const f32 half = (n - 1) * kSoftBodyClothSpacing / 2.0f;
    for (u32 j = 0; j < n; ++j)
        for (u32 i = 0; i < n; ++i) {
            s.rest.push_back({kSoftBodyClothX - half + i * kSoftBodyClothSpacing, kSoftBodyClothHeight,
                              kSoftBodyClothZ - half + j * kSoftBodyClothSpacing});
            s.restNormal.push_back({0.0f, 1.0f, 0.0f});
        }
    s.clearGroups();
    const auto at = [](u32 i, u32 j) { return j * n + i; };
    for (u32 j = 0; j < n; ++j)
        for (u32 i = 0; i + 1 < n; ++i) {
            // Even and odd edges go to different groups: 0-1 and 2-3 to group 0, 1-2 and 3-4 to
            // group 1, so no particle appears twice in one. The second link does the same for the
            // columns by swapping the indices.
            s.link(i % 2, at(i, j), at(i + 1, j), 1.0f, true);
            s.link(2 + i % 2, at(j, i), at(j, i + 1), 1.0f, true);
        }
    for (u32 j = 0; j < n; ++j)
        for (u32 i = 0; i + 2 < n; ++i)
            if (i % 4 < 2) {
                // The test lets i = 0, 1, 4, 5 through, which gives the pairs 0-2, 1-3, 4-6 and
                // 5-7. A pair 2-4 would use particles 2 and 4 a second time in the group, so it is
                // left out.
                s.link(4, at(i, j), at(i + 2, j), 0.2f, false);
                s.link(5, at(j, i), at(j, i + 2), 0.2f, false);
            }
    for (u32 j = 0; j + 1 < n; ++j)
        for (u32 i = 0; i + 1 < n; ++i)
            if (i % 2 == j % 2) {
                // Only cells whose column and row are both even (group 6) or both odd (group 7)
                // get diagonals. Two such cells of one group share no corner, and the two
                // diagonals of a cell use four different corners.
                s.link(6 + i % 2, at(i, j), at(i + 1, j + 1), 0.8f, false);
                s.link(6 + i % 2, at(i + 1, j), at(i, j + 1), 0.8f, false);
            }
    s.integration = {0.01f, 0.6f, 1.0f, 0.0f};
    // Both faces: the top one, then the bottom one with the normal's sign turned.
    for (u32 side = 0; side < 2; ++side) {
        const F3 outward = {0.0f, side == 0 ? 1.0f : -1.0f, 0.0f};
        // In the last column and row the neighbour is taken from the side before, as there is none
        // after; vertex() makes up for the turned direction with its sign.
        for (u32 j = 0; j < n; ++j)
            for (u32 i = 0; i < n; ++i)
                s.vertex(at(i, j), at(i + 1 < n ? i + 1 : i - 1, j), at(i, j + 1 < n ? j + 1 : j - 1),
                         outward, {static_cast<f32>(i) / (n - 1), static_cast<f32>(j) / (n - 1), 0.0f});
        // Each face has its own n * n vertices, because normal and sign differ; the bottom face's
        // start after the top's.
        const u32 base = side * n * n;
        for (u32 j = 0; j + 1 < n; ++j)
            for (u32 i = 0; i + 1 < n; ++i) {
                const u32 a = base + at(i, j), b = base + at(i + 1, j), c = base + at(i, j + 1),
                          d = base + at(i + 1, j + 1);
                s.triangle(a, c, b, outward);
                s.triangle(b, c, d, outward);
            }
    }
    return s;
}

// Rings of particles from top to bottom, followed by one particle at each pole. The grouping needs
// an even number of rings and a number of segments divisible by four; otherwise some particle
// would be linked twice in a group.
BodyShape ballShape() {
    constexpr u32 rings = kSoftBodyBallRings, segments = kSoftBodyBallSegments;
    BodyShape s;
    const F3 centre = {kSoftBodyBallX, kSoftBodyBallHeight, 0.0f};
    for (u32 r = 0; r < rings; ++r)
        for (u32 k = 0; k < segments; ++k) {
            // The + 1 keeps the rings off the poles: three rings would lie at 45, 90 and 135
            // degrees from the top.
            const f32 theta = std::numbers::pi_v<f32> * static_cast<f32>(r + 1) / static_cast<f32>(rings + 1);
            const f32 phi = 2.0f * std::numbers::pi_v<f32> * static_cast<f32>(k) / static_cast<f32>(segments);
            const F3 n = {std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)};
            s.rest.push_back({centre[0] + kSoftBodyBallRadius * n[0], centre[1] + kSoftBodyBallRadius * n[1],
                              centre[2] + kSoftBodyBallRadius * n[2]});
            s.restNormal.push_back(n);
        }
    // The poles' indices follow the last ring, so the top has to be pushed first and the bottom
    // second.
    const u32 top = rings * segments, bottom = top + 1;
    s.rest.push_back({centre[0], centre[1] + kSoftBodyBallRadius, centre[2]});
    s.restNormal.push_back({0.0f, 1.0f, 0.0f});
    s.rest.push_back({centre[0], centre[1] - kSoftBodyBallRadius, centre[2]});
    s.restNormal.push_back({0.0f, -1.0f, 0.0f});
    s.clearGroups();
    // The segment wraps around, so k = segments names the ring's first particle and closes the
    // ring.
    const auto at = [](u32 r, u32 k) { return r * segments + k % segments; };
    for (u32 r = 0; r < rings; ++r)
        for (u32 k = 0; k < segments; k += 2) {
            // Two steps at a time: 0-1, 2-3 and so on in group 0, 1-2, 3-4 up to the closing pair
            // in group 1.
            s.link(0, at(r, k), at(r, k + 1), 1.0f, true);
            s.link(1, at(r, k + 1), at(r, k + 2), 1.0f, true);
            // As in the cloth, only every other block of two starts a tie across two segments:
            // 0-2, 1-3, 4-6, 5-7.
            if (k % 4 == 0) {
                s.link(5, at(r, k), at(r, k + 2), 0.5f, false);
                s.link(5, at(r, k + 1), at(r, k + 3), 0.5f, false);
            }
        }
    for (u32 k = 0; k < segments; ++k) {
        // Ring pairs 0-1 and 2-3 go to group 2, and 1-2 and 3-4 to group 3. With an even number of
        // rings the first and the last ring stay free in group 3, where the poles use them.
        for (u32 r = 0; r + 1 < rings; ++r)
            s.link(2 + r % 2, at(r, k), at(r + 1, k), 1.0f, true);
        // Through the centre: the ball keeps its volume, softly.
        for (u32 r = 0; r < rings / 2; ++r)
            s.link(4, at(r, k), at(rings - 1 - r, k + segments / 2), 1.0f, false);
    }
    // A pole can have one partner in each group, so its three ties to the nearest ring are spread
    // over groups 3, 6 and 7, at the start, a quarter and three quarters of the ring. Its tie to
    // the other pole takes group 4, which the rings use only among themselves.
    s.link(3, top, at(0, 0), 1.0f, true);
    s.link(3, bottom, at(rings - 1, 0), 1.0f, true);
    s.link(4, top, bottom, 1.0f, false);
    s.link(6, top, at(0, segments / 4), 1.0f, true);
    s.link(6, bottom, at(rings - 1, segments / 4), 1.0f, true);
    s.link(7, top, at(0, 3 * segments / 4), 1.0f, true);
    s.link(7, bottom, at(rings - 1, 3 * segments / 4), 1.0f, true);
    s.integration = {0.01f, 0.3f, 1.0f, 0.0f};

    // One vertex a particle in the same order, poles last, so the triangles below can use particle
    // indices as vertex indices. The last ring takes its second neighbour from the ring above.
    for (u32 r = 0; r < rings; ++r)
        for (u32 k = 0; k < segments; ++k)
            s.vertex(at(r, k), at(r, k + 1), r + 1 < rings ? at(r + 1, k) : at(r - 1, k),
                     s.restNormal[at(r, k)],
                     {static_cast<f32>(k) / segments, static_cast<f32>(r + 1) / (rings + 1), 0.0f});
    s.vertex(top, at(0, 0), at(0, segments / 4), s.restNormal[top], {0.5f, 0.0f, 0.0f});
    s.vertex(bottom, at(rings - 1, 0), at(rings - 1, segments / 4), s.restNormal[bottom], {0.5f, 1.0f, 0.0f});
    // From the ball's centre to the middle of the triangle. It is not normalised, as triangle()
    // uses only the sign of a dot product.
    const auto outwardOf = [&](u32 a, u32 b, u32 c) {
        return F3{(s.rest[a][0] + s.rest[b][0] + s.rest[c][0]) / 3.0f - centre[0],
                  (s.rest[a][1] + s.rest[b][1] + s.rest[c][1]) / 3.0f - centre[1],
                  (s.rest[a][2] + s.rest[b][2] + s.rest[c][2]) / 3.0f - centre[2]};
    };
    for (u32 k = 0; k < segments; ++k) {
        for (u32 r = 0; r + 1 < rings; ++r) {
            const u32 a = at(r, k), b = at(r, k + 1), c = at(r + 1, k), d = at(r + 1, k + 1);
            s.triangle(a, b, c, outwardOf(a, b, c));
            s.triangle(b, d, c, outwardOf(b, d, c));
        }
        s.triangle(top, at(0, k), at(0, k + 1), outwardOf(top, at(0, k), at(0, k + 1)));
        s.triangle(bottom, at(rings - 1, k + 1), at(rings - 1, k),
                   outwardOf(bottom, at(rings - 1, k + 1), at(rings - 1, k)));
    }
    return s;
}

// A texel is four half floats, 8 bytes, so texel 3 starts at byte 24. The copy goes through memcpy
// because the image is a plain byte array.
void putHalfTexel(std::vector<u8>& image, u32 texel, const F4& v) {
    for (u32 k = 0; k < 4; ++k) {
        const u16 h = nDraw::floatToHalf(v[k]);
        std::memcpy(&image[size_t{texel} * 8 + 2 * k], &h, 2);
    }
}
// Four full floats, 16 bytes a texel.
void putFloatTexel(std::vector<u8>& image, u32 texel, const F4& v) {
    std::memcpy(&image[size_t{texel} * 16], v.data(), 16);
}

// Writes a body into a weight map file in memory and loads it; the result is null if it was
// refused. Settings are 32-bit words, so lengths are stored as the bit pattern of their float.
rDeformWeightMap* loadWeightMap(const BodyShape& s) {
    model_fixtures::DwmFileSpec spec;
    auto f = [](f32 v) { return std::bit_cast<u32>(v); };
    spec.settings[settingWord(kDetailedWindSetting)] = 1;
    spec.settings[settingWord(kColliderSetting)] = 1;
    spec.settings[settingWord(kCollisionSizeSetting)] = f(kSoftBodyParticleRadius);
    spec.settings[settingWord(kCullingSetting)] = 0;
    spec.settings[settingWord(kIterateSetting)] = 2;
    spec.settings[settingWord(kAvoidZFightSetting)] = f(kSoftBodyMargin);
    model_fixtures::DwmLayerSpec layer = model_fixtures::particleLayer(s.rows());
    layer.word0 = static_cast<u32>(s.rest.size());
    // Images 1 to 8 take the constraint groups in order, 10 and 11 the rest positions and normals
    // in full floats, and 13 the integration data. Texels after the last particle keep what
    // particleLayer() put there.
    for (u32 p = 0; p < s.rest.size(); ++p) {
        putHalfTexel(layer.images[0], p, {1.0f, 0.0f, 0.0f, 0.0f});
        for (u32 g = 0; g < kGroups; ++g)
            putHalfTexel(layer.images[1 + g], p, s.groups[g][p]);
        putFloatTexel(layer.images[10], p, {s.rest[p][0], s.rest[p][1], s.rest[p][2], 1.0f});
        putFloatTexel(layer.images[11], p,
                      {s.restNormal[p][0], s.restNormal[p][1], s.restNormal[p][2], 0.0f});
        putHalfTexel(layer.images[13], p, s.integration);
    }
    // The stream is copied as it is, which works because an F4 is four floats, exactly
    // kStreamStride bytes.
    layer.vertices.resize(s.stream.size() * kStreamStride);
    std::memcpy(layer.vertices.data(), s.stream.data(), layer.vertices.size());
    spec.layers.push_back(std::move(layer));
    spec.tail = kStreamStride;
    spec.listB = {1};
    spec.listC = {0};
    return model_fixtures::loadWeightMap(spec);
}

// A simulation that collides with the sphere and perhaps the floor's box (the collider's hits,
// standing in for a collision system) and keeps its body's shape for the figures.
class SceneSoftBody : public uSimSoftBody {
public:
    void move() override {
        uSimSoftBody::move();
        // The list is refilled after the base class moved, so it replaces whatever that left
        // there. Starting from 0 keeps it at no more than two hits however many frames run.
        if (mColliderCollision) {
            mColliderHitNum = 0;
            for (DvGeometry* hit : {static_cast<DvGeometry*>(mpObstacle), static_cast<DvGeometry*>(mpFloor)})
                if (hit != nullptr)
                    mColliderHit[mColliderHitNum++] = hit;
        }
    }
    void draw(cDraw* ctx) override {
        // The ring as the frame recorded before this one left it: with a rendering thread that is
        // the frame the device has run once this one is presented. Only the main views 0 and 3
        // and the common view 9 step.
        const bool steps = (ctx->mViewMask & 1u) != 0 && ((ctx->mDrawMode & 31u) & 9u) != 0;
        // Noted before the base class draws, because a step changes which state is current;
        // afterwards the indices would name the frame now being recorded.
        if (mpLevel != nullptr && steps)
            mRecordedPrev = mpLevel[0].mPrevState, mRecordedCur = mpLevel[0].mCurState;
        uSimSoftBody::draw(ctx);
    }
    DvGeomSphere* mpObstacle = nullptr;
    DvGeomAABB* mpFloor = nullptr; // none: the floor comes from the screen image alone
    // A copy, since the shapes in start() are gone by the time endFrame() needs the rest lengths.
    BodyShape mShape;
    // endFrame() uses these as indices into mpTexState when the device runs behind; until the
    // first step they hold these start values.
    s32 mRecordedPrev = 0, mRecordedCur = 1;
};

// Mean height, largest relative stretch of a measured pair, deepest penetration, and kinetic
// energy summed with a mass of 1 a particle.
struct Figures {
    f64 height = 0.0, error = 0.0, penetration = 0.0, energy = 0.0;
};

// The state the passes last wrote into `texture`, 32 x rows texels of four floats.
std::vector<F4> readState(nDraw::Texture* texture, u32 rows) {
    // Starts as zeros, which is also the result when there is no texture or the lock gives no
    // pointer.
    std::vector<F4> out(size_t{rows} * kColumns, F4{});
    if (texture == nullptr)
        return out;
    nDraw::LockedRect locked;
    texture->lock(&locked, 0, 0, nullptr);
    // Copied row by row, because the pitch of the locked texture may be larger than the 512 bytes
    // of 32 texels.
    if (locked.pointer != nullptr)
        for (u32 r = 0; r < rows && r < texture->getHeight(); ++r)
            std::memcpy(&out[size_t{r} * kColumns],
                        static_cast<const u8*>(locked.pointer) + size_t{r} * locked.pitch,
                        kColumns * sizeof(F4));
    texture->unlock(0);
    return out;
}

Figures figuresOf(const SceneSoftBody& body, const std::vector<F4>& now, const std::vector<F4>& before) {
    Figures f;
    const BodyShape& s = body.mShape;
    const F3 sphere = {0.0f, kSoftBodySphereRadius, 0.0f};
    // Counts particles, not texels, so the unused end of the last row stays out of the figures.
    const size_t n = s.rest.size();
    for (size_t p = 0; p < n; ++p) {
        const F3 x = {now[p][0], now[p][1], now[p][2]};
        f.height += x[1];
        // The distance from the particle's centre to the nearer surface, the floor at y = 0 or the
        // sphere. With a particle radius of 2, a centre 1.5 above the floor gives a penetration of
        // 0.5; particles that touch nothing leave the figure at 0.
        const f32 inside = std::min(x[1], distance(x, sphere) - kSoftBodySphereRadius);
        f.penetration = std::max(f.penetration, static_cast<f64>(kSoftBodyParticleRadius - inside));
        f64 v2 = 0.0;
        for (u32 k = 0; k < 3; ++k) {
            // Speed from the difference of two successive states: one unit in a frame is 60 a
            // second, which adds 0.5 * 3600 = 1800 to the energy.
            const f64 v = (static_cast<f64>(now[p][k]) - before[p][k]) / kStepSeconds;
            v2 += v * v;
        }
        f.energy += 0.5 * v2;
    }
    f.height /= static_cast<f64>(n);
    for (const BodyShape::Pair& pair : s.pairs) {
        const F3 a = {now[pair.a][0], now[pair.a][1], now[pair.a][2]};
        const F3 b = {now[pair.b][0], now[pair.b][1], now[pair.b][2]};
        // Relative to the rest length: a pair at rest at 10 and now 10.5 apart has an error of
        // 0.05, and a squeezed pair counts like a stretched one.
        f.error = std::max(f.error, std::fabs(static_cast<f64>(distance(a, b)) - pair.rest) / pair.rest);
    }
    return f;
}

// FNV-1a over the bytes. The running value is passed in and returned, so several blocks can be
// chained into one hash.
u32 hashBytes(u32 h, const void* data, size_t bytes) {
    const u8* p = static_cast<const u8*>(data);
    for (size_t i = 0; i < bytes; ++i)
        h = (h ^ p[i]) * 16777619u;
    return h;
}

} // namespace

} // namespace softbodyscene

namespace SBS = softbodyscene;

// The simulations keep pointers to `obstacle` and `floorBox`, which stay valid because Parts does
// not move on the heap. Maps not loaded before an early return are null and skipped.
struct SoftBodyScene::Parts {
    ~Parts() {
        for (cResource* resource : maps)
            if (resource != nullptr)
                cResource::release(resource);
    }
    std::unique_ptr<LitModelKit> kit;
    rDeformWeightMap* maps[2] = {};
    DvGeomSphere obstacle;
    DvGeomAABB floorBox;
    // Owned by the unit manager.
    SBS::SceneSoftBody* bodies[2] = {};
};

SoftBodyScene::SoftBodyScene(std::unique_ptr<Parts> parts) : mParts(std::move(parts)) {}

SoftBodyScene::~SoftBodyScene() = default;

std::unique_ptr<SoftBodyScene> SoftBodyScene::start(sUnit& units, sCamera& cameras, u32 line) {
    const LitVertexFormats formats = litVertexFormats();
    if (formats.lit < 0) {
        std::fprintf(stderr, "apprun: soft-body: the shader package has no model position layout\n");
        return nullptr;
    }
    auto parts = std::make_unique<Parts>();
    parts->kit = LitModelKit::start("soft-body");
    if (parts->kit == nullptr)
        return nullptr;
    const u32 format = static_cast<u32>(formats.lit);
    const u32 technique = formats.litComplete ? 0u : ModelParam::kModelTechnique;

    const f32 floorHalf[3] = {kSoftBodyFloorHalf, 5.0f, kSoftBodyFloorHalf};
    const model_fixtures::LitMesh floorMesh = model_fixtures::litBox(floorHalf);
    const model_fixtures::LitMesh sphereMesh = model_fixtures::litSphere(kSoftBodySphereRadius, 16, 24);
    // Each shape feeds three things that have to agree: the mesh of the model, the weight map and
    // the copy kept by the simulation.
    SBS::BodyShape shapes[2] = {SBS::clothShape(), SBS::ballShape()};
    const char* names[4] = {"floor", "sphere", "cloth", "ball"};
    const u32 colours[4] = {kSoftBodyFloorColour, kSoftBodySphereColour, kSoftBodyClothColour,
                            kSoftBodyBallColour};
    const model_fixtures::LitMesh* meshes[4] = {&floorMesh, &sphereMesh, &shapes[0].mesh, &shapes[1].mesh};
    rModel* models[4] = {};
    // The order is floor, sphere, cloth, ball, so body b finds its model and name at 2 + b.
    for (u32 m = 0; m < 4; ++m) {
        char path[64];
        std::snprintf(path, sizeof path, "apprun\\soft_body_%s", names[m]);
        models[m] = parts->kit->enterModel(
            path, {{names[m], colours[m], false, 0, 0.0f, true}},
            model_fixtures::litModelFile({{meshes[m], 1, 0}}, {names[m]}, format, technique));
        if (models[m] == nullptr)
            return nullptr;
    }
    for (u32 b = 0; b < 2; ++b) {
        parts->maps[b] = SBS::loadWeightMap(shapes[b]);
        if (parts->maps[b] == nullptr) {
            std::fprintf(stderr, "apprun: soft-body: the %s's weight map was refused\n", names[2 + b]);
            return nullptr;
        }
    }
    parts->obstacle.mMargin = DvGeomConvex::kDefaultMargin;
    // The sphere rests on the floor, its centre one radius up. The drawn sphere's mPos and the
    // sphere in figuresOf() repeat this place, so a change has to be made in all three.
    parts->obstacle.mSphere.pos = {0.0f, kSoftBodySphereRadius, 0.0f};
    parts->obstacle.mSphere.r = kSoftBodySphereRadius;
    parts->floorBox.mMargin = DvGeomConvex::kDefaultMargin;
    // The collision box matches the drawn floor: 10 thick, from y = -10 to 0. The model's centre
    // goes to y = -5 for the same reason, so that its top is the plane figuresOf() measures from.
    parts->floorBox.mAABB.minpos =
        Vector3{-kSoftBodyFloorHalf, -2.0f * floorHalf[1], -kSoftBodyFloorHalf, 0.0f};
    parts->floorBox.mAABB.maxpos = Vector3{kSoftBodyFloorHalf, 0.0f, kSoftBodyFloorHalf, 0.0f};

    std::vector<cUnit*> made;
    auto* floor = new uModel();
    floor->setModel(models[0]);
    floor->mPos = Vector3{0.0f, -floorHalf[1], 0.0f, 0.0f};
    auto* sphere = new uModel();
    sphere->setModel(models[1]);
    sphere->mPos = Vector3{0.0f, kSoftBodySphereRadius, 0.0f, 0.0f};
    made.insert(made.end(), {floor, sphere});
    SBS::SceneSoftBody* sims[2] = {};
    for (u32 b = 0; b < 2; ++b) {
        auto* body = new uSoftBody();
        body->setModel(models[2 + b]);
        auto* sim = new SBS::SceneSoftBody();
        sim->mShape = shapes[b];
        sim->mpObstacle = &parts->obstacle;
        // The cloth collides with the floor as a box; the ball finds it in its screen image of the
        // scenery below it (the cloth's would hold the sphere's top over the floor around it).
        sim->mpFloor = b == 0 ? &parts->floorBox : nullptr;
        sim->setResWeightMap(parts->maps[b]);
        body->setSimSoftBody(sim);
        sim->mApproxScrCollision = b == 1;
        sims[b] = sim;
        // Held until the drop frame: the first frames' recordings may not reach the device while
        // the display is set up.
        sim->Simulation = false;
        // The body and its simulation are separate units, so the manager has to take both.
        made.insert(made.end(), {body, sim});
    }
    auto* wind = new uGrassWindDirection(Vector3{1.0f, 0.0f, 0.0f, 0.0f});
    wind->mAmplification = kSoftBodyWindAmplitude;
    auto* sun = new uInfiniteLight();
    sun->mDir = Vector4{0.3f, 1.0f, 0.6f, 0.0f};
    made.insert(made.end(), {wind, sun});
    auto* camera = new uMotionCamera();
    camera->mCameraPos = Vector3{kSoftBodyEye[0], kSoftBodyEye[1], kSoftBodyEye[2], 0.0f};
    camera->mTargetPos = Vector3{kSoftBodyTarget[0], kSoftBodyTarget[1], kSoftBodyTarget[2], 0.0f};
    camera->mFarPlane = 100000.0f;

    // A unit the manager refused is still ours; those it took it deletes.
    for (size_t i = 0; i < made.size(); ++i) {
        made[i]->setDrawView(SBS::kMainView);
        if (!units.add(line, made[i])) {
            std::fprintf(stderr, "apprun: soft-body: the unit manager took no more units\n");
            // Starts at the refused unit, because those before it belong to the manager; the
            // camera was not offered yet.
            for (size_t k = i; k < made.size(); ++k)
                delete made[k];
            delete camera;
            return nullptr;
        }
    }
    if (!units.add(line + 1, camera)) {
        std::fprintf(stderr, "apprun: soft-body: the unit manager took no more units\n");
        delete camera;
        return nullptr;
    }
    for (u32 b = 0; b < 2; ++b) {
        // The simulation steps where the frame's common units draw (view 9), before the views,
        // and notes in view 0 whether its body is seen.
        sims[b]->setDrawMode(1);
        // The loop that added the units gave all of them the main view only, so this wider mask
        // has to be set after it.
        sims[b]->setDrawView(SBS::kMainView | SBS::kCommonView);
        // endFrame() reads mpLevel[0] without a test, so a simulation without levels must not get
        // past this point.
        if (sims[b]->mpLevel == nullptr) {
            std::fprintf(stderr, "apprun: soft-body: the %s's simulation could not be made\n", names[2 + b]);
            return nullptr;
        }
        parts->bodies[b] = sims[b];
    }
    sCamera::Viewport& viewport = cameras.getViewport(0);
    viewport.mpCamera = camera;
    viewport.mVisible = true;
    cameras.mBGColor = 0xFF000000u | kSoftBodyClearColour;
    return std::unique_ptr<SoftBodyScene>(new SoftBodyScene(std::move(parts)));
}

void SoftBodyScene::beginFrame(u32 frame) {
    // Tested for equality, so the caller has to pass through this very frame number; otherwise the
    // bodies stay held.
    if (frame == kSoftBodyDropFrame)
        for (SBS::SceneSoftBody* body : mParts->bodies)
            body->start();
    // One step a frame, whatever rate the run is paced to.
    // The step's length exactly: the frame's time, the delta over the rate, is not below it.
    if (sMain* main = sMain::spInstance) {
        // The rounded product, divided by the rate again, can come out just below the step. The
        // loop raises it by the smallest float amount until it does not. The first body's step
        // sets the time for both.
        const f32 step = mParts->bodies[0]->SimTimeStep;
        f32 delta = step * main->mFps;
        while (delta / main->mFps < step)
            delta = std::nextafter(delta, INFINITY);
        main->mDeltaTime = delta;
    }
}

void SoftBodyScene::endFrame(u32 frame) {
    // Frames come in counted from 0 and are printed from 1: with a line every 30 frames, the call
    // for frame 29 prints "frame 30".
    if ((frame + 1) % kSoftBodyLineFrames != 0)
        return;
    SBS::Figures figures[2];
    // The FNV-1a start value; the cloth's state is hashed first and the ball's continues from it,
    // so the order of the bodies matters.
    u32 hash = 2166136261u;
    for (u32 b = 0; b < 2; ++b) {
        SBS::SceneSoftBody& sim = *mParts->bodies[b];
        const SimLevel& level = sim.mpLevel[0];
        const u32 rows = sim.mShape.rows();
        // The state the device last wrote: the newest frame's without a rendering thread, the one
        // before it with one.
        const sRender* render = sRender::spInstance;
        const bool lagging = render != nullptr && render->mParallelThisFrame;
        // Both reads have to make the same choice. A mix of recorded and current indices could
        // pair states that are not one step apart, and the energy would be wrong.
        const auto now = SBS::readState(level.mpTexState[lagging ? sim.mRecordedCur : level.mCurState], rows);
        const auto before =
            SBS::readState(level.mpTexState[lagging ? sim.mRecordedPrev : level.mPrevState], rows);
        figures[b] = SBS::figuresOf(sim, now, before);
        // Covers whole rows as raw float bits, unused texels included, so a change of a single
        // bit, even 0 to -0, shows in the printed state.
        hash = SBS::hashBytes(hash, now.data(), now.size() * sizeof(SBS::F4));
    }
    std::printf(
        "soft-body frame %u: cloth height %.2f error %.4f penetration %.3f energy %.1f ball height %.2f "
        "error %.4f penetration %.3f energy %.1f state %08x\n",
        frame + 1, figures[0].height, figures[0].error, figures[0].penetration, figures[0].energy,
        figures[1].height, figures[1].error, figures[1].penetration, figures[1].energy, hash);
}
