/*
 * Sends payloads through Callback::deliver and checks when, with which key and in what order the
 * handlers get them. The kind picks the registered handler, and the route picks the queue, with -1
 * meaning a call to this machine itself. A call either runs the handler inside deliver or is
 * stored in blocks from the owner's pool until update releases it; updateRates then prepares how
 * many calls the next smoothed release may give. The fixture joins these two steps in one frame,
 * and a pool with all its blocks back shows that no queue holds on to memory.
 */
#include "engine/network/net_callback.h"

#include "engine/core/memory/allocator.h"
#include "engine/core/reflection/property_list.h"
#include "engine/network/block_pool.h"
#include "engine/network/net_clock.h"
#include "engine/network/tests/net_test_bytes.h"
#include "engine/network/tests/protocol_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using nNetwork::BlockPool;
using nNetwork::Callback;
using nNetwork::NetMemberDelegate;

namespace net_callback_test {

using Bytes = std::vector<u8>;

// One handler call. The payload is copied so it can still be compared after the handler has
// returned, and the tick is the clock at the time of the call.
struct Call {
    s32 key;
    Bytes bytes;
    u64 tick;
};

// A handler owner that records its calls.
class Recorder : public DvObject {
public:
    void onCall(s32 key, const u8* data, u32 size) {
        lastData = data;
        // Stored before the hook runs, so a call caused by the hook comes later in the list.
        calls.push_back(Call{key, Bytes(data, data + size), netTickMs()});
        if (hook)
            hook(key, data, size);
    }
    std::vector<Call> calls;
    const u8* lastData = nullptr;
    std::function<void(s32, const u8*, u32)> hook;
};

// A session's callback over a pool of its own, with one recording handler a kind.
struct CallbackFixture : nNetwork::CallbackOwner {
    // Makes a handler for each of the 16 kinds but registers none; a kind stays without a handler
    // until bind is called. A test that needs to run the pool dry passes a small size.
    explicit CallbackFixture(u32 poolBytes = 1u << 18) {
        pool.create(staticDefaultAllocator(), poolBytes);
        for (u32 kind = 0; kind < 16; ++kind)
            delegates[kind] =
                std::make_unique<NetMemberDelegate<Recorder>>(&recorders[kind], &Recorder::onCall);
        callback.setOwner(this);
    }
    BlockPool* blockPool() override { return &pool; }

    // With the last argument set, the handler's key is the route index and not the sender's key.
    void bind(u32 kind, bool buffering, bool route = false) {
        callback.setEntry(kind, delegates[kind].get(), buffering, route);
    }
    // Hands over the vector's own memory, so a test can compare addresses to see whether a call
    // was delivered without a copy.
    bool send(u32 kind, s32 route, s32 key, const Bytes& bytes) {
        return callback.deliver(kind, route, key, bytes.data(), static_cast<u32>(bytes.size()));
    }
    // The session's delivery step.
    void frame() {
        // The release comes first and uses the allowance left by the previous frame; the rates are
        // then brought up to date for the next one.
        callback.update();
        callback.updateRates();
    }
    bool poolWhole() const { return pool.freeCount() == pool.blockCount(); }
    std::vector<Bytes> received(u32 kind) const {
        std::vector<Bytes> out;
        for (const Call& call : recorders[kind].calls)
            out.push_back(call.bytes);
        return out;
    }

    protocol_test::NetworkTime time; // first: the clock is the test's until the end
    BlockPool pool;
    Recorder recorders[16];
    std::unique_ptr<NetMemberDelegate<Recorder>> delegates[16];
    Callback callback; // last: gives its blocks back and drops its references first
};

// The same n must give the same bytes each time, as tests build the expected payload again instead
// of keeping it. The first argument runs from 5 to 44 and starts over at n = 40, while the second
// is n itself.
Bytes message(u32 n) {
    return net_test::pattern(5 + n % 40, n);
}

// Replaces the temporary allocator for a scope.
class TemporaryAllocatorSwap {
public:
    // The old entry is saved in the initialiser, before the body overwrites it. Copies are ruled
    // out because a second destructor would write the entry back again, perhaps over a later one.
    explicit TemporaryAllocatorSwap(DvAllocator* replacement) : mpSaved(allocatorTableEntry(kMemTemporary)) {
        setAllocatorTableEntry(kMemTemporary, replacement);
    }
    ~TemporaryAllocatorSwap() { setAllocatorTableEntry(kMemTemporary, mpSaved); }
    TemporaryAllocatorSwap(const TemporaryAllocatorSwap&) = delete;
    TemporaryAllocatorSwap& operator=(const TemporaryAllocatorSwap&) = delete;

private:
    DvAllocator* mpSaved;
};

// Fails each allocation. Its free ignores the pointer, so nothing taken from another allocator
// should be given back while this one is installed.
class RefusingAllocator final : public DvAllocator {
public:
    void* allocateEx(u32, u32, u32, u32) override { return nullptr; }
    void* allocateObject(u32, u32, u32) override { return nullptr; }
    void* allocate(u32, u32) override { return nullptr; }
    void free(void*) override {}
    u32 getSize(void*) override { return 0; }
};

} // namespace net_callback_test

using namespace net_callback_test;

TEST(CallbackDefaults, EveryCallIsDeliveredInsideDeliverAndNoQueueTakesABlock) {
    CallbackFixture f;
    // Kind 0 is registered as one that may be buffered, but the callback's own switches are off by
    // default, and both are needed before a call waits.
    f.bind(0, true);
    f.bind(1, false, true);
    f.bind(3, false);
    u32 sent = 0;
    for (s32 route : {-1, 0, 5, 15}) {
        for (u32 kind : {0u, 1u, 3u}) {
            SCOPED_TRACE(testing::Message() << "route " << route << " kind " << kind);
            const Bytes bytes = message(sent++);
            const size_t before = f.recorders[kind].calls.size();
            ASSERT_TRUE(f.send(kind, route, 7, bytes));
            ASSERT_EQ(f.recorders[kind].calls.size(), before + 1);
            EXPECT_EQ(f.recorders[kind].calls.back().bytes, bytes);
            // Delivered from the caller's bytes, not a copy.
            EXPECT_EQ(f.recorders[kind].lastData, bytes.data());
            EXPECT_TRUE(f.poolWhole());
        }
    }
    f.frame();
    EXPECT_TRUE(f.poolWhole());
    // Four routes by three kinds make 12 sends. The sum shows that the frame did not deliver any
    // of them a second time.
    EXPECT_EQ(f.recorders[0].calls.size() + f.recorders[1].calls.size() + f.recorders[3].calls.size(), sent);
}

TEST(CallbackEntries, TheKeyIsTheRouteIndexOrTheSenderKey) {
    struct Case {
        bool routeKey;
        s32 route;
        s32 sender;
        s32 expected;
    };
    // With the route key a call to oneself gives -1 even though the sender's key is 9; without it
    // the route has no influence on the key.
    const Case cases[] = {
        {true, 5, 9, 5}, {true, -1, 9, -1}, {true, 0, 3, 0}, {false, 5, 9, 9}, {false, -1, 2, 2}};
    for (const Case& c : cases) {
        for (bool queued : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << "route " << c.route << (c.routeKey ? " route key" : " sender key")
                         << (queued ? " queued" : " direct"));
            CallbackFixture f;
            f.bind(2, true, c.routeKey);
            // Two switches, because calls on a route and calls to oneself wait in different
            // queues. The key has to come through the queue unchanged, so both ways are compared
            // with the same expected value.
            f.callback.mBuffering = queued;
            f.callback.mSelfBuffering = queued;
            ASSERT_TRUE(f.send(2, c.route, c.sender, message(1)));
            f.callback.mBuffering = false;
            f.callback.mSelfBuffering = false;
            f.frame();
            ASSERT_EQ(f.recorders[2].calls.size(), 1u);
            EXPECT_EQ(f.recorders[2].calls[0].key, c.expected);
        }
    }
}

TEST(CallbackEntries, ReferencesAndUnboundKinds) {
    CallbackFixture f;
    // No handler: dropped, reported as delivered.
    EXPECT_TRUE(f.send(7, 3, 1, message(0)));
    EXPECT_TRUE(f.send(7, -1, 1, message(0)));
    EXPECT_TRUE(f.recorders[7].calls.empty());

    f.bind(4, false);
    // Registering takes one reference; the fixture's own unique_ptr is not counted.
    EXPECT_EQ(f.delegates[4]->referenceCount(), 1u);
    EXPECT_EQ(f.callback.entry(4).parent(), &f.recorders[4]);
    // Registered again: the last one serves; the first keeps its reference.
    f.callback.setEntry(4, f.delegates[5].get(), false, false);
    EXPECT_TRUE(f.send(4, 2, 1, message(1)));
    EXPECT_TRUE(f.recorders[4].calls.empty());
    EXPECT_EQ(f.recorders[5].calls.size(), 1u);
    EXPECT_EQ(f.delegates[4]->referenceCount(), 1u);
    EXPECT_EQ(f.delegates[5]->referenceCount(), 1u);

    f.callback.clearEntry(4);
    // The count can fall to 0 without the handler going away, since the fixture still owns it.
    EXPECT_EQ(f.delegates[5]->referenceCount(), 0u);
    EXPECT_EQ(f.callback.entry(4).parent(), nullptr);
    EXPECT_FALSE(f.callback.entry(4).mBuffering);
    EXPECT_TRUE(f.send(4, 2, 1, message(2)));
    EXPECT_EQ(f.recorders[5].calls.size(), 1u);
}

TEST(CallbackBuffering, HeldCallsWaitThenComeOutInArrivalOrder) {
    CallbackFixture f;
    f.bind(0, true);
    f.bind(3, false);
    f.callback.mBuffering = true;
    std::vector<Bytes> route2;
    std::vector<Bytes> route5;
    for (u32 n = 0; n < 12; ++n) {
        const Bytes bytes = message(n);
        // Calls 0, 3, 6 and 9 go to route 2 and the other eight to route 5, so the arrivals of the
        // two routes are interleaved.
        ASSERT_TRUE(f.send(0, n % 3 == 0 ? 2 : 5, 1, bytes));
        (n % 3 == 0 ? route2 : route5).push_back(bytes);
    }
    for (int frame = 0; frame < 3; ++frame)
        f.frame();
    EXPECT_TRUE(f.recorders[0].calls.empty());
    // Each held call adds two to the count: eight calls on route 5 give 16.
    EXPECT_EQ(f.callback.queue(5).count(), 16);

    // A kind without buffering passes route 5's queue.
    ASSERT_TRUE(f.send(3, 5, 1, message(100)));
    EXPECT_EQ(f.received(3), (std::vector<Bytes>{message(100)}));

    // Switched off: a buffered call still joins the waiting queue behind the others.
    f.callback.mBuffering = false;
    // Delivered at once, this call would overtake the eight older ones on its route, so it has to
    // wait even though buffering is now off.
    ASSERT_TRUE(f.send(0, 5, 1, message(50)));
    route5.push_back(message(50));
    EXPECT_TRUE(f.recorders[0].calls.empty());
    f.frame();
    // Order is kept within a route, not across routes: the release empties route 2 completely
    // before route 5, despite the mixed arrival.
    std::vector<Bytes> expected = route2;
    expected.insert(expected.end(), route5.begin(), route5.end());
    EXPECT_EQ(f.received(0), expected);
    EXPECT_TRUE(f.poolWhole());
}

TEST(CallbackSmoothing, TheRateFollowsTheArrivalsAndEachFrameReleasesTheWholeCalls) {
    CallbackFixture f;
    f.bind(0, true);
    f.callback.mSmoothing = true;
    // Worked by hand: a frame releases floor(mCall); then mRate = (15 mRate + 3) / 16 and
    // mCall += mRate + waiting messages / 16.
    const u32 releasedByHand[] = {1, 1, 2, 2};
    u32 next = 0;
    std::vector<Bytes> sent;
    size_t delivered = 0;
    for (u32 frame = 0; frame < 400; ++frame) {
        for (int k = 0; k < 3; ++k) {
            sent.push_back(message(next++));
            ASSERT_TRUE(f.send(0, 6, 1, sent.back()));
        }
        const f32 rateBefore = f.callback.queue(6).mRate;
        f.frame();
        const size_t now = f.recorders[0].calls.size();
        if (frame < std::size(releasedByHand)) {
            EXPECT_EQ(now - delivered, releasedByHand[frame]) << frame;
        }
        delivered = now;
        // A sixteenth of the gap to 3, every frame.
        EXPECT_NEAR(f.callback.queue(6).mRate, rateBefore + (3.0f - rateBefore) / 16.0f, 1e-5f) << frame;
        // The same step in closed form: the gap to 3 begins at 2 and shrinks by 15/16 a frame, so
        // frame 0 gives 3 - 1.875 = 1.125. Checking both forms catches an error that builds up
        // slowly.
        EXPECT_NEAR(f.callback.queue(6).mRate, 3.0 - 2.0 * std::pow(15.0 / 16.0, frame + 1), 1e-4) << frame;
    }
    // Settled: as many out as in, with a small backlog, in order.
    EXPECT_LE(sent.size() - delivered, 40u);
    const std::vector<Bytes> got = f.received(0);
    // Compares only as many calls as came out, so the delivered ones must be the beginning of what
    // was sent; the backlog is not looked at.
    EXPECT_TRUE(std::equal(got.begin(), got.end(), sent.begin()));
}

TEST(CallbackSmoothing, AQueueEmptiedDuringTheReleaseForfeitsItsCalls) {
    CallbackFixture f;
    f.bind(0, true);
    f.callback.mBuffering = true;
    ASSERT_TRUE(f.send(0, 9, 1, message(0)));
    // Held: mCall grows by mRate and the backlog every frame.
    for (int frame = 0; frame < 3; ++frame)
        f.frame();
    // The allowance is now above two calls while only one is waiting.
    EXPECT_GT(f.callback.queue(9).mCall, 2.0f);
    f.callback.mBuffering = false;
    f.callback.mSmoothing = true;
    f.callback.update();
    EXPECT_EQ(f.recorders[0].calls.size(), 1u);
    // What is left of the allowance is dropped when the queue runs empty. If it were kept, a quiet
    // time would be followed by a burst that smoothing is meant to even out.
    EXPECT_EQ(f.callback.queue(9).mCall, 0.0f);
    EXPECT_TRUE(f.poolWhole());
}

TEST(CallbackSelf, ADelayedSelfCallComesInTheFirstStepItsMillisecondsAfterSending) {
    CallbackFixture f;
    f.bind(0, true);
    f.bind(1, false);
    // The delay alone is enough to make self calls wait; self buffering stays off.
    f.callback.mSelfDelay = 100;
    struct Sent {
        u64 tick;
        Bytes bytes;
    };
    std::vector<Sent> sent;
    for (u32 step = 0; step < 20; ++step) {
        // The first three calls are sent at time 0 and the next three at 48. Frames come every 16
        // ms, so the first group is due at 100 and comes out at 112, and the second is due at 148
        // and comes out at 160, well within the 20 steps.
        if (step == 0 || step == 3) {
            for (u32 k = 0; k < 3; ++k) {
                sent.push_back(Sent{netTickMs(), message(step * 10 + k)});
                ASSERT_TRUE(f.send(0, -1, 4, sent.back().bytes));
            }
        }
        f.frame();
        f.time.advance(16);
    }
    // A kind without buffering is not delayed.
    ASSERT_TRUE(f.send(1, -1, 4, message(99)));
    EXPECT_EQ(f.recorders[1].calls.size(), 1u);

    const std::vector<Call>& calls = f.recorders[0].calls;
    ASSERT_EQ(calls.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].bytes, sent[i].bytes);
        EXPECT_GE(calls[i].tick, sent[i].tick + 100);
        // The upper limit is one step of 16 ms: a call may wait for the next frame after it falls
        // due, but not for a second one.
        EXPECT_LT(calls[i].tick, sent[i].tick + 100 + 16);
        EXPECT_EQ(calls[i].key, 4);
    }
    EXPECT_EQ(f.callback.selfQueue().count(), 0);
}

TEST(CallbackSelf, SelfBufferingHoldsUntilTheNextStepAndKeepsItsRoomReady) {
    CallbackFixture f;
    f.bind(0, true);
    f.callback.mSelfBuffering = true;
    f.callback.mSelfBufferSize = 5000;
    for (u32 n = 0; n < 3; ++n)
        ASSERT_TRUE(f.send(0, -1, 1, message(n)));
    EXPECT_TRUE(f.recorders[0].calls.empty());
    // Self buffering is still on here. Unlike buffering on a route, it holds calls only until the
    // next update and not until it is switched off.
    f.frame();
    EXPECT_EQ(f.received(0), (std::vector<Bytes>{message(0), message(1), message(2)}));
    const u32 held = f.callback.selfQueue().heldBlocks();
    // The room asked for is rounded up to whole blocks and stays with the queue after the calls
    // are gone, so the pool is short by exactly that many.
    EXPECT_GE(held * BlockPool::kBlockSize, 5000u);
    EXPECT_EQ(f.pool.freeCount(), f.pool.blockCount() - held);

    f.callback.mSelfBuffering = false;
    // With the switch off, the next frame gives the reserved blocks back as well.
    f.frame();
    EXPECT_TRUE(f.poolWhole());
}

TEST(CallbackSelf, AHandlerMaySendToItselfDuringTheRelease) {
    CallbackFixture f;
    f.bind(0, true);
    f.callback.mSelfBuffering = true;
    bool resent = false;
    f.recorders[0].hook = [&](s32, const u8*, u32) {
        // Without this check each released call would send another, and the release would go on
        // finding new work.
        if (!resent) {
            resent = true;
            EXPECT_TRUE(f.send(0, -1, 1, message(8)));
        }
    };
    ASSERT_TRUE(f.send(0, -1, 1, message(7)));
    f.callback.update();
    // The call sent from inside the handler comes out in the same update, after the one that
    // caused it.
    EXPECT_EQ(f.received(0), (std::vector<Bytes>{message(7), message(8)}));
}

TEST(CallbackSelf, SeveralThreadsStoreSelfCallsAtOnce) {
    CallbackFixture f;
    f.bind(0, true);
    f.callback.mSelfBuffering = true;
    constexpr u32 kThreads = 4;
    constexpr u32 kCalls = 300;
    std::atomic<u32> finished{0};
    std::vector<std::thread> threads;
    for (u32 t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (u32 n = 0; n < kCalls; ++n) {
                // The second byte wraps, since n goes up to 299: call 256 carries 0 again. The
                // check below cuts its own counter down in the same way.
                const u8 bytes[2] = {static_cast<u8>(t), static_cast<u8>(n)};
                // A full queue refuses; the release makes room again.
                while (!f.callback.deliver(0, -1, static_cast<s32>(t), bytes, 2))
                    std::this_thread::yield();
            }
            finished.fetch_add(1);
        });
    }
    // The release has to run while the threads are still sending, because a thread that meets a
    // full queue keeps trying until there is room. Handlers run only on this thread, so the
    // recorder needs no lock.
    while (finished.load() < kThreads)
        f.callback.update();
    for (std::thread& thread : threads)
        thread.join();
    // Takes out calls that were stored after the last round of the loop; after the joins no more
    // can arrive.
    f.callback.update();

    // An exact total of 1200 shows both lost and repeated calls.
    ASSERT_EQ(f.recorders[0].calls.size(), kThreads * kCalls);
    u32 nextOf[kThreads] = {};
    for (const Call& call : f.recorders[0].calls) {
        ASSERT_EQ(call.bytes.size(), 2u);
        const u32 t = call.bytes[0];
        ASSERT_LT(t, kThreads);
        EXPECT_EQ(call.key, static_cast<s32>(t));
        // Order is expected only among the calls of one thread; how the threads mix is left open.
        EXPECT_EQ(call.bytes[1], static_cast<u8>(nextOf[t]++));
    }
}

TEST(CallbackFailures, AFullPoolLosesTheCallButCountsIt) {
    CallbackFixture f(8192);
    f.bind(0, true);
    f.callback.mBuffering = true;
    std::vector<u8*> taken;
    // Takes every block, so any queue that needs one must fail.
    while (u8* block = f.pool.take())
        taken.push_back(block);
    EXPECT_FALSE(f.send(0, 3, 1, message(0)));
    EXPECT_FALSE(f.send(0, 3, 1, message(1)));
    f.callback.mSelfBuffering = true;
    EXPECT_FALSE(f.send(0, -1, 1, message(2)));
    f.callback.updateRates();
    // Both refused calls on route 3 still count as arrivals: (15 * 1 + 2) / 16 = 17 / 16.
    EXPECT_FLOAT_EQ(f.callback.queue(3).mRate, 17.0f / 16.0f);
    // The blocks go back before the frame, so the empty result below means the calls are gone and
    // not merely still waiting for memory.
    for (u8* block : taken)
        f.pool.give(block);
    f.callback.mBuffering = false;
    f.callback.mSelfBuffering = false;
    f.frame();
    EXPECT_TRUE(f.recorders[0].calls.empty());

    // A callback without an owner has no pool for its queues.
    Callback orphan;
    NetMemberDelegate<Recorder> delegate(&f.recorders[1], &Recorder::onCall);
    orphan.setEntry(0, &delegate, true, false);
    orphan.mBuffering = true;
    // The delay forces the self call into a queue as well, so both kinds of send need the pool
    // that is not there.
    orphan.mSelfDelay = 10;
    const Bytes bytes = message(3);
    EXPECT_FALSE(orphan.deliver(0, 2, 1, bytes.data(), static_cast<u32>(bytes.size())));
    EXPECT_FALSE(orphan.deliver(0, -1, 1, bytes.data(), static_cast<u32>(bytes.size())));
    // The delegate is declared after the callback and is destroyed first, so the entry must let go
    // of it here.
    orphan.clearEntry(0);
}

TEST(CallbackFailures, WithoutAPayloadBufferTheCallsStayQueued) {
    CallbackFixture f;
    f.bind(0, true);
    f.callback.mBuffering = true;
    f.callback.mSelfBuffering = true;
    ASSERT_TRUE(f.send(0, 4, 1, message(0)));
    ASSERT_TRUE(f.send(0, -1, 1, message(1)));
    f.callback.mBuffering = false;
    {
        // The swap is declared after the allocator and ends first, so the table entry is restored
        // before the refusing allocator goes out of scope.
        RefusingAllocator refusing;
        TemporaryAllocatorSwap swap(&refusing);
        f.callback.update();
    }
    EXPECT_TRUE(f.recorders[0].calls.empty());
    // Two messages make up one call, so each queue still holds its call complete and the next
    // update can deliver it.
    EXPECT_EQ(f.callback.queue(4).count(), 2);
    EXPECT_EQ(f.callback.selfQueue().count(), 2);
    f.callback.update();
    EXPECT_EQ(f.received(0), (std::vector<Bytes>{message(0), message(1)}));
}

TEST(CallbackFailures, WaitingCallsOfARemovedHandlerOrAClearedQueueAreDiscarded) {
    CallbackFixture f;
    f.bind(0, true);
    f.bind(2, true);
    f.callback.mBuffering = true;
    for (u32 n = 0; n < 3; ++n) {
        ASSERT_TRUE(f.send(0, 1, 1, message(n)));
        ASSERT_TRUE(f.send(2, 4, 1, message(n)));
    }
    // Two ways to lose waiting calls: the handler of kind 0 is removed while its calls stay on
    // route 1, and the queue of route 4 is emptied while its handler stays registered.
    f.callback.clearEntry(0);
    f.callback.clearQueue(4);
    EXPECT_EQ(f.callback.queue(4).count(), 0);
    f.callback.mBuffering = false;
    f.frame();
    // The handler is registered again after a frame without one. Had the calls been kept for it,
    // they would come out in the next frame.
    f.bind(0, true);
    f.frame();
    EXPECT_TRUE(f.recorders[0].calls.empty());
    EXPECT_TRUE(f.recorders[2].calls.empty());
    EXPECT_EQ(f.callback.queue(1).count(), 0);
    EXPECT_TRUE(f.poolWhole());
}

TEST(CallbackProperties, TheSettingsComeFromThePropertyList) {
    CallbackFixture f;
    DvPropertyList list;
    f.callback.registerProperties(&list);
    struct Expected {
        const char* name;
        PropertyType type;
        u32 count;
    };
    // The order is part of the check, as entries are compared by index. A count of 0 here means
    // that the count is not compared.
    const Expected expected[] = {
        {"mBuffering", PropertyType::Bool, 0},     {"mSmoothing", PropertyType::Bool, 0},
        {"mSelfBuffering", PropertyType::Bool, 0}, {"mSelfDelay", PropertyType::U32, 0},
        {"mSelfBufferSize", PropertyType::U32, 0}, {"CallbackBuffer", PropertyType::Group, 0},
        {"mQueue", PropertyType::Class, 16},       {"mSelfQueue", PropertyType::Class, 0},
        {"", PropertyType::GroupEnd, 0},           {"CallbackEntry", PropertyType::Group, 0},
        {"mEntry", PropertyType::Class, 16},       {"", PropertyType::GroupEnd, 0},
    };
    ASSERT_EQ(list.count(), std::size(expected));
    for (u32 i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].name);
        DvProperty* entry = list.getAt(i);
        EXPECT_STREQ(entry->mName, expected[i].name);
        EXPECT_EQ(entry->propertyType(), expected[i].type);
        if (expected[i].count != 0) {
            EXPECT_EQ(entry->getCount(), expected[i].count);
        }
    }
    EXPECT_EQ(f.callback.mSelfBufferSize, 512u);

    // Writing through the list changes the callback's own fields, so the entries refer to the live
    // settings and not to copies.
    list.findByName("mSelfDelay")->setU32(100);
    list.findByName("mSmoothing")->setU8(1);
    EXPECT_EQ(f.callback.mSelfDelay, 100u);
    EXPECT_TRUE(f.callback.mSmoothing);

    // An entry names its handler's owner as "Parent".
    f.bind(6, true);
    DvProperty* entries = list.findByName("mEntry");
    // The index picks the array element that getObject returns, so it has to be set first.
    entries->mIndex = 6;
    DvObject* entry6 = entries->getObject();
    ASSERT_EQ(entry6, &f.callback.entry(6));
    DvPropertyList entryList;
    entry6->registerProperties(&entryList);
    ASSERT_NE(entryList.findByName("Parent"), nullptr);
    EXPECT_EQ(entryList.findByName("Parent")->getObject(), &f.recorders[6]);
    EXPECT_TRUE(entryList.findByName("mBuffering")->getU8() != 0);

    DvPropertyList queueList;
    // The cast is needed because the queue is handed out read-only, while registering properties
    // works on a non-const object.
    const_cast<Callback::Queue&>(f.callback.queue(0)).registerProperties(&queueList);
    // Both start at 1, so a smoothed queue can release one call in its very first frame.
    EXPECT_FLOAT_EQ(queueList.findByName("mRate")->getF32(), 1.0f);
    EXPECT_FLOAT_EQ(queueList.findByName("mCall")->getF32(), 1.0f);
}
