/*
 * Sets up a fight with slot 7 as record 0, writes the record fields a case depends on, runs slot
 * 7's routines and checks the bytes they leave in board memory. Some tests call a single routine
 * through runOn, which isolates one step. Others go through holdThen, play, untilNeutral or the
 * fight runners to cover input and whole moves. State lives in the two player records, the work
 * RAM globals and gCpu, so cases that loop call place() again before writing their own values. The
 * order is the same throughout: place the pair, set fields, run, then compare.
 */
#include "game/program/base/address_space.h"
#include "game/program/base/object_records.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_data.h"
#include "game/program/chars1/generic_character.h"
#include "game/program/chars1/slot07_character.h"
#include "game/program/chars1/testing/slot_fight.h"
#include "game/program/players/player_record.h"
#include "game/program/players/round_end_modes.h"
#include "game/program/services/object_frame_blocks.h"
#include "game/program/services/object_pools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace slot7_test {

using namespace board;
using namespace fight;
using S7 = Slot7Field;

// Raw directions of a record facing 0 (its own are the relative ones), and the buttons.
constexpr u16 kBack = 1, kFwd = 2, kDown = 4, kDownBack = 5, kDownFwd = 6;
// The buttons occupy bits above the directions, so a motion step can carry both: kBack | kPunch is
// 0x0101.
constexpr u16 kPunch = 0x0100, kKick = 0x1000;
constexpr u8 kC7Opponent = 25; // a slot whose column stays the neutral character's here

// Converts to 16.16 fixed point: 9.0 becomes 0x00090000 and -3.5 becomes 0xFFFC8000. The step
// through s32 matters, because converting a negative double straight to an unsigned type is
// undefined.
constexpr u32 fixedOf(double v) {
    return static_cast<u32>(static_cast<s32>(v * 65536.0));
}

// Slot 7 as record 0 on the right, facing 0, against a neutral slot on the left.
class Slot7Test : public chars1::SlotFightTest {
protected:
    void SetUp() override {
        SlotFightTest::SetUp();
        place();
    }
    // With the defaults the rival stands 192 pixels to the left (736 - 544). Tests that need the
    // rival close pass 690, which leaves 46.
    static void place(s16 x1 = 544, u8 rival = kC7Opponent) { pair(7, rival, 736, x1); }
    // Gives the running move's number, or -1 when the record is not in a move. The number field
    // alone would not do, since it can hold a value while no move runs. 0x0E and 0x10 are the
    // second bytes of the routine values 0x000E0002 and 0x00100002 that the tests start moves
    // with.
    static int commandMove() {
        const u8 action = rec8(0, S7::kAction);
        return rec8(0, S7::kMode) == 0 && (action == 0x0E || action == 0x10) ? rec8(0, S7::kSpecialMoveNumber)
                                                                             : -1;
    }
    static u8 phase() { return rec8(0, S7::kSubState); }
    // Tests the condition before each call, so a state that already holds costs no call, and the
    // state seen on return is the one left by the call that first met it. The limit turns a move
    // that never gets there into a failed assertion instead of a hang. The helpers are static so
    // that lambdas without captures can use them.
    template <typename Done> static bool dispatchUntil(Done done, u32 limit = 300) {
        for (u32 i = 0; i < limit; ++i) {
            if (done())
                return true;
            runOn(0, &c7MoveDispatcher);
        }
        return done();
    }
    // Same polling as dispatchUntil, but steps the entrance routine, with a longer default limit.
    template <typename Done> static bool entranceUntil(Done done, u32 limit = 600) {
        for (u32 i = 0; i < limit; ++i) {
            if (done())
                return true;
            runOn(0, &c7Pose0E);
        }
        return done();
    }
    static BoardAddress set1(u32 n) { return animationStart(0, S7::kAnimationTable1, n); }
    static BoardAddress set0(u32 n) { return animationStart(0, S7::kAnimationTable0, n); }
    // getObjectFrameBlock takes its record in A6 and hands its result back in A3, so calling this
    // overwrites both registers.
    static BoardAddress screen() {
        gCpu.A6 = record(0);
        getObjectFrameBlock();
        return gCpu.A3;
    }
    // Slot 7 in its entrance (state 0x0E02) against the scripted entrance's rival, a computer.
    static void scriptedEntrance() {
        // Record 0's own computer flag is left as place() set it. A caller that wants the roles
        // swapped must write both flags afterwards.
        place(544, kC7EntranceRival);
        setupEffectPool();
        setRec8(1, S7::kCpuControlled, 1);
        setRec32(0, S7::kRoutine, 0x00000E02);
    }
};

TEST_F(Slot7Test, EachCommandRowStartsOnlyAtItsLevels) {
    const struct Row {
        const char* name;
        std::vector<u16> motion;
        u8 move;
        std::vector<s8> levels;
    } rows[] = {
        {"2: full-gauge grab",
         {kFwd, kDownFwd, kDown, kDownBack, kBack, kDownFwd, kDown, kDownBack, kBack | kPunch},
         kC7FullGaugeGrab,
         {-1, 0}},
        {"3: jump attack", {kDown, kDownBack, kBack | kKick}, kC7JumpAttack, {-1, 0, 1}},
        {"4: rising multi-hit", {kDown, kDownFwd, kFwd, kDown, kDownFwd | kPunch}, kC7RisingMultiHit, {0}},
        {"5: charged rush", {kDown, kDownFwd, kFwd, kDown, kDownFwd | kKick}, kC7ChargedRush, {0}},
        {"6: jumping grab", {kDown, kDownFwd, kFwd | kPunch}, kC7JumpingGrab, {-1, 0, 1}},
        {"7: dash", {kDown, kDownFwd, kFwd | kKick}, kC7Dash, {-1, 0, 1}},
        {"8: turning slide", {kDown, kDownBack, kBack | kPunch}, kC7TurningSlide, {-1, 0, 1}},
    };
    for (const Row& r : rows) {
        // Three levels per row cover the refusals as well as the starts: a row listing {0} must
        // fail to start at -1 and at 1.
        for (const s8 level : {s8{-1}, s8{0}, s8{1}}) {
            SCOPED_TRACE(std::string(r.name) + " at level " + std::to_string(level));
            place();
            // The level is signed but stored in a byte, so -1 goes in as 0xFF.
            setRec8(0, S7::kGaugeLevel, static_cast<u8>(level));
            // The gauge is the same for every row and level, so a difference in outcome comes from
            // the level.
            setRec16(0, S7::kGauge, 144);
            ASSERT_EQ(holdThen(0, 1, r.motion), "");
            const bool starts = std::find(r.levels.begin(), r.levels.end(), level) != r.levels.end();
            // Compares with this row's move, not with "no move": at a refused level the same
            // inputs may still start something else, and that counts as a correct refusal.
            EXPECT_EQ(commandMove() == r.move, starts) << "move " << commandMove();
        }
    }
}

TEST_F(Slot7Test, TheFullGaugeGrabIsRefusedAtLevel1ByTheCommandAndTheComputersTest) {
    // The middle rows show both admitted levels at 144. The last keeps level 0 and drops the gauge
    // by one, which pins the threshold at exactly 144.
    const struct {
        s8 level;
        u16 gauge;
        bool yes;
    } cases[] = {{1, 144, false}, {0, 144, true}, {-1, 144, true}, {0, 143, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.level) + " gauge " + std::to_string(c.gauge));
        place();
        // c7CpuMoveTest is asked about the move whose number is already in the record, so this
        // must be written before the call. The answer comes back in gCpu.flagResult. The command
        // half of the rule is covered by the first row of the command table test.
        setRec8(0, S7::kSpecialMoveNumber, kC7FullGaugeGrab);
        setRec8(0, S7::kGaugeLevel, static_cast<u8>(c.level));
        setRec16(0, S7::kGauge, c.gauge);
        runOn(0, &c7CpuMoveTest);
        EXPECT_EQ(gCpu.flagResult != 0, c.yes);
    }
}

TEST_F(Slot7Test, TheJumpingGrabAndTheButtonMoveLeaveTheAttackingByteAsItWas) {
    // Both starting values are needed: a routine that wrote a constant 0 or 1 would go unnoticed
    // in the pass that began with that value.
    for (const u8 before : {u8{0}, u8{1}}) {
        SCOPED_TRACE(+before);
        place();
        setRec8(0, S7::kCounterHittable, before);
        setRec8(0, S7::kSetupPermission, 1);
        // The button move: the start button pressed in neutral.
        setRec16(0, S7::kPressedButtons, 0x8000);
        runOn(0, &c7CommandInput);
        ASSERT_EQ(rec8(0, S7::kSpecialMoveNumber), kC7ButtonMove);
        EXPECT_EQ(rec8(0, S7::kCounterHittable), before);

        place();
        setRec16(0, S7::kGauge, 144);
        // The motion is split over two holdThen calls so that the byte can be written after the
        // down inputs and just before the step that completes the command.
        ASSERT_EQ(holdThen(0, 1, {kDown, kDownFwd}), "");
        setRec8(0, S7::kCounterHittable, before);
        ASSERT_EQ(holdThen(kFwd | kPunch, 1, {}), "");
        ASSERT_EQ(commandMove(), kC7JumpingGrab);
        // Its phase 0 runs in the frame: +0xA9 is the move's own from then on.
        EXPECT_EQ(rec8(0, S7::kCounterHittable), before);
    }
}

TEST_F(Slot7Test, TheGroupAHeavyEndingAFullChainTakesFrame22AndOpensTheFollowUp) {
    const struct {
        const char* name;
        u8 chain;
        u8 frame; // the frame loaded, counted from the first cancel window
    } cases[] = {{"after light and medium", 7, 0x22}, {"alone", 0, 4}, {"after the light only", 1, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        place();
        setRec32(0, S7::kRoutine, 0x000A0002);
        setRec8(0, S7::kStance, 0);
        setRec8(0, S7::kButtonGroup, 0);
        setRec8(0, S7::kStrength, 4);
        setRec8(0, S7::kChainMask, c.chain);
        setRec16(0, S7::kOpponentBoxDistance, 0);
        runOn(0, &c7NormalAttack);
        // The loaded frame is read as an offset from kFirstCancelWindow, so the expected numbers
        // do not depend on where the windows start.
        EXPECT_EQ(rec8(0, S7::kCancelKeepB) - kFirstCancelWindow, c.frame);
        // The follow-up: group-B heavy pressed after a hit.
        setRec8(0, S7::kPressedHigh, 0x40);
        // The second call needs the press and the contact together. With chain mask 7 it moves to
        // phase 4, the group becomes 2 and the frame goes from 0x22 to 0x23. With masks 0 and 1
        // the same press must not reach phase 4.
        setRec8(0, S7::kAttackContact, 1);
        runOn(0, &c7NormalAttack);
        const bool followUp = c.chain == 7;
        EXPECT_EQ(phase() == 4, followUp) << +phase();
        if (followUp) {
            EXPECT_EQ(rec8(0, S7::kButtonGroup), 2);
            EXPECT_EQ(rec8(0, S7::kCancelKeepB) - kFirstCancelWindow, 0x23);
        }
    }
}

TEST_F(Slot7Test, EntranceBStaysHiddenUntilWithin192PixelsOfItsPlace) {
    bool ranB = false;
    // The entrance is picked from the random state on the first call, so seeds are tried until one
    // leads to phase 0x0A. Other outcomes are skipped, and the loop stops after the first hit.
    for (u16 seed = 1; seed < 40 && !ranB; ++seed) {
        place();
        setupEffectPool();
        setRec32(0, S7::kRoutine, 0x00000E02);
        setRec8(0, S7::kSideIndex, 1);
        write16(workRamGlobal(WorkRamGlobals::kRandomState), seed);
        runOn(0, &c7Pose0E);
        if (phase() != 0x0A)
            continue;
        ranB = true;
        // The scroll position is 16.16, so its high word is whole pixels. A scroll of 0x01000000
        // gives edge 256 and a resting place of 544.
        const u16 edge = static_cast<u16>(read32(screen() + ScrollLayerField::kScrollX) >> 16);
        // From here to the end of the loop body this local hides the place() helper. The call at
        // the top of the next pass still reaches the helper.
        const u16 place = static_cast<u16>(edge + 288);
        EXPECT_EQ(rec8(0, S7::kOnScreen), 0);
        ASSERT_TRUE(entranceUntil([&] {
            if (phase() == 0x0A) {
                EXPECT_EQ(rec8(0, S7::kOnScreen), 0);
                // The cast makes the difference signed. With place at 544, an X of 300 gives -244
                // and fails, while any position to the right within signed range passes.
                EXPECT_GT(static_cast<s16>(rec16(0, S7::kX) - place), -200) << "comes in from its side";
            }
            return phase() != 0x0A;
        }));
        EXPECT_EQ(rec8(0, S7::kOnScreen), 1);
        EXPECT_EQ(rec16(0, S7::kX), place);
        ASSERT_TRUE(entranceUntil([] { return rec32(0, S7::kRoutine) == 0x00000002u; }));
    }
    // Without this the test would pass having checked nothing if no seed led to phase 0x0A.
    EXPECT_TRUE(ranB) << "no seed chose entrance B";
}

TEST_F(Slot7Test, TheScriptedEntranceTakes16AHitAndGivesTheVitalityBackAtItsEnd) {
    scriptedEntrance();
    const u16 x = rec16(0, S7::kX);
    runOn(0, &c7Pose0E);
    ASSERT_EQ(phase(), 0x10);
    EXPECT_EQ(rec16(0, S7::kSavedX), x);
    ASSERT_TRUE(entranceUntil([] { return phase() == 0x16; }));
    // Three hits of 16 from 144 leave 96.
    EXPECT_EQ(static_cast<s16>(rec16(0, S7::kVitality)), 96) << "three frame hits";
    ASSERT_TRUE(entranceUntil([] { return rec32(0, S7::kRoutine) == 0x00000002u; }));
    EXPECT_EQ(rec16(0, S7::kVitality), 144);
    // Back at its place: the walk ends in the frame it passes it.
    EXPECT_GE(rec16(0, S7::kX), x);
    // With x at 736 the accepted end positions are 736, 737 and 738.
    EXPECT_LT(rec16(0, S7::kX), x + 3);
}

TEST_F(Slot7Test, TheScriptedEntranceAloneMeetsSlot27WithOneComputer) {
    // The first two rows swap which side is the computer, the next two have none and two, and the
    // last has one computer but a different rival. Together they show that the rival and exactly
    // one computer are both required.
    const struct {
        u8 rival, selfCpu, rivalCpu;
        bool scripted;
    } cases[] = {{kC7EntranceRival, 0, 1, true},
                 {kC7EntranceRival, 1, 0, true},
                 {kC7EntranceRival, 0, 0, false},
                 {kC7EntranceRival, 1, 1, false},
                 {kC7Opponent, 0, 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rival) + " " + std::to_string(c.selfCpu) + std::to_string(c.rivalCpu));
        place(544, c.rival);
        setupEffectPool();
        setRec32(0, S7::kRoutine, 0x00000E02);
        setRec8(0, S7::kCpuControlled, c.selfCpu);
        setRec8(1, S7::kCpuControlled, c.rivalCpu);
        runOn(0, &c7Pose0E);
        EXPECT_EQ(phase() == 0x10, c.scripted) << +phase();
    }
}

// The fight's start ends every entrance; one cut short keeps none of its hits, whoever plays it,
// from the frame it stands.
TEST_F(Slot7Test, AScriptedEntranceCutOffInPhase22LeavesFullVitalityWhenTheFightStarts) {
    for (const bool selfCpu : {false, true}) {
        SCOPED_TRACE(selfCpu ? "computer" : "human");
        scriptedEntrance();
        // Both passes keep exactly one computer, as the scripted entrance requires, and swap which
        // side it is.
        setRec8(0, S7::kCpuControlled, selfCpu);
        setRec8(1, S7::kCpuControlled, !selfCpu);
        // The nonzero value holds off the fight's start while whole frames are played. Clearing it
        // later is what cuts the entrance short.
        write8(workRamGlobal(WorkRamGlobals::kFightInactive), 0xFF);
        for (u32 i = 0; i < 600 && phase() != 0x16; ++i)
            ASSERT_EQ(play({0}), "");
        // The loop above also ends when its 600 frames run out, so the phase has to be confirmed
        // before the cut.
        ASSERT_EQ(phase(), 0x16);
        ASSERT_EQ(static_cast<s16>(rec16(0, S7::kVitality)), 96);
        write8(workRamGlobal(WorkRamGlobals::kFightInactive), 0);
        ASSERT_EQ(play({0}), "");
        EXPECT_EQ(rec16(0, S7::kRoutine), 0x0002u) << "the fight has started";
        EXPECT_EQ(rec16(0, S7::kVitality), 144);
        // The saved X doubles as the mark that vitality is owed. It must be cleared together with
        // the refund, or a later cut would find it again.
        EXPECT_EQ(rec16(0, S7::kSavedX), 0);
    }
}

// The cut gives vitality back only where slot 7's entrance left its mark: not to slot 7 without
// it, nor to a slot whose +0x1D6 means something of its own.
TEST_F(Slot7Test, TheIntroCutGivesVitalityBackOnlyWhereSlot7sEntranceLeftItsMark) {
    const struct {
        u8 slot;
        u16 mark, vitality, markAfter;
    } cases[] = {{7, 600, 144, 0}, {7, 0, 100, 0}, {5, 600, 100, 600}, {kC7Opponent, 600, 100, 600}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.slot) + " mark " + std::to_string(c.mark));
        // Here record 1 is the one under test, so the slot in question is passed as the rival.
        place(544, c.slot);
        setRec32(1, S7::kRoutine, 0x00000E02);
        setRec16(1, S7::kVitality, 100);
        setRec16(1, S7::kSavedX, c.mark);
        write8(workRamGlobal(WorkRamGlobals::kFightInactive), 0);
        runOn(1, &runIntroMode);
        // The routine ends the same way in every case. What differs is the refund: vitality goes
        // from 100 to 144 and the mark to 0 for slot 7 with mark 600, while slots 5 and 25 keep
        // both 100 and 600.
        EXPECT_EQ(rec32(1, S7::kRoutine), 0x00000002u);
        EXPECT_EQ(rec16(1, S7::kVitality), c.vitality);
        EXPECT_EQ(rec16(1, S7::kSavedX), c.markAfter);
    }
}

TEST_F(Slot7Test, TheChargedRushJumpsOnTheFrameWhoseEventWordIs0xFF03) {
    place();
    setRec16(0, S7::kGauge, 144);
    startMove(kC7ChargedRush, 2, 0x00100002);
    ASSERT_TRUE(dispatchUntil([] { return phase() == 6; }));
    u32 frames = 0;
    // Steps one call at a time so each frame word can be inspected. While the phase stays 6 the
    // word must not be 0xFF03, and once it leaves the word must still be 0xFF03, which ties the
    // jump to that very frame.
    while (phase() == 6 && frames++ < 100) {
        runOn(0, &c7MoveDispatcher);
        if (phase() == 6) {
            EXPECT_NE(rec16(0, S7::kFrameWord), 0xFF03) << "an event frame passed without the jump";
        }
    }
    ASSERT_EQ(phase(), 8);
    EXPECT_EQ(rec16(0, S7::kFrameWord), 0xFF03);
    EXPECT_EQ(rec32(0, S7::kVelY), fixedOf(9.0));
    EXPECT_EQ(rec32(0, S7::kVelX), fixedOf(-3.5));
    EXPECT_EQ(rec8(0, S7::kAirborne), 1);
}

TEST_F(Slot7Test, TheRisingMultiHitFallsWithAnimation21WhenAnEventFrameFindsNoHit) {
    place();
    setRec16(0, S7::kGauge, 144);
    startMove(kC7RisingMultiHit, 0, 0x00100002);
    // Waits for the phase that watches for the hit. No contact is written by the test, so the next
    // change of phase is the miss branch.
    ASSERT_TRUE(dispatchUntil([] { return phase() == 6; }));
    // Nothing hit by the first event frame.
    ASSERT_TRUE(dispatchUntil([] { return phase() != 6; }));
    EXPECT_EQ(phase(), 10);
    EXPECT_EQ(rec32(0, S7::kFramePointer), set0(0x21));
    // Read as 16.16 this is -0x5600 / 0x10000, about -0.336.
    EXPECT_EQ(rec32(0, S7::kAccelY), 0xFFFFAA00u);
}

TEST_F(Slot7Test, AForcedStrengthLeavesTheRushesWithoutTheirOwnFreeze) {
    const struct {
        u8 move, forced, freeze;
    } cases[] = {
        {kC7ChargedRush, 0, 8}, {kC7ChargedRush, 1, 0}, {kC7RisingMultiHit, 0, 6}, {kC7RisingMultiHit, 1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.move) + " forced " + std::to_string(c.forced));
        place();
        setRec16(0, S7::kGauge, 144);
        startMove(c.move, 2, 0x00100002);
        // Written after startMove and before the first dispatch, so the phases leading up to 6
        // already see it.
        setRec8(0, S7::kForceStrong, c.forced);
        ASSERT_TRUE(dispatchUntil([] { return phase() == 6; }));
        // dispatchUntil stops at the call that entered phase 6, so this is the value just after
        // entry: 8 or 6 without the forced strength, 0 with it.
        EXPECT_EQ(rec8(0, S7::kInvulnerableTimer), c.freeze);
    }
}

TEST_F(Slot7Test, TheFullGaugeGrabAfterAKnockOutEndsWithoutItsLandingAnimation) {
    for (const bool knockedOut : {false, true}) {
        SCOPED_TRACE(knockedOut ? "knocked out" : "standing");
        place(690);
        setRec16(0, S7::kGauge, 144);
        startMove(kC7FullGaugeGrab, 4, 0x00100002);
        // Also stops when the move ends, so a grab that misses is reported at once by the phase
        // check below.
        ASSERT_TRUE(dispatchUntil([] { return phase() == 12 || commandMove() == -1; }, 600));
        ASSERT_EQ(phase(), 12) << "the grab took hold";
        if (knockedOut) {
            // 0xFFFF is -1 as a signed word. It is written once the hold has begun, so the grab
            // itself starts the same way in both passes.
            setRec16(1, S7::kVitality, 0xFFFF);
        }
        ASSERT_TRUE(dispatchUntil([] { return phase() != 12; }, 300));
        if (knockedOut) {
            EXPECT_EQ(commandMove(), -1) << "neutral at once";
            EXPECT_NE(rec32(0, S7::kFramePointer), set1(0x2C));
        } else {
            EXPECT_EQ(rec32(0, S7::kFramePointer), set1(0x2C));
        }
    }
}

TEST_F(Slot7Test, TheComputersDashFollowUpGoesByDistance) {
    // The pairs sit on either side of each limit, which is inclusive and grows with strength: 48
    // still follows up and 49 does not at strength 0, 96 and 97 at strength 2.
    const struct {
        u8 strength;
        u16 distance;
        bool followUp;
    } cases[] = {{0, 48, true}, {0, 49, false}, {2, 96, true}, {2, 97, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.strength) + " at " + std::to_string(c.distance));
        place();
        setRec8(0, S7::kCpuControlled, 1);
        startMove(kC7Dash, c.strength);
        runOn(0, &c7MoveDispatcher);
        ASSERT_EQ(phase(), 2);
        // The distance is set after the first call has reached phase 2, so the second call decides
        // on exactly this number.
        setRec16(0, S7::kOpponentBoxDistance, c.distance);
        runOn(0, &c7MoveDispatcher);
        EXPECT_EQ(phase() == 6 || phase() == 8, c.followUp) << +phase();
        if (c.followUp) {
            EXPECT_EQ(rec32(0, S7::kFramePointer), set1(c.strength == 0 ? 0x0D : 0x0E));
        }
    }
}

TEST_F(Slot7Test, AMoveOrPhasePastItsTableIsRefusedAndCounted) {
    // One row has a move number past the move table, the other a valid move with a phase past that
    // move's own table.
    const struct { u8 move, phase; } cases[] = {{0x16, 0}, {kC7GaugeModeActivation, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.move) + " phase " + std::to_string(c.phase));
        place();
        startMove(c.move, 0);
        setRec8(0, S7::kSubState, c.phase);
        const u32 before = addressSpaceFaults().calls;
        {
            // The object's lifetime limits the suspended assertions to this one call, so a bad
            // jump anywhere else still fails.
            BadJumpAssertionsOff off;
            runOn(0, &c7MoveDispatcher);
        }
        // Exactly one more fault, and the phase untouched: the bad index is counted once and
        // nothing is run in its place.
        EXPECT_EQ(addressSpaceFaults().calls, before + 1);
        EXPECT_EQ(phase(), c.phase);
        clearAddressSpaceFaults();
    }
}

TEST_F(Slot7Test, TwoComputerRunsFromOneSeedAgreeAndNoMoveOutlastsTenSeconds) {
    u32 longest = 0;
    ASSERT_EQ(computersFight(7, 7, longest), "");
    // 600 frames are the ten seconds at 60 frames a second.
    EXPECT_LE(longest, 600u);
    const std::vector<u8> first = boardMemory();
    // Rebuilds the starting state so the second fight begins like the first. The snapshot was
    // copied out beforehand because this overwrites board memory.
    SetUp();
    ASSERT_EQ(computersFight(7, 7, longest), "");
    EXPECT_TRUE(boardMemory() == first);
}

TEST_F(Slot7Test, TheComputerPlaysItsScriptedMovesAgainstTheNeutralSlot) {
    pair(7, kC7Opponent, 736, 544);
    setRec8(0, S7::kCpuControlled, 1);
    // A fixed seed makes the computer's choices, and so the set of moves seen, repeatable.
    write16(workRamGlobal(WorkRamGlobals::kRandomState), 0x1234);
    std::set<u8> moves;
    InputTimeline idle;
    ASSERT_EQ(runWithMoveLimit(idle, 14400, 600,
                               [&moves] {
                                   // Moves spend the gauge, and a short gauge would make later
                                   // choices fail their test, so it is topped up whenever it falls
                                   // below 144.
                                   if (rec16(0, S7::kGauge) < 144)
                                       setRec16(0, S7::kGauge, 144);
                                   // The scripts hit: an idle opponent would be knocked out before they tried
                                   // every move.
                                   setRec16(1, S7::kVitality, 144);
                                   if (commandMove() >= 0)
                                       moves.insert(static_cast<u8>(commandMove()));
                               }),
              "");
    // At level 0 with the gauge kept full the tests admit every scripted move but the button move.
    for (const u8 m :
         {kC7JumpingGrab, kC7Dash, kC7ChargedRush, kC7JumpAttack, kC7GroundCounter, kC7RisingMultiHit,
          kC7AirCounter, kC7GaugeModeActivation, kC7TurningSlide, kC7FullGaugeGrab})
        EXPECT_EQ(moves.count(m), 1u) << +m;
    EXPECT_EQ(moves.count(kC7ButtonMove), 0u);
}

TEST_F(Slot7Test, EveryMoveRunsToItsEndOnTheBattleFrame) {
    for (const u8 move :
         {kC7JumpingGrab, kC7Dash, kC7ChargedRush, kC7JumpAttack, kC7GroundCounter, kC7RisingMultiHit,
          kC7AirCounter, kC7ButtonMove, kC7GaugeModeActivation, kC7TurningSlide, kC7FullGaugeGrab}) {
        // Runs the lowest and the heavy strength, as the moves' phases may branch on it.
        for (const u8 s : {u8{0}, u8{4}}) {
            SCOPED_TRACE(std::to_string(move) + " strength " + std::to_string(s));
            place(690);
            setRec16(0, S7::kGauge, 144);
            setRec8(0, S7::kSetupPermission, 1);
            // The two counters are entered through their own start routine, which picks between
            // them by gauge level: 0 gives the air counter and 1 the ground counter. The assertion
            // below confirms the pick before the run.
            if (move == kC7GroundCounter || move == kC7AirCounter) {
                setRec8(0, S7::kGaugeLevel, move == kC7AirCounter ? 0 : 1);
                runOn(0, &c7CounterStartAir);
                ASSERT_EQ(commandMove(), move);
            } else {
                // The routine value has to match the move: five moves run under action 0x0E and
                // the rest started here under 0x10.
                startMove(move, s,
                          move == kC7JumpingGrab || move == kC7Dash || move == kC7JumpAttack ||
                                  move == kC7ButtonMove || move == kC7TurningSlide
                              ? 0x000E0002
                              : 0x00100002);
            }
            ASSERT_TRUE(untilNeutral(600)) << "move " << commandMove() << " phase " << +phase();
        }
    }
}

} // namespace slot7_test
