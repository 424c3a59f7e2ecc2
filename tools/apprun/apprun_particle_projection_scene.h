#pragma once

// The "particle-projection" scene of apprun: the billboard fixture's squares rise from an effect at
// the middle of a grey floor (a uProjectionEffect; the squares themselves are not drawn in the
// scene, so the floor under them shows only what is cast on it). Each frame the unit renders them, seen from
// straight above by an orthographic camera placed kProjectionViewDistance over the effect (its view position
// computed from the effect's own), into a kProjectionTextureSide-texel texture, and its projector casts that
// texture straight down onto the floor over a square of kProjectionViewSide: the floor under the rising
// squares takes their pattern, the floor beside it stays grey. The scene paces its effects at 60 steps a
// second.
//
// Every kProjectionLineFrames frames and on the last one it prints
//   "particle-projection frame F: view X Y Z live L covered C of N"
// the view position the unit computed, the live particles, and the texels of its texture the
// particles covered (alpha above 0) as read back after the frame (the texture of the frame before);
// then a line a sample point of the floor,
//   "particle-projection frame F: texel at X Z colour R G B alpha A"
// the texel of that texture the projector lays on the floor at (X, 0, Z), 0-255 each.

#include "port/sys/types.h"

#include <memory>

class sCamera;
class sEffect;
class sUnit;

inline constexpr u32 kProjectionLineFrames = 10;
// The main camera, 40 degrees vertical, +y up.
inline constexpr f32 kProjectionEye[3] = {0.0f, 7.0f, 9.0f};
inline constexpr f32 kProjectionLook[3] = {0.0f, 0.5f, 0.0f};
inline constexpr f32 kProjectionFov = 40.0f;
inline constexpr f32 kProjectionFloorHalf = 8.0f;
inline constexpr u32 kProjectionFloorColour = 0x808080;
// The orthographic view over the effect and the texture it renders.
inline constexpr f32 kProjectionViewDistance = 10.0f;
inline constexpr f32 kProjectionViewSide = 6.0f;
inline constexpr u32 kProjectionTextureSide = 64;
// Floor points (x, z) about the effect whose texels the scene prints.
inline constexpr u32 kProjectionSampleCount = 5;
inline constexpr f32 kProjectionSamples[kProjectionSampleCount][2] = {
    {0.0f, 0.0f}, {0.4f, 0.0f}, {-0.4f, 0.0f}, {0.0f, 0.4f}, {0.0f, -0.4f}};

class ParticleProjectionScene {
public:
    // Needs the effect, render, unit and camera systems and the resource manager; the units go to
    // move line `line`, the camera to `line` + 1. Null, with a line on stderr, when a part cannot be
    // made.
    static std::unique_ptr<ParticleProjectionScene> start(sEffect& effects, sUnit& units, sCamera& cameras,
                                                          u32 line);
    // The unit manager deletes the units; the list, its texture and cells, the models and the
    // render target are kept here, so the scene goes after them.
    ~ParticleProjectionScene();
    ParticleProjectionScene(const ParticleProjectionScene&) = delete;
    ParticleProjectionScene& operator=(const ParticleProjectionScene&) = delete;

    // After the frame was recorded: the line every kProjectionLineFrames frames and when `last`.
    void endFrame(u32 frame, bool last);

private:
    struct Parts;
    explicit ParticleProjectionScene(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> mParts;
};
