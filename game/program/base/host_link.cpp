/*
 * Holds the two blocks shared with the platform and gives the game its credit hooks. The
 * per-player reads all go through sideByte, which does their range check.
 */
#include "game/program/base/host_link.h"

namespace board {

BoardHostLink gBoardHostLink;
BoardHostFlags gBoardHostFlags;

namespace {

u32 sideByte(const u8 (&pair)[2], u32 player) {
    // The index is unsigned, so -1 passed as a player also reads 0.
    return player < 2 ? pair[player] : 0;
}

} // namespace

void hostEnableCreditLink() {
    gBoardHostFlags.creditLinkEnable = 1;
}

u32 hostCreditLinkEnabled() {
    return gBoardHostFlags.creditLinkEnable;
}

u32 hostGetCoins(u32 player) {
    return sideByte(gBoardHostLink.coins, player);
}

u32 hostGetCredits(u32 player) {
    return sideByte(gBoardHostLink.credits, player);
}

u32 hostGetServiceCredits(u32 player) {
    return sideByte(gBoardHostLink.serviceCredits, player);
}

void hostClearServiceCredits() {
    gBoardHostLink.serviceCredits[0] = 0;
    gBoardHostLink.serviceCredits[1] = 0;
}

} // namespace board
