/*
 * Puts record 1 into the damage state by writing its bytes directly, runs the damage routines on
 * it and checks the bytes, position and picture they leave. In kRoutine the top byte is the sub
 * state and the next one the action, so 0x04020202 starts at sub state 4 of action 2 without
 * playing what leads there. Routines called alone take inputs and leave answers in the shared gCpu
 * registers, and random draws come from one state in work RAM. Loops therefore rewrite the bytes
 * that matter before each pass. The last test runs whole battle frames instead.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/players/damage_fields.h"
#include "game/program/players/damage_mode.h"
#include "game/program/players/player_core.h"
#include "game/program/players/players_data.h"
#include "game/program/players/tests/hit_fixture.h"

#include <tuple>

namespace {

using namespace board;
using namespace fight;

// Also bounds the search in picture(), so it has to stay above the highest picture number a test
// expects, which is 47.
constexpr u32 kPictures = 64;

// The damage mode on record 1, hit by record 0; every animation of the neutral column is a picture
// of its own, so a test can tell which one the player shows.
class DamageModeTest : public HitTest {
protected:
    void SetUp() override {
        // The base set-up comes first, since the table, the character and the pair are built on
        // top of it. All four table slots get the same table, so a picture number means the same
        // animation whichever slot the player reads.
        HitTest::SetUp();
        AnimationTableBuilder table;
        for (u32 n = 0; n < kPictures; ++n)
            table.animation(FrameBuilder().plain(3).last(3));
        mTable = table.build();
        FixtureCharacter(0).animationTables(mTable, mTable, mTable, mTable);
        // 600 is the x of record 1, the start from which the slide and knock-back checks measure.
        freshPair(544, 600);
        setRec8(1, F::kAttackerSlot, 1);
    }
    // The picture record `n` shows, or -1.
    s32 picture(u32 n) const {
        // The table opens with one 16-bit offset per animation, counted from the table's own
        // start, so the sum is the address of an animation's first frame. A pointer to a later
        // frame matches none of them and gives -1.
        const u32 frame = rec32(n, F::kFramePointer);
        for (u32 p = 0; p < kPictures; ++p)
            if (mTable + read16(mTable + 2 * p) == frame)
                return static_cast<s32>(p);
        return -1;
    }
    // Record 1 as the hit system leaves it: the damage state with the reaction bytes.
    static void hitWith(u8 kind, u8 hitStop, u8 counter = 0) {
        // Action 0, sub state 0: the next frame chooses the reaction from the bytes written below.
        // Further bytes a test needs go in after this call and before frame1().
        setRec32(1, F::kRoutine, 0x00000202);
        setRec8(1, board::PlayerField::kReactionKind, kind);
        setRec8(1, F::kHitStopTimer, hitStop);
        setRec8(1, board::PlayerField::kCounterHit, counter);
    }
    // Runs the damage mode alone, so no other part of a battle frame moves the record between two
    // checks.
    static void frame1() { runOn(1, &runDamageMode); }
    // A generator state whose next draw, AND 31, satisfies `want`.
    static void seedDraw(bool (*want)(u8)) {
        // Tries the states from 1 to 0xFFFF and leaves the first match in place, so the next draw
        // of the code under test is the one wanted. The parameter is a plain function pointer, so
        // a lambda passed here can't capture anything.
        for (u32 s = 1; s < 0x10000; ++s) {
            setGlobal16(WorkRamGlobals::kRandomState, static_cast<u16>(s));
            if (want(peekRandom() & 31))
                return;
        }
        // FAIL returns from this helper alone; the calling test carries on with the last state
        // tried.
        FAIL() << "no generator state gives the draw";
    }
    BoardAddress mTable = 0;
};

TEST_F(DamageModeTest, GroundReactionsShowTheirPictureAndTheCounterHitOneAfter) {
    // Kind 5 shows both halves of the rule: picture 3 for an ordinary hit, 4 with the counter byte
    // set. Kinds 0, 5, 11, 19 and 23 all end in damage class 0, so the picture is what tells them
    // apart.
    for (const auto& [kind, counter, shown] :
         {std::tuple<u8, u8, s32>{5, 1, 4}, {5, 0, 3}, {0, 0, 1}, {11, 1, 10}, {19, 1, 3}, {23, 1, 6}}) {
        freshPair(544, 600);
        hitWith(kind, 5, counter);
        frame1();
        EXPECT_EQ(picture(1), shown) << int(kind) << " counter " << int(counter);
        EXPECT_EQ(rec8(1, board::PlayerField::kDamageClass), 0);
        EXPECT_EQ(rec8(1, F::kSubState), 2) << "hit stop next";
    }
}

// The routine rewrites the kind byte itself, so code that reads it later sees 12 and not 15, 28 or
// 29. With kKnockedOut set the kind stays as it was and the class becomes 8 instead of 6.
TEST_F(DamageModeTest, LaunchKindsOnALivingStandingPlayerBecomeTheDropOnItsFeet) {
    for (u8 kind : {15, 28, 29}) {
        freshPair(544, 600);
        hitWith(kind, 5);
        frame1();
        EXPECT_EQ(rec8(1, board::PlayerField::kReactionKind), 12) << int(kind);
        EXPECT_EQ(rec8(1, board::PlayerField::kKnockbackRow), 0x16);
        EXPECT_EQ(rec8(1, board::PlayerField::kDamageClass), 6);
        EXPECT_EQ(picture(1), 24) << "the picture of kind 12";
        EXPECT_EQ(rec8(1, F::kAirborne), 0xFF);
        // Knocked down already: the knock-down instead.
        freshPair(544, 600);
        hitWith(kind, 5);
        setRec8(1, board::PlayerField::kKnockedOut, 1);
        frame1();
        EXPECT_EQ(rec8(1, board::PlayerField::kDamageClass), 8) << int(kind);
        EXPECT_EQ(rec8(1, board::PlayerField::kReactionKind), kind);
    }
}

// With a hit stop of 2, frame 1 starts the reaction, frames 2 and 3 hold it, frame 4 switches to
// picture 47 and action 2, and frame 5 is the first to run the class. Running the class already in
// frame 4 would fail the sub state check.
TEST_F(DamageModeTest, TheBounceKindShowsItsTablePictureAtTheEndOfHitStopAndStartsTheClassNextFrame) {
    hitWith(0x21, 2);
    frame1();
    EXPECT_EQ(picture(1), 6);
    frame1();
    frame1();
    EXPECT_EQ(picture(1), 6) << "still in hit stop";
    EXPECT_EQ(rec8(1, F::kAction), 0);
    frame1();
    EXPECT_EQ(picture(1), 47);
    EXPECT_EQ(rec8(1, F::kAction), 2);
    EXPECT_EQ(rec8(1, F::kSubState), 0) << "the class has not run";
    frame1();
    EXPECT_EQ(rec8(1, F::kSubState), 2) << "the knock-down flight started";
}

// Kind 3 gets through start, hit stop and the first class step in a single frame, so the player
// has already moved when it ends. Kind 12 stops after the start, still in action 0.
TEST_F(DamageModeTest, AFloorHitWithoutHitStopReachesItsClassInTheFirstFrame) {
    hitWith(3, 0);
    frame1();
    EXPECT_EQ(rec8(1, F::kAction), 2);
    EXPECT_EQ(rec8(1, F::kSubState), 2) << "the standing slide ran";
    EXPECT_NE(static_cast<s16>(rec16(1, F::kX)), 600);
    // An air reaction with hit stop 0 waits a frame.
    freshPair(544, 600);
    hitWith(12, 0);
    frame1();
    EXPECT_EQ(rec8(1, F::kAction), 0);
    EXPECT_EQ(rec8(1, F::kSubState), 2);
}

TEST_F(DamageModeTest, ABlockNearTheGuardLimitWarnsOnTheFloorOnlyAndAFullMeterDoesNotCrush) {
    struct Case {
        u8 damage;
        bool inAir;
        bool warning;
    };
    // Against a limit of 40 the warning begins at 24, which is 16 short of it; 23 gives none. A
    // meter of exactly 40 still only warns, and in the air neither 24 nor 40 does.
    for (const Case& c : {Case{24, false, true}, Case{23, false, false}, Case{40, false, true},
                          Case{24, true, false}, Case{40, true, false}}) {
        freshPair(544, 600);
        // The effects are counted exactly, so the pool is set up again in each pass to keep an
        // earlier warning out of the count.
        setupEffectPool();
        // Kind 0xFF marks a block instead of a hit; it leads to class 2 on the floor and class 4
        // in the air.
        hitWith(0xFF, 5);
        setRec8(1, F::kGuardLimit, 40);
        setRec8(1, board::PlayerField::kGuardDamage, c.damage);
        if (c.inAir)
            setRec8(1, F::kAirborne, 1);
        frame1();
        EXPECT_EQ(effectsOfType(64).size(), c.warning ? 1u : 0u) << int(c.damage) << " air " << c.inAir;
        EXPECT_EQ(rec8(1, F::kPaletteEffect), c.warning ? 0x1A : 0);
        EXPECT_EQ(rec8(1, F::kStunRecovery), 0) << "at the limit: no crush";
        EXPECT_EQ(rec8(1, board::PlayerField::kDamageClass), c.inAir ? 4 : 2);
        EXPECT_EQ(picture(1), c.inAir ? 18 : 12);
        EXPECT_EQ(rec8(1, board::PlayerField::kBlockStreak), 1);
    }
}

// 41 against 40 is the smallest excess. The crush empties the meter, counts itself, lowers the
// limit and starts the recovery time, on the floor and in the air alike, and it replaces the
// warning effect.
TEST_F(DamageModeTest, AMeterPastItsLimitCrushesTheGuard) {
    for (bool inAir : {false, true}) {
        freshPair(544, 600);
        hitWith(0xFF, 5);
        setRec8(1, F::kGuardLimit, 40);
        setRec8(1, board::PlayerField::kGuardDamage, 41);
        setRec8(1, F::kAirborne, inAir ? 1 : 0);
        frame1();
        EXPECT_EQ(rec8(1, board::PlayerField::kGuardDamage), 0);
        EXPECT_EQ(rec8(1, board::PlayerField::kGuardCrushCount), 1);
        EXPECT_NE(rec8(1, F::kStunRecovery), 0);
        EXPECT_LT(rec8(1, F::kGuardLimit), 40);
        EXPECT_TRUE(effectsOfType(64).empty());
    }
}

TEST_F(DamageModeTest, TheCrushCutsTheLimitNotBelowSixteenAndANegativeSumTakesTheFirstRow) {
    // Crush class 1, a lead of 3 (-4) and a draw of 0: a sum of 4 cuts 12 for 72 frames.
    seedDraw([](u8 r) { return r >= 8; });
    setRec8(1, F::kGuardLimit, 20);
    // The crush being run counts too: 2 becomes 3 against the opponent's 0, the lead of 3 named
    // above. The limit would fall from 20 to 8, so the floor of 16 takes effect.
    setRec8(1, board::PlayerField::kGuardCrushCount, 2);
    runOn(1, &crushGuard);
    EXPECT_EQ(rec8(1, F::kGuardLimit), 16);
    EXPECT_EQ(rec8(1, F::kStunRecovery), 72);
    // Crush class 0, the lead and the -4 draw: 4 - 4 - 4 is negative, the row of 8 or more.
    FixtureCharacter(0).data(CharacterRow::crushClassRow, 0);
    seedDraw([](u8 r) { return r == 0; });
    setRec8(1, F::kGuardLimit, 60);
    setRec8(1, board::PlayerField::kGuardCrushCount, 2);
    setRec8(1, board::PlayerField::kLastGuardDamage, 0);
    runOn(1, &crushGuard);
    // The row for 8 or more cuts 20, hence 60 to 40, and gives 84 frames, the same time as a lead
    // of 0 in the loop below.
    EXPECT_EQ(rec8(1, F::kGuardLimit), 40);
    EXPECT_EQ(rec8(1, F::kStunRecovery), 84);
    // A lead of 1 takes one from the sum, a lead of 2 two: 7 and 6 of crush class 1's 8.
    for (const auto& [lead, time] : {std::pair<u8, u8>{1, 78}, {2, 72}, {0, 84}}) {
        FixtureCharacter(0).data(CharacterRow::crushClassRow, 1);
        seedDraw([](u8 r) { return r >= 8; });
        setRec8(1, F::kGuardLimit, 60);
        // The routine adds the current crush before comparing, so a stored lead + 1 ends at lead +
        // 2, against the 2 given to record 0. For a lead of 1 that is 3 against 2, a sum of 7 and
        // 78 frames.
        setRec8(1, board::PlayerField::kGuardCrushCount, static_cast<u8>(lead + 1));
        setRec8(0, board::PlayerField::kGuardCrushCount, 2);
        setRec8(1, board::PlayerField::kLastGuardDamage, 0);
        runOn(1, &crushGuard);
        EXPECT_EQ(rec8(1, F::kStunRecovery), time) << int(lead);
    }
}

// The slide routine answers in D0: 1 when the list has no step left, 0 when it moved the player.
// Steps count from 0, so 11 is the first one past an 11-step list, and that call must leave both x
// and the moved flag alone.
TEST_F(DamageModeTest, ASlideAtItsEndAnswersOneWithoutMovingAndAKnockedOutPlayerSlidesTwiceAsFar) {
    setRec8(1, board::PlayerField::kKnockbackKind, 0);
    setRec8(1, board::PlayerField::kPushDirection, 1);
    setRec16(1, board::PlayerField::kSlideStep, 11); // list 0 has 11 steps
    gCpu.D6 = 0;
    runOn(1, &stepDamageSlide);
    EXPECT_EQ(gCpu.D0, 1u);
    EXPECT_EQ(rec8(1, board::PlayerField::kSlidMoved), 0);
    EXPECT_EQ(static_cast<s16>(rec16(1, F::kX)), 600);
    for (const auto& [vitality, push, moved] :
         {std::tuple<s16, u8, s16>{50, 1, 6}, {50, 0, -6}, {-1, 1, 12}, {-1, 0, -12}}) {
        setRec16(1, F::kX, 600);
        setRec16(1, board::PlayerField::kSlideStep, 0);
        setRec16(1, F::kVitality, static_cast<u16>(vitality));
        setRec8(1, board::PlayerField::kPushDirection, push);
        gCpu.D6 = 0;
        runOn(1, &stepDamageSlide);
        EXPECT_EQ(gCpu.D0, 0u);
        EXPECT_EQ(rec8(1, board::PlayerField::kSlidMoved), 1);
        EXPECT_EQ(static_cast<s16>(rec16(1, F::kX)), 600 + moved) << vitality << " " << int(push);
    }
}

TEST_F(DamageModeTest, CounterHitSlidesUseTheirOwnListsAndReachIntoTheOrdinaryTable) {
    // Kind 0: list 0 runs 11 steps, 16 on a counter hit; kind 13 (list 2) is the same in both;
    // kind 16's block list (14) is the ordinary list 0 on a counter hit; kind 12's list 12 differs.
    for (const auto& [kind, counter, steps] : {std::tuple<u8, u8, u32>{0, 0, 11},
                                               {0, 1, 16},
                                               {13, 0, 20},
                                               {13, 1, 20},
                                               {16, 1, 11},
                                               {12, 1, 16},
                                               {12, 0, 20}}) {
        setRec8(1, board::PlayerField::kKnockbackKind, kind);
        setRec8(1, board::PlayerField::kCounterHit, counter);
        setRec16(1, board::PlayerField::kSlideStep, 0);
        u32 n = 0;
        // The call that answers 1 isn't counted, so an 11-step list takes twelve calls and leaves
        // n at 11. The bound of 100 turns a slide that never ends into a failed check rather than
        // an endless loop.
        for (; n < 100; ++n) {
            // D6 picks the list: 1 for the block list, 0 for the hit list. It is loaded again for
            // each call because the registers are shared with the routine.
            gCpu.D6 = kind == 16 ? 1 : 0;
            runOn(1, &stepDamageSlide);
            if (gCpu.D0 == 1)
                break;
        }
        EXPECT_EQ(n, steps) << int(kind) << " counter " << int(counter);
    }
}

TEST_F(DamageModeTest, TheStunDecayTimerLosesFiftyAtAKnockDownLandingAndAWrapBecomesZero) {
    // 30 - 50 would wrap to 236 in a byte, so the routine has to store 0. 180 guards the other
    // side: 130 has its top bit set, and a test of the sign instead of the borrow would wrongly
    // clear it.
    for (const auto& [before, after] : {std::pair<u8, u8>{30, 0}, {180, 130}, {50, 0}, {51, 1}}) {
        freshPair(544, 600);
        // Starts in the flight of a knock-down, sub state 2. The player is already at floor
        // height, so one falling frame lands it and moves it to sub state 4.
        setRec32(1, F::kRoutine, 0x02020202);
        setRec8(1, board::PlayerField::kDamageClass, 8);
        setRec8(1, F::kAirborne, 0xFF);
        setRec32(1, F::kVelY, 0xFFFF0000u); // falling a pixel a frame
        setRec8(1, board::PlayerField::kStunDecayTimer, before);
        frame1();
        EXPECT_EQ(rec8(1, F::kSubState), 4) << "landed";
        EXPECT_EQ(rec8(1, board::PlayerField::kStunDecayTimer), after) << int(before);
        EXPECT_EQ(rec8(1, board::PlayerField::kLyingDown), 1);
        EXPECT_EQ(picture(1), 20);
    }
}

TEST_F(DamageModeTest, AHumanRecoversInTheAirAboveTheHeightOfItsDirection) {
    // The limits are strict: 0x20 with bit 1 held, 0x10 with bit 0, 0x30 with neither. Each needs
    // one more pixel, as the pairs 0x20 and 0x21, 0x10 and 0x11, 0x30 and 0x31 show.
    for (const auto& [directions, height, recovers] : {std::tuple<u16, u16, bool>{0x0002, 0x20, false},
                                                       {0x0002, 0x21, true},
                                                       {0x0003, 0x21, true},
                                                       {0x0001, 0x10, false},
                                                       {0x0001, 0x11, true},
                                                       {0x0000, 0x30, false},
                                                       {0x0000, 0x31, true}}) {
        // With the latch set beforehand no buttons are needed, and height and direction alone
        // decide.
        setRec8(1, board::PlayerField::kRecoveryLatch, 1);
        setRec16(1, F::kDirectionInput, directions);
        setRec16(1, F::kY, static_cast<u16>(rec16(1, F::kFloorY) + height));
        runOn(1, &testAirRecovery);
        EXPECT_EQ(gCpu.D0, recovers ? 1u : 0u) << directions << " at " << height;
    }
}

TEST_F(DamageModeTest, AHumansTwoButtonRequestStaysLatchedUntilTheStunBonusClears) {
    // 0x40 is above the highest of the height limits, 0x30, so height can't be the reason for a
    // refusal here.
    setRec16(1, F::kY, static_cast<u16>(rec16(1, F::kFloorY) + 0x40));
    setRec8(1, board::PlayerField::kStunBonus, 5);
    setRec8(1, board::PlayerField::kPressedHigh, 0x03);
    runOn(1, &testAirRecovery);
    EXPECT_EQ(gCpu.D0, 0u);
    EXPECT_EQ(rec8(1, board::PlayerField::kRecoveryLatch), 1);
    // The buttons are released before the second call, so the later success can come from the
    // latch alone.
    setRec8(1, board::PlayerField::kPressedHigh, 0);
    runOn(1, &testAirRecovery);
    EXPECT_EQ(gCpu.D0, 0u) << "the bonus still set";
    setRec8(1, board::PlayerField::kStunBonus, 0);
    runOn(1, &testAirRecovery);
    EXPECT_EQ(gCpu.D0, 1u);
    // One button alone latches nothing.
    setRec8(1, board::PlayerField::kRecoveryLatch, 0);
    setRec8(1, board::PlayerField::kPressedHigh, 0x04);
    runOn(1, &testAirRecovery);
    EXPECT_EQ(rec8(1, board::PlayerField::kRecoveryLatch), 0);
}

TEST_F(DamageModeTest, AComputerRecoversAtThirtyTwoPixelsOrMoreWhenItsChanceBitIsDrawn) {
    setRec8(1, F::kCpuControlled, 1);
    const u32 chances = read32(playersData(PlayersData::kThrowEscapeBitTable) + 4 * 16);
    // A computer player passes at exactly 0x30, where a human holding no direction needs 0x31.
    // Height and draw must both agree: 0x2F fails with a good draw, and 0x60 fails with a bad one.
    for (const auto& [height, drawn, recovers] :
         {std::tuple<u16, bool, bool>{0x30, true, true}, {0x2F, true, false}, {0x60, false, false}}) {
        // The lambdas can't capture, so the mask reaches them through a static. The draw is 0 to
        // 31 and names one bit of the 32-bit mask, so the shift stays in range.
        static u32 sChances;
        sChances = chances;
        if (drawn)
            seedDraw([](u8 r) { return (sChances & (1u << r)) != 0; });
        else
            seedDraw([](u8 r) { return (sChances & (1u << r)) == 0; });
        setRec16(1, F::kY, static_cast<u16>(rec16(1, F::kFloorY) + height));
        runOn(1, &testAirRecovery);
        EXPECT_EQ(gCpu.D0, recovers ? 1u : 0u) << height << " drawn " << drawn;
    }
}

TEST_F(DamageModeTest, AnAirRecoveryJumpsByTheHeldDirection) {
    // Speeds are 16.16 fixed point: 0x40000 is 4 pixels a frame and 0x60000 is 6. With no
    // direction held the vertical speed the player already had is kept, which the odd value
    // 0x12345 makes visible.
    for (const auto& [input, velY, delay] :
         {std::tuple<u16, u32, u8>{0x0002, 0x40000, 10}, {0x0001, 0x60000, 14}, {0x0000, 0x12345, 12}}) {
        setRec32(1, F::kVelY, 0x12345);
        setRec32(1, F::kVelX, 0xFFFF0000u);
        setRec16(1, F::kInputWord, input);
        runOn(1, &startAirRecovery);
        EXPECT_EQ(rec32(1, F::kRoutine), 0x10060002u);
        EXPECT_EQ(rec32(1, F::kVelY), velY) << input;
        EXPECT_EQ(rec8(1, board::PlayerField::kInvulnerableTimer), delay);
        if (input != 0) {
            EXPECT_LT(static_cast<s32>(rec32(1, F::kVelX)), 0) << "keeps its direction";
        }
        EXPECT_EQ(picture(1), 24);
    }
}

TEST_F(DamageModeTest, DizzinessEndsEarlyWhenMashingTakesTheTimerBelowZero) {
    setRec32(1, F::kRoutine, 0x00020202);
    setRec8(1, board::PlayerField::kDamageClass, 0x0C);
    // No buttons are set, so each frame takes one: 3, 2, 1, and the third frame reaches 0 and
    // moves on to action 4.
    setRec16(1, board::PlayerField::kDizzyTimer, 3);
    frame1();
    EXPECT_EQ(rec16(1, board::PlayerField::kDizzyTimer), 2);
    frame1();
    frame1();
    EXPECT_EQ(rec32(1, F::kRoutine), 0x00040202u) << "the time ran out";
    EXPECT_EQ(rec8(1, board::PlayerField::kAfterDizzy), 20);
}

TEST_F(DamageModeTest, TheTumbleRollsSixPixelsAFrameUntilItsAnimationAndFourMoreFrames) {
    setRec32(1, F::kRoutine, 0x04020202);
    setRec8(1, board::PlayerField::kDamageClass, 0x0A);
    setRec32(1, F::kVelX, 6u << 16);
    // These are the frames the roll goes on after its animation has ended; the count at the end of
    // the test must come out the same.
    setRec8(1, F::kScriptTimer, 4);
    gCpu.D0 = 31;
    runOn(1, &startPlayerAnimationSet2);
    u32 framesAfterAnimation = 0;
    for (u32 frame = 0; rec32(1, F::kRoutine) == 0x04020202u && frame < 100; ++frame) {
        const s16 x = static_cast<s16>(rec16(1, F::kX));
        // Read before the frame runs, so it counts frames that begin with the animation already
        // over. Read afterwards, the frame in which the animation ends would be counted too.
        if (static_cast<s8>(rec8(1, F::kAnimationEnded)) < 0)
            ++framesAfterAnimation;
        frame1();
        // This includes the frame that leaves the tumble, which still has to roll its 6 pixels.
        EXPECT_EQ(static_cast<s16>(rec16(1, F::kX)) - x, 6) << frame;
    }
    EXPECT_EQ(rec32(1, F::kRoutine), 0x00040202u);
    EXPECT_EQ(framesAfterAnimation, 4u);
    EXPECT_EQ(rec8(1, F::kCrouchPosture), 1);
}

TEST_F(DamageModeTest, AStunnedPlayerThatGetsUpTurnsDizzyWithAHigherStunLimit) {
    // Sub state 10 is the getting up. Marking its animation as ended below makes this one frame
    // finish it, and the stunned flag then leads to class 0x0C instead of normal play.
    setRec32(1, F::kRoutine, 0x0A020202);
    setRec8(1, board::PlayerField::kDamageClass, 8);
    setRec8(1, board::PlayerField::kStunned, 1);
    setRec8(1, board::PlayerField::kStunCounter, 40);
    setRec8(1, F::kStunLimit, 60);
    setRec8(1, F::kAnimationEnded, 0xFF);
    frame1();
    EXPECT_EQ(rec8(1, board::PlayerField::kDamageClass), 0x0C);
    EXPECT_EQ(rec8(1, board::PlayerField::kStunCounter), 0);
    EXPECT_EQ(rec8(1, board::PlayerField::kStunned), 0);
    EXPECT_EQ(rec8(1, F::kStunLimit), 65);
    const u16 dizzy = rec16(1, board::PlayerField::kDizzyTimer);
    // The test doesn't seed the generator, so it accepts each of the five lengths rather than one.
    EXPECT_TRUE(dizzy == 90 || dizzy == 120 || dizzy == 180 || dizzy == 240 || dizzy == 300) << dizzy;
    EXPECT_EQ(picture(1), 26);
}

TEST_F(DamageModeTest, AnEndedStandingReactionOfAKnockedOutPlayerEntersDefeat) {
    // Both passes start alike and differ only in vitality, so the sign of that alone decides
    // between mode 2 and defeat, 0x0C.
    for (const auto& [vitality, mode] : {std::pair<s16, u8>{10, 2}, {-1, 0x0C}}) {
        freshPair(544, 600);
        setRec32(1, F::kRoutine, 0x04020202);
        setRec16(1, F::kVitality, static_cast<u16>(vitality));
        frame1();
        EXPECT_EQ(rec8(1, F::kMode), mode) << vitality;
    }
}

TEST_F(DamageModeTest, AReactionKindOrClassOffItsTableIsCountedAndDoesNothing) {
    // A named object, so the assertions stay off until the test ends; an unnamed temporary would
    // be destroyed at once.
    const BadJumpAssertionsOff countedOnly;
    hitWith(60, 5);
    clearAddressSpaceFaults();
    runOn(1, &startDamage);
    EXPECT_EQ(addressSpaceFaults().calls, 1u);
    EXPECT_EQ(rec8(1, board::PlayerField::kDamageClass), 0);
    clearAddressSpaceFaults();
    setRec32(1, F::kRoutine, 0x00020202);
    setRec8(1, board::PlayerField::kDamageClass, 0x10);
    setRec8(1, F::kHitStopTimer, 0);
    // The full 32-bit position is kept, so a move of less than a pixel would be noticed too.
    const u32 x = rec32(1, F::kPosX);
    runOn(1, &runDamageClass);
    EXPECT_EQ(addressSpaceFaults().calls, 1u);
    EXPECT_EQ(rec32(1, F::kRoutine), 0x00020202u);
    EXPECT_EQ(rec32(1, F::kPosX), x);
    clearAddressSpaceFaults();
}

TEST_F(DamageModeTest, SidePermissionsByFightStateAndGameMode) {
    struct Case {
        u16 state;
        u8 mode, side;
        // The answer has three values: 1, 0 and -1. The second routine treats it as a yes or no,
        // where only 0 refuses.
        s32 team;
    };
    for (const Case& c : {Case{6, 2, 0, 1}, Case{6, 0, 0, 0}, Case{6, 2, 3, -1}, Case{2, 0, 1, -1},
                          Case{4, 0, 2, 0}, Case{0, 0, 1, 1}}) {
        setGlobal16(WorkRamGlobals::kFightState, c.state);
        setGlobal8(WorkRamGlobals::kHumanSides, c.mode);
        setRec8(1, F::kSideIndex, c.side);
        runOn(1, &sideActionAllowed);
        EXPECT_EQ(gCpu.flagResult, c.team) << c.state << " " << int(c.mode) << " " << int(c.side);
        runOn(1, &bothSidesAllowed);
        EXPECT_EQ(gCpu.A0, c.team != 0 ? record(0) : record(1)) << "-1 counts as allowed";
    }
    setGlobal16(WorkRamGlobals::kFightState, 0);
}

TEST_F(DamageModeTest, TheReactionTimerResetsOnlyAStandingHitRecordPastTenFrames) {
    // Ten itself is included: 9 is left alone, while 10 and 50 both become 30 and clear the
    // contact flag.
    for (const auto& [timer, after] : {std::pair<u8, u8>{9, 9}, {50, 30}, {10, 30}}) {
        setRec32(1, F::kRoutine, 0x02020202);
        setRec8(1, F::kFrameTimer, timer);
        setRec8(1, board::PlayerField::kAttackContact, 1);
        // Runs on record 0, because the routine changes the opponent of the record it runs on.
        runOn(0, &resetOpponentReactionTimers);
        EXPECT_EQ(rec8(1, F::kFrameTimer), after) << int(timer);
        EXPECT_EQ(rec8(1, board::PlayerField::kAttackContact), timer >= 10 ? 0 : 1);
    }
}

TEST_F(DamageModeTest, AKnockDownFliesBouncesLiesAndGetsUpThroughTheBattleFrame) {
    hitWith(13, 3);
    setRec8(1, board::PlayerField::kKnockbackRow, 3);
    setRec8(1, board::PlayerField::kPushDirection, 1);
    setRec8(1, board::PlayerField::kDownTimer, 10);
    std::vector<u8> subStates;
    u32 frame = 0;
    // Ends when the player leaves the damage state. If 400 frames aren't enough, the check for
    // 0x0002 below fails.
    for (; frame < 400 && rec16(1, F::kRoutine) == 0x0202; ++frame) {
        ASSERT_EQ(battleFrame(), "") << frame;
        // Records a sub state only when it differs from the last one, so the list shows the order
        // of the phases and not their lengths. Requiring action 2 keeps out hit stop and the frame
        // that leaves the damage state.
        if (rec8(1, F::kAction) == 2 && (subStates.empty() || subStates.back() != rec8(1, F::kSubState)))
            subStates.push_back(rec8(1, F::kSubState));
    }
    EXPECT_EQ(subStates, (std::vector<u8>{2, 4, 6, 8, 10}))
        << "flight, bounce wait, bounce, lying, getting up";
    EXPECT_EQ(rec16(1, F::kRoutine), 0x0002) << "back in normal play after " << frame << " frames";
    EXPECT_EQ(rec16(1, F::kY), rec16(1, F::kFloorY));
    EXPECT_GT(static_cast<s16>(rec16(1, F::kX)), 600) << "knocked back along its push";
    EXPECT_EQ(rec8(1, board::PlayerField::kLyingDown), 0);
}

} // namespace
