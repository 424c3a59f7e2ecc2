#pragma once

// The "trail-cloth" scene of apprun: the effect fixtures' trail-and-cloth list played by one effect
// unit that goes round the fixtures' circle about the origin, in front of the camera of viewport 0,
// which looks at (kTrailClothLookX, kTrailClothLookY, 0) from (kTrailClothLookX,
// kTrailClothEyeY, kTrailClothEyeZ): above the plane the effect moves in and in front of it. The
// trail draws a ribbon along the arc its joint ran, turned to the camera; the cloth, on its own
// joint to the right, trails a sheet of lit quads behind its anchor line, which stands across the
// plane. Both are drawn through the primitive system.
//
// After every kTrailClothLineFrames frames it prints
//   "trail-cloth frame F: trail off circle D cloth quads Q against A"
// F the frames run (1 first), D the largest distance (to 1e-4) of a point the trail recorded from
// the circle its joint runs over the frames since the last line, Q the cloth quads drawn over those
// frames that make a face, A how many of them carry a normal turned away from it (0).

#include "port/sys/types.h"

#include <memory>

class sCamera;
class sEffect;
class sUnit;

inline constexpr u32 kTrailClothLineFrames = 30;
inline constexpr f32 kTrailClothLookX = 2.0f;
inline constexpr f32 kTrailClothLookY = 1.0f;
inline constexpr f32 kTrailClothEyeY = -6.0f;
inline constexpr f32 kTrailClothEyeZ = 12.0f;
inline constexpr f32 kTrailClothFov = 40.0f;
// The clear colour (0x00RRGGBB).
inline constexpr u32 kTrailClothClearColour = 0x000000;

class TrailClothScene {
public:
    // Needs the render system (the texture goes to the device) and the effect, unit and camera
    // systems. The effect goes to move line `line`, the camera to `line` + 1. Null, with a line on
    // stderr, when the texture or the list is refused or the effect builds no elements.
    static std::unique_ptr<TrailClothScene> start(sEffect& effects, sUnit& units, sCamera& cameras, u32 line);
    // Releases the scene's references; after the unit manager deleted the units.
    ~TrailClothScene();
    TrailClothScene(const TrailClothScene&) = delete;
    TrailClothScene& operator=(const TrailClothScene&) = delete;

    // After the frame's draws.
    void endFrame(u32 frame);

private:
    struct Parts;
    explicit TrailClothScene(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> mParts;
};
