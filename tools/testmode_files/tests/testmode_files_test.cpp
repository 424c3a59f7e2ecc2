// The tool as a user runs it: its options, and the folder it writes.

#include "tests/support/scoped_current_folder.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

TEST(TestModeFiles, WritesTheTextsAndMusicIntoAFolderMadeWhenMissing) {
    TempFolder folder;
    const ToolRun run = runTool({TESTMODE_FILES_PROGRAM, folder.path("run/deeper")}, folder);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_GT(fs::file_size(folder.path("run/deeper/TestModeLaungage/Laungage_jpn_sjis.txt")), 0u);
    for (const char* track : {"testBGM00.wav", "testBGM09.wav"})
        EXPECT_GT(fs::file_size(folder.path(std::string("run/deeper/") + track)), 44u) << track;
}

TEST(TestModeFiles, HelpPrintsUsageAndAnOptionIsNeverTakenForAFolder) {
    const struct {
        std::vector<std::string> args;
        int exitCode;
        bool usageOnStandardOutput;
    } cases[] = {
        {{"--help"}, 0, true}, {{"-h"}, 0, true},      {{"--folder"}, 2, false},
        {{}, 2, false},        {{"a", "b"}, 2, false},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        std::vector<std::string> args{TESTMODE_FILES_PROGRAM};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // Run in the scratch folder: whatever it wrote would land there.
        const ScopedCurrentFolder inFolder(folder.root());
        const ToolRun run = runTool(args, folder);
        const std::string label = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(run.exitCode, c.exitCode) << label;
        const std::string& usage = c.usageOnStandardOutput ? run.out : run.err;
        EXPECT_NE(usage.find("usage: testmode_files FOLDER"), std::string::npos) << label;
        // The usage names its own --help, also when a mistake prints it.
        EXPECT_NE(usage.find("testmode_files --help"), std::string::npos) << label;
        // Nothing is written: no folder named after an argument.
        for (const std::string& arg : c.args)
            EXPECT_FALSE(fs::exists(folder.path(arg))) << label << " wrote " << arg;
    }
}

} // namespace
