#pragma once

// Why the game ended, in words, from what it left with the platform shell.

#include "port/sys/types.h"

#include <cstddef>
#include <string>

namespace gamerun {

// `gameResult` is the shell's answer to "get GameResult" ("value GameResult N", or "... absent"
// when the game wrote none); `stopped` when the runner itself asked the game to stop;
// `testModeLeft` when the end follows a test-mode visit that was left (endedAfterTestMode), which
// leaves the same result 0 as player 1 handing the cabinet back. `endSignal` is the signal that
// killed the game, 0 when it exited.
std::string gameEndReason(const std::string& gameResult, bool stopped, int exitCode, bool testModeLeft,
                          int endSignal = 0);

// gamerun's own exit code for a run whose last game ended so: the game's, except that an I/O
// failure the game reported to the shell (with its exit code 0) is kExitIoFailure.
constexpr int kExitIoFailure = 4;
int runExitCode(const std::string& gameResult, bool stopped, int exitCode);

// Whether a game's end follows a visit to the test mode that was left, so that the shell starts
// the game again. `commands` is the shell's answer to "commands" or "settle" ("commands 253 12 14 ..."),
// every byte the shell has had; `from` is how many of them came before this game started. Only a clean end
// counts: one the runner did not ask for, with exit code 0, after a leave that followed an entry among this
// game's own commands. A bad answer is no visit.
bool endedAfterTestMode(const std::string& commands, size_t from, bool stopped, int exitCode);
// How many bytes the shell's "commands" answer lists; 0 for a bad answer.
size_t shellCommandCount(const std::string& commands);
// The line that says the game is started again after the test mode.
std::string restartLine(u32 gameStart);

} // namespace gamerun
