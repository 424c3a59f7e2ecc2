#pragma once

#include "game/program/flow/task_host_callbacks.h"
#include "port/sys/types.h"

#include <string>
#include <string_view>
#include <vector>

namespace board {

// Input words for the two players, held from `frame` (1-based: the first board frame is 1) until
// the next line of the script.
struct InputScriptLine {
    u32 frame;
    u32 player1;
    u32 player2;
};

// The text form: one line a change, "FRAME PLAYER1 PLAYER2", numbers decimal or 0x hex; blank
// lines and text after '#' are ignored; frames must rise. False, with `error` naming the line,
// when the text does not follow it.
bool parseInputScript(std::string_view text, std::vector<InputScriptLine>& script, std::string& error);

// Runs the emulated board headless, as the game area does each engine frame: input words in, one
// board frame, finished task threads released. The board is process-wide: one harness at a time,
// on one thread.
class BoardHarness {
public:
    BoardHarness();  // builds the task system
    ~BoardHarness(); // ends every task thread

    BoardHarness(const BoardHarness&) = delete;
    BoardHarness& operator=(const BoardHarness&) = delete;

    // Board reset and boot; frame 0. Tests may pass their own callbacks (which must reach the
    // task threads' own in the end).
    void boot();
    void boot(const TaskHostCallbacks& callbacks);
    // Runs `count` board frames, taking each frame's input words from the script.
    void runFrames(u32 count, const std::vector<InputScriptLine>& script);
    void runFrames(u32 count) { runFrames(count, {}); }

    // Board frames run since boot.
    u32 frame() const { return mFrame; }

private:
    u32 mFrame = 0;
};

} // namespace board
