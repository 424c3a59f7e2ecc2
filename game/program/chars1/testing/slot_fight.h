#pragma once

#include "game/program/base/board_address.h"
#include "game/program/chars1/testing/slot_fighter.h"

#include <functional>
#include <string>
#include <vector>

// Two fighters of given slots through the whole battle frame, the slot fighters' fixture with
// both sides chosen: record 0 at x0, record 1 at x1, each facing the other.
namespace chars1 {

class SlotFightTest : public SlotFighterTest {
protected:
    static void pair(u8 slot0, u8 slot1, s16 x0 = 544, s16 x1 = 640);
    // Like run, but also fails once a record stays in one command move longer than `limit` frames.
    static std::string runWithMoveLimit(fight::InputTimeline& timeline, u32 frames, u32 limit,
                                        const std::function<void()>& eachFrame = {});
    // `frames` frames of `word` held by record 0, then the words of `then`.
    static std::string holdThen(u16 word, u32 frames, const std::vector<u16>& then);
    // The first frame of animation `n` of record `r`'s table at `tableField` (+0x2B0, +0x2B4 ...).
    static board::BoardAddress animationStart(u32 r, u32 tableField, u32 n);
};

} // namespace chars1
