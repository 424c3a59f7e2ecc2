#pragma once

#include "game/program/chars1/testing/slot_fight.h"
#include "game/program/chars2/testing/shown_effects.h"

#include <functional>
#include <string>
#include <vector>

// Command moves played from input on the battle frame by record 0: the move the words start, its
// state and strength on its first frame, what it shows and whether the player is free again.
namespace chars2 {

class CommandRunTest : public chars1::SlotFightTest {
protected:
    // The command move record 0 runs now, or -1.
    static int commandMove();
    // Plays `words` up to the frame a command move starts: that move, or -1.
    static int playUntilMove(const std::vector<u16>& words);

    struct CommandRun {
        int move = -1;
        u32 state = 0; // the state long, its fight-state nibble masked off
        u8 strength = 0;
        bool ended = false; // back in neutral within the limit
        ShownEffects shown;
    };
    // Plays `words` up to the frame a move starts, then the words of `during` (presses within the
    // move), then frames without input until record 0 is neutral again or 600 frames pass, observing
    // what the move shows; `eachFrame` runs after every frame.
    static CommandRun runCommand(const std::vector<u16>& words, const std::vector<u16>& during = {},
                                 const std::function<void()>& eachFrame = {});
};

} // namespace chars2
