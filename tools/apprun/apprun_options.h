#pragma once

#include "port/sys/types.h"

#include <span>
#include <string>

// The command line of apprun:
//   apprun [--frames N] [--fps F] [--hd | --size WxH] [--input] [--tone] [--png FILE] [--data DIR]
//          [--shader-misses] [--scene NAME [--kind KIND] [--hour H] [--overcast] [--filter NAME] [--work N]]
//          [--scene list] [--help]
//     --frames N  stop after N frames, 1 to 4294967295 (default without a display: 300, or the
//                 scene's own run for filters, reflections, soft-body and screen-kinds; no bound
//                 with one)
//     --fps F     the frame rate the frames are paced to, 1 to 1000 (default 60)
//     --hd        a window and screen of 1280 x 768 (the shell's resolution 1) instead of 640 x 480
//     --size WxH  a window and screen of W x H pixels, each from kAppRunMinSide to kAppRunMaxSide
//                 (default 640x480); not with --hd
//     --input     print the keyboard's, the mouse's and the pads' bit sets each frame
//     --tone      plays a 440 Hz tone through the sound system's PCM stream
//     --png FILE  at the end, writes the last presented back buffer to FILE as a PNG
//     --data DIR  the run data root: the current directory of the run (the resource manager's
//                 "nativePC" and "resource" folders are under it), and the shader system loads
//                 the game's shader package and root cache from there
//     --shader-misses  logs each draw that finds no program in the shader package, once a key:
//                 "no program: technique ... pass ... vertex formats ... extra ..."
//     --scene NAME  draws one of the showcase scenes (appRunScenes) through the camera
//                 system; it needs --data, whose package has the programs the scene draws with
//     --scene list  prints every scene with the sentence saying what it shows (appRunSceneList)
//                 and runs nothing; needs no --data
//     --kind KIND  the kind of shadow "sun-shadows" draws: one of appRunSunShadowKinds() (default
//                 "stable")
//     --hour H    holds "day" at hour H, 0 to 23, instead of walking the day; "showcase"'s sky at
//                 hour H (default kShowcaseDefaultHour)
//     --overcast  "day" under an overcast: its sky's cloud slab greys the sky and dims the sun
//     --filter NAME  "filters" draws only the filter NAME (one of filtersSceneNames())
//     --work N    "sun-shadows" with N times its casters, 1 to kAppRunMaxWork (default 1)
inline constexpr u32 kAppRunMinSide = 64;
inline constexpr u32 kAppRunMaxSide = 4096;
inline constexpr u32 kAppRunMaxWork = 64;

struct AppRunOptions {
    u32 frames = 0; // 0: not given
    f32 fps = 60.0f;
    bool hd = false;
    u32 width = 640; // the window and screen, --hd or --size
    u32 height = 480;
    u32 work = 1; // --work, with "sun-shadows"
    bool input = false;
    bool tone = false;
    std::string png;  // empty: not given
    std::string data; // empty: not given
    bool shaderMisses = false;
    std::string scene;       // empty: not given; else one of appRunScenes()
    bool listScenes = false; // --scene list: the list is printed and nothing runs
    std::string kind;        // empty: not given; else one of appRunSunShadowKinds(), with "sun-shadows"
    s32 hour = -1;           // -1: not given; else 0-23, with "day" or "showcase"
    bool overcast = false;   // with "day"
    std::string filter;      // empty: not given; else a filter of "filters", with that scene
    bool help = false;       // --help or -h: the usage is printed and nothing runs
};

// Reads argv[1] to argv[argc - 1]. False, with a one-line reason in `error`, for an unknown
// argument, a missing value, a value that is not a number in its range or a --data folder that
// does not exist, a scene nobody knows (the error names the scenes) or a scene without --data, a
// kind nobody knows or a kind without the scene that takes it, an hour outside 0-23, an hour
// without "day" or "showcase", an overcast without "day", a filter without "filters", a size that is not WxH
// in range or given with
// --hd, a work factor out of range or without "sun-shadows".
bool parseAppRunOptions(int argc, const char* const* argv, AppRunOptions& options, std::string& error);

// "usage: apprun [--frames N] [--fps F] [--hd | --size WxH] [--input] [--tone] [--png FILE]
// [--data DIR] [--shader-misses] [--scene NAME [--kind KIND] [--hour H] [--overcast] [--filter NAME]
// [--work N]] [--scene list] [--help]"
const char* appRunUsage();

// The shadow kinds --kind knows, comma-separated ("stable, light-space, uniform, projection,
// reflective, ambient").
const char* appRunSunShadowKinds();

// A scene --scene knows: its name and one sentence saying what it shows.
struct AppRunScene {
    const char* name;
    const char* shows;
};
// Every scene, in the order the list prints them.
std::span<const AppRunScene> appRunScenes();

// The scenes' names, comma-separated ("model-lod, model-skin, wind, effect-data,
// constraint-order, ...").
const char* appRunSceneNames();

// What --scene list prints: a line a scene, its name, the blanks that line the sentences up
// (two past the longest name) and its sentence.
std::string appRunSceneList();
