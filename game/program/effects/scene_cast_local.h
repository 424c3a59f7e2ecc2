#pragma once

// The scene cast (effect types 72 to 80): what its objects share. The scene's spawner
// (createSceneObjects) lands a list entry's bytes in the object, links it into the scene chain and
// sets the palette mode; everything else the types do themselves. Every routine takes the object in
// A6 and keeps it there.

#include "game/program/base/record_access.h"
#include "game/program/base/work_ram_access.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/effect_type_fields.h"
#include "game/program/effects/effects.h"
#include "game/program/effects/effects_local.h"
#include "game/program/effects/scene_cast_data.h"

namespace board::effects {

using Cast = SceneCastField;

// The scene phase, a signed word: a phase byte (0-255) is reached when it is at least the byte.
inline bool phaseReached(u8 phase) {
    return static_cast<s16>(wordAt(WorkRamGlobals::kScenePhase)) >= static_cast<s16>(phase);
}
inline bool castPhaseReached(u32 field) {
    return phaseReached(self8(field));
}
// State 0: true (and +4 := 2) once the start phase is reached.
bool castStartReached();
// State 2's first test: true (and +4 := 4) once the end phase is reached.
bool castEndReached();
inline s16 selfS16(u32 field) {
    return static_cast<s16>(self16(field));
}
inline bool animationEnded() {
    return static_cast<s8>(self8(Cast::kAnimationEnded)) < 0;
}
// A character slot's CharacterTables entries of box-set lists and animation blocks; 0 without.
inline BoardAddress characterBoxSets(u32 slot) {
    const BoardAddress row = guestCharacterTables().boxSetRow;
    return row != 0 ? characterTableEntry(row, slot & 31u) : 0;
}
inline BoardAddress characterAnimationBlock(u32 slot) {
    const BoardAddress row = guestCharacterTables().animationRow;
    return row != 0 ? characterTableEntry(row, slot & 31u) : 0;
}
// The palette buffer in use (A5-0x40C0 with its low 8 bits cleared).
BoardAddress castPaletteBuffer();
// A6 kept: nextRandom's byte.
u8 castRandom();
// A6 kept: the 8-byte and the 20-byte steps of the animation, and moveXYWithFlags.
void castStep();
void castStepLong();
void castMove();
// A6 kept: the first frame of animation `number` of the offset table at `table`.
void castStartAnimation(BoardAddress table, u32 number);
void castStartFrame(BoardAddress frame);

} // namespace board::effects

namespace board {

// The shared operations, as the types call them (A6 = the object; results in flagResult).
void loadRecordVelocities();
void reachTargetX(); // flagResult 1: arrived or not armed
void reachTargetY();
void moveToTargetsAndStop(); // advances +5 in the frame after both axes have stopped
void waitMovePhase();        // advances +5 at cue phase 1
void swingVertically();
void swingHorizontally();
void startActorAnimation(); // D0.b = animation number of the actor's slot
void setActorJumpVelocity();
void attachToOwnerPose();        // A6 = the rider; its chain link is the owner
void setPaletteFullBrightness(); // A1 = first palette word, D6 = palettes - 1
void dimPaletteBrightness();
void spawnActorCopy(); // D0.w, D1.w = offsets, D2 = copy row, D3 = palette
void publishActorPose();
// D0.b = palette set, D1.w and D2.w = block selectors, D3.b = first palette: four palettes of the
// set's block into the buffer in use, keeping the first destination long's brightness.
void loadPicturePalettes();
void spawnSceneSpark();  // D0.b = row of SceneSparkPlacements, D1.b = palette
void spawnAttackSpark(); // D0.b = attack of the actor's slot, D1.b = palette
// D0.w, D1.w = the sparks' two words, D2.b = palette: up to three of type 7, kind 4.
void spawnSparkBurst();
// D0.b = 1: the player of A5+0x13A, else of A5+0x13C: A6 takes its place, frame and colours, and
// the player is not shown this frame.
void copyPlayerLook();

} // namespace board
