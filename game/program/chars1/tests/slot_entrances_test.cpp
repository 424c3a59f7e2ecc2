// The entrances of slots 3 and 4: the special one against their rival under each of its
// conditions, and the plain pose once any one of them fails.

#include "game/program/base/player_fields.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/slot03_character.h"
#include "game/program/chars1/slot04_character.h"
#include "game/program/chars1/testing/slot_fight.h"
#include "game/program/players/player_record.h"
#include "game/program/services/object_pools.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace slot_entrances {

using namespace board;
using namespace fight;
using F = PlayerField;

constexpr u8 kRivalSlot = 10;

class SlotEntrancesTest : public chars1::SlotFightTest {
protected:
    // Record 0 of `slot` against the rival, both at the start of the intro pose.
    static void atIntro(u8 slot) {
        pair(slot, kRivalSlot, 736, 544);
        setupEffectPool();
        for (u32 r = 0; r < 2; ++r) {
            setRec32(r, F::kRoutine, 0x00000E02);
            setRec8(r, F::kAction, 0);
        }
    }
    static u8 freeEffects() { return read8(workRamGlobal(WorkRamGlobals::kEffectPoolCount)); }
};

// Slot 3 drops in from above with its effect while the gate is clear, one side is the computer,
// the rival has its large knock-out or +0x15D, and the stage is 0x14.
TEST_F(SlotEntrancesTest, Slot3DropsInOnlyWithEveryConditionOfItsRivalEntrance) {
    const struct Case {
        const char* name;
        u8 gate, selfCpu, rivalCpu, rivalSlot, largeKnockOut, byte15D;
        u16 stage;
        bool special;
    } cases[] = {
        {"all, the rival the computer", 0, 0, 1, kRivalSlot, 1, 0, 0x14, true},
        {"all, itself the computer, by +0x15D", 0, 1, 0, kRivalSlot, 0, 1, 0x14, true},
        {"the gate set", 1, 0, 1, kRivalSlot, 1, 0, 0x14, false},
        {"two humans", 0, 0, 0, kRivalSlot, 1, 0, 0x14, false},
        {"another rival", 0, 0, 1, 11, 1, 0, 0x14, false},
        {"neither rival flag", 0, 0, 1, kRivalSlot, 0, 0, 0x14, false},
        {"another stage", 0, 0, 1, kRivalSlot, 1, 0, 0x13, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        atIntro(3);
        write8(workRamGlobal(WorkRamGlobals::kRivalEntranceGate), c.gate);
        write16(workRamGlobal(WorkRamGlobals::kStageNumber), c.stage);
        setRec8(0, F::kCpuControlled, c.selfCpu);
        setRec8(1, F::kCpuControlled, c.rivalCpu);
        setRec8(1, F::kCharacterSlot, c.rivalSlot);
        setRec8(1, F::kLargeKnockOut, c.largeKnockOut);
        setRec8(1, F::kByte15D, c.byte15D);
        const u8 facing = rec8(0, F::kFacing), free = freeEffects();
        runOn(0, &c3Pose0E);
        if (c.special) {
            EXPECT_EQ(rec8(0, F::kAction), 4);
            EXPECT_EQ(rec16(0, F::kY), 0xF0) << "from above";
            EXPECT_EQ(rec8(0, F::kFacing), facing ^ 1);
            EXPECT_EQ(freeEffects(), free - 1) << "its effect";
        } else {
            EXPECT_EQ(rec8(0, F::kAction), 2);
            EXPECT_EQ(rec8(0, F::kFacing), facing);
            EXPECT_EQ(freeEffects(), free);
        }
    }
}

// The drop-in falls to the floor, waits out its timer and turns back; then it stands.
TEST_F(SlotEntrancesTest, Slot3sDropInLandsOnTheFloorAndEndsFacingAsItBegan) {
    atIntro(3);
    write16(workRamGlobal(WorkRamGlobals::kStageNumber), 0x14);
    setRec8(1, F::kCpuControlled, 1);
    setRec8(1, F::kLargeKnockOut, 1);
    const u8 facing = rec8(0, F::kFacing);
    s16 lowest = 0xF0;
    for (u32 i = 0; i < 600 && rec8(0, F::kAction) != 2; ++i) {
        runOn(0, &c3Pose0E);
        lowest = std::min(lowest, static_cast<s16>(rec16(0, F::kY)));
    }
    ASSERT_EQ(rec8(0, F::kAction), 2) << "never turned back";
    EXPECT_EQ(lowest, static_cast<s16>(rec16(0, F::kFloorY))) << "landed, never below the floor";
    EXPECT_EQ(rec8(0, F::kFacing), facing);
}

// Slot 4's special entrance needs no series, a human with a negative +0x159 and the rival with its
// large knock-out or +0x15D; it takes its effect and palette effect 0x40, else it plays its pose
// and stands.
TEST_F(SlotEntrancesTest, Slot4sSpecialEntranceNeedsEachOfItsConditions) {
    const struct Case {
        const char* name;
        u8 series, byte159, selfCpu, rivalSlot, largeKnockOut, byte15D;
        bool special;
    } cases[] = {
        {"all, by the large knock-out", 0, 0x80, 0, kRivalSlot, 1, 0, true},
        {"all, by +0x15D", 0, 0xFF, 0, kRivalSlot, 0, 1, true},
        {"the series mode", 0xFF, 0x80, 0, kRivalSlot, 1, 0, false},
        {"+0x159 not negative", 0, 0x7F, 0, kRivalSlot, 1, 0, false},
        {"the computer", 0, 0x80, 1, kRivalSlot, 1, 0, false},
        {"another rival", 0, 0x80, 0, 11, 1, 0, false},
        {"neither rival flag", 0, 0x80, 0, kRivalSlot, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        atIntro(4);
        write8(workRamGlobal(WorkRamGlobals::kSeriesMode), c.series);
        setRec8(0, F::kByte159, c.byte159);
        setRec8(0, F::kCpuControlled, c.selfCpu);
        setRec8(1, F::kCharacterSlot, c.rivalSlot);
        setRec8(1, F::kLargeKnockOut, c.largeKnockOut);
        setRec8(1, F::kByte15D, c.byte15D);
        const u8 free = freeEffects();
        runOn(0, &c4Pose0E);
        EXPECT_EQ(rec8(0, F::kPaletteEffect), c.special ? 0x40 : 0);
        EXPECT_EQ(freeEffects(), c.special ? free - 1 : free);
        if (!c.special) {
            for (u32 i = 0; i < 120 && rec32(0, F::kRoutine) != 0x00000002; ++i)
                runOn(0, &c4Pose0E);
            EXPECT_EQ(rec32(0, F::kRoutine), 0x00000002u) << "stands once its pose ends";
        }
    }
}

} // namespace slot_entrances
