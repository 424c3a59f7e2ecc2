// The runner with a stand-in game: a small script that shows what it was given and ends as told.

#include "tests/support/peer_process.h"
#include "tests/support/temp_folder.h"

#include "tools/gamerun/end_reason.h"
#include "tools/gamerun/tests/reaped.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class GameRun : public ::testing::Test {
protected:
    // A game that prints its folder, arguments and settings, then ends with `code` on SIGTERM, or
    // at once with `endAtOnce`.
    std::string writeGame(int code, bool endAtOnce) {
        const std::string path = mFolder.path("game.sh");
        std::ofstream script(path);
        script << "#!/bin/sh\n"
               << "echo \"game in $(pwd) args $*\"\n"
               << "echo \"game settings $PLATFORM_RUNTIME_DIR $SAVE_DATA_ROOT $SERIAL_PORT_COM2 "
                  "$IOBOARD_KEY_BRIDGE\"\n";
        if (endAtOnce)
            script << "exit " << code << "\n";
        else
            script << "trap 'echo game stops; exit " << code << "' TERM\n"
                   << "echo game waits\n"
                   << "while true; do sleep 0.05; done\n";
        script.close();
        chmod(path.c_str(), 0755);
        return path;
    }
    // A game that ends with `code` on SIGTERM, after `body`.
    std::string writeWaitingGame(int code, const std::string& body) {
        const std::string path = mFolder.path("game.sh");
        std::ofstream script(path);
        script << "#!/bin/sh\n"
               << "trap 'echo game stops; exit " << code << "' TERM\n"
               << body << "echo game waits\n"
               << "while true; do sleep 0.05; done\n";
        script.close();
        chmod(path.c_str(), 0755);
        return path;
    }
    void start(const std::vector<std::string>& arguments) {
        std::vector<std::string> args{GAMERUN_PROGRAM, "--run", mFolder.path("run")};
        args.insert(args.end(), arguments.begin(), arguments.end());
        mRun = std::make_unique<PeerProcess>(args, PeerProcess::Output::WithErrors);
        ASSERT_TRUE(mRun->running());
    }
    // The process ids the runner reported for its simulators.
    std::vector<pid_t> simulatorIds() {
        std::vector<pid_t> ids;
        for (const std::string& line : mRun->lines()) {
            const size_t at = line.find(" ready (pid ");
            if (line.rfind("gamerun: ", 0) == 0 && at != std::string::npos)
                ids.push_back(static_cast<pid_t>(std::stol(line.substr(at + 12))));
        }
        return ids;
    }
    pid_t simulatorId(const std::string& name) {
        for (const std::string& line : mRun->lines()) {
            const std::string start = "gamerun: " + name + " ready (pid ";
            if (line.rfind(start, 0) == 0)
                return static_cast<pid_t>(std::stol(line.substr(start.size())));
        }
        return -1;
    }
    bool sawLine(const std::string& text) {
        for (const std::string& line : mRun->lines())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    TempFolder mFolder{"gamerun"};
    std::unique_ptr<PeerProcess> mRun;
};

TEST_F(GameRun, TheGameRunsInItsFolderBesideEverySimulatorAndLinesReachThem) {
    // A runtime object or a picture left by an earlier run must not be there for this one.
    for (const char* stale : {"run/rt/stale", "run/shots/screen-000300.png"}) {
        fs::create_directories(fs::path(mFolder.path(stale)).parent_path());
        std::ofstream(mFolder.path(stale)) << "old";
    }
    start({"--game", writeGame(7, false), "--shell", "Resolution=1", "--", "--frames", "5"});
    ASSERT_GE(mRun->waitForPrefix("game waits", 0, 120000), 0);

    const std::string run = mFolder.path("run");
    EXPECT_TRUE(sawLine("game in " + run + " args --shots shots --shot-every 5 --frames 5"));
    EXPECT_TRUE(sawLine("game settings " + run + "/rt " + run + "/save " + run + "/rt/com2 " + run +
                        "/rt/ioboard-1.control"));
    for (const char* file : {"vqx7/bank0.bin", "vqx7/bank3.bin", "vqx7/sprg.bin", "vqx7/smpl.bin",
                             "nativePC/Varika/rtt_sd.rtex", "nativePC/Varika/Varika_system_BM_HQ_NOMIP.tex",
                             "nativePC/arc/game.arc", "nativePC/system/app_shader/AppShaderPackage.mfx"})
        EXPECT_TRUE(fs::exists(run + "/" + file)) << file;
    EXPECT_FALSE(fs::exists(run + "/rt/stale"));
    EXPECT_FALSE(fs::exists(run + "/shots/screen-000300.png"));
    EXPECT_TRUE(fs::file_size(run + "/data.log") > 0);
    for (const char* folder : {"save", "shots", "resource"})
        EXPECT_TRUE(fs::is_directory(run + "/" + folder)) << folder;
    EXPECT_EQ(simulatorIds().size(), 5u);
    // The simulators' own output goes to their logs, not to the runner's.
    for (const char* log :
         {"shellsim.log", "ioboard_sim.log", "jvsbus.log", "cardreader.log", "kivrasim.log"}) {
        std::ifstream in(run + "/" + log);
        std::string first;
        std::getline(in, first);
        EXPECT_EQ(first.rfind("ready", 0), 0u) << log;
    }
    EXPECT_FALSE(sawLine("shell: ready"));

    ASSERT_TRUE(mRun->send("shell get Resolution"));
    EXPECT_GE(mRun->waitForPrefix("shell: value Resolution 1", 0, 20000), 0);
    ASSERT_TRUE(mRun->send("shell get CoinCredit"));
    EXPECT_GE(mRun->waitForPrefix("shell: value CoinCredit 1", 0, 20000), 0);
    ASSERT_TRUE(mRun->send("io coin 0 0"));
    EXPECT_GE(mRun->waitForPrefix("io: ok 1", 0, 20000), 0);
    ASSERT_TRUE(mRun->send("reader x"));
    EXPECT_GE(mRun->waitForPrefix("gamerun: no simulator \"reader\"", 0, 20000), 0);

    // A termination stops the game first; its code is the run's, and every simulator is gone.
    const std::vector<pid_t> simulators = simulatorIds();
    ASSERT_TRUE(mRun->sendSignal(SIGTERM));
    EXPECT_EQ(mRun->awaitExitStatus(60000), 7);
    EXPECT_TRUE(sawLine("game stops"));
    for (pid_t id : simulators) {
        errno = 0;
        EXPECT_EQ(kill(id, 0), -1) << id;
        EXPECT_EQ(errno, ESRCH) << id;
    }
}

TEST_F(GameRun, TheGamesOwnEndEndsTheRunWithItsCode) {
    start({"--game", writeGame(4, true), "--without", "kivrasim", "--without", "cardreader"});
    EXPECT_EQ(mRun->awaitExitStatus(120000), 4);
    EXPECT_EQ(simulatorIds().size(), 3u);
    EXPECT_FALSE(sawLine("kivrasim ready"));
    // Without arguments after "--" the game gets only the pictures' defaults.
    EXPECT_TRUE(sawLine("game in " + mFolder.path("run") + " args --shots shots --shot-every 5"));
    EXPECT_FALSE(sawLine("shot-every 5 -"));
    // The shell's side of the game's end.
    EXPECT_TRUE(sawLine("shell: commands"));
    EXPECT_TRUE(sawLine("shell: value GameResult absent"));
    EXPECT_TRUE(sawLine("gamerun: the game ended by itself without a result for the shell (exit code 4)"));
}

// The shell starts the game again after a test-mode visit it was told was left, and only then.
TEST_F(GameRun, TheGameIsStartedAgainOnlyAfterItLeftTheTestMode) {
    struct Case {
        const char* mode;
        int starts;
    };
    const Case cases[] = {
        {"visit", 2},  // left the test mode: started again, which then ends by itself with 3
        {"stuck", 1},  // entered and never left: the run ends with the game
        {"player", 1}, // GameResult 0 without the test mode is player 1's hand-back
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(mFolder.path("run"));
        start({"--game", TEST_MODE_GAME, "--without", "kivrasim", "--without", "cardreader", "--", c.mode});
        const int expectedCode = c.starts == 2 ? 3 : 0;
        EXPECT_EQ(mRun->awaitExitStatus(120000), expectedCode) << c.mode;
        int started = 0;
        for (const std::string& line : mRun->lines())
            started += line.rfind("gamerun: game started (pid ", 0) == 0 ? 1 : 0;
        EXPECT_EQ(started, c.starts) << c.mode;
        EXPECT_EQ(sawLine("gamerun: the test mode was left: the game is started again (start 2)"),
                  c.starts == 2)
            << c.mode;
        EXPECT_EQ(sawLine("stand-in game: " + std::string(c.mode) + " done"), true) << c.mode;
        EXPECT_EQ(sawLine("stand-in game ends by itself"), c.starts == 2) << c.mode;
    }
}

TEST_F(GameRun, ASimulatorThatEndsIsReapedAndNamedWithWhatTheGameDoes) {
    start({"--game", writeWaitingGame(7, "")});
    ASSERT_GE(mRun->waitForPrefix("game waits", 0, 120000), 0);
    struct Case {
        const char* name;
        const char* line; // sent to gamerun (empty: the signal instead)
        int signal;
        const char* says;
    };
    const Case cases[] = {
        {"kivrasim", "", SIGKILL, "was killed by signal 9 (Killed): the game loses the network service"},
        {"cardreader", "card quit", 0, "exited with code 0: the game reads its cards through the JVS bus"},
        {"shellsim", "", SIGTERM, "the game plays on without the platform shell"},
        {"ioboard_sim", "", SIGKILL, "was killed by signal 9 (Killed): without its I/O board the game takes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const pid_t pid = simulatorId(c.name);
        ASSERT_GT(pid, 0);
        const size_t from = mRun->lineCount();
        if (c.signal != 0)
            ASSERT_EQ(kill(pid, c.signal), 0);
        else
            ASSERT_TRUE(mRun->send(c.line));
        const std::string start = std::string("gamerun: ") + c.name + " (pid " + std::to_string(pid) + ") ";
        const int at = mRun->waitForPrefix(start, from, 20000);
        ASSERT_GE(at, 0);
        EXPECT_NE(mRun->line(static_cast<size_t>(at)).find(c.says), std::string::npos)
            << mRun->line(static_cast<size_t>(at));
        EXPECT_TRUE(reaped(pid));
    }
    // This game does not take the I/O failure path: that is said too.
    EXPECT_GE(mRun->waitForPrefix("gamerun: the game still runs 5 s after ioboard_sim ended", 0, 30000), 0);

    const pid_t bus = simulatorId("jvsbus");
    ASSERT_TRUE(mRun->sendSignal(SIGTERM));
    EXPECT_EQ(mRun->awaitExitStatus(60000), 7);
    EXPECT_TRUE(reaped(bus));
    // The shell has gone: nothing is asked of it at the end.
    EXPECT_FALSE(sawLine("shell: commands"));
    // Simulators stopped at the end are not reported as lost.
    EXPECT_FALSE(sawLine("gamerun: jvsbus (pid"));
}

TEST_F(GameRun, AnAnswerNeverLandsInsideALineOfTheGame) {
    // The game writes half a line and ends it only once told to, with an answer in between.
    const std::string go = mFolder.path("go");
    start({"--game", writeWaitingGame(0, "printf 'frame 1 begins'\n"
                                         "while [ ! -f " +
                                             go +
                                             " ]; do sleep 0.02; done\n"
                                             "echo ' and ends'\n")});
    ASSERT_GE(mRun->waitForPrefix("gamerun: game started", 0, 120000), 0);
    ASSERT_TRUE(mRun->send("shell get Resolution"));
    const int answer = mRun->waitForPrefix("shell: value Resolution", 0, 20000);
    ASSERT_GE(answer, 0);
    EXPECT_EQ(mRun->line(static_cast<size_t>(answer)), "shell: value Resolution 0");
    std::ofstream(go) << "go";
    EXPECT_GE(
        mRun->waitFor([](const std::string& line) { return line == "frame 1 begins and ends"; }, 0, 20000),
        0);
    ASSERT_TRUE(mRun->sendSignal(SIGTERM));
    EXPECT_EQ(mRun->awaitExitStatus(60000), 0);
}

TEST_F(GameRun, AStopReachesTheTestModeTheGameWaitsFor) {
    // As the game does during the hand-over: a termination is taken note of, and the game waits
    // for the test mode to end, then ends.
    start({"--game", writeWaitingGame(0, "trap 'echo game waits for the test mode' TERM\n"
                                         // It says so once it runs as a program of its own.
                                         "sh -c 'echo \"test mode $$\"; exec sleep 600' & t=$!\n"
                                         "while kill -0 $t 2>/dev/null; do wait $t; done\n"
                                         "echo test mode ended; exit 5\n")});
    const int at = mRun->waitForPrefix("test mode ", 0, 120000);
    ASSERT_GE(at, 0);
    const pid_t testMode = static_cast<pid_t>(std::stol(mRun->line(static_cast<size_t>(at)).substr(10)));
    ASSERT_TRUE(mRun->sendSignal(SIGTERM));
    const int status = mRun->awaitExitStatus(60000);
    if (!reaped(testMode))
        kill(testMode, SIGKILL);
    EXPECT_EQ(status, 5);
    EXPECT_TRUE(sawLine("test mode ended"));
}

TEST_F(GameRun, ASignalBeforeTheGameStartsEndsTheRunAndStartsNothingMore) {
    start({"--game", writeWaitingGame(0, "")});
    // data.log is opened as the data tools begin: the signal comes while they run.
    const std::string dataLog = mFolder.path("run/data.log");
    for (int i = 0; i < 12000 && !fs::exists(dataLog); ++i)
        usleep(10000);
    ASSERT_TRUE(fs::exists(dataLog));
    ASSERT_TRUE(mRun->sendSignal(SIGTERM));
    EXPECT_EQ(mRun->awaitExitStatus(60000), 128 + SIGTERM);
    EXPECT_TRUE(sawLine("gamerun: stopped by signal 15 before the game started"));
    EXPECT_FALSE(sawLine("gamerun: game started"));
    for (pid_t id : simulatorIds())
        EXPECT_TRUE(reaped(id)) << id;
}

TEST_F(GameRun, DataOnlyWritesTheRunFolderAndStartsNothing) {
    // No game runs: the last run's pictures stay.
    fs::create_directories(mFolder.path("run/shots"));
    std::ofstream(mFolder.path("run/shots/screen-last.png")) << "kept";
    start({"--data-only"});
    EXPECT_EQ(mRun->awaitExitStatus(120000), 0);
    EXPECT_TRUE(fs::exists(mFolder.path("run/vqx7/sprg.bin")));
    EXPECT_TRUE(fs::exists(mFolder.path("run/nativePC/arc/game.arc")));
    // Test mode entered from the game finds its texts and music in the game's folder.
    EXPECT_GT(fs::file_size(mFolder.path("run/TestModeLaungage/Laungage_jpn_sjis.txt")), 0u);
    EXPECT_TRUE(fs::exists(mFolder.path("run/testBGM09.wav")));
    EXPECT_TRUE(simulatorIds().empty());
    EXPECT_FALSE(sawLine("game started"));
    EXPECT_TRUE(fs::exists(mFolder.path("run/shots/screen-last.png")));
}

// The soak against stand-in games that go wrong: it says so, ends with 1 and never hangs.
TEST_F(GameRun, ASoakFailsOnAGameThatEndsByItselfOrRunsOnAfterTheTestSwitch) {
    const std::string frame =
        "frame $i load - boards - phase - poll - play - online - varika - host coins 0 0 "
        "credits 0 0 wram credits 0 0";
    const std::string readingFrame =
        "frame $i load 4 boards $i phase 3 poll 1 play 1 online 1 varika coins 0 0 "
        "credits 9 0 host coins 0 0 credits 9 0 wram credits 9 0";
    struct Case {
        const char* name;
        std::string body;
        const char* soakMinutes;
        std::vector<std::string> shows;
    };
    const Case cases[] = {
        {"ends",
         "i=0\nwhile [ $i -lt 5 ]; do i=$((i+1)); echo \"" + frame +
             "\"; done\necho '[error] game: broken'\nexit 3\n",
         "1",
         {"soak: FAILED", "game starts 3", "[error] game: broken", "the soak gave up after 3 ends in a row",
          "exit code 3"}},
        // It reads the board with its service up, and still does not hand over.
        {"runs on",
         "trap 'exit 0' TERM\ni=0\nwhile true; do i=$((i+1)); echo \"" + readingFrame + "\"; done\n",
         "0.05",
         {"soak: FAILED", "game starts 1", "the game ran on 600 frames after the test switch",
          "test mode visits 0"}},
    };
    for (const Case& c : cases) {
        const std::string game = mFolder.path("soak-game.sh");
        std::ofstream(game) << "#!/bin/sh\n" << c.body;
        chmod(game.c_str(), 0755);
        start({"--game", game, "--without", "kivrasim", "--without", "cardreader", "--soak", c.soakMinutes});
        EXPECT_EQ(mRun->awaitExitStatus(120000), 1) << c.name;
        for (const std::string& text : c.shows)
            EXPECT_TRUE(sawLine(text)) << c.name << ": " << text;
    }
}

TEST_F(GameRun, HelpSaysTheGameIsStartedAgainAfterTheTestMode) {
    start({"--help"});
    EXPECT_EQ(mRun->awaitExitStatus(20000), 0);
    EXPECT_TRUE(sawLine("usage: gamerun"));
    // The words of the line a restart prints, its start number as N.
    std::string restart = gamerun::restartLine(2);
    restart = restart.substr(restart.find(": ") + 2);
    restart.replace(restart.rfind('2'), 1, "N");
    EXPECT_TRUE(sawLine(restart)) << restart;
}

TEST_F(GameRun, BadOptionsEndItWithCode2) {
    for (const std::vector<std::string>& bad :
         std::vector<std::vector<std::string>>{{"--shell", "Resolution"},
                                               {"--shell", "Resolution=x"},
                                               {"--without", "shellsim"},
                                               {"--soak", "x"},
                                               {"--soak", "0"},
                                               {"--soak", "-2"},
                                               {"--soak", "2m"},
                                               {"--soak", "1", "--soak-seed", "-1"},
                                               {"--frobnicate"}}) {
        start(bad);
        EXPECT_EQ(mRun->awaitExitStatus(20000), 2) << bad[0] << " " << bad.back();
    }
}

} // namespace
