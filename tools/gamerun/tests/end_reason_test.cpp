#include "tools/gamerun/end_reason.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(GameEndReason, NamesTheCauseTheGameLeftWithTheShell) {
    struct Case {
        const char* gameResult;
        bool stopped;
        const char* starts;
    };
    const Case cases[] = {
        {"value GameResult -3", false, "the I/O failed: the I/O board or the card-reader bus"},
        {"value GameResult -2", false, "a coin mechanism reported a fault"},
        {"value GameResult 0", false, "player 1 handed the cabinet back"},
        {"value GameResult 2", false, "player 2 handed the cabinet back"},
        {"value GameResult 7", false, "the test mode was left"},
        {"value GameResult absent", false, "the game ended by itself without a result"},
        {"", false, "the game ended by itself without a result"},
        {"value GameResult x3", false, "the game ended by itself without a result"},
        // A stop the runner asked for is that, whatever an earlier game left in the shell.
        {"value GameResult -3", true, "the game was asked to stop"},
    };
    for (const Case& c : cases) {
        const std::string reason = gamerun::gameEndReason(c.gameResult, c.stopped, 1);
        EXPECT_EQ(reason.rfind(c.starts, 0), 0u) << c.gameResult << " -> " << reason;
        EXPECT_NE(reason.find("exit code 1"), std::string::npos) << reason;
    }
    EXPECT_NE(gamerun::gameEndReason("value GameResult -3", false, 0).find("(GameResult -3, exit code 0)"),
              std::string::npos);
}

} // namespace
