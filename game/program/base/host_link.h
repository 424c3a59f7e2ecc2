#pragma once

#include "port/sys/types.h"

namespace board {

// The host block shared by the game program's host hooks and the platform side (the game area and
// the platform system), one byte a player (0 = player 1, 1 = player 2). The board frame and the
// engine frame alternate on the same hand-over, so it needs no lock.
struct BoardHostLink {
    u8 character[2];      // chosen character + 1; 0 = none
    u8 coins[2];          // coins counted for the player
    u8 serviceCredits[2]; // service credits still to be added by the game
    u8 creditsUsed[2];    // credits the game used this frame
    u8 linkState[2];      // PlayerLinkState; adjacent, so the pair can be one word
    u8 credits[2];        // credits available to the player
    u8 characterCopy[2];
    u8 joinedFresh[2];
    u8 continued[2];
};
static_assert(sizeof(BoardHostLink) == 18);

struct BoardHostFlags {
    u8 creditLinkEnable;
    u8 gameInProgress;
    u8 flowRequest;
    u8 playOver;
    u8 cardMessagePermission;
    u8 platformBusy;
};
static_assert(sizeof(BoardHostFlags) == 6);

enum PlayerLinkState : u8 {
    kLinkNotPlaying = 0,
    kLinkJoined = 1,         // set by the game
    kLinkJoinAccepted = 2,   // set by the platform
    kLinkPlaying = 3,        // character chosen
    kLinkPlayReported = 4,   // set by the platform
    kLinkGameOver = 10,      // this player lost
    kLinkBothGameOver = 15,  // both players lost in the same event
    kLinkAllRoundsDone = 20, // the whole match is over
};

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
