#pragma once

#include "game/program/chars1/testing/chars1_fixture.h"

#include <functional>
#include <string>
#include <vector>

// A slot's fighter as record 0 (a human on the right, facing 0, so its raw directions are the
// relative ones) against record 1 on the left, on the whole battle frame.
namespace chars1 {

class SlotFighterTest : public Chars1Test {
protected:
    // Fresh records, pools and pair: record 0 of `slot` at x0, record 1 of `opponentSlot` at x1.
    static void pairSlots(u8 slot, s16 x0, s16 x1, u8 level = 0, u8 opponentSlot = 0);

    // One battle frame a word of side 0, then `settle` frames without input: the first broken
    // invariant, or "".
    static std::string play(const std::vector<u16>& words, u32 settle = 0);
    // Frames until record 0 is back in neutral or crouching (or `limit`); false when it never got
    // there.
    static bool untilNeutral(u32 limit, const std::function<void()>& eachFrame = {});
    // `frames` battle frames with `timeline`: the first broken invariant, or "".
    static std::string run(fight::InputTimeline& timeline, u32 frames,
                           const std::function<void()>& eachFrame = {});
    static std::vector<u8> boardMemory();

    // Plays `inputs` one a frame on record 0, holding its cancel window +0x23E at `cancelWindow`,
    // up to the frame a command move starts: that frame's number from 1, or 0 when none started.
    static u32 frameAMoveStarts(const std::vector<u16>& inputs, u8 cancelWindow = 0);

    static u32 activeProjectiles();
    static board::BoardAddress firstProjectile(); // side 0's first active projectile, or 0
    // Starts move `move` of record 0 at its phase 0 with strength `strength`.
    static void startMove(u8 move, u8 strength, u32 state = 0x000E0002);
    // Two computers from one seed for 3,600 frames: the first broken invariant, or ""; `longest`
    // the most frames either spent in one move.
    static std::string computersFight(u8 slot0, u8 slot1, u32& longest);
};

} // namespace chars1
