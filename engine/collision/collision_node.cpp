/*
 * Keeps the shapes of a collision node as a list of entries, maintains the box around them and
 * tests two nodes against each other. A node's edit class decides what kind of entry is created,
 * and without one no shape can be added. Edits go through markEdited, whose stamp lets a pair hint
 * be recognised as out of date. A collision test runs the node filters and the box check first and
 * then walks the entry pairs, reporting hits to a callback. Call updateBoundingAABB or update
 * after moving shapes, because the test relies on the stored boxes. Node groups collect nodes
 * whose boxes touch a common area.
 */
#include "engine/collision/collision_node.h"

#include "engine/collision/box_lanes.h"
#include "engine/collision/collision_serial_id.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_stream.h"
#include "engine/core/stream/stream_reader.h"
#include "engine/core/stream/stream_writer.h"
#include "engine/geometry/geom_contact.h"

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <cstring>

DV_DEFINE_CLASS(nCollision::cCollisionNode)
DV_DEFINE_CLASS(nCollision::cCollisionNodeObject)
DV_DEFINE_CLASS(nCollision::cCollisionNodeGroup)
DV_DEFINE_CLASS(sCollision::Node)

namespace nCollision {

namespace {

// The entries' own records follow their presence bytes: at least that byte each, and the box.
constexpr u32 kBoxBytes = 32;

// The edit class is shown in the property list by name, with a fixed text when the node has none.
const char* editClassName(cCollisionNode* node) {
    return node->mpEditClass ? node->mpEditClass->name() : "NoRegist";
}
// The setter drops the text, which makes the property read-only: the edit class changes through
// setEditClass or a copy. ignoreFlag and ignoreAddress do the same for their properties.
void ignoreText(cCollisionNode*, const char*) {}
u8 hasSetup(cCollisionNodeObject* node) {
    return node->mpSetup ? 1 : 0;
}
void ignoreFlag(cCollisionNodeObject*, u8) {}
// Only for display: the value is cut to 32 bits and cannot be turned back into a pointer.
u32 userDataAddress(cCollisionNodeObject* node) {
    return static_cast<u32>(reinterpret_cast<std::uintptr_t>(node->mpUserDataPtr));
}
void ignoreAddress(cCollisionNodeObject*, u32) {}

// Clears w in both corners, because closeMembers compares whole box records byte by byte and a
// stray w would count as a change.
void unionInto(AabbRecord& box, const AabbRecord& add) {
    box.minpos.x = std::min(box.minpos.x, add.minpos.x);
    box.minpos.y = std::min(box.minpos.y, add.minpos.y);
    box.minpos.z = std::min(box.minpos.z, add.minpos.z);
    box.maxpos.x = std::max(box.maxpos.x, add.maxpos.x);
    box.maxpos.y = std::max(box.maxpos.y, add.maxpos.y);
    box.maxpos.z = std::max(box.maxpos.z, add.maxpos.z);
    box.minpos.w = box.maxpos.w = 0.0f;
}

using namespace box_lanes;

// Compares bits, not values: 0.0 and -0.0 differ here, while a NaN equals an identical NaN. A
// float comparison would report a box with a NaN as changed every time.
bool sameBits(Lanes a, Lanes b) {
    LaneBits x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    const LaneBits d = x ^ y;
    return (d[0] | d[1] | d[2] | d[3]) == 0;
}

// What a stream can still give from the reader's position; readers of a stream without a size
// (0) are not held to it.
u64 bytesLeft(StreamReader& reader, DvStream& stream) {
    const u64 size = stream.getSize();
    const u64 at = reader.tell();
    return size > at ? size - at : 0;
}

} // namespace

std::atomic<u32> cCollisionNode::sEditWatchers{0};
std::atomic<u32> cCollisionNode::sWatchedEdits{0};

// An inside-out box, the neutral start for a union: the first real box replaces it, as
// min(FLT_MAX, 2) is 2 and max(-FLT_MAX, 5) is 5. Left as it is, it fails boxesOverlap against
// boxes of ordinary size.
AabbRecord emptyNodeBox() {
    return {Vector3{FLT_MAX, FLT_MAX, FLT_MAX, 0.0f}, Vector3{-FLT_MAX, -FLT_MAX, -FLT_MAX, 0.0f}};
}

// Touching counts as overlap: a box that ends at x = 1 meets one that begins at x = 1. The w parts
// are not looked at, and a NaN in a compared bound makes the answer false.
bool boxesOverlap(const AabbRecord& a, const AabbRecord& b) {
    return a.minpos.x <= b.maxpos.x && b.minpos.x <= a.maxpos.x && a.minpos.y <= b.maxpos.y &&
           b.minpos.y <= a.maxpos.y && a.minpos.z <= b.maxpos.z && b.minpos.z <= a.maxpos.z;
}

// ---- cCollisionNode ----

cCollisionNode::cCollisionNode()
    : mpEditClass(&cGeometry::sDTI), mBoundingAABB{Vector3{0.0f, 0.0f, 0.0f, 0.0f},
                                                   Vector3{1.0f, 1.0f, 1.0f, 0.0f}} {
    // The array owns its entries, so dropping one with removeAt or clear needs no delete here.
    // setAt does not free what it replaces, which is why the code below deletes by hand after it.
    mGeometryArray.setAutoDelete(true);
}

cCollisionNode::~cCollisionNode() {
    clearGeometry();
}

// EditDTI goes through the getter and the ignoring setter above. BoundingAABB is listed but kept
// out of serialising, since it can be computed again from the entries.
void cCollisionNode::registerProperties(DvPropertyList* list) {
    list->append(DvProperty(this, "Active", PropertyType::Bool, 0, &mActive));
    list->append(DvProperty(this, PropertyType::String, "EditDTI",
                            propertyGetter<PropertyType::String, &editClassName>(),
                            propertySetter<PropertyType::String, &ignoreText>(),
                            PropertyAttribute::Bookkeeping | kNotSerialised));
    list->append(
        DvProperty::makeStructural(this, PropertyType::Group, "GeometryArrayGroup", kGroupAttributes));
    list->append(DvProperty(this, "GeometryArray", PropertyType::Class, 0, &mGeometryArray));
    list->append(DvProperty::makeStructural(this, PropertyType::GroupEnd, "", kNotSerialised));
    list->append(
        DvProperty::makeStructural(this, PropertyType::PageBegin, "BoundingAABBPage", kNotSerialised));
    list->append(
        DvProperty::makeStructural(this, PropertyType::Group, "BoundingAABBGroup", kGroupAttributes));
    list->append(DvProperty(this, "BoundingAABB", PropertyType::Aabb, kNeverSerialised, &mBoundingAABB));
    list->append(DvProperty::makeStructural(this, PropertyType::GroupEnd, "", kNotSerialised));
    list->append(DvProperty::makeStructural(this, PropertyType::PageEnd, "", kNotSerialised));
}

// A class that does not derive from cGeometry clears the edit class instead of leaving the old
// one. newEntry depends on this check for its cast, and from then on the node refuses new shapes.
void cCollisionNode::setEditClass(DvDTI* dti) {
    mpEditClass = dti && derivesFrom(dti, &cGeometry::sDTI) ? dti : nullptr;
}

// The caller owns the result until it is in the array. Null means that there is no edit class or
// that the instance could not be made.
cGeometry* cCollisionNode::newEntry() const {
    if (!mpEditClass)
        return nullptr;
    return static_cast<cGeometry*>(mpEditClass->newInstance());
}

cGeometry* cCollisionNode::getEntryAt(u32 index) const {
    return static_cast<cGeometry*>(mGeometryArray.getAt(index));
}

DvGeometry* cCollisionNode::getGeometryAt(u32 index) const {
    const cGeometry* entry = getEntryAt(index);
    return entry ? entry->mpGeometry : nullptr;
}

// Uses the first empty slot before it grows the array: with entries A, empty, C the new one goes
// to index 1, not 3. Returns the index, or -1 when no entry could be made or stored.
s32 cCollisionNode::addGeometry(DvGeometry* shape, bool copy) {
    markEdited();
    cGeometry* entry = newEntry();
    if (!entry)
        return -1;
    entry->setGeometry(shape, copy);
    for (u32 i = 0; i < getEntryCount(); ++i) {
        if (!getEntryAt(i)) {
            mGeometryArray.setAt(entry, i);
            return static_cast<s32>(i);
        }
    }
    const u32 at = mGeometryArray.push(entry);
    if (at == DvArray::kNoIndex) {
        // The array did not take the entry, so it still belongs to this method.
        delete entry;
        return -1;
    }
    return static_cast<s32>(at);
}

// Replaces the shape of an existing entry. Without an entry at index the work goes to addGeometry,
// which picks its own slot, so callers must use the returned index: with A, empty, C, empty and
// index 3 the shape lands at 1.
s32 cCollisionNode::setGeometryAt(DvGeometry* shape, u32 index, bool copy) {
    markEdited();
    if (!mpEditClass)
        return -1;
    if (cGeometry* entry = getEntryAt(index)) {
        entry->setGeometry(shape, copy);
        return static_cast<s32>(index);
    }
    return addGeometry(shape, copy);
}

// Inserts before the entry at index and moves the later ones up by one. An empty slot at index is
// simply filled, and an index at or past the end falls back to setGeometryAt.
s32 cCollisionNode::insertGeometryAt(DvGeometry* shape, u32 index, bool copy) {
    markEdited();
    if (!mpEditClass)
        return -1;
    const u32 count = getEntryCount();
    if (index >= count)
        return setGeometryAt(shape, index, copy);
    cGeometry* entry = newEntry();
    if (!entry)
        return -1;
    entry->setGeometry(shape, copy);
    if (!getEntryAt(index)) {
        mGeometryArray.setAt(entry, index);
        return static_cast<s32>(index);
    }
    // Makes room with an empty slot first. If that fails, the array is still as it was and only
    // the new entry has to go.
    if (mGeometryArray.push(nullptr) == DvArray::kNoIndex) {
        delete entry;
        return -1;
    }
    // Runs from the end down so that no pointer is overwritten before it has been moved. With 3
    // entries and index 1, slot 2 goes to 3, then slot 1 to 2, and slot 1 is free for the new
    // entry.
    for (u32 i = count; i > index; --i)
        mGeometryArray.setAt(mGeometryArray.getAt(i - 1), i);
    mGeometryArray.setAt(entry, index);
    return static_cast<s32>(index);
}

// With compact the entries behind close up and their indices drop by one. Without it the slot
// stays empty, other indices keep their meaning and addGeometry can fill the gap later. An already
// empty slot gives false only in the second case.
bool cCollisionNode::removeGeometryAt(u32 index, bool compact) {
    markEdited();
    if (index >= getEntryCount())
        return false;
    if (compact) {
        mGeometryArray.removeAt(index);
        return true;
    }
    cGeometry* entry = getEntryAt(index);
    if (!entry)
        return false;
    // Taken out of the array before the delete, so the slot never holds a dangling pointer.
    mGeometryArray.setAt(nullptr, index);
    delete entry;
    return true;
}

void cCollisionNode::clearGeometry() {
    markEdited();
    mGeometryArray.clear(true);
}

// Refreshes the entries' boxes and the node's box around them. Entries that are switched off still
// count towards the box. With no entries the result is the inside-out box of emptyNodeBox.
void cCollisionNode::updateBoundingAABB() {
    // Nothing is written when nothing changed, the stamp included: a node at rest keeps its lines
    // shared with the collider's job threads, which read it every pass.
    // The box is grown in registers, as unionInto grows it, and compared there: a box written a
    // float at a time and read back whole waits for the writes to reach the cache.
    const AabbRecord empty = emptyNodeBox();
    Lanes low = lanesOf(empty.minpos), high = lanesOf(empty.maxpos);
    bool changed = false;
    u64 entries = 0x9E3779B97F4A7C15ull;
    DvObject* const* items = mGeometryArray.getBuffer();
    for (u32 i = 0; i < getEntryCount(); ++i) {
        auto* entry = static_cast<cGeometry*>(items[i]);
        // The entries as the node test reads them: which are there, active, with a shape.
        const u64 word =
            reinterpret_cast<uintptr_t>(entry) ^
            (entry ? reinterpret_cast<uintptr_t>(entry->mpGeometry) << 1 ^ entry->isActive() : 0);
        // Multiplying at every step and adding the index makes the order count, so the same
        // entries in other slots give another value.
        entries = (entries ^ word) * 0x100000001B3ull + i;
        if (!entry)
            continue;
        // The old box is kept to notice an entry that moved inside an unchanged node box. The pair
        // tests read entry boxes too, so such a move must also renew the stamp.
        const AabbRecord before = entry->mGeometryAABB;
        entry->updateBounds();
        changed |= std::memcmp(&before, &entry->mGeometryAABB, sizeof before) != 0;
        // std::min and std::max lane by lane: (b < a) ? b : a and (a < b) ? b : a.
        const Lanes addLow = lanesOf(entry->mGeometryAABB.minpos),
                    addHigh = lanesOf(entry->mGeometryAABB.maxpos);
        low = addLow < low ? addLow : low;
        high = high < addHigh ? addHigh : high;
    }
    // Clears w as unionInto does; otherwise the bit comparison below could see a difference in a
    // part that means nothing.
    low[3] = high[3] = 0.0f;
    const Lanes oldLow = lanesOf(mBoundingAABB.minpos), oldHigh = lanesOf(mBoundingAABB.maxpos);
    // All four conditions are needed: entry boxes, the set of entries, and both corners of the
    // node box. Only when none of them changed may the old stamp stand.
    if (!changed && entries == mEntryState && sameBits(low, oldLow) && sameBits(high, oldHigh))
        return;
    mEntryState = entries;
    mBoundingAABB = {vectorOf(low), vectorOf(high)};
    markEdited();
}

// Unlike updateBoundingAABB this calls the entries' full update and writes the box and the stamp
// even if nothing moved. An inactive node is marked edited but keeps its old box.
void cCollisionNode::update() {
    markEdited();
    if (!isActive())
        return;
    mBoundingAABB = emptyNodeBox();
    for (u32 i = 0; i < getEntryCount(); ++i) {
        if (cGeometry* entry = getEntryAt(i)) {
            entry->update();
            unionInto(mBoundingAABB, entry->mGeometryAABB);
        }
    }
}

// Answers whether setup is still to be done. With setFlag the question also marks it done, so only
// the first such call gets true.
bool cCollisionNode::isSetupPending(bool setFlag) {
    if (mSetupDone)
        return false;
    if (setFlag)
        mSetupDone = 1;
    return true;
}

// Copies the node state and fits the number of entries to the source. With copyEntries false the
// entries keep their own contents. A source of another class, or the node itself, is ignored.
// keepEditClass makes new entries follow this node's class instead of the source's.
void cCollisionNode::copyNode(const cObjectBase& source, bool keepEditClass, bool copyEntries) {
    if (!source.isKindOf(&cCollisionNode::sDTI) || &source == this)
        return;
    const auto& other = static_cast<const cCollisionNode&>(source);
    markEdited();
    mActive = other.mActive;
    if (!keepEditClass)
        mpEditClass = other.mpEditClass;
    const u32 theirs = other.getEntryCount();
    for (u32 i = getEntryCount(); i < theirs; ++i) {
        if (!other.getEntryAt(i))
            continue;
        cGeometry* entry = newEntry();
        if (!entry || mGeometryArray.push(entry) == DvArray::kNoIndex) {
            delete entry;
            break;
        }
    }
    while (getEntryCount() > theirs)
        mGeometryArray.removeAt(getEntryCount() - 1);
    if (copyEntries) {
        for (u32 i = 0; i < theirs && i < getEntryCount(); ++i) {
            const cGeometry* from = other.getEntryAt(i);
            if (!from)
                continue;
            cGeometry* mine = getEntryAt(i);
            // An entry is used again only if the source entry's class derives from this node's
            // edit class. Otherwise a fresh one takes its slot.
            if (!mine || !mpEditClass || !derivesFrom(from->getDTI(), mpEditClass)) {
                cGeometry* fresh = newEntry();
                if (!fresh)
                    continue;
                // The new entry goes into the slot before the old one is deleted. When the slot
                // was empty, mine is null and the delete does nothing.
                mGeometryArray.setAt(fresh, i);
                delete mine;
                mine = fresh;
            }
            mine->copyFrom(*from);
        }
    }
    mBoundingAABB = other.mBoundingAABB;
    mBoundingAABB.minpos.w = mBoundingAABB.maxpos.w = 0.0f;
    mColor = other.mColor;
    mSetupDone = other.mSetupDone;
}

// Reads the active flag, the count, the entries and the box, in the order write puts them. On
// false the node is not rolled back: old entries may already be gone and some new ones in place.
bool cCollisionNode::readEntries(StreamReader& reader, DvStream& stream) {
    markEdited();
    mActive = reader.readU8();
    if (!mpEditClass)
        return false;
    clearGeometry();
    const u32 n = reader.readU32();
    // Each entry takes at least its presence byte: a count the stream cannot hold is refused
    // before anything is made for it.
    if (static_cast<u64>(n) + kBoxBytes > bytesLeft(reader, stream))
        return false;
    for (u32 i = 0; i < n; ++i) {
        cGeometry* entry = newEntry();
        if (!entry || mGeometryArray.push(entry) == DvArray::kNoIndex) {
            delete entry;
            return false;
        }
        // An entry is created for each slot whatever the presence byte says. Any value but 1
        // leaves it as newEntry made it and reads no record for it.
        if (reader.readU8() == 1 && !entry->read(reader, stream))
            return false;
    }
    readBoxRecord(reader, mBoundingAABB);
    // One check at the end catches short reads of the flag, the count and the box together.
    return !reader.hasReadPastEnd();
}

bool cCollisionNode::read(StreamReader& reader, DvStream& stream) {
    return readEntries(reader, stream);
}

// Without an edit class this stops after the active flag, as readEntries does at the same place.
bool cCollisionNode::write(StreamWriter& writer, DvStream& stream) {
    writer.writeU8(mActive);
    if (!mpEditClass)
        return false;
    const u32 n = getEntryCount();
    writer.writeU32(n);
    for (u32 i = 0; i < n; ++i) {
        cGeometry* entry = getEntryAt(i);
        writer.writeU8(entry ? 1 : 0);
        if (entry)
            entry->write(writer, stream);
    }
    // Refreshed just before writing, so the stored box fits the entries. A write can therefore
    // change the box and the node's stamp.
    updateBoundingAABB();
    writeBoxRecord(writer, mBoundingAABB);
    return true;
}

namespace {

// The entry pairs of the node test once the nodes passed its filters and box check.
inline NodeCollideResult walkEntryPairs(cCollisionNode& self, cCollisionNode* other, u32 kind,
                                        DvObject* context, NodeHitCallback onHit,
                                        GeometryFilter geometryFilter, void* user, const EntryPairHint* hint,
                                        NodeCollideResult result) {
    // Only the sweeps read the motions.
    const bool sweeps = kind == kNodeTestSweep || kind == kNodeTestSweepBoth;
    // A motion is read once, before the first callback, so all pairs of this test sweep along the
    // same path.
    const Vector3 motion = sweeps ? self.nodeMotion() : Vector3{};
    const Vector3 otherMotion = sweeps ? other->nodeMotion() : Vector3{};
    // The counts at the start are upper limits: entries a callback adds are not visited. The loops
    // also check the current count, so entries it removes are not read past the end.
    const u32 mine = self.getEntryCount(), theirs = other->getEntryCount();
    // The kind on one pair of present, active entries whose boxes meet.
    const auto testPair = [&](u32 i, u32 j, cGeometry* a, cGeometry* b) {
        // Local to one pair, so the callback's contact pointer is valid only until it returns.
        // Clearing it first means a test that fills only some fields leaves no random values in
        // the rest.
        GeomContact contact;
        clearContact(contact);
        bool hit = false;
        switch (kind) {
        case kNodeTestOverlap:
            hit = a->isHit(*b);
            break;
        case kNodeTestContact:
            hit = a->mpGeometry->checkContactGeometry(b->mpGeometry, &contact);
            break;
        case kNodeTestPushOut:
            hit = a->mpGeometry->getPushOutXZGeometry(b->mpGeometry, &contact);
            break;
        case kNodeTestSweep:
            // The one-sided sweep moves only this node's shape; kNodeTestSweepBoth passes both
            // motions and goes through the entry, not the shape.
            hit = a->mpGeometry->sweepGeometry(b->mpGeometry, &motion, &contact);
            break;
        case kNodeTestSweepBoth:
            hit = a->sweepBoth(*b, motion, otherMotion, &contact);
            break;
        default:
            break;
        }
        // Counts the attempt whether it hits or not. A kind outside the switch therefore adds
        // tests but never hits.
        ++result.mTests;
        if (hit) {
            ++result.mHits;
            onHit(context, &self, other, i, j, &contact, user);
        }
    };
    // Row i from pair j on, with entry a as read at the row's start; false when the geometry
    // filter ends the test. The other's entries are read from its buffer at each step, since a
    // callback may change either node.
    const auto walkRow = [&](u32 i, cGeometry* a, u32 from) {
        for (u32 j = from; j < theirs && j < other->getEntryCount(); ++j) {
            auto* b = static_cast<cGeometry*>(other->mGeometryArray.getBuffer()[j]);
            if (!b || !b->isActive())
                continue;
            // The filter is asked before the box check, so it also sees pairs whose boxes miss.
            // Returning false ends the whole node test, not just this pair.
            if (geometryFilter && !geometryFilter(context, &self, other, i, j, user))
                return false;
            if (!a->checkAABB(*b))
                continue;
            testPair(i, j, a, b);
        }
        return true;
    };
    // The hint is a mask of 8 by 8 pairs, hence the limit of 8 entries on each side. The stamps
    // show that neither node changed since it was made. With a geometry filter it cannot be used,
    // because the filter has to be asked about pairs the mask leaves out.
    const auto hintHolds = [&] {
        return hint && !geometryFilter && mine <= 8 && theirs <= 8 && self.editStamp() == hint->selfStamp &&
               other->editStamp() == hint->otherStamp;
    };
    u32 firstRow = 0;
    if (hintHolds()) {
        bool broken = false;
        // While the hint holds every entry is there and active, and the walk below would pass
        // over just the pairs whose boxes miss. A callback that changes either node ends it: the
        // walk goes on from the next pair, as it would have.
        for (u64 bits = hint->meets; bits != 0; bits &= bits - 1) {
            const u32 bit = static_cast<u32>(__builtin_ctzll(bits));
            // Bit 19 is row 2, pair 3, since 19 = 2 * 8 + 3.
            const u32 i = bit / 8, j = bit % 8;
            if (i >= mine || j >= theirs)
                continue;
            auto* a = static_cast<cGeometry*>(self.mGeometryArray.getBuffer()[i]);
            auto* b = static_cast<cGeometry*>(other->mGeometryArray.getBuffer()[j]);
            // An entry switched off or without a shape keeps its node's stamp: it is passed over
            // as the walk would.
            if (!a || !a->isActive() || !b || !b->isActive() || !a->mpGeometry || !b->mpGeometry)
                continue;
            testPair(i, j, a, b);
            // Asked again after each tested pair, because its callback may have edited a node. If
            // that happens at row 2, pair 3, the rest of row 2 is walked from pair 4 and the full
            // walk goes on at row 3.
            if (!hintHolds()) {
                if (!walkRow(i, a, j + 1))
                    return result;
                firstRow = i + 1;
                broken = true;
                break;
            }
        }
        // The mask was used up with the hint still valid, so no pair is left to test.
        if (!broken)
            return result;
    }
    for (u32 i = firstRow; i < mine && i < self.getEntryCount(); ++i) {
        auto* a = static_cast<cGeometry*>(self.mGeometryArray.getBuffer()[i]);
        if (!a || !a->isActive())
            continue;
        if (!walkRow(i, a, 0))
            return result;
    }
    return result;
}

} // namespace

// Sets the result flags as the pair gets through the stages, so the caller can see how far it
// came. A refusal by the node filter and a box miss look alike: mGroup and mAttribute are 1 and
// mBox is 0.
inline bool cCollisionNode::passesNodeChecks(cCollisionNode* other, DvObject* context, NodeHitCallback onHit,
                                             NodeFilter nodeFilter, void* user, NodeCollideResult& result) {
    if (!isActive() || !other || other == this || !context || !onHit)
        return false;
    // Nodes of the same group never collide with each other.
    if (filterGroup() == other->filterGroup())
        return false;
    result.mGroup = 1;
    // One common bit is enough: 0x5 and 0x4 pass, 0x5 and 0x2 do not. A node with attribute 0
    // collides with nothing.
    if ((filterAttribute() & other->filterAttribute()) == 0)
        return false;
    result.mAttribute = 1;
    // Asked before the box check, so the filter is also called for nodes that are far apart.
    if (nodeFilter && !nodeFilter(context, this, other, user))
        return false;
    if (!boxesOverlap(mBoundingAABB, other->mBoundingAABB))
        return false;
    result.mBox = 1;
    return true;
}

// The form without a hint walks all entry pairs.
NodeCollideResult cCollisionNode::collideNodes(cCollisionNode* other, u32 kind, DvObject* context,
                                               NodeHitCallback onHit, NodeFilter nodeFilter,
                                               GeometryFilter geometryFilter, void* user) {
    NodeCollideResult result;
    if (!passesNodeChecks(other, context, onHit, nodeFilter, user, result))
        return result;
    return walkEntryPairs(*this, other, kind, context, onHit, geometryFilter, user, nullptr, result);
}

// The hint may be null or out of date; walkEntryPairs then does the full walk with the same
// outcome.
NodeCollideResult cCollisionNode::collideNodes(cCollisionNode* other, u32 kind, DvObject* context,
                                               NodeHitCallback onHit, NodeFilter nodeFilter,
                                               GeometryFilter geometryFilter, void* user,
                                               const EntryPairHint* hint) {
    NodeCollideResult result;
    if (!passesNodeChecks(other, context, onHit, nodeFilter, user, result))
        return result;
    return walkEntryPairs(*this, other, kind, context, onHit, geometryFilter, user, hint, result);
}

// ---- cCollisionNodeObject ----

cCollisionNodeObject::cCollisionNodeObject() {
    // Entries of this class have room for the attribute, user ID and user object that the setters
    // below store.
    mpEditClass = &cGeometryExpansion::sDTI;
}

cCollisionNodeObject::~cCollisionNodeObject() {
    if (mAutoDelete)
        delete mpUserDataPtr;
    mpUserDataPtr = nullptr;
}

// Group(Bit) and Attribute(Bit) show the same fields a second time and are not serialised, so a
// value is stored only once.
void cCollisionNodeObject::registerProperties(DvPropertyList* list) {
    cCollisionNode::registerProperties(list);
    list->append(
        DvProperty(this, "Owner", PropertyType::ClassRef, PropertyAttribute::ReferenceOnly, &mpOwner));
    list->append(DvProperty::makeStructural(this, PropertyType::Group, "CallbackRegist", kGroupAttributes));
    list->append(DvProperty(this, PropertyType::Bool, "setup",
                            propertyGetter<PropertyType::Bool, &hasSetup>(),
                            propertySetter<PropertyType::Bool, &ignoreFlag>(), kNotSerialised));
    registerCallbackProperties(*list);
    list->append(
        DvProperty::makeStructural(this, PropertyType::Group, "FilterParam[Group]", kGroupAttributes));
    list->append(DvProperty(this, "Group", PropertyType::U32, 0, &mGroup));
    list->append(DvProperty(this, "Group(Bit)", PropertyType::U32, kNotSerialised, &mGroup));
    list->append(
        DvProperty::makeStructural(this, PropertyType::Group, "FilterParam[Attribute]", kGroupAttributes));
    list->append(DvProperty(this, "Attribute", PropertyType::U32, 0, &mAttribute));
    list->append(DvProperty(this, "Attribute(Bit)", PropertyType::U32, kNotSerialised, &mAttribute));
    list->append(DvProperty::makeStructural(this, PropertyType::Group, "UserData", kGroupAttributes));
    list->append(DvProperty(this, PropertyType::U32, "DvObject* ",
                            propertyGetter<PropertyType::U32, &userDataAddress>(),
                            propertySetter<PropertyType::U32, &ignoreAddress>(), 0x0010 | kNotSerialised));
    list->append(DvProperty(this, "mpUserDataPtr", PropertyType::ClassRef, 0, &mpUserDataPtr));
    list->append(DvProperty(this, "u32 ", PropertyType::U32, 0, &mUserValue));
    list->append(DvProperty(this, "AutoDelete", PropertyType::Bool, 0, &mAutoDelete));
    list->append(DvProperty::makeStructural(this, PropertyType::GroupEnd, "", kNotSerialised));
}

// Null for an empty slot and also for a plain cGeometry entry, which setEditClass makes possible.
// The getters below then answer 0, null or false.
cGeometryExpansion* cCollisionNodeObject::expansionAt(u32 index) const {
    cGeometry* entry = getEntryAt(index);
    return entry && entry->isKindOf(&cGeometryExpansion::sDTI) ? static_cast<cGeometryExpansion*>(entry)
                                                               : nullptr;
}

// If the new entry is not a cGeometryExpansion, the shape is still added and its index returned,
// but the attribute, ID and user object are dropped.
s32 cCollisionNodeObject::setGeometryInfo(DvGeometry* shape, u32 attribute, u32 userId, DvObject* userObject,
                                          bool copy, bool autoDelete) {
    const s32 index = addGeometry(shape, copy);
    if (index < 0)
        return -1;
    if (cGeometryExpansion* entry = expansionAt(static_cast<u32>(index))) {
        entry->mAttribute = attribute;
        entry->mUserID = userId;
        entry->setUserObject(userObject);
        entry->mAutoDelete = autoDelete ? 1 : 0;
    }
    return index;
}

// Changes the entry at index, or adds one where addGeometry finds a place. The further values must
// go to the returned position, which can differ from index.
s32 cCollisionNodeObject::setGeometryInfoAt(DvGeometry* shape, u32 index, u32 attribute, u32 userId,
                                            DvObject* userObject, bool copy, bool autoDelete) {
    markEdited();
    if (!mpEditClass)
        return -1;
    s32 at = static_cast<s32>(index);
    if (cGeometry* entry = getEntryAt(index))
        entry->setGeometry(shape, copy);
    else
        at = addGeometry(shape, copy);
    if (at < 0)
        return -1;
    if (cGeometryExpansion* entry = expansionAt(static_cast<u32>(at))) {
        entry->mAttribute = attribute;
        entry->mUserID = userId;
        entry->setUserObject(userObject);
        entry->mAutoDelete = autoDelete ? 1 : 0;
    }
    return at;
}

u32 cCollisionNodeObject::getGeometryAttribute(u32 index) const {
    const cGeometryExpansion* entry = expansionAt(index);
    return entry ? entry->mAttribute : 0;
}

u32 cCollisionNodeObject::getGeometryUserId(u32 index) const {
    const cGeometryExpansion* entry = expansionAt(index);
    return entry ? entry->mUserID : 0;
}

DvObject* cCollisionNodeObject::getGeometryUserObject(u32 index) const {
    const cGeometryExpansion* entry = expansionAt(index);
    return entry ? entry->mpUserPtr : nullptr;
}

bool cCollisionNodeObject::getGeometryAutoDelete(u32 index) const {
    const cGeometryExpansion* entry = expansionAt(index);
    return entry && entry->mAutoDelete != 0;
}

// Setting the same object again must do nothing, or AutoDelete would delete the very object being
// kept. The flag itself is not changed, so it applies to the new object from now on.
void cCollisionNodeObject::setUserDataObject(DvObject* object) {
    if (object == mpUserDataPtr)
        return;
    if (mAutoDelete)
        delete mpUserDataPtr;
    mpUserDataPtr = object;
}

void cCollisionNodeObject::runSetup() {
    if (mSetupDone)
        return;
    // Marked before the callback runs, so a callback that leads back here does not start setup
    // again.
    mSetupDone = 1;
    if (mpOwner && mpSetup)
        mpSetup(mpOwner);
}

// Runs the callback on every call, whether or not setup was done before, and leaves the node
// marked so that runSetup does not repeat it. The flag is written only when it is still clear.
void cCollisionNodeObject::runSetupForPass() {
    if (!mSetupDone)
        mSetupDone = 1;
    if (mpOwner && mpSetup)
        mpSetup(mpOwner);
}

void cCollisionNodeObject::copyFrom(const cObjectBase& source) {
    if (!source.isKindOf(&cCollisionNodeObject::sDTI) || &source == this)
        return;
    const auto& other = static_cast<const cCollisionNodeObject&>(source);
    copyNode(other, false, true);
    // The entries' copies already share the user objects and leave them to the source's entries.
    for (u32 i = 0; i < other.getEntryCount() && i < getEntryCount(); ++i) {
        cGeometryExpansion* mine = expansionAt(i);
        const cGeometryExpansion* theirs = other.expansionAt(i);
        if (!mine || !theirs)
            continue;
        mine->mAttribute = theirs->mAttribute;
        mine->mUserID = theirs->mUserID;
        mine->setUserObject(theirs->mpUserPtr);
        // The source's entry keeps the ownership; two entries with the flag set would delete the
        // same object twice.
        mine->mAutoDelete = 0;
    }
    mpOwner = other.mpOwner;
    mpSetup = other.mpSetup;
    mGroup = other.mGroup;
    mAttribute = other.mAttribute;
    mMotion = other.mMotion;
    mMotion.w = 0.0f;
    mUserValue = other.mUserValue;
    // Must come before AutoDelete is cleared: the flag still speaks for this node's old object,
    // which is deleted here if it was owned.
    setUserDataObject(other.mpUserDataPtr);
    // Borrowed: the source keeps deleting it.
    mAutoDelete = 0;
}

// Group, owner, motion and callbacks are not in the stream and keep their values. If the entries
// cannot be read, the user object stays untouched as well.
bool cCollisionNodeObject::read(StreamReader& reader, DvStream& stream) {
    if (!readEntries(reader, stream))
        return false;
    // The old object has to go before the flag is replaced by the stream's. The pointer is then
    // cleared, so that a failed read leaves no dangling one.
    if (mAutoDelete)
        delete mpUserDataPtr;
    mpUserDataPtr = nullptr;
    mAttribute = reader.readU32();
    mUserValue = reader.readU32();
    mAutoDelete = reader.readU8();
    if (!readUserObject(reader, stream, &mpUserDataPtr))
        return false;
    // An object this read made has no other owner: left to a clear AutoDelete it would never go.
    if (mpUserDataPtr)
        mAutoDelete = 1;
    return true;
}

// The attribute, user value, flag and object follow the base data in exactly the order read
// expects.
bool cCollisionNodeObject::write(StreamWriter& writer, DvStream& stream) {
    if (!cCollisionNode::write(writer, stream))
        return false;
    writer.writeU32(mAttribute);
    writer.writeU32(mUserValue);
    writer.writeU8(mAutoDelete);
    return writeUserObject(writer, stream, mpUserDataPtr);
}

// ---- cCollisionNodeGroup ----

cCollisionNodeGroup::cCollisionNodeGroup() : mAreaAABB(emptyNodeBox()) {}

void cCollisionNodeGroup::registerProperties(DvPropertyList* list) {
    list->append(DvProperty(this, "mAreaAABB", PropertyType::Aabb, 0, &mAreaAABB));
    list->append(DvProperty(this, "mGroupNodeArray", PropertyType::Class, 0, &mGroupNodeArray));
}

void cCollisionNodeGroup::reset() {
    mAreaAABB = emptyNodeBox();
    // The storage stays for the next frame's members.
    mGroupNodeArray.resize(0);
}

// Joins with the node's current box; the other form lets the caller give a box of its own.
bool cCollisionNodeGroup::addNode(cCollisionNode* node) {
    return node && addNode(node, node->getBoundingAABB());
}

bool cCollisionNodeGroup::addNode(cCollisionNode* node, const AabbRecord& box) {
    if (!node)
        return false;
    // Works on a copy, so that a refused box or a failed push leaves the group's area as it was.
    AabbRecord area = mAreaAABB;
    if (!joinArea(area, getNodeCount(), box))
        return false;
    if (mGroupNodeArray.push(node) == DvArray::kNoIndex)
        return false;
    mAreaAABB = area;
    return true;
}

bool cCollisionNodeGroup::joinArea(AabbRecord& area, u32 members, const AabbRecord& box) {
    if (members == 0) {
        area = box;
        area.minpos.w = area.maxpos.w = 0.0f;
        return true;
    }
    if (!boxesOverlap(box, area))
        return false;
    unionInto(area, box);
    return true;
}

// Refills a group in place: a slot that already holds the node is not written. Places must come in
// order, as a place past the end is refused; with 3 members place 3 appends and place 4 gives
// false. The area is left to closeMembers.
bool cCollisionNodeGroup::placeNode(u32 place, cCollisionNode* node) {
    if (place < getNodeCount()) {
        if (getNodeAt(place) != node)
            mGroupNodeArray.setAt(node, place);
        return true;
    }
    return place == getNodeCount() && mGroupNodeArray.push(node) != DvArray::kNoIndex;
}

// Ends a refill by placeNode: members left over beyond count are cut off and the area is set. With
// a count of 0 the given area is ignored and the empty box is used.
void cCollisionNodeGroup::closeMembers(u32 count, const AabbRecord& area) {
    if (getNodeCount() > count)
        mGroupNodeArray.resize(count);
    const AabbRecord value = count == 0 ? emptyNodeBox() : area;
    // The area is written only if its bytes differ, so an unchanged group is not touched.
    if (std::memcmp(&mAreaAABB, &value, sizeof value) != 0)
        mAreaAABB = value;
}

} // namespace nCollision

// ---- sCollision::Node ----

sCollision::Node::Node() {
    // The serial number serves as the filter group, and passesNodeChecks refuses pairs with equal
    // groups. A copy takes over its source's group, so the two do not collide with each other.
    mGroup = nextCollisionSerialId();
}

sCollision::Node::Node(DvGeometry* shape, u32 attribute, u32 userId, DvObject* userObject) {
    // The node borrows the shape and the user object: both the copy and the auto-delete argument
    // are false. A null shape leaves the node without entries.
    if (shape)
        setGeometryInfoAt(shape, 0, attribute, userId, userObject, false, false);
    mGroup = nextCollisionSerialId();
}

sCollision::Node::~Node() = default;

void sCollision::Node::copyFrom(const cObjectBase& source) {
    // Stricter than the base: a plain cCollisionNodeObject as source copies nothing at all, not
    // even the base part.
    if (!source.isKindOf(&sCollision::Node::sDTI))
        return;
    cCollisionNodeObject::copyFrom(source);
    mpHitCallback = static_cast<const Node&>(source).mpHitCallback;
}

// Passes a hit on to the owner's callback; without an owner or a callback the hit is dropped. Mind
// the order: the callback gets this node before a2, and the contact a4 ahead of a3.
void sCollision::Node::onHit(u32 a1, nCollision::cCollisionNode* a2, u32 a3, GeomContact* a4, u32 a5, u32 a6,
                             u32 a7, u32 a8) {
    if (mpOwner && mpHitCallback)
        mpHitCallback(mpOwner, a1, this, a2, a4, a3, a5, a6, a7, a8);
}
