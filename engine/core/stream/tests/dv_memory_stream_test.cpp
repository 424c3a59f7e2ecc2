/*
 * Checks a memory stream in both its forms: over a buffer it allocates itself and over one the
 * caller lends. A recording allocator logs each request and release, so the tests judge growth and
 * ownership by what the allocator saw as well as by what the stream reports. Reads, writes and
 * seeks share one position, so steps within a test build on the position left by the step before.
 * The later tests cover the default allocator and creation through the type registry.
 */
#include "engine/core/stream/dv_memory_stream.h"

#include "engine/core/memory/allocator.h"
#include "engine/core/tests/recording_allocator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

namespace {

using Mem = DvMemoryStream;

// Each byte holds its own index (wrapping after 255), so a value read back tells which offset it
// came from. The tests stay at 100 bytes or fewer, where values are unique.
std::vector<u8> counting(u32 size) {
    std::vector<u8> bytes(size);
    std::iota(bytes.begin(), bytes.end(), 0);
    return bytes;
}

TEST(DvMemoryStream, OwningStreamDoublesUntilTheWriteFits) {
    RecordingAllocator allocator;
    Mem stream(4096, Mem::kModeWritable | Mem::kModeOwnsBuffer, &allocator);
    const std::vector<u8> first = counting(100);
    ASSERT_EQ(stream.write(first.data(), 100), 100u);

    std::vector<u8> big(10000, 0xAB);
    // 100 bytes are already in, so 10000 are needed: 4096 doubles to 8192, which is still too
    // small, then to 16384.
    EXPECT_EQ(stream.write(big.data(), 9900), 9900u);
    EXPECT_EQ(stream.getSize(), 16384u);
    EXPECT_EQ(stream.tell(), 10000u);
    EXPECT_FALSE(stream.hasOverflowed());
    // One growth straight to the size that fits, with the bytes written so far carried over.
    ASSERT_EQ(allocator.calls.size(), 2u);
    // Entry 0 is the constructor's own 4096 bytes. Entry 1 is the growth, and no request for the
    // intermediate 8192 may appear between them.
    EXPECT_EQ(allocator.calls[1].size, 16384u);
    EXPECT_EQ(allocator.calls[1].alignment, 16u);
    EXPECT_EQ(std::memcmp(stream.getBuffer(), first.data(), 100), 0);
    // The last written byte sits at 100 + 9900 - 1, which shows that the second write continued
    // behind the first.
    EXPECT_EQ(stream.getBuffer()[9999], 0xAB);
    // The old buffer went back to its allocator.
    ASSERT_EQ(allocator.frees.size(), 1u);
    EXPECT_EQ(allocator.frees[0], allocator.calls[0].result);
}

TEST(DvMemoryStream, CallerBufferRefusesWhatDoesNotFit) {
    u8 buffer[100] = {};
    Mem stream(buffer, sizeof(buffer), Mem::kModeWritable | Mem::kModeOwnsBuffer);
    EXPECT_EQ(stream.mode(), Mem::kModeWritable); // caller memory is never owned
    const std::vector<u8> data = counting(60);
    EXPECT_EQ(stream.write(data.data(), 60), 60u);
    EXPECT_FALSE(stream.hasOverflowed());
    // 60 + 60 is more than 100, and a write is all or nothing: it returns 0 instead of taking the
    // 40 bytes that would fit.
    EXPECT_EQ(stream.write(data.data(), 60), 0u);
    EXPECT_TRUE(stream.hasOverflowed());
    EXPECT_EQ(stream.tell(), 60u);
    EXPECT_EQ(buffer[60], 0); // nothing of the refused write landed
    // What still fits is taken.
    EXPECT_EQ(stream.write(data.data(), 40), 40u);
    // 60 + 40 fills the buffer to its last byte, so the limit itself is allowed. The earlier
    // refusal does not block later writes.
    EXPECT_EQ(stream.tell(), 100u);
    stream.close(); // the caller's buffer is not freed
    // The second write began at 60, so its last byte, data[39], lands at index 99.
    EXPECT_EQ(buffer[99], 39);
}

TEST(DvMemoryStream, RefusedGrowthKeepsTheBufferAndOverflows) {
    RecordingAllocator allocator;
    Mem stream(16, Mem::kModeWritable | Mem::kModeOwnsBuffer, &allocator);
    const std::vector<u8> data = counting(32);
    ASSERT_EQ(stream.write(data.data(), 10), 10u);
    // The constructor's allocation and the first write must succeed before this, so that only the
    // growth is refused.
    allocator.failAll = true;
    // 10 + 32 = 42 bytes do not fit in 16, so the stream has to ask for a larger buffer and gets
    // none.
    EXPECT_EQ(stream.write(data.data(), 32), 0u);
    EXPECT_TRUE(stream.hasOverflowed());
    EXPECT_EQ(stream.getSize(), 16u);
    // The old buffer may be given up only once a new one exists. After the failed growth the
    // stream still holds its first 10 bytes.
    EXPECT_EQ(std::memcmp(stream.getBuffer(), data.data(), 10), 0);
}

TEST(DvMemoryStream, SeekRules) {
    std::vector<u8> data = counting(100);
    Mem stream(data.data(), 100, Mem::kModeReadable);
    struct Case {
        s32 offset;
        u32 whence;
        u32 expected;
    };
    // The cases share one stream and run in order, since kSeekCurrent starts from the previous
    // result: 70 + 10 = 80, then 80 - 200 is held at 0. kSeekEnd subtracts the offset, so 30 gives
    // 100 - 30 = 70 and -10 gives 110, held at 100. Reordering the rows changes the expected
    // values.
    const Case cases[] = {
        {5000, Mem::kSeekBegin, 100},   {30, Mem::kSeekEnd, 70},  {10, Mem::kSeekCurrent, 80},
        {-200, Mem::kSeekCurrent, 0},   {-5, Mem::kSeekBegin, 0}, {40, Mem::kSeekBegin, 40},
        {100, Mem::kSeekEnd, 0},        {101, Mem::kSeekEnd, 0},  {-10, Mem::kSeekEnd, 100},
        {1000, Mem::kSeekCurrent, 100}, {0, Mem::kSeekBegin, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " whence " << c.whence);
        EXPECT_EQ(stream.seek(c.offset, c.whence), c.expected);
        EXPECT_EQ(stream.tell(), c.expected);
    }
    // A position other than 0 is needed here, because the refused seek returns 0 and a move to 0
    // would otherwise look the same.
    stream.seek(25, Mem::kSeekBegin);
    EXPECT_EQ(stream.seek(3, 7), 0u); // unknown whence: 0, and no move
    EXPECT_EQ(stream.tell(), 25u);
}

TEST(DvMemoryStream, ReadStopsAtTheSize) {
    std::vector<u8> data = counting(100);
    Mem stream(data.data(), 100, Mem::kModeReadable);
    stream.seek(80, Mem::kSeekBegin);
    u8 out[64] = {};
    // From 80 only 20 of the 30 bytes asked for are left. A read hands over what remains, where a
    // write that does not fit takes nothing.
    EXPECT_EQ(stream.read(out, 30), 20u);
    EXPECT_EQ(out[0], 80);
    EXPECT_EQ(out[19], 99);
    // The short read left the position at the size, so further reads return 0.
    EXPECT_EQ(stream.read(out, 30), 0u);
    EXPECT_EQ(stream.readAsync(out, 30), 0u);
}

TEST(DvMemoryStream, ReadableAndWritableFollowModeBufferAndSize) {
    u8 buffer[8] = {};
    struct Case {
        void* buffer;
        u32 size;
        u32 mode;
        bool readable;
        bool writable;
    };
    // The mode bit alone is not enough: there must also be a buffer and a size above 0. The owning
    // row stays unwritable even though its mode would let it grow, because it has no buffer to
    // begin with.
    const Case cases[] = {
        {buffer, 8, Mem::kModeReadable, true, false},
        {buffer, 8, Mem::kModeWritable, false, true},
        {buffer, 8, Mem::kModeReadable | Mem::kModeWritable, true, true},
        {buffer, 8, 0, false, false},
        {nullptr, 0, Mem::kModeReadable, false, false},
        {buffer, 0, Mem::kModeReadable, false, false},                         // nothing to read
        {nullptr, 0, Mem::kModeWritable | Mem::kModeOwnsBuffer, false, false}, // no buffer yet
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " size " << c.size);
        Mem stream(c.buffer, c.size, c.mode);
        EXPECT_EQ(stream.isReadable(), c.readable);
        EXPECT_EQ(stream.isWritable(), c.writable);
        // These two answers do not depend on the mode or the buffer, so they hold for the empty
        // streams too.
        EXPECT_TRUE(stream.isSeekable());
        EXPECT_FALSE(stream.isAsync());
    }
    // Nothing is read from a stream that is not readable.
    Mem writeOnly(buffer, 8, Mem::kModeWritable);
    EXPECT_EQ(writeOnly.read(buffer, 4), 0u);
    Mem readOnly(buffer, 8, Mem::kModeReadable);
    EXPECT_EQ(readOnly.write(buffer, 4), 0u);
}

// Unlike a write, which doubles, reserve asks for the exact size: 64 becomes 1000, not 1024. It
// never shrinks the buffer, and it does nothing to a caller's buffer.
TEST(DvMemoryStream, ReserveGivesAnOwningStreamExactlyTheSize) {
    RecordingAllocator allocator;
    Mem stream(64, Mem::kModeWritable | Mem::kModeOwnsBuffer, &allocator);
    const std::vector<u8> data = counting(40);
    stream.write(data.data(), 40);
    stream.reserve(32); // already large enough
    EXPECT_EQ(stream.getSize(), 64u);
    stream.reserve(1000);
    EXPECT_EQ(stream.getSize(), 1000u);
    EXPECT_EQ(allocator.calls.back().size, 1000u);
    // The 40 bytes written before the growth must be carried into the new buffer.
    EXPECT_EQ(std::memcmp(stream.getBuffer(), data.data(), 40), 0);

    u8 buffer[16];
    Mem caller(buffer, 16, Mem::kModeWritable);
    caller.reserve(1000);
    EXPECT_EQ(caller.getSize(), 16u);
    EXPECT_EQ(caller.getBuffer(), buffer);
}

TEST(DvMemoryStream, CloseFreesOnlyAnOwnedBuffer) {
    RecordingAllocator allocator;
    {
        Mem stream(128, Mem::kModeWritable | Mem::kModeOwnsBuffer, &allocator);
        // Taken before close, which clears the pointer, so that the freed address can be compared.
        void* buffer = stream.getBuffer();
        stream.close();
        EXPECT_EQ(stream.getBuffer(), nullptr);
        EXPECT_EQ(stream.getSize(), 0u);
        EXPECT_EQ(stream.tell(), 0u);
        ASSERT_EQ(allocator.frees.size(), 1u);
        EXPECT_EQ(allocator.frees[0], buffer);
    }
    EXPECT_EQ(allocator.frees.size(), 1u); // the destructor found nothing more to free
    EXPECT_TRUE(allocator.live.empty());
    {
        // A buffer the stream allocated is its own even in a mode that may not grow it.
        Mem fixed(128, Mem::kModeReadable | Mem::kModeWritable, &allocator);
        EXPECT_EQ(fixed.write("abc", 3), 3u);
    }
    EXPECT_TRUE(allocator.live.empty());
}

TEST(DvMemoryStream, NullAllocatorMeansTemporary) {
    RecordingAllocator temporary;
    // Puts the recorder in the temporary slot. It is declared before the stream, so the stream is
    // destroyed first and can still reach the recorder to free its buffer.
    ScopedAllocatorEntry entry(kMemTemporary, &temporary);
    Mem stream(256, Mem::kModeWritable | Mem::kModeOwnsBuffer, nullptr);
    ASSERT_EQ(temporary.calls.size(), 1u);
    EXPECT_EQ(temporary.calls[0].size, 256u);
    EXPECT_EQ(stream.getBuffer(), temporary.calls[0].result);
}

TEST(DvMemoryStream, FactoryMakesAWritableOwningStream) {
    // The registry hands back a base pointer, and the caller owns the object and must delete it.
    DvObject* object = DvMemoryStream::sDTI.newInstance();
    ASSERT_NE(object, nullptr);
    auto* stream = static_cast<DvMemoryStream*>(object);
    EXPECT_EQ(stream->mode(), Mem::kModeWritable | Mem::kModeOwnsBuffer);
    EXPECT_EQ(stream->getSize(), Mem::kDefaultCapacity);
    EXPECT_TRUE(stream->isWritable());
    EXPECT_FALSE(stream->isReadable());
    delete object;
}

TEST(DvMemoryStream, WrittenBytesReadBackAfterSeek) {
    Mem stream(16, Mem::kModeReadable | Mem::kModeWritable | Mem::kModeOwnsBuffer, nullptr);
    const std::vector<u8> data = counting(50);
    // Starting from 16 bytes, the 50 only fit after a growth, so the read below also covers the
    // copied buffer.
    ASSERT_EQ(stream.write(data.data(), 50), 50u);
    // Writing left the position at 50. Without this seek the read would start behind the data and
    // return 0.
    stream.seek(10, Mem::kSeekBegin);
    u8 out[5];
    ASSERT_EQ(stream.read(out, 5), 5u);
    EXPECT_EQ(out[0], 10);
    EXPECT_EQ(out[4], 14);
}

} // namespace
