#pragma once

#include "engine/core/classes/object.h"
#include "engine/network/session_records.h"

// Views that show the session records to the property system. A view points at a record it does
// not own (null while unbound) and registers properties only while bound.

namespace nNetwork {

class SearchKeyPtr : public DvObject {
    DV_DECLARE_CLASS(SearchKeyPtr)
public:
    void registerProperties(DvPropertyList* list) override;
    void bind(SearchKey* key) { mpKey = key; }
    SearchKey* key() const { return mpKey; }

private:
    SearchKey* mpKey = nullptr;
};

class SearchKeyListPtr : public DvObject {
    DV_DECLARE_CLASS(SearchKeyListPtr)
public:
    void registerProperties(DvPropertyList* list) override;
    // Points the list view and its key views at the record (null unbinds them all).
    void bind(SearchKeyList* list);
    SearchKeyList* record() const { return mpList; }
    SearchKeyPtr& keyView(u32 index) { return mKeys[index]; }

private:
    SearchKeyList* mpList = nullptr;
    SearchKeyPtr mKeys[SearchKeyList::kKeyCount];
};

// One score option; "Int64" is its stored value, the other numbers read the same 8 bytes.
class ScoreOptionPtr : public DvObject {
    DV_DECLARE_CLASS(ScoreOptionPtr)
public:
    void registerProperties(DvPropertyList* list) override;
    void bind(ScoreOption* option) { mpOption = option; }
    ScoreOption* option() const { return mpOption; }

private:
    ScoreOption* mpOption = nullptr;
};

class UpdaterPtr : public DvObject {
    DV_DECLARE_CLASS(UpdaterPtr)
public:
    static constexpr u32 kOptionCount = 8;

    void registerProperties(DvPropertyList* list) override;
    // The record alone; its options are bound one by one, where the caller keeps them.
    void bind(NetScoreUpdate* record) { mpRecord = record; }
    // Nothing for an index of 8 or more.
    void bindOption(u32 index, ScoreOption* option);
    NetScoreUpdate* record() const { return mpRecord; }

private:
    NetScoreUpdate* mpRecord = nullptr;
    ScoreOptionPtr mOptions[kOptionCount];
};

// The views below have no type record of their own: they answer DvObject's.

class BinaryView : public DvObject {
public:
    void registerProperties(DvPropertyList* list) override;
    void bind(SessionBinary* binary) { mpBinary = binary; }
    SessionBinary* binary() const { return mpBinary; }

private:
    SessionBinary* mpBinary = nullptr;
};

class SessionInfoView : public DvObject {
public:
    void registerProperties(DvPropertyList* list) override;
    void bind(NetSessionInfo* info);
    NetSessionInfo* info() const { return mpInfo; }

private:
    NetSessionInfo* mpInfo = nullptr;
    SearchKeyListPtr mKeys;
    BinaryView mBinary;
};

// One entry of the search results and the round trip measured to it.
class SearchResultView : public DvObject {
public:
    void registerProperties(DvPropertyList* list) override;
    void bind(NetMemberTable::Entry* entry);
    // Takes the other view's entry and round trip.
    void copyFrom(const SearchResultView& other);
    // Zeroes the entry's binary, then copies a given one (its length clamped to 0..256).
    void setBinary(const SessionBinary* binary);

    NetMemberTable::Entry* entry() const { return mpEntry; }
    u64 mRtt = 0;

private:
    NetMemberTable::Entry* mpEntry = nullptr;
    SessionInfoView mInfo;
    const char* mpName = nullptr;
};

class SearchResultList : public DvObject {
public:
    void registerProperties(DvPropertyList* list) override;
    void bind(NetMemberTable* table);
    SearchResultView& view(u32 index) { return mViews[index]; }

    // The property's count: the table's, 0 when it reads negative, at most 32.
    u32 count() const;
    // Stores min(count, 32) in the table.
    void setCount(u32 count);
    // View `index` (0-31), null past the table.
    DvObject* element(u32 index);
    // Copies a search-result view's pointers into view `index`; anything else changes nothing.
    void setElement(DvObject* object, u32 index);

private:
    NetMemberTable* mpTable = nullptr;
    SearchResultView mViews[NetMemberTable::kEntryCount];
};

} // namespace nNetwork
