#pragma once

#include "port/sys/types.h"

namespace board {

// The game, match and round set-up, the opponent route and the stage choice.
void startGame();                   // in-game task mode 0
void initPlayerRecordAtGameStart(); // A6, D0.b = side, D1.b = 0, D2.w = the side's input word
void startDemoMatch();
void setUpMatch(); // match state 0
void resetMatchRecords();
void setUpOneAgainstOne();
void setUpOneAgainstTwo();
void initComputerRecord(); // A1 = the record, A0 = its opponent
void setUpTeam();
void chooseMatchKind();    // A6 = the human's record, A1 = the other front record
void buildRoute();         // A0 = the human's record
void chooseNextOpponent(); // A0 = the winner
void chooseFirstOpponent();
void setUpTeamRoute();
void nextTeamOpponent(); // A0 = the winner
void chooseStage();      // D0.b = slot, A0 = the human's record
void setStyles();
void setUpRound();       // round state 0
void setRoundWinCount(); // A0 = record, D1.b = count

// The human's record: record 0 when bit 0 of A5+0xAC is set, else record 1.
u32 humanRecordAddress();

} // namespace board
