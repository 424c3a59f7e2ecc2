#pragma once

#include "engine/core/classes/object.h"
#include "engine/network/achievement_service.h"

namespace nNetwork::nAchievement {

// What users of the layer hear of the achievement service, one operation per command (0x405 and
// 0x406 have an item and an end each). Numbers are the backend's; `error` is null for a success.
// Called on the main thread, under the achievement service's lock.
class Listener {
public:
    using Fatal = DvNetObject::Fatal;

    virtual ~Listener() = default;
    virtual void requested(s32 a, s32 b, const Fatal* error) { (void)a, (void)b, (void)error; } // 0x401
    virtual void answered402(const Fatal* error) { (void)error; }
    virtual void answered403(s32 a, s32 b, s32 c, const Fatal* error) {
        (void)a, (void)b, (void)c, (void)error;
    }
    virtual void answered404(s32 a, s32 b, const Fatal* error) { (void)a, (void)b, (void)error; }
    virtual void item405(s32 a, s32 b, s32 c, const Fatal* error) { (void)a, (void)b, (void)c, (void)error; }
    virtual void end405(s32 a) { (void)a; }
    virtual void item406(s32 a, s32 b, const Fatal* error) { (void)a, (void)b, (void)error; }
    virtual void end406(s32 a) { (void)a; }
};

// Relays the core's achievement service to up to 16 listeners. Asks for the achievements (0x401)
// once when made and then only passes events on. Main thread.
class Object : public DvObject {
    DV_DECLARE_CLASS(Object)
public:
    static constexpr u32 kListenerCount = 16;

    // Listens to the current achievement service (none: stays silent) and posts its request.
    Object();
    // Stops listening when it still is the service's listener.
    ~Object() override;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // Once a frame, from the network system's move; nothing to do: events come from the core's poll.
    virtual void update() {}

    // Calls the same operation on every non-null entry of mListener, in entry order.
    Listener& fanOut() { return mFanOut; }
    // What is registered with the service.
    DvNetAchievementListener& backendListener() { return mBackend; }
    // Set by every event but the request's two and 0x402's failure.
    bool isAnswered() const { return mAnswered != 0; }

    Listener* mListener[kListenerCount] = {}; // filled by users of the layer

private:
    class FanOut final : public Listener {
    public:
        explicit FanOut(Object& owner) : mOwner(owner) {}
        void requested(s32 a, s32 b, const Fatal* error) override;
        void answered402(const Fatal* error) override;
        void answered403(s32 a, s32 b, s32 c, const Fatal* error) override;
        void answered404(s32 a, s32 b, const Fatal* error) override;
        void item405(s32 a, s32 b, s32 c, const Fatal* error) override;
        void end405(s32 a) override;
        void item406(s32 a, s32 b, const Fatal* error) override;
        void end406(s32 a) override;

    private:
        template <class Call> void each(Call call);
        Object& mOwner;
    };

    // The service's 14 events, translated into fan-out calls.
    class Backend final : public DvNetAchievementListener {
    public:
        explicit Backend(Object& owner) : mOwner(owner) {}
        void requestDone(u32 sequence, s32 a, s32 b) override;
        void requestResult(u32 sequence, const DvNetObject::Fatal* record) override;
        void done402(u32 sequence) override;
        void result402(u32 sequence, const DvNetObject::Fatal* record) override;
        void done403(u32 sequence, s32 a, s32 b, s32 c) override;
        void result403(u32 sequence, const DvNetObject::Fatal* record, s32 a, s32 b) override;
        void done404(u32 sequence, s32 a, s32 b) override;
        void result404(u32 sequence, const DvNetObject::Fatal* record, s32 a, s32 b) override;
        void item405Done(u32 value, s32 a, s32 b) override;
        void item405(const DvNetObject::Fatal* record, s32 a, s32 b) override;
        void end405(u32 sequence, s32 a) override;
        void item406Done(u32 value, s32 a) override;
        void item406(const DvNetObject::Fatal* record, s32 a, s32 b) override;
        void end406(u32 sequence, s32 a) override;

    private:
        Listener& answer() {
            mOwner.mAnswered = 1;
            return mOwner.mFanOut;
        }
        Object& mOwner;
    };

    FanOut mFanOut;
    Backend mBackend;
    u32 mAnswered = 0;
};

} // namespace nNetwork::nAchievement
