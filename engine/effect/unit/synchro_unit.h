#pragma once

// What the particle-following units share: each is an ordinary engine unit that a generator kind
// gives to one of its particles. It follows the effect unit that owns the generator through a
// SynchroLink: it ends on its own once that effect is no longer alive, the drawing ones take their
// visibility, draw mode and views from it each frame, and its base's frame update runs only in the
// late pass, after the generator wrote the unit's parameters; the normal move pass does nothing.

#include "engine/effect/draw/unit_links.h"

class cUnit;
class uEffect;

// Views a follower keeps a factor for; a draw context of a higher view number takes view 0's.
inline constexpr u32 kSynchroViews = 8;

// The link as the constructors leave it: following `owner` (null: nothing, and the unit ends on its
// first late pass), every word and test byte 0.
void initSynchroLink(SynchroLink& link, cUnit* owner);
// The factor of view number `view`.
inline f32 synchroViewFactor(const f32 (&factors)[kSynchroViews], u32 view) {
    return factors[view < kSynchroViews ? view : 0];
}
// The first half of every follow step: false, with the unit killed, once the followed effect is gone.
bool synchroOwnerAlive(const SynchroLink& link, cUnit& follower);
