// apprun --scene model-particles as a user runs it: a line a frame with the ring's particles and
// commands, the direct model particles and the model units alive.
//
// The expectations are worked from the scene's terms: every element shares one birth schedule (a
// particle every kBirthInterval frames, each alive kLifeFrames), so the ring, the direct models and
// the units count alike until the unit-mode effect ends, and none is left after it; every ring
// particle records one command a cell.

#include "tests/fixtures/effect/model_particles_effect.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"
#include "tests/support/tool_run_shared.h"
#include "tools/apprun/apprun_model_particles_scene.h"
#include "tools/apprun/tests/scene_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace apprun_model_particles_scene_test {

namespace Fx = effect_fixtures::ModelParticlesFx;

struct MpSceneLine {
    u32 rings = 0, commands = 0, models = 0, units = 0;
};

struct MpSceneRun {
    ToolRun result;
    std::map<u32, MpSceneLine> lines;
};

MpSceneRun mpSceneRun() {
    const TempFolder dir{"apprun_model_particles_scene"};
    const ScopedEnv video{"SDL_VIDEODRIVER", "dummy"};
    const ScopedEnv runtime{"PLATFORM_RUNTIME_DIR", dir.path()};
    const std::string data = dir.path("rundata");
    std::filesystem::copy(APPRUN_RUNDATA, data, std::filesystem::copy_options::recursive);
    MpSceneRun run;
    run.result = runToolShared({APPRUN_PATH, "--data", data, "--scene", "model-particles", "--frames",
                                std::to_string(kModelParticlesFrames), "--fps", "1000"},
                               dir, {{"rundata"}, {}});
    const std::string& out = run.result.out;
    const std::regex line(
        "model-particles frame ([0-9]+): rings ([0-9]+) commands ([0-9]+) models ([0-9]+) units ([0-9]+)\n");
    for (const auto& it : apprun_test::sceneLinesOf(out, line))
        run.lines[static_cast<u32>(std::stoul(it[1]))] = {
            static_cast<u32>(std::stoul(it[2])), static_cast<u32>(std::stoul(it[3])),
            static_cast<u32>(std::stoul(it[4])), static_cast<u32>(std::stoul(it[5]))};
    return run;
}

TEST(ModelParticlesSceneTest, TheRingTheModelsAndTheUnitsFollowTheLiveParticlesAndNoUnitOutlivesItsEffect) {
    const MpSceneRun run = mpSceneRun();
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    ASSERT_EQ(run.lines.size(), kModelParticlesFrames) << run.result.out;

    // At most this many alive at once: one for each birth a life spans.
    const u32 room = (Fx::kLifeFrames + Fx::kBirthInterval - 1) / Fx::kBirthInterval;
    u32 least = ~0u, most = 0;
    for (const auto& [frame, l] : run.lines) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        EXPECT_EQ(l.commands, l.rings * Fx::kRingSegments);
        EXPECT_EQ(l.models, l.rings);
        EXPECT_GE(l.rings, 1u);
        EXPECT_LE(l.rings, room);
        least = std::min(least, l.rings);
        most = std::max(most, l.rings);
        // The unit-mode effect shares the schedule until it ends; its units go with it.
        if (frame <= kModelParticlesEndFrame) {
            EXPECT_EQ(l.units, l.models);
        } else if (frame > kModelParticlesEndFrame + 2) {
            EXPECT_EQ(l.units, 0u);
        }
    }
    // Born from the first frame, dying and replaced within the run, a few at a time.
    EXPECT_EQ(run.lines.at(1).rings, Fx::kBirthCount);
    EXPECT_LT(least, most);
    EXPECT_EQ(run.lines.at(kModelParticlesFrames).units, 0u);
}

} // namespace apprun_model_particles_scene_test
