#include "game/program/base/converted_game_data.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/players/player_core.h"
#include "game/program/players/testing/fight_tools.h"

namespace {

using namespace board;
using namespace fight;
using F = PlayerField;

class RoundSetupTest : public PlayersTest {
protected:
    // A record in routine 0, as the round flow leaves it.
    static void prepare(u32 n, u8 slot = 0, u8 level = 0) {
        setRec8(n, F::kActive, 1);
        setRec8(n, F::kSideIndex, static_cast<u8>(n));
        setRec8(n, F::kCharacterSlot, slot);
        setRec8(n, F::kGaugeLevel, level);
        setRec16(n, F::kOpponent, wordFromAddress(record(n ^ 1)));
    }
};

TEST_F(RoundSetupTest, FightStateZeroPutsThePairAtTheStageStart) {
    prepare(0);
    prepare(1);
    runOn(0, &initPlayerForRound);
    runOn(1, &initPlayerForRound);
    struct Expect {
        u16 x;
        u8 facing;
    } const expect[2] = {{544, 1}, {736, 0}};
    for (u32 n = 0; n < 2; ++n) {
        EXPECT_EQ(rec16(n, F::kX), expect[n].x) << n;
        EXPECT_EQ(rec8(n, F::kFacing), expect[n].facing) << n;
        EXPECT_EQ(rec8(n, F::kSavedFacing), expect[n].facing) << n;
        EXPECT_EQ(rec16(n, F::kY), 40) << n;
        EXPECT_EQ(rec16(n, F::kFloorY), 40) << n;
        EXPECT_EQ(rec16(n, F::kVitality), 144) << n;
        EXPECT_EQ(rec32(n, F::kRoutine), 0x00000002u) << n;
        EXPECT_EQ(rec8(n, F::kPlayerSide), n) << n;
    }
}

TEST_F(RoundSetupTest, ConstantsByGaugeModeAndHandicap) {
    struct Case {
        u8 slot, level, handicap;
        u8 stun, guard;
    } const cases[] = {
        {16, 0, 1, 25, 36}, // (80 - 8) / 2
        {16, 0, 0, 50, 72},    {16, 0xFF, 0, 50, 88},
        {27, 0x80, 0, 40, 48}, // a negative level that is not 0xFF: the other mode, -24 for slot 27
        {3, 1, 0, 40, 56},
    };
    for (const Case& c : cases) {
        prepare(0, c.slot, c.level);
        setRec8(0, F::kHandicapMode, c.handicap);
        runOn(0, &loadCharacterConstants);
        EXPECT_EQ(rec8(0, F::kStunLimit), c.stun) << int(c.slot) << " " << int(c.level);
        EXPECT_EQ(rec8(0, F::kGuardLimit), c.guard) << int(c.slot) << " " << int(c.level);
    }
}

TEST_F(RoundSetupTest, EveryStageReadsItsOwnStartPair) {
    // Stage 31 (stage number 62): its pair is the table's last, not one past its end.
    const u32 last = kPlayersDataSectionOffset + PlayersData::kRoundStartPositionTable + 4 * 31;
    writeConvertedWord(last, 600);
    writeConvertedWord(last + 2, 48);
    prepare(0);
    setGlobal16(WorkRamGlobals::kStageNumber, 62);
    runOn(0, &placePlayerAtRoundStart);
    EXPECT_EQ(rec16(0, F::kX), 600 - 96);
    EXPECT_EQ(rec16(0, F::kFloorY), 48);
}

TEST_F(RoundSetupTest, TheReachTableComesFromTheAttackAnimations) {
    makePair();
    // The neutral's attacks: one start-up frame of 4, then the active frame; body box reach 20,
    // attack box reach 24 - (-40) = 64.
    const BoardAddress reach = workRamGlobal(WorkRamGlobals::kReachTableSide0);
    for (u32 k = 0; k < 12; ++k) {
        EXPECT_EQ(read16(reach + 8 * k), 4) << k;
        EXPECT_EQ(read16(reach + 8 * k + 2), 20) << k;
        EXPECT_EQ(read16(reach + 8 * k + 4), 64) << k;
    }
    // An attack that never attacks leaves its entry; one that attacks at once has start-up 0.
    const BoardAddress table3 =
        AnimationTableBuilder()
            .animation(FrameBuilder().frame({.duration = 3, .attack = 1}))
            .animation(FrameBuilder().plain(2).frame({.duration = 2, .control = 0x40, .cue = 0x80}))
            .build();
    setRec32(0, F::kFrameBlockTable, table3);
    write16(reach + 8, 0x5555);
    runOn(0, &reloadCharacterBoxes);
    EXPECT_EQ(read16(reach), 0);
    EXPECT_EQ(read16(reach + 8), 0x5555);
}

TEST_F(RoundSetupTest, AttackByDistance) {
    makePair();
    struct Case {
        u16 distance;
        s16 dy;
        bool chosen;
        u8 stance, group, strength, kind;
    } const cases[] = {
        {240, 0, true, 0, 0, 0, 2},    // column 8 of row 0: attack-table row 12 (attack 0, kind 2)
        {241, 0, false, 0, 0, 0, 0},   // refused
        {0, 0, true, 2, 2, 0, 2},      // column 0: attack-table row 21 (attack 9)
        {16, 16, true, 0, 0, 2, 1},    // row 1, column 1: attack-table row 1
        {100, 127, false, 0, 0, 0, 0}, // row 7: no attack there
    };
    for (const Case& c : cases) {
        setRec16(0, F::kOpponentBoxDistance, c.distance);
        setRec16(1, F::kY, static_cast<u16>(40 + c.dy));
        for (u32 i = 0; i < 4; ++i)
            setRec8(0, F::kStance + i, 0);
        gCpu.A4 = record(1);
        runOn(0, &chooseAttackByDistance);
        EXPECT_EQ(gCpu.D0, c.chosen ? 1u : 0u) << c.distance;
        if (c.chosen) {
            EXPECT_EQ(rec8(0, F::kStance), c.stance) << c.distance;
            EXPECT_EQ(rec8(0, F::kButtonGroup), c.group) << c.distance;
            EXPECT_EQ(rec8(0, F::kStrength), c.strength) << c.distance;
            EXPECT_EQ(rec8(0, F::kStartDirection), c.kind) << c.distance;
        }
    }
}

} // namespace
