#include "game/program/effects/presentation_effects_data.h"

#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effects_data.h"
#include "game/program/flow/services/animation_steps.h"
#include "game/program/flow/services/palette_animation.h"
#include "game/program/flow/services/services_data.h"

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

// The logo of title variant v: one L2 frame whose sprite coordinates the break-up writes in work
// RAM; tiles and attributes neutral (tile 0 draws nothing).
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
    for (u32 s = 0; s < sprites; ++s)
        writeConvertedLong(at(frame + 10 + 4 * s), 0);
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
    putTable(
        D::kMenuPictureSets, kMenuPictureSetCount,
        [](u32 n) { return n == 0x13 || n == 0x14 ? kMenuPictureSetFrames : 1u; }, 0, &blank);
    // The title's: the settling piece, the rolling piece's four frames in each variant, the logos.
    putTable(
        D::kTitleAnimations, kTitleAnimationCount,
        [](u32 n) { return n == 1 || n == 2 ? kRollFrameCount : 1u; }, 0,
        [](u32 n, u32) { return n >= 3 ? presentationEffectsData(logoFrameOffset(n - 3)) : blank(0, 0); });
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
        kAttractFrameWord, &blank);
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
