/*
 * Reports the game's player and flow events to the platform by setting bytes in the shared host
 * blocks. A side goes from join to start to game over, and hostPlayerReady tells whether its link
 * state has moved on from kLinkJoined. Start, game over and all-rounds-done leave a side at
 * kLinkNotPlaying in that state, so among these hooks only a join takes it out.
 */
#include "game/program/base/host_link.h"

namespace board {

namespace {

bool validPlayer(u32 player) {
    return player < 2;
}

// Play-over is 1 while both players are in a play (or have just ended one), else 0.
void updatePlayOver() {
    BoardHostLink& link = gBoardHostLink;
    // Worked out afresh from the link states, so a 2 set by hostPlayOverToState2 is replaced by 0
    // or 1.
    gBoardHostFlags.playOver = (link.linkState[0] != 0 && link.linkState[1] != 0) ? 1 : 0;
}

} // namespace

void hostUseCredits(u32 player, u32 count) {
    if (validPlayer(player))
        gBoardHostLink.creditsUsed[player] = static_cast<u8>(gBoardHostLink.creditsUsed[player] + count);
}

void hostPlayerJoin(u32 player) {
    if (!validPlayer(player))
        return;
    BoardHostLink& link = gBoardHostLink;
    // Tested before the state is overwritten below, since the old state tells a fresh entry from a
    // continue.
    if (link.linkState[player] == kLinkNotPlaying)
        link.joinedFresh[player] = 1;
    else
        link.continued[player] = 1;
    link.linkState[player] = kLinkJoined;
}

u32 hostPlayerReady(u32 player) {
    if (!validPlayer(player))
        return 0;
    // Any state but kLinkJoined counts as ready, kLinkNotPlaying included.
    return gBoardHostLink.linkState[player] == kLinkJoined ? 0 : 1;
}

void hostPlayerStart(u32 player, u32 character) {
    if (!validPlayer(player))
        return;
    BoardHostLink& link = gBoardHostLink;
    if (link.linkState[player] != kLinkNotPlaying)
        link.linkState[player] = kLinkPlaying;
    // Stored plus one because game over writes 0 here: character 0 is stored as 1.
    link.character[player] = static_cast<u8>(character + 1);
    link.characterCopy[player] = static_cast<u8>(character + 1);
}

void hostPlayerGameOver(u32 player) {
    if (!validPlayer(player))
        return;
    BoardHostLink& link = gBoardHostLink;
    if (link.linkState[player] != kLinkNotPlaying)
        link.linkState[player] = kLinkGameOver;
    link.character[player] = 0;
    link.characterCopy[player] = 0;
    updatePlayOver();
}

void hostAllGameOver() {
    BoardHostLink& link = gBoardHostLink;
    for (int p = 0; p < 2; ++p) {
        if (link.linkState[p] != kLinkNotPlaying)
            link.linkState[p] = kLinkGameOver;
        link.character[p] = 0;
        link.characterCopy[p] = 0;
    }
    updatePlayOver();
    // Holds only when neither side was at kLinkNotPlaying; with one player in the game, that side
    // stays at kLinkGameOver.
    if (link.linkState[0] == kLinkGameOver && link.linkState[1] == kLinkGameOver) {
        link.linkState[0] = kLinkBothGameOver;
        link.linkState[1] = kLinkBothGameOver;
    }
}

void hostAllRoundsDone() {
    BoardHostLink& link = gBoardHostLink;
    for (int p = 0; p < 2; ++p) {
        if (link.linkState[p] != kLinkNotPlaying)
            link.linkState[p] = kLinkAllRoundsDone;
        link.character[p] = 0; // the copies stay for the platform's results
    }
}

void hostGameStarted() {
    gBoardHostFlags.gameInProgress = 1;
}

void hostGameStopped() {
    gBoardHostFlags.gameInProgress = 0;
}

void hostRequestFlowState1() {
    // Both requests share this byte, so a later one replaces an earlier one.
    gBoardHostFlags.flowRequest = 1;
    gBoardHostFlags.playOver = 0;
}

void hostRequestFlowState3() {
    gBoardHostFlags.flowRequest = 3;
}

void hostPlayOverToState2() {
    // A play-over of 0 stays 0; only one already raised moves on to 2.
    if (gBoardHostFlags.playOver != 0)
        gBoardHostFlags.playOver = 2;
}

void hostClearPlayOver() {
    gBoardHostFlags.playOver = 0;
}

void hostAllowCardMessages() {
    gBoardHostFlags.cardMessagePermission = 1;
}

void hostForbidCardMessages() {
    gBoardHostFlags.cardMessagePermission = 0;
}

u32 hostPlatformBusy() {
    return gBoardHostFlags.platformBusy != 0 ? 1 : 0;
}

} // namespace board
