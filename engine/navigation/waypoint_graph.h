#pragma once

// Waypoint graphs for path search: a hierarchy of graphs of nodes (position, cost, attribute words,
// links, an optional bounding shape), each able to own lower-level graphs, and a quad tree whose
// cells list the nodes in them. File: magic "WAY", version 16, little-endian.

#include "engine/app/ai/ai_graph.h"
#include "engine/app/resource/resource.h"

class DvGeometry;
class StreamReader;
class StreamWriter;

inline constexpr u32 kWayPointMagic = 0x00594157; // "WAY" and a zero byte
inline constexpr u32 kWayPointVersion = 16;

class rAIWayPointGraph : public cResource {
    DV_DECLARE_CLASS(rAIWayPointGraph)
public:
    // Lower-level graphs nest at most this deep in a file.
    static constexpr u32 kMaxDepth = 32;

    class Link : public DvObject {
        DV_DECLARE_CLASS(Link)
    public:
        Link() = default;
        ~Link() override { setAttributeCount(0); }
        Link(const Link&) = delete;
        Link& operator=(const Link&) = delete;
        void registerProperties(DvPropertyList* list) override;
        // Every field, with a copy of the attribute words.
        void copyFrom(const Link& other);
        // Frees the words and makes `count` zeroed ones.
        void setAttributeCount(u32 count);

        u16 mIndex = 0;
        u16 mSubIndex = 0;
        u32 mAttribute = 0;
        u32* mpAttribute = nullptr;
        u8 mNumberOfAttribute = 0;
        f32 mSize = 0.0f;
        f32 mHeight = 0.0f;

    private:
        u32 readAttribute(u32 index) const { return index < mNumberOfAttribute ? mpAttribute[index] : 0; }
        void writeAttribute(u32 value, u32 index) {
            if (index < mNumberOfAttribute)
                mpAttribute[index] = value;
        }
        u32 attributeCount() const { return mNumberOfAttribute; }
        void resizeAttributes(u32) { setAttributeCount(mNumberOfAttribute); }
    };

    class Node : public DvObject {
        DV_DECLARE_CLASS(Node)
    public:
        static constexpr u8 kTypeNone = 0;
        static constexpr u8 kTypeSphere = 1;
        static constexpr u8 kTypeBox = 2;

        Node() = default;
        ~Node() override;
        Node(const Node&) = delete;
        Node& operator=(const Node&) = delete;
        void registerProperties(DvPropertyList* list) override;
        // Every field with copies of the words, both link arrays and the shape.
        void copyFrom(const Node& other);
        void setAttributeCount(u32 count);
        void setLinkCount(u32 count);     // runtime links
        void setEditLinkCount(u32 count); // edit links
        void setGeometry(DvGeometry* geometry);
        // Whether the shape is of the kind mType names (true for the other types).
        bool hasShapeOfType() const;

        u32 mID = 0;
        Vector3 mPos{};
        f32 mCost = 0.0f;
        u32 mNumberOfAttribute = 0;
        u32 mNumberOfLink = 0;
        u32* mpAttribute = nullptr;
        Link* mpLinks = nullptr;
        u8 mType = kTypeNone;
        DvGeometry* mpGeometry = nullptr;
        u32 mEditLinkCount = 0;
        Link* mpEditLinks = nullptr;

    private:
        u32 readAttribute(u32 index) const { return index < mNumberOfAttribute ? mpAttribute[index] : 0; }
        void writeAttribute(u32 value, u32 index) {
            if (index < mNumberOfAttribute)
                mpAttribute[index] = value;
        }
        u32 attributeCount() const { return mNumberOfAttribute; }
        DvObject* readEditLink(u32 index) { return index < mEditLinkCount ? &mpEditLinks[index] : nullptr; }
        void writeEditLink(DvObject* object, u32 index);
        u32 editLinkCount() const { return mEditLinkCount; }
        DvObject* readLink(u32 index) { return index < mNumberOfLink ? &mpLinks[index] : nullptr; }
        void writeLink(DvObject* object, u32 index);
        u32 linkCount() const { return mNumberOfLink; }
        DvObject* readGeometry();
        void writeGeometry(DvObject* object);
    };

    class NodeGraph : public DvObject {
        DV_DECLARE_CLASS(NodeGraph)
    public:
        NodeGraph() = default;
        ~NodeGraph() override;
        NodeGraph(const NodeGraph&) = delete;
        NodeGraph& operator=(const NodeGraph&) = delete;
        void registerProperties(DvPropertyList* list) override;
        void setNodeCount(u32 count);     // runtime nodes
        void setEditNodeCount(u32 count); // edit nodes
        // Deletes every present child and makes `count` empty slots.
        void setChildCount(u32 count);
        NodeGraph* getChild(u32 index) const {
            return index < mNumberOfLowNode ? mppLowNode[index] : nullptr;
        }

        u32 mNumberOfNode = 0;
        Node* mpNodes = nullptr;
        u32 mEditNodeCount = 0;
        Node* mpEditNodes = nullptr;
        u32 mLinkTotal = 0;
        u32 mAttributeTotal = 0;
        u32 mChildNodeTotal = 0;
        u32 mChildAttributeTotal = 0;
        u32 mChildLinkTotal = 0;
        u32 mLinkAttributeTotal = 0;
        u32 mChildLinkAttributeTotal = 0;
        u32 mNumberOfLowNode = 0;
        u32 mOwnTag = 0;
        NodeGraph** mppLowNode = nullptr;

    private:
        DvObject* readEditNode(u32 index) { return index < mEditNodeCount ? &mpEditNodes[index] : nullptr; }
        void writeEditNode(DvObject* object, u32 index);
        u32 editNodeCount() const { return mEditNodeCount; }
        DvObject* readNode(u32 index) { return index < mNumberOfNode ? &mpNodes[index] : nullptr; }
        void writeNode(DvObject* object, u32 index);
        u32 nodeCount() const { return mNumberOfNode; }
        DvObject* readChild(u32 index) { return getChild(index); }
        void writeChild(DvObject* object, u32 index);
        u32 childCount() const { return mNumberOfLowNode; }
    };

    rAIWayPointGraph();
    ~rAIWayPointGraph() override;
    void registerProperties(DvPropertyList* list) override;
    const char* getExt() override { return "gway"; }
    // False for another magic or version, and for counts the bytes left cannot hold or children
    // nested past kMaxDepth; the graph and index are then unchanged.
    bool load(DvStream* stream) override;
    // False without a root graph or index, and for a node of mType 1 or 2 without its shape.
    bool save(DvStream* stream) override;
    void unload() override {}

    cAIQuadTree* getIndex() const { return mpIndex; }
    NodeGraph* getRoot() const { return mpRootNode; }
    // Takes ownership of both (either may be null).
    void setContents(NodeGraph* root, cAIQuadTree* index);

    u32 mMagic = 0;
    u32 mVersion = 0;
    DvString mName;

private:
    DvObject* readRoot() { return mpRootNode; }
    void writeRoot(DvObject* object);

    cAIQuadTree* mpIndex = nullptr;
    NodeGraph* mpRootNode = nullptr;
};
