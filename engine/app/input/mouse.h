#pragma once

// The system mouse as a per-frame state: the cursor in render-resolution pixels, the relative
// motion times the speed, and 8 buttons as bit sets with edges and auto-repeat. Read once a frame
// on the game main thread; users request cursor visibility and confinement through the state.

#include "engine/app/shell/system.h"

namespace port {
class InputSystem;
}

class sMouse : public cSystem {
    DV_DECLARE_CLASS(sMouse)
public:
    struct MouseState {
        s32 x = 0; // cursor, render-resolution pixels
        s32 y = 0;
        u8 cursorVisible = 1; // requests, written by users and applied by the next move
        u8 clipCursor = 0;
        s32 dx = 0; // relative motion this frame, times the speed
        s32 dy = 0;
        s32 dz = 0; // wheel
        // Bits 0-7: buttons 0-7.
        u32 On = 0;
        u32 Old = 0;
        u32 Trg = 0;
        u32 Rel = 0;
        u32 Chg = 0;
        u32 Rep = 0;
        u64 mPressTime[8] = {}; // ms of mTimer; 0 while not held
    };

    // Clip mode 0: the client area; 1: a rectangle of the presented picture's size centred in it.
    static constexpr u32 kClipClient = 0;
    static constexpr u32 kClipPicture = 1;

    // Game main thread. Takes the installed input system (none: no mouse device, the cursor is
    // still reported) and registers "MouseBaseSpeed" when the application exists.
    sMouse();
    ~sMouse() override;

    void registerProperties(DvPropertyList* list) override;
    // Game main thread, at the start of the frame.
    void move() override;
    // Cursor position, and with a mouse device the motion and buttons, into `state`.
    void readDevice(MouseState* state);

    MouseState mMouseState;
    u8 mCursorShown = 1; // the visibility last asked of the application
    bool mActive = true;
    u32 mRepeatStartTime = 500; // ms
    u32 mRepeatTime = 100;      // ms
    f32 mSpeed = 2.0f;          // relative motion factor; option "MouseBaseSpeed"
    u32 mClipMode = kClipClient;

    static sMouse* spInstance;

private:
    port::InputSystem* mpInput = nullptr;
    bool mMouseDevice = false;
};
