// Slots 9 to 12's guard counters and pair move driven by both players' input on the whole battle
// frame: record 1 attacks, record 0 guards by holding back and answers from its guard.

#include "game/program/chars1/slot09_character.h"
#include "game/program/chars1/slot10_character.h"
#include "game/program/chars1/slot11_character.h"
#include "game/program/chars1/slot12_character.h"
#include "game/program/chars1/testing/slot_fight.h"
#include "game/program/players/player_record.h"

#include <gtest/gtest.h>

#include <string>

namespace slot09_10_counters {

using namespace board;
using namespace fight;
using F = PlayerField;

// Raw directions of record 0 (facing 0) and record 1 (facing 1), and the buttons.
constexpr u16 kBack0 = 1, kFront0 = 2;
constexpr u16 kLightPunch = 0x0100, kLightKick = 0x1000, kHeavyPunch = 0x0400;
constexpr u16 kFront1 = 1;
constexpr u8 kNeutralSlot = 25; // a slot whose column stays the neutral character's here
constexpr u32 kNeutral = 0x000002;

class Slot910CountersTest : public chars1::SlotFightTest {
protected:
    static int commandMove() {
        const u8 action = rec8(0, F::kAction);
        return rec8(0, F::kMode) == 0 && (action == 0x0E || action == 0x10) ? rec8(0, F::kSpecialMoveNumber)
                                                                            : -1;
    }
    static bool inGuard() {
        return (rec32(0, F::kRoutine) & 0xFFFF) == 0x0202 && rec8(0, F::kReactionKind) == 0xFF;
    }

    struct Outcome {
        bool guarded = false; // record 0 was in its guard reaction before the press
        int move = -1;        // the command move the press started
        u16 gaugeAfterStart = 0;
        bool ended = false; // back in neutral within 600 frames
        std::string fault;
    };

    // Record 1 punches into record 0, which holds back; on its first guard frame record 0 presses
    // `press` (front and its buttons); then the move runs to its end.
    static Outcome counterFromGuard(u8 slot, u8 level, u16 press) {
        pair(slot, kNeutralSlot, 640, 590);
        setRec8(0, F::kGaugeLevel, level);
        setRec16(0, F::kGauge, 144);
        Outcome o;
        InputTimeline timeline;
        timeline.hold(1, 2, 0, kBack0).at(1, 1, static_cast<u16>(kFront1 | kHeavyPunch)).at(2, 1, 0);
        u32 frame = 1;
        for (; frame <= 60 && !inGuard(); ++frame) {
            timeline.apply(frame);
            setRec16(0, F::kRawInput, kBack0);
            o.fault = battleFrame();
            if (!o.fault.empty())
                return o;
        }
        o.guarded = inGuard();
        if (!o.guarded)
            return o;
        setRec16(0, F::kRawInput, press);
        o.fault = battleFrame();
        o.move = commandMove();
        o.gaugeAfterStart = rec16(0, F::kGauge);
        setRec16(0, F::kRawInput, 0);
        for (u32 i = 0; i < 600 && o.fault.empty(); ++i) {
            if ((rec32(0, F::kRoutine) & 0x00FFFFFF) == kNeutral && commandMove() < 0) {
                o.ended = true;
                break;
            }
            o.fault = battleFrame();
        }
        return o;
    }
};

TEST_F(Slot910CountersTest, ThePunchKickPairFromTheGuardStartsTheCounterOfTheLevelAndPaysForIt) {
    const u16 pairWithFront = kFront0 | kLightPunch | kLightKick;
    const struct Case {
        const char* name;
        u8 slot;
        u8 level;
        u16 press;
        int move;
        u16 gauge;
    } cases[] = {
        {"slot 9, level 0", 9, 0, pairWithFront, kC9ChargingCounter, 144 - 48},
        {"slot 9, level 1", 9, 1, pairWithFront, kC9CounterPose, 144 - 72},
        {"slot 10, level 0", 10, 0, pairWithFront, kC10TeleportBehind, 144 - 48},
        {"slot 10, level 1", 10, 1, pairWithFront, kC10CounterPose, 144 - 72},
        {"slot 11, level 0", 11, 0, pairWithFront, kC11RisingCounter, 144 - 48},
        {"slot 11, level 1", 11, 1, pairWithFront, kC11Counter, 144 - 72},
        {"slot 11, level -1", 11, 0xFF, pairWithFront, -1, 144},
        {"slot 12, level 0", 12, 0, pairWithFront, kC12AirCounter, 144 - 48},
        {"slot 12, level 1", 12, 1, pairWithFront, kC12GroundCounter, 144 - 72},
        // At level -1 the gauge admission refuses, and without front the pair is no counter.
        {"slot 9, level -1", 9, 0xFF, pairWithFront, -1, 144},
        {"slot 10, level -1", 10, 0xFF, pairWithFront, -1, 144},
        {"slot 9, no front", 9, 0, kLightPunch | kLightKick, -1, 144},
        {"slot 10, no front", 10, 0, kLightPunch | kLightKick, -1, 144},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = counterFromGuard(c.slot, c.level, c.press);
        ASSERT_EQ(o.fault, "");
        ASSERT_TRUE(o.guarded);
        EXPECT_EQ(o.move, c.move);
        EXPECT_EQ(o.gaugeAfterStart, c.gauge);
        EXPECT_TRUE(o.ended);
    }
}

// The pair move at level 1: a light pair on the ground turns the gauge mode on once the
// activation has run; at level 0 the same press is no pair move.
TEST_F(Slot910CountersTest, TheLightPairAtLevel1RunsTheActivationIntoTheGaugeMode) {
    const struct Case {
        const char* name;
        u8 slot;
        u8 level;
        int move;
    } cases[] = {
        {"slot 9, level 1", 9, 1, kC9GaugeModeActivation},
        {"slot 10, level 1", 10, 1, kC10GaugeModeActivation},
        {"slot 11, level 1", 11, 1, kC11GaugeModeActivation},
        {"slot 11, level 0", 11, 0, -1},
        {"slot 9, level 0", 9, 0, -1},
        {"slot 10, level 0", 10, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pair(c.slot, kNeutralSlot, 736, 544);
        setRec8(0, F::kGaugeLevel, c.level);
        setRec16(0, F::kGauge, 144);
        ASSERT_EQ(play({kLightPunch | kLightKick}), "");
        EXPECT_EQ(commandMove(), c.move);
        if (c.move < 0)
            continue;
        EXPECT_EQ(rec32(0, F::kRoutine) & 0x00FFFF0Fu, 0x00100002u);
        EXPECT_TRUE(untilNeutral(600));
        EXPECT_NE(rec8(0, F::kGaugeModeActive), 0) << "the gauge mode runs";
    }
}

} // namespace slot09_10_counters
