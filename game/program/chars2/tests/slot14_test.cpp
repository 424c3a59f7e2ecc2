/*
 * Exercises slot 14's routines on the emulated board's memory: a test writes record fields, runs
 * some frames and reads the fields back. runOn and framesIn drive one routine directly on a
 * record, while play, playUntilMove and runCommand send input words through whole battle frames.
 * The tests share the address space, the gCpu registers and the fault counter, so a table row
 * normally begins with place(), which puts both records back before the row writes its own fields.
 * place() stands record 0 on the right facing 0, so forward speeds and distances there are
 * negative. Speeds and accelerations are 16.16 fixed point.
 */
#include "game/program/base/address_space.h"
#include "game/program/base/object_records.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/testing/slot_fight.h"
#include "game/program/chars2/chars2_data.h"
#include "game/program/chars2/slot14_character.h"
#include "game/program/chars2/testing/command_run.h"
#include "game/program/chars3/chars3_data.h"
#include "game/program/effects/effect_object.h"
#include "game/program/players/player_record.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/random_numbers.h"
#include "tests/support/effect_census.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace slot14_test {
namespace {

using namespace board;
using namespace fight;
using S14 = Slot14Field;

// Raw directions of a record facing 0, and the buttons.
constexpr u16 kBack = 1, kFwd = 2, kDown = 4, kUp = 8, kDownBack = 5, kDownFwd = 6;
// Directions fill the low nibble and buttons the high byte, so one word carries both by OR: kFwd |
// kLightA is 0x0102. The group constants are the OR of their three buttons, 0x0100 | 0x0200 |
// 0x0400 = 0x0700. Some tests write only the high byte of the pressed word at kPressedButtons + 1,
// where kHeavyB shows up as 0x20.
constexpr u16 kLightA = 0x0100, kLightAll = 0x0700, kHeavyA = 0x1000, kHeavyB = 0x2000, kHeavyAll = 0x7000,
              kButton15 = 0x8000;

// Fixture for slot 14. Rows of a table share one fixture instance, so what a row leaves in memory
// is still there for the next one; calling place() at the head of a row is what keeps the rows
// independent of their order.
class Slot14Test : public chars2::CommandRunTest {
protected:
    // Two tests call this again in the middle of their bodies to begin another fight from fresh
    // state. A failed registration ends the set-up at the ASSERT, and gtest then skips the body of
    // the test that was about to run.
    void SetUp() override {
        CommandRunTest::SetUp();
        ASSERT_TRUE(registerChars2Data());
        ASSERT_TRUE(registerChars3Data());
        loadConvertedGameData();
        // Comes after the data is loaded, so that the tests which expect a fault count of exactly
        // 0 measure their own frames and nothing from the set-up.
        clearAddressSpaceFaults();
        place();
    }
    // The level is signed but is kept in one byte, so -1 is stored as 0xFF. The slot can be
    // changed for tests that compare slot 14 with another one on the same frame.
    static void place(s8 level = 0, u8 slot = 14) {
        // Record 0 goes to x 736 and record 1 to x 544, which is 192 pixels apart with record 0 on
        // the right. Tests that need another distance rewrite record 1's x after this call.
        pair(slot, 0, 736, 544);
        setRec8(0, S14::kGaugeLevel, static_cast<u8>(level));
        setRec16(0, S14::kGauge, 144);
    }
    // Record 0 in the jump, `above` pixels over the floor with the y speed `vy` (16.16).
    static void putInAir(u16 above, u32 vy) {
        // This long is the core's ordinary jump state. Writing it together with the airborne flag,
        // height and speeds lets the next battle frame treat record 0 as a player already in a
        // jump, without playing a take-off first.
        setRec32(0, S14::kRoutine, 0x02060002);
        setRec8(0, S14::kAirborne, 1);
        // The height is counted from the record's own floor value. The whole pixel goes into kY
        // and the fraction word is cleared next to it, so a row that asks for 32 pixels is at
        // exactly 32 and not a fraction above it. Acceleration is zeroed too, which leaves the
        // given speed as the only motion.
        setRec16(0, S14::kY, static_cast<u16>(rec16(0, S14::kFloorY) + above));
        setRec16(0, S14::kPosY, 0);
        setRec32(0, S14::kVelY, vy);
        setRec32(0, S14::kAccelY, 0);
    }
    // Address of the first frame of animation n in table 1. Comparing it with kFramePointer works
    // only while that animation still shows its first frame, so the tests check it right after the
    // step that starts the animation.
    static BoardAddress set1(u32 n) { return animationStart(0, S14::kAnimationTable1, n); }
    // Move 0 in the air of sub-state 4, one frame above `above` pixels up and falling a pixel a frame.
    static void putRisingJumpAt(u16 above) {
        setRec8(0, S14::kSubState, 4);
        setRec8(0, S14::kAirborne, 1);
        // The extra pixel makes up for the fall of the same frame. The y speed 0xFFFF0000 is -1.0,
        // so asking for 25 stores 26 and the move looks at its press at a height of 25. With the x
        // speed and both accelerations at zero nothing else shifts the record.
        setRec16(0, S14::kY, static_cast<u16>(rec16(0, S14::kFloorY) + above + 1));
        setRec16(0, S14::kPosY, 0);
        setRec32(0, S14::kVelY, 0xFFFF0000u);
        setRec32(0, S14::kAccelY, 0);
        setRec32(0, S14::kVelX, 0);
        setRec32(0, S14::kAccelX, 0);
    }
};

// --- command input ---

// Each ground command at each level: the move where its level allows it (with the gauge full, one
// live projectile allowed, the cooldown out and the round's button-15 use left), and its state long.
TEST_F(Slot14Test, EachCommandStartsItsMoveAtTheLevelsThatAllowIt) {
    // `levels` lists where the command may start its move, `state` is the routine long expected
    // after masking, and `attacking` is the value expected in kCounterHittable. The moves entered
    // with 0x00100002 are the ones that also need gauge, which place() has filled to 144.
    const struct Row {
        const char* name;
        std::vector<u16> words;
        u8 move;
        u32 state;
        std::vector<s8> levels;
        bool attacking;
    } rows[] = {
        {"reaching grab",
         {kDown, kDownFwd, kFwd, kDown, kDownFwd, kFwd | kLightA},
         kS14ReachingGrab,
         0x00100002,
         {-1, 0},
         true},
        {"second burst",
         {kDown, kDownBack, kBack, kDown, kDownBack, kBack | kLightA},
         kS14SecondBurst,
         0x00100002,
         {0},
         true},
        {"projectile burst",
         {kDown, kDownFwd, kFwd, kDown, kDownFwd | kHeavyA},
         kS14ProjectileBurst,
         0x00100002,
         {0},
         true},
        {"rising jump", {kFwd, kDown, kDownFwd | kHeavyA}, kS14RisingJump, 0x000E0002, {-1, 0, 1}, true},
        {"wall hop", {kDown, kDownBack, kBack | kHeavyA}, kS14WallHop, 0x000E0002, {-1, 0, 1}, true},
        {"glide", {kDown, kDownFwd, kFwd | kLightA}, kS14Glide, 0x000E0002, {-1, 0, 1}, true},
        {"slide", {kDown, kDownBack, kBack | kLightA}, kS14Slide, 0x000E0002, {-1, 0, 1}, true},
        {"dash", {kLightAll}, kS14Dash, 0x000E0002, {-1, 0, 1}, true},
        {"long jump", {kDown, kDown, kUp}, kS14LongJump, 0x000E0002, {0, 1}, false},
        {"button 15", {kButton15}, kS14Button15, 0x000E0002, {0, 1}, false},
    };
    for (const Row& r : rows) {
        for (const s8 level : {s8{-1}, s8{0}, s8{1}}) {
            SCOPED_TRACE(std::string(r.name) + " at level " + std::to_string(level));
            place(level);
            setRec8(0, S14::kSetupPermission, 1);
            // A marker that the move start must overwrite. Reading 0 afterwards then proves that
            // starting from a command clears the long, which a field left at 0 beforehand could
            // not show.
            setRec32(0, S14::kMoveLong84, 0xDEADBEEF);
            std::vector<u16> words = r.words;
            // Two neutral words follow the command, leaving a few frames without new input in
            // which a completed command can still turn into a move.
            words.insert(words.end(), {0, 0});
            const int move = playUntilMove(words);
            // At a level that is not listed only this one move is ruled out, because a shorter
            // command inside the longer one may start something else. At level 1, for example, the
            // six words of the reaching grab also finish the glide, and the glide is what starts.
            if (std::find(r.levels.begin(), r.levels.end(), level) == r.levels.end()) {
                EXPECT_NE(move, r.move);
                continue;
            }
            ASSERT_EQ(move, r.move);
            // The mask drops the top byte and the high nibble of the lowest byte and keeps the
            // rest. A value such as 0x040E0012 would compare as 0x000E0002.
            EXPECT_EQ(rec32(0, S14::kRoutine) & 0x00FFFF0Fu, r.state);
            EXPECT_EQ(rec8(0, S14::kCounterHittable), r.attacking ? 1 : 0);
            EXPECT_EQ(rec32(0, S14::kMoveLong84), 0u);
        }
    }
}

// The six words end in the glide's own three words, so both commands complete on the same frame
// and the check order decides. The rows pin the border: 48 gauge at level 0 gives the grab, 47
// falls back to the glide, and at level 1 even a full 144 does not buy the grab.
TEST_F(Slot14Test, TheLongGaugeCommandAlsoCompletingTheGlideStartsTheReachingGrabWhenAllowed) {
    for (const auto& [level, gauge, move] :
         {std::tuple<s8, u16, u8>{0, 48, kS14ReachingGrab}, {0, 47, kS14Glide}, {1, 144, kS14Glide}}) {
        SCOPED_TRACE(std::to_string(level) + " " + std::to_string(gauge));
        place(level);
        setRec16(0, S14::kGauge, gauge);
        EXPECT_EQ(playUntilMove({kDown, kDownFwd, kFwd, kDown, kDownFwd, kFwd | kLightA}), move);
    }
}

TEST_F(Slot14Test, TheRisingJumpWaitsForTheLastProjectileUnlessTheTimedModeRuns) {
    // Outside the timed mode the count of live projectiles has to be 0. The mode raises the
    // allowance by one, so a count of 1 still starts the jump and a count of 2 does not.
    for (const auto& [mode, live, starts] :
         {std::tuple<u8, u8, bool>{0, 0, true}, {0, 1, false}, {1, 1, true}, {1, 2, false}}) {
        SCOPED_TRACE(std::to_string(mode) + " " + std::to_string(live));
        place();
        setRec8(0, S14::kGaugeModeActive, mode);
        setRec8(0, S14::kProjectileCount, live);
        const int move = playUntilMove({kFwd, kDown, kDownFwd | kHeavyA, 0});
        EXPECT_EQ(move == kS14RisingJump, starts);
    }
}

// The long jump needs its cooldown out, unless the timed mode runs; it and the dive take their
// direction sign from the held back direction.
TEST_F(Slot14Test, TheLongJumpNeedsTheCooldownOutUnlessTheTimedModeRuns) {
    // The second half of the command is driven by hand rather than with one play() call, so that
    // the cooldown can be set between the down and the up.
    for (const auto& [cooldown, mode, starts] :
         {std::tuple<u8, u8, bool>{0, 0, true}, {3, 0, false}, {3, 1, true}}) {
        SCOPED_TRACE(std::to_string(cooldown) + " " + std::to_string(mode));
        place();
        setRec8(0, S14::kGaugeModeActive, mode);
        setRec16(0, S14::kRawInput, kDown);
        ASSERT_EQ(play({kDown}), "");
        // Written just before the frame that judges the command, so the value is still 3 then and
        // has not been counted down by the frame that played the down input.
        setRec8(0, S14::kAttackCooldown, cooldown);
        setRec16(0, S14::kRawInput, kUp);
        ASSERT_EQ(battleFrame(), "");
        EXPECT_EQ(commandMove() == kS14LongJump, starts);
        if (starts) {
            // No back direction is held while up is given, so the sign is the forward one, 1.
            // Backward is stored as 0xFF, which is -1 in a byte.
            EXPECT_EQ(rec8(0, S14::kDirectionSign), 1);
        }
    }
}

// All three group-0x7000 buttons late in a fall: within 32 pixels of the floor, falling.
TEST_F(Slot14Test, TheLandingMoveStartsLateInAFallOnly) {
    // The sign rule here is the reverse of the dive's: without a direction the landing move gets
    // 0xFF, and forward has to be held for 1. The 33-pixel row also fixes when the height is read.
    // At -1.0 a frame the record would be at 32 after moving, so expecting no move means that the
    // height from before the fall counts.
    const struct {
        u16 above;
        u32 vy;
        u16 direction;
        bool starts;
        u8 sign;
    } rows[] = {
        {32, 0xFFFF0000u, kFwd, true, 1},
        {32, 0xFFFF0000u, 0, true, 0xFF},
        {33, 0xFFFF0000u, kFwd, false, 0},
        {20, 0x00010000u, kFwd, false, 0}, // rising
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.above) + (r.vy & 0x80000000u ? " falling" : " rising"));
        place();
        putInAir(r.above, r.vy);
        ASSERT_EQ(play({static_cast<u16>(r.direction | kHeavyAll)}), "");
        if (!r.starts) {
            EXPECT_NE(commandMove(), kS14LandingMove);
            continue;
        }
        ASSERT_EQ(commandMove(), kS14LandingMove);
        EXPECT_EQ(rec8(0, S14::kDirectionSign), r.sign);
        EXPECT_EQ(rec8(0, S14::kCounterHittable), 0);
    }
}

// On the landing frame itself the core asks slot 14's landing row, for a human of slot 14 only:
// a jump that reaches the floor from 33 pixels up in one frame, which the command input's late
// press no longer takes.
TEST_F(Slot14Test, TheLandingFrameStartsMove4ForAHumanOfSlot14Only) {
    // Slot 13 goes through the same height, speed and buttons, so the difference in the result
    // comes from the slot alone.
    for (const u8 slot : {u8{14}, u8{13}}) {
        SCOPED_TRACE(+slot);
        place(0, slot);
        // 0xFFC00000 is -64.0, enough to cross 33 pixels in a single frame. Starting at 33 keeps
        // the press outside the 32-pixel window of the command input, which leaves the landing
        // frame as the only way into the move.
        putInAir(33, 0xFFC00000u);
        ASSERT_EQ(play({static_cast<u16>(kFwd | kHeavyAll)}), "");
        EXPECT_EQ(rec16(0, S14::kY), rec16(0, S14::kFloorY)) << "landed";
        if (slot == 14) {
            EXPECT_EQ(commandMove(), kS14LandingMove);
            EXPECT_EQ(rec8(0, S14::kDirectionSign), 1);
        } else {
            EXPECT_NE(rec32(0, S14::kRoutine), 0x000E0002u) << "no landing move";
        }
    }
}

TEST_F(Slot14Test, TheLandingRowAnswersOnlyForAHumanPressingAllThreeHeavyButtons) {
    // One row meets every condition. The second changes only who controls the record, and the
    // third presses two heavy buttons, 0x1000 | 0x2000 = 0x3000, instead of all three.
    for (const auto& [cpu, buttons, starts] :
         {std::tuple<u8, u16, bool>{0, kHeavyAll, true}, {1, kHeavyAll, false}, {0, 0x3000, false}}) {
        SCOPED_TRACE(std::to_string(cpu) + " " + std::to_string(buttons));
        place();
        setRec8(0, S14::kCpuControlled, cpu);
        setRec32(0, S14::kRoutine, 0x00060002);
        setRec16(0, S14::kPressedButtons, buttons);
        // The answer register starts with a value that is neither 0 nor 1, so a refusal must be
        // written by the routine to pass.
        gCpu.D0 = 0xFF;
        runOn(0, &slot14LandingMove);
        EXPECT_EQ(gCpu.D0, starts ? 1u : 0u);
        // Both fields are tested as one condition. On a start the move number and the state have
        // to change together, and on a refusal they must not both read as the landing move.
        EXPECT_EQ(rec8(0, S14::kSpecialMoveNumber) == kS14LandingMove &&
                      rec32(0, S14::kRoutine) == 0x000E0002u,
                  starts);
    }
}

// Down with button 0x2000 in the air: more than 16 pixels up, and never at a negative level.
TEST_F(Slot14Test, TheDiveNeedsSeventeenPixelsAndALevelNotNegative) {
    // The border is 16 against 17 pixels. The speed is +1.0, so a record put at 16 would be at 17
    // after moving; the refusal in the first row shows that the height from before the step is
    // used. The last row is far above the border and fails by its level alone.
    for (const auto& [level, above, starts] :
         {std::tuple<s8, u16, bool>{0, 16, false}, {0, 17, true}, {1, 40, true}, {-1, 40, false}}) {
        SCOPED_TRACE(std::to_string(level) + " " + std::to_string(above));
        place(level);
        putInAir(above, 0x00010000u);
        ASSERT_EQ(play({static_cast<u16>(kDown | kBack | kHeavyB)}), "");
        if (!starts) {
            EXPECT_NE(commandMove(), kS14Dive);
            continue;
        }
        ASSERT_EQ(commandMove(), kS14Dive);
        EXPECT_EQ(rec8(0, S14::kDirectionSign), 0xFF) << "back held";
        EXPECT_EQ(rec8(0, S14::kCounterHittable), 1);
    }
}

TEST_F(Slot14Test, TheReversalRowsStartMove12AtLevel0AndMove14Otherwise) {
    // The 18 and 20 in the routine names are decimal for moves 0x12 and 0x14. The first routine
    // picks by level, taking 0x12 at level 0 and 0x14 at 1 or -1, while the second gives 0x14 even
    // at level 0.
    const struct {
        s8 level;
        Routine row;
        // `safe` is the expected invulnerability of the player and `freeze` the hit stop given to
        // the opponent. In both pairs the first is four longer: 0x1C - 0x18 = 28 - 24 and 0x1B -
        // 0x17 = 27 - 23.
        u8 move, safe, freeze, attacking;
    } rows[] = {
        {0, &slot14StartMove18Or20, kS14Reversal, 0x1C, 0x18, 1},
        {1, &slot14StartMove18Or20, kS14GroundReversal, 0x1B, 0x17, 0},
        {-1, &slot14StartMove18Or20, kS14GroundReversal, 0x1B, 0x17, 0},
        {0, &slot14StartMove20, kS14GroundReversal, 0x1B, 0x17, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(+r.level);
        place(r.level);
        // The player's own hit stop starts at 9 and has to be 0 afterwards. If it stayed, the
        // player would be held still during a reversal that freezes the opponent.
        setRec8(0, S14::kHitStopTimer, 9);
        setRec8(0, S14::kFacing, 1); // turned from the saved facing 0
        runOn(0, r.row);
        EXPECT_EQ(rec32(0, S14::kRoutine), 0x000E0002u);
        EXPECT_EQ(rec8(0, S14::kSpecialMoveNumber), r.move);
        EXPECT_EQ(rec8(0, S14::kInvulnerableTimer), r.safe);
        EXPECT_EQ(rec8(1, S14::kHitStopTimer), r.freeze);
        EXPECT_EQ(rec8(0, S14::kHitStopTimer), 0);
        EXPECT_EQ(rec8(0, S14::kCounterHittable), r.attacking);
        EXPECT_EQ(rec8(0, S14::kFacing), 0);
    }
}

// The pair-button gauge move from a jump keeps the facing, the long +0x84 and +0xA9.
TEST_F(Slot14Test, ThePairMoveInTheAirKeepsFacingAndScratch) {
    // On the ground the facing is taken back to 0, while in the air the turned facing of 1 has to
    // survive. The other two fields are kept in both cases.
    for (const bool air : {false, true}) {
        SCOPED_TRACE(air);
        place(1);
        if (air)
            putInAir(60, 0x00010000u);
        setRec8(0, S14::kFacing, 1);
        // A command start clears this long, as the first test in the file checks. The pair-button
        // move takes another way in, so the marker written here must still be readable afterwards.
        setRec32(0, S14::kMoveLong84, 0x1234);
        setRec8(0, S14::kCounterHittable, 1);
        ASSERT_EQ(play({static_cast<u16>(kLightA | kHeavyA)}), "");
        ASSERT_EQ(commandMove(), kS14TimedModeActivation);
        EXPECT_EQ(rec32(0, S14::kRoutine) & 0x00FFFF0Fu, 0x00100002u);
        EXPECT_EQ(rec8(0, S14::kFacing), air ? 1 : 0);
        EXPECT_EQ(rec32(0, S14::kMoveLong84), 0x1234u);
        EXPECT_EQ(rec8(0, S14::kCounterHittable), 1);
    }
}

// --- moves 4, 6, 8 and 0x0A ---

struct Shot {
    // A comparable picture of one projectile. The defaulted equality lets whole vectors be
    // compared at once, so a wrong type, subtype, speed or order fails the same check.
    u8 type, subtype;
    s16 speedX, speedY;
    bool operator==(const Shot&) const = default;
};
// Side 0's active projectiles in slot order.
std::vector<Shot> side0Shots() {
    // Walks the side's slots from the lowest address up and skips inactive ones. The result is in
    // slot order, not in firing order; callers that care about the firing order have to reverse
    // it.
    std::vector<Shot> shots;
    for (u32 i = 0; i < kProjectileSlotsPerSide; ++i) {
        const BoardAddress p = workRamGlobal(static_cast<s32>(0x1400 + i * kProjectileObjectSize));
        if (read8(p + ObjectHeader::kActive) != 0)
            shots.push_back({read8(p + ObjectHeader::kObjectType), read8(p + ObjectHeader::kObjectSubtype),
                             static_cast<s16>(read16(p + ObjectHeader::kVelX + 2)),
                             static_cast<s16>(read16(p + ObjectHeader::kVelY + 2))});
    }
    return shots;
}

// Move 4 falls heavier, shows animation 6 within 32 pixels and 7 within 16, lands in animation 2,
// then hops by the direction sign: forward at 3.5 (animation 3) or back at 4.0 (animation 4), both
// slowing by 0.01953125, stored negated at facing 1.
TEST_F(Slot14Test, TheFallingAttackLandsThenHopsByItsDirectionSign) {
    // The speeds are signed 16.16 values: 0xFFFC8000 is -3.5 and 0x00040000 is 4.0. Each
    // acceleration has the opposite sign of its speed and so slows the hop. The third row mirrors
    // the first at facing 1, where forward is toward larger x, while the animation stays 3 because
    // it follows the direction sign.
    const struct {
        u8 sign, facing;
        u32 vx, ax, animation;
    } rows[] = {{1, 0, 0xFFFC8000, 0x00000500, 3},
                {0xFF, 0, 0x00040000, 0xFFFFFB00, 4},
                {1, 1, 0x00038000, 0xFFFFFB00, 3}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.sign) + " facing " + std::to_string(r.facing));
        place();
        putInAir(40, 0xFFFF0000u);
        startMove(kS14LandingMove, 0);
        setRec8(0, S14::kDirectionSign, r.sign);
        setRec8(0, S14::kFacing, r.facing);
        runOn(0, &slot14MoveDispatch);
        // 0xFFFFA000 is -0.375 a frame. putInAir left the acceleration at 0, so this value was set
        // by the move's first call.
        EXPECT_EQ(rec32(0, S14::kAccelY), 0xFFFFA000u) << "the fall grows heavier";
        std::vector<u32> shown;
        // The loops in these tests are bounded, so a move that never leaves its sub-state fails at
        // the ASSERT after the loop instead of running for ever.
        for (u32 i = 0; i < 60 && rec8(0, S14::kSubState) == 2; ++i) {
            const u16 height = static_cast<u16>(rec16(0, S14::kY) - rec16(0, S14::kFloorY));
            runOn(0, &slot14MoveDispatch);
            if (rec8(0, S14::kSubState) == 2)
                shown.push_back(height);
            // `height` is from before the step and `now` from after it. Requiring `height` to be
            // within 32 already skips the frame that crosses the line, where the old animation may
            // still show. From then on the picture must match the new height: 17 gives animation
            // 6, 16 gives animation 7. A frame that touches the floor is left to the checks below.
            if (height <= 32 && rec8(0, S14::kSubState) == 2 && rec16(0, S14::kY) > rec16(0, S14::kFloorY)) {
                const u16 now = static_cast<u16>(rec16(0, S14::kY) - rec16(0, S14::kFloorY));
                EXPECT_EQ(rec32(0, S14::kFramePointer), set1(now <= 16 ? 7 : 6)) << now;
            }
        }
        ASSERT_EQ(rec8(0, S14::kSubState), 4);
        EXPECT_EQ(rec16(0, S14::kY), rec16(0, S14::kFloorY));
        EXPECT_EQ(rec8(0, S14::kAirborne), 0);
        EXPECT_EQ(rec32(0, S14::kFramePointer), set1(2));
        for (u32 i = 0; i < 60 && rec8(0, S14::kSubState) == 4; ++i)
            runOn(0, &slot14MoveDispatch);
        ASSERT_EQ(rec8(0, S14::kSubState), 6);
        EXPECT_EQ(rec8(0, S14::kAirborne), 1);
        // The hop rises at 5.0 with a gravity of 0xFFFFB000, which is -0.3125 a frame. Both are
        // the same for a forward and a backward hop; the rows differ in the x values and the
        // animation.
        EXPECT_EQ(rec32(0, S14::kVelY), 0x00050000u);
        EXPECT_EQ(rec32(0, S14::kAccelY), 0xFFFFB000u);
        EXPECT_EQ(rec32(0, S14::kVelX), r.vx);
        EXPECT_EQ(rec32(0, S14::kAccelX), r.ax);
        EXPECT_EQ(rec32(0, S14::kFramePointer), set1(r.animation));
        for (u32 i = 0; i < 200 && rec8(0, S14::kSubState) == 6; ++i)
            runOn(0, &slot14MoveDispatch);
        ASSERT_EQ(rec8(0, S14::kSubState), 8);
        EXPECT_EQ(rec16(0, S14::kY), rec16(0, S14::kFloorY));
        EXPECT_EQ(rec8(0, S14::kByte0CE), 0);
        EXPECT_EQ(rec32(0, S14::kFramePointer), set1(5));
    }
}

// Move 6 hands the player to the core's jump: forward at 7.5 unless back was held (a computer by
// bit 0 of its request), the jump's gravity -0.3515625; it lands and comes back free.
TEST_F(Slot14Test, TheLongJumpTakesOffIntoTheCoresJumpAndLands) {
    // The last row gives a computer the backward sign but sets bit 0 of its request, and the
    // result is the forward jump of the first row, so for a computer the sign is not what decides.
    // The two jumps also differ in height: forward rises at 7.0 and back at 7.25.
    const struct {
        u8 sign, cpu, request;
        u32 vx, vy, ax, animation;
    } rows[] = {{1, 0, 0, 0xFFF88000, 0x00070000, 0x00000500, 0x0A},
                {0xFF, 0, 0, 0x00078000, 0x00074000, 0xFFFFFB00, 0x0B},
                {0xFF, 1, 1, 0xFFF88000, 0x00070000, 0x00000500, 0x0A}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.sign) + " cpu " + std::to_string(r.cpu));
        place();
        startMove(kS14LongJump, 0);
        setRec8(0, S14::kDirectionSign, r.sign);
        setRec8(0, S14::kCpuControlled, r.cpu);
        setRec8(0, S14::kAiMoveVariant, r.request);
        // The move ends by writing the core's jump state, so this loop waits for that long and not
        // for a sub-state. All the values below are what the core's jump starts from.
        for (u32 i = 0; i < 60 && rec32(0, S14::kRoutine) != 0x02060002u; ++i)
            runOn(0, &slot14MoveDispatch);
        ASSERT_EQ(rec32(0, S14::kRoutine), 0x02060002u);
        EXPECT_EQ(rec8(0, S14::kAirborne), 1);
        EXPECT_EQ(rec32(0, S14::kVelX), r.vx);
        EXPECT_EQ(rec32(0, S14::kVelY), r.vy);
        EXPECT_EQ(rec32(0, S14::kAccelX), r.ax);
        EXPECT_EQ(rec32(0, S14::kAccelY), 0xFFFFA600u);
        EXPECT_EQ(rec32(0, S14::kFramePointer), set1(r.animation));
        // The record is given back to a human before waiting for neutral, so that no move chosen
        // by the computer takes over on the way down.
        setRec8(0, S14::kCpuControlled, 0);
        EXPECT_TRUE(untilNeutral(200)) << "lands through the core's jump";
    }
}

// Move 8's burst: 3, 6 or 9 projectiles by strength from the list's start, each counted and
// linked; with three objects free, three, again from the list's start.
TEST_F(Slot14Test, TheBurstFiresItsListByStrength) {
    // The y speeds climb by 16 from 0 to 128 while the subtypes repeat 6, 8, 10. A weaker burst
    // uses the front part of this list; strength 2 fires the first six entries, ending at a y
    // speed of 80.
    const std::vector<Shot> list = {{14, 6, 0, 0},    {14, 8, -16, 16},  {14, 10, 8, 32},
                                    {14, 6, -20, 48}, {14, 8, 32, 64},   {14, 10, 12, 80},
                                    {14, 6, 48, 96},  {14, 8, -56, 112}, {14, 10, 0, 128}};
    // The last row asks for nine shots with nine objects already taken and gets three, while its
    // invulnerability stays at 3. That timer therefore follows the strength and not the number of
    // shots that came out.
    const struct {
        u8 strength;
        u32 taken;
        u32 fired;
        u8 safe;
    } rows[] = {{0, 0, 3, 1}, {2, 0, 6, 2}, {4, 0, 9, 3}, {4, 9, 3, 3}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.strength) + " with " + std::to_string(r.taken) + " taken");
        place();
        // Taking an object returns it in A4 and reports success in flagResult. Marking it active
        // keeps it occupied, and type 99 lets the check below tell these place holders from the
        // burst's own shots.
        for (u32 i = 0; i < r.taken; ++i) {
            takeProjectileObject();
            ASSERT_NE(gCpu.flagResult, 0u);
            write8(gCpu.A4 + ObjectHeader::kActive, 1);
            write8(gCpu.A4 + ObjectHeader::kObjectType, 99);
        }
        startMove(kS14ProjectileBurst, r.strength, 0x00100002);
        for (u32 i = 0; i < 120 && rec8(0, S14::kSubState) != 4; ++i)
            runOn(0, &slot14MoveDispatch);
        ASSERT_EQ(rec8(0, S14::kSubState), 4);
        EXPECT_EQ(rec8(0, S14::kInvulnerableTimer), r.safe);
        EXPECT_EQ(rec32(0, S14::kFramePointer), set1(0x3F));
        // The shots are not expected on the frame that enters sub-state 4, so the test gives the
        // move up to ten more frames. It stops as soon as the count is no longer 0.
        for (u32 i = 0; i < 10 && rec8(0, S14::kProjectileCount) == 0; ++i)
            runOn(0, &slot14MoveDispatch);
        // The pool hands out its slots from the last: take order is the slot order reversed.
        std::vector<Shot> fired;
        // Inserting at the front turns slot order back into firing order, which is how the list
        // above is written.
        for (const Shot& s : side0Shots())
            if (s.type != 99)
                fired.insert(fired.begin(), s);
        EXPECT_EQ(fired, std::vector<Shot>(list.begin(), list.begin() + r.fired));
        EXPECT_EQ(rec8(0, S14::kProjectileCount), r.fired);
        EXPECT_NE(rec16(0, S14::kProjectileLink), 0);
        for (u32 i = 0; i < 600 && rec32(0, S14::kRoutine) != 0x00000002u; ++i)
            runOn(0, &slot14MoveDispatch);
        EXPECT_EQ(rec32(0, S14::kRoutine), 0x00000002u) << "ends in neutral";
    }
}

// Move 0x0A glides back at 5 pixels a frame and fires 2, 3 or 4 type-0x18 projectiles with the
// subtypes from 0, none of them counted.
TEST_F(Slot14Test, TheGlideFiresAStreamOfUncountedProjectilesByStrength) {
    // The count is strength / 2 + 2, so strengths 0, 2 and 4 give 2, 3 and 4 projectiles. Here the
    // position is compared as a full long, which makes the step of 5.0 exact down to the fraction.
    for (const auto& [strength, count] : {std::pair<u8, u32>{0, 2}, {2, 3}, {4, 4}}) {
        SCOPED_TRACE(+strength);
        place();
        startMove(kS14SecondBurst, strength, 0x00100002);
        for (u32 i = 0; i < 120 && rec8(0, S14::kSubState) != 4; ++i)
            runOn(0, &slot14MoveDispatch);
        ASSERT_EQ(rec8(0, S14::kSubState), 4);
        // Facing 0: backward is toward larger x.
        const u32 x = rec32(0, S14::kPosX);
        runOn(0, &slot14MoveDispatch);
        EXPECT_EQ(rec32(0, S14::kPosX) - x, 0x00050000u);
        for (u32 i = 0; i < 200 && rec8(0, S14::kSubState) == 4; ++i)
            runOn(0, &slot14MoveDispatch);
        EXPECT_EQ(rec8(0, S14::kSubState), 6);
        std::vector<Shot> expected;
        // Built back to front on purpose. Later shots sit in lower slots, so for a count of 2 the
        // slot order is subtype 1 and then subtype 0.
        for (u8 n = 0; n < count; ++n)
            expected.insert(expected.begin(), {0x18, n, 0, 0});
        EXPECT_EQ(side0Shots(), expected);
        // Shots that are not counted leave both the count and the link at 0. They do not use up
        // the limit on live projectiles that the rising jump checks.
        EXPECT_EQ(rec8(0, S14::kProjectileCount), 0);
        EXPECT_EQ(rec16(0, S14::kProjectileLink), 0);
        ASSERT_TRUE(untilNeutral(600));
    }
}

// Move 0x0C: the reach point runs ahead while the player stays; where it finds the opponent the
// grab takes the reach frame of the players' distance d: (d - 16) / 8 as an unsigned word, at
// most 44.
TEST_F(Slot14Test, TheReachingGrabTakesTheReachFrameOfTheDistance) {
    // 16 gives 0, 100 gives 84 / 8 = 10, and 368 gives 352 / 8 = 44, the last frame. At 15 the
    // difference is -1, which as an unsigned word is 65535; divided by 8 that is 8191, and the cap
    // brings it down to 44. An opponent closer than 16 pixels therefore uses the frame of the
    // longest reach.
    for (const auto& [d, frame] : {std::pair<s16, u32>{16, 0}, {15, 44}, {100, 10}, {368, 44}}) {
        SCOPED_TRACE(d);
        place();
        setRec16(1, S14::kX, static_cast<u16>(rec16(0, S14::kX) - d));
        startMove(kS14ReachingGrab, 4, 0x00100002);
        const u16 x = rec16(0, S14::kX);
        for (u32 i = 0; i < 200 && rec8(0, S14::kSubState) < 6; ++i)
            runOn(0, &slot14MoveDispatch);
        ASSERT_EQ(rec8(0, S14::kSubState), 6) << "grabbed";
        EXPECT_EQ(rec16(0, S14::kX), x) << "the player stays";
        EXPECT_EQ(rec8(1, S14::kHoldingOpponent), 0xFF);
        EXPECT_NE(rec16(0, S14::kHoldEffectLink), 0);
        // The hold has placed the opponent once since; the frame pointer still names the reach frame.
        EXPECT_EQ(rec32(0, S14::kFramePointer),
                  read32(chars2Data(Slot14Data::kReachFramesCell)) + 20 * frame);
    }
}

TEST_F(Slot14Test, TheReachHoldsOnCue0x80AndMissesPastTheScreensEdge) {
    place();
    setRec16(1, S14::kX, static_cast<u16>(rec16(0, S14::kX) - 16));
    startMove(kS14ReachingGrab, 4, 0x00100002);
    for (u32 i = 0; i < 200 && rec8(0, S14::kSubState) < 4; ++i)
        runOn(0, &slot14MoveDispatch);
    ASSERT_EQ(rec8(0, S14::kSubState), 4);
    // The cue byte is forced on the current frame, and the timer of 50 keeps that frame from
    // ending during the step. The opponent is at 16 pixels, so only the hold on the reach point
    // keeps the grab from being tested.
    setRec8(0, S14::kFrameCue, 0x80);
    setRec8(0, S14::kFrameTimer, 50);
    runOn(0, &slot14MoveDispatch);
    EXPECT_EQ(rec32(0, S14::kReach), 0u) << "no advance";
    EXPECT_EQ(rec8(0, S14::kSubState), 4) << "no test";

    // Nobody in reach: the point runs to the screen's edge at 16 pixels a frame and misses there.
    place();
    // Record 0 faces smaller x, so an opponent at x + 100 is behind it and the reach point moves
    // away from it.
    setRec16(1, S14::kX, static_cast<u16>(rec16(0, S14::kX) + 100)); // behind
    startMove(kS14ReachingGrab, 4, 0x00100002);
    u32 frames = 0;
    for (; frames < 400 && rec8(0, S14::kSubState) != 8; ++frames)
        runOn(0, &slot14MoveDispatch);
    ASSERT_EQ(rec8(0, S14::kSubState), 8);
    EXPECT_FALSE(static_cast<s8>(rec8(0, S14::kAnimationEnded)) < 0 && frames > 250) << "by the edge";
    const u16 left = read16(workRamGlobal(WorkRamGlobals::kFrameBlock8) + ScrollLayerField::kShownX);
    const u16 point = static_cast<u16>(rec16(0, S14::kX) + rec16(0, S14::kReachWhole));
    // The subtraction is taken as an unsigned word so that one comparison covers both edges. A
    // point 4 pixels left of the screen gives 65532, and a point past the right edge gives more
    // than 384 directly.
    EXPECT_GT(static_cast<u16>(point - left), 384) << point << " " << left;
    EXPECT_EQ(rec32(0, S14::kFramePointer), set1(0x38));
}

// The hold carries the opponent up and slams it down: it ends on the floor, knocked out, the
// screen shaking, and the move returns to neutral.
TEST_F(Slot14Test, TheHoldAlwaysEndsWithTheOpponentLanding) {
    place();
    setRec16(1, S14::kX, static_cast<u16>(rec16(0, S14::kX) - 40));
    startMove(kS14ReachingGrab, 2, 0x00100002);
    for (u32 i = 0; i < 200 && rec8(0, S14::kSubState) < 6; ++i)
        runOn(0, &slot14MoveDispatch);
    ASSERT_EQ(rec8(0, S14::kSubState), 6);
    // Collected over the whole hold, because the player is back on the floor by the time the
    // sub-state changes and a check at the end could not see the leap.
    bool rose = false;
    for (u32 i = 0; i < 600 && rec8(0, S14::kSubState) == 6; ++i) {
        runOn(0, &slot14MoveDispatch);
        rose = rose || rec16(0, S14::kY) > rec16(0, S14::kFloorY);
    }
    ASSERT_EQ(rec8(0, S14::kSubState), 8);
    EXPECT_TRUE(rose) << "the leap";
    EXPECT_EQ(rec16(1, S14::kY), rec16(1, S14::kFloorY));
    EXPECT_EQ(rec8(1, S14::kKnockedOut), 1);
    // Read directly after the step that ended the hold. Only the dispatcher has run since the
    // opponent hit the floor, not a whole battle frame.
    EXPECT_EQ(global8(WorkRamGlobals::kShakeCounter), 24);
    EXPECT_EQ(rec8(0, S14::kHoldStep), 0);
    for (u32 i = 0; i < 100 && rec32(0, S14::kRoutine) != 0x00000002u; ++i)
        runOn(0, &slot14MoveDispatch);
    EXPECT_EQ(rec32(0, S14::kRoutine), 0x00000002u);
}

// The hold keeps its own step number inside sub-state 6 and jumps by it. A step beyond the table
// must neither run anything nor change the step, so the value 0x10 has to be there afterwards.
TEST_F(Slot14Test, AHoldStepPastItsTableIsCountedAndDoesNothing) {
    place();
    startMove(kS14ReachingGrab, 0, 0x00100002);
    setRec8(0, S14::kSubState, 6);
    setRec8(0, S14::kHoldStep, 0x10);
    // The count is compared with its value from before the call, so the test asks for exactly one
    // new fault. Assertions are switched off in a scope of their own and are back to their former
    // setting when that scope ends.
    const u32 before = addressSpaceFaults().calls;
    {
        BadJumpAssertionsOff off;
        runOn(0, &slot14MoveDispatch);
    }
    EXPECT_EQ(addressSpaceFaults().calls, before + 1);
    EXPECT_EQ(rec8(0, S14::kHoldStep), 0x10);
    clearAddressSpaceFaults();
    {
        // EXPECT_DEATH runs its statement in a child process, so the abort and any memory it
        // changed do not touch this test. The text must appear in what the child prints.
        const board::BadJumpAssertionsOn asserting;
        EXPECT_DEATH(runOn(0, &slot14MoveDispatch), "slot 14");
    }
}

// --- the computer ---

// --- basic attacks, air attacks and throws ---

// The standing attacks by distance against the near limits (48, 56, 48 light; 48, 64, 40 heavy),
// a human at level 1 by the back bit; the heavy medium one with forward held is the airborne 0x1E,
// the crouching heavy strong one the slide.
TEST_F(Slot14Test, TheBasicAttacksChooseTheirVersion) {
    // For standing attacks the number is group * 6 + strength, plus 1 when the opponent is past
    // the near limit: heavy strength 2 at 64 gives 6 + 2 = 8, and heavy strength 4 at 41 gives 6 +
    // 4 + 1 = 11. Crouching ones are 0x0C + group * 3 + strength / 2, so heavy strength 4 gives
    // 0x11. The limits themselves still count as near.
    const struct {
        u8 stance, group, strength;
        u16 distance;
        s8 level;
        bool cpu;
        u8 direction;
        u32 attack;
        u8 phase;
    } rows[] = {
        {0, 0, 0, 48, 0, false, 0, 0, 2},    {0, 0, 0, 49, 0, false, 0, 1, 2},
        {0, 0, 2, 56, 0, false, 0, 2, 2},    {0, 0, 2, 57, 0, false, 0, 3, 2},
        {0, 0, 4, 49, 1, true, 0, 5, 2},     {0, 0, 0, 0, 1, false, 0, 1, 2},
        {0, 0, 0, 200, 1, false, 1, 0, 2},   {0, 1, 0, 49, 0, false, 0, 7, 2},
        {0, 1, 2, 64, 0, false, 0, 8, 2},    {0, 1, 4, 41, -1, false, 0, 11, 2},
        {0, 1, 2, 64, 0, false, 2, 0x1E, 4}, {2, 0, 2, 0, 0, false, 0, 0x0D, 2},
        {2, 1, 0, 0, 0, false, 0, 0x0F, 2},  {2, 1, 4, 0, 0, false, 0, 0x11, 4},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(::testing::Message() << "stance " << +r.stance << " group " << +r.group << " strength "
                                          << +r.strength << " distance " << r.distance << " level "
                                          << +r.level << " cpu " << r.cpu << " direction " << +r.direction);
        // At level 1 a human's distance is ignored: at distance 0 without back the far version
        // comes, and at 200 with back the near one. A computer at the same level still goes by
        // distance, as 49 against the limit of 48 shows.
        place(r.level);
        setRec8(0, S14::kCpuControlled, r.cpu ? 1 : 0);
        setRec32(0, S14::kRoutine, 0x000A0002);
        setRec8(0, S14::kStance, r.stance);
        setRec8(0, S14::kButtonGroup, r.group);
        setRec8(0, S14::kStrength, r.strength);
        setRec8(0, S14::kStartDirection, r.direction);
        setRec16(0, S14::kOpponentBoxDistance, r.distance);
        runOn(0, &slot14BasicAttack);
        EXPECT_EQ(rec32(0, S14::kFramePointer), animationStart(0, S14::kFrameBlockTable, r.attack));
        EXPECT_EQ(rec8(0, S14::kSubState), r.phase);
        EXPECT_EQ(rec8(0, S14::kCounterHittable), 1);
        EXPECT_EQ(rec8(0, S14::kAirborne), r.attack == 0x1E ? 1 : 0);
        if (r.attack == 0x11) {
            EXPECT_EQ(rec32(0, S14::kVelX), 0xFFF60000u) << "10 toward facing 0";
            // The slide starts at -10.0 and loses 0.75 a frame. These are the speeds set by the
            // opening call; the second call below is there for the crouching posture.
            EXPECT_EQ(rec32(0, S14::kAccelX), 0x0000C000u);
        }
        // The opening ends the hold; the crouching attacks hold it from their next frame.
        EXPECT_EQ(rec8(0, S14::kCrouchPosture), 0);
        runOn(0, &slot14BasicAttack);
        EXPECT_EQ(rec8(0, S14::kCrouchPosture), r.stance != 0 ? 1 : 0);
    }
}

// The slide moves on the frames with an event and ends crouching; the airborne attack lands in
// neutral at its end.
TEST_F(Slot14Test, TheSlideAndTheAirborneAttackEndFree) {
    // One table drives two different endings: stance 2 at strength 4 is the slide, and stance 0 at
    // strength 2 with forward held is the airborne attack. Both leave action 0x0A, which is what
    // the loop waits for.
    for (const auto& [stance, strength, direction] : {std::tuple<u8, u8, u8>{2, 4, 0}, {0, 2, 2}}) {
        SCOPED_TRACE(+stance);
        place();
        setRec32(0, S14::kRoutine, 0x000A0002);
        setRec8(0, S14::kStance, stance);
        setRec8(0, S14::kButtonGroup, 1);
        setRec8(0, S14::kStrength, strength);
        setRec8(0, S14::kStartDirection, direction);
        const s16 x = static_cast<s16>(rec16(0, S14::kX));
        u32 frames = 0;
        for (; frames < 200 && rec8(0, S14::kAction) == 0x0A; ++frames)
            runOn(0, &slot14BasicAttack);
        EXPECT_LT(frames, 200u);
        EXPECT_EQ(rec8(0, S14::kAirborne), 0);
        if (stance != 0)
            EXPECT_LT(static_cast<s16>(rec16(0, S14::kX)), x - 9) << "slid toward facing 0";
        else
            EXPECT_EQ(rec32(0, S14::kRoutine), 0x00000002u);
    }
}

// The special air attack only at a negative level, group 0x7000, strength 2 and down held: it
// halves the x speed and plays animation 0x39; otherwise the attack by the jump's direction.
TEST_F(Slot14Test, TheSpecialAirAttackNeedsANegativeLevel) {
    // The first row meets every condition for the special attack. The others each miss at least
    // one: level 0, no down held, the light group, and strength 0. Their numbers are a base plus
    // group * 3 plus strength / 2, where the base is 0x12 for a straight jump and 0x18 when the
    // direction sign is set.
    const struct {
        s8 level;
        u16 buttons;
        u8 direction, sign;
        bool special;
        u32 attack;
    } rows[] = {{-1, 0x2000, 4, 1, true, 0},
                {0, 0x2000, 4, 1, false, 0x18 + 3 + 1},
                {-1, 0x2000, 0, 0, false, 0x12 + 3 + 1},
                {-1, 0x0200, 4, 1, false, 0x18 + 1},
                {-1, 0x1000, 4, 0, false, 0x12 + 3}};
    for (const auto& r : rows) {
        SCOPED_TRACE(::testing::Message() << +r.level << " " << r.buttons << " " << +r.direction);
        place(r.level);
        putInAir(80, 0x00010000);
        setRec32(0, S14::kVelX, 0x00040000);
        setRec8(0, S14::kDirectionSign, r.sign);
        setRec8(0, S14::kStartDirection, r.direction);
        // A computer's strength and group stand as the core set them.
        setRec8(0, S14::kCpuControlled, 1);
        // Group and strength are worked out here from the button word: 0x7000 covers the heavy
        // group, and 0x2200 covers the middle button of either group. 0x2000 gives group 1 and
        // strength 2, while 0x0200 gives group 0 and strength 2.
        setRec8(0, S14::kButtonGroup, (r.buttons & 0x7000) != 0 ? 1 : 0);
        setRec8(0, S14::kStrength, (r.buttons & 0x2200) != 0 ? 2 : 0);
        runOn(0, &slot14AirAttackStart);
        EXPECT_EQ(rec8(0, S14::kStance), 4);
        EXPECT_EQ(rec8(0, S14::kSubState), 6);
        if (r.special) {
            EXPECT_EQ(rec32(0, S14::kVelX), 0x00020000u);
            EXPECT_EQ(rec32(0, S14::kFramePointer), set1(0x39));
        } else {
            EXPECT_EQ(rec32(0, S14::kVelX), 0x00040000u);
            EXPECT_EQ(rec32(0, S14::kFramePointer), animationStart(0, S14::kFrameBlockTable, r.attack));
        }
    }
}

// Both ground throws and the air throw catch, hold and release the opponent and end free; the
// carrying ones leave their three type-0x3B effects and throw with 0x28 when the opponent is not
// flagged; a refused ground throw plays 0x3B and ends.
TEST_F(Slot14Test, EachThrowHoldsTheOpponentAndEndsFree) {
    // The rows share one loop and differ in stance and group, and in `inReach`, which puts the
    // opponent 30 or 300 pixels away. Stance 4 selects the air throw.
    const struct {
        const char* name;
        u8 stance, group;
        bool inReach;
    } rows[] = {{"light", 0, 0, true}, {"heavy", 0, 1, true}, {"air", 4, 0, true}, {"refused", 0, 0, false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        place();
        // Refilled for each row because the effects are counted by type at the end. Effects left
        // over from the heavy throw would otherwise be added to those of the air throw.
        setupEffectPool();
        setRec16(1, S14::kX, static_cast<u16>(rec16(0, S14::kX) - (r.inReach ? 30 : 300)));
        setRec32(0, S14::kRoutine, 0x00000402);
        setRec8(0, S14::kStance, r.stance);
        setRec8(0, S14::kButtonGroup, r.group);
        if (r.stance == 4) {
            // Both players are lifted by the same 60 pixels, since an opponent on the floor would
            // be out of reach for the air throw. The thrower begins without vertical speed and
            // falls at -0.25 a frame.
            for (const u32 n : {0u, 1u}) {
                setRec8(n, S14::kAirborne, 1);
                setRec16(n, S14::kY, static_cast<u16>(rec16(n, S14::kFloorY) + 60));
            }
            setRec32(0, S14::kVelY, 0);
            setRec32(0, S14::kAccelY, 0xFFFFC000);
        }
        bool held = false, refusedPose = false;
        u32 frames = 0;
        for (; frames < 600 && rec16(0, S14::kRoutine) == 0x0402; ++frames) {
            const u8 phase = rec8(0, S14::kSubState);
            runOn(0, &slot14Throw);
            // The opponent's state is 0x0602 while it is being held. The flag is gathered on every
            // frame, as the state has been left again by the time the loop ends.
            held = held || rec16(1, S14::kRoutine) == 0x0602;
            // The pose is looked at only on the frame that goes from sub-state 2 to 4. Later
            // frames move the frame pointer on, and the comparison with the first frame of the
            // animation would no longer hold.
            if (phase == 2 && rec8(0, S14::kSubState) == 4)
                refusedPose = rec32(0, S14::kFramePointer) == set1(r.stance == 4 ? 0x3D : 0x3B);
        }
        EXPECT_EQ(refusedPose, !r.inReach);
        EXPECT_LT(frames, 600u);
        EXPECT_EQ(held, r.inReach);
        EXPECT_NE(rec16(1, S14::kRoutine), 0x0602);
        EXPECT_EQ(rec8(0, S14::kAirborne), 0);
        EXPECT_EQ(effectsOfType(0x3B).size(), r.group != 0 || r.stance == 4 ? 3u : 0u);
        EXPECT_EQ(addressSpaceFaults().calls, 0u);
    }
}

// A missed air throw falls and lands through the voiced landing.
TEST_F(Slot14Test, AMissedAirThrowLandsWithItsVoice) {
    place();
    setRec32(0, S14::kRoutine, 0x00000402);
    setRec8(0, S14::kStance, 4);
    setRec8(0, S14::kAirborne, 1);
    setRec16(0, S14::kY, static_cast<u16>(rec16(0, S14::kFloorY) + 100));
    setRec32(0, S14::kVelY, 0);
    setRec32(0, S14::kAccelY, 0xFFFFC000);
    // Stores a sub-state only when it differs from the last one, so the list shows the path
    // through the throw. Entry 0 is the sub-state after the first call, and entry 1 the first
    // change, which for a miss is 4.
    std::vector<u8> phases;
    for (u32 i = 0; i < 300 && rec16(0, S14::kRoutine) == 0x0402; ++i) {
        runOn(0, &slot14Throw);
        if (phases.empty() || phases.back() != rec8(0, S14::kSubState))
            phases.push_back(rec8(0, S14::kSubState));
    }
    EXPECT_EQ(rec16(0, S14::kRoutine), 0x0002);
    ASSERT_GE(phases.size(), 2u);
    EXPECT_EQ(phases[1], 4) << "missed";
    EXPECT_EQ(rec16(0, S14::kY), rec16(0, S14::kFloorY));
}

// --- the intro and the poses ---

// Without a button the pose is the random table's less one; pose 1 becomes 5 after a time-over.
TEST_F(Slot14Test, TheWinPoseIsTheButtonsOrTheTablesAndNeverPose1AfterATimeOver) {
    // Sixteen values from 1 to 6, picked by the low four bits of a random byte. Less one they
    // index the six animations, so a draw of 6 gives pose 5 and animation 0x30.
    constexpr u8 kRandom[16] = {1, 5, 4, 3, 2, 6, 1, 5, 4, 3, 2, 6, 1, 2, 2, 2};
    constexpr u8 kAnimations[6] = {0x23, 0x24, 0x25, 0x26, 0x27, 0x30};
    for (const bool timeOver : {false, true}) {
        for (const u8 request : {u8{4}, u8{12}, u8{2}, u8{0}}) {
            for (const u16 seed : {u16{0x1234}, u16{0x0001}, u16{0x7777}}) {
                SCOPED_TRACE(::testing::Message() << timeOver << " " << +request << " " << seed);
                place();
                write8(workRamGlobal(WorkRamGlobals::kTimeOver), timeOver ? 0xFF : 0);
                write16(workRamGlobal(WorkRamGlobals::kRandomState), seed);
                // A request is an even number with the pose stored as (pose + 1) * 2: 2 means pose
                // 0, 4 means pose 1 and 12 means pose 5. Request 0 would wrap to 255 here, but the
                // branch below replaces it with the random pose.
                u8 pose = static_cast<u8>(request / 2 - 1);
                if (request < 2) {
                    // The generator is run once ahead to learn the value that the routine will
                    // draw. The seed is then written back, since otherwise the routine would draw
                    // the following number.
                    runOn(0, &nextRandom);
                    pose = static_cast<u8>(kRandom[gCpu.D0 & 15] - 1);
                    write16(workRamGlobal(WorkRamGlobals::kRandomState), seed);
                }
                const u8 shown = timeOver && pose == 1 ? 5 : pose;
                setRec32(0, S14::kRoutine, 0x00020802);
                setRec8(0, S14::kPoseRequest, request);
                runOn(0, &slot14WinPose);
                EXPECT_EQ(rec8(0, S14::kAction), 4);
                EXPECT_EQ(rec8(0, S14::kPose), shown);
                // The request byte keeps the pose from before the time-over replacement. With
                // request 4 after a time-over, kPose reads 5 and kPoseRequest reads 1.
                EXPECT_EQ(rec8(0, S14::kPoseRequest), pose);
                EXPECT_EQ(rec32(0, S14::kFramePointer),
                          animationStart(0, S14::kAnimationTable0, kAnimations[shown]));
            }
        }
    }
    write8(workRamGlobal(WorkRamGlobals::kTimeOver), 0);
}

// The effect poses place an effect by the frame's low nibble from the 12-entry table; with none
// free the event waits; a nibble past the table is bad data (entry 0, counted).
TEST_F(Slot14Test, TheEffectPosesPlaceTheirEffectsByTheFramesLowNibble) {
    // `nibble` selects the placement and `free` is how many effect objects remain. The rows take
    // the first, a middle and the last of the twelve placements, and then the last one again with
    // an empty pool.
    const struct {
        u8 nibble, free;
        u16 x;
        u8 subtype, part;
    } rows[] = {{0, 4, 40, 3, 0x59}, {6, 4, 268, 4, 0x5D}, {11, 4, 344, 4, 0x5F}, {11, 0, 0, 0, 0}};
    for (const auto& r : rows) {
        SCOPED_TRACE(::testing::Message() << +r.nibble << " free " << +r.free);
        place();
        setupEffectPool();
        // Takes effects one at a time until the pool's own count has come down to the wanted
        // number. No object is returned, so the pool stays at that size for the step.
        while (read8(workRamGlobal(WorkRamGlobals::kEffectPoolCount)) > r.free)
            runOn(0, &takeEffectObject);
        setRec32(0, S14::kRoutine, 0x00040802);
        setRec8(0, S14::kPose, 3);
        setRec8(0, S14::kScriptTimer, 60);
        // The high nibble is set to 3 to show that it plays no part. 0x30, 0x36 and 0x3B must
        // select entries 0, 6 and 11.
        setRec8(0, S14::kFrameWord, static_cast<u8>(0x30 | r.nibble));
        setRec8(0, S14::kFrameCue, 1);
        setRec8(0, S14::kFrameTimer, 20);
        runOn(0, &slot14WinPose);
        const auto effects = effectsOfType(0x3B);
        if (r.free == 0) {
            EXPECT_TRUE(effects.empty());
            // Keeping the cue at 1 means that the event is tried again on a later frame. Clearing
            // it without placing an effect would lose that effect for the whole pose.
            EXPECT_EQ(rec8(0, S14::kFrameCue), 1) << "waits for a free one";
            continue;
        }
        ASSERT_EQ(effects.size(), 1u);
        EXPECT_EQ(effects[0].x, r.x);
        EXPECT_EQ(effects[0].y, 240);
        EXPECT_EQ(effects[0].subtype, r.subtype);
        EXPECT_EQ(read8(effects[0].object + EffectField::kSpawnParameter), r.part);
        EXPECT_EQ(rec8(0, S14::kFrameCue), 0);
    }
    // Nibble 13 lies past the twelve entries. The same set-up runs twice: with assertions off the
    // fault is counted and entry 0's position of 40 is used, and with assertions on the call has
    // to abort.
    for (const bool asserting : {false, true}) {
        place();
        setupEffectPool();
        setRec32(0, S14::kRoutine, 0x00040802);
        setRec8(0, S14::kPose, 0);
        setRec8(0, S14::kFrameWord, 13);
        setRec8(0, S14::kFrameCue, 1);
        setRec8(0, S14::kFrameTimer, 20);
        if (asserting) {
            {
                const board::BadJumpAssertionsOn asserting;
                EXPECT_DEATH(runOn(0, &slot14WinPose), "slot 14 pose effect placement");
            }
            continue;
        }
        const u64 before = addressSpaceFaults().calls;
        {
            BadJumpAssertionsOff off;
            runOn(0, &slot14WinPose);
        }
        EXPECT_EQ(addressSpaceFaults().calls, before + 1);
        const auto effects = effectsOfType(0x3B);
        ASSERT_EQ(effects.size(), 1u);
        EXPECT_EQ(effects[0].x, 40) << "entry 0";
        clearAddressSpaceFaults();
    }
}

// The round-over pose runs the sequence on the player (two hops, landing in table-2 animation
// 0x16) and sets the done bit after 120 frames whatever the sequence's progress; win pose 1 runs
// it on the opponent while the player stays on its feet.
TEST_F(Slot14Test, TheSequenceRunsOnThePlayerOrTheOpponentAndTheDoneBitComesAfter120Frames) {
    // `lastPhase` is where the sequence stands after 400 frames. It ends at 0x0C when effects are
    // free and never leaves 0 when there are none, yet the done bit is expected in either case.
    const struct {
        const char* name;
        u32 state;
        u8 free;
        u8 lastPhase;
    } rows[] = {{"round over", 0x00000A02, 4, 0x0C},
                {"round over, no effect free", 0x00000A02, 0, 0},
                {"win pose 1", 0x00000802, 4, 0x0C}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        place();
        setupEffectPool();
        while (read8(workRamGlobal(WorkRamGlobals::kEffectPoolCount)) > r.free)
            runOn(0, &takeEffectObject);
        // Both globals are cleared so that neither slow motion nor a done bit from the row before
        // affects the frame on which this row's bit appears.
        write8(workRamGlobal(WorkRamGlobals::kSlowMotionSteps), 0);
        write8(workRamGlobal(WorkRamGlobals::kPlayersDoneMask), 0);
        setRec32(0, S14::kRoutine, r.state);
        const bool win = r.state == 0x00000802;
        if (win)
            setRec8(0, S14::kPoseRequest, 4);
        const Routine row = win ? &slot14WinPose : &slot14RoundOverPose;
        // The record that hops is the opponent's for the win pose and the player's own for the
        // round-over pose. Heights are measured on that record.
        const u32 record = win ? 1 : 0;
        const u8 bit = static_cast<u8>(1u << (rec8(0, S14::kSideIndex) & 7));
        s16 highest = 0;
        u32 frames = 0, doneAt = 0;
        bool playerLeft = false;
        for (; frames < 400; ++frames) {
            runOn(0, row);
            // Frames before the pose proper are skipped. Its action number is 4 for the win pose
            // and 6 for the round-over pose, and neither height nor done bit is looked at earlier.
            if (rec8(0, S14::kAction) < (win ? 4 : 6))
                continue;
            if (doneAt == 0 && (read8(workRamGlobal(WorkRamGlobals::kPlayersDoneMask)) & bit) != 0)
                doneAt = frames;
            highest = std::max<s16>(highest,
                                    static_cast<s16>(rec16(record, S14::kY) - rec16(record, S14::kFloorY)));
            playerLeft = playerLeft || (win && rec16(0, S14::kY) != rec16(0, S14::kFloorY));
        }
        EXPECT_EQ(rec8(0, S14::kSubState), r.lastPhase);
        // The two poses have different waits: after taking off the calls spent getting started, 1
        // or 2, the win pose sets the bit after 60 frames and the round-over pose after 120. If
        // the bit never came, doneAt would be 0 and the unsigned subtraction would wrap to a huge
        // number, failing the check.
        EXPECT_EQ(doneAt - (win ? 1 : 2), win ? 60u : 120u) << "done bit";
        EXPECT_EQ(highest > 20, r.lastPhase == 0x0C);
        EXPECT_EQ(rec16(record, S14::kY), rec16(record, S14::kFloorY));
        EXPECT_FALSE(playerLeft);
    }
}

// The intro comes down from 240 pixels up, lands and ends in neutral.
TEST_F(Slot14Test, TheIntroComesDownAndEndsInNeutral) {
    place();
    setRec32(0, S14::kRoutine, 0x00000E02);
    runOn(0, &slot14RoundIntro);
    // The height is set by the first call, so it is checked before the loop starts to bring the
    // record down. Action 6, which the loop watches for, must be passed on the way to neutral.
    EXPECT_EQ(rec16(0, S14::kY), rec16(0, S14::kFloorY) + 240);
    u32 frames = 0;
    bool landedVoiced = false;
    for (; frames < 600 && rec32(0, S14::kRoutine) != 0x00000002u; ++frames) {
        runOn(0, &slot14RoundIntro);
        landedVoiced = landedVoiced || rec8(0, S14::kAction) == 6;
    }
    EXPECT_LT(frames, 600u);
    EXPECT_TRUE(landedVoiced);
    EXPECT_EQ(rec16(0, S14::kY), rec16(0, S14::kFloorY));
    EXPECT_EQ(rec8(0, S14::kAirborne), 0);
}

TEST_F(Slot14Test, TheComputersMoveChecksFollowTheSlotsConditions) {
    // Each row is a candidate move with the fields that the check may look at. Neighbouring rows
    // differ in one condition, so a wrong answer points at its rule: the second burst is admitted
    // at 48 gauge and refused at 47, and button 15 needs either its stock or the timed mode.
    const struct {
        u8 move;
        s8 level;
        u16 gauge;
        u8 live, mode, stock, cooldown;
        bool yes;
    } rows[] = {
        {kS14RisingJump, 0, 0, 0, 0, 0, 0, true},
        {kS14RisingJump, 0, 0, 1, 0, 0, 0, false},
        {kS14WallHop, -1, 0, 1, 0, 0, 0, true},
        {kS14LandingMove, 0, 144, 0, 0, 0, 0, false},
        {kS14LongJump, 0, 0, 0, 0, 0, 0, true},
        {kS14LongJump, 0, 0, 0, 0, 0, 2, false},
        {kS14LongJump, 0, 0, 0, 1, 0, 2, true},
        {kS14LongJump, -1, 0, 0, 0, 0, 0, false},
        {kS14ProjectileBurst, 0, 144, 0, 0, 0, 0, false},
        {kS14SecondBurst, 0, 48, 0, 0, 0, 0, true},
        {kS14SecondBurst, 1, 144, 0, 0, 0, 0, false},
        {kS14SecondBurst, 0, 47, 0, 0, 0, 0, false},
        {kS14ReachingGrab, -1, 48, 0, 0, 0, 0, true},
        {kS14ReachingGrab, 1, 144, 0, 0, 0, 0, false},
        {kS14Glide, -1, 0, 1, 0, 0, 0, true},
        {kS14Button15, 0, 0, 0, 0, 1, 0, true},
        {kS14Button15, 0, 0, 0, 1, 0, 0, true},
        {kS14Button15, 0, 0, 0, 0, 0, 0, false},
        {kS14Button15, -1, 0, 0, 0, 1, 0, false},
        {kS14Reversal, 0, 0, 0, 0, 0, 0, true},
        {kS14GroundReversal, -1, 0, 0, 0, 0, 0, false},
        {kS14TimedModeActivation, -1, 0, 0, 0, 0, 0, true},
        {kS14Slide, 0, 0, 0, 0, 0, 0, true},
        {kS14Dash, 0, 0, 0, 0, 0, 0, true},
        {kS14Dive, 0, 144, 0, 0, 1, 0, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.move) + " level " + std::to_string(r.level));
        place(r.level);
        setRec16(0, S14::kGauge, r.gauge);
        setRec8(0, S14::kProjectileCount, r.live);
        setRec8(0, S14::kGaugeModeActive, r.mode);
        setRec8(0, S14::kSetupPermission, r.stock);
        setRec8(0, S14::kAttackCooldown, r.cooldown);
        // The candidate is passed in the special move field, not as an argument. The yes or no
        // comes back twice, in the condition flag and in D0, and the two have to agree.
        setRec8(0, S14::kSpecialMoveNumber, r.move);
        runOn(0, &slot14CpuMoveCheck);
        EXPECT_EQ(gCpu.flagResult != 0, r.yes);
        EXPECT_EQ(gCpu.D0 != 0, r.yes);
    }
}

// The computer against an idle human, its gauge and the round's use kept up: each move of its
// script is asked for, admitted and ends within 600 frames, and nothing faults.
TEST_F(Slot14Test, TheComputerPlays14400FramesWithEveryMoveEnding) {
    setRec8(0, S14::kCpuControlled, 1);
    write16(workRamGlobal(WorkRamGlobals::kRandomState), 0x5A14);
    // Move numbers are even, so the list has one entry per move and is indexed by move / 2.
    // Numbers from 0x20 up are left out to stay inside its 16 entries.
    std::vector<bool> ran(0x20 / 2, false);
    InputTimeline idle;
    EXPECT_EQ(runWithMoveLimit(idle, 14400, 600,
                               [&] {
                                   const int move = commandMove();
                                   if (move >= 0 && move < 0x20)
                                       ran[move / 2] = true;
                                   // This runs on each frame to keep the fight going. Ending the
                                   // timed mode and refilling gauge and use lets the costly moves
                                   // come up again, and lifting a vitality below 60 back to 144
                                   // avoids a knockout. The comparison is signed, so a value that
                                   // has gone below zero is lifted as well.
                                   setRec8(0, S14::kGaugeModeActive, 0);
                                   setRec16(0, S14::kGauge, 144);
                                   setRec8(0, S14::kSetupPermission, 1);
                                   for (u32 n = 0; n < 2; ++n)
                                       if (static_cast<s16>(rec16(n, S14::kVitality)) < 60)
                                           setRec16(n, S14::kVitality, 144);
                               }),
              "");
    // The projectile burst, the landing move and the dive are absent because the move check
    // answers no for them, as the table of the test before shows.
    for (const u8 move : {kS14RisingJump, kS14WallHop, kS14LongJump, kS14SecondBurst, kS14ReachingGrab,
                          kS14Glide, kS14Button15, kS14TimedModeActivation, kS14Slide, kS14Dash})
        EXPECT_TRUE(ran[move / 2]) << "move " << +move << " never ran";
    EXPECT_EQ(addressSpaceFaults().calls, 0u);
}

// --- the follow-up presses ---

// The random generator's next two bytes from the state `seed`.
std::pair<u8, u8> nextTwoRandom(u16 seed) {
    // The seed is written before and after the two draws. A routine run next with this state draws
    // the same two bytes, which is how the tests below predict it.
    write16(workRamGlobal(WorkRamGlobals::kRandomState), seed);
    nextRandom();
    const u8 first = lowByte(gCpu.D0);
    nextRandom();
    const u8 second = lowByte(gCpu.D0);
    write16(workRamGlobal(WorkRamGlobals::kRandomState), seed);
    return {first, second};
}

// The plan a computer's move starts with, by the low nibble of +0x83: the delay (random 0-31
// above the level's), the planned strength and group.
TEST_F(Slot14Test, TheComputersPlanFollowsItsIndex) {
    // Indexed by the power level from 0 to 31. The wait falls from 30 frames to 1, so a stronger
    // computer follows up sooner.
    constexpr u16 kDelay[32] = {30, 26, 24, 22, 20, 18, 16, 15, 14, 13, 12, 11, 10, 10, 9, 9,
                                8,  7,  6,  5,  4,  4,  3,  3,  2,  2,  2,  2,  1,  1,  1, 1};
    // The high byte is the group and the low byte the strength: 0x0204 is group 2 with strength 4.
    // The index is the low four bits of the second random byte.
    constexpr u16 kPress[16] = {0x0000, 0x0002, 0x0004, 0x0200, 0x0202, 0x0204, 0x0000, 0x0002,
                                0x0004, 0x0200, 0x0202, 0x0204, 0x0000, 0x0200, 0x0002, 0x0202};
    enum Kind { kDelayAndPress, kNothing, kOwnStrength, kDelayOnly, kHalfStrengthLongDelay };
    const struct {
        // Two rows have a high nibble that is not zero. 0x37 must act like index 7 and 0x13 like
        // index 3, which shows that only the low nibble chooses the plan.
        u8 index, level;
        Kind kind;
    } rows[] = {{0x00, 0, kDelayAndPress}, {0x37, 31, kDelayAndPress},       {0x0F, 12, kDelayAndPress},
                {0x01, 0, kNothing},       {0x02, 0, kOwnStrength},          {0x13, 0, kOwnStrength},
                {0x04, 20, kDelayOnly},    {0x05, 3, kHalfStrengthLongDelay}};
    for (const auto& r : rows) {
        for (const u16 seed : {u16{0x1234}, u16{0xBEEF}}) {
            SCOPED_TRACE(std::to_string(r.index) + " seed " + std::to_string(seed));
            place();
            setRec8(0, S14::kPlanIndex, r.index);
            setRec8(0, S14::kPowerLevel, r.level);
            setRec8(0, S14::kStrength, 4);
            // Markers in the three fields a plan can write. A kind that must leave a field alone
            // is checked by finding the marker unchanged.
            setRec16(0, S14::kFollowUpTimer, 0x7777);
            setRec8(0, S14::kPlannedStrength, 0x66);
            setRec8(0, S14::kPlannedGroup, 0x55);
            const auto [first, second] = nextTwoRandom(seed);
            // The low five bits of the first byte are added to the level's wait. Level 0 therefore
            // gives 30 to 61 frames, and level 31 gives 1 to 32.
            const u16 delay = static_cast<u16>((first & 0x1F) + kDelay[r.level]);
            runOn(0, &slot14RunFollowUpPlan);
            const u16 timer = rec16(0, S14::kFollowUpTimer);
            const u8 planned = rec8(0, S14::kPlannedStrength), group = rec8(0, S14::kPlannedGroup);
            switch (r.kind) {
            case kDelayAndPress:
                EXPECT_EQ(timer, delay);
                EXPECT_EQ(planned, kPress[second & 15] & 0xFF);
                EXPECT_EQ(group, kPress[second & 15] >> 8);
                break;
            case kNothing:
                EXPECT_EQ(timer, 0x7777);
                EXPECT_EQ(planned, 0x66);
                EXPECT_EQ(group, 0x55);
                break;
            case kOwnStrength:
                EXPECT_EQ(timer, 0x7777) << "no delay set";
                EXPECT_EQ(planned, 4);
                EXPECT_EQ(group, 0);
                break;
            case kDelayOnly:
                EXPECT_EQ(timer, delay);
                EXPECT_EQ(planned, 0x66);
                EXPECT_EQ(group, 0x55);
                break;
            case kHalfStrengthLongDelay:
                // One and a half times the delay, with the half rounded down: 33 becomes 33 + 16 =
                // 49. The strength of 4 is halved to 2, and plan 5 uses that number as its count
                // of presses.
                EXPECT_EQ(timer, delay + delay / 2);
                EXPECT_EQ(planned, 2);
                EXPECT_EQ(group, 0);
                break;
            }
        }
    }
}

// The press-now test a frame at a time by the plan index: its answers over consecutive frames.
TEST_F(Slot14Test, TheComputerPressesWhenItsPlanSays) {
    // `answers` holds one expected reply for each consecutive call. A timer of 2 answers no, no
    // and then yes, and it goes on saying yes once it has run out. Plan 2 says yes at once even
    // with 50 left on the timer.
    const struct {
        const char* name;
        u8 index;
        u16 timer;
        u8 planned;
        u16 distance;
        u32 vy;
        std::vector<int> answers;
        u8 strengthAfter;
    } rows[] = {
        {"timer", 0x00, 2, 0, 0, 0, {0, 0, 1, 1}, 0},  {"timer, high index", 0x2C, 1, 0, 0, 0, {0, 1}, 0},
        {"never", 0x01, 0, 0, 0, 0, {0, 0, 0}, 0},     {"at once", 0x02, 50, 0, 0, 0, {1}, 0},
        {"rising", 0x03, 0, 0, 0, 0x00010000, {0}, 0}, {"falling", 0x03, 0, 0, 0, 0xFFFF0000, {1}, 0},
        {"close", 0x04, 0, 0, 87, 0, {0, 0}, 0},       {"near", 0x04, 1, 9, 88, 0, {0, 1}, 0},
        {"near edge", 0x04, 0, 9, 143, 0, {1}, 0},     {"middle", 0x04, 0, 9, 144, 0, {1}, 2},
        {"middle edge", 0x04, 0, 9, 191, 0, {1}, 2},   {"far", 0x04, 0, 9, 192, 0, {1}, 4},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        place();
        setRec8(0, S14::kCpuControlled, 1);
        setRec8(0, S14::kPlanIndex, r.index);
        setRec16(0, S14::kFollowUpTimer, r.timer);
        setRec8(0, S14::kPlannedStrength, r.planned);
        setRec16(0, S14::kOpponentBoxDistance, r.distance);
        setRec32(0, S14::kVelY, r.vy);
        std::vector<int> answers;
        for (size_t i = 0; i < r.answers.size(); ++i) {
            runOn(0, &slot14PressNow);
            answers.push_back(gCpu.flagResult != 0 ? 1 : 0);
            EXPECT_EQ(gCpu.D0 != 0, gCpu.flagResult != 0);
        }
        EXPECT_EQ(answers, r.answers);
        // The strength is compared only for plan 4 when it answers yes, since that is where the
        // press test chooses it from the distance.
        if (r.index == 0x04 && r.answers.back() == 1) {
            EXPECT_EQ(rec8(0, S14::kPlannedStrength), r.strengthAfter);
        }
    }
}

// Plan 5 presses in a series: a press each time the delay runs out while the planned count, counted
// down first, is not negative; then never again (the count does not wrap); yes at once while a press
// was already taken.
TEST_F(Slot14Test, ThePlanOfASeriesPressesItsCountTimes) {
    place();
    setRec8(0, S14::kCpuControlled, 1);
    setRec8(0, S14::kPlanIndex, 5);
    // At level 31 a new delay is 1 to 32 frames, which gives the limits checked in the loop. Three
    // delays then take at most about 100 of the 400 frames, leaving plenty of time for an unwanted
    // extra press to show.
    setRec8(0, S14::kPowerLevel, 31);
    setRec16(0, S14::kFollowUpTimer, 0);
    setRec8(0, S14::kPlannedStrength, 2);
    setRec8(0, S14::kFollowUpTaken, 0);
    u32 presses = 0;
    for (u32 frame = 0; frame < 400; ++frame) {
        runOn(0, &slot14PressNow);
        if (gCpu.flagResult != 0) {
            ++presses;
            EXPECT_GE(rec16(0, S14::kFollowUpTimer), 1) << "a new delay after each press";
            EXPECT_LE(rec16(0, S14::kFollowUpTimer), 32);
        }
    }
    // The count goes from 2 to 1 with a press, from 1 to 0 with a press, and from 0 to -1 without
    // one. It must then stay at 0xFF, because counting on down would make it positive again after
    // a wrap and bring new presses.
    EXPECT_EQ(presses, 2u);
    EXPECT_EQ(rec8(0, S14::kPlannedStrength), 0xFF);
    setRec8(0, S14::kFollowUpTaken, 0xFF);
    runOn(0, &slot14PressNow);
    EXPECT_NE(gCpu.flagResult, 0u);
}

// Counts active slots directly, without using the record's projectile count. Comparing the two
// shows whether each shot was also entered in the count.
u32 side0ActiveShots() {
    u32 n = 0;
    for (u32 i = 0; i < kProjectileSlotsPerSide; ++i)
        n += read8(workRamGlobal(static_cast<s32>(0x1400 + i * kProjectileObjectSize)) +
                   ObjectHeader::kActive) != 0;
    return n;
}

// Move 0 rises by strength; a press taken more than 24 pixels up throws a type-14 shot with the
// press's strength on the release frame; at 24 or below the move is a plain jump and landing.
TEST_F(Slot14Test, TheRisingJumpThrowsItsShotOnlyFromAPressAbove24Pixels) {
    // Each strength step adds 1.0 to the rise, from 8.5 to 10.5, and 0.0625 to the gravity, from
    // 0.40625 to 0.53125. A stronger jump goes up faster and is also pulled down harder.
    for (const auto& [strength, rise, gravity] : {std::tuple<u8, u32, u32>{0, 0x00088000, 0xFFFF9800},
                                                  {2, 0x00098000, 0xFFFF8800},
                                                  {4, 0x000A8000, 0xFFFF7800}}) {
        SCOPED_TRACE(+strength);
        place();
        startMove(kS14RisingJump, strength);
        runOn(0, &slot14MoveDispatch);
        EXPECT_EQ(rec8(0, S14::kFollowUpTaken), 0);
        EXPECT_EQ(rec8(0, S14::kByte0CE), 1);
        runOn(0, &slot14MoveDispatch);
        ASSERT_EQ(rec8(0, S14::kSubState), 4) << "takes off on the frame's event";
        EXPECT_EQ(rec8(0, S14::kAirborne), 1);
        EXPECT_EQ(rec32(0, S14::kVelY), rise);
        EXPECT_EQ(rec32(0, S14::kAccelY), gravity);
    }
    // The press by the height it is used at (the heavy B button: strength 2 of group 2).
    for (const auto& [above, thrown] : {std::pair<u16, bool>{25, true}, {24, false}, {10, false}}) {
        SCOPED_TRACE(above);
        place();
        startMove(kS14RisingJump, 4);
        runOn(0, &slot14MoveDispatch);
        putRisingJumpAt(above);
        // The byte is the high half of the pressed word, so 0x20 stands for 0x2000. The move
        // itself was started with strength 4, so the 2 read back below must come from the press.
        // It is cleared after one call to make it a press of a single frame.
        setRec8(0, S14::kPressedButtons + 1, 0x20);
        runOn(0, &slot14MoveDispatch);
        setRec8(0, S14::kPressedButtons + 1, 0);
        EXPECT_EQ(rec8(0, S14::kFollowUpTaken), 0xFF);
        EXPECT_EQ(rec8(0, S14::kFollowUpStrength), 2);
        // The press is recorded at every height tried, and the height then decides whether the
        // throw starts. At 24 the flag is set but the move stays in its plain jump.
        EXPECT_EQ(rec8(0, S14::kSubState), thrown ? 6 : 4);
        if (thrown) {
            // Released on the event of the throw's first frame; the whole speeds stop with it.
            setRec32(0, S14::kVelX, 0x00018000);
            setRec32(0, S14::kVelY, 0xFFFE4000);
            runOn(0, &slot14MoveDispatch);
            EXPECT_EQ(rec8(0, S14::kSubState), 8);
            EXPECT_EQ(side0ActiveShots(), 1u);
            EXPECT_EQ(rec32(0, S14::kVelX), 0x00008000u) << "the fraction stays";
            EXPECT_EQ(rec32(0, S14::kVelY), 0x00004000u);
        }
        for (u32 i = 0; i < 200 && rec8(0, S14::kSubState) != 0x0C; ++i)
            runOn(0, &slot14MoveDispatch);
        ASSERT_EQ(rec8(0, S14::kSubState), 0x0C) << "lands";
        EXPECT_EQ(rec16(0, S14::kY), rec16(0, S14::kFloorY));
        EXPECT_EQ(rec8(0, S14::kAirborne), 0);
        EXPECT_EQ(rec8(0, S14::kByte0CE), 0);
        EXPECT_EQ(rec32(0, S14::kFramePointer), set1(0x12));
        EXPECT_EQ(side0ActiveShots(), thrown ? 1u : 0u);
        EXPECT_EQ(rec8(0, S14::kProjectileCount), thrown ? 1 : 0);
        if (thrown) {
            // Shows that the shot and the record know each other: the shot stores the record's
            // address as its owner, and the record's link holds the shot's address, both as words.
            const BoardAddress shot = firstProjectile();
            EXPECT_EQ(read8(shot + ObjectHeader::kObjectType), 14);
            EXPECT_EQ(read8(shot + ProjectileField::kStrengthCode), 2) << "the press's strength";
            EXPECT_EQ(read8(shot + ProjectileField::kPower), 12);
            EXPECT_EQ(read8(shot + ProjectileField::kPowerDelay), 2);
            EXPECT_EQ(read8(shot + ProjectileField::kPowerPeriod), 8);
            EXPECT_EQ(read16(shot + ProjectileField::kOwner), wordFromAddress(record(0)));
            EXPECT_EQ(rec16(0, S14::kProjectileLink), wordFromAddress(shot));
        }
        EXPECT_TRUE(untilNeutral(100));
    }
}

// No free object: the move still hangs two frames and falls, counting nothing.
TEST_F(Slot14Test, TheRisingJumpWithoutAFreeObjectHangsAndFalls) {
    place();
    // Takes every object of the side and marks it active, so that the throw finds none. The move
    // must not depend on getting one in order to reach its fall.
    for (u32 i = 0; i < kProjectileSlotsPerSide; ++i) {
        takeProjectileObject();
        ASSERT_NE(gCpu.flagResult, 0u);
        write8(gCpu.A4 + ObjectHeader::kActive, 1);
    }
    startMove(kS14RisingJump, 0);
    runOn(0, &slot14MoveDispatch);
    putRisingJumpAt(60);
    setRec8(0, S14::kPressedButtons + 1, 0x01);
    runOn(0, &slot14MoveDispatch);
    setRec8(0, S14::kPressedButtons + 1, 0);
    for (u32 i = 0; i < 20 && rec8(0, S14::kSubState) == 6; ++i)
        runOn(0, &slot14MoveDispatch);
    ASSERT_EQ(rec8(0, S14::kSubState), 8);
    // Three calls leave the height unchanged: the hang lasts through them, and the last one
    // already enters sub-state 0x0A. The gravity of -0.5 is set there but has not moved the record
    // yet.
    const u16 y = rec16(0, S14::kY);
    runOn(0, &slot14MoveDispatch);
    runOn(0, &slot14MoveDispatch);
    runOn(0, &slot14MoveDispatch);
    EXPECT_EQ(rec16(0, S14::kY), y) << "hangs";
    ASSERT_EQ(rec8(0, S14::kSubState), 0x0A);
    EXPECT_EQ(rec32(0, S14::kAccelY), 0xFFFF8000u);
    for (u32 i = 0; i < 200 && rec8(0, S14::kSubState) == 0x0A; ++i)
        runOn(0, &slot14MoveDispatch);
    EXPECT_EQ(rec8(0, S14::kSubState), 0x0C);
    EXPECT_EQ(rec8(0, S14::kProjectileCount), 0);
}

// In the timed mode a second shot follows, dormant for the pair's 15, 48 or 81 frames, while the
// mode's time left is at least that value.
TEST_F(Slot14Test, TheTimedModeRepeatsTheShotLaterWhileItsTimeLasts) {
    // The second shot needs at least as much time left as its own delay. A delay of 15 with 15
    // left gives two shots, and 48 with 47 left gives one.
    for (const auto& [pair, left, shots] :
         {std::tuple<u16, u16, u32>{15, 15, 2}, {48, 300, 2}, {81, 81, 2}, {48, 47, 1}, {81, 0, 1}}) {
        SCOPED_TRACE(std::to_string(pair) + " with " + std::to_string(left));
        place();
        setRec8(0, S14::kGaugeModeActive, 1);
        setRec16(0, S14::kCompanionLength, pair);
        setRec16(0, S14::kModeLength, left);
        startMove(kS14RisingJump, 0);
        runOn(0, &slot14MoveDispatch);
        putRisingJumpAt(60);
        setRec8(0, S14::kPressedButtons + 1, 0x01);
        runOn(0, &slot14MoveDispatch);
        setRec8(0, S14::kPressedButtons + 1, 0);
        for (u32 i = 0; i < 20 && rec8(0, S14::kSubState) == 6; ++i) {
            // Rewritten before each step, so that whatever the steps do to the mode's time, the
            // value at the release is the one in the row.
            setRec16(0, S14::kModeLength, left);
            runOn(0, &slot14MoveDispatch);
        }
        EXPECT_EQ(side0ActiveShots(), shots);
        EXPECT_EQ(rec8(0, S14::kProjectileCount), shots);
        if (shots == 2) {
            // With two shots out, the record's link names the one taken last, which is the delayed
            // one. Its launch delay is the pair's value.
            const BoardAddress second = addressFromWord(rec16(0, S14::kProjectileLink));
            EXPECT_EQ(read8(second + ProjectileField::kLaunchDelay), pair);
            EXPECT_EQ(read8(second + ProjectileField::kPower), 12);
        }
    }
}

// Move 2's hop away from the opponent: (384 - distance) / 32 pixels a frame.
TEST_F(Slot14Test, TheWallHopIsFasterTheCloserTheOpponent) {
    // The distance is used without its sign: -200 gives (384 - 200) / 32 = 5.75, or 0x0005C000. At
    // 96 the speed is 9.0, and at 384 it has fallen to 0, so the hop goes straight up.
    for (const auto& [distance, vx] :
         {std::pair<s16, u32>{0, 0x000C0000}, {384, 0}, {96, 0x00090000}, {-200, 0x0005C000}}) {
        SCOPED_TRACE(distance);
        place();
        setRec16(1, S14::kX, static_cast<u16>(rec16(0, S14::kX) - distance));
        startMove(kS14WallHop, 0);
        runOn(0, &slot14MoveDispatch);
        EXPECT_EQ(rec8(0, S14::kByte0CE), 1);
        EXPECT_EQ(rec8(0, S14::kFollowUpTaken), 0);
        for (u32 i = 0; i < 60 && rec8(0, S14::kSubState) < 4; ++i)
            runOn(0, &slot14MoveDispatch);
        ASSERT_EQ(rec8(0, S14::kSubState), 4);
        // Facing 0: away is toward larger x.
        EXPECT_EQ(rec32(0, S14::kVelX), vx);
        EXPECT_EQ(rec32(0, S14::kVelY), 0x00068000u);
        EXPECT_EQ(rec32(0, S14::kAccelY), 0xFFFFB800u);
        EXPECT_EQ(rec32(0, S14::kFramePointer), set1(0x28));
    }
}

// It clings only on the wall behind it, 48 pixels up or more; a hop that lands first ends crouched.
TEST_F(Slot14Test, TheWallHopClingsOnlyOnTheWallBehindHighEnough) {
    // An edge value of 2 is the wall toward larger x and 1 the wall toward smaller x. Behind a
    // player facing 0 is the larger side, so 0 with 2 and 1 with 1 are the clinging pairs. The
    // last row misses by one pixel.
    const struct {
        u8 facing, edge;
        u16 above;
        bool clings;
    } rows[] = {{0, 2, 48, true}, {1, 1, 90, true}, {0, 1, 90, false}, {1, 2, 90, false}, {0, 2, 47, false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.facing) + " edge " + std::to_string(r.edge) + " at " +
                     std::to_string(r.above));
        place();
        startMove(kS14WallHop, 0);
        // Both facing fields get the row's value, so that a step which copies the saved facing
        // back does not turn the player around.
        setRec8(0, S14::kFacing, r.facing);
        setRec8(0, S14::kSavedFacing, r.facing);
        runOn(0, &slot14MoveDispatch);
        setRec8(0, S14::kSubState, 4);
        setRec8(0, S14::kAirborne, 1);
        setRec16(0, S14::kY, static_cast<u16>(rec16(0, S14::kFloorY) + r.above));
        setRec16(0, S14::kPosY, 0);
        setRec32(0, S14::kVelX, 0);
        setRec32(0, S14::kVelY, 0);
        // The hop's gravity is written so that the check for 0 after the cling means something. A
        // record still being pulled down would slip off the wall.
        setRec32(0, S14::kAccelY, 0xFFFFB800u);
        setRec8(0, S14::kEdgeContact, r.edge);
        runOn(0, &slot14MoveDispatch);
        EXPECT_EQ(rec8(0, S14::kSubState), r.clings ? 6 : 4);
        if (r.clings) {
            EXPECT_EQ(rec32(0, S14::kVelY), 0u);
            EXPECT_EQ(rec32(0, S14::kAccelY), 0u);
            EXPECT_EQ(rec32(0, S14::kFramePointer), set1(0x29));
            continue;
        }
        // The contact is taken away before the fall goes on, so the rest of the hop runs without a
        // wall and must end in the landing sub-state.
        setRec8(0, S14::kEdgeContact, 0);
        for (u32 i = 0; i < 100 && rec8(0, S14::kSubState) == 4; ++i)
            runOn(0, &slot14MoveDispatch);
        EXPECT_EQ(rec8(0, S14::kSubState), 0x0C);
        EXPECT_EQ(rec32(0, S14::kFramePointer), set1(0x2B)) << "the landing";
        EXPECT_TRUE(untilNeutral(100));
    }
}

// From the cling the leap goes at the facing; a press there (or in the leap) picks the air attack
// by its button: group 0 attack 0x18 + strength / 2, group 2 0x1B + strength / 2. A human steers.
TEST_F(Slot14Test, TheWallLeapsPressPicksItsAirAttack) {
    // The button byte gives group and strength: 0x04 is light with strength 4, so 0x18 + 2, and
    // 0x20 is heavy with strength 2, so 0x1B + 1. `steer` is the extra movement from the held
    // direction.
    const struct {
        u8 button;
        u32 attack;
        u16 raw;
        s16 steer;
    } rows[] = {{0x04, 0x18 + 2, 0, 0}, {0x10, 0x1B + 0, 1, 3}, {0x20, 0x1B + 1, 2, -3}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.button);
        place();
        startMove(kS14WallHop, 0);
        runOn(0, &slot14MoveDispatch);
        // Enters directly at the cling, with the press given on its first call. The press is kept
        // in the taken flag until the leap uses it, one step after the leap has started.
        setRec8(0, S14::kSubState, 6);
        setRec8(0, S14::kAirborne, 1);
        setRec16(0, S14::kY, static_cast<u16>(rec16(0, S14::kFloorY) + 80));
        setRec32(0, S14::kVelY, 0);
        setRec32(0, S14::kAccelY, 0);
        setRec8(0, S14::kPressedButtons + 1, r.button);
        runOn(0, &slot14MoveDispatch);
        setRec8(0, S14::kPressedButtons + 1, 0);
        EXPECT_EQ(rec8(0, S14::kFollowUpTaken), 0xFF);
        for (u32 i = 0; i < 60 && rec8(0, S14::kSubState) == 6; ++i)
            runOn(0, &slot14MoveDispatch);
        ASSERT_EQ(rec8(0, S14::kSubState), 8);
        EXPECT_EQ(rec32(0, S14::kVelX), 0xFFFA0000u) << "6.0 toward the facing 0";
        EXPECT_EQ(rec32(0, S14::kVelY), 0x00090000u);
        const u16 x = rec16(0, S14::kX);
        setRec16(0, S14::kRawInput, r.raw);
        runOn(0, &slot14MoveDispatch);
        ASSERT_EQ(rec8(0, S14::kSubState), 0x0A);
        // The leap moves 6 pixels toward smaller x, and steering adds 3 either way: back held
        // gives -3 in total and forward held gives -9.
        EXPECT_EQ(static_cast<s16>(rec16(0, S14::kX) - x), -6 + r.steer);
        EXPECT_EQ(rec8(0, S14::kAirAttack), 1);
        EXPECT_EQ(rec32(0, S14::kFramePointer), animationStart(0, S14::kFrameBlockTable, r.attack));
        setRec16(0, S14::kRawInput, 0);
        for (u32 i = 0; i < 200 && rec8(0, S14::kSubState) == 0x0A; ++i)
            runOn(0, &slot14MoveDispatch);
        EXPECT_EQ(rec8(0, S14::kSubState), 0x0C);
        EXPECT_TRUE(untilNeutral(100));
        EXPECT_EQ(rec8(0, S14::kAirAttack), 0);
    }
}

// A computer does not steer.
TEST_F(Slot14Test, OnlyAHumanSteers) {
    for (const u8 cpu : {u8{0}, u8{1}}) {
        place();
        setRec8(0, S14::kCpuControlled, cpu);
        setRec16(0, S14::kRawInput, 2);
        const u16 x = rec16(0, S14::kX);
        // The amount to steer by is handed over in D0. Forward at facing 0 is toward smaller x, so
        // a human moves from x to x - 5, while a computer with the same held direction stays where
        // it is.
        gCpu.D0 = 5;
        runOn(0, &slot14SteerByInput);
        EXPECT_EQ(rec16(0, S14::kX), cpu ? x : x - 5);
    }
}

// --- moves 0x0E to 0x1C ---

// Calls of the dispatcher that leave record 0 in sub-state `phase`, up to `limit`.
u32 framesIn(u8 phase, u32 limit = 400) {
    // Counts the calls that leave the record in the given sub-state; the call that changes it is
    // not counted. A result of 60 means that the sixty-first call moved on. If the sub-state never
    // changes the result is `limit`. A6 is set again before each call because the dispatcher finds
    // its record through it.
    u32 n = 0;
    for (; n < limit; ++n) {
        gCpu.A6 = playerRecord(0);
        slot14MoveDispatch();
        if (read8(playerRecord(0) + S14::kSubState) != phase)
            break;
    }
    return n;
}

// Move 0x0E's stages: 60 frames, 60, then 40, each extended on its next open frame by a press
// taken in its window; a stage not extended ends in its own animation.
TEST_F(Slot14Test, TheGlideAttacksStagesLast60And60And40Frames) {
    // Unextended: the first stage's 60 frames, then its end animation 0x16.
    place();
    // At strength 0 the glide starts at 4.0 and slows by 0x800, which is 0.03125 a frame. The next
    // part uses strength 2 and expects 5.0 when its second stage begins, so a new stage gets its
    // full speed back.
    startMove(kS14Glide, 0);
    runOn(0, &slot14MoveDispatch);
    EXPECT_EQ(rec32(0, S14::kVelX), 0xFFFC0000u) << "4.0 forward at facing 0";
    EXPECT_EQ(rec32(0, S14::kAccelX), 0x00000800u);
    EXPECT_EQ(framesIn(2), 60u);
    EXPECT_EQ(rec8(0, S14::kSubState), 8);
    EXPECT_EQ(rec8(0, S14::kByte0CE), 0);
    EXPECT_EQ(rec32(0, S14::kFramePointer), set1(0x16));
    EXPECT_TRUE(untilNeutral(100));

    // A press taken once: the second stage runs its 60 frames and ends in 0x17.
    place();
    startMove(kS14Glide, 2);
    runOn(0, &slot14MoveDispatch);
    // Sets the taken flag by hand in place of a real press. The stage must then give way before
    // its 60 frames are over, and the flag must be 0 again in the next one, or that stage would be
    // extended without a press of its own.
    setRec8(0, S14::kFollowUpTaken, 0xFF);
    EXPECT_LT(framesIn(2), 60u) << "the first open frame";
    ASSERT_EQ(rec8(0, S14::kSubState), 4);
    EXPECT_EQ(rec8(0, S14::kFollowUpTaken), 0);
    EXPECT_EQ(rec32(0, S14::kVelX), 0xFFFB0000u) << "5.0 again";
    EXPECT_EQ(rec32(0, S14::kFramePointer), set1(0x14));
    EXPECT_EQ(framesIn(4), 60u);
    EXPECT_EQ(rec32(0, S14::kFramePointer), set1(0x17));

    // A computer pressing at once: all three stages, the third 40 frames, ending in 0x18.
    place();
    // Plan 2 answers yes on each frame, so both extensions are taken and the move goes through
    // sub-states 2, 4 and 6.
    setRec8(0, S14::kCpuControlled, 1);
    setRec8(0, S14::kPlanIndex, 2);
    startMove(kS14Glide, 4);
    runOn(0, &slot14MoveDispatch);
    EXPECT_LT(framesIn(2), 60u);
    EXPECT_LT(framesIn(4), 60u);
    ASSERT_EQ(rec8(0, S14::kSubState), 6);
    EXPECT_EQ(rec32(0, S14::kFramePointer), set1(0x15));
    EXPECT_EQ(framesIn(6), 40u);
    EXPECT_EQ(rec32(0, S14::kFramePointer), set1(0x18));
    setRec8(0, S14::kCpuControlled, 0);
    EXPECT_TRUE(untilNeutral(100));
}

TEST_F(Slot14Test, AGlidePressAfterItsWindowIsNotSeen) {
    for (const auto& [window, seen] : {std::pair<u8, bool>{0, false}, {1, true}}) {
        SCOPED_TRACE(+window);
        place();
        setRec8(0, S14::kCpuControlled, 1);
        setRec8(0, S14::kPlanIndex, 2);
        startMove(kS14Glide, 0);
        runOn(0, &slot14MoveDispatch);
        // Written after the start, which sets the window itself. With 0 left a press on the next
        // call is ignored and the stage runs to its end in sub-state 8; with 1 left it still
        // counts and leads to sub-state 4.
        setRec8(0, S14::kWindowTimer, window);
        runOn(0, &slot14MoveDispatch);
        EXPECT_EQ(rec8(0, S14::kFollowUpTaken) != 0, seen);
        framesIn(2);
        EXPECT_EQ(rec8(0, S14::kSubState), seen ? 4 : 8);
    }
}

// A human's follow-up is the glide's command again, read from its own step record.
TEST_F(Slot14Test, AHumansGlideFollowUpIsItsCommandAgain) {
    place();
    startMove(kS14Glide, 0);
    runOn(0, &slot14MoveDispatch);
    // The three directions alone must not count as a follow-up; the light button on the last one
    // completes it. Whole battle frames are played here, because the command is read from the
    // input and not from a flag.
    EXPECT_EQ(play({kDown, kDownFwd, kFwd}), "");
    EXPECT_EQ(rec8(0, S14::kFollowUpTaken), 0);
    EXPECT_EQ(play({kFwd | kLightA}), "");
    EXPECT_EQ(rec8(0, S14::kFollowUpTaken), 0xFF);
    EXPECT_EQ(rec32(0, S14::kFollowUpSteps), 0u);
    EXPECT_EQ(rec8(0, S14::kFollowUpSteps + 7), 1);
}

// The glide step: a positive frame event strides that many pixels forward once; a negative one
// glides by the velocity, which slows to a stop and never turns back.
TEST_F(Slot14Test, TheGlideStepStridesOnPositiveEventsAndGlidesToAStop) {
    // The event byte is a signed distance: 5 at facing 0 moves by -5, and 127, the largest
    // positive value, moves by +127 at facing 1. The byte is cleared afterwards, so a frame that
    // lasts longer does not stride again.
    for (const auto& [facing, event, dx] : {std::tuple<u8, u8, s16>{0, 5, -5}, {1, 127, 127}, {0, 0, 0}}) {
        SCOPED_TRACE(+event);
        place();
        setRec8(0, S14::kFacing, facing);
        setRec32(0, S14::kVelX, 0x00010000);
        setRec8(0, S14::kFrameCue, event);
        const u16 x = rec16(0, S14::kX);
        runOn(0, &slot14GlideStep);
        EXPECT_EQ(static_cast<s16>(rec16(0, S14::kX) - x), dx);
        EXPECT_EQ(rec8(0, S14::kFrameCue), 0);
        EXPECT_EQ(rec32(0, S14::kVelX), 0x00010000u) << "velocity untouched";
    }
    place();
    setRec32(0, S14::kVelX, 0x00010000);
    // The position moves before the speed is reduced. The speeds used are 0x10000, 0xB334, 0x6668
    // and 0x199C, each 0x4CCC less than the one before; the next would be below zero and becomes
    // 0. Together that is about 2.2 pixels, and the remaining calls add nothing.
    setRec32(0, S14::kAccelX, 0xFFFFB334); // about -0.3
    const u32 x = rec32(0, S14::kPosX);
    for (u32 i = 0; i < 10; ++i) {
        setRec8(0, S14::kFrameCue, 0x80);
        runOn(0, &slot14GlideStep);
    }
    EXPECT_EQ(rec32(0, S14::kVelX), 0u);
    EXPECT_EQ(rec32(0, S14::kAccelX), 0u);
    EXPECT_EQ(rec32(0, S14::kPosX) - x, 0x00010000u + 0xB334u + 0x6668u + 0x199Cu)
        << "four frames, then stopped";
}

// Move 0x10 spends the round's use unless paid with gauge; on its event the type-0x3B effect and
// the type-0x1F projectile that knows it; without a free effect object no projectile.
TEST_F(Slot14Test, TheButton15MoveReleasesItsSlowProjectileWithItsEffect) {
    for (const auto& [gaugePaid, effectsFree] : {std::pair<u8, bool>{0, true}, {1, true}, {0, false}}) {
        SCOPED_TRACE(std::to_string(gaugePaid) + (effectsFree ? " free" : " none free"));
        place();
        // The permission is the round's one use. It has to be gone after the first call when the
        // move was not paid with gauge, and still be 1 when it was.
        setRec8(0, S14::kSetupPermission, 1);
        setRec8(0, S14::kGaugeAttack, gaugePaid);
        setRec8(0, S14::kFollowUpStrength, 4);
        if (!effectsFree)
            for (;;) {
                // Takes effects until the pool has none left and marks each as in use. Without an
                // effect no projectile is expected either, as the projectile keeps the address of
                // its effect.
                takeEffectObject();
                if (gCpu.flagResult == 0)
                    break;
                write8(gCpu.A4 + ObjectHeader::kActive, 1);
                write8(gCpu.A4 + ObjectHeader::kObjectType, 99);
            }
        startMove(kS14Button15, 0);
        runOn(0, &slot14MoveDispatch);
        EXPECT_EQ(rec8(0, S14::kSetupPermission), gaugePaid ? 1 : 0);
        runOn(0, &slot14MoveDispatch);
        ASSERT_EQ(rec8(0, S14::kSubState), 4);
        const auto effects = effectsOfType(0x3B);
        EXPECT_EQ(effects.size(), effectsFree ? 1u : 0u);
        EXPECT_EQ(side0ActiveShots(), effectsFree ? 1u : 0u);
        if (effectsFree && !effects.empty()) {
            EXPECT_EQ(effects[0].subtype, 6);
            EXPECT_EQ(effects[0].x, static_cast<s16>(rec16(0, S14::kX) - 51)) << "facing 0";
            EXPECT_EQ(effects[0].y, static_cast<s16>(rec16(0, S14::kFloorY) + 59));
            const BoardAddress shot = firstProjectile();
            EXPECT_EQ(read8(shot + ObjectHeader::kObjectType), 0x1F);
            EXPECT_EQ(read16(shot + ProjectileField::kHitsLeft), 0x0FFF);
            // The 4 comes from the follow-up strength written above, not from the move's own
            // strength, which was started as 0.
            EXPECT_EQ(read8(shot + ProjectileField::kStrengthCode), 4);
            EXPECT_EQ(read16(shot + ProjectileField::kTrailIndex), wordFromAddress(effects[0].object));
            EXPECT_EQ(rec8(0, S14::kProjectileCount), 1);
        }
        EXPECT_TRUE(untilNeutral(100));
        EXPECT_EQ(rec8(0, S14::kByte0CE), 0);
    }
}

// The reversals end in the core's state 04: move 0x12 striding on its events, move 0x14 after its
// dash at 13.0 through the air, facing the opponent again.
TEST_F(Slot14Test, TheReversalsEndInState04) {
    place();
    startMove(kS14Reversal, 0);
    const u16 x = rec16(0, S14::kX);
    framesIn(2, 100);
    EXPECT_EQ(rec32(0, S14::kRoutine), 0x04000002u);
    EXPECT_EQ(static_cast<s16>(rec16(0, S14::kX) - x), -18) << "three strides of 6 toward the facing 0";

    place();
    startMove(kS14GroundReversal, 0);
    // The first call passes the opening sub-state and the second waits out the next one, so the
    // dash speeds can be read on the frame they are set: -13.0 forward, slowed by 0.125 a frame,
    // with a rise of 4.0.
    framesIn(0, 2);
    framesIn(2, 100);
    ASSERT_EQ(rec8(0, S14::kSubState), 4);
    EXPECT_EQ(rec32(0, S14::kVelX), 0xFFF30000u);
    EXPECT_EQ(rec32(0, S14::kAccelX), 0x00002000u);
    EXPECT_EQ(rec32(0, S14::kVelY), 0x00040000u);
    // The facing is turned in the middle of the dash. The end of the move must take the saved
    // facing again, which would go unnoticed if both had been equal all along.
    setRec8(0, S14::kFacing, 1);
    framesIn(4, 100);
    EXPECT_EQ(rec32(0, S14::kRoutine), 0x04000002u);
    EXPECT_EQ(rec16(0, S14::kY), rec16(0, S14::kFloorY));
    EXPECT_EQ(rec8(0, S14::kFacing), rec8(0, S14::kSavedFacing));
}

// Move 0x16 starts the timed mode; in the air it ends inside the core's jump, falling.
TEST_F(Slot14Test, TheTimedModeMoveEndsInTheJumpWhenAirborne) {
    for (const bool air : {false, true}) {
        SCOPED_TRACE(air);
        place();
        if (air)
            putInAir(80, 0x00020000);
        startMove(kS14TimedModeActivation, 4, 0x00100002);
        for (u32 i = 0; i < 200 && rec8(0, S14::kGaugeModeActive) == 0; ++i) {
            if (air)
                setRec32(0, S14::kAccelY, 0x00001000);
            runOn(0, &slot14MoveDispatch);
        }
        ASSERT_NE(rec8(0, S14::kGaugeModeActive), 0);
        if (air) {
            EXPECT_EQ(rec32(0, S14::kRoutine), 0x02060002u);
            EXPECT_EQ(rec32(0, S14::kAccelY), 0xFFFFB000u);
        } else {
            EXPECT_EQ(rec32(0, S14::kRoutine) & 0x00FFFFFFu, 0x00000002u);
        }
    }
}

// Move 0x18 slides back; with no press the opponent's +0x23F is 5 at its end, a press on a frame
// without an event jumps forward by the press's strength.
TEST_F(Slot14Test, TheSlideJumpsForwardOnAPressOrTagsTheOpponent) {
    // At strength 2 the slide goes back at 5.0 and shows animation 0x19 + strength / 2 = 0x1A.
    // Left alone it ends in state 04 with the opponent's delay set.
    place();
    startMove(kS14Slide, 2);
    runOn(0, &slot14MoveDispatch);
    EXPECT_EQ(rec32(0, S14::kVelX), 0x00050000u) << "back at facing 0";
    EXPECT_EQ(rec32(0, S14::kFramePointer), set1(0x19 + 1));
    framesIn(2, 100);
    EXPECT_EQ(rec32(0, S14::kRoutine), 0x04000002u);
    EXPECT_EQ(rec8(1, S14::kHitTestDelay), 5);
    EXPECT_EQ(rec8(0, S14::kByte0CE), 0);

    // The forward jump gains 1.5 for each strength: 3.0, 4.5 and 6.0. Its acceleration of -0.0625
    // has the same sign as the speed, so the jump grows faster while gravity of 0.625 works
    // against the rise of 9.5.
    for (const auto& [button, vx, animation] : {std::tuple<u8, u32, u32>{0x01, 0xFFFD0000, 0x1C},
                                                {0x02, 0xFFFB8000, 0x1D},
                                                {0x04, 0xFFFA0000, 0x1E}}) {
        SCOPED_TRACE(+button);
        place();
        startMove(kS14Slide, 0);
        runOn(0, &slot14MoveDispatch);
        // Steps until the current frame has no event, because a press is taken only on such a
        // frame. Pressing earlier would make the result depend on where the slide happens to be.
        for (u32 i = 0; i < 20 && rec8(0, S14::kFrameCue) != 0; ++i)
            runOn(0, &slot14MoveDispatch);
        setRec8(0, S14::kPressedButtons + 1, button);
        runOn(0, &slot14MoveDispatch);
        setRec8(0, S14::kPressedButtons + 1, 0);
        ASSERT_EQ(rec8(0, S14::kSubState), 4);
        EXPECT_EQ(rec32(0, S14::kFramePointer), set1(animation));
        framesIn(4, 100);
        ASSERT_EQ(rec8(0, S14::kSubState), 6);
        EXPECT_EQ(rec32(0, S14::kVelX), vx) << "forward at facing 0";
        EXPECT_EQ(rec32(0, S14::kAccelX), 0xFFFFF000u);
        EXPECT_EQ(rec32(0, S14::kVelY), 0x00098000u);
        EXPECT_EQ(rec32(0, S14::kAccelY), 0xFFFF6000u);
        framesIn(6, 200);
        EXPECT_EQ(rec32(0, S14::kFramePointer), set1(0x1F));
        EXPECT_TRUE(untilNeutral(100));
    }
}

// Move 0x1A: a computer's press (plan 2, at once) asks for the dash of 16, 20 or 24 frames by the
// planned strength, speeding up by 0.5 a frame.
TEST_F(Slot14Test, TheDashLastsByItsStrength) {
    // The length is 16 + 2 * strength frames, and the animation is 0x22 + strength / 2. The speed
    // begins at 3.0 forward and grows by 0.5 a frame, so the longer dash also ends faster.
    for (const auto& [strength, frames] : {std::pair<u8, u32>{0, 16}, {2, 20}, {4, 24}}) {
        SCOPED_TRACE(+strength);
        place();
        setRec8(0, S14::kCpuControlled, 1);
        setRec8(0, S14::kPlanIndex, 2);
        startMove(kS14Dash, strength);
        for (u32 i = 0; i < 200 && rec8(0, S14::kSubState) < 8; ++i)
            runOn(0, &slot14MoveDispatch);
        ASSERT_EQ(rec8(0, S14::kSubState), 8);
        // The value 1 stands for a dash that was asked for; the other moves in these tests mark a
        // taken press with 0xFF.
        EXPECT_EQ(rec8(0, S14::kFollowUpTaken), 1);
        EXPECT_EQ(rec32(0, S14::kVelX), 0xFFFD0000u) << "forward at facing 0";
        EXPECT_EQ(rec32(0, S14::kAccelX), 0xFFFF8000u);
        EXPECT_EQ(rec32(0, S14::kFramePointer), set1(0x22 + strength / 2));
        EXPECT_EQ(framesIn(8), frames);
        EXPECT_EQ(rec8(0, S14::kSubState), 0x0E);
        EXPECT_EQ(rec32(0, S14::kFramePointer), set1(0x26));
        setRec8(0, S14::kCpuControlled, 0);
        EXPECT_TRUE(untilNeutral(100));
    }
}

// The dash bounces back off the wall in front only, and never when paid with gauge.
TEST_F(Slot14Test, TheDashBouncesOffTheWallInFrontOnly) {
    // In front of facing 0 is the wall with edge value 1, and in front of facing 1 the one with 2.
    // The last row touches the front wall in a dash paid with gauge and has to go to sub-state
    // 0x0E instead of bouncing.
    const struct {
        u8 facing, edge, gauge;
        bool bounces;
    } rows[] = {{0, 1, 0, true}, {1, 2, 0, true}, {0, 2, 0, false}, {1, 1, 0, false}, {0, 1, 1, false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.facing) + " edge " + std::to_string(r.edge) + " gauge " +
                     std::to_string(r.gauge));
        place();
        setRec8(0, S14::kCpuControlled, 1);
        setRec8(0, S14::kPlanIndex, 2);
        startMove(kS14Dash, 0);
        setRec8(0, S14::kFacing, r.facing);
        setRec8(0, S14::kSavedFacing, r.facing);
        for (u32 i = 0; i < 200 && rec8(0, S14::kSubState) < 8; ++i)
            runOn(0, &slot14MoveDispatch);
        ASSERT_EQ(rec8(0, S14::kSubState), 8);
        // Gauge and contact are written only once the dash is running, so that the hop before it
        // is the same for all rows and the next single step shows the reaction.
        setRec8(0, S14::kGaugeAttack, r.gauge);
        setRec8(0, S14::kEdgeContact, r.edge);
        runOn(0, &slot14MoveDispatch);
        if (r.bounces) {
            EXPECT_EQ(rec8(0, S14::kSubState), 0x0A);
            EXPECT_EQ(rec32(0, S14::kVelX), r.facing ? 0xFFFE0000u : 0x00020000u) << "backward";
            EXPECT_EQ(rec32(0, S14::kVelY), 0x00080000u);
        } else {
            EXPECT_EQ(rec8(0, S14::kSubState), r.gauge ? 0x0E : 8);
        }
        setRec8(0, S14::kEdgeContact, 0);
        setRec8(0, S14::kCpuControlled, 0);
        EXPECT_TRUE(untilNeutral(200));
    }
}

// A human pressing the whole light group hops again (6 more gauge) while the round goes on; one
// button asks for the dash.
TEST_F(Slot14Test, TheWholeLightGroupRepeatsTheHopWhileTheRoundGoesOn) {
    // A `phase` of 0xFF is not a sub-state but marks the row in which the move ends in state 04.
    // The byte 0x07 holds all three light buttons and 0x02 only one.
    const struct {
        u8 buttons;
        u8 roundOver;
        u8 phase;
    } rows[] = {{0x07, 0, 2}, {0x02, 0, 8}, {0x07, 1, 0xFF}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.buttons) + " " + std::to_string(r.roundOver));
        place();
        // The gauge starts empty so that a gain from the repeated hop can be seen. With place()'s
        // 144 it would already be full.
        setRec16(0, S14::kGauge, 0);
        startMove(kS14Dash, 0);
        for (u32 i = 0; i < 200 && rec8(0, S14::kSubState) < 6; ++i)
            runOn(0, &slot14MoveDispatch);
        ASSERT_EQ(rec8(0, S14::kSubState), 6);
        for (u32 i = 0; i < 20 && rec8(0, S14::kFrameCue) != 0; ++i)
            runOn(0, &slot14MoveDispatch);
        setRec8(0, S14::kPressedButtons + 1, r.buttons);
        write8(workRamGlobal(WorkRamGlobals::kRoundOver), r.roundOver);
        runOn(0, &slot14MoveDispatch);
        setRec8(0, S14::kPressedButtons + 1, 0);
        framesIn(6, 100);
        if (r.phase == 0xFF) {
            EXPECT_EQ(rec32(0, S14::kRoutine), 0x04000002u);
        } else {
            EXPECT_EQ(rec8(0, S14::kSubState), r.phase);
        }
        if (r.phase == 2) {
            EXPECT_GT(rec16(0, S14::kGauge), 0);
            EXPECT_EQ(rec8(0, S14::kFollowUpTaken), 0);
        }
        write8(workRamGlobal(WorkRamGlobals::kRoundOver), 0);
    }
}

// Move 0x1C: after its hop a level-0 human chains another dive with down and button 0x2000 more
// than 16 pixels up; at another level the apex hands the player to the core's jump.
TEST_F(Slot14Test, TheDiveChainsAtLevel0AboveSixteenPixels) {
    // The height is stored one pixel higher because the step falls by 1.0 first. With 17 the chain
    // starts and the sub-state returns to 0, and with 16 the record stays in sub-state 8 although
    // the buttons are the same.
    for (const auto& [above, back, chains] :
         {std::tuple<u16, bool, bool>{17, false, true}, {40, true, true}, {16, false, false}}) {
        SCOPED_TRACE(above);
        place();
        putInAir(30, 0xFFFF0000u);
        startMove(kS14Dive, 0);
        framesIn(2, 200);
        ASSERT_EQ(rec8(0, S14::kSubState), 4);
        EXPECT_EQ(rec32(0, S14::kFramePointer), set1(2));
        framesIn(4, 100);
        framesIn(6, 100);
        ASSERT_EQ(rec8(0, S14::kSubState), 8);
        EXPECT_EQ(rec8(0, S14::kByte0CE), 0);
        setRec16(0, S14::kY, static_cast<u16>(rec16(0, S14::kFloorY) + above + 1));
        setRec32(0, S14::kVelY, 0xFFFF0000u);
        setRec32(0, S14::kAccelY, 0);
        // 4 is down and 5 is down with back, and the new dive takes its direction sign from it.
        // 0x20 in the high byte of the pressed word is button 0x2000.
        setRec16(0, S14::kDirectionInput, back ? 5 : 4);
        setRec8(0, S14::kPressedHigh, 0x20);
        runOn(0, &slot14MoveDispatch);
        setRec8(0, S14::kPressedHigh, 0);
        EXPECT_EQ(rec8(0, S14::kSubState), chains ? 0 : 8);
        if (chains) {
            EXPECT_EQ(rec8(0, S14::kDirectionSign), back ? 0xFF : 1);
        }
        setRec16(0, S14::kDirectionInput, 0);
    }
    // At level 1 the same steps run without any press. The core's jump state must already be there
    // when sub-state 6 is left.
    place(1);
    putInAir(30, 0xFFFF0000u);
    startMove(kS14Dive, 0);
    framesIn(2, 200);
    framesIn(4, 100);
    framesIn(6, 100);
    EXPECT_EQ(rec32(0, S14::kRoutine), 0x02060002u);
    EXPECT_TRUE(untilNeutral(200));
}

// --- from input on the battle frame ---

using Presses = std::vector<std::pair<u16, u8>>; // a button and the strength it gives
const Presses kLight = {{0x0100, 0}, {0x0200, 2}, {0x0400, 4}},
              kHeavy = {{0x1000, 0}, {0x2000, 2}, {0x4000, 4}};

// Every ground command from input at each strength of its buttons (with its follow-up presses
// while it runs): the move starts with its state and strength, shows its effect (the burst's list,
// the glide's stream, the slow shot with its effect, the reach's hold) and the player is free
// within 600 frames, without a fault.
TEST_F(Slot14Test, EveryCommandFromInputShowsItsEffectAndEndsFree) {
    // A zero word between the presses releases the button, so each light word is a new press and
    // one of them falls on a frame that accepts it.
    std::vector<u16> alternating; // a light press every other frame
    for (u32 i = 0; i < 80; ++i)
        alternating.push_back(i % 2 ? 0 : kLightA);
    const auto glideAgain = std::vector<u16>{0, 0, kDown, kDownFwd, static_cast<u16>(kFwd | kLightA)};
    const struct Row {
        const char* name;
        s8 level;
        // Builds the command for one button, with the button joined to the last direction. This
        // lets a single row cover all the strengths in `presses`.
        std::function<std::vector<u16>(u16)> words;
        Presses presses;
        std::vector<u16> during;
        u8 move;
        u32 state;
        // False where the move's strength does not follow the button, as with the gauge moves. The
        // strength column of `presses` is then not compared.
        bool strengthByButton;
        std::set<std::pair<u8, u8>> projectiles;
        u8 effect;  // an effect type it shows, 0 none asked
        u8 reaches; // a sub-state it must reach (its follow-up's, its hold's)
        bool holds; // the opponent is held
    } rows[] = {
        {"rising jump",
         0,
         [](u16 b) {
             return std::vector<u16>{kFwd, kDown, static_cast<u16>(kDownFwd | b)};
         },
         kHeavy,
         {0, kLightA},
         kS14RisingJump,
         0x000E0002,
         true,
         {{14, 0}},
         0,
         6,
         false},
        {"wall hop",
         0,
         [](u16 b) {
             return std::vector<u16>{kDown, kDownBack, static_cast<u16>(kBack | b)};
         },
         kHeavy,
         {},
         kS14WallHop,
         0x000E0002,
         true,
         {},
         0,
         4,
         false},
        {"burst",
         0,
         [](u16 b) {
             return std::vector<u16>{kDown, kDownFwd, kFwd, kDown, static_cast<u16>(kDownFwd | b)};
         },
         kHeavy,
         {},
         kS14ProjectileBurst,
         0x00100002,
         false,
         {{14, 6}, {14, 8}, {14, 10}},
         0,
         4,
         false},
        {"second burst",
         0,
         [](u16 b) {
             return std::vector<u16>{kDown, kDownBack, kBack, kDown, kDownBack, static_cast<u16>(kBack | b)};
         },
         kLight,
         {},
         kS14SecondBurst,
         0x00100002,
         false,
         {{0x18, 0}, {0x18, 1}, {0x18, 2}, {0x18, 3}},
         0,
         4,
         false},
        {"reaching grab",
         0,
         [](u16 b) {
             return std::vector<u16>{kDown, kDownFwd, kFwd, kDown, kDownFwd, static_cast<u16>(kFwd | b)};
         },
         kLight,
         {},
         kS14ReachingGrab,
         0x00100002,
         false,
         {},
         0,
         6,
         true},
        {"glide",
         0,
         [](u16 b) {
             return std::vector<u16>{kDown, kDownFwd, static_cast<u16>(kFwd | b)};
         },
         kLight,
         glideAgain,
         kS14Glide,
         0x000E0002,
         true,
         {},
         0,
         4,
         false},
        {"slide",
         0,
         [](u16 b) {
             return std::vector<u16>{kDown, kDownBack, static_cast<u16>(kBack | b)};
         },
         kLight,
         alternating,
         kS14Slide,
         0x000E0002,
         true,
         {},
         0,
         4,
         false},
        {"dash",
         0,
         [](u16) { return std::vector<u16>{kLightAll}; },
         {{kLightAll, 0}},
         alternating,
         kS14Dash,
         0x000E0002,
         false,
         {},
         0,
         8,
         false},
        {"long jump",
         0,
         [](u16) {
             return std::vector<u16>{kDown, kDown, kUp};
         },
         {{0, 0}},
         {},
         kS14LongJump,
         0x000E0002,
         false,
         {},
         0,
         2,
         false},
        {"button 15",
         0,
         [](u16) { return std::vector<u16>{kButton15}; },
         {{kButton15, 0}},
         {},
         kS14Button15,
         0x000E0002,
         false,
         {{0x1F, 0}},
         0x3B,
         4,
         false},
        {"pair move",
         1,
         [](u16 b) { return std::vector<u16>{b}; },
         {{kLightA | kHeavyA, 0}},
         {},
         kS14TimedModeActivation,
         0x00100002,
         false,
         {{34, 0}},
         43,
         4,
         false},
    };
    for (const Row& r : rows) {
        for (const auto& [button, strength] : r.presses) {
            SCOPED_TRACE(std::string(r.name) + " with " + std::to_string(button));
            place(r.level);
            // At 160 pixels the opponent stands in front and within the reaching grab's range,
            // which makes the hold in that row possible while the other moves must end without
            // one.
            setRec16(1, S14::kX, static_cast<u16>(rec16(0, S14::kX) - 160));
            setRec8(0, S14::kSetupPermission, 1);
            std::vector<u16> words = r.words(button);
            words.insert(words.end(), {0, 0});
            bool held = false;
            std::set<u8> phases;
            // Called on each frame of the run. Sub-states are collected only while the row's own
            // move is active, so those of a later move or of neutral cannot satisfy `reaches`.
            const CommandRun run = runCommand(words, r.during, [&] {
                held = held || rec16(1, S14::kRoutine) == 0x0602;
                if (commandMove() == r.move)
                    phases.insert(rec8(0, S14::kSubState));
            });
            ASSERT_EQ(run.move, r.move);
            EXPECT_EQ(run.state, r.state);
            if (r.strengthByButton) {
                EXPECT_EQ(run.strength, strength);
            }
            EXPECT_TRUE(run.ended) << run.shown.describe();
            EXPECT_TRUE(phases.count(r.reaches) != 0) << "never reached " << +r.reaches;
            if (r.move == kS14SecondBurst) {
                // Two, three or four of the stream by the strength the level chose.
                std::set<std::pair<u8, u8>> stream;
                // Strength 0 gives the subtypes 0 and 1, and strength 4 gives 0 to 3. The strength
                // is taken from the run because this command's buttons do not set it.
                for (u8 n = 0; n <= run.strength / 2 + 1; ++n)
                    stream.insert({0x18, n});
                EXPECT_EQ(run.shown.projectiles, stream) << run.shown.describe();
            } else {
                // The sets must be equal, so an empty set in a row also means that the move may
                // not show any projectile.
                EXPECT_EQ(run.shown.projectiles, r.projectiles) << run.shown.describe();
            }
            if (r.effect != 0) {
                EXPECT_TRUE(run.shown.effects.count(r.effect) != 0) << run.shown.describe();
            }
            EXPECT_EQ(held, r.holds);
            EXPECT_EQ(addressSpaceFaults().calls, 0u);
        }
    }
}

// The air commands from input: the landing press with all three heavy buttons late in a fall
// (move 4, its direction sign by the forward direction) and the dive more than 16 pixels up, each
// from a jump; both land and end free.
TEST_F(Slot14Test, TheAirCommandsFromInputStartInAJumpAndEndFree) {
    const struct {
        const char* name;
        u16 press;
        u8 move;
        u16 atMost; // pressed once falling at most this far above the floor
        u8 sign;
    } rows[] = {{"landing move", static_cast<u16>(kFwd | kHeavyAll), kS14LandingMove, 32, 1},
                {"landing move, back", static_cast<u16>(kBack | kHeavyAll), kS14LandingMove, 32, 0xFF},
                {"dive", static_cast<u16>(kDown | kHeavyB), kS14Dive, 60, 1},
                {"dive, back", static_cast<u16>(kDownBack | kHeavyB), kS14Dive, 60, 0xFF}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        place();
        ASSERT_EQ(play({kUp}), "");
        for (u32 i = 0; i < 120; ++i) {
            const u16 height = static_cast<u16>(rec16(0, S14::kY) - rec16(0, S14::kFloorY));
            // Waits for the first falling frame at or below the row's height. The speed is read as
            // signed, so the rise through the same height does not count, and the airborne flag
            // rules out the frames before take-off.
            if (rec8(0, S14::kAirborne) != 0 && static_cast<s16>(rec16(0, S14::kVertSpeed)) < 0 &&
                height <= r.atMost)
                break;
            ASSERT_EQ(play({0}), "");
        }
        ASSERT_EQ(play({r.press}), "");
        ASSERT_EQ(commandMove(), r.move);
        EXPECT_EQ(rec8(0, S14::kDirectionSign), r.sign);
        EXPECT_TRUE(untilNeutral(600));
        EXPECT_EQ(rec16(0, S14::kY), rec16(0, S14::kFloorY));
        EXPECT_EQ(addressSpaceFaults().calls, 0u);
    }
}

// Both ground throws from input next to the opponent: each lands its impact on the opponent and
// gives the player back.
TEST_F(Slot14Test, BothThrowsFromInputLandTheirImpactAndEndFree) {
    // 0x0300 is two light buttons and 0x3000 two heavy ones, pressed with forward at 30 pixels.
    // The loss of vitality shows that the throw went as far as its impact, not just that it began.
    for (const u16 buttons : {u16{0x0300}, u16{0x3000}}) {
        SCOPED_TRACE(buttons);
        place();
        setRec16(1, S14::kX, static_cast<u16>(rec16(0, S14::kX) - 30));
        const s16 vitality = static_cast<s16>(rec16(1, S14::kVitality));
        ASSERT_EQ(play({kFwd, static_cast<u16>(kFwd | buttons)}), "");
        ASSERT_EQ(rec16(0, S14::kRoutine), 0x0402) << "throwing";
        EXPECT_TRUE(untilNeutral(600));
        EXPECT_LT(static_cast<s16>(rec16(1, S14::kVitality)), vitality) << "the impact";
        EXPECT_EQ(addressSpaceFaults().calls, 0u);
    }
}

// The computer against an idle human with a script asking for the follow-up moves under each
// plan index (+0x83): every one admitted ends, and the presses its plans ask for are taken. Over
// fights from a few random states, as one fight may not draw every plan of moves.
TEST_F(Slot14Test, TheComputersFollowUpPlansEachEndTheirMoves) {
    // `ran` records each move together with the plan it had, and `taken` those in which a press
    // was accepted. Both are needed: a pair missing from `taken` says nothing unless `ran` shows
    // that it came up at all.
    std::set<std::pair<u8, u8>> taken; // (move, plan) whose press was taken
    std::set<std::pair<u8, u8>> ran;
    for (const u16 seed : {0x3141, 0x2718, 0x1414}) {
        SCOPED_TRACE(seed);
        // Builds the whole state again for each seed, so the three fights do not follow on from
        // one another and the seed alone makes them differ.
        SetUp();
        setRec8(0, S14::kCpuControlled, 1);
        write16(workRamGlobal(WorkRamGlobals::kRandomState), seed);
        InputTimeline idle;
        EXPECT_EQ(runWithMoveLimit(idle, 14400, 600,
                                   [&] {
                                       const int move = commandMove();
                                       if (move >= 0) {
                                           const u8 plan = rec8(0, S14::kPlanIndex) & 0x0F;
                                           ran.insert({static_cast<u8>(move), plan});
                                           // The flag is sampled on every frame, because a move
                                           // may clear it again when it goes on to its next stage.
                                           if (rec8(0, S14::kFollowUpTaken) != 0)
                                               taken.insert({static_cast<u8>(move), plan});
                                       }
                                       setRec16(0, S14::kGauge, 144);
                                       for (u32 n = 0; n < 2; ++n)
                                           if (static_cast<s16>(rec16(n, S14::kVitality)) < 60)
                                               setRec16(n, S14::kVitality, 144);
                                   }),
                  "");
        EXPECT_EQ(addressSpaceFaults().calls, 0u);
    }
    // Plan 2 presses at once, plan 1 never.
    for (const u8 move : {kS14RisingJump, kS14Glide, kS14Dash}) {
        EXPECT_TRUE(ran.count({move, 2}) != 0) << +move;
        EXPECT_TRUE(taken.count({move, 2}) != 0) << +move;
        EXPECT_TRUE(ran.count({move, 1}) != 0) << +move;
        EXPECT_FALSE(taken.count({move, 1}) != 0) << +move;
    }
}

TEST_F(Slot14Test, TwoComputerRunsAgreeBitForBit) {
    u32 longest = 0;
    ASSERT_EQ(computersFight(14, 0, longest), "");
    EXPECT_LT(longest, 600u);
    // Takes a copy of the memory before SetUp builds it anew. Equal memory at the end means that
    // nothing outside the board's state, such as an uninitialised value or the host's clock, has
    // influenced the fight.
    const std::vector<u8> first = boardMemory();
    SetUp();
    ASSERT_EQ(computersFight(14, 0, longest), "");
    EXPECT_TRUE(boardMemory() == first);
}

// --- set-up, movement and bad data ---

TEST_F(Slot14Test, TheSetUpHookAttachesItsObjectWhenOneIsFree) {
    place();
    setupAttachedPool();
    // Cleared first, so that a link other than 0 can only come from the hook. The object must
    // begin as a copy of the player's position and facing and name the record as its owner.
    setRec16(0, S14::kAttachedLink, 0);
    runOn(0, &slot14SetupHook);
    const u16 attached = rec16(0, S14::kAttachedLink);
    ASSERT_NE(attached, 0);
    const BoardAddress object = addressFromWord(attached);
    EXPECT_EQ(read8(object + AttachedField::kObjectType), 14);
    EXPECT_EQ(read8(object + AttachedField::kObjectSubtype), 14);
    EXPECT_EQ(read16(object + AttachedField::kOwner), wordFromAddress(record(0)));
    EXPECT_EQ(read32(object + AttachedField::kPosX), rec32(0, S14::kPosX));
    EXPECT_EQ(read32(object + AttachedField::kPosY), rec32(0, S14::kPosY));
    EXPECT_EQ(read8(object + AttachedField::kFacing), rec8(0, S14::kFacing));
    // Empties the pool by marking each object taken as active. The hook is then expected to leave
    // the marker in the link alone instead of writing 0.
    for (;;) {
        takeAttachedObject();
        if (gCpu.flagResult == 0)
            break;
        write8(gCpu.A4 + AttachedField::kActive, 1);
    }
    setRec16(0, S14::kAttachedLink, 0x1234);
    runOn(0, &slot14SetupHook);
    EXPECT_EQ(rec16(0, S14::kAttachedLink), 0x1234) << "none free: unchanged";
}

TEST_F(Slot14Test, ItWalksForwardAtThreeAndAHalfAndBackAtTwoAndAHalfAtLevel0) {
    // Record 0 on the left facing 1: forward is toward larger x.
    pair(14, 0, 544, 736);
    // pair() is used directly here to swap the sides, so the level that place() normally sets has
    // to be written by hand.
    setRec8(0, S14::kGaugeLevel, 0);
    // The direction names are those of a record facing 0. Here the facing is 1, so kBack is the
    // forward direction and gives +3.5, and kFwd walks back at -2.5.
    for (const auto& [word, perFrame] : {std::pair<u16, s32>{kBack, 0x38000}, {kFwd, -0x28000}}) {
        SCOPED_TRACE(word);
        // Three frames are played before measuring, so that the change from standing to walking is
        // over and the fourth frame shows the steady speed.
        play({word, word, word});
        const u32 x = rec32(0, S14::kPosX);
        play({word});
        EXPECT_EQ(static_cast<s32>(rec32(0, S14::kPosX) - x), perFrame);
    }
}

TEST_F(Slot14Test, ItsJumpTablesHoldTheSlotsValuesByLevel) {
    // The forward jump set (vx, vy, ax, ay) at level 0, another level and level -1.
    const struct {
        // Tables 0 and 1 hold the same values, while table 2 for level -1 moves at 7.5 instead of
        // 4.0 and has the stronger gravity of 0xFFFFA600 in place of 0xFFFFB000.
        u32 table;
        u32 values[4];
    } rows[] = {{0, {0x00040000, 0x00074000, 0xFFFFFB00, 0xFFFFB000}},
                {1, {0x00040000, 0x00074000, 0xFFFFFB00, 0xFFFFB000}},
                {2, {0x00078000, 0x00074000, 0xFFFFFB00, 0xFFFFA600}}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.table);
        // A table takes 2048 bytes, a slot 64 of them and a jump set 16, four longs each. The
        // forward set is number 3, so for table 2 the offset is 4096 + 896 + 48 = 5040.
        const BoardAddress set = convertedDataAddress(kPlayersDataSectionOffset + PlayersData::kJumpTables +
                                                      2048 * r.table + 64 * 14 + 16 * 3);
        for (u32 i = 0; i < 4; ++i)
            EXPECT_EQ(read32(set + 4 * i), r.values[i]) << i;
    }
}

TEST_F(Slot14Test, AMovePastItsTableIsCountedAndDoesNothing) {
    place();
    // 0x1E is the first number after the last move, 0x1C. The dispatcher must count one fault and
    // leave the state long as it was, so the record is neither moved on nor sent to neutral.
    startMove(0x1E, 0);
    const u32 state = rec32(0, S14::kRoutine), before = addressSpaceFaults().calls;
    {
        BadJumpAssertionsOff off;
        runOn(0, &slot14MoveDispatch);
    }
    EXPECT_EQ(addressSpaceFaults().calls, before + 1);
    EXPECT_EQ(rec32(0, S14::kRoutine), state);
    clearAddressSpaceFaults();
    {
        const board::BadJumpAssertionsOn asserting;
        EXPECT_DEATH(runOn(0, &slot14MoveDispatch), "slot 14");
    }
}

} // namespace
} // namespace slot14_test
