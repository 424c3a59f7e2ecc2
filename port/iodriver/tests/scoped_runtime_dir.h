#pragma once

// A platform runtime folder of the test's own: PLATFORM_RUNTIME_DIR points at a fresh folder for
// the object's life and is put back afterwards; the folder goes with everything in it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

class ScopedRuntimeDir {
public:
    ScopedRuntimeDir() {
        const char* base = std::getenv("TMPDIR");
        std::string templ = std::string(base && *base ? base : "/tmp") + "/runtime-XXXXXX";
        if (!mkdtemp(templ.data()))
            ADD_FAILURE() << "cannot make a runtime folder";
        mPath = templ;
        if (const char* old = std::getenv("PLATFORM_RUNTIME_DIR"))
            mSaved = old;
        setenv("PLATFORM_RUNTIME_DIR", mPath.c_str(), 1);
    }
    ~ScopedRuntimeDir() {
        if (mSaved)
            setenv("PLATFORM_RUNTIME_DIR", mSaved->c_str(), 1);
        else
            unsetenv("PLATFORM_RUNTIME_DIR");
        std::error_code ignored;
        std::filesystem::remove_all(mPath, ignored);
    }
    ScopedRuntimeDir(const ScopedRuntimeDir&) = delete;
    ScopedRuntimeDir& operator=(const ScopedRuntimeDir&) = delete;

    const std::string& path() const { return mPath; }

private:
    std::string mPath;
    std::optional<std::string> mSaved;
};
