/*
 * Runs two prop effects in the pool: type 119, which a player tosses, and type 118, a picture that
 * stays in one place. The tossed prop passes through sub-states 0, 2, 4 and 6: it rises and falls,
 * hangs, hops, and rests on its owner's floor. Its tests make the prop beside player 0, count runs
 * until a sub-state is reached and compare positions in fixed point, with the whole pixels in the
 * upper 16 bits. The effect stop flag ends the tossed prop but leaves the fixed picture alone. A
 * last test checks that type 120 is released on its first run.
 */
#include "game/program/effects/prop_effects_data.h"
#include "game/program/effects/tests/effects_fixture.h"

#include <algorithm>

namespace {

using namespace board;
using PropF = TossedPropField;

constexpr u16 kOwnerFloor = 40; // the fixture's floor word of both players

class TossedPropTest : public EffectsTest {
protected:
    // A prop tossed by player 0 as its pose makes it: the owner's copies, 99 above its y and 59
    // ahead of it on the side it faces.
    static BoardAddress toss(u8 facing = 0) {
        const BoardAddress owner = player(0);
        write8(owner + PlayerField::kFacing, facing);
        // The owner is written first because the prop's fields below are read back from it.
        write16(owner + PlayerField::kPaletteMode, 0x0103);
        write32(owner + PlayerField::kSpriteAttributeOr, 0x20004000);
        const BoardAddress e = take();
        write8(e + E::kActive, 1);
        write8(e + E::kObjectType, 119);
        write16(e + E::kOwner, wordFromAddress(owner));
        write16(e + E::kPaletteMode, read16(owner + PlayerField::kPaletteMode));
        write8(e + E::kCoordinateFrame, read8(owner + PlayerField::kCoordinateFrame));
        write8(e + E::kFacing, facing);
        write32(e + E::kSpriteAttributeOr, read32(owner + PlayerField::kSpriteAttributeOr));
        // Positions are copied as longs, fraction included; the word writes that follow shift only
        // the whole pixels.
        write32(e + E::kPosX, read32(owner + PlayerField::kPosX));
        write32(e + E::kPosY, read32(owner + PlayerField::kPosY));
        write16(e + E::kY, static_cast<u16>(read16(e + E::kY) + 99));
        write16(e + E::kX, static_cast<u16>(read16(e + E::kX) + (facing != 0 ? 59 : -59)));
        return e;
    }
    static BoardAddress animationStart(u32 n) {
        const BoardAddress table = propEffectsData(PropEffectsData::kEffect119Animations);
        // The table starts with 16-bit offsets from its own start, so animation n is found through
        // the word at 2 * n.
        return table + read16(table + 2 * n);
    }
    // Runs the family until the prop's sub-state is `subState`; the number of runs it took.
    static u32 runUntilSubState(BoardAddress e, u8 subState, u32 limit = 400) {
        // Counts from 1, which leaves 0 free to mean that the limit was reached. The state is
        // checked after a run, so at least one run takes place even if the prop is already there.
        for (u32 run = 1; run <= limit; ++run) {
            runEffectObjects();
            if (read8(e + E::kSubState) == subState)
                return run;
        }
        return 0;
    }
};

TEST_F(TossedPropTest, FromAPlayerOnTheFloorItRisesHangsAtEightyFiveHopsAndLandsOnTheFloorWord) {
    const BoardAddress e = toss();
    EXPECT_EQ(read16(e + E::kY), kOwnerFloor + 99);
    runEffectObjects();
    EXPECT_EQ(read8(e + E::kRoutine), 2);
    // 59 * 0x10000 / 64 is 0xEC00, a little under one pixel a run, so the prop is level with its
    // owner after 64 moves.
    EXPECT_EQ(read32(e + E::kVelX), 59u * 0x10000 / 64) << "1/64 of the way back to the owner";
    // A step adds the velocity first and the acceleration afterwards: y gains the full 2 pixels,
    // from 99 to 101, and only then does the speed fall by 0x1000, 1/16 of a pixel.
    EXPECT_EQ(read32(e + E::kVelY), 0x00020000u - 0x1000) << "the first run moves in the same frame";
    EXPECT_EQ(read16(e + E::kY), kOwnerFloor + 101);
    EXPECT_EQ(read8(e + E::kOnScreen), 1);

    u16 highest = 0;
    u32 run = 1;
    // The first run is already done, so run starts at 1 and ends as the number of the run that
    // left sub-state 0.
    for (; read8(e + E::kSubState) == 0 && run < 400; ++run) {
        highest = std::max(highest, read16(e + E::kY));
        runEffectObjects();
    }
    // After n runs the height above the floor is 99 + 2n - n(n - 1) / 32. It peaks at 132 for n =
    // 32 and 33, is still 88 after 70 runs and falls to 85.7 on the 71st.
    EXPECT_EQ(run, 71u) << "reaches the hold height on its 71st run";
    EXPECT_EQ(highest, kOwnerFloor + 132);
    EXPECT_EQ(read16(e + E::kY), kOwnerFloor + 85);
    EXPECT_EQ(read8(e + PropF::kHoldCount), 4);

    // Position, frame and timer are all kept, to show that both the movement and the animation
    // pause during the hang.
    const u32 heldX = read32(e + E::kPosX), heldFrame = read32(e + E::kFramePointer);
    const u8 heldTimer = read8(e + E::kFrameTimer);
    for (u32 still = 1; still <= 4; ++still) {
        runEffectObjects();
        ++run;
        EXPECT_EQ(read32(e + E::kPosX), heldX) << still;
        EXPECT_EQ(read16(e + E::kY), kOwnerFloor + 85) << still;
        EXPECT_EQ(read32(e + E::kFramePointer), heldFrame) << "not stepped while it hangs";
        EXPECT_EQ(read8(e + E::kFrameTimer), heldTimer);
    }
    EXPECT_EQ(read8(e + E::kSubState), 4);
    // The fourth still run only loads the hop's speeds, 1 pixel up and 1/8 of a pixel less each
    // run; the first move comes one run later.
    EXPECT_EQ(read32(e + E::kVelY), 0x00010000u);
    EXPECT_EQ(read32(e + E::kAccelY), 0xFFFFE000u);

    const u32 landed = runUntilSubState(e, 6);
    // 71 runs to the hold, 4 still and 47 in the hop. After 46 hop runs the prop is still just
    // above the floor; the 47th would carry it below, and it is put on the floor word itself.
    EXPECT_EQ(run + landed, 122u) << "lands on its 122nd run";
    EXPECT_EQ(read16(e + E::kY), kOwnerFloor);
    EXPECT_EQ(read32(e + E::kFramePointer), animationStart(kTossedPropLanded));
    EXPECT_EQ(read32(e + E::kVelX), 59u * 0x10000 / 64) << "no x acceleration";
    runEffectObjects();
    EXPECT_EQ(read16(e + E::kY), kOwnerFloor) << "stays where it landed";
    EXPECT_EQ(read8(e + E::kActive), 1);
}

TEST_F(TossedPropTest, ItDriftsBackAcrossItsOwnerAtOneSpeedOnEitherSide) {
    for (const u8 facing : {0, 1}) {
        setupEffectPool();
        const BoardAddress e = toss(facing);
        const u32 startX = read32(e + E::kPosX);
        runUntilSubState(e, 6);
        // 71 runs up and down to the hold, 47 in the hop: the four still frames do not move it.
        const s32 speed = (facing != 0 ? -59 : 59) * 0x10000 / 64;
        EXPECT_EQ(static_cast<s32>(read32(e + E::kVelX)), speed) << int(facing);
        // 118 * 59 / 64 is about 108.8 pixels, so a prop that starts 59 to one side ends about 50
        // to the other. The unsigned difference is cast to s32 because the way is negative when
        // the owner faces the other side.
        EXPECT_EQ(static_cast<s32>(read32(e + E::kPosX) - startX), 118 * speed) << int(facing);
    }
}

TEST_F(TossedPropTest, TheFloorIsTheOwnersReadAfreshEveryStep) {
    const BoardAddress e = toss();
    runEffectObjects();
    write16(player(0) + PlayerField::kFloorY, kOwnerFloor + 10); // the owner stands on a ledge now
    ASSERT_NE(runUntilSubState(e, 2), 0u);
    // The hold height rises with the floor, from 85 to 95 above the old one, so the prop has to
    // stop between 86 and 95; a floor remembered from the toss would give 85.
    EXPECT_LE(read16(e + E::kY), kOwnerFloor + 10 + 85);
    EXPECT_GT(read16(e + E::kY), kOwnerFloor + 85);
    ASSERT_NE(runUntilSubState(e, 6), 0u);
    EXPECT_EQ(read16(e + E::kY), kOwnerFloor + 10);
}

TEST_F(TossedPropTest, OffScreenItIsNotShownButKeepsMovingAndLands) {
    const BoardAddress e = toss();
    // Only the view is moved; the prop and its owner keep their places, so the landing height
    // stays the same.
    write16(wram(WorkRamGlobals::kFrameBlock8) + ScrollLayerField::kShownX, 3000); // the view far off
    runEffectObjects();
    EXPECT_EQ(read8(e + E::kOnScreen), 0);
    EXPECT_NE(runUntilSubState(e, 6), 0u);
    EXPECT_EQ(read16(e + E::kY), kOwnerFloor);
    EXPECT_EQ(read8(e + E::kOnScreen), 0);
}

TEST_F(TossedPropTest, TheEffectStopEndsItFromEveryStep) {
    for (const u8 subState : {0, 2, 4, 6}) {
        setupEffectPool();
        // The previous pass leaves the flag set, which would end the new prop before it reached
        // the wanted sub-state.
        setWram8(WorkRamGlobals::kEffectStopFlag, 0);
        const BoardAddress e = toss();
        // For sub-state 0 the prop has not run at all yet, so the stop meets it in its set-up run.
        // That is also why y is compared only for the later sub-states.
        if (subState != 0) {
            ASSERT_NE(runUntilSubState(e, subState), 0u) << int(subState);
        }
        setWram8(WorkRamGlobals::kEffectStopFlag, 1);
        // Cleared here so that a leftover 1 from an earlier run cannot be taken for a drawing in
        // this one.
        write8(e + E::kOnScreen, 0);
        const u32 y = read32(e + E::kPosY);
        runEffectObjects();
        EXPECT_EQ(read8(e + E::kRoutine), 4) << int(subState);
        EXPECT_EQ(read8(e + E::kSubState), 0) << int(subState);
        EXPECT_EQ(read8(e + E::kOnScreen), 0) << "not shown, sub-state " << int(subState);
        if (subState != 0) {
            EXPECT_EQ(read32(e + E::kPosY), y) << "no step, sub-state " << int(subState);
        }
        // Ending takes two runs: the first switches to routine 4 and the second gives the slot
        // back, which makes the 32 slots of the pool free again.
        runEffectObjects();
        EXPECT_EQ(read8(e + E::kActive), 0) << int(subState);
        EXPECT_EQ(freeSlots(), 32) << int(subState);
    }
    setWram8(WorkRamGlobals::kEffectStopFlag, 0);
}

class FixedPictureTest : public EffectsTest {};

TEST_F(FixedPictureTest, ItIsPlacedOnceAndShownUnchangedThroughStopsAndFreezes) {
    const BoardAddress e = take();
    write32(e, 0x00760001); // active, type 118, subtype 0, as the title set-ups make it
    // Set to something other than 0 so that the 0 expected below must come from the set-up.
    write8(e + E::kDisplayPriority, 6);
    runEffectObjects();
    EXPECT_EQ(read8(e + E::kRoutine), 2);
    EXPECT_EQ(read8(e + E::kDisplayPriority), 0);
    EXPECT_EQ(read16(e + E::kSpriteAttributeOr), 0xE000);
    EXPECT_EQ(read16(e + E::kSpriteAttributeOr2), 0x2000);
    EXPECT_EQ(read16(e + E::kX), 312);
    EXPECT_EQ(read16(e + E::kY), 96);
    EXPECT_EQ(read32(e + E::kFramePointer), propEffectsData(PropEffectsData::kEffect118Frame));
    EXPECT_EQ(read8(e + E::kOnScreen), 1) << "shown in its first frame";
    EXPECT_EQ(read8(e + E::kFacing), 0);
    EXPECT_EQ(read8(e + E::kCoordinateFrame), 0);

    write8(e + E::kFrameTimer, 0x55); // a step would count it down or reload it
    setWram8(WorkRamGlobals::kEffectStopFlag, 1);
    setWram8(WorkRamGlobals::kActionFreeze, 1);
    for (u32 frame = 0; frame < 300; ++frame) {
        // The flag is cleared before each run, so the picture has to show itself again each frame,
        // with both the stop and the freeze on.
        write8(e + E::kOnScreen, 0);
        runEffectObjects();
        ASSERT_EQ(read8(e + E::kOnScreen), 1) << frame;
    }
    EXPECT_EQ(read8(e + E::kRoutine), 2);
    EXPECT_EQ(read32(e + E::kFramePointer), propEffectsData(PropEffectsData::kEffect118Frame));
    EXPECT_EQ(read8(e + E::kFrameTimer), 0x55) << "never stepped";
    setWram8(WorkRamGlobals::kEffectStopFlag, 0);
    setWram8(WorkRamGlobals::kActionFreeze, 0);
}

TEST_F(FixedPictureTest, TheTypeNothingMakesIsReleasedOnItsFirstFrame) {
    const BoardAddress e = take();
    // Type 0x78 is 120, with the active byte set in the same long.
    write32(e, 0x00780001);
    write32(e + E::kPosX, 0x00120000);
    runEffectObjects();
    EXPECT_EQ(read8(e + E::kActive), 0);
    EXPECT_EQ(freeSlots(), 32);
}

} // namespace
