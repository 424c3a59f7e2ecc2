/*
 * Keeps a session's entry flags, match flags and match state in step between members by exchanging
 * system messages. Local wishes are first recorded, as a flag of the own member or as a pending
 * request, and update() turns them into messages. dispatch() then applies messages to the
 * session's database, the own member's as well as those of others. The object itself remembers
 * just what it last announced and what is still requested. When a member joins or this member
 * becomes host, the current state is sent again.
 */
#include "engine/network/match.h"

#include "engine/network/session_database.h"
#include "engine/network/system_messages.h"

namespace nNetwork {

DV_DEFINE_CLASS(Match)

bool Match::inSession() const {
    return mpSession != nullptr && (mpSession->database()->mState & SessionDatabase::kInSession) != 0;
}

bool Match::isHost() const {
    // Two equal negative indices must not pass as host, hence the test for >= 0. Callers test
    // inSession() first, since mpSession is used here without a null test.
    const SessionDatabase& db = *mpSession->database();
    return db.selfIndex() >= 0 && db.selfIndex() == db.hostIndex();
}

u64 Match::membersWith(u16 flag) const {
    SessionDatabase& db = *mpSession->database();
    // Bit m stands for member index m, so members 0 and 2 give binary 101, which is 5. A u64 has
    // room for indices 0 to 63.
    u64 mask = 0;
    for (s32 m = 0; m < static_cast<s32>(SessionDatabase::kMemberCount); ++m)
        if (db.isMemberValid(m) && db.member(m)->hasFlag(flag))
            mask |= u64{1} << m;
    return mask;
}

void Match::buildMatch(RpcNetSystem_Match& message) const {
    const bool running = (mpSession->database()->mState & SessionDatabase::kMatching) != 0;
    message.mIsMatch = running;
    // A running match lists its players, otherwise the entered members are listed. dispatch()
    // applies the mask only when mIsMatch is true.
    message.mMembers = membersWith(running ? Member::kMatch : Member::kEntry);
}

void Match::buildTerminate(RpcNetSystem_Terminate& message) const {
    const bool ended = (mpSession->database()->mState & SessionDatabase::kTerminated) != 0;
    message.mIsTerminate = ended;
    message.mMembers = membersWith(ended ? Member::kTerminate : Member::kMatch);
}

void Match::update() {
    if (!inSession())
        return;
    SessionDatabase& db = *mpSession->database();
    const Member* self = db.member(db.selfIndex());
    if (self == nullptr)
        return;
    // Compared with the value last sent, so switching entry on and off again between two updates
    // sends nothing.
    const bool entry = self->hasFlag(Member::kEntry);
    if (entry != mSentEntry) {
        mSentEntry = entry;
        RpcNetSystem_Entry message;
        message.mIsEntry = entry;
        mpSession->sendSystem(MatchSession::kEveryOther, &message);
    }
    // mState is not touched here: kEveryMember includes this member, so the host changes its own
    // state through dispatch() like the rest.
    if ((db.mState & SessionDatabase::kMatching) == 0 && mMatchRequested) {
        mMatchRequested = false;
        RpcNetSystem_Match message;
        message.mIsMatch = true;
        message.mMembers = membersWith(Member::kEntry);
        mpSession->sendSystem(MatchSession::kEveryMember, &message);
    }
    if ((db.mState & SessionDatabase::kTerminated) == 0 && mTerminateRequested) {
        mTerminateRequested = false;
        RpcNetSystem_Terminate message;
        message.mIsTerminate = true;
        message.mMembers = membersWith(Member::kMatch);
        mpSession->sendSystem(MatchSession::kEveryMember, &message);
    }
}

void Match::dispatch(s32 from, cRemoteCall* message) {
    if (mpSession == nullptr || message == nullptr)
        return;
    SessionDatabase& db = *mpSession->database();
    Member* sender = db.member(from);
    if (sender == nullptr)
        return;
    const DvDTI* kind = message->getDTI();
    if (kind == &RpcNetSystem_Entry::sDTI) {
        const bool on = static_cast<RpcNetSystem_Entry*>(message)->mIsEntry;
        // Listeners hear of changes only; a repeated entry message has no effect.
        if (sender->hasFlag(Member::kEntry) != on) {
            sender->setFlag(Member::kEntry, on);
            mpSession->onMemberEntry(from, on);
        }
        return;
    }
    const bool isMatch = kind == &RpcNetSystem_Match::sDTI;
    if (!isMatch && kind != &RpcNetSystem_Terminate::sDTI)
        return;
    // The match state is the host's to set: anyone else's word on it is ignored.
    if (from != db.hostIndex())
        return;
    // Both message classes share the code below: `own` is the state bit a true message sets and
    // `other` the one it clears, so applying it never leaves both set.
    const u32 own = isMatch ? SessionDatabase::kMatching : SessionDatabase::kTerminated;
    const u32 other = isMatch ? SessionDatabase::kTerminated : SessionDatabase::kMatching;
    const u16 flag = isMatch ? Member::kMatch : Member::kTerminate;
    const bool on = isMatch ? static_cast<RpcNetSystem_Match*>(message)->mIsMatch
                            : static_cast<RpcNetSystem_Terminate*>(message)->mIsTerminate;
    const u64 members = isMatch ? static_cast<RpcNetSystem_Match*>(message)->mMembers
                                : static_cast<RpcNetSystem_Terminate*>(message)->mMembers;
    const bool running = (db.mState & own) != 0;
    // A false message is normal while the state is off, since a host also sends it to a joining
    // member. If the state is on here, the two sides disagree, and the error goes to the route of
    // the sender, which is the host at this point.
    if (!on) {
        if (running)
            if (Route* route = db.route(sender->mRouteIndex))
                route->setError(DvNetObject::Fatal{kErrorContradiction, 0, static_cast<s32>(0x80000000u)});
        return;
    }
    // A state resent by a new host stops here on members that already have it, so flags stay and
    // listeners are not called twice.
    if (running)
        return;
    // Flags are written both ways: with a mask of 5, members 0 and 2 get the flag and a valid
    // member 1 loses it.
    for (s32 m = 0; m < static_cast<s32>(SessionDatabase::kMemberCount); ++m)
        if (db.isMemberValid(m))
            db.member(m)->setFlag(flag, ((members >> m) & 1u) != 0);
    // Flags and state are complete before the listeners run, so a callback that reads the database
    // sees the new match state.
    db.mState = (db.mState | own) & ~other;
    if (isMatch)
        mpSession->onMatchStart();
    else
        mpSession->onMatchTerminate();
}

void Match::reset() {
    // With mSentEntry false, the next update() in a session announces the entry again if the own
    // flag is still set.
    mSentEntry = false;
    mMatchRequested = false;
    mTerminateRequested = false;
}

void Match::onMemberJoined(s32 member) {
    if (!inSession())
        return;
    SessionDatabase& db = *mpSession->database();
    const Member* self = db.member(db.selfIndex());
    if (member == db.selfIndex() || self == nullptr)
        return;
    if (self->hasFlag(Member::kEntry)) {
        RpcNetSystem_Entry entry;
        entry.mIsEntry = true;
        mpSession->sendSystem(member, &entry);
    }
    if (isHost()) {
        RpcNetSystem_Match match;
        buildMatch(match);
        mpSession->sendSystem(member, &match);
        RpcNetSystem_Terminate terminate;
        buildTerminate(terminate);
        mpSession->sendSystem(member, &terminate);
    }
}

void Match::onHostChanged(s32 member) {
    if (mpSession == nullptr || member != mpSession->database()->selfIndex() || member < 0)
        return;
    RpcNetSystem_Match match;
    buildMatch(match);
    mpSession->sendSystem(MatchSession::kEveryMember, &match);
    RpcNetSystem_Terminate terminate;
    buildTerminate(terminate);
    mpSession->sendSystem(MatchSession::kEveryMember, &terminate);
}

bool Match::setEntry(bool on) {
    if (!inSession())
        return false;
    SessionDatabase& db = *mpSession->database();
    const Member* self = db.member(db.selfIndex());
    if (self == nullptr || self->hasFlag(Member::kEntry) == on)
        return false;
    RpcNetSystem_Entry entry;
    entry.mIsEntry = on;
    // Applied locally as if received from the own member, which sets the flag and tells the
    // listeners. The others learn of it from the next update(), which sees the flag differ from
    // mSentEntry.
    dispatch(db.selfIndex(), &entry);
    return true;
}

bool Match::enterOn() {
    return setEntry(true);
}

bool Match::enterOff() {
    return setEntry(false);
}

bool Match::requestMatch() {
    // Terminating clears kMatching, so a new match can be requested after an ended one.
    if (!inSession() || !isHost() || (mpSession->database()->mState & SessionDatabase::kMatching) != 0 ||
        mMatchRequested)
        return false;
    mMatchRequested = true;
    return true;
}

bool Match::requestTerminate() {
    if (!inSession() || !isHost() || (mpSession->database()->mState & SessionDatabase::kMatching) == 0 ||
        mTerminateRequested)
        return false;
    mTerminateRequested = true;
    return true;
}

} // namespace nNetwork
