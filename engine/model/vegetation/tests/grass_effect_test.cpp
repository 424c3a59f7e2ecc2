/*
 * Checks how a grass effect unit plays a wind animation onto its own float members. newAnimation
 * builds an rGrassWind with one linear ramp per named set. setResource on a probe or a real wind
 * then takes a reference, copies the priority and binds sets to the properties that
 * registerProperties lists, matching by name. From then on, advance moves the player's time and
 * writes the ramp values straight into the bound members. Probe floats start at -1, which a ramp
 * rising from 0 can't produce, so an untouched member is easy to recognise.
 */
#include "engine/model/vegetation/grass_effect.h"

#include "engine/app/resource/resource_manager.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/grass_wind.h"
#include "engine/model/vegetation/tests/wind_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using PT = PropertyType;
using cParamSet = rGrassWind::cParamSet;

// An object the probe embeds as a class property.
class EmbeddedLeaf : public DvObject {
public:
    void registerProperties(DvPropertyList* list) override {
        list->append(DvProperty(this, "mBend", PT::F32, 0, &mBend));
    }
    f32 mBend = -1.0f;
};

class EmbeddedStem : public DvObject {
public:
    void registerProperties(DvPropertyList* list) override {
        list->append(DvProperty(this, "mStiffness", PT::F32, 0, &mStiffness));
        // Puts mBend two class properties below the probe (mStem, then mLeaf), so the binding test
        // covers recursion deeper than one level.
        list->append(DvProperty(this, "mLeaf", PT::Class, 0, &mLeaf));
    }
    f32 mStiffness = -1.0f;
    EmbeddedLeaf mLeaf;
};

// A grass effect with one property of each kind the player must tell apart.
class GrassEffectProbe : public uGrassEffect {
public:
    GrassEffectProbe() : uGrassEffect(127) {}
    void registerProperties(DvPropertyList* list) override {
        // The inherited properties have to be in the list too: the tests look up "Priority" and
        // "mpResource" in it, and expect "Priority" and "mDeltaTime" to be refused as animation
        // targets.
        uGrassEffect::registerProperties(list);
        list->append(DvProperty(this, "mSway", PT::F32, 0, &mSway));
        // Same type as mSway, so the attribute word is the only thing that can keep this one and
        // mToolOnly from being bound.
        list->append(DvProperty(this, "mCounted", PT::F32, attributesOf(0x10000), &mCounted));
        list->append(DvProperty(this, "mToolOnly", PT::F32, attributesOf(0x80000), &mToolOnly));
        // Fails on type instead: a set named after it must leave the integer at 7.
        list->append(DvProperty(this, "mWhole", PT::U32, 0, &mWhole));
        list->append(DvProperty(this, "mStem", PT::Class, 0, &mStem));
    }
    f32 mSway = -1.0f;
    f32 mCounted = -1.0f;
    f32 mToolOnly = -1.0f;
    u32 mWhole = 7;
    EmbeddedStem mStem;
};

// A resource under the fixture's resource manager; the manager's count decides when it goes.
rGrassWind* newAnimation(u32 maxFrame, const std::vector<std::pair<std::string, f32>>& sets) {
    // The caller owns the reference the new resource starts with and has to release it. A unit
    // given the animation adds its own, which is why the count reads 2 after setResource.
    auto* resource = new rGrassWind;
    resource->mMaxFrame = maxFrame;
    for (const auto& [name, maxValue] : sets) {
        auto* set = new cParamSet(name.c_str());
        // A ramp from 0 at frame 0 to 1 at frame 10, onto [0, maxValue].
        const u32 keys[] = {cParamSet::makeKey(0, 0), cParamSet::makeKey(10, 65535)};
        // A fatal ASSERT can't be used here, because gtest allows those only in functions
        // returning void.
        EXPECT_TRUE(set->setKeys(keys, 2));
        set->mMax = maxValue;
        EXPECT_TRUE(resource->addParamSet(set));
    }
    return resource;
}

class GrassEffect : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so the manager exists before the body makes an
    // animation and outlives the units local to that body.
    std::unique_ptr<sResource> resources = std::make_unique<sResource>();
};

TEST_F(GrassEffect, TheBaseIsAbstractAndTheWindsDeriveFromIt) {
    DvDTI* record = DvDTI::findByName("uGrassEffect", &DvDTI::rootRecord);
    ASSERT_EQ(record, &uGrassEffect::sDTI);
    EXPECT_EQ(record->parent(), &cUnit::sDTI);
    EXPECT_FALSE(record->isCreatable());
    EXPECT_EQ(record->newInstance(), nullptr);
    EXPECT_EQ(uGrassWind::sDTI.parent(), &uGrassEffect::sDTI);

    // The defaults are read before setResource, which overwrites mPriority with the animation's.
    uGrassWindDirection wind;
    EXPECT_TRUE(wind.isKindOf(&uGrassEffect::sDTI));
    EXPECT_EQ(wind.mPriority, 127u);
    EXPECT_EQ(wind.mAnimationSpeed, 1.0f);
    EXPECT_EQ(wind.getResource(), nullptr);
    // The priority an animation gives the wind is the one the scene sorts it by.
    rGrassWind* animation = newAnimation(10, {});
    animation->mPriority = 0x1C8; // only the low byte counts
    wind.setResource(animation);
    s32 category = 0;
    s32 priority = 0;
    // 0x1C8 is 456 and its low byte 0xC8 is 200, so the sort value is 255 - 200 = 55: a higher
    // animation priority sorts as a smaller number.
    wind.getSortKey(&category, &priority);
    EXPECT_EQ(priority, 255 - 0xC8);
    cResource::release(animation);
}

TEST_F(GrassEffect, BindsFloatPropertiesByNameAtAnyDepthOnly) {
    struct Case {
        const char* set;
        bool bound;
    } const cases[] = {
        {"mSway", true},      {"mStiffness", true}, {"mBend", true},       {"mCounted", false},
        {"mToolOnly", false}, {"mWhole", false},    {"mDeltaTime", false}, // cUnit's, a counter
        {"Priority", false},  {"msway", false},     {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        // A new probe for each case, so a value played by an earlier case can't pass for one
        // played now.
        GrassEffectProbe probe;
        rGrassWind* animation = newAnimation(100, {{c.set, 4.0f}});
        probe.setResource(animation);
        EXPECT_EQ(probe.mPlayer.mBindingNum, c.bound ? 1u : 0u);
        probe.mPlayer.advance(5.0f); // the ramp's middle: 2 on [0, 4]
        const f32 played = c.bound ? 2.0f : -1.0f;
        // Held as a std::string so that the comparisons below compare text; two const char
        // pointers would compare addresses.
        const std::string name = c.set;
        EXPECT_EQ(probe.mSway, name == "mSway" ? played : -1.0f);
        EXPECT_EQ(probe.mStem.mStiffness, name == "mStiffness" ? played : -1.0f);
        EXPECT_EQ(probe.mStem.mLeaf.mBend, name == "mBend" ? played : -1.0f);
        EXPECT_EQ(probe.mCounted, -1.0f);
        EXPECT_EQ(probe.mToolOnly, -1.0f);
        EXPECT_EQ(probe.mWhole, 7u);
        EXPECT_EQ(probe.mDeltaTime, 1.0f);
        // Only the test's reference goes here. The probe still holds its own until the end of the
        // iteration, so its player never points at a freed animation.
        cResource::release(animation);
    }
}

TEST_F(GrassEffect, TwoSetsOfOneNameAreBothBoundAndTheLaterWins) {
    GrassEffectProbe probe;
    rGrassWind* animation = newAnimation(100, {{"mSway", 4.0f}, {"mStiffness", 1.0f}, {"mSway", 8.0f}});
    probe.setResource(animation);
    ASSERT_EQ(probe.mPlayer.mBindingNum, 3u);
    // Bindings follow property order, not set order: mSway is registered before mStiffness, so
    // sets 0 and 2 take the first two entries and set 1 comes after them.
    EXPECT_EQ(probe.mPlayer.mBindings[0].mpParamSet, animation->getParamSet(0));
    EXPECT_EQ(probe.mPlayer.mBindings[1].mpParamSet, animation->getParamSet(2));
    // Frame 2.5 is a quarter of the ramp. Set 0 writes 0.25 * 4 = 1, then set 2 overwrites it with
    // 0.25 * 8 = 2.
    probe.mPlayer.advance(2.5f);
    EXPECT_FLOAT_EQ(probe.mSway, 0.25f * 8.0f);
    EXPECT_FLOAT_EQ(probe.mStem.mStiffness, 0.25f);
    cResource::release(animation);
}

TEST_F(GrassEffect, BindingStopsAtTheTableSizes) {
    {
        GrassEffectProbe probe;
        // Every set matches the same property, so the binding table is the only limit. The count
        // of 40 has to stay above kMaxBindings for the test to show the cap.
        std::vector<std::pair<std::string, f32>> sets(40, {"mSway", 1.0f});
        rGrassWind* animation = newAnimation(100, sets);
        probe.setResource(animation);
        EXPECT_EQ(probe.mPlayer.mBindingNum, GrassWindPlayer::kMaxBindings);
        cResource::release(animation);
    }
    {
        // Sets past the 128th are never looked at.
        GrassEffectProbe probe;
        std::vector<std::pair<std::string, f32>> sets(GrassWindPlayer::kMaxParamSets, {"unmatched", 1.0f});
        // This set would match, but it sits at index kMaxParamSets, just past the range searched,
        // so no binding at all is expected.
        sets.push_back({"mSway", 1.0f});
        rGrassWind* animation = newAnimation(100, sets);
        probe.setResource(animation);
        EXPECT_EQ(probe.mPlayer.mBindingNum, 0u);
        cResource::release(animation);
    }
}

// The cases fix the order inside advance: values are written at the new time before the end is
// handled. With length 8, steps of 6 and 3 reach 9, so mSway gets 9, and then the loop sets the
// time to 0 without carrying the extra frame. Without a loop the time isn't clamped to the length:
// 5 + 5 stops at 10, and a third step adds nothing. Length 0 counts as already ended, so its delta
// is never added.
TEST_F(GrassEffect, PlaysTheTimeOnAndRunsTheEndBehaviour) {
    struct Case {
        const char* name;
        u32 maxFrame;
        bool loop;
        bool autoDeath;
        std::vector<f32> deltas;
        f32 time;    // after the last advance
        f32 sway;    // written by the last advance (the ramp onto [0, 10])
        bool killed; // kill requested
    } const cases[] = {
        {"runs on", 20, false, false, {2.5f, 2.5f}, 5.0f, 5.0f, false},
        {"holds at the end", 8, false, false, {5.0f, 5.0f, 5.0f}, 10.0f, 10.0f, false},
        {"dies at the end", 8, false, true, {5.0f, 5.0f}, 10.0f, 10.0f, true},
        {"alive before the end", 8, false, true, {5.0f}, 5.0f, 5.0f, false},
        {"overshoot then loop", 8, true, false, {6.0f, 3.0f}, 0.0f, 9.0f, false},
        {"loops and dies", 8, true, true, {9.0f}, 0.0f, 9.0f, true},
        {"length 0", 0, false, false, {3.0f}, 0.0f, 0.0f, false},
        {"length 0 dies at once", 0, false, true, {3.0f}, 0.0f, 0.0f, true},
        {"length 0 loops at once", 0, true, false, {3.0f, 3.0f}, 0.0f, 0.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GrassEffectProbe probe;
        // The final check compares the whole state, so the probe must start alive for "not killed"
        // to be told from "killed".
        probe.setBeFlag(cUnit::kBeAlive);
        // A maximum of 10 over a 10-frame ramp makes mSway equal the time it was evaluated at,
        // which stays readable after a loop has reset mTime.
        rGrassWind* animation = newAnimation(c.maxFrame, {{"mSway", 10.0f}});
        animation->mLoop = c.loop;
        animation->mAutoDeath = c.autoDeath;
        probe.setResource(animation);
        for (f32 delta : c.deltas)
            probe.mPlayer.advance(delta);
        EXPECT_FLOAT_EQ(probe.mPlayer.mTime, c.time);
        EXPECT_FLOAT_EQ(probe.mSway, c.sway);
        EXPECT_EQ(probe.getBeFlag(), c.killed ? cUnit::kBeKill : cUnit::kBeAlive);
        cResource::release(animation);
    }
}

TEST_F(GrassEffect, TheUnitHoldsOneReferenceOnItsAnimation) {
    rGrassWind* first = newAnimation(100, {{"mSway", 10.0f}});
    rGrassWind* second = newAnimation(100, {});
    first->mPriority = 40;
    second->mPriority = 90;
    {
        // The inner scope destroys the probe before the last count check, which shows that its
        // destructor gives the reference back.
        GrassEffectProbe probe;
        probe.setResource(first);
        EXPECT_EQ(first->mRefCount, 2);
        EXPECT_EQ(probe.mPriority, 40u);
        // The same animation again: no release, no new reference, nothing rebound.
        probe.mPriority = 3;
        // The 3 written just before is a marker: a second pass through the assignment would put
        // the animation's 40 back.
        probe.setResource(first);
        EXPECT_EQ(first->mRefCount, 2);
        EXPECT_EQ(probe.mPriority, 3u);

        probe.setResource(second);
        EXPECT_EQ(first->mRefCount, 1);
        EXPECT_EQ(second->mRefCount, 2);
        EXPECT_EQ(probe.mPriority, 90u);
        EXPECT_EQ(probe.mPlayer.mpResource, second);
        EXPECT_EQ(probe.mPlayer.mBindingNum, 0u);

        // The priority property reads and writes the field.
        DvPropertyList list;
        // The properties hold the addresses of the probe's members, so the list may be used only
        // while the probe lives.
        probe.registerProperties(&list);
        DvProperty* priority = list.find(PT::U32, "Priority");
        ASSERT_NE(priority, nullptr);
        EXPECT_EQ(priority->getU32(), 90u);
        priority->setU32(12);
        EXPECT_EQ(probe.mPriority, 12u);
        ASSERT_NE(list.findByName("mpResource"), nullptr);
    }
    EXPECT_EQ(second->mRefCount, 1); // dropped by the unit's destructor
    cResource::release(first);
    cResource::release(second);
}

TEST_F(GrassEffect, ANullAnimationUnbindsThePlayer) {
    GrassEffectProbe probe;
    rGrassWind* animation = newAnimation(100, {{"mSway", 10.0f}});
    probe.setResource(animation);
    probe.mPlayer.advance(2.0f);
    EXPECT_FLOAT_EQ(probe.mSway, 2.0f);
    probe.setResource(nullptr);
    EXPECT_EQ(probe.getResource(), nullptr);
    EXPECT_EQ(animation->mRefCount, 1);
    EXPECT_EQ(probe.mPlayer.mpResource, nullptr);
    EXPECT_EQ(probe.mPlayer.mBindingNum, 0u);
    // Clears the 2 left by the earlier advance, so that any write by the unbound player would
    // show.
    probe.mSway = -1.0f;
    probe.mPlayer.advance(2.0f);
    EXPECT_EQ(probe.mSway, -1.0f);
    cResource::release(animation);
}

TEST_F(GrassEffect, InitBindsTheAnimationAlreadySet) {
    GrassEffectProbe probe;
    rGrassWind* animation = newAnimation(100, {{"mSway", 10.0f}});
    probe.setResource(animation);
    // Resets the player alone. The unit keeps its animation, and init below has to bind it again
    // from there.
    probe.mPlayer.init();
    ASSERT_EQ(probe.mPlayer.mpResource, nullptr);
    probe.init();
    EXPECT_EQ(probe.mPlayer.mpResource, animation);
    EXPECT_EQ(probe.mPlayer.mpUnit, &probe);
    EXPECT_EQ(probe.mPlayer.mBindingNum, 1u);
    cResource::release(animation);

    GrassEffectProbe bare;
    bare.init();
    EXPECT_EQ(bare.mPlayer.mpResource, nullptr);
    // With no animation, advance must return without moving the time.
    bare.mPlayer.advance(1.0f);
    EXPECT_EQ(bare.mPlayer.mTime, 0.0f);
}

// The directional, point and line winds play their animation from their move, by the frame's delta
// times their animation speed; the global wind plays none.
TEST_F(GrassEffect, TheWindKindsPlayTheirAnimationFromTheirMove) {
    WindTestClock clock;
    // Each move plays 1.5 * 2 = 3 frames, so two moves reach frame 6, and 6 / 10 * 50 = 30. The
    // length of 20 keeps the end behaviour out of it.
    clock.mDelta = 1.5f;
    struct Case {
        const char* name;
        std::function<uGrassWind*()> make;
        f32 amplification; // after two moves at speed 2: time 6 of the ramp onto [0, 50]
    } const cases[] = {
        {"direction", [] { return new uGrassWindDirection; }, 30.0f},
        {"point", [] { return new uGrassWindPoint; }, 30.0f},
        {"line", [] { return new uGrassWindLine; }, 30.0f},
        {"global", [] { return new uGrassWindGlobal; }, 100.0f}, // its default: never played
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindRandomGuard random;
        std::unique_ptr<uGrassWind> wind(c.make());
        rGrassWind* animation = newAnimation(20, {{"mAmplification", 50.0f}});
        wind->setResource(animation);
        wind->mAnimationSpeed = 2.0f;
        wind->move();
        wind->move();
        EXPECT_FLOAT_EQ(wind->mAmplification, c.amplification);
        // Destroying the wind first drops its reference, which leaves the test's as the last one.
        wind.reset();
        cResource::release(animation);
    }
}

} // namespace
