#pragma once

#include "engine/core/system/dv_registry.h"
#include "port/sys/filesystem.h"
#include "tests/support/scoped_current_folder.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

// A folder of the test's own, made current (and the platform runtime folder) for the test's life,
// so that the response files and the instance locks of tests running side by side never meet. The
// settings file stays where the test main fixed it, in the process's start folder: it is emptied
// before and removed after the test, and the start folder itself is left alone.
class ScratchFolder {
public:
    ScratchFolder() {
        port::translatePath(globalRegistry().getPath(), mSettings);
        std::error_code ignored;
        std::filesystem::remove(mSettings, ignored);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove(mSettings, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return mPath; }
    void write(const std::string& name, const std::string& text) const { mFolder.write(name, text); }
    void writeSettings(const std::string& text) const { std::ofstream(mSettings, std::ios::binary) << text; }
    std::string readSettings() const {
        std::ifstream in(mSettings, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    TempFolder mFolder{"appshell"};
    std::string mPath = mFolder.path();
    ScopedCurrentFolder mCurrent{mFolder.root()};
    ScopedEnv mRuntime{"PLATFORM_RUNTIME_DIR", mFolder.path()};
    std::string mSettings;
};
