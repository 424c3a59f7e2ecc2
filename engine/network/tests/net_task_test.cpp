/*
 * Drives a DvNetTaskQueue through a scripted handler and checks which handler calls the queue
 * makes, in which order, and which tasks it keeps. The fixture sets the shared sequence counter to
 * 1000 and puts it back afterwards, so tasks log as 1, 2, 3 in posting order. A post calls onPost
 * at once; a later poll asks canStart, runs execute until it answers 1, then calls onComplete. A
 * task refused by onPost goes through onFail and onComplete instead. The last test checks a
 * DvNetTask alone: its reset and its property list.
 */
#include "engine/network/net_task.h"

#include "engine/core/reflection/property_list.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// A handler that logs every call as "call:sequence" and answers as told.
class ScriptedHandler : public DvNetTaskHandler {
public:
    bool canStart(DvNetTask* task) override {
        log("canStart", task);
        return startAllowed;
    }
    s32 onPost(DvNetTask* task) override {
        log("onPost", task);
        return postAnswer;
    }
    s32 execute(DvNetTask* task) override {
        log("execute", task);
        // The count drops on every poll, and the value before the drop decides. With steps set to
        // 2 the answers are 0 (2 is above 1), then 1. A sequence nobody set is inserted by
        // operator[] as 0, so it finishes on its first poll.
        return steps[task->mSequence]-- <= 1 ? 1 : 0;
    }
    void onComplete(DvNetTask* task) override { log("onComplete", task); }
    void onFail(DvNetTask* task) override { log("onFail", task); }

    // Empties the log as it returns it, so each check sees just the calls made since the last one.
    std::vector<std::string> takeLog() { return std::exchange(calls, {}); }

    bool startAllowed = true;
    s32 postAnswer = 0;
    // Polls of execute each sequence needs before it is done (1 when not set).
    std::map<u32, s32> steps;

private:
    void log(const char* call, DvNetTask* task) {
        calls.push_back(std::string(call) + ":" + std::to_string(task->mSequence - base));
    }

public:
    u32 base = 0; // sequences are logged relative to it
    std::vector<std::string> calls;
};

class TaskQueueTest : public testing::Test {
protected:
    TaskQueueTest() : savedSequence(netTaskSequence()) {
        setNetTaskSequence(1000);
        handler.base = 999; // the first task logs as 1
        queue.setHandler(&handler);
    }
    ~TaskQueueTest() override { setNetTaskSequence(savedSequence); }

    u32 savedSequence;
    // Must stay declared before the queue, so that it is destroyed after it: the queue's
    // destructor still calls onComplete for tasks left in it, as the eight of
    // RefusesANinthTaskAndCreatesNothing are.
    ScriptedHandler handler;
    DvNetTaskQueue queue;
};

using Log = std::vector<std::string>;

} // namespace

TEST_F(TaskQueueTest, RefusesANinthTaskAndCreatesNothing) {
    for (u32 i = 0; i < 8; ++i)
        ASSERT_NE(queue.post(nullptr, 0x101, 0), 0u) << i;
    handler.takeLog();
    // A value other than 0, so the check below proves that a refused post writes 0 to the output
    // and does not leave it untouched.
    u32 out = 77;
    EXPECT_EQ(queue.post(&out, 0x101, 0), 0u);
    EXPECT_EQ(out, 0u);
    EXPECT_TRUE(handler.takeLog().empty()); // onPost never ran for it
    for (u32 i = 0; i < DvNetTaskQueue::kSlotCount; ++i)
        EXPECT_EQ(queue.task(i)->mSequence, 1000 + i);
}

TEST_F(TaskQueueTest, KeepsTheFirstEightArguments) {
    const s32 arguments[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    u32 out = 0;
    const u32 sequence = queue.post(&out, 0x901, kNetTaskNeedAnswer | kNetTaskFinalize, arguments);
    EXPECT_EQ(out, sequence);
    const DvNetTask* task = queue.task(0);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->mArgumentNum, 8);
    EXPECT_EQ(task->argument(0), 1);
    EXPECT_EQ(task->argument(7), 8);
    // An index at or past the stored count, or below 0, reads as 0; the ninth and tenth values
    // passed were dropped.
    EXPECT_EQ(task->argument(8), 0);
    EXPECT_EQ(task->argument(-1), 0);
    EXPECT_EQ(task->mStatus, kNetTaskPosted);
    EXPECT_TRUE(task->needsAnswer());
    EXPECT_TRUE(task->mIsFinalize);
    EXPECT_FALSE(task->mIsReentrant);
    EXPECT_EQ(task->mId, 0x901);

    queue.post(nullptr, 0x902, 0, {5, 6});
    EXPECT_EQ(queue.task(1)->mArgumentNum, 2);
    EXPECT_EQ(queue.task(1)->argument(2), 0);
}

TEST_F(TaskQueueTest, ServesOneNonReentrantTaskOfACommandAPoll) {
    handler.steps[1000] = 2; // the first task takes two polls
    queue.post(nullptr, 0x901, 0);
    queue.post(nullptr, 0x901, 0);
    queue.poll();
    // The second task is not even asked canStart, because its command was already served in this
    // poll.
    EXPECT_EQ(handler.takeLog(), (Log{"onPost:1", "onPost:2", "canStart:1", "execute:1"}));
    EXPECT_TRUE(queue.isRunning(0x901));
    queue.poll(); // the first finishes and leaves; the second still waits for the next poll
    EXPECT_EQ(handler.takeLog(), (Log{"execute:1", "onComplete:1"}));
    EXPECT_EQ(queue.task(0)->mSequence, 1001u);
    EXPECT_EQ(queue.task(1), nullptr);
    // The second task has the same command and is still queued, but a task that is only posted
    // does not count as running.
    EXPECT_FALSE(queue.isRunning(0x901));
    queue.poll();
    EXPECT_EQ(handler.takeLog(), (Log{"canStart:2", "execute:2", "onComplete:2"}));
    EXPECT_FALSE(queue.hasTasks());
}

TEST_F(TaskQueueTest, RunsAReentrantTaskInTheSamePoll) {
    queue.post(nullptr, 0x901, 0);
    // The flag on the second task is enough. Without it, as in the test above, the task would wait
    // for the next poll although the first one finishes in this one.
    queue.post(nullptr, 0x901, kNetTaskReentrant);
    handler.takeLog();
    queue.poll();
    EXPECT_EQ(handler.takeLog(),
              (Log{"canStart:1", "execute:1", "onComplete:1", "canStart:2", "execute:2", "onComplete:2"}));
    // Other commands never wait for each other; command 0 runs too.
    queue.post(nullptr, 0, 0);
    queue.post(nullptr, 0x902, 0);
    handler.takeLog();
    queue.poll();
    EXPECT_EQ(handler.takeLog(),
              (Log{"canStart:3", "execute:3", "onComplete:3", "canStart:4", "execute:4", "onComplete:4"}));
}

TEST_F(TaskQueueTest, FailsARefusedPostAtTheNextPoll) {
    handler.postAnswer = -1;
    const u32 sequence = queue.post(nullptr, 0x401, 0);
    // A refusal by onPost is not a refused post: the task gets a sequence and keeps its slot,
    // marked failed, until the next poll reports it without canStart or execute.
    EXPECT_NE(sequence, 0u);
    EXPECT_EQ(queue.task(0)->mStatus, kNetTaskFailed);
    handler.takeLog();
    queue.poll();
    EXPECT_EQ(handler.takeLog(), (Log{"onFail:1", "onComplete:1"}));
    EXPECT_FALSE(queue.hasTasks());
}

TEST_F(TaskQueueTest, LeavesATaskWaitingWhileItsHandlerCannotStartIt) {
    handler.startAllowed = false;
    queue.post(nullptr, 0x504, 0);
    queue.poll();
    queue.poll();
    EXPECT_EQ(queue.task(0)->mStatus, kNetTaskPosted);
    EXPECT_FALSE(queue.task(0)->mIsMove);
    handler.startAllowed = true;
    // With the default single step the task would finish and leave its slot in the next poll, and
    // there would be nothing to inspect.
    handler.steps[1000] = 3;
    queue.poll();
    EXPECT_TRUE(queue.task(0)->mIsMove);
    EXPECT_EQ(queue.task(0)->mStatus, kNetTaskRunning);
}

TEST_F(TaskQueueTest, PacksTheRemainingTasksInPostingOrder) {
    handler.steps[1000] = 5;
    handler.steps[1002] = 5;
    for (s32 command : {0x101, 0x102, 0x201, 0x304})
        queue.post(nullptr, command, 0);
    queue.poll(); // 1001 and 1003 finish
    ASSERT_NE(queue.task(1), nullptr);
    EXPECT_EQ(queue.task(0)->mSequence, 1000u);
    EXPECT_EQ(queue.task(1)->mSequence, 1002u);
    EXPECT_EQ(queue.task(2), nullptr);
    queue.abort(1002);
    EXPECT_TRUE(queue.task(1)->mIsAbort);
    EXPECT_FALSE(queue.task(0)->mIsAbort);
}

TEST_F(TaskQueueTest, CompletesEveryQueuedTaskWhenDestroyed) {
    ScriptedHandler own;
    own.base = 999;
    {
        DvNetTaskQueue local;
        local.setHandler(&own);
        local.post(nullptr, 0x101, 0);
        local.post(nullptr, 0x102, 0);
        own.takeLog();
    }
    EXPECT_EQ(own.takeLog(), (Log{"onComplete:1", "onComplete:2"}));
}

TEST_F(TaskQueueTest, SkipsSequenceZeroWhenTheCounterWraps) {
    setNetTaskSequence(0xFFFFFFFFu);
    // The counter holds the number the next post hands out. Since 0 is what a refused post
    // returns, the wrap goes from 0xFFFFFFFF to 1, which leaves the counter at 2.
    EXPECT_EQ(queue.post(nullptr, 0x101, 0), 0xFFFFFFFFu);
    EXPECT_EQ(queue.post(nullptr, 0x101, 0), 1u);
    EXPECT_EQ(netTaskSequence(), 2u);
}

TEST(NetTask, ResetsEverythingFromTheStatusOnAndListsItsFields) {
    DvNetTask task(0x201, 5);
    task.mStatus = kNetTaskRunning;
    task.mArgumentNum = 3;
    task.mArguments[2] = 9;
    task.mPhase = 2;
    task.mLimitTime = 100;
    task.mIsMove = true;
    task.reset();
    EXPECT_EQ(task.mId, 0x201);
    EXPECT_EQ(task.mSequence, 5u);
    EXPECT_EQ(task.mStatus, kNetTaskIdle);
    EXPECT_EQ(task.mArgumentNum, 0);
    EXPECT_EQ(task.mArguments[2], 0);
    EXPECT_EQ(task.mPhase, 0);
    EXPECT_EQ(task.mLimitTime, 0u);
    EXPECT_FALSE(task.mIsMove);

    DvPropertyList list;
    task.registerProperties(&list);
    ASSERT_EQ(list.count(), 7u + 12u);
    const char* const names[] = {"mId",           "mSequence",   "mStatus",      "mArgumentNum",
                                 "mPhase",        "mStartTime",  "mLimitTime",   "mIsAbort",
                                 "mIsNeedAnswer", "mIsFinalize", "mIsReentrant", "mIsMove"};
    // The first 7 entries come before the task's own, so its 12 fields sit at indexes 7 to 18.
    for (u32 i = 0; i < 12; ++i) {
        EXPECT_STREQ(list.getAt(7 + i)->mName, names[i]);
        EXPECT_EQ(list.getAt(7 + i)->attributes(), 0u);
    }
    EXPECT_EQ(task.getDTI(), &DvNetObject::sDTI);
}
