#pragma once

#include "engine/core/dv_registry.h"
#include "port/sys/filesystem.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// A folder of the test's own, made current for the test's life, so that the settings file, the
// response files and the instance locks of tests running side by side never meet. The settings
// object takes its path on first use: the first such folder of the process keeps "config.ini".
class ScratchFolder {
public:
    ScratchFolder() {
        char pattern[] = "/tmp/appshell-XXXXXX";
        mPath = mkdtemp(pattern);
        mPrevious = std::filesystem::current_path();
        std::filesystem::current_path(mPath);
        setenv("PLATFORM_RUNTIME_DIR", mPath.c_str(), 1);
        globalRegistry(); // fixes the settings path on first use
        port::translatePath(globalRegistry().getPath(), mSettings);
        // Later tests of the same process share the first folder's settings path: make it again.
        std::filesystem::create_directories(std::filesystem::path(mSettings).parent_path());
        std::filesystem::remove(mSettings);
    }
    ~ScratchFolder() {
        std::filesystem::current_path(mPrevious);
        std::error_code ignored;
        std::filesystem::remove(mSettings, ignored);
        std::filesystem::remove_all(mPath, ignored);
        std::filesystem::remove(std::filesystem::path(mSettings).parent_path(), ignored); // when empty
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return mPath; }
    void write(const std::string& name, const std::string& text) const {
        std::ofstream(mPath + "/" + name, std::ios::binary) << text;
    }
    void writeSettings(const std::string& text) const { std::ofstream(mSettings, std::ios::binary) << text; }
    std::string readSettings() const {
        std::ifstream in(mSettings, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    std::string mPath;
    std::filesystem::path mPrevious;
    std::string mSettings;
};
