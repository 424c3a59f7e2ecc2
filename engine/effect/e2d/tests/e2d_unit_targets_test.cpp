// The 2D effect's render-target maps: the depth and normal work targets a start makes and shares,
// and the frame's passes into the base, normal and mask maps: tags, targets, clears, the underlay,
// the element group, the normal conversion by mode and the mip chains.
#include "engine/effect/e2d/e2d_unit.h"

#include "engine/core/math/vector_math.h"
#include "engine/effect/e2d/tests/e2d_unit_test_support.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/render_target_texture.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/execution/render_draw.h"
#include "engine/render/execution/view_system_hooks.h"
#include "engine/render/shader/shader_params.h"
#include "engine/render/tests/draw_test_source.h"
#include "engine/render/tests/gpu_object_fixture.h"
#include "engine/render/tests/recorded_commands.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace e2d_unit_test {
namespace {

namespace E2DTP = Effect2DParam;
namespace E2DRD = RenderDrawParam;

// View hooks that count the primitive groups and batches and hand out no batch.
class E2DGroupRecorder final : public ViewSystemHooks {
public:
    // The hooks are one global slot, so the recorder takes it for its own lifetime and the
    // destructor puts the earlier hooks back. Two recorders must therefore end in the reverse
    // order of their making.
    E2DGroupRecorder() : mpPrevious(viewSystemHooks()) { setViewSystemHooks(this); }
    ~E2DGroupRecorder() override { setViewSystemHooks(mpPrevious); }
    // Returning null means the elements have nothing to write their primitives into, so the
    // command lists in these tests hold only the clears, copies, conversions and mips.
    cPrim* beginBatch(cDraw*, u32 type, std::uintptr_t key) override {
        events.push_back("batch " + std::to_string(type));
        keys.push_back(key);
        return nullptr;
    }
    // The mode is dropped and type 16 is logged, so "batch 16" in the events does not tell which
    // of the two entry points was called.
    cPrim* beginBatchForMode(cDraw* context, s32, std::uintptr_t key) override {
        return beginBatch(context, 16, key);
    }
    void pushPrimGroup(cDraw*, bool all, u8) override { events.push_back(all ? "push all" : "push"); }
    void drawPrimGroup(cDraw*, cDraw* const*, u32 parts) override {
        events.push_back("draw " + std::to_string(parts));
    }
    void drawViewports(cDraw*, nDraw::Scene*, u32) override {}
    void clearViewports(cDraw*, const Int4&) override {}
    void setScreenRect(const Int4&) override {}
    void applyPrimBlendState(cDraw*, const PrimRecord&) override {}
    u32 primModelLightLimit() const override { return 8; }
    std::vector<std::string> events;
    std::vector<std::uintptr_t> keys;

private:
    ViewSystemHooks* mpPrevious;
};

// These values index both kObjects and RecordedCommand::carried, so a new entry has to go into the
// enum and kObjects at the same position, before the count.
enum E2DCarried : u32 { kE2DOutput, kE2DSource, kE2DNormal, kE2DMip, kE2DCarriedCount };

class E2DTargetsTest : public GpuObjectTest {
protected:
    // The shader program keeps a pointer to this array, not its contents, hence the static
    // storage.
    static constexpr u16 kObjects[kE2DCarriedCount] = {E2DTP::kCopyOutput, E2DTP::kSourceTexture,
                                                       E2DTP::kNormalBlock, E2DTP::kMipBlock};

    E2DTargetsTest() {
        mSource.mProgram.mpObjects = kObjects;
        mSource.mProgram.mObjectCount = kE2DCarriedCount;
        // Handles are looked up by their low 12 bits. The same mask appears in entryOf, so the
        // value a command carries can be compared with the table entry of the full handle.
        for (u32 handle : E2DTP::kNormalConversion)
            mSource.nameHandle(handle & 0xFFFu, handle);
        mSource.nameHandle(E2DTP::kMipOutput & 0xFFFu, E2DTP::kMipOutput);
        mSource.nameHandle(E2DRD::kScreenQuadLayout & 0xFFFu, E2DRD::kScreenQuadLayout);
        mSource.setInputLayout(E2DRD::kScreenQuadLayout & 0xFFFu);
        // No test expects -1 from these blocks; the values looked for are 0, 0.75 and 1.
        mSource.setBlock(E2DTP::kNormalBlock, 4, -1.0f);
        mSource.setBlock(E2DTP::kMipBlock, 8, -1.0f);
        mSource.setBlock(E2DRD::kMipLevelBlock, 4, -1.0f);
        newFrame();
        mSystem->allocScratch(1024);
    }

    cDraw& d() { return *mContext->draw; }
    // Gives a test an empty command record. The old context is destroyed before the source is
    // rewound and before the next context is built, so two contexts do not exist at once. The
    // recorded events and keys go too, or a second frame would see those of the first.
    void newFrame() {
        mContext.reset();
        mSource.rewind();
        mContext = std::make_unique<TestDrawContext>();
        d().setTechnique(DrawParam::kUtilityTechnique, 0);
        d().setViewport(0, 0, 1280, 720);
        // Bit 0 stands for view zero, the main view; without it the unit draws nothing.
        d().mViewMask = 1;
        mGroups.events.clear();
        mGroups.keys.clear();
    }
    std::vector<RecordedCommand> recorded() { return readRecordedCommands(mSource, d(), kE2DCarriedCount); }
    // Counts only the tags of type Branch, one for each map pass. Where a test means that nothing
    // at all was recorded, it reads mTagNum instead.
    u32 tagCount() {
        u32 n = 0;
        for (u32 k = 0; k < d().mTagNum; ++k)
            n += TestDrawSource::typeOf(d(), k) == DrawCommandType::Branch ? 1u : 0u;
        return n;
    }

    // A render-target texture resource of the size with `levels` levels, owned by the test.
    rRenderTargetTexture* addMap(u32 width, u32 height, u32 levels = 1) {
        auto* map = new rRenderTargetTexture();
        EXPECT_TRUE(map->createTarget(nDraw::Texture::kType2D, width, height, levels, 39, false));
        map->setTextureSize(width, height, 0);
        // mMaps owns the map from here on. Units and resources are locals of the test bodies, so
        // they are gone before the fixture frees the maps they point to.
        mMaps.emplace_back(map);
        return map;
    }
    // A resource of one element whose maps k are `maps[k]` (null: none).
    std::unique_ptr<E2DResourceHolder> make(const std::array<rRenderTargetTexture*, 3>& maps,
                                            const E2DHeaderFields& header = {}) {
        // The running number gives each holder a path of its own, so two resources made in one
        // test are not taken for the same file.
        auto holder = std::make_unique<E2DResourceHolder>(buildE2DFile(header, {E2DElementFields{}}),
                                                          "fx\\ui\\e2d_maps_" + std::to_string(++mMade));
        for (u32 k = 0; k < 3; ++k) {
            // The slot index keeps its meaning when others are empty: {null, normal, null} gives a
            // count of 1 with the map still in slot 1.
            holder->get()->mpRenderTarget[k] = maps[k];
            holder->get()->mRenderTargetNum += maps[k] != nullptr ? 1u : 0u;
        }
        return holder;
    }
    uintptr_t entryOf(u32 handle) { return d().mpDefaultParams[handle & 0xFFFu].value; }
    static std::vector<f32> floats(const f32* p, u32 n) { return std::vector<f32>(p, p + n); }
    static std::vector<f32> clearColour(const RecordedCommand& r) {
        return std::vector<f32>(r.clear->colour, r.clear->colour + 4);
    }

    // Members are destroyed from the last to the first, so the maps, the hooks and the context go
    // while the resource manager and the effect system still exist.
    E2DResourceManager mResources;
    particle_test::EffectSystemScope mSystem;
    TestDrawSource mSource;
    std::unique_ptr<TestDrawContext> mContext;
    E2DGroupRecorder mGroups;
    std::vector<std::unique_ptr<rRenderTargetTexture>> mMaps;
    u32 mMade = 0;
};

TEST_F(E2DTargetsTest, EachOfTheThreeTargetsTakesItsPassFlagsFromItsOwnSettingsWord) {
    using effect_fixtures::E2DBlock;
    // Target 0 drawn and nothing more; 1 not drawn, bits 1 and 2 and a separate pass without a
    // pass record; 2 drawn with bits 3 and 6.
    const u32 settings[3] = {0x01u, 0x26u, 0x49u};
    // Worked through: 0x01 has bit 0, drawn, and gives no flag. 0x26 is bits 1, 2 and 5: the
    // missing bit 0 gives 0x40, bits 1 and 2 give 0x3 together, and bit 5 without a pass record
    // gives 0x40000000. 0x49 is bits 0, 3 and 6, and the last two give 0xC together.
    const u32 expected[3] = {0x0u, 0x40u | 0x1u | 0x2u | 0x40000000u, 0x8u | 0x4u};
    E2DBlock emitter = E2DBlock::ofSize(kE2DEmitterBytes, 0);
    // Group and material 1 pass the unit's masks, which start with all bits set; an element masked
    // out would leave nothing built to ask for flags.
    emitter.u32At(E2DEmitter::kGroupMask, 1)
        .u32At(E2DEmitter::kMaterialMask, 1)
        .u32At(E2DEmitter::kCapacity, 4);
    E2DBlock particle = E2DBlock::ofSize(kE2DSpriteBytes, 3);
    // The settings words lie 8 bytes apart in the particle block, one for each target.
    for (u32 i = 0; i < 3; ++i)
        particle.u32At(E2DParticle::kTargetSettings + 8 * i, settings[i]);
    effect_fixtures::E2DBuilder file;
    file.element({emitter, particle, E2DBlock::none(0), E2DBlock::ofSize(kE2DMotionBytes, 0)});
    E2DResourceHolder holder(file.bytes(), "fx\\ui\\e2d_maps_pass_flags");
    holder.get()->mpRenderTarget[0] = addMap(64, 32);
    // One map is enough for render-target mode, and in that mode the unit works with three targets
    // whichever slots are filled, so all three settings words are read.
    holder.get()->mRenderTargetNum = 1;
    uEffect2D unit;
    unit.setEffect2D(holder.get());
    ASSERT_TRUE(unit.isBuilt());
    ASSERT_EQ(unit.targetCount(), 3u);
    const Effect2DElement* element = unit.element(0);
    ASSERT_NE(element, nullptr);
    for (u32 i = 0; i < 3; ++i)
        EXPECT_EQ(element->passFlags(i), expected[i]) << "target " << i;
}

TEST_F(E2DTargetsTest, AResourceWithOnlyMap0DrawsOnePassAFrameWithOneDepthTargetAndNoNormalWorkTarget) {
    rRenderTargetTexture* base = addMap(64, 32, 3);
    E2DHeaderFields header;
    header.baseMapColor = 0xFF336699; // red in the low byte
    auto resource = make({base, nullptr, nullptr}, header);
    uEffect2D unit;
    unit.setEffect2D(resource->get());
    ASSERT_TRUE(unit.isBuilt());
    EXPECT_TRUE(unit.renderTargetMode());
    EXPECT_EQ(unit.targetCount(), 3u);
    EXPECT_EQ(unit.primitiveType(), 0u);
    EXPECT_EQ(unit.getDrawMode(), 1u);
    // The depth target takes its size from the map in its slot, with one level even though the map
    // has three. Slots without a map get none.
    const nDraw::Texture* depth = unit.depthScratch(0);
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(depth->getWidth(), 64u);
    EXPECT_EQ(depth->getHeight(), 32u);
    EXPECT_EQ(depth->getFormat(), 15u);
    EXPECT_EQ(depth->getLevelCount(), 1u);
    EXPECT_EQ(unit.depthScratch(1), nullptr);
    EXPECT_EQ(unit.depthScratch(2), nullptr);
    EXPECT_EQ(unit.normalWorkTarget(), nullptr);

    runE2DFrame(unit);
    unit.draw(&d());
    EXPECT_EQ(tagCount(), 1u);
    const std::vector<RecordedCommand> all = recorded();
    // An exact count is possible because the elements add no commands here: level 0 is cleared,
    // then levels 1 and 2 are each filled by one draw.
    ASSERT_EQ(all.size(), 3u) << "the clear and the two lower levels";
    for (const RecordedCommand& r : all)
        EXPECT_STREQ(r.tag, resource->get()->getPath());
    const RecordedCommand& clear = all[0];
    ASSERT_EQ(clear.type, DrawCommandType::Clear);
    EXPECT_EQ(clear.target, base->getRenderTargetView());
    EXPECT_EQ(clear.depth, firstDepthView(depth));
    EXPECT_EQ(clear.clear->flags, 63u);
    EXPECT_EQ(clear.clear->depth, 1.0f);
    EXPECT_EQ(clear.clear->stencil, 0u);
    // The viewport must be the map's own 64x32 and not the 1280x720 that newFrame set on the
    // context.
    const s32 wholeMap[4] = {0, 0, 64, 32};
    for (u32 i = 0; i < 4; ++i)
        EXPECT_EQ(clear.viewport[i], wholeMap[i]) << i;
    EXPECT_EQ(drawKeyPass(clear.key), 1u);
    // 0xFF336699 read from the low byte up is red 0x99 (0.6), green 0x66 (0.4), blue 0x33 (0.2)
    // and alpha 0xFF (1).
    const std::vector<f32> expected{0x99 / 255.0f, 0x66 / 255.0f, 0x33 / 255.0f, 1.0f};
    EXPECT_EQ(clearColour(clear), expected);
    for (u32 level = 1; level <= 2; ++level) {
        const RecordedCommand& mip = all[level];
        SCOPED_TRACE(level);
        ASSERT_EQ(mip.type, DrawCommandType::Draw);
        EXPECT_EQ(mip.target, base->getTexture()->mpRenderTargetViews[level]);
        EXPECT_EQ(mip.carried[kE2DOutput], entryOf(E2DTP::kMipOutput));
        // Four ones and a zero are the plain mip values; the normal map's mips use others,
        // depending on the mode.
        EXPECT_EQ(floats(blockAddress(mip.carried[kE2DMip]), 5), (std::vector<f32>{1, 1, 1, 1, 0}));
        EXPECT_EQ(drawKeyPass(mip.key), 23u);
    }
    // It is "push" and not "push all", and the group is drawn with 0 parts, which shows that this
    // unit opens and closes a group for its own elements only.
    EXPECT_EQ(mGroups.events, (std::vector<std::string>{"push", "batch 16", "draw 0"}))
        << "the elements in one group of their own";
    // The shift leaves the low eight bits of the key zero; a serial of 5 would give 0x500.
    EXPECT_EQ(mGroups.keys, (std::vector<std::uintptr_t>{std::uintptr_t{unit.getSerial()} << 8}))
        << "keyed by the unit";
}

TEST_F(E2DTargetsTest, TheNormalMapIsClearedConvertedAndMippedByItsMode) {
    struct Case {
        u8 mode;
        bool flatClear;
        u32 conversion; // index into kNormalConversion
        bool normalMips;
    };
    // Modes 1 to 4 clear to the header's colour and use conversion mode - 1. Modes 0 and 5 clear
    // to the flat normal and share conversion 4, and they differ only in their mips: mode 0 alone
    // takes the plain ones.
    const Case cases[] = {{0, true, 4, false}, {5, true, 4, true},  {1, false, 0, true},
                          {2, false, 1, true}, {3, false, 2, true}, {4, false, 3, true}};
    rRenderTargetTexture* base = addMap(32, 32);
    // The three maps differ in size, so a work target of 32x16 can only have been made from the
    // normal map.
    rRenderTargetTexture* normal = addMap(32, 16, 2);
    rRenderTargetTexture* mask = addMap(16, 16);
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        // Each case needs its own empty record, or the tag count of 3 would add up over the loop.
        newFrame();
        E2DHeaderFields header;
        header.normalMode = c.mode;
        header.normalParam = 0.75f;
        header.normalMipParam = 0.25f;
        header.normalMapColor = 0x80FF4020;
        // 51 / 255 is 0.2, the alpha the mask map is cleared to, with black as its colour.
        header.maskAlpha = 51;
        auto resource = make({base, normal, mask}, header);
        uEffect2D unit;
        unit.setEffect2D(resource->get());
        ASSERT_TRUE(unit.isBuilt());
        const nDraw::Texture* work = unit.normalWorkTarget();
        ASSERT_NE(work, nullptr);
        EXPECT_EQ(work->getWidth(), 32u);
        EXPECT_EQ(work->getHeight(), 16u);
        EXPECT_EQ(work->getFormat(), 39u);
        unit.draw(&d());

        EXPECT_EQ(tagCount(), 3u);
        std::vector<const RecordedCommand*> clears;
        // The lists below keep pointers into this vector, so it must stay unchanged until the last
        // of them is read.
        const std::vector<RecordedCommand> all = recorded();
        for (const RecordedCommand& r : all)
            if (r.type == DrawCommandType::Clear)
                clears.push_back(&r);
        ASSERT_EQ(clears.size(), 3u);
        EXPECT_EQ(clears[0]->target, base->getRenderTargetView()) << "base, normal, mask in that order";
        EXPECT_EQ(clears[1]->target, firstTargetView(work)) << "the normal map is drawn into the work target";
        EXPECT_EQ(clears[1]->depth, firstDepthView(unit.depthScratch(1)));
        EXPECT_EQ(clears[2]->target, mask->getRenderTargetView());
        // The flat normal (0, 0, 1) stored as n * 0.5 + 0.5 is (0.5, 0.5, 1).
        const std::vector<f32> flat{0.5f, 0.5f, 1.0f, 1.0f};
        const std::vector<f32> colour{0x20 / 255.0f, 0x40 / 255.0f, 1.0f, 0x80 / 255.0f};
        EXPECT_EQ(clearColour(*clears[1]), c.flatClear ? flat : colour);
        EXPECT_EQ(clearColour(*clears[2]), (std::vector<f32>{0.0f, 0.0f, 0.0f, 0.2f}));

        std::vector<const RecordedCommand*> intoNormal;
        // The elements' pass goes into the work target, so the map's own top level is the target
        // of a single draw, the conversion.
        for (const RecordedCommand& r : all)
            if (r.type == DrawCommandType::Draw && r.target == normal->getRenderTargetView())
                intoNormal.push_back(&r);
        ASSERT_EQ(intoNormal.size(), 1u) << "the conversion";
        const RecordedCommand& conversion = *intoNormal[0];
        EXPECT_EQ(conversion.depth, nullptr);
        // A plain binding of the one map: no scene-target bits, one colour target.
        EXPECT_EQ(targetBinding(conversion.targetFlags), 0u);
        EXPECT_EQ(targetColourCount(conversion.targetFlags), 1u);
        EXPECT_EQ(conversion.carried[kE2DOutput], entryOf(E2DTP::kNormalConversion[c.conversion]));
        // The conversion reads the work target and writes the map; with one texture for both it
        // would have to read the surface it is drawing to.
        EXPECT_EQ(reinterpret_cast<const nDraw::Texture*>(conversion.carried[kE2DSource]), work);
        EXPECT_EQ(blockAddress(conversion.carried[kE2DNormal])[0], 0.75f);
        EXPECT_EQ(drawKeyPass(conversion.key), 23u);
        EXPECT_EQ(conversion.key & kDrawSortValueMask, 0u) << "only the pass number is kept in the pass word";

        std::vector<const RecordedCommand*> mips;
        for (const RecordedCommand& r : all)
            if (r.type == DrawCommandType::Draw && r.target == normal->getTexture()->mpRenderTargetViews[1])
                mips.push_back(&r);
        // The normal map has two levels, so there is a single lower level to fill.
        ASSERT_EQ(mips.size(), 1u);
        const std::vector<f32> plain{1, 1, 1, 1, 0};
        const std::vector<f32> normalMips{0, 0, 1, 1, 0.75f};
        EXPECT_EQ(floats(blockAddress(mips[0]->carried[kE2DMip]), 5), c.normalMips ? normalMips : plain);
    }
}

TEST_F(E2DTargetsTest, TwoUnitsWithMapsOfOneSizeShareTheDepthTargetNamedAfterThatSize) {
    rRenderTargetTexture* first = addMap(256, 128);
    rRenderTargetTexture* second = addMap(256, 128);
    auto a = make({first, nullptr, nullptr});
    auto b = std::make_unique<E2DResourceHolder>(buildE2DFile({}, {E2DElementFields{}}), "fx\\other");
    // The second resource has another path and another map, so the size is what the two units have
    // in common.
    b->get()->mpRenderTarget[0] = second;
    b->get()->mRenderTargetNum = 1;
    uEffect2D unitA, unitB;
    unitA.setEffect2D(a->get());
    unitB.setEffect2D(b->get());
    nDraw::Texture* depthA = unitA.depthScratch(0);
    nDraw::Texture* depthB = unitB.depthScratch(0);
    ASSERT_NE(depthA, nullptr);
    ASSERT_NE(depthB, nullptr);
    // The later target points at the earlier one as its share source, yet it still has a depth
    // view of its own to bind.
    EXPECT_EQ(depthB->mpShareSource, depthA);
    EXPECT_NE(firstDepthView(depthB), nullptr);

    // The name: another target of that owner, description and name shares it; of another name not.
    nDraw::Texture* named =
        new (size_t{16}) nDraw::Texture("E2DDephtScratch", "256x128", 256, 128, 1, 1, 15, 5, 0);
    // Width, height and format equal those of the line above and only the name differs, which
    // shows that the name takes part in the match.
    nDraw::Texture* other =
        new (size_t{16}) nDraw::Texture("E2DDephtScratch", "128x256", 256, 128, 1, 1, 15, 5, 0);
    EXPECT_EQ(named->mpShareSource, depthA);
    EXPECT_EQ(other->mpShareSource, nullptr);
    // No unit holds these two, so the test gives them back itself.
    named->release();
    other->release();

    // A new start gives its targets back first and makes them again.
    unitA.restart();
    unitA.setEffect2D(a->get());
    EXPECT_NE(unitA.depthScratch(0), nullptr);
    unitA.clear();
    EXPECT_EQ(unitA.depthScratch(0), nullptr);
    EXPECT_FALSE(unitA.renderTargetMode());
}

TEST_F(E2DTargetsTest, UnitsPlayingOneFileShareTheNormalWorkTarget) {
    rRenderTargetTexture* normal = addMap(64, 64);
    auto resource = make({nullptr, normal, nullptr});
    uEffect2D unitA, unitB;
    unitA.setEffect2D(resource->get());
    unitB.setEffect2D(resource->get());
    ASSERT_NE(unitA.normalWorkTarget(), nullptr);
    ASSERT_NE(unitB.normalWorkTarget(), nullptr);
    // This sharing goes by the file: both units play the same resource, and the second work target
    // takes the first as its source.
    EXPECT_EQ(unitB.normalWorkTarget()->mpShareSource, unitA.normalWorkTarget());
    // Only slot 1 has a map, so the depth target is in slot 1 and slot 0 stays empty.
    EXPECT_EQ(unitA.depthScratch(0), nullptr);
    EXPECT_NE(unitA.depthScratch(1), nullptr);
}

TEST_F(E2DTargetsTest, AnUnderlayIsCopiedOverTheWholeMapAfterItsClear) {
    rRenderTargetTexture* base = addMap(64, 64);
    auto resource = make({base, nullptr, nullptr});
    rTexture underlay;
    // The underlay is 128x32 and the map 64x64. The sizes differ on purpose, so the viewport
    // checked below shows that the copy covers the map rather than the size of its source.
    underlay.setTexture(new (size_t{16}) nDraw::Texture(128, 32, 1, 1, 39, 2, 0, nullptr, nullptr));
    resource->get()->mpTexture[0] = &underlay;
    uEffect2D unit;
    unit.setEffect2D(resource->get());
    unit.draw(&d());
    const std::vector<RecordedCommand> all = recorded();
    // Only the first two commands matter here, the clear and then the copy; were the order turned
    // round, the clear would wipe the underlay.
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[0].type, DrawCommandType::Clear);
    const RecordedCommand& quad = all[1];
    ASSERT_EQ(quad.type, DrawCommandType::Draw);
    EXPECT_EQ(quad.target, base->getRenderTargetView());
    EXPECT_EQ(quad.carried[kE2DOutput], entryOf(E2DTP::kCopyOutput));
    EXPECT_EQ(reinterpret_cast<const nDraw::Texture*>(quad.carried[kE2DSource]), underlay.getTexture());
    EXPECT_EQ(quad.technique >> 16, 0u) << "pass 0 of the utility technique";
    const s32 whole[4] = {0, 0, 64, 64};
    for (u32 i = 0; i < 4; ++i)
        EXPECT_EQ(quad.viewport[i], whole[i]) << i;
    // The underlay is a local declared after the resource and dies before it, so the resource must
    // not be left pointing at it.
    resource->get()->mpTexture[0] = nullptr;
}

TEST_F(E2DTargetsTest, NothingIsDrawnBelowAnAlphaOf1Over256OrOutsideTheMainView) {
    rRenderTargetTexture* base = addMap(32, 32);
    auto resource = make({base, nullptr, nullptr});
    uEffect2D unit;
    unit.setEffect2D(resource->get());
    // 1 / 256 is about 0.0039, so 0.003 lies just below the limit.
    unit.mAlphaRate = 0.003f;
    unit.draw(&d());
    EXPECT_EQ(d().mTagNum, 0u);
    EXPECT_TRUE(mGroups.events.empty());
    unit.mAlphaRate = 1.0f;
    // Mask 2 is view 1 alone, which is not the main view. Mask 3 below is views 0 and 1, and the
    // draw goes ahead because bit 0 is among them.
    d().mViewMask = 2;
    unit.draw(&d());
    EXPECT_EQ(d().mTagNum, 0u);
    d().mViewMask = 3;
    unit.draw(&d());
    EXPECT_EQ(tagCount(), 1u);
}

TEST_F(E2DTargetsTest, AMapWithoutItsTextureFailsTheStartWithoutAnErrorBitAndPlayEndsAtTheMove) {
    rRenderTargetTexture* base = addMap(32, 32);
    // Without createTarget the resource object exists but has no texture, so the slot counts as
    // filled while the start cannot make its targets from it.
    auto* pending = new rRenderTargetTexture(); // not created yet
    mMaps.emplace_back(pending);
    auto resource = make({base, pending, nullptr});
    uEffect2D unit;
    unit.setEffect2D(resource->get());
    EXPECT_FALSE(unit.isBuilt());
    EXPECT_EQ(unit.getGeneratorNum(), 0u) << "the element buffer is given back";
    // The start is refused without any error bit, so code that looks only at the mode bits cannot
    // see it; isBuilt can.
    EXPECT_EQ(unit.mode() & (uEffect2D::kErrorBind | uEffect2D::kErrorAllocation | uEffect2D::kErrorSetup),
              0u);
    // The setter only leaves the unit unbuilt. Its end comes at the next move.
    unit.move();
    EXPECT_EQ(unit.getBeFlag(), cUnit::kBeKill);
}

} // namespace
} // namespace e2d_unit_test
