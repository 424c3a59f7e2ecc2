#pragma once

namespace board {

void recordTrails();

} // namespace board
