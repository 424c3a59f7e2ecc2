/*
 * Turns the scene's picture through a colour matrix, gamma, tone curves or a volume lookup, at a
 * weight that can fade with distance, view angle and screen edge. The unit's move() rebuilds the
 * matrix in mParam from its correctors, and draw() hands that record to drawColorCorrect, so a
 * corrector change shows only after the next move(). The draw works out the weight, decides which
 * corrections differ from neutral, bakes the curves into the tone-map row if needed, copies the
 * current picture and draws a quad that reads the copy. The bake and the quad share one context,
 * so the order in which they set pass, viewport and parameters matters.
 */
#include "engine/scene/tone/color_correct_filter.h"

#include "engine/core/math/vector_math.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/execution/render_system.h"

#include <algorithm>
#include <cmath>
#include <cstring>

DV_DEFINE_CLASS(uColorCorrectFilter)
DV_DEFINE_CLASS(uColorCorrectFilter::Corrector)

namespace {

// Parameters and entries of the correction and its tone-curve bake.
constexpr u32 kVolumeSamplerSmooth = 1992;
constexpr u32 kBlendWrite[3] = {387, 388, 389}; // red, green, blue
constexpr u32 kCurveLineLayoutIndex = 8;
constexpr u32 kProgramPlain = 1990;
constexpr u32 kProgramToneMap = 1991;
constexpr u32 kProgramVolume = 1994;
constexpr u32 kProgramVolumeGamma = 1995;
constexpr u32 kProgramCurveBake = 1996;
constexpr u32 kBakePass = 0;
constexpr u32 kBakePriority = 1000;
constexpr u32 kCurveKeyCount = 8;

// The size is asserted because the bake passes sizeof as the vertex stride, and the fields have to
// match the layout it selects: four floats and a packed colour, 4 * 4 + 4 = 20 bytes.
struct CurveLineVertex {
    f32 x, y, u, v;
    u32 colour;
};
static_assert(sizeof(CurveLineVertex) == 20);

// Compares bits, not values, so a key holding -0.0 counts as changed here, while matrixIsChanged
// takes -0.0 and 0.0 as equal.
bool curveDiffers(const HermiteCurve& curve, const HermiteCurve& identity) {
    return std::memcmp(&curve, &identity, sizeof curve) != 0;
}

// Any entry not equal to the identity's; a NaN counts as different.
bool matrixIsChanged(const Matrix44& m) {
    const Matrix44 identity = identityMatrix();
    for (u32 i = 0; i < 4; ++i)
        for (u32 j = 0; j < 4; ++j)
            if (!(m.m[i][j] == identity.m[i][j]))
                return true;
    return false;
}

// Returns `factor` multiplied down by each enabled fade. `blend` tells the caller that the weight
// must be written to the shader: it is set for a starting factor below 1 and for any enabled fade,
// even one that leaves the factor at 1.
f32 weightOf(cDraw* context, const ColorCorrectParam& param, f32 factor, bool& blend) {
    blend = factor < 1.0f;
    if (param.mAttenuationEnable != 0) {
        const Vector4* eye = context->getEyePosition();
        const f32 dx = eye->x - param.mPos.x;
        const f32 dy = eye->y - param.mPos.y;
        const f32 dz = eye->z - param.mPos.z;
        const f32 distance = std::sqrt(dx * dx + dy * dy + dz * dz);
        // Full weight up to mStartZ, then a linear fall to zero at mEndZ: with 10 and 30, a
        // distance of 15 gives (30 - 15) / 20 = 0.75. When both are equal, this first test makes a
        // hard cut at that distance and the division is not reached.
        if (distance > param.mEndZ)
            factor = 0.0f;
        else if (distance > param.mStartZ)
            factor = param.mStartZ < param.mEndZ
                         ? factor * (param.mEndZ - distance) / (param.mEndZ - param.mStartZ)
                         : 0.0f;
        blend = true;
    }
    const AngleFade& fade = param.mAngleFade;
    if (fade.mEnable != 0) {
        // Row 3 of the inverse view matrix is the camera's position, so the direction runs from
        // mPos towards the camera.
        const Matrix44* inverseView = context->getInverseViewMatrix();
        f32 direction[3] = {inverseView->m[3][0] - param.mPos.x, inverseView->m[3][1] - param.mPos.y,
                            inverseView->m[3][2] - param.mPos.z};
        const f32 length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] +
                                     direction[2] * direction[2]);
        // A camera practically on top of mPos has no usable direction; the vector then stays
        // unnormalised rather than being divided by nearly zero.
        if (length >= 0x1p-23f)
            for (f32& c : direction)
                c /= length;
        const f32 axis[3] = {fade.mAxis.x, fade.mAxis.y, fade.mAxis.z};
        factor *= viewAngleFade(fade.mMinimum, fade.mBeginAngle, fade.mEndAngle, fade.mTwoSided != 0,
                                fade.mTakeSmaller != 0, direction, axis);
        blend = true;
    }
    // The edge fade has its own switch and works without the angle fade; when both are on, their
    // results multiply.
    if (fade.mEdgeEnable != 0) {
        const f32 point[3] = {param.mPos.x, param.mPos.y, param.mPos.z};
        factor *= screenEdgeFade(context, fade.mEdgeMinimum, fade.mEdgeWidth, point);
        blend = true;
    }
    return factor;
}

// The three curves drawn as lines into the tone-map row, one colour channel each.
void bakeToneCurves(cDraw* context, const ColorCorrectParam& param) {
    // The caller has checked that the tone map exists. The pass and priority set here stay in
    // force until the caller's selectPass replaces them.
    nDraw::Texture* toneMap = param.mpToneMap;
    context->setPass(kBakePass, false);
    context->setSortPriority(kBakePriority);
    context->pushState(false);
    setFilterRenderState(context);
    nDraw::RenderTargetView* view = toneMap->mViewCount > 0 && toneMap->mpRenderTargetViews != nullptr
                                        ? toneMap->mpRenderTargetViews[0]
                                        : nullptr;
    context->setRenderTarget(view, nullptr, 0);
    context->setViewport(0, 0, static_cast<s32>(toneMap->getWidth()), static_cast<s32>(toneMap->getHeight()));
    const f32 white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    context->clear(kClearColourMask, white, 1.0f, 0);

    context->setLayout(0, context->handleOf(kCurveLineLayoutIndex));
    context->setTopology(DrawTopology::LineList);
    context->setTechnique(FilterParam::kGenericTechnique, 0);
    context->setParameterEntry(FilterParam::FilterProgram, kProgramCurveBake);
    const HermiteCurve* curves[3] = {&param.mToneCurveR, &param.mToneCurveG, &param.mToneCurveB};
    for (u32 channel = 0; channel < 3; ++channel) {
        // Each key fills one four-float constant, position first and value second, the other two
        // left at 0: key 3 lands in floats 12 and 13, and the eight keys take 32 floats.
        f32 keys[kCurveKeyCount * 4] = {};
        for (u32 k = 0; k < kCurveKeyCount; ++k) {
            keys[4 * k] = curves[channel]->pos[k];
            keys[4 * k + 1] = curves[channel]->val[k];
        }
        writeConstants(context, FilterParam::ToneCurveKeys, keys, kCurveKeyCount * 4);
        // The state changes for each line so that a curve writes its own colour channel and keeps
        // what the earlier lines wrote to the others.
        context->setPassState(kBlendWrite[channel]);
        context->beginPrimitive();
        // Without vertex memory this channel's line is left out, but endPrimitive still has to
        // close the primitive begun above.
        if (auto* line = static_cast<CurveLineVertex*>(context->allocVertices(2, sizeof(CurveLineVertex)))) {
            // Both ends lie at y = 0, and u runs from 0 to 1 as x runs from -1 to 1, so the line
            // covers the one-texel-high row with u as the curve's input.
            line[0] = {-1.0f, 0.0f, 0.0f, 0.0f, FilterParam::kDefaultBlendFactor};
            line[1] = {1.0f, 0.0f, 1.0f, 0.0f, FilterParam::kDefaultBlendFactor};
        }
        context->endPrimitive();
    }
    context->popState(false);
}

} // namespace

void drawColorCorrect(cDraw* context, const uFilter& unit, const ColorCorrectParam& param, f32 factor) {
    nDraw::Scene* scene = context->mpScene;
    // The pass reads the scene's copy of the picture: nothing to correct without one.
    if (scene == nullptr)
        return;
    s32 viewport[4];
    // Copied by value before the bake, which sets a viewport of its own; the quad at the end is
    // drawn with this one.
    std::memcpy(viewport, context->mTarget.viewport, sizeof viewport);

    bool blend = false;
    factor = weightOf(context, param, factor, blend);
    // The weight moves each gamma from 1 towards its setting: 2.2 at factor 0.5 gives 1 + 1.2 *
    // 0.5 = 1.6. At factor 0 the result is exactly 1, and gamma counts as off.
    const f32 gamma[3] = {1.0f + (param.mGamma.x - 1.0f) * factor, 1.0f + (param.mGamma.y - 1.0f) * factor,
                          1.0f + (param.mGamma.z - 1.0f) * factor};
    const bool gammaOn = gamma[0] != 1.0f || gamma[1] != 1.0f || gamma[2] != 1.0f;
    const bool matrixOn = matrixIsChanged(param.mColorMatrix);
    const HermiteCurve identity = identityToneCurve();
    const bool curvesOn = curveDiffers(param.mToneCurveR, identity) ||
                          curveDiffers(param.mToneCurveG, identity) ||
                          curveDiffers(param.mToneCurveB, identity);
    rTexture* volume = param.mpVolumeColorCorrect;
    // A volume texture is reason enough to draw, even with all other settings neutral.
    if (!gammaOn && !matrixOn && !curvesOn && volume == nullptr)
        return;

    context->setDepthStencilState(
        reinterpret_cast<nDraw::DepthStencilState*>(context->param(FilterParam::FilterDepthState).value), 0);
    context->setPassState(FilterParam::BlendOpaque);

    if (gammaOn) {
        // The shader takes the reciprocal, so a gamma of 1.6 is written as 0.625. The fourth
        // component isn't part of the gamma and keeps the parameter's default.
        const f32* defaults = constantDefaults(context, FilterParam::GammaExponent, 4);
        const f32 exponent[4] = {1.0f / gamma[0], 1.0f / gamma[1], 1.0f / gamma[2],
                                 defaults != nullptr ? defaults[3] : 0.0f};
        writeConstants(context, FilterParam::GammaExponent, exponent, 4);
    } else {
        // Resetting, here and for the blend and the matrix below, keeps values written for an
        // earlier settings record from reaching this draw.
        resetParameter(context, FilterParam::GammaExponent);
    }
    if (blend) {
        // The weight travels in the fourth component and the shader applies it; the pass state
        // chosen above stays opaque.
        const f32 colorBlend[4] = {1.0f, 1.0f, 1.0f, factor};
        writeConstants(context, FilterParam::ColorBlend, colorBlend, 4);
    } else {
        resetParameter(context, FilterParam::ColorBlend);
    }

    // Has to come before selectPass, because the bake leaves its own pass and priority in the
    // context.
    if (curvesOn && param.mpToneMap != nullptr)
        bakeToneCurves(context, param);

    unit.selectPass(context);
    context->pushState(false);
    setFilterRenderState(context);
    // The low five bits of the pass word hold the pass index, 0 to 31. It is read after selectPass
    // so that the copy belongs to the pass the quad is drawn in.
    const u32 pass = context->mPassWord & 31u;
    nDraw::Texture* copy = scene->getPassResult(pass);
    const s32* current = context->mTarget.viewport;
    // The copy lands at the viewport's own corner, so picture and copy share coordinates; that is
    // why the quad below can pass the same rectangle twice.
    const s32 at[2] = {current[0], current[1]};
    context->copyToTexture(current, at, copy, 0, 0);
    context->setTexture(FilterParam::FilterTexture0, copy);

    // A volume texture takes precedence over the curves: the tone-map row is bound only when there
    // is no volume. Curves without a row fall through to the plain program.
    if (volume != nullptr) {
        context->setParameterEntry(FilterParam::VolumeSampler, param.mVolumeInterpolateQuality != 0
                                                                   ? kVolumeSamplerSmooth
                                                                   : FilterParam::VolumeSampler);
        context->setTexture(FilterParam::VolumeTexture, volume->getTexture());
        const sRender* render = sRender::spInstance;
        // Without a render system gamma-correct reads are assumed, the same default createToneMap
        // uses for the row.
        const bool gammaCorrectRead = render == nullptr || render->mGammaCorrectRead;
        context->setParameterEntry(FilterParam::FilterProgram,
                                   gammaCorrectRead ? kProgramVolumeGamma : kProgramVolume);
    } else if (curvesOn && param.mpToneMap != nullptr) {
        context->setTexture(FilterParam::ToneMapTexture, param.mpToneMap);
        context->setParameterEntry(FilterParam::FilterProgram, kProgramToneMap);
    } else {
        context->setParameterEntry(FilterParam::FilterProgram, kProgramPlain);
    }
    if (matrixOn)
        writeConstants(context, FilterParam::ColorMatrix, &param.mColorMatrix.m[0][0], 16);
    else
        resetParameter(context, FilterParam::ColorMatrix);
    context->setTechnique(FilterParam::kGenericTechnique, 0);

    context->setViewport(viewport);
    const nDraw::Texture* main = scene->mpRTMainTarget;
    // Without a main target the viewport's width and height stand in for the picture's size.
    const s32 size[2] = {main != nullptr ? static_cast<s32>(main->getWidth()) : viewport[2],
                         main != nullptr ? static_cast<s32>(main->getHeight()) : viewport[3]};
    drawFilterQuad(context, viewport, viewport, size);
    context->popState(false);
}

// ---- the filter unit ----

void uColorCorrectFilter::Corrector::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    list->append(DvProperty(this, "mEnable", PT::Bool, 0, &mParam.mEnable));
    list->append(DvProperty(this, "mType", PT::U32, 0, &mParam.mType));
    list->append(DvProperty(this, "mFactor", PT::Vector3, 0, &mParam.mFactor));
    list->append(DvProperty(this, "mFactor2", PT::Vector3, 0, &mParam.mFactor2));
}

uColorCorrectFilter::uColorCorrectFilter() {
    mPriority = kDefaultPriority;
    // The reset must come first: it sets mpToneMap to null without releasing it, so after
    // createToneMap it would lose the new texture.
    mParam.reset();
    mParam.createToneMap();
}

void* uColorCorrectFilter::operator new(size_t size, size_t alignment) noexcept {
    // A power of two shares no bit with the number below it: 16 & 15 is 0, but 24 & 23 is 16 and
    // is refused. As the operator is noexcept, returning null makes the new expression yield null
    // without running the constructor.
    if (alignment == 0 || (alignment & (alignment - 1)) != 0)
        return nullptr;
    return allocateClassObject(&sDTI, size, alignment < 16 ? 16 : alignment);
}

uColorCorrectFilter::~uColorCorrectFilter() {
    mParam.releaseResources();
}

// Writes one curve to all three channels. The getter returns only the red one, so once the
// channels differ, reading and writing back through this property flattens green and blue to red.
void uColorCorrectFilter::setToneCurveRGB(const HermiteCurve& curve) {
    mParam.mToneCurveR = mParam.mToneCurveG = mParam.mToneCurveB = curve;
}

void uColorCorrectFilter::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    namespace PA = PropertyAttribute;
    auto group = [&](const char* name) {
        list->append(DvProperty::makeStructural(this, PT::Group, name, PA::Transient));
    };
    uFilter::registerProperties(list);
    group("LinearCorrector");
    list->append(
        DvProperty(this, "mCorrector", PT::Class, PA::Array, &mCorrector[0], CorrectorParam::kCount));
    group("ToneCurve");
    list->append(DvProperty(this, PT::HermiteCurve, "ToneCurveRGB",
                            propertyGetter<PT::HermiteCurve, &uColorCorrectFilter::getToneCurveRGB>(),
                            propertySetter<PT::HermiteCurve, &uColorCorrectFilter::setToneCurveRGB>(),
                            PA::Transient));
    list->append(DvProperty(this, "mGamma", PT::Vector3, 0, &mParam.mGamma));
    list->append(DvProperty(this, "mpToneMap", PT::ClassRef, PA::Transient, &mParam.mpToneMap));
    group("ChannelToneCurve");
    list->append(DvProperty(this, "mToneCurveR", PT::HermiteCurve, 0, &mParam.mToneCurveR));
    list->append(DvProperty(this, "mToneCurveG", PT::HermiteCurve, 0, &mParam.mToneCurveG));
    list->append(DvProperty(this, "mToneCurveB", PT::HermiteCurve, 0, &mParam.mToneCurveB));
    group("VolumeColorCorrect");
    list->append(
        DvProperty(this, "mVolumeInterpolateQuality", PT::U32, 0, &mParam.mVolumeInterpolateQuality));
    list->append(DvProperty(this, "mpVolumeColorCorrect", "resource", &mParam.mpVolumeColorCorrect));
    group("3D");
    list->append(DvProperty(this, "mPos", PT::Vector3, 0, &mParam.mPos));
    // The range goes through the setters, which recompute mAttenuationEnable. The flag itself is
    // registered after them, so when values are applied in this order a stored flag has the last
    // word.
    list->append(DvProperty(this, PT::F32, "mStartZ",
                            propertyGetter<PT::F32, &uColorCorrectFilter::getStartZ>(),
                            propertySetter<PT::F32, &uColorCorrectFilter::setStartZ>()));
    list->append(DvProperty(this, PT::F32, "mEndZ", propertyGetter<PT::F32, &uColorCorrectFilter::getEndZ>(),
                            propertySetter<PT::F32, &uColorCorrectFilter::setEndZ>()));
    list->append(DvProperty(this, "mAttenuationEnable", PT::U32, 0, &mParam.mAttenuationEnable));
}

void uColorCorrectFilter::move() {
    // Starts from identity each time, otherwise the correctors would pile up on the last result.
    // The unit's own mCorrector array is used here, not the one inside mParam, which
    // ColorCorrectParam::updateMatrix reads.
    mParam.mColorMatrix = identityMatrix();
    for (const Corrector& corrector : mCorrector)
        applyCorrector(mParam.mColorMatrix, corrector.mParam);
}

void uColorCorrectFilter::draw(cDraw* context) {
    // A base factor of 1 means the correction is weighted only when mParam itself enables a fade.
    if (context->mpScene != nullptr)
        drawColorCorrect(context, *this, mParam, 1.0f);
}
