#include "tools/gamerun/peer_loss.h"

namespace gamerun {
namespace {

struct Reaction {
    const char* name;
    bool gameMustEnd;
    const char* what;
};

constexpr Reaction kReactions[] = {
    // The link reports nothing when the shell goes: the game plays on, unaware.
    {"shellsim", false,
     "the game plays on without the platform shell: its commands and its result reach nobody"},
    {"ioboard_sim", true,
     "without its I/O board the game takes its I/O failure path and ends (GameResult -3)"},
    {"jvsbus", true, "without its JVS bus the game takes its I/O failure path and ends (GameResult -3)"},
    // The game's card readers are on the JVS bus; the pipe service is for the programs that ask for it.
    {"cardreader", false, "the game reads its cards through the JVS bus, not this service: it plays on"},
    {"kivrasim", false, "the game loses the network service (a network error) and plays on offline"},
};

} // namespace

PeerLoss peerLoss(const std::string& name, pid_t pid, const std::string& ending) {
    PeerLoss loss;
    loss.message = "gamerun: " + name + " (pid " + std::to_string(pid) + ") " + ending;
    for (const Reaction& reaction : kReactions) {
        if (name == reaction.name) {
            loss.gameMustEnd = reaction.gameMustEnd;
            loss.message += std::string(": ") + reaction.what;
            return loss;
        }
    }
    loss.message += ": the game plays on";
    return loss;
}

std::string unansweredLoss(const std::string& name) {
    return "gamerun: the game still runs " + std::to_string(kLossReactionMs / 1000) + " s after " + name +
           " ended: it did not take its I/O failure path";
}

} // namespace gamerun
