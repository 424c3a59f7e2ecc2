/*
 * Checks the whole-file calls against real files, with a fresh TempFolder in each test. Paths pass
 * through enginePath() before they reach the port calls. Where the cause of a failure matters,
 * lastError() is read right after the failing call, before another call can replace it.
 */
#include "port/sys/filesystem.h"
#include "port/sys/volume.h"

#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

namespace {

TEST(Volume, DeleteRemovesFilesOnly) {
    TempFolder folder;
    folder.write("a.bin", "x");
    folder.makeFolder("sub");
    EXPECT_TRUE(port::deleteFile(folder.enginePath("a.bin").c_str()));
    EXPECT_EQ(port::fileAttributes(folder.enginePath("a.bin").c_str()), port::kInvalidFileAttributes);
    EXPECT_FALSE(port::deleteFile(folder.enginePath("a.bin").c_str()));
    EXPECT_EQ(port::lastError(), port::kErrorFileNotFound);
    EXPECT_FALSE(port::deleteFile(folder.enginePath("sub").c_str()));
    EXPECT_EQ(port::lastError(), port::kErrorAccessDenied);
}

TEST(Volume, CreateNewFileGivesANameOnce) {
    TempFolder folder;
    const std::string path = folder.enginePath("reserved");
    ASSERT_TRUE(port::createNewFile(path.c_str()));
    EXPECT_EQ(folder.read("reserved"), "");
    // The content marks the file, so the refused second create can be seen to leave it untouched,
    // not emptied.
    folder.write("reserved", "kept");
    EXPECT_FALSE(port::createNewFile(path.c_str()));
    EXPECT_EQ(port::lastError(), port::kErrorFileExists);
    EXPECT_EQ(folder.read("reserved"), "kept");
    // A missing parent folder gives a different error from a missing file.
    EXPECT_FALSE(port::createNewFile(folder.enginePath("nodir\\x").c_str()));
    EXPECT_EQ(port::lastError(), port::kErrorPathNotFound);
}

TEST(Volume, CommitAndFreeSpace) {
    TempFolder folder;
    folder.write("data", "bytes");
    EXPECT_TRUE(port::commitFileToDisk(folder.enginePath("data").c_str()));
    EXPECT_FALSE(port::commitFileToDisk(folder.enginePath("missing").c_str()));

    u64 bytes = 0;
    ASSERT_TRUE(port::freeDiskSpace(folder.enginePath().c_str(), &bytes));
    EXPECT_GT(bytes, 0u);
    EXPECT_FALSE(port::freeDiskSpace(folder.enginePath("missing\\deeper").c_str(), &bytes));
}

} // namespace
