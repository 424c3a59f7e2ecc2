// The soft-body model: a model drawn through its simulation unit (what the recorder keeps of each
// primitive: the second stream, the particle state, the reference matrix), the unit's binding of
// its simulation, and its life beside the simulation on the unit manager.

#include "engine/app/shell/main_system.h"
#include "engine/app/unit/camera_hooks.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/base/model_resource.h"
#include "engine/model/base/tests/material_file_fixture.h"
#include "engine/model/softbody/soft_body_model.h"
#include "engine/model/softbody/tests/soft_body_test_support.h"
#include "engine/render/draw/draw_records.h"
#include "engine/render/scene_system/scene_system.h"
#include "engine/render/tests/draw_test_source.h"
#include "engine/render/tests/gpu_object_fixture.h"
#include "engine/render/tests/recorded_commands.h"
#include "tests/fixtures/model/mod_file_builder.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace soft_body_model_test {

namespace P = SoftBodyDrawParam;

// What each recorded draw carries, in this order.
enum Carried : u32 { kVertexSwitch, kState, kPreviousState, kBlurSwitch, kReference, kCarried };
constexpr u16 kCarriedObjects[kCarried] = {P::kVertexSwitch, P::kStateTexture, P::kPreviousStateTexture,
                                           P::kMotionBlurSwitch, P::kReferenceBlock};
constexpr f32 kUntouched = -1.0f;
constexpr u32 kStride = 12;

// One primitive of the fixture model.
struct PrimitiveSpec {
    u32 material;
    bool simulated;  // flagged in the weight map
    u32 vertexStart; // its offset into a level's soft-body vertices
    // Sorted by its own centre: (1, 2, 0.5) in joint 1's space.
    bool sortByBounds = false;
};

// Primitive i draws 3 (i + 1) indices, so that a recorded draw's count names its primitive; it is
// drawn in every pass and at every level of detail. Two joints, numbers 10 and 11.
model_fixtures::ModFileBuilder softBodyModel(const std::vector<PrimitiveSpec>& primitives) {
    model_fixtures::ModFileBuilder b = model_fixtures::ModFileBuilder::triangle();
    b.materials = {"cloth", "skin"};
    b.primitives.clear();
    b.indices.clear();
    for (u32 i = 0; i < primitives.size(); ++i) {
        b.indices.insert(b.indices.end(), {0, 1, 2});
        model_fixtures::ModPrimitiveSpec p;
        p.drawKind = 0xFFFF;
        p.material = primitives[i].material;
        p.stride = 16;
        p.indexCount = 3 * (i + 1);
        p.lodMask = 0xFF;
        if (primitives[i].sortByBounds) {
            p.stateLow |= 0x4;
            model_fixtures::ModBounds bounds;
            bounds.joint = 1;
            bounds.sphere[0] = 1.0f, bounds.sphere[1] = 2.0f, bounds.sphere[2] = 0.5f,
            bounds.sphere[3] = 1.0f;
            p.bounds = {bounds};
        }
        b.primitives.push_back(p);
    }
    while (b.indices.size() < 3 * primitives.size())
        b.indices.insert(b.indices.end(), {0, 1, 2});
    for (u32 j = 0; j < 2; ++j) {
        model_fixtures::ModJoint joint;
        joint.no = static_cast<u8>(10 + j);
        joint.parent = j == 0 ? 255 : 0;
        b.joints.push_back(joint);
    }
    return b;
}

// A weight map of one level a row count (32 particles a row), each level with soft-body vertices,
// the primitives' flags and offsets in its lists and the vertex stride before them.
std::unique_ptr<rDeformWeightMap> softBodyMap(const std::vector<u32>& rows,
                                              const std::vector<PrimitiveSpec>& primitives) {
    model_fixtures::DwmFileSpec spec;
    for (u32 r : rows) {
        model_fixtures::DwmLayerSpec layer = model_fixtures::particleLayer(r);
        layer.vertices.assign(256, 0);
        spec.layers.push_back(std::move(layer));
    }
    spec.tail = kStride;
    for (const PrimitiveSpec& p : primitives) {
        spec.listB.push_back(p.simulated ? 1u : 0u);
        spec.listC.push_back(p.vertexStart);
    }
    const model_fixtures::DwmFile file = model_fixtures::writeDwmFile(spec);
    DvMemoryStream in(const_cast<u8*>(file.bytes.data()), static_cast<u32>(file.bytes.size()),
                      DvMemoryStream::kModeReadable);
    // Without a resource manager references are not counted: the test owns its maps.
    auto map = std::make_unique<rDeformWeightMap>();
    if (!map->load(&in))
        return nullptr;
    return map;
}

const std::vector<PrimitiveSpec> kThreePrimitives = {{0, true, 0}, {0, false, 0}, {1, true, 48}};

std::vector<u32> counts(const std::vector<RecordedCommand>& draws) {
    std::vector<u32> out;
    for (const RecordedCommand& r : draws)
        out.push_back(r.count);
    return out;
}

// What a draw keeps that the two ways of drawing a model could differ in; copied out, since a new
// frame reuses the command memory.
struct SeenDraw {
    u32 count;
    u32 technique;
    std::vector<uintptr_t> carried;
    nDraw::VertexBuffer* buffers[2];
    u32 strides[2];
    u32 offsets[2];
    bool operator==(const SeenDraw&) const = default;
};
std::vector<SeenDraw> seen(const std::vector<RecordedCommand>& draws) {
    std::vector<SeenDraw> out;
    for (const RecordedCommand& r : draws) {
        const DrawStreamRecord& s = *r.records->stream;
        out.push_back({r.count,
                       r.technique,
                       r.carried,
                       {s.vertexBuffers[0], s.vertexBuffers[1]},
                       {s.strides[0], s.strides[1]},
                       {s.offsets[0], s.offsets[1]}});
    }
    return out;
}

class SoftBodyDrawTest : public GpuObjectTest {
protected:
    SoftBodyDrawTest() : mSavedCameras(cameraHooks()) {
        setCameraHooks(nullptr);
        model_test::nameTestPackage(mSource, mNullMaterial);
        EXPECT_TRUE(model_test::loadNamedMaterials(mMaterials, {"cloth", "skin"}));
        mSource.mProgram.mpObjects = kCarriedObjects;
        mSource.mProgram.mObjectCount = kCarried;
        mSource.setBlock(P::kReferenceBlock, 16, kUntouched);
        // The scene's light blocks, which the model's colour passes write.
        mSource.setBlock(516, 36, kUntouched);
        mSource.setBlock(517, 4, kUntouched);
        mSource.setBlock(696, 8, kUntouched);
        newFrame(1);
    }
    ~SoftBodyDrawTest() override {
        mContext.reset();
        mSoft.reset();
        mPlain.reset();
        mSim.reset();
        mModels.clear();
        setCameraHooks(mSavedCameras);
    }

    // A fresh context on rewound arenas under draw mode `mode`, the camera at the origin looking
    // down -z.
    cDraw& newFrame(u16 mode, const Vector4& eye = {}) {
        mContext.reset();
        mSource.rewind();
        mContext = std::make_unique<TestDrawContext>();
        d().mDrawMode = 0;
        d().mViewMask = mode;
        Matrix44 view = identityMatrix();
        view.m[3][0] = -eye.x, view.m[3][1] = -eye.y, view.m[3][2] = -eye.z;
        const Matrix44 projection = identityMatrix();
        const s32 viewport[4] = {0, 0, 64, 48};
        d().setViewProjection(&view, &projection, viewport, 100000.0f);
        return d();
    }
    cDraw& d() { return *mContext->draw; }

    rModel* loadModel(const std::vector<PrimitiveSpec>& primitives) {
        const std::vector<u8> bytes = softBodyModel(primitives).build().bytes;
        mModels.push_back(std::make_unique<rModel>());
        DvMemoryStream stream(const_cast<u8*>(bytes.data()), static_cast<u32>(bytes.size()),
                              DvMemoryStream::kModeReadable);
        EXPECT_TRUE(mModels.back()->load(&stream));
        return mModels.back().get();
    }
    // A model unit over `model`, in view whatever the camera, at (5, 6, 7).
    template <class Unit> std::unique_ptr<Unit> modelUnit(rModel* model) {
        auto unit = std::make_unique<Unit>();
        unit->setBeFlag(cUnit::kBeAlive);
        unit->setMaterialData(&mMaterials);
        unit->setModel(model);
        unit->mRenderAttr &= ~0x3Fu; // cull level 0
        unit->mWmat = identityMatrix();
        unit->mWmat.m[3][0] = 5.0f, unit->mWmat.m[3][1] = 6.0f, unit->mWmat.m[3][2] = 7.0f;
        unit->mWorldSphere = {5.0f, 6.0f, 7.0f, 1.0f};
        return unit;
    }
    // The soft body over the three-primitive model with a map of `rows`, bound and running: set
    // up, initialised, one step this frame, the newest state in texture 2.
    // `listed`: the primitives the map's lists cover, when not those of the model.
    void build(const std::vector<u32>& rows = {1, 2, 3},
               const std::vector<PrimitiveSpec>& primitives = kThreePrimitives,
               const std::vector<PrimitiveSpec>* listed = nullptr) {
        rModel* model = loadModel(primitives);
        mSoft = modelUnit<uSoftBody>(model);
        mPlain = modelUnit<uModel>(model);
        mSim = std::make_unique<uSimSoftBody>();
        mSim->setBeFlag(cUnit::kBeAlive);
        std::unique_ptr<rDeformWeightMap> map = softBodyMap(rows, listed != nullptr ? *listed : primitives);
        ASSERT_NE(map, nullptr);
        mSim->setResWeightMap(map.get());
        mMaps.push_back(std::move(map));
        mSoft->setSimSoftBody(mSim.get());
        ASSERT_EQ(mSim->getTargetUnit(), mSoft.get());
        ASSERT_NE(mSim->mpLevel, nullptr);
        mSim->mSimState = 1;
        mSim->mInitCount = 1;
        mSim->mStepNum = 1;
        mSim->mNewestState = 2;
    }
    std::vector<RecordedCommand> drawSoft() { return drawSoft(mSoft.get()); }
    std::vector<RecordedCommand> drawSoft(uCoord* unit) {
        unit->draw(&d());
        return readRecordedCommands(mSource, d(), kCarried);
    }
    static std::vector<RecordedCommand> draws(const std::vector<RecordedCommand>& all) {
        std::vector<RecordedCommand> out;
        for (const RecordedCommand& r : all)
            if (r.type == DrawCommandType::IndexedDraw)
                out.push_back(r);
        return out;
    }
    uintptr_t defaultOf(u32 parameter) const { return mSource.mDefaults[parameter].value; }
    const DeformWeightLayer& layer(u32 level) const { return *mSim->getResWeightMap()->getLayer(level); }
    // What a draw carries of the soft body: its second stream, its switch and state texture.
    void expectSimulated(const RecordedCommand& r, u32 level, u32 offset, nDraw::Texture* state) {
        const DrawStreamRecord& stream = *r.records->stream;
        EXPECT_EQ(stream.vertexBuffers[P::kVertexStream], layer(level).mpVertices);
        EXPECT_EQ(stream.strides[P::kVertexStream], kStride);
        EXPECT_EQ(stream.offsets[P::kVertexStream], offset);
        EXPECT_EQ(r.carried[kVertexSwitch], defaultOf(P::kVertexOn));
        EXPECT_EQ(r.carried[kState], reinterpret_cast<uintptr_t>(state));
    }
    void expectPlain(const RecordedCommand& r) {
        EXPECT_EQ(r.records->stream->vertexBuffers[P::kVertexStream], nullptr);
        EXPECT_EQ(r.carried[kVertexSwitch], defaultOf(P::kVertexSwitch));
    }

    LogCapture mLog;
    CameraHooks* mSavedCameras;
    TestDrawSource mSource;
    mrltest::Held<nDraw::MaterialNull> mNullMaterial;
    rMaterial mMaterials;
    std::unique_ptr<sScene> mScene = std::make_unique<sScene>(sScene::kCapacity);
    std::vector<std::unique_ptr<rModel>> mModels;
    std::vector<std::unique_ptr<rDeformWeightMap>> mMaps; // after the units that hold them
    std::unique_ptr<uSimSoftBody> mSim;
    std::unique_ptr<uSoftBody> mSoft;
    std::unique_ptr<uModel> mPlain; // the same model drawn as a plain model
    std::unique_ptr<TestDrawContext> mContext;
};

TEST_F(SoftBodyDrawTest, FlaggedPrimitivesTakeTheParticleStateTheOthersAreDrawnAsTheModel) {
    build();
    const std::vector<RecordedCommand> recorded = draws(drawSoft());
    ASSERT_EQ(counts(recorded), (std::vector<u32>{3, 6, 9}));
    nDraw::Texture* newest = mSim->mpLevel[0].mpTexState[2];
    ASSERT_NE(newest, nullptr);
    {
        SCOPED_TRACE("primitive 0");
        expectSimulated(recorded[0], 0, 0, newest);
    }
    {
        SCOPED_TRACE("primitive 1, not flagged");
        expectPlain(recorded[1]);
    }
    {
        SCOPED_TRACE("primitive 2, its own offset");
        expectSimulated(recorded[2], 0, 48, newest);
    }
    // The reference matrix (no reference joint: the model's world matrix) as three columns, then
    // the state texture's row width and the level's rows; the rest keeps its defaults.
    const f32* reference = blockAddress(recorded[0].carried[kReference]);
    ASSERT_NE(reference, nullptr);
    const f32 expected[16] = {1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7, kUntouched, 32.0f, 1.0f, kUntouched};
    for (u32 i = 0; i < 16; ++i)
        EXPECT_EQ(reference[i], expected[i]) << i;
    // The last primitive drew with the particle layout on the second stream; afterwards the
    // context holds the model's state again.
    EXPECT_EQ(mSource.mLastLayouts[P::kVertexStream].load(), P::kVertexLayout);
    EXPECT_EQ(d().mLayouts[P::kVertexStream], 0u);
    EXPECT_EQ(d().mBufferStream.vertexBuffers[P::kVertexStream], nullptr);
    EXPECT_EQ(d().param(P::kVertexSwitch).value, defaultOf(P::kVertexSwitch));
    EXPECT_EQ(d().param(P::kMotionBlurSwitch).value, defaultOf(P::kMotionBlurSwitch));
    EXPECT_EQ(mSource.checkBlockGuards(), "");
}

TEST_F(SoftBodyDrawTest, TheReferenceJointGivesTheMatrixOnAStepFrameTheStoredBaseOtherwise) {
    build();
    mSoft->mpJoint[1].mWmat.m[3][0] = 40.0f; // joint number 11
    mSim->BaseJointNo = 11;
    mSim->mBaseMatrix = identityMatrix();
    mSim->mBaseMatrix.m[3][1] = -3.0f;
    struct Case {
        const char* name;
        u32 steps;
        f32 translation[3];
        u32 stateTexture;
    } const cases[] = {
        {"a step frame: the joint's world matrix, the newest state", 1, {40, 0, 0}, 2},
        {"no step: the stored base, the display state", 0, {0, -3, 0}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mSim->mStepNum = c.steps;
        newFrame(1);
        const std::vector<RecordedCommand> recorded = draws(drawSoft());
        ASSERT_EQ(recorded.size(), 3u);
        expectSimulated(recorded[0], 0, 0, mSim->mpLevel[0].mpTexState[c.stateTexture]);
        const f32* reference = blockAddress(recorded[0].carried[kReference]);
        ASSERT_NE(reference, nullptr);
        EXPECT_EQ(reference[3], c.translation[0]);
        EXPECT_EQ(reference[7], c.translation[1]);
        EXPECT_EQ(reference[11], c.translation[2]);
    }
}

// Whenever nothing may be bound, every primitive draws exactly as the same model drawn plainly.
TEST_F(SoftBodyDrawTest, WithoutAStateToReadTheModelIsDrawnAsAnOrdinaryModel) {
    struct Case {
        const char* name;
        bool resetRestart;
        bool simulation;
        u32 simState;
        u32 initCount;
        bool dropState;
        bool dropVertices;
        bool noSimulation;
        s32 newest;
        bool noMap = false;
    } const cases[] = {
        {"restart from rest, simulation off", true, false, 1, 1, false, false, false, 2},
        {"restart from rest, stopped", true, true, 0, 1, false, false, false, 2},
        {"not initialised", false, true, 1, 0, false, false, false, 2},
        {"the newest state texture could not be made", false, true, 1, 1, true, false, false, 2},
        {"the level has no soft-body vertices", false, true, 1, 1, false, true, false, 2},
        {"a newest state past the four textures", false, true, 1, 1, false, false, false, 5},
        {"a negative newest state", false, true, 1, 1, false, false, false, -1},
        {"a newest state one past the textures", false, true, 1, 1, false, false, false, 4},
        {"the weight map taken away", false, true, 1, 1, false, false, false, 2, true},
        {"no simulation unit", false, true, 1, 1, false, false, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        build();
        newFrame(1);
        const std::vector<SeenDraw> plain = seen(draws(drawSoft(mPlain.get())));
        ASSERT_EQ(plain.size(), 3u);
        mSim->mResetRestart = c.resetRestart;
        mSim->Simulation = c.simulation;
        mSim->mSimState = c.simState;
        mSim->mInitCount = c.initCount;
        mSim->mNewestState = c.newest;
        if (c.dropState) {
            mSim->mpLevel[0].mpTexState[2]->release();
            mSim->mpLevel[0].mpTexState[2] = nullptr;
        }
        if (c.dropVertices) {
            DeformWeightLayer* l = mSim->getResWeightMap()->getLayer(0);
            l->mpVertices->release();
            l->mpVertices = nullptr;
        }
        if (c.noSimulation)
            mSoft->mpSimSoftBody.reset();
        if (c.noMap)
            mSim->setResWeightMap(nullptr);
        newFrame(1);
        const std::vector<SeenDraw> soft = seen(draws(drawSoft()));
        ASSERT_EQ(soft.size(), plain.size());
        for (u32 i = 0; i < soft.size(); ++i)
            EXPECT_TRUE(soft[i] == plain[i]) << "primitive " << i;
    }
}

TEST_F(SoftBodyDrawTest, TheLevelFollowsTheTargetsDetailWithinTheMapsLevels) {
    struct Case {
        const char* name;
        std::vector<u32> rows;
        s32 lodType; // -1: by distance
        bool useLod;
        f32 eyeDistance;
        s32 mask;
        u32 level;
        u32 axis = 2; // along which the eye stands off
    } const cases[] = {
        {"near, by distance", {1, 2, 3}, -1, true, 0.0f, 1, 0},
        {"beyond the low distance", {1, 2, 3}, -1, true, 5000.0f, 4, 2},
        {"beyond it sideways", {1, 2, 3}, -1, true, 5000.0f, 4, 2, 0},
        {"beyond it above", {1, 2, 3}, -1, true, 5000.0f, 4, 2, 1},
        {"fixed type 2, near", {1, 2, 3}, 2, true, 0.0f, 2, 1},
        {"fixed type 2, far", {1, 2, 3}, 2, true, 5000.0f, 2, 1},
        {"fixed type 4", {1, 2, 3}, 4, true, 0.0f, 4, 2},
        {"type 4 over two levels: the last", {1, 2}, 4, true, 0.0f, 4, 1},
        {"type 4 over one level", {1}, 4, true, 0.0f, 4, 0},
        {"levels not in use", {1, 2, 3}, 4, false, 0.0f, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        build(c.rows);
        mSoft->mRenderAttr =
            (mSoft->mRenderAttr & ~(0xFu << 9)) | ((static_cast<u32>(c.lodType) & 0xFu) << 9);
        mSim->mUseLOD = c.useLod;
        f32 eye[3] = {5.0f, 6.0f, 7.0f};
        eye[c.axis] += c.eyeDistance;
        newFrame(1, Vector4{eye[0], eye[1], eye[2], 0.0f});
        const std::vector<RecordedCommand> recorded = draws(drawSoft());
        EXPECT_EQ(mSim->mLODMask, c.mask);
        ASSERT_EQ(recorded.size(), 3u);
        expectSimulated(recorded[0], c.level, 0, mSim->mpLevel[c.level].mpTexState[2]);
        const f32* reference = blockAddress(recorded[0].carried[kReference]);
        ASSERT_NE(reference, nullptr);
        EXPECT_EQ(reference[14], static_cast<f32>(c.rows[c.level]));
    }
}

TEST_F(SoftBodyDrawTest, TheMotionBlurPassBindsThePreviousStateWithinItsDistance) {
    constexpr u16 kBlur = 32;
    struct Case {
        const char* name;
        f32 blurDistance;
        u32 steps;
        bool drawn;
        bool bound;
    } const cases[] = {
        {"within the distance", 200.0f, 1, true, true},
        {"at the distance", 100.0f, 1, true, true},
        {"beyond it: nothing", 50.0f, 1, false, false},
        {"a frame without a step", 200.0f, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        build();
        // The model 100 ahead of the camera.
        mSoft->mWmat.m[3][2] = -100.0f;
        mSoft->mWorldSphere.z = -100.0f;
        mSoft->mMotionBlurDist = c.blurDistance;
        mSim->mStepNum = c.steps;
        mSim->mpLevel[0].mPrevState = 0;
        newFrame(kBlur);
        const std::vector<RecordedCommand> recorded = draws(drawSoft());
        if (!c.drawn) {
            EXPECT_TRUE(recorded.empty());
            continue;
        }
        ASSERT_EQ(recorded.size(), 3u);
        if (c.bound) {
            expectSimulated(recorded[0], 0, 0, mSim->mpLevel[0].mpTexState[2]);
            EXPECT_EQ(recorded[0].carried[kPreviousState],
                      reinterpret_cast<uintptr_t>(mSim->mpLevel[0].mpTexState[0]));
            EXPECT_EQ(recorded[0].carried[kBlurSwitch], defaultOf(P::kMotionBlurOn));
        } else {
            expectPlain(recorded[0]);
            EXPECT_EQ(recorded[0].carried[kBlurSwitch], defaultOf(P::kMotionBlurSwitch));
        }
        // The unflagged primitive never keeps the previous frame's blur variant.
        EXPECT_EQ(recorded[1].carried[kBlurSwitch], defaultOf(P::kMotionBlurSwitch));
    }
}

// A material change puts the model's state back before the next primitive, and a primitive the
// map's lists do not reach is the model's.
TEST_F(SoftBodyDrawTest, APrimitiveAfterAMaterialChangeOrPastTheListsIsTheModels) {
    const std::vector<PrimitiveSpec> model = {{0, true, 0}, {1, false, 0}, {1, true, 16}, {1, true, 32}};
    const std::vector<PrimitiveSpec> listed(model.begin(), model.begin() + 3);
    build({1, 2, 3}, model, &listed);
    const std::vector<RecordedCommand> recorded = draws(drawSoft());
    ASSERT_EQ(counts(recorded), (std::vector<u32>{3, 6, 9, 12}));
    nDraw::Texture* newest = mSim->mpLevel[0].mpTexState[2];
    expectSimulated(recorded[0], 0, 0, newest);
    expectPlain(recorded[1]);
    expectSimulated(recorded[2], 0, 16, newest);
    expectPlain(recorded[3]);
}

// A material that draws its primitives twice: its block is closed where the material changes,
// and the replayed draws carry what their primitive bound.
class TwiceMaterial final : public nDraw::Material {
public:
    s32 apply(cDraw* context, s32 pass) override { return Material::apply(context, pass) > 0 ? 2 : 0; }
    bool applyRepeat(cDraw*, s32) override { return true; }
};

TEST_F(SoftBodyDrawTest, EachMaterialsPrimitivesAreRecordedInOneBlock) {
    // The last block is material 0's.
    build({1, 2, 3}, {{1, true, 0}, {1, false, 0}, {0, true, 48}});
    mrltest::Held<TwiceMaterial> twice[2] = {mrltest::Held<TwiceMaterial>(new TwiceMaterial()),
                                             mrltest::Held<TwiceMaterial>(new TwiceMaterial())};
    nDraw::Material* materials[2] = {twice[0].get(), twice[1].get()};
    const Vector4 at{5.0f, 6.0f, 7.0f, 0.0f};
    mSim->drawModelPrimitives(&d(), mSoft->mpModel, materials, &at, 63, 0);
    const std::vector<RecordedCommand> recorded = draws(readRecordedCommands(mSource, d(), kCarried));
    ASSERT_EQ(counts(recorded), (std::vector<u32>{3, 6, 3, 6, 9, 9}));
    nDraw::Texture* newest = mSim->mpLevel[0].mpTexState[2];
    for (u32 i : {0u, 2u})
        expectSimulated(recorded[i], 0, 0, newest);
    for (u32 i : {1u, 3u})
        expectPlain(recorded[i]);
    for (u32 i : {4u, 5u})
        expectSimulated(recorded[i], 0, 48, newest);
}

// Front to back by the body's depth plus its radius; back to front by its depth, radius and
// priority bias, or by a primitive's own centre.
TEST_F(SoftBodyDrawTest, PrimitivesSortByTheBodysDepthOrTheirOwnCentre) {
    const std::vector<PrimitiveSpec> model = {{0, true, 0}, {0, false, 0, true}};
    rMaterial backToFront;
    ASSERT_TRUE(model_test::loadNamedMaterials(backToFront, {"cloth", "skin"}, 14u << 24));
    struct Case {
        const char* name;
        bool backToFront;
        s32 bias;
        u32 pass;
        u32 values[2];
    } const cases[] = {
        {"front to back", false, 20, 11, {101, 101}},
        {"back to front", true, 0, 14, {(32767u - 101u) << 12, (32767u - 171u) << 12}},
        {"back to front with a bias", true, 20, 14, {(32767u - 121u) << 12, (32767u - 191u) << 12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        build({1}, model);
        if (c.backToFront) {
            mSoft->setMaterialData(&backToFront);
            mSoft->resetMaterials();
        }
        mSoft->setPriorityBias(c.bias);
        // The body 100 ahead of the camera, radius 1; joint 1 sends each axis of its space its own
        // way down the view, so the centre (1, 2, 0.5) lies 171 ahead.
        mSoft->mWorldSphere = {0.0f, 0.0f, -100.0f, 1.0f};
        Matrix44& joint = mSoft->mpJoint[1].mWmat;
        joint = identityMatrix();
        joint.m[0][2] = -1.0f, joint.m[1][2] = -10.0f, joint.m[2][2] = -100.0f, joint.m[3][2] = -100.0f;
        newFrame(1);
        const std::vector<RecordedCommand> recorded = draws(drawSoft());
        ASSERT_EQ(recorded.size(), 2u);
        for (u32 i = 0; i < 2; ++i) {
            EXPECT_EQ(recorded[i].key >> kDrawPassShift, c.pass) << i;
            EXPECT_EQ(recorded[i].key & kDrawSortValueMask, c.values[i]) << i;
        }
        mSoft->setMaterialData(nullptr);
    }
}

// The answer says whether anything was bound or put back.
TEST_F(SoftBodyDrawTest, BindingAnswersWhetherItBoundAnything) {
    struct Case {
        const char* name;
        u32 primitive;
        u32 mode;
        u16 drawMode;
        bool stopped;
        bool initialised;
        u32 steps;
        bool map;
        bool answer;
        bool switchOn;
    } const cases[] = {
        {"a flagged primitive", 0, 1, 1, false, true, 1, true, true, true},
        {"an unflagged primitive: nothing to bind, yet an answer", 1, 1, 1, false, true, 1, true, true,
         false},
        {"putting the model's state back", 0, 2, 1, false, true, 1, true, true, false},
        {"stopped, to restart from rest", 0, 1, 1, true, true, 1, true, false, false},
        {"stopped, putting back", 0, 2, 1, true, true, 1, true, false, false},
        {"not initialised", 0, 1, 1, false, false, 1, true, false, false},
        {"the motion blur without a step", 0, 1, 32, false, true, 0, true, false, false},
        {"no weight map", 0, 1, 1, false, true, 1, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        build();
        mSim->mSimState = c.stopped ? 0u : 1u;
        mSim->mInitCount = c.initialised ? 1u : 0u;
        mSim->mStepNum = c.steps;
        if (!c.map)
            mSim->setResWeightMap(nullptr);
        newFrame(c.drawMode);
        EXPECT_EQ(mSim->bindPrimitiveState(&d(), c.primitive, c.mode), c.answer);
        EXPECT_EQ(d().param(P::kVertexSwitch).value, defaultOf(c.switchOn ? P::kVertexOn : P::kVertexSwitch));
    }
}

// A package whose reference block is shorter than its four rows gets none of them.
TEST_F(SoftBodyDrawTest, AShortReferenceBlockKeepsItsDefaults) {
    mSource.setBlock(P::kReferenceBlock, 12, kUntouched);
    build();
    newFrame(1);
    const std::vector<RecordedCommand> recorded = draws(drawSoft());
    ASSERT_EQ(recorded.size(), 3u);
    expectSimulated(recorded[0], 0, 0, mSim->mpLevel[0].mpTexState[2]);
    const f32* reference = blockAddress(recorded[0].carried[kReference]);
    for (u32 i = 0; reference != nullptr && i < 12; ++i)
        EXPECT_EQ(reference[i], kUntouched) << i;
    EXPECT_EQ(mSource.checkBlockGuards(), "");
}

TEST_F(SoftBodyDrawTest, NothingIsRecordedForAnInvisibleTargetOrADyingSimulation) {
    struct Case {
        const char* name;
        f32 transparency;
        u32 simLife;
    } const cases[] = {
        {"transparency 0", 0.0f, cUnit::kBeAlive},
        {"simulation kill-requested", 1.0f, cUnit::kBeKill},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        build();
        mSoft->mTransparency = c.transparency;
        mSim->setBeFlag(c.simLife);
        newFrame(1);
        EXPECT_TRUE(draws(drawSoft()).empty());
    }
}

// ---- the model unit and its simulation

class SoftBodyModelTest : public SoftBodyDrawTest {};

TEST_F(SoftBodyModelTest, IsCreatableByNameAsAModelWithItsTestSettings) {
    DvDTI* record = DvDTI::findByName("uSoftBody", &DvDTI::rootRecord);
    ASSERT_EQ(record, &uSoftBody::sDTI);
    EXPECT_EQ(record->parent(), &uModel::sDTI);
    std::unique_ptr<DvObject> made(record->newInstance());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(made.get()) % 16, 0u);
    const auto& soft = static_cast<const uSoftBody&>(*made);
    EXPECT_EQ(soft.getSimSoftBody(), nullptr);
    EXPECT_EQ(soft.mBlowSpRad, 100.0f);
    EXPECT_EQ(soft.mMaxForce, 100.0f);
    EXPECT_FALSE(soft.mColMode);
    EXPECT_FALSE(soft.mColTest);
}

TEST_F(SoftBodyModelTest, ListsItsOwnEntriesBeforeThoseOfTheModel) {
    struct Entry {
        const char* name;
        u32 flags;
    } const expected[] = {
        {"mpSimSoftBody", 0x900002}, {"Collision Test", 0x20019}, {"mColTest", 0x3},   {"mMaxForce", 0xc},
        {"mColMode", 0x3},           {"mBlowSpPos", 0x14},        {"mBlowSpRad", 0xc}, {"", 0x2001f},
    };
    uSoftBody soft;
    DvPropertyList list;
    soft.registerProperties(&list);
    DvPropertyList base;
    soft.uModel::registerProperties(&base);
    ASSERT_EQ(list.count(), std::size(expected) + base.count());
    for (u32 i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_STREQ(list.getAt(i)->mName, expected[i].name);
        EXPECT_EQ(list.getAt(i)->mFlags, expected[i].flags);
    }
    for (u32 i = 0; i < base.count(); ++i)
        EXPECT_STREQ(list.getAt(std::size(expected) + i)->mName, base.getAt(i)->mName);
}

TEST_F(SoftBodyModelTest, TheSimulationPropertyBindsAUnitAndRefusesOtherObjects) {
    build();
    auto other = std::make_unique<uSimSoftBody>();
    DvPropertyList list;
    mSoft->registerProperties(&list);
    DvProperty* entry = list.findByName("mpSimSoftBody");
    ASSERT_NE(entry, nullptr);
    uModel notASimulation;
    entry->setObject(&notASimulation);
    EXPECT_EQ(mSoft->getSimSoftBody(), mSim.get());
    entry->setObject(other.get());
    EXPECT_EQ(mSoft->getSimSoftBody(), other.get());
    EXPECT_EQ(entry->getObject(), other.get());
    mSoft->mpSimSoftBody.reset();
}

TEST_F(SoftBodyModelTest, TheSameSimulationSetAgainIsKeptAndNotSetUpAgain) {
    build();
    // A new setup would put the state back to 0.
    mSoft->setSimSoftBody(mSim.get());
    EXPECT_EQ(mSoft->getSimSoftBody(), mSim.get());
    EXPECT_EQ(mSim->mSimState, 1u);
    EXPECT_EQ(mSim->mInitCount, 1u);
    EXPECT_EQ(mSim->getBeFlag(), cUnit::kBeAlive);
}

TEST_F(SoftBodyModelTest, ADyingModelLetsGoOfItsSimulationOnlyAsItsTarget) {
    struct Case {
        const char* name;
        bool retarget; // the simulation given another model first
    } const cases[] = {{"its own target", false}, {"another model's", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        build();
        if (c.retarget)
            mSim->setTargetUnit(mPlain.get());
        mSoft.reset();
        EXPECT_EQ(mSim->getTargetUnit(), c.retarget ? mPlain.get() : nullptr);
        EXPECT_EQ(mSim->getBeFlag(), cUnit::kBeAlive);
    }
}

TEST_F(SoftBodyModelTest, TheModelPushesItsTestSettingsEveryFrame) {
    build();
    mSoft->mBlowSpPos = {1.0f, 2.0f, 3.0f, 9.0f};
    mSoft->mBlowSpRad = 25.0f;
    mSoft->mColMode = true;
    mSoft->mColTest = true;
    mSoft->mMaxForce = 7.0f;
    mSim->mBlowSpRad = 1.0f; // edited on the simulation: overwritten
    mSim->mSphereFriction = 0.25f;
    mSoft->move();
    EXPECT_EQ(mSim->mBlowSpPos.x, 1.0f);
    EXPECT_EQ(mSim->mBlowSpPos.y, 2.0f);
    EXPECT_EQ(mSim->mBlowSpPos.z, 3.0f);
    EXPECT_EQ(mSim->mBlowSpPos.w, 0.0f);
    EXPECT_EQ(mSim->mBlowSpRad, 25.0f);
    EXPECT_TRUE(mSim->mColMode);
    EXPECT_TRUE(mSim->mColTest);
    EXPECT_EQ(mSim->mMaxForce, 7.0f);
    EXPECT_EQ(mSim->mSphereFriction, 0.25f);
}

// The unit manager owns both units: the model never deletes a simulation, and neither keeps the
// other once it is gone.
class SoftBodyManagedTest : public SoftBodyDrawTest {
protected:
    SoftBodyManagedTest() { mMain.mDeltaTime = 1.0f; }
    // A unit on line 0 set up like the fixture's.
    template <class Unit> Unit* managed(std::unique_ptr<Unit>& unit) {
        Unit* raw = unit.release();
        EXPECT_TRUE(mManager->add(0, raw));
        return raw;
    }
    void frame() {
        mMain.move();
        mManager->move();
        mManager->lateMove();
    }

    sMain mMain;
    std::unique_ptr<sUnit> mManager = std::make_unique<sUnit>(2, 16);
};

TEST_F(SoftBodyManagedTest, AReplacedSimulationIsKilledAndTheManagerDeletesIt) {
    build();
    uSimSoftBody* first = managed(mSim);
    uSoftBody* soft = managed(mSoft);
    auto second = std::make_unique<uSimSoftBody>();
    second->setResWeightMap(first->getResWeightMap());
    uSimSoftBody* next = managed(second);

    soft->setSimSoftBody(next);
    EXPECT_EQ(soft->getSimSoftBody(), next);
    EXPECT_EQ(next->getTargetUnit(), soft);
    EXPECT_EQ(first->getBeFlag(), cUnit::kBeKill);
    EXPECT_EQ(first->getTargetUnit(), nullptr);
    const UnitRef old(first);
    for (u32 f = 0; f < 4 && old.get() != nullptr; ++f)
        frame();
    EXPECT_EQ(old.get(), nullptr);
    EXPECT_EQ(soft->getSimSoftBody(), next);
    mManager.reset();
}

TEST_F(SoftBodyManagedTest, KillingTheModelMidRunLeavesTheSimulationInert) {
    build();
    uSimSoftBody* sim = managed(mSim);
    uSoftBody* soft = managed(mSoft);
    for (u32 f = 0; f < 3; ++f)
        frame();
    ASSERT_EQ(sim->getTargetUnit(), soft);
    newFrame(1);
    EXPECT_EQ(draws(drawSoft(soft)).size(), 3u);

    const UnitRef model(soft);
    soft->kill();
    for (u32 f = 0; f < 4 && model.get() != nullptr; ++f)
        frame();
    ASSERT_EQ(model.get(), nullptr);
    // The simulation stays the manager's, alive, with no target left to read.
    EXPECT_EQ(sim->getBeFlag(), cUnit::kBeAlive);
    EXPECT_EQ(sim->getTargetUnit(), nullptr);
    EXPECT_FALSE(sim->hasTargetModel());
    newFrame(1);
    sim->drawModel(&d());
    sim->draw(&d());
    EXPECT_TRUE(draws(readRecordedCommands(mSource, d(), kCarried)).empty());
    for (u32 f = 0; f < 2; ++f)
        frame();
    mManager.reset();
}

} // namespace soft_body_model_test
