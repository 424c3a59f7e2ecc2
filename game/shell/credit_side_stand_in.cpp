#include "game/shell/credit_side_stand_in.h"

#include "game/program/base/host_link.h"
#include "game/program/flow/play/game_options.h"

#include <algorithm>

namespace board {

u32 CreditSideStandIn::pool(u32 player) const {
    return gGameOptionVariables.coinChutes != 0 ? player : 0;
}

void CreditSideStandIn::insertCoins(u32 player, u32 count) {
    if (player > 1)
        return;
    const u32 p = pool(player);
    const u32 setting =
        gGameOptionVariables.coinSetting < kCoinSettingCount ? gGameOptionVariables.coinSetting : 0;
    const u32 coinsPerCredit = std::max<u32>(kCoinTable[setting] >> 8, 1);
    const u32 creditsGranted = kCoinTable[setting] & 0xFF;
    for (u32 i = 0; i < count; ++i) {
        if (++mCoins[p] < coinsPerCredit)
            continue;
        mCoins[p] = 0;
        mCredits[p] = std::min(mCredits[p] + creditsGranted, kStandInCreditLimit);
    }
}

void CreditSideStandIn::beforeFrame() {
    for (u32 p = 0; p < 2; ++p) {
        gBoardHostLink.coins[p] = static_cast<u8>(mCoins[p]);
        gBoardHostLink.credits[p] = static_cast<u8>(mCredits[p]);
    }
}

void CreditSideStandIn::afterFrame() {
    for (u32 p = 0; p < 2; ++p) {
        const u32 used = gBoardHostLink.creditsUsed[p];
        gBoardHostLink.creditsUsed[p] = 0;
        mCredits[p] = mCredits[p] > used ? mCredits[p] - used : 0;
        gBoardHostLink.credits[p] = static_cast<u8>(mCredits[p]);
        if (gBoardHostLink.linkState[p] == kLinkJoined)
            gBoardHostLink.linkState[p] = kLinkJoinAccepted;
    }
}

} // namespace board
