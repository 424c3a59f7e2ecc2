#pragma once

#include "port/sys/types.h"

#include <string>
#include <vector>

namespace port {

// The full path of the running program, in engine form ("\home\op\build\game"); empty when the
// system does not say.
std::string ownProgramPath();

// The running program's process id.
u32 ownProcessId();

// The arguments after the program's name as one line, the way the engine parses it: arguments are
// separated by one blank, and an argument that is empty or holds a blank or tab is written in double
// quotes. Taken from the system unless setProcessCommandLine replaced it.
std::string processCommandLine();
// Replaces the line processCommandLine reports (a program entry with its own argv, tests). Any
// thread before the line is read; null restores the system's.
void setProcessCommandLine(const char* line);

// What becomes of a started child when the process that started it ends.
enum class ChildLifetime {
    // It runs on by itself (a program that starts itself again and leaves).
    Independent,
    // It is sent SIGTERM (with its default handling unless it installs its own) when the starting
    // thread ends, however it ends, kill -9 included; a parent gone before the child is set up
    // ends it as well. The thread that starts it should outlive it: the signal follows that thread.
    EndsWithParent,
};

// Starts `program` (engine path) with `arguments` (not including the program itself) in the folder
// `workingDirectory` (engine path; empty keeps the current one). The child inherits no open files
// beyond the standard three, the environment and this process's group. Returns the child's process
// id, 0 when it could not be started (the reason in the last error).
u32 startProcess(const std::string& program, const std::vector<std::string>& arguments,
                 const std::string& workingDirectory, ChildLifetime lifetime = ChildLifetime::Independent);

// Waits without a time-out until the child `processId` (from startProcess) has ended and reaps it.
// Its exit code (128 + the signal for one ended by a signal); -1 when it is not a child to wait for.
s32 waitForProcess(u32 processId);

// Waits as waitForProcess does, asking `stopAsked` every `checkMs`; once it says yes the child is
// sent SIGTERM (once) and waited for, so that it can finish what it is writing.
s32 waitForProcessUnlessStopped(u32 processId, bool (*stopAsked)(), u32 checkMs = 50);

// Ends the process at once with `code`: no exit routines, no static destructors.
[[noreturn]] void exitProcessNow(u32 code);

} // namespace port
