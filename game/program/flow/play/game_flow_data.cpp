/*
 * Builds the default game-flow tables inside the converted data image. Registration claims two
 * zero-filled blocks around the match counters' section and installs one builder, which later
 * writes the rows at the offsets the header lays out. The entry texts come from a single function
 * that serves both the encoded glyph layouts and the plain strings handed to callers, so the two
 * follow the same wording. Tables that no writer touches stay at zero.
 */
#include "game/program/flow/play/game_flow_data.h"

#include <array>
#include <cstring>
#include <string>

namespace board {
namespace {

// The section in two blocks, around the match counters' section.
alignas(4) constexpr u8
    kEntryMessagesReservation[kMatchCounterDataSectionOffset - kGameFlowDataSectionOffset] = {};
alignas(4) constexpr u8 kTablesReservation[kGameFlowDataSectionEnd - kMatchCounterDataSectionEnd] = {};

void fillBytes(u32 offset, u32 count, u8 value) {
    for (u32 i = 0; i < count; ++i)
        writeConvertedByte(offset + i, value);
}

// Packs the last two decimal digits into one byte, tens in the high nibble: 42 becomes 0x42.
// Hundreds are dropped, so 123 would give 0x23.
constexpr u8 toBcd(u32 v) {
    return static_cast<u8>(((v / 10) % 10) << 4 | (v % 10));
}

// The default texts: each layout spells what the message says.
std::string defaultEntryText(u32 id) {
    // Single ids are matched first; whatever the switch leaves falls through to the number ranges
    // below. An id that has its own case therefore wins over a range that also covers it.
    switch (id) {
    case kEntryFreePlayStart:
        return "FREE PLAY";
    case kEntryTwoCreditsWait:
        return "2 CREDITS";
    case kEntryPressStart:
        return "PRESS START";
    case kEntryContinue:
        return "CONTINUE";
    case kEntryGameOver:
        return "GAME OVER";
    case kEntryNeedCredits:
        return "ADD CREDIT";
    case kEntryClosed:
    case kEntryClosedSetting:
        return "ENTRY CLOSED";
    case kEntryChallenge:
        return "CHALLENGER";
    default:
        break;
    }
    // Id 5 spells INSERT 3 COIN. Id 4 lies in this range too but never gets here, because the
    // switch has already returned 2 CREDITS for it.
    if (id >= 3 && id <= 11) // c + 2: insert c coins
        return "INSERT " + std::to_string(id - 2) + " COIN";
    // Id 17 spells INSERT 2 MORE and id 23 INSERT 8 MORE.
    if (id >= 17 && id <= 23) // 15 + n: n coins still needed
        return "INSERT " + std::to_string(id - 15) + " MORE";
    // The call a playing side leaves for the waiting one: 2, or 24-31 by the buttons held as the
    // match began; one text for all of them.
    if (id == kEntryJoinIn || (id >= 24 && id <= 31))
        return "JOIN IN!";
    // Only id 0 is truly empty; the layout writer turns it into one space.
    if (id == 0)
        return "";
    return " "; // no step shows it
}

constexpr u16 kEntryGlyphIndex = 0x200; // the message font, tile 0x6C00 + 0x200 + character
constexpr u16 kEntryGlyphPalette = 31;
// One 8-pixel font cell a character, as the other texts: side 1's longest message ends inside
// the picture's right edge.
constexpr u16 kEntryGlyphAdvance = 8;

// Writes the offset words first and the layouts right behind them, with a running offset from the
// table start. The 36 words take 72 bytes, so id 0 lies at 72; its one space takes 4 + 6 = 10
// bytes, which puts id 1 at 82. FREE PLAY has nine characters and takes 58 bytes, so id 2 follows
// at 140. Longer texts must still fit in kEntryMessageTableSize together with the words.
void writeEntryMessages() {
    u32 at = kEntryMessageCount * 2;
    for (u32 id = 0; id < kEntryMessageCount; ++id) {
        std::string text = defaultEntryText(id);
        // A layout needs at least one entry: its first word is the count less one, which for an
        // empty text would wrap to 0xFFFF.
        if (text.empty())
            text = " ";
        writeConvertedWord(kEntryMessageTableOffset + 2 * id, static_cast<u16>(at));
        const u32 layout = kEntryMessageTableOffset + at;
        writeConvertedWord(layout, static_cast<u16>(text.size() - 1));
        writeConvertedWord(layout + 2, static_cast<u16>(text.size()));
        for (u32 i = 0; i < text.size(); ++i) {
            // Each entry is three words, 6 bytes, after the two header words. The letter A (0x41)
            // gets tile index 0x241, and the third character stands at position 16.
            const u32 entry = layout + 4 + 6 * i;
            writeConvertedWord(entry, static_cast<u16>(kEntryGlyphIndex + static_cast<u8>(text[i])));
            writeConvertedWord(entry + 2, kEntryGlyphPalette);
            writeConvertedWord(entry + 4, static_cast<u16>(kEntryGlyphAdvance * i));
        }
        at += 4 + 6 * static_cast<u32>(text.size());
    }
}

// The regular roster the default routes draw from: no variant or boss slot.
constexpr u8 kRouteRoster[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  11, 12,
                               13, 14, 15, 16, 17, 22, 24, 25, 26, 27, 28, 29};

// Writes the tables for opponents, routes, partners and stages, and also the beaten-bit table,
// which the header places among the rounds' tables but which is worked out slot by slot together
// with the home stage.
void writeSetUpTables() {
    writeConvertedBytes(kGameSpeedTableOffset, {0, 6, 8, 0, 6, 8});
    fillBytes(kFinalOpponentTableOffset, 32, 0xFF);
    writeConvertedBytes(kSeriesRouteOffset, {1,  3,  26, 15, 8,  4,  24, 13, 7, 6,  27, 16, 30, 5,
                                             29, 12, 22, 9,  14, 25, 0,  17, 2, 21, 28, 11, 10});
    // Series levels and route levels are the board's data: level 0 throughout.

    // Each character's 16 routes: eight opponents from the roster by the route number, then the
    // same ninth and tenth; all ten distinct and never the character itself.
    constexpr u32 rosterSize = sizeof kRouteRoster;
    // Leaving out the slot itself gives n = 23 for a roster member and 24 for other slots. The
    // last two of the list are held back for the ninth and tenth places, and the first eight
    // places rotate through the rest. For slot 0, route 0 is 1 to 8, then 28 and 29; route 15
    // wraps round to 17, 22, 24, 25, 26, 27, 1, 2, then 28 and 29.
    for (u32 slot = 0; slot < 32; ++slot) {
        // Offsets count from the block start: 64 bytes of words, then 160 bytes a slot, so slot 1
        // begins at 224.
        writeConvertedWord(kRouteBlockOffset + 2 * slot, static_cast<u16>(64 + 160 * slot));
        u8 others[rosterSize];
        u32 n = 0;
        for (u8 s : kRouteRoster)
            if (s != slot)
                others[n++] = s;
        for (u32 route = 0; route < 16; ++route) {
            const u32 row = kRouteBlockOffset + 64 + 160 * slot + 10 * route;
            for (u32 k = 0; k < 8; ++k)
                writeConvertedByte(row + k, others[(route + k) % (n - 2)]);
            writeConvertedByte(row + 8, others[n - 2]);
            writeConvertedByte(row + 9, others[n - 1]);
        }
    }
    for (u32 slot = 0; slot < 32; ++slot) {
        // Two partner rows: the first pairs neighbours (0 with 1, 2 with 3), the second takes the
        // slot two further on and wraps, so 30 gives 0.
        writeConvertedByte(kPartnerTableOffset + slot, static_cast<u8>(slot ^ 1));
        writeConvertedByte(kPartnerTableOffset + 32 + slot, static_cast<u8>((slot + 2) & 31));
        u8 home = static_cast<u8>(slot);
        u8 beaten = static_cast<u8>(slot);
        // These three change only the home stage and keep a beaten bit of their own; the slots in
        // the next two tests take both values from another slot.
        if (slot == 10 || slot == 30 || slot == 31)
            home = 21;
        if (slot == 18 || slot == 20 || slot == 23)
            home = beaten = 0;
        if (slot == 19)
            home = beaten = 17;
        writeConvertedByte(kHomeStageTableOffset + slot, home);
        writeConvertedByte(kBeatenBitTableOffset + slot, beaten);
    }
    fillBytes(kSpecialStageTableOffset, 64, 0xFF);
    // The style table keeps its zeros: no override.
    writeConvertedBytes(kTeamRouteOffset, {5, 2, 21, 28, 11, 10, 1, 0xFF, 0, 0, 0, 0});
}

// Fills the time, bonus and recovery tables. A recovery value is 30 less one for every three
// matches, plus s * 25 / 99 in whole numbers, stored as BCD: match 0 at 50 seconds gives 30 + 12,
// or 0x42, and match 26 runs from 0x22 to 0x47. The subtraction is unsigned, so the match term
// must stay at or below 30.
void writeRoundTables() {
    for (u32 s = 0; s < 100; ++s) {
        // From 95 on every second has its own bucket, 7 to 11; 11 is also the last index of the
        // twelve multiplier words.
        const u8 bucket = s < 60   ? 0
                          : s < 70 ? 1
                          : s < 80 ? 3
                          : s < 85 ? 4
                          : s < 90 ? 5
                          : s < 95 ? 6
                                   : static_cast<u8>(s - 88);
        writeConvertedByte(kTimeBucketTableOffset + s, bucket);
    }
    writeConvertedWords(kTimeMultiplierTableOffset, {1, 2, 3, 4, 5, 8, 10, 15, 20, 25, 30, 50});
    writeConvertedWords(kStraightBonusTableOffset, {300, 300, 400, 500, 600, 700, 800, 900, 1000});
    writeConvertedBytes(kTimerTickTableOffset, {74, 59, 44, 29});
    writeConvertedBytes(kFinishedPoseMaskTableOffset, {3, 13, 14, 7});
    // No stories yet: every story number is none.
    fillBytes(kIntroStoryTableOffset, 32 + 96 + 64, 0xFF);
    // Recovery: from about 30 at 0 seconds to about 55 at 99, lower for later matches.
    for (u32 match = 0; match < 27; ++match)
        for (u32 s = 0; s < 100; ++s)
            writeConvertedByte(kRecoveryTimeTablesOffset + 100 * match + s,
                               toBcd(30 - match / 3 + s * 25 / 99));
    // Values are single digits, so BCD leaves them unchanged. Since 7 and 10 share no factor, ten
    // entries in a row hold each digit once; row 1 begins 3, 0, 7.
    for (u32 row = 0; row < 6; ++row)
        for (u32 i = 0; i < 32; ++i)
            writeConvertedByte(kRecoveryRandomRowsOffset + 32 * row + i, toBcd((i * 7 + row * 3) % 10));
    writeConvertedBytes(kRecoveryFinishTableOffset,
                        {0, 5, 0x10, 0, 0, 0, 0, 0x10, 0x30, 0x30, 0x10, 0x20, 0x30, 0, 0, 0});
    // Entries 2 to 15 are their own index in BCD (index 12 holds 0x12); entry 0 holds 0x10 and
    // entry 1 holds 0.
    writeConvertedBytes(kRecoveryComboTableOffset,
                        {0x10, 0, 2, 3, 4, 5, 6, 7, 8, 9, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15});
}

// Fills the tables of the in-game and attract tasks. The credit palettes' words have three
// nibbles: the colour number times the palette number plus one, the colour number, and 15 less the
// colour number. Palette 1, colour 3 gives 0x63C.
void writeTaskTables() {
    // updateGameSpeed tests one bit of a row per pass. The set bits grow from none in row 0 to
    // every second bit in the last two rows, which is the fastest setting.
    static constexpr u32 kMasks[16] = {0,          0x00008000, 0x02000200, 0x00808080, 0x08080808, 0x08208421,
                                       0x10841084, 0x21108844, 0x22222222, 0x44889122, 0x92449244, 0x4924A492,
                                       0x29292929, 0x4A52A529, 0x55555555, 0x55555555};
    for (u32 i = 0; i < 16; ++i)
        writeConvertedLong(kGameSpeedMaskTableOffset + 4 * i, kMasks[i]);
    // postMatch0 reads this by the winner's character slot; the themes run from 0 to 4.
    writeConvertedBytes(kWinnerThemeTableOffset, {0, 0, 0, 1, 3, 1, 2, 0, 1, 3, 4, 1, 0, 3, 1, 2,
                                                  0, 2, 0, 2, 0, 4, 3, 0, 2, 2, 3, 2, 2, 3, 4, 4});
    // Slots 0 to 17 get 8 to 25 and 24 to 29 get 27 to 32. Slot 19 shares the 25 of slot 17, and
    // 21, 30 and 31 share the 18 of slot 10. Slots 18, 20 and 23 keep -1, stored as 0xFF.
    for (u32 slot = 0; slot < 32; ++slot) {
        s32 quote = slot <= 17 ? static_cast<s32>(slot) + 8 : -1;
        if (slot == 19)
            quote = 25;
        else if (slot == 21 || slot >= 30)
            quote = 18;
        else if (slot == 22)
            quote = 26;
        else if (slot >= 24 && slot <= 29)
            quote = static_cast<s32>(slot) + 3;
        writeConvertedByte(kSpecialQuoteTableOffset + slot, static_cast<u8>(quote));
        writeConvertedByte(kRoundEndPoseTableOffset + slot, 34);
    }
    // Every result is a member of the regular roster; slots outside it are replaced, such as 10 by
    // 22 and 31 by 6.
    writeConvertedBytes(kDemoCharacterTableOffset,
                        {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  22, 11, 12, 13, 14, 15,
                         16, 17, 24, 25, 26, 27, 22, 28, 24, 25, 26, 27, 28, 29, 29, 6});
    writeConvertedBytes(kDemoLevelTableOffset, {0xFF, 0, 1, 0xFF, 0, 1, 0xFF, 1});
    writeConvertedBytes(kEmptyTextOffset, {0x10, 0, 0, 0x70});
    // All 122 offsets are 244, the first byte after the offset words, so the stories share the one
    // end word the section reserves there.
    for (u32 story = 0; story < kStoryCount; ++story)
        writeConvertedWord(kStoryLineTableOffset + 2 * story, 2 * kStoryCount);
    // The credit screen's palettes: a ramp of its own in each (colour 0 transparent).
    for (u32 p = 0; p < 9; ++p)
        for (u32 c = 1; c < 16; ++c)
            writeConvertedWord(kCreditScreenPalettesOffset + 32 * p + 2 * c,
                               static_cast<u16>(((c * (p + 1)) & 15) << 8 | (c & 15) << 4 | ((15 - c) & 15)));
}

// The long at +4 points at the sprite frame, which sits inside the same 16 bytes at +8 and starts
// with its kind, 8.
void writeIdlePlayerFrame() {
    writeConvertedLong(kIdlePlayerFrameOffset + 4, convertedDataAddress(kIdlePlayerFrameOffset + 8));
    writeConvertedWord(kIdlePlayerFrameOffset + 8, 8);
}

// The writers fill separate ranges and read nothing back from the image, so their order is free.
void buildGameFlowData() {
    writeIdlePlayerFrame();
    writeEntryMessages();
    writeSetUpTables();
    writeRoundTables();
    writeTaskTables();
}

} // namespace

// The strings are built on the first call and live as long as the program, so the returned pointer
// stays valid. Ids of 36 and more give an empty string.
const char* entryMessageText(u32 id) {
    static const std::array<std::string, kEntryMessageCount> texts = [] {
        std::array<std::string, kEntryMessageCount> t;
        for (u32 i = 0; i < kEntryMessageCount; ++i)
            t[i] = defaultEntryText(i);
        return t;
    }();
    return id < kEntryMessageCount ? texts[id].c_str() : "";
}

// Claims go in offset order, and the first refusal stops the chain, so the builder is installed
// only once all three sections are held.
bool registerGameFlowData() {
    return installConvertedDataBlock(kGameFlowDataSectionOffset, kEntryMessagesReservation,
                                     sizeof kEntryMessagesReservation) &&
           registerMatchCounterData() &&
           installConvertedDataBlock(kMatchCounterDataSectionEnd, kTablesReservation,
                                     sizeof kTablesReservation) &&
           installConvertedDataBuilder(&buildGameFlowData);
}

} // namespace board
