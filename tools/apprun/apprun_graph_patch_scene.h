#pragma once

// The "graph-patch" scene of apprun: a graph-patch unit plays the patch "test" that the scene
// enters in the resource manager: a sine oscillator (kGraphPatchBase, kGraphPatchAmplitude,
// kGraphPatchFrequency cycles a second) drives the red byte of a colour packer whose colour
// (kGraphPatchColour, 0xAABBGGRR) fills the whole view through the patch's filter, so the picture
// pulses between dark and bright red once in 1 / kGraphPatchFrequency seconds.
//
// Every kGraphPatchLineFrames frames (frame 0 first), after the frame's draws, it prints
//   "graph-patch frame F: time T value V fill 0xAABBGGRR"
// T the oscillator's time (sixtieths of a second into its cycle), V the value it gave, and the
// colour the packer gave the filter this frame (its red byte the value's integer part).

#include "port/sys/types.h"

#include <memory>

class sUnit;

inline constexpr u32 kGraphPatchLineFrames = 10;
inline constexpr f32 kGraphPatchBase = 128.0f;
inline constexpr f32 kGraphPatchAmplitude = 100.0f;
inline constexpr f32 kGraphPatchFrequency = 0.5f;
inline constexpr u32 kGraphPatchColour = 0xFF402000u;

class GraphPatchScene {
public:
    // Needs the resource manager. The unit goes to move line `line`. Null, with a line on stderr,
    // when the patch is refused or the unit finds none.
    static std::unique_ptr<GraphPatchScene> start(sUnit& units, u32 line);
    // After the unit manager deleted the unit: the scene's reference on the patch goes.
    ~GraphPatchScene();
    GraphPatchScene(const GraphPatchScene&) = delete;
    GraphPatchScene& operator=(const GraphPatchScene&) = delete;

    // After the frame's draws.
    void endFrame(u32 frame);

private:
    struct Parts;
    explicit GraphPatchScene(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> mParts;
};
