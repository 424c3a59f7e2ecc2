/*
 * Builds the sprite frames of the generated fighter pictures and chooses the pose for an animation
 * frame. commonPose maps table, number and frame to a pose, going through attackPose for the basic
 * attacks. writeFigureSprite then turns a pose into data: it picks the size nearest the body box
 * and places the picture on that box, adding a second piece that reaches to the attack box if
 * there is one. No state is kept between calls; the output goes into the converted data at the
 * caller's offset.
 */
#include "game/program/players/figure_sprites.h"

#include "game/program/base/converted_game_data.h"

#include <algorithm>

namespace board::figures {

namespace {

constexpr u16 kListOfPieces = 2; // the sprite kind whose pieces carry their own tile and attribute

// Width and height are stored minus one, each in four bits: 8 x 8 tiles with palette 3 gives
// 0x7703.
constexpr u16 entryAttribute(u32 widthTiles, u32 heightTiles, u8 palette) {
    return static_cast<u16>(((heightTiles - 1) << 12) | ((widthTiles - 1) << 8) | (palette & 0x1F));
}

// Relies on the light, medium and heavy poses of a posture being consecutive in Pose, so
// reordering the enum would break it.
Pose strengthPose(u32 strength, Pose light) {
    return static_cast<Pose>(static_cast<u32>(light) + strength % 3);
}

} // namespace

// The strict comparison leaves a tie with the smaller size: a height of 84 is 12 away from both 72
// and 96 and yields size 0.
u32 sizeForBody(const Box& body) {
    const u32 height = 2u * body.halfHeight;
    u32 best = 0;
    for (u32 s = 1; s < kSizeCount; ++s) {
        const auto distance = [&](u32 k) {
            return height > kStandingHeights[k] ? height - kStandingHeights[k] : kStandingHeights[k] - height;
        };
        if (distance(s) < distance(best))
            best = s;
    }
    return best;
}

u32 writeFigureSprite(u32 offset, Pose pose, const Box& body, const Box* attack, u8 palette) {
    const u16 pieces = attack != nullptr ? 2 : 1;
    // A 10-byte header comes first, then 4 bytes of tile and attribute per piece, then 4 bytes of
    // x and y per piece. That makes 18 bytes for one piece and 26 for two, which must match the
    // returned constants.
    const u32 items = offset + 10;
    const u32 offsets = items + 4u * pieces;
    writeConvertedWords(offset, {kListOfPieces, pieces, pieces - 1});
    writeConvertedLong(offset + 6, convertedDataAddress(offsets));

    // The body: the picture's bottom on the box's, its middle column on the box's middle.
    const s32 bottom = body.y - body.halfHeight;
    writeConvertedWords(items, {static_cast<s32>(figureCode(pose, sizeForBody(body))),
                                entryAttribute(kFigureTiles, kFigureTiles, palette)});
    // Box y grows upward and sprite y downward, hence the negation. A body at y 48 with half
    // height 48 has its bottom at 0, so the picture starts at -128.
    writeConvertedWords(
        offsets, {body.x - static_cast<s32>(kFigurePixels / 2), -bottom - static_cast<s32>(kFigurePixels)});
    if (attack == nullptr)
        return kSpriteBytes;

    // The reach: from the attack box's front edge back to the body's middle, on the box's middle row.
    const s32 front = attack->x - attack->halfWidth;
    const s32 shoulder = body.x;
    // Rounds up to whole tiles: a front at -60 and a shoulder at 0 give 75 / 16 = 4 tiles. The
    // clamp leaves at least the fist, and at most the 8 tiles the reach picture has.
    const u32 tiles = static_cast<u32>(std::clamp<s32>((shoulder - front + 15) / 16, 1, kFigureTiles));
    writeConvertedWords(items + 4, {static_cast<s32>(kReachCode), entryAttribute(tiles, 1, palette)});
    // Subtracting 8 centres the 16-pixel row on the attack box's middle.
    writeConvertedWords(offsets + 4, {front, -attack->y - 8});
    return kReachSpriteBytes;
}

// Airborne outranks crouching. Attack 7 on the ground while crouching gives 7 % 3 = 1, the medium
// crouch pose.
Pose attackPose(u32 number, bool crouching, bool airborne) {
    if (airborne)
        return strengthPose(number, Pose::lightAir);
    return strengthPose(number, crouching ? Pose::lightCrouch : Pose::lightStand);
}

Pose commonPose(u32 table, u32 number, u32 frame, u32 frames, bool attacking) {
    const bool last = frame + 1 >= frames;
    switch (table) {
    case 0:
        switch (number) {
        case 1:
        case 4:
        case 7:
        case 13:
        case 17:
            return Pose::crouch;
        case 2:
        case 3:
            return frame % 2 == 0 ? Pose::walkA : Pose::walkB;
        case 16:
            return Pose::crouch;
        case 18:
        case 19:
        case 20:
            // The attack test comes first, so an attacking last frame still shows the air attack;
            // a one-frame jump without an attack shows jumpDown.
            if (attacking)
                return Pose::mediumAir;
            return last ? Pose::jumpDown : Pose::jumpUp;
        case 21:
        case 22:
        case 23:
            return Pose::guardStand;
        case 24:
        case 25:
        case 26:
            return Pose::guardCrouch;
        case 28:
            return Pose::hitHigh;
        case 30:
        case 31:
            return Pose::rising;
        case 34:
        case 54:
            return Pose::intro;
        case 35:
        case 36:
        case 37:
        case 38:
        case 39:
            return Pose::win;
        case 40:
        case 41:
            return Pose::lose;
        case 42: // a grab that found nobody
            return Pose::throwing;
        case 48:
            return frame == 0 ? Pose::stand : Pose::heavyStand;
        case 49:
            return frame == 0 ? Pose::crouch : Pose::heavyCrouch;
        case 50:
            return Pose::heavyAir;
        default:
            return attacking ? Pose::mediumStand : Pose::stand;
        }
    case 1:
        if (number >= 6 && number <= 10)
            return Pose::guardStand;
        return attacking || frame > 0 ? Pose::heavyStand : Pose::stand;
    case 2:
        switch (number) {
        case 4:
        case 5:
        case 7:
        case 9:
            return Pose::hitLow;
        case 12:
        case 18:
            return Pose::guardStand;
        case 10:
        case 15:
            return Pose::guardCrouch;
        case 25: // getting up
            return Pose::rising;
        case 26: // dizziness after a knock-down
        case 43: // a crushed guard's stun: standing, crouching, in the air
        case 44:
        case 45:
            return Pose::dizzy;
        default:
            // The cases above have already taken 25, 26 and 43 to 45, so this range covers the
            // rest: 24 is knockedDown, 48 is hitHigh.
            if (number >= 19 && number <= 47)
                return Pose::knockedDown;
            return Pose::hitHigh;
        }
    default: {
        const bool crouching = number >= 6;
        // The first and last frames show the resting posture unless they attack. With four frames,
        // number 7 runs crouch, mediumCrouch, mediumCrouch, crouch.
        if (attacking || (!last && frame > 0))
            return attackPose(number, crouching, false);
        return crouching ? Pose::crouch : Pose::stand;
    }
    }
}

} // namespace board::figures
