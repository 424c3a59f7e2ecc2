// The render-target side of uEffect2D: the depth and normal work targets made at every start, and
// the per-frame passes that draw the elements into the resource's base, normal and mask maps.
#include "engine/effect/e2d/e2d_unit.h"

#include "engine/core/math/vector_math.h"
#include "engine/effect/e2d/e2d_blocks.h"
#include "engine/effect/e2d/e2d_resource.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/render_target_texture.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/effect/effect_system.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/execution/view_system_hooks.h"
#include "engine/render/shader/shader_params.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <string>

namespace {

namespace E2DP = Effect2DParam;

constexpr const char* kE2DDepthOwner = "E2DDephtScratch";
constexpr u32 kE2DDepthFormat = 15;
constexpr u32 kE2DDepthUsage = 5; // depth-stencil
constexpr u32 kE2DNormalWorkFormat = 39;
constexpr u32 kE2DNormalWorkUsage = 2; // render target
constexpr u32 kE2DClearAll = 63;       // every colour target, depth and stencil
constexpr f32 kE2DMapViewDistance = 100.0f;
constexpr u32 kE2DMapBatchType = 16;
// The passes of one map's sequence: the tag's, the elements', the conversion and mips'.
constexpr u32 kE2DTagPass = 0;
constexpr u32 kE2DDrawPass = 1;
constexpr u32 kE2DFinishPass = 23;

nDraw::RenderTargetView* e2dColourView(const nDraw::Texture* t) {
    return t != nullptr && t->mpRenderTargetViews != nullptr ? t->mpRenderTargetViews[0] : nullptr;
}

nDraw::DepthStencilView* e2dDepthView(const nDraw::Texture* t) {
    return t != nullptr && t->mpDepthStencilViews != nullptr ? t->mpDepthStencilViews[0] : nullptr;
}

// The shared-target registry keeps the name pointers for as long as a target lives, which may be
// past the unit that made it (another unit shares it): the names are kept for the run. They are as
// many as the map sizes and file names played.
const char* e2dKeptTargetName(const char* text) {
    static std::mutex lock; // guards the set; units start on job threads
    static std::set<std::string, std::less<>> names;
    const std::lock_guard<std::mutex> guard(lock);
    return names.emplace(text).first->c_str();
}

void e2dReleaseTarget(nDraw::Texture*& target) {
    if (target != nullptr)
        target->release();
    target = nullptr;
}

// A colour word's four bytes in memory order, each over 255.
void e2dColourToFloats(u32 colour, f32 out[4]) {
    for (u32 i = 0; i < 4; ++i)
        out[i] = static_cast<f32>((colour >> (8 * i)) & 0xFFu) / 255.0f;
}

// The whole of `source` over the whole of a `width` x `height` target.
void e2dFullQuad(cDraw* context, const nDraw::Texture* source, u32 width, u32 height) {
    sRender* render = sRender::spInstance;
    if (render == nullptr)
        return;
    const s32 viewport[4] = {0, 0, static_cast<s32>(width), static_cast<s32>(height)};
    const s32 size[2] = {static_cast<s32>(source->getWidth()), static_cast<s32>(source->getHeight())};
    const s32 rect[4] = {0, 0, size[0], size[1]};
    render->drawScreenQuad(context, viewport, rect, size, 0, false);
}

// The copy state of the render system's screen quads with output entry `entry`.
void e2dCopyState(cDraw* context, u32 entry, nDraw::Texture* source) {
    context->setTechnique(DrawParam::kUtilityTechnique, 0);
    context->setParameterEntry(E2DP::kCopyOutput, entry);
    context->setTexture(E2DP::kSourceTexture, source);
}

} // namespace

void uEffect2D::releaseTargets() {
    for (nDraw::Texture*& t : mpMipTarget)
        e2dReleaseTarget(t);
    e2dReleaseTarget(mpNormalWork);
    for (nDraw::Texture*& t : mpDepthScratch)
        e2dReleaseTarget(t);
}

bool uEffect2D::setupTargets() {
    releaseTargets();
    mControl = (mControl & ~(0xFu << kControlTargetShift)) | (3u << kControlTargetShift);
    mPrimitiveType = 0;
    mDrawMode = 1;
    for (u32 k = 0; k < 3; ++k) {
        const rRenderTargetTexture* map = mpEffect2D->mpRenderTarget[k];
        if (map == nullptr)
            continue;
        if (map->getTexture() == nullptr)
            return false; // not created yet: the start fails and is tried again
        char name[32];
        std::snprintf(name, sizeof name, "%dx%d", static_cast<int>(map->mTextureWidth),
                      static_cast<int>(map->mTextureHeight));
        mpDepthScratch[k] =
            new (size_t{16}) nDraw::Texture(kE2DDepthOwner, e2dKeptTargetName(name), map->mTextureWidth,
                                            map->mTextureHeight, 1, 1, kE2DDepthFormat, kE2DDepthUsage, 0);
        if (mpDepthScratch[k] == nullptr)
            return false;
    }
    if (const rRenderTargetTexture* normal = mpEffect2D->mpRenderTarget[1]) {
        // Without it the normal map is drawn straight into map 1.
        mpNormalWork = new (size_t{16})
            nDraw::Texture(sDTI.name(), e2dKeptTargetName(getName()), normal->mTextureWidth,
                           normal->mTextureHeight, 1, 1, kE2DNormalWorkFormat, kE2DNormalWorkUsage, 0);
    }
    if (mpNormalWork != nullptr && e2dColourView(mpNormalWork) == nullptr)
        return false;
    for (const nDraw::Texture* depth : mpDepthScratch)
        if (depth != nullptr && e2dDepthView(depth) == nullptr)
            return false;
    return true;
}

void uEffect2D::drawToTargets(cDraw* context) {
    const s32 alpha = static_cast<s32>(mAlphaRate * 256.0f);
    if (alpha <= 0)
        return; // no distance fade in this mode; the maps keep what they hold
    u8* work = nullptr;
    if (mDrawWorkSize != 0)
        if (sEffect* effect = sEffect::spInstance)
            work = static_cast<u8*>(effect->getScratch(context->mContextIndex, mDrawWorkSize));
    ViewSystemHooks* hooks = viewSystemHooks();
    const EffectDataView body = mpEffect2D->body();
    const u32 normalMode = body.u8At(E2DHeader::kNormalMode);
    const bool plainNormals = normalMode == 0 || normalMode == 5;
    const Matrix44 identity = identityMatrix();

    for (u32 k = 0; k < 3; ++k) {
        rRenderTargetTexture* map = mpEffect2D->mpRenderTarget[k];
        nDraw::Texture* mapTexture = map != nullptr ? map->getTexture() : nullptr;
        if (mapTexture == nullptr)
            continue;
        const u32 width = map->mTextureWidth;
        const u32 height = map->mTextureHeight;
        context->setPass(kE2DTagPass, false);
        context->setSortPriority(0);
        context->pushTag(1, mpEffect2D->getPath());
        const s32 viewport[4] = {0, 0, static_cast<s32>(width), static_cast<s32>(height)};
        context->setViewProjection(&identity, &identity, viewport, kE2DMapViewDistance);
        context->setPass(kE2DDrawPass, false);
        context->setSortPriority(1);

        const bool throughWork = k == 1 && mpNormalWork != nullptr;
        context->setRenderTarget(throughWork ? e2dColourView(mpNormalWork) : map->getRenderTargetView(),
                                 e2dDepthView(mpDepthScratch[k]), 0);
        f32 colour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        if (k == 0) {
            e2dColourToFloats(mRTBaseMapColor, colour);
        } else if (k == 1) {
            if (plainNormals) {
                const f32 flat[4] = {0.5f, 0.5f, 1.0f, 1.0f};
                std::memcpy(colour, flat, sizeof colour);
            } else {
                e2dColourToFloats(mRTNormalMapColor, colour);
            }
        } else {
            colour[3] = static_cast<f32>(mRTMaskMapAlpha) / 255.0f;
        }
        context->clear(kE2DClearAll, colour, 1.0f, 0);

        if (rTexture* underlay = mpEffect2D->mpTexture[k];
            underlay != nullptr && underlay->getTexture() != nullptr) {
            e2dCopyState(context, E2DP::kCopyOutput, underlay->getTexture());
            e2dFullQuad(context, underlay->getTexture(), width, height);
        }

        if (hooks != nullptr) {
            hooks->pushPrimGroup(context, false, 0);
            // Keyed by the serial, not the address, so the sort order is the same on every run.
            if (cPrim* batch = hooks->beginBatch(context, kE2DMapBatchType, std::uintptr_t{getSerial()} << 8))
                for (u32 i = 0; i < mGeneratorNum; ++i)
                    element(i)->draw(context, batch, static_cast<u32>(alpha), k, work);
            hooks->drawPrimGroup(context, nullptr, 0);
        }
        context->setPass(kE2DFinishPass, false);
        context->setSortPriority(0);

        if (throughWork) {
            context->setRenderTarget(map->getRenderTargetView(), nullptr, 0);
            e2dCopyState(context,
                         E2DP::kNormalConversion[normalMode >= 1 && normalMode <= 4 ? normalMode - 1 : 4],
                         mpNormalWork);
            if (f32* block = context->allocConstants(E2DP::kNormalBlock))
                block[0] = body.f32At(E2DHeader::kNormalParam);
            e2dFullQuad(context, mpNormalWork, width, height);
        }

        if (f32* block = context->allocConstants(E2DP::kMipBlock)) {
            const f32 plain[5] = {1.0f, 1.0f, 1.0f, 1.0f, 0.0f};
            const f32 normal[5] = {0.0f, 0.0f, 1.0f, 1.0f, 1.0f - body.f32At(E2DHeader::kNormalMipParam)};
            std::memcpy(block, k == 1 && normalMode != 0 ? normal : plain, sizeof plain);
        }
        if (sRender* render = sRender::spInstance)
            render->buildMipChain(context, mapTexture, mpMipTarget[k], E2DP::kMipOutput, false, 0);
        context->popTag();
    }
}
