/*
 * Answers achievement commands from a task queue, each with an error record instead of a result. A
 * posted task passes onPost, canStart and execute, which are called back by the queue; execute
 * stamps the unsupported error on the task and hands its record to answer, which picks the
 * listener call for the command. A task that fails elsewhere reaches the same answer through
 * onFail with the record it already has. The listener pointer is shared state, so it is set,
 * cleared and used for answers under the service's lock.
 */
#include "engine/network/achievement_service.h"

#include "engine/network/net_core.h"

#include <cstdint>

DvNetAchievementService* DvNetAchievementService::spCurrent = nullptr;

namespace {

// Relies on the command numbers being contiguous: both ends count, so 0x401 to 0x406 pass.
bool isAchievementCommand(s32 command) {
    return command >= kNetCommandAchievementRequest && command <= kNetCommandAchievementItems406;
}

} // namespace

DvNetAchievementService::DvNetAchievementService() {
    mQueue.setHandler(this);
    spCurrent = this;
}

DvNetAchievementService::~DvNetAchievementService() {
    if (mQueue.hasTasks()) {
        // Recorded before draining, so that from here on onPost finds an error and returns -1 for
        // achievement commands.
        setFatal(kNetErrorAchievementDestroyedBusy, 0, kNetNoNativeError);
        // Every command of this backend ends in its first step, but a task of another command
        // never does: the wait is bounded and what is left then fails.
        mQueue.drain(
            [this] {
                if (DvNetCore* core = DvNetCore::current())
                    core->update();
                poll();
            },
            kNetErrorAchievementDestroyedBusy, "an achievement service");
    }
    // Comes after the drain, because the answers to queued tasks still need the listener.
    if (mpListener != nullptr)
        mpListener->detached();
    if (spCurrent == this)
        spCurrent = nullptr;
    // Nothing is left to complete: the queue goes without calling back into a half-destroyed owner.
    mQueue.setHandler(nullptr);
}

void DvNetAchievementService::setListener(DvNetAchievementListener* listener) {
    NetObjectLock guard(*this);
    mpListener = listener;
}

void DvNetAchievementService::clearListener() {
    NetObjectLock guard(*this);
    mpListener = nullptr;
}

u32 DvNetAchievementService::requestAchievements(u32* outSequence) {
    return mQueue.post(outSequence, kNetCommandAchievementRequest, kNetTaskNeedAnswer);
}

void DvNetAchievementService::poll() {
    mQueue.poll();
}

// Splits the address into two 32-bit halves: 0x123456789 gives 0x23456789 as argument 1 and 0x1 as
// argument 2. Only the address travels, not the items.
std::array<s32, 3> DvNetAchievementService::listArguments(s32 value, const s32* list) {
    const u64 address = reinterpret_cast<std::uintptr_t>(list);
    return {value, static_cast<s32>(static_cast<u32>(address)),
            static_cast<s32>(static_cast<u32>(address >> 32))};
}

// Each half goes through u32 before widening. Otherwise a low half such as 0x80000000, negative as
// s32, would sign-extend and overwrite the high half.
const s32* DvNetAchievementService::taskList(const DvNetTask* task) {
    const u64 address = static_cast<u64>(static_cast<u32>(task->argument(1))) |
                        static_cast<u64>(static_cast<u32>(task->argument(2))) << 32;
    return reinterpret_cast<const s32*>(static_cast<std::uintptr_t>(address));
}

// The exclusions are not symmetric: 0x403 to 0x406 wait for the request and for each other, while
// the request waits only for 0x402. No command lists itself, so this check does not hold back a
// second task of the same kind.
bool DvNetAchievementService::canStart(DvNetTask* task) {
    // The commands each exclude while running.
    auto anyRunning = [this](std::initializer_list<s32> commands) {
        for (s32 command : commands) {
            if (mQueue.isRunning(command))
                return true;
        }
        return false;
    };
    switch (task->mId) {
    case 0x401:
        return !anyRunning({0x402});
    case 0x402:
        return !anyRunning({0x401});
    case 0x403:
        return !anyRunning({0x401, 0x402, 0x404, 0x405, 0x406});
    case 0x404:
        return !anyRunning({0x401, 0x402, 0x403, 0x405, 0x406});
    case 0x405:
        return !anyRunning({0x401, 0x402, 0x403, 0x404, 0x406});
    case 0x406:
        return !anyRunning({0x401, 0x402, 0x403, 0x404, 0x405});
    default:
        return true;
    }
}

// Once the service has an error, a new task inherits it. Achievement commands then get -1, others
// 0 as in the normal case.
s32 DvNetAchievementService::onPost(DvNetTask* task) {
    if (!hasFatal())
        return 0;
    copyNetFatal(*this, *task);
    return isAchievementCommand(task->mId) ? -1 : 0;
}

// The record is read back from the task, so the listener sees just what the task holds. It is a
// local here and in onFail: a listener that needs it after the call must copy it.
s32 DvNetAchievementService::execute(DvNetTask* task) {
    task->setFatal(kNetErrorAchievementUnsupported, 0, 0);
    Fatal record;
    task->getFatal(&record);
    return answer(task, record);
}

void DvNetAchievementService::onComplete(DvNetTask*) {}

void DvNetAchievementService::onFail(DvNetTask* task) {
    Fatal record;
    task->getFatal(&record);
    answer(task, record);
}

// Returns -1 for 0x401 to 0x404, whether or not a listener was told, 1 for the two list commands
// and 0 for an unknown command.
s32 DvNetAchievementService::answer(DvNetTask* task, const Fatal& record) {
    const u32 sequence = task->mSequence;
    const s32 argument0 = task->argument(0);
    const s32 argument1 = task->argument(1);
    const bool needsAnswer = task->needsAnswer();
    switch (task->mId) {
    case kNetCommandAchievementRequest:
    case kNetCommandAchievement402:
    case kNetCommandAchievement403:
    case kNetCommandAchievement404: {
        if (!needsAnswer)
            return -1;
        NetObjectLock guard(*this);
        if (mpListener == nullptr)
            return -1;
        if (task->mId == kNetCommandAchievementRequest)
            mpListener->requestResult(sequence, &record);
        else if (task->mId == kNetCommandAchievement402)
            mpListener->result402(sequence, &record);
        else if (task->mId == kNetCommandAchievement403)
            mpListener->result403(sequence, &record, argument0, argument1);
        else
            mpListener->result404(sequence, &record, argument0, argument1);
        return -1;
    }
    case kNetCommandAchievementItems405:
    case kNetCommandAchievementItems406: {
        const bool first = task->mId == kNetCommandAchievementItems405;
        // A list {2, 7, 9} gives two item calls, with 7 and 9. A null list or a count of zero or
        // less gives none. Items are reported even when the task needs no answer; only the end
        // call depends on that.
        if (const s32* list = taskList(task)) {
            const s32 count = list[0];
            for (s32 i = 0; i < count; ++i) {
                // Locked per item, so the listener is looked up anew each time and may change
                // between items.
                NetObjectLock guard(*this);
                if (mpListener == nullptr)
                    continue;
                if (first)
                    mpListener->item405(&record, argument0, list[1 + i]);
                else
                    mpListener->item406(&record, argument0, list[1 + i]);
            }
        }
        // The end call also follows an empty or null list, so a listener can rely on it to close
        // the command.
        if (needsAnswer) {
            NetObjectLock guard(*this);
            if (mpListener != nullptr) {
                if (first)
                    mpListener->end405(sequence, argument0);
                else
                    mpListener->end406(sequence, argument0);
            }
        }
        return 1;
    }
    default:
        return 0;
    }
}
