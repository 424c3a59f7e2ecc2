#pragma once

// The "sky-fog" scene of apprun: a weather unit's sky held at kSkyFogHour of a clear day, with its
// fog on (the sky creates its uSkyFog, a uFog that binds the sky's fog block for each object drawn),
// and three pairs of boxes straight ahead along -z at kSkyFogDistances, each pair a pale and a dark
// box side by side, sized to look alike at their distance. The farther a pair stands, the more the
// air takes of the boxes' own light and lays the sky's in its place: the pale and the dark box of a
// pair differ less and both turn to the colour of the air.
//
// Every kSkyFogLineFrames frames and on the last one it prints a line a pair,
//   "sky-fog frame F: uSkyFog owner O pair P distance D transmittance R G B"
// O whether the fog unit belongs to the sky (yes or no), P near, middle or far, D the distance in
// world units and the share of the boxes' light the sky's fog block lets through over it.

#include "port/sys/types.h"

#include <memory>

class sCamera;
class sUnit;

inline constexpr u32 kSkyFogLineFrames = 10;
inline constexpr s32 kSkyFogHour = 10;
inline constexpr u32 kSkyFogPairCount = 3;
inline constexpr const char* kSkyFogPairNames[kSkyFogPairCount] = {"near", "middle", "far"};
// World units are centimetres.
inline constexpr f32 kSkyFogDistances[kSkyFogPairCount] = {20000.0f, 200000.0f, 600000.0f};
// A box's half size and the gap between the pair's centres, as shares of its distance.
inline constexpr f32 kSkyFogBoxHalf = 0.02f;
inline constexpr f32 kSkyFogPairGap = 0.05f;
// Where each pair stands across the view (x, a share of its distance) so that the three are apart.
inline constexpr f32 kSkyFogPairAcross[kSkyFogPairCount] = {-0.25f, 0.0f, 0.25f};
inline constexpr f32 kSkyFogSunColour = 5.0f;
inline constexpr f32 kSkyFogSkyLightScale = 3000.0f;
inline constexpr u32 kSkyFogPale = 0xF0F0F0;
inline constexpr u32 kSkyFogDark = 0x101010;
// The camera: at the origin, 40 degrees vertical, looking along -z and a little down.
inline constexpr f32 kSkyFogFov = 40.0f;
inline constexpr f32 kSkyFogLook[3] = {0.0f, -0.03f, -1.0f};

class SkyFogScene {
public:
    // Needs the render, unit and camera systems and the resource manager; the weather and boxes go to
    // move line `line`, the camera to `line` + 1. Null, with a line on stderr, when a part cannot be
    // made.
    static std::unique_ptr<SkyFogScene> start(sUnit& units, sCamera& cameras, u32 line);
    // After the unit manager deleted the units: they hold its sky resource and models.
    ~SkyFogScene();
    SkyFogScene(const SkyFogScene&) = delete;
    SkyFogScene& operator=(const SkyFogScene&) = delete;

    // Holds the sky at its hour; before the units move.
    void beginFrame();
    // After the frame was recorded: the lines every kSkyFogLineFrames frames and when `last`.
    void endFrame(u32 frame, bool last);

private:
    struct Parts;
    explicit SkyFogScene(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> mParts;
};
