#include "engine/app/app_classes.h"
#include "engine/app/tests/app_test_classes.h"
#include "engine/core/core_classes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

// Replaces gtest's main: the classes are registered first, as in the programs. The settings object
// takes its "config.ini" from the folder the process starts in, and CTest runs many of these
// processes side by side in one folder: each starts in a folder of its own instead.
namespace {

std::string gStartFolder;

// Also on an exit() from inside a test (the shell's own exit paths).
void removeStartFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(gStartFolder, ignored);
}

} // namespace

int main(int argc, char** argv) {
    char pattern[] = "/tmp/engine-app-tests-XXXXXX";
    const char* start = mkdtemp(pattern);
    if (!start)
        return 1;
    gStartFolder = start;
    std::atexit(removeStartFolder);
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(gStartFolder);

    registerCoreClasses();
    registerAppClasses();
    registerAppTestClasses();
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();

    std::error_code ignored;
    std::filesystem::current_path(previous, ignored);
    return result;
}
