#pragma once

// Runs the built arctool as a user would: a child process, judged by its exit code and messages.
// The including test target defines ARCTOOL_PROGRAM, the program's path.

#include "tests/support/tool_run.h"

#include <string>
#include <vector>

#ifndef ARCTOOL_PROGRAM
#error "the test target names the arctool program in ARCTOOL_PROGRAM"
#endif

using ArcRun = ToolRun;

inline ArcRun runArctool(const std::vector<std::string>& args, const TempFolder& folder) {
    std::vector<std::string> all = {ARCTOOL_PROGRAM};
    all.insert(all.end(), args.begin(), args.end());
    return runTool(all, folder);
}
