/*
 * Each frame this rolls the mouse state forward, carries out pending visibility and confinement
 * requests, reads the device and derives button edges and repeats. move() drives it: it saves the
 * old buttons, clears the per-frame values, applies the requests through the application's window
 * system, calls readDevice() and passes the bit sets to the nInputEdges helpers. readDevice() has
 * two independent halves: the cursor comes from the window system, motion and buttons from the
 * input system, and either may be absent. The clearing has to come before the read, because a
 * skipped or failed read leaves the cleared values standing.
 */
#include "engine/app/input/mouse.h"

#include "engine/app/input/input_edges.h"
#include "engine/app/shell/app_shell.h"
#include "engine/app/shell/display_hooks.h"
#include "engine/app/shell/main_system.h"
#include "engine/core/reflection/property.h"
#include "port/input/input_system.h"
#include "port/window/window_system.h"

#include <cmath>
#include <limits>

DV_DEFINE_CLASS(sMouse)

sMouse* sMouse::spInstance = nullptr;

namespace {

struct MouseRect {
    s32 left = 0;
    s32 top = 0;
    s32 right = 0;
    s32 bottom = 0;
};

// Motion times the speed, truncated; a reading too large for the result is held at its limit.
s32 scaledMotion(s32 value, f32 speed) {
    // The product is taken in f64, which holds any s32 exactly: 3 at speed 2.5 is 7.5 and gives 7,
    // -3 gives -7.
    const f64 scaled = std::trunc(static_cast<f64>(value) * static_cast<f64>(speed));
    // The negated comparison also catches a NaN product, whose conversion to s32 would be
    // undefined.
    if (!(scaled > static_cast<f64>(std::numeric_limits<s32>::min())))
        return std::numeric_limits<s32>::min();
    if (scaled >= static_cast<f64>(std::numeric_limits<s32>::max()))
        return std::numeric_limits<s32>::max();
    return static_cast<s32>(scaled);
}

// (value - origin) * size / extent, truncated toward zero; kept in range for any cursor.
s32 scaledCursor(s32 value, s32 origin, s32 size, s32 extent) {
    // 64 bits keep the product from overflowing. For a picture 1280 wide starting at 320 and a
    // render width of 1920, cursor 960 gives (960 - 320) * 1920 / 1280 = 960. The extent must not
    // be 0; readDevice() checks that before calling.
    const s64 scaled = (static_cast<s64>(value) - origin) * size / extent;
    if (scaled < std::numeric_limits<s32>::min())
        return std::numeric_limits<s32>::min();
    if (scaled > std::numeric_limits<s32>::max())
        return std::numeric_limits<s32>::max();
    return static_cast<s32>(scaled);
}

bool clientRectOf(port::WindowSystem& windows, u32 window, MouseRect& rect) {
    return windows.clientRect(window, rect.left, rect.top, rect.right, rect.bottom);
}

// The client rectangle moved to screen pixels by its top-left corner, its size kept.
MouseRect toScreen(port::WindowSystem& windows, u32 window, const MouseRect& client) {
    s32 x = client.left;
    s32 y = client.top;
    windows.clientToScreen(window, x, y);
    return {x, y, x + (client.right - client.left), y + (client.bottom - client.top)};
}

} // namespace

sMouse::sMouse() {
    spInstance = this;
    mCursorShown = 1;
    mActive = true;
    mMouseState = MouseState{};
    mMouseState.cursorVisible = 1;
    mRepeatStartTime = 500;
    mRepeatTime = 100;
    mSpeed = 2.0f;
    // No input system: no mouse device; the cursor is still reported.
    mpInput = port::inputSystem();
    // Decided once, here: readDevice() relies on the flag and does not ask hasMouse() again.
    mMouseDevice = mpInput != nullptr && mpInput->hasMouse();
    if (mMouseDevice)
        mpInput->acquireMouse();
    if (sApp* app = sApp::spInstance) {
        app->addFloatOption(sApp::Item::GROUP_GAME,
                            DvProperty(this, "MouseBaseSpeed", PropertyType::F32, 0, &mSpeed), 0.1f, 8.0f,
                            nullptr, 0);
    }
    mClipMode = kClipClient;
}

// The input system is borrowed, so its pointer is dropped without closing anything. The instance
// pointer is cleared only while it still names this object, so a newer sMouse stays registered.
sMouse::~sMouse() {
    mMouseDevice = false;
    mpInput = nullptr;
    if (spInstance == this)
        spInstance = nullptr;
}

void sMouse::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    namespace PA = PropertyAttribute;
    cSystem::registerProperties(list);
    nInputEdges::appendRepeatProperties(this, list, &mRepeatStartTime, &mRepeatTime);
    list->append(DvProperty(this, "mActive", PT::Bool, PA::Transient, &mActive));
}

void sMouse::readDevice(MouseState* state) {
    sApp* app = sApp::spInstance;
    port::WindowSystem* windows = app != nullptr ? app->windowSystem() : nullptr;
    if (windows != nullptr) {
        const u32 window = app->mainWindow();
        MouseRect present;
        s32 width = 0;
        s32 height = 0;
        MouseRect client;
        DisplayHooks* display = displayHooks();
        if (display != nullptr) {
            const Int4 rect = display->presentRect();
            present = {rect.left, rect.top, rect.right, rect.bottom};
            const Int2 screen = display->screenSize();
            width = screen.x;
            height = screen.y;
        }
        if (display != nullptr && display->isFullScreen())
            client = {0, 0, width, height};
        else
            clientRectOf(*windows, window, client);
        s32 cx = 0;
        s32 cy = 0;
        windows->cursorPosition(cx, cy);
        s32 originX = 0;
        s32 originY = 0;
        // The cursor arrives in screen pixels and becomes relative to the client area here. If the
        // origin cannot be converted, the screen position is kept.
        if (windows->clientToScreen(window, originX, originY)) {
            cx -= originX;
            cy -= originY;
        }
        const s32 extentX = present.right - present.left - client.left;
        const s32 extentY = present.bottom - present.top - client.top;
        // Scaling needs a non-empty picture, a non-empty client area and non-zero divisors.
        // Without display hooks the picture rectangle stays empty, so the cursor is reported
        // unscaled.
        const bool scaled = present.right != present.left && present.bottom != present.top &&
                            client.right != client.left && client.bottom != client.top && extentX != 0 &&
                            extentY != 0;
        state->x = scaled ? scaledCursor(cx, present.left, width, extentX) : cx;
        state->y = scaled ? scaledCursor(cy, present.top, height, extentY) : cy;
    }
    if (!mMouseDevice)
        return;
    port::MouseReading reading;
    bool read = nInputEdges::acquireAndRead([this] { return mpInput->pollMouse(); },
                                            [this] { return mpInput->acquireMouse(); },
                                            [&] { return mpInput->readMouse(reading); });
    // move() has already zeroed the motion and On, so a failed read shows as no motion and as
    // every button released.
    if (!read)
        return;
    state->dx = scaledMotion(reading.dx, mSpeed);
    state->dy = scaledMotion(reading.dy, mSpeed);
    state->dz = scaledMotion(reading.dz, mSpeed);
    u32 buttons = 0;
    // Bit i stands for button i: buttons 0 and 2 down give 0x5.
    for (u32 i = 0; i < 8; ++i) {
        if (reading.buttons[i] != 0)
            buttons |= 1u << i;
    }
    state->On = buttons;
}

void sMouse::move() {
    MouseState& state = mMouseState;
    // Old has to be taken before On is cleared, or the release edges would be lost.
    state.Old = state.On;
    state.On = 0;
    state.dx = state.dy = state.dz = 0;

    sApp* app = sApp::spInstance;
    // The application is asked only when the request differs from the last one sent, not on every
    // frame.
    if (state.cursorVisible != mCursorShown) {
        mCursorShown = state.cursorVisible;
        if (app != nullptr)
            app->requestShowCursor(mCursorShown != 0);
    }

    port::WindowSystem* windows = app != nullptr ? app->windowSystem() : nullptr;
    if (windows != nullptr) {
        const u32 window = app->mainWindow();
        MouseRect client;
        // The confinement is set again on every move, so it follows the window. As soon as one
        // condition fails, the null call below lifts it.
        if (app->isActive() && mActive && !app->isCaptionDrag() && state.clipCursor != 0 &&
            clientRectOf(*windows, window, client)) {
            MouseRect area = client;
            if (mClipMode != kClipClient) {
                // A rectangle of the picture's size about the client area's centre.
                const f32 centreX = std::trunc(static_cast<f32>(client.left + client.right) * 0.5f);
                const f32 centreY = std::trunc(static_cast<f32>(client.top + client.bottom) * 0.5f);
                s32 w = 0;
                s32 h = 0;
                if (DisplayHooks* display = displayHooks()) {
                    const Int4 rect = display->presentRect();
                    w = rect.right - rect.left;
                    h = rect.bottom - rect.top;
                }
                // A client area of 1920 x 1080 and a picture of 1440 x 1080 have the centre 960,
                // 540 and give left 240 and right 1680.
                area = {static_cast<s32>(centreX - w * 0.5), static_cast<s32>(centreY - h * 0.5),
                        static_cast<s32>(centreX + w * 0.5), static_cast<s32>(centreY + h * 0.5)};
            }
            const MouseRect screen = toScreen(*windows, window, area);
            const s32 rect[4] = {screen.left, screen.top, screen.right, screen.bottom};
            windows->clipCursor(rect);
        } else {
            windows->clipCursor(nullptr);
        }
    }

    // Without an application the mouse counts as active; there is then no window system either, so
    // x and y keep their last values.
    const bool appActive = app == nullptr || app->isActive();
    if (appActive && mActive)
        readDevice(&state);

    const u64 now = sMain::spInstance != nullptr ? sMain::spInstance->mTimer : 0;
    // Runs even when nothing was read: On is then 0 while Old holds last frame's buttons, so a
    // button held as the application went inactive still gets its release edge. The repeat step
    // follows because it takes the fresh Trg.
    nInputEdges::updateEdges(1, &state.On, &state.Old, &state.Trg, &state.Rel, &state.Chg, &state.Rep);
    nInputEdges::updateRepeat(8, &state.On, &state.Trg, &state.Rep, state.mPressTime, now, mRepeatStartTime,
                              mRepeatTime);
}
