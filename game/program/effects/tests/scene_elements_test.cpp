/*
 * Runs type 79 scene elements from their spawn records through whole frames and checks what they
 * leave behind: layer-2 words, palettes, child effects, positions and step numbers. The argument
 * of frame() is the scene's phase, so a test holds it below a cue to see an element wait and then
 * raises it to the cue to set it going. Elements that copy a player need the winner and loser
 * words and the player's fields written before their first frame. Child effects are found by type
 * and subtype, since nothing hands back their addresses.
 */
#include "game/program/effects/tests/scene_cast_fixture.h"

#include <algorithm>
#include <cstdlib>

namespace {

using namespace board;

class SceneElementsTest : public SceneCastTest {
protected:
    // Palettes 16 to 23 of the buffer: the pictures'.
    static std::vector<u16> picturePalettes() {
        // Returns a copy of all 128 words, so a test can keep one moment and compare it with a
        // later frame.
        std::vector<u16> words;
        for (u32 w = 0; w < 8 * 16; ++w)
            words.push_back(read16(palette(16) + 2 * w));
        return words;
    }
};

TEST_F(SceneElementsTest, TheCyclerMovesLayerTwoEveryFrameFromItsSecondPair) {
    // The six words give the pairs (0x10, 0x20), (0x30, 0x40) ... in units of 16.
    spawnOne({.type = 79,
              .subtype = 5,
              .x = 0x0102,
              .y = 0x0304,
              .targetX = 0x0506,
              .targetY = 0x0708,
              .vx = 0x090A,
              .vy = 0x0B0C,
              .end = 0x40,
              .p7F = 1});
    std::vector<std::pair<u16, u16>> layer;
    // Five frames run from the second pair to the sixth, 0xB0 and 0xC0 from vy 0x0B0C. The sixth
    // frame wraps round to the first pair and the seventh repeats the start.
    for (u32 n = 0; n < 7; ++n) {
        frame(1);
        layer.emplace_back(wram16(WorkRamGlobals::kLayer2X), wram16(WorkRamGlobals::kLayer2Y));
    }
    const std::vector<std::pair<u16, u16>> expected = {{0x30, 0x40}, {0x50, 0x60}, {0x70, 0x80}, {0x90, 0xA0},
                                                       {0xB0, 0xC0}, {0x10, 0x20}, {0x30, 0x40}};
    EXPECT_EQ(layer, expected);
}

TEST_F(SceneElementsTest, TheLayerTwoResetChangesNothingWithoutTheOption) {
    setWram16(WorkRamGlobals::kLayer2X, 0x123);
    const BoardAddress idle = spawnOne({.type = 79, .subtype = 24});
    frame(1);
    EXPECT_EQ(wram16(WorkRamGlobals::kLayer2X), 0x123);
    EXPECT_EQ(state(idle), 4);
    // Clears away the first element, so that it cannot act once the option is on and the change
    // can only come from the new one.
    setupEffectPool();
    setWram8(WorkRamGlobals::kSystemOption, 1);
    spawnOne({.type = 79, .subtype = 24});
    frame(1);
    EXPECT_EQ(wram16(WorkRamGlobals::kLayer2X), 0x200);
    EXPECT_EQ(wram16(0x4E), 0x200); // the address is the point: the latched layer-2 x
}

TEST_F(SceneElementsTest, TheSparkLineMakesEightSparksInEightFramesThenEnds) {
    const BoardAddress line =
        spawnOne({.type = 79, .subtype = 9, .first = 4, .x = 10, .y = 20, .end = 0x40, .cue1 = 1, .p7F = 1});
    std::vector<u32> perFrame;
    // The difference of two totals equals the sparks made in a frame only while none disappears.
    // Should one vanish, the unsigned subtraction would wrap to a huge number and the comparison
    // would fail.
    size_t seen = 0;
    for (u32 n = 0; n < 10; ++n) {
        frame(1);
        const size_t now = effectsOfType(77).size();
        perFrame.push_back(static_cast<u32>(now - seen));
        seen = now;
    }
    EXPECT_EQ(perFrame, (std::vector<u32>{1, 1, 1, 1, 1, 1, 1, 1, 0, 0}));
    EXPECT_FALSE(active(line));
    EXPECT_FALSE(queued(line));
}

TEST_F(SceneElementsTest, TheRingBurstWaitsForSixFreeRecords) {
    const BoardAddress burst = spawnOne({.type = 79, .subtype = 11, .end = 0x40});
    // Keeps the slot taken last, so that exactly one can be given back later to go from five free
    // to six.
    BoardAddress held = 0;
    while (freeSlots() > 5)
        held = take();
    // Two frames show that the burst tries again each time and makes no partial ring: with five
    // slots free there are no pieces at all and the step stays 0.
    frame(1);
    frame(1);
    EXPECT_TRUE(effectsOfType(77).empty()) << "five free: waits";
    EXPECT_EQ(step(burst), 0);
    // releaseEffectObject() frees whatever A6 points to, so A6 has to be set to the held slot
    // first.
    gCpu.A6 = held;
    releaseEffectObject();
    frame(1);
    EXPECT_EQ(effectsOfType(77).size(), 6u);
    EXPECT_EQ(step(burst), 2);
}

TEST_F(SceneElementsTest, AVibratorsFollowersTakeItsAttributeWordAndHangBesideIt) {
    const BoardAddress mover = spawnOne({.type = 79,
                                         .subtype = 12,
                                         .attributeHigh = 0x24,
                                         .x = 100,
                                         .y = 50,
                                         .targetX = 200,
                                         .targetY = 60,
                                         .end = 0x40,
                                         .p7F = 0});
    frame(1);
    // One frame is enough for the mover to make both followers. Its attributeHigh 0x24 is the high
    // byte of the word 0x2400 that they must carry.
    const std::vector<BoardAddress> followers = effectsOf(79, 20);
    ASSERT_EQ(followers.size(), 2u);
    for (const BoardAddress f : followers)
        EXPECT_EQ(read16(f + Cast::kSpriteAttributeOr), 0x2400) << "its creator's, not the slot's last";
    // Direction 0: the mover vibrates along y only; its followers hang 4 to its right and left.
    for (u32 n = 0; n < 3; ++n)
        frame(1);
    // Measured from the mover, so the result does not depend on where its own movement has brought
    // it. The sort below removes any dependence on the order in which the slots are listed.
    std::vector<s16> dx;
    for (const BoardAddress f : followers)
        dx.push_back(static_cast<s16>(x(f) - x(mover)));
    std::sort(dx.begin(), dx.end());
    EXPECT_EQ(dx, (std::vector<s16>{-4, 4}));
}

TEST_F(SceneElementsTest, AVibratorWithAStillAxisBeyondItsTargetAdvancesAtOnceYetVibrates) {
    // Only x has a speed, and it is still 100 pixels from its target. y has none and already lies
    // beyond its target, 70 against 60, and that alone is enough to advance the step.
    const BoardAddress beyond = spawnOne({.type = 79,
                                          .subtype = 12,
                                          .x = 100,
                                          .y = 70,
                                          .targetX = 200,
                                          .targetY = 60,
                                          .vx = 0x100,
                                          .end = 0x40,
                                          .p7E = 1,
                                          .p7F = 2});
    frame(1);
    EXPECT_EQ(step(beyond), 2);
    const s16 first = x(beyond);
    frame(1);
    // Successive frames lie on opposite sides of x 100: if the first is 102, the next is 200 - 102
    // = 98. Any drift of the origin by vx would break this symmetry.
    EXPECT_EQ(x(beyond), 2 * 100 - first) << "about its origin, which stays";
    EXPECT_EQ(std::abs(first - 100), 2);
}

TEST_F(SceneElementsTest, APictureFadesInFromWhiteInFifteenFramesKeepingItsBrightnessAndTurnsWhiteAgain) {
    // The stand-in sources are ramps without brightness: 0x000, 0x111 ... 0xFFF in each palette.
    const BoardAddress e = spawnOne(
        {.type = 79, .subtype = 3, .vx = static_cast<s16>(0xFF00), .end = 0x40, .cue1 = 1, .cue2 = 30});
    u32 frames = 0;
    // The step is not yet 2 before the first frame, so the second condition lets the loop begin.
    // After that it runs for as long as the fade's step lasts.
    while (step(e) == 2 || frames == 0) {
        frame(1);
        ++frames;
        for (const u16 w : picturePalettes())
            ASSERT_EQ(w & 0xF000, 0xF000) << "frame " << frames;
        // Stops the test if the fade never ends; without it the loop would not finish.
        ASSERT_LT(frames, 40u);
    }
    // A colour part falls by one a frame, so the longest way, from 0xF to 0, takes 15 frames.
    EXPECT_EQ(frames, 15u);
    std::vector<u16> faded = picturePalettes();
    // Each palette holds the ramp again: word 18 is colour 2 of the second palette and must be
    // 0xF222, the source colour with full brightness added.
    for (u32 w = 0; w < faded.size(); ++w)
        EXPECT_EQ(faded[w], 0xF000 | 0x111 * (w % 16)) << w;
    EXPECT_TRUE(queued(e));
    // The last phase before the second cue, 30, at which nothing may change yet.
    frame(29);
    EXPECT_EQ(picturePalettes(), faded) << "holds until its second cue";
    // Every pass at the cue brings the colours one step nearer white. Colour 0 needs all 15 steps:
    // it is 0xFEEE after 14 and white after one more, by when the lighter colours have long
    // stopped at 0xF.
    for (u32 n = 0; n < 14; ++n)
        frame(30);
    EXPECT_EQ(picturePalettes()[0], 0xFEEE) << "the darkest colour, 14 steps up";
    frame(30);
    EXPECT_EQ(picturePalettes(), std::vector<u16>(8 * 16, 0xFFFF));
}

TEST_F(SceneElementsTest, TheWalkingFigurePlaysItsSequenceSixFramesAnAnimationFromItsCue) {
    const BoardAddress e =
        spawnOne({.type = 79, .subtype = 10, .x = 20, .vx = 0x100, .end = 0x40, .cue1 = 2});
    // Phase 1 is below the cue of 2, so the figure must not move in these two frames.
    frame(1);
    frame(1);
    EXPECT_EQ(x(e), 20) << "stands before its cue";
    const BoardAddress sequence = sceneCastData(SceneCastData::kSceneFigureAnimationsB);
    // The table begins with words that are offsets from its own start to the animations. The
    // result is the animation whose first frame this is, or -1 for a frame inside one.
    auto animationOf = [sequence](BoardAddress frame) {
        for (u32 n = 0; n < kSceneFigureAnimationCount; ++n)
            if (frame == sequence + read16(sequence + 2 * n))
                return static_cast<s32>(n);
        return -1;
    };
    std::vector<std::pair<u32, s32>> starts;
    // Begins with the frame already shown, so the animation that is running at the cue is not
    // counted as a start.
    BoardAddress last = read32(e + Cast::kFramePointer);
    for (u32 n = 1; n <= 60; ++n) {
        frame(2);
        const BoardAddress now = read32(e + Cast::kFramePointer);
        // The pointer also changes within an animation. Only a change that lands on an animation's
        // first frame counts as a start.
        if (now != last && animationOf(now) >= 0)
            starts.emplace_back(n, animationOf(now));
        last = now;
    }
    // The first change comes 8 frames after the cue and the rest follow 6 apart, up to frame 50.
    // The 10 frames left bring no further start.
    const std::vector<std::pair<u32, s32>> expected = {{8, 1},  {14, 4}, {20, 2}, {26, 5},
                                                       {32, 3}, {38, 6}, {44, 3}, {50, 6}};
    EXPECT_EQ(starts, expected);
    EXPECT_EQ(step(e), 4) << "past its sequence";
    // vx 0x100 is one pixel a frame, and x moves in each of the 60 frames, including those after
    // the sequence has ended.
    EXPECT_EQ(x(e), 20 + 60) << "walks from its cue";
    EXPECT_TRUE(queued(e));
}

TEST_F(SceneElementsTest, TheSecondPlayersFigureFloatsInItsOwnColoursAndAttributes) {
    // The loser word decides which player the figure is taken from, so it and the player's fields
    // must be in place before the first frame.
    setWram16(WorkRamGlobals::kLoser, wordFromAddress(player(1)));
    write16(player(1) + PlayerField::kSpriteAttributeOr2, 0x1234);
    write8(player(1) + PlayerField::kCharacterSlot, 5);
    const BoardAddress e =
        spawnOne({.type = 79, .subtype = 16, .palette = 7, .y = 100, .vy = 0x200, .ay = -0x40, .end = 0x40});
    frame(1);
    EXPECT_EQ(read16(e + Cast::kSpriteAttributeOr2), 0x1234);
    for (u32 w = 0; w < 16; ++w)
        EXPECT_EQ(read16(palette(7) + 2 * w), 0x111 * w) << "the slot's palette";
    const BoardAddress reactions = sceneCastData(SceneCastData::kActorAnimations);
    // Word 36 of the table is the offset of reaction 36 from the table's start. The pointer must
    // stay on that one frame throughout.
    const BoardAddress shown = reactions + read16(reactions + 2 * 36);
    std::vector<s16> heights{y(e)};
    for (u32 n = 0; n < 40; ++n) {
        frame(1);
        heights.push_back(y(e));
        EXPECT_EQ(read32(e + Cast::kFramePointer), shown) << "reaction 36, never stepped";
    }
    // vy 0x200 is two pixels a frame, and the first move uses it in full: the quarter pixel of ay
    // comes off only afterwards, or the height would be 101.
    EXPECT_EQ(heights[0], 102);
    const auto [low, high] = std::minmax_element(heights.begin(), heights.end());
    EXPECT_GT(*high, 105) << "rises";
    EXPECT_LT(*low, 100) << "and swings back below its start";
}

TEST_F(SceneElementsTest, TheCopyOfTheSecondPlayersFigureKeepsTheRecordsHeightAndPalette) {
    // The copy needs both words: its x comes from the loser, its facing from the winner. Facing 1
    // on player 0 must therefore turn into 0 on the copy.
    setWram16(WorkRamGlobals::kWinner, wordFromAddress(player(0)));
    setWram16(WorkRamGlobals::kLoser, wordFromAddress(player(1)));
    write8(player(0) + PlayerField::kFacing, 1);
    write8(player(1) + PlayerField::kOnScreen, 1);
    const BoardAddress e = spawnOne({.type = 79,
                                     .subtype = 23,
                                     .palette = 9,
                                     .x = 5,
                                     .y = 100,
                                     .targetY = 90,
                                     .vx = 0x300,
                                     .vy = -0x200,
                                     .end = 0x40,
                                     .cue1 = 2});
    frame(1);
    // The record's x of 5 is not used; the player's own x takes its place.
    EXPECT_EQ(x(e), x(player(1)));
    EXPECT_EQ(y(e), 100) << "the record's height, not the player's";
    EXPECT_EQ(read8(e + Cast::kPaletteNumber), 9);
    EXPECT_EQ(read8(e + Cast::kFacing), 0) << "facing the winner's way, inverted";
    // The copy clears the player's flag, which the test had set to 1.
    EXPECT_EQ(read8(player(1) + PlayerField::kOnScreen), 0);
    frame(1);
    EXPECT_EQ(y(e), 100) << "held before its cue";
    std::vector<s16> heights;
    for (u32 n = 0; n < 7; ++n) {
        frame(2);
        heights.push_back(y(e));
    }
    // The first frame at the cue does not move it yet. Then vy -0x200 takes off two pixels a
    // frame, and 88 is the first height below the target of 90.
    EXPECT_EQ(heights, (std::vector<s16>{100, 98, 96, 94, 92, 90, 88}));
    EXPECT_EQ(step(e), 4) << "below its target";
    // The record's vx 0x300 ends up as the vertical speed, three pixels a frame, and the
    // horizontal speed stays 0.
    EXPECT_EQ(s32At(e, Cast::kVelY), 0x30000) << "floats at the record's x speed";
    EXPECT_EQ(s32At(e, Cast::kVelX), 0);
    EXPECT_TRUE(queued(e));
}

TEST_F(SceneElementsTest, ADroppersPiecesTakeItsAttributeWordAndFallOutOfTheScene) {
    // The records' last users left attribute words behind.
    for (u32 n = 0; n < 32; ++n)
        write16(wram(WorkRamGlobals::kEffectSlotsBase + 0x80 * static_cast<s32>(n)) +
                    Cast::kSpriteAttributeOr,
                0x5555);
    // The second member is the dropper and has no position in its record; its pieces appear around
    // x 100, where the first one is. The first member's cue of 0xFF never comes, because the test
    // stays at phase 1.
    const std::vector<BoardAddress> pair = spawn({
        {.type = 79, .subtype = 7, .x = 100, .y = 200, .targetX = 100, .end = 0x40, .cue1 = 0xFF},
        {.type = 79, .subtype = 21, .attributeHigh = 0x26, .end = 0x40, .p7E = 3, .p7F = 4},
    });
    ASSERT_EQ(pair.size(), 2u);
    // Makes sure that the dropper's own attribute is in place, so that the later comparison cannot
    // pass by matching two leftover words of 0x5555.
    ASSERT_EQ(read8(pair[1] + Cast::kAttributeHigh), 0x26);
    for (u32 n = 0; n < 4; ++n)
        frame(1);
    const std::vector<BoardAddress> pieces = effectsOf(79, 22);
    ASSERT_EQ(pieces.size(), 2u) << "a pair in its fourth frame";
    std::vector<s16> xs;
    for (const BoardAddress p : pieces) {
        EXPECT_EQ(read16(p + Cast::kSpriteAttributeOr), read16(pair[1] + Cast::kSpriteAttributeOr))
            << "its creator's, not the slot's last";
        EXPECT_EQ(read8(p + Cast::kPaletteNumber), 3);
        xs.push_back(x(p));
    }
    // The two pieces may come in either slot order, so they are sorted before being compared with
    // 12 to each side of 100.
    std::sort(xs.begin(), xs.end());
    EXPECT_EQ(xs, (std::vector<s16>{100 - 12, 100 + 12}));
    for (u32 n = 0; n < 40; ++n)
        frame(1);
    // A slot given back may have been taken again by then. A piece therefore passes if its slot is
    // free, holds another subtype, or holds a piece that is still at 0x60 or above.
    for (const BoardAddress p : pieces)
        EXPECT_TRUE(!active(p) || read8(p + Cast::kObjectSubtype) != 22 || y(p) >= 0x60)
            << "gone once below 0x60";
}

} // namespace
