#pragma once

#include "operator/data_manager.h"
#include "operator/hx_toolkit.h"
#include "operator/language_text.h"
#include "operator/testmode_backends.h"
#include "operator/testmode_screens.h"

#include "platform/savedata/save_store.h"
#include "port/sys/clock.h"
#include "port/sys/filesystem.h"
#include "port/sys/log.h"
#include "tools/testmode_files/default_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace testmode_test {

// A folder of the test's own, removed at the end.
class TempFolder {
public:
    TempFolder() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        mPath =
            std::filesystem::temp_directory_path() / ("testmode_" + std::string(info->test_suite_name()) +
                                                      "_" + info->name() + "_" + std::to_string(::getpid()));
        std::filesystem::remove_all(mPath);
        std::filesystem::create_directories(mPath);
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::permissions(mPath, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(mPath, ec);
    }
    const std::filesystem::path& path() const { return mPath; }
    std::string enginePath() const { return port::toEnginePath(mPath.string()); }

private:
    std::filesystem::path mPath;
};

// Keeps the log lines written while it lives, and puts the earlier sink back.
class LogCapture {
public:
    LogCapture() { port::setLogSink(&LogCapture::sink, this); }
    ~LogCapture() { port::setLogSink(nullptr, nullptr); }
    std::vector<std::string> lines;

private:
    static void sink(port::LogLevel, const char* category, const char* text, void* user) {
        static_cast<LogCapture*>(user)->lines.push_back(std::string(category) + ": " + text);
    }
};

// Puts back the toolkit's process-wide settings.
class ToolkitSettingsGuard {
public:
    ToolkitSettingsGuard() : mSaved(hx::toolkitSettings()) {}
    ~ToolkitSettingsGuard() { hx::toolkitSettings() = mSaved; }

private:
    hx::ToolkitSettings mSaved;
};

// The save store over a folder of the test's own; shut down at the end.
class StoreFolder {
public:
    StoreFolder() {
        EXPECT_EQ(saveStoreInitAt(kSaveMakerName, kSaveGameIdentifier, "a test pass phrase",
                                  folder.enginePath().c_str()),
                  kSaveDone);
    }
    ~StoreFolder() { saveStoreShutdown(); }
    TempFolder folder;
};

// Polls until the manager's files are idle; false after about 20 s.
inline bool waitAllIdle(const hx::HXDataManager& manager) {
    for (int i = 0; i < 20000; ++i) {
        if (manager.allIdle())
            return true;
        port::sleepMs(1);
    }
    return false;
}

inline std::vector<char> bytesOf(const std::string& text) {
    return std::vector<char>(text.begin(), text.end());
}

} // namespace testmode_test
