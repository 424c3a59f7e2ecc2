/*
 * Draws chain elements of kind 1 (ribbons), 2 (strips) and 3 (lines) into a recorded batch and
 * compares the commands and vertices with worked values or with a reference cubic computed in
 * doubles. A test usually calls shape to write the point count, subdivisions and trim flag and to
 * size the scratch, then adds chain records and calls drawAll. Loops over several cases call
 * restart in between, so that command counts start from zero again. The helpers that trim,
 * subdivide, colour and size chains are also called directly, without a draw.
 */
#include "engine/effect/e2d/tests/e2d_draw_test_support.h"

#include "engine/effect/draw/fade_factor.h"

#include <cmath>
#include <cstring>

namespace {

using namespace e2d_draw_test;

// The low five bits stay clear, so the expected command flags can OR in 10 for a ribbon or 9 for a
// strip or line. The texture handle goes in from bit 16.
constexpr u32 kE2DChainMaterial = 9u << 5;
// The fixture stores this word in the emitter, and the ribbon test expects it back bit for bit in
// mZWord of the vertices.
constexpr u32 kE2DChainZWord = 0x3E800000u;
// Width and height differ, so a shift by the wrong axis's size would show up in the expected
// positions.
constexpr u16 kE2DChainWrapWidth = 500;
constexpr u16 kE2DChainWrapHeight = 400;

// The cubic through a, b, c, d at parameters 0, 1, 2 and 3, at t (Lagrange form, doubles).
Float2 e2dChainReferenceCubic(const Float2& a, const Float2& b, const Float2& c, const Float2& d, double t) {
    // Each weight is 1 at its own parameter and 0 at the other three: at t = 0, la = -(-1)(-2)(-3)
    // / 6 = 1. Halfway along the middle segment, at t = 1.5, the weights are -0.0625, 0.5625,
    // 0.5625 and -0.0625, which add up to 1.
    const double la = -(t - 1) * (t - 2) * (t - 3) / 6.0;
    const double lb = t * (t - 2) * (t - 3) / 2.0;
    const double lc = -t * (t - 1) * (t - 3) / 2.0;
    const double ld = t * (t - 1) * (t - 2) / 6.0;
    // Narrowing to f32 waits until the sum is complete, which keeps the reference's own rounding
    // well below the tolerances it is compared with.
    return {static_cast<f32>(la * a.x + lb * b.x + lc * c.x + ld * d.x),
            static_cast<f32>(la * a.y + lb * b.y + lc * c.y + ld * d.y)};
}

// The chain of `points` with `s` points of the cubic after each but the last, mirrored at the ends.
std::vector<Float2> e2dChainReferenceSubdivision(const std::vector<Float2>& p, u32 s) {
    // Needs at least one point, since the last one is read without a check. n points give n + (n -
    // 1) * s: 4 points with s = 2 give 10, and a single point comes back alone.
    std::vector<Float2> out;
    const size_t n = p.size();
    for (size_t k = 0; k + 1 < n; ++k) {
        // The first segment has no point before it, so p[0] is used as a mirror for p[1]. For the
        // chain (2, 1), (8, -5) this gives (-4, 7), and the mirror past the end gives (14, -11).
        // The four are then evenly spaced on a line, so a chain of two points stays straight.
        const Float2 a = k == 0 ? Float2{2 * p[0].x - p[1].x, 2 * p[0].y - p[1].y} : p[k - 1];
        const Float2 d =
            k + 2 == n ? Float2{2 * p[n - 1].x - p[n - 2].x, 2 * p[n - 1].y - p[n - 2].y} : p[k + 2];
        out.push_back(p[k]);
        // The segment from p[k] to p[k + 1] covers parameters 1 to 2 of the cubic. With s = 3 the
        // inserted points lie at t = 1.25, 1.5 and 1.75; the stored points are copied exactly
        // rather than evaluated.
        for (u32 j = 1; j <= s; ++j)
            out.push_back(
                e2dChainReferenceCubic(a, p[k], p[k + 1], d, 1.0 + static_cast<double>(j) / (s + 1)));
    }
    // The loop pushes the start of each segment, so the end of the last one is still due.
    out.push_back(p[n - 1]);
    return out;
}

// Adds chain shapes to the shared draw fixture. The scratch belongs to the fixture and reaches the
// element as a bare pointer without a size, so the last call of shape before a draw has to fit the
// chains being drawn.
class E2DChainDrawTest : public E2DDrawFixture {
protected:
    E2DChainDrawTest() { putEmitter(E2DEmitter::kZWord, kE2DChainZWord); }

    // Kind 1-3 with n stored points, s subdivisions and the trim flag; a scratch area of exactly
    // the size the element asks of the unit.
    void shape(u8 kind, u32 n, u32 s = 0, bool trim = false) {
        // The subdivision count sits in the upper four bits of the mode byte, so s runs from 0 to
        // 15, and 15 is stored as 0xF0.
        putParticle(kind == 3 ? E2DParticle::kLineMode : E2DParticle::kStripMode, static_cast<u8>(s << 4));
        // The count is stored in one byte, so n may be at most 255. A larger value would be cut by
        // the cast while the scratch was still sized for the full n.
        putParticle(kind == 3 ? E2DParticle::kLinePoints : E2DParticle::kStripPoints, static_cast<u8>(n));
        // Written for false as well, so that trimming from an earlier shape in the same test does
        // not carry over.
        putParticle(E2DParticle::kOptionByte, static_cast<u8>(trim ? kE2DTrimBit : 0));
        bind(kind);
        // A fresh allocation each time: a reused one keeps its old capacity, and a read past the
        // area would stay inside it unnoticed.
        mScratch = std::vector<u8>(effect2DStripScratchSize(n, s), 0);
    }
    // Adds a record of type P with its points relative to `at`; P has to match the kind passed to
    // shape. With option 0 nothing fades and colour A holds for the whole chain. The returned
    // reference lets a test change the record before it is drawn.
    template <class P>
    P& addChain(Float2 at, const std::vector<Float2>& points, u32 colorA = 0xFF306090u,
                u32 colorB = 0xFF306090u, u32 option = 0) {
        auto& p = addParticle<P>();
        // Both slots of each two-slot field get the same value, so the result does not depend on
        // which of them a draw reads.
        p.mPosition[0] = p.mPosition[1] = at;
        p.mFadedA[0] = p.mFadedA[1] = colorA;
        p.mFadedB[0] = p.mFadedB[1] = colorB;
        // Comes back in the vertices as mDepth = 0x280 - 32768 = -32128.
        p.mIntensity[0] = p.mIntensity[1] = 0x280;
        p.mOption = option;
        for (auto& pass : p.mPass)
            pass = {kE2DChainMaterial, 0x41u};
        setPoints(p, points);
        return p;
    }
    // The widths are half-widths. Vertices carry them times 16, negative on the first side and
    // positive on the second, so the default 2.0 becomes -32 and 32.
    Effect2DRibbonParticle& addRibbon(Float2 at, const std::vector<Float2>& points, f32 widthA = 2.0f,
                                      f32 widthB = 2.0f, u32 colorA = 0xFF306090u, u32 colorB = 0xFF306090u,
                                      u32 option = 0) {
        auto& p = addChain<Effect2DRibbonParticle>(at, points, colorA, colorB, option);
        p.mWidthA[0] = p.mWidthA[1] = widthA;
        p.mWidthB[0] = p.mWidthB[1] = widthB;
        return p;
    }
    // A chain of the bound kind's record.
    Effect2DParticle& addKindChain(u8 kind, Float2 at, const std::vector<Float2>& points) {
        if (kind == 1)
            return addRibbon(at, points);
        if (kind == 2)
            return addChain<Effect2DStripParticle>(at, points);
        return addChain<Effect2DLineParticle>(at, points);
    }
    // The batch is begun again after the clear, so the next draw finds an open one and counts its
    // commands from zero. The shape and the scratch are left alone, but the chain records have to
    // be added again.
    void restart() {
        mBatch.clear();
        mBatch.list.beginBatch(draw(), kBatchType, kBatchKey);
        clearParticles();
    }
    // A draw alpha of 256 leaves the colours as they are; smaller values scale their alpha down.
    void drawAll(u32 alpha = 256, u32 target = 0) {
        mElement.draw(draw(), &mBatch.list, alpha, target, mScratch.data());
    }
    // For a ribbon, v = 2 * i and 2 * i + 1 are the two sides of point i. For a strip or a line, v
    // is the point's own index.
    const Effect2DStripVertex& sv(u32 command, u32 v) const {
        return vertex<Effect2DStripVertex>(command, v);
    }

    std::vector<u8> mScratch;
};

TEST_F(E2DChainDrawTest, ARibbonWritesAVertexPairPerPoint) {
    shape(1, 3);
    // Width A is 2.5 and width B keeps its default of 2.0. With option 0 the width does not fade,
    // so each point is expected at 2.5 * 16 = 40, and none drifts toward 32.
    addRibbon({100.0f, 200.0f}, {{0, 0}, {10, 0}, {20, 0}}, 2.5f);
    // A pool left dirty by an earlier frame: every field of the vertices is written.
    std::memset(mBatch.buffers.base(), 0xA5, mBatch.buffers.mTotalSize);
    drawAll();
    ASSERT_EQ(commandCount(), 1u);
    const PrimRecord& c = command(0);
    EXPECT_EQ(c.mFlags, kE2DChainMaterial | 10u | textureHandle() << 16);
    EXPECT_EQ(c.mState, 0x41u | 0x400000u);
    EXPECT_EQ(c.mReserved, kPrimScreenRibbonVertices);
    EXPECT_EQ(c.mVertexCount, 6u);
    // The index count is the vertex count plus 2, as it is for the strips and lines further down,
    // where 4 vertices give 6 indices and 10 give 12.
    EXPECT_EQ(c.mIndexCount, 8u);
    // The priority field in bits 12 to 26 is expected to be 0 here, which leaves the batch type
    // above it and the low 12 bits of the batch key below it.
    EXPECT_EQ(c.mSortKey, kBatchType << 27 | (kBatchKey & 0xFFFu));
    for (u32 i = 0; i < 3; ++i)
        for (u32 side = 0; side < 2; ++side) {
            const Effect2DStripVertex& v = sv(0, 2 * i + side);
            EXPECT_FLOAT_EQ(v.x, 100.0f + 10.0f * i) << i;
            EXPECT_FLOAT_EQ(v.y, 200.0f) << i;
            EXPECT_EQ(v.mZWord, kE2DChainZWord);
            EXPECT_EQ(v.mColor, 0xFF306090u);
            // Cell 0: left 8, right 40; v from 16 at the first point to 32 at the last.
            EXPECT_EQ(v.u, side == 0 ? 8 : 40) << i;
            EXPECT_EQ(v.v, 16 + 8 * i) << i;
            EXPECT_EQ(v.mZero, 0);
            EXPECT_EQ(v.mDepth, 0x280 - 32768);
            EXPECT_EQ(v.mWidth, side == 0 ? -40 : 40);
            EXPECT_EQ(v.mPad, 0);
            // A direction component from -1 to 1 is stored as a byte from 0 to 255, with zero at
            // 127. This chain runs along +x, hence 255 and 127; one along -x would give 0 and 127.
            EXPECT_EQ(v.mDirection[0], 255) << i;
            EXPECT_EQ(v.mDirection[1], 127) << i;
            EXPECT_EQ(v.mDirection[2], 0);
            EXPECT_EQ(v.mDirection[3], 0);
        }
}

TEST_F(E2DChainDrawTest, ATurnedRibbonRunsUAlongTheChain) {
    shape(1, 3);
    auto& p = addRibbon({0.0f, 0.0f}, {{0, 0}, {0, 10}, {0, 20}});
    // Bit 28 of the draw word turns the texture by a quarter: u now runs along the chain, and v
    // tells the two sides apart.
    p.mPass[0].mDrawWord |= 1u << 28;
    drawAll();
    ASSERT_EQ(commandCount(), 1u);
    // Right 40: the first side from 39 to 8, the second from 40 to 9; v top 16 and bottom 32.
    const u16 firstU[3] = {39, 23, 8};
    // The middle values are truncated: halfway from 39 to 8 is 23.5, stored as 23, and halfway
    // from 40 to 9 is 24.5, stored as 24.
    const u16 secondU[3] = {40, 24, 9};
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(sv(0, 2 * i).u, firstU[i]) << i;
        EXPECT_EQ(sv(0, 2 * i + 1).u, secondU[i]) << i;
        EXPECT_EQ(sv(0, 2 * i).v, 16) << i;
        EXPECT_EQ(sv(0, 2 * i + 1).v, 32) << i;
        // Along +y.
        EXPECT_EQ(sv(0, 2 * i).mDirection[0], 127) << i;
        EXPECT_EQ(sv(0, 2 * i).mDirection[1], 255) << i;
    }
}

TEST_F(E2DChainDrawTest, TheColourAndWidthFadeAlongTheRibbon) {
    shape(1, 5);
    // Colour fade mode 1 and width fade mode 1, both from start 4 (the last point): linear.
    const u32 option = 4u | 4u << 8 | 1u << 16 | 1u << 20;
    addRibbon({0.0f, 0.0f}, {{0, 0}, {4, 0}, {8, 0}, {12, 0}, {16, 0}}, 1.0f, 3.0f, 0xFF000000u, 0x7F402010u,
              option);
    drawAll();
    ASSERT_EQ(commandCount(), 1u);
    // Each step is a quarter of the way from A to B. The top byte falls by 32 at a time from 255
    // to 127, while the lower three rise by 0x10, 0x08 and 0x04.
    const u32 colors[5] = {0xFF000000u, 0xDF100804u, 0xBF201008u, 0x9F30180Cu, 0x7F402010u};
    for (u32 i = 0; i < 5; ++i) {
        EXPECT_EQ(sv(0, 2 * i).mColor, colors[i]) << i;
        // Both sides of a point share its colour, so the fade runs along the ribbon and not across
        // it.
        EXPECT_EQ(sv(0, 2 * i + 1).mColor, colors[i]) << i;
        // Half-widths 1 to 3 in steps of 0.5, times 16.
        EXPECT_EQ(sv(0, 2 * i + 1).mWidth, static_cast<s16>(16 + 8 * i)) << i;
    }
}

TEST_F(E2DChainDrawTest, FadeModesAndStartsAreReadFromTheirOwnBitsOfTheFadeWord) {
    // Mode 4 from point 2 of 5: the colour (and the ribbon's width) follow the fade factor.
    const std::vector<Float2> points = {{0, 0}, {4, 0}, {8, 0}, {12, 0}, {16, 0}};
    for (u8 kind : {u8{1}, u8{2}}) {
        // Without the cast a u8 would be printed as a character instead of a number.
        SCOPED_TRACE(static_cast<u32>(kind));
        shape(kind, 5);
        restart();
        // A ribbon's option holds the colour start from bit 0, the width start from bit 8, the
        // colour mode from bit 16 and the width mode from bit 20. A strip has its colour mode at
        // bit 8 already, where a ribbon has the width start, so one layout cannot serve both
        // kinds.
        if (kind == 1)
            addRibbon({0, 0}, points, 1.0f, 3.0f, 0xFF000000u, 0xFF0000C0u,
                      2u | 2u << 8 | 4u << 16 | 4u << 20);
        else
            addChain<Effect2DStripParticle>({0, 0}, points, 0xFF000000u, 0xFF0000C0u, 2u | 4u << 8);
        drawAll();
        ASSERT_EQ(commandCount(), 1u);
        const u32 perPoint = kind == 1 ? 2 : 1;
        for (u32 i = 0; i < 5; ++i) {
            const f32 t = calcFadeFactor(4, 2, 4, i);
            // The factor is cut to 256ths before the multiplication, and the expected value has to
            // repeat both truncations. At t = 0.5 it is 0xC0 * 128 >> 8 = 0x60. Alpha is 255 in
            // both colours, so the low byte is the one that changes.
            const u32 red = (0xC0u * static_cast<u32>(256.0f * t)) >> 8;
            EXPECT_EQ(sv(0, perPoint * i).mColor, 0xFF000000u | red) << i;
            if (kind == 1) {
                // At t = 0.5 the half-width is 1 + 2 * 0.5 = 2, stored as 32.
                EXPECT_EQ(sv(0, 2 * i + 1).mWidth, static_cast<s16>((1.0f + 2.0f * t) * 16.0f)) << i;
            }
        }
    }
}

TEST_F(E2DChainDrawTest, ARibbonsWidthTakesTheUniformScale) {
    shape(1, 2);
    // The scale applies to the reference position, the points and the width alike. The second
    // point lands at (10 + 10) * 2 = 40, and the half-width becomes 2.5 * 2 * 16 = 80.
    mUnit.mEffectScale = 2.0f;
    addRibbon({10.0f, 5.0f}, {{0, 0}, {10, 0}}, 2.5f, 2.5f);
    drawAll();
    ASSERT_EQ(commandCount(), 1u);
    for (u32 i = 0; i < 2; ++i) {
        EXPECT_FLOAT_EQ(sv(0, 2 * i).x, 20.0f + 20.0f * i) << i;
        EXPECT_EQ(sv(0, 2 * i).mWidth, -80) << i;
        EXPECT_EQ(sv(0, 2 * i + 1).mWidth, 80) << i;
    }
}

TEST_F(E2DChainDrawTest, AChainCarriesTheParameterRecordOnlyWhenItsMaterialWordNeedsIt) {
    for (u8 kind : {u8{1}, u8{2}, u8{3}}) {
        // The two values differ in bit 0x80 alone, the bit that decides whether the command gets a
        // state block.
        for (const u32 flags : {0x41u, 0xC1u}) {
            SCOPED_TRACE(testing::Message() << "kind " << u32{kind} << ", flags " << flags);
            shape(kind, 2);
            restart();
            Effect2DParticle& p = addKindChain(kind, {0, 0}, {{0, 0}, {10, 0}});
            for (auto& pass : p.mPass)
                pass.mPassFlags = flags;
            drawAll();
            ASSERT_EQ(commandCount(), 1u);
            EXPECT_EQ(command(0).mpStateBlock != nullptr, (flags & 0x80u) != 0);
        }
    }
}

TEST_F(E2DChainDrawTest, AnInvisibleColourSkipsTheChain) {
    // Mode 0 takes its colour from A alone, so an opaque B does not save a chain whose A is clear.
    // With a fade both ends count, and the chain is skipped when neither of them shows.
    const struct {
        const char* name;
        u32 mode;
        u32 colorA, colorB;
        u32 alpha;
        bool drawn;
    } cases[] = {
        {"one colour, A clear, B opaque", 0, 0x00FFFFFFu, 0xFFFFFFFFu, 256, false},
        {"fading, A clear, B opaque", 1, 0x00FFFFFFu, 0xFFFFFFFFu, 256, true},
        {"fading, both clear", 1, 0x00FFFFFFu, 0x00FFFFFFu, 256, false},
        {"one colour, alpha 1 at half draw alpha", 0, 0x01FFFFFFu, 0xFFFFFFFFu, 128, false},
        {"one colour, alpha 1", 0, 0x01FFFFFFu, 0x00FFFFFFu, 256, true},
        {"fading, A alpha 1, B clear", 1, 0x01FFFFFFu, 0x00FFFFFFu, 256, true},
        {"fading, A clear, B alpha 1", 1, 0x00FFFFFFu, 0x01FFFFFFu, 256, true},
        {"one colour, opaque", 0, 0xFFFFFFFFu, 0x00FFFFFFu, 256, true},
    };
    // Visibility depends on the alpha after scaling, not on the stored one. A stored alpha of 1
    // shows at draw alpha 256, but at 128 it becomes 1 * 128 >> 8 = 0 and the chain is skipped.
    for (const auto& c : cases) {
        for (u8 kind : {u8{1}, u8{2}, u8{3}}) {
            shape(kind, 3);
            restart();
            // The 2 is the fade start, the last of the three points. The mode goes in at bit 16
            // for a ribbon but at bit 8 for strips and lines.
            const u32 option = kind == 1 ? c.mode << 16 | 2u : c.mode << 8 | 2u;
            if (kind == 1)
                addRibbon({0, 0}, {{0, 0}, {5, 0}, {10, 0}}, 1.0f, 1.0f, c.colorA, c.colorB, option);
            else if (kind == 2)
                addChain<Effect2DStripParticle>({0, 0}, {{0, 0}, {5, 0}, {10, 0}}, c.colorA, c.colorB,
                                                option);
            else
                addChain<Effect2DLineParticle>({0, 0}, {{0, 0}, {5, 0}, {10, 0}}, c.colorA, c.colorB, option);
            drawAll(c.alpha);
            EXPECT_EQ(commandCount(), c.drawn ? 1u : 0u) << c.name << ", kind " << u32{kind};
        }
    }
}

TEST_F(E2DChainDrawTest, TrimmingKeepsTheRunBetweenCoincidentEnds) {
    const struct {
        const char* name;
        std::vector<Float2> points;
        std::vector<f32> xs; // drawn x, relative to the reference point
    } cases[] = {
        {"first three coincide", {{0, 0}, {0, 0}, {0.2f, 0}, {10, 0}, {20, 0}}, {0.2f, 10, 20}},
        {"last three coincide", {{0, 0}, {10, 0}, {20, 0}, {20.1f, 0.1f}, {20.1f, 0.1f}}, {0, 10, 20}},
        {"none coincide", {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}, {0, 1, 2, 3, 4}},
        {"all coincide", {{1, 1}, {1, 1}, {1.1f, 1}, {1, 1.1f}, {1, 1}}, {}},
        // An even count leaves no padding after the point area: a run reaching the last point
        // copied one point too far reads (and from the first point writes) past the scratch.
        {"four points, the run reaching the last", {{0, 0}, {0.1f, 0}, {10, 0}, {20, 0}}, {0.1f, 10, 20}},
        {"two points, none coincide", {{0, 0}, {10, 0}}, {0, 10}},
    };
    // Neighbours count as coincident when they are very close, not just when equal: a gap of 0.2
    // does, a gap of 1 does not. Of the leading coincident points the last one is kept, so the
    // first case starts at 0.2 and not at 0.
    for (const auto& c : cases) {
        shape(2, static_cast<u32>(c.points.size()), 0, true);
        restart();
        addChain<Effect2DStripParticle>({50.0f, 60.0f}, c.points);
        drawAll();
        // Without two neighbours that lie apart there is no run. Then no command may be recorded,
        // and there are no vertices to read.
        ASSERT_EQ(commandCount(), c.xs.empty() ? 0u : 1u) << c.name;
        if (c.xs.empty())
            continue;
        ASSERT_EQ(command(0).mVertexCount, c.xs.size()) << c.name;
        for (u32 i = 0; i < c.xs.size(); ++i)
            EXPECT_FLOAT_EQ(sv(0, i).x, 50.0f + c.xs[i]) << c.name << " point " << i;
    }
}

TEST_F(E2DChainDrawTest, AShortTrimmedRunIsPaddedToFourPointsBeforeSubdividing) {
    // Both chains store five points, enough for subdivision, and lose two of them at one end or
    // split over both ends.
    const struct {
        const char* name;
        std::vector<Float2> stored;
        u32 first; // of the three kept points
    } cases[] = {
        {"points 1-3 kept", {{0, 0}, {0.1f, 0}, {9, 3}, {20, -4}, {20.1f, -4.1f}}, 1},
        // What was trimmed off the end still lies past the run: the padding ends at the run's end.
        {"points 0-2 kept", {{0, 0}, {9, 3}, {20, -4}, {20.1f, -4.1f}, {20.2f, -4.2f}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shape(2, 5, 2, true);
        restart();
        addChain<Effect2DStripParticle>({0.0f, 0.0f}, c.stored);
        drawAll();
        ASSERT_EQ(commandCount(), 1u);
        // Four padded points with 2 more in each of the 3 gaps make 10. Three points subdivided as
        // they are would give 3 + 2 * 2 = 7.
        EXPECT_EQ(command(0).mVertexCount, 4u + 3u * 2u);
        EXPECT_EQ(command(0).mIndexCount, 12u);
        const Float2 p0 = c.stored[c.first], p1 = c.stored[c.first + 1], p2 = c.stored[c.first + 2];
        // The middle kept point is replaced by two points, each two thirds of the way toward it
        // from one end. For (0, 0), (9, 3), (20, -4) these are (6, 2) and about (12.67, 0.67).
        const std::vector<Float2> padded = {p0,
                                            {p0.x + 2 * (p1.x - p0.x) / 3, p0.y + 2 * (p1.y - p0.y) / 3},
                                            {p2.x + 2 * (p1.x - p2.x) / 3, p2.y + 2 * (p1.y - p2.y) / 3},
                                            p2};
        const std::vector<Float2> expected = e2dChainReferenceSubdivision(padded, 2);
        ASSERT_EQ(expected.size(), 10u);
        for (u32 i = 0; i < 10; ++i) {
            EXPECT_NEAR(sv(0, i).x, expected[i].x, 1e-4f) << i;
            EXPECT_NEAR(sv(0, i).y, expected[i].y, 1e-4f) << i;
        }
    }
}

TEST_F(E2DChainDrawTest, ATrimmedRunOfTwoPointsIsPaddedAlongItsOneSegment) {
    shape(2, 5, 2, true);
    // Trimming keeps points 2 and 3.
    const std::vector<Float2> stored = {{0, 0}, {0.1f, 0}, {0.2f, 0}, {9, 3}, {9.1f, 3}};
    addChain<Effect2DStripParticle>({0.0f, 0.0f}, stored);
    drawAll();
    ASSERT_EQ(commandCount(), 1u);
    ASSERT_EQ(command(0).mVertexCount, 4u + 3u * 2u);
    const Float2 p0 = stored[2], p1 = stored[3];
    // The added points lie at one and two thirds of the segment from (0.2, 0) to (9, 3), about
    // (3.13, 1) and (6.07, 2). All four are evenly spaced on a line, so the ten drawn points
    // divide it into nine equal steps.
    const std::vector<Float2> padded = {p0,
                                        {p0.x + (p1.x - p0.x) / 3, p0.y + (p1.y - p0.y) / 3},
                                        {p0.x + 2 * (p1.x - p0.x) / 3, p0.y + 2 * (p1.y - p0.y) / 3},
                                        p1};
    const std::vector<Float2> expected = e2dChainReferenceSubdivision(padded, 2);
    for (u32 i = 0; i < 10; ++i) {
        EXPECT_NEAR(sv(0, i).x, expected[i].x, 1e-4f) << i;
        EXPECT_NEAR(sv(0, i).y, expected[i].y, 1e-4f) << i;
    }
}

// The most subdivisions the mode holds: the drawn points fill their area up to the stored copy.
TEST_F(E2DChainDrawTest, FifteenSubdivisionsDrawTheWholeCubicFromTheScratchArea) {
    // Four stored points with 15 in each of the 3 gaps make 49 drawn points. They take 49 * 8 =
    // 392 bytes of an area rounded up to 400.
    shape(2, 4, 15);
    const std::vector<Float2> stored = {{0, 0}, {10, 8}, {25, -3}, {30, 12}};
    addChain<Effect2DStripParticle>({0.0f, 0.0f}, stored);
    drawAll();
    ASSERT_EQ(commandCount(), 1u);
    const std::vector<Float2> expected = e2dChainReferenceSubdivision(stored, 15);
    ASSERT_EQ(command(0).mVertexCount, expected.size());
    for (u32 i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(sv(0, i).x, expected[i].x, 1e-3f) << i;
        EXPECT_NEAR(sv(0, i).y, expected[i].y, 1e-3f) << i;
    }
}

TEST_F(E2DChainDrawTest, AFullTrimmedRunOfFourStoredPointsIsSubdividedAsItIs) {
    // No neighbours coincide, so trimming keeps all four points and no padding is due. The result
    // has to match the untrimmed chain: 4 + 3 = 7 points on the cubic through the stored ones.
    shape(2, 4, 1, true);
    const std::vector<Float2> stored = {{0, 0}, {10, 8}, {25, -3}, {30, 12}};
    addChain<Effect2DStripParticle>({0.0f, 0.0f}, stored);
    drawAll();
    ASSERT_EQ(commandCount(), 1u);
    const std::vector<Float2> expected = e2dChainReferenceSubdivision(stored, 1);
    ASSERT_EQ(command(0).mVertexCount, expected.size());
    for (u32 i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(sv(0, i).x, expected[i].x, 1e-4f) << i;
        EXPECT_NEAR(sv(0, i).y, expected[i].y, 1e-4f) << i;
    }
}

// The drawn limit is n + (n - 1) * s, with 0 for no points, where n - 1 would wrap in a u32. The
// areas of 8 bytes per point are rounded up to 16: 5 points with s = 3 draw 17, so 136 bytes
// become 144 and the stored 40 become 48.
TEST(E2DChainScratchTest, DrawnPointsAndScratchSizeFollowTheSubdivisions) {
    const struct {
        u32 n, s;
        u32 drawn;
        u32 bytes; // 64 per drawn point, 8 per drawn point, 8 per stored point when subdivided
    } cases[] = {
        {0, 0, 0, 0},
        {0, 3, 0, 0},
        {1, 0, 1, 64 + 16},
        {1, 2, 1, 64 + 16 + 16},
        {4, 0, 4, 256 + 32},
        {4, 1, 7, 448 + 64 + 32},
        {5, 3, 17, 1088 + 144 + 48},
    };
    // Space for the stored copy depends on s being nonzero, not on points really being added: one
    // point with s = 2 still draws one point but takes 16 bytes more than with s = 0.
    for (const auto& c : cases) {
        EXPECT_EQ(effect2DDrawnPointLimit(c.n, c.s), c.drawn) << c.n << " points, " << c.s;
        EXPECT_EQ(effect2DStripScratchSize(c.n, c.s), c.bytes) << c.n << " points, " << c.s;
    }
}

TEST_F(E2DChainDrawTest, ChainsOfFewerThanFourStoredPointsAreNeverSubdivided) {
    // The stored count decides, not the kept one. Three stored points stay three even with
    // trimming on, whereas five stored points trimmed to three are padded and subdivided.
    for (bool trim : {false, true}) {
        shape(2, 3, 2, trim);
        restart();
        addChain<Effect2DStripParticle>({0.0f, 0.0f}, {{0, 0}, {5, 5}, {10, 0}});
        drawAll();
        ASSERT_EQ(commandCount(), 1u) << trim;
        EXPECT_EQ(command(0).mVertexCount, 3u) << trim;
        EXPECT_FLOAT_EQ(sv(0, 1).x, 5.0f) << trim;
        EXPECT_FLOAT_EQ(sv(0, 1).y, 5.0f) << trim;
    }
}

TEST_F(E2DChainDrawTest, SubdividedPointsLieOnTheCubicAndTheFadeStartFollowsThem) {
    // With one subdivision, stored point k is drawn at index 2 * k, so a fade start given in
    // stored points has to be doubled as well.
    shape(1, 4, 1);
    const std::vector<Float2> stored = {{0, 0}, {10, 8}, {25, -3}, {30, 12}};
    // Colour fade mode 4 (up to the start, then full) from stored point 3: along the 7 drawn
    // points the start is point 6.
    addRibbon({0.0f, 0.0f}, stored, 1.0f, 1.0f, 0xFF000000u, 0xFF0000C0u, 3u | 4u << 16);
    drawAll();
    ASSERT_EQ(commandCount(), 1u);
    ASSERT_EQ(command(0).mVertexCount, 2u * 7u);
    const std::vector<Float2> expected = e2dChainReferenceSubdivision(stored, 1);
    for (u32 i = 0; i < 7; ++i) {
        EXPECT_NEAR(sv(0, 2 * i).x, expected[i].x, 1e-4f) << i;
        EXPECT_NEAR(sv(0, 2 * i).y, expected[i].y, 1e-4f) << i;
        // 0xC0 x trunc(256 i / 6) >> 8.
        const u32 red = (0xC0u * static_cast<u32>(256 * i / 6)) >> 8;
        // At i = 1 the factor is 42 and the low byte 192 * 42 >> 8 = 31; at i = 6 it is 256 and
        // the full 0xC0 appears. A start left at 3 would reach full colour halfway along.
        EXPECT_EQ(sv(0, 2 * i).mColor, 0xFF000000u | red) << i;
    }
}

TEST_F(E2DChainDrawTest, SubdivisionMatchesTheCubicThroughFourNeighbours) {
    // Two points are continued by their mirrors at both ends.
    const std::vector<std::vector<Float2>> chains = {{{0, 0}, {3, 7}, {-2, 11}, {6, 15}, {14, 9}},
                                                     {{2, 1}, {8, -5}}};
    for (const std::vector<Float2>& points : chains) {
        for (u32 s : {1u, 3u, 15u}) {
            SCOPED_TRACE(testing::Message() << points.size() << " points, " << s);
            // The output has to be sized before the call, as the function gets only a pointer: 5
            // points with s = 15 need 65 places. Called directly it subdivides even two points;
            // the minimum of four stored points applies to drawing.
            std::vector<Float2> out(points.size() + (points.size() - 1) * s);
            const u32 count =
                subdivideStripPoints(out.data(), points.data(), static_cast<u32>(points.size()), s);
            const std::vector<Float2> expected = e2dChainReferenceSubdivision(points, s);
            ASSERT_EQ(count, expected.size());
            for (u32 i = 0; i < count; ++i) {
                EXPECT_NEAR(out[i].x, expected[i].x, 1e-4f) << i;
                EXPECT_NEAR(out[i].y, expected[i].y, 1e-4f) << i;
            }
        }
    }
}

TEST_F(E2DChainDrawTest, StripTextureCoordinatesRunAlongTheCell) {
    const E2DTestCell& cell = kCells[0];
    const struct {
        const char* name;
        u16 orientation;
        Float2 start, end;
    } cases[] = {
        {"along u", 0x1000, {cell.ua, cell.vb}, {cell.ub, cell.vb}},
        {"along u, reversed", 0x1100, {cell.ub, cell.vb}, {cell.ua, cell.vb}},
        {"along v", 0, {cell.ua, cell.va}, {cell.ua, cell.vb}},
        {"along v, reversed", 0x200, {cell.ua, cell.vb}, {cell.ua, cell.va}},
    };
    for (const auto& c : cases) {
        shape(2, 5);
        restart();
        auto& p = addChain<Effect2DStripParticle>({0, 0}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}});
        // The orientation belongs to the record, so it is set between adding the chain and drawing
        // it.
        p.mCursor.mFlags = c.orientation;
        drawAll();
        ASSERT_EQ(commandCount(), 1u) << c.name;
        for (u32 i = 0; i < 5; ++i) {
            const f32 u = c.start.x + (c.end.x - c.start.x) * static_cast<f32>(i) / 4.0f;
            const f32 v = c.start.y + (c.end.y - c.start.y) * static_cast<f32>(i) / 4.0f;
            // Coordinates are stored in steps of 1/4096 and cut toward zero, so 0.5 becomes 2048.
            // The casts to s16 make the comparison independent of the field's own signedness.
            EXPECT_EQ(static_cast<s16>(sv(0, i).u), static_cast<s16>(std::trunc(u * 4096.0f))) << c.name << i;
            EXPECT_EQ(static_cast<s16>(sv(0, i).v), static_cast<s16>(std::trunc(v * 4096.0f))) << c.name << i;
        }
    }
}

TEST_F(E2DChainDrawTest, StripsAndLinesWriteOneVertexPerPoint) {
    // The strip has to come first: the line case clears the textures in mInfo and the loop does
    // not put them back, while the strip expects its texture handle in the command.
    for (u8 kind : {u8{2}, u8{3}}) {
        shape(kind, 4);
        restart();
        if (kind == 3) {
            // Lines bind no texture, and read their shape from their own fields, not the strip's.
            for (auto& t : mInfo.mpTexture)
                t = nullptr;
            // If a line used these two fields it would have two stored points instead of the four
            // vertices expected below.
            putParticle(E2DParticle::kStripMode, u8{0x30});
            putParticle(E2DParticle::kStripPoints, u8{2});
            addChain<Effect2DLineParticle>({7, 8}, {{0, 0}, {1, 2}, {3, 4}, {5, 6}});
        } else {
            addChain<Effect2DStripParticle>({7, 8}, {{0, 0}, {1, 2}, {3, 4}, {5, 6}});
        }
        // The fill gives the zero checks below their meaning: a field the draw left unwritten
        // would hold 0xA5 bytes and not 0.
        std::memset(mBatch.buffers.base(), 0xA5, mBatch.buffers.mTotalSize); // dirty from an earlier frame
        drawAll();
        ASSERT_EQ(commandCount(), 1u) << u32{kind};
        const PrimRecord& c = command(0);
        EXPECT_EQ(c.mFlags, kE2DChainMaterial | 9u | (kind == 2 ? textureHandle() << 16 : 0u)) << u32{kind};
        EXPECT_EQ(c.mState, 0x41u) << u32{kind};
        EXPECT_EQ(c.mReserved, kind == 2 ? kPrimScreenStripVertices : kPrimScreenLineVertices)
            << "drawn at their screen points over their own layout";
        EXPECT_EQ(c.mVertexCount, 4u);
        EXPECT_EQ(c.mIndexCount, 6u);
        EXPECT_FLOAT_EQ(sv(0, 3).x, 12.0f);
        EXPECT_FLOAT_EQ(sv(0, 3).y, 14.0f);
        EXPECT_EQ(sv(0, 3).mDepth, 0x280 - 32768);
        if (kind == 3) {
            EXPECT_EQ(sv(0, 3).u, 0);
            EXPECT_EQ(sv(0, 3).v, 0);
        }
        EXPECT_EQ(sv(0, 3).mWidth, 0);
        EXPECT_EQ(sv(0, 3).mZero, 0);
        EXPECT_EQ(sv(0, 3).mPad, 0);
        for (u32 b = 0; b < 4; ++b)
            EXPECT_EQ(sv(0, 3).mDirection[b], 0) << b;
    }
}

TEST_F(E2DChainDrawTest, APointWhoseNeighboursCoincideHasNoDirection) {
    shape(1, 3);
    addRibbon({0, 0}, {{0, 0}, {5, 0}, {0, 0}});
    drawAll();
    ASSERT_EQ(commandCount(), 1u);
    // An inner point takes its direction from the point before it to the point after it. Here both
    // are (0, 0), so there is no length to normalise and both bytes stay at 127. The ends use
    // their single segment, +x at the first point and -x at the last.
    const u8 expected[3][2] = {{255, 127}, {127, 127}, {0, 127}};
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(sv(0, 2 * i).mDirection[0], expected[i][0]) << i;
        EXPECT_EQ(sv(0, 2 * i).mDirection[1], expected[i][1]) << i;
    }
}

TEST_F(E2DChainDrawTest, WrapAroundOfARibbonCountsItsWidth) {
    const struct {
        const char* name;
        f32 width;
        std::vector<f32> xs; // first point of each command
    } cases[] = {
        {"widened past the right edge",
         4.0f,
         {kE2DChainWrapWidth - 2.0f - kE2DChainWrapWidth, kE2DChainWrapWidth - 2.0f}},
        {"narrow", 0.5f, {kE2DChainWrapWidth - 2.0f}},
    };
    for (const auto& c : cases) {
        shape(1, 2);
        setCanvas(kE2DChainWrapWidth, kE2DChainWrapHeight);
        // The flags go onto the element itself, so they are set after shape has bound it.
        Effect2DDrawTestAccess::setDrawFlags(mElement, E2DEmitter::kWrapX | E2DEmitter::kWrapY);
        restart();
        // At x = 498 a half-width of 4 reaches 502, past the canvas width of 500, so a copy
        // shifted by -500 is drawn first. With 0.5 the reach is 498.5 and one command is enough.
        // The second point lies 10 to the left, clear of both edges.
        addRibbon({kE2DChainWrapWidth - 2.0f, 100.0f}, {{0, 0}, {-10, 0}}, c.width, c.width);
        drawAll();
        ASSERT_EQ(commandCount(), c.xs.size()) << c.name;
        for (u32 i = 0; i < c.xs.size(); ++i) {
            EXPECT_FLOAT_EQ(sv(i, 0).x, c.xs[i]) << c.name << " " << i;
            EXPECT_FLOAT_EQ(sv(i, 2).x, c.xs[i] - 10.0f) << c.name << " " << i;
            EXPECT_FLOAT_EQ(sv(i, 0).y, 100.0f) << c.name << " " << i;
        }
    }
}

TEST_F(E2DChainDrawTest, AChainCrossingEveryEdgeIsDrawnWithAllEightCopiesThenItself) {
    // Wider and taller than the canvas: the box crosses all four edges, so both shifts on each
    // axis and their four combinations.
    const f32 w = kE2DChainWrapWidth;
    const f32 h = kE2DChainWrapHeight;
    // Command c is compared with offsets[c], so the order is part of the check: shifts in x,
    // shifts in y, the four corners, and the unshifted chain last.
    const Float2 offsets[9] = {{w, 0}, {-w, 0}, {0, h}, {0, -h}, {w, h}, {w, -h}, {-w, h}, {-w, -h}, {0, 0}};
    // Around this position the two points land at (-10, -10) and (510, 410), 10 past each edge.
    const Float2 at{250.0f, 200.0f};
    const std::vector<Float2> points = {{-260, -210}, {260, 210}};
    for (u8 kind : {u8{1}, u8{2}, u8{3}}) {
        SCOPED_TRACE(u32{kind});
        shape(kind, 2);
        setCanvas(kE2DChainWrapWidth, kE2DChainWrapHeight);
        Effect2DDrawTestAccess::setDrawFlags(mElement, E2DEmitter::kWrapX | E2DEmitter::kWrapY);
        restart();
        addKindChain(kind, at, points);
        drawAll();
        ASSERT_EQ(commandCount(), 9u);
        const u32 perPoint = kind == 1 ? 2 : 1;
        for (u32 c = 0; c < 9; ++c) {
            EXPECT_EQ(command(c).mVertexCount, 2u * perPoint) << c;
            for (u32 i = 0; i < 2; ++i) {
                EXPECT_FLOAT_EQ(sv(c, perPoint * i).x, at.x + points[i].x + offsets[c].x)
                    << c << " point " << i;
                EXPECT_FLOAT_EQ(sv(c, perPoint * i).y, at.y + points[i].y + offsets[c].y)
                    << c << " point " << i;
            }
        }
    }
}

TEST_F(E2DChainDrawTest, AStripBoxIsNotWidened) {
    // The box takes every point: the one reaching out may be the first or the last.
    for (const u32 out : {1u, 0u}) {
        SCOPED_TRACE(out == 0 ? "first point out" : "last point out");
        shape(2, 2);
        restart();
        setCanvas(kE2DChainWrapWidth, kE2DChainWrapHeight);
        Effect2DDrawTestAccess::setDrawFlags(mElement, E2DEmitter::kWrapX);
        std::vector<Float2> points = {{0, 0}, {0, 0}};
        points[out] = {-5, 0};
        // The position 503 is folded back by the canvas width to 3, and the points then span -2 to
        // 3. That crosses the left edge but not the right one, so a single copy is due.
        addChain<Effect2DStripParticle>({kE2DChainWrapWidth + 3.0f, 10.0f}, points);
        drawAll();
        // Folded to 3, its points reach -2: a copy at +W first.
        ASSERT_EQ(commandCount(), 2u);
        // 1 - out is the point that stays on the reference position, so the same checks serve
        // whichever end reaches out.
        EXPECT_FLOAT_EQ(sv(0, 1 - out).x, 3.0f + kE2DChainWrapWidth);
        EXPECT_FLOAT_EQ(sv(1, 1 - out).x, 3.0f);
        EXPECT_FLOAT_EQ(sv(1, out).x, -2.0f);
    }
}

// An element whose records carry no stored points has no chains to draw.
TEST_F(E2DChainDrawTest, AChainElementWithoutStoredPointsDrawsNothing) {
    for (u8 kind : {u8{1}, u8{2}, u8{3}}) {
        shape(kind, 2);
        restart();
        addKindChain(kind, {1, 1}, {{0, 0}, {10, 0}});
        // Binds the same data again, this time with 0 as the last argument. The record added above
        // is still there, so the empty result comes from the binding and not from a lack of
        // particles.
        const EffectDataView body(mBody.data(), static_cast<u32>(mBody.size()));
        Effect2DDrawTestAccess::bind(mElement, &mUnit, body, body.from(mEmitterAt), body.from(mParticleAt),
                                     kind, &mInfo, 0);
        drawAll();
        EXPECT_EQ(commandCount(), 0u) << u32{kind};
    }
}

TEST_F(E2DChainDrawTest, PointColoursAreSetOnlyAlongTwoPointsOrMore) {
    Effect2DStripPoint records[2] = {};
    shape(1, 2);
    auto& ribbon = addRibbon({0, 0}, {{0, 0}, {5, 0}});
    EXPECT_FALSE(mElement.setRibbonPointColors(ribbon, records, 256, 1, {1.0f, 1.0f}));
    EXPECT_TRUE(mElement.setRibbonPointColors(ribbon, records, 256, 2, {1.0f, 1.0f}));
    shape(2, 2);
    restart();
    auto& strip = addChain<Effect2DStripParticle>({0, 0}, {{0, 0}, {5, 0}});
    EXPECT_FALSE(mElement.setStripPointColors(strip, records, 256, 1));
    EXPECT_TRUE(mElement.setStripPointColors(strip, records, 256, 2));
    // Nor texture coordinates: one point has no run to spread them over.
    records[0].u = records[0].v = -1.0f;
    // The -1 is a marker: a call with one point has to leave it, and a call with two replaces it
    // with the start of cell 0.
    mElement.setStripPointUvs(strip, records, 1);
    EXPECT_EQ(records[0].u, -1.0f);
    EXPECT_EQ(records[0].v, -1.0f);
    mElement.setStripPointUvs(strip, records, 2);
    EXPECT_FLOAT_EQ(records[0].u, kCells[0].ua);
    EXPECT_FLOAT_EQ(records[0].v, kCells[0].va);
    shape(3, 2);
    restart();
    // A line fades by the mode in bits 8-11 of its option: mode 1 reaches colour B at its last point.
    auto& line = addChain<Effect2DLineParticle>({0, 0}, {{0, 0}, {5, 0}}, 0xFF000000u, 0xFF0000C0u, 1u << 8);
    EXPECT_FALSE(mElement.setLinePointColors(line, records, 256, 1));
    EXPECT_TRUE(mElement.setLinePointColors(line, records, 256, 2));
    // The ends get colours A and B exactly, since a draw alpha of 256 leaves both unscaled.
    EXPECT_EQ(records[0].mColor, 0xFF000000u);
    EXPECT_EQ(records[1].mColor, 0xFF0000C0u);
}

TEST_F(E2DChainDrawTest, ChainsOfOnePointAndDrawsWithoutScratchAreSkipped) {
    for (u8 kind : {u8{1}, u8{2}, u8{3}}) {
        shape(kind, 1);
        restart();
        addKindChain(kind, {1, 1}, {{0, 0}});
        drawAll();
        EXPECT_EQ(commandCount(), 0u) << u32{kind};
        // The same with a subdivision asked for and with trimming.
        shape(kind, 1, 3, true);
        // There was no restart, so the record added above is drawn again under the new shape.
        drawAll();
        EXPECT_EQ(commandCount(), 0u) << u32{kind};
    }
    shape(2, 3);
    restart();
    addChain<Effect2DStripParticle>({1, 1}, {{0, 0}, {5, 0}, {9, 0}});
    // The same chain is drawn without and then with a scratch area, which shows that the null
    // pointer alone made the first draw skip it.
    mElement.draw(draw(), &mBatch.list, 256, 0, nullptr);
    EXPECT_EQ(commandCount(), 0u);
    drawAll();
    EXPECT_EQ(commandCount(), 1u);
}

TEST_F(E2DChainDrawTest, ChainsTakeTheSpritePriorityRule) {
    const struct {
        u32 unit;
        bool drawn;
        u32 drawnAt;
    } cases[] = {{40000, true, 32766}, {32767, true, 0}, {0xFFFFFFFFu, false, 0}, {12, true, 12}};
    // The priority has 15 bits of the sort key, below the batch type at bit 27. 40000 would not
    // fit and is held at 32766, 32767 itself becomes 0, and all ones means that nothing is drawn.
    for (u8 kind : {u8{1}, u8{2}, u8{3}}) {
        shape(kind, 2);
        for (const auto& c : cases) {
            restart();
            addKindChain(kind, {0, 0}, {{0, 0}, {4, 0}});
            mUnit.mDrawPriority = c.unit;
            drawAll();
            ASSERT_EQ(commandCount(), c.drawn ? 1u : 0u) << c.unit << ", kind " << u32{kind};
            if (c.drawn) {
                EXPECT_EQ((command(0).mSortKey >> 12) & 0x7FFFu, c.drawnAt)
                    << c.unit << ", kind " << u32{kind};
            }
        }
    }
}

TEST_F(E2DChainDrawTest, ARibbonTooLongForAVertexSliceIsSkippedAndTheNextDrawn) {
    // 255 points with 15 subdivisions: 4065 drawn points, 64 bytes each, past a fresh slice.
    shape(1, 255, 15);
    std::vector<Float2> longTrail;
    for (u32 i = 0; i < 255; ++i)
        longTrail.push_back({static_cast<f32>(i), static_cast<f32>(i % 7)});
    // This ribbon asks for 4065 * 64 = 260160 bytes of vertices. It is added before the short one,
    // so the test shows that drawing goes on to the next record after one is skipped.
    addRibbon({0, 0}, longTrail);
    std::vector<Float2> shortTrail(255, Float2{});
    for (u32 i = 0; i < 3; ++i)
        shortTrail[i] = {10.0f * i, 0.0f};
    // Only three stored points differ; its other points sit on the third.
    for (u32 i = 3; i < 255; ++i)
        shortTrail[i] = shortTrail[2];
    addRibbon({0, 0}, shortTrail);
    // Trimming can be switched on after shape because the scratch size does not depend on it.
    // Neighbours in the long trail are at least 1 apart, so trimming does not shorten it.
    putParticle(E2DParticle::kOptionByte, static_cast<u8>(kE2DTrimBit));
    drawAll();
    ASSERT_EQ(commandCount(), 1u);
    // The trimmed three points, padded to four and subdivided.
    EXPECT_EQ(command(0).mVertexCount, 2u * (4u + 3u * 15u));
}

TEST_F(E2DChainDrawTest, FindStripRunNamesTheKeptPoints) {
    const struct {
        std::vector<Float2> points;
        bool found;
        u32 first, last;
    } cases[] = {
        {{{0, 0}, {1, 0}}, true, 0, 1},
        {{{0, 0}, {0.3f, 0}}, false, 0, 0}, // 0.09 is not apart
        {{{0, 0}, {0.32f, 0}}, true, 0, 1},
        {{{0, 0}, {0, 0}, {5, 0}, {5, 0}, {9, 0}}, true, 1, 2},
        {{{0, 0}}, false, 0, 0},
    };
    // The limit on the squared distance lies between 0.3 * 0.3 = 0.09 and 0.32 * 0.32 = 0.1024. A
    // run ends at the first coincident pair after its start: in the fourth case the last segment
    // is long enough, but it comes after such a pair and is left out.
    for (const auto& c : cases) {
        // 99 is not an expected index, so a result left unwritten would show. When no run is
        // found, the two values are not looked at.
        u32 first = 99, last = 99;
        // The function counts segments, not points. Each case has at least one point, so the
        // subtraction cannot wrap, and a single point gives 0 segments.
        const u32 segments = static_cast<u32>(c.points.size()) - 1;
        EXPECT_EQ(findStripRun(c.points.data(), segments, &first, &last), c.found) << c.points.size();
        if (c.found) {
            EXPECT_EQ(first, c.first);
            EXPECT_EQ(last, c.last);
        }
    }
}

} // namespace
