#include "game/program/effects/stage_tiles.h"
#include "game/shell/default_graphics.h"
#include "game/shell/picture_tile.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace board::stagepictures {
namespace {

using namespace stagetiles;

u32 mix(u32 v) {
    v ^= v >> 16;
    v *= 0x7FEB352Du;
    v ^= v >> 15;
    return v;
}

// The sky from its top (colour 1) to the horizon (colour 5), bands dithered where they meet.
u8 skyColour(u32 x, u32 y) {
    const u32 span = kHorizonRow / (kSkyBottom - kSkyTop + 1);
    u32 band = y / span, inBand = y % span;
    if (inBand + 3 >= span && band < kSkyBottom - kSkyTop && ((x + y) & 1) != 0)
        ++band;
    return static_cast<u8>(kSkyTop + (band < 5 ? band : 4));
}

// A building's body: kFar with windows, some lit. Small tiles keep a plain grid; larger ones set
// their window columns unevenly, so that a building's front does not repeat every few pixels and a
// layer's scroll reads in it.
u8 buildingColour(u32 s, u32 x, u32 y) {
    if (s < 16) {
        const u32 wx = x % 4, wy = y % 4;
        if (wx == 0 || wy == 0 || wx > 2 || wy > 2)
            return kFar;
        return (mix(x / 4 * 31 + y / 4) & 3) == 0 ? kFarLit : kOutline;
    }
    static constexpr u8 kColumns[4][2] = {{2, 5}, {9, 11}, {15, 19}, {24, 27}}; // of 32
    const u32 wy = y % 8, cx = x * 32 / s;
    if (wy < 2 || wy > 5)
        return kFar;
    for (u32 c = 0; c < 4; ++c)
        if (cx >= kColumns[c][0] && cx < kColumns[c][1])
            return (mix(c * 31 + y / 8 * 7) & 1) == 0 ? kFarLit : kOutline;
    return kFar;
}

// Floor stripes widen toward the viewer; seams at the tile's left edge show it scroll.
u8 floorColour(u32 x, u32 y) {
    if (y < kHorizonRow)
        return kClear;
    const u32 d = y - kHorizonRow;
    if (d < 2)
        return kHorizon;
    static constexpr u32 kBands[] = {6, 12, 20, 30, 42, 56, 72, 90};
    u32 band = 0;
    while (band < 8 && d >= kBands[band])
        ++band;
    if (x == 0 && d >= 6)
        return kOutline;
    return (band & 1) != 0 ? kFloorAlt : kFloor;
}

// A shape's pixel with a one-pixel outline where it meets what is around it.
template <typename Inside> u8 outlined(Inside inside, s32 x, s32 y, u8 colour) {
    if (!inside(x, y))
        return kClear;
    for (const auto& [dx, dy] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}})
        if (!inside(x + dx, y + dy))
            return kOutline;
    return colour;
}

// Nested diamonds over 4 x 4 tiles: bands of two colours, each ring's edge a third.
u8 backdropColour(u32 piece, bool light, u32 s, u32 x, u32 y) {
    const s32 m = 4 * static_cast<s32>(s);
    const s32 px = static_cast<s32>(piece % 4 * s + x), py = static_cast<s32>(piece / 4 * s + y);
    const s32 d = std::abs(2 * px + 1 - m) + std::abs(2 * py + 1 - m); // 2 .. 2m
    const s32 band = m / 4;
    const u8 base = light ? 4 : 2;
    if (d % band < 2)
        return static_cast<u8>(base + 3);
    return static_cast<u8>(base + (d / band) % 2);
}

u8 pictureColour(u32 index, u32 s, u32 x, u32 y) {
    if (index >= kBackdrop && index < kBackdrop + kBackdropTiles)
        return backdropColour(index - kBackdrop, false, s, x, y);
    if (index >= kBackdropLight && index < kBackdropLight + kBackdropTiles)
        return backdropColour(index - kBackdropLight, true, s, x, y);
    const s32 sx = static_cast<s32>(x), sy = static_cast<s32>(y), ss = static_cast<s32>(s);
    if (index < kSkyRoof)
        return skyColour(x, (index - kSky) * s + y);
    if (index < kRoof)
        return y < s / 2 ? skyColour(x, (index - kSkyRoof) * s + y) : buildingColour(s, x, y);
    if (index >= kFloorRow && index < kCrate)
        return floorColour(x, (index - kFloorRow) * s + y);
    switch (index) {
    case kRoof:
        return y < s / 2 ? static_cast<u8>(kClear) : buildingColour(s, x, y);
    case kBuilding:
        return buildingColour(s, x, y);
    case kPost:
    case kPostCap: {
        const bool cap = index == kPostCap;
        return outlined(
            [&](s32 px, s32 py) {
                if (py < 0 || py >= ss)
                    return !cap && px >= 5 * ss / 16 && px < 11 * ss / 16;
                if (cap && py < ss / 8)
                    return false;
                if (cap && py < 3 * ss / 8)
                    return px >= ss / 4 && px < 3 * ss / 4;
                return px >= 5 * ss / 16 && px < 11 * ss / 16;
            },
            sx, sy, kNear);
    }
    case kRockLeft:
    case kRockTop:
    case kRockRight:
    case kRockFill:
        return outlined(
            [&](s32 px, s32 py) {
                if (px < 0 || px >= ss)
                    return index == kRockTop || index == kRockFill ||
                           (index == kRockLeft ? px >= ss : px < 0);
                if (py >= ss)
                    return true;
                if (py < 0)
                    return index == kRockFill;
                const s32 r = ss - ss / 8;
                if (index == kRockLeft)
                    return (px - ss) * (px - ss) + (py - ss) * (py - ss) <= r * r;
                if (index == kRockRight)
                    return px * px + (py - ss) * (py - ss) <= r * r;
                return index == kRockFill || py >= ss / 8 + (px * 7 / ss) % 2;
            },
            sx, sy, kNear);
    default:
        break;
    }
    if (index >= kWidePost && index < kWidePost + 4) {
        const bool right = (index - kWidePost) % 2 != 0, cap = index >= kWidePost + 2;
        const u32 px = right ? s + x : x; // across the post's two tiles
        if (cap && y < s / 4)
            return kClear;
        const u32 inset = cap && y < s / 2 ? 0 : s / 4;
        if (px < inset || px >= 2 * s - inset)
            return kClear;
        if (px == inset || px == 2 * s - 1 - inset || (cap && (y == s / 4 || y == s / 2 - 1)))
            return kOutline;
        return px < s / 2 + inset ? kPropShade : kNear;
    }
    if (index >= kCrate && index < kCrate + 4) {
        const u32 cx = (index - kCrate) % 2 * s + x, cy = (index - kCrate) / 2 * s + y;
        const u32 edge = s / 8;
        if (cx < 1 || cy < 1 || cx >= 2 * s - 1 || cy >= 2 * s - 1)
            return kOutline;
        if (cx <= edge || cy <= edge || cx >= 2 * s - 1 - edge || cy >= 2 * s - 1 - edge)
            return kPropShade;
        const u32 d = cx > cy ? cx - cy : cy - cx;
        return d <= edge / 2 + 1 ? kPropShade : kProp;
    }
    if (index == kLamp) {
        const s32 c = ss / 2, r = ss / 3;
        const s32 d = (sx - c) * (sx - c) + (sy - c) * (sy - c);
        return d <= r * r ? kGlow : d <= (r + 1) * (r + 1) ? kOutline : kClear;
    }
    if (index == kLamp + 1)
        return x >= 7 * s / 16 && x < 9 * s / 16 + (s < 16 ? 1 : 0) ? kPropShade : kClear;
    if (index == kBunting) {
        const u32 rope = s / 8 + (x < s / 2 ? x : s - x) / 8;
        if (y == rope)
            return kOutline;
        const u32 px = x % (s / 2);
        const u32 depth = s / 2 - px;
        if (y > rope && y < rope + depth && px < s / 2 - 1)
            return (x / (s / 2)) % 2 == 0 ? kProp : kHorizon;
        return kClear;
    }
    return kClear;
}

void drawCatalogue(u8* bank, u32 firstCode, u32 size) {
    for (u32 index = 0; index < kTileCount; ++index) {
        const u32 code = firstCode + index;
        const PictureTile t = size == 8    ? PictureTile::layer1(bank, code)
                              : size == 16 ? PictureTile::sprite(bank, code)
                                           : PictureTile::layer3(bank, code);
        t.clear();
        for (u32 y = 0; y < size; ++y)
            for (u32 x = 0; x < size; ++x)
                t.set(x, y, pictureColour(index, size, x, y));
    }
}

// A tile script's cell, `size` pixels square: the floor as the catalogue draws it on the cell's row,
// with a puddle reflecting the sky near the horizon and the glow's glint on it, a quarter of the
// puddle left in a pair's first frame and right in its second; the pairs set the glint a row apart.
u8 tileScriptColour(u32 script, u32 size, u32 x, u32 y) {
    const s32 s = static_cast<s32>(size), px = static_cast<s32>(x), py = static_cast<s32>(y);
    const s32 cx = s / 2, cy = s / 2 + s / 8, rx = 3 * s / 8, ry = s / 4;
    const s32 dx = px - cx, dy = py - cy;
    const s32 e = dx * dx * ry * ry + dy * dy * rx * rx, r2 = rx * rx * ry * ry;
    if (e > r2)
        return floorColour(x, kTileScriptRow + y);
    const s32 gx = cx + ((script & 1) != 0 ? rx / 2 : -rx / 2);
    const s32 gy = cy - ry / 2 + static_cast<s32>(script / 2 % 3);
    const s32 g = std::max(1, s / 16);
    if (px >= gx - g && px < gx + g && py >= gy - g / 2 && py <= gy + g / 2)
        return kGlow;
    // The rim a pixel wide in the far floor's shade, the water the sky's lowest band.
    const s32 ix = rx - 1, iy = ry - 1;
    return dx * dx * iy * iy + dy * dy * ix * ix > ix * ix * iy * iy ? kHorizon : kSkyBottom;
}

void drawTileScriptCells(u8* bank) {
    for (u32 script = 0; script < kTileScriptCount; ++script)
        for (const auto& [size, code] : {std::pair{16u, 0x6C00u}, {32u, 0x0B00u}}) {
            const PictureTile t = size == 16 ? PictureTile::sprite(bank, code + kTileScriptCode + script)
                                             : PictureTile::layer3(bank, code + kTileScriptCode + script);
            for (u32 y = 0; y < size; ++y)
                for (u32 x = 0; x < size; ++x)
                    t.set(x, y, tileScriptColour(script, size, x, y));
        }
}

// A scene prop, 16 x 16, by kind: a crate, a barrel, a lantern on its hook and a potted bush; in
// the ramp of a stage object palette (1 darkest, 14 brightest).
u8 scenePropColour(u32 kind, s32 x, s32 y) {
    constexpr u8 kEdge = 1, kDark = 5, kBody = 9, kLight = 13;
    const auto edged = [&](auto inside, u8 body) {
        if (!inside(x, y))
            return u8{kClear};
        for (const auto& [dx, dy] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}})
            if (!inside(x + dx, y + dy))
                return kEdge;
        return body;
    };
    switch (kind) {
    case 0: // a crate: planks round a cross brace
        return edged([](s32 px, s32 py) { return px >= 1 && px < 15 && py >= 2 && py < 16; },
                     x < 3 || x > 12 || y < 4 || y > 13 || x - 1 == y - 2 || x - 1 == 15 - y ? kDark : kBody);
    case 1: // a barrel: bulging staves, two hoops, a lit side
        return edged(
            [](s32 px, s32 py) {
                const s32 bulge = py < 4 || py > 12 ? 1 : 0;
                return py >= 1 && py < 16 && px >= 2 + bulge && px < 14 - bulge;
            },
            y == 4 || y == 12 ? kDark
            : x < 6           ? kLight
                              : kBody);
    case 2: // a lantern: its hook, a frame and a glowing pane
        if (x == 7 && y < 4)
            return kEdge;
        return edged([](s32 px, s32 py) { return py >= 4 && py < 15 && px >= 4 && px < 12; },
                     x >= 6 && x < 10 && y >= 7 && y < 12 ? kLight : kDark);
    default: // a bush in a pot
        if (y >= 11)
            return edged(
                [](s32 px, s32 py) {
                    return py >= 11 && py < 16 && px >= 4 + (py - 11) / 2 && px < 12 - (py - 11) / 2;
                },
                kDark);
        return edged(
            [](s32 px, s32 py) {
                return py < 11 && ((px - 8) * (px - 8) + (py - 6) * (py - 6) <= 30 ||
                                   (px - 4) * (px - 4) + (py - 8) * (py - 8) <= 10 ||
                                   (px - 12) * (px - 12) + (py - 8) * (py - 8) <= 10);
            },
            (x + 2 * y) % 5 == 0 ? kLight : kBody);
    }
}

void drawSceneProps(u8* bank) {
    for (u32 n = 0; n < kScenePropTileCount; ++n) {
        const PictureTile t = PictureTile::sprite(bank, 0x6C00 + kScenePropTiles + n);
        for (u32 y = 0; y < 16; ++y)
            for (u32 x = 0; x < 16; ++x)
                t.set(x, y, scenePropColour(n % 4, static_cast<s32>(x), static_cast<s32>(y)));
    }
}

} // namespace

void drawStagePictures(u8* bank) {
    drawCatalogue(bank, kLayer1Base, 8);
    drawCatalogue(bank, 0x6C00 + kLayer2Base, 16);
    drawCatalogue(bank, 0x0B00 + kLayer3Base, 32);
    drawSceneProps(bank);
    drawTileScriptCells(bank);
}

} // namespace board::stagepictures
