// The ribbon point writers: which particles they refuse as transparent, the colour and width fades
// along the ribbon (their start moved with a resampled count), scalar A, the arc-length texture
// with the scroll and its cap, and the animation cell they hand back.
#include "engine/effect/kinds/tests/polyline_draw_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace polyline_points_test {

using namespace polyline_test;

// Per byte a + ((b - a) x w >> 8), written out for the expected colours.
u32 polylinePointsBlend(u32 a, u32 b, s32 w) {
    u32 out = 0;
    for (u32 s = 0; s < 32; s += 8) {
        const s32 x = static_cast<s32>((a >> s) & 0xFFu);
        const s32 y = static_cast<s32>((b >> s) & 0xFFu);
        out |= (static_cast<u32>(x + (((y - x) * w) >> 8)) & 0xFFu) << s;
    }
    return out;
}

std::vector<Vector4> polylinePointsLine(u32 n, f32 step) {
    std::vector<Vector4> out;
    for (u32 i = 0; i < n; ++i)
        out.push_back({step * static_cast<f32>(i), 0.0f, -10.0f, 0.0f});
    return out;
}

class PolylinePointsTest : public PolylineFixture {
protected:
    void SetUp() override {
        PolylineFixture::SetUp();
        buildRibbon({});
    }
    // The five writers over `count` points of a particle: whether each drew.
    std::vector<bool> allWriters(const PolylineParticle& p, u32 count, u32 alpha8) {
        std::vector<RibbonPoint> cpu(kMaxPoints * 16);
        std::vector<GpuRibbonPoint> gpu(kMaxPoints * 16);
        TexelRect rect;
        return {gen->writeRibbonPoints(p, cpu.data(), alpha8, count),
                gen->writeAnimRibbonPoints(p, cpu.data(), rect, alpha8, count),
                gen->writeAnimRibbonPointsFixed(p, cpu.data(), rect, alpha8),
                gen->writeGpuRibbonPoints(p, gpu.data(), rect, alpha8, count),
                gen->writeGpuRibbonPointsFixed(p, gpu.data(), rect, alpha8)};
    }
};

TEST_F(PolylinePointsTest, AFullyTransparentRibbonIsRefusedByEveryWriter) {
    struct Case {
        const char* what;
        u32 mode;
        u32 colorA, colorB;
        u32 alpha8;
        bool drawn;
    } cases[] = {
        {"one colour, A transparent, B opaque", 0, 0x00FFFFFFu, 0xFFFFFFFFu, 256, false},
        {"one colour, A's alpha scaled to 0", 0, 0x01FFFFFFu, 0xFFFFFFFFu, 128, false},
        {"one colour, A opaque", 0, 0x01FFFFFFu, 0x00000000u, 256, true},
        {"fading, both transparent", 1, 0x00FFFFFFu, 0x00FFFFFFu, 256, false},
        {"fading, only B opaque", 1, 0x00FFFFFFu, 0xFF000000u, 256, true},
        {"fading, only A at alpha 1", 1, 0x01FFFFFFu, 0x00FFFFFFu, 256, true},
        {"fading, only B at alpha 1", 1, 0x00FFFFFFu, 0x01000000u, 256, true},
        {"fading, both opaque under alpha 0", 1, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gen->freeAllParticles();
        RibbonSetup s;
        s.points = polylinePointsLine(3, 1.0f);
        s.colorFadeMode = c.mode;
        s.colorA = c.colorA;
        s.colorB = c.colorB;
        PolylineParticle* p = ribbon(s);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(allWriters(*p, 3, c.alpha8), std::vector<bool>(5, c.drawn));
    }
}

// A list of more (or fewer) points than the particle's n spans the same ribbon: the fade start is
// moved to start x (count - 1) / (n - 1), truncated; the fixed writers keep it.
TEST_F(PolylinePointsTest, AResampledListKeepsTheFadeStartAtTheSamePlaceAlongTheRibbon) {
    struct Case {
        const char* what;
        u32 n, start, count;
        u32 movedStart; // where the ramp of mode 3 begins
    } cases[] = {
        {"subdivided, k = 2", 4, 2, 10, 6},
        {"truncated", 4, 2, 8, 4}, // 2 x 7 / 3 = 4.67
        {"cut to fewer points", 7, 3, 4, 1},
        {"as many points as n", 4, 2, 4, 2},
    };
    const u32 colourA = 0xFF000000u;
    const u32 colourB = 0xFFFFC080u;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gen->freeAllParticles();
        RibbonSetup s;
        s.points = polylinePointsLine(c.n, 1.0f);
        s.colorFadeMode = 3;
        s.colorFadeStart = c.start;
        s.colorA = colourA;
        s.colorB = colourB;
        s.widthFadeMode = 3;
        s.widthFadeStart = c.start;
        s.startWidth = 1.0f;
        s.endWidth = 4.0f;
        PolylineParticle* p = ribbon(s);
        ASSERT_NE(p, nullptr);
        std::vector<RibbonPoint> cpu(c.count);
        std::vector<GpuRibbonPoint> gpu(c.count);
        TexelRect rect;
        ASSERT_TRUE(gen->writeAnimRibbonPoints(*p, cpu.data(), rect, 256, c.count));
        ASSERT_TRUE(gen->writeGpuRibbonPoints(*p, gpu.data(), rect, 256, c.count));
        for (u32 i = 0; i < c.count; ++i) {
            SCOPED_TRACE(i);
            // Mode 3: 0 up to the start, then a linear rise to 1 at the last point.
            const double x = i <= c.movedStart ? 0.0
                                               : static_cast<double>(i - c.movedStart) /
                                                     static_cast<double>(c.count - 1 - c.movedStart);
            const u32 colour = polylinePointsBlend(colourA, colourB, static_cast<s32>(x * 256.0));
            EXPECT_EQ(cpu[i].mColor, colour);
            EXPECT_EQ(gpu[i].mColor, colour);
            EXPECT_NEAR(cpu[i].mWidth, 1.0 + 3.0 * x, 1e-5);
            EXPECT_NEAR(gpu[i].mWidth, 1.0 + 3.0 * x, 1e-5);
        }
        // The fixed writers take n points and the start as it is.
        std::vector<RibbonPoint> fixed(c.n);
        ASSERT_TRUE(gen->writeAnimRibbonPointsFixed(*p, fixed.data(), rect, 256));
        for (u32 i = 0; i < c.n; ++i) {
            SCOPED_TRACE(i);
            const double x = i <= c.start ? 0.0 : static_cast<double>(i - c.start) / (c.n - 1 - c.start);
            EXPECT_EQ(fixed[i].mColor, polylinePointsBlend(colourA, colourB, static_cast<s32>(x * 256.0)));
        }
    }
}

TEST_F(PolylinePointsTest, OneColourAndWidthThroughoutWithoutFadesAndScalarAAsTheWritersStoreIt) {
    RibbonSetup s;
    s.points = polylinePointsLine(3, 1.0f);
    s.colorA = 0x80102030u;
    s.colorB = 0xFFFFFFFFu; // not used with fade mode 0
    s.startWidth = 3.0f;
    s.endWidth = 9.0f; // not used with width fade mode 0
    PolylineParticle* p = ribbon(s);
    ASSERT_NE(p, nullptr);
    // Between the halves at a quarter: scalar 0x100 -> 0x200 gives 0x140, width 1 -> 3 gives 1.5,
    // colour alpha 0x40 -> 0x80 gives 0x50, then halved by alpha 128.
    const u32 prev = p->previousHalf();
    p->mScalarA8[prev] = 0x100;
    p->mScalarA8[p->currentHalf()] = 0x200;
    p->mStartWidth[prev] = 1.0f;
    p->mColor[prev][0] = 0x40102030u;
    gen->mTimeFraction = 0.25f;
    gen->mTimeFraction8 = 64;
    RibbonPoint cpu[3];
    GpuRibbonPoint gpu[3];
    TexelRect rect;
    ASSERT_TRUE(gen->writeAnimRibbonPointsFixed(*p, cpu, rect, 128));
    ASSERT_TRUE(gen->writeGpuRibbonPointsFixed(*p, gpu, rect, 128));
    for (u32 i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cpu[i].mColor, 0x28102030u);
        EXPECT_EQ(gpu[i].mColor, 0x28102030u);
        EXPECT_FLOAT_EQ(cpu[i].mWidth, 1.5f);
        EXPECT_FLOAT_EQ(gpu[i].mWidth, 1.5f);
        EXPECT_EQ(cpu[i].mScalar, 0x140u);
        EXPECT_EQ(gpu[i].mScalar, 0x140u + 32768u);
    }
}

// u grows with the arc length in texture lengths (the length scale over the start width) and
// stops at 255; v is 1 without a scroll. The reference sums the lengths in double.
TEST_F(PolylinePointsTest, ArcLengthTextureRunsWithTheLengthAndStopsAt255) {
    struct Case {
        const char* what;
        std::vector<Vector4> points;
        f32 scale, width;
    } cases[] = {
        {"short", {{0, 0, 0, 0}, {3, 4, 0, 0}, {3, 4, 2, 0}, {4, 6, 4, 0}}, 1.0f, 2.0f},
        {"past 255 lengths", {{0, 0, 0, 0}, {100, 0, 0, 0}, {300, 0, 0, 0}, {300, 700, 0, 0}}, 2.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gen->freeAllParticles();
        RibbonSetup s;
        s.points = c.points;
        s.texLengthScale = c.scale;
        s.startWidth = c.width;
        PolylineParticle* p = ribbon(s);
        ASSERT_NE(p, nullptr);
        std::vector<RibbonPoint> out(c.points.size());
        // The writer reads the positions the builder left.
        for (u32 i = 0; i < out.size(); ++i) {
            out[i].x = c.points[i].x;
            out[i].y = c.points[i].y;
            out[i].z = c.points[i].z;
        }
        ASSERT_TRUE(gen->writeRibbonPoints(*p, out.data(), 256, static_cast<u32>(out.size())));
        double u = 0.0;
        for (u32 i = 0; i < out.size(); ++i) {
            SCOPED_TRACE(i);
            if (i != 0) {
                const double dx = c.points[i].x - c.points[i - 1].x;
                const double dy = c.points[i].y - c.points[i - 1].y;
                const double dz = c.points[i].z - c.points[i - 1].z;
                u = std::min(u + std::sqrt(dx * dx + dy * dy + dz * dz) * c.scale / c.width, 255.0);
            }
            EXPECT_NEAR(out[i].u, u, 1e-4 * (1.0 + u));
            EXPECT_EQ(out[i].v, 1.0f);
        }
    }
}

// The scroll pair between its halves starts u and sets v; negative values come round by one.
TEST_F(PolylinePointsTest, TheTextureScrollStartsUAndSetsVFoldedIntoZeroToOne) {
    struct Case {
        const char* what;
        f32 previous[2], current[2];
        f32 u, v;
    } cases[] = {
        {"positive", {0.25f, 0.5f}, {0.25f, 0.5f}, 0.25f, 1.5f},
        {"negative", {-0.25f, -0.75f}, {-0.25f, -0.75f}, 0.75f, 1.25f},
        {"between the halves", {0.0f, 0.0f}, {0.5f, 0.25f}, 0.25f, 1.125f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gen->freeAllParticles();
        RibbonSetup s;
        s.points = {{0, 0, 0, 0}, {1, 0, 0, 0}};
        s.texLengthScale = 1.0f;
        s.startWidth = 1.0f;
        PolylineParticle* p = ribbon(s);
        ASSERT_NE(p, nullptr);
        cParticleGenerator::TexScroll& scroll = scrollOf(*p);
        scroll.mUv[p->previousHalf()][0] = c.previous[0];
        scroll.mUv[p->previousHalf()][1] = c.previous[1];
        scroll.mUv[p->currentHalf()][0] = c.current[0];
        scroll.mUv[p->currentHalf()][1] = c.current[1];
        gen->mTimeFraction = 0.5f;
        RibbonPoint out[2] = {};
        out[1].x = 1.0f;
        ASSERT_TRUE(gen->writeRibbonPoints(*p, out, 256, 2));
        EXPECT_FLOAT_EQ(out[0].u, c.u);
        EXPECT_FLOAT_EQ(out[0].v, c.v);
        EXPECT_FLOAT_EQ(out[1].u, c.u + 1.0f);
        EXPECT_FLOAT_EQ(out[1].v, c.v);
    }
}

// The cell of the particle's frame; a frame outside the animation shows cell 0, no animation an
// empty rectangle.
TEST_F(PolylinePointsTest, TheAnimWritersHandBackTheCellOfTheParticlesFrame) {
    struct Case {
        const char* what;
        f32 frame;
        bool bound;
        TexelRect rect;
    } cases[] = {
        {"cell 0", 0.0f, true, kCells[0]},
        {"cell 1", 1.0f, true, kCells[1]},
        {"outside the pattern", 7.0f, true, kCells[0]},
        {"no animation", 1.0f, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gen->freeAllParticles();
        RibbonSetup s;
        s.points = polylinePointsLine(3, 1.0f);
        s.frame = c.frame;
        PolylineParticle* p = ribbon(s);
        ASSERT_NE(p, nullptr);
        rEffectAnim* const bound = gen->mpElementInfo->mpEffectAnim;
        if (!c.bound)
            gen->mpElementInfo->mpEffectAnim = nullptr;
        RibbonPoint cpu[3];
        GpuRibbonPoint gpu[3];
        TexelRect rects[4];
        for (TexelRect& r : rects)
            r = {0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE};
        EXPECT_TRUE(gen->writeAnimRibbonPoints(*p, cpu, rects[0], 256, 3));
        EXPECT_TRUE(gen->writeAnimRibbonPointsFixed(*p, cpu, rects[1], 256));
        EXPECT_TRUE(gen->writeGpuRibbonPoints(*p, gpu, rects[2], 256, 3));
        EXPECT_TRUE(gen->writeGpuRibbonPointsFixed(*p, gpu, rects[3], 256));
        gen->mpElementInfo->mpEffectAnim = bound;
        for (const TexelRect& r : rects) {
            EXPECT_EQ(r.x, c.rect.x);
            EXPECT_EQ(r.y, c.rect.y);
            EXPECT_EQ(r.width, c.rect.width);
            EXPECT_EQ(r.height, c.rect.height);
        }
    }
}

} // namespace polyline_points_test
