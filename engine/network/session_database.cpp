/*
 * Keeps the shared state of one session in fixed arrays, so members, routes and search results are
 * addressed by index and adding one allocates nothing here. A peer's entry draws on two sources:
 * the member record gives its role and kind, and the route already holding its unique id gives its
 * key and configuration. This machine's entry instead uses the key and block stored by
 * takeSelfIdentity, which therefore has to run after reset and before addSelf. The member counts
 * are kept by hand as members come and go, and refreshInfo guards them when the driver object
 * rewrites the session info.
 */
#include "engine/network/session_database.h"

#include "engine/core/reflection/property_list.h"
#include "engine/network/net_clock.h"
#include "engine/network/session_driver_object.h"

#include <algorithm>
#include <cstring>

namespace nNetwork {

DV_DEFINE_CLASS(SessionDatabase)

SessionDatabase::SessionDatabase() {
    NetMemberTable::reset(&mSearchResults);
    mResultList.bind(&mSearchResults);
    mSessionInfoView.bind(&mSessionInfo);
    for (Route& route : mRoutes)
        route.setDatabase(this);
    // The views were bound to members of this object; reset assigns into mSessionInfo in place, so
    // its address stays the same.
    reset();
}

void SessionDatabase::reset() {
    for (Member& member : mMembers)
        member.reset();
    mSessionInfo = NetSessionInfo{};
    std::memset(mOwnConfig, 0, sizeof(mOwnConfig));
    mState = 0;
    mHostIndex = -1;
    mSelfIndex = -1;
    mSendWindow = NetTrafficWindow{};
    mRecvWindow = NetTrafficWindow{};
}

// Must mirror the subtraction in removeMember: the total moves with exactly one of the private and
// public counts.
void SessionDatabase::countIn(const NetMemberRecord& record) {
    ++mSessionInfo.mMembers;
    if (record.mIsPrivate != 0)
        ++mSessionInfo.mPrivateMembers;
    else
        ++mSessionInfo.mPublicMembers;
}

void SessionDatabase::addSelf(s32 index, const NetMemberRecord& record) {
    Member* self = member(index);
    if (self == nullptr)
        return;
    NetMemberRecord::copy(&self->mRecord, &record);
    if (record.mIsHost != 0)
        mHostIndex = index;
    self->setFlag(Member::kSelf, true);
    // The key is copied, so a later takeSelfIdentity does not change a member that has already
    // entered.
    self->mId = mSelfKey;
    self->mEntryTime = netTickMs();
    self->mTag = 1;
    std::memcpy(self->mConfig, mOwnConfig, sizeof(self->mConfig));
    mSelfIndex = index;
    countIn(record);
}

// Both the route and the slot are checked before the first write, so a refused entry leaves
// routes, members and counts as they were.
void SessionDatabase::addMember(s32 index, const NetMemberRecord& record) {
    Route* free = nullptr;
    s32 routeIndex = -1;
    for (s32 i = 0; i < static_cast<s32>(kRouteCount); ++i) {
        // A negative member index marks a route that no member uses yet; one already tied to a
        // member is passed over even if the unique id matches.
        if (mRoutes[i].mMemberIndex < 0 && mRoutes[i].mPeerUniqueId.sameId(&record.mId)) {
            free = &mRoutes[i];
            routeIndex = i;
            break;
        }
    }
    if (free == nullptr)
        return;
    Member* peer = member(index);
    if (peer == nullptr || peer->isValid())
        return;
    free->mMemberIndex = index;
    NetMemberRecord::copy(&peer->mRecord, &record);
    if (record.mIsHost != 0)
        mHostIndex = index;
    peer->mRouteIndex = routeIndex;
    peer->setFlag(Member::kSelf, false);
    peer->mId = free->mPeerKey;
    peer->mEntryTime = netTickMs();
    std::memcpy(peer->mConfig, free->mPeerConfig, sizeof(peer->mConfig));
    countIn(record);
}

// The kind comes from the caller's record, not the slot. It has to match the one counted at entry:
// removing a private member with a public record would leave the total right but shift both
// partial counts by one.
void SessionDatabase::removeMember(s32 index, const NetMemberRecord& record) {
    Member* gone = member(index);
    if (gone == nullptr)
        return;
    // A second report of the same departure must not count the member out twice.
    const bool wasValid = gone->isValid();
    gone->reset();
    if (!wasValid)
        return;
    --mSessionInfo.mMembers;
    if (record.mIsPrivate != 0)
        --mSessionInfo.mPrivateMembers;
    else
        --mSessionInfo.mPublicMembers;
}

void SessionDatabase::setHost(s32 index) {
    // The old flag is cleared before the new index is checked, so an invalid index leaves no host
    // flag on the old host while mHostIndex still names it. Naming the current host again clears
    // its flag and sets it back.
    if (Member* old = member(mHostIndex); old != nullptr && old->isValid())
        old->mRecord.mIsHost = 0;
    if (!isMemberValid(index))
        return;
    mMembers[index].mRecord.mIsHost = 1;
    mHostIndex = index;
}

s32 SessionDatabase::findRouteByUniqueId(const DvNetUniqueId& id) const {
    for (s32 i = 0; i < static_cast<s32>(kRouteCount); ++i)
        if (mRoutes[i].mPeerUniqueId.sameId(&id))
            return i;
    return -1;
}

s32 SessionDatabase::findRouteByKey(u32 key) const {
    for (s32 i = 0; i < static_cast<s32>(kRouteCount); ++i)
        if (mRoutes[i].mPeerKey == key)
            return i;
    return -1;
}

s32 SessionDatabase::findRouteByPeerId(s32 peerId) const {
    for (s32 i = 0; i < static_cast<s32>(kRouteCount); ++i)
        if (mRoutes[i].mPeerId == peerId)
            return i;
    return -1;
}

void SessionDatabase::setSearchResults(const NetMemberTable* table) {
    if (table == nullptr) {
        mSearchResults.mCount = 0;
        return;
    }
    mSearchResults.mCount = table->mCount;
    const u32 count = std::min(table->mCount, NetMemberTable::kEntryCount);
    for (u32 i = 0; i < count; ++i) {
        NetMemberTable::Entry& entry = mSearchResults.mEntries[i];
        const NetMemberTable::Entry& found = table->mEntries[i];
        entry.mInfo = found.mInfo;
        std::memcpy(entry.mName, found.mName, NetMemberTable::kNameSize);
        // The copy takes the full name field, which may arrive without a terminator, so the last
        // byte is forced to zero.
        entry.mName[NetMemberTable::kNameSize - 1] = '\0';
        entry.mId = found.mId;
        // Result slots are reused between searches; without this a new result would show the round
        // trip measured for an earlier one.
        mResultList.view(i).mRtt = 0;
    }
}

void SessionDatabase::setResultBinary(s32 index, const SessionBinary* binary) {
    // The sign is tested before the cast, since -1 would otherwise become a huge unsigned index.
    if (index >= 0 && index < static_cast<s32>(NetMemberTable::kEntryCount))
        mResultList.view(static_cast<u32>(index)).setBinary(binary);
}

void SessionDatabase::setResultRtt(s32 index, const u64* rtt) {
    if (index >= 0 && index < static_cast<s32>(NetMemberTable::kEntryCount))
        mResultList.view(static_cast<u32>(index)).mRtt = rtt != nullptr ? *rtt : 0;
}

void SessionDatabase::refreshInfo(SessionDriverObject* driver, bool acceptBinary, bool acceptCounts) {
    if (driver == nullptr)
        return;
    // The driver object writes straight into the live info, so a copy is needed to put back
    // whatever is not accepted.
    const NetSessionInfo before = mSessionInfo;
    driver->fillSessionInfo(&mSessionInfo);
    NetSessionInfo& now = mSessionInfo;
    // The three limits stand or fall together: a reported member limit of 8 with a private limit
    // of 2 restores all of them, as 8 is above 4. With acceptCounts set, limits and counts are
    // taken unchecked.
    if (!acceptCounts) {
        // The counts are the ones this database keeps itself.
        if (now.mMemberLimit > kPlatformLimitMax || now.mPrivateLimit > kPlatformLimitMax) {
            now.mMemberLimit = before.mMemberLimit;
            now.mPrivateLimit = before.mPrivateLimit;
            now.mPublicLimit = before.mPublicLimit;
        }
        now.mMembers = before.mMembers;
        now.mPrivateMembers = before.mPrivateMembers;
        now.mPublicMembers = before.mPublicMembers;
    }
    if (!acceptBinary)
        now.mBinary = before.mBinary;
}

void SessionDatabase::takeSelfIdentity(SessionDriverObject* driver, u32 (*source)(void*), void* user) {
    const u32 offered = driver != nullptr ? driver->selfKey() : 0;
    // A key of 0 counts as none offered, whether there is no driver object or it has no key, and a
    // drawn key is used instead.
    mSelfKey = offered != 0 ? offered : drawSessionKey(source, user);
    if (driver != nullptr)
        driver->fillSelfConfig(mOwnConfig);
    else
        std::memset(mOwnConfig, 0, sizeof(mOwnConfig));
}

void SessionDatabase::addDepartedKey(u32 key) {
    mDepartedKeys[mDepartedKeyIndex] = key;
    // The index wraps from 127 to 0. Keys are not compared on entry, so a repeated key takes a
    // second place in the ring.
    mDepartedKeyIndex = (mDepartedKeyIndex + 1) % kDepartedKeyCount;
}

bool SessionDatabase::isDepartedKey(u32 key) const {
    // Unused places in the ring hold 0, so without this test a key of 0 would be found until the
    // ring had filled.
    if (key == 0)
        return false;
    return std::find(std::begin(mDepartedKeys), std::end(mDepartedKeys), key) != std::end(mDepartedKeys);
}

// Properties receive addresses inside this object, and the two arrays are passed as their first
// element with a length.
void SessionDatabase::registerProperties(DvPropertyList* list) {
    using namespace PropertyAttribute;
    list->append(DvProperty(this, "SEARCH RESULT LIST", PropertyType::Class, 0, &mResultList));
    list->append(DvProperty(this, "MEMBER LIST", PropertyType::Class, Array, &mMembers[0], kMemberCount));
    list->append(DvProperty(this, "ROUTE LIST", PropertyType::Class, Array, &mRoutes[0], kRouteCount));
    list->append(DvProperty(this, "SESSION INFO", PropertyType::Class, 0, &mSessionInfoView));
    list->append(DvProperty(this, "SESSION STATE", PropertyType::U32, 0, &mState));
    list->append(DvProperty(this, "BroadcastSendRate", PropertyType::U32, 0, &mSendWindow.mRate));
    list->append(DvProperty(this, "BroadvastRecvRate", PropertyType::U32, 0, &mRecvWindow.mRate));
    list->append(DvProperty(this, "mSelfKey", PropertyType::U32, 0, &mSelfKey));
}

} // namespace nNetwork
