#pragma once

#include "engine/app/resource/resource_manager.h"
#include "engine/app/tests/app_test_support.h"
#include "tests/support/scoped_current_folder.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

// A start folder of the test's own with "resource" and "nativePC" below it, made the current
// directory while the resource manager is built; everything is put back and removed afterwards.
class ResourceFolderTest : public testing::Test {
protected:
    void SetUp() override {
        mFolder.makeFolder("resource");
        mFolder.makeFolder("nativePC");
        mCurrent.emplace(mFolder.root());
        mServices = std::make_unique<FakeMainServices>();
        configureServices(*mServices);
        mManager = std::make_unique<sResource>();
    }
    void TearDown() override {
        mManager.reset();
        mServices.reset();
        mCurrent.reset();
    }
    virtual void configureServices(FakeMainServices&) {}

    // Writes a file below the start folder ("resource/a/b.txt").
    void writeFile(const std::string& relative, const std::string& contents) {
        ASSERT_TRUE(mFolder.write(relative, contents)) << relative;
    }
    // The start folder in the engine's path form ("\tmp\dv_resource-x").
    std::string engineRoot() const { return mFolder.enginePath(); }
    std::filesystem::path root() const { return mFolder.root(); }

    TempFolder mFolder{"dv_resource"};
    std::optional<ScopedCurrentFolder> mCurrent;
    std::unique_ptr<FakeMainServices> mServices;
    std::unique_ptr<sResource> mManager;
};
