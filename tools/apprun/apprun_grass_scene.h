#pragma once

// The "grass" scene of apprun: the model fixtures' grass field (grass_field_fixture.h) of
// kGrassSceneSide x kGrassSceneSide clusters in both grass generations, with the grass system the
// scene makes, a grid wind, a uGrass2, a uGrass, the point-map receiver and the marks
// (kGrassMarksPerFrame more a frame, so that the list fills and evicts from frame
// kGrassMarksFullFrame on), seen by viewport 0's camera as it comes down over the field and then
// holds its last pose. The units move on one line of the unit manager, the camera on the next.
// Every kGrassLineFrames frames (from frame 0), after the frame was drawn, it prints
//   "grass frame F: blocks B draws D0/D1/D2 indices I0/I1/I2 marks M"
// B the second-generation blocks the colour pass collected (at most uGrass2::kMaxItems), Dl and Il
// the draws and indices it recorded with level l's shared index buffer, M the marks the grass
// system keeps (at most sGrass::kMaxMarks).
//
// Nothing else is drawn: the picture is the grass over kGrassClearColour. As everywhere, the picture
// presented at the end of a frame is the one recorded in the frame before.

#include "port/sys/types.h"

#include <memory>

class sCamera;
class sUnit;

inline constexpr u32 kGrassLineFrames = 60;
inline constexpr u32 kGrassClearColour = 0xFF000000u;

class GrassScene {
public:
    // The grass units go to move line `line`, the camera to `line + 1`. Sets the camera system's
    // clear colour and viewport 0's camera. Null, with a line on stderr, when a file of the field
    // or a unit is refused.
    static std::unique_ptr<GrassScene> start(sUnit& units, sCamera& cameras, u32 line);
    // After the unit manager deleted the units: the field's resources and the grass system are kept
    // here.
    ~GrassScene();
    GrassScene(const GrassScene&) = delete;
    GrassScene& operator=(const GrassScene&) = delete;

    // Before the units move: the camera's pose, the walking mark and the frame's new mark.
    void beginFrame(u32 frame);
    // After the frame was drawn: the frame's line, every kGrassLineFrames frames.
    void endFrame(u32 frame);

private:
    struct Parts;
    explicit GrassScene(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> mParts;
};
