/*
 * Records the pass that clears the point map and lets grass units draw into it. prepareDraw first
 * scans the units and sets mActive, draw tests that flag and the pass bit, and drawPointMap does
 * the recording. The reference on the map spans the receiver's whole life, from constructor to
 * destructor.
 */
#include "engine/model/vegetation/grass_receiver.h"

#include "engine/render/device/gpu_texture.h"
#include "engine/render/draw/draw_context.h"

constinit GrassClassRecord<uGrassReceiver> uGrassReceiver::sDTI{};

namespace grassreceiver {
namespace {

// The point map's targets draw in pass 0 under a sort value of their own: the tag first, its
// contents after the clear.
constexpr u32 kTagPassWord = 0x180020;
constexpr u32 kContentPassWord = 0x20;
constexpr f32 kPointMapViewDistance = 100.0f;
constexpr u32 kClearAll = 0x3F; // colour targets 0-3, depth, stencil

// Yields the first view, or null for a texture without views, so the caller can give up before it
// records anything.
nDraw::RenderTargetView* colourView(const nDraw::Texture* texture) {
    return texture->mpRenderTargetViews != nullptr && texture->mViewCount != 0
               ? texture->mpRenderTargetViews[0]
               : nullptr;
}

nDraw::DepthStencilView* depthView(const nDraw::Texture* texture) {
    return texture->mpDepthStencilViews != nullptr && texture->mViewCount != 0
               ? texture->mpDepthStencilViews[0]
               : nullptr;
}

} // namespace
} // namespace grassreceiver

using namespace grassreceiver;

uGrassReceiver::uGrassReceiver() {
    if (sGrass* grass = sGrass::spInstance) {
        grass->acquirePointMap();
        // Remembered only when a reference was taken, so the destructor gives back exactly what
        // was acquired.
        mpPointMapSystem = grass;
    }
    mDrawMode = kDrawModes;
    mActive = false;
}

uGrassReceiver::~uGrassReceiver() {
    // The stored pointer is compared before it is used: a system that has been destroyed or
    // replaced is not touched.
    if (mpPointMapSystem != nullptr && mpPointMapSystem == sGrass::spInstance)
        mpPointMapSystem->releasePointMap();
}

void uGrassReceiver::registerProperties(DvPropertyList* list) {
    cUnit::registerProperties(list);
}

bool uGrassReceiver::drawsIntoPointMap(const cGrassUnit* unit) {
    // Units just created count as well as living ones. Both prepareDraw and drawPointMap ask this
    // question.
    const u32 state = unit->getBeFlag();
    return (state == kBeCreated || state == kBeAlive) && (unit->getFlags() & kFlagDrawEnable) != 0 &&
           unit->usesPointMap();
}

void uGrassReceiver::prepareDraw() {
    mActive = false;
    const sGrass* grass = sGrass::spInstance;
    if (grass == nullptr)
        return;
    for (u32 i = 0; i < grass->getGrassNum(); ++i) {
        const cGrassUnit* unit = grass->getGrass(i);
        if (unit == nullptr || (unit->getDrawMode() & kShadowDrawModes) == 0)
            continue;
        if (drawsIntoPointMap(unit)) {
            // One match settles it, so the scan stops here.
            mActive = true;
            return;
        }
    }
}

void uGrassReceiver::draw(cDraw* ctx) {
    // Bit 0 must be set in the view mask and in mDrawMode; the other bits of kDrawModes record
    // nothing here.
    if (mActive && (ctx->mViewMask & mDrawMode & 1u) != 0)
        drawPointMap(ctx);
}

void uGrassReceiver::drawPointMap(cDraw* ctx) {
    sGrass* grass = sGrass::spInstance;
    // The overlay and common views have no point-map matrix.
    if (grass == nullptr || !sGrass::hasPointMapView(ctx))
        return;
    // Copies, because setViewProjection below is given their addresses while it changes the view
    // of the same context.
    const Matrix44 view = *ctx->getViewMatrix();
    const Matrix44 projection = *ctx->getProjectionMatrix();
    nDraw::Texture* target = grass->getPointMapTarget();
    nDraw::Texture* depth = grass->getPointMapDepth();
    // The checks all come before the first recorded command, so an early return leaves no tag open
    // and the pass word as it was.
    if (target == nullptr || depth == nullptr)
        return;
    nDraw::RenderTargetView* targetView = colourView(target);
    nDraw::DepthStencilView* depthStencil = depthView(depth);
    if (targetView == nullptr || depthStencil == nullptr)
        return;
    const s32 viewport[4] = {0, 0, static_cast<s32>(target->mWidth), static_cast<s32>(target->mHeight)};

    ctx->setPass(0, false);
    // Keeps the low five bits that setPass left and replaces the rest: low bits of 3 give 0x180023
    // here and 0x23 for the contents below.
    ctx->mPassWord = (ctx->mPassWord & 31u) | kTagPassWord;
    ctx->pushTag(kTagFlags, "draw point map");
    ctx->setPass(0, false);
    ctx->mPassWord = (ctx->mPassWord & 31u) | kContentPassWord;
    ctx->setViewProjection(&view, &projection, viewport, kPointMapViewDistance);
    // The targets must be bound before the clear, which acts on what is bound.
    ctx->setRenderTarget(targetView, depthStencil, 0);
    const f32 black[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    ctx->clear(kClearAll, black, 1.0f, 0);
    // Output state and constants go in before the loop, as the units draw with them.
    sGrass::setPointMapOutput(ctx);
    grass->writePointMapConstants(ctx);
    for (u32 i = 0; i < grass->getGrassNum(); ++i) {
        cGrassUnit* unit = grass->getGrass(i);
        if (unit != nullptr && drawsIntoPointMap(unit))
            unit->drawPointMap(ctx);
    }
    ctx->popTag();
}
