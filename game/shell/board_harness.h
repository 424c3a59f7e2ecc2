#pragma once

#include "game/program/flow/tasks/task_host_callbacks.h"
#include "game/shell/board_audio.h"
#include "game/shell/credit_side_stand_in.h"
#include "port/sys/types.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace board {

// Input words for the two players, held from `frame` (1-based: the first board frame is 1) until
// the next line of the script; the coins go into the two chutes once, before that frame.
struct InputScriptLine {
    u32 frame;
    u32 player1;
    u32 player2;
    u32 coins1 = 0;
    u32 coins2 = 0;
};

// The text form: one line a change, "FRAME PLAYER1 PLAYER2 [COINS1 COINS2]", numbers decimal or 0x
// hex; blank lines and text after '#' are ignored; frames must rise. False, with `error` naming
// the line, when the text does not follow it.
bool parseInputScript(std::string_view text, std::vector<InputScriptLine>& script, std::string& error);

// What a headless board run plays on.
struct BoardRunImages {
    // Engine path of the folder holding "vqx7\bank0.bin" .. "bank3.bin"; empty maps the built-in
    // default banks.
    std::string graphicsRoot;
    // The PCM chip's sample image and the sound program's image; empty leaves silence and no
    // sound program.
    std::vector<u8> samples;
    std::vector<u8> soundProgram;
    // Runs the board's sound hardware under the driver.
    bool sound = false;
    // Host path of a WAV file the sound is written to; empty drops the sound.
    std::string wavPath;
};

// The board's images and sound installed for a run, as boardrun and the board frame benchmark run
// it; the engine's and the shell's classes are registered too. Its destructor takes everything out
// again, so it must outlive the harness that runs on it. One at a time, on the game main thread.
class BoardRunSet {
public:
    BoardRunSet() = default;
    ~BoardRunSet();
    BoardRunSet(const BoardRunSet&) = delete;
    BoardRunSet& operator=(const BoardRunSet&) = delete;

    // False, with `error` saying why, when the banks do not load or the WAV file cannot be made;
    // nothing is installed then.
    bool install(BoardRunImages images, std::string& error);

private:
    BoardRunImages mImages;
    std::unique_ptr<BoardAudioOutput> mAudio;
    bool mInstalled = false;
};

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

    // The credit side the script's coins go to.
    CreditSideStandIn& credits() { return mCredits; }

private:
    u32 mFrame = 0;
    CreditSideStandIn mCredits;
};

} // namespace board
