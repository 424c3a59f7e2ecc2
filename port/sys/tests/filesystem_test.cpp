/*
 * Checks how engine paths become Linux paths and how files are queried, created, moved and copied
 * through them, all on real temporary folders. translatePath changes only the spelling, turning
 * backslashes into slashes and dropping a drive letter, while resolvePath also looks on disk for
 * names that differ in case. The file operations accept such names too, so many tests write one
 * spelling and ask for another. They report success as a bool and the reason for a failure in
 * port::lastError, which each thread has for itself.
 */
#include "port/sys/filesystem.h"

#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Restores the process's current directory.
class CurrentDirectoryGuard {
public:
    // The current directory belongs to the whole process, so a test that changed it and did not
    // put it back would affect the relative paths of later tests.
    CurrentDirectoryGuard() : mSaved(fs::current_path()) {}
    ~CurrentDirectoryGuard() { fs::current_path(mSaved); }

private:
    fs::path mSaved;
};

} // namespace

// Every drive letter leads to the same root, so "C:\\" and "D:" both give "/". A path without a
// leading separator stays relative.
TEST(TranslatePath, EngineFormsBecomeLinuxPaths) {
    struct Case {
        const char* engine;
        const char* linux;
    } cases[] = {
        {"vqx7\\bank0.bin", "vqx7/bank0.bin"},
        {"arc\\game", "arc/game"},
        {"\\home\\op\\game", "/home/op/game"},
        {"C:\\data\\a.txt", "/data/a.txt"},
        {"c:/data/a.txt", "/data/a.txt"},
        {"D:", "/"},
        {"C:\\", "/"},
        {"a/b\\c", "a/b/c"},
        // The second byte of a two-byte character may be 0x5C and is not a separator.
        {"\x95\x5C\\x", "\x95\x5C/x"},
    };
    // In the last case the bytes are 95 5C 5C 78: the first 5C belongs to the character and stays,
    // and the second becomes the slash.
    for (const Case& c : cases) {
        std::string linuxPath;
        EXPECT_TRUE(port::translatePath(c.engine, linuxPath)) << c.engine;
        EXPECT_EQ(linuxPath, c.linux) << c.engine;
        EXPECT_EQ(port::lastError(), port::kErrorSuccess);
    }
}

// Two leading separators of either kind mark a network path, which has no Linux form.
TEST(TranslatePath, RefusesNetworkEmptyAndNullPaths) {
    struct Case {
        const char* engine;
        u32 error;
    } cases[] = {
        {"\\\\server\\share\\file", port::kErrorBadNetPath},
        {"//server/share", port::kErrorBadNetPath},
        {"", port::kErrorPathNotFound},
        {nullptr, port::kErrorPathNotFound},
    };
    for (const Case& c : cases) {
        // Filled beforehand to show that a refusal clears the result, leaving no old path for a
        // caller to use by mistake.
        std::string linuxPath = "stale";
        EXPECT_FALSE(port::translatePath(c.engine, linuxPath)) << (c.engine ? c.engine : "null");
        EXPECT_EQ(port::lastError(), c.error);
        EXPECT_TRUE(linuxPath.empty());
    }
}

// A message is often built right after a failure, while the caller still needs the error code, so
// hostPath has to leave it as it was. Null gives an empty text, not a failure.
TEST(HostPath, GivesTheLinuxPathForMessagesAndLeavesTheLastError) {
    struct Case {
        const char* engine;
        const char* shown;
    } cases[] = {
        {"\\tmp\\run\\resource", "/tmp/run/resource"},
        {"C:\\data\\sa\\root.arc", "/data/sa/root.arc"},
        {"arc\\game", "arc/game"},
        // No Linux form: shown as given.
        {"\\\\server\\share", "\\\\server\\share"},
        {"", ""},
        {nullptr, ""},
    };
    const u32 saved = port::lastError();
    for (const Case& c : cases) {
        // A code that translating these paths would not produce, so any change to it shows.
        port::setLastError(port::kErrorFileExists);
        EXPECT_EQ(port::hostPath(c.engine), c.shown) << (c.engine ? c.engine : "null");
        EXPECT_EQ(port::lastError(), port::kErrorFileExists);
    }
    port::setLastError(saved);
}

// No drive letter is added: the leading backslash alone marks an absolute path, and translatePath
// turns it back into "/".
TEST(TranslatePath, LinuxPathsReadBackInEngineForm) {
    EXPECT_EQ(port::toEnginePath("/home/op/game"), "\\home\\op\\game");
    EXPECT_EQ(port::toEnginePath("/"), "\\");
    EXPECT_EQ(port::toEnginePath("rel/x"), "rel\\x");
}

// Success does not mean that the path exists. "DATA\\missing\\File.txt" becomes
// Data/missing/File.txt: the first name is found on disk, the second is not, and from there
// nothing can be looked up. This lets a path to a new file be resolved too. A trailing separator
// is kept.
TEST(ResolvePath, MatchesEachMissingFolderWithoutRegardToCase) {
    TempFolder tree;
    tree.write("Data/Sub/File.TXT", "x");
    std::string root = tree.root().string();
    struct Case {
        const char* engine;
        std::string linux;
    } cases[] = {
        {"data\\SUB\\file.txt", root + "/Data/Sub/File.TXT"},
        {"Data\\Sub\\File.TXT", root + "/Data/Sub/File.TXT"},
        // From the first name that matches nothing the rest stays as written.
        {"DATA\\missing\\File.txt", root + "/Data/missing/File.txt"},
        {"dAtA\\sub\\", root + "/Data/Sub/"},
    };
    for (const Case& c : cases) {
        std::string linuxPath;
        ASSERT_TRUE(port::resolvePath(tree.enginePath(c.engine).c_str(), linuxPath)) << c.engine;
        EXPECT_EQ(linuxPath, c.linux) << c.engine;
    }
}

// This needs a file system that tells case apart, since "a" and "A" are separate folders here.
TEST(ResolvePath, PrefersTheExactNameThenTheFirstByteWise) {
    TempFolder tree;
    tree.write("a/x", "lower");
    tree.write("A/x", "upper");
    tree.write("bB", "1");
    tree.write("BB", "2");
    std::string root = tree.root().string();
    std::string linuxPath;
    ASSERT_TRUE(port::resolvePath(tree.enginePath("a\\x").c_str(), linuxPath));
    EXPECT_EQ(linuxPath, root + "/a/x");
    ASSERT_TRUE(port::resolvePath(tree.enginePath("A\\x").c_str(), linuxPath));
    EXPECT_EQ(linuxPath, root + "/A/x");
    // Neither file is called "bb" exactly, so both match equally well. "BB" wins because 'B'
    // (0x42) sorts before 'b' (0x62), which keeps the result independent of the order in which the
    // folder lists its names.
    ASSERT_TRUE(port::resolvePath(tree.enginePath("bb").c_str(), linuxPath));
    EXPECT_EQ(linuxPath, root + "/BB");
}

// 0x41 and 0x61 are 'A' and 'a' when they stand alone, but here each is the second half of a
// character. Folding case byte by byte would take two different names for one.
TEST(ResolvePath, TwoByteCharactersCompareExactly) {
    TempFolder tree;
    tree.write("\x83\x41", "katakana a"); // second byte 'A'
    std::string linuxPath;
    ASSERT_TRUE(port::resolvePath(tree.enginePath("\x83\x61").c_str(), linuxPath));
    EXPECT_EQ(linuxPath, tree.root().string() + "/\x83\x61");
    EXPECT_EQ(port::fileAttributes(tree.enginePath("\x83\x61").c_str()), port::kInvalidFileAttributes);
    EXPECT_NE(port::fileAttributes(tree.enginePath("\x83\x41").c_str()), port::kInvalidFileAttributes);
}

TEST(FileInfo, AttributesSizeAndErrors) {
    TempFolder tree;
    tree.write("dir/file.bin", "12345");
    port::FileInfo info;
    ASSERT_TRUE(port::queryFileInfo(tree.enginePath("DIR\\FILE.BIN").c_str(), info));
    EXPECT_EQ(info.attributes, port::kFileAttributeArchive);
    EXPECT_EQ(info.size, 5u);
    auto written = fs::last_write_time(tree.root() / "dir/file.bin");
    // file_clock need not count from 1970, so the time is converted to the system clock before the
    // Unix epoch offset is added.
    auto sinceEpoch = std::chrono::file_clock::to_sys(written).time_since_epoch();
    // File times count steps of 100 ns, so the nanoseconds are divided by 100 and any rest is
    // dropped.
    s64 ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch).count() / 100;
    EXPECT_EQ(info.lastWriteTime, port::kFileTimeUnixEpoch + static_cast<u64>(ticks));

    EXPECT_EQ(port::fileAttributes(tree.enginePath("dir").c_str()), port::kFileAttributeDirectory);
    // Leaves no write permission at all, which has to show as the read-only attribute.
    fs::permissions(tree.root() / "dir/file.bin", fs::perms::owner_read);
    EXPECT_EQ(port::fileAttributes(tree.enginePath("dir\\file.bin").c_str()),
              port::kFileAttributeArchive | port::kFileAttributeReadOnly);

    // Both calls return the same invalid value; only the last error tells a missing file from a
    // missing folder.
    EXPECT_EQ(port::fileAttributes(tree.enginePath("dir\\none").c_str()), port::kInvalidFileAttributes);
    EXPECT_EQ(port::lastError(), port::kErrorFileNotFound);
    EXPECT_EQ(port::fileAttributes(tree.enginePath("nodir\\none").c_str()), port::kInvalidFileAttributes);
    EXPECT_EQ(port::lastError(), port::kErrorPathNotFound);
}

// The arguments are seconds and nanoseconds since 1970. 1276570800 s make 12765708000000000 steps
// of 100 ns, and 500 ns make 5 more.
TEST(FileTime, CountsFrom1601) {
    EXPECT_EQ(port::fileTimeFromUnix(0, 0), 116444736000000000ull);
    // 2010-06-15 03:00:00 UTC.
    EXPECT_EQ(port::fileTimeFromUnix(1276570800, 500), 116444736000000000ull + 12765708000000000ull + 5);
}

// Only the last folder of a path is created, so "no\\such" fails while "no" is missing.
// "MADE\\inner" has to land inside the existing "made", not beside it in a second folder.
TEST(CreateDirectory, CreatesOnceAndNeedsItsParent) {
    TempFolder tree;
    ASSERT_TRUE(port::createDirectory(tree.enginePath("made").c_str()));
    EXPECT_TRUE(fs::is_directory(tree.root() / "made"));
    EXPECT_FALSE(port::createDirectory(tree.enginePath("made").c_str()));
    EXPECT_EQ(port::lastError(), port::kErrorAlreadyExists);
    // The folders above are found without regard to case.
    ASSERT_TRUE(port::createDirectory(tree.enginePath("MADE\\inner").c_str()));
    EXPECT_TRUE(fs::is_directory(tree.root() / "made/inner"));
    EXPECT_FALSE(port::createDirectory(tree.enginePath("no\\such").c_str()));
    EXPECT_EQ(port::lastError(), port::kErrorPathNotFound);
}

// A plain rename on Linux silently replaces an existing target, so moveFile has to refuse that
// case itself. Both contents are checked to show that the refused move touched neither file.
TEST(MoveFile, MovesButNeverReplaces) {
    TempFolder tree;
    tree.write("a.txt", "alpha");
    tree.write("b.txt", "beta");
    EXPECT_FALSE(port::moveFile(tree.enginePath("a.txt").c_str(), tree.enginePath("b.txt").c_str()));
    EXPECT_EQ(port::lastError(), port::kErrorAlreadyExists);
    EXPECT_EQ(tree.read("a.txt"), "alpha");
    EXPECT_EQ(tree.read("b.txt"), "beta");

    ASSERT_TRUE(port::moveFile(tree.enginePath("A.TXT").c_str(), tree.enginePath("c.txt").c_str()));
    EXPECT_FALSE(fs::exists(tree.root() / "a.txt"));
    EXPECT_EQ(tree.read("c.txt"), "alpha");

    EXPECT_FALSE(port::moveFile(tree.enginePath("gone.txt").c_str(), tree.enginePath("d.txt").c_str()));
    EXPECT_EQ(port::lastError(), port::kErrorFileNotFound);
}

TEST(CopyFile, CopiesAndReplaces) {
    TempFolder tree;
    // The content is long and patterned, so a copy that ends early or puts a block in the wrong
    // place does not compare equal.
    std::string content(200000, '\0');
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 7 + 3);
    tree.write("src.bin", content);
    tree.write("dst.bin", "old");
    ASSERT_TRUE(port::copyFile(tree.enginePath("SRC.bin").c_str(), tree.enginePath("dst.bin").c_str()));
    EXPECT_EQ(tree.read("dst.bin"), content);
    ASSERT_TRUE(port::copyFile(tree.enginePath("src.bin").c_str(), tree.enginePath("new.bin").c_str()));
    EXPECT_EQ(tree.read("new.bin"), content);
    // The copy takes over the source's write time and does not get the time of copying.
    EXPECT_EQ(fs::last_write_time(tree.root() / "new.bin"), fs::last_write_time(tree.root() / "src.bin"));
}

TEST(CopyFile, RefusesItselfFoldersAndMissingSources) {
    TempFolder tree;
    tree.write("src.bin", "keep me");
    fs::create_directory(tree.root() / "folder");
    // "SRC.BIN" finds src.bin, so source and target are one file. This has to be noticed before
    // the target is opened for writing, since emptying it would destroy the source.
    EXPECT_FALSE(port::copyFile(tree.enginePath("src.bin").c_str(), tree.enginePath("SRC.BIN").c_str()));
    EXPECT_EQ(port::lastError(), port::kErrorSharingViolation);
    EXPECT_EQ(tree.read("src.bin"), "keep me");
    EXPECT_FALSE(port::copyFile(tree.enginePath("folder").c_str(), tree.enginePath("x").c_str()));
    EXPECT_EQ(port::lastError(), port::kErrorAccessDenied);
    EXPECT_FALSE(port::copyFile(tree.enginePath("none").c_str(), tree.enginePath("x").c_str()));
    EXPECT_EQ(port::lastError(), port::kErrorFileNotFound);
    // Neither refused copy may leave an empty target behind, so the source has to be checked
    // before the target is created.
    EXPECT_FALSE(fs::exists(tree.root() / "x"));
}

TEST(CurrentDirectory, ReadsAndSetsInEngineForm) {
    TempFolder tree;
    fs::create_directory(tree.root() / "Work");
    // Declared after the tree, so it is destroyed first and the process has left the folder before
    // the tree goes.
    CurrentDirectoryGuard guard;
    ASSERT_TRUE(port::setCurrentDirectory(tree.enginePath("work").c_str()));
    std::string current;
    ASSERT_TRUE(port::currentDirectory(current));
    // The system reports the current directory with symbolic links resolved, so the expected path
    // is made canonical too. It also shows "Work" as on disk, though "work" was asked for.
    EXPECT_EQ(current, port::toEnginePath(fs::canonical(tree.root() / "Work").string()));
    EXPECT_EQ(current.find('/'), std::string::npos);
    EXPECT_FALSE(port::setCurrentDirectory(tree.enginePath("absent").c_str()));
    EXPECT_EQ(port::lastError(), port::kErrorFileNotFound);
}

TEST(LastError, BelongsToTheCallingThread) {
    port::setLastError(port::kErrorAccessDenied);
    // Starts at 1 so that the value checked later must have been written by the other thread,
    // where a new thread's last error is success.
    u32 seenOnOther = 1;
    std::thread other([&] {
        seenOnOther = port::lastError();
        port::setLastError(port::kErrorPathNotFound);
    });
    other.join();
    EXPECT_EQ(seenOnOther, port::kErrorSuccess);
    EXPECT_EQ(port::lastError(), port::kErrorAccessDenied);
}

// A rename cannot cross file systems, so the move has to copy the file and then delete the source.
// Without a second file system this path cannot be reached, and the test is skipped.
TEST(MoveFile, CrossesFileSystemsByCopying) {
    TempFolder tree;
    std::error_code error;
    if (!fs::is_directory("/dev/shm", error))
        GTEST_SKIP() << "no second file system at /dev/shm";
    struct stat a, b;
    if (::stat("/dev/shm", &a) != 0 || ::stat(tree.root().c_str(), &b) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "/dev/shm is on the temporary folder's file system";
    // The process id keeps test runs that share /dev/shm at the same time from using the same
    // name.
    std::string shmName = "/dev/shm/fs_test_move_" + std::to_string(::getpid());
    // Removes the target even when an assertion leaves the test early; it lies outside the
    // temporary folder. If the move never created it, unlink just fails and nothing happens.
    struct Remove {
        std::string path;
        ~Remove() { ::unlink(path.c_str()); }
    } removeLater{shmName};
    tree.write("far.txt", "travels");
    ASSERT_TRUE(port::moveFile(tree.enginePath("far.txt").c_str(), port::toEnginePath(shmName).c_str()));
    EXPECT_FALSE(fs::exists(tree.root() / "far.txt"));
    std::ifstream in(shmName);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "travels");
}
