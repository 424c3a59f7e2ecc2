/*
 * Checks how a settings object keeps its hot keys, and how the process-wide settings object is
 * swapped and put back, with a scope guard so that a swap can't leak into later tests.
 */
#include "port/window/desktop_settings.h"

#include <gtest/gtest.h>

namespace {

// Installs settings for a test and puts back what was installed before.
class ScopedDesktopSettings {
public:
    // The initializer reads the current object before the body replaces it. Only pointers are
    // held, so the settings passed in must outlive the guard.
    explicit ScopedDesktopSettings(port::DesktopSettings* settings) : mPrevious(&port::desktopSettings()) {
        port::setDesktopSettings(settings);
    }
    ~ScopedDesktopSettings() { port::setDesktopSettings(mPrevious); }

private:
    port::DesktopSettings* mPrevious;
};

TEST(DesktopSettings, HotKeysAreTakenOncePerIdAndWindow) {
    port::StoredDesktopSettings settings;
    EXPECT_TRUE(settings.registerHotKey(1, 5787, 0, port::kVirtualKeySnapshot));
    // Window and id form the key, not the key combination: another modifier doesn't make this a
    // new entry.
    EXPECT_FALSE(settings.registerHotKey(1, 5787, port::kHotKeyAlt, port::kVirtualKeySnapshot));
    EXPECT_TRUE(settings.registerHotKey(1, 10158, port::kHotKeyAlt, port::kVirtualKeySnapshot));
    EXPECT_TRUE(settings.registerHotKey(2, 5787, 0, port::kVirtualKeySnapshot)); // another window
    ASSERT_EQ(settings.hotKeys().size(), 3u);
    EXPECT_EQ(settings.hotKeys()[0].modifiers, 0u); // the refused second call changed nothing

    EXPECT_TRUE(settings.unregisterHotKey(1, 5787));
    EXPECT_FALSE(settings.unregisterHotKey(1, 5787));
    EXPECT_FALSE(settings.unregisterHotKey(3, 10158));
    ASSERT_EQ(settings.hotKeys().size(), 2u);
    // Removal keeps the order of the rest: (1, 10158) moves to the front, (2, 5787) follows.
    EXPECT_EQ(settings.hotKeys()[0].id, 10158);
    EXPECT_EQ(settings.hotKeys()[1].window, 2u);
    EXPECT_TRUE(settings.registerHotKey(1, 5787, 0, port::kVirtualKeySnapshot)); // free again
}

TEST(DesktopSettings, InstalledSettingsReplaceTheDefaultUntilRemoved) {
    port::DesktopSettings& standard = port::desktopSettings();
    EXPECT_EQ(standard.getMouseTrails(), 0u);
    port::RecordingDesktopSettings recording;
    {
        ScopedDesktopSettings install(&recording);
        EXPECT_EQ(&port::desktopSettings(), &recording);
        port::desktopSettings().setMouseTrails(4);
        EXPECT_EQ(recording.trailWrites, 1u);
        // The guard still holds the earlier pointer, so its destructor works whatever is installed
        // by then.
        port::setDesktopSettings(nullptr); // back to the default
        EXPECT_EQ(&port::desktopSettings(), &standard);
    }
    EXPECT_EQ(&port::desktopSettings(), &standard);
    EXPECT_EQ(standard.getMouseTrails(), 0u);
}

} // namespace
