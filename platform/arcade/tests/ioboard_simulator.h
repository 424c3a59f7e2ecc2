#pragma once

// Runs the I/O board simulator as a process of its own in the current runtime folder and talks to
// it over its standard input and output. The process is stopped with the object.

#include <sys/types.h>

#include <string>

class IoBoardSimulator {
public:
    // Starts the simulator with `arguments` (space-separated) and waits for its "ready" line.
    explicit IoBoardSimulator(const std::string& arguments = "--tick-ms 0");
    ~IoBoardSimulator();
    IoBoardSimulator(const IoBoardSimulator&) = delete;
    IoBoardSimulator& operator=(const IoBoardSimulator&) = delete;

    bool running() const { return mPid > 0; }
    // The control socket named in the ready line.
    const std::string& controlPath() const { return mControlPath; }
    // Sends one command line and gives the answer line ("" when none came within 10 s).
    std::string command(const std::string& line);
    // Asks it to quit and waits; true when it exited with status 0.
    bool stop();

private:
    std::string readLine(int timeoutMs);

    pid_t mPid = -1;
    int mToChild = -1;
    int mFromChild = -1;
    std::string mBuffered;
    std::string mControlPath;
};
