/*
 * Sets up the render system and turns option changes into pending work. Construction runs
 * setupDevice first, which measures the window, lists modes and capabilities and has the window
 * thread create the device; then it reserves the command buffers and starts the frame cycle. Most
 * display and scene setters store a value and raise a bit in mChangeFlags, without touching the
 * device; applyDisplayChanges later reads those bits and does the release, reset and restore in
 * one go. Two nested helpers reach back into the same object: UIDevice for calls that belong on
 * the window thread, Services for what the rest of the engine asks. Destruction undoes this in a
 * fixed order, with the rendering thread first and the device after everything made from it.
 */
#include "engine/render/execution/render_system.h"

#include "engine/app/shell/app_shell.h"
#include "engine/app/shell/display_hooks.h"
#include "engine/app/shell/main_system.h"
#include "engine/app/shell/render_services.h"
#include "engine/core/memory/allocator.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/system/dv_registry.h"
#include "engine/core/system/fatal.h"
#include "engine/render/device/gpu_buffer.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/execution/view_system_hooks.h"
#include "engine/render/shader/shader_system.h"
#include "port/sys/clock.h"
#include "port/sys/page_memory.h"
#include "port/window/window_system.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

DV_DEFINE_CLASS(sRender)

sRender* sRender::spInstance = nullptr;

namespace {

// What the window thread needs to create the device.
struct RenderCreateDeviceParameters {
    u32 adapter;
    u32 deviceType;
    u32 focusWindow;
    u32 behaviorFlags;
    // Points at a local of setupDevice, so it is valid only until that call returns.
    port::gpu::PresentParameters* presentParameters;
};

// 0 -> immediate, 1 to 3 -> one vertical blank (values above 3 count as 0).
u32 presentationIntervalOf(u32 interval) {
    return interval == 0 || interval > 3 ? port::gpu::kPresentIntervalImmediate
                                         : port::gpu::kPresentIntervalOne;
}

// "%.2fHz" without the locale.
void formatRefreshText(f32 rate, char (&text)[16]) {
    // Three bytes are held back for "Hz" and its terminator, leaving 13 for the number: a rate of
    // 60 becomes "60.00" and then "60.00Hz".
    auto result = std::to_chars(text, text + sizeof text - 3, rate, std::chars_format::fixed, 2);
    if (result.ec != std::errc()) {
        // A number that does not fit gives an empty text, not a cut one.
        text[0] = '\0';
        return;
    }
    // Copies three bytes because the literal's terminating zero closes the text.
    std::memcpy(result.ptr, "Hz", 3);
}

// "%dx%d".
void formatResolutionText(s32 width, s32 height, char (&text)[64]) {
    // An s32 needs at most 11 characters, so neither conversion can reach its limit and the error
    // codes need no test. 1280 by 720 gives "1280x720".
    char* end = std::to_chars(text, text + 30, width).ptr;
    *end++ = 'x';
    // The limit of 62 keeps a byte free for the terminator written next.
    end = std::to_chars(end, text + 62, height).ptr;
    *end = '\0';
}

// The position of `text` in a choice list ending with a null name; -1 when absent.
s32 choicePosition(const sApp::Item::Choice* choices, u32 capacity, const char* text) {
    // Returns the index in the table, not the choice's value. The capacity bound matters while
    // enumerateDisplayModes is still filling a table: it passes the number of entries written so
    // far, as no terminator stands there yet.
    for (u32 i = 0; i < capacity && choices[i].name != nullptr; ++i)
        if (std::strcmp(choices[i].name, text) == 0)
            return static_cast<s32>(i);
    return -1;
}

// Counts the entries before the null name. The setters compare an incoming index with it, so the
// terminator itself can't be chosen.
u32 choiceCount(const sApp::Item::Choice* choices, u32 capacity) {
    u32 count = 0;
    while (count < capacity && choices[count].name != nullptr)
        ++count;
    return count;
}

// The values are the cases buildAntiAliasChoices switches on for mHDR; the two must change
// together.
constexpr sApp::Item::Choice kHDRChoices[] = {{"NONE", 0}, {"DEFAULT", 1}, {"FLOAT", 2}, {nullptr, 0}};
constexpr sApp::Item::Choice kAltAntiAliasChoices[] = {
    {"NONE", 0}, {"FXAA", 1}, {"FXAA3", 2}, {"FXAA3HQ", 3}, {nullptr, 0}};
// The values index kRatio in screenSizeFor, so a new aspect needs a row there and a higher limit
// in setAspect.
constexpr sApp::Item::Choice kAspectChoices[] = {
    {"DEFAULT", 0}, {"4:3", 1}, {"16:9", 2}, {"16:10", 3}, {nullptr, 0}};
constexpr sApp::Item::Choice kDeferredLightingLightChoices[] = {
    {"MONOCHROME_SPECULAR", 0}, {"APPROXIMATE_SPECULAR", 1}, {"SEPARATE_SPECULAR", 2}, {nullptr, 0}};
constexpr sApp::Item::Choice kDeferredLightingHDRChoices[] = {
    {"INTEGER", 0}, {"FLOAT", 1}, {"FLOAT_PRECISION", 2}, {"INTEGER_LOG", 3}, {nullptr, 0}};

// Gate for the options that make sense only when full screen is permitted. The cast is unchecked:
// the property's owner has to be an sRender.
bool renderFullScreenAllowed(DvObject* owner) {
    return static_cast<sRender*>(owner)->isFullScreenAllowed();
}

} // namespace

// The device the window thread creates, resets and tests for the render system.
class sRender::UIDevice final : public UIThreadDeviceFactory, public UIThreadDevice {
public:
    explicit UIDevice(sRender& render) : mRender(render) {}

    // Takes the RenderCreateDeviceParameters block that setupDevice fills; the interface passes it
    // untyped, so both sides must agree on the struct.
    s32 createDevice(const void* parameters) override {
        const auto* p = static_cast<const RenderCreateDeviceParameters*>(parameters);
        if (p == nullptr || mRender.mpCore == nullptr)
            return port::gpu::kInvalidCall;
        // Starts null, so a creation that hands out no device leaves mpDevice null, which is what
        // setupDevice tests afterwards.
        port::gpu::Device* device = nullptr;
        const s32 result = mRender.mpCore->createDevice(p->adapter, p->deviceType, p->focusWindow,
                                                        p->behaviorFlags, p->presentParameters, &device);
        mRender.mpDevice = device;
        return result;
    }
    // Resets the device and gives the main window the mode of the parameters.
    s32 reset(const void* presentParameters) override {
        // The interface hands the block over as const, while the device's reset takes it as
        // writable.
        auto* p = static_cast<port::gpu::PresentParameters*>(const_cast<void*>(presentParameters));
        if (mRender.mpDevice != nullptr) {
            // A failed reset returns before the window is touched, so the window keeps the mode it
            // had. The caller gets the device's own result code.
            const s32 result = mRender.mpDevice->reset(p);
            if (!port::gpu::succeeded(result))
                return result;
        }
        // Reached without a device too: the window then still takes the size and style from the
        // parameters.
        sApp* app = sApp::spInstance;
        if (app != nullptr && app->windowSystem() != nullptr)
            app->windowSystem()->setFullScreen(app->mainWindow(), !p->windowed,
                                               static_cast<s32>(p->backBufferWidth),
                                               static_cast<s32>(p->backBufferHeight));
        return port::gpu::kOk;
    }
    // With no device there is nothing to be lost, so success is reported.
    s32 testCooperativeLevel() override {
        return mRender.mpDevice != nullptr ? mRender.mpDevice->testCooperativeLevel() : port::gpu::kOk;
    }

private:
    sRender& mRender;
};

// What the unit manager, the areas and the application shell ask of the render side.
class sRender::Services final : public RenderServices, public DisplayHooks {
public:
    explicit Services(sRender& render) : mRender(render) {}

    // A snapshot of the recorder's filters at the time of the call. Note the pairing: passBits
    // takes the view mask, while view takes the draw mode.
    DrawSelection getDrawSelection(const cDraw* recorder) const override {
        DrawSelection selection;
        selection.passBits = recorder->mViewMask;
        selection.modeMask = recorder->mUnitFilterMask;
        selection.modeValue = recorder->mUnitFilterValue;
        selection.view = recorder->mDrawMode;
        return selection;
    }
    // The size word of the bound colour target (of the depth target without one).
    u32 getViewTargetSizeWord(const cDraw* recorder) const override {
        // Drops bit 31 and keeps the rest: 0x82D00500 comes back as 0x02D00500.
        return recorder->mTarget.size & 0x7FFFFFFFu;
    }
    // Lends out this object's own contexts; the caller receives pointers and must not free them.
    // Each split hands out the same contexts from index 0, so a second split reuses those of the
    // first. A request for 20 is cut to 16, and the caller's entries 16 to 19 are left as they
    // were.
    void splitContexts(cDraw* parent, cDraw** subContexts, u32 count) override {
        count = count > kContexts ? kContexts : count;
        for (u32 i = 0; i < count; ++i)
            subContexts[i] = &mpContexts[i];
        parent->splitContexts(mpContexts.get(), count);
    }
    // Ignores the caller's array and merges the pool from index 0, so the count must be the one
    // given to splitContexts. Both cut it to the same limit, which keeps an oversized request
    // consistent.
    void mergeContexts(cDraw* parent, cDraw* const*, u32 count) override {
        parent->mergeContexts(mpContexts.get(), count > kContexts ? kContexts : count);
    }
    // The primitive system's group bracket; the sub-contexts, when given, take all 16 lists.
    void beginPrimGroup(cDraw* recorder, cDraw* const* subContexts, u32 count, u32 flag) override {
        // The hook learns only whether there are sub-contexts: a null array or a zero count both
        // read as none. Without a view system the call does nothing.
        if (ViewSystemHooks* view = viewSystemHooks())
            view->pushPrimGroup(recorder, subContexts && count, static_cast<u8>(flag));
    }
    void endPrimGroup(cDraw* recorder, cDraw* const* subContexts, u32 count) override {
        // The count is forced to zero when the array is null, so the hook never gets a count
        // without an array to go with it.
        if (ViewSystemHooks* view = viewSystemHooks())
            view->drawPrimGroup(recorder, subContexts, subContexts ? count : 0);
    }
    const char* getShaderPlatformName() const override { return sShader2::platformName(-1); }

    // Flips the current mode and keeps the back buffer size. Not forced, so the request is dropped
    // while the device is lost; otherwise it takes effect at the next applyDisplayChanges.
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
    // Size of the context pool and the limit used by both splitContexts and mergeContexts.
    static constexpr u32 kContexts = 16;
    sRender& mRender;
    // One after another, as the split wants them.
    std::unique_ptr<cDraw[]> mpContexts{new cDraw[kContexts]};
};

// With these numbers each of the two command buffers starts at 1048576 bytes, half of 2097152, and
// each index buffer holds 524288 16-bit indices. Flags of 2 leave bits 0x08, 0x80 and 0x200 clear:
// no wait for vertical blank by default, a rendering thread allowed, gamma-correct reads on.
sRender::sRender() : sRender(2, 2097152, 2097152, 4194304, 1048576, 2, 0, 574) {}

sRender::sRender(u32 flags, u32 commandArenaSize, u32, u32 vertexArenaSize, u32 indexArenaSize, u32 hdr,
                 u32 antiAlias, u32 sceneAttribute) {
    // The scene settings come before construct: setupDevice builds the anti-alias choices from
    // mHDR, and would build them for another format if it were set later.
    mHDR = hdr;
    mAntiAlias = antiAlias;
    mSceneAttribute = sceneAttribute;
    construct(flags, commandArenaSize, vertexArenaSize, indexArenaSize);
    // Last: the temporary buffers and the rendering thread (render_frame.cpp).
    constructFrameCycle(vertexArenaSize, indexArenaSize);
}

void sRender::construct(u32 flags, u32 commandArenaSize, u32, u32) {
    // Any thread may hand objects to the deferred-release list.
    setThreadSafe(true);
    mFrameTimer.init(false);
    mCreateFlags = flags;
    // Bit 0x08 merely sets the default here; setupDevice passes it as the fallback when it reads
    // VSYNC from the registry.
    mPresentInterval = (flags & 0x08) != 0 ? 1 : 0;
    mGammaCorrectRead = (flags & 0x200) == 0;
    spInstance = this;
    // One object serves both hook interfaces. It is owned here and deleted by the destructor once
    // both registrations are gone.
    mpServices = new Services(*this);
    setRenderServices(mpServices);
    setDisplayHooks(mpServices);
    // Needed before setupDevice, which creates the device through this object.
    mpUIDevice = new UIDevice(*this);

    setupDevice(flags);

    // The requested size covers both parities, so each buffer gets half. This is the size
    // committed at first, not the limit of growth.
    mDrawBufferSize = commandArenaSize / 2;
    mDrawBufferPt.store(0, std::memory_order_relaxed);
    // Each buffer reserves the address space of its cap and commits its first size: a frame that
    // needs more commits more without moving what keys already point at.
    const s32 capMiB = globalRegistry().readInt("GRAPHICS", "CommandMemoryMiB", kCommandMemoryCapMiB);
    // A registry value of zero or less falls back to the default, and the clamp keeps the rest
    // between 1 MiB and the maximum. The shift turns MiB into bytes: 64 becomes 67108864.
    const u64 cap = u64{std::clamp<u32>(capMiB > 0 ? static_cast<u32>(capMiB) : kCommandMemoryCapMiB, 1,
                                        kCommandMemoryCapMaxMiB)}
                    << 20;
    const u64 page = port::pageSize();
    // Rounds the first commit up to whole pages. With 4096-byte pages, 1048576 stays as it is and
    // 1048577 would become 1052672.
    const u64 first = (u64{mDrawBufferSize} + page - 1) / page * page;
    // The cap is never below the first commit, so that commit always fits in the reservation. A
    // size of zero gives a cap of zero and no buffers at all.
    mDrawBufferCap = mDrawBufferSize != 0 ? static_cast<u32>(std::max(cap, first)) : 0;
    for (u8*& buffer : mpDrawBuffer) {
        buffer = mDrawBufferCap != 0 ? static_cast<u8*>(port::reservePages(mDrawBufferCap)) : nullptr;
        // When the first commit fails the reservation is handed back and the pointer cleared;
        // allocCommandMemory then returns null for that parity and does not write to uncommitted
        // pages.
        if (buffer != nullptr && !port::commitPages(buffer, static_cast<size_t>(first))) {
            port::releasePages(buffer, mDrawBufferCap);
            buffer = nullptr;
        }
    }
    // One counter describes both buffers, as growCommandMemory extends them together from this
    // point. It must stay a whole number of pages, because growth commits from exactly this
    // offset.
    mDrawBufferCommitted.store(static_cast<u32>(first), std::memory_order_relaxed);
    mFrameKeyCount[0] = mFrameKeyCount[1] = 0;
    // After setupDevice, which has filled the adapter description and the choice tables used here.
    // Without an application shell no options are registered.
    if (sApp* app = sApp::spInstance) {
        app->setCategoryInfo(sApp::Item::GROUP_GRAPHICS | sApp::Item::GROUP_DISPLAY, mAdapterDescription);
        registerOptions();
    }
}

// The order matters throughout: the thread stops before anything it uses goes, objects made from
// the device go before the device, and the hooks are withdrawn before the object behind them is
// deleted.
sRender::~sRender() {
    // First: the rendering thread ends and the temporary buffers go (render_frame.cpp).
    destroyFrameCycle();
    // The back buffer views are already released by destroyFrameCycle; the additional swap chains
    // follow while the device still exists.
    for (DisplayRecord& display : mDisplay) {
        if (display.pSwapChain != nullptr)
            display.pSwapChain->release();
        display.pSwapChain = nullptr;
    }
    // Deletes whatever the releases above put on the deferred list, while there is still a device
    // for the destructors to work with.
    reset();
    if (mpDevice != nullptr) {
        // The device is detached from the sink first, and the sink itself is destroyed only after
        // the device has been released, so the device never holds a pointer to a dead sink.
        mpDevice->setPresentSink(nullptr);
        mpDevice->release();
        mpDevice = nullptr;
    }
    if (mpCore != nullptr) {
        mpCore->release();
        mpCore = nullptr;
    }
    mpPresentSink.reset();
    for (u8*& buffer : mpDrawBuffer) {
        // The size is the one reserved, not the part committed, so mDrawBufferCap must not change
        // while the buffers live.
        if (buffer != nullptr)
            port::releasePages(buffer, mDrawBufferCap);
        buffer = nullptr;
    }
    clearDisplayHooks(mpServices);
    // Cleared only if this object is still the registered one; a replacement installed by someone
    // else stays in place.
    if (renderServices() == mpServices)
        setRenderServices(nullptr);
    delete mpServices;
    delete mpUIDevice;
    if (spInstance == this)
        spInstance = nullptr;
}

// Converts to the interface here, where UIDevice is a complete type; resetThroughWindowThread sees
// it through this call.
UIThreadDevice* sRender::uiDevice() const {
    return mpUIDevice;
}

// Asks for the device's state on the window thread when there is a shell, and directly otherwise.
// No device counts as fine, so mode changes are still recorded before one exists.
s32 sRender::queryCooperativeLevel() {
    if (mpDevice == nullptr)
        return port::gpu::kOk;
    if (sApp* app = sApp::spInstance)
        return app->testCooperativeLevelOnUIThread(mpUIDevice);
    return mpUIDevice->testCooperativeLevel();
}

// Each step feeds a later one: the window gives the size, the mode list may adjust it, the
// capabilities decide on vertex processing and the offered anti-aliasing, and then the device is
// created. Back buffer views and the primary scene are not made here; the flags raised at the end
// leave them to the first applyDisplayChanges.
void sRender::setupDevice(u32 createFlags) {
    mpDevice = nullptr;
    mpCore = nullptr;
    {
        cSystemLock guard(*this);
        mDeviceResources.clear();
    }
    mDisplayModeCount = 0;
    const DvRegistry& registry = globalRegistry();
    mSLI = registry.readBool("GRAPHICS", "SLI", false);
    mStereo = registry.readBool("GRAPHICS", "Stereo", false);
    mFullScreenAllowed = true;
    mSkinningBorder = 0;
    mFullScreen = registry.readBool("DISPLAY", "FullScreen", false);
    for (DisplayRecord& display : mDisplay)
        display = DisplayRecord{};
    mDisplayNum = 0;
    const sMain* main = sMain::spInstance;
    // Parallel rendering needs at least two logical processors and bit 0x80 clear. Without an
    // sMain the processor count is unknown and it stays off.
    mParallelRendering = main != nullptr && main->mCPULogicalProcessorNum >= 2 && (createFlags & 0x80) == 0;
    // The registry wins over the creation flag. Either way the result is 0 or 1 here; higher
    // intervals come through setPresentInterval.
    mPresentInterval = registry.readBool("DISPLAY", "VSYNC", mPresentInterval != 0) ? 1 : 0;
    mPresentThreshold = 0;

    sApp* app = sApp::spInstance;
    port::WindowSystem* windows = app != nullptr ? app->windowSystem() : nullptr;
    const u32 mainWindow = app != nullptr ? app->mainWindow() : 0;
    s32 left = 0, top = 0, right = 0, bottom = 0;
    // An empty client rectangle is rejected as well as a missing window, since a back buffer of
    // zero size could not be created from it.
    if (windows != nullptr && mainWindow != 0 && windows->clientRect(mainWindow, left, top, right, bottom) &&
        right > left && bottom > top) {
        mScreenSize = {right - left, bottom - top};
    } else {
        // No window to measure: the size the shell gives its window.
        mScreenSize = {Resolution != 0 ? 1280 : 640, Resolution != 0 ? 768 : 480};
    }
    mFeatureLevel = 2;

    mpCore = port::gpu::createDefaultAdapter();
    if (mpCore == nullptr)
        fatalError("ERR05 : Failed to initialize DirectX9.");
    mD3DAdapter = 0;
    mD3DDeviceType = 1;
    port::gpu::DisplayMode current;
    checkResult(mpCore->getAdapterDisplayMode(mD3DAdapter, &current),
                "mpCore->GetAdapterDisplayMode(mD3DAdapter, &d3ddm)");

    if (mPresentInterval > 3)
        mPresentInterval = 0;
    port::gpu::PresentParameters present;
    present.backBufferFormat = port::gpu::Format::A8R8G8B8;
    present.backBufferCount = 1;
    present.multiSampleType = 0;
    present.swapEffect = port::gpu::SwapEffect::Discard;
    present.deviceWindow = 0;
    present.windowed = !mFullScreen;
    present.enableAutoDepthStencil = false;
    present.autoDepthStencilFormat = port::gpu::Format::D24S8;
    present.flags = 0;
    // Direct3D 9 requires a refresh rate of zero for a windowed device, so the desktop's rate is
    // used for full screen alone.
    present.fullScreenRefreshRate = mFullScreen ? current.refreshRate : 0;
    present.presentationInterval = presentationIntervalOf(mPresentInterval);

    mBackBufferSize = mScreenSize;
    // Set before any search: findDisplayMode ranks the modes by their distance from this rate.
    mRefreshRate = 60.0f;
    enumerateDisplayModes();
    if (mFullScreen) {
        // A full-screen back buffer must have a size the adapter lists, so the window's size is
        // replaced by that of the nearest mode. With an empty list the measured size stays.
        if (const DisplayMode* mode = findDisplayMode(mScreenSize.x, mScreenSize.y)) {
            mBackBufferSize = {static_cast<s32>(mode->width), static_cast<s32>(mode->height)};
            mScreenSize = mBackBufferSize;
        }
    }
    mPresentRect = {0, 0, mScreenSize.x, mScreenSize.y};
    present.backBufferWidth = static_cast<u32>(mBackBufferSize.x);
    present.backBufferHeight = static_cast<u32>(mBackBufferSize.y);

    // Comes before the choices and the version checks below, which read the masks and versions it
    // stores, and before the device's creation, which picks its vertex processing from them.
    readAdapterCaps();
    buildAntiAliasChoices();
    // The high byte is the major version and the low byte the minor: 0x0300 passes, while 0x0201
    // ends with "2.1" in the message.
    if ((mPixelShaderVersion >> 8) < 3)
        fatalError("ERR06 : Unsupported pixel shader version detected. %x.%x", mPixelShaderVersion >> 8,
                   mPixelShaderVersion & 0xFF);
    // A version of zero means the hardware has no vertex shaders. That is accepted, because the
    // device is then created with software vertex processing.
    if (mVertexShaderVersion != 0 && (mVertexShaderVersion >> 8) < 3)
        fatalError("ERR07 : Unsupported vertex shader version detected. %x.%x", mVertexShaderVersion >> 8,
                   mVertexShaderVersion & 0xFF);

    // The device is asked for multithreaded use because the game, rendering and window threads all
    // call it. The FPU flag stops Direct3D 9 from lowering the floating-point precision of the
    // thread that creates it. The block points at locals, so creation has to be complete before
    // this method returns.
    RenderCreateDeviceParameters create{
        mD3DAdapter, mD3DDeviceType, mainWindow,
        port::gpu::Behavior::kMultithreaded | port::gpu::Behavior::kFpuPreserve |
            (mVertexShaderVersion != 0 ? port::gpu::Behavior::kHardwareVertexProcessing
                                       : port::gpu::Behavior::kSoftwareVertexProcessing),
        &present};
    // Without a shell there is no window thread to go through: creation runs right here and its
    // result is checked here.
    if (app != nullptr)
        app->createDeviceOnUIThread(mpUIDevice, &create);
    else
        checkResult(mpUIDevice->createDevice(&create), kCreateDeviceCallText);
    if (mpDevice != nullptr && windows != nullptr) {
        mpPresentSink = port::gpu::createWindowPresentSink(*windows);
        mpDevice->setPresentSink(mpPresentSink.get());
    }

    // Display 0 uses the device's own swap chain, so its pSwapChain stays null; the loops over
    // additional chains start at 1 for that reason.
    mDisplay[0].window = mainWindow;
    mDisplayNum = 1;
    if (app != nullptr && app->isMultiDisplay() && app->subWindow() != 0 && mpDevice != nullptr) {
        // Reuses the main window's parameters, so this has to follow the device's creation. The
        // second window is windowed even when the main one is full screen, which is why its
        // refresh rate is zero.
        present.windowed = true;
        present.deviceWindow = app->subWindow();
        present.fullScreenRefreshRate = 0;
        checkResult(mpDevice->createAdditionalSwapChain(&present, &mDisplay[1].pSwapChain),
                    "getDevice()->CreateAdditionalSwapChain(&d3dpp,&mDisplay[1].pSwapChain)");
        mDisplay[1].window = app->subWindow();
        mDisplayNum = 2;
    }
    if (mFullScreen) {
        // Cleared first so that setFullScreen sees a change; with the value already true it would
        // return at once, and the full-screen bit would never be raised.
        mFullScreen = false;
        setFullScreen(true);
    }
    // Makes the first applyDisplayChanges run a complete pass, which creates the back buffer views
    // and the primary scene.
    mChangeFlags |= kChangeDeviceLost | kChangeSize;
}

// Queries the adapter and stores the answers as versions and bit masks, one mask per colour
// format. It needs mpCore but no device, which lets setupDevice call it before creation.
void sRender::readAdapterCaps() {
    using port::gpu::Format;
    std::memset(mAdapterDescription, 0, sizeof mAdapterDescription);
    port::gpu::AdapterIdentifier id;
    checkResult(mpCore->getAdapterIdentifier(mD3DAdapter, 0, &id),
                "mpCore->GetAdapterIdentifier(mD3DAdapter,0,&id)");
    // Cut to the field's size; the rest of the field is already zero.
    std::memcpy(mAdapterDescription, id.description, strnlen(id.description, sizeof mAdapterDescription - 1));

    port::gpu::Caps caps;
    checkResult(mpCore->getDeviceCaps(mD3DAdapter, mD3DDeviceType, &caps),
                "mpCore->GetDeviceCaps(adapter,devicetype,&caps)");
    // Direct3D packs a shader-type marker into the upper half of the word: 0xFFFE0300 is reduced
    // to 0x0300, version 3.0.
    mVertexShaderVersion = static_cast<u16>(caps.vertexShaderVersion & 0xFFFF);
    mPixelShaderVersion = static_cast<u16>(caps.pixelShaderVersion & 0xFFFF);
    // Until this is set, setGammaRamp does nothing.
    mCapsValid = true;

    // The position in this array is the index into every mask array below and fixes which member
    // each result goes to.
    const Format colours[3] = {Format::A8R8G8B8, Format::A16B16G16R16F, Format::A2B10G10R10};
    const auto supports = [&](Format format, bool windowed, u32 samples, u32* levels) {
        return mpCore->checkDeviceMultiSampleType(mD3DAdapter, mD3DDeviceType, format, windowed, samples,
                                                  levels) == port::gpu::kOk;
    };
    // All bits start set because each window mode is ANDed in. A sample count survives only if it
    // works both windowed and full screen: 2, 4 and 8 in one mode (14) and 2 and 4 in the other
    // (6) leave 6.
    u32 msaa[3] = {~0u, ~0u, ~0u};
    u32 csaa[3] = {~0u, ~0u, ~0u};
    // For other adapters modeCsaa stays zero, so the AND at the end of the loop clears the
    // coverage masks.
    const bool coverage = id.vendorId == 0x10DE;
    for (bool windowed : {false, true}) {
        u32 modeMsaa[3] = {};
        // The bit for a sample count is the count itself, which is why buildAntiAliasChoices tests
        // 2, 4 and 8. The depth format is asked first: a colour target can't use a count that its
        // depth buffer lacks.
        for (u32 samples : {2u, 4u, 8u, 16u}) {
            if (!supports(Format::D24S8, windowed, samples, nullptr))
                continue;
            for (u32 c = 0; c < 3; ++c)
                if (supports(colours[c], windowed, samples, nullptr))
                    modeMsaa[c] |= samples;
        }
        u32 modeCsaa[3] = {};
        if (coverage) {
            const struct {
                // The bits stand in the order of the four CSAA names in buildAntiAliasChoices,
                // where bit 1 is the first name and bit 8 the last.
                u32 samples, level, bit;
            } entries[] = {{4, 2, 1}, {8, 0, 2}, {4, 4, 4}, {8, 2, 8}};
            for (const auto& entry : entries) {
                if (!supports(Format::D24S8, windowed, entry.samples, nullptr))
                    continue;
                for (u32 c = 0; c < 3; ++c) {
                    u32 levels = 0;
                    // Quality levels count from zero, so level 4 exists only when at least 5
                    // levels are reported.
                    if (supports(colours[c], windowed, entry.samples, &levels) && levels > entry.level)
                        modeCsaa[c] |= entry.bit;
                }
            }
        }
        for (u32 c = 0; c < 3; ++c) {
            msaa[c] &= modeMsaa[c];
            csaa[c] &= modeCsaa[c];
        }
    }
    mMsaaMaskRGBA8 = msaa[0];
    mMsaaMaskFloat16 = msaa[1];
    mMsaaMaskRGB10A2 = msaa[2];
    mCsaaMaskRGBA8 = static_cast<u16>(csaa[0]);
    mCsaaMaskFloat16 = static_cast<u16>(csaa[1]);
    mCsaaMaskRGB10A2 = csaa[2];

    const auto format = [&](u32 usage, port::gpu::ResourceType type, Format f) {
        return mpCore->checkDeviceFormat(mD3DAdapter, mD3DDeviceType, Format::X8R8G8B8, usage, type, f) ==
               port::gpu::kOk;
    };
    using port::gpu::ResourceType;
    namespace Usage = port::gpu::Usage;
    mVertexTextureFormats = 0;
    const struct {
        Format format;
        u32 bit;
    } vertexTextures[] = {{Format::R32F, 4}, {Format::A32B32G32R32F, 8}, {Format::A16B16G16R16F, 2}};
    for (const auto& entry : vertexTextures)
        if (format(Usage::kQueryVertexTexture, ResourceType::Texture, entry.format))
            mVertexTextureFormats |= entry.bit;
    if (format(0, ResourceType::Surface, Format::R2VB))
        mVertexTextureFormats |= 0x10;

    // A format gets its bit only if it can be a render target and can also be blended into after
    // the pixel shader. buildAntiAliasChoices reads bits 4 and 2 to decide whether an HDR format
    // is usable.
    mBlendTargetFormats = 0;
    const struct {
        Format format;
        u32 bit;
    } targets[] = {{Format::A8R8G8B8, 1}, {Format::A2B10G10R10, 4}, {Format::A16B16G16R16F, 2}};
    for (const auto& entry : targets)
        if (format(Usage::kRenderTarget, ResourceType::Surface, entry.format) &&
            format(Usage::kRenderTarget | Usage::kQueryPostPixelShaderBlending, ResourceType::Texture,
                   entry.format))
            mBlendTargetFormats |= entry.bit;
}

// Rebuilds the list in place for the current HDR mode; setHDR calls it again since another target
// format may support other sample counts. The chosen mAntiAlias is not changed here.
void sRender::buildAntiAliasChoices() {
    u32 msaa = 0;
    u32 csaa = 0;
    switch (mHDR) {
    case 0:
        msaa = mMsaaMaskRGBA8;
        csaa = mCsaaMaskRGBA8;
        break;
    case 1:
        // If the adapter can't blend into the HDR format, the masks of the 8-bit format apply
        // instead.
        msaa = (mBlendTargetFormats & 4) != 0 ? mMsaaMaskRGB10A2 : mMsaaMaskRGBA8;
        csaa = (mBlendTargetFormats & 4) != 0 ? mCsaaMaskRGB10A2 : mCsaaMaskRGBA8;
        break;
    case 2:
        msaa = (mBlendTargetFormats & 2) != 0 ? mMsaaMaskFloat16 : mMsaaMaskRGBA8;
        csaa = (mBlendTargetFormats & 2) != 0 ? mCsaaMaskFloat16 : mCsaaMaskRGBA8;
        break;
    default:
        break;
    }
    u32 count = 0;
    const auto add = [&](const char* name, u32 value) { mAntiAliasChoices[count++] = {name, value}; };
    add("NONE", 0);
    // With coverage modes available they take the place of MSAA8X. Their values continue after the
    // plain ones, from 4 to 7: a mask of 5 adds CSAA8X as 4 and CSAA16X as 6.
    if (csaa != 0) {
        if (msaa & 2)
            add("MSAA2X", 1);
        if (msaa & 4)
            add("MSAA4X", 2);
        const char* names[4] = {"CSAA8X", "CSAA8XQ", "CSAA16X", "CSAA16XQ"};
        for (u32 i = 0; i < 4; ++i)
            if (csaa & (1u << i))
                add(names[i], 4 + i);
    } else if (msaa != 0) {
        if (msaa & 2)
            add("MSAA2X", 1);
        if (msaa & 4)
            add("MSAA4X", 2);
        if (msaa & 8)
            add("MSAA8X", 3);
    }
    // Fills the rest of the table, which both terminates it and wipes entries left by a longer
    // earlier list. At most 7 entries are ever used, so a terminator is certain.
    while (count < 10)
        mAntiAliasChoices[count++] = {nullptr, 0};
}

// Fills the mode table, then derives two lists of distinct texts from it. The choices point at
// texts inside mDisplayModes, so the table must be neither moved nor refilled without rebuilding
// them.
void sRender::enumerateDisplayModes() {
    mDisplayModeCount = 0;
    const u32 count = mpCore->getAdapterModeCount(mD3DAdapter, port::gpu::Format::X8R8G8B8);
    for (u32 i = 0; i < count; ++i) {
        // The table is full: further modes are not offered.
        if (mDisplayModeCount >= std::size(mDisplayModes))
            break;
        port::gpu::DisplayMode mode;
        checkResult(mpCore->enumAdapterModes(mD3DAdapter, port::gpu::Format::X8R8G8B8, i, &mode),
                    "mpCore->EnumAdapterModes(adapter,D3DFMT_X8R8G8B8,i,&mode)");
        // Keeps widths that are multiples of 8 and sizes from 640x480 up: 1360 wide passes, 1366
        // is dropped because it leaves a remainder of 6.
        if (mode.width % 8 != 0 || mode.width < 640 || mode.height < 480)
            continue;
        DisplayMode& kept = mDisplayModes[mDisplayModeCount++];
        kept.width = mode.width;
        kept.height = mode.height;
        kept.refreshRate = static_cast<f32>(mode.refreshRate);
        formatResolutionText(static_cast<s32>(mode.width), static_cast<s32>(mode.height),
                             kept.resolutionText);
        formatRefreshText(kept.refreshRate, kept.refreshText);
    }
    u32 resolutions = 0;
    u32 rates = 0;
    for (u32 i = 0; i < mDisplayModeCount; ++i) {
        const DisplayMode& mode = mDisplayModes[i];
        // A text already listed is skipped: 1280x720 at 60 and at 75 Hz gives one resolution and
        // two rates. The choice's value equals its index, which is what setResolution and
        // setRefreshRate take.
        if (resolutions < 256 && choicePosition(mResolutionChoices, resolutions, mode.resolutionText) < 0) {
            mResolutionChoices[resolutions] = {mode.resolutionText, resolutions};
            ++resolutions;
        }
        if (rates < 32 && choicePosition(mRefreshRateChoices, rates, mode.refreshText) < 0) {
            mRefreshRateChoices[rates] = {mode.refreshText, rates};
            ++rates;
        }
    }
    // Written after the last entry, at index 256 or 32 when a list is full, so the tables need one
    // slot beyond those limits.
    mResolutionChoices[resolutions] = {nullptr, 0};
    mRefreshRateChoices[rates] = {nullptr, 0};
}

// Looks for an exact size at the current rate first, then for the nearest mode, so the caller may
// get a size it did not ask for. Null means the list is empty. The pointer goes into mDisplayModes
// and holds until the modes are enumerated again.
const sRender::DisplayMode* sRender::findDisplayMode(s32 width, s32 height) const {
    char wanted[16];
    // Rates are compared as text, so two that agree to two decimals count as equal.
    formatRefreshText(mRefreshRate, wanted);
    for (u32 i = 0; i < mDisplayModeCount; ++i) {
        const DisplayMode& mode = mDisplayModes[i];
        if (static_cast<s32>(mode.width) == width && static_cast<s32>(mode.height) == height &&
            std::strcmp(mode.refreshText, wanted) == 0)
            return &mode;
    }
    const DisplayMode* best = nullptr;
    u32 bestScore = 0;
    for (u32 i = 0; i < mDisplayModeCount; ++i) {
        const DisplayMode& mode = mDisplayModes[i];
        // Widened to signed 64 bits before subtracting: the mode's size is unsigned and the
        // difference may be negative.
        const s64 dw = static_cast<s64>(mode.width) - width;
        const s64 dh = static_cast<s64>(mode.height) - height;
        const f32 dr = mode.refreshRate - mRefreshRate;
        // Size outweighs rate: one pixel off costs 256, as much as a rate 8 Hz off. For 1280x768
        // at 60 Hz, 1280x800 scores 32 * 32 * 256 = 262144 and 1280x720 scores 48 * 48 * 256 =
        // 589824, so 1280x800 wins.
        const u32 score =
            static_cast<u32>((dw * dw + dh * dh) * 256) + static_cast<u32>(std::trunc(4.0f * dr * dr));
        // Strictly less, so of two equal scores the mode listed first is kept.
        if (best == nullptr || score < bestScore) {
            best = &mode;
            bestScore = score;
        }
    }
    return best;
}

// Fits the largest picture of the chosen aspect into the back buffer. The full width is tried
// first: 16:9 in 1280x1024 gives 1280x720. If that is too tall, the height decides: 4:3 in
// 1920x1080 would need 1440 lines, so the result is 1440x1080.
Int2 sRender::screenSizeFor(Int2 backBufferSize) const {
    const s32 w = backBufferSize.x;
    const s32 h = backBufferSize.y;
    // Height per width and width per height of each aspect: 4:3, 16:9, 16:10.
    static constexpr s32 kRatio[4][2] = {{0, 0}, {4, 3}, {16, 9}, {16, 10}};
    // Aspect 0 means the whole back buffer, and returning here also keeps its zero ratio out of
    // the division below.
    if (mAspect == 0 || mAspect > 3)
        return {w, h};
    const s32 across = kRatio[mAspect][0];
    const s32 down = kRatio[mAspect][1];
    const s32 height = w * down / across;
    if (height <= h)
        return {w, height};
    // The width is rounded down to a multiple of 8: 16:9 in 1280x600 gives 1066, then 1064.
    return {(h * across / down) & ~7, h};
}

// Drops the result, so callers are not told when a lost device made changeMode refuse.
void sRender::setDisplayMode(bool fullScreen, Int2 backBufferSize, bool force) {
    changeMode(fullScreen, backBufferSize, force);
}

// Records the wanted mode and raises the flags; the reset itself happens in applyDisplayChanges.
// It returns false, with nothing changed, when the device is lost and the change is not forced.
bool sRender::changeMode(bool fullScreen, Int2 backBufferSize, bool force) {
    const s32 level = queryCooperativeLevel();
    if (level == port::gpu::kDeviceLost && !force)
        return false;
    // A device waiting for its reset is no error here, since the change being recorded leads to
    // that reset.
    if (level != port::gpu::kDeviceLost && level != port::gpu::kDeviceNotReset &&
        !port::gpu::succeeded(level))
        checkResult(level, "res");
    mBackBufferSize = backBufferSize;
    mScreenSize = screenSizeFor(backBufferSize);
    // Raised even for an unchanged size, because a new aspect alters the screen size inside the
    // same back buffer.
    mChangeFlags |= kChangeSize;
    const bool wanted = fullScreen && mFullScreenAllowed;
    if (wanted != mFullScreen || force) {
        mFullScreen = wanted;
        mChangeFlags |= kChangeFullScreen;
        // A window has no refresh rate of its own, so a pending rate change is cancelled along
        // with full screen.
        if (!wanted)
            mChangeFlags &= ~kChangeRefreshRate;
    }
    return true;
}

void sRender::setHDR(u32 value) {
    if (value == mHDR)
        return;
    mHDR = value;
    mChangeFlags |= kChangeSceneFormat;
    buildAntiAliasChoices();
}

// Accepts only values in the current list, which depends on the HDR mode and the adapter; others
// are ignored without notice. The null name ends the search.
void sRender::setAntiAlias(u32 value) {
    if (value >= 10 || value == mAntiAlias)
        return;
    for (const sApp::Item::Choice& choice : mAntiAliasChoices) {
        if (choice.name == nullptr)
            return;
        if (choice.value == value) {
            mAntiAlias = value;
            mChangeFlags |= kChangeAntiAlias;
            return;
        }
    }
}

// Takes an index into the resolution list. Negative values are rejected, among them the -1
// getResolution returns for an unlisted size.
void sRender::setResolution(s32 choice) {
    if (choice < 0 || static_cast<u32>(choice) >= choiceCount(mResolutionChoices, 256))
        return;
    const char* text = mResolutionChoices[choice].name;
    const DisplayMode* match = nullptr;
    // Several modes share one text and differ only in rate; whichever is taken, its width and
    // height are the same.
    for (u32 i = 0; i < mDisplayModeCount; ++i)
        if (std::strcmp(mDisplayModes[i].resolutionText, text) == 0)
            match = &mDisplayModes[i];
    if (match == nullptr)
        return;
    const Int2 size{static_cast<s32>(match->width), static_cast<s32>(match->height)};
    if (size.x == mBackBufferSize.x && size.y == mBackBufferSize.y)
        return;
    changeMode(mFullScreen, size, false);
}

// Returns -1 when the back buffer has a size no listed mode has, as a freely sized window may.
s32 sRender::getResolution() const {
    char text[64];
    formatResolutionText(mBackBufferSize.x, mBackBufferSize.y, text);
    return choicePosition(mResolutionChoices, 256, text);
}

void sRender::setAspect(u32 value) {
    // Only the four shapes the option offers.
    if (value > 3 || value == mAspect)
        return;
    // Stored before the call: changeMode derives the new screen size from mAspect.
    mAspect = value;
    changeMode(mFullScreen && mFullScreenAllowed, mBackBufferSize, false);
}

void sRender::setRefreshRate(u32 choice) {
    if (!mFullScreenAllowed || choice >= choiceCount(mRefreshRateChoices, 32))
        return;
    // Tested before anything is stored, as changeMode would refuse on a lost device and leave
    // mRefreshRate changed without a reset to match.
    if (queryCooperativeLevel() == port::gpu::kDeviceLost)
        return;
    const char* text = mRefreshRateChoices[choice].name;
    const DisplayMode* match = nullptr;
    for (u32 i = 0; i < mDisplayModeCount; ++i)
        if (std::strcmp(mDisplayModes[i].refreshText, text) == 0)
            match = &mDisplayModes[i];
    // A rate is also refused while a full-screen switch is still pending.
    if (match == nullptr || match->refreshRate == mRefreshRate || (mChangeFlags & kChangeFullScreen) != 0)
        return;
    mRefreshRate = match->refreshRate;
    // In a window the rate is just remembered; findDisplayMode uses it at the next switch to full
    // screen.
    if (mFullScreen) {
        // This bit makes applyDisplayChanges reset twice, first with a rate of zero and then with
        // the new one.
        mChangeFlags |= kChangeRefreshRate;
        changeMode(true, mBackBufferSize, false);
    }
}

// An unlisted rate gives -1, which becomes 0xFFFFFFFF here; setRefreshRate rejects that as out of
// range.
u32 sRender::getRefreshRate() const {
    char text[16];
    formatRefreshText(mRefreshRate, text);
    return static_cast<u32>(choicePosition(mRefreshRateChoices, 32, text));
}

void sRender::setFullScreen(bool value) {
    // Without permission a request for full screen turns into one for a window, which does nothing
    // if that is already the mode.
    value = value && mFullScreenAllowed;
    if (value == mFullScreen)
        return;
    changeMode(value, mBackBufferSize, false);
}

void sRender::setVSync(bool value) {
    if (value == getVSync())
        return;
    mPresentInterval = value ? 1 : 0;
    mChangeFlags |= kChangePresentInterval;
}

// Values above 3 become 0. Intervals 1 to 3 are stored as given, but applyDisplayChanges maps each
// of them to one vertical blank.
void sRender::setPresentInterval(u32 value) {
    if (value > 3)
        value = 0;
    if (value == mPresentInterval)
        return;
    mPresentInterval = value;
    mChangeFlags |= kChangePresentInterval;
}

// Centres the width on the screen: 960 on a 1280 screen gives 160 to 1120, and a larger width
// gives a negative left edge. The value lasts until the next display change, which recomputes the
// rectangle from the screen size.
void sRender::setPresentWidth(u32 width) {
    if (width == 0)
        return;
    mPresentRect.left = (mScreenSize.x - static_cast<s32>(width)) / 2;
    mPresentRect.right = mPresentRect.left + static_cast<s32>(width);
}

u32 sRender::getPresentWidth() const {
    return static_cast<u32>(mPresentRect.right - mPresentRect.left);
}

// Works as setPresentWidth does, for top and bottom; zero is ignored.
void sRender::setPresentHeight(u32 height) {
    if (height == 0)
        return;
    mPresentRect.top = (mScreenSize.y - static_cast<s32>(height)) / 2;
    mPresentRect.bottom = mPresentRect.top + static_cast<s32>(height);
}

u32 sRender::getPresentHeight() const {
    return static_cast<u32>(mPresentRect.bottom - mPresentRect.top);
}

// The ramp is not written here: the next beginFrame that opens a frame does it, with 1 / gamma as
// the exponent.
void sRender::setGamma(f32 value) {
    mGamma = value;
    mGammaDirty = true;
}

// The value lives in the scene alone. Without a scene it is dropped, and createPrimaryScene starts
// each new scene at 0.
void sRender::setHDREmphasis(f32 value) {
    if (mpPrimaryScene != nullptr)
        mpPrimaryScene->mHDREmphasis = value;
}

f32 sRender::getHDREmphasis() const {
    return mpPrimaryScene != nullptr ? mpPrimaryScene->mHDREmphasis : 0.0f;
}

// The attribute is handed to the scene at construction, so the flag is needed to have the scene
// rebuilt. The deferred-lighting setters below that raise the same flag do so for the same reason.
void sRender::setSceneAttribute(u32 value) {
    if (value == mSceneAttribute)
        return;
    mSceneAttribute = value;
    mChangeFlags |= kChangeSceneFormat;
}

void sRender::setDeferredLightingLight(u32 value) {
    if (value == mDeferredLightingLight)
        return;
    mDeferredLightingLight = value;
    mChangeFlags |= kChangeSceneFormat;
}

void sRender::setDeferredLightingHDR(u32 value) {
    if (value == mDeferredLightingHDR)
        return;
    mDeferredLightingHDR = value;
    mChangeFlags |= kChangeSceneFormat;
}

void sRender::setDeferredLightingTransparentType(u32 value) {
    if (value == mDeferredLightingTransparentType)
        return;
    mDeferredLightingTransparentType = value;
    mChangeFlags |= kChangeSceneFormat;
}

// Zero, negative and NaN distances fail the comparison and leave the old value. No flag is raised,
// as the distance is not part of the scene description.
void sRender::setDeferredLightingFadeOutLightinDistance(f32 value) {
    if (value > 0.0f)
        mDeferredLightingFadeOutLightinDistance = value;
}

void sRender::setStereo(bool value) {
    if (value == mStereo)
        return;
    mStereo = value;
    mChangeFlags |= kChangeStereo;
}

void sRender::setSLI(bool value) {
    if (value == mSLI)
        return;
    mSLI = value;
    // Shares the bit with setStereo; any bit set makes applyDisplayChanges run its full pass.
    mChangeFlags |= kChangeStereo;
}

// Divides ticks per second by the ticks of the last executed frame, GPU wait included: 10000000
// over 166667 is about 60. Before the first timed frame it returns 0.01, which avoids dividing by
// zero.
f32 sRender::getRenderFps() const {
    if (mGpuFrameTime == 0)
        return 0.01f;
    return static_cast<f32>(static_cast<f64>(port::performanceFrequency()) / static_cast<f64>(mGpuFrameTime));
}

// Builds one curve for all three channels. An exponent of 1 gives the straight ramp that
// releaseDeviceObjects puts back before a reset.
void sRender::setGammaRamp(f32 exponent) {
    if (!mCapsValid || mpDevice == nullptr)
        return;
    port::gpu::GammaRamp ramp;
    for (u32 i = 0; i < 256; ++i) {
        // Dividing by 256 and truncating, entry 128 becomes 32767 at exponent 1 and the last entry
        // 65279.
        const f64 level = 65535.0 * std::pow(static_cast<f64>(i) / 256.0, static_cast<f64>(exponent));
        const u16 value = static_cast<u16>(std::trunc(level));
        ramp.red[i] = ramp.green[i] = ramp.blue[i] = value;
    }
    mpDevice->setGammaRamp(0, 0, &ramp);
}

// Collects what createPrimaryScene needs, so a setting placed here must have a setter that raises
// a change flag, or it will not reach the scene until something else rebuilds it.
void sRender::getSceneDescription(SceneDescription* out) const {
    out->width = mScreenSize.x;
    out->height = mScreenSize.y;
    out->hdr = mHDR;
    out->antiAlias = mAntiAlias;
    // Bit 0x40 is added whatever the option says: the default 574 (0x23E) goes out as 0x27E.
    // getSceneAttribute is not the place to look for it, as mSceneAttribute stays unchanged.
    out->sceneAttribute = mSceneAttribute | 0x40;
    out->reserved = 0;
    out->clearColor = 0xFF404040;
    out->deferredLightingLight = mDeferredLightingLight;
    out->deferredLightingHDR = mDeferredLightingHDR;
    out->deferredLightingTransparentType = mDeferredLightingTransparentType;
}

void sRender::registerOptions() {
    sApp* app = sApp::spInstance;
    using PT = PropertyType;
    using Item = sApp::Item;
    // Bound straight to the field: beginFrame copies it into mParallelThisFrame when it opens a
    // frame, so a switch in mid-frame can't upset the waits of that frame.
    app->addBoolOption(Item::GROUP_CPU, DvProperty(this, "RenderingThread", PT::Bool, 0, &mParallelRendering),
                       nullptr, 0);
    app->addChoiceOption(Item::GROUP_GRAPHICS,
                         DvProperty(this, PT::U32, "HDR", propertyGetter<PT::U32, &sRender::getHDR>(),
                                    propertySetter<PT::U32, &sRender::setHDR>()),
                         kHDRChoices, nullptr, nullptr, 0);
    app->addChoiceOption(Item::GROUP_GRAPHICS,
                         DvProperty(this, PT::U32, "AntiAlias",
                                    propertyGetter<PT::U32, &sRender::getAntiAlias>(),
                                    propertySetter<PT::U32, &sRender::setAntiAlias>()),
                         mAntiAliasChoices, nullptr, nullptr, 0);
    app->addChoiceOption(Item::GROUP_GRAPHICS,
                         DvProperty(this, PT::U32, "AltAntiAlias",
                                    propertyGetter<PT::U32, &sRender::getAltAntiAlias>(),
                                    propertySetter<PT::U32, &sRender::setAltAntiAlias>()),
                         kAltAntiAliasChoices, nullptr, nullptr, 0);
    app->addChoiceOption(Item::GROUP_DISPLAY,
                         DvProperty(this, PT::S32, "Resolution",
                                    propertyGetter<PT::S32, &sRender::getResolution>(),
                                    propertySetter<PT::S32, &sRender::setResolution>()),
                         mResolutionChoices, nullptr, nullptr, 0);
    app->addChoiceOption(Item::GROUP_DISPLAY,
                         DvProperty(this, PT::U32, "Aspect", propertyGetter<PT::U32, &sRender::getAspect>(),
                                    propertySetter<PT::U32, &sRender::setAspect>()),
                         kAspectChoices, nullptr, nullptr, 0);
    app->addChoiceOption(Item::GROUP_GRAPHICS,
                         DvProperty(this, PT::U32, "DeferredLightingLight",
                                    propertyGetter<PT::U32, &sRender::getDeferredLightingLight>(),
                                    propertySetter<PT::U32, &sRender::setDeferredLightingLight>()),
                         kDeferredLightingLightChoices, nullptr, nullptr, 0);
    app->addChoiceOption(Item::GROUP_GRAPHICS,
                         DvProperty(this, PT::U32, "DeferredLightingHDR",
                                    propertyGetter<PT::U32, &sRender::getDeferredLightingHDR>(),
                                    propertySetter<PT::U32, &sRender::setDeferredLightingHDR>()),
                         kDeferredLightingHDRChoices, nullptr, nullptr, 0);
    // Offered only when full screen is permitted, like FullScreen below; setRefreshRate makes the
    // same test again for callers that bypass the option.
    app->addChoiceOption(Item::GROUP_DISPLAY,
                         DvProperty(this, PT::U32, "RefreshRate",
                                    propertyGetter<PT::U32, &sRender::getRefreshRate>(),
                                    propertySetter<PT::U32, &sRender::setRefreshRate>()),
                         mRefreshRateChoices, nullptr, renderFullScreenAllowed, 0);
    app->addBoolOption(Item::GROUP_GRAPHICS,
                       DvProperty(this, PT::Bool, "SLI", propertyGetter<PT::Bool, &sRender::getSLI>(),
                                  propertySetter<PT::Bool, &sRender::setSLI>()),
                       nullptr, 0);
    app->addBoolOption(Item::GROUP_GRAPHICS,
                       DvProperty(this, PT::Bool, "Stereo", propertyGetter<PT::Bool, &sRender::getStereo>(),
                                  propertySetter<PT::Bool, &sRender::setStereo>()),
                       nullptr, 0);
    app->addBoolOption(Item::GROUP_DISPLAY,
                       DvProperty(this, PT::Bool, "FullScreen",
                                  propertyGetter<PT::Bool, &sRender::getFullScreen>(),
                                  propertySetter<PT::Bool, &sRender::setFullScreen>()),
                       renderFullScreenAllowed, 0);
    app->addBoolOption(Item::GROUP_DISPLAY,
                       DvProperty(this, PT::Bool, "VSYNC", propertyGetter<PT::Bool, &sRender::getVSync>(),
                                  propertySetter<PT::Bool, &sRender::setVSync>()),
                       nullptr, 0);
}

void sRender::registerProperties(DvPropertyList* list) {
    cSystem::registerProperties(list);
    using PT = PropertyType;
    const auto group = [&](const char* name) {
        list->append(DvProperty::makeStructural(this, PT::Group, name, 6));
    };
    const auto groupEnd = [&] { list->append(DvProperty::makeStructural(this, PT::GroupEnd, "", 2)); };
    // The null setter makes this a read-only figure.
    list->append(DvProperty(this, PT::F32, "RenderFps", propertyGetter<PT::F32, &sRender::getRenderFps>(),
                            nullptr, 0x01));
    group("Presentation");
    // Bound through its setter so that an edit also raises the change flag. Fields bound by
    // address, such as mFrameSkip, raise none and take effect when next read; a setting that needs
    // a device reset or a new scene must not be bound that way.
    list->append(DvProperty(this, PT::U32, "PresentInterval",
                            propertyGetter<PT::U32, &sRender::getPresentInterval>(),
                            propertySetter<PT::U32, &sRender::setPresentInterval>(), 0x02));
    list->append(DvProperty(this, PT::U32, "PresentThreshold",
                            propertyGetter<PT::U32, &sRender::getPresentThreshold>(), nullptr, 0x02));
    list->append(DvProperty(this, PT::U32, "PresentWidth",
                            propertyGetter<PT::U32, &sRender::getPresentWidth>(),
                            propertySetter<PT::U32, &sRender::setPresentWidth>(), 0x02));
    list->append(DvProperty(this, PT::U32, "PresentHeight",
                            propertyGetter<PT::U32, &sRender::getPresentHeight>(),
                            propertySetter<PT::U32, &sRender::setPresentHeight>(), 0x02));
    list->append(DvProperty(this, "mPresentRect", PT::Rect, 3, &mPresentRect));
    list->append(DvProperty(this, PT::U32, "ScaleMode", propertyGetter<PT::U32, &sRender::getScaleMode>(),
                            propertySetter<PT::U32, &sRender::setScaleMode>(), 0x100));
    list->append(DvProperty(this, PT::F32, "Gamma", propertyGetter<PT::F32, &sRender::getGamma>(),
                            propertySetter<PT::F32, &sRender::setGamma>(), 0x02));
    list->append(DvProperty(this, "mDisplaySize", PT::Size, 3, &mDisplaySize));
    list->append(DvProperty(this, "mBackBufferSize", PT::Size, 3, &mBackBufferSize));
    list->append(DvProperty(this, "mFrameSkip", PT::Bool, 0, &mFrameSkip));
    group("Scene");
    list->append(DvProperty(this, "mScreenSize", PT::Size, 3, &mScreenSize));
    list->append(DvProperty(this, PT::F32, "HDREmphasis", propertyGetter<PT::F32, &sRender::getHDREmphasis>(),
                            propertySetter<PT::F32, &sRender::setHDREmphasis>(), 0x02));
    list->append(DvProperty(this, PT::U32, "SceneAttribute",
                            propertyGetter<PT::U32, &sRender::getSceneAttribute>(),
                            propertySetter<PT::U32, &sRender::setSceneAttribute>(), 0x02));
    groupEnd();
    group("DeferredLighting");
    list->append(
        DvProperty(this, "mDeferredLightingHybridLighting", PT::Bool, 0, &mDeferredLightingHybridLighting));
    list->append(DvProperty(this, "mDeferredLightingForcedForwardRendering", PT::Bool, 0,
                            &mDeferredLightingForcedForwardRendering));
    list->append(DvProperty(this, PT::U32, "DeferredLightingNormalType",
                            propertyGetter<PT::U32, &sRender::getDeferredLightingNormalType>(),
                            propertySetter<PT::U32, &sRender::setDeferredLightingNormalType>()));
    list->append(DvProperty(this, PT::U32, "DeferredLightingTransparentType",
                            propertyGetter<PT::U32, &sRender::getDeferredLightingTransparentType>(),
                            propertySetter<PT::U32, &sRender::setDeferredLightingTransparentType>()));
    list->append(DvProperty(this, "mDeferredLightingDiffuseLuminanceThreshold", PT::F32, 0,
                            &mDeferredLightingDiffuseLuminanceThreshold));
    list->append(
        DvProperty(this, "mDeferredLightingFadeOutLighting", PT::Bool, 0, &mDeferredLightingFadeOutLighting));
    list->append(DvProperty(this, PT::F32, "DeferredLightingFadeOutLightinDistance",
                            propertyGetter<PT::F32, &sRender::getDeferredLightingFadeOutLightinDistance>(),
                            propertySetter<PT::F32, &sRender::setDeferredLightingFadeOutLightinDistance>()));
    list->append(
        DvProperty(this, "mDeferredLightingLodThreshold", PT::F32, 0, &mDeferredLightingLodThreshold));
    groupEnd();
    group("DrawProfile");
    list->append(DvProperty(this, "mDraw", PT::Class, 2, &mDraw));
    groupEnd();
    group("DrawBuffer");
    list->append(DvProperty(this, "mDrawBufferPt", PT::S32, 3, &mDrawBufferPt));
    list->append(DvProperty(this, "mDrawBufferSize", PT::U32, 3, &mDrawBufferSize));
    list->append(DvProperty(this, "mTempVertexBufPt", PT::S32, 3, &mTempVertexBufPt));
    list->append(DvProperty(this, "mTempVertexBufSize", PT::U32, 3, &mTempVertexBufSize));
    list->append(DvProperty(this, "mTempIndexBufPt", PT::S32, 3, &mTempIndexBufPt));
    list->append(DvProperty(this, "mTempIndexBufSize", PT::U32, 3, &mTempIndexBufSize));
    groupEnd();
    group("RenderingMode");
    list->append(DvProperty(this, "mDynamicTrans", PT::Bool, 0, &mDynamicTrans));
    list->append(DvProperty(this, "mParallelTrans", PT::Bool, 0, &mParallelTrans));
    list->append(DvProperty(this, "mParallelRendering", PT::Bool, 0, &mParallelRendering));
    list->append(DvProperty(this, "mDisableRendering", PT::Bool, 0, &mDisableRendering));
    list->append(DvProperty(this, "mConnectDrawCall", PT::Bool, 0, &mConnectDrawCall));
    list->append(DvProperty(this, "mPersRate", PT::F32, 0, &mPersRate));
    list->append(DvProperty(this, "mSkinningBorder", PT::U32, 0, &mSkinningBorder));
    list->append(DvProperty(this, "mFeatureLevel", PT::S32, 3, &mFeatureLevel));
    list->append(DvProperty(this, "mMipLODBias", PT::F32, 0, &mMipLODBias));
    list->append(DvProperty(this, "mpPrimaryScene", PT::ClassRef, 0x807, &mpPrimaryScene));
    group("FrameCache");
    list->append(DvProperty(this, "mpFrameCacheBuffer", PT::ClassRef, 3, &mpFrameCacheBuffer));
    list->append(
        DvProperty::makeEvent(this, "Begin Cache", PT::Event, propertyEvent<&sRender::onBeginCache>(), 0xA));
    list->append(
        DvProperty::makeEvent(this, "End Cache", PT::Event, propertyEvent<&sRender::onEndCache>(), 0xA));
    groupEnd();
}

// Ends the program on failures it recognises and returns otherwise, so code after a call must
// still cope with a null result. The memory and invalid-call codes come first because they have
// messages of their own.
void sRender::checkResult(s32 result, const char* expression) {
    if (result == port::gpu::kOutOfMemory || result == port::gpu::kOutOfVideoMemory)
        fatalError("ERR08 : Memory overrun.");
    if (result == port::gpu::kInvalidCall)
        fatalError("ERR09 : Unsupported function.");
    // S_OK, S_FALSE and codes without a standard name return; D3DOK_NOAUTOGEN is listed and ends
    // the program like the failures.
    if (result == port::gpu::kOk || result == port::gpu::kFalse)
        return;
    // A code without a name passes silently.
    const char* name = port::gpu::resultName(result);
    if (name == nullptr)
        return;
    // A null expression is replaced, since "%s" must not be given a null pointer.
    fatalError("%s : %s", name, expression != nullptr ? expression : "");
}
