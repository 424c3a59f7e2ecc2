// The GPU vertex update of a model whose file carries update data: once a frame, in the model
// update view, the palette skins the model's vertices into the position targets and the normals
// are accumulated and resolved into theirs; every other view then reads the targets.

#include "engine/model/model_unit.h"

#include "engine/core/math/vector_math.h"
#include "engine/model/base/model_resource.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/shader/shader_params.h"

#include <new>

namespace P = ModelParam;

namespace {

constexpr u32 kUpdateTargetFormat = 1; // four f32 a texel
constexpr u32 kAccumulationFormat = 2; // four f16 a texel
constexpr u32 kRenderTargetUsage = 2;
// The low five bits of a pass word, values 0 to 31; the bits above them are the sort bits.
constexpr u32 kPassBits = 31u;
constexpr u32 kClearAllColour = 15; // colour targets 0-3
constexpr f32 kUpdateViewDistance = 100.0f;
constexpr u32 kNormalStride = 12;
constexpr u32 kPositionUpdateStride = 4;

// The position, second and normal targets share this full-float format, while the accumulation
// target is made apart in half floats.
nDraw::Texture* newUpdateTarget(u32 width, u32 height) {
    return new (size_t{16})
        nDraw::Texture(width, height, 1, 1, kUpdateTargetFormat, kRenderTargetUsage, 0, nullptr, nullptr);
}

// Gives the texture's first view, or null when the texture or its views are missing, so a target
// that could not be made reaches the draw context as an empty slot and is never dereferenced.
nDraw::RenderTargetView* targetView(nDraw::Texture* texture) {
    return texture != nullptr && texture->mpRenderTargetViews != nullptr && texture->mViewCount > 0
               ? texture->mpRenderTargetViews[0]
               : nullptr;
}

// The pass bits kept, every sort bit above them set; pass 0 around the tag.
void openUpdateTag(cDraw* ctx, const char* name) {
    // For example, a word of 0x43 has pass bits 0x03 and becomes 0xFFFFFFE3. The same step is
    // repeated at the end, so the sort bits are set whatever the pass and tag calls left in the
    // word.
    ctx->mPassWord = (ctx->mPassWord & kPassBits) | ~kPassBits;
    ctx->setPass(0, false);
    ctx->pushTag(ctx->mViewMask, name);
    ctx->setPass(0, false);
    ctx->mPassWord = (ctx->mPassWord & kPassBits) | ~kPassBits;
}

// Viewport of `target`'s size, identity view and projection.
void setUpdateView(cDraw* ctx, const nDraw::Texture* target) {
    // A missing target gives a viewport of size 0 by 0.
    const s32 viewport[4] = {0, 0, target != nullptr ? static_cast<s32>(target->getWidth()) : 0,
                             target != nullptr ? static_cast<s32>(target->getHeight()) : 0};
    const Matrix44 identity = identityMatrix();
    ctx->setViewProjection(&identity, &identity, viewport, kUpdateViewDistance);
}

// The colour starts at zero with w = 1. For the accumulation target this means that each frame's
// sum begins at nothing instead of at the last frame's normals.
void clearUpdateTargets(cDraw* ctx) {
    const f32 colour[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    ctx->clear(kClearAllColour, colour, 1.0f, 0);
}

} // namespace

// Leaves every slot null, so it may be called again or before any target was made.
void uModel::releaseUpdateTargets() {
    for (nDraw::Texture*& target : mpUpdateTarget) {
        if (target != nullptr)
            target->release();
        target = nullptr;
    }
}

// The old targets go first, even when the present model has no update data, so none sized for a
// former model stays behind.
void uModel::createUpdateTargets() {
    releaseUpdateTargets();
    if (!hasGpuUpdate())
        return;
    // The update view's bit is added to the mask, which keeps the views already chosen.
    setDrawView(getDrawView() | (1u << kModelUpdateView));
    const u32 width = mpModel->getGpuUpdateWidth();
    const u32 height = mpModel->getGpuUpdateHeight();
    // A failed creation leaves its pointer null; the draws then bind nothing there.
    mpUpdateTarget[kUpdatePositions] = newUpdateTarget(width, height);
    // Sums and resolved normals need two textures, because the resolve reads one while it writes
    // the other.
    mpUpdateTarget[kUpdateAccumulation] = new (size_t{16})
        nDraw::Texture("uModel", "tt1", width, height, 1, 1, kAccumulationFormat, kRenderTargetUsage, 0);
    mpUpdateTarget[kUpdateNormals] = newUpdateTarget(width, height);
    mpUpdateTarget[kUpdateSecond] = newUpdateTarget(width, height);
}

// Must run before drawUpdateNormal, which reads the position target filled here.
void uModel::drawUpdatePosition(cDraw* ctx) {
    openUpdateTag(ctx, "uModel-updatePosition");
    setUpdateView(ctx, mpUpdateTarget[kUpdatePositions]);
    nDraw::RenderTargetView* const targets[2] = {targetView(mpUpdateTarget[kUpdatePositions]),
                                                 targetView(mpUpdateTarget[kUpdateSecond])};
    // Both targets are written in one pass. They have the same size, so the viewport taken from
    // the first fits the second.
    ctx->setRenderTargets(2, targets, nullptr, 0);
    clearUpdateTargets(ctx);
    setDrawParameters(ctx);

    ctx->setLayout(1, P::kUpdateStreamLayout);
    for (u32 i = 0; i < mpModel->mPrimitiveNum; ++i) {
        const ModPrimitive& primitive = mpModel->mpPrimitive[i];
        // A primitive left out here writes nothing, so its texels keep the clear colour for this
        // frame.
        if (!isPartsVisible(primitive.mPartsNo) || !primitive.isEnabled())
            continue;
        bindPrimitiveMaterial(ctx, primitive);
        ctx->setVertexStream(mpModel->mpVertexBuffer, primitive.mStride, primitive.mVertexBase);
        // Stream 1 starts at an offset held for each primitive. The table is indexed by the
        // primitive's place in the full list, so i must count the skipped ones too.
        ctx->setVertexStreamAt(1, mpModel->mpPositionUpdateBuffer, kPositionUpdateStride,
                               mpModel->mpGpuUpdatePrimData[i]);
        ctx->setIndexBuffer(mpModel->mpIndexBuffer);
        ctx->setTechnique(P::kVertexUpdateTechnique, 0);
        ctx->beginPrimitive();
        ctx->appendIndexedDraw(primitive.mFirstIndex, primitive.mIndexCount, primitive.mBaseVertex);
        ctx->endPrimitive();
    }
    // Layout 1 and its stream are put back, so that later draws do not fetch from the update
    // buffer.
    ctx->setLayout(1, 0);
    ctx->setVertexStreamAt(1, nullptr, 0, 0);
    ctx->popTag();
}

void uModel::drawUpdateNormal(cDraw* ctx) {
    openUpdateTag(ctx, "uModel-updateNormal");
    // The size comes from the normal target though the accumulation target is drawn first; both
    // were made with the same width and height, so one viewport serves both steps.
    setUpdateView(ctx, mpUpdateTarget[kUpdateNormals]);
    ctx->setRenderTarget(targetView(mpUpdateTarget[kUpdateAccumulation]), nullptr, 0);
    clearUpdateTargets(ctx);

    ctx->setLayout(0, P::kNormalUpdateLayout);
    ctx->setVertexStream(mpModel->mpNormalUpdateBuffer, kNormalStride, 0);
    ctx->setTexture(P::kUpdatePositionTexture, mpUpdateTarget[kUpdatePositions]);
    // The target is cleared once before these draws and not between them, so the output of all the
    // options gathers in one image.
    for (u32 option : P::kNormalUpdateOptions)
        drawNormalUpdateGeometry(ctx, option);

    nDraw::Texture* normals = mpUpdateTarget[kUpdateNormals];
    nDraw::Texture* accumulated = mpUpdateTarget[kUpdateAccumulation];
    if (normals != accumulated && normals != nullptr) {
        // The target is switched before the accumulation texture is bound as a source, since a
        // texture cannot be sampled while it is being rendered to.
        ctx->setRenderTarget(targetView(normals), nullptr, 0);
        ctx->setTechnique(P::kNormalResolveTechnique, 0);
        ctx->setParameterEntry(P::kNormalResolveSampler, P::kNormalResolveSampler);
        ctx->setTexture(P::kNormalResolveSource, accumulated);
        if (sRender* render = sRender::spInstance) {
            const s32 w = static_cast<s32>(normals->getWidth()), h = static_cast<s32>(normals->getHeight());
            // Source and destination are the same rectangle, so a 256 by 64 target is resolved
            // texel for texel with {0, 0, 256, 64}.
            const s32 rect[4] = {0, 0, w, h};
            const s32 size[2] = {w, h};
            render->drawScreenQuad(ctx, rect, rect, size, 0, false);
        }
    }
    ctx->popTag();
}

// Unlike the position pass, this tests neither part visibility nor the primitives' enabled state:
// one draw covers the model's update geometry for the given option.
void uModel::drawNormalUpdateGeometry(cDraw* ctx, u32 option) {
    ctx->setTechnique(P::kVertexUpdateTechnique, P::kNormalUpdatePass, option);
    ctx->beginPrimitive();
    ctx->appendDraw(0, mpModel->mGpuUpdate);
    ctx->endPrimitive();
}
