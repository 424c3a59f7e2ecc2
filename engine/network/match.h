#pragma once

#include "engine/core/classes/object.h"

class cRemoteCall;

namespace nNetwork {

class SessionDatabase;
class RpcNetSystem_Match;
class RpcNetSystem_Terminate;

// What the match needs of its session. The session implements it; tests give a fake.
class MatchSession {
public:
    // Destinations of sendSystem besides a member index.
    static constexpr s32 kEveryMember = 128; // the own member included, delivered locally too
    static constexpr s32 kEveryOther = 192;

    virtual ~MatchSession() = default;
    virtual SessionDatabase* database() = 0;
    // False when it could not be sent.
    virtual bool sendSystem(s32 destination, cRemoteCall* message) = 0;
    // Tell the session's listeners.
    virtual void onMemberEntry(s32 member, bool entry) = 0;
    virtual void onMatchStart() = 0;
    virtual void onMatchTerminate() = 0;
};

// Keeps the members' Entry, Match and Terminate flags and the session's match state the same on
// every member. Only the host starts and ends a match; the others follow its messages. Session
// thread only.
class Match : public DvObject {
    DV_DECLARE_CLASS(Match)
public:
    static constexpr s32 kErrorContradiction = static_cast<s32>(0x80050083u);

    Match() = default;
    ~Match() override = default;

    virtual void update();
    virtual void setOwner(MatchSession* session) { mpSession = session; }
    // A system message from member `from`; other classes are ignored.
    virtual void dispatch(s32 from, cRemoteCall* message);
    virtual void reset();
    virtual void onMemberJoined(s32 member);
    virtual void onHostChanged(s32 member);
    virtual bool enterOn();
    virtual bool enterOff();
    // True when the request was taken: on the host, in a session, with nothing running or pending.
    virtual bool requestMatch();
    virtual bool requestTerminate();

    bool matchRequested() const { return mMatchRequested; }
    bool terminateRequested() const { return mTerminateRequested; }

private:
    bool inSession() const;
    bool isHost() const;
    void buildMatch(RpcNetSystem_Match& message) const;
    void buildTerminate(RpcNetSystem_Terminate& message) const;
    bool setEntry(bool on);
    // Every valid member whose flag `from` is set, as a bit mask.
    u64 membersWith(u16 flag) const;

    MatchSession* mpSession = nullptr;
    bool mSentEntry = false;
    bool mMatchRequested = false;
    bool mTerminateRequested = false;
};

} // namespace nNetwork
