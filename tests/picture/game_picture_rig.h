#pragma once

// The game's picture path set up as the game area sets it up: the render system on the
// software device with the game's shader package and screen targets from a run data folder, the
// board's display unit drawing the board's frame buffer into "Varika\rtt_sd" (640 x 480)
// or "Varika\rtt_hd" (1280 x 768), an image-plane filter showing that target and the colour
// correction with the game's gamma, in the primary scene of viewport 0; each frame ends in the
// display copy, and the presented back buffer is kept.

#include "port/sys/types.h"

#include <memory>
#include <string>
#include <vector>

class sRender;
class rRenderTargetTexture;
class cUnit;
class uVBD;

namespace picture {

class GamePictureRig {
public:
    // The run data folder holds the shader package and the screen targets (the build's
    // "rundata"); it becomes the current folder for the rig's life. `targetFormat` 0 loads the
    // screen target from its file, 39 or 40 makes it in that format instead.
    GamePictureRig(const std::string& runData, u32 screenWidth, u32 screenHeight, u32 targetFormat = 0);
    ~GamePictureRig();
    GamePictureRig(const GamePictureRig&) = delete;
    GamePictureRig& operator=(const GamePictureRig&) = delete;

    // False, with the reason, when some part could not be set up.
    bool ready(std::string& error) const;

    // One engine frame: the display unit copies the board's frame buffer, then the frame is
    // recorded, executed and presented.
    void frame();
    // The parts of a frame, for timing them apart.
    void moveUnits();
    void record();
    void executeAndPresent();

    // Whether each present copies the back buffer out (on by default; a benchmark of the frame
    // alone turns it off).
    void keepPictures(bool on);
    // The last presented back buffer, 0xAARRGGBB by rows.
    u32 width() const { return mWidth; }
    u32 height() const { return mHeight; }
    const std::vector<u32>& pixels() const;
    u32 pixel(u32 x, u32 y) const { return pixels()[size_t{y} * mWidth + x]; }
    bool writePng(const std::string& path, std::string& error) const;

    // Adds a unit to the rig's line after its own (the unit manager then owns it); false when it
    // could not be added (the unit is deleted).
    bool addUnit(cUnit* unit);

    sRender& render();
    uVBD* display() const;
    rRenderTargetTexture* screenTarget() const;

private:
    struct Parts;
    std::unique_ptr<Parts> mParts;
    u32 mWidth;
    u32 mHeight;
};

// 0xAARRGGBB pixels by rows as an 8-bit RGBA PNG.
bool writePixelsPng(const std::string& path, u32 width, u32 height, const std::vector<u32>& pixels,
                    std::string& error);

// What the chain does to one 5-bit board component: decoded linear, squared by the game's gamma
// (exponent 2) and encoded sRGB into the back buffer.
u8 screenComponent(u32 boardComponent);
// The screen pixel (0xFFRRGGBB) the chain makes of a board pixel (0x8000 | RGB555; 0 is black).
u32 screenPixel(u16 boardPixel);

} // namespace picture
