/*
 * Plays input frame by frame and reads record 0 after each one to tell which command move runs.
 * commandMove is the probe the other helpers share: playUntilMove and runCommand feed words until
 * it answers, and runCommand goes on to follow the move to its end. The computer runs use whole
 * fights instead, either collecting the moves seen or comparing the final memory of two runs.
 */
#include "game/program/chars2/testing/command_run.h"

#include "game/program/base/player_fields.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/players/player_record.h"

#include <gtest/gtest.h>

namespace chars2 {

using F = board::PlayerField;

int CommandRunTest::commandMove() {
    const u8 action = rec8(0, F::kAction);
    // The move number counts only in mode 0 with action 0x0E or 0x10; in other states it is
    // ignored and the answer is -1.
    return rec8(0, F::kMode) == 0 && (action == 0x0E || action == 0x10) ? rec8(0, F::kSpecialMoveNumber) : -1;
}

int CommandRunTest::playUntilMove(const std::vector<u16>& words) {
    for (const u16 w : words) {
        EXPECT_EQ(play({w}), "");
        if (commandMove() >= 0)
            return commandMove();
    }
    return -1;
}

CommandRunTest::CommandRun CommandRunTest::runCommand(const std::vector<u16>& words,
                                                      const std::vector<u16>& during,
                                                      const std::function<void()>& eachFrame) {
    CommandRun run;
    run.shown.start();
    const auto observe = [&] {
        run.shown.observe();
        if (eachFrame)
            eachFrame();
    };
    for (const u16 w : words) {
        EXPECT_EQ(play({w}), "");
        observe();
        // The remaining words are dropped once a move starts, so the state below belongs to its
        // first frame.
        if ((run.move = commandMove()) >= 0)
            break;
    }
    if (run.move < 0)
        return run;
    // The mask also clears the top byte: 0x01020E46 becomes 0x00020E06.
    run.state = rec32(0, F::kRoutine) & 0x00FFFF0Fu;
    run.strength = rec8(0, F::kStrength);
    u32 frames = 0;
    for (const u16 w : during) {
        EXPECT_EQ(play({w}), "");
        observe();
        ++frames;
        if ((rec32(0, F::kRoutine) & 0x00FFFFFF) == 0x000002) {
            run.ended = true;
            return run;
        }
    }
    // The frames already played count towards the limit: ten words in `during` leave 590.
    run.ended = untilNeutral(600 - frames, observe);
    return run;
}

std::string CommandRunTest::computerAgainstIdleHuman(u8 slot, u16 seed, std::set<int>& ran, int pairMove,
                                                     const std::function<void()>& prepare) {
    pair(slot, 0, 700, 480);
    if (prepare)
        prepare();
    setRec8(0, F::kCpuControlled, 1);
    board::write16(board::workRamGlobal(board::WorkRamGlobals::kRandomState), seed);
    fight::InputTimeline idle;
    return runWithMoveLimit(idle, 14400, 600, [&] {
        if (pairMove >= 0 && commandMove() != pairMove) {
            setRec8(0, F::kGaugeModeActive, 0);
            setRec16(0, F::kGaugeDrainTimer, 0);
        }
        setRec16(0, F::kGauge, 144);
        setRec8(0, F::kSetupPermission, 1);
        // Vitality is compared as signed, so a negative value is refilled as well; 59 goes to 144
        // while 60 stays.
        for (u32 n = 0; n < 2; ++n)
            if (static_cast<s16>(rec16(n, F::kVitality)) < 60)
                setRec16(n, F::kVitality, 144);
        if (commandMove() >= 0)
            ran.insert(commandMove());
    });
}

void CommandRunTest::expectTwoComputerRunsAgree(u8 slot) {
    u32 longest = 0;
    ASSERT_EQ(computersFight(slot, 0, longest), "");
    // Copied before SetUp rebuilds the memory for the second fight.
    const std::vector<u8> first = boardMemory();
    SetUp();
    ASSERT_EQ(computersFight(slot, 0, longest), "");
    EXPECT_TRUE(boardMemory() == first);
}

} // namespace chars2
