#pragma once

#include "engine/core/classes/object.h"
#include "engine/network/net_records.h"

namespace nNetwork {

// One member slot of a session. Session thread only.
class Member : public DvObject {
    DV_DECLARE_CLASS(Member)
public:
    static constexpr u32 kConfigSize = 64;
    // Bits of mFlags.
    static constexpr u16 kSelf = 1u << 0;
    static constexpr u16 kEntry = 1u << 1;
    static constexpr u16 kMatch = 1u << 2;
    static constexpr u16 kTerminate = 1u << 3;
    static constexpr u16 kMute = 1u << 4;
    static constexpr u16 kVoice = 1u << 5;
    static constexpr u16 kTalking = 1u << 6;
    static constexpr u16 kRestrict = 1u << 7;
    // How long one "Talking" report lasts (ms).
    static constexpr u64 kTalkingMs = 250;
    static constexpr u64 kNotNew = ~u64{0};

    Member();
    ~Member() override = default;
    Member(const Member&) = delete;
    Member& operator=(const Member&) = delete;

    void registerProperties(DvPropertyList* list) override;

    // An empty slot: record cleared, Id and Tag 0, no route, no flags or groups, configuration zero.
    void reset();

    bool isValid() const { return mRecord.mIsValid != 0; }
    bool hasFlag(u16 bit) const { return (mFlags & bit) != 0; }
    void setFlag(u16 bit, bool on);

    // True while set and the network tick is below the talking-until time.
    bool isTalking() const;
    // Setting lasts kTalkingMs from the current tick; clearing ends it at once.
    void setTalking(bool on);
    // True during the network update in which a valid member entered.
    bool isNewbie() const;
    // Setting marks the current tick as the entry; clearing makes the member an old one.
    void setNewbie(bool on);

    u32 group() const { return mGroup; }
    // Keeps the low 16 bits.
    void setGroup(u32 group) { mGroup = static_cast<u16>(group); }

    u32 mId = 0;  // session key: the route's peer key, or this machine's own key
    u32 mTag = 0; // own: the counter of tagged messages; others: the last tag heard from them
    s32 mRouteIndex = -1;
    u16 mFlags = 0;
    u16 mGroup = 0; // the low 8 bits are what destination selectors match
    u64 mTalkingUntil = 0;
    u64 mEntryTime = kNotNew;
    u8 mConfig[kConfigSize] = {}; // 8 entries of 8 bytes
    NetMemberRecord mRecord;

private:
    const char* name() const { return mRecord.mName; }
    template <u16 Bit> bool flagBit() const { return hasFlag(Bit); }
    template <u16 Bit> void setFlagBit(bool on) { setFlag(Bit, on); }
};

} // namespace nNetwork
