/*
 * Stands in for real input devices: a test writes the public fields and the InputSystem calls
 * answer from them. Forced result codes decide whether a read also fills its output, and the
 * queued acquire results are used up one per call. Calls that send something, such as vibration or
 * an axis range, are recorded in the fields for the test to check. The scoped installer at the end
 * makes such a system current and restores the one before it.
 */
#pragma once

// An input system whose devices a test scripts: set the fields, then run the frame. Every result
// code can be forced. Install it with ScopedInputSystem so the previous one comes back.

#include "port/input/input_system.h"

#include <cstring>
#include <vector>

namespace port {

// There is no lock, so the test and the code that polls must not touch an instance at the same
// time. Acquiring changes no other state: polls and reads answer with their own fields whether or
// not an acquire came first.
class ScriptedInputSystem : public InputSystem {
public:
    // One user's pad. While `connected` is false the forced results are not looked at and the
    // calls answer kPadNotConnected.
    struct Pad {
        bool connected = false;
        PadReading reading;
        PadCapabilities capabilities;
        u32 stateResult = kPadOk;     // forced result while connected
        u32 vibrationResult = kPadOk; // forced result while connected
        u16 leftMotor = 0;            // last speeds sent
        u16 rightMotor = 0;
        // Counts the calls that reached a connected pad, also those that were forced to fail.
        u32 vibrationCalls = 0;
    };
    // One joystick slot. To unplug it, clear `attached` rather than erase the entry: handles are
    // positions in the vector, and erasing would make later handles name another joystick.
    struct Joystick {
        JoystickInfo info;
        JoystickState state;
        bool attached = true;
        s32 pollResult = kInputOk;
        s32 acquireResult = kInputOk;
        s32 readResult = kInputOk;
        // The range last asked for. It is recorded only; `state` is returned as the test set it,
        // without scaling.
        s32 rangeMinimum = 0;
        s32 rangeMaximum = 0;
        u32 openCount = 0;
    };

    bool keyboardPresent = true;
    s32 keyboardPoll = kInputOk;
    std::vector<s32> keyboardAcquire; // results of the following acquires, then kInputOk
    s32 keyboardRead = kInputOk;
    u8 keys[256] = {};
    u16 asyncKeys[256] = {};

    bool mousePresent = true;
    s32 mousePoll = kInputOk;
    // Used up like keyboardAcquire: with {kInputLost, kInputFalse} the first acquire answers
    // kInputLost, the second kInputFalse and the third kInputOk.
    std::vector<s32> mouseAcquire;
    s32 mouseRead = kInputOk;
    MouseReading mouse;

    Pad pads[kPadUsers];
    bool padsEnabled = true;
    std::vector<Joystick> joysticks;

    bool hasKeyboard() const override { return keyboardPresent; }
    s32 pollKeyboard() override { return keyboardPoll; }
    s32 acquireKeyboard() override { return next(keyboardAcquire); }
    // Failure codes are negative as s32, so kInputOk and kInputFalse copy the keys, while
    // kInputLost leaves the caller's buffer as it was.
    s32 readKeyboard(u8 out[256]) override {
        if (keyboardRead >= 0)
            std::memcpy(out, keys, 256);
        return keyboardRead;
    }
    // Reading does not clear the "pressed since" bit; the value stays until the test changes it.
    u16 asyncKeyState(u32 virtualKey) override { return virtualKey < 256 ? asyncKeys[virtualKey] : 0; }

    bool hasMouse() const override { return mousePresent; }
    s32 pollMouse() override { return mousePoll; }
    s32 acquireMouse() override { return next(mouseAcquire); }
    // The motion is not used up by a read: the same dx, dy and dz come back until the test sets
    // others.
    s32 readMouse(MouseReading& reading) override {
        if (mouseRead >= 0)
            reading = mouse;
        return mouseRead;
    }

    // A missing pad outranks the forced result, and `reading` is written only when the answer is
    // kPadOk.
    u32 padState(u32 user, PadReading& reading) override {
        if (user >= kPadUsers || !pads[user].connected)
            return kPadNotConnected;
        if (pads[user].stateResult == kPadOk)
            reading = pads[user].reading;
        return pads[user].stateResult;
    }
    u32 padCapabilities(u32 user, PadCapabilities& capabilities) override {
        if (user >= kPadUsers || !pads[user].connected)
            return kPadNotConnected;
        capabilities = pads[user].capabilities;
        return kPadOk;
    }
    u32 padSetVibration(u32 user, u16 leftMotor, u16 rightMotor) override {
        if (user >= kPadUsers || !pads[user].connected)
            return kPadNotConnected;
        ++pads[user].vibrationCalls;
        // The speeds are kept only when the call succeeds, so after a forced failure the fields
        // still show the last accepted ones.
        if (pads[user].vibrationResult == kPadOk) {
            pads[user].leftMotor = leftMotor;
            pads[user].rightMotor = rightMotor;
        }
        return pads[user].vibrationResult;
    }
    // Recorded for the test; padState and padSetVibration do not take it into account.
    void padEnable(bool enable) override { padsEnabled = enable; }

    u32 joystickCount() override {
        u32 count = 0;
        for (const Joystick& j : joysticks)
            count += j.attached ? 1 : 0;
        return count;
    }
    // The index counts attached joysticks only. With the first of three slots detached, index 0
    // gives the second slot and index 1 the third.
    bool joystickInfo(u32 index, JoystickInfo& info) override {
        for (const Joystick& j : joysticks) {
            if (!j.attached)
                continue;
            if (index-- == 0) {
                info = j.info;
                return true;
            }
        }
        return false;
    }
    // Handles are index + 1 into `joysticks`.
    u32 openJoystick(u64 instance) override {
        for (size_t i = 0; i < joysticks.size(); ++i) {
            if (joysticks[i].attached && joysticks[i].info.instance == instance) {
                ++joysticks[i].openCount;
                return static_cast<u32>(i + 1);
            }
        }
        return 0;
    }
    // A handle is only a position, so there is nothing to release, and it goes on working after it
    // is closed.
    void closeJoystick(u32) override {}
    s32 pollJoystick(u32 handle) override {
        return joystick(handle) ? joystick(handle)->pollResult : kInputUnplugged;
    }
    s32 acquireJoystick(u32 handle) override {
        return joystick(handle) ? joystick(handle)->acquireResult : kInputUnplugged;
    }
    s32 readJoystick(u32 handle, JoystickState& state) override {
        Joystick* j = joystick(handle);
        if (j == nullptr)
            return kInputUnplugged;
        if (j->readResult >= 0)
            state = j->state;
        return j->readResult;
    }
    s32 setJoystickAxisRange(u32 handle, s32 minimum, s32 maximum) override {
        Joystick* j = joystick(handle);
        if (j == nullptr)
            return kInputUnplugged;
        j->rangeMinimum = minimum;
        j->rangeMaximum = maximum;
        return kInputOk;
    }

    // The slot behind a handle, or null when it is 0, past the end or detached. The pointer leads
    // into the vector and is good only until `joysticks` grows or shrinks.
    Joystick* joystick(u32 handle) {
        if (handle == 0 || handle > joysticks.size() || !joysticks[handle - 1].attached)
            return nullptr;
        return &joysticks[handle - 1];
    }

private:
    // Takes the oldest queued result; an empty queue answers kInputOk.
    static s32 next(std::vector<s32>& results) {
        if (results.empty())
            return kInputOk;
        s32 result = results.front();
        results.erase(results.begin());
        return result;
    }
};

// Installs an input system for a scope and puts the previous one back.
class ScopedInputSystem {
public:
    // The previous system is saved in the initialiser, before the new one replaces it. Nested
    // scopes must end in reverse order, or an older pointer is put back too late.
    explicit ScopedInputSystem(InputSystem* system) : mPrevious(inputSystem()) { setInputSystem(system); }
    ~ScopedInputSystem() { setInputSystem(mPrevious); }
    ScopedInputSystem(const ScopedInputSystem&) = delete;
    ScopedInputSystem& operator=(const ScopedInputSystem&) = delete;

private:
    // Not owned: it must outlive this scope, because the destructor installs it again.
    InputSystem* mPrevious;
};

} // namespace port
