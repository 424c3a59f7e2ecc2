#pragma once

#include "engine/core/classes/object.h"
#include "engine/network/net_object.h"

struct NetMemberRecord;

namespace nNetwork {

struct NetMemberTable;

// What a session tells the objects that listen to it. Every event of this base does nothing.
// Called on the session thread, from inside the session's updates and its driver's events; a
// listener may add or remove listeners (itself included) from inside an event.
class SessionListener : public DvObject {
    DV_DECLARE_CLASS(SessionListener)
public:
    SessionListener() = default;
    ~SessionListener() override = default;

    // The session ended and every part of it is empty again.
    virtual void onLeave() {}
    // The platform ended the session.
    virtual void onFailure(const DvNetObject::Fatal& error) { (void)error; }
    // A member joined, or this machine entered by creating or joining.
    virtual void onMemberJoin(s32 member, const NetMemberRecord* record) { (void)member, (void)record; }
    // Another member left; the record may be null.
    virtual void onMemberLeave(s32 member, const NetMemberRecord* record) { (void)member, (void)record; }
    virtual void onMemberEntry(s32 member, bool entry) { (void)member, (void)entry; }
    // `value` is the driver object's own.
    virtual void onHostChange(s32 member, u32 value) { (void)member, (void)value; }
    virtual void onSearchResult(const NetMemberTable* table) { (void)table; }
    // The request ended; `error` is zero on success.
    virtual void onCreateResult(bool ok, const DvNetObject::Fatal& error) { (void)ok, (void)error; }
    virtual void onSearchEnd(bool ok, const DvNetObject::Fatal& error) { (void)ok, (void)error; }
    virtual void onJoinResult(bool ok, const DvNetObject::Fatal& error) { (void)ok, (void)error; }
    // `open`: the open flag as the session now has it.
    virtual void onFlagResult(bool ok, bool open, const DvNetObject::Fatal& error) {
        (void)ok, (void)open, (void)error;
    }
    virtual void onMatchStart() {}
    virtual void onMatchTerminate() {}
    // The lock flag was set or cleared.
    virtual void onFlagSet() {}
    virtual void onFlagClear() {}
    // The driver object's other request ended.
    virtual void onRequestEnd() {}
};

} // namespace nNetwork
