#pragma once

// Gives the test a runtime folder of its own (PLATFORM_RUNTIME_DIR), so tests of shared objects
// run in parallel without meeting; the folder and everything in it go with the object.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

class ScopedRuntimeFolder {
public:
    explicit ScopedRuntimeFolder(const std::string& suffix = "") {
        const char* base = std::getenv("TMPDIR");
        std::string templ = std::string(base && *base ? base : "/tmp") + "/ipc-XXXXXX";
        if (!mkdtemp(templ.data()))
            ADD_FAILURE() << "cannot make a temporary folder";
        mRoot = templ;
        mPath = suffix.empty() ? mRoot : mRoot + "/" + suffix;
        std::filesystem::create_directories(mPath);
        const char* previous = std::getenv("PLATFORM_RUNTIME_DIR");
        mHadPrevious = previous != nullptr;
        if (previous)
            mPrevious = previous;
        setenv("PLATFORM_RUNTIME_DIR", mPath.c_str(), 1);
    }
    ~ScopedRuntimeFolder() {
        if (mHadPrevious)
            setenv("PLATFORM_RUNTIME_DIR", mPrevious.c_str(), 1);
        else
            unsetenv("PLATFORM_RUNTIME_DIR");
        std::error_code ignored;
        std::filesystem::remove_all(mRoot, ignored);
    }
    ScopedRuntimeFolder(const ScopedRuntimeFolder&) = delete;
    ScopedRuntimeFolder& operator=(const ScopedRuntimeFolder&) = delete;

    const std::string& path() const { return mPath; }

private:
    std::string mRoot;
    std::string mPath;
    std::string mPrevious;
    bool mHadPrevious = false;
};
