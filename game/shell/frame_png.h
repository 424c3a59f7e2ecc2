#pragma once

#include "game/shell/video_renderer.h"

#include <string>
#include <vector>

namespace board {

// Screenshots of the board's picture: the visible 384 x 224 window as an 8-bit RGBA PNG, each
// 5-bit component widened ((v << 3) | (v >> 2)), alpha 0 where nothing was drawn (pixel 0), so that
// the file keeps every pixel exactly. Paths are Linux paths. False, with `error`, on failure.
bool writeFramePng(const std::string& path, const FrameBuffer& frame, std::string& error);

// Reads such a PNG back into the frame buffer's form, row by row (384 x 224 values). Refuses a file
// of another size or colour type, or with a component that no 5-bit value widens to.
bool readFramePng(const std::string& path, std::vector<u16>& pixels, std::string& error);

} // namespace board
