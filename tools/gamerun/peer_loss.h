#pragma once

// What a run does when one of its simulators ends before the game: the line that says so, and
// whether the game's own failure path should end the game.

#include <sys/types.h>

#include <string>

namespace gamerun {

struct PeerLoss {
    std::string message;
    // The game cannot go on without it: its I/O failure path ends it.
    bool gameMustEnd = false;
};

// `name` is the simulator's program name, `ending` how it ended (ChildProcess::ending).
PeerLoss peerLoss(const std::string& name, pid_t pid, const std::string& ending);

// How long the game has to take its failure path after a loss that must end it.
inline constexpr int kLossReactionMs = 5000;
// The line for a game still running that long after such a loss.
std::string unansweredLoss(const std::string& name);

} // namespace gamerun
