#pragma once

#include "game/program/base/address_space.h"
#include "game/program/base/cpu_registers.h"
#include "game/program/base/object_records.h"
#include "game/program/base/record_access.h"
#include "game/program/base/routine_table.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/scene_data.h"
#include "game/program/services/object_pools.h"

namespace board {

// A SceneObject's fields that the whole family uses; each type's own fields are named in its file.
struct SceneObjectField : SceneField {
    static constexpr u32 kSubState = 0x05;   // byte, even
    static constexpr u32 kStep = 0x06;       // byte, even: the level below kSubState
    static constexpr u32 kParameter = 0x3C;  // byte: the stage list's parameter
    static constexpr u32 kFrameEvent = 0x35; // byte: the frame word's low byte
};

inline constexpr u32 kSceneSlotCount = 16;
inline constexpr u32 kSceneObjectSize = 0x80;
inline constexpr s32 kSceneObjectsBase = 0x4000;

// Layer 1's x offset word, which also picks scene type 22's palette variants, and the second
// player's record.
inline constexpr s32 kLayer1SelectWord =
    WorkRamGlobals::kFrameBlock4 + static_cast<s32>(ScrollLayerField::kLayerOffsetX);
inline constexpr s32 kSecondPlayerRecord = WorkRamGlobals::kPlayerRecordBase + 0x400;

namespace scene {

using F = SceneObjectField;

inline bool frozen() {
    return byteAt(WorkRamGlobals::kActionFreeze) != 0 || byteAt(WorkRamGlobals::kFrameHoldFlag) != 0;
}
inline void advanceState() {
    setSelf8(F::kRoutine, self8(F::kRoutine) + 2);
}
inline u8 subState() {
    return self8(F::kSubState);
}
inline void setSubState(u8 value) {
    setSelf8(F::kSubState, value);
}
// +4 += 2, +0x0F = 1, word +0x0C = 0.
void commonStart();
inline bool animationEnded() {
    return static_cast<s8>(self8(F::kAnimationEnded)) < 0;
}
inline BoardAddress offsetEntry(BoardAddress table, u32 byteOffset) {
    return table + static_cast<u32>(signExtendWord(read16(table + byteOffset)));
}
inline u16 tableWord(u32 table, u32 byteOffset) {
    return read16(sceneData(table) + byteOffset);
}
constexpr u32 kParallaxCode = 0x45; // byte of types 2: bits 0-6 the scale, bit 7 keeps y one to one

// The services with A6 kept.
u8 randomByte();
void startStageAnimation(u32 number);                // startStageSceneAnimation
void stepScene();                                    // stepSceneAnimation
void stepPlain();                                    // stepAnimation, no freeze test
void show();                                         // setVisibleAndQueue
void showNear(u16 margin);                           // testObjectScreenRangeWide
void showInRange();                                  // testObjectScreenRange
void startPaletteAnimationOf(u32 table, u32 number); // a table of the scene section
void stepPalette();
void startAnimationAt(BoardAddress frame);
void releaseSelf();

} // namespace scene

// A scene type's state table: start, run, and the release of states 4 and 6.
#define SCENE_STATES(name, start, run)                                                                       \
    constexpr Routine name##Rows[] = {start, run, &releaseSceneObject, &releaseSceneObject};                 \
    constexpr RoutineTable name{name##Rows, #name};

} // namespace board

namespace board {

// The scene types' routines (A6 = the object), one a row of the scene type table.
void runScenePropType();             // types 0 and 1: looping props
void runSceneParallaxType();         // 2
void runSceneTwoPlacementType();     // 3
void runSceneStagePaletteType();     // 4
void runSceneTileAnimationType();    // 5
void runSceneHalfParallaxType();     // 6
void runScenePlayerTileType();       // 7
void runSceneTileBlockType();        // 8
void runSceneFarParallaxType();      // 9
void runSceneFlyerType();            // 10
void runSceneIdlerType();            // 11
void runScenePaletteSequencerType(); // 12
void runSceneSelectorPropType();     // 13
void runScenePausingPropType();      // 14
void runSceneFlickerType();          // 15
void runSceneFlashPropType();        // 16
void runSceneEmitterType();          // 17
void runSceneParticleType();         // 18
void runSceneRepeatingPropType();    // 19
void runSceneWatcherType();          // 20
void runSceneAppearingType();        // 21
void runScenePaletteVariantType();   // 22
void runScenePausePaletteType();     // 23
void runSceneSwitchPaletteType();    // 24
void runSceneCyclingPropType();      // 25
void runSceneTileCyclerType();       // 26
void runSceneWandererType();         // 27
void runSceneParallaxPropType();     // 28
void runSceneCrossingFlyerType();    // 29
void runSceneFlowPaletteType();      // 30
void runSceneOnlookerType();         // 31
void runScenePresentationBType();    // 32: walkers, strips and bands
void runScenePresentationCType();    // 33: pictures and flyers

} // namespace board
