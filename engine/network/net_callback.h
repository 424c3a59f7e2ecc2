#pragma once

#include "engine/core/classes/object.h"
#include "engine/network/block_buffer.h"
#include "port/sys/sync.h"

#include <atomic>
#include <type_traits>

namespace nNetwork {

class BlockPool;

// A handler of received messages: an owner and one of its member functions. Owners embed their
// record and register it with a callback, which holds a reference while it is registered.
class NetDelegate {
public:
    explicit NetDelegate(DvObject* owner) : mpOwner(owner) {}
    virtual ~NetDelegate() = default;
    NetDelegate(const NetDelegate&) = delete;
    NetDelegate& operator=(const NetDelegate&) = delete;

    // `data` is valid only during the call.
    virtual void invoke(s32 key, const u8* data, u32 size) = 0;

    DvObject* owner() const { return mpOwner; }
    // Interlocked: any thread.
    void addReference() { mReferenceCount.fetch_add(1, std::memory_order_acq_rel); }
    void releaseReference() { mReferenceCount.fetch_sub(1, std::memory_order_acq_rel); }
    u32 referenceCount() const { return mReferenceCount.load(std::memory_order_acquire); }

protected:
    // For records whose target is chosen after construction.
    void setOwner(DvObject* owner) { mpOwner = owner; }

private:
    DvObject* mpOwner;
    std::atomic<u32> mReferenceCount{0};
};

// The delegate that calls `Owner::*function`.
template <class Owner> class NetMemberDelegate final : public NetDelegate {
    static_assert(std::is_base_of_v<DvObject, Owner>);

public:
    using Function = void (Owner::*)(s32 key, const u8* data, u32 size);
    NetMemberDelegate(Owner* owner, Function function) : NetDelegate(owner), mFunction(function) {}
    void invoke(s32 key, const u8* data, u32 size) override {
        (static_cast<Owner*>(owner())->*mFunction)(key, data, size);
    }

private:
    Function mFunction;
};

// What the callback needs of its session: the pool its queues take blocks from.
class CallbackOwner {
public:
    virtual ~CallbackOwner() = default;
    // Null while the session has none.
    virtual BlockPool* blockPool() = 0;
};

// The last step of a received message: a kind (0-15) picks the handler, which gets it at once or
// from a per-route queue in a later per-frame step, all at once or at the rate calls came in.
// Calls this machine sends itself (route -1) may wait a fixed delay. Everything is off by default:
// every call is delivered inside deliver.
//
// Delivery, update and updateRates run on the session thread; self-sent calls may be stored from
// any thread (the self queue has a lock). The route queues have none.
class Callback : public DvObject {
    DV_DECLARE_CLASS(Callback)
public:
    static constexpr u32 kKindCount = 16;
    static constexpr u32 kRouteCount = 16;
    static constexpr u32 kQueueSlots = 32;
    // Each queued call is a header message and a payload message.
    static constexpr u32 kRouteHeaderSize = 8; // kind in byte 0, s32 key in 4-7
    static constexpr u32 kSelfHeaderSize = 16; // and the u64 send tick in 8-15

    // The handler of one kind.
    class Entry : public DvObject {
        DV_DECLARE_CLASS(Entry)
    public:
        void registerProperties(DvPropertyList* list) override;
        // The target's owner, or null ("Parent").
        DvObject* parent() const { return mpTarget != nullptr ? mpTarget->owner() : nullptr; }

        NetDelegate* mpTarget = nullptr;
        bool mBuffering = false; // calls of this kind may be queued
        bool mRoute = false;     // the key is the route index, not the sender key
    };

    // The buffered calls of one route.
    class Queue : public BlockQueue {
        DV_DECLARE_CLASS(Queue)
    public:
        void registerProperties(DvPropertyList* list) override;
        bool hasTable() const { return blockMax() != 0; }
        void initTable(BlockPool* pool) { init(pool, kQueueSlots, mSlots); }

        u32 mCallsThisFrame = 0; // since the last rate update
        f32 mRate = 1.0f;        // smoothed calls a frame
        f32 mCall = 1.0f;        // calls that may still be released

    private:
        u8* mSlots[kQueueSlots] = {};
    };

    Callback() = default;
    // Clears every entry and gives every queue's blocks back.
    ~Callback() override;
    Callback(const Callback&) = delete;
    Callback& operator=(const Callback&) = delete;

    void registerProperties(DvPropertyList* list) override;

    void setOwner(CallbackOwner* owner) { mpOwner = owner; }

    // Binds a kind to a handler (taking a reference) with its two flags. The previous target is not
    // released: registering a kind twice keeps the last.
    void setEntry(u32 kind, NetDelegate* target, bool buffering, bool route);
    // Releases the kind's reference and clears it.
    void clearEntry(u32 kind);
    // Drops every call queued for the route.
    void clearQueue(s32 route);

    // A received call: kind below 16, route -1 (self) to 15. True when delivered, queued or dropped
    // for want of a handler; false when a queue could not take it (the call is lost).
    bool deliver(u32 kind, s32 route, s32 senderKey, const u8* data, u32 size);
    // The per-frame release, first in the session's step.
    void update();
    // The per-frame rate update, last in the session's step.
    void updateRates();

    const Entry& entry(u32 kind) const { return mEntry[kind]; }
    const Queue& queue(s32 route) const { return mQueue[route]; }
    const BlockQueue& selfQueue() const { return mSelfQueue; }

    // Settings, from the property list (saved settings or tools).
    bool mBuffering = false;     // queue buffered kinds and release none
    bool mSmoothing = false;     // queue buffered kinds and release them at the smoothed rate
    bool mSelfBuffering = false; // queue self-sent calls of buffered kinds until the next update
    u32 mSelfDelay = 0;          // ms a self-sent call of a buffered kind waits
    u32 mSelfBufferSize = 512;   // bytes of self queue kept ready while self buffering or delay is on

private:
    // The self-sent calls: stored from any thread under mLock.
    class SelfQueue : public BlockQueue {
    public:
        u8* mSlots[kQueueSlots] = {};
        port::CriticalSection mLock; // guards the queue's contents and its binding to the pool
    };

    BlockPool* ownerPool() const;
    bool pushSelf(const u8* data, u32 size, const u8* header);
    void releaseAll();
    void releaseSmoothed();
    bool releaseOne(Queue& queue);
    static void giveBackWhenEmpty(Queue& queue);
    // Takes the first call out: its header (headerSize bytes) and payload (at most *length bytes;
    // *length becomes its size). False, and nothing taken, when the queue holds no whole call or the
    // payload is longer than *length.
    static bool popCall(BlockQueue& queue, u8* destination, u32* length, u8* header, u32 headerSize);
    // The queued call's payload length; the call is whole.
    static u32 payloadLength(BlockQueue& queue);
    void invokeKind(u32 kind, s32 key, const u8* data, u32 size);

    CallbackOwner* mpOwner = nullptr;
    Entry mEntry[kKindCount];
    Queue mQueue[kRouteCount];
    SelfQueue mSelfQueue;
};

} // namespace nNetwork
