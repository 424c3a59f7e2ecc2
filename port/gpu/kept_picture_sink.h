#pragma once

// A present sink that keeps a copy of the last picture presented, for screenshots taken after the
// fact (during a run or once the device is gone), and hands every picture on to another sink
// (the window's) when it has one.

#include "port/gpu/gpu_device.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace port::gpu {

class KeptPictureSink final : public PresentSink {
public:
    // `next` may be null.
    explicit KeptPictureSink(std::unique_ptr<PresentSink> next = nullptr);

    void presented(u32 window, const Surface& surface) override;
    void presentedPixels(u32 window, u32 width, u32 height, Format format, const u32* pixels) override;

    // Pictures presented so far.
    u64 presentedCount() const;
    // Writes the last picture as an opaque 8-bit RGBA PNG (alpha 0xFF, as the screen showed it). False, with
    // the reason, when nothing was presented yet or the file could not be written.
    bool writeLast(const std::string& path, std::string& error) const;

private:
    // Mutex held, the pixels kept: records the picture and hands it on.
    void keptLocked(u32 window, u32 width, u32 height, Format format);

    std::unique_ptr<PresentSink> mpNext;
    mutable std::mutex mMutex; // the device may present from another thread than the writer's
    u32 mWidth = 0;
    u32 mHeight = 0;
    Format mFormat = Format::Unknown;
    std::vector<u32> mPixels;
    u64 mCount = 0;
};

} // namespace port::gpu
