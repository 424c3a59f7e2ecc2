#pragma once

// The side-bar unit of the 1280 x 768 screen: a portrait of each player's chosen character in the
// 160-pixel bars left and right of the board's picture. Drawn only at 1280 wide; a frame in which
// either player's portrait is missing draws neither bar.

#include "engine/app/unit/unit.h"

class rTexture;

class uSide : public cUnit {
    DV_DECLARE_CLASS(uSide)
public:
    static constexpr u32 kCharacterCodes = 33;
    static constexpr s32 kBarWidth = 160;
    static constexpr s32 kBarHeight = 720;

    // The character code of each character byte of the host link (0-32).
    static const char* const kCharacterCode[kCharacterCodes];

    // One bar to draw: the portrait and its screen rectangle in pixels (right and bottom exclusive).
    struct Bar {
        rTexture* texture;
        s32 left, top, right, bottom;
    };

    // Clears player 1's character byte of the host link.
    uSide();
    ~uSide() override;

    // loadTextures.
    void init() override;
    // Reads the screen size; drawn only when it is 1280 wide.
    void move() override;
    void draw(cDraw* draw) override;

    // Asks for the 66 portraits "vqx7\vqx7_<code>_l_BM_HQ_NOMIP" and "..._r_..."; the slot of a
    // missing one stays as it was (null unless given one).
    void loadTextures();
    // The bars of this frame for players 1 and 2 from the host link's character bytes (above 32 read
    // as 32): both, or none when either portrait is missing. Returns how many (0 or 2).
    u32 bars(Bar (&out)[2]) const;

    // The portrait of character code `index` for side 0 (left, "l") or 1 (right, "r"); null when
    // missing or not loaded.
    rTexture* portrait(u32 index, u32 side) const;
    // Puts `texture` in the slot, taking over one reference of the caller's; the one held before is
    // released.
    void setPortrait(u32 index, u32 side, rTexture* texture);

private:
    rTexture* mpTexture[kCharacterCodes][2] = {};
    s32 mScreenWidth = 0;
    s32 mScreenHeight = 0;
};
