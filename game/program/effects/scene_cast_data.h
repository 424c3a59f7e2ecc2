#pragma once

#include "game/program/base/converted_game_data.h"

namespace board {

// The tables of the scene cast (effect types 72 to 80): a section of their own, after the first
// characters' section.
inline constexpr u32 kSceneCastDataSectionOffset = 0x378000;
inline constexpr u32 kSceneCastDataSectionSize = 0x8000;

inline constexpr BoardAddress sceneCastData(u32 offset) {
    return convertedDataAddress(kSceneCastDataSectionOffset + offset);
}

// Animation tables are tables of 16-bit offsets from their start to animations of 8-byte frames
// (the actors' and the riders': 20-byte frames). Tables marked exact are the game's own; the
// animations, attachments, pictures and palettes are stand-ins: each animation two short frames
// of a blank sprite and an end, each palette a grey ramp, until the converted data is given.
struct SceneCastData {
    static constexpr u32 kActorAnimationSets = 0x0000;         // stand-in: 32 longs by slot, one table
    static constexpr u32 kActorAnimations = 0x0080;            // stand-in: 128 animations, 20-byte frames
    static constexpr u32 kSceneCastAnimationsC = 0x1600;       // stand-in: 128 animations
    static constexpr u32 kCommonEffectAnimations = 0x1F00;     // stand-in: 64 animations
    static constexpr u32 kSceneCastAnimationsE = 0x2400;       // stand-in: 32 animations
    static constexpr u32 kSceneFixedFrameA = 0x2680;           // stand-in: one frame
    static constexpr u32 kSceneFixedFrameB = 0x2688;           // stand-in: one frame
    static constexpr u32 kCircleTable64 = 0x2700;              // by rule: 64 (sin, cos) word pairs
    static constexpr u32 kScenePaletteBlocks = 0x2800;         // stand-in: 16 longs, one block
    static constexpr u32 kScenePaletteBlock = 0x2900;          // stand-in: 0x300 bytes of ramps
    static constexpr u32 kScenePaletteAnimationsA = 0x2C00;    // stand-in: 32 one-frame animations
    static constexpr u32 kScenePaletteAnimationsB = 0x2D80;    // stand-in: 128 one-frame animations
    static constexpr u32 kScenePaletteCopyList = 0x3300;       // stand-in: the frames' one copy entry
    static constexpr u32 kScenePaletteSources = 0x3340;        // stand-in: 14 longs
    static constexpr u32 kScenePaletteStageOffsets = 0x3380;   // stand-in: 32 words by stage
    static constexpr u32 kScenePaletteSourceBlock = 0x3400;    // stand-in: 32 palettes
    static constexpr u32 kScenePaletteEffectSchedule = 0x3800; // exact: 7 (delay, subtype) pairs
    static constexpr u32 kSceneLayerTwoPositions = 0x3810;     // exact: 6 (x, y) word pairs
    static constexpr u32 kHitFlashColours = 0x3830;            // exact: 5 words
    static constexpr u32 kActorCopyRows = 0x3840;              // exact: rows 0-2 of 16 bytes
    static constexpr u32 kScenePictureAnimations = 0x3880;     // stand-in: 16 animations, one 64-frame run
    static constexpr u32 kSceneFigureAnimationsA = 0x3AA0;     // stand-in: 8 animations, 20-byte frames
    static constexpr u32 kSceneFigureAnimationsB = 0x3C00;     // stand-in: 8 animations, 20-byte frames
    static constexpr u32 kAttachmentTableB = 0x3D60;           // stand-in: 32 slot words, 16 entries
    static constexpr u32 kAttachmentFramesB = 0x3E20;          // stand-in: 8 frames of 20 bytes
    static constexpr u32 kPictureFadeSources = 0x3EC0;         // stand-in: 32 longs by slot
    static constexpr u32 kCharacterPaletteTable = 0x3F40;      // stand-in: 32 words by slot, one palette
    static constexpr u32 kActorWaypointTable = 0x3FA0;         // exact: 5 x targets and the end, -1
    static constexpr u32 kAnimationCycleTable = 0x3FAC;        // exact: 4 bytes
    static constexpr u32 kPicturePaletteSets = 0x4100;         // stand-in: 64 words, one block
    static constexpr u32 kPicturePaletteBlock = 0x4180;        // stand-in: 0x180 bytes
    static constexpr u32 kAttachmentTableA = 0x4300;           // stand-in: 32 slot words, 128 entries
    static constexpr u32 kAttachmentFramesA = 0x4740;          // stand-in: 8 frames of 20 bytes
    static constexpr u32 kEffect57AnimationsB = 0x4800;        // stand-in: 32 animations
    static constexpr u32 kEffect59Animations = 0x4A80;         // stand-in: 32 animations
    static constexpr u32 kSparkAnimationsA = 0x4D00;           // stand-in: 0x60 animations
    static constexpr u32 kSparkAnimationsB = 0x5400;           // stand-in: 0x60 animations
    static constexpr u32 kSparkKindAnimations = 0x5B00;        // exact: 24 bytes by spark kind / 2
    static constexpr u32 kSceneSparkPlacements = 0x5B20;       // exact: 14 rows of 8 bytes
    static constexpr u32 kPosePairTable = 0x5C00;              // by rule to row 87, then stand-ins: 128 rows
    static constexpr u32 kCompanionAnimationsA = 0x5E00;       // stand-in: 64 animations, 20-byte frames
    static constexpr u32 kCompanionAnimationsB = 0x6880;       // stand-in: 64 animations, 20-byte frames
    static constexpr u32 kEffect80AnimationsA = 0x7300;        // stand-in: 32 animations
    static constexpr u32 kEffect58AnimationsSlot6 = 0x7540;    // stand-in: 32 animations
    static constexpr u32 kEffect62Animations = 0x7780;         // stand-in: 32 animations
    static constexpr u32 kPropEmitterPlaces8 = 0x79C0;         // exact: 8 (x, y) word pairs each
    static constexpr u32 kPropEmitterPlaces10 = 0x79E0;
    static constexpr u32 kPropEmitterPlaces12 = 0x7A00;
    static constexpr u32 kPropEmitterPlaces15 = 0x7A20;
    static constexpr u32 kPropEmitterColumns17 = 0x7A40; // exact: 8 (x, 0) pairs
    static constexpr u32 kSparkLineOffsets = 0x7A60;     // exact: 8 (x, y) word pairs
    static constexpr u32 kSparkRingOffsets = 0x7A80;     // exact: 6 (x, y) word pairs
    static constexpr u32 kVibrationOffsets = 0x7A98;     // exact: 8 word pairs by direction
    static constexpr u32 kFollowerOffsets = 0x7AB8;      // exact: 8 word pairs by direction
    static constexpr u32 kFigureSequence10 = 0x7AD8;     // exact: 8 bytes
    static constexpr u32 kWhiteoutKeepPalettes = 0x7AE0; // stand-in: 4 palettes
    static constexpr u32 kSceneCastAnimationsD = 0x7B60; // stand-in: 32 animations
    static constexpr u32 kEnd = 0x7DA0;
};
static_assert(SceneCastData::kEnd <= kSceneCastDataSectionSize);

inline constexpr u32 kActorAnimationCount = 128;
inline constexpr u32 kSceneCastAnimationCountC = 128;
inline constexpr u32 kCommonEffectAnimationCount = 64;
inline constexpr u32 kSceneCastAnimationCountE = 32;
inline constexpr u32 kScenePaletteAnimationCountA = 32;
inline constexpr u32 kScenePaletteAnimationCountB = 128;
inline constexpr u32 kScenePaletteSourceCount = 14;
inline constexpr u32 kScenePictureCount = 64;
inline constexpr u32 kScenePictureAnimationCount = 16;
inline constexpr u32 kPosePairCount = 128;
inline constexpr u32 kPosePairRuleRows = 88;
inline constexpr u32 kSceneCompanionAnimationCount = 64;
inline constexpr u32 kPicturePaletteSetCount = 64;
inline constexpr u32 kAttachmentEntryCount = 128;
inline constexpr u32 kAttachmentEntryCountB = 16;
inline constexpr u32 kSceneFigureAnimationCount = 8;
inline constexpr u32 kSceneCastSmallAnimationCount = 32;
inline constexpr u32 kActorCopyRowSize = 16;
inline constexpr u32 kSparkAnimationCount = 0x60;
inline constexpr u32 kSparkKindCount = 24;
inline constexpr u32 kSceneSparkPlacementCount = 14;
inline constexpr u32 kSceneSparkPlacementSize = 8;

// Claims the section and installs its builder (registerEffectsData calls it).
bool registerSceneCastData();

} // namespace board
