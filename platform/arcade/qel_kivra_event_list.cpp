#include "platform/arcade/qel_kivra_event_list.h"

#include <algorithm>
#include <cstring>

namespace {

// The text at `at` of a record of `size` bytes: up to its 0 byte, never past the record.
std::string_view boundedText(const u8* record, size_t size, size_t at) {
    const char* start = reinterpret_cast<const char*>(record + at);
    return std::string_view(start, strnlen(start, size - at));
}

} // namespace

std::string_view QelKivraEventEntry::text() const {
    return QelKivraEventList::eventText(record);
}

std::string_view QelKivraEventList::eventText(const u8* record2056) {
    return boundedText(record2056, kEventRecordSize, kEventTextOffset);
}

std::string_view QelKivraEventList::rowText(const u8* row2112) {
    return boundedText(row2112, kRowEventRecordSize, kRowTextOffset);
}

std::unique_ptr<QelKivraEventEntry> QelKivraEventList::createEvent() {
    return std::make_unique<QelKivraEventEntry>();
}

bool QelKivraEventList::matches(const QelKivraEventEntry& entry, const u8* record2056) const {
    return entry.text() == eventText(record2056);
}

void QelKivraEventList::addEvent(const u8* record2056) {
    if (!record2056)
        return;
    for (const auto& entry : mEntries) {
        if (matches(*entry, record2056))
            return;
    }
    const std::string_view text = eventText(record2056);
    auto pending = std::find(mPending.begin(), mPending.end(), text);
    if (pending != mPending.end())
        mPending.erase(pending);
    std::unique_ptr<QelKivraEventEntry> entry = createEvent();
    if (!entry)
        return;
    std::memcpy(entry->record, record2056, kEventRecordSize);
    mEntries.push_back(std::move(entry));
}

void QelKivraEventList::removeEvent(const u8* record2056) {
    if (!record2056)
        return;
    for (auto it = mEntries.begin(); it != mEntries.end(); ++it) {
        if (matches(**it, record2056)) {
            disposeEvent(**it);
            mEntries.erase(it);
            return;
        }
    }
}

void QelKivraEventList::addEventData(const u8* row2112) {
    if (!row2112 || !acceptEventData(row2112))
        return;
    // The whole text decides whether the event is kept already; the pending copy is cut.
    const std::string_view text = rowText(row2112);
    for (const auto& entry : mEntries) {
        if (entry->text() == text)
            return;
    }
    mPending.emplace_back(text.substr(0, kPendingTextMax));
}
