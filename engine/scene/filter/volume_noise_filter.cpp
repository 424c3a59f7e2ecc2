/*
 * Drifts a lookup offset through a volume noise texture and, for one of the two filters here,
 * draws the result over the picture. Each step adds camera travel and a steady drift to the
 * offset, using one shared function for both filters. The drawing filter closes a loop: its draw
 * stores the eye position, and the next step compares it with the one before, so camera motion
 * shows one step late. Its draw then binds the picture, the depth and the noise, and sends its
 * settings as a block of sixteen floats. The fog filter only loads, lists and drifts.
 */
#include "engine/scene/filter/volume_noise_filter.h"

#include "engine/app/resource/resource_manager.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/scene/blur/blur_filter.h"
#include "engine/scene/filter/filter_targets.h"

#include <cstring>

DV_DEFINE_CLASS(uVolumeNoiseFilter)
DV_DEFINE_CLASS(uNoiseFogFilter)

namespace {

// With a move scale of 1 and a time step of 1, 1280 units of camera travel shift the offset by 1.
constexpr f32 kNoiseCameraScale = 1.0f / 1280.0f;

// Takes the pointer by reference and clears it, so a second call does nothing.
void releaseNoiseTexture(rTexture*& texture) {
    if (texture != nullptr)
        cResource::release(texture);
    texture = nullptr;
}

// The properties both noise filters list in this order.
void appendNoiseDrift(DvPropertyList* list, DvObject* owner, Vector3* offset, Vector4* direction, f32* speed,
                      f32* moveScale) {
    using PT = PropertyType;
    // Both filters own these members separately, so the addresses come in as arguments along with
    // the object the properties belong to. Changing the order here changes it for both.
    list->append(DvProperty(owner, "mUVWOffset", PT::Vector3, 0x10000, offset));
    list->append(DvProperty(owner, "mDirection", PT::Vector4, 0, direction));
    list->append(DvProperty(owner, "mSpeed", PT::F32, 0, speed));
    list->append(DvProperty(owner, "mMoveScale", PT::F32, 0, moveScale));
}

} // namespace

void driftNoiseOffset(Vector3& offset, const Vector4& direction, f32 speed, f32 moveScale, f32 dt,
                      Vector3& previousEye, const Vector3& eye) {
    // Walks x, y and z as an array, which relies on the three lying next to each other in Vector3.
    f32* o = &offset.x;
    const f32 moved[3] = {eye.x - previousEye.x, eye.y - previousEye.y, eye.z - previousEye.z};
    const f32 drift[3] = {direction.x, direction.y, direction.z};
    // For example, 128 units along x with scale 1 and a time step of 1 add 0.1 to the first
    // component.
    for (u32 a = 0; a < 3; ++a)
        o[a] += moved[a] * kNoiseCameraScale * moveScale * dt;
    // The direction is not normalised, so a vector twice as long drifts twice as fast; its fourth
    // component is ignored.
    for (u32 a = 0; a < 3; ++a)
        o[a] += drift[a] * speed * dt;
    // No modulo: the value jumps to the other end.
    for (u32 a = 0; a < 3; ++a)
        if (o[a] > 1.0f)
            o[a] = -1.0f;
    // Runs after the upper test and does not undo it: 1.2 has become exactly -1, which is not
    // below -1 and stays. Values of exactly 1 or -1 are also kept.
    for (u32 a = 0; a < 3; ++a)
        if (o[a] < -1.0f)
            o[a] = 1.0f;
    // Written last, since the travel above needs the old position; the next move then counts only
    // new movement.
    previousEye = Vector3{eye.x, eye.y, eye.z, 0.0f};
}

// The caller keeps the returned reference and gives it up in its destructor. Null comes back
// without a resource system, when the load fails or when the resource is of another kind.
rTexture* loadVolumeNoiseTexture() {
    sResource* resources = sResource::mpInstance;
    if (resources == nullptr)
        return nullptr;
    cResource* resource =
        resources->create(&rTexture::sDTI, uVolumeNoiseFilter::kNoiseTexturePath, ResourceLoadFlag::LoadNow);
    return resource != nullptr && resource->isKindOf(&rTexture::sDTI) ? static_cast<rTexture*>(resource)
                                                                      : nullptr;
}

// ---- uVolumeNoiseFilter ----

uVolumeNoiseFilter::uVolumeNoiseFilter() {
    mPriority = kDefaultPriority;
    mpVolumeNoiseTexture = loadVolumeNoiseTexture();
}

uVolumeNoiseFilter::~uVolumeNoiseFilter() {
    releaseNoiseTexture(mpVolumeNoiseTexture);
}

// The two eye positions are left out of the list, as they are working state and not settings.
void uVolumeNoiseFilter::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    uFilter::registerProperties(list);
    list->append(DvProperty::makeStructural(this, PT::Group, "Volume Noise", PropertyAttribute::Transient));
    list->append(DvProperty(this, "mBlendStateType", PT::U32, 0, &mBlendStateType));
    list->append(DvProperty(this, "mpVolumeNoiseTexture", "resource", &mpVolumeNoiseTexture));
    list->append(DvProperty(this, "mColor", PT::Vector4, 0, &mColor));
    list->append(DvProperty(this, "mTexScale", PT::F32, 0, &mTexScale));
    list->append(DvProperty(this, "mBias", PT::F32, 0, &mBias));
    list->append(DvProperty(this, "mEaseCurve", PT::EaseCurve, 0, &mEaseCurve));
    list->append(DvProperty(this, "mDepthCenter", PT::F32, 0, &mDepthCenter));
    appendNoiseDrift(list, this, &mUVWOffset, &mDirection, &mSpeed, &mMoveScale);
}

void volumeNoiseConstants(const uVolumeNoiseFilter& filter, f32 out[VolumeNoiseParam::kBlockWords]) {
    // The size is spelt out because an array parameter is really a pointer, so sizeof out would
    // not give the block's 64 bytes.
    std::memset(out, 0, sizeof(f32) * VolumeNoiseParam::kBlockWords);
    const Vector4& c = filter.mColor;
    const Vector3& o = filter.mUVWOffset;
    const f32 rows[12] = {
        c.x, c.y, c.z, c.w, o.x, o.y, o.z, filter.mTexScale, filter.mBias, filter.mDepthCenter, 0.0f, 0.0f};
    // Copies 12 floats, the first three rows; the last two of them are fixed zeros after the depth
    // centre.
    std::memcpy(out, rows, sizeof rows);
    // The curve fills the fourth row from word 12. Its three coefficients leave word 15 at the 0
    // set above.
    filter.mEaseCurve.coefficients(out + 12);
}

void uVolumeNoiseFilter::move() {
    // mLastEye comes from the latest draw. Several moves without a draw between them see no camera
    // travel after the first and add only the steady drift.
    driftNoiseOffset(mUVWOffset, mDirection, mSpeed, mMoveScale, mDeltaTime, mPreviousEye, mLastEye);
}

void uVolumeNoiseFilter::draw(cDraw* context) {
    nDraw::Scene* scene = context->mpScene;
    // Returns before the push, so the push and pop stay paired. The eye position is not refreshed
    // either.
    if (scene == nullptr)
        return;
    // The blend choice is the blur's table; the state is put back after the quad.
    context->pushState(false);
    setFilterAlphaTestOff(context);
    selectPass(context);
    setBlurBlendState(context, mBlendStateType);
    // The settings reach the program through its own block; the blend lays its colour over.
    context->setTechnique(FilterParam::kGenericTechnique, 0);
    context->setParameterEntry(FilterParam::FilterProgram, VolumeNoiseParam::kProgram);
    // The block may be refused; the constants are then not written, but the quad is still drawn.
    if (f32* block = allocFilterBlock(context, VolumeNoiseParam::kBlock, VolumeNoiseParam::kBlockWords))
        volumeNoiseConstants(*this, block);
    // Picture, scene depth and noise go to three separate slots. A missing noise texture is bound
    // as null, so the slot does not keep an earlier one.
    context->setTexture(FilterParam::FilterTexture0, scene->getPassResult(drawPass()));
    context->setTexture(FilterParam::FilterDepthTexture, sceneDepthTexture(scene));
    context->setTexture(FilterParam::VolumeTexture,
                        mpVolumeNoiseTexture != nullptr ? mpVolumeNoiseTexture->getTexture() : nullptr);
    s32 V[4];
    // A local copy, so the same rectangle serves as the viewport and as both rectangles of the
    // quad.
    std::memcpy(V, context->mTarget.viewport, sizeof V);
    const Int2 main = sceneTargetSize(scene, filterScreenSize());
    const s32 S[2] = {main.x, main.y};
    context->setViewport(V);
    drawFilterQuad(context, V, V, S);
    // Kept for the next move(). Without an eye position the old one stays, which that move reads
    // as a camera standing still.
    if (const Vector4* eye = context->getEyePosition())
        mLastEye = Vector3{eye->x, eye->y, eye->z, 0.0f};
    context->popState(false);
}

// ---- uNoiseFogFilter ----

uNoiseFogFilter::uNoiseFogFilter() {
    mPriority = kDefaultPriority;
    mpVolumeNoiseTexture = loadVolumeNoiseTexture();
}

uNoiseFogFilter::~uNoiseFogFilter() {
    releaseNoiseTexture(mpVolumeNoiseTexture);
}

// Shares the noise and drift settings with the volume noise filter, but has depth and height
// ranges where the other has a blend choice, a curve and a depth centre.
void uNoiseFogFilter::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    namespace PA = PropertyAttribute;
    uFilter::registerProperties(list);
    list->append(DvProperty::makeStructural(this, PT::Group, "Volume Noise", PA::Transient));
    list->append(DvProperty(this, "mpVolumeNoiseTexture", "resource", &mpVolumeNoiseTexture));
    list->append(DvProperty(this, "mColor", PT::Vector4, 0, &mColor));
    list->append(DvProperty(this, "mTexScale", PT::F32, 0, &mTexScale));
    list->append(DvProperty(this, "mBias", PT::F32, 0, &mBias));
    appendNoiseDrift(list, this, &mUVWOffset, &mDirection, &mSpeed, &mMoveScale);
    list->append(DvProperty::makeStructural(this, PT::Group, "Depth", PA::Transient));
    list->append(DvProperty(this, "mDepthStart", PT::F32, 0, &mDepthStart));
    list->append(DvProperty(this, "mDepthEnd", PT::F32, 0, &mDepthEnd));
    list->append(DvProperty::makeStructural(this, PT::Group, "Height", PA::Transient));
    list->append(DvProperty(this, "mHeightStart", PT::F32, 0, &mHeightStart));
    list->append(DvProperty(this, "mHeightEnd", PT::F32, 0, &mHeightEnd));
}

void uNoiseFogFilter::move() {
    // Both eye positions start at 0 and stay equal, so mMoveScale has no effect although it
    // defaults to 1. By default z gains 0.001 per unit of time and jumps to -1 after about 1000
    // units.
    driftNoiseOffset(mUVWOffset, mDirection, mSpeed, mMoveScale, mDeltaTime, mPreviousEye, mLastEye);
}
