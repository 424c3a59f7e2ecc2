#pragma once

// Where the fields of an effect list's blocks lie, as block offsets: the binding of names and the
// particle code read the same blocks.

#include "port/sys/types.h"

// The common block.
namespace CommonBlock {
inline constexpr u32 kFlags = 8; // bit 27 squared fade
inline constexpr u32 kSeedCount = 15;
inline constexpr u32 kSeeds = 16;
inline constexpr u32 kVibrationKind = 49;
inline constexpr u32 kVibrationParamLow = 50;
inline constexpr u32 kVibrationParamHigh = 51;
inline constexpr u32 kVibrationValue = 52;
inline constexpr u32 kVibrationPattern = 56;
inline constexpr u32 kVibrationStops = 58;
inline constexpr u32 kSoundParam0 = 60;
inline constexpr u32 kSoundParam1 = 62;
// The emission shape's six sizes, a base and a range per axis x, y, z; a box's half sizes are the
// three bases.
inline constexpr u32 kShapeParams = 96;
inline constexpr u32 kCullWord = 160;  // bits 16-19 the culling mode
inline constexpr u32 kStripName = 184; // u16 block offsets of names
inline constexpr u32 kVibrationName = 186;
inline constexpr u32 kSoundRequestName = 188;
inline constexpr u32 kCullRecord = 190;
} // namespace CommonBlock

// A culling record.
namespace CullRecord {
inline constexpr u32 kBoxMin = 0;
inline constexpr u32 kBoxMax = 16;
inline constexpr u32 kRadius = 32;
inline constexpr u32 kDistanceSq = 36;
inline constexpr u32 kBytes = 40;
} // namespace CullRecord

// The draw block.
namespace DrawBlock {
inline constexpr u32 kSubBlock = 6; // u16 block offset of the vertex-type sub-block
inline constexpr u32 kStripName = 128;
inline constexpr u32 kBounceRecord = 28; // u16 sub-block offsets of the hit-effect records
inline constexpr u32 kStopRecord = 30;
inline constexpr u32 kLastBoundVertexType = 8;
inline constexpr u32 kStripVertexType = 3;
} // namespace DrawBlock

// The particle block.
namespace ParticleBlock {
inline constexpr u32 kViewMask = 0;
inline constexpr u32 kPrimitiveCode = 1;
inline constexpr u32 kDrawFlags = 4;
inline constexpr u32 kFlag400 = 0x400; // in the draw flags, kept as an element trait
inline constexpr u32 kLightValue = 8;
inline constexpr u32 kSortPullDistance = 16;
inline constexpr u32 kFixedSortDepth = 20;
inline constexpr u32 kModeWord = 24; // bits 0-3 draw mode, bit 17 sort pull
inline constexpr u32 kSeedByte = 27;
inline constexpr u32 kDrawParams = 60; // u16 offset of the 32-byte draw parameter block
inline constexpr u32 kFilterMode = 64;
inline constexpr u32 kGrassWindName = 64;
inline constexpr u32 kModelName = 80;
inline constexpr u32 kNodeAnim = 96; // MassBillboard and Node
inline constexpr u32 kDrawParam0 = 104;
inline constexpr u32 kDrawParam1 = 106;
inline constexpr u32 kDrawParam2 = 108;
inline constexpr u32 kTextures = 112; // three 64-byte names
inline constexpr u32 kLensFlareAnim = 160;
inline constexpr u32 kNodeTexture = 160;
inline constexpr u32 kFilterTexture = 160;
inline constexpr u32 kLensFlareTexture = 224;
inline constexpr u32 kAnimName = 304;
inline constexpr u32 kModelAnimName = 312; // u16 block offset
inline constexpr u32 kPrimShape = 368;
} // namespace ParticleBlock

// The draw parameter block.
namespace DrawParamBlock {
inline constexpr u32 kWord0 = 0;
inline constexpr u32 kWord1 = 4;
inline constexpr u32 kLower = 8;
inline constexpr u32 kUpper = 12;
inline constexpr u32 kValue0 = 16;
inline constexpr u32 kValue1 = 20;
inline constexpr u32 kValue2 = 24;
inline constexpr u32 kTrack = 28; // u32 offset from the particle block
inline constexpr u32 kBytes = 32;
} // namespace DrawParamBlock

// The effect list's options block.
namespace OptionsBlock {
// Bit 0 draw views, bit 1 boundary type, bit 3 joint fix, bit 5 scale by mScale.
inline constexpr u32 kFlags = 0;
inline constexpr u32 kSettings = 4;     // bits 0-9 draw views, 16-19 boundary type, 20-23 bounds tests
inline constexpr u32 kCullRecord = 8;   // u16 block offset of the bounds record (CullRecord)
inline constexpr u32 kChildRecord = 10; // u16 block offset of the child-effect record
inline constexpr u32 kFlagDrawViews = 1u << 0;
inline constexpr u32 kFlagBoundaryType = 1u << 1;
inline constexpr u32 kFlagJointFix = 1u << 3; // the joint slots keep the pose of the build
inline constexpr u32 kFlagScaleByUnit = 1u << 5;
inline constexpr u32 kTestSphere = 1u << 0; // in bits 20-23 of the settings
inline constexpr u32 kTestBox = 1u << 1;
inline constexpr u32 kTestDistance = 1u << 2;
} // namespace OptionsBlock

// The options block's child-effect record: the child list's name, then how the child is made.
namespace ChildRecord {
inline constexpr u32 kName = 0;          // 64 bytes
inline constexpr u32 kGroupMask = 64;    // 0: the spawning effect's
inline constexpr u32 kMaterialMask = 68; // 0: the spawning effect's
// Bits 0-3 the child's axis code, 4-7 an Euler order, 8-11 the spawn mode, bit 12 world space.
inline constexpr u32 kFlags = 72;
inline constexpr u32 kFrames = 76;  // u16 steps before a mode-3 spawn
inline constexpr u32 kElement = 78; // s16 element whose joint slot gives the pose; -1 none
inline constexpr u32 kBytes = 80;
inline constexpr u32 kFlagWorld = 1u << 12;
} // namespace ChildRecord
