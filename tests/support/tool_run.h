#pragma once

// Runs a built program as a user would: a child process, judged by its exit code and messages.

#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

struct ToolRun {
    int exitCode = -1; // -1 when it did not end by exiting
    std::string out, err;
};

// Runs args[0] with the other arguments, its output and errors kept in files of `folder`. A
// `fileSizeLimit` above 0 caps every file the program writes at that many bytes, as a full disk
// would: a write past it fails with EFBIG. The program gets `environment` ("NAME=value" entries)
// when it is given, else this process's environment.
inline ToolRun runTool(const std::vector<std::string>& args, const TempFolder& folder,
                       rlim_t fileSizeLimit = 0, const std::vector<std::string>* environment = nullptr) {
    const std::string outPath = folder.path("tool.out"), errPath = folder.path("tool.err");
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    if (environment != nullptr) {
        for (const std::string& entry : *environment)
            envp.push_back(const_cast<char*>(entry.c_str()));
        envp.push_back(nullptr);
    }
    const pid_t pid = ::fork();
    if (pid == 0) { // only calls that are safe between fork and exec
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)
            ::_exit(126);
        if (fileSizeLimit > 0) {
            struct sigaction ignore = {};
            ignore.sa_handler = SIG_IGN;
            const struct rlimit limit = {fileSizeLimit, fileSizeLimit};
            if (::sigaction(SIGXFSZ, &ignore, nullptr) != 0 || ::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                ::_exit(126);
        }
        if (environment != nullptr)
            ::execve(argv[0], argv.data(), envp.data());
        else
            ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ToolRun run;
    if (pid < 0) {
        ADD_FAILURE() << "cannot start " << args[0];
        return run;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    run.out = folder.read("tool.out");
    run.err = folder.read("tool.err");
    return run;
}
