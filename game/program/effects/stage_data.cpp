#include "game/program/effects/stage_data.h"

#include <cstring>

namespace board {

namespace {

alignas(4) u8 gStageSection[kStageDataSectionSize];

void putByte(u32 offset, u32 value) {
    gStageSection[offset] = static_cast<u8>(value);
}
void putWord(u32 offset, u32 value) {
    const u16 word = static_cast<u16>(value);
    std::memcpy(gStageSection + offset, &word, sizeof word);
}

// Layer 1's screen set by stage: 2 streams a 4 x 2 screen list, 0 draws four whole screens.
constexpr u8 kLayer1ScreenSets[kStageCount] = {0, 2, 0, 2, 2, 2, 2, 2, 2, 2, 0, 0, 2, 2, 0, 0,
                                               2, 2, 2, 2, 2, 0, 0, 0, 2, 2, 2, 2, 2, 2, 0, 0};

u32 screenListOffset(u32 layer, u32 stage) {
    return StageData::kScreenLists + 128 * (kStageCount * layer + stage);
}

void writeStageScreens() {
    for (u32 stage = 0; stage < kStageCount; ++stage) {
        for (u32 layer = 0; layer < 3; ++layer) {
            const u32 row = StageData::kStageScreens + 12 * stage + 4 * layer;
            putByte(row, layer == 0 ? kLayer1ScreenSets[stage] : 0);
            putWord(row + 2, screenListOffset(layer, stage));
        }
        // Neutral lists: each stage shows screens of its own so that stages tell apart.
        for (u32 i = 0; i < 128; ++i) {
            putByte(screenListOffset(0, stage) + i, 8 * stage + (i & 7));
            putByte(screenListOffset(1, stage) + i, 16 * stage + (i & 15) + (i & 16 ? 128 : 0));
            putByte(screenListOffset(2, stage) + i, 64 * stage + (i & 63));
        }
    }
    // Screen set 0 (2 x 2 screens) and 2 (4 x 2): down step and mask, right mask and kept bits.
    constexpr u16 kWords[8] = {2, 3, 1, 2, 4, 7, 3, 4};
    for (u32 i = 0; i < 8; ++i)
        putWord(StageData::kStreamWords + 2 * i, kWords[i]);
}

// The label of a grid point (one tile every 64 pixels) of screen or square `n`: distinct inside
// a screen and from the screens beside it.
u32 gridLabel(u32 n, u32 across, u32 down) {
    return (n + 17 * (4 * down + across)) & 0xFF;
}

void writeLayer1Maps() {
    // Block 0 is blank; block b shows the labelled tile b in its top-left cell.
    for (u32 b = 0; b < 256; ++b) {
        for (u32 cell = 0; cell < 16; ++cell) {
            const u32 at = StageData::kBlocks + 64 * b + 4 * cell;
            const bool marked = b != 0 && cell == 0;
            // A block stores each cell's attribute word before its tile word.
            putWord(at, 0);
            putWord(at + 2, marked ? kNeutralLayer1Tile + b : kNeutralBlankLayer1);
        }
    }
    for (u32 n = 0; n < 256; ++n) {
        for (u32 c = 0; c < 8; ++c)
            for (u32 r = 0; r < 8; ++r) {
                const bool point = c % 2 == 0 && r % 2 == 0;
                const u32 block = point ? 1 + gridLabel(n, c / 2, r / 2) % 255 : 0;
                putWord(StageData::kBlockScreens + 128 * n + 2 * (8 * c + r), block);
            }
    }
}

void writeSquares(u32 base, u32 size, u32 cellsDown, u32 spacing, u16 tile, u16 blank) {
    const u32 cells = cellsDown * cellsDown;
    for (u32 n = 0; n < 256; ++n) {
        const u32 square = base + size * n;
        for (u32 c = 0; c < cellsDown; ++c)
            for (u32 r = 0; r < cellsDown; ++r) {
                const bool point = c % spacing == 0 && r % spacing == 0;
                const u32 cell = cellsDown * c + r;
                putWord(square + 2 * cell, point ? tile + gridLabel(n, c / spacing, r / spacing) : blank);
                putByte(square + 2 * cells + cell, 0);
            }
    }
}

// Neutral character palettes: every set a grey ramp, a shade brighter a set.
void writeCharacterPalettes() {
    const u32 sets = StageData::kCharacterPalettes + 64;
    for (u32 slot = 0; slot < 32; ++slot)
        putWord(StageData::kCharacterPalettes + 2 * slot, 64);
    for (u32 set = 0; set < kCharacterPaletteSets; ++set)
        for (u32 colour = 0; colour < 64; ++colour) {
            const u32 shade = (colour + set) & 15;
            putWord(sets + 128 * set + 2 * colour, shade | shade << 4 | shade << 8);
        }
}

void buildStageSection() {
    std::memset(gStageSection, 0, sizeof gStageSection);
    writeStageScreens();
    writeLayer1Maps();
    writeSquares(StageData::kLayer3Squares, 192, 8, 2, kNeutralLayer3Tile, kNeutralBlankLayer3);
    writeSquares(StageData::kLayer2Squares, 768, 16, 4, kNeutralLayer2Tile, kNeutralBlankLayer2);
    writeCharacterPalettes();
}

} // namespace

bool registerStageData() {
    static const bool built = (buildStageSection(), true);
    return built && installConvertedDataBlock(kStageDataSectionOffset, gStageSection, sizeof gStageSection);
}

} // namespace board
