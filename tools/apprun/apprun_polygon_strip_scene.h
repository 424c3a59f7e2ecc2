#pragma once

// The "polygon-strip" scene of apprun: the effect fixtures' polygon-strip list played by one effect
// unit that goes round the fixtures' figure eight in the x-z plane, seen by the camera of viewport
// 0 from (0, kPolygonStripCameraHeight, kPolygonStripCameraDistance), looking at the origin. The
// strip's one particle drags its band behind it: a fence kStripWidth high along the path the
// effect took, orange at its head and blue at its tail, drawn through the primitive system one
// command a quad. The sphere element's one particle is a small plain sphere held above the band's
// head, its rim faded by the angle to the view, drawn one command a cell (the scene names its
// lattice once, at start).
//
// After every frame it prints
//   "polygon-strip frame F: strip P sections S points R commands C; sphere Q work W n K commands D;
//    effect work X"
// (one line) with F the frames run (1 first); the strip's visible particles P, for each of them in
// list order the cross-sections S its draw gathers and the points R each rail is resampled to
// (lists joined by ","; "-" without a particle), and the primitive commands C the strip recorded in
// the frame; the sphere element's live particles Q, its work reservation W in bytes for its K ring
// points and the commands D it recorded; the effect's per-view work X, the largest its elements
// reserved.

#include "port/sys/types.h"

#include <memory>

class sCamera;
class sEffect;
class sUnit;

inline constexpr f32 kPolygonStripCameraDistance = 7.0f;
inline constexpr f32 kPolygonStripCameraHeight = 3.5f;
// The clear colour (0x00RRGGBB).
inline constexpr u32 kPolygonStripClearColour = 0x000000;

class PolygonStripScene {
public:
    // Needs the render system (the texture goes to the device) and the effect, unit and camera
    // systems. The effect goes to move line `line`, the camera to `line` + 1. Null, with a line on
    // stderr, when the texture or the list is refused or the effect builds no elements.
    static std::unique_ptr<PolygonStripScene> start(sEffect& effects, sUnit& units, sCamera& cameras,
                                                    u32 line);
    // Releases the scene's references; after the unit manager deleted the units.
    ~PolygonStripScene();
    PolygonStripScene(const PolygonStripScene&) = delete;
    PolygonStripScene& operator=(const PolygonStripScene&) = delete;

    // After the frame's draws: prints the frame's line.
    void endFrame(u32 frame);

private:
    struct Parts;
    explicit PolygonStripScene(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> mParts;
};
