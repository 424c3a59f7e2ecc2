/*
 * Loads and saves a tree of waypoint graphs together with a quadtree index whose entries point at
 * the nodes, and exposes the same data as properties. Load builds a new tree and index, checks
 * counts against the bytes left before allocating, and swaps the result in at the very end. Save
 * first checks that the shapes are there, then writes the graphs depth first, counting their
 * totals anew, and the index last. Where edit nodes exist they are saved in place of the runtime
 * nodes, while load fills the runtime arrays. Index entries find their graph again through the own
 * tag and the child slot, so both halves of the file must agree on them.
 */
#include "engine/navigation/waypoint_graph.h"

#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_stream.h"
#include "engine/core/stream/stream_reader.h"
#include "engine/core/stream/stream_writer.h"
#include "engine/geometry/geometry_shapes.h"

#include <cstring>

DV_DEFINE_CLASS(rAIWayPointGraph)
DV_DEFINE_CLASS(rAIWayPointGraph::Link)
DV_DEFINE_CLASS(rAIWayPointGraph::Node)
DV_DEFINE_CLASS(rAIWayPointGraph::NodeGraph)

namespace {

using WayLink = rAIWayPointGraph::Link;
using WayNode = rAIWayPointGraph::Node;
using WayGraph = rAIWayPointGraph::NodeGraph;

constexpr u32 kWayResourceAttr = 0x16;
constexpr u32 kWayBufferSize = 4096;
// Goes with the PropertyType::Class arrays, which are the edit nodes and edit links. The ClassRef
// arrays and the attribute words use kWayRefArray.
constexpr u32 kWayClassArray = attributesOf(0xA20000);
constexpr u32 kWayRefArray = attributesOf(0xA00000);
// The fewest bytes each record takes in a file.
constexpr u64 kWayNodeMinBytes = 4 + 12 + 4 + 4 + 4 + 1;
// Index, size, height, sub-index and the count byte: 13 bytes for a link before its words.
constexpr u64 kWayLinkMinBytes = 2 + 4 + 4 + 2 + 1;
// A cell without entries is just its entry count.
constexpr u64 kWayCellMinBytes = 4;
// A node ID followed by the owner word.
constexpr u64 kWayEntryBytes = 8;
// Indexed by hand with 1 for a sphere (four floats) and 2 for a box (twenty floats). These are
// file sizes: load and save both use them, so a change makes existing files unreadable.
constexpr u32 kWayShapeBytes[3] = {0, 16, 80};

// Returns null for an empty or missing array, which callers use to set the matching count to zero.
// The caller owns the copy.
u32* wayCopyWords(const u32* words, u32 count) {
    if (!words || count == 0)
        return nullptr;
    u32* copy = new u32[count];
    std::memcpy(copy, words, count * sizeof(u32));
    return copy;
}

// Copies by the shape's actual class. Null or a shape of another class gives null; the caller owns
// the result.
DvGeometry* wayCopyShape(const DvGeometry* shape) {
    if (auto* sphere = dynamic_cast<const DvGeomSphere*>(shape)) {
        auto* copy = new DvGeomSphere();
        copy->mSphere = sphere->mSphere;
        return copy;
    }
    if (auto* box = dynamic_cast<const DvGeomOBB*>(shape)) {
        auto* copy = new DvGeomOBB();
        copy->mOBB = box->mOBB;
        return copy;
    }
    return nullptr;
}

// The reader's position against the stream's size.
class WayReader {
public:
    // The size is taken once, so the stream must not change its length while it is being read.
    explicit WayReader(DvStream* stream) : mReader(stream, kWayBufferSize), mSize(stream->getSize()) {}
    // Clamped at zero, since the unsigned subtraction would otherwise wrap to a huge count of
    // bytes left.
    u64 left() {
        const u64 at = mReader.tell();
        return at < mSize ? mSize - at : 0;
    }
    // False when `count` records of `bytes` each cannot be in what is left.
    bool fits(u64 count, u64 bytes) { return count * bytes <= left(); }
    // At the end of the data this reads as 0, which the callers take as no words, no shape or no
    // levels.
    u8 u8OrZero() { return left() ? mReader.readU8() : 0; }
    StreamReader& operator*() { return mReader; }
    StreamReader* operator->() { return &mReader; }

private:
    StreamReader mReader;
    u64 mSize;
};

// Reads the fields in exactly the order wayWriteGraph writes them, recursing into present
// children. A false result leaves the graph partly filled but still consistent to delete, which is
// left to the caller.
bool wayReadGraph(WayReader& in, WayGraph& graph, u32 depth) {
    const u32 nodes = in->readU32();
    // Checked before the allocation: a count of 1000 needs at least 29000 bytes left. Without
    // this, a damaged count could ask for gigabytes.
    if (!in.fits(nodes, kWayNodeMinBytes))
        return false;
    graph.setNodeCount(nodes);
    for (u32 n = 0; n < nodes; ++n) {
        WayNode& node = graph.mpNodes[n];
        node.mID = in->readU32();
        f32 pos[3];
        for (f32& c : pos)
            c = in->readF32();
        // The file holds three floats; the fourth component is set here.
        node.mPos = Vector3{pos[0], pos[1], pos[2], 0.0f};
        node.mCost = in->readF32();
        const u32 attributes = in->readU32();
        // The node minimum covered just the count itself, so the words need a check of their own.
        if (!in.fits(attributes, 4))
            return false;
        node.setAttributeCount(attributes);
        for (u32 a = 0; a < attributes; ++a)
            node.mpAttribute[a] = in->readU32();
        const u32 links = in->readU32();
        // Like the node count, tested before the array is made; 100 links need at least 1300
        // bytes.
        if (!in.fits(links, kWayLinkMinBytes))
            return false;
        node.setLinkCount(links);
        for (u32 l = 0; l < links; ++l) {
            WayLink& link = node.mpLinks[l];
            link.mIndex = in->readU16();
            link.mSize = in->readF32();
            link.mHeight = in->readF32();
            link.mSubIndex = in->readU16();
            // The word count of a link is one byte in the file, so at most 255 words follow, while
            // a node's count takes four.
            const u8 words = in.u8OrZero();
            if (!in.fits(words, 4))
                return false;
            link.setAttributeCount(words);
            for (u32 w = 0; w < words; ++w)
                link.mpAttribute[w] = in->readU32();
        }
        // An unknown type is kept as it is and has no shape bytes behind it, in step with the
        // save.
        node.mType = in.u8OrZero();
        if (node.mType == WayNode::kTypeSphere) {
            auto* sphere = new DvGeomSphere();
            // The shape's floats are read as one raw block, so their order in memory is also their
            // order in the file.
            in->read(&sphere->mSphere, kWayShapeBytes[1]);
            node.setGeometry(sphere);
        } else if (node.mType == WayNode::kTypeBox) {
            auto* box = new DvGeomOBB();
            in->read(&box->mOBB, kWayShapeBytes[2]);
            node.setGeometry(box);
        }
    }
    // The totals are stored as read and not compared with the arrays; the next save counts them
    // again.
    graph.mLinkTotal = in->readU32();
    graph.mAttributeTotal = in->readU32();
    graph.mLinkAttributeTotal = in->readU32();
    const u32 slots = in->readU32();
    // A slot takes at least its one flag byte.
    if (!in.fits(slots, 1))
        return false;
    graph.setChildCount(slots);
    for (u32 c = 0; c < slots; ++c) {
        // Slots beyond the end of the data stay empty.
        if (!in.left())
            continue;
        // Just the value 1 announces a child; after another value no graph is read and the slot
        // stays null.
        if (in->readU8() != 1)
            continue;
        // The root has depth 0, so the deepest graph allowed has depth kMaxDepth - 1. This bounds
        // the recursion, which the file would otherwise control.
        if (depth + 1 >= rAIWayPointGraph::kMaxDepth)
            return false;
        WayGraph* child = new WayGraph();
        // Attached before it is read, so that deleting the root also frees a child whose reading
        // failed halfway.
        graph.mppLowNode[c] = child;
        if (!wayReadGraph(in, *child, depth + 1))
            return false;
    }
    // The number of present children when the file was saved. On the root, load compares it with
    // the low half of the index words.
    graph.mOwnTag = in->readU32();
    graph.mChildNodeTotal = in->readU32();
    graph.mChildLinkTotal = in->readU32();
    graph.mChildAttributeTotal = in->readU32();
    graph.mChildLinkAttributeTotal = in->readU32();
    return true;
}

// Whether every node the save would write has the shape its type names.
bool wayShapesPresent(const WayGraph& graph) {
    // Has to choose the same array as wayWriteGraph, which casts the shapes without testing them
    // and relies on this check.
    const bool edit = graph.mEditNodeCount != 0;
    const WayNode* nodes = edit ? graph.mpEditNodes : graph.mpNodes;
    const u32 count = edit ? graph.mEditNodeCount : graph.mNumberOfNode;
    for (u32 i = 0; i < count; ++i)
        if (!nodes[i].hasShapeOfType())
            return false;
    // Empty slots pass; present children are checked down the whole tree.
    for (u32 c = 0; c < graph.mNumberOfLowNode; ++c)
        if (const WayGraph* child = graph.mppLowNode[c]; child && !wayShapesPresent(*child))
            return false;
    return true;
}

// Writes one link and adds the number of words written to attributeTotal.
void wayWriteLink(StreamWriter& out, const WayLink& link, u32& attributeTotal) {
    out.writeU16(link.mIndex);
    out.writeF32(link.mSize);
    out.writeF32(link.mHeight);
    out.writeU16(link.mSubIndex);
    if (link.mNumberOfAttribute == 0 || !link.mpAttribute) {
        // No words: the single attribute word stands in for them.
        const u8 one = 1;
        out.write(&one, 1);
        out.writeU32(link.mAttribute);
        attributeTotal += 1;
        return;
    }
    out.write(&link.mNumberOfAttribute, 1);
    for (u32 w = 0; w < link.mNumberOfAttribute; ++w)
        out.writeU32(link.mpAttribute[w]);
    attributeTotal += link.mNumberOfAttribute;
}

// Writes one graph and its children. The graph is not const because its totals and own tag are
// brought up to date on the way.
void wayWriteGraph(StreamWriter& out, WayGraph& graph) {
    const bool edit = graph.mEditNodeCount != 0;
    const WayNode* nodes = edit ? graph.mpEditNodes : graph.mpNodes;
    const u32 count = edit ? graph.mEditNodeCount : graph.mNumberOfNode;
    u32 links = 0, attributes = 0, linkAttributes = 0;
    out.writeU32(count);
    for (u32 i = 0; i < count; ++i) {
        const WayNode& node = nodes[i];
        out.writeU32(node.mID);
        out.writeF32(node.mPos.x);
        out.writeF32(node.mPos.y);
        out.writeF32(node.mPos.z);
        out.writeF32(node.mCost);
        // A count without an array is written as 0, so the number in the file matches the words
        // that follow.
        const u32 a = node.mpAttribute ? node.mNumberOfAttribute : 0;
        out.writeU32(a);
        for (u32 w = 0; w < a; ++w)
            out.writeU32(node.mpAttribute[w]);
        attributes += a;
        // The choice made for the nodes extends to their links: an edit node saves its edit links,
        // and its runtime links are ignored.
        const WayLink* nodeLinks = edit ? node.mpEditLinks : node.mpLinks;
        const u32 l = nodeLinks ? (edit ? node.mEditLinkCount : node.mNumberOfLink) : 0;
        out.writeU32(l);
        for (u32 k = 0; k < l; ++k)
            wayWriteLink(out, nodeLinks[k], linkAttributes);
        links += l;
        out.write(&node.mType, 1);
        // The static casts below hold because save has run wayShapesPresent first.
        if (node.mType == WayNode::kTypeSphere)
            out.write(&static_cast<const DvGeomSphere*>(node.mpGeometry)->mSphere, kWayShapeBytes[1]);
        else if (node.mType == WayNode::kTypeBox)
            out.write(&static_cast<const DvGeomOBB*>(node.mpGeometry)->mOBB, kWayShapeBytes[2]);
    }
    // Stored in the graph as well as written, because the parent adds them up once this call has
    // returned.
    graph.mLinkTotal = links;
    graph.mAttributeTotal = attributes;
    graph.mLinkAttributeTotal = linkAttributes;
    out.writeU32(links);
    out.writeU32(attributes);
    out.writeU32(linkAttributes);
    // Counts empty slots too. Index words name a child by its slot, so closing the gaps would make
    // them point at another child.
    out.writeU32(graph.mNumberOfLowNode);
    u32 present = 0, childNodes = 0, childLinks = 0, childAttributes = 0, childLinkAttributes = 0;
    for (u32 c = 0; c < graph.mNumberOfLowNode; ++c) {
        WayGraph* child = graph.mppLowNode[c];
        const u8 flag = child ? 1 : 0;
        out.write(&flag, 1);
        if (!child)
            continue;
        // Must come before the sums below, which read the totals this call sets in the child.
        wayWriteGraph(out, *child);
        ++present;
        // There is no stored node total to read, so the edit-before-runtime choice is repeated
        // here.
        childNodes += child->mEditNodeCount ? child->mEditNodeCount : child->mNumberOfNode;
        childLinks += child->mLinkTotal;
        childAttributes += child->mAttributeTotal;
        childLinkAttributes += child->mLinkAttributeTotal;
    }
    // With two slots and one of them empty this becomes 1. The child sums cover the direct
    // children, not the graphs below them, since a child's own totals leave those out.
    graph.mOwnTag = present;
    graph.mChildNodeTotal = childNodes;
    graph.mChildLinkTotal = childLinks;
    graph.mChildAttributeTotal = childAttributes;
    graph.mChildLinkAttributeTotal = childLinkAttributes;
    out.writeU32(present);
    out.writeU32(childNodes);
    out.writeU32(childLinks);
    out.writeU32(childAttributes);
    out.writeU32(childLinkAttributes);
}

} // namespace

// ---- links ----

void WayLink::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    list->append(DvProperty(this, "mIndex", PT::U16, 0, &mIndex));
    list->append(DvProperty(this, "mAttribute", PT::U32, 0, &mAttribute));
    list->append(DvProperty(this, "mSubIndex", PT::U16, 0, &mSubIndex));
    list->append(DvProperty(this, "mNumberOfAttribute", PT::U8, 0, &mNumberOfAttribute));
    // Goes through accessors because resizing replaces the array, so no element has a lasting
    // address to register.
    list->append(DvProperty(this, PT::U32, "mpAttribute", propertyGetter<PT::U32, &WayLink::readAttribute>(),
                            propertySetter<PT::U32, &WayLink::writeAttribute>(), kWayRefArray,
                            propertyCountGetter<&WayLink::attributeCount>(),
                            propertyResizer<&WayLink::resizeAttributes>()));
    list->append(DvProperty(this, "mSize", PT::F32, 0, &mSize));
    list->append(DvProperty(this, "mHeight", PT::F32, 0, &mHeight));
}

// Old words are dropped, not carried over, and the new ones start at zero. The count must not
// exceed 255, as it is kept in a byte.
void WayLink::setAttributeCount(u32 count) {
    delete[] mpAttribute;
    mpAttribute = count ? new u32[count]() : nullptr;
    mNumberOfAttribute = static_cast<u8>(count);
}

// Makes a deep copy, so both links can be deleted independently. Copying onto itself has to stop
// early, because the source array would be freed before it is read.
void WayLink::copyFrom(const WayLink& other) {
    if (&other == this)
        return;
    mIndex = other.mIndex;
    mSubIndex = other.mSubIndex;
    mAttribute = other.mAttribute;
    delete[] mpAttribute;
    mpAttribute = wayCopyWords(other.mpAttribute, other.mNumberOfAttribute);
    // Taken from the copy's result, so a null array never comes with a count above zero.
    mNumberOfAttribute = mpAttribute ? other.mNumberOfAttribute : 0;
    mSize = other.mSize;
    mHeight = other.mHeight;
}

// ---- nodes ----

WayNode::~Node() {
    // The node owns its arrays and its shape; deleting a null pointer does nothing.
    delete[] mpAttribute;
    delete[] mpLinks;
    delete[] mpEditLinks;
    delete mpGeometry;
}

void WayNode::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    list->append(DvProperty(this, "mID", PT::U32, 0, &mID));
    list->append(DvProperty(this, "mPos", PT::Vector3, 0, &mPos));
    list->append(DvProperty(this, "mCost", PT::F32, 0, &mCost));
    list->append(DvProperty(this, "mNumberOfAttribute", PT::U32, 0, &mNumberOfAttribute));
    list->append(DvProperty(this, "mNumberOfLink", PT::U32, 0, &mNumberOfLink));
    // The resizer is setAttributeCount itself, so changing the count through the property list
    // clears the words already set.
    list->append(DvProperty(this, PT::U32, "mpAttribute", propertyGetter<PT::U32, &WayNode::readAttribute>(),
                            propertySetter<PT::U32, &WayNode::writeAttribute>(), kWayRefArray,
                            propertyCountGetter<&WayNode::attributeCount>(),
                            propertyResizer<&WayNode::setAttributeCount>()));
    // "mpLink" reaches the edit links, while "mpLinkPtr" below reaches the runtime links held in
    // the member mpLinks.
    list->append(DvProperty(this, PT::Class, "mpLink", propertyGetter<PT::Class, &WayNode::readEditLink>(),
                            propertySetter<PT::Class, &WayNode::writeEditLink>(), kWayClassArray,
                            propertyCountGetter<&WayNode::editLinkCount>(),
                            propertyResizer<&WayNode::setEditLinkCount>()));
    list->append(
        DvProperty(this, PT::ClassRef, "mpLinkPtr", propertyGetter<PT::ClassRef, &WayNode::readLink>(),
                   propertySetter<PT::ClassRef, &WayNode::writeLink>(), kWayRefArray,
                   propertyCountGetter<&WayNode::linkCount>(), propertyResizer<&WayNode::setLinkCount>()));
    list->append(DvProperty(this, "mType", PT::U8, 0, &mType));
    // Writing this property hands the object over to the node, unlike the link arrays, whose
    // elements are copied.
    list->append(DvProperty(this, PT::ClassRef, "mpGeometry",
                            propertyGetter<PT::ClassRef, &WayNode::readGeometry>(),
                            propertySetter<PT::ClassRef, &WayNode::writeGeometry>(), attributesOf(0x800000)));
}

// Replaces the array with zeroed words; a count of 0 leaves a null pointer.
void WayNode::setAttributeCount(u32 count) {
    delete[] mpAttribute;
    mpAttribute = count ? new u32[count]() : nullptr;
    mNumberOfAttribute = count;
}

// Discards the present links and starts with default ones, so references to old links are invalid
// afterwards.
void WayNode::setLinkCount(u32 count) {
    delete[] mpLinks;
    mpLinks = count ? new WayLink[count] : nullptr;
    mNumberOfLink = count;
}

// The edit counterpart of setLinkCount, with the same loss of earlier contents.
void WayNode::setEditLinkCount(u32 count) {
    delete[] mpEditLinks;
    mpEditLinks = count ? new WayLink[count] : nullptr;
    mEditLinkCount = count;
}

// Takes ownership and deletes the previous shape. Passing the current shape changes nothing;
// without that test it would be deleted and then kept.
void WayNode::setGeometry(DvGeometry* geometry) {
    if (geometry == mpGeometry)
        return;
    delete mpGeometry;
    mpGeometry = geometry;
}

// A null or mismatched shape fails for the sphere and box types. Other types need no shape and
// pass: type 3 with a null pointer gives true.
bool WayNode::hasShapeOfType() const {
    if (mType == kTypeSphere)
        return dynamic_cast<const DvGeomSphere*>(mpGeometry) != nullptr;
    if (mType == kTypeBox)
        return dynamic_cast<const DvGeomOBB*>(mpGeometry) != nullptr;
    return true;
}

DvObject* WayNode::readGeometry() {
    return mpGeometry;
}

// An object that is not a geometry casts to null, which removes the present shape.
void WayNode::writeGeometry(DvObject* object) {
    setGeometry(dynamic_cast<DvGeometry*>(object));
}

// Copies into the slot, so the caller keeps the object. A wrong class or an index past the end is
// ignored.
void WayNode::writeEditLink(DvObject* object, u32 index) {
    if (auto* link = dynamic_cast<WayLink*>(object); link && index < mEditLinkCount)
        mpEditLinks[index].copyFrom(*link);
}

// Same rules as writeEditLink, for the runtime links.
void WayNode::writeLink(DvObject* object, u32 index) {
    if (auto* link = dynamic_cast<WayLink*>(object); link && index < mNumberOfLink)
        mpLinks[index].copyFrom(*link);
}

// Copies everything deeply, including the runtime links, the edit links and the shape. The self
// test is needed because the old arrays are freed before the source ones are read.
void WayNode::copyFrom(const WayNode& other) {
    if (&other == this)
        return;
    mID = other.mID;
    mPos = other.mPos;
    mCost = other.mCost;
    delete[] mpAttribute;
    mpAttribute = wayCopyWords(other.mpAttribute, other.mNumberOfAttribute);
    mNumberOfAttribute = mpAttribute ? other.mNumberOfAttribute : 0;
    // Resizing first gives fresh links to copy into; a missing source array counts as zero links.
    setLinkCount(other.mpLinks ? other.mNumberOfLink : 0);
    for (u32 i = 0; i < mNumberOfLink; ++i)
        mpLinks[i].copyFrom(other.mpLinks[i]);
    setEditLinkCount(other.mpEditLinks ? other.mEditLinkCount : 0);
    for (u32 i = 0; i < mEditLinkCount; ++i)
        mpEditLinks[i].copyFrom(other.mpEditLinks[i]);
    mType = other.mType;
    // The clone is made first, then setGeometry deletes the old shape. A shape class that
    // wayCopyShape does not know arrives as null.
    setGeometry(wayCopyShape(other.mpGeometry));
}

// ---- graphs ----

WayGraph::~NodeGraph() {
    delete[] mpNodes;
    delete[] mpEditNodes;
    // Deletes the child graphs, whose destructors do the same further down, and frees the slot
    // table.
    setChildCount(0);
}

void WayGraph::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    list->append(DvProperty(this, "mNumberOfNode", PT::U32, 0, &mNumberOfNode));
    // "Node" reaches the edit nodes and "NodePtr" the runtime nodes. What is set through "Node" is
    // what save prefers.
    list->append(DvProperty(this, PT::Class, "Node", propertyGetter<PT::Class, &WayGraph::readEditNode>(),
                            propertySetter<PT::Class, &WayGraph::writeEditNode>(), kWayClassArray,
                            propertyCountGetter<&WayGraph::editNodeCount>(),
                            propertyResizer<&WayGraph::setEditNodeCount>()));
    list->append(
        DvProperty(this, PT::ClassRef, "NodePtr", propertyGetter<PT::ClassRef, &WayGraph::readNode>(),
                   propertySetter<PT::ClassRef, &WayGraph::writeNode>(), kWayRefArray,
                   propertyCountGetter<&WayGraph::nodeCount>(), propertyResizer<&WayGraph::setNodeCount>()));
    list->append(DvProperty(this, "mNumberOfLowNode", PT::U32, 0, &mNumberOfLowNode));
    list->append(DvProperty(
        this, PT::ClassRef, "LowNode", propertyGetter<PT::ClassRef, &WayGraph::readChild>(),
        propertySetter<PT::ClassRef, &WayGraph::writeChild>(), kWayRefArray,
        propertyCountGetter<&WayGraph::childCount>(), propertyResizer<&WayGraph::setChildCount>()));
}

// Replaces the array, so pointers to earlier nodes, such as those in index entries, no longer
// hold.
void WayGraph::setNodeCount(u32 count) {
    delete[] mpNodes;
    mpNodes = count ? new WayNode[count] : nullptr;
    mNumberOfNode = count;
}

// Setting a count above zero switches the save of this graph to the edit nodes; 0 switches it back
// to the runtime nodes.
void WayGraph::setEditNodeCount(u32 count) {
    delete[] mpEditNodes;
    mpEditNodes = count ? new WayNode[count] : nullptr;
    mEditNodeCount = count;
}

// Deletes the present children even when the count grows. The new slots start null, which the save
// writes as absent and the deletion loop can pass over.
void WayGraph::setChildCount(u32 count) {
    for (u32 i = 0; i < mNumberOfLowNode; ++i)
        delete mppLowNode[i];
    delete[] mppLowNode;
    mppLowNode = count ? new WayGraph*[count]() : nullptr;
    mNumberOfLowNode = count;
}

// Copies the node, leaving the object with the caller; a wrong class or index is ignored.
void WayGraph::writeEditNode(DvObject* object, u32 index) {
    if (auto* node = dynamic_cast<WayNode*>(object); node && index < mEditNodeCount)
        mpEditNodes[index].copyFrom(*node);
}

void WayGraph::writeNode(DvObject* object, u32 index) {
    if (auto* node = dynamic_cast<WayNode*>(object); node && index < mNumberOfNode)
        mpNodes[index].copyFrom(*node);
}

// Unlike the node setters this adopts the object instead of copying it. An object of another class
// casts to null and so empties the slot.
void WayGraph::writeChild(DvObject* object, u32 index) {
    if (index >= mNumberOfLowNode)
        return;
    WayGraph* child = dynamic_cast<WayGraph*>(object);
    // Writing the same child again must not delete it, and a graph that held itself as a child
    // would delete itself recursively.
    if (child == mppLowNode[index] || child == this)
        return;
    delete mppLowNode[index];
    mppLowNode[index] = child;
}

// ---- the resource ----

rAIWayPointGraph::rAIWayPointGraph() {
    mAttr = kWayResourceAttr;
}

rAIWayPointGraph::~rAIWayPointGraph() {
    setContents(nullptr, nullptr);
}

// Takes ownership of both objects. Passing a pointer that is already held keeps that object, so
// one part can be exchanged while the other stays.
void rAIWayPointGraph::setContents(NodeGraph* root, cAIQuadTree* index) {
    if (root != mpRootNode)
        delete mpRootNode;
    if (index != mpIndex)
        delete mpIndex;
    mpRootNode = root;
    mpIndex = index;
}

void rAIWayPointGraph::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    cResource::registerProperties(list);
    list->append(DvProperty(this, PT::ClassRef, "mpRootNode",
                            propertyGetter<PT::ClassRef, &rAIWayPointGraph::readRoot>(),
                            propertySetter<PT::ClassRef, &rAIWayPointGraph::writeRoot>()));
    list->append(DvProperty(this, "mName", PT::String, 0, &mName));
}

// Adopts the graph; an object of another class leaves no root, and save then refuses.
void rAIWayPointGraph::writeRoot(DvObject* object) {
    NodeGraph* root = dynamic_cast<NodeGraph*>(object);
    if (root != mpRootNode) {
        delete mpRootNode;
        mpRootNode = root;
    }
}

// On failure the present root and index stay in place; just mMagic and mVersion already show what
// was read.
bool rAIWayPointGraph::load(DvStream* stream) {
    WayReader in(stream);
    mMagic = in->readU32();
    mVersion = in->readU32();
    if (mMagic != kWayPointMagic || mVersion != kWayPointVersion)
        return false;
    NodeGraph* root = new NodeGraph();
    cAIQuadTree* index = new cAIQuadTree();
    // Frees the half-built tree, including children attached so far, and the new index.
    auto fail = [&] {
        delete root;
        delete index;
        return false;
    };
    if (!wayReadGraph(in, *root, 0))
        return fail();
    const u32 levels = in.u8OrZero();
    index->mFlag = 0;
    f32 bounds[6] = {};
    for (f32& b : bounds)
        b = in->readF32();
    // Every cell takes at least its entry count.
    u64 cells = 0;
    // Level i has 4^i cells, so three levels make 1 + 4 + 16 = 21 cells and need at least 84
    // bytes. Stopping once the sum exceeds the bytes left also keeps the shift in range for a
    // level count of up to 255.
    for (u32 i = 0; i < levels && cells <= in.left(); ++i)
        cells += u64{1} << (2 * i);
    if (!in.fits(cells, kWayCellMinBytes))
        return fail();
    // The file has the maximum first, in bounds[0] to bounds[2], while build takes the minimum
    // first.
    index->build(Vector3{bounds[3], bounds[4], bounds[5], 0.0f},
                 Vector3{bounds[0], bounds[1], bounds[2], 0.0f}, levels, 0);
    for (u32 c = 0; c < index->getCellCount(); ++c) {
        cAITreeBase::Node* cell = index->getCell(c);
        const u32 entries = in->readU32();
        if (!in.fits(entries, kWayEntryBytes))
            return fail();
        // Entries start out zero, and those skipped below rely on that.
        cell->setEntryCount(entries);
        for (u32 e = 0; e < entries; ++e) {
            const u32 m = in->readU32();
            const u32 word = in->readU32();
            cAITreeBase::Entry& entry = cell->mpEntries[e];
            // The low 16 bits are compared with the root's own tag; otherwise the high 16 bits
            // choose a child slot. With an own tag of 2, the word 0x10000 means child 1 and the
            // word 2 means the root. The graphs must be read in full before this can work.
            const NodeGraph* owner = (word & 0xFFFFu) == root->mOwnTag ? root : root->getChild(word >> 16);
            if (!owner)
                continue; // neither this graph's nor a present child's: stays zero
            entry.mWord = word;
            // The stored node ID is used as an array index, so an entry finds its node again if
            // the ID equals the node's position. Past the array the pointer is null, but the word
            // is kept for the next save.
            entry.mpObject = m < owner->mNumberOfNode ? &owner->mpNodes[m] : nullptr;
        }
    }
    // Nothing can fail after this point, so the old contents are given up here and not earlier.
    setContents(root, index);
    return true;
}

bool rAIWayPointGraph::save(DvStream* stream) {
    // Refuses before anything is written, so a failed save leaves the stream untouched.
    if (!mpRootNode || !mpIndex || !wayShapesPresent(*mpRootNode))
        return false;
    StreamWriter out(stream, kWayBufferSize, 0);
    out.writeU32(kWayPointMagic);
    out.writeU32(kWayPointVersion);
    // Also refreshes the totals and own tags in memory, so saving changes the graph's bookkeeping.
    wayWriteGraph(out, *mpRootNode);
    const u8 levels = mpIndex->getLevelCount();
    out.write(&levels, 1);
    Vector3 min, max;
    mpIndex->getBounds(&min, &max);
    // Maximum before minimum, the order in which load takes the six floats.
    for (f32 v : {max.x, max.y, max.z, min.x, min.y, min.z})
        out.writeF32(v);
    for (u32 c = 0; c < mpIndex->getCellCount(); ++c) {
        const cAITreeBase::Node* cell = mpIndex->getCell(c);
        out.writeU32(cell->mEntryCount);
        for (u32 e = 0; e < cell->mEntryCount; ++e) {
            const cAITreeBase::Entry& entry = cell->mpEntries[e];
            // The cast requires that index entries point at waypoint nodes and nothing else.
            const WayNode* node = static_cast<const WayNode*>(entry.mpObject);
            out.writeU32(node ? node->mID : 0);
            // Written unchanged: the low half of a root entry has to equal the number of present
            // children, as written a moment ago for the root.
            out.writeU32(entry.mWord);
        }
    }
    // Sends what is still in the writer's buffer to the stream before success is reported.
    out.flush();
    return true;
}
