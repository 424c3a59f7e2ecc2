#include "platform/arcade/tests/ioboard_simulator.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

IoBoardSimulator::IoBoardSimulator(const std::string& arguments) {
    int toChild[2], fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipes for the simulator";
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);

    std::vector<std::string> words{IOBOARD_SIMULATOR_PATH};
    std::istringstream in(arguments);
    for (std::string word; in >> word;)
        words.push_back(word);
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    if (posix_spawn(&mPid, IOBOARD_SIMULATOR_PATH, &actions, nullptr, argv.data(), environ) != 0) {
        ADD_FAILURE() << "cannot start " << IOBOARD_SIMULATOR_PATH;
        mPid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    close(fromChild[1]);
    mToChild = toChild[1];
    mFromChild = fromChild[0];
    if (mPid > 0) {
        // "ready <register file> <control socket>"
        std::string ready = readLine(10000);
        std::istringstream words(ready);
        std::string word, registerFile;
        words >> word >> registerFile >> mControlPath;
        if (word != "ready" || mControlPath.empty()) {
            ADD_FAILURE() << "the simulator did not get ready: \"" << ready << "\"";
            stop();
        }
    }
}

IoBoardSimulator::~IoBoardSimulator() {
    stop();
    if (mToChild >= 0)
        close(mToChild);
    if (mFromChild >= 0)
        close(mFromChild);
}

std::string IoBoardSimulator::readLine(int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        size_t newline = mBuffered.find('\n');
        if (newline != std::string::npos) {
            std::string line = mBuffered.substr(0, newline);
            mBuffered.erase(0, newline + 1);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return "";
        pollfd fd{mFromChild, POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char chunk[256];
        ssize_t n = read(mFromChild, chunk, sizeof(chunk));
        if (n <= 0)
            return "";
        mBuffered.append(chunk, static_cast<size_t>(n));
    }
}

std::string IoBoardSimulator::command(const std::string& line) {
    if (mPid <= 0)
        return "";
    std::string text = line + "\n";
    if (write(mToChild, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        return "";
    return readLine(10000);
}

bool IoBoardSimulator::stop() {
    if (mPid <= 0)
        return false;
    command("quit");
    // A few seconds to finish on its own, then it is ended.
    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < 500 && done == 0; ++i) {
        done = waitpid(mPid, &status, WNOHANG);
        if (done == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (done == 0) {
        kill(mPid, SIGKILL);
        waitpid(mPid, &status, 0);
    }
    mPid = -1;
    return done > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
