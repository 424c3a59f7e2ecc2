/*
 * Gives filters their view of the render system and the scene, and creates, binds and releases
 * their render targets. The query functions accept a missing render system or scene and answer
 * with a default, the caller's fallback or null, so callers can chain them without checks of their
 * own. allocFilterBlock differs from writeConstants in refusing a parameter that is too small
 * instead of shortening the data.
 */
#include "engine/scene/filter/filter_targets.h"

#include "engine/render/device/gpu_texture.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/execution/render_system.h"

Int2 filterScreenSize() {
    const sRender* render = sRender::spInstance;
    return render != nullptr ? render->mScreenSize : Int2{1280, 720};
}

u32 filterColourFormat() {
    const sRender* render = sRender::spInstance;
    return render == nullptr || render->mGammaCorrectRead ? FilterTarget::kFormatARGBsRGB
                                                          : FilterTarget::kFormatARGB;
}

bool filterStereoOn() {
    const sRender* render = sRender::spInstance;
    return render != nullptr && render->getStereo();
}

nDraw::Texture* makeNamedTarget(const char* owner, const char* name, u32 width, u32 height, u32 format,
                                u32 flags) {
    return new (size_t{16})
        nDraw::Texture(owner, name, width, height, 1, 1, format, FilterTarget::kUsageRenderTarget, flags);
}

nDraw::Texture* makePrivateTarget(u32 width, u32 height, u32 format, u32 flags) {
    return new (size_t{16}) nDraw::Texture(width, height, 1, 1, format, FilterTarget::kUsageRenderTarget,
                                           flags, nullptr, nullptr);
}

// The pointer is taken by reference and cleared, so a second call on the same member does nothing
// and cannot release twice.
void releaseTarget(nDraw::Texture*& texture) {
    if (texture != nullptr) {
        texture->release();
        texture = nullptr;
    }
}

nDraw::RenderTargetView* firstView(nDraw::Texture* texture) {
    // A texture without views gives null here, which bindFilterTarget passes on as no colour
    // target.
    return texture != nullptr && texture->mViewCount > 0 && texture->mpRenderTargetViews != nullptr
               ? texture->mpRenderTargetViews[0]
               : nullptr;
}

void bindFilterTarget(cDraw* context, nDraw::Texture* texture) {
    context->setRenderTarget(firstView(texture), nullptr, 0);
}

Int2 sceneTargetSize(const nDraw::Scene* scene, Int2 fallback) {
    const nDraw::Texture* main = scene != nullptr ? scene->mpRTMainTarget : nullptr;
    return main != nullptr ? Int2{static_cast<s32>(main->getWidth()), static_cast<s32>(main->getHeight())}
                           : fallback;
}

nDraw::Texture* sceneDepthTexture(const nDraw::Scene* scene) {
    return scene != nullptr ? scene->mpDepthStencil : nullptr;
}

f32* allocFilterBlock(cDraw* context, u32 parameter, u32 words) {
    // The table and the index are checked before the descriptor is read. A caller that gets a
    // block may therefore write all `words` floats without clamping.
    if (context->mpParamDescs == nullptr || parameter >= context->mParamCount ||
        context->mpParamDescs[parameter].words < words)
        return nullptr;
    return context->allocConstants(parameter);
}
