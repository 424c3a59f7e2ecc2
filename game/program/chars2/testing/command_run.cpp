#include "game/program/chars2/testing/command_run.h"

#include "game/program/base/player_fields.h"

#include <gtest/gtest.h>

namespace chars2 {

using F = board::PlayerField;

int CommandRunTest::commandMove() {
    const u8 action = rec8(0, F::kAction);
    return rec8(0, F::kMode) == 0 && (action == 0x0E || action == 0x10) ? rec8(0, F::kWakeUpMove) : -1;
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
        if ((run.move = commandMove()) >= 0)
            break;
    }
    if (run.move < 0)
        return run;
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
    run.ended = untilNeutral(600 - frames, observe);
    return run;
}

} // namespace chars2
