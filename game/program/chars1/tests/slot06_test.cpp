/*
 * Drives slot 6's move code from outside: a case writes fields of the two player records, runs one
 * routine through runOn or plays input words frame by frame, then reads the records back. Record 0
 * is the slot 6 player and record 1 the opponent. The records, work RAM and gCpu are shared state,
 * so a loop over cases calls place() again first and writes its own fields after it. Short tests
 * call c6CommandInput, c6MoveDispatcher or another single routine directly; the later ones let
 * whole battle frames carry a move from its start to its end.
 */
#include "game/program/base/address_space.h"
#include "game/program/base/object_records.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_data.h"
#include "game/program/chars1/generic_character.h"
#include "game/program/chars1/slot06_character.h"
#include "game/program/chars1/testing/slot_fight.h"
#include "game/program/players/hits.h"
#include "game/program/players/player_record.h"
#include "game/program/players/players_data.h"
#include "game/program/services/object_frame_blocks.h"
#include "game/program/services/object_pools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace slot6_test {

using namespace board;
using namespace fight;
using S6 = Slot6Field;

// Raw directions of a record facing 0 (its own are the relative ones), and the buttons.
constexpr u16 kBack = 1, kFwd = 2, kDown = 4, kDownBack = 5, kDownFwd = 6;
constexpr u16 kPunch = 0x0100, kKick = 0x1000;
constexpr u8 kC6Opponent = 25; // a slot whose column stays the neutral character's here

// Makes 16.16 fixed point. The cast goes through s32 because converting a negative double straight
// to an unsigned type is undefined: -2.0 becomes -131072, stored as 0xFFFE0000, and -0.5 becomes
// 0xFFFF8000.
constexpr u32 fixedOf(double v) {
    return static_cast<u32>(static_cast<s32>(v * 65536.0));
}

// Slot 6 as record 0 on the right, facing 0, against a neutral slot on the left.
class Slot6Test : public chars1::SlotFightTest {
protected:
    // The base set-up has to run first, since place() writes into the state it prepares. One test
    // also calls this by hand to start a second run from the same point.
    void SetUp() override {
        SlotFightTest::SetUp();
        place();
    }
    // Record 0 stands at x 736, so x1 sets the distance: 544 leaves 192 between the two, 690
    // leaves 46 for moves that must connect, and 300 leaves 436 for grabs that must miss.
    static void place(s16 x1 = 544) { pair(6, kC6Opponent, 736, x1); }
    // Gives the running command move's number, or -1 when none runs. The number field is trusted
    // only in mode 0 with action 0x0E or 0x10, the values seen in the routine words 0x000E0002 and
    // 0x00100002, so a number left over in another state reads as -1. The int return keeps -1
    // apart from the u8 numbers.
    static int commandMove() {
        const u8 action = rec8(0, S6::kAction);
        return rec8(0, S6::kMode) == 0 && (action == 0x0E || action == 0x10) ? rec8(0, S6::kSpecialMoveNumber)
                                                                             : -1;
    }
    static u8 phase() { return rec8(0, S6::kSubState); }
    // Steps the dispatcher for record 0 alone, not a whole battle frame, until done() holds. The
    // condition is tested before each run, so one that already holds costs no step.
    template <typename Done> static bool dispatchUntil(Done done, u32 limit = 300) {
        for (u32 i = 0; i < limit; ++i) {
            if (done())
                return true;
            runOn(0, &c6MoveDispatcher);
        }
        // Tests once more after the last permitted run, so a condition that came true exactly at
        // the limit still counts.
        return done();
    }
    // Start address of animation n in table 1, for comparing with the frame pointer or for writing
    // into it to put a record straight into that animation.
    static BoardAddress set1(u32 n) { return animationStart(0, S6::kAnimationTable1, n); }
    static BoardAddress set0(u32 n) { return animationStart(0, S6::kAnimationTable0, n); }
    // Keeps record 0 high above the floor.
    static void liftHigh() {
        // With 400 units above a floor at 0, a ten-frame flight ends by its own count and not by
        // landing.
        setRec16(0, S6::kY, 400);
        setRec16(0, S6::kFloorY, 0);
    }
    // The four cardinal directions of the players' rotation commands, in circle order.
    static std::vector<u16> circle() {
        std::vector<u16> c;
        // Reading the directions from the players' table keeps the test's words in step with that
        // data instead of repeating its values here.
        for (u32 i = 0; i < 4; ++i)
            c.push_back(read8(playersData(PlayersData::kCircleTable) + i));
        return c;
    }
    // The command input alone, a frame a word (direction nibble and pressed buttons), standing.
    static void inputDirect(const std::vector<u16>& words) {
        // The starting routine is put back before each word, so every word is judged from the same
        // state even if the previous call changed it.
        const u32 standing = rec32(0, S6::kRoutine);
        for (const u16 w : words) {
            setRec32(0, S6::kRoutine, standing);
            // The old raw input must be read before the new word overwrites it, because both the
            // previous-input field and the press detection below depend on it.
            const u16 previous = rec16(0, S6::kRawInput);
            setRec16(0, S6::kRawInputPrevious, previous);
            setRec16(0, S6::kRawInput, w);
            setRec16(0, S6::kInputWord, w);
            setRec16(0, S6::kDirectionInput, w & 0x0F);
            // A button counts as pressed only on the word where it first appears: 0x1004 after
            // 0x0005 gives 0x1000, while 0x1004 after 0x1004 gives 0.
            setRec16(0, S6::kPressedButtons, w & 0x7700 & ~previous);
            runOn(0, &c6CommandInput);
            // Stopping at the first start leaves that move in the record for the caller; a further
            // word would put the standing routine back over it.
            if (commandMove() >= 0)
                return;
        }
    }
};

TEST_F(Slot6Test, EachCommandRowStartsOnlyAtItsLevels) {
    const struct Row {
        const char* name;
        std::vector<u16> motion;
        u8 move;
        std::vector<s8> levels;
    } rows[] = {
        {"3: frozen rush", {kDown, kDownFwd, kFwd, kDown, kDownFwd, kFwd | kPunch}, kC6FrozenRush, {-1, 0}},
        {"6: slide", {kDown, kDownFwd, kFwd | kPunch}, kC6Slide, {-1, 0, 1}},
        {"7: stance", {kFwd, kDown, kDownFwd | kKick}, kC6Stance, {-1, 0, 1}},
        {"10: short move", {kBack, kDown, kDownBack | kKick}, kC6ShortMove, {-1, 0, 1}},
    };
    for (const Row& r : rows) {
        // Level -1 is kept in a byte field as 0xFF, hence the signed list and the cast on writing.
        for (const s8 level : {s8{-1}, s8{0}, s8{1}}) {
            SCOPED_TRACE(std::string(r.name) + " at level " + std::to_string(level));
            place();
            setRec8(0, S6::kGaugeLevel, static_cast<u8>(level));
            // A gauge of 144 is well over the 48 at which the computer's test admits the frozen
            // rush, so the level alone decides whether a row starts.
            setRec16(0, S6::kGauge, 144);
            ASSERT_EQ(holdThen(0, 1, r.motion), "");
            const bool starts = std::find(r.levels.begin(), r.levels.end(), level) != r.levels.end();
            // Compares in both directions, but a refused level only has to avoid this row's move.
            // The last three words of the frozen rush are the slide's whole motion, so at level 1
            // a different move may start and the row still holds.
            EXPECT_EQ(commandMove() == r.move, starts) << "move " << commandMove();
        }
    }
}

// A turn and a half with a punch completes candidate 2's command and candidate 4's (a half turn);
// away from level 0 candidate 2 sends the chain on at 4.
TEST_F(Slot6Test, CandidateTwoCompleteAwayFromLevel0GoesOnAtCandidateFour) {
    const struct {
        s8 level;
        u8 move;
    } cases[] = {{0, kC6GaugeFlyingGrab}, {1, kC6FlyingGrab}, {-1, kC6FlyingGrab}};
    for (const auto& c : cases) {
        SCOPED_TRACE(+c.level);
        place();
        setRec8(0, S6::kGaugeLevel, static_cast<u8>(c.level));
        setRec16(0, S6::kGauge, 144);
        const std::vector<u16> turn = circle();
        std::vector<u16> words(turn);
        words.insert(words.end(), turn.begin(), turn.end());
        // The punch joins the eighth and last word, so the final direction and the press reach the
        // command input in the same call.
        words.back() |= kPunch;
        inputDirect(words);
        EXPECT_EQ(commandMove(), c.move);
        EXPECT_EQ(rec8(0, S6::kCounterHittable), 0) << "neither grab is an attacking start";
    }
}

// The armed flag is the core's, set as a hit's damage ends.
TEST_F(Slot6Test, TheArmedRushNeedsTheArmedFlag) {
    for (const u8 armed : {u8{0}, u8{2}}) {
        SCOPED_TRACE(+armed);
        place();
        setRec8(0, S6::kArmed, armed);
        // This is also the dive rush's motion. Here the record stands on the ground, so the flag
        // is the one thing that differs between the two cases.
        inputDirect({kBack, kDownBack, kDown | kKick});
        EXPECT_EQ(commandMove() == kC6ArmedRush, armed != 0) << "move " << commandMove();
    }
}

TEST_F(Slot6Test, ThePairPressKeepsTheFacingInTheAirAndTurnsOnTheGround) {
    for (const bool inAir : {true, false}) {
        SCOPED_TRACE(inAir ? "in the air" : "on the ground");
        place();
        // The press starts the activation at level 1 here, although the computer's own test
        // refuses that move at level 1, so the two admissions must not be assumed equal.
        setRec8(0, S6::kGaugeLevel, 1);
        setRec16(0, S6::kGauge, 144);
        setRec8(0, S6::kAirborne, inAir ? 1 : 0);
        // Facing and saved facing are set to different values so that keeping and turning can be
        // told apart: the air case must stay at 1 and the ground case must come out as 0.
        setRec8(0, S6::kFacing, 1);
        setRec8(0, S6::kSavedFacing, 0);
        setRec8(0, S6::kPressedHigh, 0x11);
        runOn(0, &c6CommandInput);
        EXPECT_EQ(commandMove(), kC6GaugeModeActivation);
        EXPECT_EQ(rec32(0, S6::kRoutine), 0x00100002u);
        EXPECT_EQ(rec8(0, S6::kFacing), inAir ? 1 : 0);
    }
}

TEST_F(Slot6Test, ThePunchKickPairStartsTheAirCounterAtLevel0AndTheGroundCounterOtherwise) {
    const struct {
        u8 level;
        u8 move, opponentFreeze, ownFreeze;
    } cases[] = {{0, kC6AirCounter, 0x1A, 0x1E}, {1, kC6GroundCounter, 0x1B, 0x1F}};
    for (const auto& c : cases) {
        SCOPED_TRACE(+c.level);
        place();
        setRec8(0, S6::kGaugeLevel, c.level);
        setRec16(0, S6::kGauge, 144);
        setRec8(0, S6::kPairCountdown, 1); // keeps the pair's activation out
        // Starts at 4 so that the 0 expected below shows the counter's start wrote it.
        setRec8(0, S6::kStrength, 4);
        // In a guard reaction (the state the gauge admission asks for), back held, punch and kick
        // of one strength pressed.
        setRec32(0, S6::kRoutine, 0x00000202);
        setRec8(0, S6::kReactionKind, 0xFF);
        setRec16(0, S6::kInputWord, 2);
        setRec16(0, S6::kPressedButtons, kPunch | kKick);
        runOn(0, &c6CommandInput);
        EXPECT_EQ(rec32(0, S6::kRoutine), 0x000E0002u);
        EXPECT_EQ(rec8(0, S6::kSpecialMoveNumber), c.move);
        EXPECT_EQ(rec8(0, S6::kStrength), 0);
        // The opponent's freeze is four frames shorter than slot 6's own invulnerability in both
        // cases: 26 against 30 at level 0, 27 against 31 at level 1.
        EXPECT_EQ(rec8(1, S6::kHitStopTimer), c.opponentFreeze);
        EXPECT_EQ(rec8(0, S6::kInvulnerableTimer), c.ownFreeze);
        // Both counters begin on the same animation, so the move number and the two timers are
        // what separate them.
        EXPECT_EQ(rec32(0, S6::kFramePointer), set1(0x1A));
    }
}

TEST_F(Slot6Test, APresetPoseChoosesItsPoseAndRunsToTheSidesBit) {
    // At level 0 the pose is preset / 2 - 1 and its animation 0x23 + pose: preset 6 gives pose 2
    // and animation 0x25. At level -1 preset 8 gives pose 5 instead of 3 but shares animation
    // 0x26, while preset 4 still gives pose 1.
    const struct {
        u8 preset;
        s8 level;
        u8 pose, animation;
    } cases[] = {
        {2, 0, 0, 0x23},  {4, 0, 1, 0x24},  {6, 0, 2, 0x25},  {8, 0, 3, 0x26},
        {10, 0, 4, 0x27}, {8, -1, 5, 0x26}, {4, -1, 1, 0x24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.preset) + " at level " + std::to_string(c.level));
        place();
        setupEffectPool();
        // Cleared first, so the bit awaited at the end can only come from this case's run.
        write8(workRamGlobal(WorkRamGlobals::kPlayersDoneMask), 0);
        setRec32(0, S6::kRoutine, 0x00000002);
        setRec8(0, S6::kGaugeLevel, static_cast<u8>(c.level));
        setRec8(0, S6::kPoseChoice, c.preset);
        u32 frames = 0;
        // The cap of 100 turns a pose that never reaches action 6 into a failed assertion instead
        // of an endless loop.
        while (rec8(0, S6::kAction) != 6 && frames++ < 100)
            runOn(0, &c6Pose08);
        ASSERT_EQ(rec8(0, S6::kAction), 6);
        // The field is both input and output: it held the preset and now holds twice the chosen
        // pose. Preset 10 at level 0 becomes 8; preset 8 at level -1 becomes 10.
        EXPECT_EQ(rec8(0, S6::kPoseChoice), 2 * c.pose);
        EXPECT_EQ(rec16(0, S6::kPoseStep), 2 * c.pose);
        EXPECT_EQ(rec32(0, S6::kFramePointer), set0(c.animation));
        for (u32 i = 0; i < 400 && (read8(workRamGlobal(WorkRamGlobals::kPlayersDoneMask)) & 1) == 0; ++i)
            runOn(0, &c6Pose08);
        EXPECT_EQ(read8(workRamGlobal(WorkRamGlobals::kPlayersDoneMask)) & 1, 1) << "the side's bit";
    }
}

TEST_F(Slot6Test, TheComputersMoveTestsAdmitAsTheTableSays) {
    // The gauge rows sit on both sides of each limit: 47 and 48 for the frozen rush, 71 and 72 for
    // the activation. The ground counter passes with an empty gauge at level 1.
    const struct {
        const char* name;
        u8 move;
        s8 level;
        u16 gauge;
        u32 state;
        u8 airborne;
        bool yes;
    } cases[] = {
        {"flying grab", kC6FlyingGrab, -1, 0, 2, 0, true},
        {"frozen rush at level 1", kC6FrozenRush, 1, 144, 2, 0, false},
        {"frozen rush at level -1", kC6FrozenRush, -1, 48, 2, 0, true},
        {"frozen rush short of gauge", kC6FrozenRush, 0, 47, 2, 0, false},
        {"gauge grab at level 0", kC6GaugeFlyingGrab, 0, 48, 2, 0, true},
        {"gauge grab at level -1", kC6GaugeFlyingGrab, -1, 144, 2, 0, false},
        {"air counter at level -1", kC6AirCounter, -1, 144, 2, 0, false},
        {"ground counter at level 1", kC6GroundCounter, 1, 0, 2, 0, true},
        {"dive rush on the ground in 0x02020202", kC6DiveRush, 0, 0, 0x02020202, 0, true},
        {"dive rush airborne", kC6DiveRush, 0, 0, 0x02020202, 1, false},
        {"dive rush in another state", kC6DiveRush, 0, 0, 0x00000002, 0, false},
        {"activation at 72", kC6GaugeModeActivation, 0, 72, 2, 0, true},
        {"activation at 71", kC6GaugeModeActivation, 0, 71, 2, 0, false},
        {"activation at level 1", kC6GaugeModeActivation, 1, 144, 2, 0, false},
        {"catch", kC6Catch, -1, 0, 2, 0, true},
        {"short move", kC6ShortMove, -1, 0, 2, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        place();
        // The number is the proposal being tested; no move is started here.
        setRec8(0, S6::kSpecialMoveNumber, c.move);
        setRec8(0, S6::kGaugeLevel, static_cast<u8>(c.level));
        setRec16(0, S6::kGauge, c.gauge);
        setRec32(0, S6::kRoutine, c.state);
        setRec8(0, S6::kAirborne, c.airborne);
        setRec8(0, S6::kStrength, 4);
        runOn(0, &c6CpuMoveTest);
        // The routine answers through gCpu.flagResult and not a return value, so it is read
        // straight after the run.
        EXPECT_EQ(gCpu.flagResult != 0, c.yes);
        if (c.move == kC6FlyingGrab) {
            // The strength was 4 before the call, so 2 shows that this test also picks the grab's
            // strength for the computer.
            EXPECT_EQ(rec8(0, S6::kStrength), 2);
        }
    }
}

// The human command of the dive rush asks for the air in state 0x02020202.
TEST_F(Slot6Test, TheDiveRushCommandStartsOnlyInTheAir) {
    for (const bool inAir : {true, false}) {
        SCOPED_TRACE(inAir ? "in the air" : "on the ground");
        place();
        // Both cases are lifted to y 400, so the airborne flag and not the height must make the
        // difference.
        liftHigh();
        const std::vector<u16> motion = {kBack, kDownBack, kDown | kKick};
        const u32 state = 0x02020202;
        // Feeds the words here and not through inputDirect because the airborne flag, like the
        // routine, is written again before each word.
        for (const u16 w : motion) {
            setRec32(0, S6::kRoutine, state);
            setRec8(0, S6::kAirborne, inAir ? 1 : 0);
            const u16 previous = rec16(0, S6::kRawInput);
            setRec16(0, S6::kRawInput, w);
            setRec16(0, S6::kInputWord, w);
            setRec16(0, S6::kDirectionInput, w & 0x0F);
            setRec16(0, S6::kPressedButtons, w & 0x7700 & ~previous);
            runOn(0, &c6CommandInput);
        }
        // The move number and the routine are checked together, since a number without the changed
        // routine would not be a started move.
        EXPECT_EQ(rec8(0, S6::kSpecialMoveNumber) == kC6DiveRush && rec32(0, S6::kRoutine) == 0x000E0002u,
                  inAir);
        if (inAir) {
            EXPECT_EQ(rec8(0, S6::kStrength), 2);
        }
    }
}

TEST_F(Slot6Test, TheFlightOfTheGrabsAndTheDashEndsAfterTenFramesInTheAir) {
    const struct {
        u8 move;
        u32 state;
        bool yToFloor;
    } cases[] = {{kC6FlyingGrab, 0x000E0002, false},
                 {kC6GaugeFlyingGrab, 0x00100002, false},
                 {kC6DashCombination, 0x000E0002, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(+c.move);
        place(300); // out of reach: the grab refuses
        setRec16(0, S6::kGauge, 144);
        startMove(c.move, 0, c.state);
        liftHigh();
        // The dash keeps its flight in phase 4, the two grabs in phase 6.
        const u8 flight = c.move == kC6DashCombination ? 4 : 6;
        ASSERT_TRUE(dispatchUntil([&] { return phase() == flight; }));
        // The call that entered the flight is not counted, as dispatchUntil has already returned
        // on it. The count covers the calls made while in the phase, including the tenth, which
        // leaves it; the cap of 30 ends the loop if it never does.
        u32 frames = 0;
        while (phase() == flight && frames < 30) {
            runOn(0, &c6MoveDispatcher);
            ++frames;
        }
        EXPECT_EQ(frames, 10u);
        // The airborne flag is cleared even for the grabs, whose y is still above 300. Only the
        // dash is also set down on the floor.
        EXPECT_EQ(rec8(0, S6::kAirborne), 0);
        if (c.yToFloor) {
            EXPECT_EQ(rec16(0, S6::kY), rec16(0, S6::kFloorY));
        } else {
            EXPECT_GT(static_cast<s16>(rec16(0, S6::kY)), 300) << "y stays where the flight ended";
        }
    }
}

TEST_F(Slot6Test, ARefusedGrabEndsWithAnimation0EWhereItStands) {
    place(300);
    startMove(kC6FlyingGrab, 2);
    liftHigh();
    ASSERT_TRUE(dispatchUntil([] { return phase() == 8; }));
    // Taken right before the refusing call, so the comparison covers that single step: not even
    // one frame of falling may move the record.
    const u16 y = rec16(0, S6::kY);
    runOn(0, &c6MoveDispatcher);
    EXPECT_EQ(phase(), 0x0A);
    EXPECT_EQ(rec32(0, S6::kFramePointer), set1(0x0E));
    EXPECT_EQ(rec16(0, S6::kY), y) << "not put on the floor";
    ASSERT_TRUE(dispatchUntil([] { return commandMove() == -1; }));
}

TEST_F(Slot6Test, TheFrozenRushEndsWithItsAnimationAtStrengths0And2AndLeapsAt4) {
    for (const u8 s : {u8{0}, u8{2}, u8{4}}) {
        SCOPED_TRACE(+s);
        place();
        setRec16(0, S6::kGauge, 144);
        startMove(kC6FrozenRush, s, 0x00100002);
        bool leapt = false;
        ASSERT_TRUE(dispatchUntil(
            [&] {
                // Latched on each step because the airborne flag may be 0 again by the time the
                // move ends, and a check at the end would miss the leap.
                leapt = leapt || rec8(0, S6::kAirborne) != 0;
                return commandMove() == -1;
            },
            300));
        EXPECT_EQ(leapt, s == 4);
    }
}

TEST_F(Slot6Test, TheDashHitDecidesTheCombinationByTheOpponentsState) {
    const struct {
        const char* name;
        u8 airborne, reaction;
        s16 vitality;
        u8 phase;
    } cases[] = {
        {"standing", 0, 0, 100, 0x0E},
        {"knocked out", 0, 0, -1, 0x0A},
        {"airborne", 1, 0, 100, 8},
        {"reaction 0xFF", 0, 0xFF, 100, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        place();
        startMove(kC6DashCombination, 0);
        // Phase 8 is where the dash waits for its contact. The opponent's state is written after
        // it is reached, then the contact flag, so the next call decides on exactly these values.
        ASSERT_TRUE(dispatchUntil([] { return phase() == 8; }));
        setRec8(1, S6::kAirborne, c.airborne);
        setRec8(1, S6::kReactionKind, c.reaction);
        setRec16(1, S6::kVitality, static_cast<u16>(c.vitality));
        setRec8(0, S6::kAttackContact, 1);
        runOn(0, &c6MoveDispatcher);
        EXPECT_EQ(phase(), c.phase);
        // In the airborne and 0xFF rows the phase stays 8, so the cleared flag is what shows that
        // the call consumed the contact.
        EXPECT_EQ(rec8(0, S6::kAttackContact), 0);
    }
}

TEST_F(Slot6Test, TheCombinationTurnsOnlyOnEvent2FramesTowardsTheMiddle) {
    // On cue 2 an x of 0x200 turns the record to 1 and 0x201 leaves it at 0. The row at 0x250
    // starts facing 1 and must stay so, which shows the middle keeps the facing instead of writing
    // 0. Cue 0 at 0x100 leaves the facing alone.
    const struct {
        u8 cue;
        u16 x;
        u8 facing;
    } cases[] = {
        {2, 0x200, 1}, {2, 0x201, 0}, {2, 0x300, 0}, {2, 0x301, 0},
        {2, 0x100, 1}, {0, 0x100, 0}, {2, 0x250, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.cue) + " at x " + std::to_string(c.x));
        place();
        startMove(kC6DashCombination, 0);
        // Phase 0x10 is entered by hand, so the hit count that phase 0x0E would have set is
        // written too, along with the cue and frame pointer the phase works from.
        setRec8(0, S6::kSubState, 0x10);
        setRec8(0, S6::kComboHitsLeft, 4);
        // The facing before: 0, or 1 for the last case (kept in the middle either way).
        setRec8(0, S6::kFacing, c.x == 0x250 ? 1 : 0);
        setRec16(0, S6::kX, c.x);
        setRec8(0, S6::kFrameCue, c.cue);
        setRec32(0, S6::kFramePointer, set1(0x13));
        runOn(0, &c6MoveDispatcher);
        EXPECT_EQ(rec8(0, S6::kFacing), c.facing);
    }
}

TEST_F(Slot6Test, TheCombinationStrikesUntilItsHitsRunOutThenThrows) {
    place(690);
    startMove(kC6DashCombination, 4);
    setRec8(0, S6::kSubState, 0x0E);
    runOn(0, &c6MoveDispatcher);
    ASSERT_EQ(phase(), 0x10) << "the opponent in reach";
    // Six hits belong to strength 4, the strength given to startMove.
    EXPECT_EQ(rec8(0, S6::kComboHitsLeft), 6);
    std::set<u8> left;
    ASSERT_TRUE(dispatchUntil(
        [&] {
            // The count is collected before the phase is tested, so the value held when the phase
            // is left is included. The set drops order and repeats; it proves that each value from
            // 6 down to 0 was seen.
            left.insert(rec8(0, S6::kComboHitsLeft));
            return phase() != 0x10;
        },
        600));
    EXPECT_EQ(phase(), 0x12);
    EXPECT_EQ(left, (std::set<u8>{0, 1, 2, 3, 4, 5, 6}));
    ASSERT_TRUE(dispatchUntil([] { return commandMove() == -1; }, 300));
}

// The core's code-4 take-over hands an attacker falling onto slot 6 from above to the catch.
TEST_F(Slot6Test, ACatchableAttackStartsTheCatchOnTheSlotSixPlayer) {
    // Each refused row changes one value of the first row, so each condition is tested alone: at
    // least 64 above, less than 80 apart, body box bit 0 set, and facings that differ.
    const struct {
        const char* name;
        s16 above, apart;
        u8 boxes, facing;
        bool catches;
    } cases[] = {
        {"64 px above, 79 apart", 64, 79, 1, 1, true},
        {"63 px above", 63, 79, 1, 1, false},
        {"80 apart", 64, 80, 1, 1, false},
        {"body box bit 0 clear", 64, 79, 2, 1, false},
        {"facing the same way", 64, 79, 1, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        place();
        // Cleared per case, so the value read back comes from this call.
        write16(workRamGlobal(WorkRamGlobals::kHitAbsorbed), 0);
        // The hit pass's records, which the ordinary hit after a refusal reads.
        write16(workRamGlobal(WorkRamGlobals::kCurrentAttacker), wordFromAddress(record(1)));
        write16(workRamGlobal(WorkRamGlobals::kCurrentDefender), wordFromAddress(record(0)));
        write16(workRamGlobal(WorkRamGlobals::kCurrentHitter), wordFromAddress(record(1)));
        write32(workRamGlobal(WorkRamGlobals::kSavedA6), record(1));
        setRec32(0, S6::kFramePointer, set1(0x1D)); // the stance: defence code 4
        setRec8(0, S6::kFacing, 0);
        setRec8(1, S6::kFacing, c.facing);
        setRec8(1, S6::kAirborne, 1);
        setRec32(1, S6::kRoutine, 0x000A0002);
        setRec32(1, S6::kVelY, fixedOf(-2.0));
        setRec16(1, S6::kY, static_cast<u16>(rec16(0, S6::kY) + c.above));
        setRec16(1, S6::kX, static_cast<u16>(rec16(0, S6::kX) - c.apart));
        setRec8(1, S6::kBoxesHit, c.boxes);
        setRec8(1, S6::kHitStopTimer, 0);
        // The check takes its operands in the emulated address registers: A6 the attacking record
        // 1, A1 the defending record 0, and A3 an address 32 bytes past the start of the table
        // that record 0 points to.
        gCpu.A6 = record(1);
        gCpu.A1 = record(0);
        gCpu.A3 = read32(record(0) + S6::kAttackTable) + 32 * 1;
        checkSpecialDefence();
        EXPECT_EQ(read16(workRamGlobal(WorkRamGlobals::kHitAbsorbed)), c.catches ? 1 : 0);
        EXPECT_EQ(commandMove() == kC6Catch, c.catches);
        if (!c.catches)
            continue;
        EXPECT_EQ(rec32(0, S6::kRoutine), 0x000E0002u);
        // This field marks a catch that came through the take-over; the computer's scripted catch
        // is later required to leave it at 0.
        EXPECT_EQ(rec8(0, S6::kCaught), 1);
        EXPECT_EQ(rec8(0, S6::kHitStopTimer), 0x0C);
        EXPECT_EQ(rec8(1, S6::kHitStopTimer), 0x10);
        EXPECT_EQ(rec8(0, S6::kCounterHittable), 0);
        EXPECT_EQ(rec8(1, S6::kCounterHittable), 0);
    }
}

TEST_F(Slot6Test, APhaseOrMovePastItsTableIsRefusedAndCounted) {
    const struct { u8 move, phase; } cases[] = {{kC6GaugeModeActivation, 0x0A}, {0x1C, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.move) + " phase " + std::to_string(c.phase));
        place();
        startMove(c.move, 0);
        setRec8(0, S6::kSubState, c.phase);
        // Measured as a difference, so the result does not depend on how many faults were counted
        // before.
        const u32 before = addressSpaceFaults().calls;
        {
            // The inner scope limits the switched-off assertions to the one call that is meant to
            // jump past a table.
            BadJumpAssertionsOff off;
            runOn(0, &c6MoveDispatcher);
        }
        EXPECT_EQ(addressSpaceFaults().calls, before + 1);
        EXPECT_EQ(phase(), c.phase) << "nothing ran";
        // The fault was expected, so it is removed before it can count against the next case or
        // later checks.
        clearAddressSpaceFaults();
    }
}

TEST_F(Slot6Test, TwoComputerRunsFromOneSeedAgreeAndNoMoveOutlastsTenSeconds) {
    u32 longest = 0;
    ASSERT_EQ(computersFight(6, 6, longest), "");
    EXPECT_LE(longest, 600u);
    const std::vector<u8> first = boardMemory();
    // Rebuilds the starting state, so that both runs begin alike and the whole board memory can be
    // compared.
    SetUp();
    ASSERT_EQ(computersFight(6, 6, longest), "");
    // Compared as a bool, so a mismatch does not make the test library print both memory images.
    EXPECT_TRUE(boardMemory() == first);
}

TEST_F(Slot6Test, TheComputerPlaysItsScriptedMovesTheCatchWithoutTheCatchEntry) {
    pair(6, kC6Opponent, 736, 544);
    setRec8(0, S6::kCpuControlled, 1);
    // A fixed random state makes the computer's choices, and so the set of moves seen, the same on
    // every run.
    write16(workRamGlobal(WorkRamGlobals::kRandomState), 0x1234);
    std::set<u8> moves;
    bool catchEntered = false;
    InputTimeline idle;
    ASSERT_EQ(runWithMoveLimit(idle, 14400, 600,
                               [&] {
                                   // The activation needs 72, so the gauge is refilled to 144 as
                                   // soon as it falls below that; otherwise the costly moves would
                                   // drop out of the run.
                                   if (rec16(0, S6::kGauge) < 72)
                                       setRec16(0, S6::kGauge, 144);
                                   // The scripts hit: an idle opponent would be knocked out before they tried
                                   // every move.
                                   setRec16(1, S6::kVitality, 144);
                                   if (commandMove() >= 0)
                                       moves.insert(static_cast<u8>(commandMove()));
                                   catchEntered = catchEntered || rec8(0, S6::kCaught) != 0;
                               }),
              "");
    // The dive rush and the button move are not asked for here; the other moves must each appear
    // at least once.
    for (const u8 m :
         {kC6FlyingGrab, kC6FrozenRush, kC6Slide, kC6GaugeFlyingGrab, kC6AirCounter, kC6DashCombination,
          kC6GroundCounter, kC6GaugeModeActivation, kC6Stance, kC6Catch, kC6ArmedRush, kC6ShortMove})
        EXPECT_EQ(moves.count(m), 1u) << +m;
    EXPECT_FALSE(catchEntered);
}

TEST_F(Slot6Test, HumanInputsPerformTheCommandMovesAgainstTheNeutralSlotWithoutAFault) {
    const std::vector<std::vector<u16>> motions = {
        {kDown, kDownFwd, kFwd, kDown, kDownFwd, kFwd | kPunch},
        {kDown, kDownFwd, kFwd | kPunch},
        {kFwd, kDown, kDownFwd | kKick},
        {kBack, kDown, kDownBack | kKick},
    };
    std::set<int> started;
    for (const auto& motion : motions) {
        place();
        setRec16(0, S6::kGauge, 144);
        ASSERT_EQ(holdThen(0, 1, motion), "");
        started.insert(commandMove());
        ASSERT_TRUE(untilNeutral(600)) << "move " << commandMove();
    }
    // Exact equality also rules out a motion that started nothing, which would have put -1 into
    // the set.
    EXPECT_EQ(started, (std::set<int>{kC6FrozenRush, kC6Slide, kC6Stance, kC6ShortMove}));
}

// On the battle frame from the inputs: a rotation's last up comes with its button, so the move
// starts before the jump would. The armed rush needs the flag a hit's end leaves and the dive rush
// a knock into the air: the test sets those states, the inputs do the rest.
TEST_F(Slot6Test, TheRotationsAndTheRushesStartFromTheirInputsAndEndOnTheBattleFrame) {
    constexpr u16 kUp = 8;
    enum class Setup { none, armed, knockedUp };
    const struct Row {
        const char* name;
        std::vector<u16> motion;
        s8 level;
        Setup setup;
        u8 move;
    } rows[] = {
        {"flying grab", {kBack, kDown, kFwd, kUp | kPunch}, 1, Setup::none, kC6FlyingGrab},
        {"dash combination", {kBack, kDown, kFwd, kUp | kKick}, 1, Setup::none, kC6DashCombination},
        {"gauge flying grab",
         {kBack, kDown, kFwd, kUp, kBack, kDown, kFwd, kUp | kPunch},
         0,
         Setup::none,
         kC6GaugeFlyingGrab},
        {"armed rush", {kBack, kDownBack, kDown | kKick}, 0, Setup::armed, kC6ArmedRush},
        {"dive rush", {kBack, kDownBack, kDown | kKick}, 0, Setup::knockedUp, kC6DiveRush},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        place(690);
        setRec8(0, S6::kGaugeLevel, static_cast<u8>(r.level));
        setRec16(0, S6::kGauge, 144);
        if (r.setup == Setup::knockedUp) {
            // The knocked-up state goes in before the motion is played. With the acceleration
            // added once a frame, a rise of 4.0 losing 0.5 stops after 8 frames, and the fall from
            // 120 up takes far longer than three words, so the command arrives in the air.
            setRec32(0, S6::kRoutine, 0x02020202);
            setRec8(0, S6::kAirborne, 1);
            setRec16(0, S6::kY, static_cast<u16>(rec16(0, S6::kFloorY) + 120));
            setRec32(0, S6::kVelY, fixedOf(4.0));
            setRec32(0, S6::kAccelY, fixedOf(-0.5));
        }
        // The last word is held back so that the armed flag can be written between it and the
        // rest; set before the lead, its two frames would run out too early.
        const std::vector<u16> lead(r.motion.begin(), r.motion.end() - 1);
        ASSERT_EQ(holdThen(0, 1, lead), "");
        // The flag lasts two frames from the end of the damage.
        if (r.setup == Setup::armed)
            setRec8(0, S6::kArmed, 2);
        ASSERT_EQ(play({r.motion.back()}), "");
        // Read right after the single last word, so the move has to start on that very frame.
        EXPECT_EQ(commandMove(), r.move);
        ASSERT_TRUE(untilNeutral(600)) << "move " << commandMove() << " phase " << +phase();
    }
}

TEST_F(Slot6Test, EveryMoveRunsToItsEndOnTheBattleFrame) {
    // The dive rush is left out of this list; its run to the end is covered by the test that
    // starts it from inputs in the air.
    for (const u8 move : {kC6FlyingGrab, kC6FrozenRush, kC6Slide, kC6GaugeFlyingGrab, kC6AirCounter,
                          kC6DashCombination, kC6ButtonMove, kC6GroundCounter, kC6GaugeModeActivation,
                          kC6Stance, kC6Catch, kC6ArmedRush, kC6ShortMove}) {
        for (const u8 s : {u8{0}, u8{4}}) {
            SCOPED_TRACE(std::to_string(move) + " strength " + std::to_string(s));
            place(690);
            setRec16(0, S6::kGauge, 144);
            setRec8(0, S6::kSetupPermission, 1);
            if (move == kC6AirCounter || move == kC6GroundCounter) {
                // The counters' own start plays the animation their first phase waits on.
                setRec8(0, S6::kGaugeLevel, move == kC6AirCounter ? 0 : 1);
                // Despite its name this start serves both counters, and the gauge level written
                // above picks which: 0 the air counter, 1 the ground counter. It does not receive
                // the loop's strength, so both passes begin a counter the same way.
                runOn(0, &c6CounterStartAir);
                ASSERT_EQ(commandMove(), move);
            } else {
                startMove(move, s);
            }
            ASSERT_TRUE(untilNeutral(600)) << "move " << commandMove() << " phase " << +phase();
        }
    }
}

} // namespace slot6_test
