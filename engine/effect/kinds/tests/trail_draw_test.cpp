// The trail draws: the vertex pairs and command of a particle against hand-built ones, the texture
// and tangent encodings, the orientation bits, the ends' fade, the age profile's stretches and the
// widening, the point gathering with subdivision and the cut, the seams, and what is not drawn.
#include "engine/effect/kinds/trail_draw.h"

#include "engine/effect/draw/tests/particle_batch_fakes.h"
#include "engine/effect/gpu/tests/gpu_particle_view.h"
#include "engine/effect/kinds/tests/trail_test_support.h"
#include "engine/effect/particle/draw_material.h"
#include "engine/render/effect/effect_system.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace trail_draw_test {

using namespace trail_test;
using batch_test::FixedView;
using batch_test::RecordingBatch;

constexpr u32 kCutFlag = 1u << 17;
constexpr u32 kOrientationShift = 26;

u32 trailDrawDepth(const PrimRecord& c) {
    return (c.mSortKey >> 12) & 0x7FFFu;
}

u32 trailDrawAlpha(u32 colour) {
    return colour >> 24;
}

// What one test trail shows, both halves the same.
struct TrailSetup {
    std::vector<Vector4> points; // world space, oldest first
    Vector4 at{0, 0, -10, 0};    // the particle's position
    u32 color = 0x80102030u;
    f32 width = 1.5f;
    f32 texLength = 1.5f; // with the width of 1.5: one texture length a unit
    u32 scalar = 0x180;
    u32 key0 = 0;
    u32 key1 = 0;
    u8 texIndex = 5;
};

class TrailDrawTest : public TrailFixture {
protected:
    TrailDrawTest() : mView(identityMatrix(), batch_test::perspective(1.0f, 100.0f)) {
        gpu_particle_test::giveLayouts(mView);
    }

    void buildTrail(u32 trailWord = 8, u32 flags = kOwnDepth, bool directed = false,
                    std::function<void(EflBuilder&, u32)> more = {}) {
        TrailShape s;
        s.trailWord = trailWord;
        s.particle = [=](EflBuilder& b, u32 at) {
            b.u32At(at, Block::kFlags, flags);
            b.u16At(at, kFlagHalf, directed ? 1 : 0);
            b.u32At(at, Block::kVertexWord, 0xABCD1234u);
            if (more)
                more(b, at);
        };
        build(s);
        gen = generator();
        ASSERT_NE(gen, nullptr);
        gen->mTimeFraction = 1.0f;
        gen->mTimeFraction8 = 256;
    }
    // A particle showing `s`: its used points are exactly the setup's.
    TrailParticle* trail(const TrailSetup& s) {
        TrailParticle* p = spawn(*gen, s.at);
        EXPECT_NE(p, nullptr);
        if (p == nullptr)
            return nullptr;
        const u32 n = static_cast<u32>(s.points.size());
        EXPECT_LE(n, p->capacity());
        EXPECT_GE(n, 2u);
        p->mLastRecord = static_cast<u16>((n - 2) * p->mInterval);
        EXPECT_EQ(p->usedPoints(), n);
        Vector4* a = gen->absolutePoints(*p);
        for (u32 h = 0; h < 2; ++h) {
            Vector4* rel = gen->relativeHalf(*p, h);
            for (u32 i = 0; i < n; ++i)
                rel[i] = {s.points[i].x - s.at.x, s.points[i].y - s.at.y, s.points[i].z - s.at.z, 0.0f};
            p->mColor[h] = s.color;
            p->mWidth[h] = s.width;
            p->mScalarA8[h] = s.scalar;
        }
        for (u32 i = 0; i < n; ++i)
            a[i] = s.points[i];
        p->mTexLength = s.texLength;
        p->mDrawKey[0] = s.key0;
        p->mDrawKey[1] = s.key1;
        p->mTexIndex = s.texIndex;
        return p;
    }
    // `n` points from (0, 0, -10) along +x, one unit apart.
    static TrailSetup straight(u32 n) {
        TrailSetup s;
        for (u32 i = 0; i < n; ++i)
            s.points.push_back({static_cast<f32>(i), 0.0f, -10.0f, 0.0f});
        return s;
    }
    void draw(u32 alpha = 256) {
        mWork.assign(1u << 14, Vector4{});
        gen->draw(mView.draw(), alpha, mWork.data());
    }
    std::vector<TrailVertex> vertices(u32 i) const {
        const PrimRecord& c = mRecorder.command(i);
        std::vector<TrailVertex> out(c.mVertexCount);
        std::memcpy(out.data(), c.mpVertices, out.size() * sizeof(TrailVertex));
        return out;
    }
    ParticleVertex* staging() {
        mWork.assign(1u << 14, Vector4{});
        return reinterpret_cast<ParticleVertex*>(mWork.data());
    }

    cParticleGeneratorTrail* gen = nullptr;
    RecordingBatch mRecorder;
    FixedView mView;
    std::vector<Vector4> mWork;
};

// Four points along +x drawn with the plain code: every field of the eight vertices and the
// command against ones built here. Width 1.5 gives -24 and 24; u = 0, 1, 2, 3 (one texture length
// a unit) give -32767, -32511, -32255, -31999; v is the cell's 1 (first vertex) and 0 (second);
// the tangent (1, 0, 0) gives 255, 127, 127; the end points are transparent and their neighbours
// at half alpha.
TEST_F(TrailDrawTest, AFourPointTrailIsTheHandBuiltVertexPairsInOneCommand) {
    buildTrail();
    TrailSetup s = straight(4);
    // Primitive code 0x2A5, bits the key does not keep (1-4 and the texture field), bit 22 of word 1.
    s.key0 = 0x2A5u << 5 | 0x1Eu | 0x03FF0000u;
    s.key1 = 0x00400101u;
    ASSERT_NE(trail(s), nullptr);
    draw();
    ASSERT_EQ(mRecorder.commandCount(), 1u);
    const PrimRecord& c = mRecorder.command(0);
    EXPECT_EQ(c.mFlags, (mRecorder.list.textureHandle() & 0x3FFu) << 16 | 0x2A5u << 5 | 2u);
    EXPECT_EQ(c.mState, 0x101u);
    EXPECT_EQ(c.mVertexCount, 8u);
    EXPECT_EQ(c.mIndexCount, 10u);
    EXPECT_EQ(trailDrawDepth(c), 10u); // the first point's view depth

    const s16 u[4] = {-32767, -32511, -32255, -31999};
    const u32 alpha[4] = {0, 0x40, 0x40, 0};
    const std::vector<TrailVertex> got = vertices(0);
    for (u32 i = 0; i < 4; ++i) {
        for (u32 k = 0; k < 2; ++k) {
            SCOPED_TRACE(testing::Message() << "point " << i << " vertex " << k);
            const TrailVertex& v = got[2 * i + k];
            EXPECT_EQ(v.x, s.points[i].x);
            EXPECT_EQ(v.y, 0.0f);
            EXPECT_EQ(v.z, -10.0f);
            EXPECT_EQ(v.mColor, (alpha[i] << 24) | 0x102030u);
            EXPECT_EQ(v.u, u[i]);
            EXPECT_EQ(v.v, k == 0 ? -32511 : -32767);
            EXPECT_EQ(v.mVertexWord, 0x1234u);
            EXPECT_EQ(v.mScalar, static_cast<s16>(0x180 - 32768));
            EXPECT_EQ(v.mWidth, k == 0 ? -24 : 24);
            EXPECT_EQ(v.mTangent[0], 255u);
            EXPECT_EQ(v.mTangent[1], 127u);
            EXPECT_EQ(v.mTangent[2], 127u);
            EXPECT_EQ(v.mTextureIndex, 5u);
        }
    }
}

// The encodings on their own: u = 0 and 1, the tangent bytes at -1, 0 and 1.
TEST(TrailVertexCodes, TextureCodesAndTangentBytes) {
    EXPECT_EQ(trailTexCode(0.0f), -32767);
    EXPECT_EQ(static_cast<u16>(trailTexCode(0.0f)), 0x8001u);
    EXPECT_EQ(trailTexCode(1.0f), -32511);
    EXPECT_EQ(trailTexCode(0.5f), -32767 + 128);
    EXPECT_EQ(trailTangentByte(1.0f), 255u);
    EXPECT_EQ(trailTangentByte(0.0f), 127u);
    EXPECT_EQ(trailTangentByte(-1.0f), 0u);
}

// The orientation bits of the key: across (26) exchanges the edges' v, along (27) gives point i
// the u of point n - 1 - i, swap (28) exchanges u and v.
TEST_F(TrailDrawTest, TheOrientationBitsMirrorAndSwapTheTexture) {
    struct Case {
        const char* what;
        u32 f;
        s16 uv[3][4]; // per point: (u, v) of the first vertex, then of the second
    } cases[] = {
        {"plain",
         0,
         {{-32767, -32511, -32767, -32767},
          {-32511, -32511, -32511, -32767},
          {-32255, -32511, -32255, -32767}}},
        {"across",
         1,
         {{-32767, -32767, -32767, -32511},
          {-32511, -32767, -32511, -32511},
          {-32255, -32767, -32255, -32511}}},
        {"along",
         2,
         {{-32255, -32511, -32255, -32767},
          {-32511, -32511, -32511, -32767},
          {-32767, -32511, -32767, -32767}}},
        {"swapped",
         4,
         {{-32767, -32767, -32511, -32767},
          {-32767, -32511, -32511, -32511},
          {-32767, -32255, -32511, -32255}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        buildTrail();
        mRecorder.clear();
        TrailSetup s = straight(3);
        s.key0 = c.f << kOrientationShift;
        ASSERT_NE(trail(s), nullptr);
        draw();
        ASSERT_EQ(mRecorder.commandCount(), 1u);
        const std::vector<TrailVertex> v = vertices(0);
        for (u32 i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(v[2 * i].u, c.uv[i][0]);
            EXPECT_EQ(v[2 * i].v, c.uv[i][1]);
            EXPECT_EQ(v[2 * i + 1].u, c.uv[i][2]);
            EXPECT_EQ(v[2 * i + 1].v, c.uv[i][3]);
        }
    }
}

// An alpha of 0 draws nothing with either code (the faded one computes a fade of 0), but the batch
// is begun all the same; any other code draws nothing at all.
TEST_F(TrailDrawTest, AlphaZeroRecordsNoCommandButBeginsTheBatch) {
    for (const bool directed : {false, true}) {
        SCOPED_TRACE(directed);
        buildTrail(8, kOwnDepth, directed);
        EXPECT_EQ(gen->mDrawCode, directed ? TrailDrawCode::kFaded : TrailDrawCode::kPlain);
        mRecorder.clear();
        ASSERT_NE(trail(straight(3)), nullptr);
        const u32 begun = mRecorder.batchesBegun;
        draw(0);
        EXPECT_EQ(mRecorder.commandCount(), 0u);
        EXPECT_EQ(mRecorder.batchesBegun, begun + 1);
        draw(256);
        EXPECT_EQ(mRecorder.commandCount(), 1u);
    }
    gen->mDrawCode = 12;
    mRecorder.clear();
    draw(256);
    EXPECT_EQ(mRecorder.commandCount(), 0u);
}

// With a UV-offset record the texture starts at its offset; without one (no block offset 374)
// it starts at the cell's u.
TEST_F(TrailDrawTest, AUvOffsetRecordShiftsTheTextureAndNoneLeavesIt) {
    struct Case {
        const char* what;
        bool record;
        f32 uv[2][2]; // per half: u, v
        f32 u0, v;    // at t = 0.5
    } cases[] = {
        {"no record", false, {}, 0.0f, 1.0f},
        // (0.4375, -0.375): v raised by 1.
        {"two halves", true, {{0.25f, -0.5f}, {0.625f, -0.25f}}, 0.4375f, 1.625f},
        {"a zero offset", true, {{0.0f, 0.0f}, {0.0f, 0.0f}}, 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TrailShape s;
        s.particle = [&](EflBuilder& b, u32 at) {
            b.u32At(at, Block::kFlags, kOwnDepth);
            if (c.record)
                b.u16At(at, Block::kUvOffsetBlock, kUvBlockAt);
        };
        build(s);
        gen = generator();
        ASSERT_NE(gen, nullptr);
        gen->mTimeFraction = 0.5f;
        gen->mTimeFraction8 = 128;
        mRecorder.clear();
        TrailParticle* p = trail(straight(3));
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->mUvOffsetAt != 0, c.record);
        if (c.record) {
            cParticleGenerator::TexScroll scroll{};
            std::memcpy(scroll.mUv, c.uv, sizeof scroll.mUv);
            std::memcpy(reinterpret_cast<u8*>(p) + p->mUvOffsetAt, &scroll, sizeof scroll);
        }
        draw();
        ASSERT_EQ(mRecorder.commandCount(), 1u);
        const std::vector<TrailVertex> v = vertices(0);
        EXPECT_EQ(v[0].u, trailTexCode(c.u0));
        EXPECT_EQ(v[2].u, trailTexCode(c.u0 + 1.0f));
        EXPECT_EQ(v[0].v, trailTexCode(c.v));
        EXPECT_EQ(v[1].v, trailTexCode(0.0f));
    }
}

// Two points are the smallest strip; its sort depth is its first point's view depth (0 at the
// camera's plane still drawn), and a trail behind the camera is not drawn.
TEST_F(TrailDrawTest, TheSmallestStripAndItsDepthFromTheFirstPoint) {
    struct Case {
        const char* what;
        f32 z0, z1;
        s32 depth; // -1: not drawn
    } cases[] = {
        {"first point nearer", -10.0f, -20.0f, 10},
        {"first point farther", -20.0f, -10.0f, 20},
        {"at the camera's plane", -0.5f, -10.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        buildTrail();
        mRecorder.clear();
        TrailSetup s;
        s.points = {{0.0f, 0.0f, c.z0, 0.0f}, {0.0f, 1.0f, c.z1, 0.0f}};
        ASSERT_NE(trail(s), nullptr);
        draw();
        ASSERT_EQ(mRecorder.commandCount(), c.depth >= 0 ? 1u : 0u);
        if (c.depth >= 0) {
            EXPECT_EQ(mRecorder.command(0).mVertexCount, 4u);
            EXPECT_EQ(trailDrawDepth(mRecorder.command(0)), static_cast<u32>(c.depth));
            // Each end is the other's neighbour: both fade out.
            for (const TrailVertex& v : vertices(0))
                EXPECT_EQ(trailDrawAlpha(v.mColor), 0u);
        }
    }
}

// The cut draws keep the points up to the end of the first run of long segments; none gives no
// strip. Threshold: squared length above 0.1 at scale 1.
TEST_F(TrailDrawTest, TheCutDrawKeepsThePointsUpToTheFirstRunsEnd) {
    struct Case {
        const char* what;
        std::vector<f32> xs;
        u32 vertices; // 0: no command
    } cases[] = {
        {"short, long, long, short", {0.0f, 0.1f, 1.1f, 2.1f, 2.15f}, 8},
        {"long from the start", {0.0f, 1.0f, 2.0f}, 6},
        {"no long segment", {0.0f, 0.1f, 0.2f}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        buildTrail(8, kOwnDepth | kCutFlag);
        mRecorder.clear();
        TrailSetup s;
        for (const f32 x : c.xs)
            s.points.push_back({x, 0.0f, -10.0f, 0.0f});
        ASSERT_NE(trail(s), nullptr);
        draw();
        ASSERT_EQ(mRecorder.commandCount(), c.vertices != 0 ? 1u : 0u);
        if (c.vertices != 0) {
            EXPECT_EQ(mRecorder.command(0).mVertexCount, c.vertices);
        }
    }
}

// Gathering between the two steps: a list of 3 points with subdivision on is gathered linearly
// (no subdivision below 4 points); 4 points are subdivided into n + k (n - 1).
TEST_F(TrailDrawTest, SubdivisionStartsAtFourPoints) {
    buildTrail(8 | (2u << 16));
    gen->mTimeFraction = 0.25f;
    for (const u32 n : {3u, 4u}) {
        SCOPED_TRACE(n);
        TrailSetup s = straight(n);
        TrailParticle* p = trail(s);
        ASSERT_NE(p, nullptr);
        // The previous step one unit lower: at t = 0.25 every point is 0.75 down.
        Vector4* prev = gen->relativeHalf(*p, p->previousHalf());
        for (u32 i = 0; i < n; ++i)
            prev[i].y -= 1.0f;
        ParticleVertex* points = staging();
        const u32 got = gen->gatherSmoothTrail(*p, points, 2);
        EXPECT_EQ(got, n == 3 ? 3u : 4u + 2u * 3u);
        // Linear gathering: point i blended; the subdivided list keeps the input points every k + 1.
        const u32 every = n == 3 ? 1 : 3;
        for (u32 i = 0; i < n; ++i) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(points[i * every].x, static_cast<f32>(i), 1e-5);
            EXPECT_NEAR(points[i * every].y, -0.75f, 1e-5);
            EXPECT_NEAR(points[i * every].z, -10.0f, 1e-5);
        }
        gen->freeParticle(p);
    }
}

// Seams: u within 255 keeps n; segments adding up to 300 with a budget of 1 get exactly one copy
// of the point before the seam, its u the fraction of that point's; with the budget spent u stays
// at 255; a segment longer than the window is squeezed without a copy.
TEST(TrailSeams, ACopyOfThePointBeforeTheSeamRestartsU) {
    struct Case {
        const char* what;
        std::vector<f32> u;
        u32 budget;
        std::vector<f32> want;
        u32 copiedFrom; // the point the inserted copy repeats, or ~0
    } cases[] = {
        {"within the window", {0.0f, 100.0f, 255.0f}, 1, {0.0f, 100.0f, 255.0f}, ~0u},
        {"300 with budget 1", {0.0f, 150.5f, 300.0f}, 1, {0.0f, 150.5f, 0.5f, 150.0f}, 1},
        {"300 with budget 0", {0.0f, 150.5f, 300.0f}, 0, {0.0f, 150.5f, 255.0f}, ~0u},
        {"600 with budget 1", {0.0f, 200.25f, 400.0f, 600.0f}, 1, {0.0f, 200.25f, 0.25f, 200.0f, 255.0f}, 1},
        {"one long segment", {0.0f, 10.0f, 600.0f}, 1, {0.0f, 10.0f, 90.0f}, ~0u},
        {"a segment of exactly 255", {0.0f, 10.0f, 265.0f}, 1, {0.0f, 10.0f, 0.0f, 255.0f}, 1},
        {"a segment of twice the window", {0.0f, 10.0f, 520.0f}, 1, {0.0f, 10.0f, 0.0f, 255.0f}, 1},
        {"exactly 255 after the seam", {0.0f, 100.0f, 355.0f}, 2, {0.0f, 100.0f, 0.0f, 255.0f}, 1},
        {"one point past the window", {300.0f}, 1, {45.0f}, ~0u},
        {"no points", {}, 1, {}, ~0u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ParticleVertex> points(c.u.size() + c.budget + 1);
        for (u32 i = 0; i < c.u.size(); ++i) {
            points[i] = {};
            points[i].x = static_cast<f32>(i) + 0.5f;
            points[i].u = c.u[i];
            points[i].mColor = 0x11000000u * (i + 1);
        }
        const u32 n =
            cParticleGeneratorTrail::splitTexSeams(points.data(), static_cast<u32>(c.u.size()), c.budget);
        ASSERT_EQ(n, c.want.size());
        for (u32 i = 0; i < n; ++i)
            EXPECT_EQ(points[i].u, c.want[i]) << i;
        if (c.copiedFrom != ~0u) {
            const ParticleVertex& copy = points[c.copiedFrom + 1];
            EXPECT_EQ(copy.x, points[c.copiedFrom].x);
            EXPECT_EQ(copy.mColor, points[c.copiedFrom].mColor);
        }
    }
}

// The age profile of a timed trail (interval 4, no subdivision), worked by hand: the stretches
// past the end, of the fade-out, the hold and the fade-in, then the ends.
TEST_F(TrailDrawTest, TheAgeProfileFadesTheStretchesAndTheEnds) {
    struct Case {
        const char* what;
        u32 options;
        bool recording;
        u16 age, last, recordingEnd, fadeOut, end;
        TrailWindow window;
        u32 n;
        std::vector<u32> alpha;
    } cases[] = {
        // l = 12: one point past the end (10); the fade-out stretch 6..10 takes 2 points at 0 and
        // 1; the hold none; the fade-in (v = 1/5) one at 0.2. The last point's 40 then goes to 0
        // and its neighbour halves.
        {"recording", kTimedFades, true, 0, 0, 5, 6, 10, {4, 8}, 4, {0, 0, 100, 0}},
        // Alpha fading out after recording: 200 - 200 x 5 / 10 = 100; only the fade-in stretch
        // (v = 1/10, o = 4): 0.8, 0.4, 0; then the first point's 80 goes to 0 and its neighbour
        // halves.
        {"alpha fades out", kTimedFades | kAlphaFadesOut, false, 15, 10, 10, 15, 20, {0, 8}, 3, {0, 20, 0}},
        // As the first with six points: the fade-out stretch takes 3 (0, 1, 2: the last held at
        // 255), the hold one (200) and the fade-in one (40); then the ends.
        {"recording, six points", kTimedFades, true, 0, 0, 5, 6, 10, {4, 8}, 6, {0, 0, 200, 255, 100, 0}},
        // A window of no length reaches no stretch: the colour as it is, then the ends (the
        // first end's neighbour halved twice).
        {"no length", kTimedFades, true, 0, 0, 5, 30, 40, {10, 0}, 3, {0, 50, 0}},
        // Eight points over (2, 28): one past the end, the fade-out two (0, 0.5), the hold two, the
        // fade-in three (0.75, 0.25, below 0 held at 0).
        {"a long timed trail",
         kTimedFades,
         true,
         0,
         0,
         8,
         16,
         24,
         {2, 28},
         8,
         {0, 0, 100, 200, 200, 150, 50, 0}},
        // Past the end one point, no fade-out stretch (it starts at the end), two held, one
        // faded in; then the last end.
        {"past the end, then held", kTimedFades, true, 0, 0, 5, 10, 10, {4, 8}, 4, {0, 200, 100, 0}},
        // Faded out to nothing after recording: every stretch transparent, the held ones too.
        {"alpha faded out",
         kTimedFades | kAlphaFadesOut,
         false,
         20,
         10,
         10,
         15,
         20,
         {0, 20},
         8,
         {0, 0, 0, 0, 0, 0, 0, 0}},
        // A single timed point takes its fade-in share (0.2).
        {"one timed point", kTimedFades, true, 0, 0, 5, 6, 10, {4, 8}, 1, {40}},
        // One point: no ends to fade.
        {"one point", 0, true, 0, 0, 5, 6, 10, {4, 8}, 1, {200}},
        // Not timed: the colour as it is, then the ends.
        {"not timed", 0, true, 0, 0, 5, 6, 10, {4, 8}, 4, {0, 100, 100, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        buildTrail(8 | c.options);
        TrailParticle* p = trail(straight(2));
        ASSERT_NE(p, nullptr);
        p->mAge = c.age;
        p->mLastRecord = c.last;
        p->mRecordingEnd = c.recordingEnd;
        p->mFadeOutStart = c.fadeOut;
        p->mEnd = c.end;
        p->mTrailWord = c.recording ? p->mTrailWord | TrailParticle::kRecording
                                    : p->mTrailWord & ~TrailParticle::kRecording;
        ParticleVertex* points = staging();
        gen->fadeTrailColors(*p, points, 0xC8102030u, c.window, c.n, 0);
        for (u32 i = 0; i < c.n; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(trailDrawAlpha(points[i].mColor), c.alpha[i]);
            EXPECT_EQ(points[i].mColor & 0xFFFFFFu, 0x102030u);
        }
    }
}

// Widening from the widening start: over the window (0, 8) with W = 2 the tail's 6 frames widen 3
// of 4 points, the tail by g x 6 and each further point by g x interval less (from W = 0 all of
// them); a growth of 0 or a start past the window leaves every width as it is.
TEST_F(TrailDrawTest, TheTailWidensFromTheWideningStart) {
    struct Case {
        const char* what;
        f32 growth;
        u16 widening;
        std::vector<f32> want;
    } cases[] = {
        {"widening", 0.5f, 2, {5.0f, 3.0f, 1.0f, 2.0f}},
        {"no growth", 0.0f, 2, {2.0f, 2.0f, 2.0f, 2.0f}},
        {"start past the window", 0.5f, 8, {2.0f, 2.0f, 2.0f, 2.0f}},
        {"all widened", 0.5f, 0, {6.0f, 4.0f, 2.0f, 0.0f}},
        {"one point, widened", 0.5f, 0, {6.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        buildTrail(8 | kTimedFades);
        TrailSetup s = straight(2);
        s.width = 2.0f;
        TrailParticle* p = trail(s);
        ASSERT_NE(p, nullptr);
        p->mGrowthRate = c.growth;
        p->mWideningStart = c.widening;
        ParticleVertex* points = staging();
        const u32 n = static_cast<u32>(c.want.size());
        gen->setTrailWidths(*p, points, {0, 8}, n, 0);
        for (u32 i = 0; i < n; ++i)
            EXPECT_EQ(points[i].mWidth, c.want[i]) << i;
    }
}

// A ribbon of no width has no length for the texture: every u stays at the cell's start instead
// of dividing by zero.
TEST_F(TrailDrawTest, AZeroWidthLeavesUAtTheCellsStart) {
    buildTrail();
    TrailSetup s = straight(3);
    s.width = 0.0f;
    TrailParticle* p = trail(s);
    ASSERT_NE(p, nullptr);
    ParticleVertex* points = staging();
    gen->gatherTrailPoints(*p, points, 0);
    gen->setTrailTexCoords(*p, points, {0.0f, 0.0f, 1.0f, 1.0f}, 3);
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(points[i].u, 0.0f) << i;
        EXPECT_EQ(points[i].v, 1.0f) << i;
    }
}

// The texture coordinates: u by arc length from the cell's u, the whole turns taken off (and
// returned); a tail that has been pulled in keeps the texture where it was: u starts at the cut
// length less the way from the stored tail to the drawn first point (without a cut, that way does
// not count).
TEST_F(TrailDrawTest, TheTextureRunsByArcLengthAndStaysWithACutTail) {
    struct Case {
        const char* what;
        f32 cut;
        f32 offset; // the drawn first point is (d, d, d) from the stored tail
        PatternRect cell;
    } cases[] = {
        {"from the cell's u", 0.0f, 0.0f, {0.25f, 0.0f, 1.25f, 0.5f}},
        {"cut 2.5 at the tail", 2.5f, 0.0f, {0.0f, 0.0f, 1.0f, 1.0f}},
        {"cut 2.5, drawn 0.5 on", 2.5f, 0.5f, {0.0f, 0.0f, 1.0f, 1.0f}},
        {"no cut, drawn 0.5 on", 0.0f, 0.5f, {0.0f, 0.0f, 1.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        buildTrail();
        TrailParticle* p = trail(straight(3));
        ASSERT_NE(p, nullptr);
        p->mTailCut = c.cut;
        ParticleVertex* points = staging();
        gen->gatherTrailPoints(*p, points, 0);
        points[0].x += c.offset;
        points[0].y += c.offset;
        points[0].z += c.offset;
        // One texture length a unit of the cell's width; a cut tail moves the start by the cut
        // less the way to the drawn first point; the whole turns go.
        const double perLength = c.cell.ub - c.cell.ua;
        double u = c.cell.ua + (c.cut > 0.0f ? (c.cut - std::sqrt(3.0) * c.offset) * perLength : 0.0);
        const double turns = std::trunc(u);
        u -= turns;
        EXPECT_EQ(gen->setTrailTexCoords(*p, points, c.cell, 3), static_cast<s32>(turns));
        const double d = c.offset;
        const double first = std::sqrt((1.0 - d) * (1.0 - d) + 2.0 * d * d);
        EXPECT_NEAR(points[0].u, u, 1e-5);
        EXPECT_NEAR(points[1].u, u + first * perLength, 1e-5);
        EXPECT_NEAR(points[2].u, u + (first + 1.0) * perLength, 1e-5);
        for (u32 i = 0; i < 3; ++i) {
            EXPECT_EQ(points[i].v, c.cell.vb);
            EXPECT_EQ(points[i].mValue, 0x180);
        }
    }
}

// The smoothed cut: up to 3 points cut as gathered; more are cut first, then a run of more than 3
// points is subdivided and a shorter one copied as it is; no long segment gives none.
TEST_F(TrailDrawTest, TheSmoothedCutCutsFirstAndSubdividesOnlyLongRuns) {
    struct Case {
        const char* what;
        std::vector<f32> xs;
        u32 want;
    } cases[] = {
        {"3 points, all long", {0.0f, 1.0f, 2.0f}, 3},
        {"3 points, none long", {0.0f, 0.1f, 0.2f}, 0},
        {"4 points, all long", {0.0f, 1.0f, 2.0f, 3.0f}, 4 + 3 * 2},
        {"6 points, a run of 5", {0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 4.05f}, 5 + 4 * 2},
        {"6 points, a run of 3", {0.0f, 1.0f, 2.0f, 2.05f, 2.1f, 2.15f}, 3},
        {"6 points, none long", {0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        buildTrail(8 | (2u << 16));
        TrailSetup s;
        // Away from the origin, so that a point left unwritten shows.
        for (const f32 x : c.xs)
            s.points.push_back({x + 5.0f, 0.0f, -10.0f, 0.0f});
        TrailParticle* p = trail(s);
        ASSERT_NE(p, nullptr);
        ParticleVertex* points = staging();
        const u32 got = gen->gatherSmoothCutTrail(*p, points, 2);
        EXPECT_EQ(got, c.want);
        if (got != 0) {
            EXPECT_NEAR(points[0].x, 5.0f, 1e-5);
            EXPECT_NEAR(points[got - 1].x, 5.0f + c.xs[c.want == 3 ? 2 : c.want == 10 ? 3 : 4], 1e-5);
        }
    }
}

// The faded draws take the material's fade: an occlusion material draws nothing while the effect
// system draws no occlusion particles (not even the batch), and one particle each otherwise.
TEST_F(TrailDrawTest, AnOcclusionMaterialDrawsOnlyWhileOcclusionParticlesAreOn) {
    struct Case {
        const char* what;
        u32 materialFlags;
        bool on;
        u32 commands;
        bool point;
    } cases[] = {
        {"occlusion, on", kDrawMaterialOcclusionPoint, true, 2, true},
        {"occlusion, off", kDrawMaterialOcclusionPoint, false, 0, false},
        {"no occlusion", 0, true, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TrailShape s;
        s.particle = [&](EflBuilder& b, u32 at) {
            b.u32At(at, Block::kFlags, kOwnDepth);
            b.u16At(at, kFlagHalf, 1);
            b.u32At(at, kMaterialAt, c.materialFlags);
            b.f32At(at, kMaterialAt + 44, 3.5f); // the occlusion radius
            b.u16At(at, Block::kDirectionBlock, kMaterialAt);
        };
        build(s);
        gen = generator();
        ASSERT_NE(gen, nullptr);
        ASSERT_EQ(gen->mDrawCode, TrailDrawCode::kFaded);
        gen->mTimeFraction = 1.0f;
        gen->mTimeFraction8 = 256;
        (*mScope)->setOcclusionParticleDraw(c.on);
        mRecorder.clear();
        const u32 begun = mRecorder.batchesBegun;
        TrailSetup first = straight(3);
        TrailSetup second = straight(4);
        second.at = {1.0f, 2.0f, -10.0f, 0.0f};
        ASSERT_NE(trail(first), nullptr);
        ASSERT_NE(trail(second), nullptr);
        draw();
        EXPECT_EQ(mRecorder.commandCount(), c.commands);
        EXPECT_EQ(mRecorder.batchesBegun, begun + (c.commands != 0 ? 1 : 0));
        if (c.commands == 0)
            continue; // no batch begun: the list's extras are the last draw's
        const f32* point = static_cast<const f32*>(mRecorder.list.extras().mpOcclusionPoint);
        ASSERT_EQ(point != nullptr, c.point);
        // The last particle's position and the material's radius.
        if (c.point) {
            EXPECT_EQ(std::vector<f32>(point, point + 4), (std::vector<f32>{1.0f, 2.0f, -10.0f, 3.5f}));
        }
    }
}

// The draw picks its variant by the subdivisions and the cut flag, for either code: five points,
// the last segment short, give 5 points plain, 5 + 4 k smoothed, 4 cut and 4 + 3 k smoothed and cut.
TEST_F(TrailDrawTest, EachVariantGathersItsPoints) {
    struct Case {
        u32 k;
        bool cut;
        u32 points;
    } cases[] = {{0, false, 5}, {2, false, 13}, {0, true, 4}, {2, true, 10}};
    for (const bool directed : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "k " << c.k << " cut " << c.cut << " directed " << directed);
            buildTrail(8 | c.k << 16, kOwnDepth | (c.cut ? kCutFlag : 0u), directed,
                       [](EflBuilder& b, u32 at) {
                           // The directed draws fade by the material: everything nearer than 100 is at its
                           // minimum of half the alpha.
                           b.u32At(at, kMaterialAt, kDrawMaterialDistanceFade);
                           b.f32At(at, kMaterialAt + 16, 100.0f).f32At(at, kMaterialAt + 20, 200.0f);
                           b.f32At(at, kMaterialAt + 24, 300.0f).f32At(at, kMaterialAt + 28, 400.0f);
                           b.f32At(at, kMaterialAt + 40, 0.5f);
                           b.u16At(at, Block::kDirectionBlock, kMaterialAt);
                       });
            mRecorder.clear();
            TrailSetup s;
            for (const f32 x : {0.0f, 1.0f, 2.0f, 3.0f, 3.05f})
                s.points.push_back({x, 0.0f, -10.0f, 0.0f});
            ASSERT_NE(trail(s), nullptr);
            draw();
            ASSERT_EQ(mRecorder.commandCount(), 1u);
            EXPECT_EQ(mRecorder.command(0).mVertexCount, 2 * c.points);
            const std::vector<TrailVertex> v = vertices(0);
            EXPECT_EQ(v[0].x, 0.0f);
            EXPECT_NEAR(v[2 * c.points - 1].x, c.cut ? 3.0f : 3.05f, 1e-5);
            // The first point's neighbour at half of 0x80, or of the faded 0x40.
            EXPECT_EQ(trailDrawAlpha(v[2].mColor), directed ? 0x20u : 0x40u);
        }
    }
}

// The cell the first drawn particle's pattern shows textures every trail of the draw; a pattern
// outside the animation reads pattern 0, a frame past its cells cell 0, never past the data.
TEST_F(TrailDrawTest, ThePatternCellIsReadWithinTheAnimation) {
    struct Case {
        const char* what;
        u16 pattern;
        f32 frame;
        u32 cell;
    } cases[] = {
        {"cell 1", 0, 1.0f, 1},
        {"cell 0", 0, 0.0f, 0},
        {"a pattern past the table", 500, 1.0f, 1},
        {"a frame past the pattern", 0, 77.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TrailShape s;
        s.anim = true;
        s.particle = [](EflBuilder& b, u32 at) { b.u32At(at, Block::kFlags, kOwnDepth); };
        build(s);
        gen = generator();
        ASSERT_NE(gen, nullptr);
        gen->mTimeFraction = 1.0f;
        gen->mTimeFraction8 = 256;
        mRecorder.clear();
        TrailParticle* p = trail(straight(3));
        ASSERT_NE(p, nullptr);
        ASSERT_NE(p->mParticleState & kParticleStatePatternBound, 0u);
        p->mPattern.mFlags = FrameAnimCursor::kPlaying;
        p->mPattern.mPattern = c.pattern;
        p->mPattern.mLastFrame = 99;
        p->mFrame[0] = p->mFrame[1] = c.frame;
        draw();
        ASSERT_EQ(mRecorder.commandCount(), 1u);
        const std::vector<TrailVertex> v = vertices(0);
        const f32* rect = kCellRects[c.cell];
        EXPECT_EQ(v[0].u, trailTexCode(rect[0]));
        EXPECT_EQ(v[0].v, trailTexCode(rect[3]));
        EXPECT_EQ(v[1].v, trailTexCode(rect[1]));
    }
}

// The element played by its effect: one particle, attached at the effect, which goes one unit
// along x a frame. Its ring holds the path every second frame up to the head at the particle, and
// the effect's draw records it as one strip whose vertex pairs sit on those points.
TEST_F(TrailDrawTest, PlayedByItsEffectTheTrailLiesOnThePath) {
    TrailShape s;
    s.capacity = 1;
    s.emit = true;
    s.trailWord = 8 | kTimedFades;
    s.interval = 2;
    s.particle = [](EflBuilder& b, u32 at) {
        b.u8At(at, 0, 1); // drawn in view 0
        b.u32At(at, Block::kFlags, kOwnDepth);
        b.u16At(at, Block::kRecordingTime, 1000);
        b.u32At(at, Block::kColorA0, 0xFF808080u);
        b.u32At(at, Block::kColorA1, 0xFF808080u);
    };
    build(s);
    gen = generator();
    ASSERT_NE(gen, nullptr);
    constexpr u32 kFrames = 30;
    for (u32 f = 0; f < kFrames; ++f) {
        mEffect->mPos = {static_cast<f32>(f), 0.0f, -10.0f, 1.0f};
        mEffect->move();
        mEffect->prepareDraw();
        mEffect->lateMove();
    }
    ASSERT_NE(gen->mpActiveHead, nullptr);
    auto& p = static_cast<TrailParticle&>(*gen->mpActiveHead);
    ASSERT_EQ(p.usedPoints(), 8u);
    const Vector4* a = gen->absolutePoints(p);
    const Vector4& at = p.mPos[p.currentHalf()];
    EXPECT_EQ(a[7].x, at.x);
    for (u32 i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a[i].y, 0.0f);
        EXPECT_EQ(a[i].z, -10.0f);
        if (i + 1 < 7) {
            EXPECT_EQ(a[i + 1].x - a[i].x, 2.0f);
        }
    }
    EXPECT_LE(at.x - a[6].x, 2.0f);

    // Drawn at the current step: the pairs sit on the stored points.
    mRecorder.clear();
    gen->mTimeFraction = 1.0f;
    gen->mTimeFraction8 = 256;
    draw();
    ASSERT_EQ(mRecorder.commandCount(), 1u);
    ASSERT_EQ(mRecorder.command(0).mVertexCount, 16u);
    const std::vector<TrailVertex> v = vertices(0);
    for (u32 i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        for (u32 k = 0; k < 2; ++k) {
            EXPECT_EQ(v[2 * i + k].x, a[i].x);
            EXPECT_EQ(v[2 * i + k].y, 0.0f);
            EXPECT_EQ(v[2 * i + k].z, -10.0f);
        }
        EXPECT_EQ(v[2 * i].mWidth, -v[2 * i + 1].mWidth);
    }
}

} // namespace trail_draw_test
