// Slots 2 to 10 on the board, through boardrun: side 0 picks the slot on the select screen (and
// its level on the level screen), side 1 a neutral slot that holds back; an input script performs
// each command move of the slot by its inputs, then its ground and air throws, and the trace shows each move
// start and run to its end with its effect.

#include "game/program/chars1/slot02_character.h"
#include "game/program/chars1/slot03_character.h"
#include "game/program/chars1/slot04_character.h"
#include "game/program/chars1/slot05_character.h"
#include "game/program/chars1/slot06_character.h"
#include "game/program/chars1/slot07_character.h"
#include "game/program/chars1/slot08_character.h"
#include "game/program/chars1/slot09_character.h"
#include "game/program/chars1/slot10_character.h"
#include "game/program/chars1/slot11_character.h"
#include "game/program/chars1/slot12_character.h"
#include "port/sys/types.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"
#include "tests/support/tool_run_shared.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace board;

// Host input words of record 0, facing increasing x: forward is right.
constexpr u16 kB = 0x80, kF = 0x20, kD = 0x40, kU = 0x10, kDB = kD | kB, kDF = kD | kF, kUF = kU | kF;
constexpr u16 kLP = 0x8000, kMP = 0x1000, kHP = 0x0200, kLK = 0x4000, kMK = 0x2000, kStart = 0x08;
constexpr u16 kHoldBack1 = 0x20; // side 1 faces decreasing x: right is its back

// The words of record 0's +0xAA (the move, low byte of the word) and +0x132 (the level).
constexpr u32 kMoveWord = 0x84AA, kLevelWord = 0x8532;

// The first fight frame the script uses: the round is in play and the gauge full by then.
constexpr u32 kFirstMoveFrame = 4662;
constexpr u32 kGap = 240; // frames after each input for the move to end
// A frame of the level screen, which its timer holds from about frame 3290 to 3890.
constexpr u32 kLevelScreenFrame = 3400;

// Candidate::move of the inputs that are no move: a throw, a walk to set one up.
constexpr int kThrow = -1, kWalk = -2;

struct Press {
    u16 word;
    u32 frames;
    u16 side1 = kHoldBack1;
};

enum class Effect { none, gauge, projectile, throwDamage };

struct Candidate {
    const char* name;
    std::vector<Press> inputs;
    int move; // or kThrow, kWalk
    Effect effect;
};

enum class Level { zero, one, minusOne };

struct SlotRun {
    const char* name;
    std::vector<u16> selectPath; // from slot 0's cell
    Level level;
    std::vector<Candidate> candidates;
    const char* slots = nullptr; // boardrun's --slots, when the two sides' slots are forced
    u32 moveLimit = 600;         // the most frames a record may stay in one command move
};

std::vector<Press> charge(u16 held, std::vector<Press> then) {
    then.insert(then.begin(), {held, 70});
    return then;
}

std::vector<Press> taps(std::initializer_list<u16> words) {
    std::vector<Press> presses;
    for (u16 w : words)
        presses.push_back({w, 2});
    return presses;
}

// The walk into the opponent, held back in its corner, and its ground throws (two punches; two
// kicks where `kickThrow`); then both jump and record 0 throws in the air with `airButtons`.
std::vector<Candidate> throws(bool kickThrow, u16 airButtons) {
    std::vector<Candidate> list = {
        {"walk in", {{kF, 200}}, kWalk, Effect::none},
        {"ground throw", taps({static_cast<u16>(kF | kLP | kMP)}), kThrow, Effect::throwDamage}};
    if (kickThrow) {
        list.push_back({"walk in again", {{kF, 120}}, kWalk, Effect::none});
        list.push_back(
            {"ground kick throw", taps({static_cast<u16>(kF | kLK | kMK)}), kThrow, Effect::throwDamage});
    }
    list.push_back({"walk in for the jump", {{kF, 120}}, kWalk, Effect::none});
    list.push_back({"air throw",
                    {{kU, 2, kU}, {0, 12, 0}, {static_cast<u16>(kF | airButtons), 2, 0}},
                    kThrow,
                    Effect::throwDamage});
    return list;
}

std::string hex(u32 v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", v);
    return text;
}

// Coins and both starts; side 0 steps its cursor along `path`, side 1 once left to a neutral
// slot; on the level screen side 0 presses up (level -1) or down (level 1); from
// kFirstMoveFrame the candidates one after the other, kGap frames apart. Their first frames.
std::string script(const SlotRun& run, std::vector<u32>& starts) {
    std::ostringstream s;
    s << "2000 0 0 1 1\n2010 0x08 0x08\n2016 0 0\n";
    u32 frame = 2100;
    for (size_t i = 0; i < run.selectPath.size(); ++i, frame += 4)
        s << frame << " " << hex(run.selectPath[i]) << " " << (i == 0 ? "0x80" : "0") << "\n"
          << frame + 2 << " 0 0\n";
    if (run.level != Level::zero)
        s << kLevelScreenFrame << " " << hex(run.level == Level::one ? kD : kU) << " 0\n"
          << kLevelScreenFrame + 2 << " 0 0\n";
    frame = kFirstMoveFrame;
    for (const Candidate& c : run.candidates) {
        starts.push_back(frame);
        for (const Press& p : c.inputs) {
            s << frame << " " << hex(p.word) << " " << hex(p.side1) << "\n";
            frame += p.frames;
        }
        s << frame << " 0 " << hex(kHoldBack1) << "\n";
        frame += c.move == kWalk ? 20 : kGap;
    }
    starts.push_back(frame);
    return s.str();
}

struct TraceLine {
    u32 state = 0;
    s32 x = 0, vitality = 0;
    u32 gauge = 0;
};

struct Trace {
    std::map<u32, TraceLine> records[2];    // by frame
    std::map<u32, u16> moveWord, levelWord; // changes by frame
    std::map<u32, u32> side0Projectiles;    // frame -> active projectiles of side 0
    bool faultFree = false;
    u32 lastFrame = 0;

    static u16 valueAt(const std::map<u32, u16>& changes, u32 frame) {
        u16 v = 0;
        for (const auto& [f, value] : changes) {
            if (f > frame)
                break;
            v = value;
        }
        return v;
    }
};

Trace parse(const std::string& out) {
    Trace t;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        u32 frame = 0, n = 0, state = 0, gauge = 0, event = 0, offset = 0, value = 0, type = 0, subtype = 0;
        s32 x = 0, y = 0, vitality = 0;
        if (std::sscanf(line.c_str(), "frame %u record %u state %x x %d y %d vitality %d gauge %u event %u",
                        &frame, &n, &state, &x, &y, &vitality, &gauge, &event) == 8) {
            if (n < 2)
                t.records[n][frame] = {state, x, vitality, gauge};
            t.lastFrame = frame;
        } else if (std::sscanf(line.c_str(), "frame %u word %x: %x", &frame, &offset, &value) == 3) {
            (offset == kMoveWord ? t.moveWord : t.levelWord)[frame] = static_cast<u16>(value);
        } else if (std::sscanf(line.c_str(), "frame %u projectile %u type %u subtype %u state %x x %d y %d",
                               &frame, &n, &type, &subtype, &state, &x, &y) == 7) {
            if (n < 12)
                ++t.side0Projectiles[frame];
        }
    }
    t.faultFree = out.find("faults reads 0 writes 0 calls 0") != std::string::npos;
    return t;
}

bool inCommandMove(u32 state) {
    const u32 action = state >> 16 & 0xFF;
    return (action == 0x0E || action == 0x10) && (state & 0xFFFF) == 0x0002;
}
bool neutral(u32 state) {
    return (state & 0x00FFFFFF) == 0x000002;
}
bool held(u32 state) {
    return (state & 0xFFFF) == 0x0602;
}

void playSlot(const SlotRun& run) {
    SCOPED_TRACE(run.name);
    const TempFolder dir("boardrun_slot");
    std::vector<u32> starts;
    ASSERT_TRUE(dir.write("moves.txt", script(run, starts)));
    const u32 frames = starts.back();
    std::vector<std::string> args = {BOARDRUN_PATH,
                                     "--frames",
                                     std::to_string(frames),
                                     "--game-word",
                                     "3=0",
                                     "--input",
                                     dir.path("moves.txt"),
                                     "--trace-players",
                                     "--trace-objects",
                                     "--watch",
                                     hex(kMoveWord),
                                     "--watch",
                                     hex(kLevelWord),
                                     "--faults"};
    if (run.slots != nullptr) {
        args.push_back("--slots");
        args.push_back(run.slots);
    }
    const ToolRun tool = runToolShared(args, dir, {{"moves.txt"}, {}});
    ASSERT_EQ(tool.exitCode, 0) << tool.err;
    const Trace t = parse(tool.out);
    ASSERT_EQ(t.lastFrame, frames);
    EXPECT_TRUE(t.faultFree) << tool.out.substr(tool.out.size() > 400 ? tool.out.size() - 400 : 0);
    const s8 level = static_cast<s8>(Trace::valueAt(t.levelWord, kFirstMoveFrame) & 0xFF);
    EXPECT_EQ(level, run.level == Level::zero ? 0 : run.level == Level::one ? 1 : -1);
    const auto& r0 = t.records[0];
    const auto& r1 = t.records[1];
    for (size_t i = 0; i < run.candidates.size(); ++i) {
        const Candidate& c = run.candidates[i];
        if (c.move == kWalk)
            continue;
        SCOPED_TRACE(c.name);
        const u32 from = starts[i], to = starts[i + 1];
        ASSERT_TRUE(r0.count(from) && r0.count(to - 1));
        ASSERT_TRUE(neutral(r0.at(from).state)) << "not neutral before its input: " << hex(r0.at(from).state);
        if (c.move == kThrow) {
            // The throw: record 1 held, then let go with less vitality; record 0 back in neutral.
            u32 heldFrames = 0;
            for (u32 f = from; f < to; ++f)
                heldFrames += held(r1.at(f).state);
            EXPECT_GT(heldFrames, 0u) << "never held";
            EXPECT_LT(r1.at(to - 1).vitality, r1.at(from).vitality);
            EXPECT_TRUE(neutral(r0.at(to - 1).state)) << hex(r0.at(to - 1).state);
            continue;
        }
        u32 started = 0, ended = 0;
        for (u32 f = from; f < to && ended == 0; ++f) {
            const u32 state = r0.at(f).state;
            if (started == 0 && inCommandMove(state))
                started = f;
            else if (started != 0 && neutral(state))
                ended = f;
        }
        ASSERT_NE(started, 0u) << "never started";
        EXPECT_EQ(Trace::valueAt(t.moveWord, started) & 0xFF, c.move) << "at frame " << started;
        EXPECT_NE(ended, 0u) << "never ended";
        switch (c.effect) {
        case Effect::gauge:
            EXPECT_GE(r0.at(started - 1).gauge, r0.at(started).gauge + 48) << "the gauge spent";
            break;
        case Effect::projectile: {
            bool thrown = false;
            for (u32 f = started; f < to; ++f)
                thrown |= t.side0Projectiles.count(f) != 0;
            EXPECT_TRUE(thrown);
            break;
        }
        default:
            break;
        }
    }
    // No record ever stayed in one command move for over its limit.
    for (const auto* r : {&r0, &r1}) {
        u32 inMove = 0;
        for (const auto& [frame, line] : *r) {
            inMove = inCommandMove(line.state) ? inMove + 1 : 0;
            ASSERT_LE(inMove, run.moveLimit) << frame;
        }
    }
}

// Select paths from slot 0's cell: slot 2 five right and up, slot 3 two right and two up, slot 4
// one right more.
const std::vector<u16> kToSlot2 = {kF, kF, kF, kF, kF, kU};
const std::vector<u16> kToSlot3 = {kF, kF, kU, kU};
const std::vector<u16> kToSlot4 = {kF, kF, kU, kU, kF};
// Slot 5: two right, down and two right.
const std::vector<u16> kToSlot5 = {kF, kF, kD, kF, kF};

std::vector<Candidate> withThrows(std::vector<Candidate> moves, bool kickThrow, u16 airButtons) {
    for (Candidate& c : throws(kickThrow, airButtons))
        moves.push_back(c);
    return moves;
}

} // namespace

TEST(BoardrunSlots, Slot2PerformsEachCommandMoveOfItsChainAndItsThrows) {
    playSlot({"slot 2", kToSlot2, Level::zero,
              withThrows(
                  {
                      {"gauge volley", taps({kF, kDF, kD, kDB, kB, kDF, kD, kDB, kB | kLP}), kC2GaugeVolley,
                       Effect::gauge},
                      {"charge leap", taps({kD, kDF, kF, kD, kDF | kLP}), kC2ChargeLeap, Effect::gauge},
                      {"rising strike", taps({kF, kD, kDF | kLP}), kC2RisingStrike, Effect::none},
                      {"leap grab", taps({kD, kDF, kF, kUF | kLP}), kC2LeapGrab, Effect::none},
                      {"projectile", taps({kF, kDF, kD, kDB, kB | kLP}), kC2Shot, Effect::projectile},
                      {"ground projectile", taps({kD, kDF, kF | kLP}), kC2GroundShot, Effect::projectile},
                      {"hop", taps({kD, kDB, kB | kLK}), kC2Hop, Effect::none},
                      {"leaping kick", taps({kD, kDB, kB | kLP}), kC2LeapingKick, Effect::none},
                      {"air projectile",
                       {{kU, 2}, {0, 14}, {kD, 2}, {kDF, 2}, {kF | kLP, 2}},
                       kC2AirShot,
                       Effect::projectile},
                  },
                  true, kLK | kMK)});
}

TEST(BoardrunSlots, Slot3PerformsEachCommandMoveOfItsChainAndItsThrows) {
    playSlot({"slot 3", kToSlot3, Level::zero,
              withThrows(
                  {
                      {"multi-shot", charge(kB, taps({kF, kB, kF | kLP})), kC3MultiShot, Effect::gauge},
                      {"dash leap", charge(kDB, taps({kDF, kDB, kU | kLK})), kC3DashLeap, Effect::gauge},
                      {"gauge rush", charge(kB, taps({kF, kB, kF | kLK})), kC3GaugeRush, Effect::gauge},
                      {"dash", taps({kF, 0, kF | kLK}), kC3DashFollowUp, Effect::none},
                      {"projectile", charge(kB, taps({kF | kLP})), kC3Projectile, Effect::projectile},
                      {"rising jump", charge(kD, taps({kU | kLK})), kC3RisingJump, Effect::none},
                  },
                  true, kLP | kMP)});
}

TEST(BoardrunSlots, Slot4PerformsEachCommandMoveOfItsChainAndItsThrows) {
    playSlot(
        {"slot 4", kToSlot4, Level::zero,
         withThrows(
             {
                 {"gauge projectile", taps({kD, kDF, kF, kD, kDF, kF | kLP}), kC4GaugeProjectile,
                  Effect::gauge},
                 {"gauge rising strike", charge(kDB, taps({kDF, kDB, kU | kLK})), kC4GaugeRisingStrike,
                  Effect::gauge},
                 {"delayed dash", charge(kB, taps({kF, kB, kF | kLK})), kC4DelayedDash, Effect::gauge},
                 {"rising strike", charge(kD, taps({kU | kLK})), kC4RisingStrike, Effect::none},
                 {"projectile", taps({kDB, kD, kDF, kF | kLP}), kC4Projectile, Effect::projectile},
                 {"two-stage dash", taps({kF, kDF, kD, kDB, kB | kLK}), kC4TwoStageDash, Effect::none},
                 {"kick series", taps({kLK, 0, kLK, 0, kLK, 0, kLK, 0, kLK}), kC4KickSeries, Effect::none},
             },
             false, kLP | kMP)});
}

// Slot 5's command moves (its throws take only an opponent off the floor; the unit tests hold them).
TEST(BoardrunSlots, Slot5PerformsEachCommandMoveOfItsChain) {
    playSlot({"slot 5",
              kToSlot5,
              Level::zero,
              {
                  {"dash combination", taps({kD, kDF, kF, kD, kDF | kLP}), kC5DashCombination, Effect::gauge},
                  {"bounce attack", taps({kD, kDF, kF, kD, kDF | kLK}), kC5BounceAttack, Effect::gauge},
                  {"leaping attack", taps({kF, kD, kDF | kLK}), kC5LeapingAttack, Effect::none},
                  {"jump attack", taps({kB, kD, kDB | kLK}), kC5JumpAttack, Effect::none},
                  {"wall dive", taps({kF, kDF, kD, kDB, kB | kLK}), kC5WallDiveMove, Effect::none},
              }});
}

// Slot 6 against slot 0 (a forced pair plays at level 1): its command moves, its throws, then the
// gauge-mode activation and the start button's move in the gauge mode.
TEST(BoardrunSlots, Slot6PerformsItsCommandMovesThrowsAndGaugeMode) {
    std::vector<Candidate> candidates = withThrows(
        {
            {"slide", taps({kD, kDF, kF | kLP}), kC6Slide, Effect::none},
            {"stance", taps({kF, kD, kDF | kLK}), kC6Stance, Effect::none},
            {"short move", taps({kB, kD, kDB | kLK}), kC6ShortMove, Effect::none},
        },
        true, kLP | kMP);
    candidates.push_back({"gauge-mode activation", taps({kLP | kLK}), kC6GaugeModeActivation, Effect::none});
    candidates.push_back({"start button", taps({kStart}), kC6ButtonMove, Effect::none});
    playSlot({"slot 6", kToSlot5, Level::one, candidates, "6,0"});
}

// Slot 7 against slot 0 at level 1: its command moves, its throws (the kick throw is the rolling
// throw), then the gauge-mode activation and the start button's move in the gauge mode.
TEST(BoardrunSlots, Slot7PerformsItsCommandMovesThrowsAndGaugeMode) {
    std::vector<Candidate> candidates = withThrows(
        {
            {"jump attack", taps({kD, kDB, kB | kLK}), kC7JumpAttack, Effect::none},
            {"jumping grab", taps({kD, kDF, kF | kLP}), kC7JumpingGrab, Effect::none},
            {"dash", taps({kD, kDF, kF | kLK}), kC7Dash, Effect::none},
            {"turning slide", taps({kD, kDB, kB | kLP}), kC7TurningSlide, Effect::none},
        },
        true, kLP | kMP);
    candidates.push_back({"gauge-mode activation", taps({kLP | kLK}), kC7GaugeModeActivation, Effect::none});
    candidates.push_back({"start button", taps({kStart}), kC7ButtonMove, Effect::none});
    playSlot({"slot 7", kToSlot5, Level::one, candidates, "7,0"});
}

// Slot 8 against slot 0 at level 1: a button combination held and let go, the rush, the grabs by
// punch and by kick, its throws, then the gauge-mode activation and the start button's move.
TEST(BoardrunSlots, Slot8PerformsItsCombinationRushGrabsThrowsAndGaugeMode) {
    std::vector<Candidate> candidates = withThrows(
        {
            {"combination", {{static_cast<u16>(kLP | kMP), 140}}, kC8ComboRush, Effect::none},
            {"rush", charge(kB, taps({static_cast<u16>(kF | kLP)})), kC8Rush, Effect::none},
            {"grab by punch", taps({kF, kD, kB, static_cast<u16>(kU | kLP)}), kC8Grab, Effect::none},
            {"grab by kick", taps({kF, kD, kB, static_cast<u16>(kU | kLK)}), kC8HitGrab, Effect::none},
        },
        true, kLP | kMP);
    candidates.push_back({"gauge-mode activation", taps({kLP | kLK}), kC8GaugeModeActivation, Effect::none});
    candidates.push_back({"start button", taps({kStart}), kC8ButtonMove, Effect::none});
    playSlot({"slot 8", kToSlot5, Level::one, candidates, "8,0"});
}

// Slot 9 against slot 0 at level 1: its shots, its leaping grab and dash, its throws (one ground
// table for both button groups; the hold lets go once its hit landed), then the
// gauge-mode activation and the start button's taunt.
TEST(BoardrunSlots, Slot9PerformsItsShotsGrabDashThrowsAndGaugeMode) {
    std::vector<Candidate> candidates = withThrows(
        {
            {"shot", taps({kB, kDB, kD, kDF, static_cast<u16>(kF | kLP)}), kC9Shot, Effect::projectile},
            {"thrown shot", taps({kD, kDB, static_cast<u16>(kB | kLP)}), kC9ThrownShot, Effect::projectile},
            {"leaping grab", taps({kF, kD, static_cast<u16>(kDF | kLP)}), kC9LeapingGrab, Effect::none},
            {"dash attack", taps({kD, kDF, static_cast<u16>(kF | kLK)}), kC9DashAttack, Effect::none},
        },
        false, kLP | kMP);
    candidates.push_back({"gauge-mode activation", taps({kLP | kLK}), kC9GaugeModeActivation, Effect::none});
    candidates.push_back({"start button", taps({kStart}), kC9Taunt, Effect::none});
    playSlot({"slot 9", kToSlot5, Level::one, candidates, "9,0"});
}

// Slot 10 against slot 0 at level 1: the hop, the aimed dive and jump, the shot, both teleports by
// the three punches, its throw (one table for both button groups), then the gauge-mode activation and the
// start button's taunt.
TEST(BoardrunSlots, Slot10PerformsItsHopsTeleportsShotThrowsAndGaugeMode) {
    constexpr u16 kPunches = kLP | kMP | kHP;
    std::vector<Candidate> candidates = withThrows(
        {
            {"hop", charge(kB, taps({static_cast<u16>(kF | kLK)})), kC10Hop, Effect::none},
            {"aimed dive", charge(kD, taps({static_cast<u16>(kU | kLK)})), kC10AimedDive, Effect::none},
            {"aimed jump", charge(kD, taps({static_cast<u16>(kU | kLP)})), kC10AimedJump, Effect::none},
            {"shot", charge(kB, taps({static_cast<u16>(kF | kLP)})), kC10Shot, Effect::projectile},
            {"teleport ahead", taps({kF, kD, static_cast<u16>(kDF | kPunches)}), kC10Teleport, Effect::none},
            {"teleport back", taps({kB, kD, static_cast<u16>(kDB | kPunches)}), kC10Teleport, Effect::none},
        },
        false, kLP | kMP);
    candidates.push_back({"gauge-mode activation", taps({kLP | kLK}), kC10GaugeModeActivation, Effect::none});
    candidates.push_back({"start button", taps({kStart}), kC10Taunt, Effect::none});
    playSlot({"slot 10", kToSlot5, Level::one, candidates, "10,0"});
}

// Slot 11 against slot 0 at level 0: its gauge leap, gauge shot and charge (the three spend the
// full gauge), the rising attack, the leap, both shots, its throws (both button groups and the air
// throw, the kick hold with its hits).
TEST(BoardrunSlots, Slot11PerformsItsGaugeMovesShotsChargeAndThrows) {
    playSlot(
        {"slot 11", kToSlot5, Level::zero,
         withThrows(
             {
                 {"gauge leap", taps({kD, kDF, kF, kD, static_cast<u16>(kDF | kLK)}), kC11GaugeLeap,
                  Effect::gauge},
                 {"gauge shot", taps({kD, kDF, kF, kD, kDF, static_cast<u16>(kF | kLP)}), kC11GaugeProjectile,
                  Effect::gauge},
                 {"charge", taps({kD, kDF, static_cast<u16>(kF | kStart)}), kC11Charge, Effect::gauge},
                 {"rising attack", taps({kF, kD, static_cast<u16>(kDF | kLP)}), kC11RisingAttack,
                  Effect::none},
                 {"leap", taps({kF, kD, static_cast<u16>(kDF | kLK)}), kC11LeapingAttack, Effect::none},
                 {"shot", taps({kD, kDF, static_cast<u16>(kF | kLP)}), kC11Projectile, Effect::projectile},
                 {"crouched shot", taps({kD, kDF, static_cast<u16>(kF | kLK)}), kC11CrouchedProjectile,
                  Effect::projectile},
             },
             true, kLP | kMP),
         "11,0"});
}

// Slot 12 against slot 0 at level 0: its gauge shot and both gauge moves (the full gauge), the
// shot, the leaping attack, the hop series, its throws.
TEST(BoardrunSlots, Slot12PerformsItsGaugeMovesShotHopsAndThrows) {
    playSlot(
        {"slot 12", kToSlot5, Level::zero,
         withThrows(
             {
                 {"gauge shot", taps({kD, kDF, kF, kD, kDF, static_cast<u16>(kF | kLP)}), kC12GaugeShot,
                  Effect::gauge},
                 {"gauge move 0x0C", taps({kD, kDF, kF, kD, static_cast<u16>(kDF | kLK)}), kC12GaugeMove0C,
                  Effect::gauge},
                 {"gauge move 0x16", taps({kD, kDB, kB, kD, static_cast<u16>(kDB | kLK)}), kC12GaugeMove16,
                  Effect::gauge},
                 {"shot", taps({kD, kDF, static_cast<u16>(kF | kLP)}), kC12Projectile, Effect::projectile},
                 {"leaping attack", taps({kF, kD, static_cast<u16>(kDF | kLP)}), kC12LeapingAttack,
                  Effect::none},
                 {"hop series", taps({kD, kDF, kF, static_cast<u16>(kDF | kStart)}), kC12HopSeries,
                  Effect::none},
             },
             false, kLP | kMP),
         "12,0"});
}

// Slot 12's powered mode in the running game: its long motion with the start button at level 0
// and a full gauge enters it; it fights with punches while it lasts (its 1,200 frames and the end
// pose are the one move longer than 600 frames) and leaves it free.
TEST(BoardrunSlots, Slot12EntersItsPoweredModeFightsInItAndLeavesIt) {
    std::vector<Press> fight;
    for (u32 n = 0; n < 20; ++n) {
        fight.push_back({kLP, 2});
        fight.push_back({0, 62});
    }
    fight.push_back({0, 100});
    std::vector<Press> inputs = taps({kD, kDB, kB, kD, kDB, static_cast<u16>(kB | kStart)});
    inputs.insert(inputs.end(), fight.begin(), fight.end());
    playSlot({"slot 12",
              kToSlot5,
              Level::zero,
              {{"powered mode", inputs, kC12PoweredMode, Effect::gauge}},
              "12,0",
              1400});
}

// Slot 4's level -1 rows: the stepping strike and the spinning leap.
TEST(BoardrunSlots, Slot4AtLevelMinusOnePerformsItsSteppingStrikeAndSpinningLeap) {
    playSlot({"slot 4 at level -1",
              kToSlot4,
              Level::minusOne,
              {
                  {"stepping strike", charge(kB, taps({kF | kLP})), kC4SteppingStrike, Effect::none},
                  {"spinning leap", charge(kB, taps({kF | kLK})), kC4SpinningLeap, Effect::none},
              }});
}

// At level 1 a punch and kick of one strength start the gauge mode, in which the start button's
// move is open.
TEST(BoardrunSlots, AtLevel1EachSlotsPairStartsTheGaugeModeAndTheStartButtonItsMove) {
    struct Case {
        const char* name;
        std::vector<u16> path;
        int activation, button15;
    };
    for (const Case& c : {Case{"slot 2", kToSlot2, kC2GaugeModeActivation, kC2Button15Move},
                          Case{"slot 3", kToSlot3, kC3GaugeModeActivation, kC3Button15},
                          Case{"slot 4", kToSlot4, kC4GaugeModeActivation, kC4Button15},
                          Case{"slot 5", kToSlot5, kC5GaugeModeActivation, kC5ButtonMove}}) {
        SCOPED_TRACE(c.name);
        playSlot({c.name,
                  c.path,
                  Level::one,
                  {{"gauge-mode activation", taps({kLP | kLK}), c.activation, Effect::none},
                   {"start button", taps({kStart}), c.button15, Effect::none}}});
    }
}

// Slot 17 against slot 2 in the running game: with one computer player its special entrance
// shows form 19 and ends in form 17, the player free and no fault counted; with two humans the
// plain entrance keeps form 17 throughout.
TEST(BoardrunSlots, Slot17sSpecialEntranceIsOnlyAgainstTheComputersSlot2AndEndsInForm17) {
    constexpr u32 kSlotWord = 0x8502; // record 0's +0x102, the slot in its low byte
    constexpr u32 kFrames = 6000;
    for (const auto& [oneComputer, special] : {std::pair<bool, bool>{true, true}, {false, false}}) {
        SCOPED_TRACE(oneComputer ? "one computer" : "two humans");
        const TempFolder dir("boardrun_slot17");
        ASSERT_TRUE(dir.write("start.txt", oneComputer ? "2000 0 0 1 0\n2010 0x08 0\n2016 0 0\n"
                                                       : "2000 0 0 1 1\n2010 0x08 0x08\n2016 0 0\n"));
        const ToolRun tool = runToolShared({BOARDRUN_PATH, "--frames", std::to_string(kFrames), "--input",
                                            dir.path("start.txt"), "--slots", "17,2", "--trace-players",
                                            "--watch", hex(kSlotWord), "--faults"},
                                           dir, {{"start.txt"}, {}});
        ASSERT_EQ(tool.exitCode, 0) << tool.err;
        const Trace t = parse(tool.out);
        ASSERT_EQ(t.lastFrame, kFrames);
        EXPECT_TRUE(t.faultFree) << tool.out.substr(tool.out.size() > 400 ? tool.out.size() - 400 : 0);
        // The watch's changes land in the trace's second word map.
        u32 form19From = 0;
        for (const auto& [frame, value] : t.levelWord)
            if ((value & 0xFF) == 19 && form19From == 0)
                form19From = frame;
        EXPECT_EQ(form19From != 0, special);
        EXPECT_EQ(Trace::valueAt(t.levelWord, kFrames) & 0xFF, 17);
        if (!special)
            continue;
        // The player is free again after the entrance.
        bool freed = false;
        for (const auto& [frame, line] : t.records[0])
            freed |= frame > form19From && neutral(line.state);
        EXPECT_TRUE(freed);
    }
}
