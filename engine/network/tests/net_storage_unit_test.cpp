#include "engine/network/net_storage_unit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace net_storage_unit_test {

// Records which handler ran.
class RecordingStorageUnit final : public uNetStorage {
public:
    void onState2Done() override { calls.push_back("2"); }
    void onState3Done() override { calls.push_back("3"); }
    void onState4Done() override { calls.push_back("4"); }
    void onState5Done() override { calls.push_back("5"); }
    void onError(const DvNetObject::Fatal* error) override {
        calls.push_back("error");
        errors.push_back(*error);
    }
    std::vector<std::string> calls;
    std::vector<DvNetObject::Fatal> errors;
};

TEST(NetStorageUnit, AFinishedRequestRunsTheHandlerOfItsStateOnce) {
    for (const s32 state : {2, 3, 4, 5}) {
        SCOPED_TRACE(state);
        RecordingStorageUnit unit;
        auto* request = new DvNetStorageRequest();
        request->finishAtOnce();
        unit.start(request, state);
        unit.move();
        EXPECT_EQ(unit.calls, std::vector<std::string>{std::to_string(state)});
        EXPECT_EQ(unit.mState, uNetStorage::kDone);
        unit.move();
        EXPECT_EQ(unit.calls.size(), 1u);
    }
}

TEST(NetStorageUnit, ANewRequestStartsWithAnEmptyResult) {
    // A request whose poll reports no progress or bytes (a listing, one finished at once) does not
    // show the last request's.
    RecordingStorageUnit unit;
    unit.mResult = StorageResult{1, 100, 3000};
    auto* request = new DvNetStorageRequest();
    request->finishAtOnce();
    unit.start(request, 4);
    unit.move();
    EXPECT_EQ(unit.calls, std::vector<std::string>{"4"});
    EXPECT_EQ(unit.mResult.operation, DvNetStorageRequest::kFinishedAtOnce);
    EXPECT_EQ(unit.mResult.progress, 0);
    EXPECT_EQ(unit.mResult.bytes, 0u);
}

TEST(NetStorageUnit, NothingIsPolledWithoutARequestOrInState0) {
    RecordingStorageUnit unit;
    unit.mState = 3;
    unit.move();
    EXPECT_TRUE(unit.calls.empty());

    auto* request = new DvNetStorageRequest();
    request->finishAtOnce();
    unit.start(request, uNetStorage::kIdle);
    unit.move();
    EXPECT_TRUE(unit.calls.empty());
    // Still finished when the unit starts waiting on it.
    unit.mState = 4;
    unit.move();
    EXPECT_EQ(unit.calls, std::vector<std::string>{"4"});
}

TEST(NetStorageUnit, AFailedRequestGoesToOnErrorAndStopsThePolling) {
    RecordingStorageUnit unit;
    auto* request = new DvNetStorageRequest();
    request->finishAtOnce();
    request->setFatal(kNetErrorStorageTransfer, 1, 5);
    unit.start(request, 2);
    unit.move();
    EXPECT_EQ(unit.calls, std::vector<std::string>{"error"});
    ASSERT_EQ(unit.errors.size(), 1u);
    EXPECT_EQ(unit.errors[0], (DvNetObject::Fatal{kNetErrorStorageTransfer, 1, 5}));
    EXPECT_EQ(unit.mState, uNetStorage::kFailed);
    // One failure, one report: the moves after it leave the unit failed and quiet.
    unit.move();
    unit.move();
    EXPECT_EQ(unit.calls, std::vector<std::string>{"error"});
    EXPECT_EQ(unit.mState, uNetStorage::kFailed);
    // A new request is waited on again.
    auto* next = new DvNetStorageRequest();
    next->finishAtOnce();
    unit.start(next, 5);
    unit.move();
    EXPECT_EQ(unit.calls, (std::vector<std::string>{"error", "5"}));
}

TEST(NetStorageUnit, ARequestThatNeverStartedKeepsTheUnitWaiting) {
    // A read of a file that is not there is refused at once: the unit never waits on it.
    RecordingStorageUnit unit;
    auto* request = new DvNetStorageRequest();
    u8 buffer[4];
    EXPECT_FALSE(request->startRead("no_such_folder\\no_such_file.bin", buffer, sizeof(buffer)));
    unit.start(request, 3);
    unit.move();
    EXPECT_TRUE(unit.calls.empty());
    EXPECT_EQ(unit.mState, 3);
}

} // namespace net_storage_unit_test
