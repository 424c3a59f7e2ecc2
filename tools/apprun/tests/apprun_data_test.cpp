// apprun --data as a user runs it: the run data folder the build writes, with the game's shader
// package and its root cache.

#include "tests/support/scoped_current_folder.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace {

// The number after a statistics line's label, or -1 when the line is not there.
long statisticsNumber(const std::string& out, const std::string& label) {
    std::smatch match;
    if (!std::regex_search(out, match, std::regex("(^|\n)" + label + " +([0-9]+)")))
        return -1;
    return std::stol(match[2].str());
}

class AppRunData : public ::testing::Test {
protected:
    // A copy of the build's run data: the shell writes its window settings into the run's folder.
    std::string copyRunData() const {
        const std::string copy = mDir.path("rundata");
        std::filesystem::copy(APPRUN_RUNDATA, copy, std::filesystem::copy_options::recursive);
        return copy;
    }

    const TempFolder mDir{"apprun_data"};
    const ScopedEnv mVideo{"SDL_VIDEODRIVER", "dummy"};
    // A runtime folder of its own: another apprun running beside this one is another instance.
    const ScopedEnv mRuntime{"PLATFORM_RUNTIME_DIR", mDir.path()};
};

TEST_F(AppRunData, LoadsTheGamePackageAndItsRootCache) {
    const ToolRun run = runTool({APPRUN_PATH, "--frames", "3", "--data", copyRunData()}, mDir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("frames              3\n"), std::string::npos) << run.out;
    EXPECT_GT(statisticsNumber(run.out, "shader objects"), 1) << run.out;
    EXPECT_GT(statisticsNumber(run.out, "shader root cache"), 0) << run.out;
    EXPECT_GE(statisticsNumber(run.out, "shader programs"), 0) << run.out;
    EXPECT_GE(statisticsNumber(run.out, "shader gpu objects"), 0) << run.out;
    // The scene system found its four loaded textures and made the other nine.
    EXPECT_EQ(statisticsNumber(run.out, "scene textures"), 13) << run.out;
    EXPECT_GT(statisticsNumber(run.out, "scene texture infos"), 0) << run.out;
}

TEST_F(AppRunData, WithoutDataThereIsNoShaderSystem) {
    const ToolRun run = runTool({APPRUN_PATH, "--frames", "2"}, mDir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("frames              2\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("shader"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("scene"), std::string::npos) << run.out;
}

// The frame figures of a paced run: every frame takes its 50 ms, the work figure leaves out each
// frame's wait for its pace (an empty frame's work is far less). A frame is timed at its end, after
// the work that follows its pace: the figures start past the first frames, whose work is heavy and
// would shorten the first interval timed.
TEST_F(AppRunData, TheWorkFigureLeavesOutEachFramesWaitForItsPace) {
    const ToolRun run =
        runTool({APPRUN_PATH, "--frames", "32", "--fps", "20", "--data", copyRunData()}, mDir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto figures = [&](const std::string& label, double& mean, double& p99) {
        std::smatch m;
        const std::string number = "([0-9]+\\.[0-9]+)";
        if (!std::regex_search(
                run.out, m, std::regex("\n" + label + " +" + number + " / " + number + " over 21 frames\n")))
            return false;
        mean = std::stod(m[1].str());
        p99 = std::stod(m[2].str());
        return true;
    };
    double frameMean = 0, frameP99 = 0, workMean = 0, workP99 = 0;
    ASSERT_TRUE(figures("frame ms mean/p99", frameMean, frameP99)) << run.out;
    ASSERT_TRUE(figures("frame work ms mean/p99", workMean, workP99)) << run.out;
    EXPECT_GE(frameMean, 49.0);
    EXPECT_LT(workMean, frameMean - 10.0);
    EXPECT_LT(workP99, frameP99);
}

TEST_F(AppRunData, AMissingFolderEndsWithCode2BeforeAnythingStarts) {
    const std::string missing = mDir.path("no_such_rundata");
    const ToolRun run = runTool({APPRUN_PATH, "--frames", "2", "--data", missing}, mDir);
    EXPECT_EQ(run.exitCode, 2) << run.out;
    EXPECT_NE(run.err.find("apprun: bad --data \"" + missing + "\": no such folder"), std::string::npos)
        << run.err;
    EXPECT_EQ(run.out.find("frames "), std::string::npos) << run.out;
}

// The folder is the resource manager's root: one without the package is the shader system's
// fatal error, not a run without shaders.
TEST_F(AppRunData, AFolderWithoutThePackageIsAFatalError) {
    mDir.makeFolder("empty_rundata");
    const ToolRun run = runTool({APPRUN_PATH, "--frames", "2", "--data", mDir.path("empty_rundata")}, mDir);
    EXPECT_NE(run.exitCode, 0) << run.out;
    EXPECT_NE(run.err.find("Shader compile failed. system\\app_shader\\AppShaderPackage"), std::string::npos)
        << run.err;
}

// --data and the resource manager change the current directory; a relative --png still names a
// file of the folder the run started in (one with a "resource" folder of its own, too).
TEST_F(AppRunData, ARelativePngIsWrittenWhereTheRunStarted) {
    const std::string data = copyRunData();
    mDir.makeFolder("start/resource");
    const ScopedCurrentFolder start(mDir.path("start"));
    for (const bool withData : {true, false}) {
        SCOPED_TRACE(withData ? "with --data" : "without --data");
        std::vector<std::string> args = {APPRUN_PATH, "--frames", "2", "--png", "last.png"};
        if (withData)
            args.insert(args.end(), {"--data", data});
        const ToolRun run = runTool(args, mDir);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(mDir.exists("start/last.png"));
        EXPECT_FALSE(mDir.exists("start/resource/last.png"));
        EXPECT_FALSE(mDir.exists("rundata/last.png"));
        EXPECT_FALSE(mDir.exists("rundata/resource/last.png"));
        std::filesystem::remove(mDir.path("start/last.png"));
    }
}

} // namespace
