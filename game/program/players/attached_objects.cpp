/*
 * Walks the attached slots through a table indexed by object type, and supplies the helpers and
 * data tables that the type routines share. State passes through the registers in gCpu: A6 holds
 * the slot being run, runAttachedSteps loads A4 with its owner, and A0 and D0 carry a table and an
 * index to the animation starters. Removal has a fixed order, first the owner's link word that
 * names the slot, then the slot itself. The table getters read the players data section, where
 * writeAttachedData lays down neutral content, so that section must be written before a part is
 * shown.
 */
#include "game/program/base/converted_game_data.h"
#include "game/program/base/player_fields.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/players/attached_local.h"
#include "game/program/players/neutral_character.h"
#include "game/program/players/players_data.h"
#include "game/program/services/animation_steps.h"
#include "game/program/services/object_pools.h"

namespace board {

namespace {

constexpr s32 kAttachedBase = 0x4800;
constexpr u32 kAttachedSize = 0x80;
constexpr u32 kLinks[] = {ObjectHeader::kCompanion0, ObjectHeader::kCompanion0B, ObjectHeader::kCompanion1,
                          ObjectHeader::kCompanion1B};

const RoutineTable kAttachedTypeTable{kAttachedTypeRows, "AttachedTypeTable"};

// The word is compared first because the owner's link may by now name a different slot, which must
// stay linked.
void clearLinkAt(u32 link) {
    if (read16(gCpu.A4 + link) == wordFromAddress(gCpu.A6))
        write16(gCpu.A4 + link, 0);
}

} // namespace

void runAttachedObjects() {
    gCpu.A6 = workRamGlobal(kAttachedBase);
    setByteAt(WorkRamGlobals::kObjectLoopCounter, kAttachedSlotCount);
    do {
        // The address is kept in a local, so the step to the next slot does not depend on what a
        // type routine leaves in A6.
        const BoardAddress slot = gCpu.A6;
        if (read8(slot + ObjectHeader::kActive) != 0) {
            gCpu.D0 = 0;
            gCpu.D7 = 0;
            // The table takes twice the row number, so type 4 jumps with 8; runAttachedSteps
            // passes kRoutine unscaled, so that byte already counts in twos.
            kAttachedTypeTable.jump(2 * read8(slot + ObjectHeader::kObjectType));
        }
        gCpu.A6 = slot + kAttachedSize;
        setByteAt(WorkRamGlobals::kObjectLoopCounter, byteAt(WorkRamGlobals::kObjectLoopCounter) - 1);
    } while (byteAt(WorkRamGlobals::kObjectLoopCounter) != 0);
}

void runAttachedSteps(const RoutineTable& steps) {
    // A4 is loaded before the jump because the steps and the link helpers reach the owner through
    // it.
    gCpu.A4 = addressFromWord(self16(ObjectHeader::kOwner));
    steps.jump(self8(ObjectHeader::kRoutine));
}

void deleteAttachedLinkedAt(u32 link) {
    clearLinkAt(link);
    releaseAttachedObject();
}

void deleteAttachedSearchingLinks() {
    for (const u32 link : kLinks) {
        if (read16(gCpu.A4 + link) == wordFromAddress(gCpu.A6)) {
            write16(gCpu.A4 + link, 0);
            break;
        }
    }
    releaseAttachedObject();
}

// Called by a run step to free the slot in the same frame, without passing through the advance and
// delete steps.
void releaseAttachedNow(u32 link) {
    deleteAttachedLinkedAt(link);
}

void copyOwnerForFramePart() {
    setSelf32(ObjectHeader::kSpriteAttributeOr, owner32(ObjectHeader::kSpriteAttributeOr));
    // This overwrites the subtype with the owner's character slot, the value ownerLeftSlot later
    // compares; a type that uses its subtype must save it before the call.
    setSelf8(ObjectHeader::kObjectSubtype, owner8(PlayerField::kCharacterSlot));
    setSelf16(ObjectHeader::kPaletteMode, owner16(ObjectHeader::kPaletteMode));
    setSelf8(ObjectHeader::kCoordinateFrame, owner8(ObjectHeader::kCoordinateFrame));
    setSelf8(Attached::kPartShown, 0);
}

bool ownerLeftSlot() {
    // Hidden first on both paths, so a part stays off screen unless later code in the frame shows
    // it again.
    setSelf8(ObjectHeader::kOnScreen, 0);
    if (owner8(PlayerField::kCharacterSlot) == self8(ObjectHeader::kObjectSubtype))
        return false;
    advanceAttachedObject();
    return true;
}

void showPartAnimation(u8 p, BoardAddress table) {
    if (p == self8(Attached::kPartShown))
        return stepAnimation();
    setSelf8(Attached::kPartShown, p);
    gCpu.A0 = table;
    gCpu.D0 = p;
    startAnimationByIndexEntry();
}

void placeOnOwner() {
    setSelf16(ObjectHeader::kX, owner16(ObjectHeader::kX));
    setSelf16(ObjectHeader::kY, owner16(ObjectHeader::kY));
    setSelf8(ObjectHeader::kFacing, owner8(ObjectHeader::kFacing));
    setSelf8(ObjectHeader::kOnScreen, 1);
}

u16 twoPartEntry(u32 column) {
    const u16 word = ownerFrameWord(kFirstPart);
    // A row is two words, so word 3 with column 1 reads at offset 4 * 3 + 2 = 14. A word past the
    // table yields 0, which callers take as nothing to show.
    if (word >= kTwoPartRows) {
        failProgramInvariant("part word past twoPartAnimationTable", word);
        return 0;
    }
    return read16(twoPartAnimationTable() + 4u * word + 2u * column);
}

BoardAddress attachedAnimationTable(u32 type, u32 which) {
    return read32(playersData(PlayersData::kAttachedAnimationTables) + kAttachedTableRowSize * type +
                  4 * which);
}
BoardAddress attachedOffsetTable() {
    return playersData(PlayersData::kAttachedOffsetTable);
}
BoardAddress projectilePartAnimationTable() {
    return playersData(PlayersData::kProjectilePartAnimationTable);
}
BoardAddress twoPartAnimationTable() {
    return playersData(PlayersData::kTwoPartAnimationTable);
}
BoardAddress itemDropOffsetTable(u32 column) {
    return playersData(PlayersData::kItemDropOffsets + 4 * kItemDropOffsetRows * column);
}
BoardAddress meterPositionTable() {
    return playersData(PlayersData::kMeterPositions);
}
BoardAddress meterDigitSpriteTable() {
    return playersData(PlayersData::kMeterDigitSprites);
}

void writeAttachedData() {
    constexpr u32 base = kPlayersDataSectionOffset;
    // Neutral: every part number of every type plays one 3-frame animation of the blank picture,
    // and type 9's offsets are zero.
    const u32 neutral = PlayersData::kAttachedNeutralAnimations;
    constexpr u32 kNumbers = 256, kFrames = 3;
    // Each of the 256 index words holds 512, the distance from the table's start to the frames
    // behind it, so whatever number is looked up leads to the same three frames.
    for (u32 n = 0; n < kNumbers; ++n)
        writeConvertedWord(base + neutral + 2 * n, static_cast<u16>(2 * kNumbers));
    for (u32 f = 0; f < kFrames; ++f) {
        const u32 frame = base + neutral + 2 * kNumbers + AnimationFrame::kSize * f;
        writeConvertedByte(frame + AnimationFrame::kDuration, kNeutralFrameDuration);
        writeConvertedByte(frame + AnimationFrame::kControl, f + 1 == kFrames ? AnimationFrame::kEnd : 0);
        writeConvertedLong(frame + AnimationFrame::kData, playersData(NeutralCharacter::kBlankSprite));
    }
    for (u32 type = 0; type < kAttachedTypeCount; ++type)
        for (u32 which = 0; which < kAttachedTablesPerType; ++which)
            writeConvertedLong(base + PlayersData::kAttachedAnimationTables + kAttachedTableRowSize * type +
                                   4 * which,
                               playersData(neutral));
    // The projectile's two parts: part 0 plays p + 3, part 1 p + 15 of type 0's table.
    for (u32 p = 1; p < kProjectilePartRows; ++p) {
        // Row p = 2 gets 5 and 17. Row 0 is not written, as type 31 returns on part 0 before it
        // reads the table.
        writeConvertedByte(base + PlayersData::kProjectilePartAnimationTable + 2 * p, static_cast<u8>(p + 3));
        writeConvertedByte(base + PlayersData::kProjectilePartAnimationTable + 2 * p + 1,
                           static_cast<u8>(p + 15));
    }
    // twoPartAnimationTable stays zero: neutral, those parts stay hidden; so do the item drop
    // offsets: an item leaves where its part is.
    // The meter: neutral places low on each side's half, and the text font's glyphs "0" to "9"
    // and "A" for the eleven steps of a digit.
    constexpr u16 kMeterPlaces[kMeterSideRows][2] = {{48, 72}, {320, 72}, {48, 72}, {320, 72}};
    for (u32 side = 0; side < kMeterSideRows; ++side) {
        writeConvertedWord(base + PlayersData::kMeterPositions + 4 * side, kMeterPlaces[side][0]);
        writeConvertedWord(base + PlayersData::kMeterPositions + 4 * side + 2, kMeterPlaces[side][1]);
    }
    constexpr u16 kFontTiles = 0x6E80, kFontPalette = 0x1F;
    for (u32 step = 0; step < kMeterSteps; ++step) {
        // Step 3 gives tile 0x6E80 + 0x33 = 0x6EB3, and step 10 gives 0x6E80 + 0x41 = 0x6EC1.
        const u16 glyph = static_cast<u16>(step < 10 ? '0' + step : 'A');
        writeConvertedWord(base + PlayersData::kMeterDigitSprites + 4 * step, kFontTiles + glyph);
        writeConvertedWord(base + PlayersData::kMeterDigitSprites + 4 * step + 2, kFontPalette);
    }
}

} // namespace board
