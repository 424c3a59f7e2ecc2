/*
 * Checks the fighter in character slot 15 on an emulated board memory, where fighter state lives
 * in fields of player record 0 and the opponent is record 1. Tests place the pair, write the
 * fields a situation needs, then either run one routine of the slot directly through runOn or send
 * input words through the whole battle frame with play. The result is read back from the same
 * records, so the order matters: place first, then overrides, then the run. Long fights at the end
 * feed an input timeline or let the computer play, and also require that no bad table jump was
 * counted.
 */
#include "game/program/base/address_space.h"
#include "game/program/base/converted_game_data.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/testing/slot_fight.h"
#include "game/program/chars2/chars2_data.h"
#include "game/program/chars2/slot15_character.h"
#include "game/program/chars2/testing/shown_effects.h"
#include "game/program/chars3/chars3_data.h"
#include "game/program/effects/effect_object.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/players/players_data.h"
#include "game/program/services/object_pools.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace board;
using namespace fight;
using S15 = Slot15Field;

// Raw directions of a record facing 0, and the buttons.
constexpr u16 kBack = 1, kFwd = 2, kDown = 4, kDownBack = 5, kDownFwd = 6;
// Directions sit in the low bits and buttons in the high byte, so one input word is a direction
// ORed with buttons. kHeavyAll is the three heavy bits together, 0x1000 | 0x2000 | 0x4000, while
// kHeavy is just the first of them.
constexpr u16 kLightA = 0x0100, kLightB = 0x0200, kLightC = 0x0400, kHeavy = 0x1000, kHeavyAll = 0x7000;

// Fixture shared by the tests below. The helpers are static because the state they touch is in
// board memory, not in the object, so a change made by one helper is seen by all the others until
// place or SetUp overwrites it.
class Slot15Test : public chars1::SlotFightTest {
protected:
    // The base set-up comes first, then the data registration and loading, and the fault counter
    // is cleared last so that a test's count starts from zero. The bit-for-bit test calls this a
    // second time within one test, so it must also work on memory that a fight has already used.
    void SetUp() override {
        SlotFightTest::SetUp();
        ASSERT_TRUE(registerChars2Data());
        ASSERT_TRUE(registerChars3Data());
        loadConvertedGameData();
        clearAddressSpaceFaults();
        place();
    }
    // Puts record 0 at x 736 and the opponent at 544, 192 pixels to its left, so forward is toward
    // smaller x. The level is signed but stored as a byte: -1 goes in as 0xFF. Loops call this at
    // the top of each pass because the previous pass leaves a move half run or the fighters
    // displaced.
    static void place(s8 level = 0) {
        pair(15, 0, 736, 544);
        setRec8(0, S15::kGaugeLevel, static_cast<u8>(level));
        setRec16(0, S15::kGauge, 144);
    }
    // Gives the number of the special move that record 0 is running, or -1 when its mode and
    // action say it is in none. The number field is trusted only under actions 0x0E and 0x10,
    // since it could still hold the number of an earlier move. The result is -1 rather than 0 so
    // that no move number can be mistaken for "none".
    static int commandMove() {
        const u8 action = rec8(0, S15::kAction);
        return rec8(0, S15::kMode) == 0 && (action == 0x0E || action == 0x10)
                   ? rec8(0, S15::kSpecialMoveNumber)
                   : -1;
    }
    static void moveFrames(u32 n) {
        for (u32 i = 0; i < n; ++i)
            runOn(0, &slot15MoveDispatch);
    }
    // Frames of the move alone until record 0's phase is `phase`; the frames it took, or 0.
    static u32 untilPhase(u8 phase, u32 limit = 600) {
        // Each pass runs a frame before looking, so a phase that is already current is not noticed
        // until after one more step, and the count includes the frame that reaches the phase. That
        // keeps 0 free to mean that the limit ran out.
        for (u32 i = 1; i <= limit; ++i) {
            runOn(0, &slot15MoveDispatch);
            if (rec8(0, S15::kSubState) == phase)
                return i;
        }
        return 0;
    }
    // y grows upward, so the height is added to the floor's y. Speeds and the sub-state are left
    // as they were; a test that depends on them must set them after this call.
    static void putInAir(u16 above) {
        setRec8(0, S15::kAirborne, 1);
        setRec16(0, S15::kY, static_cast<u16>(rec16(0, S15::kFloorY) + above));
        // 0x02060002 is the state of a plain jump: the hover test waits for this same value to
        // know that the move has handed over to the fall.
        setRec32(0, S15::kRoutine, 0x02060002);
    }
};

// --- command input ---

TEST_F(Slot15Test, EachCommandStartsItsMoveOnlyWhereItsConditionsHold) {
    // Each row is tried at all three levels, and the last column lists the levels at which it must
    // start. The heavy and rising projectiles, for instance, must start at 0 and 1 and be refused
    // at -1.
    const struct Row {
        const char* name;
        std::vector<u16> motion;
        u8 move;
        u32 state;
        std::vector<s8> levels;
    } rows[] = {
        {"teleport", {kFwd, kDown, kDownFwd | kHeavyAll}, kS15Teleport, 0x000E0002, {-1, 0, 1}},
        {"teleport turned", {kBack, kDown, kDownBack | kHeavyAll}, kS15Teleport, 0x000E0002, {-1, 0, 1}},
        {"projectile", {kDown, kDownFwd, kFwd | kLightA}, kS15Projectile, 0x000E0002, {-1, 0, 1}},
        {"heavy projectile",
         {kFwd, kDownFwd, kDown, kDownBack, kBack | kHeavy},
         kS15HeavyProjectile,
         0x000E0002,
         {0, 1}},
        {"rising projectile",
         {kFwd, kDownFwd, kDown, kDownBack, kBack | kLightA},
         kS15RisingProjectile,
         0x000E0002,
         {0, 1}},
        {"gauge projectile",
         {kDown, kDownFwd, kFwd, kDown, kDownFwd, kFwd | kLightA},
         kS15GaugeProjectile,
         0x00100002,
         {0}},
    };
    for (const Row& r : rows) {
        for (const s8 level : {s8{-1}, s8{0}, s8{1}}) {
            SCOPED_TRACE(std::string(r.name) + " at level " + std::to_string(level));
            place(level);
            setRec8(0, S15::kSetupPermission, 1);
            std::vector<u16> words = r.motion;
            // Two empty words follow the motion, giving the command two more frames in which to be
            // recognised after its last input.
            words.insert(words.end(), {0, 0});
            u32 frame = 0;
            for (const u16 w : words) {
                play({w});
                ++frame;
                // Stops at the first move that starts, whichever it is, so that the rest of the
                // words cannot steer it before the checks.
                if (commandMove() >= 0)
                    break;
            }
            const bool expected = std::find(r.levels.begin(), r.levels.end(), level) != r.levels.end();
            if (!expected) {
                // A refused command may still contain another one: the last three words of the
                // gauge projectile are the projectile's whole command. So this rules out the row's
                // own move and allows a different one.
                EXPECT_NE(commandMove(), r.move);
                continue;
            }
            EXPECT_EQ(commandMove(), r.move);
            // The mask compares the two middle bytes and the lowest four bits of the state; the
            // top byte and the other four bits may already have changed by the time it is read.
            EXPECT_EQ(rec32(0, S15::kRoutine) & 0x00FFFF0Fu, r.state);
            EXPECT_TRUE(untilNeutral(600)) << "the move ends";
        }
    }
}

// Driven by the human's input through the whole battle frame: the same-strength pair (level 1)
// starts the gauge-mode activation, which ends with the mode on; the command back, down-back, down with a
// kick while knocked into the air starts the vanishing jump, which lands on the x it predicted and ends the
// knock-down.
TEST_F(Slot15Test, ThePairMoveAndTheVanishingJumpStartFromInputAndEndFree) {
    const struct Row {
        const char* name;
        s8 level;
        bool knockedIntoTheAir;
        std::vector<u16> words;
        u8 move;
        u32 state;
        u32 endState;
    } rows[] = {
        {"pair", 1, false, {kLightA | kHeavy}, kS15GaugeModeActivation, 0x00100002, 0x00000002},
        {"vanishing jump",
         0,
         true,
         {kBack, kDownBack, kDown | kHeavy},
         kS15VanishingJump,
         0x000E0002,
         0x00040202},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        place(r.level);
        if (r.knockedIntoTheAir) {
            // Builds the knock-down by hand, after place so that it is not overwritten. Speeds are
            // 16.16 fixed point: x speed 0xFFFF0000 is -1 pixel a frame, y speed 0x00010000 is +1,
            // and the acceleration 0xFFFFA000 is -0.375, so the body still rises a little before
            // it falls from 60 pixels up.
            setRec32(0, S15::kRoutine, 0x02020202);
            setRec8(0, S15::kDamageClass, 8);
            setRec8(0, S15::kAirborne, 0xFF);
            setRec16(0, S15::kY, static_cast<u16>(rec16(0, S15::kFloorY) + 60));
            setRec32(0, S15::kVelX, 0xFFFF0000);
            setRec32(0, S15::kVelY, 0x00010000);
            setRec32(0, S15::kAccelY, 0xFFFFA000);
        }
        u32 frame = 0;
        // The loop also ends when a move starts, so frame counts the words that were needed.
        // Together with the check below for the full count, this shows that no shorter part of the
        // command sets the move off.
        for (; frame < r.words.size() && commandMove() < 0; ++frame)
            ASSERT_EQ(play({r.words[frame]}), "");
        ASSERT_EQ(commandMove(), r.move);
        EXPECT_EQ(frame, r.words.size()) << "on the command's last word";
        EXPECT_EQ(rec32(0, S15::kRoutine) & 0x00FFFF0Fu, r.state);
        bool predicted = false;
        u16 target = 0;
        // The end is recognised by the exact state word, which differs by row: the pair goes back
        // to neutral, while the jump ends in a state that still belongs to the knock-down. The
        // bound of 600 keeps a move that hangs from looping forever.
        for (frame = 0; frame < 600 && rec32(0, S15::kRoutine) != r.endState; ++frame) {
            ASSERT_EQ(play({0}), "");
            // The predicted x is copied once, on the first frame seen in sub-state 4. The flag
            // stops later frames from replacing it, so the landing is compared with the prediction
            // as first made and not with a value that followed the body.
            if (r.knockedIntoTheAir && !predicted && rec8(0, S15::kSubState) == 4 &&
                commandMove() == r.move) {
                predicted = true;
                target = rec16(0, S15::kTargetXWhole);
            }
        }
        ASSERT_EQ(rec32(0, S15::kRoutine), r.endState) << "ends within 600 frames";
        if (r.knockedIntoTheAir) {
            EXPECT_TRUE(predicted);
            EXPECT_EQ(rec16(0, S15::kX), target);
            EXPECT_EQ(rec16(0, S15::kY), rec16(0, S15::kFloorY));
        } else {
            EXPECT_NE(rec8(0, S15::kGaugeModeActive), 0) << "the gauge mode runs";
        }
    }
}

// Strengths go 0, 2, 4 rather than 0, 1, 2 because they serve as byte offsets into tables of
// 16-bit entries, as the grab's final-hit table shows below. Where a plain index is wanted, the
// strength is halved.
TEST_F(Slot15Test, TheProjectileTakesTheStrengthOfItsButton) {
    for (const auto& [button, strength] : {std::pair<u16, u8>{kLightA, 0}, {kLightB, 2}, {kLightC, 4}}) {
        SCOPED_TRACE(strength);
        place();
        play({kDown, kDownFwd, static_cast<u16>(kFwd | button)});
        ASSERT_EQ(commandMove(), kS15Projectile);
        EXPECT_EQ(rec8(0, S15::kStrength), strength);
        EXPECT_EQ(rec8(0, S15::kCounterHittable), 1);
    }
}

// The same command is sent from the same jump, 80 pixels up and rising, at two levels. At 0 it
// must start and then be refused until the used flag is cleared; at -1 it must not start at all,
// which is why that pass stops early.
TEST_F(Slot15Test, TheTeleportIsOncePerJumpAndRefusedInTheAirAtLevelMinusOne) {
    const std::vector<u16> teleport = {kFwd, kDown, kDownFwd | kHeavyAll, 0};
    for (const s8 level : {s8{0}, s8{-1}}) {
        // The unary plus turns the byte-sized value into an int, so the trace prints a number and
        // not a character. The same is done in the other tests that trace a byte.
        SCOPED_TRACE(+level);
        place(level);
        putInAir(80);
        setRec32(0, S15::kVelY, 0x00010000);
        setRec8(0, S15::kAirTeleportUsed, 0);
        play(teleport);
        if (level < 0) {
            EXPECT_NE(rec8(0, S15::kAction), 0x0E);
            continue;
        }
        EXPECT_EQ(rec8(0, S15::kAction), 0x0E);
        EXPECT_EQ(rec8(0, S15::kSpecialMoveNumber), kS15Teleport);
        // The used flag is checked one frame after the command, once the move itself has run a
        // frame.
        play({0});
        EXPECT_EQ(rec8(0, S15::kAirTeleportUsed), 1);
        // Used once in this jump: a second command in the air starts nothing.
        setRec32(0, S15::kRoutine, 0x02060002);
        // The state and the sub-state are put back to those of a jump while the used flag stays
        // set, so the flag is what is left to refuse the second command.
        setRec8(0, S15::kSubState, 0);
        play(teleport);
        EXPECT_NE(commandMove(), kS15Teleport);
    }
}

TEST_F(Slot15Test, TheTeleportReachesItsTargetInSixteenFramesByVariant) {
    // Variants 0 and 2 beyond the opponent, 4 and 6 short of it, by the facing at the start.
    const struct {
        // The opponent stands at 544, so the four targets are 432, 304, 656 and 768. Variants 0
        // and 2 therefore cross to the other side, while 4 and 6 stay on the side where record 0
        // began.
        u8 variant;
        s16 offset;
    } rows[] = {{0, -112}, {2, -240}, {4, 112}, {6, 224}};
    for (const auto& r : rows) {
        SCOPED_TRACE(+r.variant);
        place();
        startMove(kS15Teleport, 0);
        setRec8(0, S15::kEndFacing, 0);
        // Written after startMove, so that the move's own phases read the chosen variant.
        setRec8(0, S15::kTeleportVariant, r.variant);
        const s16 opponentX = static_cast<s16>(rec16(1, S15::kX));
        ASSERT_NE(untilPhase(4), 0u);
        // By phase 4 the variant has been used and put back to 0, so it cannot carry over into a
        // later teleport. The row for variant 0 cannot show this; the other three do.
        EXPECT_EQ(rec8(0, S15::kTeleportVariant), 0);
        EXPECT_EQ(rec8(0, S15::kMoveCounter), 16);
        // The limit is a little above the expected 16, so a teleport that runs some frames too
        // long reports its real length instead of 0.
        EXPECT_EQ(untilPhase(6, 20), 16u);
        EXPECT_EQ(static_cast<s16>(rec16(0, S15::kX)), opponentX + r.offset);
    }
}

// Ties the input to the variants above: all three light buttons give variant 2 for the forward
// motion, whose offset is -240 instead of -112, and variant 6 for the turned one, 224 instead of
// 112.
TEST_F(Slot15Test, AllThreeLightButtonsWithATeleportChooseTheFartherOffset) {
    for (const bool turned : {false, true}) {
        SCOPED_TRACE(turned);
        place();
        setRec32(0, S15::kRoutine, 0x00000002);
        const u16 first = turned ? kBack : kFwd, last = turned ? kDownBack : kDownFwd;
        play({first, kDown, static_cast<u16>(last | kLightA | kLightB | kLightC)});
        ASSERT_EQ(commandMove(), kS15Teleport);
        EXPECT_EQ(rec8(0, S15::kTeleportVariant), turned ? 6 : 2);
    }
}

// --- the reversals ---

TEST_F(Slot15Test, TheReversalIsMove0AAtLevel0AndTheDashAtOtherLevelsOrAgainstAGroundedFoe) {
    const struct {
        // In both moves record 0 stays invulnerable four frames longer than the opponent stays
        // frozen: 25 against 21, and 30 against 26. A change to one of the two numbers needs the
        // other looked at too.
        s8 level;
        Routine row;
        u8 move, safe, freeze;
    } rows[] = {
        {0, &slot15StartMove0AOr12, kS15Reversal, 25, 21},
        {-1, &slot15StartMove0AOr12, kS15DashReversal, 30, 26},
        {1, &slot15StartMove0AOr12, kS15DashReversal, 30, 26},
        {0, &slot15StartMove12, kS15DashReversal, 30, 26},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(+r.level);
        place(r.level);
        runOn(0, r.row);
        EXPECT_EQ(rec32(0, S15::kRoutine), 0x000E0002u);
        EXPECT_EQ(rec8(0, S15::kSpecialMoveNumber), r.move);
        EXPECT_EQ(rec8(0, S15::kInvulnerableTimer), r.safe);
        EXPECT_EQ(rec8(1, S15::kHitStopTimer), r.freeze);
        EXPECT_EQ(rec32(0, S15::kFramePointer), animationStart(0, S15::kAnimationTable1, 22));
    }
}

// 78 pixels in 12 frames is 6.5 a frame on average. The fighters are placed alike in both passes,
// so the sign of the distance comes from the saved facing alone: 0 runs toward smaller x, 1 toward
// larger.
TEST_F(Slot15Test, TheDashCovers78PixelsIn12FramesThenLoadsFrame54) {
    for (const u8 facing : {0, 1}) {
        SCOPED_TRACE(+facing);
        place();
        setRec8(0, S15::kSavedFacing, facing);
        runOn(0, &slot15StartMove12);
        ASSERT_NE(untilPhase(6), 0u);
        // x is read after the frame that enters phase 6, so movement made by the earlier phases is
        // not counted in the distance.
        const s16 x = static_cast<s16>(rec16(0, S15::kX));
        EXPECT_EQ(untilPhase(8, 20), 12u);
        EXPECT_EQ(static_cast<s16>(rec16(0, S15::kX)) - x, facing != 0 ? 78 : -78);
        EXPECT_EQ(rec32(0, S15::kFramePointer), animationStart(0, S15::kFrameBlockTable, 54));
    }
}

// The first dispatch is the set-up frame and 120 hovering frames follow, hence the total of 121.
// The acceleration tells the two parts apart: 0xFFFFFE00 is -1/128 pixel per frame squared during
// the hover, and 0xFFFFD000, -0.1875, once the normal fall takes over.
TEST_F(Slot15Test, TheHoverLasts120FramesThenFalls) {
    putInAir(100);
    startMove(kS15Hover, 0);
    // Granted after the start and before the first dispatch, because it is that first frame of the
    // move which takes the permission away.
    setRec8(0, S15::kSetupPermission, 1);
    runOn(0, &slot15MoveDispatch);
    EXPECT_EQ(rec8(0, S15::kSetupPermission), 0) << "button 15 spends the permission";
    EXPECT_EQ(rec32(0, S15::kAccelY), 0xFFFFFE00u);
    u32 frames = 1;
    while (rec32(0, S15::kRoutine) != 0x02060002u && frames < 400) {
        runOn(0, &slot15MoveDispatch);
        ++frames;
    }
    EXPECT_EQ(frames, 121u);
    EXPECT_EQ(rec32(0, S15::kAccelY), 0xFFFFD000u);
    EXPECT_GT(rec16(0, S15::kY), rec16(0, S15::kFloorY)) << "still in the air";
}

// The step moves by the old speed first and accelerates afterwards. From 3 pixels up at -2 a
// frame, the first call leaves height 1 and speed -3; the second would reach -2, below the floor,
// so y is set to the floor and the speed to 0.
TEST_F(Slot15Test, TheFallStepStopsOnTheFloor) {
    putInAir(3);
    setRec32(0, S15::kVelX, 0x00010000);
    setRec32(0, S15::kVelY, 0xFFFE0000);
    setRec32(0, S15::kAccelY, 0xFFFF0000);
    const u16 x = rec16(0, S15::kX);
    runOn(0, &slot15FallToFloor);
    EXPECT_EQ(rec16(0, S15::kY), rec16(0, S15::kFloorY) + 1);
    EXPECT_EQ(rec32(0, S15::kVelY), 0xFFFD0000u);
    runOn(0, &slot15FallToFloor);
    EXPECT_EQ(rec16(0, S15::kY), rec16(0, S15::kFloorY));
    // Landing has to clear the word at kPosY as well as the speed, besides putting y exactly on
    // the floor.
    EXPECT_EQ(rec16(0, S15::kPosY), 0);
    EXPECT_EQ(rec32(0, S15::kVelY), 0u);
    EXPECT_EQ(rec16(0, S15::kX), x + 2) << "x on the world axis";
}

TEST_F(Slot15Test, TheGrabsHoldHitsByStrengthBeforeItsFinalHit) {
    // Sub-state 18: the landed hold, one hit a cue; the final hit at sub-state 20.
    const struct {
        u8 strength;
        u8 hits;
        u16 finalAttack;
    } rows[] = {{0, 0, 5}, {2, 1, 7}, {4, 2, 10}};
    for (const auto& r : rows) {
        SCOPED_TRACE(+r.strength);
        place();
        startMove(kS15LeapingGrab, r.strength, 0x00100002);
        // Skips the leap by entering its last phase directly. The fighter is marked as airborne
        // and falling but stands at floor height, so the next dispatch lands it and begins the
        // hold.
        setRec8(0, S15::kSubState, 16);
        setRec8(0, S15::kAirborne, 1);
        setRec32(0, S15::kVelY, 0xFFFF0000);
        runOn(0, &slot15MoveDispatch); // lands: the hold starts
        ASSERT_EQ(rec8(0, S15::kSubState), 18);
        // The counter is the number of hits the hold still has to give: 0, 1 or 2 for strengths 0,
        // 2 and 4. At strength 0 the hold passes to the final hit without one.
        EXPECT_EQ(rec8(0, S15::kMoveCounter), r.strength / 2);
        // Cleared once the hold has begun and read before the final hit is dispatched, so the
        // count covers the hold's hits and nothing else.
        setRec8(1, S15::kComboCount, 0);
        ASSERT_NE(untilPhase(20, 40), 0u);
        EXPECT_EQ(rec8(1, S15::kComboCount), r.hits);
        // The strength is used unscaled as the byte offset: strength 2 reads the second 16-bit
        // entry.
        EXPECT_EQ(read16(chars2Data(Slot15Data::kFinalHits + r.strength)), r.finalAttack);
        runOn(0, &slot15MoveDispatch);
        EXPECT_EQ(rec8(0, S15::kSubState), 22);
        EXPECT_EQ(rec8(1, S15::kKnockedOut), 1) << "marked before the final hit";
        EXPECT_EQ(rec32(0, S15::kVelX), 0x00024000u);
    }
    // The hold's attack numbers by strength / 2 + the count left: 6; then 9, 8.
    const u8 holdHits[] = {0, 6, 8, 9};
    // Strength 2 reads index 1 + 0, and strength 4 reads 2 + 1 and then 2 + 0. The count is
    // lowered before the lookup, and strength 0 gives no hold hit, so entry 0 is not used by this
    // formula.
    for (u32 i = 0; i < 4; ++i)
        EXPECT_EQ(read8(chars2Data(Slot15Data::kHoldHits + i)), holdHits[i]);
}

// At strength 4 the hold hits with attack 9, then 8: each hit's damage is its record's (the
// stand-in records' classes differ).
TEST_F(Slot15Test, TheStrongestHoldHitsWithAttack9Then8) {
    // Follows the same path as a hit: the attack number selects a record, the record gives a
    // damage class, and the class selects a row of 32 bytes in the damage table, with the
    // attacker's power level as the column.
    const auto damageOf = [](u32 attack) {
        const BoardAddress record = rec32(0, S15::kAttackTable) + AttackRecord::kSize * attack;
        const u8 damageClass = read8(record + AttackRecord::kDamageClass);
        return read8(playersData(PlayersData::kDamageTable + 32 * damageClass + rec8(0, S15::kPowerLevel)));
    };
    // A precondition of the test and not a result: if both attacks did the same damage, the
    // comparison at the end could not tell 9 then 8 from 8 then 9.
    ASSERT_NE(damageOf(9), damageOf(8)) << "the records tell the hits apart";
    place();
    startMove(kS15LeapingGrab, 4, 0x00100002);
    setRec8(0, S15::kSubState, 16);
    setRec8(0, S15::kAirborne, 1);
    setRec32(0, S15::kVelY, 0xFFFF0000);
    runOn(0, &slot15MoveDispatch); // lands: the hold starts
    ASSERT_EQ(rec8(0, S15::kSubState), 18);
    std::vector<u32> damage;
    for (u32 i = 0; i < 40 && rec8(0, S15::kSubState) == 18; ++i) {
        const u16 before = rec16(1, S15::kVitality);
        runOn(0, &slot15MoveDispatch);
        // A hit is recognised by the drop in vitality between two dispatches, which records the
        // order of the hits as well as their size.
        if (rec16(1, S15::kVitality) != before)
            damage.push_back(static_cast<u16>(before - rec16(1, S15::kVitality)));
    }
    EXPECT_EQ(damage, (std::vector<u32>{damageOf(9), damageOf(8)}));
}

// The speeds are 0x20000, which is 2.0, and 0x16000, which is 1.375. The sides are swapped here,
// so raw direction 1, kBack for a record facing 0, becomes forward and must give a positive step.
TEST_F(Slot15Test, ItWalksForwardAtTwoAndBackAtOneAndThreeEighthsAtLevel0) {
    // Record 0 on the left facing 1: forward is toward larger x.
    pair(15, 0, 544, 736);
    setRec8(0, S15::kGaugeLevel, 0);
    for (const auto& [word, perFrame] : {std::pair<u16, s32>{kBack, 0x20000}, {kFwd, -0x16000}}) {
        SCOPED_TRACE(word);
        // Three frames go by before the measurement, so that it is taken from a walk already under
        // way and not from its start.
        play({word, word, word});
        const u32 x = rec32(0, S15::kPosX);
        play({word});
        EXPECT_EQ(static_cast<s32>(rec32(0, S15::kPosX) - x), perFrame);
    }
}

// --- the landing prediction ---

TEST_F(Slot15Test, TheLandingPredictionStopsAfter4096StepsForACopyThatNeverFalls) {
    setRec16(0, S15::kY, static_cast<u16>(rec16(0, S15::kFloorY) + 40));
    setRec32(0, S15::kVelX, 0x00000100);
    setRec32(0, S15::kVelY, 0x00010000);
    setRec32(0, S15::kAccelX, 0);
    setRec32(0, S15::kAccelY, 0);
    const u32 x = rec32(0, S15::kPosX), before = addressSpaceFaults().calls;
    {
        // Within this scope a fault is counted and the routine carries on, which lets the count
        // and the resulting target be checked. The inner block ends the scope before the second
        // half switches to the asserting behaviour.
        BadJumpAssertionsOff off;
        runOn(0, &slot15PredictLandingX);
    }
    EXPECT_EQ(rec32(0, S15::kTargetX), x + 4096 * 0x100);
    EXPECT_EQ(addressSpaceFaults().calls, before + 1);
    clearAddressSpaceFaults();
    {
        const board::BadJumpAssertionsOn asserting;
        // A death test runs its statement in a child process, so the abort does not end the test
        // run and the records here stay as they were.
        EXPECT_DEATH(runOn(0, &slot15PredictLandingX), "landing prediction");
    }
}

TEST_F(Slot15Test, TheLandingPredictionFollowsAFallToTheFloor) {
    setRec16(0, S15::kY, static_cast<u16>(rec16(0, S15::kFloorY) + 10));
    setRec32(0, S15::kVelX, 0x00020000);
    setRec32(0, S15::kVelY, 0);
    setRec32(0, S15::kAccelX, 0);
    setRec32(0, S15::kAccelY, 0xFFFF0000);
    const u32 x = rec32(0, S15::kPosX);
    runOn(0, &slot15PredictLandingX);
    // y after n steps: 10 - n(n-1)/2; below the floor first at n = 6.
    EXPECT_EQ(rec32(0, S15::kTargetX), x + 6 * 0x00020000u);
    EXPECT_EQ(addressSpaceFaults().calls, 0u);
}

// --- the held light attack, the slide and the dive ---

TEST_F(Slot15Test, TheSlideStopsAfterAsManyFramesAsItsSpeed) {
    for (const u8 strength : {0, 2, 4}) {
        SCOPED_TRACE(+strength);
        place();
        setRec32(0, S15::kRoutine, 0x000A0002);
        setRec8(0, S15::kStance, 2);
        setRec8(0, S15::kButtonGroup, 1);
        setRec8(0, S15::kStrength, strength);
        setRec8(0, S15::kSubState, 4);
        // Sub-state 4 gets one real call before the phase is forced to 8. The slide thus begins
        // from what the routine itself prepared for this strength, and just the wait is skipped.
        runOn(0, &slot15NormalAttack);
        setRec8(0, S15::kSubState, 8); // past the wait for the cue
        u32 frames = 0;
        while (rec8(0, S15::kSubState) == 8 && frames < 40) {
            runOn(0, &slot15NormalAttack);
            ++frames;
        }
        EXPECT_EQ(frames, 8u + strength);
        EXPECT_EQ(rec32(0, S15::kFramePointer), animationStart(0, S15::kFrameBlockTable, 52 + strength / 2));
    }
}

// The two rows sit on either side of the limit. Letting go on frame 32 still gives the ordinary
// attack, phase 2 with block 24; holding on gives the charged one, phase 8 with block 56, on frame
// 33.
TEST_F(Slot15Test, TheHeldLightAttackChargesUntilItsThirtyThirdFrame) {
    const struct {
        u32 releasedOn; // 0: held
        u8 phase;
        u32 frame;
    } rows[] = {{32, 2, 24}, {0, 8, 56}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.releasedOn);
        place(1);
        setRec32(0, S15::kRoutine, 0x000A0002);
        setRec8(0, S15::kStance, 0);
        setRec8(0, S15::kButtonGroup, 0);
        setRec8(0, S15::kStrength, 0);
        setRec8(0, S15::kStartDirection, kBack);
        setRec8(0, S15::kHeldAttackButtons, 1);
        runOn(0, &slot15NormalAttack);
        ASSERT_EQ(rec8(0, S15::kSubState), 6);
        EXPECT_EQ(rec32(0, S15::kFramePointer), animationStart(0, S15::kFrameBlockTable, 55));
        for (u32 f = 1; f <= 40 && rec8(0, S15::kSubState) == 6; ++f) {
            // The button is cleared before the call for that frame, so the release is seen in the
            // frame it is named after.
            if (f == r.releasedOn)
                setRec8(0, S15::kHeldAttackButtons, 0);
            runOn(0, &slot15NormalAttack);
            if (rec8(0, S15::kSubState) != 6) {
                // Leaving the charge on the right frame is checked as well as where it leads,
                // since an early exit could reach the same phase.
                EXPECT_EQ(f, r.releasedOn != 0 ? r.releasedOn : 33u);
            }
        }
        EXPECT_EQ(rec8(0, S15::kSubState), r.phase);
        EXPECT_EQ(rec32(0, S15::kFramePointer), animationStart(0, S15::kFrameBlockTable, r.frame));
    }
}

// Tests both sides of the limit: with the same button and direction, 47 pixels gives no dive and
// 48 does. The stance is 4 in both cases, so it is the state word that tells them apart.
TEST_F(Slot15Test, ADiveNeedsFortyEightPixelsOfHeight) {
    for (const u16 above : {47, 48}) {
        SCOPED_TRACE(above);
        place();
        putInAir(above);
        // The field is a byte that takes the high half of an input word, so kHeavy's 0x1000
        // appears here as 0x10.
        setRec8(0, S15::kPressedHigh, 0x10); // the light heavy button
        setRec16(0, S15::kDirectionInput, kDown);
        setRec8(0, S15::kMoveDirection, 0);
        runOn(0, &slot15AirAttackStart);
        const bool dive = above >= 48;
        EXPECT_EQ(rec32(0, S15::kRoutine) == 0x000A0002u, dive);
        EXPECT_EQ(rec8(0, S15::kStance), 4);
    }
}

// --- poses and throws ---

TEST_F(Slot15Test, TheWinPoseBobsUntilItsTimerSetsTheDoneBit) {
    for (const u8 chosen : {u8{0}, u8{4}, u8{10}}) {
        SCOPED_TRACE(+chosen);
        place();
        // The mask is cleared first, so the done bit that ends the loop below has to come from
        // this pose. Bit 0 belongs to record 0.
        setGlobal8(WorkRamGlobals::kPlayersDoneMask, 0);
        setRec32(0, S15::kRoutine, 0x00000802);
        setRec8(0, S15::kAction, 4);
        setRec8(0, S15::kPoseIndex, chosen);
        runOn(0, &slot15WinPose);
        const u8 index = rec8(0, S15::kPoseIndex);
        if (chosen != 0) {
            // A chosen pose is stored as twice its number and comes back as an index from zero: 4
            // becomes 1 and 10 becomes 4. A stored 0 leaves the choice to the routine, so that
            // pass can check nothing but the range.
            EXPECT_EQ(index, chosen / 2 - 1);
        }
        ASSERT_LT(index, 5) << "poses 1 to 5 only";
        // The action that follows, by pose index. Those that go on to 6 bob and must leave the
        // floor at some point; those that go on to 12 must stay down for the whole 60 frames.
        const u8 next[] = {6, 12, 6, 6, 12};
        EXPECT_EQ(rec8(0, S15::kAction), next[index]);
        EXPECT_EQ(rec8(0, S15::kScriptTimer), 60);
        const u16 floor = rec16(0, S15::kY);
        bool rose = false;
        u32 frames = 0;
        while ((global8(WorkRamGlobals::kPlayersDoneMask) & 1) == 0 && frames < 100) {
            runOn(0, &slot15WinPose);
            rose |= rec16(0, S15::kY) > floor;
            ++frames;
        }
        EXPECT_EQ(frames, 60u);
        EXPECT_EQ(rose, next[index] == 6) << "the bobbing poses wait for cue 1, then rise";
    }
}

// Goes through the failed throw in two stages: sub-state 2 tries the grab and, with the opponent
// 300 pixels away, moves to 4 with the whiff animation; that then runs out and returns the record
// to neutral. Both loops are bounded so that a stuck phase fails the checks instead of hanging.
TEST_F(Slot15Test, ARefusedGroundThrowWhiffsAndReturnsToNeutral) {
    place();
    setRec32(0, S15::kRoutine, 0x00040402);
    setRec8(0, S15::kStance, 0);
    setRec8(0, S15::kButtonGroup, 0);
    setRec8(0, S15::kSubState, 2);
    setRec16(1, S15::kX, static_cast<u16>(rec16(0, S15::kX) - 300)); // far out of reach
    for (u32 i = 0; i < 40 && rec8(0, S15::kSubState) == 2; ++i)
        runOn(0, &slot15Throw);
    EXPECT_EQ(rec8(0, S15::kSubState), 4);
    EXPECT_EQ(rec32(0, S15::kFramePointer), animationStart(0, S15::kAnimationTable1, 1));
    for (u32 i = 0; i < 40 && rec8(0, S15::kAction) == 4; ++i)
        runOn(0, &slot15Throw);
    EXPECT_EQ(rec32(0, S15::kRoutine), 0x00000002u);
}

// --- set-up and data ---

TEST_F(Slot15Test, TheSetUpHookSpawnsItsCompanionExceptOnStage30) {
    for (const u16 stage : {2, 30}) {
        SCOPED_TRACE(stage);
        place();
        // The pool is rebuilt in each pass, so that the companion of the first stage does not
        // affect the free count read in the second.
        setupEffectPool();
        write16(workRamGlobal(WorkRamGlobals::kStageNumber), stage);
        const u8 free = read8(workRamGlobal(WorkRamGlobals::kEffectPoolCount));
        runOn(0, &slot15SetupHook);
        // The global counts free places, so a spawn lowers it by one; on stage 30 it has to stay
        // unchanged.
        EXPECT_EQ(read8(workRamGlobal(WorkRamGlobals::kEffectPoolCount)), stage == 30 ? free : free - 1);
    }
}

// Walk tables hold 8 bytes a slot, two 16.16 speeds, and follow each other every 256 bytes, room
// for 32 slots. The first table's -2.0 and 1.375 are the speeds the walking test measures at level
// 0, here with the sign for a fighter facing 0.
TEST_F(Slot15Test, ItsWalkAndJumpTablesHoldTheSlotsValues) {
    const u32 walkA = PlayersData::kWalkSpeedTables + 8 * 15;
    EXPECT_EQ(read32(playersData(walkA)), 0xFFFE0000u);
    EXPECT_EQ(read32(playersData(walkA + 4)), 0x00016000u);
    EXPECT_EQ(read32(playersData(walkA + 256)), 0xFFFDE000u);
    EXPECT_EQ(read32(playersData(walkA + 512 + 4)), 0x00017000u);
    // Picks the third jump table: tables are 2048 bytes long with 64 bytes a slot. The values read
    // there are 2.375, 6.125 and 0x500, about 0.02 pixel.
    const u32 jumpC = PlayersData::kJumpTables + 2 * 2048 + 64 * 15;
    EXPECT_EQ(read32(playersData(jumpC + 48)), 0x00026000u);
    EXPECT_EQ(read32(playersData(jumpC + 52)), 0x00062000u);
    EXPECT_EQ(read32(playersData(jumpC + 40)), 0x00000500u);
}

// Covers both ways to run off a table: a move number past the last one, 0x1A, and a phase past the
// end of a valid move's own phases. Either must count exactly one fault and leave the state word
// unchanged.
TEST_F(Slot15Test, AMoveOrPhasePastItsTableIsCountedAndDoesNothing) {
    const struct { u8 move, phase; } rows[] = {{0x1C, 0}, {kS15Projectile, 6}, {kS15Hover, 4}};
    for (const auto& r : rows) {
        SCOPED_TRACE(+r.move);
        place();
        startMove(r.move, 0);
        setRec8(0, S15::kSubState, r.phase);
        // Taken after the move and the phase are written, so the comparison shows what the
        // dispatch itself changed.
        const u32 state = rec32(0, S15::kRoutine), before = addressSpaceFaults().calls;
        {
            BadJumpAssertionsOff off;
            runOn(0, &slot15MoveDispatch);
        }
        EXPECT_EQ(addressSpaceFaults().calls, before + 1);
        EXPECT_EQ(rec32(0, S15::kRoutine), state);
        clearAddressSpaceFaults();
        {
            const board::BadJumpAssertionsOn asserting;
            EXPECT_DEATH(runOn(0, &slot15MoveDispatch), "slot 15");
        }
    }
}

// Each move from its input (the reversals from their counter-move row; the vanishing jump is the
// knock-down's, below) through the battle frame, against an opponent in reach of its strike or its
// projectile, and what the running game shows of it: side 0's projectiles by type and subtype, the
// effect objects by type (3 the trail copies, 4 the hit spark, 5 the impact, 7 the gauge flash, 15
// the dust, 20 and 43 the gauge mode's flash; the gauge mode's aura is projectile 34), whether the
// opponent lost vitality and the least hit stop it was given. The teleport shows only its motion;
// the heavy projectile (type 25 subtype 2), move 0x0E's held projectile (type 27) and the leaping
// grab do not reach the opponent with the stand-in data.
TEST_F(Slot15Test, EachMoveShowsItsEffectOnTheRunningGame) {
    using Shots = std::set<std::pair<u8, u8>>;
    using Effects = std::set<u8>;
    // A row starts either from a routine or from input words. Two rows share the word 0x8000 and
    // differ by the air flag, which decides between the ground move and the hover.
    const struct Row {
        const char* name;
        s8 level;
        s16 distance;
        Routine start; // or the words
        std::vector<u16> words;
        bool air;
        u8 move;
        Shots projectiles;
        Effects effects;
        bool hit;
        u8 freeze;
    } rows[] = {
        {"teleport",
         0,
         192,
         nullptr,
         {kFwd, kDown, kDownFwd | kHeavyAll},
         false,
         kS15Teleport,
         {},
         {},
         false,
         0},
        {"projectile",
         0,
         100,
         nullptr,
         {kDown, kDownFwd, kFwd | kLightA},
         false,
         kS15Projectile,
         {{15, 0}},
         {4, 15},
         true,
         1},
        {"projectile, level -1",
         -1,
         100,
         nullptr,
         {kDown, kDownFwd, kFwd | kLightA},
         false,
         kS15Projectile,
         {{28, 0}},
         {4, 15},
         true,
         1},
        {"rising projectile",
         0,
         100,
         nullptr,
         {kFwd, kDownFwd, kDown, kDownBack, kBack | kLightA},
         false,
         kS15RisingProjectile,
         {{25, 0}},
         {4, 15},
         true,
         1},
        {"heavy projectile",
         0,
         100,
         nullptr,
         {kFwd, kDownFwd, kDown, kDownBack, kBack | kHeavy},
         false,
         kS15HeavyProjectile,
         {{25, 2}},
         {},
         false,
         0},
        {"gauge-mode activation",
         1,
         192,
         nullptr,
         {kLightA | kHeavy},
         false,
         kS15GaugeModeActivation,
         {{34, 0}},
         {20, 43},
         false,
         1},
        {"reversal", 0, 64, &slot15StartMove0AOr12, {}, false, kS15Reversal, {}, {4, 5, 15}, true, 21},
        {"dash reversal",
         1,
         96,
         &slot15StartMove0AOr12,
         {},
         false,
         kS15DashReversal,
         {},
         {4, 5, 15},
         true,
         26},
        {"gauge projectile",
         0,
         100,
         nullptr,
         {kDown, kDownFwd, kFwd, kDown, kDownFwd, kFwd | kLightA},
         false,
         kS15GaugeProjectile,
         {{27, 0}},
         {3, 7},
         false,
         0},
        {"leaping grab",
         0,
         40,
         nullptr,
         {kDown, kDownFwd, kFwd, kDown, kDownFwd | kHeavy},
         false,
         kS15LeapingGrab,
         {},
         {3, 7},
         false,
         0},
        {"button 15", 0, 64, nullptr, {0x8000}, false, kS15GroundButton15, {}, {4, 15}, true, 1},
        {"hover", 0, 64, nullptr, {0x8000}, true, kS15Hover, {}, {4, 15}, true, 1},
        {"gauge shot",
         -1,
         100,
         nullptr,
         {kBack, kDownBack, kDown, kDownFwd, kFwd, kDownBack, kDown, kDownFwd, kFwd | kLightA},
         false,
         kS15GaugeShot,
         {{30, 0}},
         {3, 4, 7, 15},
         true,
         1},
        {"second gauge shot",
         0,
         100,
         nullptr,
         {kDown, kDownBack, kBack, kDown, kDownBack, kBack | kLightA},
         false,
         kS15GaugeShotB,
         {{30, 1}},
         {3, 4, 7, 15},
         true,
         1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        place(r.level);
        // Replaces the standard distance of place. Record 0 faces 0, so subtracting puts the
        // opponent in front of it.
        setRec16(1, S15::kX, static_cast<u16>(rec16(0, S15::kX) - r.distance));
        setRec8(0, S15::kSetupPermission, 1);
        chars2::ShownEffects shown;
        shown.start();
        if (r.start != nullptr) {
            runOn(0, r.start);
            // A routine started directly runs outside the battle frame, so what it shows at once
            // has to be observed here or it would be missed.
            shown.observe();
        }
        for (const u16 w : r.words) {
            // The height and the rise are renewed before each word, so that the button is read
            // while the fighter is in the air.
            if (r.air) {
                putInAir(80);
                setRec32(0, S15::kVelY, 0x00010000);
            }
            ASSERT_EQ(play({w}), "");
            shown.observe();
        }
        ASSERT_EQ(commandMove(), r.move);
        ASSERT_TRUE(untilNeutral(600, [&] { shown.observe(); })) << "the move ends";
        // A projectile can outlive the move that fired it, and its hit may come after the fighter
        // is free again. Watching goes on until none is left, or for 300 frames at most.
        for (u32 i = 0; i < 300 && activeProjectiles() != 0; ++i) {
            ASSERT_EQ(play({0}), "");
            shown.observe();
        }
        // The sets must match exactly, so an extra projectile or effect fails the row just as a
        // missing one does. The hit stop below is a lower bound only; the activation row shows
        // that it can be given without any loss of vitality.
        EXPECT_EQ(shown.projectiles, r.projectiles) << shown.describe();
        EXPECT_EQ(shown.effects, r.effects) << shown.describe();
        EXPECT_EQ(shown.opponentHit, r.hit) << shown.describe();
        EXPECT_GE(shown.opponentFreeze, r.freeze) << shown.describe();
    }
}

// --- the whole fight ---

// A human on record 1 (on the left, facing 1: raw 1 is its forward) that keeps the computer busy:
// from afar it throws its projectile and jumps while it flies, so that the computer blocks it with
// its foe in the air; near, it attacks every 40 frames, light and heavy by turns.
class AttackingHuman {
public:
    // Keeps a reference to the timeline, which must outlive this object; the test below declares
    // the timeline first for that reason.
    explicit AttackingHuman(InputTimeline& timeline) : mTimeline(timeline) {}
    // Plans the next frame's word from this frame's records.
    void plan(u32 frame) {
        u16 word = 0;
        // The order of the branches is the priority. Words already queued go out even if the
        // record is no longer free, so that a command is not cut short; a pending jump comes next
        // and does not wait for the 40-frame pause.
        if (!mPlan.empty()) {
            word = mPlan.front();
            mPlan.erase(mPlan.begin());
        } else if (mJumpWhenFree && free()) {
            // The first word goes out at once and the rest are queued, so up is held for three
            // frames and then released. The projectile below works the same way, with down as its
            // first word.
            mPlan = {kUp, kUp, 0};
            word = kUp;
            mJumpWhenFree = false;
        } else if (mWait > 0) {
            --mWait;
        } else if (free()) {
            const s16 dx = static_cast<s16>(rec16(0, S15::kX) - rec16(1, S15::kX));
            // The difference is signed, so both ends are tested: 160 pixels or more on either side
            // counts as far.
            if (dx >= 160 || dx <= -160) {
                mPlan = {kDown | kForward, kForward, kForward | kLightA, 0};
                word = kDown;
                mJumpWhenFree = true;
            } else {
                word = mTurn++ % 2 ? kHeavyA : kLightA;
            }
            mWait = 40;
        }
        // Written for the following frame, since the current one has already used its input.
        mTimeline.at(frame + 1, 1, word);
    }

private:
    static constexpr u16 kForward = 1, kDown = 4, kUp = 8, kLightA = 0x0100, kHeavyA = 0x1000;
    static bool free() { return rec8(1, S15::kMode) == 0 && rec8(1, S15::kAction) == 0; }
    static u8 rec8(u32 n, u32 field) { return read8(playerRecord(n) + field); }
    static u16 rec16(u32 n, u32 field) { return read16(playerRecord(n) + field); }

    InputTimeline& mTimeline;
    std::vector<u16> mPlan;
    u32 mWait = 0, mTurn = 0;
    bool mJumpWhenFree = false;
};

// The computer on record 0 against that human, its gauge and button-15 stock kept full and both
// vitalities topped up: every move of its script starts and ends, and so do both reversals, which
// its defence script's guard turns a block into (0x0A against the foe in the air, 0x12 on the
// ground). The computer takes over once the human's opening projectile flies and the human is in
// the air. The vanishing jump is the knock-down's to start (its own test below).
TEST_F(Slot15Test, TheComputerPlays14400FramesWithEveryMoveEnding) {
    pair(15, 0, 700, 480);
    setRec16(0, S15::kGauge, 144);
    // A fixed random state makes the fight the same on each run, so a move that fails to appear
    // can be reproduced.
    write16(workRamGlobal(WorkRamGlobals::kRandomState), 0x5A17);
    // Move numbers are even, so half the number is the index: 0 to 0x1A needs 14 entries.
    std::vector<bool> ran(0x1A / 2 + 1, false);
    InputTimeline timeline;
    AttackingHuman human(timeline);
    u32 frame = 0;
    EXPECT_EQ(runWithMoveLimit(timeline, 14400, 600,
                               [&] {
                                   const int move = commandMove();
                                   // The gauge mode's cap holds the gauge: end the mode after its
                                   // activation, so that the reversals find a full gauge.
                                   if (move != kS15GaugeModeActivation) {
                                       setRec8(0, S15::kGaugeModeActive, 0);
                                       setRec16(0, S15::kGaugeDrainTimer, 0);
                                   }
                                   setRec16(0, S15::kGauge, 144);
                                   setRec8(0, S15::kSetupPermission, 1);
                                   for (u32 n = 0; n < 2; ++n)
                                       if (static_cast<s16>(rec16(n, S15::kVitality)) < 60)
                                           setRec16(n, S15::kVitality, 144);
                                   if (move >= 0 && move <= 0x1A)
                                       ran[move / 2] = true;
                                   // The counter is raised before planning, so the callback of
                                   // frame 1 writes the word for frame 2, and so on.
                                   human.plan(++frame);
                                   if (rec8(1, S15::kAirborne) != 0)
                                       setRec8(0, S15::kCpuControlled, 1);
                               }),
              "");
    for (const u8 move : {kS15Teleport, kS15Projectile, kS15RisingProjectile, kS15HeavyProjectile,
                          kS15GaugeModeActivation, kS15Reversal, kS15GaugeProjectile, kS15LeapingGrab,
                          kS15DashReversal, kS15GroundButton15, kS15Hover, kS15GaugeShot, kS15GaugeShotB})
        EXPECT_TRUE(ran[move / 2]) << "move " << +move << " never ran";
    EXPECT_EQ(addressSpaceFaults().calls, 0u);
}

// The computer's vanishing jump is the quick rise of a knock-down: its script's request is always
// refused (the script runs in the normal mode, the check wants the hit reaction 0x02020202), and the
// core starts the move on the landing of a knock-down by chance. From one fall, over many random
// states: some landings rise with it at once, the others lie down; each rise lands on the x it
// predicted and comes back free.
TEST_F(Slot15Test, AKnockedDownComputerRisesWithTheVanishingJumpByChance) {
    u32 rose = 0, lay = 0;
    for (u16 seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        place();
        setRec8(0, S15::kCpuControlled, 1);
        setRec32(0, S15::kRoutine, 0x02020202); // the knock-down's fall
        setRec8(0, S15::kDamageClass, 8);
        setRec8(0, S15::kAirborne, 0xFF);
        setRec16(0, S15::kY, static_cast<u16>(rec16(0, S15::kFloorY) + 20));
        setRec32(0, S15::kVelY, 0xFFFF0000);
        setRec32(0, S15::kAccelY, 0xFFFFA000);
        // The multiplier is odd, so the products stay distinct and nonzero after being cut to 16
        // bits, although they pass 65535 from seed 14 on. The 40 falls therefore begin from 40
        // different random states.
        write16(workRamGlobal(WorkRamGlobals::kRandomState), static_cast<u16>(seed * 0x1357));
        // Waits for any change of the fall's state word, since the landing can go either way; the
        // two outcomes are told apart just below.
        for (u32 i = 0; i < 40 && rec32(0, S15::kRoutine) == 0x02020202u; ++i)
            ASSERT_EQ(battleFrame(), "");
        const u32 landed = rec32(0, S15::kRoutine);
        if (landed != 0x000E0002u) {
            EXPECT_EQ(landed, 0x04020202u) << "lying on the floor";
            ++lay;
            continue;
        }
        ++rose;
        EXPECT_EQ(rec8(0, S15::kSpecialMoveNumber), kS15VanishingJump);
        u32 frames = 0;
        bool predicted = false;
        u16 target = 0;
        while (rec32(0, S15::kRoutine) != 0x00040202u && frames < 600) {
            ASSERT_EQ(battleFrame(), "");
            if (!predicted && rec8(0, S15::kSubState) == 4) {
                predicted = true;
                target = rec16(0, S15::kTargetXWhole);
            }
            ++frames;
        }
        ASSERT_EQ(rec32(0, S15::kRoutine), 0x00040202u) << "the rise ends the knock-down";
        EXPECT_TRUE(predicted);
        EXPECT_EQ(rec16(0, S15::kX), target);
        EXPECT_EQ(rec16(0, S15::kY), rec16(0, S15::kFloorY));
        EXPECT_EQ(rec8(0, S15::kAirborne), 0);
        // The end of the rise still counts as part of the knock-down, so the mode needs some more
        // frames, ten at most, to return to 0.
        for (u32 i = 0; i < 10 && rec8(0, S15::kMode) != 0; ++i)
            ASSERT_EQ(battleFrame(), "");
        EXPECT_EQ(rec8(0, S15::kMode), 0) << "free again";
    }
    // Both outcomes have to appear among the 40 falls; a rise that always or never happened would
    // pass the checks inside the loop.
    EXPECT_GT(rose, 0u);
    EXPECT_GT(lay, 0u);
    EXPECT_EQ(addressSpaceFaults().calls, 0u);
}

TEST_F(Slot15Test, RandomInputsKeepEveryInvariant) {
    // The generator's sequence is fixed by the C++ standard and its output is reduced with a plain
    // remainder, so the same inputs come out with any standard library.
    std::mt19937 random(15);
    const u16 words[] = {0,      1,      2,      4,      5,      6,      8,      0x0100, 0x0200,
                         0x0400, 0x0700, 0x1000, 0x2000, 0x4000, 0x7000, 0x1100, 0x0302, 0x8000};
    InputTimeline timeline;
    for (u32 frame = 1; frame <= 100000;) {
        // Each stretch lasts 1 to 6 frames, the same for both sides but with separately drawn
        // words. The last stretch may run past frame 100000, which the run does not reach.
        const u32 length = 1 + random() % 6;
        for (u32 side = 0; side < 2; ++side)
            timeline.hold(frame, frame + length - 1, side, words[random() % std::size(words)]);
        frame += length;
    }
    setRec8(0, S15::kSetupPermission, 3);
    EXPECT_EQ(runWithMoveLimit(timeline, 100000, 600,
                               [] {
                                   for (u32 n = 0; n < 2; ++n) {
                                       if (static_cast<s16>(rec16(n, S15::kVitality)) < 40)
                                           setRec16(n, S15::kVitality, 144);
                                       // The gauge is refilled only when it falls below 48, so the
                                       // fight also passes through partly filled values, while the
                                       // long run does not end for lack of gauge or vitality.
                                       if (rec16(n, S15::kGauge) < 48)
                                           setRec16(n, S15::kGauge, 144);
                                   }
                               }),
              "");
    EXPECT_EQ(addressSpaceFaults().calls, 0u);
}

TEST_F(Slot15Test, TwoComputerRunsAgreeBitForBit) {
    u32 longest = 0;
    ASSERT_EQ(computersFight(15, 0, longest), "");
    // This copy must be taken before SetUp, which prepares the same board memory for the second
    // fight.
    const std::vector<u8> first = boardMemory();
    SetUp();
    ASSERT_EQ(computersFight(15, 0, longest), "");
    // Compared inside EXPECT_TRUE, so a difference is reported as a plain failure without printing
    // both memory images.
    EXPECT_TRUE(boardMemory() == first);
}

} // namespace
