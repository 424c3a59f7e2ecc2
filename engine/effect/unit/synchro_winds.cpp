/*
 * Gives three winds the lifetime of the effect they follow. Each constructor hands its base a
 * starting placement and then sets up the link; each lateMove checks the owner first and runs the
 * base's update only while it is alive.
 */
#include "engine/effect/unit/synchro_winds.h"

#include "engine/effect/unit/effect_unit.h"

DV_DEFINE_CLASS(uSynchroGrassWindPoint)
DV_DEFINE_CLASS(uSynchroGrassWindDirection)
DV_DEFINE_CLASS(uSynchroGrassWindLine)

namespace {

constexpr f32 kSynchroWindAttenuation = 100.0f;

} // namespace

uSynchroGrassWindPoint::uSynchroGrassWindPoint(uEffect* owner)
    : uGrassWindPoint(Vector3{0.0f, 0.0f, 0.0f, 0.0f}, kSynchroWindAttenuation) {
    initSynchroLink(mLink, owner);
}

void uSynchroGrassWindPoint::lateMove() {
    if (!synchroOwnerAlive(mLink, *this))
        return;
    // Named through the base, since this class's own move is empty; move comes before late move,
    // as in the line wind below.
    uGrassWindPoint::move();
    uGrassWindPoint::lateMove();
}

uSynchroGrassWindDirection::uSynchroGrassWindDirection(uEffect* owner)
    : uGrassWindDirection(Vector3{0.0f, 0.0f, 1.0f, 0.0f}) {
    initSynchroLink(mLink, owner);
}

void uSynchroGrassWindDirection::lateMove() {
    if (synchroOwnerAlive(mLink, *this))
        uGrassWindDirection::move();
}

uSynchroGrassWindLine::uSynchroGrassWindLine(uEffect* owner)
    : uGrassWindLine(Vector3{0.0f, 0.0f, 0.0f, 0.0f}, Vector3{0.0f, 0.0f, 0.0f, 0.0f},
                     kSynchroWindAttenuation) {
    initSynchroLink(mLink, owner);
}

void uSynchroGrassWindLine::lateMove() {
    if (!synchroOwnerAlive(mLink, *this))
        return;
    uGrassWindLine::move();
    uGrassWindLine::lateMove();
}
