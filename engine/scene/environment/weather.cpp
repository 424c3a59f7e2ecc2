/*
 * Feeds one sky's sun direction and colours into four cloud layers and two lights each frame. init
 * must run before line changes take effect on live lights. move then drops dead light references,
 * makes missing lights, steps the sky, steps each cloud layer with fresh inputs, and last writes
 * the lights. The lights are held through UnitRef, so each use asks again whether they still live.
 */
#include "engine/scene/environment/weather.h"

#include "engine/app/unit/unit_manager.h"
#include "engine/core/reflection/property.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/scene/environment/packed_color.h"
#include "engine/scene/lighting/directional_lights.h"

DV_DEFINE_CLASS(uWeather)

namespace weather_unit {

using PT = PropertyType;
namespace PA = PropertyAttribute;

u32 readLine(uWeather* weather) {
    return weather->getLightUnitLine();
}
// Goes through the setter, so a line edited as a property after init also replaces the lights.
void writeLine(uWeather* weather, const u32& line) {
    weather->setLightUnitLine(line);
}

// Adds `light` to the line, or deletes it when the manager refuses it.
bool addLight(uLight* light, u32 line) {
    // A missing manager counts as a refusal. After false the pointer is dead, so callers store it
    // only on true.
    if (sUnit::mpInstance != nullptr && sUnit::mpInstance->add(line, light, 0))
        return true;
    delete light;
    return false;
}

} // namespace weather_unit

namespace WU = weather_unit;

uWeather::uWeather() : mSky(uSky::kDefaultDepthMapSize, uSky::kDefaultDepthMapSize) {
    setDrawMode(1);
}

uWeather::~uWeather() {
    // The lights are separate units, not members, so member destruction would leave them running.
    killLights();
    // The embedded controls and sky are members: destroyed after this body, last control first.
}

void uWeather::registerProperties(DvPropertyList* list) {
    using PT = WU::PT;
    namespace PA = WU::PA;
    cUnit::registerProperties(list);
    list->append(DvProperty(this, "mInfiniteLightScale", PT::F32, 0, &mInfiniteLightScale));
    list->append(DvProperty(this, "mHemiSphereLightScale", PT::F32, 0, &mHemiSphereLightScale));
    list->append(DvProperty(this, "mCloudSunColorScale", PT::F32, 0, &mCloudSunColorScale));
    list->append(DvProperty(this, "mCloudAmbientColorScale", PT::F32, 0, &mCloudAmbientColorScale));
    list->append(DvProperty(this, PT::U32, "mLightUnitLine", propertyGetter<PT::U32, &WU::readLine>(),
                            propertySetter<PT::U32, &WU::writeLine>()));
    list->append(DvProperty(this, "mSkyUnit", PT::Class, 0, &mSky));
    list->append(DvProperty(this, "mCloudUnit", PT::Class, PA::Array, &mClouds[0], kCloudLayerNum));
}

uInfiniteLight* uWeather::getSunLight() const {
    // The cast holds because createLights stores nothing but a uInfiniteLight in mSunLight.
    return static_cast<uInfiniteLight*>(mSunLight.alive());
}

uHemiSphereLight* uWeather::getSkyLight() const {
    return static_cast<uHemiSphereLight*>(mSkyLight.alive());
}

void uWeather::createLights() {
    // Tests for an empty reference, not a dead one, which is why move and killLights reset the
    // references before this runs.
    if (mSunLight.empty()) {
        auto* sun = new uInfiniteLight();
        if (sun != nullptr) {
            sun->mColor = Vector4{};
            if (WU::addLight(sun, mLightUnitLine))
                mSunLight.set(sun);
        }
    }
    if (mSkyLight.empty()) {
        auto* sky = new uHemiSphereLight();
        if (sky != nullptr) {
            sky->mColor = Vector4{};
            sky->mRevColor = Vector4{};
            if (WU::addLight(sky, mLightUnitLine))
                mSkyLight.set(sky);
        }
    }
}

void uWeather::killLights() {
    if (cUnit* sun = mSunLight.alive())
        sun->kill();
    if (cUnit* sky = mSkyLight.alive())
        sky->kill();
    // Reset even when the light was already gone, so that a createLights call straight after makes
    // new ones.
    mSunLight.reset();
    mSkyLight.reset();
}

void uWeather::setLightUnitLine(u32 line) {
    // Stored before the lights are replaced, since createLights reads the member.
    mLightUnitLine = line;
    if (mNotInitialised)
        return;
    killLights();
    createLights();
}

void uWeather::init() {
    createLights();
    mSky.init();
    for (uCloudControl& control : mClouds)
        control.init();
    mNotInitialised = false;
}

void uWeather::move() {
    // A light killed or deleted by someone else reads as gone and is made again.
    if (mSunLight.alive() == nullptr)
        mSunLight.reset();
    if (mSkyLight.alive() == nullptr)
        mSkyLight.reset();
    // Runs each frame, so a light refused earlier is tried again here.
    createLights();

    const Vector4 before = mSky.getSunDirection();
    const Vector3 d{before.x, before.y, before.z, 0.0f};
    mSky.move();
    for (uCloudControl& control : mClouds) {
        control.setSunDirection(d);
        // Each layer samples the sky at its own centre height, so layers at different heights can
        // get different colours.
        const f32 height = control.mCenter.y;
        Vector4 sun;
        mSky.getSunColor(sun, height);
        // The sun scale is multiplied in here without a clamp: 0.8 at scale 2 gives 1.6. The
        // ambient scale is instead passed to the sky.
        control.mSunColor = Vector3{sun.x * mCloudSunColorScale, sun.y * mCloudSunColorScale,
                                    sun.z * mCloudSunColorScale, 0.0f};
        Vector4 ambient;
        mSky.getAmbientColor(ambient, height, mCloudAmbientColorScale);
        control.setAmbientColor(::packAmbientColor(ambient));
        // Comes last, so the layer steps with this frame's direction and colours.
        control.move();
    }
    if (auto* sun = getSunLight()) {
        sun->mDir = Vector4{d.x, d.y, d.z, 0.0f};
        Vector4 colour;
        // The lights sample at a fixed height of 100, independent of the clouds.
        mSky.getSunColor(colour, 100.0f);
        sun->mColor = Vector4{colour.x * mInfiniteLightScale, colour.y * mInfiniteLightScale,
                              colour.z * mInfiniteLightScale, 0.0f};
    }
    if (auto* sky = getSkyLight()) {
        Vector4 colour;
        mSky.getAmbientColor(colour, 100.0f, mHemiSphereLightScale);
        sky->mColor = Vector4{colour.x, colour.y, colour.z, 0.0f};
    }
}

void uWeather::draw(cDraw* context) {
    mSky.draw(context);
    for (uCloudControl& control : mClouds)
        control.draw(context);
}
