#include "port/gpu/kept_picture_sink.h"

namespace port::gpu {
namespace {

// The kept pixels seen as a surface, for the PNG writer; lives on the stack of one write.
class KeptPictureView final : public Surface {
public:
    KeptPictureView(u32 width, u32 height, Format format, const std::vector<u32>& pixels)
        : mWidth(width), mHeight(height), mFormat(format), mPixels(pixels) {}
    ~KeptPictureView() override = default;
    u32 width() const override { return mWidth; }
    u32 height() const override { return mHeight; }
    Format format() const override { return mFormat; }
    Pool pool() const override { return Pool::SystemMem; }
    u32 usage() const override { return 0; }
    u32 multiSampleType() const override { return 0; }
    u32 multiSampleQuality() const override { return 0; }
    Result lockRect(void**, u32*, u32) override { return kInvalidCall; }
    Result unlockRect() override { return kInvalidCall; }
    // A screen shows no alpha: the picture is what it showed, opaque whatever the back buffer
    // holds in its alpha bits (an X8R8G8B8 buffer holds 0 there).
    u32 pixel(u32 x, u32 y) const override {
        return x < mWidth && y < mHeight ? mPixels[static_cast<size_t>(y) * mWidth + x] | 0xFF000000u : 0;
    }

private:
    u32 mWidth;
    u32 mHeight;
    Format mFormat;
    const std::vector<u32>& mPixels;
};

} // namespace

KeptPictureSink::KeptPictureSink(std::unique_ptr<PresentSink> next) : mpNext(std::move(next)) {}

void KeptPictureSink::presented(u32 window, const Surface& surface) {
    if (mpNext != nullptr)
        mpNext->presented(window, surface);
    const u32 width = surface.width(), height = surface.height();
    std::lock_guard<std::mutex> lock(mMutex);
    mPixels.resize(static_cast<size_t>(width) * height);
    surface.readPixels(mPixels.data());
    mWidth = width;
    mHeight = height;
    mFormat = surface.format();
    ++mCount;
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
    KeptPictureView view(mWidth, mHeight, mFormat, mPixels);
    return writeSurfacePng(path, view, error);
}

} // namespace port::gpu
