/*
 * Spawns type 7 effects for player 0 and steps them frame by frame, checking how many objects
 * appear, which groups they belong to, what a nearly full pool does to them and that they end.
 * byStrength fills the player record and the registers before it calls the spawner, and
 * effectsOfType(7) reads the result back out of the pool. Loops over several cases call
 * setupEffectPool first, so that objects of one case are not counted in the next.
 */
#include "game/program/effects/tests/effects_fixture.h"
#include "game/program/services/sound_requests.h"

#include <algorithm>

namespace {

using namespace board;

class StrengthEffectTest : public EffectsTest {
protected:
    void byStrength(u8 strength, s8 level = 0) {
        write8(player(0) + PlayerField::kStrength, strength);
        write8(player(0) + PlayerField::kGaugeLevel, static_cast<u8>(level));
        gCpu.A6 = player(0);
        gCpu.D0 = 10;
        gCpu.D1 = 20;
        spawnEffect7ByStrength();
    }
    static std::vector<u32> groups() {
        std::vector<u32> g;
        for (const EffectCensusEntry& e : effectsOfType(7))
            g.push_back(read8(e.object + StrengthEffectField::kGroupNumber));
        return g;
    }
};

TEST_F(StrengthEffectTest, OneTwoOrThreeObjectsByStrengthAndTheLevelSound) {
    // The counts follow strength / 2 + 1: strength 4 gives 4 / 2 + 1 = 3 objects.
    for (const auto& [strength, count] : {std::pair<u8, u32>{0, 1}, {2, 2}, {4, 3}}) {
        setupEffectPool();
        clearSoundRequestRing();
        byStrength(strength);
        EXPECT_EQ(effectsOfType(7).size(), count) << int(strength);
        // The sound belongs to the call, not to the objects: three objects still queue a single
        // code.
        EXPECT_EQ(queuedSoundCodes(), std::vector<u32>{0x24E});
    }
}

TEST_F(StrengthEffectTest, WithTwoFreeSlotsStrengthFourMakesTheFirstTwo) {
    // Taking 30 of the 32 slots leaves room for two of the three objects.
    for (u32 n = 0; n < 30; ++n)
        write8(take(), 2);
    byStrength(4);
    std::vector<u32> g = groups();
    // Sorted so that the check does not depend on which slot each group got.
    std::sort(g.begin(), g.end());
    EXPECT_EQ(g, (std::vector<u32>{1, 2}));
    EXPECT_EQ(freeSlots(), 0);
}

TEST_F(StrengthEffectTest, EachKindPlaysOutAndGoes) {
    struct Case {
        u8 strength;
        s8 level;
    } cases[] = {{0, 0}, {2, 0}, {4, 0}, {4, -1}};
    for (const Case& c : cases) {
        setupEffectPool();
        byStrength(c.strength, c.level);
        ASSERT_FALSE(effectsOfType(7).empty());
        u32 frames = 0;
        // The limit of 200 turns an effect that never ends into a failure instead of a hang.
        while (!effectsOfType(7).empty() && frames < 200) {
            runEffectObjects();
            ++frames;
        }
        EXPECT_TRUE(effectsOfType(7).empty()) << int(c.strength) << " level " << int(c.level);
        EXPECT_EQ(freeSlots(), 32);
    }
}

TEST_F(StrengthEffectTest, TheSpiralEndsAtTheAnchor) {
    write8(player(0) + PlayerField::kFacing, 0);
    gCpu.A6 = player(0);
    gCpu.D0 = 10;
    gCpu.D1 = 20;
    gCpu.D2 = 0x23;
    spawnEffect7Triple();
    const auto objects = effectsOfType(7);
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(read8(objects[0].object + EffectField::kPaletteNumber), 3);
    for (u32 i = 0; i < 40; ++i)
        runEffectObjects();
    for (const EffectCensusEntry& e : effectsOfType(7)) {
        EXPECT_EQ(read8(e.object + StrengthEffectField::kSpiralIndex), 0);
        // The player's x 200 plus D0 10 gives 210, and its floor 40 plus D1 20 gives 60.
        EXPECT_EQ(read16(e.object + EffectField::kX), 210) << "at the anchor";
        EXPECT_EQ(read16(e.object + EffectField::kY), 60);
    }
}

} // namespace
