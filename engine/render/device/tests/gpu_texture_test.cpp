/*
 * Checks how a texture packs its description into words, which device objects a usage type gets,
 * and how locks, shared targets and device loss treat them. Textures are built in memory from the
 * class's own operator new and held by a pointer that gives up one reference. One fixture has a
 * working device, another takes the device away so that only the description is computed, and a
 * third offers multisampling. Tests that count device calls or list entries take the count
 * beforehand and compare the difference, since the fixture may have some of its own.
 */
#include "engine/render/device/gpu_texture.h"

#include "engine/core/reflection/property.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/tests/gpu_object_fixture.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using nDraw::Texture;
using port::gpu::Format;
using port::gpu::Pool;

// Textures are reference counted, so the holder calls release() and not delete. For a shared
// target this gives up only the creator's reference, while the registry still holds one.
struct ReleaseTexture {
    void operator()(Texture* texture) const {
        if (texture != nullptr)
            texture->release();
    }
};
using TexturePtr = std::unique_ptr<Texture, ReleaseTexture>;

// The flags and the array count decide the kind of texture: two arrays give a 2D array, kFlagCube
// with six gives a cube, and bits in 0xF00 on a target give a multisample type. A level count of 0
// asks for the full chain. Initial data has to hold the levels one after another without padding.
TexturePtr make2D(u32 width, u32 height, u32 levels, u32 arrays, u32 format, u32 usage, u32 flags,
                  Texture* share = nullptr, const void* data = nullptr) {
    // The second argument is the alignment. An alignment that is not accepted gives null, on which
    // nothing could be constructed; 16 is accepted.
    void* memory = Texture::operator new(sizeof(Texture), 16);
    return TexturePtr(new (memory) Texture(width, height, levels, arrays, format, usage, flags, share, data));
}

// Builds a target that may be shared, with one level and one array. Different owners do not
// prevent sharing, as "uBlur" and "uBloom" show below.
TexturePtr makeShared(const char* owner, const char* name, u32 width, u32 height, u32 format, u32 usage,
                      u32 flags) {
    void* memory = Texture::operator new(sizeof(Texture), 16);
    return TexturePtr(new (memory) Texture(owner, name, width, height, 1, 1, format, usage, flags));
}

u32 decodeOf(const Texture& t) {
    // Seven bits from bit 12, so flags 0x5000 give decode mode 5.
    return (t.mMiscFlags >> 12) & 0x7F;
}
u32 encodeOf(const Texture& t) {
    // Four bits from bit 20, so flags 0x300000 give encode mode 3.
    return (t.mMiscFlags >> 20) & 0xF;
}

// Two level views of `texture`, each with its own surface of the level's size and `format`.
template <class View>
void expectLevelViews(View* const* views, const Texture* texture, u32 width, u32 height, Format format) {
    // The texture needs two levels and sides of at least 2, because the shifts below do not stop
    // at 1. A 32x16 texture must have views of 32x16 and 16x8. A failed ASSERT leaves only this
    // helper, and the calling test goes on.
    for (u32 level = 0; level < 2; ++level) {
        SCOPED_TRACE(level);
        const View* view = views[level];
        ASSERT_NE(view, nullptr);
        ASSERT_NE(view->mpHandle, nullptr);
        EXPECT_EQ(view->mpTexture, texture);
        EXPECT_EQ(view->mIndex, level);
        EXPECT_EQ(view->mWidth, width >> level);
        EXPECT_EQ(view->mpHandle->width(), width >> level);
        EXPECT_EQ(view->mpHandle->height(), height >> level);
        EXPECT_EQ(view->mpHandle->format(), format);
    }
}

using GpuTextureTest = GpuObjectTest;

// Descriptions alone: without a device no device object is made.
class TextureDescriptionTest : public GpuObjectTest {
protected:
    void SetUp() override {
        // The base set-up comes first, so the device is taken away only after the fixture has
        // saved it.
        GpuObjectTest::SetUp();
        mRender->mpDevice = nullptr; // the fixture puts its saved device back
    }
};

// Format 29 has 16 bits a pixel, so a row of 512 pixels takes 1024 bytes and the 256 rows take
// 262144. Usage type 4 is managed, which means no views and no entry in the device resource list.
TEST_F(GpuTextureTest, TheGameFrameTextureIsAManagedA1R5G5B5TextureWithAPitchOf1024) {
    const u32 listed = mRender->deviceResourceCount();
    TexturePtr texture = make2D(512, 256, 1, 1, 29, 4, 0x10);
    EXPECT_EQ(texture->getTextureType(), Texture::kType2D);
    EXPECT_EQ(texture->getGPUFormat(), Format::A1R5G5B5);
    port::gpu::Texture* device = texture->texture2D();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->pool(), Pool::Managed);
    EXPECT_EQ(device->usage(), 0u);
    EXPECT_EQ(device->levelCount(), 1u);
    EXPECT_EQ(device->width(), 512u);
    EXPECT_EQ(device->height(), 256u);
    EXPECT_EQ(calls("CreateTexture").size(), 1u);
    EXPECT_EQ(texture->mpRenderTargetViews, nullptr);
    EXPECT_EQ(texture->mpDepthStencilViews, nullptr);
    EXPECT_EQ(texture->mViewCount, 0u);
    EXPECT_EQ(texture->mCRC, 0u);
    EXPECT_EQ(mRender->deviceResourceCount(), listed);

    // Cleared once, then 224 rows copied to row 16 as the display unit does.
    nDraw::LockedRect region;
    // lock() fills the caller's region and returns its address. The pointer inside the region is
    // for use up to the matching unlock().
    ASSERT_EQ(texture->lock(&region, 0, 2, nullptr), &region);
    ASSERT_NE(region.pointer, nullptr);
    EXPECT_EQ(region.pitch, 1024u);
    EXPECT_EQ(region.slicePitch, 1024u);
    std::memset(region.pointer, 0, 262144);
    texture->unlock(0);
    // 224 rows of 1024 bytes are 229376 bytes, and row 16 starts at 16 x 1024 = 16384. The block
    // ends at byte 245760, where row 240 begins, so it stays inside the texture.
    std::vector<u8> block(229376, 0x5A);
    texture->lock(&region, 0, 2, nullptr);
    ASSERT_NE(region.pointer, nullptr);
    std::memcpy(static_cast<u8*>(region.pointer) + 16384, block.data(), block.size());
    texture->unlock(0);
    texture->lock(&region, 0, 2, nullptr);
    const auto* bytes = static_cast<const u8*>(region.pointer);
    // Reads the bytes on both sides of each edge of the block. Bytes 16383 and 245760 still hold
    // the zeros of the first lock, so the second lock kept what was there.
    EXPECT_EQ(bytes[16383], 0);
    EXPECT_EQ(bytes[16384], 0x5A);
    EXPECT_EQ(bytes[16384 + 229375], 0x5A);
    EXPECT_EQ(bytes[16384 + 229376], 0);
    texture->unlock(0);
}

TEST(TextureLevels, ACountOfZeroAsksForTheFullChain) {
    struct Case {
        u32 size;
        u32 levels;
    };
    // The count is the number of halvings down to 1, plus one. 1000 lies between 512 and 1024 and
    // gives 10, as 512 does, and 3 halves once and gives 2. Size 0 has no levels.
    const Case cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {256, 9}, {512, 10}, {1000, 10}, {1024, 11}};
    for (const Case& c : cases)
        EXPECT_EQ(nDraw::countMipLevels(c.size), c.levels) << c.size;
}

TEST_F(TextureDescriptionTest, LevelCountZeroTakesTheLargestDimension) {
    EXPECT_EQ(make2D(512, 256, 0, 1, 39, 0, 0)->getLevelCount(), 10u);
    EXPECT_EQ(make2D(1, 1, 0, 1, 39, 0, 0)->getLevelCount(), 1u);
    // Height counts as much as width: 300 lies between 256 and 512, which gives 9 levels, while 16
    // alone would give 5.
    EXPECT_EQ(make2D(16, 300, 0, 1, 39, 0, 0)->getLevelCount(), 9u);
    void* memory = Texture::operator new(sizeof(Texture), 16);
    // The third argument is the depth, and it counts as well: 64, 32, 16, 8, 4, 2, 1 are 7 levels,
    // although width and height would give only 3.
    TexturePtr volume(new (memory) Texture(4, 4, 64, 0, 1, 39, 0, 0, nullptr, nullptr));
    EXPECT_EQ(volume->getLevelCount(), 7u);
    EXPECT_EQ(volume->getTextureType(), Texture::kTypeVolume);
}

// A mode given by the caller replaces only its own default: flags 0x3000 on format 15 give decode
// 3 but keep the default encode 10. On an sRGB target the encode is changed as well, 0 to 5 and 3
// to 8, so the caller's bits are not kept as given there.
TEST_F(TextureDescriptionTest, SRGBFormatsAndDefaultModes) {
    struct Case {
        u32 format;
        u32 usage;
        u32 flags;
        bool srgbRead;
        u32 decode;
        u32 encode;
        bool srgb; // word A bit 30
    };
    const Case cases[] = {
        {40, 2, 0, true, 0, 5, true},         // sRGB target: read bit and the sRGB encode
        {24, 2, 0, false, 0, 5, true},        // sRGB target of another code: no read bit
        {24, 0, 0, true, 0, 0, true},         // not a target: read bit, encode kept
        {9, 2, 0x300000, true, 0, 8, true},   // encode 3 becomes its sRGB variant 8
        {40, 2, 0x600000, true, 0, 6, true},  // encode 6 has no variant
        {15, 0, 0, false, 10, 10, false},     // depth: defaults 10 and 10
        {15, 0, 0x3000, false, 3, 10, false}, // a caller's decode suppresses the default
        {47, 0, 0, true, 24, 0, true},
        {37, 0, 0x200000, false, 15, 2, false}, // a caller's encode suppresses the default
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " usage " << c.usage);
        TexturePtr t = make2D(64, 32, 1, 1, c.format, c.usage, c.flags);
        EXPECT_EQ((t->mMiscFlags & Texture::kFlagSRGBRead) != 0, c.srgbRead);
        EXPECT_EQ(decodeOf(*t), c.decode);
        EXPECT_EQ(encodeOf(*t), c.encode);
        EXPECT_EQ((t->descriptionWordA() >> 30) & 1, c.srgb ? 1u : 0u);
        // The field takes eight bits from bit 12, one more than the decode mode, so bit 19 goes
        // into it too.
        EXPECT_EQ(t->mCRC, (t->mMiscFlags >> 12) & 0xFF);
    }
}

TEST_F(TextureDescriptionTest, TheDescriptionWordsPackTheirFields) {
    TexturePtr t = make2D(640, 360, 3, 1, 40, 0, 0);
    // Width has the low 16 bits, height the 14 bits from bit 16, and bit 30 marks an sRGB format.
    EXPECT_EQ(t->descriptionWordA(), 640u | (360u << 16) | (1u << 30));
    // The level count, 3, sits in the eight bits from bit 8.
    EXPECT_EQ(t->descriptionWordB(), 1u | (3u << 8) | (1u << 16) | (2u << 27));
    EXPECT_FLOAT_EQ(t->mWidthRatio, 1.0f);
    EXPECT_FLOAT_EQ(t->mHeightRatio, 1.0f);
    // Screen-relative against the screen size.
    mRender->mScreenSize = {1280, 720};
    TexturePtr relative = make2D(640, 360, 1, 1, 39, 0, Texture::kFlagScreenRelative);
    EXPECT_FLOAT_EQ(relative->mWidthRatio, 0.5f);
    EXPECT_FLOAT_EQ(relative->mHeightRatio, 0.5f);
}

TEST_F(TextureDescriptionTest, TheFormatTableAndTheRowSizeRule) {
    struct Row {
        u32 code;
        Format format;
        bool srgb;
        u32 decode;
        u32 encode;
    };
    const Row rows[] = {{15, Format::D24S8, false, 10, 10},
                        {25, Format::DXT1, false, 5, 0},
                        {38, Format::A16B16G16R16F, false, 0, 0},
                        {40, Format::A8R8G8B8, true, 0, 0},
                        {47, Format::DXT5, true, 24, 0}};
    for (const Row& r : rows) {
        const nDraw::TextureFormatInfo* info = nDraw::textureFormatInfo(r.code);
        ASSERT_NE(info, nullptr) << r.code;
        EXPECT_EQ(info->gpuFormat, r.format) << r.code;
        EXPECT_EQ(info->srgb, r.srgb) << r.code;
        EXPECT_EQ(info->decodeMode, r.decode) << r.code;
        EXPECT_EQ(info->encodeMode, r.encode) << r.code;
    }
    EXPECT_EQ(nDraw::textureFormatInfo(47)->gpuFormat, Format::DXT5);
    // Code 47 is the last one with an entry. A later code gives null, so a caller has to check the
    // pointer before reading a format from it.
    EXPECT_EQ(nDraw::textureFormatInfo(48), nullptr);

    struct Size {
        u32 width, height, level, format;
        u32 rowSize, rowCount;
    };
    // The level halves the sides first, stopping at 1, and the row is measured afterwards. Block
    // formats round both sides up to whole blocks of four pixels, so 5x3 is 2 blocks across and 1
    // down, and rowCount counts rows of blocks, not of pixels.
    const Size sizes[] = {
        {10, 6, 0, 19, 24, 2},                             // DXT1: 3 blocks of 8 bytes, 2 block rows
        {10, 6, 1, 23, 32, 1},                             // DXT5 at 5x3: 2 blocks of 16
        {1, 1, 0, 21, 16, 1},                              // a single block
        {10, 6, 0, 25, 24, 2},                             // 25 is DXT1 too
        {512, 256, 0, 29, 1024, 256}, {3, 2, 0, 29, 8, 2}, // 6 bytes rounded up to whole words
        {5, 1, 0, 18, 8, 1},                               // 8-bit: 5 bytes -> 8
        {3, 1, 0, 1, 48, 1},                               // 128-bit
        {10, 4, 0, 38, 40, 4},                             // 38 counts 32 bits, not 64
        {8, 8, 5, 39, 4, 1},                               // past the chain: 1x1
        {10, 7, 0, 50, 15, 7},                             // 12 bits, not rounded
        {3, 1, 0, 48, 12, 1},                              // outside the table: 32 bits
        {3, 1, 0, 60, 12, 1},
    };
    for (const Size& s : sizes) {
        const nDraw::SurfaceInfo info = Texture::getSurfaceInfo(s.width, s.height, s.level, s.format);
        EXPECT_EQ(info.rowSize, s.rowSize) << "format " << s.format << " width " << s.width;
        EXPECT_EQ(info.rowCount, s.rowCount) << "format " << s.format << " width " << s.width;
    }
}

// An unknown format code does not stop the program. The constructor logs one line, keeps the code
// and the size, and leaves the device pointers null. Usage type 2 is chosen because with a known
// format it would make a target and its views.
TEST_F(GpuTextureTest, FormatsPastTheTableKeepTheDescriptionAndMakeNoDeviceObject) {
    for (const u32 format : {48u, 60u}) {
        SCOPED_TRACE(format);
        LogCapture log;
        // Either call could make a target, so the counts are added together and the sum must not
        // move.
        const size_t created = calls("CreateTexture").size() + calls("CreateRenderTarget").size();
        TexturePtr t = make2D(64, 32, 1, 1, format, 2, 0);
        EXPECT_EQ(t->getFormat(), format);
        EXPECT_EQ(t->getWidth(), 64u);
        EXPECT_EQ(t->getHeight(), 32u);
        EXPECT_EQ(t->getGPUFormat(), Format::Unknown);
        EXPECT_EQ(t->mpD3DTexture, nullptr);
        EXPECT_EQ(t->mpRenderTargetViews, nullptr);
        EXPECT_EQ(calls("CreateTexture").size() + calls("CreateRenderTarget").size(), created);
        EXPECT_EQ(log.lines().size(), 1u);
        EXPECT_TRUE(log.contains("render: texture format"));
        // The region starts with values other than zero, so a lock that left it untouched would
        // show.
        nDraw::LockedRect region{reinterpret_cast<void*>(1), 7, 7};
        t->lock(&region, 0, 0, nullptr);
        EXPECT_EQ(region.pointer, nullptr);
        // A restore after a device loss makes nothing either.
        t->releaseDeviceObject();
        t->restoreDeviceObject();
        EXPECT_EQ(t->mpD3DTexture, nullptr);
        EXPECT_EQ(t->mpRenderTargetViews, nullptr);
    }
}

TEST_F(GpuTextureTest, SizesThatDoNotFitTheirFieldsMakeNoDeviceObject) {
    struct Case {
        u32 width, height, levels;
    };
    // A width of 0x10000 needs 17 bits where there are 16. A height of 0x4000 shifted by 16 would
    // land on bit 30, the sRGB mark, and 256 levels shifted by 8 would run into the field at bit
    // 16. A side of zero is refused as well.
    const Case cases[] = {{0x10000, 1, 1}, {1, 0x4000, 1}, {0, 4, 1}, {4, 4, 256}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " levels " << c.levels);
        LogCapture log;
        const size_t created = calls("CreateTexture").size();
        TexturePtr t = make2D(c.width, c.height, c.levels, 1, 39, 0, 0);
        EXPECT_EQ(t->mpD3DTexture, nullptr);
        EXPECT_EQ(calls("CreateTexture").size(), created);
        // The capture is made anew for each row, so exactly one line belongs to this texture.
        EXPECT_EQ(log.count("does not fit its description"), 1u);
    }
}

TEST_F(TextureDescriptionTest, TheModePropertiesGiveAndTakeTheBitsInPlace) {
    TexturePtr t = make2D(64, 32, 1, 1, 40, 0, 0x5000); // decode 5, sRGB read set by the format
    ASSERT_NE(t->mMiscFlags & Texture::kFlagSRGBRead, 0u);
    DvPropertyList list;
    // The properties in the list work on this texture itself: setting one changes its flags, so
    // the texture has to outlive their use.
    t->registerProperties(&list);
    ASSERT_NE(list.find(PropertyType::Group, "Desc"), nullptr);
    DvProperty* decode = list.findByName("DecodeMode");
    DvProperty* encode = list.findByName("EncodeMode");
    DvProperty* msaa = list.findByName("MSAAMode");
    ASSERT_NE(decode, nullptr);
    ASSERT_NE(encode, nullptr);
    ASSERT_NE(msaa, nullptr);

    const u32 flags = t->mMiscFlags;
    EXPECT_EQ(decode->getU32(), 0x5000u);
    decode->setU32(decode->getU32()); // writing back what was read changes nothing
    EXPECT_EQ(t->mMiscFlags, flags);
    // The value is the bits in their place and not the mode number, so mode 7 is written as
    // 0x7000. Only the bits of 0x7F000 may change; the sRGB read bit has to stay.
    decode->setU32(0x7000);
    EXPECT_EQ(t->mMiscFlags, (flags & ~0x7F000u) | 0x7000u);
    EXPECT_NE(t->mMiscFlags & Texture::kFlagSRGBRead, 0u);

    encode->setU32(0x300000);
    EXPECT_EQ(encode->getU32(), 0x300000u);
    EXPECT_EQ(encodeOf(*t), 3u);
    // The multisample mode lies in 0xF00, so 0x400 is mode 4.
    msaa->setU32(0x400);
    EXPECT_EQ(msaa->getU32(), 0x400u);
    EXPECT_EQ(t->mMiscFlags & 0xF00u, 0x400u);

    struct Named {
        const char* name;
        u32 value;
    };
    // Format is the texture's own code, 40, while GPUFormat is the device format that the table
    // gives for that code.
    const Named readOnly[] = {{"Width", 64},
                              {"Height", 32},
                              {"Depth", 1},
                              {"LevelCount", 1},
                              {"ArrayCount", 1},
                              {"Format", 40},
                              {"GPUFormat", static_cast<u32>(Format::A8R8G8B8)}};
    for (const Named& n : readOnly) {
        DvProperty* p = list.findByName(n.name);
        ASSERT_NE(p, nullptr) << n.name;
        EXPECT_EQ(p->getU32(), n.value) << n.name;
    }
    ASSERT_NE(list.findByName("SRGB"), nullptr);
    ASSERT_NE(list.findByName("UsageType"), nullptr);
}

TEST_F(TextureDescriptionTest, SameDescriptionIgnoresUsageDecodeAndOtherFlags) {
    struct Case {
        const char* what;
        u32 width, levels, format, usage, flags;
        bool same;
    };
    // A row differs from the base in one respect. The flags 0x5000 are decode mode 5 and do not
    // count, whereas 0x100000 is encode mode 1 and does. The screen-relative bit counts too, since
    // two such targets could part in size when the screen changes.
    const Case cases[] = {
        {"usage type", 64, 1, 39, 1, 0, true},
        {"decode mode", 64, 1, 39, 0, 0x5000, true},
        {"an uninterpreted flag", 64, 1, 39, 0, 0x10, true},
        {"screen-relative bit", 64, 1, 39, 0, Texture::kFlagScreenRelative, false},
        {"encode mode", 64, 1, 39, 0, 0x100000, false},
        {"format", 64, 1, 34, 0, 0, false},
        {"width", 32, 1, 39, 0, 0, false},
        {"level count", 64, 2, 39, 0, 0, false},
        {"type (cube)", 64, 1, 39, 0, Texture::kFlagCube, false},
    };
    TexturePtr base = make2D(64, 32, 1, 1, 39, 0, 0);
    for (const Case& c : cases) {
        TexturePtr other = make2D(c.width, 32, c.levels, 1, c.format, c.usage, c.flags);
        EXPECT_EQ(base->hasSameDescription(*other), c.same) << c.what;
        // Asked both ways, because the answer must not depend on which of the two textures
        // compares.
        EXPECT_EQ(other->hasSameDescription(*base), c.same) << c.what;
    }
}

TEST_F(GpuTextureTest, UsageTypesPickPoolUsageAndViews) {
    struct Case {
        u32 usage;
        Pool pool;
        u32 deviceUsage;
        bool colourViews;
    };
    // Of these types only 2 has views of its levels. Type 7 is treated like the managed types and
    // gets no device usage flags.
    const Case cases[] = {{0, Pool::Managed, 0, false},
                          {1, Pool::Default, port::gpu::Usage::kDynamic, false},
                          {2, Pool::Default, port::gpu::Usage::kRenderTarget, true},
                          {3, Pool::SystemMem, 0, false},
                          {4, Pool::Managed, 0, false},
                          {7, Pool::Managed, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.usage);
        // Taken anew in each pass, after the previous row's texture has been released and has left
        // the list.
        const u32 listed = mRender->deviceResourceCount();
        TexturePtr t = make2D(32, 16, 2, 1, 39, c.usage, 0);
        port::gpu::Texture* device = t->texture2D();
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->pool(), c.pool);
        EXPECT_EQ(device->usage(), c.deviceUsage);
        EXPECT_EQ(mRender->deviceResourceCount(),
                  listed + (nDraw::Buffer::isDeviceLossType(c.usage) ? 1 : 0));
        EXPECT_EQ(t->mpDepthStencilViews, nullptr);
        if (!c.colourViews) {
            EXPECT_EQ(t->mpRenderTargetViews, nullptr);
            continue;
        }
        // There is one view for each level, so the two levels made above give a count of 2.
        ASSERT_EQ(t->mViewCount, 2u);
        ASSERT_NE(t->mpRenderTargetViews, nullptr);
        expectLevelViews(t->mpRenderTargetViews, t.get(), 32, 16, Format::A8R8G8B8);
        for (u32 level = 0; level < 2; ++level)
            EXPECT_EQ(t->mpRenderTargetViews[level]->mFormat, Format::A8R8G8B8);
    }
}

// A plain depth target has no device texture, only a surface for each level, held by its depth
// views. kFlagDepthColor adds a colour texture in A8R8G8B8 and a view of it, next to the depth
// views.
TEST_F(GpuTextureTest, DepthTargetsHaveDepthViewsAndColourOnlyOnRequest) {
    TexturePtr depth = make2D(32, 16, 2, 1, 15, 5, 0);
    EXPECT_EQ(depth->mpD3DTexture, nullptr);
    EXPECT_EQ(depth->mpRenderTargetViews, nullptr);
    ASSERT_EQ(depth->mViewCount, 2u);
    ASSERT_NE(depth->mpDepthStencilViews, nullptr);
    expectLevelViews(depth->mpDepthStencilViews, depth.get(), 32, 16, Format::D24S8);
    for (u32 level = 0; level < 2; ++level)
        EXPECT_EQ(depth->mpDepthStencilViews[level]->mGPUFormatType, Format::D24S8);

    TexturePtr both = make2D(32, 16, 1, 1, 15, 5, Texture::kFlagDepthColor);
    port::gpu::Texture* colour = both->texture2D();
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->format(), Format::A8R8G8B8);
    EXPECT_EQ(colour->usage(), port::gpu::Usage::kRenderTarget);
    ASSERT_NE(both->mpRenderTargetViews, nullptr);
    ASSERT_NE(both->mpRenderTargetViews[0], nullptr);
    ASSERT_NE(both->mpRenderTargetViews[0]->mpHandle, nullptr);
    EXPECT_EQ(both->mpRenderTargetViews[0]->mpHandle->format(), Format::A8R8G8B8);
    EXPECT_EQ(both->mpRenderTargetViews[0]->mFormat, Format::A8R8G8B8);
    ASSERT_NE(both->mpDepthStencilViews, nullptr);
}

// Code that locks such a texture gets a null pointer and pitches of 0, so it has to check the
// pointer before it writes. The unlock that follows must accept that nothing was locked.
TEST_F(GpuTextureTest, TypesWithoutALockGiveAZeroedRegion) {
    struct Case {
        const char* what;
        u32 arrays, usage, flags;
        u32 type;
    };
    const Case cases[] = {
        {"2D array", 2, 0, 0, Texture::kType2DArray},
        // Index 12 has no samples: a plain surface that could be read back, yet type 8 is not locked.
        {"multisampled target", 1, 2, 0xC00, Texture::kTypeMultisample},
        {"multisampled array", 2, 2, 0xC00, Texture::kTypeMultisampleArray},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TexturePtr t = make2D(16, 8, 1, c.arrays, 39, c.usage, c.flags);
        EXPECT_EQ(t->getTextureType(), c.type);
        nDraw::LockedRect region{reinterpret_cast<void*>(1), 7, 7};
        t->lock(&region, 0, 0, nullptr);
        EXPECT_EQ(region.pointer, nullptr);
        EXPECT_EQ(region.pitch, 0u);
        EXPECT_EQ(region.slicePitch, 0u);
        t->unlock(0);
    }
    void* memory = Texture::operator new(sizeof(Texture), 16);
    // The arguments are width, levels and arrays: 16 pixels, one level, two layers. This type gets
    // no device object at all.
    TexturePtr array1D(new (memory) Texture(16, 1, 2, 39, 0, 0, nullptr, nullptr));
    EXPECT_EQ(array1D->getTextureType(), Texture::kType1DArray);
    EXPECT_EQ(array1D->mpD3DTexture, nullptr);
    nDraw::LockedRect region{reinterpret_cast<void*>(1), 7, 7};
    array1D->lock(&region, 0, 0, nullptr);
    EXPECT_EQ(region.pointer, nullptr);
    EXPECT_EQ(region.pitch, 0u);
}

// Locking a target copies its pixels into memory that the texture remembers in mKindWord until
// unlock() frees it. A caller can read a target this way but cannot write to it.
TEST_F(GpuTextureTest, ARenderTargetLockReadsBackACopyThatUnlockOnlyFrees) {
    TexturePtr target = make2D(16, 8, 1, 1, 39, 2, 0);
    ASSERT_NE(target->mpRenderTargetViews, nullptr);
    port::gpu::Surface* surface = target->mpRenderTargetViews[0]->mpHandle;
    ASSERT_NE(surface, nullptr);
    // clear() fills the bound target, so the surface has to be bound first. The colour gives the
    // copies below known contents.
    ASSERT_EQ(mDevice->setRenderTarget(0, surface), port::gpu::kOk);
    ASSERT_EQ(mDevice->clear(0, nullptr, port::gpu::ClearFlag::kTarget, 0xFF336699u, 1.0f, 0),
              port::gpu::kOk);

    // The second pass also shows that zeroing the first copy did not reach the target, because the
    // clear colour is read back once more.
    for (const u32 mode : {3u, 0u}) { // the mode makes no difference
        SCOPED_TRACE(mode);
        const size_t readBacks = calls("GetRenderTargetData").size();
        nDraw::LockedRect region;
        target->lock(&region, 0, mode, nullptr);
        ASSERT_NE(region.pointer, nullptr);
        // 16 pixels of 4 bytes make 64 bytes a row, which puts the last pixel of the 8 rows at 7 x
        // 64 + 15 x 4 = 508.
        EXPECT_EQ(region.pitch, 64u);
        EXPECT_EQ(region.slicePitch, 64u);
        EXPECT_EQ(target->mKindWord, reinterpret_cast<uintptr_t>(region.pointer));
        EXPECT_EQ(calls("GetRenderTargetData").size(), readBacks + 1);
        u32 first = 0, last = 0;
        std::memcpy(&first, region.pointer, 4);
        std::memcpy(&last, static_cast<u8*>(region.pointer) + 7 * 64 + 15 * 4, 4);
        EXPECT_EQ(first, 0xFF336699u);
        EXPECT_EQ(last, 0xFF336699u);
        // Writing the copy does not reach the target; unlock frees it and calls the device for nothing.
        std::memset(region.pointer, 0, 64 * 8);
        size_t logged = 0;
        // Adds up the logged calls of the frames. An equal sum after unlock() means that it made
        // no logged call.
        for (const auto& frame : mInstrumentation.frames())
            logged += frame.size();
        target->unlock(0);
        size_t after = 0;
        for (const auto& frame : mInstrumentation.frames())
            after += frame.size();
        EXPECT_EQ(after, logged);
        EXPECT_EQ(target->mKindWord, 0u);
    }
    // Takes the surface off the device before the texture that owns it goes out of scope.
    mDevice->setRenderTarget(0, nullptr);
}

TEST_F(GpuTextureTest, InitialDataRunsOnFromLevelToLevelAndFaceToFace) {
    // A cube of edge 4 with two levels: per face 16 + 4 pixels, six faces.
    std::vector<u32> data;
    // Packs face, level and pixel number into one colour, so a misplaced pixel tells where it came
    // from: face 2, level 1, pixel 3 is 0xFF020103.
    auto value = [](u32 face, u32 level, u32 i) { return 0xFF000000u | (face << 16) | (level << 8) | i; };
    for (u32 face = 0; face < 6; ++face)
        for (u32 level = 0; level < 2; ++level)
            for (u32 i = 0; i < (level == 0 ? 16u : 4u); ++i)
                data.push_back(value(face, level, i));
    // The data has no gaps. A face takes 20 pixels, so face 1 starts at entry 20 and its second
    // level at entry 36.
    TexturePtr cube = make2D(4, 4, 2, 6, 39, 0, Texture::kFlagCube, nullptr, data.data());
    EXPECT_EQ(cube->getTextureType(), Texture::kTypeCube);
    port::gpu::CubeTexture* device = cube->cubeTexture();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->edgeLength(), 4u);
    for (u32 face = 0; face < 6; ++face) {
        SCOPED_TRACE(face);
        EXPECT_EQ(device->pixel(face, 0, 0, 0), value(face, 0, 0));
        // Pixel 3,3 of the 4x4 level is number 3 x 4 + 3 = 15, and pixel 1,1 of the 2x2 level is
        // number 1 x 2 + 1 = 3. Both are the last of their level, so a level that came up short
        // would show.
        EXPECT_EQ(device->pixel(face, 0, 3, 3), value(face, 0, 15));
        EXPECT_EQ(device->pixel(face, 1, 1, 1), value(face, 1, 3));
        // The lock index is face x levels + level.
        nDraw::LockedRect region;
        // For face 2 and level 1 the index is 2 x 2 + 1 = 5, and unlock() has to get the same
        // index.
        cube->lock(&region, face * 2 + 1, 0, nullptr);
        ASSERT_NE(region.pointer, nullptr);
        u32 first = 0;
        std::memcpy(&first, region.pointer, 4);
        EXPECT_EQ(first, value(face, 1, 0));
        cube->unlock(face * 2 + 1);
    }

    // A 2D texture of two levels and a volume of two slices take their data the same way.
    const u32 plain[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    TexturePtr levels = make2D(4, 2, 2, 1, 39, 0, 0, nullptr, plain);
    ASSERT_NE(levels->texture2D(), nullptr);
    // Level 0 takes the first 8 values. Level 1 is 2x1 pixels and takes the last two, so its
    // second pixel is 10.
    EXPECT_EQ(levels->texture2D()->pixel(0, 3, 1), 8u);
    EXPECT_EQ(levels->texture2D()->pixel(1, 1, 0), 10u);

    const u32 slices[] = {11, 12, 13, 14, 21, 22, 23, 24};
    void* memory = Texture::operator new(sizeof(Texture), 16);
    TexturePtr volume(new (memory) Texture(2, 2, 2, 1, 1, 39, 0, 0, nullptr, slices));
    nDraw::LockedRect box;
    volume->lock(&box, 0, 0, nullptr);
    ASSERT_NE(box.pointer, nullptr);
    EXPECT_EQ(box.pitch, 8u);
    u32 second = 0;
    // Goes by the pitches the lock reports: one slice, one row and one pixel on is the last of the
    // eight values.
    std::memcpy(&second, static_cast<u8*>(box.pointer) + box.slicePitch + box.pitch + 4, 4);
    EXPECT_EQ(second, 24u);
    volume->unlock(0);
}

// Two owners ask for equal targets and get one device texture between them. The first texture
// becomes the source, and the second keeps a reference to it while having views of its own.
TEST_F(GpuTextureTest, EqualSharedTargetsShareOneDeviceTextureUntilReleased) {
    const size_t created = calls("CreateTexture").size();
    TexturePtr first = makeShared("uBlur", "work", 32, 16, 39, 2, 0);
    TexturePtr second = makeShared("uBloom", "work", 32, 16, 39, 2, 0);
    EXPECT_EQ(calls("CreateTexture").size(), created + 1);
    EXPECT_EQ(first->mSharedTarget, 1u);
    EXPECT_EQ(first->mpShareSource, nullptr);
    EXPECT_EQ(second->mpShareSource, first.get());
    EXPECT_EQ(second->mpD3DTexture, first->mpD3DTexture);
    ASSERT_NE(second->mpRenderTargetViews, nullptr);
    // The view names the sharer as its texture, not the source, although both stand on the same
    // device texture.
    EXPECT_EQ(second->mpRenderTargetViews[0]->mpTexture, second.get());
    ASSERT_NE(second->mpRenderTargetViews[0]->mpHandle, nullptr);
    // The creator, the registry and the sharer hold the first; the creator and the registry the second.
    EXPECT_EQ(first->refCount(), 3);
    EXPECT_EQ(second->refCount(), 2);

    // Another description shares nothing.
    TexturePtr other = makeShared("uGlow", "work", 16, 16, 39, 2, 0);
    EXPECT_EQ(other->mpShareSource, nullptr);
    EXPECT_EQ(calls("CreateTexture").size(), created + 2);

    // Released to the registry's reference, the sharer leaves the registry and lets go of its source.
    const u32 listed = mRender->deviceResourceCount();
    // The sharer goes from 2 references to 1, and at that point it leaves the list. The source
    // goes from 3 to 2, those of its creator and the registry.
    second.reset();
    EXPECT_EQ(mRender->deviceResourceCount(), listed - 1);
    EXPECT_EQ(first->refCount(), 2);
    first.reset();
    other.reset();
    // The count was taken with three shared targets alive, so with these two gone as well the
    // difference is 3.
    EXPECT_EQ(mRender->deviceResourceCount(), listed - 3);
    // Nothing of them is left to share.
    TexturePtr again = makeShared("uBloom", "work", 32, 16, 39, 2, 0);
    // No source and one more creation show that the registry does not hand out a target that was
    // released.
    EXPECT_EQ(again->mpShareSource, nullptr);
    EXPECT_EQ(calls("CreateTexture").size(), created + 3);
}

// Targets lose their device objects when the device goes and get new ones afterwards, while a
// managed texture keeps the same object throughout. A relative target follows the screen, and a
// sharer goes back to its source's texture.
TEST_F(GpuTextureTest, DeviceLossReleasesAndRestoreRecreatesAtTheNewScreenSize) {
    // Set before the textures are made, so that 640x360 counts as half of the screen in both
    // directions.
    mRender->mScreenSize = {1280, 720};
    TexturePtr relative = make2D(640, 360, 1, 1, 39, 2, Texture::kFlagScreenRelative);
    TexturePtr managed = make2D(16, 16, 1, 1, 39, 0, 0);
    TexturePtr source = makeShared("uBlur", "work", 32, 16, 39, 2, 0);
    TexturePtr sharer = makeShared("uBloom", "work", 32, 16, 39, 2, 0);
    ASSERT_EQ(sharer->mpShareSource, source.get());
    port::gpu::BaseTexture* kept = managed->mpD3DTexture;
    // Records from this position on belong to the restore.
    const size_t created = calls("CreateTexture").size();

    // What the render system does around a reset, in its order.
    mRender->releaseDeviceObjects();
    // The view count drops to 0 together with the views, and mDeviceReleased marks a texture that
    // waits for its restore. The mark is 0 again once the restore is done.
    for (Texture* t : {relative.get(), source.get(), sharer.get()}) {
        EXPECT_EQ(t->mpD3DTexture, nullptr);
        EXPECT_EQ(t->mpRenderTargetViews, nullptr);
        EXPECT_EQ(t->mViewCount, 0u);
        EXPECT_EQ(t->mDeviceReleased, 1u);
    }
    EXPECT_EQ(managed->mpD3DTexture, kept);
    // Half of the new screen is 320x240, so the relative target changes size while the shared one
    // stays at 32x16.
    mRender->mScreenSize = {640, 480};
    // The restore makes the primary scene too; without attributes its targets are all 640x480.
    mRender->mSceneAttribute = 0;
    mRender->restoreDeviceObjects();

    // The relative target and the shared source.
    const std::vector<port::gpu::CallRecord> recreated = calls("CreateTexture");
    // Skips the creations from before the loss and compares the start of the argument text. The
    // comma at the end of the size keeps "32, 16," from matching a height such as 160.
    const auto countOfSize = [&](const std::string& size) {
        return std::count_if(
            recreated.begin() + static_cast<long>(created), recreated.end(),
            [&](const port::gpu::CallRecord& call) { return call.arguments.rfind(size, 0) == 0; });
    };
    EXPECT_EQ(countOfSize("320, 240,"), 1);
    // One creation serves two textures: the source makes the new device texture and the sharer
    // takes it up.
    EXPECT_EQ(countOfSize("32, 16,"), 1);
    EXPECT_EQ(managed->mpD3DTexture, kept);
    EXPECT_EQ(relative->getWidth(), 320u);
    EXPECT_EQ(relative->getHeight(), 240u);
    ASSERT_NE(relative->texture2D(), nullptr);
    EXPECT_EQ(relative->texture2D()->width(), 320u);
    EXPECT_EQ(relative->texture2D()->height(), 240u);
    ASSERT_NE(relative->mpRenderTargetViews, nullptr);
    EXPECT_EQ(relative->mpRenderTargetViews[0]->mpHandle->width(), 320u);
    ASSERT_NE(source->mpD3DTexture, nullptr);
    EXPECT_EQ(sharer->mpD3DTexture, source->mpD3DTexture);
    ASSERT_NE(sharer->mpRenderTargetViews, nullptr);
    EXPECT_NE(sharer->mpRenderTargetViews[0]->mpHandle, nullptr);
    EXPECT_EQ(sharer->mDeviceReleased, 0u);
}

TEST_F(GpuTextureTest, TheFactoryTextureHasNoDescriptionAndTheSurfaceViewFollowsGammaRead) {
    DvObject* object = Texture::sDTI.newInstance();
    ASSERT_NE(object, nullptr);
    auto* texture = static_cast<Texture*>(object);
    EXPECT_EQ(texture->UsageType, 0u);
    EXPECT_EQ(texture->descriptionWordA(), 0u);
    EXPECT_EQ(texture->descriptionWordB(), 0u);
    EXPECT_EQ(texture->mpD3DTexture, nullptr);
    EXPECT_STREQ(Texture::sDTI.parent()->name(), "nDraw::Buffer");
    // Nothing else holds this texture, so its one reference is given back by hand.
    texture->release();

    port::gpu::Surface* back = nullptr;
    ASSERT_EQ(mDevice->getBackBuffer(0, 0, &back), port::gpu::kOk);
    // addRef() returns the new count, so this is the count plus one. The same step after the views
    // have gone has to return the same number.
    const u32 references = back->addRef();
    back->release();
    const bool saved = mRender->mGammaCorrectRead;
    for (const bool gamma : {true, false}) {
        mRender->mGammaCorrectRead = gamma;
        // The view is made from a bare surface with no texture behind it, so its size is passed in
        // and it reports what it was given.
        auto* view = new nDraw::RenderTargetView(back, Int2{64, 48});
        EXPECT_EQ(view->mpHandle, back);
        EXPECT_EQ(view->mpTexture, nullptr);
        EXPECT_EQ(view->mIndex, 0u);
        EXPECT_EQ(view->getWidth(), 64u);
        EXPECT_EQ(view->getHeight(), 48u);
        EXPECT_EQ(view->mSRGB, gamma ? 1u : 0u);
        // 0x500000 is encode mode 5 in the bits from bit 20, the mode an sRGB target gets by
        // default.
        EXPECT_EQ(view->mMiscFlags, gamma ? 0x500000u : 0u);
        view->release();
    }
    // The render system outlives this loop, so the setting is put back for whatever runs next.
    mRender->mGammaCorrectRead = saved;
    // The views took and gave back their own references.
    EXPECT_EQ(back->addRef(), references);
    back->release();
    // Gives back the reference that getBackBuffer() handed out; the release before it undoes the
    // addRef() of the check.
    back->release();

    // The accepted alignments here are powers of two. 24 is not one and gives null, so a caller
    // must check the result before constructing a texture in it.
    for (const size_t alignment : {size_t{16}, size_t{64}, size_t{256}}) {
        void* memory = Texture::operator new(sizeof(Texture), alignment);
        ASSERT_NE(memory, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(memory) % alignment, 0u);
        // The holder takes over the memory together with the texture, so no separate free follows.
        TexturePtr aligned(new (memory) Texture());
    }
    EXPECT_EQ(Texture::operator new(sizeof(Texture), 24), nullptr);
}

// Multisampled targets need an adapter that offers samples for the formats.
port::gpu::AdapterConfig multiSampleConfig() {
    port::gpu::AdapterConfig config;
    config.multiSample = {{Format::A8R8G8B8, 0x114, 0x114, 5}, {Format::D24S8, 0x114, 0x114, 5}};
    return config;
}

class MultiSampleTextureTest : public GpuObjectTest {
protected:
    MultiSampleTextureTest() : GpuObjectTest(multiSampleConfig()) {}
};

TEST_F(MultiSampleTextureTest, AMultisampleModeMakesViewsOwnTheirSurfaces) {
    struct Case {
        u32 flags;
        u32 samples;
        u32 quality;
    };
    // The mode is the four bits from bit 8: 0x400 is mode 4, with 4 samples at quality 2. 0xC00 is
    // mode 12 and has no samples, yet it still makes a multisample texture, so the type follows
    // the mode bits and not the sample count.
    const Case cases[] = {{0x100, 2, 0}, {0x400, 4, 2}, {0x800, 8, 4}, {0xC00, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        const size_t textures = calls("CreateTexture").size();
        TexturePtr colour = make2D(32, 16, 1, 1, 39, 2, c.flags);
        EXPECT_EQ(colour->getTextureType(), Texture::kTypeMultisample);
        // The surface belongs to the view, so there is no device texture to sample from and no
        // CreateTexture call.
        EXPECT_EQ(colour->mpD3DTexture, nullptr);
        EXPECT_EQ(calls("CreateTexture").size(), textures);
        ASSERT_EQ(colour->mViewCount, 1u);
        ASSERT_NE(colour->mpRenderTargetViews[0], nullptr);
        const port::gpu::Surface* surface = colour->mpRenderTargetViews[0]->mpHandle;
        ASSERT_NE(surface, nullptr);
        EXPECT_EQ(surface->multiSampleType(), c.samples);
        EXPECT_EQ(surface->multiSampleQuality(), c.quality);
        EXPECT_EQ(surface->width(), 32u);

        // Colour and depth surfaces that are bound together need the same sample count, so equal
        // flags have to give equal counts.
        TexturePtr depth = make2D(32, 16, 1, 1, 15, 5, c.flags);
        ASSERT_NE(depth->mpDepthStencilViews, nullptr);
        ASSERT_NE(depth->mpDepthStencilViews[0]->mpHandle, nullptr);
        EXPECT_EQ(depth->mpDepthStencilViews[0]->mpHandle->multiSampleType(), c.samples);
    }
    // Without a mode the depth surface has no samples whatever the flags carry otherwise.
    TexturePtr plain = make2D(32, 16, 1, 1, 15, 5, 0x10);
    EXPECT_EQ(plain->mpDepthStencilViews[0]->mpHandle->multiSampleType(), 0u);
}

} // namespace
