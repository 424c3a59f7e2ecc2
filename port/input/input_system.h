#pragma once

// The keyboard, mouse, pads and joysticks the engine's input systems read. Events are taken on the
// window thread (the SDL back end is fed from the window system's event pump); the game thread
// reads a snapshot taken under the input lock. Results follow the device interfaces the engine was
// written against: a poll or acquire answers kOk, kFalse, kInputLost or kUnplugged, a pad call kOk,
// kNotConnected or kBusy.

#include "port/sys/types.h"

#include <memory>

namespace port {

inline constexpr s32 kInputOk = 0;
inline constexpr s32 kInputFalse = 1;                                 // S_FALSE
inline constexpr s32 kInputLost = static_cast<s32>(0x8007001Eu);      // input lost: acquire again
inline constexpr s32 kInputUnplugged = static_cast<s32>(0x80040209u); // the device is gone
inline constexpr s32 kInputNotAcquired = static_cast<s32>(0x8007000Cu);
inline constexpr s32 kInputFailed = static_cast<s32>(0x80004005u);
inline constexpr s32 kInputOtherAppHasPriority = static_cast<s32>(0x80070005u); // acquire without the focus
inline constexpr u32 kPadOk = 0;
inline constexpr u32 kPadBusy = 170;          // ERROR_BUSY
inline constexpr u32 kPadNotConnected = 1167; // ERROR_DEVICE_NOT_CONNECTED

inline constexpr u32 kPadUsers = 4;

// The relative motion and buttons of the system mouse since the last read.
struct MouseReading {
    s32 dx = 0;
    s32 dy = 0;
    s32 dz = 0;         // wheel
    u8 buttons[8] = {}; // non-zero: held
};

// Gamepad button bits of a pad reading.
enum PadButton : u16 {
    kPadDpadUp = 0x0001,
    kPadDpadDown = 0x0002,
    kPadDpadLeft = 0x0004,
    kPadDpadRight = 0x0008,
    kPadStart = 0x0010,
    kPadBack = 0x0020,
    kPadLeftThumb = 0x0040,
    kPadRightThumb = 0x0080,
    kPadLeftShoulder = 0x0100,
    kPadRightShoulder = 0x0200,
    kPadA = 0x1000,
    kPadB = 0x2000,
    kPadX = 0x4000,
    kPadY = 0x8000,
};

struct PadReading {
    u32 packet = 0; // grows when the reading changes
    u16 buttons = 0;
    u8 leftTrigger = 0;
    u8 rightTrigger = 0;
    s16 thumbLX = 0;
    s16 thumbLY = 0; // up positive
    s16 thumbRX = 0;
    s16 thumbRY = 0;
};

struct PadCapabilities {
    u8 type = 1;    // gamepad
    u8 subType = 1; // 1 gamepad, 2 wheel, 3 arcade stick, 4 flight stick, 5 dance pad, 6 guitar, 8 drum kit
    u16 flags = 0;  // 0x0004: voice
};

// The 272-byte joystick state: axes, sliders, four hats (hundredths of a degree, -1 centred) and
// 128 button bytes (0x80 held), then the velocity, acceleration and force axes.
struct JoystickState {
    s32 lX = 0, lY = 0, lZ = 0;
    s32 lRx = 0, lRy = 0, lRz = 0;
    s32 rglSlider[2] = {};
    s32 rgdwPOV[4] = {-1, -1, -1, -1};
    u8 rgbButtons[128] = {};
    s32 lVX = 0, lVY = 0, lVZ = 0, lVRx = 0, lVRy = 0, lVRz = 0;
    s32 rglVSlider[2] = {};
    s32 lAX = 0, lAY = 0, lAZ = 0, lARx = 0, lARy = 0, lARz = 0;
    s32 rglASlider[2] = {};
    s32 lFX = 0, lFY = 0, lFZ = 0, lFRx = 0, lFRy = 0, lFRz = 0;
    s32 rglFSlider[2] = {};
};
static_assert(sizeof(JoystickState) == 272);

// An attached joystick that is not a game controller (game controllers are the pads).
struct JoystickInfo {
    u64 instance = 0;     // stable while it stays attached
    u32 productId = 0;    // PID << 16 | VID
    bool alsoPad = false; // it is also served as a pad
    bool forceFeedback = false;
    char productName[260] = {};
};

class InputSystem {
public:
    virtual ~InputSystem() = default;

    // Keyboard: 256 bytes indexed by scan code (0x80 added for extended keys), 0x80 held.
    virtual bool hasKeyboard() const = 0;
    virtual s32 pollKeyboard() = 0;
    virtual s32 acquireKeyboard() = 0;
    virtual s32 readKeyboard(u8 keys[256]) = 0;
    // Bit 0x8000 held now, bit 0x0001 pressed since the previous call for that key.
    virtual u16 asyncKeyState(u32 virtualKey) = 0;

    // Mouse.
    virtual bool hasMouse() const = 0;
    virtual s32 pollMouse() = 0;
    virtual s32 acquireMouse() = 0;
    virtual s32 readMouse(MouseReading& reading) = 0;

    // Pads on users 0-3.
    virtual u32 padState(u32 user, PadReading& reading) = 0;
    virtual u32 padCapabilities(u32 user, PadCapabilities& capabilities) = 0;
    // Motor speeds last until the next call.
    virtual u32 padSetVibration(u32 user, u16 leftMotor, u16 rightMotor) = 0;
    virtual void padEnable(bool enable) = 0;

    // Other joysticks, listed in attach order.
    virtual u32 joystickCount() = 0;
    virtual bool joystickInfo(u32 index, JoystickInfo& info) = 0;
    // A handle (non-zero) to read the joystick by, 0 when it is gone.
    virtual u32 openJoystick(u64 instance) = 0;
    virtual void closeJoystick(u32 handle) = 0;
    virtual s32 pollJoystick(u32 handle) = 0;
    virtual s32 acquireJoystick(u32 handle) = 0;
    virtual s32 readJoystick(u32 handle, JoystickState& state) = 0;
    // Axes of the joystick are reported in minimum .. maximum.
    virtual s32 setJoystickAxisRange(u32 handle, s32 minimum, s32 maximum) = 0;
};

// The input system the engine reads, or null (none installed: no devices).
InputSystem* inputSystem();
// Installs `system` (null removes it); the caller keeps ownership.
void setInputSystem(InputSystem* system);

// SDL's keyboard, mouse, game controllers (the pads) and other joysticks, fed by the SDL window
// system's event pump. The keyboard and mouse are always present; they read empty until events
// arrive, and the keyboard is acquired only while one of the application's windows has the focus.
// Without SDL's game-controller support there are no pads and no joysticks. Joystick axes read
// 0 .. 65535 until setJoystickAxisRange. Null when SDL's event support cannot start.
std::unique_ptr<InputSystem> createSdlInputSystem();

} // namespace port
