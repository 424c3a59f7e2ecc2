#pragma once

#include "engine/core/classes/object.h"
#include "engine/core/containers/dv_array.h"
#include "engine/core/containers/dv_map.h"

// A registry of states under 32-bit ids and a stack of active states, the current one on top. An
// online service embeds a machine, registers its states once, enters the first with
// changeStateById and calls update once a frame; states move the machine from their own handlers.
// Main thread (the main system's move).
class cStateMachineBase {
public:
    // One state of a machine: override enter (the base refuses), leave and update.
    class StateBase : public DvObject {
        DV_DECLARE_CLASS(StateBase)
    public:
        StateBase() = default;
        ~StateBase() override = default;

        // An event offered by dispatch (`c` is always 0); true when handled.
        virtual bool onEvent(u32 a, u32 b, u32 c) {
            (void)a, (void)b, (void)c;
            return false;
        }
        // Per-frame work while the state is on the stack and not suspended.
        virtual void update() {}
        // Entry work; false refuses the change.
        virtual bool enter() { return false; }
        virtual void leave() {}
        virtual u32 getId() { return mId; }

        // Moves this state's machine to the state registered under `id`: the entered state, or
        // null (also before the state was ever entered).
        StateBase* changeState(u32 id, f32 blend);

        void* mpOwner = nullptr;                // the machine's owner, written on entry
        cStateMachineBase* mpMachine = nullptr; // the machine that entered it
        u32 mId = 0;                            // the id it was last looked up under
        bool mIsSuspended = false;              // skipped by the machine's update while set
        f32 mTime = 0.0f;                       // main-system delta units since entry
        f32 mWeight = 0.0f;
        u32 mFrame = 0;                   // the main system's frame at which mTime last grew
        StateBase* mpPrevState = nullptr; // the state being replaced, while enter runs
        StateBase* mpNextState = nullptr; // the state replacing this one, while leave runs
    };

    cStateMachineBase() = default;
    // Frees the stack and empties the registry without deleting the states: the owner calls
    // destroyStates first.
    virtual ~cStateMachineBase();
    cStateMachineBase(const cStateMachineBase&) = delete;
    cStateMachineBase& operator=(const cStateMachineBase&) = delete;

    // Offers an event to the stacked states from the top; true when one handled it. A handler that
    // changes the machine and returns false ends the offer.
    virtual bool dispatch(u32 a, u32 b);

    // Registers `state` under `id`; the registry then owns it. False when it was not registered
    // (the id is taken or the registry is full): the caller keeps it.
    bool addState(u32 id, DvObject* state);
    void setOwner(void* owner) { mpOwner = owner; }
    void* owner() const { return mpOwner; }

    // The state under `id`, its mId set to it; null when absent or not a state.
    StateBase* findState(u32 id);
    // The entered state, or null when nothing was entered. A blend of 0 or less leaves the old
    // state before the new one enters; above 0 the old state is dropped without leave.
    StateBase* changeState(StateBase* state, f32 blend);
    StateBase* changeStateById(u32 id, f32 blend);
    // Once a frame: time and update for every stacked state that is not suspended.
    void update();
    // Deletes every registered state and empties the registry.
    void destroyStates();

    // The stacked state at `index` (0 is the current one); null past the stack.
    StateBase* stateAt(u32 index) const;
    u32 stateCount() const { return mStateCount; }
    bool isChanged() const { return mIsChanged; }

private:
    static StateBase* asState(DvObject* object);
    // Puts `state` at index 0 ahead of the others; false when the stack cannot grow.
    bool pushFront(StateBase* state);

    DvMap mStateMap;
    void* mpOwner = nullptr;
    DvArray mStateStack; // not owning: the registry owns the states
    u32 mStateCount = 0;
    bool mIsChanged = false;
};
