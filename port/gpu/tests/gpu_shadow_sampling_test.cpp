// The receivers' shadow terms where no draw is needed: the point atlas's face and place, the
// cascade a depth falls in, Chebyshev's bound and the form the option words make; the lanes'
// forms of the point and matrix look-ups and the texel index against the one-look-up forms.

#include "port/gpu/gpu_shadow_lanes.h"
#include "port/gpu/gpu_shadow_sampling.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace port::gpu::shadow {
namespace {

struct D3 {
    double x, y, z;
};
D3 cross(D3 a, D3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double dot(D3 a, D3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Each face's camera as the point shadow renders it (left-handed look-at along the face's axis with
// its up, a 90-degree field): a direction must land on the face whose camera sees it, where it sees
// it.
TEST(ShadowSampling, ADirectionFallsOnTheFaceWhoseCameraSeesIt) {
    struct Case {
        D3 forward, up;
    };
    const Case faces[6] = {{{1, 0, 0}, {0, 1, 0}},  {{-1, 0, 0}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, -1}},
                           {{0, -1, 0}, {0, 0, 1}}, {{0, 0, 1}, {0, 1, 0}},  {{0, 0, -1}, {0, 1, 0}}};
    const double offsets[][2] = {{0.0, 0.0}, {0.3, -0.6}, {-0.9, 0.2}, {0.5, 0.95}};
    for (u32 i = 0; i < 6; ++i) {
        const D3 f = faces[i].forward;
        const D3 right = cross(faces[i].up, f);
        const D3 up = cross(f, right);
        for (const auto& o : offsets) {
            // A direction the face's camera sees at (o[0], o[1]), twice as far as the face.
            const D3 v = {2 * (f.x + o[0] * right.x + o[1] * up.x), 2 * (f.y + o[0] * right.y + o[1] * up.y),
                          2 * (f.z + o[0] * right.z + o[1] * up.z)};
            const f32 dir[3] = {static_cast<f32>(v.x), static_cast<f32>(v.y), static_cast<f32>(v.z)};
            Face face;
            ASSERT_TRUE(pointFace(dir, face));
            EXPECT_EQ(face.index, i) << "offset " << o[0] << ", " << o[1];
            EXPECT_NEAR(face.x, dot(v, right) / dot(v, f), 1e-6) << "face " << i;
            EXPECT_NEAR(face.y, dot(v, up) / dot(v, f), 1e-6) << "face " << i;
        }
    }
    Face none;
    const f32 zero[3] = {0, 0, 0};
    EXPECT_FALSE(pointFace(zero, none));
}

// A 512-texel atlas: the image of face 4 (column 1, row 1) starts 8 texels into its tile.
TEST(ShadowSampling, AFaceIsReadInsideItsTilesMargin) {
    f32 block[92] = {};
    const f32 s = 512.0f;
    block[kWordAtlas] = 8.0f / (3 * s);
    block[kWordAtlas + 1] = 8.0f / (2 * s);
    block[kWordAtlas + 2] = (s - 16) / (3 * s);
    block[kWordAtlas + 3] = (s - 16) / (2 * s);
    f32 at[2];
    Area area;
    atlasCoordinate(block, {4, -1.0f, 1.0f}, at, area);
    EXPECT_NEAR(at[0] * 3 * s, s + 8, 1e-3);
    EXPECT_NEAR(at[1] * 2 * s, s + 8, 1e-3);
    atlasCoordinate(block, {2, 1.0f, -1.0f}, at, area);
    EXPECT_NEAR(at[0] * 3 * s, 3 * s - 8, 1e-3);
    EXPECT_NEAR(at[1] * 2 * s, s - 8, 1e-3);
    EXPECT_NEAR(area.u0 * 3 * s, 2 * s, 1e-3);
    EXPECT_NEAR(area.v1 * 2 * s, s, 1e-3);
}

TEST(ShadowSampling, ADepthFallsInTheFirstCascadeReachingItAndBlendsNearItsEnd) {
    const f32 splits[3] = {100.0f, 300.0f, 1000.0f};
    struct Case {
        f32 depth;
        u32 cascade;
        f32 blend;
    };
    const Case cases[] = {
        {5.0f, 0, 0.0f},    {89.0f, 0, 0.0f},  {95.0f, 0, 0.5f},  {100.0f, 0, 1.0f},
        {101.0f, 1, 0.0f},  {290.0f, 1, 0.5f}, {930.0f, 2, 0.0f}, // the last blends into nothing
        {1000.5f, 3, 0.0f},
    };
    for (const Case& c : cases) {
        f32 blend = -1.0f;
        EXPECT_EQ(cascadeAt(splits, c.depth, blend), c.cascade) << c.depth;
        EXPECT_NEAR(blend, c.blend, 1e-5) << c.depth;
    }
    // A map without cascades repeats its far end: nothing to blend into.
    const f32 single[3] = {500.0f, 500.0f, 500.0f};
    f32 blend = -1.0f;
    EXPECT_EQ(cascadeAt(single, 499.0f, blend), 0u);
    EXPECT_EQ(blend, 0.0f);
}

// Four view depths' cascades at once are each cascadeAt's to the bit, with the matrices the lanes
// then read: splits rising, equal (no blend into a cascade of no range), falling, a first of 0
// (a span of 0) and not numbers; depths on the ends and the blends' starts, past the last, signed
// zeros and not numbers; the form with and without cascades and blends.
TEST(ShadowSampling, FourCascadesAtOnceAreEachDepthsOwn) {
    const f32 nan = std::numeric_limits<f32>::quiet_NaN(), inf = std::numeric_limits<f32>::infinity();
    const f32 splitSets[][3] = {
        {100.0f, 300.0f, 1000.0f}, {50.0f, 50.0f, 400.0f}, {300.0f, 100.0f, 1000.0f},
        {0.0f, 20.0f, 20.0f},      {10.0f, nan, 90.0f},    {-5.0f, 7.0f, inf},
    };
    const f32 depths[] = {5.0f,   89.0f,  90.0f,   95.0f,  100.0f, 101.0f, 279.0f, 280.0f, 290.0f,
                          300.0f, 930.0f, 1000.0f, 1001.f, 0.0f,   -0.0f,  -3.0f,  45.0f,  49.99f,
                          50.0f,  18.0f,  19.0f,   20.0f,  9.0f,   10.0f,  nan,    inf,    -inf};
    const u32 count = static_cast<u32>(std::size(depths));
    for (const auto& splits : splitSets)
        for (const bool cascades : {false, true})
            for (const bool blends : {false, true}) {
                Form form;
                form.cascades = cascades;
                form.blend = blends;
                f32 block[kReceiverRegisters * 4] = {};
                std::copy(splits, splits + 3, block + kWordSplits);
                for (u32 first = 0; first < count; ++first) {
                    f32 depth[4];
                    for (u32 lane = 0; lane < 4; ++lane)
                        depth[lane] = depths[(first + lane * 7) % count];
                    const CascadeLanes lanes =
                        cascadeLanes(CascadeBands(form, block), block, _mm_loadu_ps(depth));
                    for (u32 lane = 0; lane < 4; ++lane) {
                        SCOPED_TRACE(::testing::Message()
                                     << "splits " << splits[0] << ", " << splits[1] << ", " << splits[2]
                                     << ", depth " << depth[lane] << (cascades ? ", cascades" : "")
                                     << (blends ? ", blends" : ""));
                        f32 blend = 0.0f;
                        const u32 cascade = cascades ? cascadeAt(splits, depth[lane], blend) : 0;
                        const bool inside = cascade < kMaxCascades, two = inside && blends && blend > 0.0f;
                        EXPECT_EQ(std::bit_cast<u32>(lanes.blend[lane]), std::bit_cast<u32>(blend));
                        EXPECT_EQ((lanes.inside >> lane & 1u) != 0, inside);
                        EXPECT_EQ((lanes.two >> lane & 1u) != 0, two);
                        const f32* own = block + kWordMatrix + 16 * (inside ? cascade : 0);
                        EXPECT_EQ(lanes.matrix[0][lane], own);
                        EXPECT_EQ(lanes.matrix[1][lane], two ? own + 16 : own);
                    }
                }
            }
}

TEST(ShadowSampling, ChebyshevBoundsTheLitShareBeyondTheMean) {
    struct Case {
        f32 mean, meanSquare, d, epsilon, power;
        double lit;
    };
    const Case cases[] = {
        {0.5f, 0.25f, 0.4f, 1e-4f, 1.0f, 1.0},                  // nearer than the casters: lit
        {0.5f, 0.26f, 0.6f, 1e-4f, 1.0f, 0.01 / (0.01 + 0.01)}, // var 0.01, gap 0.1
        {0.5f, 0.26f, 0.6f, 1e-4f, 4.0f, std::pow(0.5, 4.0)},   // the p-max power narrows it
        {0.5f, 0.25f, 0.6f, 1e-3f, 1.0f, 1e-3 / (1e-3 + 0.01)}, // no spread: the epsilon holds it
        {0.5f, 0.2f, 0.6f, 1e-4f, 1.0f, 1e-4 / (1e-4 + 0.01)},  // a negative spread as well
    };
    for (const Case& c : cases)
        EXPECT_NEAR(chebyshevLit(c.mean, c.meanSquare, c.d, c.epsilon, c.power), c.lit, 1e-5)
            << c.mean << " " << c.meanSquare << " " << c.d;
}

TEST(ShadowSampling, TheOptionWordsMakeOneForm) {
    Form form;
    addFormWord(form, 0x12345678u); // not a receive word
    addFormWord(form, kShadowFilterWordMark | 3);
    EXPECT_EQ(form.edge, 3u);
    EXPECT_FALSE(form.variance || form.distance || form.point || form.cascades || form.blend);
    addFormWord(form, kShadowFilterWordMark | kFormPoint);
    addFormWord(form, kShadowFilterWordMark | kFormBlend | 9);
    EXPECT_EQ(form.edge, kShadowFilterMaxEdge);
    EXPECT_TRUE(form.point && form.distance && form.cascades && form.blend);
    EXPECT_FALSE(form.variance);
}

// Four directions at a time from a light through the lanes' point look-up: each lane the face,
// place, area and distance receiverLookups gives, to the bit, and lookupReads' answer. The table
// holds every face, the ties between axes, a direction of no length, points on the light's planes,
// the far end of the range and not-a-number, in every lane.
TEST(ShadowSampling, FourPointLookupsAtOnceAreEachLookupsOwn) {
    f32 block[kReceiverRegisters * 4] = {};
    block[kWordLightPosition] = 1.5f;
    block[kWordLightPosition + 1] = -0.25f;
    block[kWordLightPosition + 2] = 2.0f;
    block[kWordInverseRange] = 1.0f / 8.0f;
    block[kWordDistanceBias] = 0.5f; // (8.5 - 0.5) / 8: the far end, exactly
    block[kWordAtlas] = 0.01f;
    block[kWordAtlas + 1] = 0.02f;
    block[kWordAtlas + 2] = 1.0f / 3.0f - 0.02f;
    block[kWordAtlas + 3] = 0.46f;
    const f32 nan = std::numeric_limits<f32>::quiet_NaN();
    // Directions from the light; the world points are the light plus these.
    const f32 directions[][3] = {
        {3, 1, -1},  {-3, 1, 2},  {0.5f, 4, 1},  {1, -4, -0.5f}, {-1, 0.5f, 5},  {0.2f, -1, -5},
        {2, 2, 1},   {-2, 1, -2}, {1, -3, 3},    {2, 2, 2},      {-2, -2, -2},   {0, 0, 0},
        {0, 0, -1},  {0, 1, 0},   {-1, 0, 0},    {8.25f, 0, 0},  {8.5f, 0, 0},   {nan, 1, 0},
        {1, nan, 0}, {0, 0, nan}, {-0.0f, 0, 3}, {0, -0.0f, -3}, {1e-30f, 0, 0}, {3, -3, 0.5f},
    };
    const u32 count = static_cast<u32>(std::size(directions));
    // Each group of four, and each direction in each lane.
    for (u32 first = 0; first < count + 3; ++first) {
        f32 points[4][3];
        const f32* p[4];
        for (u32 lane = 0; lane < 4; ++lane) {
            const f32* v = directions[(first + lane * 5) % count];
            for (u32 k = 0; k < 3; ++k)
                points[lane][k] = v[k] + block[kWordLightPosition + k];
            p[lane] = points[lane];
        }
        const PointLanes lanes = pointLookups4(block, p);
        const u32 reads = lanesRead(lanes.u, lanes.v, lanes.d, lanes.area) & lanes.placed;
        alignas(16) f32 columns[7][4];
        _mm_store_ps(columns[0], lanes.u);
        _mm_store_ps(columns[1], lanes.v);
        _mm_store_ps(columns[2], lanes.d);
        for (u32 k = 0; k < 4; ++k)
            _mm_store_ps(columns[3 + k], lanes.area[k]);
        for (u32 lane = 0; lane < 4; ++lane) {
            SCOPED_TRACE(::testing::Message() << "direction " << (first + lane * 5) % count);
            MapLookup at[2];
            f32 blend = 1.0f;
            const u32 made = receiverLookups(Form{1, false, true, true}, block, p[lane], 1.0f, at, blend);
            const bool nanDirection =
                std::isnan(p[lane][0]) || std::isnan(p[lane][1]) || std::isnan(p[lane][2]);
            EXPECT_EQ((lanes.alone >> lane & 1u) != 0, nanDirection);
            if (nanDirection)
                continue;
            ASSERT_EQ((lanes.placed >> lane & 1u) != 0, made == 1);
            if (made == 0)
                continue;
            EXPECT_EQ((reads >> lane & 1u) != 0, lookupReads(at[0]));
            const f32 expected[7] = {at[0].u,       at[0].v,       at[0].d,      at[0].area.u0,
                                     at[0].area.v0, at[0].area.u1, at[0].area.v1};
            for (u32 k = 0; k < 7; ++k)
                EXPECT_EQ(std::bit_cast<u32>(columns[k][lane]), std::bit_cast<u32>(expected[k]))
                    << "column " << k;
        }
    }
}

// Four matrix look-ups at once, each lane through a matrix of its own (the cascades' three and a
// skewed one), are each receiverLookups' single-matrix look-up to the bit: in front of the shadow
// camera, on and off the map, past its far end, at w 0, behind it and with a coordinate that is not
// a number; the depth through the matrix and the distance form; each lane its own matrix, all one,
// all but one.
TEST(ShadowSampling, FourMatrixLookupsAtOnceAreEachLookupsOwn) {
    f32 block[kReceiverRegisters * 4] = {};
    block[kWordLightPosition] = 1.5f;
    block[kWordLightPosition + 1] = -0.25f;
    block[kWordLightPosition + 2] = 6.0f;
    block[kWordInverseRange] = 1.0f / 9.0f;
    block[kWordDistanceBias] = 0.3f;
    f32 matrices[4][16] = {};
    for (u32 k = 0; k < 4; ++k) {
        f32* m = matrices[k];
        const f32 scale = 0.1f + 0.07f * static_cast<f32>(k);
        m[0] = scale;
        m[5] = -scale * 1.3f;
        m[12] = 0.5f;
        m[13] = 0.5f - 0.01f * static_cast<f32>(k);
        m[2] = 0.03f;
        m[6] = 0.011f * static_cast<f32>(k);
        m[10] = 0.09f;
        m[14] = 0.2f + 0.1f * static_cast<f32>(k);
        // w rises with z: below z -2 + k the point is behind the camera, at it on w 0.
        m[11] = 0.5f;
        m[15] = 1.0f - 0.5f * static_cast<f32>(k);
        m[1] = m[4] = 0.017f * static_cast<f32>(k);
        m[3] = 0.0625f * static_cast<f32>(k % 2);
    }
    const f32 nan = std::numeric_limits<f32>::quiet_NaN(), inf = std::numeric_limits<f32>::infinity();
    const f32 points[][3] = {
        {0, 0, 0},     {1.3f, -2, 0.7f}, {-3, 1, 2},  {6, 0, 1},         {0, 7, 3},     {-9, -9, 8},
        {0.2f, 0, -2}, {0, 0, -1},       {0, 0, 1},   {0.5f, 0.5f, -8},  {12, -3, 30},  {nan, 1, 0},
        {1, nan, 0},   {0, 0, nan},      {inf, 0, 0}, {1.5f, -0.25f, 6}, {2, 2, -1.5f}, {-0.7f, 3, 0.25f},
    };
    const u32 count = static_cast<u32>(std::size(points));
    // The lanes' matrices: each its own (0), one for all (1), one for all but lane `shared - 1`.
    for (u32 shared = 0; shared <= 4; ++shared)
        for (const bool distance : {false, true})
            for (u32 first = 0; first < count + 3; ++first) {
                const f32* p[4];
                const f32* m[4];
                for (u32 lane = 0; lane < 4; ++lane) {
                    p[lane] = points[(first + lane * 5) % count];
                    m[lane] = matrices[(first + (shared == 0 || lane + 1 == shared ? lane : 0)) % 4];
                }
                const MatrixLanes lanes = matrixLookups4(block, m, p, distance);
                const __m128 whole[4] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_set1_ps(1.0f),
                                         _mm_set1_ps(1.0f)};
                const u32 reads = lanesRead(lanes.u, lanes.v, lanes.d, whole) & lanes.placed;
                alignas(16) f32 columns[3][4];
                _mm_store_ps(columns[0], lanes.u);
                _mm_store_ps(columns[1], lanes.v);
                _mm_store_ps(columns[2], lanes.d);
                for (u32 lane = 0; lane < 4; ++lane) {
                    SCOPED_TRACE(::testing::Message()
                                 << "point " << (first + lane * 5) % count << ", matrix "
                                 << (m[lane] - matrices[0]) / 16 << (distance ? ", distance" : "")
                                 << ", lanes sharing " << shared);
                    f32 own[kReceiverRegisters * 4];
                    std::copy(std::begin(block), std::end(block), own);
                    std::copy(m[lane], m[lane] + 16, own + kWordMatrix);
                    Form form;
                    form.distance = distance;
                    MapLookup at[2];
                    f32 blend = 1.0f;
                    ASSERT_EQ(receiverLookups(form, own, p[lane], 1.0f, at, blend), 1u);
                    ASSERT_EQ((lanes.placed >> lane & 1u) != 0, at[0].placed);
                    EXPECT_EQ((reads >> lane & 1u) != 0, lookupReads(at[0]));
                    if (!at[0].placed)
                        continue;
                    const f32 expected[3] = {at[0].u, at[0].v, at[0].d};
                    for (u32 k = 0; k < 3; ++k)
                        EXPECT_EQ(std::bit_cast<u32>(columns[k][lane]), std::bit_cast<u32>(expected[k]))
                            << "column " << k;
                }
            }
}

// The lanes' texel index of four coordinates at once is floatMapIndex's, to the index, for every
// address mode: inside the map, on its edges, a step past them, far off (past 32 bits of steps),
// infinite and not-a-number.
TEST(ShadowSampling, FourTexelIndicesAtOnceAreEachCoordinatesOwn) {
    const f32 inf = std::numeric_limits<f32>::infinity(), nan = std::numeric_limits<f32>::quiet_NaN();
    const f32 coords[] = {
        0.0f,     -0.0f,         0.5f,     0.999f, 1.0f,   1.0f / 32.0f, -1.0f / 32.0f,   -0.001f,
        1.001f,   31.5f / 32.0f, 1.5f,     -1.5f,  -33.2f, 40000.0f,     -1e9f,           1e9f,
        65535.9f, 65536.5f,      70000.0f, inf,    -inf,   nan,          0.03125f - 1e-7f};
    const u32 count = static_cast<u32>(std::size(coords));
    for (const u32 size : {32u, 1u, 5u, 4096u, 65536u, 70000u})
        for (const u32 address : {1u, 2u, 3u, 4u, 5u})
            for (u32 first = 0; first < count; ++first) {
                alignas(16) f32 lanes[4];
                for (u32 lane = 0; lane < 4; ++lane)
                    lanes[lane] = coords[(first + lane * 7) % count];
                for (const u32 wanted : {0xFu, 0x5u}) {
                    s32 out[4] = {-7, -7, -7, -7};
                    floatMapIndices(address, _mm_load_ps(lanes), size, wanted, out);
                    for (u32 lane = 0; lane < 4; ++lane) {
                        if ((wanted >> lane & 1u) == 0)
                            continue;
                        EXPECT_EQ(out[lane], floatMapIndex(address, lanes[lane], size))
                            << "size " << size << ", mode " << address << ", at " << lanes[lane];
                    }
                }
            }
}

// A float map's kernel for four look-ups at once gives each look-up mapShare's share over the map
// read straight from its texels, to the bit: every kernel edge, both texel sizes, every address
// mode (a row pitch past the texels), look-ups on the map's far edges (a tap on 1 takes the border)
// and near them, random ones, areas that cut the kernel, groups whose every tap is on the map and
// groups whose tap columns are neighbours.
TEST(ShadowSampling, AKernelForFourLookupsAtOnceIsEachLookupsShare) {
    constexpr u32 kW = 9, kH = 6, kPitchFloats = 2 * kW + 3;
    std::mt19937 random(1717);
    const auto uniform = [&](f32 low, f32 high) {
        return std::uniform_real_distribution<f32>(low, high)(random);
    };
    std::vector<f32> texels(kPitchFloats * kH);
    for (f32& t : texels)
        t = uniform(0.0f, 1.0f);
    f32 block[kReceiverRegisters * 4] = {};
    block[kWordTexel] = 1.0f / kW;
    block[kWordTexel + 1] = 1.0f / kH;
    for (const u32 texelBytes : {4u, 8u})
        for (u32 address = 1; address <= 5; ++address) {
            SamplerSetup map;
            map.address[0] = address;
            map.address[1] = 1 + address % 5;
            map.border[0] = 0.6f;
            map.border[1] = 0.2f;
            map.floatBits = reinterpret_cast<const u8*>(texels.data());
            map.floatPitch = kPitchFloats * sizeof(f32);
            map.floatTexelBytes = texelBytes;
            map.floatWidth = kW;
            map.floatHeight = kH;
            ShaderRoutineContext c;
            c.pixelSamplers = &map;
            for (u32 edge = 1; edge <= kShadowFilterMaxEdge; ++edge) {
                Form form;
                form.edge = edge;
                LookupColumns<4> at;
                for (u32 round = 0; round < 200; ++round) {
                    for (u32 lane = 0; lane < 4; ++lane) {
                        MapLookup a;
                        do {
                            const u32 kind = (round + lane) % 4;
                            a.u = kind == 0 ? 1.0f : kind == 1 ? uniform(0.9f, 1.0f) : uniform(-0.1f, 1.1f);
                            a.v = kind == 0 ? uniform(0.0f, 1.0f) : kind == 2 ? 1.0f : uniform(-0.1f, 1.1f);
                            a.d = uniform(0.0f, 1.0f);
                            a.area = round % 3 == 0 ? Area{}
                                                    : Area{uniform(-0.2f, 0.4f), uniform(-0.2f, 0.4f),
                                                           uniform(0.6f, 1.0f), uniform(0.6f, 1.0f)};
                            // Now and then four whose every tap lands on the map.
                            if (round % 5 == 4) {
                                a.u = uniform(0.3f, 0.7f);
                                a.v = uniform(0.3f, 0.7f);
                                a.area = Area{};
                            }
                            // Now and then four whose tap columns are neighbours, with room for
                            // a tap row's loads.
                            if (round % 5 == 3) {
                                const u32 room = kW - std::max(edge, 4u);
                                const f32 column = static_cast<f32>(random() % (room + 1));
                                a.u = (column + static_cast<f32>(edge - 1) * 0.5f + uniform(0.3f, 0.7f)) / kW;
                                a.area = Area{};
                            }
                            // A look-up on the far edge keeps that edge in its area.
                            if (kind == 0)
                                a.area.u1 = 1.0f;
                            if (kind == 2)
                                a.area.v1 = 1.0f;
                            a.placed = true;
                        } while (!lookupReads(a));
                        at.put(lane, a);
                    }
                    f32 shares[4];
                    floatMapShares4(map, form, block, at, 0, shares);
                    for (u32 lane = 0; lane < 4; ++lane) {
                        const MapLookup a = at.get(lane);
                        ASSERT_EQ(std::bit_cast<u32>(shares[lane]),
                                  std::bit_cast<u32>(mapShare(c, 0, form, block, a.u, a.v, a.d, a.area)))
                            << texelBytes << "-byte texels, mode " << address << ", edge " << edge << ", at "
                            << a.u << ", " << a.v << ", d " << a.d;
                    }
                }
            }
        }
}

// The kernels' shares come from a table worked out before the program runs: each is the float
// division of its count by the kernel's taps, as the processor divides.
TEST(ShadowSampling, AKernelsShareIsItsCountOverItsTaps) {
    for (u32 edge = 1; edge <= kShadowFilterMaxEdge; ++edge)
        for (u32 count = 0; count <= edge * edge; ++count) {
            volatile f32 taps = static_cast<f32>(edge * edge), shadowed = static_cast<f32>(count);
            EXPECT_EQ(std::bit_cast<u32>(kernelShare(count, edge)), std::bit_cast<u32>(shadowed / taps))
                << count << " of " << edge << " x " << edge;
        }
}

} // namespace
} // namespace port::gpu::shadow
