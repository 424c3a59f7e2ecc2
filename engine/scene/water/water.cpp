// The water unit's life, its property list and the settings that need no render target.

#include "engine/scene/water/water.h"

#include "engine/app/resource/resource_manager.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/memory/allocator.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/base/model_resource.h"
#include "engine/render/device/gpu_buffer.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/texture_resource.h"
#include "engine/scene/water/water_local.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

// Keeps a water unit's resources, ripple records and derived settings in step with the properties
// that drive them. registerProperties offers the unit's state either as direct field pointers or,
// where a change must rebuild or recompute something, through small accessor functions that call
// the setters. init fills in a default environment map and builds the grid when no model stands in
// for it; setModel later swaps between the two. Ripple records, vertices and indices are allocated
// and freed as one group, with mRippleNum telling how many records exist. The destructor gives
// back every reference the unit holds.
DV_DEFINE_CLASS(uWater)

namespace water_unit {

using PT = PropertyType;
namespace PA = PropertyAttribute;

// Pi / 180: turns the wave directions, held in degrees, into the radians std::cos and std::sin
// expect.
constexpr f32 kDegree = 0.017453292f;
// 1 / (2 pi): multiplied by a wavelength it gives the distance over which a wave's phase advances
// by one radian.
constexpr f32 kInverseTwoPi = 0.15915494f;
// From this threshold on the mask passes unchanged.
constexpr f32 kBubbleThresholdLimit = 0.9999f;

// Takes the slot by reference so that it can be cleared after the release. A slot already emptied
// is skipped, so dropping it twice gives back only one reference.
template <class Resource> void dropResource(Resource*& slot) {
    if (slot != nullptr)
        cResource::release(slot);
    // Clearing matters where the slot lives on: a ripple record counts as free exactly when its
    // mpAnimation is null.
    slot = nullptr;
}

// The read and write functions from here on are free functions because propertyGetter and
// propertySetter take them as template arguments. Each write goes through the unit's setter rather
// than to the field, so an edit in a tool or a loaded value has the same effects as a call from
// code.
bool readDynamicReflection(uWater* w) {
    return w->getDynamicReflection();
}
void writeDynamicReflection(uWater* w, bool v) {
    w->setDynamicReflection(v);
}
bool readDynamicRefraction(uWater* w) {
    return w->getDynamicRefraction();
}
void writeDynamicRefraction(uWater* w, bool v) {
    w->setDynamicRefraction(v);
}
bool readRippleEnable(uWater* w) {
    return w->getRippleEnable();
}
void writeRippleEnable(uWater* w, bool v) {
    w->setRippleEnable(v);
}
bool readShadowReceive(uWater* w) {
    return w->getShadowReceiveEnable();
}
void writeShadowReceive(uWater* w, bool v) {
    w->setShadowReceiveEnable(v);
}
u32 readResolution(uWater* w) {
    return w->getResolution();
}
void writeResolution(uWater* w, u32 v) {
    w->setResolution(v);
}
u32 readRippleMapSize(uWater* w) {
    return w->getRippleMapSize();
}
void writeRippleMapSize(uWater* w, u32 v) {
    w->setRippleMapSize(v);
}
u32 readProjectionMode(uWater* w) {
    return w->getRippleProjectionMode();
}
void writeProjectionMode(uWater* w, u32 v) {
    w->setRippleProjectionMode(v);
}
u32 readRippleNum(uWater* w) {
    return w->getRippleNum();
}
// Goes through setRippleNum, so writing a different count ends every running ripple and replaces
// all three ripple arrays.
void writeRippleNum(uWater* w, u32 v) {
    w->setRippleNum(v);
}
u32 readDivX(uWater* w) {
    return w->getMeshDivX();
}
void writeDivX(uWater* w, u32 v) {
    w->setMeshDivX(v);
}
u32 readDivZ(uWater* w) {
    return w->getMeshDivZ();
}
void writeDivZ(uWater* w, u32 v) {
    w->setMeshDivZ(v);
}
f32 readBlurDispersion(uWater* w) {
    return w->getBlurDispersion();
}
void writeBlurDispersion(uWater* w, f32 v) {
    w->setBlurDispersion(v);
}
f32 readThreshold(uWater* w) {
    return w->getBubbleMaskThreshold();
}
// The setter also derives the mask gain and bias; writing the threshold field alone would leave
// those two at their old values.
void writeThreshold(uWater* w, f32 v) {
    w->setBubbleMaskThreshold(v);
}
cResource* readModel(uWater* w) {
    return w->getModel();
}
// The property hands over a plain cResource, so its kind is checked before the downcast. Null and
// a resource of another kind both reach setModel as null, which drops the present model and brings
// the grid back.
void writeModel(uWater* w, cResource* const& resource) {
    w->setModel(resource != nullptr && resource->isKindOf(&rModel::sDTI) ? static_cast<rModel*>(resource)
                                                                         : nullptr);
}
// The four bubble offset and speed pairs have no setter with side effects; these accessors read
// and write the public fields directly. The reader returns a reference into the unit, so it is
// good only as long as the unit lives.
const Float2& readBubbleOffset(uWater* w) {
    return w->BubbleOffset;
}
void writeBubbleOffset(uWater* w, const Float2& v) {
    w->BubbleOffset = v;
}
const Float2& readBubbleOffsetSpeed(uWater* w) {
    return w->BubbleOffsetSpeed;
}
void writeBubbleOffsetSpeed(uWater* w, const Float2& v) {
    w->BubbleOffsetSpeed = v;
}
const Float2& readMaskingOffset(uWater* w) {
    return w->MaskingBubbleOffset;
}
void writeMaskingOffset(uWater* w, const Float2& v) {
    w->MaskingBubbleOffset = v;
}
const Float2& readMaskingOffsetSpeed(uWater* w) {
    return w->MaskingBubbleOffsetSpeed;
}
void writeMaskingOffsetSpeed(uWater* w, const Float2& v) {
    w->MaskingBubbleOffsetSpeed = v;
}

} // namespace water_unit

namespace WU = water_unit;

uWater::uWater() {
    // The remaining defaults come from the member initialisers in the class.
    mWorldMatrix = identityMatrix();
    // An inverted box stands for empty bounds: with the minimum at +FLT_MAX and the maximum at
    // -FLT_MAX, the first point merged in becomes both corners. Starting from zero would wrongly
    // keep the world's origin inside the box.
    mBoundsMin = Vector3{FLT_MAX, FLT_MAX, FLT_MAX, 0.0f};
    mBoundsMax = Vector3{-FLT_MAX, -FLT_MAX, -FLT_MAX, 0.0f};
    setDrawMode(1);
}

uWater::~uWater() {
    // The model is dropped directly and not through setModel(nullptr), which would build a new
    // grid in a unit that is going away.
    WU::dropResource(mpModel);
    WU::dropResource(mpDetailMap);
    WU::dropResource(mpDetailMap2);
    WU::dropResource(mpEnvMap);
    WU::dropResource(mpCausticsTexture);
    WU::dropResource(mpRippleAnimationTexture);
    WU::dropResource(mpBubbleTexture);
    WU::dropResource(mpBubbleTexture2);
    WU::dropResource(mpBubbleMaskTexture);
    // The loop goes over the addresses of the fields, so each release works on the member itself.
    // A target added to the class has to be added here too, or its reference is kept after the
    // unit is gone.
    for (nDraw::Texture** target :
         {&mpReflectionMap, &mpRippleMap, &mpRippleHeightMap, &mpRippleTempMap, &mpRefractionMap,
          &mpShadowMap, &mpShadowDepth, &mpTempShadowMap, &mpTempCascadeShadowMap, &mpTempShadowCopy,
          &mpDepthStencil, &mpWaterDepth, &mpFilterTempMap})
        water_gpu::releaseObject(*target);
    // Ends the ripples before their records are freed, since each live record holds a reference to
    // its animation.
    freeRipples();
    releaseGridMesh();
    WU::dropResource(mpTestAnimation);
    water_gpu::releaseObject(mpWaveSurface[0]);
    water_gpu::releaseObject(mpWaveSurface[1]);
}

void uWater::registerProperties(DvPropertyList* list) {
    using PT = WU::PT;
    namespace PA = WU::PA;
    // Opens a named section of the list. The marker carries no value of the unit, hence Transient;
    // sections opened with `tool` true also get Tool0004. Nesting follows from order alone: a
    // section runs until its matching groupEnd.
    auto group = [&](const char* name, bool tool) {
        const u32 attributes = tool ? PA::Transient | PA::Tool0004 : PA::Transient;
        list->append(DvProperty::makeStructural(this, PT::Group, name, attributes));
    };
    auto groupEnd = [&] { list->append(DvProperty::makeStructural(this, PT::GroupEnd, "", PA::Transient)); };
    // Binds a property straight to its field. A write changes that field and nothing else, so this
    // form suits only values that other code reads when it needs them; a value with targets,
    // buffers or derived numbers behind it needs the accessor form.
    auto plain = [&](const char* name, PT type, auto* field, u32 attributes = 0) {
        list->append(DvProperty(this, name, type, attributes, field));
    };
    // Hands over the address of the texture slot, not the texture, so the property can replace
    // what the slot holds.
    auto resource = [&](const char* name, rTexture** field) {
        list->append(DvProperty(this, name, "resource", field));
    };
    // Render targets belong to the unit and are made by its switches, so they are listed as
    // bookkeeping and transient rather than as settings.
    auto debugTarget = [&](const char* name, nDraw::Texture** field) {
        list->append(DvProperty(this, name, PT::ClassRef, PA::Bookkeeping | PA::Transient, field));
    };
    // The base class's properties come first, ahead of the water's own groups.
    cUnit::registerProperties(list);
    group("Preset", true);
    groupEnd();

    group("System", true);
    list->append(DvProperty(this, PT::Bool, "mDynamicReflection",
                            propertyGetter<PT::Bool, &WU::readDynamicReflection>(),
                            propertySetter<PT::Bool, &WU::writeDynamicReflection>()));
    list->append(DvProperty(this, PT::Bool, "mDynamicRefraction",
                            propertyGetter<PT::Bool, &WU::readDynamicRefraction>(),
                            propertySetter<PT::Bool, &WU::writeDynamicRefraction>()));
    list->append(DvProperty(this, PT::Bool, "mRippleEnable",
                            propertyGetter<PT::Bool, &WU::readRippleEnable>(),
                            propertySetter<PT::Bool, &WU::writeRippleEnable>()));
    plain("mBubbleEnable", PT::Bool, &mBubbleEnable);
    plain("mAboveCausticsEnable", PT::Bool, &mAboveCausticsEnable);
    plain("mBelowCausticsEnable", PT::Bool, &mBelowCausticsEnable);
    list->append(DvProperty(this, PT::Bool, "mShadowReceiveEnable",
                            propertyGetter<PT::Bool, &WU::readShadowReceive>(),
                            propertySetter<PT::Bool, &WU::writeShadowReceive>()));
    list->append(DvProperty(this, PT::U32, "mResolution", propertyGetter<PT::U32, &WU::readResolution>(),
                            propertySetter<PT::U32, &WU::writeResolution>()));
    plain("mBlurEnable", PT::Bool, &mBlurEnable);
    list->append(DvProperty(this, PT::F32, "mBlurDispersion",
                            propertyGetter<PT::F32, &WU::readBlurDispersion>(),
                            propertySetter<PT::F32, &WU::writeBlurDispersion>()));
    list->append(DvProperty(this, PT::U32, "mRippleMapSize",
                            propertyGetter<PT::U32, &WU::readRippleMapSize>(),
                            propertySetter<PT::U32, &WU::writeRippleMapSize>()));
    plain("mAutoFog", PT::Bool, &mAutoFog);
    // Marked as bookkeeping and transient, unlike its neighbours: move() works this value out from
    // the camera, so it is a result and not a setting.
    plain("mPlace", PT::U32, &mPlace, PA::Bookkeeping | PA::Transient);
    plain("mReflectionClipOffset", PT::F32, &mReflectionClipOffset);
    plain("mRefractionClipOffset", PT::F32, &mRefractionClipOffset);
    plain("mVolumeBlendEnable", PT::Bool, &mVolumeBlendEnable);
    plain("mWaterMaskEnable", PT::Bool, &mWaterMaskEnable);
    groupEnd();

    group("Geometry", true);
    plain("mPos", PT::Vector3, &mPos);
    plain("mAngle", PT::Vector3, &mAngle);
    plain("mScale", PT::Vector3, &mScale);
    // Uses accessors where the texture resources use their slot, because a change of model also
    // decides whether the grid buffers exist.
    list->append(DvProperty(this, "mpModel", "resource", propertyGetter<PT::Custom, &WU::readModel>(),
                            propertySetter<PT::Custom, &WU::writeModel>()));
    list->append(DvProperty(this, PT::U32, "mMeshDivX", propertyGetter<PT::U32, &WU::readDivX>(),
                            propertySetter<PT::U32, &WU::writeDivX>()));
    list->append(DvProperty(this, PT::U32, "mMeshDivZ", propertyGetter<PT::U32, &WU::readDivZ>(),
                            propertySetter<PT::U32, &WU::writeDivZ>()));
    groupEnd();

    group("Wave", true);
    plain("mWaveDir", PT::Vector4, &mWaveDir);
    plain("mWaveHeight", PT::Vector4, &mWaveHeight);
    plain("mWaveSpeed", PT::Vector4, &mWaveSpeed);
    plain("mWaveScale", PT::Vector4, &mWaveScale);
    groupEnd();

    group("Wind", true);
    plain("mWindEnable", PT::Bool, &mWindEnable);
    plain("mMaxWindNum", PT::U32, &mMaxWindNum);
    // Registered as an object, by the address of the embedded mSwing, so its own parameters are
    // reached through it.
    plain("mSwing", PT::Class, &mSwing);
    plain("mOceanWaveEnable", PT::Bool, &mOceanWaveEnable);
    plain("mOceanWaveFactor", PT::F32, &mOceanWaveFactor);
    groupEnd();

    group("Detail", true);
    plain("mDetailCoordinate", PT::U32, &mDetailCoordinate);
    plain("mDetailHeight", PT::F32, &mDetailHeight);
    plain("mDetailSpeed", PT::Float2, &mDetailSpeed);
    plain("mDetailScale", PT::F32, &mDetailScale);
    groupEnd();

    group("DetailMulti", true);
    plain("mDetailHeight2", PT::F32, &mDetailHeight2);
    plain("mDetailSpeed2", PT::Float2, &mDetailSpeed2);
    plain("mDetailScale2", PT::F32, &mDetailScale2);
    groupEnd();

    group("Fluctuation", true);
    plain("mFluctuationStart", PT::F32, &mFluctuationStart);
    plain("mFluctuationEnd", PT::F32, &mFluctuationEnd);
    plain("mReflectionScale", PT::F32, &mReflectionScale);
    plain("mRefractionScale", PT::F32, &mRefractionScale);
    plain("mFluctuationBase", PT::F32, &mFluctuationBase);
    groupEnd();

    group("Fresnel", true);
    plain("mAboveFresnelExp", PT::F32, &mAboveFresnelExp);
    plain("mAboveFresnelBias", PT::F32, &mAboveFresnelBias);
    plain("mAboveFresnelFactor", PT::F32, &mAboveFresnelFactor);
    plain("mBelowFresnelExp", PT::F32, &mBelowFresnelExp);
    plain("mBelowFresnelBias", PT::F32, &mBelowFresnelBias);
    plain("mBelowFresnelFactor", PT::F32, &mBelowFresnelFactor);
    groupEnd();

    group("Fog", true);
    plain("mWaterFogColor", PT::Color, &mWaterFogColor);
    plain("mAirFogColor", PT::Color, &mAirFogColor);
    plain("mWaterFogStart", PT::F32, &mWaterFogStart);
    plain("mWaterFogEnd", PT::F32, &mWaterFogEnd);
    plain("mAirFogStart", PT::F32, &mAirFogStart);
    plain("mAirFogEnd", PT::F32, &mAirFogEnd);
    plain("mShadowFogColor", PT::Color, &mShadowFogColor);
    groupEnd();
    // Stands between two groups, so it is listed outside any group of this class.
    plain("mReflectionColor", PT::Color, &mReflectionColor);

    // Never closed: the groups that follow open inside it, as the tools have always listed them.
    group("Lighting", true);
    plain("mLightingEnable", PT::Bool, &mLightingEnable);
    plain("mMaxLightNum", PT::U32, &mMaxLightNum);
    plain("mLightGroup", PT::U32, &mLightGroup);
    plain("mLightSpecularShininess", PT::F32, &mLightSpecularShininess);

    // Opens inside Lighting. Its groupEnd closes only Caustics, and the same holds for the Ripple,
    // Bubble, Texture and Debug groups after it.
    group("Caustics", false);
    plain("mAboveCausticsColor", PT::Vector4, &mAboveCausticsColor);
    plain("mAboveCausticsDir", PT::Vector3, &mAboveCausticsDir);
    plain("mAboveCausticsScale", PT::F32, &mAboveCausticsScale);
    plain("mAboveCausticsRange", PT::F32, &mAboveCausticsRange);
    plain("mAboveCausticsIncStart", PT::F32, &mAboveCausticsIncStart);
    plain("mAboveCausticsIncEnd", PT::F32, &mAboveCausticsIncEnd);
    plain("mAboveCausticsDecStart", PT::F32, &mAboveCausticsDecStart);
    plain("mAboveCausticsDecEnd", PT::F32, &mAboveCausticsDecEnd);
    plain("mBelowCausticsColor", PT::Vector4, &mBelowCausticsColor);
    plain("mBelowCausticsDir", PT::Vector3, &mBelowCausticsDir);
    plain("mBelowCausticsScale", PT::F32, &mBelowCausticsScale);
    plain("mBelowCausticsRange", PT::F32, &mBelowCausticsRange);
    plain("mBelowCausticsIncStart", PT::F32, &mBelowCausticsIncStart);
    plain("mBelowCausticsIncEnd", PT::F32, &mBelowCausticsIncEnd);
    plain("mBelowCausticsDecStart", PT::F32, &mBelowCausticsDecStart);
    plain("mBelowCausticsDecEnd", PT::F32, &mBelowCausticsDecEnd);
    groupEnd();

    group("Ripple", false);
    list->append(DvProperty(this, PT::U32, "mRippleProjectionMode",
                            propertyGetter<PT::U32, &WU::readProjectionMode>(),
                            propertySetter<PT::U32, &WU::writeProjectionMode>()));
    plain("mRippleCenter", PT::Vector3, &mRippleCenter);
    plain("mRippleHeight", PT::F32, &mRippleHeight);
    plain("mRippleScale", PT::F32, &mRippleScale);
    plain("mRippleDetailScale", PT::F32, &mRippleDetailScale);
    list->append(DvProperty(this, PT::U32, "mRippleNum", propertyGetter<PT::U32, &WU::readRippleNum>(),
                            propertySetter<PT::U32, &WU::writeRippleNum>()));
    groupEnd();

    group("Bubble", false);
    plain("mBubbleMode", PT::U32, &mBubbleMode);
    plain("mBubbleCoordinate", PT::U32, &mBubbleCoordinate);
    plain("mBubbleScale", PT::Float2, &mBubbleScale);
    plain("mBubblePhase", PT::Float2, &mBubblePhase);
    plain("mBubbleStart", PT::F32, &mBubbleStart);
    plain("mBubbleEnd", PT::F32, &mBubbleEnd);
    list->append(DvProperty(this, PT::Vector2, "BubbleOffset",
                            propertyGetter<PT::Vector2, &WU::readBubbleOffset>(),
                            propertySetter<PT::Vector2, &WU::writeBubbleOffset>()));
    list->append(DvProperty(this, PT::Vector2, "BubbleOffsetSpeed",
                            propertyGetter<PT::Vector2, &WU::readBubbleOffsetSpeed>(),
                            propertySetter<PT::Vector2, &WU::writeBubbleOffsetSpeed>()));
    list->append(DvProperty(this, PT::Vector2, "MaskingBubbleOffset",
                            propertyGetter<PT::Vector2, &WU::readMaskingOffset>(),
                            propertySetter<PT::Vector2, &WU::writeMaskingOffset>()));
    list->append(DvProperty(this, PT::Vector2, "MaskingBubbleOffsetSpeed",
                            propertyGetter<PT::Vector2, &WU::readMaskingOffsetSpeed>(),
                            propertySetter<PT::Vector2, &WU::writeMaskingOffsetSpeed>()));
    plain("mBubbleDir", PT::Vector3, &mBubbleDir);
    plain("mBubbleMaskOffset", PT::F32, &mBubbleMaskOffset);
    plain("mBubbleMaskScale", PT::F32, &mBubbleMaskScale);
    // Only the threshold is listed. The gain and bias follow from it and are worked out again on
    // each write.
    list->append(DvProperty(this, PT::F32, "mBubbleMaskThreshold",
                            propertyGetter<PT::F32, &WU::readThreshold>(),
                            propertySetter<PT::F32, &WU::writeThreshold>()));
    plain("mBubbleMapEnable", PT::Bool, &mBubbleMapEnable);
    plain("mBubbleMaskBlendFactor", PT::F32, &mBubbleMaskBlendFactor);
    groupEnd();

    group("Texture", false);
    resource("mpDetailMap", &mpDetailMap);
    resource("mpDetailMap2", &mpDetailMap2);
    resource("mpEnvMap", &mpEnvMap);
    resource("mpCausticsTexture", &mpCausticsTexture);
    resource("mpRippleAnimationTexture", &mpRippleAnimationTexture);
    resource("mpBubbleTexture", &mpBubbleTexture);
    resource("mpBubbleTexture2", &mpBubbleTexture2);
    resource("mpBubbleMaskTexture", &mpBubbleMaskTexture);
    // The two wave surfaces are transient: their contents are produced by drawing, each step from
    // the surface before it.
    plain("mpWaveSurface[0]", PT::ClassRef, &mpWaveSurface[0], PA::Transient);
    plain("mpWaveSurface[1]", PT::ClassRef, &mpWaveSurface[1], PA::Transient);
    groupEnd();

    group("Debug", false);
    debugTarget("mpReflectionMap", &mpReflectionMap);
    debugTarget("mpRefractionMap", &mpRefractionMap);
    debugTarget("mpWaterDepth", &mpWaterDepth);
    debugTarget("mpRippleMap", &mpRippleMap);
    debugTarget("mpRippleHeightMap", &mpRippleHeightMap);
    debugTarget("mpShadowMap", &mpShadowMap);
    debugTarget("mpTempShadowMap", &mpTempShadowMap);
    debugTarget("mpTempCascadeShadowMap", &mpTempCascadeShadowMap);
    groupEnd();
    // Comes after the groupEnd of Debug, so it lands in the Lighting group that is still open.
    resource("mpTestAnimation", &mpTestAnimation);
}

// Fills only what is still empty, so an environment map or model set before this call is kept.
void uWater::init() {
    if (mpEnvMap == nullptr && sResource::mpInstance != nullptr) {
        cResource* created =
            sResource::mpInstance->create(&rTexture::sDTI, kDefaultEnvMapPath, ResourceLoadFlag::LoadNow);
        // The result is checked before the cast below. A resource of another kind is released at
        // once, because create gave a reference that nothing else would return; the map then stays
        // null.
        if (created != nullptr && !created->isKindOf(&rTexture::sDTI)) {
            cResource::release(created);
            created = nullptr;
        }
        // The reference that came with the created resource passes to mpEnvMap, so no addRef is
        // needed; the destructor releases it.
        mpEnvMap = static_cast<rTexture*>(created);
    }
    // setModel does nothing when null replaces null, so a unit that never had a model gets its
    // first grid from here.
    if (mpModel == nullptr)
        buildGridMesh();
}

void uWater::shiftOrigin(Vector3& offset, Vector3& origin) {
    (void)origin;
    // `offset` is added to everything held in world positions, so the water keeps its place
    // relative to a world moved by the same amount.
    mPos.x += offset.x;
    mPos.y += offset.y;
    mPos.z += offset.z;
    for (u32 i = 0; i < mRippleNum; ++i) {
        WaterRipple& r = mpRipples[i];
        // A record without an animation is free, and its position means nothing until startRipple
        // fills it again.
        if (r.mpAnimation == nullptr)
            continue;
        // Only x and z are stored for a ripple; it lies on the water plane, so the vertical shift
        // is already covered by mPos.
        r.mX += offset.x;
        r.mZ += offset.z;
    }
    // The waves stay where they were in the world: the phase takes up the shift along each wave.
    f32* phase = &mWavePhase.x;
    // The phase, direction and scale vectors are walked as four consecutive floats, one component
    // for each wave.
    const f32* dir = &mWaveDir.x;
    const f32* scale = &mWaveScale.x;
    for (u32 i = 0; i < 4; ++i) {
        const f32 d = dir[i] * WU::kDegree;
        // The shift is projected on the wave's direction, 0 degrees being +x and 90 degrees +z,
        // and then turned into radians of phase. For a wavelength of 1000, direction 0 and an
        // offset of 250 along x: 1000 * 0.15915494 is about 159.15, and 250 / 159.15 is about
        // 1.571, a quarter of a turn for a quarter of a wavelength.
        phase[i] += (std::cos(d) * offset.x + std::sin(d) * offset.z) / (scale[i] * WU::kInverseTwoPi);
    }
}

void uWater::setBubbleMaskThreshold(f32 threshold) {
    mBubbleMaskThreshold = threshold;
    // The gain below is 1 / (1 - threshold), which grows without bound near 1 and divides by zero
    // at 1. Stopping at 0.9999 keeps it to about 10000.
    if (threshold >= WU::kBubbleThresholdLimit) {
        mBubbleMaskBias = 0.0f;
        mBubbleMaskGain = 1.0f;
        return;
    }
    // Gain and bias stretch the range from the threshold to 1 over 0 to 1 when applied as mask *
    // gain + bias. A threshold of 0.75 gives gain 4 and bias -3: a mask of 0.75 becomes 0, 0.875
    // becomes 0.5 and 1 stays 1. Smaller masks come out negative. A threshold of 0 leaves the mask
    // as it was.
    mBubbleMaskGain = 1.0f / (1.0f - threshold);
    mBubbleMaskBias = -(mBubbleMaskGain * threshold);
}

void uWater::setModel(rModel* model) {
    // Setting the model already held changes no reference count and leaves the buffers alone.
    if (model == mpModel)
        return;
    if (model != nullptr)
        cResource::addRef(model);
    WU::dropResource(mpModel);
    // Stored before the grid is released or built, so that those calls see the unit with its new
    // model.
    mpModel = model;
    if (model != nullptr)
        releaseGridMesh();
    else
        buildGridMesh();
}

// ---- ripple records ----

void uWater::endRipples() {
    // Only the references go. The arrays and mRippleNum stay, so startRipple can take the records
    // again at once.
    for (u32 i = 0; i < mRippleNum; ++i)
        WU::dropResource(mpRipples[i].mpAnimation);
}

void uWater::freeRipples() {
    // Has to come first: it walks mpRipples by mRippleNum, both of which are gone by the end of
    // this method.
    endRipples();
    // The same class allocator that setRippleNum takes the blocks from.
    DvAllocator* allocator = getClassAllocator(&sDTI);
    for (void* block : {static_cast<void*>(mpRipples), static_cast<void*>(mpRippleVertices),
                        static_cast<void*>(mpRippleIndices)})
        if (block != nullptr)
            freeToOwner(allocator, block);
    // The pointers and the count are cleared together, so loops over the records run zero times
    // and a second call finds nothing to free. setRippleNum relies on this empty state when it
    // returns early.
    mpRipples = nullptr;
    mpRippleVertices = nullptr;
    mpRippleIndices = nullptr;
    mRippleNum = 0;
}

void uWater::setRippleNum(u32 count) {
    // An unchanged count leaves the running ripples alone. After a failed allocation the count is
    // 0, so asking again for the same number tries again.
    if (count == mRippleNum)
        return;
    // The old arrays go before the new ones are requested, so the two sets never take up memory
    // together. The price is that a failure leaves no ripples at all, not the earlier ones.
    freeRipples();
    if (count == 0)
        return;
    // Byte sizes in 64 bits, saturated: a count too large for memory fails its allocation.
    auto bytes = [](u64 n, u64 each) {
        // A record's quad takes 96 bytes of vertices. For 50,000,000 records that is 4,800,000,000
        // bytes, which cut to 32 bits would ask for only 505,032,704 and could succeed with a
        // block far too small. Saturating asks for 4,294,967,295 instead.
        const u64 total = n * each;
        return total > std::numeric_limits<u32>::max() ? std::numeric_limits<u32>::max()
                                                       : static_cast<u32>(total);
    };
    DvAllocator* allocator = getClassAllocator(&sDTI);
    void* records = allocator->allocate(bytes(count, sizeof(WaterRipple)), 16);
    void* vertices = allocator->allocate(bytes(count, kRippleVertexBytes), 16);
    void* indices = allocator->allocate(bytes(count, kRippleIndexCount * sizeof(u16)), 16);
    // The three arrays are useful only together, so one failure gives back whichever blocks were
    // obtained. The members were cleared by freeRipples and are still untouched here.
    if (records == nullptr || vertices == nullptr || indices == nullptr) {
        for (void* block : {records, vertices, indices})
            if (block != nullptr)
                freeToOwner(allocator, block);
        return;
    }
    mpRipples = static_cast<WaterRipple*>(records);
    // The allocator returns raw memory; constructing each record gives it a null mpAnimation,
    // which marks it free. Without this endRipples could release a garbage pointer.
    for (u32 i = 0; i < count; ++i)
        new (&mpRipples[i]) WaterRipple();
    mpRippleVertices = static_cast<u8*>(vertices);
    mpRippleIndices = static_cast<u16*>(indices);
    // The indices depend only on a record's position in the array, so they are written once here,
    // while the vertices are rewritten as the ripples move.
    for (u32 j = 0; j < count; ++j) {
        const u16 base = static_cast<u16>(4 * j);
        // Two triangles that share the edge between corners 1 and 2. For the third quad, j = 2,
        // base is 8 and the indices are 8, 9, 10 and 9, 10, 11, stored from element 12 on.
        const u16 quad[kRippleIndexCount] = {base,
                                             static_cast<u16>(base + 1),
                                             static_cast<u16>(base + 2),
                                             static_cast<u16>(base + 1),
                                             static_cast<u16>(base + 2),
                                             static_cast<u16>(base + 3)};
        std::memcpy(mpRippleIndices + kRippleIndexCount * j, quad, sizeof quad);
    }
    // Set last, once all three arrays are filled, because the other methods take this count as the
    // number of usable records.
    mRippleNum = count;
}
