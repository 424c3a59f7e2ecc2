#include "game/program/effects/effect_type_fields.h"
#include "game/program/effects/effects.h"
#include "game/program/effects/effects_data.h"
#include "game/program/effects/effects_local.h"
#include "game/program/services/object_pools.h"
#include "game/program/services/sound_requests.h"

#include <iterator>

namespace board {

using namespace effects;

namespace {

using Pr = EffectField;

// A free effect object in A4 with its header and owner A6; false (A4 untouched) when none is free.
constexpr u8 kBurstSubtype = 1;

// A type-59 burst at A6 plus a random BombDebrisOffsets pair (drawn once the slot is taken) or
// 16 above A6, not mirrored; then the side sound.
void spawnBombBurst(bool scattered, u8 animation) {
    const BoardAddress owner = gCpu.A6;
    if (!takeOwnedEffect(59, kBurstSubtype))
        return;
    const BoardAddress e = gCpu.A4;
    s16 dx = 0, dy = 16;
    if (scattered) {
        const BoardAddress pair = effectsData(EffectsData::kBombDebrisOffsets + (randomByte() & 0x3C));
        dx = static_cast<s16>(read16(pair));
        dy = static_cast<s16>(read16(pair + 2));
    }
    write8(e + Pr::kDisplayPriority, 6);
    write8(e + Pr::kShowDuringOverride, 1);
    write16(e + Pr::kX, static_cast<u16>(read16(owner + Pr::kX) + dx));
    write16(e + Pr::kY, static_cast<u16>(read16(owner + Pr::kY) + dy));
    write8(e + SlotFourteenPropField::kAnimation, animation);
    requestSideSound264();
    gCpu.A4 = e;
    gCpu.A6 = owner;
}

// The headers of spawnEffect66ByIndex: type 66, subtype 2 * index.
constexpr u32 kEffect66Headers[] = {0x00420001, 0x02420001, 0x04420001, 0x06420001, 0x08420001};

} // namespace

void spawnEffect57Sub0() {
    takeOwnedEffect(57, 0);
}
void spawnEffect57Sub1() {
    takeOwnedEffect(57, 1);
}
void spawnEffect57BySubtype() {
    takeOwnedEffect(57, static_cast<u8>(gCpu.D0));
}
void spawnEffect65() {
    takeOwnedEffect(65, 0);
}

void spawnEffect66ByIndex() {
    const u32 index = lowWord(gCpu.D0);
    if (index >= std::size(kEffect66Headers))
        return;
    const u32 header = kEffect66Headers[index];
    takeOwnedEffect(static_cast<u8>(header >> 16), static_cast<u8>(header >> 24));
}

void spawnEffect59() {
    spawnBombBurst(true, 0x52);
}

void spawnEffect59Centre() {
    spawnBombBurst(false, 0x51);
}

} // namespace board
