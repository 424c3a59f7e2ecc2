#pragma once

#include "engine/core/classes/object.h"
#include "engine/core/math/random.h"
#include "engine/network/block_buffer.h"
#include "port/sys/sync.h"

class DvMemoryStream;
class NetPacketReader;
class NetPacketWriter;
struct NetChannelBlock;

namespace nNetwork {

class BlockPool;
class Route;

// What a channel protocol needs of its session: the delivery of a received message, the routes,
// the block pool and the members' tags. The session implements it; tests give a fake.
class ProtocolSession {
public:
    virtual ~ProtocolSession() = default;
    // Hands a whole message of kind 0-15 on; false when it is refused.
    virtual bool deliverLocal(u32 kind, s32 route, const u8* data, u32 size) = 0;
    // Route 0-15, null outside.
    virtual Route* route(s32 index) = 0;
    virtual BlockPool* blockPool() = 0;
    // Stores a tag value received before a message as member `member`'s "Tag".
    virtual void setMemberTag(s32 member, u32 tag) = 0;
};

// Options of a send (the low 16 bits of the transport's options word).
inline constexpr u32 kProtocolPriorityMask = 0x000F;
inline constexpr u32 kProtocolReliable = 0x0010;
inline constexpr u32 kProtocolChunkFlag80 = 0x0040;
inline constexpr u32 kProtocolSendTag = 0x0100;

inline constexpr u32 kProtocolRouteCount = 16;

// One channel's protocol: queues a route's messages, writes them into the channel's block of the
// next datagram and turns received blocks back into messages.
//
// Locks: the transport calls send holding the route's lock. write, update, receive, openRoute and
// closeRoute run on the session thread without it and take it themselves around the state they
// share with send, so a send from another thread never sees a half-changed queue.
class Protocol : public DvObject {
    DV_DECLARE_ABSTRACT_CLASS(Protocol)
public:
    Protocol(bool isSystem, bool isBroadcast) : mIsSystem(isSystem), mIsBroadcast(isBroadcast) {}
    ~Protocol() override = default;
    Protocol(const Protocol&) = delete;
    Protocol& operator=(const Protocol&) = delete;

    virtual void setSession(ProtocolSession* session) { mpSession = session; }
    virtual void update() {}
    virtual void openRoute(s32 route) { (void)route; }
    virtual void closeRoute(s32 route) { (void)route; }
    // False only when the message cannot be queued.
    virtual bool send(const void* data, u32 size, s32 route, u32 options, u32 kind, u32 tag) = 0;

    // One message for several routes: what prepareSend works out from the message alone, kept for
    // each route's sendPrepared.
    struct PreparedSend {
        const void* mpData = nullptr;
        u32 mSize = 0;
        u32 mOptions = 0;
        u32 mKind = 0;
        u32 mTag = 0;
        // The protocol's own: the enqueue tick, the chunk flags of the data and of the control
        // chunks, and a result every route gets without queuing anything (-1: none).
        u32 mTick = 0;
        u8 mFlags = 0;
        u8 mControlFlags = 0;
        s8 mVerdict = -1;
    };
    // send split in two: prepareSend once a message, holding no route lock (so it reads nothing
    // of a route), then sendPrepared under each route's lock in turn, with the same results as send
    // route after route. The defaults are exactly that.
    virtual void prepareSend(PreparedSend& prepared, const void* data, u32 size, u32 options, u32 kind,
                             u32 tag);
    virtual bool sendPrepared(const PreparedSend& prepared, s32 route) {
        return send(prepared.mpData, prepared.mSize, route, prepared.mOptions, prepared.mKind, prepared.mTag);
    }
    // Writes block data into the writer's header stream; true when it wrote any. `record` is the
    // route's record, or null.
    virtual bool write(s32 route, NetPacketWriter* writer, u32 room, Route* record) = 0;
    // Reads one block's data; `reader` spans exactly that data. False when the data is malformed
    // (a read fell short or a record passed the block's end): the rest of the datagram is not read.
    virtual bool receive(s32 route, NetPacketReader* reader) = 0;
    virtual void reserved(u32 first, u32 second) {
        (void)first;
        (void)second;
    }

    bool isSystem() const { return mIsSystem != 0; }
    bool isBroadcast() const { return mIsBroadcast != 0; }
    ProtocolSession* session() const { return mpSession; }

protected:
    // Delivers and raises the route's refusal record when the session refuses.
    void deliver(u32 kind, s32 route, const u8* data, u32 size);
    void refuseOnRoute(s32 route);

    u8 mIsSystem;
    u8 mIsBroadcast;
    ProtocolSession* mpSession = nullptr;
};

// Gives the data of `block` (read from `outer`'s block stream just before) to `protocol` through a
// reader bounded by that data, then moves `outer` past the data. False when the datagram must be
// read no further: the data passes the datagram's end or the protocol found it malformed.
bool receiveChannelBlock(Protocol& protocol, s32 route, NetPacketReader& outer, const NetChannelBlock& block);

// Small messages for every peer in one buffer, written into the broadcast datagram.
class ProtocolBroadcast : public Protocol {
    DV_DECLARE_CLASS(ProtocolBroadcast)
public:
    static constexpr u32 kBufferSize = 448;
    static constexpr u8 kLastRecord = 0x10;

    ProtocolBroadcast() : Protocol(false, true) {}

    // A message over 255 bytes, or one that does not fit, is dropped (still true).
    bool send(const void* data, u32 size, s32 route, u32 options, u32 kind, u32 tag) override;
    bool write(s32 route, NetPacketWriter* writer, u32 room, Route* record) override;
    bool receive(s32 route, NetPacketReader* reader) override;

    u32 usedLength() const { return mUsed; }

private:
    // One buffer for every route: its own lock, as sends for different routes hold different
    // route locks.
    port::CriticalSection mBufferLock;
    u8 mBuffer[kBufferSize] = {};
    u32 mUsed = 0;
    u32 mLastRecord = 0;
};

// Only the newest message of each route, unacknowledged.
class ProtocolMinimum : public Protocol {
    DV_DECLARE_CLASS(ProtocolMinimum)
public:
    static constexpr u32 kDataMax = 255;

    ProtocolMinimum() : Protocol(false, false) {}

    void closeRoute(s32 route) override;
    // False for a message over 255 bytes; otherwise replaces what is pending.
    bool send(const void* data, u32 size, s32 route, u32 options, u32 kind, u32 tag) override;
    bool write(s32 route, NetPacketWriter* writer, u32 room, Route* record) override;
    bool receive(s32 route, NetPacketReader* reader) override;

private:
    struct Slot {
        u8 mKind = 0;
        u8 mLength = 0; // 0: nothing pending
        u8 mData[kDataMax] = {};
    };
    Slot mSlots[kProtocolRouteCount];
};

// Per route a sequenced stream of chunks of at most 192 bytes: acknowledged, resent and copied
// redundantly for reliable messages, prioritised and droppable for unreliable ones. Messages of up
// to 16384 bytes.
class ProtocolStandard : public Protocol {
    DV_DECLARE_ABSTRACT_CLASS(ProtocolStandard)
public:
    static constexpr u32 kChunkData = 192;
    static constexpr u32 kMessageMax = 16384;
    static constexpr u8 kTagChunk = 0xFF;
    static constexpr u8 kTotalChunk = 0xFE;

    // Chunk flags, sent as each chunk's first byte.
    static constexpr u8 kChunkKindMask = 0x0F;
    static constexpr u8 kChunkReliable = 0x10;
    static constexpr u8 kChunkFirstSend = 0x20;
    static constexpr u8 kChunkPart = 0x40;
    static constexpr u8 kChunkFlag80 = 0x80;
    static constexpr u8 kChunkDropped = 0x10; // in the priority byte

    // A queued chunk's record; it stays in the queue, never on the wire.
    struct Chunk {
        u8 mFlags = 0;
        u8 mLength = 0; // 1-192, kTagChunk or kTotalChunk
        u8 mPriority = 0;
        u8 mSendCount = 0;
        u16 mLastAge = 0;  // ms at the last send
        u16 mFirstAge = 0; // ms at the first send
        u32 mEnqueueTick = 0;
    };
    static_assert(sizeof(Chunk) == 12);

    // One route's queue: each chunk is two messages, its record and its data.
    class Queue : public BlockQueue {
        DV_DECLARE_CLASS(Queue)
    public:
        static constexpr u32 kSlotCount = 128;

        Queue() = default;
        // Frees the chunk index.
        ~Queue() override;
        void registerProperties(DvPropertyList* list) override;
        // Empties the queue and puts every field back to its start.
        void resetState();
        bool hasTable() const { return blockMax() != 0; }
        void initTable(BlockPool* pool) { init(pool, kSlotCount, mSlots); }

        // A chunk's record as it stands in the ring and where its data lies there.
        struct IndexEntry {
            Chunk mChunk;
            u32 mDataPosition = 0; // ring position of the data's first byte
            u32 mDataLength = 0;
        };
        // Appends the chunk and its data as one pair, and its entry to the index.
        bool pushChunk(const Chunk& chunk, const void* data, u32 size);
        // Whether the index holds an entry for every chunk: it cannot when it failed to grow, and
        // is whole again once the queue has been empty.
        bool isIndexed() const { return mIndexValid; }
        // Off: the queue keeps no index and every step reads the ring (the plain form).
        void setIndexing(bool on);
        u32 indexedChunks() const { return mIndexCount; }
        // Entry `index` from the head; only while isIndexed() and index below count() / 2.
        IndexEntry& entry(u32 index) { return mpIndex[(mIndexHead + index) & (mIndexCapacity - 1)]; }
        // The record into the index and the ring both.
        void storeRecord(IndexEntry& entry, const Chunk& chunk);
        // The chunk's data into `out` (entry.mDataLength bytes).
        void copyData(const IndexEntry& entry, u8* out) const;
        // Removes the head chunk (record and data); only while isIndexed().
        void dropHeadChunk();

        u16 mHeadSequence = 1;
        u16 mTailSequence = 1;
        u16 mSendSequence = 0;
        u16 mRecvSequence = 0;
        u64 mAckTime = 0; // 0 none owed, 1 owed without timing, else the arrival tick
        u32 mDropThreshold = 0;
        u32 mRoomEstimate = 256;
        u32 mPendingBytes[16] = {};

        // What the write knows of the chunks at the head that have all been sent at least once,
        // so it can pass over them without reading their records while none can be due. The
        // times are lower bounds on the reliable ones' last sends (the enqueue tick plus the
        // recorded last-send age, in network ticks) and on their send counts: a stale bound costs
        // one walk over these chunks, never a skipped resend.
        struct SentRun {
            u32 chunks = 0;
            u16 nextSequence = 0;          // sequence position of the chunk after the run
            u8 sendCountMin = 0xFF;        // of the reliable chunks in the run
            u64 lastSendMin = ~0ull;       // ~0: no reliable chunk in the run
            u64 writtenAt = 0;             // tick of the write that last extended it
            u8 redundancy = 0;             // of the writes that made it: the copies still owed
            BlockQueue::Cursor lastRecord; // on the run's last chunk record
        };
        SentRun mSent;
        // `removed` chunks left the head.
        void forgetHeadChunks(u32 removed);

        // The sender's own timing of its resends, apart from the route's statistics: a smoothed
        // round trip from a chunk's first send to the acknowledgement that removes it (the peer's
        // hold included, since that is what a resend waits for), in eighths of a ms, and its mean
        // deviation in quarters of a ms. 0: no sample yet.
        u32 mSmoothedRtt = 0;
        u32 mRttDeviation = 0;
        // Reliable chunk sends past each chunk's first send and redundant copies: what the losses
        // cost, for a tool's report.
        u64 mResends = 0;
        // Network tick (low 32 bits) before which every reliable chunk still queued was last sent
        // early enough that the latest acknowledgement would have covered it: those are missing.
        u32 mMissingBefore = 0;
        bool mHasMissing = false;
        // The redundancy of the last write: a chunk sent more often was sent again, and its
        // acknowledgement cannot be timed.
        u8 mRedundancyUsed = 0;
        // Resend rounds of the head chunk since an acknowledgement last moved the head. No chunk's
        // resends back off further: a peer whose acknowledgements move the head is there, and
        // what it misses the link lost or reordered; the backoff is for a path gone quiet.
        u8 mStalledRounds = 0;
        // The resend delay of a chunk sent `resends` times past its redundant copies: the
        // measured round trip with its deviation, doubled for each resend up to eight times, at
        // most 1024 ms; `fallback` until the first sample.
        u32 resendDelay(u32 fallback, u32 resends) const;
        void addRoundTrip(u32 ms);

    private:
        static constexpr u32 kIndexFirstCapacity = 64;

        // Room for one more entry; false when the allocator refuses.
        bool growIndex();

        // A ring of one entry a chunk from the head, mIndexCapacity a power of two; before the
        // slots, beside the fields every write reads.
        IndexEntry* mpIndex = nullptr;
        u32 mIndexCapacity = 0;
        u32 mIndexHead = 0;
        u32 mIndexCount = 0;
        bool mIndexValid = true;
        bool mIndexEnabled = true;
        u8* mSlots[kSlotCount] = {};
    };

    // One route's message being put together.
    struct Assembly {
        enum Result { kAppended, kRefused, kTooLong, kReadFailed };

        // Takes `size` bytes at `data`, where `available` lie, onto the message; kReadFailed when
        // fewer are available. kRefused (failed or never opened) and kTooLong (it would pass 16384
        // bytes; the partial message is discarded) take nothing.
        Result append(const u8* data, u32 available, u32 size, u16 tag);
        void discard();
        const u8* bytes() const { return mpLarge != nullptr ? mpLarge : mpSmall; }

        bool mFailed = false;
        u16 mTag = 0;
        u8* mpSmall = nullptr;
        u8* mpLarge = nullptr;
        u32 mLength = 0;
        u32 mTagValue = 0;
    };

    explicit ProtocolStandard(bool isSystem, u32 redundancy = 1);
    // Frees the large buffers; the small ones go back only through closeRoute.
    ~ProtocolStandard() override;

    void registerProperties(DvPropertyList* list) override;

    void update() override;
    void openRoute(s32 route) override;
    void closeRoute(s32 route) override;
    bool send(const void* data, u32 size, s32 route, u32 options, u32 kind, u32 tag) override;
    // The chunk flags, the tick and the results that need no route, once a message.
    void prepareSend(PreparedSend& prepared, const void* data, u32 size, u32 options, u32 kind,
                     u32 tag) override;
    bool sendPrepared(const PreparedSend& prepared, s32 route) override;
    bool write(s32 route, NetPacketWriter* writer, u32 room, Route* record) override;
    bool receive(s32 route, NetPacketReader* reader) override;

    bool pushChunk(Queue& queue, const Chunk& chunk, const void* data, u32 size);
    void reportRtt(s32 route, u32 ms);

    Queue& queue(s32 route) { return mQueue[route]; }
    // Off: every write walks its queue from the head (the plain form the tests compare with).
    void setResumeWrites(bool resume) { mResumeWrites = resume; }
    // On (the default), a reliable chunk goes again after the round trip the queue measured
    // rather than after the route's figure, at once when an acknowledgement shows it missing, and
    // each resend with its redundant copies. Off: after min(RttQ3, 1024) ms, one copy a resend.
    void setMeasuredResends(bool measured) { mMeasuredResends = measured; }
    // Off: the queues keep no chunk index and read their rings (the plain form the tests compare
    // with). Set before the routes carry anything.
    void setIndexedQueues(bool indexed);
    // Writes that passed over a sent run without reading it.
    u64 resumedWrites() const { return mResumedWrites; }
    Assembly& assembly(s32 route) { return mAssembly[route]; }
    void seedRandom(u32 seed) { mRandom.seed(seed); }

    u32 mRedundancy;

private:
    struct Listed {
        Chunk mChunk;
        bool mDropped;
        BlockQueue::Cursor mRecord; // the cursor on the chunk's record
        BlockQueue::Cursor mData;   // and on its data
    };
    // A write lists at most this many chunks (written or dropped).
    static constexpr u32 kListedMax = 64;
    struct ListedSlots {
        ListedSlots() {}
        union {
            Listed entries[kListedMax];
        };
    };

    // The block's header and listed chunks straight into the writer's buffer when they fit.
    void writeIndexedBlock(Queue& queue, DvMemoryStream* stream, const Listed* listed, u32 count,
                           u16 firstSequence, u32 hold, u32 writtenCount);
    void receiveAcknowledgement(s32 route, u16 acknowledged, u8 hold);
    // A received block's bytes, read in place.
    struct BlockReader;
    // Reads one chunk; false when the block is malformed.
    bool receiveChunk(s32 route, BlockReader& in, u8 flags, u8 length, u16 position);
    void complete(s32 route, u32 kind);

    Queue mQueue[kProtocolRouteCount];
    Assembly mAssembly[kProtocolRouteCount];
    // The drop draws; one generator a protocol keeps its runs repeatable.
    XorShiftRandom mRandom;
    bool mResumeWrites = true;
    bool mMeasuredResends = true;
    u64 mResumedWrites = 0;
};

} // namespace nNetwork
