#pragma once

// The fog that fades objects into a sky: its colour, extinction and scattering are the owning
// sky's fog block. The sky creates it for "UseFog" and kills it; one made from scene data has no
// owner and fogs nothing.

#include "engine/app/unit/unit_ref.h"
#include "engine/scene/lighting/fog.h"

class uSky;

class uSkyFog : public uFog {
    DV_DECLARE_CLASS(uSkyFog)
public:
    uSkyFog() = default;
    ~uSkyFog() override = default;

    void init() override {}
    void draw(cDraw*) override {}
    // With a live owner that has its sky resource: the distance options on the sky entry, the
    // diffuse blend off, and the owner's fog block.
    void applyFog(cDraw* context) override;

    // Held as a generation-checked reference: the owner may be gone before this unit is deleted.
    void setOwner(uSky* owner);
    // The owner while it is alive, else null.
    uSky* getOwner() const;

private:
    UnitRef mOwner;
};
