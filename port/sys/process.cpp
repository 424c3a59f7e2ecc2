#include "port/sys/process.h"

#include "port/sys/filesystem.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>

extern char** environ;

namespace port {
namespace {

std::mutex gLineMutex;
bool gLineReplaced = false;
std::string gReplacedLine;

void appendArgument(std::string& line, const std::string& argument) {
    if (!line.empty())
        line += ' ';
    bool quote = argument.empty() || argument.find_first_of(" \t") != std::string::npos;
    if (quote)
        line += '"';
    line += argument;
    if (quote)
        line += '"';
}

std::string systemCommandLine() {
    std::FILE* file = std::fopen("/proc/self/cmdline", "rb");
    if (file == nullptr)
        return {};
    std::vector<std::string> arguments(1);
    int c;
    while ((c = std::fgetc(file)) != EOF) {
        if (c == 0)
            arguments.emplace_back();
        else
            arguments.back() += static_cast<char>(c);
    }
    std::fclose(file);
    if (!arguments.empty() && arguments.back().empty())
        arguments.pop_back(); // the terminator of the last argument
    std::string line;
    for (size_t i = 1; i < arguments.size(); ++i)
        appendArgument(line, arguments[i]);
    return line;
}

// What a child tied to its parent is sent when the parent ends: a signal it may catch, so that a
// program in the middle of a save can finish it before it goes.
constexpr int kParentEndSignal = SIGTERM;

// Tells the parent why the child could not become the program, and ends the child.
[[noreturn]] void failTiedChild(int report, int error) {
    ssize_t ignored = write(report, &error, sizeof error);
    (void)ignored;
    _exit(127);
}

// The forked child up to its exec. Only calls that are safe after a fork of a process with threads:
// nothing here allocates or takes a lock. A failure goes to `report` as an errno value.
[[noreturn]] void execTiedChild(const char* program, char* const* argv, const char* folder, pid_t parent,
                                int report, int highestFd, const sigset_t& mask) {
    // The parent's handlers are not this process's: none may run before the exec, and the signal
    // that ends the child must not be left ignored.
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    for (int number = 1; number < NSIG; ++number) {
        if (number == SIGKILL || number == SIGSTOP)
            continue;
        struct sigaction current {};
        if (sigaction(number, nullptr, &current) == 0 &&
            (current.sa_handler != SIG_IGN || number == kParentEndSignal))
            sigaction(number, &byDefault, nullptr);
    }
    if (prctl(PR_SET_PDEATHSIG, kParentEndSignal) != 0)
        failTiedChild(report, errno);
    // A parent that died before the line above sends nothing: the child has been handed to another
    // process and would run on unseen.
    if (getppid() != parent)
        _exit(128 + kParentEndSignal);
    if (folder != nullptr && chdir(folder) != 0)
        failTiedChild(report, errno);
    // Descriptors above the standard three stay with the parent; the report pipe closes at exec too.
    if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        for (int fd = 3; fd < highestFd; ++fd)
            if (fd != report)
                close(fd);
    }
    sigset_t childMask = mask;
    sigdelset(&childMask, kParentEndSignal);
    sigprocmask(SIG_SETMASK, &childMask, nullptr);
    execve(program, argv, environ);
    failTiedChild(report, errno);
}

// posix_spawn cannot set a parent-death signal, so a tied child is forked and set up by hand; an
// exec that fails reports its errno back through a pipe that the exec itself closes.
u32 startTiedProcess(const std::string& linuxProgram, char* const* argv, const std::string& linuxFolder) {
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        setLastError(errorFromErrno(errno));
        return 0;
    }
    int highestFd = 1024;
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        highestFd = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 20));
    const pid_t parent = getpid();
    const char* folder = linuxFolder.empty() ? nullptr : linuxFolder.c_str();

    // No handler of this process may run in the child between fork and exec.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t pid = fork();
    if (pid == 0)
        execTiedChild(linuxProgram.c_str(), argv, folder, parent, report[1], highestFd, previous);
    const int forkError = errno;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    close(report[1]);
    if (pid < 0) {
        close(report[0]);
        setLastError(errorFromErrno(forkError));
        return 0;
    }
    int childError = 0;
    ssize_t n;
    do
        n = read(report[0], &childError, sizeof childError);
    while (n < 0 && errno == EINTR);
    close(report[0]);
    if (n == static_cast<ssize_t>(sizeof childError)) {
        // It never became the program: take it back now, the caller has no id to wait for.
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        setLastError(errorFromErrno(childError));
        return 0;
    }
    return static_cast<u32>(pid);
}

} // namespace

std::string ownProgramPath() {
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0)
        return {};
    buffer[n] = 0;
    return toEnginePath(buffer);
}

u32 ownProcessId() {
    return static_cast<u32>(getpid());
}

std::string processCommandLine() {
    {
        std::lock_guard<std::mutex> lock(gLineMutex);
        if (gLineReplaced)
            return gReplacedLine;
    }
    return systemCommandLine();
}

void setProcessCommandLine(const char* line) {
    std::lock_guard<std::mutex> lock(gLineMutex);
    gLineReplaced = line != nullptr;
    gReplacedLine = line ? line : "";
}

u32 startProcess(const std::string& program, const std::vector<std::string>& arguments,
                 const std::string& workingDirectory, ChildLifetime lifetime) {
    std::string linuxProgram;
    if (!resolvePath(program.c_str(), linuxProgram))
        return 0;
    std::string linuxFolder;
    if (!workingDirectory.empty() && !resolvePath(workingDirectory.c_str(), linuxFolder))
        return 0;

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(linuxProgram.c_str()));
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (lifetime == ChildLifetime::EndsWithParent)
        return startTiedProcess(linuxProgram, argv.data(), linuxFolder);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!linuxFolder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, linuxFolder.c_str());
    // Descriptors above the standard three stay with this process.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, linuxProgram.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        setLastError(errorFromErrno(rc));
        return 0;
    }
    return static_cast<u32>(pid);
}

s32 waitForProcess(u32 processId) {
    int status = 0;
    pid_t done;
    do
        done = waitpid(static_cast<pid_t>(processId), &status, 0);
    while (done < 0 && errno == EINTR);
    if (done != static_cast<pid_t>(processId))
        return -1;
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

s32 waitForProcessUnlessStopped(u32 processId, bool (*stopAsked)(), u32 checkMs) {
    const pid_t pid = static_cast<pid_t>(processId);
    for (;;) {
        if (stopAsked()) {
            kill(pid, SIGTERM);
            return waitForProcess(processId);
        }
        int status = 0;
        pid_t done;
        do
            done = waitpid(pid, &status, WNOHANG);
        while (done < 0 && errno == EINTR);
        if (done < 0 || (done != 0 && done != pid))
            return -1;
        if (done == pid) {
            if (WIFEXITED(status))
                return WEXITSTATUS(status);
            return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
        }
        usleep(checkMs * 1000);
    }
}

void exitProcessNow(u32 code) {
    std::fflush(nullptr);
    _exit(static_cast<int>(code));
}

} // namespace port
