/*
 * Fills one 0x8000-byte section of the converted game data with the tables of the scene cast.
 * registerSceneCastData reserves the section with a block of zeros and installs
 * buildSceneCastData, which writes animation tables, palettes, placements and a sine table at the
 * offsets named in SceneCastData. Small helpers write the repeated shapes: a frame, an offset
 * table with its animations, a grey ramp. Offset tables hold 16-bit distances from their own
 * start, while frames and source lists hold full addresses. The builder reads nothing back, so a
 * link may be written before its target.
 */
#include "game/program/effects/scene_cast_data.h"

#include "game/program/effects/effects_data.h"
#include "game/program/services/animation_steps.h"

#include <cmath>
#include <numbers>

namespace board {

// The file's own names, apart from the other effect files' in a unity batch.
namespace scene_cast_data {
namespace {

using D = SceneCastData;

// Zero bytes for the whole section: what the builder does not write, such as the last word of an
// actor copy row, keeps this value.
alignas(4) constexpr u8 kSectionReservation[kSceneCastDataSectionSize] = {};

// Turns an offset in this section into one in the whole converted data: 0x2700 becomes 0x37A700.
// The write calls take this form, while a stored link needs the address from sceneCastData.
constexpr u32 at(u32 offset) {
    return kSceneCastDataSectionOffset + offset;
}

// Writes the frame's four fields and nothing past them, so the rest of a 20-byte frame is left as
// it was.
void putFrame(u32 frame, u8 duration, u8 control, BoardAddress data) {
    writeConvertedByte(at(frame + AnimationFrame::kDuration), duration);
    writeConvertedByte(at(frame + AnimationFrame::kControl), control);
    writeConvertedWord(at(frame + AnimationFrame::kWord), 0);
    writeConvertedLong(at(frame + AnimationFrame::kData), data);
}

// An offset table of `count` stand-in animations: two frames of 4 passes each, the second the
// last; frames of `size` bytes.
u32 putTable(u32 table, u32 count, u32 size = AnimationFrame::kSize) {
    const BoardAddress blank = effectsData(EffectsData::kBlankSprite);
    // The frames start right behind the offset words. With 32 animations of 8-byte frames the
    // first offset is 64, the second 80, and the whole takes 64 + 32 * 16 = 576 bytes.
    u32 next = table + 2 * count;
    for (u32 n = 0; n < count; ++n) {
        writeConvertedWord(at(table + 2 * n), static_cast<u16>(next - table));
        putFrame(next, 4, 0, blank);
        putFrame(next + size, 4, AnimationFrame::kEnd, blank);
        next += 2 * size;
    }
    return next;
}

// A palette of 16 colours rising from black, brightness bits clear.
void putRamp(u32 offset) {
    // Colour 5 becomes 0x0555; c stops at 15, so bits 12 to 15 stay clear.
    for (u32 c = 0; c < 16; ++c)
        writeConvertedWord(at(offset + 2 * c), static_cast<u16>(c << 8 | c << 4 | c));
}

// Like putTable, but each animation is one 8-byte frame whose data is the shared copy list and not
// a sprite. The builder writes that list later, as only its address is needed here.
void putPaletteAnimations(u32 table, u32 count) {
    u32 next = table + 2 * count;
    for (u32 n = 0; n < count; ++n) {
        writeConvertedWord(at(table + 2 * n), static_cast<u16>(next - table));
        putFrame(next, 1, AnimationFrame::kEnd, sceneCastData(D::kScenePaletteCopyList));
        next += AnimationFrame::kSize;
    }
}

void buildSceneCastData() {
    // These checks keep tables clear of their neighbours, since the helpers take no upper limit.
    // The factor is the cost of one animation: 2 bytes of offset and two 8-byte frames make 18,
    // two 20-byte frames make 42, one 8-byte frame makes 10.
    static_assert(D::kActorAnimations + 2 * kActorAnimationCount + 40 * kActorAnimationCount <=
                  D::kSceneCastAnimationsC);
    static_assert(D::kSceneCastAnimationsC + 18 * kSceneCastAnimationCountC <= D::kCommonEffectAnimations);
    static_assert(D::kCommonEffectAnimations + 18 * kCommonEffectAnimationCount <= D::kSceneCastAnimationsE);
    static_assert(D::kSceneCastAnimationsE + 18 * kSceneCastAnimationCountE <= D::kSceneFixedFrameA);
    static_assert(D::kScenePaletteAnimationsA + 10 * kScenePaletteAnimationCountA <=
                  D::kScenePaletteAnimationsB);
    static_assert(D::kScenePaletteAnimationsB + 10 * kScenePaletteAnimationCountB <=
                  D::kScenePaletteCopyList);
    static_assert(D::kScenePictureAnimations + 2 * kScenePictureAnimationCount + 8 * kScenePictureCount <=
                  D::kPicturePaletteSets);
    // The tighter of the two bounds on the pictures: 0x3880 + 32 + 512 is 0x3AA0, exactly where
    // the figure animations begin, so one more picture needs a new layout.
    static_assert(D::kScenePictureAnimations + 2 * kScenePictureAnimationCount + 8 * kScenePictureCount <=
                  D::kSceneFigureAnimationsA);
    static_assert(D::kSceneFigureAnimationsA + 42 * kSceneFigureAnimationCount <= D::kSceneFigureAnimationsB);
    static_assert(D::kSceneFigureAnimationsB + 42 * kSceneFigureAnimationCount <= D::kAttachmentTableB);
    // From here to the waypoint table there is no spare byte: 0x3D60 + 64 + 128 is 0x3E20, eight
    // frames of 20 bytes reach 0x3EC0, and with 32 slots the next two tables end at 0x3F40 and
    // 0x3FA0.
    static_assert(D::kAttachmentTableB + 64 + 8 * kAttachmentEntryCountB <= D::kAttachmentFramesB);
    static_assert(D::kAttachmentFramesB + 8 * AnimationFrame::kLongSize <= D::kPictureFadeSources);
    static_assert(D::kPictureFadeSources + 4 * kCharacterSlotCount <= D::kCharacterPaletteTable);
    static_assert(D::kCharacterPaletteTable + 2 * kCharacterSlotCount + 32 <= D::kActorWaypointTable);
    static_assert(D::kAnimationCycleTable + 4 <= D::kPicturePaletteSets);
    static_assert(D::kSceneSparkPlacements + kSceneSparkPlacementSize * kSceneSparkPlacementCount <=
                  D::kPosePairTable);
    static_assert(D::kPosePairTable + 4 * kPosePairCount <= D::kCompanionAnimationsA);
    static_assert(D::kCompanionAnimationsA + 42 * kSceneCompanionAnimationCount <= D::kCompanionAnimationsB);
    static_assert(D::kCompanionAnimationsB + 42 * kSceneCompanionAnimationCount <= D::kEffect80AnimationsA);
    static_assert(D::kEffect80AnimationsA + 18 * kSceneCastSmallAnimationCount <=
                  D::kEffect58AnimationsSlot6);
    static_assert(D::kEffect58AnimationsSlot6 + 18 * kSceneCastSmallAnimationCount <= D::kEffect62Animations);
    static_assert(D::kEffect62Animations + 18 * kSceneCastSmallAnimationCount <= D::kPropEmitterPlaces8);
    static_assert(D::kPropEmitterColumns17 + 32 <= D::kSparkLineOffsets);
    static_assert(D::kSceneCastAnimationsD + 18 * kSceneCastSmallAnimationCount <= D::kEnd);
    static_assert(D::kAttachmentTableA + 64 + 8 * kAttachmentEntryCount <= D::kAttachmentFramesA);
    static_assert(D::kEffect57AnimationsB + 18 * kSceneCastSmallAnimationCount <= D::kEffect59Animations);
    static_assert(D::kEffect59Animations + 18 * kSceneCastSmallAnimationCount <= D::kSparkAnimationsA);
    static_assert(D::kSparkAnimationsA + 18 * kSparkAnimationCount <= D::kSparkAnimationsB);
    static_assert(D::kSparkAnimationsB + 18 * kSparkAnimationCount <= D::kSparkKindAnimations);

    for (u32 slot = 0; slot < kCharacterSlotCount; ++slot)
        writeConvertedLong(at(D::kActorAnimationSets + 4 * slot), sceneCastData(D::kActorAnimations));
    // The actors, companions and figures have 20-byte frames; a call without a size argument
    // writes 8-byte ones.
    putTable(D::kActorAnimations, kActorAnimationCount, AnimationFrame::kLongSize);
    putTable(D::kSceneCastAnimationsC, kSceneCastAnimationCountC);
    putTable(D::kCommonEffectAnimations, kCommonEffectAnimationCount);
    putTable(D::kSceneCastAnimationsE, kSceneCastAnimationCountE);
    putTable(D::kEffect57AnimationsB, kSceneCastSmallAnimationCount);
    putTable(D::kEffect59Animations, kSceneCastSmallAnimationCount);
    putTable(D::kSparkAnimationsA, kSparkAnimationCount);
    putTable(D::kEffect80AnimationsA, kSceneCastSmallAnimationCount);
    putTable(D::kSceneCastAnimationsD, kSceneCastSmallAnimationCount);
    // The tables from the emitter places at 0x79C0 to the whiteout palettes, which end at 0x7B60,
    // lie end to end, and only some of these edges are asserted. A ninth pair here would overwrite
    // the first pair of kSparkRingOffsets.
    writeConvertedWords(at(D::kSparkLineOffsets),
                        {360, 192, 330, 188, 288, 184, 260, 176, 206, 196, 162, 200, 88, 176, 40, 204});
    writeConvertedWords(at(D::kSparkRingOffsets), {-47, 28, 8, 52, 0, 12, -32, -12, 56, 4, 32, -20});
    // Direction k + 4 is direction k negated: (2, 1) at 1 against (-2, -1) at 5. The follower
    // table keeps that rule but has no y in its odd directions, so direction 1 is (4, 0) there.
    writeConvertedWords(at(D::kVibrationOffsets), {0, 2, 2, 1, 2, 0, 2, -1, 0, -2, -2, -1, -2, 0, -2, 1});
    writeConvertedWords(at(D::kFollowerOffsets), {0, 4, 4, 0, 4, 0, 4, 0, 0, -4, -4, 0, -4, 0, -4, 0});
    writeConvertedBytes(at(D::kFigureSequence10), {1, 4, 2, 5, 3, 6, 3, 6});
    for (u32 p = 0; p < 4; ++p)
        putRamp(D::kWhiteoutKeepPalettes + 32 * p);
    putTable(D::kEffect58AnimationsSlot6, kSceneCastSmallAnimationCount);
    putTable(D::kEffect62Animations, kSceneCastSmallAnimationCount);
    writeConvertedWords(at(D::kPropEmitterPlaces8),
                        {80, 192, 256, 144, 128, 160, 320, 176, 160, 144, 336, 160, 96, 200, 288, 168});
    // The same places as kPropEmitterPlaces8 except for the first x, 192 and not 80.
    writeConvertedWords(at(D::kPropEmitterPlaces10),
                        {192, 192, 256, 144, 128, 160, 320, 176, 160, 144, 336, 160, 96, 200, 288, 168});
    writeConvertedWords(at(D::kPropEmitterPlaces12),
                        {64, 176, 80, 208, 96, 144, 112, 240, 112, 128, 128, 224, 144, 160, 160, 192});
    writeConvertedWords(at(D::kPropEmitterPlaces15),
                        {192, 192, 128, 160, 288, 176, 160, 208, 256, 144, 240, 200, 224, 168, 176, 184});
    writeConvertedWords(at(D::kPropEmitterColumns17),
                        {192, 0, 96, 0, 160, 0, 128, 0, 288, 0, 32, 0, 256, 0, 64, 0});
    putTable(D::kCompanionAnimationsA, kSceneCompanionAnimationCount, AnimationFrame::kLongSize);
    putTable(D::kCompanionAnimationsB, kSceneCompanionAnimationCount, AnimationFrame::kLongSize);
    // PosePairTable: (n, n) for poses 0-4, then (n, n - 4); the rows past 87 are stand-ins of the
    // same rule.
    for (u32 pose = 0; pose < kPosePairCount; ++pose)
        writeConvertedWords(at(D::kPosePairTable + 4 * pose),
                            {static_cast<s32>(pose), static_cast<s32>(pose < 5 ? pose : pose - 4)});
    putTable(D::kSparkAnimationsB, kSparkAnimationCount);
    writeConvertedBytes(at(D::kSparkKindAnimations),
                        {0x01, 0x02, 0x03, 0x05, 0x05, 0x05, 0x0A, 0x24, 0x10, 0x15, 0x16, 0x1E,
                         0x41, 0x00, 0x04, 0x09, 0x43, 0x06, 0x07, 0x08, 0x1F, 0x00, 0x00, 0x00});
    // The scene sparks' places (dx, dy) about their owner; every row is animation 10, subtype 2.
    constexpr s16 kPlaces[kSceneSparkPlacementCount][2] = {
        {-16, 24}, {-11, 69},  {-26, 44}, {-5, 89},  {9, 36},   {-10, 48}, {-99, 71},
        {55, 47},  {-75, 110}, {76, 76},  {-69, 73}, {63, 114}, {50, 81},  {122, 95}};
    for (u32 row = 0; row < kSceneSparkPlacementCount; ++row) {
        const u32 r = D::kSceneSparkPlacements + kSceneSparkPlacementSize * row;
        writeConvertedWords(at(r), {kPlaces[row][0], kPlaces[row][1]});
        writeConvertedBytes(at(r + 4), {10, 2, 0, 0});
    }
    const BoardAddress blank = effectsData(EffectsData::kBlankSprite);
    // Lone frames with no offset table in front, so they are reached by their own address.
    putFrame(D::kSceneFixedFrameA, 1, AnimationFrame::kEnd, blank);
    putFrame(D::kSceneFixedFrameB, 1, AnimationFrame::kEnd, blank);

    // CircleTable64: round(4096 sin), round(4096 cos) of 2 pi k / 64, within 5 of the game's.
    for (u32 k = 0; k < 64; ++k) {
        // k = 8 gives 2896 for both values, k = 16 gives (4096, 0), and k = 48 gives a sine of
        // -4096, stored as 0xF000. The 64 pairs fill the 256 bytes up to kScenePaletteBlocks.
        const double angle = 2 * std::numbers::pi * k / 64;
        writeConvertedWord(at(D::kCircleTable64 + 4 * k),
                           static_cast<u16>(std::lround(4096 * std::sin(angle))));
        writeConvertedWord(at(D::kCircleTable64 + 4 * k + 2),
                           static_cast<u16>(std::lround(4096 * std::cos(angle))));
    }

    for (u32 n = 0; n < 16; ++n)
        writeConvertedLong(at(D::kScenePaletteBlocks + 4 * n), sceneCastData(D::kScenePaletteBlock));
    for (u32 p = 0; p < 0x300 / 32; ++p)
        putRamp(D::kScenePaletteBlock + 32 * p);

    // The palette animations' frames all copy one palette of the source block to palette 0x1F.
    putPaletteAnimations(D::kScenePaletteAnimationsA, kScenePaletteAnimationCountA);
    putPaletteAnimations(D::kScenePaletteAnimationsB, kScenePaletteAnimationCountB);
    // 0x3E0 is 0x1F * 32, the byte offset of the target palette.
    writeConvertedWords(at(D::kScenePaletteCopyList), {0x3E0, 0x10, 1});
    // Sources 0 to 3 lead to a table of offsets by stage, and sources 4 to 13 straight to the
    // palettes, so the two kinds can't be read alike.
    for (u32 s = 0; s < kScenePaletteSourceCount; ++s)
        writeConvertedLong(at(D::kScenePaletteSources + 4 * s),
                           sceneCastData(s < 4 ? D::kScenePaletteStageOffsets : D::kScenePaletteSourceBlock));
    for (u32 stage = 0; stage < 32; ++stage)
        writeConvertedWord(at(D::kScenePaletteStageOffsets + 2 * stage),
                           static_cast<u16>(D::kScenePaletteSourceBlock - D::kScenePaletteStageOffsets));
    for (u32 p = 0; p < 32; ++p)
        putRamp(D::kScenePaletteSourceBlock + 32 * p);

    writeConvertedBytes(at(D::kScenePaletteEffectSchedule),
                        {4, 0x0E, 2, 0x0B, 4, 0x10, 3, 0x0D, 4, 0x0F, 5, 0x0C, 0xFF, 0xFF});
    writeConvertedWords(at(D::kSceneLayerTwoPositions),
                        {0, 0x310, 0, 0x290, 0x180, 0x310, 0x170, 0x290, 0x80, 0x210, 0x80, 0x190});
    writeConvertedWords(at(D::kHitFlashColours), {0xF000, 0xFF00, 0xFFFF, 0xFFFF, 0xFFFF});
    // x and y targets, x and y speeds, x and y accelerations, the display list.
    writeConvertedWords(at(D::kActorCopyRows), {0x110, 0x90, 0x400, -0x200, 0, 0, 2});
    // A row's seven words take 14 of its 16 bytes, so rows must step by kActorCopyRowSize and not
    // by what was written.
    writeConvertedWords(at(D::kActorCopyRows + kActorCopyRowSize), {0x120, 0, 0x400, 0, 0, 0, 2});
    writeConvertedWords(at(D::kActorCopyRows + 2 * kActorCopyRowSize), {0x58, 0, -0x400, 0, 0, 0, 2});

    // The pictures: every animation is the one run of 64 pictures, frame k picture k.
    const u32 pictures = D::kScenePictureAnimations + 2 * kScenePictureAnimationCount;
    for (u32 a = 0; a < kScenePictureAnimationCount; ++a)
        writeConvertedWord(at(D::kScenePictureAnimations + 2 * a),
                           static_cast<u16>(pictures - D::kScenePictureAnimations));
    // Only picture 63 carries the end flag, and picture n is found at pictures + 8 * n.
    for (u32 n = 0; n < kScenePictureCount; ++n)
        putFrame(pictures + 8 * n, 1, n + 1 == kScenePictureCount ? AnimationFrame::kEnd : 0, blank);
    for (u32 set = 0; set < kPicturePaletteSetCount; ++set)
        writeConvertedWord(at(D::kPicturePaletteSets + 2 * set),
                           static_cast<u16>(D::kPicturePaletteBlock - D::kPicturePaletteSets));
    for (u32 p = 0; p < 0x180 / 32; ++p)
        putRamp(D::kPicturePaletteBlock + 32 * p);

    // Attachments: every slot's entries at the table's end; every pose rides at the owner's place.
    for (u32 slot = 0; slot < kCharacterSlotCount; ++slot)
        writeConvertedWord(at(D::kAttachmentTableA + 2 * slot), 64);
    for (u32 f = 0; f < 8; ++f)
        putFrame(D::kAttachmentFramesA + AnimationFrame::kLongSize * f, 4, 0, blank);
    // 64 is the size of the 32 slot words, so every slot's entries begin right behind them. The
    // entries themselves are not written and keep the zeros of the reservation.
    for (u32 slot = 0; slot < kCharacterSlotCount; ++slot)
        writeConvertedWord(at(D::kAttachmentTableB + 2 * slot), 64);
    for (u32 f = 0; f < 8; ++f)
        putFrame(D::kAttachmentFramesB + AnimationFrame::kLongSize * f, 4, 0, blank);

    putTable(D::kSceneFigureAnimationsA, kSceneFigureAnimationCount, AnimationFrame::kLongSize);
    putTable(D::kSceneFigureAnimationsB, kSceneFigureAnimationCount, AnimationFrame::kLongSize);
    // Every slot's picture palettes are the source block's (8 palettes a block number).
    for (u32 slot = 0; slot < kCharacterSlotCount; ++slot)
        writeConvertedLong(at(D::kPictureFadeSources + 4 * slot), sceneCastData(D::kScenePaletteSourceBlock));
    // Every slot's palette is the one ramp behind the table.
    for (u32 slot = 0; slot < kCharacterSlotCount; ++slot)
        writeConvertedWord(at(D::kCharacterPaletteTable + 2 * slot), 2 * kCharacterSlotCount);
    // The ramp fills 0x3F80 to 0x3F9F, directly before the waypoint table.
    putRamp(D::kCharacterPaletteTable + 2 * kCharacterSlotCount);
    // These six words end at 0x3FAC, where kAnimationCycleTable starts, so one more target would
    // push the -1 into that table.
    writeConvertedWords(at(D::kActorWaypointTable), {0x40, 0x90, 0xF0, 0x140, 0xC0, -1});
    writeConvertedBytes(at(D::kAnimationCycleTable), {0x43, 0x44, 0x45, 0x46});
}

} // namespace
} // namespace scene_cast_data

// The builder is installed only when the block was accepted, as its writes need the section; false
// means that one of the two steps failed.
bool registerSceneCastData() {
    return installConvertedDataBlock(kSceneCastDataSectionOffset, scene_cast_data::kSectionReservation,
                                     sizeof scene_cast_data::kSectionReservation) &&
           installConvertedDataBuilder(&scene_cast_data::buildSceneCastData);
}

} // namespace board
