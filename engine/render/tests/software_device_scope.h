#pragma once

// A software GPU device under a render system of its own while the scope lives, so that GPU
// buffers and textures get device memory; the render system's device, its instance and the render
// frame number are put back when it goes. For tests, fixtures and benchmarks.

#include "engine/render/execution/render_system.h"
#include "port/gpu/gpu_device.h"

#include <memory>

class SoftwareDeviceScope {
public:
    explicit SoftwareDeviceScope(const port::gpu::AdapterConfig& config = {},
                                 port::gpu::Instrumentation* instrumentation = nullptr)
        : mSavedFrame(gRenderFrame.load()), mpSavedRender(sRender::spInstance) {
        mAdapter = port::gpu::createAdapter(config, instrumentation);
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
    ~SoftwareDeviceScope() {
        mRender->mpDevice = mSavedDevice;
        mRender.reset();
        sRender::spInstance = mpSavedRender;
        if (mDevice != nullptr)
            mDevice->release();
        if (mAdapter != nullptr)
            mAdapter->release();
        gRenderFrame.store(mSavedFrame);
    }
    SoftwareDeviceScope(const SoftwareDeviceScope&) = delete;
    SoftwareDeviceScope& operator=(const SoftwareDeviceScope&) = delete;

    bool ready() const { return mDevice != nullptr; }
    port::gpu::Device* device() const { return mDevice; }
    sRender* render() const { return mRender.get(); }

private:
    port::gpu::Adapter* mAdapter = nullptr;
    port::gpu::Device* mDevice = nullptr;
    std::unique_ptr<sRender> mRender;
    port::gpu::Device* mSavedDevice = nullptr;
    u32 mSavedFrame;
    sRender* mpSavedRender;
};
