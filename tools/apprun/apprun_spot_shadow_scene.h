#pragma once

// The "spot-shadows" scene of apprun: a grey floor with a row of green boxes, each under a spot
// light that shines straight down with a managed spot shadow following it (no maps of its own), and
// a shadow system the scene creates with kSpotShadowsMaps pooled spot maps. The camera flies along
// the row over the run's frames (kSpotShadowsFlightFrames without a frame limit), so that the
// shadows near it take the maps from those it leaves behind, each holder fading out before it hands
// its map over. Floor, tiles and boxes are lit models (boxes with normals, drawn in their
// material's colour): each spot lights a pool on the floor, and a dim fill light from above, in no
// shadow group, keeps the rest in sight. The boxes cast (draw-mode bit 8); the floor
// does not. A tile of floor under each light receives (primitives drawn under tag 4): each holder's
// receive pass writes its shadow, filtered by the spot shadow's 3 x 3 kernel and times its fade,
// into the scene's light mask, and the tiles lose that share of the spot's light (the fill keeps
// its own) where a box stands between them and their light.
//
// The pooled maps are drawn over the picture as debug quads by the package's copy routine: map i
// at (kSpotShadowsQuadLeft + i * kSpotShadowsQuadStep, kSpotShadowsQuadTop), kSpotShadowsMapSize
// pixels a side. A map is cleared to 1 and holds its casters' depths below it (z / w of the shadow's
// perspective from kSpotShadowsNear to kSpotShadowsFar), so the boxes' silhouettes show darker. As
// everywhere, the picture presented at the end of a frame is the one recorded in the frame before.
//
// The shadow system's occlusion queries run in viewport 0: each shadow's box is counted against the
// scene's depth, and a shadow whose box the scene hides gives up its map.
//
// The camera reaches the flight's end kSpotShadowsHoldFrames frames before the flight's last frame
// and holds there, so that the last picture shows the flight's end. A fade takes
// kSpotShadowsFadeFrames frames (the shadow system's step of 0.1), or, in a flight quicker than
// kSpotShadowsSteadyFlight frames, the same share of the flight, so that the shadows still fade
// before the camera passes them.
//
// kSpotShadowsLines times over the flight (every tenth of it, at least every frame) it prints
//   "spot-shadows frame F: holding H handovers started S finished E cut C shared X queried Q visible V"
// F the frames run, H the shadows holding a pooled map, S the hand-overs started so far (a holder
// began to fade out for a better newcomer), E those finished (the map went to another shadow after
// its holder faded out), C maps taken from a holder still in view that had not faded out, and X the
// pooled maps bound to more than one shadow this frame; Q the shadows whose visibility a query's
// count decided within the last kSpotShadowsAnswerFrames frames, V those of them it found in view.

#include "port/sys/types.h"

#include <memory>

class sCamera;
class sUnit;

inline constexpr u32 kSpotShadowsLights = 8;
inline constexpr u32 kSpotShadowsMaps = 4;
inline constexpr u32 kSpotShadowsMapSize = 128;
inline constexpr u32 kSpotShadowsFlightFrames = 600;
inline constexpr u32 kSpotShadowsSteadyFlight = 120;
inline constexpr u32 kSpotShadowsFadeFrames = 10;
// The shortest flight: a quicker one would fade its shadows in a frame, which no hand-over shows.
inline constexpr u32 kSpotShadowsShortestFlight = 16;
inline constexpr u32 kSpotShadowsHoldFrames = 2;
inline constexpr u32 kSpotShadowsLines = 10;
inline constexpr u32 kSpotShadowsAnswerFrames = 3;
// The frames between two lines of a flight of `flightFrames` frames (at least the shortest).
constexpr u32 spotShadowsLineFrames(u32 flightFrames) {
    return flightFrames / kSpotShadowsLines > 0 ? flightFrames / kSpotShadowsLines : 1;
}
// The lights stand in a row along x, kSpotShadowsSpacing apart and centred on 0, at
// kSpotShadowsLightHeight, each with a box of half side kSpotShadowsBoxHalf standing on the floor
// below it.
inline constexpr f32 kSpotShadowsSpacing = 500.0f;
inline constexpr f32 kSpotShadowsLightHeight = 500.0f;
inline constexpr f32 kSpotShadowsBoxHalf = 100.0f;
// Where each box stands off its light's axis (x, z), so its silhouette sits off the map's centre.
inline constexpr f32 kSpotShadowsBoxOffset[2] = {60.0f, 40.0f};
// The shadows' light: full cone angle and its soft edge (degrees), the depth range their maps span;
// the spot is whole before kSpotShadowsLightStart (beyond the floor inside its inner cone) and fades
// to nothing at kSpotShadowsFar.
inline constexpr f32 kSpotShadowsCone = 60.0f;
inline constexpr f32 kSpotShadowsSpread = 10.0f;
inline constexpr f32 kSpotShadowsNear = 100.0f;
inline constexpr f32 kSpotShadowsFar = 800.0f;
inline constexpr f32 kSpotShadowsLightStart = 600.0f;
inline constexpr f32 kSpotShadowsLightColour[3] = {1.0f, 0.95f, 0.8f};
// The fill light: towards it (a unit vector, from above the camera's side of the row) and its
// colour.
inline constexpr f32 kSpotShadowsFillDir[3] = {0.36f, 0.8f, 0.48f};
inline constexpr f32 kSpotShadowsFillColour[3] = {0.15f, 0.16f, 0.2f};
// The camera: kSpotShadowsEyeHeight up and kSpotShadowsEyeBack towards +z from the row, looking at
// the row kSpotShadowsLookAhead ahead of it (+x), flying from -kSpotShadowsFlight to
// kSpotShadowsFlight; its vertical field of view.
inline constexpr f32 kSpotShadowsEyeHeight = 700.0f;
inline constexpr f32 kSpotShadowsEyeBack = 900.0f;
inline constexpr f32 kSpotShadowsLookAhead = 300.0f;
inline constexpr f32 kSpotShadowsFlight = 2200.0f;
inline constexpr f32 kSpotShadowsFov = 70.0f;
// The debug quads, in pixels of the 640 x 480 picture.
inline constexpr s32 kSpotShadowsQuadLeft = 16;
inline constexpr s32 kSpotShadowsQuadStep = 144;
inline constexpr s32 kSpotShadowsQuadTop = 336;
inline constexpr u32 kSpotShadowsFloorColour = 0x808080;
inline constexpr u32 kSpotShadowsBoxColour = 0x00FF00;
inline constexpr u32 kSpotShadowsClearColour = 0x000000;

class SpotShadowsScene {
public:
    // Needs the shader system (the model programs and layout) and the unit and camera systems; the
    // units go to move line `line`, the camera to `line` + 1; the flight takes `flightFrames`
    // frames (at least kSpotShadowsShortestFlight), the run's frames. Null, with a line on stderr, when a
    // model or the shadow system's maps cannot be made.
    static std::unique_ptr<SpotShadowsScene> start(sUnit& units, sCamera& cameras, u32 line,
                                                   u32 flightFrames);
    // Deletes the shadow system; after the unit manager deleted the units.
    ~SpotShadowsScene();
    SpotShadowsScene(const SpotShadowsScene&) = delete;
    SpotShadowsScene& operator=(const SpotShadowsScene&) = delete;

    // Moves the camera along its flight; before the units move.
    void beginFrame(u32 frame);
    // The shadow system's frame: after the camera system's move, before the render system draws.
    void moveShadows();
    void endFrame(u32 frame);

private:
    struct Parts;
    explicit SpotShadowsScene(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> mParts;
};
