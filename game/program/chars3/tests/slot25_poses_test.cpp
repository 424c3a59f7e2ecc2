/*
 * Drives slot 25's normal attacks, round intro and win poses one call at a time, without a battle
 * loop around them. A test writes the record fields that a routine reads, calls the routine
 * through runOn, and compares sub-state, position, speed and frame pointer with expected values.
 * Later phases are reached either by calling the routine again or by writing the field it waits
 * on, such as the entrance signal or the animation-ended flag. The record, the work RAM globals
 * and the effect pool are shared state, so fields are set before the call that reads them and
 * loops rewind the record for each case.
 */
#include "game/program/base/address_space.h"
#include "game/program/base/cpu_registers.h"
#include "game/program/base/object_records.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/chars1/testing/slot_fight.h"
#include "game/program/chars2/chars2_data.h"
#include "game/program/chars3/chars3_data.h"
#include "game/program/chars3/slot25_character.h"
#include "game/program/effects/effect_object.h"
#include "game/program/players/player_record.h"
#include "game/program/players/players_data.h"
#include "game/program/services/object_frame_blocks.h"
#include "game/program/services/object_pools.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace slot25_poses_test {
namespace {

using namespace board;
using S25 = Slot25Field;

// Converts to 16.16 fixed point as the record stores it. The step through s32 keeps negative
// values in two's complement: -0.5625 becomes -36864, that is 0xFFFF7000. A direct cast of a
// negative double to u32 would be undefined.
constexpr u32 fx(double v) {
    return static_cast<u32>(static_cast<s32>(v * 65536.0));
}

// Slot 25 as record 0 against slot 0, its routines called directly on the record.
class Slot25PosesTest : public chars1::SlotFightTest {
protected:
    // Both data sets are registered before the load, and the pairing comes last so that it works
    // on the loaded data. A failed ASSERT here ends SetUp, and googletest then skips the test
    // body.
    void SetUp() override {
        SlotFightTest::SetUp();
        ASSERT_TRUE(registerChars2Data());
        ASSERT_TRUE(registerChars3Data());
        loadConvertedGameData();
        clearAddressSpaceFaults();
        pair(25, 0, 736, 544);
    }
    void TearDown() override {
        loadConvertedGameData();
        SlotFightTest::TearDown();
    }
    // Addresses to compare with kFramePointer: animation n of the frame block table here, and of
    // animation table 0 in set0.
    static BoardAddress frame(u32 n) { return animationStart(0, S25::kFrameBlockTable, n); }
    static BoardAddress set0(u32 n) { return animationStart(0, S25::kAnimationTable0, n); }
    // The lookup takes its record in A6 and leaves the block's address in A3, so calling this
    // overwrites both registers. The result is signed, and entrance positions are checked relative
    // to it rather than as fixed world coordinates.
    static s16 frameX() {
        gCpu.A6 = record(0);
        getObjectFrameBlock();
        return static_cast<s16>(read16(gCpu.A3 + ScrollLayerField::kShownX));
    }
    // Enters the intro at a chosen sub-state and runs one call of it. Sub-state 0 makes the
    // routine pick a variant; 2 and 0x0C go straight to a given one.
    static void intro(u8 subState) {
        setRec32(0, S25::kRoutine, 0x00000602);
        setRec8(0, S25::kSubState, subState);
        runOn(0, &slot25RoundIntro);
    }
    // Runs the intro until the record stands (state long 2) or `limit` frames.
    static u32 introUntilStanding(u32 limit) {
        // Counts from 1 so that 0 can mean the limit ran out; callers therefore assert a result
        // greater than 0.
        for (u32 n = 1; n <= limit; ++n) {
            runOn(0, &slot25RoundIntro);
            if (rec32(0, S25::kRoutine) == 0x00000002)
                return n;
        }
        return 0;
    }
};

TEST_F(Slot25PosesTest, NormalAttacksLoadTheirFrameByGroupDistanceAndInput) {
    // At level 0 the distance chooses near or far: a punch is near at 80 and far at 81, a strength
    // 2 kick near at 48 and far at 49. Standing punches without a lean use frame strength + 0 near
    // or + 1 far, and kicks lie 6 higher: a far strength 2 kick gives 6 + 2 + 1 = 9. Crouching
    // frames are 12 + strength / 2, with kicks 3 higher. A human at level 1 chooses by the stick
    // whatever the distance, while a computer still goes by distance.
    const struct Row {
        const char* name;
        u8 stance, group, strength, cpu;
        s8 level;
        u16 distance;
        u8 direction;
        u32 frame;
    } rows[] = {
        {"punch near", 0, 0, 0, 0, 0, 80, 0, 0},
        {"punch far", 0, 0, 4, 0, 0, 81, 0, 5},
        {"punch near leaning", 0, 0, 2, 0, 0, 40, 2, 31},
        {"punch near, strength 4 leaning", 0, 0, 4, 0, 0, 40, 2, 4},
        {"human level 1 near by the stick", 0, 0, 2, 0, 1, 200, 1, 31},
        {"human level 1 far without it", 0, 0, 2, 0, 1, 10, 0, 3},
        {"computer level 1 by distance", 0, 0, 0, 1, 1, 10, 0, 0},
        {"kick near at 48", 0, 1, 2, 0, 0, 48, 0, 8},
        {"kick far at 49", 0, 1, 2, 0, 0, 49, 0, 9},
        {"kick near at 64", 0, 1, 4, 0, 0, 64, 0, 10},
        {"crouching punch", 2, 0, 2, 0, 0, 10, 0, 13},
        {"crouching kick", 2, 1, 4, 0, 0, 10, 2, 17},
        {"crouching punch 4 without bit 1", 2, 0, 4, 0, 0, 10, 1, 14},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Pairs again for each row so that a row starts from a new match-up and not from the
        // attack the previous one began.
        pair(25, 0, 736, 544);
        setRec32(0, S25::kRoutine, 0x00000A02);
        setRec8(0, S25::kStance, r.stance);
        setRec8(0, S25::kButtonGroup, r.group);
        setRec8(0, S25::kStrength, r.strength);
        setRec8(0, S25::kCpuControlled, r.cpu);
        setRec8(0, S25::kGaugeLevel, static_cast<u8>(r.level));
        setRec16(0, S25::kOpponentBoxDistance, r.distance);
        setRec8(0, S25::kStartDirection, r.direction);
        setRec8(0, S25::kFacing, 1);
        runOn(0, &slot25Action0A);
        EXPECT_EQ(rec8(0, S25::kSubState), 2);
        EXPECT_EQ(rec8(0, S25::kCounterHittable), 1);
        // Checks that the two facings agree after the start, not which of them was copied.
        EXPECT_EQ(rec8(0, S25::kFacing), rec8(0, S25::kSavedFacing));
        EXPECT_EQ(rec32(0, S25::kFramePointer), frame(r.frame));
    }
}

// Differs from the table's last row in direction bit 1: sub-state 4 and frame 30 instead of 2 and
// 14. The launch of 9.0 with -0.5625 a step would reach zero after 16 steps.
TEST_F(Slot25PosesTest, TheStrongCrouchingPunchWithBitOneSlidesAndEndsInStateFour) {
    setRec32(0, S25::kRoutine, 0x00000A02);
    setRec8(0, S25::kStance, 2);
    setRec8(0, S25::kStrength, 4);
    setRec8(0, S25::kStartDirection, 2);
    runOn(0, &slot25Action0A);
    EXPECT_EQ(rec8(0, S25::kSubState), 4);
    EXPECT_EQ(rec32(0, S25::kVelX), fx(9.0));
    EXPECT_EQ(rec32(0, S25::kAccelX), fx(-0.5625));
    EXPECT_EQ(rec32(0, S25::kFramePointer), frame(30));
    // Without a cue it stays put; with one it moves forward.
    const u16 x = rec16(0, S25::kX);
    // The cue is written by hand, and the long frame timer keeps the animation on its current
    // frame so that the next frame does not replace it.
    setRec8(0, S25::kFrameCue, 0);
    setRec8(0, S25::kFrameTimer, 50);
    runOn(0, &slot25Action0A);
    EXPECT_EQ(rec16(0, S25::kX), x);
    setRec8(0, S25::kFrameCue, 1);
    runOn(0, &slot25Action0A);
    EXPECT_NE(rec16(0, S25::kX), x);
    // Stands in for the animation playing out, so the end of the move is reached in one call.
    setRec8(0, S25::kAnimationEnded, 0xFF);
    runOn(0, &slot25Action0A);
    EXPECT_EQ(rec32(0, S25::kRoutine), 0x04000002u);
}

TEST_F(Slot25PosesTest, TheRivalEntranceOnlyAgainstSlot12WithOneComputer) {
    const struct {
        u8 opponent, cpu0, cpu1;
        bool rival;
    } rows[] = {{12, 1, 0, true}, {12, 0, 1, true}, {12, 0, 0, false}, {12, 1, 1, false}, {11, 1, 0, false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.opponent) + " " + std::to_string(r.cpu0) + std::to_string(r.cpu1));
        std::set<u8> seen;
        // Forty spread-out random states per row. The set comparison below demands that each
        // expected variant turns up and that no other does, so too few seeds would fail the
        // ordinary rows.
        for (u16 seed = 0; seed < 40; ++seed) {
            setRec8(1, S25::kCharacterSlot, r.opponent);
            setRec8(0, S25::kCpuControlled, r.cpu0);
            setRec8(1, S25::kCpuControlled, r.cpu1);
            setGlobal16(WorkRamGlobals::kRandomState, static_cast<u16>(seed * 0x2F1Du + 7));
            intro(0);
            seen.insert(rec8(0, S25::kSubState));
        }
        const std::set<u8> expected = r.rival ? std::set<u8>{0x24} : std::set<u8>{0x02, 0x0C, 0x16, 0x20};
        EXPECT_EQ(seen, expected);
    }
}

TEST_F(Slot25PosesTest, VariantBLandsOnItsSavedXWhateverTheOffset) {
    std::set<s16> offsets;
    for (u16 seed = 0; seed < 24; ++seed) {
        SCOPED_TRACE(seed);
        pair(25, 0, 736, 544);
        setupEffectPool();
        // X is 700.25: the fraction makes the later comparison of the whole long show that the low
        // word is restored too, not just the pixel.
        setRec32(0, S25::kPosX, (700u << 16) | 0x4000);
        const u32 saved = rec32(0, S25::kPosX);
        setGlobal16(WorkRamGlobals::kRandomState, static_cast<u16>(seed * 0x1357u + 3));
        intro(0x0C);
        EXPECT_EQ(rec8(0, S25::kPaletteEffect), 60);
        EXPECT_EQ(rec16(0, S25::kY), rec16(0, S25::kFloorY) + 216);
        EXPECT_EQ(global8(WorkRamGlobals::kShakeCounter), 32);
        // The cast to s16 keeps offsets to the left negative; without it 676 - 700 would not be
        // stored as -24.
        offsets.insert(static_cast<s16>(rec16(0, S25::kX) - 700));
        ASSERT_GT(introUntilStanding(400), 0u);
        EXPECT_EQ(rec32(0, S25::kPosX), saved);
        EXPECT_EQ(rec16(0, S25::kY), rec16(0, S25::kFloorY));
        EXPECT_EQ(rec8(0, S25::kPaletteEffect), 0);
        EXPECT_EQ(rec32(0, S25::kFramePointer), set0(0));
    }
    // Guards against an entrance that ignores the random state, which would land correctly but
    // yield a single offset.
    EXPECT_GT(offsets.size(), 4u);
    // The offsets are odd multiples of 8. Since % keeps the dividend's sign, 40 gives 8 and -24
    // gives -8, whereas 16 would give 0 and fail.
    for (const s16 o : offsets)
        EXPECT_TRUE(o % 16 == 8 || o % 16 == -8) << o;
}

TEST_F(Slot25PosesTest, VariantAWaitsForTheCrossingsBurstThenDropsToItsSide) {
    for (const u8 side : {0, 1}) {
        SCOPED_TRACE(side);
        pair(25, 0, 736, 544);
        // The pool must be ready before the intro call, because the entrance takes its crossing
        // effect from it.
        setupEffectPool();
        setRec8(0, S25::kSideIndex, side);
        setRec8(0, S25::kFacing, 0);
        intro(2);
        EXPECT_EQ(rec8(0, S25::kSubState), 4);
        EXPECT_EQ(static_cast<s16>(rec16(0, S25::kX)), frameX() + 448);
        EXPECT_EQ(rec8(0, S25::kEntranceSignal), 0); // a crossing effect was taken
        // A hundred calls without the signal show that the wait has no timeout of that length.
        for (int i = 0; i < 100; ++i)
            runOn(0, &slot25RoundIntro);
        EXPECT_EQ(rec8(0, S25::kSubState), 4);
        // Only the intro routine is run here, so the test raises the signal that the crossing's
        // burst would give.
        setRec8(0, S25::kEntranceSignal, 1);
        runOn(0, &slot25RoundIntro);
        EXPECT_EQ(rec8(0, S25::kSubState), 6);
        EXPECT_EQ(static_cast<s16>(rec16(0, S25::kX)), frameX() + 384);
        EXPECT_EQ(rec32(0, S25::kVelX), fx(3.0));
        EXPECT_EQ(rec32(0, S25::kAccelY), fx(-0.125));
        // Leaves on the sub-state change or after 200 calls; the check below tells the two apart.
        // At the launch speed of 3 pixels, going from 384 to 96 takes 96 steps and to 288 takes
        // 32, well inside the limit.
        for (int i = 0; i < 200 && rec8(0, S25::kSubState) == 6; ++i)
            runOn(0, &slot25RoundIntro);
        EXPECT_EQ(rec8(0, S25::kSubState), 8);
        EXPECT_EQ(rec8(0, S25::kAirborne), 0);
        EXPECT_EQ(static_cast<s16>(rec16(0, S25::kX)), frameX() + (side == 0 ? 96 : 288));
        ASSERT_GT(introUntilStanding(2000), 0u);
    }
}

TEST_F(Slot25PosesTest, TheRivalEntrancePassesTheOpponentWithItsSparkAndLandsForTheTaunt) {
    setupEffectPool();
    setRec8(1, S25::kCharacterSlot, 12);
    setRec8(1, S25::kCpuControlled, 1);
    setRec8(0, S25::kFacing, 0);
    intro(0);
    ASSERT_EQ(rec8(0, S25::kSubState), 0x24);
    runOn(0, &slot25RoundIntro);
    EXPECT_EQ(rec8(0, S25::kFacing), 1);
    EXPECT_EQ(rec8(0, S25::kMoveTimer), 72);
    setRec8(0, S25::kEntranceSignal, 1); // the crossing's burst
    // The bound lies above the move timer's 72, so the phase can run its timer out even with the
    // signal already raised.
    for (int i = 0; i < 80 && rec8(0, S25::kSubState) == 0x26; ++i)
        runOn(0, &slot25RoundIntro);
    ASSERT_EQ(rec8(0, S25::kSubState), 0x28);
    EXPECT_EQ(rec32(0, S25::kVelX), fx(6.0));
    // Cleared first, so that a nonzero value after the pass proves it was written during sub-state
    // 0x28.
    write32(workRamGlobal(WorkRamGlobals::kLatchedPaletteBase), 0);
    int frames = 0;
    while (rec8(0, S25::kSubState) == 0x28 && frames++ < 200)
        runOn(0, &slot25RoundIntro);
    ASSERT_EQ(rec8(0, S25::kSubState), 0x2A);
    // Being right of the opponent shows that the pass went all the way through; the record then
    // has to turn back to facing 0 by the time it stands.
    EXPECT_GT(static_cast<s16>(rec16(0, S25::kX)), static_cast<s16>(rec16(1, S25::kX)));
    EXPECT_NE(read32(workRamGlobal(WorkRamGlobals::kLatchedPaletteBase)), 0u);
    ASSERT_GT(introUntilStanding(2000), 0u);
    EXPECT_EQ(rec8(0, S25::kFacing), 0);
}

TEST_F(Slot25PosesTest, AWinPoseAtTimeOverIsPoseFourteenWithItsAnimation) {
    write8(workRamGlobal(WorkRamGlobals::kTimeOver), 0xFF);
    setRec32(0, S25::kRoutine, 0x00000402);
    // Pose 6 is set beforehand to show that time over replaces even a pose already chosen.
    setRec8(0, S25::kPose, 6);
    runOn(0, &slot25WinPose);
    EXPECT_EQ(rec8(0, S25::kAction), 0xFF);
    EXPECT_EQ(rec8(0, S25::kPose), 14);
    EXPECT_EQ(rec8(0, S25::kMoveTimer), 60);
    runOn(0, &slot25WinPose);
    EXPECT_EQ(rec8(0, S25::kSubState), 4);
    EXPECT_EQ(rec32(0, S25::kFramePointer), set0(0x24));
    const BoardAddress done = workRamGlobal(WorkRamGlobals::kPlayersDoneMask);
    write8(done, 0);
    // One call more than the 60 of the move timer, enough to count it down and set the bit of
    // record 0 in the mask.
    for (int i = 0; i < 61; ++i)
        runOn(0, &slot25WinPose);
    EXPECT_EQ(read8(done) & 1, 1);
    // Puts the global back for whatever runs next. The checks above are EXPECTs, so a failed one
    // still reaches this line.
    write8(workRamGlobal(WorkRamGlobals::kTimeOver), 0);
}

TEST_F(Slot25PosesTest, WithoutTimeOverThePoseIsChosenFromItsList) {
    std::set<u8> poses;
    for (u16 seed = 0; seed < 48; ++seed) {
        // Rewriting the routine and clearing the pose puts the record back at the start, so each
        // seed gets its own pick. Pose 14 is absent from the expected set because it belongs to
        // time over.
        setRec32(0, S25::kRoutine, 0x00000402);
        setRec8(0, S25::kPose, 0);
        setGlobal16(WorkRamGlobals::kRandomState, static_cast<u16>(seed * 0x3B1Fu + 1));
        runOn(0, &slot25WinPose);
        poses.insert(rec8(0, S25::kPose));
    }
    EXPECT_EQ(poses, (std::set<u8>{2, 4, 6, 8, 10, 12}));
}

TEST_F(Slot25PosesTest, TheLastPoseAttachesItsObjectAndSetsTheDoneBitEveryFrame) {
    setupEffectPool();
    setRec32(0, S25::kRoutine, 0x00000402);
    setRec8(0, S25::kPose, 12);
    runOn(0, &slot25WinPose); // the first call: the wait
    runOn(0, &slot25WinPose); // the pose animation
    ASSERT_EQ(rec8(0, S25::kSubState), 4);
    setRec8(0, S25::kAnimationEnded, 0xFF);
    runOn(0, &slot25WinPose);
    ASSERT_EQ(rec8(0, S25::kSubState), 6);
    // The link is a 16-bit word that has to be widened to a full address; the object's owner word
    // leads back to the record in the same way.
    const BoardAddress attached = addressFromWord(rec16(0, S25::kPoseLink));
    EXPECT_EQ(read8(attached + AttachedField::kObjectType), 25);
    EXPECT_EQ(addressFromWord(read16(attached + AttachedField::kOwner)), record(0));
    EXPECT_LE(rec16(0, S25::kPoseCount), 5);
    const BoardAddress done = workRamGlobal(WorkRamGlobals::kPlayersDoneMask);
    for (int i = 0; i < 3; ++i) {
        // Zeroed before each call, so a bit left over from the previous call cannot satisfy the
        // check.
        write8(done, 0);
        runOn(0, &slot25WinPose);
        EXPECT_EQ(read8(done) & 1, 1);
    }
}

} // namespace
} // namespace slot25_poses_test
