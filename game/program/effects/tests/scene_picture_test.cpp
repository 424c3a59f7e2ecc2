/*
 * Checks the type 74 picture, which appears by phase, loads four palettes once and slides to its
 * target. The fixture first gives the whole palette buffer a known brightness, so a load shows as
 * new colours under the old top nibble. The tests then drive frames by phase and compare position,
 * step, palettes and frame pointer.
 */
#include "game/program/effects/tests/scene_cast_fixture.h"

namespace {

using namespace board;

class ScenePictureTest : public SceneCastTest {
protected:
    void SetUp() override {
        SceneCastTest::SetUp();
        // A nonzero brightness everywhere lets loaded() tell a load that keeps the destination's
        // top nibble from one that overwrites the whole word.
        for (u32 n = 0; n < 64 * 16; ++n)
            write16(paletteBuffer() + 2 * n, 0x7000);
    }
    // The stand-in set's four palettes at 0x100 of its block, with the destination's brightness.
    static bool loaded(u32 first) {
        const BoardAddress source = sceneCastData(SceneCastData::kPicturePaletteBlock) + 0x100;
        for (u32 n = 0; n < 4 * 16; ++n)
            if (read16(palette(first) + 2 * n) != (read16(source + 2 * n) | 0x7000))
                return false;
        return true;
    }
};

TEST_F(ScenePictureTest, ASlideOfSpeedZeroSnapsOrStaysSlidingForGood) {
    struct Case {
        s16 x;
        u8 stepAfter;
        s16 xAfter;
    };
    // With no speed, being at or beyond the target still counts as arrival: 120 snaps back to 100,
    // while 90 stays short of it in step 2.
    for (const Case& c : {Case{100, 4, 100}, Case{120, 4, 100}, Case{90, 2, 90}}) {
        setupEffectPool();
        const BoardAddress e = spawnOne({.type = 74, .x = c.x, .targetX = 100, .end = 3});
        frame(0);
        EXPECT_EQ(state(e), 2) << "starts in its first pass whatever the phase";
        for (u32 n = 0; n < 5; ++n)
            frame(1);
        EXPECT_EQ(step(e), c.stepAfter) << c.x;
        EXPECT_EQ(x(e), c.xAfter);
        // Phase 8 is past the end phase 3, yet the picture still sliding at 90 stays active.
        for (u32 n = 0; n < 5; ++n)
            frame(8);
        EXPECT_EQ(active(e), c.stepAfter != 4) << "only a resting picture ends";
    }
}

TEST_F(ScenePictureTest, ItAppearsByThePhasesLowByteAndLoadsItsPalettesThen) {
    const BoardAddress e =
        spawnOne({.type = 74, .palette = 8, .x = 0, .targetX = 40, .vx = 0x800, .start = 0x10});
    frame(0x105);
    frame(0x105);
    EXPECT_EQ(step(e), 0) << "low byte 0x05 is below 0x10";
    EXPECT_FALSE(queued(e));
    EXPECT_FALSE(loaded(8));
    frame(0x10);
    EXPECT_TRUE(loaded(8));
    EXPECT_TRUE(queued(e));
    EXPECT_EQ(x(e), 8) << "one slide step in the frame it appears";
    write16(palette(8) + 2, 0x7000); // a ramp's second colour, unless loaded again
    // At 8 pixels a frame, four more moves take x from 8 to 40; the remaining frames show that it
    // rests.
    for (u32 n = 0; n < 10; ++n)
        frame(0x10);
    EXPECT_EQ(x(e), 40);
    EXPECT_EQ(step(e), 4);
    EXPECT_EQ(read16(palette(8) + 2), 0x7000) << "loaded once";
}

TEST_F(ScenePictureTest, ThePictureIsTheFrameOfItsNumberInTheOptionsAnimation) {
    for (const u8 option : {0, 1}) {
        setupEffectPool();
        setWram8(WorkRamGlobals::kSystemOption, option);
        const BoardAddress e = spawnOne({.type = 74, .first = 5});
        frame(0);
        const BoardAddress table = sceneCastData(SceneCastData::kScenePictureAnimations);
        // Option 0 selects animation entry 2 and option 1 entry 3; picture 5 lies 40 bytes into
        // either.
        EXPECT_EQ(read32(e + Cast::kFramePointer), table + read16(table + 2 * (2 + option)) + 8 * 5);
    }
}

} // namespace
