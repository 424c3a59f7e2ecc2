// The model kind's direct draws: which particles are drawn (LOD, alpha, fades), what each part
// carries (part, matrix, colour, intensity, keys, light scale, texture offsets), how the camera's
// billboard axes and the eye offset place it, what the model is bound with once per draw, and the
// directional draw's gate and occlusion points.
#include "engine/effect/kinds/model_draw.h"

#include "engine/core/math/vector_math.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/effect/draw/tests/particle_batch_fakes.h"
#include "engine/effect/draw/view_copies.h"
#include "engine/effect/kinds/tests/model_draw_test_support.h"
#include "engine/effect/kinds/tests/prim_model_test_support.h"
#include "engine/effect/particle/billboard_axes.h"
#include "engine/effect/particle/draw_material.h"
#include "engine/effect/resource/effect_anim.h"
#include "engine/render/effect/effect_system.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace model_draw_test {
namespace {

using B = ModelParticleBlock;

// A half turn of the camera about y: its billboard axes are not the identity.
Matrix44 turnedView() {
    // Two axes change sign, which keeps the determinant at 1: a rotation and not a mirror image.
    Matrix44 v = identityMatrix();
    v.m[0][0] = -1.0f;
    v.m[2][2] = -1.0f;
    return v;
}

// A quarter turn of the camera about y: its axes do not commute with a scaled diagonal.
Matrix44 quarterTurnedView() {
    // The half turn is itself diagonal and gives the same product with a scale in either order.
    // Here x and z trade places, so scaling by (1, 2, 3) before or after the turn gives different
    // matrices.
    Matrix44 v = identityMatrix();
    v.m[0][0] = 0.0f;
    v.m[0][2] = -1.0f;
    v.m[2][0] = 1.0f;
    v.m[2][2] = 0.0f;
    return v;
}

// Compares the first rows only, so a caller can pass 3 for the turn and scale and check the
// position in row 3 by itself.
void expectRows(const Matrix44& got, const Matrix44& want, u32 rows, const char* what) {
    for (u32 r = 0; r < rows; ++r)
        for (u32 c = 0; c < 4; ++c)
            EXPECT_NEAR(got.m[r][c], want.m[r][c], 1e-5f) << what << " row " << r << " column " << c;
}

// Sets the scale and nothing else. A test that compares four rows fills in row 3, the position,
// including its last element.
Matrix44 diagonal(f32 x, f32 y, f32 z) {
    Matrix44 m;
    m.m[0][0] = x;
    m.m[1][1] = y;
    m.m[2][2] = z;
    return m;
}

// Draws go through drawModelParticles with a RecordingTarget in place of the default one, so a
// test sees each model set-up in target.begins and each part in target.parts. The batch is a
// recording one too, which tells whether it was begun at all.
class ModelDrawTest : public ModelGeneratorFixture {
protected:
    void SetUp() override {
        // The base set-up comes first, as useModel needs the generator it makes.
        ModelGeneratorFixture::SetUp();
        useModel(&model.model);
    }
    void draw(u32 alpha8 = 256, bool directional = false) {
        drawModelParticles(*gen, view->draw(), alpha8, directional, target);
    }
    // Forgets what was recorded before, so in a loop each case sees its own draw alone. A test
    // that draws more than once has to use this instead of draw.
    void redraw(u32 alpha8 = 256, bool directional = false) {
        target = RecordingTarget();
        batch.clear();
        batch.batchesBegun = 0;
        draw(alpha8, directional);
    }
    // The fade material at kFadeAt, named by the block.
    void useFade(const DrawMaterial& material) {
        // The block names the material by a 16-bit offset and holds a copy of its bytes, so a
        // later change to the material has no effect until this is called again.
        put<u16>(B::kDirectionalFade, static_cast<u16>(kFadeAt));
        std::memcpy(block.data() + kFadeAt, &material, sizeof material);
    }

    HandModel model{fourParts()};
    batch_test::RecordingBatch batch;
    // Optional so that a test can build another view in place. The default has its eye at the
    // origin looking along -z, so a particle at z -10 is 10 away.
    std::optional<batch_test::FixedView> view{std::in_place, identityMatrix(),
                                              batch_test::perspective(1.0f, 1000.0f)};
    RecordingTarget target;
};

TEST_F(ModelDrawTest, WithoutADrawnParticleTheBatchIsBegunAndNothingElseRecorded) {
    struct Case {
        const char* what;
        std::vector<u32> indices;
        sEffect::LODRange range; // table 0: levels 0, 1, 3
    } cases[] = {
        {"no particle", {}, {1000.0f, 2000.0f}},
        {"every particle thinned at level 3", {1, 2, 3, 5}, {0.0f, 0.0f}},
    };
    // Parameters and a light value are supplied so that a set-up would attach something; only then
    // does the check for nothing attached tell that no set-up took place.
    put<u16>(B::kDrawParams, static_cast<u16>(kDrawParamsAt));
    gen->mLightValue = 7;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Empties the active list by hand, so particles of the case before are not drawn again.
        gen->mpActiveHead = gen->mpActiveTail = nullptr;
        for (u32 index : c.indices)
            add({}, index);
        sEffect::spInstance->mLOD[0] = c.range;
        redraw();
        // The batch is begun before any particle is looked at, while the model set-up waits for
        // the first one that survives thinning.
        EXPECT_EQ(batch.batchesBegun, 1u);
        EXPECT_TRUE(target.begins.empty());
        EXPECT_TRUE(target.parts.empty());
        EXPECT_EQ(batch.list.extras().mAttached, 0u);
    }
}

TEST_F(ModelDrawTest, TheLodLevelThinsParticlesByPoolIndex) {
    struct Case {
        const char* what;
        sEffect::LODRange range;
        s32 lod;
        std::vector<u32> drawn;
    } cases[] = {
        {"level 0 draws all", {1000.0f, 2000.0f}, 0, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"level 1: even indices", {0.0f, 1000.0f}, 1, {0, 2, 4, 6}},
        {"level 3: multiples of 4", {0.0f, 0.0f}, 3, {0, 4}},
    };
    // Each x is ten times the pool index, so the index of a drawn part can be read back from its
    // matrix.
    for (u32 i = 0; i < 8; ++i)
        add({10.0f * static_cast<f32>(i), 0.0f, -50.0f, 0.0f});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sEffect::spInstance->mLOD[0] = c.range;
        // Confirms the level before drawing, so a wrong range is not mistaken for wrong thinning.
        // The expected lists keep the indices with index & level = 0: at level 3, index 4 stays
        // and index 6, with 6 & 3 = 2, goes.
        ASSERT_EQ(gen->calcDrawLod(view->draw()), c.lod);
        redraw();
        ASSERT_EQ(target.begins.size(), 1u);
        std::vector<u32> drawn;
        for (const auto& part : target.parts)
            drawn.push_back(static_cast<u32>(part.draw.world.m[3][0] / 10.0f));
        EXPECT_EQ(drawn, c.drawn);
    }
}

TEST_F(ModelDrawTest, ThePartCarriesTheParticleBetweenItsHalves) {
    // The float and the 256ths form of the fraction are set together, because the part mixes float
    // values with integer colours and intensity.
    gen->mTimeFraction = 0.5f;
    gen->mTimeFraction8 = 128;
    ModelParticle& p = add();
    const u32 prev = p.previousHalf();
    const u32 cur = p.currentHalf();
    p.mPos[prev] = {0.0f, 0.0f, -10.0f, 0.0f};
    p.mPos[cur] = {4.0f, 2.0f, -20.0f, 0.0f};
    p.mColor[prev] = 0x80402010u;
    p.mColor[cur] = 0xFF8060A0u;
    p.mScalarA8[prev] = 256;
    p.mScalarA8[cur] = 512;
    p.mSize[prev] = {1.0f, 2.0f, 3.0f, 0.0f};
    p.mSize[cur] = {3.0f, 2.0f, 1.0f, 0.0f};
    p.mScalarB[prev] = 1.0f;
    p.mScalarB[cur] = 2.0f;
    p.mPrimitiveIndex = 3;
    p.mDrawKey[0] = 0x1234u;
    p.mDrawKey[1] = 0x5678u;
    p.mHookValue = 0.75f;
    draw();
    ASSERT_EQ(target.parts.size(), 1u);
    const PrimPartDraw& d = target.parts[0].draw;
    EXPECT_EQ(d.part, 3u);
    // Per channel previous + ((current - previous) x 128 >> 8).
    EXPECT_EQ(d.colour[0], 0x10 + ((0xA0 - 0x10) * 128 >> 8));
    // colour[0] is the low byte: 0x10 + (144 x 128 >> 8) = 0x10 + 0x48 = 0x58. The alpha rounds
    // down: 127 x 128 >> 8 = 63, giving 0xBF.
    EXPECT_EQ(d.colour[1], 0x20 + ((0x60 - 0x20) * 128 >> 8));
    EXPECT_EQ(d.colour[2], 0x40 + ((0x80 - 0x40) * 128 >> 8));
    EXPECT_EQ(d.colour[3], 0x80 + ((0xFF - 0x80) * 128 >> 8));
    // The scalar blends like a colour channel: 256 + (256 x 128 >> 8) = 384.
    EXPECT_EQ(d.intensity, 384u);
    EXPECT_EQ(d.words[0], 0x1234u);
    EXPECT_EQ(d.words[1], 0x5678u);
    EXPECT_FLOAT_EQ(d.lightScale, 0.75f);
    EXPECT_EQ(d.scrollCount, 0u);
    // Size x scale of each half, then halfway: (1, 2, 3) and (6, 4, 2).
    Matrix44 want = diagonal(3.5f, 3.0f, 2.5f);
    // The order matters: blending size and scale apart and multiplying afterwards would give (2,
    // 2, 2) x 1.5 = (3, 3, 3) instead.
    want.m[3][0] = 2.0f;
    want.m[3][1] = 1.0f;
    want.m[3][2] = -15.0f;
    want.m[3][3] = 1.0f;
    expectRows(d.world, want, 4, "world");
}

TEST_F(ModelDrawTest, TheDrawAlphaScalesEveryAlphaAndAnAlphaOfZeroIsSkipped) {
    struct Case {
        u32 alpha8;
        u32 particleAlpha;
        std::vector<u32> alphas; // of the parts drawn
    } cases[] = {
        {0, 0xFF, {}},   {256, 0xFF, {0xFF}}, {128, 0xFF, {0x7F}},
        {256, 0x00, {}}, {1, 0xFF, {}}, // 255 x 1 >> 8
    };
    ModelParticle& p = add({0.0f, 0.0f, -10.0f, 0.0f});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alpha8);
        // The same alpha in both halves, so the blend cannot change it and only the draw's alpha
        // counts: 255 x 128 >> 8 = 127 = 0x7F.
        p.mColor[0] = p.mColor[1] = (c.particleAlpha << 24) | 0x808080u;
        redraw(c.alpha8);
        // The set-up happens whatever the alphas.
        EXPECT_EQ(target.begins.size(), 1u);
        std::vector<u32> alphas;
        for (const auto& part : target.parts)
            alphas.push_back(part.draw.colour[3]);
        // An alpha is tested for 0 after scaling: 0xFF at a draw alpha of 1 gives 255 >> 8 = 0 and
        // is skipped like a clear particle.
        EXPECT_EQ(alphas, c.alphas);
    }
}

TEST_F(ModelDrawTest, AModelWithoutPrimitivesOrNoModelBeginsNothing) {
    HandModel empty{{}};
    add({0.0f, 0.0f, -10.0f, 0.0f});
    // The cast gives both entries the one type that the braced list needs for the loop to compile.
    for (rModel* m : {&empty.model, static_cast<rModel*>(nullptr)}) {
        useModel(m);
        redraw();
        // Unlike a draw without particles, a draw without anything to bind does not even begin the
        // batch.
        EXPECT_EQ(batch.batchesBegun, 0u);
        EXPECT_TRUE(target.begins.empty());
        EXPECT_TRUE(target.parts.empty());
    }
}

TEST_F(ModelDrawTest, ThePrimitiveIndexReachesPastTheFirst256) {
    std::vector<u16> parts(300);
    for (u16 i = 0; i < 300; ++i)
        parts[i] = i;
    HandModel large{parts};
    useModel(&large.model);
    // An index kept in a byte would turn 299 into 43 and 300 into 44, both valid parts; the count
    // and the value below would catch that.
    add({0.0f, 0.0f, -10.0f, 0.0f}).mPrimitiveIndex = 299;
    add({0.0f, 0.0f, -10.0f, 0.0f}).mPrimitiveIndex = 300; // past the last: not drawn
    draw();
    ASSERT_EQ(target.parts.size(), 1u);
    EXPECT_EQ(target.parts[0].draw.part, 299u);
}

TEST_F(ModelDrawTest, TheIntensityIsNeverBelowZero) {
    struct Case {
        s16 from, to;
        // The scalar is signed but the part's intensity is not, so -256 has to be raised to 0
        // before the conversion or it would become a huge value. The last case shows that the
        // fixture's default fraction gives the current half.
        u32 want;
    } cases[] = {{0, 0, 0}, {-256, -256, 0}, {256, 512, 512}};
    ModelParticle& p = add({0.0f, 0.0f, -10.0f, 0.0f});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        p.mScalarA8[p.previousHalf()] = c.from;
        p.mScalarA8[p.currentHalf()] = c.to;
        redraw();
        ASSERT_EQ(target.parts.size(), 1u);
        EXPECT_EQ(target.parts[0].draw.intensity, c.want);
    }
}

TEST_F(ModelDrawTest, TheModelIsBoundWithItsSphereLightGroupBiasAndClip) {
    struct Case {
        const char* what;
        u32 clipMode;
        f32 clipA, clipB;
        s32 ownerBias, blockBias;
        ModelClipRecord clip;
        s32 bias;
    } cases[] = {
        {"mode 0 clips nothing", 0, 5.0f, 3.0f, 10, 20, {0, 0.0f, 0.0f}, 30},
        {"far never before near", 1, 5.0f, 3.0f, 0, 0, {1, 5.0f, 5.0f}, 0},
        {"near and far as given", 1, 2.0f, 9.0f, 0, 0, {1, 2.0f, 9.0f}, 0},
        {"only the low four bits", 0x31, 2.0f, 9.0f, 0, 0, {1, 2.0f, 9.0f}, 0},
        {"bias above the limit", 0, 0.0f, 0.0f, 0x7FFF0000, 0x10, {0, 0.0f, 0.0f}, 0x7FFF0000},
        {"bias that would wrap", 0, 0.0f, 0.0f, 0x7FFFFFFF, 0x7FFFFFFF, {0, 0.0f, 0.0f}, 0x7FFF0000},
        {"bias below the limit", 0, 0.0f, 0.0f, -0x7FFFFFFF, -0x10, {0, 0.0f, 0.0f}, -0x7FFF0000},
    };
    // Away from the origin, so the sphere's centre checked below is not zero by default.
    owner->mPos = {1.0f, 2.0f, 3.0f, 0.0f};
    put<u32>(B::kLightGroup, 0x55u);
    put<f32>(B::kBoundRadius, 12.5f);
    add({0.0f, 0.0f, -10.0f, 0.0f});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only bits 0 to 3 choose the mode: 0x31 & 0xF = 1. With mode 0 both distances are
        // recorded as 0 even though the block holds 5 and 3.
        put<u32>(B::kClipMode, c.clipMode);
        put<f32>(B::kClipA, c.clipA);
        // In the case of 5 and 3 the far distance is raised to the near one, giving 5 and 5, so
        // far does not come before near.
        put<f32>(B::kClipB, c.clipB);
        // The two biases are added, 10 + 20 = 30, and the sum is held within plus and minus
        // 0x7FFF0000. Two values of 0x7FFFFFFF do not fit 32 signed bits, so the sum has to be
        // made in a way that reaches the limit and does not wrap.
        put<s32>(B::kDepthBias, c.blockBias);
        owner->mDrawDepthBias = c.ownerBias;
        redraw();
        ASSERT_EQ(target.begins.size(), 1u);
        const RecordingTarget::Begin& b = target.begins[0];
        EXPECT_EQ(b.model, &model.model);
        // The centre is asked of the generator, since the sphere follows its slot position and not
        // that of a particle.
        const Vector4 at = gen->slotPosition();
        EXPECT_EQ(b.sphere[0], at.x);
        EXPECT_EQ(b.sphere[1], at.y);
        EXPECT_EQ(b.sphere[2], at.z);
        EXPECT_EQ(b.sphere[3], 12.5f);
        EXPECT_EQ(b.lightGroup, 0x55u);
        EXPECT_EQ(b.depthBias, c.bias);
        EXPECT_EQ(b.clip.mMode, c.clip.mMode);
        EXPECT_EQ(b.clip.mNear, c.clip.mNear);
        EXPECT_EQ(b.clip.mFar, c.clip.mFar);
    }
}

TEST_F(ModelDrawTest, TheDrawParametersAndLightRecordAreBoundBeforeTheModel) {
    add({0.0f, 0.0f, -10.0f, 0.0f});
    draw();
    ASSERT_EQ(target.begins.size(), 1u);
    // With no parameter offset and no light value in the element, both bindings stay null.
    EXPECT_EQ(target.begins[0].drawParams, nullptr);
    EXPECT_EQ(target.begins[0].position, nullptr);

    put<u16>(B::kDrawParams, static_cast<u16>(kDrawParamsAt));
    gen->mLightValue = 0xABCDu;
    owner->mPos = {1.0f, 2.0f, 3.0f, 0.0f};
    redraw();
    ASSERT_EQ(target.begins.size(), 1u);
    EXPECT_NE(target.begins[0].drawParams, nullptr);
    const f32* light = target.begins[0].position;
    ASSERT_NE(light, nullptr);
    const Vector4 at = gen->slotPosition();
    EXPECT_EQ(light[0], at.x);
    EXPECT_EQ(light[1], at.y);
    EXPECT_EQ(light[2], at.z);
    u32 word;
    // The fourth element of the light record holds an integer's bits, not a float, so it is copied
    // out as bits before the comparison.
    std::memcpy(&word, &light[3], 4);
    EXPECT_EQ(word, 0xABCDu);
}

TEST_F(ModelDrawTest, WithoutAnOwnerTheBiasIsTheElementsAlone) {
    put<s32>(B::kDepthBias, -7);
    // Taken away for this one call and put back before the ASSERT, which could otherwise leave the
    // test while the generator still has no owner.
    gen->mpOwner = nullptr;
    setupModelBatchFor(*gen, view->draw(), batch.list, target);
    gen->mpOwner = owner.get();
    ASSERT_EQ(target.begins.size(), 1u);
    // The negative bias comes through unchanged: a missing owner counts as 0 in the sum.
    EXPECT_EQ(target.begins[0].depthBias, -7);
}

TEST_F(ModelDrawTest, TheDefaultTargetBindsTheModelToTheBatch) {
    // Without a view or a batch there is nothing to bind.
    gen->setupModelBatch(nullptr, &batch.list);
    EXPECT_EQ(batch.list.geometrySource(), nullptr);
    gen->setupModelBatch(view->draw(), nullptr);

    owner->mDrawDepthBias = 40;
    put<s32>(B::kDepthBias, 2);
    batch.list.beginBatch(view->draw(), 16, 0);
    // No target is passed here, so the model goes to the real batch list, which is why
    // geometrySource and depthBias can be read from it. The bias is again a sum: 40 + 2 = 42.
    gen->setupModelBatch(view->draw(), &batch.list);
    EXPECT_EQ(batch.list.geometrySource(), &model.model);
    EXPECT_EQ(batch.list.depthBias(), 42);
}

TEST_F(ModelDrawTest, TheBillboardAxesTurnTheModelInTheOrderTheBlockAsks) {
    // Has to match the size given to the particle below, as it is the expected matrix before any
    // turn.
    const Matrix44 m = diagonal(1.0f, 2.0f, 3.0f);
    struct Case {
        const char* what;
        Matrix44 viewMatrix;
        u32 mode;
        u32 partBits;
        bool axesFirst;
    } cases[] = {
        {"mode 0 ignores bits 29 and 30", turnedView(), 0, B::kBillboardFirst | B::kPerParticleFacing, false},
        {"model then axes", turnedView(), BillboardAxisMode::kLockUpY, 0, false},
        {"axes first", turnedView(), BillboardAxisMode::kLockUpY, B::kBillboardFirst, true},
        {"model then axes, quarter turn", quarterTurnedView(), BillboardAxisMode::kLockUpY, 0, false},
        {"axes first, quarter turn", quarterTurnedView(), BillboardAxisMode::kLockUpY, B::kBillboardFirst,
         true},
        {"mode 1 is not mode 0", quarterTurnedView(), 1, B::kBillboardFirst, true},
    };
    ModelParticle& p = add({0.0f, 0.0f, 10.0f, 0.0f});
    p.mSize[0] = p.mSize[1] = {1.0f, 2.0f, 3.0f, 0.0f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Replaces the fixture's view, since the axes depend on the camera.
        view.emplace(c.viewMatrix, batch_test::perspective(1.0f, 1000.0f));
        Matrix44 axes;
        // The expected axes are rebuilt with the engine's own steps, the inverse view first and
        // then the mode, so the test checks the order of the product and not the axes themselves.
        copyInverseViewMatrix(axes, *view->draw());
        buildBillboardAxes(axes, c.mode);
        const Matrix44 rows = c.mode == 0 ? m : c.axesFirst ? multiply(axes, m) : multiply(m, axes);
        // The axis mode sits in this word from bit 8 up.
        put<u32>(B::kOrientation, (6u << 4) | (c.mode << 8));
        put<u32>(B::kPartWord, c.partBits);
        redraw();
        ASSERT_EQ(target.parts.size(), 1u);
        // Three rows only: the turn must not touch the position, whose z of 10 is checked on its
        // own.
        expectRows(target.parts[0].draw.world, rows, 3, c.what);
        EXPECT_EQ(target.parts[0].draw.world.m[3][2], 10.0f);
    }
}

TEST_F(ModelDrawTest, PerParticleFacingStartsFromTheAxesOfTheParticleBefore) {
    constexpr u32 kMode = BillboardAxisMode::kFaceAway;
    put<u32>(B::kOrientation, (6u << 4) | (kMode << 8));
    put<u32>(B::kPartWord, B::kPerParticleFacing);
    const Vector4 first{10.0f, 0.0f, 0.0f, 0.0f};
    // The order of adding is the order of drawing, and the test depends on it, since the second
    // particle takes over the axes the first one left.
    add(first);
    // At the eye: no direction to face, so the axes it enters with stay.
    add({0.0f, 0.0f, 0.0f, 0.0f});
    draw();
    ASSERT_EQ(target.parts.size(), 2u);

    Matrix44 axes;
    copyInverseViewMatrix(axes, *view->draw());
    // Read before the next call, which overwrites axes; the up direction must be the camera's and
    // not that of the finished billboard axes.
    Vector4 up = matrixRow(axes, 1);
    buildBillboardAxes(axes, kMode);
    buildBillboardAxesToward(axes, first, Vector3{up.x, up.y, up.z, 0.0f}, kMode);
    expectRows(target.parts[0].draw.world, axes, 3, "first");
    expectRows(target.parts[1].draw.world, axes, 3, "second, from the first's axes");
    // The camera's own axes would have been the identity.
    EXPECT_GT(std::fabs(axes.m[2][0]), 0.5f);
}

TEST_F(ModelDrawTest, TheEyeOffsetMovesThePartAlongTheViewRay) {
    struct Case {
        const char* what;
        bool on;
        f32 distance;
        f32 worldScale;
        Vector4 at;
        Vector4 want;
    } cases[] = {
        {"away from the eye", true, 2.0f, 1.0f, {0.0f, 0.0f, -10.0f, 0.0f}, {0.0f, 0.0f, -12.0f, 1.0f}},
        {"toward the eye", true, -2.0f, 1.0f, {0.0f, 0.0f, -10.0f, 0.0f}, {0.0f, 0.0f, -8.0f, 1.0f}},
        {"by the generator scale", true, 2.0f, 3.0f, {6.0f, 0.0f, -8.0f, 0.0f}, {9.6f, 0.0f, -12.8f, 1.0f}},
        {"distance 0", true, 0.0f, 1.0f, {0.0f, 0.0f, -10.0f, 0.0f}, {0.0f, 0.0f, -10.0f, 1.0f}},
        {"bit clear", false, 2.0f, 1.0f, {0.0f, 0.0f, -10.0f, 0.0f}, {0.0f, 0.0f, -10.0f, 1.0f}},
        {"at the eye", true, 2.0f, 1.0f, {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}},
        {"epsilon from the eye still has a direction",
         true,
         2.0f,
         1.0f,
         {0.0f, 0.0f, -1.1920929e-7f, 0.0f},
         {0.0f, 0.0f, -2.0f, 1.0f}},
    };
    ModelParticle& p = add();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both halves, so the blended position is the case's own at any fraction.
        p.mPos[0] = p.mPos[1] = c.at;
        gen->mWorldScale = c.worldScale;
        put<u32>(B::kPartWord, c.on ? B::kEyeOffsetOn : 0u);
        // The distance is scaled by the generator: at (6, 0, -8) the ray is (0.6, 0, -0.8) and the
        // move 2 x 3 = 6, which ends at (9.6, 0, -12.8). A negative distance moves the part toward
        // the eye.
        put<f32>(B::kEyeOffset, c.distance);
        redraw();
        ASSERT_EQ(target.parts.size(), 1u);
        const Matrix44& w = target.parts[0].draw.world;
        EXPECT_NEAR(w.m[3][0], c.want.x, 1e-5f);
        EXPECT_NEAR(w.m[3][1], c.want.y, 1e-5f);
        EXPECT_NEAR(w.m[3][2], c.want.z, 1e-5f);
        EXPECT_NEAR(w.m[3][3], c.want.w, 1e-5f);
    }
}

TEST_F(ModelDrawTest, TheFirstParticleChoosesWhetherOffsetsAreBuilt) {
    // The second particle scrolls but the first does not: no particle gets offsets.
    add({0.0f, 0.0f, -10.0f, 0.0f});
    ModelParticle& scrolling = add({0.0f, 0.0f, -10.0f, 0.0f});
    // Set before primaryScroll is called, because that finds the scroll data through this offset.
    scrolling.mPrimaryScrollOffset = static_cast<u16>(kScrollAreaAt);
    scrolling.primaryScroll()->mUv[0][0] = scrolling.primaryScroll()->mUv[1][0] = 0.25f;
    draw();
    ASSERT_EQ(target.parts.size(), 2u);
    // The second particle's own scroll is ignored: the choice is made once for the draw, from the
    // particle at the head of the list.
    EXPECT_EQ(target.parts[1].draw.scrollCount, 0u);

    // The other way round: the first scrolls, so the second's (empty) offsets are built too.
    gen->mpActiveHead = gen->mpActiveTail = nullptr;
    nextIndex = 0;
    ModelParticle& lead = add({0.0f, 0.0f, -10.0f, 0.0f});
    lead.mPrimaryScrollOffset = static_cast<u16>(kScrollAreaAt);
    lead.primaryScroll()->mUv[0][0] = lead.primaryScroll()->mUv[1][0] = 0.25f;
    add({0.0f, 0.0f, -10.0f, 0.0f});
    redraw();
    ASSERT_EQ(target.parts.size(), 2u);
    // One pair, as the scroll lies on layer 0 and no later layer is used.
    EXPECT_EQ(target.parts[0].draw.scrollCount, 1u);
    EXPECT_FLOAT_EQ(target.parts[0].draw.scroll[0][0], 0.25f);
    EXPECT_EQ(target.parts[1].draw.scrollCount, 0u);
}

TEST_F(ModelDrawTest, TheBatchTakesTheFirstThreeOffsetPairs) {
    // The primary scroll turned onto layer 3, its entry onto layer 0: four layers of offsets.
    ModelParticle& p = add({0.0f, 0.0f, -10.0f, 0.0f});
    p.mPrimaryScrollOffset = static_cast<u16>(kScrollAreaAt);
    // With this bit the primary scroll shows its current half as it is, so writing that one half
    // is enough.
    p.mParticleState |= ModelParticle::kScrollStepTrack;
    p.primaryScroll()->mUv[p.currentHalf()][0] = 0.5f;
    // The low two bits count the entries and the next two hold the arrangement. Here one entry and
    // arrangement 3 put the primary on layer 3 and the entry on layer (3 + 1) & 3 = 0.
    p.mScrollWord = 1 | (3 << 2);
    // Placed 32 bytes behind the primary scroll, so the two do not share memory.
    p.mScrollEntriesOffset = static_cast<u16>(kScrollAreaAt + 32);
    ModelScrollEntry* e = p.scrollEntry(0);
    ASSERT_NE(e, nullptr);
    e->mOffset[p.currentHalf()][0] = 0.25f;
    e->mOffset[p.currentHalf()][1] = 0.125f;
    ModelUvOffsets uv;
    buildModelUvOffsets(p, uv, nullptr, 1.0f);
    // The builder itself returns four layers; the cut to three happens later, in the draw.
    ASSERT_EQ(uv.mCount, 4u);
    draw();
    ASSERT_EQ(target.parts.size(), 1u);
    const PrimPartDraw& d = target.parts[0].draw;
    EXPECT_EQ(d.scrollCount, 3u);
    // The primary's 0.5 on layer 3 is the pair that gets lost. Layers 1 and 2 carry zeros but
    // still count, because the pairs are stored by layer.
    const f32 want[3][2] = {{0.25f, 0.125f}, {0.0f, 0.0f}, {0.0f, 0.0f}};
    for (u32 k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(d.scroll[k][0], want[k][0]) << k;
        EXPECT_FLOAT_EQ(d.scroll[k][1], want[k][1]) << k;
    }
}

// Checks the offset builder by itself, without a view or a batch. The animation is loaded from
// bytes made in memory and supplies the cell positions that the pattern cases need.
class ModelUvOffsetsTest : public ModelGeneratorFixture {
protected:
    void SetUp() override {
        ModelGeneratorFixture::SetUp();
        const std::vector<u8> bytes = prim_model_test::primModelCells().bytes;
        // The stream takes a pointer to writable bytes, hence the cast, though it is opened for
        // reading only. The bytes must stay alive until load has returned.
        DvMemoryStream stream(const_cast<u8*>(bytes.data()), static_cast<u32>(bytes.size()),
                              DvMemoryStream::kModeReadable);
        ASSERT_TRUE(anim.load(&stream));
    }
    rEffectAnim anim;
};

TEST_F(ModelUvOffsetsTest, PatternAndScrollOffsetsLandOnTheirLayers) {
    // Cell 1 lies (0.5, 0.25) from cell 0.
    const f32 du = prim_model_test::kPrimTestCells[1][0] - prim_model_test::kPrimTestCells[0][0];
    const f32 dv = prim_model_test::kPrimTestCells[1][1] - prim_model_test::kPrimTestCells[0][1];
    struct Entry {
        f32 a[2], b[2]; // [half]
    };
    struct Case {
        const char* what;
        // Bit n puts the pattern on layer n, so 0x5 means layers 0 and 2.
        u8 layerMask;
        bool primary;
        bool stepped;
        u8 scrollWord; // entries, arrangement
        std::vector<Entry> entries;
        f32 want[4][2];
        // The highest layer used plus one, not the number of layers with an offset: a pattern on
        // layer 3 alone gives 4, with zeros before it.
        u32 count;
        bool withoutAnim = false;
    } cases[] = {
        {"no source", 0, false, false, 0, {}, {}, 0},
        {"pattern on layers 0 and 2", 0x5, false, false, 0, {}, {{du, dv}, {0, 0}, {du, dv}, {0, 0}}, 3},
        {"pattern on layer 3", 0x8, false, false, 0, {}, {{0, 0}, {0, 0}, {0, 0}, {du, dv}}, 4},
        {"a layer mask without an animation", 0x1, false, false, 0, {}, {}, 0, true},
        {"primary between its halves", 0, true, false, 0, {}, {{0.2f, 0.05f}}, 1},
        {"primary stepped shows its current half", 0, true, true, 0, {}, {{0.3f, 0.1f}}, 1},
        {"primary plus the pattern", 0x1, true, true, 0, {}, {{du + 0.3f, dv + 0.1f}}, 1},
        {"two entries on layers 1 and 2",
         0,
         true,
         true,
         2,
         {{{0.1f, 0.3f}, {-0.2f, -0.4f}}, {{0.5f, 0.5f}, {0.6f, 0.6f}}},
         {{0.3f, 0.1f}, {0.2f, -0.3f}, {0.5f, 0.6f}, {0, 0}},
         3},
        {"arrangement 1 turns the layers",
         0,
         true,
         true,
         1 | (1 << 2),
         {{{0.1f, 0.3f}, {0.0f, 0.0f}}},
         {{0, 0}, {0.3f, 0.1f}, {0.2f, 0.0f}, {0, 0}},
         3},
        {"arrangement 3 wraps to layer 0",
         0,
         true,
         true,
         1 | (3 << 2),
         {{{0.1f, 0.3f}, {0.0f, 0.0f}}},
         {{0.2f, 0.0f}, {0, 0}, {0, 0}, {0.3f, 0.1f}},
         4},
    };
    // Halfway, so the primary without the step bit gives (0.1 + 0.3) / 2 = 0.2 and (0 + 0.1) / 2 =
    // 0.05. Entries are blended even when the primary is stepped: 0.1 and 0.3 give 0.2.
    gen->mTimeFraction = 0.5f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gen->mpActiveHead = gen->mpActiveTail = nullptr;
        nextIndex = 0;
        ModelParticle& p = add();
        const u32 prev = p.previousHalf();
        const u32 cur = p.currentHalf();
        p.mLayerMask = c.layerMask;
        p.mPattern.mFrameCount = 2;
        // Frame 1 in both halves picks cell 1 at any fraction, so the pattern adds exactly du and
        // dv.
        p.mPatternFrame[0] = p.mPatternFrame[1] = 1.0f;
        if (c.primary) {
            p.mPrimaryScrollOffset = static_cast<u16>(kScrollAreaAt);
            cParticleGenerator::TexScroll* s = p.primaryScroll();
            s->mUv[prev][0] = 0.1f;
            s->mUv[prev][1] = 0.0f;
            s->mUv[cur][0] = 0.3f;
            s->mUv[cur][1] = 0.1f;
        }
        if (c.stepped)
            p.mParticleState |= ModelParticle::kScrollStepTrack;
        p.mScrollWord = c.scrollWord;
        // Set only when the case has entries, and before scrollEntry is called, which needs it to
        // find them.
        if (!c.entries.empty())
            p.mScrollEntriesOffset = static_cast<u16>(kScrollAreaAt + 32);
        for (size_t i = 0; i < c.entries.size(); ++i) {
            ModelScrollEntry* e = p.scrollEntry(static_cast<u32>(i));
            ASSERT_NE(e, nullptr);
            // Entry halves: a[0] previous, a[1] current; the pair is (A, B) = (u, v).
            e->mOffset[prev][0] = c.entries[i].a[0];
            e->mOffset[cur][0] = c.entries[i].a[1];
            e->mOffset[prev][1] = c.entries[i].b[0];
            e->mOffset[cur][1] = c.entries[i].b[1];
        }
        ModelUvOffsets out;
        // The animation is passed only when the pattern should count. In the case without one the
        // mask is still set and the builder has to ignore it.
        buildModelUvOffsets(p, out, c.layerMask != 0 && !c.withoutAnim ? &anim : nullptr, 0.5f);
        EXPECT_EQ(out.mCount, c.count);
        // Checks the four layers whatever the count, so those past it must be 0 and not left
        // unset.
        for (u32 layer = 0; layer < 4; ++layer) {
            EXPECT_NEAR(out.mOffset[layer][0], c.want[layer][0], 1e-6f) << "layer " << layer;
            EXPECT_NEAR(out.mOffset[layer][1], c.want[layer][1], 1e-6f) << "layer " << layer;
        }
    }
}

TEST_F(ModelUvOffsetsTest, SumsBeyondOneAreFoldedBack) {
    ModelParticle& p = add();
    p.mPrimaryScrollOffset = static_cast<u16>(kScrollAreaAt);
    p.mParticleState |= ModelParticle::kScrollStepTrack;
    // Sums outside -1 to 1 come back by 2: 1.75 - 2 = -0.25 and -1.25 + 2 = 0.75. A whole number
    // does not move a repeating texture.
    p.primaryScroll()->mUv[p.currentHalf()][0] = 1.75f;
    p.primaryScroll()->mUv[p.currentHalf()][1] = -1.25f;
    ModelUvOffsets out;
    buildModelUvOffsets(p, out, nullptr, 1.0f);
    EXPECT_EQ(out.mCount, 1u);
    EXPECT_FLOAT_EQ(out.mOffset[0][0], -0.25f);
    EXPECT_FLOAT_EQ(out.mOffset[0][1], 0.75f);
}

// ---- the directional draw ----

DrawMaterial distanceFade(f32 nearZero, f32 nearFull, f32 farFull, f32 farZero) {
    // Makes a material whose factor climbs from 0 at nearZero to 1 at nearFull, holds to farFull
    // and falls back to 0 at farZero. It sets the distance fade bit alone; tests add further bits
    // to mFlags.
    DrawMaterial m;
    m.mFlags = kDrawMaterialDistanceFade;
    m.mNearZeroDistance = nearZero;
    m.mNearFullDistance = nearFull;
    m.mFarFullDistance = farFull;
    m.mFarZeroDistance = farZero;
    return m;
}

TEST_F(ModelDrawTest, AnOcclusionMaterialWithoutOcclusionDrawingRecordsNothingAtAll) {
    DrawMaterial material;
    material.mFlags = kDrawMaterialOcclusionPoint;
    material.mOcclusionRadius = 3.0f;
    useFade(material);
    add({1.0f, 2.0f, -10.0f, 0.0f});
    // The switch lives in the shared effect system, so each test that depends on it sets it for
    // itself.
    sEffect::spInstance->setOcclusionParticleDraw(false);
    redraw(256, true);
    // The gate comes before the batch is begun, which sets this case apart from a draw that merely
    // has no visible particle.
    EXPECT_EQ(batch.batchesBegun, 0u);
    EXPECT_TRUE(target.begins.empty());
    EXPECT_TRUE(target.parts.empty());
    EXPECT_EQ(batch.list.extras().mAttached, 0u);
}

TEST_F(ModelDrawTest, OnlyTheDirectionalDrawIsGatedByItsFadeMaterial) {
    DrawMaterial material;
    material.mFlags = kDrawMaterialOcclusionPoint;
    useFade(material);
    sEffect::spInstance->setOcclusionParticleDraw(false);
    // Clear, so the set-up is all that is recorded.
    add({0.0f, 0.0f, -10.0f, 0.0f}).mColor[0] = 0x00FFFFFFu;
    active()[0]->mColor[1] = 0x00FFFFFFu;
    // The plain draw runs with the same material in the block and still sets up the batch, so the
    // occlusion gate belongs to the directional draw alone.
    gen->drawModels(view->draw(), 256);
    EXPECT_EQ(batch.batchesBegun, 1u);
    EXPECT_EQ(batch.list.geometrySource(), &model.model);
    // Reset between the two draws, so the 0 below speaks for the directional one only.
    batch.batchesBegun = 0;
    gen->drawModelsDirectional(view->draw(), 256);
    EXPECT_EQ(batch.batchesBegun, 0u);
}

TEST_F(ModelDrawTest, EachDrawnParticleBindsItsOwnOcclusionPointBeforeItsPart) {
    DrawMaterial material;
    material.mFlags = kDrawMaterialOcclusionPoint;
    material.mOcclusionRadius = 3.0f;
    useFade(material);
    sEffect::spInstance->setOcclusionParticleDraw(true);
    add({1.0f, 2.0f, -10.0f, 0.0f});
    ModelParticle& clear = add({4.0f, 5.0f, -20.0f, 0.0f});
    clear.mColor[0] = clear.mColor[1] = 0x00FFFFFFu; // skipped: no point for it
    add({7.0f, 8.0f, -30.0f, 0.0f});
    redraw(256, true);
    ASSERT_EQ(target.parts.size(), 2u);
    const f32 want[2][4] = {{1.0f, 2.0f, -10.0f, 3.0f}, {7.0f, 8.0f, -30.0f, 3.0f}};
    for (u32 i = 0; i < 2; ++i) {
        // Centre and radius as four floats: the particle's position, then the material's 3.0.
        // Matching each part with its own particle shows that the skipped one in the middle
        // shifted nothing.
        const f32* point = target.parts[i].occlusion;
        ASSERT_NE(point, nullptr) << i;
        for (u32 k = 0; k < 4; ++k)
            EXPECT_EQ(point[k], want[i][k]) << i << " " << k;
    }
    // Each part needs storage of its own; with a shared record the second particle would overwrite
    // the point the first part still refers to.
    EXPECT_NE(target.parts[0].occlusion, target.parts[1].occlusion);

    // Without the bit no point is bound.
    material.mFlags = 0;
    // Written again because the block holds a copy, which the change of flags above did not reach.
    useFade(material);
    redraw(256, true);
    ASSERT_EQ(target.parts.size(), 2u);
    EXPECT_EQ(target.parts[0].occlusion, nullptr);
}

TEST_F(ModelDrawTest, TheDirectionalFadeIsTheGeneratorsUnlessParticlesHaveExtraPoints) {
    // The generator 150 from the eye fades to half; the particle, 10 from it, would not fade.
    owner->mPos = {0.0f, 0.0f, -150.0f, 0.0f};
    // With 150 between 100 and 200 the generator's factor is 0.5, and 255 x 128 >> 8 = 127 = 0x7F.
    // By the particle's own distance the alpha would be 0xFF, so the result tells which distance
    // was used.
    add({0.0f, 0.0f, -10.0f, 0.0f});
    struct Case {
        const char* what;
        u32 extraFlags;
        DrawMaterial material;
        std::vector<u32> alphas;
    } cases[] = {
        {"fade of the whole draw", 0, distanceFade(0.0f, 1.0f, 100.0f, 200.0f), {0x7F}},
        {"per particle without extra points: the whole draw's",
         kDrawMaterialPerParticleFade,
         distanceFade(0.0f, 1.0f, 100.0f, 200.0f),
         {0x7F}},
        {"generator beyond the far end", 0, distanceFade(0.0f, 1.0f, 100.0f, 140.0f), {}},
        {"no fade bits", 0, DrawMaterial{}, {0xFF}},
    };
    // Not const, since the extra flags are added to the case's material before it goes into the
    // block.
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.material.mFlags |= c.extraFlags;
        useFade(c.material);
        redraw(256, true);
        EXPECT_EQ(batch.batchesBegun, 1u);
        // A fade of 0 for the whole draw still sets the batch up.
        EXPECT_EQ(target.begins.size(), 1u);
        std::vector<u32> alphas;
        for (const auto& part : target.parts)
            alphas.push_back(part.draw.colour[3]);
        EXPECT_EQ(alphas, c.alphas);
    }
}

TEST_F(ModelDrawTest, WithExtraPointsEachParticleFadesByItsOwnDistance) {
    // Each particle's extra point block, 48 bytes by pool index, in a buffer of the generator.
    alignas(16) static u8 points[4 * 48];
    std::memset(points, 0, sizeof points);
    gen->mpBuffer = points;
    gen->mBufferSize = sizeof points;
    gen->mExtraPointOffset = 0;
    // A size other than 0 is what gives the particles extra points; together with the per-particle
    // bit it switches the fade to their own distances.
    gen->mExtraPointSize = 48;
    // The generator's own factor is 0.5, so the case without the bit gives 0x7F three times, even
    // for the particle at 250 that the other case skips.
    owner->mPos = {0.0f, 0.0f, -150.0f, 0.0f};
    add({0.0f, 0.0f, -10.0f, 0.0f});  // factor 1
    add({0.0f, 0.0f, -150.0f, 0.0f}); // factor 0.5
    add({0.0f, 0.0f, -250.0f, 0.0f}); // beyond the far end: skipped
    struct Case {
        const char* what;
        u32 extraFlags;
        std::vector<u32> alphas;
    } cases[] = {
        {"per particle", kDrawMaterialPerParticleFade, {0xFF, 0x7F}},
        // Extra points alone do not make the fade per particle: all fade as the generator.
        {"without the bit", 0, {0x7F, 0x7F, 0x7F}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DrawMaterial material = distanceFade(0.0f, 1.0f, 100.0f, 200.0f);
        material.mFlags |= c.extraFlags;
        useFade(material);
        redraw(256, true);
        std::vector<u32> alphas;
        for (const auto& part : target.parts)
            alphas.push_back(part.draw.colour[3]);
        EXPECT_EQ(alphas, c.alphas);
    }
    // The buffer belongs to the test, so the generator must let go of it before the fixture is
    // torn down.
    gen->mpBuffer = nullptr;
    gen->mBufferSize = 0;
    gen->mExtraPointSize = 0;
}

} // namespace
} // namespace model_draw_test
