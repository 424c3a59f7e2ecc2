#pragma once

#include "engine/core/classes/object.h"
#include "engine/network/net_records.h"
#include "engine/network/route.h"
#include "engine/network/session_member.h"
#include "engine/network/session_records.h"
#include "engine/network/session_views.h"
#include "engine/network/traffic_window.h"

namespace nNetwork {

class SessionDriverObject;

// A session's shared state: 16 member slots, 16 routes, the last search results, the session's
// description and state bits, this machine's key and the broadcast traffic. Session thread only.
class SessionDatabase : public DvObject, public RouteDatabase {
    DV_DECLARE_CLASS(SessionDatabase)
public:
    static constexpr u32 kMemberCount = 16;
    static constexpr u32 kRouteCount = 16;
    static constexpr u32 kDepartedKeyCount = 128;
    // Limits above this, as the platform reports them, are not taken.
    static constexpr s32 kPlatformLimitMax = 4;

    // Bits of mState ("SESSION STATE").
    static constexpr u32 kInSession = 1u << 0;
    static constexpr u32 kOpen = 1u << 1;
    static constexpr u32 kLocked = 1u << 2;
    static constexpr u32 kMatching = 1u << 3;
    static constexpr u32 kTerminated = 1u << 4;

    SessionDatabase();
    ~SessionDatabase() override = default;
    SessionDatabase(const SessionDatabase&) = delete;
    SessionDatabase& operator=(const SessionDatabase&) = delete;

    void registerProperties(DvPropertyList* list) override;

    // Members, session info, own configuration, state bits, host and self, traffic windows back to
    // empty. Routes, search results, mSelfKey and the departed keys stay.
    void reset();

    // In the header: every send to a selection of members asks these of all 16.
    bool isMemberValid(s32 index) const {
        const Member* slot = member(index);
        return slot != nullptr && slot->isValid();
    }
    // Member 0-15, null outside.
    Member* member(s32 index) {
        return index >= 0 && index < static_cast<s32>(kMemberCount) ? &mMembers[index] : nullptr;
    }
    const Member* member(s32 index) const {
        return index >= 0 && index < static_cast<s32>(kMemberCount) ? &mMembers[index] : nullptr;
    }
    s32 hostIndex() const { return mHostIndex; }
    s32 selfIndex() const { return mSelfIndex; }

    // This machine enters as member `index` (0-15; nothing outside) with mSelfKey and the own
    // configuration block.
    void addSelf(s32 index, const NetMemberRecord& record);
    // A peer enters as member `index` over the free route that has its unique id; nothing without
    // such a route, for an index outside 0-15 or for a slot in use.
    void addMember(s32 index, const NetMemberRecord& record);
    // The slot is emptied and the counts go down by the given record's kind. Nothing outside 0-15.
    void removeMember(s32 index, const NetMemberRecord& record);
    // The old host loses "Host"; a valid `index` becomes the host, an invalid one leaves the index.
    void setHost(s32 index);

    // First route with that peer, -1 when none.
    s32 findRouteByUniqueId(const DvNetUniqueId& id) const;
    s32 findRouteByKey(u32 key) const;
    s32 findRouteByPeerId(s32 peerId) const;

    // Null empties the results; otherwise up to 32 entries are copied, each with round trip 0.
    void setSearchResults(const NetMemberTable* table);
    // Result 0-31; nothing outside.
    void setResultBinary(s32 index, const SessionBinary* binary);
    void setResultRtt(s32 index, const u64* rtt);

    // Lets the driver object write the session info, then keeps the database's own counts (unless
    // acceptCounts), refuses reported limits above 4 and keeps the binary (unless acceptBinary).
    // Nothing without a driver object.
    void refreshInfo(SessionDriverObject* driver, bool acceptBinary, bool acceptCounts);

    // The identity this machine enters with: the driver object's key, else a freshly drawn one
    // (from `source`, see drawSessionKey), and the driver object's configuration block.
    void takeSelfIdentity(SessionDriverObject* driver, u32 (*source)(void*) = nullptr, void* user = nullptr);

    // The ring of keys of departed members: the newest overwrites the oldest past 128.
    void addDepartedKey(u32 key);
    // False for 0, which is no member's key.
    bool isDepartedKey(u32 key) const;

    // RouteDatabase.
    // Final: the session's own lookups reach it without a call through the table.
    Route* route(s32 index) final {
        return index >= 0 && index < static_cast<s32>(kRouteCount) ? &mRoutes[index] : nullptr;
    }
    s32 publicMemberCount() override { return mSessionInfo.mPublicMembers; }

    const NetMemberTable& searchResults() const { return mSearchResults; }
    SearchResultList& resultList() { return mResultList; }
    NetSessionInfo& sessionInfo() { return mSessionInfo; }
    u8* ownConfig() { return mOwnConfig; }

    u32 mState = 0; // "SESSION STATE"
    u32 mSelfKey = 0;
    NetTrafficWindow mSendWindow;
    NetTrafficWindow mRecvWindow;

private:
    void countIn(const NetMemberRecord& record);

    NetMemberTable mSearchResults;
    SearchResultList mResultList;
    NetSessionInfo mSessionInfo;
    SessionInfoView mSessionInfoView;
    Member mMembers[kMemberCount];
    Route mRoutes[kRouteCount];
    s32 mHostIndex = -1;
    s32 mSelfIndex = -1;
    u8 mOwnConfig[Member::kConfigSize] = {};
    u32 mDepartedKeys[kDepartedKeyCount] = {};
    u32 mDepartedKeyIndex = 0;
};

} // namespace nNetwork
