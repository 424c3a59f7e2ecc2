/*
 * Checks how the runtime folder is chosen and how object names become file paths in it. Each test
 * starts from a temporary folder and, where needed, lays a second environment setting over the
 * fixture's, which is undone first because it is declared later.
 */
#include "port/ipc/runtime_folder.h"

#include "port/ipc/tests/runtime_folder_fixture.h"
#include "tests/support/scoped_env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

TEST(RuntimeFolder, ObjectNamesBecomeFilesInsideTheFolder) {
    ScopedRuntimeFolder folder;
    struct Case {
        const char* name;
        const char* file;
    };
    // Characters that could leave the folder are written as % and their hex code: a slash becomes
    // %2F. The percent sign is escaped too, as %25, which keeps "a b" and "a%20b" in separate
    // files.
    const Case cases[] = {
        {"QelEvent_84FADEF4-1F43-4c66-B219-883B1C0D6F90",
         "event.QelEvent_84FADEF4-1F43-4c66-B219-883B1C0D6F90"},
        {"Global\\name", "event.Global%5Cname"},
        {"../../etc/passwd", "event...%2F..%2Fetc%2Fpasswd"},
        {"a b", "event.a%20b"},
        {"a%20b", "event.a%2520b"}, // distinct from the name above
    };
    for (const Case& c : cases)
        EXPECT_EQ(port::runtimeObjectPath("event", c.name), folder.path() + "/" + c.file) << c.name;
    EXPECT_EQ(port::runtimeObjectPath("event", ""), "");
}

TEST(RuntimeFolder, SettingNamesTheFolderAndAMissingOneIsMade) {
    ScopedRuntimeFolder folder;
    std::string inner = folder.path() + "/inner";
    ScopedEnv setting("PLATFORM_RUNTIME_DIR", inner);
    // This call also makes the folder, so it has to come before the directory check.
    EXPECT_EQ(port::runtimeFolder(), inner);
    EXPECT_TRUE(std::filesystem::is_directory(inner));
}

TEST(RuntimeFolder, DefaultsToAFolderUnderTheUsersRuntimeFolder) {
    ScopedRuntimeFolder folder;
    ScopedEnv setting("PLATFORM_RUNTIME_DIR");
    ScopedEnv xdg("XDG_RUNTIME_DIR", folder.path());
    EXPECT_EQ(port::runtimeFolder(), folder.path() + "/platform-runtime");
}

TEST(RuntimeFolder, AFileInThePlaceOfTheFolderIsRefused) {
    ScopedRuntimeFolder folder;
    std::string file = folder.path() + "/plain";
    std::ofstream(file) << "x";
    ScopedEnv setting("PLATFORM_RUNTIME_DIR", file);
    EXPECT_EQ(port::runtimeFolder(), "");
    // Without a folder the whole path is empty, not a file name at the root.
    EXPECT_EQ(port::runtimeObjectPath("event", "x"), "");
}

} // namespace
