#pragma once

// What the service and local-host tests share: a network clock whose sleeps advance it, a listener
// that writes down what it hears, and a core over a fake stack.

#include "engine/network/net_clock.h"
#include "engine/network/net_core.h"
#include "engine/network/net_service.h"
#include "port/net/net_stack.h"
#include "port/sys/clock.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace service_test {

// The system timer under the test's hand while it lives; a sleep moves it on at once, so a wait
// of seconds takes no real time.
class FakeClock {
public:
    explicit FakeClock(u32 start = 1000) : now(start) {
        mHooks.milliseconds = [](void* user) { return static_cast<FakeClock*>(user)->now; };
        mHooks.sleep = [](void* user, u32 ms) {
            auto* clock = static_cast<FakeClock*>(user);
            clock->now += ms;
            ++clock->sleeps;
        };
        mHooks.user = this;
        port::installClockHooks(&mHooks);
        // The network clock takes the fake's reading as its last one, so the first step counts
        // from here and not from the system timer.
        netTickUpdate();
    }
    ~FakeClock() { port::installClockHooks(nullptr); }
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    u32 now;
    u32 sleeps = 0;

private:
    port::ClockHooks mHooks;
};

// A service that answers the machine's questions as a machine without a network would, and
// starts and stops at once; tests derive what they steer.
class QuietService : public DvNetService {
public:
    explicit QuietService(s32 param = 0) : DvNetService(param) {}
    ~QuietService() override { shutdown(); }

    void getLocalUniqueId(DvNetUniqueId*) override {}
    s32 getMode() override { return 0; }
    bool isAvailable() override { return true; }
    bool hasAddress() override { return false; }
    bool isLinkUp() override { return true; }
    s32 getAddressCount() override { return 0; }
    void getAddress(s32, u32*) override {}
    s32 getAdapterCount() override { return 0; }
    void getMac(s32, u64*) override {}
    void setSelectedAdapter(s32) override {}
    s32 getSelectedAdapter() override { return 0; }
    s32 reserved() override { return 0; }
    DvNetUniqueIdList* getIdList() override { return nullptr; }
    bool getNetworkTime(u64*) override { return false; }

protected:
    s32 executeStart(DvNetTask*) override { return 1; }
    s32 executeStop(DvNetTask*) override { return 1; }
};

// One line a call: "started 12 2", "error 12 80000016", "modeChanged 2 82", "idListChanged",
// "stopped 12", "detached".
class RecordingListener : public DvNetServiceListener {
public:
    void detached() override { lines.push_back("detached"); }
    s32 modeChanged(s32 mode, const DvNetObject::Fatal* status) override {
        lines.push_back(format("modeChanged %d %x", mode, static_cast<u32>(status->mNo)));
        return 0;
    }
    void idListChanged(DvNetUniqueIdList*) override { lines.push_back("idListChanged"); }
    void started(u32 sequence, s32 mode) override {
        lines.push_back(format("started %u %d", sequence, mode));
    }
    void error(u32 sequence, const DvNetObject::Fatal* record) override {
        lines.push_back(format("error %u %x", sequence, static_cast<u32>(record->mNo)));
        lastError = *record;
    }
    void stopped(u32 sequence) override { lines.push_back(format("stopped %u", sequence)); }

    template <class... Args> static std::string format(const char* pattern, Args... args) {
        char text[96];
        std::snprintf(text, sizeof(text), pattern, args...);
        return text;
    }

    std::vector<std::string> lines;

    DvNetObject::Fatal lastError; // the record of the last error answer
};

// The machine of the fake stack: 192.168.0.10 on interface 7, behind a loopback interface 1.
inline constexpr u32 kHostAddress = 0xC0A8000Au;
inline constexpr u32 kHostIfIndex = 7;
inline constexpr u8 kHostMac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};

inline std::vector<port::NetAdapter> hostAdapters() {
    port::NetAdapter loopback;
    loopback.ifIndex = 1;
    loopback.ipv4 = {0x7F000001u};
    port::NetAdapter wired;
    wired.ifIndex = kHostIfIndex;
    std::copy(std::begin(kHostMac), std::end(kHostMac), wired.mac);
    wired.macLength = sizeof(kHostMac);
    wired.ipv4 = {0x0A000001u, kHostAddress};
    return {loopback, wired};
}

inline void giveHostMachine(port::FakeNetStack& stack) {
    stack.setHostAddress(kHostAddress);
    const std::vector<port::NetAdapter> adapters = hostAdapters();
    stack.setAdapters(&adapters);
    stack.setLinkState(kHostIfIndex, true);
}

} // namespace service_test
