#pragma once

// Local to this folder: the ending scenes' variables, shared by the driver, the script and the
// palette scripts (offsets from A5).

#include "game/program/flow/play/game_flow_local.h"

namespace board::ending {

using namespace gameflow;

inline constexpr s32 kEndingState = 0x08;
inline constexpr s32 kScriptState = 0x0C;
inline constexpr s32 kSceneEndingVariant = 0x149;
inline constexpr s32 kSceneNumber = 0x1C8;
inline constexpr s32 kSceneWord = 0x1CA;
inline constexpr s32 kObjectListNumber = 0x1CC;
inline constexpr s32 kScenePass = 0x1CE;
inline constexpr s32 kPaletteSetFront = -0x8000, kPaletteSetBack = -0x7FFC;
inline constexpr s32 kPaletteScriptTable = -0x7FF8, kTileScreenTable = -0x7FF4;
inline constexpr s32 kLastPaletteScripts = -0x7FF0; // 4 words
inline constexpr s32 kLayerUpdate = -0x7FE8;         // state S, request R (+1); 4 bytes a layer
inline constexpr s32 kTrigger1Done = -0x7FD7, kTrigger1Pass = -0x7FD6;
inline constexpr s32 kTrigger2Done = -0x7FD4, kTrigger2Pass = -0x7FD2;
inline constexpr s32 kTrigger3Done = -0x7FD3, kTrigger3Pass = -0x7FD0;
inline constexpr s32 kSavedBrightness = -0x7FD8;
inline constexpr s32 kStagePending = -0x7FCE;
inline constexpr s32 kScriptPointer = -0x7FCC, kDelay = -0x7FC8, kCommand = -0x7FC6;
inline constexpr s32 kParameters = -0x7FC4; // 15 words
inline constexpr s32 kPaletteActionRequest = -0x7FA6, kAlternateRequest = -0x7FA5, kPaletteCopyRequest = -0x7FA4;
inline constexpr s32 kEndRequest = -0x7FA3, kStageRequest = -0x7FA2, kBrightness = -0x7FA1;
inline constexpr s32 kObjectRequest = -0x7FA0, kTileRequest = -0x7F9F, kResetRequest = -0x7F9E;
inline constexpr s32 kPositionRequest = -0x7F9D, kScrollRequest = -0x7F9C, kHideRequest = -0x7F9B;
inline constexpr s32 kPaletteAction = -0x7F9A;
inline constexpr s32 kAlternatePositions = -0x7F98; // 3 words
inline constexpr s32 kAlternateVideoWords = -0x7F92; // 2 words
inline constexpr s32 kScenePaletteScripts = -0x7F8E; // 4 words
inline constexpr s32 kStageNumber = -0x7F86, kObjectParameter = -0x7F84;
inline constexpr s32 kTileLists = -0x7F82;     // 3 words
inline constexpr s32 kLayerPositions = -0x7F7C; // 3 words
inline constexpr s32 kCopyScript = -0x7F76, kCopyGroupOffset = -0x7F74, kCopyCount = -0x7F72;
inline constexpr s32 kCopySelector = -0x7F70;
inline constexpr s32 kScrollWord = -0x7F6E, kScrollStep = -0x7F6C;
inline constexpr s32 kActionPaletteScripts = -0x7F6A; // 4 words
inline constexpr s32 kCaptions = -0x7F02;              // 4 x 32 bytes
inline constexpr s32 kCaptionRing = -0x7E82;
inline constexpr s32 kObjectChain = -0x7E7E;
inline constexpr s32 kSavedPaletteBase = -0x4090;
inline constexpr s32 kFadeBusy = 0x182;

// The scene's entry of per-scene table k (0 palette scripts, 1 tile screens, 2 script, 3 object
// lists) in the version A5+0x90 chooses; 0 for a scene beyond the tables.
BoardAddress sceneTableEntry(u32 table);

} // namespace board::ending
