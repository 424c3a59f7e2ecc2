#pragma once

#include "engine/core/stream/dv_memory_stream.h"
#include "port/sys/types.h"

class DvNetUniqueId;
class DvStream;

// The framing values every peer of one session shares. The session configuration hands out its
// own; the defaults serve only where none is given.
struct NetPacketConfig {
    static constexpr u32 kKeyTextLength = 9;

    char mKeyText[kKeyTextLength] = {'d', 'v', 'n', 'e', 't', 'p', 'k', 't', '1'};
    u32 mScrambleSeed = 0x5A3C96E1u;
};

// What finishPacket and verifyPacket work with: the 64-byte key block (the key text, zeros after
// it) and the scramble seed. Built afresh from the configuration for each datagram.
struct NetPacketKey {
    static constexpr u32 kBlockSize = 64;

    // From `config`, or the defaults when it is null.
    explicit NetPacketKey(const NetPacketConfig* config = nullptr);

    u8 mBlock[kBlockSize] = {};
    u32 mScrambleSeed = 0;
};

// The leading part shared by the writer and the reader.
class NetPacketBase {
public:
    static constexpr u32 kTagWordMax = 5;
    static constexpr u32 kTagKindCrc32 = 1;

    // The keyed CRC-32 of `length` bytes into tag word 0. The tag and the XOR chain are framing
    // (they drop foreign, truncated and damaged datagrams), not secrecy: a CRC is no MAC.
    void packetTag(const u8* data, u32 length, const NetPacketKey& key);
    // Keeps the tag words read, recomputes and compares the first mTagWordCount.
    bool compareTag(const u8* data, u32 length, const NetPacketKey& key);
    // The tag words as big-endian u32s at the tag position; the stream's position stays.
    void writeTagWords(DvStream* stream);

    u32 tagWord(u32 index) const { return mTagWords[index]; }
    u32 length() const { return mLength; }

protected:
    u32 mTagWords[kTagWordMax] = {};
    u32 mTagWordCount = 1;
    u32 mTagKind = kTagKindCrc32;
    s32 mTagPosition = -1;
    u32 mLength = 0;
};

// Builds one datagram: the tag's room, the blocks, then finishPacket. Every block header and all
// block data go into the header stream.
class NetPacketWriter : public NetPacketBase {
public:
    static constexpr u32 kBufferSize = 768;
    static constexpr u32 kDatagramMax = 512;

    explicit NetPacketWriter(u32 capacity = kDatagramMax);
    NetPacketWriter(const NetPacketWriter&) = delete;
    NetPacketWriter& operator=(const NetPacketWriter&) = delete;

    DvMemoryStream* headerStream() { return &mHeaderStream; }
    // Bytes a block may still add: the capacity less what is written and the worst padding.
    s32 freeSpace();
    u32 finishedSize();
    void beginBlock();
    u32 headerWritten();
    u32 payloadWritten();

    void setPadValue(u32 value) { mPadValue = value; }
    // The finished datagram, valid after finishPacket.
    const u8* data() const { return mHeaderBuffer; }

private:
    friend u32 finishPacket(NetPacketWriter& writer, const NetPacketKey& key);

    u32 mPadValue = 0;
    u32 mHeaderStart = 0;
    u32 mPayloadStart = 0;
    u8 mHeaderBuffer[kBufferSize] = {};
    // Left unset: finishPacket appends only what its stream wrote, and nothing writes it; clearing
    // it was 768 bytes a datagram for nothing.
    u8 mPayloadBuffer[kBufferSize];
    DvMemoryStream mHeaderStream;
    // Never written in this system; finishPacket appends whatever it holds, unscrambled.
    DvMemoryStream mPayloadStream;
};

// Pads, tags and scrambles the datagram: its length (also the writer's length), or 0 when it is
// unusable (a stream overflowed, or it would pass the writer's capacity).
u32 finishPacket(NetPacketWriter& writer, const NetPacketKey& key);

// Opens a received datagram in place (the bytes stay the caller's and are descrambled there).
class NetPacketReader : public NetPacketBase {
public:
    NetPacketReader(u8* data, u32 size);
    NetPacketReader(const NetPacketReader&) = delete;
    NetPacketReader& operator=(const NetPacketReader&) = delete;

    s32 remaining();
    DvMemoryStream* blockStream() { return &mBlockStream; }
    u8* data() const { return mpData; }

private:
    friend bool verifyPacket(NetPacketReader& reader, const NetPacketKey& key);

    u8* mpData;
    DvMemoryStream mBlockStream;
};

// Descrambles the datagram and checks its tag; true leaves the block stream at offset 4. A datagram
// shorter than 8 bytes is refused.
bool verifyPacket(NetPacketReader& reader, const NetPacketKey& key);

// The XOR chain over `size` bytes in place: each byte XOR the scrambled byte four before it, the
// first four XOR the seed's bytes (least significant first).
void scrambleChain(u8* data, u32 size, u32 seed);
void descrambleChain(u8* data, u32 size, u32 seed);

#ifdef ENGINE_NETWORK_FUZZING
// Fuzz builds only: verifyPacket skips the tag comparison, so the fuzzer reaches the block readers.
void setPacketTagCheckBypassed(bool bypassed);
#endif

// One block's header and where it was reserved in the writer's stream.
struct NetChannelBlock {
    static constexpr u32 kIdBytes = 64;
    static constexpr u32 kRouteEntryMax = 15;

    // Flags byte.
    static constexpr u32 kChannelMask = 0x03;
    static constexpr u32 kSourceIsId = 0x08;
    static constexpr u32 kDestinationIsId = 0x10;
    static constexpr u32 kHeardRecently = 0x20;
    static constexpr u32 kFirstLength256 = 0x40;
    static constexpr u32 kSecondLength256 = 0x80;

    u32 headerSize() const;
    // Reserves the header's room at the stream's position; false when it does not fit.
    bool reserve(DvStream* stream);
    // Writes the header into its reserved room and returns to the data's end. False, with the
    // stream back at the reserved position, when the block carries no data.
    bool write(DvStream* stream);
    // Reads a header. False when it is short or an id count lies outside 1-64: the rest of the
    // datagram cannot be trusted.
    bool read(DvStream* stream);

    // The first length with its 256, and the second likewise.
    u32 dataLength() const;
    u32 payloadLength() const;
    // Sets the first length's low byte and its 256 flag (0-511).
    void setDataLength(u32 length);
    // The trimmed id as source or destination; an all-zero id clears the flag and sends key 0.
    void setSourceId(const DvNetUniqueId& id);
    void setDestinationId(const DvNetUniqueId& id);

    s32 mReservedPosition = -1;
    u32 mFlags = 0;
    u32 mFirstLength = 0;
    u32 mSecondLength = 0;
    u32 mSequence = 0;
    u32 mDestinationKey = 0;
    u32 mDestinationIdLength = 0;
    u8 mDestinationId[kIdBytes] = {};
    u32 mSourceKey = 0;
    u32 mSourceIdLength = 0;
    u8 mSourceId[kIdBytes] = {};
    u32 mRouteCount = 0;
    u32 mHops = 0;
    u32 mRouteEntries[kRouteEntryMax] = {};
};
