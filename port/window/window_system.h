#pragma once

#include "port/sys/types.h"

#include <memory>
#include <vector>

namespace port {

class Canvas;

// A window of one WindowSystem; 0 is no window.
using WindowId = u32;

enum class WindowEventType : u32 {
    Close,       // the user asked to close the window (or the session ends)
    Activated,   // the window got the input focus
    Deactivated, // the window lost the input focus
    Minimized,
    Restored,
    Exposed, // the window's picture must be shown again
    KeyDown, // value: the key's scancode
    KeyUp,
    User, // posted with postEvent; value is the poster's own code
};

struct WindowEvent {
    WindowEventType type = WindowEventType::User;
    WindowId window = 0;
    u32 value = 0;
};

struct WindowDesc {
    const char* title = "";
    s32 x = 0; // outer position, pixels
    s32 y = 0;
    s32 clientWidth = 640;
    s32 clientHeight = 480;
    bool decorated = false; // caption and frame (a system menu); else a bare popup
    bool show = true;
    bool activate = true; // take the focus when shown
    WindowId owner = 0;   // stays above its owner; 0 for none
    // An extra display window: carries the region property ("ExtRgnHandle") and runs the region
    // window procedure (region_window.h).
    bool region = false;
};

// The application's windows and their event queue. Every call except postEvent belongs to the
// window thread: the thread that created the system.
class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    // "sdl:<driver>" or "null", for the log.
    virtual const char* backendName() const = 0;
    // True when there is no screen to show windows on (offscreen, dummy or null backends). Such
    // windows report themselves activated once shown, since no user can give them the focus.
    virtual bool headless() const = 0;

    // 0 when the window cannot be made.
    virtual WindowId createWindow(const WindowDesc& desc) = 0;
    virtual void destroyWindow(WindowId window) = 0;
    // Outer rectangle in screen pixels; false for an unknown window.
    virtual bool windowRect(WindowId window, s32& left, s32& top, s32& right, s32& bottom) const = 0;
    virtual bool isMinimized(WindowId window) const = 0;
    // Un-minimises and raises the window.
    virtual void restore(WindowId window) = 0;
    // Full screen at `width` x `height`, or a window of that client size.
    virtual void setFullScreen(WindowId window, bool fullScreen, s32 width, s32 height) = 0;
    virtual void showCursor(bool show) = 0;
    // The system's screen saver (and display blanking) while the application runs.
    virtual void setScreenSaver(bool enabled) = 0;

    // Client rectangle (left and top 0) in pixels; false for an unknown window.
    virtual bool clientRect(WindowId, s32&, s32&, s32&, s32&) const { return false; }
    // The cursor in screen pixels, as last seen by the window thread. Any thread.
    virtual void cursorPosition(s32& x, s32& y) const { x = y = 0; }
    // Moves a client point to screen pixels; false for an unknown window.
    virtual bool clientToScreen(WindowId, s32&, s32&) const { return false; }
    // Confines the cursor to a screen rectangle; null releases it. Any thread (carried out on the
    // window thread at its next pump).
    virtual void clipCursor(const s32* /*leftTopRightBottom*/) {}
    // The rectangle last given to clipCursor; false while the cursor is free. Any thread.
    virtual bool cursorClip(s32* /*leftTopRightBottom*/) const { return false; }
    // Moves the cursor to a screen point (the null system just records it, so tests script the
    // cursor with it). Window thread.
    virtual void setCursorPosition(s32, s32) {}

    // The window's picture slot. Any thread hands over a finished frame (0xAARRGGBB pixels, row
    // after row, `width` x `height`; copied); the window thread shows the newest one, scaled to the
    // client area, on its next pump and again whenever the window is exposed. Headless systems keep
    // the last picture (pictureSize tells it) and show nothing.
    virtual void setPicture(WindowId, u32 /*width*/, u32 /*height*/, const u32* /*pixels*/) {}
    // setPicture without the copy: the first width x height of `pixels` become the picture, and
    // `pixels` comes back as a buffer for the caller's next one (what it holds is unspecified).
    // Fewer pixels than that are no picture. Any thread.
    virtual void swapPicture(WindowId window, u32 width, u32 height, std::vector<u32>& pixels) {
        if (pixels.size() >= static_cast<size_t>(width) * height)
            setPicture(window, width, height, pixels.data());
    }
    // setPicture without a copy for pixels that stay as they are: the slot keeps a share of them.
    virtual void sharePicture(WindowId window, u32 width, u32 height, std::shared_ptr<const u32[]> pixels) {
        setPicture(window, width, height, pixels.get());
    }
    // Hands the canvas over as the window's picture (setPicture with its pixels).
    void present(WindowId window, const Canvas& canvas);
    // Whether the window carries the region property; false for an unknown window.
    virtual bool isRegionWindow(WindowId) const { return false; }
    // The size of the last picture handed over; false when none was.
    virtual bool pictureSize(WindowId, u32& /*width*/, u32& /*height*/) const { return false; }
    // The pixels of the last picture handed over (width x height of them); false when none was
    // or the system keeps only the size.
    virtual bool picturePixels(WindowId, std::vector<u32>& /*out*/) const { return false; }

    // Takes the next queued event; never waits. False when the queue is empty.
    virtual bool pollEvent(WindowEvent& event) = 0;
    // Any thread: queues an event for pollEvent.
    virtual void postEvent(const WindowEvent& event) = 0;
};

// SDL video on the window thread. Without a display (no DISPLAY or WAYLAND_DISPLAY) it uses SDL's
// offscreen driver, else its dummy driver. Null when SDL cannot start any video driver.
std::unique_ptr<WindowSystem> createSdlWindowSystem();
// Windows that exist only as records; events come only from postEvent. Tests and machines without
// SDL video run on it.
std::unique_ptr<WindowSystem> createNullWindowSystem();
// The SDL system, else the null one with one log line. Never null.
std::unique_ptr<WindowSystem> createWindowSystem();

} // namespace port
