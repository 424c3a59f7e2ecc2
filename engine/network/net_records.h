#pragma once

#include "engine/network/net_buffer.h"

// One member of a session, as the session database and its listeners see it.
struct NetMemberRecord {
    static constexpr u32 kNameSize = 32;

    // Nothing for null: every field zero, the id zero-filled.
    static void reset(NetMemberRecord* record);
    // Nothing when either is null. The name keeps at most 31 characters and always ends.
    static void copy(NetMemberRecord* destination, const NetMemberRecord* source);

    u8 mIsValid = 0;
    DvNetUniqueId mId;
    char mName[kNameSize] = {};
    u8 mIsHost = 0;
    u8 mIsPrivate = 0;
};

// An entry of the storage object's list.
struct NetStorageRecord {
    static constexpr u32 kDataSize = 256;

    // The data, the owner (only a valid one) and both values; the two leading words stay.
    NetStorageRecord& assign(const NetStorageRecord* source);

    u32 mListWords[2] = {};
    u8 mData[kDataSize] = {};
    DvNetUniqueId mOwner;
    u32 mValues[2] = {};
};
