#include "game/program/base/player_fields.h"
#include "game/program/chars2/chars2_local.h"
#include "game/program/flow/services/object_pools.h"
#include "game/program/players/player_core.h"

namespace board::chars2 {

using F = PlayerField;

bool spawnProjectile(u16 typeWord, u8 strengthCode, u8 collisionClass, u8 enhanced, bool linked) {
    using P = ProjectileField;
    const BoardAddress player = gCpu.A6;
    if (!ask(&takeProjectileObject))
        return false;
    const BoardAddress shot = gCpu.A4;
    write8(shot + P::kActive, read8(shot + P::kActive) + 1);
    write16(shot + P::kObjectType, typeWord);
    write8(shot + P::kAttackerSlot, self8(F::kAttackerSlot));
    write8(shot + P::kPlayerSide, self8(F::kPlayerSide));
    write8(shot + P::kStrengthCode, strengthCode);
    write8(shot + P::kGaugeAttack, self8(F::kGaugeAttack));
    write8(shot + P::kCollisionClass, collisionClass);
    write8(shot + P::kEnhancedFlag, enhanced);
    write8(shot + P::kCoordinateFrame, self8(F::kCoordinateFrame));
    write8(shot + P::kFacing, self8(F::kFacing));
    write16(shot + P::kPaletteMode, self16(F::kPaletteMode));
    write16(shot + P::kRowIndex, self16(F::kRowIndex));
    write16(shot + P::kX, self16(F::kX));
    write16(shot + P::kY, self16(F::kY));
    write16(shot + P::kHitsLeft, 0);
    write16(shot + P::kOwner, wordFromAddress(player));
    if (linked) {
        setSelf16(F::kProjectileLink, wordFromAddress(shot));
        setSelf8(F::kProjectileCount, self8(F::kProjectileCount) + 1);
    }
    gCpu.A4 = shot;
    return true;
}

bool pairAllowed() {
    return self8(F::kAfterDizzy) == 0 && !(airborne() && self8(F::kGaugeModeActive) != 0);
}

void pairAdmission() {
    if (airborne())
        return run(&isPlayerState0606);
    if (ask(&isPlayerState020A))
        run(&checkGaugeLevelMove);
}

} // namespace board::chars2
