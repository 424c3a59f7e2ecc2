/*
 * Runs the software device's textures, cubes, volumes and surfaces through their public calls and
 * compares the result codes, the stored pixels and the call log. A fixture builds an adapter and
 * then a device before a test body starts, and empties the log so that a test reads only its own
 * calls. Data goes in through a lock at a byte offset or through a clear, and comes out as
 * 0xAARRGGBB from pixel() or as raw bytes from a system-memory copy. Handles own one reference
 * apiece, so the order in which they are reset or leave scope is part of what the lifetime and
 * reset tests check.
 */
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
    // Tests start on a default adapter; one that needs other abilities calls makeDevice again with
    // its own configuration.
    void SetUp() override { makeDevice(AdapterConfig{}); }

    // Can be called again in the middle of a test, which replaces both objects. Surfaces and
    // textures of the old device should be let go first, as the multisampling test does with an
    // inner scope.
    void makeDevice(const AdapterConfig& config) {
        // The old device is released before out() below releases the adapter it was created from;
        // otherwise it would outlive the fixture's reference to that adapter.
        mDevice.reset();
        *mAdapter.out() = createAdapter(config, &mInstrumentation);
        // A failing ASSERT returns from this function only. When the call came from SetUp,
        // googletest then skips the test body, so no test runs on a null device.
        ASSERT_TRUE(mAdapter);
        PresentParameters p = windowedParameters(32, 16);
        ASSERT_EQ(mAdapter->createDevice(0, 1, 1, Behavior::kHardwareVertexProcessing, &p, mDevice.out()),
                  kOk);
        // Whatever creating the adapter and device logged is dropped here, so index 0 of the log
        // is the test's first own call.
        mInstrumentation.clearLog();
    }

    // Every logged call as "Name(arguments)".
    std::vector<std::string> calls() const {
        // Frames are joined in order into one list, so a test can index calls without knowing
        // where a frame ended.
        std::vector<std::string> out;
        for (const auto& frame : mInstrumentation.frames())
            for (const CallRecord& record : frame)
                out.push_back(record.call + "(" + record.arguments + ")");
        return out;
    }

    // Declared first and so destroyed last: the adapter is given this object's address, and the
    // handles below release the device, then the adapter, while it still exists.
    Instrumentation mInstrumentation;
    Held<Adapter> mAdapter;
    Held<Device> mDevice;
};

// Copies the bytes in the host's order, without asking the address to be aligned for a u16.
void store16(void* at, u16 value) {
    std::memcpy(at, &value, 2);
}

// The same for a four-byte texel; callers work out the address from the pitch.
void store32(void* at, u32 value) {
    std::memcpy(at, &value, 4);
}

TEST_F(TextureTest, FrameTextureTakesRowsOf1024BytesAndShowsThemAfterUnlock) {
    Held<Texture> texture;
    // A1R5G5B5 takes two bytes a pixel, so a row of 512 pixels is 1024 bytes and row 16 starts at
    // 16 * 1024 = 16384.
    ASSERT_EQ(mDevice->createTexture(512, 256, 1, 0, Format::A1R5G5B5, Pool::Managed, texture.out()), kOk);
    EXPECT_EQ(texture->levelCount(), 1u);
    EXPECT_EQ(texture->type(), ResourceType::Texture);
    EXPECT_EQ(texture->pool(), Pool::Managed);

    LockedRect locked;
    ASSERT_EQ(texture->lockRect(0, &locked, nullptr, 0), kOk);
    EXPECT_EQ(locked.pitch, 1024u);
    // Clears the whole level, 256 rows of 1024 bytes, so that the pixel of row 15 read below has a
    // known value of 0.
    std::memset(locked.bits, 0, 512 * 256 * 2);
    // Row 16 at byte 16384, as a caller relying on the pitch writes it: red without alpha, then
    // opaque green, opaque white at the row's last pixel.
    u8* row16 = static_cast<u8*>(locked.bits) + 16384;
    // 0x7C00 sets the five red bits and leaves the top, alpha bit clear. Full five-bit red widens
    // to 0xFF, so it reads back as 0x00FF0000.
    store16(row16, 0x7C00);
    // 0x8000 for alpha plus 0x03E0 for the five green bits, which reads back as 0xFF00FF00.
    store16(row16 + 2, 0x83E0);
    // Byte 1022 is pixel 511 at two bytes a pixel, the last one before row 17 begins.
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
    // The five are the creation, the lock, the refused second lock, the unlock and the refused
    // second unlock. Refused calls are logged too, while levelCount(), type(), pool() and pixel()
    // are not.
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[0], "CreateTexture(512, 256, 1, 0x0, A1R5G5B5, Managed)");
    EXPECT_EQ(log[1], "Texture::LockRect(0, null, 0x0)");
    // Entry 3 and not 2, because the refused second lock sits between the first lock and this
    // unlock.
    EXPECT_EQ(log[3], "Texture::UnlockRect(0)");
}

TEST_F(TextureTest, LevelChainsHalveDownToOnePixel) {
    // A level count of 0 asks for the full chain. Each extent halves rounding down and stops at 1,
    // so 13x5 gives 13x5, 6x2, 3x1 and 1x1. A count of 3 on 64x64 stops early, at 16x16.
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
        // Sizes are listed for the end of the chain only. For 512x256 that is 10 - 2 = 8, so
        // levels 8 and 9 are compared with 2x1 and 1x1.
        const u32 first = c.expectedLevels - static_cast<u32>(c.sizes.size());
        for (u32 i = 0; i < c.sizes.size(); ++i) {
            EXPECT_EQ(texture->width(first + i), c.sizes[i].first)
                << c.width << "x" << c.height << " level " << first + i;
            EXPECT_EQ(texture->height(first + i), c.sizes[i].second);
            LockedRect locked;
            ASSERT_EQ(texture->lockRect(first + i, &locked, nullptr, 0), kOk);
            // Rows are packed at four bytes a pixel without padding, down to a pitch of 4 for a
            // level one pixel wide.
            EXPECT_EQ(locked.pitch, c.sizes[i].first * 4);
            ASSERT_EQ(texture->unlockRect(first + i), kOk);
        }
        LockedRect locked;
        // Levels count from 0, so the level count itself is the first index past the end.
        EXPECT_EQ(texture->lockRect(c.expectedLevels, &locked, nullptr, 0), kInvalidCall)
            << "level out of range";
    }
    Held<Texture> texture;
    // A 4x4 texture has three levels, 4, 2 and 1, so asking for four is refused rather than cut
    // down, and the handle stays empty.
    EXPECT_EQ(mDevice->createTexture(4, 4, 4, 0, Format::A8R8G8B8, Pool::Managed, texture.out()),
              kInvalidCall)
        << "more levels than the chain has";
    EXPECT_FALSE(texture);
}

TEST_F(TextureTest, CubeFacesKeepTheirOwnLevelsInFaceOrder) {
    Held<CubeTexture> cube;
    // An edge of 8 with a count of 0 gives the four levels 8, 4, 2 and 1.
    ASSERT_EQ(mDevice->createCubeTexture(8, 0, 0, Format::A8R8G8B8, Pool::Managed, cube.out()), kOk);
    ASSERT_EQ(cube->levelCount(), 4u);
    EXPECT_EQ(cube->type(), ResourceType::CubeTexture);
    EXPECT_EQ(cube->edgeLength(2), 2u);
    // Face f level l holds 0xFF0000fl in its last pixel.
    for (u32 face = 0; face < kCubeFaces; ++face) {
        // The whole cube is written before any of it is read. If two faces or levels shared
        // memory, a later write would spoil an earlier value and the second loop would find it.
        for (u32 level = 0; level < 4; ++level) {
            LockedRect locked;
            ASSERT_EQ(cube->lockRect(face, level, &locked, nullptr, 0), kOk);
            const u32 edge = 8u >> level;
            // The shift binds tighter than the or, so face 5 level 3 gets 0xFF000053. The last
            // pixel is used because its offset depends on both the edge and the pitch of the
            // level.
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
            // The surface is a second way to the same storage, so it must show the value that was
            // written through the cube's own lock.
            ASSERT_EQ(cube->getCubeMapSurface(face, level, surface.out()), kOk);
            EXPECT_EQ(surface->width(), edge);
            EXPECT_EQ(surface->pixel(edge - 1, edge - 1), 0xFF000000u | face << 4 | level);
        }
    }
    LockedRect locked;
    EXPECT_EQ(cube->lockRect(6, 0, &locked, nullptr, 0), kInvalidCall) << "there are six faces";
    Held<Surface> surface;
    // Level 4 is one past the last level, 3.
    EXPECT_EQ(cube->getCubeMapSurface(0, 4, surface.out()), kInvalidCall);
}

TEST_F(TextureTest, VolumeSlicesLieOneSlicePitchApart) {
    Held<VolumeTexture> volume;
    // L8 takes one byte a pixel: a row of 4 pixels is 4 bytes and a slice of 2 rows is 8.
    ASSERT_EQ(mDevice->createVolumeTexture(4, 2, 3, 1, 0, Format::L8, Pool::Managed, volume.out()), kOk);
    EXPECT_EQ(volume->type(), ResourceType::VolumeTexture);
    LockedBox box;
    ASSERT_EQ(volume->lockBox(0, &box, nullptr, 0), kOk);
    EXPECT_EQ(box.rowPitch, 4u);
    EXPECT_EQ(box.slicePitch, 8u);
    // Marks the last pixel of each slice with 0x10, 0x20 and 0x30. For slice 2 the offset is 16 +
    // 4 + 3 = 23, the final byte of the 24 in the level.
    for (u32 z = 0; z < 3; ++z)
        static_cast<u8*>(box.bits)[z * box.slicePitch + 1 * box.rowPitch + 3] =
            static_cast<u8>(0x10 * (z + 1));
    ASSERT_EQ(volume->unlockBox(0), kOk);
    // Luminance is repeated in red, green and blue with full alpha: 0x10101 * 0x20 is 0x202020, so
    // slice 1 reads 0xFF202020.
    for (u32 z = 0; z < 3; ++z)
        EXPECT_EQ(volume->pixel(0, 3, 1, z), 0xFF000000u | 0x10101u * (0x10 * (z + 1))) << "slice " << z;

    // A box starts at its front slice and corner.
    const Box inner{1, 1, 3, 2, 2, 3};
    // The box lists left, top, right, bottom, front and back, so its first byte is pixel (1, 1) of
    // slice 2.
    ASSERT_EQ(volume->lockBox(0, &box, &inner, 0), kOk);
    static_cast<u8*>(box.bits)[0] = 0x99;
    ASSERT_EQ(volume->unlockBox(0), kOk);
    EXPECT_EQ(volume->pixel(0, 1, 1, 2), 0xFF999999u);
    // Its back is 4 while the volume is 3 deep, and it is refused rather than clipped.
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
    // The full clear comes first and the 2x2 corner second, so the first and last pixels end up
    // with different values and show that the rectangle limited the second clear.
    ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0xFF102030, 1.0f, 0), kOk);
    ASSERT_EQ(mDevice->clear(1, &corner, ClearFlag::kTarget, 0x80FFFFFF, 1.0f, 0), kOk);

    LockedRect locked;
    EXPECT_EQ(target->lockRect(0, &locked, nullptr, 0), kInvalidCall) << "render targets are read back";

    Held<Texture> copy;
    ASSERT_EQ(mDevice->createTexture(8, 4, 1, 0, Format::A8R8G8B8, Pool::SystemMem, copy.out()), kOk);
    Held<Surface> copyLevel;
    ASSERT_EQ(copy->getSurfaceLevel(0, copyLevel.out()), kOk);
    // The copy needs a system-memory surface of the target's size. The target itself refuses a
    // lock, so its pixels are read through this copy.
    ASSERT_EQ(mDevice->getRenderTargetData(surface.get(), copyLevel.get()), kOk);
    ASSERT_EQ(copy->lockRect(0, &locked, nullptr, Lock::kReadOnly), kOk);
    u32 first, last;
    std::memcpy(&first, locked.bits, 4);
    // Pixel (7, 3), the last of the 8x4 level, which lies outside the corner and keeps the colour
    // of the first clear.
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
    // Same size and format as the target, so the pool is what gets the copy refused below.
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
    // Kept for use after the handle is emptied. It stays valid only as long as level1 holds the
    // texture.
    Texture* raw = texture.get();
    Held<Surface> level1;
    ASSERT_EQ(texture->getSurfaceLevel(1, level1.out()), kOk);
    // release() returns the count that remains. The handle and the surface make 2, this raises it
    // to 3, and the release brings it back to 2.
    raw->addRef();
    EXPECT_EQ(raw->release(), 2u) << "the surface holds one reference";
    texture.reset();
    // The texture lives on through its surface; writes through the surface reach its level.
    void* bits;
    u32 pitch;
    ASSERT_EQ(level1->lockRect(&bits, &pitch, 0), kOk);
    // Level 1 of a 4x4 texture is 2x2, so its rows are 2 * 4 = 8 bytes.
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
        // Both textures are still held here, so the reset succeeds in spite of them. They go at
        // the end of the block and play no part in the refusals that follow.
        EXPECT_EQ(mDevice->reset(&p), kOk);
    }
    Held<Texture> target;
    ASSERT_EQ(mDevice->createTexture(16, 16, 1, Usage::kRenderTarget, Format::A8R8G8B8, Pool::Default,
                                     target.out()),
              kOk);
    Held<Surface> level;
    ASSERT_EQ(target->getSurfaceLevel(0, level.out()), kOk);
    EXPECT_EQ(mDevice->reset(&p), kInvalidCall);
    // Drops only the handle's reference; the level's surface still has one, so the default-pool
    // texture lives on and blocks the reset until the surface goes too.
    target.reset();
    EXPECT_EQ(mDevice->reset(&p), kInvalidCall) << "its surface still holds the texture";
    level.reset();
    EXPECT_EQ(mDevice->reset(&p), kOk);

    Held<VolumeTexture> dynamic;
    ASSERT_EQ(mDevice->createVolumeTexture(4, 4, 4, 1, Usage::kDynamic, Format::A8R8G8B8, Pool::Default,
                                           dynamic.out()),
              kOk);
    // Dynamic usage makes no difference: a default-pool resource blocks the reset while it is
    // alive.
    EXPECT_EQ(mDevice->reset(&p), kInvalidCall);
    dynamic.reset();
    EXPECT_EQ(mDevice->reset(&p), kOk);
}

TEST_F(TextureTest, InjectedFaultsAnswerInsteadOfTheCall) {
    // Faults are matched by the name used in the log. The count of 1 covers a single call, so the
    // same creation goes through the second time.
    mInstrumentation.injectFault("CreateTexture", kOutOfVideoMemory, 1);
    Held<Texture> texture;
    EXPECT_EQ(mDevice->createTexture(4, 4, 1, 0, Format::A8R8G8B8, Pool::Managed, texture.out()),
              kOutOfVideoMemory);
    EXPECT_FALSE(texture);
    ASSERT_EQ(mDevice->createTexture(4, 4, 1, 0, Format::A8R8G8B8, Pool::Managed, texture.out()), kOk);
    mInstrumentation.injectFault("Texture::LockRect", kWasStillDrawing, 1);
    LockedRect locked;
    // The injected result replaces the call's work. Had the level been locked all the same, the
    // next lock would be refused as a second one.
    EXPECT_EQ(texture->lockRect(0, &locked, nullptr, 0), kWasStillDrawing);
    EXPECT_EQ(texture->lockRect(0, &locked, nullptr, 0), kOk) << "the faulted lock locked nothing";
    ASSERT_EQ(texture->unlockRect(0), kOk);
}

TEST_F(TextureTest, CreationRefusesWhatADeviceRefuses) {
    constexpr u32 kRT = Usage::kRenderTarget, kDS = Usage::kDepthStencil, kDyn = Usage::kDynamic;
    // The accepted rows at the end set bounds for the refusals. Dynamic usage, for instance, is
    // refused in the managed pool but taken in the default and system-memory pools, and a render
    // target is taken only in the default pool.
    struct Case {
        u32 width, height, levels, usage;
        Format format;
        Pool pool;
        Result expected;
    } cases[] = {
        {0, 4, 1, 0, Format::A8R8G8B8, Pool::Managed, kInvalidCall},
        {4, 0, 1, 0, Format::A8R8G8B8, Pool::Managed, kInvalidCall},
        {8193, 4, 1, 0, Format::A8R8G8B8, Pool::Managed, kInvalidCall},
        {4, 4, 1, 0, Format::Unknown, Pool::Managed, kInvalidCall},
        {4, 4, 1, 0, Format::Index16, Pool::Managed, kInvalidCall},
        {4, 4, 1, 0, Format::R2VB, Pool::Managed, kInvalidCall},
        {4, 4, 1, 0, static_cast<Format>(999), Pool::Managed, kInvalidCall},
        {4, 4, 1, 0, Format::A8R8G8B8, static_cast<Pool>(3), kInvalidCall},
        {4, 4, 1, Usage::kWriteOnly, Format::A8R8G8B8, Pool::Managed, kInvalidCall},
        {4, 4, 1, kRT, Format::A8R8G8B8, Pool::Managed, kInvalidCall},
        {4, 4, 1, kRT, Format::A8R8G8B8, Pool::SystemMem, kInvalidCall},
        {4, 4, 1, kRT | kDyn, Format::A8R8G8B8, Pool::Default, kInvalidCall},
        {4, 4, 1, kRT | kDS, Format::D24S8, Pool::Default, kInvalidCall},
        {4, 4, 1, kRT, Format::DXT1, Pool::Default, kInvalidCall},
        {4, 4, 1, kDS, Format::A8R8G8B8, Pool::Default, kInvalidCall},
        {4, 4, 1, 0, Format::D24S8, Pool::Managed, kInvalidCall},
        {4, 4, 1, kDyn, Format::A8R8G8B8, Pool::Managed, kInvalidCall},
        {4, 4, 1, kRT, Format::A16B16G16R16F, Pool::Default, kOk},
        {4, 4, 1, kRT, Format::R5G6B5, Pool::Default, kOk},
        {4, 4, 1, kDS, Format::D24S8, Pool::Default, kOk},
        {4, 4, 1, kDyn, Format::DXT5, Pool::Default, kOk},
        {4, 4, 1, kDyn, Format::A8R8G8B8, Pool::SystemMem, kOk},
        {4, 4, 1, 0, Format::A8R8G8B8, Pool::Default, kOk},
    };
    for (const Case& c : cases) {
        Held<Texture> texture;
        // EXPECT lets the remaining rows run after one fails; the streamed values tell which row
        // it was.
        EXPECT_EQ(
            mDevice->createTexture(c.width, c.height, c.levels, c.usage, c.format, c.pool, texture.out()),
            c.expected)
            << c.width << "x" << c.height << " usage " << c.usage << " format " << static_cast<u32>(c.format)
            << " pool " << static_cast<u32>(c.pool);
        // The handle must be filled exactly when creation succeeds, so a refusal leaves no object
        // behind.
        EXPECT_EQ(static_cast<bool>(texture), c.expected == kOk);
    }
    EXPECT_EQ(mDevice->createTexture(4, 4, 1, 0, Format::A8R8G8B8, Pool::Managed, nullptr), kInvalidCall);
    Held<CubeTexture> cube;
    // The same format and usage are accepted for a flat texture in the table above, so it is the
    // cube that is refused.
    EXPECT_EQ(mDevice->createCubeTexture(4, 1, kDS, Format::D24S8, Pool::Default, cube.out()), kInvalidCall);
    EXPECT_EQ(mDevice->createCubeTexture(0, 1, 0, Format::A8R8G8B8, Pool::Managed, cube.out()), kInvalidCall);
    EXPECT_EQ(mDevice->createCubeTexture(4, 1, kRT, Format::A8R8G8B8, Pool::Default, cube.out()), kOk);
    Held<VolumeTexture> volume;
    EXPECT_EQ(mDevice->createVolumeTexture(4, 4, 4, 1, kRT, Format::A8R8G8B8, Pool::Default, volume.out()),
              kInvalidCall);
    EXPECT_EQ(mDevice->createVolumeTexture(4, 4, 0, 1, 0, Format::A8R8G8B8, Pool::Managed, volume.out()),
              kInvalidCall);
    // A depth of 8 halves through 4 and 2 to 1, which makes four levels although width and height
    // reach 1 after three.
    EXPECT_EQ(mDevice->createVolumeTexture(4, 4, 8, 5, 0, Format::A8R8G8B8, Pool::Managed, volume.out()),
              kInvalidCall)
        << "the deepest extent sets the chain: 4 levels";
    EXPECT_EQ(mDevice->createVolumeTexture(4, 4, 8, 4, 0, Format::A8R8G8B8, Pool::Managed, volume.out()),
              kOk);
    // At level 3 the depth is 8 >> 3 = 1, while the width of 4 reached 1 a level earlier and stays
    // there.
    EXPECT_EQ(volume->depth(3), 1u);
    EXPECT_EQ(volume->width(3), 1u);
}

TEST_F(TextureTest, LocksRefuseWhatADeviceRefuses) {
    Held<Texture> plainDefault, dynamic, depth, managed;
    ASSERT_EQ(mDevice->createTexture(4, 4, 1, 0, Format::A8R8G8B8, Pool::Default, plainDefault.out()), kOk);
    ASSERT_EQ(
        mDevice->createTexture(4, 4, 1, Usage::kDynamic, Format::A8R8G8B8, Pool::Default, dynamic.out()),
        kOk);
    ASSERT_EQ(
        mDevice->createTexture(4, 4, 1, Usage::kDepthStencil, Format::D24S8, Pool::Default, depth.out()),
        kOk);
    ASSERT_EQ(mDevice->createTexture(4, 4, 1, 0, Format::A8R8G8B8, Pool::Managed, managed.out()), kOk);
    LockedRect locked;
    EXPECT_EQ(plainDefault->lockRect(0, &locked, nullptr, 0), kInvalidCall) << "default pool, not dynamic";
    EXPECT_EQ(depth->lockRect(0, &locked, nullptr, 0), kInvalidCall);
    EXPECT_EQ(managed->lockRect(0, &locked, nullptr, Lock::kDiscard), kInvalidCall)
        << "discard needs dynamic";
    // Discard alone is accepted on this texture further down, so the refusal here comes from
    // joining it with read-only.
    EXPECT_EQ(dynamic->lockRect(0, &locked, nullptr, Lock::kDiscard | Lock::kReadOnly), kInvalidCall);
    EXPECT_EQ(managed->lockRect(0, &locked, nullptr, 0x4), kInvalidCall) << "unknown flag";
    EXPECT_EQ(managed->lockRect(0, nullptr, nullptr, 0), kInvalidCall);
    // In order: right edge past the width, no width, right and bottom before left and top, and a
    // negative top.
    const Rect refused[] = {{0, 0, 5, 4}, {2, 0, 2, 4}, {3, 3, 1, 1}, {0, -1, 4, 4}};
    for (const Rect& r : refused)
        EXPECT_EQ(managed->lockRect(0, &locked, &r, 0), kInvalidCall) << r.left << "," << r.top;

    ASSERT_EQ(dynamic->lockRect(0, &locked, nullptr, Lock::kDiscard), kOk);
    ASSERT_EQ(dynamic->unlockRect(0), kOk);
    // A rectangle starts at its corner.
    const Rect corner{1, 2, 4, 4};
    // This also shows that the refused locks above left the level unlocked. The returned address
    // is that of pixel (1, 2), the rectangle's left and top.
    ASSERT_EQ(managed->lockRect(0, &locked, &corner, 0), kOk);
    store32(locked.bits, 0xFF0000FF);
    // The level's surface shares its lock.
    Held<Surface> level;
    ASSERT_EQ(managed->getSurfaceLevel(0, level.out()), kOk);
    void* bits;
    u32 pitch;
    EXPECT_EQ(level->lockRect(&bits, &pitch, 0), kInvalidCall) << "the level is locked already";
    ASSERT_EQ(managed->unlockRect(0), kOk);
    EXPECT_EQ(managed->pixel(0, 1, 2), 0xFF0000FFu);
    Held<Surface> none;
    EXPECT_EQ(managed->getSurfaceLevel(1, none.out()), kInvalidCall);
    EXPECT_FALSE(none);
}

TEST_F(TextureTest, MultisampledTargetsFollowTheAdapter) {
    {
        // The inner scope releases this surface before makeDevice replaces the device below.
        Held<Surface> surface;
        EXPECT_EQ(mDevice->createRenderTarget(16, 16, Format::A8R8G8B8, 2, 0, false, surface.out()),
                  kInvalidCall)
            << "the software adapter has no multisampling";
        EXPECT_EQ(mDevice->createDepthStencilSurface(16, 16, Format::D24S8, 4, 0, false, surface.out()),
                  kInvalidCall);
        // One sample counts as none: the call is accepted and the surface reports type 0.
        EXPECT_EQ(mDevice->createRenderTarget(16, 16, Format::A8R8G8B8, 1, 0, false, surface.out()), kOk);
        EXPECT_EQ(surface->multiSampleType(), 0u);
    }
    AdapterConfig config;
    // 2 and 4 samples windowed (4 full screen), two quality levels; depth the same with three.
    config.multiSample = {{Format::A8R8G8B8, 0x14, 0x10, 2}, {Format::D24S8, 0x14, 0x14, 3}};
    makeDevice(config);
    // Quality runs from 0 to one below the configured levels, so with two levels 1 passes and 2
    // does not. Eight samples are not in the mask, A16B16G16R16F has no entry, a multisampled
    // target cannot be lockable, and quality 1 without samples is refused.
    struct Case {
        Format format;
        u32 samples, quality;
        bool lockable;
        Result expected;
    } cases[] = {
        {Format::A8R8G8B8, 4, 1, false, kOk},          {Format::A8R8G8B8, 2, 0, false, kOk},
        {Format::A8R8G8B8, 4, 2, false, kInvalidCall}, {Format::A8R8G8B8, 8, 0, false, kInvalidCall},
        {Format::A8R8G8B8, 4, 0, true, kInvalidCall},  {Format::A16B16G16R16F, 4, 0, false, kInvalidCall},
        {Format::A8R8G8B8, 0, 1, false, kInvalidCall},
    };
    for (const Case& c : cases) {
        Held<Surface> surface;
        EXPECT_EQ(
            mDevice->createRenderTarget(16, 16, c.format, c.samples, c.quality, c.lockable, surface.out()),
            c.expected)
            << c.samples << " samples, quality " << c.quality;
    }
    Held<Surface> depth;
    // Depth has three quality levels in the configuration, so 2 is the highest accepted and 3 is
    // refused.
    EXPECT_EQ(mDevice->createDepthStencilSurface(16, 16, Format::D24S8, 4, 2, false, depth.out()), kOk);
    EXPECT_EQ(depth->multiSampleType(), 4u);
    EXPECT_EQ(depth->multiSampleQuality(), 2u);
    EXPECT_EQ(mDevice->createDepthStencilSurface(16, 16, Format::D24S8, 4, 3, false, depth.out()),
              kInvalidCall);

    Held<Surface> target;
    ASSERT_EQ(mDevice->createRenderTarget(16, 16, Format::A8R8G8B8, 4, 1, false, target.out()), kOk);
    EXPECT_EQ(target->multiSampleType(), 4u);
    EXPECT_EQ(target->multiSampleQuality(), 1u);
    ASSERT_EQ(mDevice->setRenderTarget(0, target.get()), kOk);
    // Gives the target a value other than 0, so that the zero expected in the copy later proves
    // that the refused call wrote nothing.
    ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0xFF010203, 1.0f, 0), kOk);
    void* bits;
    u32 pitch;
    EXPECT_EQ(target->lockRect(&bits, &pitch, 0), kInvalidCall);
    Held<Texture> copy;
    ASSERT_EQ(mDevice->createTexture(16, 16, 1, 0, Format::A8R8G8B8, Pool::SystemMem, copy.out()), kOk);
    Held<Surface> copyLevel;
    ASSERT_EQ(copy->getSurfaceLevel(0, copyLevel.out()), kOk);
    EXPECT_EQ(mDevice->getRenderTargetData(target.get(), copyLevel.get()), kInvalidCall);
    EXPECT_EQ(copy->pixel(0, 0, 0), 0u) << "nothing copied";

    // A single-sampled target is copied; only a lockable one maps.
    Held<Surface> single, lockable;
    ASSERT_EQ(mDevice->createRenderTarget(16, 16, Format::A8R8G8B8, 0, 0, false, single.out()), kOk);
    EXPECT_EQ(single->lockRect(&bits, &pitch, 0), kInvalidCall);
    ASSERT_EQ(mDevice->setRenderTarget(0, single.get()), kOk);
    ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0xFF010203, 1.0f, 0), kOk);
    // Goes into the same system-memory level that refused the multisampled source, so the sample
    // count is what made the difference.
    EXPECT_EQ(mDevice->getRenderTargetData(single.get(), copyLevel.get()), kOk);
    EXPECT_EQ(copy->pixel(0, 15, 15), 0xFF010203u);
    ASSERT_EQ(mDevice->createRenderTarget(16, 16, Format::A8R8G8B8, 0, 0, true, lockable.out()), kOk);
    EXPECT_EQ(lockable->lockRect(&bits, &pitch, 0), kOk);
    // 16 pixels of four bytes each.
    EXPECT_EQ(pitch, 64u);
    EXPECT_EQ(lockable->unlockRect(), kOk);
}

TEST_F(TextureTest, FormatAnswersMatchWhatCreationTakes) {
    // For every format: a texture, cube and volume of it in the managed pool, a render-target and a
    // depth texture in the default pool, each created exactly when the adapter says it can be.
    for (u32 code = 0; code <= static_cast<u32>(Format::A1R5G5B5) + 1; ++code) {
        const Format format = static_cast<Format>(code);
        for (u32 usage : {0u, Usage::kRenderTarget, Usage::kDepthStencil}) {
            // Render targets and depth textures are refused in the managed pool whatever their
            // format. The adapter's question does not name a pool, so creation must use one that
            // suits the usage or the two answers would differ.
            const Pool pool = usage == 0 ? Pool::Managed : Pool::Default;
            const auto answer = [&](ResourceType type) {
                return mAdapter->checkDeviceFormat(0, 1, Format::X8R8G8B8, usage, type, format);
            };
            Held<Texture> texture;
            const Result flat = mDevice->createTexture(8, 8, 1, usage, format, pool, texture.out());
            // Compares success only, because the codes differ: for a DXT1 render target the
            // adapter answers kNotAvailable and creation kInvalidCall.
            EXPECT_EQ(flat == kOk, answer(ResourceType::Texture) == kOk)
                << "format " << code << " usage " << usage;
            Held<CubeTexture> cube;
            const Result cubeMade = mDevice->createCubeTexture(8, 1, usage, format, pool, cube.out());
            EXPECT_EQ(cubeMade == kOk, answer(ResourceType::CubeTexture) == kOk)
                << "cube format " << code << " usage " << usage;
            Held<VolumeTexture> volume;
            const Result volumeMade =
                mDevice->createVolumeTexture(8, 8, 8, 1, usage, format, pool, volume.out());
            EXPECT_EQ(volumeMade == kOk, answer(ResourceType::VolumeTexture) == kOk)
                << "volume format " << code << " usage " << usage;
        }
    }
    // Agreement alone would also hold if both sides refused everything, so these two calls pin
    // down one format that is accepted and one that is not.
    EXPECT_EQ(mAdapter->checkDeviceFormat(0, 1, Format::X8R8G8B8, 0, ResourceType::Texture, Format::DXT5),
              kOk);
    EXPECT_EQ(mAdapter->checkDeviceFormat(0, 1, Format::X8R8G8B8, Usage::kRenderTarget, ResourceType::Texture,
                                          Format::DXT1),
              kNotAvailable);
}

} // namespace
} // namespace port::gpu
