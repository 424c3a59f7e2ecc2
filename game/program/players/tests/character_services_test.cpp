/*
 * Exercises the round-end pose, the world movement step and the spawning of attached objects, all
 * on player record 0. The fixture gives that player an animation table whose entries can be told
 * apart by address, and a freshly set up attached pool. Each test writes record fields and
 * globals, runs one service through runOn, then reads back the record, the globals, the result
 * flag or the linked objects. Loops that spawn objects set the pool up again on each pass, since
 * earlier spawns use it up.
 */
#include "game/program/base/object_records.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/players/character_services.h"
#include "game/program/players/hit_fields.h"
#include "game/program/players/testing/fight_tools.h"
#include "game/program/services/object_pools.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace {

using namespace board;
using namespace fight;
using F = PlayerField;
// The object header, as the services fill it.
struct AttachedHead {
    static constexpr u32 kActive = 0x00, kType = 0x02, kSubtype = 0x03, kState = 0x04, kFacing = 0x0B;
    static constexpr u32 kFrame = 0x0E, kRowIndex = 0x26, kVx = 0x40, kAx = 0x48;
};

// Must stay above 41, the highest pose number the tests look for.
constexpr u32 kPosePictures = 48;

// Record 0 on a column whose table-0 animations are pictures of their own.
class CharacterServicesTest : public PlayersTest {
protected:
    void SetUp() override {
        PlayersTest::SetUp();
        AnimationTableBuilder table;
        for (u32 n = 0; n < kPosePictures; ++n)
            table.animation(FrameBuilder().plain(3).last(3));
        mTable = table.build();
        FixtureCharacter(0).animationTables(mTable, mTable, mTable, mTable);
        makePair();
        setupAttachedPool();
    }
    // These globals outlive a test's player record, so they are zeroed before the base class tears
    // down.
    void TearDown() override {
        setGlobal8(WorkRamGlobals::kSlowMotionSteps, 0);
        setGlobal8(WorkRamGlobals::kRoundDrawn, 0);
        setGlobal8(WorkRamGlobals::kPlayersDoneMask, 0);
        PlayersTest::TearDown();
    }
    // Finds which animation has just started by comparing the frame pointer with each entry's
    // first frame. The table opens with 16-bit offsets from its own start, one per animation. A
    // pointer that matches no first frame gives -1, so call this right after the animation is set.
    s32 picture(u32 n) const {
        const u32 frame = rec32(n, F::kFramePointer);
        for (u32 p = 0; p < kPosePictures; ++p)
            if (mTable + read16(mTable + 2 * p) == frame)
                return static_cast<s32>(p);
        return -1;
    }
    // Leaves `free` records in the attached pool.
    static void leaveAttachedFree(u32 free) {
        // Expects a newly set up pool of 16 and `free` no greater than 16, as the unsigned
        // subtraction would wrap. Leaving 1 free takes 15.
        for (u32 taken = 0; taken < 16 - free; ++taken)
            takeAttachedObject();
    }
    static BoardAddress linked(u32 field) { return addressFromWord(rec16(0, field)); }
    BoardAddress mTable = 0;
};

TEST_F(CharacterServicesTest, TheStandardRoundEndPoseWaitsOutTheSlowMotionThenPosesAHundredAndTwentyFrames) {
    for (const auto& [drawn, side, pose] : {std::tuple<u8, u8, s32>{0, 0, 40}, {1, 2, 41}}) {
        setRec32(0, F::kRoutine, 0x00000A02);
        setRec8(0, F::kPoseVariant, 0);
        setRec8(0, F::kFacing, 0);
        // The saved facing differs from the current one, so the first call must visibly restore
        // it.
        setRec8(0, F::kSavedFacing, 1);
        setRec8(0, F::kSideIndex, side);
        setGlobal8(WorkRamGlobals::kRoundDrawn, drawn);
        setGlobal8(WorkRamGlobals::kPlayersDoneMask, 0);
        setGlobal8(WorkRamGlobals::kSlowMotionSteps, 3);
        // The neutral column's round-end row is the standard pose.
        runOn(0, &runRoundEndPoseMode);
        EXPECT_EQ(rec8(0, F::kAction), 2);
        EXPECT_EQ(rec8(0, F::kFacing), 1);
        EXPECT_EQ(picture(0), 0);
        // Five calls outlast the value 3, which shows that the wait depends on the global reaching
        // zero and not on the number of calls.
        for (u32 frame = 0; frame < 5; ++frame)
            runOn(0, &runRoundEndPoseMode);
        EXPECT_EQ(rec8(0, F::kAction), 2) << "held while the slow motion lasts";
        setGlobal8(WorkRamGlobals::kSlowMotionSteps, 0);
        // The call that sees zero only moves the action from 2 to 4; the next one starts the pose
        // and loads the timer.
        runOn(0, &runRoundEndPoseMode);
        EXPECT_EQ(rec8(0, F::kAction), 4);
        runOn(0, &runRoundEndPoseMode);
        EXPECT_EQ(rec8(0, F::kAction), 6);
        EXPECT_EQ(rec8(0, F::kScriptTimer), 120);
        EXPECT_EQ(picture(0), pose);
        // Calls 1 to 119 must leave the mask clear. The 120th sets the bit for the side index, so
        // side 2 gives 4.
        for (u32 frame = 1; frame < 120; ++frame) {
            runOn(0, &runRoundEndPoseMode);
            ASSERT_EQ(global8(WorkRamGlobals::kPlayersDoneMask), 0) << frame;
        }
        runOn(0, &runRoundEndPoseMode);
        EXPECT_EQ(global8(WorkRamGlobals::kPlayersDoneMask), 1u << side);
        // One call past the end shows that the byte timer rests at 0 instead of wrapping to 255.
        runOn(0, &runRoundEndPoseMode);
        EXPECT_EQ(rec8(0, F::kAction), 6);
        EXPECT_EQ(rec8(0, F::kScriptTimer), 0);
        EXPECT_EQ(rec32(0, F::kRoutine) & 0xFFFF, 0x0A02u) << "the mode stays until the flow ends it";
    }
}

// The row takes a plain function, which cannot capture the fixture, so the count is kept at
// namespace scope.
u32 gPoseRowCalls = 0;
void countPoseRowCall() {
    ++gPoseRowCalls;
}

TEST_F(CharacterServicesTest, TheRoundEndPoseModeRunsTheSlotsRowOnlyWithoutAPoseVariant) {
    FixtureCharacter(0).routine(CharacterRow::roundEndPoseRow, &countPoseRowCall);
    for (const auto& [variant, calls] : {std::pair<u8, u32>{0, 1}, {2, 0}, {14, 0}}) {
        gPoseRowCalls = 0;
        setRec32(0, F::kRoutine, 0x00000A02);
        setRec8(0, F::kPoseVariant, variant);
        runOn(0, &runRoundEndPoseMode);
        EXPECT_EQ(gPoseRowCalls, calls) << int(variant);
    }
}

TEST_F(CharacterServicesTest, MoveXYWorldAddsEachSpeedBeforeItsAccelerationWithoutFacing) {
    for (const u8 facing : {u8{0}, u8{1}}) {
        setRec8(0, F::kFacing, facing);
        // Values are 16.16 fixed point. X goes from 256 to 254.5 using the old speed of -1.5, and
        // only then does the speed become -1.25. Adding the acceleration first would give 254.75.
        // Y goes from 40 to 46, and its speed from 6 to 5.625.
        setRec32(0, F::kPosX, 0x01000000);
        setRec32(0, F::kVelX, 0xFFFE8000); // -1.5
        setRec32(0, F::kAccelX, 0x00004000);
        setRec32(0, F::kPosY, 0x00280000);
        setRec32(0, F::kVelY, 0x00060000);
        setRec32(0, F::kAccelY, 0xFFFFA000);
        runOn(0, &moveXYWorld);
        EXPECT_EQ(rec32(0, F::kPosX), 0x00FE8000u) << int(facing);
        EXPECT_EQ(rec32(0, F::kVelX), 0xFFFEC000u);
        EXPECT_EQ(rec32(0, F::kPosY), 0x002E0000u);
        EXPECT_EQ(rec32(0, F::kVelY), 0x0005A000u);
    }
}

TEST_F(CharacterServicesTest, AnAttachedPairFliesApartFromThePlayerAndStopsAtTheFirstMissingObject) {
    setRec8(0, F::kFacing, 1);
    setRec8(0, F::kCoordinateFrame, 8);
    setRec16(0, F::kPaletteMode, 0x1234);
    setRec16(0, AttachedHead::kRowIndex, 0x0042);
    // With 16, 1 and 0 records free, the call makes 2, 1 and 0 objects, and the flag is set only
    // for the full pair.
    for (const u32 free : {16u, 1u, 0u}) {
        setupAttachedPool();
        leaveAttachedFree(free);
        // Cleared links ensure that a nonzero one was written by this pass.
        setRec16(0, F::kCompanion1, 0);
        setRec16(0, F::kCompanion1B, 0);
        runOn(0, &spawnAttached20Pair);
        const u32 made = free < 2 ? free : 2;
        EXPECT_EQ(gCpu.flagResult != 0, made == 2) << free;
        std::vector<BoardAddress> objects;
        for (const u32 link : {F::kCompanion1, F::kCompanion1B})
            if (rec16(0, link) != 0)
                objects.push_back(linked(link));
        // Stops the test here on a mismatch, because the loop below indexes objects up to `made`.
        ASSERT_EQ(objects.size(), made) << free;
        // The speeds are +5 and -5, each with an opposing acceleration of 0.3125, one sixteenth of
        // the speed.
        static constexpr u32 kVx[2] = {0x00050000, 0xFFFB0000}, kAx[2] = {0xFFFFB000, 0x00005000};
        for (u32 i = 0; i < made; ++i) {
            const BoardAddress o = objects[i];
            EXPECT_EQ(read8(o + AttachedHead::kActive), 1);
            EXPECT_EQ(read8(o + AttachedHead::kType), 0x20);
            EXPECT_EQ(read8(o + AttachedHead::kSubtype), i);
            EXPECT_EQ(read8(o + AttachedHead::kState), 0) << "set up on its first frame";
            EXPECT_EQ(read8(o + AttachedHead::kFacing), 1);
            EXPECT_EQ(read8(o + AttachedHead::kFrame), 8);
            EXPECT_EQ(read16(o + ObjectHeader::kPaletteMode), 0x1234);
            EXPECT_EQ(read16(o + AttachedHead::kRowIndex), 0x0042);
            EXPECT_EQ(read8(o + AttachedField::kAnimation), 0x30);
            EXPECT_EQ(addressFromWord(read16(o + ObjectHeader::kOwner)), record(0));
            EXPECT_EQ(read32(o + AttachedHead::kVx), kVx[i]);
            EXPECT_EQ(read32(o + AttachedHead::kAx), kAx[i]);
        }
        if (made == 2) {
            EXPECT_NE(objects[0], objects[1]);
        }
    }
}

TEST_F(CharacterServicesTest, ASingleAttachedObjectFliesForwardAndFacesBack) {
    // Facing 1 gives a speed of +10 and an acceleration of -0.625; facing 0 mirrors both. The
    // object's own facing is the opposite of the player's.
    for (const auto& [facing, vx, ax, objectFacing] :
         {std::tuple<u8, u32, u32, u8>{1, 0x000A0000, 0xFFFF6000, 0}, {0, 0xFFF60000, 0x0000A000, 1}}) {
        setupAttachedPool();
        setRec8(0, F::kFacing, facing);
        setRec8(0, F::kCoordinateFrame, 4);
        runOn(0, &spawnAttached20Single);
        ASSERT_NE(gCpu.flagResult, 0) << int(facing);
        const BoardAddress o = linked(0x2C);
        EXPECT_EQ(read8(o + AttachedHead::kType), 0x20);
        EXPECT_EQ(read8(o + AttachedHead::kFrame), 4);
        EXPECT_EQ(read8(o + AttachedField::kAnimation), 0x31);
        EXPECT_EQ(addressFromWord(read16(o + ObjectHeader::kOwner)), record(0));
        EXPECT_EQ(read32(o + AttachedHead::kVx), vx);
        EXPECT_EQ(read32(o + AttachedHead::kAx), ax);
        EXPECT_EQ(read8(o + AttachedHead::kFacing), objectFacing);
    }
    setupAttachedPool();
    leaveAttachedFree(0);
    // A recognisable old link shows that a failed spawn leaves the field alone instead of clearing
    // it.
    setRec16(0, F::kCompanion1, 0x5678);
    runOn(0, &spawnAttached20Single);
    EXPECT_EQ(gCpu.flagResult, 0);
    EXPECT_EQ(rec16(0, F::kCompanion1), 0x5678) << "no object, no link";
}

} // namespace
