#include "port/gpu/gpu_device.h"
#include "port/gpu/gpu_internal.h"
#include "port/gpu/tests/gpu_test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstring>
#include <vector>

namespace port::gpu {
namespace {

using testing::Held;
using testing::windowedParameters;

TEST(FormatStorageTest, BitsPitchAndRowsOf13Pixels) {
    struct Case {
        Format format;
        u32 bits, pitch13, rows13;
    } cases[] = {
        {Format::A8R8G8B8, 32, 52, 13},
        {Format::X8R8G8B8, 32, 52, 13},
        {Format::A2B10G10R10, 32, 52, 13},
        {Format::A16B16G16R16F, 64, 104, 13},
        {Format::R32F, 32, 52, 13},
        {Format::A32B32G32R32F, 128, 208, 13},
        {Format::L8, 8, 13, 13},
        {Format::D24S8, 32, 52, 13},
        {Format::A16B16G16R16, 64, 104, 13},
        {Format::Q16W16V16U16, 64, 104, 13},
        {Format::G32R32F, 64, 104, 13},
        {Format::A8B8G8R8, 32, 52, 13},
        {Format::Q8W8V8U8, 32, 52, 13},
        {Format::A4R4G4B4, 16, 26, 13},
        {Format::G16R16F, 32, 52, 13},
        {Format::G16R16, 32, 52, 13},
        {Format::V16U16, 32, 52, 13},
        {Format::R16F, 16, 26, 13},
        {Format::L16, 16, 26, 13},
        {Format::A8, 8, 13, 13},
        {Format::R5G6B5, 16, 26, 13},
        {Format::A1R5G5B5, 16, 26, 13},
        // Four blocks of 4x4 cover 13 pixels.
        {Format::DXT1, 4, 32, 4},
        {Format::DXT3, 8, 64, 4},
        {Format::DXT5, 8, 64, 4},
        // No storage at all.
        {Format::Unknown, 0, 0, 0},
        {Format::Index16, 0, 0, 0},
        {Format::R2VB, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const u32 code = static_cast<u32>(c.format);
        EXPECT_EQ(formatBitsPerPixel(c.format), c.bits) << code;
        EXPECT_EQ(formatRowPitch(c.format, 13), c.pitch13) << code;
        EXPECT_EQ(formatRowCount(c.format, 13), c.rows13) << code;
        const bool block = c.format == Format::DXT1 || c.format == Format::DXT3 || c.format == Format::DXT5;
        EXPECT_EQ(isBlockFormat(c.format), block) << code;
    }
    // A level smaller than a block still takes a whole one.
    EXPECT_EQ(formatRowPitch(Format::DXT1, 1), 8u);
    EXPECT_EQ(formatRowCount(Format::DXT5, 2), 1u);
    EXPECT_EQ(formatRowPitch(Format::DXT3, 512), 2048u);
}

using Block16 = std::array<u32, 16>;

Block16 decoded(Format format, std::vector<u8> block) {
    Block16 out{};
    decodeBlock(format, block.data(), out.data());
    return out;
}

TEST(FormatBlockTest, Dxt1FourAndThreeColourForms) {
    // White over black: the two thirds between them. Rows of indices 0 1 2 3, 3 2 1 0, all 0, all 1.
    const Block16 four = decoded(Format::DXT1, {0xFF, 0xFF, 0x00, 0x00, 0xE4, 0x1B, 0x00, 0x55});
    const Block16 fourExpected = {0xFFFFFFFF, 0xFF000000, 0xFFAAAAAA, 0xFF555555, 0xFF555555, 0xFFAAAAAA,
                                  0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                                  0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000};
    EXPECT_EQ(four, fourExpected);

    // Black below 0x8410 (132, 130, 132): the half-way colour and transparent black.
    const Block16 three = decoded(Format::DXT1, {0x00, 0x00, 0x10, 0x84, 0xE4, 0x00, 0x00, 0x00});
    EXPECT_EQ(three[0], 0xFF000000u);
    EXPECT_EQ(three[1], 0xFF848284u);
    EXPECT_EQ(three[2], 0xFF424142u);
    EXPECT_EQ(three[3], 0x00000000u);

    // Equal end colours take the three-colour form too.
    const Block16 equal = decoded(Format::DXT1, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00});
    EXPECT_EQ(equal[0], 0x00000000u);
    EXPECT_EQ(equal[4], 0xFFFFFFFFu);
}

TEST(FormatBlockTest, Dxt3ExplicitAlphaOverFourColours) {
    // Alpha nibbles 0, F, 7, 8; the colour half black below white still takes the four-colour form.
    const Block16 out =
        decoded(Format::DXT3, {0xF0, 0x87, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0xFF, 0xFF, 0xE4, 0x00, 0x00, 0x00});
    EXPECT_EQ(out[0], 0x00000000u);
    EXPECT_EQ(out[1], 0xFFFFFFFFu);
    EXPECT_EQ(out[2], 0x77555555u);
    EXPECT_EQ(out[3], 0x88AAAAAAu);
    EXPECT_EQ(out[4], 0x00000000u);
}

TEST(FormatBlockTest, Dxt5AlphaInterpolation) {
    // Indices 0..7 for the first eight pixels, 0 for the rest; the colour half is white.
    struct Case {
        u8 a0, a1;
        std::array<u32, 8> alphas;
    } cases[] = {
        {70, 0, {70, 0, 60, 50, 40, 30, 20, 10}},     // eight steps: a0 above a1
        {50, 100, {50, 100, 60, 70, 80, 90, 0, 255}}, // six steps with 0 and 255
    };
    for (const Case& c : cases) {
        const Block16 out = decoded(Format::DXT5, {c.a0, c.a1, 0x88, 0xC6, 0xFA, 0, 0, 0, 0xFF, 0xFF, 0xFF,
                                                   0xFF, 0x00, 0x00, 0x00, 0x00});
        for (u32 p = 0; p < 8; ++p)
            EXPECT_EQ(out[p], c.alphas[p] << 24 | 0xFFFFFFu) << "a0 " << +c.a0 << " pixel " << p;
        for (u32 p = 8; p < 16; ++p)
            EXPECT_EQ(out[p], u32{c.a0} << 24 | 0xFFFFFFu) << "a0 " << +c.a0 << " pixel " << p;
    }
}

// A device to put texels through real levels.
class FormatDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        *mAdapter.out() = createAdapter();
        PresentParameters p = windowedParameters(16, 16);
        ASSERT_EQ(mAdapter->createDevice(0, 1, 1, Behavior::kHardwareVertexProcessing, &p, mDevice.out()),
                  kOk);
    }
    Held<Adapter> mAdapter;
    Held<Device> mDevice;
};

TEST_F(FormatDeviceTest, EveryFormatsTexelReadsAsColour) {
    struct Case {
        Format format;
        std::vector<u8> texel;
        u32 expected;
    } cases[] = {
        {Format::A8R8G8B8, {0x44, 0x33, 0x22, 0x11}, 0x11223344},
        {Format::X8R8G8B8, {0x44, 0x33, 0x22, 0x00}, 0xFF223344},
        {Format::A8B8G8R8, {0x11, 0x22, 0x33, 0x44}, 0x44112233},
        // R 1023, G 0, B 512, A 1.
        {Format::A2B10G10R10, {0xFF, 0x03, 0x00, 0x60}, 0x55FF0080},
        // R 0xFFFF, G 0x8000, B 0, A 0xFFFF.
        {Format::A16B16G16R16, {0xFF, 0xFF, 0x00, 0x80, 0x00, 0x00, 0xFF, 0xFF}, 0xFFFF8000},
        // Halves 1.0, 0.5, 2.0 (clamped), 0.
        {Format::A16B16G16R16F, {0x00, 0x3C, 0x00, 0x38, 0x00, 0x40, 0x00, 0x00}, 0x00FF80FF},
        // Floats -1 (clamped), 0.25, 1, 1.
        {Format::A32B32G32R32F,
         {0x00, 0x00, 0x80, 0xBF, 0x00, 0x00, 0x80, 0x3E, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x80, 0x3F},
         0xFF0040FF},
        // Channels a format lacks read as 1.
        {Format::R32F, {0x00, 0x00, 0x00, 0x3F}, 0xFF80FFFF},
        {Format::G32R32F, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3F}, 0xFF00FFFF},
        {Format::R16F, {0x00, 0x34}, 0xFF40FFFF},
        {Format::G16R16F, {0x00, 0x3C, 0x00, 0x00}, 0xFFFF00FF},
        {Format::G16R16, {0xFF, 0xFF, 0x00, 0x00}, 0xFFFF00FF},
        // Signed channels: the positive end is full, negatives clamp to 0.
        {Format::V16U16, {0xFF, 0x7F, 0x00, 0x80}, 0xFFFF00FF},
        {Format::Q16W16V16U16, {0x00, 0x00, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x7F}, 0xFF00FF00},
        {Format::Q8W8V8U8, {0x7F, 0x00, 0x80, 0x7F}, 0xFFFF0000},
        // 16-bit formats expanded to 8 bits a channel.
        {Format::A4R4G4B4, {0x0A, 0x8F}, 0x88FF00AA},
        {Format::R5G6B5, {0x10, 0x84}, 0xFF848284},
        {Format::A1R5G5B5, {0x1F, 0x80}, 0xFF0000FF},
        {Format::L8, {0x7F}, 0xFF7F7F7F},
        {Format::L16, {0x00, 0x80}, 0xFF808080},
        {Format::A8, {0x9C}, 0x9C000000},
    };
    for (const Case& c : cases) {
        const u32 code = static_cast<u32>(c.format);
        Held<Texture> texture;
        ASSERT_EQ(mDevice->createTexture(1, 1, 1, 0, c.format, Pool::Managed, texture.out()), kOk) << code;
        LockedRect locked;
        ASSERT_EQ(texture->lockRect(0, &locked, nullptr, 0), kOk) << code;
        ASSERT_EQ(locked.pitch, c.texel.size()) << code;
        std::memcpy(locked.bits, c.texel.data(), c.texel.size());
        ASSERT_EQ(texture->unlockRect(0), kOk);
        EXPECT_EQ(texture->pixel(0, 0, 0), c.expected) << code;
    }
}

TEST_F(FormatDeviceTest, ClearedTargetsOfEachFormatReadBackTheColour) {
    // 0xFF336699 is 0.2, 0.4, 0.6: what each format keeps of it, worked from its channel widths.
    struct Case {
        Format format;
        u32 expected;
    } cases[] = {
        {Format::A8R8G8B8, 0xFF336699},
        {Format::X8R8G8B8, 0xFF336699},
        {Format::A16B16G16R16F, 0xFF336699},
        {Format::A2B10G10R10, 0xFF336699},
        {Format::A32B32G32R32F, 0xFF336699},
        {Format::A4R4G4B4, 0xFF336699},
        {Format::A8B8G8R8, 0xFF336699},
        {Format::R5G6B5, 0xFF31659C},
        {Format::R32F, 0xFF33FFFF},
        {Format::G16R16, 0xFF3366FF},
        {Format::L8, 0xFF333333},
        {Format::A8, 0xFF000000},
    };
    for (const Case& c : cases) {
        const u32 code = static_cast<u32>(c.format);
        Held<Surface> target;
        ASSERT_EQ(mDevice->createRenderTarget(4, 4, c.format, target.out()), kOk) << code;
        ASSERT_EQ(mDevice->setRenderTarget(0, target.get()), kOk);
        ASSERT_EQ(mDevice->clear(0, nullptr, ClearFlag::kTarget, 0xFF336699, 1.0f, 0), kOk);
        EXPECT_EQ(target->pixel(3, 3), c.expected) << code;
        // The whole picture at once reads as pixel by pixel.
        std::vector<u32> all(16, 0x12345678u);
        target->readPixels(all.data());
        EXPECT_EQ(all, std::vector<u32>(16, c.expected)) << code;
    }
    Held<Surface> back;
    ASSERT_EQ(mDevice->getBackBuffer(0, 0, back.out()), kOk);
    ASSERT_EQ(mDevice->setRenderTarget(0, back.get()), kOk);
}

TEST_F(FormatDeviceTest, DepthTexelsReadAsTheirDepthWithTheStencilAbove) {
    Held<Texture> depth;
    ASSERT_EQ(
        mDevice->createTexture(16, 16, 1, Usage::kDepthStencil, Format::D24S8, Pool::Default, depth.out()),
        kOk);
    Held<Surface> level;
    ASSERT_EQ(depth->getSurfaceLevel(0, level.out()), kOk);
    ASSERT_EQ(mDevice->setDepthStencilSurface(level.get()), kOk);
    // Each clear keeps what it does not name: a stencil clear keeps the depth, and the reverse.
    const struct {
        u32 flags;
        f32 z;
        u32 stencil;
        u32 expected;
    } cases[] = {
        {ClearFlag::kZBuffer | ClearFlag::kStencil, 0.5f, 0x7F, 0x7F800000u},
        {ClearFlag::kStencil, 0.0f, 0xFF, 0xFF800000u},
        {ClearFlag::kZBuffer, 1.0f, 0x01, 0xFFFFFFFFu},
        {ClearFlag::kStencil, 0.0f, 0x00, 0x00FFFFFFu},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(mDevice->clear(0, nullptr, c.flags, 0, c.z, c.stencil), kOk);
        EXPECT_EQ(level->pixel(0, 0), c.expected) << std::hex << c.flags << " " << c.stencil;
        EXPECT_EQ(level->pixel(15, 15), c.expected);
        std::vector<u32> whole(16 * 16);
        level->readPixels(whole.data());
        EXPECT_EQ(whole[5 * 16 + 9], c.expected) << "the whole picture reads as pixel by pixel";
    }
    void* bits;
    u32 pitch;
    EXPECT_EQ(level->lockRect(&bits, &pitch, 0), kInvalidCall);
    ASSERT_EQ(mDevice->setDepthStencilSurface(nullptr), kOk);
}

TEST_F(FormatDeviceTest, BlockLevelsDecodeAtUnlockAndLockOnBlockBounds) {
    Held<Texture> texture;
    ASSERT_EQ(mDevice->createTexture(8, 8, 0, 0, Format::DXT1, Pool::Managed, texture.out()), kOk);
    ASSERT_EQ(texture->levelCount(), 4u);
    // The lower right block of level 0: one block row (16 bytes) down, one block (8 bytes) in.
    const Rect lowerRight{4, 4, 8, 8};
    LockedRect locked;
    ASSERT_EQ(texture->lockRect(0, &locked, &lowerRight, 0), kOk);
    EXPECT_EQ(locked.pitch, 16u);
    const u8 white[8] = {0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    std::memcpy(locked.bits, white, 8);
    EXPECT_EQ(texture->pixel(0, 5, 5), 0xFF000000u) << "the picture changes at unlock";
    ASSERT_EQ(texture->unlockRect(0), kOk);
    EXPECT_EQ(texture->pixel(0, 5, 5), 0xFFFFFFFFu);
    EXPECT_EQ(texture->pixel(0, 3, 3), 0xFF000000u) << "the other blocks stay black";
    EXPECT_EQ(texture->pixel(0, 4, 3), 0xFF000000u);

    // Levels below a block: 2x2 and 1x1 keep one block each; the far edge may be the level's own.
    const Rect whole2{0, 0, 2, 2};
    ASSERT_EQ(texture->lockRect(2, &locked, &whole2, 0), kOk);
    EXPECT_EQ(locked.pitch, 8u);
    std::memcpy(locked.bits, white, 8);
    ASSERT_EQ(texture->unlockRect(2), kOk);
    EXPECT_EQ(texture->pixel(2, 1, 1), 0xFFFFFFFFu);
    EXPECT_EQ(texture->pixel(2, 2, 0), 0u) << "outside the 2x2 level";

    const Rect refused[] = {{1, 0, 4, 4}, {0, 2, 4, 4}, {0, 0, 3, 4},
                            {4, 4, 9, 8}, {4, 4, 4, 8}, {-4, 0, 4, 4}};
    for (const Rect& r : refused)
        EXPECT_EQ(texture->lockRect(0, &locked, &r, 0), kInvalidCall)
            << r.left << "," << r.top << "," << r.right;
}

TEST_F(FormatDeviceTest, WordRoundedRowsUploadIntoNarrowLevels) {
    // File data rounds each row of a 2-pixel L8 level up to 4 bytes; copied row after row at the
    // level's pitch of 2, the last row runs 2 bytes past the level and must stay inside storage.
    Held<Texture> texture;
    ASSERT_EQ(mDevice->createTexture(2, 2, 1, 0, Format::L8, Pool::Managed, texture.out()), kOk);
    LockedRect locked;
    ASSERT_EQ(texture->lockRect(0, &locked, nullptr, 0), kOk);
    ASSERT_EQ(locked.pitch, 2u);
    const u8 rows[2][4] = {{0x10, 0x20, 0xEE, 0xEE}, {0x30, 0x40, 0xEE, 0xEE}};
    volatile size_t rowSize = 4; // a copy of run-time length, as an upload makes it
    for (u32 y = 0; y < 2; ++y)
        std::memcpy(static_cast<u8*>(locked.bits) + y * locked.pitch, rows[y], rowSize);
    ASSERT_EQ(texture->unlockRect(0), kOk);
    EXPECT_EQ(texture->pixel(0, 0, 0), 0xFF101010u);
    EXPECT_EQ(texture->pixel(0, 1, 0), 0xFF202020u);
    EXPECT_EQ(texture->pixel(0, 0, 1), 0xFF303030u);
    EXPECT_EQ(texture->pixel(0, 1, 1), 0xFF404040u);
}

// A float as a half: the nearest, ties to even, as the compiler's own conversion rounds it, over a
// sweep of every kind of float and each side of the bounds where the rounding changes form (the
// smallest subnormal's half-way, the smallest normal, the largest half's half-way, infinity); a
// value that is not a number is the one quiet NaN.
TEST(HalfOfFloatTest, RoundsToTheNearestHalfTiesToEven) {
    const auto check = [](u32 bits) {
        const f32 value = std::bit_cast<f32>(bits);
        const u16 expected = value != value ? u16{0x7E00} : std::bit_cast<u16>(static_cast<_Float16>(value));
        ASSERT_EQ(halfOfFloat(value), expected) << std::hex << "float bits " << bits;
    };
    for (u64 bits = 0; bits <= 0xFFFFFFFFu; bits += 997)
        check(static_cast<u32>(bits));
    for (const u32 bound : {0x00000000u, 0x33000000u, 0x38800000u, 0x477FE000u, 0x477FF000u, 0x7F800000u})
        for (const u32 sign : {0u, 0x80000000u})
            for (u32 k = 0; k < 8192; ++k)
                check(sign | (bound - 4096 + k));
}

} // namespace
} // namespace port::gpu
