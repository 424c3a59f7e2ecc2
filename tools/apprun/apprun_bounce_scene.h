#pragma once

// The "particle-bounce" scene of apprun: the effect fixtures' ballistic list (ballistic_effect.h)
// played at the origin, in the move line given, with its hit list entered beside it. A burst of
// particles leaves the joint kLaunchHeight above the ground plane y = kGroundHeight every
// kBounceBurstFrames frames (from frame 0), falls onto the plane, bounces kBounces times and stops
// at the next contact, which starts the hit list's effect; a burst is gone before the next leaves,
// so a run until the window closes keeps showing flights, and the last picture of the 300-frame run
// shows the second burst after its bounces.
// The effect system's clock runs at the list's 60 steps a second and the run one frame a frame, so
// every frame is one step. Each frame, after the units moved, it prints
//   "particle-bounce frame F: live N first x X height H contacts C"
// N the live particles, X and H (five places) the oldest live particle's x and y, C its contacts
// with the plane so far (the bounces it used, plus one once it stopped); "first none" when none
// lives.
//
// Seen from the side (x right, y up), kBouncePixelsPerUnit pixels a unit about the screen point of
// (0, kBounceViewCentreY), the plane is drawn as a line across the screen (kBounceGroundColour),
// each live particle's path since its birth (up to kBounceTrailPoints frames) as a line strip
// (kBounceTrailColour) and the particle itself as a cross of kBounceCrossPixels half-arms
// (kBounceCrossColour), in the tool's system-menu primitive group, on the clear colour. As everywhere, the
// picture presented at the end of a frame is the one recorded in the frame before.

#include "port/sys/types.h"

#include <memory>

class cDraw;
class sCamera;
class sEffect;
class sUnit;

inline constexpr u32 kBounceBurstFrames = 190;
inline constexpr f32 kBouncePixelsPerUnit = 30.0f;
inline constexpr f32 kBounceViewCentreY = 3.0f;
inline constexpr f32 kBounceCrossPixels = 3.0f;
inline constexpr u32 kBounceTrailPoints = 256;
// Opaque 0xAARRGGBB: channels of 0 or 0xFF, which the picture path keeps as they are.
inline constexpr u32 kBounceGroundColour = 0xFFFFFFFFu;
inline constexpr u32 kBounceCrossColour = 0xFFFF0000u;
inline constexpr u32 kBounceTrailColour = 0xFF00FF00u;
inline constexpr u32 kBounceClearColour = 0xFF000000u;

class ParticleBounceScene {
public:
    // Registers the point-sprite kind the list's element is made of, enters both lists in the
    // resource manager and puts the effect in move line `line` (its hit effects go to the next).
    // Null, with a line on stderr, when a part cannot be made.
    static std::unique_ptr<ParticleBounceScene> start(sEffect& effects, sUnit& units, sCamera& cameras,
                                                      u32 line);
    // The unit manager deletes the effects; the lists they hold are kept here, so the scene goes
    // after the units and before the resource manager.
    ~ParticleBounceScene();
    ParticleBounceScene(const ParticleBounceScene&) = delete;
    ParticleBounceScene& operator=(const ParticleBounceScene&) = delete;

    // After the units moved: the frame's line; each live particle's trail takes its position.
    void endFrame(u32 frame);
    // Records the plane and the particles into `recorder`'s open primitive group.
    void drawParticles(cDraw* recorder);

private:
    struct Parts;
    explicit ParticleBounceScene(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> mParts;
};
