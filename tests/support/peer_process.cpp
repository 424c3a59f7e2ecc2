/*
 * Starts a child with its standard input and output on pipes and turns what it prints into a
 * growing list of lines. A reader thread fills that list and sets the end flag under one mutex,
 * while waiting calls sleep on the condition variable until a line matches, the output ends or
 * time runs out. Lines are addressed by index and stay in the list, so a caller can note the count
 * before it sends and search from there.
 */
#include "tests/support/peer_process.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <sstream>

extern char** environ;

PeerProcess::PeerProcess(std::vector<std::string> args, Output output) {
    int in[2], out[2];
    // Close-on-exec keeps the four original pipe ends out of the started program; the copies dup2
    // makes on its standard descriptors lose the flag. A child that inherited in[1] would hold its
    // own input open and never read its end.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipes";
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (output == Output::WithErrors)
        posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawn(&mPid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        ADD_FAILURE() << "cannot start " << args[0];
        mPid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    // The parent must give up its copy of the write end, or read() in collect() would not reach
    // end of file when the child exits.
    close(out[1]);
    mInput = in[1];
    mOutput = out[0];
    mReader = std::thread([this] { collect(); });
}

PeerProcess::~PeerProcess() {
    if (mInput >= 0)
        close(mInput);
    if (mPid > 0) {
        kill(mPid, SIGTERM);
        int status = 0;
        // Up to 200 polls of 10 ms, about two seconds. When one of them reaps the child, the
        // waitpid below gives -1 instead of 0, so SIGKILL is not sent to a process id that is
        // already free.
        for (int i = 0; i < 200 && waitpid(mPid, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (waitpid(mPid, &status, WNOHANG) == 0) {
            kill(mPid, SIGKILL);
            waitpid(mPid, &status, 0);
        }
    }
    // Joined before mOutput is closed, since collect() reads that descriptor until its end.
    if (mReader.joinable())
        mReader.join();
    if (mOutput >= 0)
        close(mOutput);
}

bool PeerProcess::sendSignal(int signal) {
    return mPid > 0 && kill(mPid, signal) == 0;
}

void PeerProcess::closeInput() {
    if (mInput >= 0)
        close(mInput);
    mInput = -1;
}

bool PeerProcess::send(const std::string& line) {
    if (mInput < 0)
        return false;
    std::string text = line + "\n";
    // A peer that has just ended closes the pipe: the write must fail, not kill the test with
    // SIGPIPE. The signal is held for this thread only and a pending one taken before unblocking.
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    // A SIGPIPE that was pending before the write did not come from it, so it is left pending.
    const bool alreadyPending = [&] {
        sigset_t pending;
        sigpending(&pending);
        return sigismember(&pending, SIGPIPE) == 1;
    }();
    const ssize_t written = write(mInput, text.data(), text.size());
    if (written < 0 && errno == EPIPE && !alreadyPending) {
        const timespec noWait{0, 0};
        sigtimedwait(&pipeSignal, nullptr, &noWait);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return written == static_cast<ssize_t>(text.size());
}

// The predicate runs with mMutex held, so `match` must not call line(), lines() or lineCount().
// Lines are searched before the end flag is looked at, so a match among the last lines still
// counts after the peer has ended.
int PeerProcess::waitFor(const std::function<bool(const std::string&)>& match, size_t from, int timeoutMs) {
    std::unique_lock<std::mutex> lock(mMutex);
    int found = -1;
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

int PeerProcess::waitForPrefix(const std::string& prefix, size_t from, int timeoutMs) {
    return waitFor([&](const std::string& line) { return line.rfind(prefix, 0) == 0; }, from, timeoutMs);
}

std::string PeerProcess::command(const std::string& line) {
    // Taken before sending, so an "ok" from an earlier command cannot pass for this answer.
    size_t from = lineCount();
    if (!send(line))
        return "error: the peer took no input";
    int at = waitFor([](const std::string& l) { return l == "ok" || l.rfind("error", 0) == 0; }, from);
    return at < 0 ? "error: no answer" : this->line(static_cast<size_t>(at));
}

std::string PeerProcess::nextLine(int timeoutMs) {
    int at = waitFor([](const std::string&) { return true; }, mNextLine, timeoutMs);
    if (at < 0)
        return "";
    mNextLine = static_cast<size_t>(at) + 1;
    return line(static_cast<size_t>(at));
}

std::string PeerProcess::exchange(const std::string& line, int timeoutMs) {
    if (!running() || !send(line))
        return "";
    return nextLine(timeoutMs);
}

int PeerProcess::awaitExitStatus(int timeoutMs) {
    if (!running())
        return -1;
    int status = 0;
    pid_t done = 0;
    for (int waited = 0; waited < timeoutMs && done == 0; waited += 10) {
        done = waitpid(mPid, &status, WNOHANG);
        if (done == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (done == 0) {
        kill(mPid, SIGKILL);
        waitpid(mPid, &status, 0);
    }
    // The child is reaped and its id may be reused, so forgetting it keeps later signals and the
    // destructor away from another process.
    mPid = -1;
    // The reader may still be taking the last lines out of the pipe: a test reads them next. A
    // child the peer left behind can hold the pipe open, so the wait is bounded.
    std::unique_lock<std::mutex> lock(mMutex);
    mChanged.wait_for(lock, std::chrono::milliseconds(kOutputEndWaitMs), [this] { return mEnded; });
    return done > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

size_t PeerProcess::lineCount() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mLines.size();
}

std::string PeerProcess::line(size_t index) {
    std::lock_guard<std::mutex> lock(mMutex);
    return index < mLines.size() ? mLines[index] : std::string();
}

std::vector<std::string> PeerProcess::lines() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mLines;
}

void PeerProcess::collect() {
    std::string pending;
    char buffer[4096];
    for (;;) {
        ssize_t got = read(mOutput, buffer, sizeof buffer);
        if (got <= 0)
            break;
        // One read may end inside a line: "ab\ncd" adds "ab" and keeps "cd" until a later read
        // brings its newline.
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

bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Tested before the deadline, so even a timeout of 0 checks `done` once.
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool PeerRun::hasLineStarting(const std::string& prefix) const {
    for (const std::string& line : lines) {
        if (line.rfind(prefix, 0) == 0)
            return true;
    }
    return false;
}

PeerRun runPeerToEnd(std::vector<std::string> args, int timeoutMs) {
    PeerProcess peer(std::move(args), PeerProcess::Output::WithErrors);
    peer.closeInput();
    int status = peer.awaitExitStatus(timeoutMs);
    // The output is whole once the program has gone and its last line has been read.
    peer.waitFor([](const std::string&) { return false; }, 0, timeoutMs);
    return PeerRun{status, peer.lines()};
}

void expectHelpLists(PeerProcess& peer, std::initializer_list<const char*> verbs) {
    const std::string prefix = "commands: ";
    const size_t from = peer.lineCount();
    ASSERT_EQ(peer.command("help"), "ok");
    // No waiting is needed: the list is expected before the "ok" on the same pipe, so it has been
    // collected by now.
    const int at = peer.waitForPrefix(prefix, from, 0);
    ASSERT_GE(at, 0) << "no \"" << prefix << "\" line";
    const std::string answer = peer.line(static_cast<size_t>(at));
    std::vector<std::string> listed;
    std::istringstream entries(answer.substr(prefix.size()));
    for (std::string entry; std::getline(entries, entry, ';');) {
        // For "commands: set A; quit" the entries are "set A" and " quit"; reading one word skips
        // the blank and leaves "set" and "quit".
        std::istringstream words(entry);
        std::string verb;
        words >> verb;
        listed.push_back(verb);
    }
    for (const char* verb : verbs)
        EXPECT_NE(std::find(listed.begin(), listed.end(), verb), listed.end()) << verb << " in " << answer;
}

void expectArgumentsRefused(const std::string& program, std::initializer_list<const char*> badArguments,
                            const std::string& usage) {
    for (const char* arguments : badArguments) {
        PeerRun run = runPeerToEnd(programWithArguments(program, arguments));
        EXPECT_EQ(run.exitStatus, 2) << arguments;
        EXPECT_TRUE(run.hasLineStarting(usage)) << arguments;
    }
}

// Splits at whitespace with no quoting: "--tick-ms 0" becomes two words after the program, an
// empty string none.
std::vector<std::string> programWithArguments(const std::string& program, const std::string& arguments) {
    std::vector<std::string> words{program};
    std::istringstream in(arguments);
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}
