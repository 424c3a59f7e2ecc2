// The draw pass through a recording context: the filter's state and its strip over the viewport in
// the fill colour, the colour its input gives, and the texture a texture node binds in front of it.
#include "engine/effect/graph/graph_components.h"
#include "engine/effect/graph/graph_patch.h"
#include "engine/effect/graph/graph_patch_unit.h"

#include "engine/app/resource/resource_manager.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/tests/draw_test_source.h"
#include "engine/render/tests/recorded_commands.h"
#include "tests/fixtures/effect/gpt_builder.h"
#include "tests/fixtures/effect/memory_resources.h"
#include "tests/support/property_listing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

namespace GraphDrawNodes = nGraphComponent;
namespace GraphDrawIds = GraphDrawParam;

// The manager in place before, read before sResource's constructor takes the slot and put back
// after its destructor.
struct GraphSavedResourceManager {
    GraphSavedResourceManager() : mpSaved(sResource::mpInstance) {}
    ~GraphSavedResourceManager() { sResource::mpInstance = mpSaved; }
    sResource* mpSaved;
};
class GraphResourceManager : private GraphSavedResourceManager, public sResource {};

struct GraphVertex {
    f32 x, y, z;
    u32 colour;
};

enum GraphCarried : u32 { kGraphTexture, kGraphSwitch, kGraphCarriedCount };

class GraphDrawTest : public testing::Test {
protected:
    static constexpr u16 kCarried[kGraphCarriedCount] = {GraphDrawIds::kTexture,
                                                         GraphDrawIds::kTextureSwitch};
    static constexpr u32 kTextureHandle = 0xF0BBE000u | GraphDrawIds::kTexture;

    GraphDrawTest() {
        mSource.mProgram.mpObjects = kCarried;
        mSource.mProgram.mObjectCount = kGraphCarriedCount;
        mSource.nameHandle(GraphDrawIds::kFilterTechnique & 0xFFFu, GraphDrawIds::kFilterTechnique);
        mSource.nameHandle(GraphDrawIds::kFilterLayout & 0xFFFu, GraphDrawIds::kFilterLayout);
        mSource.setInputLayout(GraphDrawIds::kFilterLayout & 0xFFFu);
        mSource.nameHandle(GraphDrawIds::kTexture, kTextureHandle);
        mContext = std::make_unique<TestDrawContext>();
        d().setViewport(0, 0, 1280, 720);
        d().mViewMask = 1;
    }

    cDraw& d() { return *mContext->draw; }
    // A new context over an empty recording.
    void restartRecording() {
        mSource.rewind();
        mContext = std::make_unique<TestDrawContext>();
        d().setViewport(0, 0, 1280, 720);
        d().mViewMask = 1;
    }
    std::vector<RecordedCommand> recorded() { return readRecordedCommands(mSource, d(), kGraphCarriedCount); }
    uintptr_t defaultOf(u32 parameter) const { return mSource.mDefaults[parameter].value; }

    static std::vector<GraphVertex> verticesOf(const RecordedCommand& r) {
        std::vector<GraphVertex> out(r.count);
        const u32 stride = r.records->stream->strides[0];
        for (u32 i = 0; i < r.count; ++i)
            std::memcpy(&out[i], r.vertices + size_t{i} * stride, sizeof(GraphVertex));
        return out;
    }

    // The one draw recorded: the filter's strip in the fill colour and its state.
    void expectFilterStrip(u32 fill) {
        const std::vector<RecordedCommand> commands = recorded();
        ASSERT_EQ(commands.size(), 1u);
        const RecordedCommand& r = commands[0];
        EXPECT_EQ(r.type, DrawCommandType::Draw);
        EXPECT_EQ(r.technique, GraphDrawIds::kFilterTechnique & 0xFFFu); // pass 0, technique 2714
        ASSERT_EQ(r.count, 4u);
        EXPECT_EQ(r.records->stream->strides[0], 32u);
        const GraphVertex expected[4] = {{-1.0f, 1.0f, 0.0f, fill},
                                         {-1.0f, -1.0f, 0.0f, fill},
                                         {1.0f, 1.0f, 0.0f, fill},
                                         {1.0f, -1.0f, 0.0f, fill}};
        const std::vector<GraphVertex> got = verticesOf(r);
        for (u32 i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].x, expected[i].x);
            EXPECT_EQ(got[i].y, expected[i].y);
            EXPECT_EQ(got[i].z, 0.0f);
            EXPECT_EQ(got[i].colour, fill);
        }
        EXPECT_EQ(d().mTechnique, GraphDrawIds::kFilterTechnique);
        EXPECT_EQ(d().mShaderOption, GraphDrawIds::kFilterTechniqueOption);
        EXPECT_EQ(d().mLayouts[0], GraphDrawIds::kFilterLayout);
    }

    TestDrawSource mSource;
    std::unique_ptr<TestDrawContext> mContext;
};

TEST_F(GraphDrawTest, AFilterOnlyPatchFillsTheViewportInOpaqueBlack) {
    effect_fixtures::GptBuilder file;
    file.filter();
    std::vector<u8> bytes = file.bytes();
    DvMemoryStream in(bytes.data(), static_cast<u32>(bytes.size()), DvMemoryStream::kModeReadable);
    rGraphPatch patch;
    ASSERT_TRUE(patch.load(&in));
    GraphDrawNodes::Base* root = patch.components().root();
    ASSERT_NE(root, nullptr);
    root->evaluate(1.0f);
    root->draw(&d());
    expectFilterStrip(0xFF000000u);
    const RecordedCommand r = recorded()[0];
    EXPECT_EQ(r.carried[kGraphTexture], 0u);
    EXPECT_EQ(r.carried[kGraphSwitch], defaultOf(GraphDrawIds::kTextureSwitch));
}

TEST_F(GraphDrawTest, TheFillColourComesFromTheInputColoursEdge) {
    GraphComponentList list;
    auto* filter = static_cast<GraphDrawNodes::Filter*>(list.append(&GraphDrawNodes::Filter::sDTI));
    filter->mColor = 0xFF00FF00u;
    auto* colour = static_cast<GraphDrawNodes::Color*>(list.append(&GraphDrawNodes::Color::sDTI));
    colour->mColor = 0x80102030u;
    auto* red = static_cast<GraphDrawNodes::Variable*>(list.append(&GraphDrawNodes::Variable::sDTI));
    red->mValue = VariableValue::ofF32(300.0f);
    auto* toFilter = static_cast<GraphDrawNodes::Edge*>(list.append(&GraphDrawNodes::Edge::sDTI));
    auto* toColour = static_cast<GraphDrawNodes::Edge*>(list.append(&GraphDrawNodes::Edge::sDTI));
    ASSERT_EQ(toFilter->connect(filter, &filter->mInputColor, colour, &colour->mOutput),
              GraphConnectResult::Connected);
    ASSERT_EQ(toColour->connect(colour, &colour->mInputR, red, &red->mOutput), GraphConnectResult::Connected);
    filter->evaluate(1.0f);
    filter->draw(&d());
    expectFilterStrip(0x8010202Cu);
    // A disabled filter records nothing.
    filter->mEnable = false;
    filter->draw(&d());
    EXPECT_EQ(recorded().size(), 1u);
}

class GraphTextureDrawTest : public GraphDrawTest {
protected:
    GraphTextureDrawTest() {
        mDevice->mCRC = 0x5A5;
        mTexture = effect_fixtures::memoryTexture("tex\\graph_patch", 4, 4);
        if (mTexture)
            mTexture.as<rTexture>()->mpTexture = mDevice.get();
    }
    ~GraphTextureDrawTest() override {
        mList.clear(); // the node's reference first
        if (mTexture)
            mTexture.as<rTexture>()->mpTexture = nullptr; // the test's own object
    }

    GraphResourceManager mManager;
    std::unique_ptr<nDraw::Texture> mDevice{new nDraw::Texture()};
    effect_fixtures::HeldResource mTexture;
    GraphComponentList mList;
};

// The texture node behind "mFunction" binds its device texture to 970 (keyed by the parameter's
// name hash and the texture's handle, and stamped used next frame) and switches 2539 to entry 2540.
TEST_F(GraphTextureDrawTest, TheTextureNodeBindsItsTextureInFrontOfTheStrip) {
    ASSERT_TRUE(mTexture);
    auto* filter = static_cast<GraphDrawNodes::Filter*>(mList.append(&GraphDrawNodes::Filter::sDTI));
    auto* node = static_cast<GraphDrawNodes::BaseMap*>(mList.append(&GraphDrawNodes::BaseMap::sDTI));
    auto* edge = static_cast<GraphDrawNodes::Edge*>(mList.append(&GraphDrawNodes::Edge::sDTI));
    ASSERT_EQ(edge->connect(filter, &filter->mFunction, node, &node->mOutFunc),
              GraphConnectResult::Connected);
    const s32 references = mTexture.get()->mRefCount;
    node->setBaseMap(mTexture.get());
    EXPECT_EQ(mTexture.get()->mRefCount, references + 1);
    node->setBaseMap(mTexture.get()); // the same texture: no second reference
    EXPECT_EQ(mTexture.get()->mRefCount, references + 1);

    filter->evaluate(1.0f);
    filter->draw(&d());
    expectFilterStrip(0xFF000000u);
    const RecordedCommand r = recorded()[0];
    EXPECT_EQ(r.carried[kGraphTexture], reinterpret_cast<uintptr_t>(mDevice.get()));
    EXPECT_EQ(d().param(GraphDrawIds::kTexture).tag, 0xF0BBE000u | 0x5A5u);
    EXPECT_EQ(mDevice->mRefFrame, static_cast<s32>(mSource.renderFrame() + 1));
    EXPECT_EQ(r.carried[kGraphSwitch], defaultOf(GraphDrawIds::kTextureSwitchBound));

    // Without its texture the node binds nothing, and the filter's own state stays.
    node->setBaseMap(nullptr);
    EXPECT_EQ(mTexture.get()->mRefCount, references);
    restartRecording();
    filter->draw(&d());
    expectFilterStrip(0xFF000000u);
    EXPECT_EQ(recorded()[0].carried[kGraphTexture], 0u);
    EXPECT_EQ(recorded()[0].carried[kGraphSwitch], defaultOf(GraphDrawIds::kTextureSwitch));

    // A disabled node binds nothing either.
    node->setBaseMap(mTexture.get());
    node->mEnable = false;
    restartRecording();
    filter->draw(&d());
    expectFilterStrip(0xFF000000u);
    EXPECT_EQ(recorded()[0].carried[kGraphTexture], 0u);
    EXPECT_EQ(recorded()[0].carried[kGraphSwitch], defaultOf(GraphDrawIds::kTextureSwitch));

    // A destroyed node gives its reference back.
    delete node;
    EXPECT_EQ(mTexture.get()->mRefCount, references);
    EXPECT_EQ(filter->mFunction.mpEdge, nullptr);
}

// The unit plays the patch "test" that the resource manager holds.
class GraphPatchUnitTest : public GraphDrawTest {
protected:
    // An oscillator of amplitude 100 into the red of a colour packer that fills the filter.
    void enterOscillatorPatch() {
        effect_fixtures::GptBuilder file;
        const u32 filter = file.filter();
        file.edge();
        const u32 colour = file.color(0xFF000000u);
        effect_fixtures::GptOscillatorFields wave;
        wave.amplitude = 100.0f;
        const u32 oscillator = file.oscillator(wave);
        file.edge();
        file.link(filter, "mInputColor", colour, "mOutput");
        file.link(colour, "mInputR", oscillator, "mOutput");
        mPatch =
            effect_fixtures::resourceFromBytes(&rGraphPatch::sDTI, uGraphPatch::kPatchPath, file.bytes());
    }

    // The fill after one move of `elapsed` frames: the red byte of the oscillator's value.
    static u32 fillAfter(f32 elapsed) {
        Oscillator wave;
        wave.mAmplitude = 100.0f;
        wave.update(elapsed);
        return 0xFF000000u | (static_cast<u32>(static_cast<s32>(wave.mValue)) & 0xFFu);
    }

    GraphResourceManager mManager;
    effect_fixtures::HeldResource mPatch;
};

TEST_F(GraphPatchUnitTest, PlaysThePatchTestInItsPassAndPriority) {
    enterOscillatorPatch();
    ASSERT_TRUE(mPatch);
    uGraphPatch unit;
    EXPECT_EQ(unit.getPatch(), mPatch.get());
    EXPECT_EQ(unit.mPass, 11u);
    EXPECT_EQ(unit.mPriority, 0u);
    EXPECT_EQ(unit.getDrawMode(), 1u);
    // Without a main system a move is one frame.
    unit.move();
    unit.mPriority = 3;
    unit.draw(&d());
    EXPECT_EQ(d().mPassWord, 0x6Bu);
    expectFilterStrip(fillAfter(1.0f));
}

// The main system's frame in sixtieths of a second (a main system of its own would sort the class
// records for the whole test program).
TEST(GraphPatchFrameTime, IsTheMainSystemsFrameInSixtiethsOfASecond) {
    struct Case {
        f32 deltaTime, fps, expected;
    };
    const Case cases[] = {{1.0f, 60.0f, 1.0f}, {2.0f, 30.0f, 4.0f}, {0.5f, 120.0f, 0.25f}, {3.0f, 0.0f, 3.0f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(graphPatchFrameTime(c.deltaTime, c.fps), c.expected) << c.deltaTime << " at " << c.fps;
}

// The unit holds one reference to the patch it plays, and moves it to the patch it is given.
TEST_F(GraphPatchUnitTest, SetPatchMovesTheUnitsReference) {
    enterOscillatorPatch();
    ASSERT_TRUE(mPatch);
    effect_fixtures::GptBuilder file;
    file.filter(0xFF445566u);
    effect_fixtures::HeldResource other =
        effect_fixtures::resourceFromBytes(&rGraphPatch::sDTI, "graph_other", file.bytes());
    ASSERT_TRUE(other);
    const s32 testReferences = mPatch.get()->mRefCount;
    const s32 otherReferences = other.get()->mRefCount;
    uGraphPatch unit;
    ASSERT_EQ(unit.getPatch(), mPatch.get());
    EXPECT_EQ(mPatch.get()->mRefCount, testReferences + 1);
    unit.setPatch(other.as<rGraphPatch>());
    EXPECT_EQ(unit.getPatch(), other.get());
    EXPECT_EQ(mPatch.get()->mRefCount, testReferences);
    EXPECT_EQ(other.get()->mRefCount, otherReferences + 1);
    unit.setPatch(other.as<rGraphPatch>()); // the same patch: no second reference
    EXPECT_EQ(other.get()->mRefCount, otherReferences + 1);
    unit.move();
    unit.draw(&d());
    expectFilterStrip(0xFF445566u);
    unit.setPatch(nullptr);
    EXPECT_EQ(unit.getPatch(), nullptr);
    EXPECT_EQ(other.get()->mRefCount, otherReferences);
    unit.draw(&d());
    EXPECT_EQ(recorded().size(), 1u);
}

TEST_F(GraphDrawTest, AGraphPatchUnitListsItsPassAndPriority) {
    uGraphPatch unit;
    DvPropertyList list;
    unit.registerProperties(&list);
    EXPECT_EQ(listedPropertiesFrom(list, "mPass"),
              (std::vector<ListedProperty>{listedProperty("mPass", PropertyType::U32),
                                           listedProperty("mPriority", PropertyType::U32)}));
}

// Without a resource manager the unit holds no patch: it neither moves nor draws.
TEST_F(GraphDrawTest, AGraphPatchUnitWithoutItsPatchPlaysNothing) {
    ASSERT_EQ(sResource::mpInstance, nullptr);
    uGraphPatch unit;
    EXPECT_EQ(unit.getPatch(), nullptr);
    unit.move();
    unit.mPriority = 3;
    const u32 passWord = d().mPassWord;
    unit.draw(&d());
    EXPECT_TRUE(recorded().empty());
    EXPECT_EQ(d().mPassWord, passWord);
}

TEST_F(GraphPatchUnitTest, ADisabledRootNeitherMovesNorDraws) {
    effect_fixtures::GptBuilder file;
    file.filter(0xFF102030u);
    mPatch = effect_fixtures::resourceFromBytes(&rGraphPatch::sDTI, uGraphPatch::kPatchPath, file.bytes());
    ASSERT_TRUE(mPatch);
    uGraphPatch unit;
    mPatch.as<rGraphPatch>()->components().root()->mEnable = false;
    unit.move();
    unit.draw(&d());
    EXPECT_TRUE(recorded().empty());
    mPatch.as<rGraphPatch>()->components().root()->mEnable = true;
    unit.draw(&d());
    expectFilterStrip(0xFF102030u);
}

} // namespace
