// The event-list holder on its own (events in effect, the texts of listed events still to come) and
// installed on the manager: the event notices reach it, and the start-up sequence lists the
// current events and waits for their notices only while one is installed.

#include "platform/arcade/qel_kivra_event_list.h"

#include "platform/arcade/kivra_protocol.h"
#include "platform/arcade/qel_kivra_messages.h"
#include "platform/arcade/tests/qel_kivra_fixture.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Records on the heap at their exact size, so a read past one is caught.
std::vector<u8> eventRecord(const std::string& text, u8 marker = 0) {
    std::vector<u8> record(kEventRecordSize, 0);
    std::memcpy(record.data() + 8, text.data(), std::min<size_t>(text.size(), kEventRecordSize - 8));
    record[4] = marker;
    return record;
}

std::vector<u8> rowRecord(const std::string& text, bool refused = false) {
    std::vector<u8> row(kRowEventRecordSize, 0);
    std::memcpy(row.data() + 24, text.data(), std::min<size_t>(text.size(), kRowEventRecordSize - 24));
    row[0] = refused ? 1 : 0;
    return row;
}

// Refuses rows whose first byte is set; records what it creates and is told to remove.
class RecordingEventList final : public QelKivraEventList {
public:
    std::vector<std::string> removed;
    int created = 0;

    std::vector<std::string> entryTexts() const {
        std::vector<std::string> texts;
        for (const auto& entry : entries())
            texts.emplace_back(entry->text());
        return texts;
    }

protected:
    std::unique_ptr<QelKivraEventEntry> createEvent() override {
        ++created;
        return QelKivraEventList::createEvent();
    }
    void disposeEvent(QelKivraEventEntry& entry) override { removed.emplace_back(entry.text()); }
    bool acceptEventData(const u8* row) const override { return row[0] == 0; }
};

using Texts = std::vector<std::string>;

struct Step {
    char op; // 'a' add, 'r' remove, 'w' row, 'x' refused row
    const char* text;
};

struct HolderCase {
    const char* name;
    std::vector<Step> steps;
    Texts entries, pending, removed;
};

void run(RecordingEventList& list, const std::vector<Step>& steps) {
    for (const Step& s : steps) {
        if (s.op == 'a')
            list.addEvent(eventRecord(s.text).data());
        else if (s.op == 'r')
            list.removeEvent(eventRecord(s.text).data());
        else
            list.addEventData(rowRecord(s.text, s.op == 'x').data());
    }
}

TEST(QelKivraEventList, AddRemoveAndRowsKeepEntriesAndPendingTexts) {
    const HolderCase cases[] = {
        {"an add takes its pending text", {{'w', "E1"}, {'w', "E2"}, {'a', "E1"}}, {"E1"}, {"E2"}, {}},
        {"an add without a row is kept", {{'w', "E1"}, {'a', "E5"}}, {"E5"}, {"E1"}, {}},
        {"an add matching an entry is dropped", {{'a', "E1"}, {'a', "E1"}}, {"E1"}, {}, {}},
        {"a refused row stays out", {{'x', "E3"}, {'w', "E4"}}, {}, {"E4"}, {}},
        {"a row whose event is kept stays out", {{'a', "E1"}, {'w', "E1"}, {'w', "E2"}}, {"E1"}, {"E2"}, {}},
        {"an add takes one of two equal rows", {{'w', "E1"}, {'w', "E1"}, {'a', "E1"}}, {"E1"}, {"E1"}, {}},
        {"remove drops the first match and tells of it",
         {{'a', "E1"}, {'a', "E2"}, {'r', "E1"}, {'r', "E9"}},
         {"E2"},
         {},
         {"E1"}},
        {"a removed event can come back", {{'a', "E1"}, {'r', "E1"}, {'a', "E1"}}, {"E1"}, {}, {"E1"}},
    };
    for (const HolderCase& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingEventList list;
        run(list, c.steps);
        EXPECT_EQ(list.entryTexts(), c.entries);
        EXPECT_EQ(list.pendingTexts(), c.pending);
        EXPECT_EQ(list.removed, c.removed);
        EXPECT_EQ(list.isReady(), c.pending.empty());
        EXPECT_EQ(list.created, static_cast<int>(c.entries.size() + c.removed.size()));
    }
}

TEST(QelKivraEventList, AnEntryIsACopyOfTheFirstRecordOfItsEvent) {
    RecordingEventList list;
    list.addEvent(eventRecord("E1", 7).data());
    list.addEvent(eventRecord("E1", 9).data());
    ASSERT_EQ(list.entries().size(), 1u);
    EXPECT_EQ(list.entries()[0]->record[4], 7);
    EXPECT_EQ(std::string(list.entries()[0]->text()), "E1");
}

TEST(QelKivraEventList, TextsAreReadWithinTheirRecordsAndPendingTextsAreCutAt1024) {
    const std::string t1024(1024, 'p');
    const std::string t1025 = t1024 + "q";
    const std::string rowFull(kRowEventRecordSize - 24, 'r'); // no 0 byte before the row's end
    const std::string eventFull(kEventRecordSize - 8, 'e');   // no 0 byte before the record's end
    const std::string t1500(1500, 'l');

    RecordingEventList list;
    list.addEventData(rowRecord(t1024).data());
    list.addEventData(rowRecord(t1025).data());
    list.addEventData(rowRecord(rowFull).data());
    EXPECT_EQ(list.pendingTexts(), (Texts{t1024, t1024, rowFull.substr(0, 1024)}));

    list.addEvent(eventRecord(eventFull).data());
    ASSERT_EQ(list.entries().size(), 1u);
    EXPECT_EQ(list.entries()[0]->text().size(), kEventRecordSize - 8);
    // A long event text is compared whole: its row leaves nothing pending.
    list.addEvent(eventRecord(t1500).data());
    list.addEventData(rowRecord(t1500).data());
    EXPECT_EQ(list.pendingTexts().size(), 3u);
    // A 1024-character event takes the first of the two texts cut to it.
    list.addEvent(eventRecord(t1024).data());
    EXPECT_EQ(list.pendingTexts(), (Texts{t1024, rowFull.substr(0, 1024)}));
}

// A service message with the records of the given texts.
template <typename Message> std::unique_ptr<QelKivraMessage> recordsMessage(const Texts& texts, bool rows) {
    auto message = std::make_unique<Message>();
    for (const std::string& t : texts) {
        const std::vector<u8> r = rows ? rowRecord(t) : eventRecord(t);
        message->bytes.insert(message->bytes.end(), r.begin(), r.end());
    }
    message->count = static_cast<s32>(texts.size());
    return message;
}

class QelKivraEventListTest : public QelKivraTest {
protected:
    void TearDown() override {
        if (mManager)
            mManager->setEventListHolder(nullptr);
        QelKivraTest::TearDown();
    }
    // Starts the manager with the holder installed; polls until the current events are asked for.
    void startUntilListRequested() {
        start(false);
        mManager->setEventListHolder(&mHolder);
        ASSERT_TRUE(pollUntil([&] {
            QelKivraCommand* c = mManager->networkStatus().commandSlot.current();
            return c && c->getType() == kCmdCurrentEventDataList && c->sent;
        }));
    }
    s32 statusCommand() {
        QelKivraCommand* c = mManager->networkStatus().commandSlot.current();
        return c ? c->getType() : 0;
    }
    RecordingEventList mHolder;
};

TEST_F(QelKivraEventListTest, EventNoticesFromTheServiceReachAnInstalledHolder) {
    start();
    mManager->setEventListHolder(&mHolder);
    // Two records of the same (empty) event: one entry; then its ineffective notice.
    ASSERT_EQ(mSim.command("send 265 2"), "ok");
    ASSERT_TRUE(pollUntil([&] { return mHolder.created == 1; }, 0));
    EXPECT_EQ(mHolder.entries().size(), 1u);
    ASSERT_EQ(mSim.command("send 266 1"), "ok");
    ASSERT_TRUE(pollUntil([&] { return mHolder.entries().empty(); }, 0));
    EXPECT_EQ(mHolder.removed, Texts{""});
    EXPECT_EQ(mManager->pendingMessages(), 0u);

    // A message that counts more records than it carries offers only those it carries.
    auto notice = recordsMessage<QelKivraMessage_EVENTNOTICE>({"E1", "E2"}, false);
    notice->count = 3;
    EXPECT_EQ(mManager->networkStatus().onMessage(*notice), 1);
    EXPECT_EQ(mHolder.entryTexts(), (Texts{"E1", "E2"}));
    auto ineffective = recordsMessage<QelKivraMessage_EVENTNOTICE_INEFFECTIVE>({"E2"}, false);
    EXPECT_EQ(mManager->networkStatus().onMessage(*ineffective), 1);
    EXPECT_EQ(mHolder.entryTexts(), Texts{"E1"});
}

TEST_F(QelKivraEventListTest, WithAHolderTheStartUpSequenceListsTheEventsAndWaitsForTheirNotices) {
    startUntilListRequested();
    ASSERT_TRUE(mSim.waitForCommand(LCOMMAND_ROW_EVENTDATA_LIST_REQUEST));

    // The list's reply: one row refused, one whose notice is still to come.
    auto list = recordsMessage<QelKivraMessage_CURRENT_EVENTDATA_LIST>({"E1", "E2"}, true);
    std::memset(list->bytes.data() + kRowEventRecordSize, 1, 1);
    EXPECT_EQ(mManager->networkStatus().onMessage(*list), 1);
    EXPECT_EQ(mHolder.pendingTexts(), Texts{"E1"});
    frame();
    EXPECT_EQ(statusCommand(), kCmdWaitEvent);
    frame(5000);
    EXPECT_EQ(statusCommand(), kCmdWaitEvent);
    EXPECT_NE(mManager->getOnlineState(), kOnlineReady);

    // The awaited notice ends the wait, and with it the sequence.
    auto notice = recordsMessage<QelKivraMessage_EVENTNOTICE>({"E1"}, false);
    EXPECT_EQ(mManager->networkStatus().onMessage(*notice), 1);
    EXPECT_TRUE(mHolder.isReady());
    frame();
    EXPECT_EQ(statusCommand(), 0);
    EXPECT_EQ(mManager->networkStatus().sequenceOver, 1);
}

TEST_F(QelKivraEventListTest, TheWaitForNoticesEndsAfter10Seconds) {
    startUntilListRequested();
    auto list = recordsMessage<QelKivraMessage_CURRENT_EVENTDATA_LIST>({"E1"}, true);
    EXPECT_EQ(mManager->networkStatus().onMessage(*list), 1);
    frame();
    ASSERT_EQ(statusCommand(), kCmdWaitEvent);
    frame(9990);
    EXPECT_EQ(statusCommand(), kCmdWaitEvent);
    frame(20);
    EXPECT_EQ(statusCommand(), 0);
    EXPECT_FALSE(mHolder.isReady());
}

} // namespace
