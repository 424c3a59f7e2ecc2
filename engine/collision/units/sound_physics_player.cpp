#include "engine/collision/units/sound_physics_player.h"

#include "engine/app/unit/coord_unit.h"
#include "engine/sound/system/sound_system.h"
#include "engine/sound/tables/sound_physics.h"
#include "engine/sound/tables/sound_request.h"

#include <bit>
#include <cstdint>

cSoundPhysicsPlayer::~cSoundPhysicsPlayer() {
    if (mpResource)
        cResource::release(mpResource);
    mpResource = nullptr;
}

void cSoundPhysicsPlayer::setResource(rSoundPhysicsSoftBody* resource) {
    if (!resource)
        return;
    // Taken before the old one goes, so setting the held table again keeps it alive.
    cResource::addRef(resource);
    if (mpResource)
        cResource::release(mpResource);
    mpResource = resource;
}

s32 cSoundPhysicsPlayer::ownerWord(const cUnit* owner) {
    return static_cast<s32>(static_cast<u32>(reinterpret_cast<uintptr_t>(owner)));
}

void cSoundPhysicsPlayer::play(s32 id, f32 speed, uCoord* model, s32 joint, cUnit* owner) {
    if (!mpResource || !model || id < 0 || id >= kIds)
        return;
    const rSoundPhysicsSoftBody& table = *mpResource;
    const s32 key = table.convertId(id);
    const u32 count = table.mSoundPhysicsDataArray.getLength();
    if (count == 0)
        return;
    // -1 (no entries for the key) counts as too large.
    const u32 start = static_cast<u32>(table.getFirstEntry(key));
    if (start >= count)
        return;
    // The key's entries lie together from its first. The load sorts them by "Distance" upwards, so
    // the first one the speed reaches would always be the softest: the entry taken is the one with
    // the largest "Distance" the speed reaches (the first of equals), which is the first reached
    // when the entries run downwards.
    const rSoundPhysicsSoftBody::cSoundPhysicsRequestData* taken = nullptr;
    for (u32 i = start; i < count; ++i) {
        const auto* entry = table.getEntry(i);
        if (!entry || static_cast<s32>(entry->mId) != key)
            break;
        if (speed >= entry->mDistance && (!taken || entry->mDistance > taken->mDistance))
            taken = entry;
    }
    if (!taken)
        return;
    // The entry's property takes any resource; only a request table can be played.
    cResource* held = taken->getRequest();
    if (!held || !held->isKindOf(&rSoundRequest::sDTI) || !sSound::mpInstance)
        return;
    auto* request = static_cast<rSoundRequest*>(held);
    // A joint the model does not have gives no place to play at.
    const Matrix44* matrix = model->getJointMatrix(joint);
    if (!matrix)
        return;
    const u32 position[5] = {std::bit_cast<u32>(matrix->m[3][0]), std::bit_cast<u32>(matrix->m[3][1]),
                             std::bit_cast<u32>(matrix->m[3][2]), std::bit_cast<u32>(matrix->m[3][3]), 0};
    sSound::mpInstance->requestSe(request, static_cast<s32>(taken->mRequestNo), ownerWord(owner), position,
                                  nullptr, 0);
}
