// The water unit's shadow pass: each cascade of the scene's shadow map rendered onto the surface as
// the light sees it, blurred into the cascade atlas, then the surface drawn from the camera into the
// half-size shadow mask the surface shader samples.
#include "engine/core/math/vector_math.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/scene_system/scene_system.h"
#include "engine/render/shader/shader_params.h"
#include "engine/scene/filter/filter.h"
#include "engine/scene/water/water.h"
#include "engine/scene/water/water_constants_local.h"

#include <algorithm>

namespace water_shadow {

namespace WP = WaterParam;

// Texture space (u, v, depth, w) to clip space: x' = 2x - w, y' = w - 2y.
Matrix44 textureToClip() {
    // Vectors are rows, so m[3] holds what w contributes and the offsets still hold before the
    // perspective divide. With w = 1, u runs from -1 to 1, v = 0 lands on y = 1 and v = 1 on y =
    // -1; depth passes through unchanged.
    Matrix44 b{};
    b.m[0][0] = 2.0f;
    b.m[1][1] = -2.0f;
    b.m[2][2] = 1.0f;
    b.m[3][0] = -1.0f;
    b.m[3][1] = 1.0f;
    b.m[3][3] = 1.0f;
    return b;
}

// Band i of n in the atlas's texture space stretched over the whole light-space target.
Matrix44 bandToTarget(u32 i, u32 n) {
    // The result is v' = n * v - i * w. For band 1 of 3, v = 1/3 becomes 0 and v = 2/3 becomes 1,
    // so the neighbouring bands fall outside the target.
    Matrix44 a = identityMatrix();
    a.m[1][1] = static_cast<f32>(n);
    a.m[3][1] = -static_cast<f32>(i);
    return a;
}

// A bound texture parameter: one whose tag carries a name hash (a parameter's own default has none).
nDraw::Texture* boundTexture(const cDraw* context, u32 parameter) {
    // The low 12 bits of the tag play no part: 0xFFF still counts as unbound, 0x1000 as bound.
    const ShaderParamSlot& slot = context->param(parameter);
    if ((slot.tag >> 12) == 0)
        return nullptr;
    // The cast is unchecked, so the parameter asked for has to be a texture slot.
    return reinterpret_cast<nDraw::Texture*>(slot.value);
}

nDraw::DepthStencilView* depthView(const nDraw::Texture* texture) {
    if (texture == nullptr || texture->mViewCount == 0 || texture->mpDepthStencilViews == nullptr)
        return nullptr;
    return texture->mpDepthStencilViews[0];
}

} // namespace water_shadow

namespace WS = water_shadow;
namespace WPS = water_passes;

void uWater::drawShadow(cDraw* context) {
    // move() sets mPlace to 1 when the surface's mid height lies above the camera's eye, so under
    // mAutoFog the pass is skipped for a submerged camera.
    if (mpShadowMap == nullptr || mPlace != 0)
        return;
    // The viewport is taken from the current target, before the passes below bind their own. Its
    // four values are rescaled to the shadow map: a 1920x1080 target and a 960x540 map give 0.5 on
    // both axes. The size packs width in the low 16 bits and height in the high 16.
    const s32* viewport = context->mTarget.viewport;
    const u32 targetW = context->mTarget.size & 0xFFFFu;
    const u32 targetH = context->mTarget.size >> 16;
    const f32 sx =
        targetW != 0 ? static_cast<f32>(mpShadowMap->getWidth()) / static_cast<f32>(targetW) : 0.0f;
    const f32 sy =
        targetH != 0 ? static_cast<f32>(mpShadowMap->getHeight()) / static_cast<f32>(targetH) : 0.0f;
    const s32 screen[4] = {static_cast<s32>(static_cast<f32>(viewport[0]) * sx),
                           static_cast<s32>(static_cast<f32>(viewport[1]) * sy),
                           static_cast<s32>(static_cast<f32>(viewport[2]) * sx),
                           static_cast<s32>(static_cast<f32>(viewport[3]) * sy)};
    // Copied by value because the cascade loop replaces the context's matrices with the light's;
    // the final pass puts these back.
    const Matrix44 view = *context->getViewMatrix();
    const Matrix44 projection = *context->getProjectionMatrix();

    context->setPass(0, false);
    context->setSortPriority(10);
    context->pushTag(4, "WaterShadow");
    if (sScene* scene = sScene::instance())
        scene->applyShadow(context, 0);

    // Fetched now because the last pass binds the blurred result to this same parameter.
    nDraw::Texture* shadowMap = WS::boundTexture(context, WS::WP::kShadowMap);
    const f32* info = context->block(WS::WP::kShadowInfo);
    const f32* matrices = context->block(WS::WP::kShadowMatrices);
    // The block holds floats; anything but a mode of 0 to 3 (NaN too) draws no shadow.
    const f32 modeValue = info != nullptr ? info[0] : 0.0f;
    const bool knownMode = modeValue <= 3.0f;
    // The cast happens only for a known mode, since converting NaN or an oversized float to an
    // integer is undefined. Negative values clamp to 0, and 2.5 becomes 2.
    const s32 mode = knownMode ? static_cast<s32>(std::max(modeValue, 0.0f)) : 0;
    // The matrix block holds three cascades; a larger count would read past them.
    const f32 count =
        info != nullptr && info[1] > 0.0f ? std::min(info[1], static_cast<f32>(kCascadeNum)) : 0.0f;
    // The fraction is dropped, so 2.7 gives two cascades. A NaN count fails the comparison above
    // and gives none.
    const u32 cascades = static_cast<u32>(count);
    // The atlas is required only for several cascades; a single one is blurred back into
    // mpTempShadowMap.
    const bool targets = mpTempShadowMap != nullptr && mpTempShadowCopy != nullptr &&
                         (cascades <= 1 || mpTempCascadeShadowMap != nullptr);
    if (shadowMap == nullptr || !knownMode || matrices == nullptr || !targets) {
        // The tag is already pushed, so this exit has to pop it as the normal one does.
        context->popTag();
        return;
    }
    Matrix44 cascade[kCascadeNum];
    // Twelve floats precede the matrices, which follow row by row, 16 floats each. Element [2][3]
    // of cascade 1 is therefore float 12 + 16 + 8 + 3 = 39.
    for (u32 i = 0; i < kCascadeNum; ++i)
        for (u32 r = 0; r < 4; ++r)
            for (u32 c = 0; c < 4; ++c)
                cascade[i].m[r][c] = matrices[12 + 16 * i + 4 * r + c];

    context->setPass(1, false);
    context->setSortPriority(1);
    setWaveConstants(context);
    // Written transposed: each output row is a column of mWorldMatrix, so the translation ends up
    // in every row's fourth float, with mPos.y in rows[7]. The matrix's constant fourth column is
    // left out.
    if (f32* rows = context->allocConstants(WS::WP::kWorldRows))
        for (u32 r = 0; r < 3; ++r)
            for (u32 k = 0; k < 4; ++k)
                rows[4 * r + k] = mWorldMatrix.m[k][r];
    WPS::setStates(context, WS::WP::kOpaqueBlend, WS::WP::kDepthOff, WS::WP::kRaster);
    f32 weights[5];
    WPS::gaussianWeights(8.0f, weights); // a standard deviation of 2 texels
    const s32 w = static_cast<s32>(mpTempShadowMap->getWidth());
    const s32 h = static_cast<s32>(mpTempShadowMap->getHeight());
    nDraw::Texture* destination = cascades > 1 ? mpTempCascadeShadowMap : mpTempShadowMap;
    const f32 hd = static_cast<f32>(destination->getHeight());
    f32 across[5], back[5];
    for (s32 k = -2; k <= 2; ++k) {
        across[k + 2] = static_cast<f32>(k) / static_cast<f32>(w);
        back[k + 2] = static_cast<f32>(k) / hd;
    }
    const f32 whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    setFilterShader(context, 5);

    const Matrix44 identity = identityMatrix();
    const Matrix44 toClip = WS::textureToClip();
    const s32 tile[4] = {0, 0, w, h};
    const s32 tileSize[2] = {w, h};
    const f32 clearColour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // The two temporary targets are reused by each cascade, so a cascade must be blurred into its
    // band before the next one starts.
    for (u32 i = 0; i < cascades; ++i) {
        WPS::WaterBlock block(context, WS::WP::kCascadeBlock);
        if (block) {
            // Start and height of this cascade's band as fractions of the atlas: cascade 1 of 3
            // gets 1/3 and 1/3.
            block.put(3, static_cast<f32>(i) / static_cast<f32>(cascades));
            block.put(4, 1.0f / static_cast<f32>(cascades));
        }
        // The product applies left to right: world to shadow texture space, the band stretched to
        // full height, then clip space. For one cascade the band matrix would be the identity, so
        // it is left out.
        const Matrix44 clip = cascades > 1
                                  ? multiply(multiply(cascade[i], WS::bandToTarget(i, cascades)), toClip)
                                  : multiply(cascade[i], toClip);
        context->setRenderTarget(WPS::firstView(mpTempShadowMap), nullptr, 0);
        context->setViewProjection(&identity, &clip, tile, 100.0f);
        context->clear(15, clearColour, 1.0f, 0);
        context->setTexture(WS::WP::kLightSpaceShadowMap, shadowMap);
        // Set again in each iteration because the blur below switches to its own technique.
        context->setTechnique(WS::WP::kWaterTechnique, WS::WP::kLightSpacePass);
        drawSurfaceMesh(context);

        // The first blur goes to a separate copy, so neither blur samples the texture it is
        // writing, even when destination is mpTempShadowMap itself.
        context->setRenderTarget(WPS::firstView(mpTempShadowCopy), nullptr, 0);
        context->setTexture(WS::WP::kBlurSource, mpTempShadowMap);
        context->setParameterEntry(WS::WP::kBlurSampler, WS::WP::kBlurPointSampler);
        context->setTechnique(WS::WP::kBlurTechnique, 0);
        context->setParameterEntry(WS::WP::kBlurProgram, WS::WP::kBlurAcross);
        WPS::writeBlurBlock(context, whole, across, weights);
        drawFilterRect(context, tile, tile, tileSize);

        context->setRenderTarget(WPS::firstView(destination), nullptr, 0);
        context->setTexture(WS::WP::kBlurSource, mpTempShadowCopy);
        context->setParameterEntry(WS::WP::kBlurProgram, WS::WP::kBlurBack);
        WPS::writeBlurBlock(context, whole, back, weights);
        // Bands stack downwards: with h = 512, cascade 2 fills rows 1024 to 1536.
        const s32 band[4] = {0, static_cast<s32>(i) * h, w, static_cast<s32>(i + 1) * h};
        drawFilterRect(context, band, tile, tileSize);
    }

    context->setRenderTarget(WPS::firstView(mpShadowMap), WS::depthView(mpShadowDepth), 0);
    context->setViewProjection(&view, &projection, screen, 100.0f);
    context->clear(15 | 16 | 32, clearColour, 1.0f, 0);
    context->setTexture(WS::WP::kShadowMap, destination);
    WPS::setStates(context, WS::WP::kOpaqueBlend, WS::WP::kDepthTestWrite, WS::WP::kRaster);
    context->setTechnique(WS::WP::kScreenShadowTechnique, 0);
    context->setParameterEntry(WS::WP::kLightingSwitch, WS::WP::kLightingOff);
    context->setParameterEntry(WS::WP::kReceiveSwitch, WS::WP::kReceiveOn);
    context->setParameterEntry(WS::WP::kPartSwitch, WS::WP::kPartSwitch);
    // Modes 2 and 3 take the soft entry whatever the cascade count; modes 0 and 1 choose by
    // whether an atlas was built.
    const u32 entry = mode > 1       ? WS::WP::kCascadeSoft
                      : cascades > 1 ? WS::WP::kCascadeAtlas
                                     : WS::WP::kCascadeSingle;
    context->setParameterEntry(WS::WP::kCascadeSwitch, entry);
    drawSurfaceMesh(context);
    context->popTag();
}
