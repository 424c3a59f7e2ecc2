#pragma once

// The "wind" scene of apprun: the effect system's wind switched on through its "mWindMove"
// property, so that the system advances it once a frame by the main system's delta (apprun runs
// this scene one frame a frame, so its lines are the same on every run) and publishes it as its
// force. Every kWindSceneLineFrames frames (frame 0 first) the scene prints
//   "wind frame F: pitch P yaw Y speed S"
// with P and Y the force's angles about +Z in degrees (pitch = atan2(-y, z), yaw = asin(x / |v|),
// the inverse of the wind's own turn of +Z) and S its length. With the default wind the angles stay
// within 45 degrees and the speed between 30 and 40. The force is drawn, in the tool's system-menu
// primitive group, as an arrow from the screen centre to the centre plus kWindArrowPixelsPerUnit
// pixels per unit of its x (right) and y (up), with two barbs of kWindArrowBarbPixels at the tip.
// As everywhere, the picture presented at the end of a frame is the one recorded in the frame before.
//
// The scene also puts a unit on a paused move line and keeps a checked reference to it; at frame
// kWindSceneDeleteFrame it takes the unit out and deletes it, as an owner does, and prints
//   "wind frame F: deleted the unit on paused line L; its reference reads null"
// (or "... reads the deleted unit", which would be the fault a plain pointer has).

#include "engine/app/unit/unit_ref.h"
#include "port/sys/types.h"
#include "tools/apprun/apprun_lines.h"

#include <memory>

class cDraw;
class sEffect;
class sUnit;

inline constexpr u32 kWindSceneLineFrames = 60;
inline constexpr f32 kWindArrowPixelsPerUnit = 4.0f;
inline constexpr f32 kWindArrowBarbPixels = 10.0f;
// The arrow's colour: opaque white, channels of 1 that every step of the picture path keeps.
inline constexpr u32 kWindArrowColour = 0xFFFFFFFFu;
inline constexpr u32 kWindSceneDeleteFrame = 120;

class WindScene {
public:
    // Switches the effect system's wind on and puts the watched unit on the last move line of
    // `units`, paused. Null, with a line on stderr, when the effect system has no "mWindMove".
    static std::unique_ptr<WindScene> start(sEffect& effect, sUnit& units);
    ~WindScene();
    WindScene(const WindScene&) = delete;
    WindScene& operator=(const WindScene&) = delete;

    // Before the systems move. Steps the scene takes at given frames go here, by frame number.
    void beginFrame(u32 frame);
    // After the effect system moved: the frame's line, when it is one of the printed frames.
    void endFrame(u32 frame);
    // Records the arrow of this frame's force into `recorder`'s open primitive group, in clip space
    // over the render system's screen.
    void drawArrow(cDraw* recorder);

private:
    static constexpr u32 kArrowVertices = 5; // centre, tip, barb, tip, barb

    WindScene(sEffect& effect, sUnit& units);
    sEffect& mEffect;
    sUnit& mUnits;
    u32 mPausedLine = 0;
    cUnit* mpWatched = nullptr; // owned until it is deleted at kWindSceneDeleteFrame
    UnitRef mWatchedRef;
    // Read by the render system when it draws the group, later in the frame.
    ClipLineVertex mArrow[kArrowVertices] = {};
};
