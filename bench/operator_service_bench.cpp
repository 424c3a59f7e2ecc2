// One poll of the test mode's service manager at its heaviest: the message queue at its bound
// and both card-reader slots running their reader test.

#include "operator/data_manager.h"
#include "operator/service/testmode_service.h"
#include "platform/arcade/card_reader.h"
#include "platform/arcade/qel_io.h"
#include "platform/arcade/qel_kivra.h"
#include "platform/arcade/qel_kivra_providers.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

// Two readers whose waits never end, so each poll asks both and restarts nothing.
class BenchCardBoard final : public IQelIO {
public:
    s32 waiting[2] = {};
    s32 open() override { return 0; }
    s32 close() override { return 0; }
    s32 poll() override { return 1; }
    s32 getPlayerCount() override { return 2; }
    s32 getPlayerInputInfo(s32, s32[5]) override { return 0; }
    s32 update() override { return 0; }
    void release() override {}
    s32 getSwitchRecord(s32, PlayerSwitchRecord&) override { return 0; }
    s32 isTestSwitchOn(s32) override { return 0; }
    u32 getInputWord(s32) override { return 0; }
    s32 getNodeValue() override { return -1; }
    void setSideSwap(u8) override {}
    u8 getSideSwap() override { return 0; }
    void setAutoSideMode(s32) override {}
    s32 getAutoSideMode() override { return 0; }
    void resetAutoSide() override {}
    s32 sendJvsRaw(u32) override { return 0; }
    s32 getCardRequest(s32 slot) override { return waiting[slot & 1]; }
    s32 getCardResult(s32) override { return kCardResultTimedOut; }
    s32 startCardRead(s32, u32) override { return kCardBusy; }
    s32 getCardId(s32, u8[16]) override { return kCardNothing; }
    s32 startCardVerify(s32, const u8[8], u32) override { return kCardBusy; }
    s32 getCardData(s32, u8 out[16]) override {
        std::memset(out, 'A', 16);
        return kCardOk;
    }
    s32 startCardWait(s32 slot, u32) override {
        waiting[slot & 1] = kCardRequestWait;
        return kCardOk;
    }
    s32 flagCardSlotTimeout(s32) override { return 0; }
    s32 cancelCardRequest(s32 slot) override {
        waiting[slot & 1] = kCardRequestIdle;
        return kCardOk;
    }
    s32 updateInputs() override { return 0; }
    s32 getCoinCount(s32, s32) override { return 0; }
    s32 getCoinCondition(s32, s32) override { return 0; }
    s32 decreaseCoins(s32, s32, s32) override { return 0; }
    s32 queryDecrease(s32, s32) override { return 0; }
    s32 setOutputWord(s32, u32) override { return 0; }
};

class BenchGenerator final : public QelKivraConfigGenerator {
public:
    s32 getSize(s32) override { return 120; }
    s32 generate(s32, u8* buffer, s32 size) override {
        std::memset(buffer, 0, static_cast<size_t>(size));
        return 1;
    }
};

void BM_ServicePollAtQueueBound(benchmark::State& state) {
    BenchCardBoard board;
    BenchGenerator generator;
    CardReaderSlots::instance().reset();
    TestModeService service(&board, generator);
    CardReaderSlots::instance().setReaderTest(true);
    service.poll(); // the readers' first waits
    // Replies no command waits for, a notice the network status keeps and one it does not.
    const s32 events[4] = {14, 21, 28, 30};
    for (auto _ : state) {
        state.PauseTiming();
        for (size_t i = service.manager().pendingMessages(); i < QelKivra::kQueueBound; ++i)
            kivraEventCallback(1, events[i % 4], 0);
        state.ResumeTiming();
        service.poll();
    }
    CardReaderSlots::instance().reset();
}
BENCHMARK(BM_ServicePollAtQueueBound)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
