#pragma once

#include "engine/network/remote_call.h"

// The session layer's own messages. Each writes and reads its payload itself; the readers refuse
// a short payload and counts past their arrays. Fields not covered by the payload stay at their
// construction values.

namespace nNetwork {

inline constexpr u32 kSystemMemberMax = 16; // member indices 0-15
inline constexpr u32 kUniqueIdBytes = 64;   // the data of a DvNetUniqueId
inline constexpr u32 kConfigBlockBytes = 64;

// The sender starts a direct connection attempt for the route it is sent on. No payload.
class RpcNetSystem_TryConnect : public cRemoteCall {
    DV_DECLARE_CLASS(RpcNetSystem_TryConnect)
public:
    bool serialize(DvStream* stream) override;
    bool deserialize(DvStream* stream) override;
};

// Accepts a route key: the route is established. No payload.
class RpcNetSystem_RouteKeyAck : public cRemoteCall {
    DV_DECLARE_CLASS(RpcNetSystem_RouteKeyAck)
public:
    bool serialize(DvStream* stream) override;
    bool deserialize(DvStream* stream) override;
};

// The sender leaves the session. No payload.
class RpcNetSystem_Leave : public cRemoteCall {
    DV_DECLARE_CLASS(RpcNetSystem_Leave)
public:
    bool serialize(DvStream* stream) override;
    bool deserialize(DvStream* stream) override;
};

// Asks a connected peer whether it can relay to mTarget.
class RpcNetSystem_ReqDetour : public cRemoteCall {
    DV_DECLARE_CLASS(RpcNetSystem_ReqDetour)
public:
    bool serialize(DvStream* stream) override;
    bool deserialize(DvStream* stream) override;

    u8 mTarget[kUniqueIdBytes] = {};
};

// The relay path to mTarget: the answering peer first, then its own path. mHopNum 0: no route.
class RpcNetSystem_AnsDetour : public cRemoteCall {
    DV_DECLARE_CLASS(RpcNetSystem_AnsDetour)
public:
    static constexpr u32 kHopMax = 16;

    // False (nothing written) for more than kHopMax hops.
    bool serialize(DvStream* stream) override;
    bool deserialize(DvStream* stream) override;

    u32 mHopNum = 0;
    s32 mHops[kHopMax] = {}; // member indices; travel as signed bytes
    u32 mPathCost = 0;
    u8 mTarget[kUniqueIdBytes] = {};
};

// The first message on a new route: the sender's session key and configuration block.
class RpcNetSystem_RouteKey : public cRemoteCall {
    DV_DECLARE_CLASS(RpcNetSystem_RouteKey)
public:
    bool serialize(DvStream* stream) override;
    bool deserialize(DvStream* stream) override;

    u32 mSessionKey = 0;
    u8 mConfigBlock[kConfigBlockBytes] = {};
};

// The sender's link state: per member the hops (0 = no usable route), third-quartile round trip
// and path cost of its route; then the relay flows it forwards.
class RpcNetSystem_LinkState : public cRemoteCall {
    DV_DECLARE_CLASS(RpcNetSystem_LinkState)
public:
    static constexpr u32 kRelayMax = 16;

    // False (nothing written) for more than kRelayMax relays.
    bool serialize(DvStream* stream) override;
    bool deserialize(DvStream* stream) override;

    u32 mLinkHops[kSystemMemberMax] = {}; // travel as one byte each
    u32 mLinkRtt[kSystemMemberMax] = {};  // ms
    u32 mLinkCost[kSystemMemberMax] = {};
    u32 mRelayNum = 0;
    u32 mRelayKey[kRelayMax] = {};
    u32 mRelayCost[kRelayMax] = {};
};

// An opaque block of up to 1024 bytes. Registered so that peers agree on its id; nothing in the
// session layer sends it, and the receivers ignore it.
class RpcNetSystem_Core : public cRemoteCall {
    DV_DECLARE_CLASS(RpcNetSystem_Core)
public:
    static constexpr u32 kPayloadMax = 1024;

    // False (nothing written) for a size above kPayloadMax.
    bool serialize(DvStream* stream) override;
    bool deserialize(DvStream* stream) override;

    u8 mPayload[kPayloadMax] = {};
    u32 mPayloadSize = 0;
};

// The sender's measured receive loss on the route, 0..1, once a second. Travels as a byte of
// loss x 255: out-of-range values (and NaN) are clamped into 0..1 first.
class RpcNetSystem_HealthCheck : public cRemoteCall {
    DV_DECLARE_CLASS(RpcNetSystem_HealthCheck)
public:
    bool serialize(DvStream* stream) override;
    bool deserialize(DvStream* stream) override;

    f32 mLossRate = 0.0f;
};

// The sender's entry flag.
class RpcNetSystem_Entry : public cRemoteCall {
    DV_DECLARE_CLASS(RpcNetSystem_Entry)
public:
    bool serialize(DvStream* stream) override;
    bool deserialize(DvStream* stream) override;

    bool mIsEntry = false;
};

// Match start: which members take part (bit i = member i; the low 16 bits travel).
class RpcNetSystem_Match : public cRemoteCall {
    DV_DECLARE_CLASS(RpcNetSystem_Match)
public:
    bool serialize(DvStream* stream) override;
    bool deserialize(DvStream* stream) override;

    bool mIsMatch = false;
    u64 mMembers = 0;
};

// Match end: which members were in the match.
class RpcNetSystem_Terminate : public cRemoteCall {
    DV_DECLARE_CLASS(RpcNetSystem_Terminate)
public:
    bool serialize(DvStream* stream) override;
    bool deserialize(DvStream* stream) override;

    bool mIsTerminate = false;
    u64 mMembers = 0;
};

// A sparse update of the sender's configuration block: entry k (bytes 8k to 8k + 7) is present
// when bit k of mConfigMask is set. Absent entries are neither sent nor read.
class RpcNetSystem_Config : public cRemoteCall {
    DV_DECLARE_CLASS(RpcNetSystem_Config)
public:
    static constexpr u32 kEntryCount = 8;
    static constexpr u32 kEntryBytes = 8;

    bool serialize(DvStream* stream) override;
    bool deserialize(DvStream* stream) override;

    // Marks entry k present with the block's bytes 8k to 8k + 7.
    void setEntry(u32 k, const u8* block);
    // Copies the present entries into the receiver's copy of the sender's block; the rest stays.
    void applyTo(u8* block) const;

    u8 mConfigMask = 0;
    u8 mConfigEntry[kEntryCount][kEntryBytes] = {};
};

} // namespace nNetwork
