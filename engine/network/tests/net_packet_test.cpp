/*
 * Checks the packet format byte for byte against reference code written here, from the stream
 * encodings up to whole datagrams. A writer reserves room for a block header, takes the data and
 * fills in the header afterwards; finishing pads the datagram, puts a keyed tag in front and
 * scrambles it. Verification undoes the scrambling in the caller's own bytes and checks the tag,
 * after which blocks are read from the plain bytes. Because it works in place, the tests hand it a
 * copy whenever they still need the original.
 */
#include "engine/network/net_buffer.h"
#include "engine/network/net_packet.h"
#include "engine/network/net_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Bitwise reflected CRC-32 (0xEDB88320), no final inversion: an independent reference.
u32 referenceCrc(const std::vector<u8>& bytes, u32 crc = 0xFFFFFFFFu) {
    for (u8 byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc;
}

// The tag built by hand: inner and outer blocks laid out byte by byte.
u32 referenceTag(const u8* key, const u8* data, u32 length) {
    std::vector<u8> inner;
    for (u32 i = 0; i < 64; ++i)
        inner.push_back(static_cast<u8>(key[i] ^ 0x36));
    inner.insert(inner.end(), data, data + length);
    const u32 innerCrc = referenceCrc(inner);
    std::vector<u8> outer;
    for (u32 i = 0; i < 64; ++i)
        outer.push_back(static_cast<u8>(key[i] ^ 0x5C));
    // The inner CRC goes in with its lowest byte first. The block then holds 64 + 4 = 68 bytes and
    // is filled with 16 zeros up to 84; they change the outer CRC, so they cannot be left out.
    for (u32 i = 0; i < 4; ++i)
        outer.push_back(static_cast<u8>(innerCrc >> (8 * i)));
    outer.resize(84, 0);
    return referenceCrc(outer);
}

// The position is taken as the number of bytes written, so this is right only for a stream that
// has been written from its start and not moved since.
std::vector<u8> writtenBytes(DvMemoryStream& stream) {
    return std::vector<u8>(stream.getBuffer(), stream.getBuffer() + stream.tell());
}

struct Datagram {
    std::vector<u8> bytes;
};

// A datagram with one block of `dataLength` bytes (or none), finished with `key`.
Datagram buildDatagram(const NetPacketKey& key, u32 dataLength, u32 pad = 0xA1B2C3D4u) {
    NetPacketWriter writer;
    if (dataLength > 0) {
        NetChannelBlock block;
        block.mFlags = 1;
        block.mSequence = 77;
        block.mSourceKey = 0x01020304;
        block.mDestinationKey = 0x05060708;
        // Room for the header is set aside before the data, because the header carries the data
        // length and can be completed only afterwards.
        EXPECT_TRUE(block.reserve(writer.headerStream()));
        std::vector<u8> data(dataLength);
        for (u32 i = 0; i < dataLength; ++i)
            data[i] = static_cast<u8>(i * 7 + 3);
        writer.headerStream()->write(data.data(), dataLength);
        // The length must be set before the header is written; a block that still has length 0 is
        // taken out of the datagram again.
        block.setDataLength(dataLength);
        EXPECT_TRUE(block.write(writer.headerStream()));
    }
    // A fixed pad value makes the whole datagram reproducible, so tests can compare it byte by
    // byte.
    writer.setPadValue(pad);
    const u32 length = finishPacket(writer, key);
    return Datagram{std::vector<u8>(writer.data(), writer.data() + length)};
}

} // namespace

TEST(NetStream, VarUIntAndBitsAreByteExact) {
    struct Case {
        u32 value;
        std::vector<u8> bytes;
    };
    // Seven bits go into each byte, lowest group first, with the top bit set while more follow.
    // 300 is 2 * 128 + 44, so it becomes 44 | 0x80 = 0xAC, then 0x02. The largest value fills four
    // bytes with 28 bits and leaves 4 for the last, hence 0x0F.
    const Case cases[] = {{300, {0xAC, 0x02}},
                          {0, {0x00}},
                          {127, {0x7F}},
                          {128, {0x80, 0x01}},
                          {0xFFFFFFFFu, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}}};
    for (const Case& c : cases) {
        u8 buffer[16] = {};
        DvMemoryStream stream(buffer, sizeof(buffer), DvMemoryStream::kModeWritable);
        {
            NetStreamWriter out(&stream);
            out.writeVarUInt(c.value);
        }
        EXPECT_EQ(writtenBytes(stream), c.bytes) << c.value;
        DvMemoryStream in(buffer, static_cast<u32>(c.bytes.size()), DvMemoryStream::kModeReadable);
        NetStreamReader reader(&in);
        EXPECT_EQ(reader.readVarUInt(), c.value);
        EXPECT_FALSE(reader.hasError());
    }

    u8 buffer[8] = {};
    DvMemoryStream stream(buffer, sizeof(buffer), DvMemoryStream::kModeWritable);
    {
        NetStreamWriter out(&stream);
        // Bits fill each byte from the lowest upwards. The single 1 and the lowest bit of 0x8001
        // give 0x03, fourteen zero bits follow, and the top bit lands as bit 0 of the third byte.
        // The flush brings out that unfinished byte.
        out.writeBits(1, 1);
        out.writeBits(0x8001, 16);
        out.flushBits();
    }
    EXPECT_EQ(writtenBytes(stream), (std::vector<u8>{0x03, 0x00, 0x01}));
    DvMemoryStream in(buffer, 3, DvMemoryStream::kModeReadable);
    NetStreamReader reader(&in);
    EXPECT_EQ(reader.readBits(1), 1u);
    EXPECT_EQ(reader.readBits(16), 0x8001u);
    EXPECT_FALSE(reader.hasError());
}

TEST(NetStream, BigEndianFieldsAndShortReads) {
    u8 buffer[6] = {};
    DvMemoryStream stream(buffer, sizeof(buffer), DvMemoryStream::kModeWritable);
    NetStreamWriter out(&stream);
    out.writeU16(0x1234);
    // 2 + 4 bytes fill the buffer exactly, which is not yet an overflow. The extra byte below sets
    // the flag and leaves the written bytes as they were.
    out.writeU32(0xA1B2C3D4u);
    EXPECT_FALSE(out.hasOverflowed());
    out.writeU8(0xEE); // no room left
    EXPECT_TRUE(out.hasOverflowed());
    EXPECT_EQ(writtenBytes(stream), (std::vector<u8>{0x12, 0x34, 0xA1, 0xB2, 0xC3, 0xD4}));

    // A u32 with two bytes left yields the bytes that arrived and sets the error flag.
    u8 shortData[] = {0xAB, 0xCD};
    DvMemoryStream in(shortData, sizeof(shortData), DvMemoryStream::kModeReadable);
    NetStreamReader reader(&in);
    // The two bytes present go to the high end, as the value is big-endian, and the missing low
    // ones count as 0.
    EXPECT_EQ(reader.readU32(), 0xABCD0000u);
    EXPECT_TRUE(reader.hasError());
}

TEST(NetStream, VarUIntFailsPastFiveBytesOrWhenCut) {
    struct Case {
        const char* name;
        std::vector<u8> bytes;
    };
    // The first row still asks for more after its fifth byte, the second ends while its last byte
    // promises another. Both give 0 rather than the part collected so far.
    const Case cases[] = {{"six bytes", {0x80, 0x80, 0x80, 0x80, 0x80, 0x01}}, {"cut off", {0x80, 0x80}}};
    for (const Case& c : cases) {
        std::vector<u8> bytes = c.bytes;
        DvMemoryStream in(bytes.data(), static_cast<u32>(bytes.size()), DvMemoryStream::kModeReadable);
        NetStreamReader reader(&in);
        EXPECT_EQ(reader.readVarUInt(), 0u) << c.name;
        EXPECT_TRUE(reader.hasError()) << c.name;
    }
}

TEST(NetPacket, EmptyDatagramIsEightScrambledBytes) {
    const NetPacketKey key;
    // With no block there are 4 tag bytes and 4 pad bytes, which makes 8 and needs no further
    // rounding.
    const Datagram datagram = buildDatagram(key, 0, 0x44332211u);
    ASSERT_EQ(datagram.bytes.size(), 8u);

    // The plain datagram: the tag over the four pad bytes, then the pad value LSB first.
    const u8 pads[] = {0x11, 0x22, 0x33, 0x44};
    const u32 tag = referenceTag(key.mBlock, pads, 4);
    // The tag is stored highest byte first, the pad value lowest byte first.
    std::vector<u8> plain = {static_cast<u8>(tag >> 24),
                             static_cast<u8>(tag >> 16),
                             static_cast<u8>(tag >> 8),
                             static_cast<u8>(tag),
                             0x11,
                             0x22,
                             0x33,
                             0x44};
    // The chain written out: each byte XOR the output four places before it, the first four the seed.
    std::vector<u8> expected(8);
    for (u32 i = 0; i < 8; ++i) {
        // The seed supplies the first four bytes, lowest first. After that the already scrambled
        // output is used, not the plain byte.
        const u8 previous = i < 4 ? static_cast<u8>(key.mScrambleSeed >> (8 * i)) : expected[i - 4];
        expected[i] = static_cast<u8>(plain[i] ^ previous);
    }
    EXPECT_EQ(datagram.bytes, expected);

    std::vector<u8> received = datagram.bytes;
    NetPacketReader reader(received.data(), static_cast<u32>(received.size()));
    EXPECT_TRUE(verifyPacket(reader, key));
    // The stream stands just behind the tag, so the 4 bytes still remaining are the padding. The
    // received buffer itself now holds the plain datagram.
    EXPECT_EQ(reader.blockStream()->tell(), 4u);
    EXPECT_EQ(reader.remaining(), 4);
    EXPECT_EQ(received, plain);
}

TEST(NetPacket, PaddingRoundsToEightAndBlocksRoundTrip) {
    const NetPacketKey key;
    // A 16-byte header with 8 data bytes makes 28 bytes so far: 4 pad bytes. 12 data bytes make 32:
    // none.
    struct Case {
        u32 dataLength;
        u32 expectedLength;
    };
    // With 300 data bytes the total is 4 + 16 + 300 = 320, already a multiple of 8, so no padding
    // is added.
    for (const Case c : {Case{8, 32}, Case{12, 32}, Case{300, 320}}) {
        Datagram datagram = buildDatagram(key, c.dataLength);
        ASSERT_EQ(datagram.bytes.size(), c.expectedLength) << c.dataLength;
        NetPacketReader reader(datagram.bytes.data(), static_cast<u32>(datagram.bytes.size()));
        ASSERT_TRUE(verifyPacket(reader, key));
        NetChannelBlock block;
        ASSERT_TRUE(block.read(reader.blockStream()));
        EXPECT_EQ(block.mFlags & NetChannelBlock::kChannelMask, 1u);
        EXPECT_EQ(block.mSequence, 77u);
        EXPECT_EQ(block.mSourceKey, 0x01020304u);
        EXPECT_EQ(block.mDestinationKey, 0x05060708u);
        EXPECT_EQ(block.dataLength(), c.dataLength);
        // The data follows the 4-byte tag and the 16-byte header. It can be read from the vector
        // directly because verification has left the plain bytes there.
        const u8* data = datagram.bytes.data() + 4 + 16;
        for (u32 i = 0; i < c.dataLength; ++i)
            ASSERT_EQ(data[i], static_cast<u8>(i * 7 + 3)) << i;
        NetStreamReader skipper(reader.blockStream());
        EXPECT_TRUE(skipper.skip(block.dataLength()));
        // Reading a block consumes its header only, so the data has to be skipped. What is left
        // after that is padding, always fewer than 8 bytes here.
        EXPECT_LT(reader.remaining(), 8);
    }
}

TEST(NetPacket, FirstLengthPast255UsesTheFlag) {
    const NetPacketKey key;
    Datagram datagram = buildDatagram(key, 300);
    NetPacketReader reader(datagram.bytes.data(), static_cast<u32>(datagram.bytes.size()));
    ASSERT_TRUE(verifyPacket(reader, key));
    const u8* header = datagram.bytes.data() + 4;
    // The length byte holds at most 255, so the flag stands for 256 and the byte for the rest: 300
    // - 256 = 44.
    EXPECT_EQ(header[0] & NetChannelBlock::kFirstLength256, NetChannelBlock::kFirstLength256);
    EXPECT_EQ(header[2], 44);
    EXPECT_EQ(header[3], 0);
}

TEST(NetPacket, EmptyBlockLeavesNoTrace) {
    NetPacketWriter writer;
    NetChannelBlock block;
    ASSERT_TRUE(block.reserve(writer.headerStream()));
    // 4 bytes kept for the tag and 16 reserved for the header put the position at 20. Writing the
    // block without data returns false and takes it back to 4, so finishing gives the same 8 bytes
    // as for a writer that never had a block.
    EXPECT_EQ(writer.headerStream()->tell(), 20u);
    EXPECT_FALSE(block.write(writer.headerStream()));
    EXPECT_EQ(writer.headerStream()->tell(), 4u);
    EXPECT_EQ(finishPacket(writer, NetPacketKey()), 8u);
}

// A header fits when the room left is at least its size: exactly its size fits, one byte less not.
TEST(NetChannelBlock, AHeaderThatExactlyFillsTheRoomLeftFits) {
    const struct {
        u32 room;
        bool fits;
    } cases[] = {{17, true}, {16, true}, {15, false}, {0, false}};
    for (const auto& c : cases) {
        u8 buffer[64] = {};
        DvMemoryStream stream(buffer, sizeof(buffer), DvMemoryStream::kModeWritable);
        // Starting this far in leaves exactly `room` bytes up to the end of the buffer.
        const u32 start = sizeof(buffer) - c.room;
        stream.seek(static_cast<s32>(start), DvStream::kSeekBegin);
        NetChannelBlock block;
        ASSERT_EQ(block.headerSize(), 16u);
        EXPECT_EQ(block.reserve(&stream), c.fits) << c.room;
        // A refused reserve must not move the stream, so that what was written before it remains a
        // valid end.
        EXPECT_EQ(stream.tell(), c.fits ? start + 16 : start) << c.room;
    }
}

TEST(NetPacket, ChangedPlainByteChangesEveryFourthAfterIt) {
    for (u32 seed : {0u, 0x12345678u, 0xFFFFFFFFu}) {
        std::vector<u8> plain(40);
        for (u32 i = 0; i < plain.size(); ++i)
            plain[i] = static_cast<u8>(i * 13);
        std::vector<u8> changed = plain;
        // The change at byte 9 is carried on through the output four places later each time, so
        // bytes 9, 13, 17 and so on up to 37 differ and the others stay equal.
        changed[9] ^= 0x5A;
        std::vector<u8> a = plain, b = changed;
        scrambleChain(a.data(), 40, seed);
        scrambleChain(b.data(), 40, seed);
        for (u32 i = 0; i < 40; ++i)
            EXPECT_EQ(a[i] != b[i], i >= 9 && (i - 9) % 4 == 0) << seed << " " << i;
        descrambleChain(a.data(), 40, seed);
        EXPECT_EQ(a, plain);
    }
}

TEST(NetPacket, ChainMatchesTheByteByByteRuleAtEveryLength) {
    // The rule as stated: each byte XOR the scrambled byte four before it, the first four the seed's.
    auto reference = [](std::vector<u8> bytes, u32 seed) {
        for (u32 i = 0; i < bytes.size(); ++i) {
            // The bytes are changed in place from the front, so `bytes[i - 4]` is already
            // scrambled when it is read.
            const u8 previous = i < 4 ? static_cast<u8>(seed >> (8 * i)) : bytes[i - 4];
            bytes[i] = static_cast<u8>(bytes[i] ^ previous);
        }
        return bytes;
    };
    u32 state = 0x9E3779B9u;
    for (u32 seed : {0u, 0x5A3C96E1u, 0xFFFFFFFFu}) {
        // Lengths from 0 to 41 cover the empty buffer, those that use only the seed and each
        // remainder of a division by 4 or 8, where a version working on whole words would need
        // separate handling of the tail.
        for (u32 size = 0; size <= 41; ++size) {
            std::vector<u8> plain(size);
            for (u8& byte : plain) {
                // A linear congruential generator gives the same bytes in each run. The top byte
                // is used because the low bits of such a generator repeat after few steps.
                state = state * 1664525u + 1013904223u;
                byte = static_cast<u8>(state >> 24);
            }
            std::vector<u8> scrambled = plain;
            scrambleChain(scrambled.data(), size, seed);
            ASSERT_EQ(scrambled, reference(plain, seed)) << seed << " " << size;
            descrambleChain(scrambled.data(), size, seed);
            ASSERT_EQ(scrambled, plain) << seed << " " << size;
        }
    }
}

TEST(NetPacket, AnyFlippedByteOrOtherKeyFailsVerification) {
    const NetPacketKey key;
    // 4 + 16 + 20 = 40 bytes need no padding, so the flips reach the tag, the header and the data.
    const Datagram datagram = buildDatagram(key, 20);
    for (u32 i = 0; i < datagram.bytes.size(); ++i) {
        // Each round needs a fresh copy, since verification rewrites the bytes it is given.
        std::vector<u8> damaged = datagram.bytes;
        damaged[i] ^= 0x01;
        NetPacketReader reader(damaged.data(), static_cast<u32>(damaged.size()));
        EXPECT_FALSE(verifyPacket(reader, key)) << i;
    }
    NetPacketConfig other;
    other.mKeyText[0] = 'X';
    std::vector<u8> foreign = datagram.bytes;
    NetPacketReader otherKey(foreign.data(), static_cast<u32>(foreign.size()));
    EXPECT_FALSE(verifyPacket(otherKey, NetPacketKey(&other)));
    NetPacketConfig otherSeed;
    // One changed bit in the seed is enough: descrambling then gives different bytes and the tag
    // no longer matches them.
    otherSeed.mScrambleSeed ^= 1;
    foreign = datagram.bytes;
    NetPacketReader seedReader(foreign.data(), static_cast<u32>(foreign.size()));
    EXPECT_FALSE(verifyPacket(seedReader, NetPacketKey(&otherSeed)));
    // Truncated: shorter than a datagram can be.
    foreign = datagram.bytes;
    // A datagram has at least 8 bytes, 4 of tag and 4 more, so 7 must be refused whatever they
    // hold.
    NetPacketReader truncated(foreign.data(), 7);
    EXPECT_FALSE(verifyPacket(truncated, key));
}

TEST(NetPacket, KeyBlockTakesTheConfigurationText) {
    NetPacketConfig config;
    // Nine characters are copied without a terminator, so the block has 64 - 9 = 55 bytes after
    // them, which must be zero.
    std::memcpy(config.mKeyText, "ABCDEFGHI", 9);
    config.mScrambleSeed = 0x01020304;
    const NetPacketKey key(&config);
    EXPECT_EQ(std::memcmp(key.mBlock, "ABCDEFGHI", 9), 0);
    for (u32 i = 9; i < 64; ++i)
        EXPECT_EQ(key.mBlock[i], 0) << i;
    EXPECT_EQ(key.mScrambleSeed, 0x01020304u);
}

TEST(NetPacket, Crc16MatchesTheReferenceOnADatagram) {
    const Datagram datagram = buildDatagram(NetPacketKey(), 20);
    std::vector<u8> bytes = datagram.bytes;
    DvNetBuffer buffer;
    buffer.attachFilled(bytes.data(), static_cast<u32>(bytes.size()));
    u16 crc = 0xFFFF;
    for (u8 byte : bytes) {
        // Here the byte enters at the high end and the register shifts left with polynomial
        // 0x1021, unlike the reflected CRC-32 above. The start value is 0xFFFF and nothing is
        // inverted at the end.
        crc ^= static_cast<u16>(byte << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<u16>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    EXPECT_EQ(buffer.crc16(static_cast<u32>(bytes.size())), crc);
}

TEST(NetChannelBlock, UniqueIdsAreTrimmedAndRestored) {
    struct Case {
        u32 lastNonZero;
        u32 expectedCount;
    };
    // The number of bytes sent is the position of the last non-zero byte plus one, so 63 gives 64
    // and 10 gives 11. In the row with 0 no data byte is set, and the one byte that remains comes
    // from the 2 passed to `set`.
    for (const Case c : {Case{63, 64}, Case{0, 1}, Case{10, 11}}) {
        u8 data[DvNetUniqueId::kMaxData] = {};
        if (c.lastNonZero >= 4)
            data[c.lastNonZero - 4] = 0x9C;
        DvNetUniqueId id;
        id.set(2, data, DvNetUniqueId::kMaxData);
        u8 record[64];
        std::memcpy(record, id.record(), 64);

        u8 buffer[160] = {};
        DvMemoryStream out(buffer, sizeof(buffer), DvMemoryStream::kModeWritable);
        NetChannelBlock block;
        block.setSourceId(id);
        block.setDestinationId(id);
        // A length other than 0 is needed, as an empty block would not be written.
        block.setDataLength(1);
        EXPECT_EQ(block.mSourceIdLength, c.expectedCount);
        // Nine bytes lead up to and include the first count, then come the id, the second count
        // and the second id. For 64 that makes 9 + 64 + 1 + 64 = 138, which fits the buffer of
        // 160.
        EXPECT_EQ(block.headerSize(), 9 + c.expectedCount + 1 + c.expectedCount);
        ASSERT_TRUE(block.write(&out));
        EXPECT_EQ(buffer[8], c.expectedCount);

        DvMemoryStream in(buffer, out.tell(), DvMemoryStream::kModeReadable);
        NetChannelBlock back;
        ASSERT_TRUE(back.read(&in));
        // The full 64 bytes are compared, so the zeros trimmed for sending must be back in place
        // after reading.
        EXPECT_EQ(std::memcmp(back.mSourceId, record, 64), 0);
        EXPECT_EQ(std::memcmp(back.mDestinationId, record, 64), 0);
    }
    // An all-zero id goes as key 0.
    DvNetUniqueId zero;
    NetChannelBlock block;
    // The flag is set by hand first, to show that setting an all-zero id takes it away again. The
    // header is then back at the 16 bytes of the key form.
    block.mFlags = NetChannelBlock::kSourceIsId;
    block.setSourceId(zero);
    EXPECT_EQ(block.mFlags & NetChannelBlock::kSourceIsId, 0u);
    EXPECT_EQ(block.headerSize(), 16u);
}

TEST(NetChannelBlock, RouteEntriesAndHopsRoundTripByteExact) {
    NetChannelBlock block;
    block.mSourceKey = 0xA1B2C3D4;
    block.setSourceId(DvNetUniqueId()); // an all-zero id: the key goes, as 0
    block.mDestinationKey = 0x01020304;
    block.mRouteCount = 3;
    block.mHops = 5;
    block.mRouteEntries[0] = 7;
    block.mRouteEntries[1] = 8;
    block.mRouteEntries[2] = 9;
    block.setDataLength(2);
    u8 buffer[64] = {};
    DvMemoryStream out(buffer, sizeof(buffer), DvMemoryStream::kModeWritable);
    ASSERT_TRUE(block.write(&out));
    // The second byte packs the route count into its high half and the hops into its low half, 3
    // and 5 giving 0x35. The three route entries take one byte each behind the destination key, so
    // the header is 16 + 3 = 19 bytes long.
    const u8 expected[] = {0x00, 0x35, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x02, 0x03, 0x04, 7, 8, 9};
    ASSERT_EQ(out.tell(), sizeof(expected));
    EXPECT_EQ(std::memcmp(buffer, expected, sizeof(expected)), 0);

    DvMemoryStream in(buffer, out.tell(), DvMemoryStream::kModeReadable);
    NetChannelBlock back;
    ASSERT_TRUE(back.read(&in));
    EXPECT_EQ(back.mRouteCount, 3u);
    EXPECT_EQ(back.mHops, 5u);
    EXPECT_EQ(back.mSourceKey, 0u);
    EXPECT_EQ(back.mDestinationKey, 0x01020304u);
    EXPECT_EQ(back.mRouteEntries[0], 7u);
    EXPECT_EQ(back.mRouteEntries[2], 9u);
}

TEST(NetChannelBlock, BadIdCountOrShortHeaderStopsTheDatagram) {
    struct Case {
        const char* name;
        std::vector<u8> bytes;
    };
    // These 8 bytes are a correct start with data length 4 and sequence 1. The byte after them is
    // the source id's count.
    const std::vector<u8> head = {NetChannelBlock::kSourceIsId, 0x00, 4, 0, 0, 0, 0, 1};
    std::vector<u8> count0 = head, count65 = head, shortHeader = {0x00, 0x00, 4, 0, 0, 0};
    count0.push_back(0);
    count0.insert(count0.end(), {0, 0, 0, 2}); // the destination key: only the count is wrong
    count65.push_back(65);
    // 65 id bytes and a 4-byte destination key need 69 bytes, so 70 are enough and the count above
    // 64 is the only reason to refuse.
    count65.resize(count65.size() + 70, 0xEE);
    const Case cases[] = {{"count 0", count0}, {"count 65", count65}, {"short", shortHeader}};
    for (const Case& c : cases) {
        std::vector<u8> bytes = c.bytes;
        DvMemoryStream in(bytes.data(), static_cast<u32>(bytes.size()), DvMemoryStream::kModeReadable);
        NetChannelBlock block;
        EXPECT_FALSE(block.read(&in)) << c.name;
        // The source id must still be all zero, so a bad count is refused before any id byte is
        // taken over.
        for (u8 byte : block.mSourceId)
            EXPECT_EQ(byte, 0) << c.name;
    }
}

TEST(NetPacket, FinishRefusesAnOverfullWriter) {
    NetPacketWriter writer;
    std::vector<u8> data(600, 1);
    writer.headerStream()->write(data.data(), 600);
    // The free space is a signed number and goes below 0 when the writer holds more than a
    // datagram may. Finishing then returns 0, which tells the caller that there is nothing to
    // send.
    EXPECT_LT(writer.freeSpace(), 0);
    EXPECT_EQ(finishPacket(writer, NetPacketKey()), 0u);
}
