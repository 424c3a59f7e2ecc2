/*
 * Converts between the frame buffer's 15-bit pixels and RGBA PNG files. Writing widens each
 * component to 8 bits, and reading accepts only what that widening can produce, so a shown colour
 * survives the round trip unchanged.
 */
#include "game/shell/frame_png.h"

#include "port/gpu/png_file.h"

#include <string>
#include <vector>

namespace board {
namespace {

// Repeats the top bits at the bottom so that the range is filled: 31 gives 255 and 16 gives 132.
// Shifting right by 3 gets the value back.
u8 widen(u32 v) {
    return static_cast<u8>((v << 3) | (v >> 2));
}

} // namespace

bool writeFramePng(const std::string& path, const FrameBuffer& frame, std::string& error) {
    std::vector<u8> rgba(kVisibleWidth * kVisibleHeight * 4);
    for (u32 y = 0; y < kVisibleHeight; ++y) {
        for (u32 x = 0; x < kVisibleWidth; ++x) {
            const u16 p = frame.pixels[kVisibleTop + y][kVisibleLeft + x];
            u8* out = &rgba[(y * kVisibleWidth + x) * 4];
            out[0] = widen((p >> 10) & 31);
            out[1] = widen((p >> 5) & 31);
            out[2] = widen(p & 31);
            out[3] = 255;
        }
    }
    return port::gpu::writeRgbaPng(path, kVisibleWidth, kVisibleHeight, rgba.data(), error);
}

bool readFramePng(const std::string& path, std::vector<u16>& pixels, std::string& error) {
    u32 width = 0, height = 0;
    std::vector<u8> rgba;
    if (!port::gpu::readRgbaPng(path, width, height, rgba, error))
        return false;
    if (width != kVisibleWidth || height != kVisibleHeight) {
        error = path + ": not a 384 x 224 RGBA picture";
        return false;
    }
    std::vector<u16> out(kVisibleWidth * kVisibleHeight);
    for (size_t i = 0; i < out.size(); ++i) {
        const u8* p = &rgba[i * 4];
        const u32 r = p[0] >> 3, g = p[1] >> 3, b = p[2] >> 3;
        // Narrowing and widening again must give the same byte: 130 narrows to 16, which widens to
        // 132, so it is refused.
        if (p[3] != 255 || widen(r) != p[0] || widen(g) != p[1] || widen(b) != p[2]) {
            error = path + ": pixel " + std::to_string(i) + " is no board colour";
            return false;
        }
        out[i] = static_cast<u16>(0x8000 | r << 10 | g << 5 | b);
    }
    // Handed over only after the last pixel has passed; on failure the caller's vector is
    // unchanged.
    pixels = std::move(out);
    return true;
}

} // namespace board
