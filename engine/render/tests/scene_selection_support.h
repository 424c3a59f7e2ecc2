#pragma once

// What the scene-selection tests record with: a frame source whose scene parameters have blocks of
// the package's sizes (each word -1 by default, so a word the selection leaves alone shows), a
// context on it, a scene system and a unit manager that owns the scene objects a test adds (in a
// drawn move line, so they are drawable until a test says otherwise).

#include "engine/app/unit/unit_manager.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/scene_system/scene_system.h"
#include "engine/render/tests/draw_test_source.h"

#include <gtest/gtest.h>

// The blocks are set before any context reads the tables.
struct SceneTestSource {
    SceneTestSource() {
        source.setBlock(516, 36, -1.0f);  // scene lights
        source.setBlock(517, 4, -1.0f);   // light group
        source.setBlock(696, 8, -1.0f);   // light-class ranges
        source.setBlock(503, 100, -1.0f); // winds
    }
    TestDrawSource source;
};

class SceneSelectionTest : public testing::Test {
protected:
    SceneSelectionTest() {
        d().mDrawMode = 0;
        d().mViewMask = 1;
    }

    cDraw& d() { return *mContext.draw; }
    // The unit manager owns `unit` from here; it is drawn in views 0-3.
    template <class Unit> Unit* add(Unit* unit) {
        EXPECT_TRUE(mUnits.add(0, unit));
        return unit;
    }
    // The frame's sort and buckets.
    void sort() { mScene.move(); }
    // The package's current handle of parameter `index`.
    u32 handleOf(u32 index) { return d().handleOf(index); }
    s32 switchOf(u32 parameter) { return mSource.source.switchOf(d(), parameter); }
    const f32* block(u32 parameter) { return d().block(parameter); }

    SceneTestSource mSource; // installed before the context reads it
    TestDrawContext mContext;
    sScene mScene{sScene::kCapacity};
    // Destroyed before the scene: its units unregister from a scene that is still there.
    sUnit mUnits;
};
