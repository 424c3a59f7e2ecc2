#pragma once

#include "engine/network/net_object.h"

namespace port {
class NetStack;
}

class DvNetAchievementService;
class DvNetServiceError;
class DvNetService;
class DvNetLocalHost;
class DvNetRanking;

// What the network system hands its core: the window's handle and the machine key (kept, unused).
struct DvNetCoreParams {
    void* mWindow = nullptr;
    u8 mMachineKey[8] = {};
};

// The layer's root: starts the socket layer, owns the error collector and the local host, and
// advances the network clock. One instance at a time (the network system's); the constructor
// makes it current and the destructor clears that. Main thread.
class DvNetCore : public DvNetObject {
public:
    // Start-up goes through `stack`, or the system's sockets when it is null; the stack must
    // outlive the core. The local host, made after a successful start-up, asks the same stack
    // about the machine. A failed start-up is recorded as kNetErrorStartupFailed (cause: the granted
    // version, native: the start-up's result, or kNetNoNativeError when only the version is wrong).
    explicit DvNetCore(const DvNetCoreParams* params, port::NetStack* stack = nullptr);
    ~DvNetCore() override;

    static DvNetCore* current() { return spCurrent; }

    // Kind of the service over the system's sockets.
    static constexpr s32 kServiceSockets = 6;

    // Once a frame: advances the network clock polls the achievement service and updates the
    // local host.
    void update();
    // Kind 6 makes a DvNetWinsockContext with `param` as its mode argument (the caller owns it);
    // any other kind, null.
    DvNetService* createService(s32 param, s32 kind, s32 ignored);
    // A ranking whose fatal errors follow `owner`'s (null: the ranking fails at once); null when
    // memory runs out. The caller owns it.
    DvNetRanking* createRanking(DvNetService* owner);

    bool isStarted() const { return mIsStarted; }
    void* window() const { return mpWindow; }

private:
    void startup(const DvNetCoreParams* params);

    static DvNetCore* spCurrent;

    port::NetStack* mpStack;
    DvNetServiceError* mpServiceError = nullptr; // the collector it made (current while it lives)
    // The achievement service it made (current while it lives).
    DvNetAchievementService* mpAchievementService = nullptr;
    DvNetLocalHost* mpLocalHost = nullptr;       // made by a successful start-up
    bool mIsStarted = false;
    void* mpWindow = nullptr;
};
