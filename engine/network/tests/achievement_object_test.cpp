/*
 * Tests how the achievement object passes backend events on to its table of listeners, and how it
 * works with the service and the network system around it. The first test raises the events
 * directly on a lone object; the next two go through a network rig, where a call to move() runs
 * the queued tasks and their results come back through the object. Recorder turns the calls into
 * text lines in a shared log, so a comparison of strings checks slot, arguments, error and order
 * at once. The last test runs with no service at all.
 */
#include "engine/network/achievement_object.h"

#include "engine/network/achievement_service.h"
#include "engine/network/network_system.h"
#include "engine/network/tests/network_system_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace achievement_object_test {

using nNetwork::nAchievement::Listener;
using nNetwork::nAchievement::Object;
using Fatal = DvNetObject::Fatal;

// Each call as "<name>:<slot> <arguments> <error>", the error its number or "-" for none.
class Recorder final : public Listener {
public:
    Recorder(std::vector<std::string>& log, const char* name) : mLog(log), mName(name) {}

    void requested(s32 a, s32 b, const Fatal* e) override { add(1, {a, b}, e); }
    void answered402(const Fatal* e) override { add(2, {}, e); }
    void answered403(s32 a, s32 b, s32 c, const Fatal* e) override { add(3, {a, b, c}, e); }
    void answered404(s32 a, s32 b, const Fatal* e) override { add(4, {a, b}, e); }
    void item405(s32 a, s32 b, s32 c, const Fatal* e) override { add(5, {a, b, c}, e); }
    // The end calls carry no error, so their lines stop after the argument: "6 5" rather than "6 5
    // -".
    void end405(s32 a) override { add(6, {a}, nullptr, false); }
    void item406(s32 a, s32 b, const Fatal* e) override { add(7, {a, b}, e); }
    void end406(s32 a) override { add(8, {a}, nullptr, false); }

private:
    // Builds one log line, for example "a:3 5 6 0 80001234/3/4" for name a, slot 3, three
    // arguments and an error.
    void add(int slot, std::initializer_list<s32> arguments, const Fatal* e, bool hasError = true) {
        std::string line = mName + ":" + std::to_string(slot);
        for (s32 a : arguments)
            line += " " + std::to_string(a);
        if (hasError) {
            char text[32];
            // Runs before the null check on the result, so each field needs its own guard against
            // a null error.
            std::snprintf(text, sizeof(text), " %x/%d/%d", e != nullptr ? static_cast<u32>(e->mNo) : 0u,
                          e != nullptr ? e->mCause : 0, e != nullptr ? e->mNative : 0);
            line += e != nullptr ? std::string(text) : std::string(" -");
        }
        mLog.push_back(line);
    }

    // A reference, so that two recorders can write to one log and show the order between them. The
    // log must outlive both.
    std::vector<std::string>& mLog;
    std::string mName;
};

TEST(AchievementObject, EveryBackendEventReachesItsFanOutSlotInEntryOrder) {
    // The number doesn't fit a positive s32, so it is written unsigned and cast; Recorder casts it
    // back to print it in hex.
    const Fatal record{static_cast<s32>(0x80001234u), 3, 4};
    using Raise = std::function<void(DvNetAchievementListener&)>;
    struct Case {
        Raise raise;
        std::string forwarded; // as entry 0 hears it
        bool answered;
    };
    // Sequence 9 is dropped on the way except by item405Done and item406Done, which pass it on as
    // the first argument. Where an error call has fewer arguments than the slot, zeros fill the
    // gap: result403 with 5 and 6 is heard as "3 5 6 0". An error doesn't settle isAnswered by
    // itself: result402 leaves it false, while result403 and result404 set it.
    const Case cases[] = {
        {[](auto& l) { l.requestDone(9, 5, 6); }, "1 5 6 -", false},
        {[&](auto& l) { l.requestResult(9, &record); }, "1 0 0 80001234/3/4", false},
        {[](auto& l) { l.done402(9); }, "2 -", true},
        {[&](auto& l) { l.result402(9, &record); }, "2 80001234/3/4", false},
        {[](auto& l) { l.done403(9, 5, 6, 7); }, "3 5 6 7 -", true},
        {[&](auto& l) { l.result403(9, &record, 5, 6); }, "3 5 6 0 80001234/3/4", true},
        {[](auto& l) { l.done404(9, 5, 6); }, "4 5 6 -", true},
        {[&](auto& l) { l.result404(9, &record, 5, 6); }, "4 5 6 80001234/3/4", true},
        {[](auto& l) { l.item405Done(9, 5, 6); }, "5 9 5 6 -", true},
        {[&](auto& l) { l.item405(&record, 5, 6); }, "5 5 6 0 80001234/3/4", true},
        {[](auto& l) { l.end405(9, 5); }, "6 5", true},
        {[](auto& l) { l.item406Done(9, 5); }, "7 9 5 -", true},
        {[&](auto& l) { l.item406(&record, 5, 6); }, "7 5 6 80001234/3/4", true},
        {[](auto& l) { l.end406(9, 5); }, "8 5", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.forwarded);
        std::vector<std::string> log;
        Recorder first(log, "a"), last(log, "b");
        // A new object for each case, since the answered state of an earlier event would hide a
        // missing change.
        Object object;
        EXPECT_FALSE(object.isAnswered());
        // Filled out of order with a gap: the calls still go 0 to 15, skipping empty entries.
        object.mListener[15] = &last;
        object.mListener[0] = &first;
        c.raise(object.backendListener());
        EXPECT_EQ(log, (std::vector<std::string>{"a:" + c.forwarded, "b:" + c.forwarded}));
        EXPECT_EQ(object.isAnswered(), c.answered);
    }
}

// The members are built in this order and destroyed in reverse, so the stack that net points to
// exists for all of net's life.
struct NetworkRig {
    net_system_test::FakeNetClock clock;
    port::FakeNetStack stack;
    net_system_test::RecordingNetwork net{&stack};
};

TEST(AchievementObject, TheRequestIsAnsweredUnsupportedAtTheNextCoreUpdate) {
    NetworkRig rig;
    DvNetAchievementService* service = DvNetAchievementService::current();
    ASSERT_NE(service, nullptr);
    rig.net.createAchievement();
    Object* object = rig.net.achievement();
    ASSERT_NE(object, nullptr);
    // A second call must keep the existing object; the queue checks below also show that it posts
    // no second request.
    rig.net.createAchievement();
    EXPECT_EQ(rig.net.achievement(), object);
    EXPECT_EQ(service->listener(), &object->backendListener());
    // Posted once by the constructor, with its own sequence, not yet run.
    ASSERT_NE(service->queue().task(0), nullptr);
    EXPECT_EQ(service->queue().task(0)->mId, kNetCommandAchievementRequest);
    EXPECT_NE(service->queue().task(0)->mSequence, 0u);
    EXPECT_EQ(service->queue().task(1), nullptr);

    std::vector<std::string> log;
    Recorder first(log, "a"), second(log, "b");
    object->mListener[2] = &second;
    object->mListener[1] = &first;
    EXPECT_TRUE(log.empty());
    rig.net.move();
    EXPECT_EQ(log, (std::vector<std::string>{"a:1 0 0 800b0003/0/0", "b:1 0 0 800b0003/0/0"}));
    EXPECT_FALSE(object->isAnswered());
    // The request was finished by the first update, so another one adds no line.
    rig.net.move();
    EXPECT_EQ(log.size(), 2u);

    // Deleted by the reset; the service no longer calls into it.
    rig.net.reset();
    EXPECT_EQ(rig.net.achievement(), nullptr);
    EXPECT_EQ(service->listener(), nullptr);
}

TEST(AchievementObject, ItemListsArriveItemByItemThenEndOnce) {
    NetworkRig rig;
    rig.net.createAchievement();
    Object* object = rig.net.achievement();
    ASSERT_NE(object, nullptr);
    std::vector<std::string> log;
    Recorder listener(log, "a");
    object->mListener[0] = &listener;
    // Runs the request first, so that clearing the log leaves just the lines of the list tasks
    // below.
    rig.net.move(); // the constructor's request
    log.clear();

    // The first element is the count and the items follow. The task carries the address of the
    // list, not its contents, so the array must live until move() has run.
    const s32 list[] = {3, 70, 71, 72};
    DvNetTaskQueue& queue = DvNetAchievementService::current()->queue();
    queue.post(nullptr, kNetCommandAchievementItems405, kNetTaskNeedAnswer,
               DvNetAchievementService::listArguments(8, list));
    rig.net.move();
    EXPECT_EQ(log, (std::vector<std::string>{"a:5 8 70 0 800b0003/0/0", "a:5 8 71 0 800b0003/0/0",
                                             "a:5 8 72 0 800b0003/0/0", "a:6 8"}));
    EXPECT_TRUE(object->isAnswered());

    log.clear();
    // A null list counts as empty: no item lines, but the end is still told.
    queue.post(nullptr, kNetCommandAchievementItems405, kNetTaskNeedAnswer,
               DvNetAchievementService::listArguments(4, nullptr));
    rig.net.move();
    EXPECT_EQ(log, (std::vector<std::string>{"a:6 4"}));
}

TEST(AchievementObject, WithoutAServiceItStaysSilent) {
    // No core: nothing to listen to, nothing posted, and its destruction touches nothing.
    ASSERT_EQ(DvNetAchievementService::current(), nullptr);
    // Creates the object by its registered class name, so a renamed class or a missing
    // registration fails here.
    DvDTI* record = DvDTI::findByName("nNetwork::nAchievement::Object", &DvObject::sDTI);
    ASSERT_EQ(record, &Object::sDTI);
    DvObject* made = record->newInstance();
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(static_cast<Object*>(made)->isAnswered());
    delete made;
}

} // namespace achievement_object_test
