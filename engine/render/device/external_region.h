#pragma once

// An extra output window of the render system: a borderless window owned by the main window, with
// its own additional swap chain and a target view of that chain's back buffer, so a frame can draw
// into it like into any other target. It lives on the device-resource list: a device reset drops
// the swap chain and builds it again; in full screen there is none.

#include "engine/core/math/math_types.h"
#include "engine/render/device/gpu_buffer.h"

#include <atomic>

namespace port::gpu {
class SwapChain;
class Surface;
} // namespace port::gpu

namespace nDraw {

class RenderTargetView;

class ExternalRegion : public Buffer {
    DV_DECLARE_CLASS(ExternalRegion)
public:
    static constexpr u32 kUsageType = 2;

    // The type record's form: an empty rectangle, shown.
    ExternalRegion() : ExternalRegion(Int4{0, 0, 0, 0}, true) {}
    // `rect`: the client area in screen pixels. The window is made on the window thread (this waits
    // for it), then the swap chain when the rectangle is not empty and not in full screen.
    ExternalRegion(const Int4& rect, bool show);
    // Waits for a present in progress, releases the device objects and has the window destroyed.
    ~ExternalRegion() override;

    void releaseDeviceObject() override;
    void restoreDeviceObject() override;

    // The presenting thread: shows the back buffer in the window; nothing without a swap chain or
    // once the region is being destroyed.
    void present();

    u32 mWindow = 0;
    port::gpu::SwapChain* mpSwapChain = nullptr;
    port::gpu::Surface* mpBackBuffer = nullptr;
    Int4 mRect{0, 0, 0, 0};
    u32 mReserved = 0;
    RenderTargetView* mpTargetView = nullptr;
    std::atomic<bool> mPresenting{false};
    std::atomic<bool> mClosing{false};
};

} // namespace nDraw
