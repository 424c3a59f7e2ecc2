/*
 * Connects soft bodies to cSoundPhysicsPlayer through a constant table of two functions, which
 * installSoftBodySoundHooks hands over by address. One function builds a player around a sound
 * table, the other reports that table's largest distance. Both go through asTable first, so a null
 * resource or one of another class yields no player and no threshold.
 */
#include "engine/collision/units/soft_body_sound_hooks.h"

#include "engine/app/unit/coord_unit.h"
#include "engine/collision/units/sound_physics_player.h"
#include "engine/model/softbody/soft_body_sound.h"
#include "engine/sound/tables/sound_physics.h"

#include <new>

namespace {

// The soft body's player over the collision units' one.
class SoftBodySoundPlayerImpl final : public SoftBodySoundPlayer {
public:
    explicit SoftBodySoundPlayerImpl(rSoundPhysicsSoftBody* table) { mPlayer.setResource(table); }

    void request(u32 requestNo, f32 value, cUnit* unit, s32 joint, cUnit* owner) override {
        // The unsigned compare keeps the cast to s32 below in range: 63 passes, 64 is dropped. The
        // kind check must precede the static_cast to uCoord.
        if (requestNo >= static_cast<u32>(cSoundPhysicsPlayer::kIds) || unit == nullptr ||
            !unit->isKindOf(&uCoord::sDTI))
            return;
        mPlayer.play(static_cast<s32>(requestNo), value, static_cast<uCoord*>(unit), joint, owner);
    }

private:
    cSoundPhysicsPlayer mPlayer;
};

rSoundPhysicsSoftBody* asTable(cResource* resource) {
    return resource != nullptr && resource->isKindOf(&rSoundPhysicsSoftBody::sDTI)
               ? static_cast<rSoundPhysicsSoftBody*>(resource)
               : nullptr;
}

SoftBodySoundPlayer* createPlayer(cResource* resource) {
    rSoundPhysicsSoftBody* table = asTable(resource);
    return table != nullptr ? new (std::nothrow) SoftBodySoundPlayerImpl(table) : nullptr;
}

// On false, `out` is left unwritten.
bool threshold(cResource* resource, f32* out) {
    const rSoundPhysicsSoftBody* table = asTable(resource);
    if (table == nullptr)
        return false;
    *out = table->getLargestDistance();
    return true;
}

constexpr SoftBodySoundHooks kHooks{&createPlayer, &threshold};

} // namespace

void installSoftBodySoundHooks() {
    exchangeSoftBodySoundHooks(&kHooks);
}
