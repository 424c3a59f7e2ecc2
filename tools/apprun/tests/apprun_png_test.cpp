// apprun --png as a user runs it: the last picture the render system presented, as a PNG file.

#include "port/gpu/gpu_device.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

TEST(AppRunPng, WritesTheLastPresentedBackBuffer) {
    const TempFolder dir("apprun_png");
    const ScopedEnv video("SDL_VIDEODRIVER", "dummy");
    // A runtime folder of its own: another apprun running beside this one is another instance.
    const ScopedEnv runtime("PLATFORM_RUNTIME_DIR", dir.path());
    const std::string png = dir.path("last.png");
    const ToolRun run = runTool({APPRUN_PATH, "--frames", "3", "--png", png}, dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("frames              3\n"), std::string::npos) << run.out;

    u32 width = 0, height = 0;
    std::vector<u32> pixels;
    std::string error;
    ASSERT_TRUE(port::gpu::readPng(png, width, height, pixels, error)) << error;
    EXPECT_EQ(width, 640u);
    EXPECT_EQ(height, 480u);
    EXPECT_EQ(pixels.size(), size_t{640} * 480);
    // What the screen showed, opaque: a viewer shows it as it was, not as a see-through sheet.
    EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](u32 p) { return p >> 24 == 0xFF; }));
}

TEST(AppRunPng, AFileThatCannotBeWrittenEndsWithAnError) {
    const TempFolder dir("apprun_png_bad");
    const ScopedEnv video("SDL_VIDEODRIVER", "dummy");
    const ScopedEnv runtime("PLATFORM_RUNTIME_DIR", dir.path());
    const ToolRun run =
        runTool({APPRUN_PATH, "--frames", "2", "--png", dir.path("missing/folder/last.png")}, dir);
    EXPECT_EQ(run.exitCode, 1) << run.out;
    EXPECT_NE(run.err.find("apprun: --png "), std::string::npos) << run.err;
}

} // namespace
