/*
 * Checks that the scene passes its fog, light and shadow selections on to a replaceable table of
 * functions. The table belongs to the class and not to one scene, so the fixture saves it and puts
 * it back. Recording functions turn their arguments into text in one global list, which the test
 * compares in order. With no table set, the calls do nothing and the two questions answer false.
 */
#include "engine/render/scene_system/scene_system.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What each selection was called with, in order.
std::vector<std::string> gSelectionCalls;
// Returned by both hooks that answer a question; the test sets it before calling them.
bool gShadowAnswer = false;

// Filled by position, so the entries must stay in the order of the struct's members. The draw and
// unit pointers are not recorded.
const SceneSelectionHooks kRecordingHooks{
    [](sScene*, cDraw*, u32 mask) { gSelectionCalls.push_back("fog " + std::to_string(mask)); },
    [](sScene*, cDraw*, s32 group) {
        gSelectionCalls.push_back("shadow " + std::to_string(group));
        return gShadowAnswer;
    },
    [](sScene*, cDraw*, u32 mask, u32 count0, u32 count1, cUnit*) {
        gSelectionCalls.push_back("cascades " + std::to_string(mask) + " " + std::to_string(count0) + " " +
                                  std::to_string(count1));
    },
    [](sScene*, cDraw*) { gSelectionCalls.push_back("clear cascades"); },
    [](sScene*) {
        gSelectionCalls.push_back("multiple");
        return gShadowAnswer;
    },
    [](sScene*, cDraw*, u32 group, u32 flags, const f32 sphere[4]) {
        // Only the fourth float of the sphere is recorded, cut to an integer: 5.0 becomes 5.
        gSelectionCalls.push_back("global " + std::to_string(group) + " " + std::to_string(flags) + " " +
                                  std::to_string(static_cast<int>(sphere[3])));
    },
    [](sScene*, cDraw*, u32 group, u32 maximum, const f32 sphere[4]) {
        gSelectionCalls.push_back("local " + std::to_string(group) + " " + std::to_string(maximum) + " " +
                                  std::to_string(static_cast<int>(sphere[3])));
    },
};

// Puts back the hooks the program had.
class SceneSelectionHooksTest : public testing::Test {
protected:
    // Clears the shared list as well, since the entries of an earlier test would still be in it.
    SceneSelectionHooksTest() : mSaved(sScene::getSelectionHooks()) { gSelectionCalls.clear(); }
    ~SceneSelectionHooksTest() override { sScene::setSelectionHooks(mSaved); }
    const SceneSelectionHooks* mSaved;
};

TEST_F(SceneSelectionHooksTest, WithoutHooksNothingIsSelected) {
    sScene::setSelectionHooks(nullptr);
    sScene scene(8);
    const f32 sphere[4] = {0, 0, 0, 5};
    scene.applyFog(nullptr, 1);
    scene.setupGlobalLights(nullptr, 1, 7, sphere);
    scene.setupLocalLights(nullptr, 1, 4, sphere);
    scene.bindShadowCascades(nullptr, 3, 2, 2, nullptr);
    scene.clearShadowCascades(nullptr);
    EXPECT_FALSE(scene.applyShadow(nullptr, 0));
    EXPECT_FALSE(scene.hasMultipleShadows());
    EXPECT_TRUE(gSelectionCalls.empty());
}

TEST_F(SceneSelectionHooksTest, EachSelectionGoesToItsHookWithItsArguments) {
    sScene::setSelectionHooks(&kRecordingHooks);
    EXPECT_EQ(sScene::getSelectionHooks(), &kRecordingHooks);
    sScene scene(8);
    const f32 sphere[4] = {0, 0, 0, 5};
    // Both answers are tried, so a call that ignored its hook's result would fail in one round.
    for (const bool answer : {false, true}) {
        gShadowAnswer = answer;
        EXPECT_EQ(scene.applyShadow(nullptr, 1), answer);
        EXPECT_EQ(scene.hasMultipleShadows(), answer);
    }
    scene.applyFog(nullptr, 6);
    scene.setupGlobalLights(nullptr, 2, 7, sphere);
    scene.setupLocalLights(nullptr, 3, 4, sphere);
    scene.bindShadowCascades(nullptr, 3, 1, 2, nullptr);
    scene.clearShadowCascades(nullptr);
    const std::vector<std::string> expected = {"shadow 1",    "multiple",       "shadow 1",
                                               "multiple",    "fog 6",          "global 2 7 5",
                                               "local 3 4 5", "cascades 3 1 2", "clear cascades"};
    EXPECT_EQ(gSelectionCalls, expected);
}

} // namespace
