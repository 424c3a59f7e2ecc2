#include "engine/render/device/gpu_texture.h"
#include "engine/render/scene_system/scene_cull_tree.h"
#include "engine/render/tests/scene_selection_support.h"
#include "engine/scene/lighting/fog.h"
#include "engine/scene/lighting/light.h"
#include "engine/scene/lighting/shadow.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace {

// Parameters the selections write.
constexpr u32 kSceneLights = 516;
constexpr u32 kLightGroup = 517;
constexpr u32 kRanges = 696;
constexpr u32 kAmbientCube = 861;
constexpr u32 kHarmonics = 1261;

// Who was asked to light which slot, in call order.
struct SlotCall {
    const uLight* light;
    u32 slot;
    bool approximate;
};

// A light that contributes a set harmonic record and logs the slots it is applied to.
class LightDouble : public uLight {
public:
    // The priority is shifted in unmasked, so a value above 255 spills past its byte. A selector
    // of 0 means the light has none, which keeps it out of collectLights. The log may be null for
    // lights whose slots are not checked.
    LightDouble(bool bounded, u32 priority, u32 selector, std::vector<SlotCall>* log = nullptr) : mLog(log) {
        mFlags = (priority << kPriorityShift) | (bounded ? kBounded : 0u);
        mFunctionKey = selector;
    }
    // The count goes up before the contribution check, so a test can tell a light that was never
    // asked from one that was asked and gave nothing.
    bool projectToSH(cDraw*, const f32*, ShLighting* out) override {
        ++mProjections;
        if (!mContributes)
            return false;
        *out = mContribution;
        return true;
    }
    void applyParameters(cDraw*, u32 slot, bool approximate) override {
        if (mLog != nullptr)
            mLog->push_back(SlotCall{this, slot, approximate});
    }
    // The sphere and the box around it, as a light's update keeps them.
    void placeAt(f32 x, f32 y, f32 z, f32 radius) {
        mBoundingSphere = Vector4{x, y, z, radius};
        mBoundingBox = {{x - radius, y - radius, z - radius, 0}, {x + radius, y + radius, z + radius, 0}};
    }

    std::vector<SlotCall>* mLog;
    ShLighting mContribution;
    bool mContributes = false;
    u32 mProjections = 0;
};

// Records itself and writes no parameters, so switches set before the call keep their values when
// a fog is chosen.
class FogDouble : public uFog {
public:
    explicit FogDouble(std::vector<const uFog*>* log) : mLog(log) {}
    void applyFog(cDraw*) override { mLog->push_back(this); }
    std::vector<const uFog*>* mLog;
};

class ShadowDouble : public uShadow {
public:
    // A null log is accepted only as long as the shadow is never bound, because both bind methods
    // write through it unchecked.
    ShadowDouble(s32 group, u32 kind, std::vector<std::pair<const uShadow*, s32>>* log) : mLog(log) {
        mShadowGroup = group;
        mShadowKind = kind;
    }
    bool affectsReceiver(cUnit*) override { return mAffects; }
    void createMaps() override {}
    // Single-shadow binds log slot -1.
    void applyShadow(cDraw*, bool replaceFrustum, bool allowLimitRange) override {
        EXPECT_TRUE(replaceFrustum && allowLimitRange);
        mLog->push_back({this, -1});
    }
    // Cascade binds log their real slot, which is 0 or more, so an entry also shows which of the
    // two bind methods was called.
    void bindCascade(cDraw*, u32 slot) override { mLog->push_back({this, static_cast<s32>(slot)}); }
    std::vector<std::pair<const uShadow*, s32>>* mLog;
    bool mAffects = true;
};

class RegionDouble : public uShadowRegion {
public:
    // The radius is fixed at 10. Against the query sphere of radius 50 at the origin, a region is
    // in reach while x is at most 60 from the centre.
    RegionDouble(u16 group, f32 intensity, f32 x) {
        mShadowGroup = group;
        mIntensity = intensity;
        mBoundingSphere = Vector4{x, 0.0f, 0.0f, 10.0f};
    }
    f32 getIntensity(const f32*) override { return mIntensity; }
};

constexpr f32 kSphere[4] = {0.0f, 0.0f, 0.0f, 50.0f};
constexpr u32 kLightSlotCount = 8;

bool byAddress(const void* a, const void* b) {
    // Orders by address bits 4 to 23 only, the order the tests expect for units of equal priority.
    // It is not the full address order: 0x1000010 gives key 1 and 0x20 gives key 2, so the higher
    // address comes first. A plain pointer comparison here would make the expected orders wrong
    // for units that lie far apart.
    return (reinterpret_cast<uintptr_t>(a) >> 4 & 0xFFFFF) < (reinterpret_cast<uintptr_t>(b) >> 4 & 0xFFFFF);
}

// Every lighting selection runs with the culling trees on (local lights from tree 0) and off (the
// bucket scan); both must choose alike.
class SceneLightingTest : public SceneSelectionTest, public testing::WithParamInterface<bool> {
protected:
    // The switch is set before any light is added, so sorting and selection both run under the
    // same setting.
    SceneLightingTest() { mScene.mUseBVH = GetParam(); }
    // Index 0 stays a plain 0 instead of becoming a handle, which makes a light without a
    // selector. Bounded lights start at the origin with radius 10, well inside kSphere, so a test
    // has to move one to put it out of reach.
    LightDouble* light(bool bounded, u32 priority, u32 selectorIndex) {
        auto* l =
            add(new LightDouble(bounded, priority, selectorIndex ? handleOf(selectorIndex) : 0, &mSlots));
        if (bounded)
            l->placeAt(0.0f, 0.0f, 0.0f, 10.0f);
        return l;
    }
    std::vector<SlotCall> mSlots;
};

// A maximum of 0 must still clean up after the previous draw: the slots are reset although two
// lights would otherwise qualify, and the ranges and the light group are written as usual.
TEST_P(SceneLightingTest, NoRoomForLightsResetsEverySlotAndStillWritesTheGroup) {
    light(false, 100, 1300);
    light(true, 100, 1304);
    sort();
    // A light's block an earlier draw left in every slot: a program that reads each slot's block
    // would light this draw with it again.
    alignas(16) static const f32 kStale[48] = {1, 2, 3, 0, 0, -1, 0, 0, 1, 1, 1, 1};
    for (u32 i = 0; i < 8; ++i) {
        // Leave something in each slot for the reset to take away.
        d().setParameter(LightParam::kLightConstants + i, makeBlockValue(kStale, 0), 0);
        // An entry one past its parameter makes switchOf read 1, so the 0 expected below can only
        // come from the reset.
        d().setParameterEntry(1284 + i, 1285 + i);
        d().setParameterEntry(1292 + i, 1293 + i);
        d().setParameter(822 + i, 0x1230, 5);
        d().setParameter(830 + i, 0x4560, 6);
    }
    mScene.setupLocalLights(&d(), 5, 0, kSphere);

    EXPECT_TRUE(mSlots.empty());
    for (u32 i = 0; i < 8; ++i) {
        EXPECT_EQ(switchOf(1284 + i), 0) << i;
        EXPECT_EQ(switchOf(1292 + i), 0) << i;
        EXPECT_EQ(d().param(822 + i).value, 0u) << i;
        EXPECT_EQ(d().param(822 + i).tag, 0u) << i;
        EXPECT_EQ(d().param(830 + i).value, 0u) << i;
        // The black light's block: no colour, nothing lit.
        const f32* constants = blockAddress(d().param(LightParam::kLightConstants + i).value);
        ASSERT_NE(constants, nullptr) << i;
        EXPECT_TRUE(std::all_of(constants, constants + 48, [](f32 v) { return v == 0.0f; })) << i;
    }
    ASSERT_NE(block(kRanges), nullptr);
    // An empty class is stored as first 8, last 0. First is then greater than last, so a loop from
    // first to last runs zero times.
    EXPECT_EQ(std::vector<f32>(block(kRanges), block(kRanges) + 6), (std::vector<f32>{8, 0, 8, 0, 8, 0}));
    ASSERT_NE(block(kLightGroup), nullptr);
    EXPECT_FLOAT_EQ(block(kLightGroup)[0], 5.0f / 255.0f);
}

// Collection goes by priority, but slots go by selector index, which keeps each class in one
// unbroken run. Here 1300, 1304 and 1305 take slots 0, 1 and 2, although the light with 1305 has
// the highest priority.
TEST_P(SceneLightingTest, SlotsFollowTheSelectorIndexAndTheRangesCountEachClass) {
    // The point lights outrank the infinite one, so they are collected first.
    LightDouble* infinite = light(false, 10, 1300);
    LightDouble* pointA = light(true, 200, 1305);
    LightDouble* pointB = light(true, 150, 1304);
    sort();
    mScene.setupLocalLights(&d(), 1, 8, kSphere);

    ASSERT_EQ(mSlots.size(), 3u);
    EXPECT_EQ(mSlots[0].light, infinite);
    EXPECT_EQ(mSlots[1].light, pointB);
    EXPECT_EQ(mSlots[2].light, pointA);
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(mSlots[i].slot, i);
        EXPECT_FALSE(mSlots[i].approximate);
    }
    ASSERT_NE(block(kRanges), nullptr);
    // Point (first, last), directional, spot and others.
    EXPECT_EQ(std::vector<f32>(block(kRanges), block(kRanges) + 6), (std::vector<f32>{1, 2, 0, 0, 8, 0}));
}

// Slots follow the selector actually used. The spot light switches to 1313, the second light keeps
// 1304 because of its flag, and the third keeps its altered 1305 handle, so the order is 1304,
// 1305, 1313.
TEST_P(SceneLightingTest, ApproximateLightingPicksTheApproximateSelectorUnlessTheLightKeepsItsExactOne) {
    LightDouble* spot = light(true, 100, 1312);
    spot->mApproxFunctionKey = handleOf(1313);
    LightDouble* exact = light(true, 90, 1304);
    exact->mApproxFunctionKey = handleOf(1313);
    exact->mFlags |= uLight::kApproximateDisable;
    // No approximate selector: lit and sorted by its exact one, a stale handle (its hash is not the
    // package's), which is counted in no class.
    LightDouble* stale = light(true, 80, 1305);
    stale->mFunctionKey = handleOf(1305) ^ 0x1000u;
    mScene.mUseApproximateLighting = true;
    sort();
    mScene.setupLocalLights(&d(), 1, 8, kSphere);

    ASSERT_EQ(mSlots.size(), 3u);
    EXPECT_EQ(mSlots[0].light, exact);
    EXPECT_EQ(mSlots[1].light, stale);
    EXPECT_EQ(mSlots[2].light, spot);
    // The flag passed to the light follows the scene's setting, so it is true even for a light
    // that keeps its exact selector.
    EXPECT_TRUE(mSlots[0].approximate);
    // Slot 1 belongs to the stale handle and lies in no range: points cover slot 0, spots cover
    // slot 2, and the directional class is empty.
    EXPECT_EQ(std::vector<f32>(block(kRanges), block(kRanges) + 6), (std::vector<f32>{0, 0, 8, 0, 2, 2}));
}

// Ten lights with priorities 100 to 109 compete under a maximum of 12, which is cut to the 8
// slots. The lights kept are those from 102 up, and their selectors are 1304 to 1311 once each, so
// the point range is 0 to 7.
TEST_P(SceneLightingTest, AMaximumAboveTheEightSlotsLightsEight) {
    std::vector<LightDouble*> lights;
    for (u32 i = 0; i < 10; ++i)
        lights.push_back(light(true, 100 + i, 1304 + (i % 8)));
    sort();
    mScene.setupLocalLights(&d(), 1, 12, kSphere);

    ASSERT_EQ(mSlots.size(), 8u);
    for (u32 i = 0; i < 8; ++i)
        EXPECT_EQ(mSlots[i].slot, i);
    // The two lowest priorities are out.
    for (const SlotCall& call : mSlots)
        EXPECT_TRUE(call.light != lights[0] && call.light != lights[1]);
    EXPECT_EQ(std::vector<f32>(block(kRanges), block(kRanges) + 6), (std::vector<f32>{0, 7, 8, 0, 8, 0}));
}

// Pins the full order of collectLights: higher priority first, then unbounded before bounded, then
// bucket order. Exactly nine lights qualify for eight places, so the one with priority 30 must
// drop out.
TEST_P(SceneLightingTest, NineEligibleLightsLeaveTheLowestOutAndTiesGoGlobalFirstThenByAddress) {
    LightDouble* localTop = light(true, 200, 1304);
    LightDouble* globalHigh = light(false, 150, 1300);
    std::vector<LightDouble*> globalTies = {light(false, 100, 1300), light(false, 100, 1301)};
    std::vector<LightDouble*> localTies = {light(true, 100, 1305), light(true, 100, 1306),
                                           light(true, 100, 1307)};
    LightDouble* localLow = light(true, 50, 1308);
    LightDouble* globalLowest = light(false, 30, 1302);
    // Not eligible: another light group, another view, no selector, outside the sphere, not drawn.
    light(true, 250, 1304)->mGroup = 2;
    // The excluded lights carry priority 250, above every eligible one, so a light let in by
    // mistake would show up at the front of the result.
    light(false, 250, 1300)->setDrawView(1u << 3);
    light(false, 250, 0);
    // The centres are 100 apart while the radii add up to only 60.
    light(true, 250, 1304)->placeAt(100.0f, 0.0f, 0.0f, 10.0f);
    light(true, 250, 1304)->setDrawEnable(false);
    sort();

    // One entry more than the maximum, all null, so a write past the eighth place becomes visible.
    uLight* out[9] = {};
    ASSERT_EQ(mScene.collectLights(out, 0, 1, 8, kSphere), 8u);
    std::sort(globalTies.begin(), globalTies.end(), byAddress);
    std::sort(localTies.begin(), localTies.end(), byAddress);
    const std::vector<uLight*> expected = {localTop,     globalHigh,   globalTies[0], globalTies[1],
                                           localTies[0], localTies[1], localTies[2],  localLow};
    EXPECT_EQ(std::vector<uLight*>(out, out + 8), expected);
    EXPECT_EQ(out[8], nullptr) << "the lowest-priority light is not kept past the maximum";
    (void)globalLowest;

    // Touching spheres overlap; a maximum of 0 takes nothing.
    const f32 touching[4] = {20.0f, 0.0f, 0.0f, 10.0f};
    EXPECT_EQ(mScene.collectLights(out, 0, 1, 0, touching), 0u);
}

TEST_P(SceneLightingTest, WithoutHarmonicLightsTheAmbientColourIsTheConstantTerm) {
    // A light without bit 1 is not asked, whatever it would give.
    LightDouble* plain = light(false, 100, 1300);
    plain->mContributes = true;
    plain->mContribution.mChannels[0][0] = 9.0f;
    auto* ambient = add(new uAmbientLight);
    ambient->mColor = Vector4{0.5f, 0.25f, 0.125f, 0.0f};
    ambient->mLightMapAtten = 0.9f;
    ambient->mEnvMapAtten = 0.6f;
    // A second ambient light of the group comes later in the bucket and is not taken.
    auto* second = add(new uAmbientLight);
    // Assigning the whole flag word wipes the kind the constructor stored, so it is put back along
    // with the low priority that places this light later in the bucket.
    second->mFlags = (1u << uLight::kPriorityShift) | (uAmbientLight::kKind << uLight::kKindShift);
    second->mColor = Vector4{1.0f, 1.0f, 1.0f, 0.0f};
    sort();
    // Starts the switch at 0, so the 1 expected below must have been written by the call.
    d().setParameterEntry(kHarmonics, kHarmonics);
    mScene.setupGlobalLights(&d(), 1, 1, kSphere);

    EXPECT_EQ(plain->mProjections, 0u);
    EXPECT_EQ(switchOf(kHarmonics), 1) << "variant 1262";
    const f32* b = block(kSceneLights);
    ASSERT_NE(b, nullptr);
    // The block begins with the ambient colour in floats 0 to 2, the light map and environment map
    // factors in 3 and 4, and the two shadow region intensities in 5 and 6. The harmonic registers
    // start at float 8.
    const std::vector<f32> head(b, b + 7);
    EXPECT_EQ(head, (std::vector<f32>{0.5f, 0.25f, 0.125f, 0.9f, 0.6f, 0.0f, 0.0f}));
    // The value of the constant harmonic, about 0.2821. Red 0.5 therefore gives about 0.1410 in
    // the w of its register, and the direction-dependent terms stay 0.
    const f32 c0 = 0.5f / std::sqrt(std::numbers::pi_v<f32>);
    std::vector<f32> expected(28, 0.0f);
    expected[3] = c0 * 0.5f;    // cAr
    expected[7] = c0 * 0.25f;   // cAg
    expected[11] = c0 * 0.125f; // cAb
    expected[27] = 1.0f;        // cC
    for (u32 i = 0; i < 28; ++i)
        EXPECT_NEAR(b[8 + i], expected[i], 1e-6f) << i;
}

// The lights have no selector, so they could not take a slot, yet they still count towards the
// harmonics. The values are split 0.25 to 0.75 so that leaving out either light changes the sum.
TEST_P(SceneLightingTest, HarmonicLightsAreSummedAndPackedIntoTheSevenRegisters) {
    // Red coefficients 1-9 split over a global and a local light; green and blue one each.
    LightDouble* sun = light(false, 100, 0);
    sun->mFlags |= uLight::kShOnly;
    sun->mContributes = true;
    LightDouble* lamp = light(true, 100, 0);
    lamp->mFlags |= uLight::kShOnly;
    lamp->mContributes = true;
    for (u32 k = 0; k < 9; ++k) {
        sun->mContribution.mChannels[0][k] = static_cast<f32>(k + 1) * 0.25f;
        lamp->mContribution.mChannels[0][k] = static_cast<f32>(k + 1) * 0.75f;
    }
    sun->mContribution.mChannels[1][8] = 2.0f;
    lamp->mContribution.mChannels[2][6] = 4.0f;
    // Another group: adds nothing.
    LightDouble* other = light(false, 100, 0);
    other->mFlags |= uLight::kShOnly;
    other->mContributes = true;
    other->mGroup = 4;
    sort();
    mScene.setupGlobalLights(&d(), 1, 1, kSphere);

    EXPECT_EQ(other->mProjections, 0u);
    EXPECT_EQ(switchOf(kHarmonics), 0);
    const f32* b = block(kSceneLights);
    ASSERT_NE(b, nullptr);
    const f32 pi = std::numbers::pi_v<f32>;
    const f32 C0 = 1.0f / (2.0f * std::sqrt(pi));
    const f32 C1 = std::sqrt(3.0f) / (3.0f * std::sqrt(pi));
    const f32 C2 = std::sqrt(15.0f) / (8.0f * std::sqrt(pi));
    const f32 C3 = std::sqrt(5.0f) / (16.0f * std::sqrt(pi));
    const f32 C4 = C2 / 2.0f;
    // Red: c_k = k + 1.
    const f32 cAr[4] = {-C1 * 4, -C1 * 2, C1 * 3, C0 * 1 - C3 * 7};
    const f32 cBr[4] = {C2 * 5, -C2 * 6, 3 * C3 * 7, -C2 * 8};
    const f32 cAb[4] = {0, 0, 0, -C3 * 4};
    const f32 cBb[4] = {0, 0, 3 * C3 * 4, 0};
    // The last coefficient of all three colours shares this register: red 9, green 2, blue 0.
    // Green has no other coefficient, which is why its own first register is expected to be zero.
    const f32 cC[4] = {C4 * 9, C4 * 2, 0, 1};
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_NEAR(b[8 + i], cAr[i], 1e-5f) << i;
        EXPECT_NEAR(b[12 + i], 0.0f, 1e-6f) << i; // cAg
        EXPECT_NEAR(b[16 + i], cAb[i], 1e-5f) << i;
        EXPECT_NEAR(b[20 + i], cBr[i], 1e-5f) << i;
        EXPECT_NEAR(b[28 + i], cBb[i], 1e-5f) << i;
        EXPECT_NEAR(b[32 + i], cC[i], 1e-5f) << i;
    }
    // No ambient light: black, both factors 1.
    EXPECT_EQ(std::vector<f32>(b, b + 5), (std::vector<f32>{0, 0, 0, 1, 1}));
}

TEST_P(SceneLightingTest, ShadowRegionsGiveTheStrongestCoverOfGroupZeroAndOfTheOthers) {
    add(new RegionDouble(0, 0.3f, 0.0f));
    add(new RegionDouble(0, 0.7f, 55.0f)); // touches the sphere
    add(new RegionDouble(3, 0.4f, 0.0f));
    add(new RegionDouble(0, 0.9f, 200.0f));                      // out of reach
    add(new RegionDouble(1, 0.95f, 0.0f))->setDrawView(1u << 2); // another view
    // A NaN compares false with everything, so it must neither replace the 0.4 nor spread into the
    // result.
    add(new RegionDouble(1, std::nanf(""), 0.0f));               // keeps the maximum
    sort();
    mScene.setupGlobalLights(&d(), 1, 2, kSphere);
    const f32* b = block(kSceneLights);
    ASSERT_NE(b, nullptr);
    EXPECT_FLOAT_EQ(b[5], 0.7f);
    EXPECT_FLOAT_EQ(b[6], 0.4f);

    // Without flags bit 1 no region is asked.
    mScene.setupGlobalLights(&d(), 1, 0, kSphere);
    // The second call has to write zeros; the 0.7 and 0.4 of the first call must not carry over.
    EXPECT_EQ(block(kSceneLights)[5], 0.0f);
    EXPECT_EQ(block(kSceneLights)[6], 0.0f);
}

// Flag value 4 asks for the cube. The ambient light is given none here, so the scene's default is
// used, and a call without the flag clears both the value and the tag.
TEST_P(SceneLightingTest, TheAmbientCubeIsTheLightsOrTheScenesDefaultAndIsClearedWithoutFlagTwo) {
    nDraw::Texture defaultCube;
    mScene.mpSystemTextures[sScene::kTextureDefaultCube] = &defaultCube;
    auto* ambient = add(new uAmbientLight);
    sort();
    mScene.setupGlobalLights(&d(), 1, 4, kSphere);
    EXPECT_EQ(d().param(kAmbientCube).value, reinterpret_cast<uintptr_t>(&defaultCube));
    mScene.setupGlobalLights(&d(), 1, 0, kSphere);
    EXPECT_EQ(d().param(kAmbientCube).value, 0u);
    EXPECT_EQ(d().param(kAmbientCube).tag, 0u);
    (void)ambient;
    // The scene belongs to the fixture and outlives this local texture, so the pointer must be
    // taken out before the texture goes away.
    mScene.mpSystemTextures[sScene::kTextureDefaultCube] = nullptr;
}

TEST_P(SceneLightingTest, TheLightGroupValueIsWrittenOnlyWhenItChanges) {
    // Nothing there reads as 0.
    mScene.setLightGroupParameter(&d(), 0);
    EXPECT_EQ(block(kLightGroup), nullptr);
    // Every non-zero u8 value is tried because n / 255 is generally inexact as a float, and a
    // repeated call must still recognise each one as unchanged.
    for (u32 value = 1; value < 256; ++value) {
        mScene.setLightGroupParameter(&d(), static_cast<u8>(value));
        const f32* first = block(kLightGroup);
        ASSERT_NE(first, nullptr);
        EXPECT_FLOAT_EQ(first[0], static_cast<f32>(value) / 255.0f);
        EXPECT_EQ(first[1], -1.0f) << "only the first float is written";
        mScene.setLightGroupParameter(&d(), static_cast<u8>(value));
        // The same address after the second call shows that no new block was made for an equal
        // value.
        EXPECT_EQ(block(kLightGroup), first) << value;
    }
    // Unlike the first call of this test, 0 is now a change from 255 and has to be written.
    mScene.setLightGroupParameter(&d(), 0);
    EXPECT_EQ(block(kLightGroup)[0], 0.0f);
}

INSTANTIATE_TEST_SUITE_P(CullTrees, SceneLightingTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "On" : "Off"; });

// A scene of 64 local and four global lights: tree 0 holds every drawable local light after the
// move, and every query sphere chooses the same lights in the same order with it as without.
class SceneLightTreeTest : public SceneSelectionTest {};

// The fixed seed only makes runs repeatable. The order in which function arguments are evaluated
// is unspecified, so compilers may place the lights differently; that does no harm, because both
// paths query the same lights.
TEST_F(SceneLightTreeTest, SixtyFourLocalLightsAreChosenAlikeFromTheTreeAndTheBuckets) {
    std::mt19937 rng(64);
    std::uniform_real_distribution<f32> at(-100.0f, 100.0f);
    std::uniform_real_distribution<f32> range(2.0f, 25.0f);
    std::uniform_int_distribution<u32> priority(0, 6); // few values: ties are common
    for (int i = 0; i < 64; ++i)
        add(new LightDouble(true, priority(rng), 1))->placeAt(at(rng), at(rng), at(rng), range(rng));
    for (int i = 0; i < 4; ++i)
        add(new LightDouble(false, priority(rng), 1));
    sort();
    // Only the 64 bounded lights may be leaves; the four global ones have no volume to cull by and
    // must not be counted.
    ASSERT_EQ(sceneCullTreeLeafCount(mScene.getCullTree(0)), 64u);
    u32 localsChosen = 0;
    for (int q = 0; q < 300; ++q) {
        const f32 sphere[4] = {at(rng), at(rng), at(rng), range(rng) * 2.0f};
        // A maximum of 3 often forces lights out, which tests the replacement rule, while 8 fills
        // all the slots.
        for (u32 maximum : {3u, 8u}) {
            uLight* fromTree[kLightSlotCount + 1] = {};
            uLight* fromScan[kLightSlotCount + 1] = {};
            // Only the query path is switched. The scene is not sorted again in between, so both
            // results come from the same buckets and tree.
            mScene.mUseBVH = true;
            const u32 n = mScene.collectLights(fromTree, 0, 1, maximum, sphere);
            mScene.mUseBVH = false;
            const u32 m = mScene.collectLights(fromScan, 0, 1, maximum, sphere);
            ASSERT_EQ(n, m) << q;
            for (u32 i = 0; i < n; ++i) {
                EXPECT_EQ(fromTree[i], fromScan[i]) << q << " slot " << i;
                localsChosen += fromTree[i]->isBounded() ? 1 : 0;
            }
        }
    }
    mScene.mUseBVH = true;
    // Without this the comparison could pass on queries that found nothing but the global lights,
    // leaving the tree untested.
    EXPECT_GT(localsChosen, 100u);
}

class SceneFogAndShadowTest : public SceneSelectionTest {
protected:
    FogDouble* fog(u32 mask) {
        auto* f = add(new FogDouble(&mFogs));
        f->FogMask = mask;
        return f;
    }
    ShadowDouble* shadow(s32 group, u32 kind = 0) { return add(new ShadowDouble(group, kind, &mShadows)); }

    std::vector<const uFog*> mFogs;
    std::vector<std::pair<const uShadow*, s32>> mShadows;
};

// The fog's mask has every bit set, so only the special case for mask 0 can keep it from being
// chosen.
TEST_F(SceneFogAndShadowTest, FogMaskZeroAlwaysResetsTheFogOptions) {
    fog(~0u);
    sort();
    for (u32 p : {1221u, 1228u, 1201u})
        d().setParameterEntry(p, p + 1);
    mScene.applyFog(&d(), 0);
    EXPECT_TRUE(mFogs.empty());
    for (u32 p : {1221u, 1228u, 1201u})
        EXPECT_EQ(switchOf(p), 0) << p;
}

// Masks match when they share a bit: 1 and 3 both meet the requested 1, while 2 does not. Of the
// two that match, the later in bucket order is applied, and the earlier one is not called at all.
TEST_F(SceneFogAndShadowTest, TheLastMatchingFogWritesItself) {
    std::vector<FogDouble*> matching = {fog(1), fog(3)};
    fog(2);                       // another mask
    fog(1)->setDrawMode(2);       // another draw mode
    fog(1)->setDrawView(1u << 1); // another view
    fog(1)->setDrawEnable(false); // not drawn
    sort();
    d().setParameterEntry(1221, 1222);
    mScene.applyFog(&d(), 1);
    std::sort(matching.begin(), matching.end(), byAddress);
    EXPECT_EQ(mFogs, (std::vector<const uFog*>{matching[1]}));
    EXPECT_EQ(switchOf(1221), 1) << "a chosen fog writes its own options";
}

// Candidates must be unmapped, drawable, in the draw's view and in the requested group; the first
// in bucket order is bound. The result tells the caller whether anything was bound, so group 2,
// which has no shadow, gives false.
TEST_F(SceneFogAndShadowTest, ApplyShadowBindsTheFirstMatchingShadowOnly) {
    shadow(0)->mMappedToLight = true;
    shadow(1);
    shadow(0)->setDrawEnable(false);
    shadow(0)->setDrawView(1u << 2);
    std::vector<ShadowDouble*> matching = {shadow(0), shadow(0)};
    sort();
    EXPECT_TRUE(mScene.applyShadow(&d(), 0));
    std::sort(matching.begin(), matching.end(), byAddress);
    ASSERT_EQ(mShadows.size(), 1u);
    EXPECT_EQ(mShadows[0].first, matching[0]);
    EXPECT_EQ(mShadows[0].second, -1);

    mShadows.clear();
    EXPECT_FALSE(mScene.applyShadow(&d(), 2));
    EXPECT_TRUE(mShadows.empty());
}

TEST_F(SceneFogAndShadowTest, HasMultipleShadowsLooksAtTheLargerGroup) {
    struct Case {
        u32 group0;
        u32 group1;
        bool expected;
    };
    // One shadow in each group is false although there are two in total: the groups are judged
    // separately, and one of them must hold at least 2.
    const Case cases[] = {{0, 0, false}, {2, 0, true},  {1, 1, false}, {1, 2, true},
                          {2, 1, true},  {0, 1, false}, {3, 5, true}};
    for (const Case& c : cases) {
        // Drops the shadows of the previous case; otherwise the counts would add up from case to
        // case.
        mUnits.reset();
        for (u32 i = 0; i < c.group0; ++i)
            shadow(0);
        for (u32 i = 0; i < c.group1; ++i)
            shadow(1);
        // Neither mapped nor hidden shadows count.
        shadow(0)->mMappedToLight = true;
        shadow(1)->setDrawEnable(false);
        shadow(1)->mMappedToLight = true;
        sort();
        EXPECT_EQ(mScene.hasMultipleShadows(), c.expected) << c.group0 << " " << c.group1;
    }
}

// A shadow needs both the target pointer and the mapped flag, since either can be set without the
// other. Its group does not matter, so the two candidates are put in different groups.
TEST_F(SceneFogAndShadowTest, TheShadowOfALightIsTheFirstDrawableOneMappedToIt) {
    auto* light = add(new uAmbientLight);
    auto* otherLight = add(new uAmbientLight);
    ShadowDouble* unmapped = shadow(0);
    unmapped->mpTargetLight = light;
    ShadowDouble* hidden = shadow(0);
    hidden->mpTargetLight = light;
    hidden->mMappedToLight = true;
    hidden->setDrawEnable(false);
    ShadowDouble* elsewhere = shadow(0);
    elsewhere->mpTargetLight = otherLight;
    elsewhere->mMappedToLight = true;
    std::vector<ShadowDouble*> mapped = {shadow(1), shadow(0)};
    for (ShadowDouble* s : mapped) {
        s->mpTargetLight = light;
        s->mMappedToLight = true;
    }
    sort();
    std::sort(mapped.begin(), mapped.end(), byAddress);
    EXPECT_EQ(mScene.findShadowForLight(light), mapped[0]);
    EXPECT_EQ(mScene.findShadowForLight(otherLight), elsewhere);
    EXPECT_EQ(mScene.findShadowForLight(nullptr), nullptr);
}

// The second argument selects groups by bit, 1 for group 0 and 2 for group 1, and the next two
// give the room in each. Whatever the room, a group binds at most two shadows, lowest kind code
// first.
TEST_F(SceneFogAndShadowTest, CascadesTakeUpToTwoShadowsAGroupByKindCode) {
    // Group 1 with room for one: the lower kind code wins.
    shadow(1, 4);
    ShadowDouble* group1Low = shadow(1, 2);
    // Group 0 with room for two: kinds 1, 1 (in bucket order) ahead of 3; one does not affect the
    // receiver and one is mapped to a light.
    shadow(0, 3);
    std::vector<ShadowDouble*> kindOne = {shadow(0, 1), shadow(0, 1)};
    // Both rejected shadows have kind 0, which would put them ahead of the kind 1 pair if they
    // were let through.
    shadow(0, 0)->mAffects = false;
    shadow(0, 0)->mMappedToLight = true;
    sort();
    std::sort(kindOne.begin(), kindOne.end(), byAddress);
    // Group 0 has room for 5 but stops at two, leaving kind 3 out, and takes slots 0 and 1. Group
    // 1 has room for one, so kind 2 takes slot 2 and kind 4 is left out.
    mScene.bindShadowCascades(&d(), 3, 5, 1, nullptr);
    using Bound = std::vector<std::pair<const uShadow*, s32>>;
    EXPECT_EQ(mShadows, (Bound{{kindOne[0], 0}, {kindOne[1], 1}, {group1Low, 2}}));

    // Only group 1 asked for, with no room in group 0.
    mShadows.clear();
    mScene.bindShadowCascades(&d(), 2, 2, 2, nullptr);
    ASSERT_EQ(mShadows.size(), 2u);
    EXPECT_EQ(mShadows[0], (std::pair<const uShadow*, s32>{group1Low, 2}));
    // Group 1 starts at slot 2 even when group 0 binds nothing, so its two shadows land in slots 2
    // and 3.
    EXPECT_EQ(mShadows[1].second, 3);
    mShadows.clear();
    mScene.bindShadowCascades(&d(), 1, 0, 2, nullptr);
    EXPECT_TRUE(mShadows.empty());
}

} // namespace

namespace {

// The objects register themselves on construction and leave on deletion, which is why they are
// counted without being passed to add(). The sort priority is 255 minus the light's priority byte,
// so that more important lights sort first: 0x1C8 keeps 0xC8, or 200, and gives 55, while 7 gives
// 248.
TEST_F(SceneSelectionTest, SceneObjectsReportTheirCategoriesWhileTheyAreRegistered) {
    struct Case {
        cUnit* object;
        s32 category;
        s32 priority;
    };
    auto* local = new LightDouble(true, 0x1C8, 0); // the priority byte is the low 8 bits
    auto* global = new LightDouble(false, 7, 0);
    auto* ambient = new uAmbientLight;
    const Case cases[] = {{local, 0, 255 - 0xC8},
                          {global, 1, 248},
                          {ambient, 3, 128},
                          {new RegionDouble(0, 1.0f, 0.0f), 2, 0},
                          {new ShadowDouble(0, 0, nullptr), 4, 0},
                          {new FogDouble(nullptr), 5, 0}};
    EXPECT_EQ(mScene.mUnitNum, std::size(cases));
    for (const Case& c : cases) {
        // Starting at -1, a value none of the cases expects, exposes a getSortKey that leaves an
        // output unset.
        s32 category = -1;
        s32 priority = -1;
        c.object->getSortKey(&category, &priority);
        EXPECT_EQ(category, c.category) << c.object->getDTI()->name();
        EXPECT_EQ(priority, c.priority) << c.object->getDTI()->name();
    }
    EXPECT_EQ(ambient->mColor.x, 0.0f);
    EXPECT_EQ((ambient->mFlags & uLight::kKindMask) >> uLight::kKindShift, uAmbientLight::kKind);
    EXPECT_EQ(global->priority(), 7u);
    // Index 5 relies on the fog being the last entry of the table.
    EXPECT_EQ(cases[5].object->getDrawMode(), 1u) << "fog draws in mode 1";
    for (const Case& c : cases)
        delete c.object;
    EXPECT_EQ(mScene.mUnitNum, 0u);
}

} // namespace
