/*
 * Holds the settings and resources that the shadow kinds have in common and rebuilds what depends
 * on a setting when it changes. The rebuilding setters leave early if the value is unchanged;
 * otherwise they drop the maps through releaseMaps and ask the kind's createMaps for new ones, or
 * recompute the blur weights. init creates the first maps, and draw starts a fresh constant block
 * before handing over to the kind's renderShadowMap. Operations with empty or constant bodies are
 * neutral answers for a kind to override. Regions reach their parent through follow, because the
 * pointer can be rewritten from outside between two calls.
 */
#include "engine/scene/lighting/shadow.h"

#include "engine/app/unit/coord_unit.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/render_state.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/scene_system/scene_system.h"
#include "engine/render/shader/shader_params.h"

#include <algorithm>
#include <cmath>
#include <iterator>

DV_DEFINE_ABSTRACT_CLASS(uShadow)
DV_DEFINE_ABSTRACT_CLASS(uShadowRegion)

namespace {

// Neither group value has bit 0, so a tag carrying only one of these flags does not pass the test
// in uShadow::draw: 8 & 1 and 512 & 1 are both 0.
constexpr u32 kShadowCasterTagGroup0 = 8;
constexpr u32 kShadowCasterTagGroup1 = 512;
constexpr u16 kShadowCasterPassBit = 1; // the tag flag the map is rendered under
// The alignment minus one, used both to round up and as the mask of the bits to clear, so the
// alignment has to stay a power of two.
constexpr u32 kShadowMapAlign = 31;
// Not saved: computed, or set by the shadow system.
constexpr u32 kShadowUnsaved = PropertyAttribute::Bookkeeping | PropertyAttribute::Transient;

} // namespace

uShadow::uShadow() {
    if (sScene* scene = sScene::instance())
        scene->registerObject(this);
    // The unit manager draws the unit only inside tags whose flags have bit 0: the caster passes.
    mDrawMode = 1;
    // Works from the member defaults, blur type 0 and dispersion 1, so a normalised five-tap
    // kernel exists before any property is set.
    computeBlurWeights();
    copyCacheParams();
    for (u32 i = 0; i < 3; ++i) {
        // The description has to be filled before the next statement, which constructs the state
        // from its bytes.
        mRasterDescs[i] = nDraw::shadowCasterRasterizerDescription(i);
        // The class allocator answers null when it has no room: the state stays null.
        mRasterStates[i] = new nDraw::RasterizerState(mRasterDescs[i].data());
    }
}

uShadow::~uShadow() {
    if (sScene* scene = sScene::instance())
        scene->unregisterObject(this);
    // During this destructor the virtual call inside releaseMaps reaches the base's empty
    // releaseExtraMaps, not a kind's override. A kind that owns further maps has to release them
    // in its own destructor.
    releaseMaps();
    for (nDraw::RasterizerState*& state : mRasterStates) {
        // An entry is null when its allocation failed in the constructor. States are given back
        // with release, not delete.
        if (state != nullptr)
            state->release();
        state = nullptr;
    }
}

void uShadow::copyCacheParams() {
    // The values are matched to CachedParams by position, so a field added or moved there must be
    // added or moved here too. The group is cast because braces do not allow the narrowing from
    // signed to unsigned.
    mCachedParams = {static_cast<u32>(mShadowGroup),
                     mShadowDepthBias,
                     mShadowSlopeScaledDepthBias,
                     mShadowViewDistance,
                     mNearClipDistance,
                     mAlphaThreshold,
                     mBorderGradation};
}

void uShadow::registerProperties(DvPropertyList* list) {
    cUnit::registerProperties(list);
}

void uShadow::registerCommonProperties(DvPropertyList* list) {
    using PT = PropertyType;
    // The unit's own properties are already added here. A kind that calls this method must not
    // call uShadow::registerProperties as well, or they would be listed twice.
    cUnit::registerProperties(list);
    appendToolGroup(list, this, "Common");
    list->append(DvProperty(this, "mShadowGroup", PT::U32, 0, &mShadowGroup));
    // Properties whose change needs more than a store go through accessors, so that writing them
    // rebuilds the maps or the kernel. Those bound to a field address are written directly and no
    // setter runs.
    list->append(DvProperty(this, PT::U32, "mShadowMapType",
                            propertyGetter<PT::U32, &uShadow::getShadowMapType>(),
                            propertySetter<PT::U32, &uShadow::setShadowMapType>()));
    list->append(DvProperty(this, PT::U32, "mMapSize", propertyGetter<PT::U32, &uShadow::getMapSize>(),
                            propertySetter<PT::U32, &uShadow::setMapSize>()));
    list->append(DvProperty(this, "mShadowViewDistance", PT::F32, 0, &mShadowViewDistance));
    list->append(DvProperty(this, "mShadowDepthBias", PT::F32, 0, &mShadowDepthBias));
    list->append(DvProperty(this, PT::F32, "mShadowSlopeScaledDepthBias",
                            propertyGetter<PT::F32, &uShadow::getSlopeScaledDepthBias>(),
                            propertySetter<PT::F32, &uShadow::setSlopeScaledDepthBias>()));
    list->append(
        DvProperty(this, "mShadowDistanceScaledDepthBias", PT::F32, 0, &mShadowDistanceScaledDepthBias));
    // The old name of the distance-scaled bias: read and written, never saved.
    list->append(DvProperty(
        this, PT::F32, "mShadowSlopeDepthBias", propertyGetter<PT::F32, &uShadow::getSlopeDepthBias>(),
        propertySetter<PT::F32, &uShadow::setSlopeDepthBias>(), PropertyAttribute::Transient));
    list->append(DvProperty(this, "mAlphaThreshold", PT::F32, 0, &mAlphaThreshold));
    list->append(DvProperty(this, "mBackforwardViewDistance", PT::F32, 0, &mBackforwardViewDistance));
    list->append(DvProperty(this, PT::Bool, "mStandBy", propertyGetter<PT::Bool, &uShadow::getStandBy>(),
                            propertySetter<PT::Bool, &uShadow::setStandBy>()));
    list->append(DvProperty(this, PT::Bool, "mMappedToLight",
                            propertyGetter<PT::Bool, &uShadow::getMappedToLight>(),
                            propertySetter<PT::Bool, &uShadow::setMappedToLight>()));
    // The list depends on mShadowKind, so the kind must be set before registration. Left at its
    // default of 0, a spot shadow would list mDeferredShadow and miss ShadowMapCacheEnable.
    if (mShadowKind == kKindLightSpace || mShadowKind == kKindStable)
        list->append(DvProperty(this, "mDeferredShadow", PT::Bool, 0, &mDeferredShadow));
    if (mShadowKind == kKindSpot || mShadowKind == kKindPoint)
        list->append(DvProperty(this, PT::Bool, "ShadowMapCacheEnable",
                                propertyGetter<PT::Bool, &uShadow::getMapCacheEnable>(),
                                propertySetter<PT::Bool, &uShadow::setMapCacheEnable>()));
    appendToolGroupEnd(list, this);
    appendToolGroup(list, this, "Management");
    list->append(DvProperty(this, PT::U32, "mManagedType",
                            propertyGetter<PT::U32, &uShadow::getManagedType>(),
                            propertySetter<PT::U32, &uShadow::setManagedType>()));
    list->append(DvProperty(this, "mPriorityBias", PT::F32, 0, &mPriorityBias));
    list->append(DvProperty(this, "mDrawEnable", PT::Bool, kShadowUnsaved, &mDrawEnable));
    list->append(DvProperty(this, "mShadowAttn", PT::F32, kShadowUnsaved, &mShadowAttn));
    appendToolGroupEnd(list, this);
    appendToolGroup(list, this, "VSM");
    list->append(DvProperty(this, PT::U32, "mVSMBlurType", propertyGetter<PT::U32, &uShadow::getBlurType>(),
                            propertySetter<PT::U32, &uShadow::setBlurType>()));
    list->append(DvProperty(this, PT::F32, "mDispersion", propertyGetter<PT::F32, &uShadow::getDispersion>(),
                            propertySetter<PT::F32, &uShadow::setDispersion>()));
    list->append(DvProperty(this, "mVarianceEpsilon", PT::F32, 0, &mVarianceEpsilon));
    list->append(DvProperty(this, "mPmaxPower", PT::F32, 0, &mPmaxPower));
    appendToolGroupEnd(list, this);
    appendToolGroup(list, this, "PCF");
    list->append(DvProperty(this, PT::U32, "mPCFType", propertyGetter<PT::U32, &uShadow::getPCFType>(),
                            propertySetter<PT::U32, &uShadow::setPCFType>()));
    appendToolGroupEnd(list, this);
    appendToolGroup(list, this, "Color");
    list->append(DvProperty(this, "mBorderGradation", PT::F32, 0, &mBorderGradation));
    appendToolGroupEnd(list, this);
    appendToolGroup(list, this, "Textures");
    list->append(DvProperty(this, "mpDepthMap", PT::ClassRef, kShadowUnsaved, &mpDepthMap));
    appendToolGroupEnd(list, this);
}

void uShadow::init() {
    // Set before createMaps, which by its contract creates nothing until the unit is initialised.
    // The null test below keeps a second init from creating maps over existing ones.
    mInitialized = true;
    if (!mStandBy && mpDepthMap == nullptr)
        createMaps();
}

u64 uShadow::getSystemGroup() {
    return kSystemGroup;
}

void uShadow::draw(cDraw* ctx) {
    if (ctx == nullptr || (ctx->mViewMask & kShadowCasterPassBit) == 0 || mStandBy)
        return;
    beginShadowConstants(ctx);
    renderShadowMap(ctx);
}

void uShadow::shiftOrigin(Vector3&, Vector3&) {}

void uShadow::getSortKey(s32* category, s32* priority) {
    *category = kSceneShadow;
    *priority = 0;
}

bool uShadow::affectsReceiver(cUnit* receiver) {
    // The kinds answer by sphere; a receiver without bounds takes every shadow.
    f32 sphere[4];
    // A false answer returns at once, so the unset sphere is never passed on to isAffecting.
    if (receiver == nullptr || !receiver->getBoundingSphere(&sphere[0], &sphere[1], &sphere[2], &sphere[3]))
        return true;
    return isAffecting(sphere);
}

bool uShadow::isAffecting(const f32*) {
    return true;
}

bool uShadow::getRangeOBB(f32*) {
    // The box is left untouched, so a caller may read it only after a true answer.
    return false;
}

void uShadow::setRangeOBB(const f32*) {}

void uShadow::getShadowSphere(f32 sphere[4]) {
    sphere[0] = sphere[1] = sphere[2] = sphere[3] = 0.0f;
}

void uShadow::releaseExtraMaps() {}

void uShadow::renderShadowMap(cDraw*) {}

void uShadow::setCasterParameters(cDraw*) {}

void uShadow::buildMipChain(cDraw*, nDraw::Texture*, nDraw::Texture*) {}

bool uShadow::getManagedProjection(const void**) {
    return false;
}

void uShadow::fitCasterView(cDraw*, void*) {}

void uShadow::beginCasterTag(cDraw* ctx, void*) {
    // Any non-zero group takes the group 1 flag, so a negative or larger group casts like group 1.
    if (ctx != nullptr)
        ctx->pushTag(static_cast<u16>(mShadowGroup != 0 ? kShadowCasterTagGroup1 : kShadowCasterTagGroup0),
                     "ShadowCast");
}

bool uShadow::isCacheCurrent() {
    return true;
}

void uShadow::getReceiverShaderKey(void*) {}

void uShadow::setReceiverParameters(cDraw*, void*, bool) {}

void uShadow::releaseMaps() {
    // Each pointer is cleared after its release, so calling this twice, or before any map exists,
    // does nothing to these five. The kind's own maps follow last.
    for (nDraw::Texture** map :
         {&mpDepthMap, &mpTempMap, &mpDepthStencil, &mpCacheMap, &mpCacheDepthStencil}) {
        if (*map != nullptr)
            (*map)->release();
        *map = nullptr;
    }
    releaseExtraMaps();
}

bool uShadow::isMappedTo(const uLight* light) const {
    // Without the null test, a null light would match a shadow that has no target light.
    return mMappedToLight && light != nullptr && light == mpTargetLight;
}

void uShadow::setCacheCounter(u32 n) {
    if (n == 0) {
        mCacheCounter = 0;
        mCacheValid = false;
        return;
    }
    // A countdown still above 1 is left to run, so repeated requests cannot keep postponing the
    // redraw. With n = 3, a counter of 0 becomes 4, while a counter of 2 stays 2.
    if (mCacheCounter <= 1)
        mCacheCounter = n + 1;
}

bool uShadow::isCacheDrawable() const {
    constexpr u32 kBoth = kFlagDraw | kFlagDrawEnable;
    // Comparing with the whole mask requires both bits; testing the masked value for non-zero
    // would accept either one alone.
    if (getBeFlag() != kBeAlive || (getFlags() & kBoth) != kBoth)
        return false;
    return isMapDrawEnabled();
}

void uShadow::computeBlurWeights() {
    // Clears the taps that a shorter kernel does not write; otherwise going from eleven taps to
    // five would leave six old weights behind.
    std::fill(std::begin(mBlurWeights), std::end(mBlurWeights), 0.0f);
    const u32 type = mVSMBlurType;
    if (type <= 3) {
        // The radius runs from 2 to 5, giving 5, 7, 9 or 11 taps; type 3 fills mBlurWeights
        // exactly, so a wider type would need a larger kBlurTaps.
        const s32 r = static_cast<s32>(type) + 2;
        const f32 d = mDispersion;
        f32 sum = 0.0f;
        for (s32 k = 0; k <= 2 * r; ++k) {
            const f32 x = static_cast<f32>(k - r);
            // A Gaussian around the middle tap. For type 0 and dispersion 1 the raw values are
            // 0.135, 0.607, 1, 0.607 and 0.135 with a sum of about 2.484, so the centre ends up
            // near 0.403 after the division.
            mBlurWeights[k] = std::exp(-(x * x) / (2.0f * d * d));
            sum += mBlurWeights[k];
        }
        // A dispersion of 0 or one that is not a number leaves no usable kernel: the centre alone.
        if (!(sum > 0.0f) || !std::isfinite(sum)) {
            std::fill(std::begin(mBlurWeights), std::end(mBlurWeights), 0.0f);
            mBlurWeights[r] = 1.0f;
            return;
        }
        for (s32 k = 0; k <= 2 * r; ++k)
            mBlurWeights[k] /= sum;
        return;
    }
    // Fixed kernels: the centre tap half the weight of the others.
    switch (type) {
    case 4: {
        // These weights already add up to 1, as do those of types 5 and 6 apart from rounding, so
        // no division by a sum follows.
        const f32 w[3] = {0.4f, 0.2f, 0.4f};
        std::copy(std::begin(w), std::end(w), mBlurWeights);
        break;
    }
    case 5:
        for (u32 k = 0; k < 5; ++k)
            mBlurWeights[k] = k == 2 ? 0.11111111f : 0.22222222f;
        break;
    case 6:
        for (u32 k = 0; k < 7; ++k)
            mBlurWeights[k] = k == 3 ? 0.07692308f : 0.15384616f;
        break;
    default:
        mBlurWeights[0] = 0.0f;
        break;
    }
}

void uShadow::setShadowMapType(u32 type) {
    if (type == mShadowMapType)
        return;
    // The new type is already stored when releaseExtraMaps runs, so a kind's override cannot use
    // mShadowMapType to tell which maps it still holds.
    mShadowMapType = type;
    releaseMaps();
    createMaps();
}

void uShadow::setMapSize(u32 size) {
    // Rounds up to a multiple of 32: 500 and 512 both give 512, and 513 gives 544. The comparison
    // uses the rounded size, so a request that lands on the current size keeps the maps.
    const u32 rounded = (size + kShadowMapAlign) & ~kShadowMapAlign;
    if (rounded == mMapSize)
        return;
    mMapSize = rounded;
    releaseMaps();
    createMaps();
    computeBlurWeights();
}

void uShadow::setSlopeScaledDepthBias(f32 bias) {
    mShadowSlopeScaledDepthBias = bias;
}

void uShadow::setStandBy(bool standBy) {
    if (standBy == mStandBy)
        return;
    // Changed before createMaps, which creates nothing while the unit stands by.
    mStandBy = standBy;
    if (standBy)
        releaseMaps();
    else
        createMaps();
}

void uShadow::setMapCacheEnable(bool enable) {
    if (enable == mShadowMapCacheEnable)
        return;
    // Released while the old flag is still set, so releaseExtraMaps sees the setting the maps were
    // made under and createMaps sees the new one.
    releaseMaps();
    mShadowMapCacheEnable = enable;
    createMaps();
}

void uShadow::setManagedType(u32 type) {
    if (type == mManagedType)
        return;
    releaseMaps();
    // Once the type is kOwnMaps, isMapDrawEnabled reads mDrawEnable instead of the managed flag. A
    // false value left there would keep the map from being drawn.
    if (type == kOwnMaps)
        mDrawEnable = true;
    // The cache maps have just been released, so neither the valid mark nor a running countdown
    // may carry over to the new ones.
    mCacheValid = false;
    mCacheCounter = 0;
    mManagedType = type;
    createMaps();
}

void uShadow::setBlurType(u32 type) {
    if (type == mVSMBlurType)
        return;
    mVSMBlurType = type;
    // Only the weights depend on the blur type, so the maps are kept.
    computeBlurWeights();
}

void uShadow::setDispersion(f32 dispersion) {
    if (dispersion == mDispersion)
        return;
    mDispersion = dispersion;
    computeBlurWeights();
}

void clearCascadeParameters(cDraw* ctx, u32 slot) {
    using namespace ShadowParam;
    // The slot indexes the parameter tables below, so it has to be checked before they are read.
    if (ctx == nullptr || slot >= 4)
        return;
    // Options 3 and 4 and the slot's block keep their values: the next bind writes them anew.
    for (u32 option : {CascadeLimitRangeOption[slot], CascadeOption2[slot], CascadeOption5[slot],
                       CascadeOption6[slot], CascadeSamplerState[slot]})
        ctx->setParameterEntry(option, option);
    ctx->setTexture(CascadeMapTexture[slot], nullptr);
}

uShadowRegion::uShadowRegion() {
    if (sScene* scene = sScene::instance())
        scene->registerObject(this);
}

uShadowRegion::~uShadowRegion() {
    if (sScene* scene = sScene::instance())
        scene->unregisterObject(this);
}

void uShadowRegion::getSortKey(s32* category, s32* priority) {
    *category = kSceneShadowRegion;
    *priority = 0;
}

void uShadowRegion::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    namespace PA = PropertyAttribute;
    cUnit::registerProperties(list);
    list->append(DvProperty::makeStructural(this, PT::Group, "Shadow", PA::Transient));
    // The fields behind the group and mAttr hold 16 bits while the properties carry 32, so both
    // use accessors that keep the low half: 65537 is stored as 1.
    list->append(DvProperty(this, PT::U32, "mShadowGroup",
                            propertyGetter<PT::U32, &uShadowRegion::getShadowGroup>(),
                            propertySetter<PT::U32, &uShadowRegion::setShadowGroup>()));
    list->append(DvProperty(this, PT::U32, "mAttr", propertyGetter<PT::U32, &uShadowRegion::getAttr>(),
                            propertySetter<PT::U32, &uShadowRegion::setAttr>()));
    list->append(DvProperty(this, "mIntensity", PT::F32, 0, &mIntensity));
    list->append(DvProperty::makeStructural(this, PT::Group, "Coord", PA::Transient));
    // Bound to the field itself, so a write runs no setter and no type check. That is why follow
    // compares the pointer with the one it last saw.
    list->append(DvProperty(this, "mpParent", PT::ClassRef, PA::ReferenceOnly, &mpParent));
    list->append(DvProperty(this, "mParentNo", PT::S32, 0, &mParentNo));
}

void uShadowRegion::lateMove() {
    checkParent();
}

bool uShadowRegion::getBoundingSphere(f32* x, f32* y, f32* z, f32* radius) {
    *x = mBoundingSphere.x;
    *y = mBoundingSphere.y;
    *z = mBoundingSphere.z;
    *radius = mBoundingSphere.w;
    return true;
}

f32 uShadowRegion::getIntensity(const f32*) {
    return 0.0f;
}

uCoord* uShadowRegion::follow(uCoord*& field, Link& link) {
    // A changed pointer is dereferenced for its type check, so the unit must still exist at the
    // first call after the write. From then on the reference detects its deletion without touching
    // the unit's memory.
    if (field != link.seen) {
        // A new pointer: only a placed unit can place a region.
        if (field != nullptr && !field->isKindOf(&uCoord::sDTI))
            field = nullptr;
        link.ref.set(field);
        link.seen = field;
    } else if (field != nullptr && !link.ref.empty() && link.ref.get() == nullptr) {
        field = nullptr;
        link.seen = nullptr;
        link.ref.reset();
    }
    return field;
}

const Matrix44& uShadowRegion::jointMatrixOf(uCoord* unit, s32 jointNo) {
    const Matrix44* joint = unit->getJointMatrix(jointNo);
    // The result refers to a matrix inside the unit or one it supplies, so it should not be kept
    // beyond the current use.
    return joint != nullptr ? *joint : unit->mWmat;
}

const Matrix44* uShadowRegion::parentMatrix() {
    uCoord* parent = follow(mpParent, mParentLink);
    // Going through follow first makes a deleted parent yield null instead of a matrix in freed
    // memory.
    return parent != nullptr ? &jointMatrixOf(parent, mParentNo) : nullptr;
}

void uShadowRegion::checkParent() {
    uCoord* parent = follow(mpParent, mParentLink);
    if (parent == nullptr)
        return;
    const u32 state = parent->getBeFlag();
    // Clearing only the field is enough: the next follow finds it different from the seen pointer
    // and sets the reference to null as well.
    if (state != kBeCreated && state != kBeAlive)
        mpParent = nullptr;
}
