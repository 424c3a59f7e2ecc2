#include "game/program/base/converted_game_data.h"
#include "game/program/base/object_records.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/chars1_data.h"
#include "game/program/chars1/generic_character.h"
#include "game/program/chars1/slot01_character.h"
#include "game/program/chars1/testing/chars1_fixture.h"
#include "game/program/flow/services/object_pools.h"
#include "game/program/players/player_core.h"
#include "game/program/players/players_data.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace slot1_fighter {

using namespace board;
using namespace fight;
using F = PlayerField;
using S1 = Slot1Field;
using P = ProjectileField;

// Directions relative to a player facing 0, and the buttons.
constexpr u16 kB = 1, kF = 2, kD = 4, kDB = 5, kDF = 6;
constexpr u16 kP1 = 0x0100, kP2 = 0x0200, kP3 = 0x0400, kK1 = 0x1000, kK2 = 0x2000, kK3 = 0x4000;

constexpr u32 kNeutral = 0x00000002;
constexpr u32 kMove = 0x000E0002, kUncancellable = 0x00100002;

// Slot 1 as record 0 (a human on the right, facing 0, so its raw directions are the relative
// ones) against record 1 on the left.
class Slot1FighterTest : public chars1::Chars1Test {
protected:
    void SetUp() override {
        Chars1Test::SetUp();
        write8(workRamGlobal(WorkRamGlobals::kDamageSetting), 1);
        pair(736, 544);
    }

    static void pair(s16 x0, s16 x1, u8 level = 0, u8 opponentSlot = 0) {
        for (u32 n = 0; n < 2; ++n)
            for (u32 i = 0; i < kPlayerRecordSize; i += 4)
                setRec32(n, i, 0);
        for (s32 a = 0x1400; a < 0x5000; a += 4)
            write32(workRamGlobal(a), 0);
        setupEffectPool();
        setupProjectilePools();
        setupAttachedPool();
        PlayerRecordBuilder(0).slot(1).x(x0).facing(0).gaugeLevel(level).build();
        PlayerRecordBuilder(1).slot(opponentSlot).x(x1).facing(1).build();
        write16(workRamGlobal(WorkRamGlobals::kPairRecordA), wordFromAddress(playerRecord(0)));
        write16(workRamGlobal(WorkRamGlobals::kPairRecordB), wordFromAddress(playerRecord(1)));
        setRec8(0, F::kTargetMask, 0x02);
        setRec8(1, F::kTargetMask, 0x01);
        setRec8(1, F::kAttackerSlot, 1);
        setRec8(0, F::kPowerLevel, 16);
        setRec8(1, F::kPowerLevel, 16);
        write16(workRamGlobal(WorkRamGlobals::kRandomState), 0x1234);
    }

    static std::string play(const std::vector<u16>& words, u32 settle = 0) {
        for (u32 i = 0; i < words.size() + settle; ++i) {
            setRec16(0, F::kRawInput, i < words.size() ? words[i] : 0);
            const std::string broken = battleFrame();
            if (!broken.empty())
                return "frame " + std::to_string(i + 1) + ": " + broken;
        }
        return "";
    }

    // Frames until record 0 is back in neutral or crouching (or `limit`); false when it never got
    // there.
    static bool untilNeutral(u32 limit, const std::function<void()>& eachFrame = {}) {
        for (u32 i = 0; i < limit; ++i) {
            setRec16(0, F::kRawInput, 0);
            EXPECT_EQ(battleFrame(), "");
            if (eachFrame)
                eachFrame();
            if ((rec32(0, F::kRoutine) & 0x00FFFFFF) == kNeutral)
                return true;
        }
        return false;
    }

    static u32 activeProjectiles() {
        u32 n = 0;
        for (u32 i = 0; i < kProjectileSlotsPerSide; ++i)
            n += read8(workRamGlobal(static_cast<s32>(0x1400 + i * kProjectileObjectSize))) != 0;
        return n;
    }
    static BoardAddress firstProjectile() {
        for (u32 i = 0; i < kProjectileSlotsPerSide; ++i) {
            const BoardAddress p = workRamGlobal(static_cast<s32>(0x1400 + i * kProjectileObjectSize));
            if (read8(p) != 0)
                return p;
        }
        return 0;
    }

    // Starts move `move` of record 0 at its phase 0 with strength `strength`.
    static void startMove(u8 move, u8 strength, u32 state = kMove) {
        setRec32(0, F::kRoutine, state);
        setRec8(0, F::kWakeUpMove, move);
        setRec8(0, F::kStrength, strength);
    }
};

// --- the command input ---

struct Candidate {
    const char* name;
    std::vector<u16> inputs;
    u8 level;
    u16 gauge;
    bool gaugeMode;
    u8 shots;
    int move; // -1: nothing starts
    u32 state;
    u8 cancelWindow = 0; // +0x23E
    bool stock = false;  // +0xBC
};

TEST_F(Slot1FighterTest, TheCommandInputStartsEachCandidateUnderItsConditions) {
    const Candidate cases[] = {
        {"rising attack", {kF, kD, kDF | kP1}, 0, 0, false, 0, 0x00, kMove},
        {"projectile", {kD, kDF, kF | kP1}, 0, 0, false, 0, 0x02, kMove},
        {"projectile, one on screen", {kD, kDF, kF | kP1}, 0, 0, false, 1, -1, 0},
        {"projectile, one on screen, gauge mode", {kD, kDF, kF | kP1}, 0, 0, true, 1, 0x02, kMove},
        {"projectile, two on screen, gauge mode", {kD, kDF, kF | kP1}, 0, 0, true, 2, -1, 0},
        {"jumping attack", {kD, kDB, kB | kK1}, 0, 0, false, 0, 0x04, kMove},
        {"roll", {kD, kDB, kB | kP1}, 0, 0, false, 0, 0x0C, kMove},
        {"roll in a cancel window", {kD, kDB, kB | kP1}, 0, 0, false, 0, -1, 0, 1},
        {"roll in a cancel window, gauge mode", {kD, kDB, kB | kP1}, 0, 0, true, 0, 0x0C, kMove, 1},
        {"roll at level 0xFF", {kD, kDB, kB | kP1}, 0xFF, 0, false, 0, -1, 0},
        {"hop", {kD, kDF, kF | 0x8000}, 0, 0, false, 0, 0x14, kMove},
        {"hop at level 0xFF", {kD, kDF, kF | 0x8000}, 0xFF, 0, false, 0, -1, 0},
        {"rising gauge move", {kD, kDF, kF, kD, kDF | kK1}, 0, 48, false, 0, 0x08, kUncancellable},
        {"rising gauge move at level 1", {kD, kDF, kF, kD, kDF | kK1}, 1, 144, false, 0, -1, 0},
        {"running gauge move", {kD, kDF, kF, kD, kDF | kP1}, 0, 48, false, 0, 0x0A, kUncancellable},
        // Refused, the motion still completes the rising attack's command, which comes later.
        {"running gauge move at level 1", {kD, kDF, kF, kD, kDF | kP1}, 1, 144, false, 0, 0x00, kMove},
        {"running gauge move, short of gauge", {kD, kDF, kF, kD, kDF | kP1}, 0, 47, false, 0, 0x00, kMove},
        {"full-gauge move", {kD, kDB, kB, kD, kDB | kK1}, 0, 144, false, 0, 0x16, kUncancellable},
        // Refused, the motion completes the jumping attack's command.
        {"full-gauge move, short of a full gauge",
         {kD, kDB, kB, kD, kDB | kK1},
         0,
         143,
         false,
         0,
         0x04,
         kMove},
        {"button 15 with the stock flag", {0x8000}, 0, 0, false, 0, 0x0E, kMove, 0, true},
        {"button 15 without it", {0x8000}, 0, 0, false, 0, -1, 0},
        {"gauge-mode activation", {kP1 | kK1}, 1, 72, false, 0, 0x12, kUncancellable},
    };
    for (const Candidate& c : cases) {
        SCOPED_TRACE(c.name);
        pair(736, 544, c.level);
        setRec16(0, F::kGauge, c.gauge);
        setRec8(0, F::kProjectileCount, c.shots);
        setRec8(0, F::kSetupPermission, c.stock ? 1 : 0);
        if (c.gaugeMode) {
            setRec8(0, F::kGaugeModeActive, 1);
            setRec16(0, F::kGaugeDrainTimer, 200);
        }
        u32 started = 0;
        for (u32 i = 0; i < c.inputs.size() && started == 0; ++i) {
            setRec16(0, F::kRawInput, c.inputs[i]);
            setRec8(0, F::kCancelKeepB, c.cancelWindow);
            ASSERT_EQ(battleFrame(), "");
            if (rec8(0, F::kAction) == 0x0E || rec8(0, F::kAction) == 0x10)
                started = i + 1;
        }
        if (c.move < 0) {
            EXPECT_EQ(started, 0u) << "move 0x" << std::hex << +rec8(0, F::kWakeUpMove);
            continue;
        }
        EXPECT_EQ(started, c.inputs.size());
        EXPECT_EQ(rec8(0, F::kWakeUpMove), c.move);
        EXPECT_EQ(rec32(0, F::kRoutine) & 0x00FFFFFF, c.state & 0x00FFFFFF);
    }
}

TEST_F(Slot1FighterTest, TheRollAndTheHopLeaveTheCounterByteAndTheFullGaugeMoveWritesItsStrength) {
    struct Case {
        const char* name;
        std::vector<u16> inputs;
        u16 gauge;
        u8 move;
        bool attacking;
    };
    const Case cases[] = {
        {"roll", {kD, kDB, kB | kP1}, 0, 0x0C, false},
        {"hop", {kD, kDF, kF | 0x8000}, 0, 0x14, false},
        {"projectile", {kD, kDF, kF | kP1}, 0, 0x02, true},
        {"full gauge", {kD, kDB, kB, kD, kDB | kK1}, 144, 0x16, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pair(736, 544);
        setRec16(0, F::kGauge, c.gauge);
        for (u32 i = 0; i + 1 < c.inputs.size(); ++i) {
            setRec16(0, F::kRawInput, c.inputs[i]);
            ASSERT_EQ(battleFrame(), "");
        }
        // The candidate's writes alone, from the command input itself.
        setRec8(0, F::kCounterHittable, 0);
        setRec16(0, F::kRawInput, c.inputs.back());
        ASSERT_EQ(battleFrame(), "");
        ASSERT_EQ(rec8(0, F::kWakeUpMove), c.move);
        if (c.move == 0x16) {
            EXPECT_EQ(rec8(0, F::kStrength), 4);
            EXPECT_EQ(rec8(0, F::kPaidStrength), 4);
        }
        if (!c.attacking) {
            EXPECT_EQ(rec8(0, F::kCounterHittable), 0) << "+0xA9 untouched";
        }
    }
}

// --- normal attacks ---

TEST_F(Slot1FighterTest, TheNormalAttacksPickTheirAttackByGroupStrengthDirectionAndReach) {
    struct Normal {
        const char* name;
        u8 group, strength, direction, level;
        bool cpu;
        u16 distance;
        u8 attack, phase;
        s16 step; // pixels moved forward at the start
    };
    const Normal cases[] = {
        {"A light, near", 0, 0, 0, 0, false, 48, 0, 2, 0},
        {"A light, far", 0, 0, 0, 0, false, 49, 1, 2, 0},
        {"A medium, near", 0, 2, 0, 0, false, 32, 2, 2, 0},
        {"A heavy, far", 0, 4, 0, 0, false, 57, 5, 2, 0},
        {"A at level 1, direction bit 0", 0, 4, 1, 1, false, 200, 4, 2, 0},
        {"A at level 1, no direction bit", 0, 0, 0, 1, false, 0, 1, 2, 0},
        {"A at level 1, the computer by reach", 0, 0, 0, 1, true, 0, 0, 2, 0},
        {"B light: always attack 6", 1, 0, 2, 0, false, 200, 6, 2, 0},
        {"B medium down: the advancing attack", 1, 2, 2, 0, false, 0, 30, 4, 0},
        {"B heavy down: the stepping kick", 1, 4, 2, 0, false, 0, 31, 6, 16},
        {"B medium, near", 1, 2, 0, 0, false, 32, 8, 2, 0},
        {"B medium, far", 1, 2, 0, 0, false, 33, 9, 2, 0},
        {"B heavy, near", 1, 4, 0, 0, false, 24, 10, 2, 0},
        {"B heavy, far steps in", 1, 4, 0, 0, false, 25, 11, 2, 16},
    };
    for (const Normal& c : cases) {
        SCOPED_TRACE(c.name);
        pair(736, 544, c.level);
        setRec8(0, F::kCpuControlled, c.cpu ? 1 : 0);
        setRec32(0, F::kRoutine, 0x000A0002);
        setRec8(0, F::kButtonGroup, c.group);
        setRec8(0, F::kStrength, c.strength);
        setRec8(0, F::kStartDirection, c.direction);
        setRec16(0, F::kOpponentBoxDistance, c.distance);
        const u16 x = rec16(0, F::kX);
        runOn(0, &c1NormalAttack);
        EXPECT_EQ(rec8(0, F::kSubState), c.phase);
        EXPECT_EQ(rec8(0, F::kCounterHittable), 1);
        EXPECT_EQ(static_cast<s16>(x - rec16(0, F::kX)), c.step) << "forward is left, facing 0";
        EXPECT_EQ(rec8(0, F::kCancelKeepB), 4 + c.attack) << "the attack's windows";
    }
}

TEST_F(Slot1FighterTest, TheSteppingKickStepsByItsCuesAndEndsInNeutral) {
    setRec32(0, F::kRoutine, 0x000A0002);
    setRec8(0, F::kButtonGroup, 1);
    setRec8(0, F::kStrength, 4);
    setRec8(0, F::kStartDirection, 2);
    const u16 x = rec16(0, F::kX);
    for (u32 i = 0; i < 60 && (rec32(0, F::kRoutine) & 0xFF0000) == 0x0A0000; ++i)
        runOn(0, &c1NormalAttack);
    EXPECT_EQ(rec32(0, F::kRoutine) & 0x00FFFFFF, kNeutral);
    // 16 at the start, then 4 pixels on each of the two cued frames of the stand-in.
    EXPECT_EQ(static_cast<s16>(x - rec16(0, F::kX)), 24);
}

// --- the air attack start ---

TEST_F(Slot1FighterTest, TheAirAttackStartMarksTheAirStanceOrStartsMoveSixForTheComputer) {
    for (bool cpuRequest : {false, true}) {
        SCOPED_TRACE(cpuRequest);
        pair(736, 544);
        setRec32(0, F::kRoutine, 0x02060002);
        setRec8(0, F::kAirborne, 1);
        setRec16(0, F::kY, 140);
        setRec8(0, F::kCpuControlled, cpuRequest ? 1 : 0);
        setRec8(0, GenericField::kCpuRequestBits, cpuRequest ? 8 : 0);
        setRec16(0, F::kPressedButtons, 0x0400);
        runOn(0, &c1AirAttackStart);
        if (cpuRequest) {
            EXPECT_EQ(rec32(0, F::kRoutine) & 0x00FFFFFF, kMove);
            EXPECT_EQ(rec8(0, F::kWakeUpMove), kC1AirAttack);
            EXPECT_EQ(rec8(0, F::kSubState), 2) << "the move ran at once";
        } else {
            EXPECT_EQ(rec8(0, F::kStance), 4);
            EXPECT_EQ(rec8(0, F::kSubState), 6);
            EXPECT_EQ(rec8(0, F::kCounterHittable), 1);
        }
    }
}

// --- throws ---

TEST_F(Slot1FighterTest, BothGroundThrowsAndTheHoldLandTheirImpact) {
    struct Case {
        const char* name;
        u16 buttons;
    };
    for (const Case& c : {Case{"group A", 0x0300}, Case{"group B, the hold", 0x3000}}) {
        SCOPED_TRACE(c.name);
        pair(736, 676);
        InputTimeline timeline;
        timeline.at(1, 0, static_cast<u16>(c.buttons | 2)).at(2, 0, 0);
        bool held = false, threw = false;
        for (u32 frame = 1; frame <= 200; ++frame) {
            timeline.apply(frame);
            ASSERT_EQ(battleFrame(), "") << "frame " << frame;
            held = held || rec8(1, F::kHoldingOpponent) == 0xFF;
            threw = threw || rec8(0, F::kMode) == 4;
        }
        EXPECT_TRUE(threw) << "the throw started";
        EXPECT_TRUE(held) << "the opponent was held";
        EXPECT_LT(static_cast<s16>(rec16(1, F::kVitality)), 144) << "the throw did damage";
        EXPECT_EQ(rec32(0, F::kRoutine) & 0x00FFFFFF, kNeutral) << "the thrower is back in neutral";
    }
}

TEST_F(Slot1FighterTest, ARefusedThrowPlaysItsMissAndEnds) {
    // The opponent is out of reach, so the throw's test refuses it.
    for (u8 group : {0, 1}) {
        SCOPED_TRACE(+group);
        pair(736, 544);
        setRec32(0, F::kRoutine, 0x00000402);
        setRec8(0, F::kButtonGroup, group);
        ASSERT_TRUE(untilNeutral(120));
        EXPECT_EQ(rec16(1, F::kVitality), 144);
        EXPECT_EQ(rec8(1, F::kHoldingOpponent), 0);
    }
}

} // namespace slot1_fighter
