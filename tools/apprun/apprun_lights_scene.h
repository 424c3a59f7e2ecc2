#pragma once

// The "lights" scene of apprun: a grey floor (a flat box model), the model fixtures' sphere, torus
// and box on it and a standing chain of three joints, lit by a sun (uInfiniteLight), a point light whose
// sphere holds the camera, a spot light and a cuboid light, all drawn by the unit manager through their
// deferred light volumes, and a texture projector casting a checker texture made in memory. A shadow
// region of group 0 (uCuboidShadowRegion, intensity kLightsRegionCover) stands about the box, so the
// box alone loses that share of the sun's light; every model asks for the regions. The render
// system's primary scene is made deferred (kAttrDeferred) with hybrid lighting off, so the sun takes its
// full-screen pass.
//
// The light passes draw nothing that shows, so each volume is also drawn as clip-space line strips
// in the tool's system-menu primitive group, through the viewport's view-projection: the point
// light's sphere as three great circles (kLightsPointColour), the spot's cone as its rim and four
// sides (kLightsSpotColour), the cuboid's box edges (kLightsCuboidColour), the projector's frustum
// edges (kLightsProjectorColour) and the chain's bones (kLightsBoneColour). A segment with an end
// closer than kLightsNearestDepth in front of the eye, or behind it, is left out.
//
// The floor and the three models carry normals, tangents and texture coordinates, and draw in
// standard materials from their material lists that name the checker as their base map (and the
// bump normal map where the package has the parameter); the material passes record those textures
// with the lights the scene selection binds.
//
// The first frame in which every light was drawn into a view bound to a deferred-lit scene, and
// the last frame, print a line a light:
//   "lights frame F: NAME slot 0 key 0xK passes 7:A 9:B stencil S"
// NAME the light's class, K the function key its slot 0 held after its draw (as the draw context's
// switch entry reads it back), A and B the keys its volume recorded in the light pass (7) and the
// light prepass (9), and S how many of them are stencil clears; then a line a model:
//   "lights frame F: model NAME draws D"
// NAME one of floor, sphere, torus, box and D the indexed draws it recorded in that frame; then the
// region's cover of each model's light sphere, as the scene's lights take it:
//   "lights frame F: region cover NAME C"
// As everywhere, the
// picture presented at the end of a frame is the one recorded in the frame before.

#include "port/sys/types.h"

#include <memory>

class cDraw;
class sCamera;
class sUnit;

// The camera, 40 degrees vertical, looking from kLightsEye at kLightsTarget with +y up.
inline constexpr f32 kLightsEye[3] = {0.0f, 350.0f, 1400.0f};
inline constexpr f32 kLightsTarget[3] = {0.0f, 180.0f, 0.0f};
// The floor: x and z from -kLightsFloorHalf to kLightsFloorHalf, y from -kLightsFloorDepth to 0.
inline constexpr f32 kLightsFloorHalf = 600.0f;
inline constexpr f32 kLightsFloorDepth = 10.0f;
inline constexpr u32 kLightsFloorColour = 0x808080;
// The models on the floor: the sphere under the spot light, the box under the cuboid light, the torus
// lying in the point light's reach, each its centre and size.
inline constexpr f32 kLightsSpherePos[3] = {-300.0f, 80.0f, 0.0f};
inline constexpr f32 kLightsSphereRadius = 80.0f;
inline constexpr f32 kLightsBoxPos[3] = {300.0f, 60.0f, 0.0f};
inline constexpr f32 kLightsBoxHalf = 60.0f;
inline constexpr f32 kLightsTorusPos[3] = {0.0f, 30.0f, 550.0f};
inline constexpr f32 kLightsTorusMajor = 90.0f;
inline constexpr f32 kLightsTorusMinor = 30.0f;
// Base colours (0x00RRGGBB).
inline constexpr u32 kLightsSphereColour = 0xFFFFFF;
// The sphere's highlight: colour and power.
inline constexpr u32 kLightsSphereSpecular = 0xFFFFFF;
inline constexpr f32 kLightsSpherePower = 24.0f;
inline constexpr u32 kLightsTorusColour = 0xFFD080;
inline constexpr u32 kLightsBoxColour = 0x80C0FF;
// The chain: joint 0 at kLightsChainX on the x axis, each next joint kLightsBone above the one
// before.
inline constexpr f32 kLightsChainX = 150.0f;
inline constexpr f32 kLightsBone = 120.0f;
// The sun's direction towards the light (not normalised).
inline constexpr f32 kLightsSunDir[3] = {0.3f, 1.0f, 0.5f};
// The sun's colour: dim enough that the other lights' pools show beside it.
inline constexpr f32 kLightsSunColour = 0.6f;
// The shadow region about the box: a cube of edge kLightsRegionEdge centred on the box, full over
// the inner 0.8 of each half edge, covering kLightsRegionCover there.
inline constexpr f32 kLightsRegionEdge = 4.0f * kLightsBoxHalf;
inline constexpr f32 kLightsRegionCover = 0.6f;
// The point light: centre and range (mEnd), the camera well inside it.
inline constexpr f32 kLightsPointPos[3] = {0.0f, 150.0f, 800.0f};
inline constexpr f32 kLightsPointRange = 700.0f;
// The spot light: apex, unit direction, full cone angle (degrees) and range.
inline constexpr f32 kLightsSpotPos[3] = {-300.0f, 450.0f, 0.0f};
inline constexpr f32 kLightsSpotDir[3] = {0.0f, -1.0f, 0.0f};
inline constexpr f32 kLightsSpotCone = 40.0f;
inline constexpr f32 kLightsSpotRange = 700.0f;
// The cuboid light: centre of its near face, unit direction, up, width, height and the depths
// of its near and far faces (mIncreaseStart, mDecreaseEnd).
inline constexpr f32 kLightsCuboidPos[3] = {300.0f, 450.0f, 0.0f};
inline constexpr f32 kLightsCuboidDir[3] = {0.0f, -1.0f, 0.0f};
inline constexpr f32 kLightsCuboidUp[3] = {0.0f, 0.0f, -1.0f};
inline constexpr f32 kLightsCuboidWidth = 240.0f;
inline constexpr f32 kLightsCuboidHeight = 200.0f;
inline constexpr f32 kLightsCuboidNear = 50.0f;
inline constexpr f32 kLightsCuboidFar = 600.0f;
// The projector: perspective, from kLightsProjectorPos along kLightsProjectorDir (unit), +y up,
// vertical field kLightsProjectorFov degrees, square, from kLightsProjectorNear to
// kLightsProjectorFar.
inline constexpr f32 kLightsProjectorPos[3] = {0.0f, 500.0f, -250.0f};
inline constexpr f32 kLightsProjectorDir[3] = {0.0f, -0.8f, 0.6f};
inline constexpr f32 kLightsProjectorFov = 30.0f;
inline constexpr f32 kLightsProjectorNear = 100.0f;
inline constexpr f32 kLightsProjectorFar = 600.0f;
// The checker: kLightsCheckerSize texels a side, squares of kLightsCheckerSquare.
inline constexpr u32 kLightsCheckerSize = 64;
inline constexpr u32 kLightsCheckerSquare = 8;

inline constexpr u32 kLightsCircleSegments = 64;
inline constexpr f32 kLightsNearestDepth = 20.0f;
// Opaque 0xAARRGGBB: channels of 0 or 0xFF, which the picture path keeps as they are.
inline constexpr u32 kLightsPointColour = 0xFFFFFF00u;
inline constexpr u32 kLightsSpotColour = 0xFF00FFFFu;
inline constexpr u32 kLightsCuboidColour = 0xFFFF00FFu;
inline constexpr u32 kLightsProjectorColour = 0xFF00FF00u;
inline constexpr u32 kLightsBoneColour = 0xFFFFFFFFu;
inline constexpr u32 kLightsClearColour = 0xFF000000u;

class LightsScene {
public:
    // Needs the shader and scene systems (the package's programs and the volumes' meshes) and the
    // render, unit and camera systems; the units go to move line `line`, the camera to `line` + 1.
    // Null, with a line on stderr, when a part cannot be made.
    static std::unique_ptr<LightsScene> start(sUnit& units, sCamera& cameras, u32 line);
    // The unit manager deletes the units; the models, their materials and textures, the joints and
    // the checker texture are kept here, so the scene goes after them.
    ~LightsScene();
    LightsScene(const LightsScene&) = delete;
    LightsScene& operator=(const LightsScene&) = delete;

    // After the frame was recorded: the lights' lines when it is the first frame every light was
    // drawn lit or `last` is set; then the counts start again.
    void endFrame(u32 frame, bool last);
    // Records the volumes' outlines into `recorder`'s open primitive group.
    void drawVolumes(cDraw* recorder);

private:
    struct Parts;
    explicit LightsScene(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> mParts;
};
