#pragma once

#include "engine/network/net_object.h"

#include <functional>
#include <initializer_list>
#include <span>

// The state of a task.
enum NetTaskStatus : s32 {
    kNetTaskIdle = 0,
    kNetTaskPosted = 1,
    kNetTaskRunning = 2,
    kNetTaskDone = 3,
    kNetTaskFailed = 4,
};

// Post flags.
inline constexpr u32 kNetTaskNeedAnswer = 1; // the owner's listener hears the outcome
inline constexpr u32 kNetTaskFinalize = 2;   // the task closes its owner down
inline constexpr u32 kNetTaskReentrant = 4;  // may run beside an earlier task of its command

// One request to a network service: a command, up to eight arguments and a sequence number that
// no other live task has. Created and deleted by its queue; carries the fatal error of its request.
class DvNetTask : public DvNetObject {
public:
    static constexpr s32 kMaxArguments = 8;

    DvNetTask(s32 command, u32 sequence) : mId(command), mSequence(sequence) {}

    void registerProperties(DvPropertyList* list) override;

    // Zeroes everything from the status on.
    void reset();
    // The argument at `index`; 0 outside the ones given.
    s32 argument(s32 index) const;
    bool needsAnswer() const { return mIsNeedAnswer; }

    s32 mId;
    u32 mSequence;
    s32 mStatus = kNetTaskIdle;
    s32 mArgumentNum = 0;
    s32 mArguments[kMaxArguments] = {};
    s32 mPhase = 0; // the handler's step counter; 0 = nothing left to do
    u64 mStartTime = 0;
    u64 mLimitTime = 0;
    bool mIsAbort = false;
    bool mIsNeedAnswer = false;
    bool mIsFinalize = false;
    bool mIsReentrant = false;
    bool mIsMove = false; // the handler's execute has run for it
};

// What a queue calls on its owner, inside the queue's lock (the owner may take its own lock: queue
// first, then owner).
class DvNetTaskHandler {
public:
    virtual ~DvNetTaskHandler() = default;
    virtual bool canStart(DvNetTask* task) = 0;
    // Negative makes the task fail at the next poll.
    virtual s32 onPost(DvNetTask* task) = 0;
    // Non-zero when the task is done.
    virtual s32 execute(DvNetTask* task) = 0;
    virtual void onComplete(DvNetTask* task) = 0;
    virtual void onFail(DvNetTask* task) = 0;
};

// Eight task slots of one owner, run one step a poll. Tasks stay packed at the front in posting
// order. Every operation takes the queue's lock.
class DvNetTaskQueue : public DvNetObject {
public:
    static constexpr u32 kSlotCount = 8;

    DvNetTaskQueue() = default;
    // Completes (onComplete) and deletes every queued task.
    ~DvNetTaskQueue() override;

    void setHandler(DvNetTaskHandler* handler) { mpHandler = handler; }

    // Queues a task: its sequence number, or 0 (and nothing created) when all slots are taken or
    // memory ran out. Only the first eight arguments are kept. `out`, when given, gets the same.
    // Posting from more than one thread at a time is not supported (the counter has no lock).
    u32 post(u32* out, s32 command, u32 flags, std::span<const s32> arguments = {});
    u32 post(u32* out, s32 command, u32 flags, std::initializer_list<s32> arguments) {
        return post(out, command, flags, std::span<const s32>(arguments.begin(), arguments.size()));
    }
    // One step of every task; the first non-reentrant task of a command alone is served per poll.
    void poll();
    // Done: status 3 and onComplete; deleted by the next poll.
    void complete(DvNetTask* task);
    bool hasTasks();
    bool isRunning(s32 command);
    void abort(u32 sequence);
    // An owner going away: runs `pass` (the core's and the owner's update) until the queue is
    // empty, sleeping kDrainPassMs after each pass that leaves tasks, at most kDrainPasses times,
    // so a task that never ends cannot hold the program. What is left then fails with `error`
    // (the owner's listener hears it) and is polled out, logged with `owner`'s name. The number
    // of tasks that had to fail.
    static constexpr u32 kDrainPasses = 300;
    static constexpr u32 kDrainPassMs = 17;
    u32 drain(const std::function<void()>& pass, s32 error, const char* owner);

    // The task in slot `index`, null for a free slot.
    DvNetTask* task(u32 index) const { return index < kSlotCount ? mpTasks[index] : nullptr; }

private:
    DvNetTaskHandler* mpHandler = nullptr;
    DvNetTask* mpTasks[kSlotCount] = {};
};

// The next sequence number a post takes. For tests that cross the counter's wrap: they put back
// the value they found.
u32 netTaskSequence();
void setNetTaskSequence(u32 next);
