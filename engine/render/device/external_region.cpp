/*
 * Runs an extra window with its own swap chain, back buffer and target view. The window comes
 * first and goes last, since the chain presents into it; a device reset replaces only the device
 * objects. Two atomic flags let the destructor wait out a present running on another thread.
 */
#include "engine/render/device/external_region.h"

#include "engine/app/shell/app_shell.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/execution/render_system.h"
#include "port/gpu/gpu_device.h"
#include "port/sys/clock.h"

namespace nDraw {

DV_DEFINE_CLASS(ExternalRegion)

ExternalRegion::ExternalRegion(const Int4& rect, bool show) : Buffer(kUsageType), mRect(rect) {
    if (sApp* app = sApp::spInstance)
        app->createWindowOnUIThread(&mWindow, mRect, show);
    // Has to follow the window's creation: with mWindow still 0 the restore builds nothing.
    restoreDeviceObject();
}

ExternalRegion::~ExternalRegion() {
    // The flag goes up before the wait: a present that starts later sees it and leaves the swap
    // chain alone.
    mClosing.store(true, std::memory_order_seq_cst);
    // Both sides store their own flag and then load the other's, which needs sequential
    // consistency; with weaker ordering each could miss the other's store.
    while (mPresenting.load(std::memory_order_seq_cst))
        port::sleepMs(1);
    // Must run while mWindow is still set, because releaseDeviceObject returns at once for window
    // 0.
    releaseDeviceObject();
    if (mWindow != 0) {
        if (sApp* app = sApp::spInstance)
            app->destroyWindowOnUIThread(mWindow);
    }
    mWindow = 0;
    mRect = Int4{0, 0, 0, 0};
}

void ExternalRegion::releaseDeviceObject() {
    if (mWindow == 0)
        return;
    // Released in the reverse order of creation. The nulls matter too: restoreDeviceObject takes a
    // non-null mpSwapChain as already built and would not make a new one.
    if (mpTargetView != nullptr) {
        mpTargetView->release();
        mpTargetView = nullptr;
    }
    if (mpBackBuffer != nullptr) {
        mpBackBuffer->release();
        mpBackBuffer = nullptr;
    }
    if (mpSwapChain != nullptr) {
        mpSwapChain->release();
        mpSwapChain = nullptr;
    }
}

void ExternalRegion::restoreDeviceObject() {
    Buffer::restoreDeviceObject();
    // The back buffer takes the rectangle's size: left 100 and right 740 give a width of 640.
    const s32 width = mRect.right - mRect.left;
    const s32 height = mRect.bottom - mRect.top;
    sRender* render = sRender::spInstance;
    if (mWindow == 0 || width == 0 || height == 0 || render == nullptr || render->getFullScreen())
        return;
    port::gpu::Device* device = render->getDevice();
    if (device == nullptr)
        return;
    // Already built (a restore without a release before it).
    if (mpSwapChain != nullptr)
        return;

    port::gpu::PresentParameters parameters;
    parameters.backBufferWidth = static_cast<u32>(width);
    parameters.backBufferHeight = static_cast<u32>(height);
    parameters.backBufferFormat = port::gpu::Format::Unknown;
    parameters.backBufferCount = 1;
    parameters.multiSampleType = 0;
    parameters.multiSampleQuality = 0;
    parameters.swapEffect = port::gpu::SwapEffect::Discard;
    parameters.deviceWindow = mWindow;
    parameters.windowed = true;
    parameters.enableAutoDepthStencil = false;
    parameters.autoDepthStencilFormat = port::gpu::Format::D24S8;
    parameters.flags = 0;
    parameters.fullScreenRefreshRate = 0;
    parameters.presentationInterval = port::gpu::kPresentIntervalImmediate;
    sRender::checkResult(device->createAdditionalSwapChain(&parameters, &mpSwapChain),
                         "IRender->getDevice()->CreateAdditionalSwapChain(&d3dppm,&mpSwapChain)");
    // The pointer decides whether to go on; without a chain there is no back buffer to ask for.
    if (mpSwapChain == nullptr)
        return;
    sRender::checkResult(mpSwapChain->getBackBuffer(0, &mpBackBuffer),
                         "mpSwapChain->GetBackBuffer( 0, D3DBACKBUFFER_TYPE_MONO, &mpBackBuffer )");
    if (mpBackBuffer != nullptr)
        mpTargetView = new RenderTargetView(mpBackBuffer, Int2{width, height});
}

void ExternalRegion::present() {
    // Raised before closing is looked at, so the destructor either sees it or this sees closing.
    mPresenting.store(true, std::memory_order_seq_cst);
    if (!mClosing.load(std::memory_order_seq_cst) && mWindow != 0 && mpSwapChain != nullptr)
        mpSwapChain->present(nullptr, nullptr, mWindow);
    // Reached on every path, also when nothing was shown; a flag left up would keep the destructor
    // waiting for ever.
    mPresenting.store(false, std::memory_order_seq_cst);
}

} // namespace nDraw
