/*
 * Checks the slot 13 character by calling single routines on record 0, by playing input words
 * through the battle frame and by running long fights. place() sets the common start: slot 13 on
 * record 0 at the greater x with facing 0, which looks towards smaller x, and the opponent on
 * record 1. Input tests ask commandMove() which move began, while tests of a move's inside use
 * startMove and then step the dispatcher until a phase is reached. Tests with a table of rows call
 * place() again for each row, so that no row inherits the state of the one before. Jumps past a
 * routine table are counted as address space faults, which the long runs require to stay at zero.
 */
#include "game/program/base/address_space.h"
#include "game/program/base/converted_game_data.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/testing/slot_fight.h"
#include "game/program/chars2/chars2_data.h"
#include "game/program/chars2/slot13_character.h"
#include "game/program/chars2/testing/shown_effects.h"
#include "game/program/chars3/chars3_data.h"
#include "game/program/chars3/chars3_shared.h"
#include "game/program/effects/effect_object.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/players/players_data.h"
#include "game/program/services/object_frame_blocks.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/random_numbers.h"
#include "tests/support/sound_queue.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace slot13_test {
namespace {

using namespace board;
using namespace fight;
using S13 = Slot13Field;

// Raw directions of a record facing 0, and the buttons.
constexpr u16 kBack = 1, kFwd = 2, kDown = 4, kDownBack = 5, kDownFwd = 6;
// Each group lists its buttons from weak to strong, so index s gives strength 2 * s: 0, 2 or 4.
// The directions use the low bits and the buttons the high byte, which lets one word carry both.
constexpr u16 kLightA = 0x0100, kLightB = 0x0200, kLightC = 0x0400, kHeavyA = 0x1000, kHeavyB = 0x2000,
              kHeavyC = 0x4000;

// Takes a pool object: true and A4 = it, or false when none is free.
bool taken(Routine take) {
    // Only reports what the take routine found. A caller that wants to use up a pool has to mark
    // the object at A4 active itself before it asks again.
    take();
    return gCpu.flagResult != 0;
}

class Slot13Test : public chars1::SlotFightTest {
protected:
    // Also called in the middle of TwoComputerRunsAgreeBitForBit to begin the second run, so
    // everything here, the registrations included, has to succeed more than once within one test.
    void SetUp() override {
        SlotFightTest::SetUp();
        ASSERT_TRUE(registerChars2Data());
        ASSERT_TRUE(registerChars3Data());
        loadConvertedGameData();
        // Drops what was counted while the data loaded, so a fault count read later belongs to the
        // test.
        clearAddressSpaceFaults();
        place();
    }
    // The level is signed: -1 is stored as 0xFF. A gauge of 144 covers the gauge moves; the gauge
    // projectile, for instance, is refused at 47 and granted at 48. The players stand 736 - 544 =
    // 192 pixels apart.
    static void place(s8 level = 0, u8 opponent = 0) {
        pair(13, opponent, 736, 544);
        setRec8(0, S13::kGaugeLevel, static_cast<u8>(level));
        setRec16(0, S13::kGauge, 144);
    }
    // Gives the number of the command move that is running, or -1. The action is tested first
    // because the number alone proves nothing: 0 is both an empty byte and the projectile. For the
    // same reason callers compare with >= 0 and do not test for non-zero.
    static int commandMove() {
        const u8 action = rec8(0, S13::kAction);
        return rec8(0, S13::kMode) == 0 && (action == 0x0E || action == 0x10)
                   ? rec8(0, S13::kSpecialMoveNumber)
                   : -1;
    }
    static void moveFrames(u32 n, Routine dispatch = &slot13MoveDispatch) {
        for (u32 i = 0; i < n; ++i)
            runOn(0, dispatch);
    }
    // Frames of the move alone until record 0's phase is `phase`; the frames it took, or 0.
    static u32 untilPhase(u8 phase, u32 limit = 600, Routine dispatch = &slot13MoveDispatch) {
        // Counts from 1 so that 0 is free to mean that the limit ran out. The phase is looked at
        // after each call, so at least one frame runs even when the record is already in the
        // wanted phase.
        for (u32 i = 1; i <= limit; ++i) {
            runOn(0, dispatch);
            if (rec8(0, S13::kSubState) == phase)
                return i;
        }
        return 0;
    }
    // Height is measured from the record's own floor. No velocity is written here, so a caller
    // that needs a particular rise or fall sets it afterwards.
    static void putInAir(u16 above) {
        setRec8(0, S13::kAirborne, 1);
        setRec16(0, S13::kY, static_cast<u16>(rec16(0, S13::kFloorY) + above));
        setRec32(0, S13::kRoutine, 0x02060002);
    }
    // A hold throw (group 0) or a leaping one (group 1) with the opponent `distance` pixels in
    // front, run through its permission test.
    static void startHoldThrow(u8 group, s16 distance) {
        // The opponent goes to smaller x because place() leaves record 0 facing that way. The loop
        // stops as soon as the phase is above 2: 4 when the throw took hold, 0x0A or 0x10 when it
        // was refused. The limit of 40 only ends a run that does neither, so callers check the
        // phase.
        place();
        setRec16(1, S13::kX, static_cast<u16>(rec16(0, S13::kX) - distance));
        setRec32(0, S13::kRoutine, 0x00040402);
        setRec8(0, S13::kThrowKind, 4);
        setRec8(0, S13::kButtonGroup, group);
        setRec8(0, S13::kSubState, 0);
        for (u32 i = 0; i < 40 && rec8(0, S13::kSubState) <= 2; ++i)
            runOn(0, &slot13Throw);
    }
    // These three look an animation or frame block up in the loaded tables, so the tests can
    // compare a frame pointer by number instead of by address.
    static BoardAddress set1(u32 n) { return animationStart(0, S13::kAnimationTable1, n); }
    static BoardAddress set0(u32 n) { return animationStart(0, S13::kAnimationTable0, n); }
    static BoardAddress frameOf(u32 n) { return animationStart(0, S13::kFrameBlockTable, n); }
};

// --- command input ---

// Each command with the strength of its button; the gauge moves choose theirs by the level.
TEST_F(Slot13Test, EachCommandStartsItsMoveWithTheStrengthOfItsButton) {
    const struct Row {
        const char* name;
        std::vector<u16> motion;
        u8 move;
        u32 state;
        std::vector<s8> levels;
        bool byButton;
    } rows[] = {
        {"projectile", {kDown, kDownFwd, kFwd}, kS13Projectile, 0x000E0002, {-1, 0, 1}, true},
        {"rising attack", {kFwd, kDown, kDownFwd}, kS13RisingAttack, 0x000E0002, {-1, 0, 1}, true},
        {"jumping attack", {kDown, kDownBack, kBack}, kS13JumpingAttack, 0x000E0002, {-1, 0, 1}, true},
        {"gauge projectile",
         {kDown, kDownFwd, kFwd, kDown, kDownFwd, kFwd},
         kS13GaugeProjectile,
         0x00100002,
         {0},
         false},
        {"dash leap", {kDown, kDownFwd, kFwd, kDown, kDownFwd}, kS13DashLeap, 0x00100002, {-1, 0}, false},
        {"gauge slide", {kDown, kDownBack, kBack, kDown, kDownBack}, kS13GaugeSlide, 0x00100002, {0}, false},
    };
    // Runs parallel to the rows above by index: true picks the heavy buttons, here for the jumping
    // attack, the dash leap and the gauge slide. A row added or moved above needs the same change
    // here.
    const bool heavy[] = {false, false, true, false, true, true};
    for (u32 i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        const u16 buttons[3] = {heavy[i] ? kHeavyA : kLightA, heavy[i] ? kHeavyB : kLightB,
                                heavy[i] ? kHeavyC : kLightC};
        for (const s8 level : {s8{-1}, s8{0}, s8{1}}) {
            for (u8 s = 0; s < 3; ++s) {
                SCOPED_TRACE(std::string(r.name) + " at level " + std::to_string(level) + " strength " +
                             std::to_string(2 * s));
                place(level);
                std::vector<u16> words = r.motion;
                words.back() |= buttons[s];
                // Two neutral words follow the motion, which leaves room for a move that begins
                // after its last input. The loop stops at the first word that shows a move, so the
                // checks below see its start.
                words.insert(words.end(), {0, 0});
                for (const u16 w : words) {
                    play({w});
                    if (commandMove() >= 0)
                        break;
                }
                const bool expected = std::find(r.levels.begin(), r.levels.end(), level) != r.levels.end();
                if (!expected) {
                    // At a level that refuses this move the same words may still complete another
                    // command, so only this move is ruled out.
                    EXPECT_NE(commandMove(), r.move);
                    continue;
                }
                ASSERT_EQ(commandMove(), r.move);
                // The mask drops the top byte and bits 4 to 7, leaving the action and the low
                // digit to compare.
                EXPECT_EQ(rec32(0, S13::kRoutine) & 0x00FFFF0Fu, r.state);
                if (r.byButton) {
                    EXPECT_EQ(rec8(0, S13::kStrength), 2 * s);
                }
                EXPECT_EQ(rec8(0, S13::kCounterHittable), 1);
                EXPECT_TRUE(untilNeutral(600)) << "the move ends";
            }
        }
    }
}

TEST_F(Slot13Test, OneInputCompletingTheGaugeAndPlainProjectileCommandsStartsTheGaugeOne) {
    // Level 0 with 48 gauge: the gauge projectile. Refused, the same input also completes the rising
    // attack's command, which comes before the plain projectile's.
    for (const auto& [level, gauge, move] : {std::tuple<s8, u16, int>{0, 48, kS13GaugeProjectile},
                                             {0, 47, kS13RisingAttack},
                                             {1, 144, kS13RisingAttack}}) {
        SCOPED_TRACE(std::to_string(level) + " " + std::to_string(gauge));
        place(level);
        setRec16(0, S13::kGauge, gauge);
        // These words hold three commands at once: all six are the gauge projectile, words 3 to 5
        // (forward, down, down-forward) the rising attack, and words 4 to 6 the plain projectile.
        // A gauge of 47 is one short, and level 1 refuses the gauge move even with 144.
        play({kDown, kDownFwd, kFwd, kDown, kDownFwd, static_cast<u16>(kFwd | kLightA)});
        EXPECT_EQ(commandMove(), move);
        EXPECT_EQ(rec32(0, S13::kRoutine) & 0x00FFFF0Fu,
                  move == kS13GaugeProjectile ? 0x00100002u : 0x000E0002u);
    }
}

TEST_F(Slot13Test, TheProjectileWaitsForTheLastOneUnlessTheGaugeModeRuns) {
    // Without the gauge mode one live projectile blocks the next; with it the limit is two, so a
    // count of 1 still starts the move and 2 does not. The count is written directly, with no
    // projectile behind it.
    for (const auto& [mode, live, starts] :
         {std::tuple<u8, u8, bool>{0, 0, true}, {0, 1, false}, {1, 1, true}, {1, 2, false}}) {
        SCOPED_TRACE(std::to_string(mode) + " " + std::to_string(live));
        place();
        setRec8(0, S13::kGaugeModeActive, mode);
        setRec8(0, S13::kProjectileCount, live);
        play({kDown, kDownFwd, static_cast<u16>(kFwd | kLightA), 0});
        EXPECT_EQ(commandMove() == kS13Projectile, starts);
    }
}

TEST_F(Slot13Test, TheAirPushNeedsFortyPixelsAndKeepsTheFacing) {
    for (const u16 above : {39, 40}) {
        SCOPED_TRACE(above);
        place();
        putInAir(above);
        setRec32(0, S13::kVelY, 0x00010000);
        setRec8(0, S13::kFacing, 1); // turned away from the saved facing 0
        for (const u16 w : {kDown, kDownBack, static_cast<u16>(kBack | kHeavyB)}) {
            // Height, airborne flag and facing are written again before each word, because the
            // frame just played moves the record. Otherwise the button's frame would not be tested
            // at exactly 39 or 40 pixels.
            setRec16(0, S13::kY, static_cast<u16>(rec16(0, S13::kFloorY) + above));
            setRec8(0, S13::kAirborne, 1);
            setRec8(0, S13::kFacing, 1);
            setRec8(0, S13::kInputLast1, 0);
            play({static_cast<u16>(w)});
        }
        if (above < 40) {
            EXPECT_NE(commandMove(), kS13AirPush);
            continue;
        }
        ASSERT_EQ(commandMove(), kS13AirPush);
        // The motion is given for the saved facing 0 while the record faces 1. A start that copied
        // the saved facing would leave 0 here.
        EXPECT_EQ(rec8(0, S13::kFacing), 1);
        EXPECT_EQ(rec8(0, S13::kStrength), 2);
    }
}

TEST_F(Slot13Test, TheSameStrengthPairStartsMove4AtLevel0AndMove6Otherwise) {
    const struct {
        s8 level;
        Routine row;
        u8 move, safe, freeze;
    } rows[] = {
        {0, &slot13StartMove4Or6, kS13Reversal, 28, 24},
        {1, &slot13StartMove4Or6, kS13GroundReversal, 32, 28},
        {-1, &slot13StartMove4Or6, kS13GroundReversal, 32, 28},
        {0, &slot13StartMove6, kS13GroundReversal, 32, 28},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(+r.level);
        place(r.level);
        runOn(0, r.row);
        EXPECT_EQ(rec32(0, S13::kRoutine), 0x000E0002u);
        EXPECT_EQ(rec8(0, S13::kSpecialMoveNumber), r.move);
        EXPECT_EQ(rec8(0, S13::kInvulnerableTimer), r.safe);
        EXPECT_EQ(rec8(1, S13::kHitStopTimer), r.freeze);
        EXPECT_EQ(rec8(0, S13::kCrouchPosture), 0);
        EXPECT_EQ(rec32(0, S13::kFramePointer), set1(25));
        // Both end back in neutral.
        u32 frames = 0;
        // Waits for the whole long to equal 0x00000002, not just for the move number to change.
        // The limit of 600 turns a move that does not end into a failure instead of an endless
        // loop.
        while (rec32(0, S13::kRoutine) != 0x00000002u && frames < 600) {
            runOn(0, &slot13MoveDispatch);
            ++frames;
        }
        EXPECT_LT(frames, 600u);
    }
}

TEST_F(Slot13Test, TheLimitedMoveSpendsAUseUnlessPaidWithGauge) {
    for (const u8 paid : {0, 1}) {
        SCOPED_TRACE(+paid);
        place();
        setRec8(0, S13::kSetupPermission, 2);
        play({0x8000});
        ASSERT_EQ(commandMove(), kS13LimitedMove);
        // The input above only proves that the command is accepted. The move is then started
        // afresh and its uses are set back to 2, so that the single dispatch below is the only
        // thing that can spend one.
        startMove(kS13LimitedMove, 0);
        setRec8(0, S13::kSetupPermission, 2);
        setRec8(0, S13::kGaugeAttack, paid);
        runOn(0, &slot13MoveDispatch);
        EXPECT_EQ(rec8(0, S13::kSetupPermission), paid != 0 ? 2 : 1);
        EXPECT_EQ(rec32(0, S13::kFramePointer), set1(9));
    }
    place();
    setRec8(0, S13::kSetupPermission, 0);
    play({0x8000, 0});
    EXPECT_NE(commandMove(), kS13LimitedMove) << "no uses left and no gauge mode";
}

// --- move 0x00 ---

TEST_F(Slot13Test, TheProjectileChargesByRepeatsOfItsButton) {
    // The final strength comes from the repeats and not from the button that started the move:
    // strength 4 with no repeat ends at 0. Each repeat adds 2 up to 4, so the third press of the
    // last row changes nothing. The animation follows as 18 plus the repeat count.
    const struct {
        u8 strength;
        u32 presses; // repeats of the strength's button, one each loop
        u8 finalStrength;
        u32 animation;
    } rows[] = {{4, 0, 0, 18}, {0, 1, 2, 19}, {2, 2, 4, 20}, {2, 3, 4, 20}};
    const u16 buttons[] = {kLightA, kLightB, kLightC};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.presses);
        place();
        startMove(kS13Projectile, r.strength);
        runOn(0, &slot13MoveDispatch);
        EXPECT_EQ(rec32(0, S13::kFramePointer), set1(14));
        u32 pressed = 0, frames = 0;
        while (rec8(0, S13::kSubState) == 2 && frames++ < 200) {
            // A press is given only while the repeat flag is clear, so no press is wasted on a
            // loop that has already taken one. It has to be the button of the strength the move
            // started with.
            const bool press = pressed < r.presses && rec8(0, S13::kRepeatFlag) == 0;
            setRec16(0, S13::kPressedButtons, press ? buttons[r.strength / 2] : 0);
            pressed += press;
            runOn(0, &slot13MoveDispatch);
        }
        EXPECT_EQ(rec8(0, S13::kSubState), 4);
        EXPECT_EQ(rec8(0, S13::kStrength), r.finalStrength);
        EXPECT_EQ(rec8(0, S13::kRepeatCount), r.finalStrength / 2);
        EXPECT_EQ(rec32(0, S13::kFramePointer), set1(r.animation));
    }
}

TEST_F(Slot13Test, TheComputerRepeatsItsProjectileByItsStrength) {
    // The computer's dispatcher charges without any button being written: strength 0 stays at 0,
    // while 2 and 4 both end at 4.
    for (const auto& [strength, finalStrength] : {std::pair<u8, u8>{0, 0}, {2, 4}, {4, 4}}) {
        SCOPED_TRACE(+strength);
        place();
        startMove(kS13Projectile, strength);
        ASSERT_NE(untilPhase(4, 200, &slot13MoveDispatchCpu), 0u);
        EXPECT_EQ(rec8(0, S13::kStrength), finalStrength);
    }
}

TEST_F(Slot13Test, TheGaugeModeFiresTwoProjectilesOnceItsLengthIsReached) {
    const struct {
        u8 mode;
        u16 length, companion;
        bool poolFull;
        // The second projectile needs the gauge mode and a mode length that has reached the
        // companion length: 20 against 20 fires two, 19 against 20 fires one. With the pool full
        // the same settings fire none.
        u8 shots;
    } rows[] = {{0, 0, 0, false, 1}, {1, 20, 20, false, 2}, {1, 19, 20, false, 1}, {1, 20, 20, true, 0}};
    for (const auto& r : rows) {
        SCOPED_TRACE(+r.shots);
        place();
        setupProjectilePools();
        if (r.poolFull) {
            // Marks every free projectile object active, so the move finds none. The loop ends
            // when the take routine reports failure.
            while (taken(&takeProjectileObject))
                write8(gCpu.A4 + ProjectileField::kActive, 1);
        }
        // In the full-pool row the objects marked above already count as active, so only the
        // difference tells how many the move released.
        const u32 before = activeProjectiles();
        setRec8(0, S13::kGaugeModeActive, r.mode);
        setRec16(0, S13::kModeLength, r.length);
        setRec16(0, S13::kCompanionLength, r.companion);
        setRec8(0, S13::kProjectileCount, 0);
        startMove(kS13Projectile, 2);
        ASSERT_NE(untilPhase(6, 200), 0u) << "the move plays with or without a free slot";
        EXPECT_EQ(rec8(0, S13::kProjectileCount), r.shots);
        EXPECT_EQ(activeProjectiles() - before, r.shots);
        if (r.shots == 0)
            continue;
        // The record keeps its link as a 16-bit word, which has to be turned back into a board
        // address before it can be read through. With two shots the linked one carries the launch
        // delay.
        const BoardAddress last = addressFromWord(rec16(0, S13::kProjectileLink));
        EXPECT_EQ(read8(last + ProjectileField::kObjectType), 13);
        EXPECT_EQ(read8(last + ProjectileField::kPower), 10) << "released without a repeat: strength 0";
        if (r.shots == 2) {
            EXPECT_EQ(read8(last + ProjectileField::kLaunchDelay), 20);
        }
    }
}

// --- move 0x14 ---

// The queued sounds of the frame-sound entries 0x0C to 0x0F (the landing's voice aside).
std::vector<u32> extensionSounds() {
    // Keeps the order of the queue, so the result can be compared with the order of the presses.
    // Codes outside the four entries are ignored.
    std::vector<u32> codes;
    for (const u32 code : queuedSoundCodes())
        if (code >= kS13StandInMoveSounds + 0x0C && code <= kS13StandInMoveSounds + 0x0F)
            codes.push_back(code);
    return codes;
}

TEST_F(Slot13Test, TheExtendingRiseTakesThreePressesAndLandsByWhetherItUsedOne) {
    for (const bool extended : {true, false}) {
        SCOPED_TRACE(extended);
        place();
        startMove(kS13ExtendingRise, 2);
        ASSERT_NE(untilPhase(4, 60), 0u);
        clearSoundRequestRing();
        std::vector<u8> left;
        for (u32 f = 0; f < 400 && rec8(0, S13::kAirborne) != 0; ++f) {
            // The phase is read before the dispatch, because both the input and the count depend
            // on where the frame began. Phase 4 is the rise that accepts a press and phase 8 the
            // extension. The press is offered in every phase 4 frame, even after the third, so a
            // list of exactly three entries also proves that a fourth is refused.
            const u8 phase = rec8(0, S13::kSubState);
            setRec8(0, S13::kPressedHigh, extended && phase == 4 ? 0x01 : 0);
            // The extension connects at once, so that the bounce gives the next press a chance.
            if (phase == 8)
                setRec8(0, S13::kAttackContact, 1);
            runOn(0, &slot13MoveDispatch);
            if (phase == 4 && rec8(0, S13::kSubState) == 8)
                left.push_back(rec8(0, S13::kExtensionsLeft));
        }
        if (extended) {
            // Each press asks for the sound of the presses left: 0x0C, 0x0D, then 0x0F.
            ASSERT_EQ(left, (std::vector<u8>{2, 1, 0}));
            std::vector<u8> sounds;
            for (const u8 n : left)
                sounds.push_back(read8(chars2Data(Slot13Data::kExtensionSounds + n)));
            EXPECT_EQ(sounds, (std::vector<u8>{0x0C, 0x0D, 0x0F}));
            // And those are the sounds asked for, in that order (the stand-in codes of the entries).
            EXPECT_EQ(extensionSounds(),
                      (std::vector<u32>{kS13StandInMoveSounds + 0x0C, kS13StandInMoveSounds + 0x0D,
                                        kS13StandInMoveSounds + 0x0F}));
            EXPECT_EQ(rec8(0, S13::kSubState), 6);
            EXPECT_EQ(rec32(0, S13::kFramePointer), set1(39));
            continue;
        }
        EXPECT_TRUE(left.empty());
        EXPECT_TRUE(extensionSounds().empty()) << "no extension, no extension sound";
        ASSERT_EQ(rec8(0, S13::kSubState), 0x0C);
        EXPECT_EQ(rec32(0, S13::kFramePointer), set1(40));
        // The velocity is counted along the facing, so -2.0 is a slide backwards: to greater x
        // with facing 0 and to smaller x with facing 1. The acceleration of 0.125 brings it to
        // zero.
        EXPECT_EQ(rec32(0, S13::kVelX), 0xFFFE0000u);
        EXPECT_EQ(rec32(0, S13::kAccelX), 0x00002000u);
        // It slides on the frames whose cue is 0: 2.0 less 0.125 each, 17 pixels in 16 frames.
        const u32 x = rec32(0, S13::kPosX);
        u32 frames = 0, moving = 0;
        while (rec8(0, S13::kSubState) == 0x0C && frames < 100) {
            const u32 before = rec32(0, S13::kPosX);
            runOn(0, &slot13MoveDispatch);
            // Counts only the frames that changed x, since frames with another cue stand still.
            // The first step uses the full speed: 2.0 + 1.875 + ... + 0.125 = 0.125 * 136 = 17
            // pixels.
            moving += rec32(0, S13::kPosX) != before;
            ++frames;
        }
        EXPECT_EQ(moving, 16u);
        EXPECT_EQ(rec32(0, S13::kPosX) - x, rec8(0, S13::kFacing) != 0 ? 0xFFEF0000u : 0x00110000u);
        EXPECT_EQ(rec32(0, S13::kFramePointer), set1(42));
    }
}

TEST_F(Slot13Test, TheAirPushAddsItsStrengthsPushInTheDirectionOfTheJump) {
    const struct {
        s32 vx;
        s8 direction;
        u8 facing, strength;
        // The push is 0.75, 1.25 or 1.75 for strengths 0, 2 and 4. It goes the way the record
        // already moves, as in 0x20000 + 0xC000 = 0x2C000; at rest the facing decides, positive
        // for 1. The last row halves first: -0x30000 becomes -0x18000, and less 0xC000 gives
        // -0x24000.
        s32 expected;
    } rows[] = {
        {0x20000, 1, 0, 0, 0x2C000}, {-0x20000, 1, 1, 2, -0x34000},  {0, 0, 1, 4, 0x1C000},
        {0, 0, 0, 4, -0x1C000},      {-0x30000, -1, 0, 0, -0x24000}, // a backward jump halves its speed first
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.expected);
        place();
        putInAir(80);
        startMove(kS13AirPush, r.strength);
        setRec8(0, S13::kAirborne, 1);
        setRec32(0, S13::kVelX, static_cast<u32>(r.vx));
        setRec8(0, S13::kJumpDirection, static_cast<u8>(r.direction));
        setRec8(0, S13::kFacing, r.facing);
        runOn(0, &slot13MoveDispatch);
        EXPECT_EQ(static_cast<s32>(rec32(0, S13::kVelX)), r.expected);
        // The y acceleration is the same for every strength: 0xFFFFD800 is -0x2800, about -0.156
        // pixels a frame.
        EXPECT_EQ(rec32(0, S13::kAccelY), 0xFFFFD800u);
    }
}

TEST_F(Slot13Test, TheDashBrakesToAStopInsteadOfTurningBack) {
    place();
    // The state is passed explicitly because this move runs under action 0x10, like the gauge
    // moves, and not under 0x0E.
    startMove(kS13DashLeap, 0, 0x00100002);
    runOn(0, &slot13MoveDispatch);
    // Positive although the dash goes to smaller x with facing 0: this velocity, too, is counted
    // along the facing.
    EXPECT_EQ(rec32(0, S13::kVelX), 0x00080000u);
    EXPECT_EQ(rec32(0, S13::kAccelX), 0xFFFF8000u);
    EXPECT_EQ(rec8(0, S13::kHitTestDelay), 2);
    // The dash's own step on frames whose cue is 0: 8.0 less 0.5 a frame, then held at 0.
    setRec8(0, S13::kSubState, 4);
    setRec8(0, S13::kFlashShown, 0);
    const u16 x = rec16(0, S13::kX);
    for (u32 f = 0; f < 20; ++f) {
        // The phase is put back to 4 before each call, so the dash step keeps running whatever the
        // move decides. 8.0 less 0.5 a frame is used up after 16 frames; the 4 left over show that
        // the speed stays at 0 instead of turning negative.
        setRec8(0, S13::kSubState, 4);
        setRec8(0, S13::kFrameTimer, 50); // the frame holds: its cue stays
        setRec8(0, S13::kFrameCue, 0);
        runOn(0, &slot13MoveDispatch);
    }
    EXPECT_EQ(rec32(0, S13::kVelX), 0u);
    EXPECT_EQ(rec32(0, S13::kAccelX), 0u);
    // 8 + 7.5 + ... + 0.5 = 68 pixels towards the facing 0 (smaller x).
    EXPECT_EQ(static_cast<s16>(x - rec16(0, S13::kX)), 68);
}

TEST_F(Slot13Test, TheRisingAttackRunsAtSixOnFramesWithANegativeCueBeforeItLeaps) {
    for (const u8 facing : {0, 1}) {
        SCOPED_TRACE(+facing);
        place();
        setRec8(0, S13::kSavedFacing, facing);
        setRec8(0, S13::kFacing, facing);
        startMove(kS13RisingAttack, 4);
        runOn(0, &slot13MoveDispatch);
        // During the run the velocity carries the sign of the screen direction, +6.0 for facing 1
        // and -6.0 for facing 0, unlike the dash above. From the leap on, the same positive 1.5 is
        // expected for both facings.
        EXPECT_EQ(rec32(0, S13::kVelX), facing != 0 ? 0x00060000u : 0xFFFA0000u);
        const u32 x = rec32(0, S13::kPosX);
        setRec8(0, S13::kFrameTimer, 50);
        // The long timer holds the frame, so the cue written here is not replaced. A cue of 0x80
        // is negative and keeps the run going; the 1 written next is the signal to leap.
        setRec8(0, S13::kFrameCue, 0x80);
        runOn(0, &slot13MoveDispatch);
        EXPECT_EQ(rec32(0, S13::kPosX) - x, facing != 0 ? 0x00060000u : 0xFFFA0000u);
        setRec8(0, S13::kFrameCue, 1);
        runOn(0, &slot13MoveDispatch);
        EXPECT_EQ(rec8(0, S13::kSubState), 4);
        EXPECT_EQ(rec8(0, S13::kAirborne), 1);
        EXPECT_EQ(rec32(0, S13::kVelX), 0x00018000u);
        EXPECT_EQ(rec32(0, S13::kVelY), 0x00078000u);
        ASSERT_TRUE(untilPhase(6, 200) != 0);
        EXPECT_EQ(rec16(0, S13::kY), rec16(0, S13::kFloorY));
        EXPECT_EQ(rec8(0, S13::kCancelLock), 0);
        EXPECT_EQ(rec32(0, S13::kFramePointer), set1(13));
    }
}

// --- the round intro ---

TEST_F(Slot13Test, TheRunInCrossesTo640ExactlyUnlessTheOpponentIsSlot12Or29) {
    for (const u8 opponent : {u8{0}, u8{12}, u8{29}}) {
        for (const u8 sideIndex : {u8{0}, u8{1}}) {
            SCOPED_TRACE(std::to_string(opponent) + " side " + std::to_string(sideIndex));
            place(0, opponent);
            setRec8(0, S13::kSideIndex, sideIndex);
            setRec8(0, S13::kFacing, sideIndex == 0 ? 1 : 0);
            setRec32(0, S13::kRoutine, 0x00000C02);
            setRec8(0, S13::kSubState, 0);
            runOn(0, &slot13RoundIntro);
            // Against slots 12 and 29 there is no run: the intro goes straight to phase 10 and
            // plays animation 53 for 121 frames before it changes to 54.
            if (opponent != 0) {
                EXPECT_EQ(rec8(0, S13::kSubState), 10);
                EXPECT_EQ(rec32(0, S13::kFramePointer), set0(53));
                u32 frames = 0;
                while (rec8(0, S13::kSubState) == 10 && frames < 400) {
                    runOn(0, &slot13RoundIntro);
                    ++frames;
                }
                EXPECT_EQ(frames, 121u);
                EXPECT_EQ(rec32(0, S13::kFramePointer), set0(54));
                continue;
            }
            // Both sides start 272 pixels from 640: 640 + 272 = 912 and 640 - 272 = 368. Covering
            // that in 34 frames is 8 pixels a frame, which is why the crossing ends on 640 without
            // a remainder.
            EXPECT_EQ(rec16(0, S13::kX), sideIndex == 0 ? 912 : 368);
            EXPECT_EQ(rec32(0, S13::kFramePointer), set0(34));
            u32 frames = 0;
            while (rec8(0, S13::kSubState) == 2 && frames < 100) {
                runOn(0, &slot13RoundIntro);
                ++frames;
            }
            EXPECT_EQ(frames, 34u);
            EXPECT_EQ(rec16(0, S13::kX), 640);
            EXPECT_EQ(rec32(0, S13::kFramePointer), set0(48));
            // The count carries on from the run, so 200 limits both phases together. The player
            // slows down over another 96 pixels and stops at 544 or 736, the two places the
            // players also have in place().
            while (rec8(0, S13::kSubState) == 4 && frames < 200) {
                runOn(0, &slot13RoundIntro);
                ++frames;
            }
            EXPECT_EQ(rec16(0, S13::kX), sideIndex == 0 ? 544 : 736);
            EXPECT_EQ(rec32(0, S13::kVelX), 0u);
            EXPECT_EQ(rec32(0, S13::kFramePointer), set0(49));
        }
    }
}

// --- the win poses ---

TEST_F(Slot13Test, TheWinPoseDrawFavoursPoses2_6_10And12) {
    // Sixteen entries for the low four bits of the random number. Poses 2, 6, 10 and 12 appear
    // three times and 4 and 8 twice: 4 * 3 + 2 * 2 = 16.
    const u8 choice[16] = {2, 4, 6, 8, 10, 12, 2, 4, 6, 8, 10, 12, 2, 6, 10, 12};
    std::map<u8, u32> drawn;
    for (u32 v = 0; v < 64; ++v) {
        place();
        const u16 seed = static_cast<u16>(v * 977 + 5);
        write16(workRamGlobal(WorkRamGlobals::kRandomState), seed);
        nextRandom();
        const u8 expected = choice[gCpu.D0 & 15];
        // The draw is made once by the test to learn which number comes, then the seed is restored
        // so that the routine draws the same one. Without this second write it would draw the
        // number after it.
        write16(workRamGlobal(WorkRamGlobals::kRandomState), seed);
        setRec8(0, S13::kPoseNumber, 0);
        const u32 frame = rec32(0, S13::kFramePointer);
        runOn(0, &slot13WinPose);
        EXPECT_EQ(rec8(0, S13::kPoseNumber), expected);
        EXPECT_EQ(rec32(0, S13::kFramePointer), frame) << "the draw's frame does nothing else";
        EXPECT_EQ(rec8(0, S13::kSubState), 0);
    }
    for (const u8 pose : choice)
        ++drawn[pose];
    EXPECT_EQ(drawn, (std::map<u8, u32>{{2, 3}, {4, 2}, {6, 3}, {8, 2}, {10, 3}, {12, 3}}));
}

TEST_F(Slot13Test, EachWinPoseWaitsForTheScreenThenSetsTheDoneBitAfter60Frames) {
    for (const u8 pose : {2, 4, 6, 8, 10, 12}) {
        SCOPED_TRACE(+pose);
        place();
        setupEffectPool();
        setGlobal8(WorkRamGlobals::kPlayersDoneMask, 0);
        setRec8(0, S13::kPoseNumber, pose);
        setRec8(0, S13::kSubState, 0);
        runOn(0, &slot13WinPose);
        EXPECT_EQ(rec8(0, S13::kScriptTimer), 60);
        // While the override is set, further calls must leave the phase at 2. The wait is tested
        // before the animation because the 60 frames are counted only after the override is gone.
        setGlobal8(WorkRamGlobals::kLayerOverride, 1);
        runOn(0, &slot13WinPose);
        runOn(0, &slot13WinPose);
        EXPECT_EQ(rec8(0, S13::kSubState), 2) << "held while the layer override is set";
        setGlobal8(WorkRamGlobals::kLayerOverride, 0);
        // Read just before the animation starts. The value is the number of free effect objects,
        // so it falls when the pose tosses something, and the difference below is old minus new.
        const u8 freeEffects = read8(workRamGlobal(WorkRamGlobals::kEffectPoolCount));
        runOn(0, &slot13WinPose);
        // Poses 2 to 10 use consecutive animations: pose 2 gives 35, pose 6 gives 37 and pose 10
        // gives 39. Pose 12 lies outside that row and uses 52.
        EXPECT_EQ(rec32(0, S13::kFramePointer), set0(pose == 12 ? 52 : 35 + (pose - 2) / 2));
        u32 frames = 0;
        while ((global8(WorkRamGlobals::kPlayersDoneMask) & 1) == 0 && frames < 100) {
            runOn(0, &slot13WinPose);
            ++frames;
        }
        EXPECT_EQ(frames, 60u);
        const u8 tossed = freeEffects - read8(workRamGlobal(WorkRamGlobals::kEffectPoolCount));
        EXPECT_EQ(tossed != 0, pose == 6) << "only pose 6 tosses its prop";
    }
}

// Pose 6's prop starts 99 pixels above the player and 59 ahead of it on the side it faces, with
// the player's palette, frame and facing.
TEST_F(Slot13Test, ThePose6PropStartsAboveAndAheadOfThePlayer) {
    for (const u8 facing : {0, 1}) {
        SCOPED_TRACE(+facing);
        place();
        setupEffectPool();
        // Only the saved facing is written. The prop has to follow it both in its own facing and
        // in the side it appears on.
        setRec8(0, S13::kSavedFacing, facing);
        setRec8(0, S13::kPoseNumber, 6);
        setRec8(0, S13::kSubState, 0);
        const BoardAddress pool = workRamGlobal(kObjectPools[kEffectPool].firstRecord);
        // Searches the effect pool for an active object of type 119 and answers 0 when there is
        // none, so it can be called before the toss as well as after it.
        const auto prop = [&]() -> BoardAddress {
            for (u32 i = 0; i < kObjectPools[kEffectPool].recordCount; ++i) {
                const BoardAddress e = pool + kObjectPools[kEffectPool].recordSize * i;
                if (read8(e + ObjectHeader::kActive) != 0 && read8(e + ObjectHeader::kObjectType) == 119)
                    return e;
            }
            return 0;
        };
        // The search runs before each call, so the loop stops on the frame the prop appears.
        // Running on would let it move away from the start position checked below.
        for (u32 i = 0; i < 100 && prop() == 0; ++i)
            runOn(0, &slot13WinPose);
        const BoardAddress e = prop();
        ASSERT_NE(e, 0u) << "tossed";
        EXPECT_EQ(read16(e + ObjectHeader::kX),
                  static_cast<u16>(rec16(0, S13::kX) + (facing != 0 ? 59 : -59)));
        EXPECT_EQ(read16(e + ObjectHeader::kY), static_cast<u16>(rec16(0, S13::kY) + 99));
        EXPECT_EQ(read8(e + ObjectHeader::kFacing), facing);
        EXPECT_EQ(read16(e + ObjectHeader::kPaletteMode), rec16(0, S13::kPaletteMode));
        EXPECT_EQ(read8(e + ObjectHeader::kCoordinateFrame), rec8(0, S13::kCoordinateFrame));
        EXPECT_EQ(read16(e + EffectField::kOwner), wordFromAddress(record(0)));
    }
}

// --- the throws ---

TEST_F(Slot13Test, TheLeapingThrowOfTheComputerTurnsByTheMiddleOfTheView) {
    for (const s16 fromCentre : {1, 0, -40}) {
        SCOPED_TRACE(fromCentre);
        // The set-up of startHoldThrow is repeated here because that helper calls place() itself,
        // which would put both players back at their usual x.
        place();
        setRec8(0, S13::kCpuControlled, 1);
        // getObjectFrameBlock takes the record in A6 and leaves its block in A3. The block's shown
        // x is the left edge of the view, and 192 pixels further is its middle.
        gCpu.A6 = record(0);
        getObjectFrameBlock();
        const u16 centre = static_cast<u16>(read16(gCpu.A3 + ScrollLayerField::kShownX) + 192);
        setRec16(0, S13::kX, static_cast<u16>(centre + fromCentre));
        setRec16(1, S13::kX, static_cast<u16>(centre + fromCentre - 40));
        setRec32(0, S13::kRoutine, 0x00040402);
        setRec8(0, S13::kThrowKind, 4);
        setRec8(0, S13::kButtonGroup, 1);
        setRec8(0, S13::kSubState, 0);
        for (u32 i = 0; i < 40 && rec8(0, S13::kSubState) <= 2; ++i)
            runOn(0, &slot13Throw);
        ASSERT_EQ(rec8(0, S13::kSubState), 4) << "the throw took hold";
        // The comparison is strict: one pixel past the middle turns the thrower to facing 1, while
        // exactly on the middle it keeps to 0.
        EXPECT_EQ(rec8(0, S13::kFacing), fromCentre > 0 ? 1 : 0);
    }
}

TEST_F(Slot13Test, TheHoldReleasesAfterOneHitWhenTheOpponentIsNotMarked) {
    startHoldThrow(0, 40);
    ASSERT_EQ(rec8(0, S13::kSubState), 4) << "the throw took hold";
    EXPECT_EQ(rec16(0, S13::kHoldTimer), 180);
    EXPECT_EQ(rec8(1, S13::kKnockedOut), 1);
    // The throw marks the opponent when it takes hold. Clearing the mark by hand is what makes the
    // hold stop after its first hit instead of going on with its timer of 180.
    setRec8(1, S13::kKnockedOut, 0);
    const u8 facing = rec8(0, S13::kFacing);
    for (u32 i = 0; i < 40 && rec8(0, S13::kSubState) == 4; ++i)
        runOn(0, &slot13Throw);
    EXPECT_EQ(rec8(0, S13::kSubState), 0x0E);
    EXPECT_EQ(rec8(0, S13::kHoldHitDone), 0xFF);
    // The release turns the player round and sends him against his new facing: +4.0 with facing 0,
    // which looks to smaller x, and -4.0 with facing 1.
    EXPECT_EQ(rec8(0, S13::kFacing), facing ^ 1);
    EXPECT_EQ(rec32(0, S13::kVelX), rec8(0, S13::kFacing) == 0 ? 0x00040000u : 0xFFFC0000u);
    EXPECT_EQ(rec32(0, S13::kFramePointer), set0(20));
    for (u32 i = 0; i < 100 && rec32(0, S13::kRoutine) != 0x00000002u; ++i)
        runOn(0, &slot13Throw);
    EXPECT_EQ(rec32(0, S13::kRoutine), 0x00000002u);
}

// The flight after the hold's release steps its animation twice a frame: its first frame, of two
// steps, is left after one frame, and the whole three-frame animation is through in three.
TEST_F(Slot13Test, TheFlightAfterTheHoldsReleasePlaysItsAnimationAtDoubleSpeed) {
    startHoldThrow(0, 40);
    ASSERT_EQ(rec8(0, S13::kSubState), 4) << "the throw took hold";
    setRec8(1, S13::kKnockedOut, 0); // released after its first hit
    for (u32 i = 0; i < 40 && rec8(0, S13::kSubState) == 4; ++i)
        runOn(0, &slot13Throw);
    ASSERT_EQ(rec8(0, S13::kSubState), 0x0E);
    const BoardAddress first = set0(20);
    ASSERT_EQ(rec32(0, S13::kFramePointer), first);
    ASSERT_EQ(read8(first), 2) << "a frame of two steps";
    std::vector<BoardAddress> frames;
    for (u32 i = 0; i < 3; ++i) {
        runOn(0, &slot13Throw);
        frames.push_back(rec32(0, S13::kFramePointer));
    }
    // Frames lie 0x14 bytes apart. The two steps of the first call use up the two-step frame, the
    // second call reaches the third frame, and the third call stays there with the ended flag set.
    EXPECT_EQ(frames, (std::vector<BoardAddress>{first + 0x14, first + 0x28, first + 0x28}));
    EXPECT_LT(static_cast<s8>(rec8(0, S13::kAnimationEnded)), 0) << "through in three frames";
}

TEST_F(Slot13Test, ARefusedHoldOrLeapingThrowPlaysAnimation1AndEnds) {
    for (const u8 group : {0, 1}) {
        SCOPED_TRACE(+group);
        startHoldThrow(group, 300); // out of reach
        // The two kinds refuse through different phases, 0x0A for the leaping throw and 0x10 for
        // the hold, but both play the same animation and return to neutral.
        EXPECT_EQ(rec8(0, S13::kSubState), group != 0 ? 0x0A : 0x10);
        EXPECT_EQ(rec32(0, S13::kFramePointer), set1(1));
        for (u32 i = 0; i < 40 && rec8(0, S13::kAction) == 4; ++i)
            runOn(0, &slot13Throw);
        EXPECT_EQ(rec32(0, S13::kRoutine), 0x00000002u);
    }
}

// --- the basic attacks ---

// The standing attacks' near version: by the distance against the strength's reach (strictly
// below), for a computer at any level and a human off level 1; at level 1 a human's direction bit 0
// asks for the far one. The far strong light attack lunges (phase 4), the medium heavy one with
// direction bit 1 is attack 30.
TEST_F(Slot13Test, TheBasicAttacksChooseTheNearVersionByReachOrAtLevel1ByDirection) {
    // Far attacks are numbered by the strength, with 6 added in group 1, and the near version is
    // one higher: group 1, strength 2 gives 8 far and 9 near. The pairs of rows sit on either side
    // of a reach: 0x1F and 0x20 for strength 0, 0x3F and 0x40 for the medium heavy attack, 0x57
    // and 0x58 for strength 4. At level 1 a human at distance 0 still gets the far attack 2, and
    // at 200 the near attack 3.
    const struct {
        u8 group, strength;
        u16 distance;
        s8 level;
        bool cpu;
        u8 direction;
        u32 attack;
        u8 phase;
    } rows[] = {
        {0, 0, 0x1F, 0, false, 0, 1, 2}, {0, 0, 0x20, 0, false, 0, 0, 2}, {0, 2, 0x1F, -1, false, 0, 3, 2},
        {0, 4, 0x57, 1, true, 0, 5, 2},  {0, 4, 0x58, 1, true, 0, 4, 4},  {0, 2, 0, 1, false, 1, 2, 2},
        {0, 2, 200, 1, false, 0, 3, 2},  {1, 0, 0x1F, 0, false, 0, 7, 2}, {1, 2, 0x3F, 0, false, 0, 9, 2},
        {1, 2, 0x40, 0, false, 0, 8, 2}, {1, 4, 0x58, 0, true, 0, 10, 2}, {1, 2, 0x3F, 0, false, 2, 30, 4},
        {1, 2, 0x40, 1, false, 1, 8, 2},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(::testing::Message()
                     << "group " << +r.group << " strength " << +r.strength << " distance " << r.distance
                     << " level " << +r.level << " cpu " << r.cpu);
        place(r.level);
        setRec8(0, S13::kCpuControlled, r.cpu ? 1 : 0);
        setRec32(0, S13::kRoutine, 0x000A0002);
        setRec8(0, S13::kStance, 0);
        setRec8(0, S13::kButtonGroup, r.group);
        setRec8(0, S13::kStrength, r.strength);
        setRec8(0, S13::kStartDirection, r.direction);
        // The choice reads this stored distance, so the row's value is written straight into the
        // record and the players stay where place() put them.
        setRec16(0, S13::kOpponentBoxDistance, r.distance);
        runOn(0, &slot13BasicAttack);
        EXPECT_EQ(rec32(0, S13::kFramePointer), frameOf(r.attack));
        EXPECT_EQ(rec8(0, S13::kSubState), r.phase);
    }
}

// --- set-up, tables and bad data ---

TEST_F(Slot13Test, TheSetUpHookAttachesItsObjectWhenOneIsFree) {
    place();
    setupAttachedPool();
    setRec16(0, S13::kCompanion0, 0);
    runOn(0, &slot13SetupHook);
    const u16 attached = rec16(0, S13::kCompanion0);
    ASSERT_NE(attached, 0);
    // The link runs both ways: the record keeps the object as a word, and the object keeps the
    // record as its owner.
    EXPECT_EQ(read8(addressFromWord(attached) + AttachedField::kObjectType), 13);
    EXPECT_EQ(read16(addressFromWord(attached) + AttachedField::kOwner), wordFromAddress(record(0)));
    while (taken(&takeAttachedObject))
        write8(gCpu.A4 + AttachedField::kActive, 1);
    // An arbitrary non-zero word, so that both a cleared link and a new one would show as a
    // change.
    setRec16(0, S13::kCompanion0, 0x1234);
    runOn(0, &slot13SetupHook);
    EXPECT_EQ(rec16(0, S13::kCompanion0), 0x1234) << "none free: unchanged";
}

TEST_F(Slot13Test, ItsWalkAndJumpTablesHoldTheSlotsValues) {
    // Each slot has two longs in a walk table, so slot 13 starts at byte 104; the tables for the
    // three values of t lie 256 bytes apart. The first pair reads as -3.0 and 2.5.
    const u32 walk = PlayersData::kWalkSpeedTables + 8 * 13;
    const u32 expectedWalk[3][2] = {
        {0xFFFD0000u, 0x00028000u}, {0xFFFCE000u, 0x0002A000u}, {0xFFFCF000u, 0x00029000u}};
    const u32 expectedJump[4][4] = {{0, 0x00072000u, 0, 0xFFFFB000u},
                                    {0, 0x00072000u, 0, 0xFFFFB000u},
                                    {0xFFFC8000u, 0x0006E000u, 0x00000500u, 0xFFFFB000u},
                                    {0x00040000u, 0x00074000u, 0xFFFFFB00u, 0xFFFFB000u}};
    for (u32 t = 0; t < 3; ++t) {
        EXPECT_EQ(read32(playersData(walk + 256 * t)), expectedWalk[t][0]);
        EXPECT_EQ(read32(playersData(walk + 256 * t + 4)), expectedWalk[t][1]);
        // A slot's jump entry is 64 bytes: four sets of four longs. For t = 1, set 2, long 1 the
        // offset is 2048 + 832 + 32 + 4 = 2916.
        for (u32 set = 0; set < 4; ++set)
            for (u32 i = 0; i < 4; ++i)
                EXPECT_EQ(
                    read32(playersData(PlayersData::kJumpTables + 2048 * t + 64 * 13 + 16 * set + 4 * i)),
                    expectedJump[set][i]);
    }
    // The row holds one 4-byte handle for each slot, not a function pointer, so it has to be
    // resolved before it can be compared.
    EXPECT_EQ(routineForHandle(read32(characterRow(CharacterRow::airAttackRow) + 4 * 13)),
              &chars3::startAirAttack);
}

TEST_F(Slot13Test, AMoveOrPhasePastItsTableIsCountedAndDoesNothing) {
    const struct {
        u8 move, phase;
        const char* name;
    } rows[] = {{0x18, 0, "slot 13 moves"}, {kS13GaugeModeActivation, 0x0C, "slot 13 move 0x02"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(+r.move);
        place();
        startMove(r.move, 0);
        setRec8(0, S13::kSubState, r.phase);
        const u32 state = rec32(0, S13::kRoutine), before = addressSpaceFaults().calls;
        {
            // With the assertions off a bad jump is only counted, which lets the test see that the
            // record is unchanged. The block ends before the next one turns them on for the death
            // check, whose message must name the table.
            BadJumpAssertionsOff off;
            runOn(0, &slot13MoveDispatch);
        }
        EXPECT_EQ(addressSpaceFaults().calls, before + 1);
        EXPECT_EQ(rec32(0, S13::kRoutine), state);
        EXPECT_EQ(rec8(0, S13::kSubState), r.phase);
        clearAddressSpaceFaults();
        {
            const board::BadJumpAssertionsOn asserting;
            // The call runs in a child process, so its end does not reach the fixture of this
            // test.
            EXPECT_DEATH(runOn(0, &slot13MoveDispatch), r.name);
        }
    }
}

// --- the whole fight ---

// Each move from its input (the reversals from their counter-move row) through the battle frame,
// against an opponent in reach of its strike or its projectile, and what the running game shows
// of it: side 0's projectiles by type and subtype, the effect objects by type (3 the trail copies,
// 4 the hit spark, 5 the impact, 7 the gauge flash, 15 the dust, 20 and 43 the gauge mode's
// flash; the gauge mode's aura is projectile 34), whether the opponent lost vitality, the least
// hit stop it was given and the frame sound the move asked for.
TEST_F(Slot13Test, EachMoveShowsItsEffectOnTheRunningGame) {
    using Shots = std::set<std::pair<u8, u8>>;
    using Effects = std::set<u8>;
    // A row starts its move either through a routine or through input words; with a null start the
    // words do it. A freeze of 1 asks for any hit stop, while the reversals state their full 24
    // and 28. A sound of 0 means that no sound is checked. The gauge-mode activation expects a
    // freeze without a hit: it stops the opponent but takes no vitality.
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
        u32 sound;
    } rows[] = {
        {"projectile, strength 0",
         0,
         192,
         nullptr,
         {kDown, kDownFwd, kFwd | kLightA},
         false,
         kS13Projectile,
         {{13, 0}},
         {4, 15},
         true,
         1,
         kS13StandInMoveSounds + 23},
        // A repeat of the button charges it to strength 2.
        {"projectile, strength 2",
         0,
         192,
         nullptr,
         {kDown, kDownFwd, kFwd | kLightA, 0, kLightA},
         false,
         kS13Projectile,
         {{13, 0}},
         {4, 15},
         true,
         1,
         kS13StandInMoveSounds + 24},
        {"gauge-mode activation",
         1,
         192,
         nullptr,
         {kLightA | kHeavyA},
         false,
         kS13GaugeModeActivation,
         {{34, 0}},
         {20, 43},
         false,
         1,
         0},
        {"reversal", 0, 64, &slot13StartMove4Or6, {}, false, kS13Reversal, {}, {4, 5, 15}, true, 24, 0},
        {"ground reversal",
         1,
         64,
         &slot13StartMove4Or6,
         {},
         false,
         kS13GroundReversal,
         {},
         {4, 5, 15},
         true,
         28,
         0},
        {"rising attack",
         0,
         64,
         nullptr,
         {kFwd, kDown, kDownFwd | kLightC},
         false,
         kS13RisingAttack,
         {},
         {4, 15},
         true,
         1,
         0},
        {"jumping attack",
         0,
         64,
         nullptr,
         {kDown, kDownBack, kBack | kHeavyB},
         false,
         kS13JumpingAttack,
         {},
         {4, 15},
         true,
         1,
         0},
        {"gauge projectile",
         0,
         100,
         nullptr,
         {kDown, kDownFwd, kFwd, kDown, kDownFwd, kFwd | kLightA},
         false,
         kS13GaugeProjectile,
         {{13, 2}},
         {3, 4, 7, 15},
         true,
         1,
         0},
        {"dash leap",
         0,
         96,
         nullptr,
         {kDown, kDownFwd, kFwd, kDown, kDownFwd | kHeavyC},
         false,
         kS13DashLeap,
         {},
         {3, 4, 7, 15},
         true,
         1,
         0},
        {"gauge slide",
         0,
         96,
         nullptr,
         {kDown, kDownBack, kBack, kDown, kDownBack | kHeavyC},
         false,
         kS13GaugeSlide,
         {},
         {3, 4, 7, 15},
         true,
         1,
         0},
        {"limited move", 0, 64, nullptr, {0x8000}, false, kS13LimitedMove, {}, {4, 15}, true, 1, 0},
        // It strikes with its extension: a light press in the air.
        {"extending rise",
         0,
         64,
         nullptr,
         {kFwd, kDown, kDownFwd | kHeavyA, 0, 0, 0, 0, kLightA},
         false,
         kS13ExtendingRise,
         {},
         {4, 15},
         true,
         1,
         0},
        {"air push",
         0,
         64,
         nullptr,
         {kDown, kDownBack, kBack | kHeavyB},
         true,
         kS13AirPush,
         {},
         {4, 15},
         true,
         1,
         0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        place(r.level);
        setRec16(1, S13::kX, static_cast<u16>(rec16(0, S13::kX) - r.distance));
        setRec8(0, S13::kSetupPermission, 1);
        // Emptied for each row, so a code found at the end was asked for by this row's move.
        clearSoundRequestRing();
        chars2::ShownEffects shown;
        shown.start();
        if (r.start != nullptr) {
            runOn(0, r.start);
            shown.observe();
        }
        for (const u16 w : r.words) {
            // Lifted again before each word, because the frame played for the last one may have
            // moved the player below the 40 pixels the air push needs.
            if (r.air)
                putInAir(80);
            ASSERT_EQ(play({w}), "");
            shown.observe();
        }
        ASSERT_EQ(commandMove(), r.move);
        ASSERT_TRUE(untilNeutral(600, [&] { shown.observe(); })) << "the move ends";
        // A projectile can outlive the move that fired it. The fight goes on until none is active,
        // so that a late hit and its spark are still observed.
        for (u32 i = 0; i < 300 && activeProjectiles() != 0; ++i) {
            ASSERT_EQ(play({0}), "");
            shown.observe();
        }
        // The sets are compared exactly, so an effect the row does not list fails the test just as
        // a missing one does.
        EXPECT_EQ(shown.projectiles, r.projectiles) << shown.describe();
        EXPECT_EQ(shown.effects, r.effects) << shown.describe();
        EXPECT_EQ(shown.opponentHit, r.hit) << shown.describe();
        EXPECT_GE(shown.opponentFreeze, r.freeze) << shown.describe();
        if (r.sound != 0) {
            const std::vector<u32> codes = queuedSoundCodes();
            EXPECT_NE(std::find(codes.begin(), codes.end(), r.sound), codes.end()) << "its frame sound";
        }
    }
}

// The computer on record 0 against a neutral human, its gauge and uses kept up: the moves its
// script asks for start and end. The air push is never granted: its check wants the computer in the
// air, but the script only runs between activities and a jump is one activity until its landing;
// nor does the core start an air move from a computer's jump.
TEST_F(Slot13Test, TheComputerPlays14400FramesWithEveryMoveEnding) {
    setRec8(0, S13::kCpuControlled, 1);
    // A fixed random state makes the computer's choices the same on each run, so the list of moves
    // that must appear below can be relied on.
    write16(workRamGlobal(WorkRamGlobals::kRandomState), 0x5A13);
    // Move numbers are even, so half the number is the index: 0x16 / 2 + 1 = 12 entries, from the
    // projectile to the last move.
    std::vector<bool> ran(0x16 / 2 + 1, false);
    InputTimeline idle;
    EXPECT_EQ(runWithMoveLimit(idle, 14400, 600,
                               [&] {
                                   const int move = commandMove();
                                   // The gauge mode's cap drains the gauge: end the mode after its
                                   // activation, so that the gauge moves find their gauge.
                                   if (move != kS13GaugeModeActivation) {
                                       setRec8(0, S13::kGaugeModeActive, 0);
                                       setRec16(0, S13::kGaugeDrainTimer, 0);
                                   }
                                   setRec16(0, S13::kGauge, 144);
                                   setRec8(0, S13::kSetupPermission, 1);
                                   // An idle opponent would be knocked out before every move came up.
                                   for (u32 n = 0; n < 2; ++n)
                                       if (static_cast<s16>(rec16(n, S13::kVitality)) < 60)
                                           setRec16(n, S13::kVitality, 144);
                                   if (move >= 0 && move <= 0x16)
                                       ran[move / 2] = true;
                               }),
              "");
    for (const u8 move : {kS13Projectile, kS13GaugeModeActivation, kS13Reversal, kS13GroundReversal,
                          kS13RisingAttack, kS13JumpingAttack, kS13GaugeProjectile, kS13DashLeap,
                          kS13GaugeSlide, kS13LimitedMove, kS13ExtendingRise})
        EXPECT_TRUE(ran[move / 2]) << "move " << +move << " never ran";
    EXPECT_EQ(addressSpaceFaults().calls, 0u);
}

TEST_F(Slot13Test, RandomInputsKeepEveryInvariant) {
    std::mt19937 random(13);
    const u16 words[] = {0,      1,      2,      4,      5,      6,      8,      0x0100, 0x0200,
                         0x0400, 0x0700, 0x1000, 0x2000, 0x4000, 0x7000, 0x1100, 0x0302, 0x8000};
    InputTimeline timeline;
    for (u32 frame = 1; frame <= 100000;) {
        // Both sides change their word on the same frame, after 1 to 6 frames, but each draws its
        // own. The range given to hold() includes its last frame, so the next stretch begins at
        // frame + length. The generator has a fixed seed, which makes a failure repeatable.
        const u32 length = 1 + random() % 6;
        for (u32 side = 0; side < 2; ++side)
            timeline.hold(frame, frame + length - 1, side, words[random() % std::size(words)]);
        frame += length;
    }
    setRec8(0, S13::kSetupPermission, 3);
    EXPECT_EQ(runWithMoveLimit(timeline, 100000, 600,
                               [] {
                                   for (u32 n = 0; n < 2; ++n) {
                                       // The signed reading matters: a vitality below zero would
                                       // otherwise look like a large number and not be refilled.
                                       // The refill keeps the fight going, and the gauge is topped
                                       // up at the 48 the gauge projectile needs. The uses of the
                                       // limited move are given once, before the run.
                                       if (static_cast<s16>(rec16(n, S13::kVitality)) < 40)
                                           setRec16(n, S13::kVitality, 144);
                                       if (rec16(n, S13::kGauge) < 48)
                                           setRec16(n, S13::kGauge, 144);
                                   }
                               }),
              "");
    EXPECT_EQ(addressSpaceFaults().calls, 0u);
}

TEST_F(Slot13Test, TwoComputerRunsAgreeBitForBit) {
    u32 longest = 0;
    ASSERT_EQ(computersFight(13, 0, longest), "");
    // Copies the memory before SetUp() starts over, since the second run works in the same board
    // memory.
    const std::vector<u8> first = boardMemory();
    SetUp();
    ASSERT_EQ(computersFight(13, 0, longest), "");
    EXPECT_TRUE(boardMemory() == first);
    EXPECT_LE(longest, 600u);
}

} // namespace
} // namespace slot13_test
