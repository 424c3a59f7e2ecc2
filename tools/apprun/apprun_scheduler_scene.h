#pragma once

// The "scheduler" scene of apprun: a generated schedule of kSchedulerSceneFrames frames whose unit
// track creates a dot unit, a linear track moves the dot's x from kSchedulerSceneKeyX[0] to
// kSchedulerSceneKeyX[1] and back, trigger keys at kSchedulerSceneEventFrames fire the dot's "Flash"
// event with kSchedulerSceneEventColours (the dot takes that colour), and a linear track from 0 to
// the frame count hands the dot the frame it was evaluated at. A uScheduler unit plays it, a frame
// a frame; a uSchedulerEdit unit holds the same schedule paused and is scrubbed as an editor does,
// its frame set to kSchedulerSceneEditStart + kSchedulerSceneEditStep * (F + 1) after each frame F.
// Every kSchedulerSceneLineFrames frames (from frame 0), after the units moved, it prints
//   "scheduler frame F: play at A x X colour C fires N; edit at A x X colour C fires N"
// A the schedule frame the unit's tracks were evaluated at (two places), X the dot's x (four
// places), C its colour (0xAARRGGBB, 0xFFFFFFFF before the first event) and N the events it took.
//
// The tool's system-menu primitive group draws each dot as a bar from the left edge of the view to
// its x (clip space), the played dot's at clip y kSchedulerScenePlayY, the edited one's at
// kSchedulerSceneEditY, in the dot's colour, on kSchedulerSceneClearColour. As everywhere, the
// picture presented at the end of a frame is the one recorded in the frame before.

#include "port/sys/types.h"

#include <memory>

class cDraw;
class sCamera;
class sUnit;

inline constexpr u32 kSchedulerSceneFrames = 120;
inline constexpr u32 kSchedulerSceneLineFrames = 5;
inline constexpr u32 kSchedulerSceneEditStart = 34;
inline constexpr u32 kSchedulerSceneEditStep = 2;
// The x track's keys: frame 0, kSchedulerSceneFrames / 2 and kSchedulerSceneFrames.
inline constexpr f32 kSchedulerSceneKeyX[2] = {-0.8f, 0.8f};
inline constexpr u32 kSchedulerSceneEventFrames[4] = {0, 30, 60, 90};
// Opaque, channels of 0 or 0xFF, which the picture path keeps as they are.
inline constexpr u32 kSchedulerSceneEventColours[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u};
inline constexpr u32 kSchedulerSceneStartColour = 0xFFFFFFFFu;
inline constexpr u32 kSchedulerSceneClearColour = 0xFF000000u;
inline constexpr f32 kSchedulerScenePlayY = 0.4f;
inline constexpr f32 kSchedulerSceneEditY = -0.4f;

class SchedulerScene {
public:
    // Both units go to move line `line`. Null, with a line on stderr, when the schedule or a unit is
    // refused.
    static std::unique_ptr<SchedulerScene> start(sUnit& units, sCamera& cameras, u32 line);
    // The unit manager deletes the units; the schedule is kept here, so the scene goes after them.
    ~SchedulerScene();
    SchedulerScene(const SchedulerScene&) = delete;
    SchedulerScene& operator=(const SchedulerScene&) = delete;

    // After the units moved: scrubs the edit unit and prints the frame's line.
    void endFrame(u32 frame);
    // Records the two bars into `recorder`'s open primitive group.
    void drawDots(cDraw* recorder);

private:
    struct Parts;
    explicit SchedulerScene(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> mParts;
};
