/*
 * Runs the versus screen: objects arrive in five beats, a layer block slides to y 0, the picture
 * holds, and the block slides back to 256 before the match state moves on. The steps and the
 * effect objects meet in shared bytes: kScreenPhase announces the beat, kScreenArrivalBits must
 * fill up before the next one, and kScreenSkip tells of a press. The block's position, speed and
 * acceleration stay in work RAM between frames, so the slide back depends on what the first slide
 * left there.
 */
#include "game/program/base/object_records.h"
#include "game/program/effects/effect_object.h"
#include "game/program/flow/screens/select_screens_local.h"

namespace board {

using namespace selectscreens;

namespace {

// The sliding layer block's fields.
constexpr s32 kBlockY = WorkRamGlobals::kFrameBlock4 + static_cast<s32>(ScrollLayerField::kScrollY);
constexpr s32 kBlockYWhole = WorkRamGlobals::kFrameBlock4 + static_cast<s32>(ScrollLayerField::kShownY);
constexpr s32 kBlockYSpeed = WorkRamGlobals::kFrameBlock4 + static_cast<s32>(ScrollLayerField::kSpeedY);
constexpr s32 kBlockYAcceleration =
    WorkRamGlobals::kFrameBlock4 + static_cast<s32>(ScrollLayerField::kAccelY);

// Leaves the acceleration alone on purpose of the return: slideVersusBack starts from y 0 and
// speed 0, and only that value gets it moving.
void stopVersusSlide() {
    setWordAt(WorkRamGlobals::kLowerCountdown2, 192);
    setLongAt(kBlockY, 0);
    setLongAt(kBlockYSpeed, 0);
    setByteAt(WorkRamGlobals::kScreenArrivalBits, 0);
}

bool versusPressJumps() {
    if (!newPressOfHuman())
        return false;
    // Row 7, holdVersus. The slide's end state is set at once, so the hold looks the same whether
    // the slide was seen or cut short. Callers must return on true, or they would advance the step
    // again.
    setWordAt(WorkRamGlobals::kLowerState2, 14);
    setByteAt(WorkRamGlobals::kScreenSkip, 0xFF);
    stopVersusSlide();
    return true;
}

void slideVersusBlock() {
    // Position moves by the old speed before the speed changes; the frame counts of both slides
    // depend on this order.
    setLongAt(kBlockY, longAt(kBlockY) + longAt(kBlockYSpeed));
    setLongAt(kBlockYSpeed, longAt(kBlockYSpeed) + longAt(kBlockYAcceleration));
}

void setUpVersusScreen() {
    // These modes have no versus screen, so the match state advances at once, before any layer is
    // touched.
    if (byteAt(WorkRamGlobals::kSeriesMode) != 0 || byteAt(WorkRamGlobals::kVersus) != 0 ||
        byteAt(WorkRamGlobals::kRouteSkip) != 0)
        return endVersusScreen();
    advanceWord(WorkRamGlobals::kLowerState1);
    setWordAt(WorkRamGlobals::kLowerState2, 0);
    clearBytesAt({WorkRamGlobals::kScreenSkip, WorkRamGlobals::kEntryLock, WorkRamGlobals::kEntryLock2});
    fullObjectReset();
    setScreenScrollBlocks();
    clearLayerA();
    clearRowScrollTable();
    clearAlternateLayerA();
    writeVersusLayers();
    if (byteAt(WorkRamGlobals::kScreenBusy) != 0) {
        writeSelectLayers();
        if (readSoundMemory(0xC012) == 0)
            requestRandomSound120();
    } else {
        flipAndWaitTwoFrames();
    }
    setLongAt(WorkRamGlobals::kVideoBases, boardAddress(0x20000));
    setScreenPaletteBases();
    setWordAt(kBlockY, 0); // the fraction of the y long
    // In 16.16 terms about -30.12 pixels a frame, with about 1.88 added each frame. Starting from
    // y 256, the 15th step leaves a little under 2 and the 16th passes 0 just as the speed runs
    // out.
    setLongAt(kBlockYSpeed, 0xFFE1E1E2);
    setLongAt(kBlockYAcceleration, 0x0001E1E1);
    setFullBrightness();
    loadThemePalettesWide();
}

void startVersusObjects() {
    // Waits for room for the whole table of 14, even when two of its entries will be skipped.
    if (byteAt(WorkRamGlobals::kScreenBusy) != 0 || freeEffects() < 14)
        return;
    advanceWord(WorkRamGlobals::kLowerState2);
    setByteAt(WorkRamGlobals::kScreenPhase, 0);
    setByteAt(WorkRamGlobals::kScreenArrivalBits, 0);
    setWordAt(WorkRamGlobals::kLowerCountdown2, 0);
    const BoardAddress h = storyRecord();
    BoardAddress o = h == recordAt(0) ? recordAt(1) : recordAt(0);
    BoardAddress p = 0;
    // In arrangement 6 the other side's record becomes p, and record 2 takes its place as o.
    const bool team = wordAt(WorkRamGlobals::kFightState) == 6;
    if (team) {
        p = o;
        o = recordAt(2);
    }
    struct Made {
        u8 subtype;
        BoardAddress follows;
        s32 variant; // -1: none
    };
    const Made made[] = {
        {6, h, -1}, {4, h, 0},  {4, h, 1},  {5, h, -1}, {4, h, 2},  {7, h, 0},  {7, p, 0},
        {7, h, 1},  {3, h, -1}, {1, h, -1}, {1, p, -1}, {0, 0, -1}, {2, 0, -1}, {2, 0, -1},
    };
    BoardAddress pair[2] = {};
    for (u32 i = 0; i < sizeof made / sizeof made[0]; ++i) {
        // Entries 6 and 10 follow p, which is set only in arrangement 6.
        if ((i == 6 || i == 10) && !team)
            continue;
        if (!takeScreenEffect(0x13, made[i].subtype))
            break;
        const BoardAddress object = gCpu.A4;
        if (made[i].follows != 0)
            write16(object + EffectField::kParent, wordFromAddress(made[i].follows));
        if (made[i].variant >= 0)
            write8(object + EffectField::kSpawnVariant, static_cast<u8>(made[i].variant));
        if (i == 0)
            write16(object + EffectField::kOwner, wordFromAddress(o));
        if (i >= 12)
            pair[i - 12] = object;
    }
    // The last two objects share a subtype and differ only in variant: the one at the lower
    // address gets 1, the other 0. Both addresses must be known, hence after the loop.
    if (pair[0] != 0 && pair[1] != 0) {
        write8(pair[0] + EffectField::kSpawnVariant, pair[0] < pair[1] ? 1 : 0);
        write8(pair[1] + EffectField::kSpawnVariant, pair[1] < pair[0] ? 1 : 0);
    }
}

void waitVersusBeat() {
    if (versusPressJumps())
        return;
    static constexpr u8 kBeats[5] = {3, 3, 15, 32, 64};
    // Step words 2 to 10 map to beats 0 to 4. At word 6 the beat is 2, which waits for a value of
    // at least 15 and then announces phase 3.
    const u32 beat = (wordAt(WorkRamGlobals::kLowerState2) - 2u) / 2 % 5;
    if (byteAt(WorkRamGlobals::kScreenArrivalBits) < kBeats[beat])
        return;
    advanceWord(WorkRamGlobals::kLowerState2);
    setByteAt(WorkRamGlobals::kScreenPhase, beat + 1);
    // Each beat collects its bits from zero; old ones would let the next beat pass early.
    setByteAt(WorkRamGlobals::kScreenArrivalBits, 0);
}

void slideVersusAway() {
    if (versusPressJumps())
        return;
    slideVersusBlock();
    if (static_cast<s16>(wordAt(kBlockYWhole)) > 0)
        return;
    advanceWord(WorkRamGlobals::kLowerState2);
    stopVersusSlide();
}

void holdVersus() {
    const bool pressed = newPressOfHuman();
    setWordAt(WorkRamGlobals::kLowerCountdown2, wordAt(WorkRamGlobals::kLowerCountdown2) - 1);
    if (!pressed && static_cast<s16>(wordAt(WorkRamGlobals::kLowerCountdown2)) > 0)
        return;
    advanceWord(WorkRamGlobals::kLowerState2);
    setByteAt(WorkRamGlobals::kScreenPhase, 0xFF);
    setByteAt(WorkRamGlobals::kScreenArrivalBits, 0);
}

void slideVersusBack() {
    slideVersusBlock();
    // From rest the 17th step reaches only 255 and the 18th 287, so the overshoot is set back to
    // exactly 256 below.
    if (static_cast<s16>(wordAt(kBlockYWhole)) < 256)
        return;
    advanceWord(WorkRamGlobals::kLowerState2);
    setWordAt(kBlockYWhole, 256);
    // The block's own arrival bit. waitVersusEnd wants 0xFF, so the other seven bits must be set
    // too before the screen ends.
    setByteAt(WorkRamGlobals::kScreenArrivalBits, byteAt(WorkRamGlobals::kScreenArrivalBits) | 0x80);
    clearLayerA();
    clearAlternateLayerA();
}

void waitVersusEnd() {
    if (byteAt(WorkRamGlobals::kScreenArrivalBits) == 0xFF)
        endVersusScreen();
}

constexpr Routine kVersusStepRows[] = {
    &startVersusObjects, &waitVersusBeat,  &waitVersusBeat, &waitVersusBeat,  &waitVersusBeat,
    &waitVersusBeat,     &slideVersusAway, &holdVersus,     &slideVersusBack, &waitVersusEnd};
constexpr RoutineTable kVersusSteps{kVersusStepRows};

void runVersusSteps() {
    kVersusSteps.jump(wordAt(WorkRamGlobals::kLowerState2));
    // Swaps the base between 0x20000 and 0x30000, showing the two sets of versus layers on
    // alternate frames.
    setLongAt(WorkRamGlobals::kVideoBases, longAt(WorkRamGlobals::kVideoBases) ^ 0x10000);
    // Copied after the step, so the layer is given this frame's slide position.
    setWordAt(WorkRamGlobals::kLayer1Y, wordAt(kBlockYWhole));
    runEffectObjects();
    buildObjectDisplayList();
}

constexpr Routine kVersusRows[] = {&setUpVersusScreen, &runVersusSteps};
constexpr RoutineTable kVersusParts{kVersusRows};

} // namespace

void runVersusScreen() {
    kVersusParts.jump(wordAt(WorkRamGlobals::kLowerState1));
}

void endVersusScreen() {
    advanceWord(WorkRamGlobals::kMatchState);
    setWordAt(WorkRamGlobals::kStateCountdown, 0);
    // The cleared range starts at kRoundState, so the next run of the pre-match screens begins
    // with the story row again.
    clearLongsAt(WorkRamGlobals::kRoundState, WorkRamGlobals::kStateWordsEnd);
    fullObjectReset();
}

} // namespace board
