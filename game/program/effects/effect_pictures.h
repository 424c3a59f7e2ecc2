#pragma once

#include "game/program/base/converted_game_data.h"
#include "port/sys/types.h"

namespace board::effectpictures {

// The generated effect pictures: 4 x 4 tiles (64 x 64 pixels) each, centred on the effect's
// position, four to a band of four 16-tile rows from kCodeBase on, at the same codes in banks 0, 2
// and 3 (after the fighters' pictures, game/program/players/figure_sprites.h).
inline constexpr u32 kCodeBase = 0xF780;
inline constexpr u32 kTiles = 4;
inline constexpr u32 kPixels = 16 * kTiles;

// Three frames of a growing burst (a hit), a ring (a block), a flash (the knock-out) and a puff
// (dust), and two of a pulsing ball (a projectile).
enum class Effect : u8 {
    hitSpark0,
    hitSpark1,
    hitSpark2,
    blockSpark0,
    blockSpark1,
    blockSpark2,
    ball0,
    ball1,
    knockOut0,
    knockOut1,
    knockOut2,
    dust0,
    dust1,
    dust2,
    count
};
inline constexpr u32 kEffectCount = static_cast<u32>(Effect::count);

constexpr u32 effectCode(Effect effect) {
    const u32 index = static_cast<u32>(effect);
    return kCodeBase + (index / 4) * 16 * kTiles + (index % 4) * kTiles;
}
static_assert(effectCode(Effect::count) <= 0x10000);

// The pens the pictures use, of whatever palette the effect object shows them in: the figures'
// palettes give them as white, yellow, orange, light grey and the outline.
struct EffectPen {
    static constexpr u8 kEdge = 1;
    static constexpr u8 kWarm = 2;
    static constexpr u8 kBright = 6;
    static constexpr u8 kCore = 8;
    static constexpr u8 kDust = 12;
    static constexpr u8 kTransparent = 15;
};

// Bytes of an effect's sprite frame.
inline constexpr u32 kSpriteBytes = 18;

// Writes at the converted-data offset `offset` the sprite frame of `effect`: one piece centred on
// the position. Returns the bytes written.
inline u32 writeEffectSprite(u32 offset, Effect effect) {
    constexpr u16 kListOfPieces = 2;
    constexpr s32 kHalf = static_cast<s32>(kPixels / 2);
    writeConvertedWords(offset, {kListOfPieces, 1, 0});
    writeConvertedLong(offset + 6, convertedDataAddress(offset + 14));
    writeConvertedWords(offset + 10,
                        {static_cast<s32>(effectCode(effect)), ((kTiles - 1) << 12) | ((kTiles - 1) << 8)});
    writeConvertedWords(offset + 14, {-kHalf, -kHalf});
    return kSpriteBytes;
}

} // namespace board::effectpictures
