/*
 * Passes calls from the application shell and the renderer on to the live camera and primitive
 * systems. One object without data of its own implements both hook interfaces, and
 * installViewSystemHooks registers it with each side. Methods that need a system look up its
 * spInstance on every call, so a system can come or go between calls without a new registration.
 * When the instance is null, commands do nothing and queries return a fixed fallback.
 */
#include "engine/view/system_hooks.h"

#include "engine/app/unit/camera_hooks.h"
#include "engine/app/unit/camera_unit.h"
#include "engine/render/execution/view_system_hooks.h"
#include "engine/view/camera_system.h"
#include "engine/view/primitive_system.h"

namespace {

class ViewSystemForwarder final : public CameraHooks, public ViewSystemHooks {
public:
    // A null result covers three cases: no camera system, an index of kViewportNum or more, and a
    // viewport whose camera pointer is null. viewportCameraPosition builds on this.
    uCamera* viewportCamera(u32 index) const override {
        sCamera* cameras = sCamera::spInstance;
        if (!cameras || index >= sCamera::kViewportNum)
            return nullptr;
        return cameras->getViewport(index).mpCamera;
    }
    void updateCameraNow(uCamera* camera) override {
        if (sCamera* cameras = sCamera::spInstance)
            cameras->updateCameraNow(camera);
    }
    bool isPaused() const override {
        const sCamera* cameras = sCamera::spInstance;
        return cameras != nullptr && cameras->mPause;
    }
    bool isViewportShown(u32 index) const override {
        const sCamera* cameras = sCamera::spInstance;
        // The two failures answer differently: with no camera system every index counts as shown,
        // while an index out of range in a live system counts as hidden.
        if (!cameras || index >= sCamera::kViewportNum)
            return cameras == nullptr;
        return cameras->mViewport[index].mVisible;
    }
    // Writes to out only on success, so after false the caller's vector still holds its old value.
    bool viewportCameraPosition(u32 index, Vector3* out) const override {
        const uCamera* camera = viewportCamera(index);
        if (camera == nullptr)
            return false;
        *out = camera->mEyePosition;
        return true;
    }
    bool sphereInViewport(u32 index, const f32 sphere[4]) const override {
        const sCamera* cameras = sCamera::spInstance;
        return cameras != nullptr && cameras->sphereInFrustum(index, sphere);
    }
    bool boxInViewport(u32 index, const Vector3& min, const Vector3& max) const override {
        const sCamera* cameras = sCamera::spInstance;
        return cameras != nullptr && cameras->boxInFrustum(index, min, max);
    }
    // True means that the viewport exists, not that it has a camera: out->camera can still be
    // null. Region and matrices are copied, so the record does not follow later frames.
    bool viewportRecord(u32 index, CameraViewportRecord* out) const override {
        const sCamera* cameras = sCamera::spInstance;
        if (cameras == nullptr || index >= sCamera::kViewportNum)
            return false;
        const sCamera::Viewport& viewport = cameras->mViewport[index];
        out->camera = viewport.mpCamera;
        out->visible = viewport.mVisible;
        out->region = viewport.mRegion;
        out->view = viewport.mViewMatrix;
        out->projection = viewport.mProjectionMatrix;
        return true;
    }

    void drawViewports(cDraw* draw, nDraw::Scene* defaultScene, u32 display) override {
        if (sCamera* cameras = sCamera::spInstance)
            cameras->drawViewports(draw, defaultScene, display);
    }
    void clearViewports(cDraw* draw, const Int4& area) override {
        if (sCamera* cameras = sCamera::spInstance)
            cameras->clearViewports(draw, area);
    }
    void setScreenRect(const Int4& rect) override {
        if (sCamera* cameras = sCamera::spInstance)
            cameras->mScreenRect = rect;
    }

    void pushPrimGroup(cDraw* context, bool allContexts, u8 value) override {
        if (sPrimitive* primitive = sPrimitive::spInstance)
            primitive->pushGroup(context, nullptr, allContexts, value);
    }
    void drawPrimGroup(cDraw* context, cDraw* const* subContexts, u32 parts) override {
        if (sPrimitive* primitive = sPrimitive::spInstance)
            primitive->drawGroup(context, subContexts, parts);
    }
    // The leading :: is needed: inside the class the bare name finds this method first, which
    // would then call itself without end. This is also the one primitive call that needs no
    // sPrimitive instance.
    void applyPrimBlendState(cDraw* context, const PrimRecord& words) override {
        ::applyPrimBlendState(context, words);
    }
    // Callers must be ready for null, which they get when either the primitive system or the
    // context is missing.
    cPrim* beginBatch(cDraw* context, u32 type, std::uintptr_t key) override {
        sPrimitive* primitive = sPrimitive::spInstance;
        return primitive != nullptr && context != nullptr ? primitive->beginBatch(context, type, key)
                                                          : nullptr;
    }
    cPrim* beginBatchForMode(cDraw* context, s32 mode, std::uintptr_t key) override {
        sPrimitive* primitive = sPrimitive::spInstance;
        return primitive != nullptr && context != nullptr ? primitive->beginBatchForMode(context, mode, key)
                                                          : nullptr;
    }
    // Without a primitive system the texture is dropped, not kept for a system created later.
    void setPrimScreenTexture(nDraw::Texture* texture) override {
        if (sPrimitive* primitive = sPrimitive::spInstance)
            primitive->mpOverrideTexture = texture;
    }
    u32 primModelLightLimit() const override {
        // Eight without a primitive system.
        const sPrimitive* primitive = sPrimitive::spInstance;
        return primitive != nullptr ? primitive->mPrimModelLtNum : 8;
    }
};

// constinit makes the compiler reject any run-time initialisation, so the object is ready before
// dynamic initialisers run. Static storage keeps it valid for as long as the hook pointers are in
// use.
constinit ViewSystemForwarder gForwarder;

} // namespace

// Each setter receives the address of a different base part of the same object. A repeated call
// only stores the same pointers again.
void installViewSystemHooks() {
    setCameraHooks(&gForwarder);
    setViewSystemHooks(&gForwarder);
}
