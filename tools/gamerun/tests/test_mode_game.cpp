// A stand-in game for the runner's tests. Its first start in a folder does what its last argument
// says with the platform shell and ends with 0; every later start ends at once with 3.
//   visit   enters the test mode and leaves it, as the hand-over does
//   stuck   enters the test mode and never tells the shell it left
//   player  writes player 1's hand-back and nothing of the test mode

#include "platform/arcade/platform_link.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[argc - 1] : "";
    const char* marker = "test-mode-game.started";
    const bool again = std::filesystem::exists(marker);
    std::ofstream(marker, std::ios::app) << mode << "\n";
    if (again) {
        std::printf("stand-in game ends by itself\n");
        return 3;
    }
    PlatformLink link(0);
    if (mode == "visit" || mode == "stuck") {
        link.notifyTestModeEnter(0);
        if (mode == "visit")
            link.notifyTestModeLeave();
    } else if (mode == "player") {
        writeGameResult(kGameResultPlayer1Exit);
    } else {
        std::fprintf(stderr, "stand-in game: unknown mode \"%s\"\n", mode.c_str());
        return 2;
    }
    std::printf("stand-in game: %s done\n", mode.c_str());
    return 0;
}
