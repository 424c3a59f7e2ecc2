#include "game/program/effects/stage_data.h"

#include "game/program/effects/stage_tiles.h"
#include "game/program/services/services_data.h"

#include <array>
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

// The stages' layer-enable words (the back-to-front order of the three tile layers), as
// applyStageLayerEnables writes them: the generated pictures give each layer its part by it.
constexpr u16 kStageLayerOrders[kStageCount] = {
    0x2D00, 0x3900, 0x2D00, 0x2D00, 0x3900, 0x1B00, 0x1E00, 0x2700, 0x2700, 0x1B00, 0x3600,
    0x3900, 0x2700, 0x1B00, 0x2700, 0x2D00, 0x2D00, 0x2700, 0x3900, 0x2700, 0x1E00, 0x3600,
    0x2D00, 0x2D00, 0x1B00, 0x2D00, 0x2700, 0x1B00, 0x1B00, 0x1B00, 0x3600, 0x3600,
};

// Where the maps stand: each stage has squares 4k-4k+3 of layers 2 and 3, four block screens
// across (2k, 2k + 1, 96 + k, 128 + k: a streamed layer 1 writes new columns as it scrolls) and
// blocks 8k-8k+7 (block 8k blank); stage 22's second layer-2 image is squares 0xF8-0xFB. The
// flow's screens keep the rest.
constexpr u32 kStageWithTwoImages = 22;
constexpr u32 kSecondImageSquares = 0xF8;
constexpr u32 kStageSquares = 4 * kStageCount;
// Blocks 6 and 7 of stage 0's eight (its pictures use 0-5): the flow screens' backdrop.
constexpr u32 kFlowBackdropBlock = 6;
// Stage 0's blank block.
constexpr u32 kClearBlock = 0;
// The next-battle screen's layer 1 (two screens it shows by turns) covers the objects below the
// top priority, its map and cursor among them, which stand in the screen's middle: the backdrop
// frames the screen above and below them and the block rows between stay clear.
bool isVersusOverlayScreen(u32 n) {
    return n == 0x50 || n == 0x51;
}

u32 layer1Screen(u32 stage, u32 across) {
    return across < 2 ? 2 * stage + across : across == 2 ? 96 + stage : 128 + stage;
}
bool isStageBlockScreen(u32 n) {
    return n < 2 * kStageCount || (n >= 96 && n < 96 + 2 * kStageCount);
}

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
        // Every row of screens the same, so that the animated offsets and the streaming show the
        // stage's own picture wherever they land.
        for (u32 i = 0; i < 128; ++i) {
            const bool second = stage == kStageWithTwoImages && (i & 16) != 0;
            putByte(screenListOffset(0, stage) + i, layer1Screen(stage, i & 3));
            putByte(screenListOffset(1, stage) + i, (second ? kSecondImageSquares : 4 * stage) + (i & 3));
            putByte(screenListOffset(2, stage) + i, 4 * stage + (i & 3));
        }
    }
    // Screen set 0 (2 x 2 screens) and 2 (4 x 2): down step and mask, right mask and kept bits.
    constexpr u16 kWords[8] = {2, 3, 1, 2, 4, 7, 3, 4};
    for (u32 i = 0; i < 8; ++i)
        putWord(StageData::kStreamWords + 2 * i, kWords[i]);
}

} // namespace

u16 stageLayerOrder(u32 stage) {
    return stage < kStageCount ? kStageLayerOrders[stage] : 0;
}

namespace {

// What a layer shows: the back one the sky and a skyline (the main layer with its floor), one
// between them a skyline over nothing, one in front of the main layer posts and foreground shapes.
enum class Part { Far, Middle, Near, Main, MainWithSky };

Part layerPart(u32 stage, u32 layer) {
    u32 order[3], count = 0;
    for (u32 position = 0; position < 4; ++position) {
        const u32 l = (kStageLayerOrders[stage] >> (6 + 2 * position)) & 3;
        if (l != 0 && count < 3)
            order[count++] = l;
    }
    u32 at = 0, main = 0;
    for (u32 i = 0; i < count; ++i) {
        if (order[i] == layer)
            at = i;
        if (order[i] == 2)
            main = i;
    }
    if (layer == 2)
        return main == 0 ? Part::MainWithSky : Part::Main;
    if (at > main)
        return Part::Near;
    return at == 0 ? Part::Far : Part::Middle;
}

u32 hashOf(u32 a, u32 b) {
    u32 v = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u;
    v ^= v >> 13;
    v *= 0xC2B2AE3Du;
    return v ^ (v >> 16);
}

// The top of the skyline's building over column `x` (pixels across the stage's 1024), in rows.
u32 roofRow(u32 stage, u32 x, bool middle) {
    const u32 building = x / (40 + 8 * (stage % 5));
    const u32 h = hashOf(stage, building) % 64;
    return stagetiles::kSkylineTop + (middle ? 32 + h / 2 : h);
}

// A cell's tile for the sky and skyline of a map whose tiles are `s` pixels.
u16 skyCell(u32 stage, u32 s, u32 x, u32 row, bool clear, bool middle) {
    using namespace stagetiles;
    const u32 top = row * s, roof = roofRow(stage, x, middle);
    if (top + s / 2 <= roof && roof < top + s)
        return static_cast<u16>(clear ? kRoof : kSkyRoof + row);
    if (top >= roof)
        return kBuilding;
    return clear ? 0xFFFF : static_cast<u16>(kSky + row);
}

// A cell of a near layer: a post every so often, a rounded shape along its foot.
u16 nearCell(u32 stage, u32 s, u32 x, u32 row) {
    using namespace stagetiles;
    const u32 column = x / s, span = 256 / s;
    const u32 postAt = hashOf(stage, column / span) % span;
    if (column % span == postAt && row * s >= 32)
        return row * s < 32 + s ? kPostCap : kPost;
    const u32 rockAt = (postAt + span / 2) % span, rockWidth = s == 32 ? 3 : 64 / s;
    const u32 inRock = (column % span + span - rockAt) % span;
    if (hashOf(stage + 7, column / span) % 2 == 0 && inRock < rockWidth && (row + 1) * s > 208) {
        if (row * s < 208 && row * s + s <= 256)
            return inRock == 0 ? kRockLeft : inRock + 1 == rockWidth ? kRockRight : kRockTop;
        return kRockFill;
    }
    return 0xFFFF;
}

// A cell of the main layer: the floor, props on the horizon, the sky above when nothing is behind.
u16 mainCell(u32 stage, u32 x, u32 row, bool sky, bool bunting) {
    using namespace stagetiles;
    constexpr u32 s = 16;
    const u32 column = x / s, group = column / 8, inGroup = column % 8;
    const u32 kind = hashOf(stage + 3, group) % 3, at = 2 + hashOf(stage, group) % 4;
    const u32 horizonRow = kHorizonRow / s;
    // A crate stands on the floor just in front of the horizon.
    if (kind == 0 && (inGroup == at || inGroup == at + 1) && row >= horizonRow && row < horizonRow + 2)
        return static_cast<u16>(kCrate + (inGroup - at) + 2 * (row - horizonRow));
    if (row * s >= kHorizonRow)
        return static_cast<u16>(kFloorRow + row);
    if (kind == 1 && inGroup == at && row + 4 >= horizonRow)
        return row + 4 == horizonRow ? kLamp : kLamp + 1;
    if (bunting && row <= 1)
        return kBunting;
    return sky ? skyCell(stage, s, x, row, false, false) : 0xFFFF;
}

u16 tileWord(u16 cell, u16 base, u16 blank) {
    return cell == 0xFFFF ? blank : static_cast<u16>(base + cell);
}

void writeSquare(u32 area, u32 size, u32 square, u32 cellsDown, u32 cell, u16 word, u32 palette) {
    const u32 at = area + size * square;
    putWord(at + 2 * cell, word);
    putByte(at + 2 * cellsDown * cellsDown + cell, palette);
}

void writeStageSquares(u32 stage) {
    using namespace stagetiles;
    const Part main = layerPart(stage, 2), three = layerPart(stage, 3);
    for (u32 image = 0; image < (stage == kStageWithTwoImages ? 2u : 1u); ++image)
        for (u32 q = 0; q < 4; ++q)
            for (u32 c = 0; c < 16; ++c)
                for (u32 r = 0; r < 16; ++r) {
                    const u32 x = 256 * q + 16 * c;
                    const u16 cell = mainCell(stage, x, r, main == Part::MainWithSky, image == 1);
                    writeSquare(StageData::kLayer2Squares, 768, (image ? kSecondImageSquares : 4 * stage) + q,
                                16, 16 * c + r, tileWord(cell, kLayer2Base, kNeutralBlankLayer2), stage);
                }
    for (u32 q = 0; q < 4; ++q)
        for (u32 c = 0; c < 8; ++c)
            for (u32 r = 0; r < 8; ++r) {
                const u32 x = 256 * q + 32 * c;
                const u16 cell = three == Part::Near
                                     ? nearCell(stage, 32, x, r)
                                     : skyCell(stage, 32, x, r, three == Part::Middle, three == Part::Middle);
                writeSquare(StageData::kLayer3Squares, 192, 4 * stage + q, 8, 8 * c + r,
                            tileWord(cell, kLayer3Base, kNeutralBlankLayer3), stage % 31);
            }
}

// Layer 1 by blocks of 4 x 4 tiles: each stage's eight blocks are the pieces its part needs.
void writeStageLayer1(u32 stage) {
    using namespace stagetiles;
    const Part part = layerPart(stage, 1);
    // The pieces: for the far part the sky high, middle and low, a roof over the sky and a
    // building; for the middle part a roof over nothing and a building; for the near part a
    // post's top and shaft and a foreground shape's ends and middle.
    const auto rows = [](u16 a, u16 b, u16 c, u16 d) { return std::array<u16, 4>{a, b, c, d}; };
    std::array<u16, 4> shapes[8];
    for (auto& p : shapes)
        p = rows(0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF);
    if (part == Part::Far) {
        shapes[1] = rows(kSky + 2, kSky + 3, kSky + 4, kSky + 5);
        shapes[2] = rows(kSky + 9, kSky + 10, kSky + 11, kSky + 12);
        shapes[3] = rows(kSky + 16, kSky + 17, kSky + 18, kSky + 19);
        shapes[4] = rows(kSkyRoof + 17, kBuilding, kBuilding, kBuilding);
        shapes[5] = rows(kBuilding, kBuilding, kBuilding, kBuilding);
    } else if (part == Part::Middle) {
        shapes[4] = rows(kRoof, kBuilding, kBuilding, kBuilding);
        shapes[5] = rows(kBuilding, kBuilding, kBuilding, kBuilding);
    } else {
        shapes[1] = rows(0xFFFF, 0xFFFF, kWidePost + 2, kWidePost);
        shapes[2] = rows(kWidePost, kWidePost, kWidePost, kWidePost);
        shapes[3] = rows(0xFFFF, 0xFFFF, kRockLeft, kRockFill);
        shapes[4] = rows(0xFFFF, 0xFFFF, kRockTop, kRockFill);
        shapes[5] = rows(0xFFFF, 0xFFFF, kRockRight, kRockFill);
    }
    for (u32 slot = 0; slot < 8; ++slot) {
        const u32 block = 8 * stage + slot;
        for (u32 column = 0; column < 4; ++column)
            for (u32 row = 0; row < 4; ++row) {
                // A block stores each cell's attribute word before its tile word.
                const u32 at = StageData::kBlocks + 64 * block + 4 * (4 * column + row);
                const bool post = part == Part::Near && (slot == 1 || slot == 2);
                const bool centre = column == 1 || column == 2;
                u16 tile = post && !centre ? 0xFFFF : shapes[slot][row];
                if (post && column == 2 && tile != 0xFFFF)
                    ++tile; // the post's right half

                putWord(at, stage);
                putWord(at + 2, tileWord(tile, kLayer1Base, kNeutralBlankLayer1));
            }
    }
    for (u32 screen = 0; screen < 4; ++screen)
        for (u32 c = 0; c < 8; ++c)
            for (u32 r = 0; r < 8; ++r) {
                const u32 x = 256 * screen + 32 * c, top = 32 * r;
                u32 slot = 0;
                if (part == Part::Far || part == Part::Middle) {
                    // Whole blocks: the far skyline's roofs take four heights, so that
                    // neighbouring buildings differ.
                    const u32 depth = roofRow(stage, x, false) - kSkylineTop;
                    const u32 roof = (part == Part::Far ? 64 + 2 * depth : roofRow(stage, x, true)) / 32 * 32;
                    if (top == roof)
                        slot = 4;
                    else if (top > roof)
                        slot = 5;
                    else if (part == Part::Far)
                        slot = top < 64 ? 1 : top < 128 ? 2 : 3;
                } else {
                    const u32 postAt = hashOf(stage, screen) % 8, rockAt = (postAt + 4) % 8;
                    if (c == postAt && r >= 1)
                        slot = r == 1 ? 1 : 2;
                    else if (r == 7 && c >= rockAt && c < rockAt + 3 && rockAt + 3 <= 8)
                        slot = c == rockAt ? 3 : c == rockAt + 2 ? 5 : 4;
                }
                putWord(StageData::kBlockScreens + 128 * layer1Screen(stage, screen) + 2 * (8 * c + r),
                        slot == 0 ? 8 * stage : 8 * stage + slot);
            }
}

// The flow's own block screens (those past the stages') show the backdrop: its dark form above
// the diagonal from the top right, its light form below, in the layer's first palette. The two
// forms are the blocks of stage 0 its pictures never use.
void writeFlowMaps() {
    using namespace stagetiles;
    for (u32 light = 0; light < 2; ++light)
        for (u32 column = 0; column < 4; ++column)
            for (u32 row = 0; row < 4; ++row) {
                const u32 at =
                    StageData::kBlocks + 64 * (kFlowBackdropBlock + light) + 4 * (4 * column + row);
                putWord(at, 0);
                putWord(at + 2, (light != 0 ? kBackdropLight : kBackdrop) + 4 * row + column + kLayer1Base);
            }
    for (u32 n = 0; n < 256; ++n)
        if (!isStageBlockScreen(n))
            for (u32 c = 0; c < 8; ++c)
                for (u32 r = 0; r < 8; ++r) {
                    const bool open = isVersusOverlayScreen(n) && r >= 2 && r < 6;
                    putWord(StageData::kBlockScreens + 128 * n + 2 * (8 * c + r),
                            open ? kClearBlock : kFlowBackdropBlock + (c + r >= 8 ? 1 : 0));
                }
}

// The flow's squares: layer 3's show the backdrop in its dark form, layer 2's, in front of them,
// stay clear.
void writeFlowSquares() {
    using namespace stagetiles;
    for (u32 n = kStageSquares; n < 256; ++n) {
        const u32 layer3 = StageData::kLayer3Squares + 192 * n;
        for (u32 c = 0; c < 8; ++c)
            for (u32 r = 0; r < 8; ++r) {
                putWord(layer3 + 2 * (8 * c + r), kLayer3Base + kBackdrop + 4 * (r % 4) + c % 4);
                putByte(layer3 + 128 + 8 * c + r, 0);
            }
        if (n >= kSecondImageSquares && n < kSecondImageSquares + 4)
            continue;
        const u32 layer2 = StageData::kLayer2Squares + 768 * n;
        for (u32 cell = 0; cell < 256; ++cell) {
            putWord(layer2 + 2 * cell, kNeutralBlankLayer2);
            putByte(layer2 + 512 + cell, 0);
        }
    }
}

void buildStageSection() {
    std::memset(gStageSection, 0, sizeof gStageSection);
    writeStageScreens();
    for (u32 stage = 0; stage < kStageCount; ++stage) {
        writeStageSquares(stage);
        writeStageLayer1(stage);
    }
    writeFlowMaps();
    writeFlowSquares();
}

struct Rgb {
    u32 r, g, b;
};

u16 colourWord(Rgb c) {
    return static_cast<u16>((c.r & 15) << 8 | (c.g & 15) << 4 | (c.b & 15));
}

Rgb blend(Rgb a, Rgb b, u32 t, u32 of) {
    return {(a.r * (of - t) + b.r * t) / of, (a.g * (of - t) + b.g * t) / of,
            (a.b * (of - t) + b.b * t) / of};
}

// A stage's colours: its time of day (the sky and the glow) by stage % 4, its ground by stage / 4.
void writeStagePalette(u32 palette, u32 stage) {
    using namespace stagetiles;
    static constexpr Rgb kSkies[4][2] = {
        {{2, 6, 14}, {10, 13, 15}}, // day
        {{5, 2, 8}, {15, 9, 3}},    // dusk
        {{0, 1, 4}, {2, 6, 8}},     // night
        {{6, 5, 12}, {15, 11, 9}},  // dawn
    };
    static constexpr Rgb kGlows[4] = {{15, 15, 11}, {15, 12, 4}, {13, 14, 15}, {15, 14, 9}};
    static constexpr Rgb kGrounds[8] = {{7, 5, 3}, {4, 7, 3}, {8, 8, 8}, {9, 7, 4},
                                        {5, 5, 7}, {8, 4, 3}, {3, 6, 6}, {10, 9, 6}};
    const Rgb top = kSkies[stage % 4][0], bottom = kSkies[stage % 4][1];
    const Rgb ground = kGrounds[stage / 4 % 8];
    Rgb colours[15];
    colours[kOutline] = {0, 0, 0};
    for (u32 i = 0; i < 5; ++i)
        colours[kSkyTop + i] = blend(top, bottom, i, 4);
    colours[kGlow] = kGlows[stage % 4];
    colours[kFar] = blend(top, {0, 0, 0}, 1, 2);
    colours[kFarLit] = {15, 13, 6};
    colours[kNear] = blend(ground, {0, 0, 0}, 2, 3);
    colours[kFloor] = ground;
    colours[kFloorAlt] = blend(ground, {0, 0, 0}, 1, 4);
    colours[kHorizon] = blend(ground, {15, 15, 15}, 1, 2);
    colours[kProp] = {11, 7, 3};
    colours[kPropShade] = {6, 3, 1};
    for (u32 c = 0; c < 15; ++c)
        writeConvertedWord(palette + 2 * c, colourWord(colours[c]));
}

} // namespace

void writeStagePalettes() {
    const struct {
        u32 table, count;
    } kTables[3] = {{kStageLayer1Palettes, kStageLayer1PaletteCount},
                    {kStageLayer2Palettes, kStageLayer2PaletteCount},
                    {kStageLayer3Palettes, kStageLayer3PaletteCount}};
    for (const auto& t : kTables)
        for (u32 p = 0; p < t.count; ++p)
            writeStagePalette(t.table + kStageOffsetBytes + kPaletteBytes * p, p);
}

namespace {

// Each character's sets: set s holds the first four palettes of its colour variant s.
void writeCharacterPaletteTable() {
    constexpr u32 kRowBytes = kCharacterPaletteSets * kCharacterPaletteSetBytes;
    for (u32 slot = 0; slot < 32; ++slot) {
        const u32 row = 64 + slot * kRowBytes;
        writeConvertedWord(kCharacterPaletteTableOffset + 2 * slot, static_cast<u16>(row));
        for (u32 set = 0; set < kCharacterPaletteSets; ++set)
            for (u32 colour = 0; colour < 64; ++colour)
                writeConvertedWord(kCharacterPaletteTableOffset + row + kCharacterPaletteSetBytes * set +
                                       2 * colour,
                                   characterPaletteColour(slot, set, colour / 16, colour % 16));
    }
}

} // namespace

bool registerStageData() {
    static const bool built = (buildStageSection(), true);
    alignas(4) static constexpr u8 kTableReservation[kCharacterPaletteTableSize] = {};
    return built && installConvertedDataBlock(kStageDataSectionOffset, gStageSection, sizeof gStageSection) &&
           installConvertedDataBlock(kCharacterPaletteTableOffset, kTableReservation,
                                     sizeof kTableReservation) &&
           installConvertedDataBuilder(&writeStagePalettes) &&
           installConvertedDataBuilder(&writeCharacterPaletteTable);
}

} // namespace board
