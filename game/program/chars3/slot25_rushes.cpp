#include "game/program/chars1/chars1_local.h"
#include "game/program/chars1/generic_local.h"
#include "game/program/chars3/slot25_character.h"

namespace board {

void slot25KnockBack() {
    using S25 = Slot25Field;
    using generic::fixed;
    setSelf8(S25::kKnockedBack, 1);
    setSelf32(S25::kVelX, fixed(-2.0));
    setSelf32(S25::kAccelX, 0);
    setSelf32(S25::kVelY, fixed(10.0));
    setSelf32(S25::kAccelY, fixed(-0.5));
    setSelf16(S25::kPosX, 0);
    setSelf16(S25::kPosY, 0);
}

} // namespace board
