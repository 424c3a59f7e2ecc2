#pragma once

// The "gpu-particles" scene of apprun: the effect fixtures' GPU-particle list (a Point, a
// MassBillboard and a particle-node element) played by one effect unit at the origin, in front of
// the camera of viewport 0, with the GPU particle system set up for it: its arena is begun at the
// start of every frame's draws and ended after them. The picture shows the live particles in
// their colour, the fading ones darker, on the clear colour.
//
// After every frame it prints
//   "gpu-particles frame F: E0 C/P/V/I E1 C/P/V/I E2 C/P/V/I; contexts N drawn D vertex U/T index U/T"
// F the frames run (1 first); for each element (in list order: points, billboards, node) its draw
// commands C, their pass P (0 without a command), the vertex bytes V and the index bytes I they
// drew; then the system's buffers N, the particles D it drew and its arena's vertex and index bytes
// used in the last completed frame U of the total T.

#include "port/sys/types.h"

#include <memory>

class sCamera;
class sEffect;
class sUnit;

inline constexpr f32 kGpuParticlesCameraDistance = 8.0f;
inline constexpr f32 kGpuParticlesLookY = 1.0f;
inline constexpr u32 kGpuParticlesClearColour = 0x000000;
// The arena: two vertex and two index buffers of these sizes, and temporary blocks as large.
inline constexpr u32 kGpuParticlesVertexBytes = 256u << 10;
inline constexpr u32 kGpuParticlesIndexBytes = 64u << 10;

class GpuParticlesScene {
public:
    // Needs the render system (the buffers and the texture go to the device) and the effect, unit
    // and camera systems. Sets the GPU particle system up (kept for the scene's life). The effect
    // goes to move line `line`, the camera to `line` + 1. Null, with a line on stderr, when the
    // system, the texture or the list is refused or the effect builds no elements.
    static std::unique_ptr<GpuParticlesScene> start(sEffect& effects, sUnit& units, sCamera& cameras,
                                                    u32 line);
    // Tears the GPU particle system down; after the unit manager deleted the units.
    ~GpuParticlesScene();
    GpuParticlesScene(const GpuParticlesScene&) = delete;
    GpuParticlesScene& operator=(const GpuParticlesScene&) = delete;

    // Before the frame's draws (after any display change): begins the arena's frame.
    void beginFrame();
    // After the frame's draws: prints the frame's line and ends the arena's frame.
    void endFrame(u32 frame);

private:
    struct Parts;
    explicit GpuParticlesScene(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> mParts;
};
