#pragma once

// The "model-controls" scene of apprun: units that drive how models are drawn. Three flat squares
// of one model (the model fixtures' lit vertex in a plain white standard material, under a sun)
// face the camera of viewport 0 side by side, kModelCtlSquareHalf units each side of their centres
// at x = kModelCtlCentres:
//   left     a model unit whose material a material control drives: each frame its controller
//            writes the base map factor kModelCtlColours[(f / kModelCtlPhaseFrames) % 3] (f the
//            frame, 0 first) into every material of its target;
//   middle   the same model in a unit of its own that no controller drives: it stays white;
//   right    a sky model: the same square drawn in the sky shading option with its fog factors
//            (kModelCtlFogMul m, kModelCtlFogAdd a): unlit, through the view's fog by those rates.
// A colour fog of the linear kind over kModelCtlFogStart..kModelCtlFogEnd (measured along the view
// direction: the squares lie at kModelCtlCameraDistance) at density kModelCtlFogDensity toward
// kModelCtlFogColour fogs the view; no program of the plain squares reads the fog, the sky's does:
// with s = saturate((distance - start) / (end - start)) x density it keeps 1 - m s of its white and
// takes a s x the fog's colour.
// Beside them a vertex displacement control writes its two curves into a kModelCtlCurveWidth x 4
// float texture each frame and copies it into its render target: the first curve rises linearly
// from 0 to s(f) = (1 + sin(2 pi f / kModelCtlCurvePeriod)) / 2 over the row, the second runs from
// 1 - s(f) to s(f): each a hermite curve of two keys, which is linear between them.
// Every kModelCtlLineEvery frames (from frame 0), after the frame is presented, it prints
//   "model-controls frame F material-control: driven R G B other R G B"
//   "model-controls frame F sky: option O restored yes|no fog M A" ("fog none" without the block)
//   "model-controls frame F view-fog: share S colour R G B"
//   "model-controls frame F vtx-displacement: row0 A B C row3 D E G"
// the base colours (red, green, blue) of the driven and the other unit's material; the number of the
// shading option the sky's primitives were drawn in, whether its draw put the option before back, and the two
// floats of the fog block its draw left in the context; the share of the fog at the squares and its colour as
// the fog unit sets them; the render
// target's texels 0, kModelCtlCurveWidth / 3 and kModelCtlCurveWidth - 1 of rows 0 and 3, read back
// from the device (three places each). The target holds what the frame before copied, as the
// picture does.
//
// The squares' colours have channels of 0 or 1, which the lit picture path keeps as they are, on
// the clear colour. As everywhere, the picture presented at the end of a frame is the one recorded
// in the frame before.

#include "port/sys/types.h"

#include <memory>

class sUnit;
class sCamera;

inline constexpr u32 kModelCtlLineEvery = 5;
inline constexpr u32 kModelCtlPhaseFrames = 10;
inline constexpr u32 kModelCtlCurvePeriod = 40;
inline constexpr u32 kModelCtlCurveWidth = 16;
inline constexpr f32 kModelCtlSquareHalf = 50.0f;
inline constexpr f32 kModelCtlCentres[3] = {-130.0f, 0.0f, 130.0f};
inline constexpr u32 kModelCtlCameraDistance = 500;
// The controller's factors in turn (red, green, blue).
inline constexpr f32 kModelCtlColours[3][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
inline constexpr u32 kModelCtlSquareColour = 0xFFFFFF;
inline constexpr f32 kModelCtlFogMul = 0.5f;
inline constexpr f32 kModelCtlFogAdd = 0.25f;
inline constexpr f32 kModelCtlFogStart = 0.0f;
inline constexpr f32 kModelCtlFogEnd = 1000.0f;
inline constexpr f32 kModelCtlFogDensity = 0.8f;
inline constexpr f32 kModelCtlFogColour[3] = {0.2f, 0.4f, 0.8f};
inline constexpr u32 kModelCtlClearColour = 0x000000;

class ModelControlsScene {
public:
    // Needs the shader system (the package's position layout and model programs), the render system
    // and the unit and camera systems. The controls go to move line `line`, the models to `line` + 1
    // and the camera to `line` + 2. Null, with a line on stderr, when the model or the target is
    // refused.
    static std::unique_ptr<ModelControlsScene> start(sUnit& units, sCamera& cameras, u32 line);
    // After the unit manager deleted the units.
    ~ModelControlsScene();
    ModelControlsScene(const ModelControlsScene&) = delete;
    ModelControlsScene& operator=(const ModelControlsScene&) = delete;

    // Before the units move: the controller's factor and the curves of frame `frame`.
    void beginFrame(u32 frame);
    // After the frame is presented: the frame's lines, every kModelCtlLineEvery frames.
    void endFrame(u32 frame);

private:
    struct Parts;
    explicit ModelControlsScene(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> mParts;
};
