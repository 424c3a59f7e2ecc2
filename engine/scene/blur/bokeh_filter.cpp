/*
 * Blurs the out-of-focus parts of the scene with a pattern of taps, handling the far and near
 * fields separately. lateMove turns the chosen preset or custom bit mask into taps, prepareDraw
 * creates or releases the work targets to suit the options, and draw depends on the results of
 * both. draw first prefilters the scene's HDR target into three levels, then builds the far and
 * near layers from them and composites far before near over the scene target of pass 21. The
 * intermediate passes share one BokehFrame, which keeps the viewport and target size from before
 * any target was rebound.
 */
#include "engine/scene/blur/bokeh_filter.h"

#include "engine/app/shell/render_services.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/scene/filter/filter_targets.h"

#include <algorithm>
#include <cmath>
#include <cstring>

DV_DEFINE_CLASS(uBokehFilter)

namespace {

constexpr f32 kBokehA = 0.8660254f; // sqrt(3) / 2
constexpr f32 kBokehB = 0.4330127f; // sqrt(3) / 4

// The array has full capacity whatever the count, so lateMove can copy it whole; entries past
// count are zero.
struct BokehPreset {
    u32 count;
    BokehTap taps[BokehParam::kMaxTaps];
};

// The centre, the six corners at radius 1, the six midpoints of the edges between them, and six
// inner points at radius 0.5: 1 + 6 + 6 + 6 = 19.
constexpr BokehPreset kBokehHexagon = {19,
                                       {{0, 0},
                                        {kBokehA, 0.5f},
                                        {kBokehA, -0.5f},
                                        {0, -1},
                                        {-kBokehA, -0.5f},
                                        {-kBokehA, 0.5f},
                                        {0, 1},
                                        {kBokehB, 0.75f},
                                        {kBokehA, 0},
                                        {kBokehB, -0.75f},
                                        {-kBokehB, -0.75f},
                                        {-kBokehA, 0},
                                        {-kBokehB, 0.75f},
                                        {0, 0.5f},
                                        {kBokehB, 0.25f},
                                        {kBokehB, -0.25f},
                                        {0, -0.5f},
                                        {-kBokehB, -0.25f},
                                        {-kBokehB, 0.25f}}};

// The grid taps of a mask, in bit order.
u32 bokehTapsOfMask(u64 mask, BokehTap* out) {
    // Taps are written without gaps and bits from kMaxTaps upwards are ignored, so the count
    // cannot exceed the capacity of out. A mask with bits 0 and 12 set gives two taps, (1, 1) and
    // (0, 0).
    u32 count = 0;
    for (u32 k = 0; k < BokehParam::kMaxTaps; ++k)
        if ((mask >> k) & 1u)
            out[count++] = bokehGridTap(k);
    return count;
}

// Bits 0, 4, 20 and 24 are clear, which leaves 21 of the 25 grid points.
constexpr u64 kBokehDiscMask = 0x00EFFFEE; // the grid without its corners
constexpr u64 kBokehSquareMask = 0x01FFFFFF;

// A null view counts as size 0, which gives callers an empty rectangle instead of a null access.
s32 bokehViewWidth(const nDraw::RenderTargetView* view) {
    return view != nullptr ? static_cast<s32>(view->getWidth()) : 0;
}
s32 bokehViewHeight(const nDraw::RenderTargetView* view) {
    return view != nullptr ? static_cast<s32>(view->getHeight()) : 0;
}

// Returns null for a missing texture, a level beyond its views or a texture without a view array,
// so callers can ask for a level without checking first.
nDraw::RenderTargetView* bokehLevelView(nDraw::Texture* texture, u32 level) {
    return texture != nullptr && level < texture->mViewCount && texture->mpRenderTargetViews != nullptr
               ? texture->mpRenderTargetViews[level]
               : nullptr;
}

nDraw::Texture* bokehTarget(const char* name, s32 width, s32 height, u32 levels, u32 format) {
    return new (size_t{16})
        nDraw::Texture("uBokehFilter", name, static_cast<u32>(width), static_cast<u32>(height), levels, 1,
                       format, FilterTarget::kUsageRenderTarget, FilterTarget::kFlagScreenRelative);
}

// What every pass of one draw shares.
struct BokehFrame {
    s32 viewport[4];
    s32 targetSize[2]; // of the target bound when the draw began
    // The viewport edges as fractions of the target, which lets each pass find the same region in
    // a view of another size. Viewport {320, 0, 960, 720} in 1280 x 720 gives {0.25, 0, 0.75, 1}.
    f32 ratio[4];
};

// An intermediate pass: the filter's screen region scaled to the view, the quad, then the clear of
// what lies outside it.
void bokehIntermediatePass(cDraw* context, const BokehFrame& frame, nDraw::RenderTargetView* view,
                           const f32 clearColour[4]) {
    context->setRenderTarget(view, nullptr, 0);
    const f32 w = static_cast<f32>(bokehViewWidth(view)), h = static_cast<f32>(bokehViewHeight(view));
    // Left and top round down and right and bottom round up, so a partly covered pixel is
    // included. At a width of 427, the fractions 0.25 and 0.75 give 106.75 and 320.25, hence 106
    // to 321.
    const s32 rect[4] = {
        static_cast<s32>(std::floor(w * frame.ratio[0])), static_cast<s32>(std::floor(h * frame.ratio[1])),
        static_cast<s32>(std::ceil(w * frame.ratio[2])), static_cast<s32>(std::ceil(h * frame.ratio[3]))};
    context->setViewport(rect);
    drawFilterQuad(context, rect, frame.viewport, frame.targetSize);
    // Later passes sample around each pixel and can reach past the region's edge; the clear gives
    // them a known value there instead of the target's earlier contents.
    context->clearOutsideViewport(15, clearColour, 1.0f, 0);
}

void bokehPassSetup(cDraw* context, u32 blend, nDraw::Texture* source, nDraw::Texture* second, u32 program) {
    context->setTechnique(FilterParam::kGenericTechnique, 0);
    context->setPassState(blend);
    context->setTexture(FilterParam::FilterTexture0, source);
    // A null second texture leaves the slot as it is, so whatever an earlier pass bound there
    // stays bound.
    if (second != nullptr)
        context->setTexture(FilterParam::FilterDepthTexture, second);
    // The parameter's own number stands for the default program and is handled by a reset instead
    // of an entry.
    if (program == FilterParam::FilterProgram)
        resetParameter(context, FilterParam::FilterProgram);
    else
        context->setParameterEntry(FilterParam::FilterProgram, program);
}

} // namespace

// Lays the bits out as a 5 x 5 grid in steps of 0.5, with x falling along a row and y falling from
// row to row. Bit 0 is (1, 1), bit 4 is (-1, 1), bit 7 is (0, 0.5), bit 12 is the centre and bit
// 24 is (-1, -1).
BokehTap bokehGridTap(u32 bit) {
    return {1.0f - 0.5f * static_cast<f32>(bit % 5), 1.0f - 0.5f * static_cast<f32>(bit / 5)};
}

// Scales the viewport to the composite target, then widens it outwards to multiples of three to
// line up with the third-size layers. With both targets 1280 wide, a left edge of 100 becomes 99
// and a right edge of 1180 becomes 1182.
void bokehCompositeRect(const s32 viewport[4], s32 targetWidth, s32 targetHeight, s32 compositeWidth,
                        s32 compositeHeight, s32 out[4]) {
    const f32 tw = static_cast<f32>(targetWidth), th = static_cast<f32>(targetHeight);
    const f32 w = static_cast<f32>(compositeWidth), h = static_cast<f32>(compositeHeight);
    const s32 x0 = static_cast<s32>(w * (static_cast<f32>(viewport[0]) / tw));
    const s32 y0 = static_cast<s32>(h * (static_cast<f32>(viewport[1]) / th));
    const s32 x1 = static_cast<s32>(w * (static_cast<f32>(viewport[2]) / tw));
    const s32 y1 = static_cast<s32>(h * (static_cast<f32>(viewport[3]) / th));
    const f32 third = 0.33333334f;
    const f32 right = static_cast<f32>(x1) * third;
    const f32 bottom = static_cast<f32>(y1) * third;
    out[0] = 3 * (x0 / 3);
    out[1] = 3 * (y0 / 3);
    // Rounding up can pass the edge, hence the limit: 1280 / 3 rounds up to 427, and 3 x 427 is
    // 1281, which is cut back to 1280.
    out[2] = std::min(targetWidth, 3 * static_cast<s32>(std::ceil(right)));
    out[3] = std::min(targetHeight, 3 * static_cast<s32>(std::ceil(bottom)));
}

// No targets are made here; prepareDraw creates them when they are first needed.
uBokehFilter::uBokehFilter() = default;

uBokehFilter::~uBokehFilter() {
    releaseTarget(mpNearTexture);
    releaseTarget(mpFarTexture);
    releaseTarget(mpDepthReduction);
    releaseTarget(mpDepthReduction2);
}

void uBokehFilter::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    namespace PA = PropertyAttribute;
    using F = uBokehFilter;
    // Group entries carry the tool attributes; the two debug groups are shown, never saved.
    auto group = [&](const char* name, u32 attributes) {
        list->append(DvProperty::makeStructural(this, PT::Group, name, attributes));
    };
    auto groupEnd = [&] { list->append(DvProperty::makeStructural(this, PT::GroupEnd, "", PA::Transient)); };
    constexpr u32 kShown = PA::Transient;
    constexpr u32 kShownSaved = PA::Transient | PA::Tool0004;
    uFilter::registerProperties(list);
    group("Bluring", kShownSaved);
    list->append(DvProperty(this, "mGradateColor", PT::Vector3, 0, &mGradateColor));
    groupEnd();
    group("Depth of field", kShownSaved);
    list->append(DvProperty(this, "mNearBlurLimit", PT::F32, 0, &mNearBlurLimit));
    list->append(DvProperty(this, "mFarBlurLimit", PT::F32, 0, &mFarBlurLimit));
    // Focal, near and far are registered through accessors instead of addresses, so setting one of
    // these properties goes through its setter.
    list->append(DvProperty(this, PT::F32, "mFocal", propertyGetter<PT::F32, &F::getFocal>(),
                            propertySetter<PT::F32, &F::setFocal>()));
    list->append(DvProperty(this, PT::F32, "mNear", propertyGetter<PT::F32, &F::getNear>(),
                            propertySetter<PT::F32, &F::setNear>()));
    list->append(DvProperty(this, PT::F32, "mFar", propertyGetter<PT::F32, &F::getFar>(),
                            propertySetter<PT::F32, &F::setFar>()));
    group("Details", kShownSaved);
    list->append(DvProperty(this, "mAperture", PT::F32, 0, &mAperture));
    list->append(DvProperty(this, "mFocalLength", PT::F32, 0, &mFocalLength));
    list->append(DvProperty(this, "mCoCScale", PT::F32, PA::Bookkeeping, &mCoCScale));
    list->append(DvProperty(this, "mCoCBias", PT::F32, PA::Bookkeeping, &mCoCBias));
    list->append(DvProperty(this, "mLowCoCScale", PT::F32, 0, &mLowCoCScale));
    groupEnd();
    group("BokehPattern", kShownSaved);
    list->append(DvProperty(this, "mPreset", PT::U32, 0, &mPreset));
    list->append(DvProperty(this, "mPattern", PT::U64, 0, &mPattern));
    groupEnd();
    group("BokehControl", kShownSaved);
    list->append(DvProperty(this, "mMipScale", PT::F32, 0, &mMipScale));
    list->append(DvProperty(this, "mMipBias", PT::F32, 0, &mMipBias));
    list->append(DvProperty(this, "mMipScaleNear", PT::F32, 0, &mMipScaleNear));
    list->append(DvProperty(this, "mMipScaleFar", PT::F32, 0, &mMipScaleFar));
    list->append(DvProperty(this, "mAlphaScale", PT::F32, 0, &mAlphaScale));
    list->append(DvProperty(this, "mScale", PT::F32, 0, &mScale));
    list->append(DvProperty(this, "mScaleNear", PT::F32, 0, &mScaleNear));
    list->append(DvProperty(this, "mScaleFar", PT::F32, 0, &mScaleFar));
    groupEnd();
    group("RenderOption", kShownSaved);
    list->append(DvProperty(this, "mDisableNear", PT::Bool, 0, &mDisableNear));
    list->append(DvProperty(this, "mDisableFar", PT::Bool, 0, &mDisableFar));
    list->append(DvProperty(this, "mUseFarReduction", PT::Bool, 0, &mUseFarReduction));
    list->append(DvProperty(this, "mCorrectReductionNoise", PT::Bool, 0, &mCorrectReductionNoise));
    list->append(DvProperty(this, "mFast", PT::Bool, 0, &mFast));
    list->append(DvProperty(this, "mFP16", PT::Bool, 0, &mFP16));
    list->append(DvProperty(this, "mDithering", PT::Bool, 0, &mDithering));
    groupEnd();
    // These two hold what lateMove computes from mPreset and mPattern, so they are transient;
    // edits to them are overwritten the next time it runs.
    group("BokehPattern", kShown);
    list->append(DvProperty(this, "mTapPattern", PT::Float2, PA::Array | PA::Transient, &mTapPattern[0],
                            BokehParam::kMaxTaps));
    list->append(DvProperty(this, "mTapCount", PT::U32, PA::Transient, &mTapCount));
    groupEnd();
    group("Debug", kShown);
    list->append(DvProperty(this, "mpNearTexture", PT::ClassRef, PA::Transient, &mpNearTexture));
    list->append(DvProperty(this, "mpFarTexture", PT::ClassRef, PA::Transient, &mpFarTexture));
    list->append(DvProperty(this, "mpTempTexture[0]", PT::ClassRef, PA::Transient, &mpTempTexture[0]));
    list->append(DvProperty(this, "mpTempTexture[1]", PT::ClassRef, PA::Transient, &mpTempTexture[1]));
    groupEnd();
}

// Rebuilds the tap list from the settings on every call, so a changed preset or pattern takes
// effect the next time this runs.
void uBokehFilter::lateMove() {
    // Clears taps left over from a larger pattern, because the mask cases write only as many
    // entries as they have bits.
    std::memset(mTapPattern, 0, sizeof mTapPattern);
    switch (mPreset) {
    case 0:
        mTapCount = bokehTapsOfMask(kBokehDiscMask, mTapPattern);
        return;
    case 1:
        mTapCount = bokehTapsOfMask(kBokehSquareMask, mTapPattern);
        return;
    case 2:
        mTapCount = kBokehHexagon.count;
        // Copies the full array, not just the 19 taps, so both arrays must keep the same length;
        // the tail is zeros.
        std::memcpy(mTapPattern, kBokehHexagon.taps, sizeof mTapPattern);
        return;
    default:
        // The centre is always on, and stays on in the setting.
        mPattern |= u64{1} << 12;
        // Any preset from 3 upwards uses the custom mask. With the centre forced on there is at
        // least one tap: a mask of 0 becomes 0x1000 and gives the single tap (0, 0).
        mTapCount = bokehTapsOfMask(mPattern, mTapPattern);
        return;
    }
}

// Creates only what is missing, so repeated calls are cheap. For a 1920 x 1080 screen the sizes
// are 480 x 270 and 384 x 216 for the depth reductions, 960 x 540 for the prefilter, and 640 x 360
// for the near and far layers.
void uBokehFilter::prepareDraw() {
    const Int2 s = filterScreenSize();
    if (mpDepthReduction == nullptr)
        mpDepthReduction = bokehTarget("tt1", s.x / 4, s.y / 4, 1, FilterTarget::kFormatR32F);
    if (mpDepthReduction2 == nullptr)
        mpDepthReduction2 = bokehTarget("tt2", s.x / 5, s.y / 5, 1, FilterTarget::kFormatR32F);
    if (mpTempTexture[0] == nullptr)
        mpTempTexture[0] = bokehTarget("tt3", s.x / 2, s.y / 2, 3, FilterTarget::kFormatHalfFloat);
    // The near and far layers exist only while their field is enabled; draw checks these pointers
    // again before using them.
    if (mDisableNear)
        releaseTarget(mpNearTexture);
    else if (mpNearTexture == nullptr)
        mpNearTexture = bokehTarget("tt4", s.x / 3, s.y / 3, 1, filterColourFormat());
    if (mDisableFar)
        releaseTarget(mpFarTexture);
    else if (mpFarTexture == nullptr)
        mpFarTexture = bokehTarget("tt5", s.x / 3, s.y / 3, 1, filterColourFormat());
}

void uBokehFilter::writeBokehConstants(cDraw* context, f32 mipValue, const BokehTap* taps) {
    // Eight floats of header, then one register of four floats per tap: 19 taps need 84 floats.
    f32* block = allocFilterBlock(context, BokehParam::kTapConstants, 8 + 4 * mTapCount);
    if (block == nullptr)
        return;
    block[0] = mMipBias;
    // The caller passes the near or far mip scale already multiplied by mMipScale, so one layout
    // serves both fields.
    block[1] = mipValue;
    block[2] = mAlphaScale;
    block[3] = 1.0f / mTapDivisor;
    block[4] = 0.0f;
    // The second bound protects the callers' tap arrays, which hold kMaxTaps entries. Only the
    // first two floats of each tap's register are written.
    for (u32 i = 0; i < mTapCount && i < BokehParam::kMaxTaps; ++i) {
        block[8 + 4 * i] = taps[i].x;
        block[9 + 4 * i] = taps[i].y;
    }
}

void uBokehFilter::draw(cDraw* context) {
    // The scene and the prefilter target are used below without a null test, so canDraw has to
    // refuse a draw that lacks either.
    if (!canDraw(context))
        return;
    nDraw::Scene* scene = context->mpScene;
    nDraw::Texture* depthTexture = sceneDepthTexture(scene);
    nDraw::Texture* prefiltered = mpTempTexture[0];
    s32 Wv = 0, Hv = 0;
    getViewTargetSize(context, &Wv, &Hv);
    // A view without a usable size falls back to the scene's size; both values are divisors
    // further down and must not be zero.
    if (Wv <= 0 || Hv <= 0) {
        const Int2 size = sceneTargetSize(scene, filterScreenSize());
        Wv = size.x;
        Hv = size.y;
    }
    context->pushState(false);
    selectPass(context);

    BokehFrame frame{};
    // Must be read before the first intermediate pass, which replaces both the bound target and
    // the viewport.
    std::memcpy(frame.viewport, context->mTarget.viewport, sizeof frame.viewport);
    // The size is packed with the width in the low 16 bits and the height in the high 16:
    // 0x02D00500 is 1280 x 720.
    frame.targetSize[0] = static_cast<s32>(context->mTarget.size & 0xFFFFu);
    frame.targetSize[1] = static_cast<s32>(context->mTarget.size >> 16);
    for (u32 i = 0; i < 4; ++i)
        frame.ratio[i] = static_cast<f32>(frame.viewport[i]) / static_cast<f32>(frame.targetSize[i % 2]);
    setFilterRenderState(context);

    // The focus depths are worked out once and serve both the lens update and the focus constants,
    // so the two agree within a draw.
    const FocusDepths depths = computeDepths(context);
    updateLensConstants(context, depths.focal);
    const f32 Wt = static_cast<f32>(prefiltered->getWidth()), Ht = static_cast<f32>(prefiltered->getHeight());
    if (f32* block = allocFilterBlock(context, DOFParam::kConstants, DOFParam::kConstantWords)) {
        for (u32 i = 0; i < DOFParam::kPoissonTaps; ++i) {
            f32* row = block + 4 * i;
            // Dividing by the prefilter target's size turns the offsets from texels into texture
            // coordinates.
            row[0] = DOFParam::kPoisson[i][0] / Wt;
            row[1] = DOFParam::kPoisson[i][1] / Ht;
            row[2] = row[3] = 0.0f;
        }
        block[32] = 1.0f / Wt;
        block[33] = 1.0f / Ht;
        block[34] = 1.0f / static_cast<f32>(Wv);
        block[35] = 1.0f / static_cast<f32>(Hv);
        block[44] = mCoCScale;
        block[45] = mCoCBias;
        block[46] = mLowCoCScale;
        // Fills in the focus values in the same block, after the texel sizes and
        // circle-of-confusion values written above.
        writeFocusConstants(block, mGradateColor, depths, mNearBlurLimit, mFarBlurLimit);
    }

    // Scaling x by height over width keeps the pattern's shape on a wide target. At 960 x 540 the
    // aspect is 0.5625, so tap (1, 1) at a total scale of 0.01 becomes (0.005625, 0.01), which is
    // 5.4 texels in both directions.
    const f32 aspect = Ht / Wt;
    BokehTap farTaps[BokehParam::kMaxTaps], nearTaps[BokehParam::kMaxTaps];
    const u32 taps = std::min(mTapCount, BokehParam::kMaxTaps);
    for (u32 i = 0; i < taps; ++i) {
        const BokehTap& t = mTapPattern[i];
        farTaps[i] = {t.x * mScale * aspect * mScaleFar, t.y * mScale * mScaleFar};
        nearTaps[i] = {t.x * mScale * aspect * mScaleNear, t.y * mScale * mScaleNear};
    }
    setFilterShader(context, mTapCount);
    resetParameter(context, FilterParam::kFilterVariant);
    // The far values are loaded before the prefilter, so that pass runs with them too.
    writeBokehConstants(context, mMipScaleFar * mMipScale, farTaps);

    const f32 black[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const f32 white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // 1: the prefilter into the three levels of "tt3".
    bokehPassSetup(context, BokehParam::kBlendOpaque, scene->mpHDRTarget, depthTexture,
                   BokehParam::kPrefilter);
    context->setParameterEntry(BokehParam::kPrefilterVariant, mAlternatePrograms
                                                                  ? BokehParam::kPrefilterVariantAlt
                                                                  : BokehParam::kPrefilterVariant);
    // The HDR target stays bound as the source, so each level is drawn from the full picture and
    // not from the level before it. The pass works out its rectangle from each view's own size.
    for (u32 level = 0; level < 3; ++level)
        bokehIntermediatePass(context, frame, bokehLevelView(prefiltered, level), black);

    // These two flags decide both which layers are built and which are composited, so a layer that
    // was not drawn in this call is never laid over the scene. The near field also needs both
    // depth reductions.
    const bool farField = !mDisableFar && mpFarTexture != nullptr;
    const bool nearField = !mDisableNear && mpNearTexture != nullptr && mpDepthReduction != nullptr &&
                           mpDepthReduction2 != nullptr;
    // 2: the far field at a third.
    if (farField && mUseFarReduction) {
        bokehPassSetup(context, BokehParam::kBlendOpaque, prefiltered, depthTexture,
                       BokehParam::kFarReduction);
        context->setParameterEntry(BokehParam::kBlurVariant,
                                   mAlternatePrograms ? BokehParam::kFarBlurAlt : BokehParam::kFarBlur);
        context->setParameterEntry(BokehParam::kNoiseVariant, mCorrectReductionNoise
                                                                  ? BokehParam::kNoiseCorrected
                                                                  : BokehParam::kNoiseVariant);
        writeBokehConstants(context, mMipScaleFar * mMipScale, farTaps);
        bokehIntermediatePass(context, frame, firstView(mpFarTexture), black);
    }
    // 3-5: the near field's depth, its reduction and its blur.
    if (nearField) {
        // Replaces the far taps in the constants and has to come before the near blur below, which
        // needs the near scale.
        writeBokehConstants(context, mMipScaleNear * mMipScale, nearTaps);
        bokehPassSetup(context, BokehParam::kBlendOpaque, depthTexture, depthTexture,
                       FilterParam::FilterProgram);
        // The depth passes clear the outside to white, so samples beyond the region read 1, while
        // the colour passes clear to black.
        bokehIntermediatePass(context, frame, firstView(mpDepthReduction), white);
        bokehPassSetup(context, BokehParam::kBlendOpaque, mpDepthReduction, nullptr,
                       BokehParam::kNearReduction);
        bokehIntermediatePass(context, frame, firstView(mpDepthReduction2), white);
        // The near blur takes its colour from the prefiltered levels and its depth from the
        // second, smaller reduction, so both passes above must be finished first.
        bokehPassSetup(context, BokehParam::kBlendOpaque, prefiltered, mpDepthReduction2,
                       BokehParam::kNearBlur);
        context->setParameterEntry(BokehParam::kBlurVariant, mAlternatePrograms
                                                                 ? BokehParam::kNearBlurAlt
                                                                 : BokehParam::kNearBlurSwitch);
        bokehIntermediatePass(context, frame, firstView(mpNearTexture), black);
    }

    // 6, 7: the composites over the scene's target of the filter pass.
    nDraw::RenderTargetView* sceneTarget = scene->getRenderTarget(21, 0);
    // Without a target for pass 21 the layers have nowhere to go and the composites are skipped,
    // but the state is still popped below.
    if (sceneTarget != nullptr) {
        s32 rect[4];
        bokehCompositeRect(frame.viewport, frame.targetSize[0], frame.targetSize[1],
                           bokehViewWidth(sceneTarget), bokehViewHeight(sceneTarget), rect);
        if (farField) {
            // With the reduction on, the finished third-size layer is laid over the scene.
            // Otherwise the far blur runs here directly on the scene target, reading the
            // prefiltered levels and blending as it draws.
            if (mUseFarReduction) {
                bokehPassSetup(context, FilterParam::BlendLayerComposite, mpFarTexture, depthTexture,
                               BokehParam::kFarComposite);
                context->setRenderTarget(sceneTarget, nullptr, 0);
                drawFilterRect(context, frame.viewport, rect, frame.targetSize);
            } else {
                bokehPassSetup(context, FilterParam::BlendLayerComposite, prefiltered, depthTexture,
                               BokehParam::kFarReduction);
                context->setParameterEntry(BokehParam::kBlurVariant, mAlternatePrograms
                                                                         ? BokehParam::kFarBlurAlt
                                                                         : BokehParam::kFarBlur);
                // The noise correction belongs to the reduced layer, so this path selects the
                // plain variant whatever mCorrectReductionNoise says.
                context->setParameterEntry(BokehParam::kNoiseVariant, BokehParam::kNoiseVariant);
                context->setRenderTarget(sceneTarget, nullptr, 0);
                drawFilterRect(context, frame.viewport, frame.viewport, frame.targetSize);
            }
        }
        // Drawn last so that the blurred foreground lies over the far field.
        if (nearField) {
            bokehPassSetup(context, FilterParam::BlendLayerComposite, mpNearTexture, nullptr,
                           BokehParam::kNearComposite);
            context->setRenderTarget(sceneTarget, nullptr, 0);
            // The viewport is set by hand here, as drawFilterQuad is given it only as a rectangle;
            // the source rectangle is the one aligned to threes.
            context->setViewport(frame.viewport);
            drawFilterQuad(context, frame.viewport, rect, frame.targetSize);
        }
    }
    // Undoes the target, viewport and parameter changes of the passes; canDraw's early return
    // comes before the matching pushState.
    context->popState(false);
}
