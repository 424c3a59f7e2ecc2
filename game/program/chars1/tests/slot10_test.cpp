/*
 * Runs the routines of slot 10 on emulated board memory and checks the record fields they leave
 * behind. The fixture puts slot 10 in record 0 and a rival in record 1. A test then writes the
 * fields that a routine reads, runs that routine on record 0 and compares positions, velocities,
 * phases or frame pointers. Moves with several phases are stepped through the dispatcher until a
 * condition holds, while the last tests let the computer fight over long runs. Records, CPU
 * registers, random state and fault counters are shared global state, so cases set up the pair
 * again before they change fields.
 */
#include "game/program/base/address_space.h"
#include "game/program/base/object_records.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_data.h"
#include "game/program/chars1/generic_character.h"
#include "game/program/chars1/slot10_character.h"
#include "game/program/chars1/testing/slot_fight.h"
#include "game/program/players/player_record.h"
#include "game/program/services/object_frame_blocks.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace slot10_test {

using namespace board;
using namespace fight;
using S10 = Slot10Field;

// Raw directions of a record facing 0 (its own are the relative ones), and the buttons.
constexpr u16 kBack = 1, kFwd = 2, kDown = 4, kDownBack = 5, kDownFwd = 6;
constexpr u16 kPunch = 0x0100, kKick = 0x1000;
constexpr u8 kC10Opponent = 25; // a slot whose column stays the neutral character's here

// Converts to 16.16 fixed point, kept as the raw unsigned bits that rec32 returns. The step
// through s32 keeps negative values in two's complement: fixedOf(-9.0) is -589824, or 0xFFF70000,
// and fixedOf(4.5) is 0x00048000.
constexpr u32 fixedOf(double v) {
    return static_cast<u32>(static_cast<s32>(v * 65536.0));
}

// +0x122's variant bit for the command input's test: the human's flag comes from its entrance.
class Slot10Test : public chars1::SlotFightTest {
protected:
    // The base setup must come first, since place() writes its pair onto the board it prepares.
    void SetUp() override {
        SlotFightTest::SetUp();
        place();
    }
    // Slot 10 stands at 736 and the rival by default at 544, so the rival is 192 to the left.
    // Calling it again inside a loop gives the next case a new pair.
    static void place(s16 x1 = 544, u8 rival = kC10Opponent) { pair(10, rival, 736, x1); }
    // Gives the number of the special move in progress, or -1 when there is none. The move number
    // counts only in mode 0 with action 0x0E or 0x10, so a number left over in the field is not
    // taken for a running move. Tests use -1 as the sign that a move has ended.
    static int commandMove() {
        const u8 action = rec8(0, S10::kAction);
        return rec8(0, S10::kMode) == 0 && (action == 0x0E || action == 0x10)
                   ? rec8(0, S10::kSpecialMoveNumber)
                   : -1;
    }
    static u8 phase() { return rec8(0, S10::kSubState); }
    // Tests the condition before each step, so a condition that already holds costs no step, and
    // once more after the last one. A condition with side effects, such as a frame counter,
    // therefore also counts the state before the first step. False means the limit ran out.
    template <typename Done>
    static bool dispatchUntil(Done done, u32 limit = 600, Routine dispatcher = &c10MoveDispatcher) {
        for (u32 i = 0; i < limit; ++i) {
            if (done())
                return true;
            runOn(0, dispatcher);
        }
        return done();
    }
    static BoardAddress set0(u32 n) { return animationStart(0, S10::kAnimationTable0, n); }
    static BoardAddress attackFrame(u32 n) { return animationStart(0, S10::kFrameBlockTable, n); }
    // Reads the shown x of the object's frame. The routine takes the record in A6 and leaves the
    // address to read from in A3, so the read must directly follow the call.
    static u16 frameX() {
        gCpu.A6 = record(0);
        getObjectFrameAndRowScroll();
        return read16(gCpu.A3 + ScrollLayerField::kShownX);
    }
};

// All three punches keep the place the command names; all three kicks take the next one.
TEST_F(Slot10Test, TheTeleportCommandsChooseTheirPlaceByThePunchesPressed) {
    // The motion picks the base, 0 for forward and 4 for back, and kicks add 2: back with three
    // kicks gives 4 + 2 = 6.
    const struct {
        std::vector<u16> motion;
        u16 buttons;
        u8 choice;
    } cases[] = {
        {{kFwd, kDown, kDownFwd}, 0x0700, 0},
        {{kFwd, kDown, kDownFwd}, 0x7000, 2},
        {{kBack, kDown, kDownBack}, 0x0700, 4},
        {{kBack, kDown, kDownBack}, 0x7000, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.choice));
        place();
        std::vector<u16> input = c.motion;
        // The buttons are pressed together with the last direction, not after it: down-forward
        // with three punches becomes the single input 0x0706.
        input.back() = static_cast<u16>(input.back() | c.buttons);
        ASSERT_EQ(play(input), "");
        ASSERT_EQ(commandMove(), kC10Teleport);
        EXPECT_EQ(rec8(0, S10::kTeleportChoice), c.choice);
    }
}

TEST_F(Slot10Test, TheNormalsTakeTheirFrameByReachAndTheVariantAddsThirty) {
    // The distance limits are inclusive and differ by attack: a medium punch is near at 40 and far
    // at 41, a heavy one near at 64 and far at 65. The far version takes the next frame number.
    // The variant adds 0x1E, so near heavy punch 4 becomes 0x22. The crouching heavy kick is the
    // one case here that goes to phase 4 instead of 2.
    const struct {
        const char* name;
        u8 stance, group, strength;
        u16 distance;
        u8 variant;
        u8 frame, phase;
    } cases[] = {
        {"punch medium near", 0, 0, 2, 40, 0, 2, 2},
        {"punch medium far", 0, 0, 2, 41, 0, 3, 2},
        {"punch heavy near", 0, 0, 4, 64, 0, 4, 2},
        {"punch heavy far", 0, 0, 4, 65, 0, 5, 2},
        {"kick medium near", 0, 2, 2, 64, 0, 8, 2},
        {"kick heavy far", 0, 2, 4, 49, 0, 11, 2},
        {"variant punch heavy near", 0, 0, 4, 0, 0x80, 4 + 0x1E, 2},
        {"crouching heavy kick", 2, 2, 4, 0, 0, 0x11, 4},
        {"variant crouching punch", 2, 0, 0, 0, 0x80, 0x0C + 0x1E, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        place();
        setRec32(0, S10::kRoutine, 0x000A0002);
        setRec8(0, S10::kStance, c.stance);
        setRec8(0, S10::kButtonGroup, c.group);
        setRec8(0, S10::kStrength, c.strength);
        setRec8(0, S10::kVariant, c.variant);
        setRec16(0, S10::kOpponentBoxDistance, c.distance);
        runOn(0, &c10NormalAttack);
        EXPECT_EQ(rec32(0, S10::kFramePointer), attackFrame(c.frame));
        EXPECT_EQ(phase(), c.phase);
    }
    // The air attacks too.
    for (const u8 variant : {u8{0}, u8{0x80}}) {
        // The same offset holds in the air: frame 0x14 without the variant, 0x32 with it.
        place();
        setRec8(0, S10::kVariant, variant);
        setRec8(0, S10::kAirborne, 1);
        setRec16(0, S10::kPressedButtons, 0x0400);
        runOn(0, &c10AirAttackStart);
        EXPECT_EQ(rec32(0, S10::kFramePointer), attackFrame(0x14 + (variant != 0 ? 0x1E : 0)));
    }
}

TEST_F(Slot10Test, TheEntranceAgainstSlot22WithoutTheVariantIsTheShortOne) {
    // Rival 0x16 is slot 22. Action 8 needs both that rival and a clear 0x80 option bit; changing
    // either one gives action 2.
    const struct {
        u8 rival, options;
        u8 action;
    } cases[] = {{0x16, 0, 8}, {0x16, 0x80, 2}, {kC10Opponent, 0, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rival) + " options " + std::to_string(c.options));
        place(544, c.rival);
        setRec8(0, S10::kOptions, c.options);
        setRec32(0, S10::kRoutine, 0x00000E02);
        runOn(0, &c10Pose0E);
        EXPECT_EQ(rec8(0, S10::kVariant), c.options & 0x80);
        EXPECT_EQ(rec8(0, S10::kAction), c.action);
        // The limit of 600 steps keeps an entrance that never finishes from hanging the test; the
        // check after the loop then fails.
        for (u32 i = 0; i < 600 && rec32(0, S10::kRoutine) != 0x00000002u; ++i)
            runOn(0, &c10Pose0E);
        EXPECT_EQ(rec32(0, S10::kRoutine), 0x00000002u) << "the entrance ends";
    }
}

// Both bits held: bit 1 set, so the ground throw faces 1 and the air throw 0.
TEST_F(Slot10Test, AConnectingThrowTurnsOneWayOnTheGroundAndTheOtherInTheAir) {
    // With only bit 0 held the results swap: the air throw faces 1 and the ground throw 0. With
    // neither bit held the facing stays as it was, as the last case shows.
    const struct {
        bool air;
        u16 held;
        u8 before, facing;
    } cases[] = {{true, 3, 1, 0}, {false, 3, 0, 1}, {true, 1, 0, 1}, {false, 1, 1, 0}, {true, 0, 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.air ? "air " : "ground ") + std::to_string(c.held));
        // The rival stands 36 away on the side slot 10 faces: at 772 for facing 1, at 700 for
        // facing 0.
        place(c.before != 0 ? 772 : 700);
        setRec32(0, S10::kRoutine, 0x00000402);
        setRec8(0, S10::kStance, c.air ? 4 : 0);
        setRec8(0, S10::kFacing, c.before);
        setRec16(0, S10::kThrowTurnInput, c.held);
        // For the air throw both records have to be airborne at the same height, and the rival
        // gets an airborne routine of its own.
        if (c.air) {
            for (u32 r = 0; r < 2; ++r) {
                setRec8(r, S10::kAirborne, 1);
                setRec16(r, S10::kY, 100);
            }
            setRec32(1, S10::kRoutine, 0x02060002);
        }
        // Phases up to 2 come before the catch. The loop stops at the first later phase, and the
        // assertion then tells a catch, phase 6, from another outcome.
        for (u32 i = 0; i < 100 && phase() <= 2; ++i)
            runOn(0, &c10Throw);
        ASSERT_EQ(phase(), 6) << "caught";
        EXPECT_EQ(rec8(0, S10::kFacing), c.facing);
    }
}

// The aimed moves: the slots whose height is 0 are aimed at the opponent's own height; far below
// the target the lift is the largest, 144.0 / 32.
TEST_F(Slot10Test, AimAtOpponentLiftsByTheTargetHeightUpTo4AndAHalf) {
    // The lift is the height difference divided by 32: 64 / 32 = 2.0 for slot 20. Slot 11 adds a
    // height of 92, giving 2.875 on level ground. From 300 below, the difference is over 144 and
    // is held at 4.5. A target 64 below expects that same 4.5, not a downward velocity.
    const struct {
        const char* name;
        u8 slot;
        s16 opponentY, ownY;
        u32 lift;
    } cases[] = {{"slot 18 at its own height", 18, 0, 0, 0},
                 {"slot 20 above", 20, 64, 0, fixedOf(2.0)},
                 {"slot 23 below", 23, -64, 0, fixedOf(4.5)},
                 {"slot 11 standing, level", 11, 0, 0, fixedOf(92.0 / 32)},
                 {"slot 8 far below the target", 8, -300, 0, fixedOf(4.5)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        place(544, c.slot);
        setRec16(1, S10::kY, static_cast<u16>(c.opponentY));
        setRec16(0, S10::kY, static_cast<u16>(c.ownY));
        setRec32(0, S10::kVelY, 0);
        runOn(0, &aimAtOpponent);
        EXPECT_EQ(rec32(0, S10::kVelY), c.lift);
    }
}

TEST_F(Slot10Test, TheTeleportLandsAtItsScreenPlaceByFacing) {
    // Offsets count from the frame's shown x and mirror with the facing: choice 6 lands at 352 for
    // facing 0 and at 32 for facing 1, which add up to 384.
    const struct {
        u8 choice, facing;
        s32 offset;
    } cases[] = {{6, 0, 352}, {6, 1, 32}, {0, 1, 256}, {2, 0, 32}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.choice) + " facing " + std::to_string(c.facing));
        place();
        startMove(kC10Teleport, 0);
        setRec8(0, S10::kTeleportChoice, c.choice);
        setRec8(0, S10::kFacing, c.facing);
        // Phase 6 is where the new position is already set but the character is still hidden, so
        // both can be checked here.
        ASSERT_TRUE(dispatchUntil([] { return phase() == 6; }, 200));
        EXPECT_EQ(rec16(0, S10::kX), static_cast<u16>(frameX() + c.offset));
        EXPECT_EQ(rec8(0, S10::kPaletteEffect), 0x3E) << "hidden until it shows again";
        ASSERT_TRUE(dispatchUntil([] { return commandMove() == -1; }, 200));
        EXPECT_EQ(rec8(0, S10::kPaletteEffect), 0);
    }
}

TEST_F(Slot10Test, TheHeavyDashLastsAtMost96FramesAndEndsAtTheEdgeItFaces) {
    for (const u8 edge : {u8{0}, u8{1}, u8{2}}) {
        // The unary plus promotes the byte to int, so the trace prints a number and not a control
        // character.
        SCOPED_TRACE(+edge);
        // A rival at 100 leaves 636 of room for a dash that runs left at 9.0 a frame.
        place(100);
        setRec16(0, S10::kGauge, 144);
        startMove(kC10Dash, 4, 0x00100002);
        ASSERT_TRUE(dispatchUntil([] { return phase() == 4; }, 100));
        EXPECT_EQ(rec32(0, S10::kVelX), fixedOf(-9.0));
        setRec8(0, S10::kEdgeContact, edge);
        u32 frames = 0;
        ASSERT_TRUE(dispatchUntil(
            [&] {
                // Counts the checks that still see phase 4, including the one before the first
                // step. Contact with the faced edge ends the dash on the first step, so the count
                // is 1. Contact 0 or 2 does not shorten it: 96 steps stay in the phase and the
                // next one leaves it, giving 97.
                if (phase() == 4)
                    ++frames;
                return phase() == 6;
            },
            200));
        // Facing 0 ends at the edge byte 1.
        EXPECT_EQ(frames, edge == 1 ? 1u : 97u);
        EXPECT_EQ(rec8(0, S10::kAirborne), 0);
    }
}

// At strength 4 the hopping multi-hit skips the landing animations and slides from 14.0 to a stop.
TEST_F(Slot10Test, TheHeavyHoppingMultiHitSlides28Frames) {
    place(100);
    setRec16(0, S10::kGauge, 144);
    startMove(kC10HoppingHits, 4, 0x00100002);
    // The second condition stops the wait if the move ends without reaching phase 8, so the next
    // assertion reports that directly.
    ASSERT_TRUE(dispatchUntil([] { return phase() == 8 || commandMove() == -1; }, 400));
    ASSERT_EQ(phase(), 8);
    EXPECT_EQ(rec32(0, S10::kVelX), fixedOf(-14.0));
    u32 frames = 0;
    ASSERT_TRUE(dispatchUntil(
        [&] {
            if (phase() == 8)
                ++frames;
            return phase() != 8;
        },
        100));
    // Going from 14.0 to 0 in 28 steps is a slowdown of 0.5 a frame on average.
    EXPECT_EQ(frames, 28u);
    EXPECT_EQ(rec32(0, S10::kVelX), 0u);
    ASSERT_TRUE(dispatchUntil([] { return commandMove() == -1; }, 200));
}

// The computer's follow-up of move 2 starts on 3 of 64 random draws per descending frame: one in
// 16, then 0, 1 or 2 of four.
TEST_F(Slot10Test, TheComputersDiveFollowUpStartsOn3In64) {
    u32 started = 0, tried = 0;
    // Each seed gets a new pair and exactly one dispatcher step, so the samples do not depend on
    // each other's state.
    for (u16 seed = 1; seed <= 640; ++seed) {
        place();
        setRec8(0, S10::kCpuControlled, 1);
        startMove(kC10AimedDive, 0);
        // Places the dive straight into its descent: phase 10, height 200, falling at 1.0 without
        // acceleration. Phase 12 after the step means the follow-up has started.
        setRec8(0, S10::kSubState, 10);
        setRec32(0, S10::kPosY, static_cast<u32>(200) << 16);
        setRec32(0, S10::kVelY, fixedOf(-1.0));
        setRec32(0, S10::kAccelY, 0);
        // Written last, just before the step, so that nothing in the setup can use up or replace
        // the seed.
        write16(workRamGlobal(WorkRamGlobals::kRandomState), seed);
        runOn(0, &c10CpuMoveDispatcher);
        ++tried;
        started += phase() == 12;
    }
    // 3/64 of 640 draws is 30; the generator's sequence is close to it.
    EXPECT_GT(started, 15u);
    EXPECT_LT(started, 50u);
    EXPECT_EQ(tried, 640u);
}

TEST_F(Slot10Test, TheCommandStateClearCKeepsTheLastTwoBytesOfMostStates) {
    // Fills the whole area with a nonzero pattern, so that a cleared byte can be told from an
    // untouched one.
    for (u32 at = 0x180; at < 0x1C8; ++at)
        setRec8(0, at, 0xA5);
    gCpu.D0 = 0x1111;
    runOn(0, &clearCommandStatesC);
    for (u32 at = 0x180; at < 0x1C8; ++at) {
        // The area is 72 bytes, nine states of 8. States 3 and 4, at 0x198 to 0x1A7, are cleared
        // whole; the others lose their first 6 bytes. So 0x186 keeps 0xA5, while 0x19E, also byte
        // 6 of its state, becomes 0.
        const u32 inState = (at - 0x180) % 8;
        const bool whole = at >= 0x198 && at < 0x1A8;
        const bool cleared = whole || inState < 6;
        EXPECT_EQ(rec8(0, at), cleared ? 0 : 0xA5) << std::hex << at;
    }
    EXPECT_EQ(gCpu.D0, 0u);
}

TEST_F(Slot10Test, AMoveOrPhasePastItsTableIsRefusedAndCounted) {
    // One case has a move number past the move table, the other a valid move with a phase past
    // that move's own table.
    const struct { u8 move, phase; } cases[] = {{0x18, 0}, {kC10GaugeModeActivation, 0x0E}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.move) + " phase " + std::to_string(c.phase));
        place();
        startMove(c.move, 0);
        setRec8(0, S10::kSubState, c.phase);
        const u32 before = addressSpaceFaults().calls;
        {
            // The scope limits the switched-off assertions to this one step; a bad jump elsewhere
            // in the test still asserts.
            BadJumpAssertionsOff off;
            runOn(0, &c10MoveDispatcher);
        }
        EXPECT_EQ(addressSpaceFaults().calls, before + 1);
        // The refused step must leave the phase alone as well as add one to the call faults.
        EXPECT_EQ(phase(), c.phase);
        clearAddressSpaceFaults();
    }
}

TEST_F(Slot10Test, EveryMoveRunsToItsEndOnTheBattleFrame) {
    for (const u8 move :
         {kC10Hop, kC10AimedDive, kC10Shot, kC10Teleport, kC10Dash, kC10HoppingHits, kC10AimedJump,
          kC10CounterPose, kC10Taunt, kC10TeleportBehind, kC10GaugeModeActivation, kC10Rush}) {
        // Twelve moves, two variants and two strengths make 48 runs, each of which must return to
        // neutral within 600 frames.
        for (const u8 variant : {u8{0}, u8{0x80}}) {
            for (const u8 s : {u8{0}, u8{4}}) {
                SCOPED_TRACE(std::to_string(move) + " strength " + std::to_string(s) + " variant " +
                             std::to_string(variant));
                place(680);
                setRec8(0, S10::kVariant, variant);
                setRec16(0, S10::kGauge, 144);
                setRec8(0, S10::kSetupPermission, 1);
                startMove(move, s, 0x00100002);
                ASSERT_TRUE(untilNeutral(600)) << "move " << commandMove() << " phase " << +phase();
                EXPECT_EQ(addressSpaceFaults().reads + addressSpaceFaults().writes +
                              addressSpaceFaults().calls,
                          0u);
                // Resets the counters so that a fault in one combination is not reported again by
                // the following ones.
                clearAddressSpaceFaults();
            }
        }
    }
}

TEST_F(Slot10Test, TwoComputerRunsFromOneSeedAgreeAndNoMoveOutlastsTenSeconds) {
    u32 longest = 0;
    ASSERT_EQ(computersFight(10, 10, longest), "");
    EXPECT_LE(longest, 600u);
    // A copy of the board after the first fight. It must be taken before SetUp() starts the board
    // again for the second.
    const std::vector<u8> first = boardMemory();
    SetUp();
    ASSERT_EQ(computersFight(10, 10, longest), "");
    EXPECT_TRUE(boardMemory() == first);
}

TEST_F(Slot10Test, TheComputerPlaysItsScriptedMovesAgainstTheNeutralSlot) {
    pair(10, kC10Opponent, 736, 544);
    setRec8(0, S10::kCpuControlled, 1);
    // A fixed seed makes the run repeatable, so the set of moves seen does not change from one run
    // to the next.
    write16(workRamGlobal(WorkRamGlobals::kRandomState), 0x1234);
    std::set<u8> moves;
    InputTimeline idle;
    ASSERT_EQ(runWithMoveLimit(idle, 14400, 600,
                               [&] {
                                   // Topping up the gauge and setting the permission keeps moves
                                   // that depend on them available throughout the 14400 frames.
                                   if (rec16(0, S10::kGauge) < 144)
                                       setRec16(0, S10::kGauge, 144);
                                   setRec8(0, S10::kSetupPermission, 1);
                                   // The scripts hit: an idle opponent would be knocked out before they tried
                                   // every move.
                                   setRec16(1, S10::kVitality, 144);
                                   // The check for -1 must come before the cast, which would
                                   // otherwise record 0xFF as a move.
                                   if (commandMove() >= 0)
                                       moves.insert(static_cast<u8>(commandMove()));
                               }),
              "");
    // These are the moves the scripts must have used at least once. kC10Rush is not among them,
    // though the test that runs the moves one by one includes it.
    for (const u8 m :
         {kC10Hop, kC10AimedDive, kC10Shot, kC10Teleport, kC10Dash, kC10HoppingHits, kC10AimedJump,
          kC10CounterPose, kC10TeleportBehind, kC10Taunt, kC10GaugeModeActivation})
        EXPECT_EQ(moves.count(m), 1u) << +m;
}

} // namespace slot10_test
