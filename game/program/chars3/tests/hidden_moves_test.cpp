#include "game/program/base/address_space.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/slot10_character.h"
#include "game/program/chars2/chars2_data.h"
#include "game/program/chars2/testing/command_run.h"
#include "game/program/chars3/chars3_data.h"
#include "game/program/players/grabs.h"
#include "game/program/players/hit_fields.h"
#include "game/program/players/hits.h"
#include "game/program/players/player_record.h"

#include <gtest/gtest.h>

#include <string>

// Moves that hide their fighter (the shown byte +1 at 0, or slot 10's hiding palette) and what
// ends them early: the fighter is to be seen again at once, not at the end the move never reaches.
namespace hidden_moves_test {
namespace {

using namespace board;
using namespace fight;
using F = PlayerField;
using S10 = Slot10Field;

constexpr u8 kHidingPalette = 0x3E; // slot 10's teleports
constexpr u16 kPunch = 0x0100;

class HiddenMovesTest : public chars2::CommandRunTest {
protected:
    void SetUp() override {
        CommandRunTest::SetUp();
        ASSERT_TRUE(registerChars2Data());
        ASSERT_TRUE(registerChars3Data());
        loadConvertedGameData();
        clearAddressSpaceFaults();
    }

    // Slot 10 as record 0 at 736 (facing the opponent at x1) in move `move`, both fighters shown as
    // the round set-up leaves them.
    static void startSlot10(u8 move, s16 x1 = 544, u8 variant = 0x80) {
        pair(10, 0, 736, x1);
        setRec8(0, F::kOnScreen, 1);
        setRec8(1, F::kOnScreen, 1);
        setRec8(0, S10::kVariant, variant);
        setRec16(0, F::kGauge, 144);
        startMove(move, 0, 0x00100002);
    }
    // Battle frames until record 0 is hidden in phase `phase` of its move: false when it never is.
    static bool untilHidden(u8 phase) {
        for (u32 i = 0; i < 120; ++i) {
            EXPECT_EQ(battleFrame(), "");
            if (rec8(0, F::kSubState) == phase && hidden())
                return true;
        }
        return false;
    }
    static bool hidden() {
        return rec8(0, F::kOnScreen) == 0 || rec8(0, F::kPaletteEffect) == kHidingPalette;
    }

    // The ways a move is ended from outside it, each as the core's own pass would apply it.
    static void hitByOpponent(s16 vitality) {
        setRec16(0, F::kVitality, static_cast<u16>(vitality));
        const BoardAddress punch = AttackRecordBuilder().damageClass(8).reactionKind(3).hitStop(6).build();
        for (const s32 g : {WorkRamGlobals::kCurrentAttacker, WorkRamGlobals::kCurrentHitter})
            setHitGlobalRecord(g, record(1));
        for (const s32 g : {WorkRamGlobals::kCurrentDefender, WorkRamGlobals::kCurrentTarget})
            setHitGlobalRecord(g, record(0));
        gCpu.A6 = record(1);
        gCpu.A1 = record(0);
        gCpu.A3 = punch;
        applyPlayerHit();
    }
    static void hit() { hitByOpponent(144); }
    static void knockOut() { hitByOpponent(1); }
    static void grab() {
        setRec32(1, F::kRoutine, 0x00000402); // the opponent's throw, its hold made
        gCpu.A6 = record(1);
        gCpu.A1 = record(0);
        startThrow();
    }
    static void nextRound() { setRec8(0, F::kRoutine, 0); } // the round set-up runs the record next
};

// The fight: slot 10's projectile form is hit by the opponent's punch as it passes, and is
// seen again in that frame and for the rest of the reaction, where before it fought on unseen.
TEST_F(HiddenMovesTest, Slot10sProjectileFormHitByAPunchIsSeenAgainAtOnce) {
    startSlot10(kC10Dash);
    ASSERT_TRUE(untilHidden(4));
    bool struck = false;
    for (u32 frame = 0; frame < 240 && !(struck && rec8(0, F::kMode) == 0); ++frame) {
        setRec16(1, F::kRawInput, frame % 6 < 2 ? kPunch : 0);
        ASSERT_EQ(battleFrame(), "");
        if (rec8(0, F::kMode) == 2)
            struck = true;
        if (struck)
            ASSERT_EQ(rec8(0, F::kOnScreen), 1)
                << "frame " << frame << " state 0x" << std::hex << rec32(0, F::kRoutine);
        else
            ASSERT_EQ(rec8(0, F::kOnScreen), 0) << "shown before the hit, frame " << frame;
    }
    ASSERT_TRUE(struck) << "the punch never reached the dash";
    EXPECT_EQ(rec8(0, F::kMode), 0);
    EXPECT_NE(rec8(0, F::kAction), 0x10) << "the move does not resume";
    EXPECT_EQ(addressSpaceFaults().calls, 0u);
}

// Every way of ending a hiding move early shows the fighter in the frame it ends: the shown byte at
// once; a hiding palette by the player's next frame, whose palette step puts the colours back.
TEST_F(HiddenMovesTest, AMoveEndedEarlyShowsItsFighterAgain) {
    struct Ending {
        const char* name;
        void (*end)();
        bool atOnce; // the next round's set-up itself runs in the record's next frame
        u8 mode;     // the player's mode after one more frame
    };
    const Ending endings[] = {
        {"hit", &HiddenMovesTest::hit, true, 2},
        {"knock-out", &HiddenMovesTest::knockOut, true, 2},
        {"grab", &HiddenMovesTest::grab, true, 6},
        {"next round", &HiddenMovesTest::nextRound, false, 0},
    };
    const struct {
        const char* name;
        u8 move, variant, phase;
    } moves[] = {
        {"slot 10 move 8, projectile form", kC10Dash, 0x80, 4},
        {"slot 10 move 6, teleport", kC10Teleport, 0, 4},
    };
    for (const auto& m : moves) {
        for (const Ending& e : endings) {
            SCOPED_TRACE(std::string(m.name) + ", " + e.name);
            startSlot10(m.move, 544, m.variant);
            ASSERT_TRUE(untilHidden(m.phase));
            e.end();
            if (e.atOnce) {
                EXPECT_EQ(rec8(0, F::kOnScreen), 1) << "at once";
            }
            EXPECT_EQ(battleFrame(), "");
            EXPECT_FALSE(hidden());
            EXPECT_EQ(rec8(0, F::kMode), e.mode);
            EXPECT_NE(rec8(0, F::kAction), 0x10);
            if (e.end == &HiddenMovesTest::knockOut) {
                EXPECT_LT(static_cast<s16>(rec16(0, F::kVitality)), 0) << "the hit knocked out";
            }
            EXPECT_EQ(addressSpaceFaults().calls, 0u);
        }
    }
}

// The round's time running out does not end the move: the hidden phase runs its course, its own end
// shows the fighter, and the round-end pose is taken seen.
TEST_F(HiddenMovesTest, TimeOverLetsTheHiddenPhaseEndItselfBeforeThePose) {
    startSlot10(kC10Dash, 160); // the opponent out of the dash's way
    ASSERT_TRUE(untilHidden(4));
    setGlobal8(WorkRamGlobals::kTimeOver, 0xFF);
    ASSERT_EQ(battleFrame(), "");
    EXPECT_EQ(rec8(0, F::kOnScreen), 0) << "the phase goes on hidden";
    u32 frames = 0;
    while (rec8(0, F::kMode) == 0 && frames++ < 300)
        ASSERT_EQ(battleFrame(), "");
    EXPECT_TRUE(rec8(0, F::kMode) == 0x0A || rec8(0, F::kMode) == 8) << "mode " << +rec8(0, F::kMode);
    EXPECT_EQ(rec8(0, F::kOnScreen), 1);
}

// An entrance that hides its fighter and is cut short by the fight's start leaves it standing and
// seen, whatever cue it was still waiting for.
TEST_F(HiddenMovesTest, AnEntranceCutShortByTheFightsStartShowsItsFighter) {
    const struct {
        const char* name;
        u8 slot, opponentSlot, variant;
        bool cpu;
    } rows[] = {
        {"slot 29, by its effect", 29, 13, 0, true},
        {"slot 7, from off screen", 7, 0, 0, false},
        {"intro script 22", 0, 0, 22, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        bool hid = false;
        // Some entrances choose their way at random: a few starts find the hiding one.
        for (u16 seed = 1; seed < 16 && !hid; ++seed) {
            pair(r.slot, r.opponentSlot, 736, 544);
            setRec8(0, F::kOnScreen, 1);
            setRec8(0, F::kCpuControlled, r.cpu ? 1 : 0);
            setRec8(0, F::kIntroVariant, r.variant);
            setRec32(0, F::kRoutine, 0x00000E02);
            setGlobal16(WorkRamGlobals::kStageNumber, 0);
            setGlobal16(WorkRamGlobals::kRandomState, static_cast<u16>(seed * 0x1111));
            setGlobal8(WorkRamGlobals::kFightInactive, 0xFF);
            for (u32 frame = 0; frame < 3 && !hid; ++frame) {
                ASSERT_EQ(battleFrame(), "");
                hid = rec8(0, F::kOnScreen) == 0 && rec8(0, F::kMode) == 0x0E;
            }
        }
        ASSERT_TRUE(hid) << "the entrance never hid its fighter";
        setGlobal8(WorkRamGlobals::kFightInactive, 0);
        ASSERT_EQ(battleFrame(), "");
        EXPECT_EQ(rec16(0, F::kRoutine), 0x0002) << "standing";
        EXPECT_EQ(rec8(0, F::kOnScreen), 1);
        EXPECT_EQ(addressSpaceFaults().calls, 0u);
    }
}

} // namespace
} // namespace hidden_moves_test

namespace hidden_moves_test {
namespace {

// Slot 11's entrance hides the opponent (and sets the layer override) until its blow: cut short
// between the two, the opponent is shown again with the override off.
TEST_F(HiddenMovesTest, Slot11sEntranceCutBeforeItsBlowShowsTheOpponent) {
    constexpr u8 kDarkPhase = 42;
    pair(11, 0, 736, 544);
    setRec8(0, F::kOnScreen, 1);
    setRec8(1, F::kOnScreen, 1);
    setRec32(0, F::kRoutine, 0x00000E02);
    setRec8(0, F::kSubState, kDarkPhase);
    setRec8(0, F::kFrameCue, 0x80);
    setGlobal8(WorkRamGlobals::kFightInactive, 0xFF);
    ASSERT_EQ(battleFrame(), "");
    ASSERT_EQ(rec8(1, F::kOnScreen), 0) << "the dark hides the opponent";
    ASSERT_EQ(global8(WorkRamGlobals::kLayerOverride), 0xFF);
    setGlobal8(WorkRamGlobals::kFightInactive, 0);
    ASSERT_EQ(battleFrame(), "");
    EXPECT_EQ(rec8(0, F::kOnScreen), 1);
    EXPECT_EQ(rec8(1, F::kOnScreen), 1);
    EXPECT_EQ(global8(WorkRamGlobals::kLayerOverride), 0);
    EXPECT_EQ(addressSpaceFaults().calls, 0u);
}

} // namespace
} // namespace hidden_moves_test
