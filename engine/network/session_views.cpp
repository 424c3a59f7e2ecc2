/*
 * Shows session records to the property system through views that point into storage owned
 * elsewhere. Binding a view that contains others also binds the nested ones to the matching parts
 * of the record, or unbinds them for null; UpdaterPtr differs, as its options are bound
 * separately. Registration hands out addresses inside the bound record, so bind() must come first,
 * the record must outlive the property list, and properties registered before a rebind still point
 * at the old record.
 */
#include "engine/network/session_views.h"

#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"

#include <algorithm>
#include <cstring>

namespace nNetwork {

DV_DEFINE_CLASS(SearchKeyPtr)
DV_DEFINE_CLASS(SearchKeyListPtr)
DV_DEFINE_CLASS(ScoreOptionPtr)
DV_DEFINE_CLASS(UpdaterPtr)

namespace session_views_detail {

// "Trace" is a button that tools show on every key list; pressing it does nothing.
void traceNothing(DvObject*) {}

} // namespace session_views_detail

void SearchKeyPtr::registerProperties(DvPropertyList* list) {
    // The addresses below are taken through mpKey, so an unbound view adds nothing to the list.
    if (mpKey == nullptr)
        return;
    list->append(DvProperty(this, "Type", PropertyType::S32, 0, &mpKey->mType));
    list->append(DvProperty(this, "Value", PropertyType::U32, 0, &mpKey->mValue));
}

void SearchKeyListPtr::bind(SearchKeyList* list) {
    mpList = list;
    // All 8 key views are bound whatever mNum says, so a later change of mNum needs no new bind.
    for (u32 i = 0; i < SearchKeyList::kKeyCount; ++i)
        mKeys[i].bind(list != nullptr ? &list->mKeys[i] : nullptr);
}

void SearchKeyListPtr::registerProperties(DvPropertyList* list) {
    using namespace PropertyAttribute;
    if (mpList == nullptr)
        return;
    list->append(DvProperty::makeEvent(this, "Trace", PropertyType::Event,
                                       propertyEvent<&session_views_detail::traceNothing>(), Transient));
    list->append(DvProperty(this, "Attribute", PropertyType::U32, 0, &mpList->mAttribute));
    list->append(DvProperty(this, "GameType", PropertyType::U32, 0, &mpList->mGameType));
    list->append(DvProperty(this, "GameMode", PropertyType::U32, 0, &mpList->mGameMode));
    list->append(DvProperty(this, "Num", PropertyType::S32, 0, &mpList->mNum));
    // The elements are the key views, not the raw keys, because a Class property needs objects
    // that register their own properties.
    list->append(DvProperty(this, "mList", PropertyType::Class, Array, &mKeys[0], SearchKeyList::kKeyCount));
}

void ScoreOptionPtr::registerProperties(DvPropertyList* list) {
    using namespace PropertyAttribute;
    if (mpOption == nullptr)
        return;
    // All readings start at the same byte, and mKind is not consulted. With bytes 2C 01 and six
    // zeros, Int8 reads 44 while Int16, Int32 and Int64 read 300. Writing a narrow reading changes
    // only its own bytes and leaves the rest of the value as it was.
    u8* value = mpOption->mValue;
    list->append(DvProperty(this, "Kind", PropertyType::U8, 0, &mpOption->mKind));
    // Seven readings of one value: only the 64-bit integer is written out.
    list->append(DvProperty(this, "Int8", PropertyType::S8, Transient, reinterpret_cast<s8*>(value)));
    list->append(DvProperty(this, "Int16", PropertyType::S16, Transient, reinterpret_cast<s16*>(value)));
    list->append(DvProperty(this, "Int32", PropertyType::S32, Transient, reinterpret_cast<s32*>(value)));
    list->append(DvProperty(this, "Int64", PropertyType::S64, 0, reinterpret_cast<s64*>(value)));
    list->append(DvProperty(this, "Float32", PropertyType::F32, Transient, reinterpret_cast<f32*>(value)));
    list->append(DvProperty(this, "Float64", PropertyType::F64, Transient, reinterpret_cast<f64*>(value)));
    list->append(DvProperty(this, "Time", PropertyType::U64, Transient, reinterpret_cast<u64*>(value)));
}

// Options do not follow the record: binding another record, or null, leaves them pointing where
// they were.
void UpdaterPtr::bindOption(u32 index, ScoreOption* option) {
    if (index < kOptionCount)
        mOptions[index].bind(option);
}

void UpdaterPtr::registerProperties(DvPropertyList* list) {
    using namespace PropertyAttribute;
    if (mpRecord == nullptr)
        return;
    list->append(DvProperty(this, "BoardId", PropertyType::S32, 0, &mpRecord->mBoardId));
    list->append(DvProperty(this, "UniqueId", PropertyType::Class, 0, &mpRecord->mUniqueId));
    list->append(DvProperty(this, "Value", PropertyType::S64, 0, &mpRecord->mValue));
    list->append(DvProperty(this, "OptionNum", PropertyType::S32, 0, &mpRecord->mOptionNum));
    // All 8 option views are listed whatever mOptionNum says; an unbound one appears as an element
    // without properties.
    list->append(DvProperty(this, "mScoreOptionPtr", PropertyType::Class, Array, &mOptions[0], kOptionCount));
}

void BinaryView::registerProperties(DvPropertyList* list) {
    using namespace PropertyAttribute;
    if (mpBinary == nullptr)
        return;
    // The whole 256-byte buffer is shown, including bytes past mDataLength. The quoted path is
    // simply the property's name.
    list->append(DvProperty(this, "mpBinary->mBuffer", PropertyType::U8, Array, &mpBinary->mBuffer[0],
                            SessionBinary::kSize));
    list->append(DvProperty(this, "mpBinary->mDataLength", PropertyType::S32, 0, &mpBinary->mDataLength));
}

void SessionInfoView::bind(NetSessionInfo* info) {
    mpInfo = info;
    mKeys.bind(info != nullptr ? &info->mKeys : nullptr);
    mBinary.bind(info != nullptr ? &info->mBinary : nullptr);
}

void SessionInfoView::registerProperties(DvPropertyList* list) {
    using namespace PropertyAttribute;
    if (mpInfo == nullptr)
        return;
    list->append(DvProperty::makeStructural(this, PropertyType::Group, "SLOT NUM"));
    list->append(DvProperty::makeStructural(this, PropertyType::GroupEnd, ""));
    list->append(DvProperty(this, "SEARCH KEY LIST", PropertyType::Class, 0, &mKeys));
    list->append(DvProperty(this, "NONCE", PropertyType::U32, 0, &mpInfo->mNonce));
    list->append(DvProperty(this, "IP", PropertyType::U8, Array, &mpInfo->mIp[0], 4));
    list->append(DvProperty(this, "PORT", PropertyType::U16, 0, &mpInfo->mPort));
    list->append(DvProperty(this, "mBinary", PropertyType::Class, 0, &mBinary));
}

// mRtt is not touched here, so a view bound to another entry keeps the earlier round trip until
// someone sets it.
void SearchResultView::bind(NetMemberTable::Entry* entry) {
    mpEntry = entry;
    mInfo.bind(entry != nullptr ? &entry->mInfo : nullptr);
    // The entry holds a character array, but the "Name" property takes the address of a pointer,
    // so the view keeps one.
    mpName = entry != nullptr ? entry->mName : nullptr;
}

void SearchResultView::copyFrom(const SearchResultView& other) {
    // Goes through bind() so that mInfo and mpName move along with mpEntry. The entry is shared,
    // not copied: afterwards both views show and change the same one.
    bind(other.mpEntry);
    mRtt = other.mRtt;
}

void SearchResultView::setBinary(const SessionBinary* binary) {
    if (mpEntry == nullptr)
        return;
    SessionBinary& own = mpEntry->mInfo.mBinary;
    // Clearing first leaves no tail of older, longer data behind. It also means that the source
    // must not be this entry's own binary, which would be zeroed before the copy.
    own = SessionBinary{};
    if (binary == nullptr)
        return;
    // Lengths of -5 and 300 become 0 and 256. This keeps the copy inside both buffers, and a
    // negative length would turn into a huge one in the cast below.
    const s32 length = std::clamp<s32>(binary->mDataLength, 0, static_cast<s32>(SessionBinary::kSize));
    own.mDataLength = length;
    std::memcpy(own.mBuffer, binary->mBuffer, static_cast<u32>(length));
}

void SearchResultView::registerProperties(DvPropertyList* list) {
    using namespace PropertyAttribute;
    if (mpEntry == nullptr)
        return;
    list->append(DvProperty(this, "Name", PropertyType::CString, Transient, &mpName));
    list->append(DvProperty(this, "Rtt", PropertyType::U64, 0, &mRtt));
    // Called directly instead of being added as a Class property, so the session's properties
    // appear in the same list as the name and round trip, not one level down.
    mInfo.registerProperties(list);
}

void SearchResultList::bind(NetMemberTable* table) {
    mpTable = table;
    // All 32 views are bound, not just the first mCount, so the count can change later without a
    // new bind.
    for (u32 i = 0; i < NetMemberTable::kEntryCount; ++i)
        mViews[i].bind(table != nullptr ? &table->mEntries[i] : nullptr);
}

u32 SearchResultList::count() const {
    if (mpTable == nullptr)
        return 0;
    // Read as signed, a count of 0xFFFFFFFF is -1 and gives 0; 40 gives 32, and 5 stays 5.
    const s32 count = static_cast<s32>(mpTable->mCount);
    return count < 0 ? 0 : std::min<u32>(static_cast<u32>(count), NetMemberTable::kEntryCount);
}

void SearchResultList::setCount(u32 count) {
    // Only the number changes: growing it exposes entries as they are, and shrinking it clears
    // none.
    if (mpTable != nullptr)
        mpTable->mCount = std::min(count, NetMemberTable::kEntryCount);
}

DvObject* SearchResultList::element(u32 index) {
    // The limit is the table's size, not count(), so entries past the current count can be reached
    // too.
    return index < NetMemberTable::kEntryCount ? &mViews[index] : nullptr;
}

void SearchResultList::setElement(DvObject* object, u32 index) {
    // These views have no type record of their own, so the C++ cast is what tells them apart from
    // other objects. It also gives null for a null object.
    auto* view = dynamic_cast<SearchResultView*>(object);
    if (view == nullptr || index >= NetMemberTable::kEntryCount)
        return;
    mViews[index].copyFrom(*view);
}

void SearchResultList::registerProperties(DvPropertyList* list) {
    using namespace PropertyAttribute;
    if (mpTable == nullptr)
        return;
    // The count and the elements are fetched through functions, so the array follows the table's
    // current count and not the one at registration.
    list->append(DvProperty(this, PropertyType::Class, "SearchResultList",
                            propertyGetter<PropertyType::Class, &SearchResultList::element>(),
                            propertySetter<PropertyType::Class, &SearchResultList::setElement>(), Array,
                            propertyCountGetter<&SearchResultList::count>(),
                            propertyResizer<&SearchResultList::setCount>()));
}

} // namespace nNetwork
