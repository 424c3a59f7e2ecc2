// The attract cycle and the board's sound program run by boardrun as a user runs it: a child
// process with no input, judged by the words it reports.

#include "port/sys/types.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct WordChange {
    unsigned frame, offset, value;
};

std::vector<WordChange> changesIn(const std::string& out) {
    std::vector<WordChange> changes;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        WordChange c{};
        if (std::sscanf(line.c_str(), "frame %u word %x: %x", &c.frame, &c.offset, &c.value) == 3)
            changes.push_back(c);
    }
    return changes;
}

// Two attract cycles: the presentation of modes 16 and 38 (0x10, 0x26) in each, in the four
// flavours, each reaching its next mode by itself.
TEST(BoardrunAttract, WithNoInputTheCycleRunsThroughAllFourFlavours) {
    const TempFolder dir("boardrun-attract");
    // The attract mode word, and the word holding the flavour byte A5-0x73DF in its high byte.
    const ToolRun run = runTool(
        {BOARDRUN_PATH, "--frames", "19300", "--watch", "0x8000", "--watch", "0x0C20", "--faults"}, dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    unsigned flavour = 0, presentationMode = 0, startedAt = 0;
    std::vector<unsigned> flavours, lengths;
    for (const WordChange& c : changesIn(run.out)) {
        if (c.offset == 0x0C20) {
            flavour = c.value >> 8;
            continue;
        }
        if (c.value == 0x10 || c.value == 0x26) {
            presentationMode = c.value;
            startedAt = c.frame;
            flavours.push_back(flavour & 7);
        } else if (presentationMode != 0) {
            EXPECT_EQ(c.value, presentationMode + 2) << "frame " << c.frame;
            lengths.push_back(c.frame - startedAt);
            presentationMode = 0;
        }
    }
    EXPECT_EQ(flavours, (std::vector<unsigned>{0, 2, 4, 6})) << run.out;
    ASSERT_EQ(lengths.size(), 4u) << run.out;
    // The music's presentation lasts its 59 bars; a title variant alone a few hundred frames.
    EXPECT_GT(lengths[0], 3000u);
    EXPECT_LT(lengths[1], 1000u);
    EXPECT_GT(lengths[2], 3000u);
    EXPECT_LT(lengths[3], 1000u);
    EXPECT_NE(run.out.find("faults reads 0 writes 0 calls 0\n"), std::string::npos) << run.out;
}

TEST(BoardrunAttract, ADataFolderWithoutAUsableSoundProgramIsRefused) {
    const TempFolder dir("boardrun-data");
    std::filesystem::create_directories(dir.path("set/vqx7"));
    for (const char* bank : {"bank0.bin", "bank1.bin", "bank2.bin", "bank3.bin"})
        std::ofstream(dir.path(std::string("set/vqx7/") + bank), std::ios::binary)
            << std::string(256, '\x11');
    const std::string image = dir.path("set/vqx7/sprg.bin");
    struct Case {
        const char* what;
        std::uintmax_t size; // 0: no file
        std::string message;
    };
    const Case cases[] = {
        {"missing", 0, image + ": cannot open: No such file or directory"},
        {"too large", (8u << 20) + 1, image + ": 8388609 bytes, more than the 8 MB it may hold"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(image);
        if (c.size != 0) {
            std::ofstream(image, std::ios::binary).put(0);
            std::filesystem::resize_file(image, c.size);
        }
        const ToolRun run = runTool({BOARDRUN_PATH, "--frames", "5", "--data", dir.path("set")}, dir);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find("boardrun: " + c.message + "\n"), std::string::npos) << run.err;
        EXPECT_EQ(run.out.find("frames"), std::string::npos) << "nothing ran";
    }
}

} // namespace
