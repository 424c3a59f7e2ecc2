/*
 * Gives host routines 32-bit handles and turns handles back into routines. A handle is
 * kRoutineHandleBase plus an index into a registry that only grows, and a hash map finds the
 * handle a routine already has. Index 0 is the do-nothing routine, which also answers for null and
 * unknown handles.
 */
#include "game/program/base/routine.h"

#include "game/program/base/address_space.h"
#include "port/sys/log.h"

#include <unordered_map>

namespace board {

void doNothing() {}

namespace detail {

// Entries from gRoutineCount on are null, so lookups must compare with the count, not with
// kMaxRoutines.
constinit Routine gRoutineRegistry[kMaxRoutines] = {&doNothing};
constinit u32 gRoutineCount = 1;

void callBadHandle(u32 value) {
    countBadRoutineCall(value);
}

} // namespace detail

namespace {

std::unordered_map<Routine, RoutineHandle>& handlesByRoutine() {
    static std::unordered_map<Routine, RoutineHandle> handles{{&doNothing, kDoNothingHandle}};
    return handles;
}

} // namespace

RoutineHandle routineHandle(Routine routine) {
    if (routine == nullptr) {
        return kDoNothingHandle;
    }
    auto& handles = handlesByRoutine();
    if (auto found = handles.find(routine); found != handles.end()) {
        return found->second;
    }
    if (detail::gRoutineCount == kMaxRoutines) {
        PORT_LOG_ERROR("board", "routine registry full (%u routines); the routine does nothing",
                       kMaxRoutines);
        return kDoNothingHandle;
    }
    const RoutineHandle handle = kRoutineHandleBase + detail::gRoutineCount;
    detail::gRoutineRegistry[detail::gRoutineCount++] = routine;
    handles.emplace(routine, handle);
    return handle;
}

Routine routineForHandle(RoutineHandle handle) {
    // A value below the base wraps to a huge index, so one comparison rejects both sides.
    const u32 index = handle - kRoutineHandleBase;
    if (index < detail::gRoutineCount) {
        return detail::gRoutineRegistry[index];
    }
    countBadRoutineCall(handle);
    return &doNothing;
}

u32 registeredRoutineCount() {
    return detail::gRoutineCount;
}

} // namespace board
