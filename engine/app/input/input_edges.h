#pragma once

// What the keyboard and the mouse share: the frame's edge sets from the held sets, the repeat
// schedule, and a device read that acquires the device again when it was lost.

#include "engine/core/reflection/property_list.h"
#include "port/input/input_system.h"
#include "port/sys/types.h"

namespace nInputEdges {

// Groups of the tool's property pages; every entry of the input systems is not serialised.
inline constexpr u32 kGroupAttributes = PropertyAttribute::Transient | PropertyAttribute::Tool0004;

// The "Repeat" group of the two repeat times.
inline void appendRepeatProperties(DvObject* owner, DvPropertyList* list, u32* startTime, u32* repeatTime) {
    list->append(DvProperty::makeStructural(owner, PropertyType::Group, "Repeat", kGroupAttributes));
    list->append(
        DvProperty(owner, "mRepeatStartTime", PropertyType::U32, PropertyAttribute::Transient, startTime));
    list->append(
        DvProperty(owner, "mRepeatTime", PropertyType::U32, PropertyAttribute::Transient, repeatTime));
    list->append(DvProperty::makeStructural(owner, PropertyType::GroupEnd, "", kGroupAttributes));
}

// Acquire tries for one read while the device answers "input lost": a device that stays lost would
// otherwise hold the game thread for good.
inline constexpr u32 kAcquireTries = 16;

// Words of `on` and `old` give Chg, Trg and Rel; Rep is cleared.
inline void updateEdges(u32 words, const u32* on, const u32* old, u32* trg, u32* rel, u32* chg, u32* rep) {
    for (u32 i = 0; i < words; ++i) {
        chg[i] = on[i] ^ old[i];
        trg[i] = chg[i] & on[i];
        rel[i] = chg[i] & old[i];
        rep[i] = 0;
    }
}

// Bit k of `rep` for every held key k whose repeat falls in this frame: the first frame it is held,
// then once `startTime` ms have passed, then every `repeatTime` ms after the previous pulse.
// `pressTimes[k]` holds the press time, then the shifted base of the schedule; 0 while not held.
// A key is new when it was not held the frame before (not when its time is 0: the timer may read 0).
inline void updateRepeat(u32 keys, const u32* on, const u32* trg, u32* rep, u64* pressTimes, u64 now,
                         u32 startTime, u32 repeatTime) {
    for (u32 k = 0; k < keys; ++k) {
        const u32 bit = 1u << (k & 31);
        if ((on[k >> 5] & bit) == 0) {
            pressTimes[k] = 0;
        } else if ((trg[k >> 5] & bit) != 0) {
            pressTimes[k] = now;
            rep[k >> 5] |= bit;
        } else if (now - pressTimes[k] >= startTime) {
            pressTimes[k] =
                now + static_cast<u64>(static_cast<s64>(repeatTime) - static_cast<s64>(startTime));
            rep[k >> 5] |= bit;
        }
    }
}

// Acquires, and again while the input is lost, at most kAcquireTries times in all: a device that
// stays lost must not hold the game thread. The last result (kInputLost when it stayed lost).
template <class Acquire> s32 acquireWhileLost(Acquire acquire) {
    s32 result = acquire();
    for (u32 tries = 1; result == port::kInputLost && tries < kAcquireTries; ++tries)
        result = acquire();
    return result;
}

// Poll; when that fails acquire (again while the input is lost); then read. False when nothing
// was read this frame: the device is gone, not ready, stays lost, or the read failed.
template <class Poll, class Acquire, class Read> bool acquireAndRead(Poll poll, Acquire acquire, Read read) {
    if (poll() < 0) {
        const s32 result = acquireWhileLost(acquire);
        if (result == port::kInputLost || result == port::kInputFalse || result == port::kInputUnplugged)
            return false;
    }
    return read() >= 0;
}

} // namespace nInputEdges
