/*
 * Draws object outlines as a post filter. Each draw first publishes the detector switches, the
 * constant block, the composite choice and the fade switch on the context, then hands over to the
 * one pass method that mOutlineType selects. The detector method is the only one that needs the
 * work targets, and setOutlineType has to have made them beforehand. It also depends on the flags
 * that fillConstants leaves in mFlags during the same draw, which decide whether an image quad, a
 * redraw of the units or a plain clear fills the first target.
 */
#include "engine/scene/filter/outline_filter.h"

#include "engine/app/unit/unit_manager.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/draw/draw_records.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/scene/filter/filter_targets.h"

#include <cstring>

DV_DEFINE_CLASS(uOutlineFilter)
DV_DEFINE_CLASS(uOutlineFilter::Detector)

namespace {

constexpr u32 kOutlineColourTargets = 15;

// Filter programs of passes A and B by filter type (row) and level (0, 1, 2 and more); 0: none.
struct OutlineFilterPrograms {
    u32 a, b;
};
// Entry b is 0 at level 0 because drawDetectorOutline runs pass B only for a non-zero
// mFilterLevel. Levels above 2 use the last entry, so level 5 runs 1637 and then 1636.
constexpr OutlineFilterPrograms kOutlineSmooth[3] = {{1633, 0}, {1635, 1634}, {1637, 1636}};
// Shared by filter types 2, 3 and 4; type 2 runs it at full size, 3 and 4 at half size.
constexpr OutlineFilterPrograms kOutlineSpread[3] = {{1638, 0}, {1639, 1640}, {1641, 1642}};

// Maps a detector type to its switch entry. Type 4 shares the off entry with type 0 since its
// outline comes from redrawing the units. An unknown type gives 0, which draw takes as a sign to
// leave that detector's switch untouched.
u32 outlineSelectorOf(s32 kind) {
    switch (kind) {
    case 0:
    case 4:
        return OutlineParam::kDetectorOff;
    case 1:
        return OutlineParam::kDetectorKind1;
    case 2:
        return OutlineParam::kDetectorKind2;
    case 3:
        return OutlineParam::kDetectorKind3;
    default:
        return 0;
    }
}

u32 outlineBits(u32 value) {
    return value;
}
// Copies the bits instead of converting the number, so 1u becomes the float whose bit pattern is
// 1, not 1.0f. This lets an integer travel in a block of floats.
f32 outlineIntegerFloat(u32 value) {
    f32 out;
    std::memcpy(&out, &value, sizeof out);
    return out;
}

// Reads exactly four values, so it takes one half of the flag words at a time: mFlags or mFlags +
// 4.
bool outlineAnySet(const f32* values) {
    return values[0] != 0.0f || values[1] != 0.0f || values[2] != 0.0f || values[3] != 0.0f;
}

// Writes all eight words in one go. When no block can be allocated, the flags are skipped and the
// caller carries on.
void outlineWriteFlags(cDraw* context, const f32 flags[OutlineParam::kDetectorFlagWords]) {
    if (f32* block =
            allocFilterBlock(context, OutlineParam::kDetectorFlags, OutlineParam::kDetectorFlagWords))
        std::memcpy(block, flags, OutlineParam::kDetectorFlagWords * sizeof(f32));
}

// The filter depth and raster states; the blend state stays.
void outlineDepthState(cDraw* context) {
    // The state objects travel as integers in the context's parameters, so whatever is set there
    // at the moment of the call is what gets applied.
    context->setDepthStencilState(
        reinterpret_cast<nDraw::DepthStencilState*>(context->param(FilterParam::FilterDepthState).value), 0);
    context->setRasterizerState(
        reinterpret_cast<nDraw::RasterizerState*>(context->param(FilterParam::kRasterizer).value));
    setFilterAlphaTestOff(context);
}

// The passes that draw to the picture use mPriority here, while the work passes 1 and 23 use 0.
void outlineSelectPass(cDraw* context, u32 pass, u32 priority) {
    context->setPass(pass, false);
    context->setSortPriority(priority);
}

} // namespace

void uOutlineFilter::Detector::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    list->append(DvProperty(this, "mType", PT::S32, 0, &mType));
    list->append(DvProperty(this, "mIDStart", PT::U32, 0, &mIDStart));
    list->append(DvProperty(this, "mIDEnd", PT::U32, 0, &mIDEnd));
    list->append(DvProperty(this, "mDepthStart", PT::F32, 0, &mDepthStart));
    list->append(DvProperty(this, "mDepthEnd", PT::F32, 0, &mDepthEnd));
    list->append(DvProperty(this, "mDepthBias", PT::F32, 0, &mDepthBias));
}

// The four work targets start out null and stay so until setOutlineType receives 3 or more.
uOutlineFilter::uOutlineFilter() {
    mPriority = 0;
}

uOutlineFilter::~uOutlineFilter() {
    releaseTargets();
}

void uOutlineFilter::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    namespace PA = PropertyAttribute;
    using F = uOutlineFilter;
    auto group = [&](const char* name) {
        list->append(DvProperty::makeStructural(this, PT::Group, name, PA::Transient | PA::Tool0004));
    };
    uFilter::registerProperties(list);
    group("Outline");
    // The type goes through its accessors, unlike the fields below, because a change has to
    // release and remake the work targets. Written directly, a step from 0 to 3 would leave them
    // null and drawDetectorOutline would return without drawing.
    list->append(DvProperty(this, PT::S32, "mOutlineType", propertyGetter<PT::S32, &F::getOutlineType>(),
                            propertySetter<PT::S32, &F::setOutlineType>()));
    list->append(DvProperty(this, "mGeometryThick", PT::F32, 0, &mGeometryThick));
    list->append(DvProperty(this, "mGeometryIDTest", PT::Bool, 0, &mGeometryIDTest));
    group("Detector");
    // One entry covers the whole array: the address of the first detector and the count of four.
    list->append(DvProperty(this, "mDetector", PT::Class, PA::Array, &mDetector[0], kDetectorCount));
    group("Fade");
    list->append(DvProperty(this, "mFadeEnable", PT::Bool, 0, &mFadeEnable));
    list->append(DvProperty(this, "mFadeStart", PT::F32, 0, &mFadeStart));
    list->append(DvProperty(this, "mFadeEnd", PT::F32, 0, &mFadeEnd));
    list->append(DvProperty(this, "mFadeLimite", PT::F32, 0, &mFadeLimite));
    group("Filtering");
    list->append(DvProperty(this, "mFilterType", PT::S32, 0, &mFilterType));
    list->append(DvProperty(this, "mFilterLevel", PT::U32, 0, &mFilterLevel));
    group("Composite");
    list->append(DvProperty(this, "mCompositeType", PT::S32, 0, &mCompositeType));
    list->append(DvProperty(this, "mMultiColor", PT::Bool, 0, &mMultiColor));
    list->append(DvProperty(this, "mColor", PT::Vector4, PA::Array, &mColor[0], kDetectorCount));
}

// The four are handled as a set: setOutlineType makes them together, and drawDetectorOutline draws
// nothing unless all four exist, even for filter type 0, which uses Temp1 alone.
void uOutlineFilter::releaseTargets() {
    releaseTarget(mpTemp1);
    releaseTarget(mpTemp2);
    releaseTarget(mpTempMini1);
    releaseTarget(mpTempMini2);
}

void uOutlineFilter::setOutlineType(s32 value) {
    // Setting the current value again keeps the existing targets. Any real change rebuilds them,
    // even from 3 to 4, where both types need the same set.
    if (value == mOutlineType)
        return;
    mOutlineType = value;
    releaseTargets();
    // The geometry and stencil methods work without targets of their own, so for them the release
    // above is all there is to do.
    if (value < 3)
        return;
    const Int2 s = filterScreenSize();
    const u32 w = static_cast<u32>(s.x), h = static_cast<u32>(s.y);
    constexpr u32 kFormat = FilterTarget::kFormatARGB, kFlags = FilterTarget::kFlagScreenRelative;
    mpTemp1 = makeNamedTarget("uOutlineFilter", "Temp1", w, h, kFormat, kFlags);
    // Halved with integer division, as drawDetectorOutline does with its viewport: 1280 by 720
    // gives 640 by 360, and an odd width of 1365 gives 682.
    mpTempMini1 = makeNamedTarget("uOutlineFilter", "TempMini1", w / 2, h / 2, kFormat, kFlags);
    mpTemp2 = makeNamedTarget("uOutlineFilter", "Temp2", w, h, kFormat, kFlags);
    mpTempMini2 = makeNamedTarget("uOutlineFilter", "TempMini2", w / 2, h / 2, kFormat, kFlags);
}

// Lays out the 42 words: 0-15 one row of id and depth range per detector, 16-19 the depth biases,
// 20-35 the colours, 36-38 the fade, 39 the thickness, 40-41 two integer switches. The order is a
// contract with the shaders that read the block, so a field cannot move on this side alone.
void uOutlineFilter::fillConstants(const cDraw* context, f32 block[OutlineParam::kConstantWords],
                                   f32 flags[OutlineParam::kDetectorFlagWords]) const {
    for (u32 i = 0; i < kDetectorCount; ++i) {
        const Detector& d = mDetector[i];
        f32* row = block + 4 * i;
        // Ids are scaled from 0-255 to 0-1, so 51 becomes 0.2 and the default end of 255 becomes
        // 1. Nothing is clamped: an id of 510 would give 2.
        row[0] = static_cast<f32>(d.mIDStart) / 255.0f;
        row[1] = static_cast<f32>(d.mIDEnd) / 255.0f;
        row[2] = d.mDepthStart;
        // The end depth itself is not stored; the row keeps the start and inverseRange of the
        // span, which is 300 for the defaults.
        row[3] = inverseRange(d.mDepthEnd - d.mDepthStart);
        block[16 + i] = d.mType == 2 || d.mType == 3 ? d.mDepthBias : 0.0f;
        // The first four flags mark detectors that are on, the last four those of type 4. Types 1,
        // 0, 4, 0 give 1, 0, 1, 0 and then 0, 0, 1, 0, so a type 4 detector shows up in both
        // halves.
        flags[i] = d.mType == 0 ? 0.0f : 1.0f;
        flags[4 + i] = d.mType == 4 ? 1.0f : 0.0f;
    }
    for (u32 i = 0; i < kDetectorCount; ++i) {
        // With a single colour, mColor[0] is repeated in all four rows, so a lookup by detector
        // index still finds it.
        const Vector4& c = mColor[mMultiColor ? i : 0];
        f32* out = block + 20 + 4 * i;
        out[0] = c.x;
        out[1] = c.y;
        out[2] = c.z;
        out[3] = c.w;
    }
    block[36] = mFadeStart;
    block[37] = inverseRange(mFadeEnd - mFadeStart);
    block[38] = mFadeLimite;
    const s32* viewport = context->mTarget.viewport;
    // The viewport holds edges, not a size, so the height is the bottom edge minus the top one.
    const f32 height = static_cast<f32>(viewport[3] - viewport[1]);
    // The thickness depends on both the viewport height and the projection. With 720 lines,
    // m[1][1] of 2 and a thickness of 2, the word is 4 times inverseRange(1440).
    block[39] = 2.0f * mGeometryThick * inverseRange(height * context->getProjectionMatrix()->m[1][1]);
    // These two words are integers kept as raw bits; a reader that takes them as floats would see
    // a tiny value instead of 1.
    block[40] = outlineIntegerFloat(outlineBits(mGeometryIDTest ? 1u : 0u));
    block[41] = outlineIntegerFloat(outlineBits(mOutlineType == 1 ? 1u : 0u));
}

void uOutlineFilter::redrawUnitsMirrored(cDraw* context) {
    const u32 before = context->mStates.stencil & kStencilMirrored;
    // The bit is flipped, not set, so a context that was already mirrored draws with the opposite
    // facing as well. The changed bit goes up along with it.
    context->mStates.stencil = (context->mStates.stencil ^ kStencilMirrored) | kStencilChanged;
    if (sUnit* units = sUnit::mpInstance)
        units->draw(context);
    // Compares first because the units may have altered the word while drawing. Only the mirrored
    // bit is put back; their changes to other bits stay.
    if ((context->mStates.stencil & kStencilMirrored) != before)
        context->mStates.stencil = (context->mStates.stencil & ~kStencilMirrored) | before | kStencilChanged;
}

void uOutlineFilter::drawGeometryPass(cDraw* context) {
    // Selected ahead of pushState, so pass 16 and mPriority are still in force after popState.
    outlineSelectPass(context, 16, mPriority);
    context->pushState(true);
    context->mViewMask = OutlineParam::kTagFlags;
    // Keeps the low five bits and replaces everything above them with 1: 71 becomes 7 + 32 = 39.
    context->mPriorityWord = (context->mPriorityWord & 31u) | (1u << 5);
    context->setPass(11, false);
    redrawUnitsMirrored(context);
    context->popState(true);
}

void uOutlineFilter::drawStencilOutline(cDraw* context) {
    nDraw::Scene* scene = context->mpScene;
    context->pushState(false);
    outlineSelectPass(context, 21, mPriority);
    // Replaces the flags that draw has just written: all four detectors count as on and none as
    // geometry, whatever mDetector says. mFlags itself is not changed.
    const f32 flags[OutlineParam::kDetectorFlagWords] = {1, 1, 1, 1, 0, 0, 0, 0};
    outlineWriteFlags(context, flags);
    context->setTexture(FilterParam::FilterTexture0, scene->mpStencil);
    context->setTechnique(FilterParam::kGenericTechnique, 0);
    context->setParameterEntry(FilterParam::FilterProgram, OutlineParam::kStencilProgram);
    outlineDepthState(context);
    const Int2 size = sceneTargetSize(scene, filterScreenSize());
    const s32 T[2] = {size.x, size.y};
    drawFilterQuad(context, context->mTarget.viewport, context->mTarget.viewport, T);
    context->popState(false);
}

// Runs in three stages: detection into mpTemp1, optional filtering that bounces between two
// targets, and the composite over pass 21. Both early returns come before any state is changed, so
// nothing has to be undone there.
void uOutlineFilter::drawDetectorOutline(cDraw* context) {
    nDraw::Scene* scene = context->mpScene;
    nDraw::Texture* depthTexture = sceneDepthTexture(scene);
    if (depthTexture == nullptr)
        return;
    // The passes need their targets; a unit without them draws nothing rather than into the picture.
    if (mpTemp1 == nullptr || mpTemp2 == nullptr || mpTempMini1 == nullptr || mpTempMini2 == nullptr)
        return;
    const Int2 size = sceneTargetSize(scene, filterScreenSize());
    const s32 T[2] = {size.x, size.y};

    // Type 3 resets the variant explicitly, since an entry left on the context would otherwise
    // still apply.
    if (mOutlineType == 4)
        context->setParameterEntry(OutlineParam::kDetectorVariant, OutlineParam::kDetectorVariant4);
    else if (mOutlineType == 5)
        context->setParameterEntry(OutlineParam::kDetectorVariant, OutlineParam::kDetectorVariant5);
    else
        resetParameter(context, OutlineParam::kDetectorVariant);
    outlineDepthState(context);

    outlineSelectPass(context, 21, mPriority);
    s32 V[4];
    // Copied while pass 21 is selected, because the viewport calls below change the context and
    // the composite needs this rectangle again at the end.
    std::memcpy(V, context->mTarget.viewport, sizeof V);
    nDraw::DepthStencilView* D = scene->getPassTargets(21).depth;
    nDraw::Texture* stencil = scene->mpStencil;
    context->pushTag(static_cast<u16>(OutlineParam::kTagFlags), "Outline");
    outlineSelectPass(context, 1, 0);

    // Detection into the first target.
    context->setRenderTarget(firstView(mpTemp1), D, 0);
    context->setViewport(V);
    // A type 4 detector sets a flag in this half too, so the quad runs for it as well. Only with
    // all four detectors at type 0 is the target cleared instead, which keeps an earlier outline
    // from reaching the composite.
    if (outlineAnySet(mFlags)) {
        context->setPassState(FilterParam::BlendOpaque);
        context->setTechnique(FilterParam::kGenericTechnique, 0);
        context->setParameterEntry(FilterParam::FilterProgram, OutlineParam::kDetectProgram);
        context->setTexture(FilterParam::FilterTexture0, stencil);
        context->setTexture(FilterParam::FilterDepthTexture, depthTexture);
        drawFilterQuad(context, V, V, T);
    } else {
        const f32 clearColour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        context->clear(kOutlineColourTargets, clearColour, 1.0f, 0);
    }
    if (outlineAnySet(mFlags + 4)) {
        context->setPass(11, false);
        // Bound again after the pass change, so that the units land in mpTemp1 on top of the
        // quad's result whatever target pass 11 selects.
        context->setRenderTarget(firstView(mpTemp1), D, 0);
        redrawUnitsMirrored(context);
    }
    outlineSelectPass(context, 23, 0);
    outlineWriteFlags(context, mFlags);

    // S is the texture that holds the result so far and the one the composite reads at the end. Q,
    // source and sourceSize follow its size; with filter type 0 they keep the full-size values
    // given here.
    nDraw::Texture* S = mpTemp1;
    s32 source[4];
    std::memcpy(source, V, sizeof source);
    s32 Q[4];
    std::memcpy(Q, V, sizeof Q);
    s32 sourceSize[2] = {T[0], T[1]};
    if (mFilterType != 0) {
        context->pushState(false);
        context->setTechnique(FilterParam::kGenericTechnique, 0);
        context->setParameterEntry(FilterParam::FilterProgram, OutlineParam::kPrePassProgram);
        bindFilterTarget(context, mpTemp2);
        outlineDepthState(context);
        context->setPassState(FilterParam::BlendOpaque);
        context->setTexture(FilterParam::FilterTexture0, mpTemp1);
        context->setTexture(FilterParam::FilterDepthTexture, depthTexture);
        context->setViewport(V);
        drawFilterQuad(context, V, V, T);
        nDraw::Texture* R = mpTemp2;
        // Types 3 and 4 filter at half size. The pre-pass result is first copied down into
        // mpTempMini2 with linear sampling, and the mini pair then takes over the roles of S and
        // R.
        if (mFilterType == 3 || mFilterType == 4) {
            resetParameter(context, FilterParam::FilterProgram);
            bindFilterTarget(context, mpTempMini2);
            context->setPassState(FilterParam::BlendOpaque);
            context->setTexture(FilterParam::FilterTexture0, mpTemp2);
            context->setParameterEntry(FilterParam::FilterSamplerState, FilterParam::kLinearSampler);
            // Halves all four edges: 0, 0, 1280, 720 becomes 0, 0, 640, 360.
            for (u32 i = 0; i < 4; ++i)
                Q[i] = V[i] / 2;
            context->setViewport(Q);
            drawFilterQuad(context, Q, V, T);
            S = mpTempMini1;
            R = mpTempMini2;
            std::memcpy(source, Q, sizeof source);
            sourceSize[0] = T[0] / 2;
            sourceSize[1] = T[1] / 2;
        }
        const OutlineFilterPrograms* programs = nullptr;
        if (mFilterType == 1)
            programs = kOutlineSmooth;
        else if (mFilterType >= 2 && mFilterType <= 4)
            programs = kOutlineSpread;
        // Stays null for filter types outside 1 to 4; their draws then keep the program that is
        // already set.
        const OutlineFilterPrograms* level =
            programs != nullptr ? &programs[mFilterLevel < 2 ? mFilterLevel : 2] : nullptr;
        // Pass A reads R and writes S, so the two must be different textures.
        bindFilterTarget(context, S);
        if (level != nullptr)
            context->setParameterEntry(FilterParam::FilterProgram, level->a);
        context->setTexture(FilterParam::FilterTexture0, R);
        context->setViewport(Q);
        drawFilterQuad(context, Q, source, sourceSize);
        // Pass B goes the other way, from S back into R, and S is then moved to R. Type 1 at level
        // 1 runs Temp1 to Temp2, Temp2 to Temp1 with 1635 and Temp1 to Temp2 with 1634, so the
        // composite reads Temp2.
        if (mFilterLevel != 0) {
            bindFilterTarget(context, R);
            if (level != nullptr && level->b != 0)
                context->setParameterEntry(FilterParam::FilterProgram, level->b);
            context->setTexture(FilterParam::FilterTexture0, S);
            context->setViewport(Q);
            drawFilterQuad(context, Q, source, sourceSize);
            S = R;
        }
        context->popState(false);
    }
    context->popTag();

    // The outline over the picture, blended as the composite selection chose.
    context->pushState(false);
    outlineSelectPass(context, 21, mPriority);
    resetParameter(context, OutlineParam::kCompositeSwitch);
    context->setTechnique(FilterParam::kGenericTechnique, 0);
    switch (mFilterType) {
    case 0:
        context->setParameterEntry(FilterParam::FilterProgram, OutlineParam::kCompositePlain);
        context->setParameterEntry(FilterParam::FilterSamplerState, FilterParam::kPointSampler);
        break;
    case 3:
        context->setParameterEntry(FilterParam::FilterSamplerState, FilterParam::kLinearSampler);
        context->setParameterEntry(FilterParam::FilterProgram, OutlineParam::kCompositeFiltered);
        break;
    case 4:
        context->setParameterEntry(FilterParam::FilterSamplerState, FilterParam::kLinearSampler);
        // For type 4 the filter passes touch only the mini pair, so mpTemp2 still holds the
        // full-size pre-pass result and serves as the second source.
        context->setTexture(FilterParam::FilterTexture2, mpTemp2);
        context->setParameterEntry(FilterParam::FilterProgram, OutlineParam::kCompositeTwoSources);
        break;
    default:
        context->setParameterEntry(FilterParam::FilterSamplerState, FilterParam::kPointSampler);
        context->setParameterEntry(FilterParam::FilterProgram, OutlineParam::kCompositeFiltered);
        break;
    }
    context->setTexture(FilterParam::FilterDepthTexture, depthTexture);
    context->setTexture(FilterParam::FilterTexture0, S);
    context->setTexture(FilterParam::FilterTexture3, scene->getPassResult(21));
    context->setViewport(V);
    // Stretches a half-size result over the full viewport, which is why types 3 and 4 choose the
    // linear sampler above.
    drawFilterQuad(context, V, source, sourceSize);
    context->popState(false);
}

void uOutlineFilter::draw(cDraw* context) {
    if (context->mpScene == nullptr || filterStereoOn())
        return;
    resetParameter(context, FilterParam::FilterSamplerState);
    // Each detector has its own parameter, 1616 to 1619 by index.
    for (u32 i = 0; i < kDetectorCount; ++i)
        if (const u32 entry = outlineSelectorOf(mDetector[i].mType); entry != 0)
            context->setParameterEntry(OutlineParam::kDetectorSwitch + i, entry);
    f32 block[OutlineParam::kConstantWords] = {};
    // Has to come before the flag write below and before drawDetectorOutline, as both read the
    // mFlags filled here.
    fillConstants(context, block, mFlags);
    if (f32* out = allocFilterBlock(context, OutlineParam::kConstants, OutlineParam::kConstantWords))
        std::memcpy(out, block, sizeof block);
    outlineWriteFlags(context, mFlags);

    static constexpr struct {
        u32 multi, single, blend;
    } kComposites[3] = {{1627, 1624, 587}, {1628, 1625, 588}, {1629, 1626, 376}};
    // A composite type outside 0-2 keeps the selection and blend already on the context. Type 1
    // with mMultiColor picks 1628 and blend 588.
    if (mCompositeType >= 0 && mCompositeType < 3) {
        const auto& c = kComposites[mCompositeType];
        context->setParameterEntry(OutlineParam::kCompositeSelect, mMultiColor ? c.multi : c.single);
        context->setPassState(c.blend);
    }
    if (mFadeEnable)
        context->setParameterEntry(OutlineParam::kFadeSwitch, OutlineParam::kFadeOn);
    else
        resetParameter(context, OutlineParam::kFadeSwitch);

    // Type 0 and unknown types draw nothing, though the parameters set above remain on the
    // context.
    switch (mOutlineType) {
    case 1:
        drawGeometryPass(context);
        break;
    case 2:
        drawStencilOutline(context);
        break;
    case 3:
    case 4:
    case 5:
        drawDetectorOutline(context);
        break;
    default:
        break;
    }
}
