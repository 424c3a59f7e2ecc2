#pragma once

// Why the game ended, in words, from what it left with the platform shell.

#include <string>

namespace gamerun {

// `gameResult` is the shell's answer to "get GameResult" ("value GameResult N", or "... absent"
// when the game wrote none); `stopped` when the runner itself asked the game to stop.
std::string gameEndReason(const std::string& gameResult, bool stopped, int exitCode);

} // namespace gamerun
