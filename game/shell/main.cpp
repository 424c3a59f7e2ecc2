// game: the arcade game on the engine, with the cabinet's platform beside it.

#include "game/shell/game_entry.h"
#include "port/sys/filesystem.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// Ctrl-C and SIGTERM end the game as closing its window does.
extern "C" void stopGameOnSignal(int) {
    requestGameStop();
}

// The resource folder is the engine's current directory for the whole run: without it every later
// load fails for a reason that hides this one.
bool hasResourceFolder() {
    std::string folder;
    std::error_code error;
    return port::resolvePath("resource", folder) && std::filesystem::is_directory(folder, error);
}

} // namespace

int main(int argc, char** argv) {
    GameEntryOptions options;
    std::string error;
    if (!parseGameOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "game: %s\n%s\n", error.c_str(), gameUsage());
        return 2;
    }
    if (options.help) {
        std::printf(
            "%s\n"
            "The game on the cabinet's platform: the shell, the I/O board and the services are met\n"
            "through the runtime folder (PLATFORM_RUNTIME_DIR), the saves under SAVE_DATA_ROOT.\n"
            "  --frames N      end after N frames (default: when the platform or the window ends it)\n"
            "  --shots DIR     write the picture into DIR as PNG files (the test mode entered from\n"
            "                  the game: its latest screen as DIR/test-mode.png)\n"
            "  --shot-every S  a picture every S seconds of the game (default 5)\n"
            "  --frame-log     a line on standard output for every frame\n"
            "  --fast          frames as fast as they run instead of 60 a second\n",
            gameUsage());
        return 0;
    }
    if (!hasResourceFolder()) {
        std::error_code error;
        std::fprintf(stderr, "game: no resource folder at %s\n",
                     (std::filesystem::current_path(error) / "resource").c_str());
        return 1;
    }
    std::signal(SIGINT, stopGameOnSignal);
    std::signal(SIGTERM, stopGameOnSignal);
    return runGameEntry(options);
}
