#pragma once

#include "engine/network/net_buffer.h"

#include <cstddef>

// The fixed records a session exchanges with the matchmaking driver object and shows through its
// views. Integers are in host order (little-endian); the layouts are checked below.

namespace nNetwork {

struct SearchKey {
    s32 mType = 0;
    u32 mValue = 0;
};
static_assert(sizeof(SearchKey) == 8);

struct SearchKeyList {
    static constexpr u32 kKeyCount = 8;

    u32 mAttribute = 0;
    u32 mGameType = 0;
    u32 mGameMode = 0;
    s32 mNum = 0;
    SearchKey mKeys[kKeyCount] = {};
};
static_assert(sizeof(SearchKeyList) == 80);
static_assert(offsetof(SearchKeyList, mKeys) == 16);

// The opaque data a session carries; mDataLength bytes of mBuffer are in use.
struct SessionBinary {
    static constexpr u32 kSize = 256;

    u8 mBuffer[kSize] = {};
    s32 mDataLength = 0;
};
static_assert(sizeof(SessionBinary) == 260);

// One session as the platform describes it.
struct NetSessionInfo {
    SearchKeyList mKeys;
    SessionBinary mBinary;
    s32 mMembers = 0;
    s32 mMemberLimit = 0;
    s32 mPrivateMembers = 0;
    s32 mPrivateLimit = 0;
    s32 mPublicMembers = 0;
    s32 mPublicLimit = 0;
    u32 mNonce = 0;
    u8 mIp[4] = {};
    u16 mPort = 0;
    u8 mPadding[2] = {};
};
static_assert(sizeof(NetSessionInfo) == 376);
static_assert(offsetof(NetSessionInfo, mBinary) == 80);
static_assert(offsetof(NetSessionInfo, mBinary) + offsetof(SessionBinary, mDataLength) == 336);
static_assert(offsetof(NetSessionInfo, mMembers) == 340);
static_assert(offsetof(NetSessionInfo, mPublicLimit) == 360);
static_assert(offsetof(NetSessionInfo, mNonce) == 364);
static_assert(offsetof(NetSessionInfo, mIp) == 368);
static_assert(offsetof(NetSessionInfo, mPort) == 372);

// The results of a search: a description, the host's name and its id for each session found.
struct NetMemberTable {
    static constexpr u32 kEntryCount = 32;
    static constexpr u32 kNameSize = 32;

    struct Entry {
        NetSessionInfo mInfo;
        char mName[kNameSize] = {};
        DvNetUniqueId mId;
    };

    // Nothing for null; count 0, every entry zeroed and its id cleared.
    static void reset(NetMemberTable* table);

    u32 mCount = 0;
    Entry mEntries[kEntryCount];
};

// One filter of a search: a key and how a session's key must compare with it.
struct SearchFilter {
    s32 mTarget = 0;
    s32 mOperator = 0;
    SearchKey mKey;
};
static_assert(sizeof(SearchFilter) == 16);

// What a search asks the driver object for.
struct SearchOption {
    static constexpr u32 kFilterCount = 8;

    u32 mProcIndex = 0;
    u32 mAttribute = 0;
    u32 mGameType = 0;
    u32 mGameMode = 0;
    s32 mNumUsers = 0;
    s32 mNum = 0;
    SearchFilter mFilters[kFilterCount] = {};
};
static_assert(sizeof(SearchOption) == 152);
static_assert(offsetof(SearchOption, mFilters) == 24);

// What a create asks the driver object for: the new session's keys and binary.
struct CreateOption {
    SearchKeyList mKeys;
    SessionBinary mBinary;
};

// One option of a score update: a kind and an 8-byte value that the kind says how to read.
struct ScoreOption {
    u8 mKind = 0;
    u8 mPadding[7] = {};
    u8 mValue[8] = {};
};
static_assert(sizeof(ScoreOption) == 16);
static_assert(offsetof(ScoreOption, mValue) == 8);

// A score for one board; its options lie wherever the one who binds its view puts them.
struct NetScoreUpdate {
    s32 mBoardId = 0;
    DvNetUniqueId mUniqueId;
    s64 mValue = 0;
    s32 mOptionNum = 0;
};

} // namespace nNetwork
