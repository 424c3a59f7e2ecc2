#pragma once

#include "engine/network/net_buffer.h"
#include "engine/network/net_service.h"

// The layer's service over the system's sockets (the core's kind 6): a start sets the network
// mode and tells the listener, its update turns a lost link into a fatal error, and it answers the
// machine's questions from the local host. Without a local host those answers are empty: false,
// 0, nothing written. Main thread.
class DvNetWinsockContext : public DvNetService {
public:
    // Mode of a context that never started.
    static constexpr s32 kInitialMode = 1;
    // The mode whose start begins a fresh id list.
    static constexpr s32 kModeIdList = 2;

    explicit DvNetWinsockContext(s32 param);
    ~DvNetWinsockContext() override;

    void registerProperties(DvPropertyList* list) override;

    void update() override;
    // Kind 1 with the machine's eight id bytes; nothing for null or without a local host.
    void getLocalUniqueId(DvNetUniqueId* out) override;
    s32 getMode() override { return mMode; }
    bool isAvailable() override { return true; }
    bool hasAddress() override;
    bool isLinkUp() override;
    s32 getAddressCount() override;
    void getAddress(s32 index, u32* out) override;
    s32 getAdapterCount() override;
    void getMac(s32 index, u64* out) override;
    void setSelectedAdapter(s32 index) override;
    s32 getSelectedAdapter() override;
    s32 reserved() override { return mReserved; }
    DvNetUniqueIdList* getIdList() override { return &mIdList; }
    // The local host's network time; without one, the local clock's time and false.
    bool getNetworkTime(u64* out) override;

    bool isStartSucceed() const { return mIsStartSucceed; }

protected:
    // Argument 0 is the mode; mode 0 fails the task with kNetErrorStartModeZero.
    s32 executeStart(DvNetTask* task) override;
    // Waits while the task's phase is not 0.
    s32 executeStop(DvNetTask* task) override;

private:
    DvNetUniqueIdList mIdList;
    bool mIsStartSucceed = false;
    DvNetUniqueId mUniqueId;
    s32 mReserved = 0;
    s32 mMode = kInitialMode;
};
