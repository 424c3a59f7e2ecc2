#pragma once

// The grass winds a particle carries: point, directional and line winds that end with their
// effect. Winds are not drawn, so the link only gives them their owner; the follow step runs the
// base's update (the point and line winds also place themselves through their parent's joints).

#include "engine/effect/unit/synchro_unit.h"
#include "engine/model/grass_wind.h"

class uSynchroGrassWindPoint : public uGrassWindPoint {
    DV_DECLARE_CLASS(uSynchroGrassWindPoint)
public:
    // The registry's: no owner.
    uSynchroGrassWindPoint() : uSynchroGrassWindPoint(nullptr) {}
    // At the origin, attenuation 100.
    explicit uSynchroGrassWindPoint(uEffect* owner);
    ~uSynchroGrassWindPoint() override = default;

    // Nothing: the base's move runs in the follow step.
    void move() override {}
    // The point wind's move and late move.
    void lateMove() override;

    SynchroLink mLink;
};

class uSynchroGrassWindDirection : public uGrassWindDirection {
    DV_DECLARE_CLASS(uSynchroGrassWindDirection)
public:
    uSynchroGrassWindDirection() : uSynchroGrassWindDirection(nullptr) {}
    // Along +z.
    explicit uSynchroGrassWindDirection(uEffect* owner);
    ~uSynchroGrassWindDirection() override = default;

    void move() override {}
    // The directional wind's move alone: it has no place to follow.
    void lateMove() override;

    SynchroLink mLink;
};

class uSynchroGrassWindLine : public uGrassWindLine {
    DV_DECLARE_CLASS(uSynchroGrassWindLine)
public:
    uSynchroGrassWindLine() : uSynchroGrassWindLine(nullptr) {}
    // Both ends at the origin, attenuation 100.
    explicit uSynchroGrassWindLine(uEffect* owner);
    ~uSynchroGrassWindLine() override = default;

    void move() override {}
    // The line wind's move and late move.
    void lateMove() override;

    SynchroLink mLink;
};
