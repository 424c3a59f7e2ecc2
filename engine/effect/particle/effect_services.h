#pragma once

// What the particle core asks of the effect system, with the answers it takes when there is none.

#include "engine/effect/particle/track_time.h"
#include "port/sys/types.h"

class uEffect;

// The effect system's random number (its own locked generator when threadSafe, else the engine's
// shared one); the engine's shared generator without an effect system.
u32 effectRandom(bool threadSafe);
// The effect system's frame counter; 0 without one.
u32 effectFrameCounter();
// The owner's mTimer, the linked effect's (or the owner's own without one); 0 without an owner.
u32 ownerTimer(const uEffect* owner);
u32 linkedTimer(const uEffect* owner);
// The clocks of a track read by a manager or a joint slot whose own frame counter is
// `managerFrames`, with the owner's timers, whole steps and carried fraction (none without an
// owner) and the effect system's frame counter.
TrackClocks ownerTrackClocks(const uEffect* owner, u32 managerFrames, u32 particleAge = 0);
