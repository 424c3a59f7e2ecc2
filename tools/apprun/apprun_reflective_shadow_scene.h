#pragma once

// The reflective kind of apprun's "sun-shadows" scene (--kind reflective): a scene lit deferred by
// a sun (an infinite light toward kReflectiveSunDir, white) over a floor of kReflectiveFloorColour,
// and a wall of kReflectiveWallColour standing on it at x = kReflectiveWallX, its face turned to +x,
// towards the floor, away from the sun. A reflective shadow map follows the sun: its map holds the
// floor's flux, and its indirect passes add the floor's bounce to the light the scene accumulates,
// so the wall's face, which the sun does not reach, takes the floor's colour. There is no ambient
// light: what the wall's face shows is the bounce alone. The camera (kReflectiveEye, looking at
// kReflectiveLook, a vertical field of kReflectiveFov degrees, near kReflectiveNear, far
// kReflectiveFar) stands still.
//
// From the second frame on (the first frame's map is read back after the frame is drawn) it prints,
// then every kReflectiveLineFrames frames:
//   "sun-shadows reflective frame F: map texels with flux N of M, light camera W wide"
// F the frames run, N the map's texels (of M) whose flux is not black, W the width of the light
// camera the unit fitted around the view (world units).

#include "tools/apprun/apprun_sun_shadows_scene.h"

#include <memory>

inline constexpr u32 kReflectiveLineFrames = 30;
inline constexpr u32 kReflectiveMapSize = 256;
inline constexpr f32 kReflectiveSunDir[3] = {-0.5f, 1.0f, 0.3f};
inline constexpr f32 kReflectiveFloorHalf = 200.0f;
inline constexpr f32 kReflectiveWallX = -100.0f; // the face; the wall is kReflectiveWallThickness behind it
inline constexpr f32 kReflectiveWallThickness = 10.0f;
inline constexpr f32 kReflectiveWallHeight = 160.0f;
inline constexpr f32 kReflectiveWallHalfLength = 150.0f;
inline constexpr f32 kReflectiveEye[3] = {160.0f, 110.0f, 170.0f};
inline constexpr f32 kReflectiveLook[3] = {-100.0f, 50.0f, 0.0f};
inline constexpr f32 kReflectiveFov = 60.0f;
inline constexpr f32 kReflectiveNear = 1.0f;
inline constexpr f32 kReflectiveFar = 800.0f;
// The gather: its extent and step in map texels, and the bounce's intensity.
inline constexpr f32 kReflectiveGatherSize = 32.0f;
inline constexpr f32 kReflectiveGatherStep = 2.0f;
inline constexpr f32 kReflectiveIntensity = 40000.0f;
inline constexpr u32 kReflectiveFloorColour = 0xE04010;
inline constexpr u32 kReflectiveWallColour = 0xC0C0C0;
inline constexpr u32 kReflectiveClearColour = 0xFF000000;

// Null, with a line on stderr, when the render system, a model or its material cannot be had.
std::unique_ptr<SunShadowKindScene> startReflectiveShadowScene(sUnit& units, sCamera& cameras, u32 line);
