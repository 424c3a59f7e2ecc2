#include "game/program/base/player_fields.h"
#include "game/program/effects/effect_object.h"
#include "game/program/effects/effects.h"
#include "game/program/effects/effects_local.h"
#include "game/program/flow/services/object_pools.h"

namespace board {

using namespace effects;

namespace {

using E = EffectField;

constexpr u8 kSlotNineEffectType = 41;

// emitterOffsets: where the charge effects of a held ball come out, (dx, dy) in turn.
constexpr s8 kEmitterOffsets[8][2] = {{0x11, -0x0E}, {0x0F, -0x04}, {0x22, 0x0F},  {0x18, 0x00},
                                      {0x12, 0x0F},  {0x0E, 0x05},  {0x29, -0x0C}, {0x1F, 0x04}};

// A type-41 object at the source with its frame, palette, row, attributes and facing, owned by it;
// A4 = it. False when no slot is free.
bool takeSlotNineEffect(u8 subtype) {
    const BoardAddress source = gCpu.A6;
    takeEffectObject();
    gCpu.A6 = source;
    if (gCpu.flagResult == 0)
        return false;
    const BoardAddress e = gCpu.A4;
    write8(e + E::kActive, read8(e + E::kActive) + 1);
    write8(e + E::kObjectType, kSlotNineEffectType);
    write8(e + E::kObjectSubtype, subtype);
    write8(e + E::kCoordinateFrame, read8(source + E::kCoordinateFrame));
    write16(e + E::kPaletteMode, read16(source + E::kPaletteMode));
    write16(e + E::kRowIndex, read16(source + E::kRowIndex));
    write32(e + E::kSpriteAttributeOr, read32(source + E::kSpriteAttributeOr));
    write8(e + E::kFacing, read8(source + E::kFacing));
    write16(e + E::kX, read16(source + E::kX));
    write16(e + E::kY, read16(source + E::kY));
    write16(e + E::kOwner, wordFromAddress(source));
    return true;
}

} // namespace

void spawnEffect41Sub8() {
    const BoardAddress source = gCpu.A6;
    if (!takeSlotNineEffect(8))
        return;
    const BoardAddress e = gCpu.A4;
    const BoardAddress thrower = ownerOf(source);
    const u8 index = static_cast<u8>((read8(thrower + PlayerField::kEmitterIndex) + 2) & 0x0E);
    write8(thrower + PlayerField::kEmitterIndex, index);
    const s8* offset = kEmitterOffsets[index / 2];
    const s16 dx = read8(source + E::kFacing) != 0 ? static_cast<s16>(-offset[0]) : offset[0];
    write16(e + E::kX, static_cast<u16>(read16(e + E::kX) + dx));
    write16(e + E::kY, static_cast<u16>(read16(e + E::kY) + offset[1]));
}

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
