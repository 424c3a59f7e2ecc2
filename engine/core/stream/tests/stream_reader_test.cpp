/*
 * Feeds known bytes to a StreamReader and compares the values, the position and the past-the-end
 * flag that come back. The bytes pass from a stream into the reader's own buffer, often a small
 * one so that refills fall inside values, and PieceStream also limits what a single stream read
 * delivers. Because the reader fetches ahead, two positions matter: reader.tell() counts the bytes
 * consumed, while the stream may stand further on until the reader is destroyed. Running out of
 * data is expected to give zeros or short counts and to set hasReadPastEnd().
 */
#include "engine/core/stream/stream_reader.h"

#include "engine/core/stream/dv_memory_stream.h"
#include "engine/core/tests/stream_test_streams.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Mem = DvMemoryStream;

// The bytes of one of each value, little-endian, written out by hand.
const std::vector<u8> kValues = {
    0x7F,                                                                   // u8
    0x34, 0x12,                                                             // u16 0x1234
    0x78, 0x56, 0x34, 0x12,                                                 // u32 0x12345678
    0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,                         // u64 0x0102030405060708
    0xFE, 0xFF,                                                             // s16 -2
    0x85, 0xFF, 0xFF, 0xFF,                                                 // s32 -123
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x80,                         // s64 0x80FFFFFFFFFFFFFF
    0x00, 0x00, 0xC0, 0x3F,                                                 // f32 1.5
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0xC0,                         // f64 -2.5
    0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x40, 0x40, // vector3 1, 2, 3
    0x00, 0x00, 0x80, 0xBF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3F,
    0x00, 0x00, 0x20, 0x41, // vector4 -1, 0, 0.5, 10
    'h',  'i',  0,          // string "hi"
};

// The calls must stay in the order of kValues: the data carries no type tags, so one wrong width
// would shift everything after it. A full pass consumes 72 bytes, including the NUL that
// readString() takes but does not count.
void expectValues(StreamReader& reader) {
    EXPECT_EQ(reader.readU8(), 0x7F);
    EXPECT_EQ(reader.readU16(), 0x1234);
    EXPECT_EQ(reader.readU32(), 0x12345678u);
    EXPECT_EQ(reader.readU64(), 0x0102030405060708ull);
    EXPECT_EQ(reader.readS16(), -2);
    EXPECT_EQ(reader.readS32(), -123);
    // The top byte 0x80 makes this value negative, so the constant is built unsigned and then
    // cast.
    EXPECT_EQ(reader.readS64(), static_cast<s64>(0x80FFFFFFFFFFFFFFull));
    EXPECT_EQ(reader.readF32(), 1.5f);
    EXPECT_EQ(reader.readF64(), -2.5);
    f32 v3[3] = {};
    reader.readVector3(v3);
    EXPECT_EQ(v3[0], 1.0f);
    EXPECT_EQ(v3[1], 2.0f);
    EXPECT_EQ(v3[2], 3.0f);
    f32 v4[4] = {};
    reader.readVector4(v4);
    EXPECT_EQ(v4[0], -1.0f);
    EXPECT_EQ(v4[1], 0.0f);
    EXPECT_EQ(v4[2], 0.5f);
    EXPECT_EQ(v4[3], 10.0f);
    char text[8];
    EXPECT_EQ(reader.readString(text, sizeof(text)), 2u);
    EXPECT_STREQ(text, "hi");
}

TEST(StreamReader, ReadsEveryWidthWhateverTheBufferAndPieces) {
    struct Case {
        u32 bufferSize;
        u32 piece; // most bytes one stream read gives
    };
    // Buffers of 16, 17 and 23 bytes put the refills at different points within the 72 bytes, so
    // values straddle them, while 4096 holds everything at once. Small pieces split a value over
    // several stream reads: at 1 byte each, the u64 arrives in eight. The last case asks for a
    // buffer smaller than nearly every value.
    const Case cases[] = {{4096, 4096}, {16, 4096}, {17, 4096}, {23, 4096},
                          {16, 1},      {16, 3},    {64, 5},    {1, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "buffer " << c.bufferSize << " piece " << c.piece);
        PieceStream stream(kValues, c.piece);
        StreamReader reader(&stream, c.bufferSize);
        expectValues(reader);
        EXPECT_EQ(reader.tell(), kValues.size());
        // Consuming the last byte does not count as reading past the end. The flag turns on with
        // the next readU8(), which finds nothing and returns 0.
        EXPECT_FALSE(reader.hasReadPastEnd());
        EXPECT_EQ(reader.readU8(), 0);
        EXPECT_TRUE(reader.hasReadPastEnd());
    }
}

TEST(StreamReader, FiveValuesFromTwentyBytesThroughSixteen) {
    std::vector<u8> bytes;
    for (u32 i = 1; i <= 5; ++i) {
        // All four bytes of v are equal to i, so a value put together from the wrong bytes shows
        // up at once.
        const u32 v = i * 0x01010101u;
        for (int b = 0; b < 4; ++b)
            bytes.push_back(static_cast<u8>(v >> (8 * b)));
    }
    Mem stream(bytes.data(), static_cast<u32>(bytes.size()), Mem::kModeReadable);
    // The buffer holds four of the five values, so the fifth needs a second fill that can deliver
    // just 4 bytes.
    StreamReader reader(&stream, 16);
    for (u32 i = 1; i <= 5; ++i)
        EXPECT_EQ(reader.readU32(), i * 0x01010101u);
    EXPECT_FALSE(reader.hasReadPastEnd());
    EXPECT_EQ(reader.readU32(), 0u);
    EXPECT_TRUE(reader.hasReadPastEnd());
    // The failed read had no bytes to consume, so the position stays at 20 instead of moving on to
    // 24.
    EXPECT_EQ(reader.tell(), 20u);
}

TEST(StreamReader, ShortDataNeverReadsPastWhatIsThere) {
    // Each value is cut by the end of the data at every possible point: it reads as 0 (the zero
    // vector), the bytes that were there are consumed and the end is reported.
    struct Case {
        const char* what;
        u32 width;
    };
    const Case cases[] = {{"u16", 2}, {"u32", 4}, {"u64", 8}, {"vector3", 12}, {"vector4", 16}};
    for (const Case& c : cases) {
        // The count stops one short of the width, so no case holds a complete value: a u32 is
        // tried with 0, 1, 2 and 3 bytes.
        for (u32 have = 0; have < c.width; ++have) {
            SCOPED_TRACE(testing::Message() << c.what << " with " << have << " bytes");
            // The filler is nonzero, so a result assembled from the bytes that are present would
            // differ from 0.
            std::vector<u8> bytes(have, 0xEE);
            PieceStream stream(bytes, 4096);
            StreamReader reader(&stream, 16);
            // The starting values are neither 0 nor a plausible result, so a reader that leaves
            // its output untouched fails the checks below.
            f32 v[4] = {9, 9, 9, 9};
            u64 value = 1;
            switch (c.width) {
            case 2:
                value = reader.readU16();
                break;
            case 4:
                value = reader.readU32();
                break;
            case 8:
                value = reader.readU64();
                break;
            case 12:
                reader.readVector3(v);
                // Counts the wrong elements, so 0 means success. The fourth float must still be 9,
                // because readVector3() may write three floats and no more.
                value = (v[0] != 0) + (v[1] != 0) + (v[2] != 0) + (v[3] != 9);
                break;
            default:
                reader.readVector4(v);
                value = (v[0] != 0) + (v[1] != 0) + (v[2] != 0) + (v[3] != 0);
                break;
            }
            EXPECT_EQ(value, 0u);
            EXPECT_TRUE(reader.hasReadPastEnd());
            EXPECT_EQ(reader.tell(), have);
            EXPECT_EQ(reader.readU8(), 0); // nothing left behind
        }
    }
}

TEST(StreamReader, ShortDataForBytesStringsAndSkips) {
    const std::vector<u8> bytes = {'a', 'b', 'c', 'd', 'e'};
    {
        PieceStream stream(bytes, 4096);
        StreamReader reader(&stream, 16);
        char out[16] = {};
        EXPECT_EQ(reader.read(out, 3), 3u);
        EXPECT_FALSE(reader.hasReadPastEnd());
        // Three of the five bytes are gone, so a request for 10 yields 2. They land at the start
        // of out, over the earlier "abc".
        EXPECT_EQ(reader.read(out, 10), 2u);
        EXPECT_EQ(std::string(out, 2), "de");
        EXPECT_TRUE(reader.hasReadPastEnd());
    }
    {
        PieceStream stream(bytes, 4096);
        StreamReader reader(&stream, 16);
        // Left uninitialised on purpose: the string comparisons hold only if readString() writes
        // the terminator itself, even when no byte is left to read.
        char text[16];
        EXPECT_EQ(reader.readString(text, sizeof(text)), 5u); // no NUL: ends with the data
        EXPECT_STREQ(text, "abcde");
        EXPECT_TRUE(reader.hasReadPastEnd());
        EXPECT_EQ(reader.readString(text, sizeof(text)), 0u);
        EXPECT_STREQ(text, "");
    }
    {
        PieceStream stream(bytes, 4096);
        StreamReader reader(&stream, 16);
        reader.skip(4);
        EXPECT_FALSE(reader.hasReadPastEnd());
        // One byte remains, so the skip stops at 5 instead of moving to 14.
        reader.skip(10);
        EXPECT_EQ(reader.tell(), 5u);
        EXPECT_TRUE(reader.hasReadPastEnd());
    }
}

TEST(StreamReader, ReadStringKeepsWhatFitsAndConsumesTheRest) {
    // The NULs are appended as characters, because a std::string built from a literal would end at
    // the first one.
    const std::string data = std::string("abcdef") + '\0' + "xy" + '\0';
    Mem stream(const_cast<char*>(data.data()), static_cast<u32>(data.size()), Mem::kModeReadable);
    StreamReader reader(&stream, 16);
    char text[4];
    // Four bytes of room hold three characters and the terminator. The "def" that does not fit is
    // dropped together with its NUL, so the next call starts at "xy" and not inside the first
    // string.
    EXPECT_EQ(reader.readString(text, 4), 3u);
    EXPECT_STREQ(text, "abc");
    EXPECT_EQ(reader.tell(), 7u); // after the NUL
    EXPECT_EQ(reader.readString(text, 4), 2u);
    EXPECT_STREQ(text, "xy");
    EXPECT_FALSE(reader.hasReadPastEnd());
}

TEST(StreamReader, LargeReadsGoStraightToTheStream) {
    std::vector<u8> bytes(1000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<u8>(i * 13);
    PieceStream stream(bytes, 4096);
    StreamReader reader(&stream, 64);
    EXPECT_EQ(reader.readU8(), bytes[0]);
    std::vector<u8> out(500);
    // The one-byte read before this has already pulled data into the 64-byte buffer. Those bytes
    // must be handed out first and the rest fetched after them, or the comparison with bytes 1 to
    // 500 breaks.
    EXPECT_EQ(reader.read(out.data(), 500), 500u);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), bytes.begin() + 1));
    EXPECT_EQ(reader.tell(), 501u);
    // Shows that the buffer holds no stale bytes after the large read: the next byte is the one at
    // 501.
    EXPECT_EQ(reader.readU8(), bytes[501]);
}

TEST(StreamReader, DestructorLeavesTheStreamAtTheLogicalPosition) {
    std::vector<u8> bytes(100, 1);
    Mem stream(bytes.data(), 100, Mem::kModeReadable);
    {
        // The destructor moves the stream, so the stream must outlive the reader; the inner scope
        // ends the reader first and lets the test look at the stream afterwards.
        StreamReader reader(&stream, 4096);
        reader.readU8();
        reader.readU16();
        EXPECT_EQ(stream.tell(), 100u); // read ahead
        EXPECT_EQ(reader.tell(), 3u);
    }
    EXPECT_EQ(stream.tell(), 3u);

    // The second reader starts where the first left the stream, at 3, and one u32 takes it to 7.
    // Deleting a heap object must give the position back just as leaving a scope does.
    auto* onHeap = new StreamReader(&stream, 16);
    ASSERT_NE(onHeap, nullptr);
    EXPECT_EQ(onHeap->readU32(), 0x01010101u);
    delete onHeap;
    EXPECT_EQ(stream.tell(), 7u);
}

TEST(StreamReader, SeekCountsFromTheLogicalPositionAndAlignSkips) {
    std::vector<u8> bytes(64);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<u8>(i);
    Mem stream(bytes.data(), 64, Mem::kModeReadable);
    StreamReader reader(&stream, 16);
    reader.readU8();
    reader.readU8();
    // Counted from the 2 bytes consumed, giving 12. Counting from the stream's own position would
    // add the bytes read ahead as well.
    EXPECT_EQ(reader.seek(10, DvStream::kSeekCurrent), 12u);
    EXPECT_EQ(reader.readU8(), 12);
    EXPECT_EQ(reader.seek(-5, DvStream::kSeekCurrent), 8u);
    EXPECT_EQ(reader.readU8(), 8);
    EXPECT_EQ(reader.seek(40, DvStream::kSeekBegin), 40u);
    EXPECT_EQ(reader.readU8(), 40);
    // The position is 41 here, so aligning to 16 skips 7 bytes.
    reader.align(16);
    EXPECT_EQ(reader.tell(), 48u);
    reader.align(16); // already aligned
    EXPECT_EQ(reader.tell(), 48u);
    EXPECT_EQ(reader.readU8(), 48);
    // From the end, a positive offset counts backwards: 64 - 4 = 60. The u32 read there takes the
    // bytes 0x3C to 0x3F and ends exactly at the end, which leaves the flag clear.
    EXPECT_EQ(reader.seek(4, DvStream::kSeekEnd), 60u);
    EXPECT_EQ(reader.readU32(), 0x3F3E3D3Cu);
    EXPECT_FALSE(reader.hasReadPastEnd());
}

TEST(StreamReader, OnAStreamThatCannotSeekASeekAheadSkipsTheBytesBetween) {
    std::vector<u8> bytes(64);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<u8>(i);
    // The false makes the stream unable to seek, so the reader can move ahead only by consuming
    // bytes, at most 7 per stream read.
    PieceStream stream(bytes, 7, false);
    StreamReader reader(&stream, 16);
    reader.readU8();
    reader.readU8();
    EXPECT_EQ(reader.seek(10, DvStream::kSeekCurrent), 12u);
    EXPECT_EQ(reader.readU8(), 12);
    EXPECT_EQ(reader.seek(13, DvStream::kSeekBegin), 13u); // where it is already
    EXPECT_EQ(reader.readU8(), 13);
    EXPECT_EQ(reader.seek(40, DvStream::kSeekBegin), 40u); // past the bytes read ahead
    EXPECT_EQ(reader.readU8(), 40);
    EXPECT_FALSE(reader.hasReadPastEnd());
    // Skipping runs out of data at 64, so the seek returns the position reached, not the 100 asked
    // for, and sets the flag.
    EXPECT_EQ(reader.seek(100, DvStream::kSeekBegin), 64u);
    EXPECT_TRUE(reader.hasReadPastEnd());
}

TEST(StreamReader, UnreadableStreamGivesNothing) {
    // A plain DvStream supplies no data, so the very first fill comes back empty.
    DvStream nothing;
    StreamReader reader(&nothing, 16);
    EXPECT_EQ(reader.readU32(), 0u);
    EXPECT_EQ(reader.readF64(), 0.0);
    char out[4];
    EXPECT_EQ(reader.read(out, 4), 0u);
    EXPECT_TRUE(reader.hasReadPastEnd());
}

} // namespace
