/*
 * Checks slot 12's character code through its record fields: commands, the attack count that
 * charges a move, the entrances, the powered mode and each numbered move. Short tests write fields
 * and call one routine with runOn, while the longer ones play input over battle frames until the
 * record is neutral again. The attack count and the mode state live in the record and carry over
 * from call to call, so tests reset or preset them before counting. The powered mode has a fixture
 * of its own that first brings the record to standing in the mode.
 */
#include "game/program/base/address_space.h"
#include "game/program/base/object_records.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/chars1_data.h"
#include "game/program/chars1/slot12_character.h"
#include "game/program/chars1/testing/slot_fight.h"
#include "game/program/players/player_record.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace slot12_test {

using namespace board;
using namespace fight;
using S12 = Slot12Field;

// Raw directions of a record facing 0 (its own are the relative ones), and the buttons.
constexpr u16 kLightPunch = 0x0100, kLightKick = 0x1000, kExtra = 0x8000;
constexpr u8 kC12Opponent = 26; // a slot whose column stays the neutral character's here

// Slot 12 as record 0 on the right, facing 0, against a neutral slot on the left.
class Slot12Test : public chars1::SlotFightTest {
protected:
    // The pair is placed after the base set-up, so each test begins with slot 12 at 736 and the
    // neutral slot at 544.
    void SetUp() override {
        SlotFightTest::SetUp();
        place();
    }
    static void place(s16 x1 = 544, u8 rival = kC12Opponent) { pair(12, rival, 736, x1); }
    // Gives the move number only in mode 0 with action 0x0E or 0x10, and -1 otherwise, because the
    // number field can hold a value while no move is running.
    static int commandMove() {
        const u8 action = rec8(0, S12::kAction);
        return rec8(0, S12::kMode) == 0 && (action == 0x0E || action == 0x10)
                   ? rec8(0, S12::kSpecialMoveNumber)
                   : -1;
    }
    static u8 phase() { return rec8(0, S12::kSubState); }
    // Y grows upward, so this is 80 above the floor. The speed is given in whole units and moved
    // to the upper half of a 16.16 value: 3 becomes 0x00030000 and -1 becomes 0xFFFF0000. Call it
    // after place(), which sets up the record it changes.
    static void putInAir(s16 vy) {
        setRec8(0, S12::kAirborne, 1);
        setRec16(0, S12::kY, static_cast<u16>(rec16(0, S12::kFloorY) + 80));
        setRec32(0, S12::kRoutine, 0x02060002);
        setRec32(0, S12::kVelY, static_cast<u32>(static_cast<s32>(vy) << 16));
        setRec32(0, S12::kAccelY, 0u - (1u << 15)); // falling at -0.5
    }
};

// The pair press: in the air without a gauge test or a turn but not in the gauge mode; on the
// ground through the gauge admission, facing the opponent.
TEST_F(Slot12Test, ThePairPressInTheAirKeepsItsFacingAndIsRefusedInTheGaugeMode) {
    const struct Case {
        const char* name;
        bool air;
        bool gaugeMode;
        bool starts;
    } cases[] = {
        {"in the air", true, false, true},
        {"in the air, gauge mode", true, true, false},
        {"on the ground", false, false, true},
        {"on the ground, gauge mode", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        place();
        // Level and gauge are the same in all four cases, so a refusal can only come from the
        // gauge mode.
        setRec8(0, S12::kGaugeLevel, 1);
        setRec16(0, S12::kGauge, 144);
        setRec8(0, S12::kGaugeModeActive, c.gaugeMode ? 1 : 0);
        setRec16(0, S12::kGaugeDrainTimer, 200);
        if (c.air)
            putInAir(2);
        // The rival is on the left, which is facing 0, so 1 makes a turn visible. On the ground
        // the start must bring the facing to the saved one; in the air it must stay 1.
        setRec8(0, S12::kFacing, 1); // turned away from the opponent
        // The command routine is called directly, without a battle frame to fill in the input, so
        // both the pressed and the held word are written by hand.
        setRec16(0, S12::kPressedButtons, kLightPunch | kLightKick);
        setRec16(0, S12::kInputWord, kLightPunch | kLightKick);
        runOn(0, &c12CommandInput);
        EXPECT_EQ(commandMove() == kC12GaugeModeActivation, c.starts);
        if (c.starts) {
            EXPECT_EQ(rec8(0, S12::kFacing), c.air ? 1 : rec8(0, S12::kSavedFacing));
        }
    }
}

// Button 15 in the air is read only while not moving down.
TEST_F(Slot12Test, TheAirButtonIsIgnoredWhileMovingDown) {
    // Speed 0, the top of a jump, still counts as not moving down: 3 and 0 give the air pose and
    // -1 gives nothing.
    for (const s16 vy : {s16{3}, s16{0}, s16{-1}}) {
        SCOPED_TRACE(vy);
        place();
        putInAir(vy);
        setRec16(0, S12::kPressedButtons, kExtra);
        runOn(0, &c12CommandInput);
        EXPECT_EQ(commandMove(), vy < 0 ? -1 : kC12AirPose);
    }
    // The same button on the ground leads to a different move, so the record is placed again to
    // take it out of the air.
    place();
    setRec16(0, S12::kPressedButtons, kExtra);
    runOn(0, &c12CommandInput);
    EXPECT_EQ(commandMove(), kC12Pose) << "on the ground";
}

TEST_F(Slot12Test, TheAttackCountChargesOnThe23rdStartAfterTheHookThenEvery15th) {
    // The hook clears the count, so the start numbers below are counted from it.
    runOn(0, &c12SetupHook);
    std::vector<u32> charged;
    for (u32 start = 1; start <= 23 + 15 + 15; ++start) {
        runOn(0, &c12CountAttack);
        // The flag is read after each start. The exact list 23, 38, 53 therefore also shows that
        // the flag is clear again on the starts between them.
        if (rec8(0, S12::kChargeFlag) != 0)
            charged.push_back(start);
    }
    EXPECT_EQ(charged, (std::vector<u32>{23, 38, 53}));
    runOn(0, &c12CountAttack);
    EXPECT_EQ(rec8(0, S12::kChargeFlag), 0) << "the next start clears it";
    // A second hook call must clear the count and its level, so that the next charge takes 23
    // starts again and not 15.
    runOn(0, &c12SetupHook);
    EXPECT_EQ(rec8(0, S12::kAttackCount), 0);
    EXPECT_EQ(rec8(0, S12::kCountLevel), 0);
    EXPECT_NE(rec16(0, S12::kFollower), 0) << "its follower attached";
}

// Every normal start counts: the standing punch pressed 23 times charges.
TEST_F(Slot12Test, TheNormalsCountTheirStarts) {
    runOn(0, &c12SetupHook);
    // Each punch runs to its end before the next press, so that each press is a start of its own.
    // After 22 the count stands one short of the charge.
    for (u32 i = 0; i < 22; ++i) {
        ASSERT_EQ(play({kLightPunch}), "");
        ASSERT_TRUE(untilNeutral(120));
    }
    EXPECT_EQ(rec8(0, S12::kAttackCount), 22);
    ASSERT_EQ(play({kLightPunch}), "");
    // Read right after the 23rd press, as the next start would clear the flag again.
    EXPECT_EQ(rec8(0, S12::kChargeFlag), 1);
}

TEST_F(Slot12Test, TheComputerNeverAsksForThePoweredModeAndTheShotWantsNoneAlive) {
    // Each refusal has one cause: the powered mode is refused with a full gauge and no shot alive,
    // the shots because one is alive, and move 0C because of level 1 despite a gauge of 144. The
    // routine reads the move from the record and answers in D0.
    const struct Case {
        u8 move;
        s8 level;
        u16 gauge;
        u8 alive;
        bool yes;
    } cases[] = {
        {kC12PoweredMode, 0, 144, 0, false}, {kC12Projectile, 0, 0, 1, false},
        {kC12Projectile, 0, 0, 0, true},     {kC12GaugeShot, 0, 48, 1, false},
        {kC12GaugeShot, 0, 48, 0, true},     {kC12GaugeMove0C, 1, 144, 0, false},
        {kC12GaugeMove16, 1, 48, 0, true},   {kC12AirMove, -1, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.move));
        place();
        setRec8(0, S12::kSpecialMoveNumber, c.move);
        setRec8(0, S12::kGaugeLevel, static_cast<u8>(c.level));
        setRec16(0, S12::kGauge, c.gauge);
        setRec8(0, S12::kProjectileCount, c.alive);
        runOn(0, &c12CpuMoveTest);
        EXPECT_EQ(gCpu.D0 != 0, c.yes);
    }
}

// Entrance B (exactly one computer side, not against slot 25) waits off screen for the opponent's
// arrival byte; entrance A walks in from its side and stands.
TEST_F(Slot12Test, TheEntranceWaitsForTheOpponentsArrivalAndEndsStanding) {
    // Phase 10 after the first call marks the entrance that waits, phase 4 the one that walks in.
    // Against slot 25 even a single computer side gets the walk.
    const struct Case {
        const char* name;
        u8 rival;
        bool ownCpu, rivalCpu;
        u8 firstPhase;
    } cases[] = {
        {"one computer side", 0, true, false, 10},
        {"one computer side, slot 25", 25, true, false, 4},
        {"two humans", 0, false, false, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        place(544, c.rival);
        setRec8(0, S12::kSideIndex, 1);
        setRec8(0, S12::kCpuControlled, c.ownCpu ? 1 : 0);
        setRec8(1, S12::kCpuControlled, c.rivalCpu ? 1 : 0);
        setRec32(0, S12::kRoutine, 0x000E0000);
        runOn(0, &c12Pose0E);
        EXPECT_EQ(phase(), c.firstPhase);
        // Enough calls to show that phase 10 is a real wait: it must still be there 200 calls
        // later.
        for (u32 i = 0; i < 200; ++i)
            runOn(0, &c12Pose0E);
        if (c.firstPhase == 10) {
            EXPECT_EQ(phase(), 10) << "waits while the arrival byte is clear";
            // Only record 0's routine runs here, so the rival never arrives by itself. Its arrival
            // byte and vertical speed are set by hand to release the wait.
            setRec8(1, S12::kArrived, 1);
            setRec16(1, S12::kVertSpeed, 2);
        }
        u32 frames = 0;
        // The entrance has ended when the lower three bytes of the routine are 0x000002. At most
        // 900 more calls are made, so one that gets stuck fails on the check below instead of
        // hanging.
        for (; frames < 900 && (rec32(0, S12::kRoutine) & 0x00FFFFFF) != 0x000002; ++frames)
            runOn(0, &c12Pose0E);
        EXPECT_EQ(rec32(0, S12::kRoutine) & 0x00FFFFFF, 0x000002u) << "phase " << +phase();
        EXPECT_EQ(rec16(0, S12::kY), rec16(0, S12::kFloorY));
        EXPECT_EQ(rec8(0, S12::kEntranceHit), 0);
        EXPECT_EQ(addressSpaceFaults().reads + addressSpaceFaults().writes + addressSpaceFaults().calls, 0u);
        clearAddressSpaceFaults();
    }
}

// --- the powered mode ---

class Slot12PoweredTest : public Slot12Test {
protected:
    // Record 0 in the powered mode's start, run until the controller stands (at most 200 frames).
    static void enterPoweredMode() {
        // Placing anew lets a test enter the mode more than once, as the recovery test does for
        // its two buttons.
        place();
        setRec16(0, S12::kGauge, 144);
        startMove(kC12PoweredMode, 4, 0x04100002);
        // The long write clears the mode state byte and the three bytes after it, so the
        // controller begins at its start whatever an earlier pass left there.
        setRec32(0, S12::kModeState, 0);
        // Standing in the mode means three things at once: phase 0, mode state 0 and sub-phase 2.
        // Phase and state alone could already be 0 before the controller has got that far.
        for (u32 i = 0;
             i < 200 && !(phase() == 0 && rec8(0, S12::kModeState) == 0 && rec8(0, S12::kModeSubPhase) == 2);
             ++i)
            ASSERT_EQ(play({0}), "");
        // The loop also ends at its limit of 200 frames, so these checks tell whether the mode was
        // reached. They need a function that returns void, which is why the helper gives nothing
        // back.
        ASSERT_EQ(commandMove(), kC12PoweredMode);
        ASSERT_EQ(rec8(0, S12::kModeSubPhase), 2) << "standing in the mode";
    }
};

TEST_F(Slot12PoweredTest, TheModeLasts1200FramesAndEndsAtTheStateThatChecksThenLeavesIt) {
    enterPoweredMode();
    // The time left is read on arrival and used as the expected count, so the frames spent on
    // entering the mode don't matter.
    const u16 left = rec16(0, S12::kPoweredTime);
    u32 frames = 0;
    // Counts the idle frames until the end is requested. The limit of 1300 lies above the mode's
    // 1200, so a missing request shows up as a wrong count.
    while (rec8(0, S12::kPoweredEnd) == 0 && frames < 1300) {
        ASSERT_EQ(play({0}), "");
        ++frames;
    }
    EXPECT_EQ(frames, left) << "the request on the frame the time reaches 0";
    // Phase 6 is already there on the frame of the request, because the controller is standing.
    // Only after it does the record return to neutral.
    EXPECT_EQ(phase(), 6) << "standing checks the end at once";
    ASSERT_TRUE(untilNeutral(120));
    EXPECT_EQ(commandMove(), -1);
}

TEST_F(Slot12PoweredTest, InTheRecoveryWindowTheSameButtonDoesNotRestartAndAnotherDoes) {
    constexpr u16 kMediumPunch = 0x0200;
    // Both passes open with the light punch and differ only in the second press: the same button
    // again, or the medium punch.
    for (const u16 again : {kLightPunch, kMediumPunch}) {
        SCOPED_TRACE(again);
        enterPoweredMode();
        ASSERT_EQ(play({kLightPunch}), "");
        ASSERT_EQ(rec8(0, S12::kModeState), 10);
        ASSERT_EQ(rec8(0, S12::kModeSubPhase), 4) << "recovering";
        // A press counts only while the cue is up, so idle frames are played until it appears, 30
        // at most. Pressing earlier would test the closed window instead.
        for (u32 i = 0; i < 30 && rec8(0, S12::kFrameCue) == 0; ++i)
            ASSERT_EQ(play({0}), "");
        ASSERT_NE(rec8(0, S12::kFrameCue), 0) << "the window is open";
        ASSERT_EQ(play({again}), "");
        // The light punch stays in recovery, sub-phase 4 with strength 0. The medium punch starts
        // over at sub-phase 0, and its strength 2 shows that the new button was taken.
        EXPECT_EQ(rec8(0, S12::kModeSubPhase), again == kLightPunch ? 4 : 0);
        EXPECT_EQ(rec8(0, S12::kStrength), again == kLightPunch ? 0 : 2);
    }
}

// --- moves ---

// The start that completes the attack count is charged: it shields the leap and marks its rise
// until it leaves the ground.
TEST_F(Slot12Test, TheChargedLeapIsShieldedUntilItLeavesTheGround) {
    for (const bool charged : {false, true}) {
        SCOPED_TRACE(charged);
        place();
        // The first charge falls on start 23, so a preset of 22 makes this leap the charged one.
        // With 0 it is an ordinary first start.
        setRec8(0, S12::kAttackCount, charged ? kC12FirstCount - 1 : 0); // this start completes the count
        setRec8(0, S12::kCountLevel, 0);
        startMove(kC12LeapingAttack, 2);
        runOn(0, &c12MoveDispatcher);
        // Clear in both cases: the charged start has already turned the flag into the shield and
        // the palette effect, so those two are what tell the cases apart.
        EXPECT_EQ(rec8(0, S12::kChargeFlag), 0);
        EXPECT_EQ(rec8(0, S12::kInvulnerableTimer), charged ? 0xFF : 0);
        EXPECT_EQ(rec8(0, S12::kPaletteEffect), charged ? 14 : 0);
        // Phase 2 is the rise on the ground. Shield and effect must last through it and be gone on
        // the first frame of phase 4.
        for (u32 i = 0; i < 60 && phase() == 2; ++i)
            ASSERT_EQ(play({0}), "");
        EXPECT_EQ(phase(), 4) << "in the air";
        EXPECT_EQ(rec8(0, S12::kInvulnerableTimer), 0);
        EXPECT_EQ(rec8(0, S12::kPaletteEffect), 0);
        ASSERT_TRUE(untilNeutral(600));
        EXPECT_EQ(rec16(0, S12::kY), rec16(0, S12::kFloorY));
    }
}

TEST_F(Slot12Test, TheHopSeriesHopsFiveTimesWithItsPausesThenOnceMoreAndLeaps) {
    place(400);
    setRec16(0, S12::kGauge, 144);
    startMove(kC12GaugeMove18, 0, 0x00100002);
    std::vector<u32> pauses;
    u32 hops = 0, pause = 0;
    bool leapt = false;
    u8 before = phase();
    ASSERT_TRUE(untilNeutral(1200, [&] {
        const u8 now = phase();
        // The pauses are phases 6, 10, 14, 18, 22 and 26, four apart; each frame spent in one adds
        // to the current pause.
        const bool pausing = now >= 6 && now <= 26 && (now - 6) % 4 == 0;
        if (pausing)
            ++pause;
        // A hop is counted on the frame its phase is entered, not on each frame it lasts. The hops
        // are phases 8, 12, 16, 20 and 24, then 28 for the last one, which makes six.
        if (now != before && ((now >= 8 && now <= 24 && (now - 8) % 4 == 0) || now == 28)) {
            ++hops;
            // Stores the length of the pause that led to this hop, so the list reads in hop order:
            // 1 frame before the first, 48 before the next four and 96 before the last.
            pauses.push_back(pause);
            pause = 0;
        }
        leapt |= now == 32;
        before = now;
    }));
    EXPECT_EQ(hops, 6u);
    EXPECT_EQ(pauses, (std::vector<u32>{1, 48, 48, 48, 48, 96}));
    EXPECT_TRUE(leapt);
    EXPECT_EQ(rec16(0, S12::kGauge), 144 - 48);
}

TEST_F(Slot12Test, ARoundEndDuringAHopEndsTheSeriesCrouching) {
    place(400);
    startMove(kC12GaugeMove18, 0, 0x00100002);
    // Runs only the dispatcher, with no battle frame around it, so the series reacts to the
    // time-over byte by itself. The byte is set once phase 8, the first hop, is reached.
    for (u32 i = 0; i < 300 && phase() != 8; ++i)
        runOn(0, &c12MoveDispatcher);
    ASSERT_EQ(phase(), 8) << "in the first hop";
    write8(workRamGlobal(WorkRamGlobals::kTimeOver), 0xFF);
    for (u32 i = 0; i < 60 && commandMove() == kC12GaugeMove18; ++i)
        runOn(0, &c12MoveDispatcher);
    // The byte is a work RAM global and not part of the record, so it is put back to 0 here.
    write8(workRamGlobal(WorkRamGlobals::kTimeOver), 0);
    // The mask leaves out the second byte of the routine; the top byte 0x04 is the crouch and the
    // low word 0x0002 the state it ends in.
    EXPECT_EQ(rec32(0, S12::kRoutine) & 0xFF00FFFFu, 0x04000002u) << "crouching";
}

TEST_F(Slot12Test, EveryMoveRunsToItsEndOnTheBattleFrame) {
    // Stops one entry short of the table's end: the last move is the powered mode, which the
    // fixture above covers.
    for (u8 move = 0; move < 2 * (kC12MoveCount - 1); move = static_cast<u8>(move + 2)) {
        for (const u8 s : {u8{0}, u8{2}, u8{4}}) {
            SCOPED_TRACE(std::to_string(move) + " strength " + std::to_string(s));
            place(400);
            setRec16(0, S12::kGauge, 144);
            // These two moves belong to the air, so the record is lifted before the move is
            // started.
            const bool air = move == kC12AirPose || move == kC12AirMove;
            if (air)
                putInAir(2);
            startMove(move, s, 0x00100002);
            if (move == kC12AirCounter || move == kC12GroundCounter) {
                // Each counter gets its own level, 0 for the air one and 1 for the ground one,
                // before the start routine runs.
                setRec8(0, S12::kGaugeLevel, move == kC12AirCounter ? 0 : 1);
                runOn(0, &c12CounterStartAir); // the counters start with their animation
            }
            ASSERT_TRUE(untilNeutral(700)) << "move " << commandMove() << " phase " << +phase();
            EXPECT_EQ(rec16(0, S12::kY), rec16(0, S12::kFloorY));
            EXPECT_EQ(addressSpaceFaults().reads + addressSpaceFaults().writes + addressSpaceFaults().calls,
                      0u);
            clearAddressSpaceFaults();
        }
    }
}

// Started at its phase 6 (candidate 12) the hop goes backward, at phase 0 forward.
TEST_F(Slot12Test, TheHopGoesBackFromItsPhase6AndForwardFromItsStart) {
    // The two words differ only in their top byte, 0x00 or 0x06, which is where the hop begins.
    for (const u32 state : {0x000E0002u, 0x060E0002u}) {
        SCOPED_TRACE(state);
        place(400);
        const s16 x = static_cast<s16>(rec16(0, S12::kX));
        startMove(kC12HopSeries, 0, state);
        ASSERT_TRUE(untilNeutral(300));
        const s16 moved = static_cast<s16>(rec16(0, S12::kX) - x); // facing 0: forward is -x
        if (state == 0x000E0002u)
            EXPECT_LT(moved, 0);
        else
            EXPECT_GT(moved, 0);
    }
}

TEST_F(Slot12Test, AMovePastItsTableIsRefusedAndCounted) {
    // The powered mode has the last number, so 2 more lies just past the table. The dispatcher
    // must refuse the jump, count one bad call and leave the phase at 0.
    startMove(kC12PoweredMode + 2, 0);
    const u32 before = addressSpaceFaults().calls;
    {
        // Keeps the expected bad jump from stopping the test, for this block only.
        BadJumpAssertionsOff off;
        runOn(0, &c12MoveDispatcher);
    }
    EXPECT_EQ(addressSpaceFaults().calls, before + 1);
    EXPECT_EQ(phase(), 0);
    clearAddressSpaceFaults();
}

TEST_F(Slot12Test, TwoComputerRunsFromOneSeedAgreeAndNoMoveOutlastsTenSeconds) {
    u32 longest = 0;
    ASSERT_EQ(computersFight(12, 12, longest), "");
    EXPECT_LE(longest, 600u);
    const std::vector<u8> first = boardMemory();
    // Prepares the same starting memory again; without it the second fight would go on from the
    // end of the first.
    SetUp();
    ASSERT_EQ(computersFight(12, 12, longest), "");
    EXPECT_TRUE(boardMemory() == first);
}

} // namespace slot12_test

namespace slot12_test {

// The long motions from the stick on the battle frame: each direction held two frames, the extra
// button in the frame of the last direction, a frame later, or alone after the stick is let go.
TEST_F(Slot12Test, TheLongMotionsWithTheExtraButtonStartTheirMovesFromInput) {
    constexpr u16 D = 4, DB = 5, B = 1;
    // The cases refer to these lists instead of copying them, so both must outlive the table.
    const std::vector<u16> command26 = {D, DB, B, D, DB, B}, command28 = {D, DB, B};
    const struct Case {
        const char* name;
        const std::vector<u16>& directions;
        u32 extraDelay; // frames after the last direction's first frame
        int move;
    } cases[] = {
        {"command 26, with back", command26, 0, kC12PoweredMode},
        {"command 26, a frame after", command26, 1, kC12PoweredMode},
        {"command 26, stick let go", command26, 3, kC12PoweredMode},
        {"command 28, with back", command28, 0, kC12HopSeries},
        {"command 28, a frame after", command28, 1, kC12HopSeries},
        {"command 28, stick let go", command28, 3, kC12HopSeries},
    };
    // On the left facing right, the raw stick's horizontal bits are the other way round.
    const auto raw = [](u16 d, bool onLeft) { return onLeft && (d & 3) != 0 ? static_cast<u16>(d ^ 3) : d; };
    // Run from both sides, as the stick is raw while the motion is relative. On the left the two
    // horizontal bits swap: down-back 5 becomes 6, back 1 becomes 2, and plain down 4 stays as it
    // is.
    for (const bool onLeft : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (onLeft ? ", on the left" : ", on the right"));
            if (onLeft)
                pair(12, kC12Opponent, 544, 736);
            else
                place();
            setRec16(0, S12::kGauge, 144);
            InputTimeline timeline;
            u32 frame = 1;
            // Four frames without input come first, so the motion doesn't run on from the previous
            // case.
            timeline.hold(frame, frame + 3, 0, 0);
            frame += 4;
            for (const u16 d : c.directions) {
                timeline.hold(frame, frame + 1, 0, raw(d, onLeft));
                frame += 2;
            }
            // frame - 2 is the first frame of the last direction. Command 26 has six directions on
            // frames 5 to 16, so frame is 17 and the button falls on 15, 16 or 18 for a delay of
            // 0, 1 or 3.
            const u32 extra = frame - 2 + c.extraDelay;
            // With a delay below 2 the last direction is still held, so the button's frame has to
            // carry it too. With 3 the stick is back at rest and the button comes alone.
            timeline.hold(frame, extra + 1, 0, 0)
                .at(extra, 0, c.extraDelay < 2 ? raw(B, onLeft) | kExtra : kExtra);
            std::set<int> seen;
            // The move is collected on each frame up to two after the button, so the test doesn't
            // depend on the exact frame on which it starts.
            ASSERT_EQ(run(timeline, extra + 3, [&] { seen.insert(commandMove()); }), "");
            EXPECT_EQ(seen.count(c.move), 1u);
        }
}

} // namespace slot12_test
