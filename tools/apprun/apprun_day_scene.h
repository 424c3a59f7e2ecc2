#pragma once

// The "day" scene of apprun: a weather unit (date 0, latitude 34.6 degrees, axial tilt 23.4) runs
// a simulated day of 24 hours over the frames asked (kDayFrames when none are: one minute of its
// sky's time a frame); its four cloud layers spawn clouds of two puffs, each layer every
// kDayCloudIntervals[layer] of the day, each cloud lasting about kDayCloudLife of the day whatever
// the frame rate, and its sun and sky lights follow the sky. The
// sky passes' programs are null programs on the software device, so the picture is a plot instead:
// the sun directions above the horizon, seen from straight above (x to the right, -z up) with the
// hemisphere's radius kDayPlotRadius, as one line strip through the primitive system, east through
// the noon point to west. The camera of viewport 0 looks at the plot's centre from
// kDayCameraDistance along +z.
//
// Every hour of the sky's time (every frames / 24 frames), from the first frame, it prints
//   "day frame F: hour H sun (x, y, z) stars S clouds C"
// F the frames run (1 first), H the sky's hour, the sun direction after the frame's move, S the
// stars the sky drew in the frame (0 while the sun is high) and C the live cloud units.

#include "port/sys/types.h"

#include <memory>

class cDraw;
class sCamera;
class sUnit;

inline constexpr u32 kDayFrames = 1440;
inline constexpr u32 kDayHours = 24;
// Fractions of the day.
inline constexpr f32 kDayCloudIntervals[4] = {120.0f / 1440.0f, 180.0f / 1440.0f, 240.0f / 1440.0f,
                                              300.0f / 1440.0f};
inline constexpr f32 kDayCloudLife = 240.0f / 1440.0f;
inline constexpr f32 kDayPlotRadius = 3.0f;
inline constexpr f32 kDayCameraDistance = 10.0f;
inline constexpr f32 kDayFov = 40.0f;
inline constexpr u32 kDayStripColour = 0xFFFFFF00u; // 0xAARRGGBB
inline constexpr u32 kDayClearColour = 0x000000;

class DayScene {
public:
    // Needs the render system (the star texture, the sky's targets) and the unit and camera
    // systems. The day lasts `frames` frames (at least one) paced at `fps` frames a second, which
    // the clouds' clocks run by. The weather goes to move line `line`, the camera to `line` + 1.
    // Null, with a line on stderr, when the star texture cannot be made or the unit manager takes
    // no more units.
    static std::unique_ptr<DayScene> start(sUnit& units, sCamera& cameras, u32 line, u32 frames, f32 fps);
    // After the unit manager deleted the units: they hold its sky and cloud resources.
    ~DayScene();
    DayScene(const DayScene&) = delete;
    DayScene& operator=(const DayScene&) = delete;

    // Sets the sky's time of frame `frame`; before the units move.
    void beginFrame(u32 frame);
    // Adds the sun to the plot and prints the frame's line; after the frame is recorded.
    void endFrame(u32 frame);
    // The plot, into the tool's menu group.
    void drawPlot(cDraw* recorder);

private:
    struct Parts;
    explicit DayScene(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> mParts;
};
