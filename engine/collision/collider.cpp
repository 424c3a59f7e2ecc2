#include "engine/collision/collider.h"

#include "engine/app/shell/main_services.h"
#include "engine/collision/box_lanes.h"
#include "engine/geometry/collision_work_slot.h"
#include "engine/geometry/geom_contact.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

DV_DEFINE_CLASS(sCollision::ActiveNodeInfo)
DV_DEFINE_CLASS(sCollision::ColliderActiveNodeInfo)
DV_DEFINE_CLASS(sCollision::ColliderPassiveNodeInfo)
DV_DEFINE_CLASS(sCollision::NodeList)
DV_DEFINE_CLASS(sCollision::Collider::cNodeListArray)
DV_DEFINE_CLASS(sCollision::Collider)

using nCollision::cCollisionNode;
using nCollision::cCollisionNodeGroup;

namespace {

constexpr u32 kSlots = sCollision::kSlotCount;

// Takes the item out of the array without deleting it; false when it is not there.
bool takeOut(DvArray& array, DvObject* item) {
    for (u32 i = 0; i < array.getLength(); ++i) {
        if (array.getAt(i) == item) {
            array.setAt(nullptr, i);
            array.removeAt(i);
            return true;
        }
    }
    return false;
}

template <class T> T* itemAt(const DvArray& array, u32 i) {
    return static_cast<T*>(array.getAt(i));
}

// Grows a full array by its usual step; the index, or false when it cannot grow.
bool append(DvArray& array, DvObject* item) {
    return array.push(item) != DvArray::kNoIndex;
}

void reserveAtLeast(DvArray& array, u32 capacity) {
    if (array.getCapacity() < capacity)
        array.reserve(capacity);
}

// Stores the value only where it differs bit for bit: what a pass finds as the pass before left it
// is not written again, and its lines stay shared with the job threads that read them.
template <class T> void keep(T& place, const T& value) {
    static_assert(std::is_trivially_copyable_v<T> && std::has_unique_object_representations_v<T>);
    if (std::memcmp(&place, &value, sizeof(T)) != 0)
        place = value;
}

void keep(f32& place, f32 value) {
    if (std::memcmp(&place, &value, sizeof value) != 0)
        place = value;
}

void keep(AabbRecord& place, const AabbRecord& value) {
    if (std::memcmp(&place, &value, sizeof value) != 0)
        place = value;
}

// The fewest registrations one update job brings up to date.
constexpr u32 kLeastUpdateRun = 64;

// A record's own part of the test step, in passive nodes met.
constexpr u64 kRecordWork = 8;

// A job of the update: the registrations [begin, end), or one of a list's steps.
struct ListJob {
    enum Kind : u8 { kRegistrations, kGroups, kEntries, kLongLived };
    sCollision::NodeList* list;
    const sCollision::Collider::Registration* registrations;
    u32 begin;
    u32 end;
    Kind kind;
    sCollision::NodeList::NodeCopies* copies;
    const u32* entryRoom;
    const sCollision::Collider* collider;
    // What the registrations' job leaves for the caller: a copy that needed more entry room
    // than it had, and the passive registrations of nodes another registration claimed, which
    // are copied once the claimant's job brought the node up to date.
    bool shortOfRoom = false;
    std::vector<u32> late;
};

// Queues the jobs (serially on the caller when the table is full) and runs the batch; a batch of
// one job runs on the caller, which spares the job threads' hand-out for nothing.
template <class Run> void runBatch(std::vector<ListJob>& jobs, Run) {
    static_assert(std::is_empty_v<Run>, "a plain function");
    JobFunction function = [](void* object, void*) { Run{}(*static_cast<ListJob*>(object)); };
    if (jobs.size() == 1) {
        function(&jobs.front(), nullptr);
        return;
    }
    if (jobs.empty())
        return;
    MainServices& main = mainServices();
    for (ListJob& job : jobs)
        if (main.addJob(&job, function) == MainServices::kJobRefused)
            function(&job, nullptr);
    main.runJobs(0);
}

// boxesOverlap in one branch, the three axes' six comparisons at once: about half the boxes a
// record looks at meet it, which no branch predictor guesses. A NaN meets nothing, as there.
using namespace box_lanes;

// Bit i set when lane i of the mask is.
u32 laneBits(LaneMask mask) {
#if defined(__SSE__)
    return static_cast<u32>(__builtin_ia32_movmskps(reinterpret_cast<Lanes>(mask)));
#else
    return (mask[0] & 1u) | (mask[1] & 2u) | (mask[2] & 4u) | (mask[3] & 8u);
#endif
}

bool meets(const AabbRecord& a, const AabbRecord& b) {
    LaneMask ok = (lanesOf(a.minpos) <= lanesOf(b.maxpos)) & (lanesOf(b.minpos) <= lanesOf(a.maxpos));
    ok[3] = -1; // the fourth components are not looked at
    u64 halves[2];
    std::memcpy(halves, &ok, sizeof halves);
    return (halves[0] & halves[1]) == ~u64{0};
}

// Entry i of the node (i below its count), read from the array's buffer as the node test reads it.
const nCollision::cGeometry* entryOf(const cCollisionNode& node, u32 i) {
    return static_cast<const nCollision::cGeometry*>(node.mGeometryArray.getBuffer()[i]);
}

bool triedByNodeTest(const nCollision::cGeometry* entry) {
    return entry && entry->isActive() && entry->mpGeometry;
}

// The entry room a copy of the node needs.
u32 entriesToCopy(const cCollisionNode& node) {
    u32 n = 0;
    if (node.getEntryCount() != 0 && node.isActive())
        for (u32 j = 0; j < node.getEntryCount(); ++j)
            n += triedByNodeTest(entryOf(node, j)) ? 1 : 0;
    return n;
}

// The node as the group building and the entry sort read it, into its copy and the `room`
// entries from the copy's first entry on; what did not change is not written again. False, with
// the copy left as it was, when the entries need more room.
bool copyNode(const cCollisionNode& node, sCollision::NodeList::NodeCopy& copy, AabbRecord* entries,
              u32 room) {
    sCollision::NodeList::NodeCopy value{};
    value.box = node.getBoundingAABB();
    value.node = const_cast<cCollisionNode*>(&node);
    value.stamp = node.editStamp();
    value.firstEntry = copy.firstEntry;
    value.testable = node.getEntryCount() != 0 && node.isActive();
    if (value.testable) {
        value.group = node.filterGroup();
        value.attribute = node.filterAttribute();
        AabbRecord* out = entries + copy.firstEntry;
        for (u32 j = 0; j < node.getEntryCount(); ++j)
            if (const nCollision::cGeometry* entry = entryOf(node, j); triedByNodeTest(entry)) {
                if (value.entryCount == room)
                    return false;
                keep(out[value.entryCount++], entry->mGeometryAABB);
            }
    }
    if (std::memcmp(&copy, &value, sizeof value) != 0)
        copy = value;
    return true;
}

// The node's setup and box for the update, by the registration that claims it.
bool updateIfClaimed(const sCollision::Collider& collider, cCollisionNode& node, u64 registration) {
    if (!collider.claimUpdate(node, registration))
        return false;
    node.runSetupForPass();
    node.updateBoundingAABB();
    return true;
}

// What the node test hands back to the list for each contact.
struct PairContext : DvObject {
    sCollision::ActiveNodeInfo* record = nullptr;
    cCollisionNode* passive = nullptr;
};

void onPairHit(DvObject* context, cCollisionNode* node, cCollisionNode* other, u32 i, u32 j,
               GeomContact* contact, void*) {
    auto* pair = static_cast<PairContext*>(context);
    sCollision::ActiveNodeInfo& record = *pair->record;
    contact->distance = -contact->distance;
    if (record.mpUserObject && record.mpCallback)
        record.mpCallback(record.mpUserObject, sCollision::Collider::kContact, node, other, contact,
                          record.mId, 0, i, j, 0);
    if (other->isKindOf(&sCollision::Node::sDTI))
        static_cast<sCollision::Node*>(other)->onHit(sCollision::Collider::kPassiveHit, node, record.mId,
                                                     contact, 0, j, i, 0);
}

bool relayNodeFilter(DvObject* context, cCollisionNode* node, cCollisionNode* other, void*) {
    sCollision::ActiveNodeInfo& record = *static_cast<PairContext*>(context)->record;
    return record.mpNodeFilter(record.mpUserObject, node, other, record.mId);
}

bool relayPairFilter(DvObject* context, cCollisionNode* node, cCollisionNode* other, u32 i, u32 j, void*) {
    sCollision::ActiveNodeInfo& record = *static_cast<PairContext*>(context)->record;
    return record.mpPairFilter(record.mpUserObject, node, other, i, j, record.mId);
}

// One active record against one passive node; true when any entry pair had a contact.
bool testPair(sCollision::ActiveNodeInfo& record, cCollisionNode* passive, PairContext& context,
              const nCollision::EntryPairHint* hint = nullptr) {
    if (!passive || passive->getEntryCount() == 0 || !passive->isActive() || passive == record.mpNode)
        return false;
    context.passive = passive;
    const bool relayNodes = record.mpUserObject && record.mpNodeFilter;
    const bool relayPairs = record.mpUserObject && record.mpPairFilter;
    const nCollision::NodeCollideResult result = record.mpNode->collideNodes(
        passive, record.mTestKind, &context, &onPairHit, relayNodes ? &relayNodeFilter : nullptr,
        relayPairs ? &relayPairFilter : nullptr, &record, hint);
    return result.mHits > 0;
}

struct TreeVisit {
    sCollision::ActiveNodeInfo* record;
    PairContext* context;
    const AabbRecord* box;
    bool boxFirst;
    bool hit;
};

} // namespace

// ---- NodeList ----

sCollision::NodeList::NodeList() {
    for (u32 s = 0; s < kSlots; ++s) {
        mLongLivedActiveRequests[s].setAutoDelete(true);
        mLongLivedPassiveRequests[s].setAutoDelete(true);
    }
    mLongLivedActive.setAutoDelete(true);
    mLongLivedPassive.setAutoDelete(true);
}

sCollision::NodeList::~NodeList() {
    clear();
}

bool sCollision::NodeList::addPassive(cCollisionNode* node, u32 slot) {
    return append(mPassive[slot], node);
}

sCollision::ActiveNodeInfo* sCollision::NodeList::addActive(u32 slot) {
    DvArray& spares = mSpareActive[slot];
    ActiveNodeInfo* record = nullptr;
    if (spares.getLength() > 0) {
        record = itemAt<ActiveNodeInfo>(spares, spares.getLength() - 1);
        spares.resize(spares.getLength() - 1);
    } else {
        record = new ActiveNodeInfo;
    }
    if (!record)
        return nullptr;
    if (!append(mActiveRecords[slot], record)) {
        if (!append(spares, record))
            delete record;
        return nullptr;
    }
    return record;
}

void sCollision::NodeList::beginPass(u32 pass) {
    mPass = pass;
    for (u32 s = 0; s < kSlots; ++s) {
        mPassive[s].resize(0);
        DvArray& active = mActiveRecords[s];
        // Last first, so that the next pass takes each record back at the place it had.
        for (u32 i = active.getLength(); i-- > 0;)
            if (!append(mSpareActive[s], active.getAt(i)))
                delete active.getAt(i);
        active.resize(0);
    }
    mPassiveTotal = mActiveTotal = 0;
}

void sCollision::NodeList::updateActiveRow(const Collider& collider, u32 group, u32 slot) {
    const DvArray& row = mActiveRecords[slot];
    for (u32 i = 0; i < row.getLength(); ++i)
        updateIfClaimed(collider, *itemAt<ActiveNodeInfo>(row, i)->mpNode,
                        Collider::registrationCode(group, true, slot, i));
}

void sCollision::NodeList::computeTotals() {
    mPassiveTotal = mActiveTotal = 0;
    for (u32 s = 0; s < kSlots; ++s) {
        mPassiveTotal += mPassive[s].getLength();
        mActiveTotal += mActiveRecords[s].getLength();
    }
}

cCollisionNodeGroup* sCollision::NodeList::takeGroup(u32& taken) {
    // Its members and area are as its last use left them, until the building closes it.
    cCollisionNodeGroup* group = nullptr;
    if (taken < mGroupsInUse.getLength())
        return groupAt(taken++);
    if (mSpareGroups.getLength() > 0) {
        group = itemAt<cCollisionNodeGroup>(mSpareGroups, mSpareGroups.getLength() - 1);
        mSpareGroups.resize(mSpareGroups.getLength() - 1);
    } else {
        group = new cCollisionNodeGroup;
    }
    if (group && !append(mGroupsInUse, group)) {
        delete group;
        group = nullptr;
    }
    if (group)
        ++taken;
    return group;
}

void sCollision::NodeList::buildGroups(const NodeCopies* copies) {
    forgetBuilt();
    if (copies && mRegCopy.size() != mPassiveTotal)
        copies = nullptr;
    // The groups are taken again in the order they were built, where they stand: each gets about
    // the number of members it had room for.
    mGroupTree.releaseAllNodes();
    // Each group is filled again in place, its area grown on the side: what a scene at rest
    // builds as it was is not written again.
    cCollisionNodeGroup* current = nullptr;
    u32 members = 0;
    AabbRecord area = nCollision::emptyNodeBox();
    u32 taken = 0;
    // Where each registration went: its group and its place there, or none.
    mRegGroup.resize(mPassiveTotal);
    mRegPlace.resize(mPassiveTotal);
    u32 r = 0;
    for (u32 s = 0; s < kSlots; ++s) {
        const DvArray& row = mPassive[s];
        for (u32 i = 0; i < row.getLength() && r < mPassiveTotal; ++i, ++r) {
            cCollisionNode* node = itemAt<cCollisionNode>(row, i);
            const AabbRecord& box = copies ? copies->nodes[mRegCopy[r]].box : node->getBoundingAABB();
            // Only the newest group is tried: a node that misses its area starts the next one.
            AabbRecord grown = area;
            if (current && !cCollisionNodeGroup::joinArea(grown, members, box)) {
                current->closeMembers(members, area);
                current = nullptr;
            }
            if (!current) {
                current = takeGroup(taken);
                members = 0;
                grown = area;
                cCollisionNodeGroup::joinArea(grown, 0, box);
            }
            const bool added = node && current && current->placeNode(members, node);
            if (added)
                area = grown;
            keep(mRegGroup[r], added ? taken - 1 : kNoMember);
            keep(mRegPlace[r], added ? members : 0);
            members += added ? 1 : 0;
        }
    }
    if (current)
        current->closeMembers(members, area);
    // Last first, so that the spares are taken again in the order they were built.
    for (u32 i = mGroupsInUse.getLength(); i-- > taken;)
        if (!append(mSpareGroups, mGroupsInUse.getAt(i)))
            delete mGroupsInUse.getAt(i);
    mGroupsInUse.resize(taken);
    mGroupStart.clear();
    if (copies)
        copyMembers(*copies);
    else
        copyMembers();
    mGroupStart.push_back(static_cast<u32>(mMembers.size()));
    // Small groups are dismissed a group at a time by their areas, so the test walks them as they
    // are; large ones are looked into through the sorted entries.
    mSwept = !mMembers.empty() &&
             mMembers.size() >= static_cast<u64>(mLeastSweptGroupSize) * mGroupsInUse.getLength();
    if (mUseTree || mTreeHint)
        for (u32 i = 0; i < mGroupsInUse.getLength(); ++i) {
            cCollisionNodeGroup* group = groupAt(i);
            group->mpTreeLeaf = mGroupTree.insertLeaf(group->getAreaAABB(), group);
        }
    indexGroups();
}

void sCollision::NodeList::copyMembers(const NodeCopies& copies) {
    // The registrations went to the groups in order, so their members follow each other in it.
    u32 members = 0, entries = 0;
    for (u32 r = 0; r < mRegGroup.size(); ++r)
        if (mRegGroup[r] != kNoMember) {
            ++members;
            entries += copies.nodes[mRegCopy[r]].entryCount;
        }
    mMembers.resize(members);
    if (mEntryBoxes.size() < entries)
        mEntryBoxes.resize(entries);
    u32 m = 0, e = 0;
    for (u32 r = 0; r < mRegGroup.size(); ++r) {
        const u32 g = mRegGroup[r];
        if (g == kNoMember)
            continue;
        // A group left empty (its first node could not be added) starts where the next one does.
        while (mGroupStart.size() <= g)
            mGroupStart.push_back(m);
        const NodeCopy& copy = copies.nodes[mRegCopy[r]];
        const Member member{copy.node, copy.box,        copy.stamp,         g,   copy.group, copy.attribute,
                            e,         copy.entryCount, copy.testable != 0, true};
        for (u32 j = 0; j < copy.entryCount; ++j)
            keep(mEntryBoxes[e++], copies.entries[copy.firstEntry + j]);
        Member& place = mMembers[m++];
        if (!place.sameAs(member))
            place = member;
    }
    while (mGroupStart.size() < mGroupsInUse.getLength())
        mGroupStart.push_back(m);
    mEntryBoxCount = e;
}

void sCollision::NodeList::copyMembers() {
    // Sized once for every node and entry, then filled in place: a push for each cost more than
    // the copies themselves.
    // The entry boxes get room for every entry, and those the node test would try are counted:
    // the room is kept from pass to pass, so that boxes that did not move are not written again.
    u32 members = 0, entries = 0;
    for (u32 g = 0; g < mGroupsInUse.getLength(); ++g) {
        const cCollisionNodeGroup* group = groupAt(g);
        members += group->getNodeCount();
        for (u32 i = 0; i < group->getNodeCount(); ++i)
            entries += group->getNodeAt(i)->getEntryCount();
    }
    mMembers.resize(members);
    if (mEntryBoxes.size() < entries)
        mEntryBoxes.resize(entries);
    u32 m = 0, e = 0;
    for (u32 g = 0; g < mGroupsInUse.getLength(); ++g) {
        const cCollisionNodeGroup* group = groupAt(g);
        mGroupStart.push_back(m);
        for (u32 i = 0; i < group->getNodeCount(); ++i) {
            cCollisionNode* node = group->getNodeAt(i);
            Member member{node, node->getBoundingAABB(), node->editStamp(), g, 0, 0, e, 0, false, true};
            member.testable = node->getEntryCount() != 0 && node->isActive();
            if (member.testable) {
                member.group = node->filterGroup();
                member.attribute = node->filterAttribute();
                for (u32 j = 0; j < node->getEntryCount(); ++j)
                    if (const nCollision::cGeometry* entry = entryOf(*node, j);
                        entry && entry->isActive() && entry->mpGeometry)
                        keep(mEntryBoxes[e++], entry->mGeometryAABB);
                member.entryCount = e - member.firstEntry;
            }
            Member& place = mMembers[m++];
            if (!place.sameAs(member))
                place = member;
        }
    }
    mEntryBoxCount = e;
}

void sCollision::NodeList::finishGroups() {
    forgetBuilt();
    if (mEntriesOfMembers)
        return;
    // The registrations' places become member indices, kept beside their groups so that neither
    // is written again for a pass that builds the groups as they were; a member whose node moved
    // on between its copy and its entries' is read as it is now, like one changed later.
    mRegMember.resize(mRegGroup.size());
    for (u32 r = 0; r < mRegGroup.size(); ++r)
        keep(mRegMember[r], mRegGroup[r] != kNoMember ? mGroupStart[mRegGroup[r]] + mRegPlace[r] : kNoMember);
    auto toMember = [&](u32& member) {
        const u32 m = member < mRegMember.size() ? mRegMember[member] : kNoMember;
        if (m != kNoMember && mMembers[m].stamp != mRegStamp[member])
            mMembers[m].trusted = false;
        member = m;
    };
    mSortedMembers.resize(mSortedRegistrations.size());
    for (size_t k = 0; k < mSortedRegistrations.size(); ++k) {
        u32 member = mSortedRegistrations[k];
        toMember(member);
        keep(mSortedMembers[k], member);
    }
    for (SortedEntry& entry : mWideEntries)
        toMember(entry.member);
}

void sCollision::NodeList::sortEntries(bool fromMembers, const NodeCopies* copies) {
    forgetBuilt();
    if (copies && mRegCopy.size() != mPassiveTotal)
        copies = nullptr;
    mEntriesOfMembers = fromMembers;
    if (fromMembers) {
        // After the group building, from the copies it took: the members' entries follow each
        // other there in member order.
        sortBoxes(mSortedMembers, [&](auto&& take) {
            for (u32 m = 0; m < mMembers.size(); ++m)
                for (u32 j = 0; j < mMembers[m].entryCount; ++j)
                    take(mEntryBoxes[mMembers[m].firstEntry + j], m);
        });
        return;
    }
    // Beside the group building: the member of each entry is its registration's index until the
    // groups are finished.
    if (copies) {
        // Read where the box jobs left them, four times over, rather than gathered first: the
        // gathering wrote as much again as the sort.
        mRegStamp.resize(mRegCopy.size());
        for (u32 r = 0; r < mRegCopy.size(); ++r)
            keep(mRegStamp[r], copies->nodes[mRegCopy[r]].stamp);
        sortBoxes(mSortedRegistrations, [&](auto&& take) {
            for (u32 r = 0; r < mRegCopy.size(); ++r) {
                const NodeCopy& copy = copies->nodes[mRegCopy[r]];
                for (u32 j = 0; j < copy.entryCount; ++j)
                    take(copies->entries[copy.firstEntry + j], r);
            }
        });
        return;
    }
    // From the nodes, gathered once: each read of a node's entries goes through its pointers.
    std::vector<u32>& owners = mEntryOwners;
    owners.clear();
    mUnsortedBoxes.clear();
    mRegStamp.clear();
    u32 r = 0;
    for (u32 s = 0; s < kSlots; ++s) {
        const DvArray& row = mPassive[s];
        for (u32 i = 0; i < row.getLength(); ++i, ++r) {
            const cCollisionNode* node = itemAt<cCollisionNode>(row, i);
            mRegStamp.push_back(node->editStamp());
            if (node->getEntryCount() == 0 || !node->isActive())
                continue;
            for (u32 j = 0; j < node->getEntryCount(); ++j)
                if (const nCollision::cGeometry* entry = entryOf(*node, j);
                    entry && entry->isActive() && entry->mpGeometry) {
                    mUnsortedBoxes.push_back(entry->mGeometryAABB);
                    owners.push_back(r);
                }
        }
    }
    sortBoxes(mSortedRegistrations, [&](auto&& take) {
        for (size_t i = 0; i < owners.size(); ++i)
            take(mUnsortedBoxes[i], owners[i]);
    });
}

template <class Each> void sCollision::NodeList::sortBoxes(std::vector<u32>& sortedOwners, Each each) {
    mWideEntries.clear();
    // The widths' sum and, over the boxes of plain width and finite x, the widest and the x range:
    // when no box is wider than the limit these are the narrow boxes' own, and the walk that
    // picks the wide ones out is spared.
    size_t count = 0;
    f64 sum = 0.0;
    bool odd = false;
    f64 widest = 0.0;
    f64 low = std::numeric_limits<f64>::infinity(), high = -low;
    each([&](const AabbRecord& box, u32) {
        ++count;
        const f64 minX = box.minpos.x;
        const f64 width = static_cast<f64>(box.maxpos.x) - minX;
        if (width >= 0.0 && !std::isinf(width) && std::isfinite(minX)) {
            sum += width;
            widest = std::max(widest, width);
            low = std::min(low, minX);
            high = std::max(high, minX);
        } else {
            odd = true;
            if (width >= 0.0 && !std::isinf(width))
                sum += width;
        }
    });
    // The window a box looks through is as wide as the widest entry; those far wider than the
    // others (a floor, a wall) are tried every time instead of widening it for all.
    const f64 limit = count == 0 ? 0.0 : 4.0 * sum / static_cast<f64>(count);
    const auto wide = [limit](const AabbRecord& box) {
        const f64 minX = box.minpos.x;
        return !(static_cast<f64>(box.maxpos.x) - minX <= limit) || !std::isfinite(minX);
    };
    u32 n = static_cast<u32>(count);
    if (odd || widest > limit) {
        widest = 0.0;
        low = std::numeric_limits<f64>::infinity();
        high = -low;
        n = 0;
        each([&](const AabbRecord& box, u32 owner) {
            if (wide(box)) {
                mWideEntries.push_back({box, owner});
                return;
            }
            const f64 minX = box.minpos.x;
            widest = std::max(widest, static_cast<f64>(box.maxpos.x) - minX);
            low = std::min(low, minX);
            high = std::max(high, minX);
            ++n;
        });
    }
    // Rounding of the widths never narrows the window.
    mEntryWidth = widest * (1.0 + 1e-9) + 1e-30;
    // The entries by slices of their x minimum, one slice about an entry, in the order they were
    // taken inside each: a box meets only entries of the slices from its x minimum less the
    // window to its x maximum.
    const u32 slices = std::max(n, 1u);
    mSliceLow = low;
    mSliceHigh = high;
    mSliceScale = high > low ? static_cast<f64>(slices - 1) / (high - low) : 0.0;
    mSliceCount = slices;
    // Counted on the side, so that the starts are written only where they moved.
    std::vector<u32>& cursor = mSortOrder;
    cursor.assign(slices + 1, 0);
    each([&](const AabbRecord& box, u32) {
        if (!wide(box))
            ++cursor[sliceOf(box.minpos.x) + 1];
    });
    for (u32 k = 1; k <= slices; ++k)
        cursor[k] += cursor[k - 1];
    mSliceStart.resize(slices + 1);
    for (u32 k = 0; k <= slices; ++k)
        keep(mSliceStart[k], cursor[k]);
    cursor.pop_back();
    // The boxes a coordinate at a time, four entries to a step, the last step filled with NaN
    // boxes, which meet nothing.
    const u32 padded = (n + 3) & ~3u;
    // Every place below the padding is written once by the loop below.
    mSortedAxes.resize(6 * static_cast<size_t>(padded));
    sortedOwners.resize(n);
    f32* axes = mSortedAxes.data();
    for (size_t c = 0; c < 6; ++c)
        for (size_t i = c * padded + n; i < (c + 1) * padded; ++i)
            keep(axes[i], std::numeric_limits<f32>::quiet_NaN());
    each([&](const AabbRecord& box, u32 owner) {
        if (wide(box))
            return;
        const u32 at = cursor[sliceOf(box.minpos.x)]++;
        keep(sortedOwners[at], owner);
        keep(axes[at], box.minpos.x);
        keep(axes[padded + at], box.minpos.y);
        keep(axes[2 * static_cast<size_t>(padded) + at], box.minpos.z);
        keep(axes[3 * static_cast<size_t>(padded) + at], box.maxpos.x);
        keep(axes[4 * static_cast<size_t>(padded) + at], box.maxpos.y);
        keep(axes[5 * static_cast<size_t>(padded) + at], box.maxpos.z);
    });
    mSortedStride = padded;
}

u32 sCollision::NodeList::sliceOf(f64 x) const {
    // Monotonic in x, so the slices keep the order of the x minima.
    if (!(x > mSliceLow))
        return 0;
    if (!(x < mSliceHigh))
        return mSliceCount - 1;
    return std::min(static_cast<u32>((x - mSliceLow) * mSliceScale), mSliceCount - 1);
}

void sCollision::NodeList::indexGroups() {
    // Ordered on the side and kept where unchanged, as the members are.
    std::vector<IndexedArea>& order = mAreaScratch;
    order.clear();
    mOddAreas.clear();
    mAreaByGroup.resize(mGroupsInUse.getLength());
    f64 widestArea = 0.0;
    for (u32 g = 0; g < mGroupsInUse.getLength(); ++g) {
        const AabbRecord& area = groupAt(g)->getAreaAABB();
        keep(mAreaByGroup[g], area);
        const f64 width = static_cast<f64>(area.maxpos.x) - static_cast<f64>(area.minpos.x);
        // Such an area is left to the plain overlap test: the window below reasons on widths.
        if (!(width >= 0.0) || std::isinf(width)) {
            mOddAreas.push_back(g);
            continue;
        }
        order.push_back({area.minpos.x, g});
        widestArea = std::max(widestArea, width);
    }
    const auto before = [](const IndexedArea& a, const IndexedArea& b) {
        return a.minX < b.minX || (a.minX == b.minX && a.group < b.group);
    };
    // The order of the pass before, with the areas as they are now, when it still holds: groups
    // at rest are built again as they were, and their order costs one look instead of a sort.
    // It holds the same groups when it holds as many, each ordered after the one before.
    auto nowAt = [&](size_t k) {
        const u32 g = mAreaOrder[k].group;
        return IndexedArea{g < mAreaByGroup.size() ? mAreaByGroup[g].minpos.x : 0.0f, g};
    };
    bool kept = mAreaOrder.size() == order.size();
    for (size_t k = 0; kept && k < mAreaOrder.size(); ++k) {
        const u32 g = mAreaOrder[k].group;
        const AabbRecord* area = g < mAreaByGroup.size() ? &mAreaByGroup[g] : nullptr;
        const f64 width = area ? static_cast<f64>(area->maxpos.x) - static_cast<f64>(area->minpos.x) : -1.0;
        kept = width >= 0.0 && !std::isinf(width) && (k == 0 || before(nowAt(k - 1), nowAt(k)));
    }
    if (kept)
        for (size_t k = 0; k < order.size(); ++k)
            order[k] = nowAt(k);
    else
        std::sort(order.begin(), order.end(), before);
    // Rounding of the widths never narrows the window.
    mWidestArea = widestArea * (1.0 + 1e-9) + 1e-30;
    mAreaOrder.resize(order.size());
    mAreaBoxes.resize(order.size());
    for (size_t k = 0; k < order.size(); ++k) {
        keep(mAreaOrder[k].minX, order[k].minX);
        keep(mAreaOrder[k].group, order[k].group);
        keep(mAreaBoxes[k], groupAt(order[k].group)->getAreaAABB());
    }
}

void sCollision::NodeList::overlappingGroups(const AabbRecord& box, std::vector<u32>& out) const {
    out.clear();
    // An area meets the box only when its x minimum is at most the box's x maximum and its x
    // maximum, at most the widest area's width past that minimum, reaches the box's x minimum.
    f64 low = static_cast<f64>(box.minpos.x) - mWidestArea;
    if (std::isnan(low))
        low = -std::numeric_limits<f64>::infinity();
    const f32 high = box.maxpos.x;
    auto first = std::lower_bound(mAreaOrder.begin(), mAreaOrder.end(), low,
                                  [](const IndexedArea& a, f64 x) { return static_cast<f64>(a.minX) < x; });
    for (auto it = first; it != mAreaOrder.end() && it->minX <= high; ++it)
        if (nCollision::boxesOverlap(mAreaBoxes[static_cast<size_t>(it - mAreaOrder.begin())], box))
            out.push_back(it->group);
    for (u32 g : mOddAreas)
        if (nCollision::boxesOverlap(groupAt(g)->getAreaAABB(), box))
            out.push_back(g);
    std::sort(out.begin(), out.end());
}

void sCollision::NodeList::runLongLivedSteps() {
    // Removals.
    for (u32 s = 0; s < kSlots; ++s) {
        DvArray& removals = mLongLivedPassiveRemovals[s];
        for (u32 i = 0; i < removals.getLength(); ++i) {
            auto* record = itemAt<ColliderPassiveNodeInfo>(removals, i);
            if (record->mpLeaf)
                mLongLivedPassiveTree.removeLeaf(record->mpLeaf);
            record->mpLeaf = nullptr;
            if (!takeOut(mLongLivedPassive, record))
                for (u32 t = 0; t < kSlots && !takeOut(mLongLivedPassiveRequests[t], record); ++t) {
                }
            delete record;
        }
        removals.resize(0);
        DvArray& activeRemovals = mLongLivedActiveRemovals[s];
        for (u32 i = 0; i < activeRemovals.getLength(); ++i) {
            DvObject* record = activeRemovals.getAt(i);
            if (!takeOut(mLongLivedActive, record))
                for (u32 t = 0; t < kSlots && !takeOut(mLongLivedActiveRequests[t], record); ++t) {
                }
            delete record;
        }
        activeRemovals.resize(0);
    }
    // Preparation and update.
    for (u32 i = 0; i < mLongLivedPassive.getLength(); ++i) {
        auto* record = itemAt<ColliderPassiveNodeInfo>(mLongLivedPassive, i);
        if (!record->mpNode)
            continue;
        if (record->mDynamic)
            record->mpNode->clearSetupFlag();
        record->mpNode->runSetup();
        if (record->mDynamic) {
            record->mpNode->updateBoundingAABB();
            if (mUseTree) {
                if (record->mpLeaf)
                    mLongLivedPassiveTree.updateLeaf(record->mpNode->getBoundingAABB(), record->mpLeaf, 2);
                else
                    record->mpLeaf =
                        mLongLivedPassiveTree.insertLeaf(record->mpNode->getBoundingAABB(), record);
            }
        }
    }
    for (u32 i = 0; i < mLongLivedActive.getLength(); ++i) {
        auto* record = itemAt<ColliderActiveNodeInfo>(mLongLivedActive, i);
        cCollisionNode* node = record->mpNode;
        if (!node)
            continue;
        if (record->mDynamic && !node->isSetupPending(false))
            node->clearSetupFlag();
        if (node->isSetupPending(false)) {
            node->runSetup();
            if (record->mDynamic)
                node->updateBoundingAABB();
        }
    }
    // Insertion: the records move over to the long-lived lists, which own them from then on.
    for (u32 s = 0; s < kSlots; ++s) {
        DvArray& passive = mLongLivedPassiveRequests[s];
        for (u32 i = 0; i < passive.getLength(); ++i) {
            auto* record = itemAt<ColliderPassiveNodeInfo>(passive, i);
            if (!record)
                continue;
            if (record->mpNode) {
                record->mpNode->runSetup();
                record->mpNode->updateBoundingAABB();
                if (mUseTree)
                    record->mpLeaf =
                        mLongLivedPassiveTree.insertLeaf(record->mpNode->getBoundingAABB(), record);
            }
            passive.setAt(nullptr, i);
            if (!append(mLongLivedPassive, record))
                delete record;
        }
        passive.resize(0);
        DvArray& active = mLongLivedActiveRequests[s];
        for (u32 i = 0; i < active.getLength(); ++i) {
            auto* record = itemAt<ColliderActiveNodeInfo>(active, i);
            if (!record)
                continue;
            if (record->mpNode) {
                const bool pending = record->mpNode->isSetupPending(false);
                record->mpNode->runSetup();
                if (pending)
                    record->mpNode->updateBoundingAABB();
            }
            active.setAt(nullptr, i);
            if (!append(mLongLivedActive, record))
                delete record;
        }
        active.resize(0);
    }
}

bool sCollision::NodeList::beginBuiltCheck(const NodeCopies* copies) {
    const u64 form =
        (copies ? 1u : 0u) | (mUseTree || mTreeHint ? 2u : 0u) | static_cast<u64>(mLeastSweptGroupSize) << 32;
    const bool same = mBuiltValid && form == mBuiltForm && mBuilt.size() == mPassiveTotal;
    mBuiltForm = form;
    mBuilt.resize(mPassiveTotal);
    return same;
}

bool sCollision::NodeList::noteBuilt(u32 r, const cCollisionNode* node) {
    Built now{};
    now.node = const_cast<cCollisionNode*>(node);
    now.stamp = node->editStamp();
    now.testable = node->getEntryCount() != 0 && node->isActive();
    if (now.testable) {
        now.group = node->filterGroup();
        now.attribute = node->filterAttribute();
    }
    if (mBuilt[r] == now)
        return true;
    mBuilt[r] = now;
    return false;
}

bool sCollision::NodeList::unchangedSinceBuilt(const NodeCopies* copies) {
    if (copies && mRegCopy.size() != mPassiveTotal)
        copies = nullptr;
    bool same = beginBuiltCheck(copies);
    u32 r = 0;
    for (u32 s = 0; s < kSlots; ++s) {
        const DvArray& row = mPassive[s];
        for (u32 i = 0; i < row.getLength() && r < mPassiveTotal; ++i, ++r) {
            if (copies) {
                const NodeCopy& copy = copies->nodes[mRegCopy[r]];
                const Built now{copy.node, copy.stamp, copy.group, copy.attribute, copy.testable};
                if (!(mBuilt[r] == now)) {
                    mBuilt[r] = now;
                    same = false;
                }
            } else if (!noteBuilt(r, itemAt<cCollisionNode>(row, i))) {
                same = false;
            }
        }
    }
    // Kept while it holds, so that a scene at rest goes on keeping what was built.
    mBuiltValid = same;
    return same;
}

void sCollision::NodeList::update(const Collider& collider, u32 group) {
    // Each node is compared with what was built right after it is brought up to date, while it
    // is still in the cache: a second walk over a thousand nodes costs as much as the test step.
    computeTotals();
    bool same = beginBuiltCheck(nullptr);
    u32 r = 0;
    for (u32 s = 0; s < kSlots; ++s) {
        const DvArray& row = mPassive[s];
        for (u32 i = 0; i < row.getLength(); ++i, ++r) {
            cCollisionNode* node = itemAt<cCollisionNode>(row, i);
            updateIfClaimed(collider, *node, Collider::registrationCode(group, false, s, i));
            if (r < mPassiveTotal && !noteBuilt(r, node))
                same = false;
        }
    }
    mBuiltValid = same;
    // A scene at rest keeps what the last update built from it.
    if (!same) {
        buildGroups();
        if (mSwept)
            sortEntries(true);
        markBuilt();
    }
    runLongLivedSteps();
    for (u32 s = 0; s < kSlots; ++s)
        updateActiveRow(collider, group, s);
}

bool sCollision::NodeList::testActive(ActiveNodeInfo& record) {
    if (mUseTree)
        return testThroughTree(record);
    const cCollisionNode* node = record.mpNode;
    if (!node || node->getEntryCount() == 0)
        return false;
    std::vector<u32> groups;
    overlappingGroups(node->getBoundingAABB(), groups);
    return testAgainstGroups(record, groups.data(), static_cast<u32>(groups.size()), false);
}

bool sCollision::NodeList::testThroughTree(ActiveNodeInfo& record) {
    cCollisionNode* node = record.mpNode;
    if (!node || node->getEntryCount() == 0)
        return false;
    const AabbRecord& box = node->getBoundingAABB();
    const bool callbacks = record.mpUserObject && record.mpCallback;
    const bool boxFirst = !(record.mpUserObject && record.mpNodeFilter);
    PairContext context;
    context.record = &record;
    DvGeomAABB query;
    query.mAABB = box;
    TreeVisit visit{&record, &context, &box, boxFirst, false};
    const s32 slot = static_cast<s32>(getCollisionThreadIndex());
    mGroupTree.queryGeometry(
        &query, &visit,
        [](void* context, DvGeometry*, void* user, void*) -> s32 {
            auto* v = static_cast<TreeVisit*>(context);
            auto* group = static_cast<cCollisionNodeGroup*>(user);
            for (u32 i = 0; i < group->getNodeCount(); ++i) {
                cCollisionNode* passive = group->getNodeAt(i);
                if (!v->boxFirst ||
                    (passive && nCollision::boxesOverlap(passive->getBoundingAABB(), *v->box)))
                    v->hit |= testPair(*v->record, passive, *v->context);
            }
            return 0;
        },
        nullptr, false, slot);
    mLongLivedPassiveTree.queryGeometry(
        &query, &visit,
        [](void* context, DvGeometry*, void* user, void*) -> s32 {
            auto* v = static_cast<TreeVisit*>(context);
            v->hit |= testPair(*v->record, static_cast<ColliderPassiveNodeInfo*>(user)->mpNode, *v->context);
            return 0;
        },
        nullptr, false, slot);
    if (visit.hit && callbacks)
        record.mpCallback(record.mpUserObject, Collider::kTested, node, nullptr, nullptr, record.mId, 0, 0, 0,
                          0);
    return visit.hit;
}

// The active node of a record as the node test reads it, taken again when its stamp moves.
struct sCollision::NodeList::ActiveSide {
    static constexpr u32 kMostEntries = 8;
    u32 stamp = 0;
    u32 group = 0;
    u32 attribute = 0;
    bool testable = false;
    // Every entry slot of the node had its box taken, so that box i is entry i's.
    bool dense = false;
    u32 count = 0;
    AabbRecord boxes[kMostEntries];

    // False when the node has more entries than are kept here.
    bool take(const cCollisionNode& node) {
        stamp = node.editStamp();
        count = 0;
        dense = false;
        testable = node.isActive();
        if (!testable)
            return true;
        group = node.filterGroup();
        attribute = node.filterAttribute();
        for (u32 i = 0; i < node.getEntryCount(); ++i) {
            const nCollision::cGeometry* entry = entryOf(node, i);
            if (!entry || !entry->isActive() || !entry->mpGeometry)
                continue;
            if (count == kMostEntries)
                return false;
            boxes[count++] = entry->mGeometryAABB;
        }
        dense = count == node.getEntryCount();
        return true;
    }

    // The node test's hint for the pair, as the copies have them, when both sides' boxes are
    // their entries' own: null otherwise.
    const nCollision::EntryPairHint* hintFor(const Member& member, const std::vector<AabbRecord>& entryBoxes,
                                             nCollision::EntryPairHint& out) const {
        if (!dense || member.entryCount > kMostEntries || member.entryCount != member.node->getEntryCount())
            return nullptr;
        const AabbRecord* theirs = entryBoxes.data() + member.firstEntry;
        u64 bits = 0;
        for (u32 i = 0; i < count; ++i)
            for (u32 j = 0; j < member.entryCount; ++j)
                if (meets(boxes[i], theirs[j]))
                    bits |= u64{1} << (i * 8 + j);
        out = {stamp, member.stamp, bits};
        return &out;
    }

    // False only when the node test of the pair would test no entry pair and so report nothing:
    // the same checks, in the same terms, as testPair and collideNodes make.
    bool mayMeet(const Member& member, const std::vector<AabbRecord>& entryBoxes) const {
        if (!testable || !member.testable || group == member.group || (attribute & member.attribute) == 0)
            return false;
        const AabbRecord* theirs = entryBoxes.data() + member.firstEntry;
        for (u32 i = 0; i < count; ++i)
            for (u32 j = 0; j < member.entryCount; ++j)
                if (meets(boxes[i], theirs[j]))
                    return true;
        return false;
    }
};

// One record's walk over the passive side.
struct sCollision::NodeList::Visit {
    ActiveNodeInfo& record;
    cCollisionNode* node;
    AabbRecord box; // the record's box as its test began: it picks the groups
    bool callbacks;
    bool boxFirst;
    PairContext context;
    bool hit = false;

    explicit Visit(ActiveNodeInfo& r)
        : record(r), node(r.mpNode), box(r.mpNode->getBoundingAABB()),
          callbacks(r.mpUserObject && r.mpCallback),
          // Without a node filter to ask, a passive node whose box misses this one's can have no
          // contact: the node test is not called for it at all.
          boxFirst(!(r.mpUserObject && r.mpNodeFilter)) {
        context.record = &r;
    }

    void pair(cCollisionNode* passive, const nCollision::EntryPairHint* hint = nullptr) {
        const bool r = testPair(record, passive, context, hint);
        if (r && callbacks)
            record.mpCallback(record.mpUserObject, Collider::kPassiveNode, node, passive, nullptr, record.mId,
                              0, 0, 0, 0);
        hit |= r;
    }

    // The node test's own box check on both nodes as they are now.
    bool boxesMeetNow(const cCollisionNode& passive) const {
        return meets(passive.getBoundingAABB(), node->getBoundingAABB());
    }

    bool finish() {
        if (hit && callbacks)
            record.mpCallback(record.mpUserObject, Collider::kTested, node, nullptr, nullptr, record.mId, 0,
                              0, 0, 0);
        return hit;
    }
};

void sCollision::NodeList::visitMembers(Visit& visit, const u32* groups, u32 count, u32 from,
                                        bool builtBoxes) {
    ActiveNodeInfo& record = visit.record;
    cCollisionNode* node = visit.node;
    // Without filters the node test of a pair does nothing unless some entry of each meets the
    // other's: the pass reads that from the copies the update step took, and calls the node test
    // only for the pairs that have something to test. A node changed since (its stamp moved) is
    // read as it is now.
    ActiveSide side;
    bool fromCopies =
        builtBoxes && visit.boxFirst && !(record.mpUserObject && record.mpPairFilter) && side.take(*node);
    for (u32 k = 0; k < count; ++k) {
        const u32 g = groups[k];
        for (u32 m = std::max(from, mGroupStart[g]); m < mGroupStart[g + 1]; ++m) {
            const Member& member = mMembers[m];
            const bool copied = builtBoxes && member.stamp == member.node->editStamp();
            if (visit.boxFirst) {
                if (copied ? !meets(member.box, node->getBoundingAABB()) : !visit.boxesMeetNow(*member.node))
                    continue;
                if (fromCopies && side.stamp != node->editStamp())
                    fromCopies = side.take(*node);
                if (fromCopies && copied && !side.mayMeet(member, mEntryBoxes))
                    continue;
            }
            nCollision::EntryPairHint hint;
            visit.pair(member.node, fromCopies && copied && member.trusted
                                        ? side.hintFor(member, mEntryBoxes, hint)
                                        : nullptr);
        }
    }
}

void sCollision::NodeList::visitLongLived(Visit& visit) {
    for (u32 i = 0; i < mLongLivedPassive.getLength(); ++i)
        if (cCollisionNode* passive = itemAt<ColliderPassiveNodeInfo>(mLongLivedPassive, i)->mpNode)
            if (!visit.boxFirst || visit.boxesMeetNow(*passive))
                visit.pair(passive);
}

bool sCollision::NodeList::testAgainstGroups(ActiveNodeInfo& record, const u32* groups, u32 count,
                                             bool builtBoxes) {
    cCollisionNode* node = record.mpNode;
    if (!node || node->getEntryCount() == 0)
        return false;
    Visit visit(record);
    visitMembers(visit, groups, count, 0, builtBoxes);
    visitLongLived(visit);
    return visit.finish();
}

struct sCollision::NodeList::TestScratch {
    const std::vector<u32>* stale; // sorted
    u32 edits;                     // the edit count the stale members were found at
    std::vector<u32> ownStale;
    std::vector<u32> candidates;
    std::vector<u32> groups;
};

void sCollision::NodeList::findStale(std::vector<u32>& out) const {
    out.clear();
    for (u32 m = 0; m < mMembers.size(); ++m)
        if (!mMembers[m].trusted || mMembers[m].stamp != mMembers[m].node->editStamp())
            out.push_back(m);
}

bool sCollision::NodeList::testSwept(ActiveNodeInfo& record, TestScratch& scratch) {
    cCollisionNode* node = record.mpNode;
    if (!node || node->getEntryCount() == 0)
        return false;
    ActiveSide side;
    if (!mSwept || (record.mpUserObject && (record.mpNodeFilter || record.mpPairFilter)) ||
        !side.take(*node)) {
        overlappingGroups(node->getBoundingAABB(), scratch.groups);
        return testAgainstGroups(record, scratch.groups.data(), static_cast<u32>(scratch.groups.size()),
                                 true);
    }
    auto refresh = [&] {
        const u32 edits = cCollisionNode::watchedEdits();
        if (edits == scratch.edits)
            return false;
        scratch.edits = edits;
        findStale(scratch.ownStale);
        scratch.stale = &scratch.ownStale;
        return true;
    };
    refresh();
    // The members some entry box of this record meets, as the copies have them, and those whose
    // copies no longer hold, in member order: the order of the groups and of their nodes.
    std::vector<u32>& candidates = scratch.candidates;
    candidates.clear();
    if (side.testable) {
        for (u32 i = 0; i < side.count; ++i) {
            const AabbRecord& a = side.boxes[i];
            const f64 low = static_cast<f64>(a.minpos.x) - mEntryWidth;
            if (!mSortedMembers.empty()) {
                const u32 end = mSliceStart[sliceOf(a.maxpos.x) + 1];
                // The entries four at a time; those of the step outside the window that meet
                // the box are candidates as much as the others.
                const size_t stride = mSortedStride;
                const f32* axes = mSortedAxes.data();
                const Lanes minX = lanesAll(a.minpos.x), minY = lanesAll(a.minpos.y),
                            minZ = lanesAll(a.minpos.z);
                const Lanes maxX = lanesAll(a.maxpos.x), maxY = lanesAll(a.maxpos.y),
                            maxZ = lanesAll(a.maxpos.z);
                // The six axes written out: the step is a few instructions, and a loop over the
                // axes would double them.
                const f32 *const lowX = axes, *const lowY = axes + stride, *const lowZ = axes + 2 * stride;
                const f32 *const highX = axes + 3 * stride, *const highY = axes + 4 * stride,
                                 *const highZ = axes + 5 * stride;
                for (u32 k = mSliceStart[sliceOf(low)] & ~3u; k < end; k += 4) {
                    const LaneMask ok = (lanesAt(lowX + k) <= maxX) & (lanesAt(lowY + k) <= maxY) &
                                        (lanesAt(lowZ + k) <= maxZ) & (minX <= lanesAt(highX + k)) &
                                        (minY <= lanesAt(highY + k)) & (minZ <= lanesAt(highZ + k));
                    // Half the steps meet nothing; the others by their set lanes only, since
                    // a branch on each lane is one no predictor guesses.
                    for (u32 lanes = laneBits(ok); lanes != 0; lanes &= lanes - 1)
                        candidates.push_back(mSortedMembers[k + static_cast<u32>(__builtin_ctz(lanes))]);
                }
            }
            for (const SortedEntry& wide : mWideEntries)
                if (meets(wide.box, a))
                    candidates.push_back(wide.member);
        }
    }
    const std::vector<u32>& stale = *scratch.stale;
    candidates.insert(candidates.end(), stale.begin(), stale.end());
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

    Visit visit(record);
    for (size_t c = 0; c < candidates.size(); ++c) {
        const u32 m = candidates[c];
        if (m >= mMembers.size())
            break; // entries of registrations that found no group, last in the order
        const Member& member = mMembers[m];
        if (!meets(mAreaByGroup[member.area], visit.box))
            continue;
        nCollision::EntryPairHint hint;
        const nCollision::EntryPairHint* pairs = nullptr;
        if (std::binary_search(stale.begin(), stale.end(), m)) {
            if (!visit.boxesMeetNow(*member.node))
                continue;
        } else if (side.group == member.group || (side.attribute & member.attribute) == 0 ||
                   !meets(member.box, visit.box)) {
            continue;
        } else {
            pairs = side.hintFor(member, mEntryBoxes, hint);
        }
        visit.pair(member.node, pairs);
        if (refresh()) {
            // A callback changed some node: the rest of the members are read as they are now.
            overlappingGroups(visit.box, scratch.groups);
            visitMembers(visit, scratch.groups.data(), static_cast<u32>(scratch.groups.size()), m + 1, true);
            break;
        }
    }
    visitLongLived(visit);
    return visit.finish();
}

namespace {

// Every active record of the list in order: the per-slot arrays, then the long-lived list.
template <class Visit> void forEachActive(sCollision::NodeList& list, Visit visit) {
    for (u32 s = 0; s < kSlots; ++s)
        for (u32 i = 0; i < list.mActiveRecords[s].getLength(); ++i)
            visit(itemAt<sCollision::ActiveNodeInfo>(list.mActiveRecords[s], i));
    for (u32 i = 0; i < list.mLongLivedActive.getLength(); ++i)
        visit(itemAt<sCollision::ActiveNodeInfo>(list.mLongLivedActive, i));
}

// A range of a list's records, as a job.
struct RangeJob {
    sCollision::NodeList* list;
    u32 begin;
    u32 end;
};

u32 jobThreads() {
    const u32 n = mainServices().getThreadCount();
    return n == 0 ? 1 : n;
}

void runRangeJobs(std::vector<RangeJob>& jobs, JobFunction function) {
    MainServices& main = mainServices();
    for (RangeJob& job : jobs)
        if (main.addJob(&job, function) == MainServices::kJobRefused)
            function(&job, nullptr);
    main.runJobs(0);
}

} // namespace

void sCollision::NodeList::testRecords(u32 begin, u32 end, TestScratch& scratch) {
    for (u32 r = begin; r < end && r < mRecords.size(); ++r) {
        if (mUseTree)
            testThroughTree(*mRecords[r]);
        else
            testSwept(*mRecords[r], scratch);
    }
}

void sCollision::NodeList::testAll(bool parallel, Collider& collider) {
    u32 taken = 0;
    forEachActive(*this, [&](ActiveNodeInfo*) { ++taken; });
    mRecords.resize(taken);
    taken = 0;
    forEachActive(*this, [&](ActiveNodeInfo* record) { keep(mRecords[taken++], record); });
    const u32 records = static_cast<u32>(mRecords.size());
    // Edits from here on are counted; those before show in the stamps.
    cCollisionNode::watchEdits();
    mEditsAtStart = cCollisionNode::watchedEdits();
    findStale(mStaleAtStart);
    // About the passive nodes of one group for each record, and what a record costs before it
    // meets any: among many small groups that is most of it.
    const u64 work = static_cast<u64>(records) * (mMembers.size() / std::max<u32>(1, groupCount()) +
                                                  mLongLivedPassive.getLength() + kRecordWork);
    mTestInJobs = parallel && records >= 2 && work >= collider.mParallelTestWork;
    if (!mTestInJobs) {
        TestScratch scratch{&mStaleAtStart, mEditsAtStart, {}, {}, {}};
        testRecords(0, records, scratch);
    } else {
        // One job a thread, each taking the next few records until none are left: a thread that
        // comes late, or meets costly records, holds back no share of the step, and a job that
        // finds nothing left costs a look at the cursor. The cursor is the one line they all write.
        struct alignas(64) Cursor {
            std::atomic<u32> next{0};
        } cursor;
        struct PullJob {
            NodeList* list;
            Cursor* cursor;
            u32 records;
            u32 step;
        };
        const u32 threads = jobThreads();
        const u32 step = std::max(1u, records / (threads * 8));
        std::vector<PullJob> jobs(std::min(threads, records), PullJob{this, &cursor, records, step});
        MainServices& main = mainServices();
        const JobFunction function = [](void* object, void*) {
            auto* job = static_cast<PullJob*>(object);
            NodeList& list = *job->list;
            TestScratch scratch{&list.mStaleAtStart, list.mEditsAtStart, {}, {}, {}};
            for (u32 begin = job->cursor->next.fetch_add(job->step, std::memory_order_relaxed);
                 begin < job->records;
                 begin = job->cursor->next.fetch_add(job->step, std::memory_order_relaxed))
                list.testRecords(begin, std::min(job->records, begin + job->step), scratch);
        };
        for (PullJob& job : jobs)
            if (main.addJob(&job, function) == MainServices::kJobRefused)
                function(&job, nullptr);
        main.runJobs(0);
    }
    cCollisionNode::unwatchEdits();
}

void sCollision::NodeList::notifyRange(u32 begin, u32 end) {
    u32 index = 0;
    forEachActive(*this, [&](ActiveNodeInfo* record) {
        if (index >= begin && index < end && record->mpUserObject && record->mpCallback)
            record->mpCallback(record->mpUserObject, Collider::kPassEnd, record->mpNode, nullptr, nullptr,
                               record->mId, 0, 0, 0, 0);
        ++index;
    });
}

void sCollision::NodeList::notifyAll(bool parallel, u32 leastRecords) {
    const u32 records = activeCount();
    if (!parallel || records < 2 || records < leastRecords) {
        notifyRange(0, records);
        return;
    }
    const u32 count = jobThreads() * 2;
    std::vector<RangeJob> jobs;
    for (u32 k = 0; k < count; ++k)
        jobs.push_back({this, records * k / count, records * (k + 1) / count});
    runRangeJobs(jobs, [](void* object, void*) {
        auto* job = static_cast<RangeJob*>(object);
        job->list->notifyRange(job->begin, job->end);
    });
}

void sCollision::NodeList::clear() {
    for (u32 s = 0; s < kSlots; ++s) {
        for (u32 i = 0; i < mSpareActive[s].getLength(); ++i)
            delete mSpareActive[s].getAt(i);
        mSpareActive[s].resize(0);
        mSpareActive[s].reserve(0);
    }
    for (DvArray* groups : {&mGroupsInUse, &mSpareGroups}) {
        for (u32 i = 0; i < groups->getLength(); ++i)
            delete groups->getAt(i);
        groups->resize(0);
        groups->reserve(0);
    }
    mGroupTree.releaseAllNodes();
    mGroupTree.releaseNodePool();
    mLongLivedPassiveTree.releaseNodePool();
    mMembers = {};
    mEntryBoxes = {};
    mEntryBoxCount = 0;
    mGroupStart = {0};
    mRecords = {};
    mStaleAtStart = {};
    mSortedMembers = {};
    mSortedRegistrations = {};
    mSortedAxes = {};
    mWideEntries = {};
    mUnsortedBoxes = {};
    mEntryOwners = {};
    mSliceStart = {};
    mRegGroup = {};
    mRegMember = {};
    mRegPlace = {};
    mRegStamp = {};
    mEntriesOfMembers = true;
    mBuilt = {};
    mBuiltValid = false;
    indexGroups();
}

void sCollision::NodeList::reserve(u32 passiveCapacity, u32 activeCapacity) {
    for (u32 s = 0; s < kSlots; ++s) {
        reserveAtLeast(mPassive[s], passiveCapacity);
        reserveAtLeast(mActiveRecords[s], activeCapacity);
    }
}

// ---- Collider ----

sCollision::Collider::Collider() {
    mGroups.setAutoDelete(true);
}

sCollision::Collider::~Collider() {
    // The records the lists hold and the active records of the current passes go with them.
    for (u32 g = 0; g < groupCount(); ++g)
        if (cNodeListArray* lists = groupAt(g))
            for (u32 l = 0; l < lists->getLength(); ++l)
                if (NodeList* list = lists->listAt(l))
                    list->beginPass(list->pass());
    mGroups.clear(true);
}

void sCollision::Collider::initGroups(u32 count) {
    setGroupCount(count);
    setParallel(mainServices().getThreadCount() > 1);
}

void sCollision::Collider::setGroupCount(u32 count) {
    mGroups.clear(true);
    cacheCurrentLists();
    count = count > kMaxGroups ? kMaxGroups : count;
    for (u32 g = 0; g < count; ++g) {
        auto* lists = new cNodeListArray;
        if (!lists || !append(mGroups, lists)) {
            delete lists;
            break;
        }
    }
    setListCount(mListsPerGroup);
}

void sCollision::Collider::setListCount(u32 n) {
    mListsPerGroup = n;
    for (u32 g = 0; g < groupCount(); ++g) {
        cNodeListArray* lists = groupAt(g);
        while (lists->getLength() > n) {
            NodeList* last = lists->listAt(lists->getLength() - 1);
            if (last)
                last->beginPass(last->pass());
            lists->resize(lists->getLength() - 1);
        }
        while (lists->getLength() < n) {
            auto* list = new NodeList;
            if (!list || !append(*lists, list)) {
                delete list;
                break;
            }
            list->mIndex = lists->getLength() - 1;
            list->reserve(mPassiveCapacity, mActiveCapacity);
            // A new list joins the pass its place stands for.
            list->beginPass(mPassCounter);
        }
    }
    cacheCurrentLists();
}

sCollision::NodeList* sCollision::Collider::listForPass(u32 group, u32 pass) const {
    cNodeListArray* lists = group < groupCount() ? groupAt(group) : nullptr;
    if (!lists || lists->getLength() == 0)
        return nullptr;
    NodeList* list = lists->listAt(pass % lists->getLength());
    return list && list->pass() == pass ? list : nullptr;
}

sCollision::NodeList* sCollision::Collider::currentList(u32 group) const {
    return listForPass(group, mPassCounter);
}

void sCollision::Collider::cacheCurrentLists() {
    for (u32 g = 0; g < kMaxGroups; ++g)
        mCurrentLists[g] = currentList(g);
}

sCollision::NodeList* sCollision::Collider::registrationList(u32 group) {
    if (NodeList* list = group < kMaxGroups ? mCurrentLists[group] : nullptr)
        return list;
    if (NodeList* list = currentList(group))
        return list;
    if (group < groupCount() && groupAt(group)->getLength() < mListsPerGroup)
        setListCount(mListsPerGroup);
    return currentList(group);
}

void sCollision::Collider::reserveLists(u32 groupMask, u32 passiveCapacity, u32 activeCapacity) {
    for (u32 g = 0; g < groupCount(); ++g) {
        if ((groupMask >> g & 1u) == 0)
            continue;
        cNodeListArray* lists = groupAt(g);
        for (u32 l = 0; l < lists->getLength(); ++l)
            lists->listAt(l)->reserve(passiveCapacity, activeCapacity);
    }
}

void sCollision::Collider::clearLists() {
    for (u32 g = 0; g < groupCount(); ++g) {
        cNodeListArray* lists = groupAt(g);
        for (u32 l = 0; l < lists->getLength(); ++l)
            lists->listAt(l)->clear();
    }
}

void sCollision::Collider::resetFlags() {
    for (u32 g = 0; g < groupCount(); ++g) {
        cNodeListArray* lists = groupAt(g);
        for (u32 l = 0; l < lists->getLength(); ++l)
            lists->listAt(l)->mTreeHint = 0;
    }
    mClosed = 0;
}

void sCollision::Collider::registerPassive(cCollisionNode* node, u32 groupMask) {
    if (mClosed || !node)
        return;
    const u32 slot = getCollisionThreadIndex();
    for (u32 bits = groupMask & groupBits(); bits != 0; bits &= bits - 1) {
        NodeList* list = registrationList(static_cast<u32>(__builtin_ctz(bits)));
        if (list)
            list->addPassive(node, slot);
    }
}

void sCollision::Collider::registerActive(cCollisionNode* node, u32 groupMask, DvObject* user,
                                          ActiveNodeInfo::Callback callback, u32 id, u32 testKind) {
    registerActiveEx(node, groupMask, user, callback, nullptr, nullptr, id, testKind);
}

void sCollision::Collider::registerActiveEx(cCollisionNode* node, u32 groupMask, DvObject* user,
                                            ActiveNodeInfo::Callback callback,
                                            ActiveNodeInfo::NodeFilter nodeFilter,
                                            ActiveNodeInfo::PairFilter pairFilter, u32 id, u32 testKind) {
    if (mClosed || !node)
        return;
    const u32 slot = getCollisionThreadIndex();
    for (u32 bits = groupMask & groupBits(); bits != 0; bits &= bits - 1) {
        NodeList* list = registrationList(static_cast<u32>(__builtin_ctz(bits)));
        ActiveNodeInfo* record = list ? list->addActive(slot) : nullptr;
        if (!record)
            continue;
        // Each field as the record's last registration left it: unchanged ones are not written.
        keep(record->mpNode, node);
        keep(record->mpUserObject, user);
        keep(record->mpCallback, callback);
        keep(record->mpNodeFilter, nodeFilter);
        keep(record->mpPairFilter, pairFilter);
        keep(record->mId, id);
        keep(record->mTestKind, testKind);
    }
}

void sCollision::Collider::testNodeNow(cCollisionNode* node, u32 groupMask, s32 listIndex, DvObject* user,
                                       ActiveNodeInfo::Callback callback,
                                       ActiveNodeInfo::NodeFilter nodeFilter,
                                       ActiveNodeInfo::PairFilter pairFilter, u32 id, u32 testKind) {
    // Only the previous pass's lists hold what they were built with: the current pass fills its
    // own, and older ones have been taken for later passes.
    if (mClosed || !node || listIndex < 0 || mPassCounter == 0 ||
        static_cast<u32>(listIndex) != mPassCounter - 1)
        return;
    for (u32 g = 0; g < groupCount(); ++g) {
        if ((groupMask >> g & 1u) == 0)
            continue;
        NodeList* list = listForPass(g, static_cast<u32>(listIndex));
        if (!list)
            continue;
        ActiveNodeInfo record;
        record.mpNode = node;
        record.mpUserObject = user;
        record.mpCallback = callback;
        record.mpNodeFilter = nodeFilter;
        record.mpPairFilter = pairFilter;
        record.mId = id;
        record.mTestKind = testKind;
        node->clearSetupFlag();
        node->runSetup();
        node->updateBoundingAABB();
        list->testActive(record);
    }
}

void sCollision::Collider::testNode(cCollisionNode* node, u32 groupMask, s32 listIndex, DvObject* user,
                                    ActiveNodeInfo::Callback callback, u32 id, u32 testKind) {
    testNodeNow(node, groupMask, listIndex, user, callback, nullptr, nullptr, id, testKind);
}

cCollisionNode* sCollision::Collider::registeredAt(u64 code) const {
    const u64 group = code >> 40;
    const u32 slot = static_cast<u32>(code >> 32) & 0x3Fu;
    const u32 index = static_cast<u32>(code);
    NodeList* list = group < groupCount() ? currentList(static_cast<u32>(group)) : nullptr;
    if (!list || !list->mActive || slot >= kSlots)
        return nullptr;
    if (code >> 39 & 1u) {
        const DvArray& row = list->mActiveRecords[slot];
        return index < row.getLength() ? itemAt<ActiveNodeInfo>(row, index)->mpNode : nullptr;
    }
    const DvArray& row = list->mPassive[slot];
    return index < row.getLength() ? itemAt<cCollisionNode>(row, index) : nullptr;
}

bool sCollision::Collider::claimUpdate(cCollisionNode& node, u64 code) const {
    u64 seen = node.updateClaim();
    for (;;) {
        if (seen == code)
            return true;
        // Another registration of this pass names the node and brings it up to date.
        if (registeredAt(seen) == &node)
            return false;
        if (node.replaceUpdateClaim(seen, code))
            return true;
    }
}

void sCollision::Collider::updateLists() {
    std::vector<NodeList*> lists;
    std::vector<u32>& groups = mUpdatedGroups;
    groups.clear();
    u32 nodes = 0;
    bool testInJobs = false;
    for (u32 g = 0; g < groupCount(); ++g)
        if (NodeList* list = currentList(g); list && list->mActive) {
            list->mLeastSweptGroupSize = mLeastSweptGroupSize;
            lists.push_back(list);
            groups.push_back(g);
            // As the list's last pass had it: the registrations of a frame change little.
            testInJobs |= listForPass(g, mPassCounter - 1) && listForPass(g, mPassCounter - 1)->mTestInJobs;
            for (u32 s = 0; s < kSlots; ++s)
                nodes += list->mPassive[s].getLength() + list->mActiveRecords[s].getLength();
        }
    const bool inJobs = mParallelUpdate && nodes >= 2 &&
                        (nodes >= mParallelUpdateNodes || (testInJobs && nodes >= mParallelUpdateBeforeTest));
    // Job threads that went to sleep since the last pass wake while the first batch is made up,
    // instead of one after another once it is out.
    if (inJobs || (mParallelTest && testInJobs))
        mainServices().readyJobThreads();
    if (!inJobs) {
        for (size_t k = 0; k < lists.size(); ++k)
            lists[k]->update(*this, groups[k]);
        return;
    }
    // The jobs take the registrations in equal runs: each node is set up and brought up to date
    // by the job that claims it first, and each passive registration's job copies its node too,
    // so that the group building and the entry sort read one array instead of the nodes the jobs'
    // processors hold. Nothing here reads or writes a node: the last pass's jobs left most nodes
    // in the caches of the job threads' processors, and each node's writes cost a miss on any
    // other.
    // What is as the last pass had it is not written again: the jobs read these lines too.
    std::vector<Registration>& registrations = mRegistrations;
    registrations.resize(nodes);
    NodeList::NodeCopies& copies = mCopies;
    u32 copied = 0, taken = 0;
    const auto take = [&](cCollisionNode* node, u32 copy, u64 code) {
        Registration& r = registrations[taken++];
        if (r.node != node || r.copy != copy || r.code != code)
            r = {node, copy, code};
    };
    for (size_t k = 0; k < lists.size(); ++k) {
        NodeList* list = lists[k];
        list->mRegCopy.resize(list->passiveCount());
        u32 r = 0;
        for (u32 s = 0; s < kSlots; ++s) {
            const DvArray& row = list->mPassive[s];
            DvObject* const* items = row.getBuffer();
            for (u32 i = 0; i < row.getLength(); ++i) {
                keep(list->mRegCopy[r++], copied);
                take(static_cast<cCollisionNode*>(items[i]), copied++,
                     registrationCode(groups[k], false, s, i));
            }
        }
        for (u32 s = 0; s < kSlots; ++s) {
            const DvArray& row = list->mActiveRecords[s];
            DvObject* const* items = row.getBuffer();
            for (u32 i = 0; i < row.getLength(); ++i)
                take(static_cast<ActiveNodeInfo*>(items[i])->mpNode, kNoCopy,
                     registrationCode(groups[k], true, s, i));
        }
    }
    // Each copy's entry room is the most its place has needed so far.
    if (mEntryRoom.size() < copied)
        mEntryRoom.resize(copied, 0);
    if (copies.nodes.size() < copied)
        copies.nodes.resize(copied);
    const auto layOut = [&] {
        u32 entryRoom = 0;
        for (u32 c = 0; c < copied; ++c) {
            keep(copies.nodes[c].firstEntry, entryRoom);
            entryRoom += mEntryRoom[c];
        }
        if (copies.entries.size() < entryRoom)
            copies.entries.resize(entryRoom);
    };
    layOut();
    std::vector<ListJob> jobs;
    const u32 runs = std::max(1u, std::min<u32>(mainServices().getThreadCount(),
                                                static_cast<u32>(registrations.size() / kLeastUpdateRun)));
    for (u32 k = 0; k < runs; ++k)
        jobs.push_back({nullptr,
                        registrations.data(),
                        static_cast<u32>(registrations.size() * k / runs),
                        static_cast<u32>(registrations.size() * (k + 1) / runs),
                        ListJob::kRegistrations,
                        &copies,
                        mEntryRoom.data(),
                        this,
                        false,
                        {}});
    runBatch(jobs, [](ListJob& job) {
        for (u32 i = job.begin; i < job.end; ++i) {
            const Registration& r = job.registrations[i];
            if (!updateIfClaimed(*job.collider, *r.node, r.code)) {
                if (r.copy != kNoCopy)
                    job.late.push_back(i);
                continue;
            }
            if (r.copy != kNoCopy && !copyNode(*r.node, job.copies->nodes[r.copy], job.copies->entries.data(),
                                               job.entryRoom[r.copy]))
                job.shortOfRoom = true;
        }
    });
    // A copy short of room, the first pass's or one whose node gained entries, gives every copy
    // the room it needs now and copies them all again here; a node another registration claimed
    // is copied here now that its claimant brought it up to date.
    bool shortOfRoom = false;
    for (ListJob& job : jobs)
        shortOfRoom |= job.shortOfRoom;
    const auto copyHere = [&](const Registration& r) {
        return copyNode(*r.node, copies.nodes[r.copy], copies.entries.data(), mEntryRoom[r.copy]);
    };
    for (ListJob& job : jobs)
        for (u32 i : job.late)
            shortOfRoom |= !copyHere(registrations[i]);
    if (shortOfRoom) {
        for (const Registration& r : registrations)
            if (r.copy != kNoCopy)
                mEntryRoom[r.copy] = std::max(mEntryRoom[r.copy], entriesToCopy(*r.node));
        layOut();
        for (const Registration& r : registrations)
            if (r.copy != kNoCopy)
                copyHere(r);
    }
    jobs.clear();
    // The groups of each list are built beside its entries' sorting, each a job of its own; a
    // list whose registrations are as they were at its last building keeps what was built then.
    std::vector<NodeList*>& built = mBuiltLists;
    built.clear();
    for (NodeList* list : lists) {
        list->computeTotals();
        if (list->unchangedSinceBuilt(&copies)) {
            list->runLongLivedSteps();
            continue;
        }
        built.push_back(list);
        jobs.push_back({list, nullptr, 0, 0, ListJob::kGroups, &copies, nullptr, this, false, {}});
        jobs.push_back({list, nullptr, 0, 0, ListJob::kEntries, &copies, nullptr, this, false, {}});
        jobs.push_back({list, nullptr, 0, 0, ListJob::kLongLived, &copies, nullptr, this, false, {}});
    }
    runBatch(jobs, [](ListJob& job) {
        switch (job.kind) {
        case ListJob::kGroups:
            job.list->buildGroups(job.copies);
            break;
        case ListJob::kEntries:
            job.list->sortEntries(false, job.copies);
            break;
        default:
            job.list->runLongLivedSteps();
            break;
        }
    });
    for (NodeList* list : built) {
        list->finishGroups();
        list->markBuilt();
    }
}

void sCollision::Collider::testLists() {
    mCurrentGroupBit = 1;
    for (u32 g = 0; g < groupCount(); ++g) {
        if (NodeList* list = currentList(g); list && list->mActive)
            list->testAll(mParallelTest != 0, *this);
        mCurrentGroupBit <<= 1;
    }
}

void sCollision::Collider::notifyLists() {
    mCurrentGroupBit = 1;
    for (u32 g = 0; g < groupCount(); ++g) {
        if (NodeList* list = currentList(g); list && list->mActive && list->activeCount() != 0)
            list->notifyAll(mParallelTest != 0, mParallelNotifyRecords);
        mCurrentGroupBit <<= 1;
    }
}

void sCollision::Collider::beginPassEverywhere() {
    for (u32 g = 0; g < groupCount(); ++g) {
        cNodeListArray* lists = groupAt(g);
        if (lists->getLength() == 0)
            continue;
        if (NodeList* list = lists->listAt(mPassCounter % lists->getLength()))
            list->beginPass(mPassCounter);
    }
}

void sCollision::Collider::runPass() {
    updateLists();
    testLists();
    notifyLists();
    ++mPassCounter;
    // The list the next pass takes is emptied now, before anything registers into it.
    beginPassEverywhere();
    cacheCurrentLists();
}
