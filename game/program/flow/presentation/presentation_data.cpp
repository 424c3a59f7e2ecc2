/*
 * Fills the data section that the presentation, the ending scenes and the staff roll read:
 * scripts, palettes, pictures, scene tables, captions and routine tables. registerPresentationData
 * hands over a zero-filled block for the section and then buildPresentationData, which calls one
 * writer per subject. The writers share no variables; they meet only in the section, where each
 * puts its values at fixed offsets and stores addresses or relative offsets that link one table to
 * another. Within a writer the order can matter, because several fill a range with defaults first
 * and then overwrite parts of it.
 */
#include "game/program/flow/presentation/presentation_data.h"

#include "game/program/base/address_space.h"
#include "game/program/base/board_memory.h"
#include "game/program/effects/stage_layers.h"
#include "game/program/flow/ending/ending.h"
#include "game/program/flow/flow_stand_ins.h"
#include "game/program/flow/play/game_flow_data.h"
#include "game/program/services/services_data.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <utility>

namespace board {
namespace {

// An all-zero image as large as the section. Several tables below are written only in part and
// count on the remaining bytes being 0.
alignas(4) constexpr u8 kPresentationSectionReservation[kPresentationDataSectionSize] = {};

// Values are taken as s32 so that computed ones can be listed without casts; only the low 8 bits
// are kept.
void writeDataBytes(u32 offset, std::initializer_list<s32> bytes) {
    for (s32 b : bytes)
        writeConvertedByte(offset++, static_cast<u8>(b));
}
// Keeps the low 16 bits of each value, so -1 is stored as 0xFFFF. The result is the offset just
// past the last word, which lets callers chain pieces of varying length.
u32 writeDataWords(u32 offset, std::initializer_list<s32> words) {
    for (s32 w : words) {
        writeConvertedWord(offset, static_cast<u16>(w));
        offset += 2;
    }
    return offset;
}

// A palette of 15 colours rising from dark (colour 0 stays transparent black).
void writePresentationRamp(u32 offset, u32 seed) {
    for (u32 c = 1; c < 16; ++c) {
        // The masks wrap each channel within its 4 bits so that it can't spill into its neighbour.
        // With seed 4 and c = 2, red is 2 * 2 = 4, green is 2 * 2 = 4 and blue is (15 - 2 + 4) &
        // 15 = 1, giving 0x0441.
        const u32 r = (c * (1 + seed % 3)) & 15;
        const u32 g = (c * (1 + seed / 3 % 3)) & 15;
        const u32 b = (15 - c + seed) & 15;
        writeConvertedWord(offset + 2 * c, static_cast<u16>(r << 8 | g << 4 | b));
    }
}
// The colour of the hue at `step` of 72 around the colour wheel, scaled to `level` of 15.
u16 hueColour(u32 step, u32 level = 15) {
    // Six sectors of 12 steps: in each, one channel is full, one is 0 and one moves with t, which
    // runs from 0 to 13. Step 18 is sector 1 with t = 7, so red 8 and green 15 give 0x08F0.
    const u32 sector = step / 12, t = (step % 12) * 15 / 12;
    u32 r = 0, g = 0, b = 0;
    switch (sector % 6) {
    case 0:
        r = 15, g = t;
        break;
    case 1:
        r = 15 - t, g = 15;
        break;
    case 2:
        g = 15, b = t;
        break;
    case 3:
        g = 15 - t, b = 15;
        break;
    case 4:
        r = t, b = 15;
        break;
    default:
        r = 15, b = 15 - t;
        break;
    }
    // Scaling rounds down: 0x08F0 at level 4 becomes 0x0240. A level above 15 would push a full
    // channel past its 4 bits into the next one.
    return static_cast<u16>((r * level / 15) << 8 | (g * level / 15) << 4 | (b * level / 15));
}
// A hue at `step` of 72 around the colour wheel, every colour of the palette.
void writeHuePalette(u32 offset, u32 step) {
    for (u32 c = 1; c < 16; ++c)
        writeConvertedWord(offset + 2 * c, hueColour(step));
}
// A portrait's colours, the pens the bust is drawn in: dark outline, a backdrop and clothes in
// the slot's own hue, hair, skin and the number in white.
void writePortraitPalette(u32 offset, u32 slot) {
    // The ramp fills pens 1-15 first, so the seven pens set below must come after it; the others
    // keep their ramp colours.
    writePresentationRamp(offset, slot);
    // 29 and 72 share no factor, so slots 0-71 all get different hues and neighbouring slots lie
    // far apart. Slot 3 gets 87 % 72 = 15: pen 9 becomes 0x0CF0, and pen 3 takes the opposite hue,
    // 51, at level 4, which is 0x0004.
    const u32 hue = (slot * 29) % 72;
    const std::pair<u32, u16> pens[] = {{1, 0x0111},  {3, hueColour((hue + 36) % 72, 4)},
                                        {6, 0x0532},  {9, hueColour(hue)},
                                        {11, 0x0C86}, {12, 0x0FB9},
                                        {14, 0x0FFF}};
    for (const auto& [pen, colour] : pens)
        writeConvertedWord(offset + 2 * pen, colour);
}

// One step of the music script in the order in which writeScripts stores it. The fields are
// written one at a time, so the struct's own layout in memory doesn't matter.
struct MusicStep {
    u8 cue, set;
    s16 scene1, parameter1;
    u8 portraitHigh, portraitLow;
    s16 scene2, parameter2;
};
// Marks a scene field that names no scene; it is stored as 0xFFFF, since 0 is a valid scene
// number.
constexpr s16 kNone = -1;
// Cues rise from row to row, with gaps, and the row with 255 comes last. The scene numbers are
// even because the scene table is indexed by half of them. The array size is fixed, so a surplus
// row fails to compile, while a missing one would leave an all-zero step at the end.
constexpr MusicStep kMusicSteps[kMusicScriptStepCount] = {
    {0, 0, 6, 0, 0, 0, 12, 0},         {1, 2, kNone, 0, 0, 0, kNone, 0},  {2, 0, 2, 0, 13, 12, kNone, 0},
    {4, 2, kNone, 0, 0, 0, kNone, 0},  {5, 0, 2, 0, 9, 7, kNone, 0},      {7, 2, kNone, 0, 0, 0, kNone, 0},
    {8, 0, 14, 0, 0, 0, kNone, 0},     {9, 0, 0, 0, 0, 8, kNone, 0},      {10, 0, 0, 2, 0, 17, kNone, 0},
    {11, 2, kNone, 0, 0, 0, kNone, 0}, {12, 0, 14, 1, 0, 0, kNone, 0},    {13, 0, 0, 0, 0, 11, kNone, 0},
    {14, 0, 0, 2, 0, 5, kNone, 0},     {15, 2, kNone, 0, 0, 0, kNone, 0}, {16, 0, 14, 2, 0, 0, kNone, 0},
    {17, 0, 0, 0, 0, 6, kNone, 0},     {18, 0, 0, 2, 0, 14, kNone, 0},    {19, 2, kNone, 0, 0, 0, kNone, 0},
    {20, 0, 6, 0, 0, 2, kNone, 0},     {22, 2, kNone, 0, 0, 0, kNone, 0}, {23, 0, kNone, 0, 0, 0, kNone, 0},
    {24, 2, kNone, 0, 0, 0, kNone, 0}, {25, 0, 6, 0, 0, 5, kNone, 0},     {27, 2, kNone, 0, 0, 0, kNone, 0},
    {28, 0, kNone, 0, 0, 0, kNone, 0}, {29, 2, kNone, 0, 0, 0, kNone, 0}, {30, 0, 4, 6, 0, 0, kNone, 0},
    {31, 2, kNone, 0, 0, 0, 10, 0},    {32, 0, 6, 2, 0, 3, kNone, 0},     {33, 2, kNone, 0, 0, 0, kNone, 0},
    {34, 0, 4, 10, 0, 0, kNone, 0},    {35, 0, 6, 2, 1, 3, kNone, 0},     {36, 0, 4, 12, 0, 0, kNone, 0},
    {37, 0, 4, 8, 0, 0, kNone, 0},     {38, 0, 6, 2, 2, 3, kNone, 0},     {39, 2, kNone, 0, 0, 0, 10, 2},
    {40, 0, 6, 2, 0, 5, kNone, 0},     {41, 0, 4, 4, 0, 0, kNone, 0},     {42, 2, kNone, 0, 0, 0, kNone, 0},
    {43, 0, 4, 14, 0, 0, kNone, 0},    {44, 0, 6, 2, 1, 5, kNone, 0},     {45, 0, 4, 2, 0, 0, kNone, 0},
    {46, 0, 6, 2, 2, 5, kNone, 0},     {47, 0, 4, 0, 0, 0, kNone, 0},     {48, 0, 8, 0, 0, 0, kNone, 0},
    {49, 0, 6, 0, 0, 4, kNone, 0},     {52, 0, 8, 2, 0, 0, kNone, 0},     {53, 0, 6, 0, 0, 1, kNone, 0},
    {56, 0, 8, 4, 0, 0, kNone, 0},     {57, 0, 16, 0, 0, 0, kNone, 0},    {255, 0, kNone, 0, 0, 0, kNone, 0},
};

void writeScripts() {
    for (u32 i = 0; i < kMusicScriptStepCount; ++i) {
        const MusicStep& s = kMusicSteps[i];
        const u32 at = kMusicScriptOffset + 12 * i;
        // A step takes 12 bytes: two bytes, then five words, the third of which packs both
        // portrait bytes. The step for cue 2 has portraits 13 and 12, so that word is 0x0D0C.
        writeDataBytes(at, {s.cue, s.set});
        writeDataWords(at + 2,
                       {s.scene1, s.parameter1, s.portraitHigh << 8 | s.portraitLow, s.scene2, s.parameter2});
    }
    // Scripts A and B are alike except for the fourth word, 2 in A and 4 in B. Each has two
    // entries of four words.
    for (u32 t = 0; t < 2; ++t) {
        const u32 at = t == 0 ? kTimedScriptAOffset : kTimedScriptBOffset;
        writeDataWords(at, {1, 0, 16, t == 0 ? 2 : 4});
        writeDataWords(at + 8, {0x7FFF, 0, -1, 0});
    }
}

// An entry is 4 bytes: the countdown, the index of the entry that follows, and the palette's byte
// offset at 32 bytes a palette. Palette 196, for example, is stored as 6272.
void writeCycleEntry(u32 table, u32 entry, u8 countdown, u8 next, u32 palette) {
    writeDataBytes(table + 4 * entry, {countdown, next});
    writeConvertedWord(table + 4 * entry + 2, static_cast<u16>(32 * palette));
}

void writePalettes() {
    // Table A holds two separate rings: entries 0-27 over palettes 196-223 and entries 28-55 over
    // palettes 240-267. The modulo closes each ring on its own first entry, so 27 leads to 0 and
    // 55 to 28. Table B starts with the same first ring.
    for (u32 i = 0; i < 28; ++i) {
        writeCycleEntry(kPaletteCycleAOffset, i, 2, static_cast<u8>((i + 1) % 28), 196 + i);
        writeCycleEntry(kPaletteCycleAOffset, 28 + i, 2, static_cast<u8>(28 + (i + 1) % 28), 240 + i);
        writeCycleEntry(kPaletteCycleBOffset, i, 2, static_cast<u8>((i + 1) % 28), 196 + i);
    }
    // The second part of table B is a run, not a ring: entries 28-43 show palettes 224-239 once,
    // and entry 43 carries kCycleRunEnd in both bytes instead of leading on.
    for (u32 i = 0; i < 16; ++i) {
        const bool last = i == 15;
        writeCycleEntry(kPaletteCycleBOffset, 28 + i, last ? kCycleRunEnd : 2,
                        last ? kCycleRunEnd : static_cast<u8>(29 + i), 224 + i);
    }
    // These ramps also cover palettes 29-31, so they have to be written before the text colours
    // are copied over those three.
    for (u32 p = 0; p < 196; ++p)
        writePresentationRamp(kPresentationPalettesOffset + 32 * p, p);
    // Neighbouring palettes are one hue step apart, so the rings of the cycle tables move smoothly
    // round the colour wheel. Palette 240, where the second ring of table A starts, has hue 44.
    for (u32 p = 196; p < kPresentationPaletteCount; ++p)
        writeHuePalette(kPresentationPalettesOffset + 32 * p, (p - 196) % 72);
    // Palettes 29-31 are the text colours every screen keeps (the signs and messages use them).
    for (u32 p = 29; p < 32; ++p)
        for (u32 c = 0; c < 16; ++c)
            writeConvertedWord(kPresentationPalettesOffset + 32 * p + 2 * c,
                               read16(convertedDataAddress(kObjectPaletteSets + 32 * p + 2 * c)));
    for (u32 p = 0; p < 34; ++p)
        writePresentationRamp(kStripPaletteBlockOffset + 32 * p, 50 + p);
    // Here the second byte is the next entry's byte offset (4, 8, 12, then 0), not its index as in
    // the palette cycle tables above.
    for (u32 i = 0; i < 4; ++i) {
        writeDataBytes(kStripMode0CycleOffset + 4 * i, {2, static_cast<s32>(4 * ((i + 1) % 4))});
        writeConvertedWord(kStripMode0CycleOffset + 4 * i + 2, static_cast<u16>(32 * i));
        writeDataBytes(kStripMode4CycleOffset + 4 * i, {1, static_cast<s32>(4 * ((i + 1) % 4))});
        writeConvertedWord(kStripMode4CycleOffset + 4 * i + 2, static_cast<u16>(0x100 * i));
    }
    // Both tables start with the palette RAM's own address and then repeat white, red, black. Cut
    // at 5 and 8 entries, both end in white.
    const u32 ram = boardAddress(kPaletteRamOffset), white = boardAddress(0x48000),
              red = boardAddress(0x46000), black = boardAddress(0x4A000);
    const u32 flicker2[5] = {ram, white, red, black, white};
    const u32 flicker4[8] = {ram, white, red, black, white, red, black, white};
    for (u32 i = 0; i < 5; ++i)
        writeConvertedLong(kFlickerTable2Offset + 4 * i, flicker2[i]);
    for (u32 i = 0; i < 8; ++i)
        writeConvertedLong(kFlickerTable4Offset + 4 * i, flicker4[i]);
}

// A picture's head and its attribute and tile words, column by column, each column's rows from
// the top.
u32 writePicture(u32 at, u32 columns, u32 rows, auto palette, auto tileWord) {
    // The head stores rows and columns less one, so neither may be 0. A picture takes 6 + 4 *
    // columns * rows bytes, which must fit the size its caller sets aside: 2 columns of 3 rows
    // take 30.
    at = writeDataWords(at, {0, static_cast<s32>(rows - 1), static_cast<s32>(columns - 1)});
    for (u32 c = 0; c < columns; ++c)
        for (u32 r = 0; r < rows; ++r)
            at = writeDataWords(at, {static_cast<s32>(palette(c)), static_cast<s32>(tileWord(c, r))});
    return at;
}

// The portraits of groups 16-23 (picture n is slot n's: the shared bust, the slot's number in the
// last tile) and the strips of group 26 (one picture, the flip-book's four in their own palettes).
void writePictures() {
    // Counts entries across all groups and is not reset, so the entries of all groups lie in one
    // unbroken array.
    u32 entry = 0;
    for (u32 group = 0; group < kPictureGroupCount; ++group) {
        // The word is the distance from the picture table to the group's first entry. An empty
        // group gets the place where the next entry will go, so groups 0-16 all hold the same
        // offset; nothing here marks a group as empty.
        writeConvertedWord(kPictureTableOffset + 2 * group,
                           static_cast<u16>(kPictureEntriesOffset + 8 * entry - kPictureTableOffset));
        const u32 count = group >= 16 && group <= 23 ? kPortraitsPerGroup
                          : group == 26              ? kStripPictureCount
                                                     : 0;
        for (u32 n = 0; n < count; ++n, ++entry) {
            const bool strip = group == 26;
            // Portraits can be placed by the running entry number because groups 16-23 are the
            // first to have entries; strips come later and are placed by their number within the
            // group.
            const u32 picture = strip ? kStripPicturesOffset + kStripPictureSize * n
                                      : kPicturesOffset + kPortraitPictureSize * entry;
            // An entry is 8 bytes, of which only the second long, the picture's address, is
            // written.
            writeConvertedLong(kPictureEntriesOffset + 8 * entry + 4, convertedDataAddress(picture));
            // Tile numbers run along the rows although the words are stored down the columns, so
            // the cell below is one full row width of tiles further on.
            if (strip)
                writePicture(
                    picture, kStripColumns, kStripRows,
                    [n](u32) { return n < 2 ? kStripPalette : kStripFlipPalette; },
                    [](u32 c, u32 r) { return kStripTileWord + r * kStripColumns + c; });
            else // column c in the picture's palette c: all of a portrait's palettes are alike
                writePicture(
                    picture, kPortraitColumns, kPortraitRows, [](u32 c) { return c; },
                    [n](u32 c, u32 r) {
                        return c == kPortraitColumns - 1 && r == kPortraitRows - 1
                                   ? kPresentationPortraitNumbered + n
                                   : kPresentationPortraitTileWord + r * kPortraitColumns + c;
                    });
        }
    }
    for (u32 p = 0; p < 32; ++p) {
        // The address lies 0x200 bytes, 16 palettes, before the picture's block, so a reader has
        // to arrive with an offset that makes up for it. The table of four-palette blocks does the
        // same with 0x100 bytes, but holds words counted from its own start.
        writeConvertedLong(kPicturePalettes8TableOffset + 4 * p,
                           convertedDataAddress(kPicturePalettes8Offset + 8 * 32 * p - 0x200));
        // All eight copies must be identical: column c of a portrait is drawn in palette c, so a
        // difference would show as a vertical stripe.
        for (u32 k = 0; k < 8; ++k)
            writePortraitPalette(kPicturePalettes8Offset + 32 * (8 * p + k), p);
        writeConvertedWord(
            kPicturePalettes4TableOffset + 2 * p,
            static_cast<u16>(kPicturePalettes4Offset + 4 * 32 * p - 0x100 - kPicturePalettes4TableOffset));
        for (u32 k = 0; k < 4; ++k)
            writePortraitPalette(kPicturePalettes4Offset + 32 * (4 * p + k), p);
    }
}

void writeSceneTables() {
    writeDataBytes(kLayer1ScreenListsOffset,
                   {0x00, 0x00, 0x52, 0x53, 0x4E, 0x4F, 0x00, 0x00, 0x54, 0x54, 0x00, 0x00});
    // Layer 2 has two blocks of 16 bytes, and only the second half of each is filled here.
    writeDataBytes(kLayer2ScreenListsOffset + 8, {0x88, 0x89, 0x00, 0x00, 0x80, 0x81, 0x00, 0x00});
    writeDataBytes(kLayer2ScreenListsOffset + 16 + 8, {0x8E, 0x8F, 0x90, 0x00, 0x8C, 0x8D, 0x00, 0x00});
    writeDataBytes(kLayer3ScreenListOffset + 38,
                   {0x83, 0x84, 0x4E, 0x4E, 0x00, 0x00, 0x00, 0x00, 0x85, 0x86, 0x49, 0x4A, 0x4B,
                    0x4C, 0x4D, 0x00, 0x87, 0x80, 0x52, 0x53, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48});
    // Entry 2n + k is two words: n above the fixed low byte 48, then k in the high byte. For n = 3
    // and k = 1, entry 7 holds 0x0330 and 0x0100.
    for (u32 n = 0; n < 6; ++n)
        for (u32 k = 0; k < 2; ++k)
            writeDataWords(kEffectSpawnTableOffset + 4 * (2 * n + k),
                           {static_cast<s32>(n << 8 | 48), static_cast<s32>(k << 8)});
    // A closed chain of portrait slots, written so that each slot's byte holds the slot that
    // follows: byte 0 is 1, byte 1 is 4, byte 4 is 11, and byte 29 leads back to 0. A slot may
    // appear only once, apart from the closing 0, or the later write would cut the chain. Slots
    // 18-21 and 23 are not in it, and their bytes are not written.
    static constexpr u8 kCycle[] = {0,  1,  4,  11, 5,  8,  7,  6,  3,  9,  10, 2,  12,
                                    15, 16, 17, 14, 13, 25, 24, 28, 22, 27, 26, 29, 0};
    // Stops one short of the end because each pass also reads the element after its own.
    for (u32 i = 0; i + 1 < sizeof kCycle; ++i)
        writeConvertedByte(kPortraitRosterOffset + kCycle[i], kCycle[i + 1]);
    // The first three fields fill a 4-byte record; y goes to a separate table of words under the
    // same index, so the two tables must keep the same order.
    struct StageEntry {
        u16 portrait;
        u8 side, stage;
        s16 y;
    };
    static constexpr StageEntry kStages[8] = {
        {0x0001, 0, 2, -8},   {0x0D1D, 1, 58, -32}, {0x071B, 1, 54, -24}, {0x0C19, 1, 50, -32},
        {0x0A16, 0, 20, -32}, {0x0618, 0, 48, -32}, {0x081C, 1, 56, 0},   {0x101A, 0, 52, 8}};
    for (u32 i = 0; i < 8; ++i) {
        writeConvertedWord(kStageSceneTableOffset + 4 * i, kStages[i].portrait);
        writeDataBytes(kStageSceneTableOffset + 4 * i + 2, {kStages[i].side, kStages[i].stage});
        writeConvertedWord(kStageSceneYTableOffset + 2 * i, static_cast<u16>(kStages[i].y));
    }
}

// Ending scenes: every scene but 0, 23 and 33 has a short script; scene 5 opens as it always has.
// The trigger passes of scenes 0-2; every other scene's are 16, 16, 600.
constexpr u16 kSceneTriggers[3][3] = {{8472, 16, 11432}, {1638, 16, 4598}, {1283, 16, 2603}};

// A scene with a late roll stays 600 passes past it, so the roll is seen.
u32 sceneWaitPasses(u32 scene) {
    // Scene 1, for example, waits 1638 + 600 = 2238 passes, and scene 3 and later wait 600.
    return scene < 3 ? kSceneTriggers[scene][0] + 600u : 600u;
}

void writeSceneTriggers() {
    const auto& kTriggers = kSceneTriggers;
    // A scene's row is three words, 6 bytes. The test s < 3 guards the lookup, as kSceneTriggers
    // has rows for scenes 0-2 only.
    for (u32 s = 0; s < kSceneCount; ++s)
        for (u32 k = 0; k < 3; ++k)
            writeConvertedWord(kSceneTriggerTableOffset + 6 * s + 2 * k,
                               s < 3 ? kTriggers[s][k] : (k < 2 ? 16 : 600));
}

void writeEndingScenes() {
    writeSceneTriggers();
    // Palette sources: 0-2 a table of longs (the presentation palettes), 3-12 a word table.
    for (u32 k = 0; k < 13; ++k)
        writeConvertedLong(
            kPaletteSourceTableOffset + 4 * k,
            convertedDataAddress(k < 3 ? kPaletteSourceLongTableOffset : kPaletteSourceWordTableOffset));
    for (u32 k = 0; k < 3; ++k)
        writeConvertedLong(kPaletteSourceLongTableOffset + 4 * k,
                           convertedDataAddress(kPresentationPalettesOffset));
    // Stored as a distance from the word table itself, which has to fit 16 bits, whereas the long
    // table above holds full addresses.
    writeConvertedWord(kPaletteSourceWordTableOffset,
                       kPresentationPalettesOffset - kPaletteSourceWordTableOffset);
    // Palette script j: two runs of 16 presentation palettes from palette 8j, through both kinds
    // of source.
    for (u32 j = 0; j < kScenePaletteScriptCount; ++j) {
        // A script is 16 bytes, two runs of four words. Script 2 starts its runs at byte offsets
        // 512 and 1024, which are palettes 16 and 32.
        const u32 script = kScenePaletteScriptsOffset + 16 * j;
        writeConvertedLong(kScenePaletteScriptTableOffset + 4 * j, convertedDataAddress(script));
        writeDataWords(
            script, {0, 0, static_cast<s32>(32 * 8 * j), 16, 48, 0, static_cast<s32>(32 * (8 * j + 16)), 16});
    }
    // Tile screens: lists 0, 1, 2 of 4, 16 and 64 screens; object lists 1-4 all empty.
    const u32 tiles = kSceneTileScreenTableOffset;
    // The three words are offsets from the table's start. The first list begins right after them
    // at 6, and the gaps to 10 and 26 show one byte per screen. The lists themselves are not
    // written, so every screen number in them stays 0.
    writeDataWords(tiles, {6, 10, 26});
    // Each word counts from its own position, not from the table's start: 0 + 8, 2 + 6, 4 + 4 and
    // 6 + 2 all reach byte 8, where the 0xFF ends the one empty list they share. Moving a word
    // means changing its value.
    writeDataWords(kSceneObjectListTableOffset, {8, 6, 4, 2});
    writeConvertedByte(kSceneObjectListTableOffset + 8, 0xFF);
    for (u32 s = 0; s < kSceneCount; ++s) {
        const u32 script = kSceneScriptsOffset + kSceneScriptSize * s;
        const bool scripted = s != 0 && s != 23 && s != 33;
        if (scripted) {
            u32 at = writeDataWords(script, {0, 0x0603, 0, 1, 2, 0, 0x0210});
            // Scene 5's extra entries sit between the common opening and the common remainder; the
            // running offset shifts everything after them.
            if (s == 5)
                at = writeDataWords(at, {0, 0xF501, 1, 64, 0x0301, 1, 32, 0x0034, 16, 192, kStaffCaptionText,
                                         kStaffCaptionText, 144, 0x0301, 1});
            at = writeDataWords(at, {0, 0x1108, 0, 0, 0, 3, 0, 1, 2, 3});
            // The last two words are the scene's caption number, under which writeStaffAndCaptions
            // files its text. The wait here is one pass less than in the closing entry: 2237
            // against 2238 for scene 1.
            at = writeDataWords(at, {0, 0x0034, 0, static_cast<s32>(sceneWaitPasses(s) - 1),
                                     static_cast<s32>(s), static_cast<s32>(s)});
            const u32 end = writeDataWords(at, {static_cast<s32>(sceneWaitPasses(s)), 0x0000});
            // A longer script would run into the next scene's slot. The check works only in builds
            // with asserts; the cast below keeps the variable from counting as unused in the
            // others.
            assert(end <= script + kSceneScriptSize);
            (void)end;
        }
        for (u32 v = 0; v < 2; ++v) {
            // There are two blocks, one per v, each made of four tables of kSceneCount longs:
            // palette scripts, tile screens, scene script, object lists. Both blocks get the same
            // contents. A scene without a script gets 0 in the third table instead of an address.
            const u32 base = kSceneTablesOffset + v * kSceneCount * 16 + 4 * s;
            writeConvertedLong(base, convertedDataAddress(kScenePaletteScriptTableOffset));
            writeConvertedLong(base + kSceneCount * 4, convertedDataAddress(tiles));
            writeConvertedLong(base + 2 * kSceneCount * 4, scripted ? convertedDataAddress(script) : 0);
            writeConvertedLong(base + 3 * kSceneCount * 4, convertedDataAddress(kSceneObjectListTableOffset));
        }
    }
    // Text colours: white, yellow, cyan.
    for (u32 c = 1; c < 16; ++c) {
        writeConvertedWord(kFixedScenePalettesOffset + 2 * c, 0x0FFF);
        writeConvertedWord(kFixedScenePalettesOffset + 32 + 2 * c, 0x0FF0);
        writeConvertedWord(kFixedScenePalettesOffset + 64 + 2 * c, 0x00FF);
    }
}

// The staff roll: the jobs and who did them. The game is built by one project, so each job names
// the parts of the project that do it.
struct StaffGroup {
    const char* title;
    const char* names[2];
};
constexpr StaffGroup kStaffGroups[] = {
    {"GAME DESIGN", {"DOVRANE", "PROJECT"}},    {"PROGRAM", {"GAME FLOW", "PLAYER CORE"}},
    {"FIGHTERS", {"CHARACTERS", "EFFECTS"}},    {"STAGES", {"BACKDROPS", "SCENE PROPS"}},
    {"GRAPHICS", {"PICTURES", "OF THE BUILD"}}, {"SOUND", {"SOUND BOARD", "SAMPLES"}},
    {"ENGINE", {"RENDERER", "RESOURCES"}},      {"PLATFORM", {"I/O BOARD", "CARD READER"}},
    {"NETWORK", {"ONLINE", "SERVICE"}},         {"TEST MODE", {"OPERATOR", "MENU"}},
    {"TESTING", {"TEST SUITE", "SOAK RUNS"}},   {"THANKS", {"OPERATORS", "AND PLAYERS"}},
    {"PRESENTED BY", {"DOVRANE", "PROJECT"}},
};
constexpr const char* kStaffRollLastTitle = "THE END";
// Each group takes three rows and the closing title one, so 13 groups make 40 rows. Adding a group
// means raising kStaffRollRowCount by 3.
static_assert(3 * std::size(kStaffGroups) + 1 == kStaffRollRowCount);

// The two columns show their rows side by side, and the names list leads by one blank row more:
// in groups of three lines a title stands on the first, two names on the next two, so no line
// holds a title and a name at once.
u32 writeTextRows(u32 at, u32 blanks, bool names) {
    for (u32 i = 0; i < blanks; ++i)
        writeConvertedByte(at++, 0x7F);
    for (u32 r = 0; r < kStaffRollRowCount; ++r) {
        const char* row = "";
        // This case must come first: the last row, 39, gives group 13, which kStaffGroups doesn't
        // have.
        if (r / 3 == std::size(kStaffGroups))
            row = names ? "" : kStaffRollLastTitle;
        else if (names && r % 3 != 2)
            row = kStaffGroups[r / 3].names[r % 3];
        else if (!names && r % 3 == 0)
            row = kStaffGroups[r / 3].title;
        // Strictly less, so that the row's closing 0x7F fits as well. Rows are packed one after
        // the other, not padded to this size.
        assert(std::strlen(row) < kStaffRollRowSize);
        for (const char* c = row; *c != 0; ++c)
            writeConvertedByte(at++, static_cast<u8>(*c));
        writeConvertedByte(at++, 0x7F);
    }
    writeConvertedByte(at++, 0x00);
    return at;
}

// A message-window text (wide font): start x, codes as 12-bit pairs, the end code.
void writeCaptionText(u32 offset, const char* text) {
    u32 at = offset;
    writeConvertedByte(at++, 0x10);
    // Zeroed so that the end code and the padding are already in place. Text is cut at 18 codes;
    // with the end code and padding that makes at most 20.
    u32 codes[24] = {};
    u32 n = 0;
    for (const char* p = text; *p != 0 && n < 18; ++p)
        codes[n++] = static_cast<u8>(*p);
    n += 2; // the end code, and the 0 that completes its pair
    n += n % 2;
    for (u32 i = 0; i < n; i += 2) {
        // Two codes of 12 bits fill three bytes, high bits first: "ST", 0x53 and 0x54, becomes 05
        // 30 54.
        writeConvertedByte(at++, static_cast<u8>(codes[i] >> 4));
        writeConvertedByte(at++, static_cast<u8>((codes[i] & 15) << 4 | codes[i + 1] >> 8));
        writeConvertedByte(at++, static_cast<u8>(codes[i + 1]));
        // Tested after the pair is written, so the end code is always stored. "STAFF" ends inside
        // its third pair; a text of even length needs one more pair of two zeros.
        if (codes[i] == 0 || codes[i + 1] == 0)
            return;
    }
}

void writeStaffAndCaptions() {
    writeTextRows(kStaffNamesOffset, 17, true);
    writeTextRows(kStaffTitlesOffset, 16, false);
    // Every caption number first points to the empty text, so one without its own caption still
    // has a valid address; the loop below then replaces those that have one.
    for (u32 n = 0; n < kCaptionTextCount; ++n)
        writeConvertedLong(kCaptionTextTableOffset + 4 * n, gameFlowData(kEmptyTextOffset));
    for (u32 s = 0; s < kCaptionWrittenTextCount; ++s) {
        const u32 text = kCaptionTextsOffset + kCaptionTextSize * s;
        char caption[16];
        if (s < kSceneCount)
            std::snprintf(caption, sizeof caption, "ENDING %u", s);
        else
            std::snprintf(caption, sizeof caption, "STAFF");
        writeCaptionText(text, caption);
        writeConvertedLong(kCaptionTextTableOffset + 4 * (s < kSceneCount ? s : kStaffCaptionText),
                           convertedDataAddress(text));
    }
}

// The layer machines' request routines. The order bytes stay 0: every stage runs its layers
// 2, 3, 1 (a stage that needs 1 before 3 sets its byte).
void writeSceneLayerRequests() {
    // Rows are layers 1-3 and columns are request numbers 0-2. Unused requests get doNothing, so
    // every entry can be called; only layer 2 has work in request 2.
    const Routine kRequests[3][3] = {{&doNothing, &setupStageLayer1, &doNothing},
                                     {&doNothing, &setUpSceneLayer2, &scrollSceneLayer2},
                                     {&doNothing, &setupStageLayer3, &doNothing}};
    for (u32 layer = 0; layer < 3; ++layer)
        for (u32 r = 0; r < 3; ++r)
            writeConvertedRoutine(kSceneLayerRequestTablesOffset + kSceneLayerRequestTableSize * layer +
                                      4 * r,
                                  kRequests[layer][r]);
}

// Links are worked out from fixed offsets, not from data already written, so a writer may store
// the address of something that is filled in later, as writePictures does with its palettes.
void buildPresentationData() {
    writeScripts();
    writePalettes();
    writePictures();
    writeSceneTables();
    writeEndingScenes();
    writeStaffAndCaptions();
    writeSceneLayerRequests();
}

} // namespace

// The builder is installed only if the block was accepted, and the result is true only if both
// calls succeed. Nothing is written here; the builder is merely handed over.
bool registerPresentationData() {
    return installConvertedDataBlock(kPresentationDataSectionOffset, kPresentationSectionReservation,
                                     sizeof kPresentationSectionReservation) &&
           installConvertedDataBuilder(&buildPresentationData);
}

} // namespace board
