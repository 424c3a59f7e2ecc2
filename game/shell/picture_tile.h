#pragma once

#include "port/sys/types.h"

#include <cstring>

namespace board {

// One square tile of a graphics bank: `size` x `size` pixels of 4 bits, `size` / 2 bytes a row
// (8x8 tiles keep 8 bytes a row, the last 4 unused), the low nibble on the left. Colour 15 is
// transparent everywhere.
struct PictureTile {
    u8* bytes;
    u32 size;
    u32 rowBytes;

    static PictureTile layer1(u8* bank, u32 code) { return {bank + static_cast<size_t>(code) * 64, 8, 8}; }
    static PictureTile sprite(u8* bank, u32 code) { return {bank + static_cast<size_t>(code) * 128, 16, 8}; }
    static PictureTile layer3(u8* bank, u32 code) { return {bank + static_cast<size_t>(code) * 512, 32, 16}; }

    void clear(u8 colour = 15) const {
        for (u32 y = 0; y < size; ++y)
            std::memset(bytes + y * rowBytes, colour * 17, rowBytes);
    }
    void set(u32 x, u32 y, u8 colour) const {
        u8& b = bytes[y * rowBytes + x / 2];
        b = (x & 1) ? static_cast<u8>((b & 0x0F) | colour << 4) : static_cast<u8>((b & 0xF0) | colour);
    }
    u8 at(u32 x, u32 y) const {
        const u8 b = bytes[y * rowBytes + x / 2];
        return (x & 1) ? b >> 4 : b & 15;
    }
};

} // namespace board
