#pragma once

// What the network system's tests share: a fake clock that also marks the core's step, a service
// the test controls, and a network system that records what it tells its derived class.

#include "engine/network/net_buffer.h"
#include "engine/network/net_core.h"
#include "engine/network/net_records.h"
#include "engine/network/net_service.h"
#include "engine/network/session.h"
#include "engine/network/session_driver_object.h"
#include "engine/network/tests/service_test_support.h"
#include "engine/network/network_system.h"
#include "port/net/net_stack.h"
#include "port/sys/clock.h"

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace net_system_test {

using Trace = std::vector<std::string>;

// Milliseconds that move only when the test (or a sleep) moves them. Each read of the clock is the
// network core's update, so it is marked "core" in the trace when one is set; `failCore` makes
// the core fail inside its next update. Starts at the system's time, so the network clock does
// not jump. Put back when it goes.
class FakeNetClock {
public:
    FakeNetClock() : mMs(port::millisecondTime()) {
        mHooks.milliseconds = [](void* user) {
            auto* self = static_cast<FakeNetClock*>(user);
            if (self->trace != nullptr)
                self->trace->push_back("core");
            if (self->failCore && DvNetCore::current() != nullptr) {
                self->failCore = false;
                DvNetCore::current()->setFatal(kNetErrorLinkDown, 0, kNetNoNativeError);
            }
            return self->mMs;
        };
        mHooks.sleep = [](void* user, u32 ms) { static_cast<FakeNetClock*>(user)->mMs += ms; };
        mHooks.user = this;
        port::installClockHooks(&mHooks);
    }
    ~FakeNetClock() { port::installClockHooks(nullptr); }
    FakeNetClock(const FakeNetClock&) = delete;
    FakeNetClock& operator=(const FakeNetClock&) = delete;

    void advance(u32 ms) { mMs += ms; }

    Trace* trace = nullptr;
    bool failCore = false;

private:
    port::ClockHooks mHooks;
    u32 mMs;
};

// A service whose answers the test sets. Starts and stops finish at once; a start answers with
// `startLevel` unless `failStart` holds.
class TestService final : public service_test::QuietService {
public:
    explicit TestService(Trace* trace = nullptr, const char* name = "context")
        : mpTrace(trace), mName(name) {}
    ~TestService() override {
        shutdown();
        if (destroyed != nullptr)
            ++*destroyed;
    }

    void update() override {
        if (mpTrace != nullptr)
            mpTrace->push_back(mName);
        DvNetService::update();
        if (duringUpdate)
            duringUpdate(*this);
    }
    void getLocalUniqueId(DvNetUniqueId* out) override { *out = id; }
    s32 getMode() override { return mode; }
    bool hasAddress() override { return true; }
    DvNetUniqueIdList* getIdList() override { return &ids; }

    // The service's own events, as a concrete service raises them.
    void raiseModeChanged(s32 level, const Fatal* status) { notifyModeChanged(level, status); }
    void raiseIdListChanged() { notifyIdListChanged(&ids); }

    s32 mode = 2;
    s32 startLevel = 2;
    bool failStart = false;
    std::vector<s32> startModes; // the mode of every start run
    u32 stops = 0;
    u32* destroyed = nullptr;
    // Runs after the queue's poll, where a concrete service raises its events.
    std::function<void(TestService&)> duringUpdate;
    DvNetUniqueId id;
    DvNetUniqueIdList ids;

protected:
    s32 executeStart(DvNetTask* task) override {
        startModes.push_back(task->argument(0));
        if (failStart)
            return -1;
        notifyStarted(task, startLevel);
        return 1;
    }
    s32 executeStop(DvNetTask* task) override {
        ++stops;
        notifyStopped(task);
        return 1;
    }

private:
    Trace* mpTrace;
    const char* mName;
};

// A network system on a fake socket stack whose contexts get TestServices, recording the states
// and errors it is told of.
class RecordingNetwork : public sNetwork {
public:
    struct StateCall {
        u32 user;
        s32 state;
        s32 errorNo; // 0 without a record
        bool operator==(const StateCall&) const = default;
        friend std::ostream& operator<<(std::ostream& out, const StateCall& c) {
            return out << "{user " << c.user << ", state " << c.state << ", error 0x" << std::hex << c.errorNo
                       << std::dec << "}";
        }
    };

    explicit RecordingNetwork(port::NetStack* stack) : sNetwork(nullptr, stack) {
        setServiceFactory([this](u32, s32 service, s32) -> DvNetService* {
            if (service != 6)
                return nullptr;
            auto* made = new TestService(serviceTrace);
            made->destroyed = &servicesDestroyed;
            services.push_back(made);
            return made;
        });
    }

    // The services go while the counters they write to still exist.
    ~RecordingNetwork() override { reset(); }

    void onContextState(u32 userIndex, s32 state, const DvNetObject::Fatal* error) override {
        states.push_back({userIndex, state, error != nullptr ? error->mNo : 0});
    }
    void onServiceError(const DvNetObject::Fatal* error) override { errors.push_back(error->mNo); }

    TestService* service(u32 context) { return static_cast<TestService*>(this->context(context).mpContext); }

    std::vector<StateCall> states;
    std::vector<s32> errors;
    std::vector<TestService*> services; // every one made, including deleted ones (do not follow)
    u32 servicesDestroyed = 0;
    Trace* serviceTrace = nullptr;
};

// A session that marks each of the network system's calls in a trace.
class RecordingSession : public nNetwork::Session {
    DV_DECLARE_CLASS(RecordingSession)
public:
    void updateDriver() override {
        mark("driver");
        nNetwork::Session::updateDriver();
    }
    void updateDelivery() override {
        mark("delivery");
        nNetwork::Session::updateDelivery();
    }
    void updateTransport() override {
        mark("transport");
        nNetwork::Session::updateTransport();
    }
    void onPeriodic() override {
        mark("periodic");
        ++periodicCalls;
    }

    Trace* trace = nullptr;
    u32 index = 0;
    u32 periodicCalls = 0;

private:
    void mark(const char* what) {
        if (trace != nullptr)
            trace->push_back(std::string(what) + std::to_string(index));
    }
};
// Its record, registered at the first call (defined with the system's tests).
DvDTI* recordingSessionRecord();

// Answers a create at its next update, as the lobby would (this machine is member 0 and host), and
// a leave as soon as it is asked.
class HostDriver final : public nNetwork::SessionDriverObject {
public:
    void update() override {
        if (mAsked && !mEntered && events() != nullptr) {
            mEntered = true;
            NetMemberRecord self;
            self.mIsValid = 1;
            const u8 bytes[4] = {0x5E, 0, 0x55, 0x10};
            self.mId.set(2, bytes, sizeof(bytes));
            self.mIsHost = 1;
            events()->onCreated(0, 0, &self, 0);
        }
        // The lobby lets go at once once the stop task arrives.
        if (!mLeft && events() != nullptr && taskQueue().task(0) != nullptr) {
            mLeft = true;
            events()->onLeaveDone(0);
        }
    }
    void fillSessionInfo(nNetwork::NetSessionInfo*) override {}
    void setCanHost(bool) override {}
    void onRouteEstablished(u32, s32) override {}
    void onRouteFailed(u32) override {}
    void onRouteLost(s32, const DvNetObject::Fatal&) override {}
    void onNotice(u32) override {}
    void receive(s32, const u8*, u32) override {}
    bool create(const nNetwork::CreateOption&) override { return mAsked = true; }
    bool search(const nNetwork::SearchOption&) override { return false; }
    bool join(const nNetwork::NetSessionInfo&) override { return false; }
    bool setLocked(bool) override { return false; }
    bool setOpen(bool) override { return false; }
    bool request(u32) override { return false; }

private:
    bool mAsked = false;
    bool mEntered = false;
    bool mLeft = false;
};

} // namespace net_system_test
