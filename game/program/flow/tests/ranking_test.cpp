/*
 * Drives the ranking code through emulated work RAM and CPU registers and checks the resulting
 * bytes, from table insertion through name entry to the scrolling page. A finished game is written
 * into player record 0, whose address goes into A6; insertion then places the character in a table
 * and leaves the rank in the record, and name entry writes the chosen letters over the placed
 * entry. Ranks in records and new-rank bytes count from 1, while entry indices and the rank byte
 * of a page row count from 0. Results stay in shared RAM, so cases that need default tables reset
 * them first.
 */
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effect_object.h"
#include "game/program/flow/displays/large_objects.h"
#include "game/program/flow/displays/sprite_frames.h"
#include "game/program/flow/screens/ranking.h"
#include "game/program/flow/screens/screen_data.h"
#include "game/program/flow/tests/game_flow_fixture.h"
#include "game/program/services/object_pools.h"

#include <vector>

using namespace board;

namespace {

// Byte offsets into a player record. Mode and step are neighbouring bytes that say where the name
// entry stands; the tests start it by writing mode 8 and step 0.
constexpr u32 kEntryMode = 0x104, kEntryStep = 0x105, kEntryHeld = 0x11A, kEntryCharacter = 0x160,
              kEntryLevel = 0x162;
// The name takes the four bytes 0x168 to 0x16B. The two ranks follow side by side, so one 16-bit
// access at kEntryScoreRank covers both of them.
constexpr u32 kEntryStreak = 0x163, kEntryScore = 0x164, kEntryName = 0x168, kEntryScoreRank = 0x16C,
              kEntryStreakRank = 0x16D;
constexpr u32 kEntryCursor = board::PlayerField::kNameCursor;

class RankingTest : public GameFlowTest {
protected:
    // The tables are filled after the base set-up, so each test starts from the default entries
    // and may rely on kDefaultRankingEntries for what stands at an index.
    void SetUp() override {
        GameFlowTest::SetUp();
        resetRankingTables();
    }
    // Tables lie one after another and entries are 16 bytes apart, so entry(1, 3) is one table
    // size plus 48 bytes past the start. Nothing checks the range: an index too large reaches into
    // the next table.
    static BoardAddress entry(u32 kind, u32 i) {
        return workRamGlobal(WorkRamGlobals::kRankingRecords) + kind * RankingTables::kTableSize + i * 16;
    }
    static std::vector<u8> tableBytes(u32 kind) {
        std::vector<u8> bytes;
        for (u32 i = 0; i < RankingTables::kTableSize; ++i)
            bytes.push_back(read8(entry(kind, 0) + i));
        return bytes;
    }
    // Record 0 ends a game on level 0 with `character`, `score` (BCD) and `streak`.
    static void endedGame(u8 character, u32 score, u8 streak = 0) {
        // The score is BCD, so 0x27000 means 27000 points. The record's ranks and name are not
        // touched here and keep whatever they held. A6 must end up at record 0 because the insert
        // routines are called straight afterwards without arguments.
        setRec8(0, kEntryCharacter, character);
        setRec8(0, board::PlayerField::kChosenColour, 1);
        setRec8(0, kEntryLevel, 0);
        setRec8(0, kEntryStreak, streak);
        setRec32(0, kEntryScore, score);
        gCpu.A6 = record(0);
    }
    static u32 defaultIndexOf(u8 character) {
        for (u32 i = 0; i < 28; ++i)
            if (kDefaultRankingEntries[i].character == character)
                return i;
        return 99;
    }
    // One name-entry frame of record 0 with `held`, on an empty entry sprite list as the player
    // entry's pass leaves it.
    static void entryFrame(u16 held) {
        // Write pointer, count and reserved count are reset together. If they carried over,
        // sprites from earlier frames would remain counted, and the checks that read from the
        // start of the list would look at stale tiles. The pointer is kept as a 16-bit word.
        setWram16(WorkRamGlobals::kStaticSpriteWrite,
                  wordFromAddress(workRamGlobal(WorkRamGlobals::kStaticSprites)));
        setWram16(WorkRamGlobals::kStaticSpriteCount, 0);
        setWram16(WorkRamGlobals::kStaticSpriteReserved, 0);
        setRec16(0, kEntryHeld, held);
        gCpu.A6 = record(0);
        runNameEntryStep();
    }
    static void pressAttack() {
        // The empty frame comes first so that 0x0100 is newly held on the second one. Repeated
        // calls therefore count as separate presses instead of one long hold.
        entryFrame(0);
        entryFrame(0x0100);
    }
    // Codes count from 0 for A. 45 is a blank, 47 the end code, and 48 stands in positions the
    // cursor has not reached yet.
    static std::vector<u8> name() {
        return {rec8(0, kEntryName), rec8(0, kEntryName + 1), rec8(0, kEntryName + 2),
                rec8(0, kEntryName + 3)};
    }
};

TEST_F(RankingTest, TheDefaultsFillAllSixTablesInOrder) {
    for (u32 kind = 0; kind < 6; ++kind) {
        // The first four bytes of an entry are its BCD score. Indices 0 to 27 hold the 28
        // defaults, from 30000 down to 3000; index 28 is an extra row with score 0, which is why
        // the count in use is 29.
        EXPECT_EQ(read32(entry(kind, 0)), 0x30000u);
        EXPECT_EQ(read32(entry(kind, 27)), 0x3000u);
        EXPECT_EQ(read32(entry(kind, 28)), 0u);
        // Indices 4 and 5 sit on either side of the step from a streak of 5 to one of 4, so the
        // first five places share the top streak.
        EXPECT_EQ(read8(entry(kind, 4) + RankingEntry::kStreak), 5);
        EXPECT_EQ(read8(entry(kind, 5) + RankingEntry::kStreak), 4);
        EXPECT_EQ(read8(entry(kind, 15) + RankingEntry::kStreak), 2);
        EXPECT_EQ(read8(entry(kind, 3) + RankingEntry::kKind), kind);
        EXPECT_EQ(read8(entry(kind, 0) + RankingEntry::kName), kDefaultRankingEntries[0].name[0] - 'A');
        EXPECT_EQ(read8(entry(kind, 0) + RankingEntry::kName + 3), 45);
    }
    EXPECT_EQ(wram16(WorkRamGlobals::kRankingCountInUse), 29);
}

TEST_F(RankingTest, AScoreThatPlacesNothingGivesRank29AndWritesNothing) {
    const u8 first = kDefaultRankingEntries[0].character; // 30000
    struct Case {
        u8 character;
        u32 score;
    };
    // 29999 would beat rank 4's 27000, but this character already holds 30000 and an entry is not
    // replaced by a lower score. Character 18 has no entry to replace, so even 99999 places
    // nothing.
    const Case cases[] = {{first, 0x29999}, {18, 0x99999}}; // below its own entry; no entry at all
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.character));
        const std::vector<u8> before = tableBytes(1);
        endedGame(c.character, c.score);
        insertScoreEntry();
        EXPECT_EQ(rec8(0, kEntryScoreRank), 29);
        EXPECT_EQ(read8(entry(1, 28) + RankingEntry::kNewRank), 29);
        // Rank 29 is also written to the new-rank byte of the extra row. That byte is put back to
        // its default 0 so the rest of the table can be compared byte for byte.
        write8(entry(1, 28) + RankingEntry::kNewRank, 0);
        EXPECT_EQ(tableBytes(1), before);
    }
}

TEST_F(RankingTest, AnEqualScoreIsPlacedAboveTheOldOne) {
    // The character of rank 6 (25000) scores 27000, rank 4's score.
    const u8 character = kDefaultRankingEntries[5].character;
    const std::vector<u8> before = tableBytes(1);
    endedGame(character, 0x27000);
    insertScoreEntry();
    EXPECT_EQ(rec8(0, kEntryScoreRank), 4);
    // Rank 4 is index 3. The equal score goes in above the old 27000, not below it.
    const BoardAddress placed = entry(1, 3);
    EXPECT_EQ(read32(placed), 0x27000u);
    EXPECT_EQ(read8(placed + RankingEntry::kCharacter), character);
    EXPECT_EQ(read8(placed + RankingEntry::kColour), 1);
    // The first letter is the lowest byte of this read. Codes 2, 0, 15 and 45 spell C, A, P and a
    // blank, the name an entry carries until name entry replaces it.
    EXPECT_EQ(read32(placed + 4), 2u | 0u << 8 | 15u << 16 | 45u << 24);
    EXPECT_EQ(read8(placed + RankingEntry::kNewRank), 4);
    // The old ranks 4 and 5 moved down; the character's old entry is gone; the rest stay.
    for (u32 b = 0; b < 0x0C; ++b) {
        // Taking out the character's old entry at index 5 leaves a gap that the shift fills: old
        // index 3 goes to 4 and old 4 to 5. The move stops there, so index 6 keeps its bytes.
        EXPECT_EQ(read8(entry(1, 4) + b), before[3 * 16 + b]);
        EXPECT_EQ(read8(entry(1, 5) + b), before[4 * 16 + b]);
        EXPECT_EQ(read8(entry(1, 6) + b), before[6 * 16 + b]);
    }
}

TEST_F(RankingTest, TheOtherSidesRankMovesDownWithItsEntryUnlessUnplaced) {
    struct Case {
        u8 other, expected;
    };
    // With the insertion at rank 4, ranks 4 and 5 move down by one and rank 3 stays above it. 29
    // means not placed and 0 means no rank, so neither may be raised.
    const Case cases[] = {{5, 6}, {4, 5}, {3, 3}, {29, 29}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.other));
        // Without the reset, the character would already stand at rank 4 with 27000 from the pass
        // before, and the shift would cover different entries.
        resetRankingTables();
        setRec8(1, kEntryScoreRank, c.other);
        endedGame(kDefaultRankingEntries[10].character, 0x27000); // placed at rank 4
        insertScoreEntry();
        ASSERT_EQ(rec8(0, kEntryScoreRank), 4);
        EXPECT_EQ(rec8(1, kEntryScoreRank), c.expected);
    }
}

TEST_F(RankingTest, AStreakMovesEntriesButLeavesTheirNewRankBytes) {
    const u8 character = kDefaultRankingEntries[20].character; // streak 2
    // A marker on the first place. If new-rank bytes travelled with their entries, 0x77 would turn
    // up at index 1 after the insertion; instead index 0 is overwritten with 1 and index 1 still
    // reads 0.
    write8(entry(4, 0) + RankingEntry::kNewRank, 0x77);
    endedGame(character, 0, 5);
    insertWinEntry();
    EXPECT_EQ(rec8(0, kEntryStreakRank), 1); // equal to the first five: above them all
    EXPECT_EQ(read8(entry(4, 0) + RankingEntry::kStreak), 5);
    EXPECT_EQ(read8(entry(4, 0) + RankingEntry::kCharacter), character);
    EXPECT_EQ(read8(entry(4, 0) + RankingEntry::kNewRank), 1);
    EXPECT_EQ(read8(entry(4, 1) + RankingEntry::kCharacter), kDefaultRankingEntries[0].character);
    EXPECT_EQ(read8(entry(4, 1) + RankingEntry::kNewRank), 0); // the byte stayed with its place
}

TEST_F(RankingTest, WithNeitherPlacingShownTheNameEntryIsSkipped) {
    endedGame(kDefaultRankingEntries[0].character, 0x100);
    setRec8(0, kEntryMode, 8);
    setRec8(0, kEntryStep, 0);
    entryFrame(0);
    EXPECT_EQ(rec8(0, kEntryMode), 10);
    EXPECT_EQ(rec8(0, kEntryStep), 0);
    // One word read checks that both the score rank and the streak rank were cleared on the way
    // out.
    EXPECT_EQ(rec16(0, kEntryScoreRank), 0);
}

TEST_F(RankingTest, FourAttackPressesEnterAAAIntoTheTable) {
    const u8 character = kDefaultRankingEntries[27].character;
    endedGame(character, 0x45000);
    setRec8(0, kEntryMode, 8);
    setRec8(0, kEntryStep, 0);
    entryFrame(0);
    ASSERT_EQ(rec8(0, kEntryScoreRank), 1);
    // The entry opens on A at the first position, with the next two not reached and the fourth
    // byte already blank.
    EXPECT_EQ(name(), (std::vector<u8>{0, 48, 48, 45}));
    // Rank 1's two label tiles at side 0's place, then the four codes 16 pixels apart.
    const BoardAddress sprites = workRamGlobal(WorkRamGlobals::kStaticSprites);
    EXPECT_EQ(wram16(WorkRamGlobals::kStaticSpriteCount), 6);
    EXPECT_EQ(read16(sprites), 0xE060);
    EXPECT_EQ(read16(sprites + 8), 0xE060 + 13);
    EXPECT_EQ(read16(sprites + 4), read16(screenData(kEntryRankLabelTableOffset) + 4) + 0x6C00);
    for (u32 k = 0; k < 4; ++k) {
        // Sprites are 8 bytes each, so the letters begin 16 bytes in, after the two label tiles.
        // For k = 2 that is offset 32 and a first word of 0xE0A0.
        const BoardAddress s = sprites + 16 + 8 * k;
        EXPECT_EQ(read16(s), 0xE080 + 16 * k);
        EXPECT_EQ(read16(s + 2), 0x2010);
        EXPECT_EQ(read16(s + 4), read16(screenData(kNameGlyphTableOffset) + 4 * name()[k]) + 0x6C00);
    }
    for (u32 i = 0; i < 4; ++i)
        pressAttack();
    EXPECT_EQ(rec8(0, kEntryStep), 4);
    EXPECT_EQ(name(), (std::vector<u8>{0, 0, 0, 45}));
    EXPECT_EQ(read32(entry(1, 0) + 4), 0u | 45u << 24);
    // Step 4 lasts for some frames before the mode changes. The limit of 62 keeps the test from
    // hanging if it never does.
    for (u32 i = 0; i < 62 && rec8(0, kEntryMode) == 8; ++i)
        entryFrame(0);
    EXPECT_EQ(rec8(0, kEntryMode), 10);
}

TEST_F(RankingTest, TheEntryClosesAfter600IdleOr2400BusyFramesAndAnEndAtTheStartIsBlank) {
    struct Case {
        u16 held; // held every frame
        u32 frames;
    };
    // With nothing held, the idle limit of 600 ends the entry. Holding 0x0001 on each frame keeps
    // the idle limit from being reached, so the 2400 limit ends it. Both counts include the frame
    // on which the step changes.
    const Case cases[] = {{0, 601}, {0x0001, 2401}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.held);
        resetRankingTables();
        endedGame(kDefaultRankingEntries[27].character, 0x45000);
        setRec8(0, kEntryMode, 8);
        setRec8(0, kEntryStep, 0);
        entryFrame(0);
        u32 frames = 0;
        // The opening frame above has already brought the step to 2 and is not counted. The cap of
        // 3000 lies above the longest expected run, so an entry that never closes fails on its
        // count.
        while (rec8(0, kEntryStep) == 2 && frames < 3000) {
            entryFrame(c.held);
            ++frames;
        }
        EXPECT_EQ(frames, c.frames);
    }
    // The end code chosen at the first position: three blanks.
    resetRankingTables();
    endedGame(kDefaultRankingEntries[27].character, 0x45000);
    setRec8(0, kEntryMode, 8);
    setRec8(0, kEntryStep, 0);
    entryFrame(0);
    entryFrame(0x0002); // down from A to the end code
    EXPECT_EQ(rec8(0, kEntryName), 47);
    pressAttack();
    EXPECT_EQ(rec8(0, kEntryCursor), 4);
    EXPECT_EQ(name(), (std::vector<u8>{45, 45, 45, 45}));
    entryFrame(0);
    // 45 is 0x2D, so four blanks read as 0x2D2D2D2D. The letters the insertion had put there are
    // gone.
    EXPECT_EQ(read32(entry(1, 0) + 4), 0x2D2D2D2Du);
}

// The ranking page with its rows, from the set-up to its end.
class RankingScreenTest : public RankingTest {
protected:
    struct Row {
        u8 rank, subtype, newEntry;
    };
    // Runs the page; collects each row when it is built, and the frames of the hold.
    u32 runPage(std::vector<Row>& rows, bool& arrived) {
        // All three states go to 0 so the page starts from its set-up. The loop below runs until
        // the page itself changes the sub-mode, with 5000 frames as a stop.
        setWram16(WorkRamGlobals::kSubMode, 0);
        setWram16(WorkRamGlobals::kMatchState, 0);
        setWram16(WorkRamGlobals::kRoundState, 0);
        std::vector<BoardAddress> seen;
        u32 holdFrames = 0;
        arrived = false;
        for (u32 frame = 0; frame < 5000 && wram16(WorkRamGlobals::kSubMode) == 0; ++frame) {
            runRankingScreen();
            for (u32 s = 0; s < kLargeObjectCount; ++s) {
                const BoardAddress o =
                    workRamGlobal(WorkRamGlobals::kLargeObjects + static_cast<s32>(s * kLargeObjectSize));
                // A row counts only once its step byte is 2. Before that its slot is taken but its
                // fields may not be filled in yet.
                const bool built = read8(o) != 0 && read8(o + 2) == kLargeRankingRow && read8(o + 4) == 2;
                const bool known = std::find(seen.begin(), seen.end(), o) != seen.end();
                if (built && !known) {
                    seen.push_back(o);
                    rows.push_back({read8(o + RankingRowField::kRank),
                                    read8(o + ObjectHeader::kObjectSubtype),
                                    read8(o + RankingRowField::kNewEntry)});
                } else if (!built && known) {
                    // Forgetting a slot when its row goes lets a later row in the same slot be
                    // recorded as new. Without this, reused slots would be missed and fewer rows
                    // collected.
                    seen.erase(std::find(seen.begin(), seen.end(), o));
                }
            }
            // Latched, because the scroll state could change again before the page ends.
            arrived = arrived || wram8(WorkRamGlobals::kRankingScrollState) == 1;
            if (wram16(WorkRamGlobals::kMatchState) == 2 && wram16(WorkRamGlobals::kRoundState) == 4)
                ++holdFrames;
        }
        return holdFrames;
    }
};

TEST_F(RankingScreenTest, TheRowsRunFrom27ToTheFirstPlaceWhichStopsAndThePageHolds240Frames) {
    std::vector<Row> rows;
    bool arrived = false;
    const u32 hold = runPage(rows, arrived);
    ASSERT_EQ(rows.size(), 28u);
    for (u32 i = 0; i < 28; ++i) {
        // Rows appear from the bottom of the table upwards: i = 0 gives rank byte 27 and i = 27
        // gives 0, the first place, the one row with subtype 2.
        EXPECT_EQ(rows[i].rank, 27 - i);
        EXPECT_EQ(rows[i].subtype, i == 27 ? 2 : 0);
    }
    EXPECT_TRUE(arrived);
    EXPECT_EQ(hold, 241u); // counted down from 240 to below 0
    EXPECT_EQ(wram16(WorkRamGlobals::kSubMode), 2);
}

TEST_F(RankingScreenTest, ANewEntryIsShownOnItsTableOnceAndItsFlagCleared) {
    write8(entry(4, 9) + RankingEntry::kNewRank, 10); // a new entry at rank 10 of the streaks of level 0
    std::vector<Row> rows;
    bool arrived = false;
    runPage(rows, arrived);
    EXPECT_EQ(wram8(WorkRamGlobals::kRankingPage), 8);
    EXPECT_EQ(read32(workRamGlobal(WorkRamGlobals::kRankingShownTable)), entry(4, 0));
    u32 flagged = 0;
    for (const Row& r : rows)
        if (r.newEntry != 0) {
            ++flagged;
            EXPECT_EQ(r.rank, 9);
        }
    EXPECT_EQ(flagged, 1u);
    // Showing the table clears the byte, so the same entry does not count as new a second time.
    EXPECT_EQ(read8(entry(4, 9) + RankingEntry::kNewRank), 0);
}

TEST_F(RankingScreenTest, ARowShowsItsRankNameAndValueAtTheTemplatesPlaces) {
    // Rank 12 of the level-0 scores: 19000, and a streak table's rank 3: 5 wins.
    struct Case {
        u32 kind, index;
        std::vector<u16> value;
    };
    const u16 d = kRowDigitTile, b = kRowBlankTile;
    // Seven value tiles per row. Score 19000 fills the last five and its leading zeros become
    // blanks; a streak puts its single digit in the third tile, followed by four fixed tiles.
    const Case cases[] = {
        {1, 11, {b, b, static_cast<u16>(d + 1), static_cast<u16>(d + 9), d, d, d}},
        {4, 2, {b, b, static_cast<u16>(d + 5), 0x3D0, 0x3C2, 0x3C7, 0x3CC}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // The row finds its entry through this pointer and its own rank byte, so both must be set
        // before runRankingRow builds it. Creation alone leaves the row's address in A4.
        setWram32(WorkRamGlobals::kRankingShownTable, entry(c.kind, 0));
        createRankingRow();
        ASSERT_NE(gCpu.flagResult, 0);
        const BoardAddress row = gCpu.A4;
        write8(row + RankingRowField::kRank, static_cast<u8>(c.index));
        gCpu.A6 = row;
        runRankingRow();
        const BoardAddress e = entry(c.kind, c.index);
        // The frame lies inside the row object, so each row can hold its own tiles.
        EXPECT_EQ(read32(row + ObjectHeader::kFramePointer), row + RankingRowField::kFrame);
        const BoardAddress label = screenData(kRowRankLabelTableOffset) + 8 * c.index;
        for (u32 k = 0; k < 3; ++k)
            EXPECT_EQ(read16(row + RankingRowField::kRankTiles + 4 * k), read16(label + 2 * k));
        for (u32 k = 0; k < 3; ++k) {
            // Each letter is drawn as an upper and a lower tile from two tables of words. Code 2
            // reads offset 4 in both, and the pair sits 4 bytes apart in the row.
            const u8 letter = read8(e + 4 + k);
            EXPECT_EQ(read16(row + RankingRowField::kLetterTiles + 8 * k),
                      read16(screenData(kRowUpperLetterTableOffset) + 2 * letter));
            EXPECT_EQ(read16(row + RankingRowField::kLetterTiles + 4 + 8 * k),
                      read16(screenData(kRowLowerLetterTableOffset) + 2 * letter));
        }
        for (u32 k = 0; k < 7; ++k)
            EXPECT_EQ(read16(row + RankingRowField::kValueTiles + 4 * k), c.value[k]) << k;
        // Only the low five bits of entry byte 8 select the name tile, so a value of 0x23 would
        // use index 3.
        EXPECT_EQ(read16(row + RankingRowField::kNameTile),
                  read16(screenData(kRowNameTileTablesOffset) + 2 * (read8(e + 8) & 31)));
        // Drawn on the first scroll layer: each piece at the row's place plus its template offset.
        setWram16(WorkRamGlobals::kFirstLayerScrollX, 40);
        setWram16(WorkRamGlobals::kFirstLayerScrollY, 300);
        // Free work RAM for the test's list: the address is the point.
        const BoardAddress list = workRamGlobal(0x6000);
        gCpu.A6 = row;
        gCpu.A0 = row + 0x100;
        gCpu.A2 = list;
        gCpu.D7 = 64;
        drawSpriteFrame(kLargeObjectSpriteKinds);
        ASSERT_EQ(gCpu.A2, list + 8 * kRowPieceCount);
        const BoardAddress offsets = read32(row + RankingRowField::kPieceOffsets);
        const u16 x = read16(row + ObjectHeader::kX), y = read16(row + ObjectHeader::kY);
        for (u32 i = 20; i < kRowPieceCount; ++i) {
            SCOPED_TRACE(i);
            const BoardAddress piece = list + 8 * i;
            // With x = 100 and an offset of 8, 100 - 40 + 64 + 8 is 132, giving 0xE084. The mask
            // keeps ten bits, so a negative position wraps without disturbing the upper bits.
            // Vertically the row's y is subtracted, so a larger y gives a smaller sprite
            // coordinate.
            EXPECT_EQ(read16(piece), ((x - 40 + 64 + read16(offsets + 4 * i)) & 0x3FF) | 0xE000);
            EXPECT_EQ(read16(piece + 2), ((300 - y + 256 + read16(offsets + 4 * i + 2)) & 0x3FF) | 0x2000);
            EXPECT_EQ(read16(piece + 4), read16(row + RankingRowField::kPieceTiles + 4 * i) + 0x6C00);
        }
        gCpu.A6 = row;
        // Returns the object before the next case creates its own row.
        releaseLargeObject();
    }
}

TEST_F(RankingScreenTest, ARowTakesItsTwoEffectsOnlyWhileThePoolGivesThem) {
    setWram32(WorkRamGlobals::kRankingShownTable, entry(1, 0));
    std::vector<BoardAddress> taken;
    // Empties the pool down to one free effect, so the first of the row's two requests succeeds
    // and the second fails.
    while (wram8(WorkRamGlobals::kEffectPoolCount) > 1) {
        takeEffectObject();
        taken.push_back(gCpu.A4);
    }
    createRankingRow();
    ASSERT_NE(gCpu.flagResult, 0);
    const BoardAddress row = gCpu.A4;
    write8(row + RankingRowField::kRank, 5);
    gCpu.A6 = row;
    runRankingRow();
    EXPECT_EQ(wram8(WorkRamGlobals::kEffectPoolCount), 0);
    // The one effect it got is the first, as made: the second's fields went nowhere.
    u32 made = 0;
    for (u32 i = 0; i < 32; ++i) {
        const BoardAddress o = workRamGlobal(WorkRamGlobals::kEffectSlotsBase + static_cast<s32>(i) * 0x80);
        // Type 0x23 picks out the row's effect among the slots, most of which the loop above has
        // taken without giving them this type.
        if (read8(o + 2) != 0x23)
            continue;
        ++made;
        EXPECT_EQ(read8(o), 1);
        EXPECT_EQ(read8(o + 3), 0);
        // The owner link is the 16-bit form of the row's address, and the variant is the rank byte
        // written above.
        EXPECT_EQ(read16(o + EffectField::kOwner), wordFromAddress(row));
        EXPECT_EQ(read8(o + EffectField::kSpawnVariant), 5);
    }
    EXPECT_EQ(made, 1u);
    EXPECT_EQ(read8(row + 4), 2); // the row itself is built
}

} // namespace
