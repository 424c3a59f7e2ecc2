#include "tools/apprun/apprun_options.h"

#include "tools/common/text_fields.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <system_error>

namespace {

constexpr f64 kMinFps = 1.0;
constexpr f64 kMaxFps = 1000.0;

// "model-lod": a box model whose detail levels change as the camera backs away from it.
// "model-skin": a 19-joint figure walking in place, skinned through the matrix palette.
// "wind": the effect system's wind, its force every 60 frames.
// "effect-data": an effect list's elements, what they bound by name, and its key tracks drawn.
// "constraint-order": two blending constraints on a chain of three joints, run by the model's joint
// evaluation.
// "effect-follow": an effect's joint slots riding two swinging joints of a model.
// "lights": the light kinds and a texture projector through the deferred light volumes.
// "wind-sway": a swing model under a directional and a point wind, beside a grid wind field.
// "particle-bounce": ballistic particles bouncing on a ground plane, through the generator base.
// "leg-slope": a leg walking across a sloped collision triangle, its foot stood on the slope.
// "leaf-models": a quad beside its mirrored model, and a facial unit playing a looping face.
// "billboards": camera-facing particle squares rising from an emitter and fading out.
// "gpu-particles": points, billboards and a particle node drawn through the GPU particle buffers.
// "spot-shadows": managed spot shadows sharing the shadow system's pooled maps along a flight.
// "tiny-chain": a simulated strand swung over a floor triangle and past a collider ball.
// "tail-chain": a chain constraint's tail trailing a hip that turns in place, held out of its box.
// "ik-leg": a leg held by constraint units, its two-bone IK standing the foot on a sloped triangle.
// "rope-path": a rope of quads hanging from a joint that swings and stops, and quads round a loop.
// "ik-chain": a leg bent by the general IK over a slope, a strand on its hip and decals on the slope.
// "fullbody-ik": a body walking under a full-body IK model, its hands holding two fixed points.
// "grass": a field of both grass generations under a wind, with its marks and point map.
// "sun-shadows": a stable-cascade sun shadow over 200 casters, its map drawn over the picture.
// "day": a weather unit's day of 24 hours in 1440 frames, the sun's path plotted.
// "ribbons-lines": a trail ribbon behind a circling emitter, chain ribbons, a line and a textured line.
// "ribbons-lines-gpu": the same list with the trail and the line on the GPU particle buffers.
// "water": a sunlit water reflecting a sky and a sphere, stones dropped in it making rings.
// "polygon-strip": a polygon strip's band dragged round a figure eight, beside a primitive-model sphere.
// "reflections": a mirror showing a grid mirrored, a chrome sphere on its cube map, a light shaft, snow.
// "effect-2d": a 2D screen effect's sprite wrapping round the screen, a ribbon across it, and maps.
// "simple-effect": a simple effect's squares on a ring of vertices, and two more a meta set creates.
// "soft-body": a cloth and a soft ball dropped in a wind onto a sphere and the floor.
// "trail-cloth": a trail and a cloth on an effect going round a circle.
// "screen-kinds": lights, light shafts, a wind, a bloom, a lens flare and hit spheres in one effect.
// "model-particles": a flat ring beside models carried by particles, drawn directly and as units.
// "fog": spheres near, middle and far on a floor, in a colour fog.
// "haze": the fog scene with a heat haze over a hot patch and a light-scattering fog.
// "point-shadows": a point light's shadow in its 3 x 2 atlas falling away from it on every side.
// "occlusion": two boxes on a sky-lit floor, the creases at their feet darkened by ambient occlusion.
// "occlusion-bounce": the occlusion scene with the filter's indirect bounce, a red box tinting the floor.
// "filters": the occlusion scene's lit picture under each screen filter in turn, what each changed.
// "showcase": a skinned figure walking over hills past a rippling pond, at an hour of the day.
constexpr const char* kSceneNames[] = {
    "model-lod",     "model-skin",    "wind",         "effect-data",     "constraint-order",
    "effect-follow", "lights",        "wind-sway",    "particle-bounce", "leg-slope",
    "leaf-models",   "billboards",    "spot-shadows", "tiny-chain",      "tail-chain",
    "ik-leg",        "rope-path",     "ik-chain",     "fullbody-ik",     "grass",
    "sun-shadows",   "gpu-particles", "day",          "ribbons-lines",   "ribbons-lines-gpu",
    "water",         "polygon-strip", "reflections",  "effect-2d",       "simple-effect",
    "soft-body",     "trail-cloth",   "screen-kinds", "model-particles", "fog",
    "point-shadows", "occlusion",     "haze",         "filters",         "occlusion-bounce",
    "showcase"};

// The sun-shadows scene's shadow kinds, the default first.
constexpr const char* kSunShadowKinds[] = {"stable",     "light-space", "uniform",
                                           "projection", "reflective",  "ambient"};

template <size_t N> bool known(const char* const (&names)[N], const char* value) {
    return std::find_if(std::begin(names), std::end(names),
                        [&](const char* name) { return std::strcmp(name, value) == 0; }) != std::end(names);
}

template <size_t N> std::string joined(const char* const (&names)[N]) {
    std::string all;
    for (const char* name : names)
        all += (all.empty() ? "" : ", ") + std::string(name);
    return all;
}

// A plain decimal number ("59.94", "60"): no exponent, no "inf" or "nan", nothing after it.
bool parseFps(const char* text, f32& fps) {
    const char* last = text + std::strlen(text);
    f64 value = 0.0;
    auto [end, error] = std::from_chars(text, last, value, std::chars_format::fixed);
    if (error != std::errc() || end != last || text == last || !std::isfinite(value))
        return false;
    if (value < kMinFps || value > kMaxFps)
        return false;
    fps = static_cast<f32>(value);
    return true;
}

// "WxH" with two plain whole numbers, each within the sides the device takes.
bool parseSize(const char* text, u32& width, u32& height) {
    const char* last = text + std::strlen(text);
    const char* cross = std::find(text, last, 'x');
    if (cross == last)
        return false;
    u32 w = 0, h = 0;
    auto [wEnd, wError] = std::from_chars(text, cross, w);
    auto [hEnd, hError] = std::from_chars(cross + 1, last, h);
    if (wError != std::errc() || wEnd != cross || hError != std::errc() || hEnd != last)
        return false;
    if (w < kAppRunMinSide || w > kAppRunMaxSide || h < kAppRunMinSide || h > kAppRunMaxSide)
        return false;
    width = w;
    height = h;
    return true;
}

} // namespace

bool parseAppRunOptions(int argc, const char* const* argv, AppRunOptions& options, std::string& error) {
    bool sized = false;
    for (int i = 1; i < argc; ++i) {
        const char* name = argv[i];
        if (std::strcmp(name, "--input") == 0) {
            options.input = true;
            continue;
        }
        if (std::strcmp(name, "--hd") == 0) {
            options.hd = true;
            continue;
        }
        if (std::strcmp(name, "--tone") == 0) {
            options.tone = true;
            continue;
        }
        if (std::strcmp(name, "--shader-misses") == 0) {
            options.shaderMisses = true;
            continue;
        }
        if (std::strcmp(name, "--overcast") == 0) {
            options.overcast = true;
            continue;
        }
        if (std::strcmp(name, "--help") == 0 || std::strcmp(name, "-h") == 0) {
            options.help = true;
            continue;
        }
        const bool frames = std::strcmp(name, "--frames") == 0;
        const bool fps = std::strcmp(name, "--fps") == 0;
        const bool png = std::strcmp(name, "--png") == 0;
        const bool data = std::strcmp(name, "--data") == 0;
        const bool scene = std::strcmp(name, "--scene") == 0;
        const bool kind = std::strcmp(name, "--kind") == 0;
        const bool hour = std::strcmp(name, "--hour") == 0;
        const bool filter = std::strcmp(name, "--filter") == 0;
        const bool size = std::strcmp(name, "--size") == 0;
        const bool work = std::strcmp(name, "--work") == 0;
        if (!frames && !fps && !png && !data && !scene && !kind && !hour && !filter && !size && !work) {
            error = std::string("unknown argument \"") + name + "\"";
            return false;
        }
        if (i + 1 >= argc) {
            error = std::string(name) + " needs a value";
            return false;
        }
        const char* value = argv[++i];
        if (png) {
            if (*value == '\0') {
                error = "bad --png \"\": a file name";
                return false;
            }
            options.png = value;
        } else if (data) {
            // Checked here so that a mistyped folder ends the run before anything starts.
            std::error_code status;
            if (*value == '\0' || !std::filesystem::is_directory(value, status)) {
                error = std::string("bad --data \"") + value + "\": no such folder";
                return false;
            }
            options.data = value;
        } else if (kind) {
            if (!known(kSunShadowKinds, value)) {
                error = std::string("unknown --kind \"") + value + "\": one of " + appRunSunShadowKinds();
                return false;
            }
            options.kind = value;
        } else if (scene) {
            if (!known(kSceneNames, value)) {
                error = std::string("unknown --scene \"") + value + "\": one of " + appRunSceneNames();
                return false;
            }
            options.scene = value;
        } else if (filter) {
            // The scene knows its filters: a name it does not know is refused when it starts.
            if (*value == '\0') {
                error = "bad --filter \"\": a filter's name";
                return false;
            }
            options.filter = value;
        } else if (size) {
            if (!parseSize(value, options.width, options.height)) {
                error = std::string("bad --size \"") + value + "\": WxH, each side a whole number from " +
                        std::to_string(kAppRunMinSide) + " to " + std::to_string(kAppRunMaxSide) +
                        " (\"1280x768\")";
                return false;
            }
            sized = true;
        } else if (work) {
            u32 factor = 0;
            if (!tools::parseNumber(value, factor) || factor == 0 || factor > kAppRunMaxWork) {
                error = std::string("bad --work \"") + value + "\": a whole number from 1 to " +
                        std::to_string(kAppRunMaxWork);
                return false;
            }
            options.work = factor;
        } else if (hour) {
            u32 value24 = 0;
            if (!tools::parseNumber(value, value24) || value24 > 23) {
                error = std::string("bad --hour \"") + value + "\": a whole number from 0 to 23";
                return false;
            }
            options.hour = static_cast<s32>(value24);
        } else if (frames) {
            u32 count = 0;
            if (!tools::parseNumber(value, count) || count == 0) {
                error = std::string("bad --frames \"") + value + "\": a whole number from 1 to 4294967295";
                return false;
            }
            options.frames = count;
        } else if (!parseFps(value, options.fps)) {
            error = std::string("bad --fps \"") + value + "\": a number from 1 to 1000";
            return false;
        }
    }
    if (options.hd && sized) {
        error = "--hd and --size both give the size: one of them";
        return false;
    }
    if (options.hd) {
        options.width = 1280;
        options.height = 768;
    }
    if (options.work != 1 && options.scene != "sun-shadows") {
        error = "--work " + std::to_string(options.work) + " needs --scene sun-shadows";
        return false;
    }
    // A scene draws with the package's programs: without the run data there is nothing to draw with.
    if (!options.scene.empty() && options.data.empty()) {
        error = "--scene " + options.scene + " needs --data (the run data with the shader package)";
        return false;
    }
    if (!options.kind.empty() && options.scene != "sun-shadows") {
        error = "--kind " + options.kind + " needs --scene sun-shadows";
        return false;
    }
    if (options.hour >= 0 && options.scene != "day" && options.scene != "showcase") {
        error = "--hour " + std::to_string(options.hour) + " needs --scene day or showcase";
        return false;
    }
    if (!options.filter.empty() && options.scene != "filters") {
        error = "--filter " + options.filter + " needs --scene filters";
        return false;
    }
    if (options.overcast && options.scene != "day") {
        error = "--overcast needs --scene day";
        return false;
    }
    return true;
}

const char* appRunUsage() {
    return "usage: apprun [--frames N] [--fps F] [--hd | --size WxH] [--input] [--tone] [--png FILE] "
           "[--data DIR] [--shader-misses] [--scene NAME [--kind KIND] [--hour H] [--overcast] [--filter "
           "NAME] "
           "[--work N]] "
           "[--help]";
}

const char* appRunSceneNames() {
    static const std::string names = joined(kSceneNames);
    return names.c_str();
}

const char* appRunSunShadowKinds() {
    static const std::string names = joined(kSunShadowKinds);
    return names.c_str();
}
