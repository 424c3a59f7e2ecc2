/*
 * Keeps one grass resource ready for drawing. Setting the resource allocates a colour block for
 * each type of the channels that have settings; each move in a live state then refreshes the fade
 * line, refills those blocks and spends a limited number of samples on the cached clusters.
 * Drawing picks the colour or the light-mask pass from the view mask and the render mode. The
 * grass system singleton supplies the fade override, the suspend switch and the point map, and
 * every use of it allows for its absence.
 */
#include "engine/model/vegetation/grass2_unit.h"

#include "engine/app/resource/resource.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/vegetation/grass2_setting_resource.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/shader/shader_params.h"

#include <cstring>

constinit GrassClassRecord<uGrass2> uGrass2::sDTI{};

namespace grass2unit {
namespace {

using PT = PropertyType;
constexpr u32 kBitMaskAttributes = PropertyAttribute::Tool0800; // shown as bits

// The getter has to return a reference, so the pointer is parked in per-thread storage; the next
// call on the same thread overwrites it.
cResource* const& readGrass(uGrass2* unit) {
    thread_local cResource* held;
    held = unit->getGrass();
    return held;
}
// A resource of another class counts as null and so clears the unit's grass; the class test is
// what makes the downcast valid.
void writeGrass(uGrass2* unit, cResource* const& resource) {
    unit->setGrass(resource != nullptr && resource->isKindOf(&rGrass2::sDTI) ? static_cast<rGrass2*>(resource)
                                                                             : nullptr);
}

// The package's word count and defaults of the type colour block (none without a shader table).
DrawParamDesc typeColourDesc() {
    // The low 12 bits of the parameter are its index in the shader table. Callers test the word
    // count for 0 to learn that there is no block to fill.
    const u32 slot = GrassParam::kTypeColourBlock & 0xFFFu;
    DrawFrameSource* source = drawFrameSource();
    if (source == nullptr)
        return {};
    const DrawShaderTables tables = source->shaderTables();
    return slot < tables.count && tables.descs != nullptr ? tables.descs[slot] : DrawParamDesc{};
}

// The tweak's own w is the weight: 0 yields the tweak, 1 yields c. With tweak.x 0.2, c.x 0.6 and w
// 0.25 the result is 0.2 + 0.4 * 0.25 = 0.3. The w component is blended by the same weight.
Vector4 blend(const Vector4& tweak, const Vector4& c) {
    const f32 w = tweak.w;
    return Vector4{tweak.x + (c.x - tweak.x) * w, tweak.y + (c.y - tweak.y) * w,
                   tweak.z + (c.z - tweak.z) * w, tweak.w + (c.w - tweak.w) * w};
}

// Clips the row at the block's end: for a block of 10 words and a row at 8, only x and y are
// written.
void putRow(f32* block, u32 words, u32 at, const Vector4& row) {
    const f32 values[4] = {row.x, row.y, row.z, row.w};
    for (u32 i = 0; i < 4 && at + i < words; ++i)
        block[at + i] = values[i];
}

} // namespace
} // namespace grass2unit

using namespace grass2unit;

uGrass2::uGrass2() {
    mDrawMode = 1;
    // Derives the fade values from the default distances, so they are set before the first move.
    updateFade();
}

uGrass2::~uGrass2() {
    // The point map goes back only to the system it came from. The held pointer is compared, not
    // dereferenced, until it proves to be the current instance, since that system may be gone by
    // now.
    if (mPointMapHeld && mpPointMapSystem != nullptr && mpPointMapSystem == sGrass::spInstance)
        mpPointMapSystem->releasePointMap();
    mPointMapHeld = false;
    for (u32 k = 0; k < rGrass2::kChannelNum; ++k)
        for (u32 t = 0; t < kTypeNum; ++t)
            freeTypeConstants(k, t);
    if (sGrass* grass = sGrass::spInstance)
        grass->unregisterGrass(this);
    if (mpGrass != nullptr)
        cResource::release(mpGrass);
    mpGrass = nullptr;
    // The cache's own destructor resets the sets and drops the keys.
}

void uGrass2::registerProperties(DvPropertyList* list) {
    cUnit::registerProperties(list);
    // Goes through accessors rather than a plain field, so that a write from the property list
    // runs setGrass with its reference counting and block allocation.
    list->append(DvProperty(this, "mpGrass", "resource", propertyGetter<PT::Custom, &readGrass>(),
                            propertySetter<PT::Custom, &writeGrass>()));
    appendToolGroup(list, this, "Fade");
    list->append(DvProperty(this, "mFadeBeginDistance", PT::F32, 0, &mFadeBeginDistance));
    list->append(DvProperty(this, "mFadeEndDistance", PT::F32, 0, &mFadeEndDistance));
    list->append(DvProperty(this, "mNearClipDistance", PT::F32, 0, &mNearClipDistance));
    list->append(DvProperty(this, "mFadeCurve", PT::HermiteCurve, 0, &mFadeCurve));
    list->append(DvProperty(this, "mForcedFade", PT::Bool, 0, &mForcedFade));
    appendToolGroupEnd(list, this);
    appendToolGroup(list, this, "RenderOption");
    list->append(DvProperty(this, "mVisiblePercent", PT::F32, 0, &mVisiblePercent));
    list->append(DvProperty(this, "mPopping", PT::Bool, 0, &mPopping));
    list->append(DvProperty(this, "mRenderMode", PT::U32, 0, &mRenderMode));
    list->append(DvProperty(this, "mTextureQuality", PT::U32, 0, &mTextureQuality));
    list->append(DvProperty(this, "mPCFType", PT::U32, 0, &mPCFType));
    appendToolGroupEnd(list, this);
    appendToolGroup(list, this, "Mode");
    list->append(DvProperty(this, "mBillboardMode", PT::Bool, 0, &mBillboardMode));
    appendToolGroupEnd(list, this);
    appendToolGroup(list, this, "Static Lighting");
    list->append(DvProperty(this, "AmbientOcclusionScale", PT::F32, 0, &AmbientOcclusionScale));
    list->append(DvProperty(this, "AmbientOcclusionOffset", PT::F32, 0, &AmbientOcclusionOffset));
    list->append(DvProperty(this, "LightMapScale", PT::F32, 0, &LightMapScale));
    list->append(DvProperty(this, "LightMapOffset", PT::F32, 0, &LightMapOffset));
    list->append(DvProperty(this, "mColorTweak", PT::Vector4, 0, &mColorTweak));
    appendToolGroupEnd(list, this);
    appendToolGroup(list, this, "Dynamic Lighting");
    list->append(DvProperty(this, "mLightGroup", PT::U32, kBitMaskAttributes, &mLightGroup));
    list->append(DvProperty(this, "mMaxLightNum", PT::U32, 0, &mMaxLightNum));
    list->append(DvProperty(this, "mSH", PT::Bool, 0, &mSH));
    appendToolGroupEnd(list, this);
    appendToolGroup(list, this, "Dynamic Wind");
    list->append(DvProperty(this, "mWindGroup", PT::U32, kBitMaskAttributes, &mWindGroup));
    appendToolGroupEnd(list, this);
    list->append(DvProperty(this, "mOneFrameTrial", PT::U32, 0, &mOneFrameTrial));
    list->append(DvProperty(this, "mCacheBeginDistance", PT::F32, 0, &mCacheBeginDistance));
    list->append(DvProperty(this, "mDebug", PT::Bool, 0, &mDebug));
}

void uGrass2::freeTypeConstants(u32 channel, u32 type) {
    // The block was allocated under the same class record in setGrass; the slot is nulled
    // afterwards, so freeing it again does nothing.
    if (mpTypeConstants[channel][type] != nullptr)
        freeClassObject(&sDTI, mpTypeConstants[channel][type]);
    mpTypeConstants[channel][type] = nullptr;
}

void uGrass2::setGrass(rGrass2* grass) {
    // The new reference is taken before the old one is released. In the other order, setting the
    // same grass again could drop its last reference and destroy it.
    if (grass != nullptr)
        cResource::addRef(grass);
    if (mpGrass != nullptr)
        cResource::release(mpGrass);
    mpGrass = grass;
    if (grass == nullptr)
        return;
    const DrawParamDesc desc = typeColourDesc();
    for (u32 k = 0; k < rGrass2::kChannelNum; ++k) {
        if (grass->getSetting(k) == nullptr)
            continue;
        for (u32 t = 0; t < kTypeNum; ++t) {
            freeTypeConstants(k, t);
            if (desc.words == 0)
                continue;
            // A block that cannot be had leaves the type on the parameter's defaults.
            auto* block = static_cast<f32*>(allocateClassObject(&sDTI, desc.words * sizeof(f32), 16));
            if (block == nullptr)
                continue;
            // updateTypeConstants writes only words 0 and 3 to 11, and skips types with a
            // negligible ratio, so the rest must start out defined.
            if (desc.defaults != nullptr)
                std::memcpy(block, desc.defaults, desc.words * sizeof(f32));
            else
                std::memset(block, 0, desc.words * sizeof(f32));
            mpTypeConstants[k][t] = block;
        }
    }
}

void uGrass2::init() {
    if (sGrass* grass = sGrass::spInstance)
        grass->registerGrass(this);
}

// Holds at most one point map reference, tracked by mPointMapHeld. It is wanted while a shadow
// draw mode is set and the light-mask option is off; an unchanged wish returns early, which keeps
// acquire and release balanced.
void uGrass2::prepareDraw() {
    sGrass* grass = sGrass::spInstance;
    if ((mDrawMode & kShadowDrawModes) != 0) {
        const bool wanted = (mRenderMode & kRenderLightMask) == 0;
        if (wanted == mPointMapHeld)
            return;
        if (wanted) {
            // The flag stays false without a system, so a later call tries again.
            if (grass == nullptr)
                return;
            grass->acquirePointMap();
            mpPointMapSystem = grass;
        } else if (mpPointMapSystem != nullptr && mpPointMapSystem == grass) {
            grass->releasePointMap();
        }
        mPointMapHeld = wanted;
        return;
    }
    if (mPointMapHeld) {
        if (mpPointMapSystem != nullptr && mpPointMapSystem == grass)
            grass->releasePointMap();
        mPointMapHeld = false;
    }
}

void uGrass2::updateFade() {
    f32 begin = mFadeBeginDistance;
    f32 end = mFadeEndDistance;
    // The system's distances win only when it forces its fade and this unit does not force its
    // own.
    if (const sGrass* grass = sGrass::spInstance; grass != nullptr && grass->mForcedFade && !mForcedFade) {
        begin = grass->mFadeBeginDistance;
        end = grass->mFadeEndDistance;
    }
    // Scale and slope describe the line (end - d) / (end - begin) + 0.5. For begin 1000 and end
    // 3000 the scale is 2.0 and the slope -0.0005, giving 1.5 at begin and 0.5 at end.
    const f32 inv = 1.0f / (end - begin);
    mFadeScale = inv * end + 0.5f;
    mFadeSlope = -inv;
    mFadeBegin = begin;
    mFadeEnd = end;
}

// Needs a grass resource; move checks for one before calling.
void uGrass2::updateTypeConstants() {
    const DrawParamDesc desc = typeColourDesc();
    for (u32 k = 0; k < rGrass2::kChannelNum; ++k) {
        rGrass2Setting* setting = mpGrass->getSetting(k);
        if (setting == nullptr)
            continue;
        for (u32 t = 0; t < kTypeNum; ++t) {
            const rGrass::cSetting& type = setting->mSettingList[t];
            f32* block = mpTypeConstants[k][t];
            // A type with practically no share keeps whatever its block held before.
            if (type.mRatio < kEpsilon || block == nullptr)
                continue;
            const u32 words = desc.words;
            if (words > 0)
                block[0] = type.mTranslucent;
            if (words > 3)
                block[3] = type.mSpecularPower;
            const Vector4& one = type.mColorOneF;
            const Vector4& diff = type.mColorDiffF;
            // Words 4 to 7 take the base colour and 8 to 11 the step from it to the top colour.
            // Both ends are blended with the same weight, so the step is the type's difference
            // times that weight: 0.4 at weight 0.5 stores 0.2.
            const Vector4 base = blend(mColorTweak, one);
            const Vector4 top =
                blend(mColorTweak, Vector4{one.x + diff.x, one.y + diff.y, one.z + diff.z, one.w + diff.w});
            putRow(block, words, 4, base);
            putRow(block, words, 8, Vector4{top.x - base.x, top.y - base.y, top.z - base.z, top.w - base.w});
        }
    }
}

void uGrass2::move() {
    const u32 state = getBeFlag();
    if (state != kBeCreated && state != kBeAlive)
        return;
    updateFade();
    if (mpGrass != nullptr)
        updateTypeConstants();
    const sGrass* grass = sGrass::spInstance;
    // Suspension empties the cache, but only after the fade and colours were brought up to date.
    if (grass == nullptr || grass->mSuspendGrass2) {
        mCache.clear();
        return;
    }
    if (mpGrass == nullptr)
        return;
    mCache.beginFrame();
    // The budget is per entry, not per frame: a cluster with 1000 samples to draw and
    // mOneFrameTrial at 300 needs four moves while it stays cached. Entries without a key are
    // passed over. The cast is needed because keys are const while generateCluster takes a mutable
    // cluster.
    for (u32 i = 0; i < kCacheEntries; ++i) {
        InstanceCache::Entry* entry = mCache.ordered(i);
        if (entry->mpKey != nullptr)
            mpGrass->generateCluster(const_cast<rGrass2::cCluster*>(entry->mpKey), &entry->mInstances,
                                     mOneFrameTrial);
    }
}

void uGrass2::draw(cDraw* ctx) {
    const u32 mask = ctx->mViewMask & mDrawMode;
    const sGrass* grass = sGrass::spInstance;
    if (mask == 0 || mpGrass == nullptr || mpGrass->mClusterNum == 0 || grass == nullptr ||
        grass->mSuspendGrass2)
        return;
    // Pushed after the early return and with no return before the pop, so the two stay paired.
    ctx->pushState(false);
    // Colour takes precedence: if the mask holds both kinds of mode, only this branch runs, and
    // with kRenderNoColour set nothing is drawn, not even the light mask.
    if ((mask & kColourDrawModes) != 0) {
        if ((mRenderMode & kRenderNoColour) == 0)
            drawColor(ctx);
    } else if ((mask & kShadowDrawModes) != 0 && (mRenderMode & kRenderLightMask) != 0) {
        drawLightMask(ctx);
    }
    ctx->popState(false);
}

void uGrass2::shiftOrigin(Vector3& offset, Vector3& /*origin*/) {
    // Replaces the previous offset instead of adding to it; w is 0, so adding it to a position
    // leaves that position's w alone.
    mOriginOffset = Vector4{offset.x, offset.y, offset.z, 0.0f};
}
