/*
 * Places a player's score and win streak in ranking tables, takes a name for them, and shows a
 * table on a scrolling screen. Name entry steps through kEntryStep on the record in A6: the
 * entries are inserted first with a placeholder name, input then runs until the name or the time
 * ends, and the final name is written over the placeholder. The ranks kept in the record lead back
 * to those entries. The screen runs separately on kMatchState, and the kNewRank bytes left by the
 * insertion decide which table it opens with.
 */
#include "game/program/flow/screens/ranking.h"
#include "game/program/base/object_records.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/stage_layers.h"

#include "game/program/base/address_space.h"
#include "game/program/base/board_memory.h"
#include "game/program/base/cpu_registers.h"
#include "game/program/base/player_fields.h"
#include "game/program/base/record_access.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/effects/effect_type_fields.h"
#include "game/program/effects/effects.h"
#include "game/program/flow/displays/large_objects.h"
#include "game/program/flow/displays/object_display_list.h"
#include "game/program/flow/flow_stand_ins.h"
#include "game/program/flow/palettes/palette_fade.h"
#include "game/program/flow/palettes/palette_loads.h"
#include "game/program/flow/play/object_resets.h"
#include "game/program/flow/play/player_entry.h"
#include "game/program/flow/screens/screen_clears.h"
#include "game/program/flow/screens/screen_data.h"
#include "game/program/flow/screens/select_screens.h"
#include "game/program/flow/tasks/main_game_task.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/player_records.h"
#include "game/program/services/sound_requests.h"

#include "game/program/players/attached_objects.h"
#include <algorithm>

namespace board {

using RT = RankingTables;
using RE = RankingEntry;

namespace {

using NF = PlayerField;

constexpr u16 kIdleFrames = 600;
constexpr u16 kEntryFrames = 2400;
// One past the 28 places an insertion can give, so it sorts after every real rank.
constexpr u8 kNotPlaced = 29;

BoardAddress rankingTable(u32 kind) {
    return wramAddress(WorkRamGlobals::kRankingRecords) + kind * RT::kTableSize;
}
BoardAddress entryAt(BoardAddress table, u32 i) {
    return table + i * RT::kEntrySize;
}
// Levels -1, 0 and 1 give kinds 0, 1 and 2 for the score. The streak tables use the same value
// plus 3.
u32 levelKind() {
    const s8 level = static_cast<s8>(self8(PlayerField::kChosenLevel));
    return level < 0 ? 0 : level == 0 ? 1 : 2;
}
BoardAddress otherSideRecord() {
    return self8(PlayerField::kSideIndex) == 0 ? recordAt(1) : recordAt(0);
}
u16 countInUse() {
    return wordAt(WorkRamGlobals::kRankingCountInUse);
}

// The placing shared by both tables: `value` reads an entry's key, `newValue` the record's,
// `copied` the bytes moved down, `rankField` where the rank goes.
template <typename Value> void insertEntry(u32 kind, Value value, u32 newValue, u32 copied, u32 rankField) {
    const BoardAddress table = rankingTable(kind);
    const u8 character = self8(PlayerField::kChosenSlot);
    s32 found = -1;
    // Searches from the bottom for the character's lowest entry. That entry is the one given up,
    // so an insertion never changes how many entries a character holds.
    for (s32 i = 27; i >= 0; --i)
        if (read8(entryAt(table, static_cast<u32>(i)) + RE::kCharacter) == character) {
            found = i;
            break;
        }
    u8 rank = kNotPlaced;
    // A character missing from the table, or a value below its lowest entry, is not placed. Entry
    // 28 takes the mark instead, which lies outside the places searched above.
    if (found < 0 || newValue < value(entryAt(table, static_cast<u32>(found)))) {
        write8(entryAt(table, 28) + RE::kNewRank, kNotPlaced);
    } else {
        u32 i = static_cast<u32>(found);
        // Moves better places down into the gap until a larger value stops it; a tie goes to the
        // newcomer. With 3000 replacing entry 5 below 5000, 3000 and 2000 at 2, 3 and 4, entries 4
        // and 3 move down and the new one lands at 3, rank 4.
        for (; i > 0 && newValue >= value(entryAt(table, i - 1)); --i)
            for (u32 b = 0; b < copied; ++b)
                write8(entryAt(table, i) + b, read8(entryAt(table, i - 1) + b));
        const BoardAddress entry = entryAt(table, i);
        write32(entry + RE::kScore, read32(gCpu.A6 + NF::kRankedScore));
        // Shown until writeNameInto puts the entered name over it.
        static constexpr u8 kPlaceholder[4] = {2, 0, 15, kNameBlank};
        for (u32 k = 0; k < 4; ++k)
            write8(entry + RE::kName + k, kPlaceholder[k]);
        for (u32 k = 0; k < 4; ++k)
            write8(entry + RE::kCharacter + k, self8(PlayerField::kChosenSlot + k));
        // Ranks count from 1, so that 0 can mean that a side has none.
        rank = static_cast<u8>(i + 1);
        write8(entry + RE::kNewRank, rank);
    }
    setSelf8(rankField, rank);
    // The other side's entry, if it lies at or below this one, moved down a place. An unplaced
    // side stays unplaced.
    const BoardAddress other = otherSideRecord();
    const u8 otherRank = read8(other + rankField);
    if (otherRank != 0 && otherRank >= rank && otherRank < kNotPlaced)
        write8(other + rankField, otherRank + 1);
}

u8 cursor() {
    return self8(NF::kNameCursor);
}
u8 codeAt(u32 position) {
    return self8(NF::kRankedName + position);
}
void setCodeAt(u32 position, u8 code) {
    setSelf8(NF::kRankedName + position, code);
}

// Writes four words for one sprite and moves A4 on by 8. A4 must already point into the sprite
// list.
void appendNameSprite(u16 x, u16 tile, u16 attribute) {
    write16(gCpu.A4, x);
    write16(gCpu.A4 + 2, kEntrySpriteLine);
    write16(gCpu.A4 + 4, tile);
    write16(gCpu.A4 + 6, attribute);
    gCpu.A4 += 8;
}
// Publishes A4 as the new write position. The counts must match the sprites just appended, or the
// list and its length would disagree.
void countEntrySprites(u32 added) {
    setWordAt(WorkRamGlobals::kStaticSpriteWrite, wordFromAddress(gCpu.A4));
    setWordAt(WorkRamGlobals::kStaticSpriteCount, wordAt(WorkRamGlobals::kStaticSpriteCount) + added);
    setWordAt(WorkRamGlobals::kStaticSpriteReserved, wordAt(WorkRamGlobals::kStaticSpriteReserved) + added);
}
// A4 is loaded once and carried through both calls: the name's sprites follow directly after the
// label's.
void drawRankAndName() {
    gCpu.A4 = addressFromWord(wordAt(WorkRamGlobals::kStaticSpriteWrite));
    drawRankLabel();
    drawNameCodes();
}

void finishNameEntry();

void startNameEntry() {
    setSelf8(PlayerField::kEntryStep, self8(PlayerField::kEntryStep) + 2);
    setSelf8(NF::kNameCursor, 0);
    static constexpr u8 kStart[4] = {0, kNameEmpty, kNameEmpty, kNameBlank};
    for (u32 k = 0; k < 4; ++k)
        setCodeAt(k, kStart[k]);
    write16(gCpu.A6 + NF::kNameEntryTime, kEntryFrames);
    write16(gCpu.A6 + NF::kNameIdle, kIdleFrames);
    // 0xF0 makes the first input act at once, since nameInput adds 0x10 and acts when the sum
    // passes 0xFF.
    setSelf8(NF::kNameRepeat, 0xF0);
    const BoardAddress record = gCpu.A6;
    clearRankingFlags();
    // clearRankingFlags may use A6, and the insertions below read the player through it. They also
    // set new flags, so the clearing has to come first.
    gCpu.A6 = record;
    insertScoreEntry();
    insertWinEntry();
    // Skips the entry when there is nothing to name. With 29 entries in use, only two unplaced
    // ranks, 29 + 29 = 58, reach the limit.
    if (self8(NF::kScoreRank) + self8(NF::kStreakRank) >= 2u * countInUse())
        return finishNameEntry();
    // One label serves both tables and shows the better rank.
    setSelf8(NF::kShownRank, std::min(self8(NF::kScoreRank), self8(NF::kStreakRank)));
    drawRankAndName();
}

// Tests below 0, not at 0, so a count of 600 ends on the 601st call.
bool wordCountsBelow0(u32 field) {
    write16(gCpu.A6 + field, static_cast<u16>(read16(gCpu.A6 + field) - 1));
    return static_cast<s16>(read16(gCpu.A6 + field)) < 0;
}

void writeNameInto(u32 kind, u32 rankField) {
    // Ranks that name no entry in use are left alone, so a player placed in only one table writes
    // only there.
    const u8 rank = self8(rankField);
    if (rank == 0 || rank >= countInUse())
        return;
    write32(entryAt(rankingTable(kind), rank - 1u) + RE::kName, read32(gCpu.A6 + NF::kRankedName));
}

void runNameEntry() {
    nameInput();
    // Worked out again each frame because the other side's insertion can push this side's rank
    // down.
    setSelf8(NF::kShownRank, std::min(self8(NF::kScoreRank), self8(NF::kStreakRank)));
    const bool ended =
        cursor() >= 4 || wordCountsBelow0(NF::kNameEntryTime) || wordCountsBelow0(NF::kNameIdle);
    if (!ended)
        return drawRankAndName();
    setSelf8(PlayerField::kEntryStep, self8(PlayerField::kEntryStep) + 2);
    setSelf8(NF::kNameBlink, 60);
    // The fourth position only ever holds a command, so it becomes blank in the finished name.
    setCodeAt(3, kNameBlank);
    // Must run before the two writes below, which copy the record's name as it stands.
    finalizeName();
    writeNameInto(levelKind(), NF::kScoreRank);
    writeNameInto(levelKind() + 3, NF::kStreakRank);
}

void showEnteredName() {
    setSelf8(NF::kNameBlink, self8(NF::kNameBlink) - 1);
    if (static_cast<s8>(self8(NF::kNameBlink)) < 0) {
        setSelf8(PlayerField::kEntryStep, self8(PlayerField::kEntryStep) + 2);
        return;
    }
    // Drawing on odd frames only makes the finished name flicker until the count falls below 0.
    if ((byteAt(WorkRamGlobals::kLoopFrameCounter) & 1) != 0)
        drawRankAndName();
}

void finishNameEntry() {
    // Hands over to the next entry mode with its step at 0. startNameEntry also comes here
    // directly when neither rank qualifies.
    setSelf8(PlayerField::kEntryMode, self8(PlayerField::kEntryMode) + 2);
    setSelf8(PlayerField::kEntryStep, 0);
    write16(gCpu.A6 + NF::kNameIdle, 0);
    write32(gCpu.A6 + NF::kWord10C, 0); // with kNameEntryTime
    // A rank of 0 tells the other side's insertion that there is no entry here to move.
    write16(gCpu.A6 + NF::kScoreRank, 0);
}

constexpr Routine kNameEntryRows[] = {&startNameEntry, &runNameEntry, &showEnteredName, &finishNameEntry};

// Ranking screen ---------------------------------------------------------------------------------

void loadFirstPlacePalettes() {
    const BoardAddress first = longAt(WorkRamGlobals::kRankingShownTable);
    const u32 character = read8(first + RE::kCharacter) & 31;
    const BoardAddress block = read32(screenData(kFirstPlaceBlockTableOffset) + 4 * character);
    const u32 kind = read8(first + RE::kKind) & 7;
    // The table value for the kind plus the entry's colour, taken as odd or even, selects one of
    // two 256-byte parts.
    const u32 part = (read8(screenData(kFirstPlaceKindTableOffset) + kind) + read8(first + RE::kColour)) & 1;
    gCpu.A0 = block + 256 * part;
    gCpu.A1 = boardAddress(paletteOffset(0));
    gCpu.D7 = 7;
    copyPalettesBright();
}

// Palettes keeping the destination's brightness nibbles.
void copyKeepingBrightness(u32 source, u32 count, u32 to) {
    const BoardAddress from = screenData(source);
    const BoardAddress dest = boardAddress(paletteOffset(to));
    // Each palette is eight longs, or 16 colour words. The top nibble of each word stays: 0xF123
    // overlaid with 0x0ABC gives 0xFABC.
    for (u32 i = 0; i < 8 * count; ++i)
        write32(dest + 4 * i, (read32(dest + 4 * i) & 0xF000F000) | (read32(from + 4 * i) & 0x0FFF0FFF));
}

void loadRankingPalettes() {
    // The source is one run of 12 palettes, sent to 10-14, 26-30, 64 and 96.
    copyKeepingBrightness(kRankingPalettesOffset, 5, 10);
    copyKeepingBrightness(kRankingPalettesOffset + 5 * 32, 5, 26);
    copyKeepingBrightness(kRankingPalettesOffset + 10 * 32, 1, 64);
    copyKeepingBrightness(kRankingPalettesOffset + 11 * 32, 1, 96);
}

void setBlock(s32 block, u16 x, u16 y) {
    // The position goes into the upper word and leaves the fraction at 0, which is why the scroll
    // speeds are longs too.
    setLongAt(block + static_cast<s32>(ScrollLayerField::kScrollX), static_cast<u32>(x) << 16);
    setLongAt(block + static_cast<s32>(ScrollLayerField::kScrollY), static_cast<u32>(y) << 16);
}

void setUpRankingScreen() {
    setWordAt(WorkRamGlobals::kMatchState, wordAt(WorkRamGlobals::kMatchState) + 2);
    // Moves kRankingPage to a table with a new entry; without one, the page stays as it was.
    findNewRankingEntry();
    const u32 kind = std::min<u32>(byteAt(WorkRamGlobals::kRankingPage) / 2, RT::kKinds - 1);
    setLongAt(WorkRamGlobals::kRankingShownTable, rankingTable(kind));
    clearVideoMemory();
    fullObjectReset();
    // 26 to 29 entries give start 0 to 3. Fewer than 26 wrap to a large word, 25 giving 0xFFFF,
    // and the limit turns that into 3 as well.
    const u32 start = std::min<u32>(static_cast<u16>(countInUse() - 26), 3);
    setBlock(WorkRamGlobals::kFrameBlock4, 0, read16(screenData(kRankingScrollStartTableOffset) + 2 * start));
    // In 16.16 form these are half a pixel across and two pixels down per frame.
    setLongAt(WorkRamGlobals::kFrameBlock4 + static_cast<s32>(ScrollLayerField::kSpeedX), 0x8000);
    setLongAt(WorkRamGlobals::kFrameBlock4 + static_cast<s32>(ScrollLayerField::kSpeedY), 0x20000);
    setBlock(WorkRamGlobals::kFrameBlock8, 64, 768);
    setBlock(WorkRamGlobals::kFrameBlock12, 64, 1792);
    // Takes the shown positions of three blocks 0x80 bytes apart, so the first frame already uses
    // the values set above.
    for (s32 b = 0; b < 3; ++b) {
        setWordAt(WorkRamGlobals::kVideoValues + 4 * b, wordAt(WorkRamGlobals::kFrameBlock4 + 0x80 * b +
                                                               static_cast<s32>(ScrollLayerField::kShownX)));
        setWordAt(WorkRamGlobals::kLayer1Y + 4 * b, wordAt(WorkRamGlobals::kFrameBlock4 + 0x80 * b +
                                                           static_cast<s32>(ScrollLayerField::kShownY)));
    }
    setByteAt(WorkRamGlobals::kFrameBlock4 + static_cast<s32>(ScrollLayerField::kHalfPixel), 0);
    writeSelectLayers();
    setWordAt(WorkRamGlobals::kPaletteSet, 0);
    loadPaletteSetStored();
    loadThemePalettesWide();
    loadFixedObjectPalettesBright();
    loadFirstPlacePalettes();
    loadRankingPalettes();
    setWordAt(WorkRamGlobals::kLayerControlValue, 0x1B00);
    setWordAt(WorkRamGlobals::kPriorityWord, 0x2461);
    setPaletteBases(kPaletteRamOffset, true);
    gCpu.D0 = 20;
    requestMusic();
    startBrightnessFadeIn();
}

void startRankingScroll() {
    setWordAt(WorkRamGlobals::kRoundState, wordAt(WorkRamGlobals::kRoundState) + 2);
    setWordAt(WorkRamGlobals::kLayerControlValue, 0x1B0E);
    setWordAt(WorkRamGlobals::kPriorityWord, 0x2461);
    // Not counted until holdRanking; the scroll step leaves it alone.
    setWordAt(WorkRamGlobals::kStateCountdown, 240);
    createRankingRow();
    if (gCpu.flagResult != 0)
        write16(gCpu.A4 + ObjectHeader::kOwner, wordFromAddress(wramAddress(WorkRamGlobals::kFrameBlock4)));
    spawnPoseScreenParts();
}

// The layer's x with its toggled half pixel.
void latchRowLayerX() {
    // The toggle must be added after the word copy, which would otherwise overwrite it. It goes
    // into the byte at the word's own address and flips on each call.
    setByteAt(WorkRamGlobals::kFrameBlock4 + static_cast<s32>(ScrollLayerField::kHalfPixel),
              byteAt(WorkRamGlobals::kFrameBlock4 + static_cast<s32>(ScrollLayerField::kHalfPixel)) ^ 1);
    setWordAt(WorkRamGlobals::kVideoValues,
              wordAt(WorkRamGlobals::kFrameBlock4 + static_cast<s32>(ScrollLayerField::kShownX)));
    setByteAt(WorkRamGlobals::kVideoValues,
              byteAt(WorkRamGlobals::kVideoValues) +
                  byteAt(WorkRamGlobals::kFrameBlock4 + static_cast<s32>(ScrollLayerField::kHalfPixel)));
}

void scrollRanking() {
    gCpu.A6 = wramAddress(WorkRamGlobals::kFrameBlock4);
    // A one-time request to write the two layer screens; it is cleared first so the work happens
    // once per request.
    if (byteAt(WorkRamGlobals::kSelectEnded) != 0) {
        setByteAt(WorkRamGlobals::kSelectEnded, 0);
        setWordAt(WorkRamGlobals::kFrameBlock4 + static_cast<s32>(ScrollLayerField::kLayerX),
                  wordAt(WorkRamGlobals::kFrameBlock4 + static_cast<s32>(ScrollLayerField::kShownX)));
        setWordAt(WorkRamGlobals::kFrameBlock4 + static_cast<s32>(ScrollLayerField::kLayerY),
                  wordAt(WorkRamGlobals::kFrameBlock4 + static_cast<s32>(ScrollLayerField::kShownY)));
        for (u32 layer : {0x20018u, 0x21018u}) {
            gCpu.D0 = 85;
            gCpu.A1 = boardAddress(layer);
            writeBlockScreen();
        }
    }
    // A nonzero state pauses the scroll for the number of frames in kLowerState2. A positive state
    // also moves on to holdRanking, while a negative one resumes here when the count reaches 0.
    if (byteAt(WorkRamGlobals::kRankingScrollState) != 0) {
        if (static_cast<s8>(byteAt(WorkRamGlobals::kRankingScrollState)) > 0)
            setWordAt(WorkRamGlobals::kRoundState, wordAt(WorkRamGlobals::kRoundState) + 2);
        setByteAt(WorkRamGlobals::kLowerState2, byteAt(WorkRamGlobals::kLowerState2) - 1);
        if (byteAt(WorkRamGlobals::kLowerState2) != 0)
            return;
        setByteAt(WorkRamGlobals::kRankingScrollState, 0);
    }
    // Adds the speeds as longs so the half pixels build up: two frames at 0x8000 move x by one
    // pixel.
    setLongAt(WorkRamGlobals::kFrameBlock4 + static_cast<s32>(ScrollLayerField::kScrollX),
              longAt(WorkRamGlobals::kFrameBlock4 + static_cast<s32>(ScrollLayerField::kScrollX)) +
                  longAt(WorkRamGlobals::kFrameBlock4 + static_cast<s32>(ScrollLayerField::kSpeedX)));
    setLongAt(WorkRamGlobals::kFrameBlock4 + static_cast<s32>(ScrollLayerField::kScrollY),
              longAt(WorkRamGlobals::kFrameBlock4 + static_cast<s32>(ScrollLayerField::kScrollY)) +
                  longAt(WorkRamGlobals::kFrameBlock4 + static_cast<s32>(ScrollLayerField::kSpeedY)));
    setWordAt(WorkRamGlobals::kLayer1Y,
              wordAt(WorkRamGlobals::kFrameBlock4 + static_cast<s32>(ScrollLayerField::kShownY)));
    latchRowLayerX();
}

void holdRanking() {
    // Tested before the decrement, so the request goes out once, with about a second of the
    // 240-frame hold left.
    if (wordAt(WorkRamGlobals::kStateCountdown) == 60) {
        gCpu.D0 = 0x4440000;
        requestMusicFadeOut();
    }
    setWordAt(WorkRamGlobals::kStateCountdown, wordAt(WorkRamGlobals::kStateCountdown) - 1);
    if (static_cast<s16>(wordAt(WorkRamGlobals::kStateCountdown)) < 0) {
        setWordAt(WorkRamGlobals::kMatchState, wordAt(WorkRamGlobals::kMatchState) + 2);
        setWordAt(WorkRamGlobals::kRoundState, 0);
    }
    // The half pixel keeps toggling while the picture stands still, as it did during the scroll.
    latchRowLayerX();
}

constexpr Routine kRankingStepRows[] = {&startRankingScroll, &scrollRanking, &holdRanking};
constexpr RoutineTable kRankingScrollSteps{kRankingStepRows};

void runRankingStates() {
    kRankingScrollSteps.jump(wordAt(WorkRamGlobals::kRoundState));
}

void endRankingScreen() {
    setWordAt(WorkRamGlobals::kSubMode, wordAt(WorkRamGlobals::kSubMode) + 2);
    // Leaves the states at 0 so that whatever runs next under kSubMode starts from its first row.
    clearLongsAt(WorkRamGlobals::kMatchState, WorkRamGlobals::kStateWordsEnd);
}

constexpr Routine kRankingScreenRows[] = {&setUpRankingScreen, &runRankingStates, &endRankingScreen};
constexpr RoutineTable kRankingScreenStates{kRankingScreenRows};

} // namespace

const RoutineTable kNameEntryRoutines{kNameEntryRows};

void resetRankingTables() {
    for (u32 kind = 0; kind < RT::kKinds; ++kind) {
        const BoardAddress table = rankingTable(kind);
        for (u32 i = 0; i < RT::kEntries; ++i) {
            // Every kind starts from the same default entries; only the kind byte written
            // afterwards tells the tables apart.
            const BoardAddress source = screenData(kRankingDefaultsOffset) + i * RT::kEntrySize;
            for (u32 b = 0; b < RT::kEntrySize; b += 4)
                write32(entryAt(table, i) + b, read32(source + b));
            write8(entryAt(table, i) + RE::kKind, static_cast<u8>(kind));
        }
    }
    setWordAt(WorkRamGlobals::kRankingCountInUse, RT::kEntries);
}

void runNameEntryStep() {
    kNameEntryRoutines.jump(self8(PlayerField::kEntryStep));
}

void insertScoreEntry() {
    insertEntry(
        levelKind(), [](BoardAddress e) { return read32(e + RE::kScore); },
        read32(gCpu.A6 + NF::kRankedScore), RE::kNewRank + 1, NF::kScoreRank);
}

// Like the score, but the key is the one-byte streak and the kind lies three further on.
void insertWinEntry() {
    insertEntry(
        levelKind() + 3, [](BoardAddress e) { return static_cast<u32>(read8(e + RE::kStreak)); },
        self8(NF::kRankedStreak), RE::kStreak + 1, NF::kStreakRank);
}

void nameInput() {
    const u16 buttons = read16(gCpu.A6 + PlayerField::kRawInput);
    if (buttons == 0) {
        setSelf8(NF::kNameRepeat, 0xF0);
        return;
    }
    write16(gCpu.A6 + NF::kNameIdle, kIdleFrames);
    // 0xF0 + 0x10 = 0x100 acts and is stored as 0x00, and it takes 16 more frames to pass 0xFF
    // again. Only releasing everything restores 0xF0, so switching directions without a release
    // still waits.
    const u32 repeat = self8(NF::kNameRepeat) + 0x10u;
    setSelf8(NF::kNameRepeat, repeat);
    if (repeat <= 0xFF)
        return; // the first frame of a press, then every 16 frames held
    const u32 c = cursor();
    if (c > 3)
        return;
    const u8 p = codeAt(c);
    if ((buttons & kAttackButtons) != 0) {
        // The end command blanks the rest and puts the cursor at 4, which runNameEntry takes as
        // finished.
        if (p == kNameEnd) {
            for (u32 k = c; k < 4; ++k)
                setCodeAt(k, kNameBlank);
            setSelf8(NF::kNameCursor, 4);
        } else if (p == kNameBack) {
            // Stepping back empties this position and returns to the one before, whose letter is
            // still there. At the first position there is nowhere to go, so the back command stays
            // selected.
            setCodeAt(c, c == 3 ? kNameBlank : kNameEmpty);
            if (c == 0) {
                setCodeAt(0, kNameBack);
            } else {
                setSelf8(NF::kNameCursor, c - 1);
            }
        } else if (c < 3) {
            // The next position starts from the letter just entered, so the player scrolls on from
            // there.
            setCodeAt(c + 1, p);
            setSelf8(NF::kNameCursor, c + 1);
            // The fourth position offers the end command, not a letter.
            if (c + 1 == 3)
                setCodeAt(3, kNameEnd);
        }
        return;
    }
    if ((buttons & 2) != 0) {
        s32 code = static_cast<s32>(p) - 1;
        if (code < 0)
            code = kNameEnd;
        // At the fourth position the choice is kept between kNameBack and kNameEnd in both
        // directions; the others run from 0 to kNameEnd.
        if (c == 3 && code < kNameBack)
            code = kNameEnd;
        setCodeAt(c, static_cast<u8>(code));
    } else if ((buttons & 1) != 0) {
        u32 code = p + 1u;
        if (code > kNameEnd)
            code = c == 3 ? kNameBack : 0;
        setCodeAt(c, static_cast<u8>(code));
    }
}

void finalizeName() {
    // Turns leftover commands into blanks first, so that the comparison below sees the name as it
    // will be stored.
    for (u32 k = 0; k < 4; ++k)
        if (codeAt(k) >= kNameBack)
            setCodeAt(k, kNameBlank);
    const u32 name = read32(gCpu.A6 + NF::kRankedName);
    const BoardAddress table = screenData(kNameReplacementTableOffset);
    // The four codes are compared as one long against 32 pairs of name and replacement. The first
    // match wins, and a name not listed stays as entered.
    for (u32 i = 0; i < 32; ++i)
        if (read32(table + 8 * i) == name) {
            write32(gCpu.A6 + NF::kRankedName, read32(table + 8 * i + 4));
            return;
        }
}

void drawRankLabel() {
    const u16 x = self8(PlayerField::kSideIndex) == 0 ? 0xE060 : 0xE150;
    const u32 rank = std::min<u32>(self8(NF::kShownRank), 29);
    const BoardAddress label = screenData(kEntryRankLabelTableOffset) + 4 * rank;
    appendNameSprite(x, static_cast<u16>(read16(label) + kEntryTileBase), 31);
    appendNameSprite(static_cast<u16>(x + 13), static_cast<u16>(read16(label + 2) + kEntryTileBase), 31);
    u32 added = 2;
    // Ranks from 10 need a third sprite at x + 26, and drawNameCodes moves the name 13 to the
    // right to make room for it.
    if (rank >= 10) {
        appendNameSprite(static_cast<u16>(x + 26), kRankCapTile, 31);
        added = 3;
    }
    countEntrySprites(added);
}

void drawNameCodes() {
    u16 x = self8(PlayerField::kSideIndex) == 0 ? 0xE080 : 0xE170;
    if (self8(NF::kShownRank) >= 10)
        x = static_cast<u16>(x + 13);
    for (u32 k = 0; k < 4; ++k) {
        const BoardAddress glyph =
            screenData(kNameGlyphTableOffset) + 4 * std::min<u32>(codeAt(k), kNameEmpty);
        appendNameSprite(x, static_cast<u16>(read16(glyph) + kEntryTileBase), read16(glyph + 2));
        x = static_cast<u16>(x + 16);
    }
    countEntrySprites(4);
}

void findNewRankingEntry() {
    // Leaves out the last entry in use. With 29 in use that is entry 28, where insertEntry marks a
    // player who was not placed, so such a mark never chooses the page.
    const u32 searched = static_cast<u16>(countInUse() - 1);
    for (u32 kind = 0; kind < RT::kKinds; ++kind)
        for (u32 i = 0; i < std::min<u32>(searched, RT::kEntries); ++i)
            if (read8(entryAt(rankingTable(kind), i) + RE::kNewRank) != 0) {
                // The page is twice the kind, and setUpRankingScreen halves it again. The lowest
                // kind with a new entry wins, so score tables come before streak tables.
                setByteAt(WorkRamGlobals::kRankingPage, kind * 2);
                gCpu.flagResult = 1;
                return;
            }
    gCpu.flagResult = 0;
}

void runRankingScreen() {
    kRankingScreenStates.jump(wordAt(WorkRamGlobals::kMatchState));
    // The object passes follow the state step, so objects it has just made or moved enter this
    // frame's display list.
    runLargeObjects();
    runEffectObjects();
    runAttachedObjects();
    buildObjectDisplayList();
}

} // namespace board
