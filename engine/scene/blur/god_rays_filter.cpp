/*
 * Draws light shafts from a point or directional light over the picture. drawGodRays works out the
 * light's screen position and fade, writes them to one constant block that the passes share, may
 * render an occlusion factor into a 1 x 1 target, runs one of three blur modes and blends mpFinal
 * over the picture. GodRaysParam owns the targets and packs mode, quality, iteration count and
 * flags into mModeWord. Setters that affect the targets set mRebuild; lateMove then remakes them,
 * and the unit does not draw until that has happened.
 */
#include "engine/scene/blur/god_rays_filter.h"

#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/scene/filter/filter_targets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

DV_DEFINE_CLASS(uGodRaysFilter)

namespace {

// Parameters and entries of the god-rays passes.
constexpr u32 GodRaysLightConstants = 690;
// Has to equal the number of entries in the values array of drawGodRays, which is copied into the
// block whole.
constexpr u32 kRaysLightWords = 19;
constexpr u32 OcclusionSphereConstants = 657;
constexpr u32 kRaysScreenBlock = DrawParam::kScreenBlock;
constexpr u32 GodRaysSampleTable = 689;
constexpr u32 kRaysSampleWords = 32;
constexpr u32 OcclusionDepthTexture = 902;
constexpr u32 OcclusionFactorTexture = 845;
constexpr u32 kRaysVisibilitySelector = 1903;
constexpr u32 kRaysVisibilityProgram = 1970;
// The variant switches here share one convention: the "on" entry turns a variant on, and the
// parameter's own number, set as its value, turns it off.
constexpr u32 GodRaysOcclusionVariant = 1971, kRaysOcclusionOn = 1972;
constexpr u32 GodRaysOcclusionAlphaVariant = 2112, kRaysAlphaOn = 2113;
constexpr u32 GodRaysOcclusionWidthVariant = 2114, kRaysWidthOn = 2115;
constexpr u32 GodRaysGrayVariant = 2116, kRaysGrayOn = 2117;
constexpr u32 GodRaysMaskVariant = 2118, kRaysMaskDirection = 2119, kRaysMaskPoint = 2120,
              kRaysMaskWeighted = 2121;
constexpr u32 kRaysReduce = 2123, kRaysUpsampleFinal = 2125, kRaysResample = 2126, kRaysPrefilter = 2127,
              kRaysIterative = 2128, kRaysPingPong = 2129, kRaysCompositeLinear = 2130,
              kRaysCompositeGamma = 2131;
constexpr u32 kRaysWorkPass = 19;
constexpr u32 kRaysWorkPriority = 2;
constexpr u32 kRaysLDRPass = 21;
constexpr u32 kRaysEncodeDecode = 0x408000; // decode mode 8, encode mode 4

// Binds `target` over its whole size; false (nothing bound) for a missing target.
bool raysBind(cDraw* context, nDraw::Texture* target, s32 size[2]) {
    // `size` stays unwritten in this case, so callers test the result before they use it.
    if (target == nullptr)
        return false;
    bindFilterTarget(context, target);
    size[0] = static_cast<s32>(target->getWidth());
    size[1] = static_cast<s32>(target->getHeight());
    context->setViewport(0, 0, size[0], size[1]);
    return true;
}

void raysWholeQuad(cDraw* context, const s32 size[2]) {
    const s32 whole[4] = {0, 0, size[0], size[1]};
    drawFilterQuad(context, whole, whole, size);
}

void raysPictureQuad(cDraw* context, const s32 viewport[4], const s32 targetSize[2]) {
    drawFilterQuad(context, viewport, viewport, targetSize);
}

// One pass into `target`: program, blend, source, quad.
void raysPass(cDraw* context, nDraw::Texture* target, nDraw::Texture* source, u32 program, u32 blend,
              const s32* pictureViewport, const s32* pictureSize) {
    s32 size[2];
    // A missing target drops the whole pass, including its texture and program changes.
    if (!raysBind(context, target, size))
        return;
    context->setTechnique(FilterParam::kGenericTechnique, 0);
    // A null source means "read what is already bound". The first pass of each mode relies on this
    // to read the picture that drawGodRays has bound.
    if (source != nullptr)
        context->setTexture(FilterParam::FilterTexture0, source);
    context->setParameterEntry(FilterParam::FilterProgram, program);
    context->setPassState(blend);
    // Only the passes that read the scene picture give a viewport; the others cover their target
    // completely. pictureSize is read only together with a viewport.
    if (pictureViewport != nullptr)
        raysPictureQuad(context, pictureViewport, pictureSize);
    else
        raysWholeQuad(context, size);
}

} // namespace

// ---- the settings record ----

void GodRaysParam::reset() {
    mColor = Vector4{1.0f, 1.0f, 1.0f, 1.0f};
    mDirection = Vector3{0.0f, 1.0f, 0.0f, 0.0f};
    mPoint = Vector3{};
    // Only the two angle flags survive. The rest of the word becomes mode 2, quality 1, 3
    // iterations and the cutoff mask; with kUsePoint cleared the light is a direction. The fade
    // axis, angles and edge values are not touched here.
    const u32 kept = mModeWord & (kAngleTwoSided | kAngleTakeSmaller);
    mModeWord = kept | 2u | (1u << kQualityShift) | (3u << kIterativeShift) | kCutoff;
    mMaskRadius = 1000.0f;
    mMaskWeight = 1.0f;
    mDecay = 0.9f;
    mThreshold = 0.0f;
    mGamma = 1.0f;
    mDirectionLength = 10000.0f;
    // The pointers are dropped, not released. Call this only on a record that holds no targets, as
    // the unit's constructor does, or call releaseTextures first.
    std::fill(std::begin(mpBlur), std::end(mpBlur), nullptr);
    mpFinal = mpTempTexture = mpOcclusionFactor = nullptr;
    mStartZ = 10000.0f;
    mEndZ = 20000.0f;
    mShadowFactor = 0.0f;
    mScale = 1.0f;
    mShadowThreshold = 1.0f;
    mOcclusionSphereRadius = 0.5f;
    mOcclusionBlurWidthOffset = 1.0f;
    mOcclusionBlurWidthScale = 0.0f;
}

// Copies the settings but keeps this record's own targets, so the two records never come to share
// a texture that both would release. After a change of mode, quality or shadow flag the kept
// targets still have the old layout until releaseTextures and createTextures have run.
void GodRaysParam::assign(const GodRaysParam& source) {
    nDraw::Texture* blur[kBlurTargets];
    std::memcpy(blur, mpBlur, sizeof blur);
    nDraw::Texture* finalTarget = mpFinal;
    nDraw::Texture* temp = mpTempTexture;
    nDraw::Texture* occlusion = mpOcclusionFactor;
    *this = source;
    std::memcpy(mpBlur, blur, sizeof blur);
    mpFinal = finalTarget;
    mpTempTexture = temp;
    mpOcclusionFactor = occlusion;
}

// Apart from the occlusion target, pointers are overwritten without a look at their old value, so
// releaseTextures has to come first, as in lateMove.
void GodRaysParam::createTextures(const char* ownerName) {
    if (has(kOcclusionAlpha) || has(kOcclusionBlurWidth)) {
        // One texel is enough: the visibility pass writes a single factor for the whole light.
        if (mpOcclusionFactor == nullptr)
            mpOcclusionFactor = makePrivateTarget(1, 1, FilterTarget::kFormatARGB, 0);
    } else {
        releaseTarget(mpOcclusionFactor);
    }
    const Int2 screen = filterScreenSize();
    const u32 sw = static_cast<u32>(screen.x), sh = static_cast<u32>(screen.y);
    const u32 f = filterColourFormat();
    const bool shadow = has(kUseShadow);
    // Shadow rays use targets without the encode and decode modes; other rays add them.
    const u32 shadowFlags =
        shadow ? FilterTarget::kFlagScreenRelative : (kRaysEncodeDecode | FilterTarget::kFlagScreenRelative);
    // A quality past the table would make zero-sized targets, which the device refuses.
    const u32 q = std::min(quality(), kMaxQuality);
    switch (mode()) {
    case 0: {
        // Mode 0 works at fixed sizes picked by quality, not at a fraction of the screen. The
        // index q must stay below 3, which the limit above has to guarantee.
        static constexpr u32 kSizes[3][2] = {{1024, 1024}, {1024, 512}, {512, 256}};
        const u32 qw = kSizes[q][0], qh = kSizes[q][1];
        const u32 blurFlags = shadow ? 0 : kRaysEncodeDecode;
        mpFinal = makePrivateTarget(sw / 2, sh / 2, f, shadowFlags);
        mpTempTexture = makeNamedTarget(ownerName, "TempTexture01", qw, qh, f, shadowFlags);
        // Only the height shrinks from level to level. At quality 1 the work target is 1024 x 512
        // and the levels are 1024 x 256, 1024 x 128 and so on. The sizes do not follow the screen,
        // so the screen-relative flag is left out.
        for (u32 k = 0; k < kBlurTargets; ++k) {
            char name[16];
            std::snprintf(name, sizeof name, "TempTexture0%u", k + 2);
            mpBlur[k] = makeNamedTarget(ownerName, name, qw, qh >> (k + 1), f, blurFlags);
        }
        break;
    }
    case 1: {
        // Quality 0, 1 and 2 give a half, a quarter and an eighth of the screen. With quality 1 on
        // 1920 x 1080 the work targets are 480 x 270 and mpFinal, at twice that, is 960 x 540.
        const u32 w = sw >> (q + 1), h = sh >> (q + 1);
        if (shadow) {
            mpBlur[0] =
                makeNamedTarget(ownerName, "TempTexture00", w, h, f, FilterTarget::kFlagScreenRelative);
            mpTempTexture =
                makeNamedTarget(ownerName, "TempTexture01", w, h, f, FilterTarget::kFlagScreenRelative);
        } else {
            // This is the target in which drawGodRaysIterative adds up its passes, and the only
            // one made in half-float format.
            mpBlur[0] = makeNamedTarget(ownerName, "TempTexture00", w, h, FilterTarget::kFormatHalfFloat,
                                        FilterTarget::kFlagScreenRelative);
            mpTempTexture = makeNamedTarget(ownerName, "TempTexture01", w, h, f, shadowFlags);
        }
        mpFinal = makePrivateTarget(2 * w, 2 * h, f, FilterTarget::kFlagScreenRelative);
        break;
    }
    case 2: {
        const u32 w = sw >> (q + 1), h = sh >> (q + 1);
        // Two blur targets of equal size, because drawGodRaysPingPong reads one while it writes
        // the other.
        mpBlur[0] = makeNamedTarget(ownerName, "TempTexture00", w, h, f, shadowFlags);
        mpBlur[1] = makeNamedTarget(ownerName, "TempTexture01", w, h, f, shadowFlags);
        mpTempTexture = makeNamedTarget(ownerName, "TempTexture02", w, h, f, shadowFlags);
        mpFinal = makePrivateTarget(2 * w, 2 * h, f, shadowFlags);
        break;
    }
    // A mode above 2 gets no ray targets, and drawGodRays composites nothing for it.
    default:
        break;
    }
}

void GodRaysParam::releaseTextures() {
    // The reference hands releaseTarget the member itself, not a copy made by the loop.
    for (nDraw::Texture*& blur : mpBlur)
        releaseTarget(blur);
    releaseTarget(mpFinal);
    releaseTarget(mpTempTexture);
    releaseTarget(mpOcclusionFactor);
}

bool GodRaysParam::hasTextures() const {
    // Strict: one empty slot of any kind, the occlusion target included, gives false.
    for (const nDraw::Texture* blur : mpBlur)
        if (blur == nullptr)
            return false;
    return mpFinal != nullptr && mpTempTexture != nullptr && mpOcclusionFactor != nullptr;
}

// ---- the mode passes ----

void drawGodRaysReduction(cDraw* context, GodRaysParam& p, const s32 viewport[4], const s32 targetSize[2]) {
    // mpFinal serves twice: here as a scratch copy of the picture, and at the end of this function
    // as the result. The copy is no longer needed by then, as mpTempTexture has taken it over.
    raysPass(context, p.mpFinal, nullptr, FilterParam::kLevelProgram, FilterParam::BlendOpaque, viewport,
             targetSize);
    raysPass(context, p.mpTempTexture, p.mpFinal, kRaysResample, FilterParam::BlendOpaque, nullptr, nullptr);
    nDraw::Texture* source = p.mpTempTexture;
    // Each level is reduced from the one before it, so the blur widens step by step down the
    // chain.
    for (nDraw::Texture* level : p.mpBlur) {
        raysPass(context, level, source, kRaysReduce, FilterParam::BlendOpaque, nullptr, nullptr);
        source = level;
    }
    // Back up the chain: each level is added to the next larger one, starting with the smallest.
    // With three levels, level 2 goes into 1 and then 1 into 0. The order matters, since a level
    // must have received the smaller ones before it is passed on; level 0 ends up with the sum of
    // them all.
    for (s32 k = GodRaysParam::kBlurTargets - 2; k >= 0; --k)
        raysPass(context, p.mpBlur[k], p.mpBlur[k + 1], FilterParam::kLevelProgram, FilterParam::BlendAdd,
                 nullptr, nullptr);
    raysPass(context, p.mpFinal, p.mpBlur[0], kRaysUpsampleFinal, FilterParam::BlendOpaque, nullptr, nullptr);
    context->setTexture(FilterParam::FilterTexture0, p.mpFinal);
}

void drawGodRaysIterative(cDraw* context, GodRaysParam& p, const s32 viewport[4], const s32 targetSize[2]) {
    raysPass(context, p.mpTempTexture, nullptr, kRaysPrefilter, FilterParam::BlendOpaque, viewport,
             targetSize);
    // All iterations read the prefiltered picture, never each other's output; they only add up in
    // mpBlur[0].
    context->setTexture(FilterParam::FilterTexture0, p.mpTempTexture);
    context->setParameterEntry(FilterParam::FilterProgram, kRaysIterative);
    const u32 n = p.iterations();
    s32 size[2];
    if (raysBind(context, p.mpBlur[0], size)) {
        context->setTechnique(FilterParam::kGenericTechnique, 0);
        // The first iteration replaces what the target held from an earlier frame; the later ones
        // accumulate on top of it.
        u32 blend = FilterParam::BlendOpaque;
        for (u32 i = 0; i < n; ++i) {
            if (f32* table = allocFilterBlock(context, GodRaysSampleTable, kRaysSampleWords)) {
                for (u32 s = 0; s < 16; ++s) {
                    // The sample index runs on across iterations, so each pass continues the ray
                    // where the last one stopped. Pairs are (distance, weight). With n = 3, scale
                    // 1 and decay 0.9, the second pass starts at j = 16 with distance 16 and
                    // weight 0.9^16 / 48 = 0.0039. Dividing by 16 n makes all weights sum to 1 at
                    // decay 1, so more iterations do not brighten the rays.
                    const u32 j = 16 * i + s;
                    table[2 * s] = p.mScale * static_cast<f32>(j);
                    table[2 * s + 1] =
                        std::pow(p.mDecay, static_cast<f32>(j)) / (16.0f * static_cast<f32>(n));
                }
            }
            context->setPassState(blend);
            raysWholeQuad(context, size);
            blend = FilterParam::BlendAccumulate;
        }
    }
    raysPass(context, p.mpFinal, p.mpBlur[0], FilterParam::kLevelProgram, FilterParam::BlendOpaque, nullptr,
             nullptr);
    context->setTexture(FilterParam::FilterTexture0, p.mpFinal);
}

void drawGodRaysPingPong(cDraw* context, GodRaysParam& p, const s32 viewport[4], const s32 targetSize[2]) {
    raysPass(context, p.mpTempTexture, nullptr, kRaysPrefilter, FilterParam::BlendOpaque, viewport,
             targetSize);
    context->setTexture(FilterParam::FilterTexture0, p.mpTempTexture);
    context->setParameterEntry(FilterParam::FilterProgram, kRaysPingPong);
    // Counting down to 0 makes the last pass write mpBlur[0] for any iteration count. Successive k
    // differ in parity, so a pass never writes the target that the pass before it wrote and this
    // one reads.
    for (s32 k = static_cast<s32>(p.iterations()) - 1; k >= 0; --k) {
        nDraw::Texture* target = p.mpBlur[k % 2];
        s32 size[2];
        // The bound source stays in place here, so the next pass reads the last output that
        // exists.
        if (!raysBind(context, target, size))
            continue;
        context->setTechnique(FilterParam::kGenericTechnique, 0);
        if (f32* table = allocFilterBlock(context, GodRaysSampleTable, 16)) {
            // Steps double from pass to pass: with 3 iterations and scale 1 they are 0.25, 0.5 and
            // 1. Each pass smears the previous result over 8 samples, so three passes reach about
            // as far as 8 * 8 * 8 combined samples with only 24 reads per pixel.
            const f32 step = std::ldexp(p.mScale, -k);
            for (u32 i = 0; i < 8; ++i) {
                table[2 * i] = static_cast<f32>(i) * step;
                // The factor 0.125 is 1 / 8, so the eight weights sum to 1 at decay 1.
                table[2 * i + 1] = 0.125f * std::pow(p.mDecay, static_cast<f32>(i));
            }
        }
        raysWholeQuad(context, size);
        // Feeds this output to the next pass and, after the loop, to the copy into mpFinal, which
        // names no source of its own.
        context->setTexture(FilterParam::FilterTexture0, target);
    }
    raysPass(context, p.mpFinal, nullptr, FilterParam::kLevelProgram, FilterParam::BlendOpaque, nullptr,
             nullptr);
    context->setTexture(FilterParam::FilterTexture0, p.mpFinal);
}

// ---- the draw ----

void drawGodRays(cDraw* context, const uFilter& unit, GodRaysParam& p, f32 intensity) {
    nDraw::Scene* scene = context->mpScene;
    nDraw::Texture* depth = sceneDepthTexture(scene);
    // Only views of a scene draw rays (not the common and overlay passes).
    if (scene == nullptr || context->mDrawMode >= 8 || filterStereoOn() || depth == nullptr ||
        scene->mpHDRTarget == nullptr)
        return;
    // From here on each way out has to pop this state, the early return for a missing constant
    // block included.
    context->pushState(false);
    setFilterAlphaTestOff(context);
    s32 viewport[4];
    std::memcpy(viewport, context->mTarget.viewport, sizeof viewport);
    // Both sizes are packed in one word, width low and height high: 0x02D00500 is 1280 x 720.
    const s32 targetSize[2] = {static_cast<s32>(context->mTarget.size & 0xFFFFu),
                               static_cast<s32>(context->mTarget.size >> 16)};

    const Vector4* eye = context->getEyePosition();
    f32 c = intensity;
    f32 light[3];
    if (p.has(GodRaysParam::kUsePoint)) {
        light[0] = p.mPoint.x;
        light[1] = p.mPoint.y;
        light[2] = p.mPoint.z;
        // Distance fade of a point light: full up to mStartZ, none beyond mEndZ, linear between.
        // With 10000 and 20000, a light at 12500 keeps 7500 / 10000 = 0.75 of the intensity.
        const f32 d = filterLength(light[0] - eye->x, light[1] - eye->y, light[2] - eye->z);
        if (d > p.mEndZ)
            c = 0.0f;
        else if (d > p.mStartZ)
            c = p.mStartZ >= p.mEndZ ? 0.0f : intensity * (p.mEndZ - d) / (p.mEndZ - p.mStartZ);
        if (p.has(GodRaysParam::kAngleFade)) {
            const Matrix44* inverseView = context->getInverseViewMatrix();
            // Row 3 of the inverse view matrix is the camera position, so this vector points from
            // the light to the camera.
            f32 v[3] = {inverseView->m[3][0] - light[0], inverseView->m[3][1] - light[1],
                        inverseView->m[3][2] - light[2]};
            const f32 length = filterLength(v[0], v[1], v[2]);
            // Below 2^-23 the vector is left as it is, which avoids a division by almost zero when
            // the camera sits on the light.
            if (length >= 0x1p-23f)
                for (f32& x : v)
                    x /= length;
            const f32 axis[3] = {p.mFadeAxis.x, p.mFadeAxis.y, p.mFadeAxis.z};
            c *= viewAngleFade(p.mFadeMinimum, p.mFadeBeginAngle, p.mFadeEndAngle,
                               p.has(GodRaysParam::kAngleTwoSided), p.has(GodRaysParam::kAngleTakeSmaller), v,
                               axis);
        }
        // The fades multiply, so one that reaches 0 blacks out the rays whatever the others give.
        // They apply to point lights only.
        if (p.has(GodRaysParam::kEdgeFade))
            c *= screenEdgeFade(context, p.mEdgeFadeMinimum, p.mEdgeFadeWidth, light);
    } else {
        light[0] = eye->x - p.mDirection.x * p.mDirectionLength;
        light[1] = eye->y - p.mDirection.y * p.mDirectionLength;
        light[2] = eye->z - p.mDirection.z * p.mDirectionLength;
    }
    // Row vector times matrix with a fourth component of 1, written out.
    const Matrix44& m = *context->getViewProjectionMatrix();
    const f32 x = light[0] * m.m[0][0] + light[1] * m.m[1][0] + light[2] * m.m[2][0] + m.m[3][0];
    const f32 y = light[0] * m.m[0][1] + light[1] * m.m[1][1] + light[2] * m.m[2][1] + m.m[3][1];
    const f32 z = light[0] * m.m[0][2] + light[1] * m.m[1][2] + light[2] * m.m[2][2] + m.m[3][2];
    f32 w = light[0] * m.m[0][3] + light[1] * m.m[1][3] + light[2] * m.m[2][3] + m.m[3][3];
    // For a light beside or behind the camera, w is near zero or negative. Dividing by it would
    // blow up the position or mirror it to the opposite side of the screen; with 1 the signs of x
    // and y are kept.
    if (w < 0x1p-23f)
        w = 1.0f;
    f32 f = c;
    const u32 mode = p.mode();
    // These two modes also weaken the rays by the cosine between the view direction and the light:
    // full when looking straight at it, half at 60 degrees off. A light at the eye has no
    // direction and gives 0.
    if (mode == 1 || mode == 2) {
        const f32 t[3] = {light[0] - eye->x, light[1] - eye->y, light[2] - eye->z};
        const f32 length = filterLength(t[0], t[1], t[2]);
        const Vector4* view = context->getViewDirection();
        f = length < 0x1p-23f ? 0.0f : c * (t[0] * view->x + t[1] * view->y + t[2] * view->z) / length;
    }

    // The passes read the light's position from this block: without it there is nothing to draw.
    f32* constants = allocFilterBlock(context, GodRaysLightConstants, kRaysLightWords);
    // The state pushed above has to be popped before leaving.
    if (constants == nullptr) {
        context->popState(false);
        return;
    }
    // The order is the layout that the passes read. Entries 0 and 1 turn clip coordinates into
    // texture coordinates with y flipped: (0, 1), the top centre, becomes (0.5, 0). Entry 10 is
    // the sample count, for example 16 * 3 = 48 in mode 1 and 8 in mode 2, where each pass has its
    // own 8. Colour and shadow factor both carry the fade f, so fading affects added light and
    // shadow alike.
    const f32 values[kRaysLightWords] = {(x / w + 1.0f) * 0.5f,
                                         0.5f - (y / w) * 0.5f,
                                         z / w,
                                         p.mMaskWeight,
                                         light[0],
                                         light[1],
                                         light[2],
                                         p.mMaskRadius,
                                         p.mDecay,
                                         p.mThreshold,
                                         mode == 2 ? 8.0f : 16.0f * static_cast<f32>(p.iterations()),
                                         p.mGamma,
                                         p.mColor.x * p.mColor.w * f,
                                         p.mColor.y * p.mColor.w * f,
                                         p.mColor.z * p.mColor.w * f,
                                         p.mShadowFactor * f,
                                         p.mShadowThreshold,
                                         p.mOcclusionBlurWidthScale,
                                         p.mOcclusionBlurWidthOffset};
    std::memcpy(constants, values, sizeof values);

    const bool occlusion = p.has(GodRaysParam::kOcclusionAlpha) || p.has(GodRaysParam::kOcclusionBlurWidth);
    if (occlusion && p.mpOcclusionFactor != nullptr) {
        // A nested level of state: pass, priority and depth state of the visibility draw must not
        // reach the ray passes.
        context->pushState(false);
        context->setPass(kRaysWorkPass, false);
        context->setSortPriority(kRaysWorkPriority);
        if (f32* sphere = allocFilterBlock(context, OcclusionSphereConstants, 4)) {
            sphere[0] = light[0];
            sphere[1] = light[1];
            sphere[2] = light[2];
            sphere[3] = p.mOcclusionSphereRadius;
        }
        bindFilterTarget(context, p.mpOcclusionFactor);
        if (f32* screen = allocFilterBlock(context, kRaysScreenBlock, 10)) {
            const f32 wd = static_cast<f32>(depth->getWidth()), hd = static_cast<f32>(depth->getHeight());
            const f32 vw = static_cast<f32>(viewport[2] - viewport[0]);
            const f32 vh = static_cast<f32>(viewport[3] - viewport[1]);
            // With these scales, (clip + offset) * scale yields the texture coordinate in the
            // depth texture: clip x = -1 gives viewport[0] / wd and clip y = 1 gives viewport[1] /
            // hd. For a viewport that fills the texture the offsets are 1 and -1, the scales 0.5
            // and -0.5.
            const f32 a = vw / wd * 0.5f, b = vh / hd * 0.5f;
            const f32 block[10] = {static_cast<f32>(viewport[0]) / wd / a + 1.0f,
                                   -(static_cast<f32>(viewport[1]) / hd / b + 1.0f),
                                   a,
                                   -b,
                                   wd,
                                   hd,
                                   1.0f / wd,
                                   1.0f / hd,
                                   1.0f / vw,
                                   1.0f / vh};
            std::memcpy(screen, block, sizeof block);
        }
        context->setTexture(OcclusionDepthTexture, depth);
        // The parameter holds the depth state as a plain value, hence the cast.
        context->setDepthStencilState(
            reinterpret_cast<nDraw::DepthStencilState*>(context->param(FilterParam::FilterDepthState).value),
            0);
        context->setPassState(FilterParam::BlendOpaque);
        context->setTechnique(FilterParam::kGenericTechnique, 0);
        resetParameter(context, kRaysVisibilitySelector);
        context->setParameterEntry(FilterParam::FilterProgram, kRaysVisibilityProgram);
        // The target is a single texel, so the quad covers just that.
        const s32 unitRect[4] = {0, 0, 1, 1};
        const s32 one[2] = {1, 1};
        drawFilterQuad(context, unitRect, unitRect, one);
        context->popState(false);
        // Bound after popState, so that it belongs to the outer state and is still there for the
        // ray passes.
        context->setTexture(OcclusionFactorTexture, p.mpOcclusionFactor);
        context->setParameterEntry(GodRaysOcclusionVariant, kRaysOcclusionOn);
    } else {
        context->setParameterEntry(GodRaysOcclusionVariant, GodRaysOcclusionVariant);
    }
    context->setParameterEntry(GodRaysOcclusionAlphaVariant, p.has(GodRaysParam::kOcclusionAlpha)
                                                                 ? kRaysAlphaOn
                                                                 : GodRaysOcclusionAlphaVariant);
    context->setParameterEntry(GodRaysOcclusionWidthVariant, p.has(GodRaysParam::kOcclusionBlurWidth)
                                                                 ? kRaysWidthOn
                                                                 : GodRaysOcclusionWidthVariant);

    const bool ldr = p.has(GodRaysParam::kUseLDR);
    nDraw::Texture* source;
    // With kUseLDR the rays come from the result of pass 21, copied first, and are drawn in the
    // unit's own pass. Otherwise they come from the HDR target and are drawn in the separate work
    // pass.
    if (ldr) {
        unit.selectPass(context);
        source = scene->getPassResult(kRaysLDRPass);
        context->copyToTextureFull(source, 0, 0);
    } else {
        context->setPass(kRaysWorkPass, false);
        context->setSortPriority(kRaysWorkPriority);
        source = scene->mpHDRTarget;
    }
    // Without kCutoff the mask is off. With it, a directional light takes the direction mask, and
    // a point light the weighted mask if mMaskWeight is above 2^-23, else the plain point mask.
    u32 mask = GodRaysMaskVariant;
    if (p.has(GodRaysParam::kCutoff))
        mask = !p.has(GodRaysParam::kUsePoint) ? kRaysMaskDirection
               : p.mMaskWeight > 0x1p-23f      ? kRaysMaskWeighted
                                               : kRaysMaskPoint;
    context->setParameterEntry(GodRaysMaskVariant, mask);
    context->setParameterEntry(GodRaysGrayVariant,
                               p.has(GodRaysParam::kUseGray) ? kRaysGrayOn : GodRaysGrayVariant);
    // The modes' first pass names no source and reads this binding, so it has to be set before the
    // switch.
    context->setTexture(FilterParam::FilterTexture0, source);
    context->setTexture(FilterParam::FilterDepthTexture, depth);
    context->setParameterEntry(FilterParam::FilterSamplerState, FilterParam::kLinearSampler);

    switch (mode) {
    case 0:
        drawGodRaysReduction(context, p, viewport, targetSize);
        break;
    case 1:
        drawGodRaysIterative(context, p, viewport, targetSize);
        break;
    case 2:
        drawGodRaysPingPong(context, p, viewport, targetSize);
        break;
    default:
        break;
    }
    // Returns to the state at entry and pushes afresh, which keeps the final popState balanced.
    // The alpha-test setting went with the popped state and has to be made again.
    if (ldr) {
        context->popState(false);
        context->pushState(false);
        setFilterAlphaTestOff(context);
    }
    if (p.mpFinal != nullptr && mode <= 2) {
        // The HDR path has switched to the work pass, so the unit's own pass is selected again for
        // the composite.
        unit.selectPass(context);
        context->setTexture(FilterParam::FilterDepthTexture, depth);
        context->setTexture(FilterParam::FilterTexture0, p.mpFinal);
        context->setTechnique(FilterParam::kGenericTechnique, 0);
        context->setPassState(p.has(GodRaysParam::kUseShadow) ? FilterParam::BlendShadowComposite
                                                              : FilterParam::BlendAdd);
        // Gamma within about 1e-7 of 1 counts as 1 and takes the program without a gamma step; the
        // default of 1 does so.
        const bool linear = p.mGamma >= 0.99999988f && p.mGamma <= 1.0000001f;
        context->setParameterEntry(FilterParam::FilterProgram,
                                   linear ? kRaysCompositeLinear : kRaysCompositeGamma);
        const s32 whole[4] = {0, 0, targetSize[0], targetSize[1]};
        drawFilterRect(context, viewport, whole, targetSize);
    }
    context->popState(false);
}

// ---- the filter unit ----

uGodRaysFilter::uGodRaysFilter() {
    // reset leaves the target pointers null, and the flag makes the first lateMove create them.
    mPriority = kDefaultPriority;
    mParam.reset();
    mRebuild = true;
}

uGodRaysFilter::~uGodRaysFilter() {
    mParam.releaseTextures();
}

// Bits above the mode field are dropped. Only a real change asks for new targets, as each mode has
// its own set.
void uGodRaysFilter::setMode(u32 value) {
    const u32 mode = value & GodRaysParam::kModeMask;
    if (mode != mParam.mode())
        mRebuild = true;
    mParam.mModeWord = (mParam.mModeWord & ~GodRaysParam::kModeMask) | mode;
}

void uGodRaysFilter::setQuality(u32 value) {
    // The mask comes before the limit: 15 is cut to kMaxQuality, but 16 wraps to 0.
    const u32 quality = std::min(value & 0xFu, GodRaysParam::kMaxQuality);
    if (quality != mParam.quality())
        mRebuild = true;
    mParam.mModeWord = (mParam.mModeWord & ~(0xFu << GodRaysParam::kQualityShift)) |
                       (quality << GodRaysParam::kQualityShift);
}

void uGodRaysFilter::setIterativeNum(u32 value) {
    // Takes the low 8 bits, so 256 becomes 0. No rebuild is needed, because target sizes do not
    // depend on the count.
    mParam.mModeWord = (mParam.mModeWord & ~(0xFFu << GodRaysParam::kIterativeShift)) |
                       ((value & 0xFFu) << GodRaysParam::kIterativeShift);
}

// Does not mark a rebuild; a flag that createTextures looks at needs a setter that does, such as
// the two below.
void uGodRaysFilter::setBit(u32 bit, bool on) {
    mParam.mModeWord = on ? (mParam.mModeWord | bit) : (mParam.mModeWord & ~bit);
}

// The flag decides the encode modes of the targets and, in mode 1, the format of the accumulation
// target, so a change needs new ones.
void uGodRaysFilter::setUseShadow(bool on) {
    if (on != mParam.has(GodRaysParam::kUseShadow))
        mRebuild = true;
    setBit(GodRaysParam::kUseShadow, on);
}

void uGodRaysFilter::setOcclusionBit(u32 bit, bool on) {
    // Compares with either flag, not just `bit`, because both share one occlusion target: setting
    // the second flag while the first is on needs no rebuild, as the target exists already.
    const bool before =
        mParam.has(GodRaysParam::kOcclusionAlpha) || mParam.has(GodRaysParam::kOcclusionBlurWidth);
    if (on != before)
        mRebuild = true;
    setBit(bit, on);
}

void uGodRaysFilter::lateMove() {
    if (!mRebuild)
        return;
    // Release comes first because createTextures overwrites the pointers. The flag is cleared
    // last, which lets draw run again.
    mParam.releaseTextures();
    mParam.createTextures(sDTI.name() != nullptr ? sDTI.name() : "uGodRaysFilter");
    mRebuild = false;
}

void uGodRaysFilter::draw(cDraw* context) {
    // While the flag is set the targets may not fit the settings, so nothing is drawn until
    // lateMove has run.
    if (!mRebuild)
        drawGodRays(context, *this, mParam, 1.0f);
}

void uGodRaysFilter::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    namespace PA = PropertyAttribute;
    using F = uGodRaysFilter;
    auto group = [&](const char* name) {
        list->append(DvProperty::makeStructural(this, PT::Group, name, PA::Transient | PA::Tool0004));
    };
    auto groupEnd = [&] { list->append(DvProperty::makeStructural(this, PT::GroupEnd, "", PA::Transient)); };
    uFilter::registerProperties(list);
    group("mode");
    // Settings packed in mModeWord go through accessors, which mask the bits and mark rebuilds.
    // The plain values further down are bound straight to the fields of mParam and take effect in
    // the next draw.
    list->append(DvProperty(this, PT::U32, "mMode", propertyGetter<PT::U32, &F::getMode>(),
                            propertySetter<PT::U32, &F::setMode>()));
    list->append(DvProperty(this, PT::U32, "mQuality", propertyGetter<PT::U32, &F::getQuality>(),
                            propertySetter<PT::U32, &F::setQuality>()));
    list->append(DvProperty(this, PT::Bool, "mCutoff", propertyGetter<PT::Bool, &F::getCutoff>(),
                            propertySetter<PT::Bool, &F::setCutoff>()));
    list->append(DvProperty(this, PT::Bool, "mUseLDR", propertyGetter<PT::Bool, &F::getUseLDR>(),
                            propertySetter<PT::Bool, &F::setUseLDR>()));
    list->append(DvProperty(this, PT::Bool, "mUseShadow", propertyGetter<PT::Bool, &F::getUseShadow>(),
                            propertySetter<PT::Bool, &F::setUseShadow>()));
    list->append(DvProperty(this, PT::U32, "mIterativeNum", propertyGetter<PT::U32, &F::getIterativeNum>(),
                            propertySetter<PT::U32, &F::setIterativeNum>()));
    list->append(DvProperty(this, PT::Bool, "mUseGray", propertyGetter<PT::Bool, &F::getUseGray>(),
                            propertySetter<PT::Bool, &F::setUseGray>()));
    groupEnd();
    group("light source");
    list->append(DvProperty(this, "mDecay", PT::F32, 0, &mParam.mDecay));
    list->append(DvProperty(this, "mScale", PT::F32, 0, &mParam.mScale));
    list->append(DvProperty(this, PT::Bool, "mUsePoint", propertyGetter<PT::Bool, &F::getUsePoint>(),
                            propertySetter<PT::Bool, &F::setUsePoint>()));
    list->append(DvProperty(this, "mDirection", PT::Vector3, 0, &mParam.mDirection));
    list->append(DvProperty(this, "mDirectionLength", PT::F32, 0, &mParam.mDirectionLength));
    list->append(DvProperty(this, "mPoint", PT::Vector3, 0, &mParam.mPoint));
    list->append(DvProperty(this, "mOcclusionSphereRadius", PT::F32, 0, &mParam.mOcclusionSphereRadius));
    groupEnd();
    group("occlusion");
    list->append(DvProperty(this, PT::Bool, "mUseOcclusionBlurWidth",
                            propertyGetter<PT::Bool, &F::getUseOcclusionBlurWidth>(),
                            propertySetter<PT::Bool, &F::setUseOcclusionBlurWidth>()));
    list->append(DvProperty(this, PT::Bool, "mUseOcclusionAlpha",
                            propertyGetter<PT::Bool, &F::getUseOcclusionAlpha>(),
                            propertySetter<PT::Bool, &F::setUseOcclusionAlpha>()));
    list->append(DvProperty(this, "mOcclusionBlurWidthScale", PT::F32, 0, &mParam.mOcclusionBlurWidthScale));
    list->append(
        DvProperty(this, "mOcclusionBlurWidthOffset", PT::F32, 0, &mParam.mOcclusionBlurWidthOffset));
    groupEnd();
    group("preprocess");
    list->append(DvProperty(this, "mMaskWeight", PT::F32, 0, &mParam.mMaskWeight));
    list->append(DvProperty(this, "mMaskRadius", PT::F32, 0, &mParam.mMaskRadius));
    list->append(DvProperty(this, "mThreshold", PT::F32, 0, &mParam.mThreshold));
    list->append(DvProperty(this, "mShadowThreshold", PT::F32, 0, &mParam.mShadowThreshold));
    list->append(DvProperty(this, "mStartZ", PT::F32, 0, &mParam.mStartZ));
    list->append(DvProperty(this, "mEndZ", PT::F32, 0, &mParam.mEndZ));
    groupEnd();
    group("postprocess");
    list->append(DvProperty(this, "mShadowFactor", PT::F32, 0, &mParam.mShadowFactor));
    list->append(DvProperty(this, "mGamma", PT::F32, 0, &mParam.mGamma));
    list->append(DvProperty(this, "mColor", PT::Vector4, 0, &mParam.mColor));
    groupEnd();
    group("texture");
    // The targets are listed for display, not as settings: createTextures makes them anew, so they
    // are marked transient.
    const u32 shown = PA::Transient | PA::Bookkeeping;
    list->append(DvProperty(this, "mpFinal", PT::ClassRef, shown, &mParam.mpFinal));
    list->append(DvProperty(this, "mpOcclusionFactor", PT::ClassRef, shown, &mParam.mpOcclusionFactor));
    list->append(DvProperty(this, "mpTempTexture", PT::ClassRef, shown, &mParam.mpTempTexture));
    // Bound as an array of kBlurTargets entries from the first slot; some modes leave the later
    // slots null.
    list->append(DvProperty(this, "mpBlur", PT::ClassRef, shown | PA::Array, &mParam.mpBlur[0],
                            GodRaysParam::kBlurTargets));
    groupEnd();
}
