/*
 * Runs the whole shell without real windows: the test thread acts as the window thread inside
 * run(), while a game thread creates TestShellMain and moves it frame by frame. A Script, reached
 * through gpScript, tells that main system what to do and brings back what it saw. Tests that need
 * outside events post them from a driver thread, because run() blocks until the main system asks
 * to exit or the main window is closed. Results in plain variables are read only after run() has
 * returned and any driver has been joined.
 */
#include "engine/app/shell/app_shell.h"

#include "engine/app/shell/main_system.h"
#include "engine/app/tests/shell_test_support.h"
#include "port/sys/instance_lock.h"
#include "port/sys/process.h"
#include "port/sys/thread.h"
#include "port/window/window_system.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace {

// What the test main system does; it is created by the game thread through its type record.
struct Script {
    // Atomic because driver threads poll it while the game thread counts. The plain fields need no
    // such care: tests set them before run() or read them after it.
    std::atomic<u32> frames{0};
    u32 exitAfter = 0; // 0: only a close ends the run
    std::function<void(u32 frame)> onFrame;
    std::atomic<bool> destroyed{false};
    // Stays -1 when the destructor of the main system finds no item 0.
    s32 optionAtExit = -1;
    u32 threadId = 0;
};
// The main system is created from its type record and gets no arguments from the test, so it finds
// its script here. It must be set before the shell runs.
Script* gpScript = nullptr;

class TestShellMain : public sMain {
    DV_DECLARE_CLASS(TestShellMain)
public:
    TestShellMain() = default;
    ~TestShellMain() override {
        // The options must still be there while the main system goes away.
        if (sApp::Item* item = sApp::spInstance->getItem(0))
            gpScript->optionAtExit = item->getInt();
        // Set after the option has been read, as the last step of this destructor.
        gpScript->destroyed = true;
    }
    void move() override {
        sMain::move();
        // Frames count from 1, since fetch_add returns the old value. An exitAfter of 0 therefore
        // matches no frame at the start of a run.
        u32 frame = gpScript->frames.fetch_add(1) + 1;
        gpScript->threadId = port::currentThreadId();
        // The hook comes before the exit check, so it also runs in the last frame.
        if (gpScript->onFrame)
            gpScript->onFrame(frame);
        if (frame == gpScript->exitAfter)
            requestExit();
    }
};
DV_DEFINE_CLASS(TestShellMain)

class AppShellTest : public ::testing::Test {
protected:
    AppShellTest() {
        // The fixture is built anew for each test, but the type is registered once per process.
        static bool registered = false;
        if (!registered) {
            registerClass<TestShellMain>("TestShellMain", &sMain::sDTI);
            registered = true;
        }
        port::setProcessCommandLine("");
        gpScript = &script;
        // Must be installed before init, which creates the main window.
        app.setWindowSystem(port::createNullWindowSystem());
    }
    ~AppShellTest() override {
        port::setProcessCommandLine(nullptr);
        // The destructor of TestShellMain uses this pointer, so a test that starts the shell has
        // to let run() finish before the fixture goes away.
        gpScript = nullptr;
    }

    bool init() { return app.init("DOVRANE", "DOVRANE", &TestShellMain::sDTI, sApp::WindowOptions{}); }

    // Polls up to 5000 times with a sleep of at least 1 ms, so it gives up after roughly five
    // seconds or more. The last call reports the final state, and a condition that never comes
    // true fails a check instead of hanging.
    template <class Condition> static bool waitFor(Condition condition) {
        for (int i = 0; i < 5000 && !condition(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return condition();
    }

    ScratchFolder folder;
    Script script;
    sApp app;
};

TEST_F(AppShellTest, RunsTheMainSystemUntilItAsksToExit) {
    // This is the value that item 0 must still hold when the main system is destroyed.
    folder.writeSettings("[CPU]\nJobThread=1\n");
    script.exitAfter = 5;
    ASSERT_TRUE(init());
    EXPECT_NE(app.mainWindow(), 0u);
    EXPECT_EQ(app.run(), 0);
    // No frame after the one that asked to exit, however late the window thread sees it.
    EXPECT_EQ(script.frames.load(), 5u);
    EXPECT_TRUE(script.destroyed.load());
    EXPECT_EQ(script.optionAtExit, 1); // loaded from the settings as the main system registered it
    EXPECT_NE(script.threadId, port::currentThreadId());
    EXPECT_EQ(sMain::spInstance, nullptr);
    EXPECT_EQ(app.getItemCount(), 0u);
    // The main window's position is kept for the next start.
    std::string settings = folder.readSettings();
    EXPECT_NE(settings.find("MainX=0"), std::string::npos) << settings;
    EXPECT_NE(settings.find("MainY=0"), std::string::npos) << settings;
}

// Plays both the device and its factory, and notes which thread called it.
class FakeDevice : public UIThreadDevice, public UIThreadDeviceFactory {
public:
    s32 createDevice(const void*) override {
        created = port::currentThreadId();
        return DeviceResult::kOk;
    }
    s32 reset(const void* parameters) override {
        resetWith = parameters;
        resetOn = port::currentThreadId();
        return DeviceResult::kOk;
    }
    // Differs from both kOk and the starting -1 of the test, so a matching result must have come
    // from this call.
    s32 testCooperativeLevel() override { return DeviceResult::kDeviceNotReset; }
    u32 created = 0;
    u32 resetOn = 0;
    const void* resetWith = nullptr;
};

TEST_F(AppShellTest, RequestsFromTheGameThreadRunOnTheWindowThread) {
    FakeDevice device;
    u32 window = 0;
    s32 level = -1;
    int present = 0;
    bool region = false;
    script.exitAfter = 2;
    script.onFrame = [&](u32 frame) {
        // The requests go out once, in frame 1; frame 2 only ends the run.
        if (frame != 1)
            return;
        // The call has to wait for the window thread: the handle it writes is used by the very
        // next statement.
        app.createWindowOnUIThread(&window, Int4{10, 10, 110, 60}, false);
        // The null window system keeps its records under its own lock.
        region = app.windowSystem()->isRegionWindow(window);
        app.createDeviceOnUIThread(&device, nullptr);
        // The address of present serves only as a recognisable pointer; the fake device stores it
        // and does not read through it.
        app.resetDeviceOnUIThread(&device, &present);
        level = app.testCooperativeLevelOnUIThread(&device);
        app.destroyWindowOnUIThread(window);
        app.requestShowCursor(false);
    };
    ASSERT_TRUE(init());
    const u32 windowThread = port::currentThreadId();
    EXPECT_EQ(app.run(), 0);
    EXPECT_NE(window, 0u);
    EXPECT_NE(window, app.mainWindow());
    EXPECT_TRUE(region) << "an extra display window, with the region property";
    EXPECT_FALSE(app.windowSystem()->isRegionWindow(app.mainWindow()));
    EXPECT_EQ(device.created, windowThread);
    EXPECT_EQ(device.resetOn, windowThread);
    EXPECT_EQ(device.resetWith, &present);
    EXPECT_EQ(level, DeviceResult::kDeviceNotReset);
    EXPECT_FALSE(app.getCursorShown());
    s32 l, t, r, b;
    EXPECT_FALSE(app.windowSystem()->windowRect(window, l, t, r, b)); // destroyed
}

TEST_F(AppShellTest, RequestersOnSeveralThreadsEachGetTheirOwnResult) {
    constexpr int kThreads = 3;
    constexpr int kEach = 20;
    // Each requester writes only its own row, so the threads share no element.
    u32 windows[kThreads][kEach] = {};
    script.exitAfter = 2;
    script.onFrame = [&](u32 frame) {
        if (frame != 1)
            return;
        std::thread requesters[kThreads];
        for (int t = 0; t < kThreads; ++t) {
            requesters[t] = std::thread([&, t] {
                // The size encodes the requester and the request: thread 2, request 5 asks for 102
                // by 55. A result handed to the wrong requester shows up as a wrong size.
                for (int i = 0; i < kEach; ++i)
                    app.createWindowOnUIThread(&windows[t][i], Int4{0, 0, 100 + t, 50 + i}, false);
            });
        }
        // Joining inside the frame blocks the game thread, so the window thread must serve the
        // requests without waiting for that frame to end.
        for (std::thread& r : requesters)
            r.join();
    };
    ASSERT_TRUE(init());
    EXPECT_EQ(app.run(), 0);
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kEach; ++i) {
            s32 l, top, r, b;
            ASSERT_TRUE(app.windowSystem()->windowRect(windows[t][i], l, top, r, b)) << t << " " << i;
            EXPECT_EQ(r - l, 100 + t);
            EXPECT_EQ(b - top, 50 + i);
        }
    }
}

TEST_F(AppShellTest, FramesStopWhileInactiveUnlessBackgroundMoveIsOn) {
    for (bool background : {false, true}) {
        Script local;
        // Each round uses its own script and shell, so the counters start at zero; the app of the
        // fixture is not started.
        gpScript = &local;
        sApp shell;
        shell.setWindowSystem(port::createNullWindowSystem());
        shell.setBackgroundMove(background);
        ASSERT_TRUE(shell.init("t", "t", &TestShellMain::sDTI, sApp::WindowOptions{}));
        bool movedWhileInactive = false;
        bool resumed = false;
        u32 during = 0;
        std::thread driver([&] {
            port::WindowSystem* windows = shell.windowSystem();
            // Makes sure frames are running before the window is deactivated; otherwise a slow
            // start could pass for a stop.
            waitFor([&] { return local.frames.load() >= 2; });
            windows->postEvent({port::WindowEventType::Deactivated, shell.mainWindow(), 0});
            waitFor([&] { return !shell.isActive(); });
            // Taken once the shell is inactive. A frame begun earlier may still add one to the
            // count, which is why the check below allows 1.
            const u32 before = local.frames.load();
            if (background) {
                movedWhileInactive = waitFor([&] { return local.frames.load() >= before + 4; });
            } else {
                // Frames that never come give no event to wait for: a bounded look.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                during = local.frames.load() - before;
            }
            windows->postEvent({port::WindowEventType::Activated, shell.mainWindow(), 0});
            const u32 activated = local.frames.load();
            // Three further frames are more than a single leftover frame could account for, so
            // they show that the loop is running again.
            resumed = waitFor([&] { return local.frames.load() >= activated + 3; });
            // exitAfter is 0 here, so this event is what ends run(). The waits above are bounded,
            // so it is posted even when one of them fails.
            windows->postEvent({port::WindowEventType::Close, shell.mainWindow(), 0});
        });
        EXPECT_EQ(shell.run(), 0);
        driver.join();
        EXPECT_TRUE(resumed) << "background move " << background;
        if (background)
            EXPECT_TRUE(movedWhileInactive);
        else
            EXPECT_LE(during, 1u); // at most the frame that was under way
        EXPECT_TRUE(local.destroyed.load());
    }
}

// The lock is named after the main system's type, so holding "TestShellMain" stands for a running
// instance.
TEST_F(AppShellTest, ASecondInstanceOfTheSameMainSystemIsRefused) {
    auto first = port::acquireInstanceLock("TestShellMain");
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(first->held());
    EXPECT_FALSE(init());
    EXPECT_EQ(script.frames.load(), 0u);
    EXPECT_TRUE(first->takeRaiseRequest()); // the running instance is asked to come to the front
    // Releases the lock; the same sApp can then be initialised although its first attempt was
    // refused.
    first.reset();
    EXPECT_TRUE(init());
    script.exitAfter = 1;
    EXPECT_EQ(app.run(), 0);
}

// A tool that looks at scenes leaves the lock out: it starts beside a running instance, asks it
// nothing, and leaves the lock with its holder.
TEST_F(AppShellTest, WithoutTheSingleInstanceRuleInitStartsBesideARunningInstance) {
    auto first = port::acquireInstanceLock("TestShellMain");
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(first->held());
    sApp::WindowOptions options;
    options.singleInstance = false;
    script.exitAfter = 3;
    ASSERT_TRUE(app.init("DOVRANE", "DOVRANE", &TestShellMain::sDTI, options));
    EXPECT_EQ(app.run(), 0);
    EXPECT_EQ(script.frames.load(), 3u);
    // Init would have left a raise request here if it had tried the lock, as the test above shows.
    EXPECT_FALSE(first->takeRaiseRequest());
    EXPECT_TRUE(first->held());
    auto other = port::acquireInstanceLock("TestShellMain");
    // A refused lock is still an object, not null; held() tells the two cases apart.
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(other->held()); // still the first one's
}

TEST_F(AppShellTest, ARaiseRequestRestoresTheMainWindow) {
    ASSERT_TRUE(init());
    std::thread driver([&] {
        waitFor([&] { return script.frames.load() >= 1; });
        app.windowSystem()->postEvent({port::WindowEventType::Minimized, app.mainWindow(), 0});
        // Waits until the shell has handled the minimising, so that the raise request has
        // something to undo.
        waitFor([&] { return !app.isActive(); });
        auto second = port::acquireInstanceLock("TestShellMain");
        ASSERT_FALSE(second->held());
        // The refused lock object is the way to reach the holder: the request made here is picked
        // up by the running shell.
        second->requestRaise();
        waitFor([&] { return !app.windowSystem()->isMinimized(app.mainWindow()); });
        app.windowSystem()->postEvent({port::WindowEventType::Close, app.mainWindow(), 0});
    });
    EXPECT_EQ(app.run(), 0);
    driver.join();
    EXPECT_TRUE(script.destroyed.load());
}

TEST_F(AppShellTest, InitKeepsTheWorkingDirectoryForTheRestart) {
    script.exitAfter = 1;
    ASSERT_TRUE(init());
    // The stored directory is in engine path form, so the folder's path is converted before
    // comparing.
    EXPECT_EQ(std::string(app.getWorkingDirectory()), port::toEnginePath(folder.path()));
    app.run();
}

} // namespace
