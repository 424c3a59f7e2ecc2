/*
 * Runs the network layer from one object: move() updates the core, then the user contexts, the
 * sessions and the optional services, in that order. Sessions borrow their blocks from one pool
 * owned here, which is made before the first session and released after the last. Session 0 is
 * special: the callback handlers, the shared records and the session database all go through it.
 * Failures of the core and state changes of the contexts come out through two virtual hooks.
 * reset() tears everything but the core down in a fixed order and serves both the constructor and
 * the destructor.
 */
#include "engine/network/network_system.h"

#include "engine/network/shared_records.h"

#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/network/achievement_object.h"
#include "engine/network/net_buffer.h"
#include "engine/network/net_clock.h"
#include "engine/network/ranking_service.h"
#include "engine/network/session_database.h"
#include "engine/network/storage_service.h"
#include "engine/network/voice_chat.h"
#include "port/sys/log.h"

#include <atomic>

DV_DEFINE_CLASS(sNetwork)

sNetwork* sNetwork::spInstance = nullptr;

namespace {

// Read and written only through "LogLevel"; nothing in the layer consults it.
std::atomic<s32> gNetworkLogLevel{3};

} // namespace

s32 sNetwork::getLogLevel() {
    // Relaxed order is enough because the level stands alone: no other data is published through
    // it. The value is stored as given, with no range check.
    return gNetworkLogLevel.load(std::memory_order_relaxed);
}

void sNetwork::setLogLevel(s32 level) {
    gNetworkLogLevel.store(level, std::memory_order_relaxed);
}

sNetwork::sNetwork(const DvNetCoreParams* params, port::NetStack* stack) {
    // The contexts get their back pointer first, before the reset() at the end of this constructor
    // calls into them.
    for (nNetwork::Context& context : mContext)
        context.setSystem(this);
    setThreadSafe(true);
    // Set before the core is made, so the instance can already be reached while DvNetCore's
    // constructor runs.
    spInstance = this;
    mpCore = new DvNetCore(params, stack);
    if (mpCore == nullptr)
        mCoreError = {kNetErrorNoService, 0, kNetNoNativeError};
    // Called from a constructor, so the virtual calls inside resolve to sNetwork's own versions,
    // not to a derived system's. With nothing created yet, its main effect is to give the contexts
    // their starting service and option.
    reset();
}

sNetwork::~sNetwork() {
    // Runs while the core still exists, so sessions can leave and services can go with it in
    // place. A derived system's overrides no longer apply at this point.
    reset();
    delete mpCore;
    mpCore = nullptr;
    // A newer system may have taken the pointer over; if A is made, then B, deleting A leaves
    // spInstance on B.
    if (spInstance == this)
        spInstance = nullptr;
    // The contexts go after the core: their service objects are already gone with the reset.
}

void sNetwork::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    cSystem::registerProperties(list);
    // Goes through accessors because the level is a process-wide atomic and not a member whose
    // address could be listed. Two systems would show the same value.
    list->append(DvProperty(this, PT::S32, "LogLevel",
                            propertyGetter<PT::S32, &sNetwork::getLogLevelProperty>(),
                            propertySetter<PT::S32, &sNetwork::setLogLevelProperty>()));
    // Opens a group that the GroupEnd entry below closes; the properties appended between the two
    // belong to it, so the append order matters.
    list->append(DvProperty::makeStructural(this, PT::Group, "SYSTEM", attributesOf(0x60000)));
    list->append(DvProperty(this, "mUnresponsiveLimit", PT::U32, 0, &mUnresponsiveLimit));
    list->append(DvProperty(this, "mMuteListChange", PT::Bool, 0, &mMuteListChange));
    list->append(DvProperty::makeStructural(this, PT::GroupEnd, ""));
    list->append(DvProperty(this, "mpCore", PT::ClassRef, attributesOf(0x30000), &mpCore));
    list->append(
        DvProperty(this, "mContext", PT::Class, attributesOf(0x220000), &mContext[0], kContextCount));
    list->append(
        DvProperty(this, "mpSession", PT::ClassRef, attributesOf(0x220000), &mpSession[0], kSessionCount));
    list->append(DvProperty(this, "mpRanking", PT::ClassRef, attributesOf(0x20000), &mpRanking));
    list->append(DvProperty(this, "mpStorage", PT::ClassRef, attributesOf(0x20000), &mpStorage));
    list->append(DvProperty(this, "mpVoiceChat", PT::ClassRef, attributesOf(0x20000), &mpVoiceChat));
}

void sNetwork::registerToolProperties(DvPropertyList*) {}

void sNetwork::shiftOrigin(Vector3&, Vector3&) {}

bool sNetwork::hasSessions() const {
    for (const nNetwork::Session* session : mpSession)
        if (session != nullptr)
            return true;
    return false;
}

void sNetwork::reset() {
    // The services are released around the sessions: the voice chat and the ranking before them,
    // the achievement object and the storage after. The shared records listen to session 0: they
    // go before it, or they would outlive the system and unregister from a deleted session.
    if (mpVoiceChat != nullptr)
        destroyVoiceChat();
    if (mpRanking != nullptr)
        destroyRanking();
    for (u32 index = 0; index < kSharedMemoryCount; ++index)
        destroySharedMemory(index);
    // Skipping this without sessions leaves no pool behind, since createSessions releases the pool
    // itself when it ends with slot 0 empty.
    if (hasSessions())
        destroySessions();
    delete mpAchievement;
    mpAchievement = nullptr;
    if (mpStorage != nullptr)
        destroyStorage();
    for (nNetwork::Context& context : mContext)
        context.reset();
    mUnresponsiveLimit = kUnresponsiveLimitMs;
    // Zero makes the periodic call due again on the next move() that sees a tick count above 0.
    mSessionTickTime = 0;
    mMuteListChange = false;
    // Comes last because it overwrites the service and option of all four contexts, whatever their
    // reset left there.
    setServiceAll(6, 1);
}

void sNetwork::createSharedMemory(u32 index) {
    if (index >= kSharedMemoryCount || mpSharedMemory[index] != nullptr)
        return;
    // The records travel over session 0; without it there is nothing to share them with.
    if (session(0) == nullptr) {
        // Logged once in the life of the system: reset() does not clear the flag, so a caller that
        // retries every frame does not flood the log.
        if (!mIsSharedMemoryRefusalLogged)
            PORT_LOG_WARNING("network", "shared records need session 0: none were made");
        mIsSharedMemoryRefusalLogged = true;
        return;
    }
    auto* shared = new nNetwork::nSharedMemory2::Object();
    if (shared == nullptr)
        return;
    // Stored before open(), so sharedMemory(index) already finds the object while it is opening.
    mpSharedMemory[index] = shared;
    shared->open(static_cast<s32>(index));
}

void sNetwork::destroySharedMemory(u32 index) {
    if (index >= kSharedMemoryCount || mpSharedMemory[index] == nullptr)
        return;
    // Closed while the session it works over still exists; reset() keeps to that by calling this
    // before destroySessions().
    mpSharedMemory[index]->close();
    delete mpSharedMemory[index];
    mpSharedMemory[index] = nullptr;
}

void sNetwork::move() {
    if (mpCore != nullptr) {
        // Remembering the state from before the update turns a lasting failure into a single
        // report: the hooks run in the frame where the core goes from working to failed, not in
        // those after it.
        const bool failedBefore = mpCore->hasFatal();
        mpCore->update();
        if (!failedBefore && mpCore->hasFatal()) {
            mpCore->getFatal(&mCoreError);
            onServiceError(&mCoreError);
            // The hooks are called directly because notifyContextState drops everything once the
            // core has failed, and would swallow this very report. The failure belongs to no user,
            // so user index 0 is just a filler next to state 7.
            onContextState(0, kCoreFailedState, &mCoreError);
        }
    }
    for (nNetwork::Context& context : mContext)
        context.update();
    // Three separate loops, not one: the driver pass has run for all sessions before any session
    // delivers, and all have delivered before any transport pass.
    for (nNetwork::Session* session : mpSession)
        if (session != nullptr)
            session->updateDriver();
    for (nNetwork::Session* session : mpSession)
        if (session != nullptr)
            session->updateDelivery();
    for (nNetwork::Session* session : mpSession)
        if (session != nullptr)
            session->updateTransport();
    if (mpRanking != nullptr)
        mpRanking->update();
    if (mpVoiceChat != nullptr)
        mpVoiceChat->update();
    if (mpAchievement != nullptr)
        mpAchievement->update();
    if (mpStorage != nullptr)
        mpStorage->update();
    // At most one periodic round per move(). The deadline grows by a fixed 600000, so a late start
    // is caught up over successive frames: with the clock at 1500000 and the deadline at 0, three
    // moves in a row fire and leave it at 1800000, and the next fires once the clock has passed
    // that.
    if (mSessionTickTime < netTickMs()) {
        for (nNetwork::Session* session : mpSession)
            if (session != nullptr)
                session->onPeriodic();
        // From the old deadline, not from now.
        mSessionTickTime += kSessionTickMs;
    }
    // Cleared after all updates, so a change flagged before this move() is visible to every pass
    // in it and gone by the next.
    mMuteListChange = false;
}

void sNetwork::createSession() {
    createSessions(1, &nNetwork::Session::sDTI);
}

// Fills free slots from 0 upwards: with slot 0 taken, a count of 2 uses slots 1 and 2. A count
// above the free slots makes as many as fit, and the caller gets no result, so it has to look at
// session().
void sNetwork::createSessions(u32 count, DvDTI* record) {
    // The pool comes before any session because sessions reach it through blockPool(). A pool that
    // already has memory is kept, as running sessions may hold its blocks.
    if (!mBlockPool.hasMemory())
        mBlockPool.create(getClassAllocator(&sDTI), kPoolBytes);
    for (u32 slot = 0; slot < kSessionCount && count > 0; ++slot) {
        if (mpSession[slot] != nullptr)
            continue;
        DvObject* object = record != nullptr ? record->newInstance() : nullptr;
        // The record comes from the caller, so the new object is checked to be a session before
        // the static_cast.
        auto* session = object != nullptr
                            ? static_cast<nNetwork::Session*>(object->dynamicCast(&nNetwork::Session::sDTI))
                            : nullptr;
        if (session == nullptr) {
            // No memory, or a record that is not a session's: nothing more can be made.
            PORT_LOG_WARNING("network", "sNetwork: no session of class %s could be made",
                             record != nullptr && record->name() != nullptr ? record->name() : "(none)");
            // Frees an object of the wrong class; when nothing was made at all, deleting null does
            // nothing.
            delete object;
            break;
        }
        mpSession[slot] = session;
        // The session needs its network before setup(), which is the first work it is given.
        session->setNetwork(this);
        session->setup();
        if (slot == 0) {
            // Handlers bound while there was no session 0 are attached now. They live in the
            // system, so the same bindings also carry over when session 0 is deleted and made
            // again.
            for (u32 kind = 0; kind < kCallbackCount; ++kind)
                if (mCallback[kind].hasTarget())
                    session->callback()->setEntry(kind, &mCallback[kind], true, false);
        }
        --count;
    }
    // An empty slot 0 means there are no sessions at all, since slots fill from 0 and are emptied
    // together. The pool then has no user.
    if (mpSession[0] == nullptr)
        mBlockPool.release();
}

void sNetwork::destroySessions() {
    for (nNetwork::Session*& session : mpSession) {
        if (session == nullptr)
            continue;
        // Leaving comes first, while the session object and the pool are both still whole.
        session->leave();
        delete session;
        session = nullptr;
    }
    // Counted after the sessions are gone and before the release, the one moment when a block
    // still out must be held by something else. With 64 blocks of which 61 are free, the result is
    // 3; a pool without memory counts as 0.
    mLentBlocksAtSessionEnd = mBlockPool.hasMemory() ? mBlockPool.blockCount() - mBlockPool.freeCount() : 0;
    if (mLentBlocksAtSessionEnd != 0)
        PORT_LOG_WARNING("network", "sNetwork: %u pool block(s) still lent when the sessions ended",
                         mLentBlocksAtSessionEnd);
    mBlockPool.release();
}

void sNetwork::createRanking() {
    if (mpRanking != nullptr)
        return;
    // The cast needs no check here, unlike in createSessions, because the record is the ranking
    // class's own.
    mpRanking = static_cast<nNetwork::nRanking::Object*>(nNetwork::nRanking::Object::sDTI.newInstance());
    if (mpRanking != nullptr)
        mpRanking->buildStates();
}

void sNetwork::destroyRanking() {
    delete mpRanking;
    mpRanking = nullptr;
}

void sNetwork::createAchievement() {
    if (mpAchievement == nullptr)
        mpAchievement = new nNetwork::nAchievement::Object();
}

void sNetwork::createStorage() {
    if (mpStorage == nullptr)
        mpStorage = new nNetwork::Storage();
}

void sNetwork::destroyStorage() {
    delete mpStorage;
    mpStorage = nullptr;
}

void sNetwork::createVoiceChat() {
    if (mpVoiceChat != nullptr)
        return;
    mpVoiceChat = new nNetwork::VoiceChat();
    // Waits once for a delivery that may hold the lock.
    if (mpVoiceChat != nullptr) {
        mpVoiceChat->lock();
        mpVoiceChat->unlock();
    }
}

void sNetwork::destroyVoiceChat() {
    delete mpVoiceChat;
    mpVoiceChat = nullptr;
}

void sNetwork::onContextState(u32, s32, const DvNetObject::Fatal*) {}

void sNetwork::onServiceError(const DvNetObject::Fatal*) {}

// Always returns a real context: when all four are idle or at level 0 it falls back to context 0,
// so callers may be reading an idle one.
nNetwork::Context& sNetwork::activeContext() {
    for (nNetwork::Context& context : mContext)
        if (context.mState != nNetwork::Context::kIdle &&
            context.mState != nNetwork::Context::kSignedInLevel0)
            return context;
    return mContext[0];
}

u32 sNetwork::getActiveUserIndex() {
    return activeContext().mUserIndex;
}

bool sNetwork::isSignedIn() {
    const s32 state = activeContext().mState;
    // Judges just the context activeContext() picked. The fallback context is idle or at level 0,
    // so it gives false.
    return state == nNetwork::Context::kSignedInLevel1 || state == nNetwork::Context::kSignedInLevel2;
}

DvNetService* sNetwork::getActiveService() {
    return activeContext().mpContext;
}

DvNetUniqueIdList* sNetwork::getActiveFriendList() {
    DvNetService* service = getActiveService();
    return service != nullptr ? service->getIdList() : nullptr;
}

// The first match decides: if that context holds no service object the result is null, and later
// contexts are not tried. Service 0 acts as a wildcard, so (1, 0) finds user 1's first running
// context whatever its service is.
DvNetService* sNetwork::findService(u32 userIndex, s32 service) {
    for (nNetwork::Context& context : mContext)
        if (context.mState != nNetwork::Context::kIdle && context.mUserIndex == userIndex &&
            (service == 0 || context.mService == service))
            return context.mpContext;
    return nullptr;
}

nNetwork::SessionDatabase* sNetwork::getSessionDatabase() {
    return mpSession[0] != nullptr ? mpSession[0]->database() : nullptr;
}

void sNetwork::reportServiceError(const DvNetObject::Fatal* error) {
    if (error != nullptr)
        onServiceError(error);
}

s32 sNetwork::notifyContextState(u32 userIndex, s32 state, const DvNetObject::Fatal* error) {
    // After a core failure the last state reported stays the core's own, with no context changes
    // following it.
    if (mpCore == nullptr || mpCore->hasFatal())
        return 0;
    // The error hook runs before the state hook, the same order move() uses for a core failure.
    if (error != nullptr)
        onServiceError(error);
    onContextState(userIndex, state, error);
    return 1;
}

void sNetwork::setServiceAll(s32 service, s32 option) {
    cSystemLock guard(*this);
    for (nNetwork::Context& context : mContext) {
        // A running context is reset before its service changes, so it never runs on under a
        // service it was not started with. Nothing here starts it again.
        if (context.mState != nNetwork::Context::kIdle)
            context.reset();
        context.mService = service;
        context.mOption = option;
    }
}

void sNetwork::setCallback(u32 kind, DvObject* target, CallbackFunction function) {
    if (kind >= kCallbackCount)
        return;
    // The handler is kept even without a session 0; createSessions binds it later. The session
    // receives a pointer into mCallback, which is valid because the destructor deletes the
    // sessions before the members go.
    mCallback[kind].set(target, function);
    if (mpSession[0] != nullptr)
        mpSession[0]->callback()->setEntry(kind, &mCallback[kind], true, false);
}

void sNetwork::clearCallback(u32 kind) {
    if (kind >= kCallbackCount)
        return;
    // The handler is emptied before the entry is removed, so a call that still reaches it finds no
    // target and is dropped by invoke().
    mCallback[kind].set(nullptr, nullptr);
    if (mpSession[0] != nullptr)
        mpSession[0]->callback()->clearEntry(kind);
}

void sNetwork::Handler::invoke(s32 key, const u8* data, u32 size) {
    // A kind bound while its handler was cleared delivers nowhere.
    if (owner() != nullptr && mFunction != nullptr)
        (owner()->*mFunction)(key, data, size);
}

DvNetService* sNetwork::createService(u32 userIndex, s32 service, s32 option) {
    // A factory replaces the core completely: if it returns null, that null is the answer and the
    // core is not asked.
    if (mServiceFactory)
        return mServiceFactory(userIndex, service, option);
    return mpCore != nullptr ? mpCore->createService(static_cast<s32>(userIndex), service, option) : nullptr;
}

bool sNetwork::localUniqueId(u32 userIndex, u32 service, DvNetUniqueId* id) {
    // Service 0 matches any service here as well. On false, id is left as it was.
    DvNetService* found = findService(userIndex, static_cast<s32>(service));
    if (found == nullptr || id == nullptr)
        return false;
    found->getLocalUniqueId(id);
    return true;
}

std::unique_ptr<nNetwork::SessionDriverObject> sNetwork::createDriverObject() {
    // Unlike service objects, these have no fallback in the core: without a factory the result is
    // null. createEndpoint() follows the same rule.
    return mDriverObjectFactory ? mDriverObjectFactory() : nullptr;
}

std::unique_ptr<nNetwork::P2pEndpoint> sNetwork::createEndpoint() {
    return mEndpointFactory ? mEndpointFactory() : nullptr;
}
