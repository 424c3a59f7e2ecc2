/*
 * Hands incoming calls to one registered handler per kind, either at once or later from a queue.
 * deliver() makes that choice; a waiting call is stored as two messages, a header and then its
 * payload, in the queue of its route or, for a negative route, in the self queue. update() takes
 * the calls out again, all at once or at a smoothed rate, and runs the handlers. updateRates()
 * supplies the allowance that smoothing spends. The self queue has its own lock, which is released
 * before a handler is run from update().
 */
#include "engine/network/net_callback.h"

#include "engine/core/memory/allocator.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/network/block_pool.h"
#include "engine/network/net_clock.h"

#include <cstring>
#include <optional>

namespace nNetwork {

DV_DEFINE_CLASS(Callback)
DV_DEFINE_CLASS(Callback::Entry)
DV_DEFINE_CLASS(Callback::Queue)

namespace callback_headers {

// Byte 0 holds the kind, bytes 1 to 3 are zero and bytes 4 to 7 hold the key in native byte order.
// memcpy is used because a byte array need not be aligned for an s32.
void build(u8* header, u32 kind, s32 key) {
    header[0] = static_cast<u8>(kind);
    header[1] = header[2] = header[3] = 0;
    std::memcpy(header + 4, &key, sizeof(key));
}

s32 keyOf(const u8* header) {
    s32 key = 0;
    std::memcpy(&key, header + 4, sizeof(key));
    return key;
}

// Only headers of the self queue carry a tick, in bytes 8 to 15; deliver() adds it after build().
u64 tickOf(const u8* header) {
    u64 tick = 0;
    std::memcpy(&tick, header + 8, sizeof(tick));
    return tick;
}

// The release copy of a payload, from the temporary allocator; an empty payload needs none.
class PayloadBuffer {
public:
    explicit PayloadBuffer(u32 size)
        : mpData(size > 0 ? static_cast<u8*>(allocatorTableEntry(kMemTemporary)->allocate(size, 16))
                          : nullptr),
          mIsReady(size == 0 || mpData != nullptr) {}
    ~PayloadBuffer() {
        if (mpData != nullptr)
            allocatorTableEntry(kMemTemporary)->free(mpData);
    }
    PayloadBuffer(const PayloadBuffer&) = delete;
    PayloadBuffer& operator=(const PayloadBuffer&) = delete;
    bool ready() const { return mIsReady; }
    u8* data() const { return mpData; }

private:
    u8* mpData;
    // Tells an empty payload from a failed allocation, as mpData is null in both cases. It must
    // stay declared after mpData, whose value its initialiser reads.
    bool mIsReady;
};

} // namespace callback_headers

void Callback::Entry::registerProperties(DvPropertyList* list) {
    list->append(DvProperty(this, PropertyType::ClassRef, "Parent",
                            propertyGetter<PropertyType::ClassRef, &Entry::parent>(), nullptr));
    list->append(DvProperty(this, "mBuffering", PropertyType::Bool, 0, &mBuffering));
    list->append(DvProperty(this, "mRoute", PropertyType::Bool, 0, &mRoute));
}

void Callback::Queue::registerProperties(DvPropertyList* list) {
    BlockQueue::registerProperties(list);
    list->append(DvProperty(this, "mRate", PropertyType::F32, 0, &mRate));
    list->append(DvProperty(this, "mCall", PropertyType::F32, 0, &mCall));
}

Callback::~Callback() {
    for (u32 kind = 0; kind < kKindCount; ++kind)
        clearEntry(kind);
    for (Queue& queue : mQueue)
        queue.clear();
    // The guard ends with the destructor's body, before the members, and with them the lock, are
    // destroyed.
    port::ScopedLock guard(mSelfQueue.mLock);
    mSelfQueue.clear();
}

void Callback::registerProperties(DvPropertyList* list) {
    using namespace PropertyAttribute;
    list->append(DvProperty(this, "mBuffering", PropertyType::Bool, 0, &mBuffering));
    list->append(DvProperty(this, "mSmoothing", PropertyType::Bool, 0, &mSmoothing));
    list->append(DvProperty(this, "mSelfBuffering", PropertyType::Bool, 0, &mSelfBuffering));
    list->append(DvProperty(this, "mSelfDelay", PropertyType::U32, 0, &mSelfDelay));
    list->append(DvProperty(this, "mSelfBufferSize", PropertyType::U32, 0, &mSelfBufferSize));
    list->append(DvProperty::makeStructural(this, PropertyType::Group, "CallbackBuffer", Transient));
    list->append(DvProperty(this, "mQueue", PropertyType::Class, Array, &mQueue[0], kRouteCount));
    list->append(
        DvProperty(this, "mSelfQueue", PropertyType::Class, 0, static_cast<BlockQueue*>(&mSelfQueue)));
    list->append(DvProperty::makeStructural(this, PropertyType::GroupEnd, "", Transient));
    list->append(DvProperty::makeStructural(this, PropertyType::Group, "CallbackEntry", Transient));
    list->append(DvProperty(this, "mEntry", PropertyType::Class, Array, &mEntry[0], kKindCount));
    list->append(DvProperty::makeStructural(this, PropertyType::GroupEnd, "", Transient));
}

// Null without an owner. A queue that has no blocks yet cannot be set up then, and the call that
// needed it is refused.
BlockPool* Callback::ownerPool() const {
    return mpOwner != nullptr ? mpOwner->blockPool() : nullptr;
}

void Callback::setEntry(u32 kind, NetDelegate* target, bool buffering, bool route) {
    if (kind >= kKindCount)
        return;
    if (target != nullptr)
        target->addReference();
    Entry& entry = mEntry[kind];
    entry.mpTarget = target;
    entry.mBuffering = buffering;
    entry.mRoute = route;
}

// Gives up the reference to the handler. Calls of this kind that are already queued stay there and
// are discarded by invokeKind() when their turn comes.
void Callback::clearEntry(u32 kind) {
    if (kind >= kKindCount)
        return;
    Entry& entry = mEntry[kind];
    if (entry.mpTarget != nullptr)
        entry.mpTarget->releaseReference();
    entry.mpTarget = nullptr;
    entry.mBuffering = false;
    entry.mRoute = false;
}

void Callback::clearQueue(s32 route) {
    if (route >= 0 && route < static_cast<s32>(kRouteCount))
        mQueue[route].clear();
}

bool Callback::deliver(u32 kind, s32 route, s32 senderKey, const u8* data, u32 size) {
    if (kind >= kKindCount || route >= static_cast<s32>(kRouteCount))
        return false;
    Entry& entry = mEntry[kind];
    // A call nobody listens for counts as delivered; false is kept for bad arguments and for calls
    // that could not be queued.
    if (entry.mpTarget == nullptr)
        return true;
    // The handler gets either the route index or the sender's key, as chosen in setEntry(). A self
    // call with mRoute set gets the negative route.
    const s32 key = entry.mRoute ? route : senderKey;

    if (route < 0) {
        // A handler that accepts buffering is still called directly when self calls are neither
        // buffered nor delayed and none are waiting. If some are waiting, the new call queues
        // behind them.
        if (!entry.mBuffering || (!mSelfBuffering && mSelfDelay == 0 && mSelfQueue.count() == 0)) {
            entry.mpTarget->invoke(key, data, size);
            return true;
        }
        u8 header[kSelfHeaderSize];
        callback_headers::build(header, kind, key);
        const u64 tick = netTickMs();
        std::memcpy(header + 8, &tick, sizeof(tick));
        return pushSelf(data, size, header);
    }

    Queue& queue = mQueue[route];
    // Once a queue holds calls, later buffered calls join it, so a route's calls keep their order.
    if (!entry.mBuffering || (!mBuffering && !mSmoothing && queue.count() == 0)) {
        entry.mpTarget->invoke(key, data, size);
        return true;
    }
    // Counts only calls that take the queue path, for updateRates(); calls invoked directly above
    // do not raise the rate.
    ++queue.mCallsThisFrame;
    if (!queue.hasTable()) {
        BlockPool* pool = ownerPool();
        if (pool == nullptr)
            return false;
        queue.initTable(pool);
    }
    // The first test keeps size plus header from wrapping to a small number. Reserving for both
    // messages at once means that a header is never queued without its payload.
    if (size > 0xFFFFFFFFu - kRouteHeaderSize || !queue.reserveMessages(size + kRouteHeaderSize, 2))
        return false;
    u8 header[kRouteHeaderSize];
    callback_headers::build(header, kind, key);
    // The reserve covers both messages.
    queue.push(header, kRouteHeaderSize);
    queue.push(data, size);
    return true;
}

// Sets up the queue on first use. The lock covers the set-up, the reserve and both pushes, so
// update() cannot find a header whose payload is still to come.
bool Callback::pushSelf(const u8* data, u32 size, const u8* header) {
    port::ScopedLock guard(mSelfQueue.mLock);
    if (mSelfQueue.blockMax() == 0) {
        BlockPool* pool = ownerPool();
        if (pool == nullptr)
            return false;
        mSelfQueue.init(pool, kQueueSlots, mSelfQueue.mSlots);
    }
    if (size > 0xFFFFFFFFu - kSelfHeaderSize || !mSelfQueue.reserveMessages(size + kSelfHeaderSize, 2))
        return false;
    mSelfQueue.push(header, kSelfHeaderSize);
    mSelfQueue.push(data, size);
    return true;
}

// Message 0 is the header of the oldest call and message 1 its payload. A failed seek counts as
// length 0; popCall() checks again and refuses such a call.
u32 Callback::payloadLength(BlockQueue& queue) {
    const s32 length = queue.seek(1);
    return length > 0 ? static_cast<u32>(length) : 0;
}

// On entry *length is the room at `destination`, on return the number of bytes taken. Every
// refusal comes before the first pop, so a failed call leaves the pair in the queue whole.
bool Callback::popCall(BlockQueue& queue, u8* destination, u32* length, u8* header, u32 headerSize) {
    if (queue.count() < 2)
        return false;
    const s32 payload = queue.seek(1);
    if (payload < 0 || static_cast<u32>(payload) > *length)
        return false;
    u32 headerLength = headerSize;
    queue.pop(header, &headerLength);
    u32 payloadLength = static_cast<u32>(payload);
    queue.pop(destination, &payloadLength);
    *length = payloadLength;
    return true;
}

void Callback::invokeKind(u32 kind, s32 key, const u8* data, u32 size) {
    // A handler removed while its calls waited: they are discarded.
    NetDelegate* target = mEntry[kind % kKindCount].mpTarget;
    if (target != nullptr)
        target->invoke(key, data, size);
}

void Callback::giveBackWhenEmpty(Queue& queue) {
    // A consumed block goes back only at a reserve: an emptied queue keeps none.
    if (queue.hasTable() && queue.count() == 0)
        queue.reserve(0);
}

// The call is copied out and removed before its handler runs, so the handler may deliver to the
// same queue. The copy is freed on return, so `data` is valid for the handler only during the
// call. False means that nothing was taken.
bool Callback::releaseOne(Queue& queue) {
    const u32 length = payloadLength(queue);
    callback_headers::PayloadBuffer buffer(length);
    if (!buffer.ready())
        return false;
    u8 header[kRouteHeaderSize] = {};
    u32 got = length;
    if (!popCall(queue, buffer.data(), &got, header, kRouteHeaderSize))
        return false;
    invokeKind(header[0], callback_headers::keyOf(header), buffer.data(), got);
    return true;
}

void Callback::releaseAll() {
    for (Queue& queue : mQueue) {
        // A buffered call that a handler adds while others still wait joins the queue and is
        // released by this same loop.
        while (queue.count() > 0) {
            if (!releaseOne(queue))
                break;
        }
        giveBackWhenEmpty(queue);
    }
}

void Callback::releaseSmoothed() {
    for (Queue& queue : mQueue) {
        // mCall is the number of calls the queue may release. With 2.5 two calls go and 0.5 is
        // carried over; a release that fails costs nothing.
        while (queue.mCall >= 1.0f) {
            if (queue.count() == 0) {
                // An emptied queue forfeits what it has left.
                queue.mCall = 0.0f;
                break;
            }
            if (!releaseOne(queue))
                break;
            queue.mCall -= 1.0f;
        }
        giveBackWhenEmpty(queue);
    }
}

void Callback::update() {
    if (!mBuffering) {
        if (mSmoothing)
            releaseSmoothed();
        else
            releaseAll();
    }

    // The self queue whatever mBuffering says. The lock is held around each take, not around the
    // handler, which may send to itself again.
    for (;;) {
        u8 header[kSelfHeaderSize] = {};
        u32 length = 0;
        // Declared outside the locked block because the payload must outlive the lock, and
        // optional because its size is known only inside.
        std::optional<callback_headers::PayloadBuffer> buffer;
        {
            port::ScopedLock guard(mSelfQueue.mLock);
            if (mSelfQueue.count() < 2)
                break;
            length = payloadLength(mSelfQueue);
            // payloadLength() has just moved to message 1, so the position goes back to the header
            // before the peek.
            mSelfQueue.seek(0);
            u32 headerLength = kSelfHeaderSize;
            mSelfQueue.peek(header, &headerLength);
            // A call stamped 1000 with a delay of 50 is due from tick 1050. The first call not yet
            // due ends the loop, so later ones never overtake it.
            if (netTickMs() < callback_headers::tickOf(header) + mSelfDelay)
                break;
            buffer.emplace(length);
            if (!buffer->ready())
                break;
            popCall(mSelfQueue, buffer->data(), &length, header, kSelfHeaderSize);
        }
        invokeKind(header[0], callback_headers::keyOf(header), buffer->data(), length);
    }

    port::ScopedLock guard(mSelfQueue.mLock);
    if (mSelfBuffering || mSelfDelay != 0) {
        if (mSelfQueue.blockMax() == 0) {
            BlockPool* pool = ownerPool();
            if (pool != nullptr)
                mSelfQueue.init(pool, kQueueSlots, mSelfQueue.mSlots);
        }
        // Keeps room for mSelfBufferSize bytes attached; past the setting the difference wraps and
        // the reserve fails, changing nothing.
        mSelfQueue.reserve(mSelfBufferSize - mSelfQueue.length());
    } else {
        // Gives the blocks back once the queue is empty.
        mSelfQueue.reserve(0);
    }
}

void Callback::updateRates() {
    for (Queue& queue : mQueue) {
        // A moving average in which the newest frame weighs one sixteenth: from a rate of 0, a
        // frame with 16 queued calls gives a rate of 1.
        queue.mRate = (15.0f * queue.mRate + static_cast<f32>(queue.mCallsThisFrame)) / 16.0f;
        queue.mCallsThisFrame = 0;
        // The backlog adds to the allowance so that a queue drains even after calls stop coming.
        // count() counts messages, two per call, so 16 waiting calls add 32 / 16 = 2; with a rate
        // of 1 and nothing carried over, three calls may go.
        queue.mCall = queue.mCall + queue.mRate + static_cast<f32>(queue.count()) / 16.0f;
    }
}

} // namespace nNetwork
