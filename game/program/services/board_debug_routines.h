#pragma once

namespace board {

// Rows of the game program's object-type routine tables for types that have no routine: each
// prints one line naming the object's (A6) type and subtype to the standard output and releases
// the object, into the EffectObject pool (debugPrintSetWord) or the LargeObject pool
// (debugPrintVramWord).
void debugPrintSetWord();
void debugPrintVramWord();

} // namespace board
