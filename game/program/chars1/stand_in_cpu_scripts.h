#pragma once

#include "port/sys/types.h"

#include <span>
#include <vector>

// Generated stand-in scripts of the computer opponent, in the script machine's own instructions,
// until the characters' own scripts arrive. Every slot gets the same plan, filled with its own
// command moves: main scripts that choose by distance, height and the opponent's state (anti-air
// against a jump, a guard or a jump against a projectile, a guard against an attack, throws and
// normals up close, command moves and normals at mid range, projectiles and jump-ins from afar),
// situation scripts (plans and the slot's moves chosen at random, weighted by the behaviour group
// the game flow picks) and defence scripts. How often the computer guards and how fast it reacts
// follow its level: against an attack it guards at once with a chance that rises with powerLevel,
// else after the level's guard time or not at all; the defence trigger's chance and the chance of
// going back to the main script also read it.
namespace board::standin {

// The operand of a move request: bit 11, the move in bits 4-7 (shifted by 3), the strength in 12-14.
constexpr u16 moveRequest(u8 move, u8 strength) {
    return static_cast<u16>(0x0800 | (move << 3) | (strength << 12));
}
// The move a request asks for.
constexpr u8 requestedMove(u16 request) {
    return static_cast<u8>((request >> 3) & 0x7E);
}

// What a slot's command moves are good for. A move named in no list is one of its mid-range
// moves; every move named in a list is also one of the slot's moves. A move may be named in
// several lists (a rising shot is a projectile and an anti-air move).
struct CpuMoveRoles {
    std::vector<u8> projectiles = {}; // from afar, while none of the slot's own flies
    std::vector<u8> antiAir = {};     // against a jump
    std::vector<u8> close = {};       // next to the opponent: grabs, rushes that start close
    // Moves that take the partner of a pair along (the partner may be a human): asked for only once
    // the opponent is hurt, so that a partner fresh into the fight is not pulled out of its own.
    std::vector<u8> partner = {};
    // Moves that start a gauge mode the slot's check lets the computer start with any gauge: asked
    // for only with a gauge level, since a mode started empty does not run out, and in a gauge
    // mode the computer sees no threat to guard against.
    std::vector<u8> gauge = {};
};

// Writes `slot`'s scripts into its script area, asking for each move with strengths 0, 2, 4 by
// turns: the main set (one script a situation), the situation and the defence sets, and points the
// rows cpuSituationScripts and cpuDefenceScripts of `slot` and of each slot of `sharedWith` at
// them. Returns the main set's offset in the characters' section (writeColumn's cpuScripts).
u32 writeCpuScripts(u32 slot, std::span<const u8> moves, const CpuMoveRoles& roles = {},
                    std::span<const u32> sharedWith = {});
// The same with the request words given whole (their low nibble is the computer's direction
// nibble +0x83 for the move, bits the slot reads beside the move and strength are kept).
u32 writeCpuRequestScripts(u32 slot, std::span<const u16> requests, const CpuMoveRoles& roles = {},
                           std::span<const u32> sharedWith = {});

} // namespace board::standin
