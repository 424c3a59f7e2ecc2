#include "port/gpu/kept_picture_sink.h"

#include <algorithm>

namespace port::gpu {

KeptPictureSink::KeptPictureSink(std::unique_ptr<PresentSink> next, Keeping keeping, Wanted wanted)
    : mpNext(std::move(next)), mKeeping(keeping), mWanted(std::move(wanted)) {}

bool KeptPictureSink::takesThisPicture() {
    const bool asked = mKeepNext.exchange(false, std::memory_order_acq_rel);
    return asked || mKeeping == Keeping::EveryPicture || (mWanted && mWanted());
}

void KeptPictureSink::presented(u32 window, const Surface& surface) {
    if (!takesThisPicture()) {
        mCount.fetch_add(1, std::memory_order_acq_rel);
        if (mpNext != nullptr)
            mpNext->presented(window, surface);
        return;
    }
    const u32 width = surface.width(), height = surface.height();
    std::lock_guard<std::mutex> lock(mMutex);
    // Memory the surface shares as it is costs no copy here, nor in the sink after.
    if (std::shared_ptr<const u32[]> shared = surface.sharedPixels()) {
        recordLocked(width, height, surface.format(), std::move(shared));
        if (mpNext != nullptr)
            mpNext->presented(window, surface);
        return;
    }
    surface.readPixels(pixelsToFillLocked(static_cast<size_t>(width) * height).data());
    keptLocked(window, width, height, surface.format());
}

void KeptPictureSink::presentedPixels(u32 window, u32 width, u32 height, Format format, const u32* pixels) {
    if (!takesThisPicture()) {
        mCount.fetch_add(1, std::memory_order_acq_rel);
        if (mpNext != nullptr)
            mpNext->presentedPixels(window, width, height, format, pixels);
        return;
    }
    std::lock_guard<std::mutex> lock(mMutex);
    const size_t count = static_cast<size_t>(width) * height;
    std::vector<u32>& out = pixelsToFillLocked(count);
    std::copy(pixels, pixels + count, out.begin());
    keptLocked(window, width, height, format);
}

std::vector<u32>& KeptPictureSink::pixelsToFillLocked(size_t count) {
    // The kept picture and its holders let go of the old pixels before this one is recorded; the
    // memory of one no longer held is reused, else the spare's, else new.
    mKept.pixels.reset();
    if (mPixels == nullptr || mPixels.use_count() > 1) {
        std::swap(mPixels, mSpare);
        if (mPixels == nullptr || mPixels.use_count() > 1)
            mPixels = std::make_shared<std::vector<u32>>();
    }
    mPixels->resize(count);
    return *mPixels;
}

void KeptPictureSink::recordLocked(u32 width, u32 height, Format format,
                                   std::shared_ptr<const u32[]> pixels) {
    mKept.pixels = std::move(pixels);
    mKept.width = width;
    mKept.height = height;
    mKept.format = format;
    mKept.number = mCount.fetch_add(1, std::memory_order_acq_rel) + 1;
}

void KeptPictureSink::keptLocked(u32 window, u32 width, u32 height, Format format) {
    // Shared with the vector's owner, pointing at its pixels.
    recordLocked(width, height, format, std::shared_ptr<const u32[]>(mPixels, mPixels->data()));
    // The next sink takes the pixels just read: the frame leaves the device once.
    if (mpNext != nullptr)
        mpNext->presentedPixels(window, width, height, format, mPixels->data());
}

void KeptPictureSink::keepNext() {
    mKeepNext.store(true, std::memory_order_release);
}

u64 KeptPictureSink::presentedCount() const {
    return mCount.load(std::memory_order_acquire);
}

u64 KeptPictureSink::keptNumber() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mKept.number;
}

bool KeptPictureSink::shareKept(KeptPicture& out) const {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mKept.number == 0)
        return false;
    out = mKept;
    return true;
}

bool KeptPictureSink::writeLast(const std::string& path, std::string& error) const {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mKept.number == 0) {
        error = presentedCount() == 0 ? "no picture was presented" : "no presented picture was kept";
        return false;
    }
    // A screen shows no alpha: the picture is what it showed, opaque whatever the back buffer
    // holds in its alpha bits (an X8R8G8B8 buffer holds 0 there).
    const PixelsView view(mKept.width, mKept.height, mKept.format, mKept.pixels.get(), true);
    return writeSurfacePng(path, view, error);
}

} // namespace port::gpu
