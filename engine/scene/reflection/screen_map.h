#pragma once

// The screen map: a unit that only keeps the shared scene-copy texture resource loaded while it
// lives, so that every holder of its path shares the one texture. It records nothing.

#include "engine/app/unit/unit.h"

class rRenderTargetTexture;

class uScreenMap : public cUnit {
    DV_DECLARE_CLASS(uScreenMap)
public:
    static constexpr char kTexturePath[] = "system\\filter\\PlTempSceneTexture";

    // Takes one reference to the texture resource, loaded now on the caller's thread; without a
    // resource manager, or when it cannot make the resource, the unit holds none.
    uScreenMap();
    // Drops the reference it holds.
    ~uScreenMap() override;

    void registerProperties(DvPropertyList* list) override;

    // Kept for tools and scene data only: the unit draws nothing in any pass.
    u16 mPass = 0;
    s32 mPriority = 0;
    rRenderTargetTexture* mpScreenMap = nullptr; // one reference held
};
