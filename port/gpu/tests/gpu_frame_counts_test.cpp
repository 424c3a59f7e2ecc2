// The device's counts of a frame's calls: what went through between two presents of the implicit
// swap chain, read after the second.

#include "port/gpu/tests/gpu_draw_support.h"

#include <gtest/gtest.h>

namespace port::gpu {
namespace {

using testing::DrawFixture;
using testing::Held;

class FrameCountsTest : public DrawFixture {
protected:
    // Ends the fixture's scene, presents and starts the next scene.
    FrameCounts presentFrame() {
        EXPECT_EQ(mDevice->endScene(), kOk);
        EXPECT_EQ(mDevice->present(nullptr, nullptr, 0), kOk);
        EXPECT_EQ(mDevice->beginScene(), kOk);
        return mDevice->presentedFrameCounts();
    }
};

TEST_F(FrameCountsTest, APresentCountsTheFramesDrawsClearsAndCopiesThatWentThrough) {
    EXPECT_EQ(mDevice->presentedFrameCounts(), FrameCounts{}) << "nothing presented yet";
    // The fixture's set-up cleared depth once before the first frame's draws.
    const f32 red[4] = {1, 0, 0, 1};
    ASSERT_EQ(rect(0, 0, 8, 8, red), kOk);
    ASSERT_EQ(rect(8, 8, 16, 16, red), kOk);
    EXPECT_EQ(mDevice->drawPrimitive(PrimitiveType::TriangleList, 0, 0), kOk) << "no primitives";
    EXPECT_EQ(mDevice->drawPrimitive(static_cast<PrimitiveType>(99), 0, 1), kInvalidCall);
    EXPECT_EQ(mDevice->clear(0, nullptr, 0, 0, 1.0f, 0), kInvalidCall);
    ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0xFF000000, 1.0f, 0), kOk);
    Held<Surface> target;
    ASSERT_EQ(mDevice->createRenderTarget(16, 16, Format::A8R8G8B8, 0, 0, false, target.out()), kOk);
    const Rect corner{0, 0, 16, 16};
    ASSERT_EQ(mDevice->stretchRect(mBack.get(), &corner, target.get(), nullptr, TextureFilterType::None),
              kOk);
    EXPECT_EQ(mDevice->stretchRect(target.get(), nullptr, target.get(), nullptr, TextureFilterType::None),
              kInvalidCall);
    EXPECT_EQ(presentFrame(), (FrameCounts{2, 2, 1}));

    // The next frame counts from 0; a present refused inside a scene changes nothing.
    ASSERT_EQ(rect(0, 0, 4, 4, red), kOk);
    EXPECT_EQ(mDevice->present(nullptr, nullptr, 0), kInvalidCall);
    EXPECT_EQ(mDevice->presentedFrameCounts(), (FrameCounts{2, 2, 1}));
    EXPECT_EQ(presentFrame(), (FrameCounts{1, 0, 0}));
    EXPECT_EQ(presentFrame(), FrameCounts{});
}

} // namespace
} // namespace port::gpu
