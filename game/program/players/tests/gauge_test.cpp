/*
 * Runs the gauge routines, along with vitality gain and guard recovery, on player records in board
 * memory. A test writes record fields, puts an argument in gCpu.D0 where the routine takes one,
 * runs it through runOn with a record number and reads the fields back. Tests that set the fight
 * state or a blocking global put it back to 0 by hand, because the clearing loop of freshPair
 * covers player records. A full gauge is 144 here.
 */
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effect_type_fields.h"
#include "game/program/players/damage_fields.h"
#include "game/program/players/gauge.h"
#include "game/program/players/tests/hit_fixture.h"
#include "game/program/services/sound_requests.h"

#include <algorithm>
#include <tuple>

namespace {

using namespace board;
using namespace fight;

constexpr u32 kGaugeStyle = board::PlayerField::kGaugeStyle;

class GaugeTest : public HitTest {
protected:
    void SetUp() override {
        HitTest::SetUp();
        freshPair(544, 600);
        clearSoundRequestRing();
    }
    // The amount travels in D0 as a 16-bit pattern with the upper half zero: -48 goes in as
    // 0xFFD0, and addGauge has to read it as signed.
    static void gain(u32 n, s16 amount) {
        gCpu.D0 = static_cast<u16>(amount);
        runOn(n, &addGauge);
    }
    static s16 gauge(u32 n) { return static_cast<s16>(rec16(n, F::kGauge)); }
    static u32 fullSounds(u32 code) {
        const std::vector<u32> codes = queuedSoundCodes();
        return static_cast<u32>(std::count(codes.begin(), codes.end(), code));
    }
};

TEST_F(GaugeTest, AGainIsThreeQuartersAndAGaugeStyleRaisesItFirst) {
    // A quarter, rounded down, comes off a gain: 8 - 2 = 6, and 1 - 0 = 1. Style 1 or level 0xFF
    // (-1 as a signed byte) first raises 8 by half to 12, which leaves 12 - 3 = 9. A negative
    // amount passes unchanged, even with the style set.
    for (const auto& [amount, style, level, added] : {std::tuple<s16, u8, u8, s16>{1, 0, 0, 1},
                                                      {8, 0, 0, 6},
                                                      {8, 1, 0, 9},
                                                      {8, 0, 0xFF, 9},
                                                      {-48, 1, 0, -48}}) {
        setRec16(0, F::kGauge, 60);
        setRec8(0, kGaugeStyle, style);
        setRec8(0, F::kGaugeLevel, level);
        gain(0, amount);
        EXPECT_EQ(gauge(0), 60 + added) << amount << " style " << int(style);
    }
}

TEST_F(GaugeTest, NothingIsAddedWhileTheGaugeIsBlockedOrFrozen) {
    // A zero in either column means that the row leaves that kind of block out, so a row sets one
    // thing: a record byte or a global.
    for (const auto& [field, global] : {std::pair<u32, s32>{0x68, 0}, {F::kGaugeLock, 0}, {0, 0x107}}) {
        freshPair(544, 600);
        setRec16(0, F::kGauge, 60);
        if (field != 0)
            setRec8(0, field, 1);
        if (global != 0)
            setGlobal8(global, 1);
        gain(0, 40);
        EXPECT_EQ(gauge(0), 60) << field << " " << global;
        if (global != 0)
            setGlobal8(global, 0);
    }
}

TEST_F(GaugeTest, AGainThatFillsTheGaugeSoundsOnceAndAGainAtFullDoesNothing) {
    for (const auto& [side, code] : {std::pair<u8, u32>{0, 0x24C}, {1, 0x74C}}) {
        freshPair(544, 600);
        clearSoundRequestRing();
        setRec8(0, F::kPlayerSide, side);
        setRec8(0, F::kSideIndex, side);
        setRec16(0, F::kGauge, 138);
        gain(0, 8);
        EXPECT_EQ(gauge(0), 144);
        EXPECT_EQ(fullSounds(code), 1u) << int(side);
        // The ring is not cleared between the two gains, so a count still at 1 shows that the
        // second one queued nothing.
        gain(0, 8);
        EXPECT_EQ(gauge(0), 144);
        EXPECT_EQ(fullSounds(code), 1u) << "nothing more at full";
    }
}

TEST_F(GaugeTest, ASideOfTwoRecordsSharesOneGauge) {
    setGlobal16(WorkRamGlobals::kFightState, 2);
    setRec8(3, F::kSideIndex, 3);
    // Unequal gauges show whose value counts: 10 + 6 = 16 starts from record 2, while record 3's
    // own would give 0 + 6 = 6. The sum lands in both records.
    setRec16(2, F::kGauge, 10);
    setRec16(3, F::kGauge, 0);
    gain(3, 8);
    EXPECT_EQ(gauge(2), 16);
    EXPECT_EQ(gauge(3), 16);
    setGlobal16(WorkRamGlobals::kFightState, 0);
}

TEST_F(GaugeTest, AMoveTheGaugeCannotPayIsDowngradedToWhatItCan) {
    // Strength 4 costs 144 and strength 2 costs 96. With 100 in the gauge strength 4 cannot be
    // paid, so the move becomes strength 2 and 100 - 96 = 4 is left. Exactly 144 or 96 is enough,
    // and strength 0 costs nothing.
    for (const auto& [strength, before, paid, after] : {std::tuple<u8, s16, u8, s16>{4, 100, 2, 4},
                                                        {4, 144, 4, 0},
                                                        {2, 97, 2, 1},
                                                        {2, 96, 2, 0},
                                                        {0, 30, 0, 0},
                                                        {4, 145, 4, 1}}) {
        setRec8(0, F::kStrength, strength);
        setRec16(0, F::kGauge, static_cast<u16>(before));
        runOn(0, &testAttackReachB);
        EXPECT_EQ(rec8(0, F::kStrength), paid) << int(strength) << " at " << before;
        EXPECT_EQ(rec8(0, PlayerField::kPaidStrength), paid);
        EXPECT_EQ(gauge(0), after) << int(strength) << " at " << before;
    }
}

TEST_F(GaugeTest, TheStrengthOfTheButtonsIsLimitedByTheGauge) {
    // Bit 4 gets strength 4 at 144, 2 at 96 and 0 at 95. Bit 2 stops at strength 2 even with a
    // full gauge, and bit 1 gives 0.
    for (const auto& [bits, before, strength] :
         {std::tuple<u8, s16, u8>{4, 95, 0}, {4, 96, 2}, {4, 144, 4}, {2, 96, 2}, {2, 144, 2}, {1, 144, 0}}) {
        setRec16(0, F::kGauge, static_cast<u16>(before));
        gCpu.D0 = bits;
        runOn(0, &readStrengthWithGauge);
        EXPECT_EQ(rec8(0, F::kStrength), strength) << int(bits) << " at " << before;
        EXPECT_EQ(rec8(0, PlayerField::kPaidStrength), strength);
    }
}

TEST_F(GaugeTest, VitalityRisesToAtMost144AndNotForAKnockedOutPlayer) {
    // 140 + 20 would be 160 and is cut to 144. A vitality of -1 means knocked out, and the gain
    // must not lift that player back to 19.
    for (const auto& [before, amount, after] :
         {std::tuple<s16, s8, s16>{100, 20, 120}, {140, 20, 144}, {-1, 20, -1}}) {
        setRec16(0, F::kVitality, static_cast<u16>(before));
        gCpu.D0 = static_cast<u8>(amount);
        runOn(0, &addVitality);
        EXPECT_EQ(static_cast<s16>(rec16(0, F::kVitality)), after) << before;
    }
}

TEST_F(GaugeTest, TheGaugeModeRunsByTheGaugeAndFreezesTheOpponent) {
    // The timer equals the gauge below full, and a full gauge gets 10 more: 144 gives 154. The
    // mode length is three times the timer, as in 3 * 143 = 429 and 3 * 154 = 462.
    for (const auto& [g, timer, length, invulnerable, stop] :
         {std::tuple<s16, u16, u16, u8, u8>{143, 143, 429, 16, 10},
          {144, 154, 462, 18, 10},
          {40, 40, 120, 10, 4}}) {
        freshPair(544, 600);
        setupEffectPool();
        setupProjectilePools();
        setRec16(0, F::kGauge, static_cast<u16>(g));
        setRec16(0, board::PlayerField::kTrailLength, 5);
        setRec16(0, board::PlayerField::kCompanionLength, 15);
        runOn(0, &startGaugeMode);
        EXPECT_EQ(rec16(0, F::kGaugeDrainTimer), timer) << g;
        EXPECT_EQ(rec16(0, board::PlayerField::kModeLength), length);
        EXPECT_EQ(rec8(0, board::PlayerField::kInvulnerableTimer), invulnerable);
        EXPECT_EQ(rec8(1, F::kHitStopTimer), stop);
        EXPECT_EQ(rec8(0, F::kGaugeModeActive), 1);
        const auto copies = effectsOfType(20);
        ASSERT_EQ(copies.size(), 2u);
        // The two delays are one and two times the trail length of 5. Sorting them leaves open
        // which copy is found first.
        std::vector<u8> lengths = {read8(copies[0].object + board::TrailCopyField::kReplayDelay),
                                   read8(copies[1].object + board::TrailCopyField::kReplayDelay)};
        std::sort(lengths.begin(), lengths.end());
        EXPECT_EQ(lengths, (std::vector<u8>{5, 10}));
        const BoardAddress companion = addressFromWord(rec16(0, board::PlayerField::kCompanion));
        EXPECT_EQ(read8(companion + board::ProjectileField::kObjectType), 34) << "the companion";
        EXPECT_EQ(read8(companion + board::ProjectileField::kStateTimer), 15);
    }
}

TEST_F(GaugeTest, TheGaugeModeStrengthComesFromThePressedPair) {
    // The first two pairs both choose strength 0 and differ in their lengths alone. The companion
    // length is three times the trail length, as in 3 * 27 = 81.
    for (const auto& [pressed, strength, companion, trail] :
         {std::tuple<u16, u8, u16, u16>{0x1100, 0, 15, 5}, {0x2200, 0, 48, 16}, {0x4400, 4, 81, 27}}) {
        setRec16(0, F::kPressedButtons, pressed);
        runOn(0, &chooseGaugeModeStrength);
        EXPECT_EQ(rec8(0, board::PlayerField::kModeStrength), strength) << pressed;
        EXPECT_EQ(rec16(0, board::PlayerField::kCompanionLength), companion);
        EXPECT_EQ(rec16(0, board::PlayerField::kTrailLength), trail);
        EXPECT_EQ(gCpu.flagResult, 1);
    }
}

TEST_F(GaugeTest, TheGuardMeterRecoversAPointAtATimeAtTheSpeedOfItsRowUpToItsCap) {
    // The new delay depends on the row and on the gap between limit and meter after the step: 40 -
    // 35 = 5 gives 8 in row 0 and 9 in row 1. The cap is applied last, so that same 8 becomes 7
    // under a cap of 7.
    for (const auto& [row, limit, meter, cap, delay] : {std::tuple<u8, u8, u8, u8, u8>{0, 40, 36, 60, 8},
                                                        {1, 40, 36, 60, 9},
                                                        {0, 40, 36, 7, 7},
                                                        {0, 80, 30, 20, 20},
                                                        {1, 40, 10, 60, 30}}) {
        setRec8(0, board::PlayerField::kRecoveryRow, row);
        setRec8(0, F::kGuardLimit, limit);
        setRec8(0, board::PlayerField::kGuardDamage, meter);
        setRec8(0, board::PlayerField::kGuardDelayCap, cap);
        runOn(0, &stepGuardRecovery);
        EXPECT_EQ(rec8(0, board::PlayerField::kGuardDamage), meter - 1);
        EXPECT_EQ(rec8(0, board::PlayerField::kGuardRecoveryDelay), delay)
            << int(row) << " " << int(limit - meter + 1);
    }
    // An empty meter stays as it is.
    setRec8(0, board::PlayerField::kGuardDamage, 0);
    // A nonzero delay makes a stray write visible: the 3 has to survive.
    setRec8(0, board::PlayerField::kGuardRecoveryDelay, 3);
    runOn(0, &stepGuardRecovery);
    EXPECT_EQ(rec8(0, board::PlayerField::kGuardDamage), 0);
    EXPECT_EQ(rec8(0, board::PlayerField::kGuardRecoveryDelay), 3);
}

TEST_F(GaugeTest, SideOnesDrainCapsTheSharedGaugeOnlyInFightStateSix) {
    // Record 1 runs the routine, and its drain timer of 40 becomes the ceiling for record 0's
    // gauge of 100. Both conditions must hold: with side index 0, or in fight state 0, the gauge
    // stays at 100.
    for (const auto& [state, side, left] : {std::tuple<u16, u8, s16>{6, 1, 40}, {6, 0, 100}, {0, 1, 100}}) {
        setGlobal16(WorkRamGlobals::kFightState, state);
        setRec16(0, F::kGauge, 100);
        setRec8(1, F::kSideIndex, side);
        setRec16(1, F::kGaugeDrainTimer, 40);
        runOn(1, &capSharedGauge);
        EXPECT_EQ(gauge(0), left) << state << " " << int(side);
    }
    setGlobal16(WorkRamGlobals::kFightState, 0);
}

} // namespace
