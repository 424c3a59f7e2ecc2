/*
 * Runs the stage introduction as a two-level state machine: kLowerState1 separates set-up from the
 * running part, and kLowerState2 picks the step inside it. The steps create the effect objects,
 * wait for their arrival bits or a press, then hold until the backdrop sequence accepts its start.
 * Only that acceptance advances kRoundState and clears both lower words, so the next user of those
 * words begins at its first row.
 */
#include "game/program/effects/effect_object.h"
#include "game/program/flow/screens/select_screens_local.h"
#include "game/program/players/attached_objects.h"

namespace board {

using namespace selectscreens;

namespace {

void setUpStageIntro() {
    // Clears the step, arrival bits and skip byte first, so nothing left by an earlier screen can
    // satisfy waitStageIntro.
    startNextScreenPart();
    fullObjectReset();
    setScreenScrollBlocks();
    clearLayerA();
    clearRowScrollTable();
    clearAlternateLayerA();
    showMatchScreenLayers();
}

void createStageIntroObjects() {
    // Tried again every frame: nothing is created while the screen is busy or the pool is short,
    // and the step word stays put until both allow it.
    if (byteAt(WorkRamGlobals::kScreenBusy) != 0 || freeEffects() < 10)
        return;
    advanceWord(WorkRamGlobals::kLowerState2);
    // One value from 0 to 3, read once so that all the objects with a variant get the same one.
    const u8 v = byteAt(WorkRamGlobals::kLoopFrameCounter) & 3;
    BoardAddress f1 = 0, f2 = 0, f3 = 0;
    const u16 arrangement = wordAt(WorkRamGlobals::kFightState);
    switch (arrangement) {
    case 2:
    case 4: {
        const u32 first = arrangement == 2 ? 0 : 1;
        f1 = recordAt(first);
        f2 = recordAt(first ^ 1);
        f3 = recordAt(2);
        // Story bit 0x20 puts record 2 in the second place instead of the other side's record.
        // Arrangement 2 with the bit set gives f1 = record 0 and f2 = record 2.
        if ((read8(recordAt(first) + PlayerField::kStory) & 0x20) != 0)
            std::swap(f2, f3);
        break;
    }
    case 6:
        f1 = recordAt(0);
        f3 = recordAt(1);
        // f1 must be the human side: without bit 0 in kHumanSides, record 1 leads and record 0
        // becomes the third.
        if ((byteAt(WorkRamGlobals::kHumanSides) & 1) == 0)
            std::swap(f1, f3);
        f2 = recordAt(2);
        break;
    default:
        f1 = addressFromWord(wordAt(WorkRamGlobals::kPairRecordA));
        f2 = addressFromWord(wordAt(WorkRamGlobals::kPairRecordB));
        break;
    }
    const bool three = arrangement == 6;
    struct Made {
        u8 subtype;
        BoardAddress follows;
        bool variant;
        bool third; // made in arrangement 6 only
    };
    const Made made[] = {{3, f1, false, false}, {3, f2, false, false}, {3, f3, false, true},
                         {5, f1, false, false}, {5, f2, false, false}, {1, 0, false, false},
                         {2, f1, true, false},  {2, f2, true, false},  {2, f3, true, true},
                         {0, f1, true, false},  {0, f2, true, false},  {0, f3, true, true}};
    for (const Made& m : made) {
        if (m.third && !three)
            continue;
        // A failed take leaves A4 on the object before: stop rather than write into it again.
        if (!takeScreenEffect(0x0E, m.subtype))
            break;
        if (m.follows != 0)
            write16(gCpu.A4 + EffectField::kParent, wordFromAddress(m.follows));
        if (m.variant)
            write8(gCpu.A4 + EffectField::kSpawnVariant, v);
    }
}

void waitStageIntro() {
    if (newPressOfHuman())
        setByteAt(WorkRamGlobals::kScreenSkip, 0xFF);
    else if (byteAt(WorkRamGlobals::kScreenArrivalBits) != 127)
        return;
    advanceWord(WorkRamGlobals::kLowerState2);
    setWordAt(WorkRamGlobals::kLowerCountdown2, 192);
}

void finishStageIntro() {
    // The countdown stands still while a challenger interrupt is on.
    if (byteAt(WorkRamGlobals::kChallengerInterrupt) != 0)
        return;
    const bool pressed = newPressOfHuman();
    setWordAt(WorkRamGlobals::kLowerCountdown2, wordAt(WorkRamGlobals::kLowerCountdown2) - 1);
    if (!pressed && static_cast<s16>(wordAt(WorkRamGlobals::kLowerCountdown2)) > 0)
        return;
    // The next frame counts 0 down to -1, which passes the signed test above without another
    // press. Left at, say, 150, a refused press would have to wait out the rest.
    setWordAt(WorkRamGlobals::kLowerCountdown2, 0); // a refused start is tried again next frame
    gCpu.D0 = 0;
    startBackdropSequence();
    if (gCpu.flagResult == 0)
        return;
    advanceWord(WorkRamGlobals::kRoundState);
    setByteAt(WorkRamGlobals::kEntryLock, 1);
    setByteAt(WorkRamGlobals::kEntryLock2, 0xFF);
    setByteAt(WorkRamGlobals::kScreenBusy, 0xFF);
    setWordAt(WorkRamGlobals::kLowerState1, 0);
    setLongAt(WorkRamGlobals::kLowerState2, 0);
    if (byteAt(WorkRamGlobals::kStoryStart) != 0) {
        gCpu.D0 = 0x8880000;
        requestMusicFadeOut();
    }
}

constexpr Routine kStageIntroStepRows[] = {&createStageIntroObjects, &waitStageIntro, &finishStageIntro};
constexpr RoutineTable kStageIntroSteps{kStageIntroStepRows};

void runStageIntroSteps() {
    // The step goes first so that objects it creates are run and listed for display in the same
    // frame.
    kStageIntroSteps.jump(wordAt(WorkRamGlobals::kLowerState2));
    runEffectObjects();
    runAttachedObjects();
    buildObjectDisplayList();
}

constexpr Routine kStageIntroRows[] = {&setUpStageIntro, &runStageIntroSteps};
constexpr RoutineTable kStageIntroParts{kStageIntroRows};

} // namespace

void runStageIntroScreen() {
    kStageIntroParts.jump(wordAt(WorkRamGlobals::kLowerState1));
}

} // namespace board
