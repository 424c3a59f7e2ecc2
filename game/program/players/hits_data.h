#pragma once

#include "port/sys/types.h"

namespace board {

// Writes the hit system's tables into the players' section (the data builder calls it).
void writeHitTables();
// Writes the damage mode's tables and the guard rows of CharacterTables.
void writeDamageTables();
// Writes the tables of the throw and recovery modes.
void writeThrowTables();

// Reads of the damage tables by row and column. A column past the table's 128 (a byte sum that
// grew past 127) takes the table's own rule instead of reading into the next row.
u8 increaseTableAt(u32 row, u32 column);
u8 reductionTableAt(u32 row, u32 column);

} // namespace board
