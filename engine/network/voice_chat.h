#pragma once

#include "engine/core/classes/object.h"
#include "engine/network/net_callback.h"
#include "port/sys/sync.h"

#include <functional>
#include <utility>

namespace nNetwork {

class Session;
class SessionDatabase;

// Voice chat over one session of the network system: takes that session's member calls (kind 4),
// keeps the key of the member each talker belongs to and drops talkers whose member left, changed
// or whose session ended. The voice backend (outside this layer) sets the talker keys and the
// talker's running bits. Inert until mInit is set. Main thread; the talker keys and the member flags
// they clear are also guarded by the lock, for the session's delivery path.
class VoiceChat : public DvObject {
    DV_DECLARE_CLASS(VoiceChat)
public:
    static constexpr u32 kMemberCount = 16;
    static constexpr u32 kSessionCount = 4;
    // The callback kind of the member calls.
    static constexpr u32 kMemberKind = 4;
    // The destination of the voice chat's talker: every member but this machine.
    static constexpr s32 kTalkerDestination = 192;
    static constexpr u64 kTalkerPeriodMs = 100;

    // The talker commands, for the voice backend: a command raises kTaskCommand, which the next
    // update takes away; the running bits are the backend's.
    class Talker : public DvObject {
        DV_DECLARE_CLASS(Talker)
    public:
        static constexpr u32 kTaskInit = 1;     // init running
        static constexpr u32 kTaskCommand = 2;  // command pending
        static constexpr u32 kTaskLoopback = 4; // loopback running

        void registerProperties(DvPropertyList* list) override;

        // "Init", "Final", "Loopback".
        void init();
        void finalize();
        void loopback();
        // What the voice chat's update does to the talker (after the command's update the running
        // bits keep mInit and mLoopback).
        void update();

        bool mInit = false;
        bool mLoopback = false;
        s32 mDst = 0;
        u32 mTask = 0;
        u64 mUpdateTime = 0; // netTickMs
    };

    // The sessions the voice chat follows and unbinds from; by default the network system's.
    using SessionLookup = std::function<Session*(u32 index)>;

    VoiceChat();
    // Finishes the talker and leaves every session's member calls.
    ~VoiceChat() override;
    VoiceChat(const VoiceChat&) = delete;
    VoiceChat& operator=(const VoiceChat&) = delete;

    void registerProperties(DvPropertyList* list) override;

    // Once a frame, from the network system's move.
    void update();
    // A member call from the session's delivery: `key` is a member index, or a route index in route
    // mode (-1 for this machine's own calls, which name no one).
    void onMember(s32 key, const u8* data, u32 size);
    // Whether member `index` is the talker its stored key says; a stale key is dropped.
    bool checkTalker(s32 index);
    // Forgets member `index`'s talker, clearing its "Voice" and "Talking" while the member is still
    // the one the key names.
    void dropTalker(s32 index);

    // "SessionIndex": 0-3; other values are ignored. A change finishes the talker and leaves the
    // old session; the next update joins the new one.
    u32 getSessionIndex() const { return mSessionIndex; }
    void setSessionIndex(u32 index);

    // The voice backend's: the key of the member talker `index` belongs to (0 for none).
    u32 talkerKey(s32 index);
    void setTalkerKey(s32 index, u32 key);

    void setRouteMode(bool on) { mRouteMode = on; }
    bool isRouteMode() const { return mRouteMode; }
    void setSkipFlagged(bool on) { mSkipFlagged = on; }
    bool isSkipFlagged() const { return mSkipFlagged; }
    void setSessionLookup(SessionLookup lookup) { mSessionLookup = std::move(lookup); }
    const NetDelegate& memberDelegate() const { return mMemberDelegate; }

    // The talker lock, for a caller that must wait for the delivery path once.
    void lock() { mLock.enter(); }
    void unlock() { mLock.leave(); }

    bool mInit = false;
    bool mAutoAdd = true;
    Talker mTalker;

private:
    // Hands the session's member calls to onMember.
    class MemberDelegate final : public NetDelegate {
    public:
        explicit MemberDelegate(VoiceChat* owner) : NetDelegate(owner) {}
        void invoke(s32 key, const u8* data, u32 size) override {
            static_cast<VoiceChat*>(owner())->onMember(key, data, size);
        }
    };

    Session* sessionAt(u32 index) const;
    // The followed session's database while it is in a session, else null.
    SessionDatabase* activeDatabase() const;
    void dropTalkerLocked(s32 index);
    // The talker finished and every session's member calls left.
    void leaveSessions();

    port::CriticalSection mLock; // guards mTalkerKey and the member flags dropTalker clears
    bool mRouteMode = false;
    bool mSkipFlagged = true;
    u32 mSessionIndex = 0;
    u32 mTalkerKey[kMemberCount] = {};
    MemberDelegate mMemberDelegate;
    SessionLookup mSessionLookup;
};

} // namespace nNetwork
