/*
 * Drives the ending of a game pass by pass and checks the work RAM it leaves behind. A scene's
 * script feeds an interpreter whose commands set the scene phase, captions and requests; captions,
 * triggers, layers and objects are then run by routines that the tests also call directly. State
 * passes between these parts through work RAM globals, so a test sets the globals a routine reads,
 * runs one or more passes, and looks at counters, state words and free-object counts. Several
 * tests use up the large-object pool on purpose, and setupLargeObjectPool fills it again.
 */
#include "game/program/base/work_ram_globals.h"
#include "game/program/flow/displays/large_objects.h"
#include "game/program/flow/ending/ending.h"
#include "game/program/flow/presentation/presentation_data.h"
#include "game/program/flow/tests/game_flow_fixture.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/row_scroll.h"

#include <initializer_list>
#include <string>
#include <vector>

using namespace board;

namespace {

constexpr u32 kScratch = 0x60000; // test scripts and palette data

// Supplies the script writer and the start state of an ending. The round state word is the
// interpreter's own state in these tests: 2 fetches a command, 4 waits out a delay, 8 has ended.
class EndingTest : public GameFlowTest {
protected:
    // A script of words at the scratch area; the interpreter pointed at it.
    static BoardAddress script(std::initializer_list<u16> words, u32 at = kScratch) {
        // A script is a run of commands, each a delay word, a command word and its parameters. In
        // the command word the lowest four bits are the parameter count and the next four the
        // class: 0x0301 takes one parameter and stores it as the scene phase, 0x0034 takes four
        // and makes a caption, and 0x0000 ends the script.
        u32 offset = at;
        for (u16 w : words) {
            write16(boardAddress(offset), w);
            offset += 2;
        }
        setWram32(WorkRamGlobals::kScriptPointer, boardAddress(at));
        setWram16(WorkRamGlobals::kRoundState, 2);
        return boardAddress(at);
    }
    static void pass() { runSceneScript(); }
    static u16 parameter(u32 k) {
        return wram16(WorkRamGlobals::kScriptParameters + 2 * static_cast<s32>(k));
    }
    static BoardAddress largeObject(u32 k) {
        return workRamGlobal(WorkRamGlobals::kLargeObjects + static_cast<s32>(k * kLargeObjectSize));
    }
    // Used to leave a known number free: taking 6 of the 7 large objects leaves one.
    static void takeLargeObjects(u32 n) {
        for (u32 i = 0; i < n; ++i)
            takeLargeObject();
    }
    // The ending of `scene` started as the in-game task starts it.
    static void startEnding(u8 scene, u8 variant = 0) {
        // Sub-mode 10 is the running ending and match state 0 its first step; the tests watch for
        // sub-mode 8, game over. The two system input bytes are cleared so that no start button
        // cuts the scene short.
        setWram16(WorkRamGlobals::kSubMode, 10);
        setWram16(WorkRamGlobals::kMatchState, 0);
        setWram8(WorkRamGlobals::kEndingVariant, variant);
        setWram8(WorkRamGlobals::kSceneNumber, scene);
        setWram8(WorkRamGlobals::kSidesInPlay, 2);
        setWram8(WorkRamGlobals::kSystemNewest, 0);
        setWram8(WorkRamGlobals::kSystemPrevious, 0);
    }
};

TEST_F(EndingTest, DelaysOf0And1RunInTheFetchPassAndDelay2OnePassLater) {
    struct Case {
        u16 delay;
        u32 passes; // passes until the command has run
    };
    // The fetch pass already counts one off the delay, so a command runs in pass max(delay, 1): a
    // delay of 5 takes five passes, while 0 and 1 both take one.
    for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{2, 2}, Case{5, 5}}) {
        SCOPED_TRACE(testing::Message() << "delay " << c.delay);
        // The phase is how the loop sees that the command ran, so the 7 of the previous case has
        // to go first. The bound of 10 keeps a command that never runs from hanging the test.
        setWram16(WorkRamGlobals::kScenePhase, 0);
        script({c.delay, 0x0301, 7, 100, 0x0301, 8});
        u32 n = 0;
        while (wram16(WorkRamGlobals::kScenePhase) != 7 && n < 10) {
            pass();
            ++n;
        }
        EXPECT_EQ(n, c.passes);
        EXPECT_EQ(wram16(WorkRamGlobals::kRoundState), 4) << "the next command waits its 100 passes";
    }
}

TEST_F(EndingTest, TheCountdownHoldsWhileAFadeRuns) {
    script({3, 0x0301, 9, 0, 0x0000});
    pass(); // fetched, 2 left
    setWram8(WorkRamGlobals::kFadeRequested, 1);
    // Two counts are left when the fade begins. Five passes under the fade use none of them, so it
    // takes two more passes without the fade to reach the command.
    for (u32 i = 0; i < 5; ++i)
        pass();
    EXPECT_EQ(wram16(WorkRamGlobals::kScenePhase), 0);
    setWram8(WorkRamGlobals::kFadeRequested, 0);
    pass();
    EXPECT_EQ(wram16(WorkRamGlobals::kScenePhase), 0);
    pass();
    EXPECT_EQ(wram16(WorkRamGlobals::kScenePhase), 9);
}

TEST_F(EndingTest, ACommandReadsItsCountOfParametersAndTheNextFollowsDirectly) {
    // Fifteen is the largest count the four-bit field can hold. The words are written by hand
    // because script() takes only an initializer list.
    std::vector<u16> words{0, 0x002F}; // class 2 (nothing), 15 parameters
    for (u16 k = 0; k < 15; ++k)
        words.push_back(static_cast<u16>(0x100 + k));
    for (u16 w : {50, 0x0000})
        words.push_back(w);
    u32 offset = kScratch;
    for (u16 w : words) {
        write16(boardAddress(offset), w);
        offset += 2;
    }
    setWram32(WorkRamGlobals::kScriptPointer, boardAddress(kScratch));
    setWram16(WorkRamGlobals::kRoundState, 2);
    pass();
    for (u32 k = 0; k < 15; ++k)
        EXPECT_EQ(parameter(k), 0x100 + k) << k;
    // The pointer ends past all 19 words, 38 bytes on: the delay and command word of the following
    // command are both read before its wait of 50 begins.
    EXPECT_EQ(wram32(WorkRamGlobals::kScriptPointer),
              boardAddress(kScratch) + 2 * static_cast<u32>(words.size()));
    EXPECT_EQ(wram16(WorkRamGlobals::kRoundState), 4);

    // With a count of 0 the word after 0x0020 is already the next delay, so both commands run in
    // this one pass.
    script({0, 0x0020, 0, 0x0301, 0x55, 50, 0x0000});
    pass();
    EXPECT_EQ(wram16(WorkRamGlobals::kScenePhase), 0x55) << "n = 0 reads nothing before the next command";
}

TEST_F(EndingTest, AFifthCaptionReplacesEntry0) {
    // Five captions with delay 0 all run in a single pass. The third and fourth parameters, 10 + k
    // and 20 + k, land at +2 and +4 of the entry and so show which caption holds it.
    std::vector<u16> words;
    for (u16 k = 0; k < 5; ++k)
        for (u16 w : {0, 0x0034, 100, 100, 10 + k, 20 + k})
            words.push_back(w);
    words.push_back(50);
    words.push_back(0);
    u32 offset = kScratch;
    for (u16 w : words) {
        write16(boardAddress(offset), w);
        offset += 2;
    }
    setWram32(WorkRamGlobals::kScriptPointer, boardAddress(kScratch));
    setWram16(WorkRamGlobals::kRoundState, 2);
    pass();
    // There are four entries of 32 bytes. The fifth caption, k = 4, wraps to entry 0 and leaves 14
    // and 24 there, while entries 1 to 3 keep theirs. The ring word is a byte offset: 5 * 32 = 160
    // wraps at 128 to 0x20.
    EXPECT_EQ(wram16(WorkRamGlobals::kSceneCaptions + 2), 14);
    EXPECT_EQ(wram16(WorkRamGlobals::kSceneCaptions + 4), 24);
    for (s32 k = 1; k < 4; ++k)
        EXPECT_EQ(wram16(WorkRamGlobals::kSceneCaptions + 32 * k + 2), 10 + k);
    EXPECT_EQ(wram16(WorkRamGlobals::kCaptionRing), 0x20);
}

TEST_F(EndingTest, TheEndCommandStopsTheInterpreterAndAScriptlessSceneEndsAtOnce) {
    script({0, 0x0000, 0, 0x0301, 5}); // zero data after the end would be read for ever
    pass();
    EXPECT_EQ(wram16(WorkRamGlobals::kRoundState), 8);
    EXPECT_EQ(wram8(WorkRamGlobals::kEndRequest), 1);
    // More passes must change nothing: the phase command behind the end stays unread and the
    // pointer rests just past the end's delay and command word.
    for (u32 i = 0; i < 3; ++i)
        pass();
    EXPECT_EQ(wram16(WorkRamGlobals::kScenePhase), 0);
    EXPECT_EQ(wram32(WorkRamGlobals::kScriptPointer), boardAddress(kScratch) + 4);

    // The request is cleared first so that the second half proves it is raised again. A script
    // pointer of 0 stands for a scene without a script, which ends in the first pass.
    setWram8(WorkRamGlobals::kEndRequest, 0);
    setWram32(WorkRamGlobals::kScriptPointer, 0);
    setWram16(WorkRamGlobals::kRoundState, 2);
    pass();
    EXPECT_EQ(wram16(WorkRamGlobals::kRoundState), 8);
    EXPECT_EQ(wram8(WorkRamGlobals::kEndRequest), 1);
}

TEST_F(EndingTest, TheScene5ScriptOpensWithItsScreensObjectsAndCaption) {
    startEnding(5);
    runEnding(); // start and the first pass: state 0 -> 2 of the interpreter
    runEnding(); // the commands of delay 0
    EXPECT_EQ(wram16(WorkRamGlobals::kSceneTileLists), 0);
    EXPECT_EQ(wram16(WorkRamGlobals::kSceneTileLists + 2), 1);
    EXPECT_EQ(wram16(WorkRamGlobals::kSceneTileLists + 4), 2);
    // Each layer has four bytes at kLayerUpdate, with its request in the second, so +1, +5 and +9
    // are the requests of layers 1, 2 and 3.
    EXPECT_EQ(wram8(WorkRamGlobals::kLayerUpdate + 1), 2);
    EXPECT_EQ(wram8(WorkRamGlobals::kLayerUpdate + 5), 2);
    EXPECT_EQ(wram8(WorkRamGlobals::kLayerUpdate + 9), 2);
    EXPECT_EQ(wram8(WorkRamGlobals::kObjectListNumber), 1);
    EXPECT_EQ(wram16(WorkRamGlobals::kSceneObjectParameter), 1);
    EXPECT_EQ(wram8(WorkRamGlobals::kTileRequest), 0) << "taken by the same pass";
    EXPECT_EQ(wram8(WorkRamGlobals::kObjectRequest), 0);
    // Counts the passes after the first two. A delay's own fetch pass is part of it, so 63 further
    // passes fit a delay of 64 and the 31 that follow fit one of 32. The bound of 100 ends the
    // loop if the phase never comes.
    u32 passes = 0;
    while (wram16(WorkRamGlobals::kScenePhase) != 1 && passes < 100) {
        runEnding();
        ++passes;
    }
    EXPECT_EQ(passes, 63u);
    passes = 0;
    while (wram16(WorkRamGlobals::kSceneCaptions) == 0 && passes < 100) {
        runEnding();
        ++passes;
    }
    EXPECT_EQ(passes, 31u);
    // The entry keeps its remaining delay at +6 and its duration at +8. One of the 16 is gone
    // already because captions run later in the pass that created this one.
    EXPECT_EQ(wram16(WorkRamGlobals::kSceneCaptions + 6), 16 - 1)
        << "the caption's delay runs from its own pass";
    EXPECT_EQ(wram16(WorkRamGlobals::kSceneCaptions + 8), 192);
    EXPECT_EQ(wram16(WorkRamGlobals::kSceneCaptions + 2), 128);
    EXPECT_EQ(wram16(WorkRamGlobals::kSceneCaptions + 4), 128);
}

TEST_F(EndingTest, CaptionsShowAfterTheirDelayAndEndAfterTheirDuration) {
    struct Case {
        u16 delay, duration;
        u32 shownAfter, endedAfter; // passes of runCaptions
    };
    // A caption shows in pass delay + 1 and ends duration + 1 passes after that. For 0/3 that is
    // pass 1 and pass 1 + 3 + 1 = 5; for 2/0 it is 3 and 4.
    for (const Case& c : {Case{0, 0, 1, 2}, Case{0, 3, 1, 5}, Case{2, 0, 3, 4}}) {
        SCOPED_TRACE(testing::Message() << c.delay << "/" << c.duration);
        // A nonzero first word marks the entry as in use; it returns to 0 when the caption ends,
        // which the loop takes as its signal.
        setWram16(WorkRamGlobals::kSceneCaptions, 1);
        setWram16(WorkRamGlobals::kSceneCaptions + 2, 3);
        setWram16(WorkRamGlobals::kSceneCaptions + 6, c.delay);
        setWram16(WorkRamGlobals::kSceneCaptions + 8, c.duration);
        setWram8(WorkRamGlobals::kEndingVariant, 0);
        setWram8(WorkRamGlobals::kMessageFlag, 0);
        // This byte counts the free large objects. A caption takes one when it is shown, so the
        // first change marks the pass of its appearance.
        const u8 freeBefore = wram8(WorkRamGlobals::kObjectPoolHeadsEnd);
        u32 shown = 0, ended = 0;
        for (u32 n = 1; n <= 10 && ended == 0; ++n) {
            runCaptions();
            if (shown == 0 && wram8(WorkRamGlobals::kObjectPoolHeadsEnd) != freeBefore)
                shown = n;
            if (wram16(WorkRamGlobals::kSceneCaptions) == 0)
                ended = n;
        }
        EXPECT_EQ(shown, c.shownAfter);
        EXPECT_EQ(ended, c.endedAfter);
        EXPECT_EQ(wram8(WorkRamGlobals::kMessageFlag), 2);
        // Refills the pool so that the next case starts from a full count.
        setupLargeObjectPool();
    }
}

TEST_F(EndingTest, APaletteScriptStopsMidRunAndARunOfNoPalettesEndsIt) {
    // Palette source 0's entry 0 points at the presentation palettes.
    const BoardAddress data = convertedDataAddress(kPresentationPalettesOffset);
    struct Case {
        std::vector<u16> runs;
        u16 palettesMinus1;
        u32 written;
    };
    // Each run is four words: the source, the entry in it, a byte offset into the palettes and a
    // count. In the first case seven are asked for, so five come from the first run and two from
    // the second, which starts 32 * 5 bytes in.
    const Case cases[] = {
        {{0, 0, 0, 5, 0, 0, 32 * 5, 5}, 6, 7}, // the second run stops after two of its five
        {{0, 0, 0, 3, 0, 0, 0, 0}, 9, 3},      // a run of count 0 ends the script
        {{48, 0, 32, 2, 0, 0, 0, 9}, 2, 3},    // a word-table source, then more than asked
    };
    for (const Case& c : cases) {
        // Fills 64 palettes of 16 colours with a marker. Written colours carry 0xF in their top
        // four bits, so none of them can equal 0x0ABC.
        for (u32 i = 0; i < 64 * 16; ++i)
            write16(boardAddress(0x40000) + 2 * i, 0x0ABC);
        u32 offset = kScratch;
        for (u16 w : c.runs) {
            write16(boardAddress(offset), w);
            offset += 2;
        }
        setWram8(WorkRamGlobals::kSceneBrightness, 1);
        gCpu.A0 = boardAddress(kScratch);
        gCpu.A1 = boardAddress(0x40000);
        // The output offset 0x400 is 32 palettes of 32 bytes, so writing starts at palette 32,
        // where the count below begins. D6 holds the number of palettes less one.
        gCpu.D1 = 0x400;
        gCpu.D6 = c.palettesMinus1;
        runPaletteScript();
        u32 written = 0;
        // One colour per palette, the second, stands for the whole palette.
        for (u32 p = 32; p < 64; ++p)
            written += read16(boardAddress(0x40000) + 32 * p + 2) != 0x0ABC;
        EXPECT_EQ(written, c.written);
        // The case with source 48 has a byte offset of 32 in its first run, so its first palette
        // is number 1; the others start at number 0.
        const u32 firstSource = c.runs[0] == 48 ? 1 : 0;
        // The first colour written, at A1 + D1: the address is the point.
        EXPECT_EQ(read16(boardAddress(0x40000) + 0x400 + 2), read16(data + 32 * firstSource + 2) | 0xF000);
    }
}

TEST_F(EndingTest, ABrightFlashOrBlackoutGivesBackTheBaseBeforeIt) {
    for (u16 action : {8, 10}) {
        // Actions 8 and 10 each switch to their own base and remember the one in force; action 12
        // brings it back. Starting each round from 0x3C000 makes the restored value recognisable.
        setWram32(WorkRamGlobals::kPaletteBase, boardAddress(0x3C000));
        setWram8(WorkRamGlobals::kPaletteAction, static_cast<u8>(action));
        runPaletteAction();
        EXPECT_EQ(wram32(WorkRamGlobals::kPaletteBase), boardAddress(action == 8 ? 0x42000 : 0x44000));
        setWram8(WorkRamGlobals::kPaletteAction, 12);
        runPaletteAction();
        EXPECT_EQ(wram32(WorkRamGlobals::kPaletteBase), boardAddress(0x3C000));
    }
}

TEST_F(EndingTest, TriggersCompareAsSignedWordsAndTheRollWaitsForTwoFreeSlots) {
    startEnding(7);
    setWram16(WorkRamGlobals::kScenePass, 1);
    for (s32 k :
         {WorkRamGlobals::kTrigger1Done, WorkRamGlobals::kTrigger2Done, WorkRamGlobals::kTrigger3Done})
        setWram8(k, 0);
    // The pass count is 1, so a trigger at 0 is due and one at 2 is not. Read as signed, 0x8000 is
    // -32768 and long past; read as unsigned it would still be far ahead.
    setWram16(WorkRamGlobals::kTrigger1Pass, 0);
    setWram16(WorkRamGlobals::kTrigger2Pass, 0x8000); // negative: reached at once
    setWram16(WorkRamGlobals::kTrigger3Pass, 2);
    takeLargeObjects(6);
    runSceneTriggers();
    EXPECT_EQ(wram8(WorkRamGlobals::kTrigger1Done), 0) << "one free large object: the roll stays pending";
    EXPECT_EQ(wram8(WorkRamGlobals::kObjectPoolHeadsEnd), 1);
    EXPECT_EQ(wram8(WorkRamGlobals::kTrigger2Done), 0xFF);
    EXPECT_EQ(wram8(WorkRamGlobals::kTrigger3Done), 0);
    // With all seven objects free the pending roll starts on the next call and takes two, one for
    // each column, which leaves five. Its done byte is set only now, which is what let it be tried
    // again.
    setupLargeObjectPool();
    runSceneTriggers();
    EXPECT_EQ(wram8(WorkRamGlobals::kTrigger1Done), 0xFF);
    EXPECT_EQ(wram8(WorkRamGlobals::kObjectPoolHeadsEnd), 5);
}

TEST_F(EndingTest, AHeldStartOfTheSideInPlayEndsTheSceneTheNextPass) {
    startEnding(7);
    // Only the start button of the side in play counts. System input 2 leaves the match state at
    // 2, input 1 moves it to 4, and the pass after that leaves for game over.
    setWram8(WorkRamGlobals::kSidesInPlay, 1);
    runEnding();
    runEnding();
    EXPECT_EQ(wram16(WorkRamGlobals::kMatchState), 2);
    setWram8(WorkRamGlobals::kSystemNewest, 2); // the other side's start
    runEnding();
    EXPECT_EQ(wram16(WorkRamGlobals::kMatchState), 2);
    setWram8(WorkRamGlobals::kSystemNewest, 1);
    runEnding();
    EXPECT_EQ(wram16(WorkRamGlobals::kMatchState), 4);
    runEnding();
    EXPECT_EQ(wram16(WorkRamGlobals::kSubMode), 8) << "game over";
}

TEST_F(EndingTest, ASceneWithoutAScriptGoesToGameOver) {
    // Scene 0 has no script, so its interpreter ends at once and the sub-mode has to change within
    // three passes.
    startEnding(0);
    for (u32 n = 0; n < 3 && wram16(WorkRamGlobals::kSubMode) == 10; ++n)
        runEnding();
    EXPECT_EQ(wram16(WorkRamGlobals::kSubMode), 8);
}

TEST_F(EndingTest, ObjectListsStopAtTheFirstTakeThatFails) {
    // List 1 of three entries and an end entry, in the scratch area; the scene's table points at it.
    const BoardAddress list = boardAddress(kScratch + 0x100);
    // Entries are 32 bytes long and begin with the object's kind. The kinds 60, 61 and 62 serve to
    // find the created objects among the slots; 0xFF in place of a kind ends the list.
    for (u32 e = 0; e < 3; ++e) {
        for (u32 i = 0; i < 32; ++i)
            write8(list + 32 * e + i, 0);
        write8(list + 32 * e, static_cast<u8>(60 + e));
    }
    write8(list + 96, 0xFF);
    // The table starts at kScratch + 0xFE and an offset of 2 from there is kScratch + 0x100, the
    // list. List numbers count from 1, so list 1 uses the table's first word.
    write16(boardAddress(kScratch + 0xFE), 2); // offset of list 1 from the table
    startEnding(7);
    // Confirms that the entry about to be rewritten really is scene 7's object-list table: the
    // fourth block of kSceneCount longs, entry 7.
    ASSERT_EQ(read32(convertedDataAddress(kSceneTablesOffset + 3 * kSceneCount * 4 + 4 * 7)),
              convertedDataAddress(kSceneObjectListTableOffset));
    // The scene's object-list table is constant data; the test reads its own list through a
    // rewritten entry.
    writeConvertedLong(kSceneTablesOffset + 3 * kSceneCount * 4 + 4 * 7, boardAddress(kScratch + 0xFE));
    // Taking 30 of the 32 effect slots leaves room for two of the three entries, so the third take
    // fails.
    for (u32 i = 0; i < 30; ++i)
        takeEffectObject();
    setWram8(WorkRamGlobals::kObjectListNumber, 1);
    setWram16(WorkRamGlobals::kSceneObjectChain, 0);
    createSceneObjects();
    EXPECT_EQ(wram8(kObjectPools[kEffectPool].countByte), 0);
    u32 started = 0;
    // Slots are 0x80 bytes apart with the kind at +2. The 30 objects taken beforehand do not
    // count, as only kinds from 60 up are looked for.
    for (u32 k = 0; k < 32; ++k)
        started +=
            read8(workRamGlobal(WorkRamGlobals::kEffectSlotsBase + 0x80 * static_cast<s32>(k)) + 2) >= 60;
    EXPECT_EQ(started, 2u);
    EXPECT_NE(wram16(WorkRamGlobals::kSceneObjectChain), 0);
}

// Layer 2's requests: 2 adds the scroll step to its y, 4 sets the video scroll words from its
// position and writes this pass's row-scroll table into the next buffer; then every layer's scroll
// words take the step.
TEST_F(EndingTest, Layer2sScrollRequestSetsItsVideoWordsAndWritesTheRowScrollTable) {
    // State 2 means the layer's machine is past its starting pass, so the requests are carried out
    // in the first call.
    for (u32 layer = 0; layer < 3; ++layer)
        setWram8(WorkRamGlobals::kLayerUpdate + 4 * static_cast<s32>(layer), 2);
    setWram8(WorkRamGlobals::kLayerUpdate + 5, 2);
    setWram16(WorkRamGlobals::kSceneScrollStep, 3);
    // Layer 2 is past its start and follows no one: its routine keeps y as it is.
    setWram8(WorkRamGlobals::kFrameBlock8 + static_cast<s32>(ScrollLayerField::kLayerRoutine), 2);
    setWram16(WorkRamGlobals::kFrameBlock8 + static_cast<s32>(ScrollLayerField::kLayerY), 0x0450);
    setWram16(WorkRamGlobals::kMiddleLayerY, 0x0450);
    updateSceneLayers();
    EXPECT_EQ(wram16(WorkRamGlobals::kMiddleLayerY), 0x0453);

    // Request 4 replaces the 2 used before, in the same byte. The y it works from is the 0x0453
    // that the first call left.
    setWram8(WorkRamGlobals::kLayerUpdate + 5, 4);
    setWram16(WorkRamGlobals::kStageNumber, 18); // stage 9: the perspective profile P(88, 8)
    setWram32(WorkRamGlobals::kLayerPositionX, 88u << 16);
    setWram32(WorkRamGlobals::kLayerPositionY, 64u << 16);
    setWram32(WorkRamGlobals::kLayerReference, 0);
    setWram16(WorkRamGlobals::kShakeOffset, 0);
    setWram8(WorkRamGlobals::kRowScrollBlock + RowScrollControl::kState, 0);
    setWram32(WorkRamGlobals::kPendingRowScrollBase, boardAddress(0x2E000));
    setWram16(WorkRamGlobals::kMiddleLayerX, 0x1234);
    setWram16(WorkRamGlobals::kLayer2Y, 0);
    updateSceneLayers();
    // The video words keep ten bits: 0x1234 becomes 0x0234, and 0x0453 plus the step of 3 is
    // 0x0456, which becomes 0x0056.
    EXPECT_EQ(wram16(WorkRamGlobals::kLayer2X), 0x0234);
    EXPECT_EQ(wram16(WorkRamGlobals::kLayer2Y), (0x0453 + 3) & 0x3FF);
    EXPECT_EQ(wram32(WorkRamGlobals::kPendingRowScrollBase), boardAddress(0x2E800))
        << "the next of the four buffers";
    EXPECT_EQ(wram16(WorkRamGlobals::kLineWord), 64 + 3) << "the table's start line, then the step";
    // The base moved on by 0x800, the size of one buffer. From 0x7A0 to 0x7FE the words rise by
    // one each: 0x7B0 holds 192, 0x7FE is 39 words further and holds 231, and 0x7A0 is 8 words
    // back and holds 184.
    const u32 buffer = 0x2E800;
    EXPECT_EQ(reg16(buffer + 0x7B0), 192);
    EXPECT_EQ(reg16(buffer + 0x7B2), 193);
    EXPECT_EQ(reg16(buffer + 0x7FE), 231);
    EXPECT_EQ(reg16(buffer + 0x7AE), 191);
    EXPECT_EQ(reg16(buffer + 0x7A0), 184);
}

// The recorders are plain functions without arguments, as the routine table needs, so the order
// they are called in has to be kept in a global.
std::string gEndingLayerCalls;
void recordEndingLayer1() {
    gEndingLayerCalls += '1';
}
void recordEndingLayer2() {
    gEndingLayerCalls += '2';
}
void recordEndingLayer3() {
    gEndingLayerCalls += '3';
}

// Puts a recorder in place of each layer's routine for request 2, so the order of the calls can be
// read as a string of layer numbers.
class SceneLayerOrderTest : public EndingTest {
protected:
    void SetUp() override {
        EndingTest::SetUp();
        gEndingLayerCalls.clear();
        const Routine recorders[3] = {&recordEndingLayer1, &recordEndingLayer2, &recordEndingLayer3};
        for (u32 layer = 0; layer < 3; ++layer) {
            // A table has four bytes for each even request, so request 2 is at +4. The assertion
            // stops the test if the recorder could not be installed.
            ASSERT_TRUE(writeConvertedRoutine(
                kSceneLayerRequestTablesOffset + kSceneLayerRequestTableSize * layer + 4, recorders[layer]));
            setWram8(WorkRamGlobals::kLayerUpdate + 4 * static_cast<s32>(layer) + 1, 2);
        }
    }
    void TearDown() override {
        gEndingLayerCalls.clear();
        EndingTest::TearDown();
    }
};

// Layer 2 runs first on every stage, then layers 3 and 1 or, where the stage's order byte says so,
// 1 and 3. A machine's first pass only starts it.
TEST_F(SceneLayerOrderTest, LayersRunInTheOrderOfTheirStage) {
    // The order byte is indexed by the stage word halved, so byte 5 belongs to stage word 10.
    ASSERT_TRUE(writeConvertedByte(kSceneLayerOrderOffset + 5, 1));
    setWram16(WorkRamGlobals::kStageNumber, 8); // stage 4
    // In this first call the machines only go from state 0 to 2. The requests stay set and are
    // served by the calls that follow.
    updateSceneLayers();
    EXPECT_EQ(gEndingLayerCalls, "");
    for (u32 layer = 0; layer < 3; ++layer)
        EXPECT_EQ(wram8(WorkRamGlobals::kLayerUpdate + 4 * static_cast<s32>(layer)), 2);
    struct Case {
        u16 stage;
        const char* order;
    };
    // Only stage word 10 finds the changed byte and gets layer 1 before layer 3. Stage word 74,
    // which is 10 + 64, picks the same byte, so the index wraps.
    for (const Case& c : {Case{8, "231"}, Case{10, "213"}, Case{12, "231"}, Case{10 + 64, "213"}}) {
        SCOPED_TRACE(testing::Message() << "stage word " << c.stage);
        gEndingLayerCalls.clear();
        setWram16(WorkRamGlobals::kStageNumber, c.stage);
        updateSceneLayers();
        EXPECT_EQ(gEndingLayerCalls, c.order);
    }
    // Requests 0 and others outside the tables do nothing.
    for (const u8 request : {0, 6, 3}) {
        gEndingLayerCalls.clear();
        for (u32 layer = 0; layer < 3; ++layer)
            setWram8(WorkRamGlobals::kLayerUpdate + 4 * static_cast<s32>(layer) + 1, request);
        updateSceneLayers();
        EXPECT_EQ(gEndingLayerCalls, "") << +request;
    }
}

TEST_F(EndingTest, TheSpecialEndingWithoutTeamOrSeriesGoesStraightToGameOver) {
    // Variant 4 selects the special ending. With neither team nor series mode it leaves for game
    // over in its very first pass.
    startEnding(7, 4);
    setWram8(WorkRamGlobals::kTeamMode, 0);
    setWram8(WorkRamGlobals::kSeriesMode, 0);
    runEnding();
    EXPECT_EQ(wram16(WorkRamGlobals::kSubMode), 8);
}

TEST_F(EndingTest, TheSpecialSequenceRunsItsTimedStatesAndShowsTheVerticalRoll) {
    // Seven free objects let the roll appear and one does not, since it needs two. Both runs must
    // take equally long, so a roll that cannot start does not hold up the sequence.
    for (u32 freeLarge : {7u, 1u}) {
        SCOPED_TRACE(testing::Message() << freeLarge << " free large objects");
        setupLargeObjectPool();
        startEnding(7, 4);
        setWram8(WorkRamGlobals::kTeamMode, 1);
        setWram16(WorkRamGlobals::kWinner, static_cast<u16>(record(0)));
        runEnding(); // start
        // Taken after the starting pass and before the counted ones, so the shortage is in place
        // when the roll is due.
        takeLargeObjects(7 - freeLarge);
        u32 passes = 0;
        bool rolled = false;
        while (wram16(WorkRamGlobals::kSubMode) == 10 && passes < 5000) {
            runEnding();
            ++passes;
            // The pool is searched after every pass because the roll's objects exist for only part
            // of the sequence.
            for (u32 k = 0; k < kLargeObjectCount; ++k)
                rolled =
                    rolled || (read8(largeObject(k)) != 0 && read8(largeObject(k) + 2) == kLargeStaffRoll);
        }
        // The terms are the lengths of the timed states in order, 4358 passes in all, well under
        // the bound of 5000.
        EXPECT_EQ(passes, 360u + 30 + 30 + 3420 + 30 + 180 + 300 + 8);
        EXPECT_EQ(rolled, freeLarge >= 2);
        EXPECT_EQ(wram16(WorkRamGlobals::kSubMode), 8);
    }
}

TEST_F(EndingTest, StaffRollColumnsShareTheirSpeedAndHoldOnTheEndOfTheirList) {
    createStaffRollVertical();
    // Creating the roll leaves the names column in A4. The titles column has to be looked for
    // among the large objects, by the 6 in its byte +3.
    const BoardAddress names = gCpu.A4;
    BoardAddress titles = 0;
    for (u32 k = 0; k < kLargeObjectCount; ++k)
        if (read8(largeObject(k)) != 0 && read8(largeObject(k) + 3) == 6)
            titles = largeObject(k);
    ASSERT_NE(titles, 0u);
    // Only the names column is given the new speed, so finding it in the titles column after one
    // run shows that it was passed on.
    write32(names + StaffRollColumnField::kColumnSpeed, 0x20000);
    runLargeObjects();
    EXPECT_EQ(read32(titles + StaffRollColumnField::kColumnSpeed), 0x20000u)
        << "the titles take the names' speed";
    EXPECT_EQ(read16(titles + StaffRollColumnField::kColumnFrameKind), 0x0E);
    EXPECT_EQ(read32(names + StaffRollColumnField::kColumnRow), convertedDataAddress(kStaffNamesOffset));
    // A column on the list's end keeps moving and snapping back without changing its row.
    BoardAddress end = convertedDataAddress(kStaffNamesOffset);
    // A zero byte ends the names list; its address is the row on which the column must hold.
    while (read8(end) != 0)
        ++end;
    write32(names + StaffRollColumnField::kColumnRow, end);
    u32 snaps = 0;
    for (u32 f = 0; f < 100; ++f) {
        const u16 y = read16(names + ObjectHeader::kY);
        runLargeObjects();
        // y grows while the column moves and drops when it snaps back, so a smaller value than
        // before counts as one snap.
        snaps += read16(names + ObjectHeader::kY) < y;
    }
    // Repeated snaps with an unchanged row show that the column keeps cycling on the end mark
    // instead of reading past it.
    EXPECT_GT(snaps, 5u);
    EXPECT_EQ(read32(names + StaffRollColumnField::kColumnRow), end);
    EXPECT_LE(read16(names + ObjectHeader::kY), 0x100);
    // One free large object: no column.
    setupLargeObjectPool();
    // The diagonal roll needs two objects as well. With one free it must take none, so the count
    // stays at 1 and no single column is left over.
    takeLargeObjects(6);
    createStaffRollDiagonal();
    EXPECT_EQ(wram8(WorkRamGlobals::kObjectPoolHeadsEnd), 1);
}

} // namespace
