/*
 * Turns apprun's command line into an AppRunOptions, or into one sentence saying what is wrong
 * with it. Parsing has two stages: a loop takes the arguments from left to right and checks each
 * value by itself, then the tests after the loop check options against each other, so the order of
 * arguments does not matter to them. The tables of scenes and shadow kinds are the single source
 * for accepting a name, for the names offered in an error and for the printed scene list.
 */
#include "tools/apprun/apprun_options.h"

#include "tools/common/text_fields.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>

namespace {

// Both ends are allowed: 1 and 1000 pass. The error text for --fps repeats these limits in words
// and has to be changed along with them.
constexpr f64 kMinFps = 1.0;
constexpr f64 kMaxFps = 1000.0;
// --scene's word for the list of scenes rather than one of them.
constexpr const char* kSceneListName = "list";

// Every scene --scene knows, in the order the list prints them, each with the one sentence that
// says what it shows: a scene is added here or nowhere.
constexpr AppRunScene kScenes[] = {
    {"model-lod", "A box model whose detail levels change as the camera backs away from it."},
    {"model-skin", "A 19-joint figure walking in place, skinned through the matrix palette."},
    {"wind", "The effect system's wind, its force drawn as an arrow and printed every 60 frames."},
    {"effect-data", "An effect list's elements, what they bound by name, and its key tracks drawn."},
    {"constraint-order",
     "Two blending constraints on a chain of three joints, run by the model's joint evaluation."},
    {"effect-follow", "An effect's joint slots riding two swinging joints of a model."},
    {"lights", "The light kinds and a texture projector through the deferred light volumes."},
    {"wind-sway", "A swing model under a directional and a point wind, beside a grid wind field."},
    {"particle-bounce", "Ballistic particles bouncing on a ground plane, through the generator base."},
    {"leg-slope", "A leg walking across a sloped collision triangle, its foot stood on the slope."},
    {"leaf-models", "A quad beside its mirrored model, and a facial unit playing a looping face."},
    {"billboards", "Camera-facing particle squares rising from an emitter and fading out."},
    {"spot-shadows", "Managed spot shadows sharing the shadow system's pooled maps along a flight."},
    {"tiny-chain", "A simulated strand swung over a floor triangle and past a collider ball."},
    {"tail-chain", "A chain constraint's tail trailing a hip that turns in place, held out of its box."},
    {"ik-leg", "A leg held by constraint units, its two-bone IK standing the foot on a sloped triangle."},
    {"rope-path", "A rope of quads hanging from a joint that swings and stops, and quads round a loop."},
    {"ik-chain", "A leg bent by the general IK over a slope, a strand on its hip and decals on the slope."},
    {"fullbody-ik", "A body walking under a full-body IK model, its hands holding two fixed points."},
    {"grass", "A field of both grass generations under a wind, with its marks and point map."},
    {"sun-shadows", "A stable-cascade sun shadow over 200 casters, its map drawn over the picture."},
    {"gpu-particles", "Points, billboards and a particle node drawn through the GPU particle buffers."},
    {"day", "A weather unit's day of 24 hours over the frames run, its sky, sun and clouds, the sun's path "
            "plotted."},
    {"ribbons-lines", "A trail ribbon behind a circling emitter, chain ribbons, a line and a textured line."},
    {"ribbons-lines-gpu", "The ribbons-lines list with the trail and the line on the GPU particle buffers."},
    {"water", "A sunlit water reflecting a sky and a sphere, stones dropped in it making rings."},
    {"polygon-strip",
     "A polygon strip's band dragged round a figure eight, beside a primitive-model sphere."},
    {"reflections",
     "A mirror showing a grid mirrored, a chrome sphere on its cube map, a light shaft, snow."},
    {"effect-2d", "A 2D screen effect's sprite wrapping round the screen, a ribbon across it, and maps."},
    {"simple-effect", "A simple effect's squares on a ring of vertices, and two more a meta set creates."},
    {"soft-body", "A cloth and a soft ball dropped in a wind onto a sphere and the floor."},
    {"trail-cloth", "A trail and a cloth on an effect going round a circle."},
    {"screen-kinds", "Lights, light shafts, a wind, a bloom, a lens flare and hit spheres in one effect."},
    {"model-particles", "A flat ring beside models carried by particles, drawn directly and as units."},
    {"fog", "Spheres near, middle and far on a floor, in a colour fog."},
    {"point-shadows", "A point light's shadow in its 3 x 2 atlas falling away from it on every side."},
    {"occlusion", "Two boxes on a sky-lit floor, the creases at their feet darkened by ambient occlusion."},
    {"haze", "The fog scene with a heat haze over a hot patch and a light-scattering fog."},
    {"filters", "The occlusion scene's lit picture under each screen filter in turn, what each changed."},
    {"occlusion-bounce",
     "The occlusion scene with the filter's indirect bounce, a red box tinting the floor."},
    {"showcase",
     "A skinned figure walking over hills through grass in the wind past a rippling pond, at an hour "
     "of the day."},
    {"joint-constraints", "Joint chains held by six kinds of constraint and one re-posed by an animator."},
    {"actor-models",
     "An actor model riding, offset from and pinned to a carrier; a square a clip plane cuts."},
    {"model-controls",
     "A square recoloured by a material control beside a sky model fogged by its rates, and a curve target."},
    {"chain-rope", "A chain constraint's rope trailing a swinging hip, then settling straight under it."},
    {"swing-joints", "A jointed swing model's plates swaying in the winds of its whole box."},
    {"grass-winds",
     "A grid wind flowing out from the centre, a line wind swelling, and grass marks, from above."},
    {"effect-emitter", "An emitter sliding its effect's lights, shafts and winds along a lit wall."},
    {"graph-patch", "A graph patch's oscillator pulsing the whole view between dark and bright red."},
    {"cube-map-lights", "Five spheres lit only by cube-map lights fading about a point, segment and box."},
    {"shadow-regions", "Spheres under a sun, shadow regions taking its light, a rod light over the floor."},
    {"screen-views", "Three boxes with a map of them from above in a corner, and a texture cross-fade."},
    {"particle-projection", "Rising squares rendered from above into a texture cast onto the floor."},
    {"sky-fog", "Pale and dark boxes near, middle and far, fading into the sky's air with distance."},
    {"filter-units",
     "The occlusion scene's picture under an image plane, a noise fog and three multi filters."},
    {"cameras", "The same boxes through a perspective camera unit, then an orthographic one."},
    {"collision-units",
     "A sphere sliding through others, red while they touch; a ball on a boulder, platform or ribbon."},
    {"scheduler", "Two bars a schedule moves and recolours: one played, one scrubbed by an edit unit."},
    {"overlay", "The platform overlay over a grey board: badge, notices, card panels, names, count-down."},
    {"board-display", "A moving board pattern through the board's display unit; portraits in the side bars."},
    {"movie", "A generated clip of scrolling colour bars played, paused and sought by a movie unit, its "
              "picture enlarged."},
    {"net-storage", "A storage unit writing, reading back and listing files, and a failed read, each a band "
                    "in its outcome's colour."},
};

// Runs at compile time over the whole table, for the assertion below.
constexpr bool sceneNamedList() {
    for (const AppRunScene& scene : kScenes)
        if (std::string_view(scene.name) == kSceneListName)
            return true;
    return false;
}
// The parser compares the value with this word before it looks in the table, so a scene of that
// name could never be chosen. The build stops instead.
static_assert(!sceneNamedList(), "--scene list would hide the scene named list");

// The sun-shadows scene's shadow kinds, the default first.
constexpr const char* kSunShadowKinds[] = {"stable",     "light-space", "uniform",
                                           "projection", "reflective",  "ambient"};

// The array is taken by reference so that its length is deduced and a new entry is searched
// without further change. The comparison is exact and minds case: "stable" is found, "Stable" is
// not.
template <size_t N> bool known(const char* const (&names)[N], const char* value) {
    return std::find_if(std::begin(names), std::end(names),
                        [&](const char* name) { return std::strcmp(name, value) == 0; }) != std::end(names);
}

// The same exact comparison as for the kinds, but on the name field of the scene table.
bool knownScene(const char* value) {
    return std::any_of(std::begin(kScenes), std::end(kScenes),
                       [&](const AppRunScene& scene) { return std::strcmp(scene.name, value) == 0; });
}

// The separator goes in front of each name except the first, which is recognised by the text still
// being empty. Two names "a" and "b" give "a, b", and no comma is left at the end.
template <size_t N> std::string joined(const char* const (&names)[N]) {
    std::string all;
    for (const char* name : names)
        all += (all.empty() ? "" : ", ") + std::string(name);
    return all;
}

// A plain decimal number ("59.94", "60"): no exponent, no "inf" or "nan", nothing after it.
bool parseFps(const char* text, f32& fps) {
    // The end of the text is needed to tell a full match from a partial one: from_chars reads
    // "60x" as 60 without an error and merely stops at the x.
    const char* last = text + std::strlen(text);
    f64 value = 0.0;
    auto [end, error] = std::from_chars(text, last, value, std::chars_format::fixed);
    // The fixed format leaves an exponent unread, so "1e2" stops at the e and fails the end test.
    // The words "inf" and "nan" do parse, and are caught by isfinite. An empty text, a leading
    // blank or a plus sign is refused as well.
    if (error != std::errc() || end != last || text == last || !std::isfinite(value))
        return false;
    // Compared in double precision, before the narrowing below could round a value onto the limit:
    // 1000.00001 is refused here, though as an f32 it would become 1000.
    if (value < kMinFps || value > kMaxFps)
        return false;
    fps = static_cast<f32>(value);
    return true;
}

// "WxH" with two plain whole numbers, each within the sides the device takes.
bool parseSize(const char* text, u32& width, u32& height) {
    // Splits at the first x. In "1280x768" the width is read up to it and the height from the
    // character after it to the end.
    const char* last = text + std::strlen(text);
    const char* cross = std::find(text, last, 'x');
    if (cross == last)
        return false;
    // Reading into unsigned numbers makes from_chars refuse a minus sign, and a number too large
    // for 32 bits comes back as an error rather than wrapped.
    u32 w = 0, h = 0;
    auto [wEnd, wError] = std::from_chars(text, cross, w);
    auto [hEnd, hError] = std::from_chars(cross + 1, last, h);
    // Each number must fill its part completely. "x768" and "1280x" fail because one part is
    // empty, and "1280x768x2" fails because the height stops at the second x.
    if (wError != std::errc() || wEnd != cross || hError != std::errc() || hEnd != last)
        return false;
    if (w < kAppRunMinSide || w > kAppRunMaxSide || h < kAppRunMinSide || h > kAppRunMaxSide)
        return false;
    // The results are written only once both sides have passed, so a refused text leaves the
    // caller's size as it was.
    width = w;
    height = h;
    return true;
}

} // namespace

// Returns false with a message in error at the first problem found. Options read before that point
// have already been stored, so after a failure the caller should not use them. An argument given
// twice keeps its last value. The program name in argv[0] is skipped.
bool parseAppRunOptions(int argc, const char* const* argv, AppRunOptions& options, std::string& error) {
    // Remembers that --size was given. The stored width and height cannot show it, as the size
    // asked for may equal the one already there.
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
        // Parsing goes on after this, so a mistake elsewhere on the line still makes the call fail
        // even though help was asked for.
        if (std::strcmp(name, "--help") == 0 || std::strcmp(name, "-h") == 0) {
            options.help = true;
            continue;
        }
        // From here on the names are those that take a value. They are compared up front so that
        // the unknown name, the missing value and the step to the value are each handled in one
        // place.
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
        // Tested before the missing value, so a mistyped name at the very end is reported as
        // unknown and not as lacking a value.
        if (!frames && !fps && !png && !data && !scene && !kind && !hour && !filter && !size && !work) {
            error = std::string("unknown argument \"") + name + "\"";
            return false;
        }
        if (i + 1 >= argc) {
            error = std::string(name) + " needs a value";
            return false;
        }
        // Moves the loop on past the value, so it is not read as an argument of its own. Whatever
        // comes next is taken, even if it looks like an option: "--png --hd" names a file "--hd"
        // and does not set the HD size.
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
            // With the error_code overload a path that cannot be examined gives false instead of
            // an exception, so it ends in the same message as a folder that does not exist.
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
            // Asks for the list without choosing a scene, so options.scene stays as it was. By
            // itself "--scene list" therefore passes the test below that wants --data, while
            // "--scene grass --scene list" still keeps grass and still needs it.
            if (std::strcmp(value, kSceneListName) == 0) {
                options.listScenes = true;
                continue;
            }
            if (!knownScene(value)) {
                error = std::string("unknown --scene \"") + value + "\": one of " + appRunSceneNames() +
                        " (--scene list says what each shows)";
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
            // Writes straight into the options, which parseSize leaves untouched when it refuses
            // the text.
            if (!parseSize(value, options.width, options.height)) {
                error = std::string("bad --size \"") + value + "\": WxH, each side a whole number from " +
                        std::to_string(kAppRunMinSide) + " to " + std::to_string(kAppRunMaxSide) +
                        " (\"1280x768\")";
                return false;
            }
            sized = true;
        } else if (work) {
            // Parsed into a local first, so that a factor of 0 or one above the limit never
            // reaches the options.
            u32 factor = 0;
            if (!tools::parseNumber(value, factor) || factor == 0 || factor > kAppRunMaxWork) {
                error = std::string("bad --work \"") + value + "\": a whole number from 1 to " +
                        std::to_string(kAppRunMaxWork);
                return false;
            }
            options.work = factor;
        } else if (hour) {
            u32 value24 = 0;
            // The value is unsigned, so one upper test completes the range. Midnight is 0 and 24
            // is refused, which also means the cast to a signed hour below cannot overflow.
            if (!tools::parseNumber(value, value24) || value24 > 23) {
                error = std::string("bad --hour \"") + value + "\": a whole number from 0 to 23";
                return false;
            }
            options.hour = static_cast<s32>(value24);
        } else if (frames) {
            u32 count = 0;
            // Zero is refused as a count, and the largest one accepted is the largest 32-bit
            // number, the limit named in the message.
            if (!tools::parseNumber(value, count) || count == 0) {
                error = std::string("bad --frames \"") + value + "\": a whole number from 1 to 4294967295";
                return false;
            }
            // The chain ends with --fps: every other name that takes a value has had its branch by
            // now, so its test needs no name of its own.
            options.frames = count;
        } else if (!parseFps(value, options.fps)) {
            error = std::string("bad --fps \"") + value + "\": a number from 1 to 1000";
            return false;
        }
    }
    // Refused even when both give the same size, as in "--hd --size 1280x768". Waiting until the
    // loop is over catches the pair in either order.
    if (options.hd && sized) {
        error = "--hd and --size both give the size: one of them";
        return false;
    }
    // Set after the loop and without parseSize, so these two numbers do not go through its range
    // test. If the side limits change, they have to be checked against them by hand.
    if (options.hd) {
        options.width = 1280;
        options.height = 768;
    }
    // A factor of 1 counts as not given, so "--work 1" is accepted with any scene or none, while
    // "--work 2" needs sun-shadows.
    if (options.work != 1 && options.scene != "sun-shadows") {
        error = "--work " + std::to_string(options.work) + " needs --scene sun-shadows";
        return false;
    }
    // A scene draws with the package's programs: without the run data there is nothing to draw with.
    if (!options.scene.empty() && options.data.empty()) {
        error = "--scene " + options.scene + " needs --data (the run data with the shader package)";
        return false;
    }
    // An empty kind means that none was given. The parser does not fill in the default here, so
    // the field stays empty for whoever reads the options.
    if (!options.kind.empty() && options.scene != "sun-shadows") {
        error = "--kind " + options.kind + " needs --scene sun-shadows";
        return false;
    }
    // Any hour from 0 up counts as given, midnight included; a negative one stands for no hour.
    // Testing for non-zero instead would let "--hour 0" through with a scene that has no hour.
    if (options.hour >= 0 && options.scene != "day" && options.scene != "showcase") {
        error = "--hour " + std::to_string(options.hour) + " needs --scene day or showcase";
        return false;
    }
    // Only the pairing with the scene is checked here, not whether the filter's name exists.
    if (!options.filter.empty() && options.scene != "filters") {
        error = "--filter " + options.filter + " needs --scene filters";
        return false;
    }
    // Narrower than the test for --hour: showcase takes an hour but is refused here.
    if (options.overcast && options.scene != "day") {
        error = "--overcast needs --scene day";
        return false;
    }
    return true;
}

// A fixed text, unlike the lists of scenes and kinds. An argument added to the parser has to be
// written in here as well.
const char* appRunUsage() {
    return "usage: apprun [--frames N] [--fps F] [--hd | --size WxH] [--input] [--tone] [--png FILE] "
           "[--data DIR] [--shader-misses] [--scene NAME [--kind KIND] [--hour H] [--overcast] [--filter "
           "NAME] [--work N]] [--scene list] [--help]";
}

// The span looks at the table itself, which lasts for the whole run, so callers may keep it. Its
// order is the one the printed list uses.
std::span<const AppRunScene> appRunScenes() {
    return kScenes;
}

const char* appRunSceneNames() {
    // Built on the first call and kept for the rest of the run, so the pointer returned stays
    // valid after the function ends. A plain local string would leave it dangling.
    static const std::string names = [] {
        std::string all;
        for (const AppRunScene& scene : kScenes)
            all += (all.empty() ? "" : ", ") + std::string(scene.name);
        return all;
    }();
    return names.c_str();
}

std::string appRunSceneList() {
    // A first pass finds the longest name, so that the sentences line up in one column.
    size_t width = 0;
    for (const AppRunScene& scene : kScenes)
        width = std::max(width, std::strlen(scene.name));
    std::string list;
    for (const AppRunScene& scene : kScenes) {
        list += scene.name;
        // Pads each name to the longest plus two blanks. The longest is now "particle-projection"
        // with 19 characters, so "fog" is followed by 19 + 2 - 3 = 18 blanks. The difference is at
        // least 2, so the unsigned subtraction cannot wrap.
        list.append(width + 2 - std::strlen(scene.name), ' ');
        list += scene.shows;
        list += '\n';
    }
    return list;
}

const char* appRunSunShadowKinds() {
    // Kept in a static like the scene names, so the pointer outlives the call. The names come in
    // table order, which puts the default kind first.
    static const std::string names = joined(kSunShadowKinds);
    return names.c_str();
}
