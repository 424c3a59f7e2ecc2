// Whole frames of the render system run through the software device with the project's shader
// package, read back as pixels: the display copy into the back buffer and the mip chains.

#include "engine/app/resource/resource_manager.h"
#include "engine/app/unit/unit.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/execution/render_draw.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/shader/shader_system.h"
#include "engine/render/tests/render_frame_support.h"
#include "tests/support/scoped_current_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

// The last presented back buffer, pixel by pixel (0xAARRGGBB).
class PictureSink final : public port::gpu::PresentSink {
public:
    void presented(u32, const port::gpu::Surface& surface) override {
        mWidth = surface.width();
        mHeight = surface.height();
        mPixels.resize(size_t{mWidth} * mHeight);
        for (u32 y = 0; y < mHeight; ++y)
            for (u32 x = 0; x < mWidth; ++x)
                mPixels[size_t{y} * mWidth + x] = surface.pixel(x, y);
    }
    u32 at(u32 x, u32 y) const { return mPixels[size_t{y} * mWidth + x]; }
    u32 mWidth = 0;
    u32 mHeight = 0;
    std::vector<u32> mPixels;
};

// A unit of the overlay view that records what the test gives it.
class OverlayUnit final : public cUnit {
public:
    explicit OverlayUnit(std::function<void(cDraw*)> body) : mBody(std::move(body)) {
        setDrawMode(1);
        setDrawView(1u << 8);
        setBeFlag(kBeAlive);
    }
    void draw(cDraw* draw) override { mBody(draw); }

private:
    std::function<void(cDraw*)> mBody;
};

constexpr u32 kRed = 0xFFFF0000u;
constexpr u32 kBlue = 0xFF0000FFu;
constexpr u32 kBlack = 0xFF000000u;
constexpr u32 kWhite = 0xFFFFFFFFu;
// The package's mip-level output variant of the copy (the name's hash over its index).
constexpr u32 kCopyOutputMip = 0xE8A14000u | 1003u;

void clearViewport(cDraw* draw, s32 x0, s32 x1, s32 height, const f32 (&colour)[4]) {
    draw->setViewport(x0, 0, x1, height);
    draw->clear(kClearColourMask, colour, 1.0f, 0);
}

// The render system on the software device with the game's shader package from the build's run
// data, and a unit manager whose overlay unit the test fills in.
class RenderPixelTest : public RenderFrameFixture {
protected:
    RenderPixelTest() : mCurrent(RENDER_RUNDATA), mRender(makeRender(false)) {
        mResources = std::make_unique<sResource>();
        mShaders = std::make_unique<sShader2>(sShader2::kGamePackage, true);
        mRender.getDevice()->setPresentSink(&mSink);
    }
    ~RenderPixelTest() override {
        mRender.getDevice()->setPresentSink(nullptr);
        mShaders.reset();
        mResources.reset();
    }

    void overlay(std::function<void(cDraw*)> body) {
        ASSERT_TRUE(mUnits.add(0, new OverlayUnit(std::move(body))));
    }
    // One whole frame: recorded by move, executed and presented.
    void frame() {
        mRender.beginFrame();
        mRender.move();
        mRender.present();
    }

    ScopedCurrentFolder mCurrent;
    sRender& mRender;
    std::unique_ptr<sResource> mResources;
    std::unique_ptr<sShader2> mShaders;
    sUnit mUnits{1, 64};
    PictureSink mSink;
};

TEST_F(RenderPixelTest, TheDisplayCopyFillsThePresentRectangleAndLeavesTheRestOfTheBackBufferBlack) {
    mRender.mBackBufferSize = {1280, 720};
    mRender.mScreenSize = {1280, 720};
    mRender.mChangeFlags = sRender::kChangeSize;
    mRender.applyDisplayChanges();
    ASSERT_EQ(mRender.mChangeFlags, 0u);
    mRender.mPresentRect = {160, 0, 1120, 720};
    // The picture: red left half, blue right half.
    const s32 width = 1280, height = 720;
    overlay([&](cDraw* draw) {
        clearViewport(draw, 0, width / 2, height, {1, 0, 0, 1});
        clearViewport(draw, width / 2, width, height, {0, 0, 1, 1});
    });
    frame();
    ASSERT_EQ(mSink.mWidth, 1280u);
    ASSERT_EQ(mSink.mHeight, 720u);
    // Screen column c lands on 160 + c * 960 / 1280: the halves meet at column 640.
    const struct {
        u32 firstColumn, endColumn, colour;
    } bands[] = {{0, 160, kBlack}, {160, 640, kRed}, {640, 1120, kBlue}, {1120, 1280, kBlack}};
    for (const auto& band : bands) {
        u32 wrong = 0;
        for (u32 y = 0; y < 720; ++y)
            for (u32 x = band.firstColumn; x < band.endColumn; ++x)
                wrong += mSink.at(x, y) != band.colour;
        EXPECT_EQ(wrong, 0u) << "columns " << band.firstColumn << "-" << band.endColumn - 1 << ", e.g. "
                             << std::hex << mSink.at(band.firstColumn, 360);
    }
}

// The first pixel of a render-target texture's level, read back.
u32 levelPixel(nDraw::Texture& texture, u32 level) {
    nDraw::LockedRect rect;
    texture.lock(&rect, level, 0, nullptr);
    u32 pixel = 0;
    if (rect.pointer != nullptr)
        std::memcpy(&pixel, rect.pointer, 4);
    texture.unlock(level);
    return pixel;
}

TEST_F(RenderPixelTest, AMipChainFillsEveryLevelFromTheOneAboveAndClearsTheSmallestToWhite) {
    const std::unique_ptr<nDraw::Texture> texture(
        new nDraw::Texture(256, 64, 9, 1, 39, 2, 0, nullptr, nullptr));
    ASSERT_EQ(texture->mViewCount, 9u);
    bool clearSmallest = false;
    overlay([&](cDraw* draw) {
        draw->setRenderTarget(texture->mpRenderTargetViews[0], nullptr, 0);
        clearViewport(draw, 0, 256, 64, {1, 0, 0, 1});
        // The mip-level output reads the level above by number (the plain copy would pick the level
        // it writes by the coordinates' slopes).
        mRender.buildMipChain(draw, texture.get(), nullptr, kCopyOutputMip, clearSmallest, 0);
    });
    for (const bool clear : {false, true}) {
        SCOPED_TRACE(clear);
        clearSmallest = clear;
        frame();
        for (u32 level = 1; level < 9; ++level) {
            SCOPED_TRACE(level);
            EXPECT_EQ(levelPixel(*texture, level), clearSmallest && level == 8 ? kWhite : kRed);
        }
    }
}

} // namespace
