// Spawn shapes, strip picks and samples, the strip check of the element start and the vertex
// blocks' spawn set-up. Expected values come from the shapes' definitions and from the strip's own
// sampling called with the vertices a pick must choose.
#include "engine/core/math/vector_math.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/effect/generator/particle_generator.h"
#include "engine/effect/generator/tests/inert_generator.h"
#include "engine/effect/particle/effect_joint_slot.h"
#include "engine/effect/particle/effect_math.h"
#include "engine/effect/particle/effect_random_table.h"
#include "engine/effect/particle/tests/particle_test_support.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/resource/effect_strip.h"
#include "engine/effect/unit/effect_unit.h"
#include "engine/model/model_unit.h"
#include "tests/fixtures/effect/effect_file_builders.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using namespace effect_fixtures;
using SpawnPick = cParticleGenerator;

using SpawnTestGenerator = generator_test::InertGenerator;

using SpawnBlock = generator_test::TestBlock;

f32 spawnTestF32(const u8* block, u32 at) {
    f32 v;
    std::memcpy(&v, block + at, 4);
    return v;
}
Vector4 spawnTestVec(const u8* block, u32 at) {
    Vector4 v;
    std::memcpy(&v, block + at, sizeof v);
    return v;
}

void spawnExpectNear(const Vector4& v, f32 x, f32 y, f32 z, f32 eps = 1e-4f) {
    EXPECT_NEAR(v.x, x, eps);
    EXPECT_NEAR(v.y, y, eps);
    EXPECT_NEAR(v.z, z, eps);
    EXPECT_EQ(v.w, 0.0f);
}

bool spawnLoadStrip(rEffectStrip& strip, const EfsImage& image) {
    std::vector<u8> bytes = image.bytes;
    DvMemoryStream stream(bytes.data(), static_cast<u32>(bytes.size()), DvMemoryStream::kModeReadable);
    return strip.load(&stream);
}

// `count` vertices on a bent line, each a different point.
EfsPart spawnTestPart(u32 count, bool triangles = false) {
    EfsPart part;
    for (u32 i = 0; i < count; ++i)
        part.vertices.push_back(efsVertex(static_cast<f32>(i), static_cast<f32>(i * i),
                                          1.0f - static_cast<f32>(i), 0.0f, 1.0f, 0.0f));
    if (triangles && count >= 3)
        part.triangles = {{0, 1, 2}};
    return part;
}

// `count` vertices on no quadratic, so a spline through a wrong set of four gives another point.
EfsPart spawnTestWavyPart(u32 count) {
    EfsPart part;
    for (u32 i = 0; i < count; ++i) {
        const f32 t = static_cast<f32>(i);
        part.vertices.push_back(
            efsVertex(t, 0.5f * t * t * t - 2.0f * t, (i % 2) != 0 ? 1.0f : -0.5f, 0.0f, 1.0f, 0.0f));
    }
    return part;
}

class SpawnTest : public ::testing::Test {
protected:
    SpawnTest() {
        gen.mCommonBlock = common.view();
        gen.mDrawBlock = draw.view();
        gen.mpElementInfo = &info;
        gen.mCounterA = 100;
    }
    void bindStrip(const EfsImage& image) {
        ASSERT_TRUE(spawnLoadStrip(strip, image));
        info.mpStrip = &strip;
    }
    // The pick flags, strip part and spread count of the common block.
    void pickSettings(u32 flags, u32 part, u32 spread) {
        common.u8At(125, flags);
        common.u16At(126, part);
        common.u16At(160, spread);
    }

    SpawnBlock common;
    SpawnBlock draw;
    rEffectStrip strip;
    EffectElementInfo info;
    SpawnTestGenerator gen;
};

TEST_F(SpawnTest, EvenSpreadsRunEndToEndOnBoxesAndAroundATurnOnCylinders) {
    gen.m3DScale = {0.5f, 2.0f, 3.0f, 0.0f};
    // Sizes only along the spread axis and the cylinder's radius, so the random axes give 0.
    const f32 box[6] = {2.0f, 0, 0, 0, 0, 0};
    const f32 cylinder[6] = {0, 0, 1.0f, 0, 1.0f, 0};
    struct Case {
        u32 shape, index;
        Vector4 expected; // before the 3D scale
    };
    const Case cases[] = {
        // Shape 1, spread 4: five places from -P0 to P0; index 5 starts over.
        {1, 0, {-2, 0, 0}},
        {1, 1, {-1, 0, 0}},
        {1, 2, {0, 0, 0}},
        {1, 3, {1, 0, 0}},
        {1, 4, {2, 0, 0}},
        {1, 5, {-2, 0, 0}},
        // Shape 4, spread 4: 0, 90, 180 and 270 degrees (y cos, z sin); index 4 is 0 again.
        {4, 0, {0, 1, 0}},
        {4, 1, {0, 0, 1}},
        {4, 2, {0, -1, 0}},
        {4, 3, {0, 0, -1}},
        {4, 4, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        Vector4 out{9, 9, 9, 9};
        Vector4& back = gen.spawnInShape(out, c.index, c.shape, 4, c.shape == 1 ? box : cylinder, nullptr);
        EXPECT_EQ(&back, &out);
        SCOPED_TRACE(testing::Message() << "shape " << c.shape << " index " << c.index);
        spawnExpectNear(out, c.expected.x * 0.5f, c.expected.y * 2.0f, c.expected.z * 3.0f);
    }
}

TEST_F(SpawnTest, ShapeZeroAndUnknownShapesGiveTheOriginWithoutADraw) {
    const f32 params[6] = {1, 1, 1, 1, 1, 1};
    for (const u32 shape : {0u, 9u, 200u}) {
        Vector4 out{9, 9, 9, 9};
        gen.spawnInShape(out, 3, shape, 0, params, nullptr);
        spawnExpectNear(out, 0, 0, 0);
        EXPECT_EQ(gen.mCounterA, 100u) << shape;
    }
}

TEST_F(SpawnTest, ShapeDrawsComeFromTheGivenSourceElseFromCounterA) {
    // Shape 1 at random (spread 0): g, r1 and r2 in that order.
    const f32 params[6] = {2.0f, 0, 3.0f, 0, 5.0f, 0};
    auto expected = [](u32 before) {
        const f32 g = EffectRandomTable::floatAt(before + 1);
        const f32 r1 = EffectRandomTable::floatAt(before + 2);
        const f32 r2 = EffectRandomTable::floatAt(before + 3);
        return Vector4{(2 * g - 1) * 2.0f, (2 * r1 - 1) * 3.0f, (2 * r2 - 1) * 5.0f, 0.0f};
    };
    Vector4 out;
    gen.spawnInShape(out, 0, 1, 0, params, nullptr);
    const Vector4 fromA = expected(100);
    spawnExpectNear(out, fromA.x, fromA.y, fromA.z, 1e-6f);
    EXPECT_EQ(gen.mCounterA, 103u);

    u16 source = 0xFFFF; // the 16-bit counter wraps to 0 on its first draw
    gen.spawnInShape(out, 0, 1, 0, params, &source);
    const Vector4 fromSource = expected(0xFFFF);
    spawnExpectNear(out, fromSource.x, fromSource.y, fromSource.z, 1e-6f);
    EXPECT_EQ(source, 2u);
    EXPECT_EQ(gen.mCounterA, 103u);
}

TEST_F(SpawnTest, EveryShapeTakesItsOwnSizesAndDrawsInOrder) {
    // Distinct sizes per axis; the two values past the six are read by no shape.
    const f32 P[8] = {1.5f, 0.5f, 2.0f, 0.75f, 2.5f, 1.25f, 50.0f, 50.0f};
    const f32 halfPi = 1.5707964f, pi = 3.1415927f, twoPi = 6.2831855f;
    gen.m3DScale = {1.0f, 1.0f, 1.0f, 0.0f};
    for (const u32 start : {100u, 357u, 1000u}) {
        // Spread 0: g is the first draw, then r1, r2, r3.
        const f32 g = EffectRandomTable::floatAt(start + 1), r1 = EffectRandomTable::floatAt(start + 2),
                  r2 = EffectRandomTable::floatAt(start + 3), r3 = EffectRandomTable::floatAt(start + 4);
        const f32 u = 2 * g - 1, th = twoPi * g;
        const f32 k = 1 - std::sin(r1 * halfPi); // the cylinders' (1 - c)
        const f32 cs = std::cos(th), sn = std::sin(th);
        const f32 alpha = twoPi * r1, ks = 1 - std::sin(r2 * halfPi), kh = std::sin(r2 * halfPi);
        const struct {
            u32 shape;
            Vector4 expected;
        } cases[] = {
            {1, {u * P[0], (2 * r1 - 1) * P[2], (2 * r2 - 1) * P[4]}},
            {2, {(2 * r1 - 1) * P[0], u * P[2], (2 * r2 - 1) * P[4]}},
            {3, {(2 * r1 - 1) * P[0], (2 * r2 - 1) * P[2], u * P[4]}},
            {4, {P[0] + r2 * P[1], (P[2] + P[3] * k) * cs, (P[4] + P[5] * k) * sn}},
            {5, {(P[0] + P[1] * k) * sn, P[2] + r2 * P[3], (P[4] + P[5] * k) * cs}},
            {6, {(P[0] + P[1] * k) * cs, (P[2] + P[3] * k) * sn, P[4] + r2 * P[5]}},
            {7,
             {(P[0] + P[1] * ks) * std::sin(alpha) * std::sin(pi * g), (P[2] + r3 * P[3]) * std::cos(pi * g),
              (P[4] + P[5] * ks) * std::cos(alpha) * std::sin(pi * g)}},
            {8,
             {(P[0] + P[1] * kh) * std::sin(alpha) * std::sin(pi * g / 2),
              (P[2] + r3 * P[3]) * std::cos(pi * g / 2),
              (P[4] + P[5] * kh) * std::cos(alpha) * std::sin(pi * g / 2)}},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "shape " << c.shape << " from " << start);
            gen.mCounterA = start;
            Vector4 out;
            gen.spawnInShape(out, 0, c.shape, 0, P, nullptr);
            // The table sine is within half a step of a 4096-entry turn.
            spawnExpectNear(out, c.expected.x, c.expected.y, c.expected.z, 1e-2f);
            EXPECT_EQ(gen.mCounterA, start + (c.shape >= 7 ? 4u : 3u));
        }
    }
}

TEST_F(SpawnTest, SphereSpreadRunsPoleToPoleAndHemisphereToTheEquator) {
    // Spread 2 on the sphere: g 0 and 0.5 give the top pole and the equator; the hemisphere's 0.5
    // is half way down. y = (P2 + r3 P3) cos(phi); P3 0 takes r3 out.
    const f32 params[6] = {0, 0, 4.0f, 0, 0, 0};
    Vector4 out;
    gen.spawnInShape(out, 0, 7, 2, params, nullptr);
    EXPECT_NEAR(out.y, 4.0f, 1e-5f);
    gen.spawnInShape(out, 1, 7, 2, params, nullptr);
    EXPECT_NEAR(out.y, 0.0f, 2e-3f);
    gen.spawnInShape(out, 1, 8, 2, params, nullptr);
    EXPECT_NEAR(out.y, 4.0f * std::cos(3.1415927f / 4.0f), 4e-3f);
}

TEST_F(SpawnTest, TrackVolumesSizeTheShapesWithTheirRandomsAsInputs) {
    // A one-key vector track at common +200: bases (1, 2, 3), ranges (10, 20, 30).
    common.u16At(182, 200);
    common.u32At(200, 1);
    const f32 key[6] = {1.0f, 10.0f, 2.0f, 20.0f, 3.0f, 30.0f};
    std::memcpy(&common.bytes[208], key, sizeof key);
    gen.mSpreadCount = 4;
    gen.m3DScale = {1.0f, 1.0f, 2.0f, 0.0f};
    Vector4 out;

    // Boxes read the track with zero randoms: the far end of the spread is x = S.x.
    gen.mShapeKind = 1;
    gen.spawnInTrackVolume(out, 4, nullptr);
    const f32 r1 = EffectRandomTable::floatAt(101), r2 = EffectRandomTable::floatAt(102);
    spawnExpectNear(out, 1.0f, (2 * r1 - 1) * 2.0f, (2 * r2 - 1) * 3.0f * 2.0f);

    // The cylinder along x feeds (r2, k, k), k = 1 - sin(r1 pi / 2); index 1 is a quarter turn.
    gen.mShapeKind = 4;
    gen.spawnInTrackVolume(out, 1, nullptr);
    const f32 c1 = EffectRandomTable::floatAt(103), c2 = EffectRandomTable::floatAt(104);
    const f32 k = 1.0f - std::sin(c1 * 1.5707964f);
    EXPECT_NEAR(out.x, 1.0f + 10.0f * c2, 1e-4f);
    EXPECT_NEAR(out.y, 0.0f, 2e-2f);
    EXPECT_NEAR(out.z, (3.0f + 30.0f * k) * 2.0f, 0.1f);
    EXPECT_EQ(gen.mCounterA, 104u);

    // Along y the track takes (k, r2, k): y = S.y, x = S.x sin, z = S.z cos. Along z (k, k, r2): z = S.z,
    // x = S.x cos, y = S.y sin.
    gen.mShapeKind = 5;
    gen.spawnInTrackVolume(out, 1, nullptr);
    const f32 k5 = 1.0f - std::sin(EffectRandomTable::floatAt(105) * 1.5707964f);
    const f32 y5 = 2.0f + 20.0f * EffectRandomTable::floatAt(106);
    EXPECT_NEAR(out.x, 1.0f + 10.0f * k5, 1e-2f);
    EXPECT_NEAR(out.y, y5, 1e-4f);
    EXPECT_NEAR(out.z, 0.0f, 0.1f);
    gen.mShapeKind = 6;
    gen.spawnInTrackVolume(out, 1, nullptr);
    const f32 k6 = 1.0f - std::sin(EffectRandomTable::floatAt(107) * 1.5707964f);
    const f32 z6 = 3.0f + 30.0f * EffectRandomTable::floatAt(108);
    EXPECT_NEAR(out.x, 0.0f, 2e-2f);
    EXPECT_NEAR(out.y, 2.0f + 20.0f * k6, 1e-2f);
    EXPECT_NEAR(out.z, z6 * 2.0f, 1e-4f);
    EXPECT_EQ(gen.mCounterA, 108u);

    // No track: a zero volume.
    common.u16At(182, 0);
    gen.spawnInTrackVolume(out, 1, nullptr);
    spawnExpectNear(out, 0, 0, 0);
}

TEST_F(SpawnTest, SequentialAndReversePicksSpreadOverAPart) {
    bindStrip(EfsBuilder().part(spawnTestPart(3)).build());
    struct Case {
        const char* name;
        u32 flags;
        u32 spread;
        std::vector<u32> segments;
        std::vector<f32> fractions;
    };
    const Case cases[] = {
        // Open 3-vertex part, spread 5: the last place is the end vertex.
        {"sequential open", SpawnPick::kStripPickSequential, 5, {0, 0, 1, 1, 2}, {0, 0.5f, 0, 0.5f, 0}},
        {"reverse open", SpawnPick::kStripPickReverse, 5, {2, 1, 1, 0, 0}, {0, 0.5f, 0, 0.5f, 0}},
        // Closed: as many segments as vertices, the spread going once round.
        {"sequential closed",
         SpawnPick::kStripPickSequential | SpawnPick::kStripPickClosed,
         6,
         {0, 0, 1, 1, 2, 2},
         {0, 0.5f, 0, 0.5f, 0, 0.5f}},
    };
    for (const Case& c : cases) {
        pickSettings(c.flags, 0, c.spread);
        for (u32 i = 0; i < c.segments.size(); ++i) {
            ParticleSpawnParams record{};
            record.mPickWord = 0x00F00000; // bits the pick does not own
            gen.pickStripSpawn(record, i);
            EXPECT_EQ(record.mSegment, c.segments[i]) << c.name << " " << i;
            EXPECT_FLOAT_EQ(record.mFraction, c.fractions[i]) << c.name << " " << i;
            EXPECT_EQ(record.mVertexCount, 3u);
            const u32 closedBit =
                (c.flags & SpawnPick::kStripPickClosed) ? cParticleGenerator::kPickClosed : 0u;
            EXPECT_EQ(record.mPickWord, 0x00F00000u | closedBit) << c.name;
        }
    }
    EXPECT_EQ(gen.mCounterA, 100u); // ordered picks draw nothing
}

TEST_F(SpawnTest, PicksWithoutASpreadTakeSegmentsByIndexOrAtRandom) {
    bindStrip(EfsBuilder().part(spawnTestPart(2)).part(spawnTestPart(5)).build());
    // Part 1 has 4 open segments: index 6 gives segment 2, reversed 4 - 1 - 2 = 1; the fixed
    // fraction is 0.5.
    pickSettings(SpawnPick::kStripPickSequential | SpawnPick::kStripPickHalfFraction, 1, 0);
    ParticleSpawnParams record{};
    gen.pickStripSpawn(record, 6);
    EXPECT_EQ(record.mSegment, 2u);
    EXPECT_EQ(record.mFraction, 0.5f);
    EXPECT_EQ(record.mPickWord & cParticleGenerator::kPickPartMask, 1u);
    pickSettings(SpawnPick::kStripPickReverse | SpawnPick::kStripPickHalfFraction, 1, 0);
    gen.pickStripSpawn(record, 6);
    EXPECT_EQ(record.mSegment, 1u);

    // At random: a part, a segment and a fraction, in that order from counter A.
    pickSettings(SpawnPick::kStripPickAnyPart, 0, 0);
    gen.pickStripSpawn(record, 0);
    const u32 part = EffectRandomTable::integerAt(101) % 2;
    const u32 segments = part == 0 ? 1u : 4u;
    EXPECT_EQ(record.mPickWord & cParticleGenerator::kPickPartMask, part);
    EXPECT_EQ(record.mVertexCount, part == 0 ? 2u : 5u);
    EXPECT_EQ(record.mSegment, EffectRandomTable::integerAt(102) % segments);
    EXPECT_EQ(record.mFraction, EffectRandomTable::floatAt(103));
    EXPECT_EQ(gen.mCounterA, 103u);
}

TEST_F(SpawnTest, PicksOnPartsWithoutSegmentsDivideByNothing) {
    // A part of 1 vertex, one of none, a part index past the strip, and a strip of no parts: every
    // pick mode lands on segment 0 of what is there.
    bindStrip(EfsBuilder().part(spawnTestPart(1)).part({}).build());
    rEffectStrip empty;
    const struct {
        const char* name;
        rEffectStrip* strip;
        u32 part;
        u32 vertexCount;
    } strips[] = {
        {"one vertex", &strip, 0, 1}, {"no vertex", &strip, 1, 0}, {"part past the end", &strip, 7, 0}};
    const u32 flagSets[] = {0,
                            SpawnPick::kStripPickSequential,
                            SpawnPick::kStripPickReverse,
                            SpawnPick::kStripPickClosed,
                            SpawnPick::kStripPickSequential | SpawnPick::kStripPickAnyPart,
                            SpawnPick::kStripPickAnyPart};
    for (const auto& s : strips) {
        for (const u32 flags : flagSets) {
            for (const u32 spread : {0u, 1u, 4u}) {
                pickSettings(flags, s.part, spread);
                ParticleSpawnParams record{};
                gen.pickStripSpawn(record, 3);
                SCOPED_TRACE(testing::Message() << s.name << " flags " << flags << " spread " << spread);
                if ((flags & SpawnPick::kStripPickAnyPart) == 0) {
                    EXPECT_EQ(record.mVertexCount, s.vertexCount);
                    EXPECT_EQ(record.mSegment, 0u);
                }
                EXPECT_LE(record.mSegment, 1u);
                // Sampling the degenerate record reads nothing past the part either.
                Vector4 pos, nrm;
                gen.stripSpawnLerp(record, pos, nrm);
                gen.stripSpawnHermite(record, pos, nrm);
                gen.stripSpawnSpline(record, pos, nrm);
                EXPECT_TRUE(std::isfinite(pos.x) && std::isfinite(pos.y) && std::isfinite(pos.z));
            }
        }
    }
    // A strip of no parts: the random part has nothing to be taken modulo.
    ASSERT_TRUE(spawnLoadStrip(empty, EfsBuilder().build()) || empty.mPartsNum == 0);
    info.mpStrip = &empty;
    pickSettings(SpawnPick::kStripPickAnyPart, 0, 0);
    ParticleSpawnParams record{};
    gen.pickStripSpawn(record, 0);
    EXPECT_EQ(record.mPickWord & cParticleGenerator::kPickPartMask, 0u);
    EXPECT_EQ(record.mVertexCount, 0u);
    pickSettings(SpawnPick::kStripPickAnyPart, 0, 3);
    gen.pickStripSpawn(record, 2);
    EXPECT_EQ(record.mVertexCount, 0u);
}

// The record of segment `s` on a part of `count` vertices.
ParticleSpawnParams spawnRecordAt(u32 s, u32 count, bool closed, f32 fraction) {
    ParticleSpawnParams record{};
    record.mPickWord = closed ? cParticleGenerator::kPickClosed : 0u;
    record.mSegment = static_cast<u16>(s);
    record.mVertexCount = static_cast<u16>(count);
    record.mFraction = fraction;
    return record;
}

TEST_F(SpawnTest, SplinesTakeTheirFourVerticesAroundTheSegment) {
    bindStrip(EfsBuilder().part(spawnTestWavyPart(5)).build());
    gen.m3DScale = {2.0f, 1.0f, 0.5f, 0.0f};
    const Vector3 scale{2.0f, 1.0f, 0.5f, 0.0f};
    const u32 c = 5;
    struct Case {
        u32 segment;
        bool closed;
        std::array<u32, 4> vertices;
        u32 j;
    };
    const Case cases[] = {
        {0, true, {c - 1, 0, 1, 2}, 1},
        {c - 1, true, {c - 2, c - 1, 0, 1}, 1},
        {c - 2, true, {c - 3, c - 2, c - 1, 0}, 1},
        {1, true, {0, 1, 2, 3}, 1},
        {0, false, {0, 1, 2, 3}, 0},
        {c - 2, false, {1, 2, 3, 4}, 2},
        {1, false, {0, 1, 2, 3}, 1},
        {2, false, {1, 2, 3, 4}, 1},
    };
    for (const Case& tc : cases) {
        ParticleSpawnParams record = spawnRecordAt(tc.segment, c, tc.closed, 0.3f);
        record.mPosition = {10.0f, 20.0f, 30.0f, 0.0f};
        Vector4 pos, nrm;
        EXPECT_FALSE(gen.stripSpawnSpline(record, pos, nrm));
        Vector4 want, wantNrm;
        strip.splineVertex(0, scale, tc.vertices.data(), tc.j, 0.3f, &want, &wantNrm);
        SCOPED_TRACE(testing::Message() << "segment " << tc.segment << (tc.closed ? " closed" : " open"));
        spawnExpectNear(pos, want.x + 10.0f, want.y + 20.0f, want.z + 30.0f, 1e-5f);
        spawnExpectNear(nrm, wantNrm.x, wantNrm.y, wantNrm.z, 1e-5f);
    }
}

TEST_F(SpawnTest, LerpAndHermiteWrapOnClosedPartsAndStopAtOpenEnds) {
    bindStrip(EfsBuilder().part(spawnTestPart(4)).build());
    const Vector3 unit{1.0f, 1.0f, 1.0f, 0.0f};
    Vector4 pos, nrm, want, wantNrm;
    // The closed part's last segment runs back to vertex 0.
    gen.stripSpawnLerp(spawnRecordAt(3, 4, true, 0.25f), pos, nrm);
    strip.lerpVertex(0, unit, 3, 0, 0.25f, &want, &wantNrm);
    spawnExpectNear(pos, want.x, want.y, want.z);
    gen.stripSpawnHermite(spawnRecordAt(3, 4, true, 0.25f), pos, nrm);
    strip.hermiteVertex(0, unit, 3, 0, 1, 0.25f, &want, &wantNrm);
    spawnExpectNear(pos, want.x, want.y, want.z);
    // The open part's last segment has nothing to bend to: a straight blend.
    gen.stripSpawnHermite(spawnRecordAt(2, 4, false, 0.25f), pos, nrm);
    strip.lerpVertex(0, unit, 2, 3, 0.25f, &want, &wantNrm);
    spawnExpectNear(pos, want.x, want.y, want.z);
    gen.stripSpawnHermite(spawnRecordAt(1, 4, false, 0.25f), pos, nrm);
    strip.hermiteVertex(0, unit, 1, 2, 3, 0.25f, &want, &wantNrm);
    spawnExpectNear(pos, want.x, want.y, want.z);
}

TEST_F(SpawnTest, OnlyAPlacedRecordOnAModelParentSamplesThePlacedForm) {
    // The placed form answers true (world space), the plain one false.
    bindStrip(EfsBuilder().part(spawnTestPart(3)).build());
    particle_test::EffectSystemScope effect;
    uEffect owner;
    uModel parent;
    struct Case {
        const char* name;
        bool placedBit, withOwner, withParent, parentIsModel, placed;
    };
    const Case cases[] = {
        {"placed on a model parent", true, true, true, true, true},
        {"record not placed", false, true, true, true, false},
        {"no owner", true, false, true, true, false},
        {"owner without a parent", true, true, false, true, false},
        {"parent no longer a model", true, true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        owner.mpParent = c.withParent ? &parent : nullptr;
        owner.mPackedParams = (owner.mPackedParams & ~uBaseEffect::kParentIsModel) |
                              (c.parentIsModel ? uBaseEffect::kParentIsModel : 0u);
        gen.mpOwner = c.withOwner ? &owner : nullptr;
        ParticleSpawnParams record{};
        record.mPickWord = c.placedBit ? cParticleGenerator::kPickPlaced : 0u;
        record.mSegment = 1;
        record.mVertexCount = 3;
        Vector4 pos, nrm;
        EXPECT_EQ(gen.stripSpawnPoint(record, pos, nrm), c.placed);
    }
    gen.mpOwner = nullptr;
    owner.mpParent = nullptr;
}

TEST_F(SpawnTest, StartRefusesStripsWhosePicksWouldHaveNoSegment) {
    EXPECT_TRUE(gen.checkSpawnStrip()); // no emission strip
    bindStrip(
        EfsBuilder().part(spawnTestPart(2)).part(spawnTestPart(1)).part(spawnTestPart(3, true)).build());
    struct Case {
        const char* name;
        u32 part, flags, mode;
        bool ok;
    };
    const Case cases[] = {
        {"two vertices", 0, 0, 1, true},
        {"one vertex", 1, 0, 1, false},
        {"one vertex, vertex mode", 1, 0, 0, false},
        {"part index at the part count", 3, 0, 1, false},
        {"part index far past", 0xFFFF, 0, 1, false},
        {"random part may take the 1-vertex part", 0, SpawnPick::kStripPickAnyPart, 1, false},
        {"triangles on a part without any", 0, 0, 4, false},
        {"triangles", 2, 0, 4, true},
    };
    for (const Case& c : cases) {
        pickSettings(c.flags, c.part, 0);
        common.u8At(124, c.mode);
        EXPECT_EQ(gen.checkSpawnStrip(), c.ok) << c.name;
    }
}

// The start and the restart take an element with an unusable strip out of its effect.
TEST_F(SpawnTest, AnElementWithAOneVertexStripPartIsRefusedAtStart) {
    bindStrip(EfsBuilder().part(spawnTestPart(2)).part(spawnTestPart(1)).build());
    for (const u32 part : {0u, 1u}) {
        SCOPED_TRACE(part);
        pickSettings(0, part, 0);
        common.u8At(124, 1);
        gen.mState = ParticleState::kInitial;
        gen.start();
        EXPECT_EQ((gen.mState & ParticleState::kEnabled) != 0, part == 0);
        gen.restart();
        EXPECT_EQ((gen.mState & ParticleState::kEnabled) != 0, part == 0);
        EXPECT_EQ(gen.mEmitState == 5, part == 1);
    }
}

TEST_F(SpawnTest, VertexHeaderTakesTheCollisionSubBlockOrMovesFreely) {
    SpawnBlock sub;
    sub.u8At(2, 3);      // skip countdown
    sub.f32At(4, 0.1f);  // radius ramp
    sub.f32At(8, 1.25f); // radius
    sub.f32At(16, 0.5f); // bounce factor base, range at 20
    sub.f32At(20, 0.25f);
    sub.u16At(24, 2); // bounces base, range 3
    sub.u16At(26, 3);
    draw.u8At(4, 7); // force channel
    draw.f32At(8, 3.0f);
    draw.f32At(12, 1.0f);

    alignas(16) u8 vb[64];
    std::memset(vb, 0xFF, sizeof vb);
    gen.mVertexSubBlock = sub.view();
    ParticleSpawnParams spawn{};
    gen.initVertexHeader(vb, spawn);
    // State: bits 4-7 cleared but the ramp bit; colliding (bit 0), not free (bit 1), gravity scaled
    // by the joint (bit 2, draw flag bit 1 clear), bit 3 kept.
    EXPECT_EQ(vb[16], 0x1D);
    EXPECT_EQ(vb[17], 2 + EffectRandomTable::integerAt(101) % 4);
    EXPECT_EQ(vb[18], 3);
    EXPECT_EQ(vb[19], 7);
    EXPECT_FLOAT_EQ(spawnTestF32(vb, 28), EffectRandomTable::floatAt(102) * 0.25f + 0.5f);
    EXPECT_FLOAT_EQ(spawnTestF32(vb, 24), 1.25f);
    EXPECT_FLOAT_EQ(spawnTestF32(vb, 20), EffectRandomTable::floatAt(103) * 1.0f + 3.0f);
    EXPECT_EQ(gen.mCounterA, 103u);
    EXPECT_EQ(vb[0], 0xFF); // the direction is the placement's

    std::memset(vb, 0xFF, sizeof vb);
    gen.mVertexSubBlock = EffectDataView();
    draw.u32At(0, 2u); // gravity not scaled
    gen.initVertexHeader(vb, spawn);
    EXPECT_EQ(vb[16], 0x0A);
    EXPECT_EQ(vb[17], 0);
    EXPECT_EQ(vb[18], 0);
    EXPECT_EQ(spawnTestF32(vb, 24), 0.0f);
    EXPECT_EQ(spawnTestF32(vb, 28), 0.0f);
    EXPECT_EQ(gen.mCounterA, 104u);
}

TEST_F(SpawnTest, AttachedBlockCopiesTheSpawnRecordAndScalesASpawnDirection) {
    common.f32At(128, 2.0f); // spawn scale base and range
    common.f32At(132, 0.5f);
    ParticleSpawnParams spawn{};
    spawn.mPosition = {1, 2, 3, 0};
    spawn.mPickWord = 0x03000005; // stale frame-flag bits in the record
    spawn.mSegment = 4;
    spawn.mVertexCount = 9;
    spawn.mFraction = 0.75f;
    spawn.mSecondFraction = 0.125f;
    const struct {
        u16 frameFlags;
        u32 pickBits;
        f32 directionScale;
    } cases[] = {{0, 0, 1.0f},
                 {0x80, 1u << 24, 2.0f + EffectRandomTable::floatAt(101) * 0.5f},
                 {0x180, 3u << 24, 2.0f + EffectRandomTable::floatAt(102) * 0.5f}};
    for (const auto& c : cases) {
        alignas(16) ParticleRecord particle{};
        particle.mFrameFlags = c.frameFlags;
        alignas(16) u8 vb[64] = {};
        const Vector4 dir{1.0f, -1.0f, 0.5f, 0.0f};
        std::memcpy(vb, &dir, sizeof dir);
        gen.initVertexRoutine0(particle, vb, spawn);
        ParticleSpawnParams copy{};
        std::memcpy(static_cast<void*>(&copy), vb + 32, cParticleGenerator::kStripSpawnRecordBytes);
        EXPECT_EQ(copy.mPickWord, 0x00000005u | c.pickBits) << c.frameFlags;
        spawnExpectNear(copy.mPosition, 1, 2, 3);
        EXPECT_EQ(copy.mSegment, 4u);
        EXPECT_EQ(copy.mVertexCount, 9u);
        EXPECT_EQ(copy.mFraction, 0.75f);
        EXPECT_EQ(copy.mSecondFraction, 0.125f);
        spawnExpectNear(spawnTestVec(vb, 0), c.directionScale, -c.directionScale, 0.5f * c.directionScale);
    }
}

TEST_F(SpawnTest, SwirlStartsOnItsCircleAroundTheParticle) {
    EffectJointSlot slot;
    slot.mScale = {2.0f, 1.0f, 3.0f, 0.0f};
    gen.mpJointSlot = &slot;
    draw.f32At(144, 1.5f); // radius base
    draw.f32At(104, 0.2f); // angular velocity x base
    draw.f32At(152, 0.3f); // radial speed base
    draw.f32At(176, 0.4f); // phase speed base
    alignas(16) ParticleRecord particle{};
    particle.mHalfBits = ParticleRecord::kHalfBitsAllocated;
    particle.mPos[0] = {5.0f, 6.0f, 7.0f, 1.0f};
    ParticleSpawnParams spawn{};

    struct Case {
        const char* name;
        f32 phase;
        u8 flags;
        Vector4 headerDir;
        u32 axisCode;
        Vector4 offset; // from the centre
    };
    const f32 eighth = 0.70710677f; // sine and cosine of an eighth turn
    const Case cases[] = {
        // Phase 0: (0, 0, scale.z r); a quarter turn: (scale.x r, 0, 0).
        {"phase 0", 0.0f, 0, {}, 4, {0, 0, 4.5f}},
        {"quarter turn", 1.5707964f, 0, {}, 4, {3.0f, 0, 0}},
        // Aligned with axis +Z (code 4) onto the header direction +Y: the offset turns with it.
        {"aligned", 0.0f, 1u << 3, {0, 2, 0}, 4, {0, 4.5f, 0}},
        // A direction against the axis: the half turn about +Y for +Z, about +Z for +X (code 0).
        {"against +Z", 0.7853982f, 1u << 3, {0, 0, -2}, 4, {-3.0f * eighth, 0, -4.5f * eighth}},
        {"against +X", 0.7853982f, 1u << 3, {-1, 0, 0}, 0, {-3.0f * eighth, 0, 4.5f * eighth}},
        {"against +Y", 0.7853982f, 1u << 3, {0, -3, 0}, 2, {-3.0f * eighth, 0, 4.5f * eighth}},
    };
    for (const Case& c : cases) {
        gen.mGenFlags = c.axisCode << 4; // Euler order 0
        draw.f32At(168, c.phase);
        draw.u8At(164, c.flags);
        alignas(16) u8 vb[160] = {};
        std::memcpy(vb, &c.headerDir, sizeof c.headerDir);
        const u32 before = gen.mCounterA;
        gen.initSwirl(particle, vb, spawn);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gen.mCounterA, before + 11); // ten floats, one integer
        spawnExpectNear(spawnTestVec(vb, 96), 5, 6, 7);
        EXPECT_FLOAT_EQ(spawnTestF32(vb, 144), 1.5f);
        EXPECT_FLOAT_EQ(spawnTestF32(vb, 128), 0.2f);
        EXPECT_FLOAT_EQ(spawnTestF32(vb, 148), 0.3f);
        EXPECT_FLOAT_EQ(spawnTestF32(vb, 156), 0.4f);
        spawnExpectNear(particle.mPos[0], 5 + c.offset.x, 6 + c.offset.y, 7 + c.offset.z, 2e-3f);
        spawnExpectNear(particle.mPos[1], 5 + c.offset.x, 6 + c.offset.y, 7 + c.offset.z, 2e-3f);
        particle.mPos[0] = {5.0f, 6.0f, 7.0f, 1.0f};
    }

    // Tilted by an x angle the offset leaves the xz plane; the half turn about +Y keeps its y.
    draw.f32At(80, 0.5f);
    draw.f32At(168, 0.7853982f);
    draw.u8At(164, 1u << 3);
    gen.mGenFlags = 4u << 4;
    alignas(16) u8 vb[160] = {};
    const Vector4 against{0.0f, 0.0f, -2.0f, 0.0f};
    std::memcpy(vb, &against, sizeof against);
    gen.initSwirl(particle, vb, spawn);
    Matrix44 tilt;
    eulerToMatrix(tilt, {0.5f, 0.0f, 0.0f, 0.0f}, 0);
    const Vector3 o = rowTimes({3.0f * eighth, 0.0f, 4.5f * eighth, 0.0f}, tilt, false);
    ASSERT_GT(std::fabs(o.y), 0.5f);
    spawnExpectNear(particle.mPos[0], 5 - o.x, 6 + o.y, 7 - o.z, 2e-3f);
}

TEST_F(SpawnTest, SwirlFieldsTakeTheTenDrawsInOrder) {
    // Base / range pairs, each different: angles, angular velocity, radius, radial speed, phase,
    // phase speed.
    const u32 pairs[10] = {80, 88, 96, 104, 112, 120, 144, 152, 168, 176};
    for (u32 i = 0; i < 10; ++i) {
        draw.f32At(pairs[i], 0.1f * static_cast<f32>(i + 1));
        draw.f32At(pairs[i] + 4, 1.0f + static_cast<f32>(i));
    }
    alignas(16) ParticleRecord particle{};
    ParticleSpawnParams spawn{};
    alignas(16) u8 vb[160] = {};
    gen.initSwirl(particle, vb, spawn);
    auto want = [&](u32 i) {
        return EffectRandomTable::floatAt(101 + i) * (1.0f + static_cast<f32>(i)) +
               0.1f * static_cast<f32>(i + 1);
    };
    const u32 fieldAt[10] = {112, 116, 120, 128, 132, 136, 144, 148, 152, 156};
    for (u32 i = 0; i < 10; ++i)
        EXPECT_FLOAT_EQ(spawnTestF32(vb, fieldAt[i]), want(i)) << "draw " << i + 1;
}

TEST_F(SpawnTest, SwirlSpeedsTurnWithTheirFlagAndTheRandomBit) {
    draw.f32At(104, 0.2f);
    draw.f32At(152, 0.3f);
    draw.f32At(176, 0.4f);
    // Each flag bit alone, then all three, over counters whose integer draws differ in those bits.
    u32 seen[3][2] = {};
    for (const u8 flags : {1, 2, 4, 7}) {
        for (u32 start = 100; start < 116; ++start) {
            draw.u8At(164, flags);
            gen.mCounterA = start;
            alignas(16) ParticleRecord particle{};
            ParticleSpawnParams spawn{};
            alignas(16) u8 vb[160] = {};
            gen.initSwirl(particle, vb, spawn);
            const u32 R = EffectRandomTable::integerAt(start + 11);
            SCOPED_TRACE(testing::Message() << "flags " << int(flags) << " R " << R);
            auto sign = [&](u32 bit) { return (flags & R & (1u << bit)) != 0 ? -1.0f : 1.0f; };
            EXPECT_FLOAT_EQ(spawnTestF32(vb, 128), sign(0) * 0.2f);
            EXPECT_FLOAT_EQ(spawnTestF32(vb, 148), sign(1) * 0.3f);
            EXPECT_FLOAT_EQ(spawnTestF32(vb, 156), sign(2) * 0.4f);
            for (u32 bit = 0; bit < 3; ++bit)
                ++seen[bit][(R >> bit) & 1u];
        }
    }
    // The counters gave each random bit both ways, so every flag was seen turning and not turning.
    for (u32 bit = 0; bit < 3; ++bit) {
        EXPECT_GT(seen[bit][0], 0u) << bit;
        EXPECT_GT(seen[bit][1], 0u) << bit;
    }
}

} // namespace
