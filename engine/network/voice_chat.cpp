/*
 * Follows the member calls of one of four sessions and keeps, for each member slot, the key of the
 * member whose talker sits there. Each update binds the delegate to the followed session if it is
 * unbound, drops keys that no longer match, then steps the talker's state. Member calls arrive
 * through the delegate at onMember, which turns the key into a slot and lets checkTalker weed out
 * a stale entry. The key table is read and written under mLock.
 */
#include "engine/network/voice_chat.h"

#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/network/net_clock.h"
#include "engine/network/network_system.h"
#include "engine/network/session.h"
#include "engine/network/session_database.h"

DV_DEFINE_CLASS(nNetwork::VoiceChat)
DV_DEFINE_CLASS(nNetwork::VoiceChat::Talker)

namespace nNetwork {

namespace {

constexpr u32 kAttributeGroup = PropertyAttribute::Transient | PropertyAttribute::Tool0004;

} // namespace

// The talker.

void VoiceChat::Talker::registerProperties(DvPropertyList* list) {
    using namespace PropertyAttribute;
    using PT = PropertyType;
    list->append(DvProperty::makeStructural(this, PT::Group, "Talker", kAttributeGroup));
    list->append(
        DvProperty::makeEvent(this, "Init", PT::Event, propertyEvent<&Talker::init>(), attributesOf(0xA0000)));
    list->append(
        DvProperty::makeEvent(this, "Final", PT::Event, propertyEvent<&Talker::finalize>(), attributesOf(0xA0000)));
    list->append(DvProperty::makeEvent(this, "Loopback", PT::Event, propertyEvent<&Talker::loopback>(),
                                       attributesOf(0xA0000)));
    list->append(DvProperty(this, "mTask", PT::U32, Bookkeeping, &mTask));
    list->append(DvProperty(this, "mInit", PT::Bool, Bookkeeping, &mInit));
    list->append(DvProperty(this, "mLoopback", PT::Bool, Bookkeeping, &mLoopback));
    list->append(DvProperty(this, "mDst", PT::S32, 0, &mDst));
    list->append(DvProperty(this, "mUpdateTime", PT::U64, 0, &mUpdateTime));
    list->append(DvProperty::makeStructural(this, PT::GroupEnd, ""));
}

void VoiceChat::Talker::init() {
    // Commands given before the next update share the one bit and the last one wins: init followed
    // by loopback leaves mInit false and mLoopback true.
    mTask |= kTaskCommand;
    mInit = true;
    mLoopback = false;
}

void VoiceChat::Talker::finalize() {
    mTask |= kTaskCommand;
    mInit = false;
    mLoopback = false;
}

void VoiceChat::Talker::loopback() {
    mTask |= kTaskCommand;
    mInit = false;
    mLoopback = true;
}

void VoiceChat::Talker::update() {
    const u64 now = netTickMs();
    if (now > mUpdateTime) {
        // Steps by the period instead of from now, so small delays do not add up: due at 1000 and
        // seen at 1050, the next time is 1100. Seen at 1500, 1100 is already past and the time
        // becomes 1600.
        mUpdateTime += kTalkerPeriodMs;
        // Far behind (the first update, or a long pause): restart the period from now.
        if (now > mUpdateTime)
            mUpdateTime = now + kTalkerPeriodMs;
    }
    // The update that takes the command away leaves the state for the backend to pick up; from then
    // on a state whose running bit the backend has not raised ends.
    if ((mTask & kTaskCommand) != 0) {
        // Zero clears the running bits along with the command. If init is repeated while kTaskInit
        // is up, mTask goes from 3 to 0, and the backend has to raise kTaskInit again before the
        // following update or mInit falls back to false.
        mTask = 0;
        return;
    }
    if (mInit && (mTask & kTaskInit) == 0)
        mInit = false;
    if (mLoopback && (mTask & kTaskLoopback) == 0)
        mLoopback = false;
}

// The voice chat.

VoiceChat::VoiceChat() : mMemberDelegate(this) {
    mTalker.mDst = kTalkerDestination;
}

VoiceChat::~VoiceChat() {
    // Also after mInit was cleared: a session still bound would call into a deleted object.
    if (mInit || mMemberDelegate.referenceCount() > 0)
        leaveSessions();
}

void VoiceChat::registerProperties(DvPropertyList* list) {
    using namespace PropertyAttribute;
    using PT = PropertyType;
    list->append(DvProperty(this, "mInit", PT::Bool, Bookkeeping, &mInit));
    list->append(DvProperty(this, "mAutoAdd", PT::Bool, 0, &mAutoAdd));
    list->append(DvProperty(this, "mTalker", PT::Class, Array, &mTalker, 1));
    // Goes through the accessors, not the field's address, so that an edit gets the range check
    // and the unbinding of setSessionIndex.
    list->append(DvProperty(this, PT::U32, "SessionIndex",
                            propertyGetter<PT::U32, &VoiceChat::getSessionIndex>(),
                            propertySetter<PT::U32, &VoiceChat::setSessionIndex>()));
}

Session* VoiceChat::sessionAt(u32 index) const {
    // A lookup that was set replaces the network system completely: its null is final and there is
    // no fallback.
    if (mSessionLookup)
        return mSessionLookup(index);
    return sNetwork::spInstance != nullptr ? sNetwork::spInstance->session(index) : nullptr;
}

SessionDatabase* VoiceChat::activeDatabase() const {
    Session* session = sessionAt(mSessionIndex);
    SessionDatabase* database = session != nullptr ? session->database() : nullptr;
    // A database that exists but is not in a session counts as none, which is how the end of a
    // session makes update drop the talkers.
    if (database == nullptr || (database->mState & SessionDatabase::kInSession) == 0)
        return nullptr;
    return database;
}

void VoiceChat::update() {
    if (!mInit)
        return;
    Session* session = sessionAt(mSessionIndex);
    // The reference count tells whether the delegate is bound, so binding happens once and is
    // retried each frame until the session has a callback. mRouteMode is handed over only here.
    if (mMemberDelegate.referenceCount() == 0 && session != nullptr && session->callback() != nullptr)
        session->callback()->setEntry(kMemberKind, &mMemberDelegate, false, mRouteMode);

    SessionDatabase* database = activeDatabase();
    for (s32 index = 0; index < static_cast<s32>(kMemberCount); ++index) {
        const u32 key = talkerKey(index);
        // Key 0 is tested before the member is looked at, so empty slots need no member. If slot 3
        // holds key 7 and member 3 now has mId 9, the slot is dropped.
        if (database == nullptr || (key != 0 && key != database->member(index)->mId))
            dropTalker(index);
    }
    mTalker.update();
}

void VoiceChat::onMember(s32 key, const u8*, u32) {
    SessionDatabase* database = activeDatabase();
    if (database == nullptr)
        return;
    s32 index = key;
    if (mRouteMode) {
        // This machine's own calls carry -1: they name no route.
        const Route* route = key >= 0 ? database->route(key) : nullptr;
        if (route == nullptr)
            return;
        // From here on index is a member slot in both modes: a call on route 5 whose mMemberIndex
        // is 2 continues with slot 2.
        index = route->mMemberIndex;
    }
    const Member* member = database->member(index);
    if (member == nullptr || !member->isValid() || member->hasFlag(Member::kMute))
        return;
    if (mSkipFlagged && member->hasFlag(Member::kRestrict))
        return;
    // A matching key needs no work. With mAutoAdd off a stale key is left for update to drop.
    if (talkerKey(index) == member->mId || !mAutoAdd)
        return;
    checkTalker(index);
}

bool VoiceChat::checkTalker(s32 index) {
    port::ScopedLock guard(mLock);
    if (!mInit)
        return false;
    SessionDatabase* database = activeDatabase();
    const Member* member = database != nullptr ? database->member(index) : nullptr;
    if (member == nullptr || !member->isValid())
        return false;
    if (mTalkerKey[index] == member->mId)
        return true;
    // The lock is already held here, hence the Locked variant. The answer is false for an empty
    // slot as well as for one just cleared; no new key is stored, that is left to setTalkerKey.
    if (mTalkerKey[index] != 0)
        dropTalkerLocked(index);
    return false;
}

void VoiceChat::dropTalker(s32 index) {
    port::ScopedLock guard(mLock);
    dropTalkerLocked(index);
}

// The caller holds mLock. An empty slot returns early, so dropping twice is harmless.
void VoiceChat::dropTalkerLocked(s32 index) {
    if (!mInit || index < 0 || index >= static_cast<s32>(kMemberCount) || mTalkerKey[index] == 0)
        return;
    Session* session = sessionAt(mSessionIndex);
    // Read without the kInSession test of activeDatabase, so the member's flags are still cleared
    // when the session's end is the reason for the drop.
    SessionDatabase* database = session != nullptr ? session->database() : nullptr;
    Member* member = database != nullptr ? database->member(index) : nullptr;
    // The slot may have passed to another member, whose voice flags must stay as they are; only
    // the key is forgotten then.
    if (member != nullptr && member->mId == mTalkerKey[index]) {
        member->setFlag(Member::kVoice, false);
        member->setTalking(false);
    }
    mTalkerKey[index] = 0;
}

u32 VoiceChat::talkerKey(s32 index) {
    if (index < 0 || index >= static_cast<s32>(kMemberCount))
        return 0;
    port::ScopedLock guard(mLock);
    return mTalkerKey[index];
}

void VoiceChat::setTalkerKey(s32 index, u32 key) {
    if (index < 0 || index >= static_cast<s32>(kMemberCount))
        return;
    port::ScopedLock guard(mLock);
    mTalkerKey[index] = key;
}

void VoiceChat::setSessionIndex(u32 index) {
    if (index >= kSessionCount)
        return;
    // Unbinds before the index changes, and only for a real change: setting the current index
    // again keeps the binding and the talker running.
    if (index != mSessionIndex)
        leaveSessions();
    mSessionIndex = index;
}

void VoiceChat::leaveSessions() {
    if (mTalker.mInit) {
        mTalker.mTask |= Talker::kTaskCommand;
        mTalker.mInit = false;
        mTalker.mLoopback = false;
    }
    // Visits every session, not just the followed one, and clears by callback kind, so no binding
    // of the delegate depends on mSessionIndex being current.
    for (u32 i = 0; i < kSessionCount; ++i) {
        Session* session = sessionAt(i);
        if (session != nullptr && session->callback() != nullptr)
            session->callback()->clearEntry(kMemberKind);
    }
}

} // namespace nNetwork
