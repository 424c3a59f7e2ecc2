/*
 * Checks what a model unit leaves in a draw context when it sets its parameters or draws: the
 * skinning switches, the matrix palette, the morph and joint-zero blocks, the update streams and
 * the recorded draws. The fixture supplies a parameter source, materials and a scene that holds
 * palette memory. A test builds a unit from a joint table or a loaded model file, gets a context
 * from frameContext, draws into it and reads back parameters, blocks or keys. Contexts share the
 * source's arenas and frameContext rewinds them, so results must be read before the next context
 * is made.
 */
#include "engine/model/model_unit.h"

#include "engine/model/base/tests/material_file_fixture.h"
#include "engine/model/base/tests/model_file_fixture.h"

#include "engine/render/tests/draw_test_source.h"
#include "engine/render/tests/gpu_object_fixture.h"

#include "engine/app/unit/camera_hooks.h"
#include "engine/core/math/vector_math.h"
#include "engine/model/base/model_resource.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/material/material.h"
#include "engine/render/material/material_resource.h"
#include "engine/render/scene_system/scene_system.h"
#include "engine/render/shader/shader_params.h"
#include "tests/fixtures/model/joint_table_builder.h"
#include "tests/fixtures/model/mod_file_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace P = ModelParam;
using model_fixtures::JointTableBuilder;
using model_fixtures::ModBounds;
using model_fixtures::ModFileBuilder;
using model_fixtures::ModJoint;

namespace {

constexpr u32 kSkinPaletteAddressing = 512; // the palette binding's addressing block
constexpr u32 kSkinPalettePointer = 513;    // the bound slot's matrices
// The joint limit the fixture gives the render system, inclusive: 60 joints still get a skinning
// variant and 61 do not. It lies above 32, the last count of the small variant, so both variants
// can be reached under it.
constexpr u32 kSkinLimit = 60;
// Far plane of the projection and also the clip distance handed to the context. One test uses it
// as a motion blur distance too, so that a model 10 units away is never refused for being too far.
constexpr f32 kSkinFar = 100000.0f;
// The pass of the model tag: lit, no shadows.
constexpr u16 kSkinPass = 1u << 0;
constexpr u32 kSkinLightGroupBlock = 517; // the scene's lights write it

// A right-handed perspective with a 90-degree field of view (row vectors, clip z 0..1).
Matrix44 skinPerspective() {
    // The near plane is at 1. With f the far distance, a point at z = -1 gets clip z (-f + f) / (1
    // - f) = 0, and one at z = -f gets (-f * f + f) / (1 - f) = f, which divided by w = f is 1.
    // The aspect of the viewport is left out, so x and y have the same scale.
    Matrix44 p;
    p.m[0][0] = 1.0f;
    p.m[1][1] = 1.0f;
    p.m[2][2] = kSkinFar / (1.0f - kSkinFar);
    p.m[2][3] = -1.0f;
    p.m[3][2] = kSkinFar / (1.0f - kSkinFar);
    return p;
}

// Builds a matrix from rows as they are written in the tests, translation in the fourth row.
// Neither count is checked, so a caller may pass at most four rows of at most four values.
Matrix44 skinRows(std::initializer_list<std::initializer_list<f32>> values) {
    Matrix44 m;
    u32 r = 0;
    for (const auto& row : values) {
        u32 c = 0;
        for (f32 v : row)
            m.m[r][c++] = v;
        ++r;
    }
    return m;
}

// Palette entry of one joint by hand: S = B x W, row c of the entry is column c of S.
std::vector<f32> skinPaletteEntry(const Matrix44& bind, const Matrix44& world) {
    // Worked out with plain loops, so that the expected values do not rest on the engine's own
    // matrix product. The sums need the zero start, because each element is accumulated over k.
    f32 s[4][4] = {};
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            for (u32 k = 0; k < 4; ++k)
                s[r][c] += bind.m[r][k] * world.m[k][c];
    std::vector<f32> entry;
    // The fourth column is dropped, as it is (0, 0, 0, 1) for affine matrices. A translation (5,
    // 6, 7) in row 3 of S therefore ends up as floats 3, 7 and 11 of the twelve.
    for (u32 c = 0; c < 3; ++c)
        for (u32 r = 0; r < 4; ++r)
            entry.push_back(s[r][c]);
    return entry;
}

// Copies floats out of a block or palette so that they compare as vectors. Null gives an empty
// vector, which turns a missing block into a failed comparison, not a read through null. The
// memory must hold at least `count` floats.
std::vector<f32> skinFloats(const void* at, u32 count) {
    const auto* f = static_cast<const f32*>(at);
    return at != nullptr ? std::vector<f32>(f, f + count) : std::vector<f32>{};
}

// A chain of `count` joints, joint i the child of joint i - 1.
JointTableBuilder skinChain(u32 count) {
    // Joint 0 takes 255 in place of a parent number. Joint numbers are stored in eight bits, so
    // `count` has to stay below 256 or numbers would repeat and run into that marker; the largest
    // chain built here has 70 joints.
    JointTableBuilder b;
    for (u32 i = 0; i < count; ++i)
        b.joint(static_cast<u8>(i), i == 0 ? 255 : static_cast<u8>(i - 1), 0.0f, 1.0f, 0.0f);
    return b;
}

// A triangle drawn under `drawKind` at every level, skinned by two joints.
ModFileBuilder skinnedTriangle(u32 drawKind) {
    ModFileBuilder b = ModFileBuilder::triangle();
    ModJoint root, child;
    root.no = 0, child.no = 1, child.parent = 0;
    // The offset and the rest matrix must state the same -300. With the camera looking down -z,
    // the child then lies 300 units deeper than the root, which the sorting test counts on in its
    // expected depth.
    child.offset[2] = -300.0f;
    child.rest.m[3][2] = -300.0f;
    b.joints = {root, child};
    b.primitives[0].drawKind = drawKind;
    b.primitives[0].lodMask = 7;
    b.primitives[0].stride = 16;
    return b;
}

// A material whose blocks draw twice: the second time as copies appended when the block closes,
// so the order of the draws shows where each block began and ended.
class TwiceMaterial final : public nDraw::Material {
public:
    // Counts every call, also one the base class refuses, so a test can tell how many blocks were
    // opened with this material. A result above 0 from the base becomes 2, which asks for two
    // passes; a refusal stays 0. Primitives 0 and 1 in one block thus appear as 0, 1, 0, 1, while
    // two separate blocks would give 0, 0, 1, 1.
    s32 apply(cDraw* context, s32 pass) override {
        ++mApplies;
        return Material::apply(context, pass) > 0 ? 2 : 0;
    }
    bool applyRepeat(cDraw*, s32) override { return true; }
    u32 mApplies = 0;
};

// The primitives (by first index) behind the indexed draws of `ctx`, in key order.
std::vector<u32> skinDrawnPrimitives(const cDraw& ctx) {
    // Dividing by 3 gives the primitive's number because the tests using this give each primitive
    // three indices of its own: first index 6 belongs to primitive 2. Keys of other command types
    // are passed over.
    std::vector<u32> drawn;
    for (u32 k = 0; k < ctx.mTagNum; ++k)
        if (TestDrawSource::typeOf(ctx, k) == DrawCommandType::IndexedDraw)
            drawn.push_back(TestDrawSource::commandOf<DrawIndexedRecord>(ctx, k).firstIndex / 3);
    return drawn;
}

// Owns all that a unit under test points to: materials, scene, loaded models and the input layouts
// behind the parameter defaults. Units are locals of the tests, so they are gone before the
// fixture takes the scene down.
class SkinnedDrawTest : public GpuObjectTest {
protected:
    // The global camera hooks are taken out for the length of a test and put back by the
    // destructor, so hooks installed elsewhere neither affect these draws nor get lost.
    SkinnedDrawTest() : mSavedCameras(cameraHooks()) {
        setCameraHooks(nullptr);
        model_test::nameTestPackage(source, nullMaterial);
        EXPECT_TRUE(model_test::loadNamedMaterials(materials, {"base"}));
        // Block sizes are in 32-bit words. The morph block is filled with -1 so that words the
        // unit does not write can be recognised afterwards. The 28 words of the joint-zero block
        // are 4 for origin and range and 12 each for the skinning matrix and its inverse.
        source.setBlock(kSkinPaletteAddressing, 4);
        source.setBlock(P::kMorphBlock, 8, -1.0f);
        source.setBlock(P::kJointZeroBlock, 28);
        source.setBlock(kSkinLightGroupBlock, 4);
        // The update streams' layouts.
        for (u32 layout : {P::kUpdateStreamLayout, P::kNormalUpdateLayout}) {
            // The source keeps just the address as the default value, so the layout itself has to
            // stay alive in the vector. The low 12 bits of a handle are the index into the
            // defaults, here and in the comparisons of the tests.
            layouts.push_back(std::make_unique<nDraw::InputLayout>());
            source.mDefaults[layout & 0xFFFu].value = reinterpret_cast<uintptr_t>(layouts.back().get());
        }
        for (u32 handle : {P::kUpdatedVertexOn, P::kJointAttributeOn, P::kUpdateStreamLayout,
                           P::kNormalUpdateLayout, P::kVertexUpdateTechnique})
            source.nameHandle(handle & 0xFFFu, handle);
        mRender->mSkinningBorder = kSkinLimit;
        scene = std::make_unique<sScene>(64);
    }
    ~SkinnedDrawTest() override {
        // The scene is reset and destroyed here, while the render objects of the base fixture and
        // the other members still exist. Left to member destruction, it would go without the
        // reset.
        scene->reset();
        scene.reset();
        setCameraHooks(mSavedCameras);
    }

    // A fresh context (on rewound arenas) drawing view `view` under pass bits `passes`, with a
    // camera at the origin looking down -z.
    cDraw& frameContext(u32 view, u16 passes) {
        // The old context is destroyed before the arenas are rewound and a new one is built on
        // them. References and block pointers from an earlier call are therefore invalid after
        // this one.
        mContext.reset();
        source.rewind();
        mContext = std::make_unique<TestDrawContext>();
        cDraw& d = *mContext->draw;
        d.mDrawMode = static_cast<u8>(view);
        d.mViewMask = passes;
        // An identity view leaves positions as they are, so the depth of a point is simply -z: a
        // unit at z = -10 is 10 units ahead.
        const Matrix44 v = identityMatrix();
        const Matrix44 p = skinPerspective();
        const s32 viewport[4] = {0, 0, 64, 48};
        d.setViewProjection(&v, &p, viewport, kSkinFar);
        return d;
    }
    cDraw& d() { return *mContext->draw; }

    // The entry whose default a switch holds (0 when none).
    u32 selected(u32 parameter) {
        // Maps a parameter's current value back to the index of the default it equals. A switch
        // that still has its own default yields its own index, and one set to an option yields
        // that option's. The search stops at the first match and starts at 1, which leaves 0 free
        // to mean that nothing matched.
        const uintptr_t value = d().param(parameter).value;
        for (u32 i = 1; i < TestDrawSource::kParamCount; ++i)
            if (source.mDefaults[i].value == value)
                return i;
        return 0;
    }

    // The render system's frame steps around the palette.
    void beginPaletteFrame() {
        // Both steps come before the first draw of a frame. After them the next setDrawParameters
        // writes the palette afresh, even for a unit whose slot was written in the frame before.
        scene->clearPaletteWriteMasks();
        scene->beginPaletteFrame();
    }
    // The palette memory of `unit`'s slot this frame.
    const void* paletteOf(const uModel& unit) const {
        // A slot packs two numbers: the low 12 bits count pitches and the next 12 bits count cells
        // within one. Slot 0x2003 lies 3 pitches plus 2 cells from the start. A negative slot
        // means the unit has none and is refused before the offset is used.
        const auto slot = static_cast<u32>(unit.mPaletteSlot);
        if (scene->mpPaletteMemory == nullptr || unit.mPaletteSlot < 0)
            return nullptr;
        return scene->mpPaletteMemory + size_t{slot & 0xFFFu} * scene->mPalettePitch +
               size_t{(slot >> 12) & 0xFFFu} * sScene::kPaletteCellBytes;
    }

    // A living unit drawn in every view, showing `model` at `at`, its joints and bounds up to date.
    std::unique_ptr<uModel> unitOf(rModel* model, const Vector3& at) {
        // The position has to be set before move(), which brings joints and bounds up to date from
        // it; a position changed later would leave the bounds at the old place. The caller owns
        // the unit, while model and materials must outlive it.
        auto unit = std::make_unique<uModel>();
        unit->setBeFlag(cUnit::kBeAlive);
        unit->setDraw(true);
        unit->setDrawEnable(true);
        unit->setDrawView(0x3FF);
        unit->setMaterialData(&materials);
        unit->setModel(model);
        unit->mPos = at;
        unit->move();
        return unit;
    }

    // Counts just the keys of the context itself. Draws that were closed into a branch show up as
    // one Branch key and are not included.
    static u32 indexedDraws(const cDraw& ctx) {
        u32 n = 0;
        for (u32 k = 0; k < ctx.mTagNum; ++k)
            n += TestDrawSource::typeOf(ctx, k) == DrawCommandType::IndexedDraw ? 1 : 0;
        return n;
    }

    // Declaration order matters, since members are destroyed from the last to the first: the
    // context goes before the source it draws from, and the source before the layouts its defaults
    // point to.
    std::vector<std::unique_ptr<nDraw::InputLayout>> layouts;
    TestDrawSource source;
    mrltest::Held<nDraw::MaterialNull> nullMaterial;
    rMaterial materials;
    std::unique_ptr<sScene> scene;
    std::vector<std::unique_ptr<rModel>> models;

private:
    CameraHooks* mSavedCameras;
    std::unique_ptr<TestDrawContext> mContext;
};

// The rows sit on both sides of each boundary. Up to 32 joints both switches take the small
// variant; from 33 up to the limit A takes the large one and B its default; past the limit both
// take their defaults. The limit itself is included: with a limit of 20, 20 joints are skinned and
// 21 are not.
TEST_F(SkinnedDrawTest, TheJointCountPicksTheSkinningVariantsUnderTheLimit) {
    const struct {
        u32 joints;
        u32 a, b;
        u32 limit = kSkinLimit;
        bool render = true;
    } cases[] = {
        {1, P::kSkinningSmallA, P::kSkinningSmallB},
        {20, P::kSkinningSmallA, P::kSkinningSmallB},
        {32, P::kSkinningSmallA, P::kSkinningSmallB},
        {33, P::kSkinningLargeA, P::kSkinningSwitchB},
        {40, P::kSkinningLargeA, P::kSkinningSwitchB},
        {60, P::kSkinningLargeA, P::kSkinningSwitchB},
        {61, P::kSkinningSwitchA, P::kSkinningSwitchB}, // past the limit: both defaults
        {70, P::kSkinningSwitchA, P::kSkinningSwitchB},
        {20, P::kSkinningSmallA, P::kSkinningSmallB, 20}, // a limit under the small variant's
        {21, P::kSkinningSwitchA, P::kSkinningSwitchB, 20},
        // Without a render system there is no limit to skin under.
        {1, P::kSkinningSwitchA, P::kSkinningSwitchB, kSkinLimit, false},
    };
    // Kept because a row may clear the global instance. It is put back straight after the call
    // under test, before the checks and before the unit is destroyed, so nothing else runs without
    // it.
    sRender* const render = sRender::spInstance;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.joints << " joints, limit " << c.limit << ", render " << c.render);
        mRender->mSkinningBorder = c.limit;
        sRender::spInstance = c.render ? render : nullptr;
        auto unit = skinChain(c.joints).buildUnit();
        cDraw& ctx = frameContext(0, kSkinPass);
        // A switch left at an option shows that the default was written back.
        ctx.setParameterEntry(P::kSkinningSwitchA, P::kSkinningPairs[3][0]);
        ctx.setParameterEntry(P::kSkinningSwitchB, P::kSkinningPairs[3][1]);
        unit->unit.setDrawParameters(&ctx);
        sRender::spInstance = render;
        EXPECT_EQ(selected(P::kSkinningSwitchA), c.a);
        EXPECT_EQ(selected(P::kSkinningSwitchB), c.b);
    }
    mRender->mSkinningBorder = kSkinLimit;
}

// Without bind matrices the unit leaves the switch as it found it, which differs from a joint
// count past the limit, where the default is written back. The palette pointer keeps its default
// and no write is counted.
TEST_F(SkinnedDrawTest, WithoutInverseBindMatricesNothingOfThePaletteIsSet) {
    auto unit = skinChain(2).buildUnit();
    uModel& u = unit->unit;
    Matrix44* bind = u.mpModel->mpInvBindMatrix;
    u.mpModel->mpInvBindMatrix = nullptr;
    beginPaletteFrame();
    cDraw& ctx = frameContext(0, kSkinPass);
    ctx.setParameterEntry(P::kSkinningSwitchA, P::kSkinningPairs[3][0]);
    u.setDrawParameters(&ctx);
    // The matrices go back before the checks, so the model holds its own pointer again whatever
    // the checks find and when the unit is destroyed.
    u.mpModel->mpInvBindMatrix = bind;
    EXPECT_EQ(selected(P::kSkinningSwitchA), P::kSkinningPairs[3][0] & 0xFFFu);
    EXPECT_EQ(ctx.param(kSkinPalettePointer).value, source.mDefaults[kSkinPalettePointer].value);
    EXPECT_EQ(u.mPaletteWrites, 0u);
}

// The number of weights written is the smaller of four and the block's size. With 3 words the
// fourth weight, 3.0, is dropped; with 8 words the last four keep the filler -9. The guard check
// catches a write outside the block.
TEST_F(SkinnedDrawTest, TheMorphBlockTakesTheFourWeightsAsFarAsItReaches) {
    const struct {
        u32 words;
        std::vector<f32> block;
    } cases[] = {
        {1, {0.5f}},
        {3, {0.5f, 0.25f, 2.0f}},
        {8, {0.5f, 0.25f, 2.0f, 3.0f, -9.0f, -9.0f, -9.0f, -9.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        source.setBlock(P::kMorphBlock, c.words, -9.0f);
        auto unit = skinChain(2).buildUnit();
        uModel& u = unit->unit;
        u.mMorphWeight[0] = 0.5f, u.mMorphWeight[1] = 0.25f, u.mMorphWeight[2] = 2.0f,
        u.mMorphWeight[3] = 3.0f;
        cDraw& ctx = frameContext(0, kSkinPass);
        u.setDrawParameters(&ctx);
        EXPECT_EQ(skinFloats(ctx.block(P::kMorphBlock), c.words), c.block);
        EXPECT_EQ(source.checkBlockGuards(), "");
    }
}

// Either missing condition alone must suppress the write: 28 words without the feature bit, or the
// bit with a block one word short. An unchanged parameter value shows that no block was put in its
// place. The bit is set or cleared explicitly, so the feature's default does not matter.
TEST_F(SkinnedDrawTest, JointZerosBlockIsWrittenOnlyWhenAskedForAndLargeEnough) {
    const struct {
        const char* name;
        bool inverseWorld;
        u32 words;
    } cases[] = {{"not asked for", false, 28}, {"a block of 27 words", true, 27}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        source.setBlock(P::kJointZeroBlock, c.words, -9.0f);
        auto unit = skinChain(2).buildUnit();
        uModel& u = unit->unit;
        if (c.inverseWorld)
            u.mFeatureAttr |= uBaseModel::kFeatureInverseWorld;
        else
            u.mFeatureAttr &= ~uBaseModel::kFeatureInverseWorld;
        cDraw& ctx = frameContext(0, kSkinPass);
        const uintptr_t before = ctx.param(P::kJointZeroBlock).value;
        u.setDrawParameters(&ctx);
        EXPECT_EQ(ctx.param(P::kJointZeroBlock).value, before);
        EXPECT_EQ(source.checkBlockGuards(), "");
    }
}

TEST_F(SkinnedDrawTest, JointColoursAreBoundFromTheTextureOfTheFramesBuffer) {
    const struct {
        const char* name;
        bool attributes;
        u32 parity;
        bool bound;
    } cases[] = {
        {"the second buffer's texture", true, 1, true},
        {"no texture in this frame's buffer", true, 0, false},
        {"no colour attribute", false, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto unit = skinChain(2).buildUnit();
        uModel& u = unit->unit;
        u.mRenderAttr |= 1u << 29;
        // With the parity at 1, the update creates the texture of the second buffer and leaves the
        // first empty. The asserts pin this down, because the rows below tell the buffers apart by
        // it.
        mRender->mFrameParity = 1;
        u.updateJointAttributeTexture();
        ASSERT_NE(u.mpJointAttrTexture[1], nullptr);
        ASSERT_EQ(u.mpJointAttrTexture[0], nullptr);
        // The attribute is removed after the texture exists. The third row thus shows that the
        // attribute decides by itself, even with a texture ready in the frame's buffer.
        if (!c.attributes)
            u.mRenderAttr &= ~(1u << 29);
        mRender->mFrameParity = c.parity;
        cDraw& ctx = frameContext(0, kSkinPass);
        // The switch starts at the option, so the rows that bind nothing prove that the default is
        // actively written back.
        ctx.setParameterEntry(P::kJointAttributeSwitch, P::kJointAttributeOn);
        u.setDrawParameters(&ctx);
        mRender->mFrameParity = 0;
        if (c.bound) {
            EXPECT_EQ(selected(P::kJointAttributeSwitch), P::kJointAttributeOn & 0xFFFu);
            EXPECT_EQ(reinterpret_cast<nDraw::Texture*>(ctx.param(P::kJointAttributeTexture).value),
                      u.mpJointAttrTexture[1]);
        } else {
            EXPECT_EQ(selected(P::kJointAttributeSwitch), P::kJointAttributeSwitch);
        }
    }
}

TEST_F(SkinnedDrawTest, APaletteEntryIsTheSkinningMatrixByColumns) {
    // The rest pose a quarter turn about z moved to (1, 2, 3), with its inverse as the bind matrix.
    const Matrix44 rest = skinRows({{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}});
    // Row vectors are multiplied from the left, so the rest position (1, 2, 3) becomes 1 * (0, -1,
    // 0) + 2 * (1, 0, 0) + 3 * (0, 0, 1) + (-2, 1, -3) = (0, 0, 0). Bind times rest is the
    // identity, which is what the first row expects.
    const Matrix44 bind = skinRows({{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {-2, 1, -3, 1}});
    const Matrix44 scaled = skinRows({{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {5, 6, 7, 1}});
    const struct {
        const char* name;
        Matrix44 bind, world;
        std::vector<f32> entry;
    } cases[] = {
        {"in the bind pose", bind, rest, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}},
        {"scaled and moved", identityMatrix(), scaled, {2, 0, 0, 5, 0, 2, 0, 6, 0, 0, 2, 7}},
        {"moved from the bind pose", bind, multiply(rest, scaled),
         skinPaletteEntry(bind, multiply(rest, scaled))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JointTableBuilder b;
        b.joint(0, 255).joint(1, 0);
        // The bind matrix must be in the table before the unit is built from it. The world matrix
        // is then set directly on the joint, without a move() that could compute it anew.
        b.joints[1].invBind = c.bind;
        auto unit = b.buildUnit();
        unit->unit.mpJoint[1].mWmat = c.world;
        // Two joints of 12 floats each. Joint 1 has the matrices under test and starts at float
        // 12; joint 0 shows that its neighbour's entry is not disturbed.
        std::vector<f32> palette(24, -9.0f);
        unit->unit.writeMatrixPalette(palette.data());
        EXPECT_EQ(std::vector<f32>(palette.begin() + 12, palette.end()), c.entry);
        // Joint 0 in its rest pose with the identity bind: the identity's columns.
        EXPECT_EQ(std::vector<f32>(palette.begin(), palette.begin() + 12),
                  (std::vector<f32>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}));
    }
}

// The inverse of a scale by 2 with translation (4, -6, 8) scales by 0.5 and moves by (-2, 3, -4),
// found in the fourth place of each group of four. The second matrix has an empty first row, so
// its determinant is 0 and the identity stands in for the inverse, while the skinning matrix is
// still written as it is.
TEST_F(SkinnedDrawTest, JointZerosBlockHoldsItsSkinningMatrixAndInverseByColumns) {
    const struct {
        const char* name;
        Matrix44 world;
        std::vector<f32> skin, inverse; // first three columns as rows
    } cases[] = {
        {"scaled by 2 and moved",
         skinRows({{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {4, -6, 8, 1}}),
         {2, 0, 0, 4, 0, 2, 0, -6, 0, 0, 2, 8},
         {0.5f, 0, 0, -2, 0, 0.5f, 0, 3, 0, 0, 0.5f, -4}},
        {"singular: the identity as inverse",
         skinRows({{0, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}}),
         {0, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3},
         {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto unit = skinChain(2).buildUnit();
        uModel& u = unit->unit;
        u.mFeatureAttr |= uBaseModel::kFeatureInverseWorld;
        u.mpModel->mPosOrigin = {-1.0f, -2.0f, -3.0f, 0.0f};
        u.mpModel->mPosRange = 9.0f;
        u.mpJoint[0].mWmat = c.world;
        cDraw& ctx = frameContext(0, kSkinPass);
        u.setDrawParameters(&ctx);
        // The block starts with the three origin components, and the range takes the fourth word
        // in place of the origin's own fourth component, 0. Were that component copied, the 9
        // would be missing.
        std::vector<f32> expected = {-1, -2, -3, 9};
        expected.insert(expected.end(), c.skin.begin(), c.skin.end());
        expected.insert(expected.end(), c.inverse.begin(), c.inverse.end());
        EXPECT_EQ(skinFloats(ctx.block(P::kJointZeroBlock), 28), expected);
        EXPECT_EQ(source.checkBlockGuards(), "");
    }
}

TEST_F(SkinnedDrawTest, ThreeViewsOfOneFrameWriteThePaletteOnceAndBindOneSlot) {
    JointTableBuilder b = skinChain(3);
    // Each joint gets a different bind translation, -j, and pose() puts joint j at x + j. The two
    // cancel, so a correct entry has translation x for every joint; pairing a joint with another's
    // bind matrix would shift it.
    for (u32 j = 0; j < 3; ++j)
        b.joints[j].invBind.m[3][0] = -static_cast<f32>(j);
    auto unit = b.buildUnit();
    uModel& u = unit->unit;
    ASSERT_GE(u.mPaletteSlot, 0);
    beginPaletteFrame();

    auto pose = [&](f32 x) {
        for (u32 j = 0; j < 3; ++j)
            u.mpJoint[j].mWmat = skinRows({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {x + j, 0, 0, 1}});
    };
    auto expected = [&](f32 x) {
        std::vector<f32> all;
        for (u32 j = 0; j < 3; ++j) {
            const std::vector<f32> entry = skinPaletteEntry(
                b.joints[j].invBind, skinRows({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {x + j, 0, 0, 1}}));
            all.insert(all.end(), entry.begin(), entry.end());
        }
        return all;
    };
    pose(10.0f);
    uintptr_t bound[3] = {};
    for (u32 view = 0; view < 3; ++view) {
        SCOPED_TRACE(view);
        cDraw& ctx = frameContext(view, kSkinPass);
        u.setDrawParameters(&ctx);
        bound[view] = ctx.param(kSkinPalettePointer).value;
        // A pose changed after the first view's write is not written again this frame.
        pose(20.0f + static_cast<f32>(view));
    }
    // One non-zero address for all three views means that they share the slot. The 36 floats are
    // three joints of 12, still in the pose of the first view, although the pose was changed after
    // each view.
    EXPECT_NE(bound[0], 0u);
    EXPECT_EQ(bound[1], bound[0]);
    EXPECT_EQ(bound[2], bound[0]);
    EXPECT_EQ(skinFloats(paletteOf(u), 36), expected(10.0f));
    EXPECT_EQ(u.mPaletteWrites, 1u);

    // The next frame's first draw writes the pose of its time.
    scene->endPaletteFrame();
    beginPaletteFrame();
    u.setDrawParameters(&frameContext(0, kSkinPass));
    // The loop left the joints at 20 + 2 = 22 after its last view. This is the pose the new frame
    // picks up, and the write count goes from 1 to 2.
    EXPECT_EQ(skinFloats(paletteOf(u), 36), expected(22.0f));
    EXPECT_EQ(u.mPaletteWrites, 2u);
}

// The distance test applies to pass bit 5 alone and includes the border. The same model at 2500 is
// refused under bit 5 with a distance of 2000, yet drawn in the other pass.
TEST_F(SkinnedDrawTest, UnderPassBitFiveOnlyModelsWithinTheMotionBlurDistanceDraw) {
    const struct {
        const char* name;
        u16 passes;
        f32 ahead;
        f32 blurDistance;
        bool jointed;
        u32 draws;
        u32 joints = 2;
    } cases[] = {
        {"one joint, 1500 ahead", 1u << 5, 1500.0f, 2000.0f, true, 1, 1},
        {"2500 ahead", 1u << 5, 2500.0f, 2000.0f, true, 0},
        {"1500 ahead", 1u << 5, 1500.0f, 2000.0f, true, 1},
        {"1500 ahead, a distance of 1000", 1u << 5, 1500.0f, 1000.0f, true, 0},
        {"2500 ahead in another pass", kSkinPass, 2500.0f, 2000.0f, true, 1},
        // A distance below 0 stands for the draw position's own depth.
        {"exactly at the distance", 1u << 5, 2000.0f, -1.0f, true, 1},
        // A model without joints never draws under bit 5.
        {"no joints, 1500 ahead", 1u << 5, 1500.0f, 2000.0f, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The primitive is drawn in both passes, so a missing draw in a row comes from the
        // distance or the joints, not from the primitive's draw kind.
        ModFileBuilder b = skinnedTriangle(kSkinPass | (1u << 5));
        b.joints.resize(c.jointed ? c.joints : 0);
        auto unit = unitOf(model_test::loadModel(models, b), {0.0f, 0.0f, -c.ahead});
        // For the border row the distance is read from the unit's own world sphere after move().
        // The centre of the bounds need not be at the unit's position, so a literal 2000 might
        // miss equality.
        unit->mMotionBlurDist = c.blurDistance >= 0.0f ? c.blurDistance : -unit->mWorldSphere.z;
        unit->draw(&frameContext(0, c.passes));
        EXPECT_EQ(indexedDraws(d()), c.draws);
    }
}

// The unit has a model of its own, but drawPrimitives goes by the model it is passed: null there
// ends the call before a single key is recorded.
TEST_F(SkinnedDrawTest, NoModelDrawsNothing) {
    auto unit = skinChain(2).buildUnit();
    cDraw& ctx = frameContext(0, kSkinPass);
    const Vector4 at{0.0f, 0.0f, -10.0f, 1.0f};
    unit->unit.drawPrimitives(&ctx, nullptr, nullptr, &at, -1, 0);
    EXPECT_EQ(ctx.mTagNum, 0u);
}

// Neighbouring primitives with the same material share one block, and nothing is merged across a
// change. Materials 1, 0, 1 open three blocks, so material 1 is applied twice. In the third row,
// numbers 2 and 3 are not below the unit's count of 2, so primitives 1 to 3 are left out and
// drawing goes on with primitive 4.
TEST_F(SkinnedDrawTest, EachChangeOfMaterialClosesOneRepeatAndOpensTheNext) {
    const struct {
        const char* name;
        std::vector<u32> materials; // of each primitive; the unit has two
        bool array;
        std::vector<u32> drawn;
        u32 applies[3];
    } cases[] = {
        {"a run, then another material", {0, 0, 1}, true, {0, 1, 0, 1, 2, 2}, {1, 1, 0}},
        {"alternating", {1, 0, 1}, true, {0, 0, 1, 1, 2, 2}, {1, 2, 0}},
        // An index at or past the unit's count (the file refuses one, a record changed after the
        // load does not) repeats no material, whatever the array holds there.
        {"past the unit's materials", {0, 2, 2, 3, 1}, true, {0, 0, 4, 4}, {1, 1, 0}},
        {"no material array", {0, 1}, false, {}, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModFileBuilder b = skinnedTriangle(kSkinPass);
        b.materials = {"base", "second"};
        b.indices.clear();
        b.primitives.resize(1);
        const model_fixtures::ModPrimitiveSpec primitive = b.primitives[0];
        b.primitives.clear();
        for (u32 i = 0; i < c.materials.size(); ++i) {
            // Every primitive repeats the same triangle but starts at its own index, 3 * i. This
            // is what lets skinDrawnPrimitives tell them apart.
            b.indices.insert(b.indices.end(), {0, 1, 2});
            b.primitives.push_back(primitive);
            b.primitives.back().firstIndex = 3 * i;
        }
        rModel* model = model_test::loadModel(models, b);
        // The numbers are written into the loaded records, because the loader would refuse a file
        // with a number past its materials.
        for (u32 i = 0; i < c.materials.size(); ++i)
            model->mpPrimitive[i].mMaterialNo = static_cast<u16>(c.materials[i]);
        auto unit = unitOf(model, {0.0f, 0.0f, -10.0f});
        ASSERT_EQ(unit->mMaterialNum, 2u);
        mrltest::Held<TwiceMaterial> twice[3] = {mrltest::Held<TwiceMaterial>(new TwiceMaterial()),
                                                 mrltest::Held<TwiceMaterial>(new TwiceMaterial()),
                                                 mrltest::Held<TwiceMaterial>(new TwiceMaterial())};
        // Slots 2 and 3 lie past the unit's two materials but hold a real one. If the count were
        // ignored, it would be applied and its counter would leave 0, so the mistake shows as a
        // failed check and not as a read of a null pointer.
        nDraw::Material* array[4] = {twice[0].get(), twice[1].get(), twice[2].get(), twice[2].get()};
        const Vector4 at{0.0f, 0.0f, -10.0f, 1.0f};
        cDraw& ctx = frameContext(0, kSkinPass);
        unit->drawPrimitives(&ctx, model, c.array ? array : nullptr, &at, -1, 0);
        EXPECT_EQ(skinDrawnPrimitives(ctx), c.drawn);
        for (u32 m = 0; m < 3; ++m)
            EXPECT_EQ(twice[m]->mApplies, c.applies[m]) << "material " << m;
    }
}

TEST_F(SkinnedDrawTest, TransparentPassesSortOwnBoundsInTheSpaceOfTheirJoint) {
    rMaterial passMaterials;
    ASSERT_TRUE(model_test::loadNamedMaterials(passMaterials, {"base"}, 14u << 24));
    ModFileBuilder b = skinnedTriangle(kSkinPass);
    b.primitives[0].stateLow = ModPrimitive::kEnabled | ModPrimitive::kSortByBounds;
    b.primitives[0].sortBias = 7;
    ModBounds bounds;
    bounds.joint = 1; // 300 farther than the unit
    bounds.sphere[2] = -50.0f;
    b.primitives[0].bounds = {bounds};
    rModel* model = model_test::loadModel(models, b);
    // Built here and not by unitOf, which would give the unit the fixture's materials in place of
    // the transparent ones. As there, the position comes before move().
    auto unit = std::make_unique<uModel>();
    unit->setMaterialData(&passMaterials);
    unit->setModel(model);
    unit->mPos = {0.0f, 0.0f, -100.0f};
    unit->move();
    unit->draw(&frameContext(0, kSkinPass));
    ASSERT_EQ(indexedDraws(d()), 1u);
    // The centre at depth 100 + 300 + 50: (32767 - 450) x 4096 + 7.
    EXPECT_EQ(d().mpKeys[0].key & kDrawSortValueMask, (32767u - 450u) * 4096u + 7u);
}

// A unit with update data normally reads finished vertices from its target textures and skips
// palette skinning. Under pass bits 5 and 12 and in the model update view it is skinned by the
// palette instead; that view is the one which fills the targets, so it cannot take its input from
// them.
TEST_F(SkinnedDrawTest, AModelWithUpdateDataReadsItsTargetsOutsideThePaletteSkinnedPasses) {
    ModFileBuilder b = skinnedTriangle(kSkinPass);
    b.gpuUpdate = model_fixtures::ModGpuUpdateSpec{4, 2, {0}, std::vector<u8>(12, 0), std::vector<u8>(12, 0)};
    auto unit = unitOf(model_test::loadModel(models, b), {0.0f, 0.0f, -10.0f});
    EXPECT_NE(unit->getDrawView() & (1u << uModel::kModelUpdateView), 0u);
    for (nDraw::Texture* target : unit->mpUpdateTarget)
        ASSERT_NE(target, nullptr);
    unit->mMorphWeight[0] = 0.5f, unit->mMorphWeight[1] = 0.25f, unit->mMorphWeight[2] = 2.0f,
    unit->mMorphWeight[3] = -1.0f;

    const struct {
        const char* name;
        u32 view;
        u16 passes;
        bool updated;
    } cases[] = {
        {"an ordinary pass", 0, kSkinPass, true},
        {"pass bit 5", 0, 1u << 5, false},
        {"pass bit 12", 0, 1u << 12, false},
        {"the model update view", uModel::kModelUpdateView, kSkinPass, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cDraw& ctx = frameContext(c.view, c.passes);
        // Taken before the call, so that the updated case can show that the morph block was not
        // replaced.
        const uintptr_t morphBefore = ctx.param(P::kMorphBlock).value;
        unit->setDrawParameters(&ctx);
        auto texture = [&](u32 parameter) {
            return reinterpret_cast<nDraw::Texture*>(ctx.param(parameter).value);
        };
        if (c.updated) {
            EXPECT_EQ(selected(P::kUpdatedVertexSwitch), P::kUpdatedVertexOn & 0xFFFu);
            EXPECT_EQ(texture(P::kUpdatePositionTexture), unit->mpUpdateTarget[uModel::kUpdatePositions]);
            EXPECT_EQ(texture(P::kUpdateSecondTexture), unit->mpUpdateTarget[uModel::kUpdateSecond]);
            EXPECT_EQ(texture(P::kUpdateNormalTexture), unit->mpUpdateTarget[uModel::kUpdateNormals]);
            // Nothing of the palette skinning.
            EXPECT_EQ(ctx.param(P::kMorphBlock).value, morphBefore);
            EXPECT_EQ(selected(P::kSkinningSwitchA), P::kSkinningSwitchA);
            EXPECT_EQ(ctx.param(kSkinPalettePointer).value, source.mDefaults[kSkinPalettePointer].value);
        } else {
            EXPECT_EQ(selected(P::kUpdatedVertexSwitch), P::kUpdatedVertexSwitch);
            EXPECT_EQ(ctx.param(P::kUpdatePositionTexture).value,
                      source.mDefaults[P::kUpdatePositionTexture].value);
            // Two joints fall under the small variant. The weights fill words 0 to 3, and words 4
            // to 7 keep the -1 that the fixture filled in.
            EXPECT_EQ(selected(P::kSkinningSwitchA), P::kSkinningSmallA);
            EXPECT_EQ(skinFloats(ctx.block(P::kMorphBlock), 8),
                      (std::vector<f32>{0.5f, 0.25f, 2.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f}));
        }
        EXPECT_EQ(source.checkBlockGuards(), "");
    }
}

TEST_F(SkinnedDrawTest, UpdatedPrimitivesReadTheUpdateStreamOutsideThePaletteSkinnedPasses) {
    ModFileBuilder b = skinnedTriangle(kSkinPass | (1u << 5));
    b.gpuUpdate = model_fixtures::ModGpuUpdateSpec{4, 2, {7}, std::vector<u8>(12, 0), std::vector<u8>(12, 0)};
    rModel* model = model_test::loadModel(models, b);
    auto unit = unitOf(model, {0.0f, 0.0f, -10.0f});
    // Takes the distance out of play: the model is 10 units ahead, so under pass bit 5 it is not
    // refused before its streams are bound.
    unit->mMotionBlurDist = kSkinFar;
    const Vector4 at{0.0f, 0.0f, -10.0f, 1.0f};
    const struct {
        const char* name;
        u16 passes;
        bool updated;
    } cases[] = {{"an ordinary pass", kSkinPass, true},
                 {"pass bit 5", 1u << 5, false},
                 {"pass bit 12", 1u << 12, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cDraw& ctx = frameContext(0, c.passes);
        // Without a material array no draw is recorded, but the vertex streams are bound all the
        // same, and the checks look at nothing else. Slot 1 is the one that carries the update
        // stream.
        unit->drawPrimitives(&ctx, model, nullptr, &at, -1, 0);
        EXPECT_EQ(ctx.mLayouts[1] == P::kUpdateStreamLayout, c.updated);
        EXPECT_EQ(ctx.mBufferStream.vertexBuffers[1], c.updated ? model->mpPositionUpdateBuffer : nullptr);
        if (c.updated) {
            EXPECT_EQ(ctx.mBufferStream.strides[1], 4u);
            EXPECT_EQ(ctx.mBufferStream.offsets[1], model->mpGpuUpdatePrimData[0]);
        }
    }
}

// The view is meant for the update passes alone: without update data the same model, though
// drawable in an ordinary view, leaves no key at all.
TEST_F(SkinnedDrawTest, TheModelUpdateViewRecordsBothUpdatePassesOnlyWithUpdateData) {
    const struct {
        const char* name;
        bool updateData;
    } cases[] = {{"with update data", true}, {"without", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModFileBuilder b = skinnedTriangle(kSkinPass);
        if (c.updateData)
            b.gpuUpdate =
                model_fixtures::ModGpuUpdateSpec{4, 2, {0}, std::vector<u8>(36, 0), std::vector<u8>(12, 0)};
        rModel* model = model_test::loadModel(models, b);
        auto unit = unitOf(model, {0.0f, 0.0f, -10.0f});
        unit->draw(&frameContext(uModel::kModelUpdateView, kSkinPass));
        if (!c.updateData) {
            EXPECT_EQ(d().mTagNum, 0u);
            continue;
        }
        // Each pass closes into one branch: the skinned primitive, then the three normal draws of
        // the whole update stream.
        ASSERT_EQ(d().mTagNum, 2u);
        const char* const names[2] = {"uModel-updatePosition", "uModel-updateNormal"};
        for (u32 k = 0; k < 2; ++k) {
            ASSERT_EQ(TestDrawSource::typeOf(d(), k), DrawCommandType::Branch);
            const auto& branch = TestDrawSource::commandOf<DrawBranchRecord>(d(), k);
            EXPECT_STREQ(branch.tagName, names[k]);
            u32 indexed = 0, streamDraws = 0;
            for (u32 i = 0; i < branch.keyCount; ++i) {
                // A branch key leads to its command in the frame's command memory, whose first
                // word is the header that gives the type. The const_cast is there for the helper's
                // parameter; the command is just read.
                const u8* command =
                    drawKeyCommand(const_cast<u8*>(drawFrameSource()->commandBase()), branch.keys[i]);
                const DrawCommandType type = drawHeaderType(*reinterpret_cast<const u32*>(command));
                indexed += type == DrawCommandType::IndexedDraw ? 1 : 0;
                if (type == DrawCommandType::Draw) {
                    const auto* draw = reinterpret_cast<const DrawPrimitiveRecord*>(command);
                    // Counts a draw only if it runs from vertex 0 over the model's whole update
                    // count. A partial draw would leave the sum below 3 and fail the normal pass.
                    streamDraws += draw->firstVertex == 0 && draw->vertexCount == model->mGpuUpdate ? 1 : 0;
                }
            }
            EXPECT_EQ(indexed, k == 0 ? 1u : 0u);
            EXPECT_EQ(streamDraws, k == 0 ? 0u : 3u);
        }
    }
}

} // namespace
