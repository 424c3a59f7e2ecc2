/*
 * Drives the fighters of slots 3 and 4 through whole fights and single moves, and reads the
 * outcome back from the player records and work RAM. The fixture's pair puts two slots into
 * records 0 and 1, the record setters then shape the state, and the run helpers step frames and
 * return an empty string when nothing went wrong. State lives in board memory rather than in the
 * test objects, so a case has to pair again before it sets fields. Long fights look for broken
 * rules and endless moves, while the shorter tests start one chosen move and follow it.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/chars1_data.h"
#include "game/program/chars1/slot03_character.h"
#include "game/program/chars1/slot04_character.h"
#include "game/program/chars1/testing/slot_fight.h"
#include "game/program/players/player_record.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace {

using namespace board;
using namespace fight;
using S3 = Slot3Field;

constexpr u8 kNeutralSlot = 25; // a slot whose column stays the neutral character's here

class SlotsThreeFourFightTest : public chars1::SlotFightTest {
protected:
    void SetUp() override {
        SlotFightTest::SetUp();
        pair(3, kNeutralSlot);
    }
};

TEST_F(SlotsThreeFourFightTest, TwoComputerRunsFromOneSeedAgreeAndNoMoveOutlastsTenSeconds) {
    for (const u8 slot : {u8{3}, u8{4}}) {
        SCOPED_TRACE(+slot);
        std::set<u8> moves;
        // Plays one mirror match with both sides under computer control. The set of seen moves is
        // captured by reference and gathers over both runs, where a repeated insert changes
        // nothing.
        auto fightOnce = [this, slot, &moves] {
            pair(slot, slot);
            setRec8(0, S3::kCpuControlled, 1);
            setRec8(1, S3::kCpuControlled, 1);
            // Both runs must start from the same random state, or their choices could part and the
            // memory comparison would fail.
            write16(workRamGlobal(WorkRamGlobals::kRandomState), 0x5A17);
            InputTimeline idle;
            // By the test's name the 600-frame move limit is ten seconds, so 14400 frames are four
            // minutes of fighting.
            return runWithMoveLimit(idle, 14400, 600, [&moves] {
                for (u32 n = 0; n < 2; ++n) {
                    if (rec16(n, S3::kGauge) < 48)
                        setRec16(n, S3::kGauge, 144);
                    // A knock-out would end the fight before every move came up.
                    if (static_cast<s16>(rec16(n, S3::kVitality)) < 60)
                        setRec16(n, S3::kVitality, 144);
                    // 0x0E and 0x10 are also the second bytes of the states 0x000E0002 and
                    // 0x00100002 with which moves are started further down. The move number counts
                    // only while one of them is the action and the mode is 0.
                    const u8 action = rec8(n, S3::kAction);
                    if (rec8(n, S3::kMode) == 0 && (action == 0x0E || action == 0x10))
                        moves.insert(rec8(n, S3::kSpecialMoveNumber));
                }
            });
        };
        // Set up again before each run, so that the second does not begin from what the first left
        // in memory.
        SetUp();
        ASSERT_EQ(fightOnce(), "");
        const std::vector<u8> first = boardMemory();
        SetUp();
        ASSERT_EQ(fightOnce(), "");
        // Compares the full memory images, so a single differing byte fails even if both fights
        // looked alike.
        EXPECT_TRUE(boardMemory() == first);
        // The script asks for every move by chance; the computer's tests admit these at level 0
        // with the gauge kept up (the rest need a negative level or the set-up's stock).
        const std::set<u8> expected =
            slot == 3 ? std::set<u8>{kC3RisingJump, kC3Projectile, kC3GaugeRush,
                                     kC3DashLeap,   kC3MultiShot,  kC3DashFollowUp}
                      : std::set<u8>{kC4KickSeries,  kC4TwoStageDash,      kC4Projectile,     kC4RisingStrike,
                                     kC4DelayedDash, kC4GaugeRisingStrike, kC4GaugeProjectile};
        // Only missing moves fail here; a move seen beyond the expected set is accepted.
        for (u8 m : expected)
            EXPECT_EQ(moves.count(m), 1u) << "move 0x" << std::hex << +m;
    }
}

TEST_F(SlotsThreeFourFightTest, RandomInputsAgainstTheNeutralSlotKeepEveryInvariant) {
    for (const u8 slot : {u8{3}, u8{4}}) {
        SCOPED_TRACE(+slot);
        pair(slot, kNeutralSlot);
        // The fixed seed gives the same inputs on every run, and since the generator is rebuilt
        // for each slot, both slots face the same sequence.
        std::mt19937 random(7);
        const u16 words[] = {0,      1,      2,      4,      5,      6,      8,      0x0100, 0x0200,
                             0x0400, 0x1000, 0x2000, 0x4000, 0x1100, 0x0302, 0x8000, 0x3300};
        InputTimeline timeline;
        for (u32 frame = 1; frame <= 20000;) {
            // Spans last 1 to 6 frames and include both ends: from frame 1 a length of 4 covers 1
            // to 4, and the next starts at 5. The last span may reach past 20000, where the run
            // has already stopped.
            const u32 length = 1 + random() % 6;
            for (u32 side = 0; side < 2; ++side)
                timeline.hold(frame, frame + length - 1, side, words[random() % std::size(words)]);
            frame += length;
        }
        EXPECT_EQ(runWithMoveLimit(timeline, 20000, 600,
                                   [] {
                                       for (u32 n = 0; n < 2; ++n) {
                                           // Read as signed, so a value that fell below zero, such
                                           // as 0xFFFF for -1, is refilled too instead of passing
                                           // as 65535.
                                           if (static_cast<s16>(rec16(n, S3::kVitality)) < 40)
                                               setRec16(n, S3::kVitality, 144);
                                           if (rec16(n, S3::kGauge) < 48)
                                               setRec16(n, S3::kGauge, 144);
                                       }
                                   }),
                  "");
    }
}

} // namespace

namespace {

using namespace board;
using S3 = Slot3Field;

TEST_F(SlotsThreeFourFightTest, TheGaugeModeActivationFlashesFreezesTheOthersAndClearsTheCommands) {
    const struct { u8 slot, move; } cases[] = {{3, kC3GaugeModeActivation}, {4, kC4GaugeModeActivation}};
    for (const auto& c : cases) {
        SCOPED_TRACE(+c.slot);
        pair(c.slot, kNeutralSlot);
        setRec8(0, S3::kGaugeLevel, 1);
        setRec16(0, S3::kGauge, 144);
        // Fills all four bytes with a nonzero pattern, so the later check for 0 shows that the
        // whole field was cleared.
        setRec32(0, S3::kCommandStates, 0xA5A5A5A5);
        startMove(c.move, 0, 0x00100002);
        const u8 freeEffects = read8(workRamGlobal(WorkRamGlobals::kEffectPoolCount));
        // Steps only record 0's dispatcher and stops on the call that reaches sub-state 4, so the
        // timer is read as that call left it. The limit of 60 keeps a stuck move from looping
        // forever.
        for (u32 i = 0; i < 60 && rec8(0, S3::kSubState) != 4; ++i)
            runOn(0, c.slot == 3 ? &c3MoveDispatcher : &c4MoveDispatcher);
        ASSERT_EQ(rec8(0, S3::kSubState), 4);
        EXPECT_EQ(rec8(0, S3::kExclusiveRun), 0xFF);
        EXPECT_EQ(rec8(0, S3::kScriptTimer), 30);
        EXPECT_EQ(rec32(0, S3::kCommandStates), 0u);
        // The count is of free effects, so it drops when the move takes one.
        EXPECT_LT(read8(workRamGlobal(WorkRamGlobals::kEffectPoolCount)), freeEffects) << "the flash";
    }
}

} // namespace

namespace {

using namespace board;
using S3 = Slot3Field;

// Every move of the two slots, at each strength, from its start to its end on the battle frame.
TEST_F(SlotsThreeFourFightTest, EveryMoveRunsToItsEndAtEachStrengthWithoutAFault) {
    const struct {
        u8 slot, move;
        u32 state;
    } cases[] = {
        {3, kC3RisingJump, 0x000E0002},
        {3, kC3Projectile, 0x000E0002},
        {3, kC3GaugeRush, 0x00100002},
        {3, kC3DashLeap, 0x00100002},
        {3, kC3MultiShot, 0x00100002},
        {3, kC3CounterAir, 0x000E0002},
        {3, kC3Button15, 0x000E0002},
        {3, kC3CounterGround, 0x000E0002},
        {3, kC3GaugeModeActivation, 0x00100002},
        {3, kC3DashFollowUp, 0x000E0002},
        {4, kC4KickSeries, 0x000E0002},
        {4, kC4TwoStageDash, 0x000E0002},
        {4, kC4SpinningLeap, 0x000E0002},
        {4, kC4SteppingStrike, 0x000E0002},
        {4, kC4Projectile, 0x000E0002},
        {4, kC4RisingStrike, 0x000E0002},
        {4, kC4DelayedDash, 0x00100002},
        {4, kC4GaugeRisingStrike, 0x00100002},
        {4, kC4GaugeProjectile, 0x00100002},
        {4, kC4Button15, 0x000E0002},
        {4, kC4CounterAir, 0x000E0002},
        {4, kC4CounterGround, 0x000E0002},
        {4, kC4GaugeModeActivation, 0x00100002},
    };
    for (const auto& c : cases) {
        // Each strength gets a fresh pairing, as the move before has altered both records.
        for (const u8 strength : {u8{0}, u8{2}, u8{4}}) {
            SCOPED_TRACE("slot " + std::to_string(c.slot) + " move " + std::to_string(c.move) + " strength " +
                         std::to_string(strength));
            pair(c.slot, kNeutralSlot, 544, 700);
            setRec8(0, S3::kGaugeLevel, 1);
            setRec16(0, S3::kGauge, 144);
            setRec8(0, S3::kSetupPermission, 1);
            startMove(c.move, strength, c.state);
            setRec8(0, S3::kPaidStrength, strength);
            // Slot 3's counter strikes begin with their start's animation.
            if (c.move == kC3CounterAir && c.slot == 3) {
                // Replaces the gauge level of 1 set above, for this one case, before the counter's
                // start routine runs.
                setRec8(0, S3::kGaugeLevel, 0);
                runOn(0, &c3CounterStartAir);
            } else if (c.move == kC3CounterGround && c.slot == 3) {
                runOn(0, &c3CounterStartGround);
            }
            u32 frames = 0;
            InputTimeline idle;
            // Leaves the loop on the first frame whose action is no longer a move: one that ends
            // on its 45th frame breaks with frames at 44. Only a move that never ends brings the
            // count to 600 and fails the check below.
            for (; frames < 600; ++frames) {
                ASSERT_EQ(run(idle, 1), "");
                const u8 action = rec8(0, S3::kAction);
                if (!(rec8(0, S3::kMode) == 0 && (action == 0x0E || action == 0x10)))
                    break;
            }
            EXPECT_LT(frames, 600u) << "the move ended";
            EXPECT_EQ(faultCount(), 0u);
            // Cleared after each run so that one move's faults are not counted against the next.
            clearAddressSpaceFaults();
        }
    }
}

} // namespace
