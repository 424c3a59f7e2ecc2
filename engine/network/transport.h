#pragma once

#include "engine/core/classes/object.h"
#include "engine/network/block_buffer.h"
#include "engine/network/protocol.h"

class DvNetUniqueId;
class NetPacketReader;
class NetPacketWriter;
struct NetPacketConfig;
struct NetChannelBlock;

namespace nNetwork {

class SessionDatabase;

// What the transport needs of its session beyond what the protocols need: the database, the
// random generator, the own id and framing values, the driver's state and the connection below.
// The session implements it; tests give a fake.
class TransportSession : public ProtocolSession {
public:
    // The session driver's state while the session is being left.
    static constexpr u32 kDriverLeaving = 6;

    virtual SessionDatabase* database() = 0;
    virtual u32 nextRandom() = 0;
    virtual const DvNetUniqueId& selfUniqueId() = 0;
    // Null: the default framing values.
    virtual const NetPacketConfig* packetConfig() = 0;
    virtual u32 driverState() = 0;
    // One datagram to peer `peer` of the endpoint, or to every peer for -1; the result is unused.
    virtual void sendDatagram(s32 peer, const u8* data, u32 size) = 0;
    // Asks the connection to reach route `route` through `via` along the given member path.
    virtual void setForwardList(s32 route, s32 via, u32 cost, const s32* path, u32 count) = 0;
};

// The datagram layer of one session: four channel protocols and eight relay queues turned into
// one broadcast datagram and paced per-route datagrams each frame, and received datagrams handed
// to the protocols or queued for the next hop. Session thread only, except send (route lock).
class Transport : public DvObject {
    DV_DECLARE_CLASS(Transport)
public:
    static constexpr u32 kChannelCount = 4;
    static constexpr u32 kForwardQueueCount = 8;
    static constexpr u32 kRouteCount = 16;
    // A forward queue holding more messages than this takes no further block.
    static constexpr s32 kForwardQueueMessageMax = 17;
    static constexpr u32 kRelayBufferSize = 1024;
    static constexpr u32 kHeaderMin = 16;
    static constexpr u32 kIntervalMaxLimit = 1000;

    // Relayed traffic for one next hop and one source/destination pair: each block is three
    // messages, its header, its first-length data and its second-length data.
    class ForwardQueue : public BlockQueue {
        DV_DECLARE_CLASS(ForwardQueue)
    public:
        static constexpr u32 kSlotCount = 4;
        static constexpr u32 kFree = 0xFFFFFFFFu;

        ForwardQueue() = default;
        void registerProperties(DvPropertyList* list) override;
        void reset();
        bool isFree() const { return mPriority == kFree; }
        bool hasTable() const { return blockMax() != 0; }
        void initTable(BlockPool* pool) { init(pool, kSlotCount, mSlots); }

        s32 mRouteIndex = -1;
        u32 mRouteKey = 0;
        u32 mPriority = kFree;
        u32 mInterval = 0;
        u64 mLastDrain = 0;

    private:
        u8* mSlots[kSlotCount] = {};
    };

    struct ForwardQueueInfo {
        s32 mRouteIndex;
        u32 mRouteKey;
        u32 mInterval;
    };

    Transport();
    // Closes every route and deletes the protocols.
    ~Transport() override;
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    void registerProperties(DvPropertyList* list) override;

    virtual void setSession(TransportSession* session);
    // Takes ownership; a protocol already in the channel is deleted.
    void setProtocol(u32 channel, Protocol* protocol);
    Protocol* protocol(u32 channel) const { return channel < kChannelCount ? mpProtocol[channel] : nullptr; }

    void openRoute(s32 route);
    void closeRoute(s32 route);

    // Channel = options >> 16; the rest goes to that channel's protocol under the route's lock.
    // Whether the route is open and without error once the send is done, read under that lock.
    virtual bool send(const void* data, u32 size, s32 route, u32 options, u32 kind, u32 tag);
    // The same message to each of `count` routes in order, as send route after route, with the
    // channel's work on the message alone done once.
    void sendToRoutes(const void* data, u32 size, const s32* routes, u32 count, u32 options, u32 kind,
                      u32 tag);
    virtual void update();
    // `data` is descrambled in place.
    virtual void receivePacket(u8* data, u32 size, s32 sender);
    // The endpoint's entry: a copy of the datagram goes to receivePacket.
    void onDatagram(s32 sender, const u8* data, u32 size);
    virtual u32 adaptBandwidth(s32 route);

    ForwardQueueInfo forwardQueueInfo(u32 queue) const;
    const ForwardQueue& forwardQueue(u32 queue) const { return mForwardQueue[queue]; }

    // Clamped to 1-1000: the route byte limit divides by 1000 / mIntervalMax.
    void setIntervalMax(u32 ms);

    bool mFastTransfer = false;
    u32 mBandwidthMin = 8192;
    u32 mBandwidthMax = 524288;
    u32 mBandwidthStart = 65536;
    u32 mBandwidthTarget = 16384;
    u32 mIntervalMin = 32;
    u32 mIntervalMax = 512;
    u32 mBroadcastSendSequence = 1;

private:
    struct RankEntry {
        u32 mA;
        u32 mKey;
        s32 mRoute;
        s32 mQueue;
    };
    struct RankTable {
        RankEntry mEntries[kRouteCount];
        void init();
        void insert(u32 a, u32 key, s32 route, s32 queue);
    };

    Route* route(s32 index) const;
    void updateStatistics();
    void sendPacket();
    void sendForwarded(s32 route);
    // Writes channel blocks for route `index` (seen from direct route `direct`); the blocks it wrote.
    u32 writeRouteBlocks(s32 index, NetPacketWriter& writer, u32 limit);
    void fillBlock(NetChannelBlock& block, u32 channel, const Route& target) const;
    bool forwardToPacket(u32 queue, NetPacketWriter& writer);
    // Sets the block's two lengths from what the writer took since beginBlock.
    static void setLengths(NetChannelBlock& block, NetPacketWriter& writer);

    bool receiveBroadcast(NetPacketReader& reader, const NetChannelBlock& block, s32 arrival);
    bool receiveBlock(NetPacketReader& reader, const NetChannelBlock& block, s32 arrival);
    bool relayReceive(NetPacketReader& reader, NetChannelBlock& block, s32 arrival);
    bool relayEnqueue(s32 next, NetChannelBlock& block, NetPacketReader& reader);
    // Moves the block stream past the block's data; false when the datagram is shorter.
    static bool skipBlock(NetPacketReader& reader, const NetChannelBlock& block);
    // The route of the block's source or destination, by id or by key; -1 when none. A route whose
    // cookie is 0 is free and never found.
    s32 sourceRoute(const NetChannelBlock& block, bool skipEstablished) const;
    s32 destinationRoute(const NetChannelBlock& block) const;
    s32 routeById(const u8* id, u32 length, bool skipEstablished) const;
    s32 routeByKey(u32 key) const;
    // The "RouteIndex" of member `index`; -1 outside 0-15.
    s32 memberRoute(u32 index) const;

    TransportSession* mpSession = nullptr;
    Protocol* mpProtocol[kChannelCount] = {};
    ForwardQueue mForwardQueue[kForwardQueueCount];
    u64 mLastUpdate = 0;
};

} // namespace nNetwork
