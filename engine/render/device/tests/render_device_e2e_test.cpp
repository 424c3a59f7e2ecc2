// The frame cycle end to end on the software device: a picture into a PNG, frame skipping behind a
// slow rendering thread, and a lost device reset through the window thread.

#include "engine/app/shell/app_shell.h"
#include "engine/render/device/gpu_buffer.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/tests/render_frame_support.h"
#include "port/sys/sync.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using DeviceEndToEnd = RenderFrameFixture;

// Writes every presented picture to a PNG file.
class PngFileSink final : public port::gpu::PresentSink {
public:
    explicit PngFileSink(std::string path) : mPath(std::move(path)) {}
    void presented(u32, const port::gpu::Surface& surface) override {
        mWritten = port::gpu::writeSurfacePng(mPath, surface, mError);
    }
    std::string mPath;
    std::string mError;
    bool mWritten = false;
};

TEST_F(DeviceEndToEnd, AClearedBackBufferReachesThePngSinkPixelForPixel) {
    const TempFolder folder("render_png");
    PngFileSink sink(folder.path("frame.png"));
    sRender& render = makeRender(false);
    render.getDevice()->setPresentSink(&sink);
    render.beginFrame();
    ASSERT_EQ(render.getDevice()->clear(0, nullptr, port::gpu::ClearFlag::kTarget, 0xFF336699u, 1.0f, 0),
              port::gpu::kOk);
    render.present();
    render.getDevice()->setPresentSink(nullptr);
    ASSERT_TRUE(sink.mWritten) << sink.mError;

    u32 width = 0, height = 0;
    std::vector<u32> pixels;
    std::string error;
    ASSERT_TRUE(port::gpu::readPng(sink.mPath, width, height, pixels, error)) << error;
    EXPECT_EQ(width, static_cast<u32>(render.mBackBufferSize.x));
    EXPECT_EQ(height, static_cast<u32>(render.mBackBufferSize.y));
    ASSERT_EQ(pixels.size(), size_t{width} * height);
    size_t wrong = 0;
    for (u32 pixel : pixels)
        wrong += pixel != 0xFF336699u;
    EXPECT_EQ(wrong, 0u);
}

// Holds the rendering thread inside its execution until the test opens the gate, and notes
// whether it ever executed the parity the game thread was recording.
class ExecutionGate {
public:
    explicit ExecutionGate(sRender& render) : mRender(render) {}
    void operator()(const char* call) {
        if (std::string(call) != "BeginScene")
            return;
        const s32 executing = mRender.mExecutingParity.load();
        if (executing == static_cast<s32>(mRender.mFrameParity))
            mRecordingParityExecuted = true;
        mEntered.set();
        mOpen.wait();
    }
    sRender& mRender;
    port::Event mEntered{true, false};
    port::Event mOpen{true, false};
    std::atomic<bool> mRecordingParityExecuted{false};
};

TEST_F(DeviceEndToEnd, ALateRenderingThreadSkipsThePresentAndTheNextFrameRecordsOverTheOpenOne) {
    sRender& render = makeRender(true);
    render.mFrameSkip = true;
    ExecutionGate gate(render);
    mInstrumentation.setDelayHook([&gate](const char* call) { gate(call); });
    mInstrumentation.clearLog();

    render.beginFrame();
    const u32 count = render.mFrameCount;
    const u32 parity = render.mFrameParity;
    ASSERT_TRUE(gate.mEntered.wait(10000)); // the thread is inside the execution
    render.present();                       // waits one frame period, then gives up
    EXPECT_TRUE(render.mFrameOpen);
    EXPECT_NE(render.mpTempVertexLock, nullptr);

    render.beginFrame(); // the frame stays the same
    EXPECT_EQ(render.mFrameCount, count);
    EXPECT_EQ(render.mFrameParity, parity);
    render.move();

    gate.mOpen.set();
    // However loaded the machine, the thread has finished before the present looks.
    render.waitForFrameInFlight();
    render.present();
    EXPECT_FALSE(render.mFrameOpen);
    render.beginFrame();
    render.present();
    mInstrumentation.setDelayHook({});
    EXPECT_EQ(render.mFrameCount, count + 1);
    EXPECT_FALSE(gate.mRecordingParityExecuted.load());

    // The skipped present presented nothing: two presents for three present calls.
    u32 presents = 0;
    for (const auto& frame : mInstrumentation.frames()) {
        for (const auto& record : frame)
            presents += record.call == "Present";
    }
    EXPECT_EQ(presents, 2u);
}

// A window thread: carries out the application's device requests until it is stopped.
class DeviceRequestPump {
public:
    DeviceRequestPump() {
        mThread = std::thread([this] {
            mId = std::this_thread::get_id();
            mStarted = true;
            while (!mStop.load()) {
                mApp.serviceUIRequests();
                std::this_thread::yield();
            }
        });
        while (!mStarted.load())
            std::this_thread::yield();
    }
    ~DeviceRequestPump() {
        mStop = true;
        mThread.join();
    }
    std::thread::id id() const { return mId; }

private:
    sApp mApp;
    std::atomic<bool> mStop{false};
    std::atomic<bool> mStarted{false};
    std::thread::id mId;
    std::thread mThread;
};

TEST_F(DeviceEndToEnd, ALostDeviceIsResetOnTheWindowThreadAndItsObjectsRebuilt) {
    for (const bool application : {true, false}) {
        SCOPED_TRACE(application ? "reset on the window thread" : "no application: reset here");
        std::optional<DeviceRequestPump> window;
        if (application)
            window.emplace();
        const std::thread::id resetter = application ? window->id() : std::this_thread::get_id();
        sRender& render = makeRender(true);
        // A second display and buffers of both kinds.
        render.mDisplayNum = 2;
        render.mDisplay[1].window = 77;
        render.mChangeFlags = sRender::kChangeSize;
        render.applyDisplayChanges();
        ASSERT_NE(render.mDisplay[1].pSwapChain, nullptr);
        nDraw::VertexBuffer dynamic(4096, 1, nullptr);
        nDraw::VertexBuffer managed(2048, 0, nullptr);
        port::gpu::VertexBuffer* managedObject = managed.mpVertexBuffer;
        ASSERT_NE(dynamic.mpVertexBuffer, nullptr);

        mInstrumentation.injectFault("Present", port::gpu::kDeviceLost, 1);
        render.beginFrame();
        render.present();
        EXPECT_NE(render.mChangeFlags & sRender::kChangeDeviceLost, 0u);

        // The screen is smaller than the back buffer, so the centred rectangle shows.
        render.mScreenSize = {render.mBackBufferSize.x - 40, render.mBackBufferSize.y - 20};
        mInstrumentation.clearLog();
        render.applyDisplayChanges();
        EXPECT_EQ(render.mChangeFlags, 0u);
        EXPECT_NE(render.mAppliedChangeFlags & sRender::kChangeDeviceLost, 0u);
        ASSERT_NE(dynamic.mpVertexBuffer, nullptr);
        EXPECT_EQ(dynamic.mpVertexBuffer->size(), 4096u);
        EXPECT_EQ(managed.mpVertexBuffer, managedObject);
        EXPECT_NE(render.mDisplay[1].pSwapChain, nullptr);
        ASSERT_NE(render.mDisplay[1].mpBackBuffer, nullptr);
        ASSERT_NE(render.mDisplay[0].mpBackBuffer, nullptr);
        const Int4 centred{20, 10, render.mBackBufferSize.x - 20, render.mBackBufferSize.y - 10};
        EXPECT_EQ(render.mPresentRect.left, centred.left);
        EXPECT_EQ(render.mPresentRect.top, centred.top);
        EXPECT_EQ(render.mPresentRect.right, centred.right);
        EXPECT_EQ(render.mPresentRect.bottom, centred.bottom);
        // The second display's swap chain is made anew after the reset (its address may be reused).
        const std::vector<std::string> calls = allCallNames(mInstrumentation);
        EXPECT_TRUE(containsInOrder(
            calls, {"Reset", "CreateAdditionalSwapChain", "GetBackBuffer", "SwapChain::GetBackBuffer"}))
            << joined(calls);

        // The next frames run on the new device.
        render.beginFrame();
        render.present();
        EXPECT_EQ(render.mChangeFlags, 0u);

        // The reset ran on the thread that carries out device requests.
        std::mutex mutex;
        std::vector<std::thread::id> resetThreads;
        mInstrumentation.setDelayHook([&](const char* call) {
            if (std::string(call) == "Reset") {
                const std::lock_guard<std::mutex> guard(mutex);
                resetThreads.push_back(std::this_thread::get_id());
            }
        });
        mInstrumentation.injectFault("Present", port::gpu::kDeviceLost, 1);
        render.beginFrame();
        render.present();
        render.applyDisplayChanges();
        mInstrumentation.setDelayHook({});
        EXPECT_EQ(render.mChangeFlags, 0u);
        ASSERT_FALSE(resetThreads.empty());
        for (const std::thread::id& id : resetThreads)
            EXPECT_EQ(id, resetter);
        destroyRender();
    }
}

TEST_F(DeviceEndToEnd, ALevelThatStaysLostKeepsTheFlagsAndTheNextFrameTriesAgain) {
    sRender& render = makeRender(false);
    render.mChangeFlags = sRender::kChangeDeviceLost;
    mInstrumentation.injectFault("TestCooperativeLevel", port::gpu::kDeviceLost, 1);
    render.applyDisplayChanges();
    EXPECT_EQ(render.mChangeFlags, sRender::kChangeDeviceLost);
    render.applyDisplayChanges();
    EXPECT_EQ(render.mChangeFlags, 0u);
}

} // namespace
