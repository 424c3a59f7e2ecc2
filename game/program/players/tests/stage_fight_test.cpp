// Random fights on the real stage: the three layers, their per-stage routines and the stage's
// scene objects run in the fight pass, stage after stage.

#include "game/program/base/board_memory.h"
#include "game/program/base/object_records.h"
#include "game/program/base/work_ram_globals.h"
#include "game/program/effects/scene_objects.h"
#include "game/program/effects/stage_layers.h"
#include "game/program/flow/play/stage_scene_objects.h"
#include "game/program/flow/tasks/vertical_blank.h"
#include "game/program/players/testing/fight_tools.h"
#include "game/program/services/object_pools.h"

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>

namespace {

using namespace board;
using namespace fight;
using F = PlayerField;
using L = ScrollLayerField;

constexpr s32 kLayerBlocks[3] = {WorkRamGlobals::kFrameBlock4, WorkRamGlobals::kFrameBlock8,
                                 WorkRamGlobals::kFrameBlock12};

BoardAddress layerBlock(u32 layer) {
    return workRamGlobal(kLayerBlocks[layer]);
}

u32 activeSceneObjects() {
    const ObjectPoolShape& pool = kObjectPools[kScenePool];
    u32 active = 0;
    for (u32 i = 0; i < pool.recordCount; ++i)
        active += read8(workRamGlobal(pool.firstRecord + static_cast<s32>(i * pool.recordSize)) +
                        ObjectHeader::kActive) != 0;
    return active;
}

class StageFightTest : public PlayersTest {
protected:
    // The stage as the flow sets it up for a round: map bases, scene objects, active layers
    // started.
    static void setUpStage(u16 stageNumber) {
        write8(workRamGlobal(WorkRamGlobals::kResetVideoBases), 1);
        resetVideoBasesIfRequested();
        write16(workRamGlobal(WorkRamGlobals::kStageNumber), stageNumber);
        setupScenePool();
        createStageSceneObjects();
        for (u32 layer = 0; layer < 3; ++layer) {
            write8(layerBlock(layer), 1);
            write32(layerBlock(layer) + L::kLayerRoutine, 0);
        }
        setupStageLayer1();
        setupStageLayer2();
        setupStageLayer3();
    }

    // `frames` battle frames of random input held 1-16 frames; the first broken rule, or "".
    // `span` gathers the camera's travel: its leftmost and rightmost x.
    static std::string fight(u32 frames, u32 seed, u32& rowStreams, u32& columnStreams, u16 (&span)[2]) {
        std::mt19937 random(seed);
        InputTimeline timeline;
        for (u32 side = 0; side < 2; ++side)
            for (u32 frame = 1; frame <= frames;) {
                const u32 held = 1 + random() % 16;
                timeline.hold(frame, std::min(frames, frame + held - 1), side,
                              static_cast<u16>(random() & 0xF70F));
                frame += held;
            }
        const BoardAddress main = layerBlock(1), layer1 = layerBlock(0);
        for (u32 frame = 1; frame <= frames; ++frame) {
            timeline.apply(frame);
            const u16 before = read16(main + L::kLayerX);
            const u8 parities[2] = {read8(layer1 + L::kColumnParity), read8(layer1 + L::kRowParity)};
            const std::string broken = battleFrame();
            const std::string at = "frame " + std::to_string(frame) + ": ";
            if (!broken.empty())
                return at + broken;
            for (u32 layer = 0; layer < 3; ++layer)
                if (read8(layerBlock(layer) + L::kLayerRoutine) != 2)
                    return at + "layer " + std::to_string(layer + 1) + " not in its update";
            const u16 x = read16(main + L::kLayerX);
            if (std::abs(static_cast<s16>(x - before)) > 5)
                return at + "the camera jumped from " + std::to_string(before) + " to " + std::to_string(x);
            if (x < 256 || x > 640)
                return at + "the camera at " + std::to_string(x);
            span[0] = std::min(span[0], x);
            span[1] = std::max(span[1], x);
            columnStreams += read8(layer1 + L::kColumnParity) != parities[0];
            rowStreams += read8(layer1 + L::kRowParity) != parities[1];
        }
        return "";
    }
};

// 100,000 frames over eight stages: plain, streamed, drifting, falling (rows streamed as it
// drops), flickering with the sixteen-frame layer 3, bobbing (rows streamed as its dip takes y
// below 0), four-frame and eight-frame buffers. Only the streamed stages write columns or rows.
TEST_F(StageFightTest, AHundredThousandRandomFramesOverEightStagesKeepTheStageSound) {
    struct Case {
        u16 stage;
        bool streamsColumns, streamsRows;
    };
    constexpr Case kCases[] = {
        {0, false, false},      {2 * 1, true, false}, {2 * 14, false, false}, {2 * 28, true, true},
        {2 * 10, false, false}, {2 * 19, true, true}, {2 * 16, true, false},  {2 * 22, false, false},
    };
    u32 seed = 20;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.stage);
        SetUp();
        makePair();
        setUpStage(c.stage);
        const u32 scenes = activeSceneObjects();
        u32 rows = 0, columns = 0;
        u16 span[2] = {448, 448};
        ASSERT_EQ(fight(12500, ++seed, rows, columns, span), "");
        EXPECT_GT(span[1] - span[0], 64) << "the camera followed the fight";
        EXPECT_EQ(addressSpaceFaults().calls, 0u) << "no bad jump";
        EXPECT_EQ(columns != 0, c.streamsColumns) << columns;
        EXPECT_EQ(rows != 0, c.streamsRows) << rows;
        EXPECT_GT(scenes, 0u) << "the stage's list";
    }
}

} // namespace
