#include "tools/gamerun/end_reason.h"

#include <gtest/gtest.h>

#include <csignal>

#include <string>

namespace {

TEST(GameEndReason, NamesTheCauseTheGameLeftWithTheShell) {
    struct Case {
        const char* gameResult;
        bool stopped;
        const char* starts;
        bool testModeLeft = false;
    };
    const Case cases[] = {
        {"value GameResult -3", false, "the I/O failed: the I/O board or the card-reader bus"},
        {"value GameResult -2", false, "a coin mechanism reported a fault"},
        {"value GameResult 0", false, "player 1 handed the cabinet back"},
        {"value GameResult 0", false, "the test mode was left", true},
        {"value GameResult 2", false, "player 2 handed the cabinet back"},
        {"value GameResult 7", false, "the test mode was left"},
        {"value GameResult absent", false, "the game ended by itself without a result"},
        {"", false, "the game ended by itself without a result"},
        {"value GameResult x3", false, "the game ended by itself without a result"},
        // A stop the runner asked for is that, whatever an earlier game left in the shell.
        {"value GameResult -3", true, "the game was asked to stop"},
    };
    for (const Case& c : cases) {
        const std::string reason = gamerun::gameEndReason(c.gameResult, c.stopped, 1, c.testModeLeft);
        EXPECT_EQ(reason.rfind(c.starts, 0), 0u) << c.gameResult << " -> " << reason;
        EXPECT_NE(reason.find("exit code 1"), std::string::npos) << reason;
    }
    EXPECT_NE(
        gamerun::gameEndReason("value GameResult -3", false, 0, false).find("(GameResult -3, exit code 0)"),
        std::string::npos);
    // The game's own code for damaged data, when it left no result.
    EXPECT_EQ(gamerun::gameEndReason("value GameResult absent", false, 3, false),
              "the game's data is damaged (the game's log names the file and the fault) (exit code 3)");
    EXPECT_EQ(gamerun::gameEndReason("value GameResult 0", false, 3, false).rfind("player 1", 0), 0u);
    // Killed outright: the signal is named, whatever the shell holds; an exit with code 137 is not.
    EXPECT_EQ(gamerun::gameEndReason("value GameResult absent", false, 137, false, SIGKILL),
              "the game was killed by signal 9 (Killed) (exit code 137)");
    EXPECT_EQ(gamerun::gameEndReason("value GameResult 0", false, 139, false, SIGSEGV),
              "the game was killed by signal 11 (Segmentation fault) (exit code 139)");
    EXPECT_EQ(gamerun::gameEndReason("", false, 137, false).rfind("the game ended by itself", 0), 0u);
}

TEST(RunExitCode, AnIoFailureTheGameReportedFailsTheRun) {
    struct Case {
        const char* gameResult;
        bool stopped;
        int exitCode;
        int runCode;
    };
    const Case cases[] = {
        {"value GameResult -3", false, 0, gamerun::kExitIoFailure},
        {"value GameResult -3", false, 3, 3}, // the game's own failure says more
        {"value GameResult -3", true, 0, 0},  // an earlier game's result, then a stop
        {"value GameResult 0", false, 0, 0},
        {"value GameResult 2", false, 0, 0},
        {"value GameResult absent", false, 143, 143},
        {"", false, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gamerun::runExitCode(c.gameResult, c.stopped, c.exitCode), c.runCode) << c.gameResult;
}

} // namespace

namespace {

TEST(EndedAfterTestMode, OnlyALeaveAfterAnEntryOfThisGameWithACleanExit) {
    struct Case {
        const char* commands;
        size_t from;
        bool stopped;
        int exitCode;
        bool restarts;
    };
    const Case cases[] = {
        {"commands 253 254 12 14", 0, false, 0, true},
        {"commands 13 14", 0, false, 0, true},       // an entry with argument 1
        {"commands 12 14", 0, true, 0, false},       // the runner stopped it
        {"commands 12 14", 0, false, 1, false},      // it failed on the way out
        {"commands 12", 0, false, 0, false},         // never left
        {"commands 14", 0, false, 0, false},         // a leave without an entry
        {"commands 12 14 12", 0, false, 0, false},   // entered again, not left
        {"commands 12 14 0 8", 2, false, 0, false},  // the visit was an earlier game's
        {"commands 12 14 12 14", 2, false, 0, true}, // this game's own visit
        {"commands 0 8", 0, false, 0, false},        // a play and its end
        {"commands", 0, false, 0, false},
        {"commands 12 x 14", 0, false, 0, false},
        {"error no answer", 0, false, 0, false},
        {"", 0, false, 0, false},
        {"commands 12 14", 5, false, 0, false}, // a count past the list
    };
    for (const Case& c : cases)
        EXPECT_EQ(gamerun::endedAfterTestMode(c.commands, c.from, c.stopped, c.exitCode), c.restarts)
            << c.commands << " from " << c.from << " stopped " << c.stopped << " code " << c.exitCode;
}

TEST(EndedAfterTestMode, CountsTheShellsCommands) {
    EXPECT_EQ(gamerun::shellCommandCount("commands 253 12 14"), 3u);
    EXPECT_EQ(gamerun::shellCommandCount("commands"), 0u);
    EXPECT_EQ(gamerun::shellCommandCount("commands 1 300"), 0u);
    EXPECT_EQ(gamerun::shellCommandCount("error no answer"), 0u);
}

} // namespace
