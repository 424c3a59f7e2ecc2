/*
 * Carries a light from its properties to the draw context: registration with the scene system, the
 * per-frame step, and the binding of constants into light slots. In a frame, move selects the
 * constant block to write, lateMove adds the limit-range rows and makes or updates the volume, and
 * draw and applyParameters then use the result. The function key steers all of this: while it is 0
 * no volume is made and a slot is bound as empty. The light word mFlags is shared by attributes,
 * kind, priority and block select, so the setters mask out just their own bits. The ambient light
 * skips the late-move step and serves as a holder of colour, attenuation and a cube texture.
 */
#include "engine/scene/lighting/light.h"

#include "engine/app/resource/resource.h"
#include "engine/app/resource/resource_manager.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/shader/shader_params.h"

#include <cmath>

DV_DEFINE_ABSTRACT_CLASS(uLight)
DV_DEFINE_CLASS(uAmbientLight)

namespace {

// What the scene system's light tree reads of a light. Only lights report category 0, so every
// object these are called for is a uLight.
u32 lightWordOf(cUnit* light) {
    // The cast decides which word is read: through cUnit the name would mean the unit's own flags.
    return static_cast<uLight*>(light)->mFlags;
}
void lightBoxOf(cUnit* light, Vector3Pair* box) {
    *box = static_cast<uLight*>(light)->mBoundingBox;
}
SceneCullHandle* lightHandleOf(cUnit* light) {
    // The handle is a member of the light, so its address is good only as long as the light lives;
    // the destructor takes it out of the tree.
    return &static_cast<uLight*>(light)->mCullHandle;
}

LightVolumeFactory gLightVolumeFactory = &LightVolume::create;

// Null means either no factory or a factory that declined. lateMove treats both alike and asks
// again next frame while the light has a function key.
LightVolume* createLightVolume(uLight* light) {
    return gLightVolumeFactory != nullptr ? gLightVolumeFactory(light) : nullptr;
}

// A half extent this small would put an infinite scale into the limit-range rows.
constexpr f32 kMinExtent = 0x1p-23f;

u32 readAttr(uLight* light) {
    return light->attr();
}
void writeAttr(uLight* light, u32 value) {
    light->setAttr(value);
}
u32 readPriority(uLight* light) {
    return light->priority();
}
// Bits 0-16 of the light word survive, and 15 bits are left for the value: 0x8000 shifted by 17
// falls off the top and is stored as 0.
void writePriority(uLight* light, u32 value) {
    light->setPriority(value);
}
Vector3 readColour(uLight* light) {
    return Vector3{light->mColor.x, light->mColor.y, light->mColor.z, 0.0f};
}
// The property has three components, so the fourth is set to 0 whatever `value` carries there.
void writeColour(uLight* light, const Vector3& value) {
    light->mColor = Vector4{value.x, value.y, value.z, 0.0f};
}
bool readApproximateDisable(uLight* light) {
    return (light->mFlags & uLight::kApproximateDisable) != 0;
}
// This flag is bit 16, outside the attribute byte, so writing mAttr cannot change it and it needs
// a property of its own.
void writeApproximateDisable(uLight* light, bool on) {
    light->mFlags =
        on ? (light->mFlags | uLight::kApproximateDisable) : (light->mFlags & ~uLight::kApproximateDisable);
}

// Without a render system this counts as off, and applyParameters then resets the hybrid slot.
bool hybridLightingOn() {
    return sRender::spInstance != nullptr && sRender::spInstance->mDeferredLightingHybridLighting;
}

} // namespace

const SceneLightHooks uLight::kSceneHooks{lightWordOf, lightBoxOf, lightHandleOf};

// Affects volumes made from now on; a light that already has one keeps it.
void setLightVolumeFactory(LightVolumeFactory factory) {
    gLightVolumeFactory = factory;
}
LightVolumeFactory lightVolumeFactory() {
    return gLightVolumeFactory;
}

uLight::uLight() {
    // Derived constructors have not run yet, so the scene system receives a light still of kind 0
    // with the initial word.
    if (sScene* scene = sScene::instance())
        scene->registerObject(this);
}

uLight::~uLight() {
    // The scene system lets go of the light first, so that nothing it can still reach is torn down
    // below.
    if (sScene* scene = sScene::instance()) {
        scene->unregisterObject(this);
        scene->removeCullObject(&mCullHandle);
    }
    if (mpProjectionTexture != nullptr) {
        cResource::release(mpProjectionTexture);
        mpProjectionTexture = nullptr;
    }
    delete mpLightVolume;
    mpLightVolume = nullptr;
}

void uLight::appendShadowGroups(DvPropertyList* list) {
    list->append(DvProperty(this, "ShadowGroup0", PropertyType::F32, 0, &ShadowGroup0));
    list->append(DvProperty(this, "ShadowGroup1", PropertyType::F32, 0, &ShadowGroup1));
}

void uLight::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    namespace PA = PropertyAttribute;
    cUnit::registerProperties(list);
    list->append(DvProperty::makeStructural(this, PT::Group, "Light", PA::Transient));
    // Light-group masks are shown as bit fields.
    list->append(DvProperty(this, "mGroup", PT::U32, PA::Tool0800, &mGroup));
    // Attributes, priority and the approximate switch are bit ranges of one word, so they go
    // through accessors; a plain pointer to mFlags would let one property overwrite the others.
    list->append(DvProperty(this, PT::U32, "mAttr", propertyGetter<PT::U32, &readAttr>(),
                            propertySetter<PT::U32, &writeAttr>()));
    list->append(DvProperty(this, PT::U32, "mPriority", propertyGetter<PT::U32, &readPriority>(),
                            propertySetter<PT::U32, &writePriority>()));
    list->append(DvProperty(this, PT::Vector3, "mColor", propertyGetter<PT::Vector3, &readColour>(),
                            propertySetter<PT::Vector3, &writeColour>()));
    list->append(DvProperty(this, PT::Bool, "mApproximateDisable",
                            propertyGetter<PT::Bool, &readApproximateDisable>(),
                            propertySetter<PT::Bool, &writeApproximateDisable>()));
    // The raw value is stored; mode() is what turns anything outside 1-3 into 0.
    list->append(DvProperty(this, "mMode", PT::S32, 0, &mMode));
    list->append(DvProperty(this, "mBalance", PT::F32, 0, &mBalance));
}

u64 uLight::getSystemGroup() {
    return kSystemGroup;
}

void uLight::move() {
    // applyParameters hands out a block's address, so the block bound last frame must stay
    // unchanged while this frame's is filled. One flip a frame is required: a second would select
    // last frame's block again.
    mFlags ^= kBlockSelect;
}

void uLight::lateMove() {
    // Axes lie in floats 0-11, the centre in 12-14 and the half extents in 16-18. The array starts
    // uninitialised and is read only after getLimitRange has returned true.
    f32 box[20];
    if (mFunctionKey != 0 && (mFlags & kLimitRange) != 0 && getLimitRange(box)) {
        // Row i takes a world point to its coordinate along box axis i over the half extent.
        f32* rows = constants().f + 20;
        const f32* centre = box + 12;
        for (u32 i = 0; i < 3; ++i) {
            const f32* axis = box + 4 * i;
            // The clamp keeps the sign: -1e-9 becomes -2^-23, while 0 becomes +2^-23.
            f32 extent = box[16 + i];
            if (std::fabs(extent) < kMinExtent)
                extent = extent < 0.0f ? -kMinExtent : kMinExtent;
            // With axis (1, 0, 0), centre x 10 and half extent 4 the row is (0.25, 0, 0, -2.5): a
            // point at x = 14 gives 1, one at x = 6 gives -1, so inside the box each coordinate
            // stays within -1 to 1.
            rows[4 * i + 0] = axis[0] / extent;
            rows[4 * i + 1] = axis[1] / extent;
            rows[4 * i + 2] = axis[2] / extent;
            rows[4 * i + 3] = -(centre[0] * axis[0] + centre[1] * axis[1] + centre[2] * axis[2]) / extent;
        }
    }
    if (mpLightVolume != nullptr) {
        mpLightVolume->update(this);
    } else if (mFunctionKey != 0) {
        // Creation waits for a function key, but an existing volume keeps being updated even if
        // the key later becomes 0. The first update follows at once, so draw does not meet a
        // volume without a shape.
        mpLightVolume = createLightVolume(this);
        if (mpLightVolume != nullptr)
            mpLightVolume->update(this);
    }
}

void uLight::draw(cDraw* ctx) {
    // getFlags() is cUnit's flag word, not the light word.
    if ((getFlags() & kFlagDrawEnable) != 0 && mpLightVolume != nullptr)
        mpLightVolume->drawLight(ctx, this);
}

// The outputs stay untouched when the result is false.
bool uLight::getBoundingSphere(f32* x, f32* y, f32* z, f32* radius) {
    if (!isBounded())
        return false;
    *x = mBoundingSphere.x;
    *y = mBoundingSphere.y;
    *z = mBoundingSphere.z;
    *radius = mBoundingSphere.w;
    return true;
}

// A higher priority gives a smaller sort value: 255 gives 0 and the initial 127 gives 128. Just
// the low eight bits count, so 300 sorts as 44 and gives 211.
void uLight::getSortKey(s32* category, s32* priority) {
    *category = isBounded() ? kSceneLocalLight : kSceneGlobalLight;
    *priority = static_cast<s32>(255u - priorityByte());
}

bool uLight::projectToSH(cDraw*, const f32*, ShLighting*) {
    return false;
}

void uLight::applyParameters(cDraw* ctx, u32 slot, bool approximate) {
    // A slot past the eighth would name the next parameter family (0x504 + 8 is the first hybrid
    // function).
    if (slot >= LightParam::kSlotCount)
        return;
    if (mFunctionKey != 0) {
        // A light without an approximate key falls back to the exact one, even when the caller
        // allows approximation.
        const bool useApproximate =
            approximate && mApproxFunctionKey != 0 && (mFlags & kApproximateDisable) == 0;
        const ShaderParamHandle key = useApproximate ? mApproxFunctionKey : mFunctionKey;
        // Key and block must be chosen by the same test, since each function reads the constants
        // written for it.
        const LightConstantBlock& block = useApproximate ? approxConstants() : constants();
        ctx->setParameterEntry(LightParam::kLightFunction + slot, key);
        ctx->setParameter(LightParam::kLightConstants + slot, makeBlockValue(block.f, 0), 0);

        nDraw::Texture* texture =
            mpProjectionTexture != nullptr ? mpProjectionTexture->getTexture() : nullptr;
        // The texture's type picks the parameter family; a texture of another type is not bound.
        if (texture != nullptr && texture->getTextureType() == nDraw::Texture::kType2D)
            ctx->setTexture(LightParam::kProjectionTexture + slot, texture);
        else if (texture != nullptr && texture->getTextureType() == nDraw::Texture::kTypeCube)
            ctx->setTexture(LightParam::kProjectionCube + slot, texture);
    } else {
        // Using the slot's own handle as its entry replaces the key that an earlier light left
        // here.
        ctx->setParameterEntry(LightParam::kLightFunction + slot, LightParam::kLightFunction + slot);
    }

    // The hybrid slot takes the exact key and block even when the light slot above took the
    // approximate pair.
    if (mFunctionKey != 0 && !isBounded() && hybridLightingOn()) {
        ctx->setParameterEntry(LightParam::kHybridFunction + slot, mFunctionKey);
        ctx->setParameter(LightParam::kHybridConstants + slot, makeBlockValue(constants().f, 0), 0);
    } else {
        ctx->setParameterEntry(LightParam::kHybridFunction + slot, LightParam::kHybridFunction + slot);
    }
}

// With this base version lateMove writes no rows, even if kLimitRange is set.
bool uLight::getLimitRange(f32*) {
    return false;
}

void uLight::setLimitRange(const f32*) {}

// On kind 0 an input of 0x14A is cut to 0x4A and stored as 0x42. The kind is tested at the time of
// the call, so set the kind before the attributes.
void uLight::setAttr(u32 attr) {
    attr &= kAttrMask;
    if (kind() == 0)
        attr &= ~kAttrDefault;
    mFlags = (mFlags & ~kAttrMask) | attr;
}

Vector3 uLight::signedColour() const {
    const f32 sign = (mFlags & kNegative) != 0 ? -1.0f : 1.0f;
    return Vector3{mColor.x * sign, mColor.y * sign, mColor.z * sign, 0.0f};
}

// A balance of 0 gives 1, and 1 or -1 gives 0.5. Nothing is clamped, so a balance beyond 2 either
// way turns the factor negative.
f32 uLight::balanceScale() const {
    return 1.0f - std::fabs(mBalance) * 0.5f;
}

// These are the fourth components of the position, direction and colour rows; a kind that writes
// those rows as whole float4 must do so before this call.
void uLight::writeCommonTerms(LightConstantBlock& block) const {
    block.f[3] = ShadowGroup0;
    block.f[7] = ShadowGroup1;
    block.f[11] = mBalance + 1.0f;
}

// On true the keys are left as they were, for the caller to set. On false both are 0, which stops
// a volume from being made and leaves the slot empty.
bool uLight::takesFunctionKey() {
    if ((mFlags & kShOnly) == 0)
        return true;
    mFunctionKey = 0;
    mApproxFunctionKey = 0;
    return false;
}

uAmbientLight::uAmbientLight() {
    setKind(kKind);
    // Black replaces the base's white, so a new ambient light adds nothing until it is given a
    // colour.
    mColor = Vector4{0.0f, 0.0f, 0.0f, 0.0f};
    if (sResource* resources = sResource::mpInstance) {
        // The reference from create either passes to the member or, if the resource is not a
        // texture, is released straight away.
        cResource* resource = resources->create(&rTexture::sDTI, kDefaultCubePath, ResourceLoadFlag::LoadNow);
        if (resource != nullptr && resource->isKindOf(&rTexture::sDTI))
            mpEnvCubeTexture = static_cast<rTexture*>(resource);
        else if (resource != nullptr)
            cResource::release(resource);
    }
}

uAmbientLight::~uAmbientLight() {
    if (mpEnvCubeTexture != nullptr) {
        cResource::release(mpEnvCubeTexture);
        mpEnvCubeTexture = nullptr;
    }
}

void uAmbientLight::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    namespace PA = PropertyAttribute;
    uLight::registerProperties(list);
    list->append(DvProperty(this, "mpEnvCubeTexture", "resource", &mpEnvCubeTexture));
    list->append(DvProperty::makeStructural(this, PT::Group, "Shadow Atten", PA::Transient));
    list->append(DvProperty(this, "mLightMapAtten", PT::F32, 0, &mLightMapAtten));
    list->append(DvProperty(this, "mEnvMapAtten", PT::F32, 0, &mEnvMapAtten));
}

void uAmbientLight::getSortKey(s32* category, s32* priority) {
    *category = kSceneAmbientLight;
    *priority = static_cast<s32>(255u - priorityByte());
}

bool uAmbientLight::projectToSH(cDraw*, const f32*, ShLighting* out) {
    *out = ShLighting{};
    // True makes the caller read `out`, which is why it is cleared first.
    return true;
}
