/*
 * Checks slot 5's commands, counters, throw, normal attacks, entrance and poses, and ends with
 * long runs by the computer and by scripted human input. Most tests place the pair, write a state
 * into record 0 and drive one routine through runOn or dispatchUntil, reading phase, animation and
 * speed after it. The long runs use whole frames instead, where an empty string means that nothing
 * went wrong. Speeds and positions are compared as 16.16 fixed-point longs built by fixedOf.
 * Routines that take or return registers do so through the shared gCpu, so its contents last only
 * until the next call.
 */
#include "game/program/base/address_space.h"
#include "game/program/base/object_records.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_data.h"
#include "game/program/chars1/generic_character.h"
#include "game/program/chars1/slot05_character.h"
#include "game/program/chars1/testing/slot_fight.h"
#include "game/program/players/player_record.h"
#include "game/program/services/object_frame_blocks.h"
#include "game/program/services/object_pools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace slot5_test {

using namespace board;
using namespace fight;
using S5 = Slot5Field;

// Raw directions of a record facing 0 (its own are the relative ones), and the buttons.
constexpr u16 kBack = 1, kFwd = 2, kDown = 4, kDownBack = 5, kDownFwd = 6;
constexpr u16 kPunch = 0x0100, kKick = 0x1000;
constexpr u8 kC5Opponent = 25; // a slot whose column stays the neutral character's here

constexpr u32 fixedOf(double v) {
    return static_cast<u32>(static_cast<s32>(v * 65536.0));
}

// Slot 5 as record 0 on the right, facing 0, against a neutral slot on the left.
class Slot5Test : public chars1::SlotFightTest {
protected:
    void SetUp() override {
        SlotFightTest::SetUp();
        place();
    }
    // The opponent's x can be chosen, which the throw test uses to put it in or out of reach.
    static void place(s16 x1 = 544) { pair(5, kC5Opponent, 736, x1); }
    static int commandMove() {
        const u8 action = rec8(0, S5::kAction);
        return rec8(0, S5::kMode) == 0 && (action == 0x0E || action == 0x10) ? rec8(0, S5::kSpecialMoveNumber)
                                                                             : -1;
    }
    static u8 phase() { return rec8(0, S5::kSubState); }
    // The dispatcher alone, a frame each, until `done` holds (at most `limit` frames).
    template <typename Done> static bool dispatchUntil(Done done, u32 limit = 300) {
        for (u32 i = 0; i < limit; ++i) {
            if (done())
                return true;
            runOn(0, &c5MoveDispatcher);
        }
        return done();
    }
    static BoardAddress set1(u32 n) { return animationStart(0, S5::kAnimationTable1, n); }
    static BoardAddress set0(u32 n) { return animationStart(0, S5::kAnimationTable0, n); }
    // The frame block record 0 stands in.
    static BoardAddress screen() {
        gCpu.A6 = record(0);
        getObjectFrameBlock();
        return gCpu.A3;
    }
};

TEST_F(Slot5Test, EachCommandRowStartsOnlyAtItsLevels) {
    // The motion of row 3 ends with the whole motion of row 4: forward, down, down-forward with
    // kick. Where the bounce attack is refused, the leaping attack may therefore start from the
    // same input, which is why the check below compares with the row's own move alone.
    const struct Row {
        const char* name;
        std::vector<u16> motion;
        u8 move;
        std::vector<s8> levels; // the levels at which the row's move starts
    } rows[] = {
        {"2: dash combination",
         {kDown, kDownFwd, kFwd, kDown, kDownFwd | kPunch},
         kC5DashCombination,
         {-1, 0}},
        {"3: bounce attack", {kDown, kDownFwd, kFwd, kDown, kDownFwd | kKick}, kC5BounceAttack, {0}},
        {"4: leaping attack", {kFwd, kDown, kDownFwd | kKick}, kC5LeapingAttack, {-1, 0, 1}},
        {"5: jump attack", {kBack, kDown, kDownBack | kKick}, kC5JumpAttack, {0, 1}},
        {"6: wall dive", {kFwd, kDownFwd, kDown, kDownBack, kBack | kKick}, kC5WallDiveMove, {-1, 0, 1}},
    };
    for (const Row& r : rows) {
        for (const s8 level : {s8{-1}, s8{0}, s8{1}}) {
            SCOPED_TRACE(std::string(r.name) + " at level " + std::to_string(level));
            place();
            // Level -1 is stored as the byte 0xFF.
            setRec8(0, S5::kGaugeLevel, static_cast<u8>(level));
            setRec16(0, S5::kGauge, 144);
            ASSERT_EQ(holdThen(0, 1, r.motion), "");
            const bool starts = std::find(r.levels.begin(), r.levels.end(), level) != r.levels.end();
            EXPECT_EQ(commandMove() == r.move, starts) << "move " << commandMove();
        }
    }
}

TEST_F(Slot5Test, ThePairPressKeepsTheFacingInTheAirAndTurnsOnTheGround) {
    for (const bool inAir : {true, false}) {
        SCOPED_TRACE(inAir ? "in the air" : "on the ground");
        place();
        setRec8(0, S5::kGaugeLevel, 1);
        setRec16(0, S5::kGauge, 144);
        setRec8(0, S5::kAirborne, inAir ? 1 : 0);
        // The two facings are set to differ, so the result shows whether the saved one was taken
        // over: 1 stays in the air, and 0 is adopted on the ground.
        setRec8(0, S5::kFacing, 1);
        setRec8(0, S5::kSavedFacing, 0);
        // One bit from each button group, which together make the pair.
        setRec8(0, S5::kPressedHigh, 0x11);
        runOn(0, &c5CommandInput);
        EXPECT_EQ(commandMove(), kC5GaugeModeActivation);
        EXPECT_EQ(rec32(0, S5::kRoutine), 0x00100002u);
        EXPECT_EQ(rec8(0, S5::kFacing), inAir ? 1 : 0);
    }
}

TEST_F(Slot5Test, ThePunchKickPairStartsTheAirCounterAtLevel0AndTheGroundCounterOtherwise) {
    // The air counter does not start its move at the beginning: 0x0A0E0002 enters the leaping
    // attack at phase 0x0A, while the ground counter begins at phase 0. In both cases the record's
    // own timer is 4 above the opponent's freeze, 31 against 27 and 21 against 17.
    const struct {
        u8 level;
        u32 state;
        u8 move, opponentFreeze, ownFreeze;
        u32 animation;
    } cases[] = {{0, 0x0A0E0002, kC5LeapingAttack, 0x1B, 0x1F, 1},
                 {1, 0x000E0002, kC5GroundCounter, 0x11, 0x15, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(+c.level);
        place();
        setRec8(0, S5::kGaugeLevel, c.level);
        setRec16(0, S5::kGauge, 144);
        setRec8(0, S5::kPairCountdown, 1); // keeps the pair's activation out
        // In a guard reaction (the state the gauge admission asks for), back held, punch and kick
        // of one strength pressed.
        setRec32(0, S5::kRoutine, 0x00000202);
        setRec8(0, S5::kReactionKind, 0xFF);
        setRec16(0, S5::kInputWord, 2);
        setRec16(0, S5::kPressedButtons, kPunch | kKick);
        // One call of the command input has to do everything checked below: state, strength, both
        // timers and the animation.
        runOn(0, &c5CommandInput);
        EXPECT_EQ(rec32(0, S5::kRoutine), c.state);
        EXPECT_EQ(rec8(0, S5::kSpecialMoveNumber), c.move);
        EXPECT_EQ(rec8(0, S5::kStrength), 4);
        EXPECT_EQ(rec8(1, S5::kHitStopTimer), c.opponentFreeze);
        EXPECT_EQ(rec8(0, S5::kInvulnerableTimer), c.ownFreeze);
        EXPECT_EQ(rec32(0, S5::kFramePointer), set1(c.animation));
    }
}

// The ground throw's reach test takes only an opponent off the floor; anything else is the miss,
// which falls back to neutral with the landing voice, standing on the floor as it is.
TEST_F(Slot5Test, AGroundThrowMissPlaysAnimation21AndFallsBackToNeutral) {
    // Record 0 stands at 736, so an opponent at 700 is 36 pixels away and one at 544 is 192 away.
    // The third case is near enough but on the ground, and must still miss. The button group
    // matters only for a throw that connects: punch goes to phase 4, kick to phase 0x0C.
    const struct {
        const char* name;
        s16 opponentX;
        bool opponentAirborne;
        u8 group;
        u8 phase;
        u32 animation;
    } cases[] = {
        {"kick, out of reach", 544, true, 1, 2, 0x21},
        {"punch, out of reach", 544, true, 0, 2, 0x21},
        {"kick, in reach of a standing opponent", 700, false, 1, 2, 0x21},
        {"kick, in reach, opponent in the air", 700, true, 1, 0x0C, 0x23},
        {"punch, in reach, opponent in the air", 700, true, 0, 4, 0x22},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        place(c.opponentX);
        setRec8(1, S5::kAirborne, c.opponentAirborne ? 1 : 0);
        setRec32(0, S5::kRoutine, 0x00000402);
        setRec8(0, S5::kStance, 0);
        setRec8(0, S5::kButtonGroup, c.group);
        runOn(0, &c5Throw);
        EXPECT_EQ(phase(), c.phase);
        EXPECT_EQ(rec32(0, S5::kFramePointer), set1(c.animation));
        // Only the misses are followed to their end.
        if (c.phase != 2)
            continue;
        u32 frames = 0;
        // The low word stays 0x0402 for as long as the throw lasts, whatever the phase in the top
        // byte. The limit of 10 ends the loop if the throw never does, and the check below allows
        // two calls.
        while ((rec32(0, S5::kRoutine) & 0xFFFF) == 0x0402 && frames < 10) {
            runOn(0, &c5Throw);
            ++frames;
        }
        EXPECT_EQ(rec32(0, S5::kRoutine) & 0xFFFF, 0x0002u) << "back in neutral";
        EXPECT_LE(frames, 2u);
        EXPECT_EQ(rec16(0, S5::kY), rec16(0, S5::kFloorY));
    }
}

TEST_F(Slot5Test, TheLongEntranceMeetsSlot11WithExactlyOneComputerPlayer) {
    // Both conditions are needed: the rival in slot 11, and computer flags that differ. Equal
    // flags, 0 and 0 or 1 and 1, give the short entrance.
    const struct {
        const char* name;
        u8 rivalSlot, selfCpu, rivalCpu;
        bool longSequence;
    } cases[] = {
        {"slot 11, the rival the computer", 11, 0, 1, true},
        {"slot 11, itself the computer", 11, 1, 0, true},
        {"slot 11, two humans", 11, 0, 0, false},
        {"slot 11, two computers", 11, 1, 1, false},
        {"another slot", 12, 0, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pair(5, c.rivalSlot, 736, 544);
        setupEffectPool();
        setRec32(0, S5::kRoutine, 0x00000E02);
        setRec8(0, S5::kCpuControlled, c.selfCpu);
        setRec8(1, S5::kCpuControlled, c.rivalCpu);
        // Kept before the call, because the first call already makes the step of 20 pixels.
        const s16 x = static_cast<s16>(rec16(0, S5::kX));
        runOn(0, &c5Pose0E);
        EXPECT_EQ(phase(), c.longSequence ? 8 : 4);
        EXPECT_EQ(rec32(0, S5::kFramePointer), set0(c.longSequence ? 0x38 : 0x22));
        // Side 0 steps 20 px on.
        EXPECT_EQ(static_cast<s16>(rec16(0, S5::kX)), c.longSequence ? x + 20 : x);
    }
}

TEST_F(Slot5Test, TheLongEntranceHitsShakesSlidesThreeTimesAndEndsAtItsPlace) {
    pair(5, kC5EntranceRival, 736, 544);
    setupEffectPool();
    setRec32(0, S5::kRoutine, 0x00000E02);
    setRec8(1, S5::kCpuControlled, 1);
    setRec8(0, S5::kSideIndex, 0);
    std::set<u8> phases;
    std::vector<s16> shakeOffsets;
    // Runs until the low word is no longer 0x0E02, at most 600 calls; the assertion after the loop
    // tells a finished entrance from one that hit the limit.
    for (u32 i = 0; i < 600 && (rec32(0, S5::kRoutine) & 0xFFFF) == 0x0E02u; ++i) {
        runOn(0, &c5Pose0E);
        phases.insert(phase());
        // These three phases are the shakes. Their offset is measured from the stored entrance x,
        // not from the previous frame, so an error that adds up over time would show.
        if (phase() == 0x0A || phase() == 0x10 || phase() == 0x16)
            shakeOffsets.push_back(static_cast<s16>(rec16(0, S5::kX) - rec16(0, S5::kEntranceX)));
    }
    ASSERT_EQ(rec32(0, S5::kRoutine), 0x00000002u);
    // Phases go up in steps of 2, so this asks for all twelve from 8 to 0x1E; a skipped one fails
    // by its number.
    for (u8 p = 8; p <= 0x1E; p += 2)
        EXPECT_EQ(phases.count(p), 1u) << +p;
    for (const s16 dx : shakeOffsets)
        EXPECT_TRUE(dx == 0 || dx == 2 || dx == -2) << dx;
    // Without this check a shake that never moves would pass, since 0 is among the allowed
    // offsets.
    EXPECT_NE(std::find(shakeOffsets.begin(), shakeOffsets.end(), 2), shakeOffsets.end());
    const BoardAddress block = screen();
    // The final place is relative to the screen: 96 pixels right of its left edge, wherever the
    // scroll stands.
    EXPECT_EQ(rec32(0, S5::kPosX), read32(block + ScrollLayerField::kScrollX) + fixedOf(96.0));
    EXPECT_EQ(rec32(0, S5::kFramePointer), set0(0));
}

TEST_F(Slot5Test, TheBounceAttackLandsThreeTimesAtStrength4AndTwiceOtherwiseEachTimeLeavingAt7And3) {
    for (const u8 s : {u8{0}, u8{2}, u8{4}}) {
        SCOPED_TRACE(+s);
        place();
        setRec16(0, S5::kGauge, 144);
        startMove(kC5BounceAttack, s, 0x00100002);
        u32 landings = 0;
        u8 wasAirborne = 0;
        for (u32 i = 0; i < 600 && commandMove() == kC5BounceAttack; ++i) {
            ASSERT_EQ(play({0}), "");
            const u8 now = rec8(0, S5::kAirborne);
            // A landing is the change from airborne to not airborne between two frames. It counts
            // only while the move still runs, so a landing that ends the move in the same frame is
            // left out. Each one counted must already carry the speed of the next bounce.
            if (wasAirborne != 0 && now == 0 && commandMove() == kC5BounceAttack) {
                ++landings;
                EXPECT_EQ(rec32(0, S5::kVelX), fixedOf(7.0));
                EXPECT_EQ(rec32(0, S5::kVelY), fixedOf(3.0));
                EXPECT_EQ(rec16(0, S5::kY), rec16(0, S5::kFloorY));
            }
            // Updated after the comparison, so that the next frame sees this frame's state.
            wasAirborne = now;
        }
        EXPECT_EQ(landings, s == 4 ? 3u : 2u);
        EXPECT_EQ(commandMove(), -1) << "the move ended";
    }
}

TEST_F(Slot5Test, TheDashFollowUpRestartsFinishesOrBecomesTheLeapingAttack) {
    const struct Case {
        const char* name;
        bool cpu;
        u8 strength;
        // The same column feeds two fields: a human's value goes to the pressed buttons, the
        // computer's to its button group.
        u8 pressed; // +0x379 for a human; +0x81 for the computer
        int move;
        u8 phase;
        u32 animation;
    } cases[] = {
        {"group A at strength 0: starts over", false, 0, 0x01, kC5DashCombination, 0x0E, 0x12},
        {"group A at strength 2: starts over", false, 2, 0x02, kC5DashCombination, 0x0E, 0x14},
        {"group A at strength 4: finisher", false, 4, 0x04, kC5DashCombination, 0x0C, 0x18},
        {"group B: the leaping attack", false, 0, 0x10, kC5LeapingAttack, 2, 0x1A},
        {"group A and B: group A", false, 4, 0x11, kC5DashCombination, 0x0C, 0x18},
        {"the computer, 2: the leaping attack", true, 4, 2, kC5LeapingAttack, 2, 0x1A},
        {"the computer, 1: group A", true, 4, 1, kC5DashCombination, 0x0C, 0x18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        place();
        setRec16(0, S5::kGauge, 144);
        setRec8(0, S5::kCpuControlled, c.cpu ? 1 : 0);
        startMove(kC5DashCombination, c.strength, 0x00100002);
        // The computer's choice has to be in the record before the dash runs, while a human's
        // press is written later, when the follow-up is open.
        setRec8(0, S5::kButtonGroup, c.cpu ? c.pressed : 0);
        // A frame word with its top bit set, negative as a signed byte, marks the point in phase 6
        // where a follow-up is taken. No press may be present before that.
        ASSERT_TRUE(
            dispatchUntil([] { return phase() == 6 && static_cast<s8>(rec8(0, S5::kFrameWord)) < 0; }));
        setRec8(0, S5::kPressedHigh, c.cpu ? 0 : c.pressed);
        runOn(0, &c5MoveDispatcher);
        // A restart passes through phase 0x0C, so the check needs one more call to see phase 0x0E.
        // The finisher also shows phase 0x0C but with animation 0x18, and must not get this extra
        // call.
        if (c.move == kC5DashCombination && c.phase == 0x0E)
            runOn(0, &c5MoveDispatcher); // phase 0x0C is the first step again
        EXPECT_EQ(commandMove(), c.move);
        EXPECT_EQ(phase(), c.phase);
        EXPECT_EQ(rec32(0, S5::kFramePointer), set1(c.animation));
        if (c.move == kC5LeapingAttack) {
            // The leaping attack is entered at phase 2, already in the air, while the action stays
            // 0x10 from the dash.
            EXPECT_EQ(rec32(0, S5::kRoutine), 0x02100002u);
            EXPECT_EQ(rec32(0, S5::kVelX), fixedOf(12.0));
            EXPECT_EQ(rec8(0, S5::kAirborne), 1);
        }
    }
}

TEST_F(Slot5Test, NoFollowUpPressGlidesOnAndLeapsAtTheAnimationEnd) {
    place();
    setRec16(0, S5::kGauge, 144);
    startMove(kC5DashCombination, 0, 0x00100002);
    // With no button written, the dash reaches phase 8 by itself.
    ASSERT_TRUE(dispatchUntil([] { return phase() == 8; }));
    EXPECT_EQ(rec32(0, S5::kFramePointer), set1(0x13));
    EXPECT_EQ(rec32(0, S5::kVelY), fixedOf(9.0));
    EXPECT_EQ(rec8(0, S5::kDashStarted), 1);
    // The leap has to leave the move within the 300 calls that dispatchUntil allows.
    ASSERT_TRUE(dispatchUntil([] { return commandMove() == -1; }));
}

TEST_F(Slot5Test, TheWallDiveClingsToTheEdgeBehindWhileTheScreenScrolls) {
    for (const u8 facing : {u8{0}, u8{1}}) {
        SCOPED_TRACE(+facing);
        place();
        setRec8(0, S5::kFacing, facing);
        startMove(kC5WallDiveMove, 2);
        ASSERT_TRUE(dispatchUntil([] { return phase() == 4; }));
        // Set by hand to let phase 4 pass into the cling of phase 6, as the test runs the
        // dispatcher alone.
        setRec8(0, S5::kEdgeContact, 1);
        const BoardAddress block = screen();
        ASSERT_TRUE(dispatchUntil([] { return phase() == 6; }));
        // The screen scrolls by a different step each frame; x stays on the edge.
        for (const s32 step : {3, -2, 5, 1, -4}) {
            write32(block + ScrollLayerField::kScrollX,
                    read32(block + ScrollLayerField::kScrollX) + static_cast<u32>(step << 16));
            runOn(0, &c5MoveDispatcher);
            // The cling may end before all five steps are used. The edge applies to phase 6 alone,
            // so the loop leaves without comparing.
            if (phase() != 6)
                break;
            // The edge behind a record facing 0 is the right one, 384 pixels from the scroll
            // position; for facing 1 it is the left one, at the scroll position itself.
            const u32 edge = read32(block + ScrollLayerField::kScrollX) + (facing == 0 ? fixedOf(384.0) : 0u);
            EXPECT_EQ(rec32(0, S5::kPosX), edge);
        }
        ASSERT_TRUE(dispatchUntil([] { return phase() == 8; }));
        EXPECT_EQ(rec32(0, S5::kVelX), fixedOf(12.0));
        EXPECT_EQ(rec32(0, S5::kVelY), fixedOf(-8.0));
        EXPECT_EQ(rec8(0, S5::kDiveStage), 1);
    }
}

TEST_F(Slot5Test, TheWallDiveJumpFollowsTheScrollSinceTheLastFrame) {
    place();
    startMove(kC5WallDiveMove, 0);
    ASSERT_TRUE(dispatchUntil([] { return phase() == 4; }));
    const BoardAddress block = screen();
    // Position and speed are read before the scroll changes and before the call. The new x must
    // then be the old x plus the 6 pixels of scroll plus that speed, which also means the speed is
    // used before it changes.
    const u32 x = rec32(0, S5::kPosX), vx = rec32(0, S5::kVelX);
    write32(block + ScrollLayerField::kScrollX, read32(block + ScrollLayerField::kScrollX) + fixedOf(6.0));
    runOn(0, &c5MoveDispatcher);
    EXPECT_EQ(rec32(0, S5::kPosX), x + fixedOf(6.0) + vx);
}

TEST_F(Slot5Test, TheStandingKickTakesItsFarFrameByReachOrAtLevel1ByTheStartDirection) {
    // The expected frame is 6 plus the strength, plus 1 for the far version: the computer's medium
    // kick beyond reach gives 6 + 2 + 1 = 9. Reach is 40 for light and 44 for heavy, with the
    // limit itself still near. For a human at level 1 the distance is ignored: 200 gives the near
    // frame and 0 the far one, because only bit 0 of the start direction decides.
    const struct {
        const char* name;
        bool cpu;
        s8 level;
        u8 strength;
        u16 distance;
        u8 startDirection;
        u8 frame;
    } cases[] = {
        {"light, at its reach", false, 0, 0, 40, 0, 6},
        {"light, beyond its reach", false, 0, 0, 41, 0, 7},
        {"heavy, at its reach", false, 0, 4, 44, 0, 10},
        {"heavy, beyond its reach", false, 0, 4, 45, 0, 11},
        {"the computer at level 1, beyond", true, 1, 2, 41, 1, 9},
        {"a human at level 1, bit 0 set", false, 1, 0, 200, 1, 6},
        {"a human at level 1, bit 0 clear", false, 1, 0, 0, 0, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        place();
        setRec8(0, S5::kCpuControlled, c.cpu ? 1 : 0);
        setRec8(0, S5::kGaugeLevel, static_cast<u8>(c.level));
        setRec32(0, S5::kRoutine, 0x000A0002);
        setRec8(0, S5::kStance, 0);
        setRec8(0, S5::kButtonGroup, 1);
        setRec8(0, S5::kStrength, c.strength);
        setRec16(0, S5::kOpponentBoxDistance, c.distance);
        setRec8(0, S5::kStartDirection, c.startDirection);
        runOn(0, &c5NormalAttack);
        // The cancel value is stored as an offset from kFirstCancelWindow, so subtracting that
        // gives the number of the attack that was chosen.
        EXPECT_EQ(rec8(0, S5::kCancelKeepB) - kFirstCancelWindow, c.frame);
        EXPECT_EQ(phase(), 2);
        EXPECT_EQ(rec8(0, S5::kCounterHittable), 1);
    }
}

TEST_F(Slot5Test, TheMediumPunchWithForwardHeldGlidesAndStopsWhereItsSpeedWouldTurn) {
    for (const u8 direction : {u8{0}, u8{2}}) {
        SCOPED_TRACE(+direction);
        place();
        setRec32(0, S5::kRoutine, 0x000A0002);
        setRec8(0, S5::kStance, 0);
        setRec8(0, S5::kButtonGroup, 0);
        setRec8(0, S5::kStrength, 2);
        setRec8(0, S5::kStartDirection, direction);
        runOn(0, &c5NormalAttack);
        if (direction == 0) {
            EXPECT_EQ(phase(), 2);
            // Without a direction the medium punch is number 2 and does not glide; with direction
            // 2 it becomes number 0x1E and goes to phase 4.
            EXPECT_EQ(rec8(0, S5::kCancelKeepB) - kFirstCancelWindow, 2);
            continue;
        }
        EXPECT_EQ(phase(), 4);
        EXPECT_EQ(rec8(0, S5::kCancelKeepB) - kFirstCancelWindow, 0x1E);
        EXPECT_EQ(rec32(0, S5::kVelX), fixedOf(6.5));
        // Facing 0 it glides toward decreasing x: 6.5 + 6.0 + ... + 0.5, then stands.
        const u32 x = rec32(0, S5::kPosX);
        for (u32 i = 0; i < 20 && phase() == 4; ++i) {
            // Cue and animation end are cleared before each call, so the glide can stop only
            // because its speed runs out.
            setRec8(0, S5::kFrameCue, 0);
            setRec8(0, S5::kAnimationEnded, 0);
            runOn(0, &c5NormalAttack);
        }
        // Thirteen steps from 6.5 down to 0.5 add up to 45.5. The subtraction is this way round
        // because x decreases.
        EXPECT_EQ(x - rec32(0, S5::kPosX), fixedOf(45.5));
        EXPECT_EQ(rec32(0, S5::kVelX), 0u);
        EXPECT_EQ(rec32(0, S5::kAccelX), 0u);
    }
}

TEST_F(Slot5Test, TheAirKickAtANegativeLevelRunsAsANormalAttackWithItsOwnRise) {
    // The air kick needs both a negative level and the kick group. The other two cases drop one of
    // these each.
    const struct {
        s8 level;
        u8 group;
        bool airKick;
    } cases[] = {{-1, 1, true}, {-1, 0, false}, {0, 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.level) + " group " + std::to_string(c.group));
        place();
        setRec8(0, S5::kGaugeLevel, static_cast<u8>(c.level));
        setRec32(0, S5::kRoutine, 0x00000602);
        setRec8(0, S5::kAirborne, 1);
        setRec8(0, S5::kButtonGroup, c.group);
        setRec16(0, S5::kPressedButtons, c.group != 0 ? kKick : kPunch);
        runOn(0, &c5AirAttackStart);
        EXPECT_EQ(rec8(0, S5::kStance), 4);
        if (!c.airKick) {
            EXPECT_EQ(phase(), 6) << "the jump goes on";
            continue;
        }
        // The record leaves the jump state 0x0602 for action 0x0A, the one used by ground attacks,
        // so c5NormalAttack drives it from here.
        EXPECT_EQ(rec32(0, S5::kRoutine), 0x000A0002u);
        EXPECT_EQ(rec32(0, S5::kFramePointer), set1(0x24 + rec8(0, S5::kStrength) / 2u));
        // Read between the two calls, because the push is added by the first call of the normal
        // attack and not by the start.
        const u32 vx = rec32(0, S5::kVelX);
        runOn(0, &c5NormalAttack);
        EXPECT_EQ(rec32(0, S5::kVelY), fixedOf(4.5));
        EXPECT_EQ(rec32(0, S5::kAccelY), fixedOf(-0.3125));
        // Facing 0: the strength's push is negated.
        EXPECT_EQ(vx - rec32(0, S5::kVelX), fixedOf(0.5 * (1 + rec8(0, S5::kStrength) / 2)));
        // From here whole frames run, which bring the record down to the floor.
        ASSERT_TRUE(untilNeutral(300));
        EXPECT_EQ(rec16(0, S5::kY), rec16(0, S5::kFloorY));
    }
}

TEST_F(Slot5Test, ThePoseIsChosenAloneInItsFirstFrameAndAPresetPoseRunsToTheSidesBit) {
    place();
    setRec32(0, S5::kRoutine, 0x00000802);
    runOn(0, &c5Pose08);
    const u8 chosen = rec8(0, S5::kPoseChoice);
    // Six poses are possible, the even numbers from 2 to 0x0C.
    EXPECT_TRUE(chosen >= 2 && chosen <= 0x0C && chosen % 2 == 0) << +chosen;
    EXPECT_EQ(phase(), 0) << "nothing else in that frame";

    for (const u8 pose : {u8{2}, u8{4}, u8{8}}) {
        SCOPED_TRACE(+pose);
        place();
        setupEffectPool();
        // Cleared for each pose, since a bit left by the one before would end the loop below at
        // once.
        write8(workRamGlobal(WorkRamGlobals::kPlayersDoneMask), 0);
        setRec32(0, S5::kRoutine, 0x00000802);
        // A pose written beforehand skips the choice, so the test does not depend on the random
        // state.
        setRec8(0, S5::kPoseChoice, pose);
        const s16 x = static_cast<s16>(rec16(0, S5::kX));
        std::set<u8> phases;
        // Bit 0 belongs to side 0 and is set when the pose is done. The limit of 400 calls leaves
        // a pose that never finishes to the check after the loop.
        for (u32 i = 0; i < 400 && (read8(workRamGlobal(WorkRamGlobals::kPlayersDoneMask)) & 1) == 0; ++i) {
            runOn(0, &c5Pose08);
            phases.insert(phase());
        }
        EXPECT_EQ(read8(workRamGlobal(WorkRamGlobals::kPlayersDoneMask)) & 1, 1) << "the side's bit";
        EXPECT_EQ(rec16(0, S5::kY), rec16(0, S5::kFloorY));
        if (pose == 4) {
            EXPECT_EQ(phases.count(6), 1u) << "the fall";
            EXPECT_EQ(rec8(0, S5::kAirborne), 0);
        }
        // Pose 8 steps 42 px forward (facing 0: toward decreasing x).
        EXPECT_EQ(static_cast<s16>(rec16(0, S5::kX)), pose == 8 ? x - 42 : x);
    }
}

TEST_F(Slot5Test, AMoveNumberPastItsTableIsRefusedAndCounted) {
    setRec32(0, S5::kRoutine, 0x000E0002);
    setRec8(0, S5::kSpecialMoveNumber, 0x14);
    const u32 before = addressSpaceFaults().calls;
    {
        // Turned off only inside this block, around the one call that is meant to fail.
        BadJumpAssertionsOff off;
        runOn(0, &c5MoveDispatcher);
    }
    EXPECT_EQ(addressSpaceFaults().calls, before + 1);
    EXPECT_EQ(rec32(0, S5::kRoutine), 0x000E0002u) << "nothing ran";
    clearAddressSpaceFaults();
}

TEST_F(Slot5Test, TheComputersMoveTestsAdmitByLevelAndGauge) {
    // The gauge limits are tested on both sides: 48 against 47 for the bounce attack and the dash,
    // and 72 against 71 for the activation. A full gauge does not help the bounce attack at level
    // 1, and the jump attack and wall dive are admitted with none.
    const struct {
        u8 move;
        s8 level;
        u16 gauge;
        bool yes;
    } cases[] = {
        {kC5JumpAttack, 0, 0, true},
        {kC5JumpAttack, -1, 0, false},
        {kC5BounceAttack, 0, 48, true},
        {kC5BounceAttack, 1, 144, false},
        {kC5BounceAttack, 0, 47, false},
        {kC5DashCombination, 1, 48, true},
        {kC5DashCombinationCpu, 0, 47, false},
        {kC5GaugeModeActivation, 1, 72, true},
        {kC5GaugeModeActivation, 1, 71, false},
        {kC5WallDiveMove, -1, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.move) + " at level " + std::to_string(c.level) + ", gauge " +
                     std::to_string(c.gauge));
        place();
        setRec8(0, S5::kSpecialMoveNumber, c.move);
        setRec8(0, S5::kGaugeLevel, static_cast<u8>(c.level));
        setRec16(0, S5::kGauge, c.gauge);
        // The start direction and the button group are set to different values, so the copy
        // checked below can be seen.
        setRec8(0, S5::kStartDirection, 2);
        setRec8(0, S5::kButtonGroup, 0);
        runOn(0, &c5CpuMoveTest);
        // The test answers through the flag result in gCpu and not through the record.
        EXPECT_EQ(gCpu.flagResult != 0, c.yes);
        if (c.yes && (c.move == kC5DashCombination || c.move == kC5DashCombinationCpu)) {
            EXPECT_EQ(rec8(0, S5::kButtonGroup), 2) << "the start direction copied";
        }
    }
}

TEST_F(Slot5Test, TwoComputerRunsFromOneSeedAgreeAndNoMoveOutlastsTenSeconds) {
    u32 longest = 0;
    // Returns a text like the other runs and gives the length of the longest move through its last
    // argument, in frames; 600 of them are the ten seconds at 60 frames a second.
    ASSERT_EQ(computersFight(5, 5, longest), "");
    EXPECT_LE(longest, 600u);
    const std::vector<u8> first = boardMemory();
    // Sets the board up afresh for the second run. The first run's memory was copied before,
    // because it is about to be overwritten.
    SetUp();
    ASSERT_EQ(computersFight(5, 5, longest), "");
    EXPECT_TRUE(boardMemory() == first);
}

TEST_F(Slot5Test, TheComputerPlaysItsScriptedMovesAgainstTheNeutralSlot) {
    pair(5, kC5Opponent, 736, 544);
    setRec8(0, S5::kCpuControlled, 1);
    // A fixed random state makes the computer's choices the same in every run, so the set of moves
    // seen does not vary.
    write16(workRamGlobal(WorkRamGlobals::kRandomState), 0x1234);
    std::set<u8> moves;
    InputTimeline idle;
    ASSERT_EQ(runWithMoveLimit(idle, 14400, 600,
                               [&moves] {
                                   // 72 is what the gauge-mode activation asks for, so the gauge
                                   // is refilled before that move would be refused.
                                   if (rec16(0, S5::kGauge) < 72)
                                       setRec16(0, S5::kGauge, 144);
                                   // The scripts hit: an idle opponent would be knocked out before they tried
                                   // every move.
                                   setRec16(1, S5::kVitality, 144);
                                   // The callback samples the current move during the run. The
                                   // test for -1 is needed because the set holds bytes, where -1
                                   // would be stored as 255.
                                   if (commandMove() >= 0)
                                       moves.insert(static_cast<u8>(commandMove()));
                               }),
              "");
    // At level 0 with the gauge kept up the tests admit every scripted move but the button move
    // (it needs the set-up's stock).
    for (const u8 m : {kC5JumpAttack, kC5LeapingAttack, kC5WallDiveMove, kC5LeapingAttackCpu, kC5BounceAttack,
                       kC5DashCombination, kC5DashCombinationCpu, kC5GaugeModeActivation})
        EXPECT_EQ(moves.count(m), 1u) << +m;
}

TEST_F(Slot5Test, HumanInputsPerformEveryMoveAgainstTheNeutralSlotWithoutAFault) {
    const std::vector<std::vector<u16>> motions = {
        {kDown, kDownFwd, kFwd, kDown, kDownFwd | kPunch},
        {kDown, kDownFwd, kFwd, kDown, kDownFwd | kKick},
        {kFwd, kDown, kDownFwd | kKick},
        {kBack, kDown, kDownBack | kKick},
        {kFwd, kDownFwd, kDown, kDownBack, kBack | kKick},
    };
    std::set<int> started;
    for (const auto& motion : motions) {
        place();
        setRec16(0, S5::kGauge, 144);
        ASSERT_EQ(holdThen(0, 1, motion), "");
        started.insert(commandMove());
        // Each move has to end by itself within 600 frames before the next motion is tried.
        ASSERT_TRUE(untilNeutral(600)) << "move " << commandMove();
    }
    // Comparing whole sets also catches a motion that starts nothing, since -1 would be in the
    // set, and two motions that start the same move, since one would be missing.
    EXPECT_EQ(started, (std::set<int>{kC5DashCombination, kC5BounceAttack, kC5LeapingAttack, kC5JumpAttack,
                                      kC5WallDiveMove}));
}

TEST_F(Slot5Test, TheEntranceSlideStopsInTheFrameItsSpeedTurnsAndClearsTheCue) {
    place();
    // Only the phase is written; the slide keeps it at 0x0C while the record still moves and
    // leaves it when it stops.
    setRec8(0, S5::kSubState, 0x0C);
    setRec32(0, S5::kVelX, fixedOf(-2.0));
    setRec32(0, S5::kAccelX, fixedOf(0.359375));
    u32 frames = 0;
    while (phase() == 0x0C && frames < 20) {
        // Written again before each call, so the 0 found at the end must come from the call that
        // stopped the slide.
        setRec8(0, S5::kFrameCue, 5);
        runOn(0, &slideUntilStoppedB);
        ++frames;
    }
    // -2.0 + 6 * 0.359375 is the first speed no longer negative.
    EXPECT_EQ(frames, 6u);
    EXPECT_EQ(rec8(0, S5::kFrameCue), 0);
}

} // namespace slot5_test
