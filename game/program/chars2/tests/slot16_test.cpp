#include "game/program/base/address_space.h"
#include "game/program/base/object_records.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/testing/slot_fight.h"
#include "game/program/chars2/chars2_data.h"
#include "game/program/chars2/slot16_character.h"
#include "game/program/chars2/testing/command_run.h"
#include "game/program/chars3/chars3_data.h"
#include "game/program/effects/effect_object.h"
#include "game/program/players/player_record.h"
#include "game/program/services/object_frame_blocks.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/random_numbers.h"
#include "tests/support/effect_census.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace slot16_test {
namespace {

using namespace board;
using namespace fight;
using S16 = Slot16Field;

// Raw directions of a record facing 0, and the buttons.
constexpr u16 kBack = 1, kFwd = 2, kDown = 4, kUp = 8, kDownBack = 5, kDownFwd = 6;
constexpr u16 kLightA = 0x0100, kLightAll = 0x0700, kHeavyA = 0x1000, kHeavyAll = 0x7000, kButton15 = 0x8000;

class Slot16Test : public chars2::CommandRunTest {
protected:
    void SetUp() override {
        CommandRunTest::SetUp();
        ASSERT_TRUE(registerChars2Data());
        ASSERT_TRUE(registerChars3Data());
        loadConvertedGameData();
        clearAddressSpaceFaults();
        place();
    }
    static void place(s8 level = 0) {
        pair(16, 0, 736, 544);
        setRec8(0, S16::kGaugeLevel, static_cast<u8>(level));
        setRec16(0, S16::kGauge, 144);
    }
    static BoardAddress set1(u32 n) { return animationStart(0, S16::kAnimationTable1, n); }
    // Record 0 in the throw state with `kind` and `group`, its opponent 30 pixels ahead.
    static void startThrow(u8 kind, u8 group, bool cpu = false) {
        place();
        setRec16(1, S16::kX, static_cast<u16>(rec16(0, S16::kX) - 30));
        setRec8(0, S16::kCpuControlled, cpu ? 1 : 0);
        setRec32(0, S16::kRoutine, 0x00000402);
        setRec8(0, S16::kStance, kind);
        setRec8(0, S16::kButtonGroup, group);
    }
    static bool inThrow() { return rec16(0, S16::kRoutine) == 0x0402; }
    // Runs record 0's move from its phase 0 until it leaves the move (or `limit` frames); the phases it
    // passed, in order, each once a visit, and the frame pointers of the frames it entered them.
    struct MoveRun {
        std::vector<u8> phases;
        std::vector<BoardAddress> frameOnEntry;
        bool ended = false;
    };
    static MoveRun runMove(u8 move, u8 strength, const std::function<void()>& eachFrame = {},
                           u32 limit = 600) {
        startMove(move, strength, 0x00100002);
        MoveRun r;
        for (u32 i = 0; i < limit; ++i) {
            if (eachFrame)
                eachFrame();
            runOn(0, &slot16SpecialMoveDispatch);
            if (rec8(0, S16::kAction) != 0x10) {
                r.ended = true;
                break;
            }
            const u8 phase = rec8(0, S16::kSubState);
            if (r.phases.empty() || r.phases.back() != phase) {
                r.phases.push_back(phase);
                r.frameOnEntry.push_back(rec32(0, S16::kFramePointer));
            }
        }
        return r;
    }
    static u32 visits(const MoveRun& r, u8 phase) {
        return static_cast<u32>(std::count(r.phases.begin(), r.phases.end(), phase));
    }
};

// --- command input ---

TEST_F(Slot16Test, EachCommandStartsItsMoveAtTheLevelsThatAllowIt) {
    const struct Row {
        const char* name;
        std::vector<u16> words;
        u8 move;
        u32 state;
        std::vector<s8> levels;
    } rows[] = {
        {"spinning grab",
         {kUp, kFwd, kDown, kBack, kUp, kFwd, kDown, kBack | kLightA},
         kS16SpinningGrab,
         0x00100002,
         {-1, 0}},
        {"rising grab", {kDown, kDownFwd, kFwd, kDown, kDownFwd | kHeavyA}, kS16RisingGrab, 0x00100002, {0}},
        {"leaping grab", {kUp, kFwd, kDown, kBack, kBack | kLightA}, kS16LeapingGrab, 0x000E0002, {-1, 0, 1}},
        // Out of reach its grab misses and the move goes on as move 0x12 in the same frame.
        {"dashing grab", {kUp, kFwd, kDown, kBack, kBack | kHeavyA}, kS16FollowGrab, 0x000E0002, {-1, 0, 1}},
        {"stepping attack", {kFwd, kDown, kDownFwd | kLightA}, kS16SteppingAttack, 0x000E0002, {0, 1}},
        {"stepping attack, negative level",
         {kFwd, kDownFwd, kDown | kLightA},
         kS16SteppingAttack,
         0x000E0002,
         {-1}},
        {"light triple", {kLightAll}, kS16LightTriple, 0x000E0002, {-1, 0, 1}},
        {"heavy triple", {kHeavyAll}, kS16HeavyTriple, 0x000E0002, {-1, 0, 1}},
        {"button 15", {kButton15}, kS16Button15, 0x000E0002, {-1, 0, 1}},
    };
    for (const Row& r : rows) {
        for (const s8 level : {s8{-1}, s8{0}, s8{1}}) {
            SCOPED_TRACE(std::string(r.name) + " at level " + std::to_string(level));
            place(level);
            setRec8(0, S16::kSetupPermission, 1);
            setRec8(0, S16::kFacing, 1); // turned from the saved facing 0
            std::vector<u16> words = r.words;
            words.insert(words.end(), {0, 0});
            const int move = playUntilMove(words);
            if (std::find(r.levels.begin(), r.levels.end(), level) == r.levels.end()) {
                EXPECT_NE(move, r.move);
                continue;
            }
            ASSERT_EQ(move, r.move);
            EXPECT_EQ(rec32(0, S16::kRoutine) & 0x00FFFF0Fu, r.state);
            // Button 15's move clears +0xA9 again on its first step, in the same frame.
            EXPECT_EQ(rec8(0, S16::kCounterHittable), r.move == kS16Button15 ? 0 : 1);
            EXPECT_EQ(rec8(0, S16::kFacing), 0);
        }
    }
}

// Button 15 needs the gauge mode or the round's use.
TEST_F(Slot16Test, Button15NeedsTheGaugeModeOrTheRoundsUse) {
    for (const auto& [mode, stock, starts] :
         {std::tuple<u8, u8, bool>{0, 0, false}, {1, 0, true}, {0, 1, true}}) {
        SCOPED_TRACE(std::to_string(mode) + " " + std::to_string(stock));
        place();
        setRec8(0, S16::kGaugeModeActive, mode);
        setRec8(0, S16::kSetupPermission, stock);
        EXPECT_EQ(playUntilMove({kButton15, 0}) == kS16Button15, starts);
    }
}

// A pair press while +0x28A counts never starts move 0; the same frame's later commands still run.
TEST_F(Slot16Test, APairPressAfterADizzinessFallsThroughToTheCommandsBelow) {
    // The core counts +0x28A down a frame at a time: 10 outlasts the command.
    for (const u8 lock : {0, 10}) {
        SCOPED_TRACE(+lock);
        place(1);
        setRec8(0, S16::kAfterDizzy, lock);
        const int move = playUntilMove({kFwd, kDown, static_cast<u16>(kDownFwd | kLightA | kHeavyA), 0});
        EXPECT_EQ(move, lock != 0 ? kS16SteppingAttack : kS16PairGaugeMove);
    }
}

// The long gauge command at level 1 completes but falls through; short of gauge, the commands below run.
TEST_F(Slot16Test, TheGaugeGrabsFallThroughWhenLevelOrGaugeRefuse) {
    for (const auto& [level, gauge, move] :
         {std::tuple<s8, u16, int>{0, 48, kS16RisingGrab}, {0, 47, -1}, {1, 144, -1}}) {
        SCOPED_TRACE(std::to_string(level) + " " + std::to_string(gauge));
        place(level);
        setRec16(0, S16::kGauge, gauge);
        EXPECT_EQ(playUntilMove({kDown, kDownFwd, kFwd, kDown, kDownFwd | kHeavyA, 0}), move);
    }
}

TEST_F(Slot16Test, TheReversalsStartMove6AtLevel0AndMove4Otherwise) {
    const struct {
        s8 level;
        Routine row;
        u8 move, safe, freeze;
        u32 animation;
    } rows[] = {
        {0, &slot16StartReversalGround, kS16LevelReversal, 26, 22, 46},
        {1, &slot16StartReversalGround, kS16Reversal, 36, 32, 8},
        {-1, &slot16StartReversalGround, kS16Reversal, 36, 32, 8},
        {1, &slot16StartReversalAir, kS16LevelReversal, 26, 22, 46},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(+r.level);
        place(r.level);
        setRec8(0, S16::kHitStopTimer, 9);
        setRec8(0, S16::kCrouchPosture, 1);
        setRec8(0, S16::kFacing, 1);
        runOn(0, r.row);
        EXPECT_EQ(rec32(0, S16::kRoutine), 0x000E0002u);
        EXPECT_EQ(rec8(0, S16::kSpecialMoveNumber), r.move);
        EXPECT_EQ(rec8(0, S16::kStrength), 4);
        EXPECT_EQ(rec8(0, S16::kInvulnerableTimer), r.safe);
        EXPECT_EQ(rec8(1, S16::kHitStopTimer), r.freeze);
        EXPECT_EQ(rec8(0, S16::kHitStopTimer), 0);
        EXPECT_EQ(rec8(0, S16::kCancelLock), 1);
        EXPECT_EQ(rec8(0, S16::kCrouchPosture), 0);
        EXPECT_EQ(rec8(0, S16::kCounterHittable), 1);
        EXPECT_EQ(rec8(0, S16::kFacing), 0);
        EXPECT_EQ(rec32(0, S16::kFramePointer), set1(r.animation));
    }
}

// --- the normal attacks ---

// Standing and crouching attacks by group, strength and stance: the close or far version by the
// distance against 32, 48, 64 (a human at level 1 by the back bit instead), the crouching heavy
// one's back versions, and the hop attack that needs the forward bit at level -1 strength 4 or
// level 1 strength 2.
TEST_F(Slot16Test, TheNormalAttacksChooseTheirVersion) {
    const struct {
        u8 stance, group, strength;
        u16 distance;
        s8 level;
        bool cpu;
        u8 direction;
        u32 attack;
        u8 phase;
    } rows[] = {
        {0, 0, 0, 32, 0, false, 0, 0, 2},
        {0, 0, 0, 33, 0, false, 0, 1, 2},
        {0, 0, 4, 64, -1, false, 0, 4, 2},
        {0, 0, 2, 0, 1, false, 1, 3, 2},
        {0, 0, 2, 200, 1, false, 0, 2, 2},
        {0, 0, 2, 49, 1, true, 0, 3, 2},
        {0, 1, 2, 48, 0, false, 0, 8, 2},
        {0, 1, 4, 65, 0, false, 0, 11, 2},
        {2, 0, 4, 0, 0, false, 0, 14, 2},
        {2, 1, 0, 0, 0, false, 1, 15, 2},
        {2, 1, 2, 0, 0, false, 1, 30, 2},
        {2, 1, 4, 0, 0, false, 0, 17, 2},
        {0, 0, 4, 0, -1, false, 2, 32, 4},
        {0, 0, 2, 0, 1, false, 2, 33, 4},
        {0, 0, 4, 0, -1, false, 0, 4, 2},
        {0, 0, 4, 0, 1, false, 2, 4, 2}, // the hop is strength 2's at level 1
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(::testing::Message() << "stance " << +r.stance << " group " << +r.group << " strength "
                                          << +r.strength << " distance " << r.distance << " level "
                                          << +r.level << " cpu " << r.cpu << " direction " << +r.direction);
        place(r.level);
        setRec8(0, S16::kCpuControlled, r.cpu ? 1 : 0);
        setRec32(0, S16::kRoutine, 0x000A0002);
        setRec8(0, S16::kStance, r.stance);
        setRec8(0, S16::kButtonGroup, r.group);
        setRec8(0, S16::kStrength, r.strength);
        setRec8(0, S16::kStartDirection, r.direction);
        setRec16(0, S16::kOpponentBoxDistance, r.distance);
        runOn(0, &slot16NormalAttack);
        EXPECT_EQ(rec32(0, S16::kFramePointer), animationStart(0, S16::kFrameBlockTable, r.attack));
        EXPECT_EQ(rec8(0, S16::kSubState), r.phase);
        EXPECT_EQ(rec8(0, S16::kCounterHittable), 1);
        // The opening ends the hold; the crouching attacks hold it from their next frame.
        EXPECT_EQ(rec8(0, S16::kHold), 0);
        if (r.phase == 2) {
            runOn(0, &slot16NormalAttack);
            EXPECT_EQ(rec8(0, S16::kHold), r.stance != 0 ? 1 : 0);
        }
    }
}

// The hop attack leaves the ground at 18 pixels a frame (level -1) forward, slows to 2.25 while it
// rises, and lands in animation 44 of table 1, then returns free.
TEST_F(Slot16Test, TheHopAttackLeapsForwardAndLands) {
    place(-1);
    setRec32(0, S16::kRoutine, 0x000A0002);
    setRec8(0, S16::kStance, 0);
    setRec8(0, S16::kButtonGroup, 0);
    setRec8(0, S16::kStrength, 4);
    setRec8(0, S16::kStartDirection, 2);
    runOn(0, &slot16NormalAttack);
    // Facing 0: forward is toward smaller x.
    EXPECT_EQ(rec32(0, S16::kVelX), 0xFFEE0000u);
    EXPECT_EQ(rec32(0, S16::kAccelX), 0x00001000u);
    u32 frames = 0;
    for (; frames < 300 && rec8(0, S16::kSubState) < 6; ++frames)
        runOn(0, &slot16NormalAttack);
    ASSERT_EQ(rec8(0, S16::kSubState), 6);
    EXPECT_EQ(rec8(0, S16::kAirborne), 1);
    runOn(0, &slot16NormalAttack);
    EXPECT_EQ(rec32(0, S16::kVelX), 0xFFFDC000u) << "2.25 while rising";
    for (; frames < 300 && rec8(0, S16::kSubState) < 10; ++frames)
        runOn(0, &slot16NormalAttack);
    ASSERT_EQ(rec8(0, S16::kSubState), 10);
    EXPECT_EQ(rec16(0, S16::kY), rec16(0, S16::kFloorY));
    EXPECT_EQ(rec32(0, S16::kFramePointer), set1(44));
    for (; frames < 300 && rec32(0, S16::kRoutine) != 0x00000002u; ++frames)
        runOn(0, &slot16NormalAttack);
    EXPECT_EQ(rec32(0, S16::kRoutine), 0x00000002u);
}

// The air-attack start by the direction, the jump's direction, group and strength.
TEST_F(Slot16Test, TheAirAttackStartPicksTheSpecialKinds) {
    const struct {
        u8 jump, direction;
        u16 button;
        s8 level;
        int kind; // -1 the ordinary air attack
        u32 animation;
    } rows[] = {
        {0, 8, 0x0200, 0, 4, 55}, {0, 8, 0x0400, -1, 4, 65}, {0, 8, 0x0100, 0, -1, 18},
        {1, 4, 0x1000, 0, 2, 53}, {1, 4, 0x2000, 0, 2, 54},  {1, 4, 0x4000, 0, -1, 29},
        {1, 4, 0x0400, 0, 0, 52}, {1, 0, 0x0400, 0, -1, 26}, {0, 0, 0x2000, 0, -1, 22},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(::testing::Message() << "jump " << +r.jump << " direction " << +r.direction << " button "
                                          << r.button << " level " << +r.level);
        place(r.level);
        setRec32(0, S16::kRoutine, 0x02060002);
        setRec8(0, S16::kAirborne, 1);
        setRec8(0, S16::kJumpDirection, r.jump);
        setRec16(0, S16::kDirectionInput, r.direction);
        setRec16(0, S16::kPressedButtons, r.button);
        setRec16(0, S16::kY, static_cast<u16>(rec16(0, S16::kFloorY) + 80));
        runOn(0, &slot16AirAttackStart);
        EXPECT_EQ(rec8(0, S16::kStance), 4);
        if (r.kind < 0) {
            EXPECT_EQ(rec32(0, S16::kRoutine), 0x06060002u) << "the jump runs on, at sub-state 6";
            EXPECT_EQ(rec32(0, S16::kFramePointer), animationStart(0, S16::kFrameBlockTable, r.animation));
            continue;
        }
        EXPECT_EQ(rec32(0, S16::kRoutine), 0x000A0002u) << "action 0x0A from its sub-state 0";
        EXPECT_EQ(rec8(0, S16::kAirAttackKind), r.kind);
        EXPECT_EQ(rec32(0, S16::kFramePointer), set1(r.animation));
    }
}

// Kind 0 falls on until it is 20 pixels below the floor word; kinds 2 and 4 land on it, in
// animation 43 or 44 when no follow-up started.
TEST_F(Slot16Test, TheSpecialAirAttacksLand) {
    for (const auto& [kind, below, animation] :
         {std::tuple<u8, s16, u32>{0, 20, 0}, {2, 0, 43}, {4, 0, 44}}) {
        SCOPED_TRACE(+kind);
        place();
        setRec32(0, S16::kRoutine, 0x000A0002);
        setRec8(0, S16::kStance, 4);
        setRec8(0, S16::kAirAttackKind, kind);
        setRec8(0, S16::kAirborne, 1);
        setRec16(0, S16::kY, static_cast<u16>(rec16(0, S16::kFloorY) + 30));
        setRec32(0, S16::kVelY, 0xFFFF0000u);
        setRec32(0, S16::kAccelY, 0);
        s16 lowest = 1000;
        for (u32 i = 0; i < 200 && rec8(0, S16::kAirborne) != 0; ++i) {
            runOn(0, &slot16NormalAttack);
            lowest = std::min(lowest, static_cast<s16>(rec16(0, S16::kY) - rec16(0, S16::kFloorY)));
        }
        ASSERT_EQ(rec8(0, S16::kAirborne), 0);
        EXPECT_EQ(rec16(0, S16::kY), rec16(0, S16::kFloorY));
        EXPECT_EQ(rec8(0, S16::kCounterHittable), 0);
        EXPECT_EQ(rec32(0, S16::kRoutine), 0x04060002u);
        // Falling a pixel a frame: kind 0 is seen 19 below, and lands on the frame it reaches 20.
        EXPECT_EQ(lowest, -below + (below != 0 ? 1 : 0));
        if (kind != 0) {
            EXPECT_EQ(rec32(0, S16::kFramePointer), set1(animation));
        }
    }
}

// --- moves 0x00 to 0x0C ---

// The drifting attack of a human moves by the held screen direction, bit 1 (toward smaller x)
// winning over bit 0; a computer follows its plan, and direction 0 stays in place.
TEST_F(Slot16Test, TheDriftFollowsTheHeldDirectionOrTheComputersPlan) {
    const struct {
        const char* name;
        bool cpu;
        u8 held;
        u8 direction;
        s32 perFrame; // x change per drift frame, facing 0
    } rows[] = {
        {"human, toward smaller x", false, 2, 0, -0x18000},
        {"human, toward larger x", false, 1, 0, 0x18000},
        {"human, both", false, 3, 0, -0x18000},
        {"human, none", false, 0, 0, 0},
        {"computer, direction 1", true, 0, 1, -0x18000},
        {"computer, direction -1", true, 0, 0xFF, 0x18000},
        {"computer, direction 0", true, 0, 0, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        place();
        startMove(kS16LightTriple, 0);
        runOn(0, &slot16SpecialMoveDispatch);
        EXPECT_EQ(rec32(0, S16::kVelX), 0xFFFE8000u);
        setRec8(0, S16::kCpuControlled, r.cpu ? 1 : 0);
        setRec8(0, S16::kRawInput, r.held);
        setRec8(0, S16::kDriftDirection, r.direction);
        setRec8(0, S16::kDriftDelay, 0);
        setRec8(0, S16::kDriftFrames, 100);
        for (u32 i = 0; i < 10 && rec8(0, S16::kSubState) != 4; ++i)
            runOn(0, &slot16SpecialMoveDispatch);
        ASSERT_EQ(rec8(0, S16::kSubState), 4);
        const u32 x = rec32(0, S16::kPosX);
        runOn(0, &slot16SpecialMoveDispatch);
        runOn(0, &slot16SpecialMoveDispatch);
        EXPECT_EQ(static_cast<s32>(rec32(0, S16::kPosX) - x), 2 * r.perFrame);
        for (u32 i = 0; i < 200 && rec32(0, S16::kRoutine) != 0x00000002u; ++i)
            runOn(0, &slot16SpecialMoveDispatch);
        EXPECT_EQ(rec32(0, S16::kRoutine), 0x00000002u) << "ends in neutral";
    }
}

TEST_F(Slot16Test, TheComputersDriftPlanIsAtOnceNearOrAgainstAProjectile) {
    place();
    setRec8(0, S16::kCpuControlled, 1);
    u32 none = 0, near = 0;
    for (u16 seed = 1; seed <= 40; ++seed) {
        write16(workRamGlobal(WorkRamGlobals::kRandomState), seed);
        setRec16(0, S16::kOpponentBoxDistance, 100);
        gCpu.D2 = 104;
        runOn(0, &slot16PlanCpuDrift);
        if (rec8(0, S16::kDriftDirection) == 0) {
            ++none;
            EXPECT_EQ(rec8(0, S16::kDriftFrames), 0);
            continue;
        }
        ++near;
        EXPECT_EQ(rec8(0, S16::kDriftDirection), 1);
        EXPECT_EQ(rec8(0, S16::kDriftDelay), 0);
        EXPECT_EQ(rec8(0, S16::kDriftFrames), 70);
    }
    EXPECT_GT(none, 0u);
    EXPECT_GT(near, 0u);
    // Far, without a projectile: the three choices.
    for (u16 seed = 1; seed <= 40; ++seed) {
        write16(workRamGlobal(WorkRamGlobals::kRandomState), seed);
        setRec16(0, S16::kOpponentBoxDistance, 300);
        gCpu.D2 = 152;
        runOn(0, &slot16PlanCpuDrift);
        const u8 d = rec8(0, S16::kDriftDirection), delay = rec8(0, S16::kDriftDelay),
                 frames = rec8(0, S16::kDriftFrames);
        if (frames == 0)
            continue;
        EXPECT_TRUE(d == 1 || d == 0 || d == 0xFF) << +d;
        EXPECT_TRUE(delay == 0 || delay == 4 || delay == 8 || delay == 16) << +delay;
        EXPECT_TRUE(frames == 8 || frames == 12 || frames == 16 || frames == 32) << +frames;
    }
}

// Move 0x0C steps by its events (14, 1, 3, 22 and 8 pixels at strength 0), fires its type-16
// projectile on event 3, and without a free object still goes on.
TEST_F(Slot16Test, TheSteppingAttackStepsByEventAndFiresOnEvent3) {
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full);
        place();
        if (full) {
            for (;;) {
                takeProjectileObject();
                if (gCpu.flagResult == 0)
                    break;
                write8(gCpu.A4 + ObjectHeader::kActive, 1);
            }
        }
        const u32 before = activeProjectiles();
        const u16 x = rec16(0, S16::kX);
        startMove(kS16SteppingAttack, 0);
        runOn(0, &slot16SpecialMoveDispatch);
        EXPECT_EQ(static_cast<s16>(x - rec16(0, S16::kX)), 14) << "event 0 at the opening";
        for (u32 i = 0; i < 100 && rec8(0, S16::kSubState) < 4; ++i)
            runOn(0, &slot16SpecialMoveDispatch);
        ASSERT_EQ(rec8(0, S16::kSubState), 4);
        EXPECT_EQ(static_cast<s16>(x - rec16(0, S16::kX)), 14 + 1 + 3 + 22);
        EXPECT_EQ(activeProjectiles(), full ? before : before + 1);
        for (u32 i = 0; i < 100 && rec8(0, S16::kSubState) < 6; ++i)
            runOn(0, &slot16SpecialMoveDispatch);
        ASSERT_EQ(rec8(0, S16::kSubState), 6);
        EXPECT_EQ(static_cast<s16>(x - rec16(0, S16::kX)), 14 + 1 + 3 + 22 + 8);
        EXPECT_EQ(rec8(0, S16::kCancelLock), 0);
    }
}

// Move 4 lunges 48 pixels on event 3 and returns free at its end, tagging the opponent.
TEST_F(Slot16Test, TheReversalLungesOnEvent3) {
    place(1);
    runOn(0, &slot16StartReversalGround);
    ASSERT_EQ(rec8(0, S16::kSpecialMoveNumber), kS16Reversal);
    const u16 x = rec16(0, S16::kX);
    bool spark = false;
    for (u32 i = 0; i < 200 && (rec32(0, S16::kRoutine) & 0x00FFFFFFu) == 0x000E0002u; ++i) {
        runOn(0, &slot16SpecialMoveDispatch);
        spark = spark || rec8(0, S16::kSubState) == 2;
    }
    EXPECT_TRUE(spark);
    EXPECT_EQ(static_cast<s16>(x - rec16(0, S16::kX)), 48);
    EXPECT_EQ(rec32(0, S16::kRoutine), 0x00000002u);
    EXPECT_EQ(rec8(1, S16::kHitTestDelay), 5);
}

// --- the command grabs ---

// Move 0x0E's leap keeps its horizontal part only toward the screen's centre (scroll x + 192).
TEST_F(Slot16Test, TheLeapingGrabsLeapGoesOnlyTowardTheCentre) {
    const struct {
        s16 offset;
        u8 facing;
        u32 vx;
    } rows[] = {{10, 1, 0xFFFEF000}, {10, 0, 0}, {0, 1, 0}, {0, 0, 0x00011000}, {-10, 0, 0x00011000}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.offset) + " facing " + std::to_string(r.facing));
        place();
        runOn(0, &getObjectFrameBlock);
        const u16 centre = static_cast<u16>(read16(gCpu.A3 + ScrollLayerField::kShownX) + 192);
        setRec16(0, S16::kX, static_cast<u16>(centre + r.offset));
        setRec8(0, S16::kFacing, r.facing);
        startMove(kS16LeapingGrab, 0);
        setRec8(0, S16::kSubState, 4);
        setRec8(0, S16::kFrameCue, 1);
        setRec8(0, S16::kFrameTimer, 20);
        runOn(0, &slot16SpecialMoveDispatch);
        ASSERT_EQ(rec8(0, S16::kSubState), 6);
        EXPECT_EQ(rec32(0, S16::kVelX), r.vx);
        EXPECT_EQ(rec32(0, S16::kVelY), 0x00098000u);
    }
}

// Move 0x10's leap goes 2.25 pixels a frame by its facing, whichever side of the screen.
TEST_F(Slot16Test, TheDashingGrabsLeapGoesByItsFacing) {
    for (const auto& [facing, vx] : {std::pair<u8, u32>{1, 0x00024000}, {0, 0xFFFDC000}}) {
        SCOPED_TRACE(+facing);
        place();
        setRec8(0, S16::kFacing, facing);
        startMove(kS16DashingGrab, 2);
        setRec8(0, S16::kSubState, 6);
        setRec8(0, S16::kFrameCue, 3);
        setRec8(0, S16::kFrameTimer, 20);
        runOn(0, &slot16SpecialMoveDispatch);
        ASSERT_EQ(rec8(0, S16::kSubState), 8);
        EXPECT_EQ(rec32(0, S16::kVelX), vx);
        EXPECT_EQ(rec32(0, S16::kVelY), 0x000A0000u);
        EXPECT_EQ(rec32(0, S16::kAccelY), 0xFFFF7C00u);
    }
}

// Move 0x12's dash gives up after 24, 27 or 32 frames; it grabs only once its speed is below 2.
TEST_F(Slot16Test, TheDashGrabsOnlyWhenSlowAndGivesUpOnTime) {
    for (const auto& [strength, frames] : {std::pair<u8, u32>{0, 24}, {2, 27}, {4, 32}}) {
        SCOPED_TRACE(+strength);
        place();
        setRec16(1, S16::kX, static_cast<u16>(rec16(0, S16::kX) + 300)); // nobody in reach
        startMove(kS16FollowGrab, strength);
        setRec8(0, S16::kSubState, 2);
        setRec8(0, S16::kFrameCue, 1);
        setRec8(0, S16::kFrameTimer, 20);
        runOn(0, &slot16SpecialMoveDispatch);
        ASSERT_EQ(rec8(0, S16::kSubState), 4);
        EXPECT_EQ(rec32(0, S16::kVelX), 0x00060000u);
        u32 n = 0;
        while (n < 100 && rec8(0, S16::kSubState) == 4) {
            runOn(0, &slot16SpecialMoveDispatch);
            ++n;
        }
        EXPECT_EQ(n, frames);
        EXPECT_EQ(rec8(0, S16::kSubState), 18) << "slides out";
    }
    // With the opponent kept in reach: the grab waits for the speed to fall below 2.
    place();
    startMove(kS16FollowGrab, 0);
    setRec8(0, S16::kSubState, 2);
    setRec8(0, S16::kFrameCue, 1);
    setRec8(0, S16::kFrameTimer, 20);
    runOn(0, &slot16SpecialMoveDispatch);
    s16 speedAtGrab = 99;
    for (u32 i = 0; i < 40 && rec8(0, S16::kSubState) == 4; ++i) {
        setRec16(1, S16::kX, static_cast<u16>(rec16(0, S16::kX) - 30));
        runOn(0, &slot16SpecialMoveDispatch);
        if (rec8(0, S16::kSubState) == 6)
            speedAtGrab = static_cast<s16>(rec16(0, S16::kVelX + 2));
    }
    ASSERT_EQ(rec8(0, S16::kSubState), 6) << "grabbed";
    EXPECT_EQ(speedAtGrab, 1) << "on the first slow frame";
}

// Each command grab with the opponent in reach runs through its leap, slam and release to neutral,
// releasing the opponent marked (+0x2CA) and tagged (+0x23F = 5); move 0x10 missing goes on as 0x12.
TEST_F(Slot16Test, EachCommandGrabCarriesTheOpponentThroughItsReleaseToNeutral) {
    const struct {
        const char* name;
        u8 move;
        s16 distance;
        u8 releasePhase; // the phase whose event releases the opponent
    } rows[] = {
        {"leaping grab", kS16LeapingGrab, 30, 10},
        {"dashing grab", kS16DashingGrab, 30, 12},
        {"dashing grab missed, then its dash", kS16DashingGrab, 200, 12},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        place();
        setRec16(1, S16::kX, static_cast<u16>(rec16(0, S16::kX) - r.distance));
        startMove(r.move, 2);
        std::vector<u8> moves;
        bool released = false;
        for (u32 i = 0; i < 600 && rec32(0, S16::kRoutine) != 0x00000002u; ++i) {
            if (r.distance > 100 && rec8(0, S16::kSubState) == 4 &&
                rec8(0, S16::kSpecialMoveNumber) == kS16FollowGrab)
                setRec16(1, S16::kX, static_cast<u16>(rec16(0, S16::kX) - 30)); // the dash catches up
            const u8 phase = rec8(0, S16::kSubState);
            runOn(0, &slot16SpecialMoveDispatch);
            if (moves.empty() || moves.back() != rec8(0, S16::kSpecialMoveNumber))
                moves.push_back(rec8(0, S16::kSpecialMoveNumber));
            released = released || (phase == r.releasePhase && rec8(0, S16::kSubState) == phase + 2);
        }
        EXPECT_EQ(rec32(0, S16::kRoutine), 0x00000002u) << "ends in neutral";
        EXPECT_TRUE(released);
        EXPECT_EQ(rec8(1, S16::kKnockedOut), 1);
        EXPECT_EQ(rec8(1, S16::kHitTestDelay), 5);
        EXPECT_EQ(rec8(0, S16::kCancelLock), 0);
        if (r.distance > 100)
            EXPECT_EQ(moves, (std::vector<u8>{kS16FollowGrab}));
        else
            EXPECT_EQ(moves, (std::vector<u8>{r.move}));
    }
}

// --- the gauge grabs ---

// Move 0x14 grabs only while rising: against a grounded opponent it rises, falls, lands in
// animation 27 and is back in neutral; its launch by strength is the table's.
TEST_F(Slot16Test, TheRisingGrabWithoutAGrabLandsInAnimation27AndEnds) {
    for (const auto& [strength, vx, vy] : {std::tuple<u8, u32, u32>{0, 0x00080000, 0x00078000},
                                           {2, 0x000C0000, 0x00074000},
                                           {4, 0x000E0000, 0x00078000}}) {
        SCOPED_TRACE(+strength);
        place();
        startMove(kS16RisingGrab, strength, 0x00100002);
        runOn(0, &slot16SpecialMoveDispatch);
        EXPECT_EQ(rec32(0, S16::kVelX), vx);
        EXPECT_EQ(rec32(0, S16::kVelY), vy);
        EXPECT_EQ(rec16(0, S16::kGauge), 144 - 48) << "the gauge spent";
        s16 highest = 0;
        const MoveRun r = runMove(kS16RisingGrab, strength, [&] {
            highest = std::max<s16>(highest, static_cast<s16>(rec16(0, S16::kY) - rec16(0, S16::kFloorY)));
        });
        ASSERT_TRUE(r.ended);
        EXPECT_GT(highest, 40);
        EXPECT_EQ(visits(r, 12) + visits(r, 18) + visits(r, 28), 0u) << "no grab";
        const auto at10 = std::find(r.phases.begin(), r.phases.end(), 10);
        ASSERT_NE(at10, r.phases.end());
        EXPECT_EQ(r.frameOnEntry[at10 - r.phases.begin()], set1(27));
        EXPECT_EQ(rec32(0, S16::kRoutine), 0x00000002u);
        EXPECT_EQ(rec16(0, S16::kY), rec16(0, S16::kFloorY));
    }
}

// With an airborne opponent in reach move 0x14 grabs on its way up, takes the strength's branch and
// releases the opponent marked (+0x2CA, +0x258) before it ends.
TEST_F(Slot16Test, TheRisingGrabCatchesAnAirborneOpponentByItsStrengthsBranch) {
    for (const auto& [strength, caught, released] :
         {std::tuple<u8, u8, u8>{0, 12, 14}, {2, 18, 24}, {4, 28, 34}}) {
        SCOPED_TRACE(+strength);
        place();
        setRec16(1, S16::kX, static_cast<u16>(rec16(0, S16::kX) - 30));
        setRec8(1, S16::kAirborne, 1);
        const MoveRun r = runMove(kS16RisingGrab, strength);
        EXPECT_TRUE(r.ended);
        EXPECT_EQ(visits(r, caught), 1u);
        EXPECT_EQ(visits(r, released), 1u);
        EXPECT_EQ(visits(r, 8), 0u) << "no whiff";
        EXPECT_EQ(rec8(1, S16::kKnockedOut), 1);
    }
}

// Move 0x16 repeats its spin once at strengths 2 and 4 (its +0x6E at 1), where at strength 0 only
// event 3 restarts it; it hops once at 0 and 2 and twice at 4 (arcs 1 then 2), then slams and ends;
// a miss ends through the whiff step.
TEST_F(Slot16Test, TheSpinningGrabSpinsAndHopsByStrength) {
    const struct {
        u8 strength;
        std::vector<u8> spinCounts; // +0x6E each time animation 19 starts
        std::vector<u8> arcs;       // +0x6E at each hop
    } rows[] = {{0, {0}, {0}}, {2, {1}, {0}}, {4, {1}, {1, 2}}};
    for (const auto& row : rows) {
        SCOPED_TRACE(+row.strength);
        place();
        setRec16(1, S16::kX, static_cast<u16>(rec16(0, S16::kX) - 30));
        std::vector<u8> spinCounts, arcs;
        BoardAddress frame = 0;
        u8 phase = 0;
        const MoveRun r = runMove(kS16SpinningGrab, row.strength, [&] {
            const BoardAddress now = rec32(0, S16::kFramePointer);
            if (rec8(0, S16::kSubState) == 8 && now != frame && now == set1(19))
                spinCounts.push_back(rec8(0, S16::kHopCount));
            if (rec8(0, S16::kSubState) == 10 && phase != 10)
                arcs.push_back(rec8(0, S16::kHopCount));
            frame = now;
            phase = rec8(0, S16::kSubState);
        });
        EXPECT_TRUE(r.ended);
        EXPECT_EQ(spinCounts, row.spinCounts);
        EXPECT_EQ(arcs, row.arcs);
        EXPECT_EQ(visits(r, 20), 0u) << "caught";
        EXPECT_EQ(rec8(1, S16::kKnockedOut), 1);
    }
    place();
    setRec16(1, S16::kX, static_cast<u16>(rec16(0, S16::kX) - 300));
    const MoveRun miss = runMove(kS16SpinningGrab, 0);
    EXPECT_TRUE(miss.ended);
    EXPECT_EQ(visits(miss, 20), 1u);
    EXPECT_EQ(visits(miss, 8), 0u);
}

TEST_F(Slot16Test, TheHopArcsComeFromTheArcTable) {
    const u32 arcs[3][3] = {{0x000AC000, 0xFFFFA000, 0xFFFF4000},
                            {0x00098000, 0xFFFF8000, 0xFFFF7000},
                            {0x000AC000, 0xFFFFA000, 0xFFFF4000}};
    for (u8 n = 0; n < 3; ++n) {
        SCOPED_TRACE(+n);
        place();
        setRec32(0, S16::kVelX, 0x10000);
        setRec32(0, S16::kAccelX, 0x10000);
        setRec8(0, S16::kHopCount, n);
        runOn(0, &slot16SetJumpArc);
        EXPECT_EQ(rec32(0, S16::kVelY), arcs[n][0]);
        EXPECT_EQ(rec32(0, S16::kAccelY), arcs[n][1]);
        EXPECT_EQ(rec32(0, S16::kFallAccel), arcs[n][2]);
        EXPECT_EQ(rec32(0, S16::kVelX), 0u);
        EXPECT_EQ(rec32(0, S16::kAccelX), 0u);
    }
}

// --- the throws ---

// Each ground throw catches, holds the opponent (state 0x0602) and throws it out of the hold
// before the thrower is free again; the air throw likewise against an airborne opponent.
TEST_F(Slot16Test, EachThrowHoldsTheOpponentAndReleasesItBeforeItEnds) {
    const struct {
        const char* name;
        u8 kind, group;
    } rows[] = {{"ground light", 0, 0},
                {"ground heavy", 0, 1},
                {"crouching light", 2, 0},
                {"crouching heavy", 2, 1},
                {"air", 4, 0}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        startThrow(r.kind, r.group);
        if (r.kind == 4) {
            for (const u32 n : {0u, 1u}) {
                setRec8(n, S16::kAirborne, 1);
                setRec16(n, S16::kY, static_cast<u16>(rec16(n, S16::kFloorY) + 60));
            }
            setRec32(0, S16::kVelY, 0);
            setRec32(0, S16::kAccelY, 0xFFFF8000);
        }
        bool held = false;
        u32 frames = 0;
        for (; frames < 600 && inThrow(); ++frames) {
            runOn(0, &slot16Throw);
            held = held || rec16(1, S16::kRoutine) == 0x0602;
        }
        EXPECT_LT(frames, 600u) << "ends";
        EXPECT_TRUE(held);
        EXPECT_NE(rec16(1, S16::kRoutine), 0x0602) << "let go";
        EXPECT_EQ(addressSpaceFaults().calls, 0u);
    }
}

// A computer throws facing 1 only right of its view's x + 192; a human facing 1 unless it holds
// bit 1 of +0x11A.
TEST_F(Slot16Test, TheThrowsFacingFollowsTheViewForTheComputerAndTheHeldBitForAHuman) {
    place();
    runOn(0, &getObjectFrameBlock);
    const u16 centre = static_cast<u16>(read16(gCpu.A3 + ScrollLayerField::kShownX) + 192);
    const struct {
        bool cpu;
        u16 x, held;
        u8 facing;
    } rows[] = {{true, centre, 0, 0},
                {true, static_cast<u16>(centre + 1), 0, 1},
                {false, centre, 0, 1},
                {false, centre, 2, 0}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.cpu) + " " + std::to_string(r.x - centre) + " " +
                     std::to_string(r.held));
        startThrow(0, 0, r.cpu);
        setRec16(0, S16::kX, r.x);
        setRec16(1, S16::kX, static_cast<u16>(r.x - 30));
        setRec16(0, S16::kRawInput, r.held);
        for (u32 i = 0; i < 100 && rec8(0, S16::kSubState) < 4; ++i) {
            setRec16(0, S16::kRawInput, r.held);
            runOn(0, &slot16Throw);
        }
        ASSERT_EQ(rec8(0, S16::kSubState), 6) << "caught";
        EXPECT_EQ(rec8(0, S16::kFacing), r.facing);
    }
}

// A knock-out by a hit of a held series goes to the release step at once.
TEST_F(Slot16Test, AKnockOutInAHeldSeriesGoesStraightToTheRelease) {
    const struct {
        u8 kind, group, seriesPhase, releasePhase;
        u32 animation;
    } rows[] = {{0, 1, 8, 10, 1}, {2, 0, 6, 8, 3}};
    for (const auto& r : rows) {
        SCOPED_TRACE(+r.kind);
        for (const bool knockOut : {false, true}) {
            startThrow(r.kind, r.group);
            setRec8(0, S16::kSubState, r.seriesPhase);
            setRec8(0, S16::kSeriesHit, 1);
            setRec16(0, S16::kHoldTimer, 100);
            setRec8(1, S16::kKnockedOut, 1);
            setRec16(1, S16::kVitality, knockOut ? 0xFFFF : 144); // the stand-in's hits do no damage
            setRec8(0, S16::kFrameCue, 1);
            setRec8(0, S16::kFrameTimer, 20);
            runOn(0, &slot16Throw);
            if (knockOut) {
                EXPECT_EQ(rec8(0, S16::kSubState), r.releasePhase);
                EXPECT_EQ(rec32(0, S16::kFramePointer), set1(r.animation));
            } else {
                EXPECT_EQ(rec8(0, S16::kSubState), r.seriesPhase) << "held on";
            }
        }
    }
}

// The leaping throw of a human moves only with the direction bit of its facing held at its start.
TEST_F(Slot16Test, TheLeapingThrowMovesOnlyWithTheFacingsDirectionHeld) {
    const struct {
        u8 facing;
        u16 direction;
        u32 vx;
    } rows[] = {{0, 1, 0x00028000}, {0, 2, 0}, {1, 2, 0xFFFD8000}, {1, 1, 0}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.facing) + " " + std::to_string(r.direction));
        startThrow(2, 1);
        setRec8(0, S16::kSubState, 6);
        setRec8(0, S16::kFacing, r.facing);
        setRec16(0, S16::kDirectionInput, r.direction);
        runOn(0, &slot16Throw);
        EXPECT_EQ(rec8(0, S16::kSubState), 8);
        EXPECT_EQ(rec32(0, S16::kVelX), r.vx);
        EXPECT_EQ(rec32(0, S16::kVelY), 0x00020000u);
    }
}

// A missed air grab falls and lands straight back to neutral, without the landing animations.
TEST_F(Slot16Test, AMissedAirGrabLandsStraightToNeutral) {
    startThrow(4, 0);
    setRec8(0, S16::kAirborne, 1);
    setRec16(0, S16::kY, static_cast<u16>(rec16(0, S16::kFloorY) + 40));
    setRec32(0, S16::kVelY, 0);
    setRec32(0, S16::kAccelY, 0xFFFF8000);
    runOn(0, &slot16Throw);
    EXPECT_EQ(rec8(0, S16::kSubState), 2);
    EXPECT_EQ(rec32(0, S16::kFramePointer), set1(61));
    for (u32 i = 0; i < 100 && inThrow(); ++i) {
        runOn(0, &slot16Throw);
        EXPECT_TRUE(!inThrow() || rec8(0, S16::kSubState) == 2);
    }
    EXPECT_EQ(rec32(0, S16::kRoutine), 0x00000002u);
    EXPECT_EQ(rec16(0, S16::kY), rec16(0, S16::kFloorY));
}

// The computer's script may ask for a throw of kind 6, which the slot has not: the player is free
// that frame, the request counted, and no assertion stops the program.
TEST_F(Slot16Test, AThrowOfKind6FreesThePlayerAtOnceAndIsCounted) {
    startThrow(6, 0, true);
    const u64 before = addressSpaceFaults().calls;
    runOn(0, &slot16Throw);
    EXPECT_EQ(rec32(0, S16::kRoutine), 0x00000002u);
    EXPECT_EQ(addressSpaceFaults().calls, before + 1);
    clearAddressSpaceFaults();
}

// --- the win pose and the intro ---

// The pose is the held buttons' (+0x2C4 - 2), else twice the choice table's entry at the next
// random number; against slot 25 always pose 0. Its animation follows, and its timer sets the
// side's done bit after 60 frames.
TEST_F(Slot16Test, TheWinPoseIsTheButtonsOrTheTablesAndPose0AgainstSlot25) {
    constexpr u8 kChoice[16] = {0, 0, 0, 4, 1, 1, 1, 4, 2, 2, 2, 5, 3, 3, 3, 5};
    const struct {
        u8 buttons, opponentSlot;
        int pose; // -1: by the random number
    } rows[] = {{6, 0, 4}, {12, 0, 10}, {2, 0, 0}, {6, 25, 0}, {0, 25, 0}, {0, 0, -1}, {0, 1, -1}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.buttons) + " against " + std::to_string(r.opponentSlot));
        for (const u16 seed : {u16{0x1234}, u16{0x9E37}, u16{0x0F0F}}) {
            place();
            setRec8(1, S16::kCharacterSlot, r.opponentSlot);
            write16(workRamGlobal(WorkRamGlobals::kRandomState), seed);
            int pose = r.pose;
            if (pose < 0) {
                runOn(0, &nextRandom);
                pose = 2 * kChoice[gCpu.D0 & 15];
                write16(workRamGlobal(WorkRamGlobals::kRandomState), seed);
            }
            setRec32(0, S16::kRoutine, 0x00040802);
            setRec8(0, S16::kPoseNumber, r.buttons);
            runOn(0, &slot16WinPose);
            EXPECT_EQ(rec8(0, S16::kAction), 6);
            EXPECT_EQ(rec8(0, S16::kPoseNumber), pose);
            EXPECT_EQ(rec32(0, S16::kFramePointer),
                      animationStart(0, S16::kAnimationTable0, pose == 10 ? 39 : 35 + pose / 2));
        }
    }
    place();
    setRec32(0, S16::kRoutine, 0x00040802);
    setRec8(0, S16::kPoseNumber, 4);
    runOn(0, &slot16WinPose);
    const u8 bit = static_cast<u8>(1u << (rec8(0, S16::kSideIndex) & 7));
    write8(workRamGlobal(WorkRamGlobals::kPlayersDoneMask), 0);
    u32 frames = 0;
    while (frames < 200 && (read8(workRamGlobal(WorkRamGlobals::kPlayersDoneMask)) & bit) == 0) {
        runOn(0, &slot16WinPose);
        ++frames;
    }
    EXPECT_EQ(frames, 60u);
}

// The effect poses: event 1 takes up to three type-61 effects (subtypes 0, then 2 and 4 for pose 8
// or 6 and 8 for pose 10), the chain stopping at the first not free; event 2 one of subtype 10.
TEST_F(Slot16Test, TheEffectPosesTakeTheirEffectsWhileTheyAreFree) {
    const struct {
        u8 pose, event, free;
        std::vector<u8> subtypes;
    } rows[] = {
        {8, 1, 3, {0, 2, 4}}, {10, 1, 3, {0, 6, 8}}, {8, 1, 2, {0, 2}}, {8, 1, 0, {}}, {10, 2, 3, {10}}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.pose) + " event " + std::to_string(r.event) + " free " +
                     std::to_string(r.free));
        place();
        setupEffectPool();
        while (read8(workRamGlobal(WorkRamGlobals::kEffectPoolCount)) > r.free)
            runOn(0, &takeEffectObject);
        setRec32(0, S16::kRoutine, 0x00060802);
        setRec8(0, S16::kPoseNumber, r.pose);
        setRec8(0, S16::kScriptTimer, 60);
        setRec8(0, S16::kPaletteEffect, 0);
        setRec8(0, S16::kFrameWord, r.event);
        setRec8(0, S16::kFrameTimer, 20);
        runOn(0, &slot16WinPose);
        std::vector<u8> subtypes;
        for (const EffectCensusEntry& e : effectsOfType(61)) {
            subtypes.push_back(e.subtype);
            EXPECT_EQ(read16(e.object + EffectField::kOwner), wordFromAddress(record(0)));
        }
        std::sort(subtypes.begin(), subtypes.end());
        EXPECT_EQ(subtypes, r.subtypes);
        EXPECT_EQ(rec8(0, S16::kFrameWord), 0) << "the event taken";
        EXPECT_EQ(rec8(0, S16::kPaletteEffect), r.event == 1 ? 80 : 0);
    }
}

// Against slot 26 the intro slides in from 192 pixels off the player's side, with its six effects
// only when six are free; against any other slot it plays animation 34. Both end in neutral.
TEST_F(Slot16Test, TheIntroSlidesInAgainstSlot26AndEndsInNeutral) {
    const struct {
        u8 opponentSlot, free;
        u32 effects;
    } rows[] = {{26, 6, 6}, {26, 5, 0}, {0, 6, 0}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.opponentSlot) + " free " + std::to_string(r.free));
        place();
        setRec8(1, S16::kCharacterSlot, r.opponentSlot);
        setupEffectPool();
        while (read8(workRamGlobal(WorkRamGlobals::kEffectPoolCount)) > r.free)
            runOn(0, &takeEffectObject);
        setRec32(0, S16::kRoutine, 0x00000E02);
        const u32 x = rec32(0, S16::kPosX);
        runOn(0, &slot16RoundIntro);
        const auto intro = effectsOfType(45);
        ASSERT_EQ(intro.size(), r.effects);
        for (u32 n = 0; n < intro.size(); ++n) {
            EXPECT_EQ(intro[n].subtype, read8(intro[n].object + EffectField::kSpawnParameter) < 3 ? 0 : 1);
        }
        if (r.opponentSlot == 26) {
            EXPECT_EQ(rec8(0, S16::kAction), 4);
            EXPECT_EQ(static_cast<s16>(rec16(0, S16::kX) - static_cast<u16>(x >> 16)),
                      rec8(0, S16::kSideIndex) != 0 ? 192 : -192);
            EXPECT_EQ(rec32(0, S16::kFramePointer), set1(33));
        } else {
            EXPECT_EQ(rec8(0, S16::kAction), 2);
            EXPECT_EQ(rec32(0, S16::kFramePointer), animationStart(0, S16::kAnimationTable0, 34));
        }
        u32 frames = 0;
        for (; frames < 600 && rec32(0, S16::kRoutine) != 0x00000002u; ++frames)
            runOn(0, &slot16RoundIntro);
        EXPECT_LT(frames, 600u);
        EXPECT_EQ(rec32(0, S16::kPosX), x) << "back where it stood";
    }
}

// --- the computer ---

TEST_F(Slot16Test, TheComputersMoveChecksFollowTheSlotsConditions) {
    const struct {
        u8 move;
        s8 level;
        u16 gauge;
        u8 stock;
        bool yes;
    } rows[] = {
        {kS16PairGaugeMove, -1, 0, 0, true}, {kS16Button15, 0, 0, 1, true},
        {kS16Button15, 0, 144, 0, false},    {kS16Reversal, 0, 0, 0, true},
        {kS16FollowGrab, -1, 0, 0, true},    {kS16RisingGrab, 0, 48, 0, true},
        {kS16RisingGrab, 1, 144, 0, false},  {kS16RisingGrab, 0, 47, 0, false},
        {kS16SpinningGrab, 1, 48, 0, true},  {kS16SpinningGrab, 0, 47, 0, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.move) + " level " + std::to_string(r.level));
        place(r.level);
        setRec16(0, S16::kGauge, r.gauge);
        setRec8(0, S16::kSetupPermission, r.stock);
        setRec8(0, S16::kSpecialMoveNumber, r.move);
        runOn(0, &slot16CpuMoveCheck);
        EXPECT_EQ(gCpu.flagResult != 0, r.yes);
        EXPECT_EQ(gCpu.D0 != 0, r.yes);
    }
}

// The computer against an idle human, its gauge and the round's use kept up: each move of its
// script is asked for, admitted and ends within 600 frames, and nothing faults.
TEST_F(Slot16Test, TheComputerPlays14400FramesWithEveryMoveEnding) {
    setRec8(0, S16::kCpuControlled, 1);
    write16(workRamGlobal(WorkRamGlobals::kRandomState), 0x5A16);
    std::vector<bool> ran(0x20 / 2, false);
    InputTimeline idle;
    EXPECT_EQ(runWithMoveLimit(idle, 14400, 600,
                               [&] {
                                   const int move = commandMove();
                                   if (move >= 0 && move < 0x20)
                                       ran[move / 2] = true;
                                   setRec8(0, S16::kGaugeModeActive, 0);
                                   setRec16(0, S16::kGauge, 144);
                                   setRec8(0, S16::kSetupPermission, 1);
                                   for (u32 n = 0; n < 2; ++n)
                                       if (static_cast<s16>(rec16(n, S16::kVitality)) < 60)
                                           setRec16(n, S16::kVitality, 144);
                               }),
              "");
    for (const u8 move :
         {kS16PairGaugeMove, kS16Button15, kS16LightTriple, kS16HeavyTriple, kS16SteppingAttack,
          kS16LeapingGrab, kS16DashingGrab, kS16RisingGrab, kS16SpinningGrab})
        EXPECT_TRUE(ran[move / 2]) << "move " << +move << " never ran";
    EXPECT_EQ(addressSpaceFaults().calls, 0u);
}

// --- from input on the battle frame ---

using Presses = std::vector<std::pair<u16, u8>>; // a button and the strength it gives
const Presses kLight = {{0x0100, 0}, {0x0200, 2}, {0x0400, 4}},
              kHeavy = {{0x1000, 0}, {0x2000, 2}, {0x4000, 4}};

// Every command from input at each strength of its buttons: the move starts with its state and
// strength, the command grabs next to the opponent hold it, each shows its effects and the player
// is free within 600 frames, without a fault.
TEST_F(Slot16Test, EveryCommandFromInputShowsItsEffectAndEndsFree) {
    const auto spin = [](u16 b) {
        return std::vector<u16>{kUp, kFwd, kDown, kBack, kUp, kFwd, kDown, static_cast<u16>(kBack | b)};
    };
    const auto halfCircle = [](u16 b) {
        return std::vector<u16>{kUp, kFwd, kDown, kBack, static_cast<u16>(kBack | b)};
    };
    const struct Row {
        const char* name;
        s8 level;
        std::function<std::vector<u16>(u16)> words;
        Presses presses;
        u8 move;
        u32 state;
        bool strengthByButton;
        s16 distance;
        bool holds;
        std::set<std::pair<u8, u8>> projectiles;
        u8 effect;           // an effect type it shows, 0 none asked
        bool hitAtStrength4; // reaches the opponent 160 pixels off at strength 4 only
    } rows[] = {
        {"pair move",
         1,
         [](u16 b) { return std::vector<u16>{b}; },
         {{kLightA | kHeavyA, 0}},
         kS16PairGaugeMove,
         0x00100002,
         false,
         160,
         false,
         {{34, 0}},
         43,
         false},
        {"button 15",
         0,
         [](u16) { return std::vector<u16>{kButton15}; },
         {{kButton15, 0}},
         kS16Button15,
         0x000E0002,
         false,
         160,
         false,
         {},
         0,
         false},
        {"light triple",
         0,
         [](u16) { return std::vector<u16>{kLightAll}; },
         {{kLightAll, 0}},
         kS16LightTriple,
         0x000E0002,
         false,
         160,
         false,
         {},
         0,
         false},
        {"heavy triple",
         0,
         [](u16) { return std::vector<u16>{kHeavyAll}; },
         {{kHeavyAll, 0}},
         kS16HeavyTriple,
         0x000E0002,
         false,
         160,
         false,
         {},
         0,
         false},
        {"stepping attack",
         0,
         [](u16 b) {
             return std::vector<u16>{kFwd, kDown, static_cast<u16>(kDownFwd | b)};
         },
         kLight,
         kS16SteppingAttack,
         0x000E0002,
         true,
         160,
         false,
         {{16, 0}},
         0,
         true},
        {"leaping grab", 0, halfCircle, kLight, kS16LeapingGrab, 0x000E0002, true, 30, true, {}, 0, false},
        {"dashing grab", 0, halfCircle, kHeavy, kS16DashingGrab, 0x000E0002, true, 30, true, {}, 0, false},
        {"rising grab",
         0,
         [](u16 b) {
             return std::vector<u16>{kDown, kDownFwd, kFwd, kDown, static_cast<u16>(kDownFwd | b)};
         },
         kHeavy,
         kS16RisingGrab,
         0x00100002,
         false,
         30,
         false,
         {},
         0,
         false},
        {"spinning grab", 0, spin, kLight, kS16SpinningGrab, 0x00100002, false, 60, true, {}, 0, false},
    };
    for (const Row& r : rows) {
        for (const auto& [button, strength] : r.presses) {
            SCOPED_TRACE(std::string(r.name) + " with " + std::to_string(button));
            place(r.level);
            setRec16(1, S16::kX, static_cast<u16>(rec16(0, S16::kX) - r.distance));
            setRec8(0, S16::kSetupPermission, 1);
            setRec8(0, S16::kFacing, 1); // turned from the saved facing 0
            std::vector<u16> words = r.words(button);
            words.insert(words.end(), {0, 0});
            bool held = false;
            const CommandRun run =
                runCommand(words, {}, [&] { held = held || rec16(1, S16::kRoutine) == 0x0602; });
            ASSERT_EQ(run.move, r.move);
            EXPECT_EQ(run.state, r.state);
            if (r.strengthByButton) {
                EXPECT_EQ(run.strength, strength);
            }
            EXPECT_TRUE(run.ended) << run.shown.describe();
            EXPECT_EQ(held, r.holds) << run.shown.describe();
            EXPECT_EQ(run.shown.projectiles, r.projectiles) << run.shown.describe();
            EXPECT_EQ(run.shown.opponentHit, r.holds || (r.hitAtStrength4 && strength == 4))
                << run.shown.describe();
            if (r.effect != 0) {
                EXPECT_TRUE(run.shown.effects.count(r.effect) != 0) << run.shown.describe();
            }
            EXPECT_EQ(addressSpaceFaults().calls, 0u);
        }
    }
}

// Both ground throws from input next to the opponent: each lands its impact on the opponent and
// gives the player back.
TEST_F(Slot16Test, BothThrowsFromInputLandTheirImpactAndEndFree) {
    for (const u16 buttons : {u16{0x0300}, u16{0x3000}}) {
        SCOPED_TRACE(buttons);
        place();
        setRec16(1, S16::kX, static_cast<u16>(rec16(0, S16::kX) - 30));
        const s16 vitality = static_cast<s16>(rec16(1, S16::kVitality));
        ASSERT_EQ(play({kFwd, static_cast<u16>(kFwd | buttons)}), "");
        ASSERT_EQ(rec16(0, S16::kRoutine), 0x0402) << "throwing";
        EXPECT_TRUE(untilNeutral(600));
        EXPECT_LT(static_cast<s16>(rec16(1, S16::kVitality)), vitality) << "the impact";
        EXPECT_EQ(addressSpaceFaults().calls, 0u);
    }
}

TEST_F(Slot16Test, TwoComputerRunsAgreeBitForBit) {
    u32 longest = 0;
    ASSERT_EQ(computersFight(16, 0, longest), "");
    EXPECT_LT(longest, 600u);
    const std::vector<u8> first = boardMemory();
    SetUp();
    ASSERT_EQ(computersFight(16, 0, longest), "");
    EXPECT_TRUE(boardMemory() == first);
}

// --- set-up, movement and bad data ---

TEST_F(Slot16Test, TheRoundSetUpAttachesItsObjectWhenOneIsFree) {
    place();
    setupAttachedPool();
    setRec16(0, S16::kAttachedLink, 0);
    runOn(0, &slot16RoundSetup);
    const u16 attached = rec16(0, S16::kAttachedLink);
    ASSERT_NE(attached, 0);
    const BoardAddress object = addressFromWord(attached);
    EXPECT_EQ(read8(object + AttachedField::kActive), 1);
    EXPECT_EQ(read8(object + AttachedField::kObjectType), 16);
    EXPECT_EQ(read16(object + AttachedField::kOwner), wordFromAddress(record(0)));
    for (;;) {
        takeAttachedObject();
        if (gCpu.flagResult == 0)
            break;
        write8(gCpu.A4 + AttachedField::kActive, 1);
    }
    setRec16(0, S16::kAttachedLink, 0x1234);
    runOn(0, &slot16RoundSetup);
    EXPECT_EQ(rec16(0, S16::kAttachedLink), 0x1234) << "none free: unchanged";
}

TEST_F(Slot16Test, ItWalksForwardAtTwoAndAQuarterAndBackAtOneAndAnEighthAtLevel0) {
    // Record 0 on the left facing 1: forward is toward larger x.
    pair(16, 0, 544, 736);
    setRec8(0, S16::kGaugeLevel, 0);
    for (const auto& [word, perFrame] : {std::pair<u16, s32>{kBack, 0x24000}, {kFwd, -0x12000}}) {
        SCOPED_TRACE(word);
        play({word, word, word});
        const u32 x = rec32(0, S16::kPosX);
        play({word});
        EXPECT_EQ(static_cast<s32>(rec32(0, S16::kPosX) - x), perFrame);
    }
}

TEST_F(Slot16Test, ItsJumpTablesHoldTheSlotsValuesAtEveryLevel) {
    const u32 sets[4][4] = {{0, 0x00074000, 0, 0xFFFFA000},
                            {0, 0x00074000, 0, 0xFFFFA000},
                            {0xFFFD3000, 0x00070000, 0x00000500, 0xFFFFA000},
                            {0x0002C000, 0x00078000, 0xFFFFFB00, 0xFFFFA000}};
    for (u32 table = 0; table < 3; ++table)
        for (u32 set = 0; set < 4; ++set)
            for (u32 i = 0; i < 4; ++i)
                EXPECT_EQ(read32(convertedDataAddress(kPlayersDataSectionOffset + PlayersData::kJumpTables +
                                                      2048 * table + 64 * 16 + 16 * set + 4 * i)),
                          sets[set][i])
                    << table << " " << set << " " << i;
}

TEST_F(Slot16Test, AMovePastItsTableIsCountedAndDoesNothing) {
    place();
    startMove(0x18, 0);
    const u32 state = rec32(0, S16::kRoutine), before = addressSpaceFaults().calls;
    {
        BadJumpAssertionsOff off;
        runOn(0, &slot16SpecialMoveDispatch);
    }
    EXPECT_EQ(addressSpaceFaults().calls, before + 1);
    EXPECT_EQ(rec32(0, S16::kRoutine), state);
    clearAddressSpaceFaults();
    {
        const board::BadJumpAssertionsOn asserting;
        EXPECT_DEATH(runOn(0, &slot16SpecialMoveDispatch), "slot 16");
    }
}

} // namespace
} // namespace slot16_test
