/*
 * Two test helpers for the network client. One runs the simulator as a child and reads back, from
 * its "rx" log lines, the commands that reached it. The other stores the events the client reports
 * through a plain function callback, which finds the live recorder through a file-level pointer;
 * its mutex and condition variable let a test thread wait for events delivered on another.
 */
#include "tests/support/kivra_simulator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

namespace {

KivraEventRecorder* gRecorder = nullptr;

// Two digits make one byte: "0a1f" gives 0x0a and 0x1f. An empty string gives no bytes, and
// std::stoul throws when a pair holds no number.
std::vector<u8> bytesOfHex(const std::string& hex) {
    std::vector<u8> bytes(hex.size() / 2);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<u8>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
    return bytes;
}

} // namespace

KivraSimulator::KivraSimulator() : mPeer(std::vector<std::string>{KIVRASIM_PROGRAM}) {
    if (mPeer.running() && mPeer.waitForPrefix("ready", 0, 10000) < 0)
        ADD_FAILURE() << "the network-service simulator did not get ready";
}

KivraSimulator::~KivraSimulator() {
    if (mPeer.running()) {
        mPeer.send("quit");
        mPeer.awaitExit(5000);
    }
}

std::vector<KivraSimulator::Received> KivraSimulator::received() {
    // The simulator logs a command before it answers it, but its log reaches this process on a
    // reader thread of its own that may lag behind the answer. Once "sync" is answered, every
    // command whose answer the client has seen is in the log.
    if (mPeer.running() && mPeer.command("sync") != "ok")
        ADD_FAILURE() << "the network-service simulator did not answer sync";
    std::vector<Received> all;
    for (const std::string& line : mPeer.lines()) {
        if (line.rfind("rx ", 0) != 0)
            continue;
        std::istringstream words(line.substr(3));
        Received r;
        std::string length, hex;
        words >> r.type >> length >> hex;
        r.payload = bytesOfHex(hex);
        all.push_back(std::move(r));
    }
    return all;
}

std::vector<u32> KivraSimulator::commandTypes() {
    std::vector<u32> types;
    for (const Received& r : received())
        types.push_back(r.type);
    return types;
}

// Each match restarts the search one line further on, so a line is counted once. The timeout
// applies to each wait, not to their sum: waiting for the third command may take up to three times
// `timeoutMs`.
bool KivraSimulator::waitForCommand(u32 type, int nth, int timeoutMs) {
    const std::string prefix = "rx " + std::to_string(type) + " ";
    int seen = 0;
    size_t from = 0;
    for (;;) {
        int at =
            mPeer.waitFor([&](const std::string& l) { return l.rfind(prefix, 0) == 0; }, from, timeoutMs);
        if (at < 0)
            return false;
        if (++seen == nth)
            return true;
        from = static_cast<size_t>(at) + 1;
    }
}

KivraEventRecorder::KivraEventRecorder() {
    gRecorder = this;
}

KivraEventRecorder::~KivraEventRecorder() {
    gRecorder = nullptr;
}

s32 KivraEventRecorder::callback(u32 authenticated, s32 event, s32) {
    KivraEventRecorder* self = gRecorder;
    if (!self)
        return 1;
    std::function<std::string(s32)> inspect;
    {
        std::lock_guard<std::mutex> lock(self->mLock);
        // Copied so that it runs without mLock: an inspector that calls events() or count() would
        // otherwise lock the same mutex twice.
        inspect = self->mInspect;
    }
    Event e{authenticated, event, inspect ? inspect(event) : ""};
    std::lock_guard<std::mutex> lock(self->mLock);
    // Stored only after the inspector has finished, so a waiter that wakes for this event finds
    // `seen` already filled in.
    self->mEvents.push_back(e);
    self->mChanged.notify_all();
    return 1;
}

void KivraEventRecorder::setInspector(std::function<std::string(s32)> inspect) {
    std::lock_guard<std::mutex> lock(mLock);
    mInspect = std::move(inspect);
}

std::vector<KivraEventRecorder::Event> KivraEventRecorder::events() {
    std::lock_guard<std::mutex> lock(mLock);
    return mEvents;
}

int KivraEventRecorder::count(s32 event) {
    std::lock_guard<std::mutex> lock(mLock);
    int n = 0;
    for (const Event& e : mEvents)
        n += e.event == event;
    return n;
}

bool KivraEventRecorder::waitFor(s32 event, int nth, int timeoutMs) {
    std::unique_lock<std::mutex> lock(mLock);
    return mChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        int n = 0;
        for (const Event& e : mEvents)
            n += e.event == event;
        return n >= nth;
    });
}
