// The tool as a user runs it: a child process writing files, which the engine's texture loaders
// then read back on the software device.

#include "engine/app/resource/resource_manager.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/render/device/render_target_texture.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/scene_system/scene_system.h"
#include "engine/render/tests/gpu_object_fixture.h"
#include "engine/render/tests/scene_options_scope.h"
#include "port/gpu/png_file.h"
#include "tests/support/scoped_current_folder.h"
#include "tests/support/tool_run.h"
#include "tools/common/file_read.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

namespace {

using nDraw::Texture;

// Every test gets its own temporary folder and texture option scope as members of the fixture. The
// tool writes into that folder as a child process, and the checks then read the result through the
// engine's loaders, so a disagreement between writer and reader about the file layout fails here.
class MaketexTest : public GpuObjectTest {
protected:
    // Takes the arguments by value, because the program's path is inserted in front of them.
    // Callers therefore pass only what a user would type after the program name.
    ToolRun maketex(std::vector<std::string> args) {
        args.insert(args.begin(), MAKETEX_PROGRAM);
        return runTool(args, mFolder);
    }

    // Loads the file at `relative` in the folder into `resource`.
    bool loadFile(const std::string& relative, cResource& resource) {
        // The two ways to fail differ: an unreadable file is reported here with its error, while a
        // load the resource refuses only returns false and leaves the report to the caller.
        std::string bytes, error;
        if (!tools::readFileWhole(mFolder.path(relative), bytes, error)) {
            ADD_FAILURE() << error;
            return false;
        }
        // The stream is given a pointer into `bytes`, so `bytes` is declared first and outlives
        // it.
        DvMemoryStream stream(bytes.data(), static_cast<u32>(bytes.size()), DvMemoryStream::kModeReadable);
        return resource.load(&stream);
    }

    // Runs the tool with `args` and loads the texture file it wrote at `relative`; null after a
    // reported failure.
    Texture* makeAndLoad(const std::vector<std::string>& args, const std::string& relative,
                         rTexture& resource) {
        const ToolRun run = maketex(args);
        // EXPECT rather than ASSERT, since gtest's fatal assertions return without a value and
        // this method has to return a pointer.
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // The exit code is tested before the load. Tests that write several files under one name
        // would otherwise load the previous case's file after a failed run and take it for the new
        // one.
        if (run.exitCode != 0 || !loadFile(relative, resource)) {
            ADD_FAILURE() << relative << " does not load";
            return nullptr;
        }
        // The texture is reached through the caller's resource, which is why the resource is
        // passed in: callers keep it in scope for as long as they use the pointer.
        return resource.getTexture();
    }

    // The texels of level `level` of a 2D texture: rowCount rows of rowSize bytes.
    static std::vector<u8> levelBytes(Texture& texture, u32 level, u32 rowSize, u32 rowCount) {
        // Gives the rows packed tightly, whatever the lock's pitch is, so that the result can be
        // compared with a plain byte list. For a block-compressed format rowSize and rowCount
        // count rows of blocks, not rows of texels. A lock that gives a null pointer yields an
        // empty vector, which fails the caller's comparison instead of being read through.
        nDraw::LockedRect locked;
        texture.lock(&locked, level, 0, nullptr);
        std::vector<u8> out;
        for (u32 r = 0; r < rowCount && locked.pointer; ++r) {
            // Steps by the pitch, which may be larger than rowSize; stepping by rowSize would
            // drift into the padding from the second row on.
            const u8* row = static_cast<const u8*>(locked.pointer) + size_t{r} * locked.pitch;
            out.insert(out.end(), row, row + rowSize);
        }
        texture.unlock(level);
        return out;
    }

    TempFolder mFolder{"maketex"};

private:
    // A member, so that the scope covers the whole test body and each load made in it.
    SceneTextureOptionsScope mOptions{0, 0}; // every level the file has
};

// A8R8G8B8 texel bytes as stored: blue, green, red, alpha.
std::vector<u8> argbBytes(std::initializer_list<u32> rgba) {
    // Takes colours written as RRGGBBAA and reorders them: 0x10203040 becomes the bytes 30 20 10
    // 40. Expected values can then be written in the same notation as the source picture.
    std::vector<u8> out;
    for (u32 c : rgba) {
        out.push_back(static_cast<u8>(c >> 8));
        out.push_back(static_cast<u8>(c >> 16));
        out.push_back(static_cast<u8>(c >> 24));
        out.push_back(static_cast<u8>(c));
    }
    return out;
}

TEST_F(MaketexTest, APictureLoadsBackWithItsBoxFilteredChain) {
    // 4x2, as RRGGBBAA.
    const u32 texels[8] = {0x10203040, 0x30405060, 0x000000FF, 0xFFFFFFFF, //
                           0x50607080, 0x70809098, 0x0000FF00, 0x00FF0000};
    // The shifts run from the top byte down, so 0x10203040 goes to the PNG writer as 10 20 30 40,
    // red first.
    std::vector<u8> rgba;
    for (u32 c : texels)
        for (int shift : {24, 16, 8, 0})
            rgba.push_back(static_cast<u8>(c >> shift));
    std::string error;
    ASSERT_TRUE(port::gpu::writeRgbaPng(mFolder.path("in.png"), 4, 2, rgba.data(), error)) << error;

    rTexture resource;
    // Level count 0 asks for the whole chain. The longer side of 4 gives three levels: 4x2, 2x1
    // and 1x1.
    Texture* texture = makeAndLoad({"tex", mFolder.path("out/picture.tex"), "--png", mFolder.path("in.png"),
                                    "--format", "39", "--levels", "0"},
                                   "out/picture.tex", resource);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->getWidth(), 4u);
    EXPECT_EQ(texture->getHeight(), 2u);
    EXPECT_EQ(texture->getLevelCount(), 3u);
    EXPECT_EQ(texture->getFormat(), 39u);
    // 16 bytes a row is four texels of four bytes. Level 0 must come back exactly as it went in,
    // as nothing is filtered or compressed there.
    EXPECT_EQ(levelBytes(*texture, 0, 16, 2), argbBytes({0x10203040, 0x30405060, 0x000000FF, 0xFFFFFFFF,
                                                         0x50607080, 0x70809098, 0x0000FF00, 0x00FF0000}));
    // Means of the 2x2 squares, rounded half up: red (0x10+0x30+0x50+0x70)/4 = 0x40, alpha
    // (0x40+0x60+0x80+0x98)/4 = 110; red (0x00+0xFF+0x00+0x00)/4 = 63.75 -> 64, green 510/4 -> 128.
    EXPECT_EQ(levelBytes(*texture, 1, 8, 1), argbBytes({0x4050606E, 0x40808080}));
    // The 1x1 level: the mean of those two, green (0x50+0x80)/2 = 104, alpha (110+128)/2 = 119.
    EXPECT_EQ(levelBytes(*texture, 2, 4, 1), argbBytes({0x40687077}));
}

TEST_F(MaketexTest, ADxt1CheckerDecodesToItsCells) {
    rTexture resource;
    // A cell of 4 texels covers exactly one DXT1 block. Each block then holds a single colour, so
    // the lossy format can be checked for exact values.
    Texture* texture = makeAndLoad({"tex", mFolder.path("checker.tex"), "--pattern", "checker", "--size",
                                    "16x8", "--cell", "4", "--format", "19"},
                                   "checker.tex", resource);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->getFormat(), 19u);
    EXPECT_EQ(texture->getGPUFormat(), port::gpu::Format::DXT1);
    EXPECT_EQ(texture->getWidth(), 16u);
    // Two rows of four 8-byte blocks, each block one cell: white where (bx + by) is even.
    const std::vector<u8> blocks = levelBytes(*texture, 0, 32, 2);
    ASSERT_EQ(blocks.size(), 64u);
    for (u32 by = 0; by < 2; ++by)
        for (u32 bx = 0; bx < 4; ++bx) {
            SCOPED_TRACE(bx + 4 * by);
            u32 decoded[16];
            // A block's offset is its row times 32 bytes plus its column times 8: the block at bx
            // 2, by 1 starts at byte 48.
            port::gpu::decodeBlock(port::gpu::Format::DXT1, blocks.data() + by * 32 + bx * 8, decoded);
            // Decoded texels carry alpha in the top byte, so the dark cells are opaque black. The
            // tool's checker tints its dark cells by image number, and the single image here is
            // number 0, which leaves them untinted.
            const u32 expected = (bx + by) % 2 == 0 ? 0xFFFFFFFFu : 0xFF000000u;
            for (u32 texel : decoded)
                EXPECT_EQ(texel, expected);
        }
}

TEST_F(MaketexTest, CubesAndVolumesLoadWithTheirShape) {
    // The volume's level count follows from its longer face side alone: 8x4 gives 8, 4, 2, 1, so
    // four levels, and the 4 slices do not add to it. The last case leaves out --levels and
    // expects a single level.
    const struct {
        std::vector<std::string> options;
        u32 type, arrays, depth, levels;
    } cases[] = {
        {{"--cube", "--size", "8x8", "--levels", "2"}, Texture::kTypeCube, 6, 1, 2},
        {{"--volume", "4", "--size", "8x4", "--levels", "0"}, Texture::kTypeVolume, 1, 4, 4},
        {{"--shift", "2", "--size", "8x8", "--format", "28"}, Texture::kType2D, 1, 1, 1},
    };
    // Every case writes the same shape.tex, and the check after the loop reads that file again.
    // The case with --shift must therefore stay last in the table.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        std::vector<std::string> args = {"tex", mFolder.path("shape.tex"), "--pattern", "gradient"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        rTexture resource;
        Texture* texture = makeAndLoad(args, "shape.tex", resource);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->getTextureType(), c.type);
        EXPECT_EQ(texture->getArrayCount(), c.arrays);
        EXPECT_EQ(texture->getDepth(), c.depth);
        EXPECT_EQ(texture->getLevelCount(), c.levels);
        EXPECT_NE(texture->mpD3DTexture, nullptr);
    }
    // The size shift makes the nominal size four times the stored one.
    rTexture shifted;
    ASSERT_TRUE(loadFile("shape.tex", shifted));
    // 8 stored texels shifted left by 2 are 32. The shift itself comes back as the level offset.
    EXPECT_EQ(shifted.mTextureWidth, 32u);
    EXPECT_EQ(shifted.mLevelOffset, 2u);
    EXPECT_EQ(shifted.getTexture()->getFormat(), 28u);
}

TEST_F(MaketexTest, RenderTargetDescriptionsLoadAtTheirScreenSize) {
    // Set before the load, because the texture's size is worked out from the screen at that time.
    // The fractions are in 4096ths: 1280 * 2048 / 4096 = 640 across, and 720 * 4096 / 4096 = 720
    // down.
    mRender->mScreenSize = {1280, 720};
    const ToolRun run =
        maketex({"rtex", mFolder.path("half.rtex"), "--fraction", "2048x4096", "--format", "39"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    rRenderTargetTexture resource;
    ASSERT_TRUE(loadFile("half.rtex", resource));
    ASSERT_NE(resource.getTexture(), nullptr);
    EXPECT_EQ(resource.getTexture()->getWidth(), 640u);
    EXPECT_EQ(resource.getTexture()->getHeight(), 720u);
    EXPECT_EQ(resource.getTexture()->getFormat(), 39u);
}

TEST_F(MaketexTest, TheGamesScreenTargetsLoadThroughTheResourceManager) {
    const ToolRun run = maketex({"rundata", mFolder.path("rundata")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::filesystem::create_directories(mFolder.root() / "rundata" / "resource"); // the manager's own folder
    // This looks in the run data folder that the MAKETEX_RUNDATA macro names, not in the copy the
    // test has just written to its temporary folder.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(MAKETEX_RUNDATA) / "nativePC" /
                                                 "Varika" / "rtt_hd.rtex"));
    const struct {
        const char* path;
        Int2 screen;
    } cases[] = {{"Varika\\rtt_sd", {640, 480}}, {"Varika\\rtt_hd", {1280, 768}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The screen size has to be in place before create, which loads at once under LoadNow. The
        // same size is then expected of the texture.
        mRender->mScreenSize = c.screen;
        // The resource paths are relative, so the manager has to work from inside the run data.
        // Declared before the manager, this scope restores the old folder only after the manager
        // is gone, even when an assertion leaves the test early.
        const ScopedCurrentFolder current(mFolder.root() / "rundata");
        auto resources = std::make_unique<sResource>();
        auto* resource = static_cast<rRenderTargetTexture*>(
            resources->create(&rRenderTargetTexture::sDTI, c.path, ResourceLoadFlag::LoadNow));
        ASSERT_NE(resource, nullptr);
        Texture* texture = resource->getTexture();
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->getWidth(), static_cast<u32>(c.screen.x));
        EXPECT_EQ(texture->getHeight(), static_cast<u32>(c.screen.y));
        EXPECT_EQ(texture->getFormat(), 40u);
        EXPECT_EQ(texture->getLevelCount(), 1u);
        EXPECT_NE(resource->getRenderTargetView(), nullptr);
        // The resource goes back to its manager before the manager is destroyed. The next case
        // starts with a new manager under its own screen size.
        resources->release(resource);
        resources.reset();
    }
}

TEST_F(MaketexTest, TheRunDataGivesTheSceneSystemAllThirteenSystemTextures) {
    const ToolRun run = maketex({"rundata", mFolder.path("rundata")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::filesystem::create_directories(mFolder.root() / "rundata" / "resource");
    const ScopedCurrentFolder current(mFolder.root() / "rundata");
    auto resources = std::make_unique<sResource>();
    {
        // The inner block ends the scene's life before the manager is reset below, so the scene
        // never outlives the manager that was there when it was built.
        sScene scene(sScene::kCapacity);
        // EXPECT lets the loop run on, so one run names every slot that came back empty and not
        // just the first.
        for (u32 i = 0; i < sScene::kSystemTextureCount; ++i)
            EXPECT_NE(scene.getSystemTexture(i), nullptr) << "system texture " << i;
        const struct {
            u32 field;
            u32 type;
            u32 width;
        } loaded[] = {{sScene::kTextureSystemFont, Texture::kType2D, 256},
                      {sScene::kTextureDefaultCube, Texture::kTypeCube, 8},
                      {sScene::kTextureCompare, Texture::kType2D, 256},
                      {sScene::kTextureDetailSystemFont, Texture::kType2D, 256}};
        // A texture in the slot does not prove it is the right one, so four slots are also checked
        // for type and width.
        for (const auto& l : loaded) {
            SCOPED_TRACE(l.field);
            const Texture* texture = scene.getSystemTexture(l.field);
            ASSERT_NE(texture, nullptr);
            EXPECT_EQ(texture->getTextureType(), l.type);
            EXPECT_EQ(texture->getWidth(), l.width);
        }
    }
    resources.reset();
}

TEST_F(MaketexTest, TheRunDataGivesTheFiltersTheirLinearNoiseAndMaskTextures) {
    const ToolRun run = maketex({"rundata", mFolder.path("rundata")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::filesystem::create_directories(mFolder.root() / "rundata" / "resource");
    const ScopedCurrentFolder current(mFolder.root() / "rundata");
    auto resources = std::make_unique<sResource>();
    // Both 2D textures are square, which the byte checks below rely on when they use the width as
    // the row count. The volume is checked for shape and format only.
    const struct {
        const char* path;
        u32 type, width, depth;
    } cases[] = {{"system\\filter\\TVNoise_LIN", Texture::kType2D, 256, 1},
                 {"system\\filter\\TVMask_LIN", Texture::kType2D, 4, 1},
                 {"system\\filter\\VolumeNoise_LIN", Texture::kTypeVolume, 32, 32}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto* resource =
            static_cast<rTexture*>(resources->create(&rTexture::sDTI, c.path, ResourceLoadFlag::LoadNow));
        ASSERT_NE(resource, nullptr);
        Texture* texture = resource->getTexture();
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->getTextureType(), c.type);
        EXPECT_EQ(texture->getWidth(), c.width);
        EXPECT_EQ(texture->getDepth(), c.depth);
        // Read as stored, without the sRGB decode.
        EXPECT_EQ(texture->getFormat(), 39u);
        if (c.type == Texture::kType2D) {
            const std::vector<u8> bytes = levelBytes(*texture, 0, 4 * c.width, c.width);
            // Four bytes a texel: 64 bytes for the 4x4 mask and 262144 for the 256x256 noise. The
            // fixed indexes below need this size to hold.
            ASSERT_EQ(bytes.size(), size_t{16} * c.width * c.width / 4);
            // Width 4 singles out the mask; the other 2D texture in the table is the 256 wide
            // noise.
            if (c.width == 4) {
                // Scanlines two texels high: white, then black, alpha opaque.
                for (u32 y = 0; y < 4; ++y)
                    EXPECT_EQ(bytes[size_t{16} * y], y < 2 ? 255 : 0) << y;
                EXPECT_EQ(bytes[3], 255);
            } else {
                // Noise: neighbouring texels differ, and the bytes spread over the range.
                u32 same = 0, high = 0;
                // Starts at the second texel, since each one is compared with the texel before it.
                // Only the first stored byte, blue, is looked at.
                for (size_t i = 4; i < bytes.size(); i += 4) {
                    same += bytes[i] == bytes[i - 4] ? 1 : 0;
                    high += bytes[i] >= 128 ? 1 : 0;
                }
                // The bound is 65536 / 50 = 1310 equal neighbours. Evenly spread bytes match their
                // neighbour about once in 256, near 256 times, while a flat or banded picture goes
                // far past the bound.
                EXPECT_LT(same, bytes.size() / 4 / 50);
                EXPECT_NEAR(static_cast<f64>(high) / (bytes.size() / 4), 0.5, 0.05);
            }
        }
        resources->release(resource);
    }
    resources.reset();
}

TEST_F(MaketexTest, BadInputIsRefusedWithAMessage) {
    // Each message is a fragment that must occur somewhere in the error output, so the wording
    // around it may change. The case with --levels 4 fails because a 4x4 picture has only the
    // levels 4, 2 and 1.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"tex", "x.tex", "--pattern", "gradient", "--format", "48"},
         "--format 48 is no texture image format"},
        {{"tex", "x.tex", "--pattern", "gradient", "--format", "15"},
         "--format 15 is no texture image format"},
        {{"rtex", "x.rtex", "--size", "64x64", "--format", "19"}, "--format 19 is no render-target format"},
        {{"tex", "x.tex", "--pattern", "gradient", "--size", "4x4", "--levels", "4"},
         "more than the 3 levels"},
        {{"tex", "x.tex", "--pattern", "stripes"}, "unknown pattern \"stripes\""},
        {{"tex", "x.tex", "--png", "missing.png"}, "missing.png"},
        {{"tex", "x.tex", "--pattern", "checker", "--cube", "--size", "8x4"}, "cube faces must be square"},
        {{"tex", "x.tex", "--pattern", "checker", "--size", "big"}, "--size takes WxH"},
        {{"tex", "x.tex", "--format"}, "--format needs a value"},
        {{"tex", "x.tex"}, "give either --png or --pattern"},
        {{"tex", "x.tex", "--pattern", "solid:12"}, "is not RRGGBBAA"},
        {{"rtex", "x.rtex", "--size", "64x64", "--type", "3"}, "--type 3 is no render-target type"},
        {{"rtex", "x.rtex"}, "give --size or --fraction"},
        {{"rtex", "x.rtex", "--size", "64x64", "--bogus"}, "unknown option --bogus"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> args = c.args;
        // In every case argument 1 is the output path. It is moved into the temporary folder so
        // that the last check, that a refused run leaves no file behind, looks where the tool
        // would have written.
        args[1] = mFolder.path(args[1]);
        const ToolRun run = maketex(args);
        EXPECT_NE(run.exitCode, 0);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(args[1]));
    }
    // Running without a command is an error, with exit code 2 and the usage on the error stream.
    // Asking for help succeeds and prints to the normal output.
    const ToolRun noCommand = maketex({});
    EXPECT_EQ(noCommand.exitCode, 2);
    EXPECT_NE(noCommand.err.find("usage: maketex"), std::string::npos);
    const ToolRun help = maketex({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("--format CODE"), std::string::npos);
}

} // namespace

TEST_F(MaketexTest, TheRunDataDrawsTheOverlayCellsAndCountDownDigits) {
    const ToolRun run = maketex({"rundata", mFolder.path("rundata")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The rectangles are picked by hand from the pictures' layouts and must move with them. The 7
    // of the first case starts at x = 1 + 16 * 7 = 113, and the HD digit 3 ends at y = 316 + 108 =
    // 424, the picture's last row.
    const struct {
        const char* file;
        u32 width, height;
        u32 labelX, labelY, labelW, labelH; // a cell or digit that carries a label
    } cases[] = {
        {"Varika_system_BM_HQ_NOMIP.tex", 512, 512, 1 + 16 * 7, 0, 14, 24}, // the digit 7
        {"Varika_system_BM_HQ_NOMIP.tex", 512, 512, 0, 24, 226, 24},        // cell 4
        {"Qel_count_HD_BM_HQ_NOMIP.tex", 1280, 424, 84 * 3, 316, 84, 108},  // digit 3
        {"Qel_count_SD_BM_HQ_NOMIP.tex", 1024, 256, 644, 64, 52, 64},       // digit 7
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        rTexture resource;
        ASSERT_TRUE(loadFile(std::string("rundata/nativePC/Varika/") + c.file, resource));
        Texture* texture = resource.getTexture();
        ASSERT_NE(texture, nullptr);
        ASSERT_EQ(texture->getWidth(), c.width);
        ASSERT_EQ(texture->getHeight(), c.height);
        const std::vector<u8> bytes = levelBytes(*texture, 0, c.width * 4, c.height);
        ASSERT_EQ(bytes.size(), size_t{c.width} * c.height * 4);
        // Points at the four bytes of one texel in the packed rows. In the 512 wide picture, x 113
        // and y 0 give byte 452.
        auto texel = [&](u32 x, u32 y) { return &bytes[(size_t{y} * c.width + x) * 4]; };
        // Inside the cell both bright label pixels and darker ground: a picture, not a fill.
        u32 bright = 0, dark = 0;
        // Two texels are left out on every side, so that a cell's edge cannot supply the contrast
        // the test looks for. The 14x24 digit leaves 10x20 = 200 texels to count.
        for (u32 y = c.labelY + 2; y < c.labelY + c.labelH - 2; ++y)
            for (u32 x = c.labelX + 2; x < c.labelX + c.labelW - 2; ++x) {
                const u8* t = texel(x, y);
                // All four bytes must be high, alpha included, so a coloured or transparent texel
                // counts as dark.
                if (t[3] > 200 && t[0] > 200 && t[1] > 200 && t[2] > 200)
                    ++bright;
                else
                    ++dark;
            }
        // A rectangle filled with one colour puts all its texels in one count and leaves the other
        // at 0, so one of the two checks fails.
        EXPECT_GT(bright, 4u);
        EXPECT_GT(dark, 4u);
    }
}
