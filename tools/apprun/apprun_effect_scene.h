#pragma once

// The "effect-data" scene of apprun: an effect list ("efl") built at start with the effect
// fixtures' writers and loaded through its own loader, whose binding finds by name the strip
// ("efs"), the effect animation ("ean") and the texture made beside it. The null points ("nls")
// and the vertex list ("vts") are made the same way; no element block names them, so the scene
// finds them by name itself. Once, at start, it prints
//   "effect-data element I: kind K usable U bits 0xXXXXXXXX names N1,N2,..."
// for each element: its particle kind, its usable flag (0 or 1), its status bits and the paths of
// the resources its record holds (texture slots 0-2, animation, model, strip, draw strip, hit
// lists, vibration, sound request, grass wind, in that order), or "-" for none; then
//   "effect-data nulls PATH count C type T" and "effect-data vertices PATH vertices V bytes B"
// (or "effect-data nulls PATH not found", likewise), then, for element 0's float track, one line
//   "effect-data track 0 t=T V" (V with three places)
// for each time of kEffectPrintTimes.
//
// Element 0's third block holds four key tracks, the u16 block offsets of which lead the block
// (kEffectTracks, in that order). Every frame they are drawn, in the tool's system-menu primitive
// group, as line strips sampled at every frame time 0..kEffectTimeEnd: x from kEffectClipLeft to
// kEffectClipRight in clip space, y the track's value mapped into its own band (band i spans clip
// y 1 - i * kEffectBandHeight down to 1 - (i + 1) * kEffectBandHeight, its value range inset by
// kEffectBandMargin at top and bottom). At each key the strip draws a diamond of
// kEffectMarkPixels pixels about the key and comes back to it. As everywhere, the picture presented
// at the end of a frame is the one recorded in the frame before.

#include "port/sys/types.h"

#include <memory>

class cDraw;
class sCamera;

// What a track holds and how its keys are read.
enum class EffectSceneTrackKind : u32 {
    Float,      // the value
    ColorAlpha, // byte 3 of the colour (0-255), the key colour fixed
    Vec3Y,      // the y component
    AngleZ,     // the z angle, in radians (keys of whole 1/4096 turns)
};

struct EffectSceneKey {
    u32 time;
    f32 value; // as drawn
};

struct EffectSceneTrack {
    EffectSceneTrackKind kind;
    u32 mode;      // KeyInterpolation
    u32 colour;    // opaque 0xAARRGGBB, channels of 0 or 0xFF that the picture path keeps
    f32 low, high; // the value range of the band
    u32 keyCount;
    EffectSceneKey keys[4];
};

inline constexpr u32 kEffectTrackCount = 4;
// Interpolation modes of KeyInterpolation.
inline constexpr u32 kEffectLinear = 0, kEffectHermite = 1, kEffectCubic4 = 2, kEffectStep = 3;
inline constexpr EffectSceneTrack kEffectTracks[kEffectTrackCount] = {
    {EffectSceneTrackKind::Float, kEffectLinear, 0xFFFF0000u, 0.0f, 4.0f, 2, {{10, 1.0f}, {20, 3.0f}}},
    {EffectSceneTrackKind::ColorAlpha,
     kEffectStep,
     0xFF00FF00u,
     0.0f,
     255.0f,
     4,
     {{0, 32.0f}, {15, 192.0f}, {30, 96.0f}, {45, 255.0f}}},
    {EffectSceneTrackKind::Vec3Y,
     kEffectHermite,
     0xFF00FFFFu,
     -1.0f,
     1.5f,
     4,
     {{0, 0.0f}, {20, 1.0f}, {40, -0.5f}, {60, 0.5f}}},
    // No turn, a quarter turn, minus an eighth and an eighth.
    {EffectSceneTrackKind::AngleZ,
     kEffectCubic4,
     0xFFFFFF00u,
     -1.5f,
     2.5f,
     4,
     {{5, 0.0f}, {20, 1.5707964f}, {35, -0.7853982f}, {50, 0.7853982f}}},
};

inline constexpr u32 kEffectTimeEnd = 60;
inline constexpr f32 kEffectClipLeft = -0.9f;
inline constexpr f32 kEffectClipRight = 0.9f;
inline constexpr f32 kEffectBandHeight = 0.5f;
inline constexpr f32 kEffectBandMargin = 0.08f;
inline constexpr f32 kEffectMarkPixels = 4.0f;
inline constexpr u32 kEffectPrintTimes[] = {5, 15, 30};

// The clear colour (0x00RRGGBB).
inline constexpr u32 kEffectClearColour = 0x000000;

// The elements the list is built with.
inline constexpr u32 kEffectElementCount = 4;

class EffectDataScene {
public:
    // Builds and loads the list and what it names, prints the scene's lines and sets the camera
    // system's clear colour. Needs the resource manager; null, with a line on stderr, when a
    // resource is refused.
    static std::unique_ptr<EffectDataScene> start(sCamera& cameras);
    // Releases the scene's references; before the resource manager goes.
    ~EffectDataScene();
    EffectDataScene(const EffectDataScene&) = delete;
    EffectDataScene& operator=(const EffectDataScene&) = delete;

    // Records the four tracks into `recorder`'s open primitive group, in clip space over the render
    // system's screen.
    void drawTracks(cDraw* recorder);

private:
    struct Parts;
    explicit EffectDataScene(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> mParts;
};
