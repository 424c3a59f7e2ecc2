/*
 * Runs the effect objects of type 41, whose even subtype selects both a set-up and a per-frame
 * run. A spawner takes a free object, copies the look and place of the source at A6 and makes the
 * source its owner. Each later call loads that owner into A4 and goes by the routine number: set
 * up, run, then two steps that release the object. Several runs go through phases kept in the
 * object and reuse its two sway countdowns. A6 has to stay on the effect and A4 on the owner
 * during a run.
 */
#include "game/program/base/player_fields.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effect_object.h"
#include "game/program/effects/effects.h"
#include "game/program/effects/effects_local.h"
#include "game/program/effects/prop_effects_data.h"
#include "game/program/services/animation_steps.h"
#include "game/program/services/object_pools.h"

namespace board {

using namespace effects;

// The file's own names, apart from the other effect files' in a unity batch.
namespace slot_nine {
namespace {

using E = EffectField;

constexpr u8 kSlotNineEffectType = 41;

// emitterOffsets: where the charge effects of a held ball come out, (dx, dy) in turn.
constexpr s8 kEmitterOffsets[8][2] = {{0x11, -0x0E}, {0x0F, -0x04}, {0x22, 0x0F},  {0x18, 0x00},
                                      {0x12, 0x0F},  {0x0E, 0x05},  {0x29, -0x0C}, {0x1F, 0x04}};

// A type-41 object at the source with its frame, palette, row, attributes and facing, owned by it;
// A4 = it. False when no slot is free.
bool takeSlotNineEffect(u8 subtype) {
    // A6 goes back to the source even when no slot is free, because spawnSlotNineAt and the pair
    // spawner go on using it.
    const BoardAddress source = gCpu.A6;
    takeEffectObject();
    gCpu.A6 = source;
    if (gCpu.flagResult == 0)
        return false;
    const BoardAddress e = gCpu.A4;
    write8(e + E::kActive, read8(e + E::kActive) + 1);
    write8(e + E::kObjectType, kSlotNineEffectType);
    write8(e + E::kObjectSubtype, subtype);
    write8(e + E::kCoordinateFrame, read8(source + E::kCoordinateFrame));
    // Word copy: it takes the palette mode byte and the byte after it. The long copy of the
    // attributes below likewise takes two words.
    write16(e + E::kPaletteMode, read16(source + E::kPaletteMode));
    write16(e + E::kRowIndex, read16(source + E::kRowIndex));
    write32(e + E::kSpriteAttributeOr, read32(source + E::kSpriteAttributeOr));
    write8(e + E::kFacing, read8(source + E::kFacing));
    write16(e + E::kX, read16(source + E::kX));
    write16(e + E::kY, read16(source + E::kY));
    // The owner is kept as a 16-bit address, so readers have to turn it back into a full one.
    write16(e + E::kOwner, wordFromAddress(source));
    return true;
}

// The type's own bytes.
constexpr u32 kPhase = 0x06;         // byte, even: the step within the subtype
constexpr u32 kSwapCountdown = 0x31; // byte: subtype 4: frames to its next change of side
constexpr u32 kColourToggle = 0x38;  // byte: subtypes 0, 2, 4
constexpr u32 kColourCountdown = 0x39;
constexpr u32 kSwayY = 0x3A;         // byte: countdown of the vertical sway, or of a phase
constexpr u32 kSwayX = 0x3B;         // byte: countdown of the horizontal sway, or of a phase
constexpr u32 kEmitCountdown = 0x3C; // byte: subtype 0xC: frames to its next sparkle
constexpr u32 kHidden = 0x5B;        // byte: not 0: not shown this frame
// The slot whose sprite attribute words subtypes 0xA and 0x10 take.
constexpr u32 kAttributeSlotA = 9;
constexpr u32 kAttributeSlotB = 4;

// glowMotion: velX, velY, accelX, accelY (16.16) for subtypes 0, 2 and 4.
constexpr u32 kGlowMotion[3][4] = {{0x8000, 0x5000, 0xFFFFF800, 0xFFFFFB00},
                                   {0xFFFF8000, 0x5000, 0x800, 0xFFFFFB00},
                                   {0x50000, 0, 0xFFFF8000, 0xFFFFC000}};

BoardAddress glowAnimations() {
    return propEffectsData(PropEffectsData::kGlowEffectAnimations);
}
void startGlowAnimation(u32 number) {
    startEffectAnimation(glowAnimations(), number);
}
void endSlotNineEffect() {
    // Routine 4 is the advanceRoutine row, one before the release, so the object is not freed in
    // the call that ends it and runSlotNineEffect can still show it.
    setRoutine(4);
}
void nextPhase() {
    setSelf8(kPhase, self8(kPhase) + 2);
}
bool countDown(u32 field) {
    // Counts first, then tests the sign, so a start of n answers true on call n + 1: 2 gives 1, 0,
    // -1, three calls. The caller must reload the byte or leave the phase, or the next call
    // answers true again. Starts have to stay within 0x7F.
    setSelf8(field, self8(field) - 1);
    return static_cast<s8>(self8(field)) < 0;
}
void negate(u32 field) {
    setSelf32(field, 0u - self32(field));
}
// y, then x, each with its acceleration.
void moveYThenX() {
    // The position takes the old velocity before the acceleration changes it: velY 0x20000 with
    // accelY -0x2000 rises 2 pixels on the first frame and 1.875 on the second. The countdowns
    // that turn the sways rely on this order.
    setSelf32(E::kPosY, self32(E::kPosY) + self32(E::kVelY));
    setSelf32(E::kVelY, self32(E::kVelY) + self32(E::kAccelY));
    setSelf32(E::kPosX, self32(E::kPosX) + self32(E::kVelX));
    setSelf32(E::kVelX, self32(E::kVelX) + self32(E::kAccelX));
}
u16 slotAttribute(u32 slot) {
    const BoardAddress words = guestCharacterTables().spriteAttributes;
    // Slot 9 is the word at byte offset 18. With no table the answer is 0 and nothing is read.
    return words != 0 ? read16(words + 2 * slot) : 0;
}
// Keeps A6 and A4.
void spawnFromHere(void (*spawner)()) {
    // A type 41 spawner leaves A4 on the new object, while the rest of a run still reads the owner
    // through A4 and steps the animation of the object at A6.
    const BoardAddress self = gCpu.A6, owner = gCpu.A4;
    spawner();
    gCpu.A6 = self;
    gCpu.A4 = owner;
}

// --- set-ups, by subtype ---

void setGlowMotion(u32 row) {
    setSelf8(kColourCountdown, 2);
    setSelf8(kColourToggle, 0);
    setSelf32(E::kVelX, kGlowMotion[row][0]);
    setSelf32(E::kVelY, kGlowMotion[row][1]);
    setSelf32(E::kAccelX, kGlowMotion[row][2]);
    setSelf32(E::kAccelY, kGlowMotion[row][3]);
    // The table's x values are for an object with a nonzero facing; facing 0 mirrors velocity and
    // acceleration together, so the path keeps its shape.
    if (self8(E::kFacing) == 0) {
        negate(E::kVelX);
        negate(E::kAccelX);
    }
    startGlowAnimation(2);
}
void startSwayingGlow() {
    setSelf8(E::kDisplayPriority, 4);
    // Subtype 0 takes row 0 and subtype 2 row 1, which has the opposite x motion.
    setGlowMotion(self8(E::kObjectSubtype) / 2u);
}
void startOrbit() {
    setSelf8(E::kShowDuringOverride, 1);
    setSelf8(E::kDisplayPriority, 4);
    setGlowMotion(2);
}
void startLongFlash() {
    setSelf8(E::kDisplayPriority, 4);
    // This animation comes from a table of its own and is stepped by stepAnimationLong in
    // runLongFlash, not by stepEffectAnimation.
    startEffectAnimation(propEffectsData(PropEffectsData::kGlowLongAnimations), 4);
}
void startChargeFlash() {
    setSelf8(E::kDisplayPriority, 2);
    startGlowAnimation(0);
}
void startReturnFlash() {
    setSelf8(E::kDisplayPriority, 2);
    // Replaces the second attribute word, which spawnEffect41Sub10Here does not copy.
    setSelf16(E::kSpriteAttributeOr2, slotAttribute(kAttributeSlotA));
    startGlowAnimation(1);
}
void startEmitter() {
    const BoardAddress owner = gCpu.A4;
    setSelf8(E::kDisplayPriority, 2);
    setSelf8(E::kFacing, read8(owner + E::kFacing));
    const s16 dx = self8(E::kFacing) != 0 ? -7 : 7;
    // Overrides the place the spawner copied: 7 to the side given by the owner's facing and 5
    // below it, as larger y is higher here. runEmitter does not move it afterwards.
    setSelf16(E::kX, static_cast<u16>(read16(owner + E::kX) + dx));
    setSelf16(E::kY, static_cast<u16>(read16(owner + E::kY) - 5));
    // 10 to 41, so the first spark comes 11 to 42 frames later, as countDown answers one call
    // after reaching 0.
    setSelf8(kEmitCountdown, static_cast<u8>((randomByte() & 0x1F) + 0x0A));
    startGlowAnimation(3);
}
void startSpark() {
    setSelf8(E::kDisplayPriority, 2);
    // One of the four animations 4 to 7, at random.
    startGlowAnimation(4u + (randomByte() & 3));
}
void startFlungFlash() {
    setSelf8(E::kDisplayPriority, 2);
    setSelf8(kSwayX, 0x10);
    // Starts at 12 pixels a frame and loses 0.75 each frame, so the speed is 0 after 16 moves. The
    // 0x10 in kSwayX gives 17 moves, the last of them at that zero speed, and the flash comes to
    // rest just as the blinking begins.
    setSelf32(E::kVelX, 0xFFF40000u);
    setSelf32(E::kAccelX, 0xC000);
    setSelf32(E::kVelY, 0x60);
    setSelf32(E::kAccelY, 0x60);
    s16 dx = 0x60;
    // The opposite of setGlowMotion: here the values are written for facing 0 and a nonzero facing
    // mirrors them, along with the offset. Either way the flash starts 96 pixels to one side and
    // flies back toward the source.
    if (self8(E::kFacing) != 0) {
        dx = -dx;
        negate(E::kVelX);
        negate(E::kAccelX);
    }
    setSelf16(E::kX, static_cast<u16>(self16(E::kX) + dx));
    startEffectAnimation(propEffectsData(PropEffectsData::kFlungFlashAnimations), 0);
    setSelf16(E::kSpriteAttributeOr2, slotAttribute(kAttributeSlotB));
}
void startFallingPiece() {
    setSelf8(E::kDisplayPriority, 2);
    setSelf32(E::kVelX, 0xFFFF0000u);
    setSelf32(E::kAccelX, 0);
    // Rises at 2 pixels a frame and loses 1/8 each frame, so it climbs for 16 frames before it
    // falls.
    setSelf32(E::kVelY, 0x20000);
    setSelf32(E::kAccelY, 0xFFFFE000u);
    s16 dx = 0x38;
    // The same mirroring as in startFlungFlash; the x acceleration is 0, so negating it changes
    // nothing.
    if (self8(E::kFacing) != 0) {
        dx = -dx;
        negate(E::kVelX);
        negate(E::kAccelX);
    }
    setSelf16(E::kX, static_cast<u16>(self16(E::kX) + dx));
    setSelf16(E::kY, static_cast<u16>(self16(E::kY) + 0x49));
    startGlowAnimation(9);
}
void startStill() {
    setSelf8(E::kDisplayPriority, 2);
    startGlowAnimation(0x0B);
}
void startLeapingPiece() {
    setSelf8(E::kDisplayPriority, 2);
    // The owner has to be a player record here, since its opponent and, later, its floor are read
    // from it.
    const BoardAddress opponent = addressFromWord(read16(gCpu.A4 + PlayerField::kOpponent));
    const bool right = read8(opponent + E::kFacing) != 0;
    // Starts 64 pixels from the opponent on the side given by the opponent's facing and moves on
    // that way at 2 pixels a frame. The spawner's place and the effect's own facing play no part.
    setSelf16(E::kX, static_cast<u16>(read16(opponent + E::kX) + (right ? 0x40 : -0x40)));
    setSelf32(E::kVelX, right ? 0x20000u : 0xFFFE0000u);
    setSelf16(E::kY, static_cast<u16>(read16(opponent + PlayerField::kFloorY) + 0x40));
    setSelf32(E::kAccelX, 0);
    // 8 pixels a frame upward, less 0.5 each frame: the top comes after 16 moves. The start height
    // is taken from the opponent's floor, but pieceLeaps lands it on the owner's.
    setSelf32(E::kVelY, 0x80000);
    setSelf32(E::kAccelY, 0xFFFF8000u);
    startGlowAnimation(0x0C);
}
// Row = subtype / 2, in step with kRunRows: 0x0E is row 7, startSpark here and runSpark there. A
// new subtype needs a row in both tables and a higher limit in knownSubtype.
constexpr Routine kSetupRows[12] = {&startSwayingGlow, &startSwayingGlow,  &startOrbit,   &startLongFlash,
                                    &startChargeFlash, &startReturnFlash,  &startEmitter, &startSpark,
                                    &startFlungFlash,  &startFallingPiece, &startStill,   &startLeapingPiece};
constexpr RoutineTable kEffect41SetupTable{kSetupRows, "effect41SetupTable"};

// --- runs, by subtype ---

void flashColours() {
    // Acts on every third call. The toggle then alternates three frames of the owner's palette
    // with three of the changed one.
    if (!countDown(kColourCountdown))
        return;
    setSelf8(kColourCountdown, 2);
    // Read again from the owner at each change, so the effect follows a palette the owner has
    // switched to in the meantime.
    setSelf16(E::kPaletteMode, read16(gCpu.A4 + E::kPaletteMode));
    setSelf8(kColourToggle, self8(kColourToggle) ^ 1);
    if (self8(kColourToggle) == 1) {
        setSelf8(E::kPaletteMode, 0xFF);
        setSelf8(E::kPaletteNumber, self8(E::kPaletteNumber) + 1);
    }
}

void glowStarts() {
    // 0x1F makes each sway 32 moves long, just enough to reverse the speed: velX 0x8000 less 32 x
    // 0x800 is -0x8000. Turning the acceleration then brings it back, so the motion neither drifts
    // nor grows. Changing either the count or the table alone breaks that.
    setSelf8(kSwayX, 0x1F);
    setSelf8(kSwayY, 0x1F);
    nextPhase();
    stepEffectAnimation();
}
void glowSways() {
    // Either condition ends the sway for good: the object stops where it is and animation 8 plays
    // out in the next phase.
    if (byteAt(WorkRamGlobals::kFightInactive) == 0 || read8(gCpu.A4 + E::kFrameByte35) != 0) {
        nextPhase();
        return startGlowAnimation(8);
    }
    moveYThenX();
    if (countDown(kSwayX)) {
        setSelf8(kSwayX, 0x1F);
        negate(E::kAccelX);
    }
    if (countDown(kSwayY)) {
        setSelf8(kSwayY, 0x1F);
        negate(E::kAccelY);
    }
    spawnFromHere(&spawnEffect40Sub2);
    stepEffectAnimation();
}
void playToTheEnd() {
    // Tested before the step, so the object ends on the call after the one in which its animation
    // ran out.
    if (self8(E::kAnimationEnded) != 0)
        return endSlotNineEffect();
    stepEffectAnimation();
}
constexpr Routine kGlowPhases[] = {&glowStarts, &glowSways, &playToTheEnd};
constexpr RoutineTable kGlowPhaseTable{kGlowPhases, "effect type 41 subtypes 0, 2 phases"};
void runSwayingGlow() {
    // While the owner's kOnScreen is 0 the colours, the phase and the countdowns all stand still;
    // runSlotNineEffect still goes on to its display test.
    if (read8(gCpu.A4 + E::kOnScreen) == 0)
        return;
    flashColours();
    kGlowPhaseTable.jump(self8(kPhase));
}

void swapSides() {
    // The priority changes between 4 and 2: 4 ^ 6 = 2 and 2 ^ 6 = 4. It has to start at one of the
    // two, as startOrbit sees to.
    setSelf8(E::kDisplayPriority, self8(E::kDisplayPriority) ^ 6);
}
void orbitStarts() {
    // Here kSwayX times a wait instead of a sway: 11 calls of orbitWaits without motion.
    setSelf8(kSwayX, 0x0A);
    nextPhase();
    stepEffectAnimation();
}
void orbitWaits() {
    if (countDown(kSwayX)) {
        // 20 moves turn velX from 0x50000 to -0x50000 at 0x8000 a move. velY starts from 0, so its
        // first stretch is only 16 moves, to -0x40000; the reload of 0x1F in orbitCircles then
        // gives the full 32 from one extreme to the other.
        setSelf8(kSwayX, 0x13);
        setSelf8(kSwayY, 0x0F);
        setSelf8(kSwapCountdown, 0x1D);
        nextPhase();
    }
    stepEffectAnimation();
}
void orbitCircles() {
    moveYThenX();
    if (countDown(kSwayX)) {
        setSelf8(kSwayX, 0x13);
        negate(E::kAccelX);
        swapSides();
    }
    if (countDown(kSwayY)) {
        setSelf8(kSwayY, 0x1F);
        negate(E::kAccelY);
    }
    if (countDown(kSwapCountdown)) {
        setSelf8(kSwapCountdown, 0x27);
        swapSides();
    }
    spawnFromHere(&spawnEffect40Sub2);
    stepEffectAnimation();
}
constexpr Routine kOrbitPhases[] = {&orbitStarts, &orbitWaits, &orbitCircles};
constexpr RoutineTable kOrbitPhaseTable{kOrbitPhases, "effect type 41 subtype 4 phases"};
void runOrbit() {
    flashColours();
    kOrbitPhaseTable.jump(self8(kPhase));
}

void runLongFlash() {
    if (self8(E::kAnimationEnded) != 0)
        endSlotNineEffect();
    // A6 is restored around the long step because runSlotNineEffect still tests kHidden and
    // displays the object through it. An ended flash is stepped once more, as there is no return
    // above.
    const BoardAddress self = gCpu.A6;
    stepAnimationLong();
    gCpu.A6 = self;
}
void runEmitter() {
    if (countDown(kEmitCountdown)) {
        // 8 to 39, so 9 to 40 frames between sparks. The emitter is the spark's source and so
        // becomes its owner.
        setSelf8(kEmitCountdown, static_cast<u8>((randomByte() & 0x1F) + 8));
        spawnFromHere(&spawnEffect41Sub14);
    }
    spawnFromHere(&spawnEffect40Sub2);
    stepEffectAnimation();
}
void runSpark() {
    // Stays on its owner by copying the whole position each frame; any offset given at the spawn
    // would be lost here.
    setSelf16(E::kX, read16(gCpu.A4 + E::kX));
    setSelf16(E::kY, read16(gCpu.A4 + E::kY));
    if (self8(E::kAnimationEnded) != 0)
        endSlotNineEffect();
    stepEffectAnimation();
}

void flungFlashFlies() {
    // The countdown comes before the move, so the frame that changes phase still moves the flash.
    if (countDown(kSwayX)) {
        nextPhase();
        setSelf8(kSwayX, 8);
    }
    moveYThenX();
    stepEffectAnimation();
}
void flungFlashBlinks() {
    if (countDown(kSwayX))
        return endSlotNineEffect();
    // From 8 the countdown gives 7 down to 0, and the odd values toggle: hidden at 7 and 6, shown
    // at 5 and 4, hidden at 3 and 2, shown at 1 and 0. The ninth call ends it.
    if ((self8(kSwayX) & 1) != 0)
        setSelf8(kHidden, self8(kHidden) ^ 1);
    stepEffectAnimation();
}
constexpr Routine kFlungFlashPhases[] = {&flungFlashFlies, &flungFlashBlinks};
constexpr RoutineTable kFlungFlashPhaseTable{kFlungFlashPhases, "effect type 41 subtype 0x10 phases"};
void runFlungFlash() {
    kFlungFlashPhaseTable.jump(self8(kPhase));
}

// Down on the owner's floor: y = the floor.
bool reachedOwnersFloor() {
    // Compared as signed words, with larger y higher. At floor 40 a y of 41 is still in the air,
    // while 38 is set to 40 and answers true, so a fast fall cannot leave the piece below the
    // floor.
    const u16 floor = read16(gCpu.A4 + PlayerField::kFloorY);
    if (static_cast<s16>(self16(E::kY)) > static_cast<s16>(floor))
        return false;
    setSelf16(E::kY, floor);
    return true;
}
void pieceFalls() {
    moveYThenX();
    if (!reachedOwnersFloor())
        return stepEffectAnimation();
    // The landing picture starts on the frame of contact and the phase moves on, so the piece no
    // longer moves.
    startGlowAnimation(0x0A);
    nextPhase();
}
constexpr Routine kFallingPiecePhases[] = {&pieceFalls, nullptr};
constexpr RoutineTable kFallingPiecePhaseTable{kFallingPiecePhases, "effect type 41 subtype 0x12 phases"};
void runFallingPiece() {
    kFallingPiecePhaseTable.jump(self8(kPhase));
}
void pieceLeaps() {
    moveYThenX();
    if (reachedOwnersFloor()) {
        // The blinking lasts 23 frames, and the 24th call ends the object.
        setSelf8(kSwayX, 0x17);
        nextPhase();
    }
    stepEffectAnimation();
}
void pieceBlinksOut() {
    if (countDown(kSwayX))
        return endSlotNineEffect();
    // The shared frame counter's lowest bit decides, so the piece is hidden on odd counts. The
    // animation is not stepped and keeps its last picture.
    setSelf8(kHidden, byteAt(WorkRamGlobals::kBattleFrameCounter) & 1);
}
constexpr Routine kLeapingPiecePhases[] = {&pieceLeaps, &pieceBlinksOut};
constexpr RoutineTable kLeapingPiecePhaseTable{kLeapingPiecePhases, "effect type 41 subtype 0x16 phases"};
void runLeapingPiece() {
    kLeapingPiecePhaseTable.jump(self8(kPhase));
}
constexpr Routine kRunRows[12] = {&runSwayingGlow, &runSwayingGlow,  &runOrbit,   &runLongFlash,
                                  &playToTheEnd,   &playToTheEnd,    &runEmitter, &runSpark,
                                  &runFlungFlash,  &runFallingPiece, nullptr,     &runLeapingPiece};
constexpr RoutineTable kEffect41RunTable{kRunRows, "effect41RunTable"};

bool knownSubtype() {
    const u8 subtype = self8(E::kObjectSubtype);
    // Twelve rows under the even numbers 0 to 0x16; odd numbers and anything from 0x18 up are
    // refused.
    return subtype < 2 * 12 && (subtype & 1) == 0;
}
void startSlotNineEffect() {
    if (!knownSubtype()) {
        kEffect41SetupTable.jump(self8(E::kObjectSubtype)); // counted: no such subtype
        return releaseEffectObject();
    }
    // This call sets the object up without reaching displayEffect; motion and display begin with
    // the next one, under routine 2.
    setRoutine(2);
    // Has to start at 0, since flungFlashBlinks toggles it instead of setting it.
    setSelf8(kHidden, 0);
    kEffect41SetupTable.jump(self8(E::kObjectSubtype));
}
void runSlotNineEffect() {
    // Subtypes 4, 0x0C, 0x12 and 0x14 have no end of their own, so this flag is what takes them to
    // routine 4. The object is not displayed on that call.
    if (byteAt(WorkRamGlobals::kEffectStopFlag) != 0)
        return endSlotNineEffect();
    if (!knownSubtype()) {
        kEffect41RunTable.jump(self8(E::kObjectSubtype)); // counted: no such subtype
        return releaseEffectObject();
    }
    // A freeze holds motion, countdowns and animation, but the object is still displayed, unless
    // it was hidden when the freeze began.
    if (byteAt(WorkRamGlobals::kActionFreeze) == 0)
        kEffect41RunTable.jump(self8(E::kObjectSubtype));
    if (self8(kHidden) == 0)
        displayEffect();
}
// Routines 0, 2, 4 and 6 in turn; endSlotNineEffect enters at 4.
constexpr Routine kSlotNineRows[] = {&startSlotNineEffect, &runSlotNineEffect, &advanceRoutine,
                                     &releaseEffectObject};
constexpr RoutineTable kSlotNineTable{kSlotNineRows, "effect type 41"};

// A type-41 object of `subtype` at A6 moved by (dx, dy), dx negated when A6 faces increasing x.
void spawnSlotNineAt(u8 subtype, s16 dx, s16 dy) {
    if (!takeSlotNineEffect(subtype))
        return;
    const BoardAddress e = gCpu.A4;
    const s16 x = read8(gCpu.A6 + E::kFacing) != 0 ? static_cast<s16>(-dx) : dx;
    // Added to the source's place, which takeSlotNineEffect has already copied. Sums wrap at 16
    // bits, so a negative offset works.
    write16(e + E::kX, static_cast<u16>(read16(e + E::kX) + x));
    write16(e + E::kY, static_cast<u16>(read16(e + E::kY) + dy));
}

// What the public names do.

void spawnEffect41Sub8Here() {
    const BoardAddress source = gCpu.A6;
    if (!takeSlotNineEffect(8))
        return;
    const BoardAddress e = gCpu.A4;
    const BoardAddress thrower = ownerOf(source);
    // Steps through the eight offsets in a ring kept in the thrower, so successive effects come
    // out at different points: 2 selects (0x0F, -0x04), and 0x0E + 2 = 0x10 is masked back to 0,
    // which selects (0x11, -0x0E). With no free slot the index does not move.
    const u8 index = static_cast<u8>((read8(thrower + PlayerField::kEmitterIndex) + 2) & 0x0E);
    write8(thrower + PlayerField::kEmitterIndex, index);
    const s8* offset = kEmitterOffsets[index / 2];
    const s16 dx = read8(source + E::kFacing) != 0 ? static_cast<s16>(-offset[0]) : offset[0];
    write16(e + E::kX, static_cast<u16>(read16(e + E::kX) + dx));
    write16(e + E::kY, static_cast<u16>(read16(e + E::kY) + offset[1]));
}

void runEffectType41Here() {
    // Has to come before the jump, because the set-ups and runs read the owner through A4.
    loadEffectOwner();
    kSlotNineTable.jump(self8(E::kRoutine));
}

void spawnEffect41PairHere() {
    const BoardAddress source = gCpu.A6;
    // The two start 50 pixels to either side and 84 above the source, and their mirrored rows of
    // kGlowMotion make both move inward first, whichever way the source faces.
    spawnSlotNineAt(0, 0x32, 0x54);
    // Still the answer of takeEffectObject: with no slot for the first glow the second is not
    // tried. If only the second fails, the first stays alone.
    if (gCpu.flagResult == 0)
        return;
    gCpu.A6 = source;
    spawnSlotNineAt(2, -0x32, 0x54);
    gCpu.A6 = source;
}
void spawnEffect41Sub4Here() {
    spawnSlotNineAt(4, -0x31, 0x52);
}
// The numbers in these names are decimal and the arguments hexadecimal: 14 is 0x0E, 22 is 0x16.
void spawnEffect41Sub14Here() {
    spawnSlotNineAt(0x0E, 0, 0);
}
void spawnEffect41Sub16Here() {
    spawnSlotNineAt(0x10, 0, 0);
}
// No offset here, as startFallingPiece adds its own.
void spawnEffect41Sub18Here() {
    spawnSlotNineAt(0x12, 0, 0);
}
void spawnEffect41Sub20Here() {
    spawnSlotNineAt(0x14, 0, 0);
}
void spawnEffect41Sub22Here() {
    spawnSlotNineAt(0x16, 0, 0);
}

void spawnEffect41Sub10Here() {
    const BoardAddress source = gCpu.A6;
    // Filled by hand instead of through takeSlotNineEffect, because the palette and the attributes
    // are taken differently.
    takeEffectObject();
    gCpu.A6 = source;
    if (gCpu.flagResult == 0)
        return;
    const BoardAddress e = gCpu.A4;
    write8(e + E::kActive, read8(e + E::kActive) + 1);
    write8(e + E::kObjectType, kSlotNineEffectType);
    write8(e + E::kObjectSubtype, 0x0A);
    write8(e + E::kCoordinateFrame, read8(source + E::kCoordinateFrame));
    // The palette of the source's owner; of the source's attributes only the first word.
    write16(e + E::kPaletteMode, read16(ownerOf(source) + E::kPaletteMode));
    write16(e + E::kRowIndex, read16(source + E::kRowIndex));
    write16(e + E::kSpriteAttributeOr, read16(source + E::kSpriteAttributeOr));
    write8(e + E::kFacing, read8(source + E::kFacing));
    write16(e + E::kX, read16(source + E::kX));
    write16(e + E::kY, read16(source + E::kY));
    write16(e + E::kOwner, wordFromAddress(source));
}

} // namespace
} // namespace slot_nine

// The names other files link to; they forward into the unnamed namespace above. runEmitter also
// spawns its sparks through the public spawnEffect41Sub14, so that name has to be declared before
// this point.
void spawnEffect41Sub8() {
    slot_nine::spawnEffect41Sub8Here();
}
void runEffectType41() {
    slot_nine::runEffectType41Here();
}
void spawnEffect41Pair() {
    slot_nine::spawnEffect41PairHere();
}
void spawnEffect41Sub4() {
    slot_nine::spawnEffect41Sub4Here();
}
void spawnEffect41Sub14() {
    slot_nine::spawnEffect41Sub14Here();
}
void spawnEffect41Sub16() {
    slot_nine::spawnEffect41Sub16Here();
}
void spawnEffect41Sub18() {
    slot_nine::spawnEffect41Sub18Here();
}
void spawnEffect41Sub20() {
    slot_nine::spawnEffect41Sub20Here();
}
void spawnEffect41Sub22() {
    slot_nine::spawnEffect41Sub22Here();
}
void spawnEffect41Sub10() {
    slot_nine::spawnEffect41Sub10Here();
}

} // namespace board
