/*
 * Draws one bloom per call from a BloomParam record: drawBloom works out the faded tint, runs
 * drawBloomChain to build the glow in mpBloom[0], then lays that over the current picture. The
 * stencil setting steers both halves: a negative ID reads the quarter-size HDR target and records
 * the chain in a fixed pass, while any other ID copies the current picture and stays in the unit's
 * pass. Each half sits between pushState and popState, so the composite starts from the caller's
 * viewport and target. The record's targets must exist before a draw; uBloomFilter creates them in
 * its constructor and releases them in its destructor.
 */
#include "engine/scene/blur/bloom_filter.h"

#include "engine/core/reflection/property_list.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/execution/render_system.h"
#include "engine/scene/filter/filter_targets.h"

#include <bit>
#include <cmath>
#include <cstring>

DV_DEFINE_CLASS(uBloomFilter)

bool uBloomFilter::sCTREmulation = false;

namespace {

constexpr u32 kBloomTechnique = 0x236FCA86;
constexpr u32 kBloomPassComposite = 0, kBloomPassExtract = 1, kBloomPassReduce = 2, kBloomPassBlur = 3,
              kBloomPassCone = 4, kBloomPassCombine = 5, kBloomPassExtractAlt = 6;
constexpr u32 kBloomSampleWords = 36; // 7 offsets, then 8 weights in two registers
constexpr u32 kBloomChainPass = 19;
constexpr u32 kBloomChainPriority = 1;
constexpr u32 kBloomColourTargets = 15;

s32 bloomWidthOf(const nDraw::Texture* t) {
    return t != nullptr ? static_cast<s32>(t->getWidth()) : 0;
}
s32 bloomHeightOf(const nDraw::Texture* t) {
    return t != nullptr ? static_cast<s32>(t->getHeight()) : 0;
}

// A target that the composite cannot sample while it is bound: a foreign surface or a multisampled
// texture.
bool bloomTargetUnreadable(const nDraw::RenderTargetView* view) {
    return view != nullptr && (view->mpTexture == nullptr || view->mpTexture->getMSAAMode() != 0);
}

// The target must already be bound. The blur taps reach past the rectangle, so black around it
// keeps stale pixels from bleeding in. The viewport is set before the clear because it defines
// what counts as outside, and again afterwards for the draw that follows.
void bloomClearOutside(cDraw* context, const s32 rect[4]) {
    const f32 black[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    context->setViewport(rect);
    context->clearOutsideViewport(kBloomColourTargets, black, 1.0f, 0);
    context->setViewport(rect);
}

// Offsets are in texture coordinates along one axis: k / size, so tap 3 on a 480-wide level lies
// 3/480 = 0.00625 from the centre. `size` must therefore be the width for the horizontal pass and
// the height for the vertical one.
void bloomSampleTable(cDraw* context, bool horizontal, s32 size, const f32 weights[8]) {
    f32* block = allocFilterBlock(context, FilterParam::FilterSampleTable, kBloomSampleWords);
    if (block == nullptr)
        return;
    for (u32 k = 1; k <= 7; ++k) {
        f32* offset = block + 4 * (k - 1);
        const f32 step = static_cast<f32>(k) / static_cast<f32>(size);
        offset[0] = horizontal ? step : 0.0f;
        offset[1] = horizontal ? 0.0f : step;
        offset[2] = offset[3] = 0.0f;
    }
    // The seven offsets take four floats each, so the weights start at float 28 and end exactly at
    // the 36 allocated.
    std::memcpy(block + 28, weights, 8 * sizeof(f32));
}

// Rounds down as bloomLevelSize does: with a 1080-high viewport the base rectangle is 270 high and
// level 3 gets 270 >> 3 = 33, the same as 1080 / 32.
s32 bloomShift(s32 v, u32 by) {
    return v >> by;
}

void drawBloomChain(cDraw* context, const BloomParam& p) {
    nDraw::Scene* scene = context->mpScene;
    const s32* viewport = context->mTarget.viewport;
    // Computed before any target or viewport is set, because `viewport` points into the live
    // context state that the steps below change.
    const s32 rect0[4] = {viewport[0] / 4, viewport[1] / 4, viewport[2] / 4, viewport[3] / 4};
    nDraw::Texture* quarter = scene->mpHDRQuarterTarget;
    nDraw::Texture* source = quarter;
    // Stays the quarter target's size even when the source becomes a full copy below: rect0 is in
    // quarter-size pixels too, so rectangle and size keep the same proportion.
    const s32 sourceSize[2] = {bloomWidthOf(quarter), bloomHeightOf(quarter)};
    // With a stencil ID the source is the picture as it stands in the current pass, copied here.
    // This relies on drawBloom having selected the unit's pass first, since the pass word picks
    // the texture.
    if (p.mStencilID >= 0) {
        source = scene->getPassResult(context->mPassWord & 31u);
        context->copyToTextureFull(source, 0, 0);
    }
    setFilterRenderState(context);

    // Extraction into level 0.
    bindFilterTarget(context, p.mpBloom[0]);
    context->setTechnique(kBloomTechnique,
                          uBloomFilter::sCTREmulation ? kBloomPassExtractAlt : kBloomPassExtract);
    context->setTexture(FilterParam::FilterTexture0, source);
    bloomClearOutside(context, rect0);
    drawFilterQuad(context, rect0, rect0, sourceSize);

    // Each level reads the one above it, so this must run upwards and finish before the blur loop
    // overwrites the levels in place.
    for (u32 i = 1; i < BloomParam::kLevels; ++i) {
        bindFilterTarget(context, p.mpBloom[i]);
        context->setTechnique(kBloomTechnique, kBloomPassReduce);
        context->setTexture(FilterParam::FilterTexture0, p.mpBloom[i - 1]);
        const s32 destination[4] = {bloomShift(rect0[0], i), bloomShift(rect0[1], i), bloomShift(rect0[2], i),
                                    bloomShift(rect0[3], i)};
        const s32 from[4] = {bloomShift(rect0[0], i - 1), bloomShift(rect0[1], i - 1),
                             bloomShift(rect0[2], i - 1), bloomShift(rect0[3], i - 1)};
        const s32 size[2] = {bloomWidthOf(p.mpBloom[i - 1]), bloomHeightOf(p.mpBloom[i - 1])};
        bloomClearOutside(context, destination);
        drawFilterQuad(context, destination, from, size);
    }

    // Runs down to level 0 on purpose: the last vertical pass leaves mpBloom[0] bound, and the
    // combining draw after the loop writes there without binding a target itself.
    for (s32 level = 3; level >= 0; --level) {
        const u32 L = static_cast<u32>(level);
        f32 weights[8];
        bloomLevelWeights(p.mBloomDispersion, L, weights);
        const s32 rect[4] = {bloomShift(rect0[0], L), bloomShift(rect0[1], L), bloomShift(rect0[2], L),
                             bloomShift(rect0[3], L)};
        const s32 size[2] = {bloomWidthOf(p.mpBloom[L]), bloomHeightOf(p.mpBloom[L])};
        // The cone program replaces the ordinary blur on level 0 only; the smaller levels ignore
        // mConeFilter.
        const u32 blurPass = L == 0 && p.mConeFilter ? kBloomPassCone : kBloomPassBlur;

        bloomSampleTable(context, true, size[0], weights);
        bindFilterTarget(context, p.mpGlare[L]);
        context->setTechnique(kBloomTechnique, blurPass);
        context->setTexture(FilterParam::FilterTexture0, p.mpBloom[L]);
        bloomClearOutside(context, rect);
        context->setPassState(FilterParam::BlendOpaque);
        context->setViewport(rect);
        drawFilterQuad(context, rect, rect, size);

        // No clear is needed before the vertical pass: mpBloom[L] was already blackened outside
        // this rectangle when it was extracted or reduced.
        bloomSampleTable(context, false, size[1], weights);
        bindFilterTarget(context, p.mpBloom[L]);
        context->setTechnique(kBloomTechnique, blurPass);
        context->setTexture(FilterParam::FilterTexture0, p.mpGlare[L]);
        context->setPassState(FilterParam::BlendOpaque);
        context->setViewport(rect);
        drawFilterQuad(context, rect, rect, size);
    }

    // Levels 1-3 into level 0.
    context->setTechnique(kBloomTechnique, kBloomPassCombine);
    context->setTexture(FilterParam::FilterTexture0, p.mpBloom[1]);
    context->setTexture(FilterParam::FilterTexture2, p.mpBloom[2]);
    context->setTexture(FilterParam::FilterTexture3, p.mpBloom[3]);
    if (p.mLegacy) {
        // Level 0's own blurred picture is already in the bound target, so additive blending keeps
        // it and the texture slot stays empty.
        context->setTexture(FilterParam::FilterTexture1, nullptr);
        context->setPassState(FilterParam::BlendAdd);
    } else {
        context->setTexture(FilterParam::FilterTexture1, p.mpBloom[0]);
        context->setPassState(FilterParam::BlendOpaque);
    }
    const s32 size0[2] = {bloomWidthOf(p.mpBloom[0]), bloomHeightOf(p.mpBloom[0])};
    context->setViewport(rect0);
    drawFilterQuad(context, rect0, rect0, size0);
}

} // namespace

// ---- the settings record ----

void BloomParam::setDefaults() {
    mBloomColor = Vector3{1.0f, 1.0f, 1.0f, 0.0f};
    mBloomDispersion = 8.0f;
    mBloomThrethold = 1.0f;
    mFadeNear = mFadeFar = 0.0f;
    mPosition = Vector3{};
    mFadeAxis = Vector3{};
    mFadeBeginAngle = mFadeEndAngle = mDirectionalMinimum = 0.0f;
    mEdgeFadeWidth = mEdgeMinimum = 0.0f;
    // Any negative ID means no stencil test.
    mStencilID = -1;
    mDistanceFade = mDirectionalFade = mDirectionalTwoSided = mDirectionalTakeSmaller = mEdgeFade = false;
    mConeFilter = true;
    mLegacy = false;
}

void BloomParam::copyFrom(const BloomParam& source) {
    // The assignment below copies the whole record, pointers included. Saving and restoring them
    // keeps each record the owner of its own targets; a new setting is carried over automatically,
    // but a new target pointer would have to be saved here too.
    nDraw::Texture* glare[kLevels];
    nDraw::Texture* bloom[kLevels];
    std::memcpy(glare, mpGlare, sizeof glare);
    std::memcpy(bloom, mpBloom, sizeof bloom);
    *this = source;
    std::memcpy(mpGlare, glare, sizeof glare);
    std::memcpy(mpBloom, bloom, sizeof bloom);
}

// Level 2 of a 1920 x 1080 screen is 120 x 67, the remainder being dropped.
Int2 bloomLevelSize(Int2 screen, u32 level) {
    const s32 divisor = 4 << level;
    return Int2{screen.x / divisor, screen.y / divisor};
}

void BloomParam::createTargets(const char* ownerName) {
    const sRender* render = sRender::spInstance;
    u32 format = filterColourFormat();
    // The ten-bit format is taken only if the device can blend into it, as the legacy combine adds
    // into level 0.
    if (render != nullptr && render->mHDR == 2 &&
        (render->mBlendTargetFormats & FilterTarget::kBlendableRGB10A2) != 0)
        format = FilterTarget::kFormatRGB10A2;
    const Int2 screen = filterScreenSize();
    for (u32 i = 0; i < kLevels; ++i) {
        const Int2 size = bloomLevelSize(screen, i);
        const u32 w = static_cast<u32>(size.x), h = static_cast<u32>(size.y);
        char glare[] = "GlareTemp0";
        // Index 9 is the digit at the end of the ten-character name, which holds for single-digit
        // levels only.
        glare[9] = static_cast<char>('0' + i);
        mpGlare[i] = makeNamedTarget(ownerName, glare, w, h, format, FilterTarget::kFlagScreenRelative);
        if (i == 0) {
            // Level 0 carries the finished glow from the chain to the composite, which may be
            // recorded in a different pass, so it cannot be shared by name like the others.
            mpBloom[i] = makePrivateTarget(w, h, format, FilterTarget::kFlagScreenRelative);
        } else {
            char bloom[] = "BloomTemp0";
            bloom[9] = static_cast<char>('0' + i);
            mpBloom[i] = makeNamedTarget(ownerName, bloom, w, h, format, FilterTarget::kFlagScreenRelative);
        }
    }
}

void BloomParam::releaseTargets() {
    for (u32 i = 0; i < kLevels; ++i) {
        releaseTarget(mpGlare[i]);
        releaseTarget(mpBloom[i]);
    }
}

bool BloomParam::hasTargets() const {
    for (u32 i = 0; i < kLevels; ++i)
        if (mpGlare[i] == nullptr || mpBloom[i] == nullptr)
            return false;
    return true;
}

void BloomParam::setFadeDistance(f32 nearDistance, f32 farDistance) {
    mFadeNear = nearDistance;
    mFadeFar = farDistance;
    // Two zero distances have to switch the fade off, because bloomTint would otherwise treat
    // every distance above 0 as past the far limit and remove the glow.
    mDistanceFade = std::bit_cast<u32>(nearDistance) != 0 || std::bit_cast<u32>(farDistance) != 0;
}

// Needs a level of 0 to 3, as 3 - level is a shift count, and a positive dispersion. At dispersion
// 8, level 0 steps by 2 and gives about 0.399, 0.242, 0.054 for the first weights, while level 3
// steps by 0.25 and is almost flat.
void bloomLevelWeights(f32 dispersion, u32 level, f32 weights[8]) {
    const f32 step = 0.25f * static_cast<f32>(1u << (3 - level));
    f32 sum = 0.0f;
    for (u32 k = 0; k < 8; ++k) {
        const f32 x = static_cast<f32>(k) * step;
        weights[k] = std::exp(-(x * x) / dispersion);
        // Weights 1 to 7 are used on both sides of the centre and so count twice; dividing by this
        // sum keeps overall brightness unchanged.
        sum += k == 0 ? weights[k] : 2.0f * weights[k];
    }
    for (u32 k = 0; k < 8; ++k)
        weights[k] /= sum;
}

Vector3 bloomTint(cDraw* context, const BloomParam& p, f32 intensity) {
    f32 k = intensity;
    // An intensity of 1 or more leaves the colour as it is unless one of the fades below is on, in
    // which case it is multiplied in.
    bool scaled = intensity < 1.0f;
    if (p.mDistanceFade) {
        const Vector4* eye = context->getEyePosition();
        const f32 dx = eye->x - p.mPosition.x, dy = eye->y - p.mPosition.y, dz = eye->z - p.mPosition.z;
        // Full strength up to the near distance, then linear to zero at the far one: with near 10
        // and far 30, a distance of 25 gives (30 - 25) / 20 = 0.25. Equal distances make a hard
        // cut.
        const f32 d = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (d > p.mFadeFar)
            k = 0.0f;
        else if (d > p.mFadeNear)
            k = p.mFadeFar <= p.mFadeNear ? 0.0f : k * (p.mFadeFar - d) / (p.mFadeFar - p.mFadeNear);
        scaled = true;
    }
    if (p.mDirectionalFade) {
        const Matrix44* inverseView = context->getInverseViewMatrix();
        // Points from the effect towards the camera, whose position is row 3 of the inverse view
        // matrix.
        f32 direction[3] = {inverseView->m[3][0] - p.mPosition.x, inverseView->m[3][1] - p.mPosition.y,
                            inverseView->m[3][2] - p.mPosition.z};
        const f32 length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] +
                                     direction[2] * direction[2]);
        // A camera practically at the effect's position has no usable direction, so the vector is
        // left near zero instead of being divided by its length.
        if (length >= 0x1p-23f)
            for (f32& c : direction)
                c /= length;
        const f32 axis[3] = {p.mFadeAxis.x, p.mFadeAxis.y, p.mFadeAxis.z};
        k *= viewAngleFade(p.mDirectionalMinimum, p.mFadeBeginAngle, p.mFadeEndAngle, p.mDirectionalTwoSided,
                           p.mDirectionalTakeSmaller, direction, axis);
        scaled = true;
    }
    // The fades multiply: 0.25 from distance and 0.5 at the edge leave 0.125.
    if (p.mEdgeFade) {
        const f32 point[3] = {p.mPosition.x, p.mPosition.y, p.mPosition.z};
        k *= screenEdgeFade(context, p.mEdgeMinimum, p.mEdgeFadeWidth, point);
        scaled = true;
    }
    Vector3 tint = p.mBloomColor;
    if (scaled) {
        tint.x *= k;
        tint.y *= k;
        tint.z *= k;
    }
    return tint;
}

void drawBloom(cDraw* context, const uFilter& unit, BloomParam& p, f32 intensity) {
    nDraw::Scene* scene = context->mpScene;
    if (scene == nullptr || scene->mpHDRQuarterTarget == nullptr || filterStereoOn())
        return;
    const Vector3 tint = bloomTint(context, p, intensity);
    if (f32* block = allocFilterBlock(context, FilterParam::FilterColor, 4)) {
        block[0] = tint.x;
        block[1] = tint.y;
        block[2] = tint.z;
        // The threshold travels in the fourth component, so the tint's own w is never sent.
        block[3] = p.mBloomThrethold;
    }

    if (p.mStencilID < 0) {
        context->setPass(kBloomChainPass, false);
        context->setSortPriority(kBloomChainPriority);
    } else {
        unit.selectPass(context);
    }
    context->pushState(false);
    drawBloomChain(context, p);
    context->popState(false);

    // Returns to the unit's pass after a chain recorded elsewhere. The viewport is read only after
    // popState, when the chain's small rectangles are gone.
    unit.selectPass(context);
    context->pushState(false);
    setFilterRenderState(context);
    s32 viewport[4];
    std::memcpy(viewport, context->mTarget.viewport, sizeof viewport);
    // Here the picture under the viewport is copied and handed in as texture 1, so the draw
    // replaces the target opaquely. Otherwise the slot is empty and the blend stage adds the glow
    // to what is there.
    if (bloomTargetUnreadable(context->mTarget.colour[0]) && !p.mLegacy) {
        nDraw::Texture* copy = scene->getPassResult(context->mPassWord & 31u);
        const s32 at[2] = {viewport[0], viewport[1]};
        context->copyToTexture(viewport, at, copy, 0, 0);
        context->setTexture(FilterParam::FilterTexture1, copy);
        context->setPassState(FilterParam::BlendOpaque);
    } else {
        context->setTexture(FilterParam::FilterTexture1, nullptr);
        context->setPassState(FilterParam::BlendAdd);
    }
    context->setTechnique(kBloomTechnique, kBloomPassComposite);
    context->setTexture(FilterParam::FilterTexture0, p.mpBloom[0]);
    context->setDepthStencilState(
        reinterpret_cast<nDraw::DepthStencilState*>(context->param(FilterParam::FilterDepthState).value), 0);
    // Limits the glow to pixels whose stencil equals the ID's low byte; an ID of 300 would compare
    // as 44.
    if (p.mStencilID >= 0)
        context->setDepthStencilState(
            reinterpret_cast<nDraw::DepthStencilState*>(context->param(FilterParam::StencilEqualState).value),
            static_cast<u32>(p.mStencilID) & 0xFFu);
    // The viewport is in full-screen pixels, so it is paired with the screen size although
    // mpBloom[0] is a quarter of that.
    const Int2 screen = filterScreenSize();
    const s32 size[2] = {screen.x, screen.y};
    context->setViewport(viewport);
    drawFilterQuad(context, viewport, viewport, size);
    context->popState(false);
}

// ---- the filter unit ----

uBloomFilter::uBloomFilter() {
    mPriority = kDefaultPriority;
    mParam.setDefaults();
    // The pointers are still null, so nothing has to be released first.
    mParam.createTargets(sDTI.name() != nullptr ? sDTI.name() : "uBloomFilter");
}

uBloomFilter::~uBloomFilter() {
    mParam.releaseTargets();
}

void uBloomFilter::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    namespace PA = PropertyAttribute;
    uFilter::registerProperties(list);
    list->append(DvProperty::makeStructural(this, PT::Group, "Bloom", PA::Transient));
    list->append(DvProperty(this, "mBloomDispersion", PT::F32, 0, &mParam.mBloomDispersion));
    list->append(DvProperty(this, "mBloomThrethold", PT::F32, 0, &mParam.mBloomThrethold));
    list->append(DvProperty(this, "mBloomColor", PT::Vector3, 0, &mParam.mBloomColor));
    list->append(DvProperty(this, "mConeFilter", PT::Bool, 0, &mParam.mConeFilter));
    list->append(DvProperty(this, "mpRTBloom[0]", PT::ClassRef, PA::Transient, &mParam.mpBloom[0]));
    list->append(DvProperty(this, "mStencilID", PT::S32, 0, &mParam.mStencilID));
    list->append(DvProperty::makeStructural(this, PT::Group, "Temp", PA::Transient));
    list->append(DvProperty(this, "mLegacy", PT::Bool, 0, &mParam.mLegacy));
    // This is the address of a static, so an edit through one unit changes every bloom.
    list->append(DvProperty(this, "mCTREmulation", PT::Bool, 0, &sCTREmulation));
}

// At intensity 1 the tint is the plain bloom colour unless a fade flag is set in the record.
void uBloomFilter::draw(cDraw* context) {
    if (context->mpScene != nullptr)
        drawBloom(context, *this, mParam, 1.0f);
}
