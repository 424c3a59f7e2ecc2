#pragma once

#include "engine/network/net_object.h"
#include "engine/network/net_task.h"

class DvNetUniqueId;
class DvNetUniqueIdList;

// The status a service hands with a mode change is a record whose mNo is 0, or kNetStatusLinkDown
// when the network link is down; the other two words are 0.
inline constexpr s32 kNetStatusLinkDown = 0x82;

// What a service tells the object that runs it. Called under the service's lock.
class DvNetServiceListener {
public:
    virtual ~DvNetServiceListener() = default;
    // The service is going away; no call follows.
    virtual void detached() {}
    virtual s32 modeChanged(s32 mode, const DvNetObject::Fatal* status) {
        (void)mode, (void)status;
        return 0;
    }
    virtual void idListChanged(DvNetUniqueIdList* list) { (void)list; }
    virtual void inviteArriving() {}
    // `data`: kNetInviteBytes of invitation.
    virtual void inviteReceived(const u8* data) { (void)data; }
    virtual void inviteFailed(const DvNetObject::Fatal* record) { (void)record; }
    virtual void started(u32 sequence, s32 mode) { (void)sequence, (void)mode; }
    virtual void error(u32 sequence, const DvNetObject::Fatal* record) { (void)sequence, (void)record; }
    virtual void stopped(u32 sequence) { (void)sequence; }
};
inline constexpr u32 kNetInviteBytes = 376;

// Service commands.
inline constexpr s32 kNetCommandStart = 0x101;
inline constexpr s32 kNetCommandStop = 0x102;

// The base of the layer's services: started and stopped through tasks on its own queue, the
// outcome told to its listener with the request's sequence number. A concrete service answers the
// machine's questions (addresses, adapters, link, time, its own id) and does the start and stop
// work. Main thread; listener calls under the service's lock, handler calls under the queue's
// (queue, then service, then listener).
class DvNetService : public DvNetObject, private DvNetTaskHandler {
public:
    explicit DvNetService(s32 param);
    // The concrete class's destructor calls shutdown() first.
    ~DvNetService() override;

    void setListener(DvNetServiceListener* listener);
    DvNetServiceListener* listener() const { return mpListener; }

    // Posts the start (0x101, need answer) with the mode; the sequence, 0 when nothing was posted.
    u32 requestStart(u32* outSequence, s32 mode);
    // Leaves the error collector's sources and posts the stop (0x102, need answer and finalize).
    u32 requestStop(u32* outSequence);

    // The per-frame update of the concrete class; it calls DvNetService::update first.
    virtual void update();
    virtual void getLocalUniqueId(DvNetUniqueId* out) = 0;
    virtual s32 getMode() = 0;
    virtual bool isAvailable() = 0;
    virtual bool hasAddress() = 0;
    virtual bool isLinkUp() = 0;
    virtual s32 getAddressCount() = 0;
    virtual void getAddress(s32 index, u32* out) = 0;
    virtual s32 getAdapterCount() = 0;
    virtual void getMac(s32 index, u64* out) = 0;
    virtual void setSelectedAdapter(s32 index) = 0;
    virtual s32 getSelectedAdapter() = 0;
    virtual s32 reserved() = 0;
    virtual DvNetUniqueIdList* getIdList() = 0;
    virtual bool getNetworkTime(u64* out) = 0;

    bool isStarted() const { return mIsStarted; }
    s32 param() const { return mParam; }
    DvNetTaskQueue& queue() { return mQueue; }

protected:
    // Non-zero when the task is done; a start that answers negative failed and leaves the service
    // as it was.
    virtual s32 executeStart(DvNetTask* task) = 0;
    virtual s32 executeStop(DvNetTask* task) = 0;

    // Drains the queue and stops a started service; the concrete destructor's first step.
    void shutdown();

    s32 notifyModeChanged(s32 mode, const Fatal* status);
    void notifyIdListChanged(DvNetUniqueIdList* list);
    void notifyStarted(DvNetTask* task, s32 mode);
    void notifyFailure(DvNetTask* task, const Fatal* record);
    void notifyStopped(DvNetTask* task);

private:
    bool canStart(DvNetTask* task) override;
    s32 onPost(DvNetTask* task) override;
    s32 execute(DvNetTask* task) override;
    void onComplete(DvNetTask* task) override;
    void onFail(DvNetTask* task) override;

    DvNetTaskQueue mQueue;
    DvNetServiceListener* mpListener = nullptr;
    s32 mParam;
    bool mIsStarted = false;
    bool mIsStartFailed = false; // the last start's executeStart answered negative
    bool mIsShutDown = false;
};
