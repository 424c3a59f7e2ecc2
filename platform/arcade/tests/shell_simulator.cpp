/*
 * Runs the simulator as a child process and talks to it in lines of text over two pipes, one for
 * each direction. The constructor returns once the child has printed its "ready" line. After that
 * a command is one line written and one line read back, so replies are matched to commands by
 * order alone. The process id is the shared state: once it is -1, commands return an empty text
 * and stopping again does nothing.
 */
#include "platform/arcade/tests/shell_simulator.h"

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

ShellSimulator::ShellSimulator(const std::string& arguments) {
    int toChild[2], fromChild[2];
    // Close-on-exec keeps the test's pipe ends out of the child. The copies made below as its
    // standard input and output do not inherit the flag and stay open.
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipes for the simulator";
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);

    std::vector<std::string> words{SHELL_SIMULATOR_PATH};
    std::istringstream in(arguments);
    for (std::string word; in >> word;)
        words.push_back(word);
    // The pointers refer into the strings, so the word list must be complete first; adding a word
    // later could move them.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    if (posix_spawn(&mPid, SHELL_SIMULATOR_PATH, &actions, nullptr, argv.data(), environ) != 0) {
        ADD_FAILURE() << "cannot start " << SHELL_SIMULATOR_PATH;
        mPid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    // The child's ends must be closed here, or the test would hold the write end itself and never
    // see the end of output when the child dies.
    close(toChild[0]);
    close(fromChild[1]);
    mToChild = toChild[1];
    mFromChild = fromChild[0];
    if (mPid > 0) {
        std::string ready = readLine(10000);
        if (ready.rfind("ready", 0) != 0) {
            ADD_FAILURE() << "the simulator did not get ready: \"" << ready << "\"";
            stop();
        }
    }
}

ShellSimulator::~ShellSimulator() {
    stop();
    if (mToChild >= 0)
        close(mToChild);
    if (mFromChild >= 0)
        close(mFromChild);
}

// A timeout, a closed pipe and an empty line all give an empty text. Bytes after the newline stay
// buffered for the next call.
std::string ShellSimulator::readLine(int timeoutMs) {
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

std::string ShellSimulator::command(const std::string& line) {
    if (mPid <= 0)
        return "";
    std::string text = line + "\n";
    if (write(mToChild, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        return "";
    return readLine(10000);
}

bool ShellSimulator::stop() {
    if (mPid <= 0)
        return false;
    command("quit");
    // Give it a few seconds to finish on its own, then end it.
    int status = 0;
    pid_t done = 0;
    // 500 rounds of 10 ms make about five seconds.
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
    // True only for a child that ended by itself with exit code 0; one that had to be killed
    // leaves done at 0.
    return done == static_cast<pid_t>(-1) ? false
                                          : done != 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
