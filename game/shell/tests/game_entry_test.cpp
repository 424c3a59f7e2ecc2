// The program entry's pieces: its options, the display size, the settings of the hand-over, and
// the test-mode hand-over itself beside the platform-shell simulator. The hand-over installs and
// destroys heaps, so this file runs in the start-up test program, a process of its own.

#include "game/shell/game_entry.h"

#include "engine/core/memory/allocator.h"
#include "port/ipc/tests/runtime_folder_fixture.h"
#include "port/sys/filesystem.h"
#include "port/sys/process.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_env.h"
#include "tests/support/shell_simulator.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

TEST(GameOptions, TakesFramesPicturesAndTheFrameLogAndRefusesAnythingElse) {
    // The defaults are what the parser must give for options not named, so a row lists its values
    // up to the last one that differs. Refused rows need no values.
    struct Case {
        std::vector<const char*> argv;
        bool accepted;
        u32 frames = 0;
        const char* shots = "";
        u32 shotEvery = 5;
        bool frameLog = false;
        bool fast = false;
        bool help = false;
    };
    // The frame count goes up to 4294967295, the largest 32-bit value; one more is refused instead
    // of wrapping to 0. The picture interval runs from 1 to 86400. A flag takes no value, so the
    // "1" after --fast is refused as an argument of its own, and --help does not excuse a bad
    // option after it.
    const Case cases[] = {
        {{"game"}, true, 0, "", 5, false},
        {{"game", "--frames", "3"}, true, 3, "", 5, false},
        {{"game", "--frames", "4294967295"}, true, 4294967295u, "", 5, false},
        {{"game", "--frames", "0"}, false},
        {{"game", "--frames", "5e9"}, false},
        {{"game", "--frames", "4294967296"}, false},
        {{"game", "--frames"}, false},
        {{"game", "--window"}, false},
        // gamerun's defaults first, then what the person asked: the later option wins.
        {{"game", "--shots", "shots", "--shot-every", "5", "--shot-every", "1", "--frame-log"},
         true,
         0,
         "shots",
         1,
         true},
        {{"game", "--shots", "a", "--shots", "b"}, true, 0, "b", 5, false},
        {{"game", "--shot-every", "86400"}, true, 0, "", 86400, false},
        {{"game", "--shot-every", "86401"}, false},
        {{"game", "--shot-every", "0"}, false},
        {{"game", "--shot-every"}, false},
        {{"game", "--shots", ""}, false},
        {{"game", "--shots"}, false},
        {{"game", "--frames", "2", "--fast"}, true, 2, "", 5, false, true},
        {{"game", "--fast", "1"}, false},
        {{"game", "--help"}, true, 0, "", 5, false, false, true},
        {{"game", "--frames", "2", "-h"}, true, 2, "", 5, false, false, true},
        {{"game", "--help", "--bogus"}, false},
    };
    for (const Case& c : cases) {
        GameEntryOptions options;
        // No row gives 77. An accepted line must replace it, with 0 when --frames is absent, and a
        // refused line must leave it, even if a valid option came before the bad one.
        options.frames = 77;
        std::string error;
        const bool accepted =
            parseGameOptions(static_cast<int>(c.argv.size()), c.argv.data(), options, error);
        EXPECT_EQ(accepted, c.accepted) << c.argv.back();
        if (accepted) {
            EXPECT_EQ(options.frames, c.frames) << c.argv.back();
            EXPECT_EQ(options.record.shotsFolder, c.shots) << c.argv.back();
            EXPECT_EQ(options.record.shotEverySeconds, c.shotEvery) << c.argv.back();
            EXPECT_EQ(options.record.frameLog, c.frameLog) << c.argv.back();
            EXPECT_EQ(options.fast, c.fast) << c.argv.back();
            EXPECT_EQ(options.help, c.help) << c.argv.back();
        } else {
            EXPECT_FALSE(error.empty()) << c.argv.back();
            EXPECT_EQ(options.frames, 77u) << c.argv.back();
        }
    }
}

TEST(GameEntry, ResolutionZeroIs640x480AndAnyOtherValue1280x768) {
    // 0 and 1 are the values that pass without a word; 2, 3 and the largest value take the large
    // size and are logged.
    for (const u32 resolution : {0u, 1u, 2u, 3u, 0xFFFFFFFFu}) {
        LogCapture log;
        const WindowSize size = windowSizeFor(resolution);
        EXPECT_EQ(size.width, resolution != 0 ? 1280 : 640) << resolution;
        EXPECT_EQ(size.height, resolution != 0 ? 768 : 480) << resolution;
        // A value the shell does not have is said, with the size it gave.
        EXPECT_EQ(log.count("game: Resolution " + std::to_string(resolution) +
                            " is neither 0 (640 x 480) nor 1 (1280 x 768): 1280 x 768 is used"),
                  resolution > 1 ? 1u : 0u)
            << resolution;
    }
}

TEST(GameEntry, TheHandOverWaitsThreeSecondsUnlessTheSettingSaysOtherwise) {
    {
        // With a name alone the variable is taken away for the block, so a value set outside the
        // test cannot change the default seen here.
        ScopedEnv unset("GAME_HAND_OVER_WAIT_MS");
        EXPECT_EQ(handOverWaitMs(), 3000u);
    }
    {
        ScopedEnv set("GAME_HAND_OVER_WAIT_MS", "25");
        EXPECT_EQ(handOverWaitMs(), 25u);
    }
    {
        ScopedEnv bad("GAME_HAND_OVER_WAIT_MS", "soon");
        LogCapture log;
        // Text that is not a number falls back to the default wait, and the log names the
        // variable.
        EXPECT_EQ(handOverWaitMs(), 3000u);
        EXPECT_TRUE(log.contains("GAME_HAND_OVER_WAIT_MS"));
    }
}

TEST(GameEntry, TheTestModeProgramIsTheSettingsPathOrTestBesideTheGame) {
    {
        ScopedEnv set("TEST_MODE_PROGRAM", "/opt/cabinet/bin/test");
        // The path comes back with backslashes, the separator used for the engine's paths.
        EXPECT_EQ(testModeProgramPath(), "\\opt\\cabinet\\bin\\test");
    }
    ScopedEnv unset("TEST_MODE_PROGRAM");
    const std::string self = port::ownProgramPath();
    // Cutting the program's own path at its last backslash leaves its folder: \a\b\game gives
    // \a\b\test.
    EXPECT_EQ(testModeProgramPath(), self.substr(0, self.rfind('\\')) + "\\test");
}

// A test-mode stand-in: appends a line (its folder and arguments) to `log` each time it runs and
// exits with `code`.
std::string writeStandIn(const TempFolder& folder, const std::string& log, int code) {
    const std::string path = folder.path() + "/test";
    std::ofstream script(path);
    // The folder and the arguments are filled in by the shell when the script runs, not when it is
    // written. The log's path is written in at once, between single quotes, so it must not contain
    // one.
    script << "#!/bin/sh\necho \"ran in $(pwd) with $*\" >> '" << log << "'\nexit " << code << "\n";
    // Closed before anyone runs it: the text must be on disk, and Linux refuses to execute a file
    // that is still open for writing.
    script.close();
    ::chmod(path.c_str(), 0755);
    return path;
}

u32 linesOf(const std::string& path) {
    // A file that does not exist gives 0 lines, which is how a test sees that the script did not
    // run.
    std::ifstream in(path);
    u32 lines = 0;
    for (std::string line; std::getline(in, line);)
        ++lines;
    return lines;
}

TEST(GameEntry, TheHandOverTellsTheShellRunsTheTestModeOnceByItsPathAndWritesGameResult) {
    // With the game's pictures' folder the test mode keeps its screen there too.
    ScopedRuntimeFolder runtime;
    TempFolder folder("gameentry");
    const std::string log = folder.path() + "/ran.log";
    ScopedEnv program("TEST_MODE_PROGRAM", writeStandIn(folder, log, 5));
    // No wait, so the test does not spend the default three seconds.
    ScopedEnv wait("GAME_HAND_OVER_WAIT_MS", "0");
    ShellSimulator shell;
    ASSERT_TRUE(shell.running());

    // The program runs in the folder given, not in this process's current one.
    const std::string shots = folder.path() + "/shots";
    // The result is the program's own exit code, 5 here, a value that a failed start, which gives
    // 0, cannot be mistaken for.
    EXPECT_EQ(runTestModeHandOver(port::toEnginePath(folder.path()), shots), 5);
    EXPECT_EQ(linesOf(log), 1u);
    std::ifstream ran(log);
    std::string line;
    std::getline(ran, line);
    // The one line proves both the working folder and the argument: the picture's name is built
    // from the folder passed as the second parameter.
    EXPECT_EQ(line, "ran in " + folder.path() + " with --screenshot " + shots + "/test-mode.png");
    EXPECT_EQ(shell.command("wait-commands 2 5000"), "commands 12 14");
    // The published result stays 0 although the program ended with 5; the exit code goes to the
    // caller alone.
    EXPECT_EQ(shell.command("get GameResult"), "value GameResult 0");
    // The heap it made for the link is gone again.
    for (u32 category = 1; category < kAllocatorTableSize; ++category)
        EXPECT_EQ(allocatorTableEntry(category), staticDefaultAllocator()) << category;
}

TEST(GameEntry, AMissingTestModeProgramFailsItsStartAndIsNeverLookedUpOnTheSearchPath) {
    ScopedRuntimeFolder runtime;
    TempFolder folder("gameentry");
    // A "test" on the search path must not be the one run.
    const std::string log = folder.path() + "/ran.log";
    // Its exit code 0 equals the result of a failed start, so the result could not give a wrong
    // run away; the empty log does.
    writeStandIn(folder, log, 0);
    ScopedEnv path("PATH", folder.path() + ":/usr/bin:/bin");
    // The missing file has the same last name, "test", as the script on the search path, so a
    // lookup by name alone would find and run the script.
    ScopedEnv program("TEST_MODE_PROGRAM", folder.path() + "/missing/test");
    ScopedEnv wait("GAME_HAND_OVER_WAIT_MS", "0");
    ShellSimulator shell;
    ASSERT_TRUE(shell.running());
    LogCapture capture;

    EXPECT_EQ(runTestModeHandOver(), 0);
    EXPECT_EQ(linesOf(log), 0u);
    EXPECT_TRUE(capture.contains("missing"));
    // The shell gets the same two commands as after a run that worked, so a failed start does not
    // leave it waiting.
    EXPECT_EQ(shell.command("wait-commands 2 5000"), "commands 12 14");
    EXPECT_EQ(shell.command("get GameResult"), "value GameResult 0");
}

TEST(GameEntry, AStopWhileTheTestModeRunsEndsItWholeAndTellsTheShellOfNoLeave) {
    ScopedRuntimeFolder runtime;
    TempFolder folder("gameentry");
    const std::string ready = folder.path() + "/ready";
    const std::string saved = folder.path() + "/saved";
    // A test mode that finishes its save when asked to end, and runs on until then.
    const std::string path = folder.path() + "/test";
    // The trap is set before the ready file appears, so a stop sent after that finds it in place.
    // The save comes 0.1 s after the signal, and a program killed at once would leave no "whole".
    // The unnamed stream closes at the end of the statement, before the file is run.
    std::ofstream(path) << "#!/bin/sh\ntrap 'sleep 0.1; echo whole > \"" << saved
                        << "\"; exit 0' TERM\ntouch \"" << ready << "\"\nwhile :; do sleep 0.05; done\n";
    ::chmod(path.c_str(), 0755);
    ScopedEnv program("TEST_MODE_PROGRAM", path);
    ScopedEnv wait("GAME_HAND_OVER_WAIT_MS", "0");
    ShellSimulator shell;
    ASSERT_TRUE(shell.running());

    // The signal handler's request, once the test mode is up.
    std::thread stopper([&ready] {
        // The limit lets this thread end even if the script does not start. The stop is requested
        // in either case, so the join below is not held up for ever.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!std::filesystem::exists(ready) && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        requestGameStop();
    });
    const auto start = std::chrono::steady_clock::now();
    const s32 result = runTestModeHandOver();
    // Joined before the request is cleared; otherwise a late request could be set after the
    // clearing and stop a later test's hand-over.
    stopper.join();
    clearGameStopRequest();
    EXPECT_EQ(result, 0);
    // The script loops without end, so returning within this time shows that the stop, not the
    // script, ended the wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    std::ifstream in(saved);
    std::string line;
    EXPECT_TRUE(std::getline(in, line) && line == "whole");
    // Command 14, which follows 12 in the other hand-overs, must be absent after a stop.
    EXPECT_EQ(shell.command("settle 2000"), "commands 12");
}

} // namespace
