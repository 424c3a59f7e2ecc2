#include "game/program/base/routine_table.h"
#include "game/program/players/damage_fields.h"
#include "game/program/players/damage_mode.h"
#include "game/program/players/players_data.h"
#include "game/program/players/tests/hit_fixture.h"

#include <tuple>

namespace {

using namespace board;
using namespace fight;
using Dm = DamageField;

constexpr u32 kPictures = 64;

// The damage mode on record 1, hit by record 0; every animation of the neutral column is a picture
// of its own, so a test can tell which one the player shows.
class DamageModeTest : public HitTest {
protected:
    void SetUp() override {
        HitTest::SetUp();
        AnimationTableBuilder table;
        for (u32 n = 0; n < kPictures; ++n)
            table.animation(FrameBuilder().plain(3).last(3));
        mTable = table.build();
        FixtureCharacter(0).animationTables(mTable, mTable, mTable, mTable);
        freshPair(544, 600);
        setRec8(1, F::kAttackerSlot, 1);
    }
    // The picture record `n` shows, or -1.
    s32 picture(u32 n) const {
        const u32 frame = rec32(n, F::kFramePointer);
        for (u32 p = 0; p < kPictures; ++p)
            if (mTable + read16(mTable + 2 * p) == frame)
                return static_cast<s32>(p);
        return -1;
    }
    // Record 1 as the hit system leaves it: the damage state with the reaction bytes.
    static void hitWith(u8 kind, u8 hitStop, u8 counter = 0) {
        setRec32(1, F::kRoutine, 0x00000202);
        setRec8(1, Dm::kReactionKind, kind);
        setRec8(1, F::kHitStopTimer, hitStop);
        setRec8(1, Dm::kCounterHit, counter);
    }
    static void frame1() { runOn(1, &runDamageMode); }
    // A generator state whose next draw, AND 31, satisfies `want`.
    static void seedDraw(bool (*want)(u8)) {
        for (u32 s = 1; s < 0x10000; ++s) {
            setGlobal16(0xAE, static_cast<u16>(s));
            if (want(peekRandom() & 31))
                return;
        }
        FAIL() << "no generator state gives the draw";
    }
    BoardAddress mTable = 0;
};

TEST_F(DamageModeTest, GroundReactionsShowTheirPictureAndTheCounterHitOneAfter) {
    for (const auto& [kind, counter, shown] :
         {std::tuple<u8, u8, s32>{5, 1, 4}, {5, 0, 3}, {0, 0, 1}, {11, 1, 10}, {19, 1, 3}, {23, 1, 6}}) {
        freshPair(544, 600);
        hitWith(kind, 5, counter);
        frame1();
        EXPECT_EQ(picture(1), shown) << int(kind) << " counter " << int(counter);
        EXPECT_EQ(rec8(1, Dm::kDamageClass), 0);
        EXPECT_EQ(rec8(1, F::kSubState), 2) << "hit stop next";
    }
}

TEST_F(DamageModeTest, LaunchKindsOnALivingStandingPlayerBecomeTheDropOnItsFeet) {
    for (u8 kind : {15, 28, 29}) {
        freshPair(544, 600);
        hitWith(kind, 5);
        frame1();
        EXPECT_EQ(rec8(1, Dm::kReactionKind), 12) << int(kind);
        EXPECT_EQ(rec8(1, Dm::kKnockbackRow), 0x16);
        EXPECT_EQ(rec8(1, Dm::kDamageClass), 6);
        EXPECT_EQ(picture(1), 24) << "the picture of kind 12";
        EXPECT_EQ(rec8(1, F::kAirborne), 0xFF);
        // Knocked down already: the knock-down instead.
        freshPair(544, 600);
        hitWith(kind, 5);
        setRec8(1, Dm::kKnockedOut, 1);
        frame1();
        EXPECT_EQ(rec8(1, Dm::kDamageClass), 8) << int(kind);
        EXPECT_EQ(rec8(1, Dm::kReactionKind), kind);
    }
}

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
    for (const Case& c : {Case{24, false, true}, Case{23, false, false}, Case{40, false, true},
                          Case{24, true, false}, Case{40, true, false}}) {
        freshPair(544, 600);
        setupEffectPool();
        hitWith(0xFF, 5);
        setRec8(1, F::kGuardLimit, 40);
        setRec8(1, Dm::kGuardDamage, c.damage);
        if (c.inAir)
            setRec8(1, F::kAirborne, 1);
        frame1();
        EXPECT_EQ(effectsOfType(64).size(), c.warning ? 1u : 0u) << int(c.damage) << " air " << c.inAir;
        EXPECT_EQ(rec8(1, F::kPaletteEffect), c.warning ? 0x1A : 0);
        EXPECT_EQ(rec8(1, F::kStunRecovery), 0) << "at the limit: no crush";
        EXPECT_EQ(rec8(1, Dm::kDamageClass), c.inAir ? 4 : 2);
        EXPECT_EQ(picture(1), c.inAir ? 18 : 12);
        EXPECT_EQ(rec8(1, Dm::kBlockStreak), 1);
    }
}

TEST_F(DamageModeTest, AMeterPastItsLimitCrushesTheGuard) {
    for (bool inAir : {false, true}) {
        freshPair(544, 600);
        hitWith(0xFF, 5);
        setRec8(1, F::kGuardLimit, 40);
        setRec8(1, Dm::kGuardDamage, 41);
        setRec8(1, F::kAirborne, inAir ? 1 : 0);
        frame1();
        EXPECT_EQ(rec8(1, Dm::kGuardDamage), 0);
        EXPECT_EQ(rec8(1, Dm::kGuardCrushCount), 1);
        EXPECT_NE(rec8(1, F::kStunRecovery), 0);
        EXPECT_LT(rec8(1, F::kGuardLimit), 40);
        EXPECT_TRUE(effectsOfType(64).empty());
    }
}

TEST_F(DamageModeTest, TheCrushCutsTheLimitNotBelowSixteenAndANegativeSumTakesTheFirstRow) {
    // Crush class 1, a lead of 3 (-4) and a draw of 0: a sum of 4 cuts 12 for 72 frames.
    seedDraw([](u8 r) { return r >= 8; });
    setRec8(1, F::kGuardLimit, 20);
    setRec8(1, Dm::kGuardCrushCount, 2);
    runOn(1, &crushGuard);
    EXPECT_EQ(rec8(1, F::kGuardLimit), 16);
    EXPECT_EQ(rec8(1, F::kStunRecovery), 72);
    // Crush class 0, the lead and the -4 draw: 4 - 4 - 4 is negative, the row of 8 or more.
    FixtureCharacter(0).data(CharacterRow::crushClassRow, 0);
    seedDraw([](u8 r) { return r == 0; });
    setRec8(1, F::kGuardLimit, 60);
    setRec8(1, Dm::kGuardCrushCount, 2);
    setRec8(1, Dm::kLastGuardDamage, 0);
    runOn(1, &crushGuard);
    EXPECT_EQ(rec8(1, F::kGuardLimit), 40);
    EXPECT_EQ(rec8(1, F::kStunRecovery), 84);
    // A lead of 1 takes one from the sum, a lead of 2 two: 7 and 6 of crush class 1's 8.
    for (const auto& [lead, time] : {std::pair<u8, u8>{1, 78}, {2, 72}, {0, 84}}) {
        FixtureCharacter(0).data(CharacterRow::crushClassRow, 1);
        seedDraw([](u8 r) { return r >= 8; });
        setRec8(1, F::kGuardLimit, 60);
        setRec8(1, Dm::kGuardCrushCount, static_cast<u8>(lead + 1));
        setRec8(0, Dm::kGuardCrushCount, 2);
        setRec8(1, Dm::kLastGuardDamage, 0);
        runOn(1, &crushGuard);
        EXPECT_EQ(rec8(1, F::kStunRecovery), time) << int(lead);
    }
}

} // namespace
