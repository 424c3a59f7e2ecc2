#pragma once

// What the frame-cycle tests share: a render system on a software device whose calls the test
// logs, an object that reports its deletion, and views of the call log.

#include "engine/app/draw_resource.h"
#include "engine/render/execution/render_system.h"
#include "port/gpu/gpu_device.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// Makes render systems whose software device logs its calls for the test. Puts back the render
// frame number and the default adapter set-up at the end.
class RenderFrameFixture : public ::testing::Test {
protected:
    RenderFrameFixture() : mSavedFrame(gRenderFrame.load()) {
        port::gpu::setDefaultAdapterSetup(nullptr, &mInstrumentation);
    }
    ~RenderFrameFixture() override {
        destroyRender();
        port::gpu::setDefaultAdapterSetup(nullptr, nullptr);
        gRenderFrame.store(mSavedFrame);
    }

    // A configured render system (its first display change applied), with or without the
    // rendering thread; `commandArenaSize` 0 takes the factory's arena sizes.
    sRender& makeRender(bool renderingThread, u32 commandArenaSize = 0) {
        destroyRender();
        mpRender = commandArenaSize == 0
                       ? std::make_unique<sRender>()
                       : std::make_unique<sRender>(2, commandArenaSize, 2097152, 4194304, 1048576, 2, 0, 574);
        sRender& render = *mpRender;
        EXPECT_NE(render.mpDevice, nullptr);
        render.mParallelRendering = renderingThread;
        render.mChangeFlags = sRender::kChangeSize;
        render.applyDisplayChanges();
        EXPECT_EQ(render.mChangeFlags, 0u);
        return render;
    }

    void destroyRender() {
        if (mpRender == nullptr)
            return;
        mpRender.reset();
    }

    port::gpu::Instrumentation mInstrumentation;
    std::unique_ptr<sRender> mpRender;

private:
    u32 mSavedFrame;
};

// Sets a flag when deleted.
class DeletionProbe final : public nDraw::Resource {
public:
    explicit DeletionProbe(bool* deleted) : mpDeleted(deleted) {}
    ~DeletionProbe() override { *mpDeleted = true; }

private:
    bool* mpDeleted;
};

inline std::vector<std::string> callNames(const std::vector<port::gpu::CallRecord>& frame) {
    std::vector<std::string> names;
    for (const port::gpu::CallRecord& record : frame)
        names.push_back(record.call);
    return names;
}

// Every logged call, over all frames.
inline std::vector<std::string> allCallNames(const port::gpu::Instrumentation& instrumentation) {
    std::vector<std::string> names;
    for (const auto& frame : instrumentation.frames()) {
        for (const port::gpu::CallRecord& record : frame)
            names.push_back(record.call);
    }
    return names;
}

// True when `wanted` appear in `calls` in this order (others may come between).
inline bool containsInOrder(const std::vector<std::string>& calls, const std::vector<std::string>& wanted) {
    size_t next = 0;
    for (const std::string& call : calls) {
        if (next < wanted.size() && call == wanted[next])
            ++next;
    }
    return next == wanted.size();
}

inline std::string joined(const std::vector<std::string>& calls) {
    std::string text;
    for (const std::string& call : calls)
        text += call + " ";
    return text;
}
