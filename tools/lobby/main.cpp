// lobby: the matchmaking service the peers of a loopback session meet at.
//
//   lobby [--port N] [--linger MS] [--seed N]
//
// Listens on 127.0.0.1:N (0, the default, takes a free port) and prints
//   lobby listening on 127.0.0.1:PORT
// once it can be reached. It runs until SIGINT or SIGTERM, or, with --linger, until MS ms have
// passed without a peer after the last one went. --seed makes the keys it hands out repeatable.
// Exit status: 0 stopped; 1 the port could not be had; 2 a bad command line.

#include "tools/lobby/lobby_server.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void onStopSignal(int) {
    stopRequested = 1;
}

// A decimal number within [0, max]; false for anything else.
bool parseNumber(const char* text, unsigned long max, unsigned long* out) {
    if (text == nullptr || *text == '\0')
        return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (*end != '\0' || errno != 0 || value > max || text[0] == '-')
        return false;
    *out = value;
    return true;
}

int usage() {
    std::fprintf(stderr, "usage: lobby [--port N] [--linger MS] [--seed N]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    unsigned long port = 0;
    unsigned long linger = 0;
    unsigned long seed = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        unsigned long* target = option == "--port"     ? &port
                                : option == "--linger" ? &linger
                                : option == "--seed"   ? &seed
                                                       : nullptr;
        const unsigned long max = option == "--port" ? 65535ul : 0xFFFFFFFFul;
        if (target == nullptr || !parseNumber(value, max, target))
            return usage();
        ++i;
    }

    std::unique_ptr<lobby::LobbyServer> server =
        lobby::LobbyServer::start(static_cast<u16>(port), static_cast<u32>(seed));
    if (server == nullptr) {
        std::fprintf(stderr, "lobby: cannot listen on 127.0.0.1:%lu\n", port);
        return 1;
    }
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);
    std::printf("lobby listening on 127.0.0.1:%u\n", static_cast<unsigned>(server->port()));
    std::fflush(stdout);

    using Clock = std::chrono::steady_clock;
    Clock::time_point emptySince = Clock::now();
    bool hadPeers = false;
    while (stopRequested == 0) {
        server->poll(50);
        if (server->peerCount() != 0) {
            hadPeers = true;
            emptySince = Clock::now();
        } else if (linger != 0 && hadPeers &&
                   Clock::now() - emptySince >= std::chrono::milliseconds(linger)) {
            break;
        }
    }
    std::printf("lobby stopped: peers=%llu sessions=%zu\n",
                static_cast<unsigned long long>(server->peersSeen()), server->sessionCount());
    return 0;
}
