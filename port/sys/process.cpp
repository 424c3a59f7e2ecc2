#include "port/sys/process.h"

#include "port/sys/filesystem.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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
                 const std::string& workingDirectory) {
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

void exitProcessNow(u32 code) {
    std::fflush(nullptr);
    _exit(static_cast<int>(code));
}

} // namespace port
