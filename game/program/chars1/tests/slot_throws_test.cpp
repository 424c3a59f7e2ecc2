// The throws of slots 2 to 5 and 8 to 12: each ground throw by its buttons and the air throw, in
// reach and out of it, on the whole battle frame against the neutral slot.

#include "game/program/base/player_fields.h"
#include "game/program/chars1/slot02_character.h"
#include "game/program/chars1/slot03_character.h"
#include "game/program/chars1/slot04_character.h"
#include "game/program/chars1/testing/slot_fight.h"
#include "game/program/players/player_record.h"

#include <gtest/gtest.h>

#include <string>

namespace slot_throws {

using namespace board;
using namespace fight;
using F = PlayerField;

constexpr u8 kNeutralSlot = 25; // a slot whose column stays the neutral character's here
constexpr u16 kToward = 2;      // raw forward of record 0, facing 0
constexpr u16 kTwoPunches = 0x0300, kTwoKicks = 0x3000;
constexpr u8 kAirStance = 4;
constexpr u32 kNeutral = 0x000002;
constexpr u32 kNormalAttack = 0x000A0002;

class SlotThrowsTest : public chars1::SlotFightTest {
protected:
    struct Outcome {
        bool thrown = false; // record 0 entered its throw
        bool held = false;   // record 1 was held
        s16 vitality = 144;  // record 1's at the end
        bool backInNeutral = false;
        bool attacked = false; // record 0 started a normal attack instead
    };

    // Record 0 presses `buttons` toward record 1 `gap` pixels away, then 400 frames pass (slot 3's
    // kick hold lasts its 180-frame timer).
    static Outcome groundThrow(u8 slot, u16 buttons, s16 gap) {
        pair(slot, kNeutralSlot, 736, static_cast<s16>(736 - gap));
        Outcome o;
        InputTimeline timeline;
        timeline.at(1, 0, static_cast<u16>(buttons | kToward)).at(2, 0, 0);
        for (u32 frame = 1; frame <= 400; ++frame) {
            timeline.apply(frame);
            EXPECT_EQ(battleFrame(), "") << "frame " << frame;
            o.thrown |= (rec32(0, F::kRoutine) & 0xFFFF) == 0x0402;
            o.held |= (rec32(1, F::kRoutine) & 0xFFFF) == 0x0602;
            o.attacked |= (rec32(0, F::kRoutine) & 0x00FFFFFF) == kNormalAttack;
        }
        o.vitality = static_cast<s16>(rec16(1, F::kVitality));
        o.backInNeutral = (rec32(0, F::kRoutine) & 0x00FFFFFF) == kNeutral;
        return o;
    }

    // Both in the air at y 100, record 1 `gap` pixels in front: record 0's air throw runs on the
    // battle frame until it leaves it (at most 300 frames).
    static Outcome airThrow(u8 slot, s16 gap) {
        pair(slot, kNeutralSlot, 736, static_cast<s16>(736 - gap));
        for (u32 r = 0; r < 2; ++r) {
            setRec8(r, F::kAirborne, 1);
            setRec16(r, F::kY, 100);
            setRec32(r, F::kAccelY, 0u - (1u << 14));
        }
        setRec32(1, F::kRoutine, 0x02060002); // falling from a jump
        setRec32(0, F::kRoutine, 0x00000402);
        setRec8(0, F::kStance, kAirStance);
        setRec8(0, F::kButtonGroup, 0);
        setRec32(0, F::kVelX, 0u - (2u << 16));
        Outcome o;
        o.thrown = true;
        for (u32 frame = 1; frame <= 300 && (rec32(0, F::kRoutine) & 0xFFFF) == 0x0402; ++frame) {
            EXPECT_EQ(battleFrame(), "") << "frame " << frame;
            o.held |= (rec32(1, F::kRoutine) & 0xFFFF) == 0x0602;
        }
        for (u32 frame = 0; frame < 120 && (rec32(0, F::kRoutine) & 0x00FFFFFF) != kNeutral; ++frame)
            EXPECT_EQ(battleFrame(), "");
        o.vitality = static_cast<s16>(rec16(1, F::kVitality));
        o.backInNeutral = (rec32(0, F::kRoutine) & 0x00FFFFFF) == kNeutral;
        return o;
    }
};

TEST_F(SlotThrowsTest, AGroundThrowInReachHoldsAndHurtsTheOpponentAndOutOfReachNone) {
    const struct Case {
        const char* name;
        u8 slot;
        u16 buttons;
        s16 gap;
        bool lands;
    } cases[] = {
        {"slot 2, punches, in reach", 2, kTwoPunches, 40, true},
        {"slot 2, kicks, in reach", 2, kTwoKicks, 40, true},
        {"slot 2, punches, out of reach", 2, kTwoPunches, 150, false},
        {"slot 3, punches, in reach", 3, kTwoPunches, 40, true},
        {"slot 3, kicks, in reach", 3, kTwoKicks, 40, true},
        {"slot 3, punches, out of reach", 3, kTwoPunches, 150, false},
        {"slot 4, punches, in reach", 4, kTwoPunches, 40, true},
        {"slot 4, punches, out of reach", 4, kTwoPunches, 150, false},
        {"slot 5, kicks, out of reach", 5, kTwoKicks, 150, false},
        {"slot 8, punches, in reach", 8, kTwoPunches, 40, true},
        {"slot 8, punches, out of reach", 8, kTwoPunches, 150, false},
        // Slot 9's hold hits on its effect's cue, then lets go.
        {"slot 9, punches, in reach", 9, kTwoPunches, 40, true},
        {"slot 9, punches, out of reach", 9, kTwoPunches, 150, false},
        {"slot 10, punches, in reach", 10, kTwoPunches, 40, true},
        {"slot 11, punches, in reach", 11, kTwoPunches, 40, true},
        // Slot 11's kick throw holds and hits before it lets go.
        {"slot 11, kicks, in reach", 11, kTwoKicks, 40, true},
        {"slot 11, kicks, out of reach", 11, kTwoKicks, 150, false},
        {"slot 12, punches, in reach", 12, kTwoPunches, 40, true},
        {"slot 12, punches, out of reach", 12, kTwoPunches, 150, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = groundThrow(c.slot, c.buttons, c.gap);
        EXPECT_EQ(o.held, c.lands);
        if (c.lands) {
            EXPECT_TRUE(o.thrown);
            EXPECT_LT(o.vitality, 144);
        } else {
            EXPECT_EQ(o.vitality, 144);
        }
        EXPECT_TRUE(o.backInNeutral);
    }
}

// The core's throw input knows a standing kick-pair throw only for the slots that have one; slots
// 4, 9, 10 and 12 throw with the punch pair alone (their one ground-throw table never sees group 2), so
// their kick pair at throw distance is a plain kick.
TEST_F(SlotThrowsTest, TheKickPairOfAPunchOnlyThrowerIsAKickEvenInReach) {
    for (const u8 slot : {u8{4}, u8{9}, u8{10}, u8{12}}) {
        SCOPED_TRACE(std::to_string(slot));
        const Outcome kicks = groundThrow(slot, kTwoKicks, 40);
        EXPECT_FALSE(kicks.thrown);
        EXPECT_FALSE(kicks.held);
        EXPECT_TRUE(kicks.attacked);
        EXPECT_TRUE(kicks.backInNeutral);
        const Outcome punches = groundThrow(slot, kTwoPunches, 40);
        EXPECT_TRUE(punches.thrown);
        EXPECT_FALSE(punches.attacked);
    }
}

TEST_F(SlotThrowsTest, TheAirThrowCatchesInReachAndLandsItsImpactElseFallsBackToNeutral) {
    for (const u8 slot : {u8{2}, u8{3}, u8{4}, u8{8}, u8{9}, u8{10}, u8{11}, u8{12}}) {
        for (const s16 gap : {s16{30}, s16{200}}) {
            SCOPED_TRACE(std::to_string(slot) + " at " + std::to_string(gap));
            const Outcome o = airThrow(slot, gap);
            const bool inReach = gap < 100;
            EXPECT_EQ(o.held, inReach);
            if (inReach) {
                EXPECT_LT(o.vitality, 144);
            } else {
                EXPECT_EQ(o.vitality, 144);
            }
            EXPECT_TRUE(o.backInNeutral);
        }
    }
}

} // namespace slot_throws
