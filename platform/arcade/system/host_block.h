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

} // namespace board
