#pragma once

// Turns a contact of a simulated soft body into one sound effect: the contact's id picks the
// entries of a soft-body sound table, the contact speed the entry, and the sound plays where a
// joint of the model is now.

#include "port/sys/types.h"

class cUnit;
class rSoundPhysicsSoftBody;
class uCoord;

class cSoundPhysicsPlayer {
public:
    static constexpr s32 kIds = 64;

    cSoundPhysicsPlayer() = default;
    // Releases the reference on the table.
    virtual ~cSoundPhysicsPlayer();
    cSoundPhysicsPlayer(const cSoundPhysicsPlayer&) = delete;
    cSoundPhysicsPlayer& operator=(const cSoundPhysicsPlayer&) = delete;

    // Holds one counted reference on the table; null keeps the table held now.
    void setResource(rSoundPhysicsSoftBody* resource);
    rSoundPhysicsSoftBody* getResource() const { return mpResource; }

    // Game main thread. Requests at most one sound effect: for contact `id` (0 to 63), the entry of
    // the id with the largest "Distance" that `speed` reaches, at joint `joint` of `model` (its own
    // matrix for -1), owned by `owner`. Anything missing plays nothing.
    void play(s32 id, f32 speed, uCoord* model, s32 joint, cUnit* owner);

    // The sound system's owner word for a unit: the low word of its address.
    static s32 ownerWord(const cUnit* owner);

private:
    rSoundPhysicsSoftBody* mpResource = nullptr;
};
