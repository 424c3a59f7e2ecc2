#pragma once

#include "port/sys/types.h"

namespace board {

// Stand-in for the platform's credit side on a headless board run, until the game area and the
// platform system take it over: coins become credits by the coin setting's kCoinTable row (at most
// 9 credits a pool), the credits the game used are taken back after each frame, and every join is
// accepted at once. One pool for both players unless the coin chutes are separate.
class CreditSideStandIn {
public:
    // From the next frame on. A player other than 0 or 1 is ignored.
    void insertCoins(u32 player, u32 count);
    // Before a board frame: the pools into the host link.
    void beforeFrame();
    // After a board frame: the credits used taken off, joins accepted.
    void afterFrame();

    u32 credits(u32 player) const { return player < 2 ? mCredits[player] : 0; }

private:
    u32 pool(u32 player) const;

    u32 mCoins[2] = {};
    u32 mCredits[2] = {};
};

inline constexpr u32 kStandInCreditLimit = 9;

} // namespace board
