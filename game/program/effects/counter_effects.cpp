/*
 * Shows a one- or two-digit count over a player and rebuilds it whenever the count changes.
 * runEffectType23 loads the player into A4 and jumps on the routine byte through set-up, running,
 * ending and release, with A6 holding the counter throughout. While running, the counter follows
 * the player, then either ends, rebuilds its digits, or steps a sub-state that hangs a part and
 * later blanks the digits. Its animation frame and sprite list live in its own bytes, so
 * buildDigits changes the picture by writing to the object itself.
 */
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effects.h"
#include "game/program/effects/effects_data.h"
#include "game/program/effects/effects_local.h"
#include "game/program/services/animation_steps.h"
#include "game/program/services/object_pools.h"

namespace board {

using namespace effects;

namespace {

using E = EffectField;
using PF = PlayerField;
using D = CharacterEffectsData;

// Type 23: a two-digit counter over a player (A4 = the record at +0x38), with the one-shot parts
// (attached type 30) it hangs on itself while the count holds.
constexpr u32 kShownPlayer = 0x38; // word: the record whose count it shows
constexpr u32 kCycle = 0x3A;       // byte: countdown of the attached parts' cycle
constexpr u32 kShownValue = 0x3B;  // byte: the count shown
constexpr u32 kDigitCount = 0x31;  // byte: 0 emptied, 1 or 2 digits
constexpr u32 kFirstPart = 0x2C;   // words: its two attached parts
constexpr u32 kSecondPart = 0x2E;
constexpr u32 kSpareLong = 0x20; // long and word cleared at set-up
constexpr u32 kSpareWord = 0x24;
constexpr u32 kFrame = 0x60;      // its own animation frame
constexpr u32 kSpriteList = 0x70; // the SpriteFrame the frame names
constexpr u32 kTensTile = 0x7C;
constexpr u32 kOnesTile = 0x7E;
constexpr u16 kEmptyList = 0x0012;        // a kind that draws nothing
constexpr u32 kCount = PF::kTimedDamageA; // byte (and word) of the player: the count
constexpr u32 kPerCount = PF::kTimedDamagePerTick;
constexpr u8 kAttachedOneShot = 30;
constexpr u8 kDigitValues = 24;

void colourByThreat() {
    const BoardAddress player = gCpu.A4;
    // Count times the per-count amount, compared as signed with the player's vitality. With 10 per
    // count and a count of 12, the product 120 exceeds a vitality of 100 and selects 0x1701; at a
    // vitality of 120 the mode stays 0.
    const s32 product =
        static_cast<s32>(read16(player + kPerCount) * static_cast<u32>(read8(player + kCount)));
    setSelf16(E::kPaletteMode, product > static_cast<s16>(read16(player + PF::kVitality)) ? 0x1701 : 0);
}
void placeOverPlayer() {
    const BoardAddress player = gCpu.A4;
    // The mask keeps the index within 32 word entries of the height table.
    const u8 slot = read8(player + PF::kCharacterSlot) & 31;
    setSelf16(E::kX, read16(player + E::kX));
    setSelf16(E::kY, static_cast<u16>(read16(player + E::kY) +
                                      read16(effectsData(D::kCounterHeightTable + 2u * slot))));
}
void buildDigits() {
    u8 value = self8(kShownValue);
    // The digit table is read for values up to 23 only. The cap applies to the local copy, so
    // kShownValue keeps the real count and runCounter does not see a change again on the next
    // frame.
    if (value >= kDigitValues) {
        failProgramInvariant("counter value past counterDigitTable", value);
        value = kDigitValues - 1;
    }
    const u8 digits = read8(effectsData(D::kCounterDigitTable + value));
    setSelf8(kCycle, 5);
    // Each table byte packs the tens in its high half and the ones in its low half; doubling makes
    // them byte offsets into a table of words. A byte of 0x12 gives offsets 2 and 4 and two
    // digits, while 0x05 gives 0 and 10 and one digit.
    const u32 tens = (2u * (digits >> 4)) & 0x1E, ones = (2u * (digits & 15)) & 0x1E;
    const bool two = tens != 0;
    setSelf8(kDigitCount, two ? 2 : 1);
    // Rows are 12 bytes, one digit first, then two. The copy fills +0x70 to +0x7B, and the two
    // tile words follow directly at +0x7C and +0x7E.
    const BoardAddress row = effectsData(D::kCounterPieceRows + (two ? 12u : 0u));
    for (u32 k = 0; k < 12; k += 4)
        setSelf32(kSpriteList + k, read32(row + k));
    setSelf16(kTensTile, read16(effectsData(D::kCounterDigitTiles) + tens));
    setSelf16(kOnesTile, read16(effectsData(D::kCounterDigitTiles) + ones));
}
// Hangs a one-shot part (subtype 0 or 1) on the counter, linked at `link`; none when none is free.
void hangPart(u8 subtype, u32 link) {
    // The new object comes back in A4, so the player and the counter are kept here and put back
    // before anything else uses the registers, even when no object was free.
    const BoardAddress counter = gCpu.A6, player = gCpu.A4;
    takeAttachedObject();
    const bool taken = gCpu.flagResult != 0;
    const BoardAddress part = gCpu.A4;
    gCpu.A6 = counter;
    gCpu.A4 = player;
    if (!taken)
        return;
    write8(part + E::kActive, read8(part + E::kActive) + 1);
    write8(part + E::kObjectType, kAttachedOneShot);
    write8(part + E::kObjectSubtype, subtype);
    // endCounter compares this owner word before it touches a linked part.
    write16(part + E::kOwner, wordFromAddress(counter));
    setSelf16(link, wordFromAddress(part));
}
u8 freeAttachedSlots() {
    return read8(workRamGlobal(kObjectPools[kAttachedPool].countByte));
}

void waitToHang() {
    // buildDigits starts the countdown at 5, so the first try falls on the fifth frame. If no
    // attached object is free then, the sub-state stays 0 and the byte wraps, which puts the next
    // try 256 frames later.
    setSelf8(kCycle, self8(kCycle) - 1);
    if (self8(kCycle) != 0 || freeAttachedSlots() < 1)
        return;
    setSelf8(E::kSubState, 2);
    setSelf8(kCycle, 12);
    hangPart(0, kSecondPart);
}
void showHung() {
    setSelf8(kCycle, self8(kCycle) - 1);
    if (self8(kCycle) == 0) {
        // Twelve frames after the part was hung the digits go blank, but the object stays alive so
        // that runCounter can still notice a new count.
        setSelf8(E::kSubState, 4);
        setSelf8(kDigitCount, 0);
        setSelf16(kSpriteList, kEmptyList);
        write8(gCpu.A4 + PF::kPaletteEffect, 0);
    } else if (self8(kCycle) == 6 && read8(gCpu.A4 + kCount) == 0) {
        // runCounter ends the effect on a zero word, so a zero count byte gets here only while the
        // byte beside it is not zero.
        hangPart(1, kFirstPart);
    }
}
void stayEmpty() {}
constexpr Routine kCounterSteps[] = {&waitToHang, &showHung, &stayEmpty};
constexpr RoutineTable kCounterStepTable{kCounterSteps, "effect type 23 sub-states"};

bool countBlocked() {
    return byteAt(WorkRamGlobals::kTimeOver) != 0 || byteAt(WorkRamGlobals::kFightInactive) != 0 ||
           byteAt(WorkRamGlobals::kChallengerInterrupt) != 0;
}
void runCounter() {
    const BoardAddress player = gCpu.A4;
    placeOverPlayer();
    // The end test comes first, so a finished or blocked count is never rebuilt. The object is
    // still displayed on this frame, and endCounter runs on the next.
    if (read16(player + kCount) == 0 || countBlocked()) {
        advanceRoutine();
        write8(player + PF::kPaletteEffect, 0);
    } else if (read8(player + kCount) != self8(kShownValue)) {
        // A new count restarts the cycle from its first sub-state, which also brings back digits
        // that had been blanked.
        setSelf8(E::kSubState, 0);
        setSelf8(kShownValue, read8(player + kCount));
        colourByThreat();
        write8(player + PF::kPaletteEffect, 2);
        buildDigits();
    } else {
        kCounterStepTable.jump(self8(E::kSubState));
    }
    displayEffectIfOnScreen();
}
void startCounter() {
    const BoardAddress player = gCpu.A4;
    const BoardAddress self = gCpu.A6;
    setRoutine(2);
    setSelf8(E::kDisplayPriority, 4);
    setSelf8(E::kFacing, 0);
    setSelf16(E::kPaletteMode, 0);
    setSelf8(E::kCoordinateFrame, read8(player + E::kCoordinateFrame));
    setSelf8(E::kStageYFlag, read8(player + E::kStageYFlag));
    setSelf16(E::kSpriteAttributeOr2, 0x2000);
    setSelf16(E::kSpriteAttributeOr, read16(player + E::kSpriteAttributeOr));
    setSelf32(kSpareLong, 0);
    setSelf16(kSpareWord, 0);
    setSelf8(E::kShowDuringOverride, 1);
    setSelf8(E::kPlayerSide, read8(player + E::kPlayerSide));
    // The frame pointer leads to the object's own frame, whose data pointer leads to its own
    // sprite list; both must be set before the first display.
    setSelf32(E::kFramePointer, self + kFrame);
    setSelf32(kFrame + AnimationFrame::kData, self + kSpriteList);
    colourByThreat();
    placeOverPlayer();
    setSelf8(kShownValue, read8(player + kCount));
    buildDigits();
}
// Its parts remove themselves; its owner forgets it.
void endCounter() {
    const BoardAddress self = gCpu.A6;
    for (const u32 link : {kFirstPart, kSecondPart}) {
        const u16 part = self16(link);
        if (part == 0)
            continue;
        const BoardAddress p = addressFromWord(part);
        // A linked slot may by now belong to another object, so only a part that still names this
        // counter as owner is sent to routine 6.
        if (read16(p + E::kOwner) == wordFromAddress(self)) {
            write8(p + E::kRoutine, 6);
            setSelf16(link, 0);
        }
    }
    const BoardAddress owner = ownerOf(self);
    // The owner's link is cleared only if it still points here, which leaves a newer effect's link
    // alone.
    if (read16(owner + E::kOwner) == wordFromAddress(self))
        write16(owner + E::kOwner, 0);
    advanceRoutine();
}
constexpr Routine kCounterRows[] = {&startCounter, &runCounter, &endCounter, &releaseEffectObject};
constexpr RoutineTable kCounterTable{kCounterRows, "effect type 23"};

} // namespace

void runEffectType23() {
    gCpu.A4 = addressFromWord(self16(kShownPlayer));
    kCounterTable.jump(self8(E::kRoutine));
}

} // namespace board
