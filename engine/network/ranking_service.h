#pragma once

#include "engine/network/net_buffer.h"
#include "engine/network/ranking_records.h"
#include "engine/network/state_machine.h"

namespace nNetwork {
namespace nRanking {

// What a ranking object tells the users of the layer. Records and lists are valid only during
// the call.
class RankingListener {
public:
    using Fatal = DvNetObject::Fatal;

    virtual ~RankingListener() = default;
    // The driver was released: no answer follows for a request still pending.
    virtual void onDisconnected() {}
    virtual void onFatalError(const Fatal* record) { (void)record; }
    // Request 0x901: null on success.
    virtual void onRequestDone(const Fatal* record) { (void)record; }
    // Requests 0x902 and 0x903 (and the friends request): the list, or null and the record.
    virtual void onAnswer(DvNetRanking::ScoreList* list, const Fatal* record) { (void)list, (void)record; }
    // Request 0x905: two values, or null and the record.
    virtual void onAnswer2(const s32* values, const Fatal* record) { (void)values, (void)record; }
};

// Ranking-board requests of the signed-in local user, one at a time, through a ranking driver
// made for that user's service. The request phases are the states of its machine: 0 idle (no
// driver), 1 ready, 2 to 6 one request each; a request is made by writing the state's parameters
// and changing from 1 to its state, and every answer brings the object back to 1. Main thread;
// mState is written under the object's lock.
class Object : public DvNetObject, public cStateMachineBase {
    DV_DECLARE_CLASS(Object)
public:
    static constexpr u32 kListenerCount = 16;

    enum StateId : u32 {
        kStateIdle = 0,
        kStateReady = 1,
        kStateRequestA = 2,       // 0x901
        kStateRequestB = 3,       // 0x902
        kStateRequestC = 4,       // 0x903
        kStateFriendsRequest = 5, // 0x903 over the friend list
        kStateRequestD = 6,       // 0x905
        kStateCount = 7,
    };

    // The states' base: the request handle the driver writes when a request is posted.
    class StateBase : public cStateMachineBase::StateBase {
        DV_DECLARE_CLASS(StateBase)
    public:
        StateBase() = default;
        ~StateBase() override = default;

        Object* object() const { return static_cast<Object*>(mpOwner); }

        u32 mHandle = 0;
    };

    // A request state's progress word.
    enum Progress : u32 { kNotSent = 0, kSent = 1, kFailed = 2 };

    struct IdleState final : StateBase {
        bool enter() override;
    };
    // Refuses entry while no driver can be had.
    struct ReadyState final : StateBase {
        bool enter() override;
    };
    // Requests 0x901 to 0x905: the words after the handle.
    struct RequestState : StateBase {
        bool enter() override;
        u32 mProgress = kNotSent;

    protected:
        // The driver to send through: null once sent, or while there is none.
        DvNetRanking* unsentDriver() const;
        void posted(u32 sequence);
    };
    struct RequestAState final : RequestState {
        void update() override;
        s32 mValue[2] = {};
    };
    struct RequestBState final : RequestState {
        void update() override;
        s32 mValue[3] = {};
    };
    struct RequestCState final : RequestState {
        void update() override;
        s32 mValue[3] = {};
    };
    // Request 0x903 over up to 100 friends, and the user's own identity when asked for and there is
    // room. The identities stay here: the request carries the value, 0 and their count.
    struct FriendsRequestState final : RequestState {
        static constexpr u32 kIdSlots = 101;
        static constexpr s32 kFriendMax = 100;
        void update() override;
        s32 mValue = 0;
        bool mIncludeSelf = false;
        DvNetUniqueId mIds[kIdSlots];
        u32 mIdCount = 0; // identities of the last request sent
    };
    struct RequestDState final : RequestState {
        void update() override;
        s32 mValue[4] = {};
    };

    Object();
    // Releases the driver (the listeners hear onDisconnected) and deletes the states.
    ~Object() override;

    void registerProperties(DvPropertyList* list) override;

    // Registers the seven states and enters state 0. Once, right after creation.
    void buildStates();
    // Once a frame: the driver's update, back to 0 when the driver closed while ready, then the
    // machine.
    void update();
    // "init": serves user 0; from state 0, takes a driver and becomes ready when it can.
    void onInit();
    // "kill": state 0 from any state.
    void kill();

    DvNetRanking* driver() const { return mpDriver; }
    u32 userIndex() const { return mUserIndex; }
    bool isFinished() const { return mIsFinished; }
    // The state registered under `id`, as its class (null for other ids or before buildStates).
    template <class State> State* state(u32 id) { return static_cast<State*>(findState(id)); }

    s32 mState = kStateIdle; // the current state's id
    // Receivers of the answers; null entries are skipped. Users of the layer fill them.
    RankingListener* mListener[kListenerCount] = {};

private:
    // The driver's events, turned into listener calls and returns to ready.
    class DriverListener final : public DvNetRankingListener {
    public:
        explicit DriverListener(Object* owner) : mpOwner(owner) {}
        void closed() override;
        void fatal(const Fatal* record) override;
        void requestDone(u32 sequence) override;
        void requestError(u32 sequence, const Fatal* record) override;
        void scores(u32 sequence, DvNetRanking::ScoreList* list) override;
        void scoresError(u32 sequence, const Fatal* record) override;
        void values(u32 sequence, const s32* values) override;
        void valuesError(u32 sequence, const Fatal* record) override;

    private:
        Object* mpOwner;
    };

    void setState(s32 id);
    void toReady();
    // Creates a driver for the signed-in user when it is the one served; nothing with a driver.
    void acquireDriver();
    // Deletes the driver and tells the listeners; nothing without one.
    void releaseDriver();
    // The failure of a request that could not be sent, to the listeners of its kind.
    void failRequest(u32 stateId, const Fatal& record);

    template <class Call> void forEachListener(Call call) {
        for (RankingListener* listener : mListener)
            if (listener != nullptr)
                call(*listener);
    }

    DvNetRanking* mpDriver = nullptr;
    DriverListener mDriverListener{this};
    u32 mUserIndex = 0;
    bool mIsFinished = false;
    // The driver whose update is running: a listener that releases it from inside an answer only
    // retires it, and it is deleted once its update has returned.
    DvNetRanking* mpUpdatingDriver = nullptr;
    DvNetRanking* mpRetiredDriver = nullptr;
};

} // namespace nRanking
} // namespace nNetwork
