#pragma once

// The run's other programs as child processes: started with extra settings in their environment,
// their standard input and output on pipes (or the runner's own), ended by their process id.
// Children with a piped output run in a process group of their own, so that an interrupt typed at
// the terminal reaches the runner alone and it stops them in its order; a signal from the runner
// reaches the child's own children as well (the test mode the game waits for). Each child is sent
// SIGTERM when the runner ends, however it ends (SIGKILL included), so no program outlives its run.

#include <sys/types.h>

#include <csignal>

#include <string>
#include <utility>
#include <vector>

namespace gamerun {

using Settings = std::vector<std::pair<std::string, std::string>>;

class ChildProcess {
public:
    // Piped: input and output on pipes. Output: the output on a pipe, the input empty (/dev/null).
    // Inherited: the runner's own. The standard error is always the runner's.
    enum class Streams { Piped, Output, Inherited };

    ChildProcess() = default;
    // Ends a child still running (SIGTERM, then SIGKILL after `kStopWaitMs`).
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts `program` with `arguments` in `folder` (empty: the runner's), the environment plus
    // `settings`. False, with `error`, when it cannot be started.
    bool start(const std::string& name, const std::string& program, const std::vector<std::string>& arguments,
               const std::string& folder, const Settings& settings, Streams streams, std::string& error);

    const std::string& name() const { return mName; }
    pid_t pid() const { return mPid; }
    bool running() const { return mPid > 0; }
    // The child's standard output (piped children), -1 otherwise or once it ended.
    int outputFd() const { return mOutput; }
    // How it ended once poll or stop has seen it end ("exited with code 3", "was killed by
    // signal 9 (Killed)"); empty before.
    const std::string& ending() const { return mEnding; }
    // The signal that killed it once poll or stop has seen it end; 0 when it exited (or before).
    int endSignal() const { return mEndSignal; }

    // Writes one line to the child's standard input; false when it is not taking input.
    bool writeLine(const std::string& line);
    // Reads what the output holds now and appends its whole lines; false once the output ended.
    bool readLines(std::vector<std::string>& lines);
    // Waits up to `timeoutMs` for an output line starting with `prefix`, keeping the lines before
    // it in `seen` (those read after it are the next read's). The line, or empty when the output
    // ended, the time passed or `cancel` (when given) became non-zero (a signal handler sets it;
    // the signal ends the wait).
    std::string waitForLine(const std::string& prefix, int timeoutMs, std::vector<std::string>& seen,
                            const volatile sig_atomic_t* cancel = nullptr);

    // Takes the child's exit status without waiting; true when it has ended (`code` then holds its
    // exit code, or 128 + the signal that ended it).
    bool poll(int& code);
    // Sends `signal` to the child (and its group when it leads one); false when it is not running.
    bool signal(int signal);
    // Sends `signal` and waits up to `timeoutMs`, then kills it. The exit code as poll gives it.
    int stop(int signal, int timeoutMs);

    static constexpr int kStopWaitMs = 5000;

private:
    void closeStreams();
    void ended(int status);

    std::string mName;
    pid_t mPid = -1;
    bool mOwnGroup = false;
    int mInput = -1;
    int mOutput = -1;
    std::string mPending;
    std::vector<std::string> mQueued; // whole lines read past the one a wait was after
    std::string mEnding;
    int mEndSignal = 0;
};

// The words for a wait status: "exited with code 3", "was killed by signal 9 (Killed)".
std::string describeExit(int status);

} // namespace gamerun
