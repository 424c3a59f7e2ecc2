// The ribbon draws: each visible particle's vertex pairs and command against hand-built ones, the
// texture encodings and orientation bits, the point sources, the LOD walk, sort depths, the
// directed fades and occlusion points, the GPU path and what is not drawn at all.
#include "engine/effect/kinds/tests/polyline_draw_test_support.h"

#include "engine/effect/draw/particle_batch.h"
#include "engine/effect/draw/tests/particle_batch_fakes.h"
#include "engine/effect/gpu/tests/gpu_particle_view.h"
#include "engine/effect/particle/billboard_axes.h"
#include "engine/render/effect/effect_system.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace polyline_draw_test {

using namespace polyline_test;
using batch_test::FixedView;
using batch_test::RecordingBatch;

// Particle block flag word: per-particle depth; a fixed depth from +20 (the GPU tests' depth).
constexpr u32 kPolylineDrawOwnDepth = 1u << 0;
constexpr u32 kPolylineDrawBlockDepth = 1u << 1;
constexpr u32 kPolylineDrawOrientationShift = 26;

u32 polylineDrawDepth(const PrimRecord& c) {
    return (c.mSortKey >> 12) & 0x7FFFu;
}

u8 polylineDrawTangentByte(double c) {
    return static_cast<u8>(static_cast<s32>((c + 1.0) * 127.5));
}

// The tangent at point i as the draw forms it, in double.
void polylineDrawTangent(const std::vector<Vector4>& p, u32 i, u8 out[3]) {
    const u32 n = static_cast<u32>(p.size());
    const Vector4& a = p[i == 0 ? 0 : i - 1];
    const Vector4& b = p[i + 1 < n ? i + 1 : i];
    double d[3] = {double{b.x} - a.x, double{b.y} - a.y, double{b.z} - a.z};
    const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (double& c : d)
        c = length >= 1.1920929e-7 ? c / length : c;
    for (u32 k = 0; k < 3; ++k)
        out[k] = polylineDrawTangentByte(d[k]);
}

class PolylineDrawTest : public PolylineFixture {
protected:
    PolylineDrawTest() : mView(identityMatrix(), batch_test::perspective(1.0f, 100.0f)) {
        gpu_particle_test::giveLayouts(mView);
    }

    void draw(u8 code, u32 alpha = 256) {
        gen->mDrawCode = code;
        gen->draw(mView.draw(), alpha, work());
    }
    std::vector<RibbonVertex> vertices(u32 i) const {
        const PrimRecord& c = mRecorder.command(i);
        std::vector<RibbonVertex> out(c.mVertexCount);
        std::memcpy(out.data(), c.mpVertices, out.size() * sizeof(RibbonVertex));
        return out;
    }
    // A straight ribbon of `n` points from (x, 0, z) along +x, one unit apart.
    RibbonSetup straight(u32 n, f32 x = 0.0f, f32 z = -10.0f) {
        RibbonSetup s;
        for (u32 i = 0; i < n; ++i)
            s.points.push_back({x + static_cast<f32>(i), 0.0f, z, 0.0f});
        return s;
    }
    // The generator's polyline buffer, one the test takes when the element has none.
    GpuParticlePolylineBuffer& gpuBuffer() {
        if (gen->mpGpuBuffer == nullptr)
            gen->mpGpuBuffer = sGpuParticle::createPolylineBuffer(16);
        EXPECT_NE(gen->mpGpuBuffer, nullptr);
        return *static_cast<GpuParticlePolylineBuffer*>(gen->mpGpuBuffer);
    }

    RecordingBatch mRecorder;
    FixedView mView;
};

// Three points of a trail drawn on the arc-length path: every field of the six vertices and the
// command against ones built here from the particle's values.
TEST_F(PolylineDrawTest, AThreePointRibbonIsTheHandBuiltVertexPairsInOneCommand) {
    buildRibbon({kTrailKind, 0, kPolylineDrawOwnDepth});
    RibbonSetup s;
    s.points = {{0, 0, -10, 0}, {3, 0, -10, 0}, {3, 4, -10, 0}};
    s.colorA = 0xC0102030u;
    s.startWidth = 2.0f;
    s.texLengthScale = 2.0f; // one texture length a unit
    s.scalar = 0x180;
    // Blend code 0x2A5, bits the key does not keep (0, 2-4 and the texture field), bit 22 of word 1.
    s.key0 = 0x2A5u << 5 | 0x1Du | 0x03FF0000u;
    s.key1 = 0x00400101u;
    ASSERT_NE(ribbon(s), nullptr);
    draw(PolylineDrawCode::kTrail);
    ASSERT_EQ(mRecorder.commandCount(), 1u);
    const PrimRecord& c = mRecorder.command(0);
    EXPECT_EQ(c.mFlags, (mRecorder.list.textureHandle() & 0x3FFu) << 16 | 0x2A5u << 5 | 2u);
    EXPECT_EQ(c.mState, 0x101u);
    EXPECT_EQ(c.mVertexCount, 6u);
    EXPECT_EQ(c.mIndexCount, 8u);
    EXPECT_EQ(polylineDrawDepth(c), 10u); // the first point's view depth
    EXPECT_EQ(c.mpStateBlock, nullptr);

    const double u[3] = {0.0, 3.0, 7.0};
    const std::vector<RibbonVertex> got = vertices(0);
    for (u32 i = 0; i < 3; ++i) {
        u8 tangent[3];
        polylineDrawTangent(s.points, i, tangent);
        for (u32 k = 0; k < 2; ++k) {
            SCOPED_TRACE(testing::Message() << "point " << i << " vertex " << k);
            RibbonVertex want{};
            want.x = s.points[i].x;
            want.y = s.points[i].y;
            want.z = s.points[i].z;
            want.mColor = 0xC0102030u;
            want.u = static_cast<s16>(-32767 + static_cast<s32>(256.0 * u[i]));
            want.v = static_cast<s16>(k == 0 ? -32767 + 256 : -32767);
            want.mVertexWord = 0x1234;
            want.mScalar = static_cast<s16>(0x180 - 32768);
            want.mWidth = static_cast<s16>(k == 0 ? -32 : 32);
            std::memcpy(want.mTangent, tangent, 3);
            want.mTextureIndex = 5;
            const RibbonVertex& v = got[2 * i + k];
            EXPECT_EQ(v.x, want.x);
            EXPECT_EQ(v.y, want.y);
            EXPECT_EQ(v.z, want.z);
            EXPECT_EQ(v.mColor, want.mColor);
            EXPECT_EQ(v.u, want.u);
            EXPECT_EQ(v.v, want.v);
            EXPECT_EQ(v.mVertexWord, want.mVertexWord);
            EXPECT_EQ(v.mScalar, want.mScalar);
            EXPECT_EQ(v.mWidth, want.mWidth);
            EXPECT_EQ(std::vector<u8>(v.mTangent, v.mTangent + 3), std::vector<u8>(tangent, tangent + 3));
            EXPECT_EQ(v.mTextureIndex, want.mTextureIndex);
        }
    }
}

// u = 0 and u = 1 encode as -32767 and -32511; the orientation bits swap the edges' v (bit 0),
// run u from the end (bit 1) and exchange u and v (bit 2).
TEST_F(PolylineDrawTest, TheArcLengthTextureEncodingsAndOrientationBits) {
    struct Case {
        const char* what;
        u32 f;
        // Per point: (u, v) of the first vertex, then of the second.
        s16 uv[3][4];
    } cases[] = {
        {"plain",
         0,
         {{-32767, -32511, -32767, -32767},
          {-32511, -32511, -32511, -32767},
          {-32255, -32511, -32255, -32767}}},
        {"edges swapped",
         1,
         {{-32767, -32767, -32767, -32511},
          {-32511, -32767, -32511, -32511},
          {-32255, -32767, -32255, -32511}}},
        {"from the end",
         2,
         {{-32255, -32511, -32255, -32767},
          {-32511, -32511, -32511, -32767},
          {-32767, -32511, -32767, -32767}}},
        // The first vertex takes its partner's v as u, the second the first's; both take U as v.
        {"exchanged",
         4,
         {{-32767, -32767, -32511, -32767},
          {-32767, -32511, -32511, -32511},
          {-32767, -32255, -32511, -32255}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        buildRibbon({kTrailKind});
        mRecorder.clear();
        RibbonSetup s = straight(3);
        s.startWidth = 1.0f;
        s.texLengthScale = 1.0f;
        s.key0 = c.f << kPolylineDrawOrientationShift;
        ASSERT_NE(ribbon(s), nullptr);
        draw(PolylineDrawCode::kTrail);
        ASSERT_EQ(mRecorder.commandCount(), 1u);
        const std::vector<RibbonVertex> v = vertices(0);
        for (u32 i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(v[2 * i].u, c.uv[i][0]);
            EXPECT_EQ(v[2 * i].v, c.uv[i][1]);
            EXPECT_EQ(v[2 * i + 1].u, c.uv[i][2]);
            EXPECT_EQ(v[2 * i + 1].v, c.uv[i][3]);
        }
    }
}

// The animation draws spread the cell (40, 2, 12 x 24) over the ribbon: v along it, u across it,
// or, exchanged, u along it.
TEST_F(PolylineDrawTest, TheAnimationCellIsSpreadAlongTheRibbonByTheOrientationBits) {
    struct Case {
        const char* what;
        u32 f;
        s16 uv[3][4];
    } cases[] = {
        {"plain", 0, {{40, 2, 52, 2}, {40, 14, 52, 14}, {40, 26, 52, 26}}},
        {"edges swapped", 1, {{51, 2, 39, 2}, {51, 14, 39, 14}, {51, 26, 39, 26}}},
        {"reversed", 2, {{40, 25, 52, 25}, {40, 13, 52, 13}, {40, 1, 52, 1}}},
        // Steps of (40 - 52 + 1) / 2 = -5.5 texels from 51 and from 52, truncated.
        {"exchanged", 4, {{51, 2, 52, 26}, {45, 2, 46, 26}, {40, 2, 41, 26}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        buildRibbon({kTrailKind});
        mRecorder.clear();
        RibbonSetup s = straight(3);
        s.frame = 1.0f;
        s.key0 = c.f << kPolylineDrawOrientationShift;
        ASSERT_NE(ribbon(s), nullptr);
        draw(PolylineDrawCode::kTrailAnim);
        ASSERT_EQ(mRecorder.commandCount(), 1u);
        EXPECT_EQ(mRecorder.command(0).mVertexCount, 6u);
        EXPECT_EQ(mRecorder.command(0).mIndexCount, 8u);
        const std::vector<RibbonVertex> v = vertices(0);
        for (u32 i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(v[2 * i].u, c.uv[i][0]);
            EXPECT_EQ(v[2 * i].v, c.uv[i][1]);
            EXPECT_EQ(v[2 * i + 1].u, c.uv[i][2]);
            EXPECT_EQ(v[2 * i + 1].v, c.uv[i][3]);
        }
    }
}

// A trail whose first two points coincide: the animation draw without the trail-points flag keeps
// all n points, the degenerate first segment's tangent encoding as 127 in each byte; the trail and
// flagged draws cut the short segment away.
TEST_F(PolylineDrawTest, TheTrailPointSourcesAndADegenerateSegmentsTangent) {
    struct Case {
        const char* what;
        u8 code;
        u32 flags, ribbonWord;
        u32 vertices;
    } cases[] = {
        {"animation, every stored point", PolylineDrawCode::kTrailAnim, 0, 0, 8},
        {"animation, trail points", PolylineDrawCode::kTrailAnim, PolylineBlock::kFlagTrailPoints, 0, 6},
        {"animation subdivided", PolylineDrawCode::kTrailAnim, 0, 1u << 12, 14},
        {"arc length", PolylineDrawCode::kTrail, 0, 0, 6},
        {"chain", PolylineDrawCode::kChain, 0, 0, 8},
        // k = 1 subdivides the chain's 4 points into 7.
        {"chain subdivided", PolylineDrawCode::kChain, 0, 1u << 12, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        buildRibbon({kTrailKind, 0, c.flags, c.ribbonWord});
        mRecorder.clear();
        RibbonSetup s;
        s.points = {{0, 0, -10, 0}, {0, 0, -10, 0}, {2, 0, -10, 0}, {4, 0, -10, 0}};
        ASSERT_NE(ribbon(s), nullptr);
        // The chain lies apart from the trail, so each draw shows which one it took.
        for (Vector4& node : mChainNodes)
            node.y += 100.0f;
        draw(c.code);
        ASSERT_EQ(mRecorder.commandCount(), 1u);
        const PrimRecord& command = mRecorder.command(0);
        EXPECT_EQ(command.mVertexCount, c.vertices);
        EXPECT_EQ(command.mIndexCount, c.vertices + 2);
        EXPECT_EQ(vertices(0)[0].y, c.code == PolylineDrawCode::kChain ? 100.0f : 0.0f);
        if (c.vertices == 8 && c.ribbonWord == 0) {
            const std::vector<RibbonVertex> v = vertices(0);
            for (u32 k = 0; k < 2; ++k)
                EXPECT_EQ(std::vector<u8>(v[k].mTangent, v[k].mTangent + 3),
                          (std::vector<u8>{127, 127, 127}));
        }
    }
}

// A chain that holds fewer points than the ribbon's n is shaded over the points it has: the
// colour fade still ends in colour B at its last point.
TEST_F(PolylineDrawTest, AChainShorterThanItsRibbonFadesOverThePointsItHas) {
    constexpr u32 kColorA = 0xFF102030u;
    constexpr u32 kColorB = 0xFF405060u;
    for (const u8 code : {PolylineDrawCode::kChain, PolylineDrawCode::kChainAnim}) {
        for (const u32 nodes : {4u, 3u}) {
            SCOPED_TRACE(testing::Message() << "code " << u32{code} << ", " << nodes << " chain points");
            buildRibbon({kTrailKind, 0, 0, 0});
            mRecorder.clear();
            RibbonSetup s = straight(4);
            s.colorA = kColorA;
            s.colorB = kColorB;
            s.colorFadeMode = 1;
            PolylineParticle* p = ribbon(s);
            ASSERT_NE(p, nullptr);
            mChains[p->mIndex].init(mChains[p->mIndex].mpNodes, 1, nodes);
            draw(code);
            ASSERT_EQ(mRecorder.commandCount(), 1u);
            const std::vector<RibbonVertex> v = vertices(0);
            ASSERT_EQ(v.size(), 2 * nodes);
            EXPECT_EQ(v.front().mColor, kColorA);
            EXPECT_EQ(v.back().mColor, kColorB);
        }
    }
}

TEST_F(PolylineDrawTest, TheLodLevelSkipsParticlesByPoolIndex) {
    struct Case {
        const char* what;
        sEffect::LODRange range; // table 0: levels 0, 1, 3
        s32 lod;
        std::vector<u32> drawn;
    } cases[] = {
        {"level 0 draws all", {1000.0f, 2000.0f}, 0, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"level 1: even indices", {0.0f, 1000.0f}, 1, {0, 2, 4, 6}},
        {"level 3: bits 0 and 1 clear", {0.0f, 0.0f}, 3, {0, 4}},
    };
    buildRibbon({kTrailKind});
    gen->mDrawBits &= ~0xF00u; // LOD table 0
    for (u32 i = 0; i < 8; ++i)
        ASSERT_NE(ribbon(straight(2, 10.0f * static_cast<f32>(i))), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mRecorder.clear();
        sEffect::spInstance->mLOD[0] = c.range;
        ASSERT_EQ(gen->calcDrawLod(mView.draw()), c.lod);
        draw(PolylineDrawCode::kTrail);
        std::vector<u32> drawn;
        for (u32 k = 0; k < mRecorder.commandCount(); ++k)
            drawn.push_back(static_cast<u32>(vertices(k)[0].x / 10.0f));
        // The particles were placed at x = 10 x their pool index.
        EXPECT_EQ(drawn, c.drawn);
    }
}

TEST_F(PolylineDrawTest, PerParticleDepthIsTheFirstPointsViewDepthAndStopsAt0x7ffe) {
    struct Case {
        const char* what;
        f32 firstZ;
        u32 depth;
    } cases[] = {
        {"near", -100.0f, 100},
        {"beyond the last depth", -40000.0f, 0x7FFE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        buildRibbon({kTrailKind, 0, kPolylineDrawOwnDepth});
        mRecorder.clear();
        RibbonSetup s;
        s.points = {{0, 0, c.firstZ, 0}, {0, 1, -3000, 0}, {0, 2, -5, 0}};
        ASSERT_NE(ribbon(s), nullptr);
        draw(PolylineDrawCode::kTrailAnim);
        ASSERT_EQ(mRecorder.commandCount(), 1u);
        EXPECT_EQ(polylineDrawDepth(mRecorder.command(0)), c.depth);
    }
}

// One command for each particle that shows; the others (one point, transparent) are skipped.
TEST_F(PolylineDrawTest, OneCommandPerVisibleRibbonAndNothingWithoutWorkOrForOtherCodes) {
    buildRibbon({kTrailKind});
    ASSERT_NE(ribbon(straight(3, 0.0f)), nullptr);
    ASSERT_NE(ribbon(straight(1, 10.0f)), nullptr);
    RibbonSetup clear = straight(3, 20.0f);
    clear.colorA = 0x00FFFFFFu;
    ASSERT_NE(ribbon(clear), nullptr);
    ASSERT_NE(ribbon(straight(5, 30.0f)), nullptr);
    draw(PolylineDrawCode::kTrailAnim);
    ASSERT_EQ(mRecorder.commandCount(), 2u);
    EXPECT_EQ(vertices(0)[0].x, 0.0f);
    EXPECT_EQ(mRecorder.command(0).mVertexCount, 6u);
    EXPECT_EQ(vertices(1)[0].x, 30.0f);
    EXPECT_EQ(mRecorder.command(1).mVertexCount, 10u);

    mRecorder.clear();
    mRecorder.batchesBegun = 0;
    gen->mDrawCode = PolylineDrawCode::kTrail;
    gen->draw(mView.draw(), 256, nullptr);
    for (const u8 code : {u8{0}, u8{2}, u8{55}})
        draw(code);
    EXPECT_EQ(mRecorder.commandCount(), 0u);
    EXPECT_EQ(mRecorder.batchesBegun, 0u);
}

TEST_F(PolylineDrawTest, TheLiteGeneratorDrawsOnlyItsTwoCodes) {
    buildRibbon({kTrailKind, kLiteTag});
    ASSERT_NE(dynamic_cast<cParticleGeneratorLitePolyline*>(gen), nullptr);
    ASSERT_NE(ribbon(straight(3)), nullptr);
    struct Case {
        u8 code;
        u32 commands;
    } cases[] = {{PolylineDrawCode::kTrailAnim, 1},
                 {PolylineDrawCode::kTrail, 1},
                 {PolylineDrawCode::kChain, 0},
                 {PolylineDrawCode::kTrailDirected, 0},
                 {PolylineDrawCode::kTrailGpu, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<u32>(c.code));
        mRecorder.clear();
        draw(c.code);
        EXPECT_EQ(mRecorder.commandCount(), c.commands);
    }
}

// ---- the directed draws ----

class PolylineDirectedTest : public PolylineDrawTest {
protected:
    // Distance fade from near start -1 to near full 10, full to 50, gone at 60; the generator sits
    // at the eye (distance 0).
    static DrawMaterial distanceMaterial(u32 flags, f32 minimum) {
        DrawMaterial m;
        m.mFlags = kDrawMaterialDistanceFade | flags;
        m.mNearZeroDistance = -1.0f;
        m.mNearFullDistance = 10.0f;
        m.mFarFullDistance = 50.0f;
        m.mFarZeroDistance = 60.0f;
        m.mMinAlpha = minimum;
        m.mOcclusionRadius = 3.5f;
        return m;
    }
    // The alpha byte of the first vertex of each command.
    std::vector<u32> alphas() const {
        std::vector<u32> out;
        for (u32 k = 0; k < mRecorder.commandCount(); ++k)
            out.push_back(vertices(k)[0].mColor >> 24);
        return out;
    }
};

TEST_F(PolylineDirectedTest, NearerThanNearFullTheNoRampBitLeavesOnlyTheMinimum) {
    struct Case {
        const char* what;
        u32 flags;
        double factor; // of the distance fade at distance 0
    } cases[] = {
        {"ramp", 0, 1.0 / 11.0},
        {"no near ramp", kDrawMaterialNoNearRamp, 0.0},
    };
    const double minimum = 0.25;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DrawMaterial m = distanceMaterial(c.flags, static_cast<f32>(minimum));
        buildRibbon({kTrailKind, 0, 0, 0, 8, &m});
        mRecorder.clear();
        RibbonSetup s = straight(3);
        s.colorA = 0xFF102030u;
        ASSERT_NE(ribbon(s), nullptr);
        draw(PolylineDrawCode::kTrailDirected);
        const u32 alpha =
            static_cast<u32>(256 * static_cast<s32>(((1.0 - minimum) * c.factor + minimum) * 256.0)) >> 8;
        EXPECT_EQ(alphas(), std::vector<u32>{(255u * alpha) >> 8});
    }
}

// The material asks for the per-particle fade, but the particles keep no direction: the
// generator's fade holds for all (the particle far beyond the far end would be faded out).
TEST_F(PolylineDirectedTest, APerParticleFadeWithoutParticleDirectionsUsesTheGeneratorFade) {
    const DrawMaterial m = distanceMaterial(kDrawMaterialPerParticleFade, 0.0f);
    buildRibbon({kTrailKind, 0, 0, 0, 8, &m});
    ASSERT_EQ(gen->mExtraPointSize, 0u);
    RibbonSetup s = straight(3, 0.0f, -100.0f);
    s.at = {0.0f, 0.0f, -100.0f, 0.0f};
    ASSERT_NE(ribbon(s), nullptr);
    draw(PolylineDrawCode::kTrailDirected);
    const u32 alpha = static_cast<u32>(static_cast<s32>(256.0 / 11.0));
    EXPECT_EQ(alphas(), std::vector<u32>{(255u * alpha) >> 8});
}

// With the particles' own directions each ribbon is faded at its own position: the one past the
// far end is left out, the one at the eye drawn with the near ramp's alpha.
TEST_F(PolylineDirectedTest, APerParticleFadeTakesEachParticlesPositionAndDirection) {
    const DrawMaterial m = distanceMaterial(kDrawMaterialPerParticleFade, 0.0f);
    // Half-word bits 2 and 7: every particle keeps a direction in the pool's extra point area.
    buildRibbon({kTrailKind, 0, 0, 0, 8, &m,
                 [](EflBuilder& b, u32 at) { b.u16At(at, PolylineBlock::kFlags16, 0x84); }});
    ASSERT_EQ(gen->mExtraPointSize, sizeof(ParticleDirection));
    RibbonSetup far = straight(3, 0.0f, -100.0f);
    far.at = {0.0f, 0.0f, -100.0f, 0.0f};
    RibbonSetup near = straight(3, 10.0f);
    near.at = {0.0f, 0.0f, 0.0f, 0.0f};
    for (PolylineParticle* p : {ribbon(far), ribbon(near)}) {
        ASSERT_NE(p, nullptr);
        ParticleDirection d;
        d.mLocal = d.mWorld[0] = d.mWorld[1] = {0.0f, 0.0f, 1.0f, 0.0f};
        std::memcpy(static_cast<u8*>(gen->mpBuffer) + gen->mExtraPointOffset +
                        p->mIndex * gen->mExtraPointSize,
                    &d, sizeof d);
    }
    draw(PolylineDrawCode::kTrailDirected);
    ASSERT_EQ(mRecorder.commandCount(), 1u);
    EXPECT_EQ(vertices(0)[0].x, 10.0f);
    const u32 alpha = static_cast<u32>(static_cast<s32>(256.0 / 11.0));
    EXPECT_EQ(alphas(), std::vector<u32>{(255u * alpha) >> 8});
}

// An occlusion material while the effect system draws occlusion particles: every CPU directed draw
// carries the ribbon's occlusion block; with them off those draw nothing, the GPU one draws.
TEST_F(PolylineDirectedTest, OcclusionRibbonsFollowTheOcclusionParticleSwitchOnTheCpuPathOnly) {
    const DrawMaterial m = distanceMaterial(kDrawMaterialOcclusionPoint, 1.0f);
    const u8 cpuCodes[] = {PolylineDrawCode::kTrailAnimDirected, PolylineDrawCode::kTrailDirected,
                           PolylineDrawCode::kChainAnimDirected, PolylineDrawCode::kChainDirected};
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "occlusion particles drawn" : "occlusion particles off");
        buildRibbon({kTrailKind, 0, kPolylineDrawBlockDepth, 0, 8, &m});
        sEffect::spInstance->setOcclusionParticleDraw(on);
        ASSERT_NE(ribbon(straight(3)), nullptr);
        for (const u8 code : cpuCodes) {
            SCOPED_TRACE(static_cast<u32>(code));
            mRecorder.clear();
            mRecorder.batchesBegun = 0;
            draw(code);
            EXPECT_EQ(mRecorder.batchesBegun, on ? 1u : 0u);
            ASSERT_EQ(mRecorder.commandCount(), on ? 1u : 0u);
            if (on) {
                const auto* block = mRecorder.command(0).mpStateBlock;
                ASSERT_NE(block, nullptr);
                const f32* point = static_cast<const f32*>(mRecorder.list.extras().mpOcclusionPoint);
                ASSERT_NE(point, nullptr);
                EXPECT_EQ(std::vector<f32>(point, point + 4), (std::vector<f32>{0.0f, 0.0f, 0.0f, 3.5f}));
            }
        }
        GpuParticlePolylineBuffer& buffer = gpuBuffer();
        draw(PolylineDrawCode::kTrailGpuDirected);
        EXPECT_EQ(buffer.context(mView.draw()).mDrawn, 1u);
        gen->mpGpuBuffer = nullptr;
        sGpuParticle::releaseBuffer(&buffer);
    }
    // A material without the occlusion bit draws its ribbons with no occlusion point.
    const DrawMaterial plain = distanceMaterial(0, 1.0f);
    for (const u8 code : cpuCodes) {
        SCOPED_TRACE(static_cast<u32>(code));
        buildRibbon({kTrailKind, 0, kPolylineDrawBlockDepth, 0, 8, &plain});
        sEffect::spInstance->setOcclusionParticleDraw(true);
        ASSERT_NE(ribbon(straight(3)), nullptr);
        mRecorder.clear();
        draw(code);
        ASSERT_EQ(mRecorder.commandCount(), 1u);
        EXPECT_EQ(mRecorder.list.extras().mpOcclusionPoint, nullptr);
    }
}

// ---- the GPU path ----

TEST_F(PolylineDrawTest, TheGpuDrawsAppendEachVisibleRibbonAndDrawOnceOrNotAtAll) {
    struct Case {
        const char* what;
        u8 code;
        bool allTransparent;
    } cases[] = {
        {"plain", PolylineDrawCode::kTrailGpu, false},
        {"directed", PolylineDrawCode::kTrailGpuDirected, false},
        {"plain, every ribbon transparent", PolylineDrawCode::kTrailGpu, true},
        {"directed, every ribbon transparent", PolylineDrawCode::kTrailGpuDirected, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        buildRibbon({kTrailKind, 0, kPolylineDrawBlockDepth});
        GpuParticlePolylineBuffer& buffer = gpuBuffer();
        RibbonSetup clear = straight(3, 10.0f);
        clear.colorA = 0x00FFFFFFu;
        ASSERT_NE(ribbon(clear), nullptr);
        for (u32 i = 0; i < 3; ++i) {
            RibbonSetup s = straight(2 + i, 20.0f * static_cast<f32>(i));
            if (c.allTransparent)
                s.colorA = 0x00FFFFFFu;
            ASSERT_NE(ribbon(s), nullptr);
        }
        draw(c.code);
        const GpuParticleContext& context = buffer.context(mView.draw());
        if (c.allTransparent) {
            // Never begun, no draw parameters, nothing drawn.
            EXPECT_EQ(context.mState, GpuParticleContext::kIdle);
            EXPECT_EQ(context.mpTexture, nullptr);
            EXPECT_EQ(context.mDrawn, 0u);
        } else {
            EXPECT_EQ(context.mDrawn, 3u);
            EXPECT_EQ(context.mpTexture, gen->mpElementInfo->mpTexture[0]);
            // The set's origin in texels: 0.25 x 64 and 0.75 x 32.
            EXPECT_EQ(context.mPatternOrigin[0], 16);
            EXPECT_EQ(context.mPatternOrigin[1], 24);
            EXPECT_EQ(std::vector<u32>(context.mPatternValues, context.mPatternValues + 3),
                      (std::vector<u32>{kSetValues[0], kSetValues[1], kSetValues[2]}));
        }
        gen->mpGpuBuffer = nullptr;
        sGpuParticle::releaseBuffer(&buffer);
    }
}

TEST_F(PolylineDrawTest, TheGpuDrawAppendsEverySubdividedPointShadedAlongTheRibbon) {
    constexpr u32 kColorA = 0xFF102030u;
    constexpr u32 kColorB = 0xFF405060u;
    struct Case {
        const char* what;
        u32 ribbonWord;
        u32 points;
    } cases[] = {
        {"the stored points", 0, 4},
        // k = 1 subdivides 4 points into 7.
        {"subdivided", 1u << 12, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        buildRibbon({kTrailKind, 0, kPolylineDrawBlockDepth, c.ribbonWord});
        GpuParticlePolylineBuffer& buffer = gpuBuffer();
        RibbonSetup s = straight(4);
        s.colorA = kColorA;
        s.colorB = kColorB;
        s.colorFadeMode = 1;
        ASSERT_NE(ribbon(s), nullptr);
        draw(PolylineDrawCode::kTrailGpu);
        const GpuParticleContext& context = buffer.context(mView.draw());
        EXPECT_EQ(context.mDrawn, 1u);
        // The draw hands the strip on and clears its counts; the written vertices stay behind.
        ASSERT_EQ(context.mpVertexCursor - context.mpTempVertices, 2 * c.points * sizeof(GpuRibbonVertex));
        // The fade runs from colour A at the first pair to colour B at the last.
        for (const auto& [vertex, colour] : {std::pair{0u, kColorA}, {2 * c.points - 1, kColorB}}) {
            SCOPED_TRACE(vertex);
            GpuRibbonVertex v;
            std::memcpy(&v, context.mpTempVertices + vertex * sizeof v, sizeof v);
            EXPECT_EQ(v.mColor, colour);
        }
        gen->mpGpuBuffer = nullptr;
        sGpuParticle::releaseBuffer(&buffer);
    }
}

} // namespace polyline_draw_test
