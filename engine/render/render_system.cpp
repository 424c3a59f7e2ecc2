/*
 * Builds and takes down the render system and ties it to the application. Construction publishes
 * the instance, then one Services object as both render services and display hooks, then a
 * UIDevice for calls made on the window thread; the destructor withdraws the services before
 * deleting them. A change of display mode only stores the wanted size and raises flags here; the
 * window follows when those flags are applied and UIDevice::reset() runs. Result codes are checked
 * here as well, and shader platforms named.
 */
#include "engine/render/render_system.h"

#include "engine/app/app_shell.h"
#include "engine/app/display_hooks.h"
#include "engine/app/primitive_system.h"
#include "engine/app/render_services.h"
#include "engine/core/fatal.h"
#include "port/sys/log.h"
#include "port/window/window_system.h"

DV_DEFINE_CLASS(sRender)

sRender* sRender::spInstance = nullptr;

// The device the window thread creates, resets and tests for the render system.
class sRender::UIDevice final : public UIThreadDeviceFactory, public UIThreadDevice {
public:
    // There is nothing to create, so the parameter is ignored and may be null.
    s32 createDevice(const void*) override { return port::gpu::kOk; }
    // Applies the window mode of the parameters to the main window.
    s32 reset(const void* presentParameters) override {
        const auto* p = static_cast<const port::gpu::PresentParameters*>(presentParameters);
        sApp* app = sApp::spInstance;
        if (app == nullptr || app->windowSystem() == nullptr)
            return port::gpu::kOk;
        app->windowSystem()->setFullScreen(app->mainWindow(), !p->windowed,
                                           static_cast<s32>(p->backBufferWidth),
                                           static_cast<s32>(p->backBufferHeight));
        return port::gpu::kOk;
    }
    s32 testCooperativeLevel() override { return port::gpu::kOk; }
};

// What the unit manager, the areas and the application shell ask of the render side.
class sRender::Services final : public RenderServices, public DisplayHooks {
public:
    explicit Services(sRender& render) : mRender(render) {}

    DrawSelection getDrawSelection(const cDraw* recorder) const override {
        DrawSelection selection;
        selection.passBits = static_cast<u16>(recorder->mPass);
        selection.modeMask = recorder->mDrawModeMask;
        selection.modeValue = recorder->mDrawModeValue;
        selection.view = recorder->mView;
        return selection;
    }
    // No render targets yet.
    u32 getViewTargetSizeWord(const cDraw*) const override { return 0; }
    // Lends out the 16 recorders this object owns; each split uses the same ones again, so earlier
    // pointers then refer to reused recorders. With a count of 20 only the first 16 entries of
    // subContexts are filled.
    void splitContexts(cDraw* parent, cDraw** subContexts, u32 count) override {
        count = count > 16 ? 16 : count;
        for (u32 i = 0; i < count; ++i) {
            mContexts[i].mContextIndex = i;
            subContexts[i] = &mContexts[i];
        }
        cDraw::splitContexts(parent, mContexts, count);
    }
    // The recorders keep no commands yet: nothing goes back into the parent.
    void mergeContexts(cDraw*, cDraw* const*, u32) override {}
    // The primitive system's group bracket; the sub-contexts, when given, take all 16 lists.
    void beginPrimGroup(cDraw* recorder, cDraw* const* subContexts, u32 count, u32 flag) override {
        if (sPrimitive* primitive = sPrimitive::spInstance)
            primitive->pushGroup(recorder, nullptr, subContexts && count, static_cast<u8>(flag));
    }
    // Without sub-contexts the count is passed as 0, so it never goes with a null array.
    void endPrimGroup(cDraw* recorder, cDraw* const* subContexts, u32 count) override {
        if (sPrimitive* primitive = sPrimitive::spInstance)
            primitive->drawGroup(recorder, subContexts, subContexts ? count : 0);
    }
    const char* getShaderPlatformName() const override { return sShader2::getPlatformName(-1); }

    void toggleFullScreen() override {
        mRender.setDisplayMode(!mRender.mFullScreen, mRender.mBackBufferSize, false);
    }
    void applyDisplayChanges() override { mRender.applyDisplayChanges(); }
    void repaint() override { mRender.repaint(); }
    void checkResult(s32 result, const char* expression) override {
        sRender::checkResult(result, expression);
    }
    bool isFullScreen() const override { return mRender.mFullScreen; }
    Int2 screenSize() const override { return mRender.mScreenSize; }
    Int4 presentRect() const override { return mRender.mPresentRect; }
    u32 renderFrame() const override { return currentRenderFrame(); }
    void deferRelease(nDraw::Resource* resource) override { sRender::deferRelease(resource); }

private:
    // The render system owns this object and deletes it in its destructor, so the reference
    // outlives its use.
    sRender& mRender;
    cDraw mContexts[16];
};

// The flags value 2 has neither 0x08 nor 0x200 set, which gives a present interval of 0 and
// gamma-correct reads. The arenas get 2 MiB for commands, 4 MiB for vertices and 1 MiB for
// indices.
sRender::sRender() : sRender(2, 2097152, 2097152, 4194304, 1048576, 2, 0, 574) {}

sRender::sRender(u32 flags, u32 commandArenaSize, u32, u32 vertexArenaSize, u32 indexArenaSize, u32 hdr,
                 u32 antiAlias, u32 sceneAttribute) {
    mHDR = hdr;
    mAntiAlias = antiAlias;
    mSceneAttribute = sceneAttribute;
    construct(flags, commandArenaSize, vertexArenaSize, indexArenaSize);
    // Last: the arenas, the temporary buffers and the rendering thread (render_frame.cpp).
    constructFrameCycle(commandArenaSize, vertexArenaSize, indexArenaSize);
}

void sRender::construct(u32 flags, u32, u32, u32) {
    // Any thread may hand objects to the deferred-release list.
    setThreadSafe(true);
    mCreateFlags = flags;
    mPresentInterval = (flags & 0x08) != 0 ? 1 : 0;
    // This bit works the other way round: set, it turns the feature off.
    mGammaCorrectRead = (flags & 0x200) == 0;
    // Published before the services, because deferRelease() deletes at once while there is no
    // instance.
    spInstance = this;
    const s32 width = Resolution != 0 ? 1280 : 640;
    const s32 height = Resolution != 0 ? 768 : 480;
    mScreenSize = {width, height};
    mBackBufferSize = {width, height};
    mPresentRect = {0, 0, width, height};
    mpServices = new Services(*this);
    setRenderServices(mpServices);
    setDisplayHooks(mpServices);
    mpUIDevice = new UIDevice();
    if (sApp* app = sApp::spInstance)
        app->createDeviceOnUIThread(mpUIDevice, nullptr);
}

sRender::~sRender() {
    // First: the rendering thread ends and the temporary buffers go (render_frame.cpp).
    destroyFrameCycle();
    reset();
    clearDisplayHooks(mpServices);
    // Another owner may have replaced the services since; those must stay.
    if (renderServices() == mpServices)
        setRenderServices(nullptr);
    // Deleted only after the hooks are withdrawn, or they would be left pointing at freed memory.
    delete mpServices;
    delete mpUIDevice;
    if (spInstance == this)
        spInstance = nullptr;
}

UIThreadDevice* sRender::uiDevice() const {
    return mpUIDevice;
}

void sRender::registerProperties(DvPropertyList* list) {
    cSystem::registerProperties(list);
}

// Running out of memory and invalid calls are fatal; other failures are logged and the caller goes
// on.
void sRender::checkResult(s32 result, const char* expression) {
    if (result == port::gpu::kOk)
        return;
    if (result == port::gpu::kOutOfMemory || result == port::gpu::kOutOfVideoMemory)
        fatalError("ERR08 : Memory overrun.");
    if (result == port::gpu::kInvalidCall)
        fatalError("ERR09 : Unsupported function.");
    PORT_LOG_ERROR("render", "%d : %s", result, expression ? expression : "");
}

void sRender::setDisplayMode(bool fullScreen, Int2 backBufferSize, bool force) {
    changeMode(fullScreen, backBufferSize, force);
}

// Returns false with nothing changed if the device is lost and `force` is off. Otherwise the size
// flag is raised even for an equal size, while the full-screen flag needs a real change or
// `force`.
bool sRender::changeMode(bool fullScreen, Int2 backBufferSize, bool force) {
    sApp* app = sApp::spInstance;
    if (mpUIDevice != nullptr && app != nullptr) {
        const s32 level = app->testCooperativeLevelOnUIThread(mpUIDevice);
        if (level == port::gpu::kDeviceLost && !force)
            return false;
    }
    mBackBufferSize = backBufferSize;
    mScreenSize = backBufferSize;
    mChangeFlags |= kChangeSize;
    // Must come before the comparison: with full screen not allowed, a windowed system asked for
    // it sees no change and, without `force`, raises only the size flag.
    if (fullScreen && !mFullScreenAllowed)
        fullScreen = false;
    if (fullScreen != mFullScreen || force) {
        mFullScreen = fullScreen;
        mChangeFlags |= kChangeFullScreen;
    }
    return true;
}

s32 sShader2::getPlatform() {
    return 2;
}

u16 sShader2::previousViewConstantCount() {
    return 48;
}

// A platform of -1 stands for the current one: it becomes 2 and gives "DX9". Values without a
// case, such as 8, give "Undefined". The strings are literals, so the pointer stays valid.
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
