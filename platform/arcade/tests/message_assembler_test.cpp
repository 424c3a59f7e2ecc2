/*
 * Checks how MessageAssembler rebuilds a message from a run of reads, each flagged with whether
 * more of it follows. assemblerFrame() makes the bytes, feed() cuts them into reads and hands them
 * over in order, and the tests compare the last outcome and the stored message with what was sent.
 * Assemblers are used again after a drop, so the tests also cover what one message leaves behind
 * for the next.
 */
#include "platform/arcade/message_assembler.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Outcome = MessageAssembler::Outcome;

// A frame of the service's form: type, payload length, payload.
std::vector<u8> assemblerFrame(u32 totalSize, u32 announcedLength) {
    std::vector<u8> bytes(totalSize);
    for (u32 i = 0; i < totalSize; ++i)
        bytes[i] = static_cast<u8>(i * 13 + 5);
    // The length goes into bytes 4 to 7, lowest byte first: 4992 (0x1380) is stored as 80 13 00
    // 00. Frames under 8 bytes have no room for it and keep the plain pattern.
    for (int i = 0; i < 4 && totalSize >= 8; ++i)
        bytes[4 + i] = static_cast<u8>(announcedLength >> (8 * i));
    return bytes;
}

// Feeds `bytes` as a message-mode pipe delivers it in 4096-byte reads; the last outcome.
Outcome feed(MessageAssembler& assembler, const std::vector<u8>& bytes, int* partials = nullptr) {
    size_t offset = 0;
    for (;;) {
        u32 n = static_cast<u32>(std::min<size_t>(4096, bytes.size() - offset));
        // Worked out before offset moves on, so the last piece carries false even at an exact
        // multiple: 12288 bytes make three reads and no empty fourth.
        bool more = offset + n < bytes.size();
        Outcome outcome = assembler.addChunk(bytes.data() + offset, n, more);
        offset += n;
        if (!more)
            return outcome;
        EXPECT_EQ(outcome, Outcome::Partial);
        if (partials)
            ++*partials;
    }
}

TEST(MessageAssembler, PutsMessagesOfAnySizeBackTogether) {
    struct Case {
        u32 size;
        int reads;
    };
    const Case cases[] = {{1, 1}, {8, 1}, {4096, 1}, {4097, 2}, {10000, 3}, {3 * 4096, 3}, {100000, 25}};
    for (const Case& c : cases) {
        MessageAssembler assembler;
        // Below 8 bytes, size - 8 would wrap around in u32, so 0 is passed instead.
        std::vector<u8> sent = assemblerFrame(c.size, c.size >= 8 ? c.size - 8 : 0);
        int partials = 0;
        ASSERT_EQ(feed(assembler, sent, &partials), Outcome::Complete) << c.size;
        EXPECT_EQ(partials + 1, c.reads) << c.size;
        ASSERT_EQ(assembler.size(), c.size);
        EXPECT_EQ(std::vector<u8>(assembler.message(), assembler.message() + assembler.size()), sent);
    }
}

TEST(MessageAssembler, DropsMessagesThatDoNotMatchTheirLengthAndGoesOn) {
    struct Case {
        const char* what;
        u32 size;
        u32 announced;
    };
    // What counts is the length plus the 8-byte head: 0xFFFFFFFC + 8 wraps to 4 in 32 bits, and
    // (16 << 20) - 7 + 8 is 16777217, one more than 16 MiB.
    const Case cases[] = {
        {"longer than announced", 10000, 5000},
        {"shorter than announced", 10000, 12000},
        {"announces less than one read", 10000, 100},
        {"length wraps when the head is added", 10000, 0xFFFFFFFCu},
        {"past the bound", 10000, 0xFFFFFFF0u},
        {"one byte past the bound", 10000, (16u << 20) - 7},
    };
    for (const Case& c : cases) {
        MessageAssembler assembler;
        // feed() expects Partial for the reads before the last, so a bad length may be reported
        // only with the final read.
        EXPECT_EQ(feed(assembler, assemblerFrame(c.size, c.announced)), Outcome::Dropped) << c.what;
        // The next message is whole again.
        std::vector<u8> good = assemblerFrame(5000, 4992);
        ASSERT_EQ(feed(assembler, good), Outcome::Complete) << c.what;
        EXPECT_EQ(assembler.size(), 5000u) << c.what;
    }
}

TEST(MessageAssembler, AMessageAtTheBoundIsTaken) {
    MessageAssembler assembler(20000);
    EXPECT_EQ(feed(assembler, assemblerFrame(20000, 20000 - 8)), Outcome::Complete);
    EXPECT_EQ(feed(assembler, assemblerFrame(20001, 20001 - 8)), Outcome::Dropped);
}

TEST(MessageAssembler, AFirstReadTooShortForAHeadIsDropped) {
    MessageAssembler assembler;
    EXPECT_EQ(assembler.addChunk(reinterpret_cast<const u8*>("abc"), 3, true), Outcome::Partial);
    // Six bytes over two reads never fill an 8-byte head. A short message that comes in a single
    // read is complete, as the 1-byte case above shows.
    EXPECT_EQ(assembler.addChunk(reinterpret_cast<const u8*>("def"), 3, false), Outcome::Dropped);
    EXPECT_EQ(assembler.addChunk(reinterpret_cast<const u8*>(""), 0, false), Outcome::Dropped);
}

TEST(MessageAssembler, ResetForgetsAMessageInProgress) {
    MessageAssembler assembler;
    std::vector<u8> big = assemblerFrame(10000, 9992);
    ASSERT_EQ(assembler.addChunk(big.data(), 4096, true), Outcome::Partial);
    assembler.reset();
    // These 100 bytes still announce 9992 but come as one read and are taken as they are. Had the
    // first 4096 bytes been kept, the size would not be 100.
    ASSERT_EQ(assembler.addChunk(big.data(), 100, false), Outcome::Complete);
    EXPECT_EQ(assembler.size(), 100u);
}

} // namespace
