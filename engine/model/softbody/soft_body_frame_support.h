#pragma once

// What the soft body's frame and its pass operations share: the render-target view of a texture,
// constant blocks written only as far as the package's block reaches, the particle quad's state
// and draw, the wind gathering of a frame and the target-space camera of the screen image.

#include "engine/core/math/math_types.h"
#include "engine/model/leaf/deform_weight_map.h"
#include "engine/model/softbody/sim_soft_body.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/shader/shader_params.h"

#include <cmath>

namespace soft_body_frame {

namespace SB = SoftBodyParam;

// Lengths below this (2^-23) count as none.
inline constexpr f32 kTinyLength = 1.1920929e-07f;

inline f32 length3(const Vector4& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// The first render-target view, or null for a texture that is missing or has none.
inline nDraw::RenderTargetView* targetView(nDraw::Texture* t) {
    return t != nullptr && t->mViewCount != 0 && t->mpRenderTargetViews != nullptr ? t->mpRenderTargetViews[0]
                                                                                   : nullptr;
}

// A fresh constant block of `parameter`; writes past what the package's block holds are dropped,
// and a block that could not be allocated takes none.
class BlockWriter {
public:
    BlockWriter(cDraw* ctx, u32 parameter)
        : mpData(ctx->allocConstants(parameter)), mWords(mpData != nullptr ? ctx->blockWords(parameter) : 0) {
    }
    void set(u32 i, f32 v) {
        if (i < mWords)
            mpData[i] = v;
    }
    void setRow(u32 i, const Vector4& v) { set(i, v.x), set(i + 1, v.y), set(i + 2, v.z), set(i + 3, v.w); }
    bool exists() const { return mpData != nullptr; }

private:
    f32* mpData;
    u32 mWords;
};

// Level `level` of the unit's weight map, or null.
inline const DeformWeightLayer* layerOf(const uSimSoftBody& unit, u32 level) {
    return unit.mpResWeightMap != nullptr ? unit.mpResWeightMap->getLayer(level) : nullptr;
}
// Slots 3 to 16 of a level record are its fourteen data textures: 3 the initial data, 4-11 the
// constraint groups, 12-15 the rest data, 16 the integration data.
inline constexpr u32 kFirstImageSlot = 3;
inline nDraw::Texture* mapTexture(const uSimSoftBody& unit, u32 level, u32 slot) {
    const DeformWeightLayer* layer = layerOf(unit, level);
    const u32 image = slot - kFirstImageSlot;
    return layer != nullptr && image < DeformWeightLayer::kImageNum ? layer->mpMap[image] : nullptr;
}

// Topology, layout and stream of the weight map's quad.
inline void setQuadState(cDraw* ctx, nDraw::VertexBuffer* quad) {
    ctx->setTopology(DrawTopology::TriangleStrip);
    ctx->setLayout(0, SB::kQuadLayout);
    ctx->setVertexStream(quad, 8, 0);
}
inline void drawQuad(cDraw* ctx) {
    ctx->beginPrimitive();
    ctx->appendDraw(0, 4);
    ctx->endPrimitive();
}
inline void setViewportOf(cDraw* ctx, const nDraw::Texture* t) {
    ctx->setViewport(0, 0, static_cast<s32>(t->getWidth()), static_cast<s32>(t->getHeight()));
}

// The texture size constants of a level of `rows` rows.
void writeTextureSize(cDraw* ctx, u32 rows);

// Inverse by cofactors; the identity for a singular matrix.
Matrix44 inverseOrIdentity(const Matrix44& m);

// The frame's wind gathering (the three modes in order).
void gatherWind(uSimSoftBody& unit, cDraw* ctx);

// The screen image's camera moved into the target's current space.
void updateScreenCamera(uSimSoftBody& unit);

} // namespace soft_body_frame
