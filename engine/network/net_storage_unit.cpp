#include "engine/network/net_storage_unit.h"

DV_DEFINE_CLASS(uNetStorage)

uNetStorage::~uNetStorage() {
    delete mpRequest;
}

void uNetStorage::start(DvNetStorageRequest* request, s32 state) {
    if (request != mpRequest)
        delete mpRequest;
    mpRequest = request;
    // A listing's poll writes neither progress nor bytes: they must not be the last request's.
    mResult = StorageResult{};
    mState = state;
}

void uNetStorage::move() {
    if (mpRequest == nullptr)
        return;
    // A failure is reported once: the unit then stays failed until a new request starts.
    if (mState != kFailed && mpRequest->hasFatal()) {
        DvNetObject::Fatal error;
        mpRequest->getFatal(&error);
        onError(&error);
        mState = kFailed;
    }
    if (mState == kIdle || mState == kFailed || mpRequest->poll(&mResult) != 1)
        return;
    switch (mState) {
    case 2:
        onState2Done();
        break;
    case 3:
        onState3Done();
        break;
    case 4:
        onState4Done();
        break;
    case 5:
        onState5Done();
        break;
    default:
        break;
    }
    mState = kDone;
}
