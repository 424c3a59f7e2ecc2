/*
 * Tests the attract-scene objects of effect types 48, 49, 51, 52 and 53 by running the effect loop
 * frame by frame and reading their fields back. The fixture clears the globals that steer them and
 * offers a helper that takes an object of a given type, subtype and parameter. Each test then sets
 * the globals or fields it needs and compares positions, palettes or frame pointers. Where a test
 * overwrites an object's fields, it runs the loop once beforehand.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/effects/effects_local.h"
#include "game/program/effects/presentation_effects_data.h"
#include "game/program/effects/screen_slides.h"
#include "game/program/effects/tests/effects_fixture.h"

#include <set>
#include <vector>

namespace {

using namespace board;
using A = AttractObjectField;
using S = ScreenSlideField;

// The band and rising-piece tests treat this byte as a set of bits, the name-plate test as a
// number to match.
constexpr s32 kSceneBits = WorkRamGlobals::kLowerCountdown2;

class AttractSceneObjectsTest : public EffectsTest {
protected:
    void SetUp() override {
        EffectsTest::SetUp();
        setWordAt(kSceneBits, 0);
        setWordAt(WorkRamGlobals::kLowerState2, 0);
        // Has to start at 0, because the objects hide while this byte is set.
        setByteAt(WorkRamGlobals::kDisplaySet, 0);
        write16(workRamGlobal(WorkRamGlobals::kFrameBlock8) + ScrollLayerField::kShownX, 0);
    }
    static BoardAddress object(u8 type, u8 subtype, u8 parameter = 0) {
        const BoardAddress e = take();
        effects::writeEffectHeader(e, type, subtype);
        write8(e + A::kParameter, parameter);
        return e;
    }
    static s16 x(BoardAddress e) { return static_cast<s16>(read16(e + E::kX)); }
    static s16 y(BoardAddress e) { return static_cast<s16>(read16(e + E::kY)); }
};

TEST_F(AttractSceneObjectsTest, EachBandArrivesExactlyOnItsTargetAndTheTwelveSetBitsZeroToFive) {
    struct Band {
        u8 subtype, half;
        s16 target;
    };
    // Subtypes 0 to 2 slide along x and 3 to 5 along y. The half is passed as the object's
    // parameter.
    const Band bands[12] = {{0, 0, 0x1A7}, {0, 1, 0x259}, {1, 0, 0x1B8}, {1, 1, 0x248},
                            {2, 0, 0x1C0}, {2, 1, 0x240}, {3, 0, 0xE8},  {3, 1, 0x18},
                            {4, 0, 0xD8},  {4, 1, 0x28},  {5, 0, 0xD0},  {5, 1, 0x30}};
    std::vector<BoardAddress> objects;
    for (const Band& b : bands)
        objects.push_back(object(48, b.subtype, b.half));
    // Sub-state 2 marks arrival. The frame limit in the loop below keeps a band that never arrives
    // from hanging the test.
    auto allArrived = [&] {
        for (const BoardAddress e : objects)
            if (read8(e + A::kSubState) != 2)
                return false;
        return true;
    };
    for (u32 f = 0; f < 400 && !allArrived(); ++f)
        runEffectObjects();
    // 63 is bits 0 to 5, so the twelve bands fill six bits, two bands to each.
    EXPECT_EQ(byteAt(kSceneBits), 63);
    for (u32 i = 0; i < 12; ++i) {
        const BoardAddress e = objects[i];
        EXPECT_EQ(read8(e + A::kSubState), 2) << i;
        const bool horizontal = bands[i].subtype < 3;
        EXPECT_EQ(horizontal ? x(e) : y(e), bands[i].target) << i;
        // Read as a word, kPosX or kPosY gives the fraction, so the band must land exactly and not
        // just within one unit.
        EXPECT_EQ(read16(e + (horizontal ? E::kPosX : E::kPosY)), 0) << "no fraction " << i;
    }
    // A horizontal band and the vertical band of the same place share a bit: the first arrival sets it.
    setupEffectPool();
    // The byte still holds 63 from the first part, which would end the loop below at once.
    setWordAt(kSceneBits, 0);
    const BoardAddress vertical = object(48, 5, 1);
    const BoardAddress horizontal = object(48, 2, 1);
    u32 frames = 0;
    while (byteAt(kSceneBits) == 0 && frames < 200) {
        runEffectObjects();
        ++frames;
    }
    // The bit fits 2 * (subtype % 3) + half: subtypes 5 and 2 with half 1 both give 2 * 2 + 1.
    EXPECT_EQ(byteAt(kSceneBits), 1u << 5);
    EXPECT_TRUE(read8(vertical + A::kSubState) == 2 || read8(horizontal + A::kSubState) == 2);
}

TEST_F(AttractSceneObjectsTest, ABandWhoseSpeedTurnsAwayIsPutOnItsTargetAndSetsItsBitThen) {
    const BoardAddress e = object(48, 0, 0);
    runEffectObjects();
    // Short of its target with the speed already pointing back.
    write16(e + E::kX, 0x100);
    write16(e + S::kSpeedX, static_cast<u16>(-0x100));
    write16(e + S::kAccelerationX, 0);
    // Moving by -0x100 from 0x100 leads away from 0x1A7, so only a direct placement can pass the
    // checks that follow.
    runEffectObjects();
    EXPECT_EQ(x(e), 0x1A7);
    EXPECT_EQ(byteAt(kSceneBits), 1);
}

TEST_F(AttractSceneObjectsTest, TheWrappingBandsStayInTheirPeriodAndTheDistanceBandsPickTheirFrame) {
    const BoardAddress wrapping = object(48, 1, 0);
    const BoardAddress distance = object(48, 2, 0);
    runEffectObjects();
    std::set<s16> ys;
    for (u32 f = 0; f < 600; ++f) {
        runEffectObjects();
        ys.insert(y(wrapping));
        EXPECT_GE(y(wrapping), 0);
        EXPECT_LT(y(wrapping), 0x100) << "the frame's period";
    }
    // A band standing still would pass both range checks above; this rules it out.
    EXPECT_GT(ys.size(), 100u) << "it scrolls";
    const BoardAddress sets = presentationEffectsData(PresentationEffectsData::kAttractPictureSets);
    // The data opens with 16-bit offsets, one per set, and a frame entry takes 8 bytes.
    const BoardAddress set8 = sets + read16(sets + 2 * 8);
    struct Case {
        s16 x;
        u32 frame;
    };
    // The cases fit (x - 1) / 0x40 held between 0 and 5: 0x40 gives 0, 0x41 gives 1, 0x180 gives
    // 5, and 0x300 would give 11 but stays at 5.
    for (const Case& c :
         {Case{0, 0}, Case{1, 0}, Case{0x40, 0}, Case{0x41, 1}, Case{0x180, 5}, Case{0x300, 5}}) {
        write16(distance + E::kX, static_cast<u16>(c.x));
        write16(distance + E::kPosX, 0);
        runEffectObjects();
        EXPECT_EQ(read32(distance + E::kFramePointer), set8 + 8 * c.frame) << c.x;
    }
}

TEST_F(AttractSceneObjectsTest, ANamePlateSlowsFromSixteenToTwoHoldsTwelveFramesAndLeavesLeft) {
    const BoardAddress e = object(49, 1, 3);
    runEffectObjects();
    EXPECT_EQ(x(e), 408);
    std::vector<s32> steps;
    s32 last = static_cast<s32>(read32(e + E::kPosX));
    for (u32 f = 0; f < 200 && read8(e) != 0; ++f) {
        runEffectObjects();
        // Leaves before recording once the plate is released or out of routine 2, so the list
        // holds movement from that routine alone.
        if (read8(e) == 0 || read8(e + E::kRoutine) != 2)
            break;
        const s32 now = static_cast<s32>(read32(e + E::kPosX));
        // Previous minus current, so a move to the left counts as positive.
        steps.push_back(last - now);
        last = now;
    }
    // An assertion that ends the test, because steps[0] and steps.back() need a filled vector.
    ASSERT_GT(steps.size(), 25u);
    EXPECT_EQ(steps[0], 16 << 16);
    u32 atTwo = 0;
    for (s32 s : steps)
        atTwo += s == (2 << 16) ? 1 : 0;
    EXPECT_EQ(atTwo, 13u) << "the frame it reaches 2 and the 12 it holds";
    EXPECT_GT(steps.back(), 2 << 16) << "then it speeds up";
    // The highlight follows A5+0x16.
    setupEffectPool();
    const BoardAddress lit = object(49, 1, 3);
    // Equals the plate's parameter, so it is lit; the 2 written further down does not match.
    setByteAt(kSceneBits, 3);
    runEffectObjects();
    runEffectObjects();
    // Reads two bytes at once, the palette mode and the one after it.
    EXPECT_EQ(read16(lit + E::kPaletteMode), 0xFF01);
    EXPECT_EQ(read8(lit + E::kDisplayPriority), 0);
    setByteAt(kSceneBits, 2);
    runEffectObjects();
    EXPECT_EQ(read16(lit + E::kPaletteMode), 0);
    EXPECT_EQ(read8(lit + E::kDisplayPriority), 2);
}

TEST_F(AttractSceneObjectsTest, TheSelectedMenuItemShakesByUpToFourAndTheOthersStandStill) {
    setByteAt(WorkRamGlobals::kLowerState2, 1);
    setByteAt(WorkRamGlobals::kSelectEnded, 0);
    const BoardAddress items[3] = {object(51, 0), object(51, 1), object(51, 2)};
    // Same subtype as the selected item but with parameter 1, which shows in its own palette word,
    // 0x0201.
    const BoardAddress upper = object(51, 1, 1);
    std::set<s16> xs, ys;
    for (u32 f = 0; f < 100; ++f) {
        runEffectObjects();
        EXPECT_EQ(x(items[0]), 0xC0);
        EXPECT_EQ(y(items[0]), 0xC8);
        EXPECT_EQ(y(items[2]), 0x38);
        xs.insert(x(items[1]));
        ys.insert(y(items[1]));
    }
    // The sets are sorted, so their ends are the extremes. The shake runs from -4 to 3, x from
    // 0xBC to 0xC3, and both ends must turn up within 100 frames.
    EXPECT_EQ(*xs.begin(), 0xC0 - 4);
    EXPECT_EQ(*xs.rbegin(), 0xC0 + 3);
    EXPECT_EQ(*ys.begin(), 0x80 - 4);
    EXPECT_EQ(*ys.rbegin(), 0x80 + 3);
    EXPECT_EQ(read16(items[1] + E::kPaletteMode), 0x0001);
    EXPECT_EQ(read16(items[0] + E::kPaletteMode), 0x0101);
    EXPECT_EQ(read16(upper + E::kPaletteMode), 0x0201);
    EXPECT_EQ(read8(items[2] + A::kFrameNumber), 0x0C) << "menuFrames row 0";
}

TEST_F(AttractSceneObjectsTest, RisingPiecesWaitHiddenForTheirBitAndSubtypeEightNeverWaits) {
    const BoardAddress waiting = object(52, 3);
    const BoardAddress free = object(52, 8);
    runEffectObjects();
    for (u32 f = 0; f < 3; ++f)
        runEffectObjects();
    EXPECT_EQ(y(waiting), 0x20);
    EXPECT_EQ(read8(waiting + E::kOnScreen), 0);
    // Four frames have run but three steps are expected, so the first frame does not move the
    // piece. One step is 0x4000 in 16.16, a quarter unit, making 0.75 in all.
    EXPECT_EQ(static_cast<s32>(read32(free + E::kPosY)), (0x40 << 16) + 3 * 0x40 * 256)
        << "0x40 in 8.8 a frame";
    setByteAt(kSceneBits, 1u << 3);
    runEffectObjects();
    // The piece moves in the same frame its bit is seen, by 0x60 in 8.8, or 0.375.
    EXPECT_EQ(static_cast<s32>(read32(waiting + E::kPosY)), (0x20 << 16) + 0x60 * 256);
}

TEST_F(AttractSceneObjectsTest, EveryObjectHidesWhileTheDisplayByteIsSetWithoutStopping) {
    const BoardAddress band = object(48, 0, 0);
    const BoardAddress logo = object(53, 2);
    runEffectObjects();
    setByteAt(WorkRamGlobals::kDisplaySet, 2);
    const s16 before = x(band);
    // Set by hand so that the 0 expected below proves the object cleared it.
    write8(logo + E::kOnScreen, 1);
    runEffectObjects();
    EXPECT_NE(x(band), before) << "still sliding";
    EXPECT_EQ(read8(band + E::kOnScreen), 0);
    EXPECT_EQ(read8(logo + E::kOnScreen), 0);
    const BoardAddress sets = presentationEffectsData(PresentationEffectsData::kAttractPictureSets);
    EXPECT_EQ(read32(logo + E::kFramePointer), sets + read16(sets + 2 * 0x0B) + 8 * 2)
        << "frame 2 of set 0x0B";
}

} // namespace
