/*
 * Takes free slots and fills them for a new projectile or its attached parts. The creating object
 * is in A6 and stays there, while each new object arrives in A4. spawnProjectileObject builds on
 * takeThrowerSlot, which copies position, side and facing and enters the object in the thrower's
 * link and count; its own writes must come after, as they replace some of those values.
 */
#include "game/program/base/player_fields.h"
#include "game/program/players/projectiles/projectiles.h"
#include "game/program/players/projectiles/projectiles_local.h"
#include "game/program/services/object_pools.h"

namespace board {

using namespace projectiles;

namespace {

using F = PlayerField;
using A = AttachedField;

constexpr u8 kPartType = 31;
constexpr u8 kNeutralFireballType = 1;

} // namespace

bool spawnProjectileObject(u8 type, u8 subtype, u8 variant, u8 collisionClass, u16 hitsLeft) {
    if (!takeThrowerSlot(type))
        return false;
    const BoardAddress o = gCpu.A4;
    write8(o + P::kObjectSubtype, subtype);
    write8(o + P::kGaugeAttack, self8(F::kGaugeAttack));
    write16(o + P::kFloorY, self16(F::kFloorY));
    // Replaces the plain strength stored by takeThrowerSlot: strength 2 with variant 16 gives 18.
    write8(o + P::kStrengthCode, static_cast<u8>(self8(F::kStrength) + variant));
    write8(o + P::kCollisionClass, collisionClass);
    write8(o + P::kEnhancedFlag, 0);
    write16(o + P::kHitsLeft, hitsLeft);
    return true;
}

namespace projectiles {

bool takeThrowerSlot(u8 type) {
    const BoardAddress thrower = gCpu.A6;
    takeProjectileObject();
    // Restored before anything else, since the self accessors below must read and write the
    // thrower.
    gCpu.A6 = thrower;
    if (gCpu.flagResult == 0)
        return false;
    const BoardAddress o = gCpu.A4;
    write8(o + P::kActive, 1);
    write8(o + P::kObjectType, type);
    write8(o + P::kObjectSubtype, 0);
    write8(o + P::kAttackerSlot, self8(F::kAttackerSlot));
    write8(o + P::kPlayerSide, self8(F::kPlayerSide));
    write8(o + P::kStrengthCode, self8(F::kStrength));
    write8(o + P::kCoordinateFrame, self8(F::kCoordinateFrame));
    write8(o + P::kFacing, self8(F::kFacing));
    write16(o + P::kPaletteMode, self16(F::kPaletteMode));
    write16(o + P::kRowIndex, self16(F::kRowIndex));
    // Whole pixels: a fraction kept from the slot's last use would shift the flight.
    write32(o + P::kPosX, static_cast<u32>(self16(F::kX)) << 16);
    // Pixel 0x0120 becomes 0x01200000, with the low word as the fraction.
    write32(o + P::kPosY, static_cast<u32>(self16(F::kY)) << 16);
    write16(o + P::kOwner, wordFromAddress(thrower));
    // With no delay the type runs on the slot's next pass; a caller that wants a wait must write
    // it after this.
    write8(o + P::kLaunchDelay, 0);
    write8(o + P::kHitPassSkip, 0);
    // The link names the newest projectile, and the count raised here is what dropFromOwner lowers
    // again.
    setSelf16(F::kProjectileLink, wordFromAddress(o));
    setSelf8(F::kProjectileCount, self8(F::kProjectileCount) + 1);
    return true;
}

} // namespace projectiles

void throwNeutralFireball() {
    const bool made = spawnProjectileObject(kNeutralFireballType, 0, 0, 0, 0);
    gCpu.flagResult = made ? 1 : 0;
}

void createProjectilePartPair() {
    const BoardAddress projectile = gCpu.A6;
    // Both parts or neither: with fewer than 2 free, nothing is taken and the companion words keep
    // their old values. This check is also why the takes below go untested.
    if (byteAt(kObjectPools[kAttachedPool].countByte) < 2)
        return;
    for (u8 part = 0; part < 2; ++part) {
        takeAttachedObject();
        gCpu.A6 = projectile;
        const BoardAddress a = gCpu.A4;
        write8(a + A::kActive, 1);
        write8(a + A::kOnScreen, 0);
        write8(a + A::kObjectType, kPartType);
        write8(a + A::kObjectSubtype, 0);
        write8(a + A::kPartNumber, part);
        write16(a + A::kOwner, wordFromAddress(projectile));
        write16(projectile + (part == 0 ? P::kCompanion1 : P::kCompanion0B), wordFromAddress(a));
    }
}

} // namespace board
