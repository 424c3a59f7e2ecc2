/*
 * Holds the board's one memory block and zeroes it whole, registers included.
 */
#include "game/program/base/board_memory.h"

#include <cstring>

namespace board {

BoardMemory gBoardMemory;

void clearBoardMemory() {
    std::memset(gBoardMemory.bytes, 0, sizeof gBoardMemory.bytes);
}

} // namespace board
