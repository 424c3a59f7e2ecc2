// game: the arcade game on the engine, with the cabinet's platform beside it.

#include "game/shell/game_entry.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    GameEntryOptions options;
    std::string error;
    if (!parseGameOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "game: %s\n%s\n", error.c_str(), gameUsage());
        return 2;
    }
    return runGameEntry(options);
}
