#pragma once

namespace board {

// Installs every section of the game program's converted data (flow, services, display, game flow,
// fight bars, screens, presentation, players) for the next load. A section installed before is
// refused; the image keeps it.
void registerGameProgramData();

} // namespace board
