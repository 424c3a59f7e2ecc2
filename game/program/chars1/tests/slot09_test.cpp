/*
 * Tests the slot 9 character: its command chain, normals, gauge moves, projectiles, poses and
 * computer move tests. The fixture places slot 9 as record 0 against a neutral slot; a case then
 * writes fields of the records, runs a routine on record 0 or plays input through the battle
 * frame, and compares what the records hold afterwards. Records, projectile slots and globals
 * share one emulated memory, so cases place the pair again and globals are put back after use. The
 * closing tests run moves to their end and let the computer play, checking for stray memory
 * accesses, overlong moves and differing results.
 */
#include "game/program/base/address_space.h"
#include "game/program/base/object_records.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/character_shared.h"
#include "game/program/chars1/chars1_data.h"
#include "game/program/chars1/generic_character.h"
#include "game/program/chars1/slot09_character.h"
#include "game/program/chars1/testing/slot_fight.h"
#include "game/program/players/player_record.h"
#include "game/program/players/projectiles/projectile_type_fields.h"
#include "game/program/services/object_pools.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace slot9_test {

using namespace board;
using namespace fight;
using S9 = Slot9Field;

// Raw directions of a record facing 0 (its own are the relative ones), and the buttons.
constexpr u16 kBack = 1, kFwd = 2, kDown = 4, kDownBack = 5, kDownFwd = 6;
constexpr u16 kPunch = 0x0100, kKick = 0x1000;
constexpr u8 kC9Opponent = 25; // a slot whose column stays the neutral character's here

// Gives the raw 16.16 long of a speed or acceleration. Negative values pass through s32 to become
// two's complement: -13.0 is 0xFFF30000. The speeds used here are multiples of 1/16, so the
// conversion is exact and results can be compared for equality.
constexpr u32 fixedOf(double v) {
    return static_cast<u32>(static_cast<s32>(v * 65536.0));
}

// Slot 9 as record 0 on the right, facing 0, against a neutral slot on the left.
class Slot9Test : public chars1::SlotFightTest {
protected:
    void SetUp() override {
        SlotFightTest::SetUp();
        place();
    }
    // Places record 0 at x 736. An opponent below that stands on the side slot 9 faces; a test
    // that wants facing 1 passes a larger x, such as 900.
    static void place(s16 x1 = 544) { pair(9, kC9Opponent, 736, x1); }
    // Returns -1 unless record 0 is in mode 0 with action 0x0E or 0x10, the two under which the
    // move number is taken as current. Tests wait for -1 as the end of a move.
    static int commandMove() {
        const u8 action = rec8(0, S9::kAction);
        return rec8(0, S9::kMode) == 0 && (action == 0x0E || action == 0x10) ? rec8(0, S9::kSpecialMoveNumber)
                                                                             : -1;
    }
    static u8 phase() { return rec8(0, S9::kSubState); }
    // Steps record 0's move without running the battle frame around it. The condition is checked
    // before each dispatch and after the last, so a condition that counts frames is not called for
    // a step that didn't happen.
    template <typename Done> static bool dispatchUntil(Done done, u32 limit = 600) {
        for (u32 i = 0; i < limit; ++i) {
            if (done())
                return true;
            runOn(0, &c9MoveDispatcher);
        }
        return done();
    }
    static BoardAddress set0(u32 n) { return animationStart(0, S9::kAnimationTable0, n); }
    // Normal attacks take their frames from a table of their own, so frame numbers here and in
    // set0() are not interchangeable.
    static BoardAddress attackFrame(u32 n) { return animationStart(0, S9::kFrameBlockTable, n); }
    // Starts a move under action 0x10 with 144 gauge, so that no move fails for want of it. The
    // second dispatch long is cleared afterwards, as an accepted computer test does.
    static void startGaugeMove(u8 move, u8 strength) {
        setRec16(0, S9::kGauge, 144);
        startMove(move, strength, 0x00100002);
        setRec32(0, S9::kSecondDispatch, 0);
    }
};

// Candidate 3's command at level 1 is refused before its admission and the chain goes on: its
// tail is candidate 7's command.
TEST_F(Slot9Test, TheCombinationCommandPassesOnAtLevel1) {
    // 48 gauge is just enough at level 0, and 47 lets the same input fall through to the leaping
    // grab. At level 1 the grab starts even with 144, which shows that the level and not the gauge
    // turned the combination down.
    const struct {
        s8 level;
        u16 gauge;
        int move;
    } cases[] = {{0, 48, kC9GaugeCombination},
                 {-1, 144, kC9GaugeCombination},
                 {1, 48, kC9LeapingGrab},
                 {1, 144, kC9LeapingGrab},
                 {0, 47, kC9LeapingGrab}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.level) + " gauge " + std::to_string(c.gauge));
        place();
        setRec8(0, S9::kGaugeLevel, static_cast<u8>(c.level));
        setRec16(0, S9::kGauge, c.gauge);
        ASSERT_EQ(play({kDown, kDownFwd, kFwd, kDown, kDownFwd | kPunch}), "");
        EXPECT_EQ(commandMove(), c.move);
    }
}

// The barrage's input ends in down, down-back, back with punch, which is the thrown shot's whole
// command. A refused barrage can therefore still start a move, so the check compares with the
// row's own move and not with -1.
TEST_F(Slot9Test, EachCommandOfTheChainStartsItsMoveAtItsLevels) {
    const struct Row {
        const char* name;
        std::vector<u16> input;
        u8 move;
        std::vector<s8> levels;
    } rows[] = {
        {"2: shadows", {kDown, kDownFwd, kFwd, kDown, kDownFwd | kKick}, kC9Shadows, {0}},
        {"4: barrage", {kDown, kDownBack, kBack, kDown, kDownBack, kBack | kPunch}, kC9GaugeBarrage, {0}},
        {"5: shot", {kBack, kDownBack, kDown, kDownFwd, kFwd | kPunch}, kC9Shot, {-1, 0, 1}},
        {"6: thrown shot", {kDown, kDownBack, kBack | kPunch}, kC9ThrownShot, {-1, 0, 1}},
        {"8: dash attack", {kDown, kDownFwd, kFwd | kKick}, kC9DashAttack, {-1, 0, 1}},
    };
    for (const Row& r : rows) {
        for (const s8 level : {s8{-1}, s8{0}, s8{1}}) {
            SCOPED_TRACE(std::string(r.name) + " at level " + std::to_string(level));
            place();
            setRec8(0, S9::kGaugeLevel, static_cast<u8>(level));
            // 144 gauge rules out a refusal for lack of it, leaving the level as the one thing
            // that varies.
            setRec16(0, S9::kGauge, 144);
            ASSERT_EQ(play(r.input), "");
            const bool starts = std::find(r.levels.begin(), r.levels.end(), level) != r.levels.end();
            EXPECT_EQ(commandMove() == r.move, starts) << "move " << commandMove();
        }
    }
}

TEST_F(Slot9Test, TheNormalsTakeTheirFrameByReachAndTheDirection) {
    // Near and far part between 48 and 49 pixels. For a human at level 1, direction bit 0 replaces
    // the distance: set, it gives the near frame at 0x300 pixels, and clear, the far frame at 0.
    // Bit 1 turns the heavy kick into 0x1F, but not at level 0xFF, and when crouching it changes
    // the medium kick and not the medium punch.
    const struct {
        const char* name;
        u8 stance, group, strength, direction, cpu;
        s8 level;
        u16 distance;
        u8 frame, phase;
    } cases[] = {
        {"punch light near", 0, 0, 0, 0, 0, 0, 48, 0, 2},
        {"punch light far", 0, 0, 0, 0, 0, 0, 49, 1, 2},
        {"level 1, bit 0, far away", 0, 0, 2, 1, 0, 1, 0x300, 2, 2},
        {"level 1, bit 0, kick, far away", 0, 2, 4, 1, 0, 1, 0x300, 10, 2},
        {"level 1, no bit, near", 0, 0, 0, 0, 0, 1, 0, 1, 2},
        {"computer at level 1 near", 0, 0, 0, 0, 1, 1, 0, 0, 2},
        {"heavy kick, bit 1", 0, 2, 4, 2, 0, 0, 0, 0x1F, 4},
        {"heavy kick, bit 1, level 0xFF", 0, 2, 4, 2, 0, -1, 0, 10, 2},
        {"crouching medium kick, bit 1", 2, 2, 2, 2, 0, 0, 0, 0x1E, 4},
        {"crouching medium punch, bit 1", 2, 0, 2, 2, 0, 0, 0, 0x0D, 2},
        {"crouching heavy kick", 2, 2, 4, 0, 0, 0, 0, 0x11, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        place();
        setRec32(0, S9::kRoutine, 0x000A0002);
        setRec8(0, S9::kStance, c.stance);
        setRec8(0, S9::kButtonGroup, c.group);
        setRec8(0, S9::kStrength, c.strength);
        setRec8(0, S9::kStartDirection, c.direction);
        setRec8(0, S9::kCpuControlled, c.cpu);
        setRec8(0, S9::kGaugeLevel, static_cast<u8>(c.level));
        setRec16(0, S9::kOpponentBoxDistance, c.distance);
        runOn(0, &c9NormalAttack);
        // One frame has run, so the pointer still stands at the start of the chosen attack and
        // identifies it.
        EXPECT_EQ(rec32(0, S9::kFramePointer), attackFrame(c.frame));
        EXPECT_EQ(phase(), c.phase);
    }
}

// 13.0 less 0.8125 a frame is 0 after exactly 16 frames of the slide.
TEST_F(Slot9Test, TheMediumCrouchingKickSlidesExactly16Frames) {
    // Stance 2, group 2, strength 2 and direction bit 1 select the sliding version of the
    // crouching medium kick, whose wind-up is phase 4.
    setRec32(0, S9::kRoutine, 0x000A0002);
    setRec8(0, S9::kStance, 2);
    setRec8(0, S9::kButtonGroup, 2);
    setRec8(0, S9::kStrength, 2);
    setRec8(0, S9::kStartDirection, 2);
    runOn(0, &c9NormalAttack);
    for (u32 i = 0; i < 30 && phase() == 4; ++i)
        runOn(0, &c9NormalAttack);
    ASSERT_EQ(phase(), 6);
    // On entering phase 6 the full speed is set and nothing has been taken off yet, so the frames
    // counted below are those of the whole slide.
    EXPECT_EQ(rec32(0, S9::kVelX), fixedOf(-13.0));
    const u16 x = rec16(0, S9::kX);
    u32 frames = 0;
    // The limit of 40 ends the loop if the speed steps past 0 without the phase noticing; the
    // count then fails the check for 16.
    while (phase() == 6 && frames < 40) {
        runOn(0, &c9NormalAttack);
        ++frames;
    }
    EXPECT_EQ(frames, 16u);
    EXPECT_EQ(phase(), 8);
    EXPECT_EQ(rec16(0, S9::kPosX), 0) << "the fraction cleared";
    EXPECT_LT(rec16(0, S9::kX), x) << "toward the facing side";
}

TEST_F(Slot9Test, TheWinPoseGoesByTheVitalityUnlessTheFlowChoseOne) {
    // The rows stand on both sides of the vitality limits: 144 gives pose 4, 143 and 112 pose 5,
    // 111 pose 3, 28 pose 1 and 27 pose 0. A preset holds twice the pose number plus 2, so 4 means
    // pose 1 whatever the vitality, and a requested ending overrides both with pose 6.
    const struct {
        u16 vitality;
        u8 preset, ending;
        u8 pose;
    } cases[] = {{144, 0, 0, 4}, {143, 0, 0, 5}, {112, 0, 0, 5}, {111, 0, 0, 3}, {27, 0, 0, 0},
                 {28, 0, 0, 1},  {144, 4, 0, 1}, {144, 2, 0, 0}, {10, 4, 1, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.vitality) + " preset " + std::to_string(c.preset));
        place();
        setRec16(0, S9::kVitality, c.vitality);
        setRec8(0, S9::kPoseChoice, c.preset);
        write8(workRamGlobal(WorkRamGlobals::kEndingRequested), c.ending);
        setRec32(0, S9::kRoutine, 0x00020802);
        runOn(0, &c9Pose08);
        EXPECT_EQ(rec8(0, S9::kAction), 4);
        EXPECT_EQ(rec8(0, S9::kPoseNumber), c.pose);
        const u8 animations[] = {0x23, 0x24, 0x25, 0x26, 0x27, 0x33, 0x36};
        EXPECT_EQ(rec32(0, S9::kFramePointer), set0(animations[c.pose]));
    }
    // The ending request is a global outside the player records, so it is cleared by hand after
    // the last row set it.
    write8(workRamGlobal(WorkRamGlobals::kEndingRequested), 0);
}

// The ball takes the level; the next one starts from 0.
TEST_F(Slot9Test, TheShotCarriesTheProjectileLevelAndClearsIt) {
    // The level is set before the move starts and has to be found in the ball once phase 4 is
    // reached. By that time the record's own copy must be 0.
    setRec8(0, S9::kShotLevel, 7);
    startMove(kC9Shot, 2);
    ASSERT_TRUE(dispatchUntil([] { return phase() == 4; }, 60));
    const BoardAddress ball = firstProjectile();
    ASSERT_NE(ball, 0u);
    EXPECT_EQ(read8(ball + ProjectileTypeField::kPowerLevel), 7);
    EXPECT_EQ(rec8(0, S9::kShotLevel), 0);
    EXPECT_EQ(rec8(0, S9::kScriptTimer), 17);
    ASSERT_TRUE(dispatchUntil([] { return commandMove() == -1; }));
}

// The homing leap takes an eighth... a sixteenth of the distance a frame and keeps it; the reach
// stop holds the ground dash only with the opponent within 36 pixels either side.
TEST_F(Slot9Test, TheHeavyCombinationHomesAfterItsGroundHitAndStopsInReach) {
    // The first row's speed is the nominal one, -160 / 16 = -10.0, and is not compared directly,
    // because the player has moved before the launch. In the second row, reaction 0xFF gives the
    // fixed leap: 14.0 toward the facing side, slowed by 0.5 a frame.
    const struct {
        const char* name;
        s16 opponentDx;
        u8 reaction;
        u32 vx, ax;
    } cases[] = {{"160 ahead", -160, 0, fixedOf(-10.0), 0},
                 {"+0x55 0xFF", -160, 0xFF, fixedOf(-14.0), fixedOf(0.5)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        place(static_cast<s16>(736 + c.opponentDx));
        startGaugeMove(kC9GaugeCombination, 4);
        ASSERT_TRUE(dispatchUntil([] { return phase() == 4; }, 100));
        // The ground hit is made by hand: the contact byte says that the strike landed, and the
        // opponent's reaction decides which of the two leaps follows.
        setRec8(0, S9::kAttackContact, 1);
        setRec8(1, S9::kReactionKind, c.reaction);
        ASSERT_TRUE(dispatchUntil([] { return phase() == 8; }, 100));
        EXPECT_EQ(rec8(0, S9::kGroundHit), c.reaction == 0 ? 0xFF : 0);
        // The launch took the opponent's place as it was then.
        const u32 vx = rec32(0, S9::kVelX);
        // The expected speed is worked out from the positions at launch. Both shifts round down,
        // so a distance of -150 gives -10 and not -9.
        const s16 dx = static_cast<s16>(rec16(1, S9::kX) - rec16(0, S9::kX));
        if (c.reaction == 0) {
            EXPECT_EQ(static_cast<s32>(vx) >> 16, dx >> 4);
        } else {
            EXPECT_EQ(vx, c.vx);
        }
        EXPECT_EQ(rec32(0, S9::kAccelX), c.ax);
    }
    // The limit is inclusive and the same in both directions: 36 and -36 stop the dash, 37 and -37
    // let it run on.
    for (const s16 dx : {s16{-36}, s16{36}, s16{37}, s16{-37}}) {
        SCOPED_TRACE(dx);
        place(static_cast<s16>(736 + dx));
        startGaugeMove(kC9GaugeCombination, 4);
        ASSERT_TRUE(dispatchUntil([] { return phase() == 4; }, 100));
        // The strike's frames, running at 4.0 a frame.
        setRec8(0, S9::kSubState, 6);
        setRec32(0, S9::kVelX, fixedOf(-4.0));
        setRec32(0, S9::kAccelX, 0);
        // dx from where the frame's step leaves the player.
        setRec16(1, S9::kX, static_cast<u16>(rec16(0, S9::kX) - 4 + dx));
        // The dispatcher moves the player 4 pixels to the left before the reach is judged, and the
        // opponent's x allows for that. From x 700 with dx 36 it is put at 732, and after the step
        // to 696 the distance is exactly 36.
        runOn(0, &c9MoveDispatcher);
        const bool stops = dx >= -36 && dx <= 36;
        EXPECT_EQ(rec32(0, S9::kVelX) == 0, stops);
    }
}

// The gauge moves' own freeze after their wind-up, by strength; a forced strength leaves none.
TEST_F(Slot9Test, TheGaugeMovesFreezeThemselvesByStrengthUnlessTheStrengthIsForced) {
    // The phase that follows the wind-up depends on move and strength: the medium barrage goes on
    // to phase 4 and the light one to phase 2, so the table names the phase to wait for.
    const struct {
        u8 move, strength, phaseAfter, freeze;
    } cases[] = {{kC9GaugeCombination, 0, 2, 4},    {kC9GaugeCombination, 2, 2, 8},
                 {kC9GaugeCombination, 4, 4, 0x0C}, {kC9GaugeBarrage, 0, 2, 4},
                 {kC9GaugeBarrage, 2, 4, 8},        {kC9GaugeBarrage, 4, 2, 0x0E}};
    for (const auto& c : cases) {
        for (const u8 forced : {u8{0}, u8{1}}) {
            SCOPED_TRACE(std::to_string(c.move) + " strength " + std::to_string(c.strength) + " forced " +
                         std::to_string(forced));
            place(300);
            startGaugeMove(c.move, c.strength);
            setRec8(0, S9::kForceStrong, forced);
            // The timer starts with 0x55, which is none of the expected values, so a timer that
            // was left untouched can't be mistaken for a freeze or for the cleared one.
            setRec8(0, S9::kInvulnerableTimer, 0x55);
            ASSERT_TRUE(dispatchUntil([&] { return phase() == c.phaseAfter; }, 100));
            EXPECT_EQ(rec8(0, S9::kInvulnerableTimer), forced != 0 ? 0 : c.freeze);
            EXPECT_EQ(rec8(0, S9::kExclusiveRun), 0);
        }
    }
}

TEST_F(Slot9Test, TheDashAttackRunsByItsStrengthAgainstTheFacing) {
    // The acceleration works against the speed, and in all three rows the ratio is 16 to 1: 5.0 /
    // 0.3125 = 16 frames from full speed to rest.
    const struct {
        u8 strength;
        double vx, ax;
        u32 frames;
    } cases[] = {{0, 2.0, -0.125, 30}, {2, 3.0, -0.1875, 40}, {4, 5.0, -0.3125, 50}};
    for (const auto& c : cases) {
        for (const u8 facing : {u8{1}, u8{0}}) {
            SCOPED_TRACE(std::to_string(c.strength) + " facing " + std::to_string(facing));
            place(facing != 0 ? 900 : 544);
            startMove(kC9DashAttack, c.strength);
            // Both facing bytes are written after the start and before the first dispatch, which
            // is the one that sets speed and direction.
            setRec8(0, S9::kSavedFacing, facing);
            setRec8(0, S9::kFacing, facing);
            runOn(0, &c9MoveDispatcher);
            const double sign = facing != 0 ? 1.0 : -1.0;
            EXPECT_EQ(rec32(0, S9::kVelX), fixedOf(sign * c.vx));
            EXPECT_EQ(rec32(0, S9::kAccelX), fixedOf(sign * c.ax));
            u32 frames = 0;
            ASSERT_TRUE(dispatchUntil(
                [&] {
                    if (phase() == 2 || phase() == 4)
                        ++frames;
                    return phase() == 6;
                },
                200));
            // The count takes in phases 2 and 4 together, so a light dash of 30 frames must show
            // 31.
            EXPECT_EQ(frames, c.frames + 1) << "counted from phase 2, the frame it runs out included";
        }
    }
}

TEST_F(Slot9Test, TheShadowsNeedTwoFreeSlotsButMarkThemselvesEitherWay) {
    for (const bool oneFree : {false, true}) {
        SCOPED_TRACE(oneFree ? "one free slot" : "all free");
        place();
        if (oneFree) {
            // Every projectile slot of side 0 but one taken.
            for (u32 i = 0; i + 1 < kProjectileSlotsPerSide; ++i) {
                // The pool works on the record in A6 and hands back the slot's address in A4.
                // Writing 1 to the first byte marks the slot as taken; otherwise the next call
                // could return the same one.
                gCpu.A6 = record(0);
                takeProjectileObject();
                ASSERT_NE(gCpu.flagResult, 0);
                write8(gCpu.A4, 1);
            }
        }
        // Counted after the slots were filled, so the difference below is the move's own objects
        // and not the ones taken by hand.
        const u32 before = activeProjectiles();
        startGaugeMove(kC9Shadows, 0);
        runOn(0, &c9MoveDispatcher);
        // With one free slot no shadow is made at all, not even the one that would fit, yet the
        // record still says 2.
        EXPECT_EQ(rec8(0, S9::kShadows), 2);
        EXPECT_EQ(activeProjectiles() - before, oneFree ? 0u : 2u);
        ASSERT_TRUE(dispatchUntil([] { return commandMove() == -1; }, 100));
    }
}

// With the open-cancel byte at 0 the taunt spends the permission on its first frame; with the byte
// at 1 it leaves the permission in place.
TEST_F(Slot9Test, TheTauntUsesUpItsPermissionOutsideTheOpenCancel) {
    for (const u8 open : {u8{0}, u8{1}}) {
        SCOPED_TRACE(+open);
        place();
        setRec8(0, S9::kSetupPermission, 1);
        setRec8(0, S9::kGaugeAttack, open);
        startMove(kC9Taunt, 0);
        runOn(0, &c9MoveDispatcher);
        EXPECT_EQ(rec8(0, S9::kSetupPermission), open != 0 ? 1 : 0);
    }
}

TEST_F(Slot9Test, TheComputersTestsClearTheLongAndRefuseByLevelGaugeAndShots) {
    // A shot on screen refuses both the shot and the barrage, and shadows already out refuse the
    // shadows. The gauge limit includes 48 here, with 47 refused. The combination at level 1 and
    // the shadows at -1 are refused with 144 gauge, so there the level decides.
    const struct {
        u8 move;
        s8 level;
        u16 gauge;
        u8 shots, shadows;
        bool yes;
    } cases[] = {
        {kC9Shot, 0, 0, 0, 0, true},
        {kC9Shot, 0, 0, 1, 0, false},
        {kC9GaugeCombination, 1, 144, 0, 0, false},
        {kC9GaugeCombination, -1, 48, 0, 0, true},
        {kC9GaugeCombination, 0, 47, 0, 0, false},
        {kC9GaugeBarrage, 0, 48, 1, 0, false},
        {kC9GaugeBarrage, 0, 48, 0, 0, true},
        {kC9Shadows, 0, 48, 0, 2, false},
        {kC9Shadows, -1, 144, 0, 0, false},
        {kC9ChargingCounter, -1, 0, 0, 0, false},
        {kC9CounterPose, 1, 0, 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.move) + " level " + std::to_string(c.level));
        place();
        setRec8(0, S9::kSpecialMoveNumber, c.move);
        setRec8(0, S9::kGaugeLevel, static_cast<u8>(c.level));
        setRec16(0, S9::kGauge, c.gauge);
        setRec8(0, S9::kProjectileCount, c.shots);
        setRec8(0, S9::kShadows, c.shadows);
        // A nonzero marker, so that the clearing done for an accepted move can be told from a
        // refusal, which leaves the long alone.
        setRec32(0, S9::kSecondDispatch, 0x0102);
        runOn(0, &c9CpuMoveTest);
        EXPECT_EQ(gCpu.flagResult != 0, c.yes);
        EXPECT_EQ(rec32(0, S9::kSecondDispatch), c.yes ? 0u : 0x0102u);
    }
}

TEST_F(Slot9Test, AMoveOrPhasePastItsTableIsRefusedAndCounted) {
    // One row goes past the end of the move table, the other past the dash attack's own phases.
    const struct { u8 move, phase; } cases[] = {{0x16, 0}, {kC9DashAttack, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.move) + " phase " + std::to_string(c.phase));
        place();
        startMove(c.move, 0);
        setRec8(0, S9::kSubState, c.phase);
        const u32 before = addressSpaceFaults().calls;
        {
            // Held for this one dispatch, so the bad jump is counted and returns instead of
            // stopping a debug build.
            BadJumpAssertionsOff off;
            runOn(0, &c9MoveDispatcher);
        }
        EXPECT_EQ(addressSpaceFaults().calls, before + 1);
        EXPECT_EQ(phase(), c.phase);
        clearAddressSpaceFaults();
    }
}

TEST_F(Slot9Test, EveryMoveRunsToItsEndOnTheBattleFrame) {
    for (const u8 move :
         {kC9Shot, kC9ThrownShot, kC9LeapingGrab, kC9ChargingCounter, kC9GaugeCombination, kC9GaugeBarrage,
          kC9Shadows, kC9Taunt, kC9CounterPose, kC9GaugeModeActivation, kC9DashAttack}) {
        for (const u8 s : {u8{0}, u8{2}, u8{4}}) {
            SCOPED_TRACE(std::to_string(move) + " strength " + std::to_string(s));
            place(680);
            // The taunt can use the permission up, so it is granted again for each run.
            setRec8(0, S9::kSetupPermission, 1);
            startGaugeMove(move, s);
            ASSERT_TRUE(untilNeutral(600)) << "move " << commandMove() << " phase " << +phase();
            // The counters are read after the move has ended and cleared for the next one, so a
            // fault is reported under the move and strength that caused it.
            EXPECT_EQ(addressSpaceFaults().reads + addressSpaceFaults().writes + addressSpaceFaults().calls,
                      0u);
            clearAddressSpaceFaults();
        }
    }
}

TEST_F(Slot9Test, TwoComputerRunsFromOneSeedAgreeAndNoMoveOutlastsTenSeconds) {
    // 600 frames are the ten seconds of the test's name, at 60 frames a second.
    u32 longest = 0;
    ASSERT_EQ(computersFight(9, 9, longest), "");
    EXPECT_LE(longest, 600u);
    const std::vector<u8> first = boardMemory();
    // The board is set up afresh after the first fight's memory has been copied. Both fights then
    // start from the same state and random seed, and the two images must match byte for byte.
    SetUp();
    ASSERT_EQ(computersFight(9, 9, longest), "");
    EXPECT_TRUE(boardMemory() == first);
}

TEST_F(Slot9Test, TheComputerPlaysItsScriptedMovesAgainstTheNeutralSlot) {
    pair(9, kC9Opponent, 736, 544);
    setRec8(0, S9::kCpuControlled, 1);
    write16(workRamGlobal(WorkRamGlobals::kRandomState), 0x1234);
    std::set<u8> moves;
    InputTimeline idle;
    ASSERT_EQ(runWithMoveLimit(idle, 14400, 600,
                               [&] {
                                   if (rec16(0, S9::kGauge) < 144)
                                       setRec16(0, S9::kGauge, 144);
                                   // The taunt takes the permission away when it runs, so it is
                                   // given back on each frame to let the computer choose the taunt
                                   // again.
                                   setRec8(0, S9::kSetupPermission, 1);
                                   // The scripts hit: an idle opponent would be knocked out before they tried
                                   // every move.
                                   setRec16(1, S9::kVitality, 144);
                                   // The move is sampled once a frame while one is running; 0
                                   // counts as a move, -1 does not.
                                   if (commandMove() >= 0)
                                       moves.insert(static_cast<u8>(commandMove()));
                               }),
              "");
    // Each listed move must have been seen at least once in the 14400 frames. The shadows are not
    // among those asked for.
    for (const u8 m : {kC9Shot, kC9ThrownShot, kC9LeapingGrab, kC9ChargingCounter, kC9GaugeCombination,
                       kC9GaugeBarrage, kC9Taunt, kC9CounterPose, kC9DashAttack, kC9GaugeModeActivation})
        EXPECT_EQ(moves.count(m), 1u) << +m;
}

} // namespace slot9_test
