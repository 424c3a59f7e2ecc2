#pragma once

// The "model-particles" scene of apprun: the effect fixtures' model-particle lists played by two
// effect units, seen by the camera of viewport 0 from (0, 0, kModelParticlesEyeZ) looking at the
// origin. The direct effect stands at the origin: its flat ring (the primitive-model kind, one
// command a cell) left of the centre and its model particles (one model primitive draw each, the
// square of the part their frame shows, in kModelParticlesColour) right of it. The unit-mode effect
// stands kModelParticlesUnitDrop below it: its particles' model units draw the same squares there,
// white, since a unit's material takes the particle's own colour.
// Particles are born every few frames and die, a few alive at a time; at frame
// kModelParticlesEndFrame the unit-mode effect ends, and with it every model unit, while the direct
// one plays on into the last picture.
//
// After every frame it prints
//   "model-particles frame F: rings R commands C models M units U"
// with F the frames run (1 first), R the ring element's live particles and C the commands its
// cells recorded in the frame, M the direct model element's live particles (each drawn once) and U
// the model units alive on the spawned-unit move line.

#include "port/sys/types.h"

#include <memory>

class sCamera;
class sEffect;
class sUnit;

inline constexpr u32 kModelParticlesFrames = 300;
inline constexpr u32 kModelParticlesEndFrame = 240;
inline constexpr f32 kModelParticlesEyeZ = 8.0f;
inline constexpr f32 kModelParticlesFov = 60.0f;
inline constexpr f32 kModelParticlesUnitDrop = 2.0f;
// The models' material colour and the clear colour (0x00RRGGBB): channels of 0 or 1, which every
// step of the picture path keeps as they are.
inline constexpr u32 kModelParticlesColour = 0xFF0000;
inline constexpr u32 kModelParticlesClearColour = 0x000000;

class ModelParticlesScene {
public:
    // Needs the render and shader systems and the effect, unit and camera systems. The effects go to
    // move line `line`, the camera to `line` + 1. Null, with a line on stderr, when a resource is
    // refused or an effect builds no elements.
    static std::unique_ptr<ModelParticlesScene> start(sEffect& effects, sUnit& units, sCamera& cameras,
                                                      u32 line);
    // Releases the scene's references; after the unit manager deleted the units.
    ~ModelParticlesScene();
    ModelParticlesScene(const ModelParticlesScene&) = delete;
    ModelParticlesScene& operator=(const ModelParticlesScene&) = delete;

    // Before the frame's move: ends the unit-mode effect at kModelParticlesEndFrame.
    void beginFrame(u32 frame);
    // After the frame's draws: prints the frame's line.
    void endFrame(u32 frame);

private:
    struct Parts;
    explicit ModelParticlesScene(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> mParts;
};
