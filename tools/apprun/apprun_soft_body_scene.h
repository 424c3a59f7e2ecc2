#pragma once

// The "soft-body" scene of apprun: a box model of half size kSoftBodyBoxHalf at the origin, drawn
// through a soft body of kSoftBodyRows rows of 32 particles (its map asks for detailed wind and the
// image-space collision and is never culled), a directional wind along +z, and an image-space
// capture of the box, in front of a camera in viewport 0 at (0, 0, kSoftBodyEyeDistance).
//
// Each frame is as long as kSoftBodyTicks[frame % 3] 60ths of a second (1/60, 1/30 and 1/45 s),
// set after the main system measured its own. The scene keeps its own accumulator of the time, in
// 32-bit floats like the simulation's (the frame capped at 0.05 s, the remainder dropped once a
// step is taken; the first simulated frame initialises and reports two steps), and after every
// kSoftBodyLineFrames frames prints
//   "soft-body frame F: steps S reference R passes P readback B of C"
// F the frames run (1 first), S the steps the simulation took over the frames since the last line,
// R those the scene's accumulator gives, P the passes it recorded inside its "SoftBody" tag over
// those frames, B the bytes its last speed readback copied and C the bytes of the buffer it copies
// into (B is never above C).
//
// The simulation's programs are not the renderer's to define, so the picture shows the capture's
// target: its 32 x 32 depth and normal image is drawn texel for texel with its top left corner at
// (kSoftBodyQuadLeft, kSoftBodyQuadTop), over the box the camera sees. It holds the capture's clear
// colour (0, 1, 0) where the box is not and the box's silhouette where it is.

#include "port/sys/types.h"

#include <memory>

class sCamera;
class sUnit;

inline constexpr u32 kSoftBodyFrames = 600;
inline constexpr u32 kSoftBodyLineFrames = 60;
inline constexpr f32 kSoftBodyTicks[3] = {1.0f, 2.0f, 1.5f};
inline constexpr u32 kSoftBodyRows = 2;
inline constexpr f32 kSoftBodyBoxHalf = 40.0f;
inline constexpr f32 kSoftBodyEyeDistance = 400.0f;
inline constexpr f32 kSoftBodyWindAmplitude = 2.0f;
// The box's colour and the clear colour, 0xRRGGBB.
inline constexpr u32 kSoftBodyBoxColour = 0xFF0000;
inline constexpr u32 kSoftBodyClearColour = 0x000000;
inline constexpr s32 kSoftBodyQuadLeft = 16;
inline constexpr s32 kSoftBodyQuadTop = 16;

class SoftBodyScene {
public:
    // Needs the shader system (the package's model programs and vertex layout), the scene system
    // (the winds) and the unit and camera systems; the units go to move line `line` and the camera
    // to `line` + 1. Null, with a line on stderr, when a part cannot be made.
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
