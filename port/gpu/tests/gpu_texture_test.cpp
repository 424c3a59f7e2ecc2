#include "port/gpu/gpu_device.h"
#include "port/gpu/tests/gpu_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace port::gpu {
namespace {

using testing::Held;
using testing::windowedParameters;

// A device on an adapter with a call log, windowed at 32x16.
class TextureTest : public ::testing::Test {
protected:
    void SetUp() override { makeDevice(AdapterConfig{}); }

    void makeDevice(const AdapterConfig& config) {
        mDevice.reset();
        *mAdapter.out() = createAdapter(config, &mInstrumentation);
        ASSERT_TRUE(mAdapter);
        PresentParameters p = windowedParameters(32, 16);
        ASSERT_EQ(mAdapter->createDevice(0, 1, 1, Behavior::kHardwareVertexProcessing, &p, mDevice.out()),
                  kOk);
        mInstrumentation.clearLog();
    }

    // Every logged call as "Name(arguments)".
    std::vector<std::string> calls() const {
        std::vector<std::string> out;
        for (const auto& frame : mInstrumentation.frames())
            for (const CallRecord& record : frame)
                out.push_back(record.call + "(" + record.arguments + ")");
        return out;
    }

    Instrumentation mInstrumentation;
    Held<Adapter> mAdapter;
    Held<Device> mDevice;
};

void store16(void* at, u16 value) {
    std::memcpy(at, &value, 2);
}

void store32(void* at, u32 value) {
    std::memcpy(at, &value, 4);
}

TEST_F(TextureTest, FrameTextureTakesRowsOf1024BytesAndShowsThemAfterUnlock) {
    Held<Texture> texture;
    ASSERT_EQ(mDevice->createTexture(512, 256, 1, 0, Format::A1R5G5B5, Pool::Managed, texture.out()), kOk);
    EXPECT_EQ(texture->levelCount(), 1u);
    EXPECT_EQ(texture->type(), ResourceType::Texture);
    EXPECT_EQ(texture->pool(), Pool::Managed);

    LockedRect locked;
    ASSERT_EQ(texture->lockRect(0, &locked, nullptr, 0), kOk);
    EXPECT_EQ(locked.pitch, 1024u);
    std::memset(locked.bits, 0, 512 * 256 * 2);
    // Row 16 at byte 16384, as a caller relying on the pitch writes it: red without alpha, then
    // opaque green, opaque white at the row's last pixel.
    u8* row16 = static_cast<u8*>(locked.bits) + 16384;
    store16(row16, 0x7C00);
    store16(row16 + 2, 0x83E0);
    store16(row16 + 1022, 0xFFFF);
    EXPECT_EQ(texture->lockRect(0, &locked, nullptr, 0), kInvalidCall) << "a second lock";
    ASSERT_EQ(texture->unlockRect(0), kOk);
    EXPECT_EQ(texture->unlockRect(0), kInvalidCall) << "not locked";

    EXPECT_EQ(texture->pixel(0, 0, 16), 0x00FF0000u);
    EXPECT_EQ(texture->pixel(0, 1, 16), 0xFF00FF00u);
    EXPECT_EQ(texture->pixel(0, 511, 16), 0xFFFFFFFFu);
    EXPECT_EQ(texture->pixel(0, 0, 15), 0u);
    EXPECT_EQ(texture->pixel(0, 512, 16), 0u) << "outside the level";

    const std::vector<std::string> log = calls();
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[0], "CreateTexture(512, 256, 1, 0x0, A1R5G5B5, Managed)");
    EXPECT_EQ(log[1], "Texture::LockRect(0, null, 0x0)");
    EXPECT_EQ(log[3], "Texture::UnlockRect(0)");
}

TEST_F(TextureTest, LevelChainsHalveDownToOnePixel) {
    struct Case {
        u32 width, height, levels;
        u32 expectedLevels;
        std::vector<std::pair<u32, u32>> sizes; // of the last levels
    } cases[] = {
        {512, 256, 0, 10, {{2, 1}, {1, 1}}},
        {1, 1, 0, 1, {{1, 1}}},
        {13, 5, 0, 4, {{13, 5}, {6, 2}, {3, 1}, {1, 1}}},
        {64, 64, 3, 3, {{16, 16}}},
    };
    for (const Case& c : cases) {
        Held<Texture> texture;
        ASSERT_EQ(mDevice->createTexture(c.width, c.height, c.levels, 0, Format::A8R8G8B8, Pool::Managed,
                                         texture.out()),
                  kOk);
        ASSERT_EQ(texture->levelCount(), c.expectedLevels) << c.width << "x" << c.height;
        const u32 first = c.expectedLevels - static_cast<u32>(c.sizes.size());
        for (u32 i = 0; i < c.sizes.size(); ++i) {
            EXPECT_EQ(texture->width(first + i), c.sizes[i].first)
                << c.width << "x" << c.height << " level " << first + i;
            EXPECT_EQ(texture->height(first + i), c.sizes[i].second);
            LockedRect locked;
            ASSERT_EQ(texture->lockRect(first + i, &locked, nullptr, 0), kOk);
            EXPECT_EQ(locked.pitch, c.sizes[i].first * 4);
            ASSERT_EQ(texture->unlockRect(first + i), kOk);
        }
        LockedRect locked;
        EXPECT_EQ(texture->lockRect(c.expectedLevels, &locked, nullptr, 0), kInvalidCall)
            << "level out of range";
    }
    Held<Texture> texture;
    EXPECT_EQ(mDevice->createTexture(4, 4, 4, 0, Format::A8R8G8B8, Pool::Managed, texture.out()),
              kInvalidCall)
        << "more levels than the chain has";
    EXPECT_FALSE(texture);
}

TEST_F(TextureTest, CubeFacesKeepTheirOwnLevelsInFaceOrder) {
    Held<CubeTexture> cube;
    ASSERT_EQ(mDevice->createCubeTexture(8, 0, 0, Format::A8R8G8B8, Pool::Managed, cube.out()), kOk);
    ASSERT_EQ(cube->levelCount(), 4u);
    EXPECT_EQ(cube->type(), ResourceType::CubeTexture);
    EXPECT_EQ(cube->edgeLength(2), 2u);
    // Face f level l holds 0xFF0000fl in its last pixel.
    for (u32 face = 0; face < kCubeFaces; ++face) {
        for (u32 level = 0; level < 4; ++level) {
            LockedRect locked;
            ASSERT_EQ(cube->lockRect(face, level, &locked, nullptr, 0), kOk);
            const u32 edge = 8u >> level;
            store32(static_cast<u8*>(locked.bits) + (edge - 1) * locked.pitch + (edge - 1) * 4,
                    0xFF000000u | face << 4 | level);
            ASSERT_EQ(cube->unlockRect(face, level), kOk);
        }
    }
    for (u32 face = 0; face < kCubeFaces; ++face) {
        for (u32 level = 0; level < 4; ++level) {
            const u32 edge = 8u >> level;
            EXPECT_EQ(cube->pixel(face, level, edge - 1, edge - 1), 0xFF000000u | face << 4 | level);
            Held<Surface> surface;
            ASSERT_EQ(cube->getCubeMapSurface(face, level, surface.out()), kOk);
            EXPECT_EQ(surface->width(), edge);
            EXPECT_EQ(surface->pixel(edge - 1, edge - 1), 0xFF000000u | face << 4 | level);
        }
    }
    LockedRect locked;
    EXPECT_EQ(cube->lockRect(6, 0, &locked, nullptr, 0), kInvalidCall) << "there are six faces";
    Held<Surface> surface;
    EXPECT_EQ(cube->getCubeMapSurface(0, 4, surface.out()), kInvalidCall);
}

TEST_F(TextureTest, VolumeSlicesLieOneSlicePitchApart) {
    Held<VolumeTexture> volume;
    ASSERT_EQ(mDevice->createVolumeTexture(4, 2, 3, 1, 0, Format::L8, Pool::Managed, volume.out()), kOk);
    EXPECT_EQ(volume->type(), ResourceType::VolumeTexture);
    LockedBox box;
    ASSERT_EQ(volume->lockBox(0, &box, nullptr, 0), kOk);
    EXPECT_EQ(box.rowPitch, 4u);
    EXPECT_EQ(box.slicePitch, 8u);
    for (u32 z = 0; z < 3; ++z)
        static_cast<u8*>(box.bits)[z * box.slicePitch + 1 * box.rowPitch + 3] =
            static_cast<u8>(0x10 * (z + 1));
    ASSERT_EQ(volume->unlockBox(0), kOk);
    for (u32 z = 0; z < 3; ++z)
        EXPECT_EQ(volume->pixel(0, 3, 1, z), 0xFF000000u | 0x10101u * (0x10 * (z + 1))) << "slice " << z;

    // A box starts at its front slice and corner.
    const Box inner{1, 1, 3, 2, 2, 3};
    ASSERT_EQ(volume->lockBox(0, &box, &inner, 0), kOk);
    static_cast<u8*>(box.bits)[0] = 0x99;
    ASSERT_EQ(volume->unlockBox(0), kOk);
    EXPECT_EQ(volume->pixel(0, 1, 1, 2), 0xFF999999u);
    const Box outside{0, 0, 0, 4, 2, 4};
    EXPECT_EQ(volume->lockBox(0, &box, &outside, 0), kInvalidCall);
}

TEST_F(TextureTest, RenderTargetTextureIsClearedThroughItsSurfaceAndReadBack) {
    Held<Texture> target;
    ASSERT_EQ(
        mDevice->createTexture(8, 4, 1, Usage::kRenderTarget, Format::A8R8G8B8, Pool::Default, target.out()),
        kOk);
    Held<Surface> surface;
    ASSERT_EQ(target->getSurfaceLevel(0, surface.out()), kOk);
    EXPECT_EQ(surface->usage(), Usage::kRenderTarget);
    ASSERT_EQ(mDevice->setRenderTarget(0, surface.get()), kOk);
    const Rect corner{0, 0, 2, 2};
    ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0xFF102030, 1.0f, 0), kOk);
    ASSERT_EQ(mDevice->clear(1, &corner, ClearFlag::kTarget, 0x80FFFFFF, 1.0f, 0), kOk);

    LockedRect locked;
    EXPECT_EQ(target->lockRect(0, &locked, nullptr, 0), kInvalidCall) << "render targets are read back";

    Held<Texture> copy;
    ASSERT_EQ(mDevice->createTexture(8, 4, 1, 0, Format::A8R8G8B8, Pool::SystemMem, copy.out()), kOk);
    Held<Surface> copyLevel;
    ASSERT_EQ(copy->getSurfaceLevel(0, copyLevel.out()), kOk);
    ASSERT_EQ(mDevice->getRenderTargetData(surface.get(), copyLevel.get()), kOk);
    ASSERT_EQ(copy->lockRect(0, &locked, nullptr, Lock::kReadOnly), kOk);
    u32 first, last;
    std::memcpy(&first, locked.bits, 4);
    std::memcpy(&last, static_cast<u8*>(locked.bits) + 3 * locked.pitch + 7 * 4, 4);
    EXPECT_EQ(first, 0x80FFFFFFu);
    EXPECT_EQ(last, 0xFF102030u);
    ASSERT_EQ(copy->unlockRect(0), kOk);

    Held<Texture> wrongSize;
    ASSERT_EQ(mDevice->createTexture(4, 4, 1, 0, Format::A8R8G8B8, Pool::SystemMem, wrongSize.out()), kOk);
    Held<Surface> wrongLevel;
    ASSERT_EQ(wrongSize->getSurfaceLevel(0, wrongLevel.out()), kOk);
    EXPECT_EQ(mDevice->getRenderTargetData(surface.get(), wrongLevel.get()), kInvalidCall);
    Held<Texture> managed;
    ASSERT_EQ(mDevice->createTexture(8, 4, 1, 0, Format::A8R8G8B8, Pool::Managed, managed.out()), kOk);
    Held<Surface> managedLevel;
    ASSERT_EQ(managed->getSurfaceLevel(0, managedLevel.out()), kOk);
    EXPECT_EQ(mDevice->getRenderTargetData(surface.get(), managedLevel.get()), kInvalidCall)
        << "only system memory takes the copy";
    EXPECT_EQ(mDevice->setRenderTarget(0, managedLevel.get()), kInvalidCall) << "not a render target";
}

TEST_F(TextureTest, SurfaceKeepsItsTextureAlive) {
    Held<Texture> texture;
    ASSERT_EQ(mDevice->createTexture(4, 4, 2, 0, Format::A8R8G8B8, Pool::SystemMem, texture.out()), kOk);
    Texture* raw = texture.get();
    Held<Surface> level1;
    ASSERT_EQ(texture->getSurfaceLevel(1, level1.out()), kOk);
    raw->addRef();
    EXPECT_EQ(raw->release(), 2u) << "the surface holds one reference";
    texture.reset();
    // The texture lives on through its surface; writes through the surface reach its level.
    void* bits;
    u32 pitch;
    ASSERT_EQ(level1->lockRect(&bits, &pitch, 0), kOk);
    EXPECT_EQ(pitch, 8u);
    store32(bits, 0xFF445566);
    ASSERT_EQ(level1->unlockRect(), kOk);
    EXPECT_EQ(raw->pixel(1, 0, 0), 0xFF445566u);
}

TEST_F(TextureTest, ResetWaitsForDefaultPoolTexturesOnly) {
    PresentParameters p = windowedParameters(32, 16);
    {
        Held<Texture> managed;
        ASSERT_EQ(mDevice->createTexture(16, 16, 0, 0, Format::DXT1, Pool::Managed, managed.out()), kOk);
        Held<CubeTexture> system;
        ASSERT_EQ(mDevice->createCubeTexture(16, 1, 0, Format::A8R8G8B8, Pool::SystemMem, system.out()), kOk);
        EXPECT_EQ(mDevice->reset(&p), kOk);
    }
    Held<Texture> target;
    ASSERT_EQ(mDevice->createTexture(16, 16, 1, Usage::kRenderTarget, Format::A8R8G8B8, Pool::Default,
                                     target.out()),
              kOk);
    Held<Surface> level;
    ASSERT_EQ(target->getSurfaceLevel(0, level.out()), kOk);
    EXPECT_EQ(mDevice->reset(&p), kInvalidCall);
    target.reset();
    EXPECT_EQ(mDevice->reset(&p), kInvalidCall) << "its surface still holds the texture";
    level.reset();
    EXPECT_EQ(mDevice->reset(&p), kOk);

    Held<VolumeTexture> dynamic;
    ASSERT_EQ(mDevice->createVolumeTexture(4, 4, 4, 1, Usage::kDynamic, Format::A8R8G8B8, Pool::Default,
                                           dynamic.out()),
              kOk);
    EXPECT_EQ(mDevice->reset(&p), kInvalidCall);
    dynamic.reset();
    EXPECT_EQ(mDevice->reset(&p), kOk);
}

TEST_F(TextureTest, InjectedFaultsAnswerInsteadOfTheCall) {
    mInstrumentation.injectFault("CreateTexture", kOutOfVideoMemory, 1);
    Held<Texture> texture;
    EXPECT_EQ(mDevice->createTexture(4, 4, 1, 0, Format::A8R8G8B8, Pool::Managed, texture.out()),
              kOutOfVideoMemory);
    EXPECT_FALSE(texture);
    ASSERT_EQ(mDevice->createTexture(4, 4, 1, 0, Format::A8R8G8B8, Pool::Managed, texture.out()), kOk);
    mInstrumentation.injectFault("Texture::LockRect", kWasStillDrawing, 1);
    LockedRect locked;
    EXPECT_EQ(texture->lockRect(0, &locked, nullptr, 0), kWasStillDrawing);
    EXPECT_EQ(texture->lockRect(0, &locked, nullptr, 0), kOk) << "the faulted lock locked nothing";
    ASSERT_EQ(texture->unlockRect(0), kOk);
}

} // namespace
} // namespace port::gpu
