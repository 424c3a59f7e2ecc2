#pragma once

#include "platform/arcade/system/host_block.h"
#include "port/sys/types.h"

namespace board {

// The game's host block; the game shell hands it to the platform system at start-up.
extern BoardHostLink gBoardHostLink;
extern BoardHostFlags gBoardHostFlags;

// The credit hooks of the host link. A player index other than 0 or 1 reads 0.
void hostEnableCreditLink();
u32 hostCreditLinkEnabled();
u32 hostGetCoins(u32 player);
u32 hostGetCredits(u32 player);
u32 hostGetServiceCredits(u32 player);
void hostClearServiceCredits();

// The play hooks: the game program tells the platform about its players and its game. Called on
// the thread that runs game code; a player index other than 0 or 1 changes nothing and reads 0.
void hostUseCredits(u32 player, u32 count); // creditsUsed += count, 8 bits
void hostPlayerJoin(u32 player);
u32 hostPlayerReady(u32 player); // 0 while the join is not yet accepted
void hostPlayerStart(u32 player, u32 character);
void hostPlayerGameOver(u32 player);
void hostAllGameOver();
void hostAllRoundsDone();
void hostGameStarted();
void hostGameStopped();
void hostRequestFlowState1();
void hostRequestFlowState3();
void hostPlayOverToState2();
void hostClearPlayOver();
void hostAllowCardMessages();
void hostForbidCardMessages();
u32 hostPlatformBusy();

} // namespace board
