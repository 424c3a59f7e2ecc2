#include "game/program/effects/effect_object.h"
#include "game/program/effects/effects.h"
#include "game/program/effects/effects_local.h"
#include "game/program/flow/services/object_pools.h"

namespace board {

using namespace effects;

namespace {

using E = EffectField;

constexpr u8 kSlotNineEffectType = 41;

} // namespace

void spawnEffect41Sub10() {
    const BoardAddress source = gCpu.A6;
    takeEffectObject();
    gCpu.A6 = source;
    if (gCpu.flagResult == 0)
        return;
    const BoardAddress e = gCpu.A4;
    write8(e + E::kActive, read8(e + E::kActive) + 1);
    write8(e + E::kObjectType, kSlotNineEffectType);
    write8(e + E::kObjectSubtype, 0x0A);
    write8(e + E::kCoordinateFrame, read8(source + E::kCoordinateFrame));
    // The palette of the source's owner; of the source's attributes only the first word.
    write16(e + E::kPaletteMode, read16(ownerOf(source) + E::kPaletteMode));
    write16(e + E::kRowIndex, read16(source + E::kRowIndex));
    write16(e + E::kSpriteAttributeOr, read16(source + E::kSpriteAttributeOr));
    write8(e + E::kFacing, read8(source + E::kFacing));
    write16(e + E::kX, read16(source + E::kX));
    write16(e + E::kY, read16(source + E::kY));
    write16(e + E::kOwner, wordFromAddress(source));
}

} // namespace board
