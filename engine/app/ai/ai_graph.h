#pragma once

// AI search structures: graphs of nodes joined by weighted links, an A* search run step by step as
// a task job, and a complete tree of cells over a box (the quad tree) used as a spatial index.

#include "engine/app/ai/ai_task.h"
#include "engine/core/math/math_types.h"

#include <vector>

class cAIGraph : public cAITask {
    DV_DECLARE_CLASS(cAIGraph)
public:
    class Node;

    struct Link {
        Node* mpTarget = nullptr;
        f32 mCost = 0.0f;
        Link* mpNext = nullptr;
        u32 mData[4] = {}; // a search's path reports this block's address
        bool mEnabled = true;
    };

    class Node : public DvObject {
        DV_DECLARE_CLASS(Node)
    public:
        Node() = default;
        // Frees the chain when the node owns its links.
        ~Node() override;
        Node(const Node&) = delete;
        Node& operator=(const Node&) = delete;
        void registerProperties(DvPropertyList* list) override;

        cAIGraph* mpOwner = nullptr;
        DvObject* mpObject = nullptr;
        Link* mpFirstLink = nullptr;
        u16 mID = 0;
        u8 mNumberOfLink = 0;
        bool mOwnsLinks = true;
    };

    class Area : public Node {
        DV_DECLARE_CLASS(Area)
    public:
        Area() = default;
        ~Area() override;
        u8* mpBuffer = nullptr;
        u8 mReserved = 0;
        bool mOwnsBuffer = false;
    };

    cAIGraph() = default;
    ~cAIGraph() override;

    // Replaces the nodes with `count` fresh ones (mID = index, owned by this graph); false when
    // `count` does not fit the 16-bit node numbers with the base.
    bool createNodes(u32 count, u16 numberBase = 0);
    Node* getNode(u32 index) const { return index < mNodeCount ? &mpNodes[index] : nullptr; }
    // A link from node `from` to node `to`, appended to `from`'s chain; null for a bad index or a
    // node with 255 links.
    Link* addLink(u32 from, u32 to, f32 cost);
    // The node's number in a search's record arrays.
    u32 nodeNumber(const Node* node) const { return u32{node->mpOwner->mNodeNumberBase} + node->mID; }
    u32 getNodeCount() const { return mNodeCount; }

    bool mOwnsNodeObjects = false;
    bool mOwnsAreaObjects = false;

protected:
    Node* mpNodes = nullptr;
    u32 mNodeCount = 0;
    u16 mAreaCount = 0;
    u16 mFirstBufferCount = 0;
    u16 mSecondBufferCount = 0;
    u16 mNodeNumberBase = 0;
    void* mpWorkBuffer = nullptr;
    Area* mpAreas = nullptr;
    void* mpFirstBuffer = nullptr;
    void* mpSecondBuffer = nullptr;
};

class cAIAStar : public cAIGraph {
    DV_DECLARE_CLASS(cAIAStar)
public:
    static constexpr u32 kFound = 2;
    static constexpr u32 kInProgress = 8;
    static constexpr u32 kNoPath = 16;
    static constexpr u32 kAborted = 48;

    using Heuristic = f32 (*)(void* context, DvObject* goal, DvObject* candidate);
    using NodeFilter = bool (*)(void* context, DvObject* candidate, DvObject* current);
    using LinkFilter = bool (*)(void* context, DvObject* current, u32 linkIndex);
    using CostModifier = void (*)(void* context, DvObject* candidate, f32* g);

    struct Record {
        Record* mpParent = nullptr;
        const void* mpLinkData = nullptr;
        Node* mpNode = nullptr;
        f32 mG = 0.0f;
        f32 mH = 0.0f;
        u32 mKey = 0;
    };
    struct PathEntry {
        Node* mpNode = nullptr;
        const void* mpLinkData = nullptr;
    };

    // Records waiting for expansion in descending key order; its room is fixed when it is made.
    class OpenList {
    public:
        ~OpenList() { clear(); }
        void reserve(u32 capacity);
        // False when the list is full. Goes before every record of an equal key.
        bool insert(Record* record);
        void removeAt(u32 index);
        s32 find(const Record* record) const;
        void clear();
        u32 count() const { return mCount; }
        u32 capacity() const { return mCapacity; }
        Record* at(u32 index) const { return mpData[index]; }

    private:
        Record** mpData = nullptr;
        u32 mCapacity = 0;
        u32 mCount = 0;
    };

    cAIAStar() = default;
    ~cAIAStar() override;
    void registerProperties(DvPropertyList* list) override;
    void createJob(cAITaskJobPrimList* jobs) override;

    // Records and states for every node number, room in the open list for each, the goal, and the
    // start record at g 0. False for nodes of no graph of this search.
    bool startSearch(Node* start, Node* goal);
    u32 step();

    void setHeuristic(void* context, Heuristic f) { mpHeuristicContext = context, mpHeuristic = f; }
    void setNodeFilter(void* context, NodeFilter f) { mpNodeFilterContext = context, mpNodeFilter = f; }
    void setLinkFilter(void* context, LinkFilter f) { mpLinkFilterContext = context, mpLinkFilter = f; }
    void setCostModifier(void* context, CostModifier f) { mpCostContext = context, mpCostModifier = f; }

    const std::vector<PathEntry>& getPath() const { return mPath; }
    f32 getPathCost() const { return mPathCost; }
    const OpenList& getOpenList() const { return mOpen; }
    // 0 unseen, 1 open, 2 closed; 0 outside a search.
    u8 getState(const Node* node) const;

    f32 mSecurityCost = 200.0f;

private:
    static constexpr u8 kOpen = 1;
    static constexpr u8 kClosed = 2;
    static u32 keyOf(f32 g, f32 h) { return static_cast<u32>(static_cast<s64>((g + h) * 100.0f)); }
    f32 heuristicFor(Node* candidate) const;
    void freeSearch();
    static void runStep(void* context);

    std::vector<PathEntry> mPath;
    void* mpCostContext = nullptr;
    CostModifier mpCostModifier = nullptr;
    void* mpNodeFilterContext = nullptr;
    NodeFilter mpNodeFilter = nullptr;
    void* mpHeuristicContext = nullptr;
    Heuristic mpHeuristic = nullptr;
    LinkFilter mpLinkFilter = nullptr;
    void* mpLinkFilterContext = nullptr;
    Node* mpGoal = nullptr;
    Record* mpRecords = nullptr;
    u8* mpStates = nullptr;
    u32 mRecordCount = 0;
    u16 mCurrentIndex = 0;
    f32 mPathCost = 0.0f;
    OpenList mOpen;
};

class cAITreeBase : public cAITask {
    DV_DECLARE_CLASS(cAITreeBase)
public:
    struct Entry {
        u32 mWord = 0; // bits 0-15 the tag; the file's whole word is kept
        void* mpObject = nullptr;
        u32 tag() const { return mWord & 0xFFFFu; }
    };

    class Node : public DvObject {
        DV_DECLARE_CLASS(Node)
    public:
        Node() = default;
        ~Node() override { setEntryCount(0); }
        Node(const Node&) = delete;
        Node& operator=(const Node&) = delete;
        // Replaces the entries with `count` zeroed ones.
        void setEntryCount(u32 count);
        u32 mEntryCount = 0;
        Entry* mpEntries = nullptr;
    };

    cAITreeBase() = default;
    ~cAITreeBase() override { freeCells(); }

    u8 getLevelCount() const { return mLevelCount; }
    u8 getCellsPerSide() const { return mCellsPerSide; }
    u32 getCellCount() const { return mCellCount; }
    Node* getCell(u32 index) const { return index < mCellCount ? &mpCells[index] : nullptr; }

    u8 mFlag = 1;

protected:
    void freeCells();

    u8 mLevelCount = 0;
    u8 mCellsPerSide = 0;
    Node* mpCells = nullptr;
    u32 mCellCount = 0;
};

class cAIQuadTree : public cAITreeBase {
    DV_DECLARE_CLASS(cAIQuadTree)
public:
    cAIQuadTree() = default;
    // A previous cell array is replaced (and freed).
    void build(const Vector3& min, const Vector3& max, u32 levels, u8 byte);
    void getBounds(Vector3* min, Vector3* max) const;

    u8 mBuildByte = 0;
    Vector3 mOrigin{};
    Vector3 mSize{};
};
