#pragma once

#include "engine/core/classes/object.h"
#include "engine/network/remote_call.h"

namespace nNetwork {

class BlockPool;

// What the tag checker needs of its session. The session implements it; tests give a fake.
class TagCheckerSession {
public:
    virtual ~TagCheckerSession() = default;
    // This machine's member index, -1 while it is none.
    virtual s32 selfMemberIndex() = 0;
    // The host's member index, -1 while there is none.
    virtual s32 hostMemberIndex() = 0;
    // The id (session key) and "Tag" of member 0-15; false when that member is not valid.
    virtual bool memberIdentity(s32 member, u32* id, u32* tag) = 0;
    // Whether the selector addresses member 0-15 (the send rule of the session).
    virtual bool isAddressed(s32 member, u32 selector) = 0;
    // Sends a system message to a destination (a member index or a selector).
    virtual bool sendSystem(s32 destination, cRemoteCall* message) = 0;
    // Adds a key to the ring of departed keys, which may not open a route again.
    virtual void addDepartedKey(u32 key) = 0;
    virtual BlockPool* blockPool() = 0;
};

// One departure the tag checker remembers.
struct TagHistoryEntry {
    s32 mMember = -1; // member index it had here; -1 for an empty entry
    u32 mId = 0;
    u32 mTag = 0;
    u32 mHighestTag = 0;  // highest tag a peer answered
    u32 mRequestMask = 0; // bit i: a request went to member i
    u32 mAnswerMask = 0;  // bit i: member i answered
};
static_assert(sizeof(TagHistoryEntry) == 24);

// Keeps the members' view of departures consistent: when a member leaves here it asks the others
// what "Tag" they last saw of it, and answers their questions about members that left. Session
// thread only.
class TagChecker : public DvObject {
    DV_DECLARE_CLASS(TagChecker)
public:
    static constexpr u32 kMemberCount = 16;
    static constexpr u32 kUnknownTag = 0xFFFFFFFFu;
    // Entries of the one pool block the history takes.
    static constexpr u32 kPoolHistoryEntries = 42;

    // "What did you last see of the member that had index mMember here?"
    class RpcSyncReq : public cRemoteCall {
        DV_DECLARE_CLASS(RpcSyncReq)
    public:
        bool serialize(DvStream* stream) override;
        bool deserialize(DvStream* stream) override;

        u32 mMember = 0;   // the departed member's index on the sender
        u32 mMemberId = 0; // its id, which is its session key
        u32 mMemberTag = 0;
    };
    // The reply; mMemberTag kUnknownTag when the answering peer does not know.
    class RpcSyncAns : public RpcSyncReq {
        DV_DECLARE_CLASS(RpcSyncAns)
    };

    TagChecker() = default;
    // Gives the history back.
    ~TagChecker() override;
    TagChecker(const TagChecker&) = delete;
    TagChecker& operator=(const TagChecker&) = delete;

    void setSession(TagCheckerSession* session) { mpOwnerSession = session; }

    // Takes one block of the session's pool as the history (kPoolHistoryEntries entries). True
    // when a history exists afterwards; false when the pool had no block (the checker then works
    // without history).
    bool setupHistory();
    // Gives the history block back to the pool it came from; no history afterwards.
    void releaseHistory();
    // Forgets every departure and pending question; the history block stays.
    void reset();

    // Member `member` leaves here; called before the session database drops it.
    void onMemberLeft(s32 member);
    // A system message from member `sender`: sync requests and answers are handled, everything else
    // ignored, as are senders and member indices outside 0-15.
    void dispatch(s32 sender, cRemoteCall* message);
    // An entry with this id, looked for from slot historyWrite() backwards; null when none.
    TagHistoryEntry* findHistory(u32 id);

    u32 mSyncDestination = 128; // selector of the members that receive sync requests
    bool hasHistory() const { return mHistoryNum != 0; }
    u32 historyCount() const { return mHistoryNum; }
    u32 historyWrite() const { return mHistoryWrite; }
    const TagHistoryEntry* historyEntry(u32 slot) const {
        return slot < mHistoryNum ? &mpHistory[slot] : nullptr;
    }
    // Bit i: member i asked about member `member` while it was still here.
    u32 pending(u32 member) const { return member < kMemberCount ? mPending[member] : 0; }

private:
    void onRequest(s32 sender, const RpcSyncReq& request);
    void onAnswer(s32 sender, const RpcSyncReq& answer);
    // A peer says this id has gone. Only the host is believed: anyone else could shut a member out.
    void noteDepartedFrom(s32 sender, u32 id);
    void clearHistory();

    bool mOwnsHistory = false;
    u32 mHistoryWrite = 0;
    TagCheckerSession* mpOwnerSession = nullptr;
    TagHistoryEntry* mpHistory = nullptr;
    u32 mHistoryNum = 0;
    BlockPool* mpHistoryPool = nullptr; // where an owned history goes back to
    u32 mPending[kMemberCount] = {};
};

} // namespace nNetwork
