#pragma once

// Runs the built arctool as a user would: a child process, judged by its exit code and messages.
// The including test target defines ARCTOOL_PROGRAM, the program's path.

#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#ifndef ARCTOOL_PROGRAM
#error "the test target names the arctool program in ARCTOOL_PROGRAM"
#endif

struct ArcRun {
    int exitCode = -1; // -1 when it did not end by exiting
    std::string out, err;
};

// Runs arctool with `args`, its output and errors kept in files of `folder`.
inline ArcRun runArctool(const std::vector<std::string>& args, const TempFolder& folder) {
    std::vector<std::string> all = {ARCTOOL_PROGRAM};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const std::string outPath = folder.path("run.out"), errPath = folder.path("run.err");
    const pid_t pid = ::fork();
    if (pid == 0) { // only calls that are safe between fork and exec
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)
            ::_exit(126);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ArcRun run;
    if (pid < 0) {
        ADD_FAILURE() << "cannot start arctool";
        return run;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    run.out = folder.read("run.out");
    run.err = folder.read("run.err");
    return run;
}
