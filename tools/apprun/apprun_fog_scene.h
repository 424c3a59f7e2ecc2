#pragma once

// The "fog" scene of apprun: a grey floor (a flat box model) running away from the camera and the
// model fixtures' sphere at three distances on it, near, middle and far, in standard materials that
// name the checker, under a colour fog (uColorFog) as a user sets one up: distance fog of the linear
// kind from kFogStart to kFogEnd toward kFogColour at density kFogDensity, per object (render type
// 0), no height fog, its colour from the colour curves (colour type 1): warm (kFogNearColour) where
// the fog begins, turning to kFogColour at its end, linearly over the share. The near sphere lies
// before the fog's start and keeps its colours, the middle one is half way into the fog, under the
// curves' warm colour there, and the far one, past its end, takes kFogColour whole; the floor fades
// into the fog with distance, warm first, then blue-grey. A fog volume, a box on the floor to the
// right (kFogVolumeCentre, kFogVolumeHalf) with its back faces drawn, fogs what lies inside it toward
// kFogVolumeColour by the length of the view ray inside, whole at kFogVolumeRange.
//
// On the last frame (F, counted from 0) the scene prints
//   "fog frame F: applied N"
// N the times that frame's draws asked the scene for fog and got this fog unit: once for the view's
// set-up and once for each model material drawn (the floor's and the three spheres', so 5); a
// model the scene gave another fog or none would not count. Then a line a sphere:
//   "fog frame F: sphere NAME depth D share S"
// NAME near, middle or far, D the depth along the line of sight of the sphere's point nearest the
// eye (whole units) and S the fog's share there (three decimals), from the unit's own constants:
// min(1, max(0, (D - start) x scale)) x density.
//
// The "haze" scene is that scene on a hot afternoon: a heat haze (uMirage, heat-depth kind) over a
// hot patch of the floor (kHazePatchCentre, kHazePatchHalf) wavers the middle sphere seen through
// it, and a light-scattering fog (uLightScatteringFog) drawn over the finished picture dims what
// lies far and lays the sun's scattered light over it, bluer with distance. Each line prints what
// the units computed:
//   "haze frame F: noise offset X Y Z"
//   "haze frame F: extinction R G B in-scatter R G B at D"
// the haze's noise offset, and the scattering fog's transmittance and in-scattered light toward
// the far sphere at its distance D, from the fog's own constant block.

#include "port/sys/types.h"

#include <memory>

class sCamera;
class sUnit;

// The camera, 40 degrees vertical, looking from kFogEye at kFogTarget with +y up.
inline constexpr f32 kFogEye[3] = {0.0f, 150.0f, 900.0f};
inline constexpr f32 kFogTarget[3] = {0.0f, 100.0f, 0.0f};
// The floor: x from -kFogFloorHalfX to kFogFloorHalfX, z from kFogFloorNear down to kFogFloorFar,
// its top at y 0.
inline constexpr f32 kFogFloorHalfX = 1500.0f;
inline constexpr f32 kFogFloorNear = 900.0f;
inline constexpr f32 kFogFloorFar = -9000.0f;
inline constexpr f32 kFogFloorDepth = 10.0f;
inline constexpr u32 kFogFloorColour = 0x808080;
// The spheres, each on the floor (its centre kFogSphereRadius above it).
inline constexpr f32 kFogSphereRadius = 100.0f;
inline constexpr u32 kFogSphereCount = 3;
inline constexpr const char* kFogSphereNames[kFogSphereCount] = {"near", "middle", "far"};
inline constexpr f32 kFogSpherePos[kFogSphereCount][3] = {
    {-150.0f, 100.0f, 400.0f}, {150.0f, 100.0f, -1800.0f}, {0.0f, 100.0f, -6000.0f}};
inline constexpr u32 kFogSphereColour = 0xFFC080;
// The fog: linear distance fog (type 1) over the range, its colour (linear) and density.
inline constexpr f32 kFogStart = 800.0f;
inline constexpr f32 kFogEnd = 5000.0f;
inline constexpr f32 kFogColour[3] = {0.55f, 0.65f, 0.8f};
// The colour curves' value at share 0 (each curve runs straight from it to kFogColour at share 1).
inline constexpr f32 kFogNearColour[3] = {1.0f, 0.6f, 0.2f};
inline constexpr f32 kFogDensity = 1.0f;
inline constexpr u32 kFogClearColour = 0xFF000000u;
// The fog volume: a box around a patch of the floor within one checker square, its colour, and the
// path inside it that fogs whole (the height range's length).
inline constexpr f32 kFogVolumeCentre[3] = {270.0f, 0.0f, -150.0f};
inline constexpr f32 kFogVolumeHalf[3] = {70.0f, 60.0f, 100.0f};
inline constexpr f32 kFogVolumeColour[3] = {0.2f, 0.8f, 0.3f};
inline constexpr f32 kFogVolumeRange = 150.0f;
// The light: an ambient colour and a sun (direction towards it, not normalised, and colour).
inline constexpr f32 kFogAmbient[3] = {0.35f, 0.35f, 0.35f};
inline constexpr f32 kFogSunDir[3] = {0.4f, 1.0f, 0.6f};
inline constexpr f32 kFogSunColour[3] = {0.8f, 0.8f, 0.75f};
// The haze scene: the hot patch (a flat box on the floor between the near and middle spheres),
// the haze's near distance (past the near sphere, so the haze stays off it), bias, noise scale and
// speed, and the scattering fog's coefficients and sun colour.
inline constexpr f32 kHazePatchCentre[3] = {150.0f, 1.0f, -700.0f};
inline constexpr f32 kHazePatchHalf[3] = {600.0f, 1.0f, 700.0f};
inline constexpr f32 kHazeNear = 850.0f;
inline constexpr f32 kHazeBias = 0.012f;
inline constexpr f32 kHazeNoiseScale = 1.5f;
inline constexpr f32 kHazeNoiseSpeed = 0.02f;
inline constexpr f32 kHazeRayleigh[3] = {11.0f, 9.5f, 8.0f};
inline constexpr f32 kHazeMie[3] = {2.0f, 2.0f, 2.0f};
inline constexpr f32 kHazeSunColour[3] = {5.0f, 5.0f, 4.6f};

class FogScene {
public:
    // Needs the shader and scene systems and the render, unit and camera systems; the units go to
    // move line `line`, the camera to `line` + 1. Null, with a line on stderr, when a part cannot be
    // made.
    // With `haze` the heat haze and the scattering fog join it.
    static std::unique_ptr<FogScene> start(sUnit& units, sCamera& cameras, u32 line, bool haze = false);
    // The unit manager deletes the units; the models, their materials and textures are kept here,
    // so the scene goes after them.
    ~FogScene();
    FogScene(const FogScene&) = delete;
    FogScene& operator=(const FogScene&) = delete;

    // After the frame was recorded: the spheres' lines when `last` is set.
    void endFrame(u32 frame, bool last);

private:
    struct Parts;
    explicit FogScene(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> mParts;
};
