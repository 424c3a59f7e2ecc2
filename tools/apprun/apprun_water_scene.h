#pragma once

// The "water" scene of apprun: a water unit at the origin (its plane y = 0, its grid scaled to
// +-kWaterHalfSize) with dynamic reflection and refraction, lit by a sun, under a sky of the air
// fog's colour (the reflection map's clear) and beside a sphere of kWaterSphereColour at
// kWaterSphere (radius kWaterSphereRadius) drawn in the main view and into the reflection, whose
// shadow (the sun's, one map reaching kWaterShadowReach) the water receives and turns toward
// kWaterShadowFog. The camera of viewport 0 stands at kWaterEye and looks at kWaterTarget.
//
// Stones fall every kWaterStoneFrames frames (the first in frame 1, 0-based 0), stone s at
// kWaterStones[s % kWaterStoneCount]: each starts a ripple of the ring pattern (four frames, ring
// radii 6, 9, 12 and 15 texels of 32 across, each weaker than the one before) of half size
// kWaterRingSize growing by kWaterRingGrowth a frame, whose strength fades from 1 by 1 /
// kWaterRingFrames a frame; it plays its four frames over kWaterRingFrames frames and ends. The
// ripple pass splats the rings into the height map, seen from above over kWaterRippleScale units
// about the origin, and the surface takes the map's normals: rings that spread and fade.
//
// Every kWaterLineFrames frames it prints
//   "water frame F: ripples R peak P at X Z sky RRGGBB model N at U V shadow S at SU SV"
// F the frames run (1 first), R the live ripples after the frame's move; P the highest code of the
// height map (0-255) and X Z where on the water its first texel lies (world units; the map holds
// what the frame before drew); the reflection map's corner texel RRGGBB (the sky it was cleared
// to), and N the texels of the reflection map that are not that colour (the mirrored sphere) with
// U V their centre (0-1 across the map); S the texels of the water's shadow mask more than half in
// shadow, SU SV their centre (0-1 across the mask). As everywhere, the picture presented at the end of a
// frame is the one recorded in the frame before.

#include "port/sys/types.h"

#include <memory>

class sCamera;
class sUnit;

inline constexpr u32 kWaterFrames = 240;
inline constexpr u32 kWaterRipples = 8;
inline constexpr u32 kWaterStoneFrames = 20;
inline constexpr u32 kWaterLineFrames = 10;
inline constexpr u32 kWaterStoneCount = 4;
inline constexpr f32 kWaterStones[kWaterStoneCount][2] = {{-250, 150}, {200, 300}, {50, -100}, {-100, 450}};
inline constexpr f32 kWaterHalfSize = 1000.0f;
inline constexpr f32 kWaterRippleScale = 2000.0f;
inline constexpr f32 kWaterRingSize = 60.0f;
inline constexpr f32 kWaterRingGrowth = 3.0f;
inline constexpr f32 kWaterRingFrames = 60.0f;
inline constexpr f32 kWaterEye[3] = {0.0f, 350.0f, 1300.0f};
inline constexpr f32 kWaterTarget[3] = {0.0f, 0.0f, 0.0f};
inline constexpr f32 kWaterFov = 40.0f;
inline constexpr f32 kWaterSphere[3] = {0.0f, 180.0f, -250.0f};
inline constexpr f32 kWaterSphereRadius = 120.0f;
// 0xRRGGBB.
inline constexpr u32 kWaterSphereColour = 0xE04030;
inline constexpr u32 kWaterAirFog = 0x8CB4E6;
inline constexpr u32 kWaterWaterFog = 0x143C6E;
// What the sphere's shadow turns the water toward.
inline constexpr u32 kWaterShadowFog = 0x1E3A55;
inline constexpr f32 kWaterAmbient[3] = {0.4f, 0.4f, 0.4f};
inline constexpr f32 kWaterSunDir[3] = {-0.3f, 0.5f, -0.8f};
inline constexpr f32 kWaterSunColour[3] = {1.0f, 0.95f, 0.85f};
// The sun's shadow: one map about the point the camera looks at, reaching this far.
inline constexpr f32 kWaterShadowReach = 1500.0f;
// Bubbles of kWaterBubbleColour (soft dots, a tile every kWaterBubbleTile units) float on the
// water only within kWaterBubblePatchRadius of kWaterBubblePatch (x, z).
inline constexpr u32 kWaterBubbleColour = 0xF0F8FF;
inline constexpr f32 kWaterBubbleTile = 200.0f;
inline constexpr f32 kWaterBubblePatch[2] = {300.0f, 450.0f};
inline constexpr f32 kWaterBubblePatchRadius = 150.0f;

class WaterScene {
public:
    // Needs the render system (the water's targets), the shader system and the resource manager
    // (the sphere), the unit and camera systems. The units go to move line `line`, the camera to
    // `line` + 1; the scene runs over `frames` frames (at least 20). Null, with a line on stderr,
    // when the water's maps or the sphere cannot be made or the unit manager takes no more units.
    static std::unique_ptr<WaterScene> start(sUnit& units, sCamera& cameras, u32 line, u32 frames);
    // After the unit manager deleted the units: the ripples hold references on their pattern source.
    ~WaterScene();
    WaterScene(const WaterScene&) = delete;
    WaterScene& operator=(const WaterScene&) = delete;

    // Drops the frame's stone; before the units move.
    void beginFrame(u32 frame);
    // After the frame is recorded.
    void endFrame(u32 frame);

private:
    struct Parts;
    explicit WaterScene(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> mParts;
};
