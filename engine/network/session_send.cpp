/*
 * Sends a session's messages and hands received system messages to their handlers. send() resolves
 * a destination to a route, this machine, one member or a set of members; remote copies go through
 * the transport, while the local copy goes straight to the callback. sendSystem() serialises a
 * remote call and passes it to send(), and onSystemMessage() does the reverse. Until the session
 * is entered, only sends to a route and deliveries to this machine work.
 */
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/network/remote_call.h"
#include "engine/network/session.h"
#include "engine/network/session_database.h"
#include "engine/network/system_messages.h"

#include <atomic>
#include <memory>

namespace nNetwork {

namespace session_send_detail {

constexpr s32 kNativeNone = static_cast<s32>(0x80000000u);

bool isEntered(const SessionDatabase* database) {
    return database != nullptr && (database->mState & SessionDatabase::kInSession) != 0;
}

// The next value of this machine's "Tag" counter; other threads may number messages too.
u32 nextTag(Member& self) {
    // fetch_add returns the old value, so 1 is added to get the new one. A counter at 0 gives tag
    // 1, which differs from the 0 that send() passes for an unnumbered message.
    return std::atomic_ref<u32>(self.mTag).fetch_add(1, std::memory_order_acq_rel) + 1;
}

} // namespace session_send_detail

using namespace session_send_detail;

bool Session::sendOnRoute(const void* data, u32 size, s32 index, u32 flags, u32 kind, u32 tag) {
    if (mpTransport == nullptr)
        return false;
    // The transport refuses a closed or failed route, and fails the route when its channel refuses.
    return mpTransport->send(data, size, index, flags, kind, tag);
}

bool Session::deliverToSelf(u32 kind, const void* data, u32 size, s32 key) {
    return mCallback.deliver(kind, -1, key, static_cast<const u8*>(data), size);
}

// What the result means depends on the path: the transport's answer for a single route, the
// callback's for a local delivery. For a selector it covers the local delivery alone, so one that
// leaves this machine out returns false even when routes were sent to.
bool Session::send(const void* data, u32 size, s32 destination, u32 flags, u32 kind) {
    if (mpDatabase == nullptr)
        return false;
    SessionDatabase& db = *mpDatabase;
    const bool entered = isEntered(&db);
    const s32 self = db.selfIndex();
    u32 tag = 0;
    // The tag is taken once, before the destination is resolved. All routes of one message
    // therefore share it, and a send that is then refused still uses up a number.
    if ((flags & kSendTagged) != 0 && (flags & kSendSequenced) != 0 && entered)
        if (Member* own = db.member(self))
            tag = nextTag(*own);

    // Here the destination is a route index, not a member index, which is why this path comes
    // before the test for an entered session.
    if ((flags & kSendToRoute) != 0) {
        if (destination < 0 || destination >= static_cast<s32>(kMemberCount))
            return false;
        return sendOnRoute(data, size, destination, flags, kind, tag);
    }
    // Without an entered session there are no members to address, so "everyone" is just this
    // machine and the sender key is -1.
    if (!entered) {
        if (destination == kToSelf || destination == kToEveryone)
            return deliverToSelf(kind, data, size, -1);
        return false;
    }
    if (destination == kToSelf || destination == self)
        return deliverToSelf(kind, data, size, self);
    // Values below kToSelf name one member. Validity is tested first because the result of
    // member() is dereferenced at once.
    if (destination < kToSelf) {
        if (!db.isMemberValid(destination) || db.member(destination)->mRouteIndex < 0)
            return false;
        return sendOnRoute(data, size, db.member(destination)->mRouteIndex, flags, kind, tag);
    }
    const u32 selector = static_cast<u32>(destination);
    // One transport call for all the routes: the channel prepares the message once.
    s32 routes[kMemberCount];
    u32 count = 0;
    for (s32 m = 0; m < static_cast<s32>(kMemberCount); ++m) {
        // This machine is left out of the routes, since its copy is delivered locally at the end.
        if (m == self || !isAddressed(m, selector))
            continue;
        const s32 index = db.member(m)->mRouteIndex;
        // Each member adds at most one route, so the array of kMemberCount entries is large
        // enough.
        if (index >= 0)
            routes[count++] = index;
    }
    if (count > 0 && mpTransport != nullptr)
        mpTransport->sendToRoutes(data, size, routes, count, flags, kind, tag);
    // Only the local delivery is the caller's to act on: the routes fail on their own.
    return isAddressed(self, selector) && deliverToSelf(kind, data, size, self);
}

bool Session::isAddressed(s32 member, u32 selector) {
    if (mpDatabase == nullptr || member < 0 || member >= static_cast<s32>(kMemberCount) ||
        !mpDatabase->isMemberValid(member))
        return false;
    const Member& slot = *mpDatabase->member(member);
    const bool isSelf = member == mpDatabase->selfIndex();
    if (selector == static_cast<u32>(kToSelf))
        return isSelf;
    // The exclusions come before the tests that accept, so they also narrow a selector that asks
    // for every member.
    if ((selector & kSelectExceptSelf) != 0 && isSelf)
        return false;
    if ((selector & kSelectExceptMute) != 0 && slot.hasFlag(Member::kMute))
        return false;
    if ((selector & kSelectExceptRestrict) != 0 && slot.hasFlag(Member::kRestrict))
        return false;
    if (selector < static_cast<u32>(kToSelf))
        return static_cast<u32>(member) == selector;
    if ((selector & kSelectEveryMember) != 0)
        return true;
    // One shared bit is enough. Group 0x05 matches a selector mask of 0x04 but not 0x02, and a
    // member whose low 8 group bits are zero matches no mask.
    return (slot.group() & (selector >> kSelectGroupShift) & 0xFFu) != 0;
}

bool Session::deliverLocal(u32 kind, s32 index, const u8* data, u32 size) {
    s32 key = -1;
    // A negative index stands for this machine. The key stays -1 when the session is not entered
    // or the route is not found.
    if (index < 0) {
        if (isEntered(mpDatabase))
            key = mpDatabase->selfIndex();
    } else if (const Route* record = route(index)) {
        key = record->mMemberIndex;
    }
    return mCallback.deliver(kind, index, key, data, size);
}

bool Session::sendSystem(s32 destination, cRemoteCall* message) {
    if (message == nullptr)
        return false;
    u8 buffer[cRemoteCall::kMessageMax];
    DvMemoryStream stream(buffer, sizeof(buffer), DvMemoryStream::kModeWritable);
    // A message that does not fit would go out truncated.
    if (!writeRemoteCall(&stream, message))
        return false;
    // tell() gives the bytes written, so the unused rest of the buffer is not sent.
    return send(buffer, static_cast<u32>(stream.tell()), destination, kSystemSendFlags, kSystemKind);
}

void Session::onSystemMessage(s32 senderKey, const u8* data, u32 size) {
    if (data == nullptr || size == 0)
        return;
    DvMemoryStream stream(const_cast<u8*>(data), size, DvMemoryStream::kModeReadable);
    // The message is freed when this function returns; a handler that kept the raw pointer would
    // be left with a dangling one.
    std::unique_ptr<cRemoteCall> message(readRemoteCall(&stream));
    if (message == nullptr)
        return;
    // Compares the address of the type record, so only this exact class matches. A leave message
    // still goes on to the match and the tag checker below.
    if (message->getDTI() == &RpcNetSystem_Leave::sDTI)
        onLeaveMessage(senderKey);
    if (mpMatch != nullptr)
        mpMatch->dispatch(senderKey, message.get());
    mTagChecker.dispatch(senderKey, message.get());
}

// Marks the sender's route as failed and leaves the member slot itself untouched.
void Session::onLeaveMessage(s32 senderKey) {
    const Member* sender = mpDatabase != nullptr ? mpDatabase->member(senderKey) : nullptr;
    if (sender == nullptr)
        return;
    // The connection's keep-alive drops the route with this error.
    if (Route* record = route(sender->mRouteIndex))
        record->setError(DvNetObject::Fatal{kErrorMemberLeft, 0, kNativeNone});
}

} // namespace nNetwork
