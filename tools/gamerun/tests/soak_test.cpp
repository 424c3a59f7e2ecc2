// The soak's reading of the game's lines, its counts and verdict, and its scripted player, fed
// lines as the game and the test mode print them.

#include "tools/gamerun/soak.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <unistd.h>

#include <map>
#include <string>
#include <vector>

namespace {

using gamerun::kFramesPerMinute;
using gamerun::SoakFrame;
using gamerun::SoakLineKind;
using gamerun::SoakScript;
using gamerun::SoakTally;

// A frame line as the game prints it, with the fields the soak reads.
std::string frameLine(u32 frame, s32 play, u32 credits0, u32 credits1 = 0) {
    return "frame " + std::to_string(frame) + " load 4 boards 100 phase 3 poll 1 play " +
           std::to_string(play) + " online 1 varika coins " + std::to_string(credits0) + " 0 credits " +
           std::to_string(credits0) + " " + std::to_string(credits1) +
           " host coins 0 0 credits 7 7 wram credits 7 7";
}

TEST(SoakFrameLine, ReadsThePlayStateAndThePlatformsCreditsOnly) {
    struct Case {
        std::string line;
        bool read;
        u32 frame;
        s32 play, poll;
        u32 credits0, credits1;
    };
    const Case cases[] = {
        {frameLine(300, 2, 3, 1), true, 300, 2, 1, 3, 1},
        // The host link's and the work RAM's credits are not the platform's.
        {"frame 9 load 4 boards 5 phase 3 poll 1 play 1 online 1 varika coins 0 0 credits 0 0 host coins 0 0 "
         "credits 5 5 wram credits 6 6",
         true, 9, 1, 1, 0, 0},
        // The platform system is up, its I/O link not yet.
        {"frame 40 load 3 boards 0 phase 3 poll 0 play 1 online 1 varika coins 0 0 credits 0 0 host coins 0 "
         "0 "
         "credits 0 0 wram credits 0 0",
         true, 40, 1, 0, 0, 0},
        // Before the platform system exists.
        {"frame 1 load - boards - phase - poll - play - online - varika - host coins 0 0 credits 0 0 wram "
         "credits 0 0",
         true, 1, -1, -1, 0, 0},
        {"frame 12 load 4 boards 5 phase 3 poll 1 play 1 online 1 varika coins 0 0 credits 2", false, 0, 0, 0,
         0, 0},
        {"frame 12 load 4 boards 5 phase 3 play 1 online 1 varika coins 0 0 credits 2 0 host", false, 0, 0, 0,
         0, 0},
        {"frame x load 4", false, 0, 0, 0, 0, 0},
        {"frame 0 load 4 boards 5 phase 3 poll 1 play 1 online 1 varika coins 0 0 credits 1 1 host", false, 0,
         0, 0, 0, 0},
        {"frame 5 load 4 boards 5 phase 3 poll 1 play 1 online 1 varika coins 0 0 credits -1 0 host", false,
         0, 0, 0, 0, 0},
        {"[info] frame 5 play 1", false, 0, 0, 0, 0, 0},
        {"", false, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const std::optional<SoakFrame> frame = gamerun::parseSoakFrame(c.line);
        ASSERT_EQ(frame.has_value(), c.read) << c.line;
        if (!frame)
            continue;
        EXPECT_EQ(frame->frame, c.frame) << c.line;
        EXPECT_EQ(frame->play, c.play) << c.line;
        EXPECT_EQ(frame->poll, c.poll) << c.line;
        EXPECT_EQ(frame->credits[0], c.credits0) << c.line;
        EXPECT_EQ(frame->credits[1], c.credits1) << c.line;
    }
}

TEST(SoakLines, TellBusErrorsAndFaultsFromRoutineOutput) {
    const std::pair<const char*, SoakLineKind> cases[] = {
        {"[warning] jvs: address 0: no good reply (length -1, status -1)", SoakLineKind::BusError},
        {"[error] jvs: the bus failed (state -3); the link waits for its close", SoakLineKind::BusError},
        {"[warning] jvs: addressing failed 2 times", SoakLineKind::BusError},
        {"[error] varika: the I/O board or its bus failed: the game ends with I/O error 1",
         SoakLineKind::Fault},
        {"[error] game: screen-last.png: no picture was presented", SoakLineKind::Fault},
        {"==4242==ERROR: AddressSanitizer: heap-use-after-free on address 0x6020", SoakLineKind::Fault},
        {"==4242==ERROR: LeakSanitizer: detected memory leaks", SoakLineKind::Fault},
        {"engine/core/a.cpp:12:7: runtime error: signed integer overflow", SoakLineKind::Fault},
        {"Fatal error.: Shader compile failed.", SoakLineKind::Fault},
        {"[warning] testmode: TestModeLaungage\\Laungage_jpn_sjis.txt: the language file cannot be read; no "
         "texts",
         SoakLineKind::Fault},
        {"[warning] gpu: pixel shader routine 0x00000000 is not registered", SoakLineKind::Other},
        {"[warning] audio: no audio device: ALSA: Couldn't open audio device; sound is discarded",
         SoakLineKind::Other},
        {"[info] game: the board's images and the settings are in (coin setting 0)", SoakLineKind::Other},
        {"ALSA lib pcm.c:2666:(snd_pcm_open_noupdate) Unknown PCM default", SoakLineKind::Other},
        // A word in a routine line is not a report.
        {"[info] jvs: link open", SoakLineKind::Other},
        {"screen main row 0 keys 000", SoakLineKind::Other},
    };
    for (const auto& [line, kind] : cases)
        EXPECT_EQ(gamerun::classifySoakLine(line), kind) << line;
}

TEST(SoakTally, CountsFramesCreditsAndFightsOverGameStarts) {
    // Two game processes. Play states as the platform system moves them; credits rise with coins
    // and fall with starts.
    const std::vector<std::vector<std::pair<s32, u32>>> processes = {
        {{-1, 0},
         {0, 0},
         {1, 0},
         {1, 1},
         {1, 2},
         {2, 1},
         {3, 1},
         {3, 2},
         {5, 2},
         {6, 2},
         {2, 1},
         {3, 1},
         {5, 1},
         {3, 1},
         {5, 1},
         {6, 1},
         {7, 1},
         {1, 1}},
        // The new process starts with fewer credits than the last one ended with: no rise, no fall.
        {{-1, 0}, {1, 0}, {1, 3}, {2, 2}},
    };
    SoakTally tally;
    for (const auto& process : processes) {
        tally.gameStarted();
        u32 frame = 0;
        for (const auto& [play, credits] : process)
            tally.frame(*gamerun::parseSoakFrame(frameLine(++frame, play, credits)));
    }
    EXPECT_EQ(tally.frames(), 22u);
    EXPECT_EQ(tally.gameStarts(), 2u);
    EXPECT_EQ(tally.credits(), 2u + 1 + 3);
    EXPECT_EQ(tally.fights(), 2u);
    // Plays and games are the shell's: the play states alone count none.
    EXPECT_EQ(tally.playsStarted(), 0u);
    EXPECT_EQ(tally.gamesPlayed(), 0u);
    // Both pools count.
    SoakTally pools;
    pools.gameStarted();
    for (const auto& [a, b] : std::vector<std::pair<u32, u32>>{{0, 0}, {1, 0}, {1, 1}, {0, 2}})
        pools.frame(SoakFrame{1, 1, {a, b}});
    EXPECT_EQ(pools.credits(), 3u);
}

TEST(SoakTally, CountsPlaysAndGamesFromTheShellsPlayStartsAndEnds) {
    // Each case: the shell's "commands" answers as the soak reads them after each game process,
    // and the plays started, games played and play ends without a start they make.
    const struct {
        const char* name;
        std::vector<std::string> answers;
        u32 started, played, endsWithoutStart;
    } cases[] = {
        {"one play to its end", {"commands 253 0 8"}, 1, 1, 0},
        {"a second player joins: two starts, both end", {"commands 0 1 8 9"}, 2, 2, 0},
        // Both plays end at once with the first slot's end twice: the link counts plays, not slots.
        {"starts and ends interleaved", {"commands 1 0 9 8 2 10 0 254 8"}, 4, 4, 0},
        {"a play left for the test mode never ends",
         {"commands 0 1 8 12 14", "commands 0 1 8 12 14 0 8"},
         3,
         2,
         0},
        {"an end without a start seen", {"commands 8 0 8 9"}, 1, 1, 2},
        // Every answer lists every byte so far: only the new ones count.
        {"answers read again", {"commands 0", "commands 0", "commands 0 8", "commands 0 8"}, 1, 1, 0},
        // A process's last end reached the shell after its answer; the next answer brings it.
        {"an end after its process's answer", {"commands 0 1 8", "commands 0 1 8 9 0"}, 3, 2, 0},
        {"bad answers count nothing", {"commands 0 x", "error unknown command", "", "commands 256"}, 0, 0, 0},
        {"idle bytes and the test mode's leave are no plays", {"commands 253 254 14 13 12"}, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SoakTally tally;
        for (const std::string& answer : c.answers) {
            tally.gameStarted();
            tally.shellCommands(answer);
        }
        EXPECT_EQ(tally.playsStarted(), c.started) << c.name;
        EXPECT_EQ(tally.gamesPlayed(), c.played) << c.name;
        EXPECT_EQ(tally.playEndsWithoutStart(), c.endsWithoutStart) << c.name;
        EXPECT_LE(tally.gamesPlayed(), tally.playsStarted()) << c.name;
        // The summary shows the same figures; an end without a start only when there is one.
        const std::vector<std::string> summary = tally.summary(1, 1);
        const std::string counts = "plays started " + std::to_string(c.started) +
                                   ", fights 0, games played " + std::to_string(c.played);
        ASSERT_GE(summary.size(), 2u);
        EXPECT_NE(summary[1].find(counts), std::string::npos) << c.name << ": " << summary[1];
        EXPECT_EQ(summary[1].find("play ends without a start") != std::string::npos, c.endsWithoutStart != 0)
            << c.name << ": " << summary[1];
    }
}

TEST(SoakTally, PassesOnlyWithoutFaultsBusErrorsLostCoinsOrGrowth) {
    constexpr u64 kMiB = 1 << 20;
    struct Case {
        const char* name;
        u32 coins, credits;
        std::vector<std::string> lines;
        // How the game ended: expected by the soak, and what it left with the shell.
        bool expectedEnd;
        const char* gameResult;
        // Memory at the first minute and at the last sample, and that sample's frame.
        u64 minuteBytes, endBytes;
        u32 endFrame;
        bool passed;
        const char* verdict;
    };
    const Case cases[] = {
        {"clean",
         4,
         4,
         {"[info] game: in"},
         true,
         "value GameResult 0",
         100 * kMiB,
         104 * kMiB,
         7200,
         true,
         "soak: passed"},
        {"a lost coin", 4, 3, {}, true, "value GameResult 0", 0, 0, 0, false, "1 coins without a credit"},
        {"a credit from nowhere",
         1,
         2,
         {},
         true,
         "value GameResult 0",
         0,
         0,
         0,
         false,
         "1 credits without a coin"},
        {"a bus warning",
         1,
         1,
         {"[warning] jvs: address 0: no good reply (length -1, status -1)"},
         true,
         "value GameResult 0",
         0,
         0,
         0,
         false,
         "1 bus error"},
        {"an error", 1, 1, {"[error] game: lost"}, true, "value GameResult 0", 0, 0, 0, false, "1 fault"},
        {"an end nobody asked for", 1, 1, {}, false, "value GameResult 0", 0, 0, 0, false, "1 fault"},
        {"a bus failure the soak stopped",
         1,
         1,
         {},
         true,
         "value GameResult -3",
         0,
         0,
         0,
         false,
         "1 bus error"},
        {"growth", 1, 1, {}, true, "value GameResult 0", 100 * kMiB, 150 * kMiB, 5400, false, "memory grew"},
        {"growth of a big game under the share",
         1,
         1,
         {},
         true,
         "value GameResult 0",
         400 * kMiB,
         420 * kMiB,
         5400,
         true,
         "soak: passed"},
        {"growth under the floor",
         1,
         1,
         {},
         true,
         "value GameResult 0",
         100 * kMiB,
         115 * kMiB,
         5400,
         true,
         "soak: passed"},
        // Too short a watch to judge.
        {"growth too early",
         1,
         1,
         {},
         true,
         "value GameResult 0",
         100 * kMiB,
         150 * kMiB,
         5399,
         true,
         "soak: passed"},
    };
    for (const Case& c : cases) {
        SoakTally tally;
        tally.gameStarted();
        u32 credits = 0;
        tally.frame(SoakFrame{1, 1, {0, 0}});
        for (u32 i = 0; i < c.credits; ++i)
            tally.frame(SoakFrame{2 + i, 1, {++credits, 0}});
        for (u32 i = 0; i < c.coins; ++i)
            tally.coinDropped();
        for (const std::string& line : c.lines)
            tally.gameLine(line);
        if (c.minuteBytes != 0) {
            tally.memory(kFramesPerMinute, {c.minuteBytes, c.minuteBytes});
            tally.memory(c.endFrame, {c.endBytes, c.endBytes + kMiB});
        }
        tally.gameEnded(c.expectedEnd, c.gameResult, "why");
        EXPECT_EQ(tally.passed(), c.passed) << c.name;
        std::string verdict;
        for (const std::string& line : tally.summary(2, 60))
            if (line.rfind("soak: passed", 0) == 0 || line.rfind("soak: FAILED", 0) == 0)
                verdict = line;
        EXPECT_NE(verdict.find(c.verdict), std::string::npos) << c.name << ": " << verdict;
        if (c.minuteBytes != 0) {
            EXPECT_EQ(tally.peakBytes(), c.endBytes + kMiB) << c.name;
        }
    }
}

TEST(SoakTally, ShowsTheGameThatGrewMostAndKeepsTheFirstFaults) {
    constexpr u64 kMiB = 1 << 20;
    SoakTally tally;
    for (const auto& [minute, end] : std::vector<std::pair<u64, u64>>{{100, 101}, {100, 140}, {90, 95}}) {
        tally.gameStarted();
        tally.memory(kFramesPerMinute, {minute * kMiB, minute * kMiB});
        tally.memory(2 * kFramesPerMinute, {end * kMiB, end * kMiB});
        tally.gameEnded(true, "value GameResult 0", "asked");
    }
    EXPECT_EQ(tally.firstMinuteBytes(), 100 * kMiB);
    EXPECT_EQ(tally.endBytes(), 140 * kMiB);
    EXPECT_EQ(tally.lastFirstMinuteBytes(), 90 * kMiB);
    EXPECT_EQ(tally.lastEndBytes(), 95 * kMiB);
    EXPECT_TRUE(tally.memoryGrew());
    const std::vector<std::string> summary = tally.summary(1, 1);
    EXPECT_NE(
        std::find(summary.begin(), summary.end(),
                  "soak: memory of the game: peak 140.0 MiB; the last game: after its first minute 90.0 "
                  "MiB, at its end 95.0 MiB; the game that grew most: 100.0 MiB to 140.0 MiB"),
        summary.end());
    for (u32 i = 0; i < SoakTally::kKeptFaults + 5; ++i)
        tally.fault("fault " + std::to_string(i));
    EXPECT_EQ(tally.faults(), SoakTally::kKeptFaults + 5);
    ASSERT_EQ(tally.faultLines().size(), SoakTally::kKeptFaults);
    EXPECT_NE(tally.faultLines()[0].find("memory"), std::string::npos);
    EXPECT_EQ(tally.faultLines()[1], "fault 0");
}

TEST(SoakScript, EntersTheTestModeEveryFifteenMinutesOrOnceInAShortSoak) {
    const std::pair<u64, std::vector<u64>> cases[] = {
        {2 * kFramesPerMinute, {5400}},
        {15 * kFramesPerMinute - 1, {(15 * kFramesPerMinute - 1) * 3 / 4}},
        {15 * kFramesPerMinute, {52200}},
        {60 * kFramesPerMinute, {52200, 106200, 160200, 214200}},
    };
    for (const auto& [total, frames] : cases)
        EXPECT_EQ(SoakScript::testModeFrames(total), frames) << total;
}

// The script run against a small model of the cabinet: the platform reads the board from the
// process frame `readyFrame` on; a coin waits on the board until then and becomes a credit
// `creditDelay` frames after it is read; a start press with credits takes one.
struct ScriptRun {
    std::vector<std::pair<u64, std::string>> lines; // soak frame, line
    std::map<std::string, bool> held;
    std::vector<std::string> faults;
    u32 coinsUncredited = 0; // on the board or on their way when the run ended
};

ScriptRun runScript(SoakScript& script, u64 fromFrame, u64 frames, u32 credits, u64 creditDelay = 2,
                    u32 readyFrame = 1) {
    ScriptRun run;
    std::vector<u64> creditAt;
    u32 onBoard = 0;
    for (u64 soakFrame = fromFrame; soakFrame < fromFrame + frames; ++soakFrame) {
        const u32 processFrame = static_cast<u32>(soakFrame - fromFrame + 1);
        const bool ready = processFrame >= readyFrame;
        for (; ready && onBoard > 0; --onBoard)
            creditAt.push_back(soakFrame + creditDelay);
        for (auto it = creditAt.begin(); it != creditAt.end();)
            if (*it <= soakFrame) {
                ++credits;
                it = creditAt.erase(it);
            } else {
                ++it;
            }
        const SoakFrame frame{processFrame, 1, {credits, 0}, ready ? 1 : 0};
        for (const std::string& line : script.onFrame(frame, soakFrame)) {
            run.lines.emplace_back(soakFrame, line);
            if (line.rfind("io coin 0 ", 0) == 0) {
                ++onBoard;
                continue;
            }
            const std::string name = line.substr(12, line.rfind(' ') - 12);
            const bool on = line.size() > 3 && line.compare(line.size() - 3, 3, " on") == 0;
            if (on == run.held[name])
                run.faults.push_back("switch " + name + " set twice the same way at frame " +
                                     std::to_string(soakFrame));
            run.held[name] = on;
            if (on && name.find(".start") != std::string::npos && credits > 0)
                --credits;
        }
    }
    run.coinsUncredited = onBoard + static_cast<u32>(creditAt.size());
    return run;
}

TEST(SoakScript, BuysCreditsWhenLowNeverInTheQuietFramesAndLetsGoOfWhatItPresses) {
    const u64 total = 2 * kFramesPerMinute;
    const u64 testMode = SoakScript::testModeFrames(total)[0];
    SoakScript script(total, 7);
    script.gameStarted();
    const ScriptRun run = runScript(script, 1, testMode - 1, 0);
    EXPECT_TRUE(run.faults.empty()) << run.faults.front();

    u32 coins = 0, starts = 0, moves = 0;
    u64 lastCoin = 0;
    for (const auto& [frame, line] : run.lines) {
        if (line.rfind("io coin 0 ", 0) == 0) {
            ++coins;
            EXPECT_TRUE(line == "io coin 0 0" || line == "io coin 0 1") << line;
            EXPECT_LT(frame + SoakScript::kQuietFrames, testMode) << "a coin in the quiet frames";
            EXPECT_GE(frame, lastCoin + 120) << "coins too close together";
            lastCoin = frame;
        } else if (line.find(".start on") != std::string::npos) {
            ++starts;
        } else if (line.find(" on") != std::string::npos) {
            ++moves;
        }
    }
    EXPECT_GE(coins, 3u);
    EXPECT_GE(starts, 10u);
    EXPECT_GE(moves, 100u);
    // Both sides move, and every move the script could make comes up.
    for (const char* side : {"a.", "b."})
        for (const char* move : {"up", "down", "left", "right", "push1", "push6"})
            EXPECT_TRUE(run.held.count(std::string(side) + move)) << side << move;

    // With credits enough it buys none.
    SoakScript rich(total, 7);
    rich.gameStarted();
    for (const auto& [frame, line] : runScript(rich, 1, 2000, 200).lines)
        EXPECT_NE(line.rfind("io coin", 0), 0u) << frame;
}

// While the platform starts, a credit can take many frames: the script drops no second coin and
// presses no start before the first coin's credit comes.
TEST(SoakScript, ACoinWaitsForItsCreditWhileThePlatformStarts) {
    const u64 total = 10 * kFramesPerMinute;
    SoakScript script(total, 5);
    script.gameStarted();
    const u64 delay = 2500;
    const ScriptRun run = runScript(script, 1, delay + 400, 0, delay);
    std::vector<u64> coins, starts;
    for (const auto& [frame, line] : run.lines) {
        if (line.rfind("io coin 0 ", 0) == 0)
            coins.push_back(frame);
        else if (line.find(".start on") != std::string::npos)
            starts.push_back(frame);
    }
    ASSERT_GE(coins.size(), 2u) << "a next coin once the credit came";
    // The credit comes `delay` frames after the coin; the next coin no sooner.
    EXPECT_GE(coins[1], coins[0] + delay);
    for (u64 start : starts)
        EXPECT_FALSE(start > coins[0] && start < coins[0] + delay)
            << "a start at " << start << " before the credit";
}

// The platform reads no coin until its I/O link is up, which in a fast run takes thousands of
// frames: a coin dropped before then may still be on the board when the soak ends, and counts as
// lost though the next game would take it. The script waits for the link, in the first game and
// in the one started again after the test mode, however late the link comes.
TEST(SoakScript, DropsCoinsOnlyOnceThePlatformReadsTheBoard) {
    const struct {
        const char* name;
        u64 total;
        bool afterTestMode; // the process the test mode's leave started
        u32 readyFrame;
        u32 coinsAtLeast;
    } cases[] = {
        {"the first game, the link up at once", 3 * kFramesPerMinute, false, 60, 3},
        {"the first game, a slow link", 3 * kFramesPerMinute, false, 3000, 3},
        {"after the test mode, the link up before the quiet frames", 3 * kFramesPerMinute, true, 1500, 1},
        {"after the test mode, the link up in the quiet frames", 3 * kFramesPerMinute, true, 2500, 0},
        {"after the test mode, the link up after the end", 3 * kFramesPerMinute, true, 3000, 0},
        {"after the test mode in a longer soak", 10 * kFramesPerMinute, true, 2700, 3},
    };
    for (const auto& c : cases) {
        SoakScript script(c.total, 11);
        script.gameStarted();
        u64 from = 1;
        if (c.afterTestMode) {
            // The first game up to the test switch, then the game started again a frame later.
            const u64 testMode = SoakScript::testModeFrames(c.total)[0];
            script.onFrame(SoakFrame{1, 1, {5, 0}, 1}, testMode);
            ASSERT_TRUE(script.inTestMode()) << c.name;
            script.gameStarted();
            from = testMode + 1;
        }
        // Up to the last frame before the soak stops the game.
        const ScriptRun run = runScript(script, from, c.total - from, 0, 2, c.readyFrame);
        u32 coins = 0;
        for (const auto& [frame, line] : run.lines) {
            if (line.rfind("io coin 0 ", 0) != 0)
                continue;
            ++coins;
            EXPECT_GE(frame - from + 1, c.readyFrame) << c.name << ": a coin before the board is read";
        }
        EXPECT_GE(coins, c.coinsAtLeast) << c.name;
        EXPECT_EQ(run.coinsUncredited, 0u) << c.name;
    }
}

TEST(SoakScript, HandsTheCabinetToTheTestModeAndPressesStartUntilItLeaves) {
    const u64 total = 2 * kFramesPerMinute;
    const u64 testMode = SoakScript::testModeFrames(total)[0];
    SoakScript script(total, 3);
    script.gameStarted();
    // Up to the frame before, in the game; some buttons are held then.
    ScriptRun run = runScript(script, 1, testMode - 1, 5);
    EXPECT_FALSE(script.inTestMode());
    const std::vector<std::string> entry = script.onFrame(SoakFrame{u32(testMode), 1, {5, 0}}, testMode);
    ASSERT_FALSE(entry.empty());
    EXPECT_EQ(entry.back(), "io switch 0 test on");
    for (size_t i = 0; i + 1 < entry.size(); ++i) {
        EXPECT_NE(entry[i].find(" off"), std::string::npos) << entry[i];
        run.held[entry[i].substr(12, entry[i].rfind(' ') - 12)] = false;
    }
    for (const auto& [name, on] : run.held)
        EXPECT_FALSE(on) << name << " still held when the test mode comes";
    EXPECT_TRUE(script.inTestMode());
    // The game's last frames before it hands over: nothing more.
    EXPECT_TRUE(script.onFrame(SoakFrame{u32(testMode + 1), 1, {5, 0}}, testMode + 1).empty());

    const std::pair<const char*, std::vector<std::string>> screens[] = {
        {"screen main row 0 keys 000", {"io switch 0 test off", "io switch 0 a.start on"}},
        {"screen main row 0 keys 000", {}}, // the press not yet seen
        {"screen main row 0 keys 010", {"io switch 0 a.start off"}},
        {"screen sound row 2 keys 010", {}},
        {"screen sound row 2 keys 000", {"io switch 0 a.start on"}}, // a menu further down
        {"screen main row 2 keys 010", {"io switch 0 a.start off"}},
    };
    for (const auto& [line, expected] : screens)
        EXPECT_EQ(script.onTestModeScreen(line), expected) << line;
    EXPECT_EQ(script.onTestModeScreen("screen main row 0 keys 000"),
              std::vector<std::string>{"io switch 0 a.start on"});
    // The test mode left and the game starts again: the held start button goes off first.
    EXPECT_EQ(script.gameStarted(), std::vector<std::string>{"io switch 0 a.start off"});
    EXPECT_FALSE(script.inTestMode());
    // No second visit in a short soak; the last frames before the end buy no coins.
    const ScriptRun after = runScript(script, testMode + 2, total - testMode - 2, 0);
    for (const auto& [frame, line] : after.lines) {
        EXPECT_NE(line, "io switch 0 test on") << frame;
        if (line.rfind("io coin", 0) == 0) {
            EXPECT_LT(frame + SoakScript::kQuietFrames, total) << frame;
        }
    }
}

// After the test switch the game hands over within SoakHandOver::kFrames of the frames that read
// the board with the service up. A fast run's first thousands of frames pass before the I/O link is
// up; a switch turned on then is taken once the link is, and those frames do not count.
TEST(SoakHandOver, CountsOnlyTheFramesThatReadTheBoardWithTheServiceUp) {
    using gamerun::SoakHandOver;
    struct Stretch {
        u32 frames;
        s32 poll;
        s32 play;
    };
    const struct {
        const char* name;
        std::vector<Stretch> stretches;
        double secondsPerFrame;
        u32 lateAt; // the frame the fault comes at; 0: none
        const char* fault;
    } cases[] = {
        {"the link up", {{5000, 1, 2}}, 0.001, SoakHandOver::kFrames + 1, "ran on 600 frames"},
        {"the link up after the switch",
         {{3000, 0, 1}, {5000, 1, 1}},
         0.0003,
         3000 + SoakHandOver::kFrames + 1,
         "ran on 600 frames"},
        {"before the platform system",
         {{2000, -1, -1}, {5000, 1, 1}},
         0.001,
         2000 + SoakHandOver::kFrames + 1,
         "ran on 600 frames"},
        {"the board read, the service not yet up",
         {{2000, 1, 0}, {5000, 1, 3}},
         0.001,
         2000 + SoakHandOver::kFrames + 1,
         "ran on 600 frames"},
        {"the link down a while",
         {{300, 1, 1}, {2000, 0, 1}, {5000, 1, 1}},
         0.001,
         2000 + SoakHandOver::kFrames + 1,
         "ran on 600 frames"},
        // An eighth of a second a frame: 120 s are past at frame 961.
        {"the link never up", {{2000, 0, 1}}, 0.125, 961, "did not read the I/O board in 120 s"},
        {"the link lost for good", {{100, 1, 1}, {2000, 0, 1}}, 0.125, 961, "did not hand over in 120 s"},
        {"a slow game that reads the board", {{SoakHandOver::kFrames, 1, 1}}, 0.1, 0, ""},
    };
    for (const auto& c : cases) {
        SoakHandOver handOver;
        const double start = 50;
        handOver.switchedOn(start);
        u32 n = 0, lateAt = 0;
        std::string fault;
        for (const Stretch& stretch : c.stretches)
            for (u32 i = 0; i < stretch.frames && lateAt == 0; ++i) {
                ++n;
                fault = handOver.frame(SoakFrame{n, stretch.play, {}, stretch.poll},
                                       start + n * c.secondsPerFrame);
                if (!fault.empty())
                    lateAt = n;
            }
        EXPECT_EQ(lateAt, c.lateAt) << c.name;
        EXPECT_NE(fault.find(c.fault), std::string::npos) << c.name << ": " << fault;
    }
    // A second switch starts the wait afresh.
    SoakHandOver handOver;
    handOver.switchedOn(0);
    for (u32 n = 1; n <= SoakHandOver::kFrames; ++n)
        ASSERT_EQ(handOver.frame(SoakFrame{n, 1, {}, 1}, 1), "");
    handOver.switchedOn(500);
    EXPECT_EQ(handOver.frame(SoakFrame{1, 1, {}, 1}, 501), "");
}

TEST(SoakMemory, ReadsThisProcesssResidentMemory) {
    const std::optional<gamerun::SoakMemory> memory = gamerun::readProcessMemory(getpid());
    ASSERT_TRUE(memory.has_value());
    EXPECT_GT(memory->rssBytes, 1u << 20);
    EXPECT_GE(memory->peakBytes, memory->rssBytes);
    EXPECT_FALSE(gamerun::readProcessMemory(-5).has_value());
}

} // namespace
