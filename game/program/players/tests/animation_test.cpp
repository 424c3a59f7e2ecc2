#include "game/program/base/work_ram_globals.h"
#include "game/program/players/neutral_character.h"
#include "game/program/players/player_core.h"
#include "game/program/players/testing/fight_tools.h"
#include "game/program/services/sound_requests.h"

namespace {

using namespace board;
using namespace fight;
using F = PlayerField;

class AnimationTest : public PlayersTest {
protected:
    void SetUp() override {
        PlayersTest::SetUp();
        makePair();
        gCpu.A6 = record(0);
    }
    static void load(BoardAddress frame) {
        gCpu.A0 = frame;
        loadPlayerFrame();
    }
    static u8 timer() { return rec8(0, F::kFrameTimer); }
    static u8 ended() { return rec8(0, F::kAnimationEnded); }
};

TEST_F(AnimationTest, ALastFrameOfThreeRaisesTheEndFlagOnTheSecondStepAndIsHeld) {
    const BoardAddress first = FrameBuilder().last(3).build();
    load(first);
    EXPECT_EQ(ended(), 0x40); // the control byte: not ended yet
    stepPlayerAnimation();
    EXPECT_EQ(ended(), 0x40);
    stepPlayerAnimation();
    EXPECT_EQ(ended(), 0xFF);
    stepPlayerAnimation();
    EXPECT_EQ(rec32(0, F::kFramePointer), first); // the picture stays
    stepPlayerAnimation();
    EXPECT_EQ(timer(), 255); // held for another 255 frames
    EXPECT_EQ(rec32(0, F::kFramePointer), first);
}

TEST_F(AnimationTest, FramesOfOneAndLinkedFrames) {
    // Duration 1 then more: replaced at the next step.
    const BoardAddress a = FrameBuilder().plain(1).last(2).build();
    load(a);
    stepPlayerAnimation();
    EXPECT_EQ(rec32(0, F::kFramePointer), a + 0x14);
    // A last frame of 1: the flag only when the timer runs out.
    const BoardAddress b = FrameBuilder().last(1).build();
    load(b);
    EXPECT_EQ(ended(), 0x40);
    stepPlayerAnimation();
    EXPECT_EQ(ended(), 0xFF);
    // A linked frame counts as ended at once and jumps to its target.
    const BoardAddress target = FrameBuilder().plain(5).build();
    const BoardAddress linked =
        FrameBuilder().frame({.duration = 1, .control = 0x80, .link = target}).build();
    load(linked);
    EXPECT_LT(static_cast<s8>(ended()), 0);
    stepPlayerAnimation();
    EXPECT_EQ(rec32(0, F::kFramePointer), target);
    EXPECT_EQ(timer(), 5);
}

TEST_F(AnimationTest, LoadingCopiesCueBoxAndAttributeAndAZeroSoundWordRequestsNothing) {
    const BoardAddress frame =
        FrameBuilder().frame({.duration = 4, .byte2 = 7, .cue = 9, .box = 1, .attribute = 1}).build();
    // An attribute table whose entry 1 names frame sound 3, and a sound table whose word is 0.
    const u32 attributes = TestDataArea::take(8);
    writeConvertedLong(attributes + 4, 0x00030000);
    const u32 sounds = TestDataArea::take(64);
    setRec32(0, F::kFrameAttributeTable, convertedDataAddress(attributes));
    const BoardAddress soundTable = convertedDataAddress(sounds);
    setRec16(0, F::kFrameSoundTable, soundTable & 0xFFFF);
    setRec16(0, F::kFrameSoundTable + 2, soundTable >> 16);
    const u16 queueBefore = read16(workRamGlobal(WorkRamGlobals::kWriteIndex));
    load(frame);
    EXPECT_EQ(rec8(0, F::kFrameWord), 7);
    EXPECT_EQ(rec8(0, F::kFrameCue), 9);
    EXPECT_EQ(rec32(0, F::kFrameBoxIndices), 0x01000001u); // the neutral box group 1
    EXPECT_EQ(rec8(0, board::PlayerField::kFrameSoundCopy), 3);
    EXPECT_EQ(read16(workRamGlobal(WorkRamGlobals::kWriteIndex)), queueBefore);
}

TEST_F(AnimationTest, TheHeldRecordFamilyHasNoEarlyEndFlag) {
    const BoardAddress frame = FrameBuilder().last(2).build();
    gCpu.A4 = record(1);
    gCpu.A0 = frame;
    setHeldOpponentFrame();
    stepHeldOpponentAnimation();
    EXPECT_EQ(rec8(1, F::kAnimationEnded), 0x40);
    stepHeldOpponentAnimation();
    EXPECT_EQ(rec8(1, F::kAnimationEnded), 0xFF);
    // Table selector 6 is the attack table.
    gCpu.A4 = record(1);
    gCpu.D0 = 0;
    gCpu.D1 = 6;
    startHeldOpponentAnimation();
    EXPECT_EQ(rec8(1, F::kFrameTimer), kNeutralStartupDuration);
}

} // namespace
