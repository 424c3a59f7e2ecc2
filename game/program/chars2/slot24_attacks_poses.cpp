#include "game/program/chars1/character_shared.h"
#include "game/program/chars2/chars2_shared.h"

namespace board {

// The hop attack's lift-off: the generic block's step of the same work under slot 24's name.
void slot24LeaveGroundWhenEventClear() {
    waitFrameEventThenAirborne();
}

} // namespace board
