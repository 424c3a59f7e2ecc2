/*
 * Round-trips waypoint graphs through memory streams and checks what comes back, what is refused
 * and how the property setters copy. wayFill builds a small graph with its index, waySave turns a
 * resource into bytes, and wayLoad reads bytes into another resource, so a test can compare two
 * separate object trees or patch the bytes in between. Many expected values and byte offsets
 * follow from the numbers wayFill plants, so a change there moves the expectations of several
 * tests.
 */
#include "engine/navigation/waypoint_graph.h"

#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/geometry/geometry_shapes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using WayGraphT = rAIWayPointGraph::NodeGraph;

// Copies the bytes up to the write position, so the result outlives the local stream. A refused
// save is recorded as a failure but does not stop the test.
std::vector<u8> waySave(rAIWayPointGraph& resource) {
    DvMemoryStream stream;
    EXPECT_TRUE(resource.save(&stream));
    const u8* b = stream.getBuffer();
    return std::vector<u8>(b, b + stream.tell());
}

// The by-value vector outlives the stream that reads from it and keeps the caller's bytes out of
// reach, so one saved vector can be loaded or patched repeatedly.
bool wayLoad(rAIWayPointGraph& resource, std::vector<u8> bytes) {
    DvMemoryStream stream(bytes.data(), static_cast<u32>(bytes.size()), DvMemoryStream::kModeReadable);
    return resource.load(&stream);
}

// A root of `nodes` runtime nodes (mID = index, a link each to the next) and `children` child
// graphs of two nodes each; an index of one level whose cell lists `words` for node 1 of their graph.
void wayFill(rAIWayPointGraph& resource, u32 nodes, u32 children, const std::vector<u32>& words) {
    auto* root = new WayGraphT();
    root->setNodeCount(nodes);
    for (u32 i = 0; i < nodes; ++i) {
        // The ID equals the position because save writes an entry's node as its mID and load uses
        // that number as an array index.
        root->mpNodes[i].mID = i;
        root->mpNodes[i].mPos = Vector3{f32(i), 2.0f * f32(i), -1.0f, 0.0f};
        root->mpNodes[i].mCost = 0.5f * f32(i);
        root->mpNodes[i].setLinkCount(1);
        // The last node links back to node 0. With a single node the link points at its own node:
        // (0 + 1) % 1 = 0.
        root->mpNodes[i].mpLinks[0].mIndex = static_cast<u16>((i + 1) % nodes);
        root->mpNodes[i].mpLinks[0].setAttributeCount(2);
        // Word 0 stays zero; word 1 tells the nodes apart, 42 for node 2.
        root->mpNodes[i].mpLinks[0].mpAttribute[1] = 40 + i;
    }
    root->setChildCount(children);
    for (u32 c = 0; c < children; ++c) {
        auto* child = new WayGraphT();
        child->setNodeCount(2);
        child->mpNodes[0].mID = 0;
        child->mpNodes[1].mID = 1;
        root->mppLowNode[c] = child;
    }
    // Every slot is filled at this point, so the slot count equals the number of present children
    // that save will write as the own tag. It has to be set before the loop below compares against
    // it.
    root->mOwnTag = children;
    auto* index = new cAIQuadTree();
    index->build(Vector3{-10, -10, -10, 0}, Vector3{10, 10, 10, 0}, 1, 0);
    cAITreeBase::Node* cell = index->getCell(0);
    cell->setEntryCount(static_cast<u32>(words.size()));
    for (size_t e = 0; e < words.size(); ++e) {
        cell->mpEntries[e].mWord = words[e];
        const u32 tag = words[e] & 0xFFFF;
        // Follows the same rule as load: low 16 bits equal to the own tag name the root, otherwise
        // the high 16 bits are a child slot. With two children the word 0x10000 has tag 0, not 2,
        // and so names child 1.
        const WayGraphT* owner = tag == root->mOwnTag ? root : root->getChild(words[e] >> 16);
        // Points at the second node, so a root named by a word needs at least two nodes.
        cell->mpEntries[e].mpObject = owner ? &owner->mpNodes[1] : nullptr;
    }
    // The resource owns both objects from here on.
    resource.setContents(root, index);
}

TEST(WayPointGraphTest, SaveAndLoadKeepNodesLinksAndTheIndex) {
    rAIWayPointGraph resource;
    EXPECT_STREQ(resource.getExt(), "gway");
    EXPECT_EQ(resource.mAttr, 0x16u);
    // Without children the own tag is 0, so the word 0 makes the entry one of the root's.
    wayFill(resource, 3, 0, {0});
    const std::vector<u8> bytes = waySave(resource);
    rAIWayPointGraph loaded;
    ASSERT_TRUE(wayLoad(loaded, bytes));
    const WayGraphT* root = loaded.getRoot();
    ASSERT_EQ(root->mNumberOfNode, 3u);
    EXPECT_FLOAT_EQ(root->mpNodes[2].mPos.y, 4.0f);
    EXPECT_FLOAT_EQ(root->mpNodes[2].mCost, 1.0f);
    ASSERT_EQ(root->mpNodes[2].mNumberOfLink, 1u);
    EXPECT_EQ(root->mpNodes[2].mpLinks[0].mIndex, 0u);
    EXPECT_EQ(root->mpNodes[2].mpLinks[0].mpAttribute[1], 42u);
    EXPECT_EQ(root->mLinkTotal, 3u);
    // Three links with two words each.
    EXPECT_EQ(root->mLinkAttributeTotal, 6u);
    EXPECT_FALSE(loaded.getIndex()->mFlag);
    ASSERT_EQ(loaded.getIndex()->getCellCount(), 1u);
    // The address must lie in the loaded tree, which shows that the entry was resolved again from
    // its stored ID and word.
    EXPECT_EQ(loaded.getIndex()->getCell(0)->mpEntries[0].mpObject, &root->mpNodes[1]);
    // A second save catches a field that load reads but does not keep.
    EXPECT_EQ(waySave(loaded), bytes);
}

TEST(WayPointGraphTest, LinkWithoutAttributesSavesItsSingleWord) {
    rAIWayPointGraph resource;
    wayFill(resource, 1, 0, {});
    rAIWayPointGraph::Link& link = resource.getRoot()->mpNodes[0].mpLinks[0];
    link.setAttributeCount(0);
    link.mAttribute = 7;
    const std::vector<u8> bytes = waySave(resource);
    // Node: mID, 3 floats, cost, A = 0, L = 1; link: u16, f32, f32, u16, then B and the word.
    const size_t linkAt = 8 + 4 + 4 + 12 + 4 + 4 + 4;
    // linkAt comes to 40 and the fixed fields of a link take 2 + 4 + 4 + 2 = 12 bytes, so the
    // count byte sits at 52 and the word starts at 53.
    EXPECT_EQ(bytes[linkAt + 12], 1u);
    u32 word;
    // Copied because offset 53 is not aligned for a u32.
    std::memcpy(&word, &bytes[linkAt + 13], 4);
    EXPECT_EQ(word, 7u);
    rAIWayPointGraph loaded;
    ASSERT_TRUE(wayLoad(loaded, bytes));
    const rAIWayPointGraph::Link& back = loaded.getRoot()->mpNodes[0].mpLinks[0];
    // The single word comes back as an array of one; the format has no separate place for
    // mAttribute, which therefore keeps its default.
    ASSERT_EQ(back.mNumberOfAttribute, 1u);
    EXPECT_EQ(back.mpAttribute[0], 7u);
    EXPECT_EQ(back.mAttribute, 0u);
}

TEST(WayPointGraphTest, EditNodesAreSavedInsteadOfRuntimeNodes) {
    rAIWayPointGraph resource;
    wayFill(resource, 3, 0, {});
    WayGraphT* root = resource.getRoot();
    // One edit node is enough to make save pass over the three runtime nodes.
    root->setEditNodeCount(1);
    root->mpEditNodes[0].mID = 9;
    root->mpEditNodes[0].setEditLinkCount(2);
    rAIWayPointGraph loaded;
    ASSERT_TRUE(wayLoad(loaded, waySave(resource)));
    ASSERT_EQ(loaded.getRoot()->mNumberOfNode, 1u);
    EXPECT_EQ(loaded.getRoot()->mpNodes[0].mID, 9u);
    // Written from the edit links and read into the runtime links, since the file does not record
    // which array a node or link came from.
    EXPECT_EQ(loaded.getRoot()->mpNodes[0].mNumberOfLink, 2u);
}

TEST(WayPointGraphTest, ShapesTravelAndAMissingShapeRefusesTheSave) {
    rAIWayPointGraph resource;
    wayFill(resource, 3, 1, {});
    WayGraphT* root = resource.getRoot();
    auto* sphere = new DvGeomSphere();
    const f32 sphereValues[4] = {1, 2, 3, 4};
    std::memcpy(static_cast<void*>(&sphere->mSphere), sphereValues, 16);
    root->mpNodes[0].mType = 1;
    root->mpNodes[0].setGeometry(sphere);
    auto* box = new DvGeomOBB();
    // Float 19 is the last of the twenty (80 bytes) stored for a box, so a shorter copy would lose
    // it.
    reinterpret_cast<f32*>(&box->mOBB)[19] = 5.0f;
    root->mpNodes[1].mType = 2;
    root->mpNodes[1].setGeometry(box);
    root->mpNodes[2].mType = 3; // no shape data either way
    rAIWayPointGraph loaded;
    const std::vector<u8> bytes = waySave(resource);
    ASSERT_TRUE(wayLoad(loaded, bytes));
    auto* backSphere = dynamic_cast<DvGeomSphere*>(loaded.getRoot()->mpNodes[0].mpGeometry);
    ASSERT_NE(backSphere, nullptr);
    EXPECT_EQ(std::memcmp(&backSphere->mSphere, &sphere->mSphere, 16), 0);
    auto* backBox = dynamic_cast<DvGeomOBB*>(loaded.getRoot()->mpNodes[1].mpGeometry);
    ASSERT_NE(backBox, nullptr);
    EXPECT_FLOAT_EQ(reinterpret_cast<f32*>(&backBox->mOBB)[19], 5.0f);
    EXPECT_EQ(loaded.getRoot()->mpNodes[2].mpGeometry, nullptr);
    EXPECT_EQ(loaded.getRoot()->mpNodes[2].mType, 3u);

    // Puts the fault in a child graph to show that the shape check descends below the root.
    resource.getRoot()->getChild(0)->mpNodes[0].mType = 1; // a sphere type without a sphere
    DvMemoryStream stream;
    EXPECT_FALSE(resource.save(&stream));
    rAIWayPointGraph empty;
    EXPECT_FALSE(empty.save(&stream));
}

TEST(WayPointGraphTest, IndexEntriesNameTheirGraphOrStayZero) {
    rAIWayPointGraph resource;
    // Two child slots, the second empty: the save writes 1 present child as the own tag.
    wayFill(resource, 2, 2, {});
    WayGraphT* root = resource.getRoot();
    // The root owns its children, so the child is deleted before its slot is emptied.
    delete root->mppLowNode[1];
    root->mppLowNode[1] = nullptr;
    cAITreeBase::Node* cell = resource.getIndex()->getCell(0);
    // Own; child 0 (tag 7); child 1, not present; slot 5, past the slots.
    const u32 words[] = {1, (0u << 16) | 7, (1u << 16) | 7, (5u << 16) | 9};
    cell->setEntryCount(4);
    cell->mpEntries[0] = {words[0], &root->mpNodes[1]};
    cell->mpEntries[1] = {words[1], &root->mppLowNode[0]->mpNodes[1]};
    cell->mpEntries[2] = {words[2], nullptr};
    cell->mpEntries[3] = {words[3], nullptr};
    rAIWayPointGraph loaded;
    ASSERT_TRUE(wayLoad(loaded, waySave(resource)));
    // wayFill had set 2; save counts the present children afresh and writes 1.
    EXPECT_EQ(loaded.getRoot()->mOwnTag, 1u);
    const cAITreeBase::Node* back = loaded.getIndex()->getCell(0);
    ASSERT_EQ(back->mEntryCount, 4u);
    EXPECT_EQ(back->mpEntries[0].mpObject, &loaded.getRoot()->mpNodes[1]);
    EXPECT_EQ(back->mpEntries[1].mpObject, &loaded.getRoot()->mppLowNode[0]->mpNodes[1]);
    EXPECT_EQ(back->mpEntries[1].mWord, words[1]);
    // An entry without an owner is skipped by load, so even its stored word is dropped.
    for (u32 e : {2u, 3u}) {
        SCOPED_TRACE(e);
        EXPECT_EQ(back->mpEntries[e].mpObject, nullptr);
        EXPECT_EQ(back->mpEntries[e].mWord, 0u);
    }
}

TEST(WayPointGraphTest, ChildEntryKeepsItsSlotThroughLoadSaveLoad) {
    rAIWayPointGraph resource;
    // Own tag 2; an entry of child 1 (tag 0 is not the own tag).
    wayFill(resource, 2, 2, {(1u << 16) | 0});
    rAIWayPointGraph loaded;
    ASSERT_TRUE(wayLoad(loaded, waySave(resource)));
    rAIWayPointGraph again;
    ASSERT_TRUE(wayLoad(again, waySave(loaded)));
    // The slot number lives in the word's high half, so the word has to survive the first load for
    // the second save to write it again.
    EXPECT_EQ(again.getIndex()->getCell(0)->mpEntries[0].mpObject,
              &again.getRoot()->mppLowNode[1]->mpNodes[1]);
}

TEST(WayPointGraphTest, RefusesWrongHeadersAndCountsPastTheData) {
    rAIWayPointGraph resource;
    // The own tag is 1 here, so the word 2 belongs to child 0 (its high half is 0). Its entry also
    // forms the last 8 bytes of the file.
    wayFill(resource, 2, 1, {2});
    const std::vector<u8> good = waySave(resource);
    struct Case {
        const char* what;
        size_t offset;
        u32 value;
    };
    // Comes to 32. Nodes from wayFill carry no attribute words, so the link count follows
    // directly, at 36.
    const size_t firstNodeAttributes = 8 + 4 + 4 + 12 + 4;
    // The attribute count is a telling case: 0x40000000 words of 4 bytes make 2^32, which would
    // wrap to 0 in 32 bits and seem to fit.
    const Case cases[] = {
        {"magic", 0, 0x00594158},
        {"version", 4, 15},
        {"node count", 8, 0x10000000},
        {"attribute count", firstNodeAttributes, 0x40000000},
        {"link count", firstNodeAttributes + 4, 0x20000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<u8> bytes = good;
        std::memcpy(&bytes[c.offset], &c.value, 4);
        rAIWayPointGraph loaded;
        // Gives the resource contents of its own, so that a failed load has something it could
        // wrongly replace.
        wayFill(loaded, 1, 0, {});
        const WayGraphT* before = loaded.getRoot();
        EXPECT_FALSE(wayLoad(loaded, bytes));
        EXPECT_EQ(loaded.getRoot(), before); // nothing replaced
    }
    {
        SCOPED_TRACE("cut short");
        // Leaves 2 bytes of the last index entry. Its cell still announces one entry, and the 8
        // bytes that needs are no longer there.
        std::vector<u8> bytes(good.begin(), good.end() - 6);
        rAIWayPointGraph loaded;
        EXPECT_FALSE(wayLoad(loaded, bytes));
    }
    {
        SCOPED_TRACE("children nested past the limit");
        std::vector<u8> bytes = {0x57, 0x41, 0x59, 0, 16, 0, 0, 0};
        auto u32Out = [&](u32 v) {
            const u8* p = reinterpret_cast<const u8*>(&v);
            bytes.insert(bytes.end(), p, p + 4);
        };
        // Each round appends 21 bytes: a graph without nodes whose one child is present. The limit
        // is met before the rounds run out.
        for (u32 depth = 0; depth < rAIWayPointGraph::kMaxDepth + 2; ++depth) {
            u32Out(0); // nodes
            u32Out(0);
            u32Out(0);
            u32Out(0); // totals
            u32Out(1); // one child slot
            bytes.push_back(1);
        }
        // The padding keeps data available, so the refusal comes from the depth and not from a
        // short file.
        bytes.resize(bytes.size() + 64, 0);
        rAIWayPointGraph loaded;
        EXPECT_FALSE(wayLoad(loaded, bytes));
    }
}

TEST(WayPointGraphTest, PropertySettersCopyDeeply) {
    WayGraphT graph;
    DvPropertyList list;
    graph.registerProperties(&list);
    // "Node" is the property of the edit nodes; the runtime nodes are listed as "NodePtr".
    DvProperty* nodes = list.findByName("Node");
    ASSERT_NE(nodes, nullptr);
    nodes->setCount(2);
    ASSERT_EQ(graph.mEditNodeCount, 2u);
    rAIWayPointGraph::Node source;
    source.mID = 4;
    source.setAttributeCount(3);
    source.mpAttribute[2] = 11;
    source.setEditLinkCount(1);
    source.mpEditLinks[0].setAttributeCount(1);
    source.mpEditLinks[0].mpAttribute[0] = 5;
    source.mType = 1;
    source.setGeometry(new DvGeomSphere());
    // Selects the array element that the next setObject writes.
    nodes->mIndex = 1;
    nodes->setObject(&source);
    list.clear();
    rAIWayPointGraph::Node& copy = graph.mpEditNodes[1];
    EXPECT_EQ(copy.mID, 4u);
    ASSERT_NE(copy.mpAttribute, source.mpAttribute);
    EXPECT_EQ(copy.mpAttribute[2], 11u);
    ASSERT_NE(copy.mpEditLinks, source.mpEditLinks);
    EXPECT_NE(copy.mpEditLinks[0].mpAttribute, source.mpEditLinks[0].mpAttribute);
    EXPECT_EQ(copy.mpEditLinks[0].mpAttribute[0], 5u);
    EXPECT_NE(copy.mpGeometry, nullptr);
    // Each node deletes its own shape, so a shared pointer would be deleted twice.
    EXPECT_NE(copy.mpGeometry, source.mpGeometry);
}

} // namespace
