/*
 * Checks what a base model unit writes into a draw context: transform, dissolve, inverse world,
 * shadow, material and wave parameters. A fixture declares the parameter blocks in a draw source,
 * and the context is built from that source on first use, so declarations have to come first.
 * Tests set attributes on a unit, call one of its draw methods and read switches and blocks back
 * from the context. The wave tests add a small shader system and a frame counter and read their
 * results from the unit's materials instead. Replaced global instances are put back at the end.
 */
#include "engine/model/base/base_model.h"

#include "engine/model/base/tests/material_file_fixture.h"

#include "engine/render/tests/draw_test_source.h"
#include "engine/render/tests/gpu_object_fixture.h"
#include "engine/render/tests/shader_file_support.h"

#include "engine/app/shell/main_system.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/model/base/model_resource.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/material/material.h"
#include "engine/render/material/material_resource.h"
#include "engine/render/scene_system/scene_system.h"
#include "engine/render/shader/shader_file_build.h"
#include "engine/render/shader/shader_params.h"
#include "engine/render/shader/shader_system.h"
#include "tests/fixtures/model/mod_file_builder.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Called from the program's test setup.
void registerBaseModelShadingTestClasses();

// Named rather than anonymous: the folder's tests may share one unity source.
namespace shadingtest {

using model_fixtures::ModFileBuilder;
namespace P = ModelParam;

// Materials whose class selects one of the techniques the base model looks for. The B class keeps
// the name of its technique but not the index: only the name may count.
class WaveMaterialA : public nDraw::Material {
    DV_DECLARE_CLASS(WaveMaterialA)
public:
    WaveMaterialA() : Material(P::kWaveTechniqueA) {}
};

class WaveMaterialB : public nDraw::Material {
    DV_DECLARE_CLASS(WaveMaterialB)
public:
    // Clearing the low twelve bits keeps the name part of the handle, then 7 goes in as the index:
    // 0x12345ABC would become 0x12345007.
    WaveMaterialB() : Material((P::kWaveTechniqueB & ~0xFFFu) | 0x7u) {}
};

class InverseWorldMaterial : public nDraw::Material {
    DV_DECLARE_CLASS(InverseWorldMaterial)
public:
    InverseWorldMaterial() : Material(P::kInverseWorldTechnique) {}
};

// A new material class for these tests needs its declaration, its definition here and its
// registration at the bottom of the file.
DV_DEFINE_CLASS(WaveMaterialA)
DV_DEFINE_CLASS(WaveMaterialB)
DV_DEFINE_CLASS(InverseWorldMaterial)

constexpr u32 kFixPosition = 1u << 31;
// Like kFixPosition, a bit of the unit's mRenderAttr.
constexpr u32 kDissolveEnable = 1u << 30;
// A bit of mFeatureAttr, not of mRenderAttr as the two above.
constexpr u32 kMultiShadowReceive = 1u << 4;
// An entry no code under test selects: what a switch holds before the call.
constexpr u32 kMarker = 3000;

// One value block to be placed in a material's parameter table.
struct MaterialBlock {
    // The slot alone, without the name bits: callers mask a handle with 0xFFF first.
    u32 slot;
    std::vector<f32> values; // the slot's declared words
};

// Replaces the material's table by value blocks of the given slots.
bool giveBlocks(nDraw::Material& material, const std::vector<MaterialBlock>& blocks) {
    // All blocks share this one array. It may move while it grows, so the first loop records
    // offsets and addresses are formed only in the second, once the size is final.
    std::vector<f32> data;
    std::vector<size_t> starts;
    for (const MaterialBlock& block : blocks) {
        starts.push_back(data.size());
        data.insert(data.end(), block.values.begin(), block.values.end());
        // Rounds the length up to a multiple of four floats, filling with zeros: 5 values take 8
        // places, 16 or 48 stay as they are. The padding belongs to no block's declared words.
        data.resize((data.size() + 3) / 4 * 4); // blocks start 16-byte aligned
    }
    std::vector<nDraw::MaterialParam> entries;
    for (size_t i = 0; i < blocks.size(); ++i) {
        nDraw::MaterialParam entry;
        entry.head = nDraw::makeParamHead(blocks[i].slot, nDraw::MaterialParamKind::kConstant);
        // The entry carries the address of the block's first float as an integer.
        entry.value = reinterpret_cast<uintptr_t>(data.data() + starts[i]);
        entries.push_back(entry);
    }
    // Both vectors end with this function, while the tests read the blocks later through
    // findParameter. The material therefore has to hold the values in storage of its own by the
    // time this returns.
    return material.setParameters(entries.data(), static_cast<u32>(entries.size()), data.data(),
                                  static_cast<u32>(data.size() * sizeof(f32)), true, "shading test");
}

// Copies the words out, so a result stays as it was when a later draw overwrites the block. A null
// block gives an empty vector, which makes the comparison fail instead of reading through null.
// The block must hold at least `words` floats.
std::vector<f32> readBlock(const f32* block, u32 words) {
    return block != nullptr ? std::vector<f32>(block, block + words) : std::vector<f32>{};
}

// A main system for its frame counter; puts back the instance it replaced.
class FrameCounter {
public:
    // The old pointer is read before the new sMain exists, which relies on mSaved being declared
    // ahead of mMain.
    FrameCounter() : mSaved(sMain::spInstance), mMain(std::make_unique<sMain>()) {}
    ~FrameCounter() {
        // The temporary instance goes first and the pointer is restored last, so nothing its
        // destructor does to spInstance can remain.
        mMain.reset();
        sMain::spInstance = mSaved;
    }
    FrameCounter(const FrameCounter&) = delete;
    FrameCounter& operator=(const FrameCounter&) = delete;
    void set(u32 frame) { mMain->mFrameTimer = frame; }

private:
    // Must stay above mMain: members are initialised in order of declaration.
    sMain* mSaved;
    std::unique_ptr<sMain> mMain;
};

// Shared ground for the tests: the draw source with its declared blocks, the models a test loads
// and one context at a time. Tests use draw() to reach the context and selected() to read a
// switch.
class BaseModelShadingTest : public GpuObjectTest {
protected:
    // Sizes are in 32-bit words. The inverse world block's 28 are 4 for origin and range, 12 for
    // the world and 12 for its inverse. The ambient mask passes -1, a value none of its cases
    // expects, so zeros there have to come from the unit.
    BaseModelShadingTest() {
        model_test::nameTestPackage(source, nullMaterial);
        source.setBlock(P::kDissolveBlock, 4);
        source.setBlock(P::kInverseWorldBlock, 28);
        source.setBlock(P::kShadowBlock, 24);
        source.setBlock(P::kMultiShadowBlock, 4);
        source.setBlock(P::kAmbientMaskBlock, 4, -1.0f);
    }

    void SetUp() override {
        GpuObjectTest::SetUp();
        // Every path below is the one without the scene system.
        ASSERT_EQ(sScene::instance(), nullptr);
    }

    // The context, made on first use after every block is declared; a fresh one (on rewound
    // arenas) with `fresh`.
    cDraw& draw(bool fresh = false) {
        // The context goes before the arenas it was built on are rewound. A reference from an
        // earlier call is dead after this, so the loops take a new one in each round.
        if (fresh) {
            mContext.reset();
            source.rewind();
        }
        if (mContext == nullptr)
            mContext = std::make_unique<TestDrawContext>();
        return *mContext->draw;
    }

    // The entry whose default a switch holds (0 when none).
    u32 selected(u32 parameter) {
        // Reads the current context without renewing it, so this can follow the call under test
        // directly.
        const uintptr_t value = draw().param(parameter).value;
        // Starts at 1 to leave 0 free for "none". The first match wins, so the lookup depends on
        // the entries having different default values. A switch that holds its own default gives
        // back its own number, which is how the tests recognise one that was put back.
        for (u32 i = 1; i < TestDrawSource::kParamCount; ++i)
            if (source.mDefaults[i].value == value)
                return i;
        return 0;
    }

    // The fixture keeps the model, so the returned pointer stays valid until the test object is
    // destroyed.
    rModel* load(const ModFileBuilder& builder) {
        const std::vector<u8> bytes = builder.build().bytes;
        models.push_back(std::make_unique<rModel>());
        rModel* model = models.back().get();
        // The stream takes a non-const pointer; it is opened for reading only and ends before the
        // bytes do.
        DvMemoryStream stream(const_cast<u8*>(bytes.data()), static_cast<u32>(bytes.size()),
                              DvMemoryStream::kModeReadable);
        // A fatal assertion cannot be used here, since it returns without a value and this
        // function returns a pointer. A failed load is reported and the test goes on.
        EXPECT_TRUE(model->load(&stream));
        std::strcpy(model->mPath, "stage\\water");
        return model;
    }

    // Takes the plain triangle model and replaces its material names; their order gives the slots
    // that getMaterial counts.
    rModel* modelWithMaterials(const std::vector<std::string>& names) {
        ModFileBuilder b = ModFileBuilder::triangle();
        b.materials = names;
        return load(b);
    }

    TestDrawSource source;
    mrltest::Held<nDraw::MaterialNull> nullMaterial;
    std::vector<std::unique_ptr<rModel>> models;

private:
    // Declared last, so it is destroyed first among these members, while the source it was built
    // from still exists.
    std::unique_ptr<TestDrawContext> mContext;
};

// ---- the transform ----

TEST_F(BaseModelShadingTest, TheWorldBlockHoldsTheWorldColumnsWithTheTranslationLast) {
    uBaseModel unit;
    // A quarter turn about z with scales 2, 3 and 0.5, moved to (5, -6, 7).
    const f32 world[4][4] = {{0, 2, 0, 0}, {-3, 0, 0, 0}, {0, 0, 0.5f, 0}, {5, -6, 7, 1}};
    std::memcpy(unit.mWmat.m, world, sizeof(world));
    unit.setDrawParameters(&draw());

    EXPECT_EQ(selected(P::kTransformSwitch), P::kTransformWorld);
    // Each group of four is one column of the matrix above: column 0 is (0, -3, 0, 5), so the x
    // translation ends up as the fourth word. The matrix's fourth column is not stored.
    const std::vector<f32> expected = {0, -3, 0, 5, 2, 0, 0, -6, 0, 0, 0.5f, 7};
    EXPECT_EQ(readBlock(draw().block(P::kWorldBlock), 12), expected);
}

TEST_F(BaseModelShadingTest, AFixedPositionSelectsTheFixedTransformAndWritesNoWorldBlock) {
    uBaseModel unit;
    unit.mRenderAttr |= kFixPosition;
    unit.mWmat.m[3][0] = 5.0f;
    // Taken before the call: writing the block would replace this value, so equality afterwards
    // shows that the fixed path left it alone.
    const uintptr_t before = draw().param(P::kWorldBlock).value;
    unit.setDrawParameters(&draw());
    EXPECT_EQ(selected(P::kTransformSwitch), P::kTransformFixed);
    EXPECT_EQ(draw().param(P::kWorldBlock).value, before);
}

// ---- dissolve ----

TEST_F(BaseModelShadingTest, DissolveTurnsOnOutsideTheDepthTagsOnly) {
    // One depth tag is enough to turn the effect off: 0x209 is 0x200, 0x8 and the colour tag 0x1
    // together, and the colour tag does not bring it back.
    const struct {
        const char* name;
        bool enabled;
        u16 tags;
        bool on;
    } cases[] = {
        {"enabled, colour tag", true, 0x1, true},
        {"enabled, tag 0x8", true, 0x8, false},
        {"enabled, tag 0x200", true, 0x200, false},
        {"enabled, tags 0x208 with colour", true, 0x209, false},
        {"disabled", false, 0x1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh context per case, or the switch turned on by the first case would still be on in
        // the next ones.
        cDraw& d = draw(true);
        d.mViewMask = c.tags;
        uBaseModel unit;
        if (c.enabled)
            unit.mRenderAttr |= kDissolveEnable;
        unit.setDrawParameters(&d);
        // When dissolve is off the switch has to hold its own entry, and the block must not have
        // been given any storage.
        EXPECT_EQ(selected(P::kDissolveSwitch), c.on ? P::kDissolveOn : P::kDissolveSwitch);
        EXPECT_EQ(d.block(P::kDissolveBlock) != nullptr, c.on);
    }
}

// ---- the inverse world ----

TEST_F(BaseModelShadingTest, TheInverseWorldBlockIsOriginRangeThenWorldAndInverseRows) {
    ModFileBuilder b = ModFileBuilder::triangle();
    rModel* model = load(b);
    // The range travels in the fourth word, where the origin has its w: (-1, -2, -3) and 9 become
    // one group of four.
    model->mPosOrigin = {-1.0f, -2.0f, -3.0f, 0.0f};
    model->mPosRange = 9.0f;
    uBaseModel unit;
    unit.setModel(model);
    unit.mFeatureAttr |= uBaseModel::kFeatureInverseWorld;
    // A sheared matrix of determinant 25, moved to (5, -6, 7).
    const f32 world[4][4] = {{1, 2, 0, 0}, {0, 1, 3, 0}, {4, 0, 1, 0}, {5, -6, 7, 1}};
    std::memcpy(unit.mWmat.m, world, sizeof(world));
    unit.setDrawParameters(&draw());

    const std::vector<f32> block = readBlock(draw().block(P::kInverseWorldBlock), 28);
    ASSERT_EQ(block.size(), 28u);
    EXPECT_EQ(std::vector<f32>(block.begin(), block.begin() + 4), (std::vector<f32>{-1, -2, -3, 9}));
    // Columns of the matrix again, as in the world block: column 1 is (2, 1, 0) with -6 behind it.
    const std::vector<f32> worldRows = {1, 0, 4, 5, 2, 1, 0, -6, 0, 3, 1, 7};
    EXPECT_EQ(std::vector<f32>(block.begin() + 4, block.begin() + 16), worldRows);
    // Row i of each part is column i of its matrix; the fourth column of both is (0, 0, 0, 1).
    auto element = [&](u32 part, u32 r, u32 c) {
        // Reads a part back as a 4x4 matrix; parts start at word 4 for the world and word 16 for
        // the inverse. For example element(4, 3, 0) reads block[7], which is the 5 of the
        // translation.
        return c < 3 ? block[part + 4 * c + r] : r == 3 ? 1.0f : 0.0f;
    };
    // World times inverse must give the identity. With a determinant of 25, an inverse that missed
    // the division would show 25 on the diagonal, which a determinant of 1 would hide.
    for (u32 r = 0; r < 4; ++r) {
        for (u32 c = 0; c < 4; ++c) {
            f32 sum = 0.0f;
            for (u32 k = 0; k < 4; ++k)
                sum += element(4, r, k) * element(16, k, c);
            EXPECT_NEAR(sum, r == c ? 1.0f : 0.0f, 1e-5f) << r << ", " << c;
        }
    }
}

// The inverse is a full one: a matrix with a fourth column (not a placement) inverts too.
TEST_F(BaseModelShadingTest, TheInverseWorldInvertsAGeneralMatrix) {
    uBaseModel unit;
    unit.mFeatureAttr |= uBaseModel::kFeatureInverseWorld;
    // Sixteen different values, none 0, so that every cofactor term counts.
    const f32 world[4][4] = {
        {2, 1, 3, 0.5f}, {1.5f, 4, 2.5f, -1}, {0.75f, -0.5f, 5, 0.25f}, {6, -7, 8, 1.25f}};
    std::memcpy(unit.mWmat.m, world, sizeof(world));
    unit.setDrawParameters(&draw());
    const std::vector<f32> block = readBlock(draw().block(P::kInverseWorldBlock), 28);
    ASSERT_EQ(block.size(), 28u);
    // Row c of the last part is column c of the inverse: world x that column is column c of I.
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 3; ++c) {
            // Summed in double so that the check adds little rounding of its own to the engine's.
            // The column index stops at 2 because the inverse's fourth column is not in the block.
            f64 sum = 0.0;
            for (u32 k = 0; k < 4; ++k)
                sum += static_cast<f64>(world[r][k]) * block[16 + 4 * c + k];
            EXPECT_NEAR(sum, r == c ? 1.0 : 0.0, 1e-5) << r << ", " << c;
        }
}

TEST_F(BaseModelShadingTest, ASingularWorldGetsTheIdentityAsItsInverse) {
    // Both matrices have determinant 0. The first loses only x and still has a translation, so it
    // shows that one flat axis is enough.
    const struct {
        const char* name;
        f32 world[4][4];
    } cases[] = {
        {"scale 0 along x, moved", {{0, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {3, 4, 5, 1}}},
        {"scale 0 everywhere", {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}}},
    };
    // The fourth word of each row is 0: the fallback is the plain identity and does not carry the
    // negated translation (-3, -4, -5) either.
    const std::vector<f32> identityRows = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uBaseModel unit; // no model: origin 0, range 1
        unit.mFeatureAttr |= uBaseModel::kFeatureInverseWorld;
        std::memcpy(unit.mWmat.m, c.world, sizeof(c.world));
        unit.setDrawParameters(&draw(true));
        const std::vector<f32> block = readBlock(draw().block(P::kInverseWorldBlock), 28);
        ASSERT_EQ(block.size(), 28u);
        EXPECT_EQ(std::vector<f32>(block.begin(), block.begin() + 4), (std::vector<f32>{0, 0, 0, 1}));
        EXPECT_EQ(std::vector<f32>(block.begin() + 16, block.end()), identityRows);
    }
}

TEST_F(BaseModelShadingTest, WithoutTheInverseWorldFeatureItsBlockIsNotWritten) {
    uBaseModel unit;
    // Cleared explicitly, so the test does not depend on what a new unit starts with.
    unit.mFeatureAttr &= ~uBaseModel::kFeatureInverseWorld;
    const uintptr_t before = draw().param(P::kInverseWorldBlock).value;
    unit.setDrawParameters(&draw());
    EXPECT_EQ(draw().param(P::kInverseWorldBlock).value, before);
}

// ---- shadow receiving and the ambient mask ----

TEST_F(BaseModelShadingTest, WithoutABoundSceneTheShadowSwitchesPairByDrawMode) {
    // A pair counts only when both of its bits are set. 0x208 has bits 3 and 9, one from each
    // pair, so neither counts; 0x30C has all four.
    const struct {
        u32 drawMode;
        bool pairedA; // bits 2 and 3
        bool pairedB; // bits 8 and 9
    } cases[] = {
        {0x000, false, false}, {0x004, false, false}, {0x008, false, false},
        {0x00C, true, false},  {0x100, false, false}, {0x300, false, true},
        {0x208, false, false}, {0x30C, true, true},   {0x104, false, false},
    };
    for (bool multi : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "draw mode " << c.drawMode << (multi ? ", multi" : ""));
            cDraw& d = draw(true);
            // The marker makes a reset visible: without the multi-shadow feature the switches are
            // expected at their own entries, so the call has to write them and not merely skip
            // them.
            for (u32 sw : P::kMultiShadowSwitch)
                d.setParameterEntry(sw, kMarker);
            uBaseModel unit;
            unit.setDrawMode(c.drawMode);
            if (multi)
                unit.mFeatureAttr |= kMultiShadowReceive;
            else
                unit.mFeatureAttr &= ~kMultiShadowReceive;
            // -1 is the result when no shadow was applied, whatever the draw mode.
            EXPECT_EQ(unit.setupShadowReceive(&d), -1);
            // One pair is enough for the paired entry here, and the multi-shadow feature has no
            // say in it.
            EXPECT_EQ(selected(P::kShadowPassSwitch),
                      c.pairedA || c.pairedB ? P::kShadowPassPaired : P::kShadowPassSingle);
            // Switches 0 and 1 follow the first pair, 2 and 3 the second. Draw mode 0x00C with the
            // feature on gives paired, paired, single, single.
            for (u32 i = 0; i < 4; ++i) {
                const bool paired = i < 2 ? c.pairedA : c.pairedB;
                const u32 expected = !multi   ? P::kMultiShadowSwitch[i]
                                     : paired ? P::kMultiShadowPaired[i]
                                              : P::kMultiShadowSingle[i];
                EXPECT_EQ(selected(P::kMultiShadowSwitch[i]), expected) << i;
            }
        }
    }
}

TEST_F(BaseModelShadingTest, ABoundSceneThatGivesNoShadowPutsThePassSwitchBack) {
    nDraw::Scene scene;
    cDraw& d = draw();
    d.mpScene = &scene;
    uBaseModel unit;
    // With no scene this draw mode selects the paired pass, as the table above shows, so finding
    // the switch at its own entry is the effect of the bound scene.
    unit.setDrawMode(0x30C);
    unit.mFeatureAttr |= kMultiShadowReceive;
    EXPECT_EQ(unit.setupShadowReceive(&d), -1);
    EXPECT_EQ(selected(P::kShadowPassSwitch), P::kShadowPassSwitch);
    // The multi-shadow switches do not depend on a shadow being applied.
    EXPECT_EQ(selected(P::kMultiShadowSwitch[0]), P::kMultiShadowPaired[0]);
    EXPECT_EQ(selected(P::kMultiShadowSwitch[3]), P::kMultiShadowPaired[3]);
    // The scene is a local and ends before the fixture's context, which must not keep pointing at
    // it.
    d.mpScene = nullptr;
}

TEST_F(BaseModelShadingTest, TheAmbientMaskIsTheUnitsOnlyWhenNonZeroAndTheSceneHasASource) {
    // The two scenes differ only in the attribute that gives them a mask source; the assertions
    // below confirm that premise before any case relies on it.
    nDraw::Scene withSource(64, 48, 0, 0, nDraw::Scene::kAttrAmbientMask, 0.0f, 0, 1, 3, 0);
    nDraw::Scene withoutSource(64, 48, 0, 0, 0, 0.0f, 0, 1, 3, 0);
    ASSERT_NE(withSource.mpAmbientMask, nullptr);
    ASSERT_EQ(withoutSource.mpAmbientMask, nullptr);
    // The block is written in all five cases: where the unit's mask does not apply, zeros are
    // expected and not an untouched block. Any one component counts as non-zero, which the case
    // with only w shows.
    const struct {
        const char* name;
        Vector4 mask;
        nDraw::Scene* scene;
        std::vector<f32> expected;
    } cases[] = {
        {"zero mask, scene with a source", {}, &withSource, {0, 0, 0, 0}},
        {"mask, scene with a source", {0.25f, 0.5f, 0.75f, 1.0f}, &withSource, {0.25f, 0.5f, 0.75f, 1.0f}},
        {"only w set, scene with a source", {0, 0, 0, 0.5f}, &withSource, {0, 0, 0, 0.5f}},
        {"mask, scene without a source", {0.25f, 0.5f, 0.75f, 1.0f}, &withoutSource, {0, 0, 0, 0}},
        {"mask, no scene", {0.25f, 0.5f, 0.75f, 1.0f}, nullptr, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cDraw& d = draw(true);
        d.mpScene = c.scene;
        uBaseModel unit;
        unit.mAmbientMask = c.mask;
        unit.setupShadowReceive(&d);
        EXPECT_EQ(readBlock(d.block(P::kAmbientMaskBlock), 4), c.expected);
        // Drops the pointer to the local scene before the context is renewed or outlives it.
        d.mpScene = nullptr;
    }
}

// ---- a primitive's material ----

TEST_F(BaseModelShadingTest, SkinningKindsPickTheirSwitchPairs) {
    const u32 techniqueA = P::kSpecialTechniqueA, techniqueB = P::kSpecialTechniqueB;
    // Kind 0 sets nothing, even with a special technique. Kinds 5 and 31 depend on the technique:
    // A moves them from pair 3 to pair 2, while B leaves kind 5 at pair 3.
    const struct {
        u8 kind;
        u32 technique;
        s32 pair; // -1: neither switch is set
    } cases[] = {
        {0, 0, -1},         {0, techniqueA, -1}, {1, 0, 0},  {2, 0, 1},
        {3, 0, 2},          {4, techniqueB, 2},  {5, 0, 3},  {5, techniqueA, 2},
        {5, techniqueB, 3}, {31, techniqueA, 2}, {31, 0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << u32{c.kind} << ", technique " << c.technique);
        cDraw& d = draw(true);
        // Marked first, so that kind 0 can be told from a call that puts the switches back: the
        // markers have to survive it.
        d.setParameterEntry(P::kSkinningSwitchA, kMarker);
        d.setParameterEntry(P::kSkinningSwitchB, kMarker);
        ModPrimitive primitive;
        primitive.mSkinKind = c.kind;
        primitive.mTechnique = c.technique;
        uBaseModel unit;
        unit.bindPrimitiveMaterial(&d, primitive);
        // The pair is looked up only when it is not negative, so -1 never indexes the table.
        EXPECT_EQ(selected(P::kSkinningSwitchA), c.pair < 0 ? kMarker : P::kSkinningPairs[c.pair][0]);
        EXPECT_EQ(selected(P::kSkinningSwitchB), c.pair < 0 ? kMarker : P::kSkinningPairs[c.pair][1]);
    }
}

TEST_F(BaseModelShadingTest, TheSpecialTechniquesAreKnownByNameAlone) {
    const u32 otherIndex = 0x7u;
    // A handle keeps its name above the low twelve bits and its index within them. Replacing the
    // index keeps the technique special; borrowing A's index under the name 0x12345 does not.
    const struct {
        const char* name;
        u32 technique;
        bool special;
    } cases[] = {
        {"none", 0, false},
        {"special A", P::kSpecialTechniqueA, true},
        {"special B", P::kSpecialTechniqueB, true},
        {"A's name, another index", (P::kSpecialTechniqueA & ~0xFFFu) | otherIndex, true},
        {"A's index, another name", (0x12345u << 12) | (P::kSpecialTechniqueA & 0xFFFu), false},
        {"a wave technique", P::kWaveTechniqueA, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cDraw& d = draw(true);
        // An ordinary technique must put the switch back to its own entry, so an untouched marker
        // fails as well.
        d.setParameterEntry(P::kTechniqueSwitch, kMarker);
        ModPrimitive primitive;
        primitive.mTechnique = c.technique;
        uBaseModel unit;
        unit.bindPrimitiveMaterial(&d, primitive);
        EXPECT_EQ(selected(P::kTechniqueSwitch), c.special ? P::kTechniqueSpecial : P::kTechniqueSwitch);
    }
}

// A primitive's indices are a triangle list whatever the context drew before it: after a strip (a
// quad's, a clear's) the next faces would otherwise be joined across their edges.
TEST_F(BaseModelShadingTest, APrimitiveIsDrawnAsATriangleListAfterAStrip) {
    for (const DrawTopology before :
         {DrawTopology::TriangleStrip, DrawTopology::LineList, DrawTopology::TriangleList}) {
        SCOPED_TRACE(static_cast<u32>(before));
        cDraw& d = draw(true);
        // The triangle list is among the starting states too, so binding has to keep a topology
        // that is already right.
        d.setTopology(before);
        ModPrimitive primitive;
        uBaseModel unit;
        unit.bindPrimitiveMaterial(&d, primitive);
        EXPECT_EQ(shaderFlagsTopology(d.mShaderFlags), static_cast<u32>(DrawTopology::TriangleList));
    }
}

TEST_F(BaseModelShadingTest, TheShadowReceiveSwitchFollowsTheSceneThePassAndTheSharedDrawModes) {
    nDraw::Scene scene;
    // The pass is the low five bits: 16 | (123 << 5) is 3952, and 3952 & 31 is 16 again.
    const u32 transparentPass = 16 | (123u << 5); // sort bits above the pass do not count
    // The unit's draw mode and the primitive's kind must share bit 2 or bit 8, or the switch goes
    // back to its own entry: 0x7 and 0x3 share only bits 0 and 1. Which entry is chosen then
    // follows the unit alone: 0x104 and 0x100 share bit 8, yet the unit's bit 2 selects the B
    // entry.
    const struct {
        const char* name;
        bool bound;
        u32 drawMode;
        u32 drawKind;
        u32 passWord;
        u32 expected;
    } cases[] = {
        {"no scene", false, 0x4, 0x4, 11, P::kShadowReceiveSwitch},
        {"bit 2, opaque pass", true, 0x4, 0x4, 11, P::kShadowReceiveOpaqueB},
        {"bit 2, pass 16", true, 0x4, 0x4, transparentPass, P::kShadowReceiveTransparentB},
        {"bit 8, opaque pass", true, 0x100, 0x100, 11, P::kShadowReceiveOpaque},
        {"bit 8, pass 16", true, 0x100, 0x100, transparentPass, P::kShadowReceiveTransparent},
        {"both bits, the primitive shares bit 8", true, 0x104, 0x100, 11, P::kShadowReceiveOpaqueB},
        {"no shared bit", true, 0x4, 0x100, 11, P::kShadowReceiveSwitch},
        {"the primitive shares no shadow bit", true, 0x7, 0x3, 11, P::kShadowReceiveSwitch},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cDraw& d = draw(true);
        // With the marker in place, the cases that expect the switch's own entry prove a reset and
        // not just an early return.
        d.setParameterEntry(P::kShadowReceiveSwitch, kMarker);
        d.mpScene = c.bound ? &scene : nullptr;
        d.mPassWord = c.passWord;
        uBaseModel unit;
        unit.setDrawMode(c.drawMode);
        ModPrimitive primitive;
        primitive.mDrawKind = c.drawKind;
        unit.bindPrimitiveMaterial(&d, primitive);
        EXPECT_EQ(selected(P::kShadowReceiveSwitch), c.expected);
        d.mpScene = nullptr;
    }
}

// ---- the end of a draw ----

TEST_F(BaseModelShadingTest, TheEndOfADrawPutsBackTheEndSwitchTheOverrideAndTheDissolve) {
    for (bool dissolve : {false, true}) {
        SCOPED_TRACE(dissolve ? "dissolve enabled" : "dissolve disabled");
        cDraw& d = draw(true);
        d.setParameterEntry(P::kEndSwitch, kMarker);
        // Set to on in both rounds. A unit without the dissolve bit must leave it there, since the
        // end of a draw resets only what that unit's own dissolve would have set.
        d.setParameterEntry(P::kDissolveSwitch, P::kDissolveOn);
        // Value and tag both start non-zero, so the zeros expected below can only come from the
        // call.
        d.setParameter(P::kOverride, 0x1234, 5);
        uBaseModel unit;
        if (dissolve)
            unit.mRenderAttr |= kDissolveEnable;
        unit.endDrawParameters(&d);
        EXPECT_EQ(selected(P::kEndSwitch), P::kEndSwitch);
        EXPECT_EQ(d.param(P::kOverride).value, 0u);
        EXPECT_EQ(d.param(P::kOverride).tag, 0u);
        EXPECT_EQ(selected(P::kDissolveSwitch), dissolve ? P::kDissolveSwitch : P::kDissolveOn);
    }
}

// ---- techniques the materials ask for ----

TEST_F(BaseModelShadingTest, ResettingTheMaterialsFlagsTheWaveAndInverseWorldTechniquesByName) {
    // The last case puts the techniques behind a plain material, so looking at the first slot
    // alone would miss them, and asks for both bits at once.
    const struct {
        const char* name;
        std::vector<std::pair<const char*, const DvDTI*>> materials;
        u32 bits;
    } cases[] = {
        {"plain", {{"m0", &nDraw::Material::sDTI}}, 0},
        {"wave A", {{"m0", &WaveMaterialA::sDTI}}, uBaseModel::kFeatureWaveTechnique},
        {"wave B by name", {{"m0", &WaveMaterialB::sDTI}}, uBaseModel::kFeatureWaveTechnique},
        {"inverse world", {{"m0", &InverseWorldMaterial::sDTI}}, uBaseModel::kFeatureInverseWorld},
        {"both, in the second and third slots",
         {{"m0", &nDraw::Material::sDTI}, {"m1", &InverseWorldMaterial::sDTI}, {"m2", &WaveMaterialA::sDTI}},
         uBaseModel::kFeatureWaveTechnique | uBaseModel::kFeatureInverseWorld},
    };
    const u32 featureBits = uBaseModel::kFeatureWaveTechnique | uBaseModel::kFeatureInverseWorld;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rMaterial materials;
        ASSERT_TRUE(model_test::loadMaterialsOfClasses(materials, c.materials));
        // The model gets the same names in the same order as the material set, so each of its
        // slots has a counterpart there.
        std::vector<std::string> names;
        for (const auto& m : c.materials)
            names.push_back(m.first);
        uBaseModel unit;
        unit.setModel(modelWithMaterials(names));
        // The remaining feature bits are noted before the materials are set, because the call may
        // change the two technique bits and no others.
        const u32 others = unit.mFeatureAttr & ~featureBits;
        // Giving the unit a model sets neither bit; that happens only in setMaterialData.
        EXPECT_EQ(unit.mFeatureAttr & featureBits, 0u);
        unit.setMaterialData(&materials);
        EXPECT_EQ(unit.mFeatureAttr & featureBits, c.bits);
        EXPECT_EQ(unit.mFeatureAttr & ~featureBits, others);
        // Detaches the unit while the material set still exists.
        unit.setMaterialData(nullptr);
    }
}

// ---- wave values ----

// The 16 wave values with pair j at step steps[j]: the fractal noise of (k c, 7 k c, k c) and of
// (7 k c, k c, 7 k c), k = j + 1.
std::vector<f32> waveValues(const std::array<f32, 8>& steps) {
    std::vector<f32> out(P::kWaveOutputFloats);
    for (u32 j = 0; j < 8; ++j) {
        // Pair 1 at step 1 gives kc = 2, so its points are (2, 14, 2) and (14, 2, 14). At step 0
        // all points are the origin, and the sixteen values are equal.
        const f32 kc = static_cast<f32>(j + 1) * steps[j];
        const Vector3 a{kc, 7.0f * kc, kc};
        const Vector3 b{7.0f * kc, kc, 7.0f * kc};
        // The expected values come from the engine's own noise function, so comparing with them
        // checks the points and the stepping exactly but not the noise itself. The literal in the
        // 120-frame test is what pins that down.
        out[2 * j] = uBaseModel::fractalNoise(&a, 4, 2.0f, 0.5f);
        out[2 * j + 1] = uBaseModel::fractalNoise(&b, 4, 2.0f, 0.5f);
    }
    return out;
}

std::array<f32, 8> allSteps(f32 step) {
    std::array<f32, 8> steps;
    steps.fill(step);
    return steps;
}

// A shader system whose package names the wave settings and the wave output, and the draw source
// declaring their blocks; a unit whose material "water" takes the wave technique.
class BaseModelWaveTest : public BaseModelShadingTest {
protected:
    // Has to reach past kWaveSettingsPeriod, as settings() writes the period at that index.
    static constexpr u32 kSettingsWords = 48;

    // The current shader system is remembered before the body creates another one.
    BaseModelWaveTest() : mSavedShaders(sShader2::spInstance) {
        MfxPackageSpec spec;
        spec.packageVersion = 1;
        // Names with the hashes of the engine's handles.
        for (const char* name : {"CBWaveSettings_t1vl", "CBWaveOutput_jis1"}) {
            MfxObjectSpec object;
            object.kind = ShaderObjectKind::kValue;
            object.name = name;
            spec.objects.push_back(object);
        }
        // Handed to the shader system with the AdoptPackage tag; the fixture keeps no pointer to
        // it and does not delete it.
        auto* package = new rShader2();
        // The outcome is only stored here and asserted in SetUp, because a fatal assertion cannot
        // be used in a constructor.
        mLoaded = shaderfiletest::loadShaderFile(*package, writeShaderPackage(spec));
        mShaders = std::make_unique<sShader2>(sShader2::AdoptPackage{}, package);
        // The handle's low twelve bits are the slot. SetUp treats 0 as not found. The lookup needs
        // the loaded package, and the blocks below need the slots, so this order is fixed; all of
        // it comes before the first draw() builds the context.
        settingsSlot = mShaders->findParameter(P::kWaveSettings) & 0xFFFu;
        outputSlot = mShaders->findParameter(P::kWaveOutput) & 0xFFFu;
        source.setBlock(settingsSlot, kSettingsWords);
        source.setBlock(outputSlot, P::kWaveOutputFloats);
    }
    ~BaseModelWaveTest() override {
        // The unit lets go of its materials while the shader system still exists; the global
        // pointer is restored only after the temporary system is gone.
        unit.setMaterialData(nullptr);
        mShaders.reset();
        sShader2::spInstance = mSavedShaders;
    }

    void SetUp() override {
        BaseModelShadingTest::SetUp();
        ASSERT_TRUE(mLoaded);
        ASSERT_NE(settingsSlot, 0u);
        ASSERT_NE(outputSlot, 0u);
        ASSERT_TRUE(model_test::loadMaterialsOfClasses(
            materials, {{"water", &WaveMaterialA::sDTI}, {"foam", &WaveMaterialA::sDTI}}));
        // Model first, then materials: the second call sets the wave bit that is asserted next,
        // and the tests below depend on it.
        unit.setModel(modelWithMaterials({"water", "foam"}));
        unit.setMaterialData(&materials);
        ASSERT_NE(unit.mFeatureAttr & uBaseModel::kFeatureWaveTechnique, 0u);
        ASSERT_NE(unit.getMaterial(0), nullptr);
        ASSERT_NE(unit.getMaterial(1), nullptr);
    }

    // Written into an output block before a draw, to tell a block that was skipped from one that
    // was filled.
    static std::vector<f32> sentinel() { return std::vector<f32>(P::kWaveOutputFloats, -1.0f); }

    // Settings of eight phases and a period.
    static std::vector<f32> settings(const std::array<f32, 8>& phases, f32 period) {
        // Phases fill the first eight words and the period has its own index; all other words are
        // 0.
        std::vector<f32> words(kSettingsWords, 0.0f);
        std::copy(phases.begin(), phases.end(), words.begin());
        words[P::kWaveSettingsPeriod] = period;
        return words;
    }

    // The output block of material `m` after a draw at `frame`.
    std::vector<f32> outputAt(u32 frame, u32 m = 0) {
        // Draws again on the same context with only the frame changed, then reads the block out of
        // the material, not the context. The result is empty when the material has no output
        // block.
        clock.set(frame);
        unit.setDrawParameters(&draw());
        return readBlock(unit.getMaterial(m)->findParameter(outputSlot), P::kWaveOutputFloats);
    }

    FrameCounter clock;
    rMaterial materials;
    uBaseModel unit;
    u32 settingsSlot = 0;
    u32 outputSlot = 0;

private:
    sShader2* mSavedShaders;
    std::unique_ptr<sShader2> mShaders;
    bool mLoaded = false;
};

TEST_F(BaseModelWaveTest, WithoutSettingsTheValuesStepEvery120Frames) {
    // With an output block but no settings the period falls back to 120 frames and the phases to
    // 0: frames 0 to 119 are step 0, 120 to 239 step 1, and 240 begins step 2.
    ASSERT_TRUE(giveBlocks(*unit.getMaterial(0), {{outputSlot, sentinel()}}));
    const std::vector<f32> first = outputAt(0);
    EXPECT_EQ(first, waveValues(allSteps(0)));
    EXPECT_EQ(outputAt(119), first);
    const std::vector<f32> second = outputAt(120);
    ASSERT_EQ(second.size(), first.size());
    // All sixteen values have to move with the step, so a pair that is stuck cannot pass.
    for (u32 i = 0; i < P::kWaveOutputFloats; ++i)
        EXPECT_NE(second[i], first[i]) << i;
    // The first pair of the first step, worked outside the engine.
    EXPECT_FLOAT_EQ(second[0], 0.76301360f);
    EXPECT_EQ(second, waveValues(allSteps(1)));
    EXPECT_EQ(outputAt(239), second);
    EXPECT_EQ(outputAt(240), waveValues(allSteps(2)));
}

TEST_F(BaseModelWaveTest, WithoutTheWaveFeatureOrAnOutputBlockNothingIsWritten) {
    // Frame 130 lies in step 1, so a value written by mistake would not be that of a unit at rest.
    ASSERT_TRUE(giveBlocks(*unit.getMaterial(0), {{outputSlot, sentinel()}}));
    unit.mFeatureAttr &= ~uBaseModel::kFeatureWaveTechnique;
    EXPECT_EQ(outputAt(130), sentinel());
    // A material with settings but no output block is passed over; the next one gets its values.
    unit.mFeatureAttr |= uBaseModel::kFeatureWaveTechnique;
    // This replaces the whole table of the first material, which takes away the output block given
    // above.
    ASSERT_TRUE(giveBlocks(*unit.getMaterial(0), {{settingsSlot, settings({}, 120.0f)}}));
    ASSERT_TRUE(giveBlocks(*unit.getMaterial(1), {{outputSlot, sentinel()}}));
    EXPECT_EQ(outputAt(130, 1), waveValues(allSteps(1)));
    // The draw must not have added an output block to the material that lacked one.
    EXPECT_EQ(unit.getMaterial(0)->findParameter(outputSlot), nullptr);
}

TEST_F(BaseModelWaveTest, EachPairsPhaseShiftsItsStep) {
    // A pair's step is the whole part of (frame + phase) / period. Pair 5 with phase 100 reaches
    // 120 at frame 20 and 240 at frame 140; pair 0 with phase 30 reaches 120 at frame 90; the
    // others wait for frame 120.
    const std::array<f32, 8> phases = {30, 0, 0, 0, 0, 100, 0, 0};
    ASSERT_TRUE(giveBlocks(*unit.getMaterial(0),
                           {{settingsSlot, settings(phases, 120.0f)}, {outputSlot, sentinel()}}));
    // The other material has no settings: its pairs step together at 120.
    ASSERT_TRUE(giveBlocks(*unit.getMaterial(1), {{outputSlot, sentinel()}}));
    const struct {
        u32 frame;
        std::array<f32, 8> steps;
    } cases[] = {
        {19, allSteps(0)},
        {20, {0, 0, 0, 0, 0, 1, 0, 0}},
        {89, {0, 0, 0, 0, 0, 1, 0, 0}},
        {90, {1, 0, 0, 0, 0, 1, 0, 0}},
        {120, {1, 1, 1, 1, 1, 1, 1, 1}},
        {140, {1, 1, 1, 1, 1, 2, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame);
        EXPECT_EQ(outputAt(c.frame, 0), waveValues(c.steps));
        // Reads the second material after the same draw, without drawing again: one call has to
        // fill both, each by its own settings.
        EXPECT_EQ(readBlock(unit.getMaterial(1)->findParameter(outputSlot), P::kWaveOutputFloats),
                  waveValues(allSteps(c.frame >= 120 ? 1.0f : 0.0f)));
    }
}

// Zero, negative and NaN periods fall back to 120. A comparison with NaN is false, so a check for
// `period <= 0` would let it through, while requiring `period > 0` catches it.
TEST_F(BaseModelWaveTest, ThePeriodComesFromTheSettingsUnlessItIsNotPositive) {
    const struct {
        const char* name;
        f32 period;
        u32 stepAt;
    } cases[] = {
        {"60", 60.0f, 60},
        {"200", 200.0f, 200},
        {"0", 0.0f, 120},
        {"negative", -5.0f, 120},
        {"not a number", std::numeric_limits<f32>::quiet_NaN(), 120},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(giveBlocks(*unit.getMaterial(0),
                               {{settingsSlot, settings({}, c.period)}, {outputSlot, sentinel()}}));
        // Both sides of the edge are checked: a period of 200 still gives step 0 at frame 199 and
        // gives step 1 at 200.
        EXPECT_EQ(outputAt(c.stepAt - 1), waveValues(allSteps(0)));
        EXPECT_EQ(outputAt(c.stepAt), waveValues(allSteps(1)));
    }
}

} // namespace shadingtest

// Stands outside the namespace to match the global declaration at the top. Each class is
// registered with nDraw::Material's type information as its parent.
void registerBaseModelShadingTestClasses() {
    using namespace shadingtest;
    registerClass<WaveMaterialA>("WaveMaterialA", &nDraw::Material::sDTI);
    registerClass<WaveMaterialB>("WaveMaterialB", &nDraw::Material::sDTI);
    registerClass<InverseWorldMaterial>("InverseWorldMaterial", &nDraw::Material::sDTI);
}
