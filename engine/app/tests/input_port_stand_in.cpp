// Until the input port library is linked in: the installed input system and desktop settings, as
// weak definitions that the port library's own replace as soon as it is there.
#include "port/input/input_system.h"
#include "port/window/desktop_settings.h"

#include <algorithm>

namespace port {
namespace {
InputSystem* gStandInInput = nullptr;
DesktopSettings* gStandInDesktop = nullptr;
} // namespace

__attribute__((weak)) InputSystem* inputSystem() {
    return gStandInInput;
}
__attribute__((weak)) void setInputSystem(InputSystem* system) {
    gStandInInput = system;
}
__attribute__((weak)) DesktopSettings& desktopSettings() {
    static StoredDesktopSettings standard;
    return gStandInDesktop != nullptr ? *gStandInDesktop : standard;
}
__attribute__((weak)) void setDesktopSettings(DesktopSettings* settings) {
    gStandInDesktop = settings;
}
__attribute__((weak)) bool StoredDesktopSettings::registerHotKey(u32 window, s32 id, u32 modifiers,
                                                                 u32 virtualKey) {
    for (const HotKey& key : mHotKeys) {
        if (key.id == id)
            return false;
    }
    mHotKeys.push_back({window, id, modifiers, virtualKey});
    return true;
}
__attribute__((weak)) bool StoredDesktopSettings::unregisterHotKey(u32 window, s32 id) {
    auto it = std::find_if(mHotKeys.begin(), mHotKeys.end(),
                           [&](const HotKey& key) { return key.window == window && key.id == id; });
    if (it == mHotKeys.end())
        return false;
    mHotKeys.erase(it);
    return true;
}

} // namespace port
