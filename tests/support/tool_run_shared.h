#pragma once

// One run of a built program for every test that asks for the same run: the long runs a program's
// tests make (a scene of hundreds of frames, a whole fight) are made once a build, whichever test,
// test process or pass of the test programs asks first.

#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"

#include <string>
#include <vector>

// A shared run's files, as paths relative to its folder.
struct SharedRunFiles {
    // Files and folders the run reads: their contents are part of what makes two runs the same, and
    // what the run adds, changes or removes in them comes back with a shared result.
    std::vector<std::string> reads;
    // Files the run writes: removed before the run, so that each comes back byte for byte with a
    // shared result when the run wrote it and is missing when it did not.
    std::vector<std::string> writes;
};

// The build's store of shared runs, a folder under the test build folder.
std::string sharedRunStore();

// Runs args[0] with the other arguments in `folder` as runTool does, once for all the runs that
// are the same: the same program file (its path, inode, size and times: a rebuilt program is
// another), the same arguments and environment (`folder`'s path in them, in either form, set
// aside), the same working folder, file mask, limits and signal state, and the same contents of
// `files.reads`. The first asks the program and keeps what it gave in `store`; a run asked while it
// is under way (another thread or test process) waits for it. A kept result comes back as a fresh
// run in `folder` gives it: exit code, output and errors with `folder`'s path where the first run's
// stood, and the files. A run that did not end by exiting is not kept. The program checks for leaks
// even where this process turned its own check off (detect_leaks in ASAN_OPTIONS): the one-test
// processes and the whole-program pass ask the same run.
ToolRun runToolShared(const std::string& store, const std::vector<std::string>& args,
                      const TempFolder& folder, const SharedRunFiles& files = {});

inline ToolRun runToolShared(const std::vector<std::string>& args, const TempFolder& folder,
                             const SharedRunFiles& files = {}) {
    return runToolShared(sharedRunStore(), args, folder, files);
}
