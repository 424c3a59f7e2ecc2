/*
 * Distorts the scene picture with drifting volume noise, limited by depth and height ranges. move
 * advances the noise offset from direction, speed and camera positions; draw then copies the
 * picture, picks a haze source, uploads ranges and offset, and draws one quad. The two share
 * mUVWOffset and mCamera: draw stores the camera position at its end, and the next move reads it.
 * The constructor loads the noise texture, and the destructor releases it together with the haze
 * source.
 */
#include "engine/scene/filter/haze_filter.h"

#include "engine/core/reflection/property_list.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/scene/filter/filter_targets.h"
#include "engine/scene/filter/volume_noise_filter.h"

#include <cstring>

DV_DEFINE_CLASS(uHazeFilter)

uHazeFilter::uHazeFilter() {
    mPriority = kDefaultPriority;
    mpVolumeNoiseTexture = loadVolumeNoiseTexture();
}

uHazeFilter::~uHazeFilter() {
    if (mpVolumeNoiseTexture != nullptr)
        cResource::release(mpVolumeNoiseTexture);
    if (mpHazeSrc != nullptr)
        cResource::release(mpHazeSrc);
}

void uHazeFilter::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    namespace PA = PropertyAttribute;
    uFilter::registerProperties(list);
    list->append(DvProperty::makeStructural(this, PT::Group, "Volume Noise", PA::Transient));
    list->append(DvProperty(this, "mpVolumeNoiseTexture", "resource", &mpVolumeNoiseTexture));
    list->append(DvProperty(this, "mpHazeSrc", "resource", &mpHazeSrc));
    list->append(DvProperty(this, "mNoiseTexScale", PT::F32, 0, &mNoiseTexScale));
    list->append(DvProperty(this, "mInvSrc", PT::Bool, 0, &mInvSrc));
    list->append(DvProperty(this, "mHazeScale", PT::F32, 0, &mHazeScale));
    list->append(DvProperty(this, "mUVWOffset", PT::Vector3, 0x10000, &mUVWOffset));
    list->append(DvProperty(this, "mDirection", PT::Vector4, 0, &mDirection));
    list->append(DvProperty(this, "mSpeed", PT::F32, 0, &mSpeed));
    list->append(DvProperty(this, "mMoveScale", PT::F32, 0, &mMoveScale));
    list->append(DvProperty::makeStructural(this, PT::Group, "Depth&Height", PA::Transient));
    list->append(DvProperty(this, "mSrcZ", PT::Bool, 0, &mSrcZ));
    list->append(DvProperty::makeStructural(this, PT::Group, "Depth", PA::Transient));
    list->append(DvProperty(this, "mDepthStart", PT::F32, 0, &mDepthStart));
    list->append(DvProperty(this, "mDepthEnd", PT::F32, 0, &mDepthEnd));
    list->append(DvProperty::makeStructural(this, PT::Group, "Height", PA::Transient));
    list->append(DvProperty(this, "mHeightStart", PT::F32, 0, &mHeightStart));
    list->append(DvProperty(this, "mHeightEnd", PT::F32, 0, &mHeightEnd));
}

void uHazeFilter::move() {
    // mCamera here is the position stored by the most recent completed draw, so the camera's part
    // in the drift follows what was last drawn.
    driftNoiseOffset(mUVWOffset, mDirection, mSpeed, mMoveScale, mDeltaTime, mPreviousCamera, mCamera);
}

void uHazeFilter::draw(cDraw* context) {
    using namespace HazeParam;
    nDraw::Scene* scene = context->mpScene;
    // The depth texture is required even when mSrcZ is off. Returning before pushState keeps the
    // state stack balanced, and mCamera keeps its old value.
    if (scene == nullptr || sceneDepthTexture(scene) == nullptr)
        return;
    context->pushState(false);
    setFilterRenderState(context);
    selectPass(context);
    nDraw::Texture* copy = scene->getPassResult(kCopyPass);
    // The picture is copied before the quad overwrites the target, because the program reads its
    // colour from this copy.
    context->copyToTextureFull(copy, 0, 0);
    const Int2 main = sceneTargetSize(scene, filterScreenSize());

    context->setTechnique(FilterParam::kGenericTechnique, 0);
    context->setParameterEntry(FilterParam::FilterProgram, mInvSrc ? kInvertedSource : kSource);
    if (mSrcZ) {
        // This replaces the program chosen just above, so mInvSrc has no effect while mSrcZ is on,
        // and mpHazeSrc is not bound either.
        context->setParameterEntry(FilterParam::FilterProgram, kDepthSource);
        context->setTexture(FilterParam::FilterDepthTexture, sceneDepthTexture(scene));
    } else {
        context->setTexture(FilterParam::FilterTexture2,
                            mpHazeSrc != nullptr ? mpHazeSrc->getTexture() : nullptr);
    }
    context->setTexture(FilterParam::VolumeTexture,
                        mpVolumeNoiseTexture != nullptr ? mpVolumeNoiseTexture->getTexture() : nullptr);
    if (f32* block = allocFilterBlock(context, kHazeBlock, kHazeWords)) {
        block[0] = mDepthStart;
        // The inverse length is uploaded so that the shader can multiply instead of divide. A
        // start of 10 and an end of 60 give 0.02; equal values give 0.
        block[1] = inverseRange(mDepthEnd - mDepthStart);
        block[2] = mHeightStart;
        block[3] = inverseRange(mHeightEnd - mHeightStart);
        block[4] = mUVWOffset.x;
        block[5] = mUVWOffset.y;
        block[6] = mUVWOffset.z;
        block[7] = mNoiseTexScale;
        block[8] = mHazeScale;
    }
    context->setTexture(FilterParam::FilterTexture0, copy);
    setFilterRenderState(context);

    s32 V[4];
    // The viewport serves as both destination and source rectangle, so each pixel samples its own
    // place in the copy before the distortion is applied.
    std::memcpy(V, context->mTarget.viewport, sizeof V);
    const s32 size[2] = {main.x, main.y};
    context->setViewport(V);
    drawFilterQuad(context, V, V, size);
    // The translation row of the inverse view matrix is the camera's world position. Without a
    // matrix the last known position stays in place for the next move.
    if (const Matrix44* inverseView = context->getInverseViewMatrix())
        mCamera = Vector3{inverseView->m[3][0], inverseView->m[3][1], inverseView->m[3][2], 0.0f};
    context->popState(false);
}
