/*
 * Resets and copies the session's member and storage records field by field, treating null and
 * self-copy as nothing to do.
 */
#include "engine/network/net_records.h"

#include <cstring>

void NetMemberRecord::reset(NetMemberRecord* record) {
    if (record == nullptr)
        return;
    record->mIsValid = 0;
    record->mId.clear();
    std::memset(record->mName, 0, sizeof(record->mName));
    record->mIsHost = 0;
    record->mIsPrivate = 0;
}

void NetMemberRecord::copy(NetMemberRecord* destination, const NetMemberRecord* source) {
    if (destination == nullptr || source == nullptr || destination == source)
        return;
    destination->mIsValid = source->mIsValid;
    destination->mId.assign(&source->mId);
    // strncpy zero-fills after a short name but leaves a name of 32 or more characters without an
    // end, hence the forced terminator.
    std::strncpy(destination->mName, source->mName, kNameSize);
    destination->mName[kNameSize - 1] = '\0';
    destination->mIsHost = source->mIsHost;
    destination->mIsPrivate = source->mIsPrivate;
}

NetStorageRecord& NetStorageRecord::assign(const NetStorageRecord* source) {
    if (source == nullptr || source == this)
        return *this;
    std::memcpy(mData, source->mData, kDataSize);
    // An invalid source owner leaves the previous owner in place while the data and values still
    // change.
    if (source->mOwner.isValid())
        mOwner.assign(&source->mOwner);
    mValues[0] = source->mValues[0];
    mValues[1] = source->mValues[1];
    return *this;
}
