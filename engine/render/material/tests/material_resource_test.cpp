/*
 * Builds material files in memory, loads them through rMaterial and checks the materials, textures
 * and refusals that come out. The fixture fills a test draw source with the handles, states and
 * defaults that a file may name. oneMaterial describes a file that loads, and a test alters that
 * description before build turns it into bytes for load. Refusal tests start from the same
 * description, so a false result speaks about the alteration. The ramp tests at the end need no
 * file and call buildMaterialRamp directly.
 */
#include "engine/render/material/material_resource.h"

#include "engine/render/tests/draw_test_source.h"
#include "engine/render/tests/gpu_object_fixture.h"
#include "engine/render/tests/material_file_writer.h"
#include "tests/support/log_capture.h"

#include "engine/core/stream/dv_memory_stream.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/material/material.h"
#include "engine/render/material/material_animation.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using mrltest::MrlFile;
using mrltest::MrlMaterial;
using mrltest::MrlParam;
using mrltest::MrlTexture;
using nDraw::Material;
namespace Kind = nDraw::MaterialParamKind;

namespace {

constexpr u32 kPackage = 0x1234ABCD;
// Handles of the test package: name hashes given to these slots.
constexpr u32 kBlendHandle = 0x4D2C816F;
// The low 12 bits of a handle are its slot and the upper 20 belong to the name, so this one is the
// name part 0x11111 in slot 419.
constexpr u32 kDepthHandle = 0x11111000 | 419;
constexpr u32 kRasterHandle = 0x22222000 | 428;
constexpr u32 kSourceHandle = 0x33333000 | 650;
constexpr u32 kSharedHandle = 0x44444000 | 651;
constexpr u32 kTextureHandle = 0x55555000 | 660;

class MaterialFileTest : public GpuObjectTest {
protected:
    MaterialFileTest() {
        // A file has to carry the same package version to load: kPackage + 1 is refused.
        source.mPackageVersion = kPackage;
        source.nameHandle(mrltest::kCommonSlot, Material::kCommonBlock);
        source.setBlock(mrltest::kCommonSlot, 32);
        for (u32 handle :
             {kBlendHandle, kDepthHandle, kRasterHandle, kSourceHandle, kSharedHandle, kTextureHandle})
            source.nameHandle(handle & 0xFFF, handle);
        defaultTexture.reset(new nDraw::Texture());
        // The default has a recognisable tag, 0x5150, so that a test can see the tag arrive
        // together with the pointer.
        source.mDefaults[kTextureHandle & 0xFFF] =
            ShaderParamSlot{reinterpret_cast<uintptr_t>(defaultTexture.get()), 0x5150};
        // Needed for the texture entry to be accepted: with the slot erased from this set, the
        // same file is refused.
        source.mResourceSlots.insert(kTextureHandle & 0xFFF);
        source.setDepthStencil(kDepthHandle & 0xFFF, 0x3);
        source.setRasterizer(kRasterHandle & 0xFFF, 0);
        nullMaterial.reset(new nDraw::MaterialNull());
        source.mpNullMaterial = nullMaterial.get();
    }

    // A file of one standard-form material with a common block and a few entries.
    MrlFile oneMaterial() {
        MrlFile file;
        file.packageVersion = kPackage;
        MrlMaterial material;
        material.classId = Material::sDTI.id();
        material.name = "skin";
        material.blend = kBlendHandle;
        material.depthStencil = kDepthHandle;
        material.rasterizer = kRasterHandle;
        // The file keeps the ID from bit 23 upwards while mCounts has it from bit 22, so loading
        // has to move it and cannot copy the word.
        material.word24 = 0x80000000u | (5u << 23);                             // fog, ID 5
        // The numeric fields differ from each other (2, 12, 3, 0x40 and 7), so one unpacked from
        // the wrong bits shows up as a wrong number. The whole word is 0xCC704007.
        material.word28 = 0x80000000u | (2u << 29) | (12u << 24) | (1u << 20) | // deferred flag, stencil
                          (3u << 21) | (0x40u << 8) |
                          7u; // mode 2, pass 12, alpha test, compare 3, ref, stencil
        material.blendFactor[0] = 0.5f;
        std::vector<f32> common(32, 0.0f);
        common[0] = common[1] = common[2] = common[3] = 1.0f;
        // Tests reach these entries by index, so their order matters: 0 is shared, 1 the texture,
        // 2 the constant. The second field depends on the kind: the source's handle for a shared
        // entry, a texture number for a texture, and the place of the value block for a constant,
        // which is known only after addBlock.
        material.params.push_back(MrlParam{Kind::kShared, kSourceHandle, kSharedHandle});
        material.params.push_back(MrlParam{Kind::kTexture, 0, kTextureHandle});
        material.params.push_back(MrlParam{Kind::kConstant, 0, Material::kCommonBlock});
        material.params.back().word1 = material.addBlock(common);
        file.materials.push_back(material);
        return file;
    }

    // Each call makes a new resource and drops the previous one, along with the materials a test
    // may still point to. False means that either step failed, and postLoad runs only after a
    // successful load. The bytes are often a temporary that ends with the calling statement, so
    // the loaded resource must not depend on them.
    bool load(const std::vector<u8>& bytes) {
        resource = std::make_unique<rMaterial>();
        DvMemoryStream stream(const_cast<u8*>(bytes.data()), static_cast<u32>(bytes.size()),
                              DvMemoryStream::kModeReadable);
        return resource->load(&stream) && resource->postLoad();
    }

    // Members are destroyed in reverse order: the resource goes first, while the null material,
    // the default texture and the source still exist.
    TestDrawSource source;
    mrltest::Held<nDraw::Texture> defaultTexture;
    mrltest::Held<nDraw::MaterialNull> nullMaterial;
    std::unique_ptr<rMaterial> resource;
};

TEST_F(MaterialFileTest, AMaterialBlockBecomesAMaterial) {
    ASSERT_TRUE(load(oneMaterial().build()));
    ASSERT_EQ(resource->getMaterialCount(), 1u);
    Material* material = resource->findMaterial("skin");
    ASSERT_EQ(material, resource->getMaterial(0));
    EXPECT_EQ(material->getDTI(), &Material::sDTI);
    using namespace nDraw::MaterialFlag;
    EXPECT_EQ(material->mFlags & kStencilMask, 7u);
    EXPECT_NE(material->mFlags & kAlphaTest, 0u);
    EXPECT_EQ((material->mFlags >> kCompareShift) & 0xFu, 3u);
    EXPECT_EQ((material->mFlags >> kReferenceShift) & 0xFFu, 0x40u);
    EXPECT_EQ(material->defaultPass(), 12u);
    EXPECT_EQ(material->stencilMode(), 2u);
    EXPECT_NE(material->mFlags & kFog, 0u);
    EXPECT_NE(material->mFlags & kShadowSkip, 0u); // the class's own
    EXPECT_EQ((material->mCounts >> nDraw::MaterialCount::kIdShift) & 0xFFu, 5u);
    EXPECT_NE(material->mCounts & nDraw::MaterialCount::kDeferredTransparent, 0u);
    EXPECT_EQ(material->mBlendHandle, kBlendHandle);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(material->mpDepthStencilState), source.mDefaults[419].value);
    EXPECT_EQ(material->mBlendFactor[0], 0.5f);
    const nDraw::MaterialParam* shared = material->findEntry(Kind::kShared, kSharedHandle);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->value, source.mDefaults[650].value);
    // The tag packs both handles: the upper bits are 0x33333 ^ 0x44444 = 0x77777 and the low 12
    // bits are the source's slot, 650. XOR with the entry's own upper bits gives 0x33333 back,
    // which is enough to rebuild the source handle asked for next.
    EXPECT_EQ(shared->tag, ((kSourceHandle ^ kSharedHandle) & 0xFFFFF000u) | 650u);
    EXPECT_EQ(material->getParameterSource(kSharedHandle), kSourceHandle);
    f32 colour[4];
    material->getBaseColor(colour);
    EXPECT_EQ(colour[3], 1.0f);
    // A value block is the material's own copy, not the file's.
    const u8* image = resource->image();
    const auto* block = reinterpret_cast<const u8*>(material->findParameter(Material::kCommonBlock));
    EXPECT_TRUE(block < image || block >= image + resource->imageSize());
}

// Texture numbers count from 1, which leaves 0 to mean that the file supplies no texture. The
// entry then takes both value and tag from the slot's default.
TEST_F(MaterialFileTest, TextureNumberZeroBindsTheShadersDefaultTexture) {
    ASSERT_TRUE(load(oneMaterial().build()));
    const nDraw::MaterialParam* texture = resource->getMaterial(0)->findEntry(Kind::kTexture, kTextureHandle);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->value, reinterpret_cast<uintptr_t>(defaultTexture.get()));
    EXPECT_EQ(texture->tag, 0x5150u);
}

// A lookup by name gives a usable material even when it fails, both for a name the loaded file
// lacks and on a resource that has loaded nothing. Callers therefore cannot detect a missing name
// by testing for null.
TEST_F(MaterialFileTest, UnknownNamesGiveTheNullMaterial) {
    ASSERT_TRUE(load(oneMaterial().build()));
    EXPECT_EQ(resource->findMaterial("bone"), nullMaterial.get());
    rMaterial unloaded;
    EXPECT_EQ(unloaded.findMaterial("skin"), nullMaterial.get());
    source.mpNullMaterial = nullptr; // no shader system: still a material
    Material* fallback = unloaded.findMaterial("skin");
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback->mTechnique, nDraw::MaterialNull::kTechnique);
}

// No materials is a valid file, not a refusal. Unlike a lookup by name, an index out of range
// gives null.
TEST_F(MaterialFileTest, AFileWithoutMaterialsLoads) {
    MrlFile file;
    file.packageVersion = kPackage;
    ASSERT_TRUE(load(file.build()));
    EXPECT_EQ(resource->getMaterialCount(), 0u);
    EXPECT_EQ(resource->getMaterial(0), nullptr);
}

TEST_F(MaterialFileTest, RampTexturesAreGeneratedForTheirEntries) {
    MrlFile file = oneMaterial();
    MrlTexture ramp;
    ramp.rampKind = 1;
    ramp.width = 8;
    file.textures.push_back(ramp);
    // Number 1 is textures[0], the ramp just added.
    file.materials[0].params[1].word1 = 1;
    ASSERT_TRUE(load(file.build()));
    EXPECT_EQ(calls("CreateTexture").size(), 1u);
    nDraw::Texture* texture = resource->textureOf(1);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->getWidth(), 8u);
    EXPECT_EQ(texture->getTextureType(), nDraw::Texture::kType1D);
    const nDraw::MaterialParam* entry = resource->getMaterial(0)->findEntry(Kind::kTexture, kTextureHandle);
    EXPECT_EQ(entry->value, reinterpret_cast<uintptr_t>(texture));
    EXPECT_EQ(entry->tag, (kTextureHandle & 0xFFFFF000u) | texture->mCRC);
    // Two references are expected while both the resource and its one material entry refer to the
    // texture.
    EXPECT_EQ(texture->refCount(), 2);
    resource.reset();
}

TEST_F(MaterialFileTest, BrokenFilesAreRefusedBeforeAnyTextureIsMade) {
    using FileChange = std::function<void(MrlFile&)>;
    using ByteChange = std::function<void(std::vector<u8>&)>;
    // The file change edits the description before it is built. The byte change patches the
    // finished image, for counts, table offsets and lengths. Each row uses one of the two and
    // leaves the other null.
    const struct {
        const char* name;
        FileChange file;
        ByteChange bytes;
    } cases[] = {
        {"foreign package", [](MrlFile& f) { f.packageVersion = kPackage + 1; }, nullptr},
        {"magic", [](MrlFile& f) { f.magic = 0x004C524E; }, nullptr},
        {"version", [](MrlFile& f) { f.version = 31; }, nullptr},
        {"texture number beyond T", [](MrlFile& f) { f.materials[0].params[1].word1 = 2; }, nullptr},
        {"unknown material class", [](MrlFile& f) { f.materials[0].classId = 0x7FFFFFF1; }, nullptr},
        {"not a material class", [](MrlFile& f) { f.materials[0].classId = rMaterial::sDTI.id(); }, nullptr},
        {"value block outside the data",
         [](MrlFile& f) { f.materials[0].params[2].word1 = f.materials[0].valueOffset(16); }, nullptr},
        {"unaligned value block", [](MrlFile& f) { f.materials[0].params[2].word1 += 4; }, nullptr},
        {"ramp of no width", [](MrlFile& f) { f.textures[0].width = 0; }, nullptr},
        {"texture table past the end", nullptr, [](std::vector<u8>& b) { b[21] = 0xF0; }},
        {"material table past the end", nullptr, [](std::vector<u8>& b) { b[25] = 0xF0; }},
        {"material count too large", nullptr, [](std::vector<u8>& b) { b[8] = 2; }},
        {"texture count too large", nullptr, [](std::vector<u8>& b) { b[12] = 9; }},
        {"truncated", nullptr, [](std::vector<u8>& b) { b.resize(b.size() - 8); }},
        {"header only", nullptr, [](std::vector<u8>& b) { b.resize(20); }},
    };
    for (const auto& c : cases) {
        MrlFile file = oneMaterial();
        // Gives every case a ramp to make, so that creating textures before all checks are done
        // would show in the recorded calls. It also makes 1 the highest valid texture number,
        // which is why the row with number 2 must fail.
        file.textures.push_back(MrlTexture{});
        if (c.file)
            c.file(file);
        std::vector<u8> bytes = file.build();
        if (c.bytes)
            c.bytes(bytes);
        EXPECT_FALSE(load(bytes)) << c.name;
        EXPECT_TRUE(calls("CreateTexture").empty()) << c.name;
        // A refusal must not leave a partly filled resource behind.
        EXPECT_EQ(resource->getMaterialCount(), 0u) << c.name;
    }
    // The same file unbroken makes its ramp.
    MrlFile file = oneMaterial();
    file.textures.push_back(MrlTexture{});
    // Shows that the refusals above come from the changes and not from the added default ramp.
    EXPECT_TRUE(load(file.build()));
    EXPECT_EQ(calls("CreateTexture").size(), 1u);
}

TEST_F(MaterialFileTest, UnknownHandlesInABlockRefuseIt) {
    for (u32 which = 0; which < 5; ++which) {
        MrlFile file = oneMaterial();
        MrlMaterial& material = file.materials[0];
        // The fixture names nothing in slot 700, so this handle cannot be resolved. Each round
        // puts it in a different place, except round 3, where a known handle of the wrong kind is
        // used.
        const u32 unknown = 0x99999000 | 700;
        if (which == 0)
            material.blend = unknown;
        else if (which == 1)
            material.rasterizer = unknown;
        else if (which == 2)
            material.params[0].word1 = unknown;
        else if (which == 3)
            material.depthStencil = kSourceHandle; // a value parameter, no state object
        else
            material.params[1].handle = unknown;
        EXPECT_FALSE(load(file.build())) << which;
    }
}

TEST_F(MaterialFileTest, EachStateSlotTakesOnlyItsOwnKindOfState) {
    // kBlendHandle names a blend state, kDepthHandle a depth-stencil state, kRasterHandle a
    // rasterizer state.
    struct Case {
        u32 blend, depthStencil, rasterizer;
        const char* named;
    };
    // The first two rows misuse the rasterizer slot, the third the blend slot and the last the
    // depth-stencil slot. The other two handles in a row stay right, so exactly one message is
    // due.
    const Case cases[] = {
        {kBlendHandle, kDepthHandle, kBlendHandle, "rasterizer-state slot"},
        {kBlendHandle, kDepthHandle, kDepthHandle, "rasterizer-state slot"},
        {kRasterHandle, kDepthHandle, kRasterHandle, "blend-state slot"},
        {kBlendHandle, kBlendHandle, kRasterHandle, "depth-stencil-state slot"},
    };
    for (const Case& c : cases) {
        MrlFile file = oneMaterial();
        file.materials[0].blend = c.blend;
        file.materials[0].depthStencil = c.depthStencil;
        file.materials[0].rasterizer = c.rasterizer;
        // A new capture for each case keeps the count to this load. Matching the slot's name
        // proves that the file was refused for the intended reason.
        LogCapture log;
        EXPECT_FALSE(load(file.build())) << c.named;
        EXPECT_EQ(log.count(c.named), 1u) << c.named;
    }
}

TEST_F(MaterialFileTest, EntriesThatWouldHoldWhatIsNoGpuObjectRefuseTheBlock) {
    MrlFile file = oneMaterial();
    // For a state entry word1 is the handle of a state object. The entry shares its own handle
    // with entry 0, but the kinds differ and the block still loads.
    file.materials[0].params.push_back(MrlParam{Kind::kState, kBlendHandle, kSharedHandle});
    EXPECT_TRUE(load(file.build()));
    file.materials[0].params.back().word1 = kSourceHandle; // a value parameter, no state object
    EXPECT_FALSE(load(file.build()));
    file = oneMaterial();
    // The file is back to its loadable form; only the slot's standing as a resource slot has
    // changed, so the texture entry is what gets it refused.
    source.mResourceSlots.erase(kTextureHandle & 0xFFF);
    EXPECT_FALSE(load(file.build()));
}

TEST_F(MaterialFileTest, AnimationBlocksGoToTheirMaterial) {
    MrlFile file = oneMaterial();
    mrltest::AnimDef def;
    def.name = "pulse";
    // The test never starts the animation itself, so this flag has to set it running.
    def.autoStart = true;
    def.touched = {Material::kCommonBlock, 0x99999000 | 700};
    mrltest::AnimTrack track;
    track.target = Material::kCommonBlock;
    track.kind = nDraw::MaterialTrackKind::kFloat;
    track.interpolation = 1;
    // The track drives word 3 of the common block, which getBaseColor returns as colour[3].
    track.descriptor = nDraw::makeMemberDescriptor(3, 1, 1);
    track.keys = {{0, mrltest::floatBits(1.0f)}, {10, mrltest::floatBits(0.0f)}};
    def.tracks.push_back(track);
    file.materials[0].animation = mrltest::buildAnimationBlock({def});
    ASSERT_TRUE(load(file.build()));
    Material* material = resource->getMaterial(0);
    ASSERT_NE(material->animation(), nullptr);
    EXPECT_EQ(material->animation()->findAnimation("pulse"), 0);
    const nDraw::MaterialAnimationView view = material->animation()->animationAt(0);
    EXPECT_EQ(view.touched(0), Material::kCommonBlock);
    EXPECT_EQ(view.touched(1), 0u); // unknown: 0, the file is not refused
    // The second update adds no time, so the result is that of time 5 whether update samples
    // before or after it advances. Halfway from 1.0 at key 0 to 0.0 at key 10 gives 0.5.
    material->update(5.0f);
    material->update(0.0f);
    f32 colour[4];
    material->getBaseColor(colour);
    EXPECT_FLOAT_EQ(colour[3], 0.5f);
}

struct RampCase {
    const char* name;
    u32 kind;
    u32 width;
    f32 from, to, parameter;
    std::vector<f32> expected;
};

TEST(MaterialRampTest, RampsHoldSamplesThenDifferences) {
    const u16 none[8] = {};
    const RampCase cases[] = {
        {"linear", 1, 8, 0, 1, 0, {0, 0.25f, 0.5f, 0.75f, 0.25f, 0.25f, 0.25f, 0.25f}},
        {"constant", 0, 4, 2, 4, 0.5f, {3, 3, 0, 0}},
        {"power", 2, 4, 0, 1, 2, {0, 0.25f, 0.25f, 0.75f}},
        {"scaled", 1, 4, 1, 3, 0, {1, 2, 1, 1}},
        {"odd width", 1, 5, 0, 1, 0, {0, 0.5f, 0.5f, 0.5f, 0}},
    };
    for (const RampCase& c : cases) {
        // No expected value is -1, so an output left unwritten fails, including the spare last one
        // of the odd width.
        std::vector<f32> out(c.width, -1.0f);
        buildMaterialRamp(c.kind, c.width, c.from, c.to, c.parameter, none, none, out.data());
        for (u32 i = 0; i < c.width; ++i)
            EXPECT_FLOAT_EQ(out[i], c.expected[i]) << c.name << " " << i;
    }
}

TEST(MaterialRampTest, TheFresnelRampFallsFromOneTowardsItsParameter) {
    const u16 none[8] = {};
    std::vector<f32> out(64);
    buildMaterialRamp(4, 64, 0, 1, 0.04f, none, none, out.data());
    EXPECT_FLOAT_EQ(out[0], 1.0f);
    // Of the 64 outputs only the first 32 are samples. The loop starts at 1 because each is
    // compared with the one before, and it checks the shape of the curve, not its exact values.
    for (u32 i = 1; i < 32; ++i) {
        EXPECT_LT(out[i], out[i - 1]) << i;
        EXPECT_GT(out[i], 0.04f) << i;
    }
    // The last difference reaches the parameter itself.
    EXPECT_NEAR(out[31] + out[63], 0.04f, 1e-6);
}

} // namespace
