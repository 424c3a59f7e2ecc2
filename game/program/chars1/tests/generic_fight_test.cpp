/*
 * Runs two generic fighters through whole battle frames and looks at what comes out over time:
 * throws, the computer's choice of moves, repeatability, and the frame invariants under random
 * input. pair() puts records, work RAM, pools and the random state into a known start, and run()
 * then applies the input timeline, steps one battle frame and stops at the first broken invariant.
 * Two further tests leave the frame loop aside: one compares the stored situation scripts word by
 * word with assembled text, the other calls the round-start hook directly.
 */
#include "game/program/base/converted_game_data.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/chars1_data.h"
#include "game/program/chars1/generic_character.h"
#include "game/program/chars1/testing/chars1_fixture.h"
#include "game/program/players/testing/cpu_script.h"
#include "game/program/services/object_pools.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace board;
using namespace fight;
using G = GenericField;

// Two generic fighters through the whole battle frame: record 0 on the right facing 0, record 1
// on the left.
class GenericFightTest : public chars1::Chars1Test {
protected:
    void SetUp() override {
        Chars1Test::SetUp();
        write8(workRamGlobal(WorkRamGlobals::kDamageSetting), 1);
        pair(736, 544);
    }

    // Builds the start of a fight from nothing. The order counts: records and work RAM are zeroed
    // first, then the pools are set up in the cleared memory, and only then are the two players
    // built and linked.
    static void pair(s16 x0, s16 x1) {
        for (u32 n = 0; n < 2; ++n)
            for (u32 i = 0; i < kPlayerRecordSize; i += 4)
                setRec32(n, i, 0);
        // This range includes the object pools, so it has to be cleared before the setup calls
        // that follow, never after them.
        for (s32 a = 0x1400; a < 0x5000; a += 4)
            write32(workRamGlobal(a), 0);
        setupEffectPool();
        setupProjectilePools();
        setupAttachedPool();
        PlayerRecordBuilder(0).x(x0).facing(0).build();
        PlayerRecordBuilder(1).x(x1).facing(1).build();
        // The pair is kept as 16-bit words, not full addresses, hence the conversion.
        write16(workRamGlobal(WorkRamGlobals::kPairRecordA), wordFromAddress(playerRecord(0)));
        write16(workRamGlobal(WorkRamGlobals::kPairRecordB), wordFromAddress(playerRecord(1)));
        // Each record's mask is the bit of the other one: 0x02 for record 1, 0x01 for record 0.
        setRec8(0, G::kTargetMask, 0x02);
        setRec8(1, G::kTargetMask, 0x01);
        setRec8(1, G::kAttackerSlot, 1);
        setRec8(0, G::kPowerLevel, 16);
        setRec8(1, G::kPowerLevel, 16);
        // A fixed random state makes the computer's choices repeat from run to run.
        write16(workRamGlobal(WorkRamGlobals::kRandomState), 0x1234);
    }

    // `frames` battle frames with `timeline`; the first broken invariant, or "".
    static std::string run(InputTimeline& timeline, u32 frames, const std::function<void()>& eachFrame = {}) {
        // Frames count from 1, as in the timelines, and the input is applied before the frame that
        // reads it.
        for (u32 frame = 1; frame <= frames; ++frame) {
            timeline.apply(frame);
            const std::string broken = battleFrame();
            if (!broken.empty())
                return "frame " + std::to_string(frame) + ": " + broken;
            // An empty callback is allowed and skipped. It runs after the frame, so it sees the
            // finished state and may change it for the next one.
            if (eachFrame)
                eachFrame();
        }
        return "";
    }

    static std::vector<u8> boardMemory() {
        return std::vector<u8>(gBoardMemory.bytes, gBoardMemory.bytes + kBoardMemorySize);
    }
};

// Tries both button groups from 60 pixels apart. The input is held for one frame and released in
// the second; `held` and `thrown` are collected on the way, because both states are over by the
// time the run ends.
TEST_F(GenericFightTest, BothGroundThrowsHoldTheOpponentAndLandTheirImpact) {
    for (u16 buttons : {u16{0x0300}, u16{0x3000}}) {
        SCOPED_TRACE(buttons);
        pair(736, 676);
        InputTimeline timeline;
        timeline.at(1, 0, static_cast<u16>(buttons | 2)).at(2, 0, 0);
        bool held = false, thrown = false;
        ASSERT_EQ(run(timeline, 120,
                      [&] {
                          held = held || rec8(1, G::kHoldingOpponent) == 0xFF;
                          thrown = thrown || (rec32(1, G::kRoutine) & 0xFFFF) == 0x0202;
                      }),
                  "");
        EXPECT_TRUE(held) << "the opponent was held";
        EXPECT_TRUE(thrown) << "the impact put it in its hit reaction";
        EXPECT_LT(rec16(1, G::kVitality), 144);
        // The mask leaves out the top byte, the sub-state, which may differ while the fighter is
        // in neutral.
        EXPECT_EQ(rec32(0, G::kRoutine) & 0x00FFFFFF, 0x000002u) << "the thrower is back in neutral";
    }
}

// Gives the computer a full gauge and the stock flag so that costly moves are open to it, then
// collects the numbers of the moves it starts. The four named ones must appear, and at least six
// different ones in all.
TEST_F(GenericFightTest, TheComputerPlaysTheMovesOfItsScript) {
    setRec8(0, G::kCpuControlled, 1);
    setRec16(0, G::kGauge, 144);
    setRec8(0, G::kSetupPermission, 1);
    std::set<u8> moves;
    InputTimeline idle;
    ASSERT_EQ(run(idle, 14400,
                  [&] {
                      const u8 action = rec8(0, G::kAction);
                      // Actions 0x0E and 0x10 are the two that command moves run in; in other
                      // actions the move number may be left over from earlier.
                      if (rec8(0, G::kMode) == 0 && (action == 0x0E || action == 0x10))
                          moves.insert(rec8(0, G::kSpecialMoveNumber));
                      setRec16(1, G::kVitality, 144); // keep the round going
                  }),
              "");
    for (u8 move : {kGenericRisingAttack, kGenericProjectile, kGenericJumpingAttack, kGenericStance})
        EXPECT_EQ(moves.count(move), 1u) << "move 0x" << std::hex << +move;
    EXPECT_GE(moves.size(), 6u);
}

TEST_F(GenericFightTest, TwoComputerRunsFromOneSeedAgreeBitForBit) {
    auto fightOnce = [this] {
        pair(736, 544);
        setRec8(0, G::kCpuControlled, 1);
        setRec8(1, G::kCpuControlled, 1);
        setRec16(0, G::kGauge, 144);
        setRec16(1, G::kGauge, 144);
        // Replaces the state that pair() has just written, so it must come after that call.
        write16(workRamGlobal(WorkRamGlobals::kRandomState), 0x5A17);
        InputTimeline idle;
        return run(idle, 3600);
    };
    ASSERT_EQ(fightOnce(), "");
    const std::vector<u8> first = boardMemory();
    // Goes through the base fixture as well as pair(), so that the second run starts from the same
    // setup as the first.
    SetUp();
    ASSERT_EQ(fightOnce(), "");
    EXPECT_TRUE(boardMemory() == first);
}

TEST_F(GenericFightTest, RandomInputsKeepEveryInvariant) {
    // The seed is fixed, and the standard defines the sequence of mt19937, so a failure comes back
    // in the same frame.
    std::mt19937 random(3);
    const u16 words[] = {0,      1,      2,      4,      5,      6,      8,      0x0100,
                         0x0200, 0x0400, 0x1000, 0x2000, 0x4000, 0x1100, 0x0302, 0x8000};
    InputTimeline timeline;
    for (u32 frame = 1; frame <= 20000;) {
        // Each stretch lasts 1 to 6 frames, with a separate word for each side. The end passed to
        // hold() is inclusive: a length of 3 from frame 1 covers 1 to 3, and the next stretch
        // begins at 4.
        const u32 length = 1 + random() % 6;
        for (u32 side = 0; side < 2; ++side)
            timeline.hold(frame, frame + length - 1, side, words[random() % std::size(words)]);
        frame += length;
    }
    setRec16(0, G::kGauge, 144);
    setRec16(1, G::kGauge, 144);
    setRec8(1, G::kGaugeLevel, 1);
    EXPECT_EQ(run(timeline, 20000,
                  [] {
                      // Keep both standing and the gauges up, so every move stays in reach.
                      for (u32 n = 0; n < 2; ++n) {
                          // The cast matters: a knocked-out player has negative vitality, which
                          // would look large as an unsigned number and never be refilled.
                          if (static_cast<s16>(rec16(n, G::kVitality)) < 40)
                              setRec16(n, G::kVitality, 144);
                          if (rec16(n, G::kGauge) < 48)
                              setRec16(n, G::kGauge, 144);
                      }
                  }),
              "");
}

// The move scripts of the situation row (script numbers 6 on, after the six plans), one a move of
// the fighter with strengths 0, 2, 4 by turns: a guard against an attack, at once with a chance
// that rises with the level, else after the level's reaction time, then a counter-attack; a walk
// into mid range; the move (a projectile only while none of its own flies); next to the opponent
// a throw one time in two; then back to the main script or on with another situation script by
// the level's chance.
TEST_F(GenericFightTest, TheScriptIsWhatTheAssemblerMakesOfItsText) {
    const std::pair<u8, u8> requests[] = {{0x00, 0}, {0x02, 2}, {0x04, 4}, {0x12, 0}, {0x14, 2},
                                          {0x08, 4}, {0x0A, 0}, {0x16, 2}, {0x0C, 4}};
    const std::set<u8> projectiles = {0x02, 0x14, 0x08};
    const std::string now = "GUARD_MODE 2\nCOUNTER\n";
    // The slow form is the same guard after a wait. In the middle tier below it is reached with
    // 1/4 times 1/2, one in eight, which leaves seven in eight for the immediate one.
    const std::string slow = "GUARD_TIME\n" + now;
    // Always from level 9, seven in eight from 6, else one in two.
    const std::string guard =
        "IF threat\nIF level>= 9\n" + now + "ENDBRANCH\nELIF level>= 6\n" + "IF chance1/4\nIF chance1/2\n" +
        now + "ENDBRANCH\nELSE\n" + slow + "ENDIF\nENDBRANCH\nELSE\n" + now + "ENDIF\nENDBRANCH\nELSE\n" +
        "IF chance1/2\n" + now + "ENDBRANCH\nELSE\n" + slow + "ENDIF\nENDIF\nENDBRANCH\nENDIF\n";

    const BoardAddress set = characterTableEntry(characterRow(CharacterRow::cpuSituationScripts), 0);
    // The first word of the set is a signed offset from the set itself to the row.
    const BoardAddress row = set + static_cast<u32>(static_cast<s16>(read16(set)));
    constexpr u32 kFirstMoveScript = 6;
    for (u32 n = 0; n < std::size(requests); ++n) {
        SCOPED_TRACE("move script " + std::to_string(n));
        const auto& [move, strength] = requests[n];
        // Packs the request into one operand: move 0x14 at strength 2 gives 0x0800 | 0x00A0 |
        // 0x2000 = 0x28A0, written as 10400 in the text.
        const std::string special = "SPECIAL " + std::to_string(0x0800 | move << 3 | strength << 12) + "\n";
        std::string text = guard + "WALK_TOWARD_TIMED 80 30\n";
        text += projectiles.count(move) != 0 ? "IF no-own-projectile\n" + special + "ENDBRANCH\nENDIF\n"
                                             : special;
        text += "WAIT 2\nIF distance<= 28\nIF chance1/2\nTHROW 0\nENDBRANCH\nENDIF\nENDBRANCH\nENDIF\n";
        text += "RESTART_CHANCE\n";
        const CpuScript script = CpuScriptAssembler::encode(text);
        ASSERT_TRUE(script.ok()) << script.error;
        const u32 number = kFirstMoveScript + n;
        // The script offsets follow three draw tables of 32 bytes, hence 96, and count from the
        // row. Script 6 has its offset at row + 108.
        const BoardAddress start = row + static_cast<u32>(static_cast<s16>(read16(row + 96 + 2 * number)));
        for (u32 i = 0; i < script.words.size(); ++i)
            ASSERT_EQ(read16(start + 2 * i), script.words[i]) << "word " << i;
        // Every behaviour group draws the script.
        for (u32 group = 0; group < 3; ++group) {
            bool drawn = false;
            for (u32 i = 0; i < 32; ++i)
                drawn = drawn || read8(row + 32 * group + i) == number;
            EXPECT_TRUE(drawn) << "group " << group;
        }
    }
}

TEST_F(GenericFightTest, TheRoundStartHookAttachesTheFollowerWhenOneIsFree) {
    // Set beforehand to show that the hook clears it.
    setRec8(0, G::kKnockOutWin, 1);
    runOn(0, &attachFollowerObject);
    EXPECT_EQ(rec8(0, G::kKnockOutWin), 0);
    const BoardAddress follower = addressFromWord(rec16(0, G::kFollower));
    ASSERT_NE(rec16(0, G::kFollower), 0);
    EXPECT_EQ(read8(follower + AttachedField::kActive), 1);
    EXPECT_EQ(read16(follower + AttachedField::kOwner), wordFromAddress(record(0)));

    // With the pool empty nothing is attached.
    while (true) {
        // Takes objects until the pool reports none left, so the second call meets an empty pool.
        takeAttachedObject();
        if (gCpu.flagResult == 0)
            break;
    }
    // Zeroed first, so that any value written by the hook would be noticed.
    setRec16(1, G::kFollower, 0);
    runOn(1, &attachFollowerObject);
    EXPECT_EQ(rec16(1, G::kFollower), 0);
}

} // namespace
