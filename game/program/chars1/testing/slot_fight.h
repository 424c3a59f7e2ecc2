#pragma once

#include "game/program/base/board_address.h"
#include "game/program/chars1/testing/chars1_fixture.h"

#include <functional>
#include <string>
#include <vector>

// Two fighters of given slots through the whole battle frame: record 0 at x0 facing 1, record 1 at
// x1 facing 0, pools empty, each the other's target, the random state fixed.
namespace chars1 {

class SlotFightTest : public Chars1Test {
protected:
    static void pair(u8 slot0, u8 slot1, s16 x0 = 544, s16 x1 = 640);
    // `frames` battle frames with `timeline`, `eachFrame` after each; the first broken invariant
    // with its frame, or "".
    static std::string run(fight::InputTimeline& timeline, u32 frames,
                           const std::function<void()>& eachFrame = {});
    // Like run, but also fails once record `n` stays in one command move longer than `limit` frames.
    static std::string runWithMoveLimit(fight::InputTimeline& timeline, u32 frames, u32 limit,
                                        const std::function<void()>& eachFrame = {});
    static std::vector<u8> boardMemory();
    // One battle frame a word of record 0's raw input, then `settle` frames without; the first
    // broken invariant, or "".
    static std::string play(const std::vector<u16>& words, u32 settle = 0);
    // `frames` frames of `word` held, then the words of `then`.
    static std::string holdThen(u16 word, u32 frames, const std::vector<u16>& then);
    // The first frame of animation `n` of record `r`'s table at `tableField` (+0x2B0, +0x2B4 ...).
    static board::BoardAddress animationStart(u32 r, u32 tableField, u32 n);
    // Record 0 in the command move `move` at phase 0 with `strength`, `state` its state long.
    static void startMove(u32 state, u8 move, u8 strength);
};

} // namespace chars1
