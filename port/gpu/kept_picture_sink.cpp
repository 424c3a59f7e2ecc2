#include "port/gpu/kept_picture_sink.h"

namespace port::gpu {

KeptPictureSink::KeptPictureSink(std::unique_ptr<PresentSink> next) : mpNext(std::move(next)) {}

void KeptPictureSink::presented(u32 window, const Surface& surface) {
    const u32 width = surface.width(), height = surface.height();
    std::lock_guard<std::mutex> lock(mMutex);
    mPixels.resize(static_cast<size_t>(width) * height);
    surface.readPixels(mPixels.data());
    keptLocked(window, width, height, surface.format());
}

void KeptPictureSink::presentedPixels(u32 window, u32 width, u32 height, Format format, const u32* pixels) {
    std::lock_guard<std::mutex> lock(mMutex);
    mPixels.assign(pixels, pixels + static_cast<size_t>(width) * height);
    keptLocked(window, width, height, format);
}

void KeptPictureSink::keptLocked(u32 window, u32 width, u32 height, Format format) {
    mWidth = width;
    mHeight = height;
    mFormat = format;
    ++mCount;
    // The next sink takes the pixels just read: the frame leaves the device once.
    if (mpNext != nullptr)
        mpNext->presentedPixels(window, width, height, format, mPixels.data());
}

u64 KeptPictureSink::presentedCount() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mCount;
}

bool KeptPictureSink::writeLast(const std::string& path, std::string& error) const {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mCount == 0) {
        error = "no picture was presented";
        return false;
    }
    // A screen shows no alpha: the picture is what it showed, opaque whatever the back buffer
    // holds in its alpha bits (an X8R8G8B8 buffer holds 0 there).
    const PixelsView view(mWidth, mHeight, mFormat, mPixels.data(), true);
    return writeSurfacePng(path, view, error);
}

} // namespace port::gpu
