/*
 * Follows the generic fighter move by move, with record 0 as the player under test and record 1 as
 * its opponent. Tests either feed input words through whole battle frames with play() and
 * untilNeutral(), or write the record's state by hand and call one character routine, which leaves
 * out the rest of the frame. The sub-state tells how far a move has come, and the frame pointer
 * which animation is loaded. pair() rebuilds the whole situation and wipes earlier fields, so
 * cases call it first and set their own values after it.
 */
#include "game/program/base/converted_game_data.h"
#include "game/program/base/object_records.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/chars1_data.h"
#include "game/program/chars1/generic_character.h"
#include "game/program/chars1/testing/chars1_fixture.h"
#include "game/program/players/player_core.h"
#include "game/program/players/players_data.h"
#include "game/program/services/object_frame_blocks.h"
#include "game/program/services/object_pools.h"
#include "tests/support/effect_census.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace board;
using namespace fight;
using G = GenericField;
using P = ProjectileField;

// Directions relative to a player facing 0, and the buttons.
constexpr u16 kB = 1, kF = 2, kD = 4, kU = 8, kDB = 5, kDF = 6;
// Buttons lie above the directions, so one input word carries both: kDF | kP1 is 0x0106.
constexpr u16 kP1 = 0x0100, kP2 = 0x0200, kP3 = 0x0400, kK1 = 0x1000, kK2 = 0x2000, kK3 = 0x4000;

// Compared with kRoutine after masking off its top byte, the sub-state, which varies within
// neutral.
constexpr u32 kNeutral = 0x00000002;

// The generic fighter as record 0 (a human on the right, facing 0, so its raw directions are the
// relative ones) against record 1 on the left, both in slot 0.
class GenericFighterTest : public chars1::Chars1Test {
protected:
    void SetUp() override {
        Chars1Test::SetUp();
        write8(workRamGlobal(WorkRamGlobals::kDamageSetting), 1);
        pair(736, 544);
    }

    // Used between cases as well as at the start, so nothing of one case reaches the next. `level`
    // applies to record 0 only and `slot1` to record 1 only. Records and work RAM are zeroed
    // before the pools and players are set up, since the clearing would otherwise undo them.
    static void pair(s16 x0, s16 x1, u8 level = 0, u8 slot1 = 0) {
        for (u32 n = 0; n < 2; ++n)
            for (u32 i = 0; i < kPlayerRecordSize; i += 4)
                setRec32(n, i, 0);
        // Covers the projectile slots of both sides, which start at 0x1400 and 0x2000, so no shot
        // of an earlier case stays active.
        for (s32 a = 0x1400; a < 0x5000; a += 4)
            write32(workRamGlobal(a), 0);
        setupEffectPool();
        setupProjectilePools();
        setupAttachedPool();
        PlayerRecordBuilder(0).x(x0).facing(0).gaugeLevel(level).build();
        PlayerRecordBuilder(1).x(x1).facing(1).slot(slot1).build();
        write16(workRamGlobal(WorkRamGlobals::kPairRecordA), wordFromAddress(playerRecord(0)));
        write16(workRamGlobal(WorkRamGlobals::kPairRecordB), wordFromAddress(playerRecord(1)));
        setRec8(0, G::kTargetMask, 0x02);
        setRec8(1, G::kTargetMask, 0x01);
        setRec8(1, G::kAttackerSlot, 1);
        setRec8(0, G::kPowerLevel, 16);
        setRec8(1, G::kPowerLevel, 16);
        // A known random state keeps each case repeatable; a test that varies it must write its
        // own value after this call.
        write16(workRamGlobal(WorkRamGlobals::kRandomState), 0x1234);
    }

    // One battle frame a word of side 0; then `settle` frames without input. The first broken
    // invariant, or "".
    static std::string play(const std::vector<u16>& words, u32 settle = 0) {
        for (u32 i = 0; i < words.size() + settle; ++i) {
            // Once the words are used up the input is written as 0, so the settle frames do not go
            // on holding the last word.
            setRec16(0, G::kRawInput, i < words.size() ? words[i] : 0);
            const std::string broken = battleFrame();
            if (!broken.empty())
                return "frame " + std::to_string(i + 1) + ": " + broken;
        }
        return "";
    }

    // Frames until record 0 is back in neutral (or `limit`); false when it never got there.
    static bool untilNeutral(u32 limit, const std::function<void()>& eachFrame = {}) {
        // Runs a frame before it looks, so a record that is already in neutral still gets one
        // frame. The callback also sees the frame in which neutral is reached.
        for (u32 i = 0; i < limit; ++i) {
            setRec16(0, G::kRawInput, 0);
            // EXPECT and not ASSERT: the fatal form returns without a value and would not compile
            // in a function that returns bool.
            EXPECT_EQ(battleFrame(), "");
            if (eachFrame)
                eachFrame();
            const u32 state = rec32(0, G::kRoutine) & 0x00FFFFFF;
            if (state == kNeutral) // standing or crouching
                return true;
        }
        return false;
    }

    // A slot counts as active when its first byte is not zero. The two sides have separate blocks
    // of kProjectileSlotsPerSide slots each.
    static u32 activeProjectiles(u32 side = 0) {
        u32 n = 0;
        for (u32 i = 0; i < kProjectileSlotsPerSide; ++i)
            n += read8(workRamGlobal(
                     static_cast<s32>((side == 0 ? 0x1400 : 0x2000) + i * kProjectileObjectSize))) != 0;
        return n;
    }
    // Side 0's first active projectile, or 0.
    static BoardAddress firstProjectile() {
        for (u32 i = 0; i < kProjectileSlotsPerSide; ++i) {
            const BoardAddress p = workRamGlobal(static_cast<s32>(0x1400 + i * kProjectileObjectSize));
            if (read8(p) != 0)
                return p;
        }
        return 0;
    }

    // The first frame of animation `n` of table `table` (+0x2B0, +0x2B4 ...) of record 0.
    static BoardAddress animationStart(u32 tableField, u32 n) {
        // The table starts with signed 16-bit offsets that count from the table itself. Animation
        // 38, for example, has its offset at table + 76.
        const BoardAddress table = rec32(0, tableField);
        return table + static_cast<u32>(static_cast<s16>(read16(table + 2 * n)));
    }
};

// --- the command input ---

struct Candidate {
    const char* name;
    std::vector<u16> inputs;
    u8 level;
    u16 gauge;
    bool gaugeMode;
    u8 shots; // own projectiles on screen
    int move; // -1: nothing starts
    // Compared without the sub-state byte, because phase 0 has already moved that on when the test
    // looks.
    u32 state;
    bool stock = false; // +0xBC
};

// Plays each motion one word a frame and checks which candidate wins, if any. The cases sit at the
// edges of the conditions: 47 and 48 gauge for the gauge projectile, 143 and 144 for the rush, one
// and two shots on screen in the gauge mode.
TEST_F(GenericFighterTest, TheCommandInputStartsEachCandidateUnderItsConditions) {
    const Candidate cases[] = {
        {"rising attack", {kF, kD, kDF | kP1}, 0, 0, false, 0, 0x00, 0x000E0002},
        {"projectile", {kD, kDF, kF | kP1}, 0, 0, false, 0, 0x02, 0x000E0002},
        {"projectile, one on screen", {kD, kDF, kF | kP1}, 0, 0, false, 1, -1, 0},
        {"projectile, one on screen, gauge mode", {kD, kDF, kF | kP1}, 0, 0, true, 1, 0x02, 0x000E0002},
        {"projectile, two on screen, gauge mode", {kD, kDF, kF | kP1}, 0, 0, true, 2, -1, 0},
        {"projectile B", {kB, kDB, kD, kDF, kF | kP1}, 0, 0, false, 0, 0x14, 0x000E0002},
        {"projectile B, one on screen", {kB, kDB, kD, kDF, kF | kP1}, 0, 0, false, 1, -1, 0},
        {"projectile B, one on screen, gauge mode",
         {kB, kDB, kD, kDF, kF | kP1},
         0,
         0,
         true,
         1,
         0x14,
         0x000E0002},
        {"jumping attack", {kD, kDB, kB | kK1}, 0, 0, false, 0, 0x04, 0x000E0002},
        {"gauge projectile", {kD, kDF, kF, kD, kDF, kF | kP1}, 0, 48, false, 0, 0x08, 0x00100002},
        // Refused, the motion still completes the rising attack's command (it comes first).
        {"gauge projectile, short of gauge",
         {kD, kDF, kF, kD, kDF, kF | kP1},
         0,
         47,
         false,
         0,
         0x00,
         0x000E0002},
        {"gauge projectile at level 1", {kD, kDF, kF, kD, kDF, kF | kP1}, 1, 144, false, 0, 0x00, 0x000E0002},
        {"gauge projectile, one on screen",
         {kD, kDF, kF, kD, kDF, kF | kP1},
         0,
         48,
         false,
         1,
         0x00,
         0x000E0002},
        {"rising gauge move", {kD, kDB, kB, kD, kDB | kK1}, 0, 48, false, 0, 0x0A, 0x00100002},
        {"rush", {kD, kDF, kF, kD, kDF | kK1}, 0, 144, false, 0, 0x16, 0x00100002},
        {"rush, short of a full gauge", {kD, kDF, kF, kD, kDF | kK1}, 0, 143, false, 0, -1, 0},
        {"stance", {kD, kDF, kF, kF | 0x8000}, 0, 0, false, 0, 0x12, 0x000E0002},
        {"stance at level 0xFF", {kD, kDF, kF, kF | 0x8000}, 0xFF, 0, false, 0, -1, 0},
        {"button 15 with the stock flag", {0x8000}, 0, 0, false, 0, 0x0C, 0x000E0002, true},
        {"button 15 without it", {0x8000}, 0, 0, false, 0, -1, 0},
        {"gauge-mode activation", {kP1 | kK1}, 1, 72, false, 0, 0x10, 0x00100002},
        {"mixed pair", {kP1 | kK2}, 1, 72, false, 0, -1, 0},
    };
    for (const Candidate& c : cases) {
        SCOPED_TRACE(c.name);
        // Must come before the fields below, since it zeroes both records.
        pair(736, 544, c.level);
        setRec16(0, G::kGauge, c.gauge);
        setRec8(0, G::kProjectileCount, c.shots);
        setRec8(0, G::kSetupPermission, c.stock ? 1 : 0);
        if (c.gaugeMode) {
            setRec8(0, G::kGaugeModeActive, 1);
            setRec16(0, G::kGaugeDrainTimer, 200);
        }
        // Stop at the first frame a move starts: its phase 0 has run in that frame.
        u32 started = 0;
        // Stops in the frame of the start, since further frames would carry the sub-state past the
        // value checked below.
        for (u32 i = 0; i < c.inputs.size() && started == 0; ++i) {
            setRec16(0, G::kRawInput, c.inputs[i]);
            ASSERT_EQ(battleFrame(), "");
            if (rec8(0, G::kAction) == 0x0E || rec8(0, G::kAction) == 0x10)
                started = i + 1;
        }
        // For a refused motion every word has been played without entering a command move.
        if (c.move < 0) {
            EXPECT_EQ(started, 0u) << "move 0x" << std::hex << +rec8(0, G::kSpecialMoveNumber);
            continue;
        }
        // The move has to start on the last word: an earlier start would mean that the command
        // completes without its button.
        EXPECT_EQ(started, c.inputs.size());
        EXPECT_EQ(rec8(0, G::kSpecialMoveNumber), c.move);
        EXPECT_EQ(rec32(0, G::kRoutine) & 0x00FFFFFF, c.state & 0x00FFFFFF);
        EXPECT_EQ(rec8(0, G::kSubState), 2) << "its phase 0 ran in the same frame";
    }
}

// The two buttons of the activation must be of the same strength, and the strength sets both
// lengths. In each row the companion length is three times the trail length: 15 and 5, 48 and 16,
// 81 and 27.
TEST_F(GenericFighterTest, ThePairOfTheActivationSetsItsStrengthValues) {
    const std::pair<u16, std::pair<u16, u16>> pairs[] = {
        {kP1 | kK1, {15, 5}}, {kP2 | kK2, {48, 16}}, {kP3 | kK3, {81, 27}}};
    for (const auto& [buttons, values] : pairs) {
        pair(736, 544, 1);
        setRec16(0, G::kGauge, 72);
        ASSERT_EQ(play({buttons}), "");
        EXPECT_EQ(rec8(0, G::kSpecialMoveNumber), kGenericGaugeModeActivation);
        EXPECT_EQ(rec16(0, G::kCompanionLength), values.first);
        EXPECT_EQ(rec16(0, G::kTrailLength), values.second);
    }
}

TEST_F(GenericFighterTest, TheActivationTurnsToTheOpponentOnlyOnTheGround) {
    for (bool inAir : {false, true}) {
        SCOPED_TRACE(inAir);
        pair(736, 544, 1);
        setRec16(0, G::kGauge, 72);
        setRec8(0, G::kFacing, 1); // turned away; the saved facing looks at the opponent
        setRec8(0, G::kSavedFacing, 0);
        if (inAir) {
            // Sub-state 2 of action 6, together with the airborne flag, puts the player in the air
            // without playing a jump.
            setRec32(0, G::kRoutine, 0x02060002);
            setRec8(0, G::kAirborne, 1);
        }
        // 0x1100 is kP1 | kK1. It is written as pressed buttons because the command input is
        // called directly, without the frame that would derive them from the raw input.
        setRec16(0, G::kPressedButtons, 0x1100);
        runOn(0, &genericCommandInput);
        EXPECT_EQ(rec32(0, G::kRoutine), 0x00100002u);
        EXPECT_EQ(rec8(0, G::kSpecialMoveNumber), kGenericGaugeModeActivation);
        // On the ground the start takes over the saved facing, 0; in the air the player keeps
        // looking the way it did, 1.
        EXPECT_EQ(rec8(0, G::kFacing), inAir ? 1 : 0);
    }
}

TEST_F(GenericFighterTest, TheOrdinaryMovesSwapTheirOrderInTheGaugeMode) {
    // A motion that completes both the rising attack's command and the projectile's in one frame.
    const std::vector<u16> both = {kF, kD, kDF, kF | kP1};
    // With both commands complete, the order of the candidates alone decides. Normally the rising
    // attack is asked first; in the gauge mode the projectile is.
    for (bool gaugeMode : {false, true}) {
        SCOPED_TRACE(gaugeMode);
        pair(736, 544);
        setRec8(0, G::kGaugeModeActive, gaugeMode ? 1 : 0);
        setRec16(0, G::kGaugeDrainTimer, 200);
        ASSERT_EQ(play(both), "");
        ASSERT_EQ(rec8(0, G::kAction), 0x0E);
        EXPECT_EQ(rec8(0, G::kSpecialMoveNumber), gaugeMode ? kGenericProjectile : kGenericRisingAttack);
    }
}

// --- normal attacks ---

TEST_F(GenericFighterTest, TheNormalAttacksPickTheirAttackByGroupStrengthDirectionAndReach) {
    struct Normal {
        const char* name;
        u8 group, strength, direction, level;
        bool cpu;
        u16 distance;
        u8 stance;
        u8 attack, phase;
    };
    // Several rows come in pairs around a limit: the light A attack is close at 24 and far at 25,
    // the light B attack close at 48 and far at 49. At level 1 the A attack no longer goes by
    // distance: direction bit 0 picks 0 over 1 even at 200, and the computer gets 0 without it.
    const Normal cases[] = {
        {"A light, close", 0, 0, 0, 0, false, 24, 0, 0, 2},
        {"A light, far", 0, 0, 0, 0, false, 25, 0, 1, 2},
        {"A medium, far", 0, 2, 0, 0, false, 57, 0, 3, 2},
        {"A heavy, close", 0, 4, 0, 0, false, 58, 0, 4, 2},
        {"A medium with down", 0, 2, 2, 0, false, 100, 0, 30, 4},
        {"A heavy with down at level 0", 0, 4, 2, 0, false, 100, 0, 5, 2},
        {"A heavy with down at level 1", 0, 4, 2, 1, false, 100, 0, 33, 6},
        {"A at level 1, direction bit 0", 0, 0, 1, 1, false, 200, 0, 0, 2},
        {"A at level 1 without it", 0, 0, 0, 1, false, 10, 0, 1, 2},
        {"A at level 1, the computer", 0, 0, 0, 1, true, 10, 0, 0, 2},
        {"B light, close", 2, 0, 0, 0, false, 48, 0, 6, 2},
        {"B light, far", 2, 0, 0, 0, false, 49, 0, 7, 2},
        {"B medium with down: the hop", 2, 2, 2, 0, false, 100, 0, 31, 4},
        {"B medium with down at level 0xFF", 2, 2, 2, 0xFF, false, 100, 0, 9, 2},
        {"crouching B medium", 2, 2, 0, 0, false, 100, 2, 0x10, 2},
    };
    for (const Normal& c : cases) {
        SCOPED_TRACE(c.name);
        pair(736, 544, c.level);
        setRec8(0, G::kCpuControlled, c.cpu ? 1 : 0);
        // Sub-state 0 of the normal attack, so that the single call below is the one that chooses
        // and loads the attack.
        setRec32(0, G::kRoutine, 0x000A0002);
        setRec8(0, G::kButtonGroup, c.group);
        setRec8(0, G::kStrength, c.strength);
        setRec8(0, G::kStartDirection, c.direction);
        setRec8(0, G::kStance, c.stance);
        // Written by hand because runOn() calls the routine alone and no frame measures the
        // distance.
        setRec16(0, G::kOpponentBoxDistance, c.distance);
        runOn(0, &genericNormalAttack);
        // The attack number is read back from the window byte: the first window value plus the
        // number means that exactly this attack was loaded.
        EXPECT_EQ(rec8(0, G::kCancelKeepB), kFirstCancelWindow + c.attack) << "the attack's windows";
        EXPECT_EQ(rec8(0, G::kSubState), c.phase);
        EXPECT_EQ(rec8(0, G::kCounterHittable), 1);
    }
}

// The first part steps two grounded attacks until they leave action 0x0A and measures the way
// covered; the second follows the hop from take-off to its landing attack.
TEST_F(GenericFighterTest, TheForwardAttacksAdvanceWhileTheirCueIsUpAndTheHopLandsIntoItsLastAttack) {
    for (const auto& [strength, level] : {std::pair<u8, u8>{2, 0}, {4, 1}}) {
        pair(736, 544, level);
        setRec32(0, G::kRoutine, 0x000A0002);
        setRec8(0, G::kStrength, strength);
        setRec8(0, G::kStartDirection, 2);
        const s32 x0 = static_cast<s16>(rec16(0, G::kX));
        // The limit of 40 keeps an attack that does not end from hanging the test; the check for
        // neutral below then reports it.
        for (u32 i = 0; i < 40 && (rec32(0, G::kRoutine) & 0xFF0000) == 0x0A0000; ++i)
            runOn(0, &genericNormalAttack);
        // Six frames with the cue up, 2.0 or 3.5 pixels each.
        const s32 moved = x0 - static_cast<s16>(rec16(0, G::kX));
        // Six frames at 2.0 pixels make 12, and six at 3.5 make 21. The difference is taken as
        // start minus end, so a step toward -x counts as positive.
        EXPECT_EQ(moved, strength == 2 ? 12 : 21) << "forward, toward -x";
        EXPECT_EQ(rec32(0, G::kRoutine) & 0x00FFFFFF, kNeutral) << "ended in neutral";
    }

    pair(736, 544);
    setRec32(0, G::kRoutine, 0x000A0002);
    setRec8(0, G::kButtonGroup, 2);
    setRec8(0, G::kStrength, 2);
    setRec8(0, G::kStartDirection, 2);
    bool rose = false;
    // Stops in the landing phase itself, before the follow-up attack can run on and change what is
    // checked.
    for (u32 i = 0; i < 60 && rec8(0, G::kSubState) != 6; ++i) {
        runOn(0, &genericNormalAttack);
        rose = rose || rec16(0, G::kY) > 40;
    }
    EXPECT_TRUE(rose);
    ASSERT_EQ(rec8(0, G::kSubState), 6) << "landed";
    EXPECT_EQ(rec16(0, G::kY), 40);
    EXPECT_EQ(rec8(0, G::kAirborne), 0);
    EXPECT_EQ(rec8(0, G::kCancelKeepB), kFirstCancelWindow + 32) << "attack 32 on landing";
}

// --- the moves to their end ---

TEST_F(GenericFighterTest, TheProjectilesCarryTheirKindsAndEndTheMove) {
    struct Shot {
        std::vector<u16> inputs;
        // The code combines strength and kind: the first shot has strength 0 and adds nothing, the
        // second has strength 2 from kP2 and adds 22, which gives 24.
        u8 kind, strengthCode;
    };
    const Shot shots[] = {{{kD, kDF, kF | kP1}, kGenericProjectileKind, 0},
                          {{kB, kDB, kD, kDF, kF | kP2}, kGenericProjectileKindB, 2 + 22}};
    for (const Shot& s : shots) {
        pair(736, 544);
        ASSERT_EQ(play(s.inputs), "");
        // The move's own frames until the throw, before the projectile's type sets itself up.
        for (u32 i = 0; i < 30 && rec8(0, G::kProjectileCount) == 0; ++i)
            runOn(0, &genericMoveDispatcher);
        const BoardAddress shot = firstProjectile();
        // Has to be fatal, because the reads below would otherwise start from address 0.
        ASSERT_NE(shot, 0u) << "a projectile was thrown";
        EXPECT_EQ(read8(shot + P::kPower), s.kind);
        EXPECT_EQ(read8(shot + P::kStrengthCode), s.strengthCode);
        EXPECT_EQ(read8(shot + P::kObjectType), 0);
        EXPECT_EQ(rec8(0, G::kProjectileCount), 1);
        // Back to whole frames: the move has to finish by itself after the throw.
        EXPECT_TRUE(untilNeutral(120));
    }
}

// Only kModeLength differs between the two runs: at 5 a single projectile appears, at 300 a second
// one joins it. The companion length of 15 is the value that a light activation sets.
TEST_F(GenericFighterTest, TheGaugeModeThrowsASecondProjectileWhileItsCounterIsHighEnough) {
    for (const auto& [counter, shots] : {std::pair<u16, u8>{5, 1}, {300, 2}}) {
        pair(736, 544);
        setRec8(0, G::kGaugeModeActive, 1);
        setRec16(0, G::kGaugeDrainTimer, 200);
        setRec16(0, G::kModeLength, counter);
        setRec16(0, G::kCompanionLength, 15);
        ASSERT_EQ(play({kD, kDF, kF | kP1}), "");
        ASSERT_EQ(rec8(0, G::kSpecialMoveNumber), kGenericProjectile);
        // Ends after the first call that throws anything, so in the second run both shots must
        // come from that same call.
        for (u32 i = 0; i < 30 && rec8(0, G::kProjectileCount) == 0; ++i)
            runOn(0, &genericMoveDispatcher);
        EXPECT_EQ(rec8(0, G::kProjectileCount), shots);
    }
}

TEST_F(GenericFighterTest, TheGaugeMovesSpendTheirGaugeByStrength) {
    struct Spend {
        std::vector<u16> inputs;
        u16 gauge;
        u16 spent;
    };
    const u16 light = kP1, medium = kP2, heavy = kP3;
    // The gauge projectile costs 48 for each step of strength: 48, 96 and 144. The light rising
    // move takes 48 of 100, and the rush takes the full 144.
    const Spend cases[] = {
        {{kD, kDF, kF, kD, kDF, kF | light}, 144, 48},  {{kD, kDF, kF, kD, kDF, kF | medium}, 144, 96},
        {{kD, kDF, kF, kD, kDF, kF | heavy}, 144, 144}, {{kD, kDB, kB, kD, kDB | kK1}, 100, 48},
        {{kD, kDF, kF, kD, kDF | kK1}, 144, 144},
    };
    for (const Spend& s : cases) {
        pair(736, 544);
        setRec16(0, G::kGauge, s.gauge);
        ASSERT_EQ(play(s.inputs), "");
        const u8 move = rec8(0, G::kSpecialMoveNumber);
        SCOPED_TRACE(move);
        ASSERT_EQ(rec8(0, G::kAction), 0x10);
        // The lowest value is followed through the move, so gauge won back later cannot hide what
        // was spent. For the rising move it falls from 100 to 52.
        u16 lowest = rec16(0, G::kGauge);
        ASSERT_TRUE(untilNeutral(400, [&] { lowest = std::min(lowest, rec16(0, G::kGauge)); }));
        EXPECT_EQ(s.gauge - lowest, s.spent);
        if (move == kGenericGaugeProjectile) {
            EXPECT_EQ(activeProjectiles(), 1u) << "its projectile";
        }
    }
}

TEST_F(GenericFighterTest, TheAirborneMovesLandAndEndInNeutral) {
    const std::vector<std::vector<u16>> moves = {
        {kF, kD, kDF | kP1}, {kD, kDB, kB | kK1}, {kD, kDB, kB, kD, kDB | kK1}};
    for (const auto& inputs : moves) {
        pair(736, 544);
        setRec16(0, G::kGauge, 48);
        ASSERT_EQ(play(inputs), "");
        SCOPED_TRACE(+rec8(0, G::kSpecialMoveNumber));
        bool flew = false;
        // 40 is the height of the floor here. Starting from it makes the first frame's rise count
        // as a step too.
        s32 y = 40, largestStep = 0;
        ASSERT_TRUE(untilNeutral(300, [&] {
            const s32 now = static_cast<s16>(rec16(0, G::kY));
            largestStep = std::max(largestStep, std::abs(now - y));
            y = now;
            // More than 20 pixels above the floor counts as flying, which a small lift would not
            // reach.
            flew = flew || now > 60;
        }));
        EXPECT_TRUE(flew);
        EXPECT_LE(largestStep, 12) << "it comes down through the air, not at once";
        EXPECT_EQ(rec16(0, G::kY), 40) << "back on the floor";
        EXPECT_EQ(rec8(0, G::kAirborne), 0);
    }
}

TEST_F(GenericFighterTest, TheAirAttackMarksAHighStartAndClearsItNearTheFloor) {
    for (const auto& [height, high] : {std::pair<s16, bool>{60, true}, {30, false}}) {
        SCOPED_TRACE(height);
        pair(736, 544);
        setRec32(0, G::kRoutine, 0x000E0002);
        setRec8(0, G::kSpecialMoveNumber, kGenericAirAttack);
        setRec8(0, G::kAirborne, 1);
        // The heights are relative to the floor, so the move starts at y 100 or 70; only the
        // higher start gets the mark.
        setRec16(0, G::kY, static_cast<u16>(40 + height));
        // Speeds are 16.16 fixed point: 0xFFFF0000 is one pixel down a frame.
        setRec32(0, G::kVelY, 0xFFFF0000u); // falling
        // Standing still in x, so that the speed found after the call can only come from the
        // move's own step.
        setRec32(0, G::kVelX, 0);
        runOn(0, &genericMoveDispatcher);
        EXPECT_EQ(rec8(0, G::kHighAirAttack), high ? 1 : 0);
        EXPECT_EQ(static_cast<s32>(rec32(0, G::kVelX)), -0x00010000)
            << "still, facing 0: the light step toward -x";
        // Within 16 pixels of the floor the mark is gone; on it the move lands.
        bool clearedNearFloor = !high;
        // A low start has no mark to lose, so its flag begins as true and only the high start is
        // really tested. The loop ends at sub-state 8, the landing.
        for (u32 i = 0; i < 60 && rec8(0, G::kSubState) != 8; ++i) {
            runOn(0, &genericMoveDispatcher);
            if (static_cast<s16>(rec16(0, G::kY)) - 40 < 16 && rec8(0, G::kHighAirAttack) == 0)
                clearedNearFloor = true;
        }
        EXPECT_TRUE(clearedNearFloor);
        EXPECT_EQ(rec8(0, G::kSubState), 8) << "landed";
        EXPECT_EQ(rec16(0, G::kY), 40);
    }
}

TEST_F(GenericFighterTest, TheStanceAndTheActivationRunToTheirEnd) {
    pair(736, 544);
    ASSERT_EQ(play({kD, kDF, kF, kF | 0x8000}), "");
    EXPECT_EQ(rec8(0, G::kSpecialMoveNumber), kGenericStance);
    // Checked right after the last word, so the doubled value has to be there from the stance's
    // first frame and not only at its end.
    EXPECT_EQ(rec8(0, G::kDamageMultiplier), 2);
    EXPECT_TRUE(untilNeutral(60));

    pair(736, 544, 1);
    // 72 is exactly what an activation at level 1 needs.
    setRec16(0, G::kGauge, 72);
    ASSERT_EQ(play({kP1 | kK1}), "");
    ASSERT_EQ(rec8(0, G::kSpecialMoveNumber), kGenericGaugeModeActivation);
    EXPECT_TRUE(untilNeutral(120));
    EXPECT_EQ(rec8(0, G::kGaugeModeActive), 1) << "the gauge mode runs";
}

// --- the rush ---

TEST_F(GenericFighterTest, TheRushHoldsItsLastStageWhenItRunsPastItsTable) {
    // Too far for a hit: the run's stages climb to the last and stay there, then it misses.
    pair(736, 200);
    // With 536 pixels between the two, the run ends before it can touch the opponent.
    setRec16(0, G::kGauge, 144);
    ASSERT_EQ(play({kD, kDF, kF, kD, kDF | kK1}), "");
    ASSERT_EQ(rec8(0, G::kSpecialMoveNumber), kGenericRush);
    std::vector<u8> stages;
    bool missed = false;
    ASSERT_TRUE(untilNeutral(200, [&] {
        // Sub-state 6 is the run. Entries where kPower still holds 6 are left out, so the list
        // begins with the first stage, 8.
        if (rec8(0, G::kSubState) == 6 && rec8(0, G::kPower) != 6)
            stages.push_back(rec8(0, G::kPower));
        missed = missed || rec8(0, G::kSubState) == 0x0E;
    }));
    ASSERT_GE(stages.size(), 8u) << "more active frames than stages";
    EXPECT_EQ(std::vector<u8>(stages.begin(), stages.begin() + 7),
              (std::vector<u8>{8, 0x0C, 0x10, 0x14, 0x18, 0x20, 0x30}));
    // Index 6 is the seventh and last stage; from there on each further frame has to repeat 0x30.
    for (size_t i = 6; i < stages.size(); ++i)
        EXPECT_EQ(stages[i], 0x30) << "frame " << i;
    EXPECT_TRUE(missed);
    // Shows that the stage was held without reading past the end of its table.
    EXPECT_EQ(faultCount(), 0u);
}

TEST_F(GenericFighterTest, TheRushKnockOutLeadsToTheKnockOutPose) {
    pair(736, 660);
    setRec16(0, G::kGauge, 144);
    // One point left, so the hit of the rush is certain to knock the opponent out.
    setRec16(1, G::kVitality, 1);
    ASSERT_EQ(play({kD, kDF, kF, kD, kDF | kK1}), "");
    ASSERT_EQ(rec8(0, G::kSpecialMoveNumber), kGenericRush);
    bool hit = false;
    ASSERT_TRUE(untilNeutral(300, [&] { hit = hit || rec8(0, G::kSubState) >= 8; }));
    EXPECT_TRUE(hit);
    ASSERT_LT(static_cast<s16>(rec16(1, G::kVitality)), 0);
    EXPECT_EQ(rec8(0, G::kKnockOutWin), 1);

    // The victory pose after it, once the knock-out's slow motion is over.
    setGlobal8(WorkRamGlobals::kSlowMotionSteps, 0);
    setGlobal8(WorkRamGlobals::kLayerOverride, 0);
    setRec8(0, G::kPoseNumber, 0);
    // Enters the pose routine by hand with sub-state and action at 0, as if the round had just
    // been won.
    setRec32(0, G::kRoutine, 0x00000802);
    runOn(0, &genericPose08);
    runOn(0, &genericPose08); // the wait: nothing holds the presentation
    runOn(0, &genericPose08);
    // Pose 16 belongs to a knock-out by the rush; it shows as animation 38 of the first table.
    EXPECT_EQ(rec8(0, G::kPoseNumber), 16);
    EXPECT_EQ(rec32(0, G::kFramePointer), animationStart(G::kAnimationTable0, 38));
}

// Starts from a case that meets each condition and then breaks one at a time. The limits are
// tight: 95 pixels still gives the finisher and 96 does not, while vitality 0 counts as standing
// and only a negative value as knocked out.
TEST_F(GenericFighterTest, TheRushFinisherNeedsEveryConditionAtTheHit) {
    struct Case {
        const char* name;
        u8 stage;
        u16 distance;
        u8 airborne;
        bool guardedFrame; // the opponent's current frame has a guard code
        s16 vitality;
        bool finisher;
    };
    const Case cases[] = {
        {"all met", 0x30, 95, 0, false, 100, true},
        {"short of the last stage", 0x20, 40, 0, false, 100, false},
        {"96 pixels away", 0x30, 96, 0, false, 100, false},
        {"in the air", 0x30, 40, 1, false, 100, false},
        {"opponent in a guarded frame", 0x30, 40, 0, true, 100, false},
        {"opponent knocked out", 0x30, 40, 0, false, -1, false},
        {"opponent at zero vitality, still standing", 0x30, 40, 0, false, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pair(736, 660);
        // Sub-state 6 of action 0x10: the rush in its run, one call away from noticing the contact
        // set below.
        setRec32(0, G::kRoutine, 0x06100002);
        setRec8(0, G::kSpecialMoveNumber, kGenericRush);
        setRec32(0, G::kFramePointer, animationStart(G::kAnimationTable1, 42));
        setRec8(0, G::kAttackContact, 1);
        setRec8(0, G::kPower, c.stage);
        setRec16(0, G::kOpponentBoxDistance, c.distance);
        setRec8(0, G::kAirborne, c.airborne);
        const BoardAddress reactions = rec32(1, G::kAnimationTable2);
        const u32 reaction = c.guardedFrame ? 12 : 0; // 12: a guard number of the stand-in table
        setRec32(1, G::kFramePointer,
                 reactions + static_cast<u32>(static_cast<s16>(read16(reactions + 2 * reaction))));
        // Makes sure that the chosen frame really has, or lacks, a guard code; without that the
        // guarded case would prove nothing.
        ASSERT_EQ(read8(rec32(1, G::kFramePointer) + PlayerFrame::kGuardCode) != 0, c.guardedFrame);
        setRec16(1, G::kVitality, static_cast<u16>(c.vitality));
        const u32 x = rec32(0, G::kPosX);

        runOn(0, &genericMoveDispatcher);
        // The two outcomes part here: 0x10 with animation 44 for the finisher, 8 with animation 43
        // for the plain hit. Both reset the stage and move on by the same distance.
        EXPECT_EQ(rec8(0, G::kSubState), c.finisher ? 0x10 : 8);
        EXPECT_EQ(rec32(0, G::kFramePointer), animationStart(G::kAnimationTable1, c.finisher ? 44 : 43));
        EXPECT_EQ(rec8(0, G::kPower), 0);
        EXPECT_EQ(rec32(0, G::kPosX), x - 0x00200000u) << "32 pixels on by facing (0: to the left)";
    }
}

TEST_F(GenericFighterTest, TheRushFinisherPushesOnThenLeapsStraightUp) {
    // Far enough for the hit to come on the run's last stage, close enough for the finisher.
    pair(736, 596);
    // The run needs a full gauge to start at all.
    setRec16(0, G::kGauge, 144);
    ASSERT_EQ(play({kD, kDF, kF, kD, kDF | kK1}), "");
    ASSERT_EQ(rec8(0, G::kSpecialMoveNumber), kGenericRush);
    // Whole frames without input until the run connects. Sub-states from 8 on lie after the run,
    // and the next check tells which one it was.
    for (u32 i = 0; i < 100 && rec8(0, G::kSubState) < 8; ++i)
        ASSERT_EQ(play({0}), "");
    ASSERT_EQ(rec8(0, G::kSubState), 0x10) << "the finisher, not the plain hit";
    EXPECT_EQ(rec32(0, G::kFramePointer), animationStart(G::kAnimationTable1, 44));

    // While its cue is up it pushes on 3 pixels a frame; then it leaps: 24 pixels on, straight up.
    u32 pushes = 0;
    for (u32 i = 0; i < 30 && rec8(0, G::kSubState) == 0x10; ++i) {
        // Taken before each call, so every step is measured alone: 3 pixels while the phase lasts
        // and 24 on the call that leaves it.
        const u32 x = rec32(0, G::kPosX);
        runOn(0, &genericMoveDispatcher);
        if (rec8(0, G::kSubState) == 0x10) {
            EXPECT_EQ(rec32(0, G::kPosX), x - 0x00030000u) << "frame " << i;
            ++pushes;
        } else {
            EXPECT_EQ(rec32(0, G::kPosX), x - 0x00180000u);
        }
    }
    // Its cue frame lasts six steps: the hit's, four pushes, the one that leaves it (the plain
    // hit's would give two).
    EXPECT_EQ(pushes, 4u);
    ASSERT_EQ(rec8(0, G::kSubState), 0x0A);
    EXPECT_EQ(rec8(0, G::kAirborne), 1);
    EXPECT_EQ(rec32(0, G::kVelX), 0u);
    EXPECT_EQ(rec32(0, G::kAccelX), 0u);
    // In 16.16 fixed point this is 10 pixels a frame upward, with an acceleration of -0.375 a
    // frame pulling it back down.
    EXPECT_EQ(rec32(0, G::kVelY), 0x000A0000u);
    EXPECT_EQ(rec32(0, G::kAccelY), 0xFFFFA000u);

    // The flight keeps its x and lands; the move then ends, with no knock-out noted.
    const u32 leapX = rec32(0, G::kPosX);
    bool rose = false;
    for (u32 i = 0; i < 100 && rec8(0, G::kSubState) == 0x0A; ++i) {
        runOn(0, &genericMoveDispatcher);
        // Compared with the floor stored in the record, so the check does not depend on a fixed
        // height.
        rose = rose || static_cast<s16>(rec16(0, G::kY)) > static_cast<s16>(rec16(0, G::kFloorY));
        EXPECT_EQ(rec32(0, G::kPosX), leapX);
    }
    EXPECT_TRUE(rose);
    ASSERT_EQ(rec8(0, G::kSubState), 0x0C);
    EXPECT_EQ(rec16(0, G::kY), rec16(0, G::kFloorY));
    EXPECT_EQ(rec8(0, G::kAirborne), 0);
    for (u32 i = 0; i < 100 && (rec32(0, G::kRoutine) & 0x00FFFFFF) != kNeutral; ++i)
        runOn(0, &genericMoveDispatcher);
    EXPECT_EQ(rec32(0, G::kRoutine) & 0x00FFFFFF, kNeutral);
    // The opponent was not knocked out here, so the mark that leads to the special victory pose
    // must stay clear.
    EXPECT_EQ(rec8(0, G::kKnockOutWin), 0);
    EXPECT_EQ(faultCount(), 0u);
}

// Both moves throw a pair of flourishes (effect type 8) 32 pixels either side of the player: the
// rising gauge move kind 0 on its flash, the rush kind 2 at its hit.
TEST_F(GenericFighterTest, TheRisingGaugeMoveAndTheRushHitThrowAFlourishPair) {
    const auto expectPair = [](u8 kind) {
        const std::vector<EffectCensusEntry> flourishes = effectsOfType(8);
        ASSERT_EQ(flourishes.size(), 2u);
        const s16 x = static_cast<s16>(rec16(0, G::kX));
        // A set, because the order in which the pool hands out the two effects does not matter;
        // two equal positions would collapse into one entry and fail.
        std::set<s16> xs;
        for (const EffectCensusEntry& e : flourishes) {
            EXPECT_EQ(e.subtype, kind);
            EXPECT_EQ(e.y, static_cast<s16>(rec16(0, G::kY)));
            xs.insert(e.x);
        }
        EXPECT_EQ(xs, (std::set<s16>{static_cast<s16>(x - 0x20), static_cast<s16>(x + 0x20)}));
    };
    {
        SCOPED_TRACE("rising gauge move");
        // Uses the pair built by SetUp(), so only the move itself has to be set.
        setRec16(0, G::kGauge, 144);
        setRec32(0, G::kRoutine, 0x00100002);
        setRec8(0, G::kSpecialMoveNumber, kGenericRisingGaugeMove);
        runOn(0, &genericMoveDispatcher);
        ASSERT_EQ(rec8(0, G::kSubState), 2);
        // Sub-state 2 is the wait before the flash. The pool is checked before each step, so a
        // flourish thrown too early is caught in its frame.
        for (u32 i = 0; i < 60 && rec8(0, G::kSubState) == 2; ++i) {
            EXPECT_TRUE(effectsOfType(8).empty()) << "none before the flash, frame " << i;
            runOn(0, &genericMoveDispatcher);
        }
        ASSERT_EQ(rec8(0, G::kSubState), 4);
        expectPair(0);
    }
    {
        SCOPED_TRACE("rush hit");
        pair(736, 660);
        setRec32(0, G::kRoutine, 0x06100002);
        setRec8(0, G::kSpecialMoveNumber, kGenericRush);
        setRec32(0, G::kFramePointer, animationStart(G::kAnimationTable1, 42));
        setRec8(0, G::kAttackContact, 1);
        // One stage short of the last, 0x30, so the hit takes the plain branch to sub-state 8 and
        // not the finisher.
        setRec8(0, G::kPower, 0x20);
        runOn(0, &genericMoveDispatcher);
        ASSERT_EQ(rec8(0, G::kSubState), 8);
        expectPair(2);
    }
    EXPECT_EQ(faultCount(), 0u);
}

// --- the victory pose ---

TEST_F(GenericFighterTest, TheRandomPoseIsNeverThePairedOrTheKnockOutOne) {
    std::set<u8> seen;
    for (u32 seed = 0; seed < 200; ++seed) {
        pair(736, 544);
        setRec8(1, G::kCpuControlled, 1); // no paired pose against a computer
        // Spreads the 200 seeds over the 16-bit state: seed 0 gives 7 and seed 1 gives 0x040C;
        // larger products are cut to 16 bits.
        write16(workRamGlobal(WorkRamGlobals::kRandomState), static_cast<u16>(seed * 0x0405 + 7));
        setRec32(0, G::kRoutine, 0x00000802);
        // The first call sets the pose up, the second passes the wait, and the third makes the
        // choice.
        for (u32 i = 0; i < 3; ++i)
            runOn(0, &genericPose08);
        const u8 pose = rec8(0, G::kPoseNumber);
        ASSERT_EQ(rec8(0, G::kAction), 6);
        EXPECT_TRUE(pose >= 2 && pose <= 10 && pose % 2 == 0) << +pose;
        seen.insert(pose);
    }
    // Not only must each pose lie in the allowed range, all five must also turn up; 14 and 16 are
    // reserved for the paired and the knock-out pose.
    EXPECT_EQ(seen, (std::set<u8>{2, 4, 6, 8, 10}));
}

TEST_F(GenericFighterTest, ThePairedPoseNeedsItsPartnerFarEnoughAway) {
    for (const auto& [distance, paired] : {std::pair<s16, bool>{112, false}, {113, true}}) {
        SCOPED_TRACE(distance);
        // Places the partner, a slot 1 character, at 488 or 487. The limit lies between them: 112
        // pixels is too near and 113 is enough.
        pair(600, static_cast<s16>(600 - distance), 0, 1);
        setRec8(0, G::kFacing, 0);
        setRec8(1, G::kFacing, 1);
        setGlobal8(WorkRamGlobals::kMatchDecided, 0xFF);
        setRec16(0, G::kGauge, 0);
        setRec32(0, G::kRoutine, 0x00000802);
        for (u32 i = 0; i < 3; ++i)
            runOn(0, &genericPose08);
        EXPECT_EQ(rec8(0, G::kPoseNumber) == 14, paired);
        if (!paired)
            continue;
        // The walk stops exactly 80 pixels from the partner.
        for (u32 i = 0; i < 60 && rec8(0, G::kSubState) == 0; ++i)
            runOn(0, &genericPose08);
        // Starting 113 apart, the two have to close 33 pixels in the walk.
        EXPECT_EQ(static_cast<s16>(rec16(0, G::kX)) - static_cast<s16>(rec16(1, G::kX)), 80);
    }
}

// --- the intro against the slot-1 partner ---

TEST_F(GenericFighterTest, TheIntroCarriesHoldsAndTossesTheSlotOnePartner) {
    pair(600, 700, 0, 1);
    setRec8(0, G::kSideIndex, 0);
    // The same offset lookup as animationStart(), but in record 1's third table, which holds the
    // frames the partner shows.
    const auto reactionFrame = [](u32 n) {
        const BoardAddress table = rec32(1, G::kAnimationTable2);
        return table + static_cast<u32>(static_cast<s16>(read16(table + 2 * n)));
    };

    runOn(0, &genericPose0E);
    ASSERT_EQ(rec8(0, G::kAction), 4) << "the carry, not the plain intro";
    // getObjectFrameBlock() works on the object in A6 and leaves its block in A3, so A6 has to
    // point at the player first.
    gCpu.A6 = playerRecord(0);
    getObjectFrameBlock();
    EXPECT_EQ(rec16(0, G::kX), static_cast<u16>(read16(gCpu.A3 + ScrollLayerField::kShownX) + 96));
    EXPECT_EQ(rec8(0, G::kFacing), 1);
    EXPECT_EQ(rec32(0, G::kFramePointer), animationStart(G::kAnimationTable0, 48));

    // Carried: the partner stays on the own x and facing until the pose has ended and the
    // countdown has run out.
    u32 frames = 0;
    for (; frames < 100 && rec8(0, G::kAction) == 4; ++frames) {
        runOn(0, &genericPose0E);
        // Asked again after the call: on the call that ends the carry the player turns round, and
        // the partner no longer has to match its facing.
        if (rec8(0, G::kAction) == 4) {
            EXPECT_EQ(rec16(1, G::kX), rec16(0, G::kX));
            EXPECT_EQ(rec8(1, G::kFacing), rec8(0, G::kFacing));
        }
    }
    ASSERT_EQ(rec8(0, G::kAction), 6);
    EXPECT_GT(frames, 3u) << "the pose animation runs first";
    EXPECT_EQ(rec8(0, G::kFacing), 0) << "turned round";
    EXPECT_EQ(rec8(0, G::kHoldingOpponent), 1);
    EXPECT_EQ(rec8(1, G::kHoldingOpponent), 1);
    EXPECT_EQ(rec32(0, G::kFramePointer), animationStart(G::kAnimationTable1, 0));
    EXPECT_EQ(rec32(1, G::kFramePointer), reactionFrame(0)) << "the partner's held frame";
    EXPECT_EQ(rec16(1, G::kX), rec16(0, G::kX)) << "framed, not moved";
    EXPECT_EQ(rec8(1, G::kFacing), 1);

    // Held: placed from the hold entry each frame (40 pixels ahead of a thrower facing 0), until
    // the cue.
    for (frames = 0; frames < 100 && rec8(0, G::kAction) == 6; ++frames) {
        // Moves the holder one pixel a frame, so a partner that was placed only once would fall
        // behind.
        setRec16(0, G::kX, static_cast<u16>(600 + frames)); // a moving holder: the partner follows
        runOn(0, &genericPose0E);
        // The holder faces 0, so 40 pixels ahead means a smaller x: with the holder at 600 the
        // partner is at 560.
        EXPECT_EQ(rec16(1, G::kX), static_cast<u16>(600 + frames - 40));
        EXPECT_EQ(rec16(1, G::kY), rec16(0, G::kY));
    }
    ASSERT_EQ(rec8(0, G::kAction), 8);
    EXPECT_EQ(rec8(0, G::kScriptTimer), 7);
    EXPECT_EQ(rec8(1, G::kFacing), 0) << "the partner turned";
    EXPECT_EQ(rec8(0, G::kHoldingOpponent), 0);
    EXPECT_EQ(rec8(1, G::kHoldingOpponent), 0);
    // In 16.16 fixed point: 2 pixels a frame sideways and 4 upward, with -0.25 a frame bringing it
    // down.
    EXPECT_EQ(rec32(1, G::kVelX), 0x00020000u);
    EXPECT_EQ(rec32(1, G::kVelY), 0x00040000u);
    EXPECT_EQ(rec32(1, G::kAccelY), 0xFFFFC000u);
    EXPECT_EQ(rec32(1, G::kFramePointer), reactionFrame(24));

    // Tossed: it flies 2 pixels a frame, its animation held for the countdown, onto the floor.
    const u16 tossX = rec16(1, G::kX);
    bool rose = false;
    for (frames = 0; frames < 100 && rec8(0, G::kAction) == 8; ++frames) {
        runOn(0, &genericPose0E);
        rose = rose || static_cast<s16>(rec16(1, G::kY)) > static_cast<s16>(rec16(1, G::kFloorY));
        // The countdown was 7 at the toss, so the calls 0 to 6 must leave the partner's frame
        // alone.
        if (frames < 7) {
            EXPECT_EQ(rec32(1, G::kFramePointer), reactionFrame(24)) << "frame " << frames;
        }
    }
    ASSERT_EQ(rec8(0, G::kAction), 2);
    EXPECT_TRUE(rose);
    // `frames` is now the number of calls made, the landing one included, and each moved the
    // partner by 2 pixels.
    EXPECT_EQ(rec16(1, G::kX), static_cast<u16>(tossX + 2 * frames));
    EXPECT_EQ(rec16(1, G::kY), rec16(1, G::kFloorY));
    EXPECT_NE(rec32(1, G::kFramePointer), reactionFrame(24)) << "stepped once the countdown ran out";
    EXPECT_EQ(rec8(0, G::kFacing), 1) << "turned back";
    EXPECT_EQ(rec32(0, G::kFramePointer), animationStart(G::kAnimationTable0, 34));
}

// --- the counters ---

TEST_F(GenericFighterTest, TheLevelZeroCounterRisesWithTheStrongestRise) {
    setRec8(0, G::kPosY, 0);
    runOn(0, &genericCounterStart);
    // The top byte is the sub-state, so the counter enters action 0x0E in phase 0x0A, past the
    // normal start of the move.
    EXPECT_EQ(rec32(0, G::kRoutine), 0x0A0E0002u);
    // In both variants the player stays invulnerable four frames longer than the opponent's hit
    // stop: 0x19 against 0x15 here, 0x1A against 0x16 below.
    EXPECT_EQ(rec8(1, G::kHitStopTimer), 0x15);
    EXPECT_EQ(rec8(0, G::kInvulnerableTimer), 0x19);
    EXPECT_EQ(rec8(0, G::kStrength), 4);
    for (u32 i = 0; i < 60 && rec8(0, G::kSubState) == 0x0A; ++i)
        runOn(0, &genericMoveDispatcher);
    ASSERT_EQ(rec8(0, G::kSubState), 2) << "the rise of move 0";
    // 8 pixels a frame sideways and 9 upward, the values of strength 4.
    EXPECT_EQ(rec32(0, G::kVelX), 0x00080000u);
    EXPECT_EQ(rec32(0, G::kVelY), 0x00090000u);

    // At another level the follow-up move instead.
    pair(736, 544, 1);
    // Level 1 starts a move of its own from sub-state 0 and does not join the rise of move 0.
    runOn(0, &genericCounterStart);
    EXPECT_EQ(rec32(0, G::kRoutine), 0x000E0002u);
    EXPECT_EQ(rec8(0, G::kSpecialMoveNumber), kGenericCounterFollowUp);
    EXPECT_EQ(rec8(1, G::kHitStopTimer), 0x16);
    EXPECT_EQ(rec8(0, G::kInvulnerableTimer), 0x1A);
}

// --- bad data ---

TEST_F(GenericFighterTest, AMoveOrPhaseOffItsTableDoesNothingAndIsCounted) {
    BadJumpAssertionsOff off;
    struct Bad {
        u8 move, phase;
    };
    // The first entry has a move number past the move table, the second a valid move with a phase
    // past its table. Each must be counted exactly once, so a refused jump is not tried again.
    for (const Bad& b : {Bad{0x18, 0}, Bad{0x00, 0x12}}) {
        clearAddressSpaceFaults();
        // The phase goes into the top byte, since the sub-state is the first byte of this long.
        setRec32(0, G::kRoutine, 0x000E0002 | (u32{b.phase} << 24));
        setRec8(0, G::kSpecialMoveNumber, b.move);
        const u32 before = rec32(0, G::kRoutine);
        runOn(0, &genericMoveDispatcher);
        EXPECT_EQ(rec32(0, G::kRoutine), before);
        EXPECT_EQ(addressSpaceFaults().calls, 1u);
    }
    clearAddressSpaceFaults();
}

// --- the columns ---

TEST_F(GenericFighterTest, SlotsEighteenTwentyAndTwentyThreeAreSlotZeroWithoutTheHook) {
    for (u32 row = 0; row < static_cast<u32>(CharacterRow::count); ++row) {
        const BoardAddress r = characterRow(static_cast<CharacterRow>(row));
        for (u32 slot : {18u, 20u, 23u}) {
            // The hook row is the one place below the script rows where these slots differ from
            // slot 0: they get doNothing. Rows from cpuSituationScripts on are not compared here,
            // apart from that hook.
            if (static_cast<CharacterRow>(row) == CharacterRow::roundStartHookRow)
                EXPECT_EQ(characterTableEntry(r, slot), routineHandle(&doNothing));
            else if (row < static_cast<u32>(CharacterRow::cpuSituationScripts)) {
                EXPECT_EQ(characterTableEntry(r, slot), characterTableEntry(r, 0)) << "row " << row;
            }
        }
    }
    // Confirms that slot 0 does have the real hook, so the doNothing entries above are a true
    // difference.
    EXPECT_EQ(characterTableEntry(characterRow(CharacterRow::roundStartHookRow), 0),
              routineHandle(&attachFollowerObject));
}

} // namespace
