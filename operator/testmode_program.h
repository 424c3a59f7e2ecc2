#pragma once

#include "port/sys/types.h"

#include <string>

struct TestModeOptions {
    // Where the picture goes as a PNG whenever it changed (a Linux path); empty: none.
    std::string screenshotPath;
    // Passes to run before the program ends as if its window were closed; -1: no limit.
    s64 passes = -1;
    // A line on standard output whenever the open screen or its cursor changes.
    bool status = false;
};

// "--screenshot PATH", "--passes N", "--status". False, with `error`, for anything else.
bool parseTestModeOptions(int argc, char** argv, TestModeOptions& options, std::string& error);

// The whole program: start-up, the 16 ms pass loop, the exit save and the shutdown. The exit
// code: 0, or 1 when the window cannot be made or the exit save failed or did not finish in 30 s.
int runTestMode(const TestModeOptions& options);
