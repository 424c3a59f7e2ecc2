// Binding a scene to a draw context, read back as the keys and records it leaves: the clears of
// each pass, the stencil quads, the reductions and copies, the HDR and anti-alias quads, the final
// copy and the scene-wide parameters; and one preparation run through the executor onto the
// software device.

#include "engine/render/draw/draw_context.h"

#include "engine/render/device/gpu_texture.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/scene_system/scene_system.h"
#include "engine/render/tests/draw_test_source.h"
#include "engine/render/tests/gpu_object_fixture.h"
#include "engine/render/tests/render_arena_source.h"
#include "engine/render/tests/render_frame_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Source = TestDrawSource;

// Both sizes divide evenly by four, so the HDR test's half (32 x 24) and quarter (16 x 12) targets
// and the viewports in them come out as whole numbers.
constexpr u32 kW = 64, kH = 48;
// The low 16 bits of a technique word hold this index. The fixture names it for handle 0x47BF2A68,
// so a draw made with that technique can be recognised in its shader record.
constexpr u32 kAltTechniqueIndex = 102;
// Priority word 24 has nothing above bit five, so it adds 0 and the sum stays 0x7FFFFFF, the
// highest value 27 bits can hold. A key with it sorts behind the lower ones of its pass.
constexpr u32 kAllOnesSort = 0x7FFFFFF; // the sort value of the all-ones bias under priority word 24

// One recorded key with what it names.
struct Item {
    DrawCommandType type;
    u32 pass;
    u32 sortValue;
    // Points into the test source's command memory, not at a copy, so an Item is a view of a
    // record and owns nothing.
    const u8* command;

    // The three casts below check nothing: compare type first, since reading a clear as a draw
    // would take unrelated bytes for the record pointers.
    const DrawClearRecord& clear() const { return *reinterpret_cast<const DrawClearRecord*>(command); }
    const DrawCopyRecord& copy() const { return *reinterpret_cast<const DrawCopyRecord*>(command); }
    const DrawPrimitiveRecord& draw() const { return *reinterpret_cast<const DrawPrimitiveRecord*>(command); }
    // The word is split at bit 16: 0x20A66 gives technique pass 2 here and index 0xA66, or 2662,
    // in technique().
    u32 techniquePass() const { return draw().records.shader->techniqueWord >> 16; }
    u32 technique() const { return draw().records.shader->techniqueWord & 0xFFFFu; }
    const nDraw::RenderTargetView* target() const { return draw().records.target->colour[0]; }
    // The four values are edges, not a position and a size: (8, 4, 56, 44) is 48 wide and 40 high.
    // Returning a vector lets a test compare all four at once.
    std::vector<s32> viewport() const {
        const s32* v = draw().records.target->viewport;
        return {v[0], v[1], v[2], v[3]};
    }
};

// Gives null for a missing texture and for one without views, so assert on the result before
// reading through it; two nulls would also compare equal.
nDraw::RenderTargetView* viewOf(const nDraw::Texture* texture) {
    return texture != nullptr && texture->mViewCount > 0 ? texture->mpRenderTargetViews[0] : nullptr;
}

class SceneBindingTest : public GpuObjectTest {
protected:
    // Sets up what the quads need before any scene is bound: the blend state held by parameter
    // 372, the constant blocks, the technique's handle and the program's parameter list.
    SceneBindingTest() {
        mRender->mBlendTargetFormats = 0x1;
        mSource.setBlend(372, 0);
        // Filling the blocks with 7 makes partial writes visible. A quad that sets one or two
        // words must leave 7 in the following word, which the pass 8 test checks.
        for (u32 block : {450u, 451u, 452u})
            mSource.setBlock(block, 4, 7.0f);
        mSource.nameHandle(kAltTechniqueIndex, 0x47BF2A68u);
        // Every draw's shader record then shows its source texture, stencil block and depth texture.
        mSource.mProgramObjects[0] = 790;
        // Slot 1 holds a block value, an address that carries its group count, so it has to go
        // through blockAddress() before it is read. Slots 0 and 2 are compared as plain texture
        // pointers.
        mSource.mProgramObjects[1] = 452;
        mSource.mProgramObjects[2] = 792;
        // Gives every test a first frame. Tests that loop over cases call restart() again after
        // changing the settings, so that items() sees the keys of one case and not those of the
        // last.
        restart();
    }

    cDraw& d() { return *mContext.draw; }

    // A new frame of the context over the whole 64 x 48 target.
    void restart() {
        // The context writes its keys into the array owned by mContext, and the count passed here
        // is that array's size. Afterwards mTagNum counts from 0 again.
        d().setup(mContext.keys.data(), static_cast<u32>(mContext.keys.size()));
        d().setViewport(0, 0, kW, kH);
    }

    // The keys recorded since the frame began (the open scene tag's).
    std::vector<Item> items() const {
        // Call this while the scene is still open. Closing its tag moves the keys into a branch
        // record and leaves a single key behind, so items() would then no longer show the scene's
        // commands.
        std::vector<Item> out;
        const auto* base = const_cast<u8*>(drawFrameSource()->commandBase());
        // The keys come in the order they were recorded, not in the order they will run; the tests
        // that index into the result rely on this.
        for (u32 i = 0; i < mContext.draw->mTagNum; ++i) {
            const DrawSortKey& key = mContext.draw->mpKeys[i];
            // A key names its command by byte offset, so the record is found at base plus that
            // offset: offset 192 lies 192 bytes into the command memory.
            const u8* command = drawKeyCommand(const_cast<u8*>(base), key);
            // Every command starts with its header word, so the type can be read before it is
            // known which record follows. The key is then split: 0x8000006B is pass 16 with sort
            // value 0x6B.
            out.push_back({drawHeaderType(*reinterpret_cast<const u32*>(command)), drawKeyPass(key.key),
                           key.key & kDrawSortValueMask, command});
        }
        return out;
    }
    // The predicate says what to keep while erase_if removes, hence the negation. The remaining
    // items keep their recorded order, so index 0 is the first matching command.
    template <typename Keep> std::vector<Item> itemsWhere(Keep keep) const {
        std::vector<Item> out = items();
        std::erase_if(out, [&](const Item& item) { return !keep(item); });
        return out;
    }
    std::vector<Item> itemsOf(DrawCommandType type) const {
        return itemsWhere([type](const Item& item) { return item.type == type; });
    }
    std::vector<Item> itemsIn(u32 pass) const {
        return itemsWhere([pass](const Item& item) { return item.pass == pass; });
    }
    std::vector<f32> vertices(const Item& item) const {
        return Source::quadVertices(mSource.vertexBase(), item.draw());
    }
    // P's slot holds variant S: S's default value with the tag of the variant rule (the test
    // source's hashes are 0x80000 | index).
    void expectVariant(u32 p, u32 s) {
        // The value alone would not show which variant rule was applied, so the tag is checked
        // too. For 994 taking 995 the xor is 1 and the tag is (1 << 12) | 995 = 0x13E3; for 994 on
        // its own default it is 994.
        SCOPED_TRACE(testing::Message() << p << " takes " << s);
        EXPECT_EQ(d().param(p).value, mSource.mDefaults[s].value);
        EXPECT_EQ(d().param(p).tag, p == s ? p : ((p ^ s) << 12) | s);
    }

    // Declared ahead of mContext, so it is constructed first and destroyed last: the context's
    // draw never outlives the source it records into.
    Source mSource;
    TestDrawContext mContext;
};

// The scene's constructor arguments the tests vary.
struct SceneForm {
    // The tests fill this with designated initialisers, which have to follow the declaration
    // order. Moving a field breaks calls such as {.colourType = 1, .attributes = 0x200}.
    u32 colourType = 0;
    u32 attributes = 0;
    f32 hdrEmphasis = 0.0f;
    // Alpha is the top byte and red the lowest one: 0xFF102030 means red 0x30, green 0x20, blue
    // 0x10 and alpha 0xFF.
    u32 clearColor = 0xFF102030u;
    u32 lightAccumulationFormat = 3;
    u32 transparentLightingMode = 1;
};

// The renderer's settings at this moment shape the scene's targets, such as whether the main
// target writes sRGB. Set the gamma and blend fields before calling, not after.
std::unique_ptr<nDraw::Scene> makeScene(const SceneForm& form) {
    return std::make_unique<nDraw::Scene>(kW, kH, form.colourType, 0, form.attributes, form.hdrEmphasis,
                                          form.clearColor, 1, form.lightAccumulationFormat,
                                          form.transparentLightingMode);
}

// ---- clears ----

TEST_F(SceneBindingTest, EachPassWithATargetGetsItsClearAndThePass7StencilClearSortsLast) {
    // Each case lists the complete set of clears for one combination of attributes, so an extra
    // clear fails just as a missing one does.
    struct Clear {
        u32 pass;
        // Flags 15 is the colour clear, 32 is kClearStencil alone, and 63 contains both of them.
        u32 flags;
        f32 colour[4];
        u32 stencil;
        u32 sortValue;
    };
    const Clear back = {2, 63, {1, 1, 1, 0}, 0, 0};
    const Clear prepass = {3, 63, {1, 1, 1, 0}, 0, 0};
    const Clear lightMask = {6, 15, {0, 0, 0, 0}, 0, 0};
    const Clear gBuffer = {4, 15, {0, 0, 0, 0}, 0, 0};
    // The light accumulation clears to white for format request 3, else to black.
    const Clear accumulationWhite = {7, 15, {1, 1, 1, 1}, 0, 0};
    const Clear accumulationBlack = {7, 15, {0, 0, 0, 0}, 0, 0};
    // Pass 7 has two clears. The stencil one has the highest sort value, so the units' draws of
    // that pass can still use the stencil before it is wiped.
    const Clear accumulationStencil = {7, 32, {0, 0, 0, 0}, 0, kAllOnesSort};
    // The one clear in this table that sets the stencil to 1; the others carry 0.
    const Clear transparentGBuffer = {8, 63, {0, 0, 0, 0}, 1, 0};
    const Clear transparentAccumulation = {9, 15, {1, 1, 1, 1}, 0, 0};
    const Clear ambient = {10, 15, {0, 0, 0, 0}, 0, 0};
    // 0xFF102030: red 0x30, green 0x20, blue 0x10; sRGB-decoded (the main target has no sRGB write
    // here, the scene being made without gamma-correct read): ((c + 0.055) / 1.055) ^ 2.4.
    auto linear = [](f64 code) { return static_cast<f32>(std::pow((code / 255.0 + 0.055) / 1.055, 2.4)); };
    // The power branch alone is enough here, since the smallest code, 16 / 255 = 0.063, lies above
    // the curve's linear part, which ends at 0.04045. Red 48 decodes to about 0.0296. Alpha is not
    // decoded.
    const Clear main = {11, 15, {linear(48), linear(32), linear(16), 1.0f}, 0, 0};
    struct Case {
        const char* name;
        u32 attributes;
        u32 lightAccumulationFormat;
        bool forcedForward;
        std::vector<Clear> clears;
    };
    // The attribute bits add up: 0x4000 brings passes 4 and 7, 0x2000 adds 8 and 9, and 0x10000
    // adds pass 2. Forced forward rendering drops passes 4, 7, 8 and 9 even with the bits set, but
    // leaves pass 2.
    const Case cases[] = {
        {"plain", 0, 3, false, {prepass, main}},
        {"back-face depth", 0x10000, 3, false, {back, prepass, main}},
        {"light mask", 0x4, 3, false, {prepass, lightMask, main}},
        {"ambient mask", 0x20000, 3, false, {prepass, ambient, main}},
        {"deferred, request 0",
         0x4000,
         0,
         false,
         {prepass, gBuffer, accumulationBlack, accumulationStencil, main}},
        {"deferred and transparent, request 3",
         0x6000,
         3,
         false,
         {prepass, gBuffer, accumulationWhite, accumulationStencil, transparentGBuffer,
          transparentAccumulation, main}},
        {"deferred and transparent, forced forward", 0x6000, 3, true, {prepass, main}},
        {"back-face depth, deferred, forced forward", 0x14000, 3, true, {back, prepass, main}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mRender->mGammaCorrectRead = false; // the main target made without sRGB
        SceneForm form;
        form.attributes = c.attributes;
        form.lightAccumulationFormat = c.lightAccumulationFormat;
        const std::unique_ptr<nDraw::Scene> scene = makeScene(form);
        // Switched on again before binding. A linear target bound with gamma-correct read on is
        // the combination that decodes the clear colour; with the setting still off, pass 11 would
        // clear to the raw bytes.
        mRender->mGammaCorrectRead = true;
        mRender->mDeferredLightingForcedForwardRendering = c.forcedForward;
        restart();
        d().beginScene(scene.get(), 1, "Scene");
        const std::vector<Item> clears = itemsOf(DrawCommandType::Clear);
        // Has to stop the test on a mismatch, because the loop indexes both lists with the same i.
        ASSERT_EQ(clears.size(), c.clears.size());
        for (size_t i = 0; i < clears.size(); ++i) {
            SCOPED_TRACE(i);
            const Clear& want = c.clears[i];
            // The clear record itself names no target. It refers to a quad, and that quad's target
            // record tells where the clear goes.
            const DrawClearRecord& got = clears[i].clear();
            EXPECT_EQ(clears[i].pass, want.pass);
            EXPECT_EQ(clears[i].sortValue, want.sortValue);
            EXPECT_EQ(got.flags, want.flags);
            EXPECT_EQ(got.depth, 1.0f);
            EXPECT_EQ(got.stencil, want.stencil);
            for (u32 k = 0; k < 4; ++k)
                EXPECT_FLOAT_EQ(got.colour[k], want.colour[k]) << k;
            // Each clear goes to its own pass's targets.
            EXPECT_EQ(got.quad->records.target->colour[0], scene->getRenderTarget(want.pass, 0));
        }
        // Closes the scene while it still exists: the unique_ptr is destroyed at the end of this
        // iteration.
        d().endScene();
    }
    mRender->mDeferredLightingForcedForwardRendering = false;
}

TEST_F(SceneBindingTest, ThePass7StencilClearRunsAfterTheUnitsDrawsOfPass7) {
    const std::unique_ptr<nDraw::Scene> scene = makeScene({.attributes = 0x4000});
    d().beginScene(scene.get(), 1, "Scene");
    // Units draw into pass 7 at priorities up to one below the highest.
    d().setPass(7, false);
    // Keeps the pass number in the low five bits and removes the sort bias above them, so the sort
    // values below come from the priority alone.
    d().mPassWord &= 31u;
    // Shifted right by five these are 0x7FFFFFE, 0 and 0x12345. The first is one below the stencil
    // clear's value. The second ties with the colour clear, which was recorded earlier and has to
    // stay ahead of the draw.
    for (u32 priority : {0xFFFFFFC0u, 0u, 0x12345u << 5}) {
        d().mPriorityWord = priority;
        d().beginPrimitive();
        ASSERT_NE(d().allocVertices(3, 20), nullptr);
        d().endPrimitive();
    }
    // Used in place of endScene() because the test needs the returned branch: the scene's keys are
    // reached through it once the tag is closed.
    DrawBranchRecord* branch = d().popTag();
    ASSERT_NE(branch, nullptr);
    // Has to come before the loop, which takes the branch's keys in the order they will run.
    // Without it they would be read in recorded order, with the stencil clear ahead of the three
    // draws.
    d().sortKeys();
    const u8* base = mSource.commandBase();
    std::vector<DrawCommandType> pass7;
    const DrawClearRecord* last = nullptr;
    for (u32 i = 0; i < branch->keyCount; ++i) {
        if (drawKeyPass(branch->keys[i].key) != 7)
            continue;
        const u8* command = base + branch->keys[i].command;
        pass7.push_back(drawHeaderType(*reinterpret_cast<const u32*>(command)));
        // Overwritten by each command of the pass; just the value left after the loop is read, and
        // the type list shows whether that one is a clear.
        last = reinterpret_cast<const DrawClearRecord*>(command);
    }
    // The colour clear first, the three draws, the stencil clear last.
    EXPECT_EQ(pass7, (std::vector<DrawCommandType>{DrawCommandType::Clear, DrawCommandType::Draw,
                                                   DrawCommandType::Draw, DrawCommandType::Draw,
                                                   DrawCommandType::Clear}));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->flags, kClearStencil);
}

TEST_F(SceneBindingTest, Pass8DrawsTheDepthQuadAndWithTransparentLightingMode0TheThreeStencilQuads) {
    // The mode changes nothing but the stencil quads, so the clear and the depth quad are checked
    // the same way in both rounds.
    for (u32 mode : {0u, 1u}) {
        SCOPED_TRACE(mode);
        const std::unique_ptr<nDraw::Scene> scene =
            makeScene({.attributes = 0x6010, .transparentLightingMode = mode});
        restart();
        d().beginScene(scene.get(), 1, "Scene");
        const std::vector<Item> pass8 = itemsIn(8);
        // One clear, one depth quad and three stencil quads make five in mode 0; without the
        // stencil quads two are left. The assert also covers the index 2 + i further down.
        ASSERT_EQ(pass8.size(), mode == 0 ? 5u : 2u);
        EXPECT_EQ(pass8[0].type, DrawCommandType::Clear);
        // The second depth reference over the viewport, block 450 word 0 cleared.
        const Item& depth = pass8[1];
        ASSERT_EQ(depth.type, DrawCommandType::Draw);
        EXPECT_EQ(depth.techniquePass(), 5u);
        EXPECT_EQ(depth.viewport(), (std::vector<s32>{0, 0, kW, kH}));
        EXPECT_EQ(depth.draw().records.shader->values()[2],
                  reinterpret_cast<uintptr_t>(scene->mpSecondDepth));
        ASSERT_NE(scene->mpSecondDepth, nullptr);
        // A bound texture's tag is its CRC combined with bits that belong to the parameter, so
        // rebinding the parameter to a texture with another CRC can show in the tag.
        EXPECT_EQ(d().param(792).tag, scene->mpSecondDepth->mCRC | 0x377B6000u);
        const f32* depthBlock = d().block(450);
        ASSERT_NE(depthBlock, nullptr);
        EXPECT_EQ(depthBlock[0], 0.0f);
        EXPECT_EQ(depthBlock[1], 7.0f);
        const struct {
            f32 selector[2];
            u32 reference;
        } marks[] = {{{1, 0}, 2}, {{0, 1}, 3}, {{1, 1}, 4}};
        // In mode 1 the condition ends the loop at once, since the list then has no third item to
        // read.
        for (u32 i = 0; mode == 0 && i < 3; ++i) {
            SCOPED_TRACE(i);
            const Item& quad = pass8[2 + i];
            ASSERT_EQ(quad.type, DrawCommandType::Draw);
            EXPECT_EQ(quad.techniquePass(), 24u);
            const DrawStateRecord& state = *quad.draw().records.state;
            // Selectors (1, 0), (0, 1) and (1, 1) go with stencil references 2, 3 and 4. The mask
            // takes the reference out of a word that holds other state as well.
            EXPECT_EQ(state.stencil & kStencilReferenceMask, marks[i].reference);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(state.depthStencil), d().param(426).value);
            // Read from the quad's own shader record, not from d().block(452). The three quads
            // hold different selectors at the same time, so each needs memory of its own, and the
            // context could show one of them at most.
            const f32* block = blockAddress(quad.draw().records.shader->values()[1]);
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(block[0], marks[i].selector[0]);
            EXPECT_EQ(block[1], marks[i].selector[1]);
            // The word after the selector keeps the fixture's 7, so the quad's block is a full set
            // of values with two words changed.
            EXPECT_EQ(block[2], 7.0f);
        }
        d().endScene();
    }
}

// ---- the main target's clear colour ----

TEST_F(SceneBindingTest, TheMainClearTakesTheLinearClearColourDecodedOnlyForALinearTargetAndUnscaledForHDR) {
    // 0x80102030: red 48, green 32, blue 16, alpha 128 (taken as it is, never decoded).
    SceneForm form;
    // Alpha is 128 and not 255, because 255 would decode to 1.0 and so hide an alpha channel that
    // was decoded by mistake.
    form.clearColor = 0x80102030u;
    const f32 bytes[3] = {48.0f / 255.0f, 32.0f / 255.0f, 16.0f / 255.0f};
    // The sRGB curve's inverse, which the picture's encode on the way out undoes.
    auto decoded = [](f32 v) {
        const f64 e = v;
        // Codes up to 0.04045 use the straight part of the curve. The three channels here, from
        // 0.063 to 0.188, all take the power branch.
        return static_cast<f32>(e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4));
    };
    struct Case {
        const char* name;
        // Kept apart from gammaRead because the two are read at different moments: this one when
        // the scene makes its target, the other when the scene is bound. Decoding needs gammaRead
        // on and this off.
        bool sRGBTarget; // the scene made with gamma-correct read: its main target writes sRGB
        bool gammaRead;  // the setting when the scene is bound
        u32 encodeMode;  // of the pass-11 result texture
        u32 multisample;
        bool decode;
        u32 flags;
    };
    const Case cases[] = {
        {"gamma off", false, false, 0, 0, false, 15},
        {"gamma on, linear target", false, true, 0, 0, true, 15},
        {"gamma on, sRGB target", true, true, 0, 0, false, 15},
        {"gamma off, sRGB target", true, false, 0, 0, false, 15},
        // The HDR encodings keep the colour as the programs store it, whatever the tone-map block.
        {"encode 1", false, false, 1, 0, false, 15},
        {"encode 6", false, false, 6, 0, false, 15},
        {"encode 2", false, false, 2, 0, false, 15},
        {"encode 7, decoded", false, true, 7, 0, true, 15},
        {"encode 3", false, false, 3, 0, false, 15},
        {"multisampled", false, false, 0, 2, false, 63},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mRender->mGammaCorrectRead = c.sRGBTarget;
        const std::unique_ptr<nDraw::Scene> scene = makeScene(form);
        mRender->mGammaCorrectRead = c.gammaRead;
        nDraw::Texture* result = scene->getPassResult(11);
        ASSERT_NE(result, nullptr);
        // The encode mode sits from bit 20 up in the texture's flags, so the old mode is masked
        // out first; otherwise the bits of two modes would mix.
        result->mMiscFlags = (result->mMiscFlags & ~nDraw::Texture::kMaskEncode) | (c.encodeMode << 20);
        // Set on the finished scene, so the targets are those of the other cases. The one effect
        // expected is on the flags, 63 in place of 15.
        scene->mMultisampleMode = c.multisample;
        // Checks the case's precondition: if the target did not follow the setting above, the
        // decode expectations would be testing something else.
        ASSERT_EQ(viewOf(scene->mpRTMainTarget)->mSRGB, c.sRGBTarget ? 1u : 0u);
        restart();
        f32* toneMap = d().allocConstants(DrawParam::kToneMapBlock);
        // The block gets three different factors, none of them 1, before the scene is bound. Any
        // scaling of the clear colour by this block would then show in the comparison.
        ASSERT_NE(toneMap, nullptr);
        toneMap[0] = 2.0f;
        toneMap[1] = 3.0f;
        toneMap[2] = 0.5f;
        d().beginScene(scene.get(), 1, "Scene");
        const std::vector<Item> mainClears = itemsIn(11);
        ASSERT_EQ(mainClears.size(), 1u);
        ASSERT_EQ(mainClears[0].type, DrawCommandType::Clear);
        const DrawClearRecord& clear = mainClears[0].clear();
        EXPECT_EQ(clear.flags, c.flags);
        for (u32 k = 0; k < 3; ++k)
            EXPECT_FLOAT_EQ(clear.colour[k], c.decode ? decoded(bytes[k]) : bytes[k]) << k;
        // Expected in every case, including the decoded ones: 128 / 255 is about 0.502, while
        // decoding would turn it into about 0.216.
        EXPECT_FLOAT_EQ(clear.colour[3], 128.0f / 255.0f);
        d().endScene();
    }
}

// ---- reductions, HDR quads, anti-alias, final copy ----

TEST_F(SceneBindingTest, WithoutAReductionPass18CopiesTheWholeMainTargetLast) {
    const std::unique_ptr<nDraw::Scene> scene = makeScene({});
    d().beginScene(scene.get(), 1, "Scene");
    const std::vector<Item> pass18 = itemsIn(18);
    ASSERT_EQ(pass18.size(), 1u);
    ASSERT_EQ(pass18[0].type, DrawCommandType::CopyToTexture);
    // The highest sort value puts the copy behind pass 18's other commands, so it takes the
    // picture after the units have drawn.
    EXPECT_EQ(pass18[0].sortValue, kAllOnesSort);
    const DrawCopyRecord& copy = pass18[0].copy();
    EXPECT_EQ(copy.destination, scene->getPassResult(18));
    EXPECT_EQ(copy.source, 0u);
    EXPECT_EQ(copy.level, 0u);
    EXPECT_EQ(std::vector<s32>(copy.sourceRect, copy.sourceRect + 4), (std::vector<s32>{0, 0, kW, kH}));
    // A copy reads from the targets recorded with it, so the source is found through this record
    // and not through a texture pointer.
    EXPECT_EQ(copy.targets->records.target->colour[0], scene->getRenderTarget(18, 0));
    // No reduced picture and no colour type: no reduction and no tone-map quad.
    EXPECT_TRUE(itemsIn(17).empty());
    EXPECT_TRUE(itemsIn(19).empty());
    EXPECT_TRUE(itemsIn(20).empty());
    // These parameters are 0 because there is no reduced picture to read; the reduction test shows
    // 796 carrying it to the tone map. Parameter 790 is left on the pass-16 result.
    EXPECT_EQ(d().param(796).value, 0u);
    EXPECT_EQ(d().param(795).value, 0u);
    EXPECT_EQ(d().param(790).value, reinterpret_cast<uintptr_t>(scene->getPassResult(16)));
}

TEST_F(SceneBindingTest, TheReductionDrawsPass18AndReducesIntoTheMainResultUnlessTheColourTypeIs2) {
    struct Case {
        const char* name;
        u32 colourType;
        u32 blendTargets;
        bool pass17Copy;
        bool reduce; // the pass-19 reduction quad
        bool toneMap;
    };
    const Case cases[] = {
        // Colour type 0: nothing to copy, the reduction takes the reduced picture.
        {"colour type 0", 0, 0x1, false, true, false},
        {"colour type 1", 1, 0x1, true, true, true},
        // Type 2 keeps the reduced picture for the tone map.
        {"colour type 2", 2, 0x3, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Has to be set before the scene is made. Colour type 2 is tested with 0x3, and the assert
        // on mColorType stops the case if the scene settled on another type than the one asked
        // for.
        mRender->mBlendTargetFormats = c.blendTargets;
        const std::unique_ptr<nDraw::Scene> scene =
            makeScene({.colourType = c.colourType, .attributes = 0x30});
        ASSERT_EQ(scene->mColorType, c.colourType);
        ASSERT_NE(scene->mpMainTargetReduction, nullptr);
        restart();
        d().beginScene(scene.get(), 1, "Scene");
        nDraw::Texture* mainResult = scene->getPassResult(16);
        nDraw::Texture* reduced = scene->getPassResult(18);
        ASSERT_EQ(reduced, scene->mpMainTargetReduction);

        // The picture's path follows the pass numbers: 17 copies the main target into the main
        // result, 18 draws the reduced picture, 19 draws that onto the main result, and 20
        // tone-maps the main result.
        const std::vector<Item> pass17 = itemsIn(17);
        ASSERT_EQ(pass17.size(), c.pass17Copy ? 1u : 0u);
        if (c.pass17Copy) {
            ASSERT_EQ(pass17[0].type, DrawCommandType::CopyToTexture);
            EXPECT_EQ(pass17[0].copy().destination, mainResult);
            // The copy is keyed to pass 17 but reads the targets of pass 16, colour and depth.
            // Reading pass 17's own targets would miss the picture just drawn.
            const DrawTargetRecord& from = *pass17[0].copy().targets->records.target;
            EXPECT_EQ(from.colour[0], scene->getRenderTarget(16, 0));
            EXPECT_EQ(from.depth, scene->getPassDepth(16)->mpDepthStencilViews[0]);
        }
        const std::vector<Item> pass18 = itemsIn(18);
        // The clear has to be recorded ahead of the quad, which then draws over it.
        ASSERT_EQ(pass18.size(), 2u);
        ASSERT_EQ(pass18[0].type, DrawCommandType::Clear);
        EXPECT_EQ(pass18[0].clear().flags, 63u);
        EXPECT_EQ(std::vector<f32>(pass18[0].clear().colour, pass18[0].clear().colour + 4),
                  (std::vector<f32>{0, 0, 0, 1}));
        ASSERT_EQ(pass18[1].type, DrawCommandType::Draw);
        EXPECT_EQ(pass18[1].techniquePass(), 5u);
        EXPECT_EQ(pass18[1].target(), viewOf(reduced));

        const std::vector<Item> pass19 = itemsIn(19);
        // For colour type 2 this quad is absent, so the main result stays as pass 17 left it and
        // the reduced picture is handed to the tone map through parameter 796.
        ASSERT_EQ(pass19.size(), c.reduce ? 1u : 0u);
        if (c.reduce) {
            EXPECT_EQ(pass19[0].techniquePass(), 0u);
            EXPECT_EQ(pass19[0].target(), viewOf(mainResult));
            EXPECT_EQ(pass19[0].draw().records.shader->values()[0], reinterpret_cast<uintptr_t>(reduced));
            EXPECT_EQ(reinterpret_cast<uintptr_t>(pass19[0].draw().records.state->blend),
                      d().param(372).value);
        }
        // The tone map reads the reduced picture only when the reduction did not take it.
        const uintptr_t toneMapSource = c.reduce ? 0 : reinterpret_cast<uintptr_t>(reduced);
        EXPECT_EQ(d().param(796).value, toneMapSource);
        EXPECT_EQ(d().param(796).tag, c.reduce ? 0u : reduced->mCRC | 0x8F23F000u);
        // Pass 20 may hold other commands, so the quad is picked by technique pass 4. The type is
        // tested first, as techniquePass() may be read for draws only.
        std::vector<Item> toneMaps;
        for (const Item& item : itemsIn(20))
            if (item.type == DrawCommandType::Draw && item.techniquePass() == 4)
                toneMaps.push_back(item);
        ASSERT_EQ(toneMaps.size(), c.toneMap ? 1u : 0u);
        if (c.toneMap) {
            EXPECT_EQ(toneMaps[0].target(), scene->getRenderTarget(20, 0));
            EXPECT_EQ(toneMaps[0].draw().records.shader->values()[0],
                      reinterpret_cast<uintptr_t>(mainResult));
        }
        d().endScene();
    }
    mRender->mBlendTargetFormats = 0x1;
}

TEST_F(SceneBindingTest, TheHDRQuadsDrawTheViewportIntoTheHalfAndTheHalfIntoTheQuarter) {
    for (f32 emphasis : {0.0f, 0.75f}) {
        SCOPED_TRACE(emphasis);
        const std::unique_ptr<nDraw::Scene> scene = makeScene({.attributes = 0x8, .hdrEmphasis = emphasis});
        ASSERT_NE(scene->mpHDRTarget, nullptr);
        ASSERT_NE(scene->mpHDRQuarterTarget, nullptr);
        restart();
        // Replaces the whole-target viewport that restart() has just set, so it has to come after
        // it. A viewport off the edges shows whether both quads take the part in use and not the
        // entire picture.
        d().setViewport(8, 4, 56, 44);
        d().beginScene(scene.get(), 1, "Scene");
        const std::vector<Item> pass19 = itemsIn(19);
        ASSERT_EQ(pass19.size(), 2u);
        // From (8, 4, 56, 44) of 64 x 48: texture coordinates 0.125 .. 0.875 and 1/12 .. 11/12.
        const f32 s0 = 8.0f / 64, t0 = 4.0f / 48, s1 = 56.0f / 64, t1 = 44.0f / 48;
        // Four vertices of x, y, s and t, in the order top left, bottom left, top right, bottom
        // right. Y points up and t points down, so y = 1 goes with t0.
        const std::vector<f32> corners = {-1, 1, s0, t0, -1, -1, s0, t1, 1, 1, s1, t0, 1, -1, s1, t1};

        const Item& half = pass19[0];
        EXPECT_EQ(half.target(), viewOf(scene->mpHDRTarget));
        // An emphasis of zero selects technique pass 2 and any other value tested selects 22. The
        // value itself reaches the program through word 0 of block 451, checked below for both.
        EXPECT_EQ(half.techniquePass(), emphasis == 0.0f ? 2u : 22u);
        // The viewport halves with the target: (8, 4, 56, 44) of 64 x 48 becomes (4, 2, 28, 22) of
        // 32 x 24.
        EXPECT_EQ(half.viewport(), (std::vector<s32>{4, 2, 28, 22}));
        EXPECT_EQ(vertices(half), corners);
        EXPECT_EQ(half.draw().records.shader->values()[0],
                  reinterpret_cast<uintptr_t>(scene->getPassResult(16)));

        // (4, 2, 28, 22) of 32 x 24: the same coordinates.
        const Item& quarter = pass19[1];
        EXPECT_EQ(quarter.target(), viewOf(scene->mpHDRQuarterTarget));
        EXPECT_EQ(quarter.techniquePass(), 23u);
        EXPECT_EQ(quarter.viewport(), (std::vector<s32>{2, 1, 14, 11}));
        // Compared exactly: 2 / 24 and 4 / 48 are the same quotient and round to the same float,
        // so both quads can share the expected corners.
        EXPECT_EQ(vertices(quarter), corners);
        // Reads what the first quad has drawn, so the half picture has to come first in pass 19.
        EXPECT_EQ(quarter.draw().records.shader->values()[0],
                  reinterpret_cast<uintptr_t>(scene->mpHDRTarget));
        for (const Item* quad : {&half, &quarter})
            EXPECT_EQ(reinterpret_cast<uintptr_t>(quad->draw().records.state->blend), d().param(367).value);
        EXPECT_EQ(d().block(451)[0], emphasis);
        // The units draw on in the viewport they had.
        EXPECT_EQ(std::vector<s32>(d().mTarget.viewport, d().mTarget.viewport + 4),
                  (std::vector<s32>{8, 4, 56, 44}));
        d().endScene();
    }
}

TEST_F(SceneBindingTest, TheAltAntiAliasDrawsThePictureIntoThePass20ResultAndRunsItsTechniquePass) {
    struct Case {
        u32 a;
        u32 outputVariant; // of parameter 994
        s32 technique;     // pass of technique 0x47BF2A68, or -1
    };
    // Values 1 to 3 run technique pass value minus one. From 2 on the output variant is 995. Value
    // 4 takes that variant but adds no pass, so the two effects must be decided separately.
    const Case cases[] = {{0, 994, -1}, {1, 994, 0}, {2, 995, 1}, {3, 995, 2}, {4, 995, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a);
        mRender->mAltAntiAlias = c.a;
        // Colour type 1: the tone-map quad is drawn.
        const std::unique_ptr<nDraw::Scene> scene = makeScene({.colourType = 1});
        restart();
        d().setParameterEntry(994, 996); // so that its own default shows as a change
        d().beginScene(scene.get(), 1, "Scene");
        nDraw::Texture* postResult = scene->getPassResult(20);
        const std::vector<Item> pass20 = itemsIn(20);
        // One tone-map quad, plus one more when the technique runs. The tone map is recorded
        // first, since the second quad reads the picture it leaves.
        ASSERT_EQ(pass20.size(), c.technique < 0 ? 1u : 2u);
        const Item& toneMap = pass20[0];
        EXPECT_EQ(toneMap.techniquePass(), 4u);
        // With the anti-alias pass the picture goes straight into the texture it reads.
        EXPECT_EQ(toneMap.target(), c.technique < 0 ? scene->getRenderTarget(20, 0) : viewOf(postResult));
        expectVariant(994, c.outputVariant);
        if (c.technique >= 0) {
            const Item& alt = pass20[1];
            // The index set up by the fixture for handle 0x47BF2A68; it shows that the technique
            // was found by its handle and not mixed up with the one used for the other quads.
            EXPECT_EQ(alt.technique(), kAltTechniqueIndex);
            EXPECT_EQ(alt.techniquePass(), static_cast<u32>(c.technique));
            // The final picture ends up in pass 20's own target either way; the anti-alias pass
            // just goes there by way of the result texture.
            EXPECT_EQ(alt.target(), scene->getRenderTarget(20, 0));
            EXPECT_EQ(alt.viewport(), (std::vector<s32>{0, 0, kW, kH}));
            EXPECT_EQ(alt.draw().records.shader->values()[0], reinterpret_cast<uintptr_t>(postResult));
        }
        d().endScene();
    }
    mRender->mAltAntiAlias = 0;
}

TEST_F(SceneBindingTest, TheDistortionSourceIsCopiedUnlessTheAntiAliasAlreadyDrewIntoIt) {
    // With 0 the tone map draws into pass 20's target, so the result texture has to be filled by a
    // copy. With 1 the tone map has already drawn into that texture, and a copy is not needed.
    for (u32 a : {0u, 1u}) {
        SCOPED_TRACE(a);
        mRender->mAltAntiAlias = a;
        const std::unique_ptr<nDraw::Scene> scene = makeScene({.colourType = 1, .attributes = 0x200});
        restart();
        d().beginScene(scene.get(), 1, "Scene");
        nDraw::Texture* postResult = scene->getPassResult(20);
        // Counts only copies into the result texture. The type test comes first, so copy() is not
        // applied to a draw.
        u32 copies = 0;
        for (const Item& item : itemsIn(20))
            copies += item.type == DrawCommandType::CopyToTexture && item.copy().destination == postResult;
        EXPECT_EQ(copies, a == 0 ? 1u : 0u);
        EXPECT_EQ(d().param(867).value, reinterpret_cast<uintptr_t>(postResult));
        EXPECT_EQ(d().param(867).tag, postResult->mCRC | 0x32105000u);
        d().endScene();
    }
    mRender->mAltAntiAlias = 0;
    // Without the attribute: no source.
    const std::unique_ptr<nDraw::Scene> plain = makeScene({});
    restart();
    // Binds a texture beforehand, so that the zeros below prove the binding cleared the parameter
    // and did not merely leave it unset.
    d().setTexture(867, plain->getPassResult(20));
    d().beginScene(plain.get(), 1, "Scene");
    EXPECT_EQ(d().param(867).value, 0u);
    EXPECT_EQ(d().param(867).tag, 0u);
    d().endScene();
}

TEST_F(SceneBindingTest, ThePass22CopyIsLeftOutOnlyForThePrimarySceneOverTheWholeMainTarget) {
    struct Case {
        const char* name;
        u32 attributes;
        s32 viewport[4];
        bool copied;
    };
    // The copy is dropped only when both conditions hold, attribute 0x40 and a viewport over the
    // whole target. The middle rows break one condition each.
    const Case cases[] = {
        {"primary, whole target", 0x40, {0, 0, kW, kH}, false},
        {"primary, part of the target", 0x40, {0, 0, kW / 2, kH}, true},
        {"another scene, whole target", 0, {0, 0, kW, kH}, true},
        {"another scene, offset", 0, {16, 8, kW, kH}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<nDraw::Scene> scene = makeScene({.attributes = c.attributes});
        restart();
        // Takes the four edges as an array, so {16, 8, 64, 48} means 48 x 40 pixels starting at
        // (16, 8).
        d().setViewport(c.viewport);
        d().beginScene(scene.get(), 1, "Scene");
        const std::vector<Item> pass22 = itemsIn(22);
        ASSERT_EQ(pass22.size(), c.copied ? 1u : 0u);
        if (c.copied) {
            ASSERT_EQ(pass22[0].type, DrawCommandType::CopyToTexture);
            EXPECT_EQ(pass22[0].sortValue, kAllOnesSort);
            const DrawCopyRecord& copy = pass22[0].copy();
            EXPECT_EQ(copy.destination, scene->getPassResult(22));
            EXPECT_EQ(std::vector<s32>(copy.sourceRect, copy.sourceRect + 4),
                      std::vector<s32>(c.viewport, c.viewport + 4));
            // The destination corner equals the source corner, so the picture keeps its place:
            // edges {16, 8, 64, 48} are copied to (16, 8) and not to the origin.
            EXPECT_EQ(copy.destinationX, c.viewport[0]);
            EXPECT_EQ(copy.destinationY, c.viewport[1]);
            EXPECT_EQ(copy.targets->records.target->colour[0], scene->getRenderTarget(22, 0));
        }
        d().endScene();
    }
}

// ---- scene-wide parameters ----

TEST_F(SceneBindingTest, TheSceneWideFragmentsFollowTheSettingsAndTheScene) {
    struct Case {
        const char* name;
        bool gamma;
        u32 normalType;
        bool fadeOut;
        u32 request;    // light-accumulation format request
        u32 attributes; // 0x400: the post format switch
        u32 colourType;
        u32 blendTargets;
        // Has to cover every parameter in defaults, as the check runs over this list alone; with()
        // takes care of that.
        std::vector<std::pair<u32, u32>> variants; // parameter, variant it holds
    };
    const std::vector<std::pair<u32, u32>> defaults = {{988, 988},   {982, 982},   {1263, 1263}, {1270, 1270},
                                                       {1271, 1271}, {1268, 1268}, {1752, 1752}, {1275, 1275},
                                                       {1276, 1276}, {1733, 1733}};
    // Lets a case name only what it changes while all ten parameters are still checked:
    // with({{1276, 1277}}) keeps the other nine on their own defaults. A parameter missing from
    // defaults is not added, so extend that list first.
    auto with = [&](std::vector<std::pair<u32, u32>> changes) {
        std::vector<std::pair<u32, u32>> all = defaults;
        for (const auto& change : changes)
            for (auto& entry : all)
                if (entry.first == change.first)
                    entry.second = change.second;
        return all;
    };
    // Normal type 2 expects the defaults, so variant 1277 belongs to type 1 alone and not to every
    // value other than 0.
    const Case cases[] = {
        {"all off", false, 0, false, 0, 0, 0, 0x1, defaults},
        {"gamma-correct read", true, 0, false, 0, 0, 0, 0x1, with({{982, 983}, {1263, 1264}})},
        {"normal type 1", false, 1, false, 0, 0, 0, 0x1, with({{1276, 1277}})},
        {"normal type 2", false, 2, false, 0, 0, 0, 0x1, defaults},
        {"fade-out lighting", false, 0, true, 0, 0, 0, 0x1, with({{1733, 1734}})},
        {"light accumulation request 3", false, 0, false, 3, 0, 0, 0x1,
         with({{1270, 1273}, {1271, 1274}, {1268, 1269}})},
        // The post target of format 6 comes with colour type 2 on a device that blends it.
        {"packed post format", false, 0, false, 0, 0x400, 2, 0x5, with({{988, 989}})},
        {"post format switch, plain target", false, 0, false, 0, 0x400, 0, 0x1, with({{988, 990}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every scene is made with the setting off; c.gamma is applied only before binding. The
        // gamma case therefore differs in what the binding sees and not in the scene's targets.
        mRender->mGammaCorrectRead = false;
        mRender->mBlendTargetFormats = c.blendTargets;
        const std::unique_ptr<nDraw::Scene> scene = makeScene(
            {.colourType = c.colourType, .attributes = c.attributes, .lightAccumulationFormat = c.request});
        // Checks that the scene kept the request; a different format would change variants 1268,
        // 1270 and 1271.
        ASSERT_EQ(scene->mLightAccumulationFormat, c.request);
        mRender->mGammaCorrectRead = c.gamma;
        mRender->mDeferredLightingNormalType = c.normalType;
        mRender->mDeferredLightingFadeOutLighting = c.fadeOut;
        restart();
        // Each parameter starts on another variant, so that its own default shows as a change too.
        for (const auto& entry : defaults)
            d().setParameterEntry(entry.first, entry.first + 50);
        // Has to replace all ten +50 entries. None of those matches an expected variant, so a
        // parameter the binding skipped shows up. For 982 the entry is 1032, the value looked for
        // again once the scene is closed.
        d().beginScene(scene.get(), 1, "Scene");
        for (const auto& [parameter, variant] : c.variants)
            expectVariant(parameter, variant);
        d().endScene();
        // Closing the scene puts the caller's values back.
        expectVariant(982, 1032);
    }
    // Restores the renderer settings that the cases varied.
    mRender->mGammaCorrectRead = true;
    mRender->mBlendTargetFormats = 0x1;
    mRender->mDeferredLightingNormalType = 0;
    mRender->mDeferredLightingFadeOutLighting = false;
}

TEST_F(SceneBindingTest, TheFourSystemTexturesAreBoundWithTheirTagsOrNoneWithoutTheSceneSystem) {
    // The CRCs fit in the low 12 bits, which the tag bits leave free, so combining them loses
    // nothing: 0xABC with 0xBB0EB000 gives 0xBB0EBABC.
    const struct {
        u32 parameter;
        u32 tagBits;
        u32 crc;
    } params[] = {{840, 0xD0E52000u, 0x111u},
                  {882, 0x811A3000u, 0x222u},
                  {883, 0xC1F66000u, 0x333u},
                  {884, 0xBB0EB000u, 0xABCu}};
    // Declared ahead of the scene and the scene system, so the textures are destroyed after both
    // and no pointer to them is left dangling in between.
    nDraw::Texture textures[4];
    for (u32 i = 0; i < 4; ++i)
        textures[i].mCRC = params[i].crc;
    const std::unique_ptr<nDraw::Scene> scene = makeScene({});

    // No scene system: value and tag 0, whatever was bound before.
    ASSERT_EQ(sScene::spInstance, nullptr);
    for (const auto& p : params)
        d().setTexture(p.parameter, &textures[0]);
    d().beginScene(scene.get(), 1, "Scene");
    for (const auto& p : params) {
        EXPECT_EQ(d().param(p.parameter).value, 0u) << p.parameter;
        EXPECT_EQ(d().param(p.parameter).tag, 0u) << p.parameter;
    }
    d().endScene();

    // The scene's own fields, replaced by the test's textures (and put back before it goes).
    sScene scenes(8);
    // Entry i belongs to params[i], so the two lists must keep the same order: the normal-decode
    // texture goes with parameter 840.
    const u32 fields[4] = {sScene::kTextureNormalDecode, sScene::kTextureAxisColorCube,
                           sScene::kTextureCubeFaceOrigins, sScene::kTextureCubeFaceTexelCoords};
    nDraw::Texture* own[4];
    for (u32 i = 0; i < 4; ++i) {
        own[i] = scenes.mpSystemTextures[fields[i]];
        scenes.mpSystemTextures[fields[i]] = &textures[i];
    }
    restart();
    d().beginScene(scene.get(), 1, "Scene");
    for (u32 i = 0; i < 4; ++i) {
        SCOPED_TRACE(params[i].parameter);
        EXPECT_EQ(d().param(params[i].parameter).value, reinterpret_cast<uintptr_t>(&textures[i]));
        EXPECT_EQ(d().param(params[i].parameter).tag, params[i].crc | params[i].tagBits);
        EXPECT_EQ(textures[i].mRefFrame, 8); // the test source's render frame 7, plus one
    }
    d().endScene();
    for (u32 i = 0; i < 4; ++i)
        scenes.mpSystemTextures[fields[i]] = own[i];
}

// ---- binding and state ----

TEST_F(SceneBindingTest, Views8And9OnlyBindTheSceneAndResetTheAlphaState) {
    const std::unique_ptr<nDraw::Scene> scene = makeScene({});
    // View 0 runs as the contrast: the alpha state must be reset in all three, but only 8 and 9
    // are expected to record no keys and to leave the parameters alone.
    for (u8 view : {8, 9, 0}) {
        SCOPED_TRACE(static_cast<int>(view));
        restart();
        d().mDrawMode = view;
        // Starts from pass 16 with bias 3, so the pass word of 1 expected below proves that both
        // the pass and the bias were replaced.
        d().mPassWord = (3u << 5) | 16;
        d().setAlphaTest(true, 3, 100, true);
        // Makes sure the extra bit is set to begin with; otherwise finding it clear after the
        // binding would prove nothing.
        ASSERT_NE(d().mShaderFlags & DrawShaderFlag::kAlphaExtra, 0u);
        d().setParameterEntry(982, 1032);
        d().beginScene(scene.get(), 1, "Scene");
        EXPECT_EQ(d().mpScene, scene.get());
        EXPECT_EQ(scene->mRefFrame, 8);
        if (view != 0) {
            EXPECT_EQ(d().mTagNum, 0u);
            // Pass 1 without a sort bias; the scene-wide parameters untouched.
            EXPECT_EQ(d().mPassWord, 1u);
            expectVariant(982, 1032);
        } else {
            EXPECT_GT(d().mTagNum, 0u);
        }
        // Alpha test off, compare always, reference 0, the fixed-function test usable.
        EXPECT_EQ(shaderFlagsCompare(d().mShaderFlags), 7u);
        EXPECT_EQ(shaderFlagsReference(d().mShaderFlags), 0u);
        EXPECT_FALSE(shaderFlagsAlphaTestOn(d().mShaderFlags));
        EXPECT_EQ(d().mShaderFlags & DrawShaderFlag::kAlphaExtra, 0u) << "nor the extra bit";
        EXPECT_NE(d().mShaderFlags & DrawShaderFlag::kFixedAlphaUsable, 0u);
        // Closes the scene as endScene() would, but returns the branch, whose key count tells what
        // was recorded inside the tag.
        const DrawBranchRecord* branch = d().popTag();
        ASSERT_NE(branch, nullptr);
        if (view != 0) {
            EXPECT_EQ(branch->keyCount, 0u);
        }
        EXPECT_EQ(d().mpScene, nullptr);
        // The closed tag leaves exactly one key in the enclosing level, whether it held no
        // commands, as for views 8 and 9, or many.
        EXPECT_EQ(d().mTagNum, 1u);
    }
}

TEST_F(SceneBindingTest, AnAlphaStateThatIsAlreadyResetAsksForNoNewShaderRecord) {
    const std::unique_ptr<nDraw::Scene> scene = makeScene({});
    // In this view the binding records no quads, so the alpha reset is what the flags show
    // afterwards.
    d().mDrawMode = 9;
    // Exactly the reset state: compare 7, reference 0, alpha test off, fixed-function test usable.
    // The flags must come back bit for bit, without kNewRecord.
    d().mShaderFlags = (7u << DrawShaderFlag::kCompareShift) | DrawShaderFlag::kFixedAlphaUsable;
    d().beginScene(scene.get(), 1, "Scene");
    EXPECT_EQ(d().mShaderFlags, (7u << DrawShaderFlag::kCompareShift) | DrawShaderFlag::kFixedAlphaUsable);
    d().endScene();
    // Now the usable bit is missing. That single difference has to bring the bit back and also
    // request a new shader record.
    d().mShaderFlags = (7u << DrawShaderFlag::kCompareShift);
    d().beginScene(scene.get(), 1, "Scene");
    EXPECT_EQ(d().mShaderFlags, (7u << DrawShaderFlag::kCompareShift) | DrawShaderFlag::kFixedAlphaUsable |
                                    DrawShaderFlag::kNewRecord);
}

TEST_F(SceneBindingTest, ANestedTagUnbindsTheSceneAndItsCloseBindsItAgain) {
    const std::unique_ptr<nDraw::Scene> outer = makeScene({});
    d().mDrawMode = 9;
    d().beginScene(outer.get(), 1, "Scene");
    d().pushTag(1, "inner");
    EXPECT_EQ(d().mpScene, nullptr);
    // Without the scene a pass binds nothing of it.
    const nDraw::RenderTargetView* before = d().mTarget.colour[0];
    d().setPass(11, false);
    EXPECT_EQ(d().mTarget.colour[0], before);
    d().popTag();
    EXPECT_EQ(d().mpScene, outer.get());
    // The same call that changed nothing inside the nested tag takes the scene's pass-11 target
    // now, because popTag() brought the scene back.
    d().setPass(11, false);
    EXPECT_EQ(d().mTarget.colour[0], outer->getRenderTarget(11, 0));
    d().endScene();
    EXPECT_EQ(d().mpScene, nullptr);
}

TEST_F(SceneBindingTest, ASceneTooDeepForItsTagBindsNothingAndRecordsNothing) {
    const std::unique_ptr<nDraw::Scene> scene = makeScene({});
    // Uses up every level of the state stack, so the scene's own tag finds no room.
    for (u32 i = 0; i < cDraw::kStackDepth; ++i)
        d().pushTag(1, "level");
    const u32 keys = d().mTagNum;
    d().beginScene(scene.get(), 1, "Scene");
    EXPECT_EQ(d().mpScene, nullptr);
    EXPECT_EQ(d().mTagNum, keys);
    d().endScene(); // closes nothing: its open was dropped
    // If endScene() had closed a level here, it would have been one of the caller's, and the last
    // popTag() below would find nothing to close.
    EXPECT_EQ(d().mStateDepth, cDraw::kStackDepth);
    for (u32 i = 0; i < cDraw::kStackDepth; ++i)
        EXPECT_NE(d().popTag(), nullptr);
    EXPECT_EQ(d().mStateDepth, 0u);
}

TEST_F(SceneBindingTest, ASceneWithoutTargetsRecordsNoClearIntoTheCallersTargets) {
    // The factory's scene has no size and makes no target.
    nDraw::Scene empty;
    nDraw::RenderTargetView own;
    own.mWidth = kW;
    own.mHeight = kH;
    // Leaves the caller's view as the current target. A clear recorded without a target from the
    // scene would go into that view, and the key count of 0 rules this out.
    d().setRenderTarget(&own, nullptr, 0);
    d().beginScene(&empty, 1, "Scene");
    EXPECT_EQ(d().mTagNum, 0u);
    EXPECT_EQ(d().mpScene, &empty);
    d().endScene();
}

// ---- through the executor ----

class SceneBindingExecution : public RenderFrameFixture {
protected:
    // The members are initialised in declaration order, so mRender must stay declared ahead of
    // mArenas, which is built from it.
    SceneBindingExecution() : mRender(makeRender(false)), mArenas(mRender) {
        mRender.mParallelThisFrame = false;
    }
    ~SceneBindingExecution() override {
        // The test points this entry at its local key vector, which is gone once the test body
        // returns. This body runs before the members and the base class are torn down, so they do
        // not see the stale pointer.
        mRender.mpFrameKeys[mRender.mFrameParity] = nullptr;
        mRender.mFrameKeyCount[mRender.mFrameParity] = 0;
    }

    sRender& mRender;
    RenderArenaSource mArenas;
    TestDrawContext mContext;
};

TEST_F(SceneBindingExecution, TheMainClearOfAnSRGBTargetReachesTheDeviceAsOneClearOfItsBytes) {
    ASSERT_TRUE(mRender.mGammaCorrectRead);
    // The three colour channels are equal, so the bytes read back at the end do not depend on the
    // target's channel order.
    nDraw::Scene scene(kW, kH, 0, 0, 0, 0.0f, 0xFF404040u, 1, 3, 0);
    nDraw::RenderTargetView* main = viewOf(scene.mpRTMainTarget);
    ASSERT_NE(main, nullptr);
    ASSERT_EQ(main->mSRGB, 1u);
    // Has to precede the recording, because the commands are written into the arenas it opens.
    mRender.beginFrame(); // opens the arenas
    cDraw& d = *mContext.draw;
    d.setup(mContext.keys.data(), static_cast<u32>(mContext.keys.size()));
    d.setViewport(0, 0, kW, kH);
    d.beginScene(&scene, 1, "Scene");
    // Copies the pass-11 keys before endScene() folds them into a branch. The commands stay where
    // they are in the arena, and the copies still name them by offset.
    std::vector<DrawSortKey> keys;
    for (u32 i = 0; i < d.mTagNum; ++i)
        if (drawKeyPass(d.mpKeys[i].key) == 11)
            keys.push_back(d.mpKeys[i]);
    d.endScene();
    ASSERT_EQ(keys.size(), 1u);

    // A DrawSortKey is handed over as one u64, so the struct must stay exactly eight bytes: the
    // key word and the command offset.
    mRender.mpFrameKeys[mRender.mFrameParity] = reinterpret_cast<const u64*>(keys.data());
    mRender.mFrameKeyCount[mRender.mFrameParity] = 1;
    // Empties the log just before the execution, so the calls made while creating the scene and
    // opening the frame are not counted.
    mInstrumentation.clearLog();
    mRender.executeCommands();
    std::vector<std::string> clears;
    u32 draws = 0;
    for (const auto& frame : mInstrumentation.frames())
        for (const port::gpu::CallRecord& call : frame) {
            if (call.call == "Clear")
                clears.push_back(call.arguments);
            // Drawn primitives are counted as well, because a clear can also be carried out as a
            // quad, and that would show up here and not as a Clear call.
            draws += call.call == "DrawPrimitive";
        }
    // 64 / 255 is a byte exactly: a device clear, no quad.
    ASSERT_EQ(clears.size(), 1u);
    EXPECT_EQ(draws, 0u);
    std::vector<std::string> arguments;
    // The log keeps the arguments as one text, so it is split at the commas and leading spaces are
    // removed. The colour is the fourth one.
    std::stringstream text(clears[0]);
    for (std::string argument; std::getline(text, argument, ',');)
        arguments.push_back(argument.substr(argument.find_first_not_of(' ')));
    ASSERT_GE(arguments.size(), 4u);
    EXPECT_EQ(arguments[3], "0xff404040");

    nDraw::LockedRect region;
    ASSERT_EQ(scene.mpRTMainTarget->lock(&region, 0, 0, nullptr), &region);
    ASSERT_NE(region.pointer, nullptr);
    const auto* texels = static_cast<const u8*>(region.pointer);
    // Samples the first, the middle and the last texel. Rows are stepped by the returned pitch and
    // not by 64 * 4 bytes, since a row may be padded; the middle one lies at 24 * pitch + 128.
    for (const u32 at : {0u, (kH / 2) * region.pitch + (kW / 2) * 4, (kH - 1) * region.pitch + (kW - 1) * 4})
        EXPECT_EQ(std::vector<u8>(texels + at, texels + at + 4), (std::vector<u8>{64, 64, 64, 255})) << at;
    scene.mpRTMainTarget->unlock(0);
}

} // namespace
