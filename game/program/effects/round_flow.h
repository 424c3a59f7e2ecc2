#pragma once

namespace board {

// The round-flow family: 8 RoundFlowObjects at A5+0x2C00 on pool 2, through which the in-game flow
// presents a round (announcers, round pieces, hit counters and labels). Flow and objects advance
// together through roundFlowPhase (WorkRamGlobals::kRoundFlowPhase).
void runRoundFlowObjects();     // every active record once, through RoundFlowTypeTable
void spawnRoundFlowObject();    // D0 & 6: 0 round start, 2 fight start, 4 round end, 6 conclusion
void spawnHitCounterDisplays(); // the two players' hit counters, at the fight start

// The four spawners of spawnRoundFlowObject; each makes nothing when too few records are free.
void spawnRoundStartObjects();
void spawnFightStartObjects();
void spawnRoundEndObjects();
void spawnRoundConclusionObjects();

// The type routines (A6 = the record).
void runRoundAnnouncer();    // type 0
void runRoundBannerPiece();  // type 1
void runHitCounterDisplay(); // type 2
void runComboFinishLabel();  // type 3
void runHitEventLabel();     // type 4

// Shared by the types (A6 = the record).
void countDownRoundFlowVoice(); // the announcer's voice on the run frame numbered by its first +7
void selectResultPlayer();      // A4 = the round's result player
// A6 = a hit counter, A4 = its player.
void finishCombo();              // the combo finish label and the series bonus
void awardHitCounterModeBonus(); // the points of a bonus-label mode
void spawnHitEventLabel();       // the event label of the player's event code, and its points

// Digit writers: tile words at A0, A0 advanced past them.
void writeBcdPairTiles();          // D0.b = a BCD byte
void writeFourDigitTiles();        // the tally's total
void writeCountByteTiles();        // the tally's best combo
void writePlayerCountTiles();      // A4's streak
void writeByteDigitTiles();        // the tally's time multiplier
void writeHundredsTiles();         // the tally's vitality bonus, times 100
void writeByteTenThousandsTiles(); // the straight bonus's high byte, times 10000
void writeSevenDigitTiles();       // A4's round points
void writeTimerTiles();            // the round-flow timer

} // namespace board
