#include "game/program/effects/win_screen_data.h"

#include "game/program/effects/effects_data.h"
#include "game/program/effects/title_pictures.h"
#include "game/program/services/animation_steps.h"

#include <utility>

namespace board {

// The file's own names, apart from the other effect files' in a unity batch.
namespace win_screen_data {
namespace {

using D = WinScreenData;

alignas(4) constexpr u8 kSectionReservation[kWinScreenDataSectionSize] = {};

constexpr u32 at(u32 offset) {
    return kWinScreenDataSectionOffset + offset;
}

void putFrame(u32 frame, u16 word, BoardAddress data) {
    writeConvertedByte(at(frame + AnimationFrame::kDuration), 1);
    writeConvertedByte(at(frame + AnimationFrame::kControl), AnimationFrame::kEnd);
    writeConvertedWord(at(frame + AnimationFrame::kWord), word);
    writeConvertedLong(at(frame + AnimationFrame::kData), data);
}

// An offset table of `count` one-frame animations of blank sprites; frames of `size` bytes.
void putTable(u32 table, u32 count, u16 word = 0, u32 size = AnimationFrame::kSize) {
    const BoardAddress blank = effectsData(EffectsData::kBlankSprite);
    u32 next = table + 2 * count;
    for (u32 n = 0; n < count; ++n) {
        writeConvertedWord(at(table + 2 * n), static_cast<u16>(next - table));
        putFrame(next, word, blank);
        next += size;
    }
}

// A palette of 16 colours rising from black by `step` a colour, brightness bits clear.
void putRamp(u32 offset, u32 step) {
    for (u32 c = 0; c < 16; ++c) {
        const u32 level = (c * step) & 0xF;
        writeConvertedWord(at(offset + 2 * c), static_cast<u16>(level << 8 | level << 4 | level));
    }
}

// The tables' sizes, each below the next table.
static_assert(D::kPresentationAnimations + 10 * kPresentationAnimationCount <= D::kPresentationAnimationsB);
static_assert(D::kPresentationAnimationsB + 20 <= D::kStripTiles);
static_assert(D::kStripTiles + 0x100 <= D::kStripPictures);
static_assert(D::kStripPictures + 40 <= D::kStripOffsets);
static_assert(D::kStripOffsets + 10 * 26 * 4 <= D::kWinScreenAnimations);
static_assert(D::kWinScreenAnimations + 10 * kWinScreenAnimationCount <= D::kWinScreenTextAnimations);
static_assert(D::kWinScreenTextAnimations + 10 * kWinScreenTextAnimationCount <= D::kNameAnimationTable);
static_assert(D::kNameAnimationTable + 64 <= D::kWinDigitTable);
static_assert(D::kWinDigitTable + 16 <= D::kWinCountLayout);
static_assert(D::kWinCountLayout + 0x30 <= D::kPoseEffectAnimations);
static_assert(D::kPoseEffectAnimations + 10 * kPoseEffectAnimationCount <= D::kPosePieceAnimations);
static_assert(D::kPosePieceAnimations + 10 * kPosePieceAnimationCount <= D::kPoseAnimationIndexTable);
static_assert(D::kPoseAnimationIndexTable + 32 <= D::kPoseFigureAnimations);
static_assert(D::kPoseFigureAnimations + 22 * kPoseFigureAnimationCount <= D::kScreenPaletteOffsets);
static_assert(D::kScreenPaletteOffsets + 2 * kScreenThemeCount <= D::kScreenPalettes);
static_assert(D::kScreenPalettes + 4 * 32 * kScreenThemeCount <= D::kWinnerPalettes);
static_assert(D::kWinnerPalettes + 6 * 256 <= D::kVersionPalettes);
static_assert(D::kVersionPalettes + 8 * 32 <= D::kRankPaletteRows);
static_assert(D::kRankPaletteRows + 16 <= D::kEnd);

// Points animation `n` of the one-frame table at `table` at the sprite frame at `sprite`.
void showIn(u32 table, u32 count, u32 n, u32 sprite, u32 size = AnimationFrame::kSize) {
    writeConvertedLong(at(table + 2 * count + size * n + AnimationFrame::kData), winScreenData(sprite));
}

// The texts are upright strips that scroll by their height, 64 pixels, within one height of their
// place. A part's y counts up the screen and its place lies near the bottom edge (y -64 to 64, 192
// to 320 picture rows down), so a column of them from 320 above the position to 64 below covers
// the screen at any phase.
using titlepictures::Picture;
constexpr s16 kColumnTop = -320;
constexpr u32 kColumnStrips = 6;
constexpr u32 kNameStripPieces = 3;
constexpr s16 kColumnX = -8;

u32 putColumn(u32 offset, Picture strip) {
    const u8 palette = kWinScreenPicturePalette;
    const auto y = [](u32 k) {
        return static_cast<s16>(kColumnTop + kWinScreenTextHeight * static_cast<s32>(k));
    };
    return titlepictures::writePictureSprite(at(offset), {{strip, kColumnX, y(0), palette},
                                                          {strip, kColumnX, y(1), palette},
                                                          {strip, kColumnX, y(2), palette},
                                                          {strip, kColumnX, y(3), palette},
                                                          {strip, kColumnX, y(4), palette},
                                                          {strip, kColumnX, y(5), palette}});
}

// A name's column: "No" and the slot's two digits in every strip.
u32 putNameColumn(u32 offset, u32 slot) {
    constexpr u8 palette = kWinScreenPicturePalette;
    const u32 n = kColumnStrips * kNameStripPieces;
    const u32 items = offset + 10, offsets = items + 4 * n;
    writeConvertedWords(at(offset), {2, static_cast<s32>(n), static_cast<s32>(n) - 1});
    writeConvertedLong(at(offset + 6), winScreenData(offsets));
    for (u32 k = 0; k < kColumnStrips; ++k) {
        const s32 top = kColumnTop + kWinScreenTextHeight * static_cast<s32>(k);
        const std::pair<Picture, s32> pieces[kNameStripPieces] = {{Picture::winStripNo, top},
                                                                  {Picture::digit0 + slot / 10, top + 32},
                                                                  {Picture::digit0 + slot % 10, top + 48}};
        for (u32 q = 0; q < kNameStripPieces; ++q) {
            const u32 i = kNameStripPieces * k + q;
            const auto size = titlepictures::pictureSize(pieces[q].first);
            // The digits lie in their tile's left half: moved right they stand in the letters' column.
            const s32 dx = kColumnX + (q == 0 ? 0 : titlepictures::kStripGlyphX);
            const s32 dy = pieces[q].second + (q == 0 ? 0 : titlepictures::kStripGlyphY - 4);
            writeConvertedWords(
                at(items + 4 * i),
                {static_cast<s32>(titlepictures::pictureCode(pieces[q].first)),
                 static_cast<s32>(((size.rows - 1) << 12) | ((size.columns - 1) << 8) | palette)});
            writeConvertedWords(at(offsets + 4 * i), {dx, dy});
        }
    }
    return titlepictures::spriteBytes(n);
}

void putPictures() {
    constexpr u8 palette = kWinScreenPicturePalette;
    u32 next = D::kPictureSprites;
    // The bars: the screen's width, 384 pixels, hanging from their position, so that the two
    // stop whole and flush with the top and the bottom edge (y 0xF0 and 0x20: picture rows 0 and
    // 208 to 223).
    showIn(D::kWinScreenAnimations, kWinScreenAnimationCount, 0, next);
    next += titlepictures::writePictureSprite(
        at(next), {{Picture::winBar, -192, 0, palette}, {Picture::winBar, 0, 0, palette}});
    showIn(D::kWinScreenAnimations, kWinScreenAnimationCount, 1, next);
    next +=
        titlepictures::writePictureSprite(at(next), {titlepictures::centred(Picture::winBanner, palette)});
    for (u32 slot = 0; slot < 32; ++slot) {
        showIn(D::kWinScreenTextAnimations, kWinScreenTextAnimationCount, slot, next);
        next += putNameColumn(next, slot);
    }
    for (u32 w = 0; w < titlepictures::kWinStripWordCount; ++w) {
        showIn(D::kWinScreenTextAnimations, kWinScreenTextAnimationCount, 0x20 + w, next);
        next += putColumn(next, Picture::winStrip0 + w);
    }
    static_assert(D::kPictureSprites + titlepictures::spriteBytes(2) + titlepictures::spriteBytes(1) +
                      32 * titlepictures::spriteBytes(kColumnStrips * kNameStripPieces) +
                      titlepictures::kWinStripWordCount * titlepictures::spriteBytes(kColumnStrips) <=
                  D::kEnd);
}

void buildWinScreenData() {
    putTable(D::kPresentationAnimations, kPresentationAnimationCount);
    putTable(D::kPresentationAnimationsB, 2);
    // The strip: a picture by digit, each an offsets table of two runs at the exact x steps.
    for (u32 digit = 0; digit < 10; ++digit) {
        const u32 offsets = D::kStripOffsets + 26 * 4 * digit;
        writeConvertedLong(at(D::kStripPictures + 4 * digit), winScreenData(offsets));
        for (u32 i = 0; i < 26; ++i) {
            writeConvertedWord(at(offsets + 4 * i), static_cast<u16>(0x14 * (i % 12 % 10)));
            writeConvertedWord(at(offsets + 4 * i + 2), static_cast<u16>(16 * (i / 12)));
        }
    }
    putTable(D::kWinScreenAnimations, kWinScreenAnimationCount);
    putTable(D::kWinScreenTextAnimations, kWinScreenTextAnimationCount, kWinScreenTextFrameWord);
    putPictures();
    for (u32 n = 0; n < 64; ++n)
        writeConvertedByte(at(D::kNameAnimationTable + n), static_cast<u8>(n & 31));
    // Exact: a count 0..15 as two BCD digits.
    for (u32 count = 0; count < 16; ++count)
        writeConvertedByte(at(D::kWinDigitTable + count), static_cast<u8>(count / 10 * 16 + count % 10));
    putTable(D::kPoseEffectAnimations, kPoseEffectAnimationCount, kWinScreenTextFrameWord);
    // The poses' second animations: any but the first.
    for (u32 slot = 0; slot < 32; ++slot)
        writeConvertedByte(at(D::kPoseAnimationIndexTable + slot), static_cast<u8>(1 + slot % 8));
    putTable(D::kPosePieceAnimations, kPosePieceAnimationCount);
    putTable(D::kPoseFigureAnimations, kPoseFigureAnimationCount, 0, AnimationFrame::kLongSize);
    for (u32 theme = 0; theme < kScreenThemeCount; ++theme) {
        writeConvertedWord(at(D::kScreenPaletteOffsets + 2 * theme), static_cast<u16>(4 * 32 * theme));
        for (u32 p = 0; p < 4; ++p)
            putRamp(D::kScreenPalettes + 4 * 32 * theme + 32 * p, 1 + (theme + p) % 3);
    }
    for (u32 p = 0; p < 6 * 8; ++p)
        putRamp(D::kWinnerPalettes + 32 * p, 1);
    for (u32 v = 0; v < 8; ++v)
        putRamp(D::kVersionPalettes + 32 * v, 1 + v % 3);
    for (u32 rank = 0; rank < 16; ++rank)
        writeConvertedByte(at(D::kRankPaletteRows + rank), static_cast<u8>(16 + rank % 8));
}

} // namespace
} // namespace win_screen_data

bool registerWinScreenData() {
    return installConvertedDataBlock(kWinScreenDataSectionOffset, win_screen_data::kSectionReservation,
                                     sizeof win_screen_data::kSectionReservation) &&
           installConvertedDataBuilder(&win_screen_data::buildWinScreenData);
}

} // namespace board
