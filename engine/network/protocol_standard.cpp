#include "engine/core/memory/allocator.h"
#include "engine/core/reflection/property_list.h"
#include "engine/network/block_pool.h"
#include "engine/network/net_clock.h"
#include "engine/network/net_packet.h"
#include "engine/network/net_stream.h"
#include "engine/network/protocol.h"
#include "engine/network/route.h"
#include "engine/network/short_copy.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace nNetwork {

DV_DEFINE_ABSTRACT_CLASS(ProtocolStandard)
DV_DEFINE_CLASS(ProtocolStandard::Queue)

namespace {

constexpr u32 kChunkWalkMax = 256;
constexpr u32 kUnreliableMaxAgeMs = 512;
constexpr u32 kHoldUnknown = 0xFF;
constexpr u32 kResendDelayMaxMs = 1024;
// Below this the scheduling of the two ends, not the network, decides when an answer comes.
constexpr u32 kResendDelayMinMs = 4;
constexpr u32 kResendBackoffMax = 3;

// Sequence positions lie on a circle; "beyond" is measured from the queue's head.
bool isBeyond(u16 position, u16 other, u16 head) {
    return static_cast<u16>(position - head) > static_cast<u16>(other - head);
}

bool isValidRoute(s32 route) {
    return route >= 0 && route < static_cast<s32>(kProtocolRouteCount);
}

// 0 and 1 mean "no acknowledgement owed" and "owed without timing": an arrival tick never takes them.
u64 arrivalTick(u64 now) {
    return std::max<u64>(now, 2);
}

// With measured resends a reliable chunk goes as redundancy + 1 copies in consecutive datagrams at
// every send, the first and each resend: a lone resend that a reordered datagram overtakes is
// skipped again by the peer, and every resend after it with it. Without, only the first send has
// its copies. Whether a chunk sent `sends` times still owes a copy, and how many resends it had.
bool owesCopy(u32 sends, u32 redundancy, bool measured) {
    if (!measured || sends <= redundancy)
        return sends <= redundancy;
    return sends % (redundancy + 1) != 0;
}

u32 resendRounds(u32 sends, u32 redundancy) {
    return sends <= redundancy + 1 ? 0 : (sends - 1) / (redundancy + 1);
}

void storeBigEndian(u8* out, u32 value) {
    out[0] = static_cast<u8>(value >> 24);
    out[1] = static_cast<u8>(value >> 16);
    out[2] = static_cast<u8>(value >> 8);
    out[3] = static_cast<u8>(value);
}

} // namespace

// Queue.

void ProtocolStandard::Queue::registerProperties(DvPropertyList* list) {
    BlockQueue::registerProperties(list);
    list->append(DvProperty(this, "mHeadSequence", PropertyType::U16, 0, &mHeadSequence));
    list->append(DvProperty(this, "mTailSequence", PropertyType::U16, 0, &mTailSequence));
    list->append(DvProperty(this, "mSendSequence", PropertyType::U16, 0, &mSendSequence));
    list->append(DvProperty(this, "mRecvSequence", PropertyType::U16, 0, &mRecvSequence));
}

ProtocolStandard::Queue::~Queue() {
    // The category's allocator may have changed since the index grew.
    freeToOwner(allocatorTableEntry(kMemNetwork), mpIndex);
}

void ProtocolStandard::Queue::resetState() {
    if (hasTable())
        clear();
    mIndexHead = 0;
    mIndexCount = 0;
    mIndexValid = mIndexEnabled;
    mHeadSequence = 1;
    mTailSequence = 1;
    mSendSequence = 0;
    mRecvSequence = 0;
    mAckTime = 0;
    mDropThreshold = 0;
    mRoomEstimate = 256;
    std::fill(std::begin(mPendingBytes), std::end(mPendingBytes), 0u);
    mSent = SentRun{};
    mSmoothedRtt = 0;
    mRttDeviation = 0;
    mResends = 0;
    mMissingBefore = 0;
    mHasMissing = false;
    mRedundancyUsed = 0;
    mStalledRounds = 0;
}

u32 ProtocolStandard::Queue::resendDelay(u32 fallback, u32 resends) const {
    u32 base = fallback;
    if (mSmoothedRtt != 0)
        base = std::clamp<u32>(mSmoothedRtt / 8 + std::max<u32>(mRttDeviation, 4), kResendDelayMinMs,
                               kResendDelayMaxMs);
    return std::min(base << std::min(resends, kResendBackoffMax), std::max(base, kResendDelayMaxMs));
}

void ProtocolStandard::Queue::addRoundTrip(u32 ms) {
    const u32 sample = std::min(ms, 0xFFFFu) * 8;
    if (mSmoothedRtt == 0) {
        mSmoothedRtt = std::max(sample, 1u);
        mRttDeviation = sample / 4;
        return;
    }
    // Deviation in quarter ms from eighth-ms values: |difference| / 2.
    const u32 difference = sample > mSmoothedRtt ? sample - mSmoothedRtt : mSmoothedRtt - sample;
    mRttDeviation = (3 * mRttDeviation + difference / 2) / 4;
    mSmoothedRtt = std::max((7 * mSmoothedRtt + sample) / 8, 1u);
}

void ProtocolStandard::Queue::forgetHeadChunks(u32 removed) {
    if (removed == 0)
        return;
    if (removed >= mSent.chunks) {
        mSent = SentRun{};
        return;
    }
    // Positions in the ring stay; only the message numbers move down.
    mSent.chunks -= removed;
    mSent.lastRecord.index -= static_cast<s32>(2 * removed);
}

bool ProtocolStandard::Queue::growIndex() {
    const u32 capacity = mIndexCapacity == 0 ? kIndexFirstCapacity : 2 * mIndexCapacity;
    auto* grown = static_cast<IndexEntry*>(
        allocatorTableEntry(kMemNetwork)->allocate(capacity * sizeof(IndexEntry), alignof(IndexEntry)));
    if (grown == nullptr)
        return false;
    for (u32 i = 0; i < mIndexCount; ++i)
        grown[i] = entry(i);
    freeToOwner(allocatorTableEntry(kMemNetwork), mpIndex);
    mpIndex = grown;
    mIndexCapacity = capacity;
    mIndexHead = 0;
    return true;
}

bool ProtocolStandard::Queue::pushChunk(const Chunk& chunk, const void* data, u32 size) {
    if (!pushPair(&chunk, sizeof(Chunk), data, size))
        return false;
    if (!mIndexValid) {
        // Whole again from a queue that holds only this chunk (the count is 0 since it broke).
        if (!mIndexEnabled || count() != 2)
            return true;
        mIndexValid = true;
    }
    if (mIndexCount == mIndexCapacity && !growIndex()) {
        // The ring stays the whole truth; the sent run's place in it was never kept while indexed.
        mIndexValid = false;
        mIndexCount = 0;
        mSent = SentRun{};
        return true;
    }
    IndexEntry& added = mpIndex[(mIndexHead + mIndexCount++) & (mIndexCapacity - 1)];
    added.mChunk = chunk;
    added.mDataLength = size;
    added.mDataPosition = wrapPosition(writePosition() + span() - size);
    return true;
}

void ProtocolStandard::Queue::setIndexing(bool on) {
    mIndexEnabled = on;
    if (on)
        return;
    mIndexValid = false;
    mIndexCount = 0;
    // A run found through the index holds no place in the ring.
    mSent = SentRun{};
}

void ProtocolStandard::Queue::storeRecord(IndexEntry& entry, const Chunk& chunk) {
    entry.mChunk = chunk;
    // The record's bytes end where the data's length word begins.
    writeAt(&chunk, sizeof(Chunk), wrapPosition(entry.mDataPosition + span() - 4 - sizeof(Chunk)));
}

void ProtocolStandard::Queue::copyData(const IndexEntry& entry, u8* out) const {
    readAt(out, entry.mDataLength, entry.mDataPosition);
}

void ProtocolStandard::Queue::dropHeadChunk() {
    const u32 dataLength = entry(0).mDataLength;
    dropFront(2, 4 + sizeof(Chunk) + 4 + dataLength);
    mIndexHead = (mIndexHead + 1) & (mIndexCapacity - 1);
    --mIndexCount;
}

// Assembly.

ProtocolStandard::Assembly::Result ProtocolStandard::Assembly::append(const u8* data, u32 available, u32 size,
                                                                      u16 tag) {
    if (mFailed || mpSmall == nullptr)
        return kRefused;
    if (mLength > 0 && tag != mTag)
        discard();
    mTag = tag;
    if (mLength + size > kMessageMax) {
        discard();
        return kTooLong;
    }
    if (mpLarge == nullptr && mLength + size > BlockPool::kBlockSize) {
        mpLarge = static_cast<u8*>(allocatorTableEntry(kMemTemporary)->allocate(kMessageMax, 32));
        if (mpLarge == nullptr) {
            mFailed = true;
            return kRefused;
        }
        std::memcpy(mpLarge, mpSmall, mLength);
    }
    u8* end = (mpLarge != nullptr ? mpLarge : mpSmall) + mLength;
    if (available < size) {
        // As a short stream read leaves it: what arrived, zeros after.
        if (available > 0)
            std::memcpy(end, data, available);
        std::memset(end + available, 0, size - available);
        return kReadFailed;
    }
    copyShort(end, data, size);
    mLength += size;
    return kAppended;
}

void ProtocolStandard::Assembly::discard() {
    if (mpLarge != nullptr)
        allocatorTableEntry(kMemTemporary)->free(mpLarge);
    mpLarge = nullptr;
    mLength = 0;
    mTag = 0;
    mTagValue = 0;
}

// A block's bytes read in place: the reads and skips of a stream reader over the block stream,
// without a call through the stream for every field.
struct ProtocolStandard::BlockReader {
    explicit BlockReader(DvMemoryStream* stream)
        : mpStream(stream), mpData(stream->getBuffer()), mSize(stream->getSize()), mPosition(stream->tell()),
          mReadable(stream->isReadable()) {}
    // The stream's position where the reads ended.
    ~BlockReader() { mpStream->seek(static_cast<s32>(mPosition), DvStream::kSeekBegin); }
    BlockReader(const BlockReader&) = delete;
    BlockReader& operator=(const BlockReader&) = delete;

    // Bytes a read may take from here.
    u32 readable() const { return mReadable && mPosition < mSize ? mSize - mPosition : 0; }
    const u8* here() const { return mpData + mPosition; }
    // A short read takes what is there and zero-fills the rest; false then.
    bool readBytes(u8* out, u32 size) {
        const u32 got = std::min(size, readable());
        if (got > 0)
            std::memcpy(out, here(), got);
        mPosition += got;
        if (got == size)
            return true;
        std::memset(out + got, 0, size - got);
        return false;
    }
    bool readU32(u32* value) {
        u8 bytes[4];
        const bool whole = readBytes(bytes, 4);
        *value = (static_cast<u32>(bytes[0]) << 24) | (static_cast<u32>(bytes[1]) << 16) |
                 (static_cast<u32>(bytes[2]) << 8) | bytes[3];
        return whole;
    }
    // Too few left: to the end, false.
    bool skip(u32 size) {
        const u32 left = mPosition < mSize ? mSize - mPosition : 0;
        if (left < size) {
            mPosition = mSize;
            return false;
        }
        mPosition += size;
        return true;
    }
    void advance(u32 size) { mPosition += std::min(size, readable()); }

    DvMemoryStream* mpStream;
    const u8* mpData;
    u32 mSize;
    u32 mPosition;
    bool mReadable;
};

// Protocol.

void ProtocolStandard::setIndexedQueues(bool indexed) {
    for (Queue& queue : mQueue)
        queue.setIndexing(indexed);
}

ProtocolStandard::ProtocolStandard(bool isSystem, u32 redundancy)
    : Protocol(isSystem, false), mRedundancy(redundancy) {}

ProtocolStandard::~ProtocolStandard() {
    for (Assembly& assembly : mAssembly)
        assembly.discard();
}

void ProtocolStandard::registerProperties(DvPropertyList* list) {
    using namespace PropertyAttribute;
    list->append(DvProperty(this, "mRedundancy", PropertyType::U32, 0, &mRedundancy));
    list->append(DvProperty::makeStructural(this, PropertyType::Group, "QUEUE", Transient));
    list->append(DvProperty(this, "mQueue", PropertyType::Class, Array, &mQueue[0], kProtocolRouteCount));
    list->append(DvProperty::makeStructural(this, PropertyType::GroupEnd, "", Transient));
}

void ProtocolStandard::openRoute(s32 route) {
    if (mpSession == nullptr || !isValidRoute(route))
        return;
    BlockPool* pool = mpSession->blockPool();
    Queue& queue = mQueue[route];
    Route* record = mpSession->route(route);
    if (record != nullptr) {
        port::ScopedLock guard(record->lock());
        if (!queue.hasTable())
            queue.initTable(pool);
    } else if (!queue.hasTable()) {
        queue.initTable(pool);
    }
    Assembly& assembly = mAssembly[route];
    if (assembly.mpSmall == nullptr && pool != nullptr)
        assembly.mpSmall = pool->take();
    assembly.mFailed = false;
}

void ProtocolStandard::closeRoute(s32 route) {
    if (!isValidRoute(route))
        return;
    Route* record = mpSession != nullptr ? mpSession->route(route) : nullptr;
    if (record != nullptr) {
        port::ScopedLock guard(record->lock());
        mQueue[route].resetState();
    } else {
        mQueue[route].resetState();
    }
    Assembly& assembly = mAssembly[route];
    assembly.discard();
    if (assembly.mpSmall != nullptr && mpSession != nullptr && mpSession->blockPool() != nullptr)
        mpSession->blockPool()->give(assembly.mpSmall);
    assembly.mpSmall = nullptr;
}

bool ProtocolStandard::pushChunk(Queue& queue, const Chunk& chunk, const void* data, u32 size) {
    return queue.pushChunk(chunk, data, size);
}

void ProtocolStandard::reportRtt(s32 route, u32 ms) {
    Route* record = mpSession != nullptr ? mpSession->route(route) : nullptr;
    if (record != nullptr)
        record->addRttSample(ms);
}

bool ProtocolStandard::send(const void* data, u32 size, s32 route, u32 options, u32 kind, u32 tag) {
    PreparedSend prepared;
    prepareSend(prepared, data, size, options, kind, tag);
    return sendPrepared(prepared, route);
}

void ProtocolStandard::prepareSend(PreparedSend& prepared, const void* data, u32 size, u32 options, u32 kind,
                                   u32 tag) {
    Protocol::prepareSend(prepared, data, size, options, kind, tag);
    prepared.mVerdict = -1;
    if (data == nullptr && size != 0) {
        prepared.mVerdict = 0;
        return;
    }
    if (size > kMessageMax) {
        prepared.mVerdict = 1;
        return;
    }
    const bool isReliable = (options & kProtocolReliable) != 0;
    // Whole records, each built at once: a record stored a byte at a time and read back whole
    // stalls the copy into the queue.
    prepared.mFlags = static_cast<u8>(
        (kind & kChunkKindMask) | kChunkFirstSend | (size > kChunkData ? kChunkPart : 0) |
        (isReliable ? kChunkReliable : 0) | ((options & kProtocolChunkFlag80) != 0 ? kChunkFlag80 : 0));
    prepared.mControlFlags = static_cast<u8>((kind & kChunkKindMask) | kChunkReliable | kChunkFirstSend);
    prepared.mTick = static_cast<u32>(netTickMs());
}

bool ProtocolStandard::sendPrepared(const PreparedSend& prepared, s32 route) {
    if (!isValidRoute(route))
        return false;
    if (prepared.mVerdict >= 0)
        return prepared.mVerdict != 0;
    Queue& queue = mQueue[route];
    const u32 options = prepared.mOptions;
    const u32 size = prepared.mSize;
    const bool isReliable = (options & kProtocolReliable) != 0;
    const u32 priority = options & kProtocolPriorityMask;
    if (!isReliable && priority * 1024 + 960 <= queue.mDropThreshold)
        return true;
    if (!queue.hasTable())
        return false;

    const u8 flags = prepared.mFlags;
    const u8 controlFlags = prepared.mControlFlags;
    const u32 tick = prepared.mTick;
    const auto record = [&](u8 recordFlags, u8 length) {
        return Chunk{recordFlags, length, static_cast<u8>(priority), 0, 0, 0, tick};
    };

    if ((options & kProtocolSendTag) != 0 && isReliable) {
        u8 value[4];
        storeBigEndian(value, prepared.mTag);
        const bool pushed = queue.pushChunk(record(controlFlags, kTagChunk), value, 4);
        ++queue.mTailSequence;
        if (!pushed)
            return false;
    }
    const u8* bytes = static_cast<const u8*>(prepared.mpData);
    for (u32 offset = 0; offset < size; offset += kChunkData) {
        const u32 piece = std::min(kChunkData, size - offset);
        const bool pushed = queue.pushChunk(record(flags, static_cast<u8>(piece)), bytes + offset, piece);
        if (isReliable)
            ++queue.mTailSequence;
        else if (pushed)
            queue.mPendingBytes[priority] += piece; // only bytes really queued hold the threshold up
        if (!pushed)
            return false;
    }
    if (size > kChunkData) {
        u8 value[4];
        storeBigEndian(value, size);
        const bool pushed = queue.pushChunk(record(controlFlags, kTotalChunk), value, 4);
        ++queue.mTailSequence;
        if (!pushed)
            return false;
    }
    return true;
}

bool ProtocolStandard::write(s32 route, NetPacketWriter* writer, u32 room, Route* record) {
    if (!isValidRoute(route) || mpSession == nullptr)
        return false;
    Route* lockOwner = mpSession->route(route);
    if (lockOwner == nullptr)
        return false;
    port::ScopedLock guard(lockOwner->lock());
    Queue& queue = mQueue[route];
    const u64 now = netTickMs();

    u32 roomLeft = queue.mRoomEstimate;
    u32 threshold = kMessageMax;
    for (s32 p = 15; p >= 0; --p) {
        const u32 pending = queue.mPendingBytes[p];
        if (pending > roomLeft) {
            threshold -= static_cast<u32>(static_cast<u64>(roomLeft) * 1024 / pending);
            break;
        }
        roomLeft -= pending;
        threshold -= 1024;
    }
    queue.mDropThreshold = threshold;

    u32 resendDelay = 1024;
    u32 redundancy = 0;
    if (record != nullptr) {
        resendDelay = std::min<u32>(record->mRttHistogram.mRttQ3, 1024);
        const f32 raw = record->mSendLoss * 16.0f + static_cast<f32>(resendDelay) / 256.0f;
        const u32 level = std::max(raw > 0.0f ? static_cast<u32>(raw) : 0u, mRedundancy);
        redundancy = (level >= 1 && record->mLoad < 0.9f ? 1 : 0) +
                     (level >= 2 && record->mLoad < 0.7f ? 1 : 0) +
                     (level >= 3 && record->mLoad < 0.5f ? 1 : 0);
    }

    const s32 freeSpace = writer->freeSpace();
    if (freeSpace < 6)
        return false;
    s32 budget = freeSpace - 6;
    u32 hold = kHoldUnknown;
    if (queue.mAckTime > 1 && now - queue.mAckTime < 4064)
        hold = static_cast<u32>((now - queue.mAckTime) / 16);

    // Left unset: most writes list a few chunks, and many none.
    ListedSlots slots;
    Listed* const listed = slots.entries;
    u32 listedCount = 0;
    u32 writtenCount = 0;
    u32 reliableBytes = 0;
    u16 firstSequence = 0;
    u16 position = queue.mHeadSequence;
    const u32 chunkCount = static_cast<u32>(queue.count()) / 2;

    // The walk from the head would pass over every chunk of the sent run when none of them can be
    // due: each was sent more often than the redundancy asks, its last send is younger than the
    // resend delay, and the clock has not gone back since.
    Queue::SentRun& run = queue.mSent;
    // The measured round trip sets when an unanswered chunk goes again; the route's figure is only
    // the first guess.
    const auto delayAfter = [&](u32 resends) {
        return mMeasuredResends ? queue.resendDelay(resendDelay, resends) : resendDelay;
    };
    const u32 baseDelay = delayAfter(0);
    queue.mRedundancyUsed = static_cast<u8>(redundancy);
    // A chunk is known missing when the peer's latest acknowledgement would have covered it.
    const auto isMissing = [&](const Chunk& chunk) {
        return queue.mHasMissing &&
               static_cast<s32>(chunk.mEnqueueTick + chunk.mLastAge - queue.mMissingBefore) < 0;
    };
    // Nor when one of them may be known missing: each was sent after the latest mark, or none is.
    const bool noneMissing = !queue.mHasMissing || run.lastSendMin == ~0ull ||
                             static_cast<s32>(static_cast<u32>(run.lastSendMin) - queue.mMissingBefore) >= 0;
    const bool resume = mResumeWrites && noneMissing && run.chunks > 0 && run.chunks <= chunkCount &&
                        now >= run.writtenAt && run.redundancy == redundancy &&
                        run.sendCountMin > redundancy &&
                        (run.lastSendMin > now || now - run.lastSendMin < baseDelay);
    // The index holds every record and data place: the walk reads neither from the ring.
    const bool indexed = queue.isIndexed();
    assert(!indexed || queue.indexedChunks() == chunkCount);
    u32 start = 0;
    if (resume) {
        ++mResumedWrites;
        start = run.chunks;
        position = run.nextSequence;
        if (!indexed)
            queue.restoreCursor(run.lastRecord);
    }
    // The run as this write leaves it: what it resumed past, then every chunk left sent without a
    // gap (a break leaves its chunk unsent or as it was, and ends the walk).
    Queue::SentRun next = resume ? run : Queue::SentRun{};
    const auto extend = [&](u32 index, const Chunk& chunk, u32 age, const BlockQueue::Cursor& record) {
        next.chunks = index + 1;
        next.nextSequence = position;
        next.lastRecord = record;
        next.writtenAt = now;
        next.redundancy = static_cast<u8>(redundancy);
        if ((chunk.mFlags & kChunkReliable) == 0)
            return;
        // A chunk with copies still to go is due at the next write: no run passes over it.
        next.sendCountMin = owesCopy(chunk.mSendCount, redundancy, mMeasuredResends)
                                ? 0
                                : std::min(next.sendCountMin, chunk.mSendCount);
        const u64 lastSend = now - age + chunk.mLastAge;
        // An enqueue tick or last send ahead of the clock: no bound holds, walk next time.
        if (age > now || lastSend > now)
            next.sendCountMin = 0;
        else
            next.lastSendMin = std::min(next.lastSendMin, lastSend);
    };

    for (u32 index = start; index < chunkCount && index < kChunkWalkMax && listedCount < kListedMax;
         ++index) {
        Chunk chunk;
        u32 dataLength = 0;
        // Indexed, the record cursor's index is the chunk's and the data cursor goes unused.
        BlockQueue::Cursor record;
        BlockQueue::Cursor data;
        if (indexed) {
            const Queue::IndexEntry& entry = queue.entry(index);
            chunk = entry.mChunk;
            dataLength = entry.mDataLength;
            record.index = static_cast<s32>(index);
        } else {
            u32 recordLength = sizeof(Chunk);
            queue.seek(static_cast<s32>(2 * index));
            record = queue.cursor();
            queue.peek(&chunk, &recordLength);
            dataLength = static_cast<u32>(std::max(queue.seek(static_cast<s32>(2 * index + 1)), 0));
            data = queue.cursor();
        }
        const u32 age = static_cast<u32>(now) - chunk.mEnqueueTick;
        const bool isReliable = (chunk.mFlags & kChunkReliable) != 0;
        const u16 sequence = position;
        if (isReliable) {
            ++position;
            const u32 rounds =
                std::min<u32>(resendRounds(chunk.mSendCount, redundancy), queue.mStalledRounds);
            if (chunk.mSendCount > 0 && !owesCopy(chunk.mSendCount, redundancy, mMeasuredResends) &&
                age < static_cast<u32>(chunk.mLastAge) + delayAfter(rounds) && !isMissing(chunk)) {
                extend(index, chunk, age, record);
                continue;
            }
        } else {
            if (chunk.mSendCount != 0) {
                extend(index, chunk, age, record);
                continue;
            }
            const bool isSingle = (chunk.mFlags & kChunkPart) == 0;
            if (isSingle && ((mRandom.next() % 1024) + chunk.mPriority * 1024u <= queue.mDropThreshold ||
                             age > kUnreliableMaxAgeMs)) {
                queue.mPendingBytes[chunk.mPriority & 0x0F] -= dataLength;
                ++chunk.mSendCount;
                chunk.mPriority = kChunkDropped;
                listed[listedCount++] = Listed{chunk, true, record, data};
                extend(index, chunk, age, record);
                continue;
            }
        }
        budget -= static_cast<s32>(dataLength) + 2;
        if (budget < 0)
            break;
        if (isBeyond(sequence, queue.mSendSequence, queue.mHeadSequence))
            break;
        if (isReliable) {
            if (index == 0 && chunk.mSendCount != 0 &&
                !owesCopy(chunk.mSendCount, redundancy, mMeasuredResends) && queue.mStalledRounds < 0xFF)
                ++queue.mStalledRounds;
            queue.mSendSequence = static_cast<u16>(sequence + 1);
            reliableBytes += dataLength + 2;
        } else {
            queue.mPendingBytes[chunk.mPriority & 0x0F] -= dataLength;
            queue.mSendSequence = sequence;
        }
        chunk.mLastAge = static_cast<u16>(std::min<u32>(age, 0xFFFF));
        if (chunk.mSendCount == 0) {
            chunk.mSendCount = 1;
            chunk.mFirstAge = chunk.mLastAge;
        } else {
            if (isReliable && chunk.mSendCount > redundancy)
                ++queue.mResends;
            chunk.mSendCount = chunk.mSendCount == 255 ? 16 : static_cast<u8>(chunk.mSendCount + 1);
            chunk.mFlags = static_cast<u8>(chunk.mFlags & ~kChunkFirstSend);
        }
        if (writtenCount == 0)
            firstSequence = sequence;
        ++writtenCount;
        listed[listedCount++] = Listed{chunk, false, record, data};
        extend(index, chunk, age, record);
    }
    if (!resume && next.chunks < run.chunks) {
        // Stopped inside the old run: its later chunks are still sent, under the old bounds.
        run.sendCountMin = std::min(run.sendCountMin, next.sendCountMin);
        // Sent under another redundancy, they may owe copies under this one.
        if (run.redundancy != redundancy)
            run.sendCountMin = 0;
        run.lastSendMin = std::min(run.lastSendMin, next.lastSendMin);
        run.writtenAt = std::max(run.writtenAt, now);
    } else {
        run = next;
    }

    const s32 roomAfter = static_cast<s32>(room) - static_cast<s32>(reliableBytes);
    queue.mRoomEstimate = (15 * queue.mRoomEstimate + static_cast<u32>(std::max(roomAfter, 0))) / 16;

    const bool owesAck = queue.mAckTime != 0;
    if (indexed) {
        for (u32 i = 0; i < listedCount; ++i)
            queue.storeRecord(queue.entry(static_cast<u32>(listed[i].mRecord.index)), listed[i].mChunk);
        if (writtenCount == 0 && !owesAck)
            return false;
        writeIndexedBlock(queue, writer->headerStream(), listed, listedCount, firstSequence, hold,
                          writtenCount);
        queue.mAckTime = 0;
        return true;
    }
    NetStreamWriter out(writer->headerStream());
    if (writtenCount > 0 || owesAck) {
        out.writeU16(firstSequence);
        out.writeU16(queue.mRecvSequence);
        out.writeU8(static_cast<u8>(hold));
        out.writeU8(static_cast<u8>(writtenCount));
    }
    for (u32 i = 0; i < listedCount; ++i) {
        const Listed& entry = listed[i];
        const u32 length = sizeof(Chunk);
        // Back to where the walk found the chunk and its data: seeking an earlier index walks from
        // the head.
        queue.restoreCursor(entry.mRecord);
        queue.overwrite(&entry.mChunk, &length);
        if (entry.mDropped || (writtenCount == 0 && !owesAck))
            continue;
        // The budget kept the block within the writer's free space, so both bytes fit together.
        const u8 head[2] = {entry.mChunk.mFlags, entry.mChunk.mLength};
        out.writeBytes(head, sizeof(head));
        queue.restoreCursor(entry.mData);
        queue.streamCurrent(writer->headerStream());
    }
    if (writtenCount == 0 && !owesAck)
        return false;
    queue.mAckTime = 0;
    return true;
}

void ProtocolStandard::writeIndexedBlock(Queue& queue, DvMemoryStream* stream, const Listed* listed,
                                         u32 count, u16 firstSequence, u32 hold, u32 writtenCount) {
    u32 total = 6;
    for (u32 i = 0; i < count; ++i)
        if (!listed[i].mDropped)
            total += 2 + queue.entry(static_cast<u32>(listed[i].mRecord.index)).mDataLength;
    u8* base = stream->getBuffer();
    const u32 at = stream->tell();
    const u32 size = stream->getSize();
    if (base == nullptr || !stream->isWritable() || at > size || size - at < total) {
        // Whatever does not fit is refused as the stream refuses it, piece by piece.
        NetStreamWriter out(stream);
        out.writeU16(firstSequence);
        out.writeU16(queue.mRecvSequence);
        out.writeU8(static_cast<u8>(hold));
        out.writeU8(static_cast<u8>(writtenCount));
        for (u32 i = 0; i < count; ++i) {
            if (listed[i].mDropped)
                continue;
            const Queue::IndexEntry& entry = queue.entry(static_cast<u32>(listed[i].mRecord.index));
            const u8 head[2] = {entry.mChunk.mFlags, entry.mChunk.mLength};
            out.writeBytes(head, sizeof(head));
            queue.streamAt(stream, entry.mDataLength, entry.mDataPosition);
        }
        return;
    }
    u8* out = base + at;
    out[0] = static_cast<u8>(firstSequence >> 8);
    out[1] = static_cast<u8>(firstSequence);
    out[2] = static_cast<u8>(queue.mRecvSequence >> 8);
    out[3] = static_cast<u8>(queue.mRecvSequence);
    out[4] = static_cast<u8>(hold);
    out[5] = static_cast<u8>(writtenCount);
    out += 6;
    for (u32 i = 0; i < count; ++i) {
        if (listed[i].mDropped)
            continue;
        const Queue::IndexEntry& entry = queue.entry(static_cast<u32>(listed[i].mRecord.index));
        out[0] = entry.mChunk.mFlags;
        out[1] = entry.mChunk.mLength;
        queue.copyData(entry, out + 2);
        out += 2 + entry.mDataLength;
    }
    stream->seek(static_cast<s32>(at + total), DvStream::kSeekBegin);
}

void ProtocolStandard::receiveAcknowledgement(s32 route, u16 acknowledged, u8 hold) {
    Queue& queue = mQueue[route];
    Route* record = mpSession != nullptr ? mpSession->route(route) : nullptr;
    if (record == nullptr)
        return;
    u32 sample = 0;
    {
        port::ScopedLock guard(record->lock());
        const s64 now = static_cast<s64>(netTickMs());
        if (queue.count() == 0)
            return;
        // Everything after the acknowledged position is missing at the peer, which takes chunks only
        // in order: what was sent a round trip before this acknowledgement went out is lost, and
        // goes again at once instead of after its resend delay. An acknowledgement of the position
        // before the head says the same of the head.
        if (mMeasuredResends && queue.mSmoothedRtt != 0 &&
            (static_cast<u16>(acknowledged - queue.mHeadSequence) <
                 static_cast<u16>(queue.mTailSequence - queue.mHeadSequence) ||
             static_cast<u16>(acknowledged + 1) == queue.mHeadSequence)) {
            const u32 margin = queue.mSmoothedRtt / 8 + std::max<u32>(queue.mRttDeviation / 2, 2);
            queue.mMissingBefore = static_cast<u32>(now) - margin;
            queue.mHasMissing = true;
        }
        if (static_cast<u16>(acknowledged - queue.mHeadSequence) >=
            static_cast<u16>(queue.mTailSequence - queue.mHeadSequence))
            return;
        if (!(hold == kHoldUnknown && isBeyond(queue.mSendSequence, acknowledged, queue.mHeadSequence)))
            queue.mSendSequence = queue.mTailSequence;
        u32 removedChunks = 0;
        while (queue.count() >= 2) {
            Chunk chunk;
            if (queue.isIndexed()) {
                chunk = queue.entry(0).mChunk;
                queue.dropHeadChunk();
            } else {
                u32 length = sizeof(Chunk);
                queue.seek(0);
                queue.peek(&chunk, &length);
                queue.drop();
                queue.drop();
            }
            ++removedChunks;
            if ((chunk.mFlags & kChunkReliable) != 0) {
                const u16 removed = queue.mHeadSequence++;
                if (removed == acknowledged) {
                    // Timed from its first send when that is the send the peer answered: it was
                    // never sent past its redundant copies, or the hold is known, which the peer
                    // gives only when the chunk came in order as its first send.
                    if (mMeasuredResends && chunk.mSendCount != 0 &&
                        (chunk.mSendCount <= queue.mRedundancyUsed + 1u || hold != kHoldUnknown)) {
                        const u32 sent = chunk.mEnqueueTick + chunk.mFirstAge;
                        const s32 elapsed = static_cast<s32>(static_cast<u32>(now) - sent);
                        if (elapsed >= 0)
                            queue.addRoundTrip(static_cast<u32>(elapsed));
                    } else if (mMeasuredResends && chunk.mSendCount != 0 && queue.mSmoothedRtt == 0 &&
                               chunk.mLastAge < 0xFFFF) {
                        // Resent before any sample: the round trip is at least the time since its
                        // last send. Without a first figure no acknowledgement marks chunks
                        // missing and every resend waits the route's guess backed off, and under
                        // loss and reordering a chunk may never get through before its resend.
                        // A figure too low here is mended by the next timed sample.
                        const u32 sent = chunk.mEnqueueTick + chunk.mLastAge;
                        const s32 elapsed = static_cast<s32>(static_cast<u32>(now) - sent);
                        if (elapsed >= 0)
                            queue.addRoundTrip(static_cast<u32>(elapsed));
                    }
                    if (hold != kHoldUnknown) {
                        // Ticks are kept as their low 32 bits; so is the difference.
                        const s64 rtt = static_cast<s32>(static_cast<u32>(now) - chunk.mEnqueueTick) -
                                        static_cast<s64>(hold) * 16 - chunk.mFirstAge;
                        if (rtt > 0)
                            sample = static_cast<u32>(rtt);
                    }
                    break;
                }
            }
            if (chunk.mSendCount == 0)
                break;
        }
        queue.forgetHeadChunks(removedChunks);
        if (removedChunks > 0)
            queue.mStalledRounds = 0;
        if (queue.count() == 0)
            queue.mHasMissing = false;
    }
    if (sample > 0)
        record->addRttSample(sample);
}

void ProtocolStandard::complete(s32 route, u32 kind) {
    Assembly& assembly = mAssembly[route];
    Route* record = assembly.mTagValue != 0 && mpSession != nullptr ? mpSession->route(route) : nullptr;
    if (record != nullptr && record->mMemberIndex >= 0 && record->mMemberIndex < 16)
        mpSession->setMemberTag(record->mMemberIndex, assembly.mTagValue);
    deliver(kind, route, assembly.bytes(), assembly.mLength);
    assembly.discard();
}

bool ProtocolStandard::receiveChunk(s32 route, BlockReader& in, u8 flags, u8 length, u16 position) {
    Queue& queue = mQueue[route];
    Assembly& assembly = mAssembly[route];
    const bool isReliable = (flags & kChunkReliable) != 0;
    const u32 kind = flags & kChunkKindMask;
    const u32 dataLength =
        length == kTagChunk || length == kTotalChunk ? 4 : (length <= kChunkData ? length : 0);
    if (isReliable && queue.mAckTime == 0)
        queue.mAckTime = 1;
    if (static_cast<u16>(queue.mRecvSequence + 1) != position)
        return in.skip(dataLength);

    if (length == kTagChunk) {
        const bool whole = in.readU32(&assembly.mTagValue);
        if (!whole)
            return false;
    } else if (length == kTotalChunk) {
        u32 total = 0;
        if (!in.readU32(&total))
            return false;
        if (total == assembly.mLength && (assembly.mTag == position || assembly.mTag == 0) &&
            assembly.mLength > 0)
            complete(route, kind);
        else
            assembly.discard();
    } else if (dataLength > 0) {
        switch (assembly.append(in.here(), in.readable(), dataLength, isReliable ? 0 : position)) {
        case Assembly::kAppended:
            in.advance(dataLength);
            if ((flags & kChunkPart) == 0)
                complete(route, kind);
            break;
        case Assembly::kTooLong:
            refuseOnRoute(route);
            [[fallthrough]];
        case Assembly::kRefused:
            // Passed over, so the next chunk is read from its own place.
            if (!in.skip(dataLength))
                return false;
            break;
        case Assembly::kReadFailed:
            in.advance(dataLength);
            return false;
        }
    }
    if (isReliable) {
        queue.mAckTime = (flags & kChunkFirstSend) != 0 ? arrivalTick(netTickMs()) : 1;
        ++queue.mRecvSequence;
    }
    return true;
}

bool ProtocolStandard::receive(s32 route, NetPacketReader* reader) {
    if (!isValidRoute(route))
        return false;
    BlockReader in(reader->blockStream());
    u8 header[6];
    if (!in.readBytes(header, sizeof(header)))
        return false;
    u16 position = static_cast<u16>((header[0] << 8) | header[1]);
    const u16 acknowledged = static_cast<u16>((header[2] << 8) | header[3]);
    const u8 hold = header[4];
    const u8 count = header[5];
    receiveAcknowledgement(route, acknowledged, hold);
    for (u32 i = 0; i < count; ++i) {
        // Flags and length; a block that ends inside them is malformed either way.
        u8 head[2];
        if (!in.readBytes(head, sizeof(head)))
            return false;
        const u8 flags = head[0];
        if (!receiveChunk(route, in, flags, head[1], position))
            return false;
        if ((flags & kChunkReliable) != 0)
            ++position;
    }
    return true;
}

void ProtocolStandard::update() {
    if (mpSession == nullptr)
        return;
    const u32 now = static_cast<u32>(netTickMs());
    for (s32 route = 0; route < static_cast<s32>(kProtocolRouteCount); ++route) {
        Route* record = mpSession->route(route);
        if (record == nullptr)
            continue;
        Queue& queue = mQueue[route];
        u32 delay = 0;
        {
            port::ScopedLock guard(record->lock());
            u32 removed = 0;
            while (queue.count() >= 2) {
                Chunk chunk;
                if (queue.isIndexed()) {
                    chunk = queue.entry(0).mChunk;
                } else {
                    u32 length = sizeof(Chunk);
                    queue.seek(0);
                    queue.peek(&chunk, &length);
                }
                if ((chunk.mFlags & kChunkReliable) != 0 || chunk.mSendCount == 0) {
                    delay = now - chunk.mEnqueueTick;
                    break;
                }
                if (queue.isIndexed()) {
                    queue.dropHeadChunk();
                } else {
                    queue.drop();
                    queue.drop();
                }
                ++removed;
            }
            queue.forgetHeadChunks(removed);
        }
        record->noteQueueDelay(delay);
    }
}

} // namespace nNetwork
