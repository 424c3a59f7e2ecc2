/*
 * Renders the effect's particles into a texture through an orthographic camera of its own, and can
 * project that texture into the scene with a uProjectionTexture it owns. The effect's fields are
 * the master copy of the settings: setters store a value and pass it to the projector if one
 * exists, and a projector created later receives them all at once. In a frame, prepareDraw can
 * derive the camera position from the effect's position, then draw issues the ordinary particles,
 * the texture render and the projector, each under its own conditions. The texture is held by
 * reference count, the projector by plain ownership.
 */
#include "engine/effect/units/projection_effect.h"

#include "engine/app/resource/resource.h"
#include "engine/app/shell/render_services.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/effect/particle/particle_manager.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/effect/effect_system.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/scene_system/scene_system.h"
#include "engine/render/shader/shader_params.h"
#include "engine/scene/environment/projection_texture.h"

DV_DEFINE_CLASS(uProjectionEffect)

namespace projection_effect {

// Colour targets 0-3.
constexpr u32 kClearColours = 15;
// The texture's passes: the camera, the particles, the mip chain.
constexpr u32 kCameraPass = 0;
constexpr u32 kParticlePass = 1;
constexpr u32 kMipPass = 22;

// View 0 is the one the particles are drawn into; a texture without render target views gives
// null.
nDraw::RenderTargetView* topLevelView(const nDraw::Texture* texture) {
    if (texture == nullptr || texture->mViewCount == 0 || texture->mpRenderTargetViews == nullptr)
        return nullptr;
    return texture->mpRenderTargetViews[0];
}

} // namespace projection_effect

namespace PE = projection_effect;

uProjectionEffect::uProjectionEffect() = default;

// The projector goes first, while the texture it was given is still referenced. The second call
// then finds no projector to inform and just drops the effect's reference.
uProjectionEffect::~uProjectionEffect() {
    setProjectionTexture(false);
    setRTTexture(nullptr);
}

// Safe to repeat in either state: switching on keeps an existing projector, and switching off with
// none deletes a null pointer, which does nothing. A setting that the projector needs must appear
// both in its own setter and in the copy list below, or a projector created after the setting was
// changed would miss it.
void uProjectionEffect::setProjectionTexture(bool on) {
    if (!on) {
        delete mpProjector;
        mpProjector = nullptr;
        return;
    }
    if (mpProjector != nullptr)
        return;
    // Allocation and construction are split so that a null result can be caught before the
    // constructor runs; the effect then simply stays without a projector.
    void* memory = uProjectionTexture::operator new(sizeof(uProjectionTexture), 16);
    if (memory == nullptr)
        return;
    uProjectionTexture* projector = new (memory) uProjectionTexture();
    projector->setTexture(mpRTTexture);
    projector->setCameraPos(mViewPos);
    projector->setCameraDir(mViewDir);
    projector->setUpVector(mViewUpVec);
    projector->setWidth(mViewWidth);
    projector->setHeight(mViewHeight);
    projector->setNear(mViewNear);
    projector->setFar(mViewFar);
    projector->setColor(mColor);
    projector->setDrawPass(mDrawPass);
    projector->setBlendMode(mBlendMode);
    projector->setProjectionMode(mProjectionMode);
    projector->setFov(mFov);
    projector->setAspectRatio(mAspectRatio);
    projector->setUVWrap(mUVWrap);
    projector->setFadeInEnd(mFadeInEnd);
    projector->setFadeOutStart(mFadeOutStart);
    mpProjector = projector;
}

// The effect keeps one reference of its own for as long as mpRTTexture points at the texture.
// Passing null gives that reference up and clears the projector's texture too.
void uProjectionEffect::setRTTexture(rTexture* texture) {
    // The new reference first: the old texture may be the same one, and its last reference.
    if (texture != nullptr)
        cResource::addRef(texture);
    if (mpRTTexture != nullptr)
        cResource::release(mpRTTexture);
    mpRTTexture = texture;
    if (mpProjector != nullptr)
        mpProjector->setTexture(texture);
}

// The property system wants the address of a cResource pointer, but the member is an rTexture
// pointer, so the converted value is parked in the caller's scratch slot. No reference is added
// for the caller.
cResource** uProjectionEffect::getRTTextureResource(cResource** scratch) const {
    *scratch = mpRTTexture;
    return scratch;
}

// A resource of another type counts as null, so it clears the present texture instead of leaving
// it in place.
void uProjectionEffect::setRTTextureResource(cResource* const& resource) {
    setRTTexture(resource != nullptr && resource->isKindOf(&rTexture::sDTI) ? static_cast<rTexture*>(resource)
                                                                            : nullptr);
}

// Width, height, near and far serve two users: the projector, and the orthographic volume that
// renderEffectTexture builds from the stored fields on each render.
void uProjectionEffect::setViewWidth(f32 width) {
    mViewWidth = width;
    if (mpProjector != nullptr)
        mpProjector->setWidth(width);
}

void uProjectionEffect::setViewHeight(f32 height) {
    mViewHeight = height;
    if (mpProjector != nullptr)
        mpProjector->setHeight(height);
}

void uProjectionEffect::setViewNear(f32 distance) {
    mViewNear = distance;
    if (mpProjector != nullptr)
        mpProjector->setNear(distance);
}

void uProjectionEffect::setViewFar(f32 distance) {
    mViewFar = distance;
    if (mpProjector != nullptr)
        mpProjector->setFar(distance);
}

// With kCalcViewPos on, the projector isn't told, because prepareDraw computes the position itself
// and overwrites the value stored here.
void uProjectionEffect::setViewPos(const Vector3& position) {
    mViewPos = {position.x, position.y, position.z, 0.0f};
    if (mpProjector != nullptr && !getSwitch(kCalcViewPos))
        mpProjector->setCameraPos(mViewPos);
}

// Kept at unit length so that mViewDirDist is a true distance when prepareDraw scales the
// direction by it: (3, 0, 4) is stored as (0.6, 0, 0.8).
void uProjectionEffect::setViewDir(const Vector3& direction) {
    mViewDir = normalised(Vector3{direction.x, direction.y, direction.z, 0.0f});
    if (mpProjector != nullptr)
        mpProjector->setCameraDir(mViewDir);
}

void uProjectionEffect::setViewUpVec(const Vector3& up) {
    mViewUpVec = {up.x, up.y, up.z, 0.0f};
    if (mpProjector != nullptr)
        mpProjector->setUpVector(mViewUpVec);
}

// The property is a u32 but the field is a byte, so only the low eight bits are kept: 256 becomes
// 0. The projector gets the narrowed value, which keeps the two in step. Blend mode and projection
// mode work the same way.
void uProjectionEffect::setDrawPass(u32 pass) {
    mDrawPass = static_cast<u8>(pass);
    if (mpProjector != nullptr)
        mpProjector->setDrawPass(mDrawPass);
}

void uProjectionEffect::setBlendMode(u32 mode) {
    mBlendMode = static_cast<u8>(mode);
    if (mpProjector != nullptr)
        mpProjector->setBlendMode(mBlendMode);
}

void uProjectionEffect::setProjectionMode(u32 mode) {
    mProjectionMode = static_cast<u8>(mode);
    if (mpProjector != nullptr)
        mpProjector->setProjectionMode(mProjectionMode);
}

// The colour affects the projector alone; the particles drawn into the texture take their strength
// from the view fade.
void uProjectionEffect::setColor(const Vector4& color) {
    mColor = color;
    if (mpProjector != nullptr)
        mpProjector->setColor(color);
}

// Field of view and aspect ratio are likewise for the projector and play no part in the texture's
// own camera.
void uProjectionEffect::setFov(f32 degrees) {
    mFov = degrees;
    if (mpProjector != nullptr)
        mpProjector->setFov(degrees);
}

void uProjectionEffect::setAspectRatio(f32 ratio) {
    mAspectRatio = ratio;
    if (mpProjector != nullptr)
        mpProjector->setAspectRatio(ratio);
}

void uProjectionEffect::setUVWrap(f32 wrap) {
    mUVWrap = wrap;
    if (mpProjector != nullptr)
        mpProjector->setUVWrap(wrap);
}

void uProjectionEffect::setFadeInEnd(f32 distance) {
    mFadeInEnd = distance;
    if (mpProjector != nullptr)
        mpProjector->setFadeInEnd(distance);
}

void uProjectionEffect::setFadeOutStart(f32 distance) {
    mFadeOutStart = distance;
    if (mpProjector != nullptr)
        mpProjector->setFadeOutStart(distance);
}

void uProjectionEffect::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    namespace PA = PropertyAttribute;
    using E = uProjectionEffect;
    uEffect::registerProperties(list);
    // These properties go through getter and setter pairs, not field addresses, so that an edit or
    // a load also reaches a live projector.
    auto accessor = [&](PT type, const char* name, PropertyFunction get, PropertyFunction set) {
        list->append(DvProperty(this, type, name, get, set));
    };
    list->append(DvProperty::makeStructural(this, PT::Group, "Projection", PA::Transient));
    // The switches are bits that the draw code tests when it runs, so changing one needs nothing
    // passed on to the projector.
    accessor(PT::Bool, "mDrawEffect", propertyGetter<PT::Bool, &E::getSwitchBit<kDrawEffect>>(),
             propertySetter<PT::Bool, &E::setSwitchBit<kDrawEffect>>());
    accessor(PT::Bool, "mDrawProjection", propertyGetter<PT::Bool, &E::getSwitchBit<kDrawProjection>>(),
             propertySetter<PT::Bool, &E::setSwitchBit<kDrawProjection>>());
    accessor(PT::F32, "mViewWidth", propertyGetter<PT::F32, &E::getViewWidth>(),
             propertySetter<PT::F32, &E::setViewWidth>());
    accessor(PT::F32, "mViewHeight", propertyGetter<PT::F32, &E::getViewHeight>(),
             propertySetter<PT::F32, &E::setViewHeight>());
    accessor(PT::F32, "mViewNear", propertyGetter<PT::F32, &E::getViewNear>(),
             propertySetter<PT::F32, &E::setViewNear>());
    accessor(PT::F32, "mViewFar", propertyGetter<PT::F32, &E::getViewFar>(),
             propertySetter<PT::F32, &E::setViewFar>());
    accessor(PT::Bool, "mCalcViewPos", propertyGetter<PT::Bool, &E::getSwitchBit<kCalcViewPos>>(),
             propertySetter<PT::Bool, &E::setSwitchBit<kCalcViewPos>>());
    accessor(PT::F32, "mViewDirDist", propertyGetter<PT::F32, &E::getViewDirDist>(),
             propertySetter<PT::F32, &E::setViewDirDist>());
    // The resource accessors work on a cResource, which is why the setter behind this entry has to
    // check the type.
    list->append(DvProperty(this, "mpRTTexture", "resource",
                            propertyGetter<PT::Custom, &E::getRTTextureResource>(),
                            propertySetter<PT::Custom, &E::setRTTextureResource>()));
    accessor(PT::Vector3, "mViewPos", propertyGetter<PT::Vector3, &E::getViewPos>(),
             propertySetter<PT::Vector3, &E::setViewPos>());
    accessor(PT::Vector3, "mViewDir", propertyGetter<PT::Vector3, &E::getViewDir>(),
             propertySetter<PT::Vector3, &E::setViewDir>());
    accessor(PT::Vector3, "mViewUpVec", propertyGetter<PT::Vector3, &E::getViewUpVec>(),
             propertySetter<PT::Vector3, &E::setViewUpVec>());
    accessor(PT::Vector3, "mViewOfs", propertyGetter<PT::Vector3, &E::getViewOfs>(),
             propertySetter<PT::Vector3, &E::setViewOfs>());
    // This entry creates or deletes the projector. Its place among the others isn't critical:
    // values set earlier are copied in at creation and later ones are forwarded by their setters.
    accessor(PT::Bool, "mProjectionTexture", propertyGetter<PT::Bool, &E::getProjectionTexture>(),
             propertySetter<PT::Bool, &E::setProjectionTexture>());
    accessor(PT::U32, "mDrawPass", propertyGetter<PT::U32, &E::getDrawPass>(),
             propertySetter<PT::U32, &E::setDrawPass>());
    accessor(PT::U32, "mBlendMode", propertyGetter<PT::U32, &E::getBlendMode>(),
             propertySetter<PT::U32, &E::setBlendMode>());
    accessor(PT::U32, "mProjectionMode", propertyGetter<PT::U32, &E::getProjectionMode>(),
             propertySetter<PT::U32, &E::setProjectionMode>());
    accessor(PT::Vector4, "mColor", propertyGetter<PT::Vector4, &E::getColor>(),
             propertySetter<PT::Vector4, &E::setColor>());
    accessor(PT::F32, "mFov", propertyGetter<PT::F32, &E::getFov>(), propertySetter<PT::F32, &E::setFov>());
    accessor(PT::F32, "mAspectRatio", propertyGetter<PT::F32, &E::getAspectRatio>(),
             propertySetter<PT::F32, &E::setAspectRatio>());
    accessor(PT::F32, "mUVWrap", propertyGetter<PT::F32, &E::getUVWrap>(),
             propertySetter<PT::F32, &E::setUVWrap>());
    accessor(PT::F32, "mFadeInEnd", propertyGetter<PT::F32, &E::getFadeInEnd>(),
             propertySetter<PT::F32, &E::setFadeInEnd>());
    accessor(PT::F32, "mFadeOutStart", propertyGetter<PT::F32, &E::getFadeOutStart>(),
             propertySetter<PT::F32, &E::setFadeOutStart>());
    list->append(DvProperty::makeStructural(this, PT::GroupEnd, "", PA::Transient));
}

void uProjectionEffect::prepareDraw() {
    uEffect::prepareDraw();
    if (!getSwitch(kCalcViewPos))
        return;
    // The camera is backed away from the effect against its view direction. With mPos (0, 10, 0),
    // no offset, direction (0, -1, 0) and distance 5 it sits at (0, 15, 0), looking down at the
    // effect.
    const Vector3 at = sub(add(mPos, mViewOfs), scale(mViewDir, mViewDirDist));
    mViewPos = {at.x, at.y, at.z, 0.0f};
    if (mpProjector != nullptr)
        mpProjector->setCameraPos(mViewPos);
}

void uProjectionEffect::draw(cDraw* context) {
    if (context == nullptr || getSleepMode())
        return;
    // The two switches are independent: with kDrawEffect off and kDrawProjection on, the particles
    // show up only through the texture.
    if (getSwitch(kDrawEffect))
        uEffect::draw(context);
    if (!getSwitch(kDrawProjection))
        return;
    // Reflection and other nested renders reuse the texture of the main view.
    if (mpRTTexture != nullptr && (context->mViewMask & 1u) != 0)
        renderEffectTexture(context);
    // Outside the main-view test, so nested views draw the projection too, using whatever the
    // texture holds.
    if (mpProjector != nullptr)
        mpProjector->draw(context);
}

// Every early return comes before pushTag, so the tag pushed below is always matched by the popTag
// at the end.
void uProjectionEffect::renderEffectTexture(cDraw* context) {
    nDraw::Texture* texture = mpRTTexture != nullptr ? mpRTTexture->getTexture() : nullptr;
    if (mpEffectList == nullptr || texture == nullptr)
        return;
    // The fade becomes a whole number in 256ths, rounded down: 0.5 gives 128 and 1.0 gives 256.
    // Anything under 1/256 gives 0 and skips the render, including the clear.
    const u32 alpha = static_cast<u32>(getViewFade(context->mDrawMode) * 256.0f);
    if (alpha == 0)
        return;
    context->setPass(PE::kCameraPass, false);
    context->setSortPriority(0);
    context->pushTag(1, mpEffectList->getPath());

    // The look-at function takes a point to look at, not a direction, hence the sum.
    const Matrix44 view = makeLookAtRH(mViewPos, add(mViewPos, mViewDir), mViewUpVec);
    // Orthographic whatever mProjectionMode says: that mode is the projector's.
    const Matrix44 projection = makeOrthoRH(mViewWidth, mViewHeight, mViewNear, mViewFar);
    // The view volume is spread over the whole texture: a mViewWidth of 10 on a texture 512 wide
    // gives about 51 texels per unit.
    const s32 viewport[4] = {0, 0, static_cast<s32>(mpRTTexture->mTextureWidth),
                             static_cast<s32>(mpRTTexture->mTextureHeight)};
    context->setViewProjection(&view, &projection, viewport, kViewDistance);
    if (sScene* scene = sScene::instance())
        scene->applyFog(context, 0);

    context->setPass(PE::kParticlePass, false);
    context->setSortPriority(1);
    context->setRenderTarget(PE::topLevelView(texture), nullptr, 0);
    // Zero alpha as well as zero colour, so texels that no particle touches stay fully
    // transparent.
    const f32 transparent[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    context->clear(PE::kClearColours, transparent, 1.0f, 0);

    // Fetched once and reused for the closing call, so that the begin and end of the group are
    // either both made or both skipped.
    RenderServices* render = renderServices();
    if (render != nullptr)
        render->beginPrimGroup(context, nullptr, 0, 0);
    // Scratch memory is requested for this context's index and only when the effect needs some.
    // Managers are drawn even if it stays null.
    void* work = nullptr;
    if (mWorkSize != 0)
        if (sEffect* effects = sEffect::spInstance)
            work = effects->getScratch(context->mContextIndex, mWorkSize);
    // Every manager: the texture's camera is not the one the managers' visibility tests know.
    for (cParticleManager* m = mpManagerTop; m != nullptr; m = m->mpNext)
        m->draw(context, alpha, work);
    if (render != nullptr)
        render->endPrimGroup(context, nullptr, 0);

    // The smaller mip levels are built from the top level, so this has to follow the particles;
    // the higher pass number expresses that order.
    context->setPass(PE::kMipPass, false);
    context->setSortPriority(1);
    if (sRender* renderer = sRender::spInstance)
        renderer->buildMipChain(context, texture, nullptr, WaterParam::kRippleMipOutput, false, 0);
    context->popTag();
}
