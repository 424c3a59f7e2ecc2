/*
 * Serves the engine's keyboard, mouse, pads and joysticks from SDL. An observer hooked into the
 * window system's event pump folds each SDL event into state held under one mutex, and the game
 * thread's polls and reads copy from that state. Controllers take one of four fixed pad slots, and
 * other joysticks go into a list that callers reach through numbered handles. Keyboard input
 * depends on the application's focus, which comes from the translated window events. The creating
 * function starts the SDL subsystems, and the object quits them after it has closed its devices.
 */
#include "port/input/input_system.h"
#include "port/input/scan_codes.h"
#include "port/sys/log.h"
#include "port/window/sdl_event_hook.h"
#include "port/window/window_system.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace port {
namespace {

// A rumble lasts until it is changed: SDL ends one after its duration, so a steady one is sent
// again well before that.
constexpr Uint32 kRumbleDurationMs = 0xFFFF;
// Compared in sendRumble with the time of the last send; 30 s is less than half of the 65.535 s
// that one rumble lasts.
constexpr Uint64 kRumbleRefreshMs = 30000;
// SDL counts wheel notches, while the device interface counts 120 units to a notch.
constexpr s32 kWheelNotch = 120;
// The device interfaces' own default axis range.
constexpr s32 kDefaultAxisMinimum = 0;
constexpr s32 kDefaultAxisMaximum = 65535;
// These three limits must match the axis fields, rgdwPOV and rgbButtons of JoystickState:
// readJoystick copies whole arrays of these sizes into it.
constexpr u32 kJoystickAxes = 8; // X, Y, Z, RX, RY, RZ, two sliders
constexpr u32 kJoystickHats = 4;
constexpr u32 kJoystickButtons = 128;

// SDL's mouse buttons 1-8 (left, middle, right, X1, X2, ...) as the device's buttons 0-7 (left,
// right, middle, X1, X2, ...).
constexpr u8 kMouseButtonFromSdl[8] = {0, 2, 1, 3, 4, 5, 6, 7};
// The mouse buttons' virtual keys by device button.
constexpr u8 kMouseButtonVirtualKeys[5] = {0x01, 0x02, 0x04, 0x05, 0x06};

// A button without a pad bit gives 0, and setting or clearing 0 leaves the buttons as they were,
// so callers need no test for it.
u16 padButtonFromSdl(Uint8 button) {
    switch (button) {
    case SDL_CONTROLLER_BUTTON_A:
        return kPadA;
    case SDL_CONTROLLER_BUTTON_B:
        return kPadB;
    case SDL_CONTROLLER_BUTTON_X:
        return kPadX;
    case SDL_CONTROLLER_BUTTON_Y:
        return kPadY;
    case SDL_CONTROLLER_BUTTON_BACK:
        return kPadBack;
    case SDL_CONTROLLER_BUTTON_START:
        return kPadStart;
    case SDL_CONTROLLER_BUTTON_LEFTSTICK:
        return kPadLeftThumb;
    case SDL_CONTROLLER_BUTTON_RIGHTSTICK:
        return kPadRightThumb;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
        return kPadLeftShoulder;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
        return kPadRightShoulder;
    case SDL_CONTROLLER_BUTTON_DPAD_UP:
        return kPadDpadUp;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
        return kPadDpadDown;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
        return kPadDpadLeft;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
        return kPadDpadRight;
    default:
        return 0;
    }
}

// SDL's sticks grow downwards; a pad's grow upwards.
s16 upPositive(Sint16 value) {
    // Negating -32768 gives 32768, which does not fit in 16 bits, so that end is brought to 32767.
    return value == -32768 ? 32767 : static_cast<s16>(-value);
}

// Maps 0 .. 32767 to 0 .. 255, rounding down: 16384 * 255 / 32767 gives 127. Negative values are
// raised to 0 first, as they would wrap in the cast to u8.
u8 triggerByte(Sint16 value) {
    return static_cast<u8>(std::max<s32>(value, 0) * 255 / 32767);
}

// Clockwise from up, in hundredths of a degree. The centred hat, and any combination not listed,
// gives -1.
s32 hatHundredths(Uint8 hat) {
    switch (hat) {
    case SDL_HAT_UP:
        return 0;
    case SDL_HAT_RIGHTUP:
        return 4500;
    case SDL_HAT_RIGHT:
        return 9000;
    case SDL_HAT_RIGHTDOWN:
        return 13500;
    case SDL_HAT_DOWN:
        return 18000;
    case SDL_HAT_LEFTDOWN:
        return 22500;
    case SDL_HAT_LEFT:
        return 27000;
    case SDL_HAT_LEFTUP:
        return 31500;
    default:
        return -1;
    }
}

// Maps -32768 to `minimum` and 32767 to `maximum`. In the range -1000 .. 1000 a value of 0 gives
// -1000 + 32768 * 2000 / 65535 = 0, rounded down from a hair above. The sum is done in 64 bits
// because the span alone can exceed s32, and it is then multiplied by up to 65535.
s32 scaleAxis(Sint16 value, s32 minimum, s32 maximum) {
    s64 span = static_cast<s64>(maximum) - minimum;
    return static_cast<s32>(minimum + (static_cast<s64>(value) + 32768) * span / 65535);
}

// One user's pad. The slot is free while `controller` is null. The wanted speeds are kept apart
// from the sent ones so that disabling the pads can stop the motors without forgetting what was
// asked for.
struct SdlPad {
    SDL_GameController* controller = nullptr;
    SDL_JoystickID instance = -1;
    PadReading reading;
    u16 wantedLeft = 0, wantedRight = 0; // speeds asked for
    u16 sentLeft = 0, sentRight = 0;     // speeds the controller runs at
    Uint64 sentAt = 0;                   // SDL ticks of the last send
};

// An open joystick with its latest raw values. There is no closing destructor, because the vector
// moves and copies entries; detachJoystick and the destructor of SdlInputSystem close the device.
struct SdlJoystick {
    SDL_Joystick* joystick = nullptr;
    SDL_JoystickID instance = -1;
    JoystickInfo info;
    // Kept unscaled, since each handle may have its own range.
    Sint16 axes[kJoystickAxes] = {};
    s32 hats[kJoystickHats] = {-1, -1, -1, -1};
    u8 buttons[kJoystickButtons] = {};
};

// What one opener of a joystick has set. It names the device by instance id and not by pointer,
// because entries of mJoysticks move when others come and go. It may outlive its device, and calls
// on it then answer kInputUnplugged.
struct JoystickHandle {
    SDL_JoystickID instance = -1;
    bool acquired = false;
    s32 minimum = kDefaultAxisMinimum;
    s32 maximum = kDefaultAxisMaximum;
};

// The mutex is not recursive, so public methods take it once and the private helpers rely on it
// being held.
class SdlInputSystem final : public InputSystem {
public:
    explicit SdlInputSystem(Uint32 subsystems) : mSubsystems(subsystems) {
        // From here on events can arrive on the window thread; observe waits for the mutex while
        // the first state is being read.
        addSdlEventObserver(&SdlInputSystem::observe, this);
        std::lock_guard<std::mutex> lock(mMutex);
        // Read after the observer is in: an activation pumped before it is not missed.
        mFocused = sdlApplicationActive();
        // Devices already there; their added events, when they come, find them open.
        for (int index = 0; index < SDL_NumJoysticks(); ++index)
            attach(index);
    }
    ~SdlInputSystem() override {
        // Unhooked before the devices are closed, and before the mutex is taken that observe also
        // needs.
        removeSdlEventObserver(&SdlInputSystem::observe, this);
        {
            std::lock_guard<std::mutex> lock(mMutex);
            for (SdlPad& pad : mPads) {
                if (pad.controller) {
                    // Stops the motors first, as a rumble may have up to a minute left to run.
                    SDL_GameControllerRumble(pad.controller, 0, 0, 0);
                    SDL_GameControllerClose(pad.controller);
                }
            }
            for (SdlJoystick& joystick : mJoysticks)
                SDL_JoystickClose(joystick.joystick);
        }
        // After the devices are closed, since they belong to these subsystems. SDL counts the
        // starts of a subsystem, so other users of it are not affected.
        SDL_QuitSubSystem(mSubsystems);
    }

    bool hasKeyboard() const override { return true; }
    s32 pollKeyboard() override {
        std::lock_guard<std::mutex> lock(mMutex);
        return keyboardStatus();
    }
    // Focus is tested first, so without it the answer is kInputOtherAppHasPriority. A typical run:
    // acquire gives kInputOk, the focus goes and polls give kInputLost, acquire is refused until
    // the focus is back, then gives kInputOk and clears the loss.
    s32 acquireKeyboard() override {
        std::lock_guard<std::mutex> lock(mMutex);
        if (!mFocused)
            return kInputOtherAppHasPriority;
        if (mKeyboardAcquired)
            return kInputFalse;
        mKeyboardAcquired = true;
        mKeyboardLost = false;
        return kInputOk;
    }
    // The buffer is written only on kInputOk; after a focus loss the caller keeps its old keys and
    // must act on the result.
    s32 readKeyboard(u8 keys[256]) override {
        std::lock_guard<std::mutex> lock(mMutex);
        s32 status = keyboardStatus();
        if (status == kInputOk)
            std::memcpy(keys, mKeys, 256);
        return status;
    }
    // Works without acquiring anything. A key pressed and released between two calls gives 0x0001
    // once, then 0, because the call clears the pressed mark of that virtual key alone: asking for
    // 0x10 leaves the mark of 0xA0 in place.
    u16 asyncKeyState(u32 virtualKey) override {
        if (virtualKey >= 256)
            return 0;
        std::lock_guard<std::mutex> lock(mMutex);
        // Mouse buttons are looked up apart, as their virtual keys have no scan codes. Either of
        // two codes counts, so Shift reads held with the left or the right key down.
        bool held = false;
        for (u32 button = 0; button < std::size(kMouseButtonVirtualKeys); ++button)
            held |= kMouseButtonVirtualKeys[button] == virtualKey && mMouseHeld[button];
        for (u8 code : scanCodesForVirtualKey(virtualKey).codes)
            held |= code != 0 && mKeys[code] != 0;
        u16 state = static_cast<u16>((held ? 0x8000 : 0) | (mPressedSince[virtualKey] ? 0x0001 : 0));
        mPressedSince[virtualKey] = false;
        return state;
    }

    bool hasMouse() const override { return true; }
    s32 pollMouse() override {
        std::lock_guard<std::mutex> lock(mMutex);
        return mMouseAcquired ? kInputOk : kInputNotAcquired;
    }
    s32 acquireMouse() override {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mMouseAcquired)
            return kInputFalse;
        mMouseAcquired = true; // shared and in the background: never refused
        return kInputOk;
    }
    // Hands out the motion gathered since the last read and starts again from zero.
    s32 readMouse(MouseReading& reading) override {
        std::lock_guard<std::mutex> lock(mMutex);
        if (!mMouseAcquired)
            return kInputNotAcquired;
        reading = mMouse;
        // A button pressed and released between two reads is no longer held, but its click mark
        // makes it show as pressed in one reading.
        for (u32 i = 0; i < 8; ++i)
            reading.buttons[i] = mMouseHeld[i] || mMouseClicked[i] ? 0x80 : 0;
        mMouse = MouseReading{};
        std::fill(std::begin(mMouseClicked), std::end(mMouseClicked), false);
        return kInputOk;
    }

    // `reading` is left untouched when the user number is out of range or the slot is free.
    u32 padState(u32 user, PadReading& reading) override {
        std::lock_guard<std::mutex> lock(mMutex);
        if (user >= kPadUsers || mPads[user].controller == nullptr)
            return kPadNotConnected;
        if (mPadsEnabled) {
            reading = mPads[user].reading;
        } else {
            reading = PadReading{}; // disabled pads read neutral
            // The packet number still comes from the device's own reading, so it does not fall
            // back to 0 while the pads are disabled.
            reading.packet = mPads[user].reading.packet;
        }
        return kPadOk;
    }
    u32 padCapabilities(u32 user, PadCapabilities& capabilities) override {
        std::lock_guard<std::mutex> lock(mMutex);
        if (user >= kPadUsers || mPads[user].controller == nullptr)
            return kPadNotConnected;
        capabilities = PadCapabilities{}; // every game controller is served as a gamepad
        return kPadOk;
    }
    // While the pads are disabled the speeds are only remembered, and padEnable sends them later.
    // The answer is kPadOk for a connected pad whatever SDL makes of the rumble.
    u32 padSetVibration(u32 user, u16 leftMotor, u16 rightMotor) override {
        std::lock_guard<std::mutex> lock(mMutex);
        if (user >= kPadUsers || mPads[user].controller == nullptr)
            return kPadNotConnected;
        SdlPad& pad = mPads[user];
        pad.wantedLeft = leftMotor;
        pad.wantedRight = rightMotor;
        if (mPadsEnabled)
            sendRumble(pad, leftMotor, rightMotor);
        return kPadOk;
    }
    // Disabling sends zero speeds but keeps the wanted ones: with 20000 and 0 asked for, it sends
    // 0 and 0, and enabling sends 20000 and 0 again.
    void padEnable(bool enable) override {
        std::lock_guard<std::mutex> lock(mMutex);
        if (enable == mPadsEnabled)
            return;
        mPadsEnabled = enable;
        for (SdlPad& pad : mPads) {
            if (pad.controller)
                sendRumble(pad, enable ? pad.wantedLeft : 0, enable ? pad.wantedRight : 0);
        }
    }

    u32 joystickCount() override {
        std::lock_guard<std::mutex> lock(mMutex);
        return static_cast<u32>(mJoysticks.size());
    }
    // Indexes close up when a joystick is detached, so one is good only until the list changes;
    // the instance in `info` is what to keep.
    bool joystickInfo(u32 index, JoystickInfo& info) override {
        std::lock_guard<std::mutex> lock(mMutex);
        if (index >= mJoysticks.size())
            return false;
        info = mJoysticks[index].info;
        return true;
    }
    // Each call makes a new handle with its own acquired state and axis range, even for a joystick
    // that is already open.
    u32 openJoystick(u64 instance) override {
        std::lock_guard<std::mutex> lock(mMutex);
        SDL_JoystickID id = static_cast<SDL_JoystickID>(static_cast<u32>(instance));
        // Larger numbers are refused because the cast above would cut them down to an id that
        // might match another device.
        if (instance > 0xFFFFFFFFu || findJoystick(id) == nullptr)
            return 0;
        u32 handle = mNextHandle++;
        // The map creates the entry here, unacquired and with the default range.
        mHandles[handle].instance = id;
        return handle;
    }
    void closeJoystick(u32 handle) override {
        std::lock_guard<std::mutex> lock(mMutex);
        // Only the handle goes; the SDL device stays open until it is detached. An unknown handle
        // is ignored.
        mHandles.erase(handle);
    }
    // A missing device is reported before a missing acquire, so the caller can tell "open again"
    // from "acquire again".
    s32 pollJoystick(u32 handle) override {
        std::lock_guard<std::mutex> lock(mMutex);
        JoystickHandle* h = findHandle(handle);
        if (h == nullptr || findJoystick(h->instance) == nullptr)
            return kInputUnplugged;
        return h->acquired ? kInputOk : kInputNotAcquired;
    }
    s32 acquireJoystick(u32 handle) override {
        std::lock_guard<std::mutex> lock(mMutex);
        JoystickHandle* h = findHandle(handle);
        if (h == nullptr || findJoystick(h->instance) == nullptr)
            return kInputUnplugged;
        if (h->acquired)
            return kInputFalse;
        h->acquired = true;
        return kInputOk;
    }
    s32 readJoystick(u32 handle, JoystickState& state) override {
        std::lock_guard<std::mutex> lock(mMutex);
        JoystickHandle* h = findHandle(handle);
        SdlJoystick* joystick = h ? findJoystick(h->instance) : nullptr;
        if (joystick == nullptr)
            return kInputUnplugged;
        if (!h->acquired)
            return kInputNotAcquired;
        state = JoystickState{};
        // SDL numbers a joystick's axes from 0; this gives each number its field, in the order
        // named at kJoystickAxes.
        s32* axes[kJoystickAxes] = {&state.lX,  &state.lY,  &state.lZ,           &state.lRx,
                                    &state.lRy, &state.lRz, &state.rglSlider[0], &state.rglSlider[1]};
        // Axes the device does not have keep the plain 0 of the fresh state and are not scaled
        // into the handle's range.
        int present = SDL_JoystickNumAxes(joystick->joystick);
        for (u32 axis = 0; axis < kJoystickAxes && static_cast<int>(axis) < present; ++axis)
            *axes[axis] = scaleAxis(joystick->axes[axis], h->minimum, h->maximum);
        std::copy(std::begin(joystick->hats), std::end(joystick->hats), state.rgdwPOV);
        std::copy(std::begin(joystick->buttons), std::end(joystick->buttons), state.rgbButtons);
        return kInputOk;
    }
    // An empty or reversed range is refused and the old one stays. Scaling happens in
    // readJoystick, so a new range shows at the next read without waiting for the axis to move.
    s32 setJoystickAxisRange(u32 handle, s32 minimum, s32 maximum) override {
        std::lock_guard<std::mutex> lock(mMutex);
        JoystickHandle* h = findHandle(handle);
        if (h == nullptr || findJoystick(h->instance) == nullptr)
            return kInputUnplugged;
        if (minimum >= maximum)
            return kInputFailed;
        h->minimum = minimum;
        h->maximum = maximum;
        return kInputOk;
    }

private:
    // Static because it is registered as a plain function with `this` as its context. Everything
    // handle calls runs under the lock taken here and must not take it again.
    static void observe(void* context, const void* event, const WindowEvent* translated) {
        auto* self = static_cast<SdlInputSystem*>(context);
        std::lock_guard<std::mutex> lock(self->mMutex);
        self->handle(*static_cast<const SDL_Event*>(event), translated);
    }

    // Window thread, under mMutex.
    void handle(const SDL_Event& e, const WindowEvent* translated) {
        // Focus changes are applied before the event itself; `translated` may be null, so it is
        // tested each time.
        if (translated && translated->type == WindowEventType::Activated)
            mFocused = true;
        if (translated && translated->type == WindowEventType::Deactivated)
            loseFocus();
        switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            key(e.key, e.type == SDL_KEYDOWN);
            break;
        case SDL_MOUSEMOTION:
            mMouse.dx += e.motion.xrel;
            mMouse.dy += e.motion.yrel;
            break;
        case SDL_MOUSEWHEEL:
            // A flipped wheel reports its direction reversed, and the sign is turned back: y of -2
            // on a flipped wheel gives -2 * 120 * -1 = 240.
            mMouse.dz += e.wheel.y * kWheelNotch * (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            mouseButton(e.button.button, e.type == SDL_MOUSEBUTTONDOWN);
            break;
        // SDL may announce a controller through both events; attach ignores the second. The two
        // event structures are laid out alike, so `which` can be read through cdevice for either.
        // In an added event it is a device index.
        case SDL_CONTROLLERDEVICEADDED:
        case SDL_JOYDEVICEADDED:
            attach(e.cdevice.which);
            break;
        // Here `which` is the instance id, not an index, so it goes to detach unchanged.
        case SDL_CONTROLLERDEVICEREMOVED:
        case SDL_JOYDEVICEREMOVED:
            detach(e.cdevice.which);
            break;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
            // Events of devices without a slot are dropped, such as a controller that came when
            // all users were taken.
            if (SdlPad* pad = findPad(e.cbutton.which)) {
                u16 bit = padButtonFromSdl(e.cbutton.button);
                u16 buttons = e.cbutton.state ? pad->reading.buttons | bit : pad->reading.buttons & ~bit;
                setPadButtons(*pad, buttons);
            }
            break;
        case SDL_CONTROLLERAXISMOTION:
            if (SdlPad* pad = findPad(e.caxis.which))
                setPadAxis(*pad, e.caxis.axis, e.caxis.value);
            break;
        // Controllers send joystick events as well, but they are not in mJoysticks, so
        // findJoystick filters them out in these three cases. The index checks drop axes, hats and
        // buttons beyond what JoystickState can hold.
        case SDL_JOYAXISMOTION:
            if (SdlJoystick* joystick = findJoystick(e.jaxis.which); joystick && e.jaxis.axis < kJoystickAxes)
                joystick->axes[e.jaxis.axis] = e.jaxis.value;
            break;
        case SDL_JOYHATMOTION:
            if (SdlJoystick* joystick = findJoystick(e.jhat.which); joystick && e.jhat.hat < kJoystickHats)
                joystick->hats[e.jhat.hat] = hatHundredths(e.jhat.value);
            break;
        case SDL_JOYBUTTONDOWN:
        case SDL_JOYBUTTONUP:
            if (SdlJoystick* joystick = findJoystick(e.jbutton.which);
                joystick && e.jbutton.button < kJoystickButtons)
                joystick->buttons[e.jbutton.button] = e.jbutton.state ? 0x80 : 0;
            break;
        default:
            break;
        }
    }

    // A loss shows only while the device is not acquired; a keyboard that was never acquired
    // answers kInputNotAcquired instead.
    s32 keyboardStatus() const {
        if (mKeyboardAcquired)
            return kInputOk;
        return mKeyboardLost ? kInputLost : kInputNotAcquired;
    }

    // The keyboard is held only while the application has the focus: losing it unacquires the
    // device, and every call reports the loss until it is acquired again.
    void loseFocus() {
        mFocused = false;
        if (mKeyboardAcquired) {
            mKeyboardAcquired = false;
            mKeyboardLost = true;
        }
        // The key-up of a key held now may go to another application, and key ignores events
        // without the focus, so the key would otherwise stay held.
        std::fill(std::begin(mKeys), std::end(mKeys), 0);
    }

    void key(const SDL_KeyboardEvent& e, bool down) {
        if (!mFocused)
            return;
        u8 code = scanCodeForSdlKey(e.keysym.scancode, e.keysym.sym);
        if (code == 0)
            return;
        // The state is stored by scan code, so SDL keys that share a code also share this place.
        mKeys[code] = down ? 0x80 : 0;
        if (!down)
            return;
        // One key can stand for several virtual keys: left Shift, code 0x2A, marks both 0x10 and
        // 0xA0. Unused places hold 0 and cannot match, since code 0 was turned away above.
        for (u32 virtualKey = 0; virtualKey < 256; ++virtualKey) {
            for (u8 c : scanCodesForVirtualKey(virtualKey).codes)
                mPressedSince[virtualKey] |= c == code;
        }
    }

    // SDL numbers buttons from 1. Its button 2, the middle one, becomes device button 2 through
    // place 1 of the table, and marks virtual key 0x04.
    void mouseButton(Uint8 sdlButton, bool down) {
        if (sdlButton < 1 || sdlButton > 8)
            return;
        u8 button = kMouseButtonFromSdl[sdlButton - 1];
        mMouseHeld[button] = down;
        if (!down)
            return;
        mMouseClicked[button] = true;
        // Device buttons 5 to 7 have no virtual key.
        if (button < std::size(kMouseButtonVirtualKeys))
            mPressedSince[kMouseButtonVirtualKeys[button]] = true;
    }

    // A device by its index at the time of the added event: a game controller becomes a pad on the
    // first free user, any other joystick a joystick device.
    void attach(int index) {
        // The index may be out of date when the event is handled, so it is checked against the
        // present count.
        if (!(mSubsystems & SDL_INIT_GAMECONTROLLER) || index < 0 || index >= SDL_NumJoysticks())
            return;
        SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(index);
        // Already a pad: opened by the constructor, or announced by the other kind of added event.
        if (findPad(instance))
            return;
        bool controller = SDL_IsGameController(index);
        if (!controller) {
            if (findJoystick(instance) == nullptr)
                attachJoystick(index, instance);
            return;
        }
        // A joystick that has just been given a controller mapping moves over to the pads.
        detachJoystick(instance);
        auto free = std::find_if(std::begin(mPads), std::end(mPads),
                                 [](const SdlPad& pad) { return pad.controller == nullptr; });
        // With all four users taken the controller is not opened, and it is not listed as a
        // joystick either.
        if (free == std::end(mPads))
            return;
        SDL_GameController* c = SDL_GameControllerOpen(index);
        if (c == nullptr) {
            PORT_LOG_WARNING("input", "cannot open game controller %d: %s", index, SDL_GetError());
            return;
        }
        *free = SdlPad{};
        free->controller = c;
        free->instance = instance;
        // Buttons held while the device is plugged in are asked for directly, as events only tell
        // of later changes.
        u16 buttons = 0;
        for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b) {
            if (SDL_GameControllerGetButton(c, static_cast<SDL_GameControllerButton>(b)))
                buttons |= padButtonFromSdl(static_cast<Uint8>(b));
        }
        free->reading.buttons = buttons;
        // Goes through setPadAxis so that first values get the same sign and trigger conversion as
        // those from events.
        for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX; ++a)
            setPadAxis(*free, static_cast<Uint8>(a),
                       SDL_GameControllerGetAxis(c, static_cast<SDL_GameControllerAxis>(a)));
        // Set last, because the axis calls above may have raised the number; a new pad starts at
        // 1.
        free->reading.packet = 1;
    }

    void attachJoystick(int index, SDL_JoystickID instance) {
        SDL_Joystick* j = SDL_JoystickOpen(index);
        if (j == nullptr) {
            PORT_LOG_WARNING("input", "cannot open joystick %d: %s", index, SDL_GetError());
            return;
        }
        // The reference is good for this method only: the next added joystick may move the whole
        // list.
        SdlJoystick& joystick = mJoysticks.emplace_back();
        joystick.joystick = j;
        joystick.instance = instance;
        // Cast to u32 first, so the id is not sign-extended to 64 bits; openJoystick refuses
        // larger numbers.
        joystick.info.instance = static_cast<u32>(instance);
        joystick.info.productId =
            static_cast<u32>(SDL_JoystickGetProduct(j)) << 16 | SDL_JoystickGetVendor(j);
        joystick.info.alsoPad = SDL_IsGameController(index);
        joystick.info.forceFeedback = SDL_JoystickHasRumble(j);
        const char* name = SDL_JoystickName(j);
        // Copies at most 259 characters; the array starts zeroed, so the last byte ends a name
        // that was cut. A device without a name gets an empty one.
        std::strncpy(joystick.info.productName, name ? name : "", sizeof(joystick.info.productName) - 1);
        for (u32 axis = 0; axis < kJoystickAxes && static_cast<int>(axis) < SDL_JoystickNumAxes(j); ++axis)
            joystick.axes[axis] = SDL_JoystickGetAxis(j, static_cast<int>(axis));
        for (u32 hat = 0; hat < kJoystickHats && static_cast<int>(hat) < SDL_JoystickNumHats(j); ++hat)
            joystick.hats[hat] = hatHundredths(SDL_JoystickGetHat(j, static_cast<int>(hat)));
        for (u32 b = 0; b < kJoystickButtons && static_cast<int>(b) < SDL_JoystickNumButtons(j); ++b)
            joystick.buttons[b] = SDL_JoystickGetButton(j, static_cast<int>(b)) ? 0x80 : 0;
    }

    // An instance is either a pad or a joystick, and an unknown one changes nothing. Other pads
    // keep their user numbers; the freed slot goes to a later controller.
    void detach(SDL_JoystickID instance) {
        if (SdlPad* pad = findPad(instance)) {
            SDL_GameControllerClose(pad->controller);
            *pad = SdlPad{};
        }
        detachJoystick(instance);
    }
    // Handles to the joystick stay in mHandles and answer kInputUnplugged until they are closed.
    void detachJoystick(SDL_JoystickID instance) {
        auto it = std::find_if(mJoysticks.begin(), mJoysticks.end(),
                               [&](const SdlJoystick& j) { return j.instance == instance; });
        if (it == mJoysticks.end())
            return;
        SDL_JoystickClose(it->joystick);
        mJoysticks.erase(it);
    }

    // The packet number grows only on a real change, so a caller can skip a reading whose number
    // it has already seen.
    void setPadButtons(SdlPad& pad, u16 buttons) {
        if (pad.reading.buttons != buttons) {
            pad.reading.buttons = buttons;
            ++pad.reading.packet;
        }
    }
    void setPadAxis(SdlPad& pad, Uint8 axis, Sint16 value) {
        PadReading before = pad.reading;
        PadReading& r = pad.reading;
        switch (axis) {
        case SDL_CONTROLLER_AXIS_LEFTX:
            r.thumbLX = value;
            break;
        case SDL_CONTROLLER_AXIS_LEFTY:
            r.thumbLY = upPositive(value);
            break;
        case SDL_CONTROLLER_AXIS_RIGHTX:
            r.thumbRX = value;
            break;
        case SDL_CONTROLLER_AXIS_RIGHTY:
            r.thumbRY = upPositive(value);
            break;
        case SDL_CONTROLLER_AXIS_TRIGGERLEFT:
            r.leftTrigger = triggerByte(value);
            break;
        case SDL_CONTROLLER_AXIS_TRIGGERRIGHT:
            r.rightTrigger = triggerByte(value);
            break;
        default:
            return;
        }
        // Small moves can vanish in the conversion: trigger values 0 and 100 both become byte 0,
        // and the packet number stays. Comparing bytes works because PadReading has no padding,
        // which must remain so if fields are added.
        if (std::memcmp(&before, &r, sizeof(r)) != 0)
            ++r.packet;
    }

    // A change of speed is sent at once; a steady rumble again before SDL would end it; a stop
    // is a zero rumble.
    void sendRumble(SdlPad& pad, u16 left, u16 right) {
        Uint64 now = SDL_GetTicks64();
        bool running = left != 0 || right != 0;
        bool changed = left != pad.sentLeft || right != pad.sentRight;
        // With the same speeds, a call 10 s after the last send does nothing, while one 30 s or
        // more after it sends the rumble again. Repeated zero speeds are not sent.
        if (!changed && !(running && now - pad.sentAt >= kRumbleRefreshMs))
            return;
        SDL_GameControllerRumble(pad.controller, left, right, running ? kRumbleDurationMs : 0);
        pad.sentLeft = left;
        pad.sentRight = right;
        pad.sentAt = now;
    }

    SdlPad* findPad(SDL_JoystickID instance) {
        for (SdlPad& pad : mPads) {
            // The controller test matters: free slots keep the instance -1 and must not be found.
            if (pad.controller && pad.instance == instance)
                return &pad;
        }
        return nullptr;
    }
    // The pointer leads into mJoysticks, so use it under the same lock and before anything is
    // attached or detached.
    SdlJoystick* findJoystick(SDL_JoystickID instance) {
        for (SdlJoystick& joystick : mJoysticks) {
            if (joystick.instance == instance)
                return &joystick;
        }
        return nullptr;
    }
    JoystickHandle* findHandle(u32 handle) {
        auto it = mHandles.find(handle);
        return it == mHandles.end() ? nullptr : &it->second;
    }

    const Uint32 mSubsystems; // what this system started and quits

    // Guards everything below: the window thread writes it from events, the game thread reads it.
    mutable std::mutex mMutex;
    bool mFocused = false;
    bool mKeyboardAcquired = false;
    bool mKeyboardLost = false; // unacquired by a focus loss, not acquired since
    // By scan code, 0x80 while held.
    u8 mKeys[256] = {};
    bool mPressedSince[256] = {}; // by virtual key, since its last asyncKeyState
    bool mMouseAcquired = false;
    // Only the motion gathers here; readMouse fills in the buttons from the two arrays below.
    MouseReading mMouse; // motion since the last read
    bool mMouseHeld[8] = {};
    bool mMouseClicked[8] = {}; // pressed since the last read
    // The place in the array is the user number.
    SdlPad mPads[kPadUsers];
    bool mPadsEnabled = true;
    std::vector<SdlJoystick> mJoysticks; // in attach order
    std::map<u32, JoystickHandle> mHandles;
    // Starts at 1 because 0 means "could not open". Numbers are not given out again after a close,
    // so an old handle does not reach a newer opener's entry.
    u32 mNextHandle = 1;
};

} // namespace

// The hint comes before the controller subsystem starts, since SDL reads it when it sets up its
// joysticks. Events are required, and without them the result is null; controllers are optional.
std::unique_ptr<InputSystem> createSdlInputSystem() {
    // Pads and joysticks are read in the background too, as the engine's devices were.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) {
        PORT_LOG_WARNING("input", "no SDL events: %s", SDL_GetError());
        return nullptr;
    }
    // Gathers only what really started, so that the destructor quits just that. attach also reads
    // it to tell whether there are controllers and joysticks at all.
    Uint32 subsystems = SDL_INIT_EVENTS;
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0)
        subsystems |= SDL_INIT_GAMECONTROLLER;
    else
        PORT_LOG_WARNING("input", "no SDL game controllers, so no pads or joysticks: %s", SDL_GetError());
    return std::make_unique<SdlInputSystem>(subsystems);
}

} // namespace port
