/*
 * Keeps the hot-key list of the stored settings and hands out the settings object in force. The
 * accessor returns the installed object, or a default built on first use; the pointer is atomic,
 * but the objects behind it have no lock.
 */
#include "port/window/desktop_settings.h"

#include <algorithm>
#include <atomic>

namespace port {
namespace {

std::atomic<DesktopSettings*> gInstalledDesktopSettings{nullptr};

DesktopSettings& defaultDesktopSettings() {
    static StoredDesktopSettings settings;
    return settings;
}

} // namespace

bool StoredDesktopSettings::registerHotKey(u32 window, s32 id, u32 modifiers, u32 virtualKey) {
    auto taken = std::find_if(mHotKeys.begin(), mHotKeys.end(),
                              [&](const HotKey& key) { return key.window == window && key.id == id; });
    // Window and id together are the key, so two windows may use the same id; a duplicate leaves
    // the first entry as it was.
    if (taken != mHotKeys.end())
        return false;
    mHotKeys.push_back({window, id, modifiers, virtualKey});
    return true;
}

bool StoredDesktopSettings::unregisterHotKey(u32 window, s32 id) {
    auto it = std::find_if(mHotKeys.begin(), mHotKeys.end(),
                           [&](const HotKey& key) { return key.window == window && key.id == id; });
    if (it == mHotKeys.end())
        return false;
    mHotKeys.erase(it);
    return true;
}

DesktopSettings& desktopSettings() {
    DesktopSettings* installed = gInstalledDesktopSettings.load(std::memory_order_acquire);
    return installed ? *installed : defaultDesktopSettings();
}

void setDesktopSettings(DesktopSettings* settings) {
    // Pairs with the acquire load in desktopSettings: a thread that sees the pointer also sees the
    // object's construction.
    gInstalledDesktopSettings.store(settings, std::memory_order_release);
}

} // namespace port
