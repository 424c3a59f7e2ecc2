// apprun --scene movie as a user runs it: every printed line against the unit's rules and the
// scene's script (the player's state beside each status, the frames drawn, each control given when
// its status came), and every printed texel and the last picture's movie quad against the colour
// conversion of the generated planes, computed here: studio-swing YUV with the half-size chroma
// read bilinearly at the pixel's place; the quad shows each texel as a block.

#include "port/gpu/gpu_device.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"
#include "tests/support/tool_run_shared.h"
#include "tools/apprun/apprun_movie_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

// Past the clip's end and its restart, to the second run's pause: the last frames' target then
// holds a picture, so the last picture's quad cannot pass for a cleared target by drawing nothing.
constexpr u32 kMovieTestFrames = 72;
constexpr u32 kMovieTestWidth = 160, kMovieTestHeight = 120;

// The chroma plane's code at luma pixel (x, y): bilinear between the four nearest chroma texels,
// their centres at (2 i + 1/2, 2 j + 1/2) of the luma grid, clamped at the edges.
f64 chromaAt(u32 plane, u32 frame, u32 x, u32 y) {
    const auto axis = [](u32 p, u32 size, u32& i0, u32& i1, f64& f) {
        const f64 t = (p + 0.5) / 2.0 - 0.5;
        const f64 lo = std::floor(t);
        f = t - lo;
        const auto clampTo = [size](f64 v) { return static_cast<u32>(std::clamp(v, 0.0, size - 1.0)); };
        i0 = clampTo(lo);
        i1 = clampTo(lo + 1.0);
    };
    u32 x0, x1, y0, y1;
    f64 fx, fy;
    axis(x, kMovieSceneWidth / 2, x0, x1, fx);
    axis(y, kMovieSceneHeight / 2, y0, y1, fy);
    const auto c = [&](u32 i, u32 j) { return static_cast<f64>(movieScenePlane(plane, frame, i, j)); };
    return (1 - fy) * ((1 - fx) * c(x0, y0) + fx * c(x1, y0)) + fy * ((1 - fx) * c(x0, y1) + fx * c(x1, y1));
}

// Picture `frame`'s colour at (x, y), 0xAARRGGBB.
u32 expectedColour(u32 frame, u32 x, u32 y) {
    const f64 l = (movieScenePlane(0, frame, x, y) - 16.0) / 219.0;
    const f64 u = (chromaAt(1, frame, x, y) - 128.0) / 224.0;
    const f64 v = (chromaAt(2, frame, x, y) - 128.0) / 224.0;
    const f64 rgb[3] = {l + 1.402 * v, l - 0.344136 * u - 0.714136 * v, l + 1.772 * u};
    u32 out = 0xFF000000u;
    for (u32 k = 0; k < 3; ++k)
        out |= static_cast<u32>(std::lround(std::clamp(rgb[k], 0.0, 1.0) * 255.0)) << (16 - 8 * k);
    return out;
}

// Each channel within one code.
bool near(u32 a, u32 b) {
    for (u32 shift = 0; shift < 32; shift += 8)
        if (std::abs(static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF)) > 1)
            return false;
    return true;
}

struct StatusLine {
    u32 status, player;
    s32 drawn;
    u32 first, delayVideo, delaySound;
};

// The player states each unit status may be seen beside (a status waits for its player's step).
const std::map<u32, std::set<u32>> kPlayerBeside = {{1, {0}},     {2, {1, 2, 3}}, {3, {3}},    {4, {4}},
                                                    {5, {5, 6}},  {6, {6}},       {7, {2, 3}}, {8, {3}},
                                                    {10, {2, 3}}, {11, {3}}};

// The picture the seek time falls in.
constexpr s32 kSeekPicture =
    static_cast<s32>(static_cast<f64>(kMovieSceneSeekSeconds) * 1e7 / kMovieSceneFrameTime);

TEST(MovieSceneTest, TheUnitPlaysPausesAndSeeksTheGeneratedClipAndItsTargetShowsItsColours) {
    const TempFolder dir{"apprun_movie_scene"};
    const ScopedEnv video{"SDL_VIDEODRIVER", "dummy"};
    const ScopedEnv runtime{"PLATFORM_RUNTIME_DIR", dir.path()};
    const std::string data = dir.path("rundata");
    std::filesystem::copy(APPRUN_RUNDATA, data, std::filesystem::copy_options::recursive);
    const std::string png = dir.path("movie.png");
    const ToolRun result = runToolShared(
        {APPRUN_PATH, "--data", data, "--scene", "movie", "--frames", std::to_string(kMovieTestFrames),
         "--size", std::to_string(kMovieTestWidth) + "x" + std::to_string(kMovieTestHeight), "--png", png},
        dir, {{"rundata"}, {"movie.png"}});
    ASSERT_EQ(result.exitCode, 0) << result.err;

    std::map<u32, StatusLine> status;
    std::vector<std::pair<u32, std::string>> controls;
    std::map<u32, std::pair<s32, std::vector<std::pair<std::array<u32, 2>, u32>>>> shown;
    u32 others = 0;
    const std::regex statusLine("status ([0-9]+) player ([0-9]+) drawn (-?[0-9]+) first ([0-9]+) delay-video "
                                "([01]) delay-sound ([01])");
    const std::regex shownLine("shown (-?[0-9]+) pixels((?: \\([0-9]+,[0-9]+\\)=[0-9A-F]{8})+)");
    const std::regex pixel("\\(([0-9]+),([0-9]+)\\)=([0-9A-F]{8})");
    const std::regex any("movie frame ([0-9]+): (.*)\n");
    for (auto it = std::sregex_iterator(result.out.begin(), result.out.end(), any);
         it != std::sregex_iterator(); ++it) {
        const u32 frame = static_cast<u32>(std::stoul((*it)[1]));
        const std::string text = (*it)[2];
        std::smatch m;
        if (std::regex_match(text, m, statusLine)) {
            EXPECT_FALSE(status.count(frame)) << frame;
            status[frame] = {static_cast<u32>(std::stoul(m[1])),
                             static_cast<u32>(std::stoul(m[2])),
                             std::stoi(m[3]),
                             static_cast<u32>(std::stoul(m[4])),
                             static_cast<u32>(std::stoul(m[5])),
                             static_cast<u32>(std::stoul(m[6]))};
        } else if (std::regex_match(text, m, shownLine)) {
            auto& entry = shown[frame];
            entry.first = std::stoi(m[1]);
            const std::string list = m[2];
            for (auto p = std::sregex_iterator(list.begin(), list.end(), pixel); p != std::sregex_iterator();
                 ++p)
                entry.second.push_back(
                    {{static_cast<u32>(std::stoul((*p)[1])), static_cast<u32>(std::stoul((*p)[2]))},
                     static_cast<u32>(std::stoul((*p)[3], nullptr, 16))});
        } else if (text.rfind("ready ", 0) == 0) {
            EXPECT_EQ(text, "ready 64x48 fps 30.00 duration 2.00 s audio 2 ch 48000 Hz 16 bits");
            EXPECT_EQ(status.at(frame).status, 3u);
            ++others;
        } else if (text == "play" || text == "pause" || text == "seek 1.50") {
            controls.emplace_back(frame, text);
        } else {
            ADD_FAILURE() << "a line of no known form: " << text;
        }
    }
    ASSERT_EQ(status.size(), kMovieTestFrames) << result.out;
    EXPECT_EQ(others, 1u) << "the clip is described once";
    EXPECT_EQ(shown.size(), (kMovieTestFrames + kMovieSceneLineFrames - 1) / kMovieSceneLineFrames);

    // The status lines: the player beside each status, the frames drawn a move at most.
    bool played = false;
    for (const auto& [frame, s] : status) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        ASSERT_TRUE(kPlayerBeside.count(s.status)) << s.status;
        EXPECT_TRUE(kPlayerBeside.at(s.status).count(s.player)) << s.status << " beside " << s.player;
        played = played || s.status == 4;
        EXPECT_EQ(s.drawn < 0, !played);
        if (frame == 0 || !status.count(frame - 1))
            continue;
        const StatusLine& before = status.at(frame - 1);
        if (before.status == 4 && s.status == 4) {
            EXPECT_TRUE(s.drawn == before.drawn || s.drawn == before.drawn + 1);
        }
        if (s.status == 5 || s.status == 6) {
            EXPECT_EQ(s.drawn, before.drawn) << "nothing is taken while pausing or paused";
        }
    }

    // The script: each control given in the frame its condition came, and what the unit did next.
    const std::vector<std::string> cycle = {"play", "pause", "play", "seek 1.50", "play"};
    ASSERT_GE(controls.size(), cycle.size()) << result.out;
    u32 pausedSince = 0;
    for (size_t i = 0; i < controls.size(); ++i) {
        const auto& [frame, what] = controls[i];
        SCOPED_TRACE("control " + std::to_string(i) + " at frame " + std::to_string(frame));
        EXPECT_EQ(what, cycle[i % cycle.size()]);
        const StatusLine& now = status.at(frame);
        const StatusLine* next = status.count(frame + 1) ? &status.at(frame + 1) : nullptr;
        switch (i % cycle.size()) {
        case 0:
            EXPECT_EQ(now.status, i == 0 ? 3u : 8u);
            if (next != nullptr) {
                EXPECT_EQ(next->first, 0u);
            }
            break;
        case 1: {
            EXPECT_EQ(now.status, 4u);
            EXPECT_EQ(now.drawn, static_cast<s32>(kMovieScenePauseAt));
            if (next != nullptr) {
                EXPECT_TRUE(next->status == 5 || next->status == 6) << next->status;
            }
            pausedSince = frame + 1;
            while (status.count(pausedSince) && status.at(pausedSince).status != 6)
                ++pausedSince;
            break;
        }
        case 2:
            EXPECT_EQ(now.status, 6u);
            EXPECT_EQ(frame, pausedSince + kMovieScenePausedFrames);
            break;
        case 3:
            EXPECT_EQ(now.status, 4u);
            EXPECT_EQ(now.drawn, static_cast<s32>(kMovieSceneSeekAt));
            if (next != nullptr) {
                EXPECT_TRUE(next->status == 10 || next->status == 11) << next->status;
            }
            break;
        case 4:
            EXPECT_EQ(now.status, 11u);
            if (next != nullptr) {
                EXPECT_EQ(next->first, static_cast<u32>(kSeekPicture));
            }
            break;
        }
        // Play clears the sound's delay, and the sound has not started in the move after it.
        if (next != nullptr && what == "play") {
            EXPECT_EQ(next->status, 4u);
            EXPECT_EQ(next->delaySound, 0u);
        }
    }

    // The target after each frame's draw, from that frame's status line: a new picture while
    // playing, the last one kept while pausing, paused or before the first take, cleared otherwise.
    std::map<u32, s32> target;
    s32 held = -1;
    for (const auto& [frame, s] : status) {
        if (s.status == 4) {
            if (s.drawn >= 1)
                held = static_cast<s32>(s.first) + s.drawn - 1;
        } else if (s.status != 5 && s.status != 6) {
            held = -1;
        }
        target[frame] = held;
    }
    bool sought = false;
    for (const auto& [frame, line] : shown) {
        SCOPED_TRACE("shown at frame " + std::to_string(frame));
        // The target holds the draw of this frame (rendered as the frame ends, on one core), of the
        // frame before (rendered on the rendering thread meanwhile) or, when that thread was late
        // and a recording gave way to the next, of the one before that.
        std::set<s32> drawn;
        for (u32 back = 0; back <= 2 && back <= frame; ++back)
            drawn.insert(target.at(frame - back));
        EXPECT_TRUE(drawn.count(line.first)) << "picture " << line.first;
        sought = sought || line.first >= kSeekPicture;
        ASSERT_EQ(line.second.size(), std::size(kMovieScenePixels));
        for (size_t k = 0; k < line.second.size(); ++k) {
            const auto& [at, texel] = line.second[k];
            EXPECT_EQ(at[0], kMovieScenePixels[k][0]);
            EXPECT_EQ(at[1], kMovieScenePixels[k][1]);
            const u32 want = line.first < 0 ? 0u : expectedColour(static_cast<u32>(line.first), at[0], at[1]);
            EXPECT_TRUE(near(texel, want))
                << std::hex << texel << " against " << want << " at " << std::dec << at[0] << "," << at[1];
        }
    }
    EXPECT_TRUE(sought) << "a picture from the seek time was shown";

    // The last picture: the movie's quad enlarged in the middle of the view, each texel a block of
    // the clip's colour as the target holds it; the view's clear all round it.
    u32 width = 0, height = 0;
    std::vector<u32> pixels;
    std::string error;
    ASSERT_TRUE(port::gpu::readPng(png, width, height, pixels, error)) << error;
    ASSERT_EQ(width, kMovieTestWidth);
    ASSERT_EQ(height, kMovieTestHeight);
    const auto at = [&](u32 x, u32 y) { return pixels[static_cast<size_t>(y) * width + x]; };
    const MovieSceneQuad quad = movieSceneQuad(width, height);
    ASSERT_EQ(quad.scale, 2u) << "the window's four fifths hold the target twice over";
    const u32 right = quad.left + quad.scale * kMovieSceneWidth;
    const u32 bottom = quad.top + quad.scale * kMovieSceneHeight;
    // One of the pictures the target held in the last frames, as above.
    const auto quadShows = [&](s32 picture) {
        for (u32 y = quad.top; y < bottom; ++y)
            for (u32 x = quad.left; x < right; ++x) {
                const u32 tx = (x - quad.left) / quad.scale, ty = (y - quad.top) / quad.scale;
                if (!near(at(x, y),
                          picture < 0 ? 0xFF000000u : expectedColour(static_cast<u32>(picture), tx, ty)))
                    return false;
            }
        return true;
    };
    std::set<s32> recent;
    for (u32 f = kMovieTestFrames - 3; f < kMovieTestFrames; ++f)
        recent.insert(target.at(f));
    EXPECT_TRUE(std::any_of(recent.begin(), recent.end(), quadShows)) << "the quad shows a recent target";
    u32 margin = 0, lit = 0;
    for (u32 y = 0; y < height; ++y)
        for (u32 x = 0; x < width; ++x)
            if (x < quad.left || x >= right || y < quad.top || y >= bottom) {
                ++margin;
                lit += at(x, y) != 0xFF000000u ? 1 : 0;
            }
    EXPECT_GT(margin, 0u);
    EXPECT_EQ(lit, 0u) << "pixels lit outside the quad";
}

// The quad's place and scale: the largest whole scale within four fifths of the view each way,
// centred; never below one texel a pixel, at the corner of a view too small for the target.
TEST(MovieSceneTest, TheQuadTakesTheLargestWholeScaleThatFitsAndIsCentred) {
    struct Case {
        u32 width, height, left, top, scale;
    };
    const Case cases[] = {
        {640, 480, 64, 48, 8},    // 512 x 384
        {160, 120, 16, 12, 2},    // the test's window
        {1280, 768, 256, 96, 12}, // the height decides: 13 times is 624 rows, past 614.4
        {360, 480, 52, 144, 4},   // the width decides
        {100, 480, 18, 216, 1},   // one time is all that fits
        {64, 48, 0, 0, 1},        // the target's own size
        {40, 30, 0, 0, 1},        // smaller than the target: from the corner
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const MovieSceneQuad quad = movieSceneQuad(c.width, c.height);
        EXPECT_EQ(quad.left, c.left);
        EXPECT_EQ(quad.top, c.top);
        EXPECT_EQ(quad.scale, c.scale);
    }
}

} // namespace
