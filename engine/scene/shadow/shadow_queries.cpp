#include "engine/render/draw/draw_context.h"
#include "engine/render/shader/shader_params.h"
#include "engine/scene/lighting/light_volumes.h"
#include "engine/scene/lighting/shadow.h"
#include "engine/scene/shadow/shadow_system.h"

#include <cmath>
#include <cstring>

namespace shadow_queries {

// The stencil-marking pass of the light volumes writes black through an additive blend, so the
// bounds change no pixel; the plain depth test without writes leaves the scene's depth as it is.
// Only the faces turned toward the eye are drawn: each covered pixel counts once, at the depth of
// the box's near side, so a surface inside the box does not hide it.
constexpr u32 kQueryBoundsPass = 0;
constexpr u32 kQueryDepthTest = 421;
constexpr u32 kQueryRaster = 428;
constexpr u32 kQueryBlend = LightVolumeParam::kBlend[2];
constexpr u32 kQueryBlendMask = 0x00FFFFFF;
// After the opaque models and the sky, before the transparent ones: the depth is the scene's.
constexpr u32 kQueryScenePass = 14;
constexpr u32 kQueryPassBits = 31;

// The light volumes' cube, each triangle turned the other way round: they draw it culling nothing,
// the cull-back state keeps its faces turned toward the eye.
struct QueryBoxIndices {
    u16 values[36];
};
constexpr QueryBoxIndices queryBoxIndices() {
    QueryBoxIndices out{};
    for (u32 t = 0; t < 12; ++t) {
        out.values[t * 3] = LightVolumeCube::kIndices[t * 3];
        out.values[t * 3 + 1] = LightVolumeCube::kIndices[t * 3 + 2];
        out.values[t * 3 + 2] = LightVolumeCube::kIndices[t * 3 + 1];
    }
    return out;
}
constexpr QueryBoxIndices kQueryBoxIndices = queryBoxIndices();

} // namespace shadow_queries

void sShadow::drawOcclusionQueries(cDraw* ctx) {
    const u32 view = ctx != nullptr ? ctx->mDrawMode : kViews;
    if (!mQueryEnable || view >= kViews || ctx->mpScene == nullptr)
        return;
    const Vector4* eyeAt = ctx->getEyePosition();
    if (eyeAt == nullptr)
        return;
    const Vector4 eye = *eyeAt;
    // The units drawn after this one find the context's pass and states as they were.
    ctx->pushState(false);
    for (u32 i = 0; i < getNodeCount(); ++i) {
        const Node* node = getNode(i);
        uShadow* shadow = node != nullptr ? node->getShadow() : nullptr;
        cShadowPriorityState* state = node != nullptr ? node->mpState[view] : nullptr;
        if (shadow == nullptr || state == nullptr || state->mpQuery == nullptr)
            continue;
        f32 sphere[4] = {};
        shadow->getShadowSphere(sphere);
        const f32 r = sphere[3];
        if (!(r > 0.0f))
            continue;
        // An eye inside the box sees its faces from within, clipped by the near plane: no count
        // would be true, so the state keeps the prediction its near-plane history gives.
        if (std::fabs(eye.x - sphere[0]) <= r && std::fabs(eye.y - sphere[1]) <= r &&
            std::fabs(eye.z - sphere[2]) <= r)
            continue;

        // The box around the sphere, the one the priority's screen coverage measures.
        if (f32* block = ctx->allocConstants(LightVolumeParam::kWorldBlock)) {
            const f32 rows[12] = {r, 0, 0, sphere[0], 0, r, 0, sphere[1], 0, 0, r, sphere[2]};
            std::memcpy(block, rows, sizeof rows);
        }
        ctx->setPass(shadow_queries::kQueryScenePass, false);
        // The shadow's serial keeps its begin, bounds and end together in the sorted pass.
        ctx->mPassWord = (shadow->getSerial() << 5) | (ctx->mPassWord & shadow_queries::kQueryPassBits);
        ctx->setRasterizerState(ctx->stateAt<nDraw::RasterizerState>(shadow_queries::kQueryRaster));
        ctx->setDepthStencilState(ctx->stateAt<nDraw::DepthStencilState>(shadow_queries::kQueryDepthTest), 0);
        ctx->setBlendState(ctx->stateAt<nDraw::BlendState>(shadow_queries::kQueryBlend),
                           shadow_queries::kQueryBlendMask);
        ctx->setLayout(0, LightVolumeParam::kPositionLayout);
        ctx->setTechnique(LightVolumeParam::kTechnique, shadow_queries::kQueryBoundsPass);
        ctx->setTopology(DrawTopology::TriangleList);
        ctx->beginQuery(state->mpQuery);
        ctx->beginPrimitive();
        u16* indices = nullptr;
        if (void* vertices =
                ctx->allocIndexedVertices(0, 8, 36, sizeof LightVolumeCube::kVertices[0], &indices)) {
            std::memcpy(vertices, LightVolumeCube::kVertices, sizeof LightVolumeCube::kVertices);
            std::memcpy(indices, shadow_queries::kQueryBoxIndices.values,
                        sizeof shadow_queries::kQueryBoxIndices.values);
        }
        ctx->endPrimitive();
        ctx->endQuery(state->mpQuery);
    }
    ctx->popState(false);
}
