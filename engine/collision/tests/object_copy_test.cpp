/*
 * Copies objects of three small classes and checks which members arrive as values, as shared
 * pointers or as objects of their own. cloneObject makes the target, while copyObject fills a
 * given one and returns it, or returns null when the source is null or of another class. Arrays go
 * through the same copyObject, where the source's owning flag decides between copying the items
 * and sharing them.
 */
#include "engine/collision/object_copy.h"
#include "engine/collision/tests/copy_test_classes.h"
#include "engine/core/containers/dv_array.h"

#include <gtest/gtest.h>

#include <memory>

DV_DEFINE_CLASS(CopyLeaf)
DV_DEFINE_CLASS(CopyOther)
DV_DEFINE_CLASS(CopyNode)

void registerCopyTestClasses() {
    registerClass<CopyLeaf>("CopyLeaf", &DvObject::sDTI);
    registerClass<CopyOther>("CopyOther", &DvObject::sDTI);
    registerClass<CopyNode>("CopyNode", &DvObject::sDTI);
}

namespace {

using nCollisionUtil::cloneObject;
using nCollisionUtil::copyObject;
using nCollisionUtil::getObjectVersion;

TEST(ObjectCopyTest, CopiesValuesEmbeddedObjectsAndIndexedEntries) {
    CopyLeaf sharedLeaf;
    CopyNode source;
    source.number = -4;
    source.embedded.value = 9;
    source.shared = &sharedLeaf;
    source.owned = new CopyLeaf();
    source.owned->value = 11;
    source.table[0] = 1, source.table[1] = 2, source.table[2] = 3;
    source.skipped = 5;
    // The last argument is a mask of attributes to leave out. With 0x4000 the member skipped keeps
    // the 0 of a new object instead of taking the 5.
    std::unique_ptr<DvObject> copy(cloneObject(&source, false, 0x4000));
    ASSERT_NE(copy, nullptr);
    auto& node = static_cast<CopyNode&>(*copy);
    EXPECT_EQ(node.number, -4);
    EXPECT_EQ(node.embedded.value, 9u);
    // A reference-only classref shares the object, another one gets its own copy.
    EXPECT_EQ(node.shared, &sharedLeaf);
    ASSERT_NE(node.owned, nullptr);
    EXPECT_NE(node.owned, source.owned);
    EXPECT_EQ(node.owned->value, 11u);
    EXPECT_EQ(node.table[2], 3u);
    EXPECT_EQ(node.skipped, 0u); // its attribute is among the skipped ones
}

TEST(ObjectCopyTest, CopiesIntoAnExistingTargetAndRefusesOtherClasses) {
    CopyNode source, target;
    source.owned = new CopyLeaf();
    source.owned->value = 3;
    target.owned = new CopyLeaf();
    CopyLeaf* kept = target.owned;
    EXPECT_EQ(copyObject(&source, &target, false, 0), &target);
    EXPECT_EQ(target.owned, kept); // copied into, not replaced
    EXPECT_EQ(kept->value, 3u);

    CopyLeaf leaf;
    leaf.value = 1;
    target.number = 8;
    EXPECT_EQ(copyObject(&leaf, &target, false, 0), nullptr);
    EXPECT_EQ(copyObject(nullptr, &target, false, 0), nullptr);
    EXPECT_EQ(target.number, 8); // the refused copies changed nothing
    EXPECT_EQ(cloneObject(nullptr, false, 0), nullptr);
}

TEST(ObjectCopyTest, AnOwningArrayGetsItsItemsCopiedOrCloned) {
    DvArray source, target;
    source.setAutoDelete(true);
    target.setAutoDelete(true);
    for (u32 v : {1u, 2u, 3u}) {
        auto* leaf = new CopyLeaf();
        leaf->value = v;
        source.push(leaf);
    }
    auto* same = new CopyLeaf();
    target.push(same);
    target.push(new CopyOther()); // another class: the clone goes in before it
    target.push(new CopyOther());
    target.push(new CopyOther());
    // Item 0 has the same class on both sides and is copied into. Items 1 and 2 meet a CopyOther,
    // so clones go in, and the CopyOther items pushed back past the source's three are gone at the
    // end.
    ASSERT_EQ(copyObject(&source, &target, true, 0), &target);
    ASSERT_EQ(target.getLength(), 3u);
    EXPECT_EQ(target.getAt(0), same);
    for (u32 i = 0; i < 3; ++i) {
        ASSERT_EQ(target.getAt(i)->getDTI(), &CopyLeaf::sDTI) << i;
        EXPECT_EQ(static_cast<CopyLeaf*>(target.getAt(i))->value, i + 1);
    }
    // Both arrays delete their items, so a shared pointer here would be deleted twice.
    EXPECT_NE(target.getAt(1), source.getAt(1));

    // An array that does not own its items is shared.
    DvArray view, viewTarget;
    // The item still belongs to source; neither view nor viewTarget deletes it.
    view.push(source.getAt(0));
    ASSERT_EQ(copyObject(&view, &viewTarget, true, 0), &viewTarget);
    EXPECT_EQ(viewTarget.getAt(0), source.getAt(0));
    EXPECT_FALSE(viewTarget.isAutoDelete());
}

TEST(ObjectCopyTest, VersionIsTheFirstPropertyWhenItIsTheU16Ver) {
    CopyOther versioned;
    versioned.ver = 3;
    EXPECT_EQ(getObjectVersion(&versioned), 3u);
    CopyLeaf plain;
    EXPECT_EQ(getObjectVersion(&plain), 0u);
    EXPECT_EQ(getObjectVersion(nullptr), 0u);
}

} // namespace
