/*
 * Exercises LogCapture, which collects log messages as "category: text" lines for as long as the
 * object lives. The tests construct one first, log through the PORT_LOG macros or
 * port::logMessage, then query it with lines(), count() and contains(). They cover the matching
 * rules, the return of the default sink on destruction, and reads made while other threads are
 * still logging.
 */
#include "tests/support/log_capture.h"

#include "port/sys/log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(LogCaptureFixture, KeepsCategoryAndTextAndFindsPartsOfLines) {
    const LogCapture log;
    PORT_LOG_WARNING("board", "sound program not ready (0x%02x)", 0);
    PORT_LOG_ERROR("video", "bank %d missing", 3);
    PORT_LOG_WARNING("board", "sound program not ready (0x%02x)", 0x77);
    // A null category is accepted, and the separator is still written, so the line reads ": no
    // category".
    port::logMessage(port::LogLevel::Warning, nullptr, "no category");

    const std::vector<std::string> expected = {"board: sound program not ready (0x00)",
                                               "video: bank 3 missing",
                                               "board: sound program not ready (0x77)", ": no category"};
    EXPECT_EQ(log.lines(), expected);
    struct Case {
        const char* text;
        size_t lines;
    };
    // Matching is a case-sensitive search for a part of a line, and count() gives the number of
    // lines that match: "Board" finds nothing although two lines start with "board".
    const Case cases[] = {{"board: sound program not ready", 2},
                          {"(0x77)", 1},
                          {"video: bank 3", 1},
                          {"bank 4", 0},
                          {"Board", 0},
                          {"", 4}};
    for (const Case& c : cases) {
        EXPECT_EQ(log.count(c.text), c.lines) << c.text;
        EXPECT_EQ(log.contains(c.text), c.lines != 0) << c.text;
    }
}

TEST(LogCaptureFixture, TheDefaultSinkIsBackWhenTheCaptureGoes) {
    {
        const LogCapture log;
        PORT_LOG_WARNING("test", "while captured");
        EXPECT_TRUE(log.contains("while captured"));
    }
    // Started only after the capture has been destroyed, so the expected text can come only from
    // the sink that was put back.
    testing::internal::CaptureStderr();
    PORT_LOG_WARNING("test", "after the capture");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[warning] test: after the capture\n");
}

TEST(LogCaptureFixture, LinesFromWorkerThreadsCanBeReadWhileTheyArrive) {
    constexpr int kThreads = 4;
    constexpr int kLinesEach = 500;
    const LogCapture log;
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([t] {
            for (int i = 0; i < kLinesEach; ++i)
                PORT_LOG_WARNING("worker", "%d line %d", t, i);
        });
    // The test's thread reads on while the workers add lines.
    size_t seen = 0;
    // Bounds the loop below: if a line were lost, `seen` would never reach 4 * 500 = 2000, and the
    // deadline lets the test go on to the exact checks.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (seen < kThreads * kLinesEach && std::chrono::steady_clock::now() < deadline) {
        const size_t now = log.lines().size();
        EXPECT_GE(now, seen);
        seen = now;
    }
    for (std::thread& worker : workers)
        worker.join();

    EXPECT_EQ(log.lines().size(), size_t{kThreads * kLinesEach});
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(log.count("worker: " + std::to_string(t) + " line "), size_t{kLinesEach}) << t;
        EXPECT_TRUE(log.contains("worker: " + std::to_string(t) + " line " + std::to_string(kLinesEach - 1)));
    }
}

} // namespace
