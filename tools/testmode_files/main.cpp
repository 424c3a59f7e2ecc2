// testmode_files: writes the test mode's default language file and music into a run folder.

#include "tools/testmode_files/default_files.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char* kUsage =
    "usage: testmode_files FOLDER\n"
    "       testmode_files --help\n"
    "Writes TestModeLaungage/Laungage_jpn_sjis.txt and testBGM00.wav to testBGM09.wav into FOLDER\n"
    "(made when missing). --help (or -h) prints this.\n";

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // Any other option is a mistake, not a folder to write.
    if (argc != 2 || argv[1][0] == '-') {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::string error;
    if (!tools::writeDefaultTestModeFiles(argv[1], error)) {
        std::fprintf(stderr, "testmode_files: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
