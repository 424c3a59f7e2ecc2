// The render system's own recording of a frame (the units of every viewport, the overlay, the
// system menu, the copies to the displays, the frame cache) and the screen quads and mip chains
// that other systems draw through it.

#include "engine/render/execution/render_system.h"

#include "engine/app/shell/tool_system.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/render/draw/draw_context_local.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/execution/render_draw.h"
#include "engine/render/execution/view_system_hooks.h"
#include "engine/render/scene_system/scene_system.h"
#include "engine/render/shader/shader_system.h"

#include <algorithm>

namespace {

namespace P = RenderDrawParam;

// The reserve each arena keeps back while units record: what follows them always finds it free.
constexpr u32 kArenaReserve = 0x20000;

// Lowers the arenas' limits by the reserve while units record, and afterwards gives the reserve
// back, with offsets that overran the lowered limits brought back to them.
class ArenaReserve {
public:
    explicit ArenaReserve(sRender& render) : mRender(render) {
        render.mDrawBufferLimit = lowered(render.mDrawBufferCap);
        render.mTempVertexBufLimit = lowered(render.mTempVertexBufSize);
        render.mTempIndexBufLimit = lowered(render.mTempIndexBufSize);
    }
    ~ArenaReserve() {
        clamp(mRender.mDrawBufferPt, mRender.mDrawBufferLimit);
        clamp(mRender.mTempVertexBufPt, mRender.mTempVertexBufLimit);
        clamp(mRender.mTempIndexBufPt, mRender.mTempIndexBufLimit);
        mRender.mDrawBufferLimit = mRender.mDrawBufferCap;
        mRender.mTempVertexBufLimit = mRender.mTempVertexBufSize;
        mRender.mTempIndexBufLimit = mRender.mTempIndexBufSize;
    }
    ArenaReserve(const ArenaReserve&) = delete;
    ArenaReserve& operator=(const ArenaReserve&) = delete;

private:
    static u32 lowered(u32 size) { return size > kArenaReserve ? size - kArenaReserve : 0; }
    static void clamp(std::atomic<s32>& offset, u32 limit) {
        if (static_cast<u32>(offset.load(std::memory_order_relaxed)) > limit)
            offset.store(static_cast<s32>(limit), std::memory_order_relaxed);
    }
    sRender& mRender;
};

// View `index` of a texture (a mip level for a plain 2D texture), or null.
nDraw::RenderTargetView* targetView(const nDraw::Texture* texture, u32 index) {
    if (texture == nullptr || texture->mpRenderTargetViews == nullptr || index >= texture->mViewCount)
        return nullptr;
    return texture->mpRenderTargetViews[index];
}

// A triangle strip over clip space x0..x1, y0..y1 (top first) with texture coordinates s0..s1,
// t0..t1. Nothing when no vertex memory is left.
void recordQuad(cDraw& draw, f32 x0, f32 y0, f32 x1, f32 y1, f32 s0, f32 t0, f32 s1, f32 t1) {
    draw.beginPrimitive();
    if (auto* v = static_cast<f32*>(draw.allocVertices(4, P::kScreenQuadStride))) {
        const f32 corners[16] = {x0, y0, s0, t0, x0, y1, s0, t1, x1, y0, s1, t0, x1, y1, s1, t1};
        std::copy(corners, corners + 16, v);
    }
    draw.endPrimitive();
}

void setCopyTechnique(cDraw& draw) {
    draw.setTechnique(DrawParam::kUtilityTechnique, P::kTechniquePass);
    draw.setPassState(P::kCopyBlend);
}

void setCacheStates(cDraw& draw, u32 raster) {
    draw.setDepthStencilState(
        reinterpret_cast<nDraw::DepthStencilState*>(draw.param(P::kCacheDepthState).value), 0);
    draw.setRasterizerState(reinterpret_cast<nDraw::RasterizerState*>(draw.param(raster).value));
}

} // namespace

// --- The frame ---

void sRender::move() {
    // While a display change is pending the device objects may be gone: nothing is recorded, and
    // the parity keeps the key list it had.
    if (mChangeFlags.load(std::memory_order_relaxed) == 0)
        recordFrame();
}

void sRender::bindPrimaryTargets(cDraw* draw) {
    // The target the scene's last passes (20-23: post-processing, filters, overlays) draw into: the
    // finished picture. With a main target of another format (a float one under HDR) it is not the
    // main target, which the post-process passes only read.
    nDraw::Texture* colour = mpPrimaryScene != nullptr ? mpPrimaryScene->mpRTPostTarget : nullptr;
    nDraw::Texture* depth = mpPrimaryScene != nullptr ? mpPrimaryScene->mpDepthStencil : nullptr;
    draw->setRenderTarget(drawcontext::firstColourView(colour), drawcontext::firstDepthView(depth), 0);
}

void sRender::recordFrame() {
    if (sShader2* shader = sShader2::spInstance)
        shader->move();
    cDraw& draw = mDraw;
    sUnit* units = sUnit::mpInstance;
    ViewSystemHooks* view = viewSystemHooks();
    const Int4 screen{0, 0, mScreenSize.x, mScreenSize.y};
    nDraw::Texture* postTexture = mpPrimaryScene != nullptr ? mpPrimaryScene->mpPostTarget : nullptr;
    {
        // The units leave the reserve to what is recorded after them: the display copies.
        const ArenaReserve reserve(*this);
        mTempVertexBufPt.store(0, std::memory_order_relaxed);
        mTempIndexBufPt.store(0, std::memory_order_relaxed);
        mDrawBufferPt.store(0, std::memory_order_relaxed);
        std::vector<DrawSortKey>& keys = mKeyBuffer[mFrameParity];
        if (keys.size() != kSortKeyCount)
            keys.resize(kSortKeyCount);
        draw.setup(keys.data(), kSortKeyCount);
        if (sScene* scene = sScene::spInstance)
            scene->setSceneParameters(&draw);
        draw.setPass(0, false);

        draw.mPassWord &= 0x1Fu;
        draw.mDrawMode = 9;
        draw.pushTag(1, "Common");
        if (units != nullptr)
            units->draw(&draw);
        draw.popTag();
        if (view != nullptr)
            view->drawViewports(&draw, mpPrimaryScene, 0);
    }

    draw.setPass(23, false);
    draw.mPassWord &= 0x1Fu;
    bindPrimaryTargets(&draw);
    if (view != nullptr)
        view->clearViewports(&draw, screen);
    draw.setViewport(screen.left, screen.top, screen.right, screen.bottom);

    captureFrameCache(&draw);

    draw.pushTag(1, "Overlay");
    draw.mDrawMode = 8;
    if (units != nullptr)
        units->draw(&draw);
    draw.popTag();

    draw.pushTag(1, "SysMenu");
    if (view != nullptr)
        view->pushPrimGroup(&draw, false, 0);
    if (sToolBase* tool = sToolBase::spInstance)
        tool->drawSystemMenu(&draw);
    if (view != nullptr)
        view->drawPrimGroup(&draw, nullptr, 0);
    draw.popTag();

    draw.copyToTextureFull(postTexture, 0, 0);
    drawToDisplay(&draw, 0);
    const u32 displays = std::min<u32>(mDisplayNum, static_cast<u32>(std::size(mDisplay)));
    for (u32 i = 1; i < displays; ++i) {
        draw.pushTag(1, "SubDisplay");
        if (view != nullptr)
            view->drawViewports(&draw, mpPrimaryScene, i);
        draw.popTag();
        bindPrimaryTargets(&draw);
        draw.copyToTextureFull(postTexture, 0, 0);
        drawToDisplay(&draw, i);
    }

    const u32 count = draw.sortKeys();
    mpFrameKeys[mFrameParity] = reinterpret_cast<const u64*>(draw.mpKeys);
    mFrameKeyCount[mFrameParity] = count;
}

void sRender::drawToDisplay(cDraw* draw, u32 index) {
    if (index >= std::size(mDisplay))
        return;
    draw->setRenderTarget(mDisplay[index].mpBackBuffer, nullptr, 0);
    // The display copy sorts last in its pass.
    draw->mPassWord |= ~0x1Fu;
    draw->setTexture(P::kSourceTexture, mpPrimaryScene != nullptr ? mpPrimaryScene->mpPostTarget : nullptr);
    if (mFullScreen) {
        draw->setParameterEntry(P::kCopyOutput, P::kCopyOutput);
    } else {
        // The hardware gamma ramp only acts in full screen: a window gets the gamma in the copy.
        if (f32* gamma = draw->allocConstants(P::kGammaBlock))
            gamma[0] = 1.0f / mGamma;
        draw->setParameterEntry(P::kCopyOutput, mGammaCorrectRead ? P::kCopyOutputGamma : P::kCopyOutput);
    }
    setCopyTechnique(*draw);
    const s32 viewport[4] = {mPresentRect.left, mPresentRect.top, mPresentRect.right, mPresentRect.bottom};
    const s32 source[4] = {0, 0, mScreenSize.x, mScreenSize.y};
    const s32 size[2] = {mScreenSize.x, mScreenSize.y};
    drawScreenQuad(draw, viewport, source, size, 0, true);
}

// --- Frame cache ---

void sRender::captureFrameCache(cDraw* draw) {
    if (mFrameCacheState != kFrameCacheRequested)
        return;
    mFrameCacheState = kFrameCacheCaptured;
    if (mpFrameCacheBuffer == nullptr)
        return;
    draw->copyToTextureFull(mpFrameCacheBuffer, 0, 0);
    draw->pushState(false);
    draw->setRenderTarget(targetView(mpFrameCacheBuffer, 0), nullptr, 0);
    draw->setTexture(P::kSourceTexture, mpPrimaryScene != nullptr ? mpPrimaryScene->mpRTMainTarget : nullptr);
    setCopyTechnique(*draw);
    setCacheStates(*draw, P::kCacheCaptureRaster);
    draw->setParameterEntry(P::kCopyOutput, P::kCopyOutput);
    const s32 screen[4] = {0, 0, mScreenSize.x, mScreenSize.y};
    const s32 size[2] = {mScreenSize.x, mScreenSize.y};
    drawScreenQuad(draw, screen, screen, size, 0, false);
    draw->popState(false);
}

void sRender::drawFrameCache(cDraw* draw, const s32* viewport, const s32* source) {
    if (mFrameCacheState != kFrameCacheCaptured)
        return;
    draw->setParameterEntry(P::kCopyOutput, P::kCopyOutput);
    draw->setTechnique(DrawParam::kUtilityTechnique, P::kTechniquePass);
    draw->setTexture(P::kSourceTexture, mpFrameCacheBuffer);
    setCacheStates(*draw, P::kCacheDrawRaster);
    const s32 screen[4] = {0, 0, mScreenSize.x, mScreenSize.y};
    const s32 size[2] = {mScreenSize.x, mScreenSize.y};
    drawScreenQuad(draw, viewport != nullptr ? viewport : screen, source != nullptr ? source : screen, size,
                   0, false);
}

// --- Screen quads and mip chains ---

void sRender::drawScreenQuad(cDraw* draw, const s32 viewport[4], const s32 source[4],
                             const s32 textureSize[2], u32, bool toBackBuffer) {
    // Offset and size of the quad in clip space: the whole viewport unless placed.
    f32 ox = 0.0f, oy = 0.0f, sx = 2.0f, sy = 2.0f;
    if (toBackBuffer) {
        const f32 width = static_cast<f32>(mBackBufferSize.x);
        const f32 height = static_cast<f32>(mBackBufferSize.y);
        draw->setViewport(0, 0, mBackBufferSize.x, mBackBufferSize.y);
        draw->setParameterEntry(P::kQuadSampler, P::kLinearSampler);
        const f32 black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        draw->clear(kClearColourMask, black, 1.0f, 0);
        ox = -2.0f * static_cast<f32>(mPresentRect.left) / width;
        oy = -2.0f * static_cast<f32>(mPresentRect.top) / height;
        sx = 2.0f * static_cast<f32>(mPresentRect.right - mPresentRect.left) / width;
        sy = 2.0f * static_cast<f32>(mPresentRect.bottom - mPresentRect.top) / height;
    } else {
        draw->setViewport(viewport);
    }
    draw->setLayout(0, P::kScreenQuadLayout);
    const f32 width = static_cast<f32>(textureSize[0]);
    const f32 height = static_cast<f32>(textureSize[1]);
    draw->setTopology(DrawTopology::TriangleStrip);
    recordQuad(*draw, -1.0f - ox, 1.0f + oy, sx - 1.0f - ox, 1.0f + oy - sy,
               static_cast<f32>(source[0]) / width, static_cast<f32>(source[1]) / height,
               static_cast<f32>(source[2]) / width, static_cast<f32>(source[3]) / height);
    if (toBackBuffer)
        draw->setParameterEntry(P::kQuadSampler, P::kPointSampler);
}

void sRender::buildMipChain(cDraw* draw, nDraw::Texture* texture, nDraw::Texture* temporary, u32 variant,
                            bool clearSmallest, u32) {
    if (texture == nullptr)
        return;
    setCopyTechnique(*draw);
    draw->setLayout(0, P::kScreenQuadLayout);
    draw->setTopology(DrawTopology::TriangleStrip);
    for (u32 level = 1; level < texture->getLevelCount(); ++level) {
        const u32 w = std::max(1u, texture->getWidth() >> level);
        const u32 h = std::max(1u, texture->getHeight() >> level);
        nDraw::RenderTargetView* levelView = targetView(texture, level);
        const s32 viewport[4] = {0, 0, static_cast<s32>(w), static_cast<s32>(h)};
        if (clearSmallest && w == 1 && h == 1) {
            // The level itself, also with a temporary target: a clear of the temporary would never
            // reach the texture.
            draw->setRenderTarget(levelView, nullptr, 0);
            draw->setViewport(viewport);
            const f32 white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
            draw->clear(kClearColourMask, white, 1.0f, 0);
            continue;
        }
        draw->setRenderTarget(temporary != nullptr ? targetView(temporary, 0) : levelView, nullptr, 0);
        draw->setViewport(viewport);
        if (f32* block = draw->allocConstants(P::kMipLevelBlock))
            block[0] = static_cast<f32>(level - 1);
        draw->setParameterEntry(P::kCopyOutput, variant);
        draw->setTexture(P::kSourceTexture, texture);
        recordQuad(*draw, -1.0f, 1.0f, 1.0f, -1.0f, 0.0f, 0.0f, 1.0f, 1.0f);
        if (temporary == nullptr)
            continue;
        // The w x h corner of the temporary back into the level.
        draw->setRenderTarget(levelView, nullptr, 0);
        draw->setParameterEntry(P::kCopyOutput, P::kCopyOutput);
        draw->setTexture(P::kSourceTexture, temporary);
        recordQuad(*draw, -1.0f, 1.0f, 1.0f, -1.0f, 0.0f, 0.0f,
                   static_cast<f32>(w) / static_cast<f32>(temporary->getWidth()),
                   static_cast<f32>(h) / static_cast<f32>(temporary->getHeight()));
    }
}
