// Slot 29's entrance on the board, through boardrun: side 0 starts a one-player game, and slot 29
// meets every slot on either side. Whichever entrance it plays, it stands on the floor once the
// round is in play.

#include "port/sys/types.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"
#include "tests/support/tool_run_shared.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr u32 kSlot = 29;
// Past the longest entrance and the round's start (the last introduction ends by frame 651) and the
// fall that may follow it.
constexpr u32 kFrames = 700;
// An entrance cut short in the air by the round's start reaches the floor within this many frames.
constexpr u32 kFallFrames = 12;

// A coin, a start on side 0 and a heavy punch now and then through the select and the versus
// screens, nothing from the round's introduction on.
std::string playerScript() {
    std::ostringstream s;
    s << "60 0 0 1 0\n70 0x08 0\n76 0 0\n140 0x200 0\n142 0 0\n200 0x200 0\n202 0 0\n";
    for (u32 frame = 280; frame <= 460; frame += 20)
        s << frame << " 0x200 0\n" << frame + 2 << " 0 0\n";
    return s.str();
}

struct Entrance {
    std::string failure;   // "" when the run was sound
    bool inTheAir = false; // the round started while slot 29 was above the floor
};

// Slot 29 on `side` against `opponent`: its record's y from the frame its introduction ends.
Entrance meet(u32 side, u32 opponent, const TempFolder& dir) {
    Entrance e;
    if (!dir.write("player.txt", playerScript())) {
        e.failure = "cannot write the input script";
        return e;
    }
    const std::string slots = side == 0 ? std::to_string(kSlot) + "," + std::to_string(opponent)
                                        : std::to_string(opponent) + "," + std::to_string(kSlot);
    const ToolRun tool =
        runToolShared({BOARDRUN_PATH, "--frames", std::to_string(kFrames), "--game-word", "3=0", "--input",
                       dir.path("player.txt"), "--slots", slots, "--trace-players", "--faults"},
                      dir, {{"player.txt"}, {}});
    if (tool.exitCode != 0) {
        e.failure = "exit " + std::to_string(tool.exitCode) + ": " + tool.err;
        return e;
    }
    if (tool.out.find("faults reads 0 writes 0 calls 0") == std::string::npos)
        e.failure = "faults";
    std::istringstream in(tool.out);
    bool inIntro = false;
    u32 ended = 0, landed = 0, lastFrame = 0;
    s32 floor = 0;
    for (std::string line; std::getline(in, line);) {
        u32 frame = 0, n = 0, state = 0;
        s32 x = 0, y = 0;
        if (std::sscanf(line.c_str(), "frame %u record %u state %x x %d y %d", &frame, &n, &state, &x, &y) !=
                5 ||
            n != side)
            continue;
        lastFrame = frame;
        if ((state & 0xFFFF) == 0x0E02) {
            if (!inIntro)
                floor = y; // it stands on the floor as its introduction begins
            inIntro = true;
            continue;
        }
        if (!inIntro)
            continue;
        if (ended == 0) {
            ended = frame;
            e.inTheAir = y != floor;
        }
        if (y == floor && landed == 0)
            landed = frame;
    }
    if (ended != 0 && (landed == 0 || landed > ended + kFallFrames) && e.failure.empty())
        e.failure = "the introduction ended at frame " + std::to_string(ended) + " " +
                    (landed == 0 ? std::string("and it never stood on the floor")
                                 : "and it reached the floor at frame " + std::to_string(landed));
    if (ended == 0 && e.failure.empty())
        e.failure = "the introduction never ended";
    else if (lastFrame < ended + kFallFrames && e.failure.empty())
        e.failure = "the run ended too soon after the introduction";
    return e;
}

TEST(Slot29Entrance, StandsOnTheFloorOnceTheRoundIsInPlayAgainstEverySlotOnEitherSide) {
    constexpr u32 kAtOnce = 2; // the ci machine's cores
    u32 inTheAir = 0;
    std::vector<std::pair<u32, u32>> meetings;
    for (u32 side = 0; side < 2; ++side)
        for (u32 opponent = 0; opponent < 32; ++opponent)
            meetings.emplace_back(side, opponent);
    for (size_t i = 0; i < meetings.size(); i += kAtOnce) {
        // The folders are made here: a folder publishes itself in the environment, which the
        // threads read as they start boardrun.
        std::vector<std::unique_ptr<TempFolder>> dirs;
        std::vector<std::future<Entrance>> running;
        for (size_t k = i; k < std::min(meetings.size(), i + kAtOnce); ++k)
            dirs.push_back(std::make_unique<TempFolder>("boardrun_entrance_" +
                                                        std::to_string(meetings[k].first) + "_" +
                                                        std::to_string(meetings[k].second)));
        for (size_t k = i; k < std::min(meetings.size(), i + kAtOnce); ++k)
            running.push_back(std::async(std::launch::async, meet, meetings[k].first, meetings[k].second,
                                         std::cref(*dirs[k - i])));
        for (size_t k = 0; k < running.size(); ++k) {
            const Entrance e = running[k].get();
            EXPECT_EQ(e.failure, "") << "slot 29 on side " << meetings[i + k].first << " against slot "
                                     << meetings[i + k].second;
            inTheAir += e.inTheAir;
        }
    }
    // The entrance from the edge lands a few frames after the round starts: without that case
    // the runs show nothing of the fall.
    EXPECT_GT(inTheAir, 0u);
}

} // namespace
