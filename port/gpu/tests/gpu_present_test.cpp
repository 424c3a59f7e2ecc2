#include "port/gpu/gpu_device.h"
#include "port/gpu/kept_picture_sink.h"
#include "port/gpu/tests/gpu_test_support.h"
#include "port/window/window_system.h"

#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace port::gpu {
namespace {

using testing::Held;
using testing::MemorySink;
using testing::windowedParameters;

// Writes every presented picture to one file.
class PngSink final : public PresentSink {
public:
    explicit PngSink(std::string path) : mPath(std::move(path)) {}
    void presented(u32, const Surface& surface) override {
        mWritten = writeSurfacePng(mPath, surface, mError);
    }
    bool written() const { return mWritten; }
    const std::string& error() const { return mError; }

private:
    std::string mPath;
    std::string mError;
    bool mWritten = false;
};

// Decodes with the library's simplified reader into 0xAARRGGBB, apart from our own reader.
bool decodeIndependently(const std::string& path, u32& width, u32& height, std::vector<u32>& pixels) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_BGRA; // bytes B, G, R, A: one little-endian 0xAARRGGBB word
    width = image.width;
    height = image.height;
    pixels.assign(static_cast<size_t>(width) * height, 0);
    const bool ok = png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

class PresentTest : public ::testing::Test {
protected:
    void makeDevice(PresentParameters p) {
        mDevice.reset();
        ASSERT_EQ(mAdapter->createDevice(0, 1, 5, 0x46, &p, mDevice.out()), kOk);
    }

    Held<Adapter> mAdapter{createAdapter()};
    Held<Device> mDevice;
    TempFolder mFolder{"gpu-present"};
};

TEST_F(PresentTest, ClearedFrameReadsBackFromThePngEveryPixel) {
    makeDevice(windowedParameters(48, 20));
    PngSink sink(mFolder.path("frame.png"));
    mDevice->setPresentSink(&sink);
    ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0xFF336699, 1.0f, 0), kOk);
    const Rect corner{0, 0, 1, 1};
    ASSERT_EQ(mDevice->clear(1, &corner, ClearFlag::kTarget, 0x80102030, 1.0f, 0), kOk);
    ASSERT_EQ(mDevice->present(nullptr, nullptr, 0), kOk);
    ASSERT_TRUE(sink.written()) << sink.error();

    u32 width = 0, height = 0;
    std::vector<u32> reference;
    ASSERT_TRUE(decodeIndependently(mFolder.path("frame.png"), width, height, reference));
    EXPECT_EQ(width, 48u);
    EXPECT_EQ(height, 20u);
    EXPECT_EQ(reference[0], 0x80102030u) << "alpha is kept";
    EXPECT_TRUE(std::all_of(reference.begin() + 1, reference.end(), [](u32 p) { return p == 0xFF336699u; }));

    std::vector<u32> ours;
    std::string error;
    ASSERT_TRUE(readPng(mFolder.path("frame.png"), width, height, ours, error)) << error;
    EXPECT_EQ(ours, reference);
}

TEST_F(PresentTest, TheKeptPictureIsWrittenOpaqueAndHandedOnAsItIs) {
    auto next = std::make_unique<MemorySink>();
    MemorySink* handedOn = next.get();
    KeptPictureSink kept(std::move(next));
    std::string error;
    EXPECT_FALSE(kept.writeLast(mFolder.path("none.png"), error));
    EXPECT_EQ(error, "no picture was presented");

    makeDevice(windowedParameters(16, 8));
    mDevice->setPresentSink(&kept);
    // Alpha 0 is what a cleared X8R8G8B8 buffer holds; 0x80 a translucent corner.
    ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0x00336699, 1.0f, 0), kOk);
    const Rect corner{0, 0, 1, 1};
    ASSERT_EQ(mDevice->clear(1, &corner, ClearFlag::kTarget, 0x80102030, 1.0f, 0), kOk);
    ASSERT_EQ(mDevice->present(nullptr, nullptr, 0), kOk);
    EXPECT_EQ(kept.presentedCount(), 1u);
    ASSERT_TRUE(kept.writeLast(mFolder.path("kept.png"), error)) << error;
    mDevice->setPresentSink(nullptr);

    u32 width = 0, height = 0;
    std::vector<u32> pixels;
    ASSERT_TRUE(decodeIndependently(mFolder.path("kept.png"), width, height, pixels));
    ASSERT_EQ(width, 16u);
    ASSERT_EQ(height, 8u);
    EXPECT_EQ(pixels[0], 0xFF102030u);
    EXPECT_TRUE(std::all_of(pixels.begin() + 1, pixels.end(), [](u32 p) { return p == 0xFF336699u; }));
    // The next sink (the window) gets the frame untouched.
    const auto pictures = handedOn->pictures();
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0].pixels[0], 0x80102030u);
    EXPECT_EQ(pictures[0].pixels[1], 0x00336699u);
}

// A surface that counts how often its picture is read back.
class CountedSurface final : public Surface {
public:
    CountedSurface(u32 width, u32 height) : mWidth(width), mHeight(height) {}
    ~CountedSurface() override = default;
    u32 width() const override { return mWidth; }
    u32 height() const override { return mHeight; }
    Format format() const override { return Format::X8R8G8B8; }
    Pool pool() const override { return Pool::Default; }
    u32 usage() const override { return 0; }
    u32 multiSampleType() const override { return 0; }
    u32 multiSampleQuality() const override { return 0; }
    Result lockRect(void**, u32*, u32) override { return kInvalidCall; }
    Result unlockRect() override { return kInvalidCall; }
    u32 pixel(u32 x, u32 y) const override {
        ++pixelReads;
        return x < mWidth && y < mHeight ? 0x00102030u + y * mWidth + x : 0;
    }
    void readPixels(u32* out) const override {
        ++readBacks;
        for (u32 y = 0; y < mHeight; ++y)
            for (u32 x = 0; x < mWidth; ++x)
                out[y * mWidth + x] = 0x00102030u + y * mWidth + x;
    }
    std::shared_ptr<const u32[]> sharedPixels() const override { return shared; }
    mutable u32 readBacks = 0;
    mutable u32 pixelReads = 0;
    std::shared_ptr<const u32[]> shared; // memory the surface shares, when set

private:
    u32 mWidth, mHeight;
};

// Keeps what reaches it by either entry.
class EntrySink final : public PresentSink {
public:
    void presented(u32, const Surface&) override { ++surfaces; }
    void presentedPixels(u32 window, u32 width, u32 height, Format format, const u32* pixels) override {
        windows.push_back(window);
        sizes.push_back({width, height});
        formats.push_back(format);
        pictures.emplace_back(pixels, pixels + size_t{width} * height);
    }
    u32 surfaces = 0;
    std::vector<u32> windows;
    std::vector<std::pair<u32, u32>> sizes;
    std::vector<Format> formats;
    std::vector<std::vector<u32>> pictures;
};

// The kept picture and the sink after it (the window's) share one read-back: the frame leaves the
// surface once, and the next sink gets the very pixels read, alpha and all; a kept sink after
// another keeps them too.
TEST_F(PresentTest, AKeptPictureAndTheSinkAfterItShareOneReadBack) {
    auto last = std::make_unique<EntrySink>();
    EntrySink* seen = last.get();
    auto inner = std::make_unique<KeptPictureSink>(std::move(last));
    KeptPictureSink* second = inner.get();
    KeptPictureSink kept(std::move(inner));
    const CountedSurface surface(5, 3);
    kept.presented(7, surface);
    EXPECT_EQ(surface.readBacks, 1u);
    EXPECT_EQ(surface.pixelReads, 0u);
    EXPECT_EQ(seen->surfaces, 0u) << "the last sink read the picture again";
    ASSERT_EQ(seen->pictures.size(), 1u);
    EXPECT_EQ(seen->windows[0], 7u);
    EXPECT_EQ(seen->sizes[0], (std::pair<u32, u32>{5, 3}));
    EXPECT_EQ(seen->formats[0], Format::X8R8G8B8);
    std::vector<u32> expected(15);
    for (u32 k = 0; k < 15; ++k)
        expected[k] = 0x00102030u + k;
    EXPECT_EQ(seen->pictures[0], expected);
    EXPECT_EQ(kept.presentedCount(), 1u);
    EXPECT_EQ(second->presentedCount(), 1u);

    // Both kept the picture, written opaque.
    const KeptPictureSink* both[2] = {&kept, second};
    for (const KeptPictureSink* sink : both) {
        const std::string path = mFolder.path(sink == &kept ? "first.png" : "second.png");
        std::string error;
        ASSERT_TRUE(sink->writeLast(path, error)) << error;
        u32 width = 0, height = 0;
        std::vector<u32> pixels;
        ASSERT_TRUE(decodeIndependently(path, width, height, pixels));
        ASSERT_EQ(pixels.size(), expected.size());
        for (u32 k = 0; k < 15; ++k)
            EXPECT_EQ(pixels[k], expected[k] | 0xFF000000u) << k;
    }
}

// A surface that shares its memory is kept by holding that memory: nothing is read back, the
// next sink gets the surface (to share it too), and the kept picture and the shot taken of it are
// that memory, written as it is.
TEST_F(PresentTest, APictureInSharedMemoryIsKeptWithoutACopy) {
    auto last = std::make_unique<EntrySink>();
    EntrySink* seen = last.get();
    KeptPictureSink kept(std::move(last));
    CountedSurface surface(5, 3);
    std::shared_ptr<u32[]> memory(new u32[15]);
    for (u32 k = 0; k < 15; ++k)
        memory[k] = 0x00405060u + k;
    surface.shared = memory;
    kept.presented(2, surface);
    EXPECT_EQ(surface.readBacks, 0u);
    EXPECT_EQ(surface.pixelReads, 0u);
    EXPECT_EQ(seen->surfaces, 1u);
    EXPECT_TRUE(seen->pictures.empty());
    KeptPicture shot;
    ASSERT_TRUE(kept.shareKept(shot));
    EXPECT_EQ(shot.pixels.get(), memory.get());
    EXPECT_EQ(shot.number, 1u);
    EXPECT_EQ(shot.pixels[14], 0x00405060u + 14);
    // A later picture read back goes to other memory: the shot still holds the first.
    surface.shared = nullptr;
    kept.presented(2, surface);
    EXPECT_EQ(surface.readBacks, 1u);
    EXPECT_EQ(shot.pixels[0], 0x00405060u);
    KeptPicture later;
    ASSERT_TRUE(kept.shareKept(later));
    EXPECT_NE(later.pixels.get(), memory.get());
    EXPECT_EQ(later.pixels[0], 0x00102030u);
}

// Kept when asked: only the pictures asked for (by keepNext or the sink's question) are read by
// the sink; the others reach the next sink as the device gave them, read there once, and the kept
// picture stays the last one asked for.
TEST_F(PresentTest, AKeptPictureWhenAskedIsReadOnlyOnTheFramesAskedFor) {
    auto last = std::make_unique<EntrySink>();
    EntrySink* seen = last.get();
    bool wanted = false;
    KeptPictureSink kept(std::move(last), KeptPictureSink::Keeping::WhenAsked, [&wanted] { return wanted; });
    std::string error;
    const CountedSurface surface(4, 2);
    kept.presented(1, surface);
    EXPECT_EQ(kept.presentedCount(), 1u);
    EXPECT_EQ(kept.keptNumber(), 0u);
    EXPECT_FALSE(kept.writeLast(mFolder.path("none.png"), error));
    EXPECT_EQ(error, "no presented picture was kept");
    KeptPicture copy;
    EXPECT_FALSE(kept.shareKept(copy));

    // Frame 2 asked for ahead, frame 3 not, frame 4 by the question, frame 5 not.
    kept.keepNext();
    kept.presented(2, surface);
    kept.presented(3, surface);
    wanted = true;
    kept.presented(4, surface);
    wanted = false;
    kept.presented(5, surface);
    EXPECT_EQ(kept.presentedCount(), 5u);
    EXPECT_EQ(kept.keptNumber(), 4u);
    // One read a picture whoever reads it: the sink's for 2 and 4, the next sink's for the others.
    EXPECT_EQ(surface.readBacks, 2u);
    EXPECT_EQ(seen->surfaces, 3u);
    EXPECT_EQ(seen->windows, (std::vector<u32>{2, 4}));

    ASSERT_TRUE(kept.shareKept(copy));
    EXPECT_EQ(copy.number, 4u);
    EXPECT_EQ(copy.width, 4u);
    EXPECT_EQ(copy.height, 2u);
    EXPECT_EQ(copy.format, Format::X8R8G8B8);
    ASSERT_NE(copy.pixels, nullptr);
    for (u32 k = 0; k < 8; ++k)
        EXPECT_EQ(copy.pixels[k], 0x00102030u + k) << k;

    // Pixels already read, not asked for: handed on as they came.
    const std::vector<u32> other(6, 0x00ABCDEFu);
    kept.presentedPixels(6, 3, 2, Format::A8R8G8B8, other.data());
    EXPECT_EQ(kept.keptNumber(), 4u);
    ASSERT_EQ(seen->pictures.size(), 3u);
    EXPECT_EQ(seen->pictures.back(), other);
}

TEST_F(PresentTest, PngErrorsAreReportedNotThrown) {
    std::string error;
    u32 width = 0, height = 0;
    std::vector<u32> pixels;
    EXPECT_FALSE(readPng(mFolder.path("missing.png"), width, height, pixels, error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;

    mFolder.write("text.png", "not a picture at all");
    error.clear();
    EXPECT_FALSE(readPng(mFolder.path("text.png"), width, height, pixels, error));
    EXPECT_NE(error.find("not a readable PNG"), std::string::npos) << error;

    // A grey picture is a PNG, but not one of ours.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 2;
    image.height = 2;
    image.format = PNG_FORMAT_GRAY;
    const u8 grey[4] = {1, 2, 3, 4};
    ASSERT_TRUE(png_image_write_to_file(&image, mFolder.path("grey.png").c_str(), 0, grey, 0, nullptr));
    error.clear();
    EXPECT_FALSE(readPng(mFolder.path("grey.png"), width, height, pixels, error));
    EXPECT_NE(error.find("8-bit RGBA"), std::string::npos) << error;
    EXPECT_TRUE(pixels.empty());

    makeDevice(windowedParameters(4, 4));
    Held<Surface> back;
    ASSERT_EQ(mDevice->getBackBuffer(0, 0, back.out()), kOk);
    error.clear();
    EXPECT_FALSE(writeSurfacePng(mFolder.path("no/such/folder.png"), *back.get(), error));
    EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
}

TEST_F(PresentTest, GammaRampAppliesOnlyToFullScreenPresents) {
    GammaRamp inverted;
    for (u32 i = 0; i < 256; ++i)
        inverted.red[i] = inverted.green[i] = inverted.blue[i] = static_cast<u16>((255 - i) * 257);
    MemorySink sink;

    makeDevice(windowedParameters(8, 8));
    mDevice->setPresentSink(&sink);
    mDevice->setGammaRamp(0, 0, &inverted);
    GammaRamp stored;
    mDevice->getGammaRamp(0, &stored);
    EXPECT_EQ(stored.green[0], 0xFFFFu);
    EXPECT_EQ(stored.blue[255], 0u);
    ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0xFF336699, 1.0f, 0), kOk);
    ASSERT_EQ(mDevice->present(nullptr, nullptr, 0), kOk);

    PresentParameters fullScreen = windowedParameters(640, 480);
    fullScreen.windowed = false;
    ASSERT_EQ(mDevice->reset(&fullScreen), kOk);
    ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0xFF336699, 1.0f, 0), kOk);
    ASSERT_EQ(mDevice->present(nullptr, nullptr, 0), kOk);

    auto pictures = sink.pictures();
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_EQ(pictures[0].pixels[0], 0xFF336699u) << "windowed: as it is";
    EXPECT_EQ(pictures[1].width, 640u);
    EXPECT_TRUE(std::all_of(pictures[1].pixels.begin(), pictures[1].pixels.end(), [](u32 p) {
        return p == 0xFFCC9966u;
    })) << "full screen: through the ramp";
    Held<Surface> back;
    ASSERT_EQ(mDevice->getBackBuffer(0, 0, back.out()), kOk);
    EXPECT_EQ(back->pixel(0, 0), 0xFF336699u) << "the back buffer itself is untouched";
}

TEST_F(PresentTest, WindowSinkHandsThePictureToTheChainsWindow) {
    auto windows = createNullWindowSystem();
    WindowDesc desc;
    const WindowId first = windows->createWindow(desc);
    const WindowId second = windows->createWindow(desc);
    auto sink = createWindowPresentSink(*windows);

    PresentParameters p = windowedParameters(24, 12);
    p.deviceWindow = first;
    makeDevice(p);
    mDevice->setPresentSink(sink.get());
    PresentParameters other = windowedParameters(6, 4);
    other.deviceWindow = second;
    Held<SwapChain> chain;
    ASSERT_EQ(mDevice->createAdditionalSwapChain(&other, chain.out()), kOk);

    ASSERT_EQ(mDevice->present(nullptr, nullptr, 0), kOk);
    ASSERT_EQ(chain->present(nullptr, nullptr, 0), kOk);
    u32 width = 0, height = 0;
    ASSERT_TRUE(windows->pictureSize(first, width, height));
    EXPECT_EQ(width, 24u);
    EXPECT_EQ(height, 12u);
    ASSERT_TRUE(windows->pictureSize(second, width, height));
    EXPECT_EQ(width, 6u);
    EXPECT_EQ(height, 4u);

    // Pixels read back before (by the kept picture) go to the window as they are.
    const std::vector<u32> pixels(3 * 2, 0xFF00FF00u);
    sink->presentedPixels(second, 3, 2, Format::X8R8G8B8, pixels.data());
    ASSERT_TRUE(windows->pictureSize(second, width, height));
    EXPECT_EQ(width, 3u);
    EXPECT_EQ(height, 2u);
}

// The window's slot holds exactly the picture presented, and keeps it while the device draws
// the next one into the same back buffer: shared when the back buffer holds the pixels as they
// are, read back when it does not.
TEST_F(PresentTest, WindowSinkKeepsThePresentedPictureWhileTheNextIsDrawn) {
    std::unique_ptr<WindowSystem> windows;
    {
        // SDL reads the driver setting as it starts.
        ScopedEnv driver("SDL_VIDEODRIVER", "offscreen");
        windows = createSdlWindowSystem();
    }
    if (windows == nullptr)
        GTEST_SKIP() << "no headless SDL video driver";
    const WindowId window = windows->createWindow(WindowDesc{});
    auto sink = createWindowPresentSink(*windows);
    constexpr u32 kW = 16, kH = 8;
    for (const Format format : {Format::A8R8G8B8, Format::X8R8G8B8}) {
        SCOPED_TRACE(static_cast<u32>(format));
        PresentParameters p = windowedParameters(kW, kH);
        p.backBufferFormat = format;
        p.deviceWindow = window;
        makeDevice(p);
        mDevice->setPresentSink(sink.get());
        Held<Surface> back;
        ASSERT_EQ(mDevice->getBackBuffer(0, 0, back.out()), kOk);
        const auto shown = [&] {
            std::vector<u32> pixels;
            EXPECT_TRUE(windows->picturePixels(window, pixels));
            return pixels;
        };
        const auto picture = [&](u32 inside, u32 outside) {
            std::vector<u32> pixels(kW * kH);
            for (u32 y = 0; y < kH; ++y)
                for (u32 x = 0; x < kW; ++x)
                    pixels[y * kW + x] = x >= 4 && x < 12 && y >= 2 && y < 6 ? inside : outside;
            return pixels;
        };
        const Rect middle{4, 2, 12, 6};
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0xFF102030u, 1.0f, 0), kOk);
        ASSERT_EQ(mDevice->clear(1, &middle, ClearFlag::kTarget, 0x80405060u, 1.0f, 0), kOk);
        ASSERT_EQ(mDevice->present(nullptr, nullptr, 0), kOk);
        // An absent alpha reads as 1.
        const u32 alpha = format == Format::X8R8G8B8 ? 0xFF000000u : 0u;
        const std::vector<u32> first = picture(0x80405060u | alpha, 0xFF102030u);
        std::vector<u32> back0(kW * kH);
        back->readPixels(back0.data());
        EXPECT_TRUE(back0 == first);
        EXPECT_TRUE(shown() == first);

        // Drawn over in part, then whole: the window keeps the first until the next present.
        ASSERT_EQ(mDevice->clear(1, &middle, ClearFlag::kTarget, 0xFF0000FFu, 1.0f, 0), kOk);
        EXPECT_EQ(back->pixel(4, 2), 0xFF0000FFu);
        EXPECT_TRUE(shown() == first);
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0xFF00FF00u, 1.0f, 0), kOk);
        ASSERT_EQ(mDevice->clear(1, &middle, ClearFlag::kTarget, 0xFFFF0000u, 1.0f, 0), kOk);
        EXPECT_EQ(back->pixel(0, 0), 0xFF00FF00u);
        EXPECT_TRUE(shown() == first);
        ASSERT_EQ(mDevice->present(nullptr, nullptr, 0), kOk);
        EXPECT_TRUE(shown() == picture(0xFFFF0000u, 0xFF00FF00u));
        mDevice->setPresentSink(nullptr);
    }
}

} // namespace
} // namespace port::gpu
