#include "port/gpu/gpu_device.h"
#include "port/window/window_system.h"

#include <mutex>
#include <vector>

namespace port::gpu {
namespace {

class WindowPresentSink final : public PresentSink {
public:
    explicit WindowPresentSink(WindowSystem& windows) : mWindows(windows) {}

    void presented(u32 window, const Surface& surface) override {
        const u32 width = surface.width(), height = surface.height();
        if (std::shared_ptr<const u32[]> shared = surface.sharedPixels()) {
            mWindows.sharePicture(window, width, height, std::move(shared));
            return;
        }
        std::lock_guard<std::mutex> lock(mMutex);
        // The slot takes this buffer and gives back its last one, which the next picture reuses.
        mPixels.resize(static_cast<size_t>(width) * height);
        surface.readPixels(mPixels.data());
        mWindows.swapPicture(window, width, height, mPixels);
    }
    // Pixels read back by the sink before: the slot copies them as they are.
    void presentedPixels(u32 window, u32 width, u32 height, Format, const u32* pixels) override {
        mWindows.setPicture(window, width, height, pixels);
    }

private:
    WindowSystem& mWindows;
    std::mutex mMutex; // guards mPixels: devices may share a sink
    std::vector<u32> mPixels;
};

} // namespace

std::unique_ptr<PresentSink> createWindowPresentSink(WindowSystem& windows) {
    return std::make_unique<WindowPresentSink>(windows);
}

} // namespace port::gpu
