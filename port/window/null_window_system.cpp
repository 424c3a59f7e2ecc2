#include "port/window/window_system.h"

#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace port {
namespace {

struct NullWindow {
    std::string title;
    s32 x, y, width, height;
    bool minimized = false;
    bool fullScreen = false;
};

class NullWindowSystem final : public WindowSystem {
public:
    const char* backendName() const override { return "null"; }
    bool headless() const override { return true; }

    WindowId createWindow(const WindowDesc& desc) override {
        std::lock_guard<std::mutex> lock(mWindowMutex);
        WindowId id = mNextId++;
        mWindows[id] =
            NullWindow{desc.title ? desc.title : "", desc.x, desc.y, desc.clientWidth, desc.clientHeight};
        if (desc.show && desc.activate)
            postEvent({WindowEventType::Activated, id, 0});
        return id;
    }
    void destroyWindow(WindowId window) override {
        std::lock_guard<std::mutex> lock(mWindowMutex);
        mWindows.erase(window);
    }
    bool windowRect(WindowId window, s32& left, s32& top, s32& right, s32& bottom) const override {
        std::lock_guard<std::mutex> lock(mWindowMutex);
        auto it = mWindows.find(window);
        if (it == mWindows.end())
            return false;
        left = it->second.x;
        top = it->second.y;
        right = left + it->second.width;
        bottom = top + it->second.height;
        return true;
    }
    bool isMinimized(WindowId window) const override {
        std::lock_guard<std::mutex> lock(mWindowMutex);
        auto it = mWindows.find(window);
        return it != mWindows.end() && it->second.minimized;
    }
    void restore(WindowId window) override {
        std::lock_guard<std::mutex> lock(mWindowMutex);
        auto it = mWindows.find(window);
        if (it != mWindows.end())
            it->second.minimized = false;
    }
    void setFullScreen(WindowId window, bool fullScreen, s32 width, s32 height) override {
        std::lock_guard<std::mutex> lock(mWindowMutex);
        auto it = mWindows.find(window);
        if (it == mWindows.end())
            return;
        it->second.fullScreen = fullScreen;
        it->second.width = width;
        it->second.height = height;
    }
    void showCursor(bool) override {}
    void setScreenSaver(bool) override {}

    bool pollEvent(WindowEvent& event) override {
        std::lock_guard<std::mutex> lock(mQueueMutex);
        if (mQueue.empty())
            return false;
        event = mQueue.front();
        mQueue.pop_front();
        // A minimise seen by the application is the window's state from then on.
        if (event.type == WindowEventType::Minimized || event.type == WindowEventType::Restored) {
            std::lock_guard<std::mutex> windowLock(mWindowMutex);
            auto it = mWindows.find(event.window);
            if (it != mWindows.end())
                it->second.minimized = event.type == WindowEventType::Minimized;
        }
        return true;
    }
    void postEvent(const WindowEvent& event) override {
        std::lock_guard<std::mutex> lock(mQueueMutex);
        mQueue.push_back(event);
    }

private:
    // Guards the records: tests look at them from other threads.
    mutable std::mutex mWindowMutex;
    std::map<WindowId, NullWindow> mWindows;
    WindowId mNextId = 1;
    std::mutex mQueueMutex; // guards mQueue: postEvent comes from any thread
    std::deque<WindowEvent> mQueue;
};

} // namespace

std::unique_ptr<WindowSystem> createNullWindowSystem() {
    return std::make_unique<NullWindowSystem>();
}

} // namespace port
