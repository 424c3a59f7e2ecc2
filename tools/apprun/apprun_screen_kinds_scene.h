#pragma once

// The "screen-kinds" scene of apprun: the effect fixtures' screen-kinds list (a point light, a light
// shaft driving units and one drawn as slices, a line wind, a bloom filter, a lens flare, hit
// spheres and a custom element, each on a joint of its own) played by one effect unit at the origin,
// in front of the camera of viewport 0 at (0, 0, kScreenKindsEyeZ) looking at the origin. The filter
// requests go to the filter library's multi filters. Particles are born and die every few frames,
// and with them the units they drive.
//
// Every frame it prints
//   "screen-kinds frame F: line 30 A line 31 B requests V:N ... flare X,Y X,Y X,Y X,Y"
// F the frames run (1 first), A and B the units alive on the spawned-unit move lines 30 and 31, V:N
// the bloom requests the multi filter of view V took this frame (one pair a view that has one), and
// the flare's element positions in viewport pixels (to 0.01), from its first source drawn this
// frame ("flare none" when none was). The picture shows the flare's quads on the line through the
// source and the viewport centre.

#include "port/sys/types.h"

#include <memory>

class sCamera;
class sEffect;
class sUnit;

inline constexpr u32 kScreenKindsFrames = 60;
inline constexpr f32 kScreenKindsEyeZ = 12.0f;
inline constexpr f32 kScreenKindsFov = 90.0f;
// The clear colour (0x00RRGGBB).
inline constexpr u32 kScreenKindsClearColour = 0x000000;

class ScreenKindsScene {
public:
    // Needs the render system (the texture goes to the device) and the effect, unit and camera
    // systems. The effect goes to move line `line`, the camera to `line` + 1. Null, with a line on
    // stderr, when a resource is refused or the effect builds no elements.
    static std::unique_ptr<ScreenKindsScene> start(sEffect& effects, sUnit& units, sCamera& cameras,
                                                   u32 line);
    // Releases the scene's references; after the unit manager deleted the units.
    ~ScreenKindsScene();
    ScreenKindsScene(const ScreenKindsScene&) = delete;
    ScreenKindsScene& operator=(const ScreenKindsScene&) = delete;

    // After the frame's draws.
    void endFrame(u32 frame);

private:
    struct Parts;
    explicit ScreenKindsScene(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> mParts;
};
