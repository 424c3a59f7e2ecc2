#pragma once

// Runs the platform-shell simulator as a process of its own in the current runtime folder and
// talks to it over its standard input and output. The process is stopped with the object.

#include "tests/support/peer_process.h"

#include <string>

class ShellSimulator {
public:
    // Starts the simulator with `arguments` (space-separated) and waits for its "ready" line.
    explicit ShellSimulator(const std::string& arguments = "");
    ~ShellSimulator() { stop(); }
    ShellSimulator(const ShellSimulator&) = delete;
    ShellSimulator& operator=(const ShellSimulator&) = delete;

    bool running() const { return mPeer.running(); }
    // Sends one command line and gives the reply line ("" when none came within 10 s).
    std::string command(const std::string& line) { return mPeer.exchange(line, 10000); }
    // Asks it to quit and waits; true when it exited with status 0.
    bool stop();
    // The process itself, for lines sent without waiting for their reply.
    PeerProcess& peer() { return mPeer; }

private:
    PeerProcess mPeer;
};
