// The soft body's GPU frame as recorded: its gates, the fixed steps, the passes and their order in
// the "SoftBody" tag, the ring of state textures, the constants the passes carry, and the speed
// readback.

#include "engine/app/shell/main_system.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/tests/recording_allocator.h"
#include "engine/model/base/model_resource.h"
#include "engine/model/grass_wind.h"
#include "engine/model/model_unit.h"
#include "engine/model/softbody/image_space_capture.h"
#include "engine/model/softbody/soft_body_frame_support.h"
#include "engine/model/softbody/tests/soft_body_test_support.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/scene_system/scene_system.h"
#include "engine/render/shader/shader_params.h"
#include "engine/render/tests/draw_test_source.h"
#include "engine/render/tests/recorded_commands.h"
#include "tests/fixtures/model/mod_file_builder.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace soft_body_frame_test {

using namespace soft_body_test;
namespace SB = SoftBodyParam;

// What each recorded draw carries, in this order.
enum Carried : u32 {
    // Each name is an index both into kCarriedObjects and into RecordedCommand::carried, so the
    // two lists must keep the same order. A name inserted here without its object at the same
    // place there shifts what blockOf and valueOf read for every later one. For example kSource0
    // is 9, and entry 9 of the table is SB::kSource[0].
    kPhysics,
    kWind,
    kPointWind,
    kIteration,
    kTextureSize,
    kCollision,
    kMatrices,
    kCameras,
    kDisplay,
    kSource0,
    kSource1,
    kSource2,
    kSource3,
    kSpheres,
    kSpare,
    kApproxScr,
    kDepthNorm0,
    kDepthNorm1,
    kSkinSwitch,
    kInputSwitch,
    kWorldRows,
    // Kept last so that it equals the number of names above it, 21. It sizes the table below and
    // tells readRecordedCommands how many values to read back for a draw.
    kCarried
};
// Handed to the test program as its object list in the fixture's constructor. An object left off
// the end still compiles, because the rest of the array is filled with zeros.
constexpr u16 kCarriedObjects[kCarried] = {
    SB::kPhysicsBlock,        SB::kWindBlock,           SB::kPointWindBlock, SB::kIterationBlock,
    SB::kTextureSizeBlock,    SB::kCollisionBlock,      SB::kMatrixBlock,    SB::kCameraBlock,
    SB::kDisplayBlock,        SB::kSource[0],           SB::kSource[1],      SB::kSource[2],
    SB::kSource[3],           SB::kSphereTexture,       SB::kSpareTexture,   SB::kApproxScrTexture,
    SB::kDepthNormTexture[0], SB::kDepthNormTexture[1], SB::kSkinSwitch,     SB::kInputSwitch,
    SB::kWorldBlock};
// The low 12 bits of the handle. A recorded technique word carries this index in its low 16 bits
// and the pass number above them, which is why the tests mask with 0xFFFF and shift by 16.
constexpr u32 kTechniqueIndex = SB::kTechnique & 0xFFFu;
constexpr u32 kQuadLayoutIndex = SB::kQuadLayout & 0xFFFu;
// Fills every float of the blocks before a frame, so a test can tell an element written as 0 from
// one that was left alone. It has to stay a value that no test expects to be written.
constexpr f32 kUnwritten = -7.0f;
// The test source's default value of a parameter (a switch at an option reads the option's).
constexpr uintptr_t defaultOf(u32 parameter) {
    // Different for each parameter, so comparing a switch with one option's default shows which
    // option was selected.
    return 0x100000u + parameter;
}

// A soft body over the three-joint target, recorded on a test package whose draws carry the soft
// body's blocks, textures and switches, with a main system for the frame clock (the one before it
// comes back afterwards).
class SoftBodyFrameTest : public SoftBodyTest {
protected:
    // The old instance and services are saved before mMain is built, because constructing an sMain
    // may replace them. Members are initialised in the order they are declared, so mMain has to
    // stay declared after the two saved pointers.
    SoftBodyFrameTest()
        : mSavedMain(sMain::spInstance), mSavedServices(&mainServices()), mMain(std::make_unique<sMain>()) {
        sMain::spInstance = mMain.get();
        mSource.mProgram.mpObjects = kCarriedObjects;
        mSource.mProgram.mObjectCount = kCarried;
        mSource.nameHandle(kTechniqueIndex, SB::kTechnique);
        mSource.nameHandle(kQuadLayoutIndex, SB::kQuadLayout);
        mSource.setInputLayout(kQuadLayoutIndex);
        sizeFrameBlocks(mSource, kUnwritten);
        newFrame();
    }
    // The draw context goes first, while the main system and the source it records into still
    // exist. The old instance is stored after mMain is destroyed, so whatever that destructor
    // leaves in spInstance is overwritten.
    ~SoftBodyFrameTest() override {
        mContext.reset();
        mMain.reset();
        sMain::spInstance = mSavedMain;
        if (&mainServices() != mSavedServices)
            setMainServices(mSavedServices);
    }

    // The unit set up on a map of `rows` a level, past its initialisation frame when `initialised`.
    void ready(const std::vector<u32>& rows = {2}, bool initialised = true) {
        setUp(rows);
        // Off so that the result of the cull test cannot stop a frame. The gate test switches it
        // back on for its own part.
        mUnit->mSimCulling = false;
        if (initialised) {
            // Running: a first frame would restart and initialise again.
            mUnit->mInitCount = 1;
            mUnit->mSimState = 1;
        }
    }

    // Starts a fresh recording. The old context is dropped before the source is rewound, since it
    // was recording there. Block pointers taken from an earlier frame must not be read after this,
    // so a test reads them before it records again.
    void newFrame(u8 view = 1, u16 mask = 1) {
        mContext.reset();
        mSource.rewind();
        mContext = std::make_unique<TestDrawContext>();
        d().mDrawMode = view;
        d().mViewMask = mask;
    }
    cDraw& d() { return *mContext->draw; }

    // One frame of `ticks` 60ths of a second.
    std::vector<RecordedCommand> frame(f32 ticks = 1.0f, u8 view = 1, u16 mask = 1) {
        // Sets up the context, the clock and the draw in that order, then reads the commands back
        // while the context is alive. The delta time is in ticks, so 1.0 stands for 1/60 s. View 1
        // with mask 1 lets the simulation run.
        newFrame(view, mask);
        mMain->mDeltaTime = ticks;
        mUnit->draw(&d());
        return readRecordedCommands(mSource, d(), kCarried);
    }

    // The technique passes of the draws (clears left out) recorded inside "SoftBody", in sort order.
    static std::vector<u32> passesOf(const std::vector<RecordedCommand>& commands) {
        // The null check comes first because a std::string cannot be built from a null tag, and
        // the names are compared by content rather than by address. The pass is the upper half of
        // the technique word.
        std::vector<u32> out;
        for (const RecordedCommand& c : commands)
            if (c.type == DrawCommandType::Draw && c.tag != nullptr && std::string(c.tag) == "SoftBody")
                out.push_back(c.technique >> 16);
        return out;
    }
    // Unlike passesOf, this ignores the tag, so comparing the lengths of the two results shows
    // whether a draw was recorded outside "SoftBody". Clears and indexed draws have other types
    // and are left out.
    static std::vector<RecordedCommand> drawsOf(const std::vector<RecordedCommand>& commands) {
        std::vector<RecordedCommand> out;
        for (const RecordedCommand& c : commands)
            if (c.type == DrawCommandType::Draw)
                out.push_back(c);
        return out;
    }
    // For a constant block the carried value is the address of its floats, for a texture it is the
    // texture's address, and for a switch the option's value. The result points at the block and
    // is no copy of it.
    static const f32* blockOf(const RecordedCommand& c, Carried which) {
        return reinterpret_cast<const f32*>(c.carried[which]);
    }
    static uintptr_t valueOf(const RecordedCommand& c, Carried which) { return c.carried[which]; }
    static const nDraw::RenderTargetView* viewOf(nDraw::Texture* t) { return firstTargetView(t); }

    // A reference into the unit's own levels, so its ring indices and textures change as frames
    // are drawn. A test that needs the state from before a frame copies the level first.
    SimLevel& level(u32 k = 0) { return mUnit->mpLevel[k]; }

    sMain* mSavedMain;
    MainServices* mSavedServices;
    std::unique_ptr<sMain> mMain;
    TestDrawSource mSource;
    // Declared after mSource, so it would be destroyed before the source even without the reset in
    // the destructor.
    std::unique_ptr<TestDrawContext> mContext;
};

// The steps an accumulator holding `stored` takes from a frame of `ticks` 60ths at `step`, kept
// apart from the unit: every sum and difference rounded to a float as it is made.
struct StepReference {
    u32 steps = 0;
    f32 left = 0.0f;
};
// Computes the expected result independently of the unit. The volatile floats force each result to
// be stored at 32 bits, so neither extra precision nor a fused operation can change the count.
// With 3 ticks and a step of 1/60, 0.0500000007 goes to 0.0333333313 and then to 0.0166666638,
// which is just under the step, so there are two steps and not three.
StepReference referenceSteps(f32 stored, f32 ticks, f32 step) {
    volatile f32 dt = ticks / 60.0f;
    volatile f32 accum = stored + dt;
    StepReference r;
    // The limit of 100 keeps the loop finite for a step too small to change the sum. The cases
    // below need at most 5.
    while (accum >= step && r.steps < 100) {
        accum = accum - step;
        ++r.steps;
    }
    r.left = accum;
    return r;
}

TEST_F(SoftBodyFrameTest, TheFixedStepsCountIn32BitFloatsAndDropTheRemainder) {
    struct Case {
        f32 stored;
        f32 ticks;
        f32 step;
        u32 steps;
    } cases[] = {
        {0.0f, 3.0f, 1.0f / 60.0f, 2}, // 0.0500000007 leaves 0.0166666638, dropped
        {0.01f, 3.0f, 1.0f / 60.0f, 3}, {0.0f, 1.0f, 1.0f / 60.0f, 1},
        {0.0f, 0.5f, 1.0f / 60.0f, 0},  {0.0f, 9.0f, 1.0f / 60.0f, 2}, // capped at 0.05 s
        {0.0f, 3.0f, 0.01f, 5},
    };
    // The reference is checked on its own first, against known numbers, so that an error shared
    // with the unit cannot go unnoticed.
    const StepReference two = referenceSteps(0.0f, 3.0f, 1.0f / 60.0f);
    EXPECT_EQ(two.steps, 2u);
    EXPECT_EQ(two.left, 0.0166666638f);
    ready();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stored << " + " << c.ticks << " ticks at " << c.step);
        mUnit->setSimTimeStep(c.step);
        // Set by hand for each case, because the case before leaves either a remainder or zero
        // behind.
        mUnit->mTimeAccum = c.stored;
        frame(c.ticks);
        // The unit limits a frame to 3 ticks, so the reference gets the limited value: 9 ticks
        // count as 3, which is 0.05 s and gives two steps.
        const StepReference ref = referenceSteps(c.stored, std::min(c.ticks, 3.0f), c.step);
        EXPECT_EQ(ref.steps, c.steps);
        EXPECT_EQ(mUnit->mStepNum, ref.steps);
        // The remainder survives when no step was taken. Half a tick leaves about 0.00833 s for
        // the next frame, while a frame with at least one step ends with exactly 0.
        EXPECT_EQ(mUnit->mTimeAccum, ref.steps == 0 ? ref.left : 0.0f);
        EXPECT_EQ(mUnit->mFrameTime, std::min(c.ticks, 3.0f) / 60.0f);
    }
}

TEST_F(SoftBodyFrameTest, AStoredStepTheSetterWouldRefuseStillEndsTheFrame) {
    ready();
    // Each value would defeat a plain subtracting loop or its comparison. Taking 0 or 1e-30 from
    // 0.0167 leaves the float unchanged, taking -1 makes it grow, and every comparison with a NaN
    // is false. They are written straight to the field because the setter would refuse them, and
    // the frame must still end within 64 steps.
    for (f32 step : {0.0f, -1.0f, std::nanf(""), 1.0e-30f}) {
        SCOPED_TRACE(step);
        mUnit->SimTimeStep = step;
        mUnit->mTimeAccum = 0.0f;
        frame(1.0f);
        EXPECT_LE(mUnit->mStepNum, 64u);
    }
}

TEST_F(SoftBodyFrameTest, TwoStepsRecordSkinIntegrateThenConstraintsAndCollisionPerStepThenTwoCopies) {
    struct Case {
        u32 iterate;
        bool imageSpace;
    } cases[] = {{1, false}, {0, false}, {2, false}, {1, true}};
    // Each case starts with a fresh setup and ends by dropping the weight map. An iterate count of
    // 0 is included to show that a step without constraint passes still runs its collision.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "iterate " << c.iterate << " image space " << c.imageSpace);
        ready();
        mUnit->mMaxIterate = c.iterate;
        mUnit->mImageSpaceCollision = c.imageSpace;
        // Without a capture unit both depth/normal images are the unit's own (given, not owned).
        mUnit->mpTexDepthNorm[0] = level().mpTexSkinAux;
        mUnit->mpTexDepthNorm[1] = level().mpTexState[3];
        // Arbitrary values, different from each other, that are looked for in the iteration block
        // further down.
        mUnit->mAlpha = 0.25f;
        mUnit->mWeightOffset = 3.5f;
        // Copied before the draw, because the frame moves the ring and the level's indices
        // afterwards describe the next frame.
        const SimLevel before = level();
        // Two ticks at the default step of 1/60 s. As floats, 2/60 is exactly twice 1/60, so the
        // second step still fits.
        const auto commands = frame(2.0f);
        // Skinning and integration are recorded once for the whole frame, and the loop adds what
        // each step repeats: 8 constraint passes per iteration, the collision and, if enabled, the
        // image space collision. With one iteration that is 2 + 2 * 9 + 2 = 22 draws, or 24 with
        // the image space pass.
        std::vector<u32> expected = {3, 21};
        for (u32 s = 0; s < 2; ++s) {
            expected.insert(expected.end(), 8 * c.iterate, 15u);
            expected.push_back(19);
            if (c.imageSpace)
                expected.push_back(17);
        }
        expected.insert(expected.end(), {9, 9});
        EXPECT_EQ(passesOf(commands), expected);
        const auto draws = drawsOf(commands);
        ASSERT_EQ(draws.size(), expected.size()) << "every pass inside the tag";
        for (size_t i = 0; i < draws.size(); ++i) {
            EXPECT_EQ(draws[i].technique & 0xFFFFu, kTechniqueIndex);
            EXPECT_EQ(draws[i].count, 4u);
            if (i > 0) {
                // Strictly less, because draws with equal keys would leave their order to the
                // sort.
                EXPECT_LT(draws[i - 1].key, draws[i].key) << "sorted in recording order";
            }
        }
        EXPECT_EQ(draws.front().tags, std::vector<std::string>{"SoftBody"});
        const DeformWeightLayer& layer = *mUnit->mpResWeightMap->getLayer(0);
        for (size_t i = 0; i < draws.size(); ++i) {
            EXPECT_EQ(drawKeyPass(draws[i].key), 1u) << "render pass 1";
            // One target each after the two of skinning and integration.
            if (i >= 2) {
                // The first draw after integration serves as the model for the rest. With no
                // iterations it is the collision pass, otherwise a constraint pass.
                EXPECT_EQ(draws[i].targetFlags, draws[2].targetFlags) << i;
            }
        }
        // The layer's maps are told apart by index alone. In these tests map 0 feeds the
        // initialisation, 1 to 8 the constraint groups, 9 the weighted skinning and 13 the
        // integration.
        EXPECT_EQ(valueOf(draws[1], kSource2), reinterpret_cast<uintptr_t>(layer.mpMap[13]))
            << "the integration data";
        // The integration reads the previous and current states into the next one.
        EXPECT_EQ(valueOf(draws[1], kSource0),
                  reinterpret_cast<uintptr_t>(before.mpTexState[before.mPrevState]));
        EXPECT_EQ(valueOf(draws[1], kSource1),
                  reinterpret_cast<uintptr_t>(before.mpTexState[before.mCurState]));
        EXPECT_EQ(draws[1].target, viewOf(before.mpTexState[before.mNextState]));
        for (const RecordedCommand& draw : draws) {
            if ((draw.technique >> 16) == SB::kCollisionPass) {
                EXPECT_EQ(valueOf(draw, kSource1), reinterpret_cast<uintptr_t>(level().mpTexSkin));
                EXPECT_EQ(valueOf(draw, kSource2), reinterpret_cast<uintptr_t>(level().mpTexSkinAux));
            }
            if ((draw.technique >> 16) != SB::kImageSpaceCollisionPass)
                continue;
            EXPECT_EQ(valueOf(draw, kSource1), reinterpret_cast<uintptr_t>(level().mpTexSkin));
            EXPECT_EQ(valueOf(draw, kDepthNorm0), reinterpret_cast<uintptr_t>(mUnit->mpTexDepthNorm[0]));
            EXPECT_EQ(valueOf(draw, kDepthNorm1), reinterpret_cast<uintptr_t>(mUnit->mpTexDepthNorm[1]));
        }
        // Covers the constraints of the first step, which start at draw 2. Each iteration goes
        // through the eight constraint maps in order, so with two iterations g = 9 is back at map
        // 2.
        for (u32 g = 0; g < 8 * c.iterate; ++g) {
            const RecordedCommand& constraint = draws[2 + g];
            EXPECT_EQ(valueOf(constraint, kSource0), reinterpret_cast<uintptr_t>(layer.mpMap[1 + g % 8]))
                << g;
            EXPECT_EQ(valueOf(constraint, kSource3), reinterpret_cast<uintptr_t>(level().mpTexSkin));
        }
        EXPECT_EQ(mUnit->mPassOrder, expected.size());
        // The constraint count is that of one step, although two steps were recorded, whereas the
        // pass order above counts every draw of the frame.
        EXPECT_EQ(mUnit->mConstraintPassNum, 8 * c.iterate);
        // From the first draw after integration up to the two copies, so constraints and both
        // kinds of collision must all carry the same iteration block. Its fourth element stays
        // unwritten.
        for (size_t i = 2; i < draws.size() - 2; ++i) {
            const f32* iteration = blockOf(draws[i], kIteration);
            ASSERT_NE(iteration, nullptr);
            EXPECT_EQ(iteration[0], 0.25f);
            EXPECT_EQ(iteration[1], 3.5f);
            EXPECT_EQ(iteration[2], 1.0f);
            EXPECT_EQ(iteration[3], kUnwritten);
        }
        // These images were lent from the level. They are taken back before the weight map goes,
        // so that the unit is not left pointing at textures of a level it no longer has.
        mUnit->mpTexDepthNorm[0] = mUnit->mpTexDepthNorm[1] = nullptr;
        mUnit->setResWeightMap(nullptr);
    }
}

TEST_F(SoftBodyFrameTest, TheCallersStateComesBackAfterTheFrame) {
    ready();
    // The frame helper cannot be used here: it makes a new context, and the caller's parameter and
    // pass have to be set on the same context the unit draws with.
    newFrame();
    mMain->mDeltaTime = 2.0f;
    constexpr u32 kCallersParameter = 1000;
    d().setParameter(kCallersParameter, 0x1234, 0);
    d().setPass(7, false);
    mUnit->draw(&d());
    // Without a step taken, few passes would have touched the state and the comparisons below
    // would prove little.
    ASSERT_GT(mUnit->mStepNum, 0u);
    EXPECT_EQ(d().mParams[kCallersParameter].value, 0x1234u) << "a parameter the frame does not touch";
    EXPECT_EQ(d().mPassWord & 31u, 7u) << "the pass";
}

TEST_F(SoftBodyFrameTest, AFrameShorterThanTheStepSkinsInModeOneAndShowsTheDisplayState) {
    ready();
    // A starting value other than 0, to show that the frame adds to the fraction rather than
    // replacing it.
    mUnit->mSubStepFraction = 0.25f;
    const auto commands = frame(0.5f);
    EXPECT_EQ(passesOf(commands), (std::vector<u32>{3, 5}));
    // The frame's time divided by the step is added: 0.25 + 0.5 = 0.75. The sum is written out in
    // this form so that its rounding can match the unit's exactly.
    EXPECT_EQ(mUnit->mSubStepFraction, 0.25f + 0.5f / 60.0f * 60.0f);
    const auto draws = drawsOf(commands);
    ASSERT_EQ(draws.size(), 2u);
    const RecordedCommand& display = draws[1];
    // Texture 3 lies outside the ring of 0 to 2. The display state is written there from the
    // current state 1, the previous state 0 and the skinned positions, so showing it does not
    // disturb the simulation.
    EXPECT_EQ(display.target, viewOf(level().mpTexState[3]));
    EXPECT_EQ(valueOf(display, kSource0), reinterpret_cast<uintptr_t>(level().mpTexState[1]));
    EXPECT_EQ(valueOf(display, kSource1), reinterpret_cast<uintptr_t>(level().mpTexState[0]));
    EXPECT_EQ(valueOf(display, kSource2), reinterpret_cast<uintptr_t>(level().mpTexSkin));
    const f32* physics = blockOf(display, kPhysics);
    // Element 3 is the time of this frame and element 8 the length of the fixed step. The two
    // differ here, since the frame lasted half a tick.
    const f32 expected[9] = {mUnit->mStepTimeSq, 0.95f, 1.0f, 0.5f / 60.0f, 0.0f, -980.0f, 0.0f, 0.0f,
                             1.0f / 60.0f};
    for (u32 i = 0; i < 9; ++i)
        EXPECT_EQ(physics[i], expected[i]) << "element " << i;
    const f32* display774 = blockOf(display, kDisplay);
    EXPECT_EQ(display774[0], mUnit->mSubStepFraction);
    EXPECT_EQ(display774[1], 2.0f * target().mWorldSphere.w);
    const f32* size = blockOf(display, kTextureSize);
    // Elements 1 to 4 give the size 32 by 2 twice: the map has two rows, and a row holds 32
    // particles. The sixth element must not be written.
    const f32 sizes[6] = {0.25f, 32.0f, 2.0f, 32.0f, 2.0f, kUnwritten};
    for (u32 i = 0; i < 6; ++i)
        EXPECT_EQ(size[i], sizes[i]) << "element " << i;
    EXPECT_EQ(level().mCurState, 1) << "the ring stays";
    EXPECT_EQ(mUnit->mNewestState, 1);

    frame(1.0f);
    EXPECT_EQ(mUnit->mSubStepFraction, 0.0f) << "a step starts the fraction again";
}

TEST_F(SoftBodyFrameTest, TheRingMovesSoThatConsecutiveFramesUseTheOtherTextures) {
    ready();
    // Without constraints a stepped frame has five draws at fixed places: skinning, integration,
    // collision and the two copies at 3 and 4.
    mUnit->mMaxIterate = 0;
    // State indices written and read by integrate, collision and the two copies, per frame.
    struct Expected {
        s32 integrateTarget;
        s32 collisionSource;
        s32 collisionTarget;
        s32 copySource[2];
        s32 copyTarget[2];
        s32 newest;
    } frames[] = {{2, 2, 0, {0, 1}, {2, 0}, 2}, {1, 1, 0, {0, 2}, {1, 0}, 1}, {2, 2, 0, {0, 1}, {2, 0}, 2}};
    // The ring starts with current 1, previous 0 and next 2. Integration writes 2, collision reads
    // 2 and writes 0, then the copies move 0 to 2 and the old current 1 to 0. The newest state is
    // now in 2 and the previous one in 0, so the next frame integrates into 1 and the one after
    // that into 2 again.
    for (u32 f = 0; f < 3; ++f) {
        SCOPED_TRACE(f);
        const Expected& e = frames[f];
        // Set by hand, so that the collision texture expected below is known for each pass of the
        // loop.
        mUnit->mFrameParity = f & 1u;
        const auto draws = drawsOf(frame(1.0f));
        ASSERT_EQ(draws.size(), 5u);
        auto state = [&](s32 i) { return level().mpTexState[i]; };
        EXPECT_EQ(draws[1].target, viewOf(state(e.integrateTarget)));
        EXPECT_EQ(draws[1].records->target->colour[1], viewOf(mUnit->mpTexParticle[0]));
        EXPECT_EQ(valueOf(draws[2], kSource0), reinterpret_cast<uintptr_t>(state(e.collisionSource)));
        EXPECT_EQ(draws[2].target, viewOf(state(e.collisionTarget)));
        EXPECT_EQ(valueOf(draws[2], kSpheres), reinterpret_cast<uintptr_t>(mUnit->mpTexColSphere[f & 1u]))
            << "the collision texture of this frame's parity";
        for (u32 k = 0; k < 2; ++k) {
            EXPECT_EQ(valueOf(draws[3 + k], kSource0), reinterpret_cast<uintptr_t>(state(e.copySource[k])));
            EXPECT_EQ(draws[3 + k].target, viewOf(state(e.copyTarget[k])));
        }
        EXPECT_EQ(mUnit->mNewestState, e.newest);
        EXPECT_EQ(level().mCurState, e.newest);
        // A frame of no time shows the display state and must leave the ring alone, otherwise the
        // next entry of the table would no longer match.
        EXPECT_EQ(passesOf(frame(0.0f)), (std::vector<u32>{3, 5})) << "a frame without a step between";
    }
}

TEST_F(SoftBodyFrameTest, TheGatesStopTheSimulationOrLeaveEverythingAsItWas) {
    ready();
    // A view the simulation does not run in refreshes only the cull result.
    for (u8 view : {0, 2}) {
        SCOPED_TRACE(static_cast<int>(view));
        // A marker that has to be replaced by the real cull result, which shows that the entry was
        // refreshed even though nothing was drawn.
        mUnit->mViewCull[view] = -5;
        EXPECT_TRUE(frame(1.0f, view).empty());
        EXPECT_EQ(mUnit->mViewCull[view], target().cullTest(&d()));
        EXPECT_EQ(mUnit->mSimState, 1u);
        EXPECT_EQ(mUnit->mPassOrder, 0u);
    }
    EXPECT_TRUE(frame(1.0f, 1, 2).empty()) << "another draw mode";
    // View 3 runs the simulation and refreshes its own entry; view 4 has none.
    mUnit->mViewCull[3] = -5;
    EXPECT_FALSE(frame(1.0f, 3).empty());
    EXPECT_EQ(mUnit->mViewCull[3], target().cullTest(&d()));
    // View 4 has no entry of its own, so all four are saved to show that drawing in it changes
    // none of them.
    const s32 before[4] = {mUnit->mViewCull[0], mUnit->mViewCull[1], mUnit->mViewCull[2],
                           mUnit->mViewCull[3]};
    EXPECT_TRUE(frame(1.0f, 4).empty());
    for (u32 v = 0; v < 4; ++v)
        EXPECT_EQ(mUnit->mViewCull[v], before[v]) << v;

    mMain->mPause = true;
    // Recognisable values, so that a reset of the accumulator or the step count during the pause
    // would show.
    mUnit->mTimeAccum = 0.004f;
    mUnit->mStepNum = 7;
    EXPECT_TRUE(frame(3.0f).empty());
    EXPECT_EQ(mUnit->mSimState, 1u) << "paused: nothing changes";
    EXPECT_EQ(mUnit->mTimeAccum, 0.004f);
    EXPECT_EQ(mUnit->mStepNum, 7u);
    // Requested while the pause is still on, so the single step alone lets this frame through.
    mMain->stepOneFrame();
    EXPECT_FALSE(frame(3.0f).empty()) << "a single step pending runs";
    mMain->mPause = false;

    // Switching the simulation off is different from pausing: the state falls to 0, whereas the
    // pause above left it at 1.
    mUnit->Simulation = false;
    EXPECT_TRUE(frame(1.0f).empty());
    EXPECT_EQ(mUnit->mSimState, 0u);
    mUnit->Simulation = true;

    // The gate before left the state at 0. It is set running again so that a later fall to 0 can
    // be put down to culling.
    mUnit->mSimState = 1;
    mUnit->mSimCulling = true;
    for (s32& cull : mUnit->mViewCull)
        cull = -1;
    mUnit->mInitCount = 1;
    // View 1 refreshes its own entry first, so a target outside it stops with the others.
    std::vector<RecordedCommand> culled = frame(1.0f);
    // The frame has just refreshed the entry of view 1, so the expected outcome depends on it. If
    // it is negative then all four are, and the simulation has to stop.
    if (mUnit->mViewCull[1] < 0) {
        EXPECT_TRUE(culled.empty());
        EXPECT_EQ(mUnit->mSimState, 0u);
    }
    // One entry that is not negative is enough to keep the simulation going, even if the other
    // views do not see the target.
    mUnit->mViewCull[3] = 63;
    mUnit->mSimState = 1;
    EXPECT_FALSE(frame(1.0f).empty()) << "seen in one view";

    mUnit->setResWeightMap(nullptr);
    EXPECT_TRUE(frame(1.0f).empty());
    EXPECT_EQ(mUnit->mSimState, 0u) << "no weight map";
}

TEST_F(SoftBodyFrameTest, TheInitialisationFrameFillsEveryLevelAndReportsTwoSteps) {
    StandInSounds sounds;
    cResource* table = keep(new rModel);
    ready({2, 1, 1}, false);
    mUnit->setResSPS(table);
    ASSERT_NE(mUnit->mpSoundPlayer, nullptr);
    // Would select level 2 in an ordinary frame. The initialisation has to ignore it and fill all
    // three levels.
    mUnit->mLODMask = 4;
    mUnit->mSimState = 0;
    mUnit->mOriginShiftRequest = false;
    // Half a tick is less than a step, so the step count of 2 checked below cannot come from the
    // accumulator. Each level gets one skinning pass and three passes that fill its ring.
    const auto commands = frame(0.5f);
    EXPECT_EQ(passesOf(commands), (std::vector<u32>{3, 11, 11, 11, 3, 11, 11, 11, 3, 11, 11, 11}));
    EXPECT_EQ(mUnit->mSimState, 2u);
    EXPECT_EQ(mUnit->mStepNum, 2u) << "although no step ran";
    EXPECT_EQ(mUnit->mInitCount, 1u);
    EXPECT_EQ(mUnit->mReadbackCount, 1u) << "the readback runs";
    EXPECT_FALSE(mUnit->mOriginShiftRequest) << "the restart takes the base matrix afresh";
    u32 clears = 0;
    for (const RecordedCommand& c : commands) {
        if (c.type != DrawCommandType::Clear)
            continue;
        ++clears;
        EXPECT_EQ(c.clear->flags & kClearColourMask, kClearColourMask);
        EXPECT_EQ(c.clear->depth, 1.0f);
        for (u32 i = 0; i < 4; ++i)
            EXPECT_EQ(c.clear->colour[i], 0.0f);
    }
    // Three clears for each of the three levels.
    EXPECT_EQ(clears, 9u);
    const auto draws = drawsOf(commands);
    ASSERT_EQ(draws.size(), 12u);
    // The draws come in groups of four per level: the skinning at 4k, then the three state
    // textures. Those passes read the skinned positions just made and map 0 of the level's own
    // layer.
    for (u32 k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(draws[4 * k].target, viewOf(level(k).mpTexSkin));
        for (u32 i = 0; i < 3; ++i) {
            EXPECT_EQ(drawKeyPass(draws[4 * k + 1 + i].key), 1u) << "render pass 1";
            EXPECT_EQ(draws[4 * k + 1 + i].target, viewOf(level(k).mpTexState[i]));
            EXPECT_EQ(valueOf(draws[4 * k + 1 + i], kSource0),
                      reinterpret_cast<uintptr_t>(level(k).mpTexSkin));
            EXPECT_EQ(valueOf(draws[4 * k + 1 + i], kSource1),
                      reinterpret_cast<uintptr_t>(mUnit->mpResWeightMap->getLayer(k)->mpMap[0]));
        }
        EXPECT_EQ(level(k).mCurState, 1);
    }
    // The half tick of the initialisation frame stays in the accumulator.
    EXPECT_EQ(passesOf(frame(0.2f)), (std::vector<u32>{3, 5})) << "then only the chosen level";
    // By now 0.5 + 0.2 + 0.2 = 0.9 of a tick has gathered, still less than a step. Draw 1 is
    // therefore the display pass, and it goes to level 2, which mask 4 selects. A longer frame
    // here would step and change the list.
    EXPECT_EQ(drawsOf(frame(0.2f))[1].target, viewOf(level(2).mpTexState[3]));
}

TEST_F(SoftBodyFrameTest, AMapStoringNoLevelCountIsInitialisedAsOneLevel) {
    // The unit is set up by hand instead of through ready, because the map has to store a level
    // count of 0. As mInitCount is not touched, the first frame initialises.
    mUnit->setTargetUnit(&target());
    rDeformWeightMap* m = map({2}, {}, 0u);
    ASSERT_NE(m, nullptr);
    mUnit->setResWeightMap(m);
    ASSERT_EQ(mUnit->mLevelNum, 0u);
    mUnit->mSimCulling = false;
    EXPECT_EQ(passesOf(frame(1.0f)), (std::vector<u32>{3, 11, 11, 11}));
    // Asks for the third level. The map has one, so the frame runs on level 0 with the same passes
    // as for an ordinary map.
    mUnit->mLODMask = 4;
    EXPECT_EQ(passesOf(frame(1.0f)), (std::vector<u32>{3, 21, 15, 15, 15, 15, 15, 15, 15, 15, 19, 9, 9}));
}

TEST_F(SoftBodyFrameTest, TheLevelFollowsTheLodMaskAndStaysInsideTheMap) {
    // A mask of 1, 2 or 4 selects level 0, 1 or 2. With mUseLOD off the level is 0 whatever the
    // mask says. A mask beyond the map gives the last level, so mask 4 on two levels gives level
    // 1.
    struct Case {
        std::vector<u32> rows;
        s32 mask;
        bool useLod;
        u32 level;
    } cases[] = {{{1, 1, 1}, 1, true, 0},  {{1, 1, 1}, 2, true, 1}, {{1, 1, 1}, 4, true, 2},
                 {{1, 1, 1}, 4, false, 0}, {{1}, 4, true, 0},       {{1, 1}, 4, true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows.size() << " levels, mask " << c.mask);
        ready(c.rows);
        mUnit->mLODMask = c.mask;
        mUnit->mUseLOD = c.useLod;
        // Half a tick avoids a step, so the frame has just skinning and display, and both targets
        // show which level was used.
        const auto draws = drawsOf(frame(0.5f));
        ASSERT_EQ(draws.size(), 2u);
        EXPECT_EQ(draws[0].target, viewOf(level(c.level).mpTexSkin));
        EXPECT_EQ(draws[1].target, viewOf(level(c.level).mpTexState[3]));
        mUnit->setResWeightMap(nullptr);
    }
}

TEST_F(SoftBodyFrameTest, TheReadbackCopiesTheSpeedsIntoABufferThatFollowsTheMap) {
    StandInSounds sounds;
    cResource* table = keep(new rModel);
    ready({1});
    mUnit->setResSPS(table);
    frame(1.0f);
    // One row of the map holds 32 particles, so the map of three rows used later needs 96.
    ASSERT_EQ(mUnit->getParticleSpeedCapacity(), 32u);
    EXPECT_EQ(mUnit->mReadbackCount, 1u);
    EXPECT_EQ(mUnit->mReadbackIndex, 0u);

    // A larger map: the buffer grows with it before the copy.
    mUnit->setResWeightMap(map({3}));
    mUnit->mInitCount = 1;
    mUnit->mSimState = 1;
    // Reserves a buffer of the old size and marks its first entry, so that the frame has to
    // enlarge it and overwrite the mark.
    ASSERT_TRUE(mUnit->reserveParticleSpeed(32));
    mUnit->mpParticleSpeed[0] = {5.0f, 5.0f, 5.0f, 5.0f};
    frame(1.0f);
    ASSERT_EQ(mUnit->getParticleSpeedCapacity(), 96u);
    // Four floats per particle are read from the texture and compared byte for byte with the
    // unit's buffer. The factor of 4 in the comparison is the size of a float.
    const std::vector<f32> texels = textureFloats(mUnit->mpTexParticle[0], 96 * 4);
    ASSERT_EQ(texels.size(), 96u * 4);
    EXPECT_EQ(std::memcmp(texels.data(), mUnit->mpParticleSpeed, texels.size() * 4), 0);
    EXPECT_EQ(mUnit->mReadbackCount, 1u) << "counted afresh with the new map";
    // The second readback after the new map moves the index from 0 to 1 and the count to 2.
    frame(1.0f);
    EXPECT_EQ(mUnit->mReadbackIndex, 1u);
    EXPECT_EQ(mUnit->mReadbackCount, 2u);

    const u32 count = mUnit->mReadbackCount;
    frame(0.5f);
    EXPECT_EQ(mUnit->mReadbackCount, count) << "no readback without a step";
}

TEST_F(SoftBodyFrameTest, TheSkinningPassCarriesTheBaseAndCouplingMatrices) {
    ready();
    // With both coefficients at 0, none of the target's motion is passed on. The coupling matrix W
    // must then be the identity in every frame, although the target moves and turns.
    mUnit->mWorldCoeffRot = 0.0f;
    mUnit->mWorldCoeffTrans = 0.0f;
    for (u32 f = 0; f < 3; ++f) {
        SCOPED_TRACE(f);
        // The target moves and turns between the steps.
        Matrix44 moved = makeRotationEuler({0.3f * f, 0.1f, 0.0f, 0.0f}, {10.0f * f, 2.0f, 0.0f, 0.0f});
        target().mWmat = moved;
        const auto draws = drawsOf(frame(1.0f));
        ASSERT_FALSE(draws.empty());
        // The block holds twelve rows of four floats: the inverse of the base matrix in rows 0 to
        // 2, W and its inverse in rows 3 to 8, and the base matrix in rows 9 to 11.
        const f32* m = blockOf(draws[0], kMatrices);
        for (u32 row = 3; row < 9; ++row)
            for (u32 c = 0; c < 4; ++c)
                EXPECT_NEAR(m[4 * row + c], (row % 3) == c ? 1.0f : 0.0f, 1e-6f) << "W and its inverse";
        const Matrix44& base = *mUnit->getTargetJointMatrix(-1);
        // Each row of the block holds a column of the matrix, so the translation, kept in row 3 of
        // a Matrix44, ends up in the fourth float of the rows.
        for (u32 c = 0; c < 3; ++c)
            for (u32 r = 0; r < 4; ++r)
                EXPECT_EQ(m[4 * (9 + c) + r], base.m[r][c]) << "the base matrix by columns";
        EXPECT_EQ(valueOf(draws[0], kSkinSwitch), defaultOf(SB::kSkinWeighted));
        EXPECT_EQ(valueOf(draws[0], kInputSwitch), defaultOf(SB::kInputWeighted));
        EXPECT_EQ(valueOf(draws[0], kSource0),
                  reinterpret_cast<uintptr_t>(mUnit->mpResWeightMap->getLayer(0)->mpMap[9]));
        EXPECT_EQ(draws[0].records->target->colour[1], viewOf(level().mpTexSkinAux));
    }

    // A singular base matrix: its inverse is taken as the identity.
    Matrix44 flat = identityMatrix();
    // A zero on the diagonal makes the determinant 0, so no inverse exists. The same frame also
    // switches to eight weights, which changes both switches.
    flat.m[1][1] = 0.0f;
    target().mWmat = flat;
    mUnit->mUse8Weight = true;
    const auto draws = drawsOf(frame(1.0f));
    const f32* m = blockOf(draws[0], kMatrices);
    for (u32 row = 0; row < 3; ++row)
        for (u32 c = 0; c < 4; ++c)
            EXPECT_EQ(m[4 * row + c], row == c ? 1.0f : 0.0f);
    EXPECT_EQ(valueOf(draws[0], kSkinSwitch), defaultOf(SB::kSkinEightWeights));
    EXPECT_EQ(valueOf(draws[0], kInputSwitch), defaultOf(SB::kInputEightWeights));
}

TEST_F(SoftBodyFrameTest, FullCouplingPassesTheBaseMotionSinceTheLastStep) {
    // Turns small and past 120 degrees about each axis, measured in the world and on the pose.
    struct Case {
        // Beyond 120 degrees the trace of a rotation, 1 + 2 cos, is negative: 2.9 radians gives
        // about -0.94. Converting such a matrix to a quaternion takes a separate case for each
        // axis, and the turns about x, y and z, alone and mixed, reach all of them.
        Vector3 angles;
        bool localOnly;
    } cases[] = {{{0.0f, 0.5f, 0.0f, 0.0f}, false}, {{2.9f, 0.0f, 0.0f, 0.0f}, false},
                 {{0.0f, 2.9f, 0.0f, 0.0f}, false}, {{0.0f, 0.0f, 2.9f, 0.0f}, false},
                 {{0.3f, 0.2f, 0.1f, 0.0f}, true},  {{2.9f, 0.0f, 0.0f, 0.0f}, true},
                 {{0.0f, 2.9f, 0.0f, 0.0f}, true},  {{0.0f, 0.0f, 2.9f, 0.0f}, true},
                 {{0.5f, 2.8f, 0.2f, 0.0f}, false}, {{2.7f, 0.4f, 0.6f, 0.0f}, true},
                 {{0.2f, 0.6f, 2.8f, 0.0f}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.angles.x << " " << c.angles.y << " " << c.angles.z << " local " << c.localOnly);
        ready();
        mUnit->mLocalOnly = c.localOnly;
        // The base starts shifted, unturned: the motion's translation is measured from there.
        target().mWmat = identityMatrix();
        target().mWmat.m[3][0] = 1.0f, target().mWmat.m[3][1] = -2.0f, target().mWmat.m[3][2] = 0.5f;
        // Makes the next frame an initialisation, which takes the shifted pose as the base that
        // the motion is measured from.
        mUnit->mInitCount = 0;
        frame(1.0f); // the initialisation takes the rest pose
        target().mWmat = makeRotationEuler(c.angles, {3.0f, 4.0f, 5.0f, 0.0f});
        Matrix44 moved = target().mWmat;
        // The expected motion keeps the whole turn and subtracts the starting position from the
        // new one: (3, 4, 5) less (1, -2, 0.5) is (2, 6, 4.5).
        moved.m[3][0] -= 1.0f, moved.m[3][1] += 2.0f, moved.m[3][2] -= 0.5f;
        const auto draws = drawsOf(frame(1.0f));
        ASSERT_FALSE(draws.empty());
        const f32* m = blockOf(draws[0], kMatrices);
        // W occupies rows 3 to 5 of the block, again a column of the matrix to a row. The
        // tolerance allows for rounding in taking the motion apart and building it again.
        for (u32 col = 0; col < 3; ++col)
            for (u32 r = 0; r < 4; ++r)
                EXPECT_NEAR(m[4 * (3 + col) + r], moved.m[r][col], 1e-5f) << "W is the whole motion";
        // After the step the unit keeps the target's present matrix, so the next step measures its
        // motion from here and not from the rest pose.
        EXPECT_EQ(mUnit->mBaseMatrix.m[3][0], 3.0f) << "the matrix of this step";
        mUnit->setResWeightMap(nullptr);
    }
}

TEST_F(SoftBodyFrameTest, TheCollisionPassCarriesItsCountsAndCameras) {
    ready();
    // Four different counts, so that two lists swapped in the block would be noticed.
    mUnit->mColSphereNum = 3, mUnit->mColTriangleNum = 2, mUnit->mColBoxNum = 1, mUnit->mColCapsuleNum = 4;
    mUnit->mApproxScrCollision = false;
    mUnit->mApproxScrReady = 0;
    mUnit->mNCollision = true;
    mUnit->mNCGlobalWeight = 0.5f, mUnit->mVtxColSize = 3.0f, mUnit->mAvoidZFight = 1.5f;
    // The image's camera looks down 4 units from 10 above the target.
    target().mWmat = identityMatrix();
    mUnit->mApproxScrEye = {0.0f, 10.0f, 0.0f, 0.0f};
    mUnit->mApproxScrUp = {0.0f, 0.0f, 1.0f, 0.0f};
    mUnit->mApproxScrExtent = {1.0f, 1.0f, 4.0f, 0.0f};
    mUnit->mGrassWind = mUnit->mDetailedWind = mUnit->mPseudoWind = true;
    mUnit->mMaxIterate = 0;
    const auto draws = drawsOf(frame(1.0f));
    ASSERT_EQ(passesOf(frame(1.0f)), (std::vector<u32>{3, 21, 19, 9, 9}));
    // The block checks use a frame of their own, because recording again rewinds the source that
    // the pointers of earlier frames lead into.
    const auto again = drawsOf(frame(1.0f));
    const f32* c = blockOf(again[2], kCollision);
    // The first ten elements are pairs of 1/64 and a count: 3 spheres, 2 triangles, 1 box, 0 for a
    // list without entries, and 4 capsules. The last four are mNCollision as 1, then
    // mNCGlobalWeight, mVtxColSize and mAvoidZFight.
    const f32 expected[20] = {1 / 64.0f, 3, 1 / 64.0f, 2, 1 / 64.0f, 1, 1 / 64.0f, 0,    1 / 64.0f, 4,
                              1.0f,      0, 0,         0, 0,         0, 1,         0.5f, 3.0f,      1.5f};
    for (u32 i = 0; i < 20; ++i)
        EXPECT_EQ(c[i], expected[i]) << "element " << i;
    const f32* cameras = blockOf(again[2], kCameras);
    // Elements 0, 5, 10 and 15 are the diagonal of a 4 by 4 matrix, so this is the identity.
    for (u32 i = 0; i < 16; ++i)
        EXPECT_EQ(cameras[i], (i % 5) == 0 ? 1.0f : 0.0f) << "camera A without a capture";
    for (u32 r = 0; r < 4; ++r)
        for (u32 k = 0; k < 4; ++k)
            EXPECT_EQ(cameras[16 + 4 * r + k], mUnit->mScrViewProj.m[r][k]) << "camera B";
    // The two axes follow the matrices, A at 128 and B at 132. B is the direction from the target
    // up to the eye at the length of the extent's z, here (0, 4, 0).
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(cameras[128 + i], 0.0f);
        EXPECT_EQ(cameras[132 + i], i == 1 ? 4.0f : 0.0f) << "axis B";
    }
    EXPECT_EQ(valueOf(again[2], kSpare), 0u) << "the fifth list is never bound";
    EXPECT_EQ(valueOf(again[2], kApproxScr), reinterpret_cast<uintptr_t>(mUnit->mpTexColTerrain[0]));
    const f32* wind = blockOf(again[1], kWind);
    EXPECT_EQ(wind[3], 1.0f);
    EXPECT_EQ(wind[6], 1.0f);
    EXPECT_EQ(wind[7], 1.0f);
    // Turning this on after mApproxScrReady was set to 0 makes all three wind switches read 0,
    // although the three wind modes are still set on the unit.
    mUnit->mApproxScrCollision = true;
    const f32* shut = blockOf(drawsOf(frame(1.0f))[1], kWind);
    EXPECT_EQ(shut[3], 0.0f);
    EXPECT_EQ(shut[6], 0.0f);
    EXPECT_EQ(shut[7], 0.0f);
    (void)draws;
}

TEST_F(SoftBodyFrameTest, APassWhoseTexturesAreMissingIsSkippedAndCounted) {
    ready();
    SimLevel& l = level();
    nDraw::Texture* held = l.mpTexState[2];
    // State 2 is the next one in the ring: the integration writes it, the collision reads it and a
    // copy writes it. Removing it stops all of them, while skinning does not use it and still
    // runs.
    l.mpTexState[2] = nullptr;
    mUnit->mMaxIterate = 0;
    const auto passes = passesOf(frame(1.0f));
    // The two copies are skipped together and count once, so four missing draws give a count of 3.
    EXPECT_EQ(mUnit->mSkippedPassNum, 3u) << "integration, collision and the copies";
    EXPECT_EQ(passes, (std::vector<u32>{3}));
    // Put back before teardown, so that the level holds all of its textures again.
    l.mpTexState[2] = held;
}

// Winds registered with a scene whose unit manager owns them, the target at the origin.
class SoftBodyWindTest : public SoftBodyFrameTest {
protected:
    SoftBodyWindTest() {
        // The scene's system textures are not part of these tests: it is made without a
        // resource manager to load them from, which comes back at once.
        sResource* resources = sResource::mpInstance;
        sResource::mpInstance = nullptr;
        mScene = std::make_unique<sScene>(sScene::kCapacity);
        sResource::mpInstance = resources;
        mUnits = std::make_unique<sUnit>();
        target().mWorldSphere = {0.0f, 0.0f, 0.0f, 10.0f};
        ready();
        mUnit->mDetailedWind = true;
    }
    // The unit manager takes over the wind, and the returned pointer stays usable until mUnits is
    // reset.
    template <class Wind> Wind* add(Wind* wind) {
        EXPECT_TRUE(mUnits->add(0, wind));
        return wind;
    }
    uGrassWindDirection* directional(const Vector3& direction, f32 amplitude) {
        auto* wind = add(new uGrassWindDirection(direction));
        wind->mAmplification = amplitude;
        return wind;
    }
    // The frame's gathering after the scene has filed the winds.
    void gather() {
        // The scene has to move first, as that is when it files the winds that gatherWind then
        // looks up. The gathering is called directly, so no passes are recorded and the unit's
        // wind fields can be read straight afterwards.
        mScene->move();
        newFrame();
        soft_body_frame::gatherWind(*mUnit, &d());
    }

    ~SoftBodyWindTest() override { mUnits.reset(); }

    std::unique_ptr<sScene> mScene;
    // Destroyed before the scene: its units unregister from a scene that is still there.
    std::unique_ptr<sUnit> mUnits;
};

TEST_F(SoftBodyWindTest, DetailedWindSumsTheDirectionsAndListsThePointWinds) {
    gather();
    // With nothing to sum, the direction falls back to the x axis at power 0, so it remains a unit
    // vector.
    EXPECT_EQ(mUnit->mWindDir.x, 1.0f) << "no directional wind";
    EXPECT_EQ(mUnit->mWindDir.y, 0.0f);
    EXPECT_EQ(mUnit->mWindDir.z, 0.0f);
    EXPECT_EQ(mUnit->mWindPower, 0.0f);

    auto* point = add(new uGrassWindPoint(Vector3{1.0f, 2.0f, 3.0f, 0.0f}, 20.0f));
    point->mAmplification = 2.0f;
    // At 500 with a radius of 20 it is far from the target's sphere of radius 10 around the
    // origin.
    auto* far = add(new uGrassWindPoint(Vector3{500.0f, 0.0f, 0.0f, 0.0f}, 20.0f));
    far->mAmplification = 9.0f;
    // Equal and opposite, so their sum has no length and could not be normalised. The unit has to
    // fall back to x as if there were no wind.
    directional({0.0f, 0.0f, 1.0f, 0.0f}, 3.0f);
    directional({0.0f, 0.0f, -1.0f, 0.0f}, 3.0f);
    gather();
    EXPECT_EQ(mUnit->mWindDir.x, 1.0f) << "two opposite equal winds are none";
    EXPECT_EQ(mUnit->mWindDir.z, 0.0f);
    EXPECT_EQ(mUnit->mWindPower, 0.0f);
    Vector4 centre{};
    point->getCenter(&centre);
    EXPECT_EQ(mUnit->mPointWind[0].x, centre.x);
    EXPECT_EQ(mUnit->mPointWind[0].w, centre.w);
    EXPECT_EQ(mUnit->mPointWindPower[0], 2.0f * 80.0f);
    EXPECT_EQ(mUnit->mPointWindPower[1], 0.0f) << "a point wind away from the target is not listed";

    // The opposite pair is still registered and cancels out, which leaves a sum of length 4. The
    // power is ten times that length, 40.
    directional({1.0f, 0.0f, 0.0f, 0.0f}, 4.0f);
    gather();
    EXPECT_NEAR(mUnit->mWindDir.x, 1.0f, 1e-6f);
    EXPECT_NEAR(mUnit->mWindDir.z, 0.0f, 1e-6f);
    EXPECT_NEAR(mUnit->mWindPower, 40.0f, 1e-4f) << "the length of the summed direction";

    // Packed for the integration pass.
    mUnit->writeWindBlocks(&d(), 0);
    const f32* wind = d().block(SB::kWindBlock);
    EXPECT_EQ(wind[0], mUnit->mWindDir.x);
    EXPECT_EQ(wind[5], mUnit->mWindPower);
    EXPECT_EQ(wind[6], 1.0f);
    // The centres of the point winds start at 0 and their powers at 32. A power fills one float of
    // its group, so the next one keeps the marker.
    const f32* points = d().block(SB::kPointWindBlock);
    EXPECT_EQ(points[0], centre.x);
    EXPECT_EQ(points[32], 160.0f);
    EXPECT_EQ(points[33], kUnwritten) << "the other components of the powers are not written";
}

TEST_F(SoftBodyWindTest, PseudoWindTakesTheForceOfTheLastWindListed) {
    mUnit->mDetailedWind = false;
    mUnit->mPseudoWind = true;
    // A leftover from detailed wind, which the pseudo mode has to clear although it does not list
    // point winds itself.
    mUnit->mPointWindPower[0] = 5.0f;
    gather();
    EXPECT_EQ(mUnit->mWindPower, 0.0f) << "no wind";
    EXPECT_EQ(mUnit->mWindDir.x, 0.0f);
    EXPECT_EQ(mUnit->mPointWindPower[0], 0.0f) << "cleared";
    // Two winds: the last one listed decides. At phase 0 a directional wind's force at the
    // origin is its direction times its amplitude.
    auto* first = directional({1.0f, 0.0f, 0.0f, 0.0f}, 7.0f);
    first->mElapsedPhase = 0.0f;
    auto* wind = directional({0.0f, -1.0f, 0.0f, 0.0f}, 2.0f);
    wind->mElapsedPhase = 0.0f;
    gather();
    // The scene's own listing says which is last (its order is the scene's, not the adding order).
    SoftBodyBox b;
    mUnit->getTargetSphereBox(&b);
    const Vector3Pair box{{b.min.x, b.min.y, b.min.z, 0.0f}, {b.max.x, b.max.y, b.max.z, 0.0f}};
    uGrassWind* listed[8] = {};
    // Asks the scene with the unit's own box and group mask, so that the list should match what
    // the gathering saw. The test reads the last wind from it and does not assume an order.
    ASSERT_EQ(mScene->collectWinds(8, &box, listed, 0xFFFFFFFFu, mUnit->mWindGroupMask), 2u);
    const bool secondLast = listed[1] == wind;
    ASSERT_TRUE(secondLast || listed[1] == first);
    // Ten times the amplitude of the deciding wind: 2 gives 20 and 7 gives 70. The different
    // directions show in the same way that the forces were not summed.
    EXPECT_NEAR(mUnit->mWindPower, secondLast ? 20.0f : 70.0f, 1e-4f);
    EXPECT_NEAR(mUnit->mWindDir.y, secondLast ? -1.0f : 0.0f, 1e-6f);
    EXPECT_NEAR(mUnit->mWindDir.x, secondLast ? 0.0f : 1.0f, 1e-6f);
}

TEST_F(SoftBodyWindTest, GrassWindHandsTheScenesWindsToThePassesAtTheUnitsScales) {
    // The scene's wind block (503): the counts, then a wave row a wind.
    constexpr u32 kSceneWindBlock = 503;
    // This block belongs to the scene and is not among those that sizeFrameBlocks sets up, so the
    // test has to give it a size before a frame can write it.
    mSource.setBlock(kSceneWindBlock, 100, kUnwritten);
    mUnit->mDetailedWind = false;
    mUnit->mGrassWind = true;
    // Two different scales, so that one applied to the wrong kind of wind would change the result:
    // 2 * 3 = 6 for the directional wind and 4 * 5 = 20 for the point wind.
    mUnit->mWindScaleDirection = 3.0f;
    mUnit->mWindScalePoint = 5.0f;
    directional({1.0f, 0.0f, 0.0f, 0.0f}, 2.0f)->mFrequency = 0.5f;
    add(new uGrassWindPoint(Vector3{1.0f, 0.0f, 0.0f, 0.0f}, 20.0f))->mAmplification = 4.0f;
    gather();
    const f32* block = d().block(kSceneWindBlock);
    ASSERT_NE(block, nullptr);
    // The counts fill the first row of four floats. The directional wind's row follows at 4 and
    // the point wind's at 8.
    EXPECT_EQ(block[0], 1.0f) << "directional winds";
    EXPECT_EQ(block[1], 2.0f) << "directional and point winds";
    EXPECT_EQ(block[2], 2.0f);
    EXPECT_EQ(block[4], 2.0f * 3.0f) << "the directional wind at the direction scale";
    EXPECT_EQ(block[5], 0.5f) << "its frequency unscaled";
    EXPECT_EQ(block[8], 4.0f * 5.0f) << "the point wind at the point scale";
    EXPECT_EQ(mUnit->mWindPower, 0.0f) << "the unit's own gathering is off";

    mUnit->mGrassWind = false;
    gather();
    const f32* after = d().block(kSceneWindBlock);
    EXPECT_TRUE(after == nullptr || after[0] == kUnwritten) << "no mode, nothing handed on";
}

TEST_F(SoftBodyFrameTest, TheApproximateImageLooksDownOnABoxFromAboveTheCentreTo1020BelowTheSphere) {
    ready();
    target().mWorldSphere = {1.0f, 2.0f, 3.0f, 10.0f};
    target().mWmat = identityMatrix();
    target().mWmat.m[3][0] = 1.0f, target().mWmat.m[3][1] = 2.0f, target().mWmat.m[3][2] = 3.0f;
    mUnit->mApproxScrRequest = true;
    // The request is served in view 0, where the simulation itself does not run, and the flag is
    // cleared so that one request makes one image.
    const auto commands = frame(0.5f, 0);
    EXPECT_FALSE(mUnit->mApproxScrRequest);
    // Half a radius above the centre (y 7), 1020 below the sphere's bottom (y -1028), 20 aside.
    EXPECT_EQ(mUnit->mApproxScrEye.y, 7.0f);
    EXPECT_EQ(mUnit->mApproxScrTarget.y, -1028.0f);
    EXPECT_EQ(mUnit->mApproxScrEye.x, 1.0f);
    EXPECT_EQ(mUnit->mApproxScrEye.z, 3.0f);
    // The width is twice the radius plus the 20 on each side, 2 * (10 + 20) = 60. The depth runs
    // from the eye to the target point, 7 - (-1028) = 1035.
    EXPECT_EQ(mUnit->mApproxScrExtent.x, 60.0f);
    EXPECT_EQ(mUnit->mApproxScrExtent.y, 1035.0f);
    EXPECT_EQ(mUnit->mApproxScrExtent.z, 60.0f);
    EXPECT_EQ(mUnit->mApproxScrUp.z, 1.0f);
    EXPECT_EQ(mUnit->mApproxScrAxis.y, 60.0f);
    ASSERT_NE(mUnit->mpTexColTerrain[0], nullptr);
    ASSERT_NE(mUnit->mpTexDepth, nullptr);
    ASSERT_EQ(commands.size(), 1u) << "the clear alone without colliders";
    const RecordedCommand& clear = commands[0];
    ASSERT_EQ(clear.type, DrawCommandType::Clear);
    EXPECT_EQ(clear.tags, std::vector<std::string>{"Create Approx Scr Texture"});
    EXPECT_EQ(clear.clear->colour[1], 1.0f);
    EXPECT_EQ(clear.clear->colour[0], 0.0f);
    EXPECT_EQ(clear.clear->depth, 1.0f);
    // Seen from the target's own position the camera is the same but for the translation.
    const Vector4 eye = rowTimesMatrix({0.0f, 5.0f, 0.0f, 1.0f}, mUnit->mScrViewProj);
    // Both points are the eye. The world position (1, 7, 3) less the target's (1, 2, 3) is (0, 5,
    // 0) in the target's space.
    const Vector4 worldEye = rowTimesMatrix({1.0f, 7.0f, 3.0f, 1.0f}, mUnit->mApproxScrViewProj);
    EXPECT_NEAR(eye.x, worldEye.x, 1e-5f);
    EXPECT_NEAR(eye.z, worldEye.z, 1e-5f);

    // A stepped frame moves the camera into the target's space: the target moved by 5 along x.
    target().mWmat.m[3][0] = 6.0f;
    frame(1.0f);
    // The same world point seen from the moved target: (1, 7, 3) less (6, 2, 3) is (-5, 5, 0). It
    // must land where it did before the move.
    const Vector4 moved = rowTimesMatrix({-5.0f, 5.0f, 0.0f, 1.0f}, mUnit->mScrViewProj);
    EXPECT_NEAR(moved.x, worldEye.x, 1e-4f) << "the image stays in the world";
    EXPECT_NEAR(moved.z, worldEye.z, 1e-4f);

    // Turned as well (its x, y and z along the world's y, z and x): every world point still lands
    // where the world camera puts it, the up vector turned with the rest.
    Matrix44 turned{};
    turned.m[0][1] = 1.0f, turned.m[1][2] = 1.0f, turned.m[2][0] = 1.0f, turned.m[3][3] = 1.0f;
    turned.m[3][0] = 6.0f, turned.m[3][1] = 2.0f, turned.m[3][2] = 3.0f;
    target().mWmat = turned;
    frame(1.0f);
    for (const Vector4& world : {Vector4{1.0f, 7.0f, 3.0f, 1.0f}, Vector4{4.0f, -2.0f, 9.0f, 1.0f},
                                 Vector4{-3.0f, 1.0f, -5.0f, 1.0f}}) {
        // Into the target's space: the inverse of the turn and the move.
        const f32 x = world.x - 6.0f, y = world.y - 2.0f, z = world.z - 3.0f;
        // The target's x, y and z lie along the world's y, z and x, so the offset is read in that
        // order. The first point has the offset (-5, 5, 0) and becomes (5, 0, -5).
        const Vector4 local{y, z, x, 1.0f};
        const Vector4 want = rowTimesMatrix(world, mUnit->mApproxScrViewProj);
        const Vector4 got = rowTimesMatrix(local, mUnit->mScrViewProj);
        EXPECT_NEAR(got.x, want.x, 1e-4f) << world.x << "," << world.y << "," << world.z;
        EXPECT_NEAR(got.y, want.y, 1e-4f);
        EXPECT_NEAR(got.z, want.z, 1e-4f);
        EXPECT_NEAR(got.w, want.w, 1e-4f);
    }
}

TEST_F(SoftBodyFrameTest, AnApproximateImageWhoseTexturesCannotBeMadeRecordsNothing) {
    // The map is made before allocations start to fail, because the test needs a valid one. The
    // failing memory is local to the test and is in place when the unit takes the map and tries to
    // make its textures.
    rDeformWeightMap* m = map({2});
    ASSERT_NE(m, nullptr);
    mUnit->setTargetUnit(&target());
    ScopedRecordedClassMemory memory(nDraw::Texture::sDTI, kAllocatorTableSize - 1);
    memory.memory.failAll = true;
    mUnit->setResWeightMap(m);
    mUnit->mApproxScrRequest = true;
    const u32 skipped = mUnit->mSkippedPassNum;
    EXPECT_TRUE(frame(0.5f, 0).empty());
    // The request is cleared even though no image was made, so the failure is counted once and not
    // repeated in every later frame.
    EXPECT_FALSE(mUnit->mApproxScrRequest);
    EXPECT_EQ(mUnit->mpTexColTerrain[0], nullptr);
    EXPECT_EQ(mUnit->mpTexDepth, nullptr);
    EXPECT_EQ(mUnit->mSkippedPassNum, skipped + 1);
}

// Model units owned by a unit manager around a target at the origin.
class SoftBodyApproxScreenTest : public SoftBodyFrameTest {
protected:
    SoftBodyApproxScreenTest() {
        target().mWorldSphere = {0.0f, 0.0f, 0.0f, 10.0f};
        target().mWmat = identityMatrix();
        ready();
    }
    // The units go first because they point at the models, which are held here and not owned by
    // the units.
    ~SoftBodyApproxScreenTest() override {
        mUnits.reset();
        mModels.clear();
    }
    // A drawable model unit at `centre` whose one primitive draws `indices` indices.
    uModel* addModel(const Vector4& centre, u32 indices, u32 joints = 0, u32 drawKind = 1) {
        model_fixtures::ModFileBuilder b = model_fixtures::ModFileBuilder::triangle();
        b.indices.clear();
        // The indices repeat 0, 1, 2, so they stay within the triangle's three vertices whatever
        // their number. That number is how a test recognises the model among the recorded draws.
        for (u32 i = 0; i < indices; ++i)
            b.indices.push_back(static_cast<u16>(i % 3));
        b.primitives.resize(1);
        b.primitives[0].drawKind = drawKind;
        b.primitives[0].firstIndex = 0;
        b.primitives[0].indexCount = indices;
        b.primitives[0].stride = 16;
        b.joints.clear();
        for (u32 j = 0; j < joints; ++j) {
            model_fixtures::ModJoint joint;
            joint.no = static_cast<u8>(j);
            b.joints.push_back(joint);
        }
        const std::vector<u8> bytes = b.build().bytes;
        mModels.push_back(std::make_unique<rModel>());
        // The stream is opened for reading, which is why the const can be cast away.
        DvMemoryStream stream(const_cast<u8*>(bytes.data()), static_cast<u32>(bytes.size()),
                              DvMemoryStream::kModeReadable);
        EXPECT_TRUE(mModels.back()->load(&stream));
        auto* unit = new uModel;
        // Set by hand, as the unit has not been through a frame that would make it alive and
        // drawable. The sphere is written directly for the same reason, and the tests place the
        // model near or away from the target with it.
        unit->setBeFlag(cUnit::kBeAlive);
        unit->setModel(mModels.back().get());
        unit->setDraw(true);
        unit->setDrawEnable(true);
        unit->setDrawMode(1);
        unit->mWorldSphere = centre;
        EXPECT_TRUE(mUnits->add(0, unit));
        return unit;
    }

    std::vector<std::unique_ptr<rModel>> mModels;
    std::unique_ptr<sUnit> mUnits = std::make_unique<sUnit>();
};

TEST_F(SoftBodyApproxScreenTest, OnlyTheFirstTwentyJointlessDrawableModelsNearTheTargetAreDrawn) {
    addModel({0.0f, 0.0f, 0.0f, 1.0f}, 3, 2);      // skinned
    addModel({0.0f, 500.0f, 0.0f, 1.0f}, 6);       // above the box
    addModel({0.0f, -20.0f, 0.0f, 1.0f}, 9, 0, 0); // its primitive is not drawn here
    uModel* hidden = addModel({0.0f, 0.0f, 0.0f, 1.0f}, 12);
    hidden->setDrawEnable(false);
    // The target's own parent fits every other condition, so its absence from the draws shows that
    // a parent is left out.
    uModel* parent = addModel({0.0f, 0.0f, 0.0f, 1.0f}, 15);
    target().mpParent = parent;
    for (u32 i = 0; i < 21; ++i) {
        // At y -1000 the models are still inside the box, which reaches 1020 below the bottom of
        // the sphere. The index counts 30, 33 and so on, together with a translation of i along x,
        // identify each one.
        uModel* model = addModel({0.0f, -1000.0f, 0.0f, 5.0f}, 3 * (10 + i));
        model->mWmat = identityMatrix();
        model->mWmat.m[3][0] = static_cast<f32>(i);
    }
    mUnit->mApproxScrRequest = true;
    frame(0.5f, 0);
    // The model whose primitive is not drawn here is the first of the twenty taken, so only 19 of
    // the 21 behind it are drawn.
    std::vector<u32> expected;
    for (u32 i = 0; i < 19; ++i)
        expected.push_back(3 * (10 + i));
    std::vector<u32> seen;
    // Reads the same recording a second time, which works because no new frame has been started
    // since.
    for (const RecordedCommand& c : readRecordedCommands(mSource, d(), kCarried))
        if (c.type == DrawCommandType::IndexedDraw) {
            seen.push_back(c.count);
            EXPECT_EQ(c.tags, std::vector<std::string>{"Create Approx Scr Texture"});
            EXPECT_EQ(c.technique, (u32{SB::kApproxScrPass} << 16) | kTechniqueIndex);
            EXPECT_EQ(valueOf(c, kSkinSwitch), defaultOf(SB::kUnskinned));
            EXPECT_EQ(drawKeyPass(c.key), 1u);
            EXPECT_EQ(c.key & kDrawSortValueMask, 0u) << "sort value 0";
            const f32* camera = blockOf(c, kCameras);
            for (u32 r = 0; r < 4; ++r)
                for (u32 k = 0; k < 4; ++k)
                    EXPECT_EQ(camera[4 * r + k], mUnit->mApproxScrViewProj.m[r][k]);
            EXPECT_EQ(camera[128], mUnit->mApproxScrAxis.x);
            EXPECT_EQ(camera[129], mUnit->mApproxScrAxis.y);
            EXPECT_EQ(camera[130], mUnit->mApproxScrAxis.z);
            EXPECT_EQ(camera[131], kUnwritten);
            // The world matrix by columns: column 0 ends with the translation x.
            const f32* rows = blockOf(c, kWorldRows);
            EXPECT_EQ(rows[0], 1.0f);
            // The count was pushed just above, so its index in the list is the i of this model,
            // which is also its translation along x.
            EXPECT_EQ(rows[3], static_cast<f32>(seen.size() - 1));
            EXPECT_EQ(rows[5], 1.0f);
            EXPECT_EQ(rows[7], 0.0f);
        }
    EXPECT_EQ(seen, expected);
    // The parent belongs to mUnits, which is destroyed before the target, so the link is cut
    // first.
    target().mpParent = nullptr;
}

TEST_F(SoftBodyApproxScreenTest, AFewModelsNearTheTargetAreEachDrawnOnceOverTheWholeImageWithoutAlphaTest) {
    addModel({0.0f, -1000.0f, 0.0f, 5.0f}, 6);
    addModel({3.0f, -200.0f, 0.0f, 5.0f}, 9);
    mUnit->mApproxScrRequest = true;
    frame(0.5f, 0);
    std::vector<u32> seen;
    for (const RecordedCommand& c : readRecordedCommands(mSource, d(), kCarried)) {
        if (c.type != DrawCommandType::IndexedDraw)
            continue;
        seen.push_back(c.count);
        // Every model has to be drawn over the full depth texture, from its corner at 0, 0 and
        // with equal width and height.
        const s32 whole[4] = {0, 0, uSimSoftBody::kDepthTextureSize, uSimSoftBody::kDepthTextureSize};
        for (u32 i = 0; i < 4; ++i)
            EXPECT_EQ(c.viewport[i], whole[i]) << i;
        EXPECT_EQ(c.records->shader->flags & DrawShaderFlag::kAlphaTest, 0u);
    }
    EXPECT_EQ(seen, (std::vector<u32>{6, 9}));
}

// A live capture unit as the soft body reads it.
class StandInCapture final : public cUnit, public ImageSpaceCapture {
public:
    StandInCapture() { setBeFlag(kBeAlive); }
    // The cast to ImageSpaceCapture has to come before the conversion to void. With two base
    // classes that part lies at another address than the object itself, and a caller casting the
    // plain this pointer back would read the wrong one.
    void* query(u32 what) override {
        return what == kImageSpaceCaptureQuery ? static_cast<ImageSpaceCapture*>(this) : cUnit::query(what);
    }
    nDraw::Texture* getCaptureDepthNormal() const override { return texture; }
    const Matrix44& getCaptureViewProjection() const override { return viewProjection; }
    const Vector4& getCaptureDepthAxis() const override { return axis; }

    nDraw::Texture* texture = nullptr;
    Matrix44 viewProjection = makeOrthoRH(2.0f, 3.0f, 1.0f, 9.0f);
    Vector4 axis{0.5f, -0.25f, 2.0f, 0.0f};
};

TEST_F(SoftBodyFrameTest, ALiveCaptureGivesCameraAAndTheFirstDepthNormalImage) {
    ready();
    StandInCapture capture;
    // Borrowed from the level, as is the second image below, since the test checks which texture
    // is bound and not what it contains.
    capture.texture = level().mpTexSkinAux;
    mUnit->mpTexDepthNorm[1] = level().mpTexState[3];
    mUnit->setISC(&capture);
    mUnit->mImageSpaceCollision = true;
    mUnit->mMaxIterate = 0;
    const auto draws = drawsOf(frame(1.0f));
    ASSERT_EQ(passesOf(frame(1.0f)), (std::vector<u32>{3, 21, 19, 17, 9, 9}));
    const auto again = drawsOf(frame(1.0f));
    // Draws 2 and 3 are the collision and the image space collision, and both have to carry the
    // capture's camera and axis.
    for (u32 i : {2u, 3u}) {
        SCOPED_TRACE(i);
        const f32* cameras = blockOf(again[i], kCameras);
        for (u32 r = 0; r < 4; ++r)
            for (u32 k = 0; k < 4; ++k)
                EXPECT_EQ(cameras[4 * r + k], capture.viewProjection.m[r][k]);
        EXPECT_EQ(cameras[128], 0.5f);
        EXPECT_EQ(cameras[129], -0.25f);
        EXPECT_EQ(cameras[130], 2.0f);
    }
    EXPECT_EQ(valueOf(again[3], kDepthNorm0), reinterpret_cast<uintptr_t>(capture.texture));
    EXPECT_EQ(valueOf(again[3], kDepthNorm1), reinterpret_cast<uintptr_t>(mUnit->mpTexDepthNorm[1]))
        << "the unit's own second image even with a capture";

    // The capture is still set on the unit but no longer counts as live, so its image must not be
    // bound.
    capture.setBeFlag(cUnit::kBeDying);
    const auto dying = drawsOf(frame(1.0f));
    EXPECT_EQ(valueOf(dying[3], kDepthNorm0), 0u) << "a dying capture is not read";
    EXPECT_EQ(blockOf(dying[3], kCameras)[0], 1.0f);
    // The capture is a local of this test, so the unit has to let go of it before it is destroyed.
    // The borrowed second image is given back for the same reason as in the step test.
    mUnit->setISC(nullptr);
    mUnit->mpTexDepthNorm[1] = nullptr;
    (void)draws;
}

} // namespace soft_body_frame_test
