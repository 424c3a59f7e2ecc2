#pragma once

#include "engine/app/unit/unit.h"
#include "engine/network/net_storage_request.h"

// The base of units that wait for a storage request: a derived unit starts a request, hands it to
// the unit with the state of the handler it wants (2 to 5) and reacts in that handler once the
// request has finished, or in onError when it failed. Moved by the unit system.
class uNetStorage : public cUnit {
    DV_DECLARE_CLASS(uNetStorage)
public:
    enum State : s32 {
        kIdle = 0,
        kDone = 1,
        kFailed = 6,
    };

    uNetStorage() = default;
    // Deletes the request.
    ~uNetStorage() override;

    // Polls the request: its failure goes to onError once (state 6), its end to the state's handler
    // (state 1).
    void move() override;

    // Takes `request` (deleting the one held), empties the result and waits in `state`.
    void start(DvNetStorageRequest* request, s32 state);

    virtual void onState3Done() {}
    virtual void onState2Done() {}
    virtual void onState4Done() {}
    virtual void onState5Done() {}
    virtual void onError(const DvNetObject::Fatal* error) { (void)error; }

    DvNetStorageRequest* mpRequest = nullptr; // owned
    StorageResult mResult;
    s32 mState = kIdle;
};
