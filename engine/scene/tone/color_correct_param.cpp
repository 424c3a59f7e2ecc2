/*
 * Looks after the settings record: its neutral defaults, copying between records, the lookup row
 * for the tone curves and the colour matrix. Each record owns one reference to its tone map and
 * one to its volume texture, and the methods differ in how they treat these: reset() forgets them,
 * assign() keeps them and releaseResources() gives them up.
 */
#include "engine/scene/tone/color_correct_filter.h"

#include "engine/core/math/vector_math.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/execution/render_system.h"

#include <bit>

namespace {

constexpr u32 kToneMapUsage = 2; // render target
constexpr u32 kBlendableRGB10A2 = 0x4;

} // namespace

HermiteCurve identityToneCurve() {
    HermiteCurve curve;
    // Key 0 stays as constructed; the seven others all sit at the end point (1, 1).
    for (u32 i = 1; i < 8; ++i) {
        curve.pos[i] = 1.0f;
        curve.val[i] = 1.0f;
    }
    return curve;
}

void ColorCorrectParam::reset() {
    for (CorrectorParam& corrector : mCorrector)
        corrector = CorrectorParam{};
    mPos = Vector3{};
    mColorMatrix = identityMatrix();
    mToneCurveR = mToneCurveG = mToneCurveB = identityToneCurve();
    mGamma = Vector3{1.0f, 1.0f, 1.0f, 0.0f};
    mpToneMap = nullptr;
    mStartZ = mEndZ = 0.0f;
    mAttenuationEnable = 0;
    // Clearing the two switches is enough, since the other fade values are read only while their
    // switch is on.
    mAngleFade.mEnable = 0;
    mAngleFade.mEdgeEnable = 0;
    mVolumeInterpolateQuality = 0;
    mpVolumeColorCorrect = nullptr;
}

void ColorCorrectParam::assign(const ColorCorrectParam& source) {
    // Set aside because the whole-record copy overwrites both pointers: this record's references
    // would be lost, and the source's textures would be released twice.
    nDraw::Texture* toneMap = mpToneMap;
    rTexture* volume = mpVolumeColorCorrect;
    *this = source;
    mpToneMap = toneMap;
    mpVolumeColorCorrect = volume;
}

ToneMapDescription toneMapDescription(bool gammaCorrectRead, u32 hdrMode, u32 blendTargetFormats) {
    if (!gammaCorrectRead)
        return {256, 39};
    if (hdrMode == 2 && (blendTargetFormats & kBlendableRGB10A2) != 0)
        return {1024, 6};
    return {1024, 40};
}

void ColorCorrectParam::createToneMap() {
    // Without a render system the defaults it is created with apply.
    const sRender* render = sRender::spInstance;
    const ToneMapDescription description =
        render != nullptr
            ? toneMapDescription(render->mGammaCorrectRead, render->mHDR, render->mBlendTargetFormats)
            : toneMapDescription(true, 0, 0);
    mpToneMap = new (size_t{16})
        nDraw::Texture(description.width, 1, 1, description.format, kToneMapUsage, 0, nullptr, nullptr);
}

void ColorCorrectParam::releaseResources() {
    if (mpToneMap != nullptr) {
        mpToneMap->release();
        // Cleared after release so that a second call does nothing.
        mpToneMap = nullptr;
    }
    if (mpVolumeColorCorrect != nullptr) {
        cResource::release(mpVolumeColorCorrect);
        mpVolumeColorCorrect = nullptr;
    }
}

void ColorCorrectParam::setDistanceRange(f32 start, f32 end) {
    mStartZ = start;
    mEndZ = end;
    // Recomputed on each call, replacing a flag set by hand: 0 and 50 turn it on, 0 and 0 turn it
    // off.
    mAttenuationEnable = (std::bit_cast<u32>(start) | std::bit_cast<u32>(end)) != 0 ? 1 : 0;
}

void ColorCorrectParam::updateMatrix() {
    mColorMatrix = identityMatrix();
    for (const CorrectorParam& corrector : mCorrector)
        applyCorrector(mColorMatrix, corrector);
}
