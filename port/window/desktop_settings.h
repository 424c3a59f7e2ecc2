#pragma once

// The desktop's accessibility shortcuts (sticky, toggle and filter keys, mouse trails) and the
// application's global hot keys. Linux desktops have neither in this form: the default keeps the
// values it is given and registers nothing, so the engine's save-and-restore logic runs unchanged.
// Tests install a RecordingDesktopSettings to see every call.

#include "port/sys/types.h"

#include <vector>

namespace port {

struct StickyKeys {
    u32 size = 8;
    u32 flags = 0; // bit 0 on, bit 2 hot key active, bit 3 confirm hot key
};
struct ToggleKeys {
    u32 size = 8;
    u32 flags = 0;
};
struct FilterKeys {
    u32 size = 24;
    u32 flags = 0;
    u32 waitMs = 0;
    u32 delayMs = 0;
    u32 repeatMs = 0;
    u32 bounceMs = 0;
};

inline constexpr u32 kHotKeyAlt = 0x0001;
inline constexpr u32 kVirtualKeySnapshot = 0x2C;

class DesktopSettings {
public:
    virtual ~DesktopSettings() = default;
    virtual StickyKeys getStickyKeys() = 0;
    virtual void setStickyKeys(const StickyKeys& value) = 0;
    virtual ToggleKeys getToggleKeys() = 0;
    virtual void setToggleKeys(const ToggleKeys& value) = 0;
    virtual FilterKeys getFilterKeys() = 0;
    virtual void setFilterKeys(const FilterKeys& value) = 0;
    virtual u32 getMouseTrails() = 0;
    virtual void setMouseTrails(u32 count) = 0;
    // False when the id is taken.
    virtual bool registerHotKey(u32 window, s32 id, u32 modifiers, u32 virtualKey) = 0;
    virtual bool unregisterHotKey(u32 window, s32 id) = 0;
};

// Keeps what it is given; every desktop starts with all features off and no trails.
class StoredDesktopSettings : public DesktopSettings {
public:
    StickyKeys getStickyKeys() override { return mSticky; }
    void setStickyKeys(const StickyKeys& value) override { mSticky = value; }
    ToggleKeys getToggleKeys() override { return mToggle; }
    void setToggleKeys(const ToggleKeys& value) override { mToggle = value; }
    FilterKeys getFilterKeys() override { return mFilter; }
    void setFilterKeys(const FilterKeys& value) override { mFilter = value; }
    u32 getMouseTrails() override { return mTrails; }
    void setMouseTrails(u32 count) override { mTrails = count; }
    bool registerHotKey(u32 window, s32 id, u32 modifiers, u32 virtualKey) override;
    bool unregisterHotKey(u32 window, s32 id) override;

    struct HotKey {
        u32 window;
        s32 id;
        u32 modifiers;
        u32 virtualKey;
    };
    const std::vector<HotKey>& hotKeys() const { return mHotKeys; }

protected:
    StickyKeys mSticky;
    ToggleKeys mToggle;
    FilterKeys mFilter;
    u32 mTrails = 0;
    std::vector<HotKey> mHotKeys;
};

// Counts every call, for tests.
class RecordingDesktopSettings : public StoredDesktopSettings {
public:
    void setStickyKeys(const StickyKeys& value) override {
        ++stickyWrites;
        StoredDesktopSettings::setStickyKeys(value);
    }
    void setToggleKeys(const ToggleKeys& value) override {
        ++toggleWrites;
        StoredDesktopSettings::setToggleKeys(value);
    }
    void setFilterKeys(const FilterKeys& value) override {
        ++filterWrites;
        StoredDesktopSettings::setFilterKeys(value);
    }
    void setMouseTrails(u32 count) override {
        ++trailWrites;
        StoredDesktopSettings::setMouseTrails(count);
    }
    bool registerHotKey(u32 window, s32 id, u32 modifiers, u32 virtualKey) override {
        ++hotKeyRegistrations;
        return StoredDesktopSettings::registerHotKey(window, id, modifiers, virtualKey);
    }
    bool unregisterHotKey(u32 window, s32 id) override {
        ++hotKeyUnregistrations;
        return StoredDesktopSettings::unregisterHotKey(window, id);
    }
    u32 stickyWrites = 0, toggleWrites = 0, filterWrites = 0, trailWrites = 0;
    u32 hotKeyRegistrations = 0, hotKeyUnregistrations = 0;
};

// The installed settings; a process-wide StoredDesktopSettings unless one is installed.
DesktopSettings& desktopSettings();
// Null puts the default back. The caller keeps ownership.
void setDesktopSettings(DesktopSettings* settings);

} // namespace port
