#pragma once

#include "game/shell/default_graphics.h"
#include "port/sys/types.h"

#include <string>
#include <vector>

namespace board {

// The board's ROM images, as the game area loads them: the four graphics banks, the sound program
// and the samples. Each has an 8 MB buffer.
inline constexpr u32 kBoardImageCount = 6;
inline constexpr u32 kBoardImageSize = 0x800000;
extern const char* const kBoardImageTable[kBoardImageCount]; // "vqx7\bank0.bin" ...

// Reads the engine path `dataRoot`\`name` (just `name` when the root is empty) whole into `image`.
// False, with `error` saying why and `image` unchanged, when the file does not open or read, or is
// larger than the 8 MB buffer. The error names the file by its Linux path.
bool loadBoardImage(const std::string& dataRoot, const char* name, std::vector<u8>& image,
                    std::string& error);

// Reads the file at the Linux path `path` whole into `bytes`, when it is a file of at most `limit`
// bytes; its size is checked before anything is read. False, with `bytes` unchanged and `error`
// giving the path and the reason (the system's, for an open or read that fails).
bool readHostFile(const std::string& path, u64 limit, std::vector<u8>& bytes, std::string& error);

// Loads the four graphics banks from `dataRoot` and maps them. On failure none of them changes.
bool loadGraphicsBanks(const std::string& dataRoot, std::string& error);
// Maps the built-in default banks, built on first use and kept for the process.
void useDefaultGraphicsBanks(BankPictures pictures = BankPictures::Generated);
// Unmaps the four banks (they then draw nothing).
void unmapGraphicsBanks();

} // namespace board
