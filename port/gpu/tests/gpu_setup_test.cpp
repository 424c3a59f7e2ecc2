#include "port/gpu/tests/gpu_draw_support.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace port::gpu {
namespace {

using testing::DrawFixture;
using testing::Held;
using testing::TestVertex;

constexpr f32 kInf = std::numeric_limits<f32>::infinity();
constexpr f32 kNaN = std::numeric_limits<f32>::quiet_NaN();
constexpr f32 kDenormal = 1e-40f;

// A window vertex as set-up sees it: position in pixels (a multiple of 1/256), w 1.
struct Corner {
    f32 x, y;
};

// A plane's value at a pixel by set-up's formula, from the corners in the order the device takes
// them (clockwise in the window) and one channel's values there.
f32 planeAt(const Corner (&in)[3], const f32 (&q)[3], s32 px, s32 py) {
    Corner c[3] = {in[0], in[1], in[2]};
    f32 v[3] = {q[0], q[1], q[2]};
    const auto fixed = [](f32 p) { return static_cast<s64>(std::llround(static_cast<f64>(p) * 256.0)); };
    const s64 area = (fixed(c[1].x) - fixed(c[0].x)) * (fixed(c[2].y) - fixed(c[0].y)) -
                     (fixed(c[1].y) - fixed(c[0].y)) * (fixed(c[2].x) - fixed(c[0].x));
    if (area < 0) {
        std::swap(c[1], c[2]);
        std::swap(v[1], v[2]);
    }
    const f64 x10 = c[1].x - c[0].x, y10 = c[1].y - c[0].y, x20 = c[2].x - c[0].x, y20 = c[2].y - c[0].y;
    const f64 doubled = x10 * y20 - y10 * x20;
    const f64 d1 = v[1] - v[0], d2 = v[2] - v[0];
    const f32 gx = static_cast<f32>((d1 * y20 - d2 * y10) / doubled);
    const f32 gy = static_cast<f32>((d2 * x10 - d1 * x20) / doubled);
    const f32 dx = static_cast<f32>(px) - c[0].x, dy = static_cast<f32>(py) - c[0].y;
    return (v[0] + gx * dx + gy * dy) * 1.0f;
}

class SetupPlaneTest : public DrawFixture {
protected:
    void SetUp() override {
        DrawFixture::SetUp();
        ASSERT_EQ(mDevice->createTexture(kWidth, kHeight, 1, Usage::kRenderTarget, Format::A32B32G32R32F,
                                         Pool::Default, mTarget.out()),
                  kOk);
        ASSERT_EQ(mTarget->getSurfaceLevel(0, mSurface.out()), kOk);
        ASSERT_EQ(mDevice->setRenderTarget(0, mSurface.get()), kOk);
        ASSERT_EQ(mDevice->setRenderState(RenderState::ZEnable, 0), kOk);
    }
    void TearDown() override {
        mSurface.reset();
        mTarget.reset();
        DrawFixture::TearDown();
    }
    // The target's texels, r g b a by pixel.
    std::vector<f32> texels() {
        std::vector<f32> out;
        Held<Texture> copy;
        Held<Surface> level;
        EXPECT_EQ(
            mDevice->createTexture(kWidth, kHeight, 1, 0, Format::A32B32G32R32F, Pool::SystemMem, copy.out()),
            kOk);
        EXPECT_EQ(copy->getSurfaceLevel(0, level.out()), kOk);
        EXPECT_EQ(mDevice->getRenderTargetData(mSurface.get(), level.get()), kOk);
        LockedRect locked;
        EXPECT_EQ(copy->lockRect(0, &locked, nullptr, Lock::kReadOnly), kOk);
        for (u32 y = 0; y < kHeight; ++y) {
            const auto* row =
                reinterpret_cast<const f32*>(static_cast<const u8*>(locked.bits) + y * locked.pitch);
            out.insert(out.end(), row, row + 4 * kWidth);
        }
        copy->unlockRect(0);
        return out;
    }

    Held<Texture> mTarget;
    Held<Surface> mSurface;
};

// A register whose value is the same at the three corners takes a short way through set-up; each
// pixel must still get the bits of the general plane: signs of zero by the triangle's shape and
// winding, denormals, and infinities and NaNs (whose differences are no zero) included.
TEST_F(SetupPlaneTest, EveryChannelReachesEachPixelAsThePlaneFormulaGivesIt) {
    const Corner triangles[][3] = {
        {{2.5f, 3.0f}, {40.25f, 6.5f}, {9.0f, 50.75f}},   // clockwise
        {{2.5f, 3.0f}, {9.0f, 50.75f}, {40.25f, 6.5f}},   // counter-clockwise
        {{60.0f, 60.0f}, {3.125f, 58.0f}, {30.5f, 1.5f}}, // edges of every sign
        {{61.5f, 2.0f}, {60.0f, 62.0f}, {1.0f, 31.25f}},
    };
    // The channels' values at the three corners.
    const f32 channels[][3] = {
        {-0.0f, -0.0f, -0.0f}, {0.0f, 0.0f, 0.0f},       {kDenormal, kDenormal, kDenormal},
        {2.5f, 2.5f, 2.5f},    {-3e38f, -3e38f, -3e38f}, {0.0f, -0.0f, 0.0f},
        {kInf, kInf, kInf},    {kNaN, kNaN, kNaN},       {1.0f, 2.0f, -3.5f},
        {-kInf, 1.0f, 1.0f},   {7.0f, 7.0f, 7.5f},       {-0.0f, -0.0f, 0.0f},
    };
    constexpr u32 kNeverZero[] = {3, 0, 2};
    ASSERT_EQ(mDevice->setRenderState(RenderState::CullMode, 1), kOk);
    for (const auto& corners : triangles)
        for (size_t first = 0; first < std::size(channels); first += 4) {
            SCOPED_TRACE(::testing::Message() << "triangle at " << corners[0].x << ", " << corners[0].y
                                              << ", channels from " << first);
            ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0, 1.0f, 0), kOk);
            std::vector<TestVertex> vertices;
            for (u32 v = 0; v < 3; ++v)
                vertices.push_back({corners[v].x,
                                    corners[v].y,
                                    0.5f,
                                    {channels[first][v], channels[first + 1][v], channels[first + 2][v],
                                     channels[first + 3][v]}});
            ASSERT_EQ(draw(PrimitiveType::TriangleList, vertices, 1), kOk);
            const std::vector<f32> got = texels();
            u32 drawn = 0;
            for (s32 py = 0; py < static_cast<s32>(kHeight); ++py)
                for (s32 px = 0; px < static_cast<s32>(kWidth); ++px) {
                    const f32* t = &got[(static_cast<size_t>(py) * kWidth + static_cast<size_t>(px)) * 4];
                    // A pixel the triangle left keeps the clear's +0 in every channel; a channel
                    // of each group is never 0 where drawn.
                    if (std::bit_cast<u32>(t[kNeverZero[first / 4]]) == 0)
                        continue;
                    ++drawn;
                    for (u32 k = 0; k < 4; ++k) {
                        const f32 want = planeAt(corners, channels[first + k], px, py);
                        if (std::isnan(want))
                            EXPECT_TRUE(std::isnan(t[k])) << px << ", " << py << " channel " << first + k;
                        else
                            EXPECT_EQ(std::bit_cast<u32>(t[k]), std::bit_cast<u32>(want))
                                << px << ", " << py << " channel " << first + k << ": " << t[k] << " for "
                                << want;
                    }
                }
            EXPECT_GT(drawn, 100u);
        }
}

// A triangle's rows are solved as whole spans, not pixel by pixel; each pixel must still be covered
// exactly where the three edge functions, with the top-left rule, take it. Corners on the pixel
// rows and centres, level edges and slivers whose rows hold no pixel are where a span's ends are
// easiest to miss; corners snapped from half a step, where the snapping decides.
TEST_F(DrawFixture, TrianglesCoverThePixelsTheirEdgeFunctionsTake) {
    const Corner triangles[][3] = {
        {{2.0f, 2.0f}, {30.0f, 2.0f}, {2.0f, 30.0f}},        // level top, upright left on centres
        {{10.0f, 5.0f}, {40.0f, 20.0f}, {10.0f, 35.0f}},     // the middle corner on a row
        {{3.0f, 40.0f}, {33.0f, 40.0f}, {18.0f, 10.0f}},     // level bottom
        {{1.0f, 1.0f}, {62.0f, 3.0f}, {1.0f, 1.5f}},         // a sliver, most rows empty
        {{0.5f, 60.0f}, {63.5f, 44.0f}, {63.0f, 44.5f}},     // a sliver the other way
        {{20.25f, 0.5f}, {50.75f, 31.0f}, {5.5f, 63.0f}},    // corners between rows
        {{32.0f, 10.0f}, {32.0f, 50.0f}, {60.0f, 30.0f}},    // upright right edge on centres
        {{-30.0f, -20.0f}, {90.0f, 20.0f}, {10.0f, 100.0f}}, // beyond the target
        // Corners half way between two 1/256 steps: snapped away from zero, an edge misses the
        // centres it would pass through snapped the other way.
        {{10.001953125f, 4.0f}, {10.001953125f, 40.0f}, {50.0f, 20.0f}},
        {{5.0f, 12.001953125f}, {40.0f, 12.001953125f}, {20.0f, 50.0f}},
        {{20.998046875f, 3.0f}, {60.0f, 30.0f}, {20.998046875f, 58.0f}},
        {{-0.001953125f, 0.0f}, {32.0f, 32.0f}, {0.0f, 40.0f}},
        {{0.0f, -0.001953125f}, {32.0f, 32.0f}, {40.0f, 0.0f}},
        // Boxes a few pixels wide, whose rows are found by stepping along them: each edge must
        // stop on the pixel its division would give, in both directions and at the widest such box.
        {{4.0f, 4.0f}, {8.0f, 4.0f}, {4.0f, 8.0f}},                     // four pixels, level top
        {{10.5f, 10.5f}, {12.5f, 11.0f}, {11.0f, 14.25f}},              // corners off the centres
        {{30.0f, 5.0f}, {37.5f, 30.0f}, {30.1f, 60.0f}},                // eight columns, the widest stepped
        {{44.0f, 5.0f}, {52.5f, 30.0f}, {44.1f, 60.0f}},                // nine columns, divided
        {{40.9f, 3.0f}, {41.05f, 3.0f}, {41.0f, 40.0f}},                // a sliver of one column, rows empty
        {{55.0f, 50.0f}, {56.0f, 63.0f}, {55.0f, 63.0f}},               // one column, on its centres
        {{50.001953125f, 4.0f}, {50.001953125f, 12.0f}, {54.0f, 8.0f}}, // snapped from half a step
        {{60.0f, 20.0f}, {66.0f, 24.0f}, {61.0f, 28.0f}},               // cut by the target's right side
    };
    const auto fixed = [](f32 p) { return static_cast<s64>(std::llround(static_cast<f64>(p) * 256.0)); };
    for (const auto& corners : triangles)
        for (const bool reversed : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "triangle at " << corners[0].x << ", " << corners[0].y
                                              << (reversed ? ", reversed" : ""));
            ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0, 1.0f, 0), kOk);
            s64 x[3], y[3];
            std::vector<TestVertex> vertices;
            for (u32 v = 0; v < 3; ++v) {
                const Corner& c = corners[reversed ? 2 - v : v];
                x[v] = fixed(c.x);
                y[v] = fixed(c.y);
                vertices.push_back({c.x, c.y, 0.5f, {1, 1, 1, 1}});
            }
            ASSERT_EQ(draw(PrimitiveType::TriangleList, vertices, 1), kOk);
            // Clockwise in the window (y down), as the device orders the corners.
            if ((x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]) < 0) {
                std::swap(x[1], x[2]);
                std::swap(y[1], y[2]);
            }
            u32 covered = 0;
            for (s64 py = 0; py < kHeight; ++py)
                for (s64 px = 0; px < kWidth; ++px) {
                    bool in = true;
                    for (u32 k = 0; k < 3; ++k) {
                        const u32 n = (k + 1) % 3;
                        const s64 dx = x[n] - x[k], dy = y[n] - y[k];
                        const s64 e = dx * (py * 256 - y[k]) - dy * (px * 256 - x[k]);
                        const bool topLeft = dy < 0 || (dy == 0 && dx > 0);
                        in = in && (e > 0 || (e == 0 && topLeft));
                    }
                    covered += in ? 1 : 0;
                    EXPECT_EQ(pixel(static_cast<u32>(px), static_cast<u32>(py)) != 0, in) << px << ", " << py;
                }
            EXPECT_GT(covered, 0u);
        }
}

} // namespace
} // namespace port::gpu
