#pragma once

// A peer program from tools/ run as a child for one test: its standard input takes control lines,
// its standard output is collected line by line. Stopped (SIGTERM, then SIGKILL) when the object
// goes, unless `awaitExit` has already seen it end.

#include <gtest/gtest.h>

#include <sys/types.h>

#include <condition_variable>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class PeerProcess {
public:
    // What the collected lines take in: the standard output, or that and the standard error.
    enum class Output { Standard, WithErrors };

    // `args[0]` is the program's path. A start that fails is a test failure; running() is false.
    explicit PeerProcess(std::vector<std::string> args, Output output = Output::Standard);
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    bool running() const { return mPid > 0; }
    // The process id while running, else -1.
    pid_t pid() const { return mPid; }
    // Sends `signal` to the peer; false when it is not running.
    bool sendSignal(int signal);
    // Closes the peer's input: it reads its end.
    void closeInput();

    // Writes one line to the peer's input; false when it took none.
    bool send(const std::string& line);

    // Waits up to `timeoutMs` for an output line, at index `from` or later, that `match` accepts.
    // Gives its index, or -1.
    int waitFor(const std::function<bool(const std::string&)>& match, size_t from = 0, int timeoutMs = 5000);
    int waitForPrefix(const std::string& prefix, size_t from = 0, int timeoutMs = 5000);

    // Sends one control line and waits for its "ok" / "error ..." answer, which it gives.
    std::string command(const std::string& line);

    // The peers that answer every line with one line: the next output line not yet taken by
    // nextLine, waiting up to `timeoutMs`; "" when none came or the peer ended.
    std::string nextLine(int timeoutMs);
    // Sends `line` and gives the next line after it as nextLine does; "" when the peer is not running.
    std::string exchange(const std::string& line, int timeoutMs);

    // Waits up to `timeoutMs` for the peer to end on its own, then kills it. Gives its exit
    // status, -1 when it had to be killed or ended by a signal. The peer is not running afterwards,
    // and every line it wrote has been collected (unless a child of its holds its output open).
    int awaitExitStatus(int timeoutMs);
    // True when the peer ended on its own with status 0.
    bool awaitExit(int timeoutMs) { return awaitExitStatus(timeoutMs) == 0; }

    size_t lineCount();
    std::string line(size_t index);
    std::vector<std::string> lines();

private:
    static constexpr int kOutputEndWaitMs = 5000;

    void collect();

    pid_t mPid = -1;
    int mInput = -1;
    int mOutput = -1;
    size_t mNextLine = 0;
    std::thread mReader;
    // Guards the collected lines and the end flag, which the reader thread fills.
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<std::string> mLines;
    bool mEnded = false;
};

// `program` followed by the space-separated words of `arguments`, for PeerProcess.
std::vector<std::string> programWithArguments(const std::string& program, const std::string& arguments);

// Polls `done` until it holds or `timeoutMs` have passed; true when it held.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000);

// Runs `args` with no input to its end (up to `timeoutMs`), its standard error collected with its
// output. The exit status is -1 when it did not exit by itself in time.
struct PeerRun {
    int exitStatus;
    std::vector<std::string> lines;

    bool hasLineStarting(const std::string& prefix) const;
};
PeerRun runPeerToEnd(std::vector<std::string> args, int timeoutMs = 5000);

// Sends "help" to a simulator and expects its "ok" and, before it, a line "commands: " with entries
// separated by "; ", one a command starting with its word, among them one for each of `verbs`.
void expectHelpLists(PeerProcess& peer, std::initializer_list<const char*> verbs);

// Runs `program` once with each of `badArguments` (space-separated words) and expects it to end
// with status 2 and a line starting with `usage`.
void expectArgumentsRefused(const std::string& program, std::initializer_list<const char*> badArguments,
                            const std::string& usage);
