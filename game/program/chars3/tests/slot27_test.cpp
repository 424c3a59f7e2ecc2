/*
 * Runs slot 27's routines on the board's work RAM and checks the records and tables they leave.
 * Some tests prepare the records and call one routine through runOn; others play controller words
 * frame by frame, so that the command input picks the move. Both kinds start from place(), which
 * table-driven tests call again for each row so that one case can't colour the next. The walking
 * figures are checked twice, as stored data and as movement on screen.
 */
#include "game/program/base/address_space.h"
#include "game/program/base/cpu_registers.h"
#include "game/program/base/object_records.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/testing/slot_fight.h"
#include "game/program/chars2/chars2_data.h"
#include "game/program/chars3/chars3_data.h"
#include "game/program/chars3/slot27_character.h"
#include "game/program/effects/effect_object.h"
#include "game/program/players/player_record.h"
#include "game/program/players/players_data.h"
#include "game/program/services/object_pools.h"
#include "tests/support/effect_census.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace slot27_test {
namespace {

using namespace board;
using namespace fight;
using S27 = Slot27Field;

// Raw directions of a record facing 0, and the buttons.
constexpr u16 kBack = 1, kFwd = 2, kDown = 4, kDownFwd = 6, kDownBack = 5;
// Buttons sit in the high byte and directions in the low one, so a frame's word is their OR: kFwd
// | kLightA is 0x0102.
constexpr u16 kLightA = 0x0100, kHeavyA = 0x1000;

// Slot 27 against slot 0 with its command input in its row: its moves are not in its column yet,
// so a test stops on the frame a move starts.
class Slot27Test : public chars1::SlotFightTest {
protected:
    void SetUp() override {
        SlotFightTest::SetUp();
        ASSERT_TRUE(registerChars2Data());
        ASSERT_TRUE(registerChars3Data());
        loadConvertedGameData();
        ASSERT_TRUE(writeCharacterRoutine(CharacterRow::commandInputRow, 27, &slot27CommandInput));
        clearAddressSpaceFaults();
        place();
    }
    // Loads the converted data again, so that the command input SetUp put in the row does not
    // carry over into later tests.
    void TearDown() override {
        loadConvertedGameData();
        SlotFightTest::TearDown();
    }
    // The level is signed but kept in a byte, so -1 is stored as 0xFF. Player 0 stands at 736, to
    // the right of the opponent at 544, which gives the facing 0 that the direction constants
    // assume.
    static void place(s8 level = 0, u16 gauge = 144) {
        pair(27, 0, 736, 544);
        setRec8(0, S27::kGaugeLevel, static_cast<u8>(level));
        setRec16(0, S27::kGauge, gauge);
    }
    // The move number alone proves nothing, since the byte can hold a value while no move runs
    // (cpuAsks writes it directly). It counts only in mode 0 with action 0x0E or 0x10; otherwise
    // the result is -1, because 0 is itself a number a move can have.
    static int commandMove() {
        const u8 action = rec8(0, S27::kAction);
        return rec8(0, S27::kMode) == 0 && (action == 0x0E || action == 0x10)
                   ? rec8(0, S27::kSpecialMoveNumber)
                   : -1;
    }
    // Plays one frame per word and looks after each, so the words left after a move starts are
    // never played. A trailing 0 in a list gives the move one more frame to appear.
    static int playUntilMove(const std::vector<u16>& words) {
        for (const u16 w : words) {
            EXPECT_EQ(play({w}), "");
            if (commandMove() >= 0)
                return commandMove();
        }
        return -1;
    }
    // The request goes in through the record's move number, and the answer comes back in
    // gCpu.flagResult: 1 for yes, 0 for no.
    static void cpuAsks(u8 move) {
        setRec8(0, S27::kSpecialMoveNumber, move);
        runOn(0, &slot27CpuMoveCheck);
    }
};

// Two slot-27 players: one shared type-28 effect in all, counted by A5+0x13E, and an attached
// type-27 object each, linked from the record; the catch state is cleared.
TEST_F(Slot27Test, TwoPlayersShareOneEffectAndEachTakesItsAttachedObject) {
    place();
    setupEffectPool();
    setupAttachedPool();
    write8(workRamGlobal(WorkRamGlobals::kSharedEffectCount), 0);
    for (const u32 r : {0u, 1u}) {
        // A nonzero catch state makes the clearing visible, and a zero link shows that the set-up
        // filled it in.
        setRec8(r, S27::kCatchState, 0x80);
        setRec16(r, S27::kAttachedLink, 0);
        runOn(r, &slot27RoundSetup);
        EXPECT_EQ(rec8(r, S27::kCatchState), 0);
        ASSERT_NE(rec16(r, S27::kAttachedLink), 0);
        const BoardAddress a = addressFromWord(rec16(r, S27::kAttachedLink));
        EXPECT_EQ(read8(a + AttachedField::kActive), 1);
        EXPECT_EQ(read8(a + AttachedField::kObjectType), 27);
        EXPECT_EQ(read8(a + AttachedField::kObjectSubtype), 0);
        EXPECT_EQ(read16(a + AttachedField::kOwner), wordFromAddress(record(r)));
    }
    EXPECT_NE(rec16(0, S27::kAttachedLink), rec16(1, S27::kAttachedLink));
    EXPECT_EQ(read8(workRamGlobal(WorkRamGlobals::kSharedEffectCount)), 1);
    const std::vector<EffectCensusEntry> shared = effectsOfType(28);
    ASSERT_EQ(shared.size(), 1u);
    EXPECT_EQ(shared[0].subtype, 6);
    // Player 0 is set up first, so the one shared effect belongs to that record; the second set-up
    // finds the count at 1 and adds none.
    EXPECT_EQ(read16(shared[0].object + EffectField::kOwner), wordFromAddress(record(0)));
}

TEST_F(Slot27Test, WithNoFreeEffectTheCountStaysZero) {
    place();
    setupEffectPool();
    setupAttachedPool();
    // Empties the effect pool: each call takes one object until flagResult is 0, which means none
    // was left.
    while (true) {
        takeEffectObject();
        if (gCpu.flagResult == 0)
            break;
    }
    write8(workRamGlobal(WorkRamGlobals::kSharedEffectCount), 0);
    runOn(0, &slot27RoundSetup);
    EXPECT_EQ(read8(workRamGlobal(WorkRamGlobals::kSharedEffectCount)), 0);
    EXPECT_NE(rec16(0, S27::kAttachedLink), 0) << "the attached object all the same";
}

// The reversal: move 0x14 at level 0 whatever the opponent, move 0x16 at any other level.
TEST_F(Slot27Test, TheReversalByLevel) {
    const struct {
        Routine entry;
        s8 level;
        u8 move, freeze, safe;
        u32 animation;
    } rows[] = {{&slot27StartAirReversal, 0, kS27AirReversal, 0x15, 0x19, 0x18},
                {&slot27StartAirReversal, 1, kS27GroundReversal, 0x1A, 0x1E, 0x19},
                {&slot27StartAirReversal, -1, kS27GroundReversal, 0x1A, 0x1E, 0x19},
                {&slot27StartGroundReversal, 0, kS27GroundReversal, 0x1A, 0x1E, 0x19}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.move) + " level " + std::to_string(r.level));
        place(r.level);
        // Facing and hold start at the opposite of what is expected below, so the zeros can only
        // come from the routine, which turns the player back to the opponent on the left.
        setRec8(0, S27::kFacing, 1);
        setRec8(0, S27::kHold, 1);
        runOn(0, r.entry);
        EXPECT_EQ(rec32(0, S27::kRoutine), 0x000E0002u);
        EXPECT_EQ(rec8(0, S27::kSpecialMoveNumber), r.move);
        EXPECT_EQ(rec8(0, S27::kHold), 0);
        EXPECT_EQ(rec8(0, S27::kCounterHittable), 1);
        EXPECT_EQ(rec8(0, S27::kFacing), 0);
        // The freeze is written to the opponent's record, the safe time to the player's own.
        EXPECT_EQ(rec8(1, S27::kReversalFreeze), r.freeze);
        EXPECT_EQ(rec8(0, S27::kReversalSafe), r.safe);
        EXPECT_EQ(rec32(0, S27::kFramePointer), animationStart(0, S27::kAnimationTable1, r.animation));
    }
}

TEST_F(Slot27Test, TheComputersMoveTests) {
    const struct {
        const char* name;
        u8 move;
        s8 level;
        u16 gauge;
        bool yes;
    } rows[] = {
        {"stance mode, level -1, full gauge", kS27StanceMode, -1, 144, true},
        {"stance mode, gauge 143", kS27StanceMode, -1, 143, false},
        {"stance mode, level 0", kS27StanceMode, 0, 144, false},
        {"air reversal, level 1", kS27AirReversal, 1, 48, true},
        {"ground reversal, level -1", kS27GroundReversal, -1, 144, false},
        {"rush, level 0", kS27RushingGauge, 0, 48, true},
        {"rise, level 1", kS27RisingGauge, 1, 144, false},
        {"dive, standing", kS27Dive, 0, 144, false},
        {"thrown projectile", kS27ThrownProjectile, -1, 0, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        place(r.level, r.gauge);
        cpuAsks(r.move);
        EXPECT_EQ(gCpu.flagResult, r.yes ? 1u : 0u);
        EXPECT_EQ(rec8(0, S27::kSpecialMoveNumber), r.move);
    }
    for (u8 move = 0; move <= kS27CrouchingRandomPose; move += 2) {
        SCOPED_TRACE(+move);
        place();
        cpuAsks(move);
        EXPECT_EQ(gCpu.flagResult, 0u) << "the poses are never the computer's";
    }
    place();
    setRec32(0, S27::kRoutine, 0x02020202);
    // With the airborne byte at 0, the yes must come from the routine state and not from that
    // byte.
    setRec8(0, S27::kAirborne, 0);
    cpuAsks(kS27Dive);
    EXPECT_EQ(gCpu.flagResult, 1u) << "the dive in its state";
}

// A second projectile is refused while one lives, unless the timed mode allows two.
TEST_F(Slot27Test, TheProjectileLimitAllowsTwoOnlyInTheTimedMode) {
    const struct {
        u8 mode, live;
        bool starts;
    } rows[] = {{0, 0, true}, {0, 1, false}, {1, 1, true}, {1, 2, false}};
    for (const auto& r : rows) {
        for (const u16 last : {kFwd, kBack}) {
            SCOPED_TRACE(std::to_string(r.mode) + " " + std::to_string(r.live) + " " + std::to_string(last));
            place();
            setRec8(0, S27::kGaugeModeActive, r.mode);
            const u8 move = last == kFwd ? kS27ChargedProjectile : kS27ThrownProjectile;
            const u16 mid = last == kFwd ? kDownFwd : kDownBack;
            int started = -1;
            for (const u16 w : {kDown, mid, static_cast<u16>(last | kLightA), u16{0}}) {
                // Written again before every frame, so that the frame completing the motion sees
                // this row's count whatever the previous one did to it.
                setRec8(0, S27::kProjectileCount, r.live);
                ASSERT_EQ(play({w}), "");
                if ((started = commandMove()) >= 0)
                    break;
            }
            // A refusal means only that this projectile did not start: -1 and some other move both
            // count.
            EXPECT_EQ(started == move, r.starts) << started;
            if (started == move) {
                EXPECT_EQ(rec32(0, S27::kRoutine) & 0x00FFFF0Fu, 0x000E0002u);
                EXPECT_EQ(rec8(0, S27::kCounterHittable), 1);
            }
        }
    }
}

TEST_F(Slot27Test, TheDashAttackByTheHeavyButtonsStrength) {
    for (const auto& [button, strength] : {std::pair<u16, u8>{0x1000, 0}, {0x2000, 2}, {0x4000, 4}}) {
        SCOPED_TRACE(button);
        place();
        // One live projectile, enough to refuse another outside the timed mode, must not hold back
        // the dash.
        setRec8(0, S27::kProjectileCount, 1);
        ASSERT_EQ(playUntilMove({kDown, kDownFwd, static_cast<u16>(kFwd | button), 0}), kS27DashAttack);
        EXPECT_EQ(rec8(0, S27::kStrength), strength);
        EXPECT_EQ(rec32(0, S27::kSubMode), 0u);
    }
}

TEST_F(Slot27Test, ItsWalkAndJumpTablesHoldTheSlotsValuesAtEveryLevel) {
    // Turns pixels into 16.16 fixed point. The step through s32 keeps negative values in two's
    // complement: -2.75 becomes -180224, or 0xFFFD4000.
    const auto f = [](double v) { return static_cast<u32>(static_cast<s32>(v * 65536.0)); };
    const u32 walk[3][2] = {{f(-2.75), f(2.125)}, {f(-2.875), f(2.25)}, {f(-2.8125), f(2.1875)}};
    const u32 sets[4][4] = {{0, f(6.875), 0, f(-0.359375)},
                            {0, f(7.0), 0, f(-0.359375)},
                            {f(-3.5), f(7.0), f(0.01953125), f(-0.359375)},
                            {f(4.0), f(7.125), f(-0.01953125), f(-0.359375)}};
    const auto table = [](u32 offset) {
        return read32(convertedDataAddress(kPlayersDataSectionOffset + offset));
    };
    // Each level has 256 bytes of walk speeds, 8 per slot, and 2048 bytes of jump values, 64 per
    // slot in four sets of 16. For t = 1, set 2, i = 3 the jump offset is 2048 + 1728 + 32 + 12 =
    // 3820.
    for (u32 t = 0; t < 3; ++t) {
        SCOPED_TRACE(t);
        EXPECT_EQ(table(PlayersData::kWalkSpeedTables + 256 * t + 8 * 27), walk[t][0]);
        EXPECT_EQ(table(PlayersData::kWalkSpeedTables + 256 * t + 8 * 27 + 4), walk[t][1]);
        for (u32 set = 0; set < 4; ++set)
            for (u32 i = 0; i < 4; ++i)
                EXPECT_EQ(table(PlayersData::kJumpTables + 2048 * t + 64 * 27 + 16 * set + 4 * i),
                          sets[set][i])
                    << set << " " << i;
    }
}

// Walking at level 0 facing 1: forward 2.75 and back 2.125 pixels a frame.
TEST_F(Slot27Test, WalkingAtLevel0Facing1) {
    // At facing 1 the constants swap meaning: kBack walks forward with x rising, kFwd walks back
    // with x falling. The table holds the signs for facing 0, so both come out reversed here.
    for (const auto& [word, dx] : {std::pair<u16, double>{kBack, 2.75}, {kFwd, -2.125}}) {
        SCOPED_TRACE(word);
        pair(27, 0, 600, 720);
        ASSERT_EQ(rec8(0, S27::kFacing), 1);
        // Twelve frames come first so that the walk is under way, and the one measured frame shows
        // its steady speed.
        ASSERT_EQ(play(std::vector<u16>(12, word)), "");
        const u32 x0 = rec32(0, S27::kPosX);
        ASSERT_EQ(play({word}), "");
        // The unsigned difference is read as signed, so a step back gives -2.125 * 65536 =
        // -139264.
        EXPECT_EQ(static_cast<s32>(rec32(0, S27::kPosX) - x0), static_cast<s32>(dx * 65536.0));
    }
}

} // namespace
} // namespace slot27_test
