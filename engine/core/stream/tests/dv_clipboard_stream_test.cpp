/*
 * Checks the clipboard stream in two states: closed, where both opens fail and reads and writes
 * move nothing, and writing, where text gathers in a growing buffer. Since opening fails here, the
 * buffer tests go through a subclass that sets the inherited state and capacity itself. They then
 * follow size, position and contents as writes, seeks and reserves act on that one buffer.
 */
#include "engine/core/stream/dv_clipboard_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using Clip = DvClipboardStream;

TEST(DvClipboardStream, NothingOpensOnThisPlatform) {
    Clip stream;
    EXPECT_FALSE(stream.openForReading(1));
    EXPECT_FALSE(stream.openForWriting(1, 64));
    EXPECT_EQ(stream.state(), Clip::kStateClosed);
    char buffer[8] = {};
    EXPECT_FALSE(stream.isReadable());
    EXPECT_FALSE(stream.isWritable());
    EXPECT_TRUE(stream.isSeekable());
    EXPECT_FALSE(stream.isAsync());
    EXPECT_EQ(stream.read(buffer, 8), 0u);
    EXPECT_EQ(stream.write("abc", 3), 0u);
    stream.reserve(100);
    EXPECT_EQ(stream.getSize(), 0u);
    stream.close();
    EXPECT_EQ(stream.state(), Clip::kStateClosed);
}

// Stands in for a platform whose clipboard opens: collects text as the writing state does.
class CollectingClipboard : public Clip {
public:
    explicit CollectingClipboard(u32 capacity) {
        mState = kStateWriting;
        regrow(capacity);
    }
    // Takes the bytes up to the position, so a seek back shortens the result. The explicit length
    // keeps embedded zeros.
    std::string text() const { return std::string(reinterpret_cast<const char*>(mpBuffer), mPosition); }
    // The byte after the text, where the terminator goes.
    u8 terminator() const { return mpBuffer[mPosition]; }
};

TEST(DvClipboardStream, WritingDoublesAndKeepsRoomForTheTerminator) {
    CollectingClipboard stream(8);
    ASSERT_TRUE(stream.isWritable());
    EXPECT_EQ(stream.write("abcdefg", 7), 7u); // 7 + 1 terminator fit in 8
    EXPECT_EQ(stream.getSize(), 8u);
    EXPECT_EQ(stream.write("h", 1), 1u); // 8 would leave no terminator: doubles
    EXPECT_EQ(stream.getSize(), 16u);
    // 8 + 20 characters and the terminator need 29 bytes, so 16 doubles to 32.
    EXPECT_EQ(stream.write("0123456789abcdefghij", 20), 20u);
    EXPECT_EQ(stream.getSize(), 32u);
    EXPECT_EQ(stream.text(), "abcdefgh0123456789abcdefghij");
    EXPECT_EQ(stream.terminator(), 0);
    stream.reserve(20); // already larger
    EXPECT_EQ(stream.getSize(), 32u);
    // A reserve gives the exact size asked for, not the next doubling.
    stream.reserve(100);
    EXPECT_EQ(stream.getSize(), 100u);
    EXPECT_EQ(stream.text(), "abcdefgh0123456789abcdefghij");
    stream.close();
    EXPECT_FALSE(stream.isWritable());
    EXPECT_EQ(stream.tell(), 0u);
}

TEST(DvClipboardStream, SeekRules) {
    CollectingClipboard stream(100);
    struct Case {
        s32 offset;
        u32 whence;
        u32 expected;
    };
    // The cases share one stream, so 40 + 90 gives 130. The end is the capacity of 100, and
    // offsets count back from it: 100 - 30 is 70.
    const Case cases[] = {
        {150, Clip::kSeekBegin, 100},  {-3, Clip::kSeekBegin, 0}, {40, Clip::kSeekBegin, 40},
        {90, Clip::kSeekCurrent, 130}, // not clamped to the size
        {-500, Clip::kSeekCurrent, 0}, {30, Clip::kSeekEnd, 70},  {100, Clip::kSeekEnd, 0},
        {101, Clip::kSeekEnd, 0},      {-1, Clip::kSeekEnd, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " whence " << c.whence);
        EXPECT_EQ(stream.seek(c.offset, c.whence), c.expected);
        EXPECT_EQ(stream.tell(), c.expected);
    }
    // An unknown whence returns 0 but leaves the position of the last case.
    EXPECT_EQ(stream.seek(1, 5), 0u);
    EXPECT_EQ(stream.tell(), 100u);
}

TEST(DvClipboardStream, WritingPastTheEndLeavesZerosInTheGap) {
    CollectingClipboard stream(16);
    stream.write("ab", 2);
    stream.seek(40, Clip::kSeekCurrent); // position 42, past the capacity
    EXPECT_EQ(stream.write("z", 1), 1u);
    // 43 characters and the terminator need 44 bytes: 16 doubles to 32, then to 64.
    EXPECT_EQ(stream.getSize(), 64u);
    const std::string text = stream.text();
    ASSERT_EQ(text.size(), 43u);
    EXPECT_EQ(text.substr(0, 2), "ab");
    EXPECT_EQ(text.substr(2, 40), std::string(40, '\0'));
    EXPECT_EQ(text[42], 'z');
}

} // namespace
