#pragma once

// The "sun-shadows" scene of apprun: a sun (an infinite light shining down at kSunShadowsSunDir) with
// a stable-cascade shadow of three cascades following it, over a floor with kSunShadowsCasters
// caster boxes: rows of boxes on the floor growing with their distance, and one marker box floating
// at the centre of each cascade's part of the view (as the camera stands at the end of its flight),
// sized to a few dozen texels of its cascade. The camera (near kSunShadowsNear, far kSunShadowsFar,
// the default split blend) flies straight ahead over kSunShadowsFlightFrames frames, then holds.
// From the second frame on (the first measures the texel) it flies half a texel of the finest
// cascade to the side of the light's texel grid, so that a step of a quarter of that texel sideways
// stays inside one texel of every cascade. The floor (a standard material on a plain map) and the
// boxes are lit by the sun and receive its shadow: where the cascade their view depth falls in has a caster
// nearer the sun, the sun's light leaves them (the scene has no ambient light).
//
// --kind light-space and uniform shadow the same scene with those kinds' units, the camera standing
// at the flight's end from the first frame; the light-space cascades are smooth (a receiver moves
// into the next cascade over the last tenth of its own). They print their unit's reach once:
//   "sun-shadows light-space: covered N to F, cascades end E0 E1 E2"
//   "sun-shadows uniform: reach R, map width W"
// --kind reflective, ambient and projection have scenes of their own
// (apprun_reflective_shadow_scene.h, apprun_ambient_shadow_scene.h).
//
// The shadow map (kSunShadowsMapSize wide, the three cascades stacked from the top) is drawn over
// the picture as a debug quad by the package's copy routine, reduced kSunShadowsQuadReduction times,
// at (kSunShadowsQuadLeft, kSunShadowsQuadTop). The map is cleared to 1 and holds the casters'
// depths below it, so they show darker; each marker sits at the centre of its band. As everywhere,
// the picture presented at the end of a frame is the one recorded in the frame before.
//
// After the first frame it prints the cascades' far ends, once:
//   "sun-shadows cascades: E0 E1 E2"
// and every kSunShadowsLineFrames frames
//   "sun-shadows frame F: sub-texel step changed N matrices"
// F the frames run, N the cascade cameras (of 3) that differ, bit for bit, between the frame's
// camera and the same camera stepped sideways by a quarter texel.

#include "port/sys/types.h"

#include <memory>
#include <string_view>

class sCamera;
class sUnit;
class SunShadowKindScene;

inline constexpr u32 kSunShadowsCascades = 3;
inline constexpr u32 kSunShadowsMapSize = 512;
inline constexpr u32 kSunShadowsCasters = 200;
inline constexpr u32 kSunShadowsFlightFrames = 30;
inline constexpr u32 kSunShadowsLineFrames = 15;
inline constexpr f32 kSunShadowsNear = 1.0f;
inline constexpr f32 kSunShadowsFar = 1000.0f;
// The camera: kSunShadowsEyeHeight up, looking at the floor kSunShadowsLookAhead ahead along -z, a
// vertical field of kSunShadowsFov degrees; it flies kSunShadowsFlight from z = 0 towards -z.
inline constexpr f32 kSunShadowsEyeHeight = 30.0f;
inline constexpr f32 kSunShadowsLookAhead = 120.0f;
inline constexpr f32 kSunShadowsFlight = 60.0f;
inline constexpr f32 kSunShadowsFov = 45.0f;
// From the scene towards the sun (unit length): behind the camera and high.
inline constexpr f32 kSunShadowsSunDir[3] = {0.0f, 0.8f, 0.6f};
// The debug quad, in pixels of the 640 x 480 picture: the map at a quarter of its size.
inline constexpr s32 kSunShadowsQuadReduction = 4;
inline constexpr s32 kSunShadowsQuadLeft = 496;
inline constexpr s32 kSunShadowsQuadTop = 48;
// The sun's colour; the uniform shadow's reach along the view.
inline constexpr f32 kSunShadowsSunColour[3] = {1.0f, 0.95f, 0.9f};
inline constexpr f32 kSunShadowsUniformReach = 400.0f;
// The uniform kind's variance map: its half size, how far towards the sun its camera stands, the
// variance floor, the blur (11 taps) and its dispersion in texels.
inline constexpr f32 kSunShadowsUniformHalfSize = 120.0f;
inline constexpr f32 kSunShadowsUniformBack = 400.0f;
inline constexpr f32 kSunShadowsUniformEpsilon = 0.00004f;
inline constexpr u32 kSunShadowsUniformBlurType = 3;
inline constexpr f32 kSunShadowsUniformDispersion = 2.5f;
inline constexpr u32 kSunShadowsFloorColour = 0x808080;
inline constexpr u32 kSunShadowsBoxColour = 0x00FF00;
inline constexpr u32 kSunShadowsClearColour = 0x000000;

// The shadow the scene draws, as --kind names it.
enum class SunShadowKind { Stable, LightSpace, Uniform, Projection, Reflective, Ambient };

// The kind of --kind `name` ("stable", "light-space", "uniform", "projection", "reflective",
// "ambient"); the stable cascades for an empty or unknown name.
SunShadowKind sunShadowKindNamed(std::string_view name);

// The scene of a kind that sets up its own units, to which the sun-shadows scene hands its frames.
class SunShadowKindScene {
public:
    virtual ~SunShadowKindScene() = default;
    virtual void beginFrame(u32 frame) = 0;
    virtual void endFrame(u32 frame) = 0;
};

class SunShadowsScene {
public:
    // Needs the shader system (the model programs and layout) and the unit and camera systems; the
    // units go to move line `line`, the camera to `line` + 1. Null, with a line on stderr, when a
    // model or the shadow's map cannot be made. `work` times the casters on the floor (the markers
    // stay three), to see the frame grow with its work.
    static std::unique_ptr<SunShadowsScene> start(sUnit& units, sCamera& cameras, u32 line,
                                                  SunShadowKind kind = SunShadowKind::Stable, u32 work = 1);
    // After the unit manager deleted the units.
    ~SunShadowsScene();
    SunShadowsScene(const SunShadowsScene&) = delete;
    SunShadowsScene& operator=(const SunShadowsScene&) = delete;

    // Moves the camera along its flight; before the units move.
    void beginFrame(u32 frame);
    // After the frame is recorded.
    void endFrame(u32 frame);

private:
    struct Parts;
    explicit SunShadowsScene(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> mParts;
    std::unique_ptr<SunShadowKindScene> mKindScene; // a kind of its own, which takes the frames
};
