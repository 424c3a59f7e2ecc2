/*
 * Checks the effect that animates palettes: type 72 walks the frames of an animation table, and
 * each frame points at a copy list whose colours go into the palette buffer. Subtype 0 uses table
 * A and subtype 1 table B, while subtype 2 makes effects of type 6 on a schedule. SetUp fills the
 * buffer with 0x5000, and a copied colour is expected as the source colour with those bits set,
 * which tells written palettes from untouched ones. Frames are rewritten with setFrame before the
 * effect is spawned, since its start frame already copies.
 */
#include "game/program/effects/tests/scene_cast_fixture.h"

#include "game/program/services/animation_steps.h"

namespace {

using namespace board;

// The animator's frames are the stand-in tables' (one frame an animation, each following the one
// before); a test points a frame at a copy list of its own and sets its timer and control byte.
class ScenePaletteAnimatorTest : public SceneCastTest {
protected:
    void SetUp() override {
        SceneCastTest::SetUp();
        for (u32 n = 0; n < 128 * 16; ++n)
            write16(paletteBuffer() + 2 * n, 0x5000);
    }
    static BoardAddress frameOf(u32 table, u32 animation) {
        const BoardAddress t = sceneCastData(table);
        return t + read16(t + 2 * animation);
    }
    static void setFrame(u32 table, u32 animation, u8 timer, u8 control, BoardAddress list) {
        // The writeConverted functions take an offset into the converted data, so the data's start
        // address is subtracted.
        const u32 at = frameOf(table, animation) - convertedDataAddress(0);
        writeConvertedByte(at + AnimationFrame::kDuration, timer);
        writeConvertedByte(at + AnimationFrame::kControl, control);
        writeConvertedLong(at + AnimationFrame::kData, list);
    }
    // A copy list of one entry in work RAM no routine touches: the address is the point.
    static BoardAddress list(u32 n, u16 destination, u16 sourceOffset) {
        const BoardAddress l = scratch(-0x5000) + 8 * n;
        write16(l, destination);
        write16(l + 2, 0x10); // the source block of ramps
        // Bit 0 is set beside the offset and does not move the source: 0x40 | 1 is expected to
        // copy source palette 0x40 / 32 = 2.
        write16(l + 4, static_cast<u16>(sourceOffset | 1));
        return l;
    }
    static bool written(u32 p, u32 sourcePalette) {
        const BoardAddress source =
            sceneCastData(SceneCastData::kScenePaletteSourceBlock) + 32 * sourcePalette;
        for (u32 c = 0; c < 16; ++c)
            if (read16(palette(p) + 2 * c) != (read16(source + 2 * c) | 0x5000))
                return false;
        return true;
    }
    static bool untouched(u32 p) {
        for (u32 c = 0; c < 16; ++c)
            if (read16(palette(p) + 2 * c) != 0x5000)
                return false;
        return true;
    }
};

TEST_F(ScenePaletteAnimatorTest, TheBiasMovesOnlyTheFirstThirtyTwoPalettes) {
    struct Case {
        u16 destination;
        u8 bias;
        u32 written, clean;
    };
    // Destinations are byte offsets, 32 to a palette. 0x3E0 is palette 31, which a bias of 2 sends
    // to 33, while 0x400 is palette 32 and stays put. The palette checked as clean is the one a
    // wrong use of the bias would hit.
    for (const Case& c : {Case{0x3E0, 2, 33, 31}, Case{0x400, 2, 32, 34}, Case{0x3E0, 0, 31, 33}}) {
        setupEffectPool();
        for (u32 n = 0; n < 128 * 16; ++n)
            write16(paletteBuffer() + 2 * n, 0x5000);
        setFrame(SceneCastData::kScenePaletteAnimationsA, 3, 1, AnimationFrame::kEnd,
                 list(0, c.destination, 0x40));
        const BoardAddress e = spawnOne({.type = 72, .subtype = 0, .first = 3, .p7E = c.bias});
        frame(0);
        EXPECT_EQ(state(e), 2);
        EXPECT_TRUE(written(c.written, 2)) << std::hex << c.destination << " bias " << int(c.bias);
        EXPECT_TRUE(untouched(c.clean));
    }
}

TEST_F(ScenePaletteAnimatorTest, WhileAFadeRunsItNeitherAdvancesNorCopiesButStillEnds) {
    // Animation 5 shows for one frame, then the frame after it (animation 6's) copies to 41.
    setFrame(SceneCastData::kScenePaletteAnimationsB, 5, 1, 0, list(0, 40 * 32, 0x20));
    setFrame(SceneCastData::kScenePaletteAnimationsB, 6, 3, AnimationFrame::kEnd, list(1, 41 * 32, 0x60));
    const BoardAddress e = spawnOne({.type = 72, .subtype = 1, .first = 5, .end = 0x40});
    frame(0);
    EXPECT_TRUE(written(40, 1)) << "the first frame's list in the start frame";
    EXPECT_TRUE(untouched(41));
    // The timer stands at 1 when the fade begins and is held there, so a single frame after the
    // fade is enough to reach animation 6's list.
    setWram8(WorkRamGlobals::kFadeRequested, 1);
    for (u32 n = 0; n < 3; ++n)
        frame(1);
    EXPECT_TRUE(untouched(41)) << "held by the fade";
    EXPECT_EQ(read8(e + Cast::kSwingLimitY), 1) << "its timer too";
    setWram8(WorkRamGlobals::kFadeRequested, 0);
    frame(1);
    EXPECT_TRUE(written(41, 3)) << "resumes where it stood";
    setWram8(WorkRamGlobals::kFadeRequested, 1);
    // Matches the end given at the spawn, with the fade flag still up.
    frame(0x40);
    EXPECT_EQ(state(e), 4) << "the end test runs during a fade";
}

TEST_F(ScenePaletteAnimatorTest, AnEndFrameHoldsAndSetsItsEndByteEachTimeItsTimerRunsOut) {
    setFrame(SceneCastData::kScenePaletteAnimationsA, 7, 2, AnimationFrame::kEnd, list(0, 50 * 32, 0x20));
    const BoardAddress e = spawnOne({.type = 72, .subtype = 0, .first = 7});
    frame(0);
    // The start frame has already copied the list; resetting one colour makes a second copy
    // visible.
    write16(palette(50), 0x5000);
    frame(1);
    EXPECT_EQ(read8(e + Cast::kAnimationEnded), AnimationFrame::kEnd) << "its control byte while it runs";
    frame(1);
    EXPECT_EQ(read8(e + Cast::kAnimationEnded), 0xFF);
    EXPECT_EQ(read16(palette(50)), 0x5000) << "no copy at the end";
    EXPECT_EQ(read32(e + Cast::kFramePointer), frameOf(SceneCastData::kScenePaletteAnimationsA, 7));
}

TEST_F(ScenePaletteAnimatorTest, TheOptionalAnimationAndTheFlowsOwnBuffersAreNeverWritten) {
    setFrame(SceneCastData::kScenePaletteAnimationsB, 9, 1, AnimationFrame::kEnd, list(0, 60 * 32, 0x20));
    // The option ends only an effect that has p7F set: the effects spawned in the loop below leave
    // p7F out and reach state 2 with the option still on.
    setWram8(WorkRamGlobals::kSystemOption, 1);
    const BoardAddress skipped = spawnOne({.type = 72, .subtype = 1, .first = 9, .p7F = 1});
    frame(0);
    EXPECT_EQ(state(skipped), 4) << "ended at its start";
    EXPECT_TRUE(untouched(60));
    setupEffectPool();
    for (const u32 block : {0x42000u, 0x44000u, 0x48000u, 0x4A000u}) {
        setupEffectPool();
        setWram32(WorkRamGlobals::kPaletteBase, boardAddress(block) + 0x40);
        const BoardAddress e = spawnOne({.type = 72, .subtype = 1, .first = 9});
        frame(0);
        EXPECT_EQ(state(e), 2);
        EXPECT_EQ(read16(boardAddress(block) + 60 * 32), 0) << std::hex << block;
    }
}

TEST_F(ScenePaletteAnimatorTest, TheScheduledAnimatorMakesItsEffectsOnTheirDelays) {
    const BoardAddress e = spawnOne({.type = 72, .subtype = 2, .first = 9});
    std::vector<u32> madeAt;
    std::vector<u8> subtypes;
    for (u32 n = 1; n <= 40; ++n) {
        frame(1);
        for (const EffectCensusEntry& k : effectsOfType(6)) {
            madeAt.push_back(n);
            subtypes.push_back(k.subtype);
            // Clearing the record's first byte takes it out of the census, so each effect is
            // counted once, in the frame that made it.
            write8(k.object, 0); // out of the way of the next frames
        }
    }
    // After the first effect at frame 2 the gaps are 5, 3, 5, 4 and 5 frames. The loop runs on to
    // 40, so a repeat of the schedule in that span would show as extra entries.
    EXPECT_EQ(madeAt, (std::vector<u32>{2, 7, 10, 15, 19, 24}));
    EXPECT_EQ(subtypes, (std::vector<u8>{0x0E, 0x0B, 0x10, 0x0D, 0x0F, 0x0C}));
    EXPECT_EQ(read8(e + 0x31), 0xFF); // the address is the point
}

} // namespace
