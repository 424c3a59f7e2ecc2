#pragma once

#include "engine/core/containers/dv_map.h"
#include "engine/core/text/dv_string.h"
#include "engine/network/session_listener.h"

#include <vector>

class DvStream;

namespace nNetwork {

class Session;

// Named records shared among the members of session 0: each has at most one owning member at a
// time; members ask the holder for ownership, write new contents and receive pushed contents.
// This member answers the record messages it receives (the holder's side) and pushes the records
// placed on it. Main thread.
namespace nSharedMemory2 {

class Object;

// One placement node: the member index it stands for.
class CNode : public DvObject {
    DV_DECLARE_CLASS(CNode)
public:
    CNode() = default;
    explicit CNode(s32 id) : mId(id) {}

    s32 mId = 0;
};

// A shared record. Users derive the contents' writer and reader.
class CRecord : public DvObject {
    DV_DECLARE_CLASS(CRecord)
public:
    CRecord() = default;
    ~CRecord() override = default;

    virtual void write(DvStream& stream) { (void)stream; }
    virtual void read(DvStream& stream) { (void)stream; }

    CNode* mpNode = nullptr; // the node it is placed on; set by whoever places records
    DvString mName;          // also its key among the records
    s32 mOwner = -1;         // member index of the owner; -1 = none
    bool mIsSequenced = true;
};

// The placement ring: virtual nodes keyed by the CRC-32 of their names, in ascending key order.
// A name belongs to the first virtual node at or after its hash, wrapping. Owns its nodes.
class CConsistentHash : public DvObject {
    DV_DECLARE_CLASS(CConsistentHash)
public:
    CConsistentHash() = default;
    ~CConsistentHash() override;

    void init(u32 virtualNodes);
    bool isInitialised() const { return mIsInitialised; }
    u32 virtualNodeNum() const { return mVirtualNodeNum; }

    // Takes the node and puts its virtual nodes on the ring; false (the node deleted) when one of
    // its names is already there or the ring is full.
    bool addNode(CNode* node);
    // The node `name` is placed on; null on an empty ring.
    CNode* findNode(const DvString& name) const;
    // Every node's virtual nodes off the ring, the nodes deleted, the ring emptied.
    void clear();
    // clear(), and a later init() sets the ring up again.
    void release();

    // The name of node `id`'s virtual node `index`.
    static DvString virtualNodeName(s32 id, u32 index);

private:
    DvMap mRing;
    u32 mVirtualNodeNum = 0;
    bool mIsInitialised = false;
};

// The record messages' callback target: its kind, and whether it is bound to session 0.
class CProtocol : public DvObject {
    DV_DECLARE_CLASS(CProtocol)
public:
    CProtocol() = default;
    CProtocol(Object* owner, u32 kind) : mpOwner(owner), mKind(kind) {}

    // The delivery of session 0's callback for the kind.
    void receive(s32 sender, const u8* data, u32 size);

    Object* mpOwner = nullptr;
    u32 mKind = 0;
    bool mIsBound = false;
};

// What a requester hears back: a grant or a refusal of the request value it chose.
class SharedRecordHandler {
public:
    virtual ~SharedRecordHandler() = default;
    virtual void granted(u32 value) = 0;
    virtual void refused(u32 value) = 0;
};

// Message types.
enum class RecordMessage : u8 {
    Acquire = 0,
    Release = 1,
    Ignored = 2,
    Write = 3,
    Push = 4,
    Granted = 5,
    Refused = 6,
};

inline constexpr u32 kRecordNameMax = 15;
inline constexpr u32 kRecordMessageBytes = 4096;
inline constexpr u32 kVirtualNodesPerNode = 50;
// A member's waiting acquires beyond this are dropped: no member fills the list for all.
inline constexpr u32 kPendingPerMember = 8;
inline constexpr u8 kForceTakeOver = 2;

// The shared records of one type (0 or 1) of session 0.
class Object : public DvObject {
    DV_DECLARE_CLASS(Object)
public:
    // Registers with session 0; without one it stays unregistered and never opens.
    Object();
    ~Object() override;

    void registerProperties(DvPropertyList* list) override;

    // False when already open or without session 0.
    bool open(s32 type);
    void close();

    // The record is the caller's and must outlive its place here; false when the name is taken.
    bool addRecord(CRecord* record);
    void removeRecord(const DvString& name);
    CRecord* findRecord(const DvString& name) const;

    void setHandler(SharedRecordHandler* handler) { mpHandler = handler; }
    CConsistentHash& hash() { return mHash; }

    // A push of the record to `destination`, only when the record is placed on this member.
    void sendRecord(s32 destination, const DvString& name, CRecord* record);
    // Session 0's send with the protocol's kind; false when unbound. Every message this member
    // sends goes through here.
    virtual bool send(const void* data, u32 size, s32 destination, bool sequenced);
    // A record message from member `sender`.
    void receive(s32 sender, const u8* data, u32 size);
    // Grants waiting acquires whose record is free, in arrival order.
    void processPending();

    bool isRegistered() const { return mpSession != nullptr; }
    // What session 0 tells these records.
    SessionListener& listener() { return mListener; }
    u32 pendingCount() const { return static_cast<u32>(mPending.size()); }

    bool mInit = false;
    s32 mType = 0;

private:
    class Listener final : public SessionListener {
    public:
        explicit Listener(Object& owner) : mOwner(owner) {}
        void onMemberLeave(s32 member, const NetMemberRecord* record) override;
        void onHostChange(s32 member, u32 value) override;

    private:
        Object& mOwner;
    };
    struct Pending {
        DvString mName;
        s32 mMember;
        u32 mValue;
    };

    void answer(RecordMessage type, u32 value, const DvString& name, s32 to, bool sequenced);
    void acquire(s32 sender, u32 value, const DvString& name, u8 force);
    void write(s32 sender, u32 value, const DvString& name, u8 force, DvStream& rest);
    void memberLeft(s32 member);
    u32 pendingOf(s32 member) const;
    s32 hostIndex() const;
    s32 selfIndex() const;

    CConsistentHash mHash;
    Listener mListener{*this};
    CProtocol* mpProtocol = nullptr;
    SharedRecordHandler* mpHandler = nullptr;
    DvMap mRecords;
    std::vector<Pending> mPending;
    Session* mpSession = nullptr; // session 0 as it was when this registered
};

} // namespace nSharedMemory2
} // namespace nNetwork
