#pragma once

#include "port/sys/types.h"

namespace board::stagetiles {

// The generated stages' pictures. Every layer's map points at one catalogue of tile pictures,
// each drawn at the layer's tile size (8, 16 or 32 pixels); the stage's palette gives the colours,
// so the pictures are the same for every stage and the stages differ by their palettes and by
// where the maps put the pieces. Tile words are the catalogue index plus the layer's base below
// (the writers then add their own base: layer 2 0x6C00, layer 3 0x0B00).
inline constexpr u16 kLayer1Base = 0x1000;
inline constexpr u16 kLayer2Base = 0x0100;
inline constexpr u16 kLayer3Base = 0x0100;
inline constexpr u32 kTileCount = 256;

// The colours of a stage palette.
enum Colour : u8 {
    kOutline = 0,
    kSkyTop = 1, // 1-5: the sky from its top down to the horizon
    kSkyBottom = 5,
    kGlow = 6,   // the sun or moon
    kFar = 7,    // the skyline
    kFarLit = 8, // its lit windows
    kNear = 9,   // posts and rocks in front
    kFloor = 10, // the floor, with stripes in kFloorAlt
    kFloorAlt = 11,
    kHorizon = 12, // the floor's far edge
    kProp = 13,    // props, shaded in kPropShade
    kPropShade = 14,
    kClear = 15,
};

// A map's pixel rows: 256 a screen (a layer-2 or layer-3 square, a layer-1 block screen). At rest
// the picture shows rows 16-239; the fighters stand at row 216.
inline constexpr u32 kHorizonRow = 176;
inline constexpr u32 kSkylineTop = 96; // skyline tops lie in rows 96-159
inline constexpr u32 kSkylineRows = 64;

// The catalogue. A tile's picture depends on its kind and, for the kinds that show the sky or
// the floor, on the tile row it is made for: index = kind + tile row.
enum Kind : u32 {
    kSky = 0x00,      // + tile row: the sky's rows, opaque
    kSkyRoof = 0x20,  // + tile row: the sky above, a building's body in the lower half
    kRoof = 0x40,     // nothing above, a building's body in the lower half (a skyline in front)
    kBuilding = 0x41, // a building's body: kFar with lit windows
    kPost = 0x42,     // a post's shaft, 3/8 of the tile wide, centred
    kPostCap = 0x43,  // its top
    kRockLeft = 0x44, // a foreground shape's rounded top: its left end, middle and right end
    kRockTop = 0x45,
    kRockRight = 0x46,
    kRockFill = 0x47,
    kFloorRow = 0x48, // + tile row: the floor from the horizon down, striped, opaque
    kWidePost = 0x70, // + 0-3: a post two tiles wide: its left and right halves, then their top
    kCrate = 0x90,    // + 0-3: a 2 x 2 crate (left top, right top, left bottom, right bottom)
    kLamp = 0x94,     // + 0-1: a lamp's head and its pole
    kBunting = 0x96,  // a string of pennants across the tile's top
    // The flow's screens' backdrop (versus, ranking, presentation): + 0-15, a 4 x 4-tile picture
    // of nested diamonds, tile (n % 4, n / 4). Its colours are the low ramp of a screen palette:
    // 2 and 3 with rings of 5, and in the light form 4 and 5 with rings of 7.
    kBackdrop = 0xA0,
    kBackdropLight = 0xB0,
};
inline constexpr u32 kBackdropTiles = 16;

// The stages' scene objects draw 2 x 2-tile pieces whose first tile word is kScenePropTiles + n
// (n < 48), in a stage object palette (15-20, ramps from dark colour 1 to bright 14): the pieces
// share tiles with their neighbours, so each 16 x 16 tile there is a small prop of its own and a
// piece shows four of them stacked.
inline constexpr u16 kScenePropTiles = 0x0300;
inline constexpr u32 kScenePropPieces = 48;
// The last two pieces' lower right tiles are the ranking's rank cap and first digit (0x33F, 0x340),
// which keep their glyphs.
inline constexpr u32 kScenePropTileCount = 0x3F;

// The stages' tile scripts each write one cell, tile word kTileScriptCode + s (s < 16), over the
// floor of a layer-2 or layer-3 map; the layer tile animations alternate scripts 2n and 2n + 1.
// Their pictures are a floor cell with a puddle whose glint moves between the pair's two frames.
inline constexpr u16 kTileScriptCode = 0x0200;
inline constexpr u32 kTileScriptCount = 16;
// The map row those cells stand on, below the horizon.
inline constexpr u32 kTileScriptRow = 192;

} // namespace board::stagetiles
