#pragma once

// The "filters" scene of apprun: one lit picture (a floor and two boxes under the sky's light, the
// occlusion scene's set, held still) and the screen filters applied to it in turn, each for its
// window of frames, or only the one --filter names (kept on then until the run ends).
//
// The first window draws no filter: its picture is the reference. A filter comes in on the first
// frame of its window and goes at its end. The picture read at the end of a frame is the one drawn
// the frame before, so a window's line is printed at the end of the next window's first frame (a
// frame more follows the last window), and a window is only the frames its filter needs to show.
// Each line reads
//   "filter NAME: changed C of P pixels mean M max X at X Y before RRGGBB after RRGGBB
//    probe 0 RRGGBB RRGGBB probe 1 RRGGBB RRGGBB sky RRGGBB RRGGBB"
// C the pixels that differ from the reference by more than kFiltersChangedCode codes in a channel,
// M the mean and X the largest change of a channel over the picture (codes), the pixel of the
// largest change before and after, the two probe pixels kFiltersProbe and the background's
// kFiltersSkyPixel before and after.

#include "port/sys/types.h"

#include <memory>
#include <string>

class sCamera;
class sUnit;
namespace port::gpu {
class KeptPictureSink;
}

// A window's frames: the reference's and most filters', the one frame they are drawn in.
inline constexpr u32 kFiltersWindowFrames = 1;
inline constexpr u32 kFiltersChangedCode = 2;
// The picture's background; the cross-fade's live picture turns it black from its window's frame
// kFiltersFadeFrame on (the frame after the capture), so there the picture is the captured
// background faded by half. Its window ends with that frame.
// A dusk blue (204060 on screen; the colour word holds red in its low byte).
inline constexpr u32 kFiltersBackground = 0xFF604020u;
inline constexpr u32 kFiltersFadeBackground = 0xFF000000u;
inline constexpr u32 kFiltersFadeFrame = 1;
inline constexpr u32 kFiltersFadeWindowFrames = kFiltersFadeFrame + 1;
// The bloom's threshold (linear light): the floor's near white squares pass, its grey ones do not.
inline constexpr f32 kFiltersBloomThreshold = 0.7f;
// The god rays' direction light (the way its light travels: from a low sun ahead, toward the
// camera) and the brightness above which a pixel casts a shaft.
inline constexpr f32 kFiltersRaysDirection[3] = {0.0981f, 0.1668f, 0.9811f};
inline constexpr f32 kFiltersRaysThreshold = 0.6f;
// The shafts' colour (a warm sun) and its strength in w.
inline constexpr f32 kFiltersRaysColour[4] = {1.0f, 0.9f, 0.7f, 0.5f};
// A pixel of the background above the floor.
inline constexpr u32 kFiltersSkyPixel[2] = {320, 8};
// Two pixels of the floor, on a scanline row the TV mask keeps and one it darkens.
inline constexpr u32 kFiltersProbe[2][2] = {{232, 300}, {232, 302}};

// The filters the scene knows, in the order it draws them.
inline constexpr const char* kFiltersNames[] = {"tv-noise",
                                                "tv-band",
                                                "cross-fade",
                                                "chromatic-aberration",
                                                "edge-anti-aliasing",
                                                "colour-correction",
                                                "multi-colour-correction",
                                                "haze",
                                                "volume-noise",
                                                "outline",
                                                "blur",
                                                "bloom",
                                                "tone-map",
                                                "ambient-occlusion",
                                                "depth-of-field",
                                                "bokeh",
                                                "radial-blur",
                                                "motion-blur",
                                                "god-rays",
                                                "fish-eye",
                                                "colour-fog",
                                                "light-scattering"};
// The same, comma-separated.
const char* filtersSceneNames();
// Whether `name` is one of them.
bool filtersSceneKnows(const std::string& name);
// The frames of the window of filter `name` (one of kFiltersNames).
u32 filtersWindowFrames(const std::string& name);
// The frames a run takes: the reference window, one window for each filter drawn (`only` one, or
// all when it is empty) and the frame that shows the last.
u32 filtersSceneFrames(const std::string& only);

class FiltersScene {
public:
    // Needs the shader system, the unit and camera systems and `pictures`, the sink that keeps the
    // presented pictures; `only` names one filter, or is empty for all of them. The units go to move
    // line `line`, the camera to `line` + 1. Null, with a line on stderr, when a model is refused.
    static std::unique_ptr<FiltersScene> start(sUnit& units, sCamera& cameras, u32 line,
                                               port::gpu::KeptPictureSink* pictures, const std::string& only);
    ~FiltersScene();
    FiltersScene(const FiltersScene&) = delete;
    FiltersScene& operator=(const FiltersScene&) = delete;

    // Places the camera and adds the window's filter; before the units move.
    void beginFrame(u32 frame);
    void endFrame(u32 frame);
    // The frames the whole run takes: the reference window, one window a filter and the frame that
    // shows the last.
    u32 frames() const;

private:
    // The window of `frame` and the frame's place in it; false past the last window.
    bool windowOf(u32 frame, u32& window, u32& offset) const;
    struct Parts;
    explicit FiltersScene(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> mParts;
};
