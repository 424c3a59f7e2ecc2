#pragma once

// The program entry of `game`: the display size from the platform shell, the engine's memory, the
// application shell with the game's main system, and after the window has closed the operator's
// test mode when the platform system asked for it.

#include "game/shell/game_run_record.h"
#include "port/sys/types.h"

#include <string>
#include <vector>

struct GameEntryOptions {
    // Frames to run before the game ends itself; 0 runs until the platform or the window ends it.
    u32 frames = 0;
    // Frames as fast as they run, for tests and tools; else presents keep the display's 60 a second.
    bool fast = false;
    // The pictures and the frame log.
    GameRunRecordOptions record;
    // "--help": the usage is printed and nothing runs.
    bool help = false;
};

// Reads argv[1] to argv[argc - 1]: "--frames N" (1 to 4294967295), "--shots DIR", "--shot-every S"
// (1 to 86400 seconds), "--frame-log", "--fast", "--help" (or "-h"); a later one of an option wins. False,
// with a one-line reason, for anything else.
bool parseGameOptions(int argc, const char* const* argv, GameEntryOptions& options, std::string& error);

// "usage: game [--frames N] [--shots DIR [--shot-every S]] [--frame-log] [--fast] [--help]"
const char* gameUsage();

// Starts `program` (an engine path, run by that path and never looked up on the search path) with
// `arguments` in `folder` (an engine path; empty: this process's current one) and waits without a
// time-out until it ends. Its exit code; 0 when it could not be started (logged).
s32 runProcessAndWait(const std::string& program, const std::string& folder = "",
                      const std::vector<std::string>& arguments = {});

// The operator's test-mode program: the setting TEST_MODE_PROGRAM (a path), else "test" beside this
// program. An engine path.
std::string testModeProgramPath();

// The waits around the display set-up and the test mode: the setting GAME_HAND_OVER_WAIT_MS, else
// 3000 ms.
u32 handOverWaitMs();

// The 640 x 480 or 1280 x 768 window's size for the shell's Resolution value.
struct WindowSize {
    s32 width;
    s32 height;
};
WindowSize windowSizeFor(u32 resolution);

// The operator's test mode after the game: a fresh "Global" heap, the shell told of the entry, the
// test-mode program run and waited for, the shell told of the leave, every allocator destroyed, then
// the hand-over wait. The program runs in `folder` (an engine path; empty: the current one). Its
// program's exit code (0 when it did not start). With a pictures' folder the test mode keeps its
// latest screen there as "test-mode.png".
s32 runTestModeHandOver(const std::string& folder = "", const std::string& shotsFolder = "");

// The test mode's arguments for the game's pictures' folder (a host path; empty: none).
std::vector<std::string> testModeArguments(const std::string& shotsFolder);

// The exit code of a game that ends because its data on disk is damaged and stays so (the log
// names the file and the fault).
inline constexpr int kExitDamagedData = 3;

// The whole entry. The process's exit code: 1 when the application does not start, else the one a
// part of the game asked for (setGameExitCode), else the message loop's.
int runGameEntry(const GameEntryOptions& options);

// The exit code the game ends with, set by the part that ends it (0: none asked for). Any thread.
void setGameExitCode(int code);
int gameExitCode();

// The frame bound of this run (0: none); the main system asks for the exit once it has run them.
u32 gameFrameLimit();
void setGameFrameLimit(u32 frames);

// Asks the running game to end at its next frame, as closing the window does. Safe in a signal
// handler (it only sets a flag).
void requestGameStop();
// Whether a stop was asked for; the main system reads it each frame, the hand-over to the test
// mode while it waits.
bool gameStopRequested();
// Takes a stop request back (tests that ask for one).
void clearGameStopRequest();
