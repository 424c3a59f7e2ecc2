/*
 * Sets up the link between a follower and its effect, and checks in the late pass that the effect
 * still lives.
 */
#include "engine/effect/unit/synchro_unit.h"

#include "engine/app/unit/unit.h"

void initSynchroLink(SynchroLink& link, cUnit* owner) {
    link.mFollowed.set(owner);
    link.mDrawMode = 0;
    link.mViewMask = 0;
    link.mDistanceTest = 0;
    link.mDistanceLimitSq = 0.0f;
    link.mPosition.w = 0.0f;
    link.mBounds = SynchroBounds{};
    link.mBounds.mCentre.w = 0.0f;
    link.mBounds.mBoxMin.w = 0.0f;
    link.mBounds.mBoxMax.w = 0.0f;
}

bool synchroOwnerAlive(const SynchroLink& link, cUnit& follower) {
    if (isRefAlive(link.mFollowed))
        return true;
    // On false the caller must skip the rest of its step.
    follower.kill();
    return false;
}
