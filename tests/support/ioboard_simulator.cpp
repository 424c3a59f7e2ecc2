/*
 * Keeps a simulator process in step by plain turn-taking: the constructor consumes the ready line,
 * and after that each command takes the next output line as its answer.
 */
#include "tests/support/ioboard_simulator.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <sstream>

IoBoardSimulator::IoBoardSimulator(const std::string& arguments)
    : mPeer(programWithArguments(IOBOARD_SIMULATOR_PATH, arguments)) {
    if (!mPeer.running())
        return;
    // "ready <register file> <control socket>"
    std::string ready = mPeer.nextLine(10000);
    std::istringstream words(ready);
    std::string word, registerFile;
    words >> word >> registerFile >> mControlPath;
    if (word != "ready" || mControlPath.empty()) {
        ADD_FAILURE() << "the simulator did not get ready: \"" << ready << "\"";
        stop();
    }
}

bool IoBoardSimulator::stop() {
    if (!mPeer.running())
        return false;
    command("quit");
    // A few seconds to finish on its own, then it is ended.
    return mPeer.awaitExit(5000);
}

bool IoBoardSimulator::kill() {
    if (!mPeer.sendSignal(SIGKILL))
        return false;
    // Reaping also makes running() false, so the destructor's stop() returns at once; the status
    // is of no use after SIGKILL.
    mPeer.awaitExitStatus(5000);
    return true;
}
