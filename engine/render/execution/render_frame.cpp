// The render system's frame cycle: the per-frame arenas, frame begin, present and frame skipping,
// the rendering thread, the GPU wait, deferred deletion, the device-resource list, the registry of
// shared render targets, display changes (release, reset on the window thread, restore), the window
// thread's repaint and reset.

#include "engine/render/execution/render_system.h"

#include "engine/app/draw_resource.h"
#include "engine/app/scheduler/sync_point.h"
#include "engine/app/shell/app_shell.h"
#include "engine/app/shell/main_system.h"
#include "engine/core/memory/allocator.h"
#include "engine/render/device/external_region.h"
#include "engine/render/device/gpu_buffer.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/execution/view_system_hooks.h"
#include "engine/render/scene_system/scene_system.h"
#include "port/sys/clock.h"
#include "port/sys/log.h"
#include "port/sys/page_memory.h"
#include "port/sys/thread.h"
#include "port/window/window_system.h"

#include <algorithm>
#include <cstring>

namespace {

// One lock-free request of `request` units from an arena of `capacity` units at `base`: the offset
// is advanced whatever the outcome, so once a request has failed every later one of the frame
// fails too. A request that would end exactly at the capacity fails; an arena that is not locked
// (null base) gives nothing.
template <typename Unit>
Unit* takeFromArena(Unit* base, std::atomic<s32>& offset, u32 capacity, u32 request) {
    if (base == nullptr)
        return nullptr;
    const u32 old = static_cast<u32>(offset.fetch_add(static_cast<s32>(request), std::memory_order_relaxed));
    if (static_cast<u64>(old) + request >= capacity)
        return nullptr;
    return base + old;
}

// Appends to a list guarded by the system lock; past its first capacity it grows, saying so once.
template <typename T>
void appendGrowing(std::vector<T>& list, const T& value, u32 capacity, bool& reported, const char* what) {
    if (list.size() >= capacity && !reported) {
        reported = true;
        PORT_LOG_WARNING("render", "the %s passed %u entries; it grows", what, capacity);
    }
    list.push_back(value);
}

} // namespace

std::atomic<u32> gRenderFrame{0};

u32 currentRenderFrame() {
    return gRenderFrame.load(std::memory_order_relaxed);
}

u32 sRender::renderThreadEntry(void* param) {
    static_cast<sRender*>(param)->renderThreadProc();
    return 0;
}

// --- Arenas ---

void* sRender::allocCommandMemory(u32 size) {
    auto* block = takeFromArena(mpDrawBuffer[mFrameParity], mDrawBufferPt, mDrawBufferLimit, size);
    if (block == nullptr)
        return nullptr;
    const u64 end = static_cast<u64>(block - mpDrawBuffer[mFrameParity]) + size;
    if (end > mDrawBufferCommitted.load(std::memory_order_acquire) &&
        !growCommandMemory(static_cast<u32>(end)))
        return nullptr;
    return block;
}

bool sRender::growCommandMemory(u32 end) {
    const port::ScopedLock lock(mDrawBufferGrowth);
    const u32 committed = mDrawBufferCommitted.load(std::memory_order_relaxed);
    if (end <= committed)
        return true; // another thread grew it meanwhile
    // Doubling keeps the number of growths of a frame that needs many times the first size small.
    const u64 page = port::pageSize();
    const u64 wanted = std::max<u64>(end, u64{committed} * 2);
    const u32 next = static_cast<u32>(std::min<u64>((wanted + page - 1) / page * page, mDrawBufferCap));
    for (u8* buffer : mpDrawBuffer) {
        if (buffer != nullptr && !port::commitPages(buffer + committed, next - committed)) {
            PORT_LOG_WARNING("render", "command memory could not grow from %u to %u bytes", committed, next);
            return false;
        }
    }
    mDrawBufferCommitted.store(next, std::memory_order_release);
    return end <= next;
}

void* sRender::allocVertexMemory(u32 size) {
    return takeFromArena(mpTempVertexLock, mTempVertexBufPt, mTempVertexBufLimit, size);
}

u16* sRender::allocIndexMemory(u32 count) {
    return takeFromArena(mpTempIndexLock, mTempIndexBufPt, mTempIndexBufLimit, count);
}

bool sRender::isCommandMemory(const void* address) const {
    const auto* p = static_cast<const u8*>(address);
    for (u8* buffer : mpDrawBuffer) {
        if (buffer != nullptr && p >= buffer && p < buffer + mDrawBufferCap)
            return true;
    }
    return false;
}

// --- Frame begin, execution and present ---

void sRender::beginFrame() {
    mFrameTimer.restart();
    if (sScene* scene = sScene::spInstance)
        scene->clearPaletteWriteMasks();
    const syncPointMark syncPoint(5);
    // A skipped present left the frame open: this frame records over it in the same parity.
    if (mFrameOpen)
        return;
    if (mGammaDirty) {
        mGammaDirty = false;
        setGammaRamp(1.0f / mGamma);
    }
    ++mFrameCount;
    gRenderFrame.store(mFrameCount, std::memory_order_release);
    mFrameParity ^= 1u;
    if (sScene* scene = sScene::spInstance)
        scene->beginPaletteFrame();
    mFrameOpen = true;
    // Without a thread to execute them, frames run on this thread.
    mParallelThisFrame = mParallelRendering && mpRenderThread != nullptr;
    if (mParallelThisFrame) {
        // The rendering thread starts on the frame recorded during the previous one.
        mhFrameDone.reset();
        mhFrameReady.set();
    }
    lockTempBuffers();
}

void sRender::lockTempBuffers() {
    const u32 slot = mFrameCount % 3;
    nDraw::VertexBuffer* vertices = mpTempVertexBuffer[slot];
    nDraw::IndexBuffer* indices = mpTempIndexBuffer[slot];
    mpTempVertexLock = vertices != nullptr ? vertices->lock(3) : nullptr;
    mpTempIndexLock = indices != nullptr ? reinterpret_cast<u16*>(indices->lock(3)) : nullptr;
    mTempLockSlot = slot;
}

void sRender::unlockTempBuffers() {
    if (mpTempVertexLock != nullptr && mpTempVertexBuffer[mTempLockSlot] != nullptr)
        mpTempVertexBuffer[mTempLockSlot]->unlock();
    if (mpTempIndexLock != nullptr && mpTempIndexBuffer[mTempLockSlot] != nullptr)
        mpTempIndexBuffer[mTempLockSlot]->unlock();
    mpTempVertexLock = nullptr;
    mpTempIndexLock = nullptr;
}

u32 sRender::executingParity() const {
    // The rendering thread runs the frame recorded before the open one; without it the open frame
    // runs itself at its end.
    return mParallelThisFrame ? mFrameParity ^ 1u : mFrameParity;
}

void sRender::executeAndTime() {
    const u64 start = port::performanceCounter();
    mRenderStartTime.store(start, std::memory_order_relaxed);
    executeCommands();
    waitForGpu();
    mGpuFrameTime.store(port::performanceCounter() - start, std::memory_order_relaxed);
}

void sRender::renderThreadProc() {
    for (;;) {
        while (!mhFrameReady.wait(port::kWaitInfinite)) {
        }
        mhFrameReady.reset();
        if (mQuitThread.load(std::memory_order_acquire))
            return;
        // A pending display change: the recording of this frame was skipped.
        if (mChangeFlags.load(std::memory_order_relaxed) == 0)
            executeAndTime();
        mhFrameDone.set();
    }
}

void sRender::startRenderingThread() {
    mpRenderThread = port::createSuspendedThread(renderThreadEntry, this, 0, "Render").release();
    if (mpRenderThread == nullptr)
        PORT_LOG_WARNING("render", "no rendering thread; frames are executed on the game thread");
}

void sRender::resumeRenderingThread() {
    if (mpRenderThread != nullptr)
        mpRenderThread->resume();
}

void sRender::stopRenderingThread() {
    if (mpRenderThread == nullptr)
        return;
    mQuitThread.store(true, std::memory_order_release);
    mhFrameDone.reset();
    mhFrameReady.set();
    mpRenderThread->join();
    delete mpRenderThread;
    mpRenderThread = nullptr;
}

void sRender::endFrame() {
    if (!mFrameOpen)
        return;
    if (mParallelThisFrame) {
        mhFrameDone.wait(port::kWaitInfinite);
    } else if (mChangeFlags.load(std::memory_order_relaxed) == 0) {
        // With a display change pending nothing was recorded into this parity: its list is the
        // one of two frames ago and may name objects freed since.
        executeAndTime();
    }
    mFrameOpen = false;
}

void sRender::waitForFrameInFlight() {
    if (!mParallelThisFrame || !mFrameOpen)
        return;
    mhFrameDone.wait(port::kWaitInfinite);
    mhFrameDone.set();
}

bool sRender::waitForLateFrame() {
    const sMain* main = sMain::spInstance;
    const f32 fps = main != nullptr && main->mFps > 0.0f ? main->mFps : 60.0f;
    const f64 periodMs = 1000.0 / static_cast<f64>(fps);
    for (;;) {
        const f64 elapsedMs = static_cast<f64>(mFrameTimer.getElapsedSeconds()) * 1000.0;
        if (elapsedMs >= periodMs)
            break;
        // Waits of at most a millisecond: the poll of the frame-done event, without spinning.
        const f64 left = periodMs - elapsedMs;
        if (mhFrameDone.wait(left < 1.0 ? 0u : 1u))
            return true;
        mFrameTimer.update();
    }
    return mhFrameDone.wait(0);
}

void sRender::present() {
    mFrameTimer.update();
    if (mParallelThisFrame && mFrameOpen && mFrameSkip) {
        // The rendering thread is late: keep the frame open and the game's pace; the next
        // recording replaces this one in the same parity.
        if (!waitForLateFrame())
            return;
    } else {
        endFrame();
    }
    mFrameOpen = false;
    presentDisplays(true);
    unlockTempBuffers();
    if (sScene* scene = sScene::spInstance)
        scene->endPaletteFrame();
    presentExternalRegions();
    flushDeferredReleases();
}

void sRender::presentDisplays(bool checked) {
    if (mpDevice == nullptr)
        return;
    const s32 result = mpDevice->present(nullptr, nullptr, 0);
    if (result == port::gpu::kDeviceLost)
        mChangeFlags.fetch_or(kChangeDeviceLost, std::memory_order_relaxed);
    else if (checked)
        checkResult(result, "present_result");
    for (u32 i = 1; i < mDisplayNum; ++i) {
        if (mDisplay[i].pSwapChain != nullptr)
            mDisplay[i].pSwapChain->present(nullptr, nullptr, mDisplay[i].window);
    }
}

void sRender::presentExternalRegions() {
    // After the main window; the list's lock keeps a region from leaving the list meanwhile.
    cSystemLock guard(*this);
    for (nDraw::Buffer* buffer : mDeviceResources) {
        if (buffer->getDTI() == &nDraw::ExternalRegion::sDTI)
            static_cast<nDraw::ExternalRegion*>(buffer)->present();
    }
}

void sRender::waitForGpu() {
    if (mpDevice == nullptr)
        return;
    port::gpu::Query* query = nullptr;
    checkResult(mpDevice->createQuery(port::gpu::QueryType::Event, &query),
                "pd->CreateQuery(D3DQUERYTYPE_EVENT, &pq)");
    if (query == nullptr)
        return;
    query->issue(port::gpu::kIssueEnd);
    u32 done = 0;
    while (query->getData(&done, sizeof done, port::gpu::kGetDataFlush) == port::gpu::kFalse)
        port::sleepMs(0);
    query->release();
}

void sRender::reset() {
    if (mFrameOpen)
        present();
    for (u32 parity = 0; parity < 2; ++parity) {
        mpFrameKeys[parity] = nullptr;
        mFrameKeyCount[parity] = 0;
    }
    // Outside the lock: a destructor may release (and so defer) further objects, which go as well,
    // whatever frame they were bound for.
    for (;;) {
        std::vector<nDraw::Resource*> all;
        {
            cSystemLock guard(*this);
            all.swap(mDeferred);
        }
        if (all.empty())
            break;
        for (nDraw::Resource* resource : all)
            delete resource;
    }
}

// --- Deferred release ---

void sRender::deferRelease(nDraw::Resource* resource) {
    if (resource == nullptr)
        return;
    sRender* render = spInstance;
    if (render == nullptr) {
        // No frame is drawn without a render system, so none can use the object.
        delete resource;
        return;
    }
    cSystemLock guard(*render);
    if (render->mDeferred.size() >= kDeferredCapacity)
        render->flushDeferredReleases();
    // Still full: every entry may be used by a frame in flight, and deleting one would free memory
    // the GPU reads. The list grows instead.
    appendGrowing(render->mDeferred, resource, kDeferredCapacity, render->mDeferredGrown,
                  "deferred-release list");
}

void sRender::flushDeferredReleases() {
    std::vector<nDraw::Resource*> expired;
    {
        cSystemLock guard(*this);
        const s32 frame = static_cast<s32>(currentRenderFrame());
        size_t kept = 0;
        for (nDraw::Resource* resource : mDeferred) {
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

// --- Device resources ---

void sRender::addDeviceResource(nDraw::Buffer* buffer) {
    cSystemLock guard(*this);
    appendGrowing(mDeviceResources, buffer, kDeviceResourceCapacity, mDeviceResourcesGrown,
                  "device-resource list");
}

u32 sRender::removeDeviceResource(nDraw::Buffer* buffer) {
    cSystemLock guard(*this);
    const u32 count = static_cast<u32>(mDeviceResources.size());
    for (u32 i = 0; i < count; ++i) {
        if (mDeviceResources[i] == buffer) {
            mDeviceResources.erase(mDeviceResources.begin() + i);
            return i;
        }
    }
    return count;
}

u32 sRender::deviceResourceCount() {
    cSystemLock guard(*this);
    return static_cast<u32>(mDeviceResources.size());
}

// --- Shared render targets ---

nDraw::Texture* sRender::findSharedTarget(const char* ownerName, const char* name, nDraw::Texture* texture,
                                          u32* outFlag) {
    if (ownerName == nullptr)
        ownerName = "";
    if (name == nullptr)
        name = "";
    cSystemLock guard(*this);
    nDraw::Texture* result = nullptr;
    for (const SharedTargetEntry& candidate : mSharedTargets) {
        const bool sameOwner = candidate.ownerName == ownerName;
        if (!candidate.texture->hasSameDescription(*texture))
            continue;
        if (sameOwner) {
            // The owner's own target of that name; its other targets are in use beside this one.
            if (candidate.name == name) {
                result = candidate.texture;
                break;
            }
            continue;
        }
        // Another owner's target, unless this owner already shares it (or what it shares) for
        // one of its targets: two targets of one owner may be used at once.
        bool taken = false;
        for (const SharedTargetEntry& own : mSharedTargets) {
            if (own.ownerName != ownerName)
                continue;
            const nDraw::Texture* source = own.texture->mpShareSource;
            if (source != nullptr &&
                (source == candidate.texture || source == candidate.texture->mpShareSource)) {
                taken = true;
                break;
            }
        }
        if (!taken) {
            result = candidate.texture;
            break;
        }
    }
    texture->tryAddRef();
    appendGrowing(mSharedTargets, SharedTargetEntry{ownerName, name, texture}, kSharedTargetCapacity,
                  mSharedTargetsGrown, "shared-target registry");
    if (outFlag != nullptr)
        *outFlag = 0;
    return result;
}

void sRender::removeSharedTarget(nDraw::Texture* texture) {
    cSystemLock guard(*this);
    for (auto it = mSharedTargets.begin(); it != mSharedTargets.end(); ++it) {
        if (it->texture == texture) {
            mSharedTargets.erase(it);
            return;
        }
    }
}

// --- Display changes ---

void sRender::applyDisplayChanges() {
    const u32 flags = mChangeFlags.load(std::memory_order_relaxed);
    mAppliedChangeFlags = flags;
    if (flags == 0)
        return;
    mGammaDirty = true;
    if (mFrameOpen) {
        endFrame();
        unlockTempBuffers();
        mFrameOpen = false;
    }
    const s32 level = queryCooperativeLevel();
    if (level == port::gpu::kDeviceLost)
        return; // the flags stay; the next frame tries again
    if (level != port::gpu::kDeviceNotReset)
        checkResult(level, "res");

    const DisplayMode* mode = findDisplayMode(mBackBufferSize.x, mBackBufferSize.y);
    // Without a mode of that size full screen is not possible.
    if (mode == nullptr)
        mFullScreen = false;
    releaseDeviceObjects();

    port::gpu::PresentParameters parameters;
    parameters.backBufferWidth = static_cast<u32>(mBackBufferSize.x);
    parameters.backBufferHeight = static_cast<u32>(mBackBufferSize.y);
    parameters.backBufferFormat = port::gpu::Format::A8R8G8B8;
    parameters.backBufferCount = 1;
    parameters.multiSampleType = 0;
    parameters.swapEffect = port::gpu::SwapEffect::Discard;
    parameters.deviceWindow = mDisplay[0].window;
    parameters.windowed = !mFullScreen;
    parameters.enableAutoDepthStencil = false;
    parameters.autoDepthStencilFormat = port::gpu::Format::D24S8;
    parameters.presentationInterval =
        mPresentInterval == 0 ? port::gpu::kPresentIntervalImmediate : port::gpu::kPresentIntervalOne;
    const u32 modeRate = mFullScreen && mode != nullptr ? static_cast<u32>(mode->refreshRate) : 0;
    parameters.fullScreenRefreshRate = modeRate;

    saveWindowRects(flags);
    if ((flags & kChangeRefreshRate) != 0) {
        parameters.fullScreenRefreshRate = 0;
        resetThroughWindowThread(&parameters);
        parameters.fullScreenRefreshRate = modeRate;
    }
    resetThroughWindowThread(&parameters);
    if ((flags & (kChangeFullScreen | kChangeSize)) != 0)
        restyleWindows();

    for (u32 i = 1; i < mDisplayNum; ++i) {
        port::gpu::PresentParameters extra = parameters;
        extra.windowed = true;
        extra.fullScreenRefreshRate = 0;
        extra.deviceWindow = mDisplay[i].window;
        port::gpu::SwapChain* chain = nullptr;
        checkResult(mpDevice->createAdditionalSwapChain(&extra, &chain),
                    "getDevice()->CreateAdditionalSwapChain(&d3dppm,&mDisplay[i].pSwapChain)");
        cSystemLock guard(*this);
        mDisplay[i].pSwapChain = chain;
    }
    restoreDeviceObjects();
    mChangeFlags.store(0, std::memory_order_relaxed);

    if (mScreenSize.x != 0 && mScreenSize.y != 0) {
        if (ViewSystemHooks* view = viewSystemHooks())
            view->setScreenRect({0, 0, mScreenSize.x, mScreenSize.y});
    }
    mPresentRect.left = (mBackBufferSize.x - mScreenSize.x) / 2;
    mPresentRect.top = (mBackBufferSize.y - mScreenSize.y) / 2;
    mPresentRect.right = mPresentRect.left + mScreenSize.x;
    mPresentRect.bottom = mPresentRect.top + mScreenSize.y;
}

void sRender::saveWindowRects(u32 flags) {
    const bool save = ((flags & kChangeFullScreen) != 0 && mFullScreen) ||
                      ((flags & kChangeFullScreen) == 0 && (flags & kChangeSize) != 0 && !mFullScreen);
    sApp* app = sApp::spInstance;
    port::WindowSystem* windows = app != nullptr ? app->windowSystem() : nullptr;
    if (!save || windows == nullptr)
        return;
    for (u32 i = 0; i < mDisplayNum; ++i) {
        Int4& rect = mDisplay[i].savedRect;
        if (mDisplay[i].window != 0)
            windows->windowRect(mDisplay[i].window, rect.left, rect.top, rect.right, rect.bottom);
    }
}

void sRender::restyleWindows() {
    sApp* app = sApp::spInstance;
    port::WindowSystem* windows = app != nullptr ? app->windowSystem() : nullptr;
    if (windows == nullptr)
        return;
    for (u32 i = 0; i < mDisplayNum; ++i) {
        if (mDisplay[i].window != 0)
            windows->setFullScreen(mDisplay[i].window, mFullScreen, mBackBufferSize.x, mBackBufferSize.y);
    }
}

void sRender::releaseDeviceObjects() {
    setGammaRamp(1.0f);
    mGammaDirty = true;
    if (mpDevice != nullptr) {
        for (u32 i = 0; i < mDisplayNum; ++i) {
            nDraw::RenderTargetView* view = mDisplay[i].mpBackBuffer;
            if (view == nullptr || view->mpHandle == nullptr)
                continue;
            mpDevice->setRenderTarget(0, view->mpHandle);
            mpDevice->clear(0, nullptr, port::gpu::ClearFlag::kTarget, 0xFF000000u, 1.0f, 0);
            mpDevice->present(nullptr, nullptr, 0);
        }
    }
    waitForGpu();
    reset();

    releasePrimaryScene();
    {
        // Repaint on the window thread presents the swap chains under the same lock.
        cSystemLock guard(*this);
        for (u32 i = 0; i < mDisplayNum; ++i) {
            if (mDisplay[i].mpBackBuffer != nullptr) {
                mDisplay[i].mpBackBuffer->release();
                mDisplay[i].mpBackBuffer = nullptr;
            }
            if (mDisplay[i].pSwapChain != nullptr) {
                mDisplay[i].pSwapChain->release();
                mDisplay[i].pSwapChain = nullptr;
            }
        }
    }
    if (mpDevice != nullptr)
        mpDevice->setRenderTarget(0, nullptr);
    waitForGpu();
    reset();

    {
        cSystemLock guard(*this);
        for (nDraw::Buffer* buffer : mDeviceResources) {
            buffer->releaseDeviceObject();
            buffer->mDeviceReleased = 1;
        }
    }
    waitForGpu();
    reset();
    if (mpDevice != nullptr) {
        mpDevice->present(nullptr, nullptr, 0);
        mpDevice->present(nullptr, nullptr, 0);
    }
}

void sRender::restoreDeviceObjects() {
    {
        cSystemLock guard(*this);
        // Share sources first: the textures that share them are rebuilt on top of them.
        for (const bool shared : {true, false}) {
            for (nDraw::Buffer* buffer : mDeviceResources) {
                if (buffer->mDeviceReleased == 0 || isSharedTarget(buffer) != shared)
                    continue;
                buffer->restoreDeviceObject();
                buffer->mDeviceReleased = 0;
            }
        }
    }
    if (mpDevice == nullptr)
        return;
    for (u32 i = 0; i < mDisplayNum; ++i) {
        port::gpu::Surface* surface = nullptr;
        if (i == 0) {
            checkResult(mpDevice->getBackBuffer(0, 0, &surface),
                        "getDevice()->GetBackBuffer(0,0, D3DBACKBUFFER_TYPE_MONO, &hRT )");
        } else if (mDisplay[i].pSwapChain != nullptr) {
            checkResult(mDisplay[i].pSwapChain->getBackBuffer(0, &surface),
                        "mDisplay[i].pSwapChain->GetBackBuffer( 0, D3DBACKBUFFER_TYPE_MONO, &hRT )");
        }
        if (surface == nullptr)
            continue;
        auto* view = new nDraw::RenderTargetView(surface, mBackBufferSize);
        surface->release();
        cSystemLock guard(*this);
        mDisplay[i].mpBackBuffer = view;
    }
    createPrimaryScene();
}

bool sRender::isSharedTarget(const nDraw::Buffer* buffer) const {
    for (const SharedTargetEntry& entry : mSharedTargets) {
        if (static_cast<const nDraw::Resource*>(entry.texture) == static_cast<const nDraw::Resource*>(buffer))
            return true;
    }
    return false;
}

void sRender::createPrimaryScene() {
    releasePrimaryScene();
    SceneDescription scene{};
    getSceneDescription(&scene);
    // The description's zero word stands where the scene takes its HDR emphasis.
    mpPrimaryScene = new nDraw::Scene(static_cast<u32>(scene.width), static_cast<u32>(scene.height),
                                      scene.hdr, scene.antiAlias, scene.sceneAttribute, 0.0f,
                                      scene.clearColor, scene.deferredLightingLight,
                                      scene.deferredLightingHDR, scene.deferredLightingTransparentType);
    // The picture a cross-fade starts from.
    mpFrameCacheBuffer = new (size_t{16}) nDraw::Texture(
        static_cast<u32>(mScreenSize.x), static_cast<u32>(mScreenSize.y), 1, 1, 39, 2, 0, nullptr, nullptr);
}

// --- Repaint (window thread) ---

void sRender::resetThroughWindowThread(port::gpu::PresentParameters* parameters) {
    if (sApp* app = sApp::spInstance; app != nullptr && mpUIDevice != nullptr) {
        app->resetDeviceOnUIThread(uiDevice(), parameters);
        return;
    }
    if (mpDevice != nullptr)
        checkResult(mpDevice->reset(parameters), "pdevice->Reset(mpUIThreadD3DPresentParam)");
}

void sRender::releasePrimaryScene() {
    if (mpPrimaryScene != nullptr) {
        mpPrimaryScene->release();
        mpPrimaryScene = nullptr;
    }
    if (mpFrameCacheBuffer != nullptr) {
        mpFrameCacheBuffer->release();
        mpFrameCacheBuffer = nullptr;
    }
}

void sRender::repaint() {
    // The lock keeps the swap chains alive while a display change replaces them on the game
    // thread. That thread may be waiting for this one to carry out a device request: serve the
    // requests while the lock is taken.
    while (!tryLock()) {
        if (sApp* app = sApp::spInstance)
            app->serviceUIRequests();
        port::sleepMs(0);
    }
    presentDisplays(false);
    // Extra display windows present here once they exist.
    unlock();
}

// --- Construction and destruction of the frame cycle ---

void sRender::constructFrameCycle(u32 vertexArenaSize, u32 indexArenaSize) {
    mDrawBufferLimit = mDrawBufferCap;
    mDeferred.reserve(kDeferredCapacity);
    mDeviceResources.reserve(kDeviceResourceCapacity);
    mSharedTargets.reserve(kSharedTargetCapacity);
    startRenderingThread();

    mTempVertexBufSize = vertexArenaSize;
    mTempIndexBufSize = indexArenaSize / 2;
    mTempVertexBufLimit = mTempVertexBufSize;
    mTempIndexBufLimit = mTempIndexBufSize;
    for (u32 i = 0; i < 3; ++i) {
        mpTempVertexBuffer[i] = new nDraw::VertexBuffer(mTempVertexBufSize, 0, nullptr);
        mpTempIndexBuffer[i] = new nDraw::IndexBuffer(2 * mTempIndexBufSize, 0, nullptr);
    }
    resumeRenderingThread();
}

void sRender::destroyFrameCycle() {
    // An open frame is finished first: the thread may be executing the one before it.
    if (mFrameOpen) {
        endFrame();
        unlockTempBuffers();
    }
    waitForGpu();
    stopRenderingThread();
    unlockTempBuffers();
    for (u32 i = 0; i < 3; ++i) {
        if (mpTempVertexBuffer[i] != nullptr)
            mpTempVertexBuffer[i]->release();
        if (mpTempIndexBuffer[i] != nullptr)
            mpTempIndexBuffer[i]->release();
        mpTempVertexBuffer[i] = nullptr;
        mpTempIndexBuffer[i] = nullptr;
    }
    releasePrimaryScene();
    {
        cSystemLock guard(*this);
        for (DisplayRecord& display : mDisplay) {
            if (display.mpBackBuffer != nullptr)
                display.mpBackBuffer->release();
            display.mpBackBuffer = nullptr;
        }
    }
    // No frame is left to use what the last frames bound (the primary scene's textures, the frame
    // cache): the deferred objects go now.
    reset();
}
