#pragma once

// A stand-in for the render system with only what the application layer calls of it: the screen
// mode switch, device changes through the window thread, repaint and the result check. It records
// no frame and draws nothing.

#include "engine/app/system.h"
#include "engine/app/ui_device.h"
#include "engine/core/math_types.h"
#include "engine/render/draw_context.h"
#include "engine/render/draw_texture.h"

#include <vector>

namespace nDraw {
class Resource;
}

class sRender : public cSystem {
    DV_DECLARE_CLASS(sRender)
public:
    // Creates its device through sApp::createDeviceOnUIThread when the application exists.
    sRender();
    ~sRender() override;

    // Hands the frame over under the render lock, begins the next render frame (the current render
    // frame number grows by one), records the frame into mDraw (below) and then deletes the deferred
    // objects that frame can no longer use.
    void move() override;
    // Deletes every deferred object at once.
    void reset() override;

    // Any thread. Keeps an object released to 0 until no frame that may use it is left; deleted at
    // once when there is no render system. Null does nothing.
    static void deferRelease(nDraw::Resource* resource);
    // Deletes, in list order, every deferred object whose mRefFrame is below the current render
    // frame and keeps the others in their order.
    void flushDeferredReleases();
    // Objects waiting on the list.
    u32 deferredCount();

    // Entries the deferred-release list holds before it makes room (flush, then grow).
    static constexpr u32 kDeferredCapacity = 8192;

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

    // The frame's recording: the units under "Common", the camera viewports of display 0 into the
    // primary scene, the screen no viewport covers cleared in pass 23, the units under "Overlay",
    // then the tool menu under "SysMenu" inside a primitive group. Nothing is drawn from it.
    cDraw mDraw;
    nDraw::Scene mPrimaryScene;

    Int2 mScreenSize{};      // pixels
    Int4 mPresentRect{};     // left, top, right, bottom in client pixels
    s32 mWindowSize[2] = {}; // the size of the last screen-mode request
    bool mAllowFullScreen = true;

    static sRender* spInstance;

private:
    void recordFrame();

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
    // Guarded by the system lock.
    std::vector<nDraw::Resource*> mDeferred;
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

// Registers the render classes of this stand-in (sRender, cDraw, the textures and scenes). After
// registerAppClasses.
void registerRenderClasses();
