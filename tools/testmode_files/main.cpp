// testmode_files: writes the test mode's default language file and music into a run folder.

#include "tools/testmode_files/default_files.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr,
                     "usage: testmode_files FOLDER\nWrites TestModeLaungage/Laungage_jpn_sjis.txt and "
                     "testBGM00.wav to testBGM09.wav into FOLDER.\n");
        return 2;
    }
    std::string error;
    if (!tools::writeDefaultTestModeFiles(argv[1], error)) {
        std::fprintf(stderr, "testmode_files: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
