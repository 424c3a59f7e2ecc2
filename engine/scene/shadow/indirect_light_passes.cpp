// The screen passes of the reflective shadow map: the scene's surface data and depth reduced to a
// small buffer, the light gathered from the map into a second one, a two-pass blur through a
// third, and the upsampling that adds the result to the scene's light accumulation.

#include "engine/core/math/vector_math.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/shader/shader_params.h"
#include "engine/scene/environment/projection_texture.h"
#include "engine/scene/filter/filter_targets.h"
#include "engine/scene/shadow/reflective_shadow_map.h"

#include <algorithm>
#include <cstring>

namespace indirectlight {

constexpr u32 kDeferredScene = 0x4000;
constexpr u32 kSurfacePass = 4;
constexpr u32 kLightPass = 7;
constexpr u32 kScenePriority = 99;
constexpr u32 kUpsamplePriority = 101;
constexpr u32 kConstantWords = 49;
constexpr u32 kSecondAccumulation = 2; // the scene's light-accumulation count with both buffers
constexpr u32 kPackedAccumulation = 3; // its accumulation format when packed

// An entry that names the parameter itself selects its default. The gather switch uses the same
// form for types outside its table.
void reset(cDraw* ctx, u32 parameter) {
    ctx->setParameterEntry(parameter, parameter);
}

// The package's three filter states (blend, depth and raster) and the quad's layout.
void screenPassState(cDraw* ctx) {
    ctx->setFilterState();
    ctx->setLayout(0, IndirectLightParam::kPositionLayout);
}

// Binds no depth target: the screen passes only write colour.
void target(cDraw* ctx, nDraw::Texture* texture) {
    ctx->setRenderTarget(firstView(texture), nullptr, 0);
}

void putMatrix(f32* words, const Matrix44& m) {
    std::memcpy(words, &m.m[0][0], sizeof(f32) * 16);
}

// The final pass's blend by how the scene keeps its light accumulation.
u32 finalBlend(const nDraw::Scene& scene) {
    const bool second = scene.mLightAccumulationCount == kSecondAccumulation;
    if (scene.mLightAccumulationFormat == kPackedAccumulation)
        return second ? IndirectLightParam::kFinalBlendMode3B : IndirectLightParam::kFinalBlendMode3;
    return second ? IndirectLightParam::kFinalBlendB : IndirectLightParam::kFinalBlend;
}

} // namespace indirectlight

void drawClipSpaceQuad(cDraw* ctx) {
    struct Vertex {
        f32 x, y, z;
    };
    // The stride has to match the position-only layout that the callers set.
    static_assert(sizeof(Vertex) == 12);
    ctx->setTopology(DrawTopology::TriangleStrip);
    ctx->beginPrimitive();
    // If no vertices can be allocated, the primitive is still ended, so the begin and end calls
    // stay paired. The strip runs top left, bottom left, top right, bottom right.
    if (auto* out = static_cast<Vertex*>(ctx->allocVertices(4, sizeof(Vertex)))) {
        out[0] = {-1.0f, 1.0f, 0.0f};
        out[1] = {-1.0f, -1.0f, 0.0f};
        out[2] = {1.0f, 1.0f, 0.0f};
        out[3] = {1.0f, -1.0f, 0.0f};
    }
    ctx->endPrimitive();
}

void uReflectiveShadowMap::drawIndirectLighting(cDraw* ctx, const RsmLightView& view) {
    namespace P = IndirectLightParam;
    namespace L = indirectlight;
    // Only an existing render system that forces forward rendering stops the passes here; without
    // an instance they go on to the scene tests.
    const sRender* render = sRender::spInstance;
    if (render != nullptr && render->mDeferredLightingForcedForwardRendering)
        return;
    // The tag below forgets the bound scene: everything read of it is read here.
    nDraw::Scene* scene = ctx->mpScene;
    if (scene == nullptr || (scene->mAttributes & L::kDeferredScene) == 0 || !mIndirectLighting)
        return;
    nDraw::RenderTargetView* surfaceView = scene->getRenderTarget(L::kSurfacePass, 0);
    if (surfaceView == nullptr)
        return;
    nDraw::Texture* surface = surfaceView->mpTexture;
    nDraw::Texture* depth = scene->mpSecondDepth;
    // The blur size is added to a base pass number for both blur directions, so the clamp keeps
    // the technique within the passes that exist for it.
    const u32 blur = std::min(mBlurSize, kMaxBlurSize);

    ctx->setPass(L::kLightPass, false);
    ctx->setSortPriority(L::kScenePriority);
    // World space to the map's texture coordinates; the inverse below leads from a texel and its
    // depth back to a world position. A singular matrix falls back to identity instead of leaving
    // the inverse undefined.
    const Matrix44 toTexture = multiply(multiply(view.mView, view.mProjection), projectorTextureBias());
    Matrix44 fromTexture;
    if (!invert(toTexture, fromTexture))
        fromTexture = identityMatrix();
    // Two matrices of 16 words and 17 single values make the 49 words of kConstantWords; another
    // value needs a larger count.
    if (f32* w = allocFilterBlock(ctx, P::kConstantsBlock, L::kConstantWords)) {
        L::putMatrix(w, toTexture);
        L::putMatrix(w + 16, fromTexture);
        const f32 size = static_cast<f32>(mMapSize);
        // The map size and its reciprocal are both stored twice, once per axis: 512 gives 512 and
        // 1/512.
        w[32] = w[33] = size;
        w[34] = w[35] = 1.0f / size;
        w[36] = mLightColor.x;
        w[37] = mLightColor.y;
        w[38] = mLightColor.z;
        // Passed as half the extent: a gather size of 8 is stored as 4.
        w[39] = mGatherSize * 0.5f;
        w[40] = mGatherStep;
        w[41] = mViewDistance;
        w[42] = mDistanceBias;
        w[43] = mLightingIntensity;
        w[44] = mBlurFactorDepth;
        w[45] = mBlurFactorNormal;
        w[46] = mUpsamplingFactorDepth;
        w[47] = mUpsamplingFactorNormal;
        w[48] = mReductionFactor;
    } else {
        // Clears the binding so that no block set earlier is used by mistake; the passes below are
        // still recorded.
        ctx->setParameter(P::kConstantsBlock, 0, 0);
    }

    ctx->pushTag(1, "Indirect diffuse lighting");
    // The surface data and depth, reduced.
    L::reset(ctx, P::kResetSwitch);
    // The gather and the two blur passes set no viewport of their own, so their buffers are
    // expected to share the size of mGBufferReduction.
    ctx->setViewport(0, 0, static_cast<s32>(mGBufferReduction->getWidth()),
                     static_cast<s32>(mGBufferReduction->getHeight()));
    L::target(ctx, mGBufferReduction);
    ctx->setTexture(P::kSurfaceTexture, surface);
    ctx->setTexture(P::kDepthTexture, depth);
    L::screenPassState(ctx);
    ctx->setTechnique(P::kTechnique, P::kReductionPass);
    drawClipSpaceQuad(ctx);
    // The gather from the map.
    L::target(ctx, mDiffuseBufferReduction);
    ctx->setTexture(P::kMapTexture0, mRSMBuffer0);
    ctx->setTexture(P::kMapTexture1, mRSMBuffer1);
    ctx->setTexture(P::kSurfaceTexture, mGBufferReduction);
    // The gather reads the reduced buffer in place of the full-size surface and depth, so the
    // depth slot is emptied.
    ctx->setTexture(P::kDepthTexture, nullptr);
    L::screenPassState(ctx);
    // Types 0 to 3 index the key table; 4 and above select the switch's default.
    ctx->setParameterEntry(P::kGatherSwitch,
                           mGatherType < 4 ? P::kGatherKeys[mGatherType] : P::kGatherSwitch);
    ctx->setTechnique(P::kTechnique, P::kGatherPass);
    drawClipSpaceQuad(ctx);
    L::reset(ctx, P::kResetSwitch);
    // The blur across into the scratch buffer and back.
    L::target(ctx, mpBlurBuffer);
    ctx->setTexture(P::kSurfaceTexture, mGBufferReduction);
    ctx->setTexture(P::kIndirectTexture, mDiffuseBufferReduction);
    L::screenPassState(ctx);
    ctx->setTechnique(P::kTechnique, P::kBlurAcrossPass + blur);
    drawClipSpaceQuad(ctx);
    L::target(ctx, mDiffuseBufferReduction);
    ctx->setTexture(P::kSurfaceTexture, mGBufferReduction);
    // Replaces the diffuse buffer as input before the draw, since it has just become the render
    // target.
    ctx->setTexture(P::kIndirectTexture, mpBlurBuffer);
    L::screenPassState(ctx);
    ctx->setTechnique(P::kTechnique, P::kBlurBackPass + blur);
    drawClipSpaceQuad(ctx);
    ctx->popTag();

    // Upsampled and added into the scene's light accumulation.
    ctx->setPass(L::kLightPass, false);
    // This pass reads what the passes at priority 99 wrote, so it must sort behind them.
    ctx->setSortPriority(L::kUpsamplePriority);
    L::reset(ctx, P::kResetSwitch);
    // The blend comes from the scene's accumulation layout, so setFilterState() is not used here.
    // Only the depth and raster states are taken from the filter package, whose parameters hold
    // them as pointers stored in integers.
    ctx->setPassState(L::finalBlend(*scene));
    ctx->setDepthStencilState(
        reinterpret_cast<nDraw::DepthStencilState*>(ctx->param(DrawParam::kFilterDepthState).value), 0);
    ctx->setRasterizerState(
        reinterpret_cast<nDraw::RasterizerState*>(ctx->param(DrawParam::kFilterRasterState).value));
    ctx->setTexture(P::kSurfaceTexture, surface);
    ctx->setTexture(P::kDepthTexture, depth);
    ctx->setTexture(P::kReducedSurfaceTexture, mGBufferReduction);
    ctx->setTexture(P::kIndirectTexture, mDiffuseBufferReduction);
    ctx->setLayout(0, P::kPositionLayout);
    ctx->setTechnique(P::kTechnique, mUpsamplingType == 0 ? P::kUpsamplePass : P::kUpsamplePassOther);
    drawClipSpaceQuad(ctx);
    // The reduced buffers are render targets again the next time these passes run, so they must
    // not stay bound as inputs.
    for (u32 parameter :
         {P::kSurfaceTexture, P::kDepthTexture, P::kReducedSurfaceTexture, P::kIndirectTexture})
        ctx->setTexture(parameter, nullptr);
    L::reset(ctx, P::kResetSwitch);
}
