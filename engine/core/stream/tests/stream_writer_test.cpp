/*
 * Runs StreamWriter and its big-endian variant StreamWriterBE against streams and compares the
 * exact bytes produced. Most tests go through writeWith(), which hands a writer to a lambda, lets
 * its destructor flush and returns the stream's contents. Written values collect in the writer's
 * buffer, so the buffer size decides whether a label placeholder can still be patched in memory or
 * must be patched by seeking in the stream. Labels are identified by the address of a variable and
 * belong to nested scopes. Errors gather in hasFailed(), which the tests check along with the
 * return values.
 */
#include "engine/core/stream/stream_writer.h"

#include "engine/core/stream/dv_memory_stream.h"
#include "engine/core/stream/stream_reader.h"
#include "engine/core/tests/stream_test_streams.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Mem = DvMemoryStream;
using Bytes = std::vector<u8>;

// Reads little-endian whatever the writer's byte order, so big-endian output has to be swapped by
// the caller. The offset is not range checked: four bytes must exist from there on.
u32 u32At(const Bytes& bytes, size_t offset) {
    return static_cast<u32>(bytes[offset]) | (static_cast<u32>(bytes[offset + 1]) << 8) |
           (static_cast<u32>(bytes[offset + 2]) << 16) | (static_cast<u32>(bytes[offset + 3]) << 24);
}

// What a writer puts on an owning memory stream, read back once the writer is gone.
Bytes writeWith(const std::function<void(StreamWriter&)>& body, u32 bufferSize = 4096, u32 labels = 64,
                bool bigEndian = false, bool* failed = nullptr) {
    // Starts with 64 bytes that the stream owns. Some tests write far more than that, so the
    // stream has to grow.
    Mem stream(64, Mem::kModeWritable | Mem::kModeOwnsBuffer, nullptr);
    {
        // Both writers sit on the same stream, but just one is given to the body; the other has
        // nothing buffered, so its flush adds no bytes.
        StreamWriterBE be(&stream, bufferSize, labels);
        StreamWriter le(&stream, bufferSize, labels);
        // The body sees a base reference, so the same lambda can drive either byte order.
        StreamWriter& writer = bigEndian ? static_cast<StreamWriter&>(be) : le;
        body(writer);
        // Sampled before the destructors run, so a failure that first arises in the final flush is
        // not part of the result.
        if (failed)
            *failed = writer.hasFailed();
    }
    // The writers are gone by now, which matters because buffered bytes reach the stream when they
    // are destroyed. The stream's position is taken as the length, so a test that seeks must
    // finish at the end of its data.
    return Bytes(stream.getBuffer(), stream.getBuffer() + stream.tell());
}

TEST(StreamWriter, EveryWidthLittleAndBigEndian) {
    struct Case {
        const char* what;
        std::function<void(StreamWriter&)> write;
        Bytes little;
        Bytes big;
    };
    // Byte order applies to each number separately: a big-endian vector3 keeps its elements in
    // order and swaps the four bytes inside each. Single bytes and strings are the same in both
    // forms, and a null string is written as an empty one, a lone NUL.
    const Case cases[] = {
        {"u8", [](StreamWriter& w) { w.writeU8(0x9A); }, {0x9A}, {0x9A}},
        {"u16", [](StreamWriter& w) { w.writeU16(0x1122); }, {0x22, 0x11}, {0x11, 0x22}},
        {"u32",
         [](StreamWriter& w) { w.writeU32(0x11223344); },
         {0x44, 0x33, 0x22, 0x11},
         {0x11, 0x22, 0x33, 0x44}},
        {"u64",
         [](StreamWriter& w) { w.writeU64(0x0102030405060708ull); },
         {8, 7, 6, 5, 4, 3, 2, 1},
         {1, 2, 3, 4, 5, 6, 7, 8}},
        {"s16", [](StreamWriter& w) { w.writeS16(-2); }, {0xFE, 0xFF}, {0xFF, 0xFE}},
        {"s32",
         [](StreamWriter& w) { w.writeS32(-123); },
         {0x85, 0xFF, 0xFF, 0xFF},
         {0xFF, 0xFF, 0xFF, 0x85}},
        {"s64",
         [](StreamWriter& w) { w.writeS64(-2); },
         {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}},
        {"f32",
         [](StreamWriter& w) { w.writeF32(1.5f); },
         {0x00, 0x00, 0xC0, 0x3F},
         {0x3F, 0xC0, 0x00, 0x00}},
        {"f64",
         [](StreamWriter& w) { w.writeF64(-2.5); },
         {0, 0, 0, 0, 0, 0, 0x04, 0xC0},
         {0xC0, 0x04, 0, 0, 0, 0, 0, 0}},
        {"vector3",
         [](StreamWriter& w) {
             const f32 v[3] = {1.0f, 2.0f, 3.0f};
             w.writeVector3(v);
         },
         {0, 0, 0x80, 0x3F, 0, 0, 0, 0x40, 0, 0, 0x40, 0x40},
         {0x3F, 0x80, 0, 0, 0x40, 0, 0, 0, 0x40, 0x40, 0, 0}},
        {"string", [](StreamWriter& w) { w.writeString("ab"); }, {'a', 'b', 0}, {'a', 'b', 0}},
        {"null string", [](StreamWriter& w) { w.writeString(nullptr); }, {0}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(writeWith(c.write, 4096, 64, false), c.little);
        EXPECT_EQ(writeWith(c.write, 4096, 64, true), c.big);
    }
}

TEST(StreamWriter, RoundTripThroughTheReader) {
    // One round writes 377 bytes and the five rounds 1885. That fits whole in 4096, while 16 and
    // 17 force flushes at changing points and are both smaller than the 300-character string.
    for (u32 bufferSize : {16u, 17u, 4096u}) {
        SCOPED_TRACE(bufferSize);
        const std::string longText(300, 'q');
        const Bytes bytes = writeWith(
            [&](StreamWriter& w) {
                for (int i = 0; i < 5; ++i) {
                    w.writeU8(static_cast<u8>(0xF0 + i));
                    w.writeU16(static_cast<u16>(0xBEEF + i));
                    w.writeU32(0xDEADBEEFu + i);
                    w.writeU64(0x0123456789ABCDEFull + i);
                    w.writeS16(static_cast<s16>(-300 - i));
                    w.writeS32(-70000 - i);
                    w.writeS64(-5000000000ll - i);
                    w.writeF32(0.25f * i);
                    w.writeF64(-1e300 * i);
                    const f32 v[4] = {1.0f * i, -2.0f, 3.5f, 1e-3f};
                    // Takes the first three of the four floats; the reading side must mirror this
                    // with three, then four.
                    w.writeVector3(v);
                    w.writeVector4(v);
                    w.writeString(longText.c_str());
                    w.write(longText.data(), 7);
                }
            },
            bufferSize);
        Mem stream(const_cast<u8*>(bytes.data()), static_cast<u32>(bytes.size()), Mem::kModeReadable);
        StreamReader reader(&stream, bufferSize);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(reader.readU8(), 0xF0 + i);
            EXPECT_EQ(reader.readU16(), 0xBEEF + i);
            EXPECT_EQ(reader.readU32(), 0xDEADBEEFu + i);
            EXPECT_EQ(reader.readU64(), 0x0123456789ABCDEFull + i);
            EXPECT_EQ(reader.readS16(), -300 - i);
            EXPECT_EQ(reader.readS32(), -70000 - i);
            EXPECT_EQ(reader.readS64(), -5000000000ll - i);
            EXPECT_EQ(reader.readF32(), 0.25f * i);
            EXPECT_EQ(reader.readF64(), -1e300 * i);
            f32 v3[3];
            reader.readVector3(v3);
            EXPECT_EQ(v3[0], 1.0f * i);
            EXPECT_EQ(v3[2], 3.5f);
            f32 v4[4];
            reader.readVector4(v4);
            EXPECT_EQ(v4[1], -2.0f);
            EXPECT_EQ(v4[3], 1e-3f);
            char text[512];
            EXPECT_EQ(reader.readString(text, sizeof(text)), 300u);
            EXPECT_EQ(std::string(text), longText);
            // These seven bytes were written without a NUL, so they are compared by length.
            char raw[7];
            EXPECT_EQ(reader.read(raw, 7), 7u);
            EXPECT_EQ(std::string(raw, 7), "qqqqqqq");
        }
        EXPECT_EQ(reader.tell(), bytes.size());
        EXPECT_FALSE(reader.hasReadPastEnd());
    }
}

TEST(StreamWriter, LargeWritesBypassTheBufferInOrder) {
    SinkStream sink;
    {
        StreamWriter writer(&sink, 16, 4);
        writer.writeU32(0x01020304);
        const std::string big(100, 'x');
        EXPECT_EQ(writer.write(big.data(), 100), 100u);
        writer.writeU8(7);
        // The position includes the last byte, which is still in the buffer at this point.
        EXPECT_EQ(writer.tell(), 105u);
        EXPECT_EQ(writer.getStreamSize(), 0u); // the sink has no size
    }
    ASSERT_EQ(sink.bytes.size(), 105u);
    EXPECT_EQ(u32At(sink.bytes, 0), 0x01020304u);
    EXPECT_EQ(sink.bytes[4], 'x');
    EXPECT_EQ(sink.bytes[104], 7);
    // The 4 buffered bytes must go out before the 100 that bypass the buffer, or the data would be
    // out of order. The last byte follows when the writer is destroyed.
    EXPECT_EQ(sink.writeSizes, (std::vector<u32>{4, 100, 1}));
}

TEST(StreamWriter, AlignWritesZerosUpToTheMultiple) {
    struct Case {
        u32 at;
        u32 n;
        u32 zeros;
    };
    // From 20 the next multiple of 16 is 32, hence 12 zeros; from 5 the next multiple of 4 is 8,
    // hence 3. Positions already on a multiple add nothing, and neither do alignments of 0 and 1,
    // where 0 must not end up as a divisor.
    const Case cases[] = {{20, 16, 12}, {32, 16, 0}, {0, 16, 0}, {5, 4, 3}, {7, 0, 0}, {7, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "align(" << c.n << ") at " << c.at);
        const Bytes bytes = writeWith([&](StreamWriter& w) {
            // Nonzero filler keeps the data apart from the padding that is checked below.
            for (u32 i = 0; i < c.at; ++i)
                w.writeU8(0xFF);
            w.align(c.n);
            EXPECT_EQ(w.tell(), c.at + c.zeros);
        });
        ASSERT_EQ(bytes.size(), c.at + c.zeros);
        for (u32 i = c.at; i < bytes.size(); ++i)
            EXPECT_EQ(bytes[i], 0);
    }
}

TEST(StreamWriter, OutermostLabelResolvesEveryReference) {
    // Only the address of key matters; its value is never used.
    int key = 0;
    for (u32 bufferSize : {4096u, 16u}) { // 16: the early placeholders are already in the stream
        SCOPED_TRACE(bufferSize);
        // Starts as the opposite of what is expected, so the check also proves that writeWith()
        // stored a result.
        bool failed = true;
        const Bytes bytes = writeWith(
            [&](StreamWriter& w) {
                EXPECT_TRUE(w.writeLabelOffset(&key)); // 0
                w.writeU32(0xAAAAAAAA);                // 4
                EXPECT_TRUE(w.writeLabelOffset(&key)); // 8
                for (int i = 0; i < 8; ++i)
                    w.writeU32(0xBBBBBBBB);       // 12 .. 43
                // Fills in both pending placeholders, at 0 and 8. With the 16-byte buffer they
                // have left memory, so the writer must seek back, patch them and return to 44
                // before it goes on.
                EXPECT_TRUE(w.defineLabel(&key)); // at 44
                EXPECT_EQ(w.tell(), 44u);
                EXPECT_TRUE(w.writeLabelOffset(&key)); // 44
            },
            bufferSize, 64, false, &failed);
        EXPECT_FALSE(failed);
        ASSERT_EQ(bytes.size(), 48u);
        EXPECT_EQ(u32At(bytes, 0), 44u);
        EXPECT_EQ(u32At(bytes, 4), 0xAAAAAAAAu);
        EXPECT_EQ(u32At(bytes, 8), 44u);
        EXPECT_EQ(u32At(bytes, 44), 44u);
    }
}

TEST(StreamWriter, InnerScopeCountsFromItsBase) {
    int forward = 0;
    int backward = 0;
    int outer = 0;
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        bool failed = true;
        const Bytes bytes = writeWith(
            [&](StreamWriter& w) {
                EXPECT_TRUE(w.defineLabel(&outer)); // outer scope, at 0
                for (int i = 0; i < 6; ++i)
                    w.writeU32(0);
                // Returns the base of the new scope, its start position 24, from which resolved
                // references in it are counted.
                EXPECT_EQ(w.beginLabelScope(), 24u);
                EXPECT_EQ(w.scopeDepth(), 1u);
                // The outer scope already defines this label at 0, yet inside the new scope it
                // counts as unknown and stays pending until it is defined here too.
                w.writeLabelOffset(&outer);             // 24: not seen from here
                w.writeLabelOffset(&forward);           // 28
                w.writeLabelOffset(&forward);           // 32
                EXPECT_TRUE(w.defineLabel(&backward));  // at 36
                w.writeU32(0x11111111);                 // 36
                // References were waiting at 28 and 32, so the label resolves to its distance from
                // the base, 16, and the later reference at 40 repeats that value.
                EXPECT_TRUE(w.defineLabel(&forward));   // at 40: 40 - 24 = 16
                EXPECT_FALSE(w.defineLabel(&backward)); // already defined
                w.writeLabelOffset(&forward);           // 40: 16 as well
                // This label was defined before anything referred to it. Such a reference gets the
                // absolute position 36, not the distance 36 - 24 = 12.
                w.writeLabelOffset(&backward);          // 44: absolute 36
                EXPECT_TRUE(w.defineLabel(&outer));     // patches 24 with 48 - 24
                EXPECT_TRUE(w.endLabelScope());
                EXPECT_EQ(w.scopeDepth(), 0u);
                // Ending the scope drops its labels, so the definition at 0 is visible again and
                // the 48 from inside is forgotten.
                w.writeLabelOffset(&outer); // 48: the outer definition again, 0
            },
            16, 64, bigEndian, &failed);
        // The refused second definition of backward returned false but does not count as a
        // failure.
        EXPECT_FALSE(failed);
        ASSERT_EQ(bytes.size(), 52u);
        auto at = [&](size_t offset) {
            const u32 v = u32At(bytes, offset);
            return bigEndian ? __builtin_bswap32(v) : v;
        };
        EXPECT_EQ(at(24), 24u);
        EXPECT_EQ(at(28), 16u);
        EXPECT_EQ(at(32), 16u);
        EXPECT_EQ(at(40), 16u);
        EXPECT_EQ(at(44), 36u);
        EXPECT_EQ(at(48), 0u);
    }
}

TEST(StreamWriter, PoppedScopeLabelsAreReused) {
    int a = 0;
    int b = 0;
    bool failed = true;
    writeWith(
        [&](StreamWriter& w) {
            for (int round = 0; round < 10; ++round) {
                // The table has room for two labels and each round uses both. Unless ending a
                // scope gave the room back, the second round would be refused; it also lets the
                // same keys be defined again.
                w.beginLabelScope();
                EXPECT_TRUE(w.writeLabelOffset(&a));
                EXPECT_TRUE(w.writeLabelOffset(&b));
                EXPECT_TRUE(w.defineLabel(&a));
                EXPECT_TRUE(w.defineLabel(&b));
                EXPECT_TRUE(w.endLabelScope());
            }
        },
        4096, 2, false, &failed);
    EXPECT_FALSE(failed); // two labels of room serve every round
}

TEST(StreamWriter, FullLabelTableIsRefusedAndReported) {
    int keys[4] = {};
    bool failed = false;
    const Bytes bytes = writeWith(
        [&](StreamWriter& w) {
            EXPECT_TRUE(w.writeLabelOffset(&keys[0]));
            // A label that is defined without any reference takes up room as well, so the table is
            // full after this call.
            EXPECT_TRUE(w.defineLabel(&keys[1]));
            EXPECT_FALSE(w.hasFailed());
            EXPECT_FALSE(w.writeLabelOffset(&keys[2])); // no room for a third
            EXPECT_TRUE(w.hasFailed());
            EXPECT_FALSE(w.defineLabel(&keys[3]));
            // Defining a known label needs no new entry. It patches the placeholder at 0 with the
            // current position 8, but the failure recorded earlier remains set.
            EXPECT_TRUE(w.defineLabel(&keys[0])); // a pending one still resolves
        },
        4096, 2, false, &failed);
    EXPECT_TRUE(failed);
    ASSERT_EQ(bytes.size(), 8u);
    EXPECT_EQ(u32At(bytes, 0), 8u);
    EXPECT_EQ(u32At(bytes, 4), 0u); // the refused reference keeps its place
}

TEST(StreamWriter, NullKeyAndUndefinedReferencesAreReported) {
    int key = 0;
    bool failed = false;
    writeWith([&](StreamWriter& w) { EXPECT_FALSE(w.writeLabelOffset(nullptr)); }, 4096, 8, false, &failed);
    EXPECT_TRUE(failed);

    // Each call uses a new writer and overwrites failed, so the true from the previous step does
    // not carry over. A null definition writes nothing and leaves no reference unresolved.
    writeWith([&](StreamWriter& w) { EXPECT_FALSE(w.defineLabel(nullptr)); }, 4096, 8, false, &failed);
    EXPECT_FALSE(failed); // nothing was lost

    writeWith(
        [&](StreamWriter& w) {
            w.beginLabelScope();
            w.writeLabelOffset(&key);
            EXPECT_FALSE(w.endLabelScope()); // never defined: the placeholder stays 0
        },
        4096, 8, false, &failed);
    EXPECT_TRUE(failed);

    // No scope was begun, so just the outermost one exists, and that one cannot be ended by hand.
    writeWith([&](StreamWriter& w) { EXPECT_FALSE(w.endLabelScope()); }, 4096, 8, false, &failed);
    EXPECT_TRUE(failed);
}

TEST(StreamWriter, SixtyFourScopesAtMost) {
    int key = 0;
    bool failed = false;
    writeWith(
        [&](StreamWriter& w) {
            // Counts from 1 because the outermost scope takes one of the 64 places, which leaves
            // 63 to begin here.
            for (u32 i = 1; i < StreamWriter::kScopeCapacity; ++i)
                w.beginLabelScope();
            EXPECT_EQ(w.scopeDepth(), 63u);
            EXPECT_FALSE(w.hasFailed());
            w.beginLabelScope(); // the 65th counting the outermost one
            EXPECT_TRUE(w.hasFailed());
            EXPECT_EQ(w.scopeDepth(), 63u);
            w.writeLabelOffset(&key);
            w.defineLabel(&key);
            // The refused begin is remembered and this end is matched with it. If it popped a real
            // scope instead, the 63 ends below would run out one too early and the last would
            // fail.
            EXPECT_FALSE(w.endLabelScope()); // pops nothing
            EXPECT_EQ(w.scopeDepth(), 63u);
            for (u32 i = 1; i < StreamWriter::kScopeCapacity; ++i)
                EXPECT_TRUE(w.endLabelScope());
            EXPECT_EQ(w.scopeDepth(), 0u);
        },
        4096, 8, false, &failed);
    EXPECT_TRUE(failed);
}

TEST(StreamWriter, PatchThatCannotSeekIsReported) {
    int key = 0;
    SinkStream sink;
    {
        // After nine words, 36 bytes, the placeholder at 0 is long past the 16-byte buffer, so
        // resolving it would need a seek that the sink cannot do.
        StreamWriter writer(&sink, 16, 4);
        writer.writeLabelOffset(&key);
        for (int i = 0; i < 8; ++i)
            writer.writeU32(0xCCCCCCCC); // the placeholder leaves the buffer
        writer.defineLabel(&key);
        EXPECT_TRUE(writer.hasFailed());
        EXPECT_EQ(writer.tell(), 36u);
    }
    // Nothing was written out of place.
    ASSERT_EQ(sink.bytes.size(), 36u);
    // The placeholder keeps its 0 and the last word is intact: a patch that cannot be placed must
    // be dropped, not appended or written over other data.
    EXPECT_EQ(u32At(sink.bytes, 0), 0u);
    EXPECT_EQ(u32At(sink.bytes, 32), 0xCCCCCCCCu);
}

TEST(StreamWriter, StreamThatTakesTooLittleIsReported) {
    u8 buffer[10] = {};
    // The stream has room for 10 of the 20 bytes. The 64-byte buffer takes them all without
    // complaint, so the shortfall can come to light only when they are flushed.
    Mem stream(buffer, sizeof(buffer), Mem::kModeWritable);
    StreamWriter writer(&stream, 64, 4);
    for (int i = 0; i < 5; ++i)
        writer.writeU32(i);
    EXPECT_FALSE(writer.hasFailed()); // still buffered
    writer.flush();
    EXPECT_TRUE(writer.hasFailed());
}

TEST(StreamWriter, PutU32AtStaysInsideTheBufferedBytes) {
    bool failed = true;
    Bytes bytes = writeWith(
        [&](StreamWriter& w) {
            w.writeU32(0);
            w.writeU32(0);
            // Overwrites the second of the two words, the last place where four bytes still fit
            // into the eight buffered.
            w.putU32At(4, 0x55667788);
        },
        4096, 4, false, &failed);
    EXPECT_FALSE(failed);
    EXPECT_EQ(u32At(bytes, 4), 0x55667788u);
    writeWith(
        [&](StreamWriter& w) {
            w.writeU32(0);
            // Bytes 2 to 5 would be needed but just 4 are buffered, so the call must report a
            // failure instead of writing past them.
            w.putU32At(2, 1);
        },
        4096, 4, false, &failed);
    EXPECT_TRUE(failed);
    bytes = writeWith(
        [&](StreamWriter& w) {
            w.writeU32(0);
            // The patch follows the writer's byte order, as writeU32() does; otherwise patched
            // labels would be reversed in big-endian output.
            w.putU32At(0, 0x11223344);
        },
        4096, 4, true);
    EXPECT_EQ(bytes, (Bytes{0x11, 0x22, 0x33, 0x44}));
}

TEST(StreamWriter, SeekFlushesAndGoesToTheStream) {
    const Bytes bytes = writeWith([](StreamWriter& w) {
        w.writeU32(0x11111111);
        w.writeU32(0x22222222);
        // The eight buffered bytes must reach the stream before it moves, or they would be written
        // at 2 instead of 0.
        EXPECT_EQ(w.seek(2, DvStream::kSeekBegin), 2u);
        w.writeU16(0x3333);
        EXPECT_EQ(w.tell(), 4u);
        // Relative to the logical position 4, which includes the two bytes still buffered;
        // counting from the stream's own 2 would give 6.
        EXPECT_EQ(w.seek(4, DvStream::kSeekCurrent), 8u);
    });
    // The memory stream's written length is its position: the seek back to 8 keeps all 8 bytes.
    EXPECT_EQ(bytes, (Bytes{0x11, 0x11, 0x33, 0x33, 0x22, 0x22, 0x22, 0x22}));
}

#pragma pack(push, 1)
// Packed, so the fields lie back to back without padding. The pointer l serves as a label key: its
// address is looked up, and the output holds a 4-byte offset in its place.
struct Record {
    u8 b;
    u16 w;
    u32 d;
    u64 q;
    const void* l;
    u32 bits;
};
#pragma pack(pop)

TEST(StreamWriter, WriteStructFollowsTheLayout) {
    int key = 0;
    Record records[2] = {
        {0x01, 0x0203, 0x04050607, 0x08090A0B0C0D0E0Full, &key, 0x12345675},
        {0xF1, 0xF2F3, 0xF4F5F6F7, 0xF8F9FAFBFCFDFEFFull, &key, 0x00000003},
    };
    // The dash, the space and the question mark add nothing to the output. The fields take 1 + 2 +
    // 4 + 8 + 4 + 4 = 23 bytes in the stream, so two records make 46.
    const char* layout = "BW-D Q?L{5,3,24}";
    const Bytes little = writeWith([&](StreamWriter& w) {
        w.writeStruct(records, layout, 2);
        // Both records refer to this key before it is defined, so both offsets are patched to 46,
        // which is the 0x2E in the expected bytes.
        w.defineLabel(&key);
    });
    const Bytes littleRecord0 = {0x01, 0x03, 0x02, 0x07, 0x06, 0x05, 0x04, 0x0F, 0x0E, 0x0D, 0x0C, 0x0B,
                                 0x0A, 0x09, 0x08, 0x2E, 0x00, 0x00, 0x00, 0x75, 0x56, 0x34, 0x12};
    ASSERT_EQ(little.size(), 46u);
    EXPECT_EQ(Bytes(little.begin(), little.begin() + 23), littleRecord0);
    EXPECT_EQ(u32At(little, 23 + 15), 46u); // the second record's label, resolved forward
    EXPECT_EQ(u32At(little, 23 + 19), 3u);  // bit fields as they are

    const Bytes big = writeWith(
        [&](StreamWriter& w) {
            w.writeStruct(records, layout, 2);
            w.defineLabel(&key);
        },
        4096, 64, true);
    ASSERT_EQ(big.size(), 46u);
    // The bit fields of 0x12345675, from the lowest bit up, are 21 (5 bits), 3 (3 bits) and
    // 0x123456 (24 bits). Packed from the top, the first two form 10101 011 = 0xAB, followed by
    // 0x123456.
    const Bytes bigRecord0 = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C,
                              0x0D, 0x0E, 0x0F, 0x00, 0x00, 0x00, 0x2E, 0xAB, 0x12, 0x34, 0x56};
    EXPECT_EQ(Bytes(big.begin(), big.begin() + 23), bigRecord0);
    // {5,3,24} over 3: the first field (3) in the top five bits.
    EXPECT_EQ(Bytes(big.begin() + 42, big.end()), (Bytes{0x18, 0x00, 0x00, 0x00}));
}

TEST(StreamWriterBE, BitFieldWordsAreRepackedFromTheTop) {
    struct Case {
        const char* layout;
        u32 word;
        u32 expected;
    };
    // Fields are taken from the lowest bit up and placed from the highest bit down. With {1,31},
    // the word 3 splits into 1 and 1, giving 0x80000001; four fields of 8 reverse the bytes. In
    // {30,30} the second field is cut to the 2 bits that remain. Spaces separate widths as well as
    // commas do.
    const Case cases[] = {
        {"{1,31}", 0x00000001, 0x80000000},  {"{1,31}", 0x00000003, 0x80000001},
        {"{1,31}", 0xFFFFFFFE, 0x7FFFFFFF},  {"{5,3,24}", 0x12345675, 0xAB123456},
        {"{32}", 0xCAFEBABE, 0xCAFEBABE},    {"{8 8 8 8}", 0x44332211, 0x11223344},
        {"{4}", 0x0000000F, 0xF0000000},     // fields that do not fill the word leave the rest 0
        {"{30,30}", 0xFFFFFFFF, 0xFFFFFFFF}, // widths past 32 bits are cut
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        const Bytes bytes =
            writeWith([&](StreamWriter& w) { w.writeStruct(&c.word, c.layout, 1); }, 4096, 4, true);
        ASSERT_EQ(bytes.size(), 4u);
        // The expected word is listed from its top byte, since the repacked word is itself written
        // big-endian.
        EXPECT_EQ(bytes, (Bytes{static_cast<u8>(c.expected >> 24), static_cast<u8>(c.expected >> 16),
                                static_cast<u8>(c.expected >> 8), static_cast<u8>(c.expected)}));
    }
}

TEST(StreamWriter, ForwardOffsetsReadBack) {
    // A header that points at a block written later, read back through the reader.
    int block = 0;
    const Bytes bytes = writeWith(
        [&](StreamWriter& w) {
            w.writeU32(0x00535256);
            w.writeLabelOffset(&block);
            for (int i = 0; i < 40; ++i)
                w.writeU32(0);
            // Two words and 40 zeros end at 168, so 8 bytes of padding bring the block to 176.
            w.align(16);
            w.defineLabel(&block);
            w.writeString("block");
        },
        16);
    Mem stream(const_cast<u8*>(bytes.data()), static_cast<u32>(bytes.size()), Mem::kModeReadable);
    StreamReader reader(&stream, 16);
    EXPECT_EQ(reader.readU32(), 0x00535256u);
    const u32 offset = reader.readU32();
    EXPECT_EQ(offset, 176u);
    // The label was resolved in the outermost scope, whose offsets count from the start of the
    // stream, so the value can be used directly as a seek target. It lies far beyond the reader's
    // 16-byte buffer.
    reader.seek(static_cast<s32>(offset), DvStream::kSeekBegin);
    char text[8];
    reader.readString(text, sizeof(text));
    EXPECT_STREQ(text, "block");
}

TEST(StreamWriter, HeapWritersComeFromTheGlobalAllocator) {
    SinkStream sink;
    auto* writer = new StreamWriterBE(&sink, 16, 4);
    ASSERT_NE(writer, nullptr);
    writer->writeU16(0x0102);
    // Deleting through the base pointer needs a virtual destructor. The two bytes are still
    // buffered until then, which is why the sink is checked after the delete.
    delete static_cast<StreamWriter*>(writer); // the deleting destructor flushes
    EXPECT_EQ(sink.bytes, (Bytes{0x01, 0x02}));
}

} // namespace
