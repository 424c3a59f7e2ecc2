/*
 * Drives DvNetRanking through its whole life: creation by the core, requests, fatal errors and
 * destruction. A request only queues a task and returns its sequence number; update() completes it
 * and calls the listener, so the tests post, update, then compare the recorded calls in exact
 * order. A ranking turns fatal when it has no owner, when its owner turns fatal or when it is
 * destroyed while busy, and pending requests then get their error call instead of the answer. The
 * last tests check score resetting and property registration without the fixture.
 */
#include "engine/network/ranking_records.h"

#include "engine/core/reflection/property_list.h"
#include "engine/network/net_core.h"
#include "engine/network/net_service.h"
#include "engine/network/net_service_error.h"
#include "engine/network/tests/service_test_support.h"
#include "port/net/net_stack.h"
#include "port/sys/clock.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ranking_records_test {

using Fatal = DvNetObject::Fatal;

constexpr Fatal kNoOwner{kNetErrorRankingNoOwner, 0, kNetNoNativeError};
constexpr Fatal kDestroyedBusy{kNetErrorRankingDestroyedBusy, 0, kNetNoNativeError};

// An owner that only carries a fatal record.
using OwnerService = service_test::QuietService;

// One line per call: "name sequence record-number" (0 where the call has none).
class RecordingListener : public DvNetRankingListener {
public:
    void detached() override { add("detached"); }
    void closed() override { add("closed"); }
    void fatal(const Fatal* record) override { add("fatal", 0, record); }
    void requestDone(u32 sequence) override { add("requestDone", sequence); }
    void requestError(u32 sequence, const Fatal* record) override { add("requestError", sequence, record); }
    void scores(u32 sequence, DvNetRanking::ScoreList* list) override {
        add("scores", sequence);
        // Keeps the pointer, not a copy, so that a test can check which list was handed over. It
        // is good only while the ranking lives.
        lastList = list;
    }
    void scoresError(u32 sequence, const Fatal* record) override { add("scoresError", sequence, record); }
    void values(u32 sequence, const s32* v) override {
        add("values", sequence);
        // Reads exactly two words, so the array passed in must hold at least two.
        lastValues = {v[0], v[1]};
    }
    void valuesError(u32 sequence, const Fatal* record) override { add("valuesError", sequence, record); }

    std::vector<std::string> calls;
    std::vector<Fatal> records;
    DvNetRanking::ScoreList* lastList = nullptr;
    std::vector<s32> lastValues;

private:
    void add(const char* name, u32 sequence = 0, const Fatal* record = nullptr) {
        calls.push_back(std::string(name) + " " + std::to_string(sequence));
        // Calls without a record add nothing here, so the size of records counts only the calls
        // that carried an error.
        if (record != nullptr)
            records.push_back(*record);
    }
};

using SleepingClock = service_test::FakeClock;

// A core (with its error collector) on a fake socket layer, an owner service and a listener.
class RankingTest : public testing::Test {
protected:
    std::unique_ptr<DvNetRanking> makeRanking(DvNetService* owner) {
        std::unique_ptr<DvNetRanking> ranking(core.createRanking(owner));
        // The listener is attached after creation, so it hears only what happens from here on.
        if (ranking != nullptr)
            ranking->setListener(&listener);
        return ranking;
    }
    const DvNetServiceError::Slot& reported() { return DvNetServiceError::current()->slot(0); }

    // Order matters: the core takes the stack's address, so the stack must be built first and
    // destroyed last. Rankings are locals of the test bodies, so they are gone before the
    // listener, which their destructor still calls.
    SleepingClock clock;
    port::FakeNetStack stack;
    DvNetCore core{nullptr, &stack};
    OwnerService owner;
    RecordingListener listener;
};

bool allZero(const DvNetRanking::Score& score) {
    // Compares the raw record of the id, so a leftover in any byte of it counts, not just in the
    // id value.
    for (u8 byte : std::span(score.UniqueId.record(), DvNetUniqueId::kRecordSize)) {
        if (byte != 0)
            return false;
    }
    for (const DvNetRanking::Score::Option& option : score.mOption) {
        if (option.mKind != 0 || option.mInt64 != 0)
            return false;
    }
    return score.Rank == 0 && score.ScoreValue == 0 && score.OptionNum == 0;
}

struct RequestCase {
    const char* name;
    // Returns the sequence number, which the tests expect to be nonzero and to find again in the
    // listener call.
    std::function<u32(DvNetRanking&)> post;
    const char* answer;      // with no fatal error
    const char* errorAnswer; // with one
};

// One row per request kind, so that the success and the failure test run the same four posts. The
// arguments are arbitrary, as the expected answers do not depend on them.
const RequestCase kRequests[] = {
    {"A", [](DvNetRanking& r) { return r.requestA(nullptr, 1, 2); }, "requestDone", "requestError"},
    {"B", [](DvNetRanking& r) { return r.requestB(nullptr, 1, 2, 3); }, "scores", "scoresError"},
    {"C", [](DvNetRanking& r) { return r.requestC(nullptr, 1, 2, 3); }, "scores", "scoresError"},
    {"D", [](DvNetRanking& r) { return r.requestD(nullptr, 1, 2, 3, 4); }, "values", "valuesError"},
};

TEST_F(RankingTest, AnswersEveryRequestAtTheNextUpdate) {
    auto ranking = makeRanking(&owner);
    ASSERT_NE(ranking, nullptr);
    for (const RequestCase& request : kRequests) {
        SCOPED_TRACE(request.name);
        listener.calls.clear();
        const u32 sequence = request.post(*ranking);
        ASSERT_NE(sequence, 0u);
        EXPECT_TRUE(listener.calls.empty()); // nothing before the update
        ranking->update();
        // Comparing the whole list also proves that the request was answered once and that no
        // other call came with it.
        EXPECT_EQ(listener.calls,
                  std::vector<std::string>{std::string(request.answer) + " " + std::to_string(sequence)});
        EXPECT_FALSE(ranking->queue().hasTasks());
    }
    // B and C hand over the ranking's own list, all 101 scores zero; D answers {0, 0}.
    ASSERT_EQ(listener.lastList, &ranking->scoreList());
    for (const DvNetRanking::Score& score : listener.lastList->mScores)
        EXPECT_TRUE(allZero(score));
    for (s32 word : listener.lastList->mHeader)
        EXPECT_EQ(word, 0);
    EXPECT_EQ(listener.lastValues, (std::vector<s32>{0, 0}));
    EXPECT_EQ(ranking->fatalState(), 0);
}

TEST_F(RankingTest, SequenceComesBackThroughTheFirstArgument) {
    auto ranking = makeRanking(&owner);
    u32 out = 0;
    // The out pointer is optional: the other tests pass null and use the returned number.
    const u32 sequence = ranking->requestD(&out, 1, 2, 3, 4);
    EXPECT_NE(sequence, 0u);
    EXPECT_EQ(out, sequence);
}

TEST_F(RankingTest, BoardReadsPostedTogetherBothCompleteInOnePoll) {
    auto ranking = makeRanking(&owner);
    const u32 b = ranking->requestB(nullptr, 0, 0, 0);
    const u32 c = ranking->requestC(nullptr, 0, 0, 0);
    ranking->update();
    // One update drains both tasks, in the order they were posted.
    EXPECT_EQ(listener.calls,
              (std::vector<std::string>{"scores " + std::to_string(b), "scores " + std::to_string(c)}));
    EXPECT_FALSE(ranking->queue().hasTasks());
}

TEST_F(RankingTest, RequestWithoutListenerCompletesSilently) {
    auto ranking = makeRanking(&owner);
    ranking->clearListener();
    ranking->requestB(nullptr, 0, 0, 0);
    ranking->update();
    // The task ends even with nobody to tell. Its answer is not kept for later, so the listener
    // attached below hears nothing.
    EXPECT_FALSE(ranking->queue().hasTasks());
    ranking->setListener(&listener);
    ranking->update();
    EXPECT_TRUE(listener.calls.empty());
}

TEST_F(RankingTest, WithoutOwnerGoesFatalReportsAndClosesThenFailsEveryRequest) {
    auto ranking = makeRanking(nullptr);
    ASSERT_NE(ranking, nullptr);
    ranking->update();
    // The missing owner is noticed by update(), not at creation. With no request pending, the
    // ranking goes fatal and closes in the same pass.
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"fatal 0", "closed 0"}));
    ASSERT_EQ(listener.records.size(), 1u);
    EXPECT_EQ(listener.records[0], kNoOwner);
    EXPECT_EQ(reported().mKind, 2);
    EXPECT_EQ(reported().mRecord, kNoOwner);
    // The fatal state stands at 3 once the closed call has been made; a healthy ranking has 0.
    EXPECT_EQ(ranking->fatalState(), 3);

    for (const RequestCase& request : kRequests) {
        SCOPED_TRACE(request.name);
        listener.calls.clear();
        listener.records.clear();
        const u32 sequence = request.post(*ranking);
        ASSERT_NE(sequence, 0u);
        ranking->update();
        // A closed ranking still accepts requests and fails each at the next update with the
        // original record. The exact comparison shows that fatal and closed are not sent again.
        EXPECT_EQ(listener.calls, std::vector<std::string>{std::string(request.errorAnswer) + " " +
                                                           std::to_string(sequence)});
        ASSERT_EQ(listener.records.size(), 1u);
        EXPECT_EQ(listener.records[0], kNoOwner);
    }
    EXPECT_EQ(reported().mKind, 2); // reported once, as fatal
}

TEST_F(RankingTest, RequestPostedBeforeTheFirstUpdateWithoutOwnerFailsToo) {
    auto ranking = makeRanking(nullptr);
    const u32 sequence = ranking->requestA(nullptr, 0, 0);
    ranking->update();
    // The closed call waits for the queue: the ranking turns fatal, fails the request already
    // posted, and only then closes, all in one update. The request gets the same record as the
    // fatal call.
    EXPECT_EQ(listener.calls,
              (std::vector<std::string>{"fatal 0", "requestError " + std::to_string(sequence), "closed 0"}));
    EXPECT_EQ(listener.records, (std::vector<Fatal>{kNoOwner, kNoOwner}));
}

TEST_F(RankingTest, AdoptsTheOwnersFatalErrorAtTheNextUpdate) {
    auto ranking = makeRanking(&owner);
    // This first update shows a healthy start and makes no listener call, so the calls compared
    // below all come from the second one.
    ranking->update();
    EXPECT_EQ(ranking->fatalState(), 0);
    const Fatal linkDown{kNetErrorLinkDown, 0, kNetNoNativeError};
    owner.setFatal(linkDown.mNo, linkDown.mCause, linkDown.mNative);
    ranking->update();
    // The ranking takes over the owner's record unchanged instead of making one of its own, and
    // passes it to both the listener and the error collector.
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"fatal 0", "closed 0"}));
    EXPECT_EQ(listener.records, std::vector<Fatal>{linkDown});
    EXPECT_EQ(reported().mKind, 2);
    EXPECT_EQ(reported().mRecord, linkDown);
}

TEST_F(RankingTest, DestroyedWithARequestPendingFailsItThenDetaches) {
    auto ranking = makeRanking(&owner);
    const u32 sequence = ranking->requestB(nullptr, 0, 0, 0);
    // Destruction runs the whole shutdown while the listener is still attached, so the request
    // posted above gets its error call and is not silently lost. Detached comes last, after which
    // the listener is not called.
    ranking.reset();
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"fatal 0", "scoresError " + std::to_string(sequence),
                                                        "closed 0", "detached 0"}));
    EXPECT_EQ(listener.records, (std::vector<Fatal>{kDestroyedBusy, kDestroyedBusy}));
    EXPECT_EQ(clock.now, 1000u); // one pass empties the queue: no wait
}

TEST_F(RankingTest, DestructionGivesUpOnATaskThatNeverEnds) {
    LogCapture log;
    // The queue accepts a number that nothing serves; the nonzero sequence confirms that the task
    // is really pending before the ranking is destroyed.
    auto ranking = makeRanking(&owner);
    // 0x904 is not served: its task would run forever.
    ASSERT_NE(ranking->queue().post(nullptr, 0x904, kNetTaskNeedAnswer, {}), 0u);
    const u32 start = clock.now;
    ranking.reset();
    // The wait is bounded: 300 steps of 17 move the fake clock by 5100. After that the destructor
    // logs once and goes on to detach the listener.
    EXPECT_EQ(clock.now - start, 300u * 17u);
    EXPECT_EQ(log.count("did not finish"), 1u);
    EXPECT_EQ(listener.calls.back(), "detached 0");
}

TEST_F(RankingTest, FactoryRankingIsNoErrorSource) {
    std::unique_ptr<DvObject> object(DvNetRanking::sDTI.newInstance());
    // Only a borrowed pointer; object keeps ownership and deletes the ranking.
    auto* ranking = static_cast<DvNetRanking*>(object.get());
    ASSERT_NE(ranking, nullptr);
    EXPECT_EQ(ranking->owner(), nullptr);
    EXPECT_EQ(ranking->listener(), nullptr);
    EXPECT_EQ(ranking->fatalState(), 0);
    ranking->update();
    // Without an owner it turns fatal like a ranking the core made with a null owner. The
    // difference is in the collector: there the slot's kind becomes 2, here it stays 0.
    EXPECT_EQ(ranking->fatalState(), 3);
    EXPECT_EQ(reported().mKind, 0); // its report is not heard
}

TEST(RankingRecords, ScoreResetClearsEveryField) {
    DvNetRanking::ScoreList list;
    // Index 100 is the last of the 101 scores, so a reset that stops short would be caught.
    DvNetRanking::Score& score = list.mScores[100];
    const u8 id[4] = {1, 2, 3, 4};
    score.UniqueId.set(2, id, 4);
    score.Rank = 7;
    score.ScoreValue = -5;
    score.OptionNum = 2;
    // Option 7 is the last of 8 and lies beyond the OptionNum of 2 set above, so reset has to
    // clear the unused options as well.
    score.mOption[7] = {3, 99};
    list.mHeader[3] = 1;
    list.reset();
    EXPECT_TRUE(allZero(score));
    EXPECT_EQ(list.mHeader[3], 0);
    EXPECT_EQ(list.query(0), nullptr);
}

TEST(RankingRecords, RegistersTheirProperties) {
    DvNetRanking ranking;
    DvPropertyList rankingList;
    // The ranking registers its own property ahead of the inherited ones; Score below does the
    // reverse.
    ranking.registerProperties(&rankingList);
    ASSERT_GT(rankingList.count(), 1u);
    EXPECT_STREQ(rankingList.getAt(0)->mName, "mScoreList");
    EXPECT_EQ(rankingList.getAt(0)->propertyType(), PropertyType::Class);
    EXPECT_EQ(rankingList.getAt(0)->attributes(), 0x4u);
    EXPECT_STREQ(rankingList.getAt(1)->mName, "NetObject-Common-Instance");

    DvNetRanking::Score score;
    DvPropertyList list;
    score.registerProperties(&list);
    DvNetObject base;
    DvPropertyList baseList;
    base.registerProperties(&baseList);
    // Counting a plain DvNetObject's properties gives the index of Score's first own entry, so the
    // test does not depend on how many the base registers.
    const u32 first = baseList.count();
    // 4 plain fields, then 8 options with 2 properties each: 4 + 8 * 2 = 20 after the inherited
    // ones.
    ASSERT_EQ(list.count(), first + 4 + 16);
    const char* names[] = {"UniqueId", "Rank", "Score", "OptionNum"};
    const PropertyType types[] = {PropertyType::Class, PropertyType::S32, PropertyType::S64,
                                  PropertyType::S32};
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_STREQ(list.getAt(first + i)->mName, names[i]);
        EXPECT_EQ(list.getAt(first + i)->propertyType(), types[i]);
    }
    EXPECT_STREQ(list.getAt(first + 4)->mName, "mOption[0].mKind");
    EXPECT_EQ(list.getAt(first + 4)->propertyType(), PropertyType::U8);
    // Option i has its kind at first + 4 + 2 * i and its value one later, so option 7's value is
    // at 4 + 14 + 1 = 19.
    EXPECT_STREQ(list.getAt(first + 19)->mName, "mOption[7].mInt64");
    EXPECT_EQ(list.getAt(first + 19)->propertyType(), PropertyType::S64);
    for (u32 i = first; i < list.count(); ++i)
        EXPECT_EQ(list.getAt(i)->attributes(), 0u) << i;
    EXPECT_STREQ(DvNetRanking::Score::sDTI.name(), "DvNetRanking::Score");
    EXPECT_EQ(DvNetRanking::sDTI.parent(), &DvNetObject::sDTI);
}

} // namespace ranking_records_test
