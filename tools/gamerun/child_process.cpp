#include "tools/gamerun/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <iterator>
#include <map>

extern char** environ;

namespace gamerun {
namespace {

int exitCodeOf(int status) {
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return 1;
}

// The runner's environment with `settings` put in place of, or beside, its own values.
std::vector<std::string> environmentWith(const Settings& settings) {
    std::map<std::string, std::string> values;
    for (char** entry = environ; entry && *entry; ++entry) {
        const char* equals = std::strchr(*entry, '=');
        if (equals)
            values[std::string(*entry, static_cast<size_t>(equals - *entry))] = equals + 1;
    }
    for (const auto& [name, value] : settings)
        values[name] = value;
    std::vector<std::string> lines;
    for (const auto& [name, value] : values)
        lines.push_back(name + "=" + value);
    return lines;
}

long long nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// What the forked child needs up to its exec, all of it made before the fork.
struct ChildSetup {
    const char* program;
    char* const* argv;
    char* const* envp;
    const char* folder; // null: the runner's
    int input;          // -1: /dev/null (when the output is piped) or the runner's
    int output;         // -1: the runner's
    bool ownGroup;
    pid_t parent;
};

// Tells the runner why the child could not become the program, and ends the child.
[[noreturn]] void failChild(int report, int error) {
    [[maybe_unused]] ssize_t ignored = write(report, &error, sizeof error);
    _exit(127);
}

// The child between fork and exec: only calls that are safe there, nothing that allocates.
[[noreturn]] void execChild(const ChildSetup& setup, int report) {
    // The runner's handlers are not the child's: it starts with the default handling of each.
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    for (int number = 1; number < NSIG; ++number)
        if (number != SIGKILL && number != SIGSTOP)
            sigaction(number, &byDefault, nullptr);
    // A runner that ends, SIGKILL and all, takes the child with it: SIGTERM lets a program that is
    // writing a save finish it first.
    if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0)
        failChild(report, errno);
    // A runner gone before the line above sent nothing.
    if (getppid() != setup.parent)
        _exit(128 + SIGTERM);
    if (setup.ownGroup && setpgid(0, 0) != 0)
        failChild(report, errno);
    if (setup.input >= 0) {
        if (dup2(setup.input, STDIN_FILENO) < 0)
            failChild(report, errno);
    } else if (setup.output >= 0) {
        const int empty = open("/dev/null", O_RDONLY);
        if (empty < 0 || dup2(empty, STDIN_FILENO) < 0)
            failChild(report, errno);
    }
    if (setup.output >= 0 && dup2(setup.output, STDOUT_FILENO) < 0)
        failChild(report, errno);
    if (setup.folder != nullptr && chdir(setup.folder) != 0)
        failChild(report, errno);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(setup.program, setup.argv, setup.envp);
    failChild(report, errno);
}

// posix_spawn cannot set a parent-death signal, so the child is forked and set up by hand; an exec
// that fails reports its errno through a pipe the exec itself closes. -1 and `error` on a failure.
pid_t spawnTied(const ChildSetup& setup, std::string& error) {
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        error = std::strerror(errno);
        return -1;
    }
    // No handler of the runner may run in the child before the exec.
    sigset_t all, previous;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, &previous);
    const pid_t pid = fork();
    if (pid == 0) {
        close(report[0]);
        execChild(setup, report[1]);
    }
    const int forkError = errno;
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    close(report[1]);
    if (pid < 0) {
        close(report[0]);
        error = std::strerror(forkError);
        return -1;
    }
    // Set here as well, so that a signal to the group cannot come before the child has made it.
    if (setup.ownGroup)
        setpgid(pid, pid);
    int childError = 0;
    ssize_t n;
    do
        n = read(report[0], &childError, sizeof childError);
    while (n < 0 && errno == EINTR);
    close(report[0]);
    if (n == static_cast<ssize_t>(sizeof childError)) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        error = std::strerror(childError);
        return -1;
    }
    return pid;
}

} // namespace

std::string describeExit(int status) {
    if (WIFEXITED(status))
        return "exited with code " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        const char* name = strsignal(WTERMSIG(status));
        return "was killed by signal " + std::to_string(WTERMSIG(status)) +
               (name != nullptr ? std::string(" (") + name + ")" : std::string());
    }
    return "ended with wait status " + std::to_string(status);
}

ChildProcess::~ChildProcess() {
    if (running())
        stop(SIGTERM, kStopWaitMs);
    closeStreams();
}

bool ChildProcess::start(const std::string& name, const std::string& program,
                         const std::vector<std::string>& arguments, const std::string& folder,
                         const Settings& settings, Streams streams, std::string& error) {
    mName = name;
    mEnding.clear();
    mEndSignal = 0;
    int input[2] = {-1, -1};
    int output[2] = {-1, -1};
    const bool pipedInput = streams == Streams::Piped;
    const bool pipedOutput = streams != Streams::Inherited;
    if ((pipedInput && pipe2(input, O_CLOEXEC) != 0) || (pipedOutput && pipe2(output, O_CLOEXEC) != 0)) {
        error = std::string("no pipe: ") + std::strerror(errno);
        for (int fd : {input[0], input[1], output[0], output[1]})
            if (fd >= 0)
                close(fd);
        return false;
    }

    std::vector<std::string> argumentText{program};
    argumentText.insert(argumentText.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : argumentText)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    std::vector<std::string> environmentText = environmentWith(settings);
    std::vector<char*> envp;
    for (std::string& text : environmentText)
        envp.push_back(text.data());
    envp.push_back(nullptr);

    const ChildSetup setup{program.c_str(),
                           argv.data(),
                           envp.data(),
                           folder.empty() ? nullptr : folder.c_str(),
                           pipedInput ? input[0] : -1,
                           pipedOutput ? output[1] : -1,
                           pipedOutput,
                           getpid()};
    const pid_t pid = spawnTied(setup, error);
    for (int fd : {input[0], output[1]})
        if (fd >= 0)
            close(fd);
    if (pid < 0) {
        error = program + ": " + error;
        for (int fd : {input[1], output[0]})
            if (fd >= 0)
                close(fd);
        return false;
    }
    mPid = pid;
    mOwnGroup = pipedOutput;
    mInput = input[1];
    mOutput = output[0];
    if (mOutput >= 0)
        fcntl(mOutput, F_SETFL, fcntl(mOutput, F_GETFL) | O_NONBLOCK);
    return true;
}

bool ChildProcess::writeLine(const std::string& line) {
    if (mInput < 0)
        return false;
    const std::string text = line + "\n";
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(mInput, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool ChildProcess::readLines(std::vector<std::string>& lines) {
    // Lines a wait read past the one it was after come first.
    lines.insert(lines.end(), std::make_move_iterator(mQueued.begin()),
                 std::make_move_iterator(mQueued.end()));
    mQueued.clear();
    if (mOutput < 0)
        return false;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(mOutput, buffer, sizeof buffer);
        if (n > 0) {
            mPending.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        const bool ended = n == 0;
        for (size_t end; (end = mPending.find('\n')) != std::string::npos;) {
            std::string line = mPending.substr(0, end);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            lines.push_back(std::move(line));
            mPending.erase(0, end + 1);
        }
        if (ended) {
            if (!mPending.empty())
                lines.push_back(std::move(mPending));
            mPending.clear();
            close(mOutput);
            mOutput = -1;
            return false;
        }
        return true; // EAGAIN: nothing more now
    }
}

std::string ChildProcess::waitForLine(const std::string& prefix, int timeoutMs,
                                      std::vector<std::string>& seen, const volatile sig_atomic_t* cancel) {
    const long long until = nowMs() + timeoutMs;
    for (;;) {
        std::vector<std::string> fresh;
        const bool open = readLines(fresh);
        for (size_t i = 0; i < fresh.size(); ++i) {
            if (fresh[i].compare(0, prefix.size(), prefix) == 0) {
                seen.insert(seen.end(), fresh.begin(), fresh.begin() + static_cast<long>(i));
                mQueued.assign(fresh.begin() + static_cast<long>(i) + 1, fresh.end());
                return fresh[i];
            }
        }
        seen.insert(seen.end(), fresh.begin(), fresh.end());
        const long long left = until - nowMs();
        if (!open || left <= 0 || (cancel != nullptr && *cancel != 0))
            return "";
        pollfd fd{mOutput, POLLIN, 0};
        ::poll(&fd, 1, static_cast<int>(left));
    }
}

bool ChildProcess::poll(int& code) {
    if (mPid <= 0)
        return true;
    int status = 0;
    pid_t got;
    while ((got = waitpid(mPid, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (got == 0)
        return false;
    if (got == mPid) {
        code = exitCodeOf(status);
        ended(status);
    } else {
        // Not ours to wait for any more (someone else reaped it).
        code = 1;
        mEnding = "ended unseen";
        mPid = -1;
    }
    return true;
}

bool ChildProcess::signal(int signal) {
    if (mPid <= 0)
        return false;
    // The group outlives a leader that has ended but is not yet reaped: its pid is still ours.
    return kill(mOwnGroup ? -mPid : mPid, signal) == 0 || kill(mPid, signal) == 0;
}

int ChildProcess::stop(int signal, int timeoutMs) {
    int code = 0;
    if (mPid <= 0 || poll(code))
        return code;
    this->signal(signal);
    const long long until = nowMs() + timeoutMs;
    while (nowMs() < until) {
        if (poll(code))
            return code;
        usleep(10000);
    }
    this->signal(SIGKILL);
    int status = 0;
    while (waitpid(mPid, &status, 0) < 0 && errno == EINTR) {
    }
    ended(status);
    return exitCodeOf(status);
}

void ChildProcess::ended(int status) {
    mEnding = describeExit(status);
    mEndSignal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    mPid = -1;
}

void ChildProcess::closeStreams() {
    for (int* fd : {&mInput, &mOutput}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
}

} // namespace gamerun
