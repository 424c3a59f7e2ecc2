/*
 * Filters error reports by source and facility and keeps what passes in a small set of slots,
 * ranked by kind. A source must be added before its reports count, except the anonymous one. The
 * slots change under the object's lock, while the source table is read and changed without it.
 */
#include "engine/network/net_service_error.h"

DV_DEFINE_CLASS(DvNetServiceError)

DvNetServiceError* DvNetServiceError::spCurrent = nullptr;

DvNetServiceError::DvNetServiceError() {
    spCurrent = this;
}

DvNetServiceError::~DvNetServiceError() {
    if (spCurrent == this)
        spCurrent = nullptr;
}

void DvNetServiceError::report(s32 kind, const Fatal* record, const void* source) {
    if (record == nullptr || kind == 0 || source == nullptr)
        return;
    s32 tag = -1;
    if (source != kNetAnonymousSource) {
        const Source* entry = nullptr;
        for (const Source& candidate : mSources) {
            if (candidate.mpSource == source) {
                entry = &candidate;
                break;
            }
        }
        if (entry == nullptr)
            return;
        tag = entry->mTag;
    }
    u32 bit;
    switch (netErrorFacility(record->mNo)) {
    case kNetFacilityService:
        bit = kAcceptService;
        break;
    case kNetFacilitySession:
        bit = kAcceptSession;
        break;
    case kNetFacilityRanking:
        bit = kAcceptRanking;
        break;
    default:
        return;
    }
    if ((mAcceptedFacilities & bit) == 0)
        return;

    NetObjectLock guard(*this);
    for (Slot& slot : mSlots) {
        // Only a higher kind replaces: with kind 2 in slot 0, a report of kind 1 or 2 stops here
        // and one of kind 3 overwrites it. The next slot is reached only past a held slot of lower
        // kind.
        if (slot.mKind >= kind)
            return;
        if (!slot.mIsHeld) {
            slot.mKind = kind;
            slot.mRecord = *record;
            slot.mSourceTag = tag;
            return;
        }
    }
}

// The same pointer added twice takes two entries and then needs two removals; with no entry free,
// nothing is stored.
void DvNetServiceError::addSource(const void* source) {
    for (Source& entry : mSources) {
        if (entry.mpSource == nullptr) {
            entry = Source{source, -1};
            return;
        }
    }
}

void DvNetServiceError::removeSource(const void* source) {
    for (Source& entry : mSources) {
        if (entry.mpSource == source) {
            entry = Source{};
            return;
        }
    }
}
