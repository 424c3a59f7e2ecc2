// apprun as a user runs it several times over: each run is a tool looking at a scene, so none waits
// for or refuses another.

#include "port/sys/instance_lock.h"
#include "tests/support/peer_process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

TEST(AppRunInstances, RunsSideBySideWhileAnotherHoldsTheMainSystemsLock) {
    const TempFolder dir("apprun_instances");
    const ScopedEnv video("SDL_VIDEODRIVER", "dummy");
    const ScopedEnv audio("AUDIO_OUTPUT", "null");
    const ScopedEnv runtime("PLATFORM_RUNTIME_DIR", dir.path());
    // The lock a running apprun would hold under the shell's rule: held here for the whole test, so
    // the runs below overlap it whatever their timing.
    std::unique_ptr<port::InstanceLock> holder = port::acquireInstanceLock("sAppRunMain");
    ASSERT_NE(holder, nullptr);
    ASSERT_TRUE(holder->held());

    std::vector<std::unique_ptr<PeerProcess>> runs;
    for (const char* frames : {"3", "4"})
        runs.push_back(std::make_unique<PeerProcess>(
            std::vector<std::string>{APPRUN_PATH, "--frames", frames, "--fps", "120"},
            PeerProcess::Output::WithErrors));
    const char* expected[] = {"frames              3", "frames              4"};
    for (size_t i = 0; i < runs.size(); ++i) {
        ASSERT_TRUE(runs[i]->running());
        EXPECT_EQ(runs[i]->awaitExitStatus(120000), 0) << "run " << i;
        const std::vector<std::string> lines = runs[i]->lines();
        std::string all;
        for (const std::string& line : lines)
            all += line + "\n";
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected[i]), lines.end()) << all;
        EXPECT_EQ(all.find("already runs"), std::string::npos) << all;
    }
    // Neither asked the holder to come to the front: they never looked at the lock.
    EXPECT_FALSE(holder->takeRaiseRequest());
}

} // namespace
