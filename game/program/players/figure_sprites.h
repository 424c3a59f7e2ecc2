#pragma once

#include "game/program/effects/effect_pictures.h"
#include "game/program/effects/title_pictures.h"
#include "port/sys/types.h"

namespace board::figures {

// The generated fighter pictures. All four banks hold them at the same sprite codes, from 0xE000
// on, so a frame draws whichever of them its object's sprite attribute picks. In bank 1 the codes
// 0xE800-0xEB7F are the fight bars' pieces (faces, name plates, caps, fills: their tile words
// 0x7C00-0x7F7F), so the pictures leave those seven bands out.
//
// A figure picture is 8 x 8 tiles (128 x 128 pixels) facing the front of facing 0 (toward
// negative x), its feet on the bottom row and its middle at pixel column 64; two pictures share a
// band of eight 16-tile rows. The reach is one row of 8 tiles: a fist on the first tile, the arm
// on the others, so an entry n tiles wide is a fist and n - 1 tiles of arm.
inline constexpr u32 kPictureCodeBase = 0xE000;
inline constexpr u32 kFigureTiles = 8;
inline constexpr u32 kFigurePixels = 16 * kFigureTiles;
inline constexpr u32 kBandTiles = 16 * kFigureTiles;
inline constexpr u32 kBarPiecesCode = 0xE800;
inline constexpr u32 kBarPiecesEnd = 0xEB80;
inline constexpr u32 kBarPiecesBands = (kBarPiecesEnd - kBarPiecesCode) / kBandTiles;
static_assert(titlepictures::kCodeEnd <= kPictureCodeBase, "the title's pictures come before");

// The poses the player core and the characters reach.
enum class Pose : u8 {
    stand,
    walkA,
    walkB,
    crouch,
    jumpUp,
    jumpDown,
    guardStand,
    guardCrouch,
    lightStand,
    mediumStand,
    heavyStand,
    lightCrouch,
    mediumCrouch,
    heavyCrouch,
    lightAir,
    mediumAir,
    heavyAir,
    throwing,
    hitHigh,
    hitLow,
    knockedDown,
    rising,
    dizzy,
    win,
    lose,
    intro,
    count
};
inline constexpr u32 kPoseCount = static_cast<u32>(Pose::count);

// The figure's standing height by size, chosen from a frame's body box.
inline constexpr u32 kSizeCount = 3;
inline constexpr u16 kStandingHeights[kSizeCount] = {72, 96, 120};

constexpr u32 figureCode(Pose pose, u32 size) {
    const u32 index = static_cast<u32>(pose) * kSizeCount + size;
    u32 band = index / 2;
    if (kPictureCodeBase + band * kBandTiles >= kBarPiecesCode)
        band += kBarPiecesBands;
    return kPictureCodeBase + band * kBandTiles + (index % 2) * kFigureTiles;
}
static_assert((kBarPiecesCode - kPictureCodeBase) % kBandTiles == 0 &&
              (kBarPiecesEnd - kBarPiecesCode) % kBandTiles == 0);
inline constexpr u32 kFigureCodeEnd = figureCode(Pose::count, 0);
inline constexpr u32 kReachCode = (kFigureCodeEnd + 15) & ~15u;
static_assert(kReachCode + 16 <= effectpictures::kCodeBase, "the effects' pictures follow");

// The colours of a figure picture, pens of the slot's first palette (15 is transparent).
struct Pen {
    static constexpr u8 kOutline = 1;
    static constexpr u8 kSkin = 2;
    static constexpr u8 kMain = 3;
    static constexpr u8 kShade = 4;
    static constexpr u8 kLegs = 5;
    static constexpr u8 kBelt = 6;
    static constexpr u8 kHair = 7;
    static constexpr u8 kGlove = 8;
    static constexpr u8 kTransparent = 15;
};

// A box as the box tables hold it: centre offset from the position (x for facing 0, y up) and
// half sizes.
struct Box {
    s16 x;
    s16 y;
    u16 halfWidth;
    u16 halfHeight;
};

constexpr bool isAttackPose(Pose pose) {
    return (pose >= Pose::lightStand && pose <= Pose::heavyAir) || pose == Pose::throwing;
}

// The size whose standing height is nearest a body box's height.
u32 sizeForBody(const Box& body);

// Bytes of a figure's sprite frame, with the reach to an attack box or without.
inline constexpr u32 kSpriteBytes = 18;
inline constexpr u32 kReachSpriteBytes = 26;

// Writes at the converted-data offset `offset` the sprite frame of `pose`: the picture sized from
// `body`, its feet on the body box's bottom, its middle on the box's; with `attack`, the reach as
// well, its fist on the attack box's front edge, so what draws is what the hit pass tests.
// `palette` is the entry's palette (added to the player's). Returns the bytes written.
u32 writeFigureSprite(u32 offset, Pose pose, const Box& body, const Box* attack, u8 palette = 0);

// The rule for the animations of the common tables: frame `frame` of `frames` of animation
// `number` of table `table` (0: the common actions, 1: the moves, 2: the damaged and held body,
// 3: the attacks); `attacking` when the frame carries an attack.
Pose commonPose(u32 table, u32 number, u32 frame, u32 frames, bool attacking);
// The attack pose of a frame of the basic attack `number` of table 3, by its strength and posture.
Pose attackPose(u32 number, bool crouching, bool airborne);

} // namespace board::figures
