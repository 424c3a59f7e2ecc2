/*
 * Writes the scene's shared shader parameters into a draw context: constants, textures and the
 * gamma-read entry. The values come from the scene's own fields, except the gamma choice, which
 * the render system holds.
 */
#include "engine/render/scene_system.h"

#include "engine/render/draw_context.h"
#include "engine/render/gpu_texture.h"
#include "engine/render/render_system.h"
#include "engine/render/texture_resource.h"

#include <cstring>

// The system textures and the scene-wide constants.

namespace {

// Shader parameters of the scene constants.
constexpr u32 kTestBlock = 350;
constexpr u32 kTestTexture = 794;
constexpr u32 kMaskBlock = 584;
constexpr u32 kDefaultCube = 861;
constexpr u32 kGammaRead = 982, kGammaReadOn = 983;

} // namespace

void sScene::setSceneParameters(cDraw* ctx) {
    if (ctx == nullptr)
        return;
    // When no block is handed out, the constants are skipped and the remaining parameters are
    // still set.
    if (f32* block = ctx->allocConstants(kTestBlock)) {
        const f32 values[16] = {mTestParam.x,     mTestParam.y,     mTestParam.z,     mTestParam.w,
                                mTestDirection.x, mTestDirection.y, mTestDirection.z, mTestType,
                                mTestColor.x,     mTestColor.y,     mTestColor.z,     mTestColor.w,
                                mDummyColor.x,    mDummyColor.y,    mDummyColor.z,    mDummyColor.w};
        for (u32 i = 0; i < 16; ++i)
            block[i] = values[i];
    }
    if (mpTestTexture != nullptr) {
        ctx->setTexture(kTestTexture, mpTestTexture->getTexture());
    } else if (ctx->param(kTestTexture).value != 0) {
        // Clears the slot only when it holds something, so a texture from an earlier call does not
        // linger.
        ctx->setParameter(kTestTexture, 0, 0);
    }
    if (f32* block = ctx->allocConstants(kMaskBlock)) {
        const u32 allBits = 0xFFFFFFFFu;
        static_assert(sizeof(allBits) == sizeof(f32));
        // Copied as bits: converting 0xFFFFFFFF to a float would store 4294967296.0 and lose the
        // mask.
        std::memcpy(block, &allBits, sizeof(allBits));
    }
    ctx->setTexture(kDefaultCube, mpSystemTextures[kTextureDefaultCube]);
    const sRender* render = sRender::spInstance;
    // Without a render system the entry stays at kGammaRead.
    if (render != nullptr && render->mGammaCorrectRead)
        ctx->setParameterEntry(kGammaRead, kGammaReadOn);
    else
        ctx->setParameterEntry(kGammaRead, kGammaRead);
}
