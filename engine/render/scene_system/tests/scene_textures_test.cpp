/*
 * Checks the scene's system textures, generated or loaded from files, and the two options that
 * steer texture loading. The fixture writes small texture files into a temporary folder, makes it
 * the current one, and builds the resource manager and then the scene, whose constructor fills the
 * textures. The tests lock texels and compare them with known words. The last tests follow the
 * options from the menu items through the scene's fields to the number of levels the loader keeps.
 */
#include "engine/app/resource/resource_manager.h"
#include "engine/app/shell/app_shell.h"
#include "engine/app/tests/app_test_support.h"
#include "engine/core/math/random.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/scene_system/scene_system.h"
#include "engine/render/scene_system/scene_texture_options.h"
#include "engine/render/tests/gpu_object_fixture.h"
#include "tests/support/scoped_current_folder.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using nDraw::Texture;

// Lowest byte first: 0x11223344 is stored as 44 33 22 11.
void putTextureWord(std::vector<u8>& out, u32 word) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<u8>(word >> (8 * i)));
}

// A texture file of `levels` levels of format 39, each texel `texel`: 2D, or a cube of six faces.
std::vector<u8> texFile(u32 size, u32 levels, bool cube, u32 texel) {
    const u32 images = cube ? 6 : 1;
    std::vector<u8> out;
    putTextureWord(out, 0x00584554);
    putTextureWord(out, 0x209Au | (cube ? 6u : 2u) << 28);
    // The level count sits in the low bits. The side follows twice, from bit 6 and from bit 19,
    // since the images are square.
    putTextureWord(out, levels | size << 6 | size << 19);
    putTextureWord(out, images | 39u << 8 | 1u << 16);
    if (cube)
        for (u32 i = 0; i < 27; ++i)
            putTextureWord(out, 0);
    // Offsets count from the start of the file, and the first image follows the table. For a 4 x 4
    // cube with one level that is 16 header bytes, 108 for the 27 words and 24 for the table, so
    // 148, with the next face at 148 + 64 = 212.
    u32 offset = static_cast<u32>(out.size()) + images * levels * 4;
    for (u32 i = 0; i < images * levels; ++i) {
        putTextureWord(out, offset);
        // The remainder starts the sides again at full size for the next face. Size 64 with seven
        // levels gives 64, 32, 16, 8, 4, 2, 1.
        const u32 side = std::max(1u, size >> (i % levels));
        offset += side * side * 4;
    }
    // Has to run in the same order as the table above, all levels of a face before the next face,
    // or the offsets would point at the wrong images.
    for (u32 i = 0; i < images * levels; ++i) {
        const u32 side = std::max(1u, size >> (i % levels));
        for (u32 t = 0; t < side * side; ++t)
            putTextureWord(out, texel);
    }
    return out;
}

// The four files the scene system loads, below nativePC.
struct LoadedFile {
    const char* name;
    bool cube;
};
constexpr LoadedFile kLoadedFiles[] = {{"sysfont_AM_NOMIP", false},
                                       {"DefaultCube_CM", true},
                                       {"compare_BM_NOMIP", false},
                                       {"detail_sysfont_AM_NOMIP", false}};

// A run folder with the four system texture files (or some of them), made the current folder while
// the resource manager and the scene system are built; over a software device.
class SceneTexturesTest : public GpuObjectTest {
protected:
    ~SceneTexturesTest() override { clear(); }

    void clear() {
        // Users go before what they use: the scene holds references to the resources' textures,
        // and the folder is left last.
        mScene.reset();
        mResources.reset();
        mCurrent.reset();
    }

    // A scene system over the four files; those named in `broken` hold no texture. (A file that is
    // not there at all ends the program, as every missing resource file does.)
    sScene& make(const std::set<std::string>& broken = {}) {
        // The old scene must be gone before the new one is built. Its destructor clears the
        // published instance, so simply assigning over it would leave the new scene unpublished.
        clear();
        const std::filesystem::path folder = mFolder.root() / "nativePC" / "system" / "texture";
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        std::filesystem::create_directories(mFolder.root() / "resource");
        for (const LoadedFile& file : kLoadedFiles) {
            const std::vector<u8> bytes = texFile(4, 1, file.cube, 0xFF336699u);
            const std::string text =
                broken.count(file.name) != 0 ? "not a texture" : std::string(bytes.begin(), bytes.end());
            EXPECT_TRUE(mFolder.write(std::string("nativePC/system/texture/") + file.name + ".tex", text));
        }
        mCurrent.emplace(mFolder.root());
        // The manager comes first because the scene loads its four files while it is constructed,
        // and it is handed no pointer to the manager.
        mResources = std::make_unique<sResource>();
        mScene = std::make_unique<sScene>(sScene::kCapacity);
        return *mScene;
    }

    // Texel (x, y) of level 0 of face `face`.
    static u32 texel(Texture* texture, u32 face, u32 x, u32 y) {
        nDraw::LockedRect locked;
        // One index covers faces and levels, with the faces as the outer step, so level 0 of a
        // face is at the face number times the level count.
        const u32 index = face * texture->getLevelCount();
        texture->lock(&locked, index, 0, nullptr);
        // Stays when the lock gives no memory, so that a comparison fails with a value that is
        // easy to spot.
        u32 value = 0xDEADBEEFu;
        // Rows are found by the pitch, which may be larger than the texels need. A texel is four
        // bytes in both formats read here, 39 and 12.
        if (locked.pointer != nullptr)
            std::memcpy(&value, static_cast<const u8*>(locked.pointer) + size_t{y} * locked.pitch + 4 * x, 4);
        texture->unlock(index);
        return value;
    }

    TempFolder mFolder{"scene_textures"};
    FakeMainServices mServices;
    std::optional<ScopedCurrentFolder> mCurrent;
    std::unique_ptr<sResource> mResources;
    std::unique_ptr<sScene> mScene;
};

TEST_F(SceneTexturesTest, TheGeneratedTexturesHaveTheirSizesFormatsAndFlags) {
    sScene& scene = make();
    const struct {
        u32 field;
        u32 size;
        u32 type;
        u32 arrays;
        u32 format;
        u32 flags;
    } cases[] = {
        {sScene::kTextureWhite, 1, Texture::kType2D, 1, 39, 0},
        {sScene::kTextureGrey, 1, Texture::kType2D, 1, 39, 0},
        {sScene::kTextureBlack, 1, Texture::kType2D, 1, 39, 0},
        {sScene::kTextureNoise, 32, Texture::kType2D, 1, 39, 16},
        {sScene::kTextureNormalDecode, 256, Texture::kType2D, 1, 39, 16},
        {sScene::kTextureDither, 4, Texture::kType2D, 1, 39, 16},
        {sScene::kTextureAxisColorCube, 1, Texture::kTypeCube, 6, 39, 24},
        {sScene::kTextureCubeFaceOrigins, 1, Texture::kTypeCube, 6, 12, 24},
        {sScene::kTextureCubeFaceTexelCoords, 64, Texture::kTypeCube, 6, 12, 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        Texture* texture = scene.getSystemTexture(c.field);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->getWidth(), c.size);
        EXPECT_EQ(texture->getHeight(), c.size);
        EXPECT_EQ(texture->getTextureType(), c.type);
        EXPECT_EQ(texture->getArrayCount(), c.arrays);
        EXPECT_EQ(texture->getFormat(), c.format);
        EXPECT_EQ(texture->getMiscFlags(), c.flags);
        EXPECT_EQ(texture->getLevelCount(), 1u);
        EXPECT_EQ(texture->getUsageType(), 0u);
    }
}

TEST_F(SceneTexturesTest, TheGeneratedTexturesHoldTheirTables) {
    sScene& scene = make();
    // A8R8G8B8 as a word: alpha, red, green, blue from the top byte; G16R16: green, red.
    const struct {
        // Dither texel (1, 0) has threshold 12: 12 * 16 + 8 = 200 = 0xC8. Face 5 of the atlas is
        // column 2, row 1: red is 2/3 of 65535, 0xAAAA, and green is half of it cut to 0x7FFF.
        // Texel (21, 42) has 21 / 63 = 1/3 in red, 0x5555, and 42 / 63 = 2/3 in green, 0xAAAA.
        u32 field;
        u32 face, x, y;
        u32 expected;
    } cases[] = {
        {sScene::kTextureWhite, 0, 0, 0, 0xFFFFFFFFu},
        {sScene::kTextureGrey, 0, 0, 0, 0xFF808080u},
        {sScene::kTextureBlack, 0, 0, 0, 0x00000000u},
        // Normal decode, at (row, column): the centre is the normal (0, 0, 1).
        {sScene::kTextureNormalDecode, 0, 128, 128, 0xFF8080FEu},
        {sScene::kTextureNormalDecode, 0, 191, 128, 0xFFED80BFu}, // u = 0.996: (237, 128, 191)
        {sScene::kTextureNormalDecode, 0, 200, 64, 0xFFDE2C6Du},  // (222, 44, 109)
        // Bayer thresholds times 16, plus 8, in all four bytes.
        {sScene::kTextureDither, 0, 0, 0, 0x08080808u},
        {sScene::kTextureDither, 0, 1, 0, 0xC8C8C8C8u},
        {sScene::kTextureDither, 0, 0, 2, 0x28282828u},
        {sScene::kTextureDither, 0, 3, 3, 0x58585858u},
        {sScene::kTextureAxisColorCube, 0, 0, 0, 0x00FF0000u},
        {sScene::kTextureAxisColorCube, 1, 0, 0, 0x00FF0000u},
        {sScene::kTextureAxisColorCube, 2, 0, 0, 0x0000FF00u},
        {sScene::kTextureAxisColorCube, 3, 0, 0, 0x0000FF00u},
        {sScene::kTextureAxisColorCube, 4, 0, 0, 0x000000FFu},
        {sScene::kTextureAxisColorCube, 5, 0, 0, 0x000000FFu},
        // The faces' corners in a 3 x 2 atlas: red thirds, green halves of 65535.
        {sScene::kTextureCubeFaceOrigins, 0, 0, 0, 0x00000000u},
        {sScene::kTextureCubeFaceOrigins, 1, 0, 0, 0x00005555u},
        {sScene::kTextureCubeFaceOrigins, 2, 0, 0, 0x0000AAAAu},
        {sScene::kTextureCubeFaceOrigins, 3, 0, 0, 0x7FFF0000u},
        {sScene::kTextureCubeFaceOrigins, 5, 0, 0, 0x7FFFAAAAu},
        // Texel coordinates x / 63 and y / 63 of 65535, on every face.
        {sScene::kTextureCubeFaceTexelCoords, 0, 0, 0, 0x00000000u},
        {sScene::kTextureCubeFaceTexelCoords, 0, 63, 0, 0x0000FFFFu},
        {sScene::kTextureCubeFaceTexelCoords, 3, 0, 63, 0xFFFF0000u},
        {sScene::kTextureCubeFaceTexelCoords, 5, 21, 42, 0xAAAA5555u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "field " << c.field << " face " << c.face << " at " << c.x << "," << c.y);
        Texture* texture = scene.getSystemTexture(c.field);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texel(texture, c.face, c.x, c.y), c.expected);
    }
}

TEST_F(SceneTexturesTest, TheLightTextureIsTheWhiteSystemTexture) {
    sScene& scene = make();
    Texture* light = scene.getLightTexture();
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light, scene.getSystemTexture(sScene::kTextureWhite));
    EXPECT_EQ(texel(light, 0, 0, 0), 0xFFFFFFFFu);
}

TEST_F(SceneTexturesTest, TheNoiseIsTheSameGreyNoiseInEveryRun) {
    std::vector<u32> first;
    for (int run = 0; run < 2; ++run) {
        // make() destroys the scene of the run before, and that run's noise pointer must not be
        // used afterwards. Only the copied texels are carried over.
        Texture* noise = make().getSystemTexture(sScene::kTextureNoise);
        ASSERT_NE(noise, nullptr);
        std::vector<u32> texels;
        for (u32 y = 0; y < 32; ++y)
            for (u32 x = 0; x < 32; ++x)
                texels.push_back(texel(noise, 0, x, y));
        if (run == 0)
            first = texels;
        else
            EXPECT_EQ(texels, first);
    }
    // The byte in all four channels, drawn from the generator seeded with 12345, in texel order.
    XorShiftRandom random(12345);
    std::set<u32> distinct;
    for (u32 value : first) {
        EXPECT_EQ(value, ((random.next() >> 8) & 0xFFu) * 0x01010101u);
        distinct.insert(value);
    }
    // 1024 even draws over 256 byte values leave about 251 distinct ones. The bound of 200 leaves
    // room and still catches a generator that is stuck.
    EXPECT_GT(distinct.size(), 200u);
}

TEST_F(SceneTexturesTest, TheLoadedTexturesAreTheResourcesOwnWithAReferenceOfTheScenes) {
    sScene& scene = make();
    const struct {
        u32 resource;
        u32 field;
    } loaded[] = {{sScene::kResourceSystemFont, sScene::kTextureSystemFont},
                  {sScene::kResourceDefaultCube, sScene::kTextureDefaultCube},
                  {sScene::kResourceCompare, sScene::kTextureCompare},
                  {sScene::kResourceDetailSystemFont, sScene::kTextureDetailSystemFont}};
    for (const auto& l : loaded) {
        SCOPED_TRACE(l.field);
        rTexture* resource = scene.getSystemTextureResource(l.resource);
        ASSERT_NE(resource, nullptr);
        ASSERT_NE(resource->getTexture(), nullptr);
        EXPECT_EQ(scene.getSystemTexture(l.field), resource->getTexture());
        // The resource's reference and the scene's.
        EXPECT_EQ(resource->getTexture()->refCount(), 2);
    }
    EXPECT_EQ(scene.getSystemTexture(sScene::kTextureDefaultCube)->getTextureType(), Texture::kTypeCube);
}

TEST_F(SceneTexturesTest, AFontOrCubeThatCannotBeHadStopsTheTexturesACompareOrDetailFontOnlyItself) {
    const struct {
        const char* broken;
        std::set<u32> absent;
    } cases[] = {
        {"", {}},
        {"sysfont_AM_NOMIP", {}}, // filled in below: all thirteen
        {"DefaultCube_CM", {}},
        {"compare_BM_NOMIP", {sScene::kTextureCompare}},
        {"detail_sysfont_AM_NOMIP", {sScene::kTextureDetailSystemFont}},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.broken);
        const std::string broken = c.broken;
        // The generated textures are missing too in these two cases, though they need no file.
        if (broken == "sysfont_AM_NOMIP" || broken == "DefaultCube_CM")
            for (u32 i = 0; i < sScene::kSystemTextureCount; ++i)
                c.absent.insert(i);
        // The empty name matches no file, so the first case is the run in which everything loads.
        sScene& scene = make({broken});
        for (u32 i = 0; i < sScene::kSystemTextureCount; ++i)
            EXPECT_EQ(scene.getSystemTexture(i) == nullptr, c.absent.count(i) != 0) << "texture " << i;
    }
}

// ---- options ----

TEST(SceneOptions, TheTwoTextureOptionsAreRegisteredWithTheirChoicesAndDefaults) {
    // The app has to exist before the scene, whose constructor adds the items to it. Counting from
    // the items already there keeps the test independent of what the app registers itself.
    sApp app;
    const u32 before = app.getItemCount();
    sScene scene(8);
    ASSERT_EQ(app.getItemCount() - before, 2u);
    const struct {
        const char* name;
        std::vector<std::string> choices;
        const char* defaultChoice;
    } expected[] = {
        {"TextureDetail", {"HIGHEST", "HIGH", "MEDIUM", "LOW", "LOWEST"}, "HIGHEST"},
        {"TextureMipLimite", {"1", "2", "4", "8", "16", "32", "64", "128", "256"}, "2"},
    };
    for (u32 i = 0; i < 2; ++i) {
        SCOPED_TRACE(expected[i].name);
        sApp::Item& item = *app.getItem(before + i);
        EXPECT_STREQ(item.name(), expected[i].name);
        EXPECT_EQ(item.mCategory, sApp::Item::GROUP_GRAPHICS);
        EXPECT_EQ(item.mKind, sApp::Item::kChoice);
        EXPECT_EQ(item.mProperty.propertyType(), PropertyType::U32);
        EXPECT_EQ(item.mFlag, 1u);
        std::vector<std::string> names;
        for (u32 c = 0; c < item.getChoiceCount(); ++c) {
            // The stored value is the index of the choice and not its text, so LOW is 3 and the
            // mip limit 16 is 4.
            EXPECT_EQ(item.getChoice(c).value, c);
            names.push_back(item.getChoice(c).name);
        }
        EXPECT_EQ(names, expected[i].choices);
        EXPECT_STREQ(item.getChoiceName(), expected[i].defaultChoice);
    }
    // Choosing in the menu sets the scene's fields, which the loader reads.
    app.getItem(before)->fromString("LOW");
    app.getItem(before + 1)->fromString("16");
    EXPECT_EQ(scene.mTextureDetail, 3u);
    EXPECT_EQ(scene.mTextureMipLimit, 4u);
    const SceneTextureOptions options = sceneTextureOptions("system\\texture\\anything");
    EXPECT_EQ(options.mTextureDetail, 3u);
    EXPECT_EQ(options.mTextureMipLimit, 4u);
}

// Has a device but makes no scene, so a test can start without a published instance.
class SceneLoaderOptionsTest : public GpuObjectTest {};

TEST_F(SceneLoaderOptionsTest, TheLoaderTakesTheOptionsOfTheInstanceOrTheirDefaultsWithoutOne) {
    // 64 x 64 with its seven levels: the mip limit drops the smallest ones.
    const std::vector<u8> file = texFile(64, 7, false, 0xFF000000u);
    // Takes a new stream and resource at each call, because reading moves the stream on and the
    // options are applied while loading. A load without a texture counts as 0 levels.
    const auto loadedLevels = [&] {
        DvMemoryStream stream(const_cast<u8*>(file.data()), static_cast<u32>(file.size()),
                              DvMemoryStream::kModeReadable);
        rTexture resource;
        EXPECT_TRUE(resource.load(&stream));
        return resource.getTexture() != nullptr ? resource.getTexture()->getLevelCount() : 0u;
    };
    // The first part needs no scene alive, since a published one would supply its own options.
    ASSERT_EQ(sScene::spInstance, nullptr);
    const SceneTextureOptions defaults = sceneTextureOptions(nullptr);
    EXPECT_EQ(defaults.mTextureDetail, 0u);
    EXPECT_EQ(defaults.mTextureMipLimit, 1u);
    // The limit is an index into powers of two. Index 1 means 2, so the sides 64 down to 2 stay,
    // six levels. Index 0 keeps the 1 x 1 level too, and index 3 stops at 8, leaving 64, 32, 16
    // and 8.
    EXPECT_EQ(loadedLevels(), 6u);

    sScene scene(8);
    EXPECT_EQ(scene.getTextureDetail("a"), 0u);
    EXPECT_EQ(scene.getTextureMipLimit("a"), 1u);
    EXPECT_EQ(loadedLevels(), 6u);
    scene.mTextureMipLimit = 0; // "1"
    EXPECT_EQ(loadedLevels(), 7u);
    scene.mTextureMipLimit = 3; // "8"
    EXPECT_EQ(loadedLevels(), 4u);
}

} // namespace
