#pragma once

#include "engine/core/math/math_types.h"
#include "port/sys/types.h"

namespace nDraw {
class Resource;
}

// What the application shell and its systems need of the renderer: the screen mode, display
// changes, repaint, the results of the device requests, the render frame number and deferred
// deletion of GPU objects. The render library installs its implementation while its render system
// exists; without one the shell runs without a picture.
class DisplayHooks {
public:
    virtual ~DisplayHooks() = default;

    // Game thread: Alt+Enter, the other of window and full screen at the current back-buffer size.
    virtual void toggleFullScreen() = 0;
    // Game thread, before the main system's move of every active frame.
    virtual void applyDisplayChanges() = 0;
    // Window thread, on a paint message.
    virtual void repaint() = 0;
    // Window thread: the result of a device request with the text of the call.
    virtual void checkResult(s32 result, const char* expression) = 0;

    virtual bool isFullScreen() const = 0;
    // The rendered picture's size.
    virtual Int2 screenSize() const = 0;
    // Where the picture sits in the back buffer: left, top, right, bottom.
    virtual Int4 presentRect() const = 0;

    // Any thread.
    virtual u32 renderFrame() const = 0;
    virtual void deferRelease(nDraw::Resource* resource) = 0;
};

// The installed hooks, or null. Any thread.
DisplayHooks* displayHooks();
// Null removes them; replaces only `expected` when it is given (a later renderer keeps its own).
void setDisplayHooks(DisplayHooks* hooks);
void clearDisplayHooks(DisplayHooks* expected);

// The render frame number; 0 without a renderer.
u32 displayRenderFrame();
// Hands the object to the renderer's deferred release; deleted at once without a renderer (no
// frame can use it then).
void displayDeferRelease(nDraw::Resource* resource);
