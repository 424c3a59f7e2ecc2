#pragma once

// The fog scene's lines (the haze scene prints them too): the fog reaches the view's set-up and each
// model's draw, and each sphere's depth and fog share are the fog's linear formula over the scene's
// own terms.

#include "tools/apprun/apprun_fog_scene.h"
#include "tools/apprun/tests/scene_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace fog_scene_lines {

// The depth along the view direction of the sphere's point nearest the eye, and the fog's share there.
struct Expected {
    f64 depth, share;
};
inline Expected expectedFor(u32 sphere) {
    f64 toCentre[3], forward[3], distance = 0, length = 0;
    for (u32 k = 0; k < 3; ++k) {
        toCentre[k] = kFogSpherePos[sphere][k] - kFogEye[k];
        forward[k] = kFogTarget[k] - kFogEye[k];
        distance += toCentre[k] * toCentre[k];
        length += forward[k] * forward[k];
    }
    distance = std::sqrt(distance);
    length = std::sqrt(length);
    f64 depth = 0;
    for (u32 k = 0; k < 3; ++k)
        depth += toCentre[k] * (1.0 - kFogSphereRadius / distance) * forward[k] / length;
    return {depth, std::clamp((depth - kFogStart) / (kFogEnd - kFogStart), 0.0, 1.0) * kFogDensity};
}

// Checks every fog line of a run of `frames` frames; every other line the run printed is apprun's own
// or one of `others` (the haze's lines), or fails the test.
inline void expectFogLines(const std::string& out, u32 frames, std::vector<std::regex> others = {}) {
    others.emplace_back("fog frame ([0-9]+): applied ([0-9]+)");
    others.emplace_back("fog frame ([0-9]+): sphere ([a-z]+) depth ([0-9]+) share ([0-9]\\.[0-9]{3})");
    apprun_test::expectKnownLines(out, others);

    // The view's set-up, the floor and the three spheres each asked the scene for fog, and got this
    // unit, once each in the last frame.
    const std::regex applied("fog frame ([0-9]+): applied ([0-9]+)\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, applied)) << out;
    EXPECT_EQ(std::stoul(m[1]), frames - 1);
    EXPECT_EQ(std::stoul(m[2]), 1u + 1u + kFogSphereCount);

    std::map<std::string, u32> seen;
    const std::regex line("fog frame ([0-9]+): sphere ([a-z]+) depth ([0-9]+) share ([0-9]\\.[0-9]{3})\n");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it) {
        const std::string name = (*it)[2];
        const auto index = std::find_if(std::begin(kFogSphereNames), std::end(kFogSphereNames),
                                        [&](const char* n) { return name == n; });
        ASSERT_NE(index, std::end(kFogSphereNames)) << name;
        SCOPED_TRACE("frame " + std::string((*it)[1]) + " " + name);
        const Expected e = expectedFor(static_cast<u32>(index - std::begin(kFogSphereNames)));
        const f64 share = std::stod((*it)[4]);
        EXPECT_NEAR(std::stol((*it)[3]), e.depth, 1.0);
        EXPECT_NEAR(share, e.share, 0.001);
        // Near keeps its colours, the middle is part fogged, far is fogged whole.
        if (name == "near")
            EXPECT_EQ(share, 0.0);
        else if (name == "middle")
            EXPECT_TRUE(share > 0.2 && share < 0.8) << share;
        else
            EXPECT_EQ(share, 1.0);
        ++seen[name];
    }
    ASSERT_EQ(seen.size(), kFogSphereCount) << out;
}

} // namespace fog_scene_lines
