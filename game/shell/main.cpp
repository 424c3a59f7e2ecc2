// game: the arcade game on the engine, with the cabinet's platform beside it.

#include "game/shell/game_entry.h"

#include <csignal>
#include <cstdio>
#include <string>

namespace {

// Ctrl-C and SIGTERM end the game as closing its window does.
extern "C" void stopGameOnSignal(int) {
    requestGameStop();
}

} // namespace

int main(int argc, char** argv) {
    GameEntryOptions options;
    std::string error;
    if (!parseGameOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "game: %s\n%s\n", error.c_str(), gameUsage());
        return 2;
    }
    std::signal(SIGINT, stopGameOnSignal);
    std::signal(SIGTERM, stopGameOnSignal);
    return runGameEntry(options);
}
