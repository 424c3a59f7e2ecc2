#pragma once

// 8-bit RGBA PNG files, the one picture format the programs write and read back (screenshots,
// golden pictures). Paths are Linux paths. False, with `error`, on failure.

#include "port/sys/types.h"

#include <string>
#include <vector>

namespace port::gpu {

// `rgba` holds width x height pixels of four bytes (red, green, blue, alpha), row after row.
bool writeRgbaPng(const std::string& path, u32 width, u32 height, const u8* rgba, std::string& error);
// Reads a non-interlaced 8-bit RGBA PNG of 1 to 16384 pixels a side into the same form.
bool readRgbaPng(const std::string& path, u32& width, u32& height, std::vector<u8>& rgba, std::string& error);

} // namespace port::gpu
