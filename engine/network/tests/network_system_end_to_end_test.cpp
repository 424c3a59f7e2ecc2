// The network system as a game would run it: made from its type record, moved by a main system
// for 600 frames with two sessions, one of them in a session on the in-memory hub with a second
// cabinet, whose member shares a record with this one. Every frame's move runs in its order, the
// record's contents pass both ways, and the system gives back every block of its memory.
#include "engine/app/shell/main_system.h"
#include "engine/core/memory/allocator.h"
#include "engine/network/net_callback.h"
#include "engine/network/network_system.h"
#include "engine/network/session_database.h"
#include "engine/network/shared_records.h"
#include "engine/network/tests/network_system_test_support.h"
#include "tests/fixtures/network/fake_p2p_hub.h"
#include "tests/fixtures/network/session_mesh.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace network_end_to_end_test {

using namespace net_system_test;
using namespace nNetwork::nSharedMemory2;
using nNetwork::Session;

constexpr u32 kFrames = 600;
constexpr u32 kFrameMs = 16;
constexpr u32 kRecordKind = 5;

// Hands the category's blocks out through the allocator it stood in for, keeping the live ones.
class CountingAllocator final : public DvAllocator {
public:
    explicit CountingAllocator(DvAllocator* under) : mpUnder(under) {}
    void* allocateEx(u32 size, u32 alignment, u32 classId, u32 reserved) override {
        return keep(mpUnder->allocateEx(size, alignment, classId, reserved));
    }
    void* allocateObject(u32 size, u32 alignment, u32 classId) override {
        return keep(mpUnder->allocateObject(size, alignment, classId));
    }
    void* allocate(u32 size, u32 alignment) override { return keep(mpUnder->allocate(size, alignment)); }
    void free(void* p) override {
        {
            std::lock_guard<std::mutex> guard(mMutex);
            mLive.erase(p);
        }
        mpUnder->free(p);
    }
    u32 getSize(void* p) override { return mpUnder->getSize(p); }
    bool ownsBlock(const void* p) const override { return mpUnder->ownsBlock(p); }
    size_t live() const {
        std::lock_guard<std::mutex> guard(mMutex);
        return mLive.size();
    }
    u32 made() const { return mMade; }

private:
    void* keep(void* p) {
        if (p != nullptr) {
            std::lock_guard<std::mutex> guard(mMutex);
            mLive.insert(p);
            ++mMade;
        }
        return p;
    }
    DvAllocator* mpUnder;
    mutable std::mutex mMutex;
    std::set<void*> mLive;
    u32 mMade = 0;
};

// What a callback kind hands over.
class Inbox final : public DvObject {
public:
    void receive(s32 key, const u8* data, u32 size) { heard.push_back({key, std::vector<u8>(data, data + size)}); }
    std::vector<std::pair<s32, std::vector<u8>>> heard;
};

// The other cabinet: a plain session on the hub as member 1, with what it is handed of kind 5.
class Cabinet final : public nNetwork::SessionNetwork {
public:
    Cabinet(net_test::MeshPeers& peers, net_test::FakeP2pHub& hub) : mPeers(peers), mHub(hub) {
        mPool.create(staticDefaultAllocator(), 1u << 18);
        session.setNetwork(this);
        session.setup();
    }
    ~Cabinet() override { session.leave(); }

    nNetwork::BlockPool* blockPool() override { return &mPool; }
    bool localUniqueId(u32, u32, DvNetUniqueId* id) override {
        *id = net_test::SessionMesh::idOf(1);
        return true;
    }
    std::unique_ptr<nNetwork::SessionDriverObject> createDriverObject() override {
        auto made = std::make_unique<net_test::MeshDriver>(mPeers, 1);
        driver = made.get();
        return made;
    }
    std::unique_ptr<nNetwork::P2pEndpoint> createEndpoint() override { return mHub.makeEndpoint(1); }

    bool sendRecordMessage(u32 value, RecordMessage type, u8 force, const std::vector<u8>& contents) {
        std::vector<u8> bytes = {u8(value >> 24), u8(value >> 16), u8(value >> 8), u8(value), u8(type), 2, 'r', '0'};
        if (type == RecordMessage::Acquire || type == RecordMessage::Write)
            bytes.push_back(force);
        bytes.insert(bytes.end(), contents.begin(), contents.end());
        return session.send(bytes.data(), u32(bytes.size()), 0, Session::kSendSequenced, kRecordKind);
    }
    // The answers of one type heard so far.
    std::vector<std::vector<u8>> heardOf(RecordMessage type) const {
        std::vector<std::vector<u8>> found;
        for (const auto& [key, bytes] : inbox.heard)
            if (key == 0 && bytes.size() > 4 && bytes[4] == u8(type))
                found.push_back(bytes);
        return found;
    }

    net_test::MeshDriver* driver = nullptr;
    Inbox inbox;
    nNetwork::NetMemberDelegate<Inbox> delegate{&inbox, &Inbox::receive};

private:
    net_test::MeshPeers& mPeers;
    net_test::FakeP2pHub& mHub;
    nNetwork::BlockPool mPool;

public:
    Session session; // after the pool: it gives its blocks back before the pool goes
};

class Record64 final : public CRecord {
public:
    Record64() {
        mName = DvString("r0");
        mpNode = &node;
    }
    void write(DvStream& stream) override { stream.write(contents, sizeof contents); }
    void read(DvStream& stream) override { stream.read(contents, sizeof contents); }
    CNode node{0}; // placed on this cabinet
    u8 contents[64] = {};
};

// A main system that moves the network system after its own clock, as the game's would.
class TestMain final : public sMain {
public:
    ~TestMain() override { stopThreads(); }
    void move() override {
        sMain::move();
        if (network != nullptr)
            network->move();
    }
    sNetwork* network = nullptr;
};

class NetworkEndToEnd : public ::testing::Test, public net_test::MeshPeers {
protected:
    NetworkEndToEnd()
        : mSavedMain(sMain::spInstance), mSavedServices(&mainServices()),
          mSavedAllocator(allocatorTableEntry(kMemNetwork)), mSavedCategory(sNetwork::sDTI.category()),
          counting(mSavedAllocator) {}
    ~NetworkEndToEnd() override {
        sNetwork::sDTI.setCategory(mSavedCategory);
        setAllocatorTableEntry(kMemNetwork, mSavedAllocator);
        sMain::spInstance = mSavedMain;
        setMainServices(mSavedServices);
    }

    u32 size() const override { return 2; }
    net_test::MeshDriver* driver(u32 node) const override { return node == 0 ? mpSystemDriver : cabinet->driver; }
    net_test::FakeP2pHub& hub() override { return mHub; }

    void frame() {
        mHub.advance(kFrameMs);
        clock.advance(kFrameMs);
        main->move();
        cabinet->session.updateDriver();
        cabinet->session.updateDelivery();
        cabinet->session.updateTransport();
    }

    sMain* mSavedMain;
    MainServices* mSavedServices;
    DvAllocator* mSavedAllocator;
    u32 mSavedCategory;
    FakeNetClock clock;
    CountingAllocator counting;
    net_test::FakeP2pHub mHub{2, 31};
    net_test::MeshDriver* mpSystemDriver = nullptr;
    std::unique_ptr<TestMain> main;
    std::unique_ptr<Cabinet> cabinet;
};

TEST_F(NetworkEndToEnd, SixHundredFramesMoveInOrderShareARecordAndGiveEveryBlockBack) {
    main = std::make_unique<TestMain>();
    // Everything the system allocates for itself is counted.
    sNetwork::sDTI.setCategory(kMemNetwork);
    setAllocatorTableEntry(kMemNetwork, &counting);
    DvObject* made = sNetwork::sDTI.newInstance();
    ASSERT_NE(made, nullptr);
    auto* net = static_cast<sNetwork*>(made);
    ASSERT_EQ(sNetwork::spInstance, net);
    main->network = net;

    Trace trace;
    std::vector<TestService*> services;
    net->setServiceFactory([&](u32, s32 service, s32) -> DvNetService* {
        if (service != 6)
            return nullptr;
        auto* service6 = new TestService(&trace);
        service6->id = net_test::SessionMesh::idOf(0);
        services.push_back(service6);
        return service6;
    });
    net->setDriverObjectFactory([this] {
        auto driver = std::make_unique<net_test::MeshDriver>(*this, 0);
        mpSystemDriver = driver.get();
        return driver;
    });
    net->setEndpointFactory([this] { return mHub.makeEndpoint(0); });
    cabinet = std::make_unique<Cabinet>(*this, mHub);
    cabinet->session.callback()->setEntry(kRecordKind, &cabinet->delegate, false, false);

    // User 0 signs in; then two sessions, the first entering with the other cabinet.
    net->context(0).mReqLevel = 2;
    net->context(0).bootup();
    for (u32 i = 0; i < 5; ++i)
        frame();
    ASSERT_TRUE(net->isSignedIn());
    net->createSessions(2, recordingSessionRecord());
    for (u32 slot = 0; slot < 2; ++slot) {
        auto* traced = static_cast<RecordingSession*>(net->session(slot));
        ASSERT_NE(traced, nullptr);
        traced->trace = &trace;
        traced->index = slot;
    }
    ASSERT_TRUE(net->session(0)->create());
    ASSERT_TRUE(cabinet->session.join(nNetwork::NetSessionInfo{}));
    net->createSharedMemory(0);
    Object* records = net->sharedMemory(0);
    ASSERT_NE(records, nullptr);
    Record64 record;
    ASSERT_TRUE(records->addRecord(&record));

    const Trace oneFrame = {"core", "context", "driver0", "driver1", "delivery0", "delivery1", "transport0",
                            "transport1"};
    std::vector<u8> written(64);
    for (u32 i = 0; i < 64; ++i)
        written[i] = u8(0x40 + i * 3);
    bool asked = false, wrote = false, released = false;
    u32 framesOutOfOrder = 0;
    for (u32 f = 0; f < kFrames; ++f) {
        clock.trace = &trace;
        trace.clear();
        frame();
        clock.trace = nullptr;
        // The periodic session call closes a frame once its deadline has passed (every frame
        // while the deadline catches up with a clock that ran long before this test).
        if (trace.size() >= 2 && trace[trace.size() - 2] == "periodic0" && trace.back() == "periodic1")
            trace.resize(trace.size() - 2);
        // Whatever reads the clock before the network's move (the main system's frame clock) marks
        // "core" too; the network's own steps close the frame.
        const bool inOrder = trace.size() >= oneFrame.size() &&
                             Trace(trace.end() - oneFrame.size(), trace.end()) == oneFrame &&
                             std::all_of(trace.begin(), trace.end() - oneFrame.size(),
                                         [](const std::string& step) { return step == "core"; });
        framesOutOfOrder += inOrder ? 0 : 1;

        const bool met = net->session(0)->database() != nullptr && net->session(0)->database()->isMemberValid(1) &&
                         cabinet->session.database() != nullptr && cabinet->session.database()->isMemberValid(0);
        if (met && !asked)
            asked = cabinet->sendRecordMessage(1, RecordMessage::Acquire, 0, {});
        if (asked && !wrote && !cabinet->heardOf(RecordMessage::Granted).empty())
            wrote = cabinet->sendRecordMessage(2, RecordMessage::Write, 0, written);
        if (wrote && !released && cabinet->heardOf(RecordMessage::Granted).size() >= 2)
            released = cabinet->sendRecordMessage(3, RecordMessage::Release, 0, {});
    }
    EXPECT_EQ(framesOutOfOrder, 0u) << "last frame's trace: " << ::testing::PrintToString(trace);
    ASSERT_TRUE(released);
    // The write reached this cabinet's record, and the acquire pushed its old contents first.
    EXPECT_EQ(std::vector<u8>(record.contents, record.contents + 64), written);
    EXPECT_EQ(record.mOwner, -1);
    const std::vector<std::vector<u8>> pushes = cabinet->heardOf(RecordMessage::Push);
    ASSERT_FALSE(pushes.empty());
    EXPECT_EQ(pushes[0].size(), 8u + 64u);
    EXPECT_EQ(cabinet->heardOf(RecordMessage::Refused).size(), 0u);

    records->removeRecord(record.mName);
    cabinet->session.callback()->clearEntry(kRecordKind);
    LogCapture log;
    main->network = nullptr;
    delete net;
    EXPECT_EQ(log.count("still lent"), 0u);
    // The other cabinet's channels take their indexes from the same category.
    cabinet.reset();
    EXPECT_GT(counting.made(), 0u);
    EXPECT_EQ(counting.live(), 0u);
    main.reset();
}

} // namespace network_end_to_end_test
