/*
 * Runs the sign-in life of one local user as a state machine that advances once a frame. Calls
 * such as signIn and shutdown mostly just set mState; update then runs the service, whose events
 * come back through the Listener and change the state, and afterwards acts on the state it finds.
 * State changes go through enter, which tells the network system. The request numbers and
 * mIsSignedIn carry an outstanding start or stop from one frame to the next.
 */
#include "engine/network/net_context.h"

#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/network/network_system.h"
#include "engine/network/ranking_service.h"
#include "engine/network/session.h"
#include "engine/network/storage_service.h"

#include <algorithm>
#include <cstring>

namespace nNetwork {

DV_DEFINE_CLASS(Context)

Context::Context() {
    reset();
}

Context::~Context() {
    if (mpContext != nullptr) {
        mpContext->setListener(nullptr);
        delete mpContext;
        mpContext = nullptr;
    }
}

void Context::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    list->append(DvProperty::makeEvent(this, "Bootup", PT::Event, propertyEvent<&Context::bootup>(),
                                       attributesOf(0xA0000)));
    list->append(DvProperty::makeEvent(this, "Shutdown", PT::Event, propertyEvent<&Context::shutdown>(),
                                       attributesOf(0xA0000)));
    list->append(DvProperty(this, "mState", PT::S32, attributesOf(0x30000), &mState));
    list->append(DvProperty(this, "mService", PT::S32, 0, &mService));
    list->append(DvProperty(this, "mOption", PT::S32, 0, &mOption));
    list->append(DvProperty(this, "mUserIndex", PT::U32, 0, &mUserIndex));
    list->append(DvProperty(this, "mReqLevel", PT::S32, 0, &mReqLevel));
    list->append(DvProperty::makeStructural(this, PT::Group, "SERVICE ERROR", attributesOf(0x60000)));
    list->append(DvProperty(this, "mServiceError.mNo", PT::S32, 0, &mServiceError.mNo));
    list->append(DvProperty(this, "mServiceError.mCause", PT::S32, 0, &mServiceError.mCause));
    list->append(DvProperty(this, "mServiceError.mNative", PT::S32, 0, &mServiceError.mNative));
    list->append(DvProperty::makeStructural(this, PT::GroupEnd, ""));
    list->append(
        DvProperty(this, "mIsFriendListChange", PT::Bool, attributesOf(0x10000), &mIsFriendListChange));
    list->append(DvProperty(this, "mIsSignInChange", PT::Bool, attributesOf(0x10000), &mIsSignInChange));
    list->append(DvProperty(this, "mInviteState", PT::S32, attributesOf(0x30000), &mInviteState));
    list->append(DvProperty(this, "mpContext", PT::ClassRef, attributesOf(0x30000), &mpContext));
    list->append(DvProperty(this, "mpFriendList", PT::ClassRef, attributesOf(0x30000), &mpFriendList));
}

sNetwork* Context::system() const {
    return mpSystem != nullptr ? mpSystem : sNetwork::spInstance;
}

void Context::enter(s32 state, const DvNetObject::Fatal* record) {
    // Stored before the notification, so a receiver that reads the context back sees the new
    // state. Entering the current state again still notifies.
    mState = state;
    if (sNetwork* network = system())
        network->notifyContextState(mUserIndex, state, record);
}

void Context::bootup() {
    if (mState == kShuttingDown || mState == kFailed)
        return;
    if (mpContext == nullptr) {
        create();
        if (mpContext == nullptr)
            return;
    }
    if (mReqLevel != 0)
        signIn();
}

void Context::create() {
    // A second object would be lost with the first's listener still set.
    if (mpContext != nullptr)
        return;
    sNetwork* network = system();
    DvNetService* service =
        network != nullptr ? network->createService(mUserIndex, mService, mOption) : nullptr;
    if (service == nullptr) {
        const DvNetObject::Fatal failure{kNetErrorNoService, 0, kNetNoNativeError};
        if (mState != kShuttingDown && mState != kFailed) {
            mServiceError = failure;
            enter(kFailed, &mServiceError);
        }
        return;
    }
    mpContext = service;
    mpFriendList = service->getIdList();
    service->setListener(&mListener);
    // A service that has already failed gets no signed-in state; the next update finds its fatal
    // error and enters kFailed.
    if (mState != kSignedInLevel0 && mState != kShuttingDown && mState != kFailed && !service->hasFatal())
        enter(kSignedInLevel0, nullptr);
    mIsSignInChange = true;
}

void Context::signIn() {
    if (mState == kSigningIn)
        return;
    mServiceError = {};
    // Without a service object nothing could ever answer the start.
    if (mState == kShuttingDown || mState == kFailed || mpContext == nullptr || mpContext->hasFatal())
        return;
    // Only the state changes here; the next update sends the start request.
    enter(kSigningIn, nullptr);
}

void Context::shutdown() {
    if (mState == kIdle || mState == kShuttingDown)
        return;
    enter(kShuttingDown, nullptr);
}

void Context::clearInvitation() {
    mInviteState = 0;
    std::memset(mInviteData, 0, sizeof(mInviteData));
    mInviteError = {};
}

// Also the last step of a shutdown. mReqLevel is kept, so a level lowered by applyLevel still caps
// the next sign-in.
void Context::reset() {
    if (mpContext != nullptr) {
        // The context is being emptied: what the service says while it shuts down is not its concern.
        mpContext->setListener(nullptr);
        delete mpContext;
        mpContext = nullptr;
    }
    mpFriendList = nullptr;
    mServiceError = {};
    mSignInRequest = 0;
    mSignOutRequest = 0;
    mIsLevelAnswered = false;
    mIsSignedIn = false;
    mIsFriendListChange = false;
    mIsSignInChange = false;
    clearInvitation();
    if (mState != kIdle)
        enter(kIdle, nullptr);
}

void Context::update() {
    // Cleared before the service runs, because its events set the flags again inside
    // mpContext->update(); a flag thus lasts until the following update.
    mIsFriendListChange = false;
    mIsSignInChange = false;
    if (mpContext != nullptr) {
        mpContext->update();
        if (mpContext->hasFatal()) {
            mIsLevelAnswered = false;
            if (mState != kFailed) {
                DvNetObject::Fatal error;
                mpContext->getFatal(&error);
                // During a shutdown the failure is not recorded and the state stays, so the
                // wind-down can finish.
                if (mState != kShuttingDown) {
                    mServiceError = error;
                    enter(kFailed, &mServiceError);
                }
            }
            if (mInviteState == 1 || mInviteState == 2) {
                mpContext->getFatal(&mInviteError);
                mInviteState = 3;
            }
        }
    }
    // A mode change settles a pending invitation: mode 1 fails it with the sign-in error, mode 0
    // discards it, and another mode leaves it pending. With mInviteState 2 and mode 1, the state
    // becomes 3.
    if (mIsSignInChange && (mInviteState == 1 || mInviteState == 2) && mpContext != nullptr) {
        const s32 mode = mpContext->getMode();
        if (mode == 1) {
            mInviteError = mSignInError;
            mInviteState = 3;
        } else if (mode == 0) {
            clearInvitation();
        }
    }
    switch (mState) {
    case kSigningIn:
        // The test keeps a second start from going out while mSignInRequest holds an unanswered
        // one; started and error set it back to 0.
        if (mSignInRequest == 0 && mpContext != nullptr) {
            mpContext->requestStart(&mSignInRequest, mReqLevel);
            // Set when the start is sent, not when it is answered, so a shutdown in the middle of
            // a sign-in still asks for a stop first.
            mIsSignedIn = true;
        }
        break;
    case kShuttingDown:
        releaseDependants();
        // With a start sent, this waits for the stopped event; without one, the context is emptied
        // in the same frame.
        if (!mIsSignedIn)
            reset();
        break;
    case kFailed:
        releaseDependants();
        break;
    default:
        break;
    }
}

// Called each frame while shutting down or failed, it polls: whatever still holds the sign-out up
// is looked at again in the next frame.
void Context::releaseDependants() {
    if (mpContext == nullptr)
        return;
    bool ready = true;
    sNetwork* network = system();
    Session* session = network != nullptr ? network->session(0) : nullptr;
    if (session != nullptr && session->sessionDriver().state() != kDriverNoSession &&
        session->mUserIndex == mUserIndex) {
        // No second leave is asked for while one is running, and the sign-out is held back until
        // the driver reports kDriverNoSession.
        if (session->sessionDriver().state() != kDriverLeaving)
            session->requestLeave();
        ready = false;
    }
    nRanking::Object* ranking = network != nullptr ? network->getRanking() : nullptr;
    if (ranking != nullptr && ranking->driver() != nullptr && ranking->userIndex() == mUserIndex) {
        if (ranking->mState == nRanking::Object::kStateReady)
            ranking->changeStateById(nRanking::Object::kStateIdle, 0.0f);
        else
            ready = false;
    }
    // The storage lets go of the service; its closed backends may still be finishing with it.
    if (nNetwork::Storage* storage = network != nullptr ? network->getStorage() : nullptr)
        if (!storage->releaseService(mpContext))
            return;
    // mSignOutRequest stays set until reset, so one stop is sent even though this runs each frame.
    if (ready && mIsSignedIn && mSignOutRequest == 0)
        mpContext->requestStop(&mSignOutRequest);
}

void Context::applyLevel(s32 level, const DvNetObject::Fatal* record) {
    // Once answered, the level is the lowest of the given level, the service's mode and mReqLevel,
    // and mReqLevel can only go down here. With level 2, mode 1 and mReqLevel 2, level becomes 1,
    // mReqLevel drops to 1 and the target is kSignedInLevel1.
    if (mIsLevelAnswered) {
        level = std::min(level, mpContext != nullptr ? mpContext->getMode() : 0);
        if (mReqLevel > level)
            mReqLevel = level;
        else
            level = mReqLevel;
    } else {
        level = 0;
    }
    s32 target;
    switch (level) {
    case 0:
        target = kSignedInLevel0;
        break;
    case 1:
        target = kSignedInLevel1;
        break;
    case 2:
        target = kSignedInLevel2;
        break;
    default:
        return;
    }
    if (mState == target || mState == kShuttingDown || mState == kFailed || serviceFailed())
        return;
    if (record != nullptr)
        mServiceError = *record;
    enter(target, record);
}

// The listener.

s32 Context::Listener::modeChanged(s32 mode, const DvNetObject::Fatal* status) {
    Context& c = mContext;
    c.mIsSignInChange = true;
    if (sNetwork* network = c.system())
        network->reportServiceError(status);
    c.mSignInError = status != nullptr ? *status : DvNetObject::Fatal{};
    // While signing in, the mode itself is not applied, as the started event settles the level;
    // the state is entered again just to pass the status on.
    if (c.mState == kSigningIn) {
        if (!c.serviceFailed()) {
            if (status != nullptr)
                c.mServiceError = *status;
            c.enter(kSigningIn, status);
        }
    } else {
        c.applyLevel(mode, status);
    }
    return 0;
}

void Context::Listener::idListChanged(DvNetUniqueIdList* list) {
    mContext.mIsFriendListChange = true;
    mContext.mpFriendList = list;
}

void Context::Listener::inviteArriving() {
    mContext.mInviteState = 1;
}

void Context::Listener::inviteReceived(const u8* data) {
    mContext.mInviteState = 2;
    // Copies the full size of mInviteData, so the sender must supply at least that many bytes.
    // Null keeps the earlier bytes, though the state is still 2.
    if (data != nullptr)
        std::memcpy(mContext.mInviteData, data, sizeof(mContext.mInviteData));
}

void Context::Listener::inviteFailed(const DvNetObject::Fatal* record) {
    mContext.mInviteState = 3;
    mContext.mInviteError = record != nullptr ? *record : DvNetObject::Fatal{};
}

void Context::Listener::started(u32, s32 mode) {
    mContext.mSignInRequest = 0;
    // Must precede applyLevel, which would otherwise force the level to 0.
    mContext.mIsLevelAnswered = true;
    mContext.applyLevel(mode, nullptr);
}

void Context::Listener::error(u32, const DvNetObject::Fatal* record) {
    Context& c = mContext;
    c.mSignInRequest = 0;
    if (c.mState == kShuttingDown || c.mState == kFailed)
        return;
    if (record != nullptr)
        c.mServiceError = *record;
    c.enter(kFailed, record);
}

void Context::Listener::stopped(u32) {
    // Lets update reset a context that is shutting down, and keeps a failed one from asking for
    // another stop.
    mContext.mIsSignedIn = false;
}

} // namespace nNetwork
