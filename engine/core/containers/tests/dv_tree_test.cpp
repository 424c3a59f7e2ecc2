/*
 * Checks how DvTree and its nodes link, walk, unlink and free themselves, and how the container
 * classes are registered. The fixture sends node and tree memory to the recorded category, builds
 * a nine-node sample, and reads two logs: CtElement::sDestroyed for the order in which elements
 * die, and liveBlocks() for leaks. Ownership flags steer the deletions: factory-made objects own
 * what they link to, constructed ones do not. Deletion takes a node's object, then its children,
 * then its later siblings, so the ids come out in the same order as a pre-order walk.
 */
#include "engine/core/containers/array_ex.h"
#include "engine/core/containers/dv_array.h"
#include "engine/core/containers/dv_map.h"
#include "engine/core/containers/dv_tree.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/tests/container_test_support.h"
#include "engine/core/tests/core_test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Node = DvTree::Node;
using Ids = std::vector<int>;

// Node memory is recorded too, so a test sees every node freed.
class Trees : public ContainerMemory {
protected:
    // The categories belong to static class records shared by all tests, so the old ones are saved
    // before the switch and restored in the destructor.
    Trees() : mSavedNodeCategory(Node::sDTI.category()), mSavedTreeCategory(DvTree::sDTI.category()) {
        Node::sDTI.setCategory(kMemArray);
        DvTree::sDTI.setCategory(kMemArray);
    }
    ~Trees() override {
        Node::sDTI.setCategory(mSavedNodeCategory);
        DvTree::sDTI.setCategory(mSavedTreeCategory);
    }

    // A factory-made node carrying a new element.
    static Node* makeNode(int id) {
        // The factory sets all three ownership flags, so deleting the node deletes the element
        // too, which logs its id in sDestroyed.
        auto* node = static_cast<Node*>(Node::sDTI.newInstance());
        node->mpObject = new CtElement(id);
        return node;
    }
    // The node must carry a CtElement, since the cast is unchecked and the result is dereferenced
    // at once.
    static int idOf(const Node* node) { return static_cast<CtElement*>(node->mpObject)->mId; }
    static Ids destroyed() { return CtElement::sDestroyed; }

    // Collects ids from one node onward. With a null subtree the walk climbs out of the starting
    // node and runs to the end of the top-level chain; otherwise it stops once the given subtree
    // is done. From g it yields 8, 3, 6, 7, 9 without a bound.
    static Ids walk(const Node* from, const Node* subtree) {
        Ids ids;
        for (const Node* node = from; node; node = node->nextInPreOrder(subtree))
            ids.push_back(idOf(node));
        return ids;
    }

    // root(1): a(2) [c(4), d(5) [g(8)]], b(3) [e(6)], f(7); root's next sibling r2(9).
    struct Sample {
        Node* root;
        Node* a;
        Node* b;
        Node* c;
        Node* d;
        Node* e;
        Node* f;
        Node* g;
        Node* r2;
    };
    static Sample buildSample() {
        // The initializers follow the member order, so root to r2 get the ids 1 to 9, and the
        // expected lists in the tests rely on that.
        Sample s{makeNode(1), makeNode(2), makeNode(3), makeNode(4), makeNode(5),
                 makeNode(6), makeNode(7), makeNode(8), makeNode(9)};
        s.root->appendChild(s.a);
        s.root->appendChild(s.b);
        s.root->appendChild(s.f);
        s.a->appendChild(s.c);
        s.a->appendChild(s.d);
        s.d->appendChild(s.g);
        s.b->appendChild(s.e);
        // Root and r2 have no parent for appendChild to work on, so both directions are linked by
        // hand. As root owns its next sibling, deleting root frees r2 as well.
        s.root->mpNext = s.r2;
        s.r2->mpBack = s.root;
        return s;
    }

private:
    u32 mSavedNodeCategory;
    u32 mSavedTreeCategory;
};

TEST_F(Trees, FactoryNodesOwnEverythingConstructedOnesNothing) {
    Node* made = static_cast<Node*>(Node::sDTI.newInstance());
    ASSERT_NE(made, nullptr);
    // Holds only because the fixture moved the node class into the recorded category; the node is
    // then the latest allocation.
    EXPECT_EQ(arrayMemory.calls.back().result, made);
    EXPECT_TRUE(made->mOwnsObject);
    EXPECT_TRUE(made->mOwnsChild);
    EXPECT_TRUE(made->mOwnsNext);
    EXPECT_EQ(made->mpObject, nullptr);
    EXPECT_EQ(made->mpParent, nullptr);
    delete made;

    // A node on the stack starts with no ownership, so its destructor leaves alone what a test
    // links to it.
    Node plain;
    EXPECT_FALSE(plain.mOwnsObject);
    EXPECT_FALSE(plain.mOwnsChild);
    EXPECT_FALSE(plain.mOwnsNext);

    auto* tree = static_cast<DvTree*>(DvTree::sDTI.newInstance());
    ASSERT_NE(tree, nullptr);
    EXPECT_TRUE(tree->mOwnsRoot);
    EXPECT_EQ(tree->mpRoot, nullptr);
    delete tree;
    DvTree plainTree;
    EXPECT_FALSE(plainTree.mOwnsRoot);
    EXPECT_EQ(liveBlocks(), 0u);
}

TEST_F(Trees, AppendChildLinksParentAndSiblings) {
    Sample s = buildSample();
    EXPECT_EQ(s.root->mpChild, s.a);
    EXPECT_EQ(s.a->mpParent, s.root);
    EXPECT_EQ(s.b->mpParent, s.root);
    EXPECT_EQ(s.f->mpParent, s.root);
    EXPECT_EQ(s.a->mpBack, nullptr);
    EXPECT_EQ(s.a->mpNext, s.b);
    EXPECT_EQ(s.b->mpBack, s.a);
    EXPECT_EQ(s.b->mpNext, s.f);
    EXPECT_EQ(s.f->mpBack, s.b);
    EXPECT_EQ(s.f->mpNext, nullptr);
    EXPECT_EQ(s.g->mpParent, s.d);
    delete s.root;
}

TEST_F(Trees, WalksInPreOrder) {
    Sample s = buildSample();
    struct Case {
        const char* what;
        const Node* from;
        const Node* subtree;
        Ids expected;
    };
    // In the last two cases the walk starts at a node without being confined to it: from d it
    // visits g, then climbs through a to b. Only the bound decides whether r2 (9) is reached.
    const Case cases[] = {
        {"whole chain", s.root, nullptr, {1, 2, 4, 5, 8, 3, 6, 7, 9}},
        {"root's subtree", s.root, s.root, {1, 2, 4, 5, 8, 3, 6, 7}},
        {"inner subtree", s.a, s.a, {2, 4, 5, 8}},
        {"leaf subtree", s.e, s.e, {6}},
        {"from inside, to the end", s.g, nullptr, {8, 3, 6, 7, 9}},
        {"from inside, within root", s.d, s.root, {5, 8, 3, 6, 7}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(walk(c.from, c.subtree), c.expected) << c.what;
    delete s.root;
}

TEST_F(Trees, DeletingAFactoryNodeTakesItsObjectSubtreeAndLaterSiblings) {
    Sample s = buildSample();
    // a's parent lets go of it first, so the rest of the tree stays sound.
    s.root->mpChild = nullptr;
    delete s.a;
    // Starting at a, the order is its element 2, then child c (4), c's sibling d (5) with g (8),
    // and only then a's own siblings b (3) with e (6) and f (7).
    EXPECT_EQ(destroyed(), (Ids{2, 4, 5, 8, 3, 6, 7}));
    EXPECT_EQ(walk(s.root, nullptr), (Ids{1, 9}));

    delete s.root;
    // The log is not cleared in between, so the earlier ids stand before the 1 and 9 added now.
    EXPECT_EQ(destroyed(), (Ids{2, 4, 5, 8, 3, 6, 7, 1, 9}));
    EXPECT_EQ(liveBlocks(), 0u);
}

// Node 1 has a child 2 and a next sibling 3. Clearing one flag must spare just the part behind
// that flag, so {true, false, true} destroys 1 and 3 and leaves the child alive.
TEST_F(Trees, EachFlagGuardsItsOwnLink) {
    struct Case {
        bool ownsObject;
        bool ownsChild;
        bool ownsNext;
        Ids destroyed;
    };
    const Case cases[] = {
        {true, true, true, {1, 2, 3}}, {false, true, true, {2, 3}}, {true, false, true, {1, 3}},
        {true, true, false, {1, 2}},   {false, false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ownsObject << c.ownsChild << c.ownsNext);
        CtElement::sDestroyed.clear();
        Node* node = makeNode(1);
        Node* child = makeNode(2);
        Node* next = makeNode(3);
        node->appendChild(child);
        node->mpNext = next;
        next->mpBack = node;
        // Kept aside because the node's memory is gone after the delete, and an element that was
        // not owned has to be freed by hand.
        DvObject* object = node->mpObject;
        node->mOwnsObject = c.ownsObject;
        node->mOwnsChild = c.ownsChild;
        node->mOwnsNext = c.ownsNext;

        delete node;
        // Compared before the manual deletes below, which add the spared ids to the log.
        EXPECT_EQ(destroyed(), c.destroyed);
        if (!c.ownsObject)
            delete object;
        if (!c.ownsChild)
            delete child;
        if (!c.ownsNext)
            delete next;
        EXPECT_EQ(liveBlocks(), 0u);
    }
}

// Runs without the fixture, so it registers the classes and empties the log itself.
TEST(TreeChains, ALongSiblingChainIsDeletedWithoutDeepRecursion) {
    registerContainerTestClasses();
    CtElement::sDestroyed.clear();
    constexpr int kSiblings = 200000;
    Node* head = nullptr;
    Node* last = nullptr;
    for (int i = 0; i < kSiblings; ++i) {
        auto* node = static_cast<Node*>(Node::sDTI.newInstance());
        ASSERT_NE(node, nullptr);
        node->mpObject = new CtElement(i);
        if (last) {
            last->mpNext = node;
            node->mpBack = last;
        } else {
            head = node;
        }
        last = node;
    }
    delete head; // one nested destructor per sibling would run out of stack
    // An assertion that stops the test, since front() and back() are undefined on an empty vector.
    ASSERT_EQ(CtElement::sDestroyed.size(), static_cast<size_t>(kSiblings));
    EXPECT_EQ(CtElement::sDestroyed.front(), 0);
    EXPECT_EQ(CtElement::sDestroyed.back(), kSiblings - 1);
}

TEST_F(Trees, UnlinkTakesANodeOutAndKeepsItsSubtree) {
    struct Case {
        const char* what;
        // A member pointer, because the nodes do not exist yet when the table is built; each round
        // applies it to a fresh sample.
        Node* Sample::*node;
        Ids remaining;
        Ids taken;
    };
    const Case cases[] = {
        {"first child", &Sample::a, {1, 3, 6, 7, 9}, {2, 4, 5, 8}},
        {"middle child", &Sample::b, {1, 2, 4, 5, 8, 7, 9}, {3, 6}},
        {"last child", &Sample::f, {1, 2, 4, 5, 8, 3, 6, 9}, {7}},
        {"inner last child", &Sample::d, {1, 2, 4, 3, 6, 7, 9}, {5, 8}},
        {"top-level sibling", &Sample::r2, {1, 2, 4, 5, 8, 3, 6, 7}, {9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CtElement::sDestroyed.clear();
        Sample s = buildSample();
        Node* taken = s.*c.node;
        taken->unlink();
        // All three outward links must be cleared. A leftover mpNext would make the owning node
        // delete siblings that still belong to the tree, and a leftover parent would let the walk
        // below climb out of the taken part.
        EXPECT_EQ(taken->mpParent, nullptr);
        EXPECT_EQ(taken->mpBack, nullptr);
        EXPECT_EQ(taken->mpNext, nullptr);
        EXPECT_EQ(walk(s.root, nullptr), c.remaining);
        EXPECT_EQ(walk(taken, nullptr), c.taken);
        // Checks the back links, which the pre-order walk results do not cover. When a is taken,
        // for example, b becomes the first child and its mpBack must turn null.
        for (const Node* node = s.root; node; node = node->nextInPreOrder()) {
            if (node->mpNext) {
                EXPECT_EQ(node->mpNext->mpBack, node) << idOf(node);
            }
            if (node->mpChild) {
                EXPECT_EQ(node->mpChild->mpBack, nullptr) << idOf(node);
            }
        }

        delete s.root;
        // The remaining tree dies in pre-order, so the list of ids that remained also serves as
        // the expected log.
        EXPECT_EQ(destroyed(), c.remaining);
        delete taken;
        EXPECT_EQ(liveBlocks(), 0u);
    }
}

TEST_F(Trees, TreeDeletesTheRootItOwns) {
    {
        auto* tree = static_cast<DvTree*>(DvTree::sDTI.newInstance());
        Sample s = buildSample();
        tree->mpRoot = s.root;
        // Owning the root is enough to free all nine nodes, as root passes the deletion on to r2
        // through its own flag.
        delete tree;
    }
    EXPECT_EQ(destroyed(), (Ids{1, 2, 4, 5, 8, 3, 6, 7, 9}));
    EXPECT_EQ(liveBlocks(), 0u);

    CtElement::sDestroyed.clear();
    Node* kept = makeNode(10);
    {
        // A constructed tree does not own its root, and assigning mpRoot directly leaves it that
        // way, so the node outlives this scope and is reused below.
        DvTree tree;
        tree.mpRoot = kept;
    }
    EXPECT_TRUE(destroyed().empty());

    DvTree tree;
    // The flag passed here covers the new root and is consulted when that root is replaced or the
    // tree dies.
    tree.setRoot(kept, true);
    tree.setRoot(kept, true); // the same root stays
    EXPECT_TRUE(destroyed().empty());
    tree.setRoot(makeNode(11), true);
    EXPECT_EQ(destroyed(), (Ids{10}));
    // Node 11 is deleted although false is passed: what counts for the old root is the ownership
    // given when it was set.
    tree.setRoot(nullptr, false);
    EXPECT_EQ(destroyed(), (Ids{10, 11}));
    EXPECT_EQ(liveBlocks(), 0u);
}

TEST_F(Trees, NodePropertiesLinkTheTree) {
    Sample s = buildSample();
    DvPropertyList list;
    // Node b has an element, a parent, a child and a sibling on both sides, so all five links are
    // non-null and differ from each other.
    s.b->registerProperties(&list);
    expectEntries(list, {{"mpObject", 0x40002u},
                         {"Tree Link", 0x2001Au},
                         {"Parent_Child", 0x60019u},
                         {"mpParent", 0x100002u},
                         {"mpChild", 0x00002u},
                         {"", 0x2001Fu},
                         {"Slibing", 0x60019u},
                         {"mpBack", 0x100002u},
                         {"mpNext", 0x00002u},
                         {"", 0x2001Fu},
                         {"", 0x2001Bu}});
    EXPECT_EQ(list.findByName("mpObject")->getObject(), s.b->mpObject);
    EXPECT_EQ(list.findByName("mpParent")->getObject(), s.root);
    EXPECT_EQ(list.findByName("mpChild")->getObject(), s.e);
    EXPECT_EQ(list.findByName("mpBack")->getObject(), s.a);
    EXPECT_EQ(list.findByName("mpNext")->getObject(), s.f);
    EXPECT_EQ(list.getAt(0)->mpOwner, s.b);
    delete s.root;
}

TEST_F(Trees, TreePropertyIsTheRoot) {
    DvTree tree;
    Node root;
    // The root lives on the stack and is destroyed before the tree. That works because the tree
    // does not own it; with mOwnsRoot set, its destructor would delete a stack object.
    tree.mpRoot = &root;
    DvPropertyList list;
    tree.registerProperties(&list);
    expectEntries(list, {{"mpRoot", 0x00002u}});
    EXPECT_EQ(list.getAt(0)->getObject(), &root);
}

TEST(ContainerClasses, RegisteredInTheirOrder) {
    struct Case {
        const DvDTI* record;
        const char* name;
        const DvDTI* parent;
        const DvDTI* nextSibling;
    };
    // Following nextSibling under DvObject gives the order DvArray, DvMap, DvTree::Node, DvTree.
    // The heap array sits one level lower, under DvArray.
    const Case cases[] = {
        {&DvArray::sDTI, "DvArray", &DvObject::sDTI, &DvMap::sDTI},
        // The element-class array of the utilities is registered later under DvArray too.
        {&DvHeapArray::sDTI, "DvHeapArray", &DvArray::sDTI, &DvCollisionUtil::DvArrayEx::sDTI},
        {&DvMap::sDTI, "DvMap", &DvObject::sDTI, &Node::sDTI},
        {&Node::sDTI, "DvTree::Node", &DvObject::sDTI, &DvTree::sDTI},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(c.record->name(), c.name);
        EXPECT_EQ(c.record->parent(), c.parent);
        EXPECT_EQ(c.record->nextSibling(), c.nextSibling);
        // The id is the CRC of the class name started at 0xFFFFFFFF with the top bit cleared, so
        // renaming a class changes its id and what findById returns for the old one.
        EXPECT_EQ(c.record->id(), crc32Update(c.name, 0xFFFFFFFFu) & 0x7FFFFFFFu);
        EXPECT_EQ(DvDTI::findById(c.record->id()), c.record);
        EXPECT_TRUE(c.record->isCreatable());
    }
    EXPECT_STREQ(DvTree::sDTI.name(), "DvTree");
    EXPECT_EQ(DvTree::sDTI.parent(), &DvObject::sDTI);
    // DvHeapArray must come first among DvArray's children, ahead of the DvArrayEx that follows it
    // in the table.
    EXPECT_EQ(DvArray::sDTI.firstChild(), &DvHeapArray::sDTI);
    EXPECT_EQ(DvArray::sDTI.instanceSize(), sizeof(DvArray));
    EXPECT_EQ(DvMap::sDTI.instanceSize(), sizeof(DvMap));
}

} // namespace
