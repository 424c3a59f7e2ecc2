/*
 * Queues commands for a handler and steps them on each poll. A posted task runs once the handler
 * lets it start and is done when its execute returns non-zero; a failed one goes through onFail at
 * a poll and is then done as well. Done tasks are deleted at the end of a poll and the rest move
 * up, which keeps posting order. The handler is called under the queue's lock, and complete takes
 * that lock again from inside poll, so it must allow nesting on one thread.
 */
#include "engine/network/net_task.h"

#include "engine/core/reflection/property_list.h"
#include "port/sys/clock.h"
#include "port/sys/log.h"

#include <algorithm>

namespace {

// Never 0: 0 is the answer of a post that did not happen.
u32 sequenceCounter = 1;

// At the wrap, 0xFFFFFFFF is handed out and the counter becomes 0; the next call takes that 0,
// skips it and returns 1.
u32 takeSequence() {
    u32 sequence = sequenceCounter++;
    if (sequence == 0)
        sequence = sequenceCounter++;
    return sequence;
}

} // namespace

u32 netTaskSequence() {
    return sequenceCounter;
}

void setNetTaskSequence(u32 next) {
    sequenceCounter = next;
}

void DvNetTask::reset() {
    mStatus = kNetTaskIdle;
    mArgumentNum = 0;
    std::fill(std::begin(mArguments), std::end(mArguments), 0);
    mPhase = 0;
    mStartTime = 0;
    mLimitTime = 0;
    mIsAbort = false;
    mIsNeedAnswer = false;
    mIsFinalize = false;
    mIsReentrant = false;
    mIsMove = false;
}

s32 DvNetTask::argument(s32 index) const {
    return index >= 0 && index < mArgumentNum ? mArguments[index] : 0;
}

void DvNetTask::registerProperties(DvPropertyList* list) {
    registerNetObjectProperties(list);
    list->append(DvProperty(this, "mId", PropertyType::S32, 0, &mId));
    list->append(DvProperty(this, "mSequence", PropertyType::U32, 0, &mSequence));
    list->append(DvProperty(this, "mStatus", PropertyType::S32, 0, &mStatus));
    list->append(DvProperty(this, "mArgumentNum", PropertyType::S32, 0, &mArgumentNum));
    list->append(DvProperty(this, "mPhase", PropertyType::S32, 0, &mPhase));
    list->append(DvProperty(this, "mStartTime", PropertyType::U64, 0, &mStartTime));
    list->append(DvProperty(this, "mLimitTime", PropertyType::U64, 0, &mLimitTime));
    list->append(DvProperty(this, "mIsAbort", PropertyType::Bool, 0, &mIsAbort));
    list->append(DvProperty(this, "mIsNeedAnswer", PropertyType::Bool, 0, &mIsNeedAnswer));
    list->append(DvProperty(this, "mIsFinalize", PropertyType::Bool, 0, &mIsFinalize));
    list->append(DvProperty(this, "mIsReentrant", PropertyType::Bool, 0, &mIsReentrant));
    list->append(DvProperty(this, "mIsMove", PropertyType::Bool, 0, &mIsMove));
}

// onComplete is called for the tasks still queued, so a handler that is set must still be alive
// here.
DvNetTaskQueue::~DvNetTaskQueue() {
    NetObjectLock guard(*this);
    for (DvNetTask*& task : mpTasks) {
        if (task == nullptr)
            continue;
        complete(task);
        delete task;
        task = nullptr;
    }
}

u32 DvNetTaskQueue::post(u32* out, s32 command, u32 flags, std::span<const s32> arguments) {
    auto* task = new DvNetTask(command, takeSequence());
    if (out != nullptr)
        *out = 0;
    if (task == nullptr)
        return 0;
    task->reset();

    NetObjectLock guard(*this);
    DvNetTask** slot = std::find(std::begin(mpTasks), std::end(mpTasks), nullptr);
    if (slot == std::end(mpTasks)) {
        delete task;
        return 0;
    }
    *slot = task;
    const size_t count = std::min<size_t>(arguments.size(), DvNetTask::kMaxArguments);
    std::copy_n(arguments.begin(), count, task->mArguments);
    task->mArgumentNum = static_cast<s32>(count);
    task->mStatus = kNetTaskPosted;
    task->mIsNeedAnswer = (flags & kNetTaskNeedAnswer) != 0;
    task->mIsFinalize = (flags & kNetTaskFinalize) != 0;
    task->mIsReentrant = (flags & kNetTaskReentrant) != 0;
    // The handler sees the task fully filled in. When it refuses, the post still returns the
    // sequence, and the failure follows in poll through onFail and onComplete.
    if (mpHandler != nullptr && mpHandler->onPost(task) < 0)
        task->mStatus = kNetTaskFailed;
    if (out != nullptr)
        *out = task->mSequence;
    return task->mSequence;
}

void DvNetTaskQueue::poll() {
    NetObjectLock guard(*this);
    s32 seen[kSlotCount] = {};
    u32 seenCount = 0;
    for (u32 i = 0; i < kSlotCount; ++i) {
        DvNetTask* task = mpTasks[i];
        if (mpHandler == nullptr || task == nullptr)
            continue;
        // Only the commands recorded in this pass count: a task of command 0 is not held back by
        // the list's empty entries.
        const bool commandSeen = std::find(seen, seen + seenCount, task->mId) != seen + seenCount;
        if (!task->mIsReentrant && commandSeen)
            continue;
        // Recorded before canStart is asked, so a task that may not start yet still holds back
        // later ones of its command. For command 5 posted as plain, plain, reentrant, the first
        // and third are served and the second waits.
        seen[seenCount++] = task->mId;
        switch (task->mStatus) {
        case kNetTaskPosted:
            if (!mpHandler->canStart(task))
                break;
            task->mStatus = kNetTaskRunning;
            [[fallthrough]];
        case kNetTaskRunning: {
            const s32 done = mpHandler->execute(task);
            task->mIsMove = true;
            if (done != 0)
                complete(task);
            break;
        }
        case kNetTaskFailed:
            mpHandler->onFail(task);
            complete(task);
            break;
        default:
            break;
        }
    }
    // Deleted only after the pass, so a task pointer stays valid through the handler's calls in
    // it.
    for (DvNetTask*& task : mpTasks) {
        if (task != nullptr && task->mStatus == kNetTaskDone) {
            delete task;
            task = nullptr;
        }
    }
    // Packed at the front again, in posting order.
    u32 kept = 0;
    // kept never passes i, so packing in place overwrites no task not yet visited; each slot is
    // cleared first because kept may equal i. Slots A, empty, B become A, B.
    for (u32 i = 0; i < kSlotCount; ++i) {
        DvNetTask* task = mpTasks[i];
        mpTasks[i] = nullptr;
        if (task != nullptr)
            mpTasks[kept++] = task;
    }
}

void DvNetTaskQueue::complete(DvNetTask* task) {
    if (task == nullptr)
        return;
    NetObjectLock guard(*this);
    task->mStatus = kNetTaskDone;
    if (mpHandler != nullptr)
        mpHandler->onComplete(task);
}

bool DvNetTaskQueue::hasTasks() {
    NetObjectLock guard(*this);
    return std::any_of(std::begin(mpTasks), std::end(mpTasks),
                       [](DvNetTask* task) { return task != nullptr; });
}

bool DvNetTaskQueue::isRunning(s32 command) {
    NetObjectLock guard(*this);
    return std::any_of(std::begin(mpTasks), std::end(mpTasks), [command](DvNetTask* task) {
        return task != nullptr && task->mId == command && task->mStatus == kNetTaskRunning;
    });
}

// Only marks the task: the queue goes on serving it, and acting on the flag is up to the handler.
// An unknown sequence changes nothing.
void DvNetTaskQueue::abort(u32 sequence) {
    NetObjectLock guard(*this);
    for (DvNetTask* task : mpTasks) {
        if (task != nullptr && task->mSequence == sequence)
            task->mIsAbort = true;
    }
}

// The pass has to poll this queue, since tasks leave their slots only there. The wait comes to at
// most 300 sleeps of 17 ms, 5.1 s, plus the time the passes take.
u32 DvNetTaskQueue::drain(const std::function<void()>& pass, s32 error, const char* owner) {
    for (u32 i = 0; i < kDrainPasses && hasTasks(); ++i) {
        pass();
        // The bound is the time spent waiting: no pass sleeps once the queue is empty.
        if (hasTasks())
            port::sleepMs(kDrainPassMs);
    }
    if (!hasTasks())
        return 0;
    u32 left = 0;
    {
        NetObjectLock guard(*this);
        for (DvNetTask* task : mpTasks) {
            // A done task only waits for its deletion, so it is neither failed nor counted.
            if (task == nullptr || task->mStatus == kNetTaskDone)
                continue;
            task->setFatal(error, 0, kNetNoNativeError);
            // The polls below then hand the task to onFail and onComplete, so the handler must
            // still be set and alive at this point.
            task->mStatus = kNetTaskFailed;
            ++left;
        }
    }
    PORT_LOG_WARNING("network", "%s went with %u task(s) that did not finish", owner, left);
    // A poll serves one task of a command: enough polls fail every one.
    for (u32 i = 0; i < kSlotCount && hasTasks(); ++i)
        poll();
    return left;
}
