#include "engine/network/net_core.h"

#include "engine/network/achievement_service.h"
#include "engine/network/local_host.h"
#include "engine/network/net_clock.h"
#include "engine/network/net_service_error.h"
#include "engine/network/ranking_records.h"
#include "engine/network/socket_context.h"
#include "port/net/net_stack.h"

DvNetCore* DvNetCore::spCurrent = nullptr;

DvNetCore::DvNetCore(const DvNetCoreParams* params, port::NetStack* stack)
    : mpStack(stack != nullptr ? stack : &port::systemNetStack()) {
    spCurrent = this;
    // Null when its allocator is exhausted: later users then find no collector.
    mpServiceError = new DvNetServiceError();
    mpAchievementService = new DvNetAchievementService();
    startup(params);
}

DvNetCore::~DvNetCore() {
    {
        NetObjectLock guard(*this);
        // Before the clean-up: the host asks the socket layer about the machine.
        delete mpLocalHost;
        mpLocalHost = nullptr;
        // Also after a failed start-up, as the socket layer asks.
        mpStack->cleanup();
        mIsStarted = false;
    }
    // Its queued requests are still answered: its wait drives this core's update.
    delete mpAchievementService;
    mpAchievementService = nullptr;
    delete mpServiceError;
    if (spCurrent == this)
        spCurrent = nullptr;
}

void DvNetCore::startup(const DvNetCoreParams* params) {
    NetObjectLock guard(*this);
    const port::NetStartupAnswer answer = mpStack->startup(port::kNetStackVersion);
    if (answer.result != 0 || answer.version != port::kNetStackVersion) {
        // Recorded, so the network system and its users see why nothing network works.
        setFatal(kNetErrorStartupFailed, answer.version,
                 answer.result != 0 ? answer.result : kNetNoNativeError);
        return;
    }
    mIsStarted = true;
    if (params != nullptr)
        mpWindow = params->mWindow;
    // Null when its allocator is exhausted: later users then find no local host.
    mpLocalHost = new DvNetLocalHost(*mpStack);
    if (mpLocalHost != nullptr)
        mpLocalHost->setWindow(mpWindow);
}

void DvNetCore::update() {
    netTickUpdate();
    if (DvNetAchievementService* achievements = DvNetAchievementService::current())
        achievements->poll();
    if (mpLocalHost != nullptr) {
        mpLocalHost->update();
        copyNetFatal(*mpLocalHost, *this);
    }
}

DvNetService* DvNetCore::createService(s32 param, s32 kind, s32) {
    if (kind != kServiceSockets)
        return nullptr;
    return new DvNetWinsockContext(param);
}

DvNetRanking* DvNetCore::createRanking(DvNetService* owner) {
    return new DvNetRanking(owner);
}
