#pragma once

#include "engine/app/resource_manager.h"
#include "engine/app/tests/app_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

// A start folder of the test's own with "resource" and "nativePC" below it, made the current
// directory while the resource manager is built; everything is put back and removed afterwards.
class ResourceFolderTest : public testing::Test {
protected:
    void SetUp() override {
        mPrevious = std::filesystem::current_path();
        char pattern[] = "/tmp/dv_resource_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        mRoot = pattern;
        std::filesystem::create_directories(mRoot / "resource");
        std::filesystem::create_directories(mRoot / "nativePC");
        std::filesystem::current_path(mRoot);
        mServices = std::make_unique<FakeMainServices>();
        configureServices(*mServices);
        mManager = std::make_unique<sResource>();
    }
    void TearDown() override {
        mManager.reset();
        mServices.reset();
        std::filesystem::current_path(mPrevious);
        std::error_code ignored;
        std::filesystem::remove_all(mRoot, ignored);
    }
    virtual void configureServices(FakeMainServices&) {}

    // Writes a file below the start folder ("resource/a/b.txt").
    void writeFile(const std::string& relative, const std::string& contents) {
        const std::filesystem::path path = mRoot / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << contents;
    }
    // The start folder in the engine's path form ("\tmp\dv_resource_x").
    std::string engineRoot() const {
        std::string text = mRoot.string();
        for (char& c : text)
            if (c == '/')
                c = '\\';
        return text;
    }

    std::filesystem::path mPrevious;
    std::filesystem::path mRoot;
    std::unique_ptr<FakeMainServices> mServices;
    std::unique_ptr<sResource> mManager;
};
