#pragma once

#include "port/sys/types.h"

namespace board {

// Palette brightness: A1 = the first palette, D7.w = palettes - 1; A1 ends past the last one.
void orPalettes();   // long |= D6
void maskPalettes(); // long = (long & D5) | D6
void andPalettes();  // long &= D6
void setFullBrightness();
void dimPalettesKeep29to31();
void dimPalettesKeep30to31();
void dimForPostMatch();
void darkenBackgroundPalettes(); // AND D6

void dimForSuperMove();
void darkenForSuperMove();
void runBackdropFlash();
void setBackdropColour();         // D0.w
void setLayerOverrideForSide();   // A6
void clearLayerOverrideForSide(); // A6
void hideAllRecords();
void showAllRecords();
void recordTrails();
void newPressSide0(); // D0.w |= the side's new presses
void newPressSide1();
void newPressInPlay();
void newPressHuman();
void anyNewPress();
void newStartPressHuman();
void selectCountdownSide(); // A0 = the record whose countdown is shown
void latchStartButtonCodes();
void latchStartButtonCode(); // A0 = record 0 or 1
void setWinnerTheme();       // D0 = slot
void showCaptionText();      // D0 = caption number
void startWinQuote();
void runStoryText();
void runGenericRoundEndPose(); // A6

} // namespace board
