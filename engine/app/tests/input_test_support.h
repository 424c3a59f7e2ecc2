#pragma once

// Fixtures of the keyboard and mouse tests: scripted devices and desktop settings installed for a
// test's life, a window system whose cursor and client area a test sets, and a shell that runs a
// test's frames on its game thread while the application is active.

#include "engine/app/shell/app_shell.h"
#include "engine/app/shell/main_system.h"
#include "engine/app/tests/shell_test_support.h"
#include "port/input/scripted_input.h"
#include "port/sys/process.h"
#include "port/window/desktop_settings.h"
#include "port/window/window_system.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Installs desktop settings for a scope and puts the default back.
class ScopedDesktopSettings {
public:
    explicit ScopedDesktopSettings(port::DesktopSettings* settings) { port::setDesktopSettings(settings); }
    ~ScopedDesktopSettings() { port::setDesktopSettings(nullptr); }
    ScopedDesktopSettings(const ScopedDesktopSettings&) = delete;
    ScopedDesktopSettings& operator=(const ScopedDesktopSettings&) = delete;
};

// Desktop settings that two threads (the shell's activation handling and the game thread) write:
// every write is taken under a lock and the mouse-trail writes are kept in order.
class LockedDesktopSettings : public port::RecordingDesktopSettings {
public:
    using Base = port::RecordingDesktopSettings;
    port::StickyKeys getStickyKeys() override {
        std::lock_guard<std::mutex> lock(mMutex);
        return Base::getStickyKeys();
    }
    void setStickyKeys(const port::StickyKeys& value) override {
        std::lock_guard<std::mutex> lock(mMutex);
        Base::setStickyKeys(value);
    }
    port::ToggleKeys getToggleKeys() override {
        std::lock_guard<std::mutex> lock(mMutex);
        return Base::getToggleKeys();
    }
    void setToggleKeys(const port::ToggleKeys& value) override {
        std::lock_guard<std::mutex> lock(mMutex);
        Base::setToggleKeys(value);
    }
    port::FilterKeys getFilterKeys() override {
        std::lock_guard<std::mutex> lock(mMutex);
        return Base::getFilterKeys();
    }
    void setFilterKeys(const port::FilterKeys& value) override {
        std::lock_guard<std::mutex> lock(mMutex);
        Base::setFilterKeys(value);
    }
    u32 getMouseTrails() override {
        std::lock_guard<std::mutex> lock(mMutex);
        return Base::getMouseTrails();
    }
    void setMouseTrails(u32 count) override {
        std::lock_guard<std::mutex> lock(mMutex);
        Base::setMouseTrails(count);
        mTrailHistory.push_back(count);
    }
    std::vector<u32> trailHistory() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mTrailHistory;
    }

private:
    std::mutex mMutex; // guards every value and the history
    std::vector<u32> mTrailHistory;
};

// The null window system with a client area and a screen origin of the test's choice, for every
// window alike; it keeps the cursor, its confinement and the visibility requests it was given.
class ScriptedCursorWindows : public port::WindowSystem {
public:
    ScriptedCursorWindows() : mInner(port::createNullWindowSystem()) {}

    const char* backendName() const override { return mInner->backendName(); }
    bool headless() const override { return mInner->headless(); }
    port::WindowId createWindow(const port::WindowDesc& desc) override { return mInner->createWindow(desc); }
    void destroyWindow(port::WindowId window) override { mInner->destroyWindow(window); }
    bool windowRect(port::WindowId window, s32& l, s32& t, s32& r, s32& b) const override {
        return mInner->windowRect(window, l, t, r, b);
    }
    bool isMinimized(port::WindowId window) const override { return mInner->isMinimized(window); }
    void restore(port::WindowId window) override { mInner->restore(window); }
    void setFullScreen(port::WindowId window, bool fullScreen, s32 width, s32 height) override {
        mInner->setFullScreen(window, fullScreen, width, height);
    }
    void showCursor(bool show) override {
        std::lock_guard<std::mutex> lock(mMutex);
        mCursorShows.push_back(show);
    }
    void setScreenSaver(bool enabled) override { mInner->setScreenSaver(enabled); }
    bool pollEvent(port::WindowEvent& event) override { return mInner->pollEvent(event); }
    void postEvent(const port::WindowEvent& event) override { mInner->postEvent(event); }

    bool clientRect(port::WindowId, s32& l, s32& t, s32& r, s32& b) const override {
        std::lock_guard<std::mutex> lock(mMutex);
        l = 0;
        t = 0;
        r = mClientWidth;
        b = mClientHeight;
        return true;
    }
    void cursorPosition(s32& x, s32& y) const override {
        std::lock_guard<std::mutex> lock(mMutex);
        x = mCursorX;
        y = mCursorY;
    }
    bool clientToScreen(port::WindowId, s32& x, s32& y) const override {
        std::lock_guard<std::mutex> lock(mMutex);
        x += mOriginX;
        y += mOriginY;
        return true;
    }
    void clipCursor(const s32* rect) override {
        std::lock_guard<std::mutex> lock(mMutex);
        mClipped = rect != nullptr;
        if (rect != nullptr)
            for (int i = 0; i < 4; ++i)
                mClip[i] = rect[i];
    }

    bool cursorClip(s32* rect) const override {
        std::lock_guard<std::mutex> lock(mMutex);
        for (int i = 0; i < 4; ++i)
            rect[i] = mClip[i];
        return mClipped;
    }
    void setCursorPosition(s32 screenX, s32 screenY) override {
        std::lock_guard<std::mutex> lock(mMutex);
        mCursorX = screenX;
        mCursorY = screenY;
    }

    // The test's script, set from the thread that moves the mouse.
    void setClient(s32 width, s32 height, s32 originX, s32 originY) {
        std::lock_guard<std::mutex> lock(mMutex);
        mClientWidth = width;
        mClientHeight = height;
        mOriginX = originX;
        mOriginY = originY;
    }
    std::vector<bool> cursorShows() const {
        std::lock_guard<std::mutex> lock(mMutex);
        return mCursorShows;
    }

private:
    std::unique_ptr<port::WindowSystem> mInner;
    mutable std::mutex mMutex; // guards the script: the window and game threads both read it
    s32 mCursorX = 0, mCursorY = 0;
    s32 mClientWidth = 640, mClientHeight = 480;
    s32 mOriginX = 0, mOriginY = 0;
    bool mClipped = false;
    s32 mClip[4] = {};
    std::vector<bool> mCursorShows;
};

// What the shell's main system does each frame, on the game thread.
struct InputShellScript {
    std::function<void()> onStart; // when the main system is built
    std::function<void(u32 frame)> onFrame;
    std::function<void()> onEnd; // when it goes away
    u32 exitAfter = 0;           // 0: only a close ends the run
    std::atomic<u32> frames{0};
};

class InputShellMain : public sMain {
    DV_DECLARE_CLASS(InputShellMain)
public:
    InputShellMain();
    ~InputShellMain() override;
    void move() override;

    static InputShellScript* spScript;
};

// A shell on a ScriptedCursorWindows, run on the test's thread (the window thread) until the
// script's main system asks to exit.
class InputShell {
public:
    InputShell();
    ~InputShell();
    InputShell(const InputShell&) = delete;
    InputShell& operator=(const InputShell&) = delete;

    // Inits the shell with `script`: its game thread starts.
    bool init(InputShellScript& script);
    // Inits and runs the shell with `script`; false when init failed.
    bool run(InputShellScript& script);

    template <class Condition> static bool waitFor(Condition condition) {
        for (int i = 0; i < 10000 && !condition(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return condition();
    }

    ScratchFolder folder;
    ScriptedCursorWindows* windows; // owned by the shell
    sApp app;
};
