// apprun --scene net-storage as a user runs it: every printed line, in order: each request starts
// when the one before ended, a write reports the bytes it wrote, the read back as many bytes and
// the same bytes, the listing exactly the two files written, the missing file's read its error; the
// folder is gone after the run, and the last picture shows the requests' bands in their colours.

#include "port/gpu/gpu_device.h"
#include "port/sys/filesystem.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tool_run.h"
#include "tests/support/tool_run_shared.h"
#include "tools/apprun/apprun_net_storage_scene.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr u32 kNetStorageTestFrames = 16;
constexpr u32 kNetStorageTestWidth = 160, kNetStorageTestHeight = 120;

TEST(NetStorageSceneTest, WritesReadsBackListsAndReportsTheMissingFile) {
    const TempFolder dir{"apprun_net_storage_scene"};
    const ScopedEnv video{"SDL_VIDEODRIVER", "dummy"};
    const std::string runtime = dir.path("runtime");
    std::filesystem::create_directories(runtime);
    const ScopedEnv runtimeDir{"PLATFORM_RUNTIME_DIR", runtime};
    const std::string data = dir.path("rundata");
    std::filesystem::copy(APPRUN_RUNDATA, data, std::filesystem::copy_options::recursive);
    const std::string png = dir.path("net_storage.png");
    const ToolRun result = runToolShared(
        {APPRUN_PATH, "--data", data, "--scene", "net-storage", "--frames",
         std::to_string(kNetStorageTestFrames), "--size",
         std::to_string(kNetStorageTestWidth) + "x" + std::to_string(kNetStorageTestHeight), "--png", png},
        dir, {{"rundata", "runtime"}, {"net_storage.png"}});
    ASSERT_EQ(result.exitCode, 0) << result.err;

    const std::string error = "error 0x" + [] {
        char code[16];
        std::snprintf(code, sizeof code, "%08X", static_cast<u32>(0x800a0012u));
        return std::string(code);
    }() + " cause 1 native " + std::to_string(port::kErrorFileNotFound);

    // Every line of the scene, in the order printed.
    const std::regex any("net-storage frame ([0-9]+): (.*)\n");
    std::vector<std::pair<u32, std::string>> lines;
    for (auto it = std::sregex_iterator(result.out.begin(), result.out.end(), any);
         it != std::sregex_iterator(); ++it)
        lines.emplace_back(static_cast<u32>(std::stoul((*it)[1])), (*it)[2]);
    ASSERT_EQ(lines.size(), 2u * kNetStorageSceneRequests) << result.out;

    const std::string sizes[2] = {std::to_string(kNetStorageSceneSizes[0]),
                                  std::to_string(kNetStorageSceneSizes[1])};
    // What the first file holds: the sum of its bytes, as the read must give them back.
    u32 sum = 0;
    for (u32 i = 0; i < kNetStorageSceneSizes[0]; ++i)
        sum += netStorageSceneByte(0, i);
    // start line, then end line, per request.
    const std::string ends[kNetStorageSceneRequests] = {
        "request 0 write save0.bin: operation 2 progress 100 bytes " + sizes[0] + " written",
        "request 1 write save1.bin: operation 2 progress 100 bytes " + sizes[1] + " written",
        "request 2 read save0.bin: operation 1 progress 100 bytes " + sizes[0] + " match yes sum " +
            std::to_string(sum),
        "", // the listing: checked below, its names in the order found
        "request 4 read missing.bin: operation 0 progress 0 bytes 0 " + error};
    const char* starts[kNetStorageSceneRequests] = {"write save0.bin", "write save1.bin", "read save0.bin",
                                                    "list *.bin", "read missing.bin"};
    u32 previousEnd = 0;
    for (u32 k = 0; k < kNetStorageSceneRequests; ++k) {
        SCOPED_TRACE("request " + std::to_string(k));
        const auto& start = lines[2 * k];
        const auto& end = lines[2 * k + 1];
        EXPECT_EQ(start.second, "request " + std::to_string(k) + " start " + starts[k]);
        // Started in the move the one before ended in; ended no earlier than it started.
        if (k > 0) {
            EXPECT_EQ(start.first, previousEnd);
        }
        EXPECT_GE(end.first, start.first);
        previousEnd = end.first;
        if (k != 3) {
            EXPECT_EQ(end.second, ends[k]);
            continue;
        }
        std::smatch m;
        const std::string text = end.second;
        ASSERT_TRUE(std::regex_match(text, m,
                                     std::regex("request 3 list \\*\\.bin: operation 3 progress 0 bytes 0 "
                                                "listed ([0-9]+):((?: [^ ]+)*)")))
            << text;
        EXPECT_EQ(m[1], "2");
        std::set<std::string> names;
        std::istringstream words(m[2]);
        for (std::string word; words >> word;)
            names.insert(word);
        EXPECT_EQ(names, (std::set<std::string>{"save0.bin", "save1.bin"}));
        // One entry a poll: the second one a frame after the first at the soonest.
        EXPECT_GT(end.first, start.first);
    }

    // Only the scene's folder was made in the runtime folder, and it is gone.
    for (const auto& entry : std::filesystem::directory_iterator(runtime))
        EXPECT_EQ(entry.path().filename().string().rfind("apprun-storage-", 0), std::string::npos)
            << entry.path();

    u32 width = 0, height = 0;
    std::vector<u32> pixels;
    std::string pngError;
    ASSERT_TRUE(port::gpu::readPng(png, width, height, pixels, pngError)) << pngError;
    ASSERT_EQ(width, kNetStorageTestWidth);
    ASSERT_EQ(height, kNetStorageTestHeight);
    // Each request's band in its outcome's colour across the whole view (every request ended: the
    // transfers at progress 100, the listing and the failure drawn full width), nothing else lit.
    std::vector<u32> rowColour(height, kNetStorageSceneClearColour);
    for (u32 k = 0; k < kNetStorageSceneRequests; ++k) {
        const NetStorageSceneBand band = netStorageSceneBand(k, height);
        ASSERT_GE(band.count, 3u) << "bar " << k << " reads as a band";
        for (u32 row = band.first; row < band.first + band.count; ++row) {
            EXPECT_EQ(rowColour[row], kNetStorageSceneClearColour) << "bands " << k << " and another overlap";
            rowColour[row] = k == 4 ? kNetStorageSceneFailed : kNetStorageSceneSucceeded;
        }
    }
    u32 wrong = 0;
    std::string first;
    for (u32 y = 0; y < height; ++y)
        for (u32 x = 0; x < width; ++x) {
            const u32 got = pixels[static_cast<size_t>(y) * width + x];
            if (got != rowColour[y] && wrong++ == 0) {
                char text[96];
                std::snprintf(text, sizeof text, "(%u,%u) is %08X, not %08X", x, y, got, rowColour[y]);
                first = text;
            }
        }
    EXPECT_EQ(wrong, 0u) << first;
}

// The bands: a thirtieth of the view's rows (one at the least), centred on the row boundary at
// the bar's clip y, inside the view.
TEST(NetStorageSceneTest, EachBarIsABandOfWholeRowsAroundItsPlace) {
    struct Case {
        u32 request, height, first, count;
    };
    const Case cases[] = {
        {0, 480, 88, 16},  // clip y 0.6: row boundary 96
        {2, 480, 232, 16}, // the middle of the view
        {4, 480, 376, 16}, // clip y -0.6: row boundary 384
        {0, 120, 22, 4},   // the test's window
        {3, 61, 39, 2},    // clip y -0.3: 39.65 rounds to boundary 40, a row each side
        {1, 20, 7, 1},     // one row at the least: 7 rows down
        {0, 1, 0, 1},      // a single row
        {4, 1, 1, 0},      // below the single row: nothing of it in the view
        {0, 0, 0, 0},      // no rows, nothing drawn
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("request " + std::to_string(c.request) + " of " + std::to_string(c.height) + " rows");
        const NetStorageSceneBand band = netStorageSceneBand(c.request, c.height);
        EXPECT_EQ(band.first, c.first);
        EXPECT_EQ(band.count, c.count);
    }
}

} // namespace
