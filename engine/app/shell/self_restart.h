#pragma once

#include "port/sys/types.h"

#include <string>
#include <vector>

// Keeps what starting the program again needs: the arguments and working directory saved at
// start-up, and, when a restart was requested, the arguments for the new instance. Process-wide;
// the window thread only.

// Copies the parsed arguments and the working directory (engine path). Called by sApp::init.
void saveRestartArguments(u32 count, char* const* arguments, const char* workingDirectory);
// Called last by the shell's destructor. Without a request frees the saved copies and returns.
// With one: runs the pre-restart callbacks, starts the program again with the restart arguments
// in the saved working directory, and ends this process at once with exit code 0.
void restartProgram();

// Asks for a restart at the end of the shell's life with these arguments for the new instance.
void requestRestart(const std::vector<std::string>& arguments);
bool isRestartRequested();
// Up to 4 callbacks, called in order before the new instance starts; false when 4 are registered.
bool addPreRestartCallback(void (*callback)());
// The program the restart starts; empty (the default) is the running program itself.
void setRestartProgram(const std::string& enginePath);

// What saveRestartArguments kept (empty after restartProgram freed it).
const std::vector<std::string>& savedRestartArguments();
const std::string& savedWorkingDirectory();
