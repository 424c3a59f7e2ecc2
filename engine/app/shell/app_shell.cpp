#include "engine/app/shell/app_shell.h"

#include "engine/app/input/keyboard.h"
#include "engine/app/input/pad.h"
#include "engine/app/shell/display_hooks.h"
#include "engine/app/shell/main_system.h"
#include "engine/app/shell/self_restart.h"
#include "engine/core/classes/object.h"
#include "engine/core/memory/allocator.h"
#include "engine/core/system/dv_registry.h"
#include "engine/core/system/fatal.h"
#include "port/input/input_system.h"
#include "port/sys/clock.h"
#include "port/sys/filesystem.h"
#include "port/sys/instance_lock.h"
#include "port/sys/log.h"
#include "port/sys/sync.h"
#include "port/sys/thread.h"
#include "port/sys/user_language.h"
#include "port/window/window_system.h"

#include <cstring>
#include <string>

DV_DEFINE_CLASS(sApp)

s32 Resolution = 0;
sApp* sApp::spInstance = nullptr;

namespace {

// The renderer judges its own device results; without one a failure is only logged.
void reportDeviceResult(s32 result, const char* expression) {
    if (DisplayHooks* display = displayHooks())
        display->checkResult(result, expression);
    else if (result != 0)
        PORT_LOG_ERROR("app", "device request failed (%d): %s", result, expression);
}

// Window-thread messages posted from other threads.
constexpr u32 kMessageDestroy = 1;

constexpr u32 kRequestCreateWindow = 1;
constexpr u32 kRequestDestroyWindow = 2;
constexpr u32 kRequestCreateDevice = 3;
constexpr u32 kRequestResetDevice = 4;
constexpr u32 kRequestTestCooperativeLevel = 5;

// The message loop's longest idle wait. With a screen the window system's own events (keys, the
// window's) are only seen when the loop looks, so it looks every millisecond; headless, every event
// that matters comes with a set of the wake event (requests, the destroy message), and the loop only
// looks for the rest (a signal's quit event, another start's raise request) now and then.
constexpr u32 kIdleWaitMs = 1;
constexpr u32 kHeadlessIdleWaitMs = 20;

constexpr u32 kVirtualKeyReturn = 0x0D;
constexpr u32 kVirtualKeyLeftMenu = 0xA4;
constexpr u32 kVirtualKeyRightMenu = 0xA5;

void fatalHandler(const char* message, void*) {
    // The cabinet is unattended: the text goes to the log, no box waits for a click.
    if (sMain::spInstance != nullptr)
        PORT_LOG_ERROR("app", "Fatal error.: %s", message);
}

} // namespace

sApp::sApp() {
    setFatalHandler(fatalHandler, nullptr);
    spInstance = this;
    mpWake = std::make_unique<port::Event>(false, false);
    std::string locale = port::userLocaleName();
    mLanguage = languageNumberFromLocale(locale.c_str());
    parseCommandLine();
    for (u32 i = 0; i < mArgumentCount; ++i) {
        if (findTextNoCase(mpArguments[i], "/multidisplay") ||
            findTextNoCase(mpArguments[i], "-multidisplay"))
            mMultiDisplay = true;
    }
    mpGameThread = port::createSuspendedThread(gameThreadEntry, this, 0, "GameMainThread");
    if (!mpGameThread)
        fatalError("cannot create the game main thread");
}

sApp::~sApp() {
    // A game thread still running (init failed after resuming it, or run was never called) must
    // leave before the shell goes away.
    if (mpGameThread) {
        mQuit.store(true, std::memory_order_release);
        if (mpGameThread->exitCode() == port::kStillActive && mMainSystemClassId != 0) {
            while (mpGameThread->exitCode() == port::kStillActive) {
                serviceUIRequests();
                port::sleepMs(1);
            }
        }
        mpGameThread.reset();
    }
    for (u32 i = 0; i < mItemCount; ++i)
        delete mpItems[i];
    mItemCount = 0;
    releaseReservedRegion();
    freeArguments();
    if (mpWindows)
        mpWindows->setScreenSaver(true);
    mReleased = true;
    mpInstanceLock.reset();
    restartProgram();
    // Before the windows: the devices are fed by their pump.
    if (mpInput && port::inputSystem() == mpInput.get())
        port::setInputSystem(nullptr);
    mpInput.reset();
    mpWindows.reset();
    if (spInstance == this)
        spInstance = nullptr;
    setFatalHandler(nullptr, nullptr);
}

void sApp::setWindowSystem(std::unique_ptr<port::WindowSystem> windows) {
    mpWindows = std::move(windows);
}

bool sApp::onWindowThread() const {
    return mWindowThreadId != 0 && port::currentThreadId() == mWindowThreadId;
}

bool sApp::init(const char* title, const char* className, DvDTI* mainSystemType,
                const WindowOptions& options) {
    mWindowThreadId = port::currentThreadId();
    std::string cwd;
    if (port::currentDirectory(cwd)) {
        std::strncpy(mWorkingDirectory, cwd.c_str(), kWorkingDirectorySize - 1);
        mWorkingDirectory[kWorkingDirectorySize - 1] = 0;
    }
    saveRestartArguments(mArgumentCount, mpArguments, mWorkingDirectory);

    if (mainSystemType == nullptr)
        return false;
    if (options.singleInstance)
        mpInstanceLock = port::acquireInstanceLock(mainSystemType->name());
    if (mpInstanceLock && !mpInstanceLock->held()) {
        PORT_LOG_WARNING("app", "%s already runs (process %u); this instance ends", className,
                         mpInstanceLock->otherHolder());
        mpInstanceLock->requestRaise();
        mpInstanceLock.reset();
        return false;
    }

    if (!mpWindows)
        mpWindows = port::createWindowSystem();
    mpWindows->setScreenSaver(false);
    // The devices come with SDL's windows, whose pump feeds them; with other windows there are none
    // unless the program installed its own.
    if (std::strncmp(mpWindows->backendName(), "sdl", 3) == 0 && port::inputSystem() == nullptr) {
        mpInput = port::createSdlInputSystem();
        port::setInputSystem(mpInput.get());
    }
    port::WindowDesc desc;
    desc.title = title;
    desc.clientWidth = options.clientWidth != 0 ? static_cast<s32>(options.clientWidth)
                       : Resolution != 0        ? 1280
                                                : 640;
    desc.clientHeight = options.clientHeight != 0 ? static_cast<s32>(options.clientHeight)
                        : Resolution != 0         ? 768
                                                  : 480;
    desc.decorated = options.systemMenu;
    mMainWindow = mpWindows->createWindow(desc);
    if (mMainWindow == 0)
        return false;
    if (mMultiDisplay) {
        port::WindowDesc sub = desc;
        sub.title = "SubDisplay";
        sub.x = globalRegistry().readInt("Window", "SubX", 64);
        sub.y = globalRegistry().readInt("Window", "SubY", 64);
        sub.owner = mMainWindow;
        sub.activate = false;
        mSubWindow = mpWindows->createWindow(sub);
    }

    mMainSystemClassId = mainSystemType->id();
    mpGameThread->resume();
    // The stored values are loaded on the game thread, as the systems register their options.
    return true;
}

u32 sApp::gameThreadEntry(void* param) {
    static_cast<sApp*>(param)->gameThreadMain();
    return 1;
}

void sApp::gameThreadMain() {
    // Options registered from here on take their stored value as they are added.
    loadOptions(0xFFFF);
    DvDTI* type = DvDTI::findById(mMainSystemClassId);
    DvObject* main = type ? type->newInstance() : nullptr;
    if (main == nullptr) {
        PORT_LOG_ERROR("app", "cannot create the main system (class id 0x%08X)", mMainSystemClassId);
        destroyMainWindow();
        return;
    }
    auto* system = static_cast<cSystem*>(main);
    // A main system that asked to exit gets no further frame, though the window thread may not
    // have seen the exit yet: a tool that stops after N frames presents exactly N.
    auto exitAsked = [] { return sMain::spInstance != nullptr && sMain::spInstance->isExitRequested(); };
    while (!mQuit.load(std::memory_order_acquire) && !exitAsked()) {
        if (!mBackgroundMove.load(std::memory_order_acquire) && !mActive.load(std::memory_order_acquire)) {
            port::sleepMs(1);
            continue;
        }
        DisplayHooks* display = displayHooks();
        // Alt+Enter switches between window and full screen, once per press of Enter.
        if (const sKeyboard* keyboard = sKeyboard::spInstance; keyboard != nullptr && display != nullptr) {
            const bool alt = keyboard->isHeld(kVirtualKeyLeftMenu) || keyboard->isHeld(kVirtualKeyRightMenu);
            if (alt && keyboard->isTriggered(kVirtualKeyReturn))
                display->toggleFullScreen();
        }
        if (display != nullptr)
            display->applyDisplayChanges();
        system->move();
    }
    delete main;
}

int sApp::run() {
    port::WindowEvent event;
    bool quit = false;
    const u32 idleWaitMs = mpWindows->headless() ? kHeadlessIdleWaitMs : kIdleWaitMs;
    while (!quit) {
        bool handled = false;
        while (!quit && mpWindows->pollEvent(event)) {
            handled = true;
            windowProcedure(event);
            quit = mMainWindow == 0;
        }
        bool pending = mRequestCode.load(std::memory_order_acquire) != 0;
        serviceUIRequests();
        // Another start of the program asked for this window; looked at ten times a second.
        u32 now = port::millisecondTime();
        if (now - mLastRaiseCheck >= 100) {
            mLastRaiseCheck = now;
            if (mpInstanceLock && mMainWindow != 0 && mpInstanceLock->takeRaiseRequest())
                mpWindows->restore(mMainWindow);
        }
        // Idle: wait, woken at once by a request.
        if (!handled && !pending && !quit)
            mpWake->wait(idleWaitMs);
    }
    mQuit.store(true, std::memory_order_release);
    while (mpGameThread->exitCode() == port::kStillActive) {
        if (mpWindows->pollEvent(event))
            windowProcedure(event);
        serviceUIRequests();
        mpWake->wait(1);
    }
    mpGameThread->join();
    // Only now: the game thread may use its options up to its last frame.
    {
        port::ScopedLock lock(mItemLock);
        for (u32 i = 0; i < mItemCount; ++i) {
            delete mpItems[i];
            mpItems[i] = nullptr;
        }
        mItemCount = 0;
    }
    return 0;
}

void sApp::windowProcedure(const port::WindowEvent& event) {
    if (mQuit.load(std::memory_order_acquire))
        return;
    switch (event.type) {
    case port::WindowEventType::User:
        if (event.value == kMessageDestroy) {
            handleDestroy(event.window);
            mDestroyHandled.fetch_add(1, std::memory_order_release);
        }
        break;
    case port::WindowEventType::Activated:
        if (!mActive.load(std::memory_order_acquire) && !mpWindows->isMinimized(event.window))
            activate();
        break;
    case port::WindowEventType::Deactivated:
    case port::WindowEventType::Minimized:
        if (mActive.load(std::memory_order_acquire))
            deactivate();
        break;
    case port::WindowEventType::Restored:
        break;
    case port::WindowEventType::Exposed:
        if (DisplayHooks* display = displayHooks())
            display->repaint();
        break;
    case port::WindowEventType::Close:
        if (event.window == mMainWindow || event.window == 0) {
            if (sMain::spInstance != nullptr) {
                if (sMain::spInstance->canClose())
                    sMain::spInstance->requestExit();
            } else {
                // No main system (it failed or has not been built yet): close all the same.
                handleDestroy(mMainWindow);
            }
        } else {
            handleDestroy(event.window);
        }
        break;
    case port::WindowEventType::KeyDown:
    case port::WindowEventType::KeyUp:
        break;
    }
}

void sApp::handleDestroy(u32 window) {
    if (window == 0)
        return;
    if (window == mMainWindow && !mpWindows->isMinimized(window)) {
        s32 l, t, r, b;
        if (mpWindows->windowRect(window, l, t, r, b)) {
            globalRegistry().writeInt("Window", "MainX", l);
            globalRegistry().writeInt("Window", "MainY", t);
        }
        if (mSubWindow != 0 && mpWindows->windowRect(mSubWindow, l, t, r, b)) {
            globalRegistry().writeInt("Window", "SubX", l);
            globalRegistry().writeInt("Window", "SubY", t);
        }
    }
    // Any destroyed window of ours ends the loop, as the main window does.
    if (window == mSubWindow) {
        mpWindows->destroyWindow(mSubWindow);
        mSubWindow = 0;
    }
    mMainWindow = 0;
}

void sApp::destroyMainWindow() {
    if (!mpWindows || mMainWindow == 0)
        return;
    if (onWindowThread()) {
        handleDestroy(mMainWindow);
        return;
    }
    u32 before = mDestroyHandled.load(std::memory_order_acquire);
    mpWindows->postEvent({port::WindowEventType::User, mMainWindow, kMessageDestroy});
    mpWake->set();
    // As a sent message: back once the window thread has handled it, or has stopped handling any.
    while (mDestroyHandled.load(std::memory_order_acquire) == before &&
           !mQuit.load(std::memory_order_acquire))
        port::sleepMs(1);
}

void sApp::activate() {
    mActive.store(true, std::memory_order_release);
    sKeyboard::setWindowsKeysOfInstance(false);
    mpWindows->setScreenSaver(false);
}

void sApp::deactivate() {
    mActive.store(false, std::memory_order_release);
    // The user's accessibility shortcuts work again while the application is in the background.
    sKeyboard::setWindowsKeysOfInstance(true);
    if (sPad* pad = sPad::spInstance)
        pad->stopVibration();
    mpWindows->setScreenSaver(true);
}

void sApp::submitRequest(u32 code, bool wait) {
    if (onWindowThread()) {
        carryOut(code);
        return;
    }
    mRequestCode.store(code, std::memory_order_release);
    mpWake->set();
    if (!wait)
        return;
    while (mRequestCode.load(std::memory_order_acquire) != 0)
        port::sleepMs(1);
}

class sApp::RequesterGuard {
public:
    explicit RequesterGuard(sApp& app) : mApp(app) {
        if (app.onWindowThread()) {
            while (!app.mRequesterLock.tryEnter()) {
                app.serviceUIRequests();
                port::sleepMs(0);
            }
            app.serviceUIRequests(); // a request left by a requester that does not wait
        } else {
            app.mRequesterLock.enter();
        }
    }
    ~RequesterGuard() { mApp.mRequesterLock.leave(); }
    RequesterGuard(const RequesterGuard&) = delete;
    RequesterGuard& operator=(const RequesterGuard&) = delete;

private:
    sApp& mApp;
};

// Waits until the window thread has taken the previous request.
static void waitForFreeSlot(std::atomic<u32>& code) {
    while (code.load(std::memory_order_acquire) != 0)
        port::sleepMs(1);
}

void sApp::createWindowOnUIThread(u32* window, const Int4& rect, bool show) {
    RequesterGuard guard(*this);
    waitForFreeSlot(mRequestCode);
    mpRequestWindow = window;
    mRequestRect = rect;
    mRequestShow = show;
    submitRequest(kRequestCreateWindow, true);
}

void sApp::destroyWindowOnUIThread(u32 window) {
    RequesterGuard guard(*this);
    waitForFreeSlot(mRequestCode);
    mRequestDestroyWindow = window;
    submitRequest(kRequestDestroyWindow, false);
}

void sApp::createDeviceOnUIThread(UIThreadDeviceFactory* factory, const void* parameters) {
    RequesterGuard guard(*this);
    waitForFreeSlot(mRequestCode);
    mpRequestFactory = factory;
    mpRequestParameters = parameters;
    submitRequest(kRequestCreateDevice, true);
}

void sApp::resetDeviceOnUIThread(UIThreadDevice* device, const void* presentParameters) {
    RequesterGuard guard(*this);
    waitForFreeSlot(mRequestCode);
    mpRequestDevice = device;
    mpRequestParameters = presentParameters;
    submitRequest(kRequestResetDevice, true);
}

s32 sApp::testCooperativeLevelOnUIThread(UIThreadDevice* device) {
    RequesterGuard guard(*this);
    waitForFreeSlot(mRequestCode);
    mpRequestDevice = device;
    submitRequest(kRequestTestCooperativeLevel, true);
    s32 result = mRequestResult;
    return result;
}

void sApp::requestShowCursor(bool show) {
    mShowCursor.store(show, std::memory_order_relaxed);
    mShowCursorPending.store(true, std::memory_order_release);
    if (mpWake)
        mpWake->set();
}

void sApp::carryOut(u32 code) {
    switch (code) {
    case kRequestCreateWindow: {
        port::WindowDesc desc;
        desc.title = "ExternalRegion";
        desc.x = mRequestRect.left;
        desc.y = mRequestRect.top;
        desc.clientWidth = mRequestRect.right - mRequestRect.left;
        desc.clientHeight = mRequestRect.bottom - mRequestRect.top;
        desc.owner = mMainWindow;
        desc.activate = mRequestShow;
        desc.region = true;
        u32 window = mpWindows ? mpWindows->createWindow(desc) : 0;
        if (window == 0)
            port::sleepMs(1);
        if (mpRequestWindow)
            *mpRequestWindow = window;
        break;
    }
    case kRequestDestroyWindow:
        if (mpWindows)
            mpWindows->destroyWindow(mRequestDestroyWindow);
        break;
    case kRequestCreateDevice:
        reportDeviceResult(mpRequestFactory->createDevice(mpRequestParameters), kCreateDeviceCallText);
        break;
    case kRequestResetDevice:
        reportDeviceResult(mpRequestDevice->reset(mpRequestParameters), kResetDeviceCallText);
        break;
    case kRequestTestCooperativeLevel:
        mRequestResult = mpRequestDevice->testCooperativeLevel();
        break;
    default:
        break;
    }
}

void sApp::serviceUIRequests() {
    u32 code = mRequestCode.load(std::memory_order_acquire);
    if (code != 0) {
        carryOut(code);
        mRequestCode.store(0, std::memory_order_release);
    }
    if (mShowCursorPending.exchange(false, std::memory_order_acq_rel) && mpWindows)
        mpWindows->showCursor(mShowCursor.load(std::memory_order_relaxed));
}
