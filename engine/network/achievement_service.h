#pragma once

#include "engine/network/net_object.h"
#include "engine/network/net_task.h"

#include <array>

// Achievement commands. Only the request is posted by the layer; the others are served when posted
// to the service's queue directly.
inline constexpr s32 kNetCommandAchievementRequest = 0x401;
inline constexpr s32 kNetCommandAchievement402 = 0x402;
// 0x403 to 0x406 take two arguments: argument 0, a value handed back to the listener; for 0x405
// and 0x406 the item list (see DvNetAchievementService::listArguments).
inline constexpr s32 kNetCommandAchievement403 = 0x403;
inline constexpr s32 kNetCommandAchievement404 = 0x404;
inline constexpr s32 kNetCommandAchievementItems405 = 0x405;
inline constexpr s32 kNetCommandAchievementItems406 = 0x406;

// What the achievement service tells its user. The "done" events serve achievement backends that
// succeed; this layer's backend answers every command with a record and never raises them. Called
// under the service's lock, except detached.
class DvNetAchievementListener {
public:
    virtual ~DvNetAchievementListener() = default;
    // The service is going away; no call follows.
    virtual void detached() {}
    virtual void requestDone(u32 sequence, s32 a, s32 b) { (void)sequence, (void)a, (void)b; }
    virtual void requestResult(u32 sequence, const DvNetObject::Fatal* record) {
        (void)sequence, (void)record;
    }
    virtual void done402(u32 sequence) { (void)sequence; }
    virtual void result402(u32 sequence, const DvNetObject::Fatal* record) { (void)sequence, (void)record; }
    virtual void done403(u32 sequence, s32 a, s32 b, s32 c) { (void)sequence, (void)a, (void)b, (void)c; }
    virtual void result403(u32 sequence, const DvNetObject::Fatal* record, s32 argument0, s32 argument1) {
        (void)sequence, (void)record, (void)argument0, (void)argument1;
    }
    virtual void done404(u32 sequence, s32 a, s32 b) { (void)sequence, (void)a, (void)b; }
    virtual void result404(u32 sequence, const DvNetObject::Fatal* record, s32 argument0, s32 argument1) {
        (void)sequence, (void)record, (void)argument0, (void)argument1;
    }
    virtual void item405Done(u32 value, s32 a, s32 b) { (void)value, (void)a, (void)b; }
    // One item of a 0x405 list, then end405 once.
    virtual void item405(const DvNetObject::Fatal* record, s32 argument0, s32 item) {
        (void)record, (void)argument0, (void)item;
    }
    virtual void end405(u32 sequence, s32 argument0) { (void)sequence, (void)argument0; }
    virtual void item406Done(u32 value, s32 a) { (void)value, (void)a; }
    virtual void item406(const DvNetObject::Fatal* record, s32 argument0, s32 item) {
        (void)record, (void)argument0, (void)item;
    }
    virtual void end406(u32 sequence, s32 argument0) { (void)sequence, (void)argument0; }
};

// The task owner behind the online achievements. The core creates the one instance and polls its
// queue every frame; every command ends with kNetErrorAchievementUnsupported, told to the listener
// with the request's sequence. One instance at a time: the constructor makes it current and the
// destructor clears that. Main thread; listener calls under the service's lock, handler calls under
// the queue's (queue, then service, then listener).
class DvNetAchievementService : public DvNetObject, private DvNetTaskHandler {
public:
    DvNetAchievementService();
    // Delivers what is queued (recording kNetErrorAchievementDestroyedBusy when anything was), then
    // tells the listener detached.
    ~DvNetAchievementService() override;

    static DvNetAchievementService* current() { return spCurrent; }

    void setListener(DvNetAchievementListener* listener);
    void clearListener();
    DvNetAchievementListener* listener() const { return mpListener; }

    // Posts the request (0x401, need answer): its sequence, 0 when nothing was posted.
    u32 requestAchievements(u32* outSequence);
    // One poll of the queue; the core calls it every frame.
    void poll();

    DvNetTaskQueue& queue() { return mQueue; }

    // The arguments of a 0x405 or 0x406 post: the value, then the address of the item list
    // {s32 n; s32 items[n]} (null for none) over arguments 1 and 2, low half first, since an
    // address does not fit one argument. The list must outlive the task.
    static std::array<s32, 3> listArguments(s32 value, const s32* list);
    // The list a task carries; null when none.
    static const s32* taskList(const DvNetTask* task);

private:
    bool canStart(DvNetTask* task) override;
    s32 onPost(DvNetTask* task) override;
    s32 execute(DvNetTask* task) override;
    void onComplete(DvNetTask* task) override;
    void onFail(DvNetTask* task) override;

    // The listener calls of a finished command, with its record: 1 when the command is served.
    s32 answer(DvNetTask* task, const Fatal& record);

    static DvNetAchievementService* spCurrent;

    DvNetTaskQueue mQueue;
    DvNetAchievementListener* mpListener = nullptr;
};
