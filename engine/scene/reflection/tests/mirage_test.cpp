/*
 * Drives uMirage through its public calls and checks the state it keeps and the draw commands it
 * records. The first tests need no screen: they build a mirage directly and look at its defaults,
 * properties, noise scroll and setters. The rest use MirageTest, which supplies a draw context, a
 * screen target and a scene whose pass-16 result is a colour copy; a test sets fields and the
 * type, calls draw(), then reads the commands back through recorded() or into(). Settings must be
 * in place before draw(), since the targets it uses are built by setType() and setQuality(). Heat
 * models and noise textures are often stack objects attached without being counted, so tests
 * detach them before they go out of scope.
 */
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
#include "engine/render/scene_system/scene_system.h"
#include "engine/render/shader/shader_params.h"
#include "engine/render/tests/draw_test_source.h"
#include "engine/render/tests/gpu_object_fixture.h"
#include "engine/render/tests/recorded_commands.h"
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
    kHeatSwitch,
    kSectionSwitch,
    // The number of entries above, used to size kObjects. That array must keep the same order as
    // this enum, because carried[] is indexed by it: carried[kWorld] is the seventh value and so
    // comes from MP::kWorldBlock, the seventh object.
    kCarried
};

// A heat model whose part records a test writes.
class HeatModel : public rModel {
public:
    // The base methods are const yet return mutable pointers, so the address of the member has to
    // be cast. Both buffers stay as their default constructors leave them; the tests look at
    // recorded part counts and states, not at vertex contents.
    nDraw::IndexBuffer* indexBuffer() const override { return const_cast<nDraw::IndexBuffer*>(&mIndices); }
    nDraw::VertexBuffer* vertexBuffer() const override {
        return const_cast<nDraw::VertexBuffer*>(&mVertices);
    }
    u32 partCount() const override { return static_cast<u32>(mRecords.size()); }
    // An index past the last part gives null. The pointer goes into mRecords, so a later addPart()
    // that makes the vector grow leaves it dangling; add the parts before drawing.
    const u8* partRecord(u32 i) const override { return i < mRecords.size() ? mRecords[i].data() : nullptr; }
    // Builds a zeroed record and fills in just the fields named by PrimPartRecord's offsets.
    // Values go in with memcpy because the record is a plain byte array, with no u32 objects in it
    // to assign to. A flag word with its top bit set, such as 0x80001000, marks a part that the
    // heat depth leaves out.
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
    // The objects whose values a recorded draw is made to carry, in the order of the Carried enum.
    // Adding one means adding an entry at the same place in both lists.
    static constexpr u16 kObjects[kCarried] = {
        FilterParam::kSampleBlock, FilterParam::FilterTexture0, FilterParam::FilterProgram,
        MP::kRangeBlock,           MP::kDepthTexture,           MP::kSceneTexture,
        MP::kWorldBlock,           MP::kHeatDepthSwitch,        MP::kSectionSwitch};

    // The screen size belongs to the renderer, which other tests share, so it is saved here and
    // put back by the destructor. It is set to 1280 x 720 before a test builds mirage targets,
    // because their sizes are derived from it.
    MirageTest() : mSavedScreen(mRender->mScreenSize) {
        mRender->mScreenSize = Int2{1280, 720};
        mSource.mProgram.mpObjects = kObjects;
        mSource.mProgram.mObjectCount = kCarried;
        // The blocks are filled with -1 so that a test can tell a float the mirage wrote from one
        // it left alone. This one has 92 floats, 23 registers of four, of which the blur is
        // expected to write the first 17.
        mSource.setBlock(FilterParam::kSampleBlock, 92, -1.0f);
        mSource.setBlock(MP::kRangeBlock, 8, -1.0f);
        mSource.setBlock(MP::kRefractionBlock, 4, -1.0f);
        mSource.setBlock(MP::kNoiseBlock, 8, -1.0f);
        mSource.setBlock(MP::kDepthBlendBlock, 4, -1.0f);
        mSource.setBlock(MP::kWorldBlock, 12, -1.0f);
        mSource.setDepthStencil(MP::kDepthState, 0x1);
        mSource.setDepthStencil(MP::kSectionDepthState, 0x3);
        mSource.setRasterizer(MP::kFullScreenRaster, 0);
        // The low twelve bits of a handle are its index in the package, hence the mask when a
        // handle is registered.
        for (u32 handle : {FilterParam::kGenericTechnique, MP::kBlurLayout, MP::kQuadLayout}) {
            mSource.nameHandle(handle & 0xFFFu, handle);
        }
        // The model layout gets its input layout here but not its name, so tests that draw a heat
        // model call nameHandle() for it themselves.
        for (u32 layout : {MP::kBlurLayout, MP::kQuadLayout, kModelLayout})
            mSource.setInputLayout(layout & 0xFFFu);
        mContext = std::make_unique<TestDrawContext>();
        mScreen = makeColour(1280, 720);
        mCopy = makeColour(1280, 720);
        // Slot 16 is the pass the haze draws in. The mirage copies the picture into this texture
        // and then samples it; with the slot empty it draws nothing at all.
        mScene.mpPassResult[16] = mCopy;
        d().setRenderTarget(mScreen->mpRenderTargetViews[0], nullptr, 0);
        d().setViewport(0, 0, 1280, 720);
        d().mpScene = &mScene;
    }
    // Members outlive this body, so the context and the scene are first made to forget the
    // textures and the scene, and then the textures are released. Otherwise they would go on to
    // their own destructors holding pointers to released objects.
    ~MirageTest() override {
        d().mpScene = nullptr;
        mScene.mpPassResult[16] = nullptr;
        mCopy->release();
        mScreen->release();
        mRender->mScreenSize = mSavedScreen;
    }

    static constexpr u32 kModelLayout = 0x123450C8; // package index 200

    // The caller owns the texture returned and has to release() it, as the destructor does for the
    // screen and the copy and as the rectangle test does for its one-texel target.
    static nDraw::Texture* makeColour(u32 w, u32 h) {
        return new (size_t{16}) nDraw::Texture(w, h, 1, 1, 39, 2, 2, nullptr, nullptr);
    }
    cDraw& d() { return *mContext->draw; }
    // A fresh context on rewound arenas, on the screen of the bound scene.
    void newFrame() {
        // The context is built anew, so whatever a test set on it is gone: viewport, pass, sort
        // priority and tags start over. mMirage is not touched and keeps its settings and targets
        // from one frame to the next.
        mContext.reset();
        mSource.rewind();
        mContext = std::make_unique<TestDrawContext>();
        d().setRenderTarget(mScreen->mpRenderTargetViews[0], nullptr, 0);
        d().setViewport(0, 0, 1280, 720);
        d().mpScene = &mScene;
    }

    // What the reader gives, with the tag as text ("" outside a branch), the state record and the
    // vertices as floats.
    struct Recorded : RecordedCommand {
        std::string tag;
        // This pointer and the one below are taken over from the reader and what they point at is
        // not copied, so read them before newFrame() rewinds the arenas.
        const DrawStateRecord* state = nullptr;
        const f32* vertices = nullptr;
    };
    std::vector<Recorded> recorded() {
        std::vector<Recorded> out;
        for (RecordedCommand& c : readRecordedCommands(mSource, d(), kCarried)) {
            Recorded r;
            // A std::string must not be built from a null pointer, so a command outside a branch
            // is given an empty tag explicitly.
            r.tag = c.tag != nullptr ? c.tag : "";
            r.state = c.records != nullptr ? c.records->state : nullptr;
            r.vertices = reinterpret_cast<const f32*>(c.vertices);
            // Moves just the base part, so the three members filled above survive. They are read
            // from c before the move because c may be left empty by it. The derived tag and
            // vertices hide the base members of the same names, which is why r.tag is a string
            // here.
            static_cast<RecordedCommand&>(r) = std::move(c);
            out.push_back(std::move(r));
        }
        return out;
    }
    // Picks the commands of one type whose target is the first colour view of t. A null texture
    // gives an empty list, which lets tests ask about a blur target that does not exist. The
    // texture must have colour views: one with depth views alone cannot be looked up this way.
    std::vector<Recorded> into(const nDraw::Texture* t, DrawCommandType type) {
        std::vector<Recorded> out;
        for (const Recorded& r : recorded())
            if (r.type == type && t != nullptr && r.target == t->mpRenderTargetViews[0])
                out.push_back(r);
        return out;
    }
    // Compares the parameter's present value with the default of an entry. Passing the switch
    // itself as the entry asks whether it is off: selected(kNoiseSwitch, kNoiseSwitch) holds when
    // the noise switch is at its own default.
    bool selected(u32 parameter, u32 entry) const {
        return mContext->draw->param(parameter).value == mSource.mDefaults[entry].value;
    }

    Int2 mSavedScreen;
    TestDrawSource mSource;
    // Declared after mSource, and so destroyed before it.
    std::unique_ptr<TestDrawContext> mContext;
    nDraw::Texture* mScreen = nullptr;
    nDraw::Texture* mCopy = nullptr;
    nDraw::Scene mScene;
    // Constructed before the fixture's constructor body sets the screen size. That does not
    // matter, because a new mirage has type 0 and no targets; the size is read when setType() or
    // setQuality() builds them.
    uMirage mMirage;
};

// The normalised weights of the five-tap Gaussian of standard deviation `sigma`, in double
// precision.
std::vector<double> gaussian(double sigma) {
    // Tap k lies at index k + 2. For sigma 1.5 the raw values are 1 at the centre, about 0.8007 at
    // one texel and 0.4111 at two; their sum is 3.4237, which gives weights of about 0.2921,
    // 0.2339 and 0.1201. Sigma must not be zero, or the centre tap becomes 0 / 0.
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
    // Goes through the class record by its name, the way an object is made when its type is known
    // only as text. The record must be uMirage's own, which is also what makes the static_cast
    // further down valid.
    DvDTI* record = DvDTI::findByName("uMirage", &DvDTI::rootRecord);
    ASSERT_EQ(record, &uMirage::sDTI);
    EXPECT_EQ(record->parent(), &cUnit::sDTI);
    std::unique_ptr<DvObject> made(record->newInstance());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(made.get()) % 16, 0u);
    const auto& mirage = static_cast<const uMirage&>(*made);
    // Exactly one resource is asked for during construction. This is an ASSERT because mCalls[0]
    // is read next.
    ASSERT_EQ(resources.mCalls.size(), 1u);
    EXPECT_EQ(resources.mCalls[0].dti, &rTexture::sDTI);
    EXPECT_EQ(resources.mCalls[0].path, "system\\filter\\VolumeNoise");
    EXPECT_EQ(resources.mCalls[0].flags, 1u);
    EXPECT_NE(mirage.mpNoiseTexture, nullptr);
    EXPECT_EQ(mirage.getDrawMode(), 1u);
    EXPECT_TRUE(mirage.getDraw());
    // Other tests build on these defaults without setting them: 5000 is the depth of the mask
    // quad, 5 is what a refused dispersion leaves, -0.05 and 100 fill the refraction block and 200
    // the depth-blend block. Changing one means changing those expectations too.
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

TEST(MirageClass, WithoutTheNoiseTextureItIsMadeWithNone) {
    LogCapture log;
    water_test::ScopedWaterResources resources;
    // Makes the load fail. The request is still made once, and the constructor has to accept a
    // null answer.
    resources.mAnswer = false;
    uMirage mirage;
    ASSERT_EQ(resources.mCalls.size(), 1u);
    EXPECT_EQ(mirage.mpNoiseTexture, nullptr);
}

// The heat model's entry takes a model and nothing else.
TEST(MirageClass, TheHeatModelEntryTakesOnlyAModel) {
    uMirage mirage;
    DvPropertyList list;
    mirage.registerProperties(&list);
    DvProperty* entry = list.findByName("mpHeatModel");
    ASSERT_NE(entry, nullptr);
    rModel model; // no resource manager: not counted
    rTexture texture;
    const struct {
        const char* what;
        cResource* value;
        rModel* held;
    } cases[] = {{"a model", &model, &model}, {"a texture", &texture, nullptr}, {"none", nullptr, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts with the model held. A null result for the texture therefore shows
        // that a resource of the wrong class clears the entry, and does not merely leave the old
        // value in place.
        mirage.setHeatModel(&model);
        cResource* value = c.value;
        entry->accessorSet(&value);
        EXPECT_EQ(mirage.getHeatModel(), c.held);
    }
    // The mirage is declared before the model and so destroyed after it. Letting go here keeps it
    // from holding the address of a model that no longer exists.
    mirage.setHeatModel(nullptr);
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
    // Starts at the first entry and follows mpNewer, so the names must match in registration order
    // with nothing between them. The check for null after the loop catches an entry added at the
    // end.
    DvProperty* entry = list.findByName("Common");
    for (const char* name : names) {
        SCOPED_TRACE(name);
        ASSERT_NE(entry, nullptr);
        EXPECT_STREQ(entry->mName, name);
        entry = entry->mpNewer;
    }
    EXPECT_EQ(entry, nullptr);
    // Every value outside the debug group is saved and none is bookkeeping.
    for (DvProperty* p = list.findByName("Common"); p != nullptr && std::strcmp(p->mName, "Debug") != 0;
         p = p->mpNewer) {
        const u32 type = p->type();
        // Group markers hold no value, so the rule about saving does not apply to them.
        if (type == static_cast<u32>(PropertyType::Group) || type == static_cast<u32>(PropertyType::GroupEnd))
            continue;
        EXPECT_EQ(p->attributes() & (PropertyAttribute::Bookkeeping | PropertyAttribute::Transient), 0u)
            << p->mName;
    }
    // The setters stand behind the entries that own targets and the dispersion.
    list.findByName("mType")->setU32(2);
    // A blur target appears when the type is set through the property, which shows that the entry
    // calls setType() and does not write the field directly.
    EXPECT_EQ(mirage.getType(), 2u);
    EXPECT_NE(mirage.mpBlurTarget, nullptr);
    list.findByName("mBlurDispersion")->setF32(0.0f);
    // The zero written through the property was refused, so this entry goes through
    // setBlurDispersion() as well.
    EXPECT_EQ(mirage.getBlurDispersion(), 5.0f);
    // Targets and the offset are never saved.
    for (const char* name : {"mpRefractionMap", "mpHeatDepth", "mCurrentOffset", "mDebug"})
        EXPECT_TRUE(list.findByName(name)->hasAttribute(PropertyAttribute::Transient)) << name;
}

// Frames of the noise scroll: offset += dir x speed x delta time, an end passed jumps to the other.
TEST(MirageNoise, TheOffsetScrollsAndJumpsToTheOtherEnd) {
    // A stack texture stands behind the noise resource; the move() step needs one to be there but
    // the expected offsets do not depend on its contents.
    nDraw::Texture volume;
    rTexture noise;
    noise.mpTexture = &volume;
    // In "a step", y goes from 0.2 to 0.2 + (-1 x 0.5 x 1) = -0.3. In "past 1.0", 0.9 + 0.25 =
    // 1.15 is over the end and becomes exactly -1.0; the excess of 0.15 is dropped, not carried
    // over as -0.85. With speed 0 the offset is taken from mNoiseOffset and then put through the
    // same end test, so 1.5 also becomes -1.0.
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
        {"the ends themselves stay",
         true,
         true,
         0.0f,
         1.0f,
         {},
         {},
         {1.0f, -1.0f, 0, 0},
         {1.0f, -1.0f, 0, 0}},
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
        // The pointer was assigned without taking a reference, so it is removed before the
        // mirage's destructor could see it.
        mirage.mpNoiseTexture = nullptr;
    }
    // The texture is a stack object, so noise must not reach its own destructor still pointing at
    // it.
    noise.mpTexture = nullptr;
}

// The targets through a run of type and quality settings: which exist, at what size, and whether
// they are the ones the step before left.
TEST_F(MirageTest, TargetsFollowTheTypeAndTheQuality) {
    enum class Step { Type, Quality };
    // The rows run one after another on the same mirage, so each starts from the targets the row
    // above left. On the 1280 x 720 screen, quality 1 gives half the size in each direction, 2 a
    // quarter, and 7 the full size. Types 1 to 3 all have the map, depth and section targets; type
    // 2 adds the blur target and type 3 the heat depth.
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
        {Step::Quality, 2, true, false, false, 320, 180, false},
        {Step::Quality, 1, true, false, false, 640, 360, false},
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
        // Holds the old map alive across the step. Without this reference a rebuild could free it,
        // the count could not be read afterwards, and a new texture placed at the same address
        // would look like the kept one.
        if (before != nullptr) {
            ASSERT_TRUE(before->tryAddRef());
        }
        // Taken after the test's own reference was added, so a rebuild should lower it by exactly
        // one, the mirage's.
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
            // Checked only when there was a map before the step; for the rows that begin with
            // none, the kept column has no effect.
            EXPECT_EQ(mMirage.mpRefractionMap == before, s.kept);
            // A rebuild drops the old target's reference.
            EXPECT_EQ(before->refCount(), s.kept ? held : held - 1);
            before->release();
        }
        if (!s.refraction)
            continue;
        // Type 0 has left the loop already, so the three pointers are not null here.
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
    // One level of one plain 2D image each.
    auto check = [](const Expected& e) {
        EXPECT_EQ(e.texture->getFormat(), e.format);
        EXPECT_EQ(e.texture->getUsageType(), e.usage);
        // The multisample bits are masked out, so the comparison covers the remaining flags alone.
        EXPECT_EQ(e.texture->getMiscFlags() & ~nDraw::Texture::kMaskMultisample, e.flags);
        EXPECT_EQ(e.texture->getLevelCount(), 1u);
        EXPECT_EQ(e.texture->getArrayCount(), 1u);
        EXPECT_EQ(e.texture->getTextureType(), nDraw::Texture::kType2D);
    };
    // The blur target has to be checked before the change to type 3, which drops it.
    mMirage.setType(2);
    ASSERT_NE(mMirage.mpBlurTarget, nullptr);
    check(Expected{mMirage.mpBlurTarget, 39, 2, 2});
    mMirage.setType(3);
    for (const Expected& e : {Expected{mMirage.mpRefractionMap, 39, 2, 2},
                              Expected{mMirage.mpDepthTarget, 15, 5, 0xA0A002}, // D24S8's own modes
                              Expected{mMirage.mpSectionTarget, 39, 2, 0xA0A002},
                              Expected{mMirage.mpHeatDepth, 39, 2, 0xA0A002}}) {
        SCOPED_TRACE(e.format);
        check(e);
    }
}

TEST_F(MirageTest, ATinyScreenStillGivesTargetsOfOneTexel) {
    mRender->mScreenSize = Int2{3, 2};
    // A quarter of 3 x 2 is 0 x 0 in whole texels, so both sides have to be raised to 1. The
    // quality is set while the type is still 0, which makes nothing; setType(1) then builds at
    // that quality.
    mMirage.setQuality(2);
    mMirage.setType(1);
    ASSERT_NE(mMirage.mpRefractionMap, nullptr);
    EXPECT_EQ(mMirage.mpRefractionMap->getWidth(), 1u);
    EXPECT_EQ(mMirage.mpRefractionMap->getHeight(), 1u);
}

// Setting the model the mirage holds the last reference to keeps it.
TEST(MirageClass, SettingTheHeldHeatModelAgainKeepsIt) {
    LogCapture log;
    // With these resources in place models are reference counted, unlike in the tests that attach
    // a model living on the stack.
    water_test::ScopedWaterResources resources;
    auto* model = new rModel; // one reference, the test's
    uMirage mirage;
    mirage.setHeatModel(model);
    EXPECT_EQ(model->mRefCount, 2);
    // Now the mirage holds the sole reference. If the setter released the old model before taking
    // the new one, setting the same pointer again would destroy the model and store a dead
    // address.
    cResource::release(model);
    mirage.setHeatModel(model);
    EXPECT_EQ(model->mRefCount, 1);
    EXPECT_EQ(mirage.getHeatModel(), model);
    // This gives up the last reference, so model must not be used after it.
    mirage.setHeatModel(nullptr);
    EXPECT_EQ(mirage.getHeatModel(), nullptr);
}

TEST(MirageClass, ADispersionNotAboveZeroIsRefused) {
    uMirage mirage;
    // NaN is in the list because a test written as "value <= 0" is false for it and would let it
    // in. A zero spread would lead to a division by zero in the Gaussian, so the old value of 5
    // has to stay.
    for (const f32 refused : {0.0f, -0.0f, -2.0f, std::nanf("")}) {
        mirage.setBlurDispersion(refused);
        EXPECT_EQ(mirage.getBlurDispersion(), 5.0f) << refused;
    }
    mirage.setBlurDispersion(0.25f);
    EXPECT_EQ(mirage.getBlurDispersion(), 0.25f);
}

// Nearer mNear, later in pass 16: the priority field is (32767 - the clamped distance) x 4096.
TEST_F(MirageTest, TheHazeSortsByItsNearDistance) {
    // For 5000 the field is (32767 - 5000) x 4096 = 27767 x 4096. The distance is cut to a whole
    // number, so 0.5 sorts as 0; 40000 is clamped to 32767 and gives 0; a negative distance and
    // NaN both count as 0 and give the largest value.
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
        // The pass sits in the low five bits and the priority above them. The largest priority,
        // 32767 x 4096, is 0x7FFF000, and shifted left by five it becomes 0xFFFE0000, which still
        // fits in 32 bits.
        EXPECT_EQ(d().mPassWord, 16u | (c.priority << 5));
    }
}

// The haze: the picture copied into the scene's colour copy, then one strip over the viewport at
// depth mNear with the viewport as texture coordinates of the copy, under the haze's blocks.
TEST_F(MirageTest, TheHazeCopiesTheSceneAndDrawsItAgainOverTheViewport) {
    // The four viewport numbers are left, top, right and bottom edges, not a size: 1152 / 1280 =
    // 0.9 is the right-hand u and 576 / 720 = 0.8 the lower v of the second case. Its uneven edges
    // would show up a swapped axis, which the symmetric first case cannot.
    const struct {
        s32 viewport[4];
        f32 u0, v0, u1, v1;
    } cases[] = {{{128, 72, 1152, 648}, 0.1f, 0.1f, 0.9f, 0.9f},
                 {{256, 72, 1152, 576}, 0.2f, 0.1f, 0.9f, 0.8f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.u0 << " " << c.v0);
        newFrame();
        d().setViewport(c.viewport[0], c.viewport[1], c.viewport[2], c.viewport[3]);
        mMirage.mNear = 800.0f;
        mMirage.draw(&d());
        const std::vector<Recorded> all = recorded();
        // The copy has to come before the draw, because the draw samples what the copy wrote. The
        // types are asserted as well, since copy is read through a pointer on the first command
        // and vertices on the second.
        ASSERT_EQ(all.size(), 2u);
        ASSERT_EQ(all[0].type, DrawCommandType::CopyToTexture);
        EXPECT_EQ(all[0].copy->destination, mCopy);
        EXPECT_EQ(all[0].copy->source, 0u);
        EXPECT_EQ(all[0].copy->level, 0u);
        ASSERT_EQ(all[1].type, DrawCommandType::Draw);
        EXPECT_EQ(all[1].count, 4u);
        EXPECT_EQ(all[1].technique, (MP::kMainPass << 16) | MP::kTechnique);
        EXPECT_EQ(mSource.mLastLayouts[0].load(), MP::kQuadLayout);
        // A vertex is five floats: x, y, z, u, v. The strip runs top left, bottom left, top right,
        // bottom right, so y = 1 goes with the smaller v. The z value is mNear as it stands, not a
        // depth between 0 and 1.
        const f32 expected[4][5] = {{-1, 1, 800, c.u0, c.v0},
                                    {-1, -1, 800, c.u0, c.v1},
                                    {1, 1, 800, c.u1, c.v0},
                                    {1, -1, 800, c.u1, c.v1}};
        for (u32 v = 0; v < 4; ++v)
            for (u32 k = 0; k < 5; ++k)
                EXPECT_FLOAT_EQ(all[1].vertices[5 * v + k], expected[v][k]) << v << " " << k;
        const f32* range = blockAddress(all[1].carried[kRange]);
        ASSERT_NE(range, nullptr);
        // The first two are mNear, set above, and the default mFar; the other four are left at the
        // mirage's defaults. The block has eight floats, and the last two are not checked.
        const f32 values[6] = {800.0f, 100000.0f, -50.0f, 50.0f, 450.0f, 500.0f};
        for (u32 i = 0; i < 6; ++i)
            EXPECT_EQ(range[i], values[i]) << i;
        EXPECT_EQ(all[1].carried[kScene], reinterpret_cast<uintptr_t>(mCopy));
        // Opaque under a white factor, the haze's depth test with reference 0, the full-screen raster.
        const DrawStateRecord* state = all[1].state;
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(state->blend), mSource.mDefaults[MP::kBlend].value);
        EXPECT_EQ(state->blendFactor, MP::kBlendFactor);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(state->depthStencil), mSource.mDefaults[MP::kDepthState].value);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(state->rasterizer),
                  mSource.mDefaults[MP::kFullScreenRaster].value);
        EXPECT_EQ(state->stencil & kStencilReferenceMask, 0u);
    }
}

// The switches by the settings: each either its entry or its own default (off).
TEST_F(MirageTest, TheSwitchesFollowTheSettings) {
    nDraw::Texture volume;
    rTexture noise;
    noise.mpTexture = &volume;
    // The second case turns refraction on with type 0, so the refraction switch goes on while the
    // map switch must stay off. The context is kept between cases, so draw() also has to put
    // switches back: depth blend is on in the fourth case and off in the fifth.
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
        // Type 3 reads depth from the heat-depth target, any other type from the depth target.
        // With type 0 there is no depth target, so the expected value is null although the source
        // switch is still on.
        const nDraw::Texture* source = c.type == 3 ? mMirage.mpHeatDepth : mMirage.mpDepthTarget;
        EXPECT_EQ(d().param(MP::kDepthTexture).value, reinterpret_cast<uintptr_t>(source));
        if (c.noise) {
            const f32* block = d().block(MP::kNoiseBlock);
            ASSERT_NE(block, nullptr);
            // The first three are the offset set above, unchanged because move() is not called
            // here.
            const f32 expected[5] = {0.25f, 0.5f, 0.75f, 1.0f, 0.02f};
            for (u32 i = 0; i < 5; ++i)
                EXPECT_EQ(block[i], expected[i]) << i;
            EXPECT_EQ(d().param(MP::kNoiseTexture).value, reinterpret_cast<uintptr_t>(&volume));
        }
        if (c.depthBlend) {
            const f32* block = d().block(MP::kDepthBlendBlock);
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(block[0], 200.0f);
            EXPECT_EQ(block[1], -1.0f); // the rest keeps its default
        }
        if (c.refraction) {
            const f32* block = d().block(MP::kRefractionBlock);
            ASSERT_NE(block, nullptr);
            // These two are the default mRefractConst and mHeatHeight.
            EXPECT_EQ(block[0], -0.05f);
            EXPECT_EQ(block[1], 100.0f);
        }
        // Depends on the type alone: in the fourth case refraction is off and its map switch too,
        // yet the map is still bound.
        if (c.type != 0) {
            EXPECT_EQ(d().param(MP::kRefractionTexture).value,
                      reinterpret_cast<uintptr_t>(mMirage.mpRefractionMap));
        }
    }
    mMirage.mpNoiseTexture = nullptr;
    noise.mpTexture = nullptr;
}

TEST_F(MirageTest, NothingInsideTheSectionOrWithoutTheScenesColourCopy) {
    // Refraction with type 1 would normally draw a section, so an empty recording means that the
    // haze and the section were both skipped.
    mMirage.mRefraction = true;
    mMirage.setType(1);
    // The section draws units while this tag is open. A mirage reached from inside it has to do
    // nothing, or it would start another section within the first.
    d().pushTag(uMirage::kSectionTag, "Mirage Section");
    mMirage.draw(&d());
    // The tag is closed before the next check, so that the emptiness there comes from the missing
    // colour copy and not from the tag.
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

// Targets alone draw no section: it needs mRefraction too.
TEST_F(MirageTest, WithoutRefractionTheTargetsDrawNoSection) {
    mMirage.setType(2);
    mMirage.draw(&d());
    const std::vector<Recorded> all = recorded();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].type, DrawCommandType::CopyToTexture);
    EXPECT_EQ(all[1].type, DrawCommandType::Draw);
    EXPECT_TRUE(all[1].tag.empty());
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
        // Set after the full-screen viewport to give the section an offset corner to carry over.
        d().setViewport(128, 72, 1280, 720);
        mMirage.draw(&d());
        // The draws are looked up by target, so the haze, which goes to the screen, does not
        // appear in these lists.
        const std::vector<Recorded> mask = into(mMirage.mpSectionTarget, DrawCommandType::Clear);
        const std::vector<Recorded> maskQuad = into(mMirage.mpSectionTarget, DrawCommandType::Draw);
        const std::vector<Recorded> map = into(mMirage.mpRefractionMap, DrawCommandType::Clear);
        ASSERT_EQ(mask.size(), 1u);
        ASSERT_EQ(maskQuad.size(), 1u);
        ASSERT_EQ(map.size(), 1u);
        EXPECT_EQ(mask[0].tag, "Mirage Section");
        EXPECT_EQ(mask[0].clear->flags, 0x3Fu);
        // Red and white both have 1 in the first channel, so the second channel is what tells the
        // mask's clear from the map's.
        EXPECT_EQ(mask[0].clear->colour[0], 1.0f);
        EXPECT_EQ(mask[0].clear->colour[1], 0.0f);
        EXPECT_EQ(map[0].clear->colour[1], 1.0f);
        EXPECT_EQ(map[0].clear->depth, 1.0f);
        for (const Recorded* r : {&mask[0], &maskQuad[0], &map[0]})
            EXPECT_EQ(r->depth, mMirage.mpDepthTarget->mpDepthStencilViews[0]);
        // The viewport's edges scaled from 1280 x 720 to the 640 x 360 of quality 1: 128 becomes
        // 64, 72 becomes 36, and the far edges become 640 and 360.
        const s32 rect[4] = {64, 36, 640, 360};
        for (u32 i = 0; i < 4; ++i)
            EXPECT_EQ(maskQuad[0].viewport[i], rect[i]) << i;
        EXPECT_EQ(maskQuad[0].technique, (MP::kSectionPass << 16) | MP::kTechnique);
        // Index 2 is the z of the first vertex, here the default mNear.
        EXPECT_EQ(maskQuad[0].vertices[2], 5000.0f);
        // Blurred only for type 2: across into the blur target, back into the map.
        const std::vector<Recorded> across = into(mMirage.mpBlurTarget, DrawCommandType::Draw);
        const std::vector<Recorded> back = into(mMirage.mpRefractionMap, DrawCommandType::Draw);
        // For type 1 mpBlurTarget is null, and into() answers that with an empty list. No units
        // are added in this test, so a strip drawn into the map can come from the blur alone.
        EXPECT_EQ(across.size(), type == 2 ? 1u : 0u);
        EXPECT_EQ(back.size(), type == 2 ? 1u : 0u);
    }
}

// A unit that records one strip of `vertices` vertices in the draw modes it is given.
class SectionUnit final : public cUnit {
public:
    // The vertex count serves as the unit's signature: the recorded draw's count tells a test
    // which unit drew it.
    SectionUnit(u32 mode, u32 vertices) : mVertices(vertices) { setDrawMode(mode); }
    void draw(cDraw* ctx) override {
        ctx->setTechnique(DrawParam::kUtilityTechnique, 0);
        ctx->setLayout(0, DrawParam::kQuadLayout);
        ctx->setTopology(DrawTopology::TriangleStrip);
        ctx->beginPrimitive();
        // allocVertices() can return null, in which case nothing is written, but the primitive
        // begun above is still ended. Each vertex takes 28 bytes and is zeroed, since the picture
        // does not matter.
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
    // The two differ in both mode and vertex count: 5 vertices for a main-view unit and 7 for one
    // marked for the section.
    SectionUnit* marked[] = {new SectionUnit(1, 5), new SectionUnit(2048, 7)};
    for (SectionUnit* unit : marked)
        ASSERT_TRUE(units.add(0, unit));
    units.move();
    mMirage.mRefraction = true;
    mMirage.setType(1);
    // The context starts with no draw mode, so the 2048 that selects the second unit has to be set
    // by the section itself. The manager is not passed to draw() either; the section finds it on
    // its own.
    d().mDrawMode = 0;
    mMirage.draw(&d());
    std::vector<u32> counts;
    for (const Recorded& r : into(mMirage.mpRefractionMap, DrawCommandType::Draw)) {
        counts.push_back(r.count);
        EXPECT_EQ(r.tag, "Mirage Section");
        EXPECT_EQ(r.carried[kDepthSource], reinterpret_cast<uintptr_t>(mMirage.mpSectionTarget));
        EXPECT_EQ(r.carried[kSectionSwitch], mSource.mDefaults[MP::kSectionOn].value);
        EXPECT_EQ(r.depth, mMirage.mpDepthTarget->mpDepthStencilViews[0]);
        EXPECT_EQ(targetBinding(r.targetFlags), 0u);
    }
    // Exactly one strip, the one with 7 vertices. A 5 in the list would mean that units of the
    // main view leak into the refraction map.
    EXPECT_EQ(counts, std::vector<u32>{7});
}

// The blur rounds: weights of the Gaussian of mBlurDispersion (computed here in double precision),
// tap offsets in texels of the map's width, then of its height, the viewport in texture units.
TEST_F(MirageTest, TheRefractionBlurUsesTheGaussianAcrossThenDown) {
    mMirage.mRefraction = true;
    // The quality is left at its default, which makes the map the full 1280 x 720; the texel sizes
    // below rely on that.
    mMirage.setType(2);
    mMirage.setBlurDispersion(1.5f);
    d().setRenderTarget(mMirage.mpRefractionMap->mpRenderTargetViews[0], nullptr, 0);
    d().setViewport(0, 0, 640, 360);
    mMirage.blurRefraction(&d(), mMirage.mpRefractionMap);
    EXPECT_EQ(mSource.mLastLayouts[0].load(), MP::kBlurLayout);
    const std::vector<Recorded> draws = [&] {
        std::vector<Recorded> out;
        for (const Recorded& r : recorded())
            if (r.type == DrawCommandType::Draw)
                out.push_back(r);
        return out;
    }();
    ASSERT_EQ(draws.size(), 2u);
    // The first round reads the map and writes the blur target, the second reads the blur target
    // and writes the map, so no round samples the texture it draws into and the result ends up
    // back in the map.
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
        // Offsets fill registers 1 to 5 and weights registers 12 to 16, in the order k = -2 to 2.
        // For k = 1 the offset is block[16], 1 / 1280 in the first round and 1 / 720 in the
        // second, and the weight is block[60].
        for (int k = -2; k <= 2; ++k) {
            EXPECT_NEAR(block[4 * (3 + k)], k / sizes[round], 1e-7) << k;
            EXPECT_NEAR(block[4 * (14 + k)], weights[k + 2], 1e-6) << k;
        }
        // Seventeen registers are written; the package's block past them keeps its own values.
        for (u32 i = 4 * 17; i < 92; ++i)
            EXPECT_EQ(block[i], -1.0f) << i;
        EXPECT_EQ(draws[round].count, 4u);
        // These vertices are x, y, u, v, colour, unlike the haze's, so u is at index 2 and the
        // second vertex's v at 5 + 3 = 8.
        EXPECT_EQ(draws[round].vertices[2], 0.0f);       // u of the first corner
        EXPECT_FLOAT_EQ(draws[round].vertices[8], 0.5f); // v of the second
    }
}

// The blur needs the texture and the blur target: type 1 has no blur target.
TEST_F(MirageTest, WithoutTheBlurTargetNothingIsBlurred) {
    mMirage.setType(1);
    // Type 1 has a map to blur but nowhere to put the first round; the second call has the blur
    // target but no source. Each missing half has to stop the blur before it opens a tag.
    mMirage.blurRefraction(&d(), mMirage.mpRefractionMap);
    EXPECT_EQ(d().mTagNum, 0u);
    mMirage.setType(2);
    mMirage.blurRefraction(&d(), nullptr);
    EXPECT_EQ(d().mTagNum, 0u);
}

// Each round's quad covers the viewport, its corners the viewport's in texture units, white.
TEST_F(MirageTest, TheBlurQuadsCoverTheViewportInTextureUnits) {
    mMirage.mRefraction = true;
    mMirage.setType(2);
    d().setRenderTarget(mMirage.mpRefractionMap->mpRenderTargetViews[0], nullptr, 0);
    d().setViewport(128, 36, 640, 540); // of the map's 1280 x 720
    mMirage.blurRefraction(&d(), mMirage.mpRefractionMap);
    std::vector<Recorded> draws;
    for (const Recorded& r : recorded())
        if (r.type == DrawCommandType::Draw)
            draws.push_back(r);
    ASSERT_EQ(draws.size(), 2u);
    // From the viewport's edges: 128 / 1280 = 0.1, 36 / 720 = 0.05, 640 / 1280 = 0.5 and 540 / 720
    // = 0.75. All four differ, so a swapped pair cannot go unnoticed.
    const f32 corners[4][4] = {
        {-1, 1, 0.1f, 0.05f}, {-1, -1, 0.1f, 0.75f}, {1, 1, 0.5f, 0.05f}, {1, -1, 0.5f, 0.75f}};
    for (u32 round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(draws[round].count, 4u);
        EXPECT_EQ(draws[round].technique, FilterParam::kGenericTechnique & 0xFFFu);
        EXPECT_EQ(targetBinding(draws[round].targetFlags), 0u);
        EXPECT_EQ((std::array<s32, 4>{draws[round].viewport[0], draws[round].viewport[1],
                                      draws[round].viewport[2], draws[round].viewport[3]}),
                  (std::array<s32, 4>{128, 36, 640, 540}));
        const f32* block = blockAddress(draws[round].carried[kFilterBlock]);
        ASSERT_NE(block, nullptr);
        const f32 rect[4] = {0.1f, 0.05f, 0.5f, 0.75f};
        for (u32 i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(block[i], rect[i]) << i;
        for (u32 v = 0; v < 4; ++v) {
            const f32* vertex = draws[round].vertices + 5 * v;
            for (u32 k = 0; k < 4; ++k)
                EXPECT_FLOAT_EQ(vertex[k], corners[v][k]) << v << " " << k;
            // The fifth value is a packed colour stored among floats. It is read as an integer
            // because the bits 0xFFFFFFFF form a NaN as a float, and a NaN never equals anything.
            u32 colour;
            std::memcpy(&colour, vertex + 4, 4);
            EXPECT_EQ(colour, 0xFFFFFFFFu) << v;
        }
    }
}

// The heat depth of type 3: the model's parts drawn into the heat-depth target (cleared red at
// depth 1) with the world rows of scale, the turns about z, x, y and the position; a part with a
// negative flag word is left out. A package whose world block is a whole matrix keeps its fourth
// row: only the three rows are written.
TEST_F(MirageTest, TheHeatDepthDrawsTheModelsPartsWithItsWorldRows) {
    // Replaces the fixture's block of 12 floats with one of 16, so the last four can show whether
    // a fourth row gets written.
    mSource.setBlock(MP::kWorldBlock, 16, -1.0f);
    mSource.nameHandle(kModelLayout & 0xFFFu, kModelLayout);
    HeatModel model;
    // The three index counts differ, so the counts recorded below identify the parts: 6 and 12
    // must appear and the hidden part's 3 must not.
    model.addPart(0x00001000u, 24, 0, kModelLayout, 0, 6, 0);
    model.addPart(0x80001000u, 24, 0, kModelLayout, 6, 3, 0); // hidden
    model.addPart(0x00002000u, 32, 96, kModelLayout, 9, 12, 4);
    mMirage.setHeatModel(&model); // no resource manager: not counted
    mMirage.setType(3);
    mMirage.mHeatModelScl = Vector3{2.0f, 3.0f, 4.0f, 0.0f};
    mMirage.mHeatModelRot = Vector3{0.0f, 1.5707964f, 0.0f, 0.0f}; // a quarter turn about y
    mMirage.mHeatModelPos = Vector3{10.0f, 20.0f, 30.0f, 0.0f};
    // mRefraction is left off: the heat depth depends on the type and the model, not on the
    // refraction setting.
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
    EXPECT_EQ(parts[0].carried[kHeatSwitch], mSource.mDefaults[MP::kHeatDepthOn].value);
    EXPECT_EQ(parts[0].depth, mMirage.mpDepthTarget->mpDepthStencilViews[0]);
    // A quarter turn about y carries x to -z and z to x (row vectors): the world matrix rows are
    // (0, 0, -2), (0, 3, 0), (4, 0, 0), (10, 20, 30); the block holds its columns.
    const double world[4][3] = {{0, 0, -2}, {0, 3, 0}, {4, 0, 0}, {10, 20, 30}};
    // The block is the world matrix turned on its side: rows[4 * r + c] is world[c][r], so the
    // position ends up in the fourth column, with rows[3] = 10, rows[7] = 20 and rows[11] = 30.
    // The tolerance is needed because a float can only come near a quarter turn, which leaves tiny
    // values where the table has zeros.
    const f32* rows = blockAddress(parts[0].carried[kWorld]);
    ASSERT_NE(rows, nullptr);
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 4; ++c)
            EXPECT_NEAR(rows[4 * r + c], world[c][r], 1e-5) << r << " " << c;
    for (u32 i = 12; i < 16; ++i)
        EXPECT_EQ(rows[i], -1.0f) << i;
    // The model is a local, while mMirage belongs to the fixture and outlives it.
    mMirage.setHeatModel(nullptr);
}

// A heat-depth target whose colour view could not be made (here one of depth usage alone) is drawn
// with no colour bound, on the depth target, rather than through views it does not have.
TEST_F(MirageTest, AHeatDepthTargetWithoutAColourViewBindsNone) {
    mSource.nameHandle(kModelLayout & 0xFFFu, kModelLayout);
    HeatModel model;
    model.addPart(0x00001000u, 24, 0, kModelLayout, 0, 6, 0);
    mMirage.setHeatModel(&model);
    mMirage.setType(3);
    auto* depthOnly = new (size_t{16}) nDraw::Texture(640, 360, 1, 1, 15, 5, 2, nullptr, nullptr);
    // The texture does have views, just no colour ones, so a nonzero mViewCount alone does not
    // mean that mpRenderTargetViews may be read.
    ASSERT_NE(depthOnly->mViewCount, 0u);
    ASSERT_EQ(depthOnly->mpRenderTargetViews, nullptr);
    // The mirage's own target is released before being replaced, and the mirage takes over the new
    // texture's reference; the test does not release it.
    mMirage.mpHeatDepth->release();
    mMirage.mpHeatDepth = depthOnly;
    mMirage.drawHeatDepth(&d(), 0, 1);
    std::vector<Recorded> parts;
    // Searches by command type because into() compares colour views, and this target has none.
    for (const Recorded& r : recorded())
        if (r.type == DrawCommandType::IndexedDraw)
            parts.push_back(r);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].target, nullptr);
    EXPECT_EQ(parts[0].depth, mMirage.mpDepthTarget->mpDepthStencilViews[0]);
    mMirage.setHeatModel(nullptr);
}

// Where each part sorts: the heat depth and the section are branches of pass 0 at priority 1,
// their clears and draws in pass 1 at priority 1, the section's blur in pass 21, the haze in pass
// 16; the passes and their depth states are the mirage's own, whatever the context had before.
TEST_F(MirageTest, TheHeatDepthAndTheSectionAreBranchesOfPassZero) {
    mSource.nameHandle(kModelLayout & 0xFFFu, kModelLayout);
    HeatModel model;
    model.addPart(0x00001000u, 24, 0, kModelLayout, 0, 6, 0);
    mMirage.setHeatModel(&model);
    mMirage.mRefraction = true;
    for (const u32 type : {2u, 3u}) {
        SCOPED_TRACE(type);
        newFrame();
        mMirage.setType(type);
        // Leaves an unrelated pass and priority on the context, so that a branch which merely
        // inherited them would fail the checks below.
        d().setPass(7, false);
        d().setSortPriority(9);
        mMirage.draw(&d());
        u32 branched = 0, blurred = 0;
        for (const Recorded& r : recorded()) {
            SCOPED_TRACE(testing::Message() << r.tag << " " << static_cast<u32>(r.type));
            // No tag means the command lies outside both branches: the scene copy or the haze
            // itself. The two share pass 16 and the same priority.
            if (r.tag.empty()) {
                EXPECT_EQ(r.key >> kDrawPassShift, 16u);
                EXPECT_EQ(r.key & kDrawSortValueMask, uMirage::sortPriority(mMirage.mNear));
                continue;
            }
            ++branched;
            EXPECT_EQ(r.branchKey >> kDrawPassShift, 0u);
            EXPECT_EQ(r.branchKey & kDrawSortValueMask, 1u);
            // A plain strip drawn into the map or the blur target counts as blur, since no units
            // are present to draw there. The type is tested before mpBlurTarget is used because
            // that pointer is null for type 3.
            const bool blur = r.type == DrawCommandType::Draw && r.target != nullptr &&
                              (r.target == mMirage.mpRefractionMap->mpRenderTargetViews[0] ||
                               (type == 2 && r.target == mMirage.mpBlurTarget->mpRenderTargetViews[0]));
            blurred += blur ? 1 : 0;
            EXPECT_EQ(r.key >> kDrawPassShift, blur ? 21u : 1u);
            EXPECT_EQ(r.key & kDrawSortValueMask, 1u);
            EXPECT_EQ(targetBinding(r.targetFlags), 0u);
            if (r.type == DrawCommandType::Clear)
                EXPECT_EQ(r.clear->stencil, 0u);
            else if (!blur) {
                ASSERT_NE(r.state, nullptr);
                EXPECT_EQ(reinterpret_cast<uintptr_t>(r.state->depthStencil),
                          mSource.mDefaults[MP::kSectionDepthState].value);
                EXPECT_EQ(r.state->stencil & kStencilReferenceMask, 0u);
            }
        }
        // Type 2: the mask clear and quad, the map clear, two blur rounds; type 3 adds the heat
        // depth's clear and its part to the section's three.
        EXPECT_EQ(branched, 5u);
        EXPECT_EQ(blurred, type == 2 ? 2u : 0u);
    }
    mMirage.setHeatModel(nullptr);
}

// Without the depth target the heat depth is still drawn, with no depth view.
TEST_F(MirageTest, TheHeatDepthWithoutTheDepthTargetBindsNoDepth) {
    mSource.nameHandle(kModelLayout & 0xFFFu, kModelLayout);
    HeatModel model;
    model.addPart(0x00001000u, 24, 0, kModelLayout, 0, 6, 0);
    mMirage.setHeatModel(&model);
    mMirage.setType(3);
    // Released and then set to null, so that the mirage neither draws with it nor releases it a
    // second time.
    mMirage.mpDepthTarget->release();
    mMirage.mpDepthTarget = nullptr;
    mMirage.drawHeatDepth(&d(), 0, 1);
    const std::vector<Recorded> parts = into(mMirage.mpHeatDepth, DrawCommandType::IndexedDraw);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].depth, nullptr);
    EXPECT_EQ(mSource.mLastLayouts[0].load(), kModelLayout);
    mMirage.setHeatModel(nullptr);
}

// The section's rectangle is the viewport carried from the context's target onto the map; a fresh
// context that has never had a target gives an empty one.
TEST_F(MirageTest, TheSectionRectIsTheViewportCarriedOntoTheMap) {
    nDraw::Texture* texel = makeColour(1, 1);
    // On the one-texel target the viewport 0..1 covers everything, so it is scaled up to the whole
    // 1280 x 720 map. Without a target there is no size to scale from, and the result has to be an
    // empty rectangle rather than a division by zero.
    const struct {
        const char* what;
        nDraw::Texture* target;
        s32 viewport[4];
        s32 rect[4];
    } cases[] = {{"the screen", mScreen, {128, 72, 1280, 720}, {128, 72, 1280, 720}},
                 {"a one-texel target", texel, {0, 0, 1, 1}, {0, 0, 1280, 720}},
                 {"no target", nullptr, {0, 0, 64, 32}, {0, 0, 0, 0}}};
    mMirage.mRefraction = true;
    mMirage.setType(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        newFrame();
        if (c.target != nullptr) {
            d().setRenderTarget(c.target->mpRenderTargetViews[0], nullptr, 0);
        } else {
            // newFrame() has already set the screen as target, so the context is replaced by one
            // on which setRenderTarget() was never called.
            mContext.reset();
            mContext = std::make_unique<TestDrawContext>();
            d().mpScene = &mScene;
        }
        d().setViewport(c.viewport[0], c.viewport[1], c.viewport[2], c.viewport[3]);
        mMirage.draw(&d());
        const std::vector<Recorded> quad = into(mMirage.mpSectionTarget, DrawCommandType::Draw);
        ASSERT_EQ(quad.size(), 1u);
        for (u32 i = 0; i < 4; ++i)
            EXPECT_EQ(quad[0].viewport[i], c.rect[i]) << i;
    }
    texel->release();
}

// The section needs all three of its targets.
TEST_F(MirageTest, TheSectionNeedsItsThreeTargets) {
    mMirage.mRefraction = true;
    for (nDraw::Texture* uMirage::*missing :
         {&uMirage::mpRefractionMap, &uMirage::mpDepthTarget, &uMirage::mpSectionTarget}) {
        newFrame();
        // Setting the type it already has does nothing, so the mirage goes through type 0 to
        // rebuild the target that the round before took away. All three then exist again and
        // exactly one is removed.
        mMirage.setType(0);
        mMirage.setType(1);
        nDraw::Texture*& target = mMirage.*missing;
        target->release();
        target = nullptr;
        mMirage.draw(&d());
        // The haze may still be drawn; what must be absent is any command inside a tag.
        for (const Recorded& r : recorded())
            EXPECT_TRUE(r.tag.empty()) << r.tag;
    }
}

// Fog selection hooks that record the masks they are asked for; the hooks before are put back.
class MirageFogScene {
public:
    // Copies the present hooks and replaces applyFog alone, so the other selections behave as
    // before. The hooks are registered by address, so this object has to stay in place and alive
    // until its destructor puts the old ones back.
    MirageFogScene() : mpSaved(sScene::getSelectionHooks()) {
        if (mpSaved != nullptr)
            mHooks = *mpSaved;
        // The lambda captures nothing and so can serve as a plain function pointer; that is why
        // the masks go into a static list, which is cleared here of what an earlier object
        // recorded.
        mHooks.applyFog = [](sScene*, cDraw*, u32 mask) { sMasks.push_back(mask); };
        sMasks.clear();
        sScene::setSelectionHooks(&mHooks);
    }
    ~MirageFogScene() { sScene::setSelectionHooks(mpSaved); }
    static inline std::vector<u32> sMasks;

private:
    const SceneSelectionHooks* mpSaved;
    SceneSelectionHooks mHooks{};
    sScene mScene;
};

// The section draws its units under the main view's fog (mask 1).
TEST_F(MirageTest, TheSectionTakesTheMainViewsFog) {
    MirageFogScene scene;
    mMirage.mRefraction = true;
    mMirage.setType(1);
    mMirage.draw(&d());
    // One entry: the section asks for fog once, and the haze drawn by the same call does not ask
    // for it at all.
    EXPECT_EQ(MirageFogScene::sMasks, std::vector<u32>{1});
}

} // namespace mirage_test
