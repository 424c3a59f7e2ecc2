/*
 * Records the aberration pass in three stages. draw copies the picture, drawPyramid turns the copy
 * into three levels of mpTexture, bakeToneCurves writes the tone lookup row when curves are on,
 * and a last quad combines them over the original viewport. The stages share the viewport and the
 * size of its target, read once at the start, so that the same part of the picture is addressed at
 * each resolution. The constructor makes the textures and the destructor releases them.
 */
#include "engine/scene/filter/chromatic_aberration_filter.h"

#include "engine/core/reflection/property_list.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/draw/draw_records.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/execution/render_system.h"
#include "engine/scene/filter/filter_targets.h"
#include "engine/scene/tone/color_correct_filter.h"

#include <cstring>

DV_DEFINE_CLASS(uChromaticAberrationFilter)

namespace {

// Indexed by channel in step with the curves array in bakeToneCurves; both must stay in red,
// green, blue order.
constexpr u32 kAberrationBlendWrite[3] = {FilterParam::BlendWriteRed, FilterParam::BlendWriteGreen,
                                          FilterParam::BlendWriteBlue};
constexpr u32 kAberrationCurveKeys = 8;

struct AberrationLineVertex {
    f32 x, y, u, v;
    u32 colour;
};
// Four floats and one colour word make 20 bytes. The size is also what allocVertices receives, so
// padding would shift the second vertex.
static_assert(sizeof(AberrationLineVertex) == 20);

// Gives null for a missing texture, a missing view array or a level at or past mViewCount, so the
// array is not read out of range.
nDraw::RenderTargetView* aberrationLevelView(nDraw::Texture* texture, u32 level) {
    return texture != nullptr && level < texture->mViewCount && texture->mpRenderTargetViews != nullptr
               ? texture->mpRenderTargetViews[level]
               : nullptr;
}

void aberrationLevelSize(const nDraw::Texture* texture, u32 level, s32 out[2]) {
    // Each level halves the size and is held to at least 1: a 5 x 1 texture has a level 1 of 2 x
    // 1, where the shift alone would give a height of 0.
    const u32 w = texture->getWidth() >> level, h = texture->getHeight() >> level;
    out[0] = static_cast<s32>(w > 0 ? w : 1);
    out[1] = static_cast<s32>(h > 0 ? h : 1);
}

void aberrationOpaqueState(cDraw* context) {
    context->setPassState(FilterParam::BlendOpaque);
    // The parameter entry carries the state object's pointer as an integer, hence the cast.
    context->setDepthStencilState(
        reinterpret_cast<nDraw::DepthStencilState*>(context->param(FilterParam::FilterDepthState).value), 0);
}

// The format the primary scene's pass-21 copy has; the filters' colour format without one.
u32 aberrationTargetFormat() {
    // Read when the filter is constructed, so the targets keep the format found then. Any missing
    // link, from render system to scene to copy, leads to the fallback.
    const sRender* render = sRender::spInstance;
    const nDraw::Scene* primary = render != nullptr ? render->mpPrimaryScene : nullptr;
    const nDraw::Texture* copy = primary != nullptr ? primary->getPassResult(21) : nullptr;
    return copy != nullptr ? copy->getFormat() : filterColourFormat();
}

} // namespace

void aberrationMapRect(const s32 v[4], const s32 boundSize[2], const s32 size[2], s32 out[4]) {
    const f32 w = static_cast<f32>(size[0]), h = static_cast<f32>(size[1]);
    const f32 bw = static_cast<f32>(boundSize[0]), bh = static_cast<f32>(boundSize[1]);
    // Dividing first turns the edge into a fraction of the bound target: 960 of 1920 on a level
    // 960 wide is 0.5 x 960 = 480. Odd edges lose their fraction, so 1 of 1920 lands on 0.
    // boundSize must not hold 0; draw replaces such a size before it gets here.
    out[0] = static_cast<s32>(w * (static_cast<f32>(v[0]) / bw));
    out[1] = static_cast<s32>(h * (static_cast<f32>(v[1]) / bh));
    out[2] = static_cast<s32>(w * (static_cast<f32>(v[2]) / bw));
    out[3] = static_cast<s32>(h * (static_cast<f32>(v[3]) / bh));
}

void aberrationConstants(f32 scaler, f32 distortion, f32 softness, f32 centreX, f32 centreY,
                         f32 out[AberrationParam::kBlockWords]) {
    // Word order is the shader's contract: scale and scaled centre, then three distortion shares,
    // then three softness weights, each group padded to four words. With scaler 2, distortion -1,
    // softness 0.5 and centre 0.5, 0.5 the words are 2, 2, 1, 1, then -1, -0.67, -0.33, 0, then
    // 1.5, 1, 0.5, 0.
    const f32 block[AberrationParam::kBlockWords] = {scaler,
                                                     scaler,
                                                     centreX * scaler,
                                                     centreY * scaler,
                                                     distortion,
                                                     0.67f * distortion,
                                                     0.33f * distortion,
                                                     0.0f,
                                                     3.0f * softness,
                                                     2.0f * softness,
                                                     softness,
                                                     0.0f};
    std::memcpy(out, block, sizeof block);
}

uChromaticAberrationFilter::uChromaticAberrationFilter()
    : mToneCurveR(identityToneCurve()), mToneCurveG(identityToneCurve()), mToneCurveB(identityToneCurve()) {
    mPriority = 1;
    const Int2 screen = filterScreenSize();
    const u32 sw = static_cast<u32>(screen.x), sh = static_cast<u32>(screen.y);
    const u32 format = aberrationTargetFormat();
    auto target = [&](const char* name, u32 w, u32 h, u32 levels) {
        return new (size_t{16})
            nDraw::Texture(kOwner, name, w, h, levels, 1, format, FilterTarget::kUsageRenderTarget,
                           FilterTarget::kFlagScreenRelative);
    };
    // On a 1920 x 1080 screen the levels are 1920, 960 and 480 wide. The two work targets are 960
    // and 480 wide, so work target n has the size of level n + 1.
    mpTexture = target("mpTexture", sw, sh, AberrationParam::kPyramidLevels);
    mpTempTexture[0] = target("mpTexture1", sw >> 1, sh >> 1, 1);
    mpTempTexture[1] = target("mpTexture2", sw >> 2, sh >> 2, 1);
    // The lookup row as the colour correction makes its own.
    ColorCorrectParam lookup;
    lookup.createToneMap();
    // The pointer is copied out before the local lookup goes out of scope; the destructor hands it
    // to releaseTarget.
    mpToneMap = lookup.mpToneMap;
}

uChromaticAberrationFilter::~uChromaticAberrationFilter() {
    if (mpDistortionTexture != nullptr) {
        // This texture is a shared resource that gives back its reference, unlike the targets
        // below, which the filter made for itself.
        cResource::release(mpDistortionTexture);
        mpDistortionTexture = nullptr;
    }
    releaseTarget(mpTexture);
    releaseTarget(mpToneMap);
    releaseTarget(mpTempTexture[0]);
    releaseTarget(mpTempTexture[1]);
}

void uChromaticAberrationFilter::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    namespace PA = PropertyAttribute;
    // Appends a heading entry. The entries appended after it follow it in the list, so the order
    // of the calls forms the groups.
    auto group = [&](const char* name) {
        list->append(DvProperty::makeStructural(this, PT::Group, name, PA::Transient));
    };
    uFilter::registerProperties(list);
    group("General");
    list->append(DvProperty(this, "mDistortion", PT::F32, 0, &mDistortion));
    list->append(DvProperty(this, "mScaler", PT::F32, 0, &mScaler));
    list->append(DvProperty(this, "mSoftness", PT::F32, 0, &mSoftness));
    list->append(DvProperty(this, "mpDistortionTexture", "resource", &mpDistortionTexture));
    group("Mask");
    list->append(DvProperty(this, "mUseMask", PT::Bool, 0, &mUseMask));
    list->append(DvProperty(this, "mFocusBegin", PT::F32, 0, &mFocusBegin));
    list->append(DvProperty(this, "mFocusEnd", PT::F32, 0, &mFocusEnd));
    group("Tone");
    list->append(DvProperty(this, "mSampleCount", PT::U32, 0, &mSampleCount));
    list->append(DvProperty(this, "mToneCurve", PT::Bool, 0, &mToneCurve));
    list->append(DvProperty(this, "mToneCurveR", PT::HermiteCurve, 0, &mToneCurveR));
    list->append(DvProperty(this, "mToneCurveG", PT::HermiteCurve, 0, &mToneCurveG));
    list->append(DvProperty(this, "mToneCurveB", PT::HermiteCurve, 0, &mToneCurveB));
    list->append(DvProperty(this, "mpToneMap", PT::ClassRef, PA::Transient, &mpToneMap));
    group("Temp");
    list->append(DvProperty(this, "mpTexture", PT::ClassRef, PA::Transient, &mpTexture));
    list->append(DvProperty(this, "mpTempTexture[0]", PT::ClassRef, PA::Transient, &mpTempTexture[0]));
    list->append(DvProperty(this, "mpTempTexture[1]", PT::ClassRef, PA::Transient, &mpTempTexture[1]));
}

// Fills the levels of mpTexture from source. For each level but the last it also fills a work
// target, which then becomes the input of the next level. The bound program must match the step,
// so it is switched to the reduction and back within one turn of the loop. Target, viewport and
// texture are left changed, so draw calls it inside its inner pushState and popState.
void uChromaticAberrationFilter::drawPyramid(cDraw* context, const s32 v[4], const s32 boundSize[2],
                                             nDraw::Texture* source) {
    using namespace AberrationParam;
    context->setTechnique(FilterParam::kGenericTechnique, 0);
    // The levels take the generic reduction through a program of their own, whose key knows the
    // source's encoding: the pass-21 copy and the work targets need not be read alike.
    context->setParameterEntry(FilterParam::FilterProgram, kProgramLevel);
    context->setTexture(FilterParam::FilterTexture0, source);
    aberrationOpaqueState(context);
    for (u32 n = 0; n < kPyramidLevels; ++n) {
        context->setParameterEntry(FilterParam::FilterSamplerState, FilterParam::kPointSampler);
        context->setRenderTarget(aberrationLevelView(mpTexture, n), nullptr, 0);
        s32 levelSize[2], rect[4];
        // The viewport is mapped anew for each level; the quad still reads from the unscaled v
        // within boundSize.
        aberrationLevelSize(mpTexture, n, levelSize);
        aberrationMapRect(v, boundSize, levelSize, rect);
        context->setViewport(rect);
        drawFilterQuad(context, rect, v, boundSize);
        // The last level feeds nothing, and mpTempTexture has only two entries, so going on with n
        // = 2 would index past its end.
        if (n + 1 == kPyramidLevels)
            break;
        // The next level reads this one reduced through the work target.
        nDraw::Texture* work = mpTempTexture[n];
        context->setParameterEntry(FilterParam::FilterProgram, kProgramReduce);
        bindFilterTarget(context, work);
        context->setParameterEntry(FilterParam::kPointSampler, FilterParam::kLinearSampler);
        s32 workSize[2], workRect[4];
        aberrationLevelSize(work, 0, workSize);
        aberrationMapRect(v, boundSize, workSize, workRect);
        // Without a render system the plain filter quad does the same mapping, but it needs the
        // viewport set here first.
        if (sRender* render = sRender::spInstance) {
            render->drawScreenQuad(context, workRect, v, boundSize, 0, false);
        } else {
            context->setViewport(workRect);
            drawFilterQuad(context, workRect, v, boundSize);
        }
        context->setParameterEntry(FilterParam::FilterProgram, kProgramLevel);
        // From here on the reduced picture is the input, both for the next level and for the next
        // reduction.
        context->setTexture(FilterParam::FilterTexture0, work);
    }
}

// Draws each tone curve as one horizontal line across the lookup row, with the eight curve keys in
// a constant block for the bake program. The row is cleared to white first, and each line may
// write only its own colour channel, so three draws build one RGB row. It needs a non-null
// mpToneMap, which draw checks.
void uChromaticAberrationFilter::bakeToneCurves(cDraw* context) {
    using namespace AberrationParam;
    context->setPass(kBakePass, false);
    context->setSortPriority(kBakePriority);
    setFilterRenderState(context);
    bindFilterTarget(context, mpToneMap);
    context->setViewport(0, 0, static_cast<s32>(mpToneMap->getWidth()),
                         static_cast<s32>(mpToneMap->getHeight()));
    const f32 white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    context->clear(kClearColourMask, white, 1.0f, 0);
    context->setLayout(0, context->handleOf(kCurveLineLayout));
    context->setTopology(DrawTopology::LineList);
    context->setParameterEntry(FilterParam::FilterProgram, kProgramCurveBake);
    context->setTechnique(FilterParam::kGenericTechnique, 0);
    const HermiteCurve* curves[3] = {&mToneCurveR, &mToneCurveG, &mToneCurveB};
    for (u32 channel = 0; channel < 3; ++channel) {
        // Eight keys of four words each make 32 words. Key 3 has its position in word 12 and its
        // value in word 13, with words 14 and 15 zero.
        if (f32* keys = allocFilterBlock(context, FilterParam::ToneCurveKeys, kAberrationCurveKeys * 4)) {
            for (u32 k = 0; k < kAberrationCurveKeys; ++k) {
                keys[4 * k] = curves[channel]->pos[k];
                keys[4 * k + 1] = curves[channel]->val[k];
                keys[4 * k + 2] = 0.0f;
                keys[4 * k + 3] = 0.0f;
            }
        }
        // Without the write mask each line would overwrite the channels of the lines before it.
        context->setPassState(kAberrationBlendWrite[channel]);
        context->beginPrimitive();
        if (auto* line =
                static_cast<AberrationLineVertex*>(context->allocVertices(2, sizeof(AberrationLineVertex)))) {
            // The line runs from x = -1 to 1 while u runs from 0 to 1, so u follows the position
            // along the row.
            line[0] = {-1.0f, 0.0f, 0.0f, 0.0f, FilterParam::kDefaultBlendFactor};
            line[1] = {1.0f, 0.0f, 1.0f, 0.0f, FilterParam::kDefaultBlendFactor};
        }
        // Called even when no vertices were given, so that begin and end stay paired.
        context->endPrimitive();
    }
}

void uChromaticAberrationFilter::draw(cDraw* context) {
    using namespace AberrationParam;
    nDraw::Scene* scene = context->mpScene;
    // Both early returns come before the first pushState, so they leave the state stack balanced.
    if (scene == nullptr || sceneDepthTexture(scene) == nullptr)
        return;
    // Targets that could not be made leave nothing to draw through.
    if (mpTexture == nullptr || mpTempTexture[0] == nullptr || mpTempTexture[1] == nullptr)
        return;
    nDraw::Texture* copy21 = scene->getPassResult(21);

    context->pushState(false);
    setFilterRenderState(context);
    selectPass(context);
    // Must come before drawPyramid, which reads this copy as its source.
    context->copyToTextureFull(copy21, 0, 0);
    context->pushState(true);

    s32 v[4];
    // Copied by value, because the pyramid and the bake set other viewports while the last quad
    // still needs this one.
    std::memcpy(v, context->mTarget.viewport, sizeof v);
    const u32 sizeWord = context->mTarget.size;
    // Width is in the low 16 bits and height in the high 16: 0x04380780 gives 1920 x 1080.
    s32 bound[2] = {static_cast<s32>(sizeWord & 0xFFFFu), static_cast<s32>(sizeWord >> 16)};
    // A zero side would be divided by in aberrationMapRect and in the centre below, so the scene's
    // target size stands in for both sides.
    if (bound[0] == 0 || bound[1] == 0) {
        const Int2 main = sceneTargetSize(scene, filterScreenSize());
        bound[0] = main.x;
        bound[1] = main.y;
    }
    drawPyramid(context, v, bound, copy21);

    // A sample count of 0 also turns the curves off, so the tone program is not chosen with no
    // samples.
    const bool curves = mToneCurve && mSampleCount != 0 && mpToneMap != nullptr;
    if (curves)
        bakeToneCurves(context);
    context->popState(true);

    const f32 bw = static_cast<f32>(bound[0]), bh = static_cast<f32>(bound[1]);
    // The mean of the two edges as fractions of the target. A viewport from 960 to 1920 on a 1920
    // wide target gives (0.5 + 1) x 0.5 = 0.75, so the displacement is centred on the viewport,
    // not the target.
    const f32 cx = (static_cast<f32>(v[0]) / bw + static_cast<f32>(v[2]) / bw) * 0.5f;
    const f32 cy = (static_cast<f32>(v[1]) / bh + static_cast<f32>(v[3]) / bh) * 0.5f;
    if (f32* block = allocFilterBlock(context, kBlock, kBlockWords))
        aberrationConstants(mScaler, mDistortion, mSoftness, cx, cy, block);

    context->setTechnique(FilterParam::kGenericTechnique, 0);
    if (curves) {
        setFilterShader(context, mSampleCount);
        context->setParameterEntry(FilterParam::FilterProgram, kProgramToneCurve);
        context->setTexture(FilterParam::ToneMapTexture, mpToneMap);
    } else {
        context->setParameterEntry(FilterParam::FilterProgram, kProgramPlain);
    }
    context->setParameterEntry(FilterParam::FilterSamplerState, kFinalSampler);
    context->setTexture(FilterParam::FilterTexture0, mpTexture);
    nDraw::Texture* distortion = mpDistortionTexture != nullptr ? mpDistortionTexture->getTexture() : nullptr;
    context->setTexture(FilterDistortionTexture, distortion);
    // Chosen by the texture itself, not the resource, so a resource that yields no texture takes
    // the branch without distortion.
    if (distortion != nullptr)
        context->setParameterEntry(DistortionProgram, kDistortionOn);
    else
        resetParameter(context, DistortionProgram);
    aberrationOpaqueState(context);
    context->setViewport(v);
    const Int2 main = sceneTargetSize(scene, filterScreenSize());
    const s32 mainSize[2] = {main.x, main.y};
    drawFilterQuad(context, v, v, mainSize);
    context->popState(false);
}
