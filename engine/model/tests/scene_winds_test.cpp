/*
 * Tests how a scene picks the winds that reach a box and hands them to the grass shaders. Winds
 * are added, sort() is called, and then collectWinds returns pointers or setupWindParameters fills
 * a constant block and sets the shader switches. Selection goes by kind, group, box, draw state
 * and priority, with at most eight results. The parameterised tests run with the culling trees on
 * and off, and a randomised one compares both paths directly.
 */
#include "engine/model/grass_wind.h"
#include "engine/render/scene_system/scene_cull_tree.h"
#include "engine/render/tests/scene_selection_support.h"

#include <random>

#include <vector>

namespace {

// The block starts with three running totals. Three tables of eight rows of four floats follow at
// floats 4, 36 and 68, since 4 + 8 * 4 = 36 and 36 + 32 = 68.
constexpr u32 kSceneWindsBlock = 503;

// A wind kind with set shader rows; local kinds get a box around the origin.
template <class Kind> class WindDouble : public Kind {
public:
    WindDouble(u32 priority, f32 tag) {
        this->mPriority = priority;
        // All shader values derive from one tag, so a row found in the block can be traced to its
        // wind: tag 2 gives amplification 2, frequency 2.5 and phase 2.25.
        this->mAmplification = tag;
        this->mFrequency = tag + 0.5f;
        this->mElapsedPhase = tag + 0.25f;
        // Directional winds report a fixed box reaching 10000 each way, so they need none here.
        if constexpr (!std::is_same_v<Kind, uGrassWindDirection>)
            this->mBounds = Vector3Pair{Vector3{-10, -10, -10, 0}, Vector3{10, 10, 10, 0}};
    }
    Vector4* getCenter(Vector4* out) override {
        *out = Vector4{this->mAmplification, 1, 2, 3};
        return out;
    }
    Vector4* getAxis(Vector4* out) override {
        *out = Vector4{this->mAmplification, 4, 5, 6};
        return out;
    }
};
using Directional = WindDouble<uGrassWindDirection>;
using Point = WindDouble<uGrassWindPoint>;
using Line = WindDouble<uGrassWindLine>;

// The query box lies inside the default box of the local winds, so they all reach it unless a test
// moves them.
const Vector3Pair kBox{Vector3{0, 0, 0, 0}, Vector3{5, 5, 5, 0}};
constexpr u32 kAllKinds = uGrassWind::kDirectional | uGrassWind::kPoint | uGrassWind::kLine;

// Every wind selection runs with the culling trees on (local winds from tree 1) and off (the
// bucket scan); both must choose alike.
class SceneWindsTest : public SceneSelectionTest, public testing::WithParamInterface<bool> {
protected:
    SceneWindsTest() { mScene.mUseBVH = GetParam(); }
    std::vector<uGrassWind*> collect(u32 maximum, u32 kinds = kAllKinds, u32 groups = ~0u,
                                     const Vector3Pair* box = &kBox) {
        // Eight slots suffice even for a larger maximum, because the selection itself stops at
        // eight.
        uGrassWind* out[8] = {};
        const u32 n = mScene.collectWinds(maximum, box, out, kinds, groups);
        EXPECT_LE(n, 8u);
        return std::vector<uGrassWind*>(out, out + n);
    }
    // Parameter `p` holds the default of entry `s`.
    bool selects(u32 p, u32 s) { return d().param(p).value == mSource.source.mDefaults[s].value; }
};

// Not parameterised, because its test turns the trees on and off itself.
class SceneWindTreeTest : public SceneSelectionTest {};

TEST_P(SceneWindsTest, DirectionalThenPointThenLineWindsFromTheEnd) {
    // Added out of priority order, so the expected order can only come from the selection.
    auto* dirLow = add(new Directional(10, 1));
    auto* dirHigh = add(new Directional(20, 2));
    auto* pointMid = add(new Point(50, 3));
    auto* pointHigh = add(new Point(90, 4));
    auto* pointLow = add(new Point(5, 5));
    auto* lineHigh = add(new Line(80, 6));
    auto* lineLow = add(new Line(30, 7));
    sort();
    // Directional and point winds run from strong to weak, lines from weak to strong: priorities
    // 20, 10, then 90, 50, 5, then 30, 80.
    const std::vector<uGrassWind*> order = {dirHigh,  dirLow,  pointHigh, pointMid,
                                            pointLow, lineLow, lineHigh};
    EXPECT_EQ(collect(8), order);

    // The last three arguments scale the frequency, the directional amplification and the local
    // amplification.
    mScene.setupWindParameters(&d(), 8, &kBox, kAllKinds, ~0u, 2.0f, 10.0f, 100.0f);
    const f32* b = block(kSceneWindsBlock);
    ASSERT_NE(b, nullptr);
    // Running totals, not counts: 2 directional, 2 + 3 with the points, 5 + 2 with the lines.
    EXPECT_EQ(std::vector<f32>(b, b + 3), (std::vector<f32>{2, 5, 7}));
    for (u32 j = 0; j < 7; ++j) {
        const f32 tag = order[j]->mAmplification;
        // Row 0 has tag 2 and reads (20, 5, 2.25, 0). Row 2 is the first local wind, with tag 4,
        // and reads (400, 9, 4.25, 0).
        const f32 scale = j < 2 ? 10.0f : 100.0f;
        EXPECT_EQ(std::vector<f32>(b + 4 + 4 * j, b + 8 + 4 * j),
                  (std::vector<f32>{tag * scale, (tag + 0.5f) * 2.0f, tag + 0.25f, 0}))
            << j;
        EXPECT_EQ(std::vector<f32>(b + 36 + 4 * j, b + 40 + 4 * j), (std::vector<f32>{tag, 1, 2, 3})) << j;
        EXPECT_EQ(std::vector<f32>(b + 68 + 4 * j, b + 72 + 4 * j), (std::vector<f32>{tag, 4, 5, 6})) << j;
    }
    // Rows past the last wind are left alone.
    EXPECT_EQ(b[4 + 4 * 7], -1.0f);
    EXPECT_EQ(b[36 + 4 * 7], -1.0f);
    // Switches 1141, 1142 and 1143 belong to directional, point and line winds. Each takes the
    // value of entry 1138, 1139 or 1140 when on, and its own default when off.
    EXPECT_TRUE(selects(1141, 1138));
    EXPECT_TRUE(selects(1142, 1139));
    EXPECT_TRUE(selects(1143, 1140));
    EXPECT_TRUE(selects(1145, 1145));
}

TEST_P(SceneWindsTest, TenLocalWindsKeepTheEightStrongest) {
    std::vector<uGrassWind*> points;
    for (u32 i = 0; i < 10; ++i)
        points.push_back(add(new Point(100 + i, static_cast<f32>(i))));
    sort();
    // Priorities run from 100 to 109, so the eight strongest are 109 down to 102, which is the
    // list read backwards.
    const std::vector<uGrassWind*> expected(points.rbegin(), points.rbegin() + 8);
    EXPECT_EQ(collect(8), expected);
    // No more than eight, whatever the caller asks for.
    EXPECT_EQ(collect(12), expected);
}

TEST_P(SceneWindsTest, WindsOutsideTheMasksTheBoxOrTheDrawAreLeftOut) {
    auto* touching = add(new Point(10, 1));
    // This box shares only the corner (5, 5, 5) with the query box, and touching counts as
    // reaching. The next wind starts at x = 6 and misses.
    touching->mBounds = Vector3Pair{Vector3{5, 5, 5, 0}, Vector3{9, 9, 9, 0}};
    auto* away = add(new Point(20, 2));
    away->mBounds = Vector3Pair{Vector3{6, 0, 0, 0}, Vector3{9, 1, 1, 0}};
    auto* otherGroup = add(new Point(30, 3));
    // The group is a bit mask: 2 has no bit in common with the mask 1 used below.
    otherGroup->mWindGroup = 2;
    auto* hidden = add(new Line(40, 4));
    hidden->setDrawEnable(false);
    auto* line = add(new Line(50, 5));
    auto* dir = add(new Directional(60, 6));
    sort();
    EXPECT_EQ(collect(8, kAllKinds, 1), (std::vector<uGrassWind*>{dir, touching, line}));
    EXPECT_EQ(collect(8, uGrassWind::kPoint, 1), (std::vector<uGrassWind*>{touching}));
    EXPECT_EQ(collect(8, kAllKinds, 2), (std::vector<uGrassWind*>{otherGroup}));
    // Without a box every local wind reaches.
    EXPECT_EQ(collect(8, uGrassWind::kPoint, 1, nullptr), (std::vector<uGrassWind*>{away, touching}));
    EXPECT_TRUE(collect(0).empty());
}

TEST_P(SceneWindsTest, TheSwitchesFollowTheKindsUpToTheThreshold) {
    add(new Directional(10, 1));
    add(new Point(10, 2));
    add(new Point(20, 3));
    sort();
    mScene.setupWindParameters(&d(), 8, &kBox, kAllKinds, ~0u, 1, 1, 1);
    EXPECT_TRUE(selects(1141, 1138));
    EXPECT_TRUE(selects(1142, 1139));
    // No line wind was chosen, so the line switch keeps its own default.
    EXPECT_TRUE(selects(1143, 1143)) << "no line wind";

    // Three winds are chosen, which is more than 2, so the line switch goes on even without a line
    // wind.
    mScene.mUberWindThreshold = 2;
    mScene.setupWindParameters(&d(), 8, &kBox, kAllKinds, ~0u, 1, 1, 1);
    EXPECT_TRUE(selects(1141, 1138));
    EXPECT_TRUE(selects(1142, 1139));
    EXPECT_TRUE(selects(1143, 1140)) << "above the threshold every kind is on";

    // Only points: the directional switch goes back to its own default.
    mScene.mUberWindThreshold = 8;
    mScene.setupWindParameters(&d(), 8, &kBox, uGrassWind::kPoint, ~0u, 1, 1, 1);
    EXPECT_EQ(std::vector<f32>(block(kSceneWindsBlock), block(kSceneWindsBlock) + 3),
              (std::vector<f32>{0, 2, 2}));
    EXPECT_TRUE(selects(1141, 1141));
    EXPECT_TRUE(selects(1142, 1139));
    EXPECT_TRUE(selects(1143, 1143));
}

TEST_P(SceneWindsTest, NoMaximumOrAnEmptyMaskWritesOnlyTheOffSwitch) {
    add(new Point(10, 1));
    sort();
    struct Case {
        u32 maximum;
        u32 kinds;
        u32 groups;
    };
    for (const Case& c : {Case{0, kAllKinds, ~0u}, Case{8, 0, ~0u}, Case{8, kAllKinds, 0}}) {
        // Puts the main switch in its on state first, so that the change to entry 1146 proves this
        // call wrote it.
        d().setParameterEntry(1145, 1145);
        mScene.setupWindParameters(&d(), c.maximum, &kBox, c.kinds, c.groups, 1, 1, 1);
        EXPECT_TRUE(selects(1145, 1146)) << c.maximum << " " << c.kinds << " " << c.groups;
        EXPECT_EQ(block(kSceneWindsBlock), nullptr);
        // The early way out leaves the kind switches alone.
        EXPECT_TRUE(selects(1142, 1142));
    }
}

TEST_P(SceneWindsTest, CollectingGoesByClassAndTheShaderPathByKindWord) {
    // A point wind carrying the line kind word: a point to collectWinds, a line to the shaders.
    auto* odd = add(new Point(90, 1));
    // Class and kind word normally agree; setting them apart shows which of the two each path
    // reads.
    odd->mEffectType = uGrassWind::kLine;
    auto* line = add(new Line(10, 2));
    sort();
    EXPECT_EQ(collect(8), (std::vector<uGrassWind*>{odd, line}));
    mScene.setupWindParameters(&d(), 8, &kBox, kAllKinds, ~0u, 1, 1, 1);
    const f32* b = block(kSceneWindsBlock);
    ASSERT_NE(b, nullptr);
    // The shader path counts both winds as lines: no directional, no points, two in total.
    EXPECT_EQ(std::vector<f32>(b, b + 3), (std::vector<f32>{0, 0, 2}));
    // Both fill from the end: the stronger one last.
    EXPECT_EQ(b[4], line->mAmplification);
    EXPECT_EQ(b[8], odd->mAmplification);
}

TEST_P(SceneWindsTest, KindsReportTheirCategoriesBoundsAndHandles) {
    {
        // The inner scope destroys the four winds before the last check, which expects them to
        // have left the scene.
        uGrassWindDirection dir;
        uGrassWindPoint point;
        uGrassWindLine line;
        uGrassWindGlobal global;
        s32 category = -1;
        s32 priority = -1;
        // 0x1F0 keeps 0xF0 = 240, and the sort key is 255 - 240 = 15, so a higher priority gives a
        // smaller key.
        dir.mPriority = 0x1F0; // only the low byte counts
        dir.getSortKey(&category, &priority);
        EXPECT_EQ(category, 8);
        EXPECT_EQ(priority, 255 - 0xF0);
        for (uGrassWind* wind : {static_cast<uGrassWind*>(&point), static_cast<uGrassWind*>(&line),
                                 static_cast<uGrassWind*>(&global)}) {
            wind->getSortKey(&category, &priority);
            EXPECT_EQ(category, 7);
            EXPECT_EQ(priority, 128);
        }
        Vector3Pair box;
        dir.getBounds(&box);
        EXPECT_EQ(box.first.x, -10000.0f);
        EXPECT_EQ(box.second.z, 10000.0f);
        EXPECT_EQ(dir.mEffectType, 1u);
        EXPECT_EQ(point.mEffectType, 2u);
        EXPECT_EQ(line.mEffectType, 4u);
        EXPECT_EQ(global.mEffectType, 0u);
        // The directional and the global wind have no trailer, although the global one sorts in
        // the same category as the local kinds.
        EXPECT_EQ(dir.getTrailer(), nullptr);
        EXPECT_EQ(global.getTrailer(), nullptr);
        EXPECT_NE(point.getTrailer(), nullptr);
        EXPECT_NE(line.getTrailer(), nullptr);
        // Each registered itself, and each leaves again.
        EXPECT_EQ(mScene.mUnitNum, 4u);
    }
    EXPECT_EQ(mScene.mUnitNum, 0u);
}

// Sixteen point and line winds: tree 1 holds them all after the move, and every query box chooses
// the same winds in the same order with it as without.
TEST_F(SceneWindTreeTest, SixteenLocalWindsAreChosenAlikeFromTheTreeAndTheBuckets) {
    // A fixed seed makes a failing query repeatable.
    std::mt19937 rng(16);
    std::uniform_real_distribution<f32> at(-60.0f, 60.0f);
    std::uniform_real_distribution<f32> size(1.0f, 30.0f);
    // Sixteen local winds share five priorities, so ties are certain, and both paths must break
    // them alike.
    std::uniform_int_distribution<u32> priority(0, 4);
    auto place = [&](Vector3Pair& bounds) {
        const f32 x = at(rng), y = at(rng), z = at(rng);
        bounds = {{x, y, z, 0}, {x + size(rng), y + size(rng), z + size(rng), 0}};
    };
    for (int i = 0; i < 8; ++i) {
        auto* point = add(new Point(priority(rng), static_cast<f32>(i)));
        place(point->mBounds);
        auto* line = add(new Line(priority(rng), static_cast<f32>(i + 8)));
        place(line->mBounds);
    }
    add(new Directional(3, 99));
    sort();
    // Eight points and eight lines make sixteen leaves; the directional wind is not in this tree.
    ASSERT_EQ(sceneCullTreeLeafCount(mScene.getCullTree(1)), 16u);
    u32 localsChosen = 0;
    for (int q = 0; q < 300; ++q) {
        const f32 x = at(rng), y = at(rng), z = at(rng);
        const Vector3Pair box{{x, y, z, 0}, {x + size(rng), y + size(rng), z + size(rng), 0}};
        // Three forces a cut among the candidates, while eight is the full limit.
        for (u32 maximum : {3u, 8u}) {
            uGrassWind* fromTree[8] = {};
            uGrassWind* fromScan[8] = {};
            mScene.mUseBVH = true;
            const u32 n = mScene.collectWinds(maximum, &box, fromTree, kAllKinds, ~0u);
            mScene.mUseBVH = false;
            const u32 m = mScene.collectWinds(maximum, &box, fromScan, kAllKinds, ~0u);
            // Asserted, because the loop below uses n to read both arrays.
            ASSERT_EQ(n, m) << q;
            for (u32 i = 0; i < n; ++i) {
                EXPECT_EQ(fromTree[i], fromScan[i]) << q << " slot " << i;
                localsChosen += fromTree[i]->isKindOf(&uGrassWindDirection::sDTI) ? 0 : 1;
            }
        }
    }
    mScene.mUseBVH = true;
    // Guards against an empty success: the queries must have chosen local winds often enough for
    // the comparison to mean something.
    EXPECT_GT(localsChosen, 50u);
}

INSTANTIATE_TEST_SUITE_P(CullTrees, SceneWindsTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "On" : "Off"; });

} // namespace
