// Scene types of two presentation screens: 32 (walkers, strips, bands and a picture) and 33
// (pictures, a background, flyers and exit pictures).
#include "game/program/effects/scene_local.h"
#include "game/program/effects/scene_objects.h"
#include "game/program/services/animation_steps.h"

namespace board::scene {

namespace {

// For strips and bands this word lies inside the long at kScroll, so a value written here becomes
// part of the scroll that the next call adds to. Walkers and flyers do not use that long, which
// leaves the word free for their speed.
constexpr u32 kSpeed = 0x42;       // word: walker and flyer speed; strip and band scroll word
constexpr u32 kScroll = 0x40;      // long: strip and band scroll
constexpr u32 kScrollSpeed = 0x4A; // word
// The walker's step and the flyer's wait share +0x3B, as the walker's table and the watched
// address share +0x60. No object is both, so the uses do not meet.
constexpr u32 kWalkerStep = 0x3B;
constexpr u32 kWalkerTable = 0x60; // long
constexpr u32 kFlyerEndX = 0x48;   // word
constexpr u32 kFlyerWait = 0x3B;
// The flyer's start does not set this long, so it must already hold a readable address when the
// flyer first waits.
constexpr u32 kWatched = 0x60; // long: address of the watched work-RAM word

void moveX(u16 speed) {
    // The speed is signed and scaled by 256 onto the long position: 0x180 adds 0x18000, and
    // 0xFF00, which is -0x100, subtracts 0x10000.
    setSelf32(F::kPosX, self32(F::kPosX) + static_cast<u32>(static_cast<s32>(static_cast<s16>(speed)) * 256));
}
void startGrouped(Routine start, u32 group, u32 offset) {
    // The group and the byte offset within it travel in D0 and D1; A6 is put back so that the
    // caller still addresses its own object.
    const BoardAddress object = gCpu.A6;
    gCpu.D0 = group;
    gCpu.D1 = offset;
    start();
    gCpu.A6 = object;
}

// Type 32's display: hidden while the screen's display byte is 0.
void showOnScreenB() {
    // Only the display is held back. Walking and scrolling run before this test, so they carry on
    // unseen and do not restart when the byte is set.
    if (byteAt(WorkRamGlobals::kDisplaySet) == 0) {
        setSelf8(F::kOnScreen, 0);
        return;
    }
    showInRange();
}

// Walkers (subtypes 0 and 1): a character walking across, cycling six of its animations.
void restartWalkerAnimation(u32 step) {
    setSelf8(kWalkerStep, step);
    const u8 slot = self8(F::kParameter);
    // Rows are 8 bytes per character slot, of which steps 0 to 5 are used. Slot 3 at step 2 reads
    // byte 26; slots from 17 up fall back to row 0.
    const u8 number = read8(sceneData(SceneData::kC32WalkerAnimations) + 8u * (slot < 17 ? slot : 0) + step);
    const BoardAddress object = gCpu.A6;
    gCpu.A0 = self32(kWalkerTable);
    gCpu.D0 = number;
    startAnimationByIndexEntry();
    gCpu.A6 = object;
}
void walkerSetUp() {
    // Jump values go up in twos, so sub-state 2 is the second row, walkerWalk.
    setSubState(2);
    // Each subtype has a 6-byte row of start X, start Y and speed, so subtype 1 reads from byte 6.
    const u32 row = 6u * (self8(F::kObjectSubtype) & 1u);
    setSelf16(F::kX, tableWord(SceneData::kC32WalkerStarts, row));
    setSelf16(F::kY, tableWord(SceneData::kC32WalkerStarts, row + 2));
    setSelf16(kSpeed, tableWord(SceneData::kC32WalkerStarts, row + 4));
    const u32 slot = self8(F::kParameter) & 31u;
    const BoardAddress sources = sceneData(SceneData::kCharacterSources);
    // The first long of the sources leads to one attribute word per slot, the second to one block
    // address per slot; the long 12 bytes into that block is the character's animation table.
    setSelf16(F::kSpriteAttributeOr2, read16(read32(sources) + 2 * slot));
    const BoardAddress block = read32(read32(sources + 4) + 4 * slot);
    setSelf32(kWalkerTable, read32(block + 12));
    // This must come after kWalkerTable is stored, because the restart reads the animation from
    // that table.
    restartWalkerAnimation(0);
}
void walkerWalk() {
    moveX(self16(kSpeed));
    // One unsigned test covers both edges: X from -0x48 to 0x1C8 gives 0 to 0x210, and anything
    // further left wraps to a large number. Beyond either edge the walker leaves this state,
    // though the animation below still gets its turn in this call.
    if (static_cast<u16>(self16(F::kX) + 0x48) > 0x210)
        advanceState();
    if (!animationEnded()) {
        const BoardAddress object = gCpu.A6;
        stepAnimationLong();
        gCpu.A6 = object;
        return;
    }
    // When an animation has ended the next of the six starts, and after step 5 the cycle returns
    // to step 0.
    const u32 step = self8(kWalkerStep) + 1u;
    restartWalkerAnimation(step < 6 ? step : 0);
}
constexpr Routine kWalkerRows[] = {&walkerSetUp, &walkerWalk};
constexpr RoutineTable kWalkerSubStates{kWalkerRows, "scene type 32 walker"};
void runWalker() {
    kWalkerSubStates.jump(subState());
    showOnScreenB();
}
void startWalker() {
    advanceState();
    setSelf8(F::kDisplayPriority, 0);
    setSelf16(F::kPaletteMode, 0);
    setSelf16(F::kCoordinateFrame, 0);
    setSelf16(F::kRowIndex, 0);
    setSelf16(F::kSpriteAttributeOr, 0x6000);
    // Cleared ahead of runWalker, whose set-up stores the start X, so the clearing cannot undo it.
    // That same call also shows the walker at its start place before it has moved.
    setSelf16(F::kPosX, 0);
    setSelf8(F::kFacing, self8(F::kObjectSubtype));
    runWalker();
}

// Strips (subtype 2) and bands (subtype 3): endless scrolls at fixed speeds.
void startScroller(u32 rows, u32 row) {
    advanceState();
    setSelf8(F::kDisplayPriority, 0);
    setSelf8(F::kFacing, 0);
    setSelf16(F::kPaletteMode, 1);
    setSelf16(F::kCoordinateFrame, 0);
    setSelf16(F::kRowIndex, 0);
    setSelf16(F::kSpriteAttributeOr, 0x6000);
    setSelf16(F::kSpriteAttributeOr2, 0x2000);
    // Clearing the long also clears the word at kSpeed inside it, so the scroll begins at 0.
    setSelf32(kScroll, 0);
    setSelf16(F::kX, 0);
    setSelf16(F::kY, tableWord(rows, 4 * row));
    setSelf16(kScrollSpeed, tableWord(rows, 4 * row + 2));
}
// The scroll word wrapped into [0, P), P = the frame word; a frame word of 0 leaves it as it is.
u16 scrollWrapped() {
    // The period comes from the frame word, so an animation has to be started before the first
    // call; startStrip and startBand do that right after startScroller.
    const s32 period = self16(F::kFrameWord);
    setSelf32(kScroll, self32(kScroll) +
                           static_cast<u32>(static_cast<s32>(static_cast<s16>(self16(kScrollSpeed))) * 256));
    s32 word = static_cast<s16>(self16(kSpeed));
    // With a period of 0 neither loop below could end, so the word is returned before they are
    // reached.
    if (period == 0) {
        failProgramInvariant("scene type 32: scroll period", 0);
        return static_cast<u16>(word);
    }
    // With a period of 384, a word of -5 becomes 379 and one of 390 becomes 6. Loops are used
    // because one step may be longer than the period.
    while (word < 0)
        word += period;
    while (word >= period)
        word -= period;
    // The wrapped value goes back into the scroll long, so the next addition starts from inside
    // the range.
    setSelf16(kSpeed, static_cast<u16>(word));
    return static_cast<u16>(word);
}
u32 stripGroup() {
    return byteAt(WorkRamGlobals::kAlternateLabels) + 5u;
}
void startStrip() {
    startScroller(SceneData::kC32StripRows, self8(F::kParameter) % 3u);
    startGrouped(&startGroupedAnimationB, stripGroup(), 0);
    showOnScreenB();
}
void runStrip() {
    const u16 word = scrollWrapped();
    // The scroll is split in two: its low four bits shift the strip by 0 to 15, and the rest
    // selects an 8-byte entry of the group. For 0x35, X is 5 and (0x35 >> 1) & 0x3F8 is 0x18,
    // entry 3. The animation is therefore started afresh on every call.
    setSelf16(F::kX, word & 0x0F);
    startGrouped(&startGroupedAnimationB, stripGroup(), (word >> 1) & 0x3F8u);
    showOnScreenB();
}
void startBand() {
    // The row with height and speed comes from kSceneByte0A, while the picture in the group comes
    // from kParameter, so the two can be combined freely.
    startScroller(SceneData::kC32BandRows, self8(SceneField::kSceneByte0A) & 3u);
    startGrouped(&startGroupedAnimationA, wordAt(WorkRamGlobals::kSettingRecord) != 0 ? 0x0E : 0x0D,
                 self8(F::kParameter) * 8u);
    showOnScreenB();
}
void runBand() {
    // A band keeps the picture it started with and moves by the whole wrapped scroll, unlike a
    // strip, which moves by at most 15 and changes its picture.
    setSelf16(F::kX, scrollWrapped());
    showOnScreenB();
}

// The static picture (subtype 4).
void startStaticPicture() {
    advanceState();
    setSelf8(F::kDisplayPriority, 0);
    setSelf8(F::kFacing, 0);
    setSelf16(F::kPaletteMode, 1);
    setSelf16(F::kCoordinateFrame, 0);
    setSelf16(F::kRowIndex, 0);
    setSelf16(F::kSpriteAttributeOr, 0xE000);
    setSelf16(F::kSpriteAttributeOr2, 0x2000);
    setSelf16(F::kX, 0xC0);
    setSelf16(F::kY, 0xF0);
    startGrouped(&startGroupedAnimationA, 9, 0x18);
    showOnScreenB();
}

// The static picture needs no run routine of its own: after its start, the display test alone is
// its second state.
SCENE_STATES(kWalkerStates, &startWalker, &runWalker)
SCENE_STATES(kStripStates, &startStrip, &runStrip)
SCENE_STATES(kBandStates, &startBand, &runBand)
SCENE_STATES(kStaticPictureStates, &startStaticPicture, &showOnScreenB)

void runWalkerSubtype() {
    kWalkerStates.jump(self8(F::kRoutine));
}
void runStripSubtype() {
    kStripStates.jump(self8(F::kRoutine));
}
void runBandSubtype() {
    kBandStates.jump(self8(F::kRoutine));
}
void runStaticPictureSubtype() {
    kStaticPictureStates.jump(self8(F::kRoutine));
}
// Indexed by subtype. Both walker subtypes share a row routine and differ only in the start row
// and the facing taken from the subtype.
constexpr Routine kType32Rows[] = {&runWalkerSubtype, &runWalkerSubtype, &runStripSubtype, &runBandSubtype,
                                   &runStaticPictureSubtype};
constexpr RoutineTable kType32Subtypes{kType32Rows, "scene type 32 subtypes"};

// Type 33's display: hidden while the screen's display byte is 0.
void showOnScreenC() {
    // Works like showOnScreenB, except that type 33 ends in show instead of showInRange.
    if (byteAt(WorkRamGlobals::kDisplaySet) == 0) {
        setSelf8(F::kOnScreen, 0);
        return;
    }
    show();
}
void startScreenAnimation(u32 number) {
    const BoardAddress object = gCpu.A6;
    gCpu.A0 = sceneData(SceneData::kScreenAnimationsA);
    gCpu.D0 = number;
    startAnimationByIndexEntry();
    gCpu.A6 = object;
}
void startPicture(u16 x, u16 y, u32 animation) {
    advanceState();
    setSelf8(F::kDisplayPriority, 0);
    setSelf8(F::kFacing, 0);
    setSelf16(F::kPaletteMode, 0);
    setSelf8(F::kCoordinateFrame, 8);
    setSelf8(F::kStageYFlag, 0);
    setSelf16(F::kSpriteAttributeOr, 0xE000);
    setSelf16(F::kSpriteAttributeOr2, 0x6000);
    setSelf16(F::kRowIndex, 0);
    setSelf16(F::kX, x);
    setSelf16(F::kY, y);
    startScreenAnimation(animation);
}

// Fixed pictures (subtypes 0 and 1).
void startFixedPicture() {
    // Each place is 4 bytes, X then Y, and the animations are 0x10 for subtype 0 and 0x11 for
    // subtype 1.
    const u32 row = 4u * (self8(F::kObjectSubtype) & 1u);
    startPicture(tableWord(SceneData::kC33Places, row), tableWord(SceneData::kC33Places, row + 2),
                 0x10u + self8(F::kObjectSubtype));
}
void runFixedPicture() {
    stepPlain();
    showOnScreenC();
}

// The waiting picture (subtype 2): animates once the signal word turns negative.
void startWaitingPicture() {
    setSelf8(F::kParameter, 0);
    startPicture(0x50, 0x1A0, 0x12);
}
void runWaitingPicture() {
    if (subState() == 0) {
        // A negative word means that bit 15 is set. Once seen, the sub-state holds at 2 and the
        // signal is not read again. The picture makes its first animation step on the call after
        // that.
        if (static_cast<s16>(wordAt(WorkRamGlobals::kScreenArrivalBits)) < 0)
            setSubState(2);
    } else {
        stepPlain();
    }
    showOnScreenC();
}

// The background picture (subtype 3), in scroll layer 3's frame.
void startBackgroundPicture() {
    advanceState();
    setSelf8(F::kDisplayPriority, 2);
    setSelf8(F::kFacing, 0);
    setSelf16(F::kPaletteMode, 0);
    setSelf8(F::kCoordinateFrame, 0x0C);
    setSelf8(F::kStageYFlag, 0);
    setSelf16(F::kSpriteAttributeOr, 0x6000);
    setSelf16(F::kSpriteAttributeOr2, 0x6000);
    setSelf16(F::kRowIndex, 0);
    setSelf16(F::kX, 0x6C0);
    setSelf16(F::kY, 0x340);
    // The state table goes straight on to showOnScreenC, so this animation is started but not
    // stepped.
    startScreenAnimation(0x0F);
}

// Flyers (subtype 4): cross the screen at random moments with random pictures.
void startScreenFlyer() {
    advanceState();
    setSelf8(F::kDisplayPriority, 0);
    setSelf8(F::kFacing, 0);
    setSelf8(F::kPaletteMode, 0xFF);
    setSelf16(F::kCoordinateFrame, 0);
    setSelf16(F::kSpriteAttributeOr, 0xA000);
    setSelf16(F::kRowIndex, 0);
    const u32 index = self8(F::kParameter) % 10u;
    setSelf8(F::kPaletteNumber, read8(sceneData(SceneData::kC33FlyerAttributes) + index));
    // The added 1 makes the first wait 1 to 32 calls, so the countdown cannot begin at 0 and wrap.
    setSelf8(kFlyerWait, (randomByte() & 0x1Fu) + 1);
}
void screenFlyerWaiting() {
    const u16 watched = read16(self32(kWatched));
    // A flyer retires when its own bit, numbered by kParameter, is set and the watched word is not
    // 0x280. This is tested only while waiting, so a flyer already crossing finishes its flight
    // first.
    if (watched != 0x280 &&
        (wordAt(WorkRamGlobals::kScreenArrivalBits) >> (self8(F::kParameter) & 31u) & 1u) != 0) {
        advanceState();
        return;
    }
    setSelf8(kFlyerWait, self8(kFlyerWait) - 1);
    if (self8(kFlyerWait) != 0)
        return;
    setSubState(2);
    // The parity of the two counters' sum chooses between the two picture sets, which differ in
    // attributes, table and start routine. The masks match the draws: 64 entries in the first
    // table, 32 in the second.
    if (((byteAt(WorkRamGlobals::kLoopFrameCounter) + byteAt(WorkRamGlobals::kObjectLoopCounter)) & 1) == 0) {
        setSelf16(F::kSpriteAttributeOr2, 0x2000);
        const u32 group = (wordAt(WorkRamGlobals::kSettingRecord) != 0 ? 0x11u : 0x0Fu) +
                          byteAt(WorkRamGlobals::kAlternateLabels);
        const u8 picture = read8(sceneData(SceneData::kC33PicturesA) + (randomByte() & 0x3Fu));
        startGrouped(&startGroupedAnimationA, group, picture * 8u);
    } else {
        setSelf16(F::kSpriteAttributeOr2, 0x6000);
        const u8 picture = read8(sceneData(SceneData::kC33PicturesB) + (randomByte() & 0x1Fu));
        startGrouped(&startScreenAnimationEntry, 0x13, picture);
    }
    // Read after the picture has been started, because the width belongs to that picture's frame.
    // A width of 0x40 puts the start at X = -0x40 and the end at 0x1C0.
    const u8 width = self8(F::kFrameWord);
    setSelf16(kFlyerEndX, width + 0x180u);
    setSelf16(F::kX, 0u - width);
    setSelf16(F::kY, randomByte());
    // Up to 0x7F is added at random to the slot's base speed, so the same flyer crosses at a
    // different pace each time.
    setSelf16(kSpeed, tableWord(SceneData::kC33FlyerSpeeds, 2 * (self8(F::kParameter) % 10u)) +
                          (randomByte() & 0x7Fu));
    showOnScreenC();
}
void screenFlyerFlying() {
    moveX(self16(kSpeed));
    // The comparison has to be signed: the flight begins at a negative X, which as an unsigned
    // number would already lie past the end.
    if (static_cast<s16>(self16(F::kX)) >= static_cast<s16>(self16(kFlyerEndX))) {
        setSubState(0);
        // The later waits are drawn from 0 to 15. A drawn 0 wraps to 0xFF on the first countdown
        // and so lasts 256 calls.
        setSelf8(kFlyerWait, randomByte() & 15u);
    }
    showOnScreenC();
}
void runScreenFlyer() {
    if (subState() == 0)
        screenFlyerWaiting();
    else
        screenFlyerFlying();
}

// Exit pictures (subtype 5): leave when the signal word turns negative.
void startExitPicture() {
    advanceState();
    setSelf8(F::kDisplayPriority, 0);
    setSelf16(F::kPaletteMode, 0x0A01);
    setSelf8(F::kCoordinateFrame, 0);
    setSelf8(F::kStageYFlag, 0);
    setSelf16(F::kSpriteAttributeOr, 0xE000);
    setSelf16(F::kSpriteAttributeOr2, 0x6000);
    setSelf16(F::kRowIndex, 0);
    setSelf16(F::kPosY, 0);
    setSelf16(kSpeed, 0);
    setSelf16(F::kX, 0xC0);
    // Two 4-byte rows hold facing and Y, so the low bit of kParameter decides between the two exit
    // pictures.
    const u32 row = 4u * (self8(F::kParameter) & 1u);
    setSelf8(F::kFacing, tableWord(SceneData::kC33ExitRows, row));
    setSelf16(F::kY, tableWord(SceneData::kC33ExitRows, row + 2));
    startGrouped(&startGroupedAnimationA, 9, 0);
    showOnScreenC();
}
void runExitPicture() {
    // Bit 15 of the same word starts the waiting picture's animation. Here the picture leaves this
    // state without being shown again.
    if (static_cast<s16>(wordAt(WorkRamGlobals::kScreenArrivalBits)) < 0) {
        advanceState();
        return;
    }
    showOnScreenC();
}

SCENE_STATES(kFixedPictureStates, &startFixedPicture, &runFixedPicture)
SCENE_STATES(kWaitingPictureStates, &startWaitingPicture, &runWaitingPicture)
SCENE_STATES(kBackgroundPictureStates, &startBackgroundPicture, &showOnScreenC)
SCENE_STATES(kScreenFlyerStates, &startScreenFlyer, &runScreenFlyer)
SCENE_STATES(kExitPictureStates, &startExitPicture, &runExitPicture)

void runFixedPictureSubtype() {
    kFixedPictureStates.jump(self8(F::kRoutine));
}
void runWaitingPictureSubtype() {
    kWaitingPictureStates.jump(self8(F::kRoutine));
}
void runBackgroundPictureSubtype() {
    kBackgroundPictureStates.jump(self8(F::kRoutine));
}
void runScreenFlyerSubtype() {
    kScreenFlyerStates.jump(self8(F::kRoutine));
}
void runExitPictureSubtype() {
    kExitPictureStates.jump(self8(F::kRoutine));
}
// Indexed by subtype; the two fixed pictures share a routine, which tells them apart by the
// subtype's low bit and number.
constexpr Routine kType33Rows[] = {&runFixedPictureSubtype,   &runFixedPictureSubtype,
                                   &runWaitingPictureSubtype, &runBackgroundPictureSubtype,
                                   &runScreenFlyerSubtype,    &runExitPictureSubtype};
constexpr RoutineTable kType33Subtypes{kType33Rows, "scene type 33 subtypes"};

} // namespace

} // namespace board::scene

namespace board {

// The subtype is doubled because a routine table is entered by even values: subtype 3 becomes 6
// and reaches the fourth row.
void runScenePresentationBType() {
    scene::kType32Subtypes.jump(2 * static_cast<s32>(self8(scene::F::kObjectSubtype)));
}
void runScenePresentationCType() {
    scene::kType33Subtypes.jump(2 * static_cast<s32>(self8(scene::F::kObjectSubtype)));
}

} // namespace board
