/*
 * Checks how log messages are formatted, filtered by level and handed to a sink. The fixture
 * installs capture() with the address of its own vector as the user pointer, so a message that
 * passes the threshold becomes a Captured entry to inspect. Sink and level outlive a single test,
 * so changes made to them have to be undone. The last test does without the fixture and reads what
 * the default sink writes.
 */
#include "port/sys/log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Owns copies of the strings, so an entry stays valid after the sink call that delivered it has
// returned.
struct Captured {
    port::LogLevel level;
    std::string category;
    std::string text;
};

// `user` is the pointer given to setLogSink and must point to a std::vector<Captured>, as the cast
// checks nothing. `category` must not be null, since a std::string is built from it.
void capture(port::LogLevel level, const char* category, const char* text, void* user) {
    static_cast<std::vector<Captured>*>(user)->push_back({level, category, text});
}

// Routes every message into `messages` for the test's lifetime, then restores the default sink
// and level.
class LogSinkTest : public testing::Test {
protected:
    void SetUp() override {
        mSavedLevel = port::logLevel();
        port::setLogSink(capture, &messages);
    }
    void TearDown() override {
        // Runs before the fixture and its vector are destroyed, so no later message can reach
        // `messages` through a dangling pointer.
        port::setLogSink(nullptr, nullptr);
        port::setLogLevel(mSavedLevel);
    }
    std::vector<Captured> messages;

private:
    port::LogLevel mSavedLevel = port::LogLevel::Info;
};

} // namespace

TEST_F(LogSinkTest, FormatsAndDeliversCategoryAndLevel) {
    // Without the lowest threshold the PORT_LOG_DEBUG message could be dropped and the count of
    // three would fail.
    port::setLogLevel(port::LogLevel::Debug);
    PORT_LOG_WARNING("core", "Failed open file. %s %d", "vqx7\\bank0.bin", 2);
    PORT_LOG_DEBUG("sound", "%u voices, %.1f ms", 16u, 2.5);
    port::logMessage(port::LogLevel::Error, nullptr, "no category");
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].level, port::LogLevel::Warning);
    EXPECT_EQ(messages[0].category, "core");
    EXPECT_EQ(messages[0].text, "Failed open file. vqx7\\bank0.bin 2");
    EXPECT_EQ(messages[1].level, port::LogLevel::Debug);
    EXPECT_EQ(messages[1].category, "sound");
    EXPECT_EQ(messages[1].text, "16 voices, 2.5 ms");
    EXPECT_EQ(messages[2].category, "");
    EXPECT_EQ(messages[2].text, "no category");
}

TEST_F(LogSinkTest, MessagesBelowTheLevelAreDropped) {
    struct Case {
        port::LogLevel threshold;
        std::vector<port::LogLevel> delivered;
    };
    using L = port::LogLevel;
    // The threshold itself still passes: with Warning set, Warning and Error arrive while Debug
    // and Info do not.
    const Case cases[] = {
        {L::Debug, {L::Debug, L::Info, L::Warning, L::Error}},
        {L::Info, {L::Info, L::Warning, L::Error}},
        {L::Warning, {L::Warning, L::Error}},
        {L::Error, {L::Error}},
    };
    for (const Case& c : cases) {
        messages.clear();
        port::setLogLevel(c.threshold);
        EXPECT_EQ(port::logLevel(), c.threshold);
        for (L level : {L::Debug, L::Info, L::Warning, L::Error})
            port::logMessage(level, "test", "level %d", static_cast<int>(level));
        std::vector<L> got;
        for (const Captured& m : messages)
            got.push_back(m.level);
        EXPECT_EQ(got, c.delivered) << "threshold " << static_cast<int>(c.threshold);
    }
}

TEST_F(LogSinkTest, LongMessagesAreCutTo1023Bytes) {
    const std::string longText(3000, 'x');
    PORT_LOG_ERROR("core", "%s", longText.c_str());
    ASSERT_EQ(messages.size(), 1u);
    // The 3000 characters still arrive as one message, cut at the end rather than split or
    // dropped.
    EXPECT_EQ(messages[0].text, longText.substr(0, 1023));
}

TEST(LogDefaultSink, WritesLevelCategoryAndTextToStandardError) {
    port::setLogSink(nullptr, nullptr);
    testing::internal::CaptureStderr();
    PORT_LOG_WARNING("board", "sound program not ready (0x%02x)", 0);
    const std::string written = testing::internal::GetCapturedStderr();
    EXPECT_EQ(written, "[warning] board: sound program not ready (0x00)\n");
}
