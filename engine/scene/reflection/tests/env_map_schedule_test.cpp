// The cube map's update cycles, frame by frame: how many faces and levels each draw renders, into
// which cube, what the blend reads, and when a cycle ends.

#include "engine/render/execution/render_system.h"
#include "engine/scene/reflection/env_map.h"
#include "engine/scene/reflection/tests/env_map_test_support.h"

#include <map>

namespace env_map_schedule_test {

using namespace env_map_test;

// Where a view lies: its cube, face and level.
struct ViewPlace {
    const nDraw::Texture* cube;
    u32 face;
    u32 level;
};

// What one draw of the unit recorded.
struct FrameWork {
    u32 faces = 0;                            // face copies into level 0
    u32 blurQuads = 0;                        // rotated blur quads (24 a level)
    u32 blendQuads = 0;                       // blend quads into the output
    const nDraw::Texture* faceCube = nullptr; // the cube the faces went into
    const nDraw::Texture* older = nullptr;    // what the blend read
    const nDraw::Texture* newer = nullptr;
    f32 blendFactor = -1.0f;
};

class EnvMapScheduleTest : public EnvMapDrawTest {
protected:
    EnvMapScheduleTest() : mSavedSLI(mRender->mSLI) {}
    ~EnvMapScheduleTest() override { mRender->mSLI = mSavedSLI; }

    // A unit on a fresh cube of `levels` levels, the smallest size that has them, with `interval`.
    void start(u32 levels, u32 interval, bool timeShared) {
        mUnit = std::make_unique<uEnvMap>();
        mUnit->mCameraTarget = false;
        rRenderTargetTexture* cube = makeCube(1u << (levels - 1), levels);
        mUnit->setCubeMap(cube);
        cResource::release(cube);
        mUnit->setTimeSharedRendering(timeShared);
        mUnit->setUpdateInterval(interval);
        mPlaces.clear();
        const nDraw::Texture* cubes[4] = {mUnit->mpCubeMap->getTexture(), mUnit->mpCubeMapSource[0],
                                          mUnit->mpCubeMapSource[1], mUnit->mpCubeMapSource[2]};
        for (const nDraw::Texture* t : cubes) {
            ASSERT_NE(t, nullptr);
            ASSERT_EQ(t->mViewCount, 6 * levels);
            for (u32 i = 0; i < t->mViewCount; ++i)
                mPlaces[t->mpRenderTargetViews[i]] = ViewPlace{t, i / levels, i % levels};
        }
    }

    FrameWork frame() {
        restartRecording();
        mUnit->draw(&d());
        FrameWork work;
        for (const Recorded& r : recorded()) {
            if (r.type != DrawCommandType::Draw)
                continue;
            const auto place = mPlaces.find(r.target);
            const u32 index = techniqueIndex(r);
            if (index == TestDrawSource::kUtilityTechniqueIndex && place != mPlaces.end() &&
                place->second.level == 0) {
                ++work.faces;
                work.faceCube = place->second.cube;
            } else if (index == (EP::kCubeTechnique & 0xFFFu) && techniquePass(r) == EP::kBlurPass) {
                ++work.blurQuads;
            } else if (index == (EP::kCubeTechnique & 0xFFFu) && techniquePass(r) == EP::kBlendPass) {
                ++work.blendQuads;
                work.older = textureOf(r.carried[kCubeTexture]);
                work.newer = textureOf(r.carried[kNewerTexture]);
                if (const f32* block = blockOf(r.carried[kCubeBlock]))
                    work.blendFactor = block[6];
            }
        }
        return work;
    }

    const nDraw::Texture* source(u32 i) const { return mUnit->mpCubeMapSource[i]; }

    bool mSavedSLI;
    ScopedCubeResources mResources;
    std::unique_ptr<uEnvMap> mUnit;
    std::map<const nDraw::RenderTargetView*, ViewPlace> mPlaces;
};

constexpr u32 kBlurQuadsPerLevel = 24; // four turns of six faces

struct FrameRow {
    u32 faces;
    u32 levels;
    u32 cycleCount; // after the draw
};

TEST_F(EnvMapScheduleTest, TimeSharedIntervalOfFourSpreadsTheCycleOverItsFrames) {
    start(8, 4, true);
    // The reset leaves the phase at 3: the first draw has one frame left and does everything.
    const std::vector<FrameRow> rows = {
        {6, 7, 1}, {3, 0, 1}, {3, 0, 1}, {0, 3, 1}, {0, 4, 2}, {3, 0, 2}, {3, 0, 2}, {0, 3, 2}, {0, 4, 3},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i + 1));
        const FrameWork work = frame();
        EXPECT_EQ(work.faces, rows[i].faces);
        EXPECT_EQ(work.blurQuads, rows[i].levels * kBlurQuadsPerLevel);
        EXPECT_EQ(work.blendQuads, 6u * 8u);
        EXPECT_EQ(mUnit->mCycleCount, rows[i].cycleCount);
    }
}

TEST_F(EnvMapScheduleTest, TimeSharedTheLastPieceOfWorkLeftIsStillDone) {
    // Interval 8 over 6 faces and 1 level: one piece a frame, so a single face and then a single
    // level are each all that is left in a frame of their own.
    start(2, 8, true);
    const std::vector<FrameRow> rows = {
        {6, 1, 1}, {1, 0, 1}, {1, 0, 1}, {1, 0, 1}, {1, 0, 1}, {1, 0, 1}, {1, 0, 1}, {0, 1, 1}, {0, 0, 2},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i + 1));
        const FrameWork work = frame();
        EXPECT_EQ(work.faces, rows[i].faces);
        EXPECT_EQ(work.blurQuads, rows[i].levels * kBlurQuadsPerLevel);
        EXPECT_EQ(mUnit->mCycleCount, rows[i].cycleCount);
    }
}

TEST_F(EnvMapScheduleTest, WithoutTimeSharingACycleRendersInItsFirstFrameAndOnlyBlendsAfter) {
    start(8, 4, false);
    const std::vector<FrameRow> rows = {
        {6, 7, 1}, {6, 7, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 2}, {6, 7, 2}, {0, 0, 2}, {0, 0, 2}, {0, 0, 3},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i + 1));
        const FrameWork work = frame();
        EXPECT_EQ(work.faces, rows[i].faces);
        EXPECT_EQ(work.blurQuads, rows[i].levels * kBlurQuadsPerLevel);
        EXPECT_EQ(work.blendQuads, 6u * 8u);
        EXPECT_EQ(mUnit->mCycleCount, rows[i].cycleCount);
    }
}

TEST_F(EnvMapScheduleTest, WithoutTimeSharingLevelsGainedMidCycleWaitForTheNextCycle) {
    start(2, 4, false);
    frame();
    ASSERT_EQ(frame().faces, 6u); // the second cycle's faces and its one level
    // The cube reloaded with more levels: its faces are done, so this cycle renders nothing more.
    mUnit->mpCubeMap->createTarget(nDraw::Texture::kTypeCube, 8, 8, 4, 39, false);
    for (const u32 cycleCount : {1u, 1u, 2u}) {
        SCOPED_TRACE(testing::Message() << "cycle " << cycleCount);
        const FrameWork work = frame();
        EXPECT_EQ(work.faces, 0u);
        EXPECT_EQ(work.blurQuads, 0u);
        EXPECT_EQ(mUnit->mCycleCount, cycleCount);
    }
    // The next cycle blurs all three levels above 0.
    EXPECT_EQ(frame().blurQuads, 3 * kBlurQuadsPerLevel);
    EXPECT_EQ(mUnit->mFacesDone, 6u);
    EXPECT_EQ(mUnit->mMipsDone, 3u);
}

TEST_F(EnvMapScheduleTest, AnIntervalOfOneRendersEveryFrameStraightIntoTheOutput) {
    start(5, 1, false);
    const nDraw::Texture* output = mUnit->mpCubeMap->getTexture();
    // The count runs 0 .. 5, then 3, 4, 5 again.
    const u32 counts[] = {1, 2, 3, 4, 5, 3, 4, 5, 3};
    for (u32 i = 0; i < std::size(counts); ++i) {
        SCOPED_TRACE(i);
        const FrameWork work = frame();
        EXPECT_EQ(work.faces, 6u);
        EXPECT_EQ(work.faceCube, output);
        EXPECT_EQ(work.blurQuads, 4 * kBlurQuadsPerLevel);
        EXPECT_EQ(work.blendQuads, 0u);
        EXPECT_EQ(mUnit->mCycleCount, counts[i]);
    }
}

TEST_F(EnvMapScheduleTest, TheSourcesRotateAndTheBlendMovesFromTheOlderToTheNewer) {
    start(4, 2, false);
    // By cycle count: the cube rendered into, and the blend's older and newer cubes; the first
    // two cycles blend the first source with itself.
    const struct {
        u32 target, older, newer;
    } byCount[6] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 1}, {0, 1, 2}, {1, 2, 0}, {2, 0, 1}};
    // The first draw ends the first cycle at once (the reset's phase is the last one).
    const FrameWork first = frame();
    EXPECT_EQ(first.faceCube, source(0));
    EXPECT_EQ(first.blendFactor, 0.5f);
    for (const u32 count : {1u, 2u, 3u, 4u, 5u, 3u, 4u, 5u}) {
        SCOPED_TRACE(count);
        ASSERT_EQ(mUnit->mCycleCount, count);
        const FrameWork rendering = frame();
        EXPECT_EQ(rendering.faces, 6u);
        EXPECT_EQ(rendering.faceCube, source(byCount[count].target));
        EXPECT_EQ(rendering.older, source(byCount[count].older));
        EXPECT_EQ(rendering.newer, source(byCount[count].newer));
        EXPECT_EQ(rendering.blendFactor, 0.0f);
        const FrameWork blending = frame();
        EXPECT_EQ(blending.faces, 0u);
        EXPECT_EQ(blending.older, rendering.older);
        EXPECT_EQ(blending.blendFactor, 0.5f);
    }
}

TEST_F(EnvMapScheduleTest, UnderTheMultiAdapterOptionCyclesStillComplete) {
    mRender->mSLI = true;
    start(8, 4, false);
    EXPECT_EQ(mUnit->mEffectiveInterval, 2u);
    // The first cycle waits out the interval of the reset; then a cycle every two frames.
    const struct {
        u32 faces;
        u32 cycleCount;
        f32 blendFactor;
    } rows[] = {{6, 0, 0.75f}, {0, 0, 0.0f},  {0, 1, 0.25f}, {6, 1, 0.0f}, {0, 2, 0.25f},
                {6, 2, 0.0f},  {0, 3, 0.25f}, {6, 3, 0.0f},  {0, 4, 0.25f}};
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i + 1));
        const FrameWork work = frame();
        EXPECT_EQ(work.faces, rows[i].faces);
        EXPECT_EQ(mUnit->mCycleCount, rows[i].cycleCount);
        // The factor keeps the full interval as its unit, so it stays below a half.
        EXPECT_EQ(work.blendFactor, rows[i].blendFactor);
    }
}

TEST_F(EnvMapScheduleTest, AChangeOfTheMultiAdapterOptionRestartsTheSchedule) {
    start(4, 4, false);
    frame();
    frame();
    ASSERT_EQ(mUnit->mCycleCount, 1u);
    mUnit->move();
    EXPECT_EQ(mUnit->mCycleCount, 1u) << "no change, no restart";
    mRender->mSLI = true;
    mUnit->move();
    EXPECT_TRUE(mUnit->mSLIMode);
    EXPECT_EQ(mUnit->mCycleCount, 0u);
    EXPECT_EQ(mUnit->mEffectiveInterval, 2u);
    EXPECT_EQ(mUnit->mPhase, 3u);
    EXPECT_EQ(mUnit->mSLICounter, 3u);
}

TEST_F(EnvMapScheduleTest, TimeSharingSwitchedMidCycleStartsTheCycleOver) {
    start(8, 4, true);
    frame();
    frame(); // three faces of the second cycle
    mUnit->setTimeSharedRendering(false);
    EXPECT_EQ(mUnit->mFacesDone, 0u);
    const FrameWork work = frame();
    EXPECT_EQ(work.faces, 6u);
    EXPECT_EQ(work.blurQuads, 7 * kBlurQuadsPerLevel);
}

TEST_F(EnvMapScheduleTest, UnderTheMultiAdapterOptionAnOddIntervalRoundsItsHalfUp) {
    mRender->mSLI = true;
    const struct { u32 interval, effective; } rows[] = {{1, 1}, {2, 1}, {3, 2}, {5, 3}, {6, 3}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.interval);
        start(4, row.interval, false);
        EXPECT_EQ(mUnit->mEffectiveInterval, row.effective);
        EXPECT_EQ(mUnit->mPhase, row.interval - 1) << "the phase keeps the full interval";
    }
}

TEST_F(EnvMapScheduleTest, TimeSharedUnderTheMultiAdapterOptionTheFramesLeftStayAtLeastOne) {
    mRender->mSLI = true;
    // Interval 3: the reset's phase 2 is the halved interval itself, so one frame is left and it
    // does everything. Interval 4: the phase 3 lies past it, the frames left wrap, and the frame
    // still renders one face.
    const struct {
        u32 interval;
        std::vector<FrameRow> rows;
    } cases[] = {{3, {{6, 7, 0}, {0, 0, 1}}}, {4, {{1, 0, 0}, {5, 1, 0}, {0, 6, 1}}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "interval " << c.interval);
        start(8, c.interval, true);
        for (size_t i = 0; i < c.rows.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i + 1));
            const FrameWork work = frame();
            EXPECT_EQ(work.faces, c.rows[i].faces);
            EXPECT_EQ(work.blurQuads, c.rows[i].levels * kBlurQuadsPerLevel);
            EXPECT_EQ(mUnit->mCycleCount, c.rows[i].cycleCount);
        }
    }
}

} // namespace env_map_schedule_test
