#include "engine/scene/reflection/mirage.h"

#include "engine/app/unit/unit_manager.h"
#include "engine/core/reflection/property_list.h"
#include "engine/model/base/model_resource.h"
#include "engine/render/device/gpu_buffer.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_records.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/prim/prim_model.h"
#include "engine/render/shader/shader_params.h"
#include "engine/render/tests/draw_test_source.h"
#include "engine/render/tests/gpu_object_fixture.h"
#include "engine/scene/water/tests/water_test_support.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace mirage_test {

namespace MP = MirageParam;

// What each recorded draw carries, in this order.
enum Carried : u32 {
    kFilterBlock,
    kFilterSource,
    kFilterProgram,
    kRange,
    kDepthSource,
    kScene,
    kWorld,
    kCarried
};

// A heat model whose part records a test writes.
class HeatModel : public rModel {
public:
    nDraw::IndexBuffer* indexBuffer() const override { return const_cast<nDraw::IndexBuffer*>(&mIndices); }
    nDraw::VertexBuffer* vertexBuffer() const override {
        return const_cast<nDraw::VertexBuffer*>(&mVertices);
    }
    u32 partCount() const override { return static_cast<u32>(mRecords.size()); }
    const u8* partRecord(u32 i) const override { return i < mRecords.size() ? mRecords[i].data() : nullptr; }
    void addPart(u32 flagWord, u8 stride, u32 offset, u32 layout, u32 start, u32 count, u32 base) {
        std::array<u8, PrimPartRecord::kBytes> r{};
        std::memcpy(r.data(), &flagWord, 4);
        r[PrimPartRecord::kStrideByte] = stride;
        r[PrimPartRecord::kTopologyByte] = 3;
        for (const auto& [at, v] : {std::pair{PrimPartRecord::kVertexOffset, offset},
                                    {PrimPartRecord::kLayout, layout},
                                    {PrimPartRecord::kStartIndex, start},
                                    {PrimPartRecord::kIndexCount, count},
                                    {PrimPartRecord::kBaseVertex, base}})
            std::memcpy(r.data() + at, &v, 4);
        mRecords.push_back(r);
    }
    std::vector<std::array<u8, PrimPartRecord::kBytes>> mRecords;
    nDraw::IndexBuffer mIndices;
    nDraw::VertexBuffer mVertices;
};

// A mirage on a device whose screen is 1280 x 720, recording into a context that draws into a
// full-screen target of a bound scene whose pass-16 result is the colour copy.
class MirageTest : public GpuObjectTest {
protected:
    static constexpr u16 kObjects[kCarried] = {FilterParam::kSampleBlock,
                                               FilterParam::FilterTexture0,
                                               FilterParam::FilterProgram,
                                               MP::kRangeBlock,
                                               MP::kDepthTexture,
                                               MP::kSceneTexture,
                                               MP::kWorldBlock};

    MirageTest() : mSavedScreen(mRender->mScreenSize) {
        mRender->mScreenSize = Int2{1280, 720};
        mSource.mProgram.mpObjects = kObjects;
        mSource.mProgram.mObjectCount = kCarried;
        mSource.setBlock(FilterParam::kSampleBlock, 92, -1.0f);
        mSource.setBlock(MP::kRangeBlock, 8, -1.0f);
        mSource.setBlock(MP::kRefractionBlock, 4, -1.0f);
        mSource.setBlock(MP::kNoiseBlock, 8, -1.0f);
        mSource.setBlock(MP::kDepthBlendBlock, 4, -1.0f);
        mSource.setBlock(MP::kWorldBlock, 12, -1.0f);
        mSource.setDepthStencil(MP::kDepthState, 0x1);
        mSource.setDepthStencil(MP::kSectionDepthState, 0x3);
        mSource.setRasterizer(MP::kFullScreenRaster, 0);
        for (u32 handle : {FilterParam::kGenericTechnique, MP::kBlurLayout, MP::kQuadLayout}) {
            mSource.nameHandle(handle & 0xFFFu, handle);
        }
        for (u32 layout : {MP::kBlurLayout, MP::kQuadLayout, kModelLayout})
            mSource.setInputLayout(layout & 0xFFFu);
        mContext = std::make_unique<TestDrawContext>();
        mScreen = makeColour(1280, 720);
        mCopy = makeColour(1280, 720);
        mScene.mpPassResult[16] = mCopy;
        d().setRenderTarget(mScreen->mpRenderTargetViews[0], nullptr, 0);
        d().setViewport(0, 0, 1280, 720);
        d().mpScene = &mScene;
    }
    ~MirageTest() override {
        d().mpScene = nullptr;
        mScene.mpPassResult[16] = nullptr;
        mCopy->release();
        mScreen->release();
        mRender->mScreenSize = mSavedScreen;
    }

    static constexpr u32 kModelLayout = 0x123450C8; // package index 200

    static nDraw::Texture* makeColour(u32 w, u32 h) {
        return new (size_t{16}) nDraw::Texture(w, h, 1, 1, 39, 2, 2, nullptr, nullptr);
    }
    cDraw& d() { return *mContext->draw; }

    struct Recorded {
        DrawCommandType type = DrawCommandType::Draw;
        std::string tag;   // the branch it was closed into, or empty
        u32 technique = 0; // pass << 16 | technique index
        u32 count = 0;
        const nDraw::RenderTargetView* target = nullptr;
        const nDraw::DepthStencilView* depth = nullptr;
        s32 viewport[4] = {};
        std::vector<uintptr_t> carried;
        const DrawClearRecord* clear = nullptr;
        const DrawCopyRecord* copy = nullptr;
        const f32* vertices = nullptr;
    };
    std::vector<Recorded> recorded() {
        std::vector<Recorded> out;
        u8* base = const_cast<u8*>(mSource.commandBase());
        auto fill = [&](Recorded& r, const DrawRecordSet& set) {
            r.target = set.target->colour[0];
            r.depth = set.target->depth;
            std::memcpy(r.viewport, set.target->viewport, sizeof r.viewport);
            r.carried.assign(set.shader->values(), set.shader->values() + kCarried);
            r.technique = set.shader->techniqueWord;
        };
        auto take = [&](const u8* record, const char* tag) {
            Recorded r;
            r.type = drawHeaderType(*reinterpret_cast<const u32*>(record));
            r.tag = tag != nullptr ? tag : "";
            if (r.type == DrawCommandType::Draw) {
                const auto& draw = *reinterpret_cast<const DrawPrimitiveRecord*>(record);
                fill(r, draw.records);
                r.count = draw.vertexCount;
                const DrawStreamRecord& stream = *draw.records.stream;
                r.vertices = reinterpret_cast<const f32*>(mSource.vertexBase() + stream.offsets[0] +
                                                          size_t{draw.firstVertex} * stream.strides[0]);
            } else if (r.type == DrawCommandType::IndexedDraw) {
                const auto& draw = *reinterpret_cast<const DrawIndexedRecord*>(record);
                fill(r, draw.records);
                r.count = draw.indexCount;
            } else if (r.type == DrawCommandType::Clear) {
                r.clear = reinterpret_cast<const DrawClearRecord*>(record);
                if (r.clear->quad != nullptr)
                    fill(r, r.clear->quad->records);
            } else if (r.type == DrawCommandType::CopyToTexture) {
                r.copy = reinterpret_cast<const DrawCopyRecord*>(record);
            } else {
                return;
            }
            out.push_back(r);
        };
        for (u32 k = 0; k < d().mTagNum; ++k) {
            const u8* record = drawKeyCommand(base, d().mpKeys[k]);
            if (TestDrawSource::typeOf(d(), k) == DrawCommandType::Branch) {
                const auto& branch = *reinterpret_cast<const DrawBranchRecord*>(record);
                for (u32 i = 0; i < branch.keyCount; ++i)
                    take(drawKeyCommand(base, branch.keys[i]), branch.tagName);
            } else {
                take(record, nullptr);
            }
        }
        return out;
    }
    std::vector<Recorded> into(const nDraw::Texture* t, DrawCommandType type) {
        std::vector<Recorded> out;
        for (const Recorded& r : recorded())
            if (r.type == type && t != nullptr && r.target == t->mpRenderTargetViews[0])
                out.push_back(r);
        return out;
    }
    bool selected(u32 parameter, u32 entry) const {
        return mContext->draw->param(parameter).value == mSource.mDefaults[entry].value;
    }

    Int2 mSavedScreen;
    TestDrawSource mSource;
    std::unique_ptr<TestDrawContext> mContext;
    nDraw::Texture* mScreen = nullptr;
    nDraw::Texture* mCopy = nullptr;
    nDraw::Scene mScene;
    uMirage mMirage;
};

// The normalised weights of the five-tap Gaussian of standard deviation `sigma`, in double
// precision.
std::vector<double> gaussian(double sigma) {
    std::vector<double> w;
    double sum = 0.0;
    for (int k = -2; k <= 2; ++k) {
        w.push_back(std::exp(-(k * k) / (2.0 * sigma * sigma)));
        sum += w.back();
    }
    for (double& x : w)
        x /= sum;
    return w;
}

TEST(MirageClass, MadeByNameItLoadsTheNoiseAndHasItsDefaults) {
    LogCapture log;
    water_test::ScopedWaterResources resources;
    DvDTI* record = DvDTI::findByName("uMirage", &DvDTI::rootRecord);
    ASSERT_EQ(record, &uMirage::sDTI);
    EXPECT_EQ(record->parent(), &cUnit::sDTI);
    std::unique_ptr<DvObject> made(record->newInstance());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(made.get()) % 16, 0u);
    const auto& mirage = static_cast<const uMirage&>(*made);
    ASSERT_EQ(resources.mCalls.size(), 1u);
    EXPECT_EQ(resources.mCalls[0].dti, &rTexture::sDTI);
    EXPECT_EQ(resources.mCalls[0].path, "system\\filter\\VolumeNoise");
    EXPECT_EQ(resources.mCalls[0].flags, 1u);
    EXPECT_NE(mirage.mpNoiseTexture, nullptr);
    EXPECT_EQ(mirage.getDrawMode(), 1u);
    EXPECT_TRUE(mirage.getDraw());
    EXPECT_EQ(mirage.mNear, 5000.0f);
    EXPECT_EQ(mirage.mFar, 100000.0f);
    EXPECT_EQ(mirage.mNoiseDir.y, -1.0f);
    EXPECT_EQ(mirage.mNoiseSpeed, 0.005f);
    EXPECT_EQ(mirage.getBlurDispersion(), 5.0f);
    EXPECT_EQ(mirage.mRefractConst, -0.05f);
    EXPECT_EQ(mirage.getType(), 0u);
    EXPECT_EQ(mirage.mDepth, 200.0f);
    EXPECT_EQ(mirage.mHeatHeight, 100.0f);
    EXPECT_EQ(mirage.mHeatModelScl.z, 1.0f);
    EXPECT_EQ(mirage.mpRefractionMap, nullptr);
}

TEST(MirageClass, ThePropertiesComeInTheirGroups) {
    uMirage mirage;
    DvPropertyList list;
    mirage.registerProperties(&list);
    const char* names[] = {"Common",
                           "mMinAltitude",
                           "mMinThresholdAltitude",
                           "mMaxThresholdAltitude",
                           "mMaxAltitude",
                           "mNear",
                           "mFar",
                           "",
                           "mRefraction",
                           "Refraction",
                           "mQuality",
                           "mType",
                           "mBlurDispersion",
                           "mRefractConst",
                           "mHeatHeight",
                           "mpHeatModel",
                           "mHeatModelScl",
                           "mHeatModelRot",
                           "mHeatModelPos",
                           "",
                           "mNoise",
                           "Noise parameter",
                           "mpNoiseTexture",
                           "mNoiseOffset",
                           "mNoiseDir",
                           "mNoiseSpeed",
                           "mNoiseScale",
                           "mBias",
                           "",
                           "mDepthBlend",
                           "Depth blend",
                           "mDepth",
                           "",
                           "Debug",
                           "mpRefractionMap",
                           "mpHeatDepth",
                           "mCurrentOffset",
                           "mDebug",
                           ""};
    DvProperty* entry = list.findByName("Common");
    for (const char* name : names) {
        SCOPED_TRACE(name);
        ASSERT_NE(entry, nullptr);
        EXPECT_STREQ(entry->mName, name);
        entry = entry->mpNewer;
    }
    EXPECT_EQ(entry, nullptr);
    // The setters stand behind the entries that own targets and the dispersion.
    list.findByName("mType")->setU32(2);
    EXPECT_EQ(mirage.getType(), 2u);
    EXPECT_NE(mirage.mpBlurTarget, nullptr);
    list.findByName("mBlurDispersion")->setF32(0.0f);
    EXPECT_EQ(mirage.getBlurDispersion(), 5.0f);
    // Targets and the offset are never saved.
    for (const char* name : {"mpRefractionMap", "mpHeatDepth", "mCurrentOffset", "mDebug"})
        EXPECT_TRUE(list.findByName(name)->hasAttribute(PropertyAttribute::Transient)) << name;
}

// Frames of the noise scroll: offset += dir x speed x delta time, an end passed jumps to the other.
TEST(MirageNoise, TheOffsetScrollsAndJumpsToTheOtherEnd) {
    nDraw::Texture volume;
    rTexture noise;
    noise.mpTexture = &volume;
    const struct {
        const char* what;
        bool noise, texture;
        f32 speed, deltaTime;
        Vector4 dir;
        Vector3 start, pinned;
        Vector3 expected;
    } frames[] = {
        {"a step", true, true, 0.5f, 1.0f, {0, -1, 0, 0}, {0.1f, 0.2f, 0.3f, 0}, {}, {0.1f, -0.3f, 0.3f, 0}},
        {"half a frame", true, true, 0.5f, 0.5f, {2, 0, 0, 0}, {}, {}, {0.5f, 0, 0, 0}},
        {"past 1.0", true, true, 0.25f, 1.0f, {1, 0, 0, 0}, {0.9f, 0, 0, 0}, {}, {-1.0f, 0, 0, 0}},
        {"past -1.0", true, true, 0.25f, 1.0f, {0, 0, -1, 0}, {0, 0, -0.9f, 0}, {}, {0, 0, 1.0f, 0}},
        {"backwards", true, true, -0.25f, 1.0f, {1, 0, 0, 0}, {0.5f, 0, 0, 0}, {}, {0.25f, 0, 0, 0}},
        {"speed 0 pins it",
         true,
         true,
         0.0f,
         1.0f,
         {1, 0, 0, 0},
         {0.5f, 0, 0, 0},
         {0.2f, -0.4f, 0.6f, 0},
         {0.2f, -0.4f, 0.6f, 0}},
        {"a pinned value past 1 jumps too",
         true,
         true,
         0.0f,
         1.0f,
         {},
         {},
         {1.5f, 0, 0, 0},
         {-1.0f, 0, 0, 0}},
        {"noise off", false, true, 0.5f, 1.0f, {1, 0, 0, 0}, {0.3f, 0, 0, 0}, {}, {0.3f, 0, 0, 0}},
        {"no noise texture", true, false, 0.5f, 1.0f, {1, 0, 0, 0}, {0.3f, 0, 0, 0}, {}, {0.3f, 0, 0, 0}},
    };
    for (const auto& f : frames) {
        SCOPED_TRACE(f.what);
        uMirage mirage;
        mirage.mNoise = f.noise;
        mirage.mpNoiseTexture = f.texture ? &noise : nullptr;
        mirage.mNoiseSpeed = f.speed;
        mirage.mDeltaTime = f.deltaTime;
        mirage.mNoiseDir = f.dir;
        mirage.mCurrentOffset = f.start;
        mirage.mNoiseOffset = f.pinned;
        mirage.move();
        EXPECT_FLOAT_EQ(mirage.mCurrentOffset.x, f.expected.x);
        EXPECT_FLOAT_EQ(mirage.mCurrentOffset.y, f.expected.y);
        EXPECT_FLOAT_EQ(mirage.mCurrentOffset.z, f.expected.z);
        mirage.mpNoiseTexture = nullptr;
    }
    noise.mpTexture = nullptr;
}

// The targets through a run of type and quality settings: which exist, at what size, and whether
// they are the ones the step before left.
TEST_F(MirageTest, TargetsFollowTheTypeAndTheQuality) {
    enum class Step { Type, Quality };
    const struct {
        Step step;
        u32 value;
        bool refraction, blur, heat;
        u32 width, height;
        bool kept; // the same targets as before the step
    } steps[] = {
        {Step::Quality, 1, false, false, false, 0, 0, true}, // type 0: nothing made
        {Step::Type, 1, true, false, false, 640, 360, false},
        {Step::Type, 1, true, false, false, 640, 360, true}, // the same again: nothing
        {Step::Type, 2, true, true, false, 640, 360, false},
        {Step::Type, 5, true, true, false, 640, 360, true}, // past 3: the old ones stay
        {Step::Type, 3, true, false, true, 640, 360, false},
        {Step::Quality, 2, true, false, true, 320, 180, false},
        {Step::Quality, 7, true, false, true, 1280, 720, false},
        {Step::Type, 0, false, false, false, 0, 0, false},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(testing::Message() << (s.step == Step::Type ? "type " : "quality ") << s.value);
        nDraw::Texture* before = mMirage.mpRefractionMap;
        if (before != nullptr) {
            ASSERT_TRUE(before->tryAddRef());
        }
        const s32 held = before != nullptr ? before->refCount() : 0;
        if (s.step == Step::Type)
            mMirage.setType(s.value);
        else
            mMirage.setQuality(s.value);
        EXPECT_EQ(mMirage.mpRefractionMap != nullptr, s.refraction);
        EXPECT_EQ(mMirage.mpDepthTarget != nullptr, s.refraction);
        EXPECT_EQ(mMirage.mpSectionTarget != nullptr, s.refraction);
        EXPECT_EQ(mMirage.mpBlurTarget != nullptr, s.blur);
        EXPECT_EQ(mMirage.mpHeatDepth != nullptr, s.heat);
        if (before != nullptr) {
            EXPECT_EQ(mMirage.mpRefractionMap == before, s.kept);
            // A rebuild drops the old target's reference.
            EXPECT_EQ(before->refCount(), s.kept ? held : held - 1);
            before->release();
        }
        if (!s.refraction)
            continue;
        for (nDraw::Texture* t : {mMirage.mpRefractionMap, mMirage.mpDepthTarget, mMirage.mpSectionTarget}) {
            EXPECT_EQ(t->getWidth(), s.width);
            EXPECT_EQ(t->getHeight(), s.height);
            EXPECT_EQ(t->getLevelCount(), 1u);
        }
    }
    struct Expected {
        nDraw::Texture* texture;
        u32 format, usage, flags;
    };
    mMirage.setType(2);
    const nDraw::Texture* blur = mMirage.mpBlurTarget;
    mMirage.setType(3);
    for (const Expected& e : {Expected{mMirage.mpRefractionMap, 39, 2, 2},
                              Expected{mMirage.mpDepthTarget, 15, 5, 0xA0A002}, // D24S8's own modes
                              Expected{mMirage.mpSectionTarget, 39, 2, 0xA0A002},
                              Expected{mMirage.mpHeatDepth, 39, 2, 0xA0A002}}) {
        EXPECT_EQ(e.texture->getFormat(), e.format);
        EXPECT_EQ(e.texture->getUsageType(), e.usage);
        EXPECT_EQ(e.texture->getMiscFlags() & ~nDraw::Texture::kMaskMultisample, e.flags);
    }
    EXPECT_NE(blur, nullptr);
}

TEST_F(MirageTest, ATinyScreenStillGivesTargetsOfOneTexel) {
    mRender->mScreenSize = Int2{3, 2};
    mMirage.setQuality(2);
    mMirage.setType(1);
    ASSERT_NE(mMirage.mpRefractionMap, nullptr);
    EXPECT_EQ(mMirage.mpRefractionMap->getWidth(), 1u);
    EXPECT_EQ(mMirage.mpRefractionMap->getHeight(), 1u);
}

// Setting the model the mirage holds the last reference to keeps it.
TEST(MirageClass, SettingTheHeldHeatModelAgainKeepsIt) {
    LogCapture log;
    water_test::ScopedWaterResources resources;
    auto* model = new rModel; // one reference, the test's
    uMirage mirage;
    mirage.setHeatModel(model);
    EXPECT_EQ(model->mRefCount, 2);
    cResource::release(model);
    mirage.setHeatModel(model);
    EXPECT_EQ(model->mRefCount, 1);
    EXPECT_EQ(mirage.getHeatModel(), model);
    mirage.setHeatModel(nullptr);
    EXPECT_EQ(mirage.getHeatModel(), nullptr);
}

TEST(MirageClass, ADispersionNotAboveZeroIsRefused) {
    uMirage mirage;
    for (const f32 refused : {0.0f, -0.0f, -2.0f, std::nanf("")}) {
        mirage.setBlurDispersion(refused);
        EXPECT_EQ(mirage.getBlurDispersion(), 5.0f) << refused;
    }
    mirage.setBlurDispersion(0.25f);
    EXPECT_EQ(mirage.getBlurDispersion(), 0.25f);
}

// Nearer mNear, later in pass 16: the priority field is (32767 - the clamped distance) x 4096.
TEST_F(MirageTest, TheHazeSortsByItsNearDistance) {
    const struct {
        f32 near;
        u32 priority;
    } cases[] = {{40000.0f, 0},          {-5.0f, 32767u * 4096u}, {5000.0f, 27767u * 4096u},
                 {0.5f, 32767u * 4096u}, {32767.0f, 0},           {std::nanf(""), 32767u * 4096u}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.near);
        EXPECT_EQ(uMirage::sortPriority(c.near), c.priority);
        mMirage.mNear = c.near;
        mMirage.draw(&d());
        EXPECT_EQ(d().mPassWord, 16u | (c.priority << 5));
    }
}

// The haze: the picture copied into the scene's colour copy, then one strip over the viewport at
// depth mNear with the viewport as texture coordinates of the copy, under the haze's blocks.
TEST_F(MirageTest, TheHazeCopiesTheSceneAndDrawsItAgainOverTheViewport) {
    d().setViewport(128, 72, 1152, 648);
    mMirage.mNear = 800.0f;
    mMirage.draw(&d());
    const std::vector<Recorded> all = recorded();
    ASSERT_EQ(all.size(), 2u);
    ASSERT_EQ(all[0].type, DrawCommandType::CopyToTexture);
    EXPECT_EQ(all[0].copy->destination, mCopy);
    ASSERT_EQ(all[1].type, DrawCommandType::Draw);
    EXPECT_EQ(all[1].count, 4u);
    EXPECT_EQ(all[1].technique, (MP::kMainPass << 16) | MP::kTechnique);
    const f32 expected[4][5] = {{-1, 1, 800, 0.1f, 0.1f},
                                {-1, -1, 800, 0.1f, 0.9f},
                                {1, 1, 800, 0.9f, 0.1f},
                                {1, -1, 800, 0.9f, 0.9f}};
    for (u32 v = 0; v < 4; ++v)
        for (u32 k = 0; k < 5; ++k)
            EXPECT_FLOAT_EQ(all[1].vertices[5 * v + k], expected[v][k]) << v << " " << k;
    const f32* range = blockAddress(all[1].carried[kRange]);
    ASSERT_NE(range, nullptr);
    const f32 values[6] = {800.0f, 100000.0f, -50.0f, 50.0f, 450.0f, 500.0f};
    for (u32 i = 0; i < 6; ++i)
        EXPECT_EQ(range[i], values[i]) << i;
    EXPECT_EQ(all[1].carried[kScene], reinterpret_cast<uintptr_t>(mCopy));
}

// The switches by the settings: each either its entry or its own default (off).
TEST_F(MirageTest, TheSwitchesFollowTheSettings) {
    nDraw::Texture volume;
    rTexture noise;
    noise.mpTexture = &volume;
    const struct {
        const char* what;
        bool refraction, noise, depthBlend;
        u32 type;
    } cases[] = {{"nothing", false, false, false, 0},
                 {"refraction without a map", true, false, false, 0},
                 {"refraction with its map", true, false, false, 1},
                 {"noise and depth blend", false, true, true, 2},
                 {"heat depth", true, true, false, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        mMirage.mRefraction = c.refraction;
        mMirage.mNoise = c.noise;
        mMirage.mpNoiseTexture = &noise;
        mMirage.mDepthBlend = c.depthBlend;
        mMirage.setType(c.type);
        mMirage.mCurrentOffset = Vector3{0.25f, 0.5f, 0.75f, 0.0f};
        mMirage.draw(&d());
        EXPECT_TRUE(
            selected(MP::kRefractionSwitch, c.refraction ? MP::kRefractionOn : MP::kRefractionSwitch));
        EXPECT_TRUE(selected(MP::kRefractionMapSwitch,
                             c.refraction && c.type != 0 ? MP::kRefractionMapOn : MP::kRefractionMapSwitch));
        EXPECT_TRUE(selected(MP::kNoiseSwitch, c.noise ? MP::kNoiseOn : MP::kNoiseSwitch));
        EXPECT_TRUE(
            selected(MP::kDepthBlendSwitch, c.depthBlend ? MP::kDepthBlendOn : MP::kDepthBlendSwitch));
        EXPECT_TRUE(selected(MP::kSpareSwitch, MP::kSpareSwitch));
        EXPECT_TRUE(
            selected(MP::kDepthSourceSwitch, c.type == 3 ? MP::kDepthSourceSwitch : MP::kDepthSourceOn));
        const nDraw::Texture* source = c.type == 3 ? mMirage.mpHeatDepth : mMirage.mpDepthTarget;
        EXPECT_EQ(d().param(MP::kDepthTexture).value, reinterpret_cast<uintptr_t>(source));
        if (c.noise) {
            const f32* block = d().block(MP::kNoiseBlock);
            ASSERT_NE(block, nullptr);
            const f32 expected[5] = {0.25f, 0.5f, 0.75f, 1.0f, 0.02f};
            for (u32 i = 0; i < 5; ++i)
                EXPECT_EQ(block[i], expected[i]) << i;
            EXPECT_EQ(d().param(MP::kNoiseTexture).value, reinterpret_cast<uintptr_t>(&volume));
        }
        if (c.refraction) {
            const f32* block = d().block(MP::kRefractionBlock);
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(block[0], -0.05f);
            EXPECT_EQ(block[1], 100.0f);
        }
        if (c.type != 0) {
            EXPECT_EQ(d().param(MP::kRefractionTexture).value,
                      reinterpret_cast<uintptr_t>(mMirage.mpRefractionMap));
        }
    }
    mMirage.mpNoiseTexture = nullptr;
    noise.mpTexture = nullptr;
}

TEST_F(MirageTest, NothingInsideTheSectionOrWithoutTheScenesColourCopy) {
    mMirage.mRefraction = true;
    mMirage.setType(1);
    d().pushTag(uMirage::kSectionTag, "Mirage Section");
    mMirage.draw(&d());
    d().popTag();
    EXPECT_TRUE(recorded().empty());
    mScene.mpPassResult[16] = nullptr;
    mMirage.draw(&d());
    EXPECT_TRUE(recorded().empty());
    d().mpScene = nullptr;
    mMirage.draw(&d());
    EXPECT_TRUE(recorded().empty());
    mScene.mpPassResult[16] = mCopy;
}

// The section in its tag: the mask target cleared red and given the quad at mNear, the refraction
// map cleared white, both on the depth target and within the viewport carried onto their size;
// with type 2 the map then blurred.
TEST_F(MirageTest, TheSectionDrawsTheMaskThenTheRefractionMap) {
    for (const u32 type : {1u, 2u}) {
        SCOPED_TRACE(type);
        mSource.rewind();
        mContext = std::make_unique<TestDrawContext>();
        d().setRenderTarget(mScreen->mpRenderTargetViews[0], nullptr, 0);
        d().setViewport(0, 0, 1280, 720);
        d().mpScene = &mScene;
        mMirage.mRefraction = true;
        mMirage.setQuality(1);
        mMirage.setType(type);
        d().setViewport(128, 72, 1280, 720);
        mMirage.draw(&d());
        const std::vector<Recorded> mask = into(mMirage.mpSectionTarget, DrawCommandType::Clear);
        const std::vector<Recorded> maskQuad = into(mMirage.mpSectionTarget, DrawCommandType::Draw);
        const std::vector<Recorded> map = into(mMirage.mpRefractionMap, DrawCommandType::Clear);
        ASSERT_EQ(mask.size(), 1u);
        ASSERT_EQ(maskQuad.size(), 1u);
        ASSERT_EQ(map.size(), 1u);
        EXPECT_EQ(mask[0].tag, "Mirage Section");
        EXPECT_EQ(mask[0].clear->flags, 0x3Fu);
        EXPECT_EQ(mask[0].clear->colour[0], 1.0f);
        EXPECT_EQ(mask[0].clear->colour[1], 0.0f);
        EXPECT_EQ(map[0].clear->colour[1], 1.0f);
        EXPECT_EQ(map[0].clear->depth, 1.0f);
        for (const Recorded* r : {&mask[0], &maskQuad[0], &map[0]})
            EXPECT_EQ(r->depth, mMirage.mpDepthTarget->mpDepthStencilViews[0]);
        const s32 rect[4] = {64, 36, 640, 360};
        for (u32 i = 0; i < 4; ++i)
            EXPECT_EQ(maskQuad[0].viewport[i], rect[i]) << i;
        EXPECT_EQ(maskQuad[0].technique, (MP::kSectionPass << 16) | MP::kTechnique);
        EXPECT_EQ(maskQuad[0].vertices[2], 5000.0f);
        // Blurred only for type 2: across into the blur target, back into the map.
        const std::vector<Recorded> across = into(mMirage.mpBlurTarget, DrawCommandType::Draw);
        const std::vector<Recorded> back = into(mMirage.mpRefractionMap, DrawCommandType::Draw);
        EXPECT_EQ(across.size(), type == 2 ? 1u : 0u);
        EXPECT_EQ(back.size(), type == 2 ? 1u : 0u);
    }
}

// A unit that records one strip of `vertices` vertices in the draw modes it is given.
class SectionUnit final : public cUnit {
public:
    SectionUnit(u32 mode, u32 vertices) : mVertices(vertices) { setDrawMode(mode); }
    void draw(cDraw* ctx) override {
        ctx->setTechnique(DrawParam::kUtilityTechnique, 0);
        ctx->setLayout(0, DrawParam::kQuadLayout);
        ctx->setTopology(DrawTopology::TriangleStrip);
        ctx->beginPrimitive();
        if (void* out = ctx->allocVertices(mVertices, 28))
            std::memset(out, 0, size_t{mVertices} * 28);
        ctx->endPrimitive();
    }
    u32 mVertices;
};

// The section draws the units marked for it (draw mode 2048) into the refraction map, with the
// section target as their depth texture, and no unit of the main view.
TEST_F(MirageTest, TheSectionDrawsTheUnitsMarkedForItIntoTheMap) {
    sUnit units{4, 64};
    SectionUnit* marked[] = {new SectionUnit(1, 5), new SectionUnit(2048, 7)};
    for (SectionUnit* unit : marked)
        ASSERT_TRUE(units.add(0, unit));
    units.move();
    mMirage.mRefraction = true;
    mMirage.setType(1);
    d().mDrawMode = 0;
    mMirage.draw(&d());
    std::vector<u32> counts;
    for (const Recorded& r : into(mMirage.mpRefractionMap, DrawCommandType::Draw)) {
        counts.push_back(r.count);
        EXPECT_EQ(r.tag, "Mirage Section");
        EXPECT_EQ(r.carried[kDepthSource], reinterpret_cast<uintptr_t>(mMirage.mpSectionTarget));
    }
    EXPECT_EQ(counts, std::vector<u32>{7});
}

// The blur rounds: weights of the Gaussian of mBlurDispersion (computed here in double precision),
// tap offsets in texels of the map's width, then of its height, the viewport in texture units.
TEST_F(MirageTest, TheRefractionBlurUsesTheGaussianAcrossThenDown) {
    mMirage.mRefraction = true;
    mMirage.setType(2);
    mMirage.setBlurDispersion(1.5f);
    d().setRenderTarget(mMirage.mpRefractionMap->mpRenderTargetViews[0], nullptr, 0);
    d().setViewport(0, 0, 640, 360);
    mMirage.blurRefraction(&d(), mMirage.mpRefractionMap);
    const std::vector<Recorded> draws = [&] {
        std::vector<Recorded> out;
        for (const Recorded& r : recorded())
            if (r.type == DrawCommandType::Draw)
                out.push_back(r);
        return out;
    }();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].target, mMirage.mpBlurTarget->mpRenderTargetViews[0]);
    EXPECT_EQ(draws[1].target, mMirage.mpRefractionMap->mpRenderTargetViews[0]);
    EXPECT_EQ(draws[0].carried[kFilterSource], reinterpret_cast<uintptr_t>(mMirage.mpRefractionMap));
    EXPECT_EQ(draws[1].carried[kFilterSource], reinterpret_cast<uintptr_t>(mMirage.mpBlurTarget));
    EXPECT_EQ(draws[0].carried[kFilterProgram], mSource.mDefaults[FilterParam::kBlurHorizontal].value);
    EXPECT_EQ(draws[1].carried[kFilterProgram], mSource.mDefaults[FilterParam::kBlurVertical].value);
    const std::vector<double> weights = gaussian(1.5);
    const double sizes[2] = {1280.0, 720.0};
    for (u32 round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const f32* block = blockAddress(draws[round].carried[kFilterBlock]);
        ASSERT_NE(block, nullptr);
        EXPECT_FLOAT_EQ(block[0], 0.0f);
        EXPECT_FLOAT_EQ(block[2], 0.5f); // 640 of the map's 1280
        EXPECT_FLOAT_EQ(block[3], 0.5f);
        for (int k = -2; k <= 2; ++k) {
            EXPECT_NEAR(block[4 * (3 + k)], k / sizes[round], 1e-7) << k;
            EXPECT_NEAR(block[4 * (14 + k)], weights[k + 2], 1e-6) << k;
        }
        EXPECT_EQ(draws[round].count, 4u);
        EXPECT_EQ(draws[round].vertices[2], 0.0f);       // u of the first corner
        EXPECT_FLOAT_EQ(draws[round].vertices[8], 0.5f); // v of the second
    }
}

// The heat depth of type 3: the model's parts drawn into the heat-depth target (cleared red at
// depth 1) with the world rows of scale, the turns about z, x, y and the position; a part with a
// negative flag word is left out.
TEST_F(MirageTest, TheHeatDepthDrawsTheModelsPartsWithItsWorldRows) {
    mSource.nameHandle(kModelLayout & 0xFFFu, kModelLayout);
    HeatModel model;
    model.addPart(0x00001000u, 24, 0, kModelLayout, 0, 6, 0);
    model.addPart(0x80001000u, 24, 0, kModelLayout, 6, 3, 0); // hidden
    model.addPart(0x00002000u, 32, 96, kModelLayout, 9, 12, 4);
    mMirage.setHeatModel(&model); // no resource manager: not counted
    mMirage.setType(3);
    mMirage.mHeatModelScl = Vector3{2.0f, 3.0f, 4.0f, 0.0f};
    mMirage.mHeatModelRot = Vector3{0.0f, 1.5707964f, 0.0f, 0.0f}; // a quarter turn about y
    mMirage.mHeatModelPos = Vector3{10.0f, 20.0f, 30.0f, 0.0f};
    mMirage.draw(&d());

    const std::vector<Recorded> clears = into(mMirage.mpHeatDepth, DrawCommandType::Clear);
    const std::vector<Recorded> parts = into(mMirage.mpHeatDepth, DrawCommandType::IndexedDraw);
    ASSERT_EQ(clears.size(), 1u);
    EXPECT_EQ(clears[0].tag, "Heat depth");
    EXPECT_EQ(clears[0].clear->colour[0], 1.0f);
    EXPECT_EQ(clears[0].clear->colour[1], 0.0f);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].count, 6u);
    EXPECT_EQ(parts[1].count, 12u);
    EXPECT_EQ(parts[0].technique, (MP::kHeatDepthPass << 16) | MP::kTechnique);
    EXPECT_EQ(parts[0].depth, mMirage.mpDepthTarget->mpDepthStencilViews[0]);
    // A quarter turn about y carries x to -z and z to x (row vectors): the world matrix rows are
    // (0, 0, -2), (0, 3, 0), (4, 0, 0), (10, 20, 30); the block holds its columns.
    const double world[4][3] = {{0, 0, -2}, {0, 3, 0}, {4, 0, 0}, {10, 20, 30}};
    const f32* rows = blockAddress(parts[0].carried[kWorld]);
    ASSERT_NE(rows, nullptr);
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 4; ++c)
            EXPECT_NEAR(rows[4 * r + c], world[c][r], 1e-5) << r << " " << c;
    mMirage.setHeatModel(nullptr);
}

} // namespace mirage_test
