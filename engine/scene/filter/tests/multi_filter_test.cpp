// The multi filters and the effect system's filter groups: entries, ranking, the draw order,
// self-removal, and one unit per requested view.

#include "engine/app/unit/unit_manager.h"
#include "engine/render/effect/effect_system.h"
#include "engine/scene/filter/multi_filter.h"
#include "engine/scene/scene_classes.h"
#include "engine/scene/tests/blur_family_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Makes one candidate for the ranking cases. Only the first source id is set, and it defaults to
// 0, so a case that does not name a source ties on it.
FilterEntryRank rankOf(s32 index, u32 primary, u32 secondary, s32 distance, f32 weight, u32 source = 0) {
    FilterEntryRank rank;
    rank.mIndex = index;
    rank.mPrimaryKey = primary;
    rank.mSecondaryKey = secondary;
    rank.mDistance = distance;
    rank.mWeight = weight;
    rank.mSourceId[0] = source;
    return rank;
}

// Reads the slots from best to worst as candidate indices. A slot that was never filled shows as
// -1, so an expected order has four numbers even for two candidates.
std::vector<s32> orderOf(const FilterEntryRanking& ranking) {
    std::vector<s32> order;
    for (const FilterEntryRank& slot : ranking.mSlot)
        order.push_back(slot.mIndex);
    return order;
}

// In the cases that test a single key the winner is added second, so insertion order alone cannot
// give the expected {1, 0}. The tie case is the reverse: a later equal must not move ahead of an
// earlier one.
TEST(FilterEntryRanking, KeysThenDistanceThenWeightThenSourceDecide) {
    const struct {
        const char* what;
        std::vector<FilterEntryRank> candidates;
        std::vector<s32> order;
    } cases[] = {
        {"a higher primary key beats any distance or weight",
         {rankOf(0, 1, 9, 0, 5.0f), rankOf(1, 2, 0, 1000, 0.1f)},
         {1, 0, -1, -1}},
        {"the secondary key among equal primaries",
         {rankOf(0, 1, 1, 0, 1.0f), rankOf(1, 1, 2, 50, 0.5f)},
         {1, 0, -1, -1}},
        {"the nearer one among equal keys",
         {rankOf(0, 0, 0, 20, 1.0f), rankOf(1, 0, 0, 10, 0.5f)},
         {1, 0, -1, -1}},
        {"the heavier one at equal distance",
         {rankOf(0, 0, 0, 5, 0.5f), rankOf(1, 0, 0, 5, 0.9f)},
         {1, 0, -1, -1}},
        {"the higher source id last",
         {rankOf(0, 0, 0, 5, 1.0f, 1), rankOf(1, 0, 0, 5, 1.0f, 2)},
         {1, 0, -1, -1}},
        {"two equal candidates: the first added ranks higher",
         {rankOf(0, 0, 0, 5, 1.0f), rankOf(1, 0, 0, 5, 1.0f)},
         {0, 1, -1, -1}},
        {"a fifth that beats nobody is dropped",
         {rankOf(0, 0, 0, 0, 0.9f), rankOf(1, 0, 0, 0, 0.8f), rankOf(2, 0, 0, 0, 0.7f),
          rankOf(3, 0, 0, 0, 0.6f), rankOf(4, 0, 0, 0, 0.1f)},
         {0, 1, 2, 3}},
        {"a better fifth pushes the last out",
         {rankOf(0, 0, 0, 0, 0.9f), rankOf(1, 0, 0, 0, 0.8f), rankOf(2, 0, 0, 0, 0.7f),
          rankOf(3, 0, 0, 0, 0.6f), rankOf(4, 0, 0, 0, 0.85f)},
         {0, 4, 1, 2}},
    };
    for (const auto& c : cases) {
        FilterEntryRanking ranking;
        ranking.clear();
        for (const FilterEntryRank& candidate : c.candidates)
            ranking.insert(candidate);
        // In the last case 0.85 lands between 0.9 and 0.8. Candidates 1 and 2 move down a slot and
        // candidate 3, at 0.6, falls off the end, which leaves {0, 4, 1, 2}.
        EXPECT_EQ(orderOf(ranking), c.order) << c.what;
    }
}

class MultiFilterTest : public BlurFamilyTest {
protected:
    MultiFilterTest() {
        registerSceneClasses();
        usePixelProjection();
    }
    // A request that differs from its siblings only in view mask, factor and source, so a test can
    // tell entries apart by those alone.
    static FilterRequestOf<ColorCorrectParam> colourRequest(u32 viewMask, f32 factor, u32 source) {
        FilterRequestOf<ColorCorrectParam> request;
        request.mHead.mViewMask = viewMask;
        // The same factor in each view slot keeps the request's strength independent of the view
        // that is drawn.
        for (f32& f : request.mHead.mViewFactor)
            f = factor;
        request.mHead.mSourceId[0] = source;
        request.mParam.mGamma = {0.5f, 0.5f, 0.5f, 0.0f}; // something to draw
        return request;
    }
};

TEST_F(MultiFilterTest, DrawMaxAndEntryCountFollowTheirRules) {
    uMultiColorCorrectFilter filter;
    // The stored value is held to 1..4: 9 comes down to 4 and 0 goes up to 1.
    const struct { u32 value, stored; } drawMax[] = {{9, 4}, {0, 1}, {3, 3}, {4, 4}};
    for (const auto& c : drawMax) {
        filter.setDrawMax(c.value);
        EXPECT_EQ(filter.mDrawMax, c.stored) << c.value;
    }
    filter.setEntryCount(3);
    ASSERT_TRUE(filter.hasEntryArray());
    ASSERT_TRUE(filter.addRequest(colourRequest(1, 1.0f, 7)));
    nDraw::Texture* toneMap = filter.paramOf(0)->mpToneMap;
    ASSERT_NE(toneMap, nullptr) << "a new source makes the entry's resources";
    // The raw address is kept so that a rebuilt array can be told from a reused one.
    const void* entries = filter.mpEntries;
    filter.setEntryCount(3);
    EXPECT_EQ(filter.mpEntries, entries);
    EXPECT_EQ(filter.paramOf(0)->mpToneMap, toneMap) << "the same count keeps entries and resources";
    EXPECT_EQ(filter.mEntry, 1u);
    // A different count starts over: the used count falls back to 0 and entry 0 reads 0xFFFFFFFF
    // in place of source 7. Pointers taken from the old entries must not be used after this.
    filter.setEntryCount(2);
    EXPECT_EQ(filter.mDrawNum, 2u);
    EXPECT_EQ(filter.mEntry, 0u);
    EXPECT_EQ(filter.getEntry(0)->mSourceId[0], 0xFFFFFFFFu);
    // A count of zero leaves no array, and addRequest() then reports false instead of storing
    // anything.
    filter.setEntryCount(0);
    EXPECT_FALSE(filter.hasEntryArray());
    EXPECT_FALSE(filter.addRequest(colourRequest(1, 1.0f, 7)));
    // An array that cannot be had: the count is kept, nothing can be added.
    filter.setEntryCount(0xFFFFFFFFu);
    // mDrawNum alone does not say whether entries exist, since it keeps the requested count here.
    // hasEntryArray() is the test to use.
    EXPECT_EQ(filter.mDrawNum, 0xFFFFFFFFu);
    EXPECT_FALSE(filter.hasEntryArray());
    EXPECT_FALSE(filter.addRequest(colourRequest(1, 1.0f, 7)));
}

TEST_F(MultiFilterTest, TheBestEntriesDrawBestLastAndASurplusIsRefused) {
    bindScene();
    d().mDrawMode = 0;
    uMultiColorCorrectFilter filter;
    filter.setDrawView(1);
    filter.setEntryCount(6);
    filter.setDrawMax(3);
    // The six requests share their keys and distance, so weight decides. With a draw maximum of 3,
    // the entries 0.9, 0.7 and 0.5 are kept.
    const f32 weights[6] = {0.2f, 0.9f, 0.5f, 0.0f, 0.7f, 0.1f};
    for (u32 i = 0; i < 6; ++i)
        ASSERT_TRUE(filter.addRequest(colourRequest(1, weights[i], i)));
    // The refusal goes by the number of entries used. A weight of 1.0 does not push out a weaker
    // entry at this stage; weights count only when drawing.
    EXPECT_FALSE(filter.addRequest(colourRequest(1, 1.0f, 9))) << "every entry of the frame is used";
    filter.draw(&d());
    std::vector<f32> drawn;
    for (u32 key : drawKeys())
        drawn.push_back(blockAt(key, 673)[3]); // the colour blend carries the factor
    // The order is the reverse of the ranking: the weakest kept entry draws first and the
    // strongest last, over the others.
    EXPECT_EQ(drawn, (std::vector<f32>{0.5f, 0.7f, 0.9f}));
}

// Two things decide the weight: the entry's mask must share the filter's draw view, and the draw
// mode must have a view factor.
TEST_F(MultiFilterTest, AnEntryForAnotherViewWeighsNothing) {
    uMultiBloomFilter filter;
    filter.setDrawView(1u << 2);
    filter.setEntryCount(1);
    FilterRequestOf<BloomParam> request;
    request.mHead.mViewMask = 1u << 1;
    request.mHead.mViewFactor[0] = 1.0f;
    ASSERT_TRUE(filter.addRequest(request));
    d().mDrawMode = 0;
    EXPECT_EQ(filter.entryWeight(&d(), filter.getEntry(0)), 0.0f);
    // getEntry() gives the stored entry itself, so changing its mask here changes the next weight
    // without a new request.
    filter.getEntry(0)->mViewMask = 1u << 2;
    EXPECT_EQ(filter.entryWeight(&d(), filter.getEntry(0)), 1.0f);
    d().mDrawMode = 9;
    EXPECT_EQ(filter.entryWeight(&d(), filter.getEntry(0)), 0.0f) << "no view factor past view 7";
}

TEST_F(MultiFilterTest, AFrameWithoutEntriesEndsTheUnit) {
    uMultiGodRaysFilter filter;
    filter.setEntryCount(2);
    filter.move(); // the first move only starts it
    EXPECT_TRUE(filter.mStarted);
    EXPECT_TRUE(filter.isAlive());
    FilterRequestOf<GodRaysParam> request;
    ASSERT_TRUE(filter.addRequest(request));
    // This move finds one entry, so the unit lives on, and the used count returns to 0 for the
    // next frame. The move after it finds none and ends the unit.
    filter.move();
    EXPECT_EQ(filter.mEntry, 0u);
    EXPECT_TRUE(filter.isAlive());
    filter.move();
    // Ending only sets the flag. The filter is a local object here and is not deleted by its own
    // move.
    EXPECT_EQ(filter.getBeFlag(), cUnit::kBeKill);
}

// ---- the effect system's groups ----

class EffectFilterGroupTest : public MultiFilterTest {
protected:
    // Declared before mEffect, so it is built first and destroyed last. The units the effect
    // system makes go into its move lines.
    sUnit mUnits;
    sEffect mEffect;
};

TEST_F(EffectFilterGroupTest, ARequestMakesOneUnitPerViewAndASecondOneAddsAnEntry) {
    // 0x05 has bits 0 and 2 set, so units are expected in slots 0 and 2 and nowhere else.
    const auto request = colourRequest(0x05, 1.0f, 1);
    mEffect.updateMultiColorCorrect(&request);
    const EffectFilterGroup& group = mEffect.mFilterGroup[1];
    for (u32 v = 0; v < 8; ++v)
        EXPECT_EQ(group.mpUnit[v] != nullptr, v == 0 || v == 2) << v;
    auto* view0 = static_cast<uMultiColorCorrectFilter*>(group.mpUnit[0]);
    auto* view2 = static_cast<uMultiColorCorrectFilter*>(group.mpUnit[2]);
    ASSERT_NE(view0, nullptr);
    ASSERT_NE(view2, nullptr);
    EXPECT_TRUE(view0->isKindOf(&uMultiColorCorrectFilter::sDTI));
    EXPECT_EQ(view0->getDrawView(), 1u);
    // Each unit gets the single bit of its own view, 1 << 2 here, and not the request's whole
    // mask.
    EXPECT_EQ(view2->getDrawView(), 4u);
    EXPECT_EQ(view0->mPriority, 26000u);
    EXPECT_EQ(view0->mPass, 5u);
    EXPECT_EQ(view0->mDrawNum, 16u);
    EXPECT_EQ(view0->getMoveLine(), sEffect::kFilterMoveLine);
    EXPECT_EQ(view0->mEntry, 1u);

    // Pass and priority changes reach the units at their next request.
    mEffect.setGroupPass(1, 3);
    mEffect.setGroupDrawPriority(1, 77);
    mEffect.updateMultiColorCorrect(&request);
    // The same unit takes the second request. Its entry count reaches 2 because no move has run in
    // between to set it back to 0.
    EXPECT_EQ(group.mpUnit[0], view0);
    EXPECT_EQ(view0->mEntry, 2u);
    EXPECT_EQ(view2->mEntry, 2u);
    EXPECT_EQ(view0->mPass, 3u);
    EXPECT_EQ(view0->mPriority, 77u);
    mEffect.setGroupPass(1, 4);
    mEffect.updateMultiColorCorrect(&request);
    EXPECT_EQ(view0->mPass, 5u) << "only 1, 3 and 6 are used as given";

    // A killed unit is forgotten by the pre-update.
    view2->kill();
    // The group holds plain pointers, so a killed unit has to leave its slot before the unit
    // manager deletes it. The living unit for view 0 stays.
    mEffect.preUpdate();
    EXPECT_EQ(group.mpUnit[2], nullptr);
    EXPECT_EQ(group.mpUnit[0], view0);
}

TEST_F(EffectFilterGroupTest, WithNoEntriesTheUnitIsKilledAtOnce) {
    // With zero entries the new unit cannot store the request, so it is killed and its pointer
    // never stays in the group.
    mEffect.setGroupNum(3, 0);
    FilterRequestOf<BloomParam> request;
    request.mHead.mViewMask = 0x01;
    mEffect.updateMultiBloom(&request);
    EXPECT_EQ(mEffect.mFilterGroup[3].mpUnit[0], nullptr);
    // The killed unit is in the manager's line, which deletes it.
    const sUnit::MoveLine& line = mUnits.getLine(sEffect::kFilterMoveLine);
    const cUnit* made = line.head();
    ASSERT_NE(made, nullptr);
    // Head and tail being the same unit shows that exactly one was made.
    EXPECT_EQ(line.tail(), made);
    EXPECT_EQ(made->getBeFlag(), cUnit::kBeKill);
}

TEST_F(EffectFilterGroupTest, EveryKindComesFromItsGroup) {
    FilterRequestOf<RadialBlurParam> blur;
    // 0x80 asks for view 7 alone, the last of the eight slots.
    blur.mHead.mViewMask = 0x80;
    mEffect.updateMultiBlur(&blur, nullptr);
    FilterRequestOf<GodRaysParam> rays;
    rays.mHead.mViewMask = 0x80;
    mEffect.updateMultiGodRays(&rays);
    // The table is indexed by group number. Groups 1 and 3 are not visited by the loop, so their
    // places are null.
    const DvDTI* kinds[4] = {&uMultiBlurFilter::sDTI, nullptr, &uMultiGodRaysFilter::sDTI, nullptr};
    for (u32 g : {0u, 2u}) {
        cUnit* unit = mEffect.mFilterGroup[g].mpUnit[7];
        ASSERT_NE(unit, nullptr) << g;
        EXPECT_EQ(unit->getDTI(), kinds[g]);
        EXPECT_EQ(static_cast<uMultiFilter*>(unit)->mEntry, 1u);
    }
    EXPECT_EQ(static_cast<uMultiFilter*>(mEffect.mFilterGroup[2].mpUnit[7])->mPriority, 1024u);
}

} // namespace
