// The model kind's unit mode: one model unit per particle on the spawned-unit line (the event line
// under EventMode), made once and again after something else ended it, and fed every frame with
// the particle's transform as scale and quaternion, the shown part, transparency, colour and the
// owner's draw settings; a particle without a unit goes, and a freed particle takes its unit along.
#include "engine/app/unit/unit_manager.h"
#include "engine/core/math/vector_math.h"
#include "engine/effect/kinds/tests/model_draw_test_support.h"
#include "engine/effect/unit/synchro_model.h"
#include "engine/render/effect/effect_system.h"
#include "engine/render/execution/view_system_hooks.h"
#include "engine/render/material/material.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace model_units_test {
namespace {

using namespace model_draw_test;
using B = ModelParticleBlock;

constexpr u32 kUnitLines = 32;
constexpr u32 kOwnsUnits = 1u << 10; // of cParticleGenerator::mGenFlags

// ---- the rotation of a particle matrix ----

struct Quat {
    double x, y, z, w;
};

// The axis need not be of unit length, as its length is divided out, but it must not be zero. For
// (1, 1, 1) and 2 pi / 3: sin(60 degrees) / sqrt(3) = 0.5 and cos(60 degrees) = 0.5, so the result
// is (0.5, 0.5, 0.5, 0.5).
Quat axisAngle(double ax, double ay, double az, double angle) {
    const double len = std::sqrt(ax * ax + ay * ay + az * az);
    const double s = std::sin(angle / 2.0) / len;
    return {ax * s, ay * s, az * s, std::cos(angle / 2.0)};
}

// v turned by q (q v q*), in double.
void turn(const Quat& q, const double v[3], double out[3]) {
    // The product is worked out as v + 2 u x (u x v + w v), which holds only for a unit q. A
    // quarter turn about z takes v = (1, 0, 0) through c1 = (0, 0.707, 0), t = (0.707, 0.707, 0)
    // and c2 = (-0.5, 0.5, 0) to (0, 1, 0).
    const double u[3] = {q.x, q.y, q.z};
    const double c1[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    const double t[3] = {c1[0] + q.w * v[0], c1[1] + q.w * v[1], c1[2] + q.w * v[2]};
    const double c2[3] = {u[1] * t[2] - u[2] * t[1], u[2] * t[0] - u[0] * t[2], u[0] * t[1] - u[1] * t[0]};
    for (u32 i = 0; i < 3; ++i)
        out[i] = v[i] + 2.0 * c2[i];
}

// The row-vector matrix of q: row i is basis vector i turned by q.
Matrix44 rowsOf(const Quat& q) {
    // Only the upper 3x3 is written below; the fourth row and column stay those of the identity,
    // so the matrix moves nothing.
    Matrix44 m = identityMatrix();
    for (u32 i = 0; i < 3; ++i) {
        double e[3] = {0.0, 0.0, 0.0};
        e[i] = 1.0;
        double r[3];
        turn(q, e, r);
        for (u32 c = 0; c < 3; ++c)
            m.m[i][c] = static_cast<f32>(r[c]);
    }
    return m;
}

// The sign comes from the four-part dot product: got (0, 0, 0, -1) against want (0, 0, 0, 1) gives
// -1, so want is flipped and they match. Half turns need this most, since their w is near 0 and
// rounding may settle either sign.
void expectSameRotation(const Vector4& got, const Quat& want, const char* what) {
    // q and -q are the same rotation.
    const double sign = got.x * want.x + got.y * want.y + got.z * want.z + got.w * want.w < 0.0 ? -1.0 : 1.0;
    EXPECT_NEAR(got.x, sign * want.x, 1e-5) << what;
    EXPECT_NEAR(got.y, sign * want.y, 1e-5) << what;
    EXPECT_NEAR(got.z, sign * want.z, 1e-5) << what;
    EXPECT_NEAR(got.w, sign * want.w, 1e-5) << what;
}

// The trace of a rotation is 1 + 2 cos(angle), so the cases run from 3 for the identity through 0
// for the two-thirds turn to -1 for the half turns. The last case has a trace of about -0.6 with y
// as its largest diagonal, as its axis leans most on y.
TEST(ModelUnitRotation, TheQuaternionOfRowsTurnsTheBasisVectorsOntoThem) {
    const double third = 1.0 / std::sqrt(3.0);
    struct Case {
        const char* what;
        Quat q;
    } cases[] = {
        {"identity", {0.0, 0.0, 0.0, 1.0}},
        {"quarter turn about y", axisAngle(0, 1, 0, M_PI / 2)},
        {"0.5 about z", axisAngle(0, 0, 1, 0.5)},
        {"half turn about x: the largest diagonal is x", axisAngle(1, 0, 0, M_PI)},
        {"half turn about z", axisAngle(0, 0, 1, M_PI)},
        {"two thirds of a turn about the diagonal: trace 0", axisAngle(1, 1, 1, 2.0 * M_PI / 3.0)},
        {"2.5 about (1, -2, 0.5)", axisAngle(1, -2, 0.5, 2.5)},
    };
    for (const Case& c : cases)
        expectSameRotation(rotationQuaternion(rowsOf(c.q)), c.q, c.what);

    // A half turn about the diagonal: m00 = m11 = m22 = -1/3, trace below 0; index 0 is taken, so x
    // comes from the diagonal and is positive.
    const Matrix44 m = rowsOf(axisAngle(1, 1, 1, M_PI));
    // The tie between the diagonals is what this case is about, so it is asserted before the
    // quaternion is looked at. The entries off the diagonal are 2/3 here.
    ASSERT_NEAR(m.m[0][0], m.m[1][1], 1e-6f);
    ASSERT_NEAR(m.m[1][1], m.m[2][2], 1e-6f);
    const Vector4 q = rotationQuaternion(m);
    // Checked without expectSameRotation, because the sign itself matters here: -q would be the
    // same rotation but must not pass.
    EXPECT_NEAR(q.x, third, 1e-5);
    EXPECT_NEAR(q.y, third, 1e-5);
    EXPECT_NEAR(q.z, third, 1e-5);
    EXPECT_NEAR(q.w, 0.0, 1e-5);
}

// ---- the unit feed ----

// View hooks that give the primitive models' light limit.
class LightLimitHooks final : public ViewSystemHooks {
public:
    // The hooks in place are read in the initialiser, before the body installs this object; read
    // later, mpPrevious would point at this object itself. The destructor puts them back, so
    // several of these must end in the reverse order of their making.
    explicit LightLimitHooks(u32 limit) : mLimit(limit), mpPrevious(viewSystemHooks()) {
        setViewSystemHooks(this);
    }
    ~LightLimitHooks() override { setViewSystemHooks(mpPrevious); }
    // The draw and batch hooks do nothing and the batches come back null; the light limit is the
    // one answer these hooks give.
    void drawViewports(cDraw*, nDraw::Scene*, u32) override {}
    void clearViewports(cDraw*, const Int4&) override {}
    void setScreenRect(const Int4&) override {}
    void pushPrimGroup(cDraw*, bool, u8) override {}
    void drawPrimGroup(cDraw*, cDraw* const*, u32) override {}
    void applyPrimBlendState(cDraw*, const PrimRecord&) override {}
    cPrim* beginBatch(cDraw*, u32, std::uintptr_t) override { return nullptr; }
    cPrim* beginBatchForMode(cDraw*, s32, std::uintptr_t) override { return nullptr; }
    u32 primModelLightLimit() const override { return mLimit; }

private:
    u32 mLimit;
    ViewSystemHooks* mpPrevious;
};

// A material that notes the base colours it is given; its copies note into the same list.
class NotingMaterial : public nDraw::Material {
public:
    // The list is shared, so it stays alive for a copy that outlives the test's own material.
    explicit NotingMaterial(std::shared_ptr<std::vector<Vector4>> colours) : mColours(std::move(colours)) {}
    nDraw::Material* clone() override { return new NotingMaterial(mColours); }
    // Each call appends, even with the same colour as before, so the size of the list counts the
    // pushes and back() is the latest one.
    void setBaseColor(const f32 c[4]) override { mColours->push_back({c[0], c[1], c[2], c[3]}); }
    std::shared_ptr<std::vector<Vector4>> mColours;
};

// Runs the generator in unit mode against a unit manager of the test's own. That manager stands in
// as sUnit::mpInstance for the length of a test, and the earlier pointer goes back at the end.
class ModelUnitsTest : public ModelGeneratorFixture {
protected:
    void SetUp() override {
        ModelGeneratorFixture::SetUp();
        // Read before the new manager is built, so TearDown puts back what was there first.
        mSavedUnits = sUnit::mpInstance;
        units = std::make_unique<sUnit>(kUnitLines, 64);
        sUnit::mpInstance = units.get();
        gen->mGenFlags |= kOwnsUnits;
        gen->mDrawCode = ModelDrawCode::kUnits;
        useModel(&model.model);
    }
    void TearDown() override {
        // The particles take their units along, then the unit system deletes them.
        gen.reset();
        units.reset();
        sUnit::mpInstance = mSavedUnits;
        // A test may have pointed the model at a material array local to its body, which has ended
        // by now. The model itself lives on until the fixture is destroyed, so it is left with no
        // materials.
        model.model.mpMaterial = nullptr;
        model.model.mMaterialNum = 0;
        ModelGeneratorFixture::TearDown();
    }
    // Null both for a particle without a unit and for a unit of another type, so one null check in
    // a test covers the two.
    uSynchroModel* unitOf(const ModelParticle& p) { return dynamic_cast<uSynchroModel*>(p.mpUnit); }
    // Gives the units in line order and whatever their state, so a killed unit still on the line
    // is counted too.
    std::vector<cUnit*> unitsOn(u32 line) {
        std::vector<cUnit*> out;
        for (cUnit* u = units->getLine(line).head(); u != nullptr; u = u->nextInLine())
            out.push_back(u);
        return out;
    }
    // Compares addresses and never reads through p, so it can be asked about a particle that has
    // been freed.
    bool isActive(const ModelParticle* p) const {
        for (const ModelParticle* q : active())
            if (q == p)
                return true;
        return false;
    }

    // Four primitives, with the second list giving the material number of each. Tests that need a
    // coloured material change one of these numbers.
    HandModel model{fourParts(), {0, 0, 0, 0}};
    std::unique_ptr<sUnit> units;
    sUnit* mSavedUnits = nullptr;
};

TEST_F(ModelUnitsTest, OneUnitPerParticleOnTheSpawnedLineOrTheEventLine) {
    EXPECT_EQ(sEffect::getSpawnedUnitMoveLine(), 30u);
    EXPECT_EQ(sEffect::getEventSpawnedUnitMoveLine(), 31u);
    for (const bool eventMode : {false, true}) {
        SCOPED_TRACE(eventMode);
        owner->setModeBit<uBaseEffect::kModeEventMode>(eventMode);
        ModelParticle& a = add();
        ModelParticle& b = add();
        gen->animate();
        gen->animate(); // kept, not made again
        const u32 line = eventMode ? 31u : 30u;
        const std::vector<cUnit*> made = unitsOn(line);
        // Two units after two animate calls show that the second call kept them. They stand on the
        // line in the order their particles were added.
        ASSERT_EQ(made.size(), 2u);
        EXPECT_EQ(made[0], a.mpUnit);
        EXPECT_EQ(made[1], b.mpUnit);
        EXPECT_TRUE(unitsOn(eventMode ? 30u : 31u).empty());
        uSynchroModel* unit = unitOf(a);
        ASSERT_NE(unit, nullptr);
        EXPECT_EQ(unit->mpModel, &model.model);
        gen->freeParticle(&a);
        gen->freeParticle(&b);
        units->reset();
    }
}

TEST_F(ModelUnitsTest, TheNewUnitTakesTheLightGroupLightLimitAndMirror) {
    struct Case {
        const char* what;
        u32 limit;
        bool mirrored;
        u32 lights;
        bool withoutHooks = false;
    } cases[] = {
        {"limit 3", 3, false, 3},
        {"only the low four bits", 0x13, true, 3},
        {"limit 8, mirrored", 8, true, 8},
        {"no view system: eight", 3, false, 8, true},
    };
    put<u32>(B::kLightGroup, 0x2Au);
    // 0x13 keeps 0x13 & 0xF = 3. In the last case the limit of 3 is never installed, so the 8
    // expected there can only be the value used without hooks.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The hooks go back however the case ends.
        struct Restore {
            ViewSystemHooks* previous = viewSystemHooks();
            ~Restore() { setViewSystemHooks(previous); }
        } restore;
        // Declared after restore, so it is destroyed first: the hooks object puts back what it
        // found, then restore sets the same pointer again. In the case without hooks only restore
        // undoes the null.
        std::optional<LightLimitHooks> hooks;
        if (c.withoutHooks)
            setViewSystemHooks(nullptr);
        else
            hooks.emplace(c.limit);
        gen->mRecordInitFlags = c.mirrored ? cParticleGenerator::kStateMirrored : 0u;
        ModelParticle& p = add();
        gen->animate();
        uSynchroModel* unit = unitOf(p);
        ASSERT_NE(unit, nullptr);
        EXPECT_EQ(unit->mLightGroup, 0x2Au);
        EXPECT_EQ(unit->maxLightNum(), c.lights);
        EXPECT_EQ(unit->mMirrored, c.mirrored ? 1 : 0);
        // Ends the unit with its particle, so that each case looks at a unit made under its own
        // limit and flags.
        gen->freeParticle(&p);
    }
}

TEST_F(ModelUnitsTest, WithoutAModelTheUnitIsMadeAndNoPrimitiveIsRead) {
    useModel(nullptr);
    ModelParticle& p = add(); // part and colour are pushed at creation
    gen->animate();
    uSynchroModel* unit = unitOf(p);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->mpModel, nullptr);
    EXPECT_TRUE(isActive(&p));
    // There are no primitives to go through, so no parts bit is turned off and part 0 stays
    // visible, as on a new unit.
    EXPECT_TRUE(unit->isPartsVisible(0));
    // The changed bits are used up even though there was no primitive to show or colour.
    EXPECT_EQ(p.mParticleState & (ModelParticle::kPartChanged | ModelParticle::kColorChanged), 0u);
}

TEST_F(ModelUnitsTest, TheUnitTakesPositionScaleAndRotationOfTheParticleMatrix) {
    struct Case {
        const char* what;
        Vector4 size;
        Vector4 angles;
        Vector4 scale;
        Quat q;
    } cases[] = {
        {"identity", {1, 1, 1, 0}, {}, {1, 1, 1, 0}, {0, 0, 0, 1}},
        {"scaled rows", {2, 3, 4, 0}, {}, {2, 3, 4, 0}, {0, 0, 0, 1}},
        {"turned about z", {2, 1, 1, 0}, {0, 0, 0.5f, 0}, {2, 1, 1, 0}, axisAngle(0, 0, 1, 0.5)},
        {"turned about x", {1, 1, 1, 0}, {0.75f, 0, 0, 0}, {1, 1, 1, 0}, axisAngle(1, 0, 0, 0.75)},
        {"a half turn", {1, 1, 1, 0}, {3.14159265f, 0, 0, 0}, {1, 1, 1, 0}, axisAngle(1, 0, 0, M_PI)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModelParticle& p = add({1.0f, 2.0f, 3.0f, 0.0f});
        // Both halves get the same value, so the blend between the previous and current half gives
        // it back at any time fraction.
        p.mSize[0] = p.mSize[1] = c.size;
        p.mRotation[0] = p.mRotation[1] = c.angles;
        gen->animate();
        uSynchroModel* unit = unitOf(p);
        ASSERT_NE(unit, nullptr);
        EXPECT_EQ(unit->mPos.x, 1.0f);
        EXPECT_EQ(unit->mPos.y, 2.0f);
        EXPECT_EQ(unit->mPos.z, 3.0f);
        EXPECT_EQ(unit->mPos.w, 0.0f);
        // The scale is the length of each matrix row. Size (2, 1, 1) turned by 0.5 about z has the
        // first row (2 cos 0.5, 2 sin 0.5, 0), about (1.755, 0.959, 0), of length 2; divided by
        // that length it leaves a pure rotation for the quaternion.
        EXPECT_NEAR(unit->mScale.x, c.scale.x, 1e-5f);
        EXPECT_NEAR(unit->mScale.y, c.scale.y, 1e-5f);
        EXPECT_NEAR(unit->mScale.z, c.scale.z, 1e-5f);
        EXPECT_EQ(unit->mScale.w, 0.0f);
        expectSameRotation(unit->mQuat, c.q, c.what);
        gen->freeParticle(&p);
    }
}

// The limit is inclusive: a row exactly epsilon long is still normalised. Below it the short row
// goes into the quaternion as it is, so w is 0.866 with x, y and z at 0, which is not a unit
// quaternion.
TEST_F(ModelUnitsTest, ARowShorterThanEpsilonKeepsItsLengthAndIsNotNormalised) {
    struct Case {
        const char* what;
        f32 z;
        double w;
    } cases[] = {
        // Rows (1, 0, 0), (0, 1, 0), (0, 0, 1e-9): trace 2 + 1e-9, so w = sqrt(trace + 1) / 2.
        {"shorter", 1e-9f, std::sqrt(3.0) / 2.0},
        // Exactly epsilon long: normalised, so the rows are the identity.
        {"epsilon", 1.1920929e-7f, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ModelParticle& p = add();
        p.mSize[0] = p.mSize[1] = {1.0f, 1.0f, c.z, 0.0f};
        gen->animate();
        uSynchroModel* unit = unitOf(p);
        ASSERT_NE(unit, nullptr);
        // The tolerance is relative to the tiny length; a fixed one such as 1e-5 would also accept
        // a scale of 0.
        EXPECT_NEAR(unit->mScale.z, c.z, c.z * 1e-6f);
        EXPECT_NEAR(unit->mQuat.w, c.w, 1e-6);
        EXPECT_EQ(unit->mQuat.x, 0.0f);
        EXPECT_EQ(unit->mQuat.y, 0.0f);
        EXPECT_EQ(unit->mQuat.z, 0.0f);
        gen->freeParticle(&p);
    }
}

TEST_F(ModelUnitsTest, OnlyTheShownPartsBitIsSetAndOnlyWhenThePartChanged) {
    ModelParticle& p = add();
    // The part frame is cut down, not rounded: 2.7 shows part 2. The changed bit need not be set
    // here, as a new particle already carries it.
    p.mPartFrame = 2.7f;
    gen->animate();
    uSynchroModel* unit = unitOf(p);
    ASSERT_NE(unit, nullptr);
    for (u32 part = 0; part < 4; ++part)
        EXPECT_EQ(unit->isPartsVisible(part), part == 2) << part;
    // Parts numbers past the model's primitives are left as they were.
    EXPECT_TRUE(unit->isPartsVisible(4));
    EXPECT_EQ(p.mParticleState & (ModelParticle::kPartChanged | ModelParticle::kColorChanged), 0u);

    // Without the changed bit the bits stay.
    p.mPartFrame = 1.0f;
    gen->animate();
    EXPECT_TRUE(unit->isPartsVisible(2));
    EXPECT_FALSE(unit->isPartsVisible(1));

    // A part frame at or past the primitive count shows none of the first four.
    p.mPartFrame = 4.0f;
    // Part 4 is past the four primitives, so the pass over them turns off bits 0 to 3 and matches
    // none. Bit 4 is not touched and keeps the visible state it started with.
    p.mParticleState |= ModelParticle::kPartChanged;
    gen->animate();
    for (u32 part = 0; part < 4; ++part)
        EXPECT_FALSE(unit->isPartsVisible(part)) << part;
    EXPECT_TRUE(unit->isPartsVisible(4));
}

TEST_F(ModelUnitsTest, AModelOfMorePrimitivesThanPartsBitsStopsAtTheBits) {
    std::vector<u16> parts(600);
    for (u16 i = 0; i < 600; ++i)
        parts[i] = i;
    HandModel large{parts};
    useModel(&large.model);
    ModelParticle& p = add();
    p.mPartFrame = 550.0f;
    // 550 is a valid primitive of this model but lies past the last parts bit, so no bit that
    // exists may be left on.
    p.mPrimitiveIndex = 550;
    gen->animate();
    uSynchroModel* unit = unitOf(p);
    ASSERT_NE(unit, nullptr);
    for (u32 part = 0; part < uBaseModel::kPartsBits; ++part)
        ASSERT_FALSE(unit->isPartsVisible(part)) << part;
    // The large model is local to this body while the generator lives until TearDown, so the
    // particle is freed and the fixture's model put back before it goes.
    gen->freeParticle(&p);
    useModel(&model.model);
}

TEST_F(ModelUnitsTest, TheAlphaGivesTheTransparencyAndScalesTheOwnersFactors) {
    struct Case {
        u32 alpha;
        f32 ownerFactor;
    } cases[] = {{0x00, 1.0f}, {0xFF, 0.5f}, {0x80, 0.5f}};
    // One particle serves all the cases and no changed bit is set between them, so the
    // transparency has to be fed on each animate. Alpha 0 must not end the unit or the particle.
    ModelParticle& p = add();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alpha);
        for (f32& f : owner->mTransparency)
            f = c.ownerFactor;
        p.mColor[0] = p.mColor[1] = (c.alpha << 24) | 0x102030u;
        gen->animate();
        uSynchroModel* unit = unitOf(p);
        ASSERT_NE(unit, nullptr);
        EXPECT_TRUE(unit->isAlive());
        EXPECT_TRUE(isActive(&p));
        const f32 opacity = static_cast<f32>(c.alpha) / 255.0f;
        // Despite its name the field holds opacity: 0xFF gives 1 and 0x80 gives 128 / 255, about
        // 0.502. With an owner factor of 0.5 the view factors are then about 0.251.
        EXPECT_FLOAT_EQ(unit->mTransparency, opacity);
        for (f32 f : unit->mViewFactor)
            EXPECT_FLOAT_EQ(f, c.ownerFactor * opacity);
    }
}

TEST_F(ModelUnitsTest, TheMaterialOfTheShownPrimitiveTakesTheColourOnChange) {
    auto colours = std::make_shared<std::vector<Vector4>>();
    NotingMaterial material(colours);
    nDraw::Material* materials[2] = {nullptr, &material};
    model.model.mpMaterial = materials;
    model.model.mMaterialNum = 2;
    // Only primitive 2 names the noting material; the others name the null entry 0, so a noted
    // colour shows that the right primitive was looked up.
    model.primitives[2].mMaterialNo = 1;

    ModelParticle& p = add();
    // The material is found through mPrimitiveIndex, while the parts bits follow mPartFrame; a
    // test that needs both has to set both.
    p.mPrimitiveIndex = 2;
    // The lowest byte is x, then y, z and alpha at the top: 0x80, 0x40, 0xFF and 0x80.
    p.mColor[0] = p.mColor[1] = 0x80FF4080u;
    p.mScalarA8[0] = p.mScalarA8[1] = 512; // intensity 2.0
    gen->animate();
    ASSERT_EQ(colours->size(), 1u);
    const Vector4 c = colours->back();
    EXPECT_FLOAT_EQ(c.x, 0x80 / 255.0f * 2.0f);
    EXPECT_FLOAT_EQ(c.y, 0x40 / 255.0f * 2.0f);
    EXPECT_FLOAT_EQ(c.z, 2.0f);
    // The fourth component is the intensity alone. Alpha is not multiplied in, which would give
    // 128 / 255 x 2, about 1.004.
    EXPECT_FLOAT_EQ(c.w, 2.0f);

    // Unchanged: nothing pushed; changed colour: pushed again.
    gen->animate();
    EXPECT_EQ(colours->size(), 1u);
    // The bit alone causes the push; the colour value is the same as before.
    p.mParticleState |= ModelParticle::kColorChanged;
    gen->animate();
    EXPECT_EQ(colours->size(), 2u);

    // The intensity between its halves: 256 + ((768 - 256) x 128 >> 8) = 512, so 2.0 again.
    gen->mTimeFraction = 0.5f;
    // The same fraction in 256ths, kept in step with the float by hand.
    gen->mTimeFraction8 = 128;
    p.mScalarA8[p.previousHalf()] = 256;
    p.mScalarA8[p.currentHalf()] = 768;
    p.mParticleState |= ModelParticle::kColorChanged;
    gen->animate();
    ASSERT_EQ(colours->size(), 3u);
    EXPECT_FLOAT_EQ(colours->back().z, 2.0f);
    EXPECT_FLOAT_EQ(colours->back().w, 2.0f);
    // Back to the end of the step, where the blend gives the current half alone.
    gen->mTimeFraction = 1.0f;
    gen->mTimeFraction8 = 256;

    // A unit killed elsewhere: a new one next animate, with part and colour pushed again.
    cUnit* first = p.mpUnit;
    // Set without the changed bit, so part 3 can show only because making a new unit pushes the
    // part again. The fourth colour noted below shows the same for the colour.
    p.mPartFrame = 3.0f;
    first->kill();
    gen->animate();
    uSynchroModel* second = unitOf(p);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_TRUE(second->isAlive());
    EXPECT_TRUE(second->isPartsVisible(3));
    EXPECT_FALSE(second->isPartsVisible(0));
    EXPECT_EQ(colours->size(), 4u);
}

TEST_F(ModelUnitsTest, APrimitiveIndexPastTheModelColoursNoMaterial) {
    auto colours = std::make_shared<std::vector<Vector4>>();
    NotingMaterial material(colours);
    nDraw::Material* materials[2] = {nullptr, &material};
    // Three primitives, with a fourth of the noting material right behind them.
    HandModel shorter{fourParts(), {0, 0, 0, 1}};
    // The count is lowered while the fourth primitive stays in the array. Index 3 would therefore
    // read valid memory that names the noting material, and a lookup without the range check would
    // show up as a noted colour.
    shorter.model.mPrimitiveNum = 3;
    shorter.model.mpMaterial = materials;
    shorter.model.mMaterialNum = 2;
    useModel(&shorter.model);
    ModelParticle& p = add();
    p.mPrimitiveIndex = 3;
    gen->animate();
    ASSERT_NE(unitOf(p), nullptr);
    EXPECT_TRUE(colours->empty());
    gen->freeParticle(&p);
    shorter.model.mpMaterial = nullptr;
    shorter.model.mMaterialNum = 0;
    useModel(&model.model);
}

TEST_F(ModelUnitsTest, TheDrawStateComesFromTheOwnerAndThePartWord) {
    struct Case {
        u32 partWord;
        u16 mode;
    } cases[] = {
        {0, 0x0001},        {1u << 20, 0x0009}, {1u << 21, 0x0201},
        {1u << 24, 0x0005}, {1u << 25, 0x0101}, {(1u << 20) | (1u << 21) | (1u << 24) | (1u << 25), 0x030D},
    };
    // 0x10001 keeps 0x0001, the base of every expected mode. Bit 20 of the part word adds 0x0008,
    // bit 21 0x0200, bit 24 0x0004 and bit 25 0x0100, which together make 0x030D.
    owner->setDrawMode(0x10001u); // only the low 16 bits
    owner->setDrawView(0x2A5u);
    ModelParticle& p = add();
    // The same unit goes through the cases, so the mode has to be built anew each frame: 0x0005 in
    // the fourth case must not keep the 0x0200 of the third.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.partWord);
        put<u32>(B::kPartWord, c.partWord);
        gen->animate();
        uSynchroModel* unit = unitOf(p);
        ASSERT_NE(unit, nullptr);
        EXPECT_EQ(unit->mLink.mDrawMode, c.mode);
        EXPECT_EQ(unit->mLink.mViewMask, 0x2A5u);
    }
}

TEST_F(ModelUnitsTest, ThePriorityBiasIsTheOwnersPlusTheElementsKeptWithinTheLimit) {
    // The two extreme pairs overflow 32 bits: 0x7FFFFFFF twice would wrap to -2 and the negative
    // pair to 2. Only a sum that does not wrap reaches the limit on the right side.
    struct Case {
        s32 ownerBias, blockBias, want;
    } cases[] = {
        {100, 20, 120},
        {0x7FFF0000, 1, 0x7FFF0000},
        {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFF0000},
        {-0x7FFF0000, -1, -0x7FFF0000},
        {-0x7FFFFFFF, -0x7FFFFFFF, -0x7FFF0000},
    };
    ModelParticle& p = add();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        owner->mDrawDepthBias = c.ownerBias;
        put<s32>(B::kDepthBias, c.blockBias);
        gen->animate();
        ASSERT_NE(unitOf(p), nullptr);
        EXPECT_EQ(unitOf(p)->mPriorityBias, c.want);
    }
}

TEST_F(ModelUnitsTest, CullingGroupEightIsNeverDistanceCulled) {
    scope.value()->setCullDist(100.0f, 2);
    owner->mPos = {5.0f, 6.0f, 7.0f, 0.0f};
    struct Case {
        u32 group;
        bool culls;
    } cases[] = {{8, false}, {2, true}, {0, true}};
    ModelParticle& p = add();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group);
        owner->setCullingGroup(c.group);
        gen->animate();
        uSynchroModel* unit = unitOf(p);
        ASSERT_NE(unit, nullptr);
        EXPECT_EQ(unit->mLink.mDistanceTest != 0, c.culls);
        if (c.culls) {
            EXPECT_EQ(unit->mLink.mDistanceLimitSq, scope.value()->mCullDist[c.group].mSquared);
            // The point tested is the owner's position, not the particle's, so the particles of
            // one effect are culled from the same place.
            EXPECT_EQ(unit->mLink.mPosition.x, 5.0f);
            EXPECT_EQ(unit->mLink.mPosition.y, 6.0f);
            EXPECT_EQ(unit->mLink.mPosition.z, 7.0f);
        }
    }
}

TEST_F(ModelUnitsTest, AParticleWithoutAUnitGoesAndAFreedParticleTakesItsUnit) {
    ModelParticle& kept = add();
    ModelParticle& freed = add();
    gen->animate();
    // The pointer is taken before the free, since the particle is not to be read afterwards. The
    // unit can still be read, as it is only marked to be killed.
    cUnit* unit = freed.mpUnit;
    ASSERT_NE(unit, nullptr);
    gen->freeParticle(&freed);
    EXPECT_EQ(unit->getBeFlag(), cUnit::kBeKill);
    EXPECT_TRUE(kept.mpUnit->isAlive());

    // No unit system: no unit, and the particle is freed in that frame.
    kept.mpUnit->kill();
    // With its unit killed the particle would get a new one on the next animate; without a manager
    // none can be made, so the particle goes instead. The pointer is put back straight after the
    // call, before any check.
    sUnit::mpInstance = nullptr;
    gen->animate();
    sUnit::mpInstance = units.get();
    EXPECT_FALSE(isActive(&kept));
    EXPECT_EQ(gen->mpActiveHead, nullptr);
}

} // namespace
} // namespace model_units_test
