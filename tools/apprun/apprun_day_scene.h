#pragma once

// The "day" scene of apprun: a weather unit (date 0, latitude 34.6 degrees, axial tilt 23.4) runs
// a simulated day of 24 hours over the frames asked (kDayFrames when none are: one minute of its
// sky's time a frame), or holds one hour of it; its four cloud layers spawn clouds of two puffs,
// each layer every kDayCloudIntervals[layer] of the day, each cloud lasting about kDayCloudLife of
// the day whatever the frame rate (a held hour keeps the first layer's kDayPresetClouds over the
// whole run and spawns none), and its sun and sky lights follow the sky. The camera of
// viewport 0 stands at the origin and looks along kDayLook (toward the south-west, 30 degrees up,
// kDayFov wide), so the noon sun stands left of the picture's centre and the setting sun right of
// it: the picture is the sky's dome by its scattering, the sun's and moon's discs, the clouds lit
// by the sun (white with grey undersides by day, dark red at dusk) and, at night, the stars and the
// starry-sky glow (kDayStarrySkyColours).
//
// Every hour of the sky's time (every frames / 24 frames), from the first frame, it prints
//   "day frame F: hour H sun (x, y, z) elevation E zenith (r, g, b) toward sun (r, g, b) stars S
//    clouds C"
// F the frames run (1 first), H the sky's hour, the sun direction after the frame's move, E its
// elevation in degrees, the atmosphere's transmittance from the ground straight up and toward the
// sun, S the pixels the sky's stars lit (the device's count of the star draw's samples that passed
// the depth test, in the latest frame it gave back: a frame or two before; 0 while the sun is high
// and in the first frames, before a count is back) and C the live cloud units.
//
// Under an overcast (DaySky::Overcast) the sky's cloud slab of kDayOvercast stands above the puffs:
// it scatters the light into a pale grey dome, and the sun's light through it dims the ground, the
// hills and the puffs; the transmittances printed take the slab's chord.

#include "engine/core/math/math_types.h"
#include "port/sys/types.h"

#include <memory>

class sCamera;
class sUnit;

inline constexpr u32 kDayFrames = 1440;
inline constexpr u32 kDayHours = 24;
// Fractions of the day.
inline constexpr f32 kDayCloudIntervals[4] = {120.0f / 1440.0f, 180.0f / 1440.0f, 240.0f / 1440.0f,
                                              300.0f / 1440.0f};
inline constexpr f32 kDayCloudLife = 240.0f / 1440.0f;
// The clouds' ring (world units: centimetres), its height and thickness, the clouds the first layer
// presets, a puff's half height and where a cloud's two puffs stand about its centre.
inline constexpr Vector3 kDayCloudCentre{0.0f, 150000.0f, 0.0f, 0.0f};
inline constexpr f32 kDayCloudRing[2] = {100000.0f, 600000.0f};
inline constexpr f32 kDayCloudThickness = 40000.0f;
inline constexpr u32 kDayPresetClouds = 24;
inline constexpr f32 kDayPuffSize = 30000.0f;
inline constexpr Vector4 kDayPuffPlaces[2] = {{-20000.0f, 0.0f, 0.0f, 0.0f}, {25000.0f, 8000.0f, 0.0f, 0.0f}};
// Beyond the farthest cloud and the ground's edge; near enough for the ground below the eye.
inline constexpr f32 kDayFarPlane = 2000000.0f;
inline constexpr f32 kDayNearPlane = 10.0f;
// The ground: a flat box 20 km across whose top lies kDayEyeHeight below the eye, and three hills
// on it along the view's azimuth, near, middle and far (distance, half width, height), all under
// the sky's fog.
inline constexpr f32 kDayEyeHeight = 200.0f;
inline constexpr f32 kDayGroundHalf[3] = {1000000.0f, 500.0f, 1000000.0f};
inline constexpr u32 kDayGroundColour = 0x4A6A3A;
inline constexpr u32 kDayHillColour = 0x6A7A5A;
struct DayHill {
    f32 distance, half, height;
    f32 azimuth; // degrees from the view's azimuth toward +x
};
inline constexpr u32 kDayHillCount = 3;
inline constexpr DayHill kDayHills[kDayHillCount] = {{100000.0f, 15000.0f, 10000.0f, -30.0f},
                                                     {400000.0f, 40000.0f, 30000.0f, 0.0f},
                                                     {900000.0f, 90000.0f, 80000.0f, 28.0f}};
// The sky light's scale: the atmosphere's own ambient term is a few ten-thousandths of the sun's.
inline constexpr f32 kDaySkyLightScale = 3000.0f;
// A unit view direction: azimuth 45 degrees from -z toward +x, 30 degrees up.
inline constexpr Vector4 kDayLook{0.61237244f, 0.5f, -0.61237244f, 0.0f};
inline constexpr f32 kDayFov = 90.0f;
inline constexpr u32 kDayClearColour = 0x000000;
inline constexpr Vector4 kDaySunColour{5.0f, 5.0f, 5.0f, 0.0f};
// The starry sky's colours from the zenith to the horizon (linear).
inline constexpr Vector4 kDayStarrySkyColours[4] = {{0.004f, 0.006f, 0.02f, 0.0f},
                                                    {0.006f, 0.009f, 0.03f, 0.0f},
                                                    {0.01f, 0.014f, 0.04f, 0.0f},
                                                    {0.02f, 0.025f, 0.05f, 0.0f}};

enum class DaySky : u8 { Clear, Overcast };
// The overcast's slab: cloudiness, scattering strength (together a coefficient of their product
// x 0.001 per metre), base height and thickness in metres.
struct DayOvercast {
    f32 cloudiness, scattering, height, thickness;
};
inline constexpr DayOvercast kDayOvercast{0.5f, 1.0f, 2000.0f, 300.0f};

class DayScene {
public:
    // Needs the render system (the star texture, the sky's targets) and the unit and camera
    // systems. The day lasts `frames` frames (at least one) paced at `fps` frames a second, which
    // the clouds' clocks run by. The weather goes to move line `line`, the camera to `line` + 1.
    // Null, with a line on stderr, when the star texture cannot be made or the unit manager takes
    // no more units. `hour` 0-23 holds the sky at that hour; any other value walks the day.
    static std::unique_ptr<DayScene> start(sUnit& units, sCamera& cameras, u32 line, u32 frames, f32 fps,
                                           s32 hour = -1, DaySky weather = DaySky::Clear);
    // After the unit manager deleted the units: they hold its sky and cloud resources.
    ~DayScene();
    DayScene(const DayScene&) = delete;
    DayScene& operator=(const DayScene&) = delete;

    // Sets the sky's time of frame `frame`; before the units move.
    void beginFrame(u32 frame);
    // Prints the frame's line; after the frame is recorded.
    void endFrame(u32 frame);

private:
    struct Parts;
    explicit DayScene(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> mParts;
};
