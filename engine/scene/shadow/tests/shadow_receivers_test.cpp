// Shadow receiver binding: the single-shadow and cascade input sets a shadow writes into a draw
// context, the base's words of the receiver block, the cascade slots the scene system fills for one
// receiver, the shadow frustum and the receive pass.
#include "engine/scene/shadow/shadow_receivers.h"

#include "engine/app/shell/render_services.h"
#include "engine/core/math/vector_math.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/draw/draw_view.h"
#include "engine/render/tests/scene_selection_support.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using namespace ShadowParam;

// A kind with chosen presets that writes its own words by a marker: the light position is
// (marker, marker + 1, marker + 2) and mShadowAttn is the marker.
class ShadowReceiversKind : public uShadow {
public:
    ShadowReceiversKind(u32 kind, s32 group, f32 marker) : mMarker(marker) {
        // Both members are set straight on the base, so a test picks the kind and the light group
        // without any light in the scene. The group later decides which cascade slots the shadow
        // can fill.
        mShadowKind = kind;
        mShadowGroup = group;
    }
    void createMaps() override {}
    // Stands in for a kind's choice of shader presets. It first notes whether the caller handed
    // over a key of zeros, then copies the whole test key over it. One dirty word in one call
    // keeps keyWasZeroed false for the rest of the test.
    void getReceiverShaderKey(void* out) override {
        auto* key = static_cast<ShadowShaderKey*>(out);
        // This check has to run before the assignment below, which overwrites every word it looks
        // at.
        for (u32 word : key->mWords)
            keyWasZeroed = keyWasZeroed && word == 0;
        *key = mKey;
    }
    // Writes four words and logs the call. Whatever else a test finds in the block was put there
    // by the base, and the length of replaceFrustumSeen tells how often this shadow was bound.
    void setReceiverParameters(cDraw*, void* block, bool replaceFrustum) override {
        auto* constants = static_cast<ShadowReceiverConstants*>(block);
        for (u32 i = 0; i < 3; ++i)
            constants->mLightPosition[i] = mMarker + static_cast<f32>(i);
        constants->mShadowAttn = mMarker;
        replaceFrustumSeen.push_back(replaceFrustum);
    }
    // Leaves the caller's box untouched when there is none, so the caller has to go by the return
    // value and not by the contents.
    bool getRangeOBB(f32* box) override {
        if (!mHasBox)
            return false;
        std::memcpy(box, mBox, sizeof(mBox));
        return true;
    }
    bool hasCascades() const override { return mCascades; }
    // Answers the same for each sphere but records the sphere first. An empty spheresSeen
    // therefore proves that nobody asked, which is a different result from having been asked and
    // refused.
    bool isAffecting(const f32 sphere[4]) override {
        spheresSeen.push_back({sphere[0], sphere[1], sphere[2], sphere[3]});
        return mAffects;
    }

    f32 mMarker;
    ShadowShaderKey mKey{};
    bool mHasBox = false;
    // Five groups of four floats: the three axes, the centre and the extents, with the fourth
    // float of each group as padding.
    f32 mBox[20] = {};
    bool mCascades = false;
    bool mAffects = true;
    bool keyWasZeroed = true;
    std::vector<std::vector<f32>> spheresSeen;
    std::vector<bool> replaceFrustumSeen;
};

// The unit manager's draw reads the context's own tag flags and view.
class ShadowReceiversRenderServices final : public RenderServices {
public:
    // mPrevious is initialised before the body runs, so it holds the services that were installed
    // earlier and the destructor can put them back. Saving after the set would store this object
    // itself.
    ShadowReceiversRenderServices() : mPrevious(renderServices()) { setRenderServices(this); }
    ~ShadowReceiversRenderServices() override { setRenderServices(mPrevious); }
    DrawSelection getDrawSelection(const cDraw* recorder) const override {
        return DrawSelection{recorder->mViewMask, 0, 0, recorder->mDrawMode};
    }
    u32 getViewTargetSizeWord(const cDraw*) const override { return 0; }
    void splitContexts(cDraw*, cDraw**, u32) override { ADD_FAILURE() << "the draw is serial"; }
    void mergeContexts(cDraw*, cDraw* const*, u32) override {}
    void beginPrimGroup(cDraw*, cDraw* const*, u32, u32) override {}
    void endPrimGroup(cDraw*, cDraw* const*, u32) override {}
    const char* getShaderPlatformName() const override { return "DX9"; }

private:
    RenderServices* mPrevious;
};

// A receiver drawn in the receive passes: what it saw bound while it drew.
class ShadowReceiversProbe : public cUnit {
public:
    explicit ShadowReceiversProbe(u32 drawMode) { mDrawMode = drawMode; }
    // Takes its notes while the draw is running, because the pass puts the parameters and the tag
    // flags back when it ends and nothing would be left to look at afterwards.
    void draw(cDraw* ctx) override {
        tags.push_back(ctx->mViewMask);
        maps.push_back(ctx->param(ShadowMapTexture).value);
        limitRange.push_back(ctx->param(ShadowLimitRangeOption).value);
    }
    std::vector<u16> tags;
    std::vector<uintptr_t> maps;
    std::vector<uintptr_t> limitRange;
};

// A receiver with bounds, as the scene system sees it when it picks its shadows.
class ShadowReceiversBounded : public cUnit {
public:
    // Four different numbers, so that a caller which mixes up the centre and the radius is noticed
    // in spheresSeen.
    bool getBoundingSphere(f32* x, f32* y, f32* z, f32* radius) override {
        *x = 1.0f;
        *y = 2.0f;
        *z = 3.0f;
        *radius = 4.0f;
        return true;
    }
};

class ShadowReceiversTest : public SceneSelectionTest {
protected:
    // The blocks have to be known to the source before a shadow opens one. With -1 in each word, a
    // word that the binding neither writes nor zeroes stays visible in the comparisons.
    ShadowReceiversTest() {
        // Blocks of the package's sizes, -1 by default so that the zeroing shows.
        source().setBlock(kShadowInfoBlock, 4, -1.0f);
        source().setBlock(ShadowReceiverBlock, ShadowReceiverConstants::kWords, -1.0f);
        for (u32 slot = 0; slot < 4; ++slot)
            source().setBlock(CascadeReceiverBlock[slot], ShadowReceiverConstants::kWords, -1.0f);
    }
    // The maps below are the fixture's: no shadow releases them.
    ~ShadowReceiversTest() override {
        // This body runs before the members of this class are destroyed, and the base class goes
        // after both. The kinds live on in the unit manager, so a pointer left at mMapA or mMapB
        // would outlast the texture. Maps made with new are left alone for the shadow to release.
        for (ShadowReceiversKind* shadow : mKinds)
            if (shadow->mpDepthMap == &mMapA || shadow->mpDepthMap == &mMapB)
                shadow->mpDepthMap = nullptr;
    }

    TestDrawSource& source() { return mSource.source; }
    // The unit manager takes ownership through add. The raw pointer kept in mKinds serves the
    // destructor, which has to find each shadow that may still point at a fixture map.
    ShadowReceiversKind* kind(u32 code, s32 group, f32 marker) {
        mKinds.push_back(add(new ShadowReceiversKind(code, group, marker)));
        return mKinds.back();
    }
    // Whether `parameter` holds the default of `entry` (an option set to that preset).
    bool holds(u32 parameter, u32 entry) {
        // An option is set by storing the default value of the chosen entry, so comparing values
        // is enough. holds(p, p) asks whether p is back on its own default.
        return d().param(parameter).value == source().mDefaults[entry].value;
    }
    // Whether nothing set `parameter` (a texture unbound, a block never opened reads its default).
    bool untouched(u32 parameter) {
        // Compares the value alone, so a parameter that was bound and then put back to its default
        // counts as untouched too. The receive pass test relies on that.
        return d().param(parameter).value == source().mDefaults[parameter].value;
    }
    bool unbound(u32 parameter) { return d().param(parameter).value == 0; }
    std::vector<f32> words(u32 parameter) {
        // A block without an address gives an empty vector, so the comparison with the expected
        // words fails with a message instead of reading through a null pointer.
        const f32* b = block(parameter);
        return b != nullptr ? std::vector<f32>(b, b + ShadowReceiverConstants::kWords) : std::vector<f32>{};
    }
    // Puts every cascade input of `slot` on a value of its own, as an earlier receiver would leave it.
    void dirtyCascade(u32 slot, nDraw::Texture* map) {
        // The seven selections of one slot, the sampler included. All get the same foreign preset,
        // so a later check tells the three outcomes apart: still PCFFilter2, back on the default,
        // or set by the new shadow.
        const u32 options[] = {CascadeLimitRangeOption[slot], CascadeOption2[slot], CascadeOption3[slot],
                               CascadeOption4[slot],          CascadeOption5[slot], CascadeOption6[slot],
                               CascadeSamplerState[slot]};
        for (u32 option : options)
            d().setParameterEntry(option, PCFFilter2);
        d().setTexture(CascadeMapTexture[slot], map);
    }
    static uintptr_t address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

    nDraw::Texture mMapA;
    nDraw::Texture mMapB;
    std::vector<ShadowReceiversKind*> mKinds; // owned by the unit manager
};

// The receiver words the base and the kind below write; everything else 0.
std::vector<f32> expectedReceiverWords(f32 marker) {
    // Starts from zeros because the binding is expected to clear the block before anyone fills it.
    // The -1 the fixture put there must not survive in any word.
    std::vector<f32> w(ShadowReceiverConstants::kWords, 0.0f);
    w[0] = marker;
    w[1] = marker + 1.0f;
    w[2] = marker + 2.0f;
    // The same four ones are expected when a test gives the shadow no map at all, as the point and
    // spot test does, so both cases avoid a division by zero.
    w[68] = w[69] = w[70] = w[71] = 1.0f; // a depth map of no size
    // The reciprocal of the border gradation a new shadow starts with, here 0.35.
    // TheBaseWordsFollowTheMapTypeAndSize shows the same step with 0.5, which becomes 2.
    w[84] = 1.0f / 0.35f;
    w[85] = 1024.0f;
    // The second place where the marker shows, written by the kind as mShadowAttn. Marker 5 gives
    // 5, 6, 7 in words 0 to 2 and 5 again here.
    w[90] = marker;
    return w;
}

TEST_F(ShadowReceiversTest, ApplyShadowBindsTheSingleShadowSet) {
    ShadowReceiversKind* shadow = kind(uShadow::kKindSpot, 0, 5.0f);
    shadow->mpDepthMap = &mMapA;
    // Words 0 and 3 pick presets, word 1 resets its option, word 4 is empty, word 2 is not a
    // single-shadow input.
    shadow->mKey.mWords[0] = SpotVarianceSample0;
    // Word i of the key belongs to receiver option i, and word 7 to the sampler state. A word
    // naming the option itself puts that option back on its default, which is not the same as an
    // empty word.
    shadow->mKey.mWords[1] = ReceiverOption1;
    shadow->mKey.mWords[2] = SpotVarianceCascade;
    shadow->mKey.mWords[3] = PCFFilter1;
    shadow->mKey.mWords[5] = ReceiverCommon;
    shadow->mKey.mWords[6] = SpotUnmappedUnmanaged;
    shadow->mKey.mWords[7] = StandardSampler;
    // Options 1 and 4 start on a foreign preset. Option 1 has to lose it because its key word is
    // set, while option 4 has to keep it because word 4 is 0.
    d().setParameterEntry(ReceiverOption1, PCFFilter0);
    d().setParameterEntry(ReceiverOption4, PCFFilter0);
    for (u32 slot = 0; slot < 4; ++slot)
        dirtyCascade(slot, &mMapB);

    shadow->applyShadow(&d(), true, true);

    EXPECT_TRUE(shadow->keyWasZeroed);
    // The second argument of applyShadow reaches the kind unchanged. The next test passes false
    // and finds false here.
    EXPECT_EQ(shadow->replaceFrustumSeen, std::vector<bool>{true});
    const f32* info = block(kShadowInfoBlock);
    ASSERT_NE(info, nullptr);
    // Word 0 depends on the kind: 3 for this spot shadow and 0 for the light-space one further
    // down. Word 1 is the number of cascades, and it is 1 for a kind that renders none.
    EXPECT_EQ(info[0], 3.0f);
    EXPECT_EQ(info[1], 1.0f);
    // The third argument allowed the limit, but it takes the shadow's own switch as well, and that
    // is off here.
    EXPECT_TRUE(holds(ShadowLimitRangeOption, ShadowLimitRangeOption));
    EXPECT_TRUE(holds(ReceiverOption0, SpotVarianceSample0));
    EXPECT_TRUE(holds(ReceiverOption1, ReceiverOption1));
    EXPECT_TRUE(holds(ReceiverOption3, PCFFilter1));
    EXPECT_TRUE(holds(ReceiverOption4, PCFFilter0)); // left as it was
    EXPECT_TRUE(holds(ReceiverOption5, ReceiverCommon));
    EXPECT_TRUE(holds(ReceiverOption6, SpotUnmappedUnmanaged));
    EXPECT_TRUE(holds(ShadowSamplerState, StandardSampler));
    EXPECT_EQ(words(ShadowReceiverBlock), expectedReceiverWords(5.0f));
    EXPECT_EQ(d().param(ShadowMapTexture).value, address(&mMapA));
    // The single shadow leaves no cascade sampled; their options stay for the next bind.
    for (u32 slot = 0; slot < 4; ++slot) {
        SCOPED_TRACE(slot);
        EXPECT_TRUE(holds(CascadeSamplerState[slot], CascadeSamplerState[slot]));
        EXPECT_TRUE(unbound(CascadeMapTexture[slot]));
        EXPECT_TRUE(holds(CascadeOption2[slot], PCFFilter2));
    }
    EXPECT_EQ(source().checkBlockGuards(), "");
}

TEST_F(ShadowReceiversTest, AShadowThatDoesNotDrawBindsItsSettingsButNoMap) {
    ShadowReceiversKind* shadow = kind(uShadow::kKindPoint, 0, 9.0f);
    shadow->mpDepthMap = &mMapA;
    // A shadow that is not drawn has no usable map, so the texture must go, yet its options and
    // constants are still expected in full.
    shadow->mDrawEnable = false;
    shadow->mKey.mWords[0] = PointSample;
    // Both textures are bound beforehand, so finding 0 afterwards proves that the binding cleared
    // them and did not just leave them alone.
    d().setTexture(ShadowMapTexture, &mMapB);
    d().setTexture(CascadeMapTexture[1], &mMapB);
    shadow->applyShadow(&d(), false, true);
    EXPECT_TRUE(unbound(ShadowMapTexture));
    EXPECT_TRUE(holds(ReceiverOption0, PointSample));
    EXPECT_EQ(words(ShadowReceiverBlock), expectedReceiverWords(9.0f));
    EXPECT_EQ(shadow->replaceFrustumSeen, std::vector<bool>{false});

    // The cascade path keeps the same rule as applyShadow: the map of the slot is emptied while
    // the receiver block is filled as usual.
    shadow->bindCascade(&d(), 1);
    EXPECT_TRUE(unbound(CascadeMapTexture[1]));
    EXPECT_EQ(words(CascadeReceiverBlock[1]), expectedReceiverWords(9.0f));
}

TEST_F(ShadowReceiversTest, TheShadowInfoCountsCascadesOnlyWhenTheKindRendersThem) {
    ShadowReceiversKind* shadow = kind(uShadow::kKindLightSpace, 0, 1.0f);
    for (bool cascades : {false, true}) {
        SCOPED_TRACE(cascades);
        shadow->mCascades = cascades;
        shadow->applyShadow(&d(), true, true);
        const f32* info = block(kShadowInfoBlock);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info[0], 0.0f);
        // The kind answers through hasCascades, and the count jumps from 1 to 3. The shadow is
        // otherwise the same in both rounds, so nothing else can cause the change.
        EXPECT_EQ(info[1], cascades ? 3.0f : 1.0f);
    }
}

TEST_F(ShadowReceiversTest, TheLimitRangeOptionFollowsTheSwitchAndTheBoxFillsItsRows) {
    // enable is the shadow's own switch and allow the third argument of applyShadow. The option
    // needs both of them, while the rows need enable and a box, so the two can differ in either
    // direction.
    struct Case {
        bool enable;
        bool allow;
        bool box;
        bool optionOn;
        bool rows;
    } cases[] = {
        {false, true, true, false, false},
        {true, false, true, false, true}, // the rows do not depend on the option
        {true, true, true, true, true},
        {true, true, false, true, false}, // the option without a box: rows stay 0
    };
    ShadowReceiversKind* shadow = kind(uShadow::kKindSpot, 0, 2.0f);
    // A box turned a quarter about z: axes (0, 1, 0), (-1, 0, 0), (0, 0, 1), centre (10, 20, 30),
    // extents (2, 4, 8).
    const f32 box[20] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 10, 20, 30, 0, 2, 4, 8, 0};
    std::memcpy(shadow->mBox, box, sizeof(box));
    // Row k is axis k divided by its extent, followed by minus the dot product of axis and centre
    // over the same extent. For the first axis that is (0, 1, 0) / 2 = (0, 0.5, 0) and -20 / 2 =
    // -10; for the second, -1 / 4 = -0.25 and 10 / 4 = 2.5.
    const f32 rows[12] = {0, 0.5f, 0, -10, -0.25f, 0, 0, 2.5f, 0, 0, 0.125f, -3.75f};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.enable << c.allow << c.box);
        shadow->mLimitRangeEnable = c.enable;
        shadow->mHasBox = c.box;
        shadow->applyShadow(&d(), true, c.allow);
        EXPECT_TRUE(holds(ShadowLimitRangeOption, c.optionOn ? LimitRangeOn : ShadowLimitRangeOption));
        shadow->bindCascade(&d(), 3);
        // bindCascade takes no allow argument, so its option follows the shadow's switch alone. In
        // the second case the single-shadow option stays off while this one is on.
        EXPECT_TRUE(holds(CascadeLimitRangeOption[3], c.enable ? LimitRangeOn : CascadeLimitRangeOption[3]));
        for (u32 parameter : {ShadowReceiverBlock, CascadeReceiverBlock[3]}) {
            const std::vector<f32> w = words(parameter);
            ASSERT_EQ(w.size(), ShadowReceiverConstants::kWords);
            // The three rows of four floats begin at word 72 of the block.
            for (u32 i = 0; i < 12; ++i)
                EXPECT_FLOAT_EQ(w[72 + i], c.rows ? rows[i] : 0.0f) << parameter << " word " << 72 + i;
        }
    }
    // The rows put the box's corners on |row . p| = 1: the centre plus each axis times its extent.
    ShadowReceiverConstants constants{};
    shadow->mLimitRangeEnable = true;
    shadow->mHasBox = true;
    shadow->fillReceiverConstants(constants);
    // The corner is the centre plus 2 times the first axis, 4 times the second and 8 times the
    // third, which gives (6, 22, 38). The rows turn it into 0.5 * 22 - 10 = 1, -0.25 * 6 + 2.5 = 1
    // and 0.125 * 38 - 3.75 = 1.
    const f32 corner[3] = {10.0f - 4.0f, 20.0f + 2.0f, 30.0f + 8.0f};
    for (u32 k = 0; k < 3; ++k) {
        const f32* row = constants.mLimitRange[k];
        EXPECT_FLOAT_EQ(std::fabs(row[0] * corner[0] + row[1] * corner[1] + row[2] * corner[2] + row[3]),
                        1.0f)
            << k;
    }
}

TEST_F(ShadowReceiversTest, TheBaseWordsFollowTheMapTypeAndSize) {
    ShadowReceiversKind* shadow = kind(uShadow::kKindSpot, 0, 0.0f);
    shadow->mVarianceEpsilon = 0.25f;
    shadow->mPmaxPower = 6.0f;
    shadow->mBorderGradation = 0.5f;

    ShadowReceiverConstants depth{};
    // Width and height differ, so swapping them anywhere would show. This map is on the heap
    // because the shadow releases it, unlike the fixture's own maps.
    auto* map = new nDraw::Texture(512, 256, 1, 1, 14, 2, 0, nullptr, nullptr);
    ASSERT_EQ(map->getWidth(), 512u);
    shadow->mpDepthMap = map; // released with the shadow
    shadow->fillReceiverConstants(depth);
    EXPECT_EQ(depth.mMapSize[0], 512.0f);
    EXPECT_EQ(depth.mMapSize[1], 256.0f);
    EXPECT_EQ(depth.mInvMapSize[0], 1.0f / 512.0f);
    EXPECT_EQ(depth.mInvMapSize[1], 1.0f / 256.0f);
    EXPECT_EQ(depth.mInvBorderGradation, 2.0f);
    EXPECT_EQ(depth.mReceiverScale, 1024.0f);
    // Both variance settings were given values above, yet a depth map leaves their words at 0.
    // Only the map type decides which set is written.
    EXPECT_EQ(depth.mVarianceEpsilon, 0.0f);
    EXPECT_EQ(depth.mPmaxPower, 0.0f);

    // Variance maps take the variance terms instead of the map size.
    shadow->mShadowMapType = uShadow::kVarianceMap;
    ShadowReceiverConstants variance{};
    shadow->fillReceiverConstants(variance);
    EXPECT_EQ(variance.mMapSize[0], 0.0f);
    EXPECT_EQ(variance.mInvMapSize[1], 0.0f);
    EXPECT_EQ(variance.mVarianceEpsilon, 0.25f);
    EXPECT_EQ(variance.mPmaxPower, 6.0f);

    // A border of 0 (or a box extent of 0) would hand the shader an infinity.
    shadow->mBorderGradation = 0.0f;
    shadow->mLimitRangeEnable = true;
    shadow->mHasBox = true;
    // The middle extent is 0 and the other two are 1, so one row cannot be divided while its
    // neighbours can.
    const f32 flat[20] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 1, 0};
    std::memcpy(shadow->mBox, flat, sizeof(flat));
    ShadowReceiverConstants degenerate{};
    shadow->fillReceiverConstants(degenerate);
    EXPECT_EQ(degenerate.mInvBorderGradation, 0.0f);
    // The whole row is dropped to 0, not just the divided part. The row after it still gets 1 / 1
    // = 1, so one flat side does not affect the others.
    for (f32 word : degenerate.mLimitRange[1])
        EXPECT_EQ(word, 0.0f);
    EXPECT_EQ(degenerate.mLimitRange[2][2], 1.0f);
}

TEST_F(ShadowReceiversTest, BindCascadeFillsOnlyItsSlot) {
    ShadowReceiversKind* shadow = kind(uShadow::kKindSpot, 0, 7.0f);
    shadow->mpDepthMap = &mMapA;
    shadow->mKey.mWords[0] = SpotVarianceSample0; // not a cascade input
    shadow->mKey.mWords[2] = SpotVarianceCascade;
    shadow->mKey.mWords[3] = PCFFilter2;
    shadow->mKey.mWords[4] = PCFFilter1;
    shadow->mKey.mWords[5] = ReceiverCommon;
    // Names the option itself, which means back to the default. The foreign preset set on this
    // option just below makes the reset visible.
    shadow->mKey.mWords[6] = CascadeOption6[2]; // its own: the default
    shadow->mKey.mWords[7] = MappedSampler;
    d().setParameterEntry(CascadeOption6[2], PCFFilter0);
    // Opening a block for writing gives it a new address, so an unchanged address shows that a
    // slot was not opened. Slot 2 holds a null because it is the one expected to change and is not
    // compared.
    const f32* blocksBefore[4] = {block(CascadeReceiverBlock[0]), block(CascadeReceiverBlock[1]), nullptr,
                                  block(CascadeReceiverBlock[3])};
    const f32* infoBefore = block(kShadowInfoBlock);

    shadow->bindCascade(&d(), 2);

    // A cascade bind passes false to the kind, in contrast to applyShadow, which hands on what its
    // caller asked for.
    EXPECT_EQ(shadow->replaceFrustumSeen, std::vector<bool>{false});
    EXPECT_TRUE(holds(CascadeOption2[2], SpotVarianceCascade));
    EXPECT_TRUE(holds(CascadeOption3[2], PCFFilter2));
    EXPECT_TRUE(holds(CascadeOption4[2], PCFFilter1));
    EXPECT_TRUE(holds(CascadeOption5[2], ReceiverCommon));
    EXPECT_TRUE(holds(CascadeOption6[2], CascadeOption6[2]));
    EXPECT_TRUE(holds(CascadeSamplerState[2], MappedSampler));
    EXPECT_TRUE(holds(ReceiverOption0, ReceiverOption0));
    EXPECT_EQ(words(CascadeReceiverBlock[2]), expectedReceiverWords(7.0f));
    EXPECT_EQ(d().param(CascadeMapTexture[2]).value, address(&mMapA));
    for (u32 other : {0u, 1u, 3u}) {
        EXPECT_TRUE(untouched(CascadeOption2[other])) << other;
        EXPECT_TRUE(untouched(CascadeMapTexture[other])) << other;
        EXPECT_EQ(block(CascadeReceiverBlock[other]), blocksBefore[other]) << other;
    }
    EXPECT_TRUE(untouched(ShadowMapTexture));
    EXPECT_EQ(block(kShadowInfoBlock), infoBefore);

    // Slots past the fourth are not cascade slots.
    shadow->bindCascade(&d(), 4);
    // The kind was not called a second time, so slot 4 is refused before any constants are filled.
    // Indexing the slot tables with 4 would read past their four entries.
    EXPECT_EQ(shadow->replaceFrustumSeen.size(), 1u);
    EXPECT_EQ(source().checkBlockGuards(), "");
}

TEST_F(ShadowReceiversTest, ClearingASlotResetsItsSelectionButKeepsOptionsThreeAndFour) {
    for (u32 slot = 0; slot < 4; ++slot)
        dirtyCascade(slot, &mMapA);
    // The two options that survive are named in the test's title. Code that binds a slot later
    // cannot assume that they are on their defaults after a clear.
    clearCascadeParameters(&d(), 1);
    for (u32 option : {CascadeLimitRangeOption[1], CascadeOption2[1], CascadeOption5[1], CascadeOption6[1],
                       CascadeSamplerState[1]})
        EXPECT_TRUE(holds(option, option)) << option;
    EXPECT_TRUE(holds(CascadeOption3[1], PCFFilter2));
    EXPECT_TRUE(holds(CascadeOption4[1], PCFFilter2));
    EXPECT_TRUE(unbound(CascadeMapTexture[1]));
    for (u32 other : {0u, 2u, 3u}) {
        EXPECT_TRUE(holds(CascadeOption2[other], PCFFilter2)) << other;
        EXPECT_EQ(d().param(CascadeMapTexture[other]).value, address(&mMapA)) << other;
    }

    // Slot 4 changes nothing.
    std::vector<ShaderParamSlot> before;
    // A snapshot of every parameter, value and tag, so that a write to any of them by the two
    // calls below is noticed, not just one to a cascade input.
    for (u32 i = 0; i < TestDrawSource::kParamCount; ++i)
        before.push_back(d().param(i));
    clearCascadeParameters(&d(), 4);
    // The slot is valid this time and the context is missing; the call has to return without doing
    // anything.
    clearCascadeParameters(nullptr, 0);
    for (u32 i = 0; i < TestDrawSource::kParamCount; ++i) {
        EXPECT_EQ(d().param(i).value, before[i].value) << i;
        EXPECT_EQ(d().param(i).tag, before[i].tag) << i;
    }
}

TEST_F(ShadowReceiversTest, AReceiverOfGroupOneOnlyGetsTwoShadowsInSlotsTwoAndThree) {
    // A spot shadow in the other group, present to be passed over: the mask 2 below names group 1
    // alone.
    kind(uShadow::kKindSpot, 0, 100.0f);
    std::vector<ShadowReceiversKind*> group1 = {kind(uShadow::kKindSpot, 1, 10.0f),
                                                kind(uShadow::kKindSpot, 1, 20.0f),
                                                kind(uShadow::kKindSpot, 1, 30.0f)};
    for (ShadowReceiversKind* shadow : group1)
        shadow->mpDepthMap = &mMapA;
    sort();
    for (u32 slot = 0; slot < 4; ++slot)
        dirtyCascade(slot, &mMapB);
    const f32* blocksBefore[2] = {block(CascadeReceiverBlock[0]), block(CascadeReceiverBlock[1])};

    // Bit g of the mask stands for group g, whose shadows go into slots 2g and 2g + 1. Three
    // shadows qualify and the counts given are 5, yet a group has just two slots, so the third is
    // left out.
    mScene.bindShadowCascades(&d(), 2, 5, 5, nullptr);

    for (u32 slot : {0u, 1u}) {
        SCOPED_TRACE(slot);
        EXPECT_TRUE(holds(CascadeOption2[slot], CascadeOption2[slot]));
        EXPECT_TRUE(holds(CascadeSamplerState[slot], CascadeSamplerState[slot]));
        EXPECT_TRUE(unbound(CascadeMapTexture[slot]));
        // The slots of the group that was not asked for are cleared but their constant blocks are
        // not opened, which saves block memory for each receiver.
        EXPECT_EQ(block(CascadeReceiverBlock[slot]), blocksBefore[slot]);
    }
    // Shadows of one kind keep the scene's order, which goes by address: the first two bind.
    std::vector<ShadowReceiversKind*> ordered = group1;
    // Addresses differ from run to run, so the expected order is worked out with the scene's own
    // sort key and not taken from the order of creation.
    std::sort(ordered.begin(), ordered.end(),
              [](cUnit* a, cUnit* b) { return sScene::sortKeyOf(a) < sScene::sortKeyOf(b); });
    EXPECT_EQ(words(CascadeReceiverBlock[2]), expectedReceiverWords(ordered[0]->mMarker));
    EXPECT_EQ(words(CascadeReceiverBlock[3]), expectedReceiverWords(ordered[1]->mMarker));
    for (u32 slot : {2u, 3u})
        EXPECT_EQ(d().param(CascadeMapTexture[slot]).value, address(&mMapA)) << slot;
    // The shadow without a slot was not even asked for its constants.
    EXPECT_TRUE(ordered[2]->replaceFrustumSeen.empty());
}

TEST_F(ShadowReceiversTest, ThePointAndSpotShadowsOfAGroupAreBoundSpotFirst) {
    for (s32 group : {0, 1}) {
        SCOPED_TRACE(group);
        // The point shadow is created first on purpose, so that spot before point cannot come from
        // the order of creation.
        ShadowReceiversKind* point = kind(uShadow::kKindPoint, group, 40.0f);
        ShadowReceiversKind* spot = kind(uShadow::kKindSpot, group, 30.0f);
        point->mKey.mWords[2] = PointCascade;
        spot->mKey.mWords[2] = SpotDepthCascade;
        sort();
        // In the second round the shadows of group 0 are still in the scene. The mask 1u << 1 = 2
        // keeps them out, and the first slot becomes 1 * 2 = 2.
        mScene.bindShadowCascades(&d(), 1u << group, 2, 2, nullptr);
        const u32 first = static_cast<u32>(group) * 2;
        EXPECT_EQ(words(CascadeReceiverBlock[first]), expectedReceiverWords(30.0f));
        EXPECT_EQ(words(CascadeReceiverBlock[first + 1]), expectedReceiverWords(40.0f));
        EXPECT_TRUE(holds(CascadeOption2[first], SpotDepthCascade));
        EXPECT_TRUE(holds(CascadeOption2[first + 1], PointCascade));
    }
}

TEST_F(ShadowReceiversTest, AShadowThatMissesTheReceiversSphereLeavesItsSlotToTheNext) {
    ShadowReceiversKind* missing = kind(uShadow::kKindSpot, 0, 10.0f);
    missing->mAffects = false;
    ShadowReceiversKind* hitting = kind(uShadow::kKindPoint, 0, 20.0f);
    sort();
    // Sorting the scene asks no shadow about any sphere, so the entries checked below come from
    // the binding itself.
    ASSERT_TRUE(hitting->spheresSeen.empty());
    ShadowReceiversBounded receiver;
    mScene.bindShadowCascades(&d(), 1, 2, 0, &receiver);
    EXPECT_EQ(missing->spheresSeen, (std::vector<std::vector<f32>>{{1.0f, 2.0f, 3.0f, 4.0f}}));
    // The spot shadow would come first, but it is skipped without using up slot 0. The point
    // shadow moves up into it and slot 1 stays without a map.
    EXPECT_EQ(words(CascadeReceiverBlock[0]), expectedReceiverWords(20.0f));
    EXPECT_EQ(hitting->replaceFrustumSeen, std::vector<bool>{false});
    EXPECT_TRUE(missing->replaceFrustumSeen.empty());
    EXPECT_TRUE(unbound(CascadeMapTexture[1]));

    // A receiver without bounds takes every shadow without asking.
    mScene.bindShadowCascades(&d(), 1, 2, 0, nullptr);
    // Still one sphere from the call before. With no receiver given isAffecting is not called, so
    // even a shadow that would refuse gets its slot.
    EXPECT_EQ(missing->spheresSeen.size(), 1u);
    EXPECT_EQ(words(CascadeReceiverBlock[0]), expectedReceiverWords(10.0f));
    EXPECT_EQ(words(CascadeReceiverBlock[1]), expectedReceiverWords(20.0f));
}

TEST_F(ShadowReceiversTest, TheShadowFrustumEndsAtTheGivenDistance) {
    // 90 degrees wide, near 1 and far 1000.
    const f32 n = 1.0f, f = 1000.0f;
    Matrix44 projection{};
    projection.m[0][0] = 1.0f;
    projection.m[1][1] = 1.0f;
    // Points are row vectors and depth runs from 0 to 1. At z = -1 the depth is (-1000 + 1000) /
    // -999 = 0, and at z = -1000 it is 1000 / 1000 = 1.
    projection.m[2][2] = f / (n - f);
    projection.m[2][3] = -1.0f;
    projection.m[3][2] = n * f / (n - f);
    // The eye has to map to the origin of the view. In the second case view z is x + 5, so x = -5
    // gives 0 and the cut at x = -55 gives -50.
    const struct {
        const char* name;
        Matrix44 view;
        Vector3 eye, forward; // the cut lies 50 ahead of the eye
    } cases[] = {
        {"at (0, 0, 10) looking down -z",
         {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, -10, 1}}},
         {0, 0, 10, 0},
         {0, 0, -1, 0}},
        {"at (-5, 0, 0) looking down -x",
         {{{0, 0, 1, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 5, 1}}},
         {-5, 0, 0, 0},
         {-1, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uShadow::writeShadowFrustum(&d(), c.view, projection, 50.0f);
        const f32* planes = d().getFrustumPlanes();
        ASSERT_NE(planes, nullptr);
        // Signed distance from a plane to the point that lies the given length ahead of the eye;
        // positive means inside.
        auto distance = [&](u32 plane, f32 along) {
            const f32* p = planes + plane * 4;
            const f32 x = c.eye.x + c.forward.x * along, y = c.eye.y + c.forward.y * along,
                      z = c.eye.z + c.forward.z * along;
            return p[0] * x + p[1] * y + p[2] * z + p[3];
        };
        // One unit before the cut gives +1 and one unit behind gives -1. That the numbers are
        // exactly one also shows that the plane's normal has unit length.
        EXPECT_NEAR(distance(kFrustumFar, 49.0f), 1.0f, 1e-3f);
        EXPECT_NEAR(distance(kFrustumFar, 51.0f), -1.0f, 1e-3f);
        // The other planes are the projection's own.
        f32 camera[kFrustumBlockWords];
        // The reference is built from the uncut projection, so its far plane lies at 1000 and has
        // to be left out of the comparison below.
        buildFrustumPlanes(camera, inverseOrIdentity(multiply(c.view, projection)),
                           isMirroredProjection(projection));
        for (u32 i = 0; i < kFrustumBlockWords; ++i) {
            if (i / 4 != kFrustumFar) {
                EXPECT_NEAR(planes[i], camera[i], 1e-4f) << i;
            }
        }
        // Every plane faces in: a point just short of the cut on the axis is inside them all.
        for (u32 plane = 0; plane < kFrustumPlaneCount; ++plane)
            EXPECT_GT(distance(plane, 49.0f), 0.0f) << plane;
    }
}

TEST_F(ShadowReceiversTest, TheReceivePassDrawsTheReceiversWithTheShadowBound) {
    // The pass draws through the unit manager, which asks the installed services for the draw
    // selection. They have to be in place before the first drawReceivers.
    ShadowReceiversRenderServices render;
    // The draw mode carries the receiver bit of a group: 4 for group 0 and 256 for group 1. The
    // shadow is in group 1, so the first probe must stay empty throughout.
    ShadowReceiversProbe* group0Receiver = add(new ShadowReceiversProbe(4));
    ShadowReceiversProbe* group1Receiver = add(new ShadowReceiversProbe(256));
    ShadowReceiversKind* shadow = kind(uShadow::kKindSpot, 1, 3.0f);
    shadow->mpDepthMap = &mMapA;
    nDraw::Scene scene;
    mUnits.move(); // alive from here

    // No scene bound, a scene without the light-mask bit, a mapped shadow: no pass.
    shadow->drawReceivers(&d());
    d().mpScene = &scene;
    // Three conditions are tried one after another, each with the earlier ones already met, so
    // each call is stopped by the one thing that is still wrong.
    shadow->drawReceivers(&d());
    scene.mAttributes = nDraw::Scene::kAttrLightMask;
    shadow->mMappedToLight = true;
    shadow->drawReceivers(&d());
    EXPECT_TRUE(group1Receiver->tags.empty());

    shadow->mMappedToLight = false;
    shadow->drawReceivers(&d());
    EXPECT_TRUE(group0Receiver->tags.empty());
    EXPECT_EQ(group1Receiver->tags, std::vector<u16>{256});
    EXPECT_EQ(group1Receiver->maps, std::vector<uintptr_t>{address(&mMapA)});
    // A single entry, although drawReceivers has been called four times by now: the three refused
    // calls did not bind the shadow at all.
    EXPECT_EQ(shadow->replaceFrustumSeen, std::vector<bool>{true});
    // A shadow limited to its range box is bound limited for its receivers.
    shadow->mLimitRangeEnable = true;
    shadow->drawReceivers(&d());
    ASSERT_EQ(group1Receiver->limitRange.size(), 2u);
    // The first pass ran without the limit and the second with it, so the value the receiver saw
    // has to change between its two draws.
    EXPECT_NE(group1Receiver->limitRange[1], group1Receiver->limitRange[0]);
    EXPECT_EQ(group1Receiver->limitRange[1], source().mDefaults[LimitRangeOn].value);
    // What the pass bound is put back when it ends.
    EXPECT_TRUE(untouched(ShadowMapTexture));
    EXPECT_EQ(d().mViewMask, 1u);
    // The scene is a local of this test while the context belongs to the fixture, so the pointer
    // is taken away before the scene is gone.
    d().mpScene = nullptr;
}

} // namespace
