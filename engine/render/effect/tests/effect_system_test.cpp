// The effect system: LOD levels, the kill, adhesion and force rules, the scratch area, the random
// generators, the fixed numbers and "EffectVolume".

#include "engine/app/shell/app_shell.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/effect/effect_system.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Modes 0 and 3 give opposite levels over the same bands: near, middle and far are 0, 1, 3 in mode
// 0 and 3, 1, 0 in mode 3. A distance equal to a limit belongs to the band beyond it, which is why
// 1999 and 2000 are both tried.
TEST(EffectSystem, LODLevelFollowsTheBandsOfEachMode) {
    sEffect effect;
    const struct {
        u32 mode;
        f32 distance;
        u32 level;
    } cases[] = {
        {0, 1999.0f, 0}, {0, 2000.0f, 1}, {0, 5000.0f, 3}, {3, 1999.0f, 3}, {3, 2000.0f, 1},
        {3, 5000.0f, 0}, {1, 9000.0f, 1}, {2, 3000.0f, 0}, {4, 100.0f, 1},  {5, 2500.0f, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(effect.getLODLevel(c.mode, c.distance), c.level) << c.mode << " at " << c.distance;
    // Written as start and length through the property, read back as (smaller, larger - smaller).
    effect.setLODRange(0, Float2{100.0f, 50.0f});
    // Start 100 plus length 50 puts the end at 150: 149 is still in the middle band, 150 already
    // in the far one.
    EXPECT_EQ(effect.getLODLevel(0, 149.0f), 1u);
    EXPECT_EQ(effect.getLODLevel(0, 150.0f), 3u);
    const Float2 range = effect.getLODRange(0);
    EXPECT_FLOAT_EQ(range.x, 100.0f);
    EXPECT_FLOAT_EQ(range.y, 50.0f);
}

TEST(EffectSystem, KillNumbersKeepTheirOrderAndRefuseValuesOutOfRange) {
    sEffect effect;
    effect.setKillNoMax(5);
    // A minimum above the maximum pulls the maximum up with it, from 5 to 10, so the pair stays
    // ordered.
    effect.setKillNoMin(10);
    EXPECT_EQ(effect.getKillNoMin(), 10u);
    EXPECT_EQ(effect.getKillNoMax(), 10u);
    // The fields are 16 bits wide: 70000 stored unchecked would become 4464. A refused value must
    // leave both numbers alone.
    for (u32 bad : {0u, 70000u}) {
        effect.setKillNoMax(bad);
        effect.setKillNoMin(bad);
        EXPECT_EQ(effect.getKillNoMin(), 10u) << bad;
        EXPECT_EQ(effect.getKillNoMax(), 10u) << bad;
    }
    effect.setKillNoMax(3);
    EXPECT_EQ(effect.getKillNoMin(), 3u) << "a smaller maximum lowers the minimum";
}

TEST(EffectSystem, AdhesionsCountUpToTheLimit) {
    sEffect effect;
    // One past the largest accepted limit; the default of 32 has to survive.
    effect.setAdhesionLimitMax(257);
    EXPECT_EQ(effect.getAdhesionLimitMax(), 32u) << "above 256 is refused";
    effect.setAdhesionLimitMax(2);
    EXPECT_TRUE(effect.canAddAdhesion());
    effect.addAdhesion();
    effect.addAdhesion();
    EXPECT_FALSE(effect.canAddAdhesion());
    // Three removals follow two additions. The count is unsigned, so without a stop at 0 the third
    // would wrap it to 4294967295 and block further adhesions.
    effect.removeAdhesion();
    effect.removeAdhesion();
    effect.removeAdhesion();
    EXPECT_EQ(effect.mAdhesionLimitCount, 0u) << "never below 0";
    // The divide maximum is held in 8 bits, where 256 would turn into 0. The refused values come
    // first, while the default of 16 still stands, and 200 shows that a valid one is stored.
    for (const auto& [value, stored] : {std::pair{0u, 16u}, {256u, 16u}, {200u, 200u}}) {
        effect.setAdhesionDivideMax(value);
        EXPECT_EQ(effect.getAdhesionDivideMax(), stored) << value;
    }
}

TEST(EffectSystem, ScratchSlotsLieInsideTheArea) {
    sEffect effect;
    ASSERT_NE(effect.mpScratch, nullptr);
    EXPECT_EQ(effect.mTempBuffSize, 32768u);
    EXPECT_EQ(effect.getScratch(3, 40000), nullptr);
    // The slot's place depends on the full slot size, not on the bytes asked for: slot 3 starts at
    // 3 * 32768 even for a request of 100.
    EXPECT_EQ(effect.getScratch(3, 100), effect.mpScratch + 3 * 32768);
    EXPECT_EQ(effect.getScratch(3, 0), nullptr);
    EXPECT_EQ(effect.getScratchSlot(15), effect.mpScratch + 15 * 32768);
    // Slot 16 would point past the 16-slot area.
    EXPECT_EQ(effect.getScratch(16, 1), nullptr);
    EXPECT_EQ(effect.getScratchSlot(16), nullptr);

    effect.allocScratch(0);
    EXPECT_EQ(effect.mTempBuffSize, 32768u) << "a request of 0 changes nothing";
    effect.allocScratch(100);
    EXPECT_EQ(effect.mTempBuffSize, 112u) << "rounded up to 16";
    // The rounded size is also the new stride, so slot 2 starts at 2 * 112 = 224. A request of 112
    // fits exactly and 113 is refused, although only 100 bytes were asked for at allocation.
    EXPECT_EQ(effect.getScratch(2, 112), effect.mpScratch + 224);
    EXPECT_EQ(effect.getScratch(2, 113), nullptr);
    // Every slot is usable to its end (the sanitizer sees an overflow).
    std::memset(effect.getScratchSlot(15), 0xAB, effect.mTempBuffSize);
}

TEST(EffectSystem, ForceSettersKeepVectorDirectionAndPowerTogether) {
    sEffect effect;
    // The vector (3, 0, 4) has length 5, which becomes the power, and dividing by it gives the
    // direction (0.6, 0, 0.8).
    effect.setForceVec(Vector3{3.0f, 0.0f, 4.0f, 0.0f});
    EXPECT_FLOAT_EQ(effect.mForcePower, 5.0f);
    EXPECT_FLOAT_EQ(effect.mForceDir.x, 0.6f);
    EXPECT_FLOAT_EQ(effect.mForceDir.z, 0.8f);
    // A new power keeps the direction and rebuilds the vector: 10 * 0.6 = 6 and 10 * 0.8 = 8.
    effect.setForcePower(10.0f);
    EXPECT_FLOAT_EQ(effect.mForceVec.x, 6.0f);
    EXPECT_FLOAT_EQ(effect.mForceVec.z, 8.0f);
    // A new direction keeps the power of 10, so the whole force turns to y.
    effect.setForceDir(Vector3{0.0f, 1.0f, 0.0f, 0.0f});
    EXPECT_FLOAT_EQ(effect.mForceVec.y, 10.0f);
    EXPECT_FLOAT_EQ(effect.mForceVec.x, 0.0f);
    // A zero vector leaves the direction as given.
    effect.setForceVec(Vector3{});
    EXPECT_EQ(effect.mForcePower, 0.0f);
    // The direction was (0, 1, 0) before, so 0 here shows that the zero vector itself was stored,
    // with no NaN from dividing by a zero length.
    EXPECT_EQ(effect.mForceDir.y, 0.0f);
}

TEST(EffectSystem, SerialsRandomNumbersAndSeeds) {
    sEffect effect;
    EXPECT_EQ(effect.nextSerial(), 0u);
    EXPECT_EQ(effect.nextSerial(), 1u);
    // A second generator with the same seed predicts the system's first number.
    XorShiftRandom reference(sEffect::kDefaultSeed);
    const u32 first = reference.next();
    EXPECT_EQ(effect.random(true), first);
    effect.setEventRandomSeed(99);
    EXPECT_EQ(effect.getEventRandomSeed(), 99u);
    // Setting the seed also restarts the system's generator, so its next number is the first one
    // of seed 99.
    XorShiftRandom reseeded(99);
    EXPECT_EQ(effect.random(true), reseeded.next());
    // The unlocked form draws from the engine's shared generator.
    const XorShiftRandom saved = gRandom;
    // The copy is taken before the draw, so both start from the same state. The shared generator
    // is put back afterwards, so that this test leaves no trace in code that draws from it later.
    XorShiftRandom shared = gRandom;
    EXPECT_EQ(effect.random(false), shared.next());
    gRandom = saved;
}

TEST(EffectSystem, DefaultsAndFixedNumbers) {
    sEffect effect;
    EXPECT_EQ(sEffect::spInstance, &effect);
    EXPECT_EQ(effect.getCollisionMask(), 0x7fffffffu);
    EXPECT_EQ(effect.getCollisionThird(), 0x3fffffffu);
    const u64 fixed[16] = {8, 16, 7, 15, 30, 31, 29, 30, 31, 16, 30, 31, 30, 31, 30, 31};
    for (u32 slot = 10; slot <= 25; ++slot)
        EXPECT_EQ(sEffect::fixedValue(slot), fixed[slot - 10]) << slot;
    const u32 priorities[4] = {4100, 26000, 1024, 1000};
    for (u32 g = 0; g < 4; ++g) {
        EXPECT_EQ(effect.mFilterGroup[g].mKind, g);
        EXPECT_EQ(effect.mFilterGroup[g].mPass, 5u);
        EXPECT_EQ(effect.mFilterGroup[g].mNum, 16u);
        EXPECT_EQ(effect.mFilterGroup[g].mDrawMax, 1u);
        EXPECT_EQ(effect.mFilterGroup[g].mDrawPriority, priorities[g]);
    }
    const f32 cull[8] = {20000, 15000, 10000, 5000, 4000, 3000, 2000, 1000};
    for (u32 i = 0; i < 8; ++i) {
        EXPECT_EQ(effect.getCullDist(i), cull[i]);
        // The squares are stored beside the distances and must match them. Exact comparison works
        // because these whole numbers and their squares fit a 32-bit float without rounding.
        EXPECT_EQ(effect.mCullDist[i].mSquared, cull[i] * cull[i]);
    }
    // No creation hooks are installed here, so there is no unit to give.
    EXPECT_EQ(effect.createEffectUnit(), nullptr);
    EXPECT_FALSE(effect.isStandardMaterial(&effect));
    effect.move();
    effect.move();
    EXPECT_EQ(effect.mFrameCounter, 2u);
    effect.reset();
    EXPECT_EQ(effect.mFrameCounter, 0u);
}

TEST(EffectSystem, EffectVolumeIsAChoiceOptionShownHigh) {
    sApp app;
    // The app may already hold items of its own, so the count taken here is also the index of the
    // item the effect system adds.
    const u32 before = app.getItemCount();
    {
        // The inner block ends the system's life while the app still exists, and lets the instance
        // pointer be checked afterwards.
        sEffect effect;
        ASSERT_EQ(app.getItemCount() - before, 1u);
        sApp::Item& item = *app.getItem(before);
        EXPECT_STREQ(item.name(), "EffectVolume");
        EXPECT_EQ(item.mKind, sApp::Item::kChoice);
        std::vector<std::string> names;
        for (u32 c = 0; c < item.getChoiceCount(); ++c)
            names.push_back(item.getChoice(c).name);
        EXPECT_EQ(names, (std::vector<std::string>{"LOW", "MEDIUM", "HIGH"}));
        EXPECT_EQ(effect.getEffectVolume(), 2u);
        EXPECT_STREQ(item.getChoiceName(), "HIGH");
        // Choosing by name through the option changes the system's own volume: LOW is the first
        // choice, hence 0.
        item.fromString("LOW");
        EXPECT_EQ(effect.getEffectVolume(), 0u);
    }
    EXPECT_EQ(sEffect::spInstance, nullptr);
}

TEST(EffectSystem, PropertiesReachTheRules) {
    sEffect effect;
    DvPropertyList list;
    effect.registerProperties(&list);
    DvProperty* cull = list.findByName("mCullDist");
    ASSERT_NE(cull, nullptr);
    EXPECT_EQ(cull->getCount(), 8u);
    DvProperty* killMin = list.findByName("mKillNoMin");
    ASSERT_NE(killMin, nullptr);
    // The property goes through the setter, so 70000 is refused and the default of 1 stays.
    killMin->setU32(70000);
    EXPECT_EQ(effect.getKillNoMin(), 1u);
    // The ordering rule applies here too: a minimum of 7 raises the maximum from 1 to 7.
    killMin->setU32(7);
    EXPECT_EQ(effect.getKillNoMax(), 7u);
    // The bloom group reuses the radial blur's names; the newest "mMBFDrawMax" is the bloom's.
    DvProperty* drawMax = list.findByName("mMBFDrawMax");
    ASSERT_NE(drawMax, nullptr);
    drawMax->setU32(3);
    EXPECT_EQ(effect.mFilterGroup[3].mDrawMax, 3u);
    // The radial blur group still has its default, so the write reached only the newer of the two
    // properties sharing the name.
    EXPECT_EQ(effect.mFilterGroup[0].mDrawMax, 1u);
    DvProperty* priority = list.findByName("mMGRFDrawPriority");
    ASSERT_NE(priority, nullptr);
    EXPECT_EQ(priority->getU32(), 1024u);
}

} // namespace
