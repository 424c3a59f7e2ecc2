#pragma once

// The weather: one unit holding a sky, four cloud layers and two lights, which every frame hands
// the sky's sun direction and colours to the clouds and the lights. The embedded units are not in
// the unit manager; the weather calls their operations itself. The lights are in it, on their own
// line, and are recreated when something else kills them.

#include "engine/app/unit/unit.h"
#include "engine/app/unit/unit_ref.h"
#include "engine/scene/environment/cloud.h"
#include "engine/scene/environment/sky.h"

class uInfiniteLight;
class uHemiSphereLight;

class uWeather : public cUnit {
    DV_DECLARE_CLASS(uWeather)
public:
    static constexpr u32 kCloudLayerNum = 4;

    // Draw mode 1; a sky with 256 x 256 depth maps, four idle cloud controls, no lights.
    uWeather();
    // Kills both lights, then destroys the controls (their clouds killed with them) and the sky.
    ~uWeather() override;

    void registerProperties(DvPropertyList* list) override;
    // The lights, the sky's init and the controls' init.
    void init() override;
    // Sky, clouds and lights; the lights and the clouds take the sun direction of before this
    // frame's sky move, the colours of after it.
    void move() override;
    void draw(cDraw* context) override;

    // Each missing light made and added on mLightUnitLine; one that cannot be made stays missing.
    void createLights();
    u32 getLightUnitLine() const { return mLightUnitLine; }
    // Before init only stores the line; after it, both lights are replaced by lights on `line`.
    void setLightUnitLine(u32 line);

    uSky& getSky() { return mSky; }
    uCloudControl& getCloudControl(u32 index) { return mClouds[index]; }
    // The lights while they are alive, else null.
    uInfiniteLight* getSunLight() const;
    uHemiSphereLight* getSkyLight() const;

    // The packed ambient colour of (r, g, b) x 255, each truncated and cut to its low 8 bits.

    f32 mInfiniteLightScale = 1.0f;
    f32 mHemiSphereLightScale = 1.0f;
    f32 mCloudSunColorScale = 1.0f;
    f32 mCloudAmbientColorScale = 1.0f;

private:
    void killLights();

    uSky mSky;
    uCloudControl mClouds[kCloudLayerNum];
    UnitRef mSunLight;
    UnitRef mSkyLight;
    u32 mLightUnitLine = 8;
    bool mNotInitialised = true;
};
