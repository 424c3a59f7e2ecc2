/*
 * Measures the average luminance of each view on the GPU, adapts a current luminance towards it
 * over time, and turns that into the factor of the tone map. draw() reduces the quarter HDR
 * picture to one texel per view, divided by a scale, and has an occlusion query count pixels for
 * it. The next move() rotates the ring, multiplies the count by the scale stored with that draw
 * and adapts the views in the draw mask. applyToneMap() then writes the factor. The first ring
 * slot is therefore shared between draw() and move(), and one move() belongs between two draws.
 */
#include "engine/scene/tone/tone_map_control.h"

#include "engine/core/reflection/property_list.h"
#include "engine/render/device/gpu_query.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/scene_system/scene_system.h"

#include <algorithm>
#include <cmath>
#include <cstring>

DV_DEFINE_CLASS(uToneMapControl)

namespace {

constexpr u32 kLogFormat = 14;   // R32F
constexpr u32 kDummyFormat = 39; // A8R8G8B8
constexpr u32 kDepthFormat = 15; // D24S8
constexpr u32 kTargetUsage = 2;
constexpr u32 kDepthUsage = 5;
// One texel for each view side by side; the views 0-9 use the first ten of the sixteen.
constexpr u32 kResultWidth = 16;
// Each side is a quarter of the one before, which is what lets reduceQuarter() work out its source
// size from the target's side.
constexpr s32 kSide64 = 64, kSide16 = 16, kSide4 = 4;
// Keeps the reciprocal of the scale finite: at a current luminance of 0 the shader gets 1 / 0.01 =
// 100 and not infinity.
constexpr f32 kMinimumScale = 0.01f;
// Caps the tone-map factor at 1 / 0.001 = 1000 when the key or the shaped luminance reaches 0.
constexpr f32 kMinimumDivisor = 0.001f;
// The measure technique's passes.
constexpr u32 kPassLog = 0, kPassReduce = 1, kPassCombine = 2, kPassEncode = 3;

const char* ownerName() {
    const char* name = uToneMapControl::sDTI.name();
    return name != nullptr ? name : "uToneMapControl";
}

// The caller owns the returned reference. Controls that ask for the same name share the device
// texture, so such a target may only hold scratch data that is written again before it is read.
nDraw::Texture* namedTarget(const char* name, u32 width, u32 height, u32 format, u32 usage, u32 flags) {
    return new (size_t{16}) nDraw::Texture(ownerName(), name, width, height, 1, 1, format, usage, flags);
}

// Takes the pointer by reference and clears it, so a second call on the same member does nothing.
void releaseTexture(nDraw::Texture*& texture) {
    if (texture != nullptr) {
        texture->release();
        texture = nullptr;
    }
}

// A texture that is missing or has no views gives a null view, so the callers can pass an optional
// target straight on.
nDraw::RenderTargetView* colourView(nDraw::Texture* texture) {
    return texture != nullptr && texture->mViewCount > 0 && texture->mpRenderTargetViews != nullptr
               ? texture->mpRenderTargetViews[0]
               : nullptr;
}

nDraw::DepthStencilView* depthView(nDraw::Texture* texture) {
    return texture != nullptr && texture->mpDepthStencilViews != nullptr ? texture->mpDepthStencilViews[0]
                                                                         : nullptr;
}

void bindTarget(cDraw* context, nDraw::Texture* colour, nDraw::Texture* depth = nullptr) {
    context->setRenderTarget(colourView(colour), depthView(depth), 0);
}

void textureSize(const nDraw::Texture* texture, s32 size[2]) {
    size[0] = static_cast<s32>(texture->getWidth());
    size[1] = static_cast<s32>(texture->getHeight());
}

// The generic reduction of `source` (a rectangle of `from`) into the 64 x 64 target: the generic
// filter's own program, the clamped linear sampler, and the filter block that program reads: the
// rectangle in texture coordinates, then one pixel's share of it and the source's texel size.
void reduceTo64(cDraw* context, nDraw::Texture* from, nDraw::Texture* to, const s32 source[4]) {
    bindTarget(context, to);
    context->setTechnique(FilterParam::kGenericTechnique, 0);
    resetParameter(context, FilterParam::FilterProgram);
    context->setParameterEntry(FilterParam::FilterSamplerState, ToneMapParam::kClampSampler);
    context->setTexture(FilterParam::FilterTexture0, from);
    s32 size[2];
    textureSize(from, size);
    const f32 w = static_cast<f32>(size[0]), h = static_cast<f32>(size[1]);
    // For the centre 20, 15, 60, 45 of an 80 x 60 image the block is 0.25, 0.25, 0.75, 0.75, then
    // 0.5 / 64 = 0.0078 twice, then 1/80 and 1/60.
    const f32 block[8] = {static_cast<f32>(source[0]) / w,
                          static_cast<f32>(source[1]) / h,
                          static_cast<f32>(source[2]) / w,
                          static_cast<f32>(source[3]) / h,
                          static_cast<f32>(source[2] - source[0]) / w / static_cast<f32>(kSide64),
                          static_cast<f32>(source[3] - source[1]) / h / static_cast<f32>(kSide64),
                          1.0f / w,
                          1.0f / h};
    writeConstants(context, ToneMapParam::kFilterBlock, block, 8);
    const s32 viewport[4] = {0, 0, kSide64, kSide64};
    drawFilterRect(context, viewport, source, size);
}

// One 4:1 step of the measure's chain.
void reduceQuarter(cDraw* context, nDraw::Texture* from, nDraw::Texture* to, s32 side) {
    bindTarget(context, to);
    context->setTechnique(ToneMapParam::kMeasureTechnique, kPassReduce);
    context->setTexture(FilterParam::FilterTexture0, from);
    const s32 viewport[4] = {0, 0, side, side};
    const s32 source[4] = {0, 0, side * 4, side * 4};
    const s32 size[2] = {side * 4, side * 4};
    drawFilterRect(context, viewport, source, size);
}

// The two unused floats fill the vertex up to 32 bytes; the assertion below stops a changed field
// from shifting the stride.
struct EncodeVertex {
    f32 x, y, u, zero, a, b, unused[2];
};
static_assert(sizeof(EncodeVertex) == 32);

} // namespace

// ---- construction ----

uToneMapControl::uToneMapControl() {
    // uFilter gives pass 5, priority 1, screen layer 0 and draw mode 1.
    const sRender* render = sRender::spInstance;
    // Without a render system the size falls back to 1280 x 720, which gives a log image of 160 x
    // 90.
    const Int2 screen = render != nullptr ? render->mScreenSize : Int2{1280, 720};
    // A negative size would turn into a huge unsigned number, so it becomes 0 instead.
    const u32 w = screen.x > 0 ? static_cast<u32>(screen.x) / 8 : 0;
    const u32 h = screen.y > 0 ? static_cast<u32>(screen.y) / 8 : 0;
    mpLogScene = namedTarget("LogScene", w, h, kLogFormat, kTargetUsage, nDraw::Texture::kFlagScreenRelative);
    mpLogScene64 = namedTarget("LogScene64", kSide64, kSide64, kLogFormat, kTargetUsage, 0);
    mpLogScene16 = namedTarget("LogScene16", kSide16, kSide16, kLogFormat, kTargetUsage, 0);
    mpLogScene4 = namedTarget("LogScene4", kSide4, kSide4, kLogFormat, kTargetUsage, 0);
    mpLogScene4C = namedTarget("LogScene4C", kSide4, kSide4, kLogFormat, kTargetUsage, 0);
    // These are made without a name, which keeps them private: move() pairs each with this
    // control's own scales, and another control writing to them would break that pairing.
    for (nDraw::Texture*& result : mpAvgLuminance)
        result = new (size_t{16})
            nDraw::Texture(kResultWidth, 1, 1, 1, kLogFormat, kTargetUsage, 0, nullptr, nullptr);
    // Average and current start equal at 1 / mMidGray, so nothing drifts before the first
    // measurement arrives, and the factor 1 is what adaptView() gives for that luminance.
    for (u32 v = 0; v < kViews; ++v) {
        mAvgLuminance[v] = 1.0f / mMidGray;
        mCurLuminance[v] = 1.0f / mMidGray;
        mToneMapFactor[v] = 1.0f;
    }
    // Knots 1-7 all sit at 1, 1 and knot 0 keeps its default, which together make the identity
    // curve: y = x, so a luminance passes through unshaped until the curve is edited.
    for (u32 i = 1; i < 8; ++i) {
        mAdjustCurve.pos[i] = 1.0f;
        mAdjustCurve.val[i] = 1.0f;
    }
    for (auto& slot : mLuminanceScale)
        std::fill(std::begin(slot), std::end(slot), 1.0f);
    mpDummyTarget = namedTarget("Dummy", kQuerySide, kQuerySide, kDummyFormat, kTargetUsage, 0);
    mpDummyDepth = namedTarget("DummyZ", kQuerySide, kQuerySide, kDepthFormat, kDepthUsage, 0);
    for (nDraw::OcclusionQuery*& query : mpLuminanceQuery)
        query = new nDraw::OcclusionQuery();
    // Registered last, when all members are set, so the scene is not handed a half-built control.
    // Without a scene system the control still works on its own but is not found by the scene.
    if (sScene* scene = sScene::spInstance)
        scene->registerObject(this);
}

uToneMapControl::~uToneMapControl() {
    // Out of the scene system first: a later applyToneMap never meets a half-destroyed control.
    if (sScene* scene = sScene::spInstance)
        scene->unregisterObject(this);
    for (nDraw::Texture** chain : {&mpLogScene, &mpLogScene64, &mpLogScene16, &mpLogScene4, &mpLogScene4C})
        releaseTexture(*chain);
    for (nDraw::Texture*& result : mpAvgLuminance)
        releaseTexture(result);
    releaseTexture(mpDummyTarget);
    releaseTexture(mpDummyDepth);
    for (nDraw::OcclusionQuery*& query : mpLuminanceQuery) {
        if (query != nullptr) {
            query->release();
            query = nullptr;
        }
    }
}

// Rejects an alignment that is 0 or not a power of two: 24 & 23 is 16 and fails, 32 & 31 is 0 and
// passes. As the function is noexcept, a null result makes the new expression yield null without
// running the constructor.
void* uToneMapControl::operator new(size_t size, size_t alignment) noexcept {
    if (alignment == 0 || (alignment & (alignment - 1)) != 0)
        return nullptr;
    return allocateClassObject(&sDTI, size, alignment < 16 ? 16 : alignment);
}

// The properties point at the members themselves, so the list must not be used after the control
// is gone. The base class's entries come first, and a group's name has to be appended ahead of the
// entries that belong to it.
void uToneMapControl::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    namespace PA = PropertyAttribute;
    auto group = [&](const char* name) {
        list->append(DvProperty::makeStructural(this, PT::Group, name, PA::Transient));
    };
    uFilter::registerProperties(list);
    group("ToneMapping");
    list->append(DvProperty(this, "mToneMapType", PT::U32, 0, &mToneMapType));
    list->append(DvProperty(this, "mAdjustCurve", PT::HermiteCurve, 0, &mAdjustCurve));
    list->append(DvProperty(this, "mMidGray", PT::F32, 0, &mMidGray));
    list->append(DvProperty(this, "mMinLuminance", PT::F32, 0, &mMinLuminance));
    list->append(DvProperty(this, "mMaxLuminance", PT::F32, 0, &mMaxLuminance));
    list->append(DvProperty(this, "mBtSensitivity", PT::F32, 0, &mBtSensitivity));
    list->append(DvProperty(this, "mDkSensitivity", PT::F32, 0, &mDkSensitivity));
    list->append(DvProperty(this, "mCenterRegion", PT::F32, 0, &mCenterRegion));
    list->append(DvProperty(this, "mCenterWeight", PT::F32, 0, &mCenterWeight));
    list->append(DvProperty(this, "mCompressRange", PT::F32, 0, &mCompressRange));
    group("AvgLuminance");
    list->append(DvProperty(this, "mAvgLuminance", PT::F32, PA::Array, &mAvgLuminance[0], kViews));
    group("ToneMapFactor");
    list->append(
        DvProperty(this, "mCurLuminance", PT::F32, PA::Array | PA::Transient, &mCurLuminance[0], kViews));
    list->append(
        DvProperty(this, "mToneMapFactor", PT::F32, PA::Array | PA::Transient, &mToneMapFactor[0], kViews));
    group("TempTexture");
    for (auto [name, field] :
         {std::pair{"mpLogScene", &mpLogScene}, std::pair{"mpLogScene64", &mpLogScene64},
          std::pair{"mpLogScene16", &mpLogScene16}, std::pair{"mpLogScene4", &mpLogScene4},
          std::pair{"mpLogScene4C", &mpLogScene4C}})
        list->append(DvProperty(this, name, PT::ClassRef, PA::Transient, field));
    list->append(DvProperty(this, "mpAvgLuminance", PT::ClassRef, PA::Array | PA::Transient,
                            &mpAvgLuminance[0], kRing));
    // Closes the groups, so that mQueryEnable stands outside them.
    list->append(DvProperty::makeStructural(this, PT::GroupEnd, "", PA::Transient));
    list->append(DvProperty(this, "mQueryEnable", PT::Bool, 0, &mQueryEnable));
}

void uToneMapControl::getSortKey(s32* category, s32* priority) {
    *category = kSceneCategory;
    *priority = 0;
}

// ---- the tone map ----

void uToneMapControl::applyToneMap(cDraw* context) {
    // The context's draw mode serves as the view index here, as it does in measureLuminance().
    const u32 view = context->mDrawMode;
    // Type 0 and a view past the arrays both fall back to the factor 1; the bounds test must come
    // before the array is read.
    const f32 factor = mToneMapType != 0 && view < kViews ? mToneMapFactor[view] : 1.0f;
    const f32 range = mCompressRange;
    // The pairs are reciprocals of each other. With the range 2 and the factor 2 they are 0.25, 4
    // and 0.5, 2.
    const f32 constants[4] = {1.0f / (range * factor), range * factor, 1.0f / factor, factor};
    // A fresh block from the defaults: the words after the fourth keep them.
    writeConstants(context, FilterParam::ToneMapConstants, constants, 4);
    // Guards the index into the four variants. A type above 4 keeps the default function, though
    // its constants still carry the view's factor.
    const bool variant = mToneMapType >= 1 && mToneMapType <= 4;
    context->setParameterEntry(FilterParam::ToneMapFunction,
                               variant ? ToneMapParam::kFunctionVariants[mToneMapType - 1]
                                       : FilterParam::ToneMapFunction);
}

// Writes what a control with the factor 1 and the range 2 would write. The function entry is
// pointed back at itself, since a variant chosen earlier would otherwise stay in effect.
void writeNeutralToneMap(cDraw* context) {
    const f32 neutral[4] = {0.5f, 2.0f, 1.0f, 1.0f};
    writeConstants(context, FilterParam::ToneMapConstants, neutral, 4);
    context->setParameterEntry(FilterParam::ToneMapFunction, FilterParam::ToneMapFunction);
}

// ---- the measure ----

void uToneMapControl::draw(cDraw* context) {
    if (context->mpScene != nullptr)
        measureLuminance(context);
}

void uToneMapControl::measureLuminance(cDraw* context) {
    nDraw::Scene* scene = context->mpScene;
    nDraw::Texture* hdr = scene != nullptr ? scene->mpHDRQuarterTarget : nullptr;
    const u32 view = context->mDrawMode;
    // The arrays hold views 0-9; a chain target that could not be made ends the measure.
    if (hdr == nullptr || view >= kViews || mpLogScene == nullptr || mpLogScene64 == nullptr ||
        mpLogScene16 == nullptr || mpLogScene4 == nullptr || mpLogScene4C == nullptr ||
        mpAvgLuminance[0] == nullptr)
        return;
    s32 viewport[4];
    // Copied before the first bindTarget(), because the rectangles must come from the picture's
    // viewport and not from that of a chain target.
    std::memcpy(viewport, context->mTarget.viewport, sizeof viewport);

    // Everything up to popState() changes state that belongs to the caller. The early exit stands
    // above this push, so the pair stays balanced.
    context->pushState(false);
    setFilterRenderState(context);
    context->setPass(kMeasurePass, false);
    context->setSortPriority(kMeasurePriority);

    // The quarter picture's rectangle of the viewport, and the log image's (half of it).
    const s32 quarter[4] = {viewport[0] / 4, viewport[1] / 4, viewport[2] / 4, viewport[3] / 4};
    const s32 eighth[4] = {viewport[0] / 4 / 2, viewport[1] / 4 / 2, viewport[2] / 8, viewport[3] / 8};
    s32 hdrSize[2];
    textureSize(hdr, hdrSize);

    bindTarget(context, mpLogScene);
    context->setTechnique(ToneMapParam::kMeasureTechnique, kPassLog);
    context->setTexture(FilterParam::FilterTexture0, hdr);
    drawFilterRect(context, eighth, quarter, hdrSize);

    const s32 w = eighth[2] - eighth[0], h = eighth[3] - eighth[1];
    // The margin on each side. A width of 80 with the region 0.5 leaves (80 - 40) / 2 = 20; a
    // region of 1 leaves no margin, and the centre is then the whole picture. Halving rounds down,
    // so an odd remainder widens the centre by one pixel: 81 gives 20 as well.
    const s32 mx = (w - static_cast<s32>(static_cast<f32>(w) * mCenterRegion)) / 2;
    const s32 my = (h - static_cast<s32>(static_cast<f32>(h) * mCenterRegion)) / 2;
    const s32 centre[4] = {eighth[0] + mx, eighth[1] + my, eighth[2] - mx, eighth[3] - my};

    reduceTo64(context, mpLogScene, mpLogScene64, eighth);
    reduceQuarter(context, mpLogScene64, mpLogScene16, kSide16);
    reduceQuarter(context, mpLogScene16, mpLogScene4, kSide4);
    // The second chain reuses the 64 and 16 targets, so it may start only after the first has
    // reached mpLogScene4, and it has to end in mpLogScene4C to leave that result intact.
    reduceTo64(context, mpLogScene, mpLogScene64, centre);
    reduceQuarter(context, mpLogScene64, mpLogScene16, kSide16);
    reduceQuarter(context, mpLogScene16, mpLogScene4C, kSide4);

    // A full count gives back exactly this scale, so an average of up to four times the current
    // luminance can be measured in one frame. At 2.5 the scale is 10, and an average of 5
    // corresponds to half the grid, 32768 pixels.
    const f32 scale = 4.0f * mCurLuminance[view];
    // Slot 0 goes with mpAvgLuminance[0], the target drawn below; move() rotates both together and
    // needs this scale to undo the division.
    mLuminanceScale[0][view] = scale;
    // Marks the texel as written, so that the direct read-back in move() skips texels this frame
    // did not draw.
    mMeasuredViews[0] = static_cast<u16>(mMeasuredViews[0] | (1u << view));
    const f32 measure[2] = {mCenterWeight, 1.0f / std::max(scale, kMinimumScale)};
    writeConstants(context, FilterParam::ToneMeasureParam, measure, 2);

    nDraw::Texture* result = mpAvgLuminance[0];
    bindTarget(context, result);
    context->setTechnique(ToneMapParam::kMeasureTechnique, kPassCombine);
    context->setTexture(FilterParam::FilterTexture0, mpLogScene4);
    context->setTexture(FilterParam::FilterTexture2, mpLogScene4C);
    // View 3 covers the rectangle from 3, 0 to 4, 1, so several views can draw into one result
    // without touching each other's texel.
    const s32 texel[4] = {static_cast<s32>(view), 0, static_cast<s32>(view) + 1, 1};
    const s32 whole4[4] = {0, 0, kSide4, kSide4};
    const s32 size4[2] = {kSide4, kSide4};
    drawFilterRect(context, texel, whole4, size4);

    nDraw::OcclusionQuery* query = mpLuminanceQuery[view];
    // With the query switched off, or without a query or dummy target, the result texel is still
    // drawn and only the pixel count is left out.
    if (mQueryEnable && query != nullptr && mpDummyTarget != nullptr) {
        bindTarget(context, mpDummyTarget, mpDummyDepth);
        if (context->mLayouts[0] != FilterParam::kColorQuadLayout)
            context->setLayout(0, FilterParam::kColorQuadLayout);
        if (shaderFlagsTopology(context->mShaderFlags) != static_cast<u32>(DrawTopology::TriangleStrip))
            context->setTopology(DrawTopology::TriangleStrip);
        context->setTexture(FilterParam::FilterTexture0, result);
        context->setTechnique(ToneMapParam::kMeasureTechnique, kPassEncode);
        context->setViewport(0, 0, static_cast<s32>(kQuerySide), static_cast<s32>(kQuerySide));
        // The left edge of the view's texel, 3 / 16 = 0.1875 for view 3. It is the same at all
        // four corners, so the whole quad reads one texel.
        const f32 u = static_cast<f32>(view) / static_cast<f32>(result->getWidth());
        // Across the full width a grows by 1/256, which is as much as b grows from one row to the
        // next. So a + b differs at each of the 65536 pixels, in steps of 1/65536.
        constexpr f32 a = 1.0f / static_cast<f32>(kQuerySide);
        // Begin and end enclose this one quad; another draw between them would add its pixels to
        // the count.
        context->beginQuery(query);
        context->beginPrimitive();
        // When no vertex space is to be had the corners are not written, but the primitive and the
        // query are still closed.
        if (auto* out = static_cast<EncodeVertex*>(context->allocVertices(4, sizeof(EncodeVertex)))) {
            out[0] = {-1.0f, 1.0f, u, 0.0f, 0.0f, 0.0f, {0.0f, 0.0f}};
            out[1] = {-1.0f, -1.0f, u, 0.0f, 0.0f, 1.0f, {0.0f, 0.0f}};
            out[2] = {1.0f, 1.0f, u, 0.0f, a, 0.0f, {0.0f, 0.0f}};
            out[3] = {1.0f, -1.0f, u, 0.0f, a, 1.0f, {0.0f, 0.0f}};
        }
        context->endPrimitive();
        context->endQuery(query);
    }
    context->popState(false);
}

// Rotates the ring, reads back what the last draw measured, then adapts. The rotation has to
// happen once per frame, as it decides which slot the next draw writes.
void uToneMapControl::move() {
    // The ring moves on by one: the old first entry, which the previous frame's draw wrote, goes to
    // the back and its scales are the ones its values were divided by.
    nDraw::Texture* written = mpAvgLuminance[0];
    f32 scales[kViews];
    // Row 0 is saved first, because the loop below overwrites it with row 1.
    std::copy(std::begin(mLuminanceScale[0]), std::end(mLuminanceScale[0]), scales);
    for (u32 i = 0; i + 1 < kRing; ++i) {
        mpAvgLuminance[i] = mpAvgLuminance[i + 1];
        std::copy(std::begin(mLuminanceScale[i + 1]), std::end(mLuminanceScale[i + 1]), mLuminanceScale[i]);
    }
    mpAvgLuminance[kRing - 1] = written;
    std::copy(scales, scales + kViews, mLuminanceScale[kRing - 1]);
    // The mask is saved for the same reason; its bits tell the direct read-back which texels are
    // valid.
    const u32 measured = mMeasuredViews[0];
    for (u32 i = 0; i + 1 < kRing; ++i)
        mMeasuredViews[i] = mMeasuredViews[i + 1];
    mMeasuredViews[kRing - 1] = static_cast<u16>(measured);
    // The new first slot is written afresh by this frame's draw.
    mMeasuredViews[0] = 0;

    if (mQueryEnable) {
        for (u32 v = 0; v < kViews; ++v) {
            nDraw::OcclusionQuery* query = mpLuminanceQuery[v];
            if (query == nullptr)
                continue;
            // Polled, never waited for: a count not ready yet leaves the old value.
            const u32 count = query->getResult(nullptr);
            // A count of 0 is a real result and sets the average to 0; only kNoResult keeps the
            // old one. Half the grid at the scale 2 gives 32768 / 65536 * 2 = 1.
            if (count != nDraw::Query::kNoResult)
                mAvgLuminance[v] = static_cast<f32>(count) / static_cast<f32>(kQueryPixels) * scales[v];
        }
    } else if (written != nullptr && measured != 0) {
        // Without queries the texels are read directly. This branch is entered only if the last
        // draw marked at least one view, so an unwritten target is not locked.
        nDraw::LockedRect locked;
        written->lock(&locked, 0, 0, nullptr);
        // A failed lock leaves no pointer to read from, and the averages then keep their values.
        if (const auto* texels = static_cast<const f32*>(locked.pointer)) {
            const u32 count = std::min<u32>(kViews, written->getWidth());
            for (u32 v = 0; v < count; ++v)
                if ((measured >> v) & 1u)
                    mAvgLuminance[v] = texels[v] * scales[v];
        }
        written->unlock(0);
    }

    // Averages are read back for all views, but only those in the draw mask adapt; the others keep
    // their current luminance and factor.
    const u32 views = getDrawView();
    for (u32 v = 0; v < kViews; ++v)
        if ((views >> v) & 1u)
            adaptView(v);
}

void uToneMapControl::adaptView(u32 view) {
    f32 target = mAvgLuminance[view];
    // A NaN or infinite average would otherwise stay in the current luminance for good, since each
    // step builds on the last. 1 / mMidGray stands in for it.
    if (!std::isfinite(target))
        target = 1.0f / mMidGray;
    f32 current = mCurLuminance[view];
    // Covers a fixed share of the distance in each call: from 5 towards 10 at the rate 0.05 it
    // reaches 5.25. A rising luminance uses mDkSensitivity, a falling one mBtSensitivity. The rate
    // is per call, not per second.
    current += (target - current) * (target > current ? mDkSensitivity : mBtSensitivity);
    // Lower bound first; written so that a NaN comes out as the lower bound.
    current = current > mMinLuminance ? current : mMinLuminance;
    // The upper bound is applied second, so it wins if the two bounds are crossed.
    current = current < mMaxLuminance ? current : mMaxLuminance;
    mCurLuminance[view] = current;
    f32 shaped = current;
    // Equal bounds would make the range 0 and divide by it, so the curve is skipped.
    if (mMaxLuminance > mMinLuminance) {
        // Adding 1 keeps the logarithm finite at a luminance of 0. For the bounds 0.1 and 50, low
        // is 0.0953 and the range 3.8365, so 5.5556 lands at x = 0.465.
        const f32 low = std::log(mMinLuminance + 1.0f);
        const f32 range = std::log(mMaxLuminance + 1.0f) - low;
        const f32 x = (std::log(current + 1.0f) - low) / range;
        const f32 y = mAdjustCurve.evaluate(x);
        // The exact inverse of the mapping to x: y = 0 gives the lower bound, y = 1 the upper one,
        // and y = x returns the luminance unchanged.
        shaped = std::exp(y * range + low) - 1.0f;
        // Bounds below -1 have no logarithm: the curve is left out then.
        if (!std::isfinite(shaped))
            shaped = current;
    }
    // Scales the shaped luminance to 1 / mMidGray: at the key 0.18 a luminance of 10 gives 1 / 1.8
    // = 0.556, so a bright view is darkened.
    mToneMapFactor[view] = 1.0f / std::max(mMidGray * shaped, kMinimumDivisor);
}
