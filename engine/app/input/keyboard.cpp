/*
 * Turns the keyboard state into per-frame bit sets indexed by virtual-key code, and holds back
 * desktop settings that would interfere with play. Each move call shifts the held set into Old,
 * reads a new one through readDevice, then derives the edges and the repeat pulses from the two.
 * Separately, applyWindowsKeys and setPrintScreen change system-wide settings, which the
 * destructor puts back. The instance pointer and the saved settings are shared with the window
 * thread under one lock.
 */
#include "engine/app/input/keyboard.h"

#include "engine/app/input/input_edges.h"
#include "engine/app/shell/app_shell.h"
#include "engine/app/shell/main_system.h"
#include "engine/core/reflection/property.h"
#include "engine/core/reflection/property_accessors.h"
#include "port/input/input_system.h"
#include "port/window/region_window.h"

#include <cstring>
#include <mutex>

DV_DEFINE_CLASS(sKeyboard)

sKeyboard* sKeyboard::spInstance = nullptr;

namespace {

// One table row. The constructor inverts the rows into KeyScanCodeMap, so that scan code 0x1E, for
// example, looks up key 0x41.
struct KeyboardScanCode {
    u8 virtualKey;
    u8 scanCode;
};

// A Japanese 106/109-key layout: scan codes 0D, 28 and 29 have no key, 2B and 56 are both 0xE2.
constexpr KeyboardScanCode kKeyboardScanCodes[114] = {
    {0x1B, 0x01}, {0x31, 0x02}, {0x32, 0x03}, {0x33, 0x04}, {0x34, 0x05}, {0x35, 0x06}, {0x36, 0x07},
    {0x37, 0x08}, {0x38, 0x09}, {0x39, 0x0A}, {0x30, 0x0B}, {0xBD, 0x0C}, {0x08, 0x0E}, {0x09, 0x0F},
    {0x51, 0x10}, {0x57, 0x11}, {0x45, 0x12}, {0x52, 0x13}, {0x54, 0x14}, {0x59, 0x15}, {0x55, 0x16},
    {0x49, 0x17}, {0x4F, 0x18}, {0x50, 0x19}, {0xDB, 0x1A}, {0xDD, 0x1B}, {0x0D, 0x1C}, {0xA2, 0x1D},
    {0x41, 0x1E}, {0x53, 0x1F}, {0x44, 0x20}, {0x46, 0x21}, {0x47, 0x22}, {0x48, 0x23}, {0x4A, 0x24},
    {0x4B, 0x25}, {0x4C, 0x26}, {0xBB, 0x27}, {0xA0, 0x2A}, {0xE2, 0x2B}, {0x5A, 0x2C}, {0x58, 0x2D},
    {0x43, 0x2E}, {0x56, 0x2F}, {0x42, 0x30}, {0x4E, 0x31}, {0x4D, 0x32}, {0xBC, 0x33}, {0xBE, 0x34},
    {0xBF, 0x35}, {0xA1, 0x36}, {0x6A, 0x37}, {0xA4, 0x38}, {0x20, 0x39}, {0x14, 0x3A}, {0x70, 0x3B},
    {0x71, 0x3C}, {0x72, 0x3D}, {0x73, 0x3E}, {0x74, 0x3F}, {0x75, 0x40}, {0x76, 0x41}, {0x77, 0x42},
    {0x78, 0x43}, {0x79, 0x44}, {0x90, 0x45}, {0x91, 0x46}, {0x67, 0x47}, {0x68, 0x48}, {0x69, 0x49},
    {0x6D, 0x4A}, {0x64, 0x4B}, {0x65, 0x4C}, {0x66, 0x4D}, {0x6B, 0x4E}, {0x61, 0x4F}, {0x62, 0x50},
    {0x63, 0x51}, {0x60, 0x52}, {0x6E, 0x53}, {0xE2, 0x56}, {0x7A, 0x57}, {0x7B, 0x58}, {0x7C, 0x64},
    {0x7D, 0x65}, {0x7E, 0x66}, {0x15, 0x70}, {0x1C, 0x79}, {0x1D, 0x7B}, {0xDC, 0x7D}, {0xDE, 0x90},
    {0xC0, 0x91}, {0xBA, 0x92}, {0x0D, 0x9C}, {0xA3, 0x9D}, {0xBC, 0xB3}, {0x6F, 0xB5}, {0x2C, 0xB7},
    {0xA5, 0xB8}, {0x13, 0xC5}, {0x24, 0xC7}, {0x26, 0xC8}, {0x21, 0xC9}, {0x25, 0xCB}, {0x27, 0xCD},
    {0x23, 0xCF}, {0x28, 0xD0}, {0x22, 0xD1}, {0x2D, 0xD2}, {0x2E, 0xD3}, {0x5B, 0xDB}, {0x5C, 0xDC},
    {0x5D, 0xDD}, {0x5F, 0xDF},
};

constexpr u32 kVirtualShift = 0x10;
constexpr u32 kVirtualControl = 0x11;
constexpr u32 kVirtualMenu = 0x12;
// For each of these three left keys the right-hand key is the next code up (0xA0 and 0xA1 for
// Shift). readDevice depends on that.
constexpr u32 kVirtualLeftShift = 0xA0;
constexpr u32 kVirtualLeftControl = 0xA2;
constexpr u32 kVirtualLeftMenu = 0xA4;
// The mouse buttons that are keys too: left, right, middle, X1, X2.
constexpr u32 kVirtualMouseButtons[] = {0x01, 0x02, 0x04, 0x05, 0x06};
// GetAsyncKeyState's bits: held now, or pressed since the last call.
constexpr u16 kAsyncKeyBits = 0x8001;
// Feature on; its hot key active; the hot key asks for confirmation.
constexpr u32 kAccessOn = 0x1;
constexpr u32 kAccessHotKeyBits = 0x4 | 0x8;

// Guards sKeyboard::spInstance against the keyboard going away while the window thread uses it,
// and the saved accessibility settings, which both threads write.
std::mutex gKeyboardInstanceLock;

// The upper bits of the key pick the word and the low five pick the bit: key 0x41 (65) is bit 1 of
// word 2.
bool keyBit(const u32* set, u32 key) {
    return (set[key >> 5] & (1u << (key & 31))) != 0;
}

void setKeyBit(u32* set, u32 key) {
    set[key >> 5] |= 1u << (key & 31);
}

u32 mainWindowId() {
    return sApp::spInstance != nullptr ? sApp::spInstance->mainWindow() : 0;
}

// Takes the settings by value, so the hot-key bits are cleared in a copy and the saved settings
// stay whole for the later restore.
template <class Settings>
void writeWithoutHotKey(Settings value, void (port::DesktopSettings::*set)(const Settings&)) {
    if ((value.flags & kAccessOn) != 0)
        return; // the user keeps a feature that is on as it is
    value.flags &= ~kAccessHotKeyBits;
    (port::desktopSettings().*set)(value);
}

// The input-enabled flag as the extra display windows suspend it during a composition (window
// thread).
bool keyboardRegionFlagGet() {
    std::lock_guard<std::mutex> lock(gKeyboardInstanceLock);
    // With no keyboard the flag reads as enabled, and the setter below drops its value.
    return sKeyboard::spInstance == nullptr || sKeyboard::spInstance->mActive;
}
void keyboardRegionFlagSet(bool enabled) {
    std::lock_guard<std::mutex> lock(gKeyboardInstanceLock);
    if (sKeyboard::spInstance != nullptr)
        sKeyboard::spInstance->mActive = enabled;
}
constexpr port::RegionKeyboardFlag kKeyboardRegionFlag{keyboardRegionFlagGet, keyboardRegionFlagSet};

} // namespace

sKeyboard::sKeyboard() {
    {
        std::lock_guard<std::mutex> lock(gKeyboardInstanceLock);
        spInstance = this;
        // Marks the user's settings as in force, so the next call saves them and sees a change to
        // make. Starting from false, it would return without doing either.
        mWindowsKeys = true;
        // Calls the unlocked worker because the lock is already held here; setWindowsKeys would
        // lock the same non-recursive mutex again.
        applyWindowsKeys(false);
    }
    port::setRegionKeyboardFlag(&kKeyboardRegionFlag);
    for (const KeyboardScanCode& entry : kKeyboardScanCodes)
        KeyScanCodeMap[entry.scanCode] = entry.virtualKey;
    // No input system: no devices, so nothing is read (the async path has no source either).
    mpInput = port::inputSystem();
    mKeyboardDevice = mpInput != nullptr && mpInput->hasKeyboard();
    // Matches the state before any hot key is registered, so the first setPrintScreen(false) takes
    // effect.
    mPrintScreen = true;
}

sKeyboard::~sKeyboard() {
    mKeyboardDevice = false;
    mpInput = nullptr;
    // Gives PrintScreen back to the system if the hot keys are still registered.
    if (!mPrintScreen)
        setPrintScreen(true);
    // Held through the restore and the clearing of spInstance, so the window thread cannot reach
    // the object midway.
    std::lock_guard<std::mutex> lock(gKeyboardInstanceLock);
    applyWindowsKeys(true);
    // A keyboard created later may have taken the pointer; its registration is then left alone.
    if (spInstance == this) {
        spInstance = nullptr;
        port::setRegionKeyboardFlag(nullptr);
    }
}

void sKeyboard::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    namespace PA = PropertyAttribute;
    cSystem::registerProperties(list);
    nInputEdges::appendRepeatProperties(this, list, &mRepeatStartTime, &mRepeatTime);
    list->append(DvProperty::makeStructural(this, PT::Group, "WindowsKeys", nInputEdges::kGroupAttributes));
    list->append(DvProperty(this, PT::Bool, "PrintScreen",
                            propertyGetter<PT::Bool, &sKeyboard::getPrintScreen>(),
                            propertySetter<PT::Bool, &sKeyboard::setPrintScreen>(), PA::Transient));
    list->append(DvProperty::makeStructural(this, PT::GroupEnd, "", nInputEdges::kGroupAttributes));
    list->append(DvProperty(this, "mActive", PT::Bool, PA::Transient, &mActive));
}

// Only ever sets bits, so the caller passes a cleared set. Without an input system, or when the
// device read fails, the set stays empty and the frame counts as one with no key held.
void sKeyboard::readDevice(u32 on[kWords]) {
    if (mpInput == nullptr)
        return;
    if (mKeyboardDevice) {
        u8 keys[256] = {};
        bool read = nInputEdges::acquireAndRead([this] { return mpInput->pollKeyboard(); },
                                                [this] { return mpInput->acquireKeyboard(); },
                                                [&] { return mpInput->readKeyboard(keys); });
        if (!read)
            return;
        // Several scan codes may lead to one key, and any of them sets it: 0x1C and 0x9C both give
        // 0x0D.
        for (u32 scan = 0; scan < 256; ++scan) {
            if (keys[scan] != 0)
                setKeyBit(on, KeyScanCodeMap[scan]);
        }
        // The mouse buttons have no scan code in the table, so they are asked for by virtual key.
        // The branch without a device covers them in its full loop.
        for (u32 key : kVirtualMouseButtons) {
            if ((mpInput->asyncKeyState(key) & kAsyncKeyBits) != 0)
                setKeyBit(on, key);
        }
    } else {
        for (u32 key = 0; key < 256; ++key) {
            if ((mpInput->asyncKeyState(key) & kAsyncKeyBits) != 0)
                setKeyBit(on, key);
        }
    }
    // The side-neutral keys follow either side.
    const u32 sided[][2] = {{kVirtualShift, kVirtualLeftShift},
                            {kVirtualControl, kVirtualLeftControl},
                            {kVirtualMenu, kVirtualLeftMenu}};
    // Right Shift (0xA1) alone thus also sets 0x10. Both branches above must have filled the set
    // before this runs.
    for (const auto& pair : sided) {
        if (keyBit(on, pair[1]) || keyBit(on, pair[1] + 1))
            setKeyBit(on, pair[0]);
    }
}

// Meant to run once a frame: every call makes the last held set the old one, so a second call in
// the same frame would lose the Trg and Rel edges of the first.
void sKeyboard::move() {
    for (u32 i = 0; i < kWords; ++i) {
        Old[i] = On[i];
        On[i] = 0;
    }
    const bool appActive = sApp::spInstance == nullptr || sApp::spInstance->isActive();
    // While the application or the keyboard is inactive On stays empty, so keys held until then
    // show up in Rel for one frame instead of remaining held.
    if (appActive && mActive)
        readDevice(On);
    const u64 now = sMain::spInstance != nullptr ? sMain::spInstance->mTimer : 0;
    // Must precede updateRepeat, which adds its pulses to the Rep cleared here and reads Trg to
    // recognise a new press.
    nInputEdges::updateEdges(kWords, On, Old, Trg, Rel, Chg, Rep);
    // With a start time of 500 and a repeat time of 100, a key pressed at 1000 pulses at 1000 and
    // 1500. The base then moves to 1500 + 100 - 500 = 1100, which makes the next pulse due at
    // 1600.
    nInputEdges::updateRepeat(256, On, Trg, Rep, mPressTime, now, mRepeatStartTime, mRepeatTime);
}

void sKeyboard::setWindowsKeys(bool enable) {
    std::lock_guard<std::mutex> lock(gKeyboardInstanceLock);
    applyWindowsKeys(enable);
}

// One lock spans the null test and the call, so the keyboard cannot be destroyed between them.
void sKeyboard::setWindowsKeysOfInstance(bool enable) {
    std::lock_guard<std::mutex> lock(gKeyboardInstanceLock);
    if (spInstance != nullptr)
        spInstance->applyWindowsKeys(enable);
}

// The caller must hold gKeyboardInstanceLock. Settings are saved only while the user's own are in
// force; saving after they were changed would make the restore write back the reduced ones.
void sKeyboard::applyWindowsKeys(bool enable) {
    port::DesktopSettings& desktop = port::desktopSettings();
    if (mWindowsKeys) {
        // The user's settings are in force: take them as they are now.
        mSavedSticky = desktop.getStickyKeys();
        mSavedToggle = desktop.getToggleKeys();
        mSavedFilter = desktop.getFilterKeys();
        mSavedMouseTrails = desktop.getMouseTrails();
    }
    // Comes after the save, so enabling when already enabled still refreshes the saved copy but
    // writes nothing to the desktop.
    if (enable == mWindowsKeys)
        return;
    mWindowsKeys = enable;
    if (enable) {
        desktop.setStickyKeys(mSavedSticky);
        desktop.setToggleKeys(mSavedToggle);
        desktop.setFilterKeys(mSavedFilter);
        desktop.setMouseTrails(mSavedMouseTrails);
        return;
    }
    writeWithoutHotKey(mSavedSticky, &port::DesktopSettings::setStickyKeys);
    writeWithoutHotKey(mSavedToggle, &port::DesktopSettings::setToggleKeys);
    writeWithoutHotKey(mSavedFilter, &port::DesktopSettings::setFilterKeys);
    // Written whatever the user had, unlike the three features above, which are left untouched
    // when they are on.
    desktop.setMouseTrails(0);
}

// True leaves the key to the system; false claims it through two hot keys on the main window. The
// early return keeps them from being registered or removed twice in a row.
void sKeyboard::setPrintScreen(bool value) {
    if (value == mPrintScreen)
        return;
    port::DesktopSettings& desktop = port::desktopSettings();
    const u32 window = mainWindowId();
    if (!value) {
        // PrintScreen and Alt+PrintScreen reach the application instead of copying the screen.
        desktop.registerHotKey(window, kHotKeyPrintScreen, 0, port::kVirtualKeySnapshot);
        desktop.registerHotKey(window, kHotKeyAltPrintScreen, port::kHotKeyAlt, port::kVirtualKeySnapshot);
    } else {
        desktop.unregisterHotKey(window, kHotKeyPrintScreen);
        desktop.unregisterHotKey(window, kHotKeyAltPrintScreen);
    }
    mPrintScreen = value;
}
