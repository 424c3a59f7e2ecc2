// A soft-body model with a directional wind and an image-space capture of itself, run on the unit
// manager for 600 frames of varying length: the steps each frame takes against an accumulator kept
// by the test, the capture feeding the image-space collision, the speed readback within its
// buffer, a larger map bound mid-run, and the model killed before the end.

#include "engine/app/shell/main_system.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/model/grass_wind.h"
#include "engine/model/softbody/soft_body_model.h"
#include "engine/model/softbody/tests/soft_body_test_support.h"
#include "engine/scene/environment/tests/capture_draw_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace soft_body_capture_scene_test {

using namespace soft_body_test;
namespace SB = SoftBodyParam;

// What each recorded draw carries: the first depth-normal image of the collision.
enum Carried : u32 { kDepthNorm, kCarried };
constexpr u16 kCarriedObjects[kCarried] = {SB::kDepthNormTexture[0]};
constexpr u32 kTechniqueIndex = SB::kTechnique & 0xFFFu;

// The frame lengths in 60ths, cycled: a paced 60, 30 and 45 frames a second, a short frame, one
// past the 0.05 s cap and a run of quarter frames that take no step until they add up.
constexpr f32 kTicks[] = {1.0f, 2.0f, 1.5f, 1.0f, 0.4f, 2.0f, 1.5f, 4.0f, 1.0f, 0.25f, 0.25f, 0.25f, 0.25f};
constexpr u32 kFrames = 600;
constexpr u32 kRebindFrame = 200; // a map of twice the rows from here
constexpr u32 kKillFrame = 400;

// The accumulator as the test keeps it: every sum and difference rounded to a float, the frame
// capped at 0.05 s, the remainder dropped once a step is taken.
struct StepClock {
    f32 accum = 0.0f;
    u32 advance(f32 ticks, f32 step) {
        volatile f32 dt = ticks / 60.0f;
        if (dt > 0.05f)
            dt = 0.05f;
        volatile f32 sum = accum + dt;
        u32 steps = 0;
        while (sum >= step) {
            sum = sum - step;
            ++steps;
        }
        accum = steps != 0 ? 0.0f : static_cast<f32>(sum);
        return steps;
    }
};

class SoftBodyCaptureSceneTest : public SoftBodyTest {
protected:
    SoftBodyCaptureSceneTest()
        : mSavedMain(sMain::spInstance), mSavedServices(&mainServices()), mMain(std::make_unique<sMain>()) {
        sMain::spInstance = mMain.get();
        mSource.mProgram.mpObjects = kCarriedObjects;
        mSource.mProgram.mObjectCount = kCarried;
        mSource.nameHandle(kTechniqueIndex, SB::kTechnique);
        mSource.setBlock(DrawParam::kViewBlock, 132, -1.0f);
        sizeFrameBlocks(mSource, -1.0f);
        // The scene's light blocks, which the target's draw parameters write.
        mSource.setBlock(516, 36, -1.0f);
        mSource.setBlock(517, 4, -1.0f);
        mSource.setBlock(696, 8, -1.0f);
        // The scene files the winds; its system textures are not part of this run.
        sResource* resources = sResource::mpInstance;
        sResource::mpInstance = nullptr;
        mScene = std::make_unique<sScene>(sScene::kCapacity);
        sResource::mpInstance = resources;
    }
    ~SoftBodyCaptureSceneTest() override {
        mContext.reset();
        mUnits.reset();
        mScene.reset();
        mModels.clear();
        mMain.reset();
        sMain::spInstance = mSavedMain;
        if (&mainServices() != mSavedServices)
            setMainServices(mSavedServices);
    }

    template <class Unit> Unit* add(Unit* unit) {
        EXPECT_TRUE(mUnits->add(0, unit));
        return unit;
    }

    // The map's settings: detailed wind, image-space collision, never culled.
    static model_fixtures::DwmFileSpec settings() {
        model_fixtures::DwmFileSpec spec;
        spec.settings[dwmSettingWord(2)] = 1;
        spec.settings[dwmSettingWord(8)] = 1;
        spec.settings[dwmSettingWord(18)] = 0;
        return spec;
    }
    // The manager's move and late move, then the winds filed.
    void move(f32 ticks) {
        mMain->mDeltaTime = ticks;
        mUnits->move();
        mUnits->lateMove();
        mScene->move();
    }
    // The capture, then the simulation, recorded in one main-view frame.
    std::vector<RecordedCommand> draw(uISC& capture, uSimSoftBody& sim) {
        mContext.reset();
        mSource.rewind();
        mContext = std::make_unique<TestDrawContext>();
        mContext->draw->mDrawMode = 1;
        mContext->draw->mViewMask = 1;
        capture.draw(mContext->draw.get());
        sim.draw(mContext->draw.get());
        return readRecordedCommands(mSource, *mContext->draw, kCarried);
    }
    static std::vector<u32> passesIn(const std::vector<RecordedCommand>& commands, const char* tag) {
        std::vector<u32> out;
        for (const RecordedCommand& c : commands)
            if (c.type == DrawCommandType::Draw && c.tag != nullptr && std::string(c.tag) == tag)
                out.push_back(c.technique >> 16);
        return out;
    }
    // The capture's draws and clears.
    static u32 captured(const std::vector<RecordedCommand>& commands) {
        u32 out = 0;
        for (const RecordedCommand& c : commands)
            out += c.tag != nullptr && std::string(c.tag) == "ISC" ? 1u : 0u;
        return out;
    }
    static u32 countOf(const std::vector<u32>& passes, u32 pass) {
        return static_cast<u32>(std::count(passes.begin(), passes.end(), pass));
    }

    sMain* mSavedMain;
    MainServices* mSavedServices;
    std::unique_ptr<sMain> mMain;
    TestDrawSource mSource;
    std::unique_ptr<sScene> mScene;
    std::vector<std::unique_ptr<rModel>> mModels;
    // Deleted before the scene they are filed in and the models they draw.
    std::unique_ptr<sUnit> mUnits = std::make_unique<sUnit>(2, 16);
    std::unique_ptr<TestDrawContext> mContext;
};

TEST_F(SoftBodyCaptureSceneTest, SixHundredFramesStepWithTheClockFeedTheCaptureAndEndInertWithTheModel) {
    StandInSounds sounds;
    cResource* table = keep(new rModel);

    auto* soft = add(new uSoftBody);
    soft->setModel(
        capture_draw_test::loadFixtureModel(mModels, capture_draw_test::captureModel({{0}, {1}}, 2)));
    soft->mWmat = identityMatrix();
    soft->mWorldSphere = {0.0f, 0.0f, 0.0f, 10.0f};
    // The simulation is the manager's from the start: the model only ever kills it.
    auto* sim = add(mUnit.release());
    sim->setResSPS(table);
    sim->setResWeightMap(map({2}, settings()));
    soft->setSimSoftBody(sim);
    ASSERT_EQ(sim->getTargetUnit(), soft);
    const Vector3 blowing{0.0f, 0.0f, 1.0f, 0.0f};
    auto* wind = add(new uGrassWindDirection(blowing));
    wind->mAmplification = 2.0f;
    auto* capture = add(new uISC);
    capture->init();
    capture->setCamTargetUnit(soft);
    capture->setDrawTargetUnit(0, soft);
    ASSERT_NE(capture->mpTexDepthNorm, nullptr);
    sim->setISC(capture);

    StepClock clock;
    const f32 step = sim->SimTimeStep;
    const UnitRef model(soft);
    u32 initFrames = 0, dyingFrames = 0, stepFrames = 0, readbacks = 0, lastReadbacks = 0;
    for (u32 f = 0; f < kFrames; ++f) {
        SCOPED_TRACE(testing::Message() << "frame " << f);
        const f32 ticks = kTicks[f % std::size(kTicks)];
        if (f == kRebindFrame) {
            sim->setResWeightMap(map({4}, settings()));
            clock = {};
            lastReadbacks = 0;
        }
        if (f == kKillFrame)
            soft->kill();
        move(ticks);
        const bool alive = model.get() != nullptr;
        const bool initialising = alive && sim->mInitCount == 0;
        const u32 steps = clock.advance(ticks, step);
        const std::vector<RecordedCommand> commands = draw(*capture, *sim);
        const std::vector<u32> passes = passesIn(commands, "SoftBody");

        if (alive && soft->getBeFlag() != cUnit::kBeAlive) {
            // Killed, not yet deleted: the capture lets go at once, the simulation with the model.
            ++dyingFrames;
            EXPECT_EQ(captured(commands), 0u);
            continue;
        }
        if (!alive) {
            EXPECT_TRUE(passes.empty());
            EXPECT_EQ(captured(commands), 0u) << "no capture without its target";
            EXPECT_EQ(sim->mSimState, 0u);
            EXPECT_EQ(sim->mReadbackCount, lastReadbacks);
            continue;
        }
        ASSERT_EQ(sim->getTargetUnit(), soft);
        EXPECT_GT(captured(commands), 0u);
        if (initialising) {
            ++initFrames;
            EXPECT_EQ(sim->mStepNum, 2u);
            EXPECT_GT(countOf(passes, SB::kInitPass), 0u);
        } else {
            EXPECT_EQ(sim->mStepNum, steps) << ticks << " ticks";
            EXPECT_EQ(countOf(passes, SB::kCollisionPass), steps);
            EXPECT_EQ(countOf(passes, SB::kImageSpaceCollisionPass), steps);
            EXPECT_EQ(countOf(passes, SB::kIntegratePass), steps != 0 ? 1u : 0u);
            EXPECT_EQ(countOf(passes, SB::kDisplayStatePass), steps == 0 ? 1u : 0u);
            for (const RecordedCommand& c : commands) {
                if (c.type == DrawCommandType::Draw && (c.technique >> 16) == SB::kImageSpaceCollisionPass) {
                    EXPECT_EQ(c.carried[kDepthNorm], reinterpret_cast<uintptr_t>(capture->mpTexDepthNorm));
                }
            }
            if (steps != 0) {
                ++stepFrames;
                // The scene's one directional wind, at the wind setting's scale.
                EXPECT_NEAR(sim->mWindDir.z, 1.0f, 1e-6f);
                EXPECT_NEAR(sim->mWindPower, 2.0f * sim->mWindScaleDirection, 1e-4f);
            }
        }
        // Every frame that steps reads the speeds back, into a buffer that holds the whole map.
        if (sim->mStepNum != 0) {
            ++readbacks;
            EXPECT_EQ(sim->mReadbackCount, lastReadbacks + 1);
            const u32 particles = uSimSoftBody::kTexelsPerRow * sim->getLevelRowNum(0);
            EXPECT_GE(sim->getParticleSpeedCapacity(), particles);
            EXPECT_EQ(sim->mReadbackBytes, particles * 16);
            EXPECT_LE(sim->mReadbackBytes, sim->getParticleSpeedCapacity() * 16);
        }
        lastReadbacks = sim->mReadbackCount;
    }
    EXPECT_LE(dyingFrames, 1u);
    EXPECT_EQ(initFrames, 2u) << "the first frame and the one after the new map";
    EXPECT_GT(stepFrames, 200u);
    EXPECT_GT(readbacks, stepFrames);
    // The model went with the kill; the simulation is still the manager's, with nothing to read.
    EXPECT_EQ(model.get(), nullptr);
    EXPECT_EQ(sim->getBeFlag(), cUnit::kBeAlive);
    EXPECT_EQ(sim->getTargetUnit(), nullptr);
    EXPECT_FALSE(capture->isCamTargetAlive());
    EXPECT_EQ(sounds.played.size(), 0u) << "still particles make no sound";
}

} // namespace soft_body_capture_scene_test
