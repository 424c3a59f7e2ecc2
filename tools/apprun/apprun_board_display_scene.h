#pragma once

// The "board-display" scene of apprun: the game's picture path over a generated board. A frame
// buffer of the scene's own holds a moving pattern in the board's pixel format (boardDisplayPixel,
// pattern F at frame F); the board's display unit uVBD copies its visible rows into one of its two
// textures each frame and draws that texture into the screen target ("Varika\rtt_sd" at 640 x 480,
// "Varika\rtt_hd" at 1280 x 768), which an image-plane filter shows through the colour correction
// with the game's gamma, as the game area sets it up. uSide fills the 160-pixel bars of the
// 1280 x 768 screen with the portraits of the host link's character bytes: the scene makes a
// portrait (boardDisplayPortraitTexel) for each character code of kBoardDisplayCharacters under the
// names the unit asks for, entered in the resource manager as an archive would enter them, and sets
// the host link's bytes to pair P = (F / kBoardDisplayPairFrames) % 3 of kBoardDisplayCharacters.
// Every frame, after the units moved, it prints
//   "board-display frame F: pattern F texture T rows 16-239 copied C of 224 other R; bars N[ L,T-R,B
//    CODE_S ...]"
// T the texture the frame copied into, C the rows of it equal to the frame buffer's, R the rows
// outside the copy that are not clear (0 unless a copy strays), N the bars drawn (2, or 0 at
// 640 x 480 or while a portrait is missing) with each bar's rectangle (right and bottom
// exclusive) and its portrait's code and side. As everywhere, the picture presented at the end of
// a frame is the one recorded in the frame before.
//
// BoardDisplayChain is the picture path alone (target, display unit, image plane, colour
// correction), which the overlay scene draws its overlay over.

#include "port/sys/types.h"

#include <memory>

class sUnit;
class rRenderTargetTexture;
class uVBD;
namespace board {
struct FrameBuffer;
}

inline constexpr u32 kBoardDisplayPairFrames = 4;
// Character bytes (player 1, player 2) a pair; 40 is read as 32, and 9 has no portrait, so that
// pair draws no bar.
inline constexpr u8 kBoardDisplayCharacters[3][2] = {{5, 12}, {7, 40}, {9, 12}};
// The codes the scene makes portraits for: every one of kBoardDisplayCharacters but 9 (32 for 40).
inline constexpr u8 kBoardDisplayPortraitCodes[4] = {5, 7, 12, 32};
inline constexpr u32 kBoardDisplayPortraitWidth = 160;
inline constexpr u32 kBoardDisplayPortraitHeight = 720;
// The colour correction's gamma, the game's.
inline constexpr f32 kBoardDisplayGamma = 0.5f;

// Pattern `pattern`'s pixel at column x, row y of the frame buffer (0x8000 | RGB555): stripes
// moving right, down and along the diagonal as the pattern number grows.
constexpr u16 boardDisplayPixel(u32 x, u32 y, u32 pattern) {
    return static_cast<u16>(0x8000u | ((x + 2 * pattern) & 31u) << 10 | ((y + pattern) & 31u) << 5 |
                            (((x >> 4) + (y >> 4) + pattern) & 31u));
}

// The portrait of character code `code` for side 0 (left) or 1 (right), texel (x, y), A1R5G5B5:
// red by the code and side, green down the picture, blue across it.
constexpr u16 boardDisplayPortraitTexel(u32 code, u32 side, u32 x, u32 y) {
    return static_cast<u16>(0x8000u | ((code * 3 + side * 16) & 31u) << 10 | (y * 31 / 719) << 5 |
                            (x * 31 / 159));
}

class BoardDisplayChain {
public:
    // The units go to move line `line` of `units` (the unit manager owns them). Null, with a line on
    // stderr, when the screen is not 640 x 480 or 1280 x 768 or a part cannot be made.
    static std::unique_ptr<BoardDisplayChain> start(sUnit& units, u32 line, const board::FrameBuffer* source);
    // After the unit manager: the units hold references of the target.
    ~BoardDisplayChain();
    BoardDisplayChain(const BoardDisplayChain&) = delete;
    BoardDisplayChain& operator=(const BoardDisplayChain&) = delete;

    uVBD* display() const { return mpDisplay; }
    s32 screenWidth() const { return mWidth; }
    s32 screenHeight() const { return mHeight; }

private:
    BoardDisplayChain() = default;
    rRenderTargetTexture* mpTarget = nullptr; // one reference held
    uVBD* mpDisplay = nullptr;                // owned by the unit manager
    s32 mWidth = 0;
    s32 mHeight = 0;
};

class BoardDisplayScene {
public:
    static std::unique_ptr<BoardDisplayScene> start(sUnit& units, u32 line);
    // After the unit manager; puts the host link back.
    ~BoardDisplayScene();
    BoardDisplayScene(const BoardDisplayScene&) = delete;
    BoardDisplayScene& operator=(const BoardDisplayScene&) = delete;

    // After the units moved: prints the frame's line and sets up the next frame's pattern and
    // character bytes.
    void endFrame(u32 frame);

private:
    struct Parts;
    explicit BoardDisplayScene(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> mParts;
};
