/*
 * Runs a child program over two pipes and keeps what it prints for the test to search; a second
 * type provides a temporary folder. A reader thread turns the child's output into lines under
 * mMutex and signals mChanged, while waitFor() sleeps on that signal and scans the lines.
 * command() builds on this: it notes the line count, writes, then waits for an answer past that
 * point. The destructor ends the child before joining the thread, because the thread runs until
 * the output pipe ends.
 */
#pragma once

// A peer program from tools/ run as a child for one test: its standard input takes control lines,
// its standard output is collected line by line. Stopped (SIGTERM, then SIGKILL) when the object
// goes.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

class PeerProcess {
public:
    explicit PeerProcess(std::vector<std::string> args) {
        int in[2], out[2];
        // Close-on-exec keeps these four descriptors out of the child; the copies made by dup2
        // below lack the flag and survive as its standard input and output. If the child kept
        // in[1], it would hold its own input open and never see it end.
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "no pipes";
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        // The pointers lead into the strings of args, which must stay unchanged until posix_spawn
        // returns. args[0] has to be a path, since posix_spawn does not search PATH.
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawn(&mPid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            ADD_FAILURE() << "cannot start " << args[0];
            mPid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        // The child's ends are closed here. With out[1] still open in this process, read() in
        // collect() would never report the end of the output.
        close(in[0]);
        close(out[1]);
        mInput = in[1];
        mOutput = out[0];
        mReader = std::thread([this] { collect(); });
    }

    ~PeerProcess() {
        if (mInput >= 0)
            close(mInput);
        if (mPid > 0) {
            kill(mPid, SIGTERM);
            int status = 0;
            // Polls for up to 200 x 10 ms, about two seconds. Once waitpid has reaped the child,
            // the call below gives -1 rather than 0, so SIGKILL goes just to a child that is still
            // running.
            for (int i = 0; i < 200 && waitpid(mPid, &status, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (waitpid(mPid, &status, WNOHANG) == 0) {
                kill(mPid, SIGKILL);
                waitpid(mPid, &status, 0);
            }
        }
        if (mReader.joinable())
            mReader.join();
        // Closed after the join, since the thread reads from this descriptor until it ends.
        if (mOutput >= 0)
            close(mOutput);
    }

    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // Waits up to `timeoutMs` for an output line, at index `from` or later, that `match` accepts.
    // Gives its index, or -1.
    int waitFor(const std::function<bool(const std::string&)>& match, size_t from = 0, int timeoutMs = 5000) {
        std::unique_lock<std::mutex> lock(mMutex);
        int found = -1;
        // The condition runs with mMutex held, so `match` must not call lineCount(), line() or
        // lines() on this object: the mutex is not recursive. Lines are scanned before mEnded is
        // looked at, so a match in the child's last output is still found; after the end, a search
        // without a match gives -1 without using up the timeout.
        mChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            for (size_t i = from; i < mLines.size(); ++i) {
                if (match(mLines[i])) {
                    found = static_cast<int>(i);
                    return true;
                }
            }
            return mEnded;
        });
        return found;
    }
    int waitForPrefix(const std::string& prefix, size_t from = 0, int timeoutMs = 5000) {
        return waitFor([&](const std::string& line) { return line.rfind(prefix, 0) == 0; }, from, timeoutMs);
    }

    // Sends one control line and waits for its "ok" / "error ..." answer, which it gives.
    std::string command(const std::string& line) {
        // Taken before the write, so an "ok" from an earlier command is not mistaken for this
        // answer and a quick answer is not missed.
        size_t from = lineCount();
        std::string text = line + "\n";
        if (write(mInput, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            return "error: the peer took no input";
        int at = waitFor([](const std::string& l) { return l == "ok" || l.rfind("error", 0) == 0; }, from);
        return at < 0 ? "error: no answer" : this->line(static_cast<size_t>(at));
    }

    size_t lineCount() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mLines.size();
    }
    std::string line(size_t index) {
        std::lock_guard<std::mutex> lock(mMutex);
        return index < mLines.size() ? mLines[index] : std::string();
    }
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mLines;
    }

private:
    // Reads do not respect line ends, so an unfinished line waits in `pending`: "ok\nerr" followed
    // by "or x\n" gives the lines "ok" and "error x".
    void collect() {
        std::string pending;
        char buffer[4096];
        for (;;) {
            ssize_t got = read(mOutput, buffer, sizeof buffer);
            if (got <= 0)
                break;
            pending.append(buffer, static_cast<size_t>(got));
            size_t end;
            std::lock_guard<std::mutex> lock(mMutex);
            while ((end = pending.find('\n')) != std::string::npos) {
                mLines.push_back(pending.substr(0, end));
                pending.erase(0, end + 1);
            }
            mChanged.notify_all();
        }
        std::lock_guard<std::mutex> lock(mMutex);
        mEnded = true;
        mChanged.notify_all();
    }

    // The -1 values mark what was never started or opened, so the destructor can run after a
    // constructor that returned early.
    pid_t mPid = -1;
    int mInput = -1;
    int mOutput = -1;
    std::thread mReader;
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<std::string> mLines;
    bool mEnded = false;
};

// A folder of the test's own, removed with its content.
class ScratchFolder {
public:
    ScratchFolder() {
        const char* base = std::getenv("TMPDIR");
        std::string templ = std::string(base && *base ? base : "/tmp") + "/arcade-XXXXXX";
        // mkdtemp replaces the six X characters in place, which is why templ needs a writable
        // buffer and is copied to mPath afterwards.
        if (!mkdtemp(templ.data()))
            ADD_FAILURE() << "cannot make a temporary folder";
        mPath = templ;
    }
    ~ScratchFolder() {
        // Passing an error code keeps remove_all from reporting a file system error by throwing
        // out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(mPath, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    std::string path(const std::string& name) const { return mPath + "/" + name; }

private:
    std::string mPath;
};
