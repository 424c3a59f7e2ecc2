#pragma once

namespace board {

// The game program's vertical-blank routine, once per board frame after the task dispatcher. It
// never gives up control and leaves the register file as it found it.
void verticalBlankInterrupt();

void resetVideoBasesIfRequested();
void sampleInputs();
void writeScrollRegisters();
void playCoinSounds();
void clearFrameFlag();

} // namespace board
