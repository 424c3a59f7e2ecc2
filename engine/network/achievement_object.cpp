/*
 * Relays the achievement service's events to an array of listener slots. The constructor registers
 * the backend part as the service's listener and posts one request. Each later event enters
 * through the backend part, which drops the sequence number, reshapes the arguments and passes
 * them to the fan-out part, which calls the filled slots. Both parts refer back to the owning
 * object, where the slots and the answered flag live.
 */
#include "engine/network/achievement_object.h"

DV_DEFINE_CLASS(nNetwork::nAchievement::Object)

namespace nNetwork::nAchievement {

Object::Object() : mFanOut(*this), mBackend(*this) {
    // Without a core there is no service: the object then stays silent.
    DvNetAchievementService* service = DvNetAchievementService::current();
    if (service == nullptr)
        return;
    // Registered before the request is posted, so that its answer finds a listener. The service
    // holds a single listener, so this replaces an earlier one.
    service->setListener(&mBackend);
    service->requestAchievements(nullptr);
}

Object::~Object() {
    // Another object may have taken the service's ear since; leave it alone then.
    DvNetAchievementService* service = DvNetAchievementService::current();
    if (service != nullptr && service->listener() == &mBackend)
        service->clearListener();
}

// The fan-out part.

template <class Call> void Object::FanOut::each(Call call) {
    // Slots are read as the loop reaches them: one cleared during a call is skipped if its turn
    // has not yet come.
    for (Listener* listener : mOwner.mListener)
        if (listener != nullptr)
            call(*listener);
}

void Object::FanOut::requested(s32 a, s32 b, const Fatal* error) {
    each([&](Listener& l) { l.requested(a, b, error); });
}

void Object::FanOut::answered402(const Fatal* error) {
    each([&](Listener& l) { l.answered402(error); });
}

void Object::FanOut::answered403(s32 a, s32 b, s32 c, const Fatal* error) {
    each([&](Listener& l) { l.answered403(a, b, c, error); });
}

void Object::FanOut::answered404(s32 a, s32 b, const Fatal* error) {
    each([&](Listener& l) { l.answered404(a, b, error); });
}

void Object::FanOut::item405(s32 a, s32 b, s32 c, const Fatal* error) {
    each([&](Listener& l) { l.item405(a, b, c, error); });
}

void Object::FanOut::end405(s32 a) {
    each([&](Listener& l) { l.end405(a); });
}

void Object::FanOut::item406(s32 a, s32 b, const Fatal* error) {
    each([&](Listener& l) { l.item406(a, b, error); });
}

void Object::FanOut::end406(s32 a) {
    each([&](Listener& l) { l.end406(a); });
}

// The backend part: the request's two events and 0x402's failure do not count as an answer.

void Object::Backend::requestDone(u32, s32 a, s32 b) {
    mOwner.mFanOut.requested(a, b, nullptr);
}

// A failure carries no numbers, so listeners get zeros and must tell it from a success by the
// non-null error.
void Object::Backend::requestResult(u32, const DvNetObject::Fatal* record) {
    mOwner.mFanOut.requested(0, 0, record);
}

void Object::Backend::done402(u32) {
    answer().answered402(nullptr);
}

void Object::Backend::result402(u32, const DvNetObject::Fatal* record) {
    mOwner.mFanOut.answered402(record);
}

void Object::Backend::done403(u32, s32 a, s32 b, s32 c) {
    answer().answered403(a, b, c, nullptr);
}

// The failure has only two numbers; the third is filled with 0.
void Object::Backend::result403(u32, const DvNetObject::Fatal* record, s32 a, s32 b) {
    answer().answered403(a, b, 0, record);
}

void Object::Backend::done404(u32, s32 a, s32 b) {
    answer().answered404(a, b, nullptr);
}

void Object::Backend::result404(u32, const DvNetObject::Fatal* record, s32 a, s32 b) {
    answer().answered404(a, b, record);
}

// On success the value comes first, and one above 0x7FFFFFFF reaches listeners as a negative
// number.
void Object::Backend::item405Done(u32 value, s32 a, s32 b) {
    answer().item405(static_cast<s32>(value), a, b, nullptr);
}

// On failure the first number is the posted argument 0 and the second the list item.
void Object::Backend::item405(const DvNetObject::Fatal* record, s32 a, s32 b) {
    answer().item405(a, b, 0, record);
}

void Object::Backend::end405(u32, s32 a) {
    answer().end405(a);
}

void Object::Backend::item406Done(u32 value, s32 a) {
    answer().item406(static_cast<s32>(value), a, nullptr);
}

void Object::Backend::item406(const DvNetObject::Fatal* record, s32 a, s32 b) {
    answer().item406(a, b, record);
}

void Object::Backend::end406(u32, s32 a) {
    answer().end406(a);
}

} // namespace nNetwork::nAchievement
