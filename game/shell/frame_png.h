#pragma once

#include "game/shell/video_renderer.h"

#include <string>
#include <vector>

namespace board {

// Screenshots of the board's picture as the screen shows it: the visible 384 x 224 window as an
// opaque 8-bit RGBA PNG, each 5-bit component widened ((v << 3) | (v >> 2)); where nothing was
// drawn (pixel 0) the screen is black, and so is the picture. Paths are Linux paths. False, with
// `error`, on failure.
bool writeFramePng(const std::string& path, const FrameBuffer& frame, std::string& error);

// Reads such a PNG back, row by row (384 x 224 values), each pixel in the frame buffer's form of a
// shown colour (bit 15 set: black is 0x8000, whether drawn or not). Refuses a file of another size
// or colour type, one that is not opaque, or one with a component no 5-bit value widens to.
bool readFramePng(const std::string& path, std::vector<u16>& pixels, std::string& error);

} // namespace board
