#include "game/program/effects/screen_pieces_data.h"

#include "game/program/effects/effects_data.h"
#include "game/program/effects/title_pictures.h"

#include <initializer_list>

namespace board {

namespace screenpieces {

alignas(4) constexpr u8 kScreenPiecesSectionReservation[kScreenPiecesDataSectionSize] = {};

constexpr u32 at(u32 offset) {
    return kScreenPiecesDataSectionOffset + offset;
}

// The effects' animation writer works on its own section: this one's tables are written by hand
// the same way, three frames of two, the last ending, each showing the blank sprite.
void writeNeutralAnimations(u32 table, u32 count, u16 frameWord) {
    const u32 first = 2 * count;
    for (u32 n = 0; n < count; ++n) {
        const u32 animation = first + 24 * n;
        writeConvertedWord(at(table + 2 * n), static_cast<u16>(animation));
        for (u32 f = 0; f < 3; ++f) {
            const u32 frame = table + animation + 8 * f;
            writeConvertedByte(at(frame), kEffectFrameDuration);
            writeConvertedByte(at(frame + 1), f == 2 ? 0x40 : 0);
            writeConvertedWord(at(frame + 2), frameWord);
            writeConvertedLong(at(frame + 4), effectsData(EffectsData::kBlankSprite));
        }
    }
}

// The select panels' pictures: each side's pieces stand in a strip beside the grid (x 0-63 for
// side 0, 320-383 for side 1), their words and lists in the panel palette (the speed list in the
// option palette that the speed piece cycles); the names are numbered plates that scroll along the
// bottom of the screen. Each picture's three frames show its sprite frame.
void writeSelectPanelPictures() {
    using titlepictures::Picture;
    using Piece = titlepictures::Piece;
    constexpr u8 kOptionPalette = 0x14;
    u32 next = ScreenPiecesData::kSelectPanelSprites;
    const auto show = [&next](u32 number, std::initializer_list<Piece> pieces) {
        // Where writeNeutralAnimations put the animation's frames.
        const u32 animation =
            ScreenPiecesData::kSelectPanelAnimations + 2 * kSelectPanelAnimationCount + 24 * number;
        for (u32 f = 0; f < 3; ++f)
            writeConvertedLong(at(animation + 8 * f + 4), screenPiecesData(next));
        next += titlepictures::writePictureSprite(at(next), pieces);
    };
    for (u32 side = 0; side < 2; ++side) {
        const s16 left = side == 0 ? -96 : 32; // from the pieces' x, 96 and 288
        const u8 palette = kSelectPanelPalette;
        // The pieces' y runs up from the screen's bottom line (240 - y is the screen row); a
        // picture's dy runs down from there.
        show(0 + side, {{Picture::selectStrip0 + side, left, -128, palette},
                        {Picture::sideTag0 + side, static_cast<s16>(left + 16), -122, palette}});
        show(2 + side, {{Picture::fighterWord, left, -8, palette}});
        show(4 + side, {{Picture::selectWord, left, -8, palette}});
        for (u32 level = 0; level < 3; ++level)
            show(6 + 2 * level + side, {{Picture::rowCursor, left, -8, palette}});
        show(12 + side, {{Picture::levelList, left, -24, palette}});
        show(14 + side, {{Picture::rowCursor, left, -8, palette}});
        show(16 + side, {{Picture::speedList, left, -16, kOptionPalette}});
        show(18 + side, {{Picture::speedWord, left, -8, palette}});
    }
    const titlepictures::Size plate = titlepictures::pictureSize(Picture::namePlate);
    for (u32 n = 0; n < 32; ++n) {
        constexpr s16 x = titlepictures::kNamePlateDigitsX;
        const s16 top = -8 * static_cast<s16>(plate.rows);
        show(kSelectPanelNames + n,
             {{Picture::namePlate, 0, top, kSelectPanelPalette},
              {Picture::digit0 + n / 10, x, top, kSelectPanelPalette},
              {Picture::digit0 + n % 10, static_cast<s16>(x + 8), top, kSelectPanelPalette}});
    }
}

// The next-battle screen's pictures, by character: the name upright in a strip that repeats
// every 256 pixels as it scrolls up (its frame word the period, bytes exchanged), the lower band's
// stripes along the screen's top, the two band plates and the upright band that scrolls beside
// them; the name plate's four pieces are the name plate picture's tiles.
static_assert(ScreenPiecesData::kSelectPanelSprites +
                  2 * (titlepictures::spriteBytes(2) + 9 * titlepictures::spriteBytes(1)) +
                  32 * titlepictures::spriteBytes(3) <=
              ScreenPiecesData::kNextBattleSprites);
static_assert(ScreenPiecesData::kNextBattleSprites +
                  32 * (2 * titlepictures::spriteBytes(6) + 2 * titlepictures::spriteBytes(2) +
                        2 * titlepictures::spriteBytes(1)) <=
              ScreenPiecesData::kEnd);
void writeNextBattlePictures() {
    using titlepictures::Picture;
    using Piece = titlepictures::Piece;
    constexpr u8 kPalette = kNextBattlePalette;
    u32 next = ScreenPiecesData::kNextBattleSprites;
    const auto show = [&next](u32 number, u16 frameWord, std::initializer_list<Piece> pieces) {
        const u32 animation =
            ScreenPiecesData::kNextBattleAnimations + 2 * kNextBattleAnimationCount + 24 * number;
        for (u32 f = 0; f < 3; ++f) {
            writeConvertedWord(at(animation + 8 * f + 2), frameWord);
            writeConvertedLong(at(animation + 8 * f + 4), screenPiecesData(next));
        }
        next += titlepictures::writePictureSprite(at(next), pieces);
    };
    constexpr s16 kDigitsY = titlepictures::kUprightDigitsY;
    for (u32 c = 0; c < 32; ++c) {
        const Picture tens = Picture::digit0 + c / 10, ones = Picture::digit0 + c % 10;
        for (u32 set = 0; set < 2; ++set)
            show(8 * c + 2 + set, 0x0001,
                 {{Picture::uprightName, -8, -256, kPalette},
                  {tens, -8, kDigitsY - 256, kPalette},
                  {ones, -8, kDigitsY + 16 - 256, kPalette},
                  {Picture::uprightName, -8, 0, kPalette},
                  {tens, -8, kDigitsY, kPalette},
                  {ones, -8, kDigitsY + 16, kPalette}});
        show(8 * c + 4, 0x1000,
             {{Picture::flatBand, -16, -16, kPalette}, {Picture::flatBand, 240, -16, kPalette}});
        show(8 * c + 5, 0x4000, {{Picture::nextWord, -32, -8, kPalette}});
        show(8 * c + 6, 0x4000, {{Picture::battleWord, -32, -32, kPalette}});
        show(8 * c + 7, 0x4000,
             {{Picture::sideBand, -16, -256, kPalette}, {Picture::sideBand, -16, 0, kPalette}});
    }
    const u32 plate = titlepictures::pictureCode(Picture::namePlate) - 0x6C00;
    for (u32 row = 0; row < 64; ++row)
        writeConvertedWords(at(ScreenPiecesData::kNamePlateTiles + 8 * row),
                            {static_cast<s32>(plate), static_cast<s32>(plate + 2),
                             static_cast<s32>(plate + 3), static_cast<s32>(plate + 7)});
}

// The portraits the screens share: every set's frame of a character shows the bust in the
// character's first palette (the screens load it there). It carries no number: the screens flip it
// to face the middle, and the name plates beside it give the number.
static_assert(ScreenPiecesData::kPortraitSprites + titlepictures::spriteBytes(1) <=
              ScreenPiecesData::kStageArtSprites);
void writePortraitPictures() {
    using titlepictures::Picture;
    const u32 portraits = ScreenPiecesData::kPortraitFrames;
    for (u32 set = 0; set < kPortraitSetCount; ++set)
        writeConvertedWord(at(portraits + 2 * set), static_cast<u16>(2 * kPortraitSetCount));
    const u32 sprite = ScreenPiecesData::kPortraitSprites;
    titlepictures::writePictureSprite(at(sprite), {{Picture::portrait, -48, 0, 0}});
    for (u32 c = 0; c < 32; ++c) {
        const u32 frame = portraits + 2 * kPortraitSetCount + 8 * c;
        writeConvertedByte(at(frame), 0xFF);
        writeConvertedByte(at(frame + 1), 0x40);
        writeConvertedWord(at(frame + 2), 0);
        writeConvertedLong(at(frame + 4), screenPiecesData(sprite));
    }
}

// The stages' pictures by stage number x 4 + picture: the stage's view (both sides' and both sets'
// the same) numbered by stage / 2; entries 4 and 5 after an even stage's (the next-battle
// backdrop's two layers) show the map on the first layer and nothing on the second.
static_assert(ScreenPiecesData::kStageArtSprites + 32 * titlepictures::spriteBytes(3) +
                  titlepictures::spriteBytes(1) <=
              ScreenPiecesData::kEnd);
void writeStageArtPictures() {
    using titlepictures::Picture;
    const auto show = [](u32 number, u32 sprite) {
        const u32 animation =
            ScreenPiecesData::kStageArtAnimations + 2 * kStageArtAnimationCount + 24 * number;
        for (u32 f = 0; f < 3; ++f)
            writeConvertedLong(at(animation + 8 * f + 4), screenPiecesData(sprite));
    };
    u32 next = ScreenPiecesData::kStageArtSprites;
    u32 views[kMapStageCount];
    for (u32 n = 0; n < kMapStageCount; ++n) {
        views[n] = next;
        const Picture view = Picture::stageView0 + n % titlepictures::kStageViewKinds;
        next += titlepictures::writePictureSprite(at(next),
                                                  {{view, -64, -40, kNextBattlePalette},
                                                   {Picture::digit0 + n / 10, 40, 16, kNextBattlePalette},
                                                   {Picture::digit0 + n % 10, 48, 16, kNextBattlePalette}});
    }
    const u32 map = next;
    titlepictures::writePictureSprite(at(map), {{Picture::mapSheet, -128, -64, kMapPalette}});
    for (u32 number = 0; number < kStageArtAnimationCount; ++number) {
        const u32 stage = number / 4, picture = number % 4;
        if (stage % 2 == 0)
            show(number, views[(stage / 2) % kMapStageCount]);
        else if (picture == 0)
            show(number, map);
    }
}

void buildScreenPiecesData() {
    // mapStagePositions: where each stage lies on the map, by stage / 2. The hidden stages 21 and 23
    // have none; 30 and 31 are read too (the previous and the next stage go up to 31), so they are
    // held at (0, 0) as well.
    writeConvertedWords(at(ScreenPiecesData::kMapStagePositions),
                        {373, 910, 136, 918, 373, 910, 160, 918, 344, 910, 336, 886, 184, 910, 184, 910,
                         236, 888, 261, 899, 336, 886, 336, 886, 373, 910, 373, 910, 177, 908, 320, 886,
                         304, 918, 352, 894, 344, 910, 352, 894, 184, 910, 0,   0,   276, 886, 0,   0,
                         373, 910, 176, 862, 373, 910, 177, 908, 248, 891, 373, 910, 0,   0,   0,   0});
    // Neutral: the icon tiles 0x0780 + character, the second set 0x07C0 + character.
    for (u32 c = 0; c < 64; ++c)
        writeConvertedWord(at(ScreenPiecesData::kProgressIconTiles + 2 * c),
                           static_cast<u16>((c < 32 ? 0x0780 : 0x07C0 - 32) + c));
    // Neutral places of the icons, 16 pixels apart, and of the name plate's pieces (2, 1, 4 and 1
    // tiles wide).
    for (u32 i = 0; i < kIconRowLength; ++i)
        writeConvertedWords(at(ScreenPiecesData::kIconOffsets + 4 * i), {static_cast<s32>(16 * i), 0});
    // (the name plate's tiles, see writeNextBattlePictures, centred on the plate's place).
    writeConvertedWords(at(ScreenPiecesData::kNamePlateOffsets), {-64, 0, -32, 0, -16, 0, 48, 0});
    // Neutral map palette scripts: every entry the same script, palette row 0x10 + entry % 4 cycling
    // through the two palettes of mapPaletteData every 8 frames. A script: duration, destination row,
    // then the source offsets, ended by a negative word.
    const u32 scripts = ScreenPiecesData::kMapPaletteScripts;
    for (u32 n = 0; n < kMapPaletteScriptCount; ++n) {
        const u32 script = 2 * kMapPaletteScriptCount + 10 * (n % 4);
        writeConvertedWord(at(scripts + 2 * n), static_cast<u16>(script));
        writeConvertedWords(at(scripts + script), {8, static_cast<s32>(0x10 + n % 4), 0, 0x20, -1});
    }
    // The map's two palettes (titlepictures' map pens), the second with the waves and the shallows
    // exchanged so that the sea ripples as the cycle swaps them.
    static constexpr u16 kMapColours[16] = {0x000, 0x112, 0x137, 0x248, 0x36A, 0x8CF, 0x6A4, 0x7B5,
                                            0x8C6, 0x9D7, 0xA96, 0xB85, 0xDDC, 0xCEF, 0xFFF, 0x000};
    for (u32 c = 0; c < 16; ++c) {
        const u32 swapped = c == 4 ? 5 : c == 5 ? 4 : c;
        writeConvertedWord(at(ScreenPiecesData::kMapPaletteData + 2 * c), kMapColours[c]);
        writeConvertedWord(at(ScreenPiecesData::kMapPaletteData + 0x20 + 2 * c), kMapColours[swapped]);
    }
    // Neutral grid label script: two entries of 30 frames that swap the label's first two words.
    writeConvertedBytes(at(ScreenPiecesData::kMapGridScript),
                        {30, 1, 0x01, 0x40, 0x02, 0x11, 0xFF, 0xE8, 0xFF, 0xF0,
                         30, 0, 0x01, 0x43, 0x02, 0x11, 0xFF, 0xE8, 0x00, 0x00});
    // Neutral pictures of the next-battle screen and the stages' art: blank, 64 pixels high.
    writeNeutralAnimations(ScreenPiecesData::kNextBattleAnimations, kNextBattleAnimationCount, 0x4000);
    writeNeutralAnimations(ScreenPiecesData::kStageArtAnimations, kStageArtAnimationCount, 0x4000);
    writeNeutralAnimations(ScreenPiecesData::kPanelAnimations, kPanelAnimationCount, 0);
    // Neutral select panels: blank pictures, the names 256 pixels wide; the option palettes grey
    // ramps, brighter by step.
    writeNeutralAnimations(ScreenPiecesData::kSelectPanelAnimations, kSelectPanelAnimationCount, 0x0001);
    for (u32 p = 0; p < 8; ++p)
        for (u32 c = 0; c < 16; ++c)
            writeConvertedWord(at(ScreenPiecesData::kSelectPanelPalettes + 32 * p + 2 * c),
                               static_cast<u16>(0x111 * ((c + 2 * (p & 3)) & 15)));
    writeSelectPanelPictures();
    writeNextBattlePictures();
    writePortraitPictures();
    writeStageArtPictures();
}

} // namespace screenpieces

bool registerScreenPiecesData() {
    return installConvertedDataBlock(kScreenPiecesDataSectionOffset,
                                     screenpieces::kScreenPiecesSectionReservation,
                                     sizeof screenpieces::kScreenPiecesSectionReservation) &&
           installConvertedDataBuilder(&screenpieces::buildScreenPiecesData);
}

} // namespace board
