/*
 * Fills the scene-object pool with the scenery of the current stage. The stage number picks a list
 * through a table of relative offsets, and each 16-byte entry of that list becomes one pool
 * object. A1 walks the list and A4 holds the object just taken, so both registers carry state
 * between the loop and takeSceneObject. The entry fields are copied one by one, because object and
 * entry have different layouts.
 */
#include "game/program/flow/play/stage_scene_objects.h"
#include "game/program/base/work_ram_globals.h"

#include "game/program/base/routine_table.h"
#include "game/program/effects/scene_data.h"
#include "game/program/flow/palettes/palette_loads.h"
#include "game/program/services/object_header.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/services_data.h"
#include "game/program/services/services_local.h"

namespace board {

void createStageSceneObjects() {
    const BoardAddress table = sceneData(SceneData::kStageSceneList);
    u16 stage = read16(wramAddress(WorkRamGlobals::kStageNumber));
    // The table has 32 entries: a stage word past them (or odd) is bad data, and reads stage 0's.
    if (stage >= 0x40 || (stage & 1) != 0) {
        failProgramInvariant("stage scene list: stage number", stage);
        stage = 0;
    }
    // The table holds signed word offsets from its own start, and the stage number is already a
    // byte offset: stage 6 reads the fourth word.
    gCpu.A1 = table + static_cast<u32>(signExtendWord(read16(table + stage)));
    // The end mark is tested before a slot is taken, so an empty list takes nothing from the pool.
    while (signExtendWord(read16(gCpu.A1 + SceneObjectEntry::kTypeAndSubtype)) >= 0) {
        takeSceneObject();
        if (gCpu.flagResult == 0) {
            return;
        }
        const BoardAddress object = gCpu.A4;
        const BoardAddress entry = gCpu.A1;
        write8(object + ObjectHeader::kActive, static_cast<u8>(read8(object + ObjectHeader::kActive) + 1));
        const u16 kind = read16(entry + SceneObjectEntry::kTypeAndSubtype);
        // One word carries both bytes: 0x0503 gives type 5 and subtype 3.
        write8(object + ObjectHeader::kObjectType, static_cast<u8>(kind >> 8));
        write8(object + ObjectHeader::kObjectSubtype, static_cast<u8>(kind));
        write16(object + ObjectHeader::kX, read16(entry + SceneObjectEntry::kX));
        write16(object + ObjectHeader::kY, read16(entry + SceneObjectEntry::kY));
        write8(object + SceneField::kSceneByte3C, read8(entry + SceneObjectEntry::kByte3C));
        write8(object + ObjectHeader::kDisplayPriority, read8(entry + SceneObjectEntry::kPriority));
        write8(object + ObjectHeader::kFacing, read8(entry + SceneObjectEntry::kFacing));
        write8(object + ObjectHeader::kCoordinateFrame, read8(entry + SceneObjectEntry::kFrame));
        write16(object + ObjectHeader::kSpriteAttributeOr2,
                read16(entry + SceneObjectEntry::kSpriteWord1Bits));
        write16(object + ObjectHeader::kSpriteAttributeOr,
                read16(entry + SceneObjectEntry::kSpriteWord0Bits));
        write16(object + ObjectHeader::kRowIndex, read16(entry + SceneObjectEntry::kRowIndex));
        // A1 moves on only after the whole entry is copied, so an early return leaves it at the
        // first entry that got no object.
        gCpu.A1 += SceneObjectEntry::kSize;
    }
}

} // namespace board
