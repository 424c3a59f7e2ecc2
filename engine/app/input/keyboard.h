#pragma once

// The PC keyboard as per-frame bit sets over the 256 virtual-key codes: held, previous, pressed,
// released, changed and auto-repeat, read once a frame on the game main thread. It also keeps the
// desktop's accessibility shortcuts off while the application is active and can take PrintScreen
// for the application.

#include "engine/app/shell/system.h"
#include "port/window/desktop_settings.h"

namespace port {
class InputSystem;
}

class sKeyboard : public cSystem {
    DV_DECLARE_CLASS(sKeyboard)
public:
    static constexpr u32 kWords = 8; // 256 keys, bit k in word k / 32
    static constexpr s32 kHotKeyPrintScreen = 5787;
    static constexpr s32 kHotKeyAltPrintScreen = 10158;

    // Game main thread. Takes the installed input system; without one there are no devices and
    // nothing is read. Turns the accessibility shortcuts off.
    sKeyboard();
    // Gives PrintScreen back and restores the user's accessibility settings.
    ~sKeyboard() override;

    void registerProperties(DvPropertyList* list) override;
    // Game main thread, at the start of the frame.
    void move() override;

    // ORs the keys held now into `on`.
    void readDevice(u32 on[kWords]);

    // True gives the user's accessibility settings back, false turns off the shortcut keys of the
    // features the user has off and the mouse trails. Any thread.
    void setWindowsKeys(bool enable);
    // Window thread, on activation changes: setWindowsKeys on the keyboard when there is one. The
    // keyboard cannot go away on the game thread meanwhile.
    static void setWindowsKeysOfInstance(bool enable);

    // False while PrintScreen and Alt+PrintScreen are hot keys of the main window.
    bool getPrintScreen() const { return mPrintScreen; }
    void setPrintScreen(bool value);

    bool isHeld(u32 key) const { return key < 256 && (On[key >> 5] & (1u << (key & 31))) != 0; }
    bool isTriggered(u32 key) const { return key < 256 && (Trg[key >> 5] & (1u << (key & 31))) != 0; }

    u8 KeyScanCodeMap[256] = {};
    u32 On[kWords] = {};
    u32 Old[kWords] = {};
    u32 Trg[kWords] = {};
    u32 Rel[kWords] = {};
    u32 Chg[kWords] = {};
    u32 Rep[kWords] = {};
    u64 mPressTime[256] = {};   // ms of mTimer; 0 while not held
    u32 mRepeatStartTime = 500; // ms
    u32 mRepeatTime = 100;      // ms
    bool mActive = true;

    static sKeyboard* spInstance;

private:
    void applyWindowsKeys(bool enable);

    port::InputSystem* mpInput = nullptr;
    bool mKeyboardDevice = false;
    bool mPrintScreen = true;
    bool mWindowsKeys = true; // the user's settings are in force
    port::StickyKeys mSavedSticky;
    port::ToggleKeys mSavedToggle;
    port::FilterKeys mSavedFilter;
    u32 mSavedMouseTrails = 0;
};
