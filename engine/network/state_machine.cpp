#include "engine/network/state_machine.h"

#include "engine/app/shell/main_system.h"

DV_DEFINE_CLASS(cStateMachineBase::StateBase)

cStateMachineBase::StateBase* cStateMachineBase::StateBase::changeState(u32 id, f32 blend) {
    return mpMachine != nullptr ? mpMachine->changeStateById(id, blend) : nullptr;
}

// The stack does not own the states and the map's nodes go with it: nothing to free by hand.
cStateMachineBase::~cStateMachineBase() = default;

cStateMachineBase::StateBase* cStateMachineBase::asState(DvObject* object) {
    return object != nullptr && object->isKindOf(&StateBase::sDTI) ? static_cast<StateBase*>(object)
                                                                   : nullptr;
}

bool cStateMachineBase::pushFront(StateBase* state) {
    const u32 end = mStateStack.push(state);
    if (end == DvArray::kNoIndex)
        return false;
    for (u32 i = end; i > 0; --i)
        mStateStack.setAt(mStateStack.getAt(i - 1), i);
    mStateStack.setAt(state, 0);
    return true;
}

bool cStateMachineBase::addState(u32 id, DvObject* state) {
    return state != nullptr && mStateMap.insertKey32(id, state);
}

cStateMachineBase::StateBase* cStateMachineBase::findState(u32 id) {
    StateBase* state = asState(static_cast<DvObject*>(mStateMap.findKey32(id)));
    if (state != nullptr)
        state->mId = id;
    return state;
}

cStateMachineBase::StateBase* cStateMachineBase::stateAt(u32 index) const {
    return index < mStateCount ? asState(mStateStack.getAt(index)) : nullptr;
}

cStateMachineBase::StateBase* cStateMachineBase::changeState(StateBase* state, f32 blend) {
    StateBase* previous = nullptr;
    mIsChanged = true;
    if (mStateCount > 0) {
        StateBase* top = asState(mStateStack.getAt(0));
        if (top == nullptr)
            return nullptr;
        previous = top;
        // Already the current state: it stays entered.
        if (state != nullptr && top->getId() == state->getId())
            return nullptr;
        mStateStack.removeAt(0);
        --mStateCount;
        if (blend <= 0.0f) {
            top->mpNextState = state;
            top->leave();
            top->mpNextState = nullptr;
            top->mWeight = 0.0f;
        }
    }
    if (state == nullptr)
        return nullptr;

    state->mpOwner = mpOwner;
    state->mpMachine = this;
    state->mTime = 0.0f;
    state->mWeight = blend <= 0.0f || previous == nullptr ? 1.0f : 0.0f;
    if (!pushFront(state)) {
        // No room on the stack: the old state goes back where it was (its slot is still free).
        if (previous != nullptr && pushFront(previous))
            ++mStateCount;
        return nullptr;
    }
    ++mStateCount;
    state->mIsSuspended = false;
    state->mpPrevState = previous;

    const bool entered = state->enter();
    state->mpPrevState = nullptr;
    if (entered || previous == nullptr)
        return state;

    // Refused: the previous state is current again, left and not entered a second time. The count
    // stays: one state out, one back in.
    mStateStack.remove(state);
    pushFront(previous);
    return nullptr;
}

cStateMachineBase::StateBase* cStateMachineBase::changeStateById(u32 id, f32 blend) {
    StateBase* state = findState(id);
    return state != nullptr ? changeState(state, blend) : nullptr;
}

void cStateMachineBase::update() {
    const sMain* main = sMain::spInstance;
    // The count is read at every step: a change made by a state's update is seen at once.
    for (u32 i = 0; i < mStateCount; ++i) {
        StateBase* state = asState(mStateStack.getAt(i));
        if (state == nullptr || state->mIsSuspended)
            continue;
        // Time grows once a frame however often the machine is updated; without a main system
        // there is no frame clock and the time stands.
        if (main != nullptr && state->mFrame != main->mFrameTimer) {
            state->mTime += main->mDeltaTime;
            state->mFrame = main->mFrameTimer;
        }
        state->update();
    }
}

bool cStateMachineBase::dispatch(u32 a, u32 b) {
    mIsChanged = false;
    for (u32 i = 0; i < mStateCount; ++i) {
        StateBase* state = asState(mStateStack.getAt(i));
        if (state == nullptr)
            continue;
        if (state->onEvent(a, b, 0))
            return true;
        // The handler moved the machine: the stack below is no longer the one the event was for.
        if (mIsChanged)
            return false;
    }
    return false;
}

void cStateMachineBase::destroyStates() {
    // The stack would point at deleted states: it empties first.
    mStateStack.resize(0);
    mStateCount = 0;
    const u32 count = mStateMap.getKeyCount();
    for (u32 i = 0; i < count; ++i) {
        DvObject* object = static_cast<DvObject*>(mStateMap.getAt(i));
        if (asState(object) != nullptr)
            delete object;
    }
    mStateMap.clear();
}
