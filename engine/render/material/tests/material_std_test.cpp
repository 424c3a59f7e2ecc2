/*
 * Checks how many draws the standard and subsurface materials ask for, and what they leave bound
 * in the draw context. The fixture keeps the values of the constant blocks in one float array;
 * make points entries into it and gives them to a new material. A test then prepares the context,
 * calls apply or a repetition method, and reads parameters, states and blocks back. For the
 * standard materials 1 is a plain draw and 2 adds the lighting repetition. Context and scene are
 * shared by all cases of a test, so state left by one can reach the next unless it is reset.
 */
#include "engine/render/material/material_std.h"

#include "engine/render/tests/draw_test_source.h"
#include "engine/render/tests/gpu_object_fixture.h"
#include "engine/render/tests/material_file_writer.h"

#include "engine/render/device/gpu_texture.h"
#include "engine/render/draw/draw_scene.h"

#include <gtest/gtest.h>

#include <vector>

using mrltest::Held;
using mrltest::kCommonSlot;
using nDraw::Material;
using nDraw::MaterialParam;
namespace Kind = nDraw::MaterialParamKind;

namespace {

constexpr u32 kSettingsSlot = nDraw::MaterialSSS::kSettingsBlock & 0xFFF;
constexpr u32 kProfileSlot = nDraw::MaterialSSS::kProfileSlot;

// The entry points straight into data, offset in floats and not bytes. The vector must not be
// resized between this call and setParameters, or the pointer would dangle.
MaterialParam constantEntry(u32 slot, const std::vector<f32>& data, u32 offsetWords) {
    MaterialParam p;
    p.head = nDraw::makeParamHead(slot, Kind::kConstant);
    p.value = reinterpret_cast<uintptr_t>(data.data() + offsetWords);
    return p;
}

class StandardMaterialTest : public GpuObjectTest {
protected:
    StandardMaterialTest() {
        source.nameHandle(kCommonSlot, Material::kCommonBlock);
        source.setBlock(kCommonSlot, 32);
        source.nameHandle(1325, 0x1A1C752D);
        source.nameHandle(1453, 0x62F3B5AD);
        source.nameHandle(kSettingsSlot, nDraw::MaterialSSS::kSettingsBlock);
        source.setBlock(kSettingsSlot, 8);
        source.setBlock(kProfileSlot, 24);
        source.setBlock(518, 4);
        source.setDepthStencil(620, 3);
        source.setDepthStencil(419, 3);
        draw().resetState();
        // Common block (words 0-31), settings (32-39), profile (40-63).
        data.assign(64, 0.0f);
        data[0] = data[1] = data[2] = data[3] = 1.0f;
        scene.reset(new nDraw::Scene());
        scene->mAttributes = nDraw::Scene::kAttrDeferred;
        scene->mLightAccumulationCount = 0;
    }

    // The entries point into data, so setParameters gets the whole array with its size in bytes,
    // 64 * 4 = 256. Tests that need other values write them into data before calling this.
    template <typename T> Held<T> make(bool sss = false) {
        Held<T> material(new T());
        std::vector<MaterialParam> entries = {constantEntry(kCommonSlot, data, 0)};
        if (sss) {
            entries.push_back(constantEntry(kSettingsSlot, data, 32));
            entries.push_back(constantEntry(kProfileSlot, data, 40));
        }
        EXPECT_TRUE(material->setParameters(entries.data(), static_cast<u32>(entries.size()), data.data(),
                                            static_cast<u32>(data.size() * 4), true));
        return material;
    }

    // The context as a deferred-lit main view would have it.
    void deferredView() {
        draw().mpScene = scene.get();
        draw().mViewMask = 1;
        // Slot 1325 counts as bound when its tag is set; with a tag of 0 the lighting repetition
        // is not added.
        draw().mParams[1325].tag = 1325;
    }

    cDraw& draw() { return *context.draw; }

    TestDrawSource source;
    TestDrawContext context;
    std::vector<f32> data;
    Held<nDraw::Scene> scene;
};

TEST_F(StandardMaterialTest, DeferredLitDrawsGetALightingRepetition) {
    auto material = make<nDraw::MaterialStd>();
    deferredView();
    EXPECT_EQ(material->apply(&draw(), 11), 2);
    EXPECT_EQ(draw().param(1328).value, source.mDefaults[1328].value);
    EXPECT_EQ(draw().param(1326).value, source.mDefaults[1332].value);
    // The low 12 bits of the tag tell which slot the binding came from: 0x534 is 1332. With an
    // accumulation count of 1 the tag below ends in 0x535, which is 1333.
    EXPECT_EQ(draw().param(1326).tag, 0x3DCF8534u);
    scene->mLightAccumulationCount = 1;
    EXPECT_EQ(material->apply(&draw(), 11), 2);
    EXPECT_EQ(draw().param(1326).tag, 0xFA80B535u);
    // Forced forward rendering overrides a scene that otherwise meets every condition.
    mRender->mDeferredLightingForcedForwardRendering = true;
    EXPECT_EQ(material->apply(&draw(), 11), 1);
}

TEST_F(StandardMaterialTest, TheLightingRepetitionNeedsEveryCondition) {
    auto material = make<nDraw::MaterialStdPN>();
    EXPECT_EQ(material->mTechnique, nDraw::MaterialStdPN::kTechnique);
    // Each row starts from a state in which the repetition is due and alters the context, the
    // scene or the requested pass, so a changed result points to one condition.
    const struct {
        const char* name;
        void (*change)(cDraw&, nDraw::Scene&);
        s32 requested;
        s32 expected;
    } cases[] = {
        {"all hold", [](cDraw&, nDraw::Scene&) {}, 11, 2},
        {"pass 14", [](cDraw&, nDraw::Scene&) {}, 14, 2},
        {"no scene", [](cDraw& d, nDraw::Scene&) { d.mpScene = nullptr; }, 11, 1},
        {"not deferred", [](cDraw&, nDraw::Scene& s) { s.mAttributes = 0; }, 11, 1},
        {"selector not bound", [](cDraw& d, nDraw::Scene&) { d.mParams[1325].tag = 0; }, 11, 1},
        {"view 0x0010", [](cDraw& d, nDraw::Scene&) { d.mViewMask = 0x0010; }, 11, 2},
        {"pass 16 without transparent deferral", [](cDraw&, nDraw::Scene&) {}, 16, 1},
        {"pass 16 with it",
         [](cDraw&, nDraw::Scene& s) { s.mAttributes |= nDraw::Scene::kAttrTransparentDeferred; }, 16, 2},
        {"pass 13", [](cDraw&, nDraw::Scene&) {}, 13, 1},
    };
    for (const auto& c : cases) {
        // The changes below write to the shared context and scene, so both are put back before
        // each row. Otherwise a missing scene or a cleared attribute would carry over to later
        // rows.
        draw().resetState();
        deferredView();
        scene->mAttributes = nDraw::Scene::kAttrDeferred;
        draw().mParams[1453].tag = 0;
        c.change(draw(), *scene);
        if (c.requested == 16)
            draw().mParams[1453].tag = 1453; // the lit-transparent binding keeps pass 16
        EXPECT_EQ(material->apply(&draw(), c.requested), c.expected) << c.name;
    }
}

TEST_F(StandardMaterialTest, TheTransparentRepetitionReversesTheSortOrder) {
    auto material = make<nDraw::MaterialStd>();
    deferredView();
    const struct {
        u32 sortValue;
        u32 expected;
    } cases[] = {{0, (1u << 27) - 4096}, {100, (1u << 27) - 4196}, {(1u << 27) - 4096, 0}};
    for (const auto& c : cases) {
        // The low 5 bits are the pass and the upper 27 the sort value. The repetition moves to
        // pass 8 and turns the value into 2^27 - 4096 - value: 100 becomes 134213532, and the
        // largest value used here, 2^27 - 4096, becomes 0. What sorted first now sorts last.
        draw().mPassWord = 16 | (c.sortValue << 5);
        ASSERT_TRUE(material->applyRepeat(&draw(), 0));
        EXPECT_EQ(draw().mPassWord & 31u, 8u);
        EXPECT_EQ(draw().mPassWord >> 5, c.expected) << c.sortValue;
    }
    // Transparent-lighting mode 0: the stencil reference is the stencil mode + 2.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(draw().mStates.depthStencil), source.mDefaults[620].value);
    EXPECT_EQ(draw().mStates.stencil & kStencilReferenceMask, 2u);
    // With this feature bit set the same call has to decline, although nothing else has changed.
    draw().mFeatureFlags |= 1u << 9;
    EXPECT_FALSE(material->applyRepeat(&draw(), 0));
}

TEST_F(StandardMaterialTest, StencilMode3BindsTheRowOfMode0) {
    const struct {
        u32 mode;
        f32 first[4];
    } cases[] = {
        {0, {1.0f, 0.0f, -0.4f, 0.4f}}, {2, {1.0f, 1.0f, -0.4f, -0.4f}}, {3, {1.0f, 0.0f, -0.4f, 0.4f}}};
    auto material = make<nDraw::MaterialStd>();
    material->mCounts |= nDraw::MaterialCount::kDeferredTransparent;
    scene->mAttributes |= nDraw::Scene::kAttrTransparentDeferred;
    for (const auto& c : cases) {
        draw().resetState();
        deferredView();
        // The stencil mode is the two bits from 23 up, so both are cleared before the new mode
        // goes in.
        material->mFlags = (material->mFlags & ~(3u << 23)) | (c.mode << 23);
        draw().setPass(16, true);
        // The count passed in is 1 and the result 2: the call adds its own repetition to the draws
        // already counted.
        ASSERT_EQ(material->addLightingRepeat(&draw(), 1), 2);
        const f32* block = draw().block(518);
        ASSERT_NE(block, nullptr);
        for (u32 i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(block[i], c.first[i]) << c.mode << " " << i;
    }
}

class SubsurfaceMaterialTest : public StandardMaterialTest {
protected:
    // Step count, texture size; weights (r, g, b) = (i + 1, 2 (i + 1), 3 (i + 1)) for member i.
    Held<nDraw::MaterialSSS> subsurface(f32 steps, f32 size = 32.0f) {
        // These are words 3 and 4 of the settings block, which starts at word 32. They and the
        // weights must be in place before the material is made from data.
        data[32 + 3] = steps;
        data[32 + 4] = size;
        // Each member takes four floats, of which the first three are weights; the fourth stays 0.
        for (u32 i = 0; i < 6; ++i)
            for (u32 c = 0; c < 3; ++c)
                data[40 + 4 * i + c] = static_cast<f32>((i + 1) * (c + 1));
        auto material = make<nDraw::MaterialSSS>(true);
        material->update(0.0f);
        return material;
    }
};

TEST_F(SubsurfaceMaterialTest, RepetitionsFollowTheViewKinds) {
    auto material = subsurface(2);
    // The view bits combine without adding up: 0x0105 holds 0x0100, 0x0004 and 0x0001, which alone
    // give 2, 2 and 3, but together they give 4 and not 7.
    const struct {
        u16 view;
        s32 expected;
    } cases[] = {{0x0100, 2}, {0x0001, 3}, {0x0105, 4}, {0x0004, 2}};
    for (const auto& c : cases) {
        draw().resetState();
        draw().mViewMask = c.view;
        EXPECT_EQ(material->apply(&draw(), 11), c.expected) << c.view;
    }
    // With no steps the result is 0, so not even a plain draw is asked for.
    auto none = subsurface(0);
    EXPECT_EQ(none->stepCount(), 0u);
    EXPECT_EQ(none->apply(&draw(), 11), 0);
}

// Each weight is divided by its channel's sum over all six members, even when fewer steps are
// used, and the last used member takes what is left. With 3 steps red keeps 1/21 and 2/21, and
// member 2 gets (3 + 4 + 5 + 6) / 21 = 18/21. The members therefore add up to 1 for any step
// count.
TEST_F(SubsurfaceMaterialTest, TheKernelIsTheNormalisedProfile) {
    // Weight sums per channel: 21, 42, 63.
    const struct {
        f32 steps;
        std::vector<f32> members; // red of members 0-5
    } cases[] = {
        {1, {1.0f, 0, 0, 0, 0, 0}},
        {3, {1.0f / 21, 2.0f / 21, 18.0f / 21, 0, 0, 0}},
        {6, {1.0f / 21, 2.0f / 21, 3.0f / 21, 4.0f / 21, 5.0f / 21, 6.0f / 21}},
    };
    for (const auto& c : cases) {
        auto material = subsurface(c.steps);
        draw().resetState();
        draw().mViewMask = 1;
        // The kernel block is read from the context afterwards, so apply has to succeed first.
        ASSERT_GT(material->apply(&draw(), 11), 0);
        const f32* kernel = draw().block(kProfileSlot);
        ASSERT_NE(kernel, nullptr);
        for (u32 i = 0; i < 6; ++i) {
            EXPECT_FLOAT_EQ(kernel[4 * i], c.members[i]) << c.steps << " " << i;
            EXPECT_FLOAT_EQ(kernel[4 * i + 2], c.members[i]) << c.steps << " " << i; // blue: 3x over 3x
        }
    }
}

// The profile has six members, so a setting of 9 is cut to 6 and a texture is expected for each of
// those steps.
TEST_F(SubsurfaceMaterialTest, StepCountsAboveSixAreLimited) {
    auto material = subsurface(9);
    EXPECT_EQ(material->stepCount(), 6u);
    for (u32 k = 0; k < 6; ++k)
        EXPECT_NE(material->diffuseTexture(k), nullptr) << k;
    EXPECT_EQ(material->textureSize(), 32u);
    ASSERT_NE(material->lightMaskTexture(), nullptr);
    EXPECT_EQ(material->lightMaskTexture()->getWidth(), 32u);
    // A new size rebuilds every texture.
    data[32 + 4] = 16.0f;
    auto resized = make<nDraw::MaterialSSS>(true);
    resized->update(0.0f);
    EXPECT_EQ(resized->diffuseTexture(0)->getWidth(), 16u);
}

} // namespace
