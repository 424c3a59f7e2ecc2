/*
 * Ties a grass unit's resource references, point-map hold, fade values and wind state to its
 * settings and to the current grass system. A shader mode change only flips the switches;
 * prepareDraw later compares the use flag with the hold and acquires or releases to match. In
 * move, the fade distances become a scale and an offset, then the wind clock advances, and the
 * resulting phase and blend go into the resource's settings. When that clock passes one second,
 * the wind samples stored in the resource's clusters are renewed. The grass system may be absent
 * or replaced during a unit's life, so the unit remembers which system its point map came from.
 */
#include "engine/model/vegetation/grass_unit.h"

#include "engine/core/reflection/property.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/vegetation/wind_field.h"
#include "engine/model/vegetation/wind_phase.h"
#include "engine/render/device/texture_resource.h"

#include <cmath>

// Constant initialisation puts the record in place before any dynamic initialiser runs. Its
// factory refuses to make a unit without a grass system, but a direct constructor call has no such
// check, so the methods here test spInstance themselves.
constinit GrassClassRecord<uGrass> uGrass::sDTI{};

namespace grass_unit_detail {

using PT = PropertyType;

constexpr f32 kPi = 3.1415927f;
constexpr u32 kLightGroupAttribute = attributesOf(0x8000000);
constexpr u32 kWindAttribute = attributesOf(0x100000);

// The accessor must return a reference to a cResource pointer, while the unit stores an rGrass
// pointer, so the converted value needs storage that outlives the call. One slot per thread serves
// all units: the next read on the same thread overwrites it, so copy the value before reading
// another unit.
cResource* const& readGrass(uGrass* unit) {
    thread_local cResource* held;
    held = unit->getGrass();
    return held;
}
// A resource of another class is not grass: the unit keeps what it has.
void writeGrass(uGrass* unit, cResource* const& resource) {
    if (resource != nullptr && !resource->isKindOf(&rGrass::sDTI))
        return;
    unit->setGrass(static_cast<rGrass*>(resource));
}
cResource* const& readDetailNormal(uGrass* unit) {
    thread_local cResource* held;
    held = unit->getDetailNormalMap();
    return held;
}
// Null passes the class test and clears the map; a resource that is not an rTexture leaves the
// current one in place.
void writeDetailNormal(uGrass* unit, cResource* const& resource) {
    if (resource != nullptr && !resource->isKindOf(&rTexture::sDTI))
        return;
    unit->setDetailNormalMap(static_cast<rTexture*>(resource));
}
DvObject* readWind(uGrass* unit) {
    return unit->getWind();
}
// Unlike the two resource setters, an object of another class does not keep the old value: it
// clears the wind, just as null does.
void writeWind(uGrass* unit, DvObject* object) {
    unit->setWind(object != nullptr && object->isKindOf(&uWind::sDTI) ? static_cast<uWind*>(object)
                                                                      : nullptr);
}

} // namespace grass_unit_detail

namespace GUD = grass_unit_detail;

// The resource is set before registering, so the unit is never in the system's list without it.
// Registration happens only here: a system created later does not learn of this unit.
uGrass::uGrass(rGrass* grass) {
    setDrawMode(1);
    setGrass(grass);
    if (sGrass* system = sGrass::spInstance)
        system->registerGrass(this);
}

uGrass::~uGrass() {
    // Leaves the registry first, so the system no longer lists the unit while its point map and
    // resources are given up.
    if (sGrass* system = sGrass::spInstance)
        system->unregisterGrass(this);
    // Only to the system it came from: a later system never gave it.
    if (mPointMapHeld && mpPointMapSystem != nullptr && mpPointMapSystem == sGrass::spInstance)
        mpPointMapSystem->releasePointMap();
    mPointMapHeld = false;
    setGrass(nullptr);
    setDetailNormalMap(nullptr);
}

// Taking the new reference before dropping the old one makes setting the same resource again
// harmless: its count goes up by one and back down, and cannot reach zero in between.
void uGrass::setGrass(rGrass* grass) {
    if (grass != nullptr)
        cResource::addRef(grass);
    rGrass* old = mpGrass;
    mpGrass = grass;
    if (old != nullptr)
        cResource::release(old);
}

void uGrass::setDetailNormalMap(rTexture* texture) {
    if (texture != nullptr)
        cResource::addRef(texture);
    rTexture* old = mpDetailNormalMap;
    mpDetailNormalMap = texture;
    if (old != nullptr)
        cResource::release(old);
}

uWind* uGrass::getWind() const {
    return mpWind.as<uWind>();
}

void uGrass::setWind(uWind* wind) {
    mpWind.set(wind);
}

// A mode of 4 or more is stored, but the switches keep their last values: going from 3 to 7 leaves
// the point map unused, as in mode 3. The point map itself is not touched here; prepareDraw acts
// on the changed switch.
void uGrass::setShaderMode(u32 mode) {
    mShaderMode = mode;
    mAlphaStateBit = false;
    if (mode >= std::size(kShaderModes))
        return;
    const ShaderModeSwitches& switches = kShaderModes[mode];
    mShadeFlagA = switches.shadeFlagA;
    mUsePointMap = switches.usePointMap;
    mShadeFlagB = switches.shadeFlagB;
    mRenderStateVariant = switches.renderStateVariant;
}

// Most entries point straight at their field. The shader mode goes through its setter so that the
// derived switches follow a write, and the resources and the wind go through accessors that check
// the class and keep the references right.
void uGrass::registerProperties(DvPropertyList* list) {
    using PT = GUD::PT;
    cUnit::registerProperties(list);
    appendToolGroup(list, this, "Grass");
    list->append(DvProperty(this, "mpGrass", "resource", propertyGetter<PT::Custom, &GUD::readGrass>(),
                            propertySetter<PT::Custom, &GUD::writeGrass>()));
    list->append(DvProperty(this, "mVisiblePercent", PT::F32, 0, &mVisiblePercent));
    list->append(DvProperty(this, "mPoppingGrass", PT::Bool, 0, &mPoppingGrass));
    list->append(DvProperty(this, "mHorizontalReduction", PT::HermiteCurve, 0, &mHorizontalReduction));
    appendToolGroupEnd(list, this);
    appendToolGroup(list, this, "Fade");
    list->append(DvProperty(this, "mFadeBeginDistance", PT::F32, 0, &mFadeBeginDistance));
    list->append(DvProperty(this, "mFadeEndDistance", PT::F32, 0, &mFadeEndDistance));
    list->append(DvProperty(this, "mNearClipDistance", PT::F32, 0, &mNearClipDistance));
    list->append(DvProperty(this, "mForcedFade", PT::Bool, 0, &mForcedFade));
    appendToolGroupEnd(list, this);
    appendToolGroup(list, this, "RenderOption");
    list->append(DvProperty(this, PT::U32, "mShaderMode", propertyGetter<PT::U32, &uGrass::getShaderMode>(),
                            propertySetter<PT::U32, &uGrass::setShaderMode>()));
    list->append(DvProperty(this, "mCurveMode", PT::U32, 0, &mCurveMode));
    list->append(DvProperty(this, "mPCFType", PT::U32, 0, &mPCFType));
    list->append(DvProperty(this, "mFixedBillboardEnable", PT::Bool, 0, &mFixedBillboardEnable));
    list->append(DvProperty(this, "mBillboardSwingEnable", PT::Bool, 0, &mBillboardSwingEnable));
    list->append(DvProperty(this, "mAlphaTestThreshold", PT::F32, 0, &mAlphaTestThreshold));
    list->append(DvProperty(this, "mUVSwitchEnable", PT::Bool, 0, &mUVSwitchEnable));
    list->append(DvProperty(this, "mBillboardPattern", PT::U32, 0, &mBillboardPattern));
    appendToolGroupEnd(list, this);
    appendToolGroup(list, this, "Static Lighting");
    list->append(DvProperty(this, "AmbientOcclusionScale", PT::F32, 0, &mAmbientOcclusionScale));
    list->append(DvProperty(this, "AmbientOcclusionOffset", PT::F32, 0, &mAmbientOcclusionOffset));
    list->append(DvProperty(this, "LightMapScale", PT::F32, 0, &mLightMapScale));
    list->append(DvProperty(this, "LightMapOffset", PT::F32, 0, &mLightMapOffset));
    appendToolGroupEnd(list, this);
    appendToolGroup(list, this, "Dynamic Lighting");
    list->append(DvProperty(this, "mLightGroup", PT::U32, GUD::kLightGroupAttribute, &mLightGroup));
    list->append(DvProperty(this, PT::U32, "mMaxLightNum", propertyGetter<PT::U32, &uGrass::getMaxLightNum>(),
                            propertySetter<PT::U32, &uGrass::setMaxLightNum>()));
    list->append(DvProperty(this, "mSH", PT::Bool, 0, &mSH));
    appendToolGroupEnd(list, this);
    appendToolGroup(list, this, "GlobalWind");
    list->append(DvProperty(this, PT::ClassRef, "mpWind", propertyGetter<PT::ClassRef, &GUD::readWind>(),
                            propertySetter<PT::ClassRef, &GUD::writeWind>(), GUD::kWindAttribute));
    list->append(DvProperty(this, "mPhase", PT::F32, 0, &mPhase));
    appendToolGroupEnd(list, this);
    appendToolGroup(list, this, "LocalWind");
    list->append(DvProperty(this, "mWindGroup", PT::U32, 0, &mWindGroup));
    appendToolGroupEnd(list, this);
    appendToolGroup(list, this, "Detail Normal");
    list->append(DvProperty(this, "mpDetailNormalMap", "resource",
                            propertyGetter<PT::Custom, &GUD::readDetailNormal>(),
                            propertySetter<PT::Custom, &GUD::writeDetailNormal>()));
    list->append(DvProperty(this, "mDetailNormalFactor", PT::F32, 0, &mDetailNormalFactor));
    list->append(DvProperty(this, "mDetailNormalWrap", PT::F32, 0, &mDetailNormalWrap));
    appendToolGroupEnd(list, this);
}

// With no grass system the hold flag keeps its initial false, so prepareDraw takes the point map
// once a system exists.
void uGrass::init() {
    if (mUsePointMap) {
        if (sGrass* system = sGrass::spInstance) {
            system->acquirePointMap();
            mpPointMapSystem = system;
            mPointMapHeld = true;
        }
        return;
    }
    mPointMapHeld = false;
}

void uGrass::prepareDraw() {
    // Equal flags mean the hold already matches the mode. When the map is wanted but there is no
    // system, the flags stay different and the next call tries again.
    if (mUsePointMap == mPointMapHeld)
        return;
    sGrass* system = sGrass::spInstance;
    if (mUsePointMap) {
        if (system == nullptr)
            return;
        system->acquirePointMap();
        mpPointMapSystem = system;
        mPointMapHeld = true;
        return;
    }
    // The remembered pointer is only compared until it matches the current system. Both fields are
    // cleared either way, so the destructor does not release a second time.
    if (mpPointMapSystem != nullptr && mpPointMapSystem == system)
        mpPointMapSystem->releasePointMap();
    mpPointMapSystem = nullptr;
    mPointMapHeld = false;
}

void uGrass::move() {
    if (mainServices().isMoveStopped() || mpGrass == nullptr)
        return;
    const sGrass* system = sGrass::spInstance;
    // The unit's own forced flag wins: the system's distances apply only when the system forces
    // them and the unit does not.
    const bool systemFade = !mForcedFade && system != nullptr && system->mForcedFade;
    const f32 begin = systemFade ? system->mFadeBeginDistance : mFadeBeginDistance;
    const f32 end = systemFade ? system->mFadeEndDistance : mFadeEndDistance;
    // Distance times scale plus offset gives 1.5 at the begin distance and 0.5 at the end
    // distance. With 3000 and 300000 the scale is -1/297000 and the offset about 1.51.
    mFadeScale = -1.0f / (end - begin);
    mFadeOffset = end / (end - begin) + 0.5f;
    mFadeBeginUsed = begin;
    mFadeEndUsed = end;

    if (mpWind.empty())
        return;
    // A wind unit that is gone yields null here; resetting the reference makes later frames leave
    // at the empty test above. Phase and blend then keep their last values.
    auto* wind = static_cast<uWind*>(mpWind.alive());
    if (wind == nullptr) {
        mpWind.reset();
        return;
    }
    const f32 dt = windphase::frameSeconds();
    mWindTime += dt;
    mWindPhaseAcc =
        windphase::wrap(static_cast<long double>(mWindPhaseAcc) + static_cast<long double>(mPhase) * dt);
    // The fraction is dropped and one second taken off: 1.03 becomes 0. After a long frame, 2.5
    // becomes 1.0, so the next frame that advances the clock samples again.
    if (mWindTime > 1.0f) {
        mWindTime = std::max(std::floor(mWindTime) - 1.0f, 0.0f);
        sampleWind(wind);
    }
    mWindPhaseOut = mWindPhaseAcc;
    // Eases from 0 to 1 over the second, flat at both ends: time 0 gives 0, 0.25 about 0.15, 0.5
    // gives 0.5 and 1 gives 1.
    mWindBlendOut = (std::sin((mWindTime - 0.5f) * GUD::kPi) + 1.0f) * 0.5f;
    // These settings belong to the resource, so among units sharing one rGrass the last to move
    // decides the values.
    for (rGrass::cSetting& setting : mpGrass->mSettingList) {
        setting.mWindPhase = mWindPhaseOut;
        setting.mWindBlend = mWindBlendOut;
    }
}

// Needs a resource; move has checked that before calling.
void uGrass::sampleWind(uWind* wind) {
    for (u32 i = 0; i < mpGrass->getClusterNum(); ++i) {
        rGrass::cCluster* cluster = mpGrass->getCluster(i);
        if (cluster == nullptr)
            continue;
        const Vector4& s = cluster->mDequantizationCoordScale;
        const Vector4& o = cluster->mDequantizationCoordOffset;
        // Corners are offset plus or minus scale on x and z, at height 0: offset 500 and scale 200
        // give 300 and 700. Bit 0 of the index picks the x side and bit 1 the z side, an order
        // both banks share.
        const Vector3 points[rGrass::cCluster::kWindSamples] = {{o.x - s.x, 0.0f, o.z - s.z, 0.0f},
                                                                {o.x + s.x, 0.0f, o.z - s.z, 0.0f},
                                                                {o.x - s.x, 0.0f, o.z + s.z, 0.0f},
                                                                {o.x + s.x, 0.0f, o.z + s.z, 0.0f}};
        // The old bank must be bound before the index flips, because its mNext becomes the new
        // bank's mPrev. Each interval thus starts from the samples the last one ended on, and the
        // old bank itself stays unchanged.
        const rGrass::cCluster::WindBank& old = cluster->mWind[cluster->mWindBank & 1u];
        cluster->mWindBank = static_cast<u8>(1u - (cluster->mWindBank & 1u));
        rGrass::cCluster::WindBank& bank = cluster->mWind[cluster->mWindBank];
        for (u32 k = 0; k < rGrass::cCluster::kWindSamples; ++k) {
            bank.mPrev[k] = old.mNext[k];
            const Vector3 w = wind->getWindAt(points[k]);
            bank.mNext[k] = Vector4{w.x, w.y, w.z, 0.0f};
        }
    }
}
