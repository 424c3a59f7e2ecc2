/*
 * Plays long fights with slot 3, once as two computer players and once under scripted random
 * input. Both tests go through runWithMoveLimit, which reports trouble as a text, so an empty
 * string means a good run. The callback handed to it refills the records, so that a fight can go
 * on for the whole frame count.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/chars1_data.h"
#include "game/program/chars1/slot03_character.h"
#include "game/program/chars1/testing/slot_fight.h"
#include "game/program/players/player_record.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace {

using namespace board;
using namespace fight;
using S3 = Slot3Field;

constexpr u8 kNeutralSlot = 5; // a slot whose column stays the neutral character's

class Slot3FightTest : public chars1::SlotFightTest {
protected:
    void SetUp() override {
        SlotFightTest::SetUp();
        pair(3, kNeutralSlot);
    }
};

TEST_F(Slot3FightTest, TwoComputerRunsFromOneSeedAgreeAndNoMoveOutlastsTenSeconds) {
    auto fightOnce = [this] {
        pair(3, 3);
        setRec8(0, S3::kCpuControlled, 1);
        setRec8(1, S3::kCpuControlled, 1);
        // Both runs must start from this same random state, or comparing their memory would prove
        // nothing.
        write16(workRamGlobal(WorkRamGlobals::kRandomState), 0x5A17);
        InputTimeline idle;
        return runWithMoveLimit(idle, 3600, 600, [] {
            for (u32 n = 0; n < 2; ++n)
                if (rec16(n, S3::kGauge) < 48)
                    setRec16(n, S3::kGauge, 144);
        });
    };
    ASSERT_EQ(fightOnce(), "");
    // A copy, because the second run works on the same board memory.
    const std::vector<u8> first = boardMemory();
    SetUp();
    ASSERT_EQ(fightOnce(), "");
    EXPECT_TRUE(boardMemory() == first);
}

TEST_F(Slot3FightTest, RandomInputsAgainstTheNeutralSlotKeepEveryInvariant) {
    // Raw mt19937 output with a fixed seed gives the same inputs with every standard library,
    // which a distribution would not.
    std::mt19937 random(7);
    const u16 words[] = {0,      1,      2,      4,      5,      6,      8,      0x0100, 0x0200,
                         0x0400, 0x1000, 0x2000, 0x4000, 0x1100, 0x0302, 0x8000, 0x3300};
    InputTimeline timeline;
    for (u32 frame = 1; frame <= 20000;) {
        const u32 length = 1 + random() % 6;
        for (u32 side = 0; side < 2; ++side)
            timeline.hold(frame, frame + length - 1, side, words[random() % std::size(words)]);
        frame += length;
    }
    EXPECT_EQ(runWithMoveLimit(timeline, 20000, 600,
                               [] {
                                   for (u32 n = 0; n < 2; ++n) {
                                       // Read as signed, so a vitality below zero counts as low
                                       // too and is refilled.
                                       if (static_cast<s16>(rec16(n, S3::kVitality)) < 40)
                                           setRec16(n, S3::kVitality, 144);
                                       if (rec16(n, S3::kGauge) < 48)
                                           setRec16(n, S3::kGauge, 144);
                                   }
                               }),
              "");
}

} // namespace
