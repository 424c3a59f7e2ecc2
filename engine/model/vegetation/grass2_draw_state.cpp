/*
 * Sets up the draw context for grass and issues the indexed draws of one blade type.
 * bindCommonState runs first in both bindPointMapState and bindColorState, which then lay their
 * own alpha test, topology, index buffer and shader switches over it. After that, bindBlockBox
 * gives the box of the block to be drawn, and drawTypeRange opens one primitive for a type's share
 * of that block. The sGrass singleton may be absent: the steps that need it are then skipped,
 * while the rest of the state is still set.
 */
#include "engine/model/vegetation/grass2_unit.h"

#include "engine/render/draw/draw_context.h"
#include "engine/render/draw/draw_records.h"
#include "engine/render/shader/shader_params.h"

namespace grass2drawstate {
namespace {

namespace G = GrassParam;

constexpr u32 kCompareAlways = 7;
constexpr u32 kCompareGreaterEqual = 6;
constexpr u32 kAlphaReference = 127;

// A slot beyond the context's parameter count, or a context without a descriptor table, gives 0
// words. put then writes nothing, so callers need no check of their own.
u32 blockWords(const cDraw* ctx, u32 slot) {
    return slot < ctx->mParamCount && ctx->mpParamDescs != nullptr ? ctx->mpParamDescs[slot].words : 0;
}

// Drops a write past the end of the block: with a block of 6 words, values for words 6 and up are
// ignored.
void put(f32* block, u32 words, u32 at, f32 value) {
    if (at < words)
        block[at] = value;
}

} // namespace
} // namespace grass2drawstate

using namespace grass2drawstate;

void uGrass2::bindCommonState(cDraw* ctx) {
    ctx->setLayout(0, G::kGrass2Layout);
    ctx->setDepthStencilState(reinterpret_cast<nDraw::DepthStencilState*>(ctx->param(G::kDepthState).value),
                              0);
    ctx->setRasterizerState(reinterpret_cast<nDraw::RasterizerState*>(ctx->param(G::kRasterState).value));
    ctx->setParameterEntry(G::kCommonSwitch, G::kCommonOption);
    // The slot is the low 12 bits of the id. The same masked value has to reach allocConstants and
    // blockWords, or the length would belong to another block.
    const u32 unitSlot = G::kUnitBlock & 0xFFFu;
    if (f32* block = ctx->allocConstants(unitSlot)) {
        const u32 words = blockWords(ctx, unitSlot);
        // The order here is the block's layout, as the array index is also the word index:
        // mFadeScale lands in word 4 and mNearClipDistance in word 8.
        const f32 head[9] = {AmbientOcclusionScale,
                             AmbientOcclusionOffset,
                             LightMapScale,
                             LightMapOffset,
                             mFadeScale,
                             mFadeSlope,
                             mFadeBegin,
                             mFadeEnd,
                             mNearClipDistance};
        for (u32 i = 0; i < 9; ++i)
            put(block, words, i, head[i]);
        // Word 28 needs a block of at least 29 words; a shorter one goes without the factor. Words
        // 9 to 27 are not written here.
        if (const sGrass* grass = sGrass::spInstance)
            put(block, words, 28, grass->mLightMaskBlendFactor);
    }
    if (const sGrass* grass = sGrass::spInstance)
        grass->writePointMapConstants(ctx);
}

void uGrass2::bindPointMapState(cDraw* ctx) {
    bindCommonState(ctx);
    ctx->setAlphaTest(false, kCompareAlways, 0);
    ctx->setTopology(DrawTopology::PointList);
    if (const sGrass* grass = sGrass::spInstance)
        grass->bindBladePointIndexBuffer(ctx);
    const u32 unitSlot = G::kUnitBlock & 0xFFFu;
    if (f32* block = ctx->allocConstants(unitSlot)) {
        const u32 words = blockWords(ctx, unitSlot);
        // The same four members go to the same words as in bindCommonState (i = 0 gives word 4, i
        // = 3 gives word 7), so a change of layout has to be made in both places.
        const f32 fade[4] = {mFadeScale, mFadeSlope, mFadeBegin, mFadeEnd};
        for (u32 i = 0; i < 4; ++i)
            put(block, words, 4 + i, fade[i]);
    }
    ctx->setParameterEntry(G::kBillboardSwitch, G::kBillboardSwitch);
    ctx->setParameterEntry(G::kPointSwitch, G::kPointSwitch);
    ctx->setParameterEntry(G::kWindSwitch, G::kWindOption);
}

void uGrass2::bindColorState(cDraw* ctx) {
    bindCommonState(ctx);
    ctx->setPassState(G::kColourBlend);
    ctx->setAlphaTest(true, kCompareGreaterEqual, kAlphaReference);
    ctx->setTopology(DrawTopology::TriangleList);
    // Only a starting choice: drawTypeRange binds the buffer of the item's level before each
    // primitive.
    if (const sGrass* grass = sGrass::spInstance)
        grass->bindIndexBuffer(ctx, GrassIndexBuffer::Blade0);
    ctx->setParameterEntry(G::kBillboardSwitch, mBillboardMode ? G::kBillboardSwitch : G::kBladeOption);
    ctx->setParameterEntry(G::kSwitch981, G::kSwitch981);
    ctx->setParameterEntry(G::kSwitch984, G::kSwitch984);
    ctx->setParameterEntry(G::kWindSwitch, G::kWindOption);
    ctx->setParameterEntry(G::kSwitch94D, G::kOption94F);
    ctx->setParameterEntry(G::kSwitch94A, G::kOption94C);
    ctx->setParameterEntry(G::kSwitch969, G::kSwitch969);
    const bool plain = mRenderMode == kDefaultRenderMode;
    ctx->setParameterEntry(G::kModeSwitchA, plain ? G::kModeSwitchA : G::kModeOptionA);
    ctx->setParameterEntry(G::kModeSwitchB, plain ? G::kModeSwitchB : G::kModeOptionB);
    ctx->setParameterEntry(G::kSwitch956, G::kOption957);
    ctx->setParameterEntry(G::kSwitch46E, G::kSwitch46E);
    // Qualities past 2 keep the option the context holds.
    if (mTextureQuality < 3)
        ctx->setParameterEntry(G::kQualitySwitch, G::kQualityOptions[mTextureQuality]);
}

// Level 0 and levels above 2 share Blade0, so an unexpected level still draws with a valid buffer.
GrassIndexBuffer uGrass2::levelBuffer(u32 level) {
    switch (level) {
    case 1:
        return GrassIndexBuffer::Blade1;
    case 2:
        return GrassIndexBuffer::Blade2;
    default:
        return GrassIndexBuffer::Blade0;
    }
}

// Instance positions are bytes measured across their block's box, so the shader needs that box to
// place them. Words 0 to 2 take the size and 4 to 6 the moved minimum: a block from x = 10 to 30
// with an origin offset of 100 gives 20 in word 0 and 110 in word 4.
void uGrass2::bindBlockBox(cDraw* ctx, const rGrass2::cClusterBlock& block) const {
    const u32 slot = G::kBlockBoxBlock & 0xFFFu;
    f32* out = ctx->allocConstants(slot);
    if (out == nullptr)
        return;
    const u32 words = blockWords(ctx, slot);
    const f32 values[8] = {
        block.mMax.x - block.mMin.x,    block.mMax.y - block.mMin.y,    block.mMax.z - block.mMin.z,    0.0f,
        block.mMin.x + mOriginOffset.x, block.mMin.y + mOriginOffset.y, block.mMin.z + mOriginOffset.z, 0.0f};
    for (u32 i = 0; i < 8; ++i)
        put(out, words, i, values[i]);
}

// Takes the type's share of the block's range for this channel, at the item's density, and returns
// the draw count that drawItems reports. An empty share, no sGrass or a failed bind gives 0.
u32 uGrass2::drawTypeRange(cDraw* ctx, const rGrass::cSetting& type, u32 channel, const GrassDrawItem& item,
                           GrassIndexBuffer buffer) const {
    const rGrass2::cClusterBlock::Range& range = item.mpBlock->mRange[channel];
    const rGrass::cSetting::TypeRange share = type.typeRange(range.mNum, range.mStart, item.mDensity);
    const sGrass* grass = sGrass::spInstance;
    if (share.num == 0 || grass == nullptr)
        return 0;
    u32 draws = 0;
    // The primitive's records take the index buffer bound when it opens: the level's buffer goes
    // in first, or the draws would read the indices of the level drawn before.
    if (!grass->bindIndexBuffer(ctx, buffer))
        return 0;
    // The early returns above come before this point, so a primitive once opened is also closed.
    ctx->beginPrimitive();
    grass->drawItems(ctx, buffer, share.first, share.num, &draws);
    ctx->endPrimitive();
    return draws;
}
