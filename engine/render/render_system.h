#pragma once

// A stand-in for the render system with only what the application layer calls of it: the screen
// mode switch, device changes through the window thread, repaint and the result check. It records
// no frame and draws nothing.

#include "engine/app/system.h"
#include "engine/app/ui_device.h"
#include "engine/core/math_types.h"

class sRender : public cSystem {
    DV_DECLARE_CLASS(sRender)
public:
    // Creates its device through sApp::createDeviceOnUIThread when the application exists.
    sRender();
    ~sRender() override;

    // Hands the frame over under the render lock and begins the next render frame (the current
    // render frame number grows by one).
    void move() override;

    // Nothing for kOk; out of memory is fatal ("ERR08 : Memory overrun."), an invalid call too
    // ("ERR09 : Unsupported function."); other failures are logged with `expression`.
    static void checkResult(s32 result, const char* expression);

    // Game main thread. Marks a device reset (and a mode change when the mode differs or `force`)
    // for the next applyDeviceChanges; nothing while the device is lost and `force` is false. Full
    // screen is refused (window mode kept) while it is not allowed.
    void setScreenMode(bool fullScreen, s32 width, s32 height, bool force);
    // Game main thread, once per active frame before the main system moves: with changes pending,
    // tests the device and, unless it is lost, resets it in the new mode through the window thread.
    void applyDeviceChanges();
    // Window thread: shows the last frame again. While another thread holds the render lock it keeps
    // serving the window-thread requests, so a game thread waiting on one of them can go on.
    void repaint();

    bool isFullScreen() const { return mFullScreen; }
    u32 resetCount() const { return mResetCount; }

    Int2 mScreenSize{};      // pixels
    Int4 mPresentRect{};     // left, top, right, bottom in client pixels
    s32 mWindowSize[2] = {}; // the size of the last screen-mode request
    bool mAllowFullScreen = true;

    static sRender* spInstance;

private:
    class Device;
    class DeviceFactory;
    class Services;

    Device* mpDevice = nullptr;
    bool mFullScreen = false;
    bool mResetPending = false;
    bool mModeChangePending = false;
    bool mWantedFullScreen = false;
    u32 mResetCount = 0;
    // Held while a frame is handed over; repaint waits for it.
    port::CriticalSection mRenderLock;
    Services* mpServices = nullptr;
};

// The number of the current render frame; grows by one at each frame begin. Any thread reads it.
u32 currentRenderFrame();

// The shader system's platform numbers and folder names.
class sShader2 {
public:
    // The render system's shader platform; 2 when there is no render system.
    static s32 getPlatform();
    // "DX9" for 0 to 2, "DX10" 3, "DX101" 4, "DX11" 5, "X360" 6, "PS3" 7, "VITA" 9, else "Undefined";
    // -1 asks for the current platform.
    static const char* getPlatformName(s32 platform);
    // Floats in the constant layout of the previous-view block (previous view-projection, view and
    // projection).
    static u16 previousViewConstantCount();
};

// The draw-command recorder of one draw context, reduced to the state the application layer sets
// and reads: context index, pass word, view and viewport. It records no commands.
class cDraw : public DvObject {
    DV_DECLARE_CLASS(cDraw)
public:
    cDraw() = default;

    // The pass in bits 0-4 of the pass word; the sort priority above it is kept.
    void setPass(u32 pass, bool force);
    void setViewport(s32 left, s32 top, s32 right, s32 bottom);
    // Gives each of `count` sub-contexts the parent's state.
    static void splitContexts(cDraw* parent, cDraw* contexts, u32 count);

    u32 mContextIndex = 0; // 0-15
    u32 mPass = 0;         // bits 0-4 the pass, 5 and up a sort priority
    u16 mDrawModeMask = 0;
    u16 mDrawModeValue = 0;
    u8 mView = 0;
    u8 mViewportIndex = 0;
    Int4 mViewport{};
    Matrix44 mViewMatrix{}; // the view the primitive lists take their sort plane from
};

// Registers the render classes of this stand-in (sRender, cDraw). After registerAppClasses.
void registerRenderClasses();
