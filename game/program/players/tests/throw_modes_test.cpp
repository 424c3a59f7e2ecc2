/*
 * Drives the thrown mode, the timed damage and the recovery roll one frame at a time on two player
 * records, and checks the state each frame leaves behind. A test places the records, runs a
 * routine through runOn for one record, then reads that record, its opponent, the globals and the
 * queued sounds. The expected frame counts depend on the window being counted on the very frame
 * that opens it. Random outcomes are made repeatable by choosing the generator state before the
 * draw.
 */
#include "game/program/base/work_ram_globals.h"
#include "game/program/players/damage_fields.h"
#include "game/program/players/damage_mode.h"
#include "game/program/players/grabs.h"
#include "game/program/players/neutral_character.h"
#include "game/program/players/player_core.h"
#include "game/program/players/tests/hit_fixture.h"

#include <algorithm>
#include <tuple>

namespace {

using namespace board;
using namespace fight;

constexpr u32 kWindow = board::ThrowField::kWindow;
constexpr u32 kRollSteps = board::ThrowField::kRollSteps;
constexpr u32 kEscapeInput = board::PlayerField::kEscapeInput;
// These three bytes run the timed damage together: ticks still due, frames until the next one, and
// the value that countdown is reloaded with. A zero in kFramesToTick means no timed damage is
// under way.
constexpr u32 kTicksLeft = board::PlayerField::kTimedDamageA;
constexpr u32 kFramesToTick = board::PlayerField::kTimedDamageB;
constexpr u32 kPeriod = board::PlayerField::kTimedDamageC;
constexpr u32 kKnockOutValue = board::PlayerField::kTimedDamageValue;
constexpr u32 kDamagePerTick = board::PlayerField::kTimedDamagePerTick;

// Each helper call runs one routine once on one record, so the loop counts in the tests are frame
// counts.
class ThrowModesTest : public HitTest {
protected:
    void SetUp() override {
        HitTest::SetUp();
        freshPair(544, 584);
        // Emptying the ring here means queued() finds sounds requested since the test began.
        clearSoundRequestRing();
    }
    // Record 0 holds record 1: record 1 is in the thrown mode, before its first frame.
    static void grabRecord1() {
        // This runs on record 0, the thrower, yet the check is on record 1, because starting a
        // throw writes the victim's state long.
        runOn(0, &startThrowAtOnce);
        ASSERT_EQ(rec32(1, F::kRoutine), 0x00000602u);
    }
    // One frame of record 1's thrown mode with these inputs of its own.
    static void thrownFrame(u16 direction = 0, u8 pressedHigh = 0) {
        setRec16(1, F::kDirectionInput, direction);
        // The button groups sit in the high byte of the word, which the escape test reads as a
        // byte of its own, hence the shift by 8.
        setRec16(1, F::kPressedButtons, static_cast<u16>(pressedHigh << 8));
        runOn(1, &runThrownMode);
    }
    // An escape both raises the input flag and clears the knocked-out byte, so the two are checked
    // together.
    static bool escaped() {
        return rec8(1, kEscapeInput) == 1 && rec8(1, board::PlayerField::kKnockedOut) == 0;
    }
    // Record 1 with timed damage under way.
    static void timedDamage(s16 vitality, u16 perTick, u8 ticksLeft, u8 framesToTick, u8 period) {
        setRec16(1, F::kVitality, static_cast<u16>(vitality));
        setRec16(1, kDamagePerTick, perTick);
        setRec8(1, kTicksLeft, ticksLeft);
        setRec8(1, kFramesToTick, framesToTick);
        setRec8(1, kPeriod, period);
        // The tick routine returns at once while this byte is 0, so every timed damage set up here
        // needs it set.
        setRec8(1, board::PlayerField::kOnScreen, 1);
    }
    static void tick(u32 frames = 1) {
        for (u32 i = 0; i < frames; ++i)
            runOn(1, &tickDamageOverTime);
    }
    static bool queued(u32 code) {
        const std::vector<u32> codes = queuedSoundCodes();
        return std::find(codes.begin(), codes.end(), code) != codes.end();
    }
};

// The window opens at 8 and loses one each frame before the input is looked at. A press on frame 8
// is seen as the count goes from 1 to 0 and still works; on frame 9 the count is already 0 and
// nothing is tested.
TEST_F(ThrowModesTest, AHumanEscapesInAnyOfTheEightFramesOfTheWindowAndNotAfter) {
    for (u32 pressAt = 1; pressAt <= 9; ++pressAt) {
        SCOPED_TRACE(pressAt);
        freshPair(544, 584);
        grabRecord1();
        for (u32 frame = 1; frame <= 9; ++frame) {
            if (frame == pressAt)
                thrownFrame(0x0001, 0x03); // back and two punches
            else
                thrownFrame();
            // Nothing in the window clears the flag again, so an escape made on frame 3 must still
            // show on frames 4 to 9.
            EXPECT_EQ(escaped(), pressAt <= 8 && frame >= pressAt) << "frame " << frame;
        }
        EXPECT_EQ(rec8(1, kWindow), 0);
    }
}

TEST_F(ThrowModesTest, OnlyTwoOrThreeButtonsOfOneGroupWithADirectionEscape) {
    // Each group has one half of the button byte. 0x11 takes one button from each half and 0x33
    // takes two from each, and both fail because the pressed buttons must lie in a single half.
    for (const auto& [direction, buttons, escapes] : {
             std::tuple<u16, u8, bool>{0x0002, 0x03, true},
             {0x0001, 0x07, true},
             {0x0001, 0x70, true},
             {0x0002, 0x50, true},
             {0x0001, 0x11, false}, // a punch and a kick
             {0x0001, 0x01, false},
             {0x0001, 0x33, false},
             {0x0004, 0x03, false}, // down is no horizontal direction
             {0x0000, 0x07, false},
         }) {
        SCOPED_TRACE(testing::Message() << std::hex << direction << " " << int(buttons));
        freshPair(544, 584);
        grabRecord1();
        thrownFrame(direction, buttons);
        EXPECT_EQ(escaped(), escapes);
    }
}

TEST_F(ThrowModesTest, AComputerIsTestedOnTheEighthFrameOnlyWithOneDraw) {
    // Generator states whose next draw passes or fails the escape chance of power level 16 (9/32).
    u16 pass = 0, fail = 0;
    // The search starts at 1 so that 0 can mean "not found yet". The conditional picks which
    // variable receives the seed, and the loop stops once both have one.
    for (u16 seed = 1; pass == 0 || fail == 0; ++seed) {
        setGlobal16(WorkRamGlobals::kRandomState, seed);
        ((peekRandom() & 31) < 9 ? pass : fail) = seed;
    }
    for (const auto& [seed, escapes] : {std::pair<u16, bool>{pass, true}, {fail, false}}) {
        freshPair(544, 584);
        setRec8(1, F::kCpuControlled, 1);
        grabRecord1();
        setGlobal16(WorkRamGlobals::kRandomState, seed);
        for (u32 frame = 1; frame <= 7; ++frame) {
            // These inputs would free a human on the first frame; for a computer they must change
            // nothing and leave the generator untouched.
            thrownFrame(0x0001, 0x03);
            EXPECT_EQ(randomState(), seed) << "no draw on frame " << frame;
        }
        EXPECT_FALSE(escaped());
        // This is computed before the frame runs, from the seed that is still in place, so it
        // predicts the generator state after exactly one draw.
        const u16 afterOne = stateAfterDraws(1);
        // No input is given on the eighth frame: the draw alone decides for a computer.
        thrownFrame();
        EXPECT_EQ(randomState(), afterOne);
        EXPECT_EQ(escaped(), escapes);
        thrownFrame();
        EXPECT_EQ(randomState(), afterOne) << "the window is closed";
    }
}

TEST_F(ThrowModesTest, TheFirstFrameHeldPaysTheDrainingGaugeAndMarksTheRoundsFirstThrow) {
    // With fight state 6 a throw on side 1 also charges record 0. The gauges are chosen to show
    // both results: 50 - 72 is held at 0, and 100 - 72 leaves 28.
    setGlobal16(WorkRamGlobals::kFightState, 6);
    setRec8(1, F::kGaugeDrainTimer, 30);
    setRec8(1, F::kGaugeModeActive, 1);
    setRec16(1, F::kGauge, 50);
    setRec16(0, F::kGauge, 100);
    setRec8(1, board::PlayerField::kInvulnerableTimer, 3);
    grabRecord1();
    thrownFrame();
    EXPECT_EQ(rec8(1, F::kSubState), 2);
    EXPECT_EQ(rec8(1, kWindow), 7) << "eight frames, the first one run at once";
    EXPECT_EQ(rec8(1, F::kGaugeDrainTimer), 0);
    EXPECT_EQ(rec8(1, F::kGaugeModeActive), 0);
    EXPECT_EQ(rec16(1, F::kGauge), 0) << "72 off, not below 0";
    EXPECT_EQ(rec16(0, F::kGauge), 28) << "side 1 pays the shared gauge too";
    EXPECT_EQ(rec8(1, board::PlayerField::kInvulnerableTimer), 0);
    EXPECT_EQ(global8(WorkRamGlobals::kFirstHitDone), 0xFF);
    EXPECT_TRUE(queued(0x741)) << "side 1's throw sound";
    // The routine is run again for the record address it leaves in A0, the same way the thrown
    // mode finds where to write the event code.
    runOn(1, &bothSidesAllowed);
    EXPECT_EQ(read8(gCpu.A0 + board::PlayerField::kEventCode), 8) << "in the record the side's team names";
    // The next throw of the round marks nothing.
    write8(gCpu.A0 + board::PlayerField::kEventCode, 0);
    freshPair(544, 584);
    // The global that marks the first throw is still set from the throw above, so this one must
    // leave both event codes at 0.
    grabRecord1();
    thrownFrame();
    EXPECT_EQ(rec8(0, board::PlayerField::kEventCode) | rec8(1, board::PlayerField::kEventCode), 0);
}

// 10 - 10 gives 0, which is not a knock-out, since that needs vitality below 0. The second tick
// would give -10 and is stored as -1.
TEST_F(ThrowModesTest, TimedDamageToExactlyZeroDoesNotKnockOutAndTheNextTickDoes) {
    timedDamage(10, 10, 2, 1, 60);
    setRec8(1, kKnockOutValue, 13);
    tick();
    EXPECT_EQ(vitality(1), 0);
    EXPECT_EQ(rec8(1, board::PlayerField::kLastTickDamage), 10) << "the last tick's damage";
    EXPECT_EQ(rec32(1, F::kRoutine), 0x00000002u) << "still standing";
    EXPECT_EQ(rec8(1, kTicksLeft), 1);
    EXPECT_EQ(rec8(1, kFramesToTick), 60);
    // The countdown was reloaded with 60, so 59 frames bring it to 1 without damage and the next
    // frame is the tick.
    tick(59);
    EXPECT_EQ(vitality(1), 0);
    tick();
    EXPECT_EQ(vitality(1), -1) << "the knock-out value, not -10";
    EXPECT_EQ(rec32(1, F::kRoutine), 0x00000202u);
    EXPECT_EQ(rec8(1, board::PlayerField::kReactionKind), 13);
    EXPECT_EQ(rec8(1, board::PlayerField::kKnockedOut), 1);
    EXPECT_EQ(rec8(0, board::PlayerField::kFinishKind), 13);
    // The paid strength is twice the knock-out value less 20: 13 * 2 - 20 = 6.
    EXPECT_EQ(rec8(0, PlayerField::kPaidStrength), 6);
    EXPECT_EQ(rec8(1, kTicksLeft) | rec8(1, kFramesToTick) | rec8(1, kPeriod), 0);
    EXPECT_EQ(gCpu.D0, 1u) << "the knock-out effect started";
    ASSERT_EQ(effectsOfType(6).size(), 1u);
    EXPECT_EQ(effectsOfType(6)[0].subtype, 0);
}

TEST_F(ThrowModesTest, ATickLargerThanWhatIsLeftStopsVitalityAtMinusOne) {
    // A knock-out while holding the opponent also lets it go.
    setRec8(1, F::kHoldingOpponent, 1);
    setRec8(0, F::kHoldingOpponent, 0xFF);
    setRec8(0, board::PlayerField::kLargeKnockOut, 1);
    timedDamage(5, 30, 3, 1, 20);
    // 5 - 30 is -25, stored as -1, so a large tick ends in the same vitality as a small one.
    tick();
    EXPECT_EQ(vitality(1), -1);
    EXPECT_EQ(rec32(0, F::kRoutine), 0x00020202u);
    EXPECT_EQ(rec8(0, board::PlayerField::kDamageClass), 4);
    EXPECT_EQ(rec8(0, board::PlayerField::kReactionKind), 15);
    EXPECT_EQ(rec8(0, F::kHoldingOpponent) | rec8(1, F::kHoldingOpponent), 0);
    EXPECT_EQ(rec8(0, board::PlayerField::kPushDirection), 0) << "its facing 1, turned";
    ASSERT_EQ(effectsOfType(6).size(), 1u);
    EXPECT_EQ(effectsOfType(6)[0].subtype, 8) << "the opponent's large knock-out";
}

TEST_F(ThrowModesTest, TheLastPeriodEndsTwentyFourFramesInWithADizzyFall) {
    timedDamage(100, 4, 1, 1, 60);
    tick();
    EXPECT_EQ(vitality(1), 96);
    EXPECT_EQ(rec8(1, kTicksLeft), 0) << "the last period";
    // The reload of 60 has dropped to 37 here, 23 frames into the period. One frame later it is 24
    // frames in, and the fall starts without another tick.
    tick(23);
    EXPECT_EQ(rec32(1, F::kRoutine), 0x00000002u);
    EXPECT_EQ(rec8(1, kFramesToTick), 37);
    tick();
    EXPECT_EQ(vitality(1), 96) << "no last tick";
    EXPECT_EQ(rec32(1, F::kRoutine), 0x00000202u);
    EXPECT_EQ(rec8(1, board::PlayerField::kReactionKind), 13);
    EXPECT_EQ(rec8(1, board::PlayerField::kStunned), 1);
    EXPECT_EQ(rec8(1, board::PlayerField::kKnockedOut), 1);
    EXPECT_EQ(rec8(1, board::PlayerField::kPushDirection), 1) << "the opponent's facing";
    EXPECT_EQ(rec8(1, kTicksLeft) | rec8(1, kFramesToTick) | rec8(1, kPeriod), 0);
    EXPECT_TRUE(queued(0x203)) << "the opponent's side sound";
    EXPECT_TRUE(effectsOfType(6).empty());
    // A period shorter than 24 frames ends at its last tick instead.
    timedDamage(100, 4, 0, 9, 9);
    tick(8);
    EXPECT_EQ(rec8(1, kFramesToTick), 1);
    // The first fall left 0x202 in the state long. Standing the record up again makes the last
    // check prove that this tick started a new fall.
    setRec32(1, F::kRoutine, 0x00000002);
    tick();
    EXPECT_EQ(vitality(1), 96);
    EXPECT_EQ(rec32(1, F::kRoutine), 0x00000202u);
}

TEST_F(ThrowModesTest, TimedDamageWaitsWhileTheRoundOrThePlayerIsHeld) {
    // A zero in `global` or `field` means the case leaves that one alone, so each case has a
    // single cause for holding the damage back.
    struct Case {
        s32 global;
        u32 field;
        u32 stateLong;
    };
    for (const Case& c : {Case{WorkRamGlobals::kTimeOver, 0, 2}, Case{WorkRamGlobals::kFightInactive, 0, 2},
                          Case{WorkRamGlobals::kChallengerInterrupt, 0, 2}, Case{0, F::kExclusiveRun, 2},
                          Case{0, 0, 0x00000602}, Case{0, 0, 0x00020402}}) {
        freshPair(544, 584);
        timedDamage(100, 4, 3, 1, 60);
        if (c.global != 0)
            setGlobal8(c.global, 1);
        if (c.field != 0)
            setRec8(1, c.field, 1);
        setRec32(1, F::kRoutine, c.stateLong);
        tick();
        // The countdown must stay at 1, not merely spare the vitality: held damage is postponed,
        // not lost.
        EXPECT_EQ(rec8(1, kFramesToTick), 1) << c.global << " " << c.field << " " << c.stateLong;
        EXPECT_EQ(vitality(1), 100);
        // The global is put back so that the next case is not held by this one.
        if (c.global != 0)
            setGlobal8(c.global, 0);
    }
    freshPair(544, 584);
    timedDamage(100, 4, 3, 1, 60);
    setRec8(1, board::PlayerField::kOnScreen, 0);
    tick();
    EXPECT_EQ(vitality(1), 100) << "byte +0x01 clear";
}

// The roll from a fall near the floor: record 0 (facing +x) a few pixels up, falling.
class RecoveryRollTest : public ThrowModesTest {
protected:
    static void fallingRoll(u8 slot, u8 backward) {
        PlayerRecordBuilder(0).slot(slot).x(544).y(44).facing(1).opponent(1).build();
        setRec32(0, F::kRoutine, 0x00001002);
        setRec8(0, F::kAirborne, 1);
        setRec32(0, F::kVelX, 0);
        // Speeds are 16.16 fixed point, so this is four pixels a frame downwards. The landing is
        // accepted only with a negative vertical speed.
        setRec32(0, F::kVelY, static_cast<u32>(-0x40000));
        setRec8(0, board::PlayerField::kRollBackward, backward);
    }
    // Frames until the roll stands the player up crouching, with `held` on the stick.
    static u32 rollFrames(u16 held, s32& travelled) {
        setRec16(0, F::kDirectionInput, held);
        const s16 start = static_cast<s16>(rec16(0, F::kX));
        for (u32 frame = 1; frame <= 200; ++frame) {
            runOn(0, &runRecoveryMode);
            if (rec32(0, F::kRoutine) == 0x04000002u) {
                travelled = static_cast<s16>(rec16(0, F::kX)) - start;
                return frame;
            }
        }
        return 0;
    }
};

TEST_F(RecoveryRollTest, TheLandingStartsTheRollAtTheSlotsSpeed) {
    // The stored speeds are negative and meant for facing 0. With facing 1 the sign turns once, so
    // slot 0 gives 6; rolling backward turns it again, so slot 16 goes from -4 to 4 and back to
    // -4.
    for (const auto& [slot, backward, speed, animation] : {
             std::tuple<u8, u8, s32, u32>{0, 0, 6, 30},
             {6, 0, 5, 30},
             {16, 1, -4, 31},
             {21, 0, 3, 30},
         }) {
        SCOPED_TRACE(int(slot));
        fallingRoll(slot, backward);
        runOn(0, &runRecoveryMode);
        EXPECT_EQ(rec8(0, F::kAction), 0) << "still above the floor";
        runOn(0, &runRecoveryMode);
        EXPECT_EQ(rec8(0, F::kAction), 4);
        EXPECT_EQ(rec16(0, F::kY), rec16(0, F::kFloorY));
        EXPECT_EQ(rec8(0, F::kAirborne), 0);
        EXPECT_EQ(rec8(0, board::PlayerField::kHitTestDelay), 5);
        EXPECT_EQ(static_cast<s32>(rec32(0, F::kVelX)), speed * 65536);
        EXPECT_EQ(rec8(0, kWindow), 4);
        EXPECT_EQ(rec8(0, kRollSteps), 12);
        // The animation table begins with 16-bit offsets from its own start, so entry 30 is the
        // word at byte 60.
        const BoardAddress table0 = rec32(0, F::kAnimationTable0);
        EXPECT_EQ(rec32(0, F::kFramePointer), table0 + read16(table0 + 2 * animation));
    }
}

TEST_F(RecoveryRollTest, ForwardAloneKeepsRollingForFourCyclesAndAnythingElseStopsAfterTwo) {
    // The landing frame, 12 frames of pause, then cycles of three frames of two; the last frame of
    // the last cycle stands the player up instead of moving it.
    for (const auto& [held, cycles] :
         {std::pair<u16, u32>{0x0002, 4}, {0x0000, 2}, {0x0001, 2}, {0x0006, 2}}) {
        SCOPED_TRACE(held);
        fallingRoll(0, 0);
        runOn(0, &runRecoveryMode); // in the air
        s32 travelled = 0;
        const u32 frames = rollFrames(held, travelled);
        ASSERT_NE(frames, 0u);
        // Four cycles take 1 + 12 + 24 = 37 frames and two take 25. One rolling frame does not
        // move, so the distances are 6 * 23 = 138 and 6 * 11 = 66 pixels.
        EXPECT_EQ(frames, 1 + 12 + 6 * cycles);
        EXPECT_EQ(travelled, 6 * static_cast<s32>(6 * cycles - 1)) << "six pixels a rolling frame";
        EXPECT_EQ(rec8(0, F::kCrouchPosture), 1);
        EXPECT_EQ(rec8(0, board::PlayerField::kKnockedOut), 0);
    }
}

} // namespace
