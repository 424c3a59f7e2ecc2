/*
 * Tests the achievement service from queued task to listener call. Tasks go into the service's
 * queue, a poll or a core update finishes them, and RecordingListener stores the calls so that a
 * test can compare the whole sequence with an expected vector. The AchievementCore tests cover a
 * service owned by a core and what happens to queued tasks when a service is destroyed; the
 * fixture tests poll a service of their own. Unless a fatal error is set on the service, the
 * expected results carry kUnsupported.
 */
#include "engine/network/achievement_service.h"

#include "engine/network/net_core.h"
#include "engine/network/tests/service_test_support.h"
#include "port/net/net_stack.h"
#include "port/sys/clock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace achievement_service_test {

using Fatal = DvNetObject::Fatal;

constexpr Fatal kUnsupported{kNetErrorAchievementUnsupported, 0, 0};

// One listener call: the slot's name and its arguments as the service gave them.
struct Call {
    // Slots that don't pass a sequence, a record or arguments leave the defaults here, so an
    // expected call names just what its slot passes.
    std::string slot;
    u32 sequence = 0;
    Fatal record{};
    s32 a = 0;
    s32 b = 0;
    friend bool operator==(const Call&, const Call&) = default;
};

// Lets the test framework print a readable call when a comparison fails. Hex stays on until
// std::dec, so the cause and the native code are in hex too: a cause of 16 prints as 10.
std::ostream& operator<<(std::ostream& out, const Call& call) {
    return out << call.slot << "(" << call.sequence << ", {" << std::hex << call.record.mNo << ", "
               << call.record.mCause << ", " << call.record.mNative << std::dec << "}, " << call.a << ", "
               << call.b << ")";
}

class RecordingListener : public DvNetAchievementListener {
public:
    // Looks at the service from inside its last call. The service is still the current one at this
    // point, so its error and queue can be read; afterwards it is gone, which is why both are
    // copied into members.
    void detached() override {
        calls.push_back({"detached"});
        if (DvNetAchievementService* service = DvNetAchievementService::current()) {
            service->getFatal(&fatalAtDetach);
            queueEmptyAtDetach = !service->queue().hasTasks();
        }
    }
    // The record is copied, not its pointer, so that calls can be compared after the service has
    // gone. The success slots are not overridden here, so a success would show up as a missing
    // call.
    void requestResult(u32 sequence, const Fatal* record) override {
        calls.push_back({"401", sequence, *record});
    }
    void result402(u32 sequence, const Fatal* record) override {
        calls.push_back({"402", sequence, *record});
    }
    void result403(u32 sequence, const Fatal* record, s32 a, s32 b) override {
        calls.push_back({"403", sequence, *record, a, b});
    }
    void result404(u32 sequence, const Fatal* record, s32 a, s32 b) override {
        calls.push_back({"404", sequence, *record, a, b});
    }
    void item405(const Fatal* record, s32 a, s32 item) override {
        calls.push_back({"item405", 0, *record, a, item});
    }
    void end405(u32 sequence, s32 a) override { calls.push_back({"end405", sequence, {}, a}); }
    void item406(const Fatal* record, s32 a, s32 item) override {
        calls.push_back({"item406", 0, *record, a, item});
    }
    void end406(u32 sequence, s32 a) override { calls.push_back({"end406", sequence, {}, a}); }

    std::vector<Call> calls;
    Fatal fatalAtDetach;
    bool queueEmptyAtDetach = false;
};

// Starts at 0 so that a test reads the time waited straight off it.
struct FakeSleepClock : service_test::FakeClock {
    FakeSleepClock() : FakeClock(0) {}
};

// A service of its own, without a core, polled by the test.
class AchievementServiceTest : public testing::Test {
protected:
    AchievementServiceTest() { mService.setListener(&mListener); }

    // Declared before the service and so destroyed after it: the service's destructor still calls
    // detached() on this listener.
    RecordingListener mListener;
    DvNetAchievementService mService;
};

TEST(AchievementCore, AnswersARequestAtTheNextCoreUpdate) {
    port::FakeNetStack stack;
    RecordingListener listener;
    DvNetCore core(nullptr, &stack);
    DvNetAchievementService* service = DvNetAchievementService::current();
    ASSERT_NE(service, nullptr);
    service->setListener(&listener);

    u32 sequence = 0;
    // The sequence comes back both as the return value and through the pointer, and the answer
    // must carry the same number.
    const u32 posted = service->requestAchievements(&sequence);
    ASSERT_NE(sequence, 0u);
    EXPECT_EQ(posted, sequence);
    EXPECT_TRUE(listener.calls.empty());
    core.update();
    EXPECT_EQ(listener.calls, (std::vector<Call>{{"401", sequence, kUnsupported}}));
    EXPECT_FALSE(service->queue().hasTasks());
    service->clearListener();
}

TEST(AchievementCore, DeliversEveryQueuedResultWhenTheCoreGoes) {
    FakeSleepClock clock;
    port::FakeNetStack stack;
    RecordingListener listener;
    // Lives outside the inner scope, because the list is read through its address while the core
    // is being destroyed.
    const s32 list[] = {2, 70, 71};
    u32 request = 0, second = 0, items = 0;
    {
        DvNetCore core(nullptr, &stack);
        DvNetAchievementService* service = DvNetAchievementService::current();
        ASSERT_NE(service, nullptr);
        service->setListener(&listener);
        service->requestAchievements(&request);
        service->queue().post(&second, kNetCommandAchievement403, kNetTaskNeedAnswer, {5, 6});
        service->queue().post(&items, kNetCommandAchievementItems405, kNetTaskNeedAnswer,
                              DvNetAchievementService::listArguments(9, list));
    }
    EXPECT_EQ(DvNetAchievementService::current(), nullptr);
    // Destruction finishes the tasks in posting order, and detached comes last, after the final
    // result.
    const std::vector<Call> expected = {
        {"401", request, kUnsupported},
        {"403", second, kUnsupported, 5, 6},
        {"item405", 0, kUnsupported, 9, 70},
        {"item405", 0, kUnsupported, 9, 71},
        {"end405", items, {}, 9},
        {"detached"},
    };
    EXPECT_EQ(listener.calls, expected);
    // Tasks were still queued at destruction, so the service records this error although they were
    // all delivered. The results above carry kUnsupported, so the error was not yet in force when
    // they were answered.
    EXPECT_EQ(listener.fatalAtDetach, (Fatal{kNetErrorAchievementDestroyedBusy, 0, kNetNoNativeError}));
    EXPECT_TRUE(listener.queueEmptyAtDetach);
}

TEST(AchievementCore, GoesQuietlyWithNothingQueued) {
    FakeSleepClock clock;
    RecordingListener listener;
    {
        DvNetAchievementService service;
        service.setListener(&listener);
    }
    // With an empty queue there is nothing to wait for: no sleep, no recorded error, just the
    // detached call.
    EXPECT_EQ(listener.calls, (std::vector<Call>{{"detached"}}));
    EXPECT_EQ(listener.fatalAtDetach, Fatal{});
    EXPECT_EQ(clock.sleeps, 0u);
}

TEST(AchievementCore, GivesUpOnATaskThatNeverEndsAndFailsIt) {
    FakeSleepClock clock;
    RecordingListener listener;
    {
        DvNetAchievementService service;
        service.setListener(&listener);
        // A command that poll() does not finish, as the check after the poll confirms, so the
        // destructor has to wait for it in vain. The sequence pointer may be null; post still
        // returns the number.
        ASSERT_NE(service.queue().post(nullptr, 0x4ff, kNetTaskNeedAnswer), 0u);
        service.poll();
        ASSERT_TRUE(service.queue().hasTasks());
    }
    // 300 passes of 17 ms: the wait ends within 5.1 s, recorded, with the queue emptied.
    EXPECT_EQ(clock.sleeps, DvNetTaskQueue::kDrainPasses);
    // The clock starts at 0, so its value is the whole time waited: 300 x 17 = 5100 ms at most.
    EXPECT_LE(clock.now, 5100u);
    // The abandoned task asked for an answer, yet its failure reaches no listener slot.
    EXPECT_EQ(listener.calls, (std::vector<Call>{{"detached"}}));
    EXPECT_EQ(listener.fatalAtDetach, (Fatal{kNetErrorAchievementDestroyedBusy, 0, kNetNoNativeError}));
    EXPECT_TRUE(listener.queueEmptyAtDetach);
}

TEST_F(AchievementServiceTest, CallsTheItemSlotPerListItemThenTheEndOnce) {
    // The count comes first, then that many items. A count of zero or less means no items, as the
    // next two lists check.
    const s32 three[] = {3, 11, 12, 13};
    const s32 none[] = {0};
    const s32 negative[] = {-4};
    struct Case {
        const char* what;
        s32 command;
        const s32* list;
        std::vector<s32> items;
    };
    const Case cases[] = {
        {"three items", kNetCommandAchievementItems405, three, {11, 12, 13}},
        {"null list", kNetCommandAchievementItems405, nullptr, {}},
        {"empty list", kNetCommandAchievementItems405, none, {}},
        {"negative count", kNetCommandAchievementItems405, negative, {}},
        {"406 with three", kNetCommandAchievementItems406, three, {11, 12, 13}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture's listener is shared by all cases, so the calls of the previous one have to
        // go.
        mListener.calls.clear();
        u32 sequence = 0;
        mService.queue().post(&sequence, c.command, kNetTaskNeedAnswer,
                              DvNetAchievementService::listArguments(-7, c.list));
        mService.poll();
        const bool is405 = c.command == kNetCommandAchievementItems405;
        std::vector<Call> expected;
        for (s32 item : c.items)
            expected.push_back({is405 ? "item405" : "item406", 0, kUnsupported, -7, item});
        // The end call comes even for null, empty and negative lists, and it alone carries the
        // sequence. The first argument, -7 here, passes through unchanged.
        expected.push_back({is405 ? "end405" : "end406", sequence, {}, -7});
        EXPECT_EQ(mListener.calls, expected);
        EXPECT_FALSE(mService.queue().hasTasks());
    }
}

TEST_F(AchievementServiceTest, FinishesA405AndA403PostedTogetherInOnePollInPostingOrder) {
    const s32 list[] = {1, 42};
    u32 items = 0, plain = 0;
    mService.queue().post(&items, kNetCommandAchievementItems405, kNetTaskNeedAnswer,
                          DvNetAchievementService::listArguments(1, list));
    mService.queue().post(&plain, kNetCommandAchievement403, kNetTaskNeedAnswer, {2, 3});
    // One poll must finish both: the 405 task may not hold the 403 behind it back until the next
    // poll.
    mService.poll();
    const std::vector<Call> expected = {
        {"item405", 0, kUnsupported, 1, 42},
        {"end405", items, {}, 1},
        {"403", plain, kUnsupported, 2, 3},
    };
    EXPECT_EQ(mListener.calls, expected);
    EXPECT_FALSE(mService.queue().hasTasks());
}

TEST_F(AchievementServiceTest, AnswersEachCommandOnItsOwnSlot) {
    struct Case {
        s32 command;
        Call expected; // its sequence filled in by the test
    };
    const Case cases[] = {
        {kNetCommandAchievementRequest, {"401", 0, kUnsupported}},
        {kNetCommandAchievement402, {"402", 0, kUnsupported}},
        {kNetCommandAchievement403, {"403", 0, kUnsupported, 8, 9}},
        {kNetCommandAchievement404, {"404", 0, kUnsupported, 8, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.slot);
        mListener.calls.clear();
        // A copy, because post() writes the sequence into it and the table is const.
        Call expected = c.expected;
        // All four commands get 8 and 9, but the 401 and 402 slots take no arguments, so their
        // expected calls keep zeros.
        mService.queue().post(&expected.sequence, c.command, kNetTaskNeedAnswer, {8, 9});
        mService.poll();
        EXPECT_EQ(mListener.calls, std::vector<Call>{expected});
    }
}

TEST_F(AchievementServiceTest, TellsNothingWhenNoAnswerIsWantedExceptTheItems) {
    const s32 list[] = {1, 5};
    // Flags of 0 ask for no answer. The tasks still run and leave the queue; the 406 list reports
    // its item but not its end.
    mService.queue().post(nullptr, kNetCommandAchievementRequest, 0);
    mService.queue().post(nullptr, kNetCommandAchievement404, 0, {1, 2});
    mService.queue().post(nullptr, kNetCommandAchievementItems406, 0,
                          DvNetAchievementService::listArguments(4, list));
    mService.poll();
    EXPECT_EQ(mListener.calls, (std::vector<Call>{{"item406", 0, kUnsupported, 4, 5}}));
    EXPECT_FALSE(mService.queue().hasTasks());

    // Without a listener a request that wants an answer is finished without a call, so the count
    // stays at the one item from above.
    mService.clearListener();
    mService.requestAchievements(nullptr);
    mService.poll();
    EXPECT_EQ(mListener.calls.size(), 1u);
}

TEST_F(AchievementServiceTest, RefusesRequestsWithTheServicesErrorOnceFatal) {
    const Fatal broken{static_cast<s32>(0x800b0042u), 3, 4};
    // From here on the service's own error replaces kUnsupported in what it reports.
    mService.setFatalFrom(&broken);
    u32 sequence = 0;
    const s32 list[] = {1, 6};
    // Posting still succeeds and yields a sequence; the refusal arrives through the listener at
    // the next poll.
    ASSERT_NE(mService.requestAchievements(&sequence), 0u);
    u32 items = 0;
    mService.queue().post(&items, kNetCommandAchievementItems405, kNetTaskNeedAnswer,
                          DvNetAchievementService::listArguments(2, list));
    EXPECT_TRUE(mListener.calls.empty());
    mService.poll();
    const std::vector<Call> expected = {
        {"401", sequence, broken},
        {"item405", 0, broken, 2, 6},
        {"end405", items, {}, 2},
    };
    EXPECT_EQ(mListener.calls, expected);
    EXPECT_FALSE(mService.queue().hasTasks());
}

// A pointer can be wider than one s32 argument, so the address is split over two. With the leading
// argument that makes three.
TEST(AchievementAddress, CarriesAListAddressOverTwoArguments) {
    const s32 list[] = {0};
    // The cast gives both elements one type, which the braced list needs; the null case checks
    // that no address survives as null.
    for (const s32* pointer : {list, static_cast<const s32*>(nullptr)}) {
        const auto arguments = DvNetAchievementService::listArguments(3, pointer);
        DvNetTask task(kNetCommandAchievementItems405, 1);
        // The task is built by hand instead of by post(), so the count has to be set along with
        // the copied values.
        task.mArgumentNum = 3;
        std::copy(arguments.begin(), arguments.end(), task.mArguments);
        EXPECT_EQ(task.argument(0), 3);
        EXPECT_EQ(DvNetAchievementService::taskList(&task), pointer);
    }
}

} // namespace achievement_service_test
