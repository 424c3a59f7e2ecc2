// Type 38, the special battle's presentation: figures that walk in and out with their
// afterimages, fixed pictures, the players' portraits while the battle layers are overridden, a
// sparkle, and the two-line title banner whose letters fly in from the edges and settle.
#include "game/program/base/board_memory.h"
#include "game/program/base/player_fields.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effect_type_fields.h"
#include "game/program/effects/effects.h"
#include "game/program/effects/effects_local.h"
#include "game/program/effects/presentation_effects_data.h"
#include "game/program/effects/scene_local.h"
#include "game/program/services/animation_steps.h"
#include "game/program/services/palette_copies.h"
#include "game/program/services/services_data.h"
#include "game/program/services/sound_requests.h"

#include <utility>

namespace board {

using namespace effects;

// The file's own names, apart from the other effect files' in a unity batch.
namespace special_battle {
namespace {

using P = PresentationObjectField;
using PD = PresentationEffectsData;

constexpr u8 kType = 38;

u8 subState() {
    return self8(P::kSubState);
}
// Steps go up by two because the routine tables are indexed by twice the row number, as with the
// routine and the variant.
void nextStep() {
    setSelf8(P::kSubState, self8(P::kSubState) + 2u);
}
// A set top bit in the screen phase holds back drawing. The gated helpers below skip only the
// display call, so the figures' countdowns and movement go on while nothing is drawn.
bool drawing() {
    return static_cast<s8>(byteAt(WorkRamGlobals::kScreenPhase)) >= 0;
}
bool layersOverridden() {
    return byteAt(WorkRamGlobals::kLayerOverride) != 0;
}
s16 selfS16(u32 field) {
    return static_cast<s16>(self16(field));
}
void gatedDisplayInRange() {
    if (drawing())
        displayEffectIfOnScreen();
}
void gatedDisplay() {
    if (drawing())
        displayEffect();
}
void sideSound(u16 sound) {
    const BoardAddress object = gCpu.A6;
    gCpu.D1 = sound;
    requestSideSound();
    gCpu.A6 = object;
}
void startFrom(u32 table, u32 number) {
    startEffectAnimation(presentationEffectsData(table), number);
}
void stepLong() {
    const BoardAddress object = gCpu.A6;
    stepAnimationLong();
    gCpu.A6 = object;
}
// Five palettes of character `slot` into palette rows `firstRow`.., each keeping its brightness.
void copyCharacterPalettes(u32 slot, u32 firstRow) {
    const BoardAddress table = convertedDataAddress(kCharacterPalettes);
    const BoardAddress object = gCpu.A6;
    // The table opens with a word for each slot, the offset of that character's palettes from the
    // table's start. The mask keeps the index within 32 words.
    gCpu.A0 = table + read16(table + 2 * (slot & 31u));
    // Slot 12 goes to rows 0 to 4 and slot 2 to rows 5 to 9, so the palettes of the two walking
    // figures do not overlap.
    gCpu.A1 = boardAddress(kPaletteRamOffset + kPaletteBytes * firstRow);
    // D7 holds the count less one, so 4 copies five palettes.
    setLowWord(gCpu.D7, 4);
    copyPalettesKeepBrightness();
    gCpu.A6 = object;
}
// On success A4 is the new object with its header written. On failure no header is written and the
// caller must not write through A4. A6 is not kept here, which is why the spawners go through
// takeKeepingA6.
bool take(u8 variant) {
    takeEffectObject();
    if (gCpu.flagResult == 0)
        return false;
    writeEffectHeader(gCpu.A4, kType, variant);
    return true;
}
void placeA4(s16 x, s16 y) {
    write16(gCpu.A4 + P::kX, static_cast<u16>(x));
    write16(gCpu.A4 + P::kY, static_cast<u16>(y));
}
void commonLook(u16 attribute2) {
    setSelf8(P::kDisplayPriority, 0);
    setSelf16(P::kSpriteAttributeOr, 0xE000);
    setSelf16(P::kSpriteAttributeOr2, attribute2);
    setSelf16(P::kCoordinateFrame, 0);
    setSelf8(P::kFacing, 0);
}

// ---- Variant 4: a figure from the left that waits and goes back.
void figureInSetUp() {
    advanceRoutine();
    setSelf8(P::kDisplayPriority, 4);
    setSelf16(P::kSpriteAttributeOr, 0xE000);
    setSelf16(P::kSpriteAttributeOr2, 0);
    setSelf16(P::kCoordinateFrame, 0);
    setSelf8(P::kFacing, 1);
    setSelf16(P::kPaletteMode, 0x00FF);
    setSelf8(P::kPlayerSide, 0);
    setSelf8(P::kShowDuringOverride, 1);
    // The walk covers 0xE0 pixels, from -0x20 to 0xC0, in steps of 4, so it takes 56 frames.
    setSelf16(P::kX, static_cast<u16>(-0x20));
    setSelf16(P::kY, 0x40);
    setSelf16(P::kStep, 4);
    copyCharacterPalettes(12, 0);
    startFrom(PD::kFigureAnimationsA, 0x22);
}
void figureInWalk() {
    setSelf16(P::kX, static_cast<u16>(selfS16(P::kX) + selfS16(P::kStep)));
    if (selfS16(P::kX) >= 0xC0) {
        // X is pinned to the stopping place so that a changed step size cannot leave the figure
        // past it.
        setSelf16(P::kX, 0xC0);
        setSelf16(P::kCountdown, 0xC0);
        sideSound(0x497);
        startFrom(PD::kFigureAnimationsB, 0x20);
        nextStep();
    }
}
void figureInWait() {
    setSelf16(P::kCountdown, static_cast<u16>(self16(P::kCountdown) - 1));
    // The countdown must go below zero, not just reach it, so 0xC0 lasts 193 frames. The other
    // countdowns tested this way also run one frame longer than their start value.
    if (selfS16(P::kCountdown) >= 0)
        return;
    setSelf16(P::kStep, static_cast<u16>(-2));
    setSelf8(P::kFacing, 0);
    startFrom(PD::kFigureAnimationsA, 0x1F);
    nextStep();
}
void figureInLeave() {
    setSelf16(P::kX, static_cast<u16>(selfS16(P::kX) + selfS16(P::kStep)));
    // At -2 a frame the figure needs 113 frames from 0xC0 to get below -0x20, the X where it first
    // came in.
    if (selfS16(P::kX) < -0x20)
        advanceRoutine();
}
constexpr Routine kFigureInSteps[] = {&figureInWalk, &figureInWait, &figureInLeave};
constexpr RoutineTable kFigureInStepTable{kFigureInSteps, "effect type 38 variant 4 steps"};
void figureInRun() {
    kFigureInStepTable.jump(subState());
    // figureInLeave may just have moved the routine on. The object is then finished, so it is
    // neither animated nor drawn on that frame.
    if (self8(P::kRoutine) != 2)
        return;
    stepLong();
    gatedDisplayInRange();
}

// ---- Variant 6: a figure from the right that leaves afterimages; variant 0xC, an afterimage.
void spawnFigureCopy(u16 countdown, u8 paletteRaise) {
    // The caller must have made sure of a free slot, as the result of the take is not tested
    // before A4 is written. A6 is put back first because the self reads below must come from the
    // figure.
    const BoardAddress figure = gCpu.A6;
    takeEffectObject();
    gCpu.A6 = figure;
    writeEffectHeader(gCpu.A4, kType, 0x0C);
    write8(gCpu.A4 + P::kDisplayPriority, 4);
    write16(gCpu.A4 + P::kPaletteMode, self16(P::kPaletteMode));
    // The first byte of the palette mode is raised on its own after the word is copied: 0x05FF
    // becomes 0x09FF with a raise of 4 and 0x08FF with a raise of 3.
    write8(gCpu.A4 + P::kPaletteMode, static_cast<u8>(self8(P::kPaletteMode) + paletteRaise));
    write16(gCpu.A4 + P::kOwner, wordFromAddress(figure));
    write16(gCpu.A4 + P::kCountdown, countdown);
}
void figureFromRightSetUp() {
    advanceRoutine();
    setSelf8(P::kDisplayPriority, 2);
    setSelf16(P::kSpriteAttributeOr, 0xE000);
    setSelf16(P::kSpriteAttributeOr2, 0);
    setSelf16(P::kCoordinateFrame, 0);
    setSelf8(P::kFacing, 0);
    setSelf16(P::kPaletteMode, 0x05FF);
    setSelf8(P::kShowDuringOverride, 1);
    setSelf16(P::kX, 0x1A0);
    setSelf16(P::kY, 0x40);
    setSelf16(P::kStep, static_cast<u16>(-8));
    setSelf16(P::kCountdown, 0xD0);
    copyCharacterPalettes(2, 5);
    startFrom(PD::kFigureAnimationsA, 0x29);
}
void figureFromRightWait() {
    setSelf16(P::kCountdown, static_cast<u16>(self16(P::kCountdown) - 1));
    if (selfS16(P::kCountdown) >= 0)
        return;
    sideSound(0x253);
    // The three copies are spawned together or not at all. With fewer than three slots the figure
    // still walks, only without afterimages.
    if (byteAt(WorkRamGlobals::kEffectPoolCount) >= 3) {
        // The delays differ by 4 frames and the figure moves 8 pixels a frame, so the copies
        // follow each other 32 pixels apart. The last to start is the longest delayed.
        spawnFigureCopy(0x0C, 4);
        spawnFigureCopy(8, 4);
        spawnFigureCopy(4, 3);
    }
    nextStep();
}
void figureFromRightWalk() {
    setSelf16(P::kX, static_cast<u16>(selfS16(P::kX) + selfS16(P::kStep)));
    // From 0x1A0 at -8 a frame, X reaches 0xE0 on the 24th frame. Equal counts as arrived.
    if (selfS16(P::kX) > 0xE0)
        return;
    setSelf16(P::kX, 0xE0);
    setSelf16(P::kCountdown, 0x30);
    sideSound(0x73E);
    startFrom(PD::kFigureAnimationsA, 5);
    nextStep();
}
void figureFromRightTurn() {
    setSelf16(P::kCountdown, static_cast<u16>(self16(P::kCountdown) - 1));
    if (selfS16(P::kCountdown) >= 0)
        return;
    setSelf16(P::kX, 0x140);
    // The attached part reads this facing from its owner each frame and shifts itself by 5 pixels
    // when it is set.
    setSelf8(P::kFacing, 1);
    (void)takeOwnedEffect(kType, 0x0E);
    startFrom(PD::kFigureAnimationsA, 0x2A);
    // This is the only place where this variant steps its animation; its run routine just draws.
    // The pose reached here is therefore kept while the last step does nothing.
    stepLong();
    nextStep();
}
constexpr Routine kFigureFromRightSteps[] = {&figureFromRightWait, &figureFromRightWalk, &figureFromRightTurn,
                                             &doNothing};
constexpr RoutineTable kFigureFromRightStepTable{kFigureFromRightSteps, "effect type 38 variant 6 steps"};
void figureFromRightRun() {
    kFigureFromRightStepTable.jump(subState());
    gatedDisplayInRange();
}

// Takes the look, place, step and current animation frame from the owner once. The copy never
// steps an animation itself, so it keeps this pose for its whole life. The palette mode is left
// alone because the spawner has already written the raised one.
void copySetUp() {
    advanceRoutine();
    const BoardAddress owner = ownerOf(gCpu.A6);
    setSelf32(P::kSpriteAttributeOr, read32(owner + P::kSpriteAttributeOr));
    setSelf8(P::kCoordinateFrame, read8(owner + P::kCoordinateFrame));
    setSelf8(P::kFacing, read8(owner + P::kFacing));
    setSelf16(P::kX, read16(owner + P::kX));
    setSelf16(P::kY, read16(owner + P::kY));
    setSelf16(P::kStep, read16(owner + P::kStep));
    setSelf32(P::kFramePointer, read32(owner + P::kFramePointer));
    setSelf16(P::kFrameTimer, read16(owner + P::kFrameTimer));
    setSelf16(P::kFrameWord, read16(owner + P::kFrameWord));
    gatedDisplayInRange();
}
void copyDelay() {
    setSelf16(P::kCountdown, static_cast<u16>(self16(P::kCountdown) - 1));
    if (selfS16(P::kCountdown) < 0)
        nextStep();
}
void copyWalk() {
    setSelf16(P::kX, static_cast<u16>(selfS16(P::kX) + selfS16(P::kStep)));
    // The copy ends at 0xE0, the place where the figure itself stops, so the afterimages run into
    // it and vanish.
    if (selfS16(P::kX) <= 0xE0)
        advanceRoutine();
}
constexpr Routine kCopySteps[] = {&copyDelay, &copyWalk};
constexpr RoutineTable kCopyStepTable{kCopySteps, "effect type 38 variant 0xC steps"};
void copyRun() {
    kCopyStepTable.jump(subState());
    gatedDisplayInRange();
}

// ---- Variant 0xE: a part that sticks to the figure.
void stickSetUp() {
    advanceRoutine();
    const BoardAddress owner = ownerOf(gCpu.A6);
    setSelf8(P::kDisplayPriority, 0);
    setSelf32(P::kSpriteAttributeOr, read32(owner + P::kSpriteAttributeOr));
    setSelf16(P::kPaletteMode, read16(owner + P::kPaletteMode));
    setSelf8(P::kCoordinateFrame, read8(owner + P::kCoordinateFrame));
    setSelf8(P::kFacing, 0);
    setSelf8(P::kShowDuringOverride, 1);
    startFrom(PD::kPresentationPartAnims, 7);
}
// Place is taken from the owner anew each frame, so the part needs no movement of its own. With
// the figure turned at X 0x140, the part is drawn at 0x13B.
void stickRun() {
    const BoardAddress owner = ownerOf(gCpu.A6);
    const s16 shift = read8(owner + P::kFacing) != 0 ? 5 : 0;
    setSelf16(P::kX, static_cast<u16>(static_cast<s16>(read16(owner + P::kX)) - shift));
    setSelf16(P::kY, read16(owner + P::kY));
    gatedDisplay();
}

// ---- Variant 8: a fixed picture; picture 0 blinks.
void pictureLook() {
    setSelf8(P::kDisplayPriority, 0);
    setSelf16(P::kSpriteAttributeOr, 0xE000);
    setSelf16(P::kSpriteAttributeOr2, 0x2000);
    setSelf16(P::kCoordinateFrame, 0);
    setSelf8(P::kFacing, 0);
    startFrom(PD::kPresentationPictureAnims, self8(P::kPicture));
}
void pictureSetUp() {
    advanceRoutine();
    pictureLook();
}
void pictureDelay() {
    setSelf8(P::kStartDelay, self8(P::kStartDelay) - 1u);
    // The byte is tested as signed after the decrement, so a delay of 0 passes on the first call
    // and 0x20 on the 33rd. Delays have to stay at 0x80 or below, or the wait ends at once.
    if (static_cast<s8>(self8(P::kStartDelay)) < 0)
        nextStep();
}
void pictureShow() {
    // Unlike the figures, which stay alive undrawn, a picture ends for good the first time drawing
    // is held back.
    if (!drawing())
        return advanceRoutine();
    // Bit 4 of the round countdown changes every 16 counts, so picture 0 is on for 16 and off for
    // 16. The other pictures ignore it.
    if (self8(P::kPicture) != 0 || (byteAt(WorkRamGlobals::kRoundCountdown) & 0x10) != 0)
        displayEffect();
}
constexpr Routine kPictureSteps[] = {&pictureDelay, &pictureShow};
constexpr RoutineTable kPictureStepTable{kPictureSteps, "effect type 38 variant 8 steps"};
void pictureRun() {
    kPictureStepTable.jump(subState());
}

// ---- Variant 0xA: a sparkle.
void sparkleSetUp() {
    advanceRoutine();
    commonLook(0x6000);
    setSelf8(P::kShowDuringOverride, 1);
    setSelf16(P::kPaletteMode, 0);
    // The masks place the sparkle at random with X from 0xA0 to 0xDF and Y from 0x40 to 0xBF.
    setSelf16(P::kX, static_cast<u16>(0xA0 + (randomByte() & 0x3F)));
    setSelf16(P::kY, static_cast<u16>(0x40 + (randomByte() & 0x7F)));
    startFrom(PD::kPresentationPartAnims, 3);
}
void sparkleRun() {
    if (self8(P::kAnimationEnded) != 0)
        return advanceRoutine();
    stepEffectAnimation();
    displayEffect();
}

// ---- Variant 0x10: a banner letter.
constexpr s16 kLetterJitterX[8] = {0, 1, -1, 2, -2, 3, -3, 4};
constexpr s16 kLetterJitterY[8] = {0, -1, 1, 2, -2, -3, 3, 4};
// Tied to the shift by 4 in letterSetUp, which divides the distance by 16. Changing one without
// the other makes letters jump at the end of their flight.
constexpr u8 kFlightFrames = 16;

// The random word's low nine bits, less 0x40: the generator gives D0's low byte, its ninth bit is
// what D0 held before.
s16 randomX() {
    randomByte();
    // The result runs from -0x40 to 0x1BF.
    return static_cast<s16>((lowWord(gCpu.D0) & 0x1FF) - 0x40);
}
void letterSetUp() {
    advanceRoutine();
    commonLook(0x2000);
    setSelf16(P::kPaletteMode, 0);
    const s16 tx = selfS16(P::kTargetX), ty = selfS16(P::kTargetY);
    s16 x = 0, y = 0;
    // The mask leaves 0, 2, 4 or 6, one for each side. Two of them start 0xE0 above or below the
    // target with a random X, the other two 0x180 to the left or right with a random Y.
    switch (randomByte() & 6) {
    case 0:
        y = static_cast<s16>(ty + 0xE0);
        x = randomX();
        break;
    case 2:
        y = static_cast<s16>(ty - 0xE0);
        x = randomX();
        break;
    case 4:
        x = static_cast<s16>(tx - 0x180);
        y = static_cast<s16>(randomByte());
        break;
    default:
        x = static_cast<s16>(tx + 0x180);
        y = static_cast<s16>(randomByte());
        break;
    }
    setSelf32(P::kPosX, static_cast<u32>(static_cast<u16>(x)) << 16);
    setSelf32(P::kPosY, static_cast<u32>(static_cast<u16>(y)) << 16);
    // Speed is the distance in 16.16 divided by the 16 flight frames. A letter starting 0x180 to
    // the left gets 0x180000, or 24 pixels a frame, and covers 384 pixels. The 16 low bits are
    // zero before the shift, so nothing is rounded off.
    setSelf32(P::kVelX, static_cast<u32>((static_cast<s32>(static_cast<s16>(tx - x)) * 0x10000) >> 4));
    setSelf32(P::kVelY, static_cast<u32>((static_cast<s32>(static_cast<s16>(ty - y)) * 0x10000) >> 4));
    setSelf8(P::kFlightFrames, kFlightFrames);
    // Its one-frame picture, built in its own record.
    setSelf32(P::kLetterFrame, 0x4001);
    // The long at +4 points to the seven words at +8 in the same object, so the frame is valid
    // only while this object keeps its slot. The spawner must have set the tile by now, as it is
    // copied in here.
    setSelf32(P::kLetterFrame + 4, gCpu.A6 + P::kLetterFrame + 8);
    const u16 words[7] = {0x0008, 0x0001, 0x0000, self16(P::kTile), 0x001F, 0xFF8F, 0xFF8F};
    for (u32 i = 0; i < 7; ++i)
        setSelf16(P::kLetterFrame + 8 + 2 * i, words[i]);
    const BoardAddress object = gCpu.A6;
    gCpu.A0 = object + P::kLetterFrame;
    startAnimation();
    gCpu.A6 = object;
    displayEffect();
}
// letterRun draws in each step, so a letter is already displayed at its start place while it
// waits.
void letterDelay() {
    setSelf8(P::kStartDelay, self8(P::kStartDelay) - 1u);
    if (static_cast<s8>(self8(P::kStartDelay)) < 0)
        nextStep();
}
void letterFly() {
    setSelf32(P::kPosX, self32(P::kPosX) + self32(P::kVelX));
    setSelf32(P::kPosY, self32(P::kPosY) + self32(P::kVelY));
    setSelf8(P::kFlightFrames, self8(P::kFlightFrames) - 1u);
    if (self8(P::kFlightFrames) != 0)
        return;
    // Place is set from the target itself and not from the summed speed, so the jitter and the
    // final rest start from the exact spot.
    setSelf32(P::kPosX, static_cast<u32>(self16(P::kTargetX)) << 16);
    setSelf32(P::kPosY, static_cast<u32>(self16(P::kTargetY)) << 16);
    setSelf16(P::kCountdown, 0x10);
    nextStep();
}
void letterJitter() {
    const u16 countdown = static_cast<u16>(self16(P::kCountdown) - 2);
    setSelf16(P::kCountdown, countdown);
    // The countdown goes 14, 12 and so on to 0, so the tables are read from entry 7 back to entry
    // 0. The offsets shrink from 4, 4 to 0, 0 over 8 frames, and the letter ends exactly on its
    // target.
    const u32 i = (countdown / 2u) & 7u;
    setSelf16(P::kX, static_cast<u16>(selfS16(P::kTargetX) + kLetterJitterX[i]));
    setSelf16(P::kY, static_cast<u16>(selfS16(P::kTargetY) + kLetterJitterY[i]));
    if (countdown == 0)
        nextStep();
}
constexpr Routine kLetterSteps[] = {&letterDelay, &letterFly, &letterJitter, &doNothing};
constexpr RoutineTable kLetterStepTable{kLetterSteps, "effect type 38 variant 0x10 steps"};
void letterRun() {
    kLetterStepTable.jump(subState());
    displayEffect();
}

// ---- Variant 0x12: the picture that drops in under the banner and bounces to rest.
constexpr s16 kBannerBounceY[16] = {0x80, 0x81, 0x7F, 0x82, 0x7E, 0x83, 0x7D, 0x84,
                                    0x7C, 0x85, 0x7B, 0x86, 0x7A, 0x87, 0x79, 0x88};

void dropSetUp() {
    advanceRoutine();
    commonLook(0x2000);
    setSelf16(P::kPaletteMode, 0x1F01);
    setSelf16(P::kX, 0xC0);
    setSelf16(P::kY, 0x160);
    setSelf16(P::kFallStep, static_cast<u16>(-16));
    // Counted down by 2 until negative, 0x90 gives a wait of 73 frames. Nothing is drawn in that
    // time, as dropWait makes no display call.
    setSelf16(P::kCountdown, 0x90);
    startFrom(PD::kPresentationPictureAnims, 1);
}
void dropWait() {
    setSelf16(P::kCountdown, static_cast<u16>(self16(P::kCountdown) - 2));
    if (selfS16(P::kCountdown) < 0)
        nextStep();
}
void dropFall() {
    setSelf16(P::kY, static_cast<u16>(selfS16(P::kY) + selfS16(P::kFallStep)));
    // From 0x160 at -16 a frame, Y is exactly 0x80 after 14 frames, which does not count yet. The
    // 15th brings it to 0x70 and ends the fall.
    if (selfS16(P::kY) < 0x80) {
        setSelf16(P::kCountdown, 0x20);
        setLongAt(WorkRamGlobals::kLatchedPaletteBase, boardAddress(kFlashPaletteOffset));
        sideSound(0x23C);
        nextStep();
    }
    displayEffect();
}
void dropBounce() {
    const u16 countdown = static_cast<u16>(self16(P::kCountdown) - 2);
    setSelf16(P::kCountdown, countdown);
    // The table is read backwards, from 0x88 and 0x79 in to entry 0. That entry is 0x80, the
    // resting height, so it must stay first.
    setSelf16(P::kY, static_cast<u16>(kBannerBounceY[(countdown / 2u) & 15u]));
    if (countdown == 0)
        nextStep();
    displayEffect();
}
// The last row is the display call itself, which keeps the picture standing where the bounce left
// it.
constexpr Routine kDropSteps[] = {&dropWait, &dropFall, &dropBounce, &displayEffect};
constexpr RoutineTable kDropStepTable{kDropSteps, "effect type 38 variant 0x12 steps"};
void dropRun() {
    kDropStepTable.jump(subState());
}

// ---- Variant 0x14: a player's portrait; variant 0x16: an overlay picture.
constexpr s16 kPortraitLevelOffsets[3] = {0x10, 0, 0x20};
constexpr u8 kPortraitAnimIndex[32] = {0x23, 0x25, 0x23, 0x26, 0x25, 0x25, 0x24, 0x25, 0x25, 0x28, 0x23,
                                       0x25, 0x25, 0x27, 0x23, 0x25, 0x23, 0x23, 0x25, 0x23, 0x25, 0x24,
                                       0x27, 0x23, 0x23, 0x24, 0x23, 0x26, 0x26, 0x24, 0x27, 0x27};
constexpr u8 kAttachedPortraitPart = 0x22;

// The portrait's animation table: the long at the level's offset within the character's
// portrait-data row; the neutral figure table while the characters' data gives none.
BoardAddress portraitTable(BoardAddress player, u32 slot) {
    // The level is read as signed, so 0xFF means -1. Levels -1, 0 and 1 pick offsets 0x10, 0 and
    // 0x20, and other levels fall back to 0.
    const s32 level = static_cast<s8>(read8(player + PlayerField::kGaugeLevel));
    const u32 offset = level >= -1 && level <= 1 ? static_cast<u32>(kPortraitLevelOffsets[level + 1]) : 0;
    const BoardAddress row = guestCharacterTables().portraitRow;
    // Each lookup is made only when the one before gave an address. A zero at any stage ends in
    // the neutral table, so the caller always has one to start from.
    const BoardAddress block = row != 0 ? characterTableEntry(row, slot) : 0;
    const BoardAddress table = block != 0 ? read32(block + offset) : 0;
    return table != 0 ? table : presentationEffectsData(PD::kFigureAnimationsA);
}
void portraitSetUp() {
    advanceRoutine();
    const BoardAddress player = ownerOf(gCpu.A6);
    // The mask keeps the slot inside the 32 entries of the animation index table.
    const u32 slot = read8(player + PlayerField::kCharacterSlot) & 31u;
    setSelf8(P::kDisplayPriority, 2);
    setSelf16(P::kSpriteAttributeOr, 0xE000);
    setSelf16(P::kCoordinateFrame, 0);
    setSelf8(P::kShowDuringOverride, 1);
    const BoardAddress attributes = guestCharacterTables().spriteAttributes;
    setSelf16(P::kSpriteAttributeOr2, attributes != 0 ? read16(attributes + 2 * slot) : 0);
    // This character's portrait needs two extra parts, subtypes 0 and 2. Each part gets the
    // portrait as its owner and the portrait keeps a link to each part. When no object is free the
    // loop stops, and the links not reached are left as they were.
    if (slot == 0x1C) {
        for (const auto& [subtype, link] : {std::pair<u8, u32>{0, P::kCompanion0}, {2, P::kCompanion0B}}) {
            const BoardAddress portrait = gCpu.A6;
            takeAttachedObject();
            gCpu.A6 = portrait;
            if (gCpu.flagResult == 0)
                break;
            writeEffectHeader(gCpu.A4, kAttachedPortraitPart, subtype);
            write16(gCpu.A4 + P::kOwner, wordFromAddress(portrait));
            setSelf16(link, wordFromAddress(gCpu.A4));
        }
    }
    startEffectAnimation(portraitTable(player, slot), kPortraitAnimIndex[slot]);
    displayEffect();
}
void portraitRun() {
    // The portrait lives only as long as the layer override and is released on the very frame it
    // ends. An overlay picture moves its routine on instead and leaves through the release row.
    if (!layersOverridden())
        return releaseEffectObject();
    stepLong();
    displayEffect();
}
void overlaySetUp() {
    advanceRoutine();
    pictureLook();
    displayEffect();
}
void overlayRun() {
    if (!layersOverridden())
        return advanceRoutine();
    displayEffect();
}

// These names are arrays because a string literal cannot be passed as a template argument.
constexpr char kFigureIn[] = "effect type 38 variant 4";
constexpr char kFigureFromRight[] = "effect type 38 variant 6";
constexpr char kPicture[] = "effect type 38 variant 8";
constexpr char kSparkle[] = "effect type 38 variant 0xA";
constexpr char kCopy[] = "effect type 38 variant 0xC";
constexpr char kStick[] = "effect type 38 variant 0xE";
constexpr char kLetter[] = "effect type 38 variant 0x10";
constexpr char kDrop[] = "effect type 38 variant 0x12";
constexpr char kPortrait[] = "effect type 38 variant 0x14";
constexpr char kOverlay[] = "effect type 38 variant 0x16";
// The rows are set-up, run and release. Set-up moves the routine on to run, and a run routine that
// is finished calls advanceRoutine to reach the release row.
void figureIn() {
    runEffectRows<kFigureIn, &figureInSetUp, &figureInRun, &advanceAndReleaseEffect>();
}
void figureFromRight() {
    runEffectRows<kFigureFromRight, &figureFromRightSetUp, &figureFromRightRun, &advanceAndReleaseEffect>();
}
void picture() {
    runEffectRows<kPicture, &pictureSetUp, &pictureRun, &advanceAndReleaseEffect>();
}
void sparkle() {
    runEffectRows<kSparkle, &sparkleSetUp, &sparkleRun, &advanceAndReleaseEffect>();
}
void copy() {
    runEffectRows<kCopy, &copySetUp, &copyRun, &advanceAndReleaseEffect>();
}
void stick() {
    runEffectRows<kStick, &stickSetUp, &stickRun, &advanceAndReleaseEffect>();
}
void letter() {
    runEffectRows<kLetter, &letterSetUp, &letterRun, &advanceAndReleaseEffect>();
}
void drop() {
    runEffectRows<kDrop, &dropSetUp, &dropRun, &advanceAndReleaseEffect>();
}
void portrait() {
    runEffectRows<kPortrait, &portraitSetUp, &portraitRun, &advanceAndReleaseEffect>();
}
void overlay() {
    runEffectRows<kOverlay, &overlaySetUp, &overlayRun, &advanceAndReleaseEffect>();
}
// The variant is twice the row number, so variant 4 is row 2 and 0x16 is row 11. Variants 0 and 2
// do nothing.
constexpr Routine kEffect38Variants[] = {&doNothing, &doNothing, &figureIn, &figureFromRight,
                                         &picture,   &sparkle,   &copy,     &stick,
                                         &letter,    &drop,      &portrait, &overlay};
constexpr RoutineTable kEffect38VariantTable{kEffect38Variants, "effect38VariantTable"};

// ---- The spawners (A6 = the caller's object).
void writePicture(u8 picture, u8 delay, s16 x, s16 y, u16 palette) {
    // Writes through A4, so it must directly follow a successful take.
    write8(gCpu.A4 + P::kPicture, picture);
    write8(gCpu.A4 + P::kStartDelay, delay);
    placeA4(x, y);
    write16(gCpu.A4 + P::kPaletteMode, palette);
}
bool takeKeepingA6(u8 variant) {
    const BoardAddress caller = gCpu.A6;
    const bool taken = take(variant);
    gCpu.A6 = caller;
    return taken;
}
u8 freeSlots() {
    return byteAt(WorkRamGlobals::kEffectPoolCount);
}
void spawnPresentationPictureA() {
    if (takeKeepingA6(8))
        writePicture(2, 0, 0x20, 0xC0, 0x1501);
}
void spawnPresentationFigures() {
    // The three takes below are not tested one by one, so this check is what makes the write
    // through A4 valid. The fourth object is optional and tests its own take.
    if (freeSlots() < 3)
        return;
    takeKeepingA6(4);
    takeKeepingA6(6);
    takeKeepingA6(8);
    writePicture(2, 0, 0x20, 0xC0, 0x1F01);
    // Picture 0 is the blinking one. It is added only when the setting word is zero, and it comes
    // up after 33 frames of delay.
    if (wordAt(WorkRamGlobals::kSettingRecord) == 0 && takeKeepingA6(8))
        writePicture(0, 0x20, 0xC0, 0x100, 0x1F01);
}
void spawnBannerLetter(u16 tile, s16 x, u8 delay) {
    write16(gCpu.A4 + P::kTile, tile);
    write16(gCpu.A4 + P::kTargetX, static_cast<u16>(x));
    write16(gCpu.A4 + P::kTargetY, 0xC8);
    write8(gCpu.A4 + P::kStartDelay, delay);
}
u16 letterTile(char c) {
    // Tiles for the letters follow straight after the ten digits: '9' is 0x359 and 'A' is 0x35A.
    // Only digits and capitals have a place in this scheme, so the caller skips spaces.
    return c >= '0' && c <= '9' ? static_cast<u16>(0x350 + (c - '0')) : static_cast<u16>(0x35A + (c - 'A'));
}
void spawnTitleBanner() {
    constexpr char kFirstLine[] = "VORTAL CLASH";
    u32 p = 0;
    for (u32 i = 0; kFirstLine[i] != 0; ++i) {
        if (kFirstLine[i] == ' ')
            continue;
        if (!takeKeepingA6(0x10))
            return;
        // The delay goes by p, which counts letters without the space, while X goes by i, which
        // leaves a gap for it. Even letters wait longer along the line and odd ones shorter: the
        // first four get 0x26, 0x3E, 0x28 and 0x3C.
        const u8 delay = static_cast<u8>((p & 1) == 0 ? 0x26 + p : 0x3F - p);
        spawnBannerLetter(letterTile(kFirstLine[i]), static_cast<s16>(0x20 + 16 * i), delay);
        ++p;
    }
    const char* second = wordAt(WorkRamGlobals::kSettingRecord) != 0 ? "TOBRA3" : "NOVA3";
    u32 length = 0;
    while (second[length] != 0)
        ++length;
    for (u32 j = 0; j < length; ++j) {
        if (!takeKeepingA6(0x10))
            return;
        // The first letter starts at once and the last after 0x10, with those between counting
        // down from 0x24. Five characters get 0, 0x24, 0x22, 0x20 and 0x10.
        const u8 delay = j == 0 ? 0 : j == length - 1 ? 0x10 : static_cast<u8>(0x24 - 2 * (j - 1));
        spawnBannerLetter(letterTile(second[j]), static_cast<s16>(0x110 + 16 * j), delay);
    }
    // Nothing is written through A4 for this object, as dropSetUp fills in all it needs, so the
    // result can be ignored. It is not reached if the pool ran out on a letter.
    takeKeepingA6(0x12);
}
void spawnPresentationSparkle() {
    if (!takeKeepingA6(0x0A))
        return;
    write8(gCpu.A4 + P::kPlayerSide, 0);
    sideSound(0x202);
}
void spawnPresentationPictureB() {
    if (takeKeepingA6(8))
        writePicture(3, 0, 0x60, 0x80, 0x1501);
}
// A6 is the player and becomes the portrait's owner. The caller must have checked for a free slot.
// A4 still points to the portrait on return, and portraitFor relies on that.
void spawnPlayerPortrait() {
    const BoardAddress player = gCpu.A6;
    takeEffectObject();
    gCpu.A6 = player;
    writeEffectHeader(gCpu.A4, kType, 0x14);
    write16(gCpu.A4 + P::kY, 0x28);
    write16(gCpu.A4 + P::kOwner, wordFromAddress(player));
}
void portraitFor(BoardAddress player, u16 palette, u8 facing, s16 x) {
    const BoardAddress caller = gCpu.A6;
    // A6 is swapped for the player only during the spawn, which reads its owner from there. The
    // palette, facing and X written afterwards survive, because portraitSetUp does not touch them.
    gCpu.A6 = player;
    spawnPlayerPortrait();
    gCpu.A6 = caller;
    write16(gCpu.A4 + P::kPaletteMode, palette);
    write8(gCpu.A4 + P::kFacing, facing);
    write16(gCpu.A4 + P::kX, static_cast<u16>(x));
}
void spawnPlayerPortraits() {
    // With team mode off and series mode on, only the winner is shown, in the middle at 0xC0 and
    // with the palette mode from its own record. Otherwise both players appear at 0x80 and 0x100,
    // evenly spaced about that middle, with opposite facings.
    if (byteAt(WorkRamGlobals::kTeamMode) == 0 && byteAt(WorkRamGlobals::kSeriesMode) != 0) {
        if (freeSlots() < 1)
            return;
        const BoardAddress winner = addressFromWord(wordAt(WorkRamGlobals::kWinner));
        portraitFor(winner, read16(winner + P::kPaletteMode), 0, 0xC0);
        return;
    }
    if (freeSlots() < 2)
        return;
    portraitFor(workRamGlobal(WorkRamGlobals::kPlayerRecordBase), 0x00FF, 1, 0x80);
    portraitFor(workRamGlobal(kSecondPlayerRecord), 0x05FF, 0, 0x100);
}
void spawnPresentationOverlays() {
    // Each picture tests its own take, so the first may appear without the second.
    if (!takeKeepingA6(0x16))
        return;
    writePicture(4, 0, 0xC0, 0x80, 0x1501);
    write8(gCpu.A4 + P::kShowDuringOverride, 1);
    if (!takeKeepingA6(0x16))
        return;
    const bool series = byteAt(WorkRamGlobals::kSeriesMode) != 0;
    writePicture(series ? 5 : 6, 0, series ? 0x58 : 0x48, 0x50, 0x1501);
    write8(gCpu.A4 + P::kShowDuringOverride, 1);
}
// The order of these rows is the numbering callers use in D0, so a new spawner belongs at the end.
constexpr Routine kSpecialBattleSpawns[] = {&spawnPresentationPictureA, &spawnPresentationFigures,
                                            &spawnTitleBanner,          &spawnPresentationSparkle,
                                            &spawnPresentationPictureB, &spawnPlayerPortraits,
                                            &spawnPresentationOverlays};
constexpr RoutineTable kSpecialBattleSpawnTable{kSpecialBattleSpawns, "specialBattleSpawnTable"};

} // namespace
} // namespace special_battle

// The variant that writeEffectHeader was given at spawn time selects the row each time the object
// runs.
void runEffectType38() {
    special_battle::kEffect38VariantTable.jump(self8(PresentationObjectField::kObjectSubtype));
}

void dispatchEffect38Routine() {
    // Doubling turns the plain number in D0 into the even index the table expects: 2 gives index
    // 4, the title banner. Rows exist for 0 to 6.
    special_battle::kSpecialBattleSpawnTable.jump(2 * static_cast<s32>(gCpu.D0 & 15));
}

} // namespace board
