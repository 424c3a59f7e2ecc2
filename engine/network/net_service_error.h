#pragma once

#include "engine/network/net_object.h"

// The source pointer that report() always accepts, without a table entry.
inline const void* const kNetAnonymousSource = reinterpret_cast<const void*>(1);

// The layer's collector of error reports: of the sources registered in its table, it keeps in slot
// 0 the report of the highest kind seen (among equal kinds the older one). One instance at a time;
// the constructor makes it current and the destructor clears that.
class DvNetServiceError : public DvNetObject {
    DV_DECLARE_CLASS(DvNetServiceError)
public:
    static constexpr u32 kSlotCount = 2;
    static constexpr u32 kSourceCount = 16;

    // Bits of the accepted-facility mask.
    static constexpr u32 kAcceptService = 1u << 0;
    static constexpr u32 kAcceptSession = 1u << 1;
    static constexpr u32 kAcceptRanking = 1u << 2;

    struct Slot {
        bool mIsHeld = false; // a held slot is skipped; the layer never holds one itself
        s32 mKind = 0;
        Fatal mRecord;
        s32 mSourceTag = 0;
    };

    DvNetServiceError();
    ~DvNetServiceError() override;

    static DvNetServiceError* current() { return spCurrent; }

    // Kinds reported: 1 a request of a service or ranking failed, 2 a ranking became fatal, 3 a
    // context lost its link. Ignored for a null record or source, kind 0, a source not in the
    // table, or a facility the mask does not accept.
    void report(s32 kind, const Fatal* record, const void* source);
    // Without the lock (sources change on the thread that reports).
    void addSource(const void* source);
    void removeSource(const void* source);

    const Slot& slot(u32 index) const { return mSlots[index]; }
    u32 acceptedFacilities() const { return mAcceptedFacilities; }

private:
    struct Source {
        const void* mpSource = nullptr;
        s32 mTag = -1;
    };

    static DvNetServiceError* spCurrent;

    u32 mAcceptedFacilities = 0xFFFFFFFFu;
    Slot mSlots[kSlotCount];
    Source mSources[kSourceCount];
};
