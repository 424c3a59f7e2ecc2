/*
 * Runs a service's start and stop as tasks on its own queue and tells a listener how they ended.
 * Requests post a task; update polls the queue, which calls back into canStart, execute,
 * onComplete and onFail here, and those hand the real work to the concrete class. A fatal error on
 * the service is shared state: it refuses new starts, silences mode and id list news, and turns a
 * start's success into an error, while stops still go through.
 */
#include "engine/network/net_service.h"

#include "engine/network/net_core.h"
#include "engine/network/net_service_error.h"

namespace {

DvNetServiceError* serviceErrors() {
    return DvNetServiceError::current();
}

} // namespace

DvNetService::DvNetService(s32 param) : mParam(param) {
    mQueue.setHandler(this);
    if (DvNetServiceError* errors = serviceErrors())
        errors->addSource(this);
}

DvNetService::~DvNetService() {
    if (!mIsShutDown) {
        if (DvNetServiceError* errors = serviceErrors())
            errors->removeSource(this);
    }
    NetObjectLock guard(*this);
    if (mpListener != nullptr)
        mpListener->detached();
}

void DvNetService::setListener(DvNetServiceListener* listener) {
    NetObjectLock guard(*this);
    mpListener = listener;
}

u32 DvNetService::requestStart(u32* outSequence, s32 mode) {
    return mQueue.post(outSequence, kNetCommandStart, kNetTaskNeedAnswer, {mode});
}

u32 DvNetService::requestStop(u32* outSequence) {
    if (DvNetServiceError* errors = serviceErrors())
        errors->removeSource(this);
    return mQueue.post(outSequence, kNetCommandStop, kNetTaskNeedAnswer | kNetTaskFinalize, {});
}

void DvNetService::update() {
    // The core's fatal is taken over before the poll, so tasks run in this update already see it.
    // Without a core, the service sets its own fatal, unless it has one.
    if (DvNetCore* core = DvNetCore::current())
        copyNetFatal(*core, *this);
    else if (!hasFatal())
        setFatal(kNetErrorNoCore, 0, kNetNoNativeError);
    mQueue.poll();
}

// Has to run from the concrete class's destructor: draining reaches executeStart and executeStop,
// which are pure virtual here and gone once the base destructor runs.
void DvNetService::shutdown() {
    if (mIsShutDown)
        return;
    mIsShutDown = true;
    // Drives the core and this service until the queue is empty; a command that cannot end is
    // failed after the queue's bound, so the destructor never waits on it.
    const auto drain = [this] {
        const u32 left = mQueue.drain(
            [this] {
                if (DvNetCore* core = DvNetCore::current())
                    core->update();
                update();
            },
            kNetErrorServiceDestroyedBusy, "a service");
        if (left != 0)
            setFatal(kNetErrorServiceDestroyedBusy, 0, kNetNoNativeError);
    };
    if (mQueue.hasTasks()) {
        // Set before draining, so that notifyStarted tells the listener of an error if a pending
        // start still succeeds.
        setFatal(kNetErrorServiceDestroyedBusy, 0, kNetNoNativeError);
        drain();
    }
    if (DvNetServiceError* errors = serviceErrors())
        errors->removeSource(this);
    // Looked at only after the drain, which may itself have finished a start or a stop. This stop
    // is posted without need answer, so notifyStopped stays silent for it.
    if (mIsStarted) {
        mQueue.post(nullptr, kNetCommandStop, kNetTaskFinalize, {});
        drain();
    }
}

s32 DvNetService::notifyModeChanged(s32 mode, const Fatal* status) {
    NetObjectLock guard(*this);
    if (mpListener == nullptr || hasFatal())
        return 0;
    return mpListener->modeChanged(mode, status);
}

void DvNetService::notifyIdListChanged(DvNetUniqueIdList* list) {
    NetObjectLock guard(*this);
    if (mpListener != nullptr && !hasFatal())
        mpListener->idListChanged(list);
}

void DvNetService::notifyStarted(DvNetTask* task, s32 mode) {
    if (!task->needsAnswer())
        return;
    NetObjectLock guard(*this);
    if (mpListener == nullptr)
        return;
    if (hasFatal()) {
        Fatal own;
        getFatal(&own);
        mpListener->error(task->mSequence, &own);
    } else {
        mpListener->started(task->mSequence, mode);
    }
}

// The error collector gets the task's own record, even when nobody needs an answer. The listener
// gets the service's fatal instead if there is one.
void DvNetService::notifyFailure(DvNetTask* task, const Fatal* record) {
    if (DvNetServiceError* errors = serviceErrors())
        errors->report(1, record, this);
    if (!task->needsAnswer())
        return;
    NetObjectLock guard(*this);
    if (mpListener == nullptr)
        return;
    // Declared outside the branch because record may point at it until the listener call.
    Fatal own;
    if (hasFatal()) {
        getFatal(&own);
        record = &own;
    }
    mpListener->error(task->mSequence, record);
}

void DvNetService::notifyStopped(DvNetTask* task) {
    if (!task->needsAnswer())
        return;
    NetObjectLock guard(*this);
    if (mpListener != nullptr)
        mpListener->stopped(task->mSequence);
}

// Keeps a start and a stop from running at the same time; other commands are not held back.
bool DvNetService::canStart(DvNetTask* task) {
    if (task->mId == kNetCommandStart)
        return !mQueue.isRunning(kNetCommandStop);
    if (task->mId == kNetCommandStop)
        return !mQueue.isRunning(kNetCommandStart);
    return true;
}

s32 DvNetService::onPost(DvNetTask* task) {
    if (DvNetCore::current() == nullptr && !hasFatal())
        setFatal(kNetErrorNoCore, 0, kNetNoNativeError);
    if (!hasFatal())
        return 0;
    Fatal own;
    getFatal(&own);
    // The task carries the fatal from here on, so onComplete does not count it as a successful
    // start.
    task->setFatalFrom(&own);
    // A failed service still stops.
    return task->mId == kNetCommandStart ? -1 : 0;
}

s32 DvNetService::execute(DvNetTask* task) {
    if (task->mId == kNetCommandStart) {
        const s32 result = executeStart(task);
        // Kept for onComplete, and set again on each call, so only the latest answer counts.
        mIsStartFailed = result < 0;
        return result;
    }
    if (task->mId == kNetCommandStop)
        return executeStop(task);
    return 0;
}

void DvNetService::onComplete(DvNetTask* task) {
    // Only a start that ran and succeeded starts the service: one refused at its post, one that
    // failed, or one the queue completes unrun as it goes leaves it as it was.
    if (task->mId == kNetCommandStart) {
        if (task->mIsMove && !mIsStartFailed && !task->hasFatal())
            mIsStarted = true;
    } else if (task->mId == kNetCommandStop) {
        mIsStarted = false;
    }
}

void DvNetService::onFail(DvNetTask* task) {
    if (task->mId != kNetCommandStart)
        return;
    Fatal record;
    task->getFatal(&record);
    notifyFailure(task, &record);
}
