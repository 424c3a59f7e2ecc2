// The tool as CMake runs it: a child process writing into a run-data folder, whose files the
// game's own loaders then read.

#include "engine/app/resource_manager.h"
#include "engine/render/shader_file.h"
#include "engine/render/shader_file_build.h"
#include "engine/render/shader_system.h"
#include "engine/render/tests/gpu_object_fixture.h"
#include "tests/support/tool_run.h"
#include "tools/common/file_read.h"
#include "tools/shaderpack/name_search.h"
#include "tools/shaderpack/package_table.h"
#include "tools/shaderpack/run_data.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>

namespace {

class CurrentFolderScope {
public:
    explicit CurrentFolderScope(const std::filesystem::path& folder) : mPrevious(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~CurrentFolderScope() {
        std::error_code ignored;
        std::filesystem::current_path(mPrevious, ignored);
    }
    CurrentFolderScope(const CurrentFolderScope&) = delete;
    CurrentFolderScope& operator=(const CurrentFolderScope&) = delete;

private:
    std::filesystem::path mPrevious;
};

ToolRun runShaderpack(const std::string& table, const std::string& out, const TempFolder& folder) {
    return runTool({SHADERPACK_PROGRAM, table, out}, folder);
}

// One run of the project's table for the whole program: the files are what every test reads. The
// render system runs on the software device, as in the game.
class ProjectRunData : public GpuObjectTest {
protected:
    static void SetUpTestSuite() {
        sFolder = new TempFolder("shaderpack");
        sRun = runShaderpack(SHADERPACK_TABLE, sFolder->path("rundata"), *sFolder);
    }
    static void TearDownTestSuite() {
        delete sFolder;
        sFolder = nullptr;
    }
    void SetUp() override {
        GpuObjectTest::SetUp();
        ASSERT_EQ(sRun.exitCode, 0) << sRun.err;
    }

    static std::filesystem::path runData() { return sFolder->root() / "rundata"; }

    // The game's start: the resource manager in the run-data folder, the shader system on the
    // game's package with the use-cache flag.
    struct GameShaders {
        explicit GameShaders(const std::filesystem::path& folder) : current(folder) {
            resources = std::make_unique<sResource>();
            shaders = std::make_unique<sShader2>(sShader2::kGamePackage, true);
        }
        ~GameShaders() {
            shaders.reset();
            resources.reset();
        }
        CurrentFolderScope current;
        std::unique_ptr<sResource> resources;
        std::unique_ptr<sShader2> shaders;
    };

    static inline TempFolder* sFolder = nullptr;
    static inline ToolRun sRun;
};

TEST_F(ProjectRunData, WritesThePackageAndTheRootCacheArchive) {
    EXPECT_TRUE(std::filesystem::is_regular_file(runData() / shaderpack::kPackageFile));
    EXPECT_TRUE(std::filesystem::is_regular_file(runData() / shaderpack::kCacheArchiveFile));
    EXPECT_NE(sRun.out.find("programs"), std::string::npos) << sRun.out;
}

TEST_F(ProjectRunData, TheGameLoadsThePackageByItsPath) {
    const GameShaders game(runData());
    const sShader2& shaders = *game.shaders;
    ASSERT_NE(shaders.mpShader, nullptr);
    EXPECT_GE(shaders.objectCount(), 2720u);
    // A stale index still resolves by the hash.
    EXPECT_EQ(shaders.findParameter(0xA583B000u), 0xA583BA66u);
    EXPECT_EQ(shaders.findParameter(0xA583BFFFu), 0xA583BA66u);
    EXPECT_EQ(shaders.findParameter(0x316ADA6Bu), 0x316ADA6Bu);
    EXPECT_EQ(shaders.findParameter(0xF29D7A88u), 0xF29D7A88u);
    EXPECT_EQ(shaders.findParameter(0x236FCA86u), 0x236FCA86u);
    EXPECT_EQ(shaders.findParameter(0x42c8b488u), 0x42c8b488u);
    EXPECT_EQ(shaders.findParameter(0x30ab74a8u), 0x30ab74a8u);
    EXPECT_EQ(shaders.encodeFunction(0) != 0, true);
    EXPECT_EQ(shaders.encodeFunction(13) != 0, true);
}

TEST(ShaderpackProgram, ABadTableLeavesTheOldFilesAndNamesItsLine) {
    TempFolder folder("shaderpack-bad");
    ASSERT_TRUE(folder.write("good.txt", "package version=7\n1 value A\n"));
    ASSERT_TRUE(folder.write("bad.txt", "package version=7\n1 value A\n1 value B\n"));
    const ToolRun good = runShaderpack(folder.path("good.txt"), folder.path("out"), folder);
    ASSERT_EQ(good.exitCode, 0) << good.err;
    const std::string before = folder.read("out/" + std::string(shaderpack::kPackageFile));
    ASSERT_FALSE(before.empty());

    const ToolRun bad = runShaderpack(folder.path("bad.txt"), folder.path("out"), folder);
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.err.find("bad.txt:3: index 1 is already the object of line 2"), std::string::npos) << bad.err;
    EXPECT_EQ(folder.read("out/" + std::string(shaderpack::kPackageFile)), before);

    const ToolRun usage = runTool({SHADERPACK_PROGRAM}, folder);
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_NE(usage.err.find("usage: shaderpack TABLE OUTDIR"), std::string::npos);
}

} // namespace
