#pragma once

// How a soft body plays its contact sounds. The sound tables and their player belong to the
// collision units, which sit above the model library; they install these hooks when they register
// their classes. Until then a soft body builds no player and plays nothing.

#include "port/sys/types.h"

class cResource;
class cUnit;

// A player bound to one soft-body sound table ("spsr"); owned by the soft body that made it.
class SoftBodySoundPlayer {
public:
    virtual ~SoftBodySoundPlayer() = default;
    // Game main thread. Plays the table's sound for request `requestNo` (0 to 63) and `value` (a
    // squared speed) at joint `joint` of `unit` (-1: its own matrix), owned by `owner`. Anything
    // missing (a unit that is no coordinate unit, a request past 63) plays nothing.
    virtual void request(u32 requestNo, f32 value, cUnit* unit, s32 joint, cUnit* owner) = 0;
};

struct SoftBodySoundHooks {
    // A new player holding a reference to `resource`; null for a resource that is no soft-body
    // sound table, or without memory. The caller deletes it.
    SoftBodySoundPlayer* (*createPlayer)(cResource* resource);
    // The table's threshold, which the soft body shows as "mSoundThreashold"; false (and `out`
    // untouched) for a resource that is no soft-body sound table.
    bool (*threshold)(cResource* resource, f32* out);
};

// The hooks in force, or null.
const SoftBodySoundHooks* softBodySoundHooks();
// Installs `hooks` (null removes them) and returns the ones held before, for a caller that puts
// them back.
const SoftBodySoundHooks* exchangeSoftBodySoundHooks(const SoftBodySoundHooks* hooks);
