#include "engine/render/render_system.h"

#include "engine/app/app_shell.h"
#include "engine/app/camera_system.h"
#include "engine/app/draw_resource.h"
#include "engine/app/primitive_system.h"
#include "engine/app/render_services.h"
#include "engine/app/tool_system.h"
#include "engine/app/unit_manager.h"
#include "engine/core/fatal.h"
#include "port/sys/clock.h"
#include "port/sys/log.h"
#include "port/window/window_system.h"

#include <atomic>

DV_DEFINE_CLASS(sRender)

sRender* sRender::spInstance = nullptr;

namespace {

std::atomic<u32> gRenderFrame{0};

struct PresentParameters {
    bool fullScreen;
    s32 width;
    s32 height;
};

const char* resultName(s32 result) {
    switch (result) {
    case DeviceResult::kDeviceLost:
        return "DEVICE_LOST";
    case DeviceResult::kDeviceNotReset:
        return "DEVICE_NOT_RESET";
    default:
        return "FAILED";
    }
}

} // namespace

// The device: the main window's mode. A reset applies the present parameters to the window.
class sRender::Device final : public UIThreadDevice {
public:
    s32 reset(const void* presentParameters) override {
        const auto* p = static_cast<const PresentParameters*>(presentParameters);
        sApp* app = sApp::spInstance;
        if (app == nullptr || app->windowSystem() == nullptr)
            return DeviceResult::kOk;
        app->windowSystem()->setFullScreen(app->mainWindow(), p->fullScreen, p->width, p->height);
        return DeviceResult::kOk;
    }
    s32 testCooperativeLevel() override { return DeviceResult::kOk; }
};

class sRender::DeviceFactory final : public UIThreadDeviceFactory {
public:
    explicit DeviceFactory(sRender& render) : mRender(render) {}
    s32 createDevice(const void*) override {
        mRender.mpDevice = new Device();
        return DeviceResult::kOk;
    }

private:
    sRender& mRender;
};

// What the unit manager and the areas ask of the render side, answered from the recorders.
class sRender::Services final : public RenderServices {
public:
    DrawSelection getDrawSelection(const cDraw* recorder) const override {
        DrawSelection selection;
        selection.passBits = static_cast<u16>(recorder->mPass);
        selection.modeMask = recorder->mDrawModeMask;
        selection.modeValue = recorder->mDrawModeValue;
        selection.view = recorder->mView;
        return selection;
    }
    // The stand-in has no render targets.
    u32 getViewTargetSizeWord(const cDraw*) const override { return 0; }
    void splitContexts(cDraw* parent, cDraw** subContexts, u32 count) override {
        count = count > 16 ? 16 : count;
        for (u32 i = 0; i < count; ++i) {
            mContexts[i].mContextIndex = i;
            subContexts[i] = &mContexts[i];
        }
        cDraw::splitContexts(parent, mContexts, count);
    }
    // The stand-in records no commands: nothing goes back into the parent.
    void mergeContexts(cDraw*, cDraw* const*, u32) override {}
    // The primitive system's group bracket; the sub-contexts, when given, take all 16 lists.
    void beginPrimGroup(cDraw* recorder, cDraw* const* subContexts, u32 count, u32 flag) override {
        if (sPrimitive* primitive = sPrimitive::spInstance)
            primitive->pushGroup(recorder, nullptr, subContexts && count, static_cast<u8>(flag));
    }
    void endPrimGroup(cDraw* recorder, cDraw* const* subContexts, u32 count) override {
        if (sPrimitive* primitive = sPrimitive::spInstance)
            primitive->drawGroup(recorder, subContexts, subContexts ? count : 0);
    }
    const char* getShaderPlatformName() const override { return sShader2::getPlatformName(-1); }

private:
    cDraw mContexts[16];
};

sRender::sRender() {
    spInstance = this;
    // Any thread may hand objects to the deferred-release list.
    setThreadSafe(true);
    mpServices = new Services();
    setRenderServices(mpServices);
    s32 width = Resolution != 0 ? 1280 : 640;
    s32 height = Resolution != 0 ? 768 : 480;
    mScreenSize = {width, height};
    mPresentRect = {0, 0, width, height};
    mWindowSize[0] = width;
    mWindowSize[1] = height;
    if (sApp* app = sApp::spInstance) {
        DeviceFactory factory(*this);
        app->createDeviceOnUIThread(&factory, nullptr);
    }
}

sRender::~sRender() {
    reset();
    if (renderServices() == mpServices)
        setRenderServices(nullptr);
    delete mpServices;
    delete mpDevice;
    if (spInstance == this)
        spInstance = nullptr;
}

void sRender::move() {
    {
        port::ScopedLock handOver(mRenderLock);
        gRenderFrame.fetch_add(1, std::memory_order_relaxed);
    }
    recordFrame();
    flushDeferredReleases();
}

void sRender::recordFrame() {
    cDraw& draw = mDraw;
    draw.beginFrame();
    draw.setPass(0, false);
    draw.mPass &= 0x1Fu;
    sUnit* units = sUnit::mpInstance;

    draw.pushTag(1, "Common");
    if (units != nullptr)
        units->draw(&draw);
    draw.popTag();

    sCamera* camera = sCamera::spInstance;
    if (camera != nullptr)
        camera->drawViewports(&draw, &mPrimaryScene, 0);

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
    if (services != nullptr)
        services->endPrimGroup(&draw, nullptr, 0);
    draw.popTag();
}

void sRender::reset() {
    std::vector<nDraw::Resource*> all;
    {
        cSystemLock guard(*this);
        all.swap(mDeferred);
    }
    // Outside the lock: a destructor may release (and so defer) further objects.
    for (nDraw::Resource* resource : all)
        delete resource;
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

void sRender::checkResult(s32 result, const char* expression) {
    if (result == DeviceResult::kOk)
        return;
    if (result == DeviceResult::kOutOfMemory)
        fatalError("ERR08 : Memory overrun.");
    if (result == DeviceResult::kInvalidCall)
        fatalError("ERR09 : Unsupported function.");
    PORT_LOG_ERROR("render", "%s: %s", resultName(result), expression ? expression : "");
}

void sRender::setScreenMode(bool fullScreen, s32 width, s32 height, bool force) {
    sApp* app = sApp::spInstance;
    if (mpDevice != nullptr && app != nullptr) {
        s32 level = app->testCooperativeLevelOnUIThread(mpDevice);
        if (level == DeviceResult::kDeviceLost && !force)
            return;
    }
    if (fullScreen && !mAllowFullScreen)
        fullScreen = false;
    mWindowSize[0] = width;
    mWindowSize[1] = height;
    mResetPending = true;
    if (fullScreen != mFullScreen || force)
        mModeChangePending = true;
    mWantedFullScreen = fullScreen;
}

void sRender::applyDeviceChanges() {
    if (!mResetPending)
        return;
    sApp* app = sApp::spInstance;
    if (mpDevice != nullptr && app != nullptr) {
        if (app->testCooperativeLevelOnUIThread(mpDevice) == DeviceResult::kDeviceLost)
            return;
        PresentParameters present{mWantedFullScreen, mWindowSize[0], mWindowSize[1]};
        app->resetDeviceOnUIThread(mpDevice, &present);
    }
    mFullScreen = mWantedFullScreen;
    mScreenSize = {mWindowSize[0], mWindowSize[1]};
    mPresentRect = {0, 0, mWindowSize[0], mWindowSize[1]};
    mResetPending = false;
    mModeChangePending = false;
    ++mResetCount;
}

void sRender::repaint() {
    while (!mRenderLock.tryEnter()) {
        if (sApp::spInstance == nullptr)
            return;
        sApp::spInstance->serviceUIRequests();
        port::sleepMs(0);
    }
    mRenderLock.leave();
}

u32 currentRenderFrame() {
    return gRenderFrame.load(std::memory_order_relaxed);
}

s32 sShader2::getPlatform() {
    return 2;
}

u16 sShader2::previousViewConstantCount() {
    return 48;
}

const char* sShader2::getPlatformName(s32 platform) {
    if (platform == -1)
        platform = getPlatform();
    switch (platform) {
    case 0:
    case 1:
    case 2:
        return "DX9";
    case 3:
        return "DX10";
    case 4:
        return "DX101";
    case 5:
        return "DX11";
    case 6:
        return "X360";
    case 7:
        return "PS3";
    case 9:
        return "VITA";
    default:
        return "Undefined";
    }
}
