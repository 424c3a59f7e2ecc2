#pragma once

// The "soft-body" scene of apprun: a cloth and a soft ball dropped in a wind along +x, the cloth
// over a sphere standing on the floor, the ball beside it onto the floor. Both are lit models drawn
// through soft bodies whose particles the device's simulation passes move: each step integrates
// them (gravity, damping, the wind), runs the constraint groups (the cloth's distance, bending and
// shear pairs; the ball's ring, meridian, bending and diametric pairs), then collides them: the
// cloth with the sphere and the floor's box (collider hits), the ball with the sphere and with the
// approximate screen image of the floor drawn from above. Every frame is 1/60 s, one step.
//
// After every kSoftBodyLineFrames frames the scene prints, from the state the passes last wrote
// (read back from the device),
//   "soft-body frame F: cloth height H error E penetration P energy K ball height H error E
//    penetration P energy K state S"
// on one line: for each body the mean height of its particles, the largest relative error of its
// distance constraints (|d - rest| / rest), how deep its deepest particle lies inside the floor or
// the sphere beyond its collision radius (0 when none), its kinetic energy (unit masses, units of
// length squared per second squared), and S, a hash of both bodies' state texels.

#include "port/sys/types.h"

#include <memory>

class sCamera;
class sUnit;

// The run without a display when no frame count is given: the cloth drapes over the sphere, slides
// off it in the wind from about frame 250 and by the end lies on the floor beside it, the ball at
// rest on the floor since about frame 400.
inline constexpr u32 kSoftBodyFrames = 600;
inline constexpr u32 kSoftBodyLineFrames = 15;
// The bodies hang at rest until this frame (counted from 0), then fall.
inline constexpr u32 kSoftBodyDropFrame = 3;
// The floor's top at y = 0, the sphere standing on it at the origin.
inline constexpr f32 kSoftBodyFloorHalf = 320.0f;
inline constexpr f32 kSoftBodySphereRadius = 45.0f;
// The cloth: kSoftBodyClothSide x kSoftBodyClothSide particles kSoftBodyClothSpacing apart, flat at
// kSoftBodyClothHeight over (kSoftBodyClothX, kSoftBodyClothZ).
inline constexpr u32 kSoftBodyClothSide = 16;
inline constexpr f32 kSoftBodyClothSpacing = 8.0f;
inline constexpr f32 kSoftBodyClothHeight = 130.0f;
inline constexpr f32 kSoftBodyClothX = 0.0f, kSoftBodyClothZ = 0.0f;
// The ball: kSoftBodyBallRings rings of kSoftBodyBallSegments particles and two poles, of radius
// kSoftBodyBallRadius about (kSoftBodyBallX, kSoftBodyBallHeight, 0).
inline constexpr u32 kSoftBodyBallRings = 8, kSoftBodyBallSegments = 16;
inline constexpr f32 kSoftBodyBallRadius = 24.0f;
inline constexpr f32 kSoftBodyBallX = 175.0f, kSoftBodyBallHeight = 120.0f;
// The particles' collision radius and the depth the collisions allow past it.
inline constexpr f32 kSoftBodyParticleRadius = 3.0f;
inline constexpr f32 kSoftBodyMargin = 1.0f;
inline constexpr f32 kSoftBodyWindAmplitude = 1.5f;
// 0xRRGGBB
inline constexpr u32 kSoftBodyClothColour = 0xD03030, kSoftBodyBallColour = 0x3070E0,
                     kSoftBodySphereColour = 0xC0C0C0, kSoftBodyFloorColour = 0x60A060,
                     kSoftBodyClearColour = 0x404040;
inline constexpr f32 kSoftBodyEye[3] = {40.0f, 190.0f, 420.0f};
inline constexpr f32 kSoftBodyTarget[3] = {60.0f, 50.0f, 0.0f};

class SoftBodyScene {
public:
    // Needs the shader system (the package's lit model layout), the scene system (the wind) and the
    // unit and camera systems; the units go to move line `line` and the camera to `line` + 1. Null,
    // with a line on stderr, when a part cannot be made.
    static std::unique_ptr<SoftBodyScene> start(sUnit& units, sCamera& cameras, u32 line);
    // Releases the scene's own references; the unit manager deletes the units.
    ~SoftBodyScene();
    SoftBodyScene(const SoftBodyScene&) = delete;
    SoftBodyScene& operator=(const SoftBodyScene&) = delete;

    // Sets the frame's length; after the main system's move, before the units move.
    void beginFrame(u32 frame);
    // After the frame is recorded.
    void endFrame(u32 frame);

private:
    struct Parts;
    explicit SoftBodyScene(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> mParts;
};
