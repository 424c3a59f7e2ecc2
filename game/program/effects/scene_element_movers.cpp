// Type 79's movers, followers and spark emitters; and the take-over of a player's look, which the
// scene actors share.
#include "game/program/effects/scene_cast_local.h"

namespace board {

using namespace effects;

void copyPlayerLook() {
    const bool winner = (gCpu.D0 & 0xFF) == 1;
    const BoardAddress first = addressFromWord(wordAt(WorkRamGlobals::kWinner));
    const BoardAddress player = winner ? first : addressFromWord(wordAt(WorkRamGlobals::kLoser));
    setSelf16(Cast::kX, read16(player + Cast::kX));
    setSelf16(Cast::kY, read16(player + Cast::kY));
    setSelf8(Cast::kFacing, read8(player + Cast::kFacing));
    setSelf8(Cast::kSpriteAttributeOr2 + 1, read8(player + Cast::kSpriteAttributeOr2 + 1));
    setSelf8(Cast::kPaletteNumber, read8(player + Cast::kPaletteNumber));
    setSelf8(Cast::kCoordinateFrame, read8(player + Cast::kCoordinateFrame));
    setSelf16(Cast::kRowIndex, read16(player + Cast::kRowIndex));
    setSelf16(Cast::kFrameTimer, read16(player + Cast::kFrameTimer));
    setSelf16(Cast::kFrameWord, read16(player + Cast::kFrameWord));
    setSelf32(Cast::kFramePointer, read32(player + Cast::kFramePointer));
    setSelf8(Cast::kTakenFacing, read8(first + Cast::kFacing) ^ (winner ? 0 : 1));
    write8(player + Cast::kOnScreen, 0);
}

} // namespace board
