/*
 * Stores graph nodes with chains of weighted links, searches them with A*, and lays out the flat
 * cell array of a quad tree. A search begins with startSearch, which makes one record and one
 * state byte per node number and opens the start node. step then expands one node per call;
 * runStep makes that call when the search runs as a job. The records and the open list are freed
 * when a search ends, while the path stays readable.
 */
#include "engine/app/ai/ai_graph.h"

#include "engine/core/reflection/property_list.h"

#include <cmath>
#include <cstring>

DV_DEFINE_CLASS(cAIGraph)
DV_DEFINE_CLASS(cAIGraph::Node)
DV_DEFINE_CLASS(cAIGraph::Area)
DV_DEFINE_CLASS(cAIAStar)
DV_DEFINE_CLASS(cAITreeBase)
DV_DEFINE_CLASS(cAITreeBase::Node)
DV_DEFINE_CLASS(cAIQuadTree)

// ---- graph ----

cAIGraph::Node::~Node() {
    // Each next pointer is read before its link is deleted. With mOwnsLinks false the chain is
    // left to its owner.
    if (!mOwnsLinks)
        return;
    for (Link* link = mpFirstLink; link;) {
        Link* next = link->mpNext;
        delete link;
        link = next;
    }
    mpFirstLink = nullptr;
}

void cAIGraph::Node::registerProperties(DvPropertyList* list) {
    list->append(DvProperty(this, "mID", PropertyType::U16, 0x1, &mID));
    list->append(DvProperty(this, "mNumberOfLink", PropertyType::U8, 0x1, &mNumberOfLink));
}

cAIGraph::Area::~Area() {
    if (mOwnsBuffer)
        delete[] mpBuffer;
}

cAIGraph::~cAIGraph() {
    for (u32 i = 0; i < mNodeCount; ++i)
        if (mOwnsNodeObjects)
            delete mpNodes[i].mpObject;
    for (u32 i = 0; i < mAreaCount; ++i)
        if (mOwnsAreaObjects)
            delete mpAreas[i].mpObject;
    delete[] mpNodes;
    delete[] mpAreas;
    delete[] static_cast<u8*>(mpWorkBuffer);
    if (mFirstBufferCount != 0)
        delete[] static_cast<u8*>(mpFirstBuffer);
    if (mSecondBufferCount != 0)
        delete[] static_cast<u8*>(mpSecondBuffer);
}

bool cAIGraph::createNodes(u32 count, u16 numberBase) {
    // Node numbers are base plus index and must fit 16 bits: base 65000 takes 536 nodes, the last
    // numbered 65535. A refused call leaves the old nodes in place.
    if (u32{numberBase} + count > 0x10000u)
        return false;
    if (mOwnsNodeObjects)
        for (u32 i = 0; i < mNodeCount; ++i)
            delete mpNodes[i].mpObject;
    delete[] mpNodes;
    mpNodes = count ? new Node[count] : nullptr;
    mNodeCount = count;
    mNodeNumberBase = numberBase;
    for (u32 i = 0; i < count; ++i) {
        mpNodes[i].mpOwner = this;
        mpNodes[i].mID = static_cast<u16>(i);
    }
    return true;
}

cAIGraph::Link* cAIGraph::addLink(u32 from, u32 to, f32 cost) {
    Node* source = getNode(from);
    Node* target = getNode(to);
    if (!source || !target || source->mNumberOfLink == 0xFF)
        return nullptr;
    Link* link = new Link;
    link->mpTarget = target;
    link->mCost = cost;
    // Appending at the end keeps the links in the order of the calls, which is the index order a
    // link filter sees.
    Link** tail = &source->mpFirstLink;
    while (*tail)
        tail = &(*tail)->mpNext;
    *tail = link;
    ++source->mNumberOfLink;
    return link;
}

// ---- open list ----

void cAIAStar::OpenList::reserve(u32 capacity) {
    clear();
    mpData = capacity ? new Record*[capacity] : nullptr;
    mCapacity = capacity;
}

bool cAIAStar::OpenList::insert(Record* record) {
    if (mCount >= mCapacity)
        return false;
    // Descending keys; the first place whose key is not above the new one, so the record goes
    // before every record of its key and equal keys leave in the order they came.
    u32 lo = 0;
    u32 hi = mCount;
    // With keys 500, 300, 300 and a new 300, mid 1 is not above it, so hi becomes 1; mid 0 is
    // above, so lo becomes 1. The record goes to index 1, and step, taking from the end, reaches
    // the older two first.
    while (lo < hi) {
        const u32 mid = (lo + hi) / 2;
        if (mpData[mid]->mKey > record->mKey)
            lo = mid + 1;
        else
            hi = mid;
    }
    std::memmove(mpData + lo + 1, mpData + lo, (mCount - lo) * sizeof(Record*));
    mpData[lo] = record;
    ++mCount;
    return true;
}

void cAIAStar::OpenList::removeAt(u32 index) {
    if (index >= mCount)
        return;
    std::memmove(mpData + index, mpData + index + 1, (mCount - index - 1) * sizeof(Record*));
    --mCount;
}

s32 cAIAStar::OpenList::find(const Record* record) const {
    for (u32 i = 0; i < mCount; ++i)
        if (mpData[i] == record)
            return static_cast<s32>(i);
    return -1;
}

void cAIAStar::OpenList::clear() {
    delete[] mpData;
    mpData = nullptr;
    mCapacity = 0;
    mCount = 0;
}

// ---- A* ----

cAIAStar::~cAIAStar() {
    freeSearch();
}

void cAIAStar::registerProperties(DvPropertyList* list) {
    cAITask::registerProperties(list);
    list->append(DvProperty(this, "mSecurityCost", PropertyType::F32, 0, &mSecurityCost));
}

void cAIAStar::runStep(void* context) {
    cAIAStar* search = static_cast<cAIAStar*>(context);
    // Each run performs one step. After kAborted the open list is empty, so another step returns
    // kNoPath, which ends the task.
    const u32 result = search->step();
    if (result == kFound || result == kNoPath)
        search->finish();
}

void cAIAStar::createJob(cAITaskJobPrimList* jobs) {
    jobs->append(new cAITaskJobPrim(this, &cAIAStar::runStep));
}

void cAIAStar::freeSearch() {
    mOpen.clear();
    delete[] mpRecords;
    delete[] mpStates;
    mpRecords = nullptr;
    mpStates = nullptr;
    mRecordCount = 0;
}

u8 cAIAStar::getState(const Node* node) const {
    if (!mpStates || !node || !node->mpOwner)
        return 0;
    const u32 number = nodeNumber(node);
    return number < mRecordCount ? mpStates[number] : 0;
}

f32 cAIAStar::heuristicFor(Node* candidate) const {
    if (!mpHeuristicContext || !mpHeuristic || !mpGoal)
        return 0.0f;
    return mpHeuristic(mpHeuristicContext, mpGoal->mpObject, candidate->mpObject);
}

bool cAIAStar::startSearch(Node* start, Node* goal) {
    if (!start || !goal || !start->mpOwner || !goal->mpOwner)
        return false;
    freeSearch();
    // Every node number any graph of the search can give.
    u32 count = u32{mNodeNumberBase} + mNodeCount;
    // Start and goal may carry higher numbers than this graph's own nodes: with 10 nodes at base 0
    // and a goal numbered 24, 25 records are made. step skips targets numbered beyond that.
    count = std::max(count, nodeNumber(start) + 1);
    count = std::max(count, nodeNumber(goal) + 1);
    mpRecords = new Record[count];
    mpStates = new u8[count]();
    mRecordCount = count;
    mOpen.reserve(count);
    mpGoal = goal;
    mDone = false;
    Record& first = mpRecords[nodeNumber(start)];
    first.mpNode = start;
    first.mG = 0.0f;
    first.mH = heuristicFor(start);
    // The key is g plus h in hundredths, cut to an integer: 1.5 and 2.25 give 375. Sums closer
    // than a hundredth can share a key.
    first.mKey = keyOf(first.mG, first.mH);
    mpStates[nodeNumber(start)] = kOpen;
    mOpen.insert(&first);
    return true;
}

u32 cAIAStar::step() {
    if (mOpen.count() == 0) {
        freeSearch();
        return mResult = kNoPath;
    }
    const u32 position = mOpen.count() - 1;
    Record* current = mOpen.at(position);
    mCurrentIndex = static_cast<u16>(position);
    // The goal counts as found when it is taken from the list, not when first reached, so a
    // cheaper way found meanwhile still wins.
    if (current->mpNode == mpGoal) {
        mPath.clear();
        // Parents lead backwards, so the path lists the goal first and the start last. Each entry
        // holds the data of the link into its node, null for the start. That address points into
        // the link, so it outlives the records but not the link.
        for (Record* r = current; r; r = r->mpParent)
            mPath.push_back({r->mpNode, r->mpLinkData});
        mPathCost = current->mG;
        freeSearch();
        return mResult = kFound;
    }
    // The limit applies to the estimate still left to the goal, not to the cost so far. Without a
    // heuristic the estimate is 0.
    if (current->mH > mSecurityCost) {
        freeSearch();
        return mResult = kAborted;
    }
    mOpen.removeAt(position);
    Node* node = current->mpNode;
    // Closing the node before its links are read makes a link to itself be skipped. Closed nodes
    // are not reopened, even for a cheaper way.
    mpStates[nodeNumber(node)] = kClosed;
    u32 index = 0;
    for (Link* link = node->mpFirstLink; link && index < node->mNumberOfLink; link = link->mpNext, ++index) {
        Node* target = link->mpTarget;
        if (!target || !target->mpOwner)
            continue;
        const u32 number = nodeNumber(target);
        if (number >= mRecordCount || (mpStates[number] & kClosed) || !link->mEnabled)
            continue;
        if (mpNodeFilterContext && mpNodeFilter &&
            !mpNodeFilter(mpNodeFilterContext, target->mpObject, node->mpObject))
            continue;
        if (mpLinkFilterContext && mpLinkFilter && !mpLinkFilter(mpLinkFilterContext, node->mpObject, index))
            continue;
        const f32 h = heuristicFor(target);
        f32 g = link->mCost + current->mG;
        if (mpCostContext && mpCostModifier)
            mpCostModifier(mpCostContext, target->mpObject, &g);
        Record& record = mpRecords[number];
        if (mpStates[number] & kOpen) {
            // Only a strictly lower total replaces an open record: 4 + 3 beats 5 + 3, while an
            // equal total keeps the earlier parent.
            if (record.mG + record.mH <= g + h)
                continue;
            // The improved record moves to the place of its new key, so the cheapest is taken first.
            const s32 at = mOpen.find(&record);
            if (at >= 0)
                mOpen.removeAt(static_cast<u32>(at));
            record.mpParent = current;
            record.mpLinkData = link->mData;
            record.mG = g;
            record.mH = h;
            record.mKey = keyOf(g, h);
            mOpen.insert(&record);
            continue;
        }
        record.mpParent = current;
        record.mpLinkData = link->mData;
        record.mpNode = target;
        record.mG = g;
        record.mH = h;
        record.mKey = keyOf(g, h);
        if (!mOpen.insert(&record))
            continue; // no room: the node stays unseen
        mpStates[number] = kOpen;
    }
    return mResult = kInProgress;
}

// ---- trees ----

namespace {
constexpr u64 kAIQuadTreeMaxCells = 1u << 24;
} // namespace

void cAITreeBase::Node::setEntryCount(u32 count) {
    // The objects the entries point to are not deleted, only forgotten.
    for (u32 i = 0; i < mEntryCount; ++i)
        mpEntries[i].mpObject = nullptr;
    delete[] mpEntries;
    mpEntries = count ? new Entry[count]() : nullptr;
    mEntryCount = count;
}

void cAITreeBase::freeCells() {
    delete[] mpCells;
    mpCells = nullptr;
    mCellCount = 0;
}

void cAIQuadTree::build(const Vector3& min, const Vector3& max, u32 levels, u8 byte) {
    u64 total = 0;
    // Level i has 4^i cells, so 3 levels give 1 + 4 + 16 = 21. Twelve levels (5592405 cells) stay
    // within the limit and 13 do not.
    for (u32 i = 0; i < levels && total <= kAIQuadTreeMaxCells; ++i)
        total += static_cast<u64>(std::pow(4.0, static_cast<double>(i)));
    // A level count no memory could hold builds no cells.
    const u32 count = total <= kAIQuadTreeMaxCells ? static_cast<u32>(total) : 0;
    // The previous cells go: nothing else holds them.
    freeCells();
    mpCells = count ? new Node[count] : nullptr;
    mCellCount = count;
    mLevelCount = static_cast<u8>(levels);
    // Cells along one side of the finest level: 3 levels give 4. Nine levels would need 256, more
    // than a u8 holds, so above 8 this is 0.
    mCellsPerSide = levels && levels <= 8 ? static_cast<u8>(1u << (levels - 1)) : 0;
    mOrigin = Vector3{min.x, min.y, min.z, 0.0f};
    mSize = Vector3{max.x - min.x, max.y - min.y, max.z - min.z, 0.0f};
    mBuildByte = byte;
}

void cAIQuadTree::getBounds(Vector3* min, Vector3* max) const {
    *min = mOrigin;
    *max = Vector3{mOrigin.x + mSize.x, mOrigin.y + mSize.y, mOrigin.z + mSize.z, 0.0f};
}
