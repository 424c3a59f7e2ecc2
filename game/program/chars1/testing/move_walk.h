#pragma once

#include "game/program/players/testing/fight_tools.h"

#include <string>
#include <vector>

// A walk through the characters' moves on the battle frame: what each frame left of the two
// fighters (their state longs), the objects the frame took from the effect and projectile pools,
// and the sounds it requested.
namespace chars1 {

struct WalkFrame {
    u32 state[2];     // the state longs of records 0 and 1 after the frame
    u32 effectsTaken; // effect objects taken in the frame
    u32 projectilesTaken;
    std::vector<u32> sounds; // the codes of the sound requests of the frame, in order
};

struct MoveWalk {
    std::vector<WalkFrame> frames;
    std::string fault; // the first broken invariant, with its frame; empty when every frame was sound

    // The state longs record `n` went through, each run of equal frames once, in order.
    std::vector<u32> stateRuns(u32 n) const;
    // Whether record `n` was ever in the state long `state`.
    bool visited(u32 n, u32 state) const;
    u32 effectsTaken() const;
    u32 projectilesTaken() const;
    // Every sound requested, in order.
    std::vector<u32> sounds() const;
};

// Runs `count` battle frames, frame 1 first, applying `inputs` before each; stops at the first
// broken invariant.
MoveWalk walkMoves(fight::InputTimeline& inputs, u32 count);

// The soak: `count` battle frames without input in which neither fighter may start an attack or
// a move (action 0x0A, 0x0E or 0x10). Empty when that holds and every frame was sound; otherwise
// what happened first, with its frame.
std::string soakWithoutMoves(u32 count = 600);

} // namespace chars1
