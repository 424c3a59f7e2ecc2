#pragma once

// Collision nodes: a set of geometry entries with one box around them, the node object with its
// owner, filter words and user data, the collider's node, the group of overlapping nodes, and the
// node test that runs one kind of shape test on every pair of two nodes' entries.

#include "engine/collision/collision_system.h"
#include "engine/collision/geometry_entry.h"
#include "engine/core/containers/array_ex.h"

#include <atomic>

namespace nCollision {

class cCollisionNode;

// The test collideNodes runs on each entry pair.
enum NodeTestKind : u32 {
    kNodeTestOverlap = 0,  // cGeometry::isHit
    kNodeTestContact = 1,  // the boxes, then checkContactGeometry
    kNodeTestPushOut = 2,  // the boxes, then getPushOutXZGeometry
    kNodeTestSweep = 3,    // the boxes, then sweepGeometry with this node's motion
    kNodeTestSweepBoth = 4 // cGeometry::sweepBoth with both nodes' motions
};

struct NodeCollideResult {
    u8 mGroup = 0;     // the group words differ
    u8 mAttribute = 0; // the attribute words share a bit
    u8 mBox = 0;       // the node boxes overlap
    u16 mTests = 0;    // entry-pair tests run
    u16 mHits = 0;
};

// What a caller keeping copies of two nodes' entry boxes knows of the node test of the pair:
// which entry pairs' boxes meet, entry i of the testing node against entry j of the other at bit
// i * 8 + j. Trusted only while the nodes' edit stamps are the ones given, each node having at
// most 8 entries, every one present, active and with a shape, as the copies were taken.
struct EntryPairHint {
    u32 selfStamp;
    u32 otherStamp;
    u64 meets;
};

// The callbacks of collideNodes, called with the context object they were given.
using NodeFilter = bool (*)(DvObject* context, cCollisionNode* self, cCollisionNode* other, void* user);
using GeometryFilter = bool (*)(DvObject* context, cCollisionNode* self, cCollisionNode* other, u32 i, u32 j,
                                void* user);
using NodeHitCallback = void (*)(DvObject* context, cCollisionNode* self, cCollisionNode* other, u32 i, u32 j,
                                 GeomContact* contact, void* user);

// The empty box: (FLT_MAX, -FLT_MAX) on every axis, overlapping nothing.
AabbRecord emptyNodeBox();
// Overlap on x, y and z, touching included; fourth components ignored.
bool boxesOverlap(const AabbRecord& a, const AabbRecord& b);

// A set of geometry entries of the node's edit class, which it owns, and their box.
class cCollisionNode : public cObjectBase {
    DV_DECLARE_CLASS(cCollisionNode)
public:
    cCollisionNode();
    ~cCollisionNode() override;
    cCollisionNode(const cCollisionNode&) = delete;
    cCollisionNode& operator=(const cCollisionNode&) = delete;

    void registerProperties(DvPropertyList* list) override;
    // Refused without an edit class. Reading trusts no entry count beyond the bytes the stream has.
    bool read(StreamReader& reader, DvStream& stream) override;
    bool write(StreamWriter& writer, DvStream& stream) override;
    // When active: every entry's update, then the box around the present entries.
    void update() override;
    void copyFrom(const cObjectBase& source) override { copyNode(source, false, true); }

    virtual void copyNode(const cObjectBase& other, bool keepEditClass, bool copyEntries);
    virtual void clearSetupFlag() { mSetupDone = 0; }
    virtual void runSetup() {}
    // Index of the entry that took the shape, or -1.
    virtual s32 addGeometry(DvGeometry* shape, bool copy);
    virtual s32 setGeometryAt(DvGeometry* shape, u32 index, bool copy);
    virtual s32 insertGeometryAt(DvGeometry* shape, u32 index, bool copy);
    virtual DvGeometry* getGeometryAt(u32 index) const;
    // Compacting moves the later entries down; otherwise the slot is left empty.
    virtual bool removeGeometryAt(u32 index, bool compact);
    virtual void clearGeometry();
    virtual void prepareGeometry(u32) {}

    // Only cGeometry and its subclasses; anything else leaves the node without one.
    void setEditClass(DvDTI* dti);
    DvDTI* getEditClass() const { return mpEditClass; }
    cGeometry* getEntryAt(u32 index) const;
    u32 getEntryCount() const { return mGeometryArray.getLength(); }
    // The box around every present entry after each brought its own up to date; the active flag
    // is not looked at.
    void updateBoundingAABB();
    const AabbRecord& getBoundingAABB() const { return mBoundingAABB; }
    // False when the setup already ran; else true, marking it run when `setFlag`.
    bool isSetupPending(bool setFlag);

    // The node test: filters, then `kind` on every pair of present, active entries whose boxes
    // meet. The attribute and group words are those of node objects (all bits and none otherwise).
    NodeCollideResult collideNodes(cCollisionNode* other, u32 kind, DvObject* context, NodeHitCallback onHit,
                                   NodeFilter nodeFilter, GeometryFilter geometryFilter, void* user);
    // The same test. Without a geometry filter and while the hint holds, the pairs whose boxes
    // meet are taken from it instead of trying every pair: the same pairs in the same order.
    NodeCollideResult collideNodes(cCollisionNode* other, u32 kind, DvObject* context, NodeHitCallback onHit,
                                   NodeFilter nodeFilter, GeometryFilter geometryFilter, void* user,
                                   const EntryPairHint* hint);

    // The words collideNodes compares and the motion its sweeps use; a plain node has none.
    virtual u32 filterGroup() const { return 0xFFFFFFFFu; }
    virtual u32 filterAttribute() const { return 0xFFFFFFFFu; }
    virtual Vector3 nodeMotion() const { return Vector3{}; }

    // Clears the setup flag and runs the setup, as the collider does for every node it registered,
    // without writing a flag already as they leave it: a node at rest keeps its lines shared with
    // the collider's job threads. A class that changes what the two do changes this too.
    virtual void runSetupForPass() {
        if (mSetupDone)
            clearSetupFlag();
        runSetup();
    }
    // Which registration brings the node up to date in the collider's update: a word naming it,
    // kept from pass to pass while the same registration names the node, so that an update of a
    // scene at rest writes nothing to its nodes. The collider reads it and swaps it for its own.
    u64 updateClaim() const { return mUpdateClaim.load(std::memory_order_acquire); }
    bool replaceUpdateClaim(u64& seen, u64 claim) {
        return mUpdateClaim.compare_exchange_strong(seen, claim, std::memory_order_acq_rel,
                                                    std::memory_order_acquire);
    }

    // Moves on with every change made through the node (its entries, their boxes, its box, its
    // active flag): the collider's copy of a passive node, taken in the update step, is trusted only
    // while the stamp it was taken with holds.
    u32 editStamp() const { return mEdits.load(std::memory_order_relaxed); }
    // For a change made to the node's fields or entries directly while a collider pass runs.
    void markEdited() {
        mEdits.fetch_add(1, std::memory_order_relaxed);
        if (sEditWatchers.load(std::memory_order_relaxed) != 0)
            sWatchedEdits.fetch_add(1, std::memory_order_relaxed);
    }
    // While some collider pass tests its lists, every edit of any node is counted here too: a
    // pass that sees the count unmoved knows its copies hold without reading every node's stamp.
    static void watchEdits() { sEditWatchers.fetch_add(1, std::memory_order_seq_cst); }
    static void unwatchEdits() { sEditWatchers.fetch_sub(1, std::memory_order_relaxed); }
    static u32 watchedEdits() { return sWatchedEdits.load(std::memory_order_relaxed); }
    void setActive(bool active) override {
        cObjectBase::setActive(active);
        markEdited();
    }

    DvDTI* mpEditClass = nullptr;
    DvCollisionUtil::DvArrayEx mGeometryArray;
    AabbRecord mBoundingAABB;
    u32 mColor = 0x00FF00FFu;
    u8 mSetupDone = 0;

protected:
    std::atomic<u64> mUpdateClaim{~u64{0}};
    // The entries as the box was last brought up to date; a change moves the stamp.
    u64 mEntryState = 0;
    std::atomic<u32> mEdits{0};
    static std::atomic<u32> sEditWatchers;
    static std::atomic<u32> sWatchedEdits;

    // The node test's filters and box check, its result so far in `result`: false when they end it.
    bool passesNodeChecks(cCollisionNode* other, DvObject* context, NodeHitCallback onHit,
                          NodeFilter nodeFilter, void* user, NodeCollideResult& result);
    // A new entry of the edit class; null without one or without memory.
    cGeometry* newEntry() const;
    // Reads the shared part: the active byte, the entries and the box.
    bool readEntries(StreamReader& reader, DvStream& stream);
};

// A node with an owner, a setup callback, filter words, a motion and user data.
class cCollisionNodeObject : public cCollisionNode {
    DV_DECLARE_CLASS(cCollisionNodeObject)
public:
    using SetupCallback = void (*)(DvObject* owner);

    cCollisionNodeObject();
    ~cCollisionNodeObject() override;

    void registerProperties(DvPropertyList* list) override;
    bool read(StreamReader& reader, DvStream& stream) override;
    bool write(StreamWriter& writer, DvStream& stream) override;
    // The copy borrows every user object the source shares with it: the source keeps ownership.
    void copyFrom(const cObjectBase& source) override;
    void runSetup() override;
    void runSetupForPass() override;
    virtual void registerCallbackProperties(DvPropertyList&) {}

    s32 setGeometryInfo(DvGeometry* shape, u32 attribute, u32 userId, DvObject* userObject, bool copy,
                        bool autoDelete);
    s32 setGeometryInfoAt(DvGeometry* shape, u32 index, u32 attribute, u32 userId, DvObject* userObject,
                          bool copy, bool autoDelete);
    u32 getGeometryAttribute(u32 index) const;
    u32 getGeometryUserId(u32 index) const;
    DvObject* getGeometryUserObject(u32 index) const;
    bool getGeometryAutoDelete(u32 index) const;
    void setUserDataObject(DvObject* object);

    u32 filterGroup() const override { return mGroup; }
    u32 filterAttribute() const override { return mAttribute; }
    Vector3 nodeMotion() const override { return mMotion; }

    DvObject* mpOwner = nullptr;
    SetupCallback mpSetup = nullptr;
    u32 mGroup = 0xFFFFFFFFu;
    u32 mAttribute = 0xFFFFFFFFu;
    Vector3 mMotion{};
    u32 mUserValue = 0;
    DvObject* mpUserDataPtr = nullptr;
    u8 mAutoDelete = 0;

private:
    cGeometryExpansion* expansionAt(u32 index) const;
};

// The overlapping nodes of one area of the collider's broad phase; it does not own them.
class cCollisionNodeGroup : public DvObject {
    DV_DECLARE_CLASS(cCollisionNodeGroup)
public:
    cCollisionNodeGroup();

    void registerProperties(DvPropertyList* list) override;
    void reset();
    // A node whose box misses the area of a group with members is refused; else the area grows.
    bool addNode(cCollisionNode* node);
    // The same, given the node's box: the node itself is not read.
    bool addNode(cCollisionNode* node, const AabbRecord& box);
    // The area rule of addNode: false when the box misses the area of a group with `members`
    // members; else the area takes it in.
    static bool joinArea(AabbRecord& area, u32 members, const AabbRecord& box);
    // Filling a group again in place, as a pass rebuilds its groups: the member at `place`, the
    // places taken in order from 0 (a slot that holds the node already is not written again),
    // then the count and the area. False when the array cannot grow.
    bool placeNode(u32 place, cCollisionNode* node);
    void closeMembers(u32 count, const AabbRecord& area);
    const AabbRecord& getAreaAABB() const { return mAreaAABB; }
    cCollisionNode* getNodeAt(u32 index) const {
        return static_cast<cCollisionNode*>(mGroupNodeArray.getAt(index));
    }
    u32 getNodeCount() const { return mGroupNodeArray.getLength(); }

    AabbRecord mAreaAABB;
    DvArray mGroupNodeArray;
    void* mpTreeLeaf = nullptr;
};

} // namespace nCollision

// The node the collider registers. Its group word is a serial id of its own, so two nodes share a
// group only when one is given.
class sCollision::Node : public nCollision::cCollisionNodeObject {
    DV_DECLARE_CLASS(Node)
public:
    // (owner, kind, this node, other node, contact, id, 0, entry, entry, 0), as the collider hands it.
    using HitCallback = void (*)(DvObject* owner, u32 kind, Node* self, nCollision::cCollisionNode* other,
                                 GeomContact* contact, u32 id, u32 a5, u32 entryA, u32 entryB, u32 a8);

    Node();
    // Entry 0 borrows the shape when one is given.
    Node(DvGeometry* shape, u32 attribute, u32 userId, DvObject* userObject);
    ~Node() override;

    void copyFrom(const cObjectBase& source) override;
    void setOwner(DvObject* owner, HitCallback callback) {
        mpOwner = owner;
        mpHitCallback = callback;
    }
    // Hands (a1, this, a2, a4, a3, a5, a6, a7, a8) to the owner's hit callback when both are set.
    void onHit(u32 a1, nCollision::cCollisionNode* a2, u32 a3, GeomContact* a4, u32 a5, u32 a6, u32 a7,
               u32 a8);

    HitCallback mpHitCallback = nullptr;
};
