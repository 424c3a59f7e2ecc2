// The shadow unit base: the property setters that rebuild the maps, the blur kernels of variance
// maps, the cache counter, the caster tag and pass, and which properties each kind lists.
#include "engine/scene/lighting/shadow.h"

#include "engine/core/reflection/property_list.h"
#include "engine/render/device/render_state.h"
#include "engine/render/tests/draw_test_source.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A kind that counts what the base asks of it.
class CountingShadow : public uShadow {
public:
    // The kind is stored at construction, before any list is built, because the common properties
    // registered below differ from kind to kind.
    explicit CountingShadow(u32 kind = kKindSpot) { mShadowKind = kind; }
    void registerProperties(DvPropertyList* list) override { registerCommonProperties(list); }
    // Counts rebuilds that would really make maps. A call that arrives before init() or during
    // standby leaves the count alone, so the tests can compare created with exact numbers.
    void createMaps() override {
        if (mInitialized && !mStandBy)
            ++created;
    }
    void releaseExtraMaps() override { ++released; }
    void renderShadowMap(cDraw*) override { ++rendered; }
    u32 created = 0, released = 0, rendered = 0;
};

DvProperty* shadowProperty(DvPropertyList& list, const char* name) {
    return list.findByName(name);
}

TEST(ShadowBase, MapSizeIsRaisedToAMultipleOf32AndRebuildsOnlyWhenItChanges) {
    CountingShadow shadow;
    shadow.init();
    ASSERT_EQ(shadow.created, 1u);
    // Rounding goes up to the next multiple: 500 / 32 is 15.6, so 16 * 32 = 512. Below, 513 needs
    // 17 * 32 = 544.
    shadow.setMapSize(500);
    EXPECT_EQ(shadow.getMapSize(), 512u);
    // 512 is the default: nothing to rebuild.
    EXPECT_EQ(shadow.created, 1u);
    shadow.setMapSize(513);
    EXPECT_EQ(shadow.getMapSize(), 544u);
    EXPECT_EQ(shadow.created, 2u);
    // Over init(), the unchanged size and the one real change, the extra maps are released exactly
    // once.
    EXPECT_EQ(shadow.released, 1u);
    shadow.setMapSize(544);
    EXPECT_EQ(shadow.created, 2u);
    // The smallest size is one whole step of 32, so a request of 1 does not end up as 0.
    shadow.setMapSize(1);
    EXPECT_EQ(shadow.getMapSize(), 32u);
}

TEST(ShadowBase, GaussianKernelsAreNormalisedAndTheFixedOnesHalveTheCentre) {
    CountingShadow shadow;
    // Type 0 with dispersion 2: exp(-x^2 / 8) for x = -2..2.
    shadow.setDispersion(2.0f);
    // The unnormalised weights are about 0.607, 0.882, 1, 0.882, 0.607, which sum to 3.978. After
    // division the centre is about 0.251 and the ends 0.153.
    f64 expected[5], sum = 0.0;
    for (int k = 0; k < 5; ++k) {
        const f64 x = k - 2;
        expected[k] = std::exp(-(x * x) / 8.0);
        sum += expected[k];
    }
    for (int k = 0; k < 5; ++k)
        EXPECT_NEAR(shadow.mBlurWeights[k], expected[k] / sum, 1e-6) << k;
    // The array has 11 slots whatever the type, and those past the kernel must read exactly 0.
    for (int k = 5; k < 11; ++k)
        EXPECT_EQ(shadow.mBlurWeights[k], 0.0f) << k;

    // The outer taps share one weight and the centre has half of it: 2/5 and 1/5, 2/9 and 1/9,
    // 2/13 and 1/13, so each of these sums to 1. Type 7 leaves all slots at zero.
    struct Case {
        u32 type;
        std::vector<f32> weights;
    } fixed[] = {
        {4, {0.4f, 0.2f, 0.4f}},
        {5, {0.22222222f, 0.22222222f, 0.11111111f, 0.22222222f, 0.22222222f}},
        {6, {0.15384616f, 0.15384616f, 0.15384616f, 0.07692308f, 0.15384616f, 0.15384616f, 0.15384616f}},
        {7, {0.0f}},
    };
    // One shadow goes through all the types, so weights left over from the previous type would
    // show. Going from type 0 with 5 taps to type 4 with 3 must clear slots 3 and 4.
    for (const Case& c : fixed) {
        SCOPED_TRACE(c.type);
        shadow.setBlurType(c.type);
        for (size_t k = 0; k < 11; ++k)
            EXPECT_EQ(shadow.mBlurWeights[k], k < c.weights.size() ? c.weights[k] : 0.0f) << k;
    }
    // Types 1-3: 7, 9 and 11 taps summing to 1, symmetric.
    for (u32 type = 1; type <= 3; ++type) {
        SCOPED_TRACE(type);
        shadow.setBlurType(type);
        // Type 1 gives 2 * 3 + 1 = 7 taps and type 3 gives 11, which fills the array. The
        // dispersion is still the 2 set above.
        const u32 taps = 2 * (type + 2) + 1;
        f64 total = 0.0;
        for (u32 k = 0; k < 11; ++k) {
            total += shadow.mBlurWeights[k];
            if (k >= taps) {
                EXPECT_EQ(shadow.mBlurWeights[k], 0.0f);
            }
        }
        EXPECT_NEAR(total, 1.0, 1e-6);
        EXPECT_EQ(shadow.mBlurWeights[0], shadow.mBlurWeights[taps - 1]);
    }
    // A dispersion of 0 would divide by zero: the centre tap alone.
    shadow.setBlurType(0);
    // The type is set back to 0 first because it decides which slot is the centre: with 5 taps
    // that is slot 2.
    shadow.setDispersion(0.0f);
    EXPECT_EQ(shadow.mBlurWeights[2], 1.0f);
    EXPECT_EQ(shadow.mBlurWeights[1], 0.0f);
}

TEST(ShadowBase, PcfTypeReadsZeroOnVarianceMapsAndTheStoredValueOnDepthMaps) {
    CountingShadow shadow;
    shadow.setPCFType(3);
    EXPECT_EQ(shadow.getPCFType(), 3u);
    // The variance map hides the stored type without overwriting it, so going back to a depth map
    // reads 3 again with no further set.
    shadow.setShadowMapType(uShadow::kVarianceMap);
    EXPECT_EQ(shadow.getPCFType(), 0u);
    shadow.setShadowMapType(uShadow::kDepthMap);
    EXPECT_EQ(shadow.getPCFType(), 3u);
}

TEST(ShadowBase, EachKindListsOnlyItsOwnOptionalProperties) {
    // Deferred and cache entries never occur together in these rows, and the uniform kind has
    // neither.
    struct Case {
        u32 kind;
        bool deferred, cache;
    } cases[] = {{uShadow::kKindLightSpace, true, false},
                 {uShadow::kKindStable, true, false},
                 {uShadow::kKindUniform, false, false},
                 {uShadow::kKindSpot, false, true},
                 {uShadow::kKindPoint, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        CountingShadow shadow(c.kind);
        DvPropertyList list;
        shadow.registerProperties(&list);
        EXPECT_EQ(shadowProperty(list, "mDeferredShadow") != nullptr, c.deferred);
        EXPECT_EQ(shadowProperty(list, "ShadowMapCacheEnable") != nullptr, c.cache);
        // These entries must be present for every kind in the table, whatever its optional ones
        // are.
        for (const char* always : {"mShadowGroup", "mMapSize", "mManagedType", "mVSMBlurType", "mPCFType",
                                   "mBorderGradation", "mpDepthMap"})
            EXPECT_NE(shadowProperty(list, always), nullptr) << always;
    }
}

TEST(ShadowBase, TheOldBiasNameWritesTheDistanceScaledBiasAndIsNeverSaved) {
    CountingShadow shadow;
    DvPropertyList list;
    shadow.registerProperties(&list);
    DvProperty* alias = shadowProperty(list, "mShadowSlopeDepthBias");
    DvProperty* saved = shadowProperty(list, "mShadowDistanceScaledDepthBias");
    ASSERT_NE(alias, nullptr);
    ASSERT_NE(saved, nullptr);
    // The value is written through the alias and read through the field and the other entry, which
    // proves that both names reach the same storage.
    alias->setF32(0.75f);
    EXPECT_EQ(shadow.mShadowDistanceScaledDepthBias, 0.75f);
    EXPECT_EQ(saved->getF32(), 0.75f);
    EXPECT_NE(alias->attributes() & PropertyAttribute::Transient, 0u);
    EXPECT_EQ(saved->attributes() & PropertyAttribute::Transient, 0u);
    DvProperty* drawEnable = shadowProperty(list, "mDrawEnable");
    ASSERT_NE(drawEnable, nullptr);
    EXPECT_NE(drawEnable->attributes() & PropertyAttribute::Transient, 0u);
}

TEST(ShadowBase, StandbyHoldsNoMapsAndDrawsNothingUntilCleared) {
    TestDrawSource source;
    TestDrawContext context;
    cDraw& draw = *context.draw;
    CountingShadow shadow;
    // Standby is set before init(), so init() has to leave the maps unmade. Clearing it later
    // makes them.
    shadow.setStandBy(true);
    shadow.init();
    EXPECT_EQ(shadow.created, 0u);
    // Flag 1 has bit 0 set and counts as a caster tag; the 4 used further down is binary 100, with
    // bit 0 clear.
    draw.pushTag(1, "Caster");
    shadow.draw(&draw);
    EXPECT_EQ(shadow.rendered, 0u);
    shadow.setStandBy(false);
    EXPECT_EQ(shadow.created, 1u);
    shadow.draw(&draw);
    EXPECT_EQ(shadow.rendered, 1u);
    draw.popTag();
    // Outside a caster tag (flag bit 0 clear) nothing is rendered.
    draw.pushTag(4, "Receive");
    shadow.draw(&draw);
    EXPECT_EQ(shadow.rendered, 1u);
    draw.popTag();
    // Standing by again releases the maps.
    const u32 released = shadow.released;
    // Compared with the count taken just before, as the earlier steps may have released maps too.
    shadow.setStandBy(true);
    EXPECT_EQ(shadow.released, released + 1);
    EXPECT_EQ(shadow.getDrawMode(), 1u);
}

TEST(ShadowBase, TheCasterTagMarksTheShadowGroupsPass) {
    TestDrawSource source;
    TestDrawContext context;
    cDraw& draw = *context.draw;
    CountingShadow shadow;
    // Group 0 marks the pass with bit 3 (8) and group 1 with bit 9 (512). The tag is popped each
    // round so that the next one does not nest inside it.
    for (const auto& [group, flags] : {std::pair{0, 8u}, std::pair{1, 512u}}) {
        shadow.mShadowGroup = group;
        shadow.beginCasterTag(&draw, nullptr);
        EXPECT_EQ(draw.mViewMask, flags) << group;
        draw.popTag();
    }
}

TEST(ShadowBase, TheCacheCounterRestartsOnlyWhenItHasRunOutAndZeroInvalidates) {
    // A counter of 0 or 1 has run out and restarts at n + 1, so n = 3 gives 4. From 2 upwards it
    // keeps its value, even when n is smaller, as in 5 with n = 1. An n of 0 clears both the
    // counter and the valid flag.
    struct Case {
        u32 counter, n;
        u32 after;
    } cases[] = {{0, 3, 4}, {1, 3, 4}, {2, 3, 2}, {5, 1, 5}, {0, 0, 0}, {4, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.counter) + " " + std::to_string(c.n));
        CountingShadow shadow;
        shadow.mCacheCounter = c.counter;
        shadow.mCacheValid = true;
        shadow.setCacheCounter(c.n);
        EXPECT_EQ(shadow.mCacheCounter, c.after);
        EXPECT_EQ(shadow.mCacheValid, c.n != 0);
    }
}

TEST(ShadowBase, ManagementRebuildsAndDrawsByTheManagedFlagWhileManaged) {
    CountingShadow shadow;
    shadow.init();
    shadow.mCacheValid = true;
    shadow.mCacheCounter = 3;
    shadow.mDrawEnable = false;
    // Entering management rebuilds once and drops the cache, but leaves the unit's own draw flag
    // as it was.
    shadow.setManagedType(1);
    EXPECT_EQ(shadow.created, 2u);
    EXPECT_FALSE(shadow.mCacheValid);
    EXPECT_EQ(shadow.mCacheCounter, 0u);
    EXPECT_FALSE(shadow.mDrawEnable);
    // Leaving management turns the unit's own draw flag back on, although it was false throughout.
    // The repeated 0 changes nothing, so created ends at 3: init() and two real changes.
    shadow.setManagedType(0);
    EXPECT_TRUE(shadow.mDrawEnable);
    shadow.setManagedType(0);
    EXPECT_EQ(shadow.created, 3u);
}

TEST(ShadowBase, DrawableWhenAliveWithBothDrawBitsAndTheFlagOfItsManagement) {
    // In every row own and managedFlag are opposites, so reading the flag of the wrong management
    // state gives the wrong answer.
    struct Case {
        const char* what;
        u32 life;
        bool draw, drawEnable;
        u32 managed;
        bool own, managedFlag;
        bool drawable;
    } cases[] = {
        {"unmanaged, drawing", 2, true, true, 0, true, false, true},
        {"unmanaged, draw enable off", 2, true, true, 0, false, true, false},
        {"managed: its own flag", 2, true, true, 1, false, true, true},
        {"managed, its flag off", 2, true, true, 1, true, false, false},
        {"not alive yet", 1, true, true, 0, true, false, false},
        {"a draw bit off", 2, false, true, 0, true, false, false},
        {"the other draw bit off", 2, true, false, 0, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CountingShadow shadow;
        shadow.setBeFlag(c.life);
        shadow.setDraw(c.draw);
        shadow.setDrawEnable(c.drawEnable);
        shadow.mManagedType = c.managed;
        shadow.mDrawEnable = c.own;
        shadow.mManagedDrawEnable = c.managedFlag;
        EXPECT_EQ(shadow.isCacheDrawable(), c.drawable);
    }
}

TEST(ShadowBase, ThreeCasterRasterizerStatesOneForEachCullCode) {
    CountingShadow shadow;
    for (u32 i = 0; i < 3; ++i) {
        ASSERT_NE(shadow.mRasterStates[i], nullptr) << i;
        EXPECT_EQ(shadow.mRasterDescs[i], nDraw::shadowCasterRasterizerDescription(i));
        // Cull code i in bits 3-5 of the first word, solid fill and bit 8.
        u32 word = 0;
        // Copied out with memcpy because the description is raw data, which may not be aligned or
        // typed as a u32.
        std::memcpy(&word, shadow.mRasterDescs[i].data(), 4);
        // Code 2, for example, is stored as 2 << 3 = 16.
        EXPECT_EQ((word >> 3) & 7u, i);
    }
    EXPECT_NE(shadow.mRasterStates[1]->mState.cullMode(), shadow.mRasterStates[0]->mState.cullMode());
    EXPECT_NE(shadow.mRasterStates[2]->mState.cullMode(), shadow.mRasterStates[1]->mState.cullMode());
}

TEST(ShadowBase, MappedToALightOnlyWhenMappedAndFollowingIt) {
    CountingShadow shadow;
    auto* light = reinterpret_cast<uLight*>(&shadow); // compared, never read
    shadow.mpTargetLight = light;
    EXPECT_FALSE(shadow.isMappedTo(light));
    shadow.setMappedToLight(true);
    EXPECT_TRUE(shadow.isMappedTo(light));
    EXPECT_FALSE(shadow.isMappedTo(nullptr));
    // The mapped flag is set and both pointers are null, hence equal, yet a missing light must not
    // count as a match.
    shadow.mpTargetLight = nullptr;
    EXPECT_FALSE(shadow.isMappedTo(nullptr));
}

} // namespace
