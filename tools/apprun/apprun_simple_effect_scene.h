#pragma once

// The "simple-effect" scene of apprun: a uSimpleEffect plays a one-element list (a Billboard
// element with a pattern animation of one white cell) over a "vts" ring of kSimpleEffectRingVertices
// vertices of radius kSimpleEffectRingRadius about the origin in the z = 0 plane, one square a
// vertex, in front of the camera of viewport 0 at kSimpleEffectCameraDistance along +z looking at
// the origin. A uMetaSet plays an "mst" whose two auto-created records are uSimpleEffect units on
// the scene's move line, their "mPos" set by the record to kSimpleEffectMetaPositions; the scene
// hands them the same list and ring (the record's resource values are not applied), so two more
// rings show where the records put them. Every file is written by the scene with the effect
// fixtures' builders.
//
// At start it prints, for each meta-set object k,
//   "simple-effect: meta-set object k uSimpleEffect at (X, Y, Z) line L"
// and after every frame
//   "simple-effect frame F: particles N drawn D; meta-set objects K"
// F the frames run (1 first), N the first unit's particles, D the quads its draws recorded in the
// frame and K the meta set's live objects.

#include "engine/core/math/math_types.h"
#include "port/sys/types.h"

#include <cmath>
#include <memory>
#include <numbers>

class sCamera;
class sEffect;
class sUnit;

inline constexpr u32 kSimpleEffectRingVertices = 8;
inline constexpr f32 kSimpleEffectRingRadius = 1.2f;
inline constexpr f32 kSimpleEffectCameraDistance = 10.0f;
inline constexpr u32 kSimpleEffectMetaUnits = 2;
inline constexpr Vector3 kSimpleEffectMetaPositions[kSimpleEffectMetaUnits] = {{-3.2f, 0.0f, 0.0f, 0.0f},
                                                                               {3.2f, 0.0f, 0.0f, 0.0f}};
// The squares' colour (RGBA8, red in the low byte) and the clear colour (0x00RRGGBB).
inline constexpr u32 kSimpleEffectColour = 0xFF30E0FFu;
inline constexpr u32 kSimpleEffectClearColour = 0x000000;
// The cell's side in texels and the element's size: a 64-texel cell spans the size in world units,
// so every square is kSimpleEffectSize across.
inline constexpr u16 kSimpleEffectCellSide = 64;
inline constexpr f32 kSimpleEffectSize = 0.4f;

// Vertex k of the ring, relative to its unit: counter-clockwise from +x.
inline Vector3 simpleEffectRingVertex(u32 k) {
    const f32 angle = 2.0f * std::numbers::pi_v<f32> * static_cast<f32>(k) / kSimpleEffectRingVertices;
    return {kSimpleEffectRingRadius * std::cos(angle), kSimpleEffectRingRadius * std::sin(angle), 0.0f, 0.0f};
}

class SimpleEffectScene {
public:
    // Needs the render system (the texture goes to the device) and the effect, unit and camera
    // systems; the effects step at 60 a second whatever the frame rate. The units go to move line
    // `line`, the camera to `line` + 1. Null, with a line on stderr, when a file is refused, the
    // element does not bind or the meta set does not give its two units.
    static std::unique_ptr<SimpleEffectScene> start(sEffect& effects, sUnit& units, sCamera& cameras,
                                                    u32 line);
    // Releases the scene's references; after the unit manager deleted the units.
    ~SimpleEffectScene();
    SimpleEffectScene(const SimpleEffectScene&) = delete;
    SimpleEffectScene& operator=(const SimpleEffectScene&) = delete;

    // After the frame's draws: prints the frame's line.
    void endFrame(u32 frame);

private:
    struct Parts;
    explicit SimpleEffectScene(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> mParts;
};
