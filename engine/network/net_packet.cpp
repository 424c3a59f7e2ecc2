/*
 * Builds and opens session datagrams: a 4-byte keyed checksum, then blocks, then padding to a
 * multiple of eight. A sender constructs a writer, and for each block calls reserve, writes the
 * data behind it and calls write, which goes back to fill in the header. finishPacket then pads,
 * tags and scrambles, in that order. A receiver runs the reverse in verifyPacket, which
 * descrambles the caller's bytes in place and checks the tag, and then reads blocks from offset 4.
 * Both ends need the same key text and seed.
 */
#include "engine/network/net_packet.h"

#include "engine/core/classes/object.h"
#include "engine/network/net_buffer.h"
#include "engine/network/net_stream.h"

#include <cstring>

namespace {

constexpr u32 kTagStart = 0xFFFFFFFFu;

#ifdef ENGINE_NETWORK_FUZZING
bool gTagCheckBypassed = false;
#endif

// The CRC register after each of the key's two pads: they depend on the key alone, which every
// datagram of a session shares, so a thread keeps the last key's.
struct PadStarts {
    u8 block[NetPacketKey::kBlockSize] = {};
    u32 inner = 0;
    u32 outer = 0;
    bool valid = false;
};
thread_local PadStarts tLastPads;

// The cache is matched on the block's contents, not its address, because a key is built afresh for
// each datagram. The reference points at this thread's one entry, so a later call with another key
// changes what it shows.
const PadStarts& padStarts(const NetPacketKey& key) {
    PadStarts& last = tLastPads;
    if (last.valid && std::memcmp(last.block, key.mBlock, sizeof(last.block)) == 0)
        return last;
    u8 pad[NetPacketKey::kBlockSize];
    for (u32 i = 0; i < NetPacketKey::kBlockSize; ++i)
        pad[i] = static_cast<u8>(key.mBlock[i] ^ 0x36);
    last.inner = crc32UpdateBytes(pad, sizeof(pad), kTagStart);
    for (u32 i = 0; i < NetPacketKey::kBlockSize; ++i)
        pad[i] = static_cast<u8>(key.mBlock[i] ^ 0x5C);
    last.outer = crc32UpdateBytes(pad, sizeof(pad), kTagStart);
    std::memcpy(last.block, key.mBlock, sizeof(last.block));
    last.valid = true;
    return last;
}

// The count of bytes an id is sent with: up to its last non-zero byte; 0 for an all-zero id.
u32 trimmedLength(const u8* record) {
    // Only trailing zeros go: a record starting 5, 0, 7 with zeros after it gives 3, the inner
    // zero being kept.
    u32 length = NetChannelBlock::kIdBytes;
    while (length > 0 && record[length - 1] == 0)
        --length;
    return length;
}

void writeEnd(NetStreamWriter& out, bool isId, u32 key, u32 idLength, const u8* id) {
    if (isId) {
        out.writeU8(static_cast<u8>(idLength));
        out.writeBytes(id, idLength);
    } else {
        out.writeU32(key);
    }
}

// False for a count outside 1-64, which must never be copied into the 64-byte id.
bool readEnd(NetStreamReader& in, bool isId, u32* key, u32* idLength, u8* id) {
    // An id arrives as a count byte and that many bytes, a key as a plain u32. The flag that picks
    // between them must already have been read.
    if (!isId) {
        *key = in.readU32();
        // A short read is not noticed here; NetChannelBlock::read catches it with its closing
        // hasError check.
        return true;
    }
    // Clearing first puts back the trailing zeros the sender trimmed, so the id can be compared
    // over all 64 bytes.
    std::memset(id, 0, NetChannelBlock::kIdBytes);
    const u32 count = in.readU8();
    if (in.hasError() || count == 0 || count > NetChannelBlock::kIdBytes)
        return false;
    *idLength = count;
    return in.readBytes(id, count);
}

} // namespace

NetPacketKey::NetPacketKey(const NetPacketConfig* config) {
    static const NetPacketConfig kDefaults;
    const NetPacketConfig& source = config != nullptr ? *config : kDefaults;
    // Copies exactly the key text's length with no terminator; the rest of the block keeps the
    // zeros of its member initializer.
    std::memcpy(mBlock, source.mKeyText, NetPacketConfig::kKeyTextLength);
    mScrambleSeed = source.mScrambleSeed;
}

void NetPacketBase::packetTag(const u8* data, u32 length, const NetPacketKey& key) {
    // The inner CRC runs over the 0x36 pad and the data, the outer over the 0x5C pad, the inner
    // CRC's bytes and 16 zeros; each goes on from the register its pad leaves.
    const PadStarts& pads = padStarts(key);
    const u32 inner = crc32UpdateBytes(data, length, pads.inner);
    u8 outer[4 + 16] = {};
    // Least significant byte first whatever the host: an inner CRC of 0x11223344 is fed on as 44
    // 33 22 11.
    for (u32 i = 0; i < 4; ++i)
        outer[i] = static_cast<u8>(inner >> (8 * i));
    mTagWords[0] = crc32UpdateBytes(outer, sizeof(outer), pads.outer);
    for (u32 i = 1; i < kTagWordMax; ++i)
        mTagWords[i] = 0;
}

bool NetPacketBase::compareTag(const u8* data, u32 length, const NetPacketKey& key) {
    u32 received[kTagWordMax];
    // packetTag overwrites mTagWords, so the received words are set aside here and put back after
    // the comparison. tagWord therefore still gives what the datagram carried.
    std::memcpy(received, mTagWords, sizeof(received));
    packetTag(data, length, key);
    bool same = true;
    for (u32 i = 0; i < mTagWordCount; ++i)
        same = same && received[i] == mTagWords[i];
    std::memcpy(mTagWords, received, sizeof(received));
    return same;
}

void NetPacketBase::writeTagWords(DvStream* stream) {
    // Negative means no room was kept for a tag, as in a reader, and nothing is written.
    if (mTagPosition < 0)
        return;
    const u32 position = stream->tell();
    stream->seek(mTagPosition, DvStream::kSeekBegin);
    {
        NetStreamWriter out(stream);
        for (u32 i = 0; i < mTagWordCount; ++i)
            out.writeU32(mTagWords[i]);
    }
    stream->seek(static_cast<s32>(position), DvStream::kSeekBegin);
}

NetPacketWriter::NetPacketWriter(u32 capacity)
    : mHeaderStream(mHeaderBuffer, kBufferSize, DvMemoryStream::kModeWritable),
      mPayloadStream(mPayloadBuffer, kBufferSize, DvMemoryStream::kModeWritable) {
    // Until finishPacket runs, mLength holds the capacity; afterwards it holds the finished
    // length. freeSpace therefore means something only before finishing.
    mLength = capacity;
    mTagPosition = static_cast<s32>(mHeaderStream.tell());
    // Skips the tag's 4 bytes, which are filled in last because the tag depends on everything
    // after them.
    mHeaderStream.seek(static_cast<s32>(mTagWordCount * 4), DvStream::kSeekCurrent);
}

s32 NetPacketWriter::freeSpace() {
    // Signed, so an overfull writer gives a negative number and not a huge one. A new writer of
    // 512 has 512 - 4 - 0 - 7 = 501 left, and 4 + 501 = 505 pads to exactly 512.
    return static_cast<s32>(mLength) - static_cast<s32>(mHeaderStream.tell()) -
           static_cast<s32>(mPayloadStream.tell()) - 7;
}

u32 NetPacketWriter::finishedSize() {
    // An upper bound, since it counts the worst padding: 11 for a new writer, which would finish
    // at 8.
    return mHeaderStream.tell() + mPayloadStream.tell() + 7;
}

void NetPacketWriter::beginBlock() {
    mHeaderStart = mHeaderStream.tell();
    mPayloadStart = mPayloadStream.tell();
}

u32 NetPacketWriter::headerWritten() {
    return mHeaderStream.tell() - mHeaderStart;
}

u32 NetPacketWriter::payloadWritten() {
    return mPayloadStream.tell() - mPayloadStart;
}

u32 finishPacket(NetPacketWriter& writer, const NetPacketKey& key) {
    DvMemoryStream& header = writer.mHeaderStream;
    const u32 h = header.tell();
    // Rounds up to a multiple of eight: 45 becomes 48, and 48 stays. The tag's room makes h at
    // least 4, so the result is at least 8, the shortest length verifyPacket accepts.
    const u32 padded = (h + 7) & ~7u;
    const u32 p = writer.mPayloadStream.tell();
    if (header.hasOverflowed() || writer.mPayloadStream.hasOverflowed() ||
        padded + p > NetPacketWriter::kBufferSize || padded + p > writer.mLength) {
        // A zero length also makes a later finishPacket on this writer fail, as any size then
        // exceeds it.
        writer.mLength = 0;
        return 0;
    }
    for (u32 k = 0; k < padded - h; ++k) {
        // Takes the pad value's bytes from the lowest up and starts over after four, as up to
        // seven may be needed.
        const u8 pad = static_cast<u8>(writer.mPadValue >> (8 * (k % 4)));
        header.write(&pad, 1);
    }
    u8* bytes = writer.mHeaderBuffer;
    std::memcpy(bytes + padded, writer.mPayloadBuffer, p);
    // The tag covers the plain bytes after itself, padding included. It has to be computed and
    // stored before scrambling, because the receiver descrambles first and the chain runs over the
    // tag too.
    writer.packetTag(bytes + 4, padded + p - 4, key);
    writer.writeTagWords(&header);
    scrambleChain(bytes, padded, key.mScrambleSeed);
    // The bytes are in place already; the stream's position becomes the datagram's length.
    header.seek(static_cast<s32>(padded + p), DvStream::kSeekBegin);
    writer.mLength = header.tell();
    return writer.mLength;
}

NetPacketReader::NetPacketReader(u8* data, u32 size)
    : mpData(data), mBlockStream(data, data != nullptr ? size : 0, DvMemoryStream::kModeReadable) {
    mLength = data != nullptr ? size : 0;
}

s32 NetPacketReader::remaining() {
    return static_cast<s32>(mLength) - static_cast<s32>(mBlockStream.tell());
}

// Call it once per datagram: the bytes are descrambled in place even when the tag turns out wrong,
// and a second call would run the chain over plain bytes.
bool verifyPacket(NetPacketReader& reader, const NetPacketKey& key) {
    if (reader.mpData == nullptr || reader.mLength < 8)
        return false;
    descrambleChain(reader.mpData, reader.mLength, key.mScrambleSeed);
    reader.mBlockStream.seek(0, DvStream::kSeekBegin);
    {
        NetStreamReader in(&reader.mBlockStream);
        for (u32 i = 0; i < reader.mTagWordCount; ++i)
            reader.mTagWords[i] = in.readU32();
    }
    const u32 start = reader.mBlockStream.tell();
#ifdef ENGINE_NETWORK_FUZZING
    if (gTagCheckBypassed)
        return true;
#endif
    return reader.compareTag(reader.mpData + start, reader.mLength - start, key);
}

#ifdef ENGINE_NETWORK_FUZZING
void setPacketTagCheckBypassed(bool bypassed) {
    gTagCheckBypassed = bypassed;
}
#endif

namespace {

// The seed's bytes in memory order, as one word of four lanes.
u32 chainFromSeed(u32 seed) {
    // A seed of 0x11223344 gives the bytes 44 33 22 11, on any host.
    const u8 seedBytes[4] = {static_cast<u8>(seed), static_cast<u8>(seed >> 8), static_cast<u8>(seed >> 16),
                             static_cast<u8>(seed >> 24)};
    u32 chain;
    std::memcpy(&chain, seedBytes, 4);
    return chain;
}

// The last bytes past the whole groups take the lanes of the last group.
void xorChainTail(u8* data, u32 from, u32 size, u32 chain) {
    u8 last[4];
    std::memcpy(last, &chain, 4);
    // With 10 bytes, two groups are done and bytes 8 and 9 XOR with scrambled bytes 4 and 5. XOR
    // undoes itself, so both directions share this.
    for (u32 k = 0; from < size; ++from, ++k)
        data[from] = static_cast<u8>(data[from] ^ last[k]);
}

} // namespace

// The chain runs four bytes at a time: byte i's register is byte i % 4 of the previous group of
// four, so a whole group XORs with the group before it. The memcpys keep the lanes in byte order
// on any host.
void scrambleChain(u8* data, u32 size, u32 seed) {
    u32 chain = chainFromSeed(seed);
    u32 i = 0;
    for (; i + 4 <= size; i += 4) {
        u32 group;
        std::memcpy(&group, data + i, 4);
        // The result is both the output and the next group's chain. In one lane, seed byte 0x10
        // with plain 0x01, 0x02 gives 0x11, 0x13.
        chain ^= group;
        std::memcpy(data + i, &chain, 4);
    }
    xorChainTail(data, i, size, chain);
}

void descrambleChain(u8* data, u32 size, u32 seed) {
    u32 chain = chainFromSeed(seed);
    u32 i = 0;
    for (; i + 4 <= size; i += 4) {
        u32 received;
        std::memcpy(&received, data + i, 4);
        const u32 plain = received ^ chain;
        std::memcpy(data + i, &plain, 4);
        // The chain goes on from the scrambled group, kept in a local because the buffer now holds
        // the plain one: 0x11 ^ 0x10 = 0x01, then 0x13 ^ 0x11 = 0x02.
        chain = received;
    }
    xorChainTail(data, i, size, chain);
}

u32 NetChannelBlock::headerSize() const {
    // Eight fixed bytes go first, then a 4-byte key or a count byte and the id. An 8-byte source
    // id, a destination key and two route entries make 17 + 4 + 2 = 23. The route count must stay
    // within 15, as it is sent in four bits.
    const u32 source = (mFlags & kSourceIsId) != 0 ? 9 + mSourceIdLength : 12;
    const u32 destination = (mFlags & kDestinationIsId) != 0 ? 1 + mDestinationIdLength : 4;
    return mRouteCount + source + destination;
}

// Set the flags, ids and route count before this call: write fills exactly the room measured here,
// and a header that grew later would run into the data.
bool NetChannelBlock::reserve(DvStream* stream) {
    mReservedPosition = static_cast<s32>(stream->tell());
    const u32 size = stream->getSize();
    // The first test keeps the unsigned subtraction from wrapping.
    if (size < static_cast<u32>(mReservedPosition) || size - mReservedPosition < headerSize())
        return false;
    stream->seek(static_cast<s32>(headerSize()), DvStream::kSeekCurrent);
    return true;
}

// Works in two ways: with a reserved position it fills that room and returns to the data's end;
// without one it writes at the current position and stays behind the header.
bool NetChannelBlock::write(DvStream* stream) {
    u32 end = stream->tell();
    if (mReservedPosition >= 0)
        stream->seek(mReservedPosition, DvStream::kSeekBegin);
    // Tested after the seek, so an empty block gives its room back and the next one can take it.
    if (dataLength() == 0 && payloadLength() == 0)
        return false;
    {
        NetStreamWriter out(stream);
        out.writeU8(static_cast<u8>(mFlags));
        // Two route entries and 5 hops pack into 0x25.
        out.writeU8(static_cast<u8>(((mRouteCount & 0x0F) << 4) | (mHops & 0x0F)));
        out.writeU8(static_cast<u8>(mFirstLength));
        out.writeU8(static_cast<u8>(mSecondLength));
        out.writeU32(mSequence);
        writeEnd(out, (mFlags & kSourceIsId) != 0, mSourceKey, mSourceIdLength, mSourceId);
        writeEnd(out, (mFlags & kDestinationIsId) != 0, mDestinationKey, mDestinationIdLength,
                 mDestinationId);
        for (u32 i = 0; i < mRouteCount && i < kRouteEntryMax; ++i)
            out.writeU8(static_cast<u8>(mRouteEntries[i]));
    }
    if (mReservedPosition < 0)
        end = stream->tell();
    stream->seek(static_cast<s32>(end), DvStream::kSeekBegin);
    return true;
}

bool NetChannelBlock::read(DvStream* stream) {
    *this = NetChannelBlock{};
    NetStreamReader in(stream);
    mFlags = in.readU8();
    const u8 nibbles = in.readU8();
    mRouteCount = nibbles >> 4;
    mHops = nibbles & 0x0F;
    mFirstLength = in.readU8();
    mSecondLength = in.readU8();
    mSequence = in.readU32();
    if (!readEnd(in, (mFlags & kSourceIsId) != 0, &mSourceKey, &mSourceIdLength, mSourceId) ||
        !readEnd(in, (mFlags & kDestinationIsId) != 0, &mDestinationKey, &mDestinationIdLength,
                 mDestinationId))
        return false;
    // A four-bit count is at most 15, the size of mRouteEntries, so the index stays in range.
    for (u32 i = 0; i < mRouteCount; ++i)
        mRouteEntries[i] = in.readU8();
    return !in.hasError();
}

u32 NetChannelBlock::dataLength() const {
    return (mFirstLength & 0xFF) + ((mFlags & kFirstLength256) != 0 ? 256 : 0);
}

u32 NetChannelBlock::payloadLength() const {
    return (mSecondLength & 0xFF) + ((mFlags & kSecondLength256) != 0 ? 256 : 0);
}

// A length of 300 is kept as 44 plus the flag, and 256 as 0 plus the flag, which tells it from an
// empty block.
void NetChannelBlock::setDataLength(u32 length) {
    mFirstLength = length & 0xFF;
    mFlags = (mFlags & ~kFirstLength256) | (length >= 256 ? kFirstLength256 : 0);
}

// Changes headerSize, so it belongs before reserve. With a non-zero id the old key stays in the
// field but is not sent.
void NetChannelBlock::setSourceId(const DvNetUniqueId& id) {
    const u32 length = trimmedLength(id.record());
    mFlags = (mFlags & ~kSourceIsId) | (length != 0 ? kSourceIsId : 0);
    mSourceIdLength = length;
    std::memcpy(mSourceId, id.record(), kIdBytes);
    if (length == 0)
        mSourceKey = 0;
}

void NetChannelBlock::setDestinationId(const DvNetUniqueId& id) {
    const u32 length = trimmedLength(id.record());
    mFlags = (mFlags & ~kDestinationIsId) | (length != 0 ? kDestinationIsId : 0);
    mDestinationIdLength = length;
    std::memcpy(mDestinationId, id.record(), kIdBytes);
    if (length == 0)
        mDestinationKey = 0;
}
