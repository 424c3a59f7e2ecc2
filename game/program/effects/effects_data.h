#pragma once

#include "game/program/base/converted_game_data.h"

namespace board {

// The effects' section of ConvertedGameData, after the players' (0x300000-0x30FFFF).
inline constexpr u32 kEffectsDataSectionOffset = 0x310000;
inline constexpr u32 kEffectsDataSectionSize = 0x10000;

inline constexpr BoardAddress effectsData(u32 offset) {
    return convertedDataAddress(kEffectsDataSectionOffset + offset);
}

struct EffectsData {
    static constexpr u32 kHitSoundTable = 0x0000;         // 19 rows of 4 words
    static constexpr u32 kSparkJitterTable = 0x00A0;      // 16 words
    static constexpr u32 kImpactJitterTable = 0x00C0;     // 16 words
    static constexpr u32 kSparkKindTable = 0x00E0;        // by kind / 2: animation, displayPriority
    static constexpr u32 kKnockOutKindTable = 0x0110;     // 23 rows of 6: animation, palette, x, y
    static constexpr u32 kKoPalettePairs = 0x01A0;        // 8 pairs by facing
    static constexpr u32 kKoSequence = 0x01B0;            // (delay, kind) pairs, then (-1, -1)
    static constexpr u32 kParticleSpeedShifts = 0x01C0;   // 16 bytes
    static constexpr u32 kSpiralStarts = 0x01D0;          // 8 bytes
    static constexpr u32 kSpiralPath = 0x0200;            // 32 (x, y) pairs of 16.16 longs
    static constexpr u32 kGaugeAnchorOffsets = 0x0300;    // 34 (x, y) word pairs
    static constexpr u32 kGaugeFollowOffsets = 0x0390;    // 34 (x, y) word pairs
    static constexpr u32 kCharacterSparkOffsets = 0x0420; // 32 (x, y) word pairs
    static constexpr u32 kCharacterHotspotTable = 0x04A0; // 32 longs
    static constexpr u32 kNeutralHotspots = 0x0520;       // 16 (x, y) byte pairs
    static constexpr u32 kBlankSprite = 0x0540;           // a sprite frame that draws nothing
    static constexpr u32 kKoPaletteList = 0x0550;         // the palette writes of every script step
    static constexpr u32 kKoPaletteScriptTable = 0x0600;  // 32 longs, then the scripts
    static constexpr u32 kKoPaletteScripts = 0x0680;      // 32 scripts of two 8-byte steps
    static constexpr u32 kKoAnimationTable = 0x0A00;      // 64 offsets, then the animations
    static constexpr u32 kEffectAnimationTable = 0x1400;  // 256 offsets, then the animations
    static constexpr u32 kBombDebrisOffsets = 0x3000;     // 16 (x, y) word pairs
    static constexpr u32 kEffect60Animations = 0x3040;    // 8 offsets, then the animations
    static constexpr u32 kEffect63Animations = 0x3200;    // 128 offsets, then the animations
    static constexpr u32 kEffect65Animations = 0x4000;    // 256 offsets, then the animations
    static constexpr u32 kRoundFlowData = 0x5A00; // the round-flow family's tables (round_flow_data.h)
    static constexpr u32 kEnd = 0x7800;

    // The owner-bound, one-shot and guest effects' tables.
    static constexpr u32 kDizzyAnchorTable = 0x8000;            // 32 (x, y) word pairs by character slot
    static constexpr u32 kDizzyEllipseTable = 0x8080;           // 64 (x, y) word pairs by angle step
    static constexpr u32 kBodyFlameAnimationTable = 0x8180;     // 32 bytes by character slot
    static constexpr u32 kRandomThirdTable = 0x81A0;            // 16 bytes
    static constexpr u32 kBodyHotspotTableA = 0x81C0;           // 32 longs: a list of (x, y) word pairs
    static constexpr u32 kBodyHotspotTableB = 0x8240;           // 32 longs
    static constexpr u32 kNeutralBodyHotspots = 0x82C0;         // 0x220 bytes of zero pairs
    static constexpr u32 kDroppedItemAnimations = 0x8500;       // 5 offsets, then the animations
    static constexpr u32 kLargeObjectEffectAnimations = 0x85A0; // 1 offset, then the animation
    static constexpr u32 kProjectileEffectAnimations = 0x8600;  // 18 offsets, then 20-byte frames
    static constexpr u32 kEffect66ShakeUp = 0x8A80;             // 16 words
    static constexpr u32 kEffect66ShakeDown = 0x8AA0;           // 16 words
    static constexpr u32 kEffect66PartnerPoses = 0x8AC0;        // the rows' offset, then 8-byte rows
    static constexpr u32 kOwnEnd = 0x8B00;
    // The sprite frames of the generated effect pictures, one an effect (effect_pictures.h).
    static constexpr u32 kEffectPictures = 0x8B00;
    static constexpr u32 kEffectPicturesEnd = 0x8C00;
};
// The character move effects' tables (types 17 to 47).
struct CharacterEffectsData {
    static constexpr u32 kCarriedItemAnimations = 0x9000;     // type 25: 256 animations
    static constexpr u32 kItemHoldOffsets = 0xAA00;           // type 25: 256 (x, y) word pairs
    static constexpr u32 kItemDropTable = 0xAE00;             // type 25: 8-byte rows by subtype
    static constexpr u32 kDriftingPictureAnimations = 0xAE20; // type 33
    static constexpr u32 kHeldItemFrames = 0xAF00;            // type 24: 4 animations, single frames
    static constexpr u32 kHeldItemOffsets = 0xB200;           // type 24: 256 (x, y) word pairs
    static constexpr u32 kLowEnd = 0xB600;
    static constexpr u32 kAuraOffsetX = 0xC000;           // 32 words by character slot
    static constexpr u32 kStageLayerPropRecords = 0xC040; // 6 records of 16 bytes
    static constexpr u32 kFollowerAnimations = 0xC100;    // offsets, then the animations
    static constexpr u32 kRisingFlashAnimations = 0xC2A0;
    static constexpr u32 kLeaperAnimations = 0xC440;
    static constexpr u32 kSharedEffectAnimationsA = 0xD000; // offsets, then the animations
    static constexpr u32 kFrameOverlayAnimations = 0xDD00;
    static constexpr u32 kCounterDigitTable = 0xF700;   // 24 bytes: tens in the high nibble
    static constexpr u32 kCounterDigitTiles = 0xF720;   // 11 words
    static constexpr u32 kCounterHeightTable = 0xF740;  // 32 words by character slot
    static constexpr u32 kCounterPieceRows = 0xF780;    // one-digit row, two-digit row: 12 bytes each
    static constexpr u32 kCounterPieceOffsets = 0xF7A0; // each row's two (dx, dy) pairs
    static constexpr u32 kEnd = 0xF800;
};

inline constexpr u32 kFollowerAnimationCount = 16;
inline constexpr u32 kRisingFlashAnimationCount = 16;
inline constexpr u32 kLeaperAnimationCount = 0x68;
inline constexpr u32 kSharedEffectAnimationCountA = 128;
inline constexpr u32 kFrameOverlayAnimationCount = 256;
static_assert(CharacterEffectsData::kLeaperAnimations + 26 * kLeaperAnimationCount <=
              CharacterEffectsData::kSharedEffectAnimationsA);
static_assert(CharacterEffectsData::kSharedEffectAnimationsA + 26 * kSharedEffectAnimationCountA <=
              CharacterEffectsData::kFrameOverlayAnimations);
static_assert(CharacterEffectsData::kFrameOverlayAnimations + 26 * kFrameOverlayAnimationCount <=
              CharacterEffectsData::kEnd);
static_assert(CharacterEffectsData::kFollowerAnimations + 26 * kFollowerAnimationCount <=
              CharacterEffectsData::kRisingFlashAnimations);
static_assert(CharacterEffectsData::kRisingFlashAnimations + 26 * kRisingFlashAnimationCount <=
              CharacterEffectsData::kLeaperAnimations);
inline constexpr u32 kCarriedItemAnimationCount = 256;
inline constexpr u32 kDriftingPictureAnimationCount = 4;
static_assert(EffectsData::kOwnEnd <= CharacterEffectsData::kCarriedItemAnimations);
static_assert(CharacterEffectsData::kCarriedItemAnimations + 26 * kCarriedItemAnimationCount <=
              CharacterEffectsData::kItemHoldOffsets);
static_assert(CharacterEffectsData::kDriftingPictureAnimations + 26 * kDriftingPictureAnimationCount <=
              CharacterEffectsData::kLowEnd);
static_assert(CharacterEffectsData::kLowEnd <= CharacterEffectsData::kAuraOffsetX);
static_assert(CharacterEffectsData::kEnd <= kEffectsDataSectionSize);
// Writes them (the section's builder).
void writeCharacterEffectTables();

static_assert(EffectsData::kOwnEnd <= kEffectsDataSectionSize);
static_assert(EffectsData::kEnd <= kEffectsDataSectionSize);

// The effect animations: every number has three frames of two; the frames of animation n of a
// table lie at its own place, so a test can tell which animation an object plays.
inline constexpr u32 kEffectAnimationCount = 256;
inline constexpr u32 kKoAnimationCount = 64;
inline constexpr u32 kEffect60AnimationCount = 8;
inline constexpr u32 kEffect63AnimationCount = 128; // one for every positive frame event value
inline constexpr u32 kEffect65AnimationCount = 256; // one for every frame code
inline constexpr u8 kEffectFrameDuration = 2;
// The neutral animations of the tables the characters' data would give.
inline constexpr u32 kDroppedItemAnimationCount = 5;
inline constexpr u32 kProjectileEffectAnimationCount = 0x12; // three 20-byte frames each

// Where frame `frame` of animation `animation` of such a table of `count` animations lies, from
// the table's start.
constexpr u32 effectAnimationFrame(u32 count, u32 animation, u32 frame) {
    return 2 * count + 24 * animation + 8 * frame;
}
// Writes a table of `count` animations of three 8-byte frames of kEffectFrameDuration at `table`
// (a section offset), the last ending the animation; word +2 of each frame from `frameWord`; each
// frame shows `picture`'s sprite frame for it (a board address), the blank sprite without one or
// where it gives 0.
void writeEffectAnimationTable(u32 table, u32 count, u16 (*frameWord)(u32 animation, u32 frame),
                               BoardAddress (*picture)(u32 animation, u32 frame) = nullptr);
// The sprite frame of a generated effect picture, a board address.
BoardAddress effectPictureSprite(u32 effect);

// Claims the section and installs its builder. Start-up only, once per image.
bool registerEffectsData();

} // namespace board
