#include "engine/core/memory/allocator.h"
#include "engine/core/reflection/property_list.h"
#include "engine/network/block_pool.h"
#include "engine/network/net_clock.h"
#include "engine/network/net_packet.h"
#include "engine/network/net_stream.h"
#include "engine/network/protocol.h"
#include "engine/network/route.h"

#include <algorithm>
#include <cstring>

namespace nNetwork {

DV_DEFINE_ABSTRACT_CLASS(ProtocolStandard)
DV_DEFINE_CLASS(ProtocolStandard::Queue)

namespace {

constexpr u32 kChunkWalkMax = 256;
constexpr u32 kUnreliableMaxAgeMs = 512;
constexpr u32 kHoldUnknown = 0xFF;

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

void ProtocolStandard::Queue::resetState() {
    if (hasTable())
        clear();
    mHeadSequence = 1;
    mTailSequence = 1;
    mSendSequence = 0;
    mRecvSequence = 0;
    mAckTime = 0;
    mDropThreshold = 0;
    mRoomEstimate = 256;
    std::fill(std::begin(mPendingBytes), std::end(mPendingBytes), 0u);
    mSent = SentRun{};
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

// Assembly.

ProtocolStandard::Assembly::Result ProtocolStandard::Assembly::append(NetPacketReader* reader, u32 size,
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
    NetStreamReader in(reader->blockStream());
    if (!in.readBytes(end, size))
        return kReadFailed;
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

// Protocol.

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
    return queue.pushPair(&chunk, sizeof(Chunk), data, size);
}

void ProtocolStandard::reportRtt(s32 route, u32 ms) {
    Route* record = mpSession != nullptr ? mpSession->route(route) : nullptr;
    if (record != nullptr)
        record->addRttSample(ms);
}

bool ProtocolStandard::send(const void* data, u32 size, s32 route, u32 options, u32 kind, u32 tag) {
    if (!isValidRoute(route) || (data == nullptr && size != 0))
        return false;
    if (size > kMessageMax)
        return true;
    Queue& queue = mQueue[route];
    const bool isReliable = (options & kProtocolReliable) != 0;
    const u32 priority = options & kProtocolPriorityMask;
    if (!isReliable && priority * 1024 + 960 <= queue.mDropThreshold)
        return true;
    if (!queue.hasTable())
        return false;

    Chunk chunk;
    chunk.mFlags = static_cast<u8>((kind & kChunkKindMask) | kChunkFirstSend |
                                   (size > kChunkData ? kChunkPart : 0) | (isReliable ? kChunkReliable : 0) |
                                   ((options & kProtocolChunkFlag80) != 0 ? kChunkFlag80 : 0));
    chunk.mPriority = static_cast<u8>(priority);
    chunk.mEnqueueTick = static_cast<u32>(netTickMs());
    Chunk control = chunk;
    control.mFlags = static_cast<u8>((kind & kChunkKindMask) | kChunkReliable | kChunkFirstSend);

    if ((options & kProtocolSendTag) != 0 && isReliable) {
        u8 value[4];
        storeBigEndian(value, tag);
        control.mLength = kTagChunk;
        const bool pushed = pushChunk(queue, control, value, 4);
        ++queue.mTailSequence;
        if (!pushed)
            return false;
    }
    const u8* bytes = static_cast<const u8*>(data);
    for (u32 offset = 0; offset < size; offset += kChunkData) {
        const u32 piece = std::min(kChunkData, size - offset);
        chunk.mLength = static_cast<u8>(piece);
        const bool pushed = pushChunk(queue, chunk, bytes + offset, piece);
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
        control.mLength = kTotalChunk;
        const bool pushed = pushChunk(queue, control, value, 4);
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
    const bool resume = mResumeWrites && run.chunks > 0 && run.chunks <= chunkCount && now >= run.writtenAt &&
                        run.sendCountMin > redundancy &&
                        (run.lastSendMin > now || now - run.lastSendMin < resendDelay);
    u32 start = 0;
    if (resume) {
        ++mResumedWrites;
        start = run.chunks;
        position = run.nextSequence;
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
        if ((chunk.mFlags & kChunkReliable) == 0)
            return;
        next.sendCountMin = std::min(next.sendCountMin, chunk.mSendCount);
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
        u32 recordLength = sizeof(Chunk);
        queue.seek(static_cast<s32>(2 * index));
        const BlockQueue::Cursor record = queue.cursor();
        queue.peek(&chunk, &recordLength);
        const u32 dataLength = static_cast<u32>(std::max(queue.seek(static_cast<s32>(2 * index + 1)), 0));
        const BlockQueue::Cursor data = queue.cursor();
        const u32 age = static_cast<u32>(now) - chunk.mEnqueueTick;
        const bool isReliable = (chunk.mFlags & kChunkReliable) != 0;
        const u16 sequence = position;
        if (isReliable) {
            ++position;
            if (chunk.mSendCount > redundancy && age < static_cast<u32>(chunk.mLastAge) + resendDelay) {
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
        run.lastSendMin = std::min(run.lastSendMin, next.lastSendMin);
        run.writtenAt = std::max(run.writtenAt, now);
    } else {
        run = next;
    }

    const s32 roomAfter = static_cast<s32>(room) - static_cast<s32>(reliableBytes);
    queue.mRoomEstimate = (15 * queue.mRoomEstimate + static_cast<u32>(std::max(roomAfter, 0))) / 16;

    const bool owesAck = queue.mAckTime != 0;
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

void ProtocolStandard::receiveAcknowledgement(s32 route, u16 acknowledged, u8 hold) {
    Queue& queue = mQueue[route];
    Route* record = mpSession != nullptr ? mpSession->route(route) : nullptr;
    if (record == nullptr)
        return;
    u32 sample = 0;
    {
        port::ScopedLock guard(record->lock());
        if (static_cast<u16>(acknowledged - queue.mHeadSequence) >=
                static_cast<u16>(queue.mTailSequence - queue.mHeadSequence) ||
            queue.count() == 0)
            return;
        if (!(hold == kHoldUnknown && isBeyond(queue.mSendSequence, acknowledged, queue.mHeadSequence)))
            queue.mSendSequence = queue.mTailSequence;
        const s64 now = static_cast<s64>(netTickMs());
        u32 removedChunks = 0;
        while (queue.count() >= 2) {
            Chunk chunk;
            u32 length = sizeof(Chunk);
            queue.seek(0);
            queue.peek(&chunk, &length);
            queue.drop();
            queue.drop();
            ++removedChunks;
            if ((chunk.mFlags & kChunkReliable) != 0) {
                const u16 removed = queue.mHeadSequence++;
                if (removed == acknowledged) {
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
    }
    if (sample > 0)
        record->addRttSample(sample);
}

void ProtocolStandard::complete(s32 route, u32 kind) {
    Assembly& assembly = mAssembly[route];
    Route* record = mpSession != nullptr ? mpSession->route(route) : nullptr;
    if (assembly.mTagValue != 0 && record != nullptr && record->mMemberIndex >= 0 &&
        record->mMemberIndex < 16)
        mpSession->setMemberTag(record->mMemberIndex, assembly.mTagValue);
    deliver(kind, route, assembly.bytes(), assembly.mLength);
    assembly.discard();
}

bool ProtocolStandard::receiveChunk(s32 route, NetPacketReader* reader, u8 flags, u8 length, u16 position) {
    Queue& queue = mQueue[route];
    Assembly& assembly = mAssembly[route];
    NetStreamReader in(reader->blockStream());
    const bool isReliable = (flags & kChunkReliable) != 0;
    const u32 kind = flags & kChunkKindMask;
    const u32 dataLength =
        length == kTagChunk || length == kTotalChunk ? 4 : (length <= kChunkData ? length : 0);
    if (isReliable && queue.mAckTime == 0)
        queue.mAckTime = 1;
    if (static_cast<u16>(queue.mRecvSequence + 1) != position)
        return in.skip(dataLength);

    if (length == kTagChunk) {
        assembly.mTagValue = in.readU32();
    } else if (length == kTotalChunk) {
        const u32 total = in.readU32();
        if (in.hasError())
            return false;
        if (total == assembly.mLength && (assembly.mTag == position || assembly.mTag == 0) &&
            assembly.mLength > 0)
            complete(route, kind);
        else
            assembly.discard();
    } else if (dataLength > 0) {
        switch (assembly.append(reader, dataLength, isReliable ? 0 : position)) {
        case Assembly::kAppended:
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
            return false;
        }
    }
    if (in.hasError())
        return false;
    if (isReliable) {
        queue.mAckTime = (flags & kChunkFirstSend) != 0 ? arrivalTick(netTickMs()) : 1;
        ++queue.mRecvSequence;
    }
    return true;
}

bool ProtocolStandard::receive(s32 route, NetPacketReader* reader) {
    if (!isValidRoute(route))
        return false;
    NetStreamReader in(reader->blockStream());
    u16 position = in.readU16();
    const u16 acknowledged = in.readU16();
    const u8 hold = in.readU8();
    const u8 count = in.readU8();
    if (in.hasError())
        return false;
    receiveAcknowledgement(route, acknowledged, hold);
    for (u32 i = 0; i < count; ++i) {
        // Flags and length; a block that ends inside them is malformed either way.
        u8 head[2];
        if (!in.readBytes(head, sizeof(head)))
            return false;
        const u8 flags = head[0];
        if (!receiveChunk(route, reader, flags, head[1], position))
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
                u32 length = sizeof(Chunk);
                queue.seek(0);
                queue.peek(&chunk, &length);
                if ((chunk.mFlags & kChunkReliable) != 0 || chunk.mSendCount == 0) {
                    delay = now - chunk.mEnqueueTick;
                    break;
                }
                queue.drop();
                queue.drop();
                ++removed;
            }
            queue.forgetHeadChunks(removed);
        }
        record->noteQueueDelay(delay);
    }
}

} // namespace nNetwork
