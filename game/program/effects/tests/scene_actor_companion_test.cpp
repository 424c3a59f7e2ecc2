/*
 * Checks how a companion actor (type 76) copies a host's pose through one shared record in work
 * RAM that holds a number, a place and a facing. The tests either write that record themselves or
 * let a type 75 host fill it, then run frames and look at the companion's image and position. The
 * companion remembers its current animation number in its attachment field and restarts its image
 * when the new pose maps to another number. Pose 0 means no pose and clears that memory.
 */
#include "game/program/effects/tests/scene_cast_fixture.h"

#include "game/program/services/animation_steps.h"

namespace {

using namespace board;

class SceneActorCompanionTest : public SceneCastTest {
protected:
    static BoardAddress pose() { return wram(WorkRamGlobals::kScenePoseRecord); }
    // Takes the host's part by writing the record directly: number at +0, x at +2, y at +4 and the
    // facing byte at +6.
    static void publish(u16 number, s16 px, s16 py, u8 facing) {
        write16(pose(), number);
        write16(pose() + 2, static_cast<u16>(px));
        write16(pose() + 4, static_cast<u16>(py));
        write8(pose() + 6, facing);
    }
    // Offsets in the table count from its own start, two bytes per animation, so animation 7's
    // offset is the word at t + 14.
    static BoardAddress firstFrame(u32 table, u32 animation) {
        const BoardAddress t = sceneCastData(table);
        return t + read16(t + 2 * animation);
    }
};

// While hidden the companion keeps 0 as its remembered animation, which differs from pose 7's, so
// the image starts afresh when the pose arrives.
TEST_F(SceneActorCompanionTest, WithoutAPoseItHidesAndTheNextPoseAlwaysStartsItsImage) {
    publish(0, 50, 60, 1);
    const BoardAddress e = spawnOne({.type = 76, .subtype = 0});
    frame(0);
    EXPECT_EQ(state(e), 2);
    EXPECT_FALSE(queued(e));
    EXPECT_EQ(read16(e + Cast::kAttachmentTable), 0);
    publish(7, 50, 60, 1);
    frame(0);
    EXPECT_TRUE(queued(e));
    EXPECT_EQ(read32(e + Cast::kFramePointer), firstFrame(SceneCastData::kCompanionAnimationsA, 7));
    EXPECT_EQ(x(e), 50);
    EXPECT_EQ(y(e), 60);
    EXPECT_EQ(read8(e + Cast::kFacing), 1);
}

// The subtype picks the column: pose 5 is animation 5 for subtype 0 but 1 for subtype 1, and pose
// 60 is 56 for subtype 1. What decides a restart is the animation, not the pose number.
TEST_F(SceneActorCompanionTest, ThePosePairsPickTheImageByColumnAndKeepAnUnchangedOne) {
    struct Case {
        u8 subtype;
        u16 first, second;
        u16 firstAnimation, secondAnimation;
        bool restarted;
    };
    const Case cases[] = {
        {1, 1, 5, 1, 1, false}, // poses 1 and 5 give subtype 1 the same animation
        {0, 1, 5, 1, 5, true},
        {1, 5, 60, 1, 56, true},
        {0, 4, 4, 4, 4, false},
    };
    for (const Case& c : cases) {
        setupEffectPool();
        const u32 table =
            c.subtype == 0 ? SceneCastData::kCompanionAnimationsA : SceneCastData::kCompanionAnimationsB;
        publish(c.first, 10, 20, 0);
        const BoardAddress e = spawnOne({.type = 76, .subtype = c.subtype});
        frame(0);
        EXPECT_EQ(read16(e + Cast::kAttachmentTable), c.firstAnimation);
        write8(e + Cast::kFrameTimer, 0x55); // a restart would take the frame's timer again
        publish(c.second, 12, 20, 0);
        frame(0);
        EXPECT_EQ(read16(e + Cast::kAttachmentTable), c.secondAnimation) << c.first << " " << c.second;
        EXPECT_EQ(read32(e + Cast::kFramePointer), firstFrame(table, c.secondAnimation));
        EXPECT_EQ(read8(e + Cast::kFrameTimer) != 0x55, c.restarted);
        EXPECT_EQ(x(e), 12) << "follows the pose's place either way";
    }
}

TEST_F(SceneActorCompanionTest, AHostActorPublishesItsFramesPoseForItsCompanions) {
    // The host's first frame (the stand-in animation 1 of slot 0) carries pose 9.
    const BoardAddress actors = read32(sceneCastData(SceneCastData::kActorAnimationSets));
    // writeConvertedByte takes an offset into the converted data, so the frame's address is made
    // relative to that data's start.
    const u32 frame1 = actors + read16(actors + 2) - convertedDataAddress(0);
    writeConvertedByte(frame1 + 0x12, 0);
    writeConvertedByte(frame1 + 0x13, 9);
    // Clearing the record first makes sure that a pose found later was published by the host.
    publish(0, 0, 0, 0);
    // The companion is listed before its host and may run before it in a frame, so it can miss the
    // first pose; hence two frames before the checks.
    const std::vector<BoardAddress> cast =
        spawn({{.type = 76, .subtype = 0, .end = 9},
               {.type = 75, .subtype = 77, .facing = 1, .first = 1, .x = 70, .y = 30, .end = 9}});
    frame(0);
    frame(1);
    EXPECT_EQ(read16(pose()), 9);
    EXPECT_EQ(read16(pose() + 2), 70);
    EXPECT_EQ(read8(pose() + 6), 1);
    EXPECT_TRUE(queued(cast[0])) << "by the second frame in whatever slot order";
    EXPECT_EQ(read16(cast[0] + Cast::kAttachmentTable), 9);
    EXPECT_EQ(x(cast[0]), 70);
    // Phase 9 is the end set for both members, and two frames later neither is active.
    frame(9);
    frame(9);
    EXPECT_FALSE(active(cast[0]));
    EXPECT_FALSE(active(cast[1]));
}

} // namespace
