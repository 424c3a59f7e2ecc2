#pragma once

// The "wind-sway" scene of apprun: a swing model (uSwingModel) of kSwayPrimitives square plates
// lying in a 4 x 4 grid on the ground, each plate a primitive with its own bounds and swing record
// (a "swg" file written in memory), swayed by a directional wind (uGrassWindDirection) everywhere and
// a point wind (uGrassWindPoint) that reaches plate 0 alone; beside them a grid wind field (uWind) of
// kSwayFieldCells x kSwayFieldCells cells with its four generators on, stepping every third frame (its update
// interval of 2 frames is passed only by the third frame's delta). The scene steps one frame a
// frame, so its lines are the same on every run.
//
// The plates draw through the package's sway technique: each vertex moves in the world by the force
// of the winds its plate's draw selected, times its weight in the swing stream, kSwaySwingWeight
// for the two corners of the far (-z) edge and 0 for the near edge's. The plates, in
// kSwayPlateColour, show from kSwayEye looking at kSwayTarget.
//
// The model draws plate 0 alone first and reads back, right after, the wind block the scene's wind
// set-up wrote into the draw context for it; then it draws the other fifteen. Every
// kSwayLineFrames frames (frame 0 first) the scene prints the winds that block selected for plate 0
//   "wind-sway frame F: primitive 0 winds D P T"
// (D directional, P directional and point, T all) and a line a selected wind J
//   "wind-sway frame F: row J wave A Fq Ph centre X Y Z W axis X Y Z W"
// (its amplitude, frequency and phase and its centre and axis rows as recorded; "... winds none" when
// plate 0 recorded none), then for each probe point I (kSwayProbes) the forces the two winds give
// there through getForceAt, each beside the force its recorded row gives, and the field's wind:
//   "wind-sway frame F: probe I directional X Y Z row X Y Z point X Y Z row X Y Z field X Y Z"
// and last the field's step count and its arrows:
//   "wind-sway frame F: field steps S arrows N longest L"
// (N the arrows drawn, L the longest in pixels).
//
// The field is drawn as a plan in the tool's system-menu primitive group: the cells from column and
// row kSwayArrowFirstCell in steps of kSwayArrowCellStep (kSwayArrows x kSwayArrows of them), each
// an arrow in kSwayArrowColour from the cell's centre, kSwayPlanPixelsPerUnit pixels a world unit
// from the screen's centre (+x right, +z up), along the field's getWindAt there (x right, z up),
// kSwayArrowPixelsPerUnit pixels a unit of wind, with barbs of kSwayArrowBarbPixels at the tip. A
// cell without wind draws nothing. As everywhere, the picture presented at the end of a frame is
// the one recorded in the frame before.

#include "port/sys/types.h"

#include <memory>
#include <vector>

class cDraw;
class sCamera;
class sUnit;

inline constexpr u32 kSwayLineFrames = 60;
inline constexpr u32 kSwayPrimitives = 16;
// Plate i's centre: x = kSwayPlateFirst + kSwayPlatePitch x (i % 4), z the same with i / 4, y 0.
inline constexpr f32 kSwayPlateFirst = -95.0f;
inline constexpr f32 kSwayPlatePitch = 40.0f;
inline constexpr f32 kSwayPlateHalf = 15.0f;
inline constexpr u32 kSwayPlateColour = 0x00FF00;
inline constexpr f32 kSwaySwingWeight = 6.0f;
// The camera, 40 degrees vertical, looks down on the plates from in front and above.
inline constexpr f32 kSwayEye[3] = {0.0f, 320.0f, 420.0f};
inline constexpr f32 kSwayTarget[3] = {-35.0f, 0.0f, -35.0f};
// The directional wind: its direction (not normalised), amplitude and frequency.
inline constexpr f32 kSwayDirection[3] = {1.0f, 0.0f, 0.5f};
inline constexpr f32 kSwayDirectionalAmplification = 2.0f;
inline constexpr f32 kSwayDirectionalFrequency = 0.02f;
// The point wind beside plate 0, fading to nothing at kSwayPointRange: its box reaches plate 0's
// box and no other plate's.
inline constexpr f32 kSwayPointPos[3] = {-160.0f, 20.0f, -160.0f};
inline constexpr f32 kSwayPointRange = 80.0f;
inline constexpr f32 kSwayPointAmplification = 3.0f;
inline constexpr f32 kSwayPointFrequency = 0.05f;
// Three probe points within the point wind's range, each on the centre of a cell the field's plan
// draws.
inline constexpr f32 kSwayProbes[3][3] = {
    {-135.0f, 0.0f, -135.0f}, {-95.0f, 0.0f, -135.0f}, {-135.0f, 0.0f, -95.0f}};
// The field: centred on the origin, kSwayFieldPitch units a cell.
inline constexpr u32 kSwayFieldCells = 64;
inline constexpr f32 kSwayFieldPitch = 10.0f;
inline constexpr f32 kSwayFieldInterval = 2.0f;
// The plan: 16 x 16 of the cells.
inline constexpr u32 kSwayArrows = 16;
inline constexpr u32 kSwayArrowFirstCell = 2;
inline constexpr u32 kSwayArrowCellStep = 4;
inline constexpr f32 kSwayPlanPixelsPerUnit = 0.7f;
inline constexpr f32 kSwayArrowPixelsPerUnit = 10.0f;
inline constexpr f32 kSwayArrowBarbPixels = 5.0f;
// Opaque 0xAARRGGBB: channels of 0 or 0xFF, which the picture path keeps as they are.
inline constexpr u32 kSwayArrowColour = 0xFFFFFF00u;
inline constexpr u32 kSwayClearColour = 0xFF000000u;

class SwayScene {
public:
    // Needs the shader and scene systems (the package's programs, the winds' selection) and the
    // render, unit and camera systems; the units go to move line `line`, the camera to `line` + 1.
    // Null, with a line on stderr, when a part cannot be made.
    static std::unique_ptr<SwayScene> start(sUnit& units, sCamera& cameras, u32 line);
    // The unit manager deletes the units; the model and swing resources are kept here, so the scene
    // goes after them.
    ~SwayScene();
    SwayScene(const SwayScene&) = delete;
    SwayScene& operator=(const SwayScene&) = delete;

    // After the frame was recorded: the frame's lines, when it is one of the printed frames.
    void endFrame(u32 frame);
    // Records the field's arrows into `recorder`'s open primitive group, in clip space over the
    // render system's screen.
    void drawArrows(cDraw* recorder);

private:
    struct Parts;
    explicit SwayScene(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> mParts;
};
