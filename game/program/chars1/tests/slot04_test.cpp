/*
 * Checks slot 4's command admission, its kick series, dashes and projectile, and the hooks and
 * poses around them. Only the admission test feeds motions through whole frames. The others write
 * a state into record 0, call one routine through runOn and read the record back, so that nothing
 * else in a frame can disturb the values they set. The long at kRoutine carries the phase in its
 * top byte and the action in the next one, which is how a test enters a move midway.
 */
#include "game/program/base/address_space.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/chars1_data.h"
#include "game/program/chars1/slot04_character.h"
#include "game/program/chars1/testing/slot_fight.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "game/program/services/object_pools.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace board;
using namespace fight;
using S4 = Slot4Field;

// Raw directions of a record facing 0, and the buttons.
constexpr u16 kC4Back = 1, kC4Fwd = 2, kC4Down = 4, kC4Up = 8, kC4DownBack = 5, kC4DownFwd = 6;
constexpr u16 kC4Punch = 0x0100, kC4Kick = 0x1000;
constexpr u8 kC4Opponent = 9;

class Slot4Test : public chars1::SlotFightTest {
protected:
    void SetUp() override {
        SlotFightTest::SetUp();
        place();
    }
    static void place() { pair(4, kC4Opponent, 736, 544); }
    static int commandMove() {
        const u8 action = rec8(0, S4::kAction);
        return rec8(0, S4::kMode) == 0 && (action == 0x0E || action == 0x10) ? rec8(0, S4::kSpecialMoveNumber)
                                                                             : -1;
    }
    // Frames of the move dispatcher alone until record 0's phase is `phase` (at most `limit`).
    static bool untilPhase(u8 phase, u32 limit) {
        for (u32 i = 0; i < limit; ++i) {
            if (rec8(0, S4::kSubState) == phase)
                return true;
            runOn(0, &c4MoveDispatcher);
        }
        return rec8(0, S4::kSubState) == phase;
    }
};

TEST_F(Slot4Test, EachCommandRowStartsOnlyAtItsLevels) {
    const std::vector<u16> charge = {kC4Back};
    const struct Row {
        const char* name;
        // For charge commands this is the direction that must be held before the motion; rows with
        // 0 hold nothing for one frame instead.
        u16 charged; // held 70 frames first (0: none)
        std::vector<u16> motion;
        u8 move;
        std::vector<s8> levels; // the levels at which the row starts
    } rows[] = {
        {"2: gauge projectile",
         0,
         {kC4Down, kC4DownFwd, kC4Fwd, kC4Down, kC4DownFwd, kC4Fwd | kC4Punch},
         kC4GaugeProjectile,
         {0}},
        {"3: gauge rising strike",
         kC4DownBack,
         {kC4DownFwd, kC4DownBack, kC4Up | kC4Kick},
         kC4GaugeRisingStrike,
         {0}},
        {"4: delayed dash", kC4Back, {kC4Fwd, kC4Back, kC4Fwd | kC4Kick}, kC4DelayedDash, {-1, 0}},
        {"5: stepping strike", kC4Back, {kC4Fwd | kC4Punch}, kC4SteppingStrike, {-1}},
        {"6: spinning leap", kC4Back, {kC4Fwd | kC4Kick}, kC4SpinningLeap, {-1}},
        {"8: projectile", 0, {kC4DownBack, kC4Down, kC4DownFwd, kC4Fwd | kC4Punch}, kC4Projectile, {0, 1}},
        {"9: two-stage dash",
         0,
         {kC4Fwd, kC4DownFwd, kC4Down, kC4DownBack, kC4Back | kC4Kick},
         kC4TwoStageDash,
         {0, 1}},
    };
    for (const Row& r : rows) {
        // Each row is tried at all three levels, so the levels missing from its list are checked
        // as refusals.
        for (const s8 level : {s8{-1}, s8{0}, s8{1}}) {
            SCOPED_TRACE(std::string(r.name) + " at level " + std::to_string(level));
            place();
            // Level -1 is stored as the byte 0xFF.
            setRec8(0, S4::kGaugeLevel, static_cast<u8>(level));
            setRec16(0, S4::kGauge, 144);
            ASSERT_EQ(holdThen(r.charged, r.charged != 0 ? 70 : 1, r.motion), "");
            const bool starts = std::find(r.levels.begin(), r.levels.end(), level) != r.levels.end();
            // Only the row's own move is judged. At a level that refuses it, another command may
            // answer the same motion without failing the test.
            EXPECT_EQ(commandMove() == r.move, starts) << "move " << commandMove();
        }
    }
}

TEST_F(Slot4Test, TheKickSeriesTakesAPressOnlyWhileEnoughOfItsWindowIsLeft) {
    // The stronger the kick, the more of the window has to be left: 0x10 needs a timer of at least
    // 1, 0x20 at least 4 and 0x40 at least 7. The pairs around 4 and 7 pin those limits from both
    // sides, and the last case has time left but no press.
    const struct {
        u8 pressed; // +0x379
        u8 timer;
        bool taken;
    } cases[] = {{0x10, 1, true},  {0x10, 0, false}, {0x20, 3, false}, {0x20, 4, true},
                 {0x40, 6, false}, {0x40, 7, true},  {0x00, 9, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.pressed) + " at " + std::to_string(c.timer));
        place();
        startMove(kC4KickSeries, 2, 0x000E0002);
        ASSERT_TRUE(untilPhase(4, 60));
        // Timer, press and frame word are written after phase 4 is reached, because the calls that
        // lead there may change them. One further call then decides.
        setRec8(0, S4::kScriptTimer, c.timer);
        setRec8(0, S4::kPressedHigh, c.pressed);
        setRec8(0, S4::kFrameWord, 0);
        runOn(0, &c4MoveDispatcher);
        if (c.taken) {
            // An accepted press sets the timer to 15. None of the starting values is 15, so
            // finding it afterwards proves that the press was taken.
            EXPECT_EQ(rec8(0, S4::kScriptTimer), 15);
        } else {
            EXPECT_NE(rec8(0, S4::kScriptTimer), 15);
        }
    }
}

TEST_F(Slot4Test, AStrengthSwitchLoadsTheFrameAtItsCueAndRefusesAnOffsetBetweenFrames) {
    for (const u8 offset : {u8{0x28}, u8{0x29}, u8{0xF0}}) {
        SCOPED_TRACE(+offset);
        place();
        startMove(kC4KickSeries, 0, 0x000E0002);
        ASSERT_TRUE(untilPhase(4, 60));
        setRec8(0, S4::kScriptTimer, 10);
        setRec8(0, S4::kPressedHigh, 0x20); // medium: a switch from light
        // On a switch the cue is used as a byte offset into the new animation.
        setRec8(0, S4::kFrameCue, offset);
        setRec8(0, S4::kFrameWord, 0);
        // A frame takes 0x14 bytes and nine of them are allowed, so valid offsets are the
        // multiples of 20 below 180. 0x28 is frame 2. 0x29 falls between two frames, and 0xF0 is a
        // multiple (12 * 20 = 240) but lies past the last frame.
        const bool good = offset % 0x14 == 0 && offset < 9 * 0x14;
        const u32 before = addressSpaceFaults().calls;
        {
            BadJumpAssertionsOff off;
            runOn(0, &c4MoveDispatcher);
        }
        const BoardAddress first = animationStart(0, S4::kAnimationTable1, 9 + 2);
        EXPECT_EQ(rec8(0, S4::kStrength), 2);
        // A refused offset still completes the switch: the strength becomes 2, the animation
        // begins at its first frame and one fault is counted.
        EXPECT_EQ(rec32(0, S4::kFramePointer), good ? first + offset : first);
        EXPECT_EQ(addressSpaceFaults().calls, before + (good ? 0 : 1));
        clearAddressSpaceFaults();
    }
}

TEST_F(Slot4Test, TheComputersGroupBSeriesEndsOnItsThirdHitFrame) {
    setRec8(0, S4::kCpuControlled, 1);
    startMove(kC4KickSeries, 0, 0x000E0002);
    setRec8(0, S4::kButtonGroup, 2);
    u32 hits = 0;
    for (u32 i = 0; i < 120 && rec8(0, S4::kSubState) != 6; ++i) {
        // Looked at before the call, and only when the frame timer is at 1, so a hit frame that
        // lasts several calls is counted once, on its last one.
        if (rec8(0, S4::kSubState) == 4 && rec8(0, S4::kFrameWord) != 0 && rec8(0, S4::kFrameTimer) == 1)
            ++hits;
        runOn(0, &c4MoveDispatcher);
    }
    EXPECT_EQ(rec8(0, S4::kSubState), 6);
    EXPECT_EQ(hits, 3u);
}

TEST_F(Slot4Test, BadPhaseOfTheKickSeriesIsRefusedAndCounted) {
    // The top byte 0x18 is the phase under test. The dispatcher must leave the whole long as it
    // was and count one fault.
    startMove(kC4KickSeries, 0, 0x180E0002);
    const u32 before = addressSpaceFaults().calls;
    {
        BadJumpAssertionsOff off;
        runOn(0, &c4MoveDispatcher);
    }
    EXPECT_EQ(addressSpaceFaults().calls, before + 1);
    EXPECT_EQ(rec32(0, S4::kRoutine), 0x180E0002u);
    clearAddressSpaceFaults();
}

TEST_F(Slot4Test, TheRisingStrikeCountsOneToThreeHitsByStrengthThenHoldsItsAttack) {
    for (const u8 strength : {u8{0}, u8{2}, u8{4}}) {
        SCOPED_TRACE(+strength);
        setRec8(0, S4::kStrength, strength);
        // The script timer holds the number of hits to go: 1, 2 or 3 for strengths 0, 2 and 4.
        setRec8(0, S4::kScriptTimer, static_cast<u8>(strength / 2 + 1));
        setRec8(0, S4::kHitDelay, 0);
        u32 hits = 0;
        // A hit delay other than 0 marks the end of the counting. The limit of 10 keeps the loop
        // finite if that never happens.
        while (rec8(0, S4::kHitDelay) == 0 && hits < 10) {
            // The routine clears the flag each time, so every round has to register a new hit.
            setRec8(0, S4::kHitRegistered, 1);
            runOn(0, &c4Move10CountHits);
            ++hits;
            EXPECT_EQ(rec8(0, S4::kHitRegistered), 0);
        }
        EXPECT_EQ(hits, strength / 2u + 1u);
        EXPECT_EQ(rec8(0, S4::kHitDelay), 1);
    }
}

TEST_F(Slot4Test, TheDelayedDashHoldsItsFirstFrameFourThenFiftyThreeFrames) {
    setRec16(0, S4::kGauge, 144);
    startMove(kC4DelayedDash, 0, 0x00100002);
    // The first call loads animation 0x19 and is not part of the count.
    runOn(0, &c4MoveDispatcher);
    const BoardAddress first = rec32(0, S4::kFramePointer);
    ASSERT_EQ(first, animationStart(0, S4::kAnimationTable1, 0x19));
    u32 held = 0;
    while (rec8(0, S4::kSubState) != 6 && held < 100) {
        runOn(0, &c4MoveDispatcher);
        ++held;
        // Tested after the call, so the frame must still be unchanged in the call that enters
        // phase 6.
        EXPECT_EQ(rec32(0, S4::kFramePointer), first);
    }
    EXPECT_EQ(held, 4u + 53u);
}

TEST_F(Slot4Test, TheWinPoseAtFullVitalityIsTheFirstWhateverWasChosen) {
    for (const u8 chosen : {u8{0}, u8{2}, u8{4}, u8{6}}) {
        // 0x90 is full vitality and 0x8F the value just below it, where the choice begins to
        // matter.
        for (const u16 vitality : {u16{0x90}, u16{0x8F}}) {
            SCOPED_TRACE(std::to_string(chosen) + " at " + std::to_string(vitality));
            setRec32(0, S4::kRoutine, 0x00040802);
            setRec16(0, S4::kVitality, vitality);
            setRec8(0, S4::kPoseChoice, chosen);
            // Pinned so that the case without a choice has one fixed answer.
            setGlobal8(WorkRamGlobals::kLoopFrameCounter, 1);
            runOn(0, &c4Pose08);
            // Below full vitality, choices 2, 4 and 6 give poses 0x24, 0x25 and 0x26. With no
            // choice and the frame counter at 1 the pose is 0x25.
            const u32 pose = vitality == 0x90 ? 0x23u
                             : chosen != 0    ? 0x23u + 1 + (chosen / 2 - 1) % 3
                                              : 0x23u + 2;
            EXPECT_EQ(rec32(0, S4::kFramePointer), animationStart(0, S4::kAnimationTable0, pose));
            EXPECT_EQ(rec8(0, S4::kScriptTimer), 60);
        }
    }
}

TEST_F(Slot4Test, TheCrouchingKicksWithDownHopAwayOrLeapForward) {
    for (const u8 strength : {u8{2}, u8{4}}) {
        SCOPED_TRACE(+strength);
        place();
        setRec32(0, S4::kRoutine, 0x000A0002);
        setRec8(0, S4::kStance, 2);
        setRec8(0, S4::kButtonGroup, 2);
        setRec8(0, S4::kStrength, strength);
        setRec8(0, S4::kStartDirection, 2);
        const s16 startX = static_cast<s16>(rec16(0, S4::kX));
        bool landed = false;
        for (u32 i = 0; i < 300 && !landed; ++i) {
            runOn(0, &c4NormalAttack);
            // Phase 8 marks the landing; the loop stops there, so the distance is measured before
            // anything follows.
            landed = rec8(0, S4::kSubState) == 8;
        }
        ASSERT_TRUE(landed);
        const s16 moved = static_cast<s16>(rec16(0, S4::kX) - startX);
        // Facing 0 faces decreasing x: forward is negative.
        if (strength == 2) {
            EXPECT_GT(moved, 0) << "away from the facing";
            EXPECT_EQ(rec8(0, S4::kFacing), 0);
        } else {
            EXPECT_LT(moved, 0) << "forward";
            EXPECT_EQ(rec8(0, S4::kFacing), 1);
        }
    }
}

// The gauge projectile's spark phase waits only for the freeze object of the set-up hook, and only
// while its frame names the part that object shows (a frame without one shows nothing to end).
TEST_F(Slot4Test, TheSparkPhaseWaitsOnlyForItsOwnRunningFreezeObject) {
    // The pool has to be ready before the set-up hook, which leaves the link to its freeze object
    // in the record.
    setupAttachedPool();
    runOn(0, &c4SetupHook);
    const u16 own = rec16(0, S4::kFreezeObject);
    ASSERT_NE(own, 0);
    const BoardAddress object = addressFromWord(own);
    // The first case meets all conditions, and each of the others breaks exactly one of them, so a
    // wait there points at the condition that was not checked.
    const struct {
        const char* name;
        u16 link;
        u8 type, endFlag;
        bool otherOwner;
        u8 animation; // 0x23's first frame names the object's part, 0x22's none
        bool waits;
    } cases[] = {
        {"running", own, 4, 0, false, 0x23, true},       {"ended", own, 4, 0xFF, false, 0x23, false},
        {"no object", 0, 4, 0, false, 0x23, false},      {"another type", own, 3, 0, false, 0x23, false},
        {"another owner", own, 4, 0, true, 0x23, false}, {"no part shown", own, 4, 0, false, 0x22, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write8(object + AttachedField::kObjectType, c.type);
        write8(object + AttachedField::kAnimationEnded, c.endFlag);
        write16(object + AttachedField::kOwner, wordFromAddress(record(c.otherOwner ? 1 : 0)));
        setRec16(0, S4::kFreezeObject, c.link);
        startMove(kC4GaugeProjectile, 0, 0x08100002);
        // The animation routine takes its number from register D0. It has to run after startMove,
        // so that the frame it loads is the one the phase sees.
        gCpu.D0 = c.animation;
        runOn(0, &startPlayerAnimationSet1);
        const BoardAddress frame = rec32(0, S4::kFramePointer);
        runOn(0, &c4MoveDispatcher);
        // Waiting shows as an unchanged frame pointer; a phase that goes on loads another frame.
        EXPECT_EQ(rec32(0, S4::kFramePointer) == frame, c.waits);
    }
}

TEST_F(Slot4Test, TheActivationsClearKeepsCommandTwentyOnesState) {
    // A pattern without zero bytes, so cleared and untouched longs can be told apart.
    for (u32 offset = 0; offset < 0x50; offset += 4)
        setRec32(0, S4::kCommandStates + offset, 0xA5A5A5A5);
    for (u32 offset = 0; offset < 0x10; offset += 4)
        setRec32(0, S4::kCommandStatesB + offset, 0xA5A5A5A5);
    runOn(0, &c4ClearCommandStepStates);
    for (u32 offset = 0; offset < 0x50; offset += 4) {
        // Two stretches of eight bytes survive, 0x10 to 0x17 and 0x48 to 0x4F. The second block is
        // cleared completely.
        const bool kept = (offset >= 0x10 && offset < 0x18) || offset >= 0x48;
        EXPECT_EQ(rec32(0, S4::kCommandStates + offset), kept ? 0xA5A5A5A5u : 0u) << offset;
    }
    for (u32 offset = 0; offset < 0x10; offset += 4)
        EXPECT_EQ(rec32(0, S4::kCommandStatesB + offset), 0u);
}

TEST_F(Slot4Test, TheFreezeHookRestartsTheDashAfterARegisteredHit) {
    // The first three cases restart the dash: a hit of 1 selects animation 0x2F, while 0xFF
    // selects 0x2A plus the strength, here 0x2E. The cases with -1 change one condition each and
    // must leave the record alone.
    const struct {
        const char* name;
        u32 state;
        u8 move;
        s8 level;
        u8 gaugeMode;
        u8 hit;
        int animation; // -1: nothing happens
    } cases[] = {
        {"a hit", 0x040E0002, kC4TwoStageDash, 0, 0, 1, 0x2F},
        {"a block, heavy", 0x040E0002, kC4TwoStageDash, 0, 0, 0xFF, 0x2A + 4},
        {"the routine's high bits ignored", 0x040E00F2, kC4TwoStageDash, 0, 0, 1, 0x2F},
        {"no hit", 0x040E0002, kC4TwoStageDash, 0, 0, 0, -1},
        {"another move", 0x040E0002, kC4Projectile, 0, 0, 1, -1},
        {"a negative level", 0x040E0002, kC4TwoStageDash, -1, 0, 1, -1},
        {"the gauge mode", 0x040E0002, kC4TwoStageDash, 0, 1, 1, -1},
        {"another state", 0x04100002, kC4TwoStageDash, 0, 0, 1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setRec32(0, S4::kRoutine, c.state);
        setRec8(0, S4::kSpecialMoveNumber, c.move);
        setRec8(0, S4::kStrength, 4);
        setRec8(0, S4::kGaugeLevel, static_cast<u8>(c.level));
        setRec8(0, S4::kGaugeModeActive, c.gaugeMode);
        setRec8(0, S4::kHitRegistered, c.hit);
        // Loads animation 0 first, so the frame pointer has a known value that differs from both
        // restart animations.
        gCpu.D0 = 0;
        runOn(0, &startPlayerAnimationSet1);
        const BoardAddress before = rec32(0, S4::kFramePointer);
        runOn(0, &c4FreezeHook);
        if (c.animation < 0) {
            EXPECT_EQ(rec32(0, S4::kFramePointer), before);
            EXPECT_EQ(rec8(0, S4::kHitRegistered), c.hit);
        } else {
            EXPECT_EQ(rec32(0, S4::kFramePointer),
                      animationStart(0, S4::kAnimationTable1, static_cast<u32>(c.animation)));
            // The restart uses up the hit flag, so the same hit cannot restart the dash again.
            // Where nothing happens, the flag must stay as it was.
            EXPECT_EQ(rec8(0, S4::kHitRegistered), 0);
        }
    }
}

TEST_F(Slot4Test, TheSeriesEndChanceWidensWithThePowerLevel) {
    const struct {
        u32 level, bits;
    } cases[] = {{0, 12},  {1, 14},  {3, 17},  {6, 19},  {15, 22}, {16, 23}, {20, 23},
                 {21, 24}, {24, 24}, {25, 25}, {27, 25}, {28, 26}, {30, 27}, {31, 28}};
    for (const auto& c : cases)
        EXPECT_EQ(read32(chars1Data(Slot4Data::kMove0EndChance + 4 * c.level)), (1u << c.bits) - 1)
            << c.level;
}

} // namespace
