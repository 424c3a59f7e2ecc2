/*
 * Drives the sign-in state machine of the network contexts through frames, events and service
 * answers, and compares the state calls the system makes with the expected list. Most tests build
 * a rig whose fake clock advances before the system moves, so a request posted in one step is
 * answered only some frames later. A test steers a context by its requested level, by reflected
 * events or by calling its listener the way a service would. State calls are recorded in order as
 * number, state and error, so a missing, extra or repeated notification shows up as a difference
 * in that list.
 */
#include "engine/core/memory/allocator.h"
#include "engine/core/reflection/property_list.h"
#include "engine/network/net_context.h"
#include "engine/network/tests/network_system_test_support.h"

#include <gtest/gtest.h>

#include <cstring>

namespace net_context_test {

using namespace net_system_test;
using nNetwork::Context;
using StateCall = RecordingNetwork::StateCall;

struct Rig {
    // One frame of the system's move.
    void frame() {
        clock.advance(16);
        net.move();
    }
    // Frames until the context is in `state`, at most `limit`.
    bool runUntilState(u32 index, s32 state, u32 limit = 20) {
        // The state is checked before each frame, so a context already in the wanted state costs
        // no frame. With the default limit, at most 20 frames run, which move the clock by 20 * 16
        // = 320. The context is fetched anew each time, and the final comparison tells success
        // from a limit that ran out.
        for (u32 i = 0; i < limit && net.context(index).mState != state; ++i)
            frame();
        return net.context(index).mState == state;
    }
    // Fires the context's reflected event, as a tool would.
    void fire(u32 index, const char* event) {
        DvPropertyList list;
        net.context(index).registerProperties(&list);
        DvProperty* entry = list.find(PropertyType::Event, event);
        // A failed ASSERT returns from this helper only, which protects the call through `entry`
        // below. The calling test goes on, so its own expectations must notice that the event was
        // not fired.
        ASSERT_NE(entry, nullptr) << event;
        entry->fireEvent();
    }

    // Member order matters: `net` takes the address of `stack` in its initializer, so both fakes
    // are built before the network and destroyed after it.
    FakeNetClock clock;
    port::FakeNetStack stack;
    RecordingNetwork net{&stack};
};

// Answers each allocation with null, so that creating an object in the category it is installed
// for fails. It hands out no memory, which is why free has nothing to do and each size is 0.
class RefusingAllocator final : public DvAllocator {
public:
    void* allocateEx(u32, u32, u32, u32) override { return nullptr; }
    void* allocateObject(u32, u32, u32) override { return nullptr; }
    void* allocate(u32, u32) override { return nullptr; }
    void free(void*) override {}
    u32 getSize(void*) override { return 0; }
};

// The literal is larger than an s32 can hold, so it is cast to the negative number that the
// record's signed `mNo` carries.
constexpr s32 kCreateFailed = static_cast<s32>(0x80000013u);

TEST(NetworkContext, AFreshSystemHasFourIdleContextsWaitingForService6) {
    Rig rig;
    for (u32 i = 0; i < sNetwork::kContextCount; ++i) {
        SCOPED_TRACE(i);
        const Context& c = rig.net.context(i);
        EXPECT_EQ(c.mState, Context::kIdle);
        EXPECT_EQ(c.mService, 6);
        EXPECT_EQ(c.mOption, 1);
        // The default request is level 2, so a plain bootup goes on to sign in. Tests that want to
        // stop before that set `mReqLevel` to 0 first.
        EXPECT_EQ(c.mReqLevel, 2);
        EXPECT_EQ(c.mUserIndex, 0u);
        EXPECT_EQ(c.mpContext, nullptr);
    }
    EXPECT_EQ(rig.net.mUnresponsiveLimit, 20000u);
    EXPECT_EQ(sNetwork::spInstance, &rig.net);
    EXPECT_TRUE(rig.net.states.empty());
}

TEST(NetworkContext, BootupAtLevel0CreatesOneServiceAndStopsInState2) {
    Rig rig;
    Context& c = rig.net.context(0);
    c.mReqLevel = 0;
    rig.fire(0, "Bootup");
    ASSERT_NE(c.mpContext, nullptr);
    EXPECT_EQ(c.mState, Context::kSignedInLevel0);
    EXPECT_TRUE(c.mIsSignInChange);
    // The context points at the service's own list instead of keeping a copy, so the pointer is
    // good only as long as that service exists.
    EXPECT_EQ(c.mpFriendList, &rig.net.service(0)->ids);
    EXPECT_EQ(c.mpContext->listener(), c.listener());
    // One call is expected: number 0, state 2, error 0. With level 0 requested, no sign-in
    // follows, so state 1 is absent from the list.
    EXPECT_EQ(rig.net.states, (std::vector<StateCall>{{0, 2, 0}}));

    // A second Bootup on a context that has its service must change nothing: no second service, no
    // state change, no repeated call.
    rig.fire(0, "Bootup");
    EXPECT_EQ(rig.net.services.size(), 1u);
    EXPECT_EQ(c.mState, Context::kSignedInLevel0);
    EXPECT_EQ(rig.net.states.size(), 1u);
}

TEST(NetworkContext, BootupSignsInOnceAndTheStartAnswerGivesTheLevel) {
    Rig rig;
    Context& c = rig.net.context(0);
    rig.fire(0, "Bootup");
    EXPECT_EQ(c.mState, Context::kSigningIn);
    rig.fire(0, "Bootup");
    EXPECT_EQ(rig.net.services.size(), 1u);
    // With level 2 requested, bootup passes through state 2 and goes straight on to state 1, both
    // told before a frame has run. The second Bootup adds neither a call nor a service.
    EXPECT_EQ(rig.net.states, (std::vector<StateCall>{{0, 2, 0}, {0, 1, 0}}));

    ASSERT_TRUE(rig.runUntilState(0, Context::kSignedInLevel2));
    // A single entry shows that two Bootup events led to one start, made with the requested level
    // 2.
    EXPECT_EQ(rig.net.service(0)->startModes, std::vector<s32>{2});
    EXPECT_TRUE(c.isSignedIn());
    EXPECT_TRUE(c.isLevelAnswered());
    EXPECT_EQ(c.signInRequest(), 0u);
    EXPECT_EQ(rig.net.states.back(), (StateCall{0, 4, 0}));
}

TEST(NetworkContext, ShutdownDoesNothingWhenIdleAndResetsAContextThatNeverSignedIn) {
    Rig rig;
    Context& c = rig.net.context(0);
    rig.fire(0, "Shutdown");
    EXPECT_EQ(c.mState, Context::kIdle);
    EXPECT_TRUE(rig.net.states.empty());

    // At level 0 there is nothing to sign out, so the shutdown needs a single frame: state 5 is
    // told at once, state 0 when the frame has destroyed the service.
    c.mReqLevel = 0;
    c.bootup();
    rig.fire(0, "Shutdown");
    EXPECT_EQ(c.mState, Context::kShuttingDown);
    rig.frame();
    EXPECT_EQ(c.mState, Context::kIdle);
    EXPECT_EQ(c.mpContext, nullptr);
    EXPECT_EQ(rig.net.servicesDestroyed, 1u);
    EXPECT_EQ(rig.net.states, (std::vector<StateCall>{{0, 2, 0}, {0, 5, 0}, {0, 0, 0}}));
}

TEST(NetworkContext, ShutdownOfASignedInContextSignsOutBeforeItResets) {
    Rig rig;
    Context& c = rig.net.context(0);
    c.bootup();
    ASSERT_TRUE(rig.runUntilState(0, Context::kSignedInLevel2));
    // This pointer may be used only until the context is idle again, because the reset destroys
    // the service. That is why `stops` is read before the second wait.
    TestService* service = rig.net.service(0);
    c.shutdown();
    rig.frame();
    // The stop is posted, and the context waits for it.
    EXPECT_EQ(c.mState, Context::kShuttingDown);
    // The request is non-zero while the stop is outstanding and must be back at 0 once the context
    // is idle.
    EXPECT_NE(c.signOutRequest(), 0u);
    EXPECT_EQ(service->stops, 0u);
    ASSERT_TRUE(rig.runUntilState(0, Context::kIdle));
    EXPECT_EQ(rig.net.servicesDestroyed, 1u);
    EXPECT_EQ(c.signOutRequest(), 0u);
    EXPECT_FALSE(c.isSignedIn());
}

TEST(NetworkContext, TheGrantedLevelIsCappedByTheModeAndLowersTheRequestedLevel) {
    Rig rig;
    Context& c = rig.net.context(0);
    c.mReqLevel = 1;
    c.bootup();
    TestService* service = rig.net.service(0);
    // The service would grant level 2 in mode 2, but the context asked for 1, so the lower number
    // wins and the context ends at level 1.
    service->mode = 2;
    service->startLevel = 2;
    ASSERT_TRUE(rig.runUntilState(0, Context::kSignedInLevel1));
    EXPECT_EQ(c.mReqLevel, 1);
    EXPECT_EQ(service->startModes, std::vector<s32>{1});

    // A later answer of level 0 takes the context down and lowers `mReqLevel` from 1 to 0. The
    // answer of 2 further down is then capped by that 0, so the level does not climb back by
    // itself.
    c.listener()->started(0, 0);
    EXPECT_EQ(c.mState, Context::kSignedInLevel0);
    EXPECT_EQ(c.mReqLevel, 0);

    // Back up again is capped by the lowered request.
    c.listener()->started(0, 2);
    EXPECT_EQ(c.mState, Context::kSignedInLevel0);
}

TEST(NetworkContext, ASignInChangeBeforeAnyAnswerCountsAsLevel0AndDuringSignInReentersState1) {
    Rig rig;
    Context& c = rig.net.context(0);
    c.mReqLevel = 0;
    c.bootup();
    const DvNetObject::Fatal status{kNetStatusLinkDown, 0, 0};
    // No start has been answered yet, so the reported mode 2 is not believed and the context stays
    // at level 0. The status is still kept as the sign-in error, and its number is reported once.
    rig.net.service(0)->raiseModeChanged(2, &status);
    EXPECT_EQ(c.mState, Context::kSignedInLevel0);
    EXPECT_TRUE(c.mIsSignInChange);
    EXPECT_EQ(c.signInError(), status);
    EXPECT_EQ(rig.net.errors, std::vector<s32>{kNetStatusLinkDown});

    c.mReqLevel = 2;
    c.signIn();
    // Clearing the list drops the calls made so far, so the comparison below sees only what the
    // mode change tells: state 1 again, this time with the status as its error.
    rig.net.states.clear();
    rig.net.service(0)->raiseModeChanged(1, &status);
    EXPECT_EQ(c.mState, Context::kSigningIn);
    EXPECT_EQ(c.mServiceError, status);
    EXPECT_EQ(rig.net.states, (std::vector<StateCall>{{0, 1, kNetStatusLinkDown}}));

    // An answer before a reset does not count after it: the next change is level 0 again.
    ASSERT_TRUE(rig.runUntilState(0, Context::kSignedInLevel2));
    c.reset();
    c.mReqLevel = 0;
    c.bootup();
    ASSERT_EQ(c.mState, Context::kSignedInLevel0);
    // Request and mode are both 2 here, so only the forgotten answer can hold the context at level
    // 0. If the reset kept the old answer, this change would lift it to level 2.
    c.mReqLevel = 2;
    rig.net.service(0)->mode = 2;
    rig.net.service(0)->raiseModeChanged(2, nullptr);
    EXPECT_EQ(c.mState, Context::kSignedInLevel0);
}

TEST(NetworkContext, ServiceFailuresPutTheContextInState6) {
    // An error event, and a fatal error the service records itself.
    for (const bool event : {true, false}) {
        SCOPED_TRACE(event ? "error event" : "fatal record");
        Rig rig;
        Context& c = rig.net.context(0);
        c.mReqLevel = 0;
        c.bootup();
        const DvNetObject::Fatal failure{kNetErrorLinkDown, 0, kNetNoNativeError};
        if (event)
            c.listener()->error(0, &failure);
        else
            rig.net.service(0)->setFatal(failure.mNo, failure.mCause, failure.mNative);
        // The record path merely stores the error in the service, so the system needs a frame to
        // pick it up. The event path runs through the same frame and must end the same way.
        rig.frame();
        EXPECT_EQ(c.mState, Context::kFailed);
        EXPECT_EQ(c.mServiceError, failure);
        EXPECT_EQ(rig.net.states.back(), (StateCall{0, 6, kNetErrorLinkDown}));
        // Failed stays failed: neither another error nor a sign-in moves it.
        const size_t told = rig.net.states.size();
        c.listener()->error(0, &failure);
        c.signIn();
        rig.frame();
        EXPECT_EQ(c.mState, Context::kFailed);
        EXPECT_EQ(rig.net.states.size(), told);
        // An explicit reset is what brings a failed context back to idle.
        c.reset();
        EXPECT_EQ(c.mState, Context::kIdle);
    }
}

TEST(NetworkContext, AServiceKindNobodyServesFailsTheContext) {
    Rig rig;
    Context& c = rig.net.context(2);
    c.mService = 5;
    // The user index is set to the context's own number, so the expected state call starts with 2.
    c.mUserIndex = 2;
    c.bootup();
    EXPECT_EQ(c.mpContext, nullptr);
    EXPECT_EQ(c.mState, Context::kFailed);
    EXPECT_EQ(c.mServiceError, (DvNetObject::Fatal{kCreateFailed, 0, kNetNoNativeError}));
    EXPECT_EQ(rig.net.states, (std::vector<StateCall>{{2, 6, kCreateFailed}}));
    // Nothing to release and nothing to sign out in the failed state.
    rig.frame();
    EXPECT_EQ(c.mState, Context::kFailed);
}

TEST(NetworkContext, AHeldInvitationEndsWithTheSignInModeOrTheServicesFailure) {
    const DvNetObject::Fatal status{kNetStatusLinkDown, 0, 0};
    // Cause and native code are non-zero and differ, so the comparison with the invitation's error
    // would catch a copy that carried only the number.
    const DvNetObject::Fatal failure{kNetErrorLinkDown, 1, 2};
    struct Case {
        const char* name;
        s32 mode;  // the service's mode when the sign-in changes
        bool fail; // the service fails instead
        s32 inviteState;
        DvNetObject::Fatal inviteError;
        bool dataKept;
        bool arrivingOnly = false; // the invitation's data has not come yet
    };
    // Mode 0 drops the invitation, mode 1 ends it in state 3 with the status, and mode 2 leaves it
    // as it is. A service failure ends it in state 3 even though the mode is 2. In the two
    // arriving rows no data was delivered, so the comparison with the pattern must fail although
    // the state is 3.
    const Case cases[] = {
        {"signed out", 0, false, 0, {}, false},
        {"level 1", 1, false, 3, status, true},
        {"level 2 keeps it", 2, false, 2, {}, true},
        {"service failed", 2, true, 3, failure, true},
        {"service failed while it arrives", 2, true, 3, failure, false, true},
        {"level 1 while it arrives", 1, false, 3, status, false, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Rig rig;
        Context& c = rig.net.context(0);
        c.mReqLevel = 0;
        c.bootup();
        c.listener()->inviteArriving();
        EXPECT_EQ(c.mInviteState, 1);
        u8 data[kNetInviteBytes];
        // The pattern starts at 1, not 0, so a zeroed buffer already differs from it in the first
        // byte.
        for (u32 i = 0; i < kNetInviteBytes; ++i)
            data[i] = static_cast<u8>(i * 7 + 1);
        if (!k.arrivingOnly) {
            c.listener()->inviteReceived(data);
            ASSERT_EQ(c.mInviteState, 2);
            ASSERT_EQ(std::memcmp(c.inviteData(), data, kNetInviteBytes), 0);
        }

        TestService* service = rig.net.service(0);
        service->mode = k.mode;
        // The change is raised from within the service's update, inside the frame. The lambda
        // holds references to `k`, `status` and `failure`, which all outlive the rig. A status
        // goes along with mode 1 only.
        service->duringUpdate = [&](TestService& s) {
            if (k.fail)
                s.setFatal(failure.mNo, failure.mCause, failure.mNative);
            else
                s.raiseModeChanged(k.mode, k.mode == 1 ? &status : nullptr);
        };
        rig.frame();
        EXPECT_EQ(c.mInviteState, k.inviteState);
        EXPECT_EQ(c.inviteError(), k.inviteError);
        EXPECT_EQ(std::memcmp(c.inviteData(), data, kNetInviteBytes) == 0, k.dataKept);
    }
}

TEST(NetworkContext, WithoutACoreServicesFailAtTheirFirstUpdateAndNothingIsNotified) {
    FakeNetClock clock;
    port::FakeNetStack stack;
    const u32 category = DvNetObject::sDTI.category();
    RefusingAllocator refusing;
    DvAllocator* saved = allocatorTableEntry(category);
    // The refusing entry is in place just while the network is constructed, so the core is what
    // fails. It must be put back before bootup, which creates a service, and for the tests that
    // follow in the same process.
    setAllocatorTableEntry(category, &refusing);
    RecordingNetwork net(&stack);
    setAllocatorTableEntry(category, saved);

    EXPECT_EQ(net.core(), nullptr);
    EXPECT_EQ(net.coreError(), (DvNetObject::Fatal{kCreateFailed, 0, kNetNoNativeError}));
    Context& c = net.context(0);
    c.mReqLevel = 0;
    c.bootup();
    ASSERT_NE(c.mpContext, nullptr);
    EXPECT_EQ(c.mState, Context::kSignedInLevel0);
    net.move();
    EXPECT_EQ(c.mState, Context::kFailed);
    EXPECT_EQ(c.mServiceError.mNo, kNetErrorNoCore);
    // The context went through level 0 and then failed, yet no call was recorded. Without a core,
    // a direct notification returns 0 as well.
    EXPECT_TRUE(net.states.empty());
    EXPECT_EQ(net.notifyContextState(0, 2, nullptr), 0);
}

TEST(NetworkContext, AFatalErrorOfTheCoreIsReportedOnceAndSilencesTheContexts) {
    Rig rig;
    rig.clock.failCore = true;
    rig.frame();
    EXPECT_EQ(rig.net.coreError().mNo, kNetErrorLinkDown);
    EXPECT_EQ(rig.net.errors, std::vector<s32>{kNetErrorLinkDown});
    EXPECT_EQ(rig.net.states, (std::vector<StateCall>{{0, sNetwork::kCoreFailedState, kNetErrorLinkDown}}));
    rig.frame();
    rig.net.context(1).mReqLevel = 0;
    // After the core's failure, neither another frame nor the bootup of a second context adds an
    // error or a state call.
    rig.net.context(1).bootup();
    EXPECT_EQ(rig.net.errors.size(), 1u);
    EXPECT_EQ(rig.net.states.size(), 1u);
}

TEST(NetworkContext, TheFriendListAndARepeatedLevelAreToldOnce) {
    Rig rig;
    Context& c = rig.net.context(0);
    c.bootup();
    ASSERT_TRUE(rig.runUntilState(0, Context::kSignedInLevel2));
    TestService* service = rig.net.service(0);
    // The hook runs on each update, so the change is raised again until the hook is cleared. The
    // context's flag therefore has to be read right after a frame.
    service->duringUpdate = [](TestService& s) { s.raiseIdListChanged(); };
    rig.frame();
    EXPECT_TRUE(c.mIsFriendListChange);
    EXPECT_EQ(c.mpFriendList, service->getIdList());
    // The flag is the frame's: gone at the next update without a change.
    service->duringUpdate = nullptr;
    rig.frame();
    EXPECT_FALSE(c.mIsFriendListChange);

    // The same level again changes nothing and tells nobody.
    const size_t told = rig.net.states.size();
    c.listener()->started(0, 2);
    c.listener()->modeChanged(2, nullptr);
    EXPECT_EQ(c.mState, Context::kSignedInLevel2);
    EXPECT_EQ(rig.net.states.size(), told);
}

} // namespace net_context_test
