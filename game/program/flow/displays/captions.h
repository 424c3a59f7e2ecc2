#pragma once

namespace board {

void showCaptionText(); // D0 = caption number
void startWinQuote();
void runStoryText();

} // namespace board
