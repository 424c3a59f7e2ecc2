#include "game/program/effects/presentation_effects_data.h"

#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effects_data.h"
#include "game/program/effects/title_pictures.h"
#include "game/program/services/animation_steps.h"
#include "game/program/services/palette_animation.h"
#include "game/program/services/services_data.h"

#include <algorithm>

namespace board {

// The file's own names, apart from the other effect files' in a unity batch.
namespace presentation_effects_data {
namespace {

using D = PresentationEffectsData;

alignas(4) constexpr u8 kSectionReservation[kPresentationEffectsDataSectionSize] = {};

constexpr u32 at(u32 offset) {
    return kPresentationEffectsDataSectionOffset + offset;
}

// An 8-byte frame that holds: the animation ends on it, so a frame number of a picture set shows
// that frame alone.
void putFrame(u32 frame, u16 word, BoardAddress data, u8 control = AnimationFrame::kEnd) {
    writeConvertedByte(at(frame + AnimationFrame::kDuration), 1);
    writeConvertedByte(at(frame + AnimationFrame::kControl), control);
    writeConvertedWord(at(frame + AnimationFrame::kWord), word);
    writeConvertedLong(at(frame + AnimationFrame::kData), data);
}

// An offset table of `count` animations of `frames(n)` frames each; the frames are `size` bytes.
template <typename Frames>
void putTable(u32 table, u32 count, Frames frames, u16 word, BoardAddress (*data)(u32 n, u32 f),
              u32 size = 8) {
    u32 next = table + 2 * count;
    for (u32 n = 0; n < count; ++n) {
        writeConvertedWord(at(table + 2 * n), static_cast<u16>(next - table));
        for (u32 f = 0; f < frames(n); ++f) {
            putFrame(next, word, data(n, f));
            next += size;
        }
    }
}

BoardAddress blank(u32, u32) {
    return effectsData(EffectsData::kBlankSprite);
}
BoardAddress neutralScript(u32, u32) {
    return presentationEffectsData(D::kNeutralPaletteScript);
}
u32 oneFrame(u32) {
    return 1;
}

u32 logoFrameOffset(u32 v);

// The pictures: one centred frame each, in the palette the objects that show them leave to the
// frame (most write palette mode 0).
using titlepictures::Picture;
constexpr u8 kPicturePalette = 1;
constexpr u32 kPictureSpriteBytes = titlepictures::spriteBytes(1);
constexpr u32 kNumberedPlateBytes = titlepictures::spriteBytes(3);
static_assert(titlepictures::kRollFrames == kRollFrameCount);
// The pictures from the portrait on are the screens' and the break-up's, shown through frames of
// their own.
constexpr u32 kCentredPictureCount = static_cast<u32>(Picture::portrait);
static_assert(D::kPictureSprites + kPictureSpriteBytes * kCentredPictureCount <= D::kNumberedPlates);
static_assert(D::kNumberedPlates + kNumberedPlateBytes * 32 <= D::kEnd);

BoardAddress picture(Picture p) {
    return presentationEffectsData(D::kPictureSprites + kPictureSpriteBytes * static_cast<u32>(p));
}
void putPictureSprites() {
    for (u32 p = 0; p < kCentredPictureCount; ++p)
        titlepictures::writePictureSprite(at(D::kPictureSprites + kPictureSpriteBytes * p),
                                          {titlepictures::centred(static_cast<Picture>(p), kPicturePalette)});
    // A name plate with the number n (0-31) in its last tiles.
    for (u32 n = 0; n < 32; ++n) {
        const titlepictures::Piece plate = titlepictures::centred(Picture::namePlate, kPicturePalette);
        const s16 x = static_cast<s16>(plate.dx + titlepictures::kNamePlateDigitsX);
        titlepictures::writePictureSprite(
            at(D::kNumberedPlates + kNumberedPlateBytes * n),
            {plate,
             {Picture::digit0 + n / 10, x, plate.dy, kPicturePalette},
             {Picture::digit0 + n % 10, static_cast<s16>(x + 8), plate.dy, kPicturePalette}});
    }
}
BoardAddress numberedPlate(u32, u32 n) {
    return presentationEffectsData(D::kNumberedPlates + kNumberedPlateBytes * (n % 32));
}

// The menu's picture sets: the title's plates, letters, streaks, underlines and shine, the menu's
// items (sets 0x13 and 0x14, one highlighted by its palette) and the rising pieces (0x15-0x1C).
BoardAddress menuPicture(u32 set, u32 frame) {
    if (set <= 1)
        return picture(set == 0 ? Picture::editionPlate : Picture::exportPlate);
    if (set >= 2 && set <= 5)
        return picture(Picture::bigLetter0 + (set - 2));
    if (set >= 7 && set <= 0x0A)
        return picture(Picture::smallLetter0 + (set - 7));
    switch (set) {
    case 6:
    case 0x0C:
        return picture(Picture::streak);
    case 0x0B:
        return picture(Picture::shine);
    case 0x0D:
    case 0x0E:
        return picture(Picture::underline);
    case 0x13:
    case 0x14:
        return picture(Picture::menuItem0 + frame % titlepictures::kMenuItemCount);
    default:
        break;
    }
    if (set >= 0x15 && set < 0x15 + titlepictures::kRisingPieceCount)
        return picture(Picture::risingPiece0 + (set - 0x15));
    return blank(0, 0);
}

// The attract scenes' picture sets: name plates (0, 1 and 4, 5: frame n carries the number n), the
// scrolling bands (2, 3 upright, 6, 7 lying: their stripes repeat with the phase's 16 pixels), the
// chevrons that count a distance (8 across, 9 up), the versus plate (0x0A) and the still logo
// (0x0B, 0x0C).
BoardAddress attractPicture(u32 set, u32 frame) {
    switch (set) {
    case 0:
    case 1:
    case 4:
    case 5:
        return numberedPlate(set, frame);
    case 2:
    case 3:
        return picture(Picture::sideBand);
    case 6:
    case 7:
        return picture(Picture::flatBand);
    case 8:
        return picture(Picture::sideArrows1 + std::min(frame, titlepictures::kSideArrowFrames - 1));
    case 9:
        return picture(Picture::upArrows1 + std::min(frame, titlepictures::kUpArrowFrames - 1));
    case 0x0A:
        return picture(Picture::versusPlate);
    case 0x0B:
    case 0x0C:
        return picture(Picture::stillLogo);
    default:
        return blank(0, 0);
    }
}

// The title's animations: the settling piece shows the still logo, the rolling pieces a turning
// wheel, the break-up its logo frames.
BoardAddress titlePicture(u32 n, u32 frame) {
    if (n == 0)
        return picture(Picture::stillLogo);
    if (n <= 2)
        return picture(Picture::roll0 + frame % titlepictures::kRollFrames);
    return presentationEffectsData(logoFrameOffset(n - 3));
}

// The logo of title variant v: one L2 frame whose sprite coordinates the break-up writes in work
// RAM; each sprite a piece of its cell's picture (logocells), in the object's palette.
u32 logoFrameOffset(u32 v) {
    return D::kLogoFrames + (v == 0 ? 0 : 0x310);
}
void putLogoFrame(u32 v) {
    const u32 frame = logoFrameOffset(v);
    const u32 sprites = kLogoSpriteCount[v];
    constexpr u16 kListWithOffsets = 2;
    writeConvertedWord(at(frame), kListWithOffsets);
    writeConvertedWord(at(frame + 2), static_cast<u16>(sprites));
    writeConvertedWord(at(frame + 4), static_cast<u16>(sprites - 1));
    writeConvertedLong(at(frame + 6), workRamGlobal(WorkRamGlobals::kLogoSpriteCoordinates));
    const u32 picture = titlepictures::pictureCode(v == 0 ? Picture::logoCells0 : Picture::logoCells1);
    const u32 perCell = logocells::spritesPerCell(v);
    for (u32 s = 0; s < sprites; ++s) {
        const logocells::SpriteTiles t = logocells::spriteTiles(v, s % perCell);
        const u32 tile = picture + logocells::cellTile(v, s / perCell) + 16 * t.row + t.column;
        writeConvertedWords(
            at(frame + 10 + 4 * s),
            {static_cast<s32>(tile), static_cast<s32>((t.rows - 1) << 12 | (t.columns - 1) << 8)});
    }
}
static_assert(D::kLogoFrames + 0x310 >= D::kLogoFrames + 10 + 4 * kLogoSpriteCount[0]);
static_assert(D::kLogoFrames + 0x310 + 10 + 4 * kLogoSpriteCount[1] <= D::kPresentationPictureAnims);

// The tables' sizes, each below the next table.
static_assert(D::kMenuPictureSets + 2 * kMenuPictureSetCount + 8 * (kMenuPictureSetCount - 2) +
                  16 * kMenuPictureSetFrames <=
              D::kTitleAnimations);
static_assert(D::kTitleAnimations + 2 * kTitleAnimationCount + 8 * (3 + 2 * kRollFrameCount) <=
              D::kTitleAppliedAnimations);
static_assert(D::kPresentationPictureAnims + 10 * kPresentationPictureCount <= D::kFigureAnimationsA);
static_assert(D::kFigureAnimationsA + 22 * kFigureAnimationCountA <= D::kFigureAnimationsB);
static_assert(D::kFigureAnimationsB + 22 * kFigureAnimationCountB <= D::kPresentationPartAnims);
static_assert(D::kPresentationPartAnims + 10 * kPresentationPartCount <= D::kAttractPictureSets);
static_assert(D::kAttractPictureSets + kAttractPictureSetCount * (2 + 8 * kAttractPictureSetFrames) <=
              D::kApplyPictures);
static_assert(D::kApplyPictures + 10 <= D::kFrameAttachments);
static_assert(D::kFrameAttachments + 0x80 + 16 * 4 <= D::kNeutralPaletteScript);

void buildPresentationEffectsData() {
    // Menu picture sets: one frame each, but the menu's two sets hold its 26 frames.
    putPictureSprites();
    putTable(
        D::kMenuPictureSets, kMenuPictureSetCount,
        [](u32 n) { return n == 0x13 || n == 0x14 ? kMenuPictureSetFrames : 1u; }, 0, &menuPicture);
    // The title's: the settling piece, the rolling piece's four frames in each variant, the logos.
    putTable(
        D::kTitleAnimations, kTitleAnimationCount,
        [](u32 n) { return n == 1 || n == 2 ? kRollFrameCount : 1u; }, 0, &titlePicture);
    putLogoFrame(0);
    putLogoFrame(1);
    // Applied animations: two frames that loop; numbers 2 and 3 are one animation.
    {
        const u32 table = D::kTitleAppliedAnimations;
        u32 next = table + 2 * kTitleAppliedAnimationCount;
        for (u32 n = 0; n < 3; ++n) {
            writeConvertedWord(at(table + 2 * n), static_cast<u16>(next - table));
            putFrame(next, 0, neutralScript(n, 0), 0);
            putFrame(next + 8, 0, neutralScript(n, 1), AnimationFrame::kJump);
            writeConvertedLong(at(next + 16), presentationEffectsData(next));
            next += 20;
        }
        writeConvertedWord(at(table + 6), 2 * kTitleAppliedAnimationCount + 2 * 20);
        static_assert(D::kTitleAppliedAnimations + 8 + 3 * 20 <= D::kLogoFrames);
    }
    putTable(D::kPresentationPictureAnims, kPresentationPictureCount, &oneFrame, 0, &blank);
    putTable(D::kFigureAnimationsA, kFigureAnimationCountA, &oneFrame, 0, &blank, AnimationFrame::kLongSize);
    putTable(D::kFigureAnimationsB, kFigureAnimationCountB, &oneFrame, 0, &blank, AnimationFrame::kLongSize);
    putTable(D::kPresentationPartAnims, kPresentationPartCount, &oneFrame, 0, &blank);
    putTable(
        D::kAttractPictureSets, kAttractPictureSetCount, [](u32) { return kAttractPictureSetFrames; },
        kAttractFrameWord, &attractPicture);
    putTable(D::kApplyPictures, 1, &oneFrame, 0, &neutralScript);
    // Every character's attachment list is the neutral one: 16 pairs (animation 0, dx 0).
    for (u32 slot = 0; slot < 32; ++slot)
        writeConvertedLong(at(D::kFrameAttachments + 4 * slot),
                           presentationEffectsData(D::kFrameAttachments + 0x80));
    // The applied frames' script: one palette of the neutral set into a row of its own.
    writeConvertedWords(at(D::kNeutralPaletteScript),
                        {static_cast<s32>(kAppliedPaletteRow * kPaletteBytes), kPaletteSetStageDependentCount,
                         PaletteScriptEntry::kLast});
}

} // namespace
} // namespace presentation_effects_data

bool registerPresentationEffectsData() {
    return installConvertedDataBlock(kPresentationEffectsDataSectionOffset,
                                     presentation_effects_data::kSectionReservation,
                                     sizeof presentation_effects_data::kSectionReservation) &&
           installConvertedDataBuilder(&presentation_effects_data::buildPresentationEffectsData);
}

} // namespace board
