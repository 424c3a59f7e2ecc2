#pragma once

// The "filter-units" scene of apprun: the occlusion scene's lit picture (a floor and two boxes under
// the sky's light, held still) under the filter units a game builds its picture path from, each
// for one frame: an image plane of four coloured quadrants, tinted, turned a quarter and blended over
// the picture at half strength, a noise fog, and three multi filters (radial blur, colour correction, god
// rays) fed requests the way particle filter generators feed them.
//
// Frame 0 draws no filter: its picture is the reference. Window w (frames 1-5) draws its filter in
// frame w; the picture read at the end of a frame is the one drawn the frame before, so window w's
// lines are printed at the end of frame w + 1. The noise fog stays on from its window to the end,
// and so do the god rays, the last window's, so that the run's last picture shows them.
// Lines:
//   "filter-units reference WxH"
//   "filter-unit NAME: changed C of P pixels centre RRGGBB RRGGBB probe RRGGBB RRGGBB"
//     C the pixels that differ from the reference by more than kFilterUnitsChangedCode codes in a
//     channel; the picture's centre and kFilterUnitsProbe (fractions of the picture) before, after
//   "image-plane quadrant Q at X Y before RRGGBB after RRGGBB"
//     for Q 0-3 the middle of the picture's quarters (left top, right top, left bottom, right bottom)
//   "multi NAME: added A of R weights W0 W1 .. drew I:F I:F .."
//     the requests the unit took of those fed it, the weight it gave each entry taken, and the
//     entries it drew in drawing order with the factor each was drawn with
//   "noise-fog frame F dt D offset X Y Z"
//     each frame from its window on: the delta time it moved by and the noise offset it came to

#include "port/sys/types.h"

#include <memory>

class sCamera;
class sUnit;
namespace port::gpu {
class KeptPictureSink;
}

inline constexpr u32 kFilterUnitsChangedCode = 2;
// The filters in window order (window 0 is the reference).
inline constexpr const char* kFilterUnitsNames[] = {"image-plane", "noise-fog", "multi-blur",
                                                    "multi-colour-correction", "multi-god-rays"};
inline constexpr u32 kFilterUnitsWindows = 1 + sizeof(kFilterUnitsNames) / sizeof(kFilterUnitsNames[0]);
// The windows and a frame that shows the last.
inline constexpr u32 kFilterUnitsFrames = kFilterUnitsWindows + 1;
// The scene's background, a dusk blue (204060 on screen; the colour word holds red in its low byte).
inline constexpr u32 kFilterUnitsBackground = 0xFF604020u;
// A pixel of the floor, as fractions of the picture's width and height.
inline constexpr f32 kFilterUnitsProbe[2] = {0.36f, 0.63f};

// The image plane's texture: 2 x 2 texels, row by row from the top (0xAARRGGBB), its tint and
// strength (mColor; its alpha blends the plane over the picture's stored codes) and its turn in
// degrees.
inline constexpr u32 kFilterUnitsTexels[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
inline constexpr f32 kFilterUnitsPlaneColour[4] = {1.0f, 1.0f, 0.5f, 0.5f};
inline constexpr f32 kFilterUnitsPlaneAngle = 90.0f;

// The noise fog's drift: direction and speed, fast enough to wrap within the run.
inline constexpr f32 kFilterUnitsFogDirection[3] = {0.0f, 0.5f, 1.0f};
inline constexpr f32 kFilterUnitsFogSpeed = 0.3f;

// The radial blur's two requests, screen-centred: the first at the picture's middle, the second off
// to the right with a narrow full-strength band (its weight falls off from mStartW to mEndW).
inline constexpr f32 kFilterUnitsBlurCentreX[2] = {0.5f, 0.75f};
inline constexpr f32 kFilterUnitsBlurStartW = 0.1f, kFilterUnitsBlurEndW = 0.5f;
// The colour correction's requests: primary keys and view masks; the first is a gain of a half, the
// second the negative, the third is for view 1 only; a fourth finds every entry taken.
inline constexpr u32 kFilterUnitsGradeRequests = 4, kFilterUnitsGradeEntries = 3;
inline constexpr u32 kFilterUnitsGradeKey[3] = {2, 1, 3};
inline constexpr u32 kFilterUnitsGradeViewMask[3] = {1u << 0, 1u << 0, 1u << 1};
// The god rays' two requests differ in their view factor only; one is drawn.
inline constexpr f32 kFilterUnitsRaysFactor[2] = {0.4f, 0.8f};
inline constexpr f32 kFilterUnitsRaysDirection[3] = {0.0981f, 0.1668f, 0.9811f};
inline constexpr f32 kFilterUnitsRaysThreshold = 0.6f;
inline constexpr f32 kFilterUnitsRaysColour[4] = {1.0f, 0.9f, 0.7f, 0.5f};

class FilterUnitsScene {
public:
    // Needs the shader system, the unit and camera systems and `pictures`, the sink that keeps the
    // presented pictures. The units go to move line `line`, the camera to `line` + 1 and the feeder
    // of the multi filters to `line` + 2. Null, with a line on stderr, when a part is refused.
    static std::unique_ptr<FilterUnitsScene> start(sUnit& units, sCamera& cameras, u32 line,
                                                   port::gpu::KeptPictureSink* pictures);
    ~FilterUnitsScene();
    FilterUnitsScene(const FilterUnitsScene&) = delete;
    FilterUnitsScene& operator=(const FilterUnitsScene&) = delete;

    // Adds the window's filter; before the units move.
    void beginFrame(u32 frame);
    void endFrame(u32 frame);

    struct Parts;

private:
    explicit FilterUnitsScene(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> mParts;
};
