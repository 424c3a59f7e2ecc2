/*
 * Runs a summoned object, the two pieces that trail it and the sparks it sheds, all as subtypes of
 * one effect type. runEffectType34 loads the owner into A4 first, because the start routines copy
 * facing, palette and floor from it, and then jumps by subtype. The summoned object hovers, bursts
 * into a ring of sparks and slides out of view, passing its position to its pieces through two
 * link words. A piece lasts until its owner's active byte reads 0, a spark until its animation
 * ends.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effect_type_fields.h"
#include "game/program/effects/effects.h"
#include "game/program/effects/effects_data.h"
#include "game/program/effects/effects_local.h"
#include "game/program/effects/move_effects_data.h"
#include "game/program/services/object_pools.h"

namespace board {

using namespace effects;

namespace {
namespace summon {

using S = SummonField;
using PF = PlayerField;
using M = MoveEffectsData;

// Type 34: the object character slot 29 summons (subtype 0), its pieces (2, 4) and its sparks (6).
constexpr u8 kType = 34;
constexpr u8 kSparkEvery = 4; // a spark when the countdown runs below 0: one every 5 frames
// Tied to the speeds in startSummoned: 32 frames of 0x400 take the vertical speed from -0x4000 to
// 0x4000. The acceleration then changes sign, so the sway stays centred.
constexpr u8 kSwayFrames = 32;
constexpr u8 kRingSparks = 8;

BoardAddress summonAnimations() {
    return moveEffectsData(M::kSummonAnimations);
}
bool facesRight() {
    return self8(S::kFacing) != 0;
}
// Takes a value meant for facing right. With facing zero, 0x20000 becomes 0xFFFE0000, which is
// -2.0 in 16.16.
u32 alongFacing(u32 value) {
    return facesRight() ? value : 0u - value;
}
// What every part takes of the object that made it (A4).
void copyFromOwner() {
    const BoardAddress owner = gCpu.A4;
    setSelf8(S::kFacing, read8(owner + S::kFacing));
    setSelf8(S::kShowDuringOverride, 1);
    setSelf32(S::kSpriteAttributeOr, read32(owner + S::kSpriteAttributeOr));
    setSelf16(S::kPaletteMode, read16(owner + S::kPaletteMode));
    setSelf8(S::kCoordinateFrame, read8(owner + S::kCoordinateFrame));
    setSelf16(S::kRowIndex, read16(owner + S::kRowIndex));
}
// --- subtype 0: the summoned object ---
void startSummoned() {
    setRoutine(2);
    copyFromOwner();
    setSelf8(S::kDisplayPriority, 4);
    const u16 view = frameBlockX();
    setSelf16(S::kX, static_cast<u16>(view + (read8(gCpu.A4 + PF::kSideIndex) != 0 ? 0x150 : 0x30)));
    setSelf16(S::kFloorY, read16(gCpu.A4 + PF::kFloorY));
    setSelf32(S::kPosY, static_cast<u32>(static_cast<u16>(self16(S::kFloorY) + 8)) << 16);
    setSelf32(S::kVelX, 0);
    setSelf32(S::kAccelX, 0);
    setSelf32(S::kVelY, 0xFFFFC000u);
    setSelf32(S::kAccelY, 0x400);
    setSelf8(S::kSwayCountdown, kSwayFrames);
    setSelf8(S::kSparkCountdown, kSparkEvery);
    // A released slot keeps its old bytes: without this a piece it fails to take would leave a
    // link to whatever object last used the words, and that object would be moved.
    setSelf16(S::kPieceA, 0);
    setSelf16(S::kPieceB, 0);
    // Needs the floor already set and the links already cleared, since it reads the one and fills
    // the others.
    spawnSummonPieces();
    startEffectAnimation(summonAnimations(), 0x11);
    displayEffect();
}
// Its pieces go where it goes: the first takes its x, the second its x and y.
void piecesFollow() {
    // A link word of 0 means the piece was not taken. The first piece gets no y here, so it stays
    // at the floor height given in spawnSummonPieces.
    const BoardAddress a = addressFromWord(self16(S::kPieceA));
    const BoardAddress b = addressFromWord(self16(S::kPieceB));
    if (self16(S::kPieceA) != 0)
        write32(a + S::kPosX, self32(S::kPosX));
    if (self16(S::kPieceB) != 0) {
        write32(b + S::kPosX, self32(S::kPosX));
        write32(b + S::kPosY, self32(S::kPosY));
    }
}
void hover() {
    moveWithAccelerations();
    setSelf8(S::kSwayCountdown, self8(S::kSwayCountdown) - 1);
    if (self8(S::kSwayCountdown) == 0) {
        setSelf8(S::kSwayCountdown, kSwayFrames);
        setSelf32(S::kAccelY, 0u - self32(S::kAccelY));
    }
    piecesFollow();
    setSelf8(S::kSparkCountdown, self8(S::kSparkCountdown) - 1);
    if (static_cast<s8>(self8(S::kSparkCountdown)) < 0) {
        setSelf8(S::kSparkCountdown, kSparkEvery);
        // startSpark uses only bits 4 to 6 of this value, so the random byte comes down to one of
        // eight directions.
        gCpu.D0 = randomByte() & 0x7E;
        spawnSummonSpark();
    }
    stepEffectAnimation();
}
void hoverUntilCue() {
    hover();
    if (self8(S::kFrameByte35) == 0)
        return;
    nextSubState();
    write8(gCpu.A4 + PF::kEffectCue, 1);
}
void burst() {
    hover();
    if (self8(S::kAnimationEnded) == 0)
        return;
    nextSubState();
    write8(gCpu.A4 + PF::kEffectCue, 0xFF);
    // Replaces the hover speeds: 2.0 a frame along the facing, gaining 1/32 each frame, and a
    // vertical speed that starts at 0 and gains 1/8.
    setSelf32(S::kVelX, alongFacing(0x20000));
    setSelf32(S::kAccelX, alongFacing(0x800));
    setSelf32(S::kVelY, 0);
    setSelf32(S::kAccelY, 0x2000);
    spawnSummonSparkRing();
}
void leave() {
    moveWithAccelerations();
    piecesFollow();
    // One unsigned test covers both sides: x may lie from 0x40 before the view's x to 0x1C0 past
    // it. At -0x41 the sum wraps to 0xFFFF and exceeds the limit.
    if (static_cast<u16>(self16(S::kX) - frameBlockX() + 0x40) > 0x200)
        setRoutine(4);
}
constexpr Routine kSummonedSteps[] = {&hoverUntilCue, &burst, &leave};
constexpr RoutineTable kSummonedStepTable{kSummonedSteps, "effect type 34 subtype 0 sub-states"};
void runSummoned() {
    kSummonedStepTable.jump(self8(S::kSubState));
    displayEffectIfOnScreen();
}

// --- subtypes 2 and 4: its pieces, while it lasts ---
void startPiece() {
    // Sets no position; that comes from spawnSummonPieces and from piecesFollow on the summoned
    // object.
    advanceRoutine();
    copyFromOwner();
    setSelf8(S::kDisplayPriority, 6);
    startEffectAnimation(summonAnimations(), self8(S::kObjectSubtype) == 2 ? 0x12 : 0x13);
}
void runPiece() {
    if (read8(gCpu.A4 + S::kActive) == 0)
        return setRoutine(4);
    stepEffectAnimation();
    displayEffectIfOnScreen();
}

// --- subtype 6: a spark it sheds ---
void startSpark() {
    advanceRoutine();
    copyFromOwner();
    setSelf16(S::kSpriteAttributeOr2, 0x6000);
    // Has to follow copyFromOwner, which writes the same word and would undo the zero.
    setSelf16(S::kPaletteMode, 0);
    // Direction 0x5E gives row 5, so the velocities are read at byte 80 and the offset at byte 20
    // of their tables.
    const u32 row = (self8(S::kDirection) & 0x70) / 16;
    const BoardAddress velocities = moveEffectsData(M::kSparkVelocityTable + 16 * row);
    const BoardAddress offset = moveEffectsData(M::kSparkOffsetTable + 4 * row);
    setSelf32(S::kVelX, alongFacing(read32(velocities)));
    setSelf32(S::kAccelX, alongFacing(read32(velocities + 4)));
    setSelf32(S::kVelY, read32(velocities + 8));
    setSelf32(S::kAccelY, read32(velocities + 12));
    const BoardAddress owner = gCpu.A4;
    // The 0x18 is taken off before mirroring, so it changes side with the facing. The height
    // counts from the owner's floor, not from its swaying y.
    const s16 dx = static_cast<s16>(read16(offset) - 0x18);
    const s16 floor = static_cast<s16>(read16(owner + S::kFloorY));
    setSelf32(S::kPosX, static_cast<u32>(static_cast<u16>(read16(owner + S::kX) + (facesRight() ? dx : -dx)))
                            << 16);
    setSelf32(S::kPosY, static_cast<u32>(static_cast<u16>(floor + static_cast<s16>(read16(offset + 2))))
                            << 16);
    // Compared as signed words. A spark with a smaller y than the floor gets priority 2 and
    // animation 0x16, the others 4 and 0x15.
    const bool below = static_cast<s16>(self16(S::kY)) < floor;
    setSelf8(S::kDisplayPriority, below ? 2 : 4);
    startEffectAnimation(effectsData(EffectsData::kEffectAnimationTable), below ? 0x16 : 0x15);
}
void runSpark() {
    moveWithAccelerations();
    if (self8(S::kAnimationEnded) != 0)
        return setRoutine(4);
    // Movement runs every frame, but animation and display only when the two counters add up to an
    // odd number. Sparks whose loop counters differ by one therefore show on opposite frames.
    if (((byteAt(WorkRamGlobals::kBattleFrameCounter) + byteAt(WorkRamGlobals::kObjectLoopCounter)) & 1) == 0)
        return;
    stepEffectAnimation();
    displayEffectIfOnScreen();
}

constexpr char kPartName[] = "effect type 34 part";
constexpr Routine kSubtypes[] = {&runEffectRows<kPartName, &startSummoned, &runSummoned>,
                                 &runEffectRows<kPartName, &startPiece, &runPiece>,
                                 &runEffectRows<kPartName, &startPiece, &runPiece>,
                                 &runEffectRows<kPartName, &startSpark, &runSpark>};
constexpr RoutineTable kSubtypeTable{kSubtypes, "effect type 34 subtypes"};

} // namespace summon
} // namespace

void runEffectType34() {
    using namespace summon;
    loadEffectOwner();
    // Kept from before the jump, so the check below sees the value the jump used. Valid subtypes
    // are the even numbers below 8.
    const u8 subtype = self8(SummonField::kObjectSubtype);
    kSubtypeTable.jump(subtype);
    if (subtype >= 2 * kSubtypeTable.count() || (subtype & 1) != 0)
        releaseEffectObject(); // counted: no such subtype
}

void spawnEffect34() {
    using namespace summon;
    // On success the result is the low word of A6, sign-extended: 0x8400 gives -31744.
    if (takeOwnedEffect(kType, 0))
        gCpu.flagResult = static_cast<s32>(static_cast<s16>(wordFromAddress(gCpu.A6)));
}

void spawnSummonPieces() {
    using namespace summon;
    // The second piece is tried only once the first is taken, so the second link is never set
    // alone.
    if (!takeOwnedEffect(kType, 2))
        return;
    setSelf16(SummonField::kPieceA, wordFromAddress(gCpu.A4));
    write32(gCpu.A4 + SummonField::kPosY, static_cast<u32>(self16(SummonField::kFloorY)) << 16);
    if (takeOwnedEffect(kType, 4))
        setSelf16(SummonField::kPieceB, wordFromAddress(gCpu.A4));
}

void spawnSummonSpark() {
    using namespace summon;
    // Read before the object is taken, so the direction does not depend on what that call does to
    // D0. With no free slot the spark is dropped.
    const u8 direction = lowByte(gCpu.D0);
    if (takeOwnedEffect(kType, 6))
        write8(gCpu.A4 + SummonField::kDirection, direction);
}

void spawnSummonSparkRing() {
    for (u32 n = 0; n < summon::kRingSparks; ++n) {
        // Runs from 0x70 down to 0, one spark for each of the eight table rows.
        gCpu.D0 = 0x70 - 0x10 * n;
        spawnSummonSpark();
    }
}

} // namespace board
