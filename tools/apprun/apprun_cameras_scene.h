#pragma once

// The "cameras" scene of apprun: two boxes, a red one and a blue one, seen by a perspective camera
// unit (rolled a little about its line of sight) in frame 0 and by an orthographic camera unit from
// the same place in frame 1. The picture read at the end of a frame is the one drawn the frame
// before, so each camera's lines are printed at the end of the frame after its own. Lines:
//   "camera NAME view V00 V01 .. V33 projection P00 .. P33 eye X Y Z target X Y Z"
//     the view and projection the camera unit made (row by row, points as row vectors times view
//     times projection), the eye and target it took from its view in its late move
//   "camera NAME box B pixels N rect X0 Y0 X1 Y1"
//     for each box the pixels of its colour in the picture and their bounds (inclusive)
// NAME is "perspective" or "orthographic"; B 0 is the red box, 1 the blue one.

#include "port/sys/types.h"

#include <memory>

class sCamera;
class sUnit;
namespace port::gpu {
class KeptPictureSink;
}

inline constexpr const char* kCamerasNames[] = {"perspective", "orthographic"};
// A frame for each camera and one that shows the last.
inline constexpr u32 kCamerasFrames = 3;
inline constexpr f32 kCamerasEye[3] = {10.0f, 30.0f, 60.0f};
inline constexpr f32 kCamerasLook[3] = {0.0f, 5.0f, -5.0f};
inline constexpr f32 kCamerasFov = 40.0f, kCamerasRoll = 15.0f, kCamerasNear = 1.0f, kCamerasFar = 500.0f;
inline constexpr f32 kCamerasViewHeight = 60.0f, kCamerasScale = 1.5f;
inline constexpr f32 kCamerasBoxAt[2][3] = {{-12.0f, 5.0f, 0.0f}, {12.0f, 5.0f, -10.0f}};
inline constexpr f32 kCamerasBoxHalf = 5.0f;
// A pixel with a channel above this is not the black background.
inline constexpr u32 kCamerasLitCode = 24;

class CamerasScene {
public:
    // Needs the shader system, the unit and camera systems and `pictures`, the sink that keeps the
    // presented pictures. The boxes go to move line `line`, the cameras to `line` + 1. Null, with a
    // line on stderr, when a part is refused.
    static std::unique_ptr<CamerasScene> start(sUnit& units, sCamera& cameras, u32 line,
                                               port::gpu::KeptPictureSink* pictures);
    ~CamerasScene();
    CamerasScene(const CamerasScene&) = delete;
    CamerasScene& operator=(const CamerasScene&) = delete;

    // Puts the frame's camera on the viewport; before the units move.
    void beginFrame(u32 frame);
    void endFrame(u32 frame);

private:
    struct Parts;
    explicit CamerasScene(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> mParts;
};
