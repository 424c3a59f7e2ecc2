/*
 * Writes the scene section of the converted data: the object list of each stage, a set of test
 * sprites, the animations and scripts, and the number tables for sprites, palettes and
 * presentation. registerSceneData reserves the section and installs buildSceneData, which runs the
 * writers in turn. The tables are tied by place and not by returned values: some code recomputes
 * where another writer put its frames, so a change of layout in one must be followed in the other.
 * The stage lists feed both the list table and the tile scripts, whose palette depends on the
 * stage that runs them.
 */
#include "game/program/effects/scene_data.h"
#include "game/program/effects/stage_tiles.h"

#include <initializer_list>

namespace board {

namespace {

// Zero fill for the whole section, which remains wherever the builder writes nothing, such as the
// last two bytes of a tile script.
alignas(4) constexpr u8 kSceneSectionReservation[kSceneDataSectionSize] = {};

constexpr u32 at(u32 offset) {
    return kSceneDataSectionOffset + offset;
}
// The three list writers advance their own copy of offset and cut each value to size, so -1 can be
// given for 0xFF or 0xFFFF.
void putBytes(u32 offset, std::initializer_list<s32> bytes) {
    for (s32 b : bytes)
        writeConvertedByte(at(offset++), static_cast<u8>(b));
}
void putWords(u32 offset, std::initializer_list<s32> words) {
    for (s32 w : words) {
        writeConvertedWord(at(offset), static_cast<u16>(w));
        offset += 2;
    }
}
// Takes s64 so that a full 32-bit address and a negative value both fit before the cut to 32 bits.
void putLongs(u32 offset, std::initializer_list<s64> longs) {
    for (s64 l : longs) {
        writeConvertedLong(at(offset), static_cast<u32>(l));
        offset += 4;
    }
}
// entry is a byte offset, so callers pass 2 * n. The stored word is the distance from the table's
// start, and the target must lie close enough behind it for 16 bits.
void putOffset(u32 table, u32 entry, u32 target) {
    writeConvertedWord(at(table + entry), static_cast<u16>(target - table));
}
// The last long is a sprite in some tables and a palette or tile script in others, so the table
// decides what a frame means.
void putFrame(u32 frame, u8 duration, u8 control, u16 word, BoardAddress picture) {
    writeConvertedByte(at(frame), duration);
    writeConvertedByte(at(frame + 1), control);
    writeConvertedWord(at(frame + 2), word);
    writeConvertedLong(at(frame + 4), picture);
}

// The type/subtype sequence of every list; the other fields are neutral: x 64 apart from 0x1C0,
// y 0x40, parameter 0, priority 2, facing 0, frame 8, the words 0.
struct StageList {
    // An initializer_list does not own its values. They live as long as kStageLists because its
    // braces initialise these members directly; a list assigned from a temporary would dangle.
    std::initializer_list<u16> objects;
};
// The high byte of a word is the type and the low byte the subtype: 0x0E01 is type 14, subtype 1.
// tileAnimationStages reads these lists too, so a new entry of type 5, 7 or 8 can change the
// palette of a tile script.
const StageList kStageLists[kSceneStageListCount] = {
    {{0x0405, 0x0300, 0x0002, 0x0600}},                                 // 0, 23
    {{0x0000, 0x0001, 0x0002, 0x0004, 0x0005, 0x0301, 0x0207, 0x0700}}, // 1
    {{0x0400, 0x0302, 0x0002}},                                         // 2
    {{0x0000, 0x0001, 0x0003, 0x0002}},                                 // 3
    {{0x0100, 0x0303, 0x0204, 0x0205, 0x0800}},                         // 4, 18
    {{0x0304, 0x0001, 0x0003}},                                         // 5
    {{0x0C00, 0x0A02, 0x0B00, 0x0005, 0x0004, 0x0903, 0x0500}},         // 6, 20
    {{0x0401, 0x0402, 0x0000, 0x0E01, 0x0E04, 0x0E03, 0x0E02, 0x0D06}}, // 7
    {{0x1000, 0x0F02, 0x0005, 0x0004, 0x0001, 0x0F03}},                 // 8
    {{0x0A00, 0x0404, 0x0000, 0x0001, 0x0002, 0x0003, 0x0B01, 0x0004}}, // 9
    {{0x1305, 0x1306, 0x1307, 0x1308, 0x1100}},                         // 10, 21, 30, 31
    {{0x0009, 0x0307, 0x0309, 0x0002, 0x0000, 0x0308, 0x030A, 0x0005, 0x0003, 0x0006, 0x0207}}, // 11
    {{0x0000, 0x0002, 0x030B, 0x0004, 0x0201}},                                                 // 12
    {{0x1407, 0x0006, 0x0305, 0x0000, 0x0003, 0x0005, 0x0501}},                                 // 13
    {{0x1600, 0x1700, 0x0201, 0x0202, 0x0203, 0x0200, 0x0200, 0x0004, 0x1500}},                 // 14
    {{0x1800, 0x0001, 0x0200, 0x0202, 0x0502, 0x0503, 0x0504, 0x0505}},                         // 15
    {{0x1A00, 0x0002, 0x0001, 0x0000, 0x0003, 0x030C, 0x1900}},                                 // 16
    {{0x1B00, 0x1B00, 0x0007, 0x1D00, 0x1C00, 0x1C02, 0x1C01, 0x0204, 0x1C03, 0x0506}},         // 17, 19
    {{0x0403, 0x0000, 0x0001, 0x0002, 0x0003, 0x0004, 0x0306}},                                 // 22
    {{0x0100, 0x0102, 0x1F00, 0x1E01, 0x1E00}},                                                 // 24
    {{0x0E01, 0x0200, 0x0202}},                                                                 // 25
    {{0x0000, 0x030D, 0x0004, 0x0002, 0x0507}},                                                 // 26
    {{0x0004, 0x0005, 0x0006, 0x0E00, 0x0E01, 0x0E02, 0x0003, 0x0007}},                         // 27
    {{0x0000, 0x0001, 0x0002, 0x0003, 0x0004}},                                                 // 28
    {{0x0406, 0x0305, 0x0006, 0x0000, 0x0003, 0x0005, 0x0508}},                                 // 29
};
// The list of each stage.
constexpr u8 kStageListOf[32] = {0,  1,  2, 3,  4, 5,  6,  7, 8,  9,  10, 11, 12, 13, 14, 15,
                                 16, 17, 4, 17, 6, 10, 18, 0, 19, 20, 21, 22, 23, 24, 10, 10};

// Lays the lists one behind another after the 32 stage words and links the stages last, when every
// list has its place. Stages that share a list, such as 17 and 19, store the same offset.
void writeStageSceneList() {
    constexpr u32 table = SceneData::kStageSceneList;
    u32 list = table + 2 * 32;
    u32 listAt[kSceneStageListCount] = {};
    for (u32 n = 0; n < kSceneStageListCount; ++n) {
        listAt[n] = list;
        u32 k = 0;
        for (u16 object : kStageLists[n].objects) {
            const u32 e = list + 16 * k;
            // Object k = 2 stands at x = 0x1C0 + 128 = 0x240. The first words fill +0 to +5, the
            // bytes +6 to +9 and the last words +0x0A to +0x0F, 16 bytes in all.
            putWords(e, {object, 0x1C0 + 64 * static_cast<s32>(k), 0x40});
            putBytes(e + 6, {0, 2, 0, 8});
            putWords(e + 0x0A, {0, 0, 0});
            ++k;
        }
        // The end mark stands where the next object word would be and takes a whole 16-byte
        // record, hence the k + 1 below.
        putWords(list + 16 * k, {-1});
        list += 16 * (k + 1);
    }
    // 0xC50 is a fixed bound that does not follow the lists. They take 64 + 16 * (158 objects + 25
    // end records) = 0xBB0 bytes, so ten more records fit before it must be raised.
    static_assert(SceneData::kStageSceneList + 0xC50 <= SceneData::kStageSceneAnimationTable);
    for (u32 s = 0; s < 32; ++s)
        putOffset(table, 2 * s, listAt[kStageListOf[s]]);
}

// Sprite frames of the test pattern: one 2x2-tile piece whose tile code labels the picture, in
// one of the stage's object palettes (15-20, which the stage loads), so that the props show.
constexpr s32 kTestSpritePalette = 15;
// Seven words in a stride of 16 bytes. i % 6 spreads the pieces over palettes 15 to 20, so piece 7
// has palette 16 and the word 0x1110.
void writeTestSprites() {
    for (u32 i = 0; i < stagetiles::kScenePropPieces; ++i)
        putWords(SceneData::kTestSprites + 16 * i,
                 {8, 1, 0, stagetiles::kScenePropTiles + static_cast<s32>(i),
                  0x1100 | (kTestSpritePalette + static_cast<s32>(i % 6)), -16, -16});
}
// Wraps at 48 because the 128 stills ask for higher numbers: still 50 gets sprite 2.
BoardAddress testSprite(u32 i) {
    return sceneData(SceneData::kTestSprites + 16 * (i % 48));
}

// Every stage's animation n: three frames of the test pattern, the last ending the animation.
void writeStageAnimations() {
    for (u32 s = 0; s < 32; ++s)
        putOffset(SceneData::kStageSceneAnimationTable, 2 * s, SceneData::kStageAnimations);
    constexpr u32 table = SceneData::kStageAnimations;
    const u32 first = table + 2 * kSceneStageAnimationCount;
    for (u32 n = 0; n < kSceneStageAnimationCount; ++n) {
        // Three frames of 8 bytes make the 24. Animation 5 takes sprites 15, 16 and 17.
        const u32 animation = first + 24 * n;
        putOffset(table, 2 * n, animation);
        for (u32 f = 0; f < 3; ++f)
            putFrame(animation + 8 * f, kSceneAnimationFrameDuration, f == 2 ? 0x40 : 0, 0,
                     testSprite(3 * n + f));
    }
    static_assert(SceneData::kStageAnimations + 2 * 16 + 24 * 16 <= SceneData::kTestSprites);
}

// Palette scripts: script s writes palette offset 0x20 * (s & 1) of set 0 over stage palette
// 32 + s / 2.
void writeScripts() {
    // Script 5 is 0x440, 0 and 0x21, where 0x440 is palette 34 times 0x20. Scripts 2k and 2k + 1
    // share a target and differ in source, so a two-frame animation that plays such a pair
    // switches one palette. Bit 0 is free for the 1 because the offset is a multiple of 0x20.
    for (u32 s = 0; s < 16; ++s)
        putWords(SceneData::kPaletteScripts + 6 * s,
                 {0x400 + 0x20 * static_cast<s32>(s / 2), 0, 0x20 * static_cast<s32>(s & 1) | 1});
}
// The wrap matters for the 12-frame animations: animation 7, frame 11 asks for 2 * 7 + 11 = 25 and
// gets script 9.
BoardAddress paletteScript(u32 s) {
    return sceneData(SceneData::kPaletteScripts + 6 * (s % 16));
}

// The stage whose scene list first runs each layer tile animation (by table: layers 1, 2, 3), or
// -1: type 5 runs its subtype's animation in the layer of its coordinate frame (8 in every list:
// layer 2), type 7 layer 3's animations 0 and 1, type 8 layer 3's animation 2.
struct TileAnimationStages {
    // The first row, for layer 1, is not marked by any type below and so keeps its -1.
    s32 stage[3][16];
};
TileAnimationStages tileAnimationStages() {
    TileAnimationStages t{};
    // Stage 0 is a real stage, so zero can't stand for an animation that no stage runs.
    for (auto& table : t.stage)
        for (s32& s : table)
            s = -1;
    // Keeps the first stage to claim an animation, which is the lowest, as the stages are walked
    // upwards. Layer 2's animation 0 goes to stage 6, although stage 20 has the same list.
    const auto mark = [&t](u32 table, u32 n, s32 stage) {
        if (t.stage[table][n % 16] < 0)
            t.stage[table][n % 16] = stage;
    };
    for (u32 stage = 0; stage < 32; ++stage)
        for (u16 object : kStageLists[kStageListOf[stage]].objects) {
            const u32 type = object >> 8, subtype = object & 0xFF;
            if (type == 5)
                mark(1, subtype, static_cast<s32>(stage));
            if (type == 7) {
                mark(2, 0, static_cast<s32>(stage));
                mark(2, 1, static_cast<s32>(stage));
            }
            if (type == 8)
                mark(2, 2, static_cast<s32>(stage));
        }
    return t;
}

// Tile scripts: animation n of each table alternates the floor cells stagetiles::kTileScriptCode +
// 2 (n % 8) and the next, in the palette of the stage that runs it (the one its map's cells take:
// the stage's number, layer 3's modulo 31), so the cell shows that stage's floor and sky and not
// stage 0's; a stage that shares its list with an earlier one shows the earlier one's.
void writeTileScripts() {
    // n % 8 picks one of eight pairs of cells, which need sixteen codes.
    static_assert(stagetiles::kTileScriptCount == 16);
    const TileAnimationStages stages = tileAnimationStages();
    for (u32 table = 0; table < 3; ++table)
        for (u32 n = 0; n < 16; ++n)
            for (u32 f = 0; f < 2; ++f) {
                // An animation that no list runs falls back to stage 0, since -1 would give a
                // wrong palette.
                const s32 stage = stages.stage[table][n] < 0 ? 0 : stages.stage[table][n];
                // Among stages 0 to 31 the modulo changes only stage 31, which becomes 0.
                const s32 palette = table == 2 ? stage % 31 : stage;
                // Each script is five words in a stride of 12 bytes. Layer 3's animation 2 belongs
                // to stage 4, so its scripts are numbers 68 and 69, with palette 4 and the cells 4
                // and 5 past the base code.
                putWords(SceneData::kLayerTileScripts + 12 * (32 * table + 2 * n + f),
                         {0, 0, 0, palette, stagetiles::kTileScriptCode + static_cast<s32>(2 * (n % 8) + f)});
            }
}

// A table of `count` animations of `frames` frames of kScenePaletteFrameDuration; `loops` makes
// the last frame jump back to the first, else it ends the animation. Returns the end.
u32 writeAnimations(u32 table, u32 count, u32 frames, bool loops, BoardAddress (*picture)(u32)) {
    const u32 size = 8 * frames + (loops ? 4 : 0);
    // Rounds the offset words up to a multiple of 4 so that the longs behind them stay aligned
    // with the table: one animation's 2 bytes become 4, while sixteen animations' 32 stay 32.
    const u32 first = table + ((2 * count + 3) & ~3u);
    for (u32 n = 0; n < count; ++n) {
        const u32 animation = first + size * n;
        putOffset(table, 2 * n, animation);
        for (u32 f = 0; f < frames; ++f) {
            const bool last = f + 1 == frames;
            // Control 0x80 promises the jump address written below, and 0x40 ends the animation
            // without one. If the two cases were mixed, the bytes of the next animation would be
            // taken for an address.
            putFrame(animation + 8 * f, kScenePaletteFrameDuration, last ? (loops ? 0x80 : 0x40) : 0, 0,
                     picture(2 * (n % 8) + f));
        }
        // A full address and not an offset, placed right behind the last frame in the 4 extra
        // bytes that size allows for.
        if (loops)
            writeConvertedLong(at(animation + 8 * frames), sceneData(animation));
    }
    return first + size * count;
}

void writeAnimationTables() {
    using D = SceneData;
    // The 20 is two 8-byte frames and the 4-byte jump address; the 96 further down is twelve
    // frames with no jump.
    static_assert(D::kStagePaletteAnimations + 36 + 16 * 20 <= D::kSequencedPaletteAnimations);
    writeAnimations(D::kStagePaletteAnimations, 16, 2, true, &paletteScript);
    writeAnimations(D::kSequencedPaletteAnimations, 8, 12, false, &paletteScript);
    static_assert(D::kSequencedPaletteAnimations + 16 + 8 * 96 <= D::kFlashPaletteAnimationsA);
    writeAnimations(D::kFlashPaletteAnimationsA, 1, 2, false, &paletteScript);
    writeAnimations(D::kFlashPaletteAnimationsB, 2, 2, false, &paletteScript);
    writeAnimations(D::kSettingPaletteAnimations, 1, 2, false, &paletteScript);
    // A single looping animation with no offset table, laid out by hand: two frames, then the
    // address of its own start at +16.
    for (u32 f = 0; f < 2; ++f)
        putFrame(D::kScenePauseAnimation + 8 * f, kScenePaletteFrameDuration, f == 1 ? 0x80 : 0, 0,
                 paletteScript(f));
    writeConvertedLong(at(D::kScenePauseAnimation + 16), sceneData(D::kScenePauseAnimation));
    writeAnimations(D::kSceneSwitchPaletteAnimations, 2, 2, true, &paletteScript);
    writeAnimations(D::kSceneFlowPaletteAnimations, 2, 2, true, &paletteScript);
    writeAnimations(D::kOnlookerPaletteAnimations, 2, 2, true, &paletteScript);
    static_assert(D::kOnlookerPaletteAnimations + 4 + 2 * 20 <= D::kLayerTileAnimationTable1);
    // The tile animations: the table's layout, each frame then pointed at its own script.
    constexpr u32 kTileTables[3] = {D::kLayerTileAnimationTable1, D::kLayerTileAnimationTable2,
                                    D::kLayerTileAnimationTable3};
    for (u32 t = 0; t < 3; ++t) {
        // The script addresses that this call writes are replaced just below, so it must come
        // first.
        writeAnimations(kTileTables[t], 16, 2, true, &paletteScript);
        // Repeats the rounding of writeAnimations, and the 20-byte stride below repeats its size,
        // so all three must change together. For t = 1, n = 3, f = 1 the long lies at first + 60 +
        // 8 + 4 and gets script 39.
        const u32 first = kTileTables[t] + ((2 * 16 + 3) & ~3u);
        for (u32 n = 0; n < 16; ++n)
            for (u32 f = 0; f < 2; ++f)
                writeConvertedLong(at(first + (8 * 2 + 4) * n + 8 * f + 4),
                                   sceneData(D::kLayerTileScripts + 12 * (32 * t + 2 * n + f)));
    }
    static_assert(D::kLayerTileAnimationTable3 + 32 + 16 * 20 <= D::kSceneVariantBumpTable);
}

void writeSpriteTypeTables() {
    using D = SceneData;
    putBytes(D::kSceneVariantBumpTable, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    putBytes(D::kSceneAppearWaitTable, {8, 24, 40, 56});
    for (u32 r = 0; r < 16; ++r) {
        // Rows 0, 1 and 13 to 15 get (0x20, 0x100), rows 2 to 7 get (0x100, 0x180) and rows 8 to
        // 12 get (0x180, 0x20).
        const bool first = r <= 1 || r >= 13;
        const bool second = r >= 2 && r <= 7;
        const s32 a = first ? 0x20 : second ? 0x100 : 0x180;
        const s32 b = first ? 0x100 : second ? 0x180 : 0x20;
        putWords(D::kSceneAppearPlaceTable + 4 * r, {a, b});
    }
    struct Placement {
        s32 threshold, x, y, animation, priority, frame, attribute, row;
    };
    // Entries 7 and 8 share a threshold and a place but differ in animation, priority and row, and
    // so do entries 9 and 10. A row of 0xFFEE is -18 as a signed word.
    static constexpr Placement kPlacements[14] = {
        {0x1E0, 0x3D0, 0x30, 3, 2, 8, 0xE000, 0x0008},  {0x230, 0x3B0, 0x70, 3, 2, 8, 0xE000, 0x000E},
        {0x160, 0x390, 0x100, 1, 2, 8, 0xE000, 0x0008}, {0x1C0, 0x3A0, 0xA0, 3, 2, 8, 0xA000, 0x0069},
        {0x1C0, 0x3B0, 0x20, 2, 0, 8, 0xE000, 0x0000},  {0x1F0, 0x390, 0xD0, 4, 2, 8, 0xE000, 0x0008},
        {0x1A8, 0x398, 0x40, 5, 2, 8, 0xE000, 0x0000},  {0x180, 0x328, 0x15, 1, 0, 8, 0xE000, 0xFFEE},
        {0x180, 0x328, 0x15, 4, 2, 8, 0xE000, 0xFFF1},  {0x1D8, 0x3A8, 0x18, 2, 0, 8, 0xE000, 0xFFEE},
        {0x1D8, 0x3A8, 0x18, 5, 2, 8, 0xE000, 0xFFF1},  {0x1C0, 0x358, 0x98, 5, 2, 4, 0xA000, 0x0000},
        {0x1C0, 0x3A0, 0x38, 5, 2, 8, 0xE000, 0x0014},  {0x180, 0x380, 0x50, 1, 2, 8, 0xE000, 0x00C0},
    };
    for (u32 n = 0; n < 14; ++n) {
        const Placement& p = kPlacements[n];
        // A stored record is 16 bytes and not the struct's own layout: three words, four bytes
        // with a zero after the priority, two words and a zero word.
        const u32 e = D::kSceneTwoPlacementTable + 16 * n;
        putWords(e, {p.threshold, p.x, p.y});
        putBytes(e + 6, {p.animation, p.priority, 0, p.frame});
        putWords(e + 0x0A, {p.attribute, p.row, 0});
    }
    putWords(D::kFlyerWaitTable, {900, 1020, 900, 960, 900, 840, 900, 780});
    putWords(D::kEmitterWaitTable, {0x80, 0xA0, 0xC0, 0xE0, 0x100, 0x120, 0x140, 0x160});
    // Variant 0 fills eight of the sixteen entries, variants 1 and 2 four each.
    putBytes(D::kEmitterVariantTable, {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2});
    putWords(D::kEmitterPlaceTable, {0x30, 0xE000, 0x38, 0xE000, 0x48, 0xA000});
    putLongs(D::kParticleSpeedTable,
             {0x20000, 0x10000, 0x20000, 0x10000, 0x30000, 0x10000, 0x30000, 0x10000});
    putBytes(D::kSceneRepeatCounts, {8, 9, 10, 10, 10, 10, 11, 12});
    // Sixteen pairs, each a sixteenth of a turn on, with 0x10000 as one: pair 1 is about 0.38 and
    // 0.92, the sine and cosine of 22.5 degrees. Pair k + 8 is pair k negated.
    putLongs(D::kSceneHeadings, {0,        0x10000,  0x61C0,  0xEC40,  0xB4F0,  0xB4F0,  0xEC40,  0x61C0,
                                 0x10000,  0,        0xEC40,  -0x61C0, 0xB4F0,  -0xB4F0, 0x61C0,  -0xEC40,
                                 0,        -0x10000, -0x61C0, -0xEC40, -0xB4F0, -0xB4F0, -0xEC40, -0x61C0,
                                 -0x10000, 0,        -0xEC40, 0x61C0,  -0xB4F0, 0xB4F0,  -0x61C0, 0xEC40});
    putLongs(D::kC28Tracks, {0, 0, 0, 0, 0x01E00000, -0x1000, 0x00B00000, -0x400});
    putBytes(D::kC28Animations, {0, 0, 1, 1, 2, 3, 5, 6});
    putWords(D::kC28Pauses, {64, 128, 192, 256, 320, 384, 448, 512});
    putWords(D::kC28BlinkTimes, {0x3F, 0x80, 0x3F, 0xC0, 0, 0, 0, 0});
}

void writePaletteTypeTables() {
    using D = SceneData;
    // ScenePaletteSequenceTable: channel 0 plays 24 steps then goes back; the others wrap at 32.
    static constexpr s8 kChannel0[24] = {0, 6, 0, 6, 1, 7,  1, 7,  2, 8,  2, 8,
                                         3, 9, 3, 9, 4, 10, 4, 10, 5, 11, 5, 11};
    // Row 0 is empty because channel 0 has its own steps above; the loop over this table starts at
    // 1.
    static constexpr s8 kCycles[8][8] = {{},
                                         {0, 2, 1, 3, 0, 2, 1, 3},
                                         {0, 1, 2, 1, 0, 1, 2, 1},
                                         {0, 1, 2, 1, 0, 1, 2, 1},
                                         {0, 1, 2, 1, 0, 1, 2, 1},
                                         {0, 1, 2, 3, 4, 3, 2, 1},
                                         {0, 1, 2, 1, 0, 1, 2, 1},
                                         {0, 1, 0, 1, 0, 1, 0, 1}};
    // Each channel has 32 bytes. Channel 0 stores 0xFF from step 24 on, and the others repeat
    // their eight steps four times, so channel 5 has 4 at step 12.
    for (u32 step = 0; step < 32; ++step) {
        writeConvertedByte(at(D::kScenePaletteSequenceTable + step),
                           static_cast<u8>(step < 24 ? kChannel0[step] : -1));
        for (u32 c = 1; c < 8; ++c)
            writeConvertedByte(at(D::kScenePaletteSequenceTable + 32 * c + step),
                               static_cast<u8>(kCycles[c][step % 8]));
    }
    // PaletteVariantSelectTable: record r is the first record's ramp of variants over the 26
    // palettes, moved r palettes on (round the end).
    static constexpr u8 kRamp[26] = {0, 0,  0,  0,  0,  1,  2,  3,  4,  5,  6,  7, 8,
                                     9, 10, 11, 11, 11, 11, 11, 11, 11, 11, 11, 0, 0};
    for (u32 r = 0; r < 32; ++r) {
        const u32 record = D::kPaletteVariantSelectTable + 16 * r;
        // Two palettes share a byte, the even one in the high half, so 26 take 13 bytes and three
        // of 0xFF fill the record to 16. The added 52 keeps the unsigned sum from passing below
        // zero for r up to 31. Byte 3 is 0x23 in record 0 and 0x12 in record 1, which reads the
        // ramp one entry earlier.
        for (u32 i = 0; i < 13; ++i) {
            const u8 high = kRamp[(2 * i + 26 * 2 - r) % 26];
            const u8 low = kRamp[(2 * i + 1 + 26 * 2 - r) % 26];
            writeConvertedByte(at(record + i), static_cast<u8>(high << 4 | low));
        }
        putBytes(record + 13, {0xFF, 0xFF, 0xFF});
    }
    // Neutral: one block of 12 palette variants for every stage, variant v all of 0x0111 * v.
    constexpr u32 block = D::kStagePaletteVariantTable + 0x40;
    for (u32 s = 0; s < 32; ++s)
        putOffset(D::kStagePaletteVariantTable, 2 * s, block);
    // Twelve variants are needed because the ramp above goes up to 11; that last one is filled
    // with 0x0BBB.
    for (u32 v = 0; v < 12; ++v)
        for (u32 c = 0; c < 16; ++c)
            writeConvertedWord(at(block + 32 * v + 2 * c), static_cast<u16>(0x0111 * v));
    static_assert(D::kStagePaletteVariantTable + 0x40 + 12 * 32 <= D::kScenePaletteBlockA);
    // Neutral palette blocks: their base words at +0x20 and +0x22 point at four palettes from +0x40.
    for (u32 b : {D::kScenePaletteBlockA, D::kScenePaletteBlockB, D::kSceneCyclerSource}) {
        // Both words count from the block's own start, so the three blocks can hold the same
        // values.
        putWords(b + 0x20, {0x40, 0x40});
        // Palette 0 holds 0x0F00 to 0x0F0F, palette 1 holds 0x00F0 to 0x00FF, and palette 3
        // repeats palette 0.
        for (u32 p = 0; p < 4; ++p)
            for (u32 c = 0; c < 16; ++c)
                writeConvertedWord(at(b + 0x40 + 32 * p + 2 * c),
                                   static_cast<u16>(0x0F00 >> (4 * (p % 3)) | c));
    }
    // Neutral cyclers: A every 8 frames over three palettes, B every 12 over two.
    putWords(D::kSceneCyclerTable, {4, 14});
    // After the period and one more word come the palette offsets, closed by -1: 0x00, 0x20 and
    // 0x40 here, 0x40 and 0x60 in B. These six words fill +4 to +15, so a further palette would
    // run into B at +16.
    putWords(D::kSceneCyclerTable + 4, {8, 0x00, 0x00, 0x20, 0x40, -1});
    putWords(D::kSceneCyclerTable + 16, {12, 0x20, 0x40, 0x60, -1});
    // Neutral palette groups: four values, each three copies.
    for (u32 g = 0; g < 4; ++g) {
        // Eight bytes of offsets come first, then 24 for each group: three copies of four words.
        // Group 2 starts at +56, and its first copy is 0x640, 0, 0x40, 0. Only the third copy has
        // 1 as its last word.
        const u32 list = D::kScenePaletteGroupTable + 8 + 24 * g;
        putOffset(D::kScenePaletteGroupTable, 2 * g, list);
        putWords(list, {0x600 + 0x20 * static_cast<s32>(g), 0, 0x20 * static_cast<s32>(g), 0});
        putWords(list + 8, {0x680, 8, 0x20 * static_cast<s32>(g), 0});
        putWords(list + 16, {0x6A0, 12, 0, 1});
    }
    static_assert(D::kScenePaletteGroupTable + 8 + 24 * 4 <= D::kScenePaletteSources);
    putLongs(D::kScenePaletteSources,
             {sceneData(D::kScenePaletteBlockA), sceneData(D::kStagePaletteVariantTable),
              sceneData(D::kScenePaletteBlockB), sceneData(D::kSceneCyclerSource)});
}

void writePresentationTables() {
    using D = SceneData;
    putWords(D::kC32WalkerStarts, {448, 144, -1024, -64, 32, 1024});
    for (u32 row = 0; row < 17; ++row) {
        // Row 15 counts from 0 to 5, while the others take the odd numbers 1 to 0x0B. Two zero
        // bytes fill each row to 8.
        if (row == 15)
            putBytes(D::kC32WalkerAnimations + 8 * row, {0, 1, 2, 3, 4, 5, 0, 0});
        else
            putBytes(D::kC32WalkerAnimations + 8 * row, {1, 3, 5, 7, 9, 0x0B, 0, 0});
    }
    putWords(D::kC32StripRows, {232, -512, 128, -512, 24, -512});
    putWords(D::kC32BandRows, {220, 256, 139, 256, 116, 256, 35, 256});
    putWords(D::kC33Places, {336, 432, 96, 448});
    putBytes(D::kC33FlyerAttributes, {4, 5, 5, 6, 6, 7, 7, 8, 8, 9});
    putWords(D::kC33FlyerSpeeds, {2432, 2560, 2688, 2816, 2944, 3072, 3200, 3328, 3456, 3584});
    // The bound is inclusive: 0 to 0x3A are 59 bytes, so the tail goes at +0x3B and makes 64. The
    // second table does the same with 26 and 6, which make 32.
    for (u32 i = 0; i <= 0x3A; ++i)
        writeConvertedByte(at(D::kC33PicturesA + i), static_cast<u8>(i));
    putBytes(D::kC33PicturesA + 0x3B, {0x32, 0x33, 0x34, 0x3A, 0x39});
    for (u32 i = 0; i <= 0x19; ++i)
        writeConvertedByte(at(D::kC33PicturesB + i), static_cast<u8>(i));
    putBytes(D::kC33PicturesB + 0x1A, {0, 2, 4, 6, 8, 0x0A});
    putWords(D::kC33ExitRows, {0, 64, 2, 192});
    // Neutral pictures: every group of the still tables is the same 128 stills of the test pattern.
    for (u32 i = 0; i < 128; ++i)
        putFrame(D::kStills + 8 * i, 1, 0x40, kSceneStillFrameWord, testSprite(i));
    // The stored words differ between the two tables although the target is the same, because
    // putOffset measures from each table's own start.
    for (u32 g = 0; g < 32; ++g) {
        putOffset(D::kSceneStillAnimationsA, 2 * g, D::kStills);
        putOffset(D::kSceneStillAnimationsB, 2 * g, D::kStills);
    }
    // Borrows the stage animations by repeating the address sum of writeStageAnimations, so the
    // two must stay in step. The modulo starts again from animation 0 when they run out, and entry
    // 0x13 is a still.
    for (u32 n = 0; n < 0x13; ++n)
        putOffset(D::kScreenAnimationsA, 2 * n,
                  D::kStageAnimations + 2 * kSceneStageAnimationCount + 24 * (n % kSceneStageAnimationCount));
    putOffset(D::kScreenAnimationsA, 2 * 0x13, D::kStills);
    static_assert(D::kStills + 8 * 128 <= D::kCharacterSources);
}

} // namespace

// Several writers store addresses of tables that another one fills, but none reads converted data
// back.
void buildSceneData() {
    writeStageSceneList();
    writeTestSprites();
    writeStageAnimations();
    writeScripts();
    writeTileScripts();
    writeAnimationTables();
    writeSpriteTypeTables();
    writePaletteTypeTables();
    writePresentationTables();
}

// The && leaves the builder uninstalled when the block is refused, so buildSceneData is not set to
// write to a section that was not claimed.
bool registerSceneData() {
    return installConvertedDataBlock(kSceneDataSectionOffset, kSceneSectionReservation,
                                     sizeof kSceneSectionReservation) &&
           installConvertedDataBuilder(&buildSceneData);
}

} // namespace board
