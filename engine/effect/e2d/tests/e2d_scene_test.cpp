// A 2D effect played end to end: a file of a wrapping sprite, a ribbon and a model, loaded and
// bound through a resource manager, played by a unit for two seconds of frames into a recording
// primitive batch; and the same elements drawn into three render-target maps.
#include "engine/effect/e2d/e2d_draw.h"
#include "engine/effect/e2d/e2d_unit.h"

#include "engine/effect/draw/tests/particle_batch_fakes.h"
#include "engine/effect/e2d/tests/e2d_unit_test_support.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/render_target_texture.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/execution/render_draw.h"
#include "engine/render/shader/shader_params.h"
#include "engine/render/tests/draw_test_source.h"
#include "engine/render/tests/gpu_object_fixture.h"
#include "engine/render/tests/recorded_commands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace e2d_unit_test {
namespace {

using effect_fixtures::E2DBlock;
using effect_fixtures::E2DBuilder;
using effect_fixtures::HeldResource;

// The three names are the only tie between the file and its art: e2dSceneFile writes them into the
// elements and E2DSceneResources enters resources under the same strings. A change here reaches
// both sides.
constexpr const char* kE2DSceneTexture = "tex\\e2dscene";
constexpr const char* kE2DSceneAnim = "fx\\e2dscene_anim";
constexpr const char* kE2DSceneModel = "mdl\\e2dscene";
// The viewport, the system's default screen size and the wrap arithmetic below share this width
// and height; if they differed, the expected sprite positions would fold at the wrong edge.
constexpr s32 kE2DSceneWidth = 1280;
constexpr s32 kE2DSceneHeight = 720;
// Long enough for more than one lap: the last frame draws 119 moves of 13 pixels, 1547 in all,
// against a screen 1280 wide.
constexpr u32 kE2DSceneFrames = 120;
// An element's commands sort at this value plus its index in the file, so the sprite draws at 100
// and the ribbon at 101.
constexpr u32 kE2DScenePriority = 100;
// The animation's cells are 16 texels square; the sprite draws them at twice that.
constexpr f32 kE2DSceneCell = 16.0f;
// A scale on the 16-texel cell, not a size in pixels: the sprite's box is 16 * 2 = 32 pixels wide.
constexpr f32 kE2DSceneSpriteSize = 2.0f;
// The sprite is born at (kStartX, kStartY) and moves kSpeed pixels right a step.
constexpr f32 kE2DSceneStartX = 1180.5f;
constexpr f32 kE2DSceneStartY = 300.0f;
// A whole number of pixels, so the left edge keeps the start's half pixel in every frame and never
// lands exactly on the crossing limit of 1248.
constexpr f32 kE2DSceneSpeed = 13.0f;
// Target settings words: the sprite's gives pass flags 0x43, the ribbon's 0x4.
constexpr u32 kE2DSceneSpriteSettings = 0x2u | 0x4u;
constexpr u32 kE2DSceneRibbonSettings = 0x1u | 0x40u;

// One live particle at most and a fixed seed, so a run gives the same frames each time. Fields not
// set here stay zero, among them the start delay, which lets the particle be born in the first
// step.
E2DBlock e2dSceneEmitter(f32 x, f32 y, u32 drawFlags) {
    E2DBlock emitter = E2DBlock::ofSize(kE2DEmitterBytes, 0);
    emitter.u32At(E2DEmitter::kGroupMask, 0xFFFFFFFFu).u32At(E2DEmitter::kMaterialMask, 0xFFFFFFFFu);
    emitter.u32At(E2DEmitter::kCapacity, 1).s32At(E2DEmitter::kSeed, 0);
    emitter.f32At(E2DEmitter::kOffset, x).f32At(E2DEmitter::kOffset + 4, y);
    emitter.u32At(E2DEmitter::kDrawFlags, drawFlags);
    return emitter;
}

// Element 0 a sprite wrapping in x and moving right, element 1 a ribbon of two template points
// 1000 pixels apart, element 2 a model.
E2DBuilder e2dSceneFile() {
    E2DBuilder file;
    // Written away from zero, so the priority checks would notice a unit that ignored the file's
    // value.
    file.drawPriority(kE2DScenePriority);

    E2DBlock sprite = E2DBlock::ofSize(kE2DSpriteBytes, 0);
    // The settings repeat every 8 bytes, one entry for each of the three render targets. All three
    // are filled because the same file is later drawn into three maps.
    sprite.u32At(E2DParticle::kTargetSettings, kE2DSceneSpriteSettings)
        .u32At(E2DParticle::kTargetSettings + 8, kE2DSceneSpriteSettings)
        .u32At(E2DParticle::kTargetSettings + 16, kE2DSceneSpriteSettings);
    // A pair is a base and a random range; a range of 0 gives exactly the base, here and in the
    // pairs below.
    sprite.f32Pair(E2DParticle::kScale, 1.0f, 0.0f).f32Pair(E2DParticle::kIntensity, 1.0f, 0.0f);
    // Both halves hold the same colour, so whichever half is picked the result is the same.
    sprite.u32At(E2DParticle::kColorPair1, 0xFF20C0FFu).u32At(E2DParticle::kColorPair1 + 4, 0xFF20C0FFu);
    sprite.f32Pair(E2DParticle::kSizeX, kE2DSceneSpriteSize, 0.0f)
        .f32Pair(E2DParticle::kSizeY, kE2DSceneSpriteSize, 0.0f);
    sprite.name(E2DParticle::kPatternAnimName, kE2DSceneAnim)
        .name(E2DParticle::kTextureNames, kE2DSceneTexture);
    // With no range on either speed, every step moves the sprite by the same 13 pixels, which
    // e2dSceneSpriteLeft depends on.
    E2DBlock velocity = E2DBlock::ofSize(kE2DMotionBytes, 2);
    velocity.f32Pair(E2DMotion::kSpeed, kE2DSceneSpeed, 0.0f).f32Pair(E2DMotion::kSecondSpeed, 1.0f, 0.0f);
    // The four blocks are emitter, particle, life and motion, in that order. Leaving out the life
    // block keeps the particle alive for the whole run.
    file.element({e2dSceneEmitter(kE2DSceneStartX, kE2DSceneStartY, E2DEmitter::kWrapX), sprite,
                  E2DBlock::none(0), velocity});

    // The strip's shape lives inside the particle block, so the block is made 96 bytes longer than
    // the offset where the shape starts.
    E2DBlock ribbon = E2DBlock::ofSize(E2DParticle::kRibbonShape + 96, 1);
    ribbon.u32At(E2DParticle::kTargetSettings, kE2DSceneRibbonSettings)
        .u32At(E2DParticle::kTargetSettings + 8, kE2DSceneRibbonSettings)
        .u32At(E2DParticle::kTargetSettings + 16, kE2DSceneRibbonSettings);
    // Two points and no subdivision bits in the mode byte, so the ribbon comes to two points of
    // two vertices, the four vertices the test expects.
    ribbon.u8At(E2DParticle::kStripMode, 1).u8At(E2DParticle::kStripPoints, 2);
    ribbon.f32Pair(E2DParticle::kScale, 1.0f, 0.0f).f32Pair(E2DParticle::kIntensity, 1.0f, 0.0f);
    ribbon.u32At(E2DParticle::kColorPair1, 0xFF4080FFu).u32At(E2DParticle::kColorPair1 + 4, 0xFF4080FFu);
    ribbon.f32Pair(E2DParticle::kWidthA, 6.0f, 0.0f);
    ribbon.name(E2DParticle::kPatternAnimName, kE2DSceneAnim)
        .name(E2DParticle::kTextureNames, kE2DSceneTexture);
    // The strip shape's offsets count from the start of the shape, not of the block, so this base
    // has to be added to each of them.
    const u32 shape = E2DParticle::kRibbonShape;
    ribbon.f32Pair(shape + E2DStripShape::kTemplateScaleX, 1.0f, 0.0f)
        .f32Pair(shape + E2DStripShape::kTemplateScaleY, 1.0f, 0.0f);
    // A template point takes 8 bytes, x first. The y values stay 0, so the ribbon lies flat at the
    // emitter's height and reaches 500 pixels to either side of it.
    ribbon.f32At(shape + E2DStripShape::kTemplatePoints, -500.0f)
        .f32At(shape + E2DStripShape::kTemplatePoints + 8, 500.0f);
    // No wrap flag here: the ribbon gives one command in every frame, wherever the sprite is.
    file.element({e2dSceneEmitter(640.0f, 500.0f, 0), ribbon, E2DBlock::none(0), E2DBlock::none(0)});

    // A model uses a block of the sprite's size; the kind number 4 is what makes it a model.
    E2DBlock model = E2DBlock::ofSize(kE2DSpriteBytes, 4);
    model.u32At(E2DParticle::kColorPair1, 0xFFFFFFFFu).u32At(E2DParticle::kColorPair1 + 4, 0xFFFFFFFFu);
    model.f32Pair(E2DParticle::kScale, 1.0f, 0.0f).f32Pair(E2DParticle::kIntensity, 1.0f, 0.0f);
    model.name(E2DParticle::kModelName, kE2DSceneModel);
    model.u32At(E2DParticle::kModelSide, 64);
    // The model comes last so that the sprite and the ribbon keep indices 0 and 1, from which
    // their draw priorities are counted.
    file.element({e2dSceneEmitter(200.0f, 200.0f, 0), model, E2DBlock::none(0), E2DBlock::none(0)});
    return file;
}

// The sprite's left edge drawn in frame `frame` (1 first), folded into the screen as the wrap folds
// it. The particle is born in the first frame's step and moves a step a frame after; at equal
// rates the carried fraction is 0, so a frame draws the slot its step read from: the place one
// step back.
f32 e2dSceneSpriteLeft(u32 frame) {
    // Frame 1 gives 1180.5. Frame 9 gives 1180.5 + 8 * 13 = 1284.5, which folds to 4.5. The plain
    // remainder is enough because x only grows from a positive start.
    const f32 x = kE2DSceneStartX + kE2DSceneSpeed * static_cast<f32>(frame - 1);
    return std::fmod(x, static_cast<f32>(kE2DSceneWidth));
}

// The box reaches past the right edge: one copy a screen to the left.
bool e2dSceneSpriteCrosses(u32 frame) {
    // Frame 6 ends at 1245.5 + 32 = 1277.5 and stays inside; frame 7 ends at 1258.5 + 32 = 1290.5
    // and needs a copy.
    return e2dSceneSpriteLeft(frame) + kE2DSceneCell * kE2DSceneSpriteSize > static_cast<f32>(kE2DSceneWidth);
}

u32 e2dScenePriorityOf(const PrimRecord& command) {
    // The priority is the 15 bits from bit 12 up; the shift drops the bits below it and the mask
    // those above.
    return (command.mSortKey >> 12) & 0x7FFFu;
}

// The animation, texture and model the elements name, entered before the file binds them.
class E2DSceneResources {
public:
    // Entering the resources is a side effect of making this object, so a test has to declare it
    // before it loads the file. Declared first, it is also destroyed after the file and the unit.
    E2DSceneResources()
        : mTexture(effect_fixtures::memoryTexture(kE2DSceneTexture, 64, 64)),
          mAnim(effect_fixtures::memoryEffectAnim(kE2DSceneAnim)),
          mModel(effect_fixtures::memoryModel(kE2DSceneModel)) {}
    // Asserted before the file is loaded, so a resource that could not be made is not mistaken for
    // a binding that failed.
    bool ready() const { return mTexture && mAnim && mModel; }

private:
    HeldResource mTexture;
    HeldResource mAnim;
    HeldResource mModel;
};

// Plays the effect straight to the screen. newFrame has to run before d(), since there is no
// context until then.
class E2DSceneTest : public testing::Test {
protected:
    E2DSceneTest() {
        mSystem->allocScratch(0x10000);
        // Set to the viewport's size, so a position written in the file is also the pixel it is
        // drawn at.
        mSystem->mDefaultScreenSize = {kE2DSceneWidth, kE2DSceneHeight};
    }
    // A fresh context of the screen's size drawing `viewMask`.
    void newFrame(u16 viewMask = 1) {
        // The old context goes before the source is rewound and before a new one is made, so two
        // contexts never exist at once.
        mContext.reset();
        mSource.rewind();
        // Drops the recorded commands but lets batchesBegun run on; the tests count batches over
        // the whole run.
        mBatch.clear();
        mContext = std::make_unique<TestDrawContext>();
        cDraw& d = *mContext->draw;
        d.mViewMask = viewMask;
        const Matrix44 identity = identityMatrix();
        // The order is x, y, width, height; the test reads entries 2 and 3 back after the model
        // has drawn.
        const s32 viewport[4] = {0, 0, kE2DSceneWidth, kE2DSceneHeight};
        d.setViewProjection(&identity, &identity, viewport, 100000.0f);
    }
    // The pointer lasts until the next newFrame, which destroys the context behind it.
    cDraw* d() { return mContext->draw.get(); }

    // Members are destroyed from the last up, so the context goes before the draw source, and the
    // resource manager outlives the rest.
    E2DResourceManager mResources;
    particle_test::EffectSystemScope mSystem;
    TestDrawSource mSource;
    std::unique_ptr<TestDrawContext> mContext;
    batch_test::RecordingBatch mBatch;
};

TEST_F(E2DSceneTest,
       TwoSecondsOfFramesDrawEachElementAtItsPriorityAndTheSpriteWrapsWhereItsBoxCrossesTheEdge) {
    E2DSceneResources art;
    ASSERT_TRUE(art.ready());
    E2DResourceHolder resource(e2dSceneFile().bytes(), "fx\\ui\\e2d_scene");
    for (u32 i = 0; i < 3; ++i)
        EXPECT_TRUE(resource.get()->mpElementInfoList[i].isClean()) << "element " << i << " binds";
    uEffect2D unit;
    // With type 0 the positions checked below are the file's own pixels, not rescaled ones.
    unit.setSizeAdjustType(0);
    unit.setEffect2D(resource.get());
    ASSERT_TRUE(unit.isBuilt());
    // The file names no render targets, so the unit draws to the screen; the maps test adds three
    // names and gets the other mode.
    ASSERT_FALSE(unit.renderTargetMode());
    EXPECT_EQ(unit.mDrawPriority, kE2DScenePriority);
    ASSERT_EQ(unit.getGeneratorNum(), 3u);

    const u32 spritePriority = kE2DScenePriority + 0;
    const u32 ribbonPriority = kE2DScenePriority + 1;
    u32 framesWithCopies = 0;
    for (u32 frame = 1; frame <= kE2DSceneFrames; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        newFrame();
        // One step, then one draw: frame n therefore shows the sprite after n - 1 moves.
        runE2DFrame(unit);
        unit.draw(d());
        // The count was not reset by newFrame, so it equals the frame number as long as each draw
        // begins exactly one batch.
        ASSERT_EQ(mBatch.batchesBegun, frame) << "one batch a frame";

        std::map<u32, std::vector<u32>> byPriority; // priority: command indices
        for (u32 i = 0; i < mBatch.commandCount(); ++i)
            byPriority[e2dScenePriorityOf(mBatch.command(i))].push_back(i);
        // Checked before the lookups below, because operator[] on a map adds a missing key and
        // would change the size.
        ASSERT_EQ(byPriority.size(), 2u) << "the model draws into the context, not the batch";
        const bool crosses = e2dSceneSpriteCrosses(frame);
        // Counts frames 7, 8, 105, 106 and 107, five in all.
        framesWithCopies += crosses ? 1u : 0u;

        const std::vector<u32>& sprites = byPriority[spritePriority];
        ASSERT_EQ(sprites.size(), crosses ? 2u : 1u);
        for (u32 i : sprites) {
            const PrimRecord& c = mBatch.command(i);
            // The low five bits of the flags hold the primitive's kind; the rest is left out of
            // the comparison.
            EXPECT_EQ(c.mFlags & 0x1Fu, kE2DPrimSprite);
            EXPECT_EQ(c.mState, 0x43u | kE2DQuadStateBit);
            EXPECT_EQ(c.mVertexCount, 4u);
            EXPECT_EQ(c.mReserved, kPrimScreenQuadVertices) << "drawn over the screen layout";
        }
        // The copies come before the sprite itself.
        const u32 own = sprites.back();
        // Vertex 0 is the top left corner and vertex 3 lies on the right edge, 32 pixels further
        // on. Component 0 is x and component 1 is y.
        const f32 left = e2dSceneSpriteLeft(frame);
        EXPECT_NEAR(mBatch.vertexFloat(own, 0, 0), left, 1e-3f);
        EXPECT_NEAR(mBatch.vertexFloat(own, 0, 1), kE2DSceneStartY, 1e-3f);
        EXPECT_NEAR(mBatch.vertexFloat(own, 3, 0), left + kE2DSceneCell * kE2DSceneSpriteSize, 1e-3f);
        if (crosses) {
            // In frame 7 the sprite starts at 1258.5 and its copy at -21.5, so the part cut off on
            // the right shows on the left.
            EXPECT_NEAR(mBatch.vertexFloat(sprites[0], 0, 0), left - kE2DSceneWidth, 1e-3f);
        }

        const std::vector<u32>& ribbons = byPriority[ribbonPriority];
        ASSERT_EQ(ribbons.size(), 1u);
        const PrimRecord& r = mBatch.command(ribbons[0]);
        EXPECT_EQ(r.mFlags & 0x1Fu, kE2DPrimRibbon);
        EXPECT_EQ(r.mState, 0x4u | kE2DQuadStateBit);
        EXPECT_EQ(r.mReserved, kPrimScreenRibbonVertices);
        ASSERT_EQ(r.mVertexCount, 4u) << "two points, two vertices each";
        const auto* v = static_cast<const Effect2DStripVertex*>(r.mpVertices);
        // The emitter's 640 less 500 gives 140 for the first point, and 640 plus 500 gives 1140
        // for the second.
        EXPECT_NEAR(v[0].x, 140.0f, 1e-3f);
        EXPECT_NEAR(v[3].x, 1140.0f, 1e-3f);
        // The vertex holds the point's own height; the ribbon's width of 6 is not added to it
        // here.
        EXPECT_NEAR(v[0].y, 500.0f, 1e-3f);

        // The model's view was put back after its part.
        EXPECT_EQ(d()->mTarget.viewport[2], kE2DSceneWidth);
        EXPECT_EQ(d()->mTarget.viewport[3], kE2DSceneHeight);
        ASSERT_NE(unit.element(2)->firstParticle(), nullptr) << "the model element plays";
    }
    // Together the two limits prove that both branches above ran, with a copy and without one.
    EXPECT_GT(framesWithCopies, 0u) << "the motion crosses the edge";
    EXPECT_LT(framesWithCopies, kE2DSceneFrames);
}

// ---- the render-target maps ----

namespace E2DSceneTP = Effect2DParam;
namespace E2DSceneRD = RenderDrawParam;

// Positions in a recorded command's carried array. The order has to match kObjects, since the two
// are joined by index alone.
enum E2DSceneCarried : u32 {
    kE2DSceneOutput,
    kE2DSceneSource,
    kE2DSceneNormal,
    kE2DSceneMip,
    kE2DSceneCarriedCount
};

// Draws the same elements into textures. It needs the device objects of its base class, because
// the maps and the unit's work target are real textures.
class E2DSceneMapsTest : public GpuObjectTest {
protected:
    // Static storage, since the source's program keeps a bare pointer to it.
    static constexpr u16 kObjects[kE2DSceneCarriedCount] = {
        E2DSceneTP::kCopyOutput, E2DSceneTP::kSourceTexture, E2DSceneTP::kNormalBlock, E2DSceneTP::kMipBlock};

    E2DSceneMapsTest() {
        mSource.mProgram.mpObjects = kObjects;
        mSource.mProgram.mObjectCount = kE2DSceneCarriedCount;
        // The low 12 bits of a handle are its slot, as in entryOf. Every conversion technique gets
        // a name, so picking the wrong one shows as a different entry.
        for (u32 handle : E2DSceneTP::kNormalConversion)
            mSource.nameHandle(handle & 0xFFFu, handle);
        mSource.nameHandle(E2DSceneTP::kMipOutput & 0xFFFu, E2DSceneTP::kMipOutput);
        mSource.nameHandle(E2DSceneRD::kScreenQuadLayout & 0xFFFu, E2DSceneRD::kScreenQuadLayout);
        mSource.setInputLayout(E2DSceneRD::kScreenQuadLayout & 0xFFFu);
        // The blocks start at -1, a value no check below expects, so a float that was not written
        // stands out.
        mSource.setBlock(E2DSceneTP::kNormalBlock, 4, -1.0f);
        mSource.setBlock(E2DSceneTP::kMipBlock, 8, -1.0f);
        mSource.setBlock(E2DSceneRD::kMipLevelBlock, 4, -1.0f);
        mSystem->allocScratch(0x10000);
        mSystem->mDefaultScreenSize = {kE2DSceneWidth, kE2DSceneHeight};
    }
    void newFrame(u16 viewMask) {
        mContext.reset();
        mSource.rewind();
        mBatch.clear();
        mContext = std::make_unique<TestDrawContext>();
        // The technique and viewport are set by hand here, where the other fixture sets up a view
        // and projection.
        d().setTechnique(DrawParam::kUtilityTechnique, 0);
        d().setViewport(0, 0, kE2DSceneWidth, kE2DSceneHeight);
        d().mViewMask = viewMask;
    }
    cDraw& d() { return *mContext->draw; }
    // A named render-target texture in the manager, with its device texture.
    rRenderTargetTexture* map(const char* name, u32 width, u32 height, u32 levels) {
        // The holder stays in mMaps for the length of the test. The pointer returned is to the
        // resource itself, so it holds good when the vector grows.
        mMaps.push_back(effect_fixtures::memoryRenderTargetTexture(name, width, height));
        auto* texture = mMaps.back().as<rRenderTargetTexture>();
        EXPECT_NE(texture, nullptr);
        // EXPECT_NE reports a failure but does not stop, so the pointer has to be tested before it
        // is used.
        if (texture != nullptr) {
            EXPECT_TRUE(texture->createTarget(nDraw::Texture::kType2D, width, height, levels, 39, false));
            texture->setTextureSize(width, height, 0);
        }
        return texture;
    }
    // Reads the current context's table, so it is only meaningful after newFrame and for that
    // frame.
    uintptr_t entryOf(u32 handle) { return d().mpDefaultParams[handle & 0xFFFu].value; }
    static std::vector<f32> e2dSceneFloats(const f32* p, u32 n) { return std::vector<f32>(p, p + n); }

    E2DResourceManager mResources;
    particle_test::EffectSystemScope mSystem;
    TestDrawSource mSource;
    std::unique_ptr<TestDrawContext> mContext;
    batch_test::RecordingBatch mBatch;
    std::vector<HeldResource> mMaps;
};

TEST_F(E2DSceneMapsTest, EachFrameClearsConvertsAndMipsTheNormalMapOnceAndOnlyInTheMainView) {
    E2DSceneResources art;
    ASSERT_TRUE(art.ready());
    // Only the normal map has a second level, so exactly one mip draw is expected for the three
    // maps.
    rRenderTargetTexture* base = map("rt\\e2dscene_base", 64, 32, 1);
    rRenderTargetTexture* normal = map("rt\\e2dscene_normal", 32, 32, 2);
    rRenderTargetTexture* mask = map("rt\\e2dscene_mask", 16, 16, 1);
    ASSERT_TRUE(base && normal && mask);
    E2DBuilder file = e2dSceneFile();
    // The index is the target slot. It also sets the order in which the maps are cleared: base,
    // normal, mask.
    file.renderTarget(0, "rt\\e2dscene_base")
        .renderTarget(1, "rt\\e2dscene_normal")
        .renderTarget(2, "rt\\e2dscene_mask");
    // Each value can be told apart in the commands: mode 3, 0.5 in the normal block, 0.25 behind
    // the mip block's 0.75, and 51 as an alpha of 51 / 255 = 0.2.
    file.normalMode(3).normalParam(0.5f).normalMipParam(0.25f).normalMapColour(0x80FF4020u).maskAlpha(51);
    file.baseMapColour(0xFF336699u);
    HeldResource resource =
        effect_fixtures::resourceFromBytes(&rEffect2D::sDTI, "fx\\ui\\e2d_scene_maps", file.bytes());
    ASSERT_TRUE(resource);
    ASSERT_EQ(resource.as<rEffect2D>()->mRenderTargetNum, 3u) << "the three maps bind by their names";
    uEffect2D unit;
    unit.setSizeAdjustType(0);
    unit.setEffect2D(resource.as<rEffect2D>());
    ASSERT_TRUE(unit.isBuilt());
    ASSERT_TRUE(unit.renderTargetMode());
    // The normal map is drawn into this texture first and then converted into the named map, so
    // the two have to be different textures.
    const nDraw::Texture* work = unit.normalWorkTarget();
    ASSERT_NE(work, nullptr);

    // Red is the lowest byte of a colour word and alpha the highest: 0xFF336699 gives 0x99, 0x66,
    // 0x33, 0xFF. The comparison is exact, so the same division by 255 is used.
    const std::vector<f32> baseColour{0x99 / 255.0f, 0x66 / 255.0f, 0x33 / 255.0f, 1.0f};
    const std::vector<f32> normalColour{0x20 / 255.0f, 0x40 / 255.0f, 1.0f, 0x80 / 255.0f};
    const std::vector<f32> maskColour{0.0f, 0.0f, 0.0f, 51 / 255.0f};
    // Repeated so that work done in the first frame alone, or piling up from frame to frame, would
    // fail.
    for (u32 frame = 1; frame <= 30; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        // Another view first: it draws no map.
        const u32 begun = mBatch.batchesBegun;
        newFrame(2);
        // The unit steps once a frame. The main view below draws the same step again without
        // another one.
        runE2DFrame(unit);
        unit.draw(&d());
        EXPECT_EQ(d().mTagNum, 0u);
        EXPECT_EQ(mBatch.batchesBegun, begun);

        newFrame(1);
        unit.draw(&d());
        EXPECT_EQ(mBatch.batchesBegun, begun + 3) << "one element group a map";
        // The lists below hold pointers into this vector, so it must not change while they are in
        // use.
        const std::vector<RecordedCommand> all = readRecordedCommands(mSource, d(), kE2DSceneCarriedCount);
        std::vector<const RecordedCommand*> clears;
        std::vector<const RecordedCommand*> conversions;
        std::vector<const RecordedCommand*> normalMips;
        for (const RecordedCommand& r : all) {
            // Commands are sorted by the view they write to: the normal map's top level is a
            // conversion, its second level a mip. Other draws, such as the elements' own, fall
            // through.
            if (r.type == DrawCommandType::Clear)
                clears.push_back(&r);
            else if (r.type == DrawCommandType::Draw && r.target == normal->getRenderTargetView())
                conversions.push_back(&r);
            else if (r.type == DrawCommandType::Draw &&
                     r.target == normal->getTexture()->mpRenderTargetViews[1])
                normalMips.push_back(&r);
        }
        ASSERT_EQ(clears.size(), 3u);
        EXPECT_EQ(clears[0]->target, base->getRenderTargetView());
        EXPECT_EQ(std::vector<f32>(clears[0]->clear->colour, clears[0]->clear->colour + 4), baseColour);
        EXPECT_EQ(clears[1]->target, firstTargetView(work)) << "the normal map is drawn into its work target";
        EXPECT_EQ(std::vector<f32>(clears[1]->clear->colour, clears[1]->clear->colour + 4), normalColour);
        EXPECT_EQ(clears[2]->target, mask->getRenderTargetView());
        EXPECT_EQ(std::vector<f32>(clears[2]->clear->colour, clears[2]->clear->colour + 4), maskColour);

        ASSERT_EQ(conversions.size(), 1u) << "converted once";
        // The techniques are counted from 0 and the modes from 1, so mode 3 is entry 2.
        EXPECT_EQ(conversions[0]->carried[kE2DSceneOutput], entryOf(E2DSceneTP::kNormalConversion[2]))
            << "mode 3 takes the third technique";
        EXPECT_EQ(reinterpret_cast<const nDraw::Texture*>(conversions[0]->carried[kE2DSceneSource]), work);
        EXPECT_EQ(blockAddress(conversions[0]->carried[kE2DSceneNormal])[0], 0.5f);
        // Two levels leave one to fill from the level above it.
        ASSERT_EQ(normalMips.size(), 1u);
        // The last value is 1 less the file's mip parameter: 1 - 0.25 = 0.75.
        EXPECT_EQ(e2dSceneFloats(blockAddress(normalMips[0]->carried[kE2DSceneMip]), 5),
                  (std::vector<f32>{0, 0, 1, 1, 0.75f}));
    }
}

} // namespace
} // namespace e2d_unit_test
