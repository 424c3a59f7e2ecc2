#pragma once

// The network-service simulator as a process of its own in the current runtime folder, and a
// recorder of the client's events for the tests of the client and the service layer.

#include "port/sys/types.h"
#include "tests/support/peer_process.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class KivraSimulator {
public:
    KivraSimulator();
    ~KivraSimulator();

    bool running() const { return mPeer.running(); }
    // One control line; its "ok" or "error ..." answer.
    std::string command(const std::string& line) { return mPeer.command(line); }

    struct Received {
        u32 type = 0;
        std::vector<u8> payload;
    };
    // Every command frame logged so far, in order, with every one the client has had an answer to.
    std::vector<Received> received();
    // Waits until a command of `type` has arrived (the `nth`, from 1); false when none came.
    bool waitForCommand(u32 type, int nth = 1, int timeoutMs = 5000);
    // The types of the commands received so far, in order.
    std::vector<u32> commandTypes();

    PeerProcess& peer() { return mPeer; }

private:
    PeerProcess mPeer;
};

// Collects the client's events (the callback may run on any thread); a test installs it as the
// callback through KivraEventRecorder::callback while the one recorder exists.
class KivraEventRecorder {
public:
    struct Event {
        u32 authenticated;
        s32 event;
        // What `inspect` took from the reply state while the callback ran.
        std::string seen;
    };

    KivraEventRecorder();
    ~KivraEventRecorder();

    static s32 callback(u32 authenticated, s32 event, s32 value);
    // Runs during every callback; its text goes into the event.
    void setInspector(std::function<std::string(s32 event)> inspect);

    std::vector<Event> events();
    // Waits for the `nth` (from 1) event of the code; true when it came.
    bool waitFor(s32 event, int nth = 1, int timeoutMs = 5000);
    int count(s32 event);

private:
    std::mutex mLock;
    std::condition_variable mChanged;
    std::vector<Event> mEvents;
    std::function<std::string(s32)> mInspect;
};
