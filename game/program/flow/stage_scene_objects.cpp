/*
 * Creates the objects listed for the current stage. The stage value picks a list, and for each
 * entry takeSceneObject supplies an object in A4 that receives the entry's type, position, frame
 * and sprite bits. A1 walks the list throughout and has to survive that call. The walk ends at a
 * negative type word or when the call leaves 0 in flagResult.
 */
#include "game/program/flow/stage_scene_objects.h"

#include "game/program/flow/object_header.h"
#include "game/program/flow/object_pools.h"
#include "game/program/flow/palette_loads.h"
#include "game/program/flow/services_data.h"
#include "game/program/flow/services_local.h"

namespace board {

void createStageSceneObjects() {
    const BoardAddress table = convertedDataAddress(kStageSceneObjectListsOffset);
    const s32 stage = signExtendWord(read16(services::a5(PaletteLoadGlobals::kStage)));
    // The stage value is used as a byte offset into a table of words, and the word found is a
    // signed offset from the table's start.
    gCpu.A1 = table + static_cast<u32>(signExtendWord(read16(table + static_cast<u32>(stage))));
    while (signExtendWord(read16(gCpu.A1 + SceneObjectEntry::kTypeAndSubtype)) >= 0) {
        takeSceneObject();
        if (gCpu.flagResult == 0) {
            return;
        }
        const BoardAddress object = gCpu.A4;
        const BoardAddress entry = gCpu.A1;
        write8(object + ObjectHeader::kActive, static_cast<u8>(read8(object + ObjectHeader::kActive) + 1));
        // The high byte is the type: 0x0203 gives type 2, subtype 3.
        const u16 kind = read16(entry + SceneObjectEntry::kTypeAndSubtype);
        write8(object + ObjectHeader::kType, static_cast<u8>(kind >> 8));
        write8(object + ObjectHeader::kSubtype, static_cast<u8>(kind));
        write16(object + ObjectHeader::kXWhole, read16(entry + SceneObjectEntry::kX));
        write16(object + ObjectHeader::kYWhole, read16(entry + SceneObjectEntry::kY));
        write8(object + ObjectHeader::kSceneByte3C, read8(entry + SceneObjectEntry::kByte3C));
        write8(object + ObjectHeader::kPriority, read8(entry + SceneObjectEntry::kPriority));
        write8(object + ObjectHeader::kFacing, read8(entry + SceneObjectEntry::kFacing));
        write8(object + ObjectHeader::kFrame, read8(entry + SceneObjectEntry::kFrame));
        write16(object + ObjectHeader::kSpriteWord1Bits, read16(entry + SceneObjectEntry::kSpriteWord1Bits));
        write16(object + ObjectHeader::kSpriteWord0Bits, read16(entry + SceneObjectEntry::kSpriteWord0Bits));
        write16(object + ObjectHeader::kRowIndex, read16(entry + SceneObjectEntry::kRowIndex));
        gCpu.A1 += SceneObjectEntry::kSize;
    }
}

} // namespace board
