/*
 * Checks what sScene shows through reflection, what a newly made scene holds, and how units gain,
 * move and lose leaves in its two culling trees. The property tests fill a DvPropertyList from a
 * scene and compare its entries with the scene's own field addresses. The culling tests share a
 * fixture that installs static hooks, through which the scene reads a unit's light word, box and
 * handle. A handle pairs a tree index with a leaf, and removal, reset or a move with the unit
 * undrawable empties it. Units live on the test's stack, so their leaves and registrations must go
 * before they do.
 */
#include "engine/app/unit/unit.h"
#include "engine/core/reflection/property.h"
#include "engine/core/reflection/property_list.h"
#include "engine/geometry/dynamic_bvh.h"
#include "engine/render/scene_system/scene_cull_tree.h"
#include "engine/render/scene_system/scene_system.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// ---- properties and the small query slots ----

TEST(SceneProperties, TheGroupsAndFieldsInOrderWithTheirTypesAndAttributes) {
    sScene scene(8);
    // The count is set by hand, with no info filled in, so that the check after the loop can tell
    // it from the full size of the array.
    scene.mTextureInfoNum = 5;
    DvPropertyList list;
    scene.registerProperties(&list);
    const struct {
        const char* name;
        PropertyType type;
        u32 attributes;
        // The address the property must refer to. Groups have no field, so they carry null here
        // and the address check passes over them.
        const void* field;
    } expected[] = {
        {"Optimize", PropertyType::Group, 6, nullptr},
        {"mUseApproximateLighting", PropertyType::Bool, 0, &scene.mUseApproximateLighting},
        {"Objects", PropertyType::Group, 6, nullptr},
        {"mShowLightTree", PropertyType::Bool, 0, &scene.mShowLightTree},
        {"mShowWindTree", PropertyType::Bool, 0, &scene.mShowWindTree},
        {"mUnitNum", PropertyType::U32, 3, &scene.mUnitNum},
        {"mUseBVH", PropertyType::Bool, 0, &scene.mUseBVH},
        {"Test", PropertyType::Group, 6, nullptr},
        {"mDebugView", PropertyType::S32, 0, &scene.mDebugView},
        {"mTestParam", PropertyType::Vector4, 0, &scene.mTestParam},
        {"mTestPosition", PropertyType::Vector3, 0, &scene.mTestPosition},
        {"mTestDirection", PropertyType::Vector3, 0, &scene.mTestDirection},
        {"mTestColor", PropertyType::Vector4, 0, &scene.mTestColor},
        {"mTestType", PropertyType::F32, 0, &scene.mTestType},
        {"mDummyColor", PropertyType::Vector4, 0, &scene.mDummyColor},
        {"mpTestTexture", PropertyType::Custom, 0, &scene.mpTestTexture},
        {"mWireFrame", PropertyType::Bool, 0, &scene.mWireFrame},
        {"TextureInfos", PropertyType::Group, 6, nullptr},
        {"mTextureInfos", PropertyType::Class, 0x20, &scene.mTextureInfos[0]},
        {"mUberWindThreshold", PropertyType::S32, 0, &scene.mUberWindThreshold},
    };
    // This has to stop the test on a mismatch: the loop runs to the list's count and indexes
    // expected with it, so a longer list would read past the table.
    ASSERT_EQ(list.count(), std::size(expected));
    for (u32 i = 0; i < list.count(); ++i) {
        const DvProperty& p = *list.getAt(i);
        SCOPED_TRACE(expected[i].name);
        EXPECT_STREQ(p.mName, expected[i].name);
        // Custom stands for a type whose number depends on what is registered, so a lower bound is
        // checked in place of one exact value.
        if (expected[i].type == PropertyType::Custom) {
            EXPECT_GE(p.type(), 128u); // the registered "resource" type, or 128 without it
        } else {
            EXPECT_EQ(p.propertyType(), expected[i].type);
        }
        EXPECT_EQ(p.attributes(), expected[i].attributes);
        if (expected[i].field != nullptr) {
            EXPECT_EQ(p.mpField, expected[i].field);
        }
    }
    // The array property reports the number of infos in use, here the five set above.
    EXPECT_EQ(list.findByName("mTextureInfos")->getCount(), 5u);
    // Puts the count back to match the infos, which were never filled, before the scene is
    // destroyed.
    scene.mTextureInfoNum = 0;
}

TEST(SceneProperties, ATextureInfoShowsItsSwitchAndItsUnsavedName) {
    sScene::TextureInfo info;
    EXPECT_TRUE(info.mEnable);
    EXPECT_EQ(info.mName, nullptr);
    DvPropertyList list;
    info.registerProperties(&list);
    // Stops here if the count is wrong, since the lines below take entries 0 and 1 without
    // looking.
    ASSERT_EQ(list.count(), 2u);
    EXPECT_STREQ(list.getAt(0)->mName, "mEnable");
    EXPECT_EQ(list.getAt(0)->propertyType(), PropertyType::Bool);
    EXPECT_STREQ(list.getAt(1)->mName, "mName");
    EXPECT_EQ(list.getAt(1)->propertyType(), PropertyType::CString);
    EXPECT_EQ(list.getAt(1)->attributes(), 3u);
}

TEST(SceneProperties, TheDefaultsOfConstruction) {
    sScene scene(8);
    EXPECT_EQ(scene.mUnitNum, 0u);
    EXPECT_EQ(scene.mUnitCapacity, 8u);
    EXPECT_EQ(scene.mDebugView, -1);
    EXPECT_EQ(scene.mUberWindThreshold, 8);
    EXPECT_FALSE(scene.mUseApproximateLighting);
    EXPECT_TRUE(scene.mUseBVH);
    EXPECT_FALSE(scene.mWireFrame);
    EXPECT_EQ(scene.mTestDirection.y, 1.0f);
    EXPECT_EQ(scene.mTestColor.w, 1.0f);
    EXPECT_EQ(scene.mDummyColor.x, 1.0f);
    EXPECT_EQ(scene.mTextureDetail, 0u);
    EXPECT_EQ(scene.mTextureMipLimit, 1u);
    EXPECT_EQ(scene.mpPaletteMemory, nullptr);
    for (const sScene::TextureInfo& info : scene.mTextureInfos) {
        EXPECT_TRUE(info.mEnable);
        EXPECT_EQ(info.mParamIndex, 0u);
    }
}

// Entry n of either table pairs the text GROUP_n with the single bit n, so entry 5 is GROUP_5 with
// value 32. The light table covers all 32 bits of a u32 and the wind table the lowest eight.
TEST(SceneProperties, TheGroupNameTablesAndTheEmptySlots) {
    sScene scene(8);
    const struct {
        const sScene::GroupName* table;
        u32 entries;
    } tables[] = {{scene.getLightGroupNames(), 32}, {scene.getWindGroupNames(), 8}};
    for (const auto& t : tables) {
        ASSERT_NE(t.table, nullptr);
        for (u32 n = 0; n < t.entries; ++n) {
            // The right side is a std::string, so this compares characters and not pointers.
            EXPECT_EQ(t.table[n].name, "GROUP_" + std::to_string(n));
            EXPECT_EQ(t.table[n].value, 1u << n);
        }
        // A null name ends each table, one entry past the last group. Code that walks a table can
        // stop there without knowing its length, so the arrays hold 33 and 9 entries.
        EXPECT_EQ(t.table[t.entries].name, nullptr);
    }
    EXPECT_EQ(scene.getUnusedGroupNamesA(), nullptr);
    EXPECT_EQ(scene.getUnusedGroupNamesB(), nullptr);
}

// Making a scene also makes it the current instance, and destroying it clears spInstance again.
// Both ways of making one are tried in turn, each starting from an empty spInstance.
TEST(SceneProperties, TheFactoryAndTheTypeRecords) {
    EXPECT_STREQ(sScene::sDTI.name(), "sScene");
    EXPECT_STREQ(sScene::sDTI.parent()->name(), "cSystem");
    EXPECT_STREQ(sScene::TextureInfo::sDTI.name(), "sScene::TextureInfo");
    EXPECT_STREQ(sScene::TextureInfo::sDTI.parent()->name(), "DvObject");
    DvObject* made = sScene::sDTI.newInstance();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(sScene::spInstance, made);
    // The factory takes no arguments, so the scene it makes gets the full kCapacity and not a
    // small number as in the other tests.
    EXPECT_EQ(static_cast<sScene*>(made)->mUnitCapacity, sScene::kCapacity);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(made) % 16, 0u);
    // Deleted through the DvObject base. The cleared spInstance shows that the scene's own
    // destructor ran.
    delete made;
    EXPECT_EQ(sScene::spInstance, nullptr);

    // The form a main system uses: the class's memory at the alignment asked, then the constructor.
    sScene* own = new (32) sScene(sScene::kCapacity);
    // An alignment of 32 is stricter than the 16 checked for the factory, so this shows that the
    // requested value reaches the allocation.
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(own) % 32, 0u);
    EXPECT_EQ(sScene::spInstance, own);
    delete own;
    EXPECT_EQ(sScene::spInstance, nullptr);
}

// ---- the culling trees: tree 0 for local lights, tree 1 for point and line winds ----

// A light as the scene system sees it through its hooks: a light word, a box and its handle.
class LightDouble : public cUnit {
public:
    // The alive flag is set by hand because no unit system runs in these tests to do it.
    explicit LightDouble(u32 lightWord) : mLightWord(lightWord) { setBeFlag(kBeAlive); }
    // The same word feeds the category here and the light hook, so the bucket a light is
    // registered in agrees with what the culling code reads. A word of 0 gives a global light, one
    // with kLocalLightBit a local light.
    void getSortKey(s32* category, s32* priority) override {
        *category = (mLightWord & sScene::kLocalLightBit) != 0 ? kSceneLocalLight : kSceneGlobalLight;
        *priority = 0;
    }
    u32 mLightWord;
    Vector3Pair mBox{{-1, -1, -1, 0}, {1, 1, 1, 0}};
    SceneCullHandle mHandle;
};

// A wind that sorts into the wind bucket but that addWindCullObject refuses. Tests that need a
// leaf for it insert one into tree 1 themselves and fill the handle by hand.
class WindDouble : public cUnit {
public:
    WindDouble() { setBeFlag(kBeAlive); }
    void getSortKey(s32* category, s32* priority) override {
        *category = kSceneWind;
        *priority = 0;
    }
    SceneCullHandle mHandle;
};

// The hooks cast without a check, so each unit registered under a light category in these tests
// must be a LightDouble. The last hook returns the address of the handle, which lets the scene
// clear it in place.
const SceneLightHooks kLightHooks = {
    [](cUnit* light) { return static_cast<LightDouble*>(light)->mLightWord; },
    [](cUnit* light, Vector3Pair* box) { *box = static_cast<LightDouble*>(light)->mBox; },
    [](cUnit* light) { return &static_cast<LightDouble*>(light)->mHandle; },
};
const SceneWindHooks kWindHooks = {
    [](cUnit*, Vector3Pair* box) {
        *box = {{-2, -2, -2, 5}, {2, 2, 2, 5}};
    },
    [](cUnit* wind) { return &static_cast<WindDouble*>(wind)->mHandle; },
};

// A leaf pointer no tree made: the handle operations must not follow it.
void* const kStrayLeaf = reinterpret_cast<void*>(uintptr_t{0x1000});

// The hooks are static to sScene and would outlast a test, so the destructor takes them away.
// Member order matters: mScene is built before the constructor's body installs the hooks, and
// destroyed after the destructor's body removed them, so neither its construction nor its
// destruction can call one.
class SceneCullTest : public testing::Test {
protected:
    SceneCullTest() {
        sScene::setLightHooks(&kLightHooks);
        sScene::setWindHooks(&kWindHooks);
    }
    // Tests forget their objects (reset) before those go.
    ~SceneCullTest() override {
        sScene::setLightHooks(nullptr);
        sScene::setWindHooks(nullptr);
    }
    sScene mScene{64};
};

// Reads a leaf's box back from the tree its handle names. The handle must hold a live leaf of that
// tree; a lookup that fails is reported and leaves a zero box.
Vector3Pair leafBox(const sScene& scene, const SceneCullHandle& handle) {
    Vector3Pair box{};
    EXPECT_TRUE(getSceneCullLeafBox(scene.getCullTree(handle.tree()), handle.mpLeaf, &box));
    return box;
}

// Compares x, y and z exactly and ignores w, because a leaf does not keep the w it was given.
// Exact comparison works as the tests use small whole numbers, which floats hold without rounding.
bool sameBox(const Vector3Pair& a, const Vector3Pair& b) {
    return a.first.x == b.first.x && a.first.y == b.first.y && a.first.z == b.first.z &&
           a.second.x == b.second.x && a.second.y == b.second.y && a.second.z == b.second.z;
}

TEST_F(SceneCullTest, BothTreesAreMadeAndOnlyLocalLightsAndPointOrLineWindsGetLeaves) {
    ASSERT_NE(mScene.getCullTree(0), nullptr);
    ASSERT_NE(mScene.getCullTree(1), nullptr);
    EXPECT_EQ(mScene.getCullTree(2), nullptr);
    LightDouble local(sScene::kLocalLightBit), global(0);
    WindDouble wind;
    // The four refusals return false and leave the handles as they were: null objects, a light
    // without the local bit, and a wind of the wrong kind.
    EXPECT_FALSE(mScene.addCullObject(nullptr, &local.mHandle));
    EXPECT_FALSE(mScene.addCullObject(&global, &global.mHandle)) << "no bit 14";
    EXPECT_FALSE(mScene.addWindCullObject(nullptr, &wind.mHandle));
    EXPECT_FALSE(mScene.addWindCullObject(&wind, &wind.mHandle)) << "neither a point nor a line wind";
    EXPECT_EQ(global.mHandle.mpLeaf, nullptr);
    EXPECT_EQ(wind.mHandle.mpLeaf, nullptr);

    // The w of 7 is there to be dropped: the leaf's box must match in x, y and z but read back 0
    // in w.
    local.mBox = {{1, 2, 3, 7}, {4, 5, 6, 7}};
    ASSERT_TRUE(mScene.addCullObject(&local, &local.mHandle));
    EXPECT_EQ(local.mHandle.tree(), 0u);
    ASSERT_NE(local.mHandle.mpLeaf, nullptr);
    EXPECT_EQ(sceneCullTreeLeafCount(mScene.getCullTree(0)), 1u);
    EXPECT_TRUE(sameBox(leafBox(mScene, local.mHandle), local.mBox));
    EXPECT_EQ(leafBox(mScene, local.mHandle).first.w, 0.0f);
    // The light is about to leave scope, so its leaf must not stay behind in the tree.
    mScene.removeCullObject(&local.mHandle);
}

TEST_F(SceneCullTest, UpdatesMoveTheLeafAndRemovalEmptiesItsTree) {
    LightDouble a(sScene::kLocalLightBit), b(sScene::kLocalLightBit);
    b.mBox = {{10, 10, 10, 0}, {11, 11, 11, 0}};
    ASSERT_TRUE(mScene.addCullObject(&a, &a.mHandle));
    ASSERT_TRUE(mScene.addCullObject(&b, &b.mHandle));
    cDynamicBVHCollision* tree = mScene.getCullTree(0);
    // Kept to show that an update changes the box of the same leaf and does not replace the leaf,
    // so a stored handle stays valid.
    void* const leaf = a.mHandle.mpLeaf;

    const Vector3Pair moved{{-5, -5, -5, 0}, {-4, -4, -4, 0}};
    mScene.updateCullObject(moved, &a.mHandle);
    EXPECT_EQ(a.mHandle.mpLeaf, leaf) << "the handle stays";
    EXPECT_TRUE(sameBox(leafBox(mScene, a.mHandle), moved));
    EXPECT_EQ(sceneCullTreeLeafCount(tree), 2u);

    mScene.removeCullObject(&a.mHandle);
    EXPECT_EQ(a.mHandle.mpLeaf, nullptr);
    EXPECT_EQ(sceneCullTreeLeafCount(tree), 1u);
    // One of two leaves is gone, so the tree must still have a root. It disappears with the second
    // removal.
    EXPECT_TRUE(sceneCullTreeHasRoot(tree));
    mScene.removeCullObject(&b.mHandle);
    EXPECT_FALSE(sceneCullTreeHasRoot(tree));
    EXPECT_EQ(sceneCullTreeLeafCount(tree), 0u);
    // The last leaf's removal clears the tree: no node stays pooled.
    EXPECT_EQ(tree->pooledNodeCount(), 0u);

    // Handles of no tree, or of none of the two, are left alone.
    SceneCullHandle other{2, kStrayLeaf};
    mScene.updateCullObject(moved, &other);
    mScene.removeCullObject(&other);
    EXPECT_EQ(other.mpLeaf, kStrayLeaf);
    EXPECT_EQ(other.mTree, 2u);
    // This handle names a real tree but has no leaf, so removing it does nothing. A null handle
    // pointer, below, is accepted as well.
    SceneCullHandle empty{0, nullptr};
    mScene.removeCullObject(&empty);
    EXPECT_EQ(empty.mpLeaf, nullptr);
    mScene.removeCullObject(nullptr);
}

TEST_F(SceneCullTest, TheWindTreeTakesLeavesThroughItsHandles) {
    WindDouble wind;
    const Vector3Pair box{{0, 0, 0, 0}, {2, 2, 2, 0}};
    void* leaf = insertSceneCullLeaf(mScene.getCullTree(1), box, &wind);
    ASSERT_NE(leaf, nullptr);
    // The index must name the tree the leaf was inserted into, since update and removal pick their
    // tree from the handle alone.
    wind.mHandle = {1, leaf};
    const Vector3Pair moved{{1, 1, 1, 0}, {3, 3, 3, 0}};
    mScene.updateCullObject(moved, &wind.mHandle);
    EXPECT_TRUE(sameBox(leafBox(mScene, wind.mHandle), moved));
    mScene.removeCullObject(&wind.mHandle);
    EXPECT_EQ(wind.mHandle.mpLeaf, nullptr);
    EXPECT_FALSE(sceneCullTreeHasRoot(mScene.getCullTree(1)));
}

TEST_F(SceneCullTest, MoveDropsTheLeafOfALightThatIsNotDrawableUnlessTheTreesAreOff) {
    // No unit system: nothing is drawable.
    LightDouble light(sScene::kLocalLightBit);
    WindDouble wind;
    // Registration puts both units in the scene's buckets, which is where reset finds them.
    mScene.registerObject(&light);
    mScene.registerObject(&wind);
    ASSERT_TRUE(mScene.addCullObject(&light, &light.mHandle));
    void* const windLeaf = insertSceneCullLeaf(mScene.getCullTree(1), {{0, 0, 0, 0}, {1, 1, 1, 0}}, &wind);
    wind.mHandle = {1, windLeaf};
    void* const lightLeaf = light.mHandle.mpLeaf;

    // With the trees off, move must leave both handles alone even though neither unit is drawable.
    // The same call with the trees on then drops both leaves, so the switch is the one difference
    // between the two runs.
    mScene.mUseBVH = false;
    mScene.move();
    EXPECT_EQ(light.mHandle.mpLeaf, lightLeaf) << "trees off: not touched";
    EXPECT_EQ(wind.mHandle.mpLeaf, windLeaf);

    mScene.mUseBVH = true;
    mScene.move();
    EXPECT_EQ(light.mHandle.mpLeaf, nullptr);
    EXPECT_EQ(wind.mHandle.mpLeaf, nullptr);
    EXPECT_FALSE(sceneCullTreeHasRoot(mScene.getCullTree(0)));
    EXPECT_FALSE(sceneCullTreeHasRoot(mScene.getCullTree(1)));
    // Makes the scene forget both units before they are destroyed at the end of the test.
    mScene.reset();
}

// The global light is the counterexample: its handle holds a pointer that no tree made. Had reset
// visited its bucket, the handle would have been emptied or the pointer followed.
TEST_F(SceneCullTest, ResetClearsTheHandlesOfTheLocalLightsAndWindsItVisits) {
    LightDouble local(sScene::kLocalLightBit), global(0);
    WindDouble wind;
    for (cUnit* unit :
         {static_cast<cUnit*>(&local), static_cast<cUnit*>(&global), static_cast<cUnit*>(&wind)})
        mScene.registerObject(unit);
    ASSERT_TRUE(mScene.addCullObject(&local, &local.mHandle));
    global.mHandle = {0, kStrayLeaf}; // in bucket 1: not visited
    wind.mHandle = {1, insertSceneCullLeaf(mScene.getCullTree(1), {{0, 0, 0, 0}, {1, 1, 1, 0}}, &wind)};
    mScene.reset();
    EXPECT_EQ(mScene.mUnitNum, 0u);
    EXPECT_EQ(local.mHandle.mpLeaf, nullptr);
    EXPECT_EQ(wind.mHandle.mpLeaf, nullptr);
    EXPECT_EQ(global.mHandle.mpLeaf, kStrayLeaf);
    EXPECT_FALSE(sceneCullTreeHasRoot(mScene.getCullTree(0)));
    EXPECT_FALSE(sceneCullTreeHasRoot(mScene.getCullTree(1)));
}

// Without hooks the scene has no way to reach a unit's handle, so move, add and reset all have to
// leave the stray pointer as it is.
TEST_F(SceneCullTest, WithoutHooksNoHandleIsAsked) {
    sScene::setLightHooks(nullptr);
    sScene::setWindHooks(nullptr);
    LightDouble light(sScene::kLocalLightBit);
    light.mHandle = {0, kStrayLeaf};
    mScene.registerObject(&light);
    mScene.move();
    EXPECT_FALSE(mScene.addCullObject(&light, &light.mHandle));
    mScene.reset();
    EXPECT_EQ(light.mHandle.mpLeaf, kStrayLeaf);
}

TEST_F(SceneCullTest, ShiftingTheOriginMovesTheLeaves) {
    LightDouble light(sScene::kLocalLightBit);
    ASSERT_TRUE(mScene.addCullObject(&light, &light.mHandle));
    Vector3 offset{1, 2, 3, 0}, origin;
    mScene.shiftOrigin(offset, origin);
    // The offset is added to both corners: the light's box from -1 to 1 becomes (0, 1, 2) to (2,
    // 3, 4).
    EXPECT_TRUE(sameBox(leafBox(mScene, light.mHandle), {{0, 1, 2, 0}, {2, 3, 4, 0}}));
    mScene.removeCullObject(&light.mHandle);
}

} // namespace
