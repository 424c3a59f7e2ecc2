/*
 * Checks slot 29's data tables and its routines one call at a time, without playing whole fights.
 * Tests that run a routine call place first, write the few record fields that routine depends on,
 * run it on record 0 and read the fields back. Records, effect pool, frame counter and the gCpu
 * registers are global state shared by the test and the routine, so a case's own fields must be
 * written after place and before the run. Expected animations are worked out from the record's own
 * table, and bad indexes are checked through the address-space fault count and death tests.
 */
#include "game/program/base/address_space.h"
#include "game/program/base/object_records.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars2/testing/chars2_fixture.h"
#include "game/program/chars3/slot29_character.h"
#include "game/program/effects/effect_object.h"
#include "game/program/players/players_data.h"
#include "game/program/services/object_frame_blocks.h"
#include "game/program/services/object_pools.h"
#include "tests/support/effect_census.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace slot29_test {
namespace {

using namespace board;
using D29 = Slot29Data;
using S29 = Slot29Field;

// Routines called this way answer through gCpu.flagResult rather than a return value, so it is
// read straight after the call, before another routine can overwrite it.
bool ask(Routine routine) {
    routine();
    return gCpu.flagResult != 0;
}

class Slot29Test : public chars2::Chars2Test {
protected:
    static u8 byte29(u32 offset) { return read8(chars3Data(offset)); }
    // Record 0 free on the floor at `level` with `gauge`, nothing pressed.
    static void place(s8 level = 0, u16 gauge = 144) {
        makePair();
        setRec8(0, S29::kGaugeLevel, static_cast<u8>(level));
        setRec16(0, S29::kGauge, gauge);
        setRec16(0, S29::kPressedButtons, 0);
        setRec16(0, S29::kReleasedButtons, 0);
    }
    // Gives the address of animation n from record 0's first table. Entries are signed 16-bit
    // offsets from the start of the table, so entry 15 is read at table + 30, and an offset of
    // 0xFFF0 means table - 16. The record must already be placed, since the table address comes
    // from it.
    static BoardAddress set1(u32 n) {
        const BoardAddress table = rec32(0, S29::kAnimationTable1);
        return table + static_cast<u32>(static_cast<s16>(read16(table + 2 * n)));
    }
    // Puts record 0 inside a move at a chosen phase. The phase is the top byte of the routine
    // long, the same byte the tests read as kSubState: phase 4 with the default state gives
    // 0x040E0002. It is ORed in, so a state passed here must have a zero top byte.
    static void inMove(u8 move, u8 phase, u32 state = 0x000E0002) {
        setRec32(0, S29::kRoutine, state | static_cast<u32>(phase) << 24);
        setRec8(0, S29::kSpecialMoveNumber, move);
    }
    // The frame block routine takes the record in A6 and leaves the block's address in A3, so both
    // registers are overwritten by this call.
    static u16 screenLeft() {
        gCpu.A6 = record(0);
        getObjectFrameBlock();
        return read16(gCpu.A3 + ScrollLayerField::kShownX);
    }
};

TEST_F(Slot29Test, WalkingAndJumpingByLevel) {
    // Speeds are signed 16.16 values for a character moving towards lower X, so forward is
    // negative and back positive.
    const u32 forward[3] = {fx(-4.0), fx(-4.125), fx(-4.0625)};
    const u32 back[3] = {fx(3.0), fx(3.125), fx(3.0625)};
    const u32 forwardJump[4] = {fx(-3.46875), fx(7.921875), fx(0.01953125), fx(-0.375)};
    for (u32 table = 0; table < 3; ++table) {
        SCOPED_TRACE(table);
        // A walk table gives a slot 8 bytes, forward then back, and 256 bytes hold 32 slots. Slot
        // 29 of table 1 is at 256 + 232 = 488.
        const u32 walk = PlayersData::kWalkSpeedTables + 256 * table + 8 * 29;
        EXPECT_EQ(read32(playersData(walk)), forward[table]);
        EXPECT_EQ(read32(playersData(walk + 4)), back[table]);
        // Jump tables also hold 32 slots, at 64 bytes each, so slot 29 starts 1856 bytes into its
        // table. The forward jump's four longs start 32 bytes into that entry.
        const u32 jump = PlayersData::kJumpTables + 2048 * table + 64 * 29;
        EXPECT_EQ(read32(playersData(jump + 4)), fx(7.125));
        for (u32 i = 0; i < 4; ++i)
            EXPECT_EQ(read32(playersData(jump + 32 + 4 * i)), forwardJump[i]) << i;
    }
}

TEST_F(Slot29Test, ChanceAndChoiceTablesByRule) {
    // Each row holds the same mask twice, with one more low bit set than the row before: row 0 is
    // 0x1FF and row 15 is 0xFFFFFF.
    for (u32 i = 0; i < 16; ++i)
        for (u32 j = 0; j < 2; ++j)
            EXPECT_EQ(read32(chars3Data(D29::kChance + 4 * (2 * i + j))), (1u << (9 + i)) - 1) << i;
    // Requests run up to 16, hence 17 counters. The expected counts, 11 + 3 + 6 * 3, add up to all
    // 32 entries, so no other request, not even 0, can be in the table.
    std::array<int, 17> seen{};
    for (u32 i = 0; i < 32; ++i)
        ++seen[byte29(D29::kFollowUpChoice + i)];
    EXPECT_EQ(seen[2], 11);
    EXPECT_EQ(seen[16], 3);
    for (const u32 request : {4u, 6u, 8u, 10u, 12u, 14u})
        EXPECT_EQ(seen[request], 3) << request;
    EXPECT_EQ(byte29(D29::kDashProtection + 3), 0);
    EXPECT_EQ(byte29(D29::kRiseProtection + 3), 0);
}

TEST_F(Slot29Test, ComputerMoveAnswers) {
    // The rows sit on both sides of each limit: 48 gauge is enough at level 0 or 1 where 47 is
    // not, the pair activation also needs a level, and a level of -1 refuses the rising strike
    // even with 144. The button 15 move is allowed by the gauge mode or by a stock, and only the
    // stock case sets the dash variant to 1.
    const struct {
        u8 move;
        s8 level;
        u16 gauge;
        u8 gaugeMode, stock;
        bool yes;
        u8 dashVariant;
    } rows[] = {
        {kS29PairActivation, 1, 48, 0, 0, true, 0xAA},   {kS29PairActivation, 1, 47, 0, 0, false, 0xAA},
        {kS29PairActivation, 0, 144, 0, 0, false, 0xAA}, {kS29Dash, 0, 0, 0, 0, true, 1},
        {kS29CommandGrab, 0, 0, 0, 0, true, 0},          {kS29Button15Move, 0, 0, 1, 0, true, 0xAA},
        {kS29Button15Move, 0, 0, 0, 1, true, 1},         {kS29Button15Move, 0, 0, 0, 0, false, 0xAA},
        {kS29GaugeDashStrike, 1, 48, 0, 0, true, 0},     {kS29GaugeDashStrike, 0, 47, 0, 0, false, 0xAA},
        {kS29GaugeRisingStrike, 0, 48, 0, 0, true, 0},   {kS29GaugeRisingStrike, -1, 144, 0, 0, false, 0xAA},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.move) + " level " + std::to_string(r.level));
        place(r.level, r.gauge);
        setRec8(0, S29::kGaugeModeActive, r.gaugeMode);
        setRec8(0, S29::kSetupPermission, r.stock);
        // A marker no accepted answer writes, so a row expecting 0xAA shows that the hook left the
        // variant alone.
        setRec8(0, S29::kDashVariant, 0xAA);
        setRec8(0, S29::kSpecialMoveNumber, r.move);
        // Starts nonzero so that a refusal passes only if the hook really clears D0.
        gCpu.D0 = 7;
        runOn(0, &cpuHook29);
        EXPECT_EQ(gCpu.D0 != 0, r.yes);
        EXPECT_EQ(rec8(0, S29::kDashVariant), r.dashVariant);
    }
}

TEST_F(Slot29Test, SlideStopsWhenSpeedAndBrakeMeetAndDustsEveryEighthFrame) {
    place();
    setupEffectPool();
    setRec32(0, S29::kPosX, 300u << 16);
    setRec32(0, S29::kVelX, fx(0.25));
    setRec32(0, S29::kAccelX, fx(-0.1875));
    setGlobal8(WorkRamGlobals::kBattleFrameCounter, 8);
    // The position moves by the old speed before the brake is applied: X gains 0.25, then the
    // speed falls to 0.25 - 0.1875 = 0.0625.
    runOn(0, &slideWithDust);
    EXPECT_EQ(rec32(0, S29::kVelX), fx(0.0625));
    EXPECT_EQ(rec32(0, S29::kPosX), (300u << 16) + fx(0.25));
    // X gains the remaining 0.0625, making 0.3125 in all. The speed would then be -0.125, which
    // has the brake's sign, so speed and brake are both zeroed instead of sliding backwards.
    runOn(0, &slideWithDust);
    EXPECT_EQ(rec32(0, S29::kPosX), (300u << 16) + fx(0.3125));
    EXPECT_EQ(rec32(0, S29::kVelX), 0u) << "turned to the brake's sign: stopped";
    EXPECT_EQ(rec32(0, S29::kAccelX), 0u);
    // Dust only while moving and on a multiple of eight.
    for (u32 frame = 0; frame < 17; ++frame) {
        for (const bool moving : {true, false}) {
            SCOPED_TRACE(std::to_string(frame) + (moving ? " moving" : " still"));
            place();
            // The pool is set up again for each case so that the census counts only the dust of
            // this one call. Dust is expected at frames 0, 8 and 16, and only when moving.
            setupEffectPool();
            setRec32(0, S29::kVelX, moving ? fx(4.0) : 0);
            setRec32(0, S29::kAccelX, fx(-0.0625));
            setGlobal8(WorkRamGlobals::kBattleFrameCounter, static_cast<u8>(frame));
            runOn(0, &slideWithDust);
            const auto effects = effectCensus();
            const bool dust = moving && frame % 8 == 0;
            ASSERT_EQ(effects.size(), dust ? 1u : 0u);
            if (dust) {
                EXPECT_EQ(effects[0].type, 15);
            }
        }
    }
}

TEST_F(Slot29Test, FollowUpsFromTheDashByButtonAndDirection) {
    // Directions are bits: back 1, forward 2, down 4, up 8. Down wins over forward for a punch, so
    // direction 6 gives 0x0C and not 4, and a punch pressed together with a kick is looked up as a
    // punch.
    const struct {
        const char* name;
        u16 buttons;
        u8 direction;
        u8 request;
    } rows[] = {
        {"punch, back", 0x0100, 1, 8},
        {"punch, down-forward", 0x0200, 6, 0x0C},
        {"punch, forward", 0x0100, 2, 4},
        {"punch, none", 0x0400, 0, 2},
        {"both groups: the punch row", 0x1100, 1, 8},
        {"kick, back", 0x1000, 1, 0x0A},
        {"kick, up", 0x2000, 8, 0x0E},
        {"kick, down", 0x1000, 4, 0x10},
        {"kick, forward", 0x4000, 2, 6},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        place();
        inMove(kS29Dash, 2);
        setRec8(0, S29::kFollowUp, 0);
        setRec16(0, S29::kPressedButtons, r.buttons);
        setRec16(0, S29::kHeldButtons, r.buttons);
        setRec8(0, S29::kStartDirection, r.direction);
        runOn(0, &followUpInput29);
        EXPECT_EQ(rec8(0, S29::kFollowUp), r.request);
        // A request already there is kept.
        setRec8(0, S29::kStartDirection, 2);
        // With forward held, a fresh lookup would give 4 for a punch or 6 for a kick, so rows with
        // another request show that the first one recorded is not replaced.
        runOn(0, &followUpInput29);
        EXPECT_EQ(rec8(0, S29::kFollowUp), r.request);
    }
}

// Request 8 leaves the dash for the stance at phase 0 while keeping some slide. Facing 1 makes the
// speed positive and the brake negative; 0.75 / 0.015625 means 48 steps of the brake would use it
// up. The request is cleared so that it cannot fire again in the new move.
TEST_F(Slot29Test, TheBackFollowUpEntersTheStanceAtAQuarterDash) {
    place();
    inMove(kS29Dash, 2);
    setRec8(0, S29::kFacing, 1);
    setRec8(0, S29::kStrength, 0);
    setRec8(0, S29::kFollowUp, 8);
    setRec8(0, S29::kFollowUpCue, 1);
    setRec8(0, S29::kFrameCue, 1);
    runOn(0, &followUpDispatch29);
    EXPECT_EQ(rec32(0, S29::kRoutine), 0x000E0002u);
    EXPECT_EQ(rec8(0, S29::kSpecialMoveNumber), kS29CounterStance);
    EXPECT_EQ(rec32(0, S29::kVelX), fx(0.75));
    EXPECT_EQ(rec32(0, S29::kAccelX), fx(-0.015625));
    EXPECT_EQ(rec8(0, S29::kDashVariant), 1);
    EXPECT_EQ(rec32(0, S29::kFramePointer), set1(15));
    EXPECT_EQ(rec8(0, S29::kFollowUp), 0);
}

// The same request means different things by phase: from phase 2 it stays in the dash move and
// goes to phase 4, from phase 4 it changes to the forward strike at phase 0.
TEST_F(Slot29Test, FollowUpTwoIsASecondDashThenTheForwardStrike) {
    for (const u8 strength : {0, 2, 4}) {
        SCOPED_TRACE(+strength);
        // The gauge starts empty so that the later reading of 1 is exactly what the first
        // follow-up added.
        place(0, 0);
        inMove(kS29Dash, 2);
        setRec8(0, S29::kStrength, strength);
        setRec8(0, S29::kFollowUp, 2);
        setRec8(0, S29::kFollowUpCue, 1);
        setRec8(0, S29::kFrameCue, 1);
        runOn(0, &followUpDispatch29);
        EXPECT_EQ(rec8(0, S29::kSubState), 4);
        // Strengths are 0, 2 and 4, so halving them picks animations 21, 22 and 23.
        EXPECT_EQ(rec32(0, S29::kFramePointer), set1(21u + strength / 2u));
        EXPECT_EQ(rec16(0, S29::kGauge), 1) << "one gauge unit";
        setRec8(0, S29::kFollowUp, 2);
        runOn(0, &followUpDispatch29);
        EXPECT_EQ(rec8(0, S29::kSpecialMoveNumber), kS29ForwardDownStrike);
        EXPECT_EQ(rec8(0, S29::kSubState), 0);
    }
    // Recorded off the frame byte, it waits for a positive cue.
    place();
    inMove(kS29Dash, 2);
    setRec8(0, S29::kFollowUp, 2);
    setRec8(0, S29::kFollowUpCue, 0);
    // As a signed byte 0x80 is negative, so it does not count as a positive cue: the request stays
    // pending and the phase does not move.
    setRec8(0, S29::kFrameCue, 0x80);
    runOn(0, &followUpDispatch29);
    EXPECT_EQ(rec8(0, S29::kFollowUp), 2);
    EXPECT_EQ(rec8(0, S29::kSubState), 2);
}

// A press during phase 2 is taken up at the cue and starts the repeat at phase 4. Phase 4 records
// no further request, which is what limits the move to one repeat.
TEST_F(Slot29Test, TheRapidDashRepeatsAtMostOnce) {
    place();
    inMove(kS29RapidDash, 2);
    setRec8(0, S29::kRepeatRequest, 0);
    setRec16(0, S29::kPressedButtons, 0x0100);
    setRec8(0, S29::kFrameCue, 1);
    setRec8(0, S29::kAnimationEnded, 0);
    runOn(0, &rapidDash);
    EXPECT_EQ(rec8(0, S29::kSubState), 4);
    EXPECT_EQ(rec32(0, S29::kFramePointer), set1(45));
    // In the repeat a press asks for nothing.
    setRec16(0, S29::kPressedButtons, 0x0100);
    setRec8(0, S29::kFrameCue, 1);
    runOn(0, &rapidDash);
    EXPECT_EQ(rec8(0, S29::kSubState), 4);
    EXPECT_EQ(rec8(0, S29::kRepeatRequest), 0);
}

TEST_F(Slot29Test, ThrowDirectionByTheScreenCentreOrTheStick) {
    // A computer player's direction depends on position, and the comparison is strict: exactly at
    // the centre gives 2, one pixel to the right gives 0. A human's depends on the stick: the
    // forward row stands at the centre too and still gets 0, and with no stick input the result is
    // 0 even though the start direction is 1.
    const struct {
        const char* name;
        bool cpu;
        s16 fromCentre;
        u16 stick;
        u8 direction;
        u8 throwDirection;
    } rows[] = {
        {"computer at the centre", true, 0, 0, 0, 2},  {"computer right of it", true, 1, 0, 0, 0},
        {"human, no direction", false, -100, 0, 1, 0}, {"human, back held", false, 0, 1, 1, 2},
        {"human, forward held", false, 0, 2, 2, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        place();
        setRec8(0, S29::kCpuControlled, r.cpu ? 1 : 0);
        setRec8(0, S29::kFacing, 1);
        // The centre is taken as 192 pixels from the shown left edge, so the case holds wherever
        // the stage is scrolled.
        setRec16(0, S29::kX, static_cast<u16>(screenLeft() + 192 + r.fromCentre));
        setRec16(0, S29::kRawInput, r.stick);
        setRec8(0, S29::kStartDirection, r.direction);
        runOn(0, &throwDirection29);
        EXPECT_EQ(rec8(0, S29::kThrowDirection), r.throwDirection);
    }
}

// The choice table has 16 entries, 4 for pose 4 and 3 for each of poses 0 to 3, so those counts
// leave no room for another value. The dispatch then lowers a stored index of 6 by 2.
TEST_F(Slot29Test, TheWinPoseDrawsPoseFourMostOftenAndStepsDownTheCoresChoice) {
    std::array<int, 5> seen{};
    for (u32 i = 0; i < 16; ++i)
        ++seen[byte29(D29::kWinPoseChoice + i)];
    EXPECT_EQ(seen[4], 4);
    for (u32 k = 0; k < 4; ++k)
        EXPECT_EQ(seen[k], 3) << k;
    place();
    setRec32(0, S29::kRoutine, 0x00040802);
    setRec8(0, S29::kPoseIndex, 6);
    runOn(0, &winPoseDispatch29);
    EXPECT_EQ(rec8(0, S29::kPoseIndex), 4);
    EXPECT_EQ(rec8(0, S29::kMoveTimer), 60);
    EXPECT_EQ(rec8(0, S29::kAction), 6);
}

TEST_F(Slot29Test, Button15CountsNineCuesThenItsEnd) {
    for (const u8 paid : {0, 1}) {
        SCOPED_TRACE(+paid);
        place();
        inMove(kS29Button15Move, 0);
        setRec8(0, S29::kSetupPermission, 2);
        setRec8(0, S29::kGaugeAttack, paid);
        runOn(0, &button15Move29);
        // The first call takes one stock, 2 to 1, unless kGaugeAttack marks the move as already
        // paid for.
        EXPECT_EQ(rec8(0, S29::kSetupPermission), paid ? 2 : 1);
        u32 cues = 0;
        // The cue is set again before each call, and the ninth one leaves phase 2. The limit of 20
        // stops a move that never leaves the phase from hanging the test; it would fail the count
        // instead.
        while (rec8(0, S29::kSubState) == 2 && cues < 20) {
            setRec8(0, S29::kFrameCue, 1);
            runOn(0, &button15Move29);
            ++cues;
        }
        EXPECT_EQ(cues, 9u);
        EXPECT_EQ(rec32(0, S29::kFramePointer), set1(41));
    }
}

TEST_F(Slot29Test, AChanceReadPastTheLevelsIsCountedAndReadsTheFirst) {
    place();
    inMove(kS29RapidDash, 2);
    setRec8(0, S29::kCpuControlled, 1);
    setRec8(0, S29::kRepeatRequest, 0);
    setRec8(0, S29::kMoveTimer, 1);
    // The chance table has 16 rows, so a power level of 40 lies well past its end.
    setRec8(0, S29::kPowerLevel, 40);
    const u32 before = addressSpaceFaults().calls;
    {
        // With assertions off for this scope, the bad read is only counted and the routine carries
        // on. The scope must close before the death check below turns them on.
        BadJumpAssertionsOff off;
        runOn(0, &rapidHitInput29);
    }
    EXPECT_EQ(addressSpaceFaults().calls, before + 1);
    clearAddressSpaceFaults();
    // The first run may have changed the timer and the request, so both are put back to reach the
    // same chance read again.
    setRec8(0, S29::kMoveTimer, 1);
    setRec8(0, S29::kRepeatRequest, 0);
    {
        const board::BadJumpAssertionsOn asserting;
        EXPECT_DEATH(runOn(0, &rapidHitInput29), "slot 29 chances");
    }
}

TEST_F(Slot29Test, ABadMoveIsCountedAndDoesNothing) {
    place();
    // 0x1A has no entry in the move dispatch. The call must add one fault and leave the routine
    // long as it was, so the record stays in its state rather than jumping elsewhere.
    inMove(0x1A, 0);
    const u32 before = addressSpaceFaults().calls;
    {
        BadJumpAssertionsOff off;
        runOn(0, &specialMoveDispatch29);
    }
    EXPECT_EQ(addressSpaceFaults().calls, before + 1);
    EXPECT_EQ(rec32(0, S29::kRoutine), 0x000E0002u);
    clearAddressSpaceFaults();
    {
        const board::BadJumpAssertionsOn asserting;
        EXPECT_DEATH(runOn(0, &specialMoveDispatch29), "slot 29 moves");
    }
}

TEST_F(Slot29Test, TheCommandGrabHitsOnEachPositiveCueThenThrowsByStrength) {
    place();
    inMove(kS29CommandGrab, 6);
    // The timer counts the hits still to come: two positive cues take it from 2 to 0 while the
    // hold stays in phase 6. Only the negative cue, 0x80, moves on to phase 8 and the throw's
    // animation.
    setRec8(0, S29::kMoveTimer, 2);
    for (const u8 c : {1, 1}) {
        setRec8(0, S29::kFrameCue, c);
        setRec8(0, S29::kFrameTimer, 100);
        runOn(0, &commandGrab29);
        EXPECT_EQ(rec8(0, S29::kSubState), 6);
    }
    EXPECT_EQ(rec8(0, S29::kMoveTimer), 0);
    setRec8(0, S29::kFrameCue, 0x80);
    runOn(0, &commandGrab29);
    EXPECT_EQ(rec8(0, S29::kSubState), 8);
    EXPECT_EQ(rec32(0, S29::kFramePointer), set1(40));
}

TEST_F(Slot29Test, TheCounterReactionEntersTheStancesCounterPhase) {
    place();
    inMove(kS29CounterStance, 4);
    setRec8(0, S29::kDashVariant, 1);
    // This only redirects the record: it sets phase 6 of the same move and clears the dash
    // variant. The next call of the stance routine does the work, passing from 6 to 8 and freezing
    // both sides, the opponent for 26 frames against 14, which leaves the player 12 frames ahead.
    runOn(0, &enterCounterPhase29);
    EXPECT_EQ(rec32(0, S29::kRoutine), 0x060E0002u);
    EXPECT_EQ(rec8(0, S29::kDashVariant), 0);
    runOn(0, &counterStance29);
    EXPECT_EQ(rec8(0, S29::kSubState), 8);
    EXPECT_EQ(rec8(0, S29::kHitStopTimer), 14);
    EXPECT_EQ(rec8(1, S29::kHitStopTimer), 26);
    EXPECT_EQ(rec32(0, S29::kFramePointer), set1(63));
}

TEST_F(Slot29Test, TheEffectEntranceWaitsForAFreeEffectThenHidesUntilItsSignal) {
    place();
    setupEffectPool();
    setRec8(0, S29::kCpuControlled, 1);
    setRec8(1, S29::kCpuControlled, 0);
    setRec8(1, S29::kCharacterSlot, 13);
    setGlobal16(WorkRamGlobals::kStageNumber, 0); // stage bit 0 of the entrance's set
    setRec32(0, S29::kRoutine, 0x000E0802);
    std::vector<BoardAddress> taken;
    // Empties the pool by taking objects until the routine reports none left, keeping each address
    // from A4 so that one can be given back later.
    while (ask(&takeEffectObject))
        taken.push_back(gCpu.A4);
    ASSERT_FALSE(taken.empty());
    // With no effect to be had, the entrance must stay in phase 0 and not hide the character, or
    // it would wait for a signal that nothing sends.
    for (int frame = 0; frame < 2; ++frame) {
        runOn(0, &entranceDispatch29);
        EXPECT_EQ(rec8(0, S29::kSubState), 0) << "chosen again next frame";
    }
    gCpu.A6 = taken.back();
    releaseEffectObject();
    // A nonzero leftover shows that the entrance clears the signal itself; otherwise the old value
    // could end the wait at once.
    setRec8(0, S29::kEntranceSignal, 0x55);
    runOn(0, &entranceDispatch29);
    EXPECT_EQ(rec8(0, S29::kSubState), 4);
    EXPECT_EQ(rec8(0, S29::kOnScreen), 0);
    EXPECT_EQ(rec8(0, S29::kEntranceSignal), 0);
    runOn(0, &entranceDispatch29);
    EXPECT_EQ(rec8(0, S29::kSubState), 4) << "waits for the effect's signal";
    // The signal brings the character back on screen, 88 above the floor line's Y value, and moves
    // on to phase 6.
    setRec8(0, S29::kEntranceSignal, 1);
    runOn(0, &entranceDispatch29);
    EXPECT_EQ(rec8(0, S29::kSubState), 6);
    EXPECT_EQ(rec8(0, S29::kOnScreen), 1);
    EXPECT_EQ(rec16(0, S29::kY), static_cast<u16>(rec16(0, S29::kFloorY) + 88));
    // Against another slot the entrance comes in from the edge or by its cues.
    place();
    setupEffectPool();
    setRec8(0, S29::kCpuControlled, 1);
    setRec8(1, S29::kCharacterSlot, 5);
    setRec32(0, S29::kRoutine, 0x000E0802);
    runOn(0, &entranceDispatch29);
    // Both phases are accepted because the test does not fix which of the two entrances is picked.
    EXPECT_TRUE(rec8(0, S29::kSubState) == 0x14 || rec8(0, S29::kSubState) == 0x0E)
        << +rec8(0, S29::kSubState);
}

// With the gauge mode off, the stock alone decides: at 0 the press leaves the neutral routine
// 0x00000002 untouched, at 1 it starts the move in state 0x000E0002.
TEST_F(Slot29Test, Button15WithoutTheGaugeModeOrAStockDoesNothing) {
    for (const u8 stock : {0, 1}) {
        SCOPED_TRACE(+stock);
        place();
        setRec8(0, S29::kGaugeModeActive, 0);
        setRec8(0, S29::kSetupPermission, stock);
        setRec32(0, S29::kRoutine, 0x00000002);
        setRec16(0, S29::kPressedButtons, 0x8000);
        setRec16(0, S29::kRawInput, 0x8000);
        runOn(0, &commandInput29);
        EXPECT_EQ(rec32(0, S29::kRoutine), stock != 0 ? 0x000E0002u : 0x00000002u);
        if (stock != 0) {
            EXPECT_EQ(rec8(0, S29::kSpecialMoveNumber), kS29Button15Move);
        }
    }
}

} // namespace
} // namespace slot29_test
