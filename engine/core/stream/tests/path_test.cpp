/*
 * Checks the path helpers: cleaning and splitting path text, turning relative paths into full
 * ones, and the file system calls built on them. Engine paths use backslashes and may hold
 * two-byte characters, while the tests check the results on disk through std::filesystem. Two
 * pieces of state outlive a call: the cached current directory, which relative paths build on, and
 * the last system error, which has to be read before the next call replaces it.
 */
#include "engine/core/stream/path.h"

#include "port/sys/filesystem.h"

#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Puts the process (and the engine's current-directory cache) into a folder, and the process back.
class CurrentDirectory {
public:
    // The old directory is saved in the initialiser, before the body changes it.
    explicit CurrentDirectory(const std::string& enginePath) : mSaved(fs::current_path()) {
        // The result is kept for the test to assert on, because a constructor cannot return it.
        mSet = setCurrentDir(enginePath.c_str());
    }
    // Only the process directory is put back, not the engine's cache, so a test that relies on
    // getCurrentDir must set it first. Declare this object after its TempFolder: it is then
    // destroyed first, and the process has left the folder by the time the folder object goes.
    ~CurrentDirectory() { fs::current_path(mSaved); }
    bool isSet() const { return mSet; }

private:
    fs::path mSaved;
    bool mSet = false;
};

// Sets each field to the text "Q", so that a test can tell a field left alone ("Q") from one that
// was emptied ("").
PathParts filledParts() {
    PathParts parts;
    // This leaves no terminator anywhere, so each text field needs the one written in the loop
    // below.
    std::memset(&parts, 'Q', sizeof parts);
    for (char* field : {parts.mFullPath, parts.mDirectory, parts.mDrive, parts.mFileName, parts.mBaseName,
                        parts.mExtension})
        field[1] = '\0';
    return parts;
}

} // namespace

// Two separators in a row, of either kind or mixed, empty the whole path. Only the pair that opens
// a network path is allowed. Single separators stay as written, forward slashes and a trailing one
// included. In the last case the bytes 0x5C 0x5C stand side by side, but the first belongs to a
// character, so they are no pair.
TEST(SanitizePath, EmptiesPathsWithDoubledSeparators) {
    struct Case {
        const char* path;
        const char* expected;
    } cases[] = {
        {"C:\\data//file", ""},
        {"C:\\data\\\\file", ""},
        {"C:\\data\\/file", ""},
        {"data\\file/", "data\\file/"},
        {"\\\\server\\share", "\\\\server\\share"},
        {"\\\\server\\\\share", ""},
        {"C:/data/file", "C:/data/file"},
        // A two-byte character whose second byte is 0x5C, then a separator.
        {"C:\\\x95\x5C\\file", "C:\\\x95\x5C\\file"},
    };
    for (const Case& c : cases) {
        char buffer[kPathBufferSize];
        // The return value is the destination buffer, which lets callers use the call as an
        // argument.
        EXPECT_EQ(sanitizePath(buffer, c.path), buffer);
        EXPECT_STREQ(buffer, c.expected) << c.path;
    }
}

TEST(SanitizePath, RefusesNullAndOverlongPaths) {
    char buffer[kPathBufferSize];
    // The limit counts characters without the terminator and is itself allowed. One more gives an
    // empty result, not a shortened one.
    std::string longest(kMaxPathLength, 'a');
    EXPECT_STREQ(sanitizePath(buffer, longest.c_str()), longest.c_str());
    std::string tooLong(kMaxPathLength + 1, 'a');
    EXPECT_STREQ(sanitizePath(buffer, tooLong.c_str()), "");
    EXPECT_STREQ(sanitizePath(buffer, nullptr), "");
}

// Slashes become backslashes and doubled ones shrink to one, except at the start of a network
// path. A parent step is resolved only when written as "\..\": "/../" is converted but kept, and
// so are a final "\.." and a "\.\" step. Each step removes the part before it, even the drive:
// "C:\..\b" becomes "\b", and "rel\..\..\x" becomes "\x".
TEST(NormalizePath, CleansSeparatorsAndResolvesParentSteps) {
    struct Case {
        const char* path;
        const char* expected;
    } cases[] = {
        {"C:/a/b\\..\\c", "C:\\a\\c"},
        {"C:\\a\\\\b", "C:\\a\\b"},
        {"C:\\a\\b/../c", "C:\\a\\b\\..\\c"},
        {"C:\\..\\b", "\\b"},
        {"C:\\a\\b\\..\\..\\c", "C:\\c"},
        {"C:\\a\\.\\b", "C:\\a\\.\\b"},
        {"\\\\server\\share\\..\\x", "\\\\server\\x"},
        {"C:\\a\\b\\..", "C:\\a\\b\\.."},
        {"rel\\..\\..\\x", "\\x"},
        // The second byte 0x5C of a two-byte character is neither a separator nor a stop.
        {"C:\\\x95\x5C\\..\\x", "C:\\x"},
        {"C:\\\x95\x5C/x", "C:\\\x95\x5C\\x"},
    };
    for (const Case& c : cases) {
        char buffer[kPathBufferSize];
        // The path is rewritten in place, so it needs a writable copy.
        std::strcpy(buffer, c.path);
        normalizePath(buffer);
        EXPECT_STREQ(buffer, c.expected) << c.path;
    }
}

TEST(SplitPath, FillsEveryField) {
    struct Case {
        const char* fullPath;
        // The text before the colon, cut to two characters ("XYZ:" gives "XY"), or the two
        // backslashes of a network path.
        const char* drive;
        // Everything before the last real separator, without that separator, so "XYZ:\a.b" leaves
        // "XYZ:".
        const char* directory;
        const char* fileName;
        // The name is divided at its first dot, not its last: "name.tar.gz" gives "name" and
        // "tar.gz". With no dot the extension is empty.
        const char* baseName;
        const char* extension;
    } cases[] = {
        {"C:\\dir\\name.tar.gz", "C", "C:\\dir", "name.tar.gz", "name", "tar.gz"},
        {"\\\\server\\share\\file", "\\\\", "\\\\server\\share", "file", "file", ""},
        {"XYZ:\\a.b", "XY", "XYZ:", "a.b", "a", "b"},
        {"C:\\dir\\", "C", "C:\\dir", "", "", ""},
        // No colon and no leading pair: the drive stays as it was ("Q").
        {"\\home\\op\\game.ini", "Q", "\\home\\op", "game.ini", "game", "ini"},
        {"C:\\d\\\x95\x5C.txt", "C", "C:\\d", "\x95\x5C.txt", "\x95\x5C", "txt"},
    };
    for (const Case& c : cases) {
        PathParts parts = filledParts();
        // mFullPath is the input and has to be in place before the call, which derives the other
        // fields from it.
        std::strcpy(parts.mFullPath, c.fullPath);
        splitPath(&parts);
        EXPECT_STREQ(parts.mDrive, c.drive) << c.fullPath;
        EXPECT_STREQ(parts.mDirectory, c.directory) << c.fullPath;
        EXPECT_STREQ(parts.mFileName, c.fileName) << c.fullPath;
        EXPECT_STREQ(parts.mBaseName, c.baseName) << c.fullPath;
        EXPECT_STREQ(parts.mExtension, c.extension) << c.fullPath;
    }
}

TEST(SplitPath, CutsFieldsAt255Characters) {
    PathParts parts = filledParts();
    // One character more than a field keeps. With "C:\" in front the path has 3 + 256 = 259
    // characters, which is still within the path limit, so only the field size is tested.
    std::string name(256, 'n');
    std::strcpy(parts.mFullPath, ("C:\\" + name).c_str());
    splitPath(&parts);
    EXPECT_EQ(std::string(parts.mFileName), name.substr(0, 255));
    EXPECT_EQ(std::string(parts.mBaseName), name.substr(0, 255));
}

// A drive or a leading separator of either kind makes a path absolute, so the current directory is
// not put in front. The text is still normalised, as the rows with ".." and forward slashes show.
TEST(MakeFullPath, AbsolutePathsAreTakenAsTheyAre) {
    struct Case {
        const char* path;
        const char* fullPath;
    } cases[] = {
        {"C:\\abs\\f.txt", "C:\\abs\\f.txt"},
        {"\\\\srv\\share\\f", "\\\\srv\\share\\f"},
        {"\\home\\op\\game\\..\\x", "\\home\\op\\x"},
        {"/home/op/x", "\\home\\op\\x"},
    };
    for (const Case& c : cases) {
        PathParts parts = filledParts();
        EXPECT_TRUE(makeFullPath(&parts, c.path)) << c.path;
        EXPECT_STREQ(parts.mFullPath, c.fullPath) << c.path;
    }
}

TEST(MakeFullPath, RelativePathsFollowTheCurrentDirectory) {
    TempFolder tree("temp_tree");
    fs::create_directory(tree.root() / "work");
    CurrentDirectory current(tree.enginePath("work"));
    ASSERT_TRUE(current.isSet());
    PathParts parts = filledParts();
    // The folder "sub" is never created: the full path is worked out as text and does not have to
    // exist.
    ASSERT_TRUE(makeFullPath(&parts, "sub\\name.bin"));
    EXPECT_EQ(std::string(parts.mFullPath), tree.enginePath("work\\sub\\name.bin"));
    EXPECT_EQ(std::string(parts.mDirectory), tree.enginePath("work\\sub"));
    EXPECT_STREQ(parts.mFileName, "name.bin");
    ASSERT_TRUE(makeFullPath(&parts, "..\\up.txt"));
    EXPECT_EQ(std::string(parts.mFullPath), tree.enginePath("up.txt"));
}

// A null path is turned down before any field is written, unlike an overlong one, which empties
// them all.
TEST(MakeFullPath, NullLeavesThePartsAlone) {
    PathParts parts = filledParts();
    EXPECT_FALSE(makeFullPath(&parts, nullptr));
    EXPECT_STREQ(parts.mFullPath, "Q");
    EXPECT_STREQ(parts.mDrive, "Q");
}

TEST(MakeFullPath, RefusesResultsOver259Characters) {
    TempFolder tree("temp_tree");
    CurrentDirectory current(tree.enginePath());
    ASSERT_TRUE(current.isSet());
    // With a current directory of 40 characters, for example, room is 259 - 40 - 1 = 218, and 40 +
    // 1 + 218 reaches the limit exactly.
    size_t room = kMaxPathLength - std::strlen(getCurrentDir()) - 1; // what fits after "dir\"

    PathParts parts = filledParts();
    std::string fits(room, 'f');
    ASSERT_TRUE(makeFullPath(&parts, fits.c_str()));
    EXPECT_EQ(std::strlen(parts.mFullPath), kMaxPathLength);

    // Three ways to be too long: a relative path one character over once joined, an absolute one
    // of 3 + 257 = 260 characters, and a relative one that is over the limit by itself.
    struct Case {
        std::string path;
    } refused[] = {{std::string(room + 1, 'f')},
                   {"C:\\" + std::string(kMaxPathLength - 2, 'a')},
                   {std::string(kMaxPathLength + 1, 'a')}};
    for (const Case& c : refused) {
        // Refilled for each case, because the previous refusal left the fields empty and would
        // hide a field that was not cleared.
        parts = filledParts();
        EXPECT_FALSE(makeFullPath(&parts, c.path.c_str())) << c.path.size();
        EXPECT_EQ(lastFileSystemError(), port::kErrorFilenameTooLong);
        for (const char* field : {parts.mFullPath, parts.mDirectory, parts.mDrive, parts.mFileName,
                                  parts.mBaseName, parts.mExtension})
            EXPECT_STREQ(field, "");
    }
    // Only the normalised result counts: ".." steps may bring a long path back under the limit.
    std::string shrinks = "x\\..\\" + std::string(room - 4, 'g') + "\\..\\ok";
    // Makes sure the case tests what it means to: the text has 5 + (room - 4) + 6 = room + 7
    // characters, so the joined path is 7 over the limit before its ".." steps are resolved.
    ASSERT_GT(std::strlen(getCurrentDir()) + 1 + shrinks.size(), kMaxPathLength);
    ASSERT_TRUE(makeFullPath(&parts, shrinks.c_str()));
    EXPECT_EQ(std::string(parts.mFullPath), tree.enginePath("ok"));
}

TEST(FileExists, ReportsAndStoresTheSystemError) {
    TempFolder tree("temp_tree");
    tree.write("Dir/File.txt", "x");
    EXPECT_TRUE(fileExists(tree.enginePath("Dir\\File.txt").c_str()));
    // Success stores 0, so an error from an earlier call does not linger.
    EXPECT_EQ(lastFileSystemError(), 0u);
    // Names match without regard to case, although the file was written as "Dir/File.txt".
    EXPECT_TRUE(fileExists(tree.enginePath("dir\\file.TXT").c_str()));
    EXPECT_FALSE(fileExists(tree.enginePath("dir\\none.txt").c_str()));
    // A missing file in an existing folder and a missing folder give different errors, and the two
    // checks here keep them apart.
    EXPECT_EQ(lastFileSystemError(), port::kErrorFileNotFound);
    EXPECT_FALSE(fileExists(tree.enginePath("nodir\\none.txt").c_str()));
    EXPECT_EQ(lastFileSystemError(), port::kErrorPathNotFound);
    // A doubled separator makes the path empty, so the system call fails.
    EXPECT_FALSE(fileExists((tree.enginePath("Dir") + "\\\\File.txt").c_str()));
    EXPECT_FALSE(fileExists((tree.enginePath() + std::string(kMaxPathLength, 'a')).c_str()));
    EXPECT_EQ(lastFileSystemError(), port::kErrorFilenameTooLong);
}

TEST(CreateDirectory, OnlyWhereNothingExists) {
    TempFolder tree("temp_tree");
    tree.write("file", "x");
    EXPECT_TRUE(createDirectory(tree.enginePath("new").c_str()));
    EXPECT_TRUE(fs::is_directory(tree.root() / "new"));
    EXPECT_FALSE(createDirectory(tree.enginePath("new").c_str()));
    // "NEW" counts as the existing "new", so no second folder may appear beside it.
    EXPECT_FALSE(createDirectory(tree.enginePath("NEW").c_str()));
    EXPECT_FALSE(createDirectory(tree.enginePath("file").c_str()));
    // Only one level is made per call. Here the parent "a" is missing, which is reported as a path
    // that was not found.
    EXPECT_FALSE(createDirectory(tree.enginePath("a\\b").c_str()));
    EXPECT_EQ(lastFileSystemError(), port::kErrorPathNotFound);
}

TEST(MakeDirectoryPath, CreatesEveryMissingLevelButNotTheFile) {
    TempFolder tree("temp_tree");
    fs::create_directory(tree.root() / "x");
    // "x" exists, so "y" and "z" are made. The part after the last separator is taken as a file
    // name and is not created.
    EXPECT_TRUE(makeDirectoryPath(tree.enginePath("x\\y\\z\\file.txt").c_str()));
    EXPECT_TRUE(fs::is_directory(tree.root() / "x/y/z"));
    EXPECT_FALSE(fs::exists(tree.root() / "x/y/z/file.txt"));
    // Already there.
    EXPECT_TRUE(makeDirectoryPath(tree.enginePath("x\\y\\z\\other.txt").c_str()));
    // Existing levels are found without regard to case.
    EXPECT_TRUE(makeDirectoryPath(tree.enginePath("X\\Y\\deeper\\f").c_str()));
    // "deeper" belongs inside the existing lower-case folders. A case-sensitive disk would show a
    // second tree "X" if the existing levels had not been matched.
    EXPECT_TRUE(fs::is_directory(tree.root() / "x/y/deeper"));
    EXPECT_FALSE(fs::exists(tree.root() / "X"));
}

TEST(MakeDirectoryPath, ReportsALevelThatCannotBeMade) {
    TempFolder tree("temp_tree");
    tree.write("blocker", "a file where a folder should be");
    // A plain file stands where a folder is needed, so "sub" cannot be made below it.
    EXPECT_FALSE(makeDirectoryPath(tree.enginePath("blocker\\sub\\file.txt").c_str()));
    EXPECT_NE(lastFileSystemError(), 0u);
    EXPECT_FALSE(makeDirectoryPath(nullptr));
    EXPECT_FALSE(
        makeDirectoryPath((tree.enginePath() + "\\" + std::string(kMaxPathLength, 'd') + "\\f").c_str()));
    EXPECT_EQ(lastFileSystemError(), port::kErrorFilenameTooLong);
}

TEST(MoveAndCopy, GoThroughTheSystem) {
    TempFolder tree("temp_tree");
    tree.write("a.txt", "alpha");
    tree.write("b.txt", "beta");
    // A move does not replace an existing target, while the copy further down does.
    EXPECT_FALSE(moveFile(tree.enginePath("a.txt").c_str(), tree.enginePath("b.txt").c_str()));
    EXPECT_EQ(lastFileSystemError(), port::kErrorAlreadyExists);
    EXPECT_TRUE(moveFile(tree.enginePath("a.txt").c_str(), tree.enginePath("c.txt").c_str()));
    EXPECT_FALSE(fs::exists(tree.root() / "a.txt"));
    EXPECT_TRUE(copyFile(tree.enginePath("c.txt").c_str(), tree.enginePath("b.txt").c_str()));
    // "beta" has 4 bytes and "alpha" 5, so the size shows that the copy replaced the old contents.
    EXPECT_EQ(fs::file_size(tree.root() / "b.txt"), 5u);
    EXPECT_TRUE(fs::exists(tree.root() / "c.txt"));
    EXPECT_FALSE(copyFile(tree.enginePath("none").c_str(), tree.enginePath("d.txt").c_str()));
    EXPECT_EQ(lastFileSystemError(), port::kErrorFileNotFound);
}

TEST(SetCurrentDir, CachesOnlyWhatTheSystemAccepted) {
    TempFolder tree("temp_tree");
    fs::create_directory(tree.root() / "in");
    CurrentDirectory current(tree.enginePath("in"));
    ASSERT_TRUE(current.isSet());
    EXPECT_EQ(std::string(getCurrentDir()), tree.enginePath("in"));
    // The system may report the directory with symbolic links resolved, so the expected path is
    // made canonical before comparing.
    EXPECT_EQ(fs::current_path(), fs::canonical(tree.root() / "in"));

    EXPECT_FALSE(setCurrentDir(tree.enginePath("absent").c_str()));
    EXPECT_EQ(lastFileSystemError(), port::kErrorFileNotFound);
    // The cache changes only after the system call succeeds. Otherwise relative paths would be
    // built on a folder the process is not in.
    EXPECT_EQ(std::string(getCurrentDir()), tree.enginePath("in"));
    // An overlong path is refused with its own error, and the cached directory again stays as it
    // was.
    EXPECT_FALSE(setCurrentDir(std::string(kMaxPathLength + 1, 'a').c_str()));
    EXPECT_EQ(lastFileSystemError(), port::kErrorFilenameTooLong);
    EXPECT_EQ(std::string(getCurrentDir()), tree.enginePath("in"));
}
