#pragma once

#include "port/sys/types.h"

#include <bit>

// One code of the conversion table. The layout is fixed at 16 bytes.
struct ShiftJisUtf8Entry {
    u8 lead;        // Shift-JIS lead byte, 0 for a single-byte code
    u8 second;      // Shift-JIS second byte, or the single byte
    u16 codePoint;  // 0 when the code has no character
    u8 utf8[4];     // the character's UTF-8 bytes, zero-filled
    u32 utf8Length; // 0 when the code has no character
    u32 reserved;   // always 0
};
static_assert(sizeof(ShiftJisUtf8Entry) == 16);
static_assert(std::endian::native == std::endian::little, "the code point is stored little-endian");

// Code page 932 without the user-defined area (lead bytes 0xF0-0xF9), sorted by code: first the
// 255 single-byte codes 0x01-0xFF, then the 7724 double-byte codes.
inline constexpr int kShiftJisUtf8SingleByteCount = 255;
inline constexpr int kShiftJisUtf8TableSize = 7979;
extern const ShiftJisUtf8Entry ShiftJisUtf8Table[kShiftJisUtf8TableSize];

// Table positions of every entry with a character, sorted by (UTF-8 length, UTF-8 bytes) and then
// by position, so the first match of a binary search is the character's lowest code.
inline constexpr int kShiftJisUtf8ReverseIndexSize = 7914;
extern const u16 ShiftJisUtf8ReverseIndex[kShiftJisUtf8ReverseIndexSize];
