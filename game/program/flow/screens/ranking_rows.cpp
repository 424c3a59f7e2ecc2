/*
 * Shows one ranking table as a chain of rows that starts at the last place and ends at the first.
 * Each row is a large object with its own copy of the sprite frame, whose tiles are filled from
 * its ranking entry. As the layer scrolls, a row that has risen far enough creates the one ranked
 * above it, and is released near the top; the first-place row stops there instead. A6 is the
 * running row throughout, A4 a newly taken object and A3 the scroll layer's block.
 * kRankingShownTable must hold the table's address before a row is set up.
 */
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effect_object.h"
#include "game/program/flow/displays/large_objects.h"
#include "game/program/flow/screens/ranking.h"
#include "game/program/flow/screens/screen_data.h"
#include "game/program/flow/screens/select_screens.h"
#include "game/program/services/object_frame_blocks.h"
#include "game/program/services/object_header.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/services_local.h"

#include <algorithm>

namespace board {

namespace {

// Subtypes, routines and sub-states step by two, so 0 and 2 select the first and second entries of
// a routine table.
constexpr u8 kOrdinaryRow = 0;
constexpr u8 kFirstPlaceRow = 2;

u8 r8(u32 field) {
    return read8(gCpu.A6 + field);
}
void setR8(u32 field, u32 value) {
    write8(gCpu.A6 + field, static_cast<u8>(value));
}
s16 rowY() {
    return static_cast<s16>(read16(gCpu.A6 + ObjectHeader::kY));
}
// The first scroll layer's block (coordinate frame 4): its whole y.
s16 layerY() {
    // Leaves the block in A3, chosen by the row's coordinate frame, so setUpRow has to store frame
    // 4 before anything asks for the layer's position.
    getObjectFrameBlock();
    return static_cast<s16>(read16(gCpu.A3 + ScrollLayerField::kShownY));
}
void setRowTile(u32 field, u16 tile) {
    write16(gCpu.A6 + field, tile);
}

// Two type-0x23 effects for this row; stops at the first the pool cannot give.
void takeRowEffects(u8 first, u8 second, bool withRank) {
    const BoardAddress row = gCpu.A6;
    for (u8 subtype : {first, second}) {
        if (!takeScreenEffect(0x23, subtype))
            break;
        write16(gCpu.A4 + EffectField::kOwner, wordFromAddress(row));
        if (withRank)
            write8(gCpu.A4 + EffectField::kSpawnVariant, read8(row + RankingRowField::kRank));
    }
    // Callers go on using A6 as the row after the effects are taken.
    gCpu.A6 = row;
}

// Fills the seven value tiles according to the entry's own kind byte: a score for kinds below 3,
// otherwise a win streak.
void writeValue(BoardAddress entry) {
    const u8 kind = read8(entry + RankingEntry::kKind);
    if (kind < 3) {
        const u32 score = read32(entry + RankingEntry::kScore);
        bool leading = true;
        for (u32 d = 0; d < 7; ++d) {
            // Takes BCD digits from the seventh down to the lowest; the top digit of the long is
            // not shown. A score of 0x00012300 gives blank, blank, 1, 2, 3, 0, 0.
            const u32 digit = score >> (4 * (6 - d)) & 15;
            // The last digit always ends the blanking, so a score of zero still shows one 0.
            if (digit != 0 || d == 6)
                leading = false;
            setRowTile(RankingRowField::kValueTiles + 4 * d,
                       leading ? kRowBlankTile : static_cast<u16>(kRowDigitTile + digit));
        }
        return;
    }
    // The streak is a binary byte, not BCD, hence the divisions. A streak of 25 gives blank, 2, 5,
    // and a streak of 7 gives blank, blank, 7; four fixed tiles fill the remaining positions.
    const u32 streak = read8(entry + RankingEntry::kStreak);
    const u32 tens = streak / 10 % 10;
    setRowTile(RankingRowField::kValueTiles, kRowBlankTile);
    setRowTile(RankingRowField::kValueTiles + 4,
               tens == 0 ? kRowBlankTile : static_cast<u16>(kRowDigitTile + tens));
    setRowTile(RankingRowField::kValueTiles + 8, static_cast<u16>(kRowDigitTile + streak % 10));
    static constexpr u16 kWins[4] = {0x3D0, 0x3C2, 0x3C7, 0x3CC};
    for (u32 k = 0; k < 4; ++k)
        setRowTile(RankingRowField::kValueTiles + 12 + 4 * k, kWins[k]);
}

void buildRankingRowFrame() {
    const BoardAddress row = gCpu.A6;
    // The frame lies inside the row object, so each row can hold different tiles. The template has
    // to be copied first, as the copy would overwrite tiles already set.
    write32(row + ObjectHeader::kFramePointer, row + RankingRowField::kFrame);
    for (u32 b = 0; b < kRowTemplateSize; b += 2)
        write16(row + RankingRowField::kFrame + b, read16(screenData(kRowTemplateOffset) + b));
    // Clamped to 28, the last entry of a table, so a larger rank cannot read past it.
    const u32 rank = std::min<u32>(r8(RankingRowField::kRank), RankingTables::kEntries - 1);
    const BoardAddress entry =
        read32(wramAddress(WorkRamGlobals::kRankingShownTable)) + RankingTables::kEntrySize * rank;
    // The mark moves from the entry to the row and is cleared in the table, so an entry is singled
    // out only the first time its row is built.
    setR8(RankingRowField::kNewEntry, read8(entry + RankingEntry::kNewRank));
    write8(entry + RankingEntry::kNewRank, 0);
    // Labels are 8 bytes apart, of which the first three words are used.
    const BoardAddress label = screenData(kRowRankLabelTableOffset) + 8 * rank;
    for (u32 k = 0; k < 3; ++k)
        setRowTile(RankingRowField::kRankTiles + 4 * k, read16(label + 2 * k));
    for (u32 k = 0; k < 3; ++k) {
        // Codes above 48 are treated as an empty position, which keeps both letter lookups within
        // the name codes. Only the first three of the four codes are shown.
        const u32 letter = std::min<u32>(read8(entry + RankingEntry::kName + k), kNameEmpty);
        setRowTile(RankingRowField::kLetterTiles + 8 * k,
                   read16(screenData(kRowUpperLetterTableOffset) + 2 * letter));
        setRowTile(RankingRowField::kLetterTiles + 8 * k + 4,
                   read16(screenData(kRowLowerLetterTableOffset) + 2 * letter));
    }
    writeValue(entry);
    // The setting byte picks one of two name tables, each 64 bytes: 32 words, matching the mask of
    // 31 on the character.
    const u32 table = read8(wramAddress(WorkRamGlobals::kSettingRecord)) != 0 ? 1 : 0;
    const u32 character = read8(entry + RankingEntry::kCharacter) & 31;
    setRowTile(RankingRowField::kNameTile,
               read16(screenData(kRowNameTileTablesOffset) + 64 * table + 2 * character));
}

// First routine of both subtypes: places the row below the top of the layer by 0x104, takes its
// effects and builds its frame, then hands over to the running routine.
void setUpRow() {
    if (r8(ObjectHeader::kObjectSubtype) == kFirstPlaceRow) {
        write8(wramAddress(WorkRamGlobals::kRankingScrollState), 0xFF);
        write8(wramAddress(WorkRamGlobals::kLowerState2), 0x78);
    }
    setR8(ObjectHeader::kRoutine, 2);
    setR8(ObjectHeader::kOnScreen, 1);
    setR8(ObjectHeader::kDisplayPriority, 2);
    setR8(ObjectHeader::kCoordinateFrame, 4);
    write16(gCpu.A6 + ObjectHeader::kSpriteAttributeOr, 0xE000);
    write16(gCpu.A6 + ObjectHeader::kSpriteAttributeOr2, 0x2000);
    setR8(ObjectHeader::kFacing, 0);
    setR8(ObjectHeader::kPaletteMode, 0xFF);
    setR8(ObjectHeader::kPaletteNumber, 0);
    setR8(RankingRowField::kNewEntry, 0);
    getObjectFrameBlock();
    const u16 x = static_cast<u16>(read16(gCpu.A3 + ScrollLayerField::kShownX) + 0xE0);
    const u16 y = static_cast<u16>(read16(gCpu.A3 + ScrollLayerField::kShownY) + 0x104);
    setLargeObjectPosition(gCpu.A6, x, y);
    write16(gCpu.A6 + RankingRowField::kSlideSpeed, static_cast<u16>(-8));
    takeRowEffects(0, 2, true);
    buildRankingRowFrame();
    // This test must follow buildRankingRowFrame, which sets the new-entry mark. The offset equals
    // the whole slide: 0x30 frames at 8 pixels are 0x180. A first-place row is never offset, since
    // its sub-states have no slide.
    if (r8(ObjectHeader::kObjectSubtype) == kOrdinaryRow && r8(RankingRowField::kNewEntry) != 0)
        write16(gCpu.A6 + ObjectHeader::kX, static_cast<u16>(x + 0x180));
}

// Flips the palette number between 0 and 0x10 on each call for a new entry; slideIn and approach
// set it back to 0 when they finish, so the row does not stay on the alternate palette.
void blink() {
    if (r8(RankingRowField::kNewEntry) != 0)
        setR8(ObjectHeader::kPaletteNumber, r8(ObjectHeader::kPaletteNumber) ^ 0x10);
}

// Waits until the row is at most 0xD8 below the layer's top. Having started at 0x104, it has then
// risen 0x2C, or 44 pixels, which sets the spacing between rows.
void waitToSpawnNext() {
    if (rowY() > layerY() + 0xD8)
        return;
    setR8(RankingRowField::kSubState, 4);
    const BoardAddress row = gCpu.A6;
    const u8 rank = r8(RankingRowField::kRank);
    if (rank != 0) { // the chain ends at the first place
        createRankingRow();
        if (gCpu.flagResult != 0) {
            // Overrides the defaults of createRankingRow. A row of rank 1 creates rank 0 with the
            // first-place subtype; the others create ordinary rows.
            write8(gCpu.A4 + ObjectHeader::kObjectSubtype, rank - 1 == 0 ? kFirstPlaceRow : kOrdinaryRow);
            write8(gCpu.A4 + RankingRowField::kRank, rank - 1);
        }
        // A6 must be the current row again before its own fields are read and written below.
        gCpu.A6 = row;
    }
    // A new entry replaces sub-state 4 with the slide, and makes the same two global writes as the
    // first-place row does in setUpRow.
    if (r8(RankingRowField::kNewEntry) != 0) {
        setR8(RankingRowField::kSubState, 2);
        write8(wramAddress(WorkRamGlobals::kRankingScrollState), 0xFF);
        write8(wramAddress(WorkRamGlobals::kLowerState2), 0x78);
        setR8(RankingRowField::kSlide, 0x30);
    }
}

void slideIn() {
    blink();
    write16(gCpu.A6 + ObjectHeader::kX, static_cast<u16>(read16(gCpu.A6 + ObjectHeader::kX) +
                                                         read16(gCpu.A6 + RankingRowField::kSlideSpeed)));
    setR8(RankingRowField::kSlide, r8(RankingRowField::kSlide) - 1);
    if (r8(RankingRowField::kSlide) != 0)
        return;
    setR8(RankingRowField::kSubState, 4);
    setR8(ObjectHeader::kPaletteNumber, 0);
}

// Within 4 pixels of the layer's top the row moves to routine 4, leaveRow, which releases it.
void leaveAtTheTop() {
    if (layerY() + 4 >= rowY())
        setR8(ObjectHeader::kRoutine, 4);
}

constexpr Routine kOrdinarySubRows[] = {&waitToSpawnNext, &slideIn, &leaveAtTheTop};
constexpr RoutineTable kOrdinarySubStates{kOrdinarySubRows};

// Runs each frame until the layer's top is within 0x30 of the row, then fixes the row at exactly
// that distance, so a scroll step that overshoots does not shift its final place. Sub-state 4 then
// does nothing, and the row stays.
void approach() {
    blink();
    if (layerY() + 0x30 < rowY())
        return;
    setR8(RankingRowField::kSubState, 4);
    write16(gCpu.A6 + ObjectHeader::kY, static_cast<u16>(layerY() + 0x30));
    write8(wramAddress(WorkRamGlobals::kRankingScrollState), 1);
    setR8(ObjectHeader::kPaletteNumber, 0);
}

// Does the one-time work, then runs approach in the same frame. Sub-state 2 is stored first
// because approach may already advance it to 4.
void startFinalApproach() {
    setR8(RankingRowField::kSubState, 2);
    write8(wramAddress(WorkRamGlobals::kSelectEnded), 0xFF);
    takeRowEffects(4, 0x0A, false);
    approach();
}

constexpr Routine kFirstPlaceSubRows[] = {&startFinalApproach, &approach, &doNothing};
constexpr RoutineTable kFirstPlaceSubStates{kFirstPlaceSubRows};

void ordinaryRunning() {
    kOrdinarySubStates.jump(r8(RankingRowField::kSubState));
}
void firstPlaceRunning() {
    kFirstPlaceSubStates.jump(r8(RankingRowField::kSubState));
}
void leaveRow() {
    setR8(ObjectHeader::kRoutine, 6);
    releaseLargeObject();
}

// Routines 0, 2, 4 and 6: set up, run, leave, release. The two subtypes differ only in the running
// routine.
constexpr Routine kOrdinaryRows[] = {&setUpRow, &ordinaryRunning, &leaveRow, &releaseLargeObject};
constexpr Routine kFirstPlaceRows[] = {&setUpRow, &firstPlaceRunning, &leaveRow, &releaseLargeObject};
constexpr RoutineTable kOrdinaryStates{kOrdinaryRows};
constexpr RoutineTable kFirstPlaceStates{kFirstPlaceRows};

void ordinaryRow() {
    dispatchLargeObjectState(kOrdinaryStates);
}
void firstPlaceRow() {
    dispatchLargeObjectState(kFirstPlaceStates);
}
constexpr Routine kSubtypeRows[] = {&ordinaryRow, &firstPlaceRow};
constexpr RoutineTable kRowSubtypes{kSubtypeRows};

} // namespace

// On failure A4 is put back as the caller had it. On success the row gets the defaults for the
// start of the chain, which waitToSpawnNext replaces for later rows.
void createRankingRow() {
    const BoardAddress before = gCpu.A4;
    takeLargeObject();
    if (gCpu.flagResult == 0) {
        gCpu.A4 = before;
        return;
    }
    write8(gCpu.A4 + ObjectHeader::kActive, 1);
    write8(gCpu.A4 + ObjectHeader::kObjectType, kLargeRankingRow);
    write8(gCpu.A4 + ObjectHeader::kObjectSubtype, kOrdinaryRow);
    // Ranks count from 0 and the last entry is the spare, so a count of 29 starts the chain at
    // rank 27.
    write8(gCpu.A4 + RankingRowField::kRank,
           static_cast<u8>(read16(wramAddress(WorkRamGlobals::kRankingCountInUse)) - 2));
    gCpu.flagResult = 1;
}

void runRankingRow() {
    kRowSubtypes.jump(r8(ObjectHeader::kObjectSubtype));
}

} // namespace board
