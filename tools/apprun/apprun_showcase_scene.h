#pragma once

// The "showcase" scene of apprun: the engine's units together in one world. The model fixtures'
// skinned figure walks along +z over a generated height field (kShowcaseTerrainHalf either side of
// the origin, its height showcaseTerrainHeight), its pelvis carried at the lower of the ground
// heights under its feet and each leg bent by a two-bone IK (thigh, shin, ankle) so that its ankle
// stands as high over the ground under it as the walk holds it over flat ground. Its hair is the
// model fixtures' tiny-chain strand, its model riding on the back of the head, drawn as a black line
// through the tool's group. A pond (a water unit at kShowcasePondLevel over a basin of the field
// about kShowcasePond) takes a drop every kShowcaseRippleFrames frames whose ring spreads and fades,
// and mirrors what stands over it: the hills and the sky. A weather unit holds its sky at the hour
// given (kShowcaseDefaultHour when none is) and lights the world with its sun and sky lights; the
// pond's air and deep water take the sky light's share of the day's, so it darkens at night. A
// uniform shadow follows the sun, the figure casting and the field receiving it. The billboard
// effect rises as a fire at kShowcaseFire and, smaller and the colour of dry earth, as dust from
// the ground the figure treads; a bloom filter makes the fire's bright squares glow. A patch of
// grass (the model fixtures' grass field, kShowcaseGrassSide x kShowcaseGrassSide clusters about
// kShowcaseGrassMiddle, painted over the terrain's own cells so that its ground is the terrain's
// triangles, drawn by a uGrass2) stands across the figure's path, its blades swayed by a
// directional grass wind and pushed aside where the figure treads by a point grass wind that follows
// it. The
// camera of viewport 0 stands at kShowcaseEye and looks at kShowcaseTarget, the figure crossing the
// picture before the pond. As everywhere, the picture presented at the end of a frame is the one
// recorded in the frame before.
//
// Every kShowcaseLineFrames frames (from frame 0), after the frame was drawn, it prints
//   "showcase frame F: left foot L right foot R reach E hair stretch S nan N sun (x, y, z)
//    elevation A sky RRGGBB ripples R peak P fire B dust D cloth anchor (X, Y, Z) across W lowest L
//    back K stretch T nan M"
// on one line: L and R each ankle's height over the ground under it (three places), E the larger
// distance of an ankle from its IK target (three places), S the hair's worst segment's
// |length - rest| / rest in per cent and N the non-finite floats among its nodes' matrices, the
// sun's direction at the hour and its elevation in degrees, the reflection map's texel at the middle
// of its bottom row (the mirrored sky near the horizon; the map holds what the frame before drew),
// R the live ripples and P the highest code (0-255) of the pond's height map (likewise), B and D
// the fire's and the dust's live particles; then the cloth hung from the figure's shoulders (an
// effect unit playing the trail-cloth list's cloth, its strands pulled down): the middle of its
// anchor line from the figure's place, the line's width, its lowest node's height over the
// figure's place, how far its farthest node swings behind the anchor line, the worst segment's
// |length - rest| / rest in per cent and its non-finite nodes (three places each). Then
//   "showcase grass frame F: blades B of N draws D gap G wind phase P force (X, Y, Z) tread T"
// B the blades the grass's colour pass recorded that frame, of the N the field grew; D its draws;
// G the largest |root height - ground height| over every blade the field grew, the root as the
// blade vertex reads it from its block's box (four places); P the wind's phase (radians, six
// places) and its force at kShowcaseWindProbe on the ground (four places); T the length of the
// figure's point wind's force kShowcaseTreadProbe to the figure's side (four places).
//
// The walk goes a step a frame, the hair's chain by the frame's time: at 60 frames a second the
// strand keeps its length within about 2 per cent (its length constraint relaxes, it does not
// project exactly); at --fps 1000 the head sweeps it sixteen times as fast and it stretches more.

#include "port/sys/types.h"

#include <algorithm>
#include <cmath>
#include <memory>

class cDraw;
class sCamera;
class sEffect;
class sUnit;

inline constexpr u32 kShowcaseFrames = 240;
inline constexpr u32 kShowcaseLineFrames = 15;
inline constexpr u32 kShowcaseDefaultHour = 15;
inline constexpr f32 kShowcaseTerrainHalf = 1200.0f;
inline constexpr u32 kShowcaseTerrainCells = 48;
// The figure's path: x fixed, z from kShowcaseWalkStartZ on by kShowcaseWalkSpeed a frame.
inline constexpr f32 kShowcaseWalkX = 0.0f;
inline constexpr f32 kShowcaseWalkStartZ = -300.0f;
inline constexpr f32 kShowcaseWalkSpeed = 2.5f;
// The pond's centre (x, z), the basin's radius, the water's level and its half size.
inline constexpr f32 kShowcasePond[2] = {-420.0f, -150.0f};
inline constexpr f32 kShowcasePondRadius = 260.0f;
inline constexpr f32 kShowcasePondLevel = -20.0f;
inline constexpr f32 kShowcasePondHalf = 300.0f;
inline constexpr u32 kShowcaseRippleFrames = 30;
// The fire's place (x, z) beside the path; it burns on the ground there.
inline constexpr f32 kShowcaseFire[2] = {180.0f, 60.0f};
inline constexpr f32 kShowcaseEye[3] = {520.0f, 260.0f, 380.0f};
inline constexpr f32 kShowcaseTarget[3] = {-120.0f, 40.0f, -120.0f};
inline constexpr f32 kShowcaseFov = 50.0f;
inline constexpr u32 kShowcaseTerrainColour = 0x5A7A3C;
inline constexpr u32 kShowcaseFigureColour = 0xE08040;
inline constexpr f32 kShowcaseBloomThreshold = 0.8f;
// Opaque 0xAARRGGBB: the hair's strand.
inline constexpr u32 kShowcaseHairColour = 0xFF000000u;
// The grass: clusters a side, each kShowcaseGrassClusterSide units and kShowcaseGrassCells terrain
// cells a side, the field's middle (x, z), the blades' half width (their height twice it), the
// density (samples per 10000 square units) and the share the unit draws.
inline constexpr u32 kShowcaseGrassSide = 3;
inline constexpr f32 kShowcaseGrassClusterSide = 100.0f;
inline constexpr u32 kShowcaseGrassCells = 2;
static_assert(kShowcaseGrassClusterSide / kShowcaseGrassCells ==
              2.0f * kShowcaseTerrainHalf / kShowcaseTerrainCells);
inline constexpr f32 kShowcaseGrassMiddle[2] = {-50.0f, 150.0f};
inline constexpr f32 kShowcaseGrassBladeScale = 8.0f;
inline constexpr f32 kShowcaseGrassDensity = 300.0f;
inline constexpr f32 kShowcaseGrassVisible = 0.9f;
// The grass wind: its direction (its length scales the force), amplification (the tip's sway is
// up to twice it), frequency (radians a unit) and phase speed (radians a second at full speed).
inline constexpr f32 kShowcaseWindDirection[3] = {0.8f, 0.0f, 0.6f};
inline constexpr f32 kShowcaseWindAmplification = 3.0f;
inline constexpr f32 kShowcaseWindFrequency = 0.02f;
inline constexpr f32 kShowcaseWindPhase = 6.0f;
// Where the line reads the wind's force (x, z; on the ground).
inline constexpr f32 kShowcaseWindProbe[2] = {-50.0f, 150.0f};
// The point wind at the figure's feet: its reach, its push at the centre (a steady one: no wave,
// no phase), and where the line reads it, to the figure's side.
inline constexpr f32 kShowcaseTreadRadius = 45.0f;
inline constexpr f32 kShowcaseTreadAmplification = 5.0f;
inline constexpr f32 kShowcaseTreadProbe = 20.0f;
// The cloth on the figure's back: the effect unit's scale, the anchor line's middle on the figure
// (between the shoulders, behind the chest), its half width and its strands' length (both in the
// effect's units: the world's are kShowcaseClothScale times these).
inline constexpr f32 kShowcaseClothScale = 10.0f;
inline constexpr f32 kShowcaseClothAnchor[3] = {0.0f, 145.0f, -17.0f};
inline constexpr f32 kShowcaseClothHalfWidth = 2.0f;
inline constexpr f32 kShowcaseClothLength = 8.0f;

// The field's height at (x, z): rolling ground, the pond's basin sunk below its water.
inline f32 showcaseTerrainHeight(f32 x, f32 z) {
    const f32 rolling =
        35.0f * std::sin(x / 260.0f) * std::cos(z / 310.0f) + 18.0f * std::sin((x + z) / 170.0f);
    const f32 r = std::hypot(x - kShowcasePond[0], z - kShowcasePond[1]) / kShowcasePondRadius;
    // The basin: a smooth bowl whose floor lies 90 units under the water, its rim at the ground.
    const f32 bowl = r < 1.0f ? (1.0f - r * r) * (1.0f - r * r) : 0.0f;
    const f32 ground = r < 1.6f ? std::max(rolling, 15.0f * (1.6f - r) + kShowcasePondLevel) : rolling;
    return ground - bowl * (ground - kShowcasePondLevel + 90.0f);
}

class ShowcaseScene {
public:
    // Needs the shader, scene, effect, unit and camera systems and the resource manager; the units go
    // to move line `line`, the lights the weather makes to its own line, the camera to `line` + 1.
    // `hour` 0-23, or -1 for kShowcaseDefaultHour. Null, with a line on stderr, when a model, a
    // texture, the walk, the effect or a unit is refused.
    static std::unique_ptr<ShowcaseScene> start(sEffect& effects, sUnit& units, sCamera& cameras, u32 line,
                                                s32 hour);
    // Releases the scene's references; the unit manager deletes the units, so the scene goes after it.
    ~ShowcaseScene();
    ShowcaseScene(const ShowcaseScene&) = delete;
    ShowcaseScene& operator=(const ShowcaseScene&) = delete;

    // Before the units move: the sky's hour, the figure's place, its IK targets and the frame's ripple.
    void beginFrame(u32 frame);
    // After the frame was drawn: the frame's line, every kShowcaseLineFrames frames.
    void endFrame(u32 frame);
    // Records the hair's strand into `recorder`'s open primitive group, which draws through the
    // view's camera.
    void drawHair(cDraw* recorder);

private:
    struct Parts;
    static void placeFigure(Parts& p, u32 frame);
    explicit ShowcaseScene(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> mParts;
};
