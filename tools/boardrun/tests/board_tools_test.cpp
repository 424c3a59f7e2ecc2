// The board tools as a user runs them: each run a child process, judged by its exit code, its
// messages and the files it leaves.

#include "port/sys/types.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool hasLine(const std::string& text, const std::string& line) {
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

// The names in a folder.
std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
        names.insert(entry.path().filename().string());
    return names;
}

TEST(Boardrun, RefusesInputItCannotUseWithThePathAndTheSystemsReason) {
    const TempFolder dir("boardrun");
    dir.makeFolder("a-folder");
    ASSERT_TRUE(dir.write("huge.bin", ""));
    std::filesystem::resize_file(dir.path("huge.bin"), 1u << 30); // sparse: nothing to read but zeros
    ASSERT_TRUE(dir.write("bad.script", "1 0\n"));
    ASSERT_TRUE(dir.write("bad-coins.script", "1 0 0 x 0\n"));
    const std::string folder = dir.path("a-folder"), missing = dir.path("missing.bin");

    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string message; // a whole line of its errors
    };
    const Case cases[] = {
        {{"--samples", folder}, 2, "boardrun: " + folder + ": cannot read: Is a directory"},
        {{"--input", folder}, 2, "boardrun: " + folder + ": cannot read: Is a directory"},
        {{"--samples", dir.path("huge.bin")},
         2,
         "boardrun: " + dir.path("huge.bin") + ": 1073741824 bytes, more than the 8 MB it may hold"},
        {{"--samples", missing}, 2, "boardrun: " + missing + ": cannot open: No such file or directory"},
        {{"--input", missing}, 2, "boardrun: " + missing + ": cannot open: No such file or directory"},
        {{"--input", dir.path("bad.script")},
         2,
         "boardrun: " + dir.path("bad.script") + ": line 1: expected FRAME PLAYER1 PLAYER2 [COINS1 COINS2]"},
        {{"--input", dir.path("bad-coins.script")},
         2,
         "boardrun: " + dir.path("bad-coins.script") + ": line 1: COINS1 is not a number: x"},
        {{"--game-word", "8=1"}, 2, "boardrun: bad game word (I=V, I 0-7, V 0-255): 8=1"},
        {{"--coin-setting", "11"}, 2, "boardrun: bad coin setting (0-10): 11"},
        {{"--data", folder},
         2,
         "boardrun: " + folder + "/vqx7/bank0.bin: cannot open: No such file or directory"},
        {{"--wav", dir.path("no-folder/sound.wav")},
         2,
         "[error] sound: " + dir.path("no-folder/sound.wav") +
             ": cannot create the WAV file: No such file or directory"},
        {{"--dump", dir.path("no-folder/memory.bin")},
         1,
         "boardrun: " + dir.path("no-folder/memory.bin") + ": cannot create: No such file or directory"},
        {{"--dump", folder}, 1, "boardrun: " + folder + ": cannot write: Is a directory"},
        {{"--png", dir.path("no-folder/frame.png")},
         1,
         "boardrun: " + dir.path("no-folder/frame.png") + ": cannot create: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        std::vector<std::string> args{BOARDRUN_PATH, "--frames", "1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolRun run = runTool(args, dir);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_TRUE(hasLine(run.err, c.message)) << run.err;
        EXPECT_EQ(run.out.find("frames"), c.exitCode == 2 ? std::string::npos : 0) << run.out;
    }
    // No dump left behind, finished or not.
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"a-folder", "bad-coins.script", "bad.script",
                                                          "huge.bin", "tool.err", "tool.out"}));
    EXPECT_EQ(namesIn(folder), std::set<std::string>{});
}

TEST(Boardrun, ShortBanksRunAndSayWhereTheyEnd) {
    const TempFolder dir("boardrun");
    for (const char* bank : {"bank0.bin", "bank1.bin", "bank2.bin", "bank3.bin"})
        ASSERT_TRUE(dir.write(std::string("set/vqx7/") + bank, std::string(256, '\x11')));
    ASSERT_EQ(runTool({SPRGGEN_PATH, dir.path("set/vqx7/sprg.bin")}, dir).exitCode, 0);
    const ToolRun run = runTool({BOARDRUN_PATH, "--frames", "60", "--data", dir.path("set")}, dir);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(hasLine(run.out, "frames 60")) << run.out;
    // The boot fills layer 1 with its blank tile 0x20, 64 bytes a tile.
    EXPECT_TRUE(hasLine(run.err, "[warning] video: graphics bank 1 ends before its tile at offset 0x000800; "
                                 "tiles past its end draw nothing"))
        << run.err;
    EXPECT_EQ(run.err.find("not loaded"), std::string::npos) << run.err;
}

// A coin and start, then no input: side 0's select phases and steps (the word at record 0's
// +0x04: phase in the low byte, step in the high) change on the frames the timers give.
TEST(Boardrun, WithoutInputTheSelectSettlesSide0ByItsTimers) {
    const TempFolder dir("boardrun");
    ASSERT_TRUE(dir.write("start.script", "2000 0 0 1 0\n2010 8 0\n2016 0 0\n"));
    const ToolRun run = runTool({BOARDRUN_PATH, "--frames", "5000", "--input", dir.path("start.script"),
                                 "--watch", "0x8404", "--word", "0x8560", "--word", "0x8562"},
                                dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    struct Change {
        unsigned frame, value;
    };
    std::vector<Change> changes;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        unsigned frame = 0, value = 0;
        // Before the coin at frame 2000 the attraction's fight runs the same record.
        if (std::sscanf(line.c_str(), "frame %u word 08404: %x", &frame, &value) == 2 && frame >= 2000)
            changes.push_back({frame, value});
    }
    ASSERT_GE(changes.size(), 9u) << run.out;
    const unsigned t0 = changes[0].frame; // the cursor placed: phase 0, step 2
    const Change expected[] = {
        {0, 0x0200},    {1200, 0x0400},                 // confirmed by the timer, held
        {1232, 0x0002}, {1233, 0x0202}, {1833, 0x0402}, // the level: 600 frames
        {1865, 0x0004}, {1866, 0x0204}, {2466, 0x0404}, // the speed: 600 frames
        {2498, 0x0006},                                 // finished
    };
    for (unsigned i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(changes[i].frame - t0, expected[i].frame);
        EXPECT_EQ(changes[i].value, expected[i].value);
    }
    EXPECT_TRUE(hasLine(run.out, "word 08560: 0000")) << run.out; // character 0, colour 0
    EXPECT_NE(run.out.find("word 08562: "), std::string::npos);
    const std::size_t level = run.out.find("word 08562: ");
    EXPECT_EQ(run.out.substr(level + 14, 2), "00") << run.out; // level 0 (the low byte)
}

// Tools that write files: a write that fails leaves nothing cut off, and says why.
TEST(BoardTools, AFailedWriteLeavesNoCutOffFileAndSaysWhy) {
    const TempFolder dir("board_tools");
    const std::string vqx7 = dir.path("set/vqx7");
    struct Case {
        std::vector<std::string> args;
        rlim_t fileSizeLimit; // 0: none
        bool folderAtBank2;   // a folder where the third bank goes
        std::string message;  // a whole line of its errors
        std::string folder;   // (relative) holds these names afterwards:
        std::set<std::string> namesLeft;
        std::string wholeBank; // (relative) a bank written whole before the failure
    };
    const Case cases[] = {
        // A full disk in the middle of the first bank: the bank there before stays as it was.
        {{MAKE_BOARD_SET_PATH, "--out", dir.path("set")},
         1u << 20,
         false,
         "make_board_set: " + vqx7 + "/bank0.bin: cannot write: File too large",
         "set/vqx7",
         {"bank0.bin"},
         ""},
        {{MAKE_BOARD_SET_PATH, "--out", dir.path("set")},
         0,
         true,
         "make_board_set: " + vqx7 + "/bank2.bin: cannot write: Is a directory",
         "set/vqx7",
         {"bank0.bin", "bank1.bin", "bank2.bin"},
         "set/vqx7/bank1.bin"},
        {{MAKE_BOARD_SET_PATH, "--out", dir.path("a-file")},
         0,
         false,
         "make_board_set: " + dir.path("a-file") + "/vqx7: cannot create: Not a directory",
         "",
         {},
         ""},
        {{SPRGGEN_PATH, dir.path("sound/sprg.bin")},
         16384,
         false,
         "sprggen: " + dir.path("sound/sprg.bin") + ": cannot write: File too large",
         "sound",
         {},
         ""},
        {{SMPLGEN_PATH, dir.path("samples/smpl.bin")},
         16384,
         false,
         "smplgen: " + dir.path("samples/smpl.bin") + ": cannot write: File too large",
         "samples",
         {},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::filesystem::remove_all(dir.path("set"));
        ASSERT_TRUE(dir.write("set/vqx7/bank0.bin", "an older bank"));
        if (c.folderAtBank2)
            dir.makeFolder("set/vqx7/bank2.bin");
        ASSERT_TRUE(dir.write("a-file", "text"));
        const ToolRun run = runTool(c.args, dir, c.fileSizeLimit);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(hasLine(run.err, c.message)) << run.err;
        if (!c.folder.empty()) {
            EXPECT_EQ(namesIn(dir.path(c.folder)), c.namesLeft);
        }
        if (!c.wholeBank.empty()) {
            EXPECT_EQ(std::filesystem::file_size(dir.path(c.wholeBank)), 8u << 20);
        } else {
            EXPECT_EQ(dir.read("set/vqx7/bank0.bin"), "an older bank");
        }
        EXPECT_EQ(dir.read("a-file"), "text");
    }
}

// The 16-bit samples of a WAV file the tools wrote (a 44-byte header, then the data).
std::vector<s16> wavSamples(const std::string& bytes) {
    std::vector<s16> samples;
    for (size_t i = 44; i + 1 < bytes.size(); i += 2)
        samples.push_back(static_cast<s16>(static_cast<u8>(bytes[i]) | static_cast<u8>(bytes[i + 1]) << 8));
    return samples;
}

TEST(Boardrun, TheSoundSystemsWavIsTheBoardsTimesTheHandedOverGains) {
    const TempFolder dir("boardrun");
    ASSERT_EQ(runTool({SMPLGEN_PATH, dir.path("smpl.bin")}, dir).exitCode, 0);
    const std::vector<std::string> common{BOARDRUN_PATH, "--frames", "90", "--samples", dir.path("smpl.bin")};
    std::vector<std::string> plain = common, mixed = common;
    plain.insert(plain.end(), {"--wav", dir.path("board.wav")});
    mixed.insert(mixed.end(), {"--sound-wav", dir.path("mixed.wav")});
    ASSERT_EQ(runTool(plain, dir).exitCode, 0);
    const ToolRun run = runTool(mixed, dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(hasLine(run.out, "sound " + dir.path("mixed.wav"))) << run.out;

    const std::string board = dir.read("board.wav"), mixedBytes = dir.read("mixed.wav");
    ASSERT_EQ(board.size(), mixedBytes.size());
    EXPECT_EQ(board.substr(0, 44), mixedBytes.substr(0, 44));
    // The default master volume of 50: total 0.5, the stream 25 dB over it, music 1.
    const f64 gain = 0.5 * 0.5 * std::pow(10.0, 1.25);
    const std::vector<s16> in = wavSamples(board), out = wavSamples(mixedBytes);
    ASSERT_GT(in.size(), 90u * 800 * 2 - 1);
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_NEAR(out[i], std::clamp(std::round(in[i] * gain), -32768.0, 32767.0), 1) << i;

    std::vector<std::string> both = mixed;
    both.insert(both.end(), {"--wav", dir.path("board.wav")});
    const ToolRun refused = runTool(both, dir);
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_TRUE(hasLine(refused.err, "boardrun: give --wav or --sound-wav, not both")) << refused.err;
}

} // namespace

namespace {

// The frames at which boardrun's watch reported `offset` taking a value: (frame, value) pairs.
std::vector<std::pair<u32, u32>> watchReports(const std::string& out, const std::string& offset) {
    std::vector<std::pair<u32, u32>> reports;
    const std::string key = " word " + offset + ": ";
    size_t at = 0;
    while ((at = out.find(key, at)) != std::string::npos) {
        const size_t line = out.rfind('\n', at) + 1;
        const u32 frame = static_cast<u32>(std::stoul(out.substr(line + 6, at - line - 6)));
        reports.emplace_back(frame,
                             static_cast<u32>(std::stoul(out.substr(at + key.size(), 4), nullptr, 16)));
        at += key.size();
    }
    return reports;
}

} // namespace

TEST(Boardrun, TheFightBarsSlideIn48PixelsIn24FramesOnceTheRoundIntroStarts) {
    // A coin, the start button, no other input: the first round of the first match.
    const TempFolder dir("boardrun");
    ASSERT_TRUE(dir.write("coin.txt", "2000 0 0 1 0\n2010 0x08 0\n2016 0 0\n"));
    // The round state word, the vitality bar's address word and its y (the first slot the
    // round start takes: A5+0x5C00).
    // Game word 3 = 0: the normal game speed, one game pass a frame (the default speed choice
    // runs extra passes on some frames).
    const ToolRun run =
        runTool({BOARDRUN_PATH, "--frames", "6000", "--game-word", "3=0", "--input", dir.path("coin.txt"),
                 "--watch", "0x800C", "--watch", "0x8152", "--watch", "0xDC16"},
                dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto kept = watchReports(run.out, "08152");
    ASSERT_FALSE(kept.empty()) << run.out;
    EXPECT_EQ(kept.back().second, 0xDC00u);
    // The round start's bar is set up below its place (y 0x130) ...
    const auto ys = watchReports(run.out, "0DC16");
    const auto setUp = std::find_if(ys.rbegin(), ys.rend(), [](auto r) { return r.second == 0x130; });
    ASSERT_NE(setUp, ys.rend()) << run.out;
    // ... while the round state word is at 4, the round intro ...
    u32 roundState = 0;
    for (const auto& r : watchReports(run.out, "0800C"))
        if (r.first <= setUp->first)
            roundState = r.second;
    EXPECT_EQ(roundState, 4u) << run.out;
    // ... and moves up two pixels a frame, from the frame after its wait on.
    std::vector<std::pair<u32, u32>> slide(setUp.base(), ys.end());
    ASSERT_GE(slide.size(), 24u) << run.out;
    slide.resize(24);
    EXPECT_EQ(slide.front().first, setUp->first + 2);
    for (u32 i = 0; i < 24; ++i) {
        EXPECT_EQ(slide[i].first, slide.front().first + i);
        EXPECT_EQ(slide[i].second, 0x12Eu - 2 * i);
    }
}

// The round-flow objects present the round: roundFlowPhase (the byte A5+0x12C, the low byte of the
// watched word) steps 1 to 6 through the round start and the fight start, is 0 during the fight
// and reaches 7 as the round ends (here by time over, nobody pressing anything).
TEST(Boardrun, TheRoundFlowPhaseStepsOneToSixIntoTheFightAndSevenAtTheRoundEnd) {
    const TempFolder dir("boardrun");
    ASSERT_TRUE(dir.write("coin.txt", "2000 0 0 1 1\n2010 0x08 0x08\n2016 0 0\n"));
    const ToolRun run = runTool({BOARDRUN_PATH, "--frames", "10700", "--game-word", "3=0", "--input",
                                 dir.path("coin.txt"), "--watch", "0x812C", "--faults"},
                                dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("faults reads 0 writes 0 calls 0"), std::string::npos) << run.out;
    std::vector<u32> phases;
    std::vector<u32> frames;
    for (const auto& [frame, value] : watchReports(run.out, "0812C")) {
        if (phases.empty() || phases.back() != (value & 0xFF)) {
            phases.push_back(value & 0xFF);
            frames.push_back(frame);
        }
    }
    const std::vector<u32> intro = {1, 2, 3, 4, 5, 6, 0};
    ASSERT_GE(phases.size(), intro.size() + 1) << run.out;
    EXPECT_EQ(std::vector<u32>(phases.begin(), phases.begin() + 7), intro) << run.out;
    EXPECT_EQ(frames[5], frames[4] + 1) << "6 a frame after 5";
    const auto seven = std::find(phases.begin() + 7, phases.end(), 7u);
    ASSERT_NE(seven, phases.end()) << run.out;
    EXPECT_GT(frames[seven - phases.begin()], frames[6] + 60 * 60)
        << "the fight lasts until its time is over";
}

namespace {

// One line of --trace-players.
struct PlayerTraceLine {
    u32 frame, record, state;
    s32 x, y, vitality;
    u32 gauge, event;
};

std::vector<PlayerTraceLine> playerTrace(const std::string& out) {
    std::vector<PlayerTraceLine> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        PlayerTraceLine t{};
        if (std::sscanf(line.c_str(), "frame %u record %u state %x x %d y %d vitality %d gauge %u event %u",
                        &t.frame, &t.record, &t.state, &t.x, &t.y, &t.vitality, &t.gauge, &t.event) == 8)
            lines.push_back(t);
    }
    return lines;
}

// A coin and both starts; side 0 steps the cursor once to a neutral slot (slot 0's own intro
// carries its partner in); then record 0 (facing increasing x, so host 0x20 is
// front and 0x80 back) walks in, holds back while record 1 attacks (host 0x8000, a button), walks
// into record 1 and jumps.
constexpr const char* kFightScript = "2000 0 0 1 1\n2010 0x08 0x08\n2016 0 0\n2100 0x20 0\n2102 0 0\n"
                                     "4665 0x20 0\n4685 0x80 0\n4686 0x80 0x8000\n4688 0x80 0\n4725 0 0\n"
                                     "4765 0x20 0\n4845 0 0\n4865 0x10 0\n4867 0 0\n";

} // namespace

TEST(Boardrun, TheFightersWalkGuardPushAndJumpOnTheirInput) {
    const TempFolder dir("boardrun");
    ASSERT_TRUE(dir.write("fight.txt", kFightScript));
    // Side 0 on the generic fighter's slot 18, which walks and jumps as the neutral character does
    // (the select would give 24).
    const ToolRun run = runTool({BOARDRUN_PATH, "--slots", "18,1", "--frames", "4965", "--game-word", "3=0",
                                 "--input", dir.path("fight.txt"), "--trace-players"},
                                dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err.find("unmapped"), std::string::npos) << run.err;
    const auto trace = playerTrace(run.out);
    ASSERT_FALSE(trace.empty()) << run.out;
    // Record 0 and 1 of each frame.
    std::vector<PlayerTraceLine> r0, r1;
    for (const auto& t : trace)
        (t.record == 0 ? r0 : r1).push_back(t);
    auto at = [](const std::vector<PlayerTraceLine>& lines, u32 frame) {
        const auto it =
            std::find_if(lines.begin(), lines.end(), [frame](const auto& t) { return t.frame == frame; });
        return it != lines.end() ? *it : PlayerTraceLine{};
    };
    // Walking forward 3 pixels a frame into record 1, which the intro's toss left touching it:
    // the body push shares each step, so both move on by half of it.
    EXPECT_EQ(at(r0, 4667).state, 0x02040002u);
    EXPECT_EQ(at(r0, 4677).x - at(r0, 4667).x, 15);
    EXPECT_EQ(at(r1, 4677).x - at(r1, 4667).x, 15);
    // Guarding on back while the other attacks.
    bool guardedDuringAttack = false;
    for (u32 f = 4686; f < 4705; ++f)
        guardedDuringAttack |=
            (at(r0, f).state & 0x00FFFFFF) == 0x000C0002 && (at(r1, f).state & 0x00FFFFFF) == 0x000A0002;
    EXPECT_TRUE(guardedDuringAttack) << run.out;
    // Walking on into the other: the body push keeps them apart and shoves the other along, so
    // record 0 never gets past it nor turns.
    for (u32 f = 4765; f <= 4865; ++f) {
        ASSERT_LT(at(r0, f).x, at(r1, f).x) << f;
        ASSERT_NE(at(r0, f).state, 0x00080002u) << f;
    }
    EXPECT_GT(at(r1, 4845).x, at(r1, 4765).x) << "pushed along";
    EXPECT_GT(at(r0, 4845).x, at(r0, 4765).x + 100);
    // The jump: up and back down to the floor.
    s32 highest = 0;
    for (const auto& t : r0)
        if (t.frame > 4865)
            highest = std::max(highest, t.y);
    EXPECT_EQ(highest, 40 + 84); // 7.125 up, 0.3125 less each frame: the top after 23 frames
    EXPECT_EQ(at(r0, 4965).y, 40);
    for (const auto& t : trace) {
        ASSERT_GE(t.vitality, -1) << t.frame;
        ASSERT_LE(t.vitality, 144) << t.frame;
        ASSERT_LE(t.gauge, 144u) << t.frame;
    }
}

// Slot 0 carries a slot-1 partner in at the round start, holds it and tosses it over its head:
// on either side the two stay on the screen all through the intro (the camera's left edge is at
// 448; the plain intros stand at +96 and +288), neither jumps farther than the hold sets the
// partner, and after it each stands on its own side of the other, facing it.
TEST(Boardrun, TheCarriedInIntroKeepsBothFightersOnTheScreenAndOnTheirSides) {
    const TempFolder dir("boardrun_carry");
    ASSERT_TRUE(dir.write("versus.txt", "2000 0 0 1 1\n2010 0x08 0x08\n2016 0 0\n2100 0 0x80\n2102 0 0\n"));
    constexpr s32 kScreenLeft = 448, kScreenWidth = 384;
    constexpr u32 kAfterIntro = 4560;
    constexpr s32 kHoldReach = 40; // the hold sets the partner this far ahead at once
    for (const char* slots : {"0,1", "1,0"}) {
        SCOPED_TRACE(slots);
        const ToolRun run = runTool({BOARDRUN_PATH, "--slots", slots, "--frames", std::to_string(kAfterIntro),
                                     "--game-word", "3=0", "--input", dir.path("versus.txt"),
                                     "--trace-players", "--hex", "0x840B:1", "--hex", "0x880B:1"},
                                    dir);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        std::map<u32, std::vector<PlayerTraceLine>> byRecord;
        for (const auto& t : playerTrace(run.out))
            if (t.record < 2 && (t.state & 0xFFFF) == 0x0E02)
                byRecord[t.record].push_back(t);
        const auto all = playerTrace(run.out);
        ASSERT_EQ(byRecord.size(), 2u) << "both records ran their intro";
        for (const auto& [record, lines] : byRecord) {
            for (std::size_t i = 0; i < lines.size(); ++i) {
                const PlayerTraceLine& t = lines[i];
                ASSERT_GE(t.x, kScreenLeft) << "record " << record << " frame " << t.frame;
                ASSERT_LT(t.x, kScreenLeft + kScreenWidth) << "record " << record << " frame " << t.frame;
                if (i > 0) {
                    ASSERT_LE(std::abs(t.x - lines[i - 1].x), kHoldReach)
                        << "record " << record << " frame " << t.frame;
                }
            }
        }
        s32 x[2] = {};
        for (const auto& t : all)
            if (t.frame == kAfterIntro && t.record < 2) {
                EXPECT_NE(t.state & 0xFFFF, 0x0E02u) << "record " << t.record << " still in its intro";
                x[t.record] = t.x;
            }
        EXPECT_LT(x[0], x[1]) << "side 0 on the left";
        EXPECT_GE(x[0], kScreenLeft);
        EXPECT_LT(x[1], kScreenLeft + kScreenWidth);
        // Facing 1 looks toward increasing x.
        EXPECT_NE(run.out.find("0840B: 01"), std::string::npos) << run.out.substr(run.out.size() - 200);
        EXPECT_NE(run.out.find("0880B: 00"), std::string::npos);
    }
}
// --trace-objects: a line a frame for each live object of the four families, in the stated form.
TEST(Boardrun, TheObjectTraceNamesEachLiveObjectOfItsFamilyFrameByFrame) {
    const TempFolder dir("boardrun");
    ASSERT_TRUE(dir.write("fight.txt", kFightScript));
    const ToolRun run = runTool({BOARDRUN_PATH, "--frames", "4725", "--game-word", "3=0", "--input",
                                 dir.path("fight.txt"), "--trace-objects"},
                                dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::istringstream in(run.out);
    std::set<std::string> families;
    u32 lines = 0, lastFrame = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("frame ", 0) != 0)
            continue;
        u32 frame = 0, n = 0, type = 0, subtype = 0, state = 0;
        s32 x = 0, y = 0;
        char family[16] = {};
        ASSERT_EQ(std::sscanf(line.c_str(), "frame %u %15s %u type %u subtype %u state %x x %d y %d", &frame,
                              family, &n, &type, &subtype, &state, &x, &y),
                  8)
            << line;
        ASSERT_GE(frame, lastFrame) << line;
        lastFrame = frame;
        families.insert(family);
        ++lines;
        const std::string name = family;
        ASSERT_TRUE(name == "projectile" || name == "effect" || name == "attached" || name == "scene")
            << line;
        ASSERT_LT(n, name == "projectile" ? 24u : name == "effect" ? 32u : 16u) << line;
    }
    EXPECT_GT(lines, 0u) << run.out;
    EXPECT_EQ(families.count("projectile"), 0u) << "nobody threw anything";
    EXPECT_EQ(families.count("effect"), 1u) << "the fight's sparks and the round's pieces";
}

// Record 0 (the generic fighter, as above) walks into record 1 and stands (or holds back) while record
// 1 swings its fist.
std::vector<PlayerTraceLine> swingAtRecord0(u16 record0Held, std::string& failure) {
    const TempFolder dir("boardrun");
    char script[256];
    std::snprintf(script, sizeof script,
                  "2000 0 0 1 1\n2010 0x08 0x08\n2016 0 0\n2100 0x20 0\n2102 0 0\n4665 0x20 0\n4725 0x%X 0\n"
                  "4730 0x%X 0x8000\n"
                  "4732 0x%X 0\n",
                  record0Held, record0Held, record0Held);
    if (!dir.write("swing.txt", script)) {
        failure = "no script";
        return {};
    }
    const ToolRun run = runTool({BOARDRUN_PATH, "--slots", "18,1", "--frames", "4765", "--game-word", "3=0",
                                 "--input", dir.path("swing.txt"), "--trace-players", "--faults"},
                                dir);
    if (run.exitCode != 0)
        failure = run.err;
    else if (run.out.find("faults reads 0 writes 0 calls 0") == std::string::npos)
        failure = run.out;
    std::vector<PlayerTraceLine> record0;
    for (const auto& t : playerTrace(run.out))
        if (t.record == 0)
            record0.push_back(t);
    return record0;
}

TEST(Boardrun, AFistThatLandsTakesItsDamageAndABlockedOneNone) {
    for (u16 held : {0x00, 0x80}) {
        SCOPED_TRACE(held);
        std::string failure;
        const std::vector<PlayerTraceLine> record0 = swingAtRecord0(held, failure);
        ASSERT_EQ(failure, "");
        ASSERT_FALSE(record0.empty());
        EXPECT_EQ(record0.back().frame, 4765u);
        for (const auto& t : record0) {
            if (t.frame < 4665)
                continue; // the round starts before
            if (t.frame < 4735 || held == 0x80) {
                ASSERT_EQ(t.vitality, 144) << t.frame;
            } else {
                ASSERT_EQ(t.vitality, 134) << t.frame;
            }
        }
    }
}

// The round from its intro to its end: both records play the intro (mode 0x0E) while A5+0x10E is
// set and stand when it clears; record 0 (the generic fighter) takes one fist, so at time over record
// 1 wins (victory, 0x0802) and record 0 plays the round-end pose (0x0A02); each pose sets its
// side's bit of A5+0x10B, and then the round flow starts the next round.
TEST(Boardrun, TheRoundRunsFromTheIntroThroughBothPosesIntoTheNextRound) {
    const TempFolder dir("boardrun");
    ASSERT_TRUE(dir.write("round.txt", "2000 0 0 1 1\n2010 0x08 0x08\n2016 0 0\n2100 0x20 0\n2102 0 0\n"
                                       "4665 0x20 0\n4725 0 0\n4730 0 0x8000\n4732 0 0\n"));
    const ToolRun run =
        // Record 0 on the generic fighter's slot 18 (the select's 24 plays its own intro).
        runTool({BOARDRUN_PATH, "--slots", "18,1", "--frames", "11400", "--game-word", "3=0", "--input",
                 dir.path("round.txt"), "--trace-players", "--watch", "0x810A", "--watch", "0x810E",
                 "--faults"},
                dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("faults reads 0 writes 0 calls 0"), std::string::npos);
    // The watched bytes by frame: A5+0x10B (high byte of the word at 0x810A) and A5+0x10E.
    std::vector<std::pair<u32, u32>> doneMask, notInPlay;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);) {
        u32 frame = 0, offset = 0, value = 0;
        if (std::sscanf(line.c_str(), "frame %u word %x: %x", &frame, &offset, &value) != 3)
            continue;
        if (offset == 0x810A)
            doneMask.emplace_back(frame, value >> 8);
        else
            notInPlay.emplace_back(frame, value & 0xFF);
    }
    auto valueAt = [](const std::vector<std::pair<u32, u32>>& changes, u32 frame) {
        u32 v = 0;
        for (const auto& [f, value] : changes)
            if (f <= frame)
                v = value;
        return v;
    };
    const auto trace = playerTrace(run.out);
    ASSERT_FALSE(trace.empty());
    // The first round's intro: every record in mode 0x0E while the round is not in play, or
    // standing once its entrance is over (the generic fighter's ends before the round's call),
    // never back in it; standing on the frame it comes into play.
    u32 introFrames = 0, inPlayFrame = 0;
    bool stood[2] = {};
    for (const auto& t : trace) {
        if (t.frame > 6000)
            break;
        if (t.vitality == 0)
            continue; // before the round's set-up
        if (valueAt(notInPlay, t.frame) != 0) {
            if ((t.state & 0xFFFF) == 0x0002)
                stood[t.record & 1] = true;
            else
                ASSERT_TRUE((t.state & 0xFFFF) == 0x0E02u && !stood[t.record & 1]) << t.frame;
            ++introFrames;
        } else if (inPlayFrame == 0) {
            inPlayFrame = t.frame;
            EXPECT_EQ(t.state & 0x00FFFFFF, 0x00000002u) << t.frame;
        }
    }
    EXPECT_GT(introFrames, 100u);
    ASSERT_NE(inPlayFrame, 0u);
    // The round's end: the winner's victory and the loser's pose, each reporting its side.
    u32 victory = 0, pose = 0;
    for (const auto& t : trace) {
        if (victory == 0 && t.record == 1 && (t.state & 0xFFFF) == 0x0802)
            victory = t.frame;
        if (pose == 0 && t.record == 0 && (t.state & 0xFFFF) == 0x0A02)
            pose = t.frame;
    }
    ASSERT_NE(victory, 0u) << run.out;
    ASSERT_NE(pose, 0u);
    EXPECT_EQ(valueAt(doneMask, victory), 0u);
    u32 bothDone = 0;
    for (const auto& [frame, mask] : doneMask)
        if (frame > victory && mask == 3 && bothDone == 0)
            bothDone = frame;
    ASSERT_NE(bothDone, 0u) << "both poses report done";
    EXPECT_EQ(valueAt(doneMask, bothDone - 1) & 2, 2u) << "the 60-frame victory pose reports first";
    // Then the next round starts: both records stand again.
    const bool nextRound = std::any_of(trace.begin(), trace.end(), [&](const PlayerTraceLine& t) {
        return t.frame > bothDone && t.state == 0x02000002u;
    });
    EXPECT_TRUE(nextRound);
}

// Record 0 (the generic fighter) walks into record 1 and throws it (toward and two punches, host
// 0x9020); record 1 either lies still or, a frame into the hold, inputs the escape (a direction and
// two kicks) for two frames. The generic throw hits on its animation's cue either way: the escape
// only softens it.
TEST(Boardrun, AThrowLandsWithItsDamageAndEventCodeOrTheHeldPlayersEscapeSoftensIt) {
    s32 fullDamage = 0;
    u32 fullHold = 0;
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape);
        const TempFolder dir("boardrun");
        std::string script = "2000 0 0 1 1\n2010 0x08 0x08\n2016 0 0\n2100 0x20 0\n2102 0 0\n"
                             "4593 0x20 0\n4653 0 0\n4658 0x9020 0\n4660 0 0\n";
        if (escape)
            script += "4667 0 0x6020\n4669 0 0\n";
        ASSERT_TRUE(dir.write("throw.txt", script));
        const ToolRun run = runTool({BOARDRUN_PATH, "--slots", "18,1", "--frames", "4753", "--game-word",
                                     "3=0", "--input", dir.path("throw.txt"), "--trace-players", "--faults"},
                                    dir);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.out.find("faults reads 0 writes 0 calls 0"), std::string::npos) << run.out;
        std::vector<PlayerTraceLine> r0, r1;
        for (const auto& t : playerTrace(run.out))
            if (t.frame >= 4653)
                (t.record == 0 ? r0 : r1).push_back(t);
        ASSERT_EQ(r0.size(), r1.size());
        ASSERT_FALSE(r1.empty()) << run.out;
        // The frame record 1 is first held, and the frame it is let go.
        size_t held = 0;
        while (held < r1.size() && (r1[held].state & 0xFFFF) != 0x0602)
            ++held;
        ASSERT_LT(held, r1.size()) << "never thrown";
        EXPECT_EQ(r1[held].x - r0[held].x, 40) << "held in front";
        size_t let = held;
        while (let < r1.size() && (r1[let].state & 0xFFFF) == 0x0602)
            ++let;
        ASSERT_LT(let, r1.size());
        EXPECT_EQ(r1[let].state & 0xFFFF, 0x0202u) << "thrown into its reaction";
        const s32 damage = 144 - r1[let].vitality;
        EXPECT_EQ(r1.back().vitality, r1[let].vitality);
        // The throw is the round's first hit: its event code.
        bool firstHit = false;
        for (size_t i = 0; i < r0.size(); ++i)
            firstHit |= r0[i].event == 8 || r1[i].event == 8;
        EXPECT_TRUE(firstHit);
        if (!escape) {
            fullDamage = damage;
            fullHold = static_cast<u32>(let - held);
            EXPECT_GT(damage, 0);
        } else {
            EXPECT_EQ(let - held, fullHold) << "held until the same cue";
            EXPECT_GT(damage, 0);
            EXPECT_LT(damage, fullDamage) << "softened";
        }
    }
}

TEST(Boardrun, TwoRunsOfTheSameFightAgreeBitForBit) {
    const TempFolder dir("boardrun");
    ASSERT_TRUE(dir.write("fight.txt", kFightScript));
    for (const char* dump : {"a.bin", "b.bin"}) {
        const ToolRun run = runTool({BOARDRUN_PATH, "--frames", "4965", "--game-word", "3=0", "--input",
                                     dir.path("fight.txt"), "--dump", dir.path(dump)},
                                    dir);
        ASSERT_EQ(run.exitCode, 0) << run.err;
    }
    const std::string a = dir.read("a.bin"), b = dir.read("b.bin");
    EXPECT_EQ(a.size(), 409600u);
    EXPECT_TRUE(a == b);
}

// A run reports the same frames however long it is asked to go: side 0 picks its slot and, on the
// level screen, level -1 (the word at record 0's +0x132 turns 0x00FF); the longer run goes on
// through the stage introduction, whose panels show that record's level.
TEST(Boardrun, ARunsFramesDoNotDependOnHowManyItIsAskedFor) {
    const TempFolder dir("boardrun");
    ASSERT_TRUE(dir.write("level.txt", "2000 0 0 1 1\n2010 0x08 0x08\n2016 0 0\n2100 0x20 0x80\n2102 0 0\n"
                                       "2104 0x20 0\n2106 0 0\n2108 0x10 0\n2110 0 0\n2112 0x10 0\n"
                                       "2114 0 0\n2116 0x20 0\n2118 0 0\n3420 0x10 0\n3422 0 0\n"));
    constexpr u32 kShort = 3430, kLong = 4100;
    std::vector<std::pair<u32, u32>> reports[2][2];
    for (u32 n = 0; n < 2; ++n) {
        const ToolRun run =
            runTool({BOARDRUN_PATH, "--frames", std::to_string(n == 0 ? kShort : kLong), "--game-word", "3=0",
                     "--input", dir.path("level.txt"), "--watch", "0x8532", "--watch", "0x8012"},
                    dir);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        reports[n][0] = watchReports(run.out, "08532");
        for (const auto& r : watchReports(run.out, "08012"))
            if (r.first <= kShort || (r.second & 0xFF) == 0x7F)
                reports[n][1].push_back(r);
    }
    const std::vector<std::pair<u32, u32>> level = {{3421, 0xFF}};
    EXPECT_EQ(reports[0][0], level);
    EXPECT_EQ(reports[1][0], level);
    ASSERT_FALSE(reports[1][1].empty());
    EXPECT_EQ(reports[1][1].back().second & 0xFF, 0x7Fu) << "the stage introduction's panels all arrived";
    reports[1][1].pop_back();
    EXPECT_EQ(reports[0][1], reports[1][1]);
}

// After a coin and start the select screen takes no choice until the two halves' frames of its
// panels are home: they report 3 in A5+0x16 (the low byte of the word 0x8016) 16 frames after the
// screen made them (A5+0x08 turns 4), and on the next frame the screen and side 0's selection start
// (A5+0x0C turns 2, the selection's step word at record 0's +0x04 turns 0x0200).
TEST(Boardrun, TheSelectScreenTakesChoicesOnceItsPanelsAreHome) {
    const TempFolder dir("boardrun");
    ASSERT_TRUE(dir.write("coin.txt", "2000 0 0 1 0\n2010 0x08 0\n2016 0 0\n"));
    const ToolRun run = runTool({BOARDRUN_PATH, "--frames", "2100", "--game-word", "3=0", "--input",
                                 dir.path("coin.txt"), "--watch", "0x8008", "--watch", "0x800C", "--watch",
                                 "0x8016", "--watch", "0x8404", "--faults"},
                                dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("faults reads 0 writes 0 calls 0"), std::string::npos) << run.out;
    const auto first = [&](const char* offset, u32 value, u32 from) {
        for (const auto& [frame, v] : watchReports(run.out, offset))
            if (frame >= from && v == value)
                return frame;
        return 0u;
    };
    const u32 made = first("08008", 4, 2000);
    ASSERT_NE(made, 0u) << run.out;
    const u32 home = first("08016", 3, made);
    EXPECT_EQ(home, made + 16) << run.out;
    EXPECT_EQ(first("0800C", 2, made), home + 1);
    EXPECT_EQ(first("08404", 0x0200, 2000), home + 1);
}

namespace {

struct ProjectileTraceLine {
    u32 frame, slot, type, state;
    s32 x;
};

std::vector<ProjectileTraceLine> projectileTrace(const std::string& out) {
    std::vector<ProjectileTraceLine> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        ProjectileTraceLine t{};
        u32 subtype = 0;
        s32 y = 0;
        if (std::sscanf(line.c_str(), "frame %u projectile %u type %u subtype %u state %x x %d y %d",
                        &t.frame, &t.slot, &t.type, &subtype, &t.state, &t.x, &y) == 7)
            lines.push_back(t);
    }
    return lines;
}

// The lines of one projectile slot, in frame order.
std::vector<ProjectileTraceLine> ofSlot(const std::vector<ProjectileTraceLine>& trace, u32 slot) {
    std::vector<ProjectileTraceLine> lines;
    for (const auto& t : trace)
        if (t.slot == slot)
            lines.push_back(t);
    return lines;
}

} // namespace

// One coin and side 0's start: side 1 is the computer, both sides the generic fighter. The human
// holds back from the round's start; the computer walks in and throws its fireballs (the type-0
// projectile) from in front of it, each flying toward the human in one life, and the human guards
// them all: in its guard while one flies, no damage from them.
TEST(Boardrun, TheComputerThrowsItsFireballsAtTheHumanWhoGuardsThem) {
    const TempFolder dir("boardrun");
    // Both sides play the generic fighter's slot (the computer's first opponent from the route is a
    // character of its own), so the fireballs are its type-0 projectile.
    ASSERT_TRUE(dir.write("fireballs.txt", "2000 0 0 1 0\n2010 0x08 0\n2016 0 0\n2100 0x20 0\n2102 0 0\n"
                                           "5100 0x80 0\n5373 0 0\n"));
    const ToolRun run =
        runTool({BOARDRUN_PATH, "--slots", "18,18", "--frames", "5373", "--game-word", "3=0", "--input",
                 dir.path("fireballs.txt"), "--trace-players", "--trace-objects", "--faults"},
                dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("faults reads 0 writes 0 calls 0"), std::string::npos) << run.out;
    std::vector<PlayerTraceLine> r0, r1;
    for (const auto& t : playerTrace(run.out))
        (t.record == 0 ? r0 : r1).push_back(t);
    ASSERT_EQ(r0.size(), r1.size());
    auto at = [](const std::vector<PlayerTraceLine>& lines, u32 frame) {
        const auto it =
            std::find_if(lines.begin(), lines.end(), [frame](const auto& t) { return t.frame == frame; });
        return it != lines.end() ? *it : PlayerTraceLine{};
    };
    // Side 0's slots are 0-11, side 1's 12-23; each side throws into its last slot first.
    const std::vector<ProjectileTraceLine> objects = projectileTrace(run.out);
    for (const auto& t : objects)
        EXPECT_EQ(t.slot, 23u) << "only the computer throws";
    const std::vector<ProjectileTraceLine> computer = ofSlot(objects, 23);
    ASSERT_GT(computer.size(), 1u) << run.out;

    // Each fireball: type 0, from in front of the thrower toward the human, flying toward the
    // human while it flies, in one life (consecutive frames until it is gone).
    bool guarded = false;
    u32 fireballs = 0;
    for (size_t i = 0; i < computer.size(); ++i) {
        const ProjectileTraceLine& f = computer[i];
        EXPECT_EQ(f.type, 0u);
        const bool first = i == 0 || f.frame != computer[i - 1].frame + 1;
        if (first) {
            ++fireballs;
            // The human is on the left.
            EXPECT_LT(f.x, at(r1, f.frame).x) << "in front of the thrower at " << f.frame;
        } else if (f.state == 2 && computer[i - 1].state == 2) {
            EXPECT_LT(f.x, computer[i - 1].x) << "flies toward the human at " << f.frame;
        }
        const u32 state = at(r0, f.frame).state & 0x00FFFFFF;
        guarded |= state == 0x000C0002 || state == 0x000202 || state == 0x040202 || state == 0x020202;
    }
    EXPECT_GE(fireballs, 1u);
    EXPECT_TRUE(guarded) << "the human guards while a fireball flies";
    // No fireball gets through the guard (a standing guard does not stop the computer's low kicks, so
    // the human may lose life between them).
    for (const ProjectileTraceLine& f : computer) {
        if (f.frame > 5100) {
            EXPECT_GE(at(r0, f.frame).vitality, at(r0, f.frame - 1).vitality) << "damage at " << f.frame;
        }
    }
}

// Slot 0, the generic fighter, as side 0 picks it by default: down, down-forward, forward with a
// punch throws its projectile (type 0) in a command move; forward, down, down-forward with a
// punch is its rising attack, which leaves the floor and lands again. No fault on the way.
TEST(Boardrun, TheGenericFighterThrowsItsProjectileAndRisesOnTheBoard) {
    const TempFolder dir("boardrun");
    // Each command again every 25 frames: the computer's attacks may keep the human busy when it
    // comes.
    std::string input = "2000 0 0 1 0\n2010 0x08 0\n2016 0 0\n";
    for (u32 f = 5297; f < 5400; f += 25)
        input += std::to_string(f) + " 0x40 0\n" + std::to_string(f + 3) + " 0x60 0\n" +
                 std::to_string(f + 6) + " 0x220 0\n" + std::to_string(f + 9) + " 0 0\n";
    for (u32 f = 5465; f < 5600; f += 25)
        input += std::to_string(f) + " 0x20 0\n" + std::to_string(f + 3) + " 0x40 0\n" +
                 std::to_string(f + 6) + " 0x260 0\n" + std::to_string(f + 9) + " 0 0\n";
    input += "5665 0 0\n";
    ASSERT_TRUE(dir.write("generic.txt", input));
    const ToolRun run =
        // The computer's side on the generic fighter's slot 18: the route's first opponent (16) fights
        // back with moves of its own.
        runTool({BOARDRUN_PATH, "--slots", "0,18", "--frames", "5665", "--game-word", "3=0", "--input",
                 dir.path("generic.txt"), "--word", "0x8502", "--trace-players", "--trace-objects",
                 "--faults"},
                dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("faults reads 0 writes 0 calls 0"), std::string::npos) << run.out;
    EXPECT_TRUE(hasLine(run.out, "word 08502: 0000")) << "slot 0";
    std::vector<PlayerTraceLine> r0;
    for (const auto& t : playerTrace(run.out))
        if (t.record == 0 && t.frame >= 5297)
            r0.push_back(t);
    ASSERT_FALSE(r0.empty()) << run.out;
    auto inMoveBetween = [&](u32 from, u32 to) {
        for (const auto& t : r0)
            if (t.frame >= from && t.frame < to && (t.state & 0x00FFFFFF) == 0x000E0002)
                return true;
        return false;
    };
    EXPECT_TRUE(inMoveBetween(5297, 5465)) << "the projectile's move";
    EXPECT_TRUE(inMoveBetween(5465, 5600)) << "the rising attack";
    bool thrown = false;
    for (const auto& t : projectileTrace(run.out))
        thrown |= t.slot < 12 && t.type == 0 && t.frame > 5297 && t.frame < 5465;
    EXPECT_TRUE(thrown) << run.out;
    s32 highest = 0;
    u32 top = 0;
    for (const auto& t : r0)
        if (t.frame >= 5471 && t.y > highest) {
            highest = t.y;
            top = t.frame;
        }
    EXPECT_GT(highest, 60) << "rose";
    bool landed = false;
    for (const auto& t : r0)
        landed |= t.frame > top && t.y == 40;
    EXPECT_TRUE(landed) << "landed";
}

// Side 0 plays slot 15 (--slots 15,0) against an idle second player, so that no computer's attack
// cuts its move short: its set-up hook's companion (effect type 70) is there for
// the fight, watching, and its projectile command (down, down-forward, forward with a light button) throws a
// type-15 projectile from side 0's slots; the move ends in neutral, and no fault is counted.
TEST(Boardrun, SlotFifteenThrowsItsProjectileOnTheBoard) {
    const TempFolder dir("boardrun");
    ASSERT_TRUE(dir.write("slot15.txt", "2000 0 0 1 1\n2010 0x08 0x08\n2016 0 0\n5297 0x40 0\n5300 0x60 0\n"
                                        "5303 0x220 0\n5306 0 0\n5500 0 0\n"));
    const ToolRun run = runTool({BOARDRUN_PATH, "--slots", "15,0", "--frames", "5500", "--game-word", "3=0",
                                 "--input", dir.path("slot15.txt"), "--word", "0x8502", "--trace-players",
                                 "--trace-objects", "--faults"},
                                dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("faults reads 0 writes 0 calls 0"), std::string::npos) << run.out;
    EXPECT_TRUE(hasLine(run.out, "word 08502: 000F")) << "slot 15";
    bool inMove = false, backInNeutral = false;
    for (const auto& t : playerTrace(run.out)) {
        if (t.record != 0 || t.frame < 5297)
            continue;
        inMove |= (t.state & 0x00FFFFFF) == 0x000E0002;
        backInNeutral |= inMove && (t.state & 0x00FFFFFF) == 0x000002;
    }
    EXPECT_TRUE(inMove) << run.out;
    EXPECT_TRUE(backInNeutral) << run.out;
    bool thrown = false;
    for (const auto& t : projectileTrace(run.out))
        thrown |= t.slot < 12 && t.type == 15 && t.frame > 5297;
    EXPECT_TRUE(thrown) << run.out;
    // The companion keeps its owner's slot in its subtype byte once it has started.
    EXPECT_NE(run.out.find(" type 70 subtype 15 state 00020002"), std::string::npos)
        << "the set-up hook's companion, started and idle";
}

// Side 0 plays slot 13 (--slots 13,0) against an idle second player, so that no computer's attack
// cuts its move short: the same command (down, down-forward, forward with a light button) starts
// its chargeable projectile, which throws a type-13 projectile from side 0's slots once its charge
// is released; the move ends in neutral, and no fault is counted.
TEST(Boardrun, SlotThirteenThrowsItsChargedProjectileOnTheBoard) {
    const TempFolder dir("boardrun");
    ASSERT_TRUE(dir.write("slot13.txt", "2000 0 0 1 1\n2010 0x08 0x08\n2016 0 0\n5297 0x40 0\n5300 0x60 0\n"
                                        "5303 0x220 0\n5306 0 0\n5500 0 0\n"));
    const ToolRun run = runTool({BOARDRUN_PATH, "--slots", "13,0", "--frames", "5500", "--game-word", "3=0",
                                 "--input", dir.path("slot13.txt"), "--word", "0x8502", "--trace-players",
                                 "--trace-objects", "--faults"},
                                dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("faults reads 0 writes 0 calls 0"), std::string::npos) << run.out;
    EXPECT_TRUE(hasLine(run.out, "word 08502: 000D")) << "slot 13";
    bool inMove = false, backInNeutral = false;
    for (const auto& t : playerTrace(run.out)) {
        if (t.record != 0 || t.frame < 5297)
            continue;
        inMove |= (t.state & 0x00FFFFFF) == 0x000E0002;
        backInNeutral |= inMove && (t.state & 0x00FFFFFF) == 0x000002;
    }
    EXPECT_TRUE(inMove) << run.out;
    EXPECT_TRUE(backInNeutral) << run.out;
    bool thrown = false;
    for (const auto& t : projectileTrace(run.out))
        thrown |= t.slot < 12 && t.type == 13 && t.frame > 5297;
    EXPECT_TRUE(thrown) << run.out;
}

// Two humans (side 0 the generic fighter): record 0 walks back into its corner and guards while
// record 1 walks in and swings its heavy punch (host 0x0200) every 30 frames, until record 0's
// guard meter breaks. Its length gauge shrinks and shows the shrink effect (effect type 31) over
// the gauge: taken at the shrink, running until its animation ends, then released.
TEST(Boardrun, AGuardCrushShrinksTheLengthGaugeWithItsEffectUntilItsAnimationEnds) {
    const TempFolder dir("boardrun");
    std::string script = "2000 0 0 1 1\n2010 0x08 0x08\n2016 0 0\n2100 0x20 0\n2102 0 0\n4665 0x80 0x80\n";
    for (u32 frame = 4740; frame < 5300; frame += 30)
        script += std::to_string(frame) + " 0x80 0x0200\n" + std::to_string(frame + 2) + " 0x80 0\n" +
                  std::to_string(frame + 10) + " 0x80 0x80\n";
    ASSERT_TRUE(dir.write("crush.txt", script));
    const ToolRun run =
        runTool({BOARDRUN_PATH, "--slots", "18,1", "--frames", "5300", "--game-word", "3=0", "--input",
                 dir.path("crush.txt"), "--trace-objects", "--watch", "0x864D", "--faults"},
                dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("faults reads 0 writes 0 calls 0"), std::string::npos) << run.out;
    // The frame record 0's guard meter (+0x24D, the watched word's low byte) breaks: a blocked hit
    // takes it past its limit (64, lower after a break), and in that frame it empties and the crush's
    // dizziness
    // (+0x24E, the high byte) starts.
    // The guard may break again later in the run: the effect of the first break ends before that.
    std::vector<u32> crushes;
    u32 meter = 0;
    std::istringstream words(run.out);
    for (std::string line; std::getline(words, line);) {
        u32 frame = 0, value = 0;
        if (std::sscanf(line.c_str(), "frame %u word 0864D: %x", &frame, &value) != 2)
            continue;
        if ((value & 0xFF) == 0 && (value >> 8) != 0 && meter != 0)
            crushes.push_back(frame);
        meter = value & 0xFF;
    }
    ASSERT_FALSE(crushes.empty()) << "the guard held";
    const u32 crushed = crushes.front();
    const u32 nextCrush = crushes.size() > 1 ? crushes[1] : 5300;
    struct EffectLine {
        u32 frame, slot, state;
    };
    std::vector<EffectLine> shrink;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);) {
        EffectLine t{};
        u32 type = 0, subtype = 0;
        s32 x = 0, y = 0;
        if (std::sscanf(line.c_str(), "frame %u effect %u type %u subtype %u state %x x %d y %d", &t.frame,
                        &t.slot, &type, &subtype, &t.state, &x, &y) == 7 &&
            type == 31 && t.frame < nextCrush)
            shrink.push_back(t);
    }
    ASSERT_GE(shrink.size(), 3u) << run.out;
    EXPECT_GT(shrink.front().frame, crushed) << "taken at the shrink";
    EXPECT_LT(shrink.front().frame, crushed + 60);
    EXPECT_EQ(shrink.front().state, 0u) << "taken after the effects ran";
    for (size_t i = 1; i < shrink.size(); ++i) {
        ASSERT_EQ(shrink[i].frame, shrink.front().frame + i) << "one life, frame after frame";
        ASSERT_EQ(shrink[i].slot, shrink.front().slot);
        ASSERT_EQ(shrink[i].state, i + 1 < shrink.size() ? 2u : 4u) << shrink[i].frame;
    }
    EXPECT_LT(shrink.back().frame, 5300u) << "released once its animation ended";
}

// The random input script: a seed gives the same script every time, another seed another one;
// boardrun plays it, coins and starts included; without a seed it is refused.
TEST(RandomInputScript, ASeedAlwaysGivesItsOwnScriptAndBoardrunPlaysIt) {
    const TempFolder dir("random_input_script");
    const auto script = [&](const char* seed) {
        const ToolRun run = runTool({RANDOM_INPUT_SCRIPT_PATH, "--seed", seed, "--frames", "6000"}, dir);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return run.out;
    };
    const std::string five = script("5");
    EXPECT_EQ(script("5"), five);
    EXPECT_NE(script("6"), five);
    unsigned lines = 0, coinLines = 0, starts = 0, last = 0;
    std::istringstream in(five);
    for (std::string line; std::getline(in, line);) {
        unsigned frame = 0, p1 = 0, p2 = 0, c1 = 0, c2 = 0;
        const int fields = std::sscanf(line.c_str(), "%u %x %x %u %u", &frame, &p1, &p2, &c1, &c2);
        if (line.empty() || line[0] == '#')
            continue;
        ASSERT_GE(fields, 3) << line;
        EXPECT_GT(frame, last) << line;
        EXPECT_LE(frame, 6000u) << line;
        last = frame;
        ++lines;
        coinLines += fields == 5 && c1 == 1 && c2 == 1;
        starts += ((p1 | p2) & 0x08) != 0;
    }
    EXPECT_GT(lines, 500u);
    EXPECT_EQ(coinLines, 3u) << "a coin into each chute at frames 1200, 3600 and 6000";
    EXPECT_GT(starts, 0u);
    ASSERT_TRUE(dir.write("five.txt", five));
    const ToolRun play = runTool({BOARDRUN_PATH, "--frames", "6000", "--coin-setting", "9", "--input",
                                  dir.path("five.txt"), "--faults"},
                                 dir);
    EXPECT_EQ(play.exitCode, 0) << play.err;
    EXPECT_TRUE(hasLine(play.out, "faults reads 0 writes 0 calls 0")) << play.out;
    const ToolRun noSeed = runTool({RANDOM_INPUT_SCRIPT_PATH, "--frames", "10"}, dir);
    EXPECT_EQ(noSeed.exitCode, 2);
    EXPECT_NE(noSeed.err.find("random_input_script: give --seed"), std::string::npos) << noSeed.err;
}
