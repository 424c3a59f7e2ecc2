// The program's two ways out before its menu runs to the end: a window that cannot be made, and an
// exit save that does not finish.

#include "operator/testmode_program.h"
#include "operator/tests/testmode_fixture.h"

#include "platform/savedata/save_store.h"
#include "port/sys/filesystem.h"
#include "port/window/window_system.h"
#include "tests/support/scoped_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using testmode_test::LogCapture;

int countLines(const LogCapture& log, const std::string& text) {
    return static_cast<int>(std::count_if(log.lines.begin(), log.lines.end(), [&](const std::string& l) {
        return l.find(text) != std::string::npos;
    }));
}

TEST(ExitSaveWatch, TheSaveEndsWhenTheStoreIsIdleOrWhenTheLimitPasses) {
    struct Case {
        const char* name;
        u32 begin;
        u32 now;
        bool idle;
        bool succeeded;
        bool finished;
        int exitCode;
        const char* logged; // null: nothing
    };
    const Case cases[] = {
        {"saved", 1000, 1200, true, true, true, 0, nullptr},
        {"a block not saved", 1000, 1200, true, false, true, 1, "not all saved at exit"},
        {"never idle, just inside the limit", 1000, 1000 + kExitSaveLimitMs - 1, false, false, false, 0,
         nullptr},
        {"never idle, at the limit", 1000, 1000 + kExitSaveLimitMs, false, false, true, 1,
         "did not finish in 30000 ms"},
        // The millisecond clock wraps during the save.
        {"never idle across the wrap", 0xFFFFF000u, 0xFFFFF000u + kExitSaveLimitMs, false, false, true, 1,
         "did not finish in 30000 ms"},
        {"idle across the wrap", 0xFFFFF000u, 0x100u, true, true, true, 0, nullptr},
    };
    for (const Case& c : cases) {
        LogCapture log;
        ExitSaveWatch watch;
        watch.begin(c.begin);
        EXPECT_EQ(watch.finished(c.now, c.idle, c.succeeded), c.finished) << c.name;
        EXPECT_EQ(watch.exitCode(), c.exitCode) << c.name;
        if (c.logged != nullptr)
            EXPECT_EQ(countLines(log, c.logged), 1) << c.name;
        else
            EXPECT_TRUE(log.lines.empty()) << c.name;
    }
}

TEST(ExitSaveWatch, AnEndedSaveStaysEndedAndSaysSoOnce) {
    LogCapture log;
    ExitSaveWatch watch(50);
    watch.begin(0);
    EXPECT_FALSE(watch.finished(49, false, false));
    EXPECT_TRUE(watch.finished(50, false, false));
    // The store becoming idle later does not change the outcome.
    EXPECT_TRUE(watch.finished(60, true, true));
    EXPECT_EQ(watch.exitCode(), 1);
    EXPECT_EQ(countLines(log, "did not finish in 50 ms"), 1);
}

// What the program did with the window system, kept past the system's destruction.
struct WindowRecord {
    int made = 0;     // systems made
    int attempts = 0; // windows asked for
    int modeChanges = 0;
    bool released = false;
    bool storeRanAtRelease = false;
};

// A window system whose windows cannot be made. At its destruction it notes whether the save store
// still runs, which tells the order of the release.
class NoWindows final : public port::WindowSystem {
public:
    explicit NoWindows(WindowRecord& record) : mRecord(record) { ++mRecord.made; }
    ~NoWindows() override {
        SaveFile probe;
        mRecord.storeRanAtRelease =
            probe.requestLoad("Probe", "tmlog", nullptr, nullptr, true) != kSaveNotInitialised;
        mRecord.released = true;
    }
    const char* backendName() const override { return "none"; }
    bool headless() const override { return true; }
    port::WindowId createWindow(const port::WindowDesc&) override {
        ++mRecord.attempts;
        return 0;
    }
    void destroyWindow(port::WindowId) override {}
    bool windowRect(port::WindowId, s32&, s32&, s32&, s32&) const override { return false; }
    bool isMinimized(port::WindowId) const override { return false; }
    void restore(port::WindowId) override {}
    void setFullScreen(port::WindowId, bool, s32, s32) override { ++mRecord.modeChanges; }
    void showCursor(bool) override {}
    void setScreenSaver(bool) override {}
    bool pollEvent(port::WindowEvent&) override { return false; }
    void postEvent(const port::WindowEvent&) override {}

private:
    WindowRecord& mRecord;
};

TEST(TestModeWindow, WithoutAWindowTheProgramReleasesWhatItMadeLastFirstAndEndsWithCode1) {
    testmode_test::TempFolder folder;
    std::filesystem::create_directories(folder.path() / "rt");
    std::filesystem::create_directories(folder.path() / "save");
    ScopedEnv runtime("PLATFORM_RUNTIME_DIR", (folder.path() / "rt").string());
    ScopedEnv root(kSaveRootSetting, port::toEnginePath((folder.path() / "save").string()));
    ScopedEnv serialPort("SERIAL_PORT_COM2", (folder.path() / "no-bus").string());
    ScopedEnv audio("AUDIO_OUTPUT", "null");
    LogCapture log;

    WindowRecord record;
    TestModeOptions options;
    options.makeWindows = [&record]() -> std::unique_ptr<port::WindowSystem> {
        return std::make_unique<NoWindows>(record);
    };

    EXPECT_EQ(testWinMain(options), 1);
    EXPECT_EQ(record.made, 1);
    EXPECT_EQ(record.attempts, 1);
    EXPECT_EQ(record.modeChanges, 0);
    EXPECT_EQ(countLines(log, "the window cannot be made"), 1);
    // The window system, made last, went first, while the store made before it still ran...
    EXPECT_TRUE(record.released);
    EXPECT_TRUE(record.storeRanAtRelease);
    // ...and the store is shut down by the time the program returns.
    EXPECT_EQ(saveStoreShutdown(), kSaveNotInitialised);
}

} // namespace
