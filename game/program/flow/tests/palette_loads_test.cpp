/*
 * Checks how palettes travel from the data tables into palette RAM, mostly in two forms: stored,
 * with brightness 0 as in the tables, and bright, with brightness 15 set in each colour. Most
 * tests write recognisable colours into a table, pick a stage, set, player or fight state in work
 * RAM, call a load and compare the result palette by palette. Palettes outside the loaded range
 * must keep a fill value, which catches loads that run too far. The last tests look at the default
 * data itself and check that its colours can be told apart.
 */
#include "game/program/base/work_ram_globals.h"
#include "game/program/flow/palettes/palette_loads.h"
#include "game/program/flow/tests/services_fixture.h"
#include "game/program/services/object_header.h"

#include <set>
#include <vector>

using namespace board;

namespace {

class PaletteLoads : public ServicesTest {
protected:
    void SetUp() override {
        ServicesTest::SetUp();
        // 0xEEEE cannot be mistaken for a loaded colour, since a load leaves brightness 0 or 15
        // and this has 14.
        fillBytes(mem(kPaletteRamOffset), kPaletteRamSize, 0xEE);
    }

    static u16 colour(u32 palette, u32 c) { return read16(mem(paletteOffset(palette)) + 2 * c); }

    // Stored colours of a table: brightness 0, the rest from the palette and colour numbers.
    static u16 tableColour(u32 marker, u32 palette, u32 c) {
        // Marker 7, palette 1, colour 2 gives 0x712. Palette numbers from 16 up reach into the
        // marker's nibble: marker 4, palette 30 gives 0x5E0. The mask keeps brightness at 0, as
        // the tables store it.
        return static_cast<u16>(((marker << 8) | (palette << 4) | c) & 0x0FFF);
    }
    static void writeTablePalettes(u32 offset, u32 count, u32 marker) {
        for (u32 p = 0; p < count; ++p)
            for (u32 c = 0; c < 16; ++c)
                writeConvertedWord(offset + 32 * p + 2 * c, tableColour(marker, p, c));
    }
    // True when palettes [first, first + count) hold the table's colours in the given form.
    static bool holdsTable(u32 first, u32 count, u32 marker, bool bright) {
        // Table colours have brightness 0, so the bright form differs by exactly 0xF000 and one
        // helper can judge both forms.
        for (u32 p = 0; p < count; ++p)
            for (u32 c = 0; c < 16; ++c)
                if (colour(first + p, c) != (tableColour(marker, p, c) | (bright ? 0xF000 : 0)))
                    return false;
        return true;
    }
    static bool untouched(u32 first, u32 count) {
        return allBytes(mem(paletteOffset(first)), 32 * count, 0xEE);
    }
};

// D7 holds the number of palettes less one, so 1 copies two: 64 bytes into palettes 3 and 4. A0
// and A1 end just past what was read and written, so a following copy can go on from there.
TEST_F(PaletteLoads, CopiesBrightAndStored) {
    const BoardAddress source = scratch(-0x2000);
    for (u32 i = 0; i < 16; ++i)
        write32(source + 4 * i, 0x01230000 + i);
    for (const bool bright : {true, false}) {
        gCpu.A0 = source;
        gCpu.A1 = mem(paletteOffset(3));
        gCpu.D6 = 0x12345678;
        gCpu.D7 = 1;
        bright ? copyPalettesBright() : copyPalettesStored();
        for (u32 i = 0; i < 16; ++i)
            EXPECT_EQ(read32(mem(paletteOffset(3)) + 4 * i), (0x01230000 + i) | (bright ? 0xF000F000 : 0));
        EXPECT_TRUE(untouched(5, 1));
        EXPECT_EQ(gCpu.A0, source + 64);
        EXPECT_EQ(gCpu.A1, mem(paletteOffset(5)));
        EXPECT_EQ(gCpu.D0, 0x0123000Fu | (bright ? 0xF000F000 : 0));
        // The bright form loads its mask for two colours into D6 and overwrites what the caller
        // had there; the stored form leaves D6 alone.
        EXPECT_EQ(gCpu.D6, bright ? 0xF000F000 : 0x12345678u);
    }
}

TEST_F(PaletteLoads, StageLoadsInBothForms) {
    struct Case {
        void (*load)();
        u32 table;
        u32 count;
        u32 first;
        bool bright;
    };
    // The three layers fill the blocks from 32, 64 and 96, and the objects take 15 to 20. Layer 3
    // copies 31 palettes and not 32, because its last one is given a fixed colour.
    const Case cases[] = {
        {&loadStageLayer1PalettesBright, kStageLayer1Palettes, 32, 32, true},
        {&loadStageLayer1PalettesStored, kStageLayer1Palettes, 32, 32, false},
        {&loadStageLayer2PalettesBright, kStageLayer2Palettes, 32, 64, true},
        {&loadStageLayer2PalettesStored, kStageLayer2Palettes, 32, 64, false},
        {&loadStageLayer3PalettesBright, kStageLayer3Palettes, 31, 96, true},
        {&loadStageLayer3PalettesStored, kStageLayer3Palettes, 31, 96, false},
        {&loadStageObjectPalettesBright, kStageObjectPalettes, 6, 15, true},
        {&loadStageObjectPalettesStored, kStageObjectPalettes, 6, 15, false},
    };
    for (const Case& c : cases) {
        // Refilled for each case, or palettes from the previous load would make the neighbour
        // checks fail.
        fillBytes(mem(kPaletteRamOffset), kPaletteRamSize, 0xEE);
        writeTablePalettes(c.table + kStageOffsetBytes, c.count, 7);
        c.load();
        EXPECT_TRUE(holdsTable(c.first, c.count, 7, c.bright)) << c.first << " " << c.bright;
        EXPECT_TRUE(untouched(c.first - 1, 1)) << c.first;
        // For layer 3 the next palette is 127, which the load itself fills, so it cannot be
        // expected untouched.
        if (c.first != 96) {
            EXPECT_TRUE(untouched(c.first + c.count, 1)) << c.first;
        }
    }
}

// The stage word is a byte offset into the words at the start of the table, and the word found
// there is an offset from the table's own start. Pointing it one palette further puts table
// palette 1 in palette 64 and table palette 32 in palette 95, which is why 33 are written.
TEST_F(PaletteLoads, TheStageWordPicksTheStagesPalettes) {
    writeTablePalettes(kStageLayer2Palettes + kStageOffsetBytes, 33, 3);
    writeConvertedWord(kStageLayer2Palettes + 6, kStageOffsetBytes + 32); // stage word 6
    setWram16(WorkRamGlobals::kStageNumber, 6);
    loadStageLayer2PalettesBright();
    EXPECT_EQ(colour(64, 0), tableColour(3, 1, 0) | 0xF000);
    EXPECT_EQ(colour(95, 15), tableColour(3, 32, 15) | 0xF000);
}

TEST_F(PaletteLoads, Palette127IsOneFixedColourWhateverTheStage) {
    for (const bool bright : {true, false}) {
        // All 32 palettes are written, so a load that copied the last one instead of using the
        // fixed colour would be caught.
        writeTablePalettes(kStageLayer3Palettes + kStageOffsetBytes, 32, 9);
        bright ? loadStageLayer3PalettesBright() : loadStageLayer3PalettesStored();
        for (u32 c = 0; c < 16; ++c)
            EXPECT_EQ(colour(127, c), bright ? 0xFFFF : 0x0FFF) << c;
        EXPECT_EQ(gCpu.D0, bright ? 0xFFFFFFFFu : 0x0FFF0FFFu);
        EXPECT_EQ(gCpu.D1, gCpu.D0);
    }
}

TEST_F(PaletteLoads, PaletteSetsByTheSetWord) {
    const u32 tables[4] = {kObjectPaletteSets, kLayer1PaletteSets, kLayer2PaletteSets, kLayer3PaletteSets};
    for (u32 t = 0; t < 4; ++t)
        writeTablePalettes(tables[t] + 2 * 512, 32, t + 1);
    // A set word counts in steps of 512 bytes and a full set of 32 palettes is 1024, so word 2 is
    // the second full set. Unlike the stage loads, this one takes palette 127 from the table as
    // well.
    setWram16(WorkRamGlobals::kPaletteSet, 2);
    loadPaletteSetStored();
    for (u32 t = 0; t < 4; ++t)
        EXPECT_TRUE(holdsTable(32 * t, 32, t + 1, false)) << t;
    // No refill is needed in between: the two forms differ in each colour's brightness, so stored
    // colours left behind would fail the check.
    loadPaletteSetBright();
    for (u32 t = 0; t < 4; ++t)
        EXPECT_TRUE(holdsTable(32 * t, 32, t + 1, true)) << t;

    // Set word 1 starts 512 bytes in: halfway through set 0, at palette 16 of the block.
    writeTablePalettes(kObjectPaletteSets, 32, 5);
    fillBytes(mem(kPaletteRamOffset), kPaletteRamSize, 0xEE);
    setWram16(WorkRamGlobals::kPaletteSet, 1);
    loadObjectPaletteSetBright();
    EXPECT_EQ(colour(0, 3), tableColour(5, 16, 3) | 0xF000);
    EXPECT_TRUE(untouched(32, 1));
}

TEST_F(PaletteLoads, FixedObjectPalettesComeFromSet0) {
    writeTablePalettes(kObjectPaletteSets, 32, 4);
    // Set word 6 is chosen to be ignored: the two fixed palettes must still come from the start of
    // the table.
    setWram16(WorkRamGlobals::kPaletteSet, 6);
    loadFixedObjectPalettesBright();
    EXPECT_EQ(colour(30, 0), tableColour(4, 30, 0) | 0xF000);
    EXPECT_EQ(colour(31, 15), tableColour(4, 31, 15) | 0xF000);
    EXPECT_TRUE(untouched(29, 1));
    EXPECT_TRUE(untouched(32, 1));
}

// The default data, as installed: each palette its own ramp at brightness 0; the messages' palette
// 31 a white glyph with a dark shadow, the logo's palette 33 yellow with a red edge.
TEST_F(PaletteLoads, TheDefaultSetsGiveEachPaletteItsOwnRamp) {
    for (u16 set : {0, 6}) {
        SCOPED_TRACE(set);
        setWram16(WorkRamGlobals::kPaletteSet, set); // set word w: the set at w * 512
        loadPaletteSetStored();
        // Whole ramps are compared, so two palettes may share single colours and still count as
        // different. 128 entries in the set mean that no two ramps are alike.
        std::set<std::vector<u16>> ramps;
        for (u32 p = 0; p < 128; ++p) {
            std::vector<u16> ramp;
            for (u32 c = 0; c < 16; ++c) {
                ramp.push_back(colour(p, c));
                EXPECT_EQ(colour(p, c) & 0xF000, 0) << p << " " << c;
            }
            EXPECT_EQ(ramp[0], 0) << p;
            ramps.insert(ramp);
        }
        EXPECT_EQ(ramps.size(), 128u);
        loadPaletteSetBright();
        EXPECT_EQ(colour(31, 1), 0xFFFF);
        EXPECT_EQ(colour(31, 2), 0xF333);
        EXPECT_EQ(colour(33, 1), 0xFFF0);
        EXPECT_EQ(colour(33, 2), 0xFF00);
    }
}

// The variant is twice the level plus one, with the level read as a signed byte, plus 1 for the
// alternate colour. Level 0xFF is -1 and gives 0 or 1, level 0 gives 2, and level 1 with the
// alternate colour gives 5.
TEST_F(PaletteLoads, PlayerPalettesByLevelAndAlternateColour) {
    struct Case {
        u8 level;
        u8 alternate;
        u32 variant;
    };
    const Case cases[] = {{0xFF, 1, 1}, {1, 0, 4}, {0, 0, 2}, {0xFF, 0, 0}, {1, 1, 5}};
    const u32 slot = 3;
    const u32 row = kCharacterPalettes + kCharacterPaletteRowsStart + slot * kCharacterPaletteRowBytes;
    // Each variant is five palettes, 160 bytes, marked with its own number so that the colours
    // show which one was loaded.
    for (u32 v = 0; v < 6; ++v)
        writeTablePalettes(row + v * kCharacterPaletteVariantBytes, 5, v);
    const BoardAddress player = playerRecordAddress(1);
    for (const Case& c : cases) {
        write8(player + board::PlayerField::kCharacterSlot, slot);
        write8(player + board::PlayerField::kGaugeLevel, c.level);
        write8(player + board::PlayerField::kAlternateColour, c.alternate);
        for (const bool bright : {true, false}) {
            gCpu.A4 = player;
            gCpu.A1 = mem(paletteOffset(5));
            bright ? loadPlayerPalettesBright() : loadPlayerPalettesStored();
            // The load also notes in the player record where its palettes came from and where they
            // went. Variant 4 starts 640 bytes into the slot's row.
            EXPECT_EQ(read32(player + board::PlayerField::kBasePalettes), data(row + 160 * c.variant))
                << c.variant;
            EXPECT_EQ(read32(player + board::PlayerField::kPaletteDestination), mem(paletteOffset(5)));
            EXPECT_TRUE(holdsTable(5, 5, c.variant, bright)) << c.variant;
            // A1 ends five palettes on, ready for the next player's load to follow directly.
            EXPECT_EQ(gCpu.A1, mem(paletteOffset(10)));
        }
    }
}

class FightPalettes : public PaletteLoads {
protected:
    // Record r plays character slot r + 1 at level 0: variant 2 of its row, marked r + 1.
    void SetUp() override {
        PaletteLoads::SetUp();
        for (u32 r = 0; r < kPlayerRecordCount; ++r) {
            const u32 row =
                kCharacterPalettes + kCharacterPaletteRowsStart + (r + 1) * kCharacterPaletteRowBytes;
            writeTablePalettes(row + 2 * kCharacterPaletteVariantBytes, 5, r + 1);
        }
        // The fight objects' nine palettes and the stage objects' six get markers 0xA and 0xB,
        // clear of the record markers 1 to 4.
        writeTablePalettes(kFightObjectPalettes, 9, 0xA);
        writeTablePalettes(kStageObjectPalettes + kStageOffsetBytes, 6, 0xB);
    }

    void prepareRecords() const {
        for (u32 r = 0; r < kPlayerRecordCount; ++r) {
            // Zeroing gives the record level 0 and no alternate colour, hence variant 2, and
            // empties its palette source field. A record that is not loaded can then be recognised
            // by the 0 still in that field.
            fillBytes(playerRecordAddress(r), kPlayerRecordSize, 0);
            write8(playerRecordAddress(r) + board::PlayerField::kCharacterSlot, static_cast<u8>(r + 1));
        }
    }
};

// The place in palette RAM follows the order in the row and not the record number: in fight state
// 4, record 1 goes to palettes 0 to 4 and record 3 to palettes 10 to 14. State 0 loads two records
// and must leave the third group alone.
TEST_F(FightPalettes, TheFightStatePicksTheRecords) {
    struct Case {
        u16 fightState;
        s32 records[3]; // into palettes 0-4, 5-9, 10-14; -1 none
    };
    const Case cases[] = {{0, {0, 1, -1}}, {2, {0, 2, 3}}, {4, {1, 2, 3}}, {6, {0, 1, 2}}};
    for (const Case& c : cases) {
        prepareRecords();
        fillBytes(mem(kPaletteRamOffset), kPaletteRamSize, 0xEE);
        setWram16(WorkRamGlobals::kFightState, c.fightState);
        loadFightPlayerPalettesBright();
        bool loaded[kPlayerRecordCount] = {};
        for (u32 group = 0; group < 3; ++group) {
            if (c.records[group] < 0) {
                EXPECT_TRUE(untouched(5 * group, 5)) << c.fightState;
                continue;
            }
            const u32 r = static_cast<u32>(c.records[group]);
            loaded[r] = true;
            // Record r was given marker r + 1, so the colours prove which record filled this
            // group.
            EXPECT_TRUE(holdsTable(5 * group, 5, r + 1, true)) << c.fightState << " group " << group;
            EXPECT_EQ(read32(playerRecordAddress(r) + board::PlayerField::kPaletteDestination),
                      mem(paletteOffset(5 * group)));
        }
        // Records outside the row must not be touched either; their source field still reads the 0
        // that prepareRecords left.
        for (u32 r = 0; r < kPlayerRecordCount; ++r) {
            if (!loaded[r]) {
                EXPECT_EQ(read32(playerRecordAddress(r) + board::PlayerField::kBasePalettes), 0u)
                    << "fight state " << c.fightState << " loads no palettes for record " << r;
            }
        }
    }
}

// Checks the order of the object block: players in 0 to 14, stage objects in 15 to 20, fight
// objects in 21 to 29, then two palettes that a stage load must leave alone. Layer 1 follows from
// 32.
TEST_F(FightPalettes, FightAndStageLoadsInBothForms) {
    for (const bool bright : {true, false}) {
        for (const u8 option : {u8{0}, u8{1}}) {
            prepareRecords();
            fillBytes(mem(kPaletteRamOffset), kPaletteRamSize, 0xEE);
            writeTablePalettes(kStageLayer1Palettes + kStageOffsetBytes, 32, 0xC);
            // State 6 loads records 0, 1 and 2, so palettes 10 to 14 must show record 2's marker,
            // 3.
            setWram16(WorkRamGlobals::kFightState, 6);
            setWram8(WorkRamGlobals::kSystemOption, option);
            bright ? loadStagePalettesBright() : loadStagePalettesStored();
            EXPECT_TRUE(holdsTable(10, 5, 3, bright));
            EXPECT_TRUE(holdsTable(15, 6, 0xB, bright));
            EXPECT_TRUE(holdsTable(32, 32, 0xC, bright));
            EXPECT_TRUE(untouched(30, 2)) << "the fixed palettes are not part of it";
            for (u32 p = 0; p < 9; ++p) {
                for (u32 c = 0; c < 16; ++c) {
                    u16 expected = static_cast<u16>(tableColour(0xA, p, c) | (bright ? 0xF000 : 0));
                    // A nonzero system option replaces two colours of the fifth fight object
                    // palette, number 25 in palette RAM. They follow the form of the load, so
                    // 0xFCCC in the bright one is 0x0CCC in the stored one.
                    if (option != 0 && p == 4 && c == 13)
                        expected = bright ? 0xFFFF : 0x0FFF;
                    if (option != 0 && p == 4 && c == 14)
                        expected = bright ? 0xFCCC : 0x0CCC;
                    EXPECT_EQ(colour(21 + p, c), expected) << p << " " << c << " " << bright << int(option);
                }
            }
            EXPECT_EQ(colour(127, 0), bright ? 0xFFFF : 0x0FFF);
        }
    }
}

TEST_F(PaletteLoads, FlashBlocksAndStartUp) {
    struct Case {
        void (*fill)();
        u32 start;
        u32 fill32;
    };
    // The blocks lie back to back, 0x2000 bytes each: red, then white, then black. A long holds
    // two colours, so 0xFF00FF00 is red twice at full brightness.
    const Case cases[] = {
        {&fillWhitePaletteBlock, 0x48000, 0xFFFFFFFF},
        {&clearBlackPaletteBlock, 0x4A000, 0x00000000},
        {&fillRedPaletteBlock, 0x46000, 0xFF00FF00},
    };
    for (const Case& c : cases) {
        // The filler covers all three blocks and 16 bytes on either side, and is renewed for each
        // case. A fill that ran into the next block would then overwrite 0x77 there.
        fillBytes(mem(0x45FF0), 0x6020, 0x77);
        c.fill();
        for (u32 a = c.start; a < c.start + 0x2000; a += 4)
            ASSERT_EQ(read32(mem(a)), c.fill32) << std::hex << a;
        EXPECT_EQ(read32(mem(c.start - 4)), 0x77777777u);
        EXPECT_EQ(read32(mem(c.start + 0x2000)), 0x77777777u);
        EXPECT_EQ(gCpu.D0, c.fill32);
        EXPECT_EQ(gCpu.D6, c.fill32);
        // A1 ends with the fill value and not an address, so a caller must load it again before
        // using it as a pointer.
        EXPECT_EQ(gCpu.A1, c.fill32);
    }

    writeTablePalettes(kStageLayer1Palettes + kStageOffsetBytes, 32, 0xD);
    fillBytes(mem(0x46000), 0x6000, 0x77);
    // Start-up loads layer 1 in stored form, clears the 64 palettes from 128 to 191 and fills the
    // three flash blocks. 0x49FFE is the last colour of the white block, right before the black
    // one.
    setUpStartupPalettes();
    EXPECT_TRUE(holdsTable(32, 32, 0xD, false));
    EXPECT_TRUE(allBytes(mem(paletteOffset(128)), 64 * 32, 0));
    EXPECT_TRUE(untouched(192, 1));
    EXPECT_TRUE(untouched(127, 1));
    EXPECT_EQ(read16(mem(0x46000)), 0xFF00);
    EXPECT_EQ(read16(mem(0x49FFE)), 0xFFFF);
    EXPECT_EQ(read16(mem(0x4A000)), 0x0000);
}

} // namespace

namespace {

// The generated slots' colours: each slot its own main colour, the alternate colour another, and
// the guard warning's palette the same figure flushed red.
TEST_F(PaletteLoads, EachSlotHasItsOwnColoursAndTheWarningPaletteIsRed) {
    constexpr u32 kMainPen = 3, kWarning = 3;
    // Reads straight from the converted data, so no load takes part and the colours are in stored
    // form.
    const auto stored = [](u32 slot, u32 variant, u32 palette, u32 pen) {
        return read16(convertedDataAddress(kCharacterPalettes + kCharacterPaletteRowsStart +
                                           slot * kCharacterPaletteRowBytes +
                                           variant * kCharacterPaletteVariantBytes + 32 * palette + 2 * pen));
    };
    std::set<u16> mains;
    for (u32 slot = 0; slot < kCharacterSlotCount; ++slot) {
        mains.insert(stored(slot, 2, 0, kMainPen));
        // Variants 2 and 3 are the normal and alternate colours at level 0.
        EXPECT_NE(stored(slot, 3, 0, kMainPen), stored(slot, 2, 0, kMainPen)) << slot << " alternate";
        for (u32 pen = 1; pen < 15; ++pen) {
            const u16 normal = stored(slot, 2, 0, pen), warning = stored(slot, 2, kWarning, pen);
            // Flushed red means that red is at least 8 while green and blue are no higher than in
            // the normal palette, checked pen by pen for pens 1 to 14.
            EXPECT_GE(warning >> 8 & 15, 8) << slot << " " << pen;
            EXPECT_LE(warning >> 4 & 15, normal >> 4 & 15);
            EXPECT_LE(warning & 15, normal & 15);
        }
        EXPECT_EQ(stored(slot, 2, 1, kMainPen), stored(slot, 2, 0, kMainPen));
    }
    EXPECT_EQ(mains.size(), kCharacterSlotCount);
}

// The generated fight object palettes: the bars' ink (colour 1), its edge (2) and the plates (14)
// are three colours, the ink the brightest; each palette's ink its own. Black ink drew the vitality
// layers, the timer and the gauge's words as black blocks.
TEST_F(PaletteLoads, TheFightObjectPalettesGiveTheBarsInkEdgeAndPlate) {
    loadFightObjectPalettesBright();
    // The sum of the three colour nibbles, from 0 to 45. Brightness is left out, so the bright
    // form gives the same result as the stored one: 0xFFF0 counts 30.
    const auto lightness = [](u16 c) { return (c >> 8 & 15) + (c >> 4 & 15) + (c & 15); };
    std::set<u16> inks;
    for (u32 p = 21; p < 30; ++p) {
        const u16 ink = colour(p, 1), edge = colour(p, 2), plate = colour(p, 14);
        EXPECT_GT(lightness(ink), lightness(edge) + 12) << p;
        EXPECT_GT(lightness(ink), lightness(plate) + 12) << p;
        EXPECT_NE(edge, plate) << p;
        // Colours 3 to 13 form a ramp that may stay level but never gets darker. Colours 1, 2 and
        // 14 are outside it because they have the fixed roles checked above.
        for (u32 c = 4; c < 14; ++c)
            EXPECT_LE(lightness(colour(p, c - 1)), lightness(colour(p, c))) << p << " " << c;
        inks.insert(ink);
    }
    EXPECT_EQ(inks.size(), 9u);
}

} // namespace
