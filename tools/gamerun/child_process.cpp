#include "tools/gamerun/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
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

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (pipedInput)
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    else if (pipedOutput)
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (pipedOutput)
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    if (!folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    // The child starts with the default signal handling, whatever the runner installed.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (pipedOutput) {
        posix_spawnattr_setpgroup(&attributes, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attributes, flags);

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

    pid_t pid = -1;
    const int result = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    for (int fd : {input[0], output[1]})
        if (fd >= 0)
            close(fd);
    if (result != 0) {
        error = program + ": " + std::strerror(result);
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
