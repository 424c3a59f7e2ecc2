/*
 * Checks the collider parameter objects from creation by type descriptor, through their property
 * lists and a binary save and load, to deletion. Registered properties are live views of the
 * object, so a write through an entry is read back from the field itself. The first test pins the
 * defaults, and the save test relies on them by choosing values that differ. User data is followed
 * with a small object that raises a flag when destroyed, which shows who freed it and when.
 */
#include "engine/collision/object_copy.h"
#include "engine/collision/units/collider_params.h"
#include "engine/core/reflection/object_serializer.h"
#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_memory_stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// The entries a save writes, in order: selected, and carrying a value.
std::vector<std::string> savedNames(DvObject& object) {
    DvPropertyList list;
    object.registerProperties(&list);
    std::vector<std::string> names;
    for (u32 i = 0; i < list.count(); ++i) {
        const DvProperty* entry = list.getAt(i);
        const auto type = entry->propertyType();
        // Markers only bracket other entries, yet they have names too, so they are dropped before
        // the selection is asked.
        if (type == PropertyType::Group || type == PropertyType::GroupEnd ||
            type == PropertyType::PageBegin || type == PropertyType::PageEnd)
            continue;
        if (isPropertySelected(*entry, SerializeMode::All))
            names.emplace_back(entry->mName);
    }
    return names;
}

// Makes a deletion visible after the object is gone. The flag belongs to the caller and must
// outlive the probe, since the destructor writes through the pointer.
struct Probe : DvObject {
    explicit Probe(bool* gone) : mpGone(gone) {}
    ~Probe() override { *mpGone = true; }
    bool* mpGone;
};

TEST(ColliderParamsTest, NewParametersArePassiveOnlyWithEveryBitAndTheContactTest) {
    DvObject* made = cColliderNodeParam::sDTI.newInstance();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(made) % 16, 0u);
    ASSERT_TRUE(made->isKindOf(&nCollision::cAllocaterIntermediate::sDTI));
    auto* node = static_cast<cColliderNodeParam*>(made);
    EXPECT_FALSE(node->isUseActive());
    EXPECT_TRUE(node->isUsePassive());
    EXPECT_FALSE(node->isUsePush());
    EXPECT_EQ(node->mColliderType, 0xFFFFFFFFu);
    EXPECT_EQ(node->mGroup, 0xFFFFFFFFu);
    EXPECT_EQ(node->mAttribute, 0xFFFFFFFFu);
    EXPECT_EQ(node->mActiveUseFunctionID, 1u);
    EXPECT_EQ(node->mpUserDataPtr, nullptr);
    EXPECT_FALSE(node->mFlgAutoDeleteUserDataPtr);
    EXPECT_EQ(node->query(0), nullptr);
    delete made;

    DvObject* entry = cColliderGeometryParam::sDTI.newInstance();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(entry) % 16, 0u);
    EXPECT_EQ(static_cast<cColliderGeometryParam*>(entry)->mAttribute, 0xFFFFFFFFu);
    delete entry;
}

TEST(ColliderParamsTest, SavedFormCarriesTheSevenFieldsAndTheLayoutVersion) {
    cColliderNodeParam node;
    // The vectors compare by order as well as content, so moving a registration fails here just as
    // adding or losing one does.
    EXPECT_EQ(savedNames(node),
              (std::vector<std::string>{"mColliderType", "mFlgUseActive", "mFlgUsePassive",
                                        "mActiveUseFunctionID", "mFlgUsePush", "mGroup", "mAttribute"}));
    EXPECT_EQ(nCollisionUtil::getObjectVersion(&node), 1u);
    cColliderGeometryParam entry;
    EXPECT_EQ(savedNames(entry), (std::vector<std::string>{"mAttribute"}));
    EXPECT_EQ(nCollisionUtil::getObjectVersion(&entry), 1u);

    // The version entry answers 1 whatever is written to it.
    DvPropertyList list;
    node.registerProperties(&list);
    DvProperty* ver = list.findByName("ver");
    ASSERT_NE(ver, nullptr);
    EXPECT_EQ(ver->attributes(), 0x82u);
    // 7 differs from the expected 1, so a setter that stored its argument would show in the next
    // read.
    ver->setU16(7);
    EXPECT_EQ(ver->getU16(), 1u);
}

TEST(ColliderParamsTest, TheEditorsListViewShowsTheFieldsUnderItsLabels) {
    cColliderNodeParam node;
    DvPropertyList list;
    node.registerProperties(&list);
    std::vector<std::string> shown;
    // One flag is enough because pages are taken as flat: another page's begin clears it, and so
    // does any page end.
    bool inPage = false;
    for (u32 i = 0; i < list.count(); ++i) {
        const DvProperty* entry = list.getAt(i);
        if (entry->propertyType() == PropertyType::PageBegin)
            inPage = std::string(entry->mName) == "AddonListUI";
        else if (entry->propertyType() == PropertyType::PageEnd)
            inPage = false;
        else if (inPage) {
            // The labels reach fields that the saved entries already cover; being transient keeps
            // each value from being written twice.
            EXPECT_TRUE(entry->hasAttribute(PropertyAttribute::Transient)) << entry->mName;
            shown.emplace_back(entry->mName);
        }
    }
    // "Group" keeps the four blanks that pad it to the column.
    EXPECT_EQ(shown, (std::vector<std::string>{"ColliderType", "ColliderActive", "ColliderPassive",
                                               "ColliderPush", "Group    ", "Attribute", "ActiveFunc"}));
    // Each label writes its own field.
    node.mGroup = 0;
    // The lookup needs the padded name, blanks included, together with the type.
    list.find(PropertyType::U32, "Group    ")->setU32(44);
    EXPECT_EQ(node.mGroup, 44u);
    list.find(PropertyType::Bool, "ColliderPush")->setU8(1);
    EXPECT_TRUE(node.isUsePush());
}

TEST(ColliderParamsTest, SaveAndLoadKeepTheSevenFieldsAndDropTheUserData) {
    // Declared before the source node so that it is destroyed after it: the node owns the probe,
    // whose destructor still writes here at the end of the test.
    bool gone = false;
    cColliderNodeParam source;
    // Each value set here differs from the constructor's default, for example 3 against 1 for the
    // function ID, so a field the load skipped cannot pass unnoticed.
    source.mColliderType = 0x24;
    source.mFlgUseActive = true;
    source.mFlgUsePassive = false;
    source.mFlgUsePush = true;
    source.mGroup = 9;
    source.mAttribute = 0x300;
    source.mActiveUseFunctionID = 3;
    source.mpUserDataPtr = new Probe(&gone);
    source.mFlgAutoDeleteUserDataPtr = true;

    DvMemoryStream written;
    ObjectSerializer writer(65536);
    ASSERT_TRUE(writer.saveBinary(&written, 1, &source, SerializeMode::All, nullptr));
    // The write position after the save is the byte count, which limits the reader to what was
    // written.
    DvMemoryStream stream(written.getBuffer(), written.tell(), DvMemoryStream::kModeReadable);
    ObjectSerializer reader(65536);
    DvObject* root = reader.loadBinary(&stream, 1, nullptr, SerializeMode::All);
    ASSERT_NE(root, nullptr);
    // Asks for the exact type, not a kind of it, before the unchecked cast below.
    ASSERT_EQ(root->getDTI(), &cColliderNodeParam::sDTI);
    auto* loaded = static_cast<cColliderNodeParam*>(root);
    EXPECT_EQ(loaded->mColliderType, 0x24u);
    EXPECT_TRUE(loaded->mFlgUseActive);
    EXPECT_FALSE(loaded->mFlgUsePassive);
    EXPECT_TRUE(loaded->mFlgUsePush);
    EXPECT_EQ(loaded->mGroup, 9u);
    EXPECT_EQ(loaded->mAttribute, 0x300u);
    EXPECT_EQ(loaded->mActiveUseFunctionID, 3u);
    EXPECT_EQ(loaded->mpUserDataPtr, nullptr);
    EXPECT_FALSE(loaded->mFlgAutoDeleteUserDataPtr);
    delete root;
    // The source is still alive here, so a raised flag would mean the loaded copy had taken over
    // the pointer and its ownership.
    EXPECT_FALSE(gone);
}

TEST(ColliderParamsTest, DeletionTakesTheUserDataOnlyWhenItOwnsIt) {
    for (const bool owned : {true, false}) {
        SCOPED_TRACE(owned);
        bool gone = false;
        auto* data = new Probe(&gone);
        auto* node = new cColliderNodeParam;
        node->mpUserDataPtr = data;
        node->mFlgAutoDeleteUserDataPtr = owned;
        delete node;
        EXPECT_EQ(gone, owned);
        // When owned, the node has already freed the probe and a second delete would be a double
        // free; otherwise the test still has to release it.
        if (!owned)
            delete data;
    }
}

} // namespace
