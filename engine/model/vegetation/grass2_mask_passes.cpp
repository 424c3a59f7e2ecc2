/*
 * Draws the grass blocks into the light mask and the point map. Both passes bind their state, let
 * collectBlocks fill a local list of items, then walk channel by channel through the items and the
 * blade types of that channel's setting, ending in drawTypeRange. The light mask uses the index
 * buffer of each item's level and feeds albedo, blade shape and wind, while the point map repeats
 * the walk for up to two shadow kinds with the point buffer. State set for a block or type holds
 * for the draws that follow it, so it has to be bound inside the loops.
 */
#include "engine/model/vegetation/grass2_unit.h"

#include "engine/model/vegetation/grass2_setting_resource.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/scene_system/scene_system.h"
#include "engine/render/shader/shader_params.h"

namespace grass2mask {
namespace {

namespace G = GrassParam;

constexpr u32 kLightMaskPass = 6;
constexpr u32 kMaskWinds = 8;
constexpr u32 kBlendFactor = 0x00FFFFFFu;
constexpr u32 kViewKindBit = 1u << 18;

// The blend of shadow kind 0 or 1 by the first word of the shadow block (0 or 1; others keep the
// blend the context holds).
void bindShadowBlend(cDraw* ctx, u32 kind) {
    // A slot out of range, or one with no words, has no first word to read; x then stays 0 and the
    // first blend of the kind is bound.
    const u32 slot = G::kShadowParamsBlock;
    const bool isBlock =
        slot < ctx->mParamCount && ctx->mpParamDescs != nullptr && ctx->mpParamDescs[slot].words != 0;
    const f32* shadow = isBlock ? ctx->block(slot) : nullptr;
    // The cast truncates, so 1.0 picks entry 1 and 0.9 entry 0. The test below keeps x within the
    // two entries of kShadowBlend[kind].
    const u32 x = shadow != nullptr ? static_cast<u32>(shadow[0]) : 0;
    if (x > 1)
        return;
    ctx->setBlendState(reinterpret_cast<nDraw::BlendState*>(ctx->param(G::kShadowBlend[kind][x]).value),
                       kBlendFactor);
}

// Block boxes are stored without the unit's origin offset; this adds it to both corners, so the
// size stays the same.
Vector3Pair movedBox(const rGrass2::cClusterBlock& block, const Vector4& offset) {
    return Vector3Pair{
        Vector3{block.mMin.x + offset.x, block.mMin.y + offset.y, block.mMin.z + offset.z, 0.0f},
        Vector3{block.mMax.x + offset.x, block.mMax.y + offset.y, block.mMax.z + offset.z, 0.0f}};
}

} // namespace
} // namespace grass2mask

using namespace grass2mask;

void uGrass2::drawLightMask(cDraw* ctx) {
    sScene* scene = sScene::instance();
    bindColorState(ctx);
    ctx->setPass(kLightMaskPass, false);
    ctx->setTechnique(G::kGrass2Technique, (ctx->mViewMask & 0x4u) != 0 ? 3 : 4, G::kGrass2ShadowKey);
    // The view word's bit 18 chooses the kind.
    bindShadowBlend(ctx, (ctx->mPassWord & kViewKindBit) != 0 ? 0 : 1);
    GrassDrawItem items[kMaxItems];
    const u32 count = collectBlocks(ctx, items);
    for (u32 k = 0; k < rGrass2::kChannelNum; ++k) {
        rGrass2Setting* setting = mpGrass->getSetting(k);
        if (setting == nullptr)
            continue;
        for (u32 i = 0; i < count; ++i) {
            const GrassDrawItem& item = items[i];
            // Skips the block before any state is bound for it, as it has no instances in this
            // channel.
            if (item.mpBlock->mRange[k].mNum == 0)
                continue;
            bindBlockBox(ctx, *item.mpBlock);
            const Vector3Pair box = movedBox(*item.mpBlock, mOriginOffset);
            if (scene != nullptr)
                scene->setupWindParameters(ctx, kMaskWinds, &box, 0xFFFFFFFFu, mWindGroup, 1.0f, 1.0f, 1.0f);
            ctx->setSortPriority(item.mSortValue);
            // The stride of 8 is the size of one vertex as the generation packs it: three position
            // bytes, one of packed bits, then rotation, brightness, scale and height.
            ctx->setVertexStream(item.mpVertexBuffer, 8, 0);
            for (u32 t = 0; t < kTypeNum; ++t) {
                const rGrass::cSetting& type = setting->mSettingList[t];
                const auto& range = item.mpBlock->mRange[k];
                // drawTypeRange would find the same empty share and draw nothing; testing it here
                // first also saves the texture and shape binding.
                if (type.mRatio < kEpsilon ||
                    type.typeRange(range.mNum, range.mStart, item.mDensity).num == 0)
                    continue;
                const rTexture* albedo = type.getAlbedoMap();
                ctx->setTexture(G::kAlbedoTexture, albedo != nullptr ? albedo->getTexture() : nullptr);
                ctx->setParameter(G::kTypeShapeBlock & 0xFFFu,
                                  reinterpret_cast<uintptr_t>(type.mBladePosition), 0);
                drawTypeRange(ctx, type, k, item, levelBuffer(item.mLOD));
            }
        }
    }
}

// Bit 0x4 of mDrawMode asks for kind 0 and bit 0x100 for kind 1, so 0x104 draws the blocks twice,
// with technique 6 and then 7.
void uGrass2::drawPointMap(cDraw* ctx) {
    if (mpGrass == nullptr)
        return;
    // Bound ahead of the cluster test, so the context takes this state even when there is nothing
    // to draw.
    bindPointMapState(ctx);
    if (mpGrass->mpClusterArray == nullptr)
        return;
    sScene* scene = sScene::instance();
    GrassDrawItem items[kMaxItems];
    const u32 count = collectBlocks(ctx, items);
    for (u32 kind = 0; kind < 2; ++kind) {
        if ((mDrawMode & (kind == 0 ? 0x4u : 0x100u)) == 0)
            continue;
        if (scene != nullptr)
            scene->applyShadow(ctx, static_cast<s32>(kind));
        // Chosen after applyShadow, from the shadow block as it stands at this point.
        bindShadowBlend(ctx, kind);
        // Types 1 to 5 map to options 0 to 4; for other values the switch is left alone.
        if (mPCFType >= 1 && mPCFType <= 5)
            ctx->setParameterEntry(G::kFilterSwitch, G::kFilterOptions[mPCFType - 1]);
        ctx->setTechnique(G::kGrass2Technique, kind == 0 ? 6 : 7, G::kGrass2ShadowKey);
        for (u32 k = 0; k < rGrass2::kChannelNum; ++k) {
            rGrass2Setting* setting = mpGrass->getSetting(k);
            if (setting == nullptr)
                continue;
            for (u32 i = 0; i < count; ++i) {
                const GrassDrawItem& item = items[i];
                if (item.mpBlock->mRange[k].mNum == 0)
                    continue;
                bindBlockBox(ctx, *item.mpBlock);
                ctx->setSortPriority(item.mSortValue);
                ctx->setVertexStream(item.mpVertexBuffer, 8, 0);
                for (u32 t = 0; t < kTypeNum; ++t) {
                    const rGrass::cSetting& type = setting->mSettingList[t];
                    // Each item uses the point buffer whatever its level. An empty share needs no
                    // test here, since drawTypeRange returns before it opens a primitive.
                    if (type.mRatio >= kEpsilon)
                        drawTypeRange(ctx, type, k, item, GrassIndexBuffer::BladePoint);
                }
            }
        }
    }
}
