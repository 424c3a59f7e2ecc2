/*
 * Checks how the scene keeps its list of registered objects and how move() turns it into buckets
 * by category. Registering appends to the list and removing fills the gap with the last entry, so
 * the order is loose until move() sorts by a 32-bit key made of category, priority and address.
 * Buckets are ranges in that sorted list and do not follow a change until the next move(). The
 * scene keeps plain pointers, so the tests reset it before their local objects are destroyed.
 */
#include "engine/app/unit/unit.h"
#include "engine/render/scene_system/scene_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

// A scene object that reports the category and priority it is given.
class SceneObjectDouble : public cUnit {
public:
    explicit SceneObjectDouble(s32 category = kSceneOther, s32 priority = 0)
        : mCategory(category), mPriority(priority) {
        // Alive from the start, because the sort key asks an object for its category only while it
        // is new or alive.
        setBeFlag(kBeAlive);
    }
    void getSortKey(s32* category, s32* priority) override {
        *category = mCategory;
        *priority = mPriority;
    }
    s32 mCategory;
    s32 mPriority;
};

// The low 20 bits of the sort key: the address without its lowest four bits. 0x12345670 gives
// 0x34567. Two objects a multiple of 16 MB apart give the same bits.
u32 addressBits(const void* object) {
    return static_cast<u32>((reinterpret_cast<uintptr_t>(object) >> 4) & 0xFFFFFu);
}

class SceneRegistrationTest : public testing::Test {
protected:
    // The member is built before SetUp runs, so its constructor must already have published it.
    void SetUp() override { ASSERT_EQ(sScene::spInstance, &mScene); }
    sScene mScene{sScene::kCapacity};
};

TEST_F(SceneRegistrationTest, TheInstanceIsPublishedWhileTheSystemLives) {
    EXPECT_EQ(sScene::instance(), &mScene);
    {
        // A second scene takes the pointer and clears it when it goes.
        sScene other(8);
        EXPECT_EQ(sScene::instance(), &other);
    }
    EXPECT_EQ(sScene::instance(), nullptr);
    // The second scene left null behind, not the first scene, so the pointer is put back by hand.
    sScene::spInstance = &mScene;
}

TEST_F(SceneRegistrationTest, HalfTheCapacityIsRegisteredAndAFreedPlaceIsTakenAgain) {
    std::vector<std::unique_ptr<SceneObjectDouble>> objects;
    // 1024 objects that fit, one that is dropped, and one kept back to take a freed place.
    for (u32 i = 0; i < 1026; ++i)
        objects.push_back(std::make_unique<SceneObjectDouble>());
    for (u32 i = 0; i < 1025; ++i)
        mScene.registerObject(objects[i].get());
    EXPECT_EQ(mScene.mUnitNum, 1024u);
    EXPECT_EQ(mScene.unregisterObject(objects[1024].get()), 1024u) << "the dropped one was never registered";
    EXPECT_EQ(mScene.mUnitNum, 1024u);

    // An object that is found returns its former index; a miss returns the current count, which is
    // no valid index. The last entry moves into place 10, so the newcomer is appended at 1023.
    EXPECT_EQ(mScene.unregisterObject(objects[10].get()), 10u);
    EXPECT_EQ(mScene.mUnitNum, 1023u);
    mScene.registerObject(objects[1025].get());
    EXPECT_EQ(mScene.mUnitNum, 1024u);
    EXPECT_EQ(mScene.getUnit(1023), objects[1025].get());
    // The objects are destroyed before the fixture's scene, so the scene has to forget them first.
    mScene.reset();
}

TEST_F(SceneRegistrationTest, NullIsNotRegisteredAndUnknownObjectsChangeNothing) {
    SceneObjectDouble a, b;
    mScene.registerObject(nullptr);
    EXPECT_EQ(mScene.mUnitNum, 0u);
    mScene.registerObject(&a);
    EXPECT_EQ(mScene.unregisterObject(&b), 1u);
    EXPECT_EQ(mScene.unregisterObject(nullptr), 1u);
    EXPECT_EQ(mScene.mUnitNum, 1u);
    EXPECT_EQ(mScene.getUnit(0), &a);
    mScene.reset();
}

TEST_F(SceneRegistrationTest, UnregisteringTheFirstMovesTheLastIntoItsPlaceUntilTheNextSort) {
    // Elements of an array have rising addresses, which fixes the order the sort must give.
    SceneObjectDouble objects[3] = {SceneObjectDouble(kSceneFog), SceneObjectDouble(kSceneFog),
                                    SceneObjectDouble(kSceneFog)};
    for (SceneObjectDouble& object : objects)
        mScene.registerObject(&object);
    EXPECT_EQ(mScene.unregisterObject(&objects[0]), 0u);
    ASSERT_EQ(mScene.mUnitNum, 2u);
    EXPECT_EQ(mScene.getUnit(0), &objects[2]);
    EXPECT_EQ(mScene.getUnit(1), &objects[1]);

    mScene.move();
    // Equal category and priority: by address.
    EXPECT_EQ(mScene.getUnit(0), &objects[1]);
    EXPECT_EQ(mScene.getUnit(1), &objects[2]);
    mScene.reset();
}

TEST_F(SceneRegistrationTest, TheSortKeyPacksCategoryPriorityAndAddress) {
    struct Case {
        s32 category;
        s32 priority;
        u32 life;
        // Four bits of category above eight of priority: directional wind with priority 128 is
        // category 8 and 0x80, so 0x880.
        u32 expectedHigh; // bits 20-31
    };
    const Case cases[] = {
        {kSceneLocalLight, 0, cUnit::kBeAlive, 0x000},
        {kSceneGlobalLight, 255, cUnit::kBeAlive, 0x1FF},
        {kSceneWind, 3, cUnit::kBeCreated, 0x703},
        {kSceneDirectionalWind, 128, cUnit::kBeAlive, 0x880},
        // Neither new nor alive: not asked, category 9 with priority 0.
        {kSceneFog, 7, cUnit::kBeKill, 0x900},
        {kSceneFog, 7, cUnit::kBeDying, 0x900},
        {kSceneFog, 7, cUnit::kBeNone, 0x900},
    };
    for (const Case& c : cases) {
        SceneObjectDouble object(c.category, c.priority);
        // Replaces the alive state set by the constructor.
        object.setBeFlag(c.life);
        const u32 key = sScene::sortKeyOf(&object);
        EXPECT_EQ(key >> 20, c.expectedHigh) << "category " << c.category << " life " << c.life;
        EXPECT_EQ(key & 0xFFFFFu, addressBits(&object));
    }
}

TEST_F(SceneRegistrationTest, MoveSortsByCategoryPriorityAndAddressAndCutsTheBuckets) {
    // Registered out of order; categories 1, 3, 6 and 8 stay empty.
    std::vector<std::unique_ptr<SceneObjectDouble>> objects;
    const s32 layout[][2] = {{kSceneOther, 0},  {kSceneWind, 10},        {kSceneLocalLight, 200},
                             {kSceneFog, 0},    {kSceneLocalLight, 5},   {kSceneWind, 10},
                             {kSceneShadow, 0}, {kSceneShadowRegion, 0}, {kSceneLocalLight, 5}};
    for (const auto& entry : layout) {
        objects.push_back(std::make_unique<SceneObjectDouble>(entry[0], entry[1]));
        mScene.registerObject(objects.back().get());
    }
    mScene.move();

    std::vector<u32> keys;
    for (u32 i = 0; i < mScene.mUnitNum; ++i)
        keys.push_back(sScene::sortKeyOf(mScene.getUnit(i)));
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));

    struct Expected {
        u32 category, start, count;
    };
    // The starts are running totals over the nine objects: three local lights put category 2 at 3,
    // and two winds from 6 on put category 9 at 8. An empty bucket has start 0, so its start says
    // nothing about where the category would be.
    const Expected buckets[] = {{0, 0, 3}, {1, 0, 0}, {2, 3, 1}, {3, 0, 0}, {4, 4, 1},
                                {5, 5, 1}, {6, 0, 0}, {7, 6, 2}, {8, 0, 0}, {9, 8, 1}};
    for (const Expected& e : buckets) {
        EXPECT_EQ(mScene.getBucket(e.category).mStart, e.start) << "category " << e.category;
        EXPECT_EQ(mScene.getBucket(e.category).mCount, e.count) << "category " << e.category;
        for (u32 i = 0; i < e.count; ++i) {
            auto* object = static_cast<SceneObjectDouble*>(mScene.getBucketObjects(e.category)[i]);
            EXPECT_EQ(static_cast<u32>(object->mCategory), e.category);
        }
    }
    // Within the local lights: priority ascending, equal priorities by address.
    cUnit* const* lights = mScene.getBucketObjects(kSceneLocalLight);
    EXPECT_EQ(static_cast<SceneObjectDouble*>(lights[2])->mPriority, 200);
    EXPECT_LT(addressBits(lights[0]), addressBits(lights[1]));
    mScene.reset();
}

TEST_F(SceneRegistrationTest, ACategoryThatChangesTakesEffectAtTheNextMove) {
    SceneObjectDouble light(kSceneLocalLight, 0);
    SceneObjectDouble fog(kSceneFog);
    mScene.registerObject(&light);
    mScene.registerObject(&fog);
    mScene.move();
    EXPECT_EQ(mScene.getBucket(kSceneLocalLight).mCount, 1u);

    // The scene is not told of either change; move() works the keys out again. The killed fog
    // stays registered, only in another bucket.
    light.mCategory = kSceneGlobalLight; // bit 14 cleared
    fog.setBeFlag(cUnit::kBeKill);       // being killed: category 9
    mScene.move();
    EXPECT_EQ(mScene.getBucket(kSceneLocalLight).mCount, 0u);
    EXPECT_EQ(mScene.getBucket(kSceneGlobalLight).mCount, 1u);
    EXPECT_EQ(mScene.getBucket(kSceneFog).mCount, 0u);
    EXPECT_EQ(mScene.getBucket(kSceneOther).mCount, 1u);
    EXPECT_EQ(mScene.getBucketObjects(kSceneOther)[0], &fog);
    mScene.reset();
}

TEST_F(SceneRegistrationTest, ResetForgetsEveryRegistrationAndClearsTheBuckets) {
    SceneObjectDouble objects[4] = {SceneObjectDouble(kSceneLocalLight), SceneObjectDouble(kSceneWind),
                                    SceneObjectDouble(kSceneFog), SceneObjectDouble(kSceneOther)};
    for (SceneObjectDouble& object : objects)
        mScene.registerObject(&object);
    mScene.move();
    // Set directly, to show that a reset clears the palette's masks along with the objects.
    mScene.mPaletteRowMasks[3] = 0x0FFFFFFFu;
    mScene.mPaletteWriteMasks[5] = 1u;

    mScene.reset();
    EXPECT_EQ(mScene.mUnitNum, 0u);
    for (u32 category = 0; category < kSceneCategoryCount; ++category)
        EXPECT_EQ(mScene.getBucket(category).mCount, 0u) << "category " << category;
    EXPECT_EQ(mScene.mPaletteRowMasks[3], 0u);
    EXPECT_EQ(mScene.mPaletteWriteMasks[5], 0u);
    // Objects register again only through their own constructor.
    mScene.registerObject(&objects[2]);
    EXPECT_EQ(mScene.mUnitNum, 1u);
    mScene.reset();
}

} // namespace
