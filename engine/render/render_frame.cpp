/*
 * Runs the per-frame work of the render system. move() advances the frame number, records the
 * commands of a frame and then frees resources whose frame mark lies before the current one.
 * Resources reach that point through deferRelease(), which puts them on a list guarded by the
 * system lock. A pending display change stops recording until applyDisplayChanges() has cleared
 * its flags.
 */
#include "engine/app/app_shell.h"
#include "engine/app/camera_system.h"
#include "engine/app/draw_resource.h"
#include "engine/app/render_services.h"
#include "engine/app/tool_system.h"
#include "engine/app/unit_manager.h"
#include "engine/render/render_system.h"
#include "port/sys/clock.h"

std::atomic<u32> gRenderFrame{0};

u32 currentRenderFrame() {
    return gRenderFrame.load(std::memory_order_relaxed);
}

void sRender::move() {
    {
        port::ScopedLock handOver(mRenderLock);
        gRenderFrame.fetch_add(1, std::memory_order_relaxed);
    }
    if (mChangeFlags == 0)
        recordFrame();
    flushDeferredReleases();
}

void sRender::recordFrame() {
    cDraw& draw = mDraw;
    draw.beginFrame();
    draw.setPass(0, false);
    // Keeps just the low five bits, the range 0 to 31; pass 23 further down fits as well.
    draw.mPass &= 0x1Fu;
    sUnit* units = sUnit::mpInstance;

    draw.pushTag(1, "Common");
    if (units != nullptr)
        units->draw(&draw);
    draw.popTag();

    sCamera* camera = sCamera::spInstance;
    if (camera != nullptr)
        camera->drawViewports(&draw, mpPrimaryScene, 0);

    draw.setPass(23, false);
    draw.mPass &= 0x1Fu;
    const Int4 screen{0, 0, mScreenSize.x, mScreenSize.y};
    if (camera != nullptr)
        camera->clearViewports(&draw, screen);
    draw.setViewport(screen.left, screen.top, screen.right, screen.bottom);

    draw.pushTag(1, "Overlay");
    if (units != nullptr)
        units->draw(&draw);
    draw.popTag();

    draw.pushTag(1, "SysMenu");
    RenderServices* services = renderServices();
    if (services != nullptr)
        services->beginPrimGroup(&draw, nullptr, 0, 0);
    if (sToolBase* tool = sToolBase::spInstance)
        tool->drawSystemMenu(&draw);
    // Tests the same pointer as the begin call, so the group is closed exactly when it was opened.
    if (services != nullptr)
        services->endPrimGroup(&draw, nullptr, 0);
    draw.popTag();
}

// Deletes without a look at mRefFrame, so no frame may still use the objects; the destructor ends
// the frame cycle first.
void sRender::reset() {
    std::vector<nDraw::Resource*> all;
    {
        cSystemLock guard(*this);
        all.swap(mDeferred);
    }
    // Outside the lock: a destructor may release (and so defer) further objects.
    for (nDraw::Resource* resource : all)
        delete resource;
    // The first pass frees what the destructors above deferred, the second what those deferred in
    // turn; both still skip entries of the current frame.
    flushDeferredReleases();
    flushDeferredReleases();
}

void sRender::deferRelease(nDraw::Resource* resource) {
    if (resource == nullptr)
        return;
    sRender* render = spInstance;
    if (render == nullptr) {
        // No frame is drawn without a render system, so none can use the object.
        delete resource;
        return;
    }
    // The flush below takes this lock again, so it has to be re-entrant.
    cSystemLock guard(*render);
    if (render->mDeferred.size() >= kDeferredCapacity)
        render->flushDeferredReleases();
    // Still full: every entry may be used by a frame in flight, and deleting one would free memory
    // the GPU reads. The list grows instead.
    render->mDeferred.push_back(resource);
}

void sRender::flushDeferredReleases() {
    std::vector<nDraw::Resource*> expired;
    {
        cSystemLock guard(*this);
        const s32 frame = static_cast<s32>(currentRenderFrame());
        // Survivors are moved forward in place, in order; `kept` never passes the reading
        // position.
        size_t kept = 0;
        for (nDraw::Resource* resource : mDeferred) {
            // In frame 10 an entry marked 9 expires, and one marked 10 stays for a later flush.
            if (resource->mRefFrame < frame)
                expired.push_back(resource);
            else
                mDeferred[kept++] = resource;
        }
        mDeferred.resize(kept);
    }
    // Outside the lock and after the list is compacted: a destructor may defer further objects.
    for (nDraw::Resource* resource : expired)
        delete resource;
}

u32 sRender::deferredCount() {
    cSystemLock guard(*this);
    return static_cast<u32>(mDeferred.size());
}

void sRender::applyDisplayChanges() {
    mAppliedChangeFlags = mChangeFlags;
    if (mChangeFlags == 0)
        return;
    sApp* app = sApp::spInstance;
    if (UIThreadDevice* device = uiDevice(); device != nullptr && app != nullptr) {
        // A lost device leaves the flags set, so the next call tries again.
        if (app->testCooperativeLevelOnUIThread(device) == port::gpu::kDeviceLost)
            return;
        port::gpu::PresentParameters present;
        present.backBufferWidth = static_cast<u32>(mBackBufferSize.x);
        present.backBufferHeight = static_cast<u32>(mBackBufferSize.y);
        present.windowed = !mFullScreen;
        app->resetDeviceOnUIThread(device, &present);
    }
    mPresentRect = {0, 0, mScreenSize.x, mScreenSize.y};
    mChangeFlags = 0;
}

// The lock is taken only to see that it is free. Waiting in small steps keeps UI requests served,
// in case the lock's holder is waiting for one.
void sRender::repaint() {
    while (!mRenderLock.tryEnter()) {
        if (sApp::spInstance == nullptr)
            return;
        sApp::spInstance->serviceUIRequests();
        port::sleepMs(0);
    }
    mRenderLock.leave();
}
