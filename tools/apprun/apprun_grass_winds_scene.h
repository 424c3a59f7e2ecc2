#pragma once

// The "grass-winds" scene of apprun: the units that disturb the grass, seen from above over a field
// of kGrassWindsHalf units to either side of the origin in x and z. A shallow-water grid wind (its
// default 40 x 40 cells of 10 units) whose sphere generator, at the field's centre, kicks the air
// layer up so that it flows outwards, read through a global grass wind that holds it; a line wind
// across the far side whose amplification a grass-wind animation ramps up and down
// (kGrassWindsAnimationKeys, looping every kGrassWindsAnimationFrames frames); a point mark that
// walks a circle and a line mark; and the point-map receiver with a probe grass unit that draws into
// the point map, all on one move line of the unit manager; no camera: the default view draws.
//
// Every kGrassWindsLineFrames frames (frame 0 first) it prints, after the frame was drawn:
//   "grass-winds frame F: shallow depth D0 D1 flow S ring R"
//     D0, D1 the least and greatest depth of the interior cells. The kick clamps the depth to
//     [0, 10000] but the flow step does not, and its explicit depth update diverges under a strong
//     source (force 10 at this radius leaves the range within six seconds): the scene's source is
//     gentle enough that the layer settles (about 340 deep at the centre) and stays in range;
//     S the greatest flow speed of the field's output, R the greatest on its outermost ring (0);
//   "grass-winds frame F: global X,Z force FX,FY,FZ direction DX,DY,DZ" for each point of
//     kGrassWindsSamples: the global wind's force (the grid wind's) and its direction there;
//   "grass-winds frame F: line time T amplification A phase P frequency W tail X,Y,Z axis X,Y,Z
//    radii R0 R1"
//     the animation's time (frames), the amplification it wrote, the wave's elapsed phase and its
//     frequency, and the wind's world tail, axis and radii;
//   "grass-winds frame F: line X,Z force FX,FY,FZ" for each point of kGrassWindsSamples;
//   "grass-winds frame F: mark point centre X,Y,Z,R axis X,Y,Z,D box X,Y,Z X,Y,Z"
//   "grass-winds frame F: mark line centre X,Y,Z,R axis X,Y,Z,D box X,Y,Z X,Y,Z"
//     the marks' shader rows and world boxes;
//   "grass-winds frame F: receiver active A point-map draws N"
//     whether the receiver found a unit to draw into the point map, and the point-map draws it had
//     the probe make since the previous line.
// Numbers are printed to 0.0001 (forces to 0.000001).
//
// The picture (the tool's system-menu primitive group over kGrassWindsClearColour): an arrow from
// every sample point along the global wind's force (kGrassWindsGlobalColour, kGrassWindsGlobalArrowPixels
// pixels a unit of force) and one along the line wind's (kGrassWindsLineColour,
// kGrassWindsLineArrowPixels pixels a unit), both from the frame the picture was recorded in, the line
// wind's capsule, and the marks' circles and capsule (kGrassWindsMarkColour). World x runs right and
// z up, the origin at the picture's centre, height / kGrassWindsViewUnits pixels a unit.

#include "engine/core/math/math_types.h"
#include "port/sys/types.h"
#include "tools/apprun/apprun_lines.h"

#include <memory>
#include <vector>

class cDraw;
class sCamera;
class sUnit;

inline constexpr u32 kGrassWindsLineFrames = 10;
inline constexpr f32 kGrassWindsHalf = 200.0f;
inline constexpr f32 kGrassWindsViewUnits = 480.0f;
inline constexpr f32 kGrassWindsGlobalArrowPixels = 0.5f;
inline constexpr f32 kGrassWindsLineArrowPixels = 0.4f;
inline constexpr u32 kGrassWindsClearColour = 0xFF000000u;
inline constexpr u32 kGrassWindsGlobalColour = 0xFFFFFFFFu;
inline constexpr u32 kGrassWindsLineColour = 0xFF00FF00u;
inline constexpr u32 kGrassWindsMarkColour = 0xFFFFFF00u;

// The sample points (x, z; y 0), every 40 units over the field.
inline constexpr u32 kGrassWindsSampleSide = 9;
inline constexpr f32 kGrassWindsSampleStep = 40.0f;

// The grid wind's sphere generator: at the centre, its radius, force and updates between kicks.
inline constexpr f32 kGrassWindsSphereRadius = 40.0f;
inline constexpr f32 kGrassWindsSphereForce = 4.0f;
inline constexpr u32 kGrassWindsSphereKickTime = 1;

// The line wind: tail, head (x, z at y 0), their radii, frequency and phase speed (radians a second).
inline constexpr f32 kGrassWindsLineTail[2] = {-150.0f, 120.0f};
inline constexpr f32 kGrassWindsLineHead[2] = {150.0f, 120.0f};
inline constexpr f32 kGrassWindsLineRadii[2] = {30.0f, 70.0f};
inline constexpr f32 kGrassWindsLineFrequency = 0.08f;
inline constexpr f32 kGrassWindsLinePhaseSpeed = 3.0f;
// Its animation: "mAmplification" from kGrassWindsAmplification[0] to [1], keyed (frame, 0..65535).
inline constexpr u32 kGrassWindsAnimationFrames = 60;
inline constexpr u32 kGrassWindsAnimationKeys[3][2] = {{0, 0}, {30, 65535}, {60, 0}};
inline constexpr f32 kGrassWindsAmplification[2] = {10.0f, 100.0f};

// The point mark walks a circle of kGrassWindsMarkWalk[2] about (x, z), once in
// kGrassWindsMarkWalkFrames frames; the line mark lies still.
inline constexpr f32 kGrassWindsMarkWalk[3] = {-100.0f, -100.0f, 50.0f};
inline constexpr u32 kGrassWindsMarkWalkFrames = 120;
inline constexpr f32 kGrassWindsPointMarkRadius = 25.0f;
inline constexpr f32 kGrassWindsLineMarkTail[2] = {60.0f, -150.0f};
inline constexpr f32 kGrassWindsLineMarkHead[2] = {150.0f, -60.0f};
inline constexpr f32 kGrassWindsLineMarkRadii[2] = {15.0f, 25.0f};

// The curve of the animation at time `t` frames, in [0, 1] (linear between the keys).
inline f32 grassWindsCurve(f32 t) {
    const auto value = [](u32 k) { return static_cast<f32>(kGrassWindsAnimationKeys[k][1]) / 65535.0f; };
    const auto frame = [](u32 k) { return static_cast<f32>(kGrassWindsAnimationKeys[k][0]); };
    if (t <= frame(0))
        return value(0);
    for (u32 k = 1; k < 3; ++k)
        if (t < frame(k))
            return value(k - 1) + (value(k) - value(k - 1)) * (t - frame(k - 1)) / (frame(k) - frame(k - 1));
    return value(2);
}

class GrassWindsScene {
public:
    // The units go to move line `line`; the scene makes the grass system
    // the marks and the receiver need. Null, with a line on stderr, when there is one already or a
    // unit is refused.
    static std::unique_ptr<GrassWindsScene> start(sUnit& units, sCamera& cameras, u32 line);
    // After the unit manager deleted the units: the grass system and the animation go here.
    ~GrassWindsScene();
    GrassWindsScene(const GrassWindsScene&) = delete;
    GrassWindsScene& operator=(const GrassWindsScene&) = delete;

    // Before the units move: the point mark's place on its walk.
    void beginFrame(u32 frame);
    // After the frame was drawn: the frame's lines, every kGrassWindsLineFrames frames.
    void endFrame(u32 frame);
    // Records the arrows and outlines into `recorder`'s open primitive group.
    void drawField(cDraw* recorder);

private:
    struct Parts;
    explicit GrassWindsScene(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> mParts;
    // Read by the render system when it draws the group, later in the frame.
    std::vector<ClipLineVertex> mVertices;
    std::vector<ClipLineStrip> mStrips;
};
