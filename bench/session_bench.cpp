// A full session in one process: 16 members on the in-memory hub (clean links), every member
// sending 64 reliable 8-byte messages a frame, even members to everyone (128), odd ones to the
// others (192). One iteration is a 16 ms frame for all 16: the hub carrying what fell due, then
// each member's sends and its driver, delivery and transport updates.
// The transports run with mFastTransfer: the ordinary pacing gives a route one 512-byte datagram
// per 32 ms, less than a frame's 64 messages, and the queues would fill.
// Each member is a cabinet of its own, so its frame holds its own session's work alone: every
// member's sends and updates are timed apart. "frame_percent" is the heaviest member's mean over
// the 16.7 ms frame; the goal is under 5 % (0.83 ms). "mesh_frame_percent" is the whole mesh in
// this one process (16 members and the hub), which no cabinet runs.
// "delivered_per_frame" shows the traffic kept up: 16 x 64 x 16 = 16384 less the 512 the odd
// members keep from themselves, 15872.
#include "bench/register_once.h"
#include "engine/core/classes/core_classes.h"
#include "engine/network/net_callback.h"
#include "engine/network/network_classes.h"
#include "engine/network/session.h"
#include "tests/fixtures/network/session_mesh.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace session_bench {

constexpr u32 kMembers = 16;
constexpr u32 kMessagesPerFrame = 64;
constexpr u32 kMessageSize = 8;
constexpr u32 kKind = 5;
constexpr u32 kWarmUpFrames = 120;
constexpr f64 kFrameSeconds = 1.0 / 60.0;
constexpr u32 kDeliveredPerFrame =
    kMembers * kMessagesPerFrame * kMembers - (kMembers / 2) * kMessagesPerFrame;

class Counter final : public nNetwork::NetDelegate {
public:
    Counter() : NetDelegate(nullptr) {}
    void invoke(s32, const u8*, u32) override { ++calls; }
    u64 calls = 0;
};

struct FullSession {
    FullSession() : mesh(kMembers, 0x5E55u, 4u << 20) {
        for (u32 i = 0; i < kMembers; ++i) {
            counters.push_back(std::make_unique<Counter>());
            mesh.session(i).callback()->setEntry(kKind, counters.back().get(), false, false);
            mesh.session(i).transport()->mFastTransfer = true;
        }
        for (u32 i = 0; i < kMessageSize; ++i)
            message[i] = static_cast<u8>(0xA5 ^ (i * 29));
    }
    ~FullSession() {
        for (u32 i = 0; i < kMembers; ++i)
            mesh.session(i).callback()->clearEntry(kKind);
    }

    bool meet() {
        return mesh.enterAll() && mesh.runUntil([&] { return mesh.complete(); }, 4000);
    }

    void send(u32 member) {
        const s32 destination =
            member % 2 == 0 ? nNetwork::Session::kToEveryone : nNetwork::Session::kToOthers;
        for (u32 n = 0; n < kMessagesPerFrame; ++n) {
            message[0] = static_cast<u8>(n);
            mesh.session(member).send(message, kMessageSize, destination,
                                      nNetwork::Session::kSendSequenced, kKind);
        }
    }
    // The steps in the mesh's own frame order, each member's share added to `memberTime`.
    void frame() {
        mesh.advanceClock();
        timed([&](u32 i) {
            send(i);
            mesh.session(i).updateDriver();
        });
        timed([&](u32 i) { mesh.session(i).updateDelivery(); });
        timed([&](u32 i) { mesh.session(i).updateTransport(); });
    }
    template <class Step> void timed(Step step) {
        for (u32 i = 0; i < kMembers; ++i) {
            const auto start = std::chrono::steady_clock::now();
            step(i);
            memberTime[i] += std::chrono::steady_clock::now() - start;
        }
    }
    std::chrono::duration<f64> heaviestMember() const {
        std::chrono::duration<f64> most{0};
        for (const auto& time : memberTime)
            most = std::max(most, time);
        return most;
    }
    u64 delivered() const {
        u64 total = 0;
        for (const auto& counter : counters)
            total += counter->calls;
        return total;
    }
    bool anyRouteLost() const {
        for (u32 i = 0; i < kMembers; ++i)
            if (const net_test::MeshDriver* driver = mesh.driver(i);
                driver == nullptr || !driver->lost.empty())
                return true;
        return false;
    }

    net_test::SessionMesh mesh;
    std::vector<std::unique_ptr<Counter>> counters;
    u8 message[kMessageSize];
    std::chrono::duration<f64> memberTime[kMembers] = {};
};

void BM_SessionFrame16Members64MessagesToAll(benchmark::State& state) {
    runRegistrationsOnce(registerCoreClasses, registerNetworkClasses, registerNetworkValueClasses);
    FullSession session;
    if (!session.meet()) {
        state.SkipWithError("the 16 members did not all meet");
        return;
    }
    // Past the start of the traffic: queues and acknowledgements at their steady state.
    for (u32 i = 0; i < kWarmUpFrames; ++i)
        session.frame();
    const u64 deliveredBefore = session.delivered();
    for (auto& time : session.memberTime)
        time = {};

    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        session.frame();
    const std::chrono::duration<f64> elapsed = std::chrono::steady_clock::now() - start;

    const f64 frames = static_cast<f64>(state.iterations());
    const f64 perFrame = static_cast<f64>(session.delivered() - deliveredBefore) / frames;
    // A lagging session would show as a cheap frame: what is measured must carry the traffic.
    if (perFrame < 0.95 * kDeliveredPerFrame || session.anyRouteLost()) {
        state.SkipWithError("the session did not keep up with its traffic");
        return;
    }
    state.counters["frame_percent"] =
        100.0 * session.heaviestMember().count() / frames / kFrameSeconds;
    state.counters["mesh_frame_percent"] = 100.0 * elapsed.count() / frames / kFrameSeconds;
    state.counters["delivered_per_frame"] = perFrame;
    state.SetItemsProcessed(static_cast<s64>(state.iterations()) * kDeliveredPerFrame);
}
BENCHMARK(BM_SessionFrame16Members64MessagesToAll)->Unit(benchmark::kMicrosecond);

} // namespace session_bench

BENCHMARK_MAIN();
