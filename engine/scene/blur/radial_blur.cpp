/*
 * Smears the scene picture toward or away from a centre point, given on the screen or projected
 * from a world position. The filter unit owns one settings record together with its work targets,
 * and its draw hands that record to drawRadialBlur. There an optional one-pixel visibility pass
 * runs first, placeRadialBlur then turns the settings into a centre, fade and width, the pass
 * picture is copied (and redrawn into the linear target if there is one), and a final quad samples
 * that copy back into the pass. Every step depends on the viewport saved at the start, because the
 * earlier steps bind other targets.
 */
#include "engine/scene/blur/radial_blur.h"

#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/execution/render_system.h"
#include "engine/scene/blur/blur_filter.h"
#include "engine/scene/filter/filter_targets.h"

#include <algorithm>
#include <cmath>
#include <cstring>

DV_DEFINE_CLASS(uRadialBlurFilter)

namespace {

// Parameters and entries of the radial blur.
constexpr u32 kRadialOcclusionBlock = 657;
constexpr u32 kRadialScreenBlock = DrawParam::kScreenBlock;
constexpr u32 kRadialOcclusionDepth = 902;
constexpr u32 kRadialOcclusionTexture = 845;
constexpr u32 kRadialBlock = 667;
constexpr u32 kRadialBlockWords = 12;
constexpr u32 kRadialTechnique = 2691;
constexpr u32 kRadialVisibilitySelector = 1903;
constexpr u32 kRadialVisibilityProgram = 1970;
// Each switch is listed with one of its entries. Writing the switch's own number into it picks the
// other choice, so kRadialAlphaSwitch set to itself means off, while kRadialBlendSwitch set to
// itself means blended.
constexpr u32 kRadialOcclusionSwitch = 1971, kRadialOcclusionOn = 1972;
constexpr u32 kRadialAlphaSwitch = 1981, kRadialAlphaOn = 1982;
constexpr u32 kRadialWidthSwitch = 1979, kRadialWidthOn = 1980;
constexpr u32 kRadialBlendSwitch = 1977, kRadialOpaque = 1978;
constexpr u32 kRadialMaskSwitch = 1975, kRadialNoMask = 1976;
constexpr u32 kRadialAverageSwitch = 1973, kRadialPlain = 1974;
constexpr u32 kRadialSampler = 362;
// Upper bound for the sample count, which serves both as the shader variant and as the divisor of
// the averaging modes, so the two have to use the same capped value.
constexpr u32 kRadialMaxSamples = 15;

// (p, 1) times the row-vector matrix.
Vector4 radialProject(const Matrix44& m, f32 x, f32 y, f32 z) {
    // w is returned undivided: placeRadialBlur has to handle a w of 0 and points behind the eye
    // before it can form screen coordinates.
    Vector4 out;
    out.x = x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0] + m.m[3][0];
    out.y = x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1] + m.m[3][1];
    out.z = x * m.m[0][2] + y * m.m[1][2] + z * m.m[2][2] + m.m[3][2];
    out.w = x * m.m[0][3] + y * m.m[1][3] + z * m.m[2][3] + m.m[3][3];
    return out;
}

// The fade of a window that is full up to `start` and gone from `end` (nothing from `start` on when
// the window is empty).
f32 radialWindow(f32 fade, f32 at, f32 start, f32 end) {
    // Linear between the two ends: fade 1 at 0.75 in a window from 0.5 to 1 gives 0.5. Beyond
    // `end` the formula would turn negative, so callers set the fade to 0 before passing such a
    // value.
    if (at <= start)
        return fade;
    return end > start ? fade * (end - at) / (end - start) : 0.0f;
}

} // namespace

// ---- the settings record ----

void RadialBlurParam::reset() {
    // Restores the defaults of the fields listed here only. mFadeAxis, the angle and edge fade
    // ranges and the two work target pointers keep what they hold.
    mCenter = Vector4{0.5f, 0.5f, 0.0f, 0.0f};
    mWPos = Vector3{};
    mColor = Vector4{1.0f, 1.0f, 1.0f, 1.0f};
    lt = Float2{0.0f, 0.0f};
    rb = Float2{1.0f, 1.0f};
    mMode = 0;
    mSamples = 15;
    mBlendStateType = 0;
    mUseMaskRect = 1;
    mBlurStart = 1.0f;
    mBlurWidth = -0.1f;
    mBrightThreshold = 0.0f;
    mStartZ = 0.0f;
    mEndZ = 10000.0f;
    // The 2D windows measure how far the centre lies from the middle of the viewport. With 0.5 and
    // 1 the blur stays full while the centre is on the picture and is gone once it lies half a
    // viewport outside, at 1.5 or -0.5.
    mStartH = 0.5f;
    mEndH = 1.0f;
    mStartW = 0.5f;
    mEndW = 1.0f;
    mMaskScale = 1.0f;
    mpMaskTexture = nullptr;
    mUseAngleFade = 0;
    // Clears the low three bits and leaves the other flag bits alone.
    mFlags &= static_cast<u8>(~0x7u);
    mOcclusionSphereRadius = 1.0f;
    mOcclusionBlurWidthOffset = 1.0f;
    mOcclusionBlurWidthScale = 0.0f;
}

// Takes over the settings but keeps this record's own three textures. The targets belong to the
// record that made them, and the mask holds a counted reference, so copying those pointers would
// leave two records releasing the same object.
void RadialBlurParam::assign(const RadialBlurParam& source) {
    nDraw::Texture* occlusion = mpOcclusionFactor;
    nDraw::Texture* linear = mpLinearRTexture;
    rTexture* mask = mpMaskTexture;
    *this = source;
    mpOcclusionFactor = occlusion;
    mpLinearRTexture = linear;
    mpMaskTexture = mask;
}

// Call once per releaseTextures(), since the pointers are stored without releasing what they held
// before. The linear target is made only for gamma-correct reading outside colour type 2, and a
// missing primary scene counts as type 0.
void RadialBlurParam::createTextures(const char* ownerName) {
    const sRender* render = sRender::spInstance;
    const nDraw::Scene* primary = render != nullptr ? render->mpPrimaryScene : nullptr;
    const u32 hdrMode = primary != nullptr ? primary->mColorType : 0;
    if (render != nullptr && hdrMode != 2 && render->mGammaCorrectRead) {
        const u32 blendable = render->mBlendTargetFormats;
        // RGB10A2 is preferred, half float comes second, and 0 means the device can blend into
        // neither.
        const u32 format = (blendable & FilterTarget::kBlendableRGB10A2) != 0 ? FilterTarget::kFormatRGB10A2
                           : (blendable & FilterTarget::kBlendableHalfFloat) != 0
                               ? FilterTarget::kFormatHalfFloat
                               : 0;
        // Without a format mpLinearRTexture stays as it was, and a null pointer there makes
        // drawRadialBlur sample the pass copy directly.
        if (format != 0)
            mpLinearRTexture = makeNamedTarget(
                ownerName, "mpLinearRTexture", static_cast<u32>(render->mScreenSize.x),
                static_cast<u32>(render->mScreenSize.y), format, FilterTarget::kFlagScreenRelative);
    }
    // One texel is enough, as the visibility pass writes a single factor for the whole blur. It is
    // made even when no occlusion flag is set, so the flags can be turned on later without
    // creating anything.
    mpOcclusionFactor = makeNamedTarget(ownerName, "OcclusionFactor", 1, 1, FilterTarget::kFormatR32F, 0);
}

void RadialBlurParam::releaseTextures() {
    releaseTarget(mpOcclusionFactor);
    releaseTarget(mpLinearRTexture);
}

void RadialBlurParam::setMaskTexture(rTexture* mask) {
    // Setting the same mask again has to stop here: the old reference is dropped before the new
    // one is taken, which could free the texture if this record held the last one.
    if (mask == mpMaskTexture)
        return;
    if (mpMaskTexture != nullptr)
        cResource::release(mpMaskTexture);
    mpMaskTexture = mask;
    if (mask != nullptr)
        cResource::addRef(mask);
}

// ---- placement ----

RadialBlurPlacement placeRadialBlur(cDraw* context, const RadialBlurParam& p, f32 weight) {
    // The caller's weight is the starting fade, and all later fades multiply it. A mode above 5
    // gets these starting values back unchanged.
    RadialBlurPlacement out{{p.mCenter.x, p.mCenter.y}, weight, p.mBlurWidth};
    // Modes 0 and 3 take mCenter as it is. The two axes multiply: with windows from 0.5 to 1, a
    // centre 0.75 away on both axes keeps 0.5 * 0.5 = 0.25. The width is untouched, and the angle
    // and edge fades further down are not reached.
    if (p.mMode == 0 || p.mMode == 3) {
        const f32 dx = std::fabs(0.5f - p.mCenter.x);
        const f32 dy = std::fabs(0.5f - p.mCenter.y);
        if (dx > p.mEndW || dy > p.mEndH)
            out.fade = 0.0f;
        out.fade = radialWindow(out.fade, dy, p.mStartH, p.mEndH);
        out.fade = radialWindow(out.fade, dx, p.mStartW, p.mEndW);
        return out;
    }
    if (p.mMode > 5)
        return out;
    const Vector4* eye = context->getEyePosition();
    // The remaining modes fade with the distance from the eye to mWPos: with a window from 0 to
    // 10000, a distance of 2500 leaves 0.75 of the weight.
    const f32 d = filterLength(p.mWPos.x - eye->x, p.mWPos.y - eye->y, p.mWPos.z - eye->z);
    if (d > p.mEndZ)
        out.fade = 0.0f;
    else
        out.fade = radialWindow(out.fade, d, p.mStartZ, p.mEndZ);
    const Vector4* viewDirection = context->getViewDirection();
    // v points against the view direction and n from the world point to the eye, so their product
    // k is near 1 for a point straight ahead and negative for one behind the eye.
    const f32 v[3] = {-viewDirection->x, -viewDirection->y, -viewDirection->z};
    f32 n[3] = {eye->x - p.mWPos.x, eye->y - p.mWPos.y, eye->z - p.mWPos.z};
    const f32 nLength = filterLength(n[0], n[1], n[2]);
    if (nLength >= 0x1p-23f)
        for (f32& c : n)
            c /= nLength;
    // With the eye exactly on the point there is no direction to normalise, so the point is
    // treated as lying straight ahead.
    if (n[0] == 0.0f && n[1] == 0.0f && n[2] == 0.0f)
        std::memcpy(n, v, sizeof n);
    const f32 k = n[0] * v[0] + n[1] * v[1] + n[2] * v[2];
    // The width shrinks to half as the point moves to the side: k of 1 or -1 keeps it whole, k of
    // 0.5 gives 0.75, so a width of -0.1 becomes -0.075.
    out.width = (std::fabs(k) + 1.0f) * 0.5f * out.width;
    const Matrix44& viewProjection = *context->getViewProjectionMatrix();
    Vector4 clip;
    bool flip = false;
    // A point on the eye, or level with it across the view, would project with a w of about 0.
    // Subtracting v moves it one step along the view direction, which gives a usable projection.
    if (d == 0.0f || k == 0.0f) {
        clip = radialProject(viewProjection, p.mWPos.x - v[0], p.mWPos.y - v[1], p.mWPos.z - v[2]);
    } else {
        clip = radialProject(viewProjection, p.mWPos.x, p.mWPos.y, p.mWPos.z);
        // Behind the eye w is negative and the divide mirrors the position through the middle of
        // the screen; negating both coordinates below puts the centre back on the side where the
        // point lies.
        flip = k < 0.0f;
    }
    const f32 inverseW = clip.w != 0.0f ? 1.0f / clip.w : 0.0f;
    f32 ndcX = clip.x * inverseW, ndcY = clip.y * inverseW;
    if (flip) {
        ndcX = -ndcX;
        ndcY = -ndcY;
    }
    // Clip space becomes viewport fractions with y pointing down, so (0.5, 0.5) turns into (0.75,
    // 0.25). The clamp lets the centre lie up to one viewport outside on each side.
    out.centre[0] = std::clamp((ndcX + 1.0f) * 0.5f, -1.0f, 2.0f);
    out.centre[1] = std::clamp((1.0f - ndcY) * 0.5f, -1.0f, 2.0f);
    // Modes 2 and 5 narrow the blur along with its fade, caller's weight included. This comes
    // before the angle and edge fades because those scale the width themselves; placed after them,
    // their factors would count twice.
    if (p.mMode == 2 || p.mMode == 5)
        out.width *= out.fade;
    if (p.mUseAngleFade != 0) {
        const Matrix44* inverseView = context->getInverseViewMatrix();
        // The last row of the inverse view matrix is the camera position, so t runs from the world
        // point to the camera, to be compared with the fade axis.
        f32 t[3] = {inverseView->m[3][0] - p.mWPos.x, inverseView->m[3][1] - p.mWPos.y,
                    inverseView->m[3][2] - p.mWPos.z};
        const f32 tLength = filterLength(t[0], t[1], t[2]);
        if (tLength >= 0x1p-23f)
            for (f32& c : t)
                c /= tLength;
        const f32 axis[3] = {p.mFadeAxis.x, p.mFadeAxis.y, p.mFadeAxis.z};
        const f32 a = viewAngleFade(p.mFadeMinimum, p.mFadeInnerAngle, p.mFadeOuterAngle,
                                    p.mAngleFadeTwoSided != 0, p.mAngleFadeTakeSmaller != 0, t, axis);
        out.fade *= a;
        out.width *= a;
    }
    if ((p.mFlags & RadialBlurParam::kFlagEdgeFade) != 0) {
        const f32 point[3] = {p.mWPos.x, p.mWPos.y, p.mWPos.z};
        const f32 s = screenEdgeFade(context, p.mEdgeFadeMinimum, p.mEdgeFadeRange, point);
        out.fade *= s;
        out.width *= s;
    }
    return out;
}

// ---- the draw ----

namespace {

// Draws the visibility factor of a sphere around mWPos into the one-texel target, reading the
// scene depth. The caller has checked that the target exists.
void radialVisibilityPass(cDraw* context, const RadialBlurParam& p, const s32 viewport[4]) {
    nDraw::Scene* scene = context->mpScene;
    nDraw::Texture* depth = sceneDepthTexture(scene);
    context->pushState(false);
    if (f32* block = allocFilterBlock(context, kRadialOcclusionBlock, 4)) {
        block[0] = p.mWPos.x;
        block[1] = p.mWPos.y;
        block[2] = p.mWPos.z;
        block[3] = p.mOcclusionSphereRadius;
    }
    bindFilterTarget(context, p.mpOcclusionFactor);
    if (depth != nullptr) {
        if (f32* screen = allocFilterBlock(context, kRadialScreenBlock, 10)) {
            const f32 tw = static_cast<f32>(depth->getWidth()), th = static_cast<f32>(depth->getHeight());
            const f32 vw = static_cast<f32>(viewport[2] - viewport[0]);
            const f32 vh = static_cast<f32>(viewport[3] - viewport[1]);
            // The first four values are an offset and scale from clip space to depth texture
            // coordinates, as (x + offset) * scale. A viewport from 0 to 960 on a depth texture
            // 1920 wide gives 1 and 0.25, so x = 1 lands on 0.5. The negative y pair turns the
            // axis over.
            const f32 values[10] = {2.0f * static_cast<f32>(viewport[0]) / vw + 1.0f,
                                    -(2.0f * static_cast<f32>(viewport[1]) / vh + 1.0f),
                                    vw / (2.0f * tw),
                                    -vh / (2.0f * th),
                                    tw,
                                    th,
                                    1.0f / tw,
                                    1.0f / th,
                                    1.0f / vw,
                                    1.0f / vh};
            std::memcpy(screen, values, sizeof values);
        }
    }
    context->setTexture(kRadialOcclusionDepth, depth);
    setFilterRenderState(context);
    context->setTechnique(FilterParam::kGenericTechnique, 0);
    resetParameter(context, kRadialVisibilitySelector);
    context->setParameterEntry(FilterParam::FilterProgram, kRadialVisibilityProgram);
    const s32 unit[4] = {0, 0, 1, 1};
    const s32 one[2] = {1, 1};
    drawFilterQuad(context, unit, unit, one);
    context->popState(false);
    // Set after popState, so that the factor and its switch are in force for the blur draw that
    // follows.
    context->setTexture(kRadialOcclusionTexture, p.mpOcclusionFactor);
    context->setParameterEntry(kRadialOcclusionSwitch, kRadialOcclusionOn);
}

} // namespace

void drawRadialBlur(cDraw* context, const uFilter& filter, RadialBlurParam& p, f32 weight) {
    nDraw::Scene* scene = context->mpScene;
    s32 viewport[4];
    // Holds left, top, right and bottom edges, not a size. It is copied because the visibility and
    // linear steps bind targets of their own.
    std::memcpy(viewport, context->mTarget.viewport, sizeof viewport);
    filter.selectPass(context);
    // The low five bits of the pass word are the pass index, read after selectPass so that the
    // copy and the targets belong to the filter's own pass.
    const u32 pass = context->mPassWord & 31u;
    const Int2 size = sceneTargetSize(scene, Int2{viewport[2], viewport[3]});
    const s32 sceneSize[2] = {size.x, size.y};
    const f32 w = static_cast<f32>(size.x), h = static_cast<f32>(size.y);

    const bool occlusionWanted =
        (p.mFlags & (RadialBlurParam::kFlagOcclusionBlurWidth | RadialBlurParam::kFlagOcclusionAlpha)) != 0;
    if (occlusionWanted && p.mpOcclusionFactor != nullptr)
        radialVisibilityPass(context, p, viewport);
    else
        context->setParameterEntry(kRadialOcclusionSwitch, kRadialOcclusionSwitch);
    // Both branches write the switch, so a choice left by an earlier blur cannot carry over into
    // this draw.
    context->setParameterEntry(kRadialAlphaSwitch, (p.mFlags & RadialBlurParam::kFlagOcclusionAlpha) != 0
                                                       ? kRadialAlphaOn
                                                       : kRadialAlphaSwitch);
    context->setParameterEntry(kRadialWidthSwitch, (p.mFlags & RadialBlurParam::kFlagOcclusionBlurWidth) != 0
                                                       ? kRadialWidthOn
                                                       : kRadialWidthSwitch);

    const RadialBlurPlacement place = placeRadialBlur(context, p, weight);

    // The picture of the pass, copied where the blur can read it (in linear light when asked).
    nDraw::Texture* copy = scene->getPassResult(pass);
    // The copy keeps the picture at its original position, which is why the coordinates below are
    // pixel positions divided by the scene size and not by the viewport size.
    const s32 at[2] = {viewport[0], viewport[1]};
    context->copyToTexture(viewport, at, copy, 0, 0);
    if (p.mpLinearRTexture != nullptr) {
        bindFilterTarget(context, p.mpLinearRTexture);
        setFilterRenderState(context);
        context->setTexture(FilterParam::FilterTexture0, copy);
        context->setTechnique(FilterParam::kGenericTechnique, 0);
        // The generic reduction keyed by its source: the sRGB copy decoded once into linear light.
        context->setParameterEntry(FilterParam::FilterProgram, FilterParam::kLevelProgram);
        context->setViewport(viewport);
        drawFilterQuad(context, viewport, viewport, sceneSize);
        // The pass targets have to come back here; otherwise the blur would draw into the linear
        // texture it is about to read.
        const nDraw::Scene::PassTargets targets = scene->getPassTargets(pass);
        context->setRenderTarget(targets.colour[0], targets.depth, 0);
    }

    const u32 samples = std::min<u32>(p.mSamples, kRadialMaxSamples);
    const bool blended = p.mBlendStateType != 0;
    context->setTechnique(context->handleOf(kRadialTechnique), blended ? 1 : 0);
    context->setParameterEntry(kRadialBlendSwitch, blended ? kRadialBlendSwitch : kRadialOpaque);
    context->setParameterEntry(kRadialMaskSwitch,
                               p.mpMaskTexture != nullptr ? kRadialMaskSwitch : kRadialNoMask);
    f32 rgb[3];
    f32 alpha = p.mColor.w;
    // When blending, the fade goes into alpha and the colour stays whole. Without blending the
    // picture is replaced, so the tint moves toward white instead: fade 0.25 with a colour of 0.2
    // gives 0.75 + 0.05 = 0.8, and fade 0 leaves a neutral tint of 1.
    if (blended) {
        rgb[0] = p.mColor.x;
        rgb[1] = p.mColor.y;
        rgb[2] = p.mColor.z;
        alpha = p.mColor.w * place.fade;
    } else {
        rgb[0] = (1.0f - place.fade) + place.fade * p.mColor.x;
        rgb[1] = (1.0f - place.fade) + place.fade * p.mColor.y;
        rgb[2] = (1.0f - place.fade) + place.fade * p.mColor.z;
    }
    // Modes 3 to 5 split the tint over the samples, so that adding them up gives their mean: with
    // 15 samples a tint of 1 becomes about 0.067. Modes 0 to 2 pass the tint undivided.
    if (p.mMode >= 3 && p.mMode <= 5) {
        const f32 n = static_cast<f32>(samples);
        for (f32& c : rgb)
            c /= n;
        context->setParameterEntry(kRadialAverageSwitch, kRadialAverageSwitch);
    } else if (p.mMode <= 2) {
        context->setParameterEntry(kRadialAverageSwitch, kRadialPlain);
    }
    context->setDepthStencilState(
        reinterpret_cast<nDraw::DepthStencilState*>(context->param(FilterParam::FilterDepthState).value), 0);
    context->setRasterizerState(
        reinterpret_cast<nDraw::RasterizerState*>(context->param(FilterParam::kRasterizer).value));
    setBlurBlendState(context, p.mBlendStateType);
    // The order matters: the test is switched off for filters in general, and a blended draw then
    // turns it on again.
    setFilterAlphaTestOff(context);
    if (blended)
        context->setAlphaTest(true, 7, 0);

    // The sampling bounds sit half a pixel inside the viewport, so a filtered read held to them
    // does not mix in texels from outside. For 0 to 1920 on a scene 1920 wide they are 0.5 / 1920
    // and 1919.5 / 1920.
    if (f32* block = allocFilterBlock(context, BlurParam::kSampleBlock, 4)) {
        block[0] = (static_cast<f32>(viewport[0]) + 0.5f) / w;
        block[1] = (static_cast<f32>(viewport[1]) + 0.5f) / h;
        block[2] = (static_cast<f32>(viewport[2]) - 0.5f) / w;
        block[3] = (static_cast<f32>(viewport[3]) - 0.5f) / h;
    }
    if (f32* block = allocFilterBlock(context, kRadialBlock, kRadialBlockWords)) {
        // Turns the centre from a viewport fraction into a scene texture coordinate: a viewport
        // from 960 to 1920 on a width of 1920 with centre 0.5 gives (960 + 480) / 1920 = 0.75.
        block[0] =
            (static_cast<f32>(viewport[0]) + static_cast<f32>(viewport[2] - viewport[0]) * place.centre[0]) /
            w;
        block[1] =
            (static_cast<f32>(viewport[1]) + static_cast<f32>(viewport[3] - viewport[1]) * place.centre[1]) /
            h;
        block[2] = p.mBlurStart;
        block[3] = place.width;
        block[4] = rgb[0];
        block[5] = rgb[1];
        block[6] = rgb[2];
        block[7] = alpha;
        block[8] = p.mBrightThreshold;
        block[9] = p.mOcclusionBlurWidthScale;
        block[10] = p.mOcclusionBlurWidthOffset;
    }
    setFilterShader(context, samples);
    context->setTexture(FilterParam::FilterTexture0,
                        p.mpLinearRTexture != nullptr ? p.mpLinearRTexture : copy);
    context->setParameterEntry(FilterParam::FilterSamplerState, kRadialSampler);

    if (p.mpMaskTexture != nullptr) {
        context->setTexture(FilterParam::FilterTexture2, p.mpMaskTexture->getTexture());
        f32 s0 = p.lt.x, t0 = p.lt.y, s1 = p.rb.x, t1 = p.rb.y;
        // Without a fixed rectangle the mask follows the blur: its middle lands on the centre, and
        // the longer side is stretched so the mask keeps its proportions. At 1600 x 800, scale 1
        // and centre x 0.75, ax is 2 and s runs from -1 to 1, which is 0.5 at 0.75 of the width.
        if (p.mUseMaskRect == 0) {
            const f32 vw = static_cast<f32>(viewport[2] - viewport[0]);
            const f32 vh = static_cast<f32>(viewport[3] - viewport[1]);
            f32 ax = 1.0f, ay = 1.0f;
            if (vh < vw)
                ax = vw / vh;
            else if (vw < vh)
                ay = vh / vw;
            // A larger scale covers a smaller span of mask coordinates and so enlarges the mask on
            // screen. It divides, so it must not be 0.
            const f32 scale = p.mMaskScale;
            const f32 half = 0.5f / scale;
            const f32 cx = (0.5f - place.centre[0]) * ax / scale;
            const f32 cy = (0.5f - place.centre[1]) * ay / scale;
            s0 = cx - (ax - 1.0f) * half + 0.5f - half;
            s1 = cx + (ax - 1.0f) * half + 0.5f + half;
            t0 = cy - (ay - 1.0f) * half + 0.5f - half;
            t1 = cy + (ay - 1.0f) * half + 0.5f + half;
        }
        drawFilterQuadColor(context, viewport, viewport, sceneSize, FilterParam::kDefaultBlendFactor, s0, t0,
                            s1, t1);
    } else {
        // Empties the mask slot, so a mask bound by an earlier draw does not stay attached.
        context->setTexture(FilterParam::FilterTexture2, nullptr);
        context->setViewport(viewport);
        drawFilterQuad(context, viewport, viewport, sceneSize);
    }
}

// ---- the filter unit ----

uRadialBlurFilter::uRadialBlurFilter() {
    mPriority = kDefaultPriority;
    mParam.mWPos.w = 0.0f;
    mParam.mFadeAxis.w = 0.0f;
    // The defaults go in before the targets are made; reset() leaves the target pointers alone, so
    // it can also be called later without losing them.
    mParam.reset();
    mParam.createTextures(sDTI.name() != nullptr ? sDTI.name() : "uRadialBlurFilter");
}

uRadialBlurFilter::~uRadialBlurFilter() {
    // Passing null drops the reference the record holds on the mask.
    mParam.setMaskTexture(nullptr);
    mParam.releaseTextures();
}

void uRadialBlurFilter::setUseOcclusionBlurWidth(bool on) {
    mParam.mFlags = on ? (mParam.mFlags | RadialBlurParam::kFlagOcclusionBlurWidth)
                       : (mParam.mFlags & ~RadialBlurParam::kFlagOcclusionBlurWidth);
}

void uRadialBlurFilter::setUseOcclusionAlpha(bool on) {
    mParam.mFlags = on ? (mParam.mFlags | RadialBlurParam::kFlagOcclusionAlpha)
                       : (mParam.mFlags & ~RadialBlurParam::kFlagOcclusionAlpha);
}

DvObject* uRadialBlurFilter::getMaskTexture() const {
    return mParam.mpMaskTexture;
}

void uRadialBlurFilter::setMaskTexture(DvObject* texture) {
    // An object that is not an rTexture counts as null and therefore removes the current mask.
    rTexture* mask =
        texture != nullptr && texture->isKindOf(&rTexture::sDTI) ? static_cast<rTexture*>(texture) : nullptr;
    mParam.setMaskTexture(mask);
}

void uRadialBlurFilter::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    namespace PA = PropertyAttribute;
    using F = uRadialBlurFilter;
    // Adds a transient heading, so the entries appended after it appear under that name; the order
    // of the calls below is the layout of the list.
    auto group = [&](const char* name) {
        list->append(DvProperty::makeStructural(this, PT::Group, name, PA::Transient));
    };
    uFilter::registerProperties(list);
    group("Radial Blur");
    list->append(DvProperty(this, PT::U32, "mBlendStateType",
                            propertyGetter<PT::U32, &F::getBlendStateType>(),
                            propertySetter<PT::U32, &F::setBlendStateType>()));
    list->append(DvProperty(this, PT::U32, "mMode", propertyGetter<PT::U32, &F::getMode>(),
                            propertySetter<PT::U32, &F::setMode>()));
    list->append(DvProperty(this, PT::U32, "mSamples", propertyGetter<PT::U32, &F::getSamples>(),
                            propertySetter<PT::U32, &F::setSamples>()));
    // Plain values are exposed by address and change without a call. Entries that need work on a
    // write, such as the mask's reference count or a single flag bit, go through accessors
    // instead.
    list->append(DvProperty(this, "mBlurStart", PT::F32, 0, &mParam.mBlurStart));
    list->append(DvProperty(this, "mBlurWidth", PT::F32, 0, &mParam.mBlurWidth));
    list->append(DvProperty(this, "mBrightThreshold", PT::F32, 0, &mParam.mBrightThreshold));
    list->append(DvProperty(this, "mColor", PT::Vector4, 0, &mParam.mColor));
    group("2D");
    list->append(DvProperty(this, "mCenter", PT::Vector4, 0, &mParam.mCenter));
    list->append(DvProperty(this, "mStartW", PT::F32, 0, &mParam.mStartW));
    list->append(DvProperty(this, "mEndW", PT::F32, 0, &mParam.mEndW));
    list->append(DvProperty(this, "mStartH", PT::F32, 0, &mParam.mStartH));
    list->append(DvProperty(this, "mEndH", PT::F32, 0, &mParam.mEndH));
    group("3D");
    list->append(DvProperty(this, "mWPos", PT::Vector3, 0, &mParam.mWPos));
    list->append(DvProperty(this, "mStartZ", PT::F32, 0, &mParam.mStartZ));
    list->append(DvProperty(this, "mEndZ", PT::F32, 0, &mParam.mEndZ));
    group("Mask");
    list->append(DvProperty(this, "MaskTexture", "resource",
                            propertyGetter<PT::ClassRef, &F::getMaskTexture>(),
                            propertySetter<PT::ClassRef, &F::setMaskTexture>()));
    // The two corners are the mask coordinates of the quad, and they count only while mUseMaskRect
    // is not 0, which is what reset() sets.
    list->append(DvProperty(this, PT::Float2, "lt", propertyGetter<PT::Float2, &F::getLt>(),
                            propertySetter<PT::Float2, &F::setLt>()));
    list->append(DvProperty(this, PT::Float2, "rb", propertyGetter<PT::Float2, &F::getRb>(),
                            propertySetter<PT::Float2, &F::setRb>()));
    list->append(DvProperty(this, PT::Bool, "mUseOcclusionBlurWidth",
                            propertyGetter<PT::Bool, &F::getUseOcclusionBlurWidth>(),
                            propertySetter<PT::Bool, &F::setUseOcclusionBlurWidth>()));
    list->append(DvProperty(this, PT::Bool, "mUseOcclusionAlpha",
                            propertyGetter<PT::Bool, &F::getUseOcclusionAlpha>(),
                            propertySetter<PT::Bool, &F::setUseOcclusionAlpha>()));
    list->append(DvProperty(this, "mOcclusionSphereRadius", PT::F32, 0, &mParam.mOcclusionSphereRadius));
    list->append(DvProperty(this, "mOcclusionBlurWidthScale", PT::F32, 0, &mParam.mOcclusionBlurWidthScale));
    list->append(
        DvProperty(this, "mOcclusionBlurWidthOffset", PT::F32, 0, &mParam.mOcclusionBlurWidthOffset));
}

void uRadialBlurFilter::draw(cDraw* context) {
    // drawRadialBlur uses the scene without checking it, so the check belongs here. The weight of
    // 1 leaves the strength entirely to the settings.
    if (context->mpScene != nullptr)
        drawRadialBlur(context, *this, mParam, 1.0f);
}
