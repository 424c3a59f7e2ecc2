/*
 * Runs ranking requests through a state machine and passes each answer to the registered
 * listeners. Entering a request state resets its progress, its update posts the request to the
 * driver, and the driver's own update later calls DriverListener, which forwards the answer and
 * returns the object to ready. Object::update() runs the driver before the machine, so a request
 * posted in one frame is polled in the next at the earliest. buildStates() has to come before
 * onInit(), because it registers the states that are entered afterwards.
 */
#include "engine/network/ranking_service.h"

#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/network/net_core.h"
#include "engine/network/net_service.h"
#include "engine/network/network_system.h"

namespace nNetwork {
namespace nRanking {

DV_DEFINE_CLASS(Object)
DV_DEFINE_CLASS(Object::StateBase)

namespace {

// What a request that could not be sent answers with.
constexpr DvNetObject::Fatal kNotSentRecord{static_cast<s32>(0x80000000u), 0, 0};

// Does nothing when there is no network instance; the ranking listeners are told separately by the
// callers.
void reportToNetwork(const DvNetObject::Fatal* record) {
    if (sNetwork* network = sNetwork::spInstance)
        network->reportServiceError(record);
}

} // namespace

Object::Object() {
    clearFatal();
}

Object::~Object() {
    // The driver goes before the states, and while mListener can still be used to announce the
    // disconnection.
    releaseDriver();
    destroyStates();
    delete mpRetiredDriver;
    mpRetiredDriver = nullptr;
}

void Object::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    list->append(DvProperty(this, "mpDriver", PT::ClassRef, 0, &mpDriver));
    // Opens a group that the GroupEnd entry below closes, so the two events and mState must be
    // appended between them.
    list->append(DvProperty::makeStructural(this, PT::Group, "COMPONENT", attributesOf(0x60000)));
    list->append(DvProperty::makeEvent(this, "init", PT::Event, propertyEvent<&Object::onInit>(),
                                       attributesOf(0xA0000)));
    list->append(DvProperty::makeEvent(this, "kill", PT::Event, propertyEvent<&Object::kill>(),
                                       attributesOf(0xA0000)));
    list->append(DvProperty(this, "mState", PT::S32, attributesOf(0x10000), &mState));
    list->append(DvProperty::makeStructural(this, PT::GroupEnd, ""));
}

// The position in the array is the id a state is registered under, so the order must follow
// StateId: index 5, for example, has to be the FriendsRequestState for kStateFriendsRequest.
void Object::buildStates() {
    setOwner(this);
    // The states are not registered classes of their own: their memory comes from their base's
    // class allocator.
    DvObject* states[kStateCount] = {
        new IdleState(),     new ReadyState(),          new RequestAState(), new RequestBState(),
        new RequestCState(), new FriendsRequestState(), new RequestDState(),
    };
    for (u32 id = 0; id < kStateCount; ++id) {
        // A state the registry did not take (no memory) stays the caller's.
        if (states[id] != nullptr && !addState(id, states[id]))
            delete states[id];
    }
    // No driver exists yet on the first call, so entering idle releases nothing and no listener
    // hears onDisconnected().
    changeStateById(kStateIdle, 0.0f);
}

void Object::update() {
    if (mpDriver != nullptr) {
        // Lets releaseDriver() recognise a release that comes from inside this call, where
        // deleting the driver would destroy an object whose update is still on the stack.
        mpUpdatingDriver = mpDriver;
        mpDriver->update();
        // Cleared as soon as the update returns, so that a later release deletes the driver
        // directly instead of retiring it.
        mpUpdatingDriver = nullptr;
        // Released by a listener during its own update: it can go now.
        delete mpRetiredDriver;
        mpRetiredDriver = nullptr;
    }
    // Acts only in ready, so a request under way can get its error first. A request made on a
    // closed driver is refused with sequence 0, fails back to ready, and this test then takes the
    // object to idle.
    if (mIsFinished && mState == kStateReady)
        changeStateById(kStateIdle, 0.0f);
    cStateMachineBase::update();
}

void Object::onInit() {
    mUserIndex = 0;
    // Outside idle only the user index is reset; the driver and the current state stay as they
    // are.
    if (mState != kStateIdle)
        return;
    // Taken before the state change, so that ready is tried only when it can be entered.
    // ReadyState::enter() calls this again and finds the driver in place.
    acquireDriver();
    if (mpDriver != nullptr)
        changeStateById(kStateReady, 0.0f);
}

void Object::kill() {
    changeStateById(kStateIdle, 0.0f);
}

// Called from the enter() functions, so mState changes only when a state has accepted entry.
void Object::setState(s32 id) {
    NetObjectLock guard(*this);
    mState = id;
}

void Object::toReady() {
    // A listener that killed the object from inside the answer keeps it idle.
    if (mState != kStateIdle)
        changeStateById(kStateReady, 0.0f);
}

void Object::acquireDriver() {
    if (mpDriver != nullptr)
        return;
    sNetwork* network = sNetwork::spInstance;
    if (network == nullptr || network->core() == nullptr)
        return;
    // The driver is bound to one user's service, so the user signed in must be the one this object
    // serves. On each early return mpDriver stays null, which is what the callers test.
    if (!network->isSignedIn() || network->getActiveUserIndex() != mUserIndex)
        return;
    DvNetService* service = network->findService(mUserIndex, 0);
    if (service == nullptr)
        return;
    mpDriver = network->core()->createRanking(service);
    if (mpDriver != nullptr)
        mpDriver->setListener(&mDriverListener);
}

void Object::releaseDriver() {
    if (mpDriver == nullptr)
        return;
    // Deleting a driver drains its queue and calls detached(). Without a listener those leftover
    // tasks end silently and cannot call back into this object.
    mpDriver->clearListener();
    if (mpDriver == mpUpdatingDriver)
        mpRetiredDriver = mpDriver;
    else
        delete mpDriver;
    mpDriver = nullptr;
    // The flag describes the driver just released; left set, it would send the next driver's ready
    // state straight back to idle.
    mIsFinished = false;
    // Comes last, so a listener that asks for driver() from here already gets null.
    forEachListener([](RankingListener& l) { l.onDisconnected(); });
}

// Picks the callback by state id. The default case serves requests B, C and the friends request,
// which share onAnswer().
void Object::failRequest(u32 stateId, const Fatal& record) {
    switch (stateId) {
    case kStateRequestA:
        forEachListener([&](RankingListener& l) { l.onRequestDone(&record); });
        break;
    case kStateRequestD:
        forEachListener([&](RankingListener& l) { l.onAnswer2(nullptr, &record); });
        break;
    default:
        forEachListener([&](RankingListener& l) { l.onAnswer(nullptr, &record); });
        break;
    }
    toReady();
}

bool Object::IdleState::enter() {
    Object* owner = object();
    owner->releaseDriver();
    owner->setState(kStateIdle);
    return true;
}

bool Object::ReadyState::enter() {
    Object* owner = object();
    owner->acquireDriver();
    // Refusing here skips setState(), so mState keeps the id of the state before.
    if (owner->mpDriver == nullptr)
        return false;
    owner->setState(kStateReady);
    return true;
}

bool Object::RequestState::enter() {
    // Makes a state that is entered again send again. getId() lets this one function serve states
    // 2 to 6.
    mProgress = kNotSent;
    object()->setState(static_cast<s32>(getId()));
    return true;
}

// Marks the request sent, or fails it when the driver could not take it (no memory, queue full):
// without that the object would wait for an answer that never comes.
void Object::RequestState::posted(u32 sequence) {
    if (sequence != 0) {
        mProgress = kSent;
        return;
    }
    // Set before the listeners are called, so unsentDriver() returns null from here on and the
    // request is not posted again.
    mProgress = kFailed;
    object()->failRequest(getId(), kNotSentRecord);
}

DvNetRanking* Object::RequestState::unsentDriver() const {
    return mProgress == kNotSent ? object()->mpDriver : nullptr;
}

void Object::RequestAState::update() {
    // Passes no handle address, so mHandle is not written for this request, unlike the others.
    if (DvNetRanking* driver = unsentDriver())
        posted(driver->requestA(nullptr, mValue[0], mValue[1]));
}

void Object::RequestBState::update() {
    if (DvNetRanking* driver = unsentDriver())
        posted(driver->requestB(&mHandle, mValue[0], mValue[1], mValue[2]));
}

void Object::RequestCState::update() {
    if (DvNetRanking* driver = unsentDriver())
        posted(driver->requestC(&mHandle, mValue[0], mValue[1], mValue[2]));
}

void Object::RequestDState::update() {
    if (DvNetRanking* driver = unsentDriver())
        posted(driver->requestD(&mHandle, mValue[0], mValue[1], mValue[2], mValue[3]));
}

void Object::FriendsRequestState::update() {
    DvNetRanking* driver = unsentDriver();
    if (driver == nullptr)
        return;
    sNetwork* network = sNetwork::spInstance;
    DvNetUniqueIdList* friends = network != nullptr ? network->getActiveFriendList() : nullptr;
    // Clears every slot first, so a shorter list leaves no identities from an earlier request
    // behind.
    for (DvNetUniqueId& id : mIds)
        id.clear();
    mIdCount = 0;
    const s32 copied = friends != nullptr ? friends->copyTo(mIds, kFriendMax) : 0;
    // Covers a missing network, a missing list and an empty one alike: the request fails without
    // reaching the driver.
    if (copied <= 0) {
        mProgress = kFailed;
        object()->failRequest(getId(), kNotSentRecord);
        return;
    }
    // With 3 friends the count is 3, and a valid own identity goes into mIds[3] to make 4. With
    // exactly 100 friends it takes the last of the 101 slots.
    mIdCount = static_cast<u32>(copied);
    // A list longer than the slots hold was cut: the user's own place would not be among friends.
    if (mIncludeSelf && mIdCount < kIdSlots && friends->count() <= kFriendMax) {
        // network needs no test here: a positive copied count means the friend list was obtained
        // through it.
        DvNetService* service = network->getActiveService();
        if (service != nullptr) {
            DvNetUniqueId self;
            service->getLocalUniqueId(&self);
            mIds[mIdCount].assign(&self);
            // An invalid identity stays in its slot but is not counted, so the request goes out
            // with the friends alone.
            if (mIds[mIdCount].isValid())
                ++mIdCount;
        }
    }
    posted(driver->requestC(&mHandle, mValue, 0, static_cast<s32>(mIdCount)));
}

void Object::DriverListener::closed() {
    // Runs inside the driver's update, so it only leaves a flag; Object::update() changes the
    // state after that call has returned.
    mpOwner->mIsFinished = true;
}

// Leaves the state alone, because a pending request still gets its own error answer, and that one
// returns the object to ready.
void Object::DriverListener::fatal(const Fatal* record) {
    reportToNetwork(record);
    mpOwner->forEachListener([&](RankingListener& l) { l.onFatalError(record); });
}

// The sequence is ignored here and in the answers below: with one request at a time, the answer
// belongs to the current state.
void Object::DriverListener::requestDone(u32) {
    mpOwner->forEachListener([](RankingListener& l) { l.onRequestDone(nullptr); });
    mpOwner->toReady();
}

void Object::DriverListener::requestError(u32, const Fatal* record) {
    reportToNetwork(record);
    mpOwner->forEachListener([&](RankingListener& l) { l.onRequestDone(record); });
    mpOwner->toReady();
}

void Object::DriverListener::scores(u32, DvNetRanking::ScoreList* list) {
    mpOwner->forEachListener([&](RankingListener& l) { l.onAnswer(list, nullptr); });
    // Follows the listener calls, so listeners hear the answer before the object is ready again.
    mpOwner->toReady();
}

void Object::DriverListener::scoresError(u32, const Fatal* record) {
    reportToNetwork(record);
    mpOwner->forEachListener([&](RankingListener& l) { l.onAnswer(nullptr, record); });
    mpOwner->toReady();
}

void Object::DriverListener::values(u32, const s32* values) {
    mpOwner->forEachListener([&](RankingListener& l) { l.onAnswer2(values, nullptr); });
    mpOwner->toReady();
}

void Object::DriverListener::valuesError(u32, const Fatal* record) {
    reportToNetwork(record);
    mpOwner->forEachListener([&](RankingListener& l) { l.onAnswer2(nullptr, record); });
    mpOwner->toReady();
}

} // namespace nRanking
} // namespace nNetwork
