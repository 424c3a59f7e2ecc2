#include "game/program/base/address_space.h"
#include "game/program/base/player_fields.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/testing/slot_fight.h"
#include "game/program/chars2/chars2_data.h"
#include "game/program/chars3/chars3_data.h"
#include "game/program/players/player_core.h"
#include "game/program/players/player_record.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

// Every slot wins a round while its player holds one button: the button picks the win pose, and
// whatever it picks the pose plays without a fault and finishes, so the round goes on.
namespace win_pose_matrix_test {
namespace {

using namespace board;
using namespace fight;
using F = PlayerField;
using W = WorkRamGlobals;

struct Held {
    const char* name;
    u16 word; // record 0's raw input: the buttons sit in the high byte
};

const Held kHeld[] = {
    {"nothing", 0},         {"light punch", 0x0100}, {"medium punch", 0x0200}, {"heavy punch", 0x0400},
    {"light kick", 0x1000}, {"medium kick", 0x2000}, {"heavy kick", 0x4000},
};

// The longest win pose's own length and the phases before it, with room to spare.
constexpr u32 kPoseFrames = 600;

class WinPoseMatrixTest : public chars1::SlotFightTest {
protected:
    void SetUp() override {
        SlotFightTest::SetUp();
        ASSERT_TRUE(registerChars2Data());
        ASSERT_TRUE(registerChars3Data());
        loadConvertedGameData();
        clearAddressSpaceFaults();
    }

    // `slot` (record 0) stands while the generic fighter falls knocked out, then holds `word`: the
    // first broken invariant, or "" once its pose is done; `pose` the pose the button chose.
    static std::string win(u8 slot, u16 word, u32& doneAfter, u8& pose) {
        pair(slot, 0);
        setRec16(1, F::kVitality, 0xFFFF);
        gCpu.A6 = record(1);
        enterDefeatMode();
        write8(workRamGlobal(W::kRoundOver), 1);
        write8(workRamGlobal(W::kPlayersDoneMask), 0);
        InputTimeline timeline;
        timeline.at(1, 0, word);
        doneAfter = 0;
        pose = 0xFF;
        for (u32 frame = 1; frame <= kPoseFrames; ++frame) {
            // The frame's input as the flow latches it: last frame's word kept beside the new one.
            setRec16(0, F::kRawInputPrevious, rec16(0, F::kRawInput));
            timeline.apply(frame);
            const std::string broken = battleFrame();
            if (!broken.empty())
                return "frame " + std::to_string(frame) + ": " + broken;
            if (pose == 0xFF && rec8(0, F::kMode) == 8)
                pose = rec8(0, F::kByte2C4);
            if ((byteAt(W::kPlayersDoneMask) & 1) != 0) {
                doneAfter = frame;
                return "";
            }
        }
        return "";
    }
};

TEST_F(WinPoseMatrixTest, EverySlotFinishesItsWinPoseWhateverButtonIsHeld) {
    // A bad row is counted as a fault and named below, where a debug build would stop at the first.
    const BadJumpAssertionsOff countedOnly;
    std::string failures;
    for (u8 slot = 0; slot < kCharacterSlotCount; ++slot) {
        for (const Held& held : kHeld) {
            const std::string what = "slot " + std::to_string(slot) + " holding " + held.name + ": ";
            clearAddressSpaceFaults();
            u32 doneAfter = 0;
            u8 pose = 0;
            std::string broken;
            {
                LogCapture log;
                broken = win(slot, held.word, doneAfter, pose);
                for (const std::string& line : log.lines())
                    failures += what + "logged " + line + "\n";
            }
            if (!broken.empty())
                failures += what + broken + "\n";
            else if (doneAfter == 0)
                failures += what + "the pose never finished (mode " + std::to_string(rec8(0, F::kMode)) +
                            ", action " + std::to_string(rec8(0, F::kAction)) + ")\n";
            if (pose == 0xFF)
                failures += what + "never entered its win pose\n";
        }
    }
    clearAddressSpaceFaults();
    EXPECT_EQ(failures, "");
}

// Slots 2 and 3 keep the pose a held button picks where their tables have it; a pose their tables
// lack plays as no button does: one drawn anew from the slot's own choice.
TEST_F(WinPoseMatrixTest, SlotsTwoAndThreeKeepTheHeldButtonsPoseOrDrawTheirOwn) {
    struct Case {
        u8 slot;
        u16 word;
        int pose; // +0x2C4 as the pose plays; -1: drawn from the slot's choice
    };
    const Case cases[] = {
        {2, 0x0100, 2},  {2, 0x0200, 4},  {2, 0x0400, 6},  {2, 0x1000, 8}, {2, 0x2000, 10},
        {2, 0x4000, -1}, {2, 0, -1},      {3, 0x0100, 2},  {3, 0x0200, 4}, {3, 0x0400, 6},
        {3, 0x1000, 8},  {3, 0x2000, -1}, {3, 0x4000, -1}, {3, 0, -1},
    };
    // The poses each slot's choice draws: slot 2's 1 to 5, slot 3's 0 to 4.
    const std::set<int> kDrawn[2] = {{2, 4, 6, 8, 10}, {0, 2, 4, 6, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE("slot " + std::to_string(c.slot) + " word " + std::to_string(c.word));
        std::set<int> shown;
        for (const u16 seed : {0x1234, 0x0001, 0x7777, 0xBEEF, 0x4242, 0x0F0F, 0x5A5A, 0x0102}) {
            pair(c.slot, 0);
            write16(workRamGlobal(W::kRandomState), seed);
            setRec16(1, F::kVitality, 0xFFFF);
            gCpu.A6 = record(1);
            enterDefeatMode();
            write8(workRamGlobal(W::kRoundOver), 1);
            int pose = -1;
            for (u32 frame = 1; frame <= 30 && pose < 0; ++frame) {
                setRec16(0, F::kRawInputPrevious, rec16(0, F::kRawInput));
                setRec16(0, F::kRawInput, c.word);
                ASSERT_EQ(battleFrame(), "");
                if (rec8(0, F::kMode) == 8 && rec8(0, F::kAction) == 6)
                    pose = rec8(0, F::kByte2C4);
            }
            ASSERT_GE(pose, 0) << "the pose never started";
            if (c.pose >= 0) {
                EXPECT_EQ(pose, c.pose);
            } else {
                EXPECT_EQ(kDrawn[c.slot - 2].count(pose), 1u) << pose;
            }
            shown.insert(pose);
        }
        if (c.pose < 0) {
            EXPECT_GT(shown.size(), 1u) << "the same pose with every random state";
        }
    }
}

// The knock-out's freeze holds the pose back whatever is held; only the wait for a button to let go
// counts against the pose's own time.
TEST_F(WinPoseMatrixTest, Slot21sPoseWaitsOutTheFreezeThenEndsInItsOwnTimeWhileAButtonIsHeld) {
    constexpr u8 kFreeze = 0x90;
    constexpr u32 kPoseLength = 60;
    pair(21, 0);
    setRec16(1, F::kVitality, 0xFFFF);
    gCpu.A6 = record(1);
    enterDefeatMode();
    write8(workRamGlobal(W::kRoundOver), 1);
    write8(workRamGlobal(W::kPlayersDoneMask), 0);
    write8(workRamGlobal(W::kLayerOverride), kFreeze);
    u32 freezeOver = 0, done = 0;
    for (u32 frame = 1; frame <= kFreeze + 4 * kPoseLength && done == 0; ++frame) {
        setRec16(0, F::kRawInputPrevious, rec16(0, F::kRawInput));
        setRec16(0, F::kRawInput, 0x4000);
        ASSERT_EQ(battleFrame(), "") << frame;
        // The round flow's count of the freeze.
        if (const u8 left = byteAt(W::kLayerOverride); left != 0) {
            write8(workRamGlobal(W::kLayerOverride), left - 1);
            if (left == 1)
                freezeOver = frame;
        }
        if ((byteAt(W::kPlayersDoneMask) & 1) != 0)
            done = frame;
    }
    ASSERT_NE(freezeOver, 0u) << "the pose was done during the freeze";
    ASSERT_NE(done, 0u) << "the pose never finished";
    EXPECT_GT(done, freezeOver) << "done during the freeze";
    EXPECT_EQ(rec8(0, F::kSubState), 2) << "the pose went on while the button was held";
    // Let go, the pose shows.
    for (u32 frame = 0; frame < 3; ++frame) {
        setRec16(0, F::kRawInputPrevious, rec16(0, F::kRawInput));
        setRec16(0, F::kRawInput, 0);
        ASSERT_EQ(battleFrame(), "");
    }
    EXPECT_GT(rec8(0, F::kSubState), 2) << "still waiting with nothing held";
    EXPECT_LE(done, freezeOver + kPoseLength + 4);
}

} // namespace
} // namespace win_pose_matrix_test
