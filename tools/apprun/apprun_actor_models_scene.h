#pragma once

// The "actor-models" scene of apprun: placed model units, drawn as line strips through their
// joints. Each chain has three joints along its own +x, kActorBone apart, joint 0 at the unit's
// place; a phase t(f) = 2 pi f / kActorPeriod steps with the frame f (0 first), set before the units
// move:
//   carrier      a chain at kActorCarrierRoot turned by a(f) = kActorSwingDegrees sin t about +z;
//   actor        an actor model that follows the carrier as its parent unit, placed at kActorPos in
//                the carrier's space, displaced by its offset (kActorOffsetX sin t along x) and
//                turned by its offset angle (b(f) = kActorOffsetDegrees sin t about z) for its
//                matrices only, its joint 2 pinned to the carrier's joint 2;
//   plane-clip   a plane-clipped model at (kActorClipRoot x, kActorClipRoot y + kActorClipRise sin t)
//                whose clipping plane (normal kActorClipNormal, through the unit's place plus
//                kActorClipOffset) it keeps attached as it moves.
// Every kActorLineEvery frames (from frame 0), after the units moved, it prints
//   "actor-models frame F actor: root X Y joint1 X Y tip X Y pos X Y angle Z"
//   "actor-models frame F plane-clip: place X Y plane d D"
// the actor's joints 0, 1 and 2, its stored position (in the carrier's space) and the z angle its
// stored rotation gives back after the move (radians); the plane-clipped unit's world place and its
// plane's d (points p with n . p + d = 0), three places each.
//
// A second plane-clipped model, the clipped square (a lit white square of half side kActorSquareHalf
// facing +z under a sun from kActorSunDir), stands at the plane-clipped unit's place with the same
// normal and offset, its clip on: only the side of its plane the normal points to (n . p + d >= 0)
// is drawn. A camera on +z, its field of view kActorCameraFov, shows the plane z = 0 at the lines'
// scale, so the plane's line runs along the square's cut edge.
//
// The tool's system-menu primitive group draws the carrier, the actor and the plane-clipped chain as
// strips through their joints, and the clipping plane's line in the picture's plane (z = 0),
// kActorPlaneHalf each side of the plane's point nearest the unit's place (so where the unit's d puts
// it), one world unit a pixel at 640 x 480 with (0, 0) at the
// centre (x right, y up; other sizes scale the same view), on the clear colour. As everywhere, the
// picture presented at the end of a frame is the one recorded in the frame before.

#include "port/sys/types.h"

#include <memory>

class cDraw;
class sCamera;
class sUnit;

inline constexpr u32 kActorLineEvery = 5;
inline constexpr u32 kActorPeriod = 60;
inline constexpr f32 kActorBone = 50.0f;
inline constexpr f32 kActorSwingDegrees = 30.0f;
inline constexpr f32 kActorCarrierRoot[2] = {-250.0f, -40.0f};
inline constexpr f32 kActorPos[2] = {0.0f, 120.0f};
inline constexpr f32 kActorOffsetX = 40.0f;
inline constexpr f32 kActorOffsetDegrees = 45.0f;
inline constexpr f32 kActorClipRoot[2] = {120.0f, -40.0f};
inline constexpr f32 kActorClipRise = 80.0f;
// Normalised by the unit: (0.6, 0.8, 0).
inline constexpr f32 kActorClipNormal[3] = {3.0f, 4.0f, 0.0f};
inline constexpr f32 kActorClipOffset[3] = {50.0f, 30.0f, 0.0f};
inline constexpr f32 kActorPlaneHalf = 80.0f;
// Opaque 0xAARRGGBB: channels of 0 or 0xFF, which the picture path keeps as they are.
inline constexpr u32 kActorCarrierColour = 0xFF0000FFu;
inline constexpr u32 kActorColour = 0xFFFFFF00u;
inline constexpr u32 kActorClipColour = 0xFF00FF00u;
inline constexpr u32 kActorPlaneColour = 0xFFFF00FFu;
inline constexpr u32 kActorClearColour = 0xFF000000u;
// The clipped square: its half side, its material colour (0x00RRGGBB), the camera's vertical field
// of view (degrees) and the sun's direction toward the light.
inline constexpr f32 kActorSquareHalf = 90.0f;
inline constexpr u32 kActorSquareColour = 0x00FFFFFFu;
inline constexpr f32 kActorCameraFov = 40.0f;
inline constexpr f32 kActorSunDir[3] = {0.0f, 0.0f, 1.0f};

class ActorModelsScene {
public:
    // The carrier goes to move line `line`, the actor and the plane-clipped model to `line` + 1, so
    // that the carrier has its pose before the actor reads it. Sets the camera system's clear
    // colour. Null, with a line on stderr, when a unit or a pin is refused.
    static std::unique_ptr<ActorModelsScene> start(sUnit& units, sCamera& cameras, u32 line);
    // The unit manager deletes the units; their model resource is kept here, so the scene goes
    // after them.
    ~ActorModelsScene();
    ActorModelsScene(const ActorModelsScene&) = delete;
    ActorModelsScene& operator=(const ActorModelsScene&) = delete;

    // Before the units move: the carrier's turn, the actor's offsets and the clipped unit's place.
    void beginFrame(u32 frame);
    // After the units moved: the frame's lines, every kActorLineEvery frames.
    void endFrame(u32 frame);
    // Records the chains and the plane into `recorder`'s open primitive group, in the world seen by
    // the scene's camera.
    void drawJoints(cDraw* recorder);

private:
    struct Parts;
    explicit ActorModelsScene(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> mParts;
};
