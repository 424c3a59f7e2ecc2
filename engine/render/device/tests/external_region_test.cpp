// Extra display windows: the window request, the swap chain and its target view, the present after
// the main window, closing, the rebuild around device resets and none in full screen, and the
// picture each window shows end to end on the software device.

#include "engine/app/shell/app_shell.h"
#include "engine/render/device/external_region.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/tests/render_frame_support.h"
#include "port/gpu/gpu_device.h"
#include "port/window/window_system.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

namespace {

// An application on the null window system whose window thread serves the requests until the
// fixture ends.
class RegionWindowThread {
public:
    RegionWindowThread() {
        // The window system must be in place before the thread starts, because the loop begins
        // serving requests at once.
        mApp.setWindowSystem(port::createNullWindowSystem());
        mThread = std::thread([this] {
            while (!mStop.load()) {
                mApp.serviceUIRequests();
                std::this_thread::yield();
            }
        });
    }
    ~RegionWindowThread() {
        // The thread uses mApp and mStop, so it has to end before the members are destroyed.
        // Destroying a std::thread that is still joinable would also terminate the program.
        mStop = true;
        mThread.join();
    }
    sApp& app() { return mApp; }
    port::WindowSystem& windows() { return *mApp.windowSystem(); }

private:
    sApp mApp;
    std::atomic<bool> mStop{false};
    std::thread mThread;
};

u32 countCalls(const port::gpu::Instrumentation& instrumentation, const char* name) {
    u32 count = 0;
    // Compares whole names, so counting "Present" does not pick up "SwapChain::Present".
    for (const std::string& call : allCallNames(instrumentation))
        count += call == name;
    return count;
}

class ExternalRegionTest : public RenderFrameFixture {
protected:
    // A request served after a destroy (which does not wait) shows the destroy has been carried out.
    void drainRequests() {
        u32 window = 0;
        mWindowThread.app().createWindowOnUIThread(&window, Int4{0, 0, 1, 1}, false);
        mWindowThread.windows().destroyWindow(window);
    }

    // As a member of the derived fixture, this is destroyed before the members of
    // RenderFrameFixture.
    RegionWindowThread mWindowThread;
};

TEST_F(ExternalRegionTest, TheFactoryFormRequestsAWindowButMakesNoSwapChain) {
    sRender& render = makeRender(false);
    // The baseline for the two later counts: one more while the region lives, the same number
    // again once it is gone.
    const u32 resources = render.deviceResourceCount();
    u32 window = 0;
    {
        nDraw::ExternalRegion region;
        // Copied out because the handle is still needed after the region's scope has closed.
        window = region.mWindow;
        ASSERT_NE(window, 0u);
        EXPECT_TRUE(mWindowThread.windows().isRegionWindow(window));
        EXPECT_EQ(region.mpSwapChain, nullptr);
        EXPECT_EQ(region.mpTargetView, nullptr);
        EXPECT_EQ(render.deviceResourceCount(), resources + 1);
        // Clears the log so that the count below covers just the direct present and the one made
        // through the render system.
        mInstrumentation.clearLog();
        region.present();
        render.beginFrame();
        render.present();
        EXPECT_EQ(countCalls(mInstrumentation, "SwapChain::Present"), 0u);
    }
    EXPECT_EQ(render.deviceResourceCount(), resources);
    // The region's destructor only queues the destroy. Without this wait the window might still
    // exist when its rectangle is asked for.
    drainRequests();
    s32 l, t, r, b;
    EXPECT_FALSE(mWindowThread.windows().windowRect(window, l, t, r, b)) << "destroyed with the region";
}

TEST_F(ExternalRegionTest, ARegionPresentsItsSwapChainAfterTheMainWindow) {
    sRender& render = makeRender(false);
    // The rectangle is left, top, right, bottom: 420 - 100 = 320 wide and 290 - 50 = 240 high, the
    // sizes expected of both the back buffer and the target view.
    nDraw::ExternalRegion region(Int4{100, 50, 420, 290}, false);
    ASSERT_NE(region.mpSwapChain, nullptr);
    EXPECT_EQ(region.mpSwapChain->parameters().backBufferWidth, 320u);
    EXPECT_EQ(region.mpSwapChain->parameters().backBufferHeight, 240u);
    EXPECT_EQ(region.mpSwapChain->parameters().deviceWindow, region.mWindow);
    EXPECT_EQ(region.mpSwapChain->parameters().presentationInterval, port::gpu::kPresentIntervalImmediate);
    ASSERT_NE(region.mpTargetView, nullptr);
    EXPECT_EQ(region.mpTargetView->getWidth(), 320u);
    EXPECT_EQ(region.mpTargetView->getHeight(), 240u);
    mInstrumentation.clearLog();
    render.beginFrame();
    render.present();
    EXPECT_TRUE(containsInOrder(allCallNames(mInstrumentation), {"Present", "SwapChain::Present"}))
        << joined(allCallNames(mInstrumentation));

    // Closing: a present does nothing.
    region.mClosing = true;
    mInstrumentation.clearLog();
    region.present();
    EXPECT_EQ(countCalls(mInstrumentation, "SwapChain::Present"), 0u);
    // A present turned away by mClosing must not leave the region marked as presenting.
    EXPECT_FALSE(region.mPresenting.load());
    // Put back so that the region is destroyed in its ordinary state.
    region.mClosing = false;
}

TEST_F(ExternalRegionTest, AResetRebuildsTheSwapChainExceptInFullScreen) {
    sRender& render = makeRender(false);
    nDraw::ExternalRegion region(Int4{0, 0, 320, 240}, true);
    ASSERT_NE(region.mpSwapChain, nullptr);

    // Setting a change flag by hand makes applyDisplayChanges reset the device, with no real
    // change of size needed.
    render.mChangeFlags = sRender::kChangeSize;
    mInstrumentation.clearLog();
    render.applyDisplayChanges();
    ASSERT_NE(region.mpSwapChain, nullptr) << "rebuilt after a windowed reset";
    EXPECT_NE(region.mpTargetView, nullptr);
    // The order matters: the additional swap chain has to be created after the reset.
    EXPECT_TRUE(containsInOrder(allCallNames(mInstrumentation), {"Reset", "CreateAdditionalSwapChain"}));

    render.mFullScreen = true;
    render.mChangeFlags = sRender::kChangeFullScreen;
    render.applyDisplayChanges();
    // Fatal on failure, because the null checks below mean something only if full screen was
    // really entered.
    ASSERT_TRUE(render.getFullScreen()) << "the test needs a display mode of the back buffer's size";
    EXPECT_EQ(region.mpSwapChain, nullptr);
    EXPECT_EQ(region.mpBackBuffer, nullptr);
    EXPECT_EQ(region.mpTargetView, nullptr);
    mInstrumentation.clearLog();
    // A whole frame must also run with the region registered but without a swap chain, and present
    // nothing for it.
    render.beginFrame();
    render.present();
    EXPECT_EQ(countCalls(mInstrumentation, "SwapChain::Present"), 0u);

    render.mFullScreen = false;
    render.mChangeFlags = sRender::kChangeFullScreen;
    render.applyDisplayChanges();
    ASSERT_NE(region.mpSwapChain, nullptr) << "back in a window: made again";
    // The new swap chain has the width of the region's own rectangle again.
    EXPECT_EQ(region.mpSwapChain->parameters().backBufferWidth, 320u);
}

// Records the colour and size of every window's last picture and hands it on to the window's
// picture slot.
class RegionPictureSink final : public port::gpu::PresentSink {
public:
    // Wraps the sink that fills the windows' picture slots, so recording a picture does not keep
    // it from reaching its window.
    explicit RegionPictureSink(port::WindowSystem& windows)
        : mSlots(port::gpu::createWindowPresentSink(windows)) {}
    void presented(u32 window, const port::gpu::Surface& surface) override {
        std::vector<u32> pixels(static_cast<size_t>(surface.width()) * surface.height());
        surface.readPixels(pixels.data());
        // The first pixel is the reference colour, or 0 for an empty surface. Uniform starts true,
        // and a single differing pixel turns it false for good.
        Picture picture{surface.width(), surface.height(), pixels.empty() ? 0u : pixels[0], true};
        for (u32 p : pixels)
            picture.uniform &= p == picture.colour;
        {
            // The lock covers just the map update; the picture is forwarded after it is released.
            const std::lock_guard<std::mutex> lock(mMutex);
            mPictures[window] = picture;
        }
        mSlots->presented(window, surface);
    }
    struct Picture {
        u32 width, height, colour;
        bool uniform;
    };
    std::mutex mMutex;
    std::map<u32, Picture> mPictures;
    std::unique_ptr<port::gpu::PresentSink> mSlots;
};

TEST_F(ExternalRegionTest, EachWindowShowsItsOwnClearedColour) {
    port::WindowSystem& windows = mWindowThread.windows();
    port::WindowDesc desc;
    desc.show = false;
    const u32 main = windows.createWindow(desc);
    sRender& render = makeRender(false);
    // Ties the main display to the window made above; the reset that follows puts this into
    // effect.
    render.mDisplay[0].window = main;
    render.mChangeFlags = sRender::kChangeSize;
    render.applyDisplayChanges();
    RegionPictureSink sink(windows);
    render.getDevice()->setPresentSink(&sink);

    nDraw::ExternalRegion region(Int4{40, 30, 360, 270}, false);
    ASSERT_NE(region.mpTargetView, nullptr);
    port::gpu::Device* device = render.getDevice();
    render.beginFrame();
    // The region is cleared first, then the main back buffer, each in its own colour. If either
    // window showed the other's picture, the colour checks below would fail.
    ASSERT_EQ(device->setRenderTarget(0, region.mpTargetView->mpHandle), port::gpu::kOk);
    ASSERT_EQ(device->clear(0, nullptr, port::gpu::ClearFlag::kTarget, 0xFF20C040u, 1.0f, 0), port::gpu::kOk);
    ASSERT_EQ(device->setRenderTarget(0, render.mDisplay[0].mpBackBuffer->mpHandle), port::gpu::kOk);
    ASSERT_EQ(device->clear(0, nullptr, port::gpu::ClearFlag::kTarget, 0xFF102030u, 1.0f, 0), port::gpu::kOk);
    render.present();
    // The sink is a local object, so the device must let go of it before the test ends.
    render.getDevice()->setPresentSink(nullptr);

    // Checked before the lookup, since operator[] on a map would insert an empty picture for a
    // window that was never presented.
    ASSERT_EQ(sink.mPictures.count(region.mWindow), 1u);
    const RegionPictureSink::Picture& picture = sink.mPictures[region.mWindow];
    EXPECT_EQ(picture.width, 320u);
    EXPECT_EQ(picture.height, 240u);
    EXPECT_EQ(picture.colour, 0xFF20C040u);
    EXPECT_TRUE(picture.uniform);
    ASSERT_EQ(sink.mPictures.count(main), 1u);
    EXPECT_EQ(sink.mPictures[main].colour, 0xFF102030u);
    EXPECT_TRUE(sink.mPictures[main].uniform);
    u32 width = 0, height = 0;
    // Shows that the recording sink passed the picture on, as the slot is filled by the sink it
    // wraps.
    ASSERT_TRUE(windows.pictureSize(region.mWindow, width, height)) << "in the region window's picture slot";
    EXPECT_EQ(width, 320u);
    EXPECT_EQ(height, 240u);
    // Called while the window thread still runs and the region and sink still exist.
    destroyRender();
}

} // namespace
