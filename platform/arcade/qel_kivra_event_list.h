#pragma once

// The event-list holder the manager can be given (the game installs none): it keeps the events the
// service announces as in effect, and the texts of listed events whose notice has not come yet.
// Main thread only: the manager's poll delivers every record.

#include "platform/arcade/kivra_protocol.h"
#include "platform/arcade/qel_kivra.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

// One event in effect: a copy of its notice record.
class QelKivraEventEntry {
public:
    virtual ~QelKivraEventEntry() = default;
    // The event's text, record byte 8 up to its 0 byte or the record's end.
    std::string_view text() const;

    u8 record[kEventRecordSize] = {};
};

class QelKivraEventList : public QelKivraEventListHolder {
public:
    static constexpr size_t kEventTextOffset = 8;
    static constexpr size_t kRowTextOffset = 24;
    // The longest text a row leaves pending; a longer one is cut.
    static constexpr size_t kPendingTextMax = 1024;

    // Ready once every listed event's notice has come (no text pending).
    bool isReady() const override { return mPending.empty(); }
    // A notice record: a new event takes its pending text and becomes an entry.
    void addEvent(const u8* record2056) override;
    // An ineffective-event record: the first entry it matches goes.
    void removeEvent(const u8* record2056) override;
    // A row of the current event list: its text waits for the event's notice.
    void addEventData(const u8* row2112) override;

    const std::vector<std::unique_ptr<QelKivraEventEntry>>& entries() const { return mEntries; }
    const std::vector<std::string>& pendingTexts() const { return mPending; }

    // The event text of a record and the text of a row, each read within its record.
    static std::string_view eventText(const u8* record2056);
    static std::string_view rowText(const u8* row2112);

protected:
    // The entry a new event is kept in; null keeps nothing.
    virtual std::unique_ptr<QelKivraEventEntry> createEvent();
    // Entries are the same event when their texts are equal.
    virtual bool matches(const QelKivraEventEntry& entry, const u8* record2056) const;
    // Told of an entry just before it is dropped.
    virtual void disposeEvent(QelKivraEventEntry&) {}
    // False leaves a row out of the pending texts.
    virtual bool acceptEventData(const u8*) const { return true; }

private:
    std::vector<std::unique_ptr<QelKivraEventEntry>> mEntries;
    std::vector<std::string> mPending;
};
