#pragma once

// The lights a particle carries: a point light, a spot light and a light shaft that follow their
// effect. The generator writes the light's own parameters and its draw state each frame; the
// follow step shows the light where the effect is drawn and runs the base's update.

#include "engine/effect/unit/synchro_unit.h"
#include "engine/scene/lighting/local_lights.h"
#include "engine/scene/reflection/light_shaft.h"

class uSynchroPointLight : public uPointLight {
    DV_DECLARE_CLASS(uSynchroPointLight)
public:
    // The registry's: no owner.
    uSynchroPointLight() : uSynchroPointLight(nullptr) {}
    explicit uSynchroPointLight(uEffect* owner);
    ~uSynchroPointLight() override = default;

    // Nothing: the base's move runs in the follow step.
    void move() override {}
    // The link, the light's move (the other parameter half), then the point light's late move.
    void lateMove() override;
    void setDrawState(u16 drawMode, u16 viewMask);

    SynchroLink mLink;
};

class uSynchroSpotLight : public uSpotLight {
    DV_DECLARE_CLASS(uSynchroSpotLight)
public:
    uSynchroSpotLight() : uSynchroSpotLight(nullptr) {}
    explicit uSynchroSpotLight(uEffect* owner);
    ~uSynchroSpotLight() override = default;

    void move() override {}
    // The link, the light's move, then the spot light's late move.
    void lateMove() override;
    void setDrawState(u16 drawMode, u16 viewMask);

    SynchroLink mLink;
};

class uSynchroLightShaft : public uLightShaft {
    DV_DECLARE_CLASS(uSynchroLightShaft)
public:
    uSynchroLightShaft() : uSynchroLightShaft(nullptr) {}
    explicit uSynchroLightShaft(uEffect* owner);
    ~uSynchroLightShaft() override = default;

    void move() override {}
    // The link only: the shaft has no update of its own.
    void lateMove() override;
    void setDrawState(u16 drawMode, u16 viewMask);

    SynchroLink mLink;
};
