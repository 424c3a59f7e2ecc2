#pragma once

// The "water" scene of apprun: a water unit at the origin (its plane y = 0) with dynamic reflection
// and refraction and kWaterRipples ripples, beside a grid of primitive lines standing upright in the
// plane z = 0 above the water (kWaterGridColumns vertical lines from x = -kWaterGridHalfWidth to
// +kWaterGridHalfWidth, kWaterGridRows horizontal ones from y = kWaterGridBottom to kWaterGridTop),
// drawn in the main view and into both maps. The camera of viewport 0 stands kWaterEyeDistance along
// +z and looks straight ahead along -z; it sinks from kWaterEyeRange above the water to as far below
// over the frames asked and passes the surface between frames N / 2 - 1 and N / 2 (frame 300 of the
// default 600). Ripple i starts at frame N i / 64 and plays its four frames over N (1 / 10 + i / 64)
// frames, so all have ended by N * 0.57.
//
// The water's shaders are not the renderer's to define, so the picture shows its reflection map: the
// map (half the picture's size) is drawn over the picture with its top left corner at
// (kWaterQuadLeft, kWaterQuadTop), texel for texel, by the package's copy routine, below the grid
// the camera sees. It holds the grid as the camera mirrored in the water plane sees it, on the fog
// colour the map is cleared to. As everywhere, the picture presented at the end of a frame is the
// one recorded in the frame before.
//
// Every N / 10 frames it prints
//   "water frame F: place P reflection clear RRGGBB refraction clear RRGGBB ripples R references H"
// F the frames run (1 first), P the water's side of the camera after the frame's move (0 above, 1
// below), the colours read back from a corner texel of each map that no line reaches (the fog colour
// it was cleared to, kWaterAirFog or kWaterWaterFog; the renderer executes a frame's record during
// the next frame, so these are the maps frame F - 1 drew), R the live ripples and H the references
// they hold on their pattern source.

#include "port/sys/types.h"

#include <memory>

class sCamera;
class sUnit;

inline constexpr u32 kWaterFrames = 600;
inline constexpr u32 kWaterRipples = 16;
inline constexpr f32 kWaterEyeRange = 150.0f;
inline constexpr f32 kWaterEyeDistance = 900.0f;
inline constexpr f32 kWaterFov = 40.0f;
inline constexpr u32 kWaterGridColumns = 7;
inline constexpr u32 kWaterGridRows = 5;
inline constexpr f32 kWaterGridHalfWidth = 300.0f;
inline constexpr f32 kWaterGridBottom = 40.0f;
inline constexpr f32 kWaterGridTop = 440.0f;
// 0xAARRGGBB, and the fogs 0xRRGGBB.
inline constexpr u32 kWaterGridColour = 0xFFFFFF00u;
inline constexpr u32 kWaterAirFog = 0xC8D2E6;
inline constexpr u32 kWaterWaterFog = 0x143C8C;
inline constexpr u32 kWaterClearColour = 0x000000;
// The map's quad, in pixels of the 640 x 480 picture.
inline constexpr s32 kWaterQuadLeft = 0;
inline constexpr s32 kWaterQuadTop = 240;

class WaterScene {
public:
    // Needs the render system (the water's targets) and the unit and camera systems. The water,
    // the grid and the map's quad go to move line `line`, the camera to `line` + 1; the scene runs
    // over `frames` frames (at least 20). Null, with a line on stderr, when the water's maps cannot
    // be made or the unit manager takes no more units.
    static std::unique_ptr<WaterScene> start(sUnit& units, sCamera& cameras, u32 line, u32 frames);
    // After the unit manager deleted the units: the ripples hold references on its pattern source.
    ~WaterScene();
    WaterScene(const WaterScene&) = delete;
    WaterScene& operator=(const WaterScene&) = delete;

    // Places the camera and starts the frame's ripples; before the units move.
    void beginFrame(u32 frame);
    // After the frame is recorded.
    void endFrame(u32 frame);

private:
    struct Parts;
    explicit WaterScene(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> mParts;
};
