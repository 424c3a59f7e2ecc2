/*
 * Checks the effects that a player's reactions spawn: the dizziness ring, body effects, smoke
 * puffs and the guard warning. Each test sets the player's fields, runs a spawner with A6 on that
 * player and looks the results up by type in the effect pool. Where a random draw decides the
 * outcome, the generator's state is first searched for one that gives the wanted draw. The guard
 * warning is also run pass by pass, with A6 on the effect instead of the player.
 */
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/tests/effects_fixture.h"
#include "game/program/services/random_numbers.h"
#include "game/program/services/sound_requests.h"

#include <algorithm>
#include <cstdlib>
#include <tuple>

namespace {

using namespace board;

class ReactionSpawnersTest : public EffectsTest {
protected:
    // Draws once and puts the state back, so the next real draw gives the same low byte. D0 is
    // overwritten on the way.
    static u8 peekDraw() {
        const u16 saved = read16(workRamGlobal(WorkRamGlobals::kRandomState));
        nextRandom();
        const u8 r = lowByte(gCpu.D0);
        write16(workRamGlobal(WorkRamGlobals::kRandomState), saved);
        return r;
    }
    // Tries the states from 1 to 0xFFFF and leaves the first that fits in place. FAIL() returns
    // from this helper only, so the calling test would still go on.
    static void seedDraw(bool (*want)(u8)) {
        for (u32 s = 1; s < 0x10000; ++s) {
            write16(workRamGlobal(WorkRamGlobals::kRandomState), static_cast<u16>(s));
            if (want(peekDraw()))
                return;
        }
        FAIL() << "no generator state gives the draw";
    }
    static void runFrom(u32 n, void (*spawner)()) {
        gCpu.A6 = player(n);
        spawner();
    }
};

TEST_F(ReactionSpawnersTest, TheDizzinessRingIsThreeObjectsAroundTheHeadAndAThirtySevenDrawPicksSetTwo) {
    // 0x25 is the thirty-seven of the test's name. It is odd like 0x23, yet gives set 2 and not 1.
    for (const auto& [draw, set] : {std::pair<u8, u8>{0x25, 2}, {0x24, 0}, {0x23, 1}}) {
        setupEffectPool();
        // The spawner raises this flag, so without the reset the second and third draws would give
        // only the sound.
        write8(player(0) + PlayerField::kRingFlag, 0);
        // Static because seedDraw takes a plain function pointer, and a lambda that captures a
        // local does not convert to one.
        static u8 sWanted;
        sWanted = draw;
        seedDraw([](u8 r) { return r == sWanted; });
        clearSoundRequestRing();
        runFrom(0, &spawnEffect9);
        const auto rings = effectsOfType(9);
        ASSERT_EQ(rings.size(), 3u) << int(draw);
        std::vector<u8> angles;
        for (const auto& r : rings) {
            EXPECT_EQ(r.subtype, set) << int(draw);
            angles.push_back(read8(r.object + DizzyRingField::kAngleStep));
        }
        std::sort(angles.begin(), angles.end());
        EXPECT_EQ(angles, (std::vector<u8>{0x10, 0x24, 0x34}));
        EXPECT_EQ(read8(player(0) + PlayerField::kRingFlag), 1);
        EXPECT_FALSE(queuedSoundCodes().empty()) << "the ring's sound";
    }
    // A ring already circling: only the sound.
    setupEffectPool();
    // The ring flag is still 1 from the last draw; a new pool does not clear it.
    clearSoundRequestRing();
    runFrom(0, &spawnEffect9);
    EXPECT_TRUE(effectsOfType(9).empty());
    EXPECT_FALSE(queuedSoundCodes().empty());
}

TEST_F(ReactionSpawnersTest, AKnockedOutPlayerGetsNoRing) {
    // 0xFFFF is -1 as a signed word, the vitality of a knocked-out player.
    write16(player(0) + PlayerField::kVitality, 0xFFFF);
    runFrom(0, &spawnEffect9);
    EXPECT_TRUE(effectsOfType(9).empty());
}

TEST_F(ReactionSpawnersTest, BodyEffectsComeInGroupsOfTheirVariant) {
    for (const auto& [spawner, count, variant] :
         {std::tuple<void (*)(), size_t, u8>{&spawnEffect10Triple, 3, 4},
          {&spawnEffect10PairVariant0, 2, 0},
          {&spawnEffect10PairVariant2, 2, 2}}) {
        setupEffectPool();
        runFrom(1, spawner);
        const auto body = effectsOfType(10);
        ASSERT_EQ(body.size(), count);
        for (const auto& b : body) {
            EXPECT_EQ(read8(b.object + BodyEffectField::kVariant), variant);
            EXPECT_EQ(read16(b.object + E::kOwner), wordFromAddress(player(1)));
        }
    }
}

TEST_F(ReactionSpawnersTest, APuffStartsSixteenPixelsBehindThePlayerWithinTheJitter) {
    for (u8 facing : {0, 1}) {
        setupEffectPool();
        write8(player(0) + E::kFacing, facing);
        runFrom(0, &spawnEffect15Preset21);
        ASSERT_EQ(gCpu.D0, 1u);
        const auto puffs = effectsOfType(15);
        ASSERT_EQ(puffs.size(), 1u);
        const s16 dx = static_cast<s16>(read16(puffs[0].object + E::kX) - 200);
        // Facing 1 puts the puff at 200 - 16 = 184, so from 180 to 188 with the jitter; facing 0
        // puts it at 216, so from 212 to 220.
        const s16 behind = facing != 0 ? -16 : 16;
        EXPECT_LE(std::abs(dx - behind), 4) << int(facing);
        EXPECT_EQ(read8(puffs[0].object + SmokePuffField::kAnimation), 0x15);
        EXPECT_EQ(read8(puffs[0].object + E::kDisplayPriority), 2);
    }
    // No free slot: nothing, D0 = 0.
    while (take() != 0) {
    }
    // With the pool used up, D0 is the spawner's answer: 1 for a puff made, 0 for none.
    runFrom(0, &spawnEffect15Preset22);
    EXPECT_EQ(gCpu.D0, 0u);
}

TEST_F(ReactionSpawnersTest, TheGuardWarningCopiesThePlayersPlaceAndRaisesItsPalette) {
    write16(player(0) + E::kPaletteMode, 0x0102);
    runFrom(0, &spawnEffect64);
    const auto warnings = effectsOfType(64);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(read16(warnings[0].object + E::kX), 200);
    EXPECT_EQ(read8(warnings[0].object + E::kPaletteNumber), read8(player(0) + E::kPaletteNumber) + 3);
    EXPECT_EQ(read8(warnings[0].object + E::kPaletteMode), read8(player(0) + E::kPaletteMode));
    EXPECT_EQ(read16(warnings[0].object + E::kOwner), wordFromAddress(player(0)));
}

TEST_F(ReactionSpawnersTest, TheGuardWarningFollowsItsOwnerWhileItsHitStopRunsAndIsNeverShownWithoutOne) {
    // The test sets this timer itself. Any value but 0 keeps the warning alive, so it stays
    // through the two runs that follow.
    write8(player(0) + PlayerField::kHitStopTimer, 2);
    runFrom(0, &spawnEffect64);
    ASSERT_EQ(effectsOfType(64).size(), 1u);
    const BoardAddress warning = effectsOfType(64)[0].object;
    gCpu.A6 = warning;
    runEffectType64();
    EXPECT_EQ(read8(warning + E::kRoutine), 2);
    EXPECT_EQ(read32(warning + E::kFramePointer), read32(player(0) + E::kFramePointer));
    write16(player(0) + E::kX, 230);
    gCpu.A6 = warning;
    runEffectType64();
    EXPECT_EQ(read16(warning + E::kX), 230) << "follows its owner";
    write8(player(0) + PlayerField::kHitStopTimer, 0);
    gCpu.A6 = warning;
    // Ending takes two runs: this one sees the timer at 0 and sets routine 4, the next one gives
    // the record back.
    runEffectType64();
    EXPECT_EQ(read8(warning + E::kRoutine), 4);
    gCpu.A6 = warning;
    runEffectType64();
    EXPECT_TRUE(effectsOfType(64).empty()) << "released";
    // Made with no hit stop left: released without being shown.
    runFrom(0, &spawnEffect64);
    // The hit stop timer is still 0 here, so the very first run sends the new warning to routine 4
    // without showing it.
    const BoardAddress late = effectsOfType(64)[0].object;
    gCpu.A6 = late;
    runEffectType64();
    EXPECT_EQ(read8(late + E::kRoutine), 4);
    EXPECT_EQ(read8(late + E::kOnScreen), 0);
}

} // namespace
