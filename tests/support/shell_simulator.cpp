#include "tests/support/shell_simulator.h"

#include <gtest/gtest.h>

ShellSimulator::ShellSimulator(const std::string& arguments)
    : mPeer(programWithArguments(SHELL_SIMULATOR_PATH, arguments)) {
    if (!mPeer.running())
        return;
    std::string ready = mPeer.nextLine(10000);
    if (ready.rfind("ready", 0) != 0) {
        ADD_FAILURE() << "the simulator did not get ready: \"" << ready << "\"";
        stop();
    }
}

bool ShellSimulator::stop() {
    if (!mPeer.running())
        return false;
    command("quit");
    // Give it a few seconds to finish on its own, then end it.
    return mPeer.awaitExit(5000);
}
