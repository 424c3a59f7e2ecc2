#pragma once

namespace board {

// A6 = object: D0 = its frame byte, A3 = the coordinate frame block it names.
void getObjectFrameBlock();
// As above; for frame 8 with a row index not 0 also D0.w = that row's scroll correction, else D0 = 0.
void getObjectFrameAndRowScroll();

} // namespace board
