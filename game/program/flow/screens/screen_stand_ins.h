#pragma once

namespace board {

// Stand-ins for the effects and tile screens that the select and pre-match screens wait on, each
// replaced by its owner.

// The select objects report their panels ready: A5+0x16 = 3.
void raiseSelectPanelsStandIn();

} // namespace board
