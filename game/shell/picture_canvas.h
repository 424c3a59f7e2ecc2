#pragma once

#include "port/sys/types.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

// The drawing of the generated sprite pictures: pens on a canvas, stored as 16x16 tiles.
namespace board::pictures {

inline constexpr u8 kOutline = 1;
inline constexpr u8 kTransparent = 15;

struct Point {
    float x, y;
};

// A picture being drawn: w x h pixels of pens.
template <u32 W, u32 H> struct Canvas {
    std::array<u8, W * H> pens;

    Canvas() { pens.fill(kTransparent); }
    u8& at(u32 x, u32 y) { return pens[y * W + x]; }
    void dot(s32 x, s32 y, u8 pen) {
        if (x >= 0 && y >= 0 && x < static_cast<s32>(W) && y < static_cast<s32>(H))
            at(static_cast<u32>(x), static_cast<u32>(y)) = pen;
    }
    void disc(float cx, float cy, float r, u8 pen) {
        for (s32 y = static_cast<s32>(cy - r - 1); y <= static_cast<s32>(cy + r + 1); ++y)
            for (s32 x = static_cast<s32>(cx - r - 1); x <= static_cast<s32>(cx + r + 1); ++x)
                if ((x + 0.5f - cx) * (x + 0.5f - cx) + (y + 0.5f - cy) * (y + 0.5f - cy) <= r * r)
                    dot(x, y, pen);
    }
    // A thick segment: discs along it.
    void limb(Point a, Point b, float r, u8 pen) {
        const float length = std::hypot(b.x - a.x, b.y - a.y);
        const s32 steps = std::max(1, static_cast<s32>(length * 2));
        for (s32 i = 0; i <= steps; ++i) {
            const float t = static_cast<float>(i) / static_cast<float>(steps);
            disc(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, r, pen);
        }
    }
    // Pen 1 around every drawn pixel, so the figure reads against any stage.
    void outline() {
        const std::array<u8, W* H> drawn = pens;
        for (u32 y = 0; y < H; ++y)
            for (u32 x = 0; x < W; ++x) {
                if (drawn[y * W + x] != kTransparent)
                    continue;
                bool edge = false;
                for (s32 dy = -1; dy <= 1 && !edge; ++dy)
                    for (s32 dx = -1; dx <= 1 && !edge; ++dx) {
                        const s32 nx = static_cast<s32>(x) + dx, ny = static_cast<s32>(y) + dy;
                        edge = nx >= 0 && ny >= 0 && nx < static_cast<s32>(W) && ny < static_cast<s32>(H) &&
                               drawn[static_cast<u32>(ny) * W + static_cast<u32>(nx)] != kTransparent;
                    }
                if (edge)
                    at(x, y) = kOutline;
            }
    }
    // Copies the picture into the bank's 16x16 tiles from `code` on (16 tiles a row).
    void store(u8* bank, u32 code) const {
        for (u32 y = 0; y < H; ++y)
            for (u32 x = 0; x < W; x += 2) {
                const u32 tile = code + x / 16 + (y / 16) * 16;
                u8* row = bank + static_cast<size_t>(tile & 0xFFFF) * 128 + (y % 16) * 8;
                row[(x % 16) / 2] = static_cast<u8>(pens[y * W + x] | pens[y * W + x + 1] << 4);
            }
    }
};

} // namespace board::pictures
