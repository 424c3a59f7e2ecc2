#include "game/program/base/player_fields.h"
#include "game/program/base/record_access.h"
#include "game/program/chars2/chars2_shared.h"
#include "game/program/players/grabs.h"

namespace board {

void placeHeldOpponentByCue() {
    if (self8(PlayerField::kFrameWord) == 0)
        return positionOpponentAndSetFrame();
    positionOpponentAndSetFrameB();
}

} // namespace board
