// apprun --scene gpu-particles as a user runs it: a line a frame with each element's draws through
// the GPU particle buffers and the system's figures, and the last picture. Two points and two
// billboards are born a frame and each lives kHoldFrames + kFadeFrames frames, all in front of the
// camera, so the point element draws one 32-byte vertex and the billboard element one quad (128
// bytes, six indices but the first) per live particle, each in one command; the node draws one quad
// per instance once its instances are under way. The picture holds the particles in their colour
// (sRGB-encoded into the scene's target), the fading ones darker, on the clear colour.

#include "port/gpu/gpu_device.h"
#include "tests/fixtures/effect/gpu_particle_effect.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"
#include "tests/support/tool_run_shared.h"
#include "tools/apprun/apprun_gpu_particles_scene.h"
#include "tools/apprun/tests/scene_lines.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <regex>
#include <string>

namespace {

namespace GpuSceneFx = effect_fixtures::GpuParticleFx;

constexpr u32 kGpuSceneFrames = 60;

struct GpuSceneElement {
    u32 commands, pass, vertexBytes, indexBytes;
};

struct GpuSceneLine {
    std::array<GpuSceneElement, 3> elements;
    u32 contexts, drawn, usedVertices, totalVertices, usedIndices, totalIndices;
};

TEST(GpuParticlesSceneTest, EachElementDrawsItsLiveParticlesInOneCommandAFrame) {
    const TempFolder dir{"apprun_gpu_particles_scene"};
    const ScopedEnv video{"SDL_VIDEODRIVER", "dummy"};
    const ScopedEnv runtime{"PLATFORM_RUNTIME_DIR", dir.path()};
    const std::string data = dir.path("rundata");
    std::filesystem::copy(APPRUN_RUNDATA, data, std::filesystem::copy_options::recursive);
    const std::string png = dir.path("gpu_particles.png");
    const ToolRun result = runToolShared({APPRUN_PATH, "--data", data, "--scene", "gpu-particles", "--frames",
                                          std::to_string(kGpuSceneFrames), "--fps", "1000", "--png", png},
                                         dir, {{"rundata"}, {"gpu_particles.png"}});
    ASSERT_EQ(result.exitCode, 0) << result.err;

    std::map<u32, GpuSceneLine> lines;
    const std::string element = "E[0-2] ([0-9]+)/([0-9]+)/([0-9]+)/([0-9]+)";
    const std::regex line(
        "gpu-particles frame ([0-9]+): " + element + " " + element + " " + element +
        "; contexts ([0-9]+) drawn ([0-9]+) vertex ([0-9]+)/([0-9]+) index ([0-9]+)/([0-9]+)\n");
    for (const auto& it : apprun_test::sceneLinesOf(result.out, line)) {
        const std::vector<std::string>& m = it;
        auto n = [&](u32 i) { return static_cast<u32>(std::stoul(m[i])); };
        GpuSceneLine l{};
        for (u32 e = 0; e < 3; ++e)
            l.elements[e] = {n(2 + 4 * e), n(3 + 4 * e), n(4 + 4 * e), n(5 + 4 * e)};
        l.contexts = n(14);
        l.drawn = n(15);
        l.usedVertices = n(16);
        l.totalVertices = n(17);
        l.usedIndices = n(18);
        l.totalIndices = n(19);
        lines[n(1)] = l;
    }
    ASSERT_EQ(lines.size(), kGpuSceneFrames) << result.out;

    u32 nodeFrames = 0;
    for (const auto& [frame, l] : lines) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        const GpuSceneElement& points = l.elements[0];
        const GpuSceneElement& billboards = l.elements[1];
        const GpuSceneElement& node = l.elements[2];
        // Every buffer of the list is registered, and the arena is two of each of its sizes.
        EXPECT_EQ(l.contexts, GpuSceneFx::kElements);
        EXPECT_EQ(l.totalVertices, 2 * kGpuParticlesVertexBytes);
        EXPECT_EQ(l.totalIndices, 2 * kGpuParticlesIndexBytes);
        // Two of each kind are born a frame and die after their life: the two emitters keep pace.
        const u32 life = GpuSceneFx::kHoldFrames + GpuSceneFx::kFadeFrames;
        const u32 live = points.vertexBytes / 32;
        EXPECT_EQ(points.vertexBytes % 32, 0u);
        if (frame <= life / 2) {
            EXPECT_EQ(live, 2 * frame);
        }
        EXPECT_LE(live, 2 * (life + 1));
        EXPECT_EQ(billboards.vertexBytes, 128 * live);
        for (const GpuSceneElement* e : {&points, &billboards})
            EXPECT_EQ(e->commands, live != 0 ? 1u : 0u);
        EXPECT_EQ(points.indexBytes, 0u);
        EXPECT_EQ(billboards.indexBytes, live != 0 ? (6 * live - 1) * 2 : 0u);
        const u32 quads = node.vertexBytes / 128;
        EXPECT_LE(quads, GpuSceneFx::kNodeInstances);
        EXPECT_EQ(node.commands, quads != 0 ? 1u : 0u);
        EXPECT_EQ(node.indexBytes, quads != 0 ? (6 * quads - 1) * 2 : 0u);
        if (quads == GpuSceneFx::kNodeInstances)
            ++nodeFrames;
        // The elements draw in their manager's pass; nothing asks for the reduction pass.
        for (const GpuSceneElement& e : l.elements)
            EXPECT_EQ(e.pass, e.commands != 0 ? 16u : 0u);
        EXPECT_EQ(l.drawn, live + live + quads);
        EXPECT_GT(l.usedVertices, 0u);
    }
    // By the end every node instance is drawn, and the emitters have reached their steady count.
    EXPECT_GT(nodeFrames, 0u);
    const u32 steadyFrom = GpuSceneFx::kHoldFrames + GpuSceneFx::kFadeFrames + 2;
    EXPECT_EQ(lines.rbegin()->second.elements[0].vertexBytes, lines[steadyFrom].elements[0].vertexBytes);

    std::vector<u32> pixels;
    u32 width = 0, height = 0;
    std::string error;
    ASSERT_TRUE(port::gpu::readPng(png, width, height, pixels, error)) << error;
    // The particles' colour as the target keeps it: each channel sRGB-encoded.
    const auto encoded = [](u32 colour, u32 shift) {
        const f64 c = static_cast<f64>((colour >> shift) & 0xFF) / 255.0;
        return 255.0 * (c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055);
    };
    const f64 full[3] = {encoded(GpuSceneFx::kColour, 0), encoded(GpuSceneFx::kColour, 8),
                         encoded(GpuSceneFx::kColour, 16)};
    const u32 clear = 0xFF000000u | kGpuParticlesClearColour;
    u32 lit = 0, whole = 0, other = 0;
    for (u32 p : pixels) {
        if (p == clear)
            continue;
        ++lit;
        const u32 rgb[3] = {(p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF};
        bool near = true;
        for (u32 k = 0; k < 3; ++k)
            near = near && std::fabs(static_cast<f64>(rgb[k]) - full[k]) <= 3.0;
        whole += near;
        // A fading particle over the clear colour keeps the colour's order of channels.
        other += !(rgb[0] >= rgb[1] && rgb[1] >= rgb[2]);
    }
    EXPECT_GT(whole, 2000u) << "of " << lit;
    EXPECT_EQ(other, 0u) << "of " << lit;
}

} // namespace
