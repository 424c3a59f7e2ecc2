/*
 * A window system without a screen: windows are records in a map, and queries answer from what was
 * last stored there. Events come from postEvent and from creating a shown, activated window;
 * pollEvent returns them in order and applies minimise and restore to the record as it takes them.
 * One mutex guards the records and the cursor, another the queue, and no method holds both.
 */
#include "port/window/window_system.h"

#include "port/window/region_window.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace port {
namespace {

// The fields after height have defaults, so the brace list in createWindow may stop there and the
// region mark is set separately.
struct NullWindow {
    std::string title;
    s32 x, y, width, height;
    bool minimized = false;
    bool fullScreen = false;
    u32 pictureWidth = 0, pictureHeight = 0; // of the last picture; 0 before the first
    bool region = false;
};

class NullWindowSystem final : public WindowSystem {
public:
    const char* backendName() const override { return "null"; }
    bool headless() const override { return true; }

    WindowId createWindow(const WindowDesc& desc) override {
        WindowId id = 0;
        {
            std::lock_guard<std::mutex> lock(mWindowMutex);
            // Ids count up from 1, so an event still queued for a destroyed window finds no record
            // instead of a newer window's. The id is kept outside the block because the event is
            // posted after the lock has ended.
            id = mNextId++;
            mWindows[id] =
                NullWindow{desc.title ? desc.title : "", desc.x, desc.y, desc.clientWidth, desc.clientHeight};
            mWindows[id].region = desc.region;
        }
        // Never both locks at once: pollEvent takes the window lock after the queue's.
        if (desc.show && desc.activate)
            postEvent({WindowEventType::Activated, id, 0});
        return id;
    }
    void destroyWindow(WindowId window) override {
        std::lock_guard<std::mutex> lock(mWindowMutex);
        // Queued events are left alone: pollEvent can still return one that names the destroyed
        // window.
        mWindows.erase(window);
    }
    bool windowRect(WindowId window, s32& left, s32& top, s32& right, s32& bottom) const override {
        std::lock_guard<std::mutex> lock(mWindowMutex);
        auto it = mWindows.find(window);
        if (it == mWindows.end())
            return false;
        left = it->second.x;
        top = it->second.y;
        // Right and bottom lie one past the last pixel: x 100 with width 640 gives 740.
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
        // The previous size is not remembered, so a caller that leaves full screen must pass the
        // window size it wants back. The position stays.
        it->second.fullScreen = fullScreen;
        it->second.width = width;
        it->second.height = height;
    }
    void showCursor(bool) override {}
    void setScreenSaver(bool) override {}

    // A null window's client area starts at its position: it has no frame.
    bool clientRect(WindowId window, s32& left, s32& top, s32& right, s32& bottom) const override {
        std::lock_guard<std::mutex> lock(mWindowMutex);
        auto it = mWindows.find(window);
        if (it == mWindows.end())
            return false;
        left = top = 0;
        right = it->second.width;
        bottom = it->second.height;
        return true;
    }
    void cursorPosition(s32& x, s32& y) const override {
        std::lock_guard<std::mutex> lock(mWindowMutex);
        x = mCursorX;
        y = mCursorY;
    }
    bool clientToScreen(WindowId window, s32& x, s32& y) const override {
        std::lock_guard<std::mutex> lock(mWindowMutex);
        auto it = mWindows.find(window);
        if (it == mWindows.end())
            return false;
        // A pure shift: for a window at (100, 50) the client point (10, 20) becomes (110, 70).
        x += it->second.x;
        y += it->second.y;
        return true;
    }
    void clipCursor(const s32* rect) override {
        std::lock_guard<std::mutex> lock(mWindowMutex);
        // A null rect lifts the clip; the old numbers stay in mClip but are no longer reported.
        // The clip is a record and does not move or limit the stored cursor position.
        mClipped = rect != nullptr;
        if (rect)
            std::copy(rect, rect + 4, mClip);
    }
    bool cursorClip(s32* rect) const override {
        std::lock_guard<std::mutex> lock(mWindowMutex);
        // Without a clip rect is left untouched, so the caller must check the result before
        // reading it.
        if (mClipped)
            std::copy(mClip, mClip + 4, rect);
        return mClipped;
    }
    void setCursorPosition(s32 x, s32 y) override {
        std::lock_guard<std::mutex> lock(mWindowMutex);
        mCursorX = x;
        mCursorY = y;
    }

    // Nothing is shown: only the picture's size is kept.
    void setPicture(WindowId window, u32 width, u32 height, const u32* pixels) override {
        // Empty pictures are ignored, which lets a stored width of 0 mean that no picture has come
        // yet; pictureSize relies on it.
        if (pixels == nullptr || width == 0 || height == 0)
            return;
        std::lock_guard<std::mutex> lock(mWindowMutex);
        auto it = mWindows.find(window);
        if (it == mWindows.end())
            return;
        it->second.pictureWidth = width;
        it->second.pictureHeight = height;
    }
    bool pictureSize(WindowId window, u32& width, u32& height) const override {
        std::lock_guard<std::mutex> lock(mWindowMutex);
        auto it = mWindows.find(window);
        if (it == mWindows.end() || it->second.pictureWidth == 0)
            return false;
        width = it->second.pictureWidth;
        height = it->second.pictureHeight;
        return true;
    }

    bool isRegionWindow(WindowId window) const override {
        std::lock_guard<std::mutex> lock(mWindowMutex);
        auto it = mWindows.find(window);
        return it != mWindows.end() && it->second.region;
    }
    // Takes the oldest event, lets it change the records, then returns it. The loop goes on past a
    // swallowed close, so false means that the queue ran empty, not that one event was dropped.
    bool pollEvent(WindowEvent& event) override {
        // Each lock on its own: the region procedure and the window records are consulted with
        // the queue free, so no order between the two locks exists to be broken.
        for (;;) {
            WindowEvent next;
            {
                std::lock_guard<std::mutex> lock(mQueueMutex);
                if (mQueue.empty())
                    return false;
                // Copied out before the pop, which destroys the queue's own element.
                next = mQueue.front();
                mQueue.pop_front();
            }
            // A region window swallows its close requests.
            if (next.type == WindowEventType::Close && isRegionWindow(next.window) &&
                !regionWindowProcedure(true, RegionMessage::Close))
                continue;
            // A minimise seen by the application is the window's state from then on.
            if (next.type == WindowEventType::Minimized || next.type == WindowEventType::Restored) {
                // The state changes when the event is taken, not when it is posted: between the
                // two, isMinimized still gives the old answer. An event for a window without a
                // record is returned all the same.
                std::lock_guard<std::mutex> windowLock(mWindowMutex);
                auto it = mWindows.find(next.window);
                if (it != mWindows.end())
                    it->second.minimized = next.type == WindowEventType::Minimized;
            }
            // The caller's event is written here and nowhere else, so a false return leaves it as
            // it was.
            event = next;
            return true;
        }
    }
    void postEvent(const WindowEvent& event) override {
        std::lock_guard<std::mutex> lock(mQueueMutex);
        mQueue.push_back(event);
    }

private:
    // Guards the records, the cursor and its clip: tests look at them from other threads.
    mutable std::mutex mWindowMutex;
    std::map<WindowId, NullWindow> mWindows;
    WindowId mNextId = 1;
    s32 mCursorX = 0, mCursorY = 0;
    bool mClipped = false;
    s32 mClip[4] = {};
    std::mutex mQueueMutex; // guards mQueue: postEvent comes from any thread
    std::deque<WindowEvent> mQueue;
};

} // namespace

std::unique_ptr<WindowSystem> createNullWindowSystem() {
    return std::make_unique<NullWindowSystem>();
}

} // namespace port
