// Type 79, the scene elements: the frame, the stills, the camera pans, the layer-2 cycler and
// reset, the picture that fades in from white, the second player's floating figure and the
// palette whiteout. The movers, followers and spark emitters are in
// scene_element_movers.cpp.
#include "game/program/base/player_fields.h"
#include "game/program/effects/effects.h"
#include "game/program/effects/scene_data.h"
#include "game/program/effects/scene_elements_local.h"
#include "game/program/services/animation_steps.h"

#include <algorithm>

namespace board {

using namespace effects;

namespace effects::element {

// Reaching the limit pins the speed there, then negates both acceleration and limit, so the next
// swing runs to the mirrored limit. With a limit of -0x8000 and an acceleration of -0x1000, a
// speed of 0x8000 comes down to -0x8000 in 16 calls; from then on both are positive. Equality
// counts as reached.
void swingVelocityY() {
    const s32 v = static_cast<s32>(self32(Cast::kVelY) + self32(Cast::kAccelY));
    setSelf32(Cast::kVelY, static_cast<u32>(v));
    const s32 limit = static_cast<s32>(self32(Cast::kSwingLimitY));
    // Longs keep their high byte at +3, so this byte holds the sign of the acceleration.
    const bool down = static_cast<s8>(self8(Cast::kAccelY + 3)) < 0;
    if (down ? v > limit : v < limit)
        return;
    setSelf32(Cast::kVelY, static_cast<u32>(limit));
    setSelf32(Cast::kAccelY, 0u - self32(Cast::kAccelY));
    setSelf32(Cast::kSwingLimitY, 0u - static_cast<u32>(limit));
}

} // namespace effects::element

// The file's own names, apart from the other effect files' in a unity batch.
namespace scene_elements {
namespace {

using namespace effects::element;
using D = SceneCastData;

constexpr u32 kPairIndex = Cast::kStepTimer; // subtype 5: byte offset of the pair shown, by 4
constexpr u32 kCyclerPairs = Cast::kVelX;    // subtype 5: six (x, y) word pairs from here
// Frames each pair stays; a period of 0 behaves like 1 and changes the pair every frame.
constexpr u32 kCyclerPeriod = Cast::kActorSlot;
// Six pairs of four bytes each.
constexpr u32 kPairsEnd = 0x18;
constexpr s32 kLayer2Latched = 0x4E; // layer 2's x as latched for the hardware

BoardAddress layerBlock(s32 block) {
    return wramAddress(block);
}
// The record's first parameter picks the animation inside the table, so one subtype can show
// different pictures.
void startFrom(BoardAddress table, u16 attribute) {
    setSelf16(Cast::kSpriteAttributeOr2, attribute);
    castStartAnimation(table, self8(Cast::kFirstParameter));
}
// Needs the velocity already loaded: the limit is the starting speed mirrored, so the swing is
// symmetrical about zero if the acceleration opposes that speed.
void limitFromVelocityY() {
    setSelf32(Cast::kSwingLimitY, 0u - self32(Cast::kVelY));
}
// Position and speed are 16.16 longs, so a speed below 0x10000 builds up in the fraction before
// the whole coordinate moves.
void fall() {
    setSelf32(Cast::kPosY, self32(Cast::kPosY) + self32(Cast::kVelY));
}

// ---- Stills (4, 14, 18).
void startStillA() {
    startFrom(sceneData(SceneData::kSceneStillAnimationsA), 0x2000);
}
void startStillB() {
    startFrom(sceneData(SceneData::kSceneStillAnimationsB), 0x6000);
}
// The table's first word is an offset from the table's own start, and entry 0 is the one taken
// here.
void startStageStill() {
    const BoardAddress stages = sceneData(SceneData::kStageSceneAnimationTable);
    startFrom(stages + read16(stages), 0x6000);
}
void runStill() {
    if (!castEndReached())
        show();
}

// ---- Pans (1, 2, 19).
void latchLayer3() {
    // Copies the layer's current position into the block and clears the fractions, so a pan starts
    // from where the layer stands, without a jump.
    const BoardAddress block = layerBlock(WorkRamGlobals::kFrameBlock12);
    write16(block + ScrollLayerField::kShownX, wordAt(WorkRamGlobals::kLayer3X));
    write16(block + ScrollLayerField::kShownY, wordAt(WorkRamGlobals::kLayer3Y));
    write16(block + ScrollLayerField::kScrollX, 0);
    write16(block + ScrollLayerField::kScrollY, 0);
}
void startLayer3Pan() {
    // The velocities have to come first, because the swing limit is derived from the loaded y
    // speed.
    loadRecordVelocities();
    limitFromVelocityY();
    latchLayer3();
    // Clears only the fractions of the position; the whole coordinates from the record stay.
    setSelf16(Cast::kPosX, 0);
    setSelf16(Cast::kPosY, 0);
    startFrom(sceneCastData(D::kSceneCastAnimationsC), 0x6000);
}
// The long at kScrollX has its fraction in the low word and kShownX as its whole part. A speed of
// 0x8000 therefore moves the layer one unit every second frame, and only the whole part goes back
// to the layer word.
void panLayer3X() {
    const BoardAddress block = layerBlock(WorkRamGlobals::kFrameBlock12);
    write32(block + ScrollLayerField::kScrollX,
            read32(block + ScrollLayerField::kScrollX) + self32(Cast::kVelX));
    setWordAt(WorkRamGlobals::kLayer3X, read16(block + ScrollLayerField::kShownX));
}
void runLayer3Pan() {
    if (castEndReached())
        return;
    // The move uses the speed from before this frame's swing; turning the two calls round would
    // shift the whole path by one step.
    fall();
    panLayer3X();
    swingVelocityY();
    castStep();
    show();
}
void startTwoLayerPan() {
    // Does the whole layer 3 setup first, including velocities and swing limit, then latches layer
    // 2 in the same way.
    startLayer3Pan();
    setSelf8(Cast::kCoordinateFrame, 8);
    const BoardAddress block = layerBlock(WorkRamGlobals::kFrameBlock8);
    write16(block + ScrollLayerField::kShownX, wordAt(WorkRamGlobals::kLayer2X));
    write16(block + ScrollLayerField::kShownY, wordAt(WorkRamGlobals::kLayer2Y));
    write16(block + ScrollLayerField::kScrollX, 0);
    write16(block + ScrollLayerField::kScrollY, 0);
}
void runTwoLayerPan() {
    if (castEndReached())
        return;
    const BoardAddress block = layerBlock(WorkRamGlobals::kFrameBlock8);
    // The swinging speed goes to layer 2 with its sign reversed. The element's own y is not
    // touched here, unlike in the layer 3 pan.
    write32(block + ScrollLayerField::kScrollY,
            read32(block + ScrollLayerField::kScrollY) - self32(Cast::kVelY));
    setWordAt(WorkRamGlobals::kLayer2Y, read16(block + ScrollLayerField::kShownY));
    panLayer3X();
    swingVelocityY();
    castStep();
    show();
}
void startLayer1Pan() {
    loadRecordVelocities();
    startFrom(sceneCastData(D::kSceneCastAnimationsC), 0x6000);
}
// The element falls by its y speed while the layer scrolls vertically by the x speed, which is
// free for this because the element itself does not move sideways.
void panLayer1() {
    fall();
    const BoardAddress block = layerBlock(WorkRamGlobals::kFrameBlock4);
    write32(block + ScrollLayerField::kScrollY,
            read32(block + ScrollLayerField::kScrollY) + self32(Cast::kVelX));
    setWordAt(WorkRamGlobals::kLayer1Y, read16(block + ScrollLayerField::kShownY));
}
void runLayer1Pan() {
    if (castEndReached())
        return;
    // Sub-state 0 waits for the first cue. Once it has advanced, the cue is no longer asked for
    // and the pan runs every frame; until then the element is drawn standing still.
    if (self8(Cast::kSubState) != 0 || castPhaseReached(Cast::kCuePhase1)) {
        if (self8(Cast::kSubState) == 0)
            nextSubState();
        panLayer1();
    }
    show();
}

// ---- Subtype 5: layer 2 steps through six positions, one every +0x7F frames.
void startCycler() {
    setSelf8(kPairIndex, 0);
    // Stored as period minus one because the run changes the pair when the count goes below zero:
    // a period of 3 counts 2, 1, 0, -1 and changes on the third call.
    setSelf8(Cast::kCountdown, self8(kCyclerPeriod) - 1u);
    // Each record word gives a pair: x its high byte times 16, y its low byte times 16; the words at
    // +0x42 and +0x46 are read before the pairs overwrite them.
    const u16 words[6] = {self16(Cast::kX),       self16(Cast::kY),         self16(Cast::kTargetX),
                          self16(Cast::kTargetY), self16(Cast::kVelXWhole), self16(Cast::kVelYWhole)};
    for (u32 n = 0; n < 6; ++n) {
        // A record word of 0x1234 gives x 0x120 and y 0x340.
        setSelf16(kCyclerPairs + 4 * n, static_cast<u16>((words[n] >> 8) * 16));
        setSelf16(kCyclerPairs + 4 * n + 2, static_cast<u16>((words[n] & 0xFF) * 16));
    }
}
void runCycler() {
    if (castEndReached())
        return;
    setSelf8(Cast::kCountdown, self8(Cast::kCountdown) - 1u);
    if (static_cast<s8>(self8(Cast::kCountdown)) >= 0)
        return;
    setSelf8(Cast::kCountdown, self8(kCyclerPeriod) - 1u);
    // The index moves before it is used, so pair 1 is the first written and pair 0 follows only
    // after pair 5, when 0x14 + 4 reaches 0x18 and wraps.
    const u8 next = static_cast<u8>(self8(kPairIndex) + 4);
    setSelf8(kPairIndex, next >= kPairsEnd ? 0 : next);
    setWordAt(WorkRamGlobals::kLayer2X, self16(kCyclerPairs + self8(kPairIndex)));
    setWordAt(WorkRamGlobals::kLayer2Y, self16(kCyclerPairs + self8(kPairIndex) + 2));
}

// ---- Subtype 13: every palette white but three kept at full brightness; once.
void runWhiteout() {
    // Moving the routine on first makes this run once: from 2 it goes to 4, the releasing state.
    setRoutine(self8(Cast::kRoutine) + 2u);
    const BoardAddress buffer = longAt(WorkRamGlobals::kPaletteSetFront);
    const BoardAddress keep = sceneCastData(D::kWhiteoutKeepPalettes);
    for (u32 p = 0; p < 128; ++p) {
        const BoardAddress palette = buffer + 32 * p;
        // Palettes 29, 30 and 31 take rows 0, 2 and 3 of the kept data; 4 marks a palette that
        // turns white. The OR with 0xF000 forces the brightness nibble to its maximum.
        const u32 kept = p == 29 ? 0 : p == 30 ? 2 : p == 31 ? 3 : 4;
        for (u32 c = 0; c < 16; ++c)
            write16(palette + 2 * c, kept < 4 ? read16(keep + 32 * kept + 2 * c) | 0xF000 : 0xFFFF);
    }
}

// ---- Subtype 15: a title that rises and pulls the scene's layer word along.
void startRisingTitle() {
    setSelf16(Cast::kRowIndex, 0);
    setSelf8(Cast::kCoordinateFrame, 0);
    setSelf32(Cast::kPosX, 0xC0u << 16);
    setSelf32(Cast::kPosY, 0x20u << 16);
    startFrom(sceneCastData(D::kSceneCastAnimationsC), 0x6000);
}
void runRisingTitle() {
    if (castEndReached())
        return;
    if (self8(Cast::kSubState) == 0) {
        // From 0x20 in steps of 6, y reaches 0x80 on the 16th call. That call only changes the
        // sub-state, so the scroll word is lowered 15 times, by 60 in all; afterwards the title
        // just stays in place.
        setSelf16(Cast::kY, self16(Cast::kY) + 6u);
        if (selfS16(Cast::kY) >= 0x80)
            nextSubState();
        else
            setWordAt(WorkRamGlobals::kSceneScrollStep, wordAt(WorkRamGlobals::kSceneScrollStep) - 4u);
    }
    show();
}

// ---- Subtype 24: layer 2 back to 0x200, only under the option byte.
void startLayer2Reset() {
    // Without the option the element goes straight to the releasing state and layer 2 is left
    // alone.
    if (byteAt(WorkRamGlobals::kSystemOption) == 0)
        setRoutine(4);
}
void runLayer2Reset() {
    // The start and the first run happen in the same frame, so a start that has already chosen
    // release has to be caught here before anything is written.
    if (self8(Cast::kRoutine) != 2)
        return;
    // The block, the layer word and the latched copy all get the same x, so none of them is left
    // holding the old one.
    write16(layerBlock(WorkRamGlobals::kFrameBlock8) + ScrollLayerField::kShownX, 0x200);
    setWordAt(WorkRamGlobals::kLayer2X, 0x200);
    setWordAt(kLayer2Latched, 0x200);
    setRoutine(4);
}

// ---- Subtype 3: a picture that fades in from white at its first cue and back to white at its
// second. Palettes 16 to 23 of the buffer are the picture's.
constexpr u32 kPicturePalettes = 0x200;
constexpr u32 kPicturePaletteWords = 8 * 16;
// Shares the swing limit's field, so this subtype must not call swingVelocityY.
constexpr u32 kFadeSource = Cast::kSwingLimitY; // long: the picture's own palettes
constexpr u32 kFadeSpeed = 0x54;                // word: added to the level word each frame
constexpr u32 kFadeDirection = 0x56;            // word: its sign: negative fades in from white
constexpr u32 kFadeLevelWord = 0x58;            // word: the level in its high byte
constexpr u32 kFadeLevel = 0x59;                // byte, in kFadeLevelWord: 0 to 15
constexpr u32 kBlendLevel = 0x5B;               // byte
constexpr u32 kPictureBlock = Cast::kParameter7E;
constexpr u32 kPictureSlot = Cast::kActorSlot;
constexpr u32 kFadePicture = 12; // the animation of ScenePictureAnimations that holds the pictures

BoardAddress picturePalettes() {
    return castPaletteBuffer() + kPicturePalettes;
}
void fillPictureWhite() {
    for (u32 w = 0; w < kPicturePaletteWords; ++w)
        write16(picturePalettes() + 2 * w, 0xFFFF);
}
// Each colour nibble towards the level: the larger of the two while fading in from white, the
// smaller otherwise; brightness stays the destination's.
void blendPalettesToLevel(BoardAddress source, BoardAddress destination) {
    const u32 level = self8(kBlendLevel) & 0xF;
    const bool fromWhite = selfS16(kFadeDirection) < 0;
    for (u32 w = 0; w < kPicturePaletteWords; ++w) {
        const u16 from = read16(source + 2 * w);
        u16 colour = read16(destination + 2 * w) & 0xF000;
        for (u32 shift = 0; shift < 12; shift += 4) {
            const u32 nibble = (from >> shift) & 0xF;
            colour |=
                static_cast<u16>((fromWhite ? std::max(nibble, level) : std::min(nibble, level)) << shift);
        }
        write16(destination + 2 * w, colour);
    }
}
// True once the level has come down to 0.
bool stepPaletteFade() {
    setSelf16(kFadeDirection, self16(kFadeSpeed));
    setSelf16(kFadeLevelWord, self16(kFadeLevelWord) + self16(kFadeSpeed));
    setSelf8(kBlendLevel, self8(kFadeLevel));
    blendPalettesToLevel(self32(kFadeSource), picturePalettes());
    return self8(kFadeLevel) == 0;
}
// Works on what the buffer holds, without the source. Every nibble below 15 rises by one,
// brightness included: 0xF05F becomes 0xF16F. Nibbles at 15 are skipped, so no carry spills into a
// neighbour, and 15 calls whiten any colour.
void whitenPictureStep() {
    for (u32 w = 0; w < kPicturePaletteWords; ++w) {
        const BoardAddress word = picturePalettes() + 2 * w;
        u16 colour = read16(word);
        for (u32 shift = 0; shift < 16; shift += 4)
            if (((colour >> shift) & 0xF) != 0xF)
                colour = static_cast<u16>(colour + (1u << shift));
        write16(word, colour);
    }
}
void startPictureFade() {
    fillPictureWhite();
    // Puts 15 in the high byte, matching the white just written to the buffer.
    setSelf16(kFadeLevelWord, 0x0FFF);
    setSelf16(kFadeSpeed, self16(Cast::kVelXWhole));
    // The mask limits the slot to the table only while the slot count is a power of two.
    const u32 slot = self8(kPictureSlot) & (kCharacterSlotCount - 1);
    // The slot selects a pointer, and the block number then steps by 256 bytes, which is one set
    // of eight palettes.
    setSelf32(kFadeSource,
              read32(sceneCastData(D::kPictureFadeSources) + 4 * slot) + 256 * self8(kPictureBlock));
    castStartAnimation(sceneCastData(D::kScenePictureAnimations), kFadePicture);
    // Has to follow castStartAnimation, since it moves the frame pointer set up there; each step
    // of the parameter skips 8 bytes.
    setSelf32(Cast::kFramePointer, self32(Cast::kFramePointer) + 8 * self8(Cast::kFirstParameter));
}
// Sub-states 0, 2, 4 and 6 are wait, fade in, hold and whiten. The checks are separate ifs, so a
// change takes effect in the same frame: the first cue's frame already does a fade step. The
// second cue is looked at only after the fade has finished.
void runPictureFade() {
    if (castEndReached())
        return;
    if (self8(Cast::kSubState) == 0 && castPhaseReached(Cast::kCuePhase1))
        nextSubState();
    if (self8(Cast::kSubState) == 2 && stepPaletteFade())
        nextSubState();
    if (self8(Cast::kSubState) == 4 && castPhaseReached(Cast::kCuePhase2))
        nextSubState();
    if (self8(Cast::kSubState) == 6)
        whitenPictureStep();
    show();
}

// ---- Subtype 16: the second player's figure floating in its own colours (not animated).
constexpr u32 kReactionAnimation = 36;
constexpr u32 kReactionTable = 4; // the level-0 block's second pointer: the reactions
// Expects twice the character slot in D1; the mask keeps that offset even and below 64.
void copyCharacterPalette() {
    const BoardAddress table = sceneCastData(D::kCharacterPaletteTable);
    // The table's words lead from its start to each slot's palette.
    const BoardAddress from = table + read16(table + (gCpu.D1 & 0x3E));
    const BoardAddress to = castPaletteBuffer() + 32 * (self8(Cast::kPaletteNumber) & 0x7F);
    for (u32 w = 0; w < 16; ++w)
        write16(to + 2 * w, read16(from + 2 * w));
}
void startFloatingFigure() {
    loadRecordVelocities();
    limitFromVelocityY();
    const BoardAddress player = addressFromWord(wordAt(WorkRamGlobals::kLoser));
    gCpu.A4 = player;
    setSelf16(Cast::kSpriteAttributeOr2, read16(player + Cast::kSpriteAttributeOr2));
    const u32 slot = read8(player + PlayerField::kCharacterSlot) & (kCharacterSlotCount - 1);
    // D1 carries the argument for the palette copy and is put back afterwards, so the caller's
    // value survives.
    const u32 d1 = gCpu.D1;
    gCpu.D1 = 2 * slot;
    copyCharacterPalette();
    gCpu.D1 = d1;
    const BoardAddress block = characterAnimationBlock(slot);
    // Either a missing block or a null pointer inside it leads to the common actor animations,
    // with the same animation number.
    const BoardAddress reactions = block != 0 ? read32(block + kReactionTable) : 0;
    castStartAnimation(reactions != 0 ? reactions : sceneCastData(D::kActorAnimations), kReactionAnimation);
}
void runFloatingFigure() {
    if (castEndReached())
        return;
    fall();
    swingVelocityY();
    show();
}

// A null start means the subtype needs no setup; run must be set, because it is called without a
// check.
struct Element {
    Routine start;
    Routine run;
};
// The position in this table is the subtype number, so rows cannot be reordered or removed without
// changing what existing records show.
constexpr Element kElements[] = {
    {&startAttackEmitter, &runAttackEmitter},   // 0
    {&startLayer3Pan, &runLayer3Pan},           // 1
    {&startTwoLayerPan, &runTwoLayerPan},       // 2
    {&startPictureFade, &runPictureFade},       // 3
    {&startStillA, &runStill},                  // 4
    {&startCycler, &runCycler},                 // 5
    {&startGlider, &runGlider},                 // 6
    {&startHoverer, &runHoverer},               // 7
    {&startRingEmitter, &runRingEmitter},       // 8
    {&startSparkLine, &runSparkLine},           // 9
    {&startWalkingFigure, &runWalkingFigure},   // 10
    {nullptr, &runRingBurst},                   // 11
    {&startVibrator, &runVibrator},             // 12
    {nullptr, &runWhiteout},                    // 13
    {&startStillB, &runStill},                  // 14
    {&startRisingTitle, &runRisingTitle},       // 15
    {&startFloatingFigure, &runFloatingFigure}, // 16
    {&startBlinkingSign, &runBlinkingSign},     // 17
    {&startStageStill, &runStill},              // 18
    {&startLayer1Pan, &runLayer1Pan},           // 19
    {&startFollower, &runFollower},             // 20
    {&startDropper, &runDropper},               // 21
    {&startFallingPiece, &runFallingPiece},     // 22
    {&startFigureCopy, &runFigureCopy},         // 23
    {&startLayer2Reset, &runLayer2Reset},       // 24
};
constexpr u32 kElementCount = sizeof kElements / sizeof kElements[0];

// Runs the element in the same frame as its start, so it need not wait a frame to appear.
template <u32 n> void startRow() {
    if (kElements[n].start != nullptr)
        kElements[n].start();
    kElements[n].run();
}
template <u32 n> void runRow() {
    kElements[n].run();
}
// The jump tables hold plain functions without arguments, so each row number is baked into its own
// template instance.
constexpr Routine kStartRows[] = {&startRow<0>,  &startRow<1>,  &startRow<2>,  &startRow<3>,  &startRow<4>,
                                  &startRow<5>,  &startRow<6>,  &startRow<7>,  &startRow<8>,  &startRow<9>,
                                  &startRow<10>, &startRow<11>, &startRow<12>, &startRow<13>, &startRow<14>,
                                  &startRow<15>, &startRow<16>, &startRow<17>, &startRow<18>, &startRow<19>,
                                  &startRow<20>, &startRow<21>, &startRow<22>, &startRow<23>, &startRow<24>};
constexpr RoutineTable kStartTable{kStartRows, "effect type 79 subtypes"};
constexpr Routine kRunRows[] = {&runRow<0>,  &runRow<1>,  &runRow<2>,  &runRow<3>,  &runRow<4>,
                                &runRow<5>,  &runRow<6>,  &runRow<7>,  &runRow<8>,  &runRow<9>,
                                &runRow<10>, &runRow<11>, &runRow<12>, &runRow<13>, &runRow<14>,
                                &runRow<15>, &runRow<16>, &runRow<17>, &runRow<18>, &runRow<19>,
                                &runRow<20>, &runRow<21>, &runRow<22>, &runRow<23>, &runRow<24>};
constexpr RoutineTable kRunTable{kRunRows, "effect type 79 subtypes"};
// A new subtype needs a row in kElements, kStartRows and kRunRows alike; this compares the first
// two.
static_assert(sizeof kStartRows / sizeof kStartRows[0] == kElementCount);

void start() {
    // Until the start is reached the element stays in this state and nothing of it runs. The jump
    // tables count in steps of two, hence the doubled subtype.
    if (castStartReached())
        kStartTable.jump(2 * self8(Cast::kObjectSubtype));
}
void run() {
    kRunTable.jump(2 * self8(Cast::kObjectSubtype));
}

// Routine values 0, 2, 4 and 6 select these rows, so setRoutine(4) elsewhere means release.
constexpr Routine kStateRows[] = {&start, &run, &releaseEffectObject, &releaseEffectObject};
constexpr RoutineTable kStateTable{kStateRows, "effect type 79 states"};

} // namespace
} // namespace scene_elements

void runEffectType79() {
    scene_elements::kStateTable.jump(self8(EffectField::kRoutine));
}

} // namespace board
