#pragma once

// The "model-lod" scene of apprun: the model fixtures' lit box (normals, tangents and texture
// coordinates) as a model of eight primitives over three detail levels (four primitives at level 1,
// two at level 2, two at level 4), each level its own textured standard material from the model's
// material list (the checker as its base map, in the level's colour), in front of a
// camera in viewport 0 that backs away from it, and the unit drawn the way the game draws its
// models: by the unit manager, through the camera system's draw context.
//
// The camera backs away from the box's centre in three straight runs, the distance in whole units
// (the integer part of each step): kModelLodNear to 1000 over frames 0-60, so that the first
// second shows the finest level, 1000 to 3000 over frames 60-80 and 3000 to kModelLodFar by
// kModelLodLastFrame; the model switches to level 2 past 1000 units and to level 4 past 3000. From frame
// kModelLodHideFrame the box's parts bit is clear, so nothing of it is drawn. The whole cycle of
// kModelLodCycleFrames frames then starts again, the camera back at kModelLodNear and the box shown,
// so a long run keeps showing the levels. As everywhere, the picture presented at the end of a frame
// is the one recorded in the frame before.

#include "port/sys/types.h"

#include <memory>
#include <vector>

class sUnit;
class sCamera;
class rModel;
namespace model_fixtures {
class ModFileBuilder;
}
namespace nDraw {
class Material;
}

// The package's vertex layout of the models' position-only vertex (x, y, z floats).
inline constexpr u32 kApprunPositionLayout = 0x6D0E1068;

// The vertex format number of the package's layout `layout` (its handle): model files name
// layouts by their place among the package's vertex formats. -1 when the package has no such
// layout. Needs the shader system.
s32 packageVertexFormatNumber(u32 layout);
// A model loaded from the bytes of a model file, named `path`; its materials are the scene's own
// (no material resource). One reference for the caller; null, with a line on stderr naming
// `scene` and `what`, when the model is refused.
rModel* loadSceneModel(const std::vector<u8>& file, const char* path, const char* scene, const char* what);
// A material of the opaque pass with its own CBMaterial block, in `colour` (0x00RRGGBB); one
// reference for the caller, null when the block is refused.
nDraw::Material* apprunColourMaterial(u32 colour);
// A model file of one box from `low` to `high` (12 triangles, one primitive of parts bit 1 and
// material 0 at level 1, drawn under tag flags `drawKind`) in vertex format `format`.
model_fixtures::ModFileBuilder apprunBoxModel(u32 format, const f32 low[3], const f32 high[3], u32 drawKind);

inline constexpr u32 kModelLodNear = 500;
inline constexpr u32 kModelLodFar = 4000;
inline constexpr u32 kModelLodLastFrame = 119;
inline constexpr u32 kModelLodHideFrame = 100;
inline constexpr u32 kModelLodCycleFrames = kModelLodLastFrame + 1;
inline constexpr f32 kModelLodHalfSize = 100.0f; // the box spans -100 to 100 on each axis
inline constexpr u32 kModelLodPart = 1;
// Level colours (r, g, b bytes in 0x00RRGGBB) and the scene's clear colour: channels of 0 or 1,
// which every gamma, tone scale and sRGB step of the picture path keeps as they are.
inline constexpr u32 kModelLodLevelColour[3] = {0xFF0000, 0x00FF00, 0x0000FF};
inline constexpr u32 kModelLodClearColour = 0x000000;
// The sun's direction towards the light (not normalised).
inline constexpr f32 kModelLodSunDir[3] = {0.3f, 0.5f, 1.0f};

// The camera's distance at `frame` (0 first), the cycle repeating.
u32 modelLodDistance(u32 frame);

class ModelLodScene {
public:
    // Needs the shader system (the package's model programs and vertex layout) and the unit and
    // camera systems; the box goes to move line `line` and its camera to line `line` + 1. Null,
    // with a line on stderr, when the model cannot be built.
    static std::unique_ptr<ModelLodScene> start(sUnit& units, sCamera& cameras, u32 line);
    // Releases the scene's own model reference; the unit manager deletes the units.
    ~ModelLodScene();
    ModelLodScene(const ModelLodScene&) = delete;
    ModelLodScene& operator=(const ModelLodScene&) = delete;

    // Places the camera and the parts bit for `frame`, before the units move.
    void beginFrame(u32 frame);
    // Prints the frame's line after the render system recorded it:
    //   "model-lod frame F: distance D level L draws N"
    // D the whole distance the model measured from the eye, L its level bits, N the indexed draws
    // it recorded ("distance - level - draws 0" when it was not drawn at all).
    void endFrame(u32 frame);

private:
    struct Parts;
    explicit ModelLodScene(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> mParts;
};
