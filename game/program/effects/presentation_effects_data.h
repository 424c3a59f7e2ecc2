#pragma once

#include "game/program/base/converted_game_data.h"

namespace board {

// The animations of the presentation's effect objects: the special battle's figures and banner
// (type 38), the attract scenes' objects (types 48 to 53) and the title pieces (type 55). A section
// of their own, after the props'.
inline constexpr u32 kPresentationEffectsDataSectionOffset = 0x32C000;
inline constexpr u32 kPresentationEffectsDataSectionSize = 0x3C00;

inline constexpr BoardAddress presentationEffectsData(u32 offset) {
    return convertedDataAddress(kPresentationEffectsDataSectionOffset + offset);
}

// Every table is a table of 16-bit offsets from its start to animations of 8-byte frames (the
// figure tables: 20-byte frames). The title's, the attract scenes' and the menu's frames show the
// generated pictures of title_pictures.h (their sprite frames at kPictureSprites); the rest are
// neutral (blank sprites, tile 0) but for the sprite counts and layouts the objects rely on.
struct PresentationEffectsData {
    static constexpr u32 kMenuPictureSets = 0x0000;          // 0x1D picture sets
    static constexpr u32 kTitleAnimations = 0x0800;          // 5 animations
    static constexpr u32 kTitleAppliedAnimations = 0x0900;   // 4 applied (palette) animations
    static constexpr u32 kLogoFrames = 0x0A00;               // the two logo sprite frames
    static constexpr u32 kPresentationPictureAnims = 0x1200; // 7 pictures
    static constexpr u32 kFigureAnimationsA = 0x1300;        // 0x2B animations, 20-byte frames
    static constexpr u32 kFigureAnimationsB = 0x1700;        // 0x21 animations, 20-byte frames
    static constexpr u32 kPresentationPartAnims = 0x1A00;    // 8 animations: the sticking part, the sparkle
    static constexpr u32 kAttractPictureSets = 0x1B00;       // 13 picture sets of 32 frames
    static constexpr u32 kApplyPictures = 0x2900;            // 1 applied animation
    static constexpr u32 kFrameAttachments = 0x2980;         // 32 longs by character slot, then the list
    static constexpr u32 kNeutralPaletteScript = 0x2A40;     // the applied frames' one-entry script
    static constexpr u32 kPictureSprites = 0x2A48;           // a centred frame a picture
    static constexpr u32 kNumberedPlates = 0x3100;           // 32 name plates, each with its number
    static constexpr u32 kEnd = 0x3600;
};
static_assert(PresentationEffectsData::kEnd <= kPresentationEffectsDataSectionSize);

inline constexpr u32 kMenuPictureSetCount = 0x1D;
inline constexpr u32 kMenuPictureSetFrames = 0x1A; // sets 0x13 and 0x14: the menu's frames 0..0x19
inline constexpr u32 kTitleAnimationCount = 5;
inline constexpr u32 kRollFrameCount = 4;
inline constexpr u32 kTitleAppliedAnimationCount = 4;
inline constexpr u32 kPresentationPictureCount = 7;
inline constexpr u32 kFigureAnimationCountA = 0x2B;
inline constexpr u32 kFigureAnimationCountB = 0x21;
inline constexpr u32 kPresentationPartCount = 8;
inline constexpr u32 kAttractPictureSetCount = 13;
inline constexpr u32 kAttractPictureSetFrames = 32;
// The sprites of the two logo frames (title variant 0 and 1).
inline constexpr u32 kLogoSpriteCount[2] = {192, 248};
// The attract pictures' frame word: its bytes exchanged, the period 0x100 of the wrapping bands.
inline constexpr u16 kAttractFrameWord = 0x0001;
// The palette row the neutral applied frames rewrite.
inline constexpr u16 kAppliedPaletteRow = 0x3F;

// Claims the section and installs its builder (registerEffectsData calls it).
bool registerPresentationEffectsData();

} // namespace board
