#pragma once

#include "game/program/chars1/testing/slot_fight.h"
#include "game/program/chars2/testing/shown_effects.h"

#include <functional>
#include <set>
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

    // Record 0 of `slot`, played by the computer from random state `seed`, for 14,400 frames against
    // an idle human of slot 0 with its gauge, its set-up permission and both vitalities kept up (and,
    // with `pairMove` >= 0, the gauge mode ended whenever another move runs); `prepare` runs after
    // the pair is placed. The command moves it ran go to `ran`; the failure text, or "" when every
    // move ended within 600 frames.
    static std::string computerAgainstIdleHuman(u8 slot, u16 seed, std::set<int>& ran, int pairMove = -1,
                                                const std::function<void()>& prepare = {});
    // Two computer fights of `slot` against slot 0, each from a fresh set-up, agree bit for bit.
    void expectTwoComputerRunsAgree(u8 slot);
};

} // namespace chars2
