#pragma once

// The run's other programs as child processes: started with extra settings in their environment,
// their standard input and output on pipes (or the runner's own), ended by their process id.

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace gamerun {

using Settings = std::vector<std::pair<std::string, std::string>>;

class ChildProcess {
public:
    enum class Streams { Piped, Inherited };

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

    // Writes one line to the child's standard input; false when it is not taking input.
    bool writeLine(const std::string& line);
    // Reads what the output holds now and appends its whole lines; false once the output ended.
    bool readLines(std::vector<std::string>& lines);
    // Waits up to `timeoutMs` for an output line starting with `prefix`, keeping the lines before
    // it in `seen`. The line, or empty when the output ended or the time passed.
    std::string waitForLine(const std::string& prefix, int timeoutMs, std::vector<std::string>& seen);

    // Takes the child's exit status without waiting; true when it has ended (`code` then holds its
    // exit code, or 128 + the signal that ended it).
    bool poll(int& code);
    // Sends `signal` and waits up to `timeoutMs`, then kills it. The exit code as poll gives it.
    int stop(int signal, int timeoutMs);

    static constexpr int kStopWaitMs = 5000;

private:
    void closeStreams();

    std::string mName;
    pid_t mPid = -1;
    int mInput = -1;
    int mOutput = -1;
    std::string mPending;
};

} // namespace gamerun
