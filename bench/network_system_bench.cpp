// The network system's frame at rest: four user contexts signed in on the socket service, four
// sessions made but not entered, the ranking, achievement, storage and (working) voice chat
// services and both shared-record objects, moved once an iteration as the main system moves it. "frame_percent" is the mean move over the 16.7 ms
// frame; the goal is under 1 % (167 us).
#include "bench/register_once.h"
#include "engine/app/shell/app_classes.h"
#include "engine/core/classes/core_classes.h"
#include "engine/network/network_classes.h"
#include "engine/network/network_system.h"
#include "engine/network/voice_chat.h"
#include "engine/network/session.h"
#include "port/net/net_stack.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace network_system_bench {

constexpr f64 kFrameSeconds = 1.0 / 60.0;
constexpr u32 kAddress = 0xC0A8000A; // 192.168.0.10
constexpr u32 kInterface = 7;

struct IdleSystem {
    IdleSystem() {
        port::NetAdapter adapter;
        adapter.ifIndex = kInterface;
        adapter.macLength = 6;
        adapter.ipv4 = {kAddress};
        const std::vector<port::NetAdapter> adapters = {adapter};
        stack.setHostAddress(kAddress);
        stack.setAdapters(&adapters);
        stack.setLinkState(kInterface, true);
        net = std::make_unique<sNetwork>(nullptr, &stack);
        for (u32 user = 0; user < sNetwork::kContextCount; ++user) {
            net->context(user).mUserIndex = user;
            net->context(user).bootup();
        }
        net->createSessions(sNetwork::kSessionCount, &nNetwork::Session::sDTI);
        net->createSharedMemory(0);
        net->createSharedMemory(1);
        net->createRanking();
        net->createAchievement();
        net->createStorage();
        net->createVoiceChat();
        // Working: it follows session 0 and walks its members every frame.
        net->voiceChat()->mInit = true;
    }
    bool ready() const {
        for (u32 user = 0; user < sNetwork::kContextCount; ++user)
            if (net->context(user).mState != 4)
                return false;
        for (u32 slot = 0; slot < sNetwork::kSessionCount; ++slot)
            if (net->session(slot) == nullptr)
                return false;
        return net->sharedMemory(0) != nullptr && net->sharedMemory(1) != nullptr &&
               net->getRanking() != nullptr && net->achievement() != nullptr && net->getStorage() != nullptr &&
               net->voiceChat() != nullptr;
    }

    port::FakeNetStack stack;
    std::unique_ptr<sNetwork> net;
};

void BM_NetworkSystemMoveAtRest(benchmark::State& state) {
    runRegistrationsOnce(registerCoreClasses, registerAppClasses, registerNetworkClasses,
                         registerNetworkValueClasses);
    IdleSystem idle;
    // The sign-ins answer over a few frames.
    for (u32 i = 0; i < 10; ++i)
        idle.net->move();
    if (!idle.ready()) {
        state.SkipWithError("the contexts, sessions or services did not come up");
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        idle.net->move();
    const std::chrono::duration<f64> elapsed = std::chrono::steady_clock::now() - start;
    state.counters["frame_percent"] =
        100.0 * elapsed.count() / static_cast<f64>(state.iterations()) / kFrameSeconds;
}
BENCHMARK(BM_NetworkSystemMoveAtRest)->Unit(benchmark::kMicrosecond);

} // namespace network_system_bench

BENCHMARK_MAIN();
