#pragma once

// A render system whose device is a software device with a call log, for the tests of the GPU
// objects. It puts back the render system's device and the render frame number when it goes.

#include "engine/render/execution/render_system.h"
#include "port/gpu/gpu_device.h"

#include <gtest/gtest.h>

#include <charconv>
#include <memory>
#include <string>
#include <vector>

class GpuObjectTest : public testing::Test {
protected:
    explicit GpuObjectTest(const port::gpu::AdapterConfig& config = {}) : mSavedFrame(gRenderFrame.load()) {
        mAdapter = port::gpu::createAdapter(config, &mInstrumentation);
        port::gpu::PresentParameters parameters;
        parameters.backBufferWidth = 64;
        parameters.backBufferHeight = 48;
        if (mAdapter != nullptr)
            mAdapter->createDevice(0, 1, 1, port::gpu::Behavior::kHardwareVertexProcessing, &parameters,
                                   &mDevice);
        mRender = std::make_unique<sRender>();
        mSavedDevice = mRender->mpDevice;
        mRender->mpDevice = mDevice;
    }
    ~GpuObjectTest() override {
        mRender->mpDevice = mSavedDevice;
        mRender.reset();
        if (mDevice != nullptr)
            mDevice->release();
        if (mAdapter != nullptr)
            mAdapter->release();
        gRenderFrame.store(mSavedFrame);
    }

    void SetUp() override { ASSERT_NE(mDevice, nullptr); }

    // Every logged call named `call`, in order, over all frames.
    std::vector<port::gpu::CallRecord> calls(const std::string& call) const {
        std::vector<port::gpu::CallRecord> found;
        for (const auto& frame : mInstrumentation.frames())
            for (const auto& record : frame)
                if (record.call == call)
                    found.push_back(record);
        return found;
    }

    // The last argument of a logged call, read as a number ("0x2800" or "12").
    static u32 lastArgument(const port::gpu::CallRecord& record) {
        const size_t comma = record.arguments.rfind(", ");
        std::string text = record.arguments.substr(comma == std::string::npos ? 0 : comma + 2);
        int base = 10;
        if (text.rfind("0x", 0) == 0) {
            text = text.substr(2);
            base = 16;
        }
        u32 value = 0xDEADDEAD;
        std::from_chars(text.data(), text.data() + text.size(), value, base);
        return value;
    }

    port::gpu::Instrumentation mInstrumentation;
    port::gpu::Adapter* mAdapter = nullptr;
    port::gpu::Device* mDevice = nullptr;
    std::unique_ptr<sRender> mRender;

private:
    port::gpu::Device* mSavedDevice = nullptr;
    u32 mSavedFrame;
};
