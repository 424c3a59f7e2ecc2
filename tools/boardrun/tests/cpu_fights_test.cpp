// Whole fights against the computer through boardrun: side 0 starts a one-player game and plays a
// fixed script (walks, attacks, jumps, throws and guards); side 1 is the computer in the slot
// forced with --slots. The trace shows what the computer does in each fight, and the operator's
// difficulty (game setting word 1) how many rounds it wins.

#include "port/sys/types.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"
#include "tests/support/tool_run_shared.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Host input words of side 0, facing increasing x: forward is right.
constexpr u16 kB = 0x80, kF = 0x20, kD = 0x40, kU = 0x10, kDB = kD | kB, kUF = kU | kF;
constexpr u16 kLP = 0x8000, kMP = 0x1000, kHP = 0x0200, kLK = 0x4000, kMK = 0x2000;

// The round is in play by this frame with game word 3 = 0 and side 0's way to the fight below.
constexpr u32 kFightFrame = 500;
// Each fight's length from kFightFrame. The tests ask the same fights, each made once a build: every
// slot at the default difficulty, slots 0-11 at the lowest and the highest.
constexpr u32 kFightFrames = 6000;
// Each record's round wins: the low byte of the word at its +0x126.
constexpr u32 kRoundWins[2] = {0x8526, 0x8926};
// The computer's (record 1's) damage byte +0x54 and reaction +0x55 (0xFF: the hit was blocked).
constexpr u32 kCpuReaction = 0x8854;

std::string hex(u32 v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", v);
    return text;
}

// Side 0's way to the fight as a player goes there: a coin while the attraction runs and a start on
// side 0 only, a heavy punch to take the character and another to take the level (what the select's
// timers would take, the same colour among it), then a press every 20 frames through the versus
// screen and the stage's introduction, none past frame 462. From kFightFrame the same cycle of 240
// frames again and again until `frames`.
std::string playerScript(u32 frames) {
    struct Press {
        u16 word;
        u32 frames;
    };
    const Press cycle[] = {
        {kF, 40}, {kLP, 2}, {0, 10},  {kDB, 40},           {kMK, 2}, {0, 8},        {kUF, 12}, {kHP, 2},
        {0, 30},  {kB, 30}, {kF, 20}, {kF | kLP | kMP, 2}, {0, 10},  {kD | kLK, 2}, {kB, 30},
    };
    std::ostringstream s;
    s << "60 0 0 1 0\n70 0x08 0\n76 0 0\n140 " << hex(kHP) << " 0\n142 0 0\n200 " << hex(kHP)
      << " 0\n202 0 0\n";
    for (u32 frame = 280; frame <= 460; frame += 20)
        s << frame << " " << hex(kHP) << " 0\n" << frame + 2 << " 0 0\n";
    for (u32 frame = kFightFrame; frame < frames;)
        for (const Press& p : cycle) {
            s << frame << " " << hex(p.word) << " 0\n";
            frame += p.frames;
        }
    return s.str();
}

struct Fight {
    std::string failure; // "" when boardrun ran to its end
    bool faultFree = false;
    bool normals = false, commandMoves = false, throws = false, guards = false;
    std::vector<u32> moves; // the computer's state longs as each begins, neutral left out
    u32 rounds[2] = {0, 0}; // rounds won by side 0 and by the computer
    // Hits that reached the computer (a throw is none) and of them those it blocked.
    u32 hitsReaching = 0, blocked = 0;
};

Fight failed(std::string why) {
    Fight f;
    f.failure = std::move(why);
    return f;
}

bool neutral(u32 state) {
    return (state & 0x00FFFFFF) == 0x000002;
}

Fight parse(const std::string& out) {
    Fight f;
    std::istringstream in(out);
    u32 last = 0, wins[2] = {0, 0};
    // A hit or block starts the damage mode (state 0x202); the hit system wrote the reaction in the
    // same frame, whose watch line may come after the trace line.
    u32 reaction = 0, contactFrame = 0;
    bool contactPending = false;
    const auto settleContact = [&] {
        if (contactPending) {
            ++f.hitsReaching;
            f.blocked += reaction >> 8 == 0xFF ? 1 : 0;
            contactPending = false;
        }
    };
    for (std::string line; std::getline(in, line);) {
        u32 frame = 0, n = 0, state = 0, gauge = 0, event = 0, offset = 0, value = 0;
        s32 x = 0, y = 0, vitality = 0;
        if (std::sscanf(line.c_str(), "frame %u record %u state %x x %d y %d vitality %d gauge %u event %u",
                        &frame, &n, &state, &x, &y, &vitality, &gauge, &event) == 8) {
            if (n != 1)
                continue;
            if (contactPending && frame != contactFrame)
                settleContact();
            if (state == last)
                continue;
            // Thrown (mode 6): the throw's damage is no hit a guard could stop.
            if (state == 0x00000202 && (last & 0xFFFF) != 0x0602) {
                contactPending = true;
                contactFrame = frame;
            }
            last = state;
            const u32 action = state >> 16 & 0xFF, phase = state & 0xFFFF;
            if (phase == 0x0002 && action == 0x0A)
                f.normals = true;
            if (phase == 0x0002 && (action == 0x0E || action == 0x10))
                f.commandMoves = true;
            if (phase == 0x0402)
                f.throws = true;
            if ((phase == 0x0002 && action == 0x0C) || (state & 0x00FFFFFF) == 0x040202)
                f.guards = true;
            if (!neutral(state))
                f.moves.push_back(state);
        } else if (std::sscanf(line.c_str(), "frame %u word %x: %x", &frame, &offset, &value) == 3) {
            if (offset == kCpuReaction)
                reaction = value;
            for (u32 side = 0; side < 2; ++side)
                if (offset == kRoundWins[side]) {
                    const u32 now = value & 0xFF;
                    if (now > wins[side])
                        f.rounds[side] += now - wins[side];
                    wins[side] = now;
                }
        }
    }
    settleContact();
    f.faultFree = out.find("faults reads 0 writes 0 calls 0") != std::string::npos;
    return f;
}

// Side 0 (slot 0) against the computer in `cpuSlot` for `fightFrames` frames from kFightFrame,
// with the difficulty (the operator's first game setting word, boardrun's word 0) = `difficulty`,
// in the folder `dir`.
Fight fight(u32 cpuSlot, u32 fightFrames, int difficulty, const TempFolder& dir) {
    const u32 frames = kFightFrame + fightFrames;
    if (!dir.write("player.txt", playerScript(frames)))
        return failed("cannot write the input script");
    std::vector<std::string> args = {BOARDRUN_PATH,          "--frames", std::to_string(frames),
                                     "--game-word",          "3=0",      "--input",
                                     dir.path("player.txt"), "--slots",  "0," + std::to_string(cpuSlot),
                                     "--trace-players",      "--faults"};
    for (const u32 offset : kRoundWins)
        args.insert(args.end(), {"--watch", hex(offset)});
    args.insert(args.end(), {"--watch", hex(kCpuReaction)});
    if (difficulty >= 0)
        args.insert(args.end(), {"--game-word", "0=" + std::to_string(difficulty)});
    // Once a build: the whole-process pass takes the fights the tests' own processes made.
    const ToolRun tool = runToolShared(args, dir, {{"player.txt"}, {}});
    if (tool.exitCode != 0)
        return failed("exit " + std::to_string(tool.exitCode) + ": " + tool.err);
    Fight f = parse(tool.out);
    if (tool.out.find("frames " + std::to_string(frames)) == std::string::npos)
        f.failure = "the run did not reach its last frame";
    return f;
}

// Runs the fights two at a time (the ci machine's cores); their results in the order asked.
std::vector<Fight> fights(const std::vector<u32>& slots, u32 fightFrames, int difficulty) {
    std::vector<Fight> results(slots.size());
    constexpr size_t kAtOnce = 2;
    for (size_t i = 0; i < slots.size(); i += kAtOnce) {
        // The folders are made here: a folder publishes itself in the environment, which the
        // fights' threads read as they start boardrun.
        std::vector<std::unique_ptr<TempFolder>> dirs;
        std::vector<std::future<Fight>> running;
        for (size_t k = i; k < std::min(slots.size(), i + kAtOnce); ++k)
            dirs.push_back(std::make_unique<TempFolder>("boardrun_cpu_" + std::to_string(slots[k]) + "_" +
                                                        std::to_string(difficulty)));
        for (size_t k = i; k < std::min(slots.size(), i + kAtOnce); ++k)
            running.push_back(std::async(std::launch::async, fight, slots[k], fightFrames, difficulty,
                                         std::cref(*dirs[k - i])));
        for (size_t k = 0; k < running.size(); ++k)
            results[i + k] = running[k].get();
    }
    return results;
}

// Every slot as the computer for kFightFrames: in each fight it starts normals, command moves and
// throws and guards, no fight repeats the move sequence of the one before, and nothing faults.
TEST(CpuFights, EverySlotAsTheComputerAttacksThrowsAndGuards) {
    std::vector<u32> slots;
    for (u32 slot = 0; slot < 32; ++slot)
        slots.push_back(slot);
    const std::vector<Fight> results = fights(slots, kFightFrames, -1);
    for (size_t i = 0; i < results.size(); ++i) {
        const Fight& f = results[i];
        SCOPED_TRACE("computer slot " + std::to_string(slots[i]));
        ASSERT_EQ(f.failure, "");
        EXPECT_TRUE(f.faultFree);
        EXPECT_TRUE(f.normals) << "no normal";
        EXPECT_TRUE(f.commandMoves) << "no command move";
        EXPECT_TRUE(f.throws) << "no throw";
        EXPECT_TRUE(f.guards) << "no guard";
        if (i > 0) {
            EXPECT_NE(f.moves, results[i - 1].moves) << "the same moves as the fight before";
        }
    }
}

// The same player against the computer at the lowest and at the highest difficulty, 12 fights
// each (the computer in slots 0-11): the highest wins at least kMargin rounds more.
TEST(CpuFights, TheHighestDifficultyWinsMoreRoundsThanTheLowest) {
    constexpr u32 kMargin = 4;
    std::vector<u32> slots;
    for (u32 slot = 0; slot < 12; ++slot)
        slots.push_back(slot);
    u32 won[2] = {0, 0};
    for (const int difficulty : {0, 7}) {
        for (const Fight& f : fights(slots, kFightFrames, difficulty)) {
            ASSERT_EQ(f.failure, "");
            EXPECT_TRUE(f.faultFree);
            won[difficulty == 7] += f.rounds[1];
        }
    }
    EXPECT_GE(won[1], won[0] + kMargin) << "lowest " << won[0] << ", highest " << won[1];
}

// The same player against the computer in slots 0-11 at the lowest, the default (no setting, 1) and
// the highest difficulty, the fights the tests above make: of the hits that reach it, the computer
// blocks more the higher the difficulty, by at least the margins stated (fights this short leave a
// few points of chance).
TEST(CpuFights, TheComputerBlocksMoreOfTheHitsReachingItTheHigherTheDifficulty) {
    constexpr double kLowMargin = 3.0, kHighMargin = 10.0;
    constexpr int kDefault = -1;
    std::vector<u32> slots;
    for (u32 slot = 0; slot < 12; ++slot)
        slots.push_back(slot);
    std::vector<double> shares;
    std::string figures;
    for (const int difficulty : {0, kDefault, 7}) {
        u32 hits = 0, blocked = 0;
        for (const Fight& f : fights(slots, kFightFrames, difficulty)) {
            ASSERT_EQ(f.failure, "");
            EXPECT_TRUE(f.faultFree);
            hits += f.hitsReaching;
            blocked += f.blocked;
        }
        ASSERT_GT(hits, 0u);
        shares.push_back(100.0 * blocked / hits);
        figures += " difficulty " +
                   (difficulty == kDefault ? std::string("default") : std::to_string(difficulty)) + ": " +
                   std::to_string(blocked) + " of " + std::to_string(hits);
    }
    SCOPED_TRACE("blocked" + figures);
    EXPECT_GE(shares[1], shares[0] + kLowMargin);
    EXPECT_GE(shares[2], shares[1] + kHighMargin);
}

} // namespace
