/*
 * Runs the attract presentation frame by frame and checks its scripts, scenes, fades and pictures
 * through work RAM and video memory. Some tests run a script from its start; kHalfCounter chooses
 * between a timed script and one that follows the music's cue byte. Others park the script and put
 * a scene straight into slot 1 or slot 2. The rest call single routines directly, some with
 * arguments in the gCpu registers. The cue byte lives in a buffer that the fixture maps before a
 * test and unmaps after it.
 */
#include "game/program/base/sound_memory.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effect_object.h"
#include "game/program/flow/presentation/presentation.h"
#include "game/program/flow/presentation/presentation_data.h"
#include "game/program/flow/tests/game_flow_fixture.h"
#include "game/program/services/object_pools.h"

#include <vector>

using namespace board;

namespace {

constexpr u32 kSetAPalettes = 0x2C000, kSetAWork = 0x3E000;

// The presentation on a fresh board with the sound program's memory mapped, so a test sets the
// music's cue byte as the sound program does.
class PresentationTest : public GameFlowTest {
protected:
    void SetUp() override {
        GameFlowTest::SetUp();
        // The mapping keeps a pointer into this vector, so the vector must keep its size while
        // mapped, and TearDown unmaps it before the vector goes.
        mSoundMemory.assign(0x10000, 0);
        mapSoundProgramMemory(mSoundMemory.data(), static_cast<u32>(mSoundMemory.size()));
    }
    void TearDown() override {
        mapSoundProgramMemory(nullptr, 0);
        GameFlowTest::TearDown();
    }
    void setCue(u8 cue) { mSoundMemory[kMusicCueAddress] = cue; }
    static void frame() { runAttractPresentation(); }
    static void frames(u32 n) {
        for (u32 i = 0; i < n; ++i)
            frame();
    }
    // Frames until `done` holds; 0 when it never did within `limit`.
    template <typename Done> static u32 framesUntil(u32 limit, Done done) {
        // The condition is tested after a frame, so the smallest count is 1 and 0 can stand for a
        // timeout. A condition that already holds before the call still costs one frame.
        for (u32 i = 1; i <= limit; ++i) {
            frame();
            if (done())
                return i;
        }
        return 0;
    }
    // Slot 1 put on `scene` with `parameter` by a step of the script, and the timed script's next
    // step out of reach.
    static void startSlot1(u16 scene, u16 parameter, u8 flavour = 2) {
        setWram8(WorkRamGlobals::kHalfCounter, flavour);
        // Sub mode 2 is a script that has already started, so its start does not run and overwrite
        // the scene set here. Position 8 is where the timed script stands after its first step.
        setWram16(WorkRamGlobals::kSubMode, 2);
        setWram16(WorkRamGlobals::kScriptPosition, 8);
        setWram16(WorkRamGlobals::kScene1, scene);
        setWram16(WorkRamGlobals::kParameter1, parameter);
        setWram32(WorkRamGlobals::kSlot1State, 0);
        setWram32(WorkRamGlobals::kSlot1Counters, 0);
    }
    // Sets the second slot alone: flavour, sub mode and script position are left to the caller, so
    // a test that does not use startSlot1 has to write them itself.
    static void startSlot2(u16 scene, u16 parameter) {
        setWram16(WorkRamGlobals::kScene2, scene);
        setWram16(WorkRamGlobals::kParameter2, parameter);
        setWram32(WorkRamGlobals::kSlot2State, 0);
        setWram32(WorkRamGlobals::kSlot2Counters, 0);
    }
    static u8 freeEffects() { return wram8(kObjectPools[kEffectPool].countByte); }
    static u8 freeSceneObjects() { return wram8(kObjectPools[kScenePool].countByte); }
    static u32 activeEffectsOfType(u8 type) {
        u32 n = 0;
        for (u32 k = 0; k < 32; ++k) {
            const BoardAddress o =
                workRamGlobal(WorkRamGlobals::kEffectSlotsBase + 0x80 * static_cast<s32>(k));
            // A slot is 0x80 bytes; byte 0 is non-zero while it is in use and byte 2 is the type.
            n += read8(o) != 0 && read8(o + 2) == type;
        }
        return n;
    }
    // The fields are 16.16 fixed point; the upper word, read as signed, is the whole part:
    // 0x01700000 gives 368.
    static s32 wholeOf(s32 record, u32 field) { return static_cast<s16>(wram32(record + field) >> 16); }
    static void takeEffects(u32 n) {
        for (u32 i = 0; i < n; ++i)
            takeEffectObject();
    }

    std::vector<u8> mSoundMemory;
};

TEST_F(PresentationTest, TheTimedScriptSetsUpTheTitleVariantInTheFirstFrame) {
    for (u8 flavour : {2, 6}) {
        SCOPED_TRACE(testing::Message() << "flavour " << +flavour);
        setWram8(WorkRamGlobals::kHalfCounter, flavour);
        // Sub mode 0 starts the script afresh, which the second flavour needs after the first has
        // left it at 2.
        setWram16(WorkRamGlobals::kSubMode, 0);
        frame();
        EXPECT_EQ(wram16(WorkRamGlobals::kSubMode), 2);
        EXPECT_EQ(wram16(WorkRamGlobals::kTitleHold), 1);
        EXPECT_EQ(wram16(WorkRamGlobals::kScene1), 16);
        EXPECT_EQ(wram16(WorkRamGlobals::kParameter1), flavour == 2 ? 2 : 4);
        EXPECT_EQ(wram16(WorkRamGlobals::kScriptPosition), 8);
        EXPECT_EQ(wram8(WorkRamGlobals::kSlot1Sub), 2); // the black first frame has run
    }
}

TEST_F(PresentationTest, AJumpOfTheCueAppliesThePendingStepsOneAFrame) {
    setWram8(WorkRamGlobals::kHalfCounter, 0);
    frame(); // the start clears the cue; the step of cue 0
    EXPECT_EQ(wram16(WorkRamGlobals::kScriptPosition), 12);
    setCue(5); // the steps of cues 1, 2, 4 and 5, one a frame
    // Setting the cue changes nothing by itself: until the next frame these values are still those
    // of cue 0.
    EXPECT_EQ(wram16(WorkRamGlobals::kScene1), 6);
    EXPECT_EQ(wram16(WorkRamGlobals::kScene2), 12);
    frame();
    EXPECT_EQ(wram8(WorkRamGlobals::kDisplaySet), 2);
    frame();
    EXPECT_EQ(wram8(WorkRamGlobals::kDisplaySet), 0);
    EXPECT_EQ(wram16(WorkRamGlobals::kScene1), 2);
    EXPECT_EQ(wram8(WorkRamGlobals::kPortraits), 13);
    EXPECT_EQ(wram8(WorkRamGlobals::kPortraits + 1), 12);
    // Music steps are 12 bytes, so the position divided by 12 is the number of steps done. No step
    // belongs to cue 3: the count is 3 after cues 1 and 2, and 5 after cues 4 and 5.
    EXPECT_EQ(wram16(WorkRamGlobals::kScriptPosition), 3 * 12);
    frames(2);
    EXPECT_EQ(wram16(WorkRamGlobals::kScriptPosition), 5 * 12);
    EXPECT_EQ(wram8(WorkRamGlobals::kPortraits), 9);
    frames(3);
    EXPECT_EQ(wram16(WorkRamGlobals::kScriptPosition), 5 * 12) << "the step of cue 7 waits for its cue";
}

TEST_F(PresentationTest, TheMusicScriptReachesTheTitleAtCue57AndLeaves255FramesAfterItsEnding) {
    setWram8(WorkRamGlobals::kHalfCounter, 0);
    setWram16(WorkRamGlobals::kTopMode, 16);
    frame();
    // The cue is set after the first frame because the start clears it. The script then catches up
    // one step a frame, so the title needs many frames to appear.
    setCue(57);
    ASSERT_NE(framesUntil(60, [] { return wram16(WorkRamGlobals::kScene1) == 16; }), 0u);
    EXPECT_EQ(wram16(WorkRamGlobals::kParameter1), 0);
    // The first flash on cue 57; the second waits for cue 58.
    ASSERT_NE(framesUntil(40, [] { return wram8(WorkRamGlobals::kRankingScrollState) == 1; }), 0u);
    // Longer than the 15 frames of a fade, so it is the missing cue that holds back the second
    // flash and not the first one still fading.
    frames(40);
    EXPECT_EQ(wram8(WorkRamGlobals::kRankingScrollState), 1);
    EXPECT_EQ(wram8(WorkRamGlobals::kSlot1Sub), 2);
    // Cue 59 is past the cue the second flash waits for, so the remaining flashes follow. The
    // slot's counter at 255 marks the ending, and 255 frames later the sub mode becomes 4.
    setCue(59);
    ASSERT_NE(framesUntil(400, [] { return wram8(WorkRamGlobals::kSlot1Counters) == 255; }), 0u)
        << "the ending";
    EXPECT_EQ(wram8(WorkRamGlobals::kRankingScrollState), 7);
    EXPECT_EQ(wram8(WorkRamGlobals::kLowerCountdown2), 15);
    EXPECT_EQ(framesUntil(300, [] { return wram16(WorkRamGlobals::kSubMode) == 4; }), 255u);
    frame();
    EXPECT_EQ(wram16(WorkRamGlobals::kTopMode), 18);
    EXPECT_EQ(wram16(WorkRamGlobals::kSubMode), 0);
}

TEST_F(PresentationTest, TheTitleStartedAtCue59FlashesWithoutWaiting) {
    // With sub mode 2 the start that would clear the cue does not run, so the cue can be set
    // before the first frame.
    setCue(59);
    startSlot1(16, 0, 0);
    startSlot2(10, 0);
    setWram16(WorkRamGlobals::kScriptPosition, 12 * 50); // the step of cue 255
    frames(2);                                           // black frame, set-up
    std::vector<u32> flashes;
    u8 bits = 0;
    for (u32 f = 1; f <= 300 && wram8(WorkRamGlobals::kSlot1Counters) != 255; ++f) {
        frame();
        if (wram8(WorkRamGlobals::kRankingScrollState) != bits) {
            bits = wram8(WorkRamGlobals::kRankingScrollState);
            // Keeps the frame number of a change: one frame for the flash and 15 for its fade put
            // the second at 1 + 16 = 17 and the third at 33.
            flashes.push_back(f);
        }
    }
    // Each flash follows the previous fade (15 frames) at once; the third fades in 120 frames.
    ASSERT_EQ(flashes, (std::vector<u32>{1, 17, 33}));
    EXPECT_EQ(wram8(WorkRamGlobals::kSlot1Sub), 6);
}

TEST_F(PresentationTest, SpawnFromTheTableStartsNoneWhenTooFewAreFree) {
    takeEffects(32 - 5);
    gCpu.D0 = 0;
    // D7 is the number asked for. With 5 free, a request for 6 starts none, while a request for 5
    // takes them all.
    gCpu.D7 = 6;
    spawnEffectObjectsFromTable();
    EXPECT_EQ(freeEffects(), 5);
    EXPECT_EQ(activeEffectsOfType(48), 0u);
    gCpu.D0 = 6;
    gCpu.D7 = 5;
    spawnEffectObjectsFromTable();
    EXPECT_EQ(freeEffects(), 0);
    EXPECT_EQ(activeEffectsOfType(48), 5u);
}

TEST_F(PresentationTest, AFadeOutOfWhiteReachesLevel0After15FramesKeepingTheWorkBrightness) {
    // Palette 64 as the source, masked; palette 65 not.
    for (u32 c = 0; c < 16; ++c) {
        write16(boardAddress(kSetAPalettes + 32 * 64 + 2 * c),
                static_cast<u16>(0xF000 | (c * 0x111 & 0x0FFF)));
        write16(boardAddress(kSetAPalettes + 32 * 65 + 2 * c), 0xF123);
    }
    // A mask long covers 32 palettes: palette 64 is in long 64 / 32 = 2, at byte 8, bit 0.
    setWram32(WorkRamGlobals::kFadeMasksA + 8, 1); // group 64-95: palette 64
    flashSetAWhite();
    EXPECT_EQ(reg16(kSetAWork + 32 * 64 + 6), 0xFFFF);
    EXPECT_EQ(reg16(kSetAWork + 32 * 65 + 6), 0xF123) << "unmasked palettes are copied";
    for (u32 c = 0; c < 16; ++c)
        write16(boardAddress(kSetAWork + 32 * 64 + 2 * c),
                static_cast<u16>(0x3FFF)); // a brightness of its own
    setWram16(WorkRamGlobals::kFadeStepA, static_cast<u16>(-256));
    u32 steps = 0;
    // The result flag tells after a step whether the fade still runs, so the step comes first. A
    // step of -256 lowers the level by one, which takes 15 steps from full white to 0; the limit
    // of 20 stops a fade that does not end.
    do {
        stepFadeSetA();
        ++steps;
    } while (gCpu.flagResult != 0 && steps < 20);
    EXPECT_EQ(steps, 15u);
    // The source had brightness 0xF and the work copy 0x3: the colours return to the source's, the
    // brightness stays the work copy's.
    for (u32 c = 0; c < 16; ++c)
        EXPECT_EQ(reg16(kSetAWork + 32 * 64 + 2 * c), static_cast<u16>(0x3000 | (c * 0x111 & 0x0FFF))) << c;
}

TEST_F(PresentationTest, PicturesWrapWithinTheBandAndFromTheFourthBandToTheFirst) {
    const u32 layer = 0x24000;
    struct Case {
        u32 band, column, row;
        bool mirror;
        u32 lastColumn, secondRowBand, secondRow; // where the picture's last column and second row land
    };
    const Case cases[] = {
        {0, 62, 0, false, 1, 0, 1},   // columns 62, 63, 0, 1
        {3, 10, 15, false, 13, 0, 0}, // row 15 of band 3, then row 0 of band 0
        {1, 62, 4, true, 62, 1, 5},   // mirrored: starts at column 1, runs left to 62
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.band << "," << c.column << "," << c.row);
        // Clears the four bands, 0x4000 bytes, so tiles of the previous case cannot satisfy this
        // one.
        for (u32 i = 0; i < 0x1000; ++i)
            write32(boardAddress(layer + 4 * i), 0);
        gCpu.D0 = 16;
        gCpu.D1 = 3;
        gCpu.D2 = 2;
        gCpu.D3 = c.mirror ? 0x20 : 0;
        // A band is 64 columns of 16 rows with 4 bytes a tile, stored column by column. The second
        // case starts at 3 * 0x1000 + 10 * 64 + 15 * 4 = 0x32BC.
        gCpu.A1 = boardAddress(layer + c.band * 0x1000 + c.column * 64 + c.row * 4);
        drawTilePicture();
        // A mirrored picture has its first column at the right: (62 + 3) & 63 = 1, and it runs
        // left through 0 and 63 to 62.
        const u32 first = c.mirror ? (c.column + 3) & 63 : c.column;
        const BoardAddress topLeft = boardAddress(layer + c.band * 0x1000 + first * 64 + c.row * 4);
        EXPECT_EQ(read16(topLeft), 0x6C00 + kPresentationPortraitTileWord);
        EXPECT_EQ(read16(topLeft + 2), (c.mirror ? 0x20 : 0) | 2);
        const BoardAddress last = boardAddress(layer + c.band * 0x1000 + c.lastColumn * 64 + c.row * 4);
        EXPECT_EQ(read16(last), 0x6C00 + kPresentationPortraitTileWord + 3);
        EXPECT_EQ(read16(last + 2) & 31, (3 + 2) & 31);
        const BoardAddress below =
            boardAddress(layer + c.secondRowBand * 0x1000 + first * 64 + c.secondRow * 4);
        EXPECT_EQ(read16(below), 0x6C00 + kPresentationPortraitTileWord + 4);
    }
}

TEST_F(PresentationTest, TheOneWayCycleHoldsItsLastEntryAndEndsOnEntry255) {
    // Entry 43 is the last. Its step sets entry and countdown to 255, and 255 matches no entry, so
    // the next step leaves the colours as they are.
    setWram8(WorkRamGlobals::kCycleEntryB, 43);
    stepPaletteCycleSetB();
    EXPECT_EQ(wram8(WorkRamGlobals::kCycleCountdownB), 255);
    EXPECT_EQ(wram8(WorkRamGlobals::kCycleEntryB), 255);
    const u16 before = reg16(0x3CFE0 + 2);
    stepPaletteCycleSetB(); // no entry 255: nothing changes
    EXPECT_EQ(wram8(WorkRamGlobals::kCycleEntryB), 255);
    EXPECT_EQ(reg16(0x3CFE0 + 2), before);
}

TEST_F(PresentationTest, TheStripSceneMovesToTheNextStripEvery7FramesTwice) {
    setWram8(WorkRamGlobals::kPortraits, 1);
    setWram8(WorkRamGlobals::kPortraits + 1, 0);
    startSlot1(6, 0);
    frames(2);
    std::vector<s32> strips;
    for (u32 f = 0; f < 30; ++f) {
        frame();
        strips.push_back(wholeOf(kPresentationSetA.records[1], 4));
    }
    // The layer moves 72 a strip, at f = 6 and f = 13. The remaining frames show that no third
    // move follows.
    for (u32 f = 0; f < 30; ++f)
        EXPECT_EQ(strips[f], f < 6 ? 72 : f < 13 ? 144 : 216) << "frame " << f;
}

TEST_F(PresentationTest, TheStageSceneLinksItsObjectsAndShowsThePortraitOnItsSide) {
    setWram8(WorkRamGlobals::kPortraits + 1, 0);
    startSlot1(4, 2);
    frames(2);
    EXPECT_EQ(freeEffects(), 32 - 14);
    EXPECT_EQ(wram16(WorkRamGlobals::kStageNumber), 58);
    EXPECT_EQ(wram8(WorkRamGlobals::kPortraits + 1), 0x1D);
    // The four subtype-5 objects and one subtype-2 object follow the subtype-0 object.
    BoardAddress owner0 = 0, owner1 = 0;
    for (u32 k = 0; k < 32; ++k) {
        const BoardAddress o = workRamGlobal(WorkRamGlobals::kEffectSlotsBase + 0x80 * static_cast<s32>(k));
        if (read8(o) != 0 && read8(o + EffectField::kObjectType) == 50 &&
            read8(o + EffectField::kObjectSubtype) == 0)
            owner0 = o;
        if (read8(o) != 0 && read8(o + EffectField::kObjectType) == 50 &&
            read8(o + EffectField::kObjectSubtype) == 1)
            owner1 = o;
    }
    ASSERT_NE(owner0, 0u);
    ASSERT_NE(owner1, 0u);
    u32 followers0 = 0, followers1 = 0;
    for (u32 k = 0; k < 32; ++k) {
        const BoardAddress o = workRamGlobal(WorkRamGlobals::kEffectSlotsBase + 0x80 * static_cast<s32>(k));
        if (read8(o) == 0 || read8(o + EffectField::kObjectType) != 50)
            continue;
        // The owner field is a word with the low 16 bits of the owner's address, so the address is
        // cut to match.
        followers0 += read16(o + EffectField::kOwner) == static_cast<u16>(owner0);
        followers1 += read16(o + EffectField::kOwner) == static_cast<u16>(owner1);
    }
    EXPECT_EQ(followers0, 5u);
    EXPECT_EQ(followers1, 1u);
    frames(8);
    EXPECT_EQ(wram8(WorkRamGlobals::kSlot1Sub), 6);
    EXPECT_EQ(wram8(WorkRamGlobals::kLowerState2), 2);
    EXPECT_EQ(wholeOf(kPresentationSetA.records[1], 0), 368); // side 1
    // Drawn mirrored at band 0, column 24: its left column holds the picture's last column.
    EXPECT_EQ(reg16(0x24000 + 24 * 64), 0x6C00 + kPresentationPortraitTileWord + 3);
    EXPECT_EQ(reg16(0x24000 + 27 * 64), 0x6C00 + kPresentationPortraitTileWord);
}

// The scene's set-up empties the effect pool before it counts the free slots, so a pool that was
// nearly full when the scene started still gets the stage, the portrait and all 14 objects.
TEST_F(PresentationTest, TheStageSceneStartedOnAFullPoolStillShowsItsStagePortraitAndObjects) {
    takeEffects(32 - 5);
    ASSERT_LT(freeEffects(), 14);
    startSlot1(4, 0);
    frames(2);
    // 18 free slots mean that the 27 objects taken above were given back first; with just 5 free
    // there would be no room for these 14.
    EXPECT_EQ(freeEffects(), 32 - 14);
    EXPECT_EQ(activeEffectsOfType(50), 14u);
    EXPECT_EQ(wram16(WorkRamGlobals::kStageNumber), 2);
    EXPECT_EQ(wram16(WorkRamGlobals::kRoundNumber), 2);
    EXPECT_EQ(wram8(WorkRamGlobals::kLowerCountdown2), 0) << "side 0";
    frames(8);
    EXPECT_EQ(wram8(WorkRamGlobals::kSlot1Sub), 6);
    EXPECT_EQ(wholeOf(kPresentationSetA.records[1], 0), 144);
    // Portrait 1 at band 0, column 24, not mirrored.
    EXPECT_EQ(reg16(0x24000 + 24 * 64), 0x6C00 + kPresentationPortraitTileWord);
    // Offset 4 is one row down in a picture four tiles wide, so column 24 holds tile 4 and column
    // 26 tile 4 + 2 = 6.
    EXPECT_EQ(reg16(0x24000 + 24 * 64 + 4), 0x6C00 + kPresentationPortraitTileWord + 4);
    EXPECT_EQ(reg16(0x24000 + 26 * 64 + 4), 0x6C00 + kPresentationPortraitTileWord + 6);
    // Its number in the last tile.
    EXPECT_EQ(reg16(0x24000 + 27 * 64 + 12), 0x6C00 + kPresentationPortraitNumbered + 1);
}

TEST_F(PresentationTest, TheBackdropAnimationEndsOnLayer2At0And512) {
    startSlot1(8, 0);
    frames(2);
    EXPECT_EQ(activeEffectsOfType(52), 6u);
    // The scene must still be in state 2 after these 42 frames and in state 4 after one more; the
    // two checks fix the frame on which the animation ends.
    frames(1 + 41);
    EXPECT_EQ(wram8(WorkRamGlobals::kSlot1Sub), 2);
    frame();
    const s32 layer2 = kPresentationSetA.records[1];
    EXPECT_EQ(wram8(WorkRamGlobals::kSlot1Sub), 4);
    EXPECT_EQ(wholeOf(layer2, 0), 0);
    EXPECT_EQ(wholeOf(layer2, 4), 512);
    EXPECT_EQ(wram16(layer2 + static_cast<s32>(PresentationLayerRecord::kOffsetX)), 0);
    EXPECT_EQ(wram16(layer2 + static_cast<s32>(PresentationLayerRecord::kOffsetY)), 0);
    EXPECT_EQ(wram8(WorkRamGlobals::kLowerCountdown2), 32);
}

TEST_F(PresentationTest, ThePanoramaStartedLateStillScrollsLayer2First) {
    setWram8(WorkRamGlobals::kHalfCounter, 0);
    setWram16(WorkRamGlobals::kSubMode, 2);
    // Step 50 waits for cue 255, so cue 30 moves the scene on and leaves the script where it is.
    setWram16(WorkRamGlobals::kScriptPosition, 12 * 50);
    setWram16(WorkRamGlobals::kScene1, 14);
    startSlot2(12, 0);
    setCue(30);
    frames(3);
    EXPECT_EQ(freeSceneObjects(), 0);
    EXPECT_EQ(wram8(WorkRamGlobals::kSlot2Sub), 4) << "the cue is past 7 at once";
    const u32 scrolled = framesUntil(400, [] { return wram8(WorkRamGlobals::kSlot2Sub) == 6; });
    EXPECT_EQ(scrolled, 352u);
    // The ten low bits are set when the scroll ends; bit 15 is checked one frame later.
    EXPECT_EQ(wram16(WorkRamGlobals::kScreenArrivalBits) & 0x3FF, 0x3FF);
    frame();
    EXPECT_EQ(wram8(WorkRamGlobals::kSlot2Sub), 8);
    EXPECT_NE(wram16(WorkRamGlobals::kScreenArrivalBits) & 0x8000, 0);
}

TEST_F(PresentationTest, ThePanelStartedAgainIsRebuiltWithItsSecondNumbers) {
    setWram8(WorkRamGlobals::kHalfCounter, 0);
    setWram16(WorkRamGlobals::kSubMode, 2);
    setWram16(WorkRamGlobals::kScriptPosition, 12 * 50);
    setWram16(WorkRamGlobals::kScene1, 14);
    for (u16 parameter : {0, 2}) {
        SCOPED_TRACE(testing::Message() << "parameter " << parameter);
        startSlot2(10, parameter);
        frames(2);
        // Both rounds must end with 6 free: if the second start kept the first panel's objects,
        // fewer would be left.
        EXPECT_EQ(freeSceneObjects(), 6);
        const ObjectPoolShape& scenes = kObjectPools[kScenePool];
        // 0xEE stands for an object that was not found, so a missing one fails the comparison
        // below. The subtype test in the loop keeps the index within the two values.
        std::vector<u8> values(2, 0xEE); // the scene byte of subtypes 0 and 1
        for (u32 k = 0; k < scenes.recordCount; ++k) {
            const BoardAddress o = workRamGlobal(scenes.firstRecord) + scenes.recordSize * k;
            if (read8(o) != 0 && read8(o + SceneField::kObjectType) == 32 &&
                read8(o + SceneField::kObjectSubtype) <= 1)
                values[read8(o + SceneField::kObjectSubtype)] = read8(o + SceneField::kSceneByte3C);
        }
        EXPECT_EQ(values, parameter == 0 ? (std::vector<u8>{4, 3}) : (std::vector<u8>{15, 16}));
    }
}

} // namespace
