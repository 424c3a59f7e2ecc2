/*
 * Decides how often a part is drawn and what each draw binds, by writing slots, states, passes and
 * sort values into the draw context. apply() binds the inputs and returns the number of draws,
 * applyRepeat() switches the context over for an added draw, and endRepeat() finishes it. Slots
 * keep their values between these calls, so a slot changed for one draw has to be reset for the
 * next. The subsurface material also relies on update() having built its textures first: apply()
 * binds them, applyRepeat() renders into them and endRepeat() blurs them.
 */
#include "engine/render/material/material_std.h"

#include "engine/render/material/material_local.h"

#include "engine/core/reflection/property_list.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/render_state.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/draw/draw_context_local.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/execution/render_system.h"

#include <algorithm>
#include <cmath>
#include <cstring>

DV_DEFINE_CLASS(nDraw::MaterialConstant)
DV_DEFINE_CLASS(nDraw::MaterialStd)
DV_DEFINE_CLASS(nDraw::MaterialStdDM)
DV_DEFINE_CLASS(nDraw::MaterialStdPN)
DV_DEFINE_CLASS(nDraw::MaterialStdEst)
DV_DEFINE_CLASS(nDraw::MaterialSSS)

namespace nDraw {

namespace {

using namespace materialdetail;

constexpr u32 kLightingSelector = 0x1A1C752D;
constexpr u32 kSSSFormat = 39;
constexpr u32 kBlurTargetFlags = 0x408000;
// The low 12 bits of a handle are the slot, 0x47A6437D giving 0x37D or 893, so the six steps take
// slots 893 to 898. The upper 20 bits are joined with the texture's CRC to form the tag.
constexpr u32 kDiffuseHandles[MaterialSSS::kMaxSteps] = {0x47A6437D, 0x34AF237E, 0xA1B4837F,
                                                         0xD2BDE380, 0x9BE7D381, 0xE8EEB382};
constexpr u32 kBlurTechnique = 0xA583BA66;
constexpr u32 kBlurLayout = 0xABEE5001;

// Words 0-3 of slot 518 by stencil mode; mode 3 has no row of its own and binds as mode 0.
constexpr f32 kStencilModeRows[3][4] = {
    {1.0f, 0.0f, -0.4f, 0.4f}, {0.0f, 1.0f, 0.4f, -0.4f}, {1.0f, 1.0f, -0.4f, -0.4f}};

// The pass number takes the low five bits of the word and the sort value the 27 above them: pass
// 16 with sort value 20 is 20 * 32 + 16 = 656.
u32 currentPass(const cDraw* context) {
    return context->mPassWord & 31u;
}

void setSortValue(cDraw* context, u32 value) {
    context->mPassWord = (context->mPassWord & 31u) | (value << 5);
}

// Slot := (its own default, its index as the tag) unless it holds that default.
void resetSlot(cDraw* context, u32 slot) {
    if (context->param(slot).value != defaultValue(slot))
        context->setParameter(slot, defaultValue(slot), slot);
}

// Slot := (the default of `from`, tag) unless it holds that value.
void selectSlot(cDraw* context, u32 slot, u32 from, u32 tag) {
    // The tags passed here carry the number of the source slot in their low 12 bits, as 0x9AC506C2
    // does for 1730 (0x6C2), so `from` and `tag` have to change together.
    if (context->param(slot).value != defaultValue(from))
        context->setParameter(slot, defaultValue(from), tag);
}

// Binds a texture to a slot with its CRC and `tagBits`; nothing for a missing texture.
void bindSlotTexture(cDraw* context, u32 slot, Texture* texture, u32 tagBits) {
    // A missing texture leaves the slot's previous binding in place rather than clearing it.
    if (texture == nullptr)
        return;
    texture->mRefFrame = static_cast<s32>(frameCounter() + 1);
    context->setParameter(slot, reinterpret_cast<uintptr_t>(texture), texture->mCRC | tagBits);
}

template <typename State> State* stateOfSlot(const cDraw* context, u32 slot) {
    return reinterpret_cast<State*>(context->param(slot).value);
}

bool forcedForward() {
    const sRender* render = sRender::spInstance;
    return render != nullptr && render->mDeferredLightingForcedForwardRendering;
}

// The render target and viewport of a texture's full size.
void targetTexture(cDraw* context, Texture* texture) {
    context->setRenderTarget(drawcontext::firstColourView(texture), nullptr, 0);
    if (texture != nullptr)
        context->setViewport(0, 0, static_cast<s32>(texture->getWidth()),
                             static_cast<s32>(texture->getHeight()));
}

void sssTargetStates(cDraw* context) {
    context->setDepthStencilState(stateOfSlot<DepthStencilState>(context, 418), 0);
    context->setRasterizerState(stateOfSlot<RasterizerState>(context, 427));
}

} // namespace

// ---- the standard family ----

s32 MaterialStd::apply(cDraw* context, s32 requested) {
    const s32 count = Material::apply(context, requested);
    if (count != 0)
        return addLightingRepeat(context, count);
    const u32 pass = currentPass(context);
    // A part the base class gives no draw still gets one for the scene fog in passes 11 and 12, if
    // the view mask has bit 0x4000. This path does not go through addLightingRepeat(), so it stays
    // at one draw.
    if ((context->mViewMask & 0x4000u) != 0 && (pass == 11 || pass == 12)) {
        applySceneFog(context, 0);
        bindState(context, 3);
        return 1;
    }
    return 0;
}

s32 MaterialStd::addLightingRepeat(cDraw* context, s32 count) {
    Scene* scene = context->mpScene;
    if (forcedForward() || scene == nullptr || (scene->getAttributes() & Scene::kAttrDeferred) == 0)
        return count;
    const u32 pass = currentPass(context);
    // Pass 16 counts as deferred-lit only if both the scene's attributes and the material's count
    // word ask for it; passes 11, 12 and 14 need neither.
    const bool transparent = pass == 16 && (scene->getAttributes() & Scene::kAttrTransparentDeferred) != 0 &&
                             (mCounts & MaterialCount::kDeferredTransparent) != 0;
    if (pass != 11 && pass != 12 && pass != 14 && !transparent)
        return count;
    if ((context->mViewMask & 0x0011u) == 0 || !boundTo(*context, 1325, kLightingSelector))
        return count;

    const u32 lights = scene->mLightAccumulationCount;
    // Light counts 0, 1 and 2 select the defaults of slots 1332, 1333 and 1334 for slot 1326. A
    // larger count has no tag here and leaves the slot as it was. The second accumulation texture
    // is bound only for exactly two.
    auto bindAccumulation = [&](u32 resultPass) {
        static constexpr u32 kTags[3] = {0x3DCF8534, 0xFA80B535, 0x6820D536};
        if (lights <= 2)
            context->setParameter(1326, defaultValue(1332 + lights), kTags[lights]);
        if (lights == 2)
            bindSlotTexture(context, 839, scene->getPassTexture(resultPass, 1), 0x51520000u);
    };
    if (pass == 16) {
        static constexpr u32 kModeTags[3] = {0x1E320531, 0x22920532, 0x9FFED533};
        // Modes above 2 are treated as 2, which keeps the index within the three tags: mode 5
        // binds the default of slot 1331.
        const u32 mode = std::min<u32>(scene->mTransparentLightingMode, 2);
        context->setParameter(1328, defaultValue(1329 + mode), kModeTags[mode]);
        if (f32* block = declaredWords(518) >= 4 ? context->allocConstants(518) : nullptr) {
            const u32 row = stencilMode() < 3 ? stencilMode() : 0;
            std::memcpy(block, kStencilModeRows[row], 16);
        }
        bindSlotTexture(context, 841, scene->getPassTexture(8, 1), 0xF0061000u);
        bindSlotTexture(context, 838, scene->getPassTexture(9, 0), 0x225B6000u);
        bindAccumulation(9);
    } else {
        context->setParameter(1328, defaultValue(1328), 1328);
        bindSlotTexture(context, 838, scene->getPassTexture(7, 0), 0x225B6000u);
        bindAccumulation(7);
    }
    return count + 1;
}

bool MaterialStd::applyRepeat(cDraw* context, s32) {
    // Slot 1326 goes back to its default even if the feature bit then refuses the draw, so the
    // light count chosen in apply() does not carry over.
    resetSlot(context, 1326);
    if ((context->mFeatureFlags & (1u << 9)) != 0)
        return false;
    switch (currentPass(context)) {
    case 16: {
        context->setPass(8, false);
        // Reversed order for the extra draws.
        const u32 value = context->mPassWord >> 5;
        // The sort value is mirrored: 10 becomes 134213622 and 20 becomes 134213612, so the part
        // that had the larger value now has the smaller. Where the subtraction goes below zero,
        // the mask wraps the result back into 27 bits.
        setSortValue(context, ((1u << 27) - 4096u - value) & ((1u << 27) - 1));
        bindState(context, 2);
        const Scene* scene = context->mpScene;
        if (scene != nullptr && scene->mTransparentLightingMode == 0)
            context->setDepthStencilState(stateOfSlot<DepthStencilState>(context, 620), stencilMode() + 2);
        else
            context->setDepthStencilState(stateOfSlot<DepthStencilState>(context, 419), 0);
        context->setBlendState(stateOfSlot<BlendState>(context, 367), drawcontext::kDefaultBlendFactor);
        resetSlot(context, 1729);
        break;
    }
    case 14:
        context->setPass(5, false);
        bindState(context, 1);
        context->setBlendState(stateOfSlot<BlendState>(context, 400), drawcontext::kDefaultBlendFactor);
        // Pass 14 is the one case that puts another slot's default in 1729; the other two reset
        // it, so the choice does not reach their draws.
        selectSlot(context, 1729, 1730, 0x9AC506C2);
        break;
    default:
        context->setPass(4, false);
        bindState(context, 1);
        resetSlot(context, 1729);
        break;
    }
    return true;
}

// ---- subsurface scattering ----

MaterialSSS::MaterialSSS() : Material(kTechnique) {
    mFlags &= ~MaterialFlag::kShadowSkip;
}

MaterialSSS::~MaterialSSS() {
    releaseTargets();
}

void MaterialSSS::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    Material::registerProperties(list);
    const u32 shown = PropertyAttribute::Transient;
    list->append(DvProperty(this, "mpDistortionTexture", PT::ClassRef, shown, &mpDistortionTexture));
    list->append(DvProperty(this, "mpDiffuseTexture", PT::ClassRef, shown, mpDiffuseTexture, kMaxSteps));
    list->append(DvProperty(this, "mpLightMaskTexture", PT::ClassRef, shown, &mpLightMaskTexture));
}

// Walks all six diffuse pointers whatever the step count is, because update() has already stored
// the new count when it calls this. The pointers are cleared, so a second call does nothing.
void MaterialSSS::releaseTargets() {
    auto drop = [](Texture*& texture) {
        if (texture != nullptr)
            texture->release();
        texture = nullptr;
    };
    drop(mpLightMaskTexture);
    drop(mpDistortionTexture);
    drop(mpTempTexture);
    for (Texture*& texture : mpDiffuseTexture)
        drop(texture);
}

// Overwrites the pointers without releasing the old textures, so releaseTargets() has to run
// first. A size of 0 creates nothing.
void MaterialSSS::createTargets() {
    const u32 s = mTextureSize;
    if (s == 0)
        return;
    const char* owner = sDTI.name() != nullptr ? sDTI.name() : "nDraw::MaterialSSS";
    mpLightMaskTexture = new Texture(s, s, 1, 1, kSSSFormat, 2, 0, nullptr, nullptr);
    mpDistortionTexture = new Texture(owner, "Distortion texture", s, s, 1, 1, kSSSFormat, 2, 0);
    mpTempTexture = new Texture(owner, "Temp texture", s, s, 1, 1, kSSSFormat, 2, kBlurTargetFlags);
    for (u32 k = 0; k < mStepCount; ++k)
        mpDiffuseTexture[k] = new Texture(s, s, 1, 1, kSSSFormat, 2, kBlurTargetFlags, nullptr, nullptr);
}

void MaterialSSS::update(f32 step) {
    Material::update(step);
    const f32* settings = findParameter(kSettingsBlock);
    if (settings == nullptr || declaredWords(kSettingsBlock) < 5)
        return;
    auto asCount = [](f32 value, u32 limit) {
        // Fractions are cut, and the value is limited before the conversion: 2.9 gives 2, and 9.0
        // steps give 6. Anything below 1 gives 0, and so does NaN, which fails the comparison.
        return value >= 1.0f ? static_cast<u32>(std::min(value, static_cast<f32>(limit))) : 0u;
    };
    const u32 size = asCount(settings[4], kMaxSize);
    // More steps than there are diffuse textures and kernel members count as six.
    const u32 steps = asCount(settings[3], kMaxSteps);
    if (size != mTextureSize) {
        mTextureSize = size;
        releaseTargets();
        createTargets();
    }
    if (steps != mStepCount) {
        mStepCount = steps;
        releaseTargets();
        createTargets();
    }
}

s32 MaterialSSS::apply(cDraw* context, s32 requested) {
    const s32 count = Material::apply(context, requested);
    if (mStepCount == 0)
        return 0;
    // Runs over all six slots so that steps beyond the count are bound as null with tag 0,
    // replacing a texture that an earlier draw may have left there.
    for (u32 k = 0; k < kMaxSteps; ++k) {
        Texture* texture = mpDiffuseTexture[k];
        const u32 slot = kDiffuseHandles[k] & 0xFFFu;
        const auto value = reinterpret_cast<uintptr_t>(texture);
        if (context->param(slot).value == value)
            continue;
        if (texture != nullptr)
            texture->mRefFrame = static_cast<s32>(frameCounter() + 1);
        context->setParameter(slot, value,
                              texture != nullptr ? (kDiffuseHandles[k] & 0xFFFFF000u) | texture->mCRC : 0);
    }
    const u16 view = context->mViewMask;
    if ((view & 0x0001u) != 0 && declaredWords(kProfileSlot) >= 4 * kMaxSteps) {
        f32 weights[kMaxSteps][3] = {};
        // The weights are copied out before the new block is allocated, so the sums do not depend
        // on which memory the slot has afterwards. With no block bound they stay 0.
        if (const f32* profile = context->block(kProfileSlot))
            for (u32 i = 0; i < kMaxSteps; ++i)
                std::memcpy(weights[i], profile + 4 * i, 12);
        if (f32* block = context->allocConstants(kProfileSlot)) {
            f32 sums[3] = {};
            for (const auto& weight : weights)
                for (u32 c = 0; c < 3; ++c)
                    sums[c] += weight[c];
            auto normalised = [&](f32 value, u32 c) { return sums[c] != 0.0f ? value / sums[c] : 0.0f; };
            const u32 n = mStepCount;
            for (u32 i = 0; i < kMaxSteps; ++i) {
                f32 member[3] = {};
                for (u32 c = 0; c < 3; ++c) {
                    // The last step in use takes all the remaining weight, so a channel still sums
                    // to 1. With three steps and weights 1, 1, 1, 1, 0, 0 the sum is 4 and the
                    // members become 0.25, 0.25 and 0.5; the rest are 0. A channel whose weights
                    // sum to 0 stays 0.
                    if (i + 1 < n) {
                        member[c] = normalised(weights[i][c], c);
                    } else if (i + 1 == n) {
                        f32 rest = 0.0f;
                        for (u32 j = n - 1; j < kMaxSteps; ++j)
                            rest += weights[j][c];
                        member[c] = normalised(rest, c);
                    }
                }
                std::memcpy(block + 4 * i, member, 12);
            }
        }
    }
    if (count == 0)
        return 0;
    // View bit 0x0001 adds the distortion and irradiance draws, and either bit of 0x0104 adds the
    // one light mask draw: one base draw becomes 3 in the first case and 2 in the second.
    return count + ((view & 0x0104u) != 0 ? 1 : 0) + ((view & 0x0001u) != 0 ? 2 : 0);
}

bool MaterialSSS::applyRepeat(cDraw* context, s32 repetition) {
    const u16 view = context->mViewMask;
    if ((view & 0x0001u) == 0) {
        context->setPass(0, false);
        // The sort values 0, 20, 30 and 40 put the clear, the light mask, the distortion and the
        // irradiance in that order, though they are recorded from different views. Without it the
        // irradiance could read a mask that is not drawn yet.
        setSortValue(context, 20);
        context->pushTag(view, "SSSLightMask");
        context->setPass(11, false);
        selectSlot(context, 986, 987, 0xA03703DB);
        targetTexture(context, mpLightMaskTexture);
        sssTargetStates(context);
        return true;
    }
    static constexpr f32 kClear[4] = {0, 0, 0, 0};
    static constexpr f32 kClearOpaque[4] = {0, 0, 0, 1};
    if (repetition == 0) {
        context->setPass(0, false);
        setSortValue(context, 0);
        context->pushTag(1, "SSSLightMaskClear");
        context->setPass(1, false);
        targetTexture(context, mpLightMaskTexture);
        context->clear(kClearColourMask, kClear, 1.0f, 0);
        context->popTag();
        context->setPass(0, false);
        setSortValue(context, 30);
        context->pushTag(1, "SSSDist");
        context->setPass(1, false);
        bindState(context, 2);
        selectSlot(context, 986, 987, 0xA03703DB);
        targetTexture(context, mpDistortionTexture);
        sssTargetStates(context);
        context->clear(kClearColourMask, kClear, 1.0f, 0);
        return true;
    }
    if (repetition == 1) {
        context->setPass(0, false);
        setSortValue(context, 40);
        context->pushTag(1, "SSSIrradiance");
        context->setPass(1, false);
        if (mpLightMaskTexture != nullptr &&
            context->param(853).value != reinterpret_cast<uintptr_t>(mpLightMaskTexture))
            context->setParameter(853, reinterpret_cast<uintptr_t>(mpLightMaskTexture),
                                  mpLightMaskTexture->mCRC | 0xC496E000u);
        bindState(context, 1);
        selectSlot(context, 986, 987, 0xA03703DB);
        targetTexture(context, mpDiffuseTexture[0]);
        sssTargetStates(context);
        context->clear(kClearColourMask, kClearOpaque, 1.0f, 0);
        return true;
    }
    return true;
}

// Closes the tag that applyRepeat() left open, so the view test and the repetition numbers have to
// match the ones there.
void MaterialSSS::endRepeat(cDraw* context, s32 repetition) {
    if ((context->mViewMask & 0x0001u) == 0) {
        context->setPass(23, false);
        context->popTag();
        return;
    }
    if (repetition == 0) {
        context->setPass(21, false);
        context->popTag();
    } else if (repetition == 1) {
        context->setPass(21, false);
        // The blurs form a chain: with three steps texture 0 is blurred in place, then 0 gives 1
        // and 1 gives 2. The ascending order matters, since each step reads the finished result of
        // the one before.
        blurFirst(context, mpDiffuseTexture[0]);
        for (u32 k = 1; k < mStepCount; ++k)
            blurStep(context, mpDiffuseTexture[k], mpDiffuseTexture[k - 1]);
        context->popTag();
    }
}

namespace {

// One half of a blur: `source` drawn through the blur technique into `destination` as a screen quad.
void blurHalf(cDraw* context, Texture* source, Texture* destination, u32 directionSlot, u32 directionTag) {
    if (source == nullptr || destination == nullptr)
        return;
    Matrix44 identity;
    for (u32 i = 0; i < 4; ++i)
        identity.m[i][i] = 1.0f;
    const s32 viewport[4] = {0, 0, static_cast<s32>(destination->getWidth()),
                             static_cast<s32>(destination->getHeight())};
    context->setViewProjection(&identity, &identity, viewport, 100.0f);
    context->setBlendState(stateOfSlot<BlendState>(context, 367), drawcontext::kDefaultBlendFactor);
    context->setRasterizerState(stateOfSlot<RasterizerState>(context, 427));
    context->setDepthStencilState(stateOfSlot<DepthStencilState>(context, 418), 0);
    context->setLayout(0, kBlurLayout);
    context->setTopology(DrawTopology::TriangleStrip);
    context->setTechnique(kBlurTechnique, 0, 0);
    context->setRenderTarget(drawcontext::firstColourView(destination), nullptr, 0);
    context->setParameter(996, defaultValue(directionSlot), directionTag);
    source->mRefFrame = static_cast<s32>(frameCounter() + 1);
    context->setParameter(790, reinterpret_cast<uintptr_t>(source), source->mCRC | 0x0AF34000u);
    // Four corners of position and texture coordinate, 16 bytes each, in strip order. The v
    // coordinate runs down while y runs up, so (-1, 1) takes (0, 0).
    static constexpr f32 kQuad[16] = {-1, 1, 0, 0, -1, -1, 0, 1, 1, 1, 1, 0, 1, -1, 1, 1};
    context->beginPrimitive();
    if (void* vertices = context->allocVertices(4, 16))
        std::memcpy(vertices, kQuad, sizeof kQuad);
    context->endPrimitive();
}

} // namespace

void MaterialSSS::blurFirst(cDraw* context, Texture* diffuse) {
    // A texture cannot be source and target of one draw, so the image goes to the temporary
    // texture and back, each half with its own direction slot.
    blurHalf(context, diffuse, mpTempTexture, 1801, 0xFCF33709);
    blurHalf(context, mpTempTexture, diffuse, 1802, 0x0F25070A);
}

void MaterialSSS::blurStep(cDraw* context, Texture* destination, Texture* source) {
    if (mpDistortionTexture != nullptr)
        context->setParameter(811, reinterpret_cast<uintptr_t>(mpDistortionTexture),
                              mpDistortionTexture->mCRC | 0x931B7000u);
    blurHalf(context, source, mpTempTexture, 1803, 0xF786870B);
    blurHalf(context, mpTempTexture, destination, 1804, 0x0450B70C);
}

} // namespace nDraw
