#pragma once

#include "engine/core/classes/object.h"
#include "engine/network/net_object.h"
#include "engine/network/net_service.h"

class sNetwork;
class DvNetUniqueIdList;

// A service object could not be made (no core, or a kind nobody serves).
inline constexpr s32 kNetErrorNoService = static_cast<s32>(0x80000013u);

namespace nNetwork {

// One local user's slot: drives one online-service object from creation through sign-in to sign-out,
// and tells the network system of every state it enters. Lives inline in sNetwork (one a user slot);
// main thread, the service's events arrive inside update() under the service's lock.
class Context : public DvObject {
    DV_DECLARE_CLASS(Context)
public:
    enum State : s32 {
        kIdle = 0,
        kSigningIn = 1,
        kSignedInLevel0 = 2,
        kSignedInLevel1 = 3,
        kSignedInLevel2 = 4,
        kShuttingDown = 5,
        kFailed = 6,
    };

    Context();
    // Deletes the service object without notifying anyone.
    ~Context() override;
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    void registerProperties(DvPropertyList* list) override;

    // The system whose notifications and dependants this context uses; null: the process-wide
    // network system.
    void setSystem(sNetwork* system) { mpSystem = system; }

    // "Bootup": creates the service object when there is none and signs in unless mReqLevel is 0.
    void bootup();
    // Asks the network system for a service object; state 2 when one came, 6 when none. Nothing
    // while the context has one.
    void create();
    // Enters state 1; nothing without a service object or when it has failed.
    void signIn();
    // "Shutdown": state 5, which releases the dependants, signs out and then resets.
    void shutdown();
    // Deletes the service object and clears everything of the sign-in; state 0.
    void reset();
    // Once a frame, from the network system's move.
    void update();

    s32 mState = kIdle;
    DvNetService* mpContext = nullptr; // owned
    DvNetUniqueIdList* mpFriendList = nullptr;
    DvNetObject::Fatal mServiceError;
    s32 mService = 0;
    s32 mOption = 0;
    u32 mUserIndex = 0;
    s32 mReqLevel = 2;

    u32 signInRequest() const { return mSignInRequest; }
    u32 signOutRequest() const { return mSignOutRequest; }
    bool isLevelAnswered() const { return mIsLevelAnswered; }
    bool isSignedIn() const { return mIsSignedIn; }
    const u8* inviteData() const { return mInviteData; }
    const DvNetObject::Fatal& inviteError() const { return mInviteError; }
    const DvNetObject::Fatal& signInError() const { return mSignInError; }
    DvNetServiceListener* listener() { return &mListener; }

private:
    // The service's events, passed to the context.
    class Listener final : public DvNetServiceListener {
    public:
        explicit Listener(Context& context) : mContext(context) {}
        s32 modeChanged(s32 mode, const DvNetObject::Fatal* status) override;
        void idListChanged(DvNetUniqueIdList* list) override;
        void inviteArriving() override;
        void inviteReceived(const u8* data) override;
        void inviteFailed(const DvNetObject::Fatal* record) override;
        void started(u32 sequence, s32 mode) override;
        void error(u32 sequence, const DvNetObject::Fatal* record) override;
        void stopped(u32 sequence) override;

    private:
        Context& mContext;
    };

    sNetwork* system() const;
    bool serviceFailed() const { return mpContext != nullptr && mpContext->hasFatal(); }
    // Sets the state and tells the network system.
    void enter(s32 state, const DvNetObject::Fatal* record);
    // Moves to the state of sign-in level `level`, capped by the service's mode and mReqLevel once
    // an answer has arrived (level 0 before).
    void applyLevel(s32 level, const DvNetObject::Fatal* record);
    // The session, and the sign-out once nothing depends on the service any more.
    void releaseDependants();
    void clearInvitation();

    u32 mSignInRequest = 0;
    u32 mSignOutRequest = 0;
    bool mIsLevelAnswered = false;
    bool mIsSignedIn = false;

public:
    bool mIsFriendListChange = false;
    bool mIsSignInChange = false;
    s32 mInviteState = 0; // 0 none, 1 arriving, 2 data held, 3 failed

private:
    u8 mInviteData[kNetInviteBytes] = {};
    DvNetObject::Fatal mInviteError;
    DvNetObject::Fatal mSignInError;
    Listener mListener{*this};
    sNetwork* mpSystem = nullptr;
};

} // namespace nNetwork
