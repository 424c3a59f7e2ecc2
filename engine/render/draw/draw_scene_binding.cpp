// Binding a scene to a draw context and the once-a-frame preparation of its targets: the
// scene-wide shader state, the clears of passes 2-11, the stencil quads of pass 8, the reductions
// and copies of passes 17-20 and the final copy of pass 22. Every item carries its pass in its key,
// so it runs before or after the units' draws by the pass order, not by when it was recorded.

#include "engine/render/draw/draw_context.h"

#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/render_state.h"
#include "engine/render/draw/draw_context_local.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/scene_system/scene_system.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace {

// Shader parameters of the binding (indices of the shader system's table).
namespace P {
// Scene-wide fragments: parameter, then the variants it may take.
constexpr u32 kPostFormat = 988, kPostFormatPacked = 989, kPostFormatPlain = 990;
constexpr u32 kGammaRead = 982, kGammaReadOn = 983;
constexpr u32 kGammaReadSecond = 1263, kGammaReadSecondOn = 1264;
constexpr u32 kAccumulationA = 1270, kAccumulationAPacked = 1273;
constexpr u32 kAccumulationB = 1271, kAccumulationBPacked = 1274;
constexpr u32 kAccumulationC = 1268, kAccumulationCPacked = 1269;
constexpr u32 kSceneFragment = 1752;
constexpr u32 kNormalA = 1275;
constexpr u32 kNormalB = 1276, kNormalBSpheremap = 1277;
constexpr u32 kFadeOut = 1733, kFadeOutOn = 1734;
constexpr u32 kAltAntiAliasOutput = 994, kAltAntiAliasOutputHigh = 995;
// Texture parameters, each with the constant its tag carries in bits 12-31.
struct TextureParam {
    u32 index;
    u32 tagBits;
};
constexpr TextureParam kNormalDecode{840, 0xD0E52000u};
constexpr TextureParam kAxisColourCube{882, 0x811A3000u};
constexpr TextureParam kCubeFaceOrigins{883, 0xC1F66000u};
constexpr TextureParam kCubeFaceTexelCoords{884, 0xBB0EB000u};
constexpr TextureParam kSourceTexture{790, 0x0AF34000u};
constexpr TextureParam kDepthTexture{792, 0x377B6000u};
constexpr TextureParam kSecondTexture{795, 0};
constexpr TextureParam kReducedTexture{796, 0x8F23F000u};
constexpr TextureParam kDistortionSource{867, 0x32105000u};
// Blocks: word 0 of the depth quads, the stencil quads' selector pair, the HDR emphasis.
constexpr u32 kDepthQuadBlock = 450;
constexpr u32 kHDRBlock = 451;
constexpr u32 kStencilQuadBlock = 452;
// State objects.
constexpr u32 kStencilWriteState = 426;
constexpr u32 kReductionBlend = 372;
constexpr u32 kOpaqueBlend = DrawParam::kBlendOpaque;
} // namespace P

// Passes of the utility technique.
namespace UtilityPass {
constexpr u32 kReduce = 0;
constexpr u32 kHDRHalf = 2;
constexpr u32 kToneMap = 4;
constexpr u32 kDepthCopy = 5;
constexpr u32 kHDRHalfEmphasis = 22;
constexpr u32 kHDRQuarter = 23;
constexpr u32 kStencilMarks = 24;
} // namespace UtilityPass

constexpr ShaderParamHandle kAltAntiAliasTechnique = 0x47BF2A68u;

constexpr u32 kAttrPackedPostFormat = 0x400;
constexpr u32 kPackedPostFormat = 6; // engine format code of the 10-bit post target
constexpr u32 kPackedLightAccumulation = 3;

// The linear value of an sRGB-encoded channel in 0-1.
f32 sceneClearDecode(f32 encoded) {
    return encoded <= 0.04045f ? encoded / 12.92f : std::pow((encoded + 0.055f) / 1.055f, 2.4f);
}

constexpr u32 kClearAll = 63;    // colour targets 0-3, depth, stencil
constexpr u32 kClearColour = 15; // colour targets 0-3

// The render system's settings the binding reads; their defaults without a render system.
struct BindingSettings {
    bool gammaCorrectRead = true;
    bool forcedForward = false;
    u32 normalType = 0;
    bool fadeOut = false;
    u32 altAntiAlias = 0;
};

BindingSettings readSettings(const sRender* render) {
    BindingSettings settings;
    if (render != nullptr) {
        settings.gammaCorrectRead = render->mGammaCorrectRead;
        settings.forcedForward = render->mDeferredLightingForcedForwardRendering;
        settings.normalType = render->mDeferredLightingNormalType;
        settings.fadeOut = render->mDeferredLightingFadeOutLighting;
        settings.altAntiAlias = render->mAltAntiAlias;
    }
    return settings;
}

// The alpha state a scene starts from: test off, compare always, reference 0, fixed-function test
// usable.
constexpr u32 kAlphaFields = (0xFFu << DrawShaderFlag::kCompareShift) |
                             (0xFFu << DrawShaderFlag::kReferenceShift) | DrawShaderFlag::kFixedAlphaUsable |
                             DrawShaderFlag::kAlphaTest | DrawShaderFlag::kAlphaExtra;
constexpr u32 kAlphaReset = (7u << DrawShaderFlag::kCompareShift) | DrawShaderFlag::kFixedAlphaUsable;

class SceneBinding {
public:
    SceneBinding(cDraw& draw, nDraw::Scene& scene)
        : d(draw), s(scene), mRender(sRender::spInstance), mSettings(readSettings(mRender)) {
        std::copy(draw.mTarget.viewport, draw.mTarget.viewport + 4, mViewport);
        for (u32 i = 0; i < 4; ++i) {
            mHalf[i] = mViewport[i] / 2;
            mQuarter[i] = mHalf[i] / 2;
        }
        if (const nDraw::RenderTargetView* main = drawcontext::firstColourView(scene.mpRTMainTarget)) {
            mSize[0] = static_cast<s32>(main->getWidth());
            mSize[1] = static_cast<s32>(main->getHeight());
        }
    }

    void shaderState();
    void clears();
    void reductionsAndCopies();
    // Puts back the viewport the quads moved, then copies the picture into the pass-22 result
    // unless the scene is the render system's own over the whole main target.
    void finish();

private:
    void select(u32 parameter, u32 variant) { d.setParameterEntry(parameter, variant); }
    void own(u32 parameter) { d.setParameterEntry(parameter, parameter); }
    void bindTexture(const P::TextureParam& parameter, nDraw::Texture* texture) {
        d.setParameter(parameter.index, reinterpret_cast<uintptr_t>(texture),
                       texture != nullptr ? texture->mCRC | parameter.tagBits : 0);
        d.markUsed(texture);
    }
    // A fresh block for `parameter` from its defaults, its first words replaced by `words`.
    void writeBlock(u32 parameter, std::initializer_list<f32> words) {
        f32* block = d.allocConstants(parameter);
        if (block == nullptr || d.blockWords(parameter) < words.size())
            return;
        std::copy(words.begin(), words.end(), block);
    }
    // Selects `pass` with no sort bias; true when the scene has targets for it. A pass without them
    // keeps whatever the caller had bound, which no preparation may draw into.
    bool enterPass(u32 pass) {
        d.setPass(pass, false);
        d.mPassWord &= 31u;
        return !s.getPassTargets(pass).empty();
    }
    void clearPass(u32 pass, u32 flags, const f32 colour[4], u32 stencil) {
        if (enterPass(pass))
            d.clear(flags, colour, 1.0f, stencil);
    }
    bool hasFirstTarget(u32 pass) const { return s.getRenderTarget(pass, 0) != nullptr; }
    void bindAlone(nDraw::Texture* texture) {
        d.setRenderTarget(drawcontext::firstColourView(texture), nullptr, 0);
    }
    void technique(u32 pass) { d.setTechnique(DrawParam::kUtilityTechnique, pass); }
    // A quad drawn into `destination` from `source` of a texture of `size`; nothing without a render
    // system or a main target to size it by.
    void quad(const s32 destination[4], const s32 source[4], const s32 size[2]) {
        if (mRender != nullptr && size[0] > 0 && size[1] > 0)
            mRender->drawScreenQuad(&d, destination, source, size, 0, false);
    }
    void viewportQuad() { quad(mViewport, mViewport, mSize); }
    // The viewport of colour target 0 into the same place of `texture`.
    void copyViewport(nDraw::Texture* texture) {
        const s32 at[2] = {mViewport[0], mViewport[1]};
        d.copyToTexture(mViewport, at, texture, 0, 0);
    }
    // The depth reference drawn over the viewport with the depth-copy pass; only the pass's later
    // draws read it, so a frame without them leaves it out.
    void depthQuad() {
        technique(UtilityPass::kDepthCopy);
        writeBlock(P::kDepthQuadBlock, {0.0f});
        bindTexture(P::kDepthTexture, s.mpSecondDepth);
        d.setDepthReference(true);
        viewportQuad();
        d.setDepthReference(false);
    }
    void stencilQuads();
    void clearMainTarget();

    cDraw& d;
    nDraw::Scene& s;
    sRender* mRender;
    BindingSettings mSettings;
    s32 mViewport[4];
    s32 mHalf[4];
    s32 mQuarter[4];
    s32 mSize[2] = {0, 0}; // of the main target
    f32 mAccumulationClear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

void SceneBinding::shaderState() {
    if ((s.mAttributes & kAttrPackedPostFormat) != 0) {
        const nDraw::Texture* post = s.getPassResult(21);
        select(P::kPostFormat, post != nullptr && post->getFormat() == kPackedPostFormat
                                   ? P::kPostFormatPacked
                                   : P::kPostFormatPlain);
    } else {
        own(P::kPostFormat);
    }
    if (mSettings.gammaCorrectRead) {
        select(P::kGammaRead, P::kGammaReadOn);
        select(P::kGammaReadSecond, P::kGammaReadSecondOn);
    } else {
        own(P::kGammaRead);
        own(P::kGammaReadSecond);
    }
    // The scene system's lookup tables; none without a scene system.
    const sScene* scenes = sScene::spInstance;
    const auto system = [scenes](u32 index) {
        return scenes != nullptr ? scenes->getSystemTexture(index) : nullptr;
    };
    bindTexture(P::kNormalDecode, system(sScene::kTextureNormalDecode));
    bindTexture(P::kAxisColourCube, system(sScene::kTextureAxisColorCube));
    bindTexture(P::kCubeFaceOrigins, system(sScene::kTextureCubeFaceOrigins));
    bindTexture(P::kCubeFaceTexelCoords, system(sScene::kTextureCubeFaceTexelCoords));
    if (s.mLightAccumulationFormat == kPackedLightAccumulation) {
        select(P::kAccumulationA, P::kAccumulationAPacked);
        select(P::kAccumulationB, P::kAccumulationBPacked);
        select(P::kAccumulationC, P::kAccumulationCPacked);
        std::fill(mAccumulationClear, mAccumulationClear + 4, 1.0f);
    } else {
        own(P::kAccumulationA);
        own(P::kAccumulationB);
        own(P::kAccumulationC);
    }
    own(P::kSceneFragment);
    own(P::kNormalA);
    if (mSettings.normalType == 1)
        select(P::kNormalB, P::kNormalBSpheremap);
    else
        own(P::kNormalB);
    if (mSettings.fadeOut)
        select(P::kFadeOut, P::kFadeOutOn);
    else
        own(P::kFadeOut);
}

void SceneBinding::stencilQuads() {
    technique(UtilityPass::kStencilMarks);
    const struct {
        f32 selector[2];
        u32 reference;
    } marks[] = {{{1.0f, 0.0f}, 2}, {{0.0f, 1.0f}, 3}, {{1.0f, 1.0f}, 4}};
    auto* state = reinterpret_cast<nDraw::DepthStencilState*>(d.param(P::kStencilWriteState).value);
    for (const auto& mark : marks) {
        writeBlock(P::kStencilQuadBlock, {mark.selector[0], mark.selector[1]});
        d.setDepthStencilState(state, mark.reference);
        viewportQuad();
    }
}

void SceneBinding::clearMainTarget() {
    if (!enterPass(11))
        return;
    f32 colour[4];
    for (u32 c = 0; c < 4; ++c)
        colour[c] = static_cast<f32>((s.mClearColor >> (8 * c)) & 0xFFu) / 255.0f;
    // A target that converts on write (its sRGB bit) takes the colour as it is; any other holds
    // linear values that the picture's chain encodes with the sRGB curve on the way out, so the
    // bytes are decoded by that curve's inverse (a plain power of 2.2 would come back up to nine
    // codes darker in the shadows).
    const nDraw::RenderTargetView* target = d.mTarget.colour[0];
    if (mSettings.gammaCorrectRead && (target == nullptr || target->mSRGB == 0))
        for (u32 c = 0; c < 3; ++c)
            colour[c] = sceneClearDecode(colour[c]);
    // An HDR result texture (encode modes 1, 2, 6, 7) holds the colour as the programs compute it:
    // our programs store it unscaled and the tone-map pass reads it so, so the clear is not scaled
    // by the tone-map block either (doing so halved the background without a tone-map control).
    d.clear(s.mMultisampleMode != 0 ? kClearAll : kClearColour, colour, 1.0f, 0);
}

void SceneBinding::clears() {
    static constexpr f32 kWhiteClear[4] = {1.0f, 1.0f, 1.0f, 0.0f};
    static constexpr f32 kNoColour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (s.mpBackFaceDepthStencil != nullptr)
        clearPass(2, kClearAll, kWhiteClear, 0);
    clearPass(3, kClearAll, kWhiteClear, 0);
    if (s.getPassResult(6) != nullptr)
        clearPass(6, kClearColour, kNoColour, 0);
    if (!mSettings.forcedForward) {
        if (hasFirstTarget(4))
            clearPass(4, kClearColour, kNoColour, 0);
        if (hasFirstTarget(7) && enterPass(7)) {
            d.clear(kClearColour, mAccumulationClear, 1.0f, 0);
            // The stencil sorts after every other draw of the pass.
            d.mPassWord |= ~31u;
            d.clear(kClearStencil, kNoColour, 1.0f, 0);
        }
        if (hasFirstTarget(8) && enterPass(8)) {
            d.clear(kClearAll, kNoColour, 1.0f, 1);
            depthQuad();
            if (s.mTransparentLightingMode == 0)
                stencilQuads();
        }
        if (hasFirstTarget(9))
            clearPass(9, kClearColour, mAccumulationClear, 0);
    }
    if (nDraw::RenderTargetView* ambient = s.getRenderTarget(10, 0)) {
        enterPass(10);
        d.setRenderTarget(ambient, nullptr, 0);
        d.clear(kClearColour, kNoColour, 1.0f, 0);
    }
    clearMainTarget();
}

void SceneBinding::reductionsAndCopies() {
    static constexpr f32 kOpaqueBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    nDraw::Texture* mainResult = s.getPassResult(16);
    const bool reduction = s.mpMainTargetReduction != nullptr && s.mpReductionDepth != nullptr;
    nDraw::Texture* reduced = nullptr; // what the tone map reads the reduced picture from
    if (reduction) {
        d.setPass(17, false);
        d.setRenderTarget(drawcontext::firstColourView(s.getPassTexture(16, 0)),
                          drawcontext::firstDepthView(s.getPassDepth(16)), 0);
        if (s.mColorType != 0 || s.mpHDRTarget != nullptr)
            copyViewport(mainResult);
        d.setPass(18, false);
        if (!s.getPassTargets(18).empty()) {
            d.clear(kClearAll, kOpaqueBlack, 1.0f, 0);
            depthQuad();
        }
        reduced = s.getPassResult(18);
    } else {
        d.setPass(18, false);
        d.mPassWord |= ~31u;
        d.copyToTextureFull(s.getPassResult(18), 0, 0);
    }

    d.setPass(19, false);
    if (reduction && s.mColorType != 2 && drawcontext::firstColourView(mainResult) != nullptr) {
        bindAlone(mainResult);
        technique(UtilityPass::kReduce);
        d.setPassState(P::kReductionBlend);
        bindTexture(P::kSourceTexture, reduced);
        viewportQuad();
        reduced = nullptr;
    }
    writeBlock(P::kHDRBlock, {s.mHDREmphasis});
    bindTexture(P::kReducedTexture, reduced);
    bindTexture(P::kSourceTexture, mainResult);
    bindTexture(P::kSecondTexture, nullptr);
    if (drawcontext::firstColourView(s.mpHDRTarget) != nullptr) {
        bindAlone(s.mpHDRTarget);
        technique(s.mHDREmphasis == 0.0f ? UtilityPass::kHDRHalf : UtilityPass::kHDRHalfEmphasis);
        d.setPassState(P::kOpaqueBlend);
        quad(mHalf, mViewport, mSize);
        if (drawcontext::firstColourView(s.mpHDRQuarterTarget) != nullptr) {
            bindAlone(s.mpHDRQuarterTarget);
            technique(UtilityPass::kHDRQuarter);
            d.setPassState(P::kOpaqueBlend);
            bindTexture(P::kSourceTexture, s.mpHDRTarget);
            bindTexture(P::kSecondTexture, nullptr);
            const s32 halfSize[2] = {mSize[0] / 2, mSize[1] / 2};
            quad(mQuarter, mHalf, halfSize);
        }
    }

    d.setPass(20, false);
    const bool passTargets = !s.getPassTargets(20).empty();
    const u32 a = mSettings.altAntiAlias;
    const bool altAntiAlias = a >= 1 && a <= 3;
    nDraw::Texture* postResult = s.getPassResult(20);
    // The anti-alias pass reads the picture from the result texture: it is drawn there directly.
    const bool intoResult = altAntiAlias && drawcontext::firstColourView(postResult) != nullptr;
    if (intoResult)
        bindAlone(postResult);
    if (reduced != nullptr || s.mColorType != 0) {
        bindTexture(P::kReducedTexture, reduced);
        bindTexture(P::kSourceTexture, mainResult);
        bindTexture(P::kSecondTexture, nullptr);
        technique(UtilityPass::kToneMap);
        select(P::kAltAntiAliasOutput, a < 2 ? P::kAltAntiAliasOutput : P::kAltAntiAliasOutputHigh);
        d.setPassState(P::kOpaqueBlend);
        if (intoResult || passTargets)
            viewportQuad();
    } else {
        bindTexture(P::kReducedTexture, nullptr);
        bindTexture(P::kSecondTexture, nullptr);
    }
    if ((s.mAttributes & nDraw::Scene::kAttrDistortion) != 0) {
        if (!intoResult)
            copyViewport(postResult);
        bindTexture(P::kDistortionSource, postResult);
    } else {
        bindTexture(P::kDistortionSource, nullptr);
    }
    if (altAntiAlias) {
        d.setPass(20, true);
        bindTexture(P::kSourceTexture, postResult);
        d.setTechnique(kAltAntiAliasTechnique, a - 1);
        if (passTargets)
            viewportQuad();
    }
}

void SceneBinding::finish() {
    d.setViewport(mViewport);
    const bool wholeMain =
        mViewport[0] == 0 && mViewport[1] == 0 && mViewport[2] == mSize[0] && mViewport[3] == mSize[1];
    if ((s.mAttributes & nDraw::Scene::kAttrPrimary) != 0 && wholeMain)
        return;
    d.setPass(22, false);
    d.mPassWord |= ~31u;
    copyViewport(s.getPassResult(22));
}

} // namespace

void cDraw::beginScene(nDraw::Scene* scene, u16 viewMask, const char* name) {
    const u32 dropped = mStackOverflow;
    pushTag(viewMask, name);
    // A tag too deep to open would not unbind the scene when it closes: nothing is bound.
    if (mStackOverflow != dropped)
        return;
    markUsed(scene);
    mpScene = scene;
    mPassWord = 1; // pass 1, no sort bias
    if ((mShaderFlags & kAlphaFields) != kAlphaReset)
        mShaderFlags = (mShaderFlags & ~kAlphaFields) | kAlphaReset | DrawShaderFlag::kNewRecord;
    // The render system's own views bind the scene and prepare nothing.
    if (mDrawMode == 8 || mDrawMode == 9 || scene == nullptr)
        return;

    SceneBinding binding(*this, *scene);
    binding.shaderState();
    binding.clears();
    binding.reductionsAndCopies();
    binding.finish();
}
