#pragma once

// Runs the I/O board simulator as a process of its own in the current runtime folder and talks to
// it over its standard input and output. The process is stopped with the object.

#include "tests/support/peer_process.h"

#include <string>

class IoBoardSimulator {
public:
    // Starts the simulator with `arguments` (space-separated) and waits for its "ready" line.
    explicit IoBoardSimulator(const std::string& arguments = "--tick-ms 0");
    ~IoBoardSimulator() { stop(); }
    IoBoardSimulator(const IoBoardSimulator&) = delete;
    IoBoardSimulator& operator=(const IoBoardSimulator&) = delete;

    bool running() const { return mPeer.running(); }
    // The control socket named in the ready line.
    const std::string& controlPath() const { return mControlPath; }
    // Sends one command line and gives the answer line ("" when none came within 10 s).
    std::string command(const std::string& line) { return mPeer.exchange(line, 10000); }
    // Asks it to quit and waits; true when it exited with status 0.
    bool stop();
    // Ends it with SIGKILL, as a crash or a power cut would, and reaps it; false when it was not
    // running.
    bool kill();

private:
    PeerProcess mPeer;
    std::string mControlPath;
};
