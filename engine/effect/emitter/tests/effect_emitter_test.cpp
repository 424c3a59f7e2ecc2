// The effect emitter: the move line its effects get, the one-shot and control modes, the settings
// copied at creation and by each control bit, the ends of a kept effect, the placements at the
// world, a parent and a camera, and what a lost parent, a new list, a kill and a delete do.
#include "engine/effect/emitter/effect_emitter.h"

#include "engine/app/unit/camera_hooks.h"
#include "engine/app/unit/camera_unit.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/math/vector_ops.h"
#include "engine/core/reflection/property_list.h"
#include "engine/effect/unit/tests/effect_unit_test_support.h"
#include "engine/render/effect/effect_system.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace effect_emitter_test {

using namespace effect_unit_test;

// An effect that counts the commands it is ended with.
class EmitterProbeEffect final : public uEffect {
public:
    // Each override counts the call and then runs the real command, so the effect still changes
    // state as a plain effect would.
    void finish() override {
        ++finishes;
        uEffect::finish();
    }
    void keepHoldOff() override {
        ++holdOffs;
        uEffect::keepHoldOff();
    }
    void kill() override {
        ++kills;
        uEffect::kill();
    }
    u32 finishes = 0;
    u32 holdOffs = 0;
    u32 kills = 0;
};

// Null while a test refuses creation.
bool gEmitterProbeRefused = false;

// The effect system calls this through the hook table below, which makes the emitted effects
// probes; the cast in effectsOn relies on that. The null answer stands for an effect system that
// makes no unit.
cUnit* createEmitterProbe() {
    return gEmitterProbeRefused ? nullptr : new EmitterProbeEffect();
}

// Only the creation hook is filled in; the other two stay null.
constexpr EffectUnitHooks kEmitterProbeHooks{&createEmitterProbe, nullptr, nullptr};

// A parent with one joint of its own (number 2); every other number is its world matrix.
class EmitterTestParent final : public uCoord {
public:
    // The answer is never null: a number without a joint, -1 included, gives the world matrix. The
    // case of a null answer has a parent class of its own further down.
    Matrix44* getJointMatrix(s32 jointNo) override { return jointNo == 2 ? &joint : &mWmat; }
    Matrix44 joint = identityMatrix();
};

// A camera that looks from its eye at its target.
class EmitterTestCamera final : public uCamera {
public:
    // Sets the two points from which the emitter derives its camera frame. The view and projection
    // matrices stay the identity, so a turned frame in the tests can come only from these points.
    void aim(const Vector3& eye, const Vector3& target) {
        mEyePosition = eye;
        mTargetPos = target;
    }
    void getTargetPosition(Vector3& out) override { out = mTargetPos; }
    void getViewMatrix(Matrix44& out) override { out = identityMatrix(); }
    void getProjectionMatrix(Matrix44& out) override { out = identityMatrix(); }
};

// Viewport 0 shows `first` while it is set.
class EmitterTestViewports final : public CameraHooks {
public:
    // Replaces the installed hooks for the length of a scope. Because the destructor puts them
    // back, a test that leaves early on a failed assertion leaves no pointer to a dead object
    // behind.
    EmitterTestViewports() : mSaved(cameraHooks()) { setCameraHooks(this); }
    ~EmitterTestViewports() override { setCameraHooks(mSaved); }
    // Copying is ruled out because the copy's destructor would put the saved hooks back while the
    // first object is still meant to be installed.
    EmitterTestViewports(const EmitterTestViewports&) = delete;
    EmitterTestViewports& operator=(const EmitterTestViewports&) = delete;
    // Null for every other viewport, and for viewport 0 until a test sets first. That is how a
    // test gets the case of no camera at all.
    uCamera* viewportCamera(u32 index) const override { return index == 0 ? first : nullptr; }
    void updateCameraNow(uCamera*) override {}
    bool isPaused() const override { return false; }
    bool isViewportShown(u32) const override { return true; }

    uCamera* first = nullptr;

private:
    CameraHooks* mSaved;
};

// The lines run from 0 to 15, so 15 is the last one, on which the line rule ends.
constexpr u32 kEmitterLines = 16;
constexpr u32 kEmitterLine = 2;
constexpr Vector4 kNoTurn{0.0f, 0.0f, 0.0f, 1.0f};

class EffectEmitterTest : public EffectUnitFixture {
protected:
    void SetUp() override {
        EffectUnitFixture::SetUp();
        // Room for the effects' own line (8) after the emitters'.
        mUnits.reset();
        // The fixture's manager is gone before this one is made, so two managers never exist at
        // once around the single sUnit::mpInstance.
        mUnits = std::make_unique<sUnit>(kEmitterLines, 64);
        // The hook table is shared by all tests, so the old one is remembered and put back in
        // TearDown.
        mSavedHooks = sEffect::unitHooks();
        sEffect::setUnitHooks(&kEmitterProbeHooks);
        gEmitterProbeRefused = false;
        mList = list({{ListElement{}}, {ListJoint{}}}, "fx\\emitted");
    }
    void TearDown() override {
        // The units go first, while the fixture still has what they refer to, such as the effect
        // list.
        mUnits.reset();
        sEffect::setUnitHooks(mSavedHooks);
        gEmitterProbeRefused = false;
        EffectUnitFixture::TearDown();
    }

    // A new emitter of the list in line `line`.
    uEffectEmitter* addEmitter(u32 line = kEmitterLine) {
        auto* emitter = new uEffectEmitter();
        EXPECT_TRUE(mUnits->add(line, emitter));
        emitter->setEffectList(mList);
        return emitter;
    }
    // One frame of every unit, as the unit manager runs it.
    void runFrame() {
        mUnits->move();
        mUnits->prepareDraw();
        mUnits->lateMove();
    }
    // Walks the line from its head, so a newly added effect is the last element, which emitOnce
    // and the calls of back() depend on. The cast is unchecked: the line asked for must hold
    // probes only.
    std::vector<EmitterProbeEffect*> effectsOn(u32 line = uEffectEmitter::kDefaultEffectMoveLine) {
        std::vector<EmitterProbeEffect*> out;
        for (cUnit* u = mUnits->getLine(line).head(); u != nullptr; u = u->nextInLine())
            out.push_back(static_cast<EmitterProbeEffect*>(u));
        return out;
    }
    // The one effect a move of `emitter` (called directly) creates.
    EmitterProbeEffect* emitOnce(uEffectEmitter& emitter) {
        // Calls move directly, so no other unit runs and the effect is seen exactly as creation
        // left it. The count is compared with the one before, because effects of earlier cases may
        // still stand in the line. A failure returns null, so callers assert on the result.
        const size_t before = effectsOn().size();
        emitter.mEmitFlag = true;
        emitter.move();
        const std::vector<EmitterProbeEffect*> after = effectsOn();
        EXPECT_EQ(after.size(), before + 1);
        return after.size() == before + 1 ? after.back() : nullptr;
    }

    rEffectList* mList = nullptr;
    const EffectUnitHooks* mSavedHooks = nullptr;
};

// Vectors are rows here: rows 0 to 2 are where the X, Y and Z axes go, and row 3 is the
// translation. The fourth column is not compared.
void expectMatrixNear(const Matrix44& got, const std::array<std::array<double, 3>, 4>& rows, double eps,
                      const std::string& label) {
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 3; ++c)
            EXPECT_NEAR(got.m[r][c], rows[r][c], eps) << label << " row " << r << " column " << c;
}

// The translation is row 3 in this row-vector layout; w is set to 0.
Vector3 emitterTranslation(const Matrix44& m) {
    return {m.m[3][0], m.m[3][1], m.m[3][2], 0.0f};
}

// Checks x, y and z only, so a wrong w has to be tested separately.
void expectNear3(const Vector3& got, double x, double y, double z, const std::string& label) {
    EXPECT_NEAR(got.x, x, 1e-5) << label;
    EXPECT_NEAR(got.y, y, 1e-5) << label;
    EXPECT_NEAR(got.z, z, 1e-5) << label;
}

TEST_F(EffectEmitterTest, TheEffectLineComesAfterTheEmittersOwn) {
    struct Case {
        u32 emitterLine;
        u32 asked;
        u32 expected;
    };
    const Case cases[] = {
        {2, 5, 5},    // later: taken
        {2, 2, 3},    // its own line: the next
        {2, 0, 3},    // before it: the next
        {14, 3, 15},  // the next is the last
        {15, 15, 15}, // on the last line: the last line
    };
    for (const Case& c : cases) {
        uEffectEmitter* emitter = addEmitter(c.emitterLine);
        emitter->setEffectMoveLine(c.asked);
        EXPECT_EQ(emitter->mEffectMoveLine, c.expected) << "line " << c.emitterLine << " asked " << c.asked;
    }
    // In no line yet the value waits for init, which applies the rule in the emitter's first frame.
    auto* waiting = new uEffectEmitter();
    waiting->setEffectMoveLine(1);
    EXPECT_EQ(waiting->mEffectMoveLine, 1u);
    ASSERT_TRUE(mUnits->add(10, waiting));
    runFrame();
    EXPECT_EQ(waiting->mEffectMoveLine, 11u);
    // Without a unit manager there are no lines to keep to: the line is kept as asked.
    {
        uEffectEmitter loose;
        // The instance is put back straight after the call, before the check and before the loose
        // emitter is destroyed.
        sUnit* const units = sUnit::mpInstance;
        sUnit::mpInstance = nullptr;
        loose.setEffectMoveLine(3);
        sUnit::mpInstance = units;
        EXPECT_EQ(loose.mEffectMoveLine, 3u);
    }
}

// Two raises in two frames must give two effects, and the emitter lowers the flag itself each
// time, so one raise never fires twice. What ties these effects to the emitter is their owner
// unit.
TEST_F(EffectEmitterTest, OneShotFiresAnEffectPerRaiseOwnedByTheEmitter) {
    uEffectEmitter* emitter = addEmitter();
    runFrame();
    EXPECT_TRUE(effectsOn().empty()) << "nothing before the flag is raised";
    for (u32 frame = 0; frame < 2; ++frame) {
        emitter->mEmitFlag = true;
        runFrame();
        EXPECT_FALSE(emitter->mEmitFlag) << "frame " << frame;
    }
    const std::vector<EmitterProbeEffect*> effects = effectsOn();
    ASSERT_EQ(effects.size(), 2u);
    for (EmitterProbeEffect* effect : effects) {
        EXPECT_EQ(effect->mpOwnerUnit, emitter);
        EXPECT_EQ(effect->mpEffectList, mList);
        // This holds for the effect of the second frame too, so the generators are built within
        // the frame of the raise.
        EXPECT_TRUE(effect->generatorsBuilt());
    }
    // A one-shot effect is not remembered by the emitter, so later changes of the emitter's
    // settings do not reach it.
    EXPECT_EQ(emitter->keptEffect(), nullptr);
    // The emitter's death ends the effects it owns.
    emitter->kill();
    // One frame only: the effects are then marked as killed but not yet deleted, so these pointers
    // can still be read. Further frames would remove the objects.
    runFrame();
    for (EmitterProbeEffect* effect : effects)
        EXPECT_EQ(effect->getBeFlag(), cUnit::kBeKill);
}

// Three emitters that cannot create anything, told apart by what becomes of the flag. Without a
// list it stays raised. With a list but no effect, one-shot mode lowers it and control mode leaves
// it up.
TEST_F(EffectEmitterTest, WithoutAListOrAnEffectNothingIsEmitted) {
    uEffectEmitter* bare = addEmitter();
    bare->setEffectList(nullptr);
    bare->mEmitFlag = true;
    bare->move();
    EXPECT_TRUE(effectsOn().empty());
    EXPECT_TRUE(bare->mEmitFlag) << "the flag waits for a list";

    // The effect system makes none: the one-shot flag is already lowered, nothing is kept.
    gEmitterProbeRefused = true;
    uEffectEmitter* oneShot = addEmitter();
    oneShot->mEmitFlag = true;
    oneShot->move();
    EXPECT_FALSE(oneShot->mEmitFlag);
    // In control mode the flag is a lasting state and not a single request, so a creation that
    // failed does not lower it.
    uEffectEmitter* control = addEmitter();
    control->mControlFlag = uEffectEmitter::kControlTrans;
    control->mEmitFlag = true;
    control->move();
    EXPECT_TRUE(control->mEmitFlag);
    EXPECT_EQ(control->keptEffect(), nullptr);
    EXPECT_TRUE(effectsOn().empty());
}

// Takes one of the two systems away for the length of a single move. The raise is used up all the
// same, unlike the raise of an emitter that has no list.
TEST_F(EffectEmitterTest, WithoutTheEffectSystemOrTheUnitManagerNothingIsEmitted) {
    sEffect* const effects = sEffect::spInstance;
    sUnit* const units = sUnit::mpInstance;
    for (const bool noEffects : {true, false}) {
        SCOPED_TRACE(noEffects ? "no effect system" : "no unit manager");
        uEffectEmitter* emitter = addEmitter();
        emitter->mEmitFlag = true;
        // Put back before any check can leave the test.
        if (noEffects)
            sEffect::spInstance = nullptr;
        else
            sUnit::mpInstance = nullptr;
        emitter->move();
        // Both pointers are restored without asking which one was removed, since the saved values
        // are right for either case.
        sEffect::spInstance = effects;
        sUnit::mpInstance = units;
        EXPECT_FALSE(emitter->mEmitFlag);
        EXPECT_TRUE(effectsOn().empty());
    }
}

// Each setting gets a value unlike its default, and the frame counts differ from each other, so a
// setting that is skipped or copied from its neighbour fails.
TEST_F(EffectEmitterTest, CreationCopiesThePlaySettingsButNotTheTimer) {
    uEffectEmitter* emitter = addEmitter();
    emitter->mEventMode = false;
    emitter->mTimerControlMode = true;
    emitter->mPlaySpeed = 0.5f;
    emitter->mGeneratorScale = {2.0f, 3.0f, 4.0f, 0.0f};
    emitter->mParticleScale = 1.5f;
    emitter->mParticle3DScale = {5.0f, 6.0f, 7.0f, 0.0f};
    emitter->mRelationType = 2;
    emitter->mEndType = 1;
    emitter->mLifeFrame = 30;
    emitter->mWaitFrame = 4;
    emitter->mChildLoopFrame = 5;
    emitter->mChildLifeFrame = 6;
    emitter->mChildWaitFrame = 7;
    emitter->mEffectTrans = false;
    emitter->mKillNo = 9;
    emitter->mTimer = 77;
    emitter->mGroupFlag = 0x3;
    emitter->mMaterialFlag = 0x5;
    const EmitterProbeEffect* effect = emitOnce(*emitter);
    ASSERT_NE(effect, nullptr);
    EXPECT_FALSE(effect->isEventMode());
    EXPECT_TRUE(effect->isTimerControlMode());
    EXPECT_EQ(effect->mDeltaTimeCoef, 0.5f);
    expectNear3(effect->mScale, 2, 3, 4, "generator scale");
    EXPECT_EQ(effect->mParticleScale, 1.5f);
    expectNear3(effect->mParticle3DScale, 5, 6, 7, "particle 3D scale");
    EXPECT_EQ(effect->getRelationType(), 2u);
    EXPECT_EQ(effect->getEndType(), 1u);
    EXPECT_EQ(effect->mLifeFrame, 30u);
    // The count follows the frame number only when the effect's setter is used; a plain write to
    // mLifeFrame would leave the count behind.
    EXPECT_EQ(effect->mLifeCount, 30u) << "through the life setter";
    EXPECT_EQ(effect->mWaitFrame, 4u);
    EXPECT_EQ(effect->mChildLoopFrame, 5u);
    EXPECT_EQ(effect->mChildLifeFrame, 6u);
    EXPECT_EQ(effect->mChildWaitFrame, 7u);
    EXPECT_FALSE(effect->getDraw());
    EXPECT_EQ(effect->mKillNo, 9u);
    EXPECT_EQ(effect->mTimer, 0u) << "the timer reaches a kept effect only";
    EXPECT_EQ(effect->mGroupFlag, 0x3u);
    EXPECT_EQ(effect->mMaterialFlag, 0x5u);
}

// 0 and 601 lie just outside the range, so the effect keeps its own default of 1. An emitter value
// of 1 looks the same whether it is copied or not; the rows with 2 and 600 are what prove the
// copy.
TEST_F(EffectEmitterTest, OnlyLoopFramesOneToSixHundredAreCopied) {
    struct Case {
        u16 emitter;
        u32 effect;
    };
    const Case cases[] = {{0, 1}, {601, 1}, {1, 1}, {2, 2}, {600, 600}};
    for (const Case& c : cases) {
        uEffectEmitter* emitter = addEmitter();
        emitter->mLoopFrame = c.emitter;
        const EmitterProbeEffect* effect = emitOnce(*emitter);
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->mLoopFrame, c.effect) << "emitter's " << c.emitter;
    }
}

// Runs each setting twice: once with its bit alone, which must be enough, and once with every
// other bit set, which must not do the bit's work. The bits for the lowered flag, the timer and
// the placement have tests of their own.
TEST_F(EffectEmitterTest, EachControlBitCopiesItsSettingsOntoTheKeptEffect) {
    struct Case {
        const char* name;
        u32 bit;
        std::function<void(uEffectEmitter&)> change;
        std::function<bool(const EmitterProbeEffect&)> reached;
    };
    const Case cases[] = {
        {"Trans", uEffectEmitter::kControlTrans, [](uEffectEmitter& e) { e.mEffectTrans = false; },
         [](const EmitterProbeEffect& f) { return !f.getDraw(); }},
        {"draw mode", uEffectEmitter::kControlDrawMode, [](uEffectEmitter& e) { e.mEffectDrawMode = 0x25; },
         [](const EmitterProbeEffect& f) { return f.getDrawMode() == 0x25u; }},
        {"parent number", uEffectEmitter::kControlParentNo, [](uEffectEmitter& e) { e.mParentNo = 3; },
         [](const EmitterProbeEffect& f) { return f.mParentNo == 3; }},
        {"child loop", uEffectEmitter::kControlChildLoopFrame,
         [](uEffectEmitter& e) { e.mChildLoopFrame = 11; },
         [](const EmitterProbeEffect& f) { return f.mChildLoopFrame == 11u; }},
        {"child life", uEffectEmitter::kControlChildLifeFrame,
         [](uEffectEmitter& e) { e.mChildLifeFrame = 12; },
         [](const EmitterProbeEffect& f) { return f.mChildLifeFrame == 12u; }},
        {"child wait", uEffectEmitter::kControlChildWaitFrame,
         [](uEffectEmitter& e) { e.mChildWaitFrame = 13; },
         [](const EmitterProbeEffect& f) { return f.mChildWaitFrame == 13u; }},
        {"play speed", uEffectEmitter::kControlPlaySpeed, [](uEffectEmitter& e) { e.mPlaySpeed = 0.25f; },
         [](const EmitterProbeEffect& f) { return f.mDeltaTimeCoef == 0.25f; }},
        {"particle scales", uEffectEmitter::kControlParticleScale,
         [](uEffectEmitter& e) {
             e.mParticleScale = 3.0f;
             // w is 9 here and must arrive as 0: the copy takes only x, y and z.
             e.mParticle3DScale = {2.0f, 2.5f, 3.5f, 9.0f};
         },
         [](const EmitterProbeEffect& f) {
             return f.mParticleScale == 3.0f && f.mParticle3DScale.y == 2.5f && f.mParticle3DScale.w == 0.0f;
         }},
        {"generator scale", uEffectEmitter::kControlGeneratorScale,
         [](uEffectEmitter& e) {
             e.mGeneratorScale = {4.0f, 5.0f, 6.0f, 0.0f};
         },
         [](const EmitterProbeEffect& f) { return f.mScale.x == 4.0f && f.mScale.z == 6.0f; }},
        {"chain reset", uEffectEmitter::kControlChainReset,
         [](uEffectEmitter& e) { e.mChainResetFlag = true; },
         [](const EmitterProbeEffect& f) { return f.hasFlag(uBaseEffect::kModeChainReset); }},
    };
    // The thirteen control bits from 0x1 to 0x1000 together.
    constexpr u32 kEveryBit = 0x1FFF;
    for (const Case& c : cases) {
        for (const bool withBit : {true, false}) {
            uEffectEmitter* emitter = addEmitter();
            emitter->mControlFlag = withBit ? c.bit : (kEveryBit & ~c.bit);
            EmitterProbeEffect* effect = emitOnce(*emitter);
            ASSERT_NE(effect, nullptr) << c.name;
            ASSERT_EQ(emitter->keptEffect(), effect) << c.name;
            // Has to be false before the change, or the check after the next move would prove
            // nothing.
            EXPECT_FALSE(c.reached(*effect)) << c.name << ": already at creation";
            c.change(*emitter);
            // The flag is still raised and the effect still lives, so this move creates nothing
            // and only copies the selected settings.
            emitter->move();
            EXPECT_EQ(c.reached(*effect), withBit)
                << c.name << (withBit ? " with" : " without") << " its bit";
            EXPECT_EQ(effectsOn().back(), effect) << c.name << ": no second effect";
            // Unlike the other settings this one is a request: handing it on clears it, and
            // without its bit it stays pending on the emitter.
            if (c.bit == uEffectEmitter::kControlChainReset) {
                EXPECT_EQ(emitter->mChainResetFlag, !withBit) << "the request is used up with its bit";
            }
        }
    }
}

// The copy needs the control bit and an effect in timer control mode, a mode the effect takes from
// the emitter at creation. Each of the first two failing ways leaves out one of these; the third
// clears the mode on the effect alone.
TEST_F(EffectEmitterTest, TheTimerReachesTheKeptEffectOnlyWithItsBitInTimerControlMode) {
    struct Case {
        u32 bits;
        bool timerControl;
        u32 expected;
    };
    const Case cases[] = {
        {uEffectEmitter::kControlTimer, true, 55},
        {uEffectEmitter::kControlTimer, false, 0},
        {uEffectEmitter::kControlTrans, true, 0},
    };
    for (const Case& c : cases) {
        uEffectEmitter* emitter = addEmitter();
        emitter->mControlFlag = c.bits;
        emitter->mTimerControlMode = c.timerControl;
        emitter->mTimer = 55;
        EmitterProbeEffect* effect = emitOnce(*emitter);
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->mTimer, 0u) << "never at creation";
        emitter->move();
        EXPECT_EQ(effect->mTimer, c.expected) << "bits " << c.bits << " timer control " << c.timerControl;
        // Only the case that did copy goes on, since the last step needs a value already on the
        // effect.
        if (c.expected == 0)
            continue;
        // Only while the effect's own mode is set.
        effect->setFlag(uBaseEffect::kModeTimerControl, false);
        emitter->mTimer = 66;
        emitter->move();
        // 55 is left from the earlier move. The bit and the emitter's mode still stand, so it is
        // the effect's own mode that kept 66 out.
        EXPECT_EQ(effect->mTimer, 55u);
    }
}

// Follows a kept effect through whole frames until its life runs out. Its death lowers the flag,
// so a flag left raised does not restart the effect without end; only a new raise makes another
// one.
TEST_F(EffectEmitterTest, AKeptEffectThatEndsLowersTheFlagUntilItIsRaisedAgain) {
    uEffectEmitter* emitter = addEmitter();
    emitter->mControlFlag = uEffectEmitter::kControlPlaySpeed;
    emitter->mLifeFrame = 2;
    emitter->mEndType = 1; // the effect kills itself at the end of its life
    emitter->mEmitFlag = true;
    runFrame();
    ASSERT_EQ(effectsOn().size(), 1u);
    EmitterProbeEffect* first = effectsOn().front();
    EXPECT_EQ(emitter->keptEffect(), first);
    EXPECT_EQ(first->mpOwnerUnit, nullptr) << "a kept effect has no owner unit";
    // The bound makes a life that never ends fail at the assertion below instead of hanging the
    // test.
    for (u32 frame = 0; frame < 8 && first->getBeFlag() != cUnit::kBeKill; ++frame) {
        runFrame();
        EXPECT_TRUE(emitter->mEmitFlag);
        EXPECT_EQ(effectsOn().size(), 1u) << "the flag stays raised without a second effect";
    }
    ASSERT_EQ(first->getBeFlag(), cUnit::kBeKill) << "the life never ran out";
    // The emitter notices the death one frame late: in the frame that killed the effect the flag
    // was still raised, as the loop has checked.
    runFrame();
    EXPECT_FALSE(emitter->mEmitFlag);
    EXPECT_EQ(emitter->keptEffect(), nullptr);
    // Gives the unit manager time to take the dead effect out of its line and delete it.
    for (u32 frame = 0; frame < 3; ++frame)
        runFrame();
    EXPECT_TRUE(effectsOn().empty()) << "the dead effect is gone and none is made";
    emitter->mEmitFlag = true;
    runFrame();
    ASSERT_EQ(effectsOn().size(), 1u);
    EXPECT_EQ(emitter->keptEffect(), effectsOn().front());
}

// The kept effect is ended from outside, by deletion or by a kill. The emitter answers both in the
// same way: it forgets the effect, lowers the flag and makes no replacement in that move.
TEST_F(EffectEmitterTest, AKeptEffectKilledOrDeletedElsewhereIsForgottenAndLowersTheFlag) {
    struct Case {
        u32 controlFlag;
        bool deleted;
    } cases[] = {{uEffectEmitter::kControlPlaySpeed, true},
                 {uEffectEmitter::kControlPlaySpeed, false},
                 {uEffectEmitter::kControlEndOnLower, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.controlFlag);
        SCOPED_TRACE(c.deleted ? "deleted" : "killed");
        uEffectEmitter* emitter = addEmitter();
        emitter->mControlFlag = c.controlFlag;
        EmitterProbeEffect* effect = emitOnce(*emitter);
        ASSERT_NE(effect, nullptr);
        ASSERT_EQ(emitter->keptEffect(), effect);
        if (c.deleted) {
            // Deleted by someone else: the emitter must not read it again.
            ASSERT_TRUE(mUnits->remove(effect));
            // The effect has left its line, so the manager holds no stale link to it. What is
            // tested is the emitter's own memory of the effect.
            delete effect;
            EXPECT_EQ(emitter->keptEffect(), nullptr);
        } else {
            effect->kill();
        }
        // Counted after the effect was ended, because a killed effect still stands in the line and
        // would otherwise blur the comparison.
        const size_t before = effectsOn().size();
        emitter->move();
        EXPECT_FALSE(emitter->mEmitFlag);
        EXPECT_EQ(emitter->keptEffect(), nullptr);
        EXPECT_EQ(effectsOn().size(), before) << "no new effect";
    }
}

// The probe's counters show which command each end type sends: 0 finishes, 1 kills, 2 keeps the
// hold off and 3 sends nothing. In all four cases the emitter lets go of the effect, so with type
// 3 it runs on without control.
TEST_F(EffectEmitterTest, LoweringTheFlagEndsTheKeptEffectByTheEndTypeWithBitOne) {
    struct Case {
        u8 endType;
        u32 finishes, kills, holdOffs;
    };
    const Case cases[] = {{0, 1, 0, 0}, {1, 0, 1, 0}, {2, 0, 0, 1}, {3, 0, 0, 0}};
    for (const Case& c : cases) {
        uEffectEmitter* emitter = addEmitter();
        emitter->mControlFlag = uEffectEmitter::kControlEndOnLower;
        emitter->mEndType = c.endType;
        EmitterProbeEffect* effect = emitOnce(*emitter);
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->getEndType(), c.endType) << "also the effect's own end type";
        emitter->mEmitFlag = false;
        emitter->move();
        EXPECT_EQ(effect->finishes, c.finishes) << "end type " << u32{c.endType};
        EXPECT_EQ(effect->kills, c.kills) << "end type " << u32{c.endType};
        EXPECT_EQ(effect->holdOffs, c.holdOffs) << "end type " << u32{c.endType};
        EXPECT_EQ(emitter->keptEffect(), nullptr) << "forgotten whatever the end type";
    }
    // Without bit 0x1 the effect runs on, still kept, and gets nothing until the flag is raised.
    uEffectEmitter* emitter = addEmitter();
    emitter->mControlFlag = uEffectEmitter::kControlPlaySpeed;
    EmitterProbeEffect* effect = emitOnce(*emitter);
    ASSERT_NE(effect, nullptr);
    emitter->mEmitFlag = false;
    // The new speed waits while the flag is down: the effect stays at 1, its speed from creation,
    // and gets 2 only with the next raise. That raise reuses the same effect and does not create a
    // second one.
    emitter->mPlaySpeed = 2.0f;
    emitter->move();
    EXPECT_EQ(effect->finishes + effect->kills + effect->holdOffs, 0u);
    EXPECT_EQ(emitter->keptEffect(), effect);
    EXPECT_EQ(effect->mDeltaTimeCoef, 1.0f);
    emitter->mEmitFlag = true;
    emitter->move();
    EXPECT_EQ(effect->mDeltaTimeCoef, 2.0f);
    EXPECT_EQ(effectsOn().back(), effect);
}

// Switches the mode while an effect is still kept. The one-shot raise must end the old effect by
// mEndType, here a kill, and must not leave the new one in its place as kept.
TEST_F(EffectEmitterTest, OneShotModeEndsAnEffectKeptInControlMode) {
    uEffectEmitter* emitter = addEmitter();
    emitter->mControlFlag = uEffectEmitter::kControlTrans;
    emitter->mEndType = 1;
    EmitterProbeEffect* kept = emitOnce(*emitter);
    ASSERT_NE(kept, nullptr);
    emitter->mControlFlag = 0;
    // emitOnce finds one more effect even though the old one is killed in the same move, because a
    // killed effect stays in the line for now.
    EmitterProbeEffect* fired = emitOnce(*emitter);
    ASSERT_NE(fired, nullptr);
    EXPECT_EQ(kept->kills, 1u);
    EXPECT_EQ(fired->mpOwnerUnit, emitter);
    EXPECT_EQ(emitter->keptEffect(), nullptr);
}

// A parent turned a quarter about Z (its X along world Y) at (10, 0, 0); joint 2 stands at (0, 5, 0).
void placeTestParent(EmitterTestParent& parent) {
    // With row vectors a point p lands at p.x * (0, 1, 0) + p.y * (-1, 0, 0) + p.z * (0, 0, 1) +
    // (10, 0, 0). The joint is moved but not turned, so offsets taken through it are simply added.
    parent.mWmat = identityMatrix();
    setMatrixRow(parent.mWmat, 0, {0.0f, 1.0f, 0.0f, 0.0f});
    setMatrixRow(parent.mWmat, 1, {-1.0f, 0.0f, 0.0f, 0.0f});
    setMatrixRow(parent.mWmat, 3, {10.0f, 0.0f, 0.0f, 1.0f});
    setMatrixRow(parent.joint, 3, {0.0f, 5.0f, 0.0f, 1.0f});
}

// One block for each way of placing a new effect, each with an emitter of its own. The result is
// read straight after creation, before the effect has moved, so it shows the placement alone.
TEST_F(EffectEmitterTest, ANewEffectIsPlacedInTheWorldAtOrByTheParent) {
    EmitterTestParent parent;
    placeTestParent(parent);
    // A quarter turn about Y: +Z onto +X.
    const Vector4 quarterY{0.0f, std::sqrt(0.5f), 0.0f, std::sqrt(0.5f)};
    constexpr double kAll = 1e-5;

    {
        SCOPED_TRACE("no parent, by the rotation");
        uEffectEmitter* emitter = addEmitter();
        emitter->mPos = {1.0f, 2.0f, 3.0f, 0.0f};
        emitter->mQuat = quarterY;
        // Differs from the emitter's default of 4, so the check on the effect proves that the
        // order was handed over.
        emitter->mOrder = 2;
        EmitterProbeEffect* effect = emitOnce(*emitter);
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->mpParent, nullptr);
        EXPECT_EQ(effect->mOrder, 2u);
        // Each row is the image of one axis: X goes to -Z, Y stays and Z goes to X. Without a
        // parent the translation is mPos.
        expectMatrixNear(effect->mBaseMatrix, {{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {1, 2, 3}}}, kAll, "pose");
    }
    {
        SCOPED_TRACE("no parent, axis +X onto a direction");
        uEffectEmitter* emitter = addEmitter();
        emitter->mPos = {1.0f, 2.0f, 3.0f, 0.0f};
        emitter->mAxisType = 0;
        // The direction has length 2, yet the turned axis must come out with length 1, so mDir
        // need not be normalised.
        emitter->mDir = {0.0f, 2.0f, 0.0f, 0.0f};
        EmitterProbeEffect* effect = emitOnce(*emitter);
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->getAxisType(), 0u);
        expectNear3(Vector3{effect->mBaseMatrix.m[0][0], effect->mBaseMatrix.m[0][1],
                            effect->mBaseMatrix.m[0][2], 0.0f},
                    0, 1, 0, "the X axis turned onto the direction");
        expectNear3(effect->mPos, 1, 2, 3, "at mPos");
    }
    {
        SCOPED_TRACE("parent type 0: followed at an offset");
        uEffectEmitter* emitter = addEmitter();
        emitter->mpParent = &parent;
        emitter->mParentNo = 2;
        // The joint is not turned, so the offset is added as it stands: (0, 5, 0) + (1, 0, 0) =
        // (1, 5, 0). The link to the parent stays on the effect, which sets this type apart from
        // types 1 and 2.
        emitter->mOfs = {1.0f, 0.0f, 0.0f, 0.0f};
        EmitterProbeEffect* effect = emitOnce(*emitter);
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->mpParent, &parent);
        EXPECT_EQ(effect->mParentNo, 2);
        expectNear3(effect->mOfs, 1, 0, 0, "offset");
        expectNear3(effect->mPos, 1, 5, 0, "at joint 2 plus the offset");
    }
    {
        SCOPED_TRACE("parent type 0 with a direction");
        uEffectEmitter* emitter = addEmitter();
        emitter->mpParent = &parent;
        // Type 4 aims the +Z axis, so the check reads row 2 of the matrix.
        emitter->mAxisType = 4;
        emitter->mDir = {0.0f, 1.0f, 0.0f, 0.0f}; // world +Y: the parent's +X
        EmitterProbeEffect* effect = emitOnce(*emitter);
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->mpParent, &parent);
        // The direction stays a world direction. Turned by the parent's matrix a second time, (0,
        // 1, 0) would become (-1, 0, 0).
        expectNear3(effect->mDir, 0, 1, 0, "direction");
        expectNear3(Vector3{effect->mBaseMatrix.m[2][0], effect->mBaseMatrix.m[2][1],
                            effect->mBaseMatrix.m[2][2], 0.0f},
                    0, 1, 0, "Z along the direction");
    }
    {
        SCOPED_TRACE("parent type 1: by the local matrix times the joint, no link");
        uEffectEmitter* emitter = addEmitter();
        emitter->mpParent = &parent;
        emitter->mParentConstType = 1;
        emitter->mParentNo = -1;
        emitter->mQuat = quarterY;
        emitter->mOfs = {1.0f, 0.0f, 0.0f, 0.0f};
        EmitterProbeEffect* effect = emitOnce(*emitter);
        ASSERT_NE(effect, nullptr);
        // The effect gets a finished matrix and no link, so the parent does not carry it along by
        // itself afterwards.
        EXPECT_EQ(effect->mpParent, nullptr);
        EXPECT_EQ(effect->mParentNo, -1);
        // Rows of the quarter about Y through the parent's quarter about Z; (1, 0, 0) lands at (10, 1, 0).
        expectMatrixNear(effect->mBaseMatrix, {{{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}, {10, 1, 0}}}, kAll,
                         "pose");
    }
    {
        SCOPED_TRACE("parent type 1 at a joint: the number is kept");
        uEffectEmitter* emitter = addEmitter();
        emitter->mpParent = &parent;
        emitter->mParentConstType = 1;
        emitter->mParentNo = 2;
        emitter->mOfs = {1.0f, 0.0f, 0.0f, 0.0f};
        EmitterProbeEffect* effect = emitOnce(*emitter);
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->mpParent, nullptr);
        EXPECT_EQ(effect->mParentNo, 2);
        // Neither the emitter nor the joint is turned, so the pose is the identity at the sum of
        // both translations. The joint number stays on the effect although the link does not.
        expectMatrixNear(effect->mBaseMatrix, {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 5, 0}}}, kAll, "pose");
    }
    {
        SCOPED_TRACE("parent type 2: at the offset taken through the matrix that carries it");
        uEffectEmitter* emitter = addEmitter();
        emitter->mpParent = &parent;
        emitter->mParentConstType = 2;
        emitter->mParentNo = 2;
        emitter->mQuat = quarterY;
        emitter->mOfs = {0.0f, 0.0f, 1.0f, 0.0f};
        EmitterProbeEffect* effect = emitOnce(*emitter);
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->mpParent, nullptr);
        EXPECT_EQ(effect->mParentNo, 2);
        // M = the turn with (0, 0, 1) as translation, at (0, 5, 0): (0, 0, 1) M = (1, 0, 0) + (0, 5, 1).
        expectNear3(effect->mPos, 1, 5, 1, "position");
        expectMatrixNear(effect->mBaseMatrix, {{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {1, 5, 1}}}, kAll,
                         "its own rotation");
    }
}

// A parent with joint 0 only: a turned frame away from its own matrix.
class EmitterJointZeroParent final : public uCoord {
public:
    // Answers null for a joint it does not have, unlike EmitterTestParent, so here the emitter
    // itself has to fall back on the world matrix.
    Matrix44* getJointMatrix(s32 jointNo) override { return jointNo == 0 ? &joint : nullptr; }
    Matrix44 joint = identityMatrix();
};

// The number 0 must not be mistaken for no joint: it gives the turned frame at (3, 5, 7). Number 1
// does not exist on this parent and gives its world matrix at (10, 0, 0). Both are tried at
// creation and through the placement bit.
TEST_F(EffectEmitterTest, JointZeroIsAJointAndAMissingJointIsTheParentsOwnMatrix) {
    EmitterJointZeroParent parent;
    parent.mWmat = identityMatrix();
    setMatrixRow(parent.mWmat, 3, {10.0f, 0.0f, 0.0f, 1.0f});
    setMatrixRow(parent.joint, 0, {0.0f, 1.0f, 0.0f, 0.0f});
    setMatrixRow(parent.joint, 1, {-1.0f, 0.0f, 0.0f, 0.0f});
    setMatrixRow(parent.joint, 3, {3.0f, 5.0f, 7.0f, 1.0f});
    struct Case {
        s32 jointNo;
        std::array<std::array<double, 3>, 4> pose;
    } cases[] = {
        {0, {{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {3, 5, 7}}}},
        {1, {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {10, 0, 0}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.jointNo);
        // Placed by the frame when created...
        uEffectEmitter* byMatrix = addEmitter();
        byMatrix->mpParent = &parent;
        byMatrix->mParentConstType = 1;
        byMatrix->mParentNo = c.jointNo;
        EmitterProbeEffect* effect = emitOnce(*byMatrix);
        ASSERT_NE(effect, nullptr);
        expectMatrixNear(effect->mBaseMatrix, c.pose, 1e-5, "by the frame");

        // ...and moved to its whole translation by the placement bit.
        uEffectEmitter* atPosition = addEmitter();
        // The joint number has its own bit here, so the effect's number follows the emitter's
        // before the placement uses it.
        atPosition->mControlFlag = uEffectEmitter::kControlPlacement | uEffectEmitter::kControlParentNo;
        atPosition->mpParent = &parent;
        atPosition->mParentConstType = 2;
        atPosition->mParentNo = c.jointNo;
        EmitterProbeEffect* kept = emitOnce(*atPosition);
        ASSERT_NE(kept, nullptr);
        // Cleared so that the position found after the move must come from that move and cannot be
        // left over from creation.
        kept->mPos = {};
        atPosition->move();
        expectNear3(kept->mPos, c.pose[3][0], c.pose[3][1], c.pose[3][2], "at the frame's position");
    }
}

// The settings are changed after creation, and one control move has to carry them over. What the
// effect gets depends on the type: its own position, an offset from the parent, a bare joint
// position or a whole matrix.
TEST_F(EffectEmitterTest, ThePlacementBitFollowsTheParentOrTheEmitter) {
    EmitterTestParent parent;
    placeTestParent(parent);
    const Vector4 quarterY{0.0f, std::sqrt(0.5f), 0.0f, std::sqrt(0.5f)};
    struct Case {
        const char* name;
        u8 parentType;
        bool withParent;
        std::function<void(const EmitterProbeEffect&)> check;
    };
    const Case cases[] = {
        {"no parent", 0, false,
         [&](const EmitterProbeEffect& f) {
             expectNear3(f.mPos, 7, 8, 9, "mPos");
             EXPECT_EQ(f.mQuat.y, quarterY.y);
         }},
        {"parent type 0", 0, true,
         [&](const EmitterProbeEffect& f) {
             expectNear3(f.mOfs, 0, 0, 2, "offset");
             EXPECT_EQ(f.mpParent, &parent);
             EXPECT_EQ(f.mQuat.y, quarterY.y);
         }},
        {"parent type 2", 2, true,
         [&](const EmitterProbeEffect& f) {
             // Joint 2's translation alone: the offset is not added here.
             expectNear3(f.mPos, 0, 5, 0, "joint position");
             EXPECT_EQ(f.mQuat.y, quarterY.y);
         }},
        {"parent type 1", 1, true,
         [&](const EmitterProbeEffect& f) {
             // The quarter turn with the offset (0, 0, 2) as translation, taken through the
             // unturned joint at (0, 5, 0), ends at (0, 5, 2).
             expectMatrixNear(f.mBaseMatrix, {{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {0, 5, 2}}}, 1e-5,
                              "by joint 2");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uEffectEmitter* emitter = addEmitter();
        emitter->mControlFlag = uEffectEmitter::kControlPlacement | uEffectEmitter::kControlParentNo;
        emitter->mParentConstType = c.parentType;
        emitter->mpParent = c.withParent ? &parent : nullptr;
        EmitterProbeEffect* effect = emitOnce(*emitter);
        ASSERT_NE(effect, nullptr);
        emitter->mPos = {7.0f, 8.0f, 9.0f, 0.0f};
        emitter->mOfs = {0.0f, 0.0f, 2.0f, 0.0f};
        emitter->mQuat = quarterY;
        // Changes in the same move as the placement, which must already use joint 2. The number
        // therefore has to be copied before the placement is worked out.
        emitter->mParentNo = 2;
        emitter->move();
        EXPECT_EQ(effect->mParentNo, 2);
        c.check(*effect);
    }
    // The camera placement comes before the parent's.
    EmitterTestCamera camera;
    camera.aim({1, 2, 3, 0}, {9, 2, 3, 0}); // along +X
    uEffectEmitter* byCamera = addEmitter();
    byCamera->mControlFlag = uEffectEmitter::kControlPlacement;
    byCamera->mCameraConstType = 2;
    // The parent is set too, so the final pose shows that the camera placement wins over it.
    byCamera->mpParent = &parent;
    EmitterProbeEffect* followed = emitOnce(*byCamera);
    ASSERT_NE(followed, nullptr);
    // Set only after creation, so the pose checked below can come only from the control move.
    byCamera->mpCamera = &camera;
    byCamera->mOfs = {0.0f, 0.0f, 2.0f, 0.0f};
    byCamera->move();
    // The view along +X turns +Z onto +X, so the offset (0, 0, 2) becomes (2, 0, 0) and, counted
    // from the eye at (1, 2, 3), lands at (3, 2, 3).
    expectMatrixNear(followed->mBaseMatrix, {{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {3, 2, 3}}}, 1e-5, "camera");

    // With an axis the direction is handed over instead of the rotation.
    uEffectEmitter* emitter = addEmitter();
    emitter->mControlFlag = uEffectEmitter::kControlPlacement;
    emitter->mAxisType = 0;
    EmitterProbeEffect* effect = emitOnce(*emitter);
    ASSERT_NE(effect, nullptr);
    emitter->mDir = {0.0f, 0.0f, -3.0f, 0.0f};
    emitter->move();
    // The direction arrives as given, with its length of 3.
    expectNear3(effect->mDir, 0, 0, -3, "direction");
}

// The emitter's joint number changes after creation, but the placement reads the number stored on
// the effect. Without kControlParentNo that is still -1, so the effect goes to the parent's own
// matrix at (10, 0, 0) and not to joint 2.
TEST_F(EffectEmitterTest, WithoutTheParentNoBitThePlacementUsesTheEffectsOwnJoint) {
    EmitterTestParent parent;
    placeTestParent(parent);
    struct Case {
        u32 controlFlag;
        s32 effectJoint;
        Vector3 position;
    } cases[] = {
        // The effect keeps joint -1: the parent's own matrix, not the emitter's joint 2.
        {uEffectEmitter::kControlPlacement, -1, {10, 0, 0, 0}},
        {uEffectEmitter::kControlPlacement | uEffectEmitter::kControlParentNo, 2, {0, 5, 0, 0}},
        // No placement bit: the effect stays where it was put.
        {uEffectEmitter::kControlTrans, -1, {-1, -1, -1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.controlFlag);
        uEffectEmitter* emitter = addEmitter();
        emitter->mControlFlag = c.controlFlag;
        emitter->mParentConstType = 2;
        emitter->mpParent = &parent;
        EmitterProbeEffect* effect = emitOnce(*emitter);
        ASSERT_NE(effect, nullptr);
        ASSERT_EQ(effect->mParentNo, -1);
        // A position that no placement here produces: finding it unchanged afterwards means that
        // no placement ran.
        effect->mPos = {-1.0f, -1.0f, -1.0f, 0.0f};
        emitter->mParentNo = 2;
        emitter->move();
        EXPECT_EQ(effect->mParentNo, c.effectJoint);
        expectNear3(effect->mPos, c.position.x, c.position.y, c.position.z, "position");
    }
}

// Three kinds of parent that must not be used: one that is killed, one that is deleted and an
// object that is no coordinate unit. Each time mpParent itself goes back to null, so scenes and
// tools see the loss too.
TEST_F(EffectEmitterTest, ADeadParentIsDroppedAndTheEffectPlacedInTheWorld) {
    EmitterTestParent parent;
    placeTestParent(parent);
    uEffectEmitter* emitter = addEmitter();
    emitter->mpParent = &parent;
    emitter->mPos = {1.0f, 2.0f, 3.0f, 0.0f};
    // The object still exists and is only marked as killed. The emitter has to see that before it
    // creates the effect, or the new effect would be linked to a dead parent.
    parent.setBeFlag(cUnit::kBeKill);
    EmitterProbeEffect* effect = emitOnce(*emitter);
    EXPECT_EQ(emitter->mpParent, nullptr);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->mpParent, nullptr);
    expectNear3(effect->mPos, 1, 2, 3, "at mPos");

    // A parent deleted outright is dropped without being read.
    auto* gone = new EmitterTestParent();
    emitter->mpParent = gone;
    emitter->move(); // takes its reference
    delete gone;
    // mpParent still holds the old address at this point. The reference taken by the earlier move
    // is what tells the emitter that the unit is gone, without reading through the pointer.
    emitter->move();
    EXPECT_EQ(emitter->mpParent, nullptr);

    // Something that is no coordinate unit, written through the property, is no parent.
    EmitterTestCamera camera;
    DvPropertyList properties;
    emitter->registerProperties(&properties);
    DvProperty* entry = properties.find(PropertyType::ClassRef, "mpParent");
    ASSERT_NE(entry, nullptr);
    // The typed member would refuse a camera at compile time; the property lets it through, so the
    // emitter has to check the class itself.
    entry->setObject(&camera);
    emitter->mOfs = {0.0f, 4.0f, 0.0f, 0.0f};
    // calcParentMatrix follows the pointer on its own, so no move is needed first. Without a valid
    // parent the result is the local matrix, here just the offset.
    expectNear3(emitterTranslation(emitter->calcParentMatrix(-1)), 0, 4, 0, "the offset alone");
    EXPECT_EQ(emitter->mpParent, nullptr);
}

// Compares the camera frame with matrices worked out by hand, for views straight down, tilted,
// sideways and exactly backwards. The emitters have no camera of their own, so the one of the
// first viewport is used.
TEST_F(EffectEmitterTest, TheCameraFrameTurnsPlusZOntoTheViewingDirection) {
    EmitterTestViewports viewports;
    EmitterTestCamera camera;
    viewports.first = &camera;
    // The length of (4, -10, 0) is sqrt(116), so the unit direction is (4k, -10k, 0), about
    // (0.371, -0.928, 0). It appears as row 2 of the tilted, full case.
    const double k = 1.0 / std::sqrt(116.0); // (4, -10, 0) normalised
    struct Case {
        const char* name;
        Vector3 eye, target;
        u8 constType;
        std::array<std::array<double, 3>, 4> rows;
    };
    // Levelling drops the y part of the direction: (4, -10, 0) becomes (4, 0, 0), which is +X once
    // normalised. The eye keeps its height, so row 3 is the same for the levelled and the full
    // case.
    const Case cases[] = {
        // Straight down, levelled: the zero direction stays as it is and turns nothing.
        {"down, levelled", {0, 10, 0, 0}, {0, 0, 0, 0}, 1, {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 10, 0}}}},
        // A quarter turn about X.
        {"down, full", {0, 10, 0, 0}, {0, 0, 0, 0}, 2, {{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {0, 10, 0}}}},
        // Levelled onto +X: a quarter turn about Y.
        {"tilted, levelled",
         {0, 10, 0, 0},
         {4, 0, 0, 0},
         1,
         {{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {0, 10, 0}}}},
        // q = (10k, 4k, 0, 1) / sqrt 2.
        {"tilted, full",
         {0, 10, 0, 0},
         {4, 0, 0, 0},
         2,
         {{{1 - 16 * k * k, 40 * k * k, -4 * k},
           {40 * k * k, 1 - 100 * k * k, 10 * k},
           {4 * k, -10 * k, 0},
           {0, 10, 0}}}},
        // Exactly along -Z: a half turn about Y.
        {"along -z", {0, 0, 5, 0}, {0, 0, 0, 0}, 2, {{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 5}}}},
        {"along +x, type 3", {1, 2, 3, 0}, {9, 2, 3, 0}, 3, {{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {1, 2, 3}}}},
    };
    for (const Case& c : cases) {
        uEffectEmitter emitter;
        camera.aim(c.eye, c.target);
        // The emitter is new and its offset is zero, so row 3 of the result is the eye itself.
        emitter.mCameraConstType = c.constType;
        expectMatrixNear(emitter.calcCameraMatrix(), c.rows, 1e-5, c.name);
    }

    // A cosine of exactly -0.999 is not yet opposite: the shortest turn, whose +Z is the direction,
    // not the half turn.
    Vector3 along{};
    // Steps x through neighbouring f32 values near sqrt(1 - 0.999 * 0.999), about 0.0447, until
    // normalising rounds z to exactly -0.999. The upper limit ends the search if no value does.
    for (f32 x = 0.0447f; x < 0.0448f && along.z != -0.999f; x = std::nextafter(x, 1.0f))
        along = normalised(Vector3{x, 0.0f, -0.999f, 0.0f});
    // The exact number matters, because the case sits right on the limit where the half turn takes
    // over; a value on either side would not tell the two comparisons apart.
    ASSERT_EQ(along.z, -0.999f);
    camera.aim({0, 0, 0, 0}, along);
    uEffectEmitter emitter;
    emitter.mCameraConstType = 2;
    const Matrix44 frame = emitter.calcCameraMatrix();
    // The turn is built from sqrt(2 (1 + c)), which keeps only about 4 digits here; the half turn
    // would be 0.045 away in x.
    const f32 axis[3] = {along.x, along.y, along.z};
    for (u32 c = 0; c < 3; ++c)
        EXPECT_NEAR(frame.m[2][c], axis[c], 2e-4) << "+Z onto the direction, component " << c;
}

// Goes through the order in which a camera is chosen: none, the first viewport's, the emitter's
// own, and back to the first viewport's when the own one is gone or is no camera. The offset (1,
// 0, 0) shows in row 3 how each frame turns it.
TEST_F(EffectEmitterTest, TheCameraIsTheEmittersOwnElseTheFirstViewportsAndTheOffsetTurnsWithIt) {
    EmitterTestViewports viewports;
    EmitterTestCamera first;
    first.aim({0, 0, 5, 0}, {0, 0, 0, 0}); // along -Z
    EmitterTestCamera own;
    own.aim({1, 2, 3, 0}, {1, 2, 9, 0}); // along +Z
    uEffectEmitter emitter;
    emitter.mCameraConstType = 2;
    emitter.mOfs = {1.0f, 0.0f, 0.0f, 0.0f};
    // No camera at all: the offset alone.
    expectMatrixNear(emitter.calcCameraMatrix(), {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}}}, 1e-6,
                     "none");
    viewports.first = &first;
    // The offset (1, 0, 0) through the half turn, from the eye: (-1, 0, 5).
    expectMatrixNear(emitter.calcCameraMatrix(), {{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {-1, 0, 5}}}, 1e-5,
                     "the first viewport's");
    // This camera looks along +Z, so nothing turns: the eye (1, 2, 3) plus the offset (1, 0, 0) is
    // (2, 2, 3). It is preferred although the first viewport still has a camera.
    emitter.mpCamera = &own;
    expectMatrixNear(emitter.calcCameraMatrix(), {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, 2, 3}}}, 1e-5,
                     "the emitter's own");

    // A new effect takes the frame as its matrix; the camera placement comes before a parent.
    EmitterTestParent parent;
    placeTestParent(parent);
    uEffectEmitter* placed = addEmitter();
    placed->mCameraConstType = 2;
    placed->mpParent = &parent;
    placed->mpCamera = &own;
    EmitterProbeEffect* effect = emitOnce(*placed);
    ASSERT_NE(effect, nullptr);
    // The parent set on the emitter must leave no link, or it would move the effect away from the
    // camera's frame.
    EXPECT_EQ(effect->mpParent, nullptr);
    expectMatrixNear(effect->mBaseMatrix, {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 2, 3}}}, 1e-5, "effect");

    // A camera that is gone, or an object that is no camera, counts as none: the first viewport's.
    const std::array<std::array<double, 3>, 4> firstFrame = {{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {-1, 0, 5}}};
    auto gone = std::make_unique<EmitterTestCamera>();
    gone->aim({1, 2, 3, 0}, {1, 2, 9, 0});
    emitter.mpCamera = gone.get();
    // This call does more than check the pose: it makes the emitter take its reference while the
    // camera still lives, and only through that can the deletion below be noticed.
    expectMatrixNear(emitter.calcCameraMatrix(), {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, 2, 3}}}, 1e-5,
                     "followed");
    gone.reset();
    expectMatrixNear(emitter.calcCameraMatrix(), firstFrame, 1e-5, "deleted");
    EXPECT_EQ(emitter.mpCamera, nullptr);

    EmitterTestParent notCamera;
    DvPropertyList properties;
    emitter.registerProperties(&properties);
    DvProperty* cameraEntry = properties.find(PropertyType::ClassRef, "mpCamera");
    ASSERT_NE(cameraEntry, nullptr);
    // The pointer member takes no uCoord, so the wrong object goes in through the property, as it
    // could from a scene or a tool.
    cameraEntry->setObject(&notCamera);
    expectMatrixNear(emitter.calcCameraMatrix(), firstFrame, 1e-5, "no camera");
}

// Setting the list that is already held must change nothing at all. A different one must end the
// kept effect by mEndType and give back the old list's reference.
TEST_F(EffectEmitterTest, ANewListEndsTheKeptEffectAndTheSameListDoesNot) {
    rEffectList* other = list({{ListElement{}}, {ListJoint{}}}, "fx\\other");
    uEffectEmitter* emitter = addEmitter();
    emitter->mControlFlag = uEffectEmitter::kControlTrans;
    // Type 2 makes the end visible as exactly one keepHoldOff on the probe.
    emitter->mEndType = 2;
    EmitterProbeEffect* effect = emitOnce(*emitter);
    ASSERT_NE(effect, nullptr);
    // Taken while the emitter holds its reference, so the count has to stay here for the same list
    // and drop by one for another.
    const s32 held = mList->mRefCount;
    emitter->setEffectList(mList);
    EXPECT_EQ(emitter->keptEffect(), effect);
    EXPECT_EQ(mList->mRefCount, held);
    emitter->setEffectList(other);
    EXPECT_EQ(effect->holdOffs, 1u);
    EXPECT_EQ(emitter->keptEffect(), nullptr);
    EXPECT_EQ(emitter->mpEffectList, other);
    EXPECT_EQ(mList->mRefCount, held - 1) << "the old list is released";
    emitter->setEffectList(nullptr);
    EXPECT_EQ(emitter->mpEffectList, nullptr);
}

// Tests kill() on an emitter in a line and then the destructor on one that is in none. The end
// type is 0 in both halves, which would finish the effect, yet both ways must kill it outright.
TEST_F(EffectEmitterTest, KillAndDeleteKillTheKeptEffect) {
    uEffectEmitter* emitter = addEmitter();
    emitter->mControlFlag = uEffectEmitter::kControlTrans;
    EmitterProbeEffect* effect = emitOnce(*emitter);
    ASSERT_NE(effect, nullptr);
    // Includes the emitter's own reference, which kill() has to give back at once and not only
    // when the object is deleted.
    const s32 held = mList->mRefCount;
    emitter->kill();
    EXPECT_EQ(emitter->getBeFlag(), cUnit::kBeKill);
    EXPECT_EQ(effect->kills, 1u);
    EXPECT_EQ(effect->getBeFlag(), cUnit::kBeKill);
    EXPECT_EQ(emitter->keptEffect(), nullptr);
    EXPECT_EQ(emitter->mpEffectList, nullptr);
    EXPECT_EQ(mList->mRefCount, held - 1);

    // An emitter in no line, deleted by its owner.
    auto* owned = new uEffectEmitter();
    owned->setEffectList(mList);
    owned->mControlFlag = uEffectEmitter::kControlTrans;
    // An emitter in no line can still emit when its move is called. Its effect line is the default
    // 8, where emitOnce looks for the effect.
    EmitterProbeEffect* second = emitOnce(*owned);
    ASSERT_NE(second, nullptr);
    const s32 before = mList->mRefCount;
    delete owned;
    EXPECT_EQ(second->kills, 1u);
    EXPECT_EQ(second->getBeFlag(), cUnit::kBeKill);
    EXPECT_EQ(mList->mRefCount, before - 1);
}

// The offset is added to mPos as it is: 1 + 10, 2 + 20 and 3 + 30. With the sign reversed, x would
// come out as -9.
TEST_F(EffectEmitterTest, ShiftOriginMovesThePosition) {
    uEffectEmitter emitter;
    emitter.mPos = {1.0f, 2.0f, 3.0f, 0.0f};
    Vector3 offset{10.0f, 20.0f, 30.0f, 0.0f};
    Vector3 origin{};
    emitter.shiftOrigin(offset, origin);
    expectNear3(emitter.mPos, 11, 22, 33, "shifted");
}

} // namespace effect_emitter_test
