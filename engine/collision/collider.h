#pragma once

// The collider: nodes registered by units during a frame, sorted into up to 32 groups by a mask
// and inside a group into node lists by pass, tested once a frame active against passive.
//
// A pass uses list (pass counter mod lists per group) of every group. When the counter moves on, the
// list the next pass takes is emptied (its active records back to the spare arrays), so each list
// holds the registrations of one pass; the list of the pass before stays as it was until the pass
// after next, which is what the immediate tests read.

#include "engine/collision/collision_node.h"
#include "engine/core/containers/dv_array.h"
#include "engine/geometry/dynamic_bvh.h"

#include <cstring>
#include <vector>

// One active registration: the node, the object its callbacks are called on, the callbacks, the
// registrant's id and the node test kind.
class sCollision::ActiveNodeInfo : public DvObject {
    DV_DECLARE_CLASS(ActiveNodeInfo)
public:
    // (user object, kind, active node, other node, contact, id, 0, entry i, entry j, 0).
    using Callback = void (*)(DvObject* user, u32 kind, nCollision::cCollisionNode* node,
                              nCollision::cCollisionNode* other, GeomContact* contact, u32 id, u32 zero,
                              u32 i, u32 j, u32 zero2);
    using NodeFilter = bool (*)(DvObject* user, nCollision::cCollisionNode* node,
                                nCollision::cCollisionNode* other, u32 id);
    using PairFilter = bool (*)(DvObject* user, nCollision::cCollisionNode* node,
                                nCollision::cCollisionNode* other, u32 i, u32 j, u32 id);

    ActiveNodeInfo() = default;

    nCollision::cCollisionNode* mpNode = nullptr;
    DvObject* mpUserObject = nullptr;
    Callback mpCallback = nullptr;
    NodeFilter mpNodeFilter = nullptr;
    PairFilter mpPairFilter = nullptr;
    u32 mId = 0;
    u32 mTestKind = nCollision::kNodeTestContact;
};

// The long-lived registrations' records (no entry point fills them yet).
class sCollision::ColliderActiveNodeInfo : public sCollision::ActiveNodeInfo {
    DV_DECLARE_CLASS(ColliderActiveNodeInfo)
public:
    ColliderActiveNodeInfo() = default;
    u32 mWord = 0;
    s32 mIndex = -1;
    u8 mDynamic = 1;
};

class sCollision::ColliderPassiveNodeInfo : public DvObject {
    DV_DECLARE_CLASS(ColliderPassiveNodeInfo)
public:
    ColliderPassiveNodeInfo() = default;
    u32 mWord = 0;
    s32 mIndex = -1;
    nCollision::cCollisionNode* mpNode = nullptr;
    u8 mDynamic = 1;
    cDynamicBVHCollision::Node* mpLeaf = nullptr;
};

// The registrations of one group for one pass, per thread slot, and the area groups built from its
// passive nodes.
class sCollision::NodeList : public DvObject {
    DV_DECLARE_CLASS(NodeList)
public:
    NodeList();
    ~NodeList() override;
    NodeList(const NodeList&) = delete;
    NodeList& operator=(const NodeList&) = delete;

    // The calling thread's slot only. False when the array cannot grow (nothing registered).
    bool addPassive(nCollision::cCollisionNode* node, u32 slot);
    // A record from the slot's spares or a new one, appended to the slot's active array; null when
    // none can be had. Its fields are as its last use left them: the caller sets every one.
    ActiveNodeInfo* addActive(u32 slot);
    // Empties the per-slot registrations for a new pass; the active records go to the spares.
    void beginPass(u32 pass);
    u32 pass() const { return mPass; }

    // The serial update of the list of the collider's group and the rows it runs. Each node
    // registered for the pass is set up and brought up to date once, by the registration that
    // claims it.
    void update(const Collider& collider, u32 group);
    void updateActiveRow(const Collider& collider, u32 group, u32 slot);
    void computeTotals();
    // A passive node as the update's box jobs left it, the node hot on their thread: the group
    // building and the entry sort beside it read these one after another instead of each node and
    // entry, which the jobs' processors hold.
    struct NodeCopy {
        AabbRecord box;
        nCollision::cCollisionNode* node;
        u32 stamp;
        u32 group; // the filter words, 0 when not testable
        u32 attribute;
        u32 firstEntry; // into NodeCopies::entries: room for the entries below
        u32 entryCount; // the boxes of the entries the node test would try
        u32 testable;   // active, with entries
    };
    static_assert(sizeof(NodeCopy) == 64, "one line, no padding");
    struct NodeCopies {
        std::vector<NodeCopy> nodes;
        std::vector<AabbRecord> entries;
    };
    // From the copies when given, each registration's being mRegCopy's entry; else from the nodes.
    void buildGroups(const NodeCopies* copies = nullptr);
    // The passive entries' boxes by x, for the test step: after buildGroups from its copies, or
    // beside it from the registrations (their copies when given).
    void sortEntries(bool fromMembers, const NodeCopies* copies = nullptr);
    // After both: the sorted entries name their members.
    void finishGroups();
    // Whether every passive registration is as the last building of the groups and the entry
    // order in the update saw it (the same node with the same stamp, filter words and testability,
    // in the same order, built the same way): what was built then holds. Notes what it sees for
    // the next pass; a list found changed counts as not built until markBuilt.
    bool unchangedSinceBuilt(const NodeCopies* copies);
    // Its steps: the way of building checked (and the record sized) first, then one
    // registration's node at a time; false when the node differs from what was built.
    bool beginBuiltCheck(const NodeCopies* copies);
    bool noteBuilt(u32 registration, const nCollision::cCollisionNode* node);
    void markBuilt() { mBuiltValid = true; }
    // Any building outside the update's own leaves the list not built. Read only while the
    // update's jobs build beside each other: they find it cleared already.
    void forgetBuilt() {
        if (mBuiltValid)
            mBuiltValid = false;
    }
    void runLongLivedSteps();

    // The test step: serial, or in jobs of about equal size when the pass has enough work.
    void testAll(bool parallel, Collider& collider);
    // One record against the passive side; true when any pair had a contact.
    bool testActive(ActiveNodeInfo& record);
    // What one run of the test step keeps between its records.
    struct TestScratch;
    // The records [begin, end) of the test step against the passive side.
    void testRecords(u32 begin, u32 end, TestScratch& scratch);
    // In jobs only with at least `leastRecords` records.
    void notifyAll(bool parallel, u32 leastRecords);
    void notifyRange(u32 begin, u32 end);

    void clear();
    void reserve(u32 passiveCapacity, u32 activeCapacity);

    u32 activeCount() const { return mActiveTotal + mLongLivedActive.getLength(); }
    // The passive registrations of the slots' arrays as they are now.
    u32 passiveCount() const {
        u32 n = 0;
        for (const DvArray& row : mPassive)
            n += row.getLength();
        return n;
    }
    u32 groupCount() const { return mGroupsInUse.getLength(); }
    nCollision::cCollisionNodeGroup* groupAt(u32 i) const {
        return static_cast<nCollision::cCollisionNodeGroup*>(mGroupsInUse.getAt(i));
    }

    u8 mActive = 1;
    u32 mIndex = 0;
    u8 mUseTree = 0;
    u8 mTreeHint = 0;
    DvArray mPassive[kSlotCount];
    DvArray mActiveRecords[kSlotCount];
    DvArray mSpareActive[kSlotCount];
    DvArray mGroupsInUse;
    DvArray mSpareGroups;
    u32 mPassiveTotal = 0;
    u32 mActiveTotal = 0;
    cDynamicBVHCollision mGroupTree;
    DvArray mLongLivedActiveRequests[kSlotCount];
    DvArray mLongLivedPassiveRequests[kSlotCount];
    DvArray mLongLivedActiveRemovals[kSlotCount];
    DvArray mLongLivedPassiveRemovals[kSlotCount];
    DvArray mLongLivedActive;
    DvArray mLongLivedPassive;
    cDynamicBVHCollision mLongLivedPassiveTree;
    // The test looks through the sorted entries from this many members a group on average; with
    // fewer, the groups' areas dismiss most members and it walks the groups.
    u32 mLeastSweptGroupSize = 8;
    // Whether the last test step ran in jobs.
    bool mTestInJobs = false;
    // Each passive registration's copy, in slot order, when the update ran in jobs.
    std::vector<u32> mRegCopy;

private:
    // A passive node as the groups were built: what the node test would read of it, so that a
    // pair with nothing to test is passed over without calling into either node. Trusted while
    // the node's edit stamp is the one taken with it.
    struct Member {
        nCollision::cCollisionNode* node;
        AabbRecord box;
        u32 stamp;
        u32 area; // the index of its group
        u32 group;
        u32 attribute;
        u32 firstEntry; // into mEntryBoxes: the boxes of the entries the node test would try
        u32 entryCount;
        bool testable; // active, with entries
        bool trusted;  // its entries were sorted as they were copied

        bool sameAs(const Member& o) const {
            return node == o.node && std::memcmp(&box, &o.box, sizeof box) == 0 && stamp == o.stamp &&
                   area == o.area && group == o.group && attribute == o.attribute &&
                   firstEntry == o.firstEntry && entryCount == o.entryCount && testable == o.testable &&
                   trusted == o.trusted;
        }
    };
    static constexpr u32 kNoMember = ~0u;
    struct ActiveSide;
    struct Visit;
    // `builtBoxes`: the passive boxes as the groups were built, else the nodes' present ones.
    bool testAgainstGroups(ActiveNodeInfo& record, const u32* groups, u32 count, bool builtBoxes);
    // The members of the listed groups from member `from` on, in order.
    void visitMembers(Visit& visit, const u32* groups, u32 count, u32 from, bool builtBoxes);
    void visitLongLived(Visit& visit);
    // The record against the members its entries' boxes meet, found in the sorted entry boxes.
    bool testSwept(ActiveNodeInfo& record, TestScratch& scratch);
    // The members whose node has moved on since the groups were built.
    void findStale(std::vector<u32>& out) const;
    u32 sliceOf(f64 x) const;
    // Sorts the boxes `each` hands out with their owners, (box, owner) in a stable order each time
    // it is called, into the slices and the wide entries.
    template <class Each> void sortBoxes(std::vector<u32>& sortedOwners, Each each);
    bool testThroughTree(ActiveNodeInfo& record);
    // The next group of the pass, `taken` counting them: the one built in its place the pass
    // before, a spare or a new one.
    nCollision::cCollisionNodeGroup* takeGroup(u32& taken);
    // The groups' members and their entry boxes, after the groups are built: from the copies, or
    // from the nodes.
    void copyMembers(const NodeCopies& copies);
    void copyMembers();
    // Sorts the groups' areas by their x minimum, so a box is tried against the groups of a window
    // of that order instead of every group.
    void indexGroups();
    // Indices of the groups whose area overlaps the box, in group order.
    void overlappingGroups(const AabbRecord& box, std::vector<u32>& out) const;
    u32 mPass = 0;
    struct IndexedArea {
        f32 minX;
        u32 group;
    };
    std::vector<IndexedArea> mAreaOrder;
    std::vector<IndexedArea> mAreaScratch;
    std::vector<AabbRecord> mAreaBoxes; // in mAreaOrder's order
    std::vector<u32> mOddAreas;         // empty, inverted or NaN on x: tried every time
    std::vector<AabbRecord> mAreaByGroup;
    f64 mWidestArea = 0.0;
    // The groups' nodes one after another, group g from mGroupStart[g] to mGroupStart[g + 1].
    std::vector<Member> mMembers;
    std::vector<AabbRecord> mEntryBoxes;
    u32 mEntryBoxCount = 0; // those in use, from the front
    std::vector<u32> mGroupStart;
    // The testable members' entry boxes by their x minimum, with the member of each; those wider
    // than the window allows are tried against every box.
    struct SortedEntry {
        AabbRecord box;
        u32 member;
    };
    std::vector<u32> mSortedMembers;       // the members of the sorted entries
    std::vector<u32> mSortedRegistrations; // their registrations, when sorted beside the groups
    std::vector<f32> mSortedAxes;          // their minima x, y, z, then maxima, each mSortedStride long
    size_t mSortedStride = 0;
    std::vector<u32> mSliceStart; // slice k from mSliceStart[k] to mSliceStart[k + 1]
    f64 mSliceLow = 0.0, mSliceHigh = 0.0, mSliceScale = 0.0;
    u32 mSliceCount = 1;
    std::vector<SortedEntry> mWideEntries;
    f64 mEntryWidth = 0.0;
    std::vector<u32> mSortOrder;
    // For each passive registration in slot order: its group and its place there as the groups
    // were built, its member once they are finished, and its node's stamp as its entries were
    // sorted.
    std::vector<u32> mRegGroup, mRegPlace, mRegMember, mRegStamp;
    bool mEntriesOfMembers = true;
    bool mSwept = false;
    // Each passive registration as the groups and the entry order were last built in the update,
    // and how they were built.
    struct Built {
        nCollision::cCollisionNode* node;
        u32 stamp;
        u32 group;
        u32 attribute;
        u32 testable;
        bool operator==(const Built&) const = default;
    };
    std::vector<Built> mBuilt;
    u64 mBuiltForm = 0;
    bool mBuiltValid = false;
    std::vector<AabbRecord> mUnsortedBoxes; // the registrations' entry boxes, beside the groups
    std::vector<u32> mEntryOwners;          // the member (or registration) of each box sorted
    std::vector<ActiveNodeInfo*> mRecords;
    std::vector<u32> mStaleAtStart;
    u32 mEditsAtStart = 0;
};

class sCollision::Collider : public DvObject {
    DV_DECLARE_CLASS(Collider)
public:
    enum CallbackKind : u32 {
        kContact = 0,     // a contact of an entry pair
        kPassiveHit = 1,  // to the passive node's owner
        kTested = 2,      // an active node was tested and had contacts
        kPassEnd = 3,     // the end of the pass, for every active registration
        kPassiveNode = 4, // an active node met one passive node of a group (no tree)
    };
    static constexpr u32 kMaxGroups = 32;

    // The groups' lists of node lists, indexed by pass.
    class cNodeListArray : public DvArray {
        DV_DECLARE_CLASS(cNodeListArray)
    public:
        cNodeListArray() { setAutoDelete(true); }
        NodeList* listAt(u32 i) const { return static_cast<NodeList*>(getAt(i)); }
    };

    Collider();
    ~Collider() override;
    Collider(const Collider&) = delete;
    Collider& operator=(const Collider&) = delete;

    // Any thread, during the frame.
    void registerPassive(nCollision::cCollisionNode* node, u32 groupMask);
    void registerActive(nCollision::cCollisionNode* node, u32 groupMask, DvObject* user,
                        ActiveNodeInfo::Callback callback, u32 id, u32 testKind);
    void registerActiveEx(nCollision::cCollisionNode* node, u32 groupMask, DvObject* user,
                          ActiveNodeInfo::Callback callback, ActiveNodeInfo::NodeFilter nodeFilter,
                          ActiveNodeInfo::PairFilter pairFilter, u32 id, u32 testKind);
    // Tests the node against the passive nodes of the previous pass (list index = pass counter - 1);
    // any other index does nothing.
    void testNodeNow(nCollision::cCollisionNode* node, u32 groupMask, s32 listIndex, DvObject* user,
                     ActiveNodeInfo::Callback callback, ActiveNodeInfo::NodeFilter nodeFilter,
                     ActiveNodeInfo::PairFilter pairFilter, u32 id, u32 testKind);
    void testNode(nCollision::cCollisionNode* node, u32 groupMask, s32 listIndex, DvObject* user,
                  ActiveNodeInfo::Callback callback, u32 id, u32 testKind);

    // Game main thread.
    void initGroups(u32 count);
    void setGroupCount(u32 count);
    void setListCount(u32 n);
    void reserveLists(u32 groupMask, u32 passiveCapacity, u32 activeCapacity);
    void clearLists();
    // Clears every list's tree hint and opens the collider.
    void resetFlags();
    void runPass();

    // A registration as the update's jobs take it.
    struct Registration {
        nCollision::cCollisionNode* node;
        u32 copy; // the passive registration's copy, or kNoCopy
        u64 code; // registrationCode
    };
    static constexpr u32 kNoCopy = ~0u;
    // The registration at `index` of a slot's passive or active array in the group's current
    // list, as a node's update claim names it.
    static u64 registrationCode(u32 group, bool active, u32 slot, u32 index) {
        return static_cast<u64>(group) << 40 | static_cast<u64>(active) << 39 | static_cast<u64>(slot) << 32 |
               index;
    }
    // The node the code's registration names this pass, if any.
    nCollision::cCollisionNode* registeredAt(u64 code) const;
    // Whether the code's registration brings the node up to date this pass: true for one of the
    // registrations of the node in the pass, the one the node's claim names when it still names
    // the node, else the first that takes the claim over. Any thread, during the update.
    bool claimUpdate(nCollision::cCollisionNode& node, u64 code) const;

    // The list this pass uses in group g; null when the group or its lists are missing.
    NodeList* currentList(u32 group) const;
    NodeList* listForPass(u32 group, u32 pass) const;
    u32 groupCount() const { return mGroups.getLength(); }
    u32 passCounter() const { return mPassCounter; }
    // The list of each group this pass registers into and tests: pass counter mod lists per group.
    u32 currentListIndex() const { return mListsPerGroup != 0 ? mPassCounter % mListsPerGroup : 0; }
    bool isParallelUpdate() const { return mParallelUpdate != 0; }
    bool isParallelTest() const { return mParallelTest != 0; }
    void setParallel(bool on) { mParallelUpdate = mParallelTest = mParallelSpare = on ? 1 : 0; }

    DvArray mGroups;
    u32 mPassCounter = 0;
    u32 mListsPerGroup = 2;
    u32 mCurrentGroupBit = 1;
    u32 mPassiveCapacity = 0;
    u32 mActiveCapacity = 0;
    // The least work a step of a pass hands to jobs with the parallel flags set: below it a batch
    // costs more than it saves, and the step runs on the caller. Registrations in the current
    // lists for the update, records times the passive nodes of a group on average (and a record's
    // own part) for the test, records for the notifications. The update's jobs write nothing to a
    // node at rest, and share 1,280 registrations in about a third of the caller's time.
    u32 mParallelUpdateNodes = 512;
    // With fewer, the update still runs in jobs when the lists' last test step did: the jobs keep
    // the threads running into the test, which they join at once instead of waking up for it.
    u32 mParallelUpdateBeforeTest = 256;
    u64 mParallelTestWork = 2048;
    u32 mParallelNotifyRecords = 1024;
    // Handed to the lists at every update.
    u32 mLeastSweptGroupSize = 8;
    u8 mParallelUpdate = 0;
    u8 mParallelTest = 0;
    u8 mParallelSpare = 0;
    u8 mClosed = 0;

private:
    cNodeListArray* groupAt(u32 g) const { return static_cast<cNodeListArray*>(mGroups.getAt(g)); }
    NodeList* registrationList(u32 group);
    // The bits of the groups there are.
    u32 groupBits() const { return groupCount() >= 32 ? ~0u : (1u << groupCount()) - 1; }
    // Registrations read the lists of the pass from here; taken again whenever they change.
    void cacheCurrentLists();
    NodeList* mCurrentLists[kMaxGroups] = {};
    void updateLists();
    void testLists();
    void notifyLists();
    // The registrations the jobs of the update set up and bring up to date, each list's passive
    // ones, then its active ones.
    std::vector<Registration> mRegistrations;
    std::vector<u32> mUpdatedGroups; // the group of each list the update takes
    // Each passive registration's copy, as its job left it, and the entries it has room for.
    NodeList::NodeCopies mCopies;
    std::vector<u32> mEntryRoom;
    // The lists whose groups and entry order the update's jobs build again this pass.
    std::vector<NodeList*> mBuiltLists;
    void beginPassEverywhere();
};
