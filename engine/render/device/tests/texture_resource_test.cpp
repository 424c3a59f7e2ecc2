/*
 * Checks how texture files, render-target descriptions and scene descriptions are loaded, refused,
 * logged and saved, using files built in memory on a software device. A spec struct is packed into
 * bytes with the bit layout written out by hand, the bytes go through a memory stream into a
 * resource's `load`, and the resulting texture, its texels and the resource's own fields are
 * compared with worked values. The test files follow a fixed byte pattern, so an expected row can
 * be recomputed from image, level and row alone. Screen size, scene options and the gamma-correct
 * read affect the outcome, so tests that depend on them set them before loading.
 */
#include "engine/render/device/texture_resource.h"

#include "engine/core/reflection/property.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/render/device/render_target_texture.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/shader/shader_file_build.h"
#include "engine/render/shader/shader_system.h"
#include "engine/render/tests/gpu_object_fixture.h"
#include "engine/render/tests/scene_options_scope.h"
#include "engine/render/tests/shader_file_support.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using nDraw::Texture;

// A texture file put together word by word from the layout, independent of the loader's own
// packing: header, cube parameters, level table, then each image's levels one after another.
struct TexFileSpec {
    // With this version the default file loads only while the gamma-correct read is on; 0xA09A is
    // its counterpart for when the read is off.
    u32 version = 0x209A;
    // Counts the halvings already made before the file was stored: a 512 wide file with shift 1
    // has a nominal width of 1024.
    u32 shift = 0;
    u32 type = 2;
    u32 levels = 1;
    u32 width = 4;
    u32 height = 4;
    u32 images = 1;
    u32 format = 39; // 32 bits a pixel
    u32 depth = 1;
    // Not written to the file. It only sizes the level data, so it has to be changed together with
    // `format`, or the offsets and data will not match what the format implies.
    u32 bytesPerTexel = 4;
};

// The byte at offset `i` of level `level` of image `image`: distinct for every level and image.
u8 texelByte(u32 image, u32 level, u32 i) {
    // The sum is cut to its low 8 bits, so large offsets simply wrap. Image 1, level 2, offset 3
    // gives 64 + 32 + 21 = 117.
    return static_cast<u8>(image * 64 + level * 16 + i * 7);
}

// Each side halves per level but stops at 1, so the tail of a non-square chain still has data.
// Depth shrinks only for type 3: a 4x4x4 volume with 4 bytes a texel has 256 bytes at level 0 and
// 2 * 2 * 2 * 4 = 32 at level 1.
u32 levelBytes(const TexFileSpec& f, u32 level) {
    const u32 w = std::max(1u, f.width >> level), h = std::max(1u, f.height >> level);
    const u32 d = f.type == 3 ? std::max(1u, f.depth >> level) : 1u;
    return w * h * d * f.bytesPerTexel;
}

// Writes the low byte first whatever the host's byte order, so 0x00584554 comes out as 'T', 'E',
// 'X', 0.
void putWord(std::vector<u8>& out, u32 word) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<u8>(word >> (8 * i)));
}

// The spec's values go in unmasked and unchecked, which lets the failure tests build headers with
// zero levels or the wrong number of cube images. A field too large for its bits would spill into
// the next one, so specs have to stay within the field widths.
std::vector<u8> makeTexFile(const TexFileSpec& f) {
    std::vector<u8> out;
    putWord(out, 0x00584554);
    // Shifts bind tighter than `|`, so no parentheses are needed. The default spec gives
    // 0x2000209A.
    putWord(out, f.version | f.shift << 24 | f.type << 28);
    putWord(out, f.levels | f.width << 6 | f.height << 19);
    putWord(out, f.images | f.format << 8 | f.depth << 16);
    // Parameter i holds i + 0.5, so a value read from the wrong index shows up: index 26 must read
    // 26.5.
    if (f.type == 6)
        for (u32 i = 0; i < 27; ++i)
            putWord(out, std::bit_cast<u32>(static_cast<f32>(i) + 0.5f));
    // Offsets count from the start of the file, and the first level lies right after the table. A
    // cube with six images of three levels starts its data at 16 + 108 + 72 = 196.
    u32 offset = static_cast<u32>(out.size()) + f.images * f.levels * 4;
    for (u32 image = 0; image < f.images; ++image)
        for (u32 level = 0; level < f.levels; ++level) {
            putWord(out, offset);
            offset += levelBytes(f, level);
        }
    // The data must be written in the same image-then-level order as the table above, because the
    // offsets were summed in that order.
    for (u32 image = 0; image < f.images; ++image)
        for (u32 level = 0; level < f.levels; ++level)
            for (u32 i = 0; i < levelBytes(f, level); ++i)
                out.push_back(texelByte(image, level, i));
    return out;
}

// `bytes` is taken by value, so the buffer under the stream stays alive for the whole load. The
// base class parameter lets texture, render-target and scene resources share this helper.
bool loadBytes(cResource& resource, std::vector<u8> bytes) {
    DvMemoryStream stream(bytes.data(), static_cast<u32>(bytes.size()), DvMemoryStream::kModeReadable);
    return resource.load(&stream);
}

// Loads the file of `spec` into `resource`; its texture, or null after a failure was reported.
Texture* loadSpec(rTexture& resource, const TexFileSpec& spec) {
    // Uses EXPECT because gtest's ASSERT macros work only in functions returning void. Callers
    // therefore have to check the returned pointer with ASSERT before using it.
    const bool loaded = loadBytes(resource, makeTexFile(spec));
    EXPECT_TRUE(loaded);
    EXPECT_NE(resource.getTexture(), nullptr);
    return loaded ? resource.getTexture() : nullptr;
}

// The texture resources over a software device. The scene options, the screen size and the
// gamma-correct read are the test's; the options are put back afterwards.
class TextureResourceTest : public GpuObjectTest {
protected:
    // Row `row` of level `level` of a 2D texture, as the device holds it.
    std::vector<u8> readRow(Texture& texture, u32 level, u32 row, u32 bytes) {
        nDraw::LockedRect locked;
        texture.lock(&locked, level, 0, nullptr);
        std::vector<u8> out;
        // Without a pointer the row stays empty, so the caller's comparison fails instead of
        // reading through null.
        if (locked.pointer != nullptr) {
            // Rows on the device are `pitch` bytes apart, which may be more than the tight row
            // length used in the file.
            const u8* at = static_cast<const u8*>(locked.pointer) + size_t{row} * locked.pitch;
            // The bytes are copied out while the level is still locked; the pointer must not be
            // used after the unlock.
            out.assign(at, at + bytes);
        }
        texture.unlock(level);
        return out;
    }

    // `rowBytes` must be the full tight row length of the level, since it also locates the row's
    // start. Row 12 of 16 bytes starts at offset 192, whose byte is 192 * 7 = 1344, or 64 after
    // the cut to 8 bits.
    std::vector<u8> expectedRow(u32 image, u32 level, u32 row, u32 rowBytes) {
        std::vector<u8> out;
        for (u32 i = 0; i < rowBytes; ++i)
            out.push_back(texelByte(image, level, row * rowBytes + i));
        return out;
    }

    // Tests that check every stored level, such as those for cubes and volumes, call set(0, 0)
    // first, because a mip limit of 1 takes the last level away.
    SceneTextureOptionsScope mOptions{0, 1};
};

TEST_F(TextureResourceTest, LevelsAreDroppedByDetailQualityAndMipLimit) {
    // The second line holds the inputs and the third the expected results. Loaded levels are the
    // stored ones less those dropped at the top and less the mip limit, but at least one: 11 - 3 -
    // 1 = 7 in the first case, and 2 - 1 - 1 becomes 1 for the file with two levels.
    struct Case {
        const char* name;
        u32 width, height, levels, shift, detail, quality, mipLimit;
        u32 loadedWidth, loadedHeight, loadedLevels, levelOffset, nominalWidth;
    };
    const Case cases[] = {
        // skip 5: the 1024, 512 and 256 levels go (bit 8 stays), and the 1x1 level.
        {"skip 5 by detail", 1024, 1024, 11, 0, 5, 2, 1, 128, 128, 7, 3, 1024},
        {"skip 5 by quality 0", 1024, 1024, 11, 0, 3, 0, 1, 128, 128, 7, 3, 1024},
        {"defaults", 1024, 1024, 11, 0, 0, 2, 1, 1024, 1024, 10, 0, 1024},
        {"one 1x1 level", 1, 1, 1, 0, 0, 2, 1, 1, 1, 1, 0, 1},
        {"size shift counts against skip", 512, 512, 10, 1, 0, 0, 1, 256, 256, 8, 2, 1024},
        {"small textures keep their top", 64, 64, 7, 0, 4, 0, 0, 64, 64, 7, 0, 64},
        {"one stored level stays", 1024, 1024, 2, 0, 5, 2, 1, 512, 512, 1, 1, 1024},
        {"the larger side decides", 1024, 256, 11, 0, 5, 2, 1, 128, 32, 7, 3, 1024},
        {"mip limit 3", 64, 64, 7, 0, 0, 2, 3, 64, 64, 4, 0, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mOptions.set(c.detail, c.mipLimit);
        TexFileSpec file;
        file.width = c.width;
        file.height = c.height;
        file.levels = c.levels;
        file.shift = c.shift;
        rTexture resource;
        // Quality is set before the load, as it takes part in choosing the levels: detail 3 at
        // quality 0 drops as much as detail 5 at quality 2.
        resource.setQuality(c.quality);
        Texture* texture = loadSpec(resource, file);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->getWidth(), c.loadedWidth);
        EXPECT_EQ(texture->getHeight(), c.loadedHeight);
        EXPECT_EQ(texture->getLevelCount(), c.loadedLevels);
        EXPECT_EQ(texture->getTextureType(), Texture::kType2D);
        EXPECT_EQ(texture->getFormat(), 39u);
        // The offset is counted from the nominal size, so it includes the file's shift. In the
        // shift case one halving was made before storing and one stored level is dropped, giving 2
        // and 1024 >> 2 = 256.
        EXPECT_EQ(resource.mLevelOffset, c.levelOffset);
        // The nominal width is the stored width shifted back up, 512 << 1 = 1024, and dropping
        // levels does not change it. The inverse width follows this value and not the width of the
        // device texture.
        EXPECT_EQ(resource.mTextureWidth, c.nominalWidth);
        EXPECT_FLOAT_EQ(resource.mInvWidth, 1.0f / static_cast<f32>(c.nominalWidth));
    }
}

TEST_F(TextureResourceTest, TheKeptLevelsTexelsArriveAtTheDevice) {
    // Three levels go at the top and one at the end, which leaves stored levels 3 to 9 of the
    // eleven.
    mOptions.set(5, 1);
    TexFileSpec file;
    file.width = 1024;
    file.height = 512;
    file.levels = 11;
    rTexture resource;
    Texture* texture = loadSpec(resource, file);
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(texture->getWidth(), 128u); // stored level 3
    ASSERT_EQ(texture->getLevelCount(), 7u);
    // Loaded level 0 is stored level 3 (128x64), loaded level 6 stored level 9 (2x1).
    EXPECT_EQ(readRow(*texture, 0, 0, 128 * 4), expectedRow(0, 3, 0, 128 * 4));
    // The last row is checked too, so a copy that stops early or steps by the wrong pitch is
    // noticed.
    EXPECT_EQ(readRow(*texture, 0, 63, 128 * 4), expectedRow(0, 3, 63, 128 * 4));
    EXPECT_EQ(readRow(*texture, 6, 0, 2 * 4), expectedRow(0, 9, 0, 2 * 4));
}

TEST_F(TextureResourceTest, CubeFilesLoadSixFacesAndTheirParameters) {
    TexFileSpec file;
    file.type = 6;
    file.images = 6;
    file.levels = 3;
    // Keeps the whole chain, so that loaded level numbers equal stored ones and can be passed
    // straight to expectedRow.
    mOptions.set(0, 0);
    rTexture resource;
    Texture* texture = loadSpec(resource, file);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->getTextureType(), Texture::kTypeCube);
    EXPECT_EQ(texture->getArrayCount(), 6u);
    EXPECT_EQ(texture->getLevelCount(), 3u);
    EXPECT_FLOAT_EQ(resource.mCubeParams[0], 0.5f);
    EXPECT_FLOAT_EQ(resource.mCubeParams[26], 26.5f);
    // Faces are read through the device's cube texture, whose lock takes a face as well as a
    // level; readRow serves only 2D textures.
    port::gpu::CubeTexture* cube = texture->cubeTexture();
    ASSERT_NE(cube, nullptr);
    for (u32 face = 0; face < 6; ++face) {
        SCOPED_TRACE(face);
        for (u32 level = 0; level < 3; ++level) {
            port::gpu::LockedRect locked;
            ASSERT_TRUE(port::gpu::succeeded(cube->lockRect(face, level, &locked, nullptr, 0)));
            // The level's width times 4 bytes a texel: 16, 8 and 4 bytes for levels 0 to 2.
            const u32 rowBytes = (4u >> level) * 4;
            const std::vector<u8> row(static_cast<u8*>(locked.bits),
                                      static_cast<u8*>(locked.bits) + rowBytes);
            // Unlocked before the comparison; `row` already owns a copy of the bytes.
            cube->unlockRect(face, level);
            EXPECT_EQ(row, expectedRow(face, level, 0, rowBytes)) << "level " << level;
        }
    }
}

TEST_F(TextureResourceTest, VolumeFilesLoadEverySlice) {
    TexFileSpec file;
    file.type = 3;
    file.depth = 4;
    file.levels = 2;
    mOptions.set(0, 0);
    rTexture resource;
    Texture* texture = loadSpec(resource, file);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->getTextureType(), Texture::kTypeVolume);
    EXPECT_EQ(texture->getDepth(), 4u);
    EXPECT_EQ(resource.mTextureDepth, 4u);
    nDraw::LockedRect locked;
    texture->lock(&locked, 0, 0, nullptr);
    ASSERT_NE(locked.pointer, nullptr);
    // Slices are `slicePitch` bytes apart on the device, which need not equal the 64 tight bytes a
    // 4x4 slice takes in the file.
    const u8* slice3 = static_cast<const u8*>(locked.pointer) + 3 * size_t{locked.slicePitch};
    const std::vector<u8> row(slice3, slice3 + 16);
    texture->unlock(0);
    EXPECT_EQ(row, expectedRow(0, 0, 12, 16)); // slice 3 starts at row 12 of the level's rows
}

// Each case spoils one thing in a file that would otherwise load, so a case that passes points at
// that one rule.
TEST_F(TextureResourceTest, BadTextureFilesLoadNothing) {
    struct Case {
        const char* name;
        TexFileSpec file;
        size_t cutTo; // 0: the whole file
        // A plain function pointer, which a lambda without captures converts to; a change that
        // captured something would not compile here. Null leaves the bytes as built.
        void (*change)(std::vector<u8>&);
    };
    // Three levels are the full chain of a 4x4 image (4, 2, 1), so the case with four levels is
    // just one past the limit.
    auto file = [](auto edit) {
        TexFileSpec f;
        f.levels = 3;
        edit(f);
        return f;
    };
    const auto none = [](TexFileSpec&) {};
    // The sizes follow from a 16-byte header and a 12-byte table: level 0 takes bytes 28 to 91 and
    // level 1 bytes 92 to 107. A cut to 24 leaves two of three table entries, and a cut to 100
    // ends halfway through level 1.
    const Case cases[] = {
        {"header cut", file(none), 10, nullptr},
        {"level table cut", file(none), 16 + 8, nullptr},
        {"level data cut", file(none), 16 + 12 + 64 + 8, nullptr}, // inside level 1 (2x2)
        {"wrong magic", file(none), 0, [](std::vector<u8>& b) { b[0] = 'X'; }},
        {"linear version under gamma-correct read", file([](TexFileSpec& f) { f.version = 0xA09A; }), 0,
         nullptr},
        {"type 4", file([](TexFileSpec& f) { f.type = 4; }), 0, nullptr},
        {"type 5", file([](TexFileSpec& f) { f.type = 5; }), 0, nullptr},
        {"type 7", file([](TexFileSpec& f) { f.type = 7; }), 0, nullptr},
        {"cube of five images", file([](TexFileSpec& f) { f.type = 6, f.images = 5; }), 0, nullptr},
        {"cube of seven images", file([](TexFileSpec& f) { f.type = 6, f.images = 7; }), 0, nullptr},
        {"format without device format", file([](TexFileSpec& f) { f.format = 48; }), 0, nullptr},
        {"the unknown format", file([](TexFileSpec& f) { f.format = 0; }), 0, nullptr},
        {"a depth format", file([](TexFileSpec& f) { f.format = 15; }), 0, nullptr},
        {"a volume past the largest", file([](TexFileSpec& f) {
             // 2049 fits the 13-bit width field, so the header carries it intact and the refusal
             // is about the size itself. One byte a texel keeps the data at 2049 bytes.
             f.type = 3, f.width = 2049, f.height = 1, f.levels = 1, f.format = 18, f.bytesPerTexel = 1;
         }),
         0, nullptr},
        {"no level", file([](TexFileSpec& f) { f.levels = 0; }), 0, nullptr},
        {"more levels than the chain", file([](TexFileSpec& f) { f.levels = 4; }), 0, nullptr},
        {"level offset past the end", file(none), 0,
         [](std::vector<u8>& b) { b[16 + 4 + 1] = 0x10; }}, // level 1 at 0x1000 and more
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<u8> bytes = makeTexFile(c.file);
        if (c.cutTo != 0)
            bytes.resize(c.cutTo);
        if (c.change)
            c.change(bytes);
        rTexture resource;
        // A good file is loaded first, so the null texture below shows that a failed load lets go
        // of the earlier texture and does not merely leave an empty resource empty.
        ASSERT_TRUE(loadBytes(resource, makeTexFile({}))); // what it held before goes too
        EXPECT_FALSE(loadBytes(resource, bytes));
        EXPECT_EQ(resource.getTexture(), nullptr);
    }
}

// A texture that does not load is said once, with its path and what was wrong, however often it
// is loaded again; another texture is said on its own.
TEST_F(TextureResourceTest, EachFailedTextureIsLoggedOnce) {
    std::vector<u8> bad = makeTexFile({});
    bad[0] = 'X';
    // Has to exist before the loads, as it counts what is logged from here on.
    LogCapture log;
    for (int attempt = 0; attempt < 3; ++attempt) {
        // The two paths take turns, so remembering only the last path reported would not be enough
        // to pass.
        for (const char* path : {"tex\\logged_once_a", "tex\\logged_once_b"}) {
            // Each attempt uses a new resource, so the single message cannot depend on state kept
            // in the resource object; the path is what the attempts share.
            rTexture resource;
            std::snprintf(resource.mPath, sizeof resource.mPath, "%s", path);
            EXPECT_FALSE(loadBytes(resource, bad));
        }
    }
    EXPECT_EQ(log.count("tex\\logged_once_a did not load: not a texture file"), 1u);
    EXPECT_EQ(log.count("tex\\logged_once_b did not load"), 1u);
    rTexture good;
    std::snprintf(good.mPath, sizeof good.mPath, "%s", "tex\\logged_once_good");
    EXPECT_TRUE(loadBytes(good, makeTexFile({})));
    EXPECT_FALSE(log.contains("logged_once_good"));
}

TEST_F(TextureResourceTest, TheVersionFollowsTheGammaCorrectRead) {
    // All four pairings of flag and version: a file loads only when its version matches the flag,
    // so neither version is accepted under both settings.
    const struct {
        bool gamma;
        u32 version;
        bool loads;
    } cases[] = {{true, 0x209A, true}, {true, 0xA09A, false}, {false, 0xA09A, true}, {false, 0x209A, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        mRender->mGammaCorrectRead = c.gamma;
        TexFileSpec file;
        file.version = c.version;
        rTexture resource;
        EXPECT_EQ(loadBytes(resource, makeTexFile(file)), c.loads);
        EXPECT_EQ(resource.getTexture() != nullptr, c.loads);
    }
}

TEST_F(TextureResourceTest, TheShaderSystemsGammaCorrectReadDecides) {
    // Turned on before the shader system is made and off afterwards, so the two sources disagree
    // during the loads and the result shows which one is followed.
    mRender->mGammaCorrectRead = true;
    auto* package = new rShader2();
    ASSERT_TRUE(
        shaderfiletest::loadShaderFile(*package, writeShaderPackage(shaderfiletest::samplePackageSpec())));
    // Held until the end of the test, because it has to be alive while both files below are
    // loaded.
    const std::unique_ptr<sShader2> shaders = std::make_unique<sShader2>(sShader2::AdoptPackage{}, package);
    ASSERT_TRUE(shaders->gammaCorrectRead());
    // The render system's flag changed after the shader system was made: the files still follow
    // the shader system's.
    mRender->mGammaCorrectRead = false;
    TexFileSpec gamma;
    rTexture accepted;
    EXPECT_TRUE(loadBytes(accepted, makeTexFile(gamma)));
    TexFileSpec linear;
    linear.version = 0xA09A;
    rTexture refused;
    EXPECT_FALSE(loadBytes(refused, makeTexFile(linear)));
}

TEST_F(TextureResourceTest, PropertiesAppendTheHeldTexturesList) {
    rTexture resource;
    DvPropertyList empty;
    // With no texture held, the list has the resource's own entries only; its count is the base
    // for the comparison further down.
    resource.registerProperties(&empty);
    ASSERT_NE(empty.findByName("mpTexture"), nullptr);
    EXPECT_NE(empty.findByName("mpTexture")->attributes() & PropertyAttribute::Transient, 0u);
    EXPECT_EQ(empty.findByName("Width"), nullptr);

    ASSERT_TRUE(loadBytes(resource, makeTexFile({})));
    DvPropertyList held;
    resource.registerProperties(&held);
    DvProperty* width = held.findByName("Width");
    ASSERT_NE(width, nullptr);
    EXPECT_EQ(width->getU32(), 4u);
    // The expected count is the empty resource's entries plus those the texture registers in a
    // list of its own. Computing it keeps the test valid when either class gains a property.
    EXPECT_EQ(
        held.count(), empty.count() + [&] {
            DvPropertyList own;
            resource.getTexture()->registerProperties(&own);
            return own.count();
        }());
}

// ---- render-target descriptions ----

struct RtexSpec {
    u32 magic = 0x00585452;
    u32 version = 155;
    u32 type = 2;
    u32 levels = 1;
    u32 width = 0;
    u32 height = 0;
    u32 format = 40;
    bool screenRelative = false;
    bool renderTarget = true;
};

// Writes the 16-byte header that makes up the whole file. The array count is fixed at 1 and the
// depth bits stay 0; the default format word is 1 | 40 << 8 | 1 << 30 = 0x40002801.
std::vector<u8> makeRtexFile(const RtexSpec& f) {
    std::vector<u8> out;
    putWord(out, f.magic);
    putWord(out, f.version | f.type << 28);
    putWord(out, f.levels | f.width << 6 | f.height << 19);
    putWord(out, 1 | f.format << 8 | (f.screenRelative ? 1u << 29 : 0) | (f.renderTarget ? 1u << 30 : 0));
    return out;
}

using RenderTargetTextureTest = TextureResourceTest;

TEST_F(RenderTargetTextureTest, FileNameTokensChooseTheNormalMapFormat) {
    // The targets below are exactly this size, so none is halved and only the name affects the
    // result.
    mRender->mScreenSize = {1280, 768};
    // Every file asks for format 40; 39 comes out when a token of the file name marks a normal
    // map. The cases show '_', '-' and '.' separating tokens, and both lower and upper case names
    // matching.
    const struct {
        const char* path;
        u32 format;
        u32 miscFlags;
    } cases[] = {
        // Format 40 as a target: sRGB read and encode mode 5.
        {"Varika\\rtt_hd", 40, 0x580000},     {"Varika\\rtt_sd", 40, 0x580000},
        {"chara\\body_nm", 39, 0xB0F000},     {"chara\\PM2", 39, 0xB0F000},
        {"chara\\x-dm-y.rtex", 39, 0xB0F000}, {"chara\\nmap", 40, 0x580000}, // one token "NMAP"
        {"nm\\plain", 40, 0x580000},                                         // the folder does not count
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        rRenderTargetTexture resource;
        std::strcpy(resource.mPath, c.path);
        RtexSpec file;
        file.width = 1280;
        file.height = 768;
        ASSERT_TRUE(loadBytes(resource, makeRtexFile(file)));
        Texture* texture = resource.getTexture();
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->getFormat(), c.format);
        EXPECT_EQ(texture->getMiscFlags(), c.miscFlags);
        EXPECT_EQ(texture->UsageType, 2u);
        EXPECT_EQ(texture->mSharedTarget, 0u);
        EXPECT_NE(resource.getRenderTargetView(), nullptr);
    }
}

TEST_F(RenderTargetTextureTest, AbsoluteTargetsAreHalvedToFitTheScreen) {
    mRender->mScreenSize = {1280, 768};
    // Both sides halve together until both fit, and each halving takes one level, down to one.
    // 2048x2048 needs two steps here, as 1024 is still above 768, so 3 levels become 1. A level
    // count of 0 asks for a full chain, which for 512 is 10 levels.
    const struct {
        u32 width, height, levels;
        u32 madeWidth, madeHeight, madeLevels;
    } cases[] = {
        {2048, 2048, 3, 512, 512, 1},
        {2048, 2048, 1, 512, 512, 1}, // more halvings than levels: still one level
        {4096, 1024, 2, 1024, 256, 1},
        {1280, 768, 4, 1280, 768, 4},
        {2048, 2048, 0, 512, 512, 10}, // a full chain stays a full chain
    };
    for (const auto& c : cases) {
        // Joins width and level count into one number for the trace, as in 204803 for 2048 wide
        // with 3 levels.
        SCOPED_TRACE(c.width * 100 + c.levels);
        rRenderTargetTexture resource;
        RtexSpec file;
        file.width = c.width;
        file.height = c.height;
        file.levels = c.levels;
        ASSERT_TRUE(loadBytes(resource, makeRtexFile(file)));
        Texture* texture = resource.getTexture();
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->getWidth(), c.madeWidth);
        EXPECT_EQ(texture->getHeight(), c.madeHeight);
        EXPECT_EQ(texture->getLevelCount(), c.madeLevels);
        EXPECT_NE(texture->mpD3DTexture, nullptr);
        // The resource keeps the size the file gave, even where the device texture was made
        // smaller.
        EXPECT_EQ(resource.mTextureWidth, c.width);
        EXPECT_EQ(resource.mTextureHeight, c.height);
    }
}

TEST_F(RenderTargetTextureTest, ScreenRelativeTargetsLoadAndSaveAsFractions) {
    mRender->mScreenSize = {1280, 720};
    rRenderTargetTexture resource;
    RtexSpec file;
    // Screen-relative sizes count in 4096ths of the screen: 2048 is half of 1280, or 640, and 4096
    // is the full height of 720.
    file.width = 2048;
    file.height = 4096;
    file.levels = 2;
    file.screenRelative = true;
    ASSERT_TRUE(loadBytes(resource, makeRtexFile(file)));
    Texture* texture = resource.getTexture();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->getWidth(), 640u);
    EXPECT_EQ(texture->getHeight(), 720u);
    // Unlike an absolute target, the resource here holds the size in pixels worked out from the
    // screen, not the number in the file.
    EXPECT_EQ(resource.mTextureWidth, 640u);
    EXPECT_FLOAT_EQ(resource.mInvHeight, 1.0f / 720.0f);
    EXPECT_NE(texture->getMiscFlags() & Texture::kFlagScreenRelative, 0u);

    // A 640x360 target on that screen is half of it both ways.
    ASSERT_TRUE(resource.createTarget(2, 640, 360, 1, 39, true));
    resource.mTextureWidth = 640;
    resource.mTextureHeight = 360;
    DvMemoryStream out(64, DvMemoryStream::kModeWritable | DvMemoryStream::kModeOwnsBuffer, nullptr);
    ASSERT_TRUE(resource.save(&out));
    // A description is only its header, so exactly 16 bytes are written.
    ASSERT_EQ(out.tell(), 16u);
    u32 words[4];
    std::memcpy(words, out.getBuffer(), sizeof words);
    EXPECT_EQ(words[0], 0x00585452u);
    EXPECT_EQ(words[1], 155u | 2u << 28);
    // Pixels turn back into fractions: 640 * 4096 / 1280 and 360 * 4096 / 720 are both 2048.
    EXPECT_EQ(words[2], 1u | 2048u << 6 | 2048u << 19);
    EXPECT_EQ(words[3], 1u | 39u << 8 | 1u << 29 | 1u << 30);
}

TEST_F(RenderTargetTextureTest, CubeTargetsAreSquareWithSixFaces) {
    mRender->mScreenSize = {1280, 720};
    rRenderTargetTexture resource;
    RtexSpec file;
    file.type = 6;
    file.width = 256;
    // Differs from the width on purpose: the faces come out 256 on both sides, so the width
    // decides and this value has no effect.
    file.height = 128;
    file.format = 39;
    ASSERT_TRUE(loadBytes(resource, makeRtexFile(file)));
    Texture* texture = resource.getTexture();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->getTextureType(), Texture::kTypeCube);
    EXPECT_EQ(texture->getHeight(), 256u);
    EXPECT_EQ(texture->getArrayCount(), 6u);
    EXPECT_EQ(texture->getMiscFlags(), 0x408008u);
}

TEST_F(RenderTargetTextureTest, BadDescriptionsMakeNothingAndAreNamedOnce) {
    mRender->mScreenSize = {1280, 720};
    constexpr const char* kNotRtex = "not a render-target description";
    constexpr const char* kNoTarget = "its type, format or size makes no render target";
    // The reasons fall into groups: a wrong magic, version or target bit means the file is not a
    // description at all, while a readable header with unusable values gets the second message.
    // Eight levels are one too many for 64x64, whose chain has 7.
    const struct {
        const char* name;
        RtexSpec file;
        size_t cutTo;
        const char* why;
    } cases[] = {
        {"render-target bit clear", {.width = 64, .height = 64, .renderTarget = false}, 0, kNotRtex},
        {"wrong magic", {.magic = 0x00584554, .width = 64, .height = 64}, 0, kNotRtex},
        {"version 154", {.version = 154, .width = 64, .height = 64}, 0, kNotRtex},
        {"volume type", {.type = 3, .width = 64, .height = 64}, 0, kNoTarget},
        {"format without device format", {.width = 64, .height = 64, .format = 48}, 0, kNoTarget},
        {"a compressed format", {.width = 64, .height = 64, .format = 19}, 0, kNoTarget},
        {"a depth format", {.width = 64, .height = 64, .format = 15}, 0, kNoTarget},
        {"the unknown format", {.width = 64, .height = 64, .format = 0}, 0, kNoTarget},
        {"more levels than the chain", {.levels = 8, .width = 64, .height = 64}, 0, kNoTarget},
        {"cut short", {.width = 64, .height = 64}, 12, "cut short"},
    };
    LogCapture log;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<u8> bytes = makeRtexFile(c.file);
        if (c.cutTo)
            bytes.resize(c.cutTo);
        // Each case needs its own path, since a path is reported once and a shared one would hide
        // the later cases' messages.
        const std::string path = std::string("rtex\\bad_") + c.name;
        for (int attempt = 0; attempt < 2; ++attempt) {
            rRenderTargetTexture resource;
            std::snprintf(resource.mPath, sizeof resource.mPath, "%s", path.c_str());
            EXPECT_FALSE(loadBytes(resource, bytes));
            EXPECT_EQ(resource.getTexture(), nullptr);
        }
        EXPECT_EQ(log.count(path + " did not load: " + c.why), 1u);
    }
    // A resource that never made a target has nothing to describe, so saving it has to fail.
    rRenderTargetTexture empty;
    DvMemoryStream out(64, DvMemoryStream::kModeWritable | DvMemoryStream::kModeOwnsBuffer, nullptr);
    EXPECT_FALSE(empty.save(&out));
}

// ---- scene descriptions ----

using SceneTextureTest = TextureResourceTest;

// A description saved on one screen and loaded on another.
struct SceneTrip {
    Int2 saveScreen;
    u32 width, height;
    Int2 loadScreen;
    u32 loadedWidth, loadedHeight;
};

TEST_F(SceneTextureTest, ScreenFollowingDescriptionsKeepTheirRates) {
    // On the same screen the pixels come back unchanged; on another the share of the screen is
    // kept, so 640 of 1280 becomes 320 of 640.
    const SceneTrip cases[] = {
        {{1280, 720}, 640, 360, {1280, 720}, 640, 360},
        {{1280, 720}, 640, 360, {640, 480}, 320, 240},
        // Rates of 0.33: 422 x 237 rounded up to multiples of 4.
        {{100, 100}, 33, 33, {1280, 720}, 424, 240},
    };
    for (const SceneTrip& c : cases) {
        SCOPED_TRACE(c.loadedWidth);
        // The rates are taken against the screen at the time of saving, so this has to be set
        // before `save` and changed only before the load.
        mRender->mScreenSize = c.saveScreen;
        rSceneTexture saved;
        // With this bit set the size follows the screen. The fixed-size test leaves the attributes
        // at their default and gets its pixels back.
        saved.mAttributes = 0x100;
        saved.mWidth = c.width;
        saved.mHeight = c.height;
        saved.mHDR = 1;
        saved.mClearColor = 0xFF102030u;
        DvMemoryStream out(256, DvMemoryStream::kModeWritable | DvMemoryStream::kModeOwnsBuffer, nullptr);
        ASSERT_TRUE(saved.save(&out));

        mRender->mScreenSize = c.loadScreen;
        rSceneTexture loaded;
        // Reads straight from the buffer that `out` owns, so `out` must outlive it. The length is
        // what was written, not the 256 bytes reserved.
        DvMemoryStream in(out.getBuffer(), out.tell(), DvMemoryStream::kModeReadable);
        ASSERT_TRUE(loaded.load(&in));
        EXPECT_EQ(loaded.mWidth, c.loadedWidth);
        EXPECT_EQ(loaded.mHeight, c.loadedHeight);
        EXPECT_EQ(loaded.mHDR, 1);
        EXPECT_EQ(loaded.mClearColor, 0xFF102030u);
        ASSERT_NE(loaded.getScene(), nullptr);
        EXPECT_EQ(loaded.getScene()->mClearColor, 0xFF102030u);
        EXPECT_EQ(loaded.getScene()->getAttributes() & 0x100u, 0x100u);
        ASSERT_NE(loaded.getTexture(), nullptr);
        EXPECT_EQ(loaded.getTexture()->getWidth(), c.loadedWidth);
        EXPECT_EQ(loaded.getTexture()->getHeight(), c.loadedHeight);
    }
}

TEST_F(SceneTextureTest, FixedSizeDescriptionsKeepTheirSize) {
    mRender->mScreenSize = {1280, 720};
    rSceneTexture saved;
    saved.mWidth = 300;
    saved.mHeight = 200;
    // Deliberately at odds with the width: 0.25 of 1280 is 320, so a loaded width of 300 shows
    // that the rate was not used for the size.
    saved.mWidthRate = 0.25f;
    DvMemoryStream out(256, DvMemoryStream::kModeWritable | DvMemoryStream::kModeOwnsBuffer, nullptr);
    ASSERT_TRUE(saved.save(&out));
    // Saving must not recompute the rate of a fixed-size scene; 300 / 1280 would have given about
    // 0.234.
    EXPECT_FLOAT_EQ(saved.mWidthRate, 0.25f);
    rSceneTexture loaded;
    DvMemoryStream in(out.getBuffer(), out.tell(), DvMemoryStream::kModeReadable);
    ASSERT_TRUE(loaded.load(&in));
    EXPECT_EQ(loaded.mWidth, 300u);
    EXPECT_FLOAT_EQ(loaded.mWidthRate, 0.25f);
    ASSERT_NE(loaded.getTexture(), nullptr);
    EXPECT_EQ(loaded.getTexture()->getWidth(), 300u);
}

TEST_F(SceneTextureTest, TheSceneResultTextureIsHeldWithAReference) {
    rSceneTexture resource;
    resource.createScene(64, 32, 0, 0, 0, 0xFF000000u);
    nDraw::Scene* scene = resource.getScene();
    ASSERT_NE(scene, nullptr);
    Texture* texture = resource.getTexture();
    ASSERT_EQ(texture, scene->getPassResult(20));
    // Read before the second createScene, because `texture` may no longer exist after it. The
    // number serves as a baseline, so the test does not fix how many holders there are.
    const s32 held = texture->RefCount.load();
    resource.createScene(32, 16, 0, 0, 0, 0xFF000000u); // the first scene and its texture go
    // Not told by the scene's address: the new one may take the freed one's place.
    ASSERT_NE(resource.getScene(), nullptr);
    EXPECT_EQ(resource.getScene()->getPassResult(20), resource.getTexture());
    EXPECT_EQ(resource.getTexture()->getWidth(), 32u);
    // An equal count means the new texture got the same references as the first one; a missed or
    // doubled reference on the second creation would change it.
    EXPECT_EQ(resource.getTexture()->RefCount.load(), held);
}

TEST_F(SceneTextureTest, ARefusedDescriptionMakesNoScene) {
    // A well-formed texture file, which the texture resource would accept, so the refusal is about
    // the kind of file and not about damaged data.
    std::vector<u8> bytes = makeTexFile({});
    rSceneTexture resource;
    EXPECT_FALSE(loadBytes(resource, bytes));
    EXPECT_EQ(resource.getScene(), nullptr);
    EXPECT_EQ(resource.getTexture(), nullptr);
}

TEST_F(SceneTextureTest, PropertiesStartWithTheSceneDescription) {
    rSceneTexture resource;
    DvPropertyList list;
    resource.registerProperties(&list);
    // The order matters as well as the names, since entries are looked up by index. The nine names
    // fill 0 to 8, so adding one here also moves the group end at 9 and `mPath` at 10.
    const char* names[] = {"Scene Desc", "mHDR",       "mAntiAlias",  "mAttributes", "mWidth",
                           "mHeight",    "mWidthRate", "mHeightRate", "mClearColor"};
    for (u32 i = 0; i < std::size(names); ++i)
        EXPECT_STREQ(list.getAt(i)->mName, names[i]);
    EXPECT_EQ(list.getAt(9)->type(), static_cast<u32>(PropertyType::GroupEnd));
    EXPECT_STREQ(list.getAt(10)->mName, "mPath");
}

} // namespace
