#pragma once

#include "game/program/base/converted_game_data.h"

namespace board {

// The scene objects' tables: their own range, below the players' test data.
inline constexpr u32 kSceneDataSectionOffset = 0x3E8000;
inline constexpr u32 kSceneDataSectionSize = 0x8000;

inline constexpr BoardAddress sceneData(u32 offset) {
    return convertedDataAddress(kSceneDataSectionOffset + offset);
}

// Offsets inside the section. Tables named "neutral" hold stand-in content (test-pattern pictures,
// simple palettes) until the stage data is known; every other table holds the game's values.
struct SceneData {
    static constexpr u32 kStageSceneList = 0x0000;           // 32 offsets, then the 25 lists (neutral fields)
    static constexpr u32 kStageSceneAnimationTable = 0x1000; // 32 offsets to one neutral table
    static constexpr u32 kStageAnimations = 0x1040;          // 16 offsets, then 3-frame animations
    static constexpr u32 kTestSprites = 0x1400;              // 48 sprite frames of 16 bytes
    static constexpr u32 kPaletteScripts = 0x1700;           // 16 one-palette scripts of 6 bytes
    static constexpr u32 kTileScripts = 0x1780; // unused (the tile scripts lie at kLayerTileScripts)
    // Palette animation tables (offsets from each table, then the frames).
    static constexpr u32 kStagePaletteAnimations = 0x1880;       // 16 looping, neutral
    static constexpr u32 kSequencedPaletteAnimations = 0x1A00;   // 8 channels of 12 frames, neutral
    static constexpr u32 kFlashPaletteAnimationsA = 0x1D80;      // 1, ends
    static constexpr u32 kFlashPaletteAnimationsB = 0x1DC0;      // 2, end
    static constexpr u32 kSettingPaletteAnimations = 0x1E20;     // 1
    static constexpr u32 kScenePauseAnimation = 0x1E60;          // frames only
    static constexpr u32 kSceneSwitchPaletteAnimations = 0x1E80; // 2
    static constexpr u32 kSceneFlowPaletteAnimations = 0x1EE0;   // 2
    static constexpr u32 kOnlookerPaletteAnimations = 0x1F40;    // 2
    // Tile animation tables of the three layers: 16 two-frame animations each, neutral.
    static constexpr u32 kLayerTileAnimationTable1 = 0x2000;
    static constexpr u32 kLayerTileAnimationTable2 = 0x2200;
    static constexpr u32 kLayerTileAnimationTable3 = 0x2400;
    // Exact tables.
    static constexpr u32 kSceneVariantBumpTable = 0x2600;     // 16 bytes
    static constexpr u32 kSceneAppearWaitTable = 0x2610;      // 4 bytes
    static constexpr u32 kSceneAppearPlaceTable = 0x2620;     // 16 rows of two words
    static constexpr u32 kSceneTwoPlacementTable = 0x2680;    // 14 records of 16 bytes
    static constexpr u32 kScenePaletteSequenceTable = 0x2760; // 8 rows of 32 bytes
    static constexpr u32 kPaletteVariantSelectTable = 0x2860; // 32 records of 16 bytes
    static constexpr u32 kFlyerWaitTable = 0x2A60;            // 8 words
    static constexpr u32 kEmitterWaitTable = 0x2A70;          // 8 words
    static constexpr u32 kEmitterVariantTable = 0x2A80;       // 16 bytes
    static constexpr u32 kEmitterPlaceTable = 0x2A90;         // 3 (y, attribute) word pairs
    static constexpr u32 kParticleSpeedTable = 0x2AA0;        // 4 records of two longs
    static constexpr u32 kSceneRepeatCounts = 0x2AC0;         // 8 bytes
    static constexpr u32 kSceneHeadings = 0x2AD0;             // 16 (vx, vy) long pairs
    static constexpr u32 kC28Tracks = 0x2B50;                 // 4 (offset, velocity) long pairs
    static constexpr u32 kC28Animations = 0x2B70;             // 8 bytes
    static constexpr u32 kC28Pauses = 0x2B78;                 // 8 words
    static constexpr u32 kC28BlinkTimes = 0x2B88;             // 4 (mask, base) word pairs
    static constexpr u32 kC32WalkerStarts = 0x2BA0;           // 2 (x, y, speed) word triples
    static constexpr u32 kC32WalkerAnimations = 0x2BB0;       // 17 rows of 8 bytes
    static constexpr u32 kC32StripRows = 0x2C40;              // 3 (y, speed) word pairs
    static constexpr u32 kC32BandRows = 0x2C50;               // 4 (y, speed) word pairs
    static constexpr u32 kC33Places = 0x2C60;                 // 2 (x, y) word pairs
    static constexpr u32 kC33FlyerAttributes = 0x2C68;        // 10 bytes
    static constexpr u32 kC33FlyerSpeeds = 0x2C78;            // 10 words
    static constexpr u32 kC33PicturesA = 0x2C90;              // 64 bytes
    static constexpr u32 kC33PicturesB = 0x2CD0;              // 32 bytes
    static constexpr u32 kC33ExitRows = 0x2CF0;               // 2 (facing, y) word pairs
    // Neutral palette blocks and lists.
    static constexpr u32 kStagePaletteVariantTable = 0x2D00; // 32 offsets to one block of 12 variants
    static constexpr u32 kScenePaletteBlockA = 0x2F00;       // base word at +0x20, +0x22
    static constexpr u32 kScenePaletteBlockB = 0x3000;
    static constexpr u32 kSceneCyclerSource = 0x3100;
    static constexpr u32 kSceneCyclerTable = 0x3200;       // two offsets, then lists A and B
    static constexpr u32 kScenePaletteGroupTable = 0x3240; // 4 offsets, then lists of three records
    static constexpr u32 kScenePaletteSources = 0x32C0;    // 4 longs
    // Presentation pictures (neutral).
    static constexpr u32 kSceneStillAnimationsA = 0x3300; // 32 group offsets to 128 stills
    static constexpr u32 kSceneStillAnimationsB = 0x3340;
    static constexpr u32 kScreenAnimationsA = 0x3380; // 20 offsets: animations, group 0x13
    static constexpr u32 kStills = 0x3400;            // 128 one-frame stills of 8 bytes
    // Written by the players' data: the sprite attribute table (32 words) and the row of the
    // characters' animation tables (a block address a slot).
    static constexpr u32 kCharacterSources = 0x3800;
    // The one-cell tile scripts of the three layer tile animation tables: by table, animation and
    // frame (3 x 16 x 2) of 12 bytes.
    static constexpr u32 kLayerTileScripts = 0x3820;
    static constexpr u32 kEnd = kLayerTileScripts + 3 * 16 * 2 * 12;
};
static_assert(SceneData::kEnd <= kSceneDataSectionSize);
static_assert(kSceneDataSectionOffset + kSceneDataSectionSize <= 0x3F0000); // the players' test data

// The neutral data's shapes that the tests rely on.
inline constexpr u32 kSceneStageAnimationCount = 16;
inline constexpr u8 kSceneAnimationFrameDuration = 4; // the three frames of a stage animation
inline constexpr u8 kScenePaletteFrameDuration = 30;  // palette and tile animation frames
inline constexpr u16 kSceneStillFrameWord = 0x4000;   // the stills' frame word (width 0x40)
inline constexpr u32 kSceneStageListCount = 25;

// The palette blocks' base words: the offset of their palettes, for type 26 and for type 29.
inline constexpr u32 kScenePaletteBlockBase = 0x20;
inline constexpr u32 kScenePaletteBlockBaseB = 0x22;
// A SceneTwoPlacementTable record's words.
struct SceneTwoPlacement {
    static constexpr u32 kThreshold = 0x00;
    static constexpr u32 kX = 0x02;
    static constexpr u32 kY = 0x04;
    static constexpr u32 kAnimation = 0x06; // byte
    static constexpr u32 kPriority = 0x07;  // byte
    static constexpr u32 kFrame = 0x09;     // byte
    static constexpr u32 kAttribute = 0x0A;
    static constexpr u32 kRowWord = 0x0C;
    static constexpr u32 kSize = 0x10;
};

// Builds the section; called by the effects' builder.
void buildSceneData();
// Claims the section (start-up only, once per image).
bool registerSceneData();

} // namespace board
