// test: the operator's test mode.

#include "operator/testmode_program.h"

#include <csignal>
#include <cstdio>
#include <string>

namespace {

constexpr const char* kUsage = "usage: test [--screenshot PATH] [--passes N] [--status] [--help]\n";

} // namespace

int main(int argc, char** argv) {
    // Past a file-size limit a write fails (EFBIG) and the save reports it, keeping the older
    // saves, where the default action of the signal would end the program without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    TestModeOptions options;
    std::string error;
    if (!parseTestModeOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "test: %s\n%s", error.c_str(), kUsage);
        return 2;
    }
    if (options.help) {
        std::printf("%s"
                    "The operator's test mode, run in the folder that holds TestModeLaungage/ and the\n"
                    "testBGM files; the I/O board, the shell and the services are met through the runtime\n"
                    "folder (PLATFORM_RUNTIME_DIR), the settings under SAVE_DATA_ROOT.\n"
                    "  --screenshot PATH  write the screen to PATH as a PNG whenever it changed (the last\n"
                    "                     one the operator saw stays after the exit)\n"
                    "  --passes N         end after N passes of 16 ms\n"
                    "  --status           a line on standard output whenever the screen or cursor changes\n",
                    kUsage);
        return 0;
    }
    return testWinMain(options);
}
