#pragma once

// The "point-shadows" scene of apprun: a point light in a room open towards the camera (a floor and
// three walls, all receivers) among casters on every side of it: four boxes on the floor around
// it, four columns at the diagonals rising above it, a low block below it and a block floating
// above it. A point shadow with maps of its own follows the light: a depth map rendered face by face
// into its 3 x 2 atlas, the margins filled from the neighbouring faces, received with the 3 x 3
// kernel; its receive pass writes the shadowed share into the scene's light mask. Floor, walls and
// casters are lit models: the point light (its colour, whole up to kPointShadowsLightStart and
// fading to nothing at its range) lights them, and a dim fill light from above the camera's side,
// in no shadow group, keeps the rest in sight. Where a caster stands between a receiver and the
// light, the receiver loses the point light's share the mask holds and keeps the fill's. The
// casters cast and do not receive.
//
// The atlas is drawn over the picture as a debug panel, at half size, at (kPointShadowsPanelLeft,
// kPointShadowsPanelTop): a face's tile holds 1 (full red) where nothing is cast and its casters'
// distances from the light over the range below it.
//
// It prints once
//   "point-shadows atlas W x H face S margin M range R"
// the atlas's size in texels, a face's tile and margin, and the light's range the map spans; then
// every kPointShadowsLineFrames frames
//   "point-shadows frame F: face texels T0 T1 T2 T3 T4 T5"
// Ti the texels of face i's image (inside its margin) whose ray from the light meets a caster
// within the range: what the face's casters change in the map.

#include "port/sys/types.h"

#include <memory>

class sCamera;
class sUnit;

inline constexpr u32 kPointShadowsMapSize = 128;
inline constexpr u32 kPointShadowsLineFrames = 2;
// The light and its range.
inline constexpr f32 kPointShadowsLight[3] = {0.0f, 250.0f, 0.0f};
inline constexpr f32 kPointShadowsRange = 1400.0f;
inline constexpr f32 kPointShadowsNear = 10.0f;
// The light is whole up to kPointShadowsLightStart and fades to nothing at its range; its colour.
inline constexpr f32 kPointShadowsLightStart = 100.0f;
inline constexpr f32 kPointShadowsLightColour[3] = {1.0f, 0.9f, 0.75f};
// The fill light: towards it (a unit vector, from above the camera's side) and its colour.
inline constexpr f32 kPointShadowsFillDir[3] = {0.36f, 0.8f, 0.48f};
inline constexpr f32 kPointShadowsFillColour[3] = {0.15f, 0.16f, 0.2f};
// The room: the floor spans +-kPointShadowsRoomHalf in x and z, the walls (at x = +-half and
// z = -half) rise kPointShadowsWallHeight.
inline constexpr f32 kPointShadowsRoomHalf = 800.0f;
inline constexpr f32 kPointShadowsWallHeight = 700.0f;
inline constexpr f32 kPointShadowsWallDepth = 10.0f;
// A caster: its centre on the floor plane (x, z), the height of its bottom and top, its half side.
struct PointShadowsCaster {
    f32 x, z, bottom, top, half;
};
inline constexpr PointShadowsCaster kPointShadowsCasters[] = {
    {350.0f, 0.0f, 0.0f, 150.0f, 50.0f},    {-350.0f, 0.0f, 0.0f, 150.0f, 50.0f},
    {0.0f, 350.0f, 0.0f, 150.0f, 50.0f},    {0.0f, -350.0f, 0.0f, 150.0f, 50.0f},
    {300.0f, 300.0f, 0.0f, 500.0f, 25.0f},  {-300.0f, 300.0f, 0.0f, 500.0f, 25.0f},
    {300.0f, -300.0f, 0.0f, 500.0f, 25.0f}, {-300.0f, -300.0f, 0.0f, 500.0f, 25.0f},
    {120.0f, 80.0f, 0.0f, 60.0f, 30.0f},    {0.0f, 0.0f, 420.0f, 480.0f, 40.0f},
};
inline constexpr u32 kPointShadowsCasterCount =
    sizeof(kPointShadowsCasters) / sizeof(kPointShadowsCasters[0]);
// The camera: fixed, in front of the open side and above, looking into the room.
inline constexpr f32 kPointShadowsEye[3] = {0.0f, 1300.0f, 1700.0f};
inline constexpr f32 kPointShadowsLook[3] = {0.0f, 0.0f, -150.0f};
inline constexpr f32 kPointShadowsFov = 60.0f;
// The debug panel, in pixels of the 640 x 480 picture.
inline constexpr s32 kPointShadowsPanelLeft = 16;
inline constexpr s32 kPointShadowsPanelTop = 336;
inline constexpr s32 kPointShadowsPanelReduction = 2;
inline constexpr u32 kPointShadowsFloorColour = 0x808080;
inline constexpr u32 kPointShadowsCasterColour = 0x00FF00;
inline constexpr u32 kPointShadowsClearColour = 0x000000;

class PointShadowsScene {
public:
    // Needs the shader system (the model programs and layout) and the unit and camera systems; the
    // units go to move line `line`, the camera to `line` + 1. Null, with a line on stderr, when a
    // model is refused.
    static std::unique_ptr<PointShadowsScene> start(sUnit& units, sCamera& cameras, u32 line);
    ~PointShadowsScene();
    PointShadowsScene(const PointShadowsScene&) = delete;
    PointShadowsScene& operator=(const PointShadowsScene&) = delete;

    // Places the camera; before the units move.
    void beginFrame();
    void endFrame(u32 frame);

private:
    struct Parts;
    explicit PointShadowsScene(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> mParts;
};
