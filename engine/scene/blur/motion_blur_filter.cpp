/*
 * Blurs the picture along per-pixel velocities. prepareDraw builds the work targets when a
 * resolution setting changes, and draw then uses them in a fixed order: copy the picture to
 * mpTempTexture, write camera and object velocities to mpVelocityMap, and run mFeedbackNum + 1
 * blur passes. At full size the passes draw straight to the picture; at a reduced size they
 * alternate between two targets and a composite brings the result back. The passes share the
 * MotionBlurParam block, which is rewritten before each use, and the parameter slots borrowed on
 * the way are put back.
 */
#include "engine/scene/blur/motion_blur_filter.h"

#include "engine/app/unit/unit_manager.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/draw/draw_view.h"
#include "engine/render/execution/render_system.h"
#include "engine/scene/filter/filter_targets.h"

#include <cstring>

DV_DEFINE_CLASS(uMotionBlurFilter)

namespace {

// A texture handle's size as a pair, (0, 0) without one.
void motionTextureSize(const nDraw::Texture* texture, s32 out[2]) {
    // Callers divide by or scale with this pair, so a missing texture yields an empty rectangle
    // and not a stale size.
    out[0] = texture != nullptr ? static_cast<s32>(texture->getWidth()) : 0;
    out[1] = texture != nullptr ? static_cast<s32>(texture->getHeight()) : 0;
}

// The viewport on a target of `size`, scaled from the main target's `mainSize`.
void motionMapRect(const s32 viewport[4], const s32 mainSize[2], const s32 size[2], s32 out[4]) {
    // Each edge is taken as a fraction of the main target and then truncated: x 320 of 1280 is
    // 0.25, which is 240 on a 960-wide target. Both main sizes must be non-zero, since the
    // quotient is cast to an integer.
    const f32 w = static_cast<f32>(size[0]), h = static_cast<f32>(size[1]);
    const f32 mw = static_cast<f32>(mainSize[0]), mh = static_cast<f32>(mainSize[1]);
    out[0] = static_cast<s32>(w * (static_cast<f32>(viewport[0]) / mw));
    out[1] = static_cast<s32>(h * (static_cast<f32>(viewport[1]) / mh));
    out[2] = static_cast<s32>(w * (static_cast<f32>(viewport[2]) / mw));
    out[3] = static_cast<s32>(h * (static_cast<f32>(viewport[3]) / mh));
}

// The state is looked up by parameter index, so the slot passed in has to hold a depth-stencil
// state; the cast checks nothing.
void motionDepthState(cDraw* context, u32 parameter) {
    context->setDepthStencilState(
        reinterpret_cast<nDraw::DepthStencilState*>(context->param(parameter).value), 0);
}

// A parameter back to the block it held, or to its default block when it held none.
void motionRestoreBlock(cDraw* context, u32 parameter, const ShaderParamSlot& kept) {
    // An empty slot is written back as it was when there is no default to use, either because the
    // table is absent or because the index lies beyond mParamCount.
    if (kept.value != 0 || context->mpDefaultParams == nullptr || parameter >= context->mParamCount)
        context->setParameter(parameter, kept.value, kept.tag);
    else
        context->setParameter(parameter, context->mpDefaultParams[parameter].value,
                              context->mpDefaultParams[parameter].tag);
}

// Fills four words of a full-sized block and leaves the rest unwritten, so it suits programs that
// read the first row alone. A failed allocation skips the write.
void motionWriteFirstRow(cDraw* context, const f32 row[4]) {
    if (f32* block = allocFilterBlock(context, FilterParam::MotionBlurParam, MotionBlurParam::kBlockWords))
        std::memcpy(block, row, 4 * sizeof(f32));
}

} // namespace

// Scale of the colour work targets per axis. Setting 1 turns a width of 1920 into 1440 and setting
// 3 into 960; 0 and unlisted values keep full size.
f32 motionBlurScale(s32 resolution) {
    switch (resolution) {
    case 1:
        return 0.75f;
    case 2:
        return 0.6666667f;
    case 3:
        return 0.5f;
    default:
        return 1.0f;
    }
}

// Settings 1, 2 and 3 divide each axis by 2, 3 and 4; anything else, negatives included, gives 1,
// so the result can be used as a divisor without a zero check.
u32 motionBlurVelocityDivisor(s32 velocityResolution) {
    return velocityResolution >= 1 && velocityResolution <= 3 ? static_cast<u32>(velocityResolution) + 1 : 1;
}

// Later passes weigh less, in proportion to 1 / (iteration + 1), and dividing by the harmonic sum
// makes the weights of a whole run add up to 0.25. With feedbackNum 1 the sum is 1.5, so the two
// passes get 0.1667 and 0.0833.
f32 motionBlurWeight(u32 iteration, u32 feedbackNum) {
    f32 sum = 0.0f;
    for (u32 k = 1; k <= feedbackNum + 1; ++k)
        sum += 1.0f / static_cast<f32>(k);
    return 0.25f / (static_cast<f32>(iteration + 1) * sum);
}

uMotionBlurFilter::uMotionBlurFilter() {
    mPriority = 2;
}

uMotionBlurFilter::~uMotionBlurFilter() {
    releaseTargets();
}

// Shared by the destructor and prepareDraw, so a target added to the class has to be released here
// to be covered in both places.
void uMotionBlurFilter::releaseTargets() {
    releaseTarget(mpVelocityDepth);
    releaseTarget(mpVelocityMap);
    releaseTarget(mpTempTexture);
    releaseTarget(mpBlurTempTexture);
}

// Edits write straight into the fields and trigger nothing; a changed resolution takes effect when
// prepareDraw next compares it with the applied value. The targets are listed as transient because
// they are rebuilt from the settings.
void uMotionBlurFilter::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    namespace PA = PropertyAttribute;
    auto group = [&](const char* name) {
        list->append(DvProperty::makeStructural(this, PT::Group, name, PA::Transient));
    };
    uFilter::registerProperties(list);
    group("Common");
    list->append(DvProperty(this, "mStretchBlur", PT::Bool, 0, &mStretchBlur));
    list->append(DvProperty(this, "mCameraBlur", PT::Bool, 0, &mCameraBlur));
    list->append(DvProperty(this, "mMedianBlur", PT::Bool, 0, &mMedianBlur));
    list->append(DvProperty(this, "mDepthLimit", PT::F32, 0, &mDepthLimit));
    list->append(DvProperty(this, "mFeedbackNum", PT::U32, 0, &mFeedbackNum));
    list->append(DvProperty(this, "mSampleLevel", PT::S32, 0, &mSampleLevel));
    list->append(DvProperty(this, "mResolution", PT::S32, 0, &mResolution));
    list->append(DvProperty(this, "mVelocityResolution", PT::S32, 0, &mVelocityResolution));
    group("Camera Blur");
    list->append(DvProperty(this, "mFBLimit", PT::F32, 0, &mFBLimit));
    list->append(DvProperty(this, "mFBScale", PT::F32, 0, &mFBScale));
    list->append(DvProperty(this, "mFBDepthBias", PT::F32, 0, &mFBDepthBias));
    group("Object Blur");
    list->append(DvProperty(this, "mOBLimit", PT::F32, 0, &mOBLimit));
    list->append(DvProperty(this, "mSBScale", PT::F32, 0, &mSBScale));
    list->append(DvProperty(this, "mSBDepthBias", PT::F32, 0, &mSBDepthBias));
    list->append(DvProperty::makeStructural(this, PT::GroupEnd, "", PA::Transient));
    group("TempTexture");
    list->append(DvProperty(this, "mpVelocityMap", PT::ClassRef, PA::Transient, &mpVelocityMap));
    list->append(DvProperty(this, "mpTempTexture", PT::ClassRef, PA::Transient, &mpTempTexture));
    list->append(DvProperty(this, "mpBlurTempTexture", PT::ClassRef, PA::Transient, &mpBlurTempTexture));
}

void uMotionBlurFilter::prepareDraw() {
    if (mResolution == mAppliedResolution && mVelocityResolution == mAppliedVelocityResolution)
        return;
    // Recorded together with the rebuild because draw picks its path from mAppliedResolution: a
    // setting edited afterwards must not select a path whose targets do not exist yet.
    mAppliedResolution = mResolution;
    mAppliedVelocityResolution = mVelocityResolution;
    releaseTargets();

    const sRender* render = sRender::spInstance;
    const Int2 screen = filterScreenSize();
    const u32 sw = static_cast<u32>(screen.x), sh = static_cast<u32>(screen.y);
    const f32 s = motionBlurScale(mResolution);
    const u32 q = motionBlurVelocityDivisor(mVelocityResolution);
    nDraw::Scene* primary = render != nullptr ? render->mpPrimaryScene : nullptr;

    // The 10-bit format is chosen only if the render system reports it as blendable; without that
    // bit, or without a render system, the map is plain ARGB and shares nothing.
    const bool blendable10 =
        render != nullptr && (render->mBlendTargetFormats & FilterTarget::kBlendableRGB10A2) != 0;
    nDraw::Texture* share = blendable10 && primary != nullptr ? primary->getPassResult(21) : nullptr;
    mpVelocityMap = new (size_t{16}) nDraw::Texture(
        sw / q, sh / q, 1, 1, blendable10 ? FilterTarget::kFormatRGB10A2 : FilterTarget::kFormatARGB,
        FilterTarget::kUsageRenderTarget, FilterTarget::kFlagScreenRelative, share, nullptr);
    // A reduced velocity map needs a depth buffer of its own size, as a colour target and its
    // depth view must match. At setting 0 draw binds the scene's depth instead.
    if (mVelocityResolution != 0)
        mpVelocityDepth =
            new (size_t{16}) nDraw::Texture(kOwner, "TempD", sw / q, sh / q, 1, 1,
                                            MotionBlurParam::kFormatDepth, MotionBlurParam::kUsageDepth, 0);

    // The work copy holds the filter pass's picture: an 8-bit sRGB one kept in 8 linear bits would
    // lose its darks (a code of 16 comes back as 13), so it stays sRGB even in the 16-bit HDR mode.
    const bool hdr16 = primary != nullptr && primary->mColorType == 2;
    const nDraw::Texture* picture = primary != nullptr ? primary->getPassResult(21) : nullptr;
    const bool srgbPicture = picture != nullptr && picture->mSRGB != 0;
    // While mGammaCorrectRead is on, a linear 16-bit picture is the one case that takes plain
    // ARGB; with it off, plain ARGB is used for each picture. Without a render system the sRGB
    // format results.
    const u32 format = (!hdr16 || srgbPicture) && (render == nullptr || render->mGammaCorrectRead)
                           ? FilterTarget::kFormatARGBsRGB
                           : FilterTarget::kFormatARGB;
    // Truncated to whole pixels: 1366 at scale 0.75 is 1024.5 and becomes 1024.
    const u32 tw = static_cast<u32>(s * static_cast<f32>(sw));
    const u32 th = static_cast<u32>(s * static_cast<f32>(sh));
    mpTempTexture = makeNamedTarget(kOwner, "Temp", tw, th, format, FilterTarget::kFlagScreenRelative);
    // The second colour target exists only at a reduced setting, where the blur passes swap source
    // and target.
    if (mResolution != 0)
        mpBlurTempTexture =
            makeNamedTarget(kOwner, "Tmp2", tw, th, format, FilterTarget::kFlagScreenRelative);
}

// Draws the units into the velocity map that draw has bound, with the culling frustum cut off at
// mDepthLimit so that units beyond it can be skipped. Expects the object row to be in
// MotionBlurParam already.
void uMotionBlurFilter::drawObjectVelocities(cDraw* context) {
    const ShaderParamSlot kept = context->param(FilterParam::FrustumPlanes);
    const Matrix44& p = *context->getProjectionMatrix();
    // Projects the view-space point at z = -mDepthLimit and divides by w to get its depth. For
    // near 1, far 101 and limit 10, m[2][2] and m[3][2] are -1.01 and m[2][3] is -1, so the
    // divisor is 10 and z is (10.1 - 1.01) / 10 = 0.909.
    const f32 divisor = -mDepthLimit * p.m[2][3] + p.m[3][3];
    const f32 z = divisor != 0.0f ? (-mDepthLimit * p.m[2][2] + p.m[3][2]) / divisor : 0.0f;
    // The clip box with its far face moved to depth z, back into the world.
    Matrix44 shorten = identityMatrix();
    // Scaling clip z by this depth leaves a near face at 0 in place and pulls the far face from 1
    // to z.
    shorten.m[2][2] = z;
    if (f32* planes = allocFilterBlock(context, FilterParam::FrustumPlanes, kFrustumBlockWords))
        buildFrustumPlanes(planes, multiply(shorten, *context->getInverseViewProjectionMatrix()),
                           isMirroredProjection(p));
    if (sUnit* units = sUnit::mpInstance)
        units->draw(context);
    // Without this, later drawing would be culled against the shortened frustum.
    motionRestoreBlock(context, FilterParam::FrustumPlanes, kept);
}

// Records the whole effect. prepareDraw has to have run first, since nothing is drawn until
// mpTempTexture exists.
void uMotionBlurFilter::draw(cDraw* context) {
    nDraw::Scene* scene = context->mpScene;
    if (scene == nullptr || mpTempTexture == nullptr)
        return;
    nDraw::Texture* depthTexture = sceneDepthTexture(scene);
    nDraw::Texture* copy21 = scene->getPassResult(21);
    // Tested before anything is set on the context, so leaving here needs no restoring.
    if (depthTexture == nullptr || scene->getPassResult(6) == nullptr)
        return;
    // Reduced targets come in pairs; half a pair has nowhere to blur into.
    if (mAppliedResolution != 0 && mpBlurTempTexture == nullptr)
        return;
    using namespace MotionBlurParam;

    // With camera blur off the previous view-projection makes the camera's motion; with it on the
    // current matrices stand in, so that only the objects' velocities move pixels.
    const ShaderParamSlot keptPrevious = context->param(FilterParam::PrevViewMatrices);
    // The block holds three matrices of 16 words: view-projection, view, projection. With the
    // current ones in it, the reprojection built below is the inverse view-projection times
    // itself, an identity, so a still point gets no camera velocity.
    if (mCameraBlur) {
        if (f32* block = allocFilterBlock(context, FilterParam::PrevViewMatrices, 48)) {
            std::memcpy(block, context->getViewProjectionMatrix(), 16 * sizeof(f32));
            std::memcpy(block + 16, context->getViewMatrix(), 16 * sizeof(f32));
            std::memcpy(block + 32, context->getProjectionMatrix(), 16 * sizeof(f32));
        }
    }

    s32 v[4];
    std::memcpy(v, context->mTarget.viewport, sizeof v);
    const Int2 main = sceneTargetSize(scene, filterScreenSize());
    const s32 mainSize[2] = {main.x, main.y};
    s32 tempSize[2];
    motionTextureSize(mpTempTexture, tempSize);
    s32 tempRect[4];
    motionMapRect(v, mainSize, tempSize, tempRect);
    // Truncation can lose a row when both sizes agree, for example 719 for 720, and the copy would
    // then be slightly rescaled. Heights further apart, such as 360 for 720, are real reductions
    // and stay.
    if (tempRect[3] != v[3] && tempRect[3] >= v[3] - 1 && tempRect[3] <= v[3] + 1)
        tempRect[3] = v[3];
    const f32 inverseLimit = inverseRange(mDepthLimit);

    // The source copy, inside its own branch.
    selectPass(context);
    setFilterRenderState(context);
    // Taken before the work target is bound; the pass then samples this copy while it draws into
    // mpTempTexture.
    context->copyToTextureFull(copy21, 0, 0);
    context->pushTag(1, "MotionBlurSource");
    context->setPass(23, false);
    context->setSortPriority(0);
    const f32 sourceRow[4] = {inverseLimit, mFBDepthBias * inverseLimit, mFBLimit, mFBScale};
    motionWriteFirstRow(context, sourceRow);
    bindFilterTarget(context, mpTempTexture);
    context->setTexture(FilterParam::FilterTexture0, copy21);
    context->setTexture(FilterParam::FilterDepthTexture, depthTexture);
    context->setTechnique(FilterParam::kGenericTechnique, 0);
    context->setParameterEntry(FilterParam::FilterProgram, kProgramSource);
    context->setPassState(FilterParam::BlendOpaque);
    motionDepthState(context, FilterParam::FilterDepthState);
    // The mapped viewport first, so the bands cleared are those around the copy on this target; on
    // a reduced target the picture's own viewport would leave an earlier frame there for the blur.
    context->setViewport(tempRect);
    const f32 clearColour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    context->clearOutsideViewport(15, clearColour, 1.0f, 0);
    drawFilterQuad(context, tempRect, v, mainSize);
    context->popTag();

    // The camera's velocity from depth, then the units' own.
    context->pushTag(32, "Velocity");
    if (f32* block = allocFilterBlock(context, FilterParam::MotionBlurParam, kBlockWords)) {
        block[0] = inverseLimit;
        block[1] = mFBDepthBias * inverseLimit;
        block[2] = mFBLimit;
        block[3] = 4.0f * mFBScale;
        // Reprojection takes a current clip position to the world and on to the previous clip
        // space, in row-vector order. If no previous matrices are available the current one stands
        // in, which again means no camera motion.
        const f32* previous = context->block(FilterParam::PrevViewMatrices);
        const Matrix44 previousViewProjection =
            previous != nullptr && constantDefaults(context, FilterParam::PrevViewMatrices, 16) != nullptr
                ? *reinterpret_cast<const Matrix44*>(previous)
                : *context->getViewProjectionMatrix();
        const Matrix44 reprojection =
            multiply(*context->getInverseViewProjectionMatrix(), previousViewProjection);
        std::memcpy(block + 4, &reprojection, 16 * sizeof(f32));
    }
    context->setPass(1, false);
    context->setSortPriority(0);
    nDraw::DepthStencilView* velocityDepth = nullptr;
    // Uses the map's own depth when it has a view, else the scene's, which fits the full-size map.
    if (mpVelocityDepth != nullptr && mpVelocityDepth->mViewCount > 0 &&
        mpVelocityDepth->mpDepthStencilViews != nullptr)
        velocityDepth = mpVelocityDepth->mpDepthStencilViews[0];
    else
        velocityDepth = scene->getPassTargets(21).depth;
    context->setRenderTarget(firstView(mpVelocityMap), velocityDepth, 0);
    context->setTechnique(FilterParam::kGenericTechnique, 1);
    context->setParameterEntry(FilterParam::FilterProgram, kProgramVelocity);
    context->setTexture(FilterParam::FilterDepthTexture, depthTexture);
    context->setPassState(FilterParam::BlendOpaque);
    motionDepthState(context, FilterParam::VelocityDepthState);
    context->setRasterizerState(
        reinterpret_cast<nDraw::RasterizerState*>(context->param(FilterParam::kRasterizer).value));
    s32 velocitySize[2];
    motionTextureSize(mpVelocityMap, velocitySize);
    s32 velocityRect[4];
    motionMapRect(v, mainSize, velocitySize, velocityRect);
    context->setViewport(velocityRect);
    drawFilterQuad(context, velocityRect, v, mainSize);
    // Written after the camera quad and before the units, so the quad keeps the camera's limits
    // and the units get the object ones.
    const f32 objectRow[4] = {inverseLimit, mSBDepthBias * inverseLimit, mOBLimit, mSBScale};
    motionWriteFirstRow(context, objectRow);
    // With mStretchBlur off the map holds the camera's velocity alone.
    if (mStretchBlur)
        drawObjectVelocities(context);
    context->popTag();
    // Pairs with the last popState; the reduced branch pops and pushes once in between, so the
    // depth stays balanced on both paths.
    context->pushState(false);

    // Only a sample level of exactly 1 picks the plain programs; 0, 2 or anything else picks the
    // high ones.
    const u32 variant = mSampleLevel == 1 ? (mMedianBlur ? kProgramBlurMedian : kProgramBlur)
                                          : (mMedianBlur ? kProgramBlurHighMedian : kProgramBlurHigh);
    // Each pass takes a fresh block because its weight differs. Only word 3 is written here.
    auto writeWeight = [&](u32 j) {
        if (f32* block = allocFilterBlock(context, FilterParam::MotionBlurParam, kBlockWords))
            block[3] = motionBlurWeight(j, mFeedbackNum);
    };
    if (mAppliedResolution != 0) {
        context->setParameterEntry(FilterParam::FilterProgramB, kProgramReduced);
        context->setTexture(FilterParam::FilterTexture2, mpVelocityMap);
        context->setPassState(FilterParam::BlendOpaque);
        motionDepthState(context, FilterParam::FilterDepthState);
        nDraw::Texture* written = mpTempTexture;
        // Source and target swap on each pass, so no texture is read while being drawn to. With
        // mFeedbackNum 2 the writes go to Tmp2, Temp, Tmp2, and `written` remembers which one
        // holds the final result.
        for (u32 j = 0; j <= mFeedbackNum; ++j) {
            nDraw::Texture* target = j % 2 == 0 ? mpBlurTempTexture : mpTempTexture;
            nDraw::Texture* source = j % 2 == 0 ? mpTempTexture : mpBlurTempTexture;
            writeWeight(j);
            bindFilterTarget(context, target);
            context->setTexture(FilterParam::FilterTexture0, source);
            context->setTechnique(FilterParam::kGenericTechnique, 0);
            context->setParameterEntry(FilterParam::FilterProgram, variant);
            context->setViewport(tempRect);
            drawFilterQuad(context, tempRect, tempRect, tempSize);
            written = target;
        }
        // Drops the state of the reduced passes before the composite and saves again for the
        // closing pop.
        context->popState(false);
        context->pushState(false);
        context->setRenderTarget(scene->getRenderTarget(21, 0), scene->getPassTargets(21).depth, 0);
        context->setTexture(FilterParam::FilterTexture0, written);
        context->setPassState(FilterParam::BlendComposite);
        motionDepthState(context, FilterParam::FilterDepthState);
        context->setParameterEntry(FilterParam::FilterProgram, kProgramComposite);
        context->setTechnique(FilterParam::kGenericTechnique, 0);
        context->setViewport(v);
        // The viewport is given relative to the main size although the source is smaller; as
        // fractions they agree, 640 of 1280 being the same half as 480 of 960.
        drawFilterQuad(context, v, v, mainSize);
    } else {
        resetParameter(context, FilterParam::FilterProgramB);
        // This branch binds no target of its own and draws into the one in force after the
        // velocity tag is popped.
        for (u32 j = 0; j <= mFeedbackNum; ++j) {
            // The first pass reads the source copy made above. Later ones copy the picture again
            // first, so each blurs the result of the one before: mFeedbackNum 2 gives three passes
            // and two copies.
            if (j > 0)
                context->copyToTextureFull(mpTempTexture, 0, 0);
            writeWeight(j);
            context->setTexture(FilterParam::FilterTexture0, mpTempTexture);
            context->setTexture(FilterParam::FilterTexture2, mpVelocityMap);
            context->setPassState(FilterParam::BlendOpaque);
            motionDepthState(context, FilterParam::FilterDepthState);
            context->setTechnique(FilterParam::kGenericTechnique, 0);
            context->setParameterEntry(FilterParam::FilterProgram, variant);
            context->setViewport(v);
            drawFilterQuad(context, v, v, mainSize);
        }
    }
    context->popState(false);
    // Gives later users the real previous matrices back. The early returns all come before the
    // swap; one added after it would have to restore the slot too.
    motionRestoreBlock(context, FilterParam::PrevViewMatrices, keptPrevious);
}
