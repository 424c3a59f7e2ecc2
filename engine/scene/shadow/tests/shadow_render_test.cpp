// The caster pass, the variance blur and mip chain, the static-caster cache and the shadow block,
// recorded on a test frame source with real targets of a software device.
#include "engine/scene/shadow/shadow_render.h"

#include "engine/core/math/vector_math.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/render_state.h"
#include "engine/render/draw/draw_scene.h"
#include "engine/render/tests/scene_selection_support.h"
#include "engine/scene/filter/filter_targets.h"
#include "engine/scene/lighting/shadow.h"
#include "engine/scene/tests/filter_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

namespace P = ShadowRenderParam;
namespace SP = ShadowParam;

// Level 6 is 512 >> 6 = 8 texels wide, which makes seven levels counting level 0. The mip tests
// derive their draw counts and viewports from these two constants.
constexpr u32 kShadowRenderSize = 512;
constexpr u32 kShadowRenderLevels = 7; // 512 down to 8

// A kind that makes real maps and renders one view the way the cached kinds do.
class ShadowRenderKind : public uShadow {
public:
    explicit ShadowRenderKind(u32 kind = kKindSpot) { mShadowKind = kind; }
    // The tests create these shadows on the stack with real textures, so the maps have to be
    // released here and not by a unit manager.
    ~ShadowRenderKind() override { releaseMaps(); }
    // Makes just the maps that the current settings call for: a chain of levels and a scratch map
    // for variance, and the cache pair when caching is on. The map type and the cache switch must
    // therefore be set before the maps are made.
    void createMaps() override {
        if (!mInitialized || mStandBy)
            return;
        const bool variance = mShadowMapType == kVarianceMap;
        mpDepthMap = target(variance ? kShadowRenderLevels : 1, variance ? 12 : 14, 2);
        mpDepthStencil = target(1, 15, 5);
        if (variance)
            mpTempMap = target(1, 12, 2);
        if (mShadowMapCacheEnable) {
            mpCacheMap = target(1, variance ? 12 : 14, 2);
            mpCacheDepthStencil = target(1, 15, 5);
        }
    }
    void buildMipChain(cDraw* ctx, nDraw::Texture* texture, nDraw::Texture*) override {
        drawMipChain(ctx, texture, nullptr, SP::MipSourcePreset);
    }
    void beginCasterTag(cDraw* ctx, void* record) override { beginFilteredCasterTag(ctx, record); }
    bool isCacheCurrent() override { return current; }
    // With the cache off this is one plain view of all casters. With it on, the static casters are
    // drawn into the cache map when that is out of date, the cache is copied into the real map,
    // and the dynamic casters are added on top.
    void renderShadowMap(cDraw* ctx) override {
        if (mpDepthMap == nullptr)
            return;
        ShadowRenderView view = this->view(mpDepthMap, mpDepthStencil, true, ShadowRenderView::kAllCasters);
        if (!mShadowMapCacheEnable) {
            renderView(ctx, view);
            return;
        }
        // mCacheValid is settled earlier in the frame by updateCacheState; this method reads it
        // and does not change it.
        if (!mCacheValid) {
            ShadowRenderView statics =
                this->view(mpCacheMap, mpCacheDepthStencil, true, ShadowRenderView::kStaticCasters);
            renderView(ctx, statics);
        }
        copyShadowMapCache(ctx);
        // The copy has just put the static casters into the map. Clearing now would wipe them and
        // leave the dynamic ones alone in it.
        view.mClear = false;
        view.mCasterMode = ShadowRenderView::kDynamicCasters;
        renderView(ctx, view);
    }
    // Describes one view of the whole map. The view matrix is a pure translation by the negated
    // eye, so its inverse gives the eye back as (100, 200, 300), far away from the fixture's
    // camera at (1, 2, 3).
    ShadowRenderView view(nDraw::Texture* colour, nDraw::Texture* depth, bool clear, s32 mode) const {
        ShadowRenderView v;
        v.mpColorTarget = colour;
        v.mpDepthTarget = depth;
        v.mView = identityMatrix();
        v.mView.m[3][0] = -100.0f; // the shadow camera sits at (100, 200, 300)
        v.mView.m[3][1] = -200.0f;
        v.mView.m[3][2] = -300.0f;
        v.mProjection = identityMatrix();
        v.mViewport[2] = v.mViewport[3] = static_cast<s32>(mMapSize);
        v.mClear = clear;
        v.mCasterMode = mode;
        return v;
    }
    // Tests set this to false to play a light that has moved, which isCacheCurrent then reports.
    bool current = true;

private:
    nDraw::Texture* target(u32 levels, u32 format, u32 usage) const {
        // The 16 in the parentheses goes to the allocation function, not to the constructor.
        return new (size_t{16})
            nDraw::Texture(mMapSize, mMapSize, levels, 1, format, usage, 0, nullptr, nullptr);
    }
};

// What a caster saw of the context when the unit manager drew it.
struct ShadowRenderSeen {
    // These are copies and not pointers into the context, because the pass changes the tag, the
    // eye and the blocks again once the caster has been drawn.
    u16 tagFlags;
    u32 pass;
    f32 eye[3];
    f32 bias[3];
    uintptr_t biasOption;
    const void* states[3];
};

class ShadowRenderCaster : public cUnit {
public:
    explicit ShadowRenderCaster(u32 drawMode) {
        // The caster is set alive by hand, since these tests do not run a move that would do it,
        // and a unit that is not alive would be missing from the pass.
        setDrawMode(drawMode);
        setBeFlag(kBeAlive);
    }
    void draw(cDraw* ctx) override {
        // Zeroed first, so a block that was not bound shows as zeros in the comparison and not as
        // leftover stack contents.
        ShadowRenderSeen s{};
        s.tagFlags = ctx->mViewMask;
        // The pass number is in the low five bits; the rest of the word is masked off.
        s.pass = ctx->mPassWord & 31u;
        std::memcpy(s.eye, ctx->mEyePosition, sizeof s.eye);
        if (const f32* b = ctx->block(SP::kCasterBiasBlock))
            std::memcpy(s.bias, b, sizeof s.bias);
        s.biasOption = ctx->param(SP::kCasterBiasOption).value;
        // The block is addressed as floats but holds three pointers, so the bytes are copied out
        // and compared as pointers later.
        if (const f32* r = ctx->block(SP::kCasterRasterBlock))
            std::memcpy(s.states, r, sizeof s.states);
        seen.push_back(s);
    }
    std::vector<ShadowRenderSeen> seen;
};

// Gives each pair of slot and group a number of its own: slot 0 in group 0 gives 40, in group 1 it
// gives 41, and slot 1 in group 0 gives 42. A stamp found in a shadow thus tells which pair it
// asked for.
s32 shadowRenderTestStamp(u32 slot, u32 group) {
    return static_cast<s32>(40 + slot * 2 + group);
}

class ShadowRenderTest : public SceneSelectionTest {
protected:
    ShadowRenderTest() {
        // Default values of -1 let a test tell a word that was written from one that kept the
        // package's value.
        TestDrawSource& s = mSource.source;
        s.setBlock(SP::kCasterBiasBlock, 4, -1.0f);
        s.setBlock(SP::kShadowBlock, 4, -1.0f);
        s.setBlock(SP::kCasterRasterBlock, 8, -1.0f);
        s.setBlock(SP::kBlurBlock, P::kBlurBlockWords, -1.0f);
        s.setBlock(SP::kMipBlock, 4, -1.0f);
        // Each draw's shader record keeps the source texture, the blur direction and the mip block.
        s.mProgramObjects[0] = static_cast<u16>(P::kBlurSource);
        // The order of these entries is the order of values() in a draw's shader record: 0 is the
        // source texture, 1 the direction and 2 the mip block. The blur and mip tests read them by
        // these indices.
        s.mProgramObjects[1] = static_cast<u16>(P::kBlurDirection);
        s.mProgramObjects[2] = static_cast<u16>(SP::kMipBlock);
        for (u32 handle : kFilterShaderHandles)
            s.nameHandle(handle & 0xFFFu, handle);
        // The blocks above are read at the frame's start.
        d().setup(mContext.keys.data(), static_cast<u32>(mContext.keys.size()));
        d().mDrawMode = 0;
        d().mViewMask = 1;
        const f32 camera[3] = {1.0f, 2.0f, 3.0f};
        std::memcpy(d().mEyePosition, camera, sizeof camera);
    }
    // Detaches what would outlast the test: the context would keep pointing at mScene, a member of
    // this fixture, and the stamp query is global, so it would still answer in the next test.
    ~ShadowRenderTest() override {
        d().mpScene = nullptr;
        setShadowCacheStampQuery(nullptr);
    }

    // The low twelve bits of a handle are the index of its entry, so a full shader handle can be
    // passed as well as a plain parameter number.
    uintptr_t entry(u32 index) const { return mSource.source.mDefaults[index & 0xFFFu].value; }
    // The commands recorded so far in order, branches opened.
    std::vector<const DrawCommand*> commands() const {
        std::vector<const DrawCommand*> out;
        std::vector<u32> keys;
        collect(mContext.draw->mpKeys, mContext.draw->mTagNum, out, keys);
        return out;
    }
    // The draws, and the render pass of each one's key.
    std::vector<const DrawPrimitiveRecord*> draws(std::vector<u32>* passes = nullptr) const {
        std::vector<const DrawCommand*> all;
        std::vector<u32> keys;
        // collect appends to both vectors together, so all[i] and keys[i] describe the same
        // command.
        collect(mContext.draw->mpKeys, mContext.draw->mTagNum, all, keys);
        std::vector<const DrawPrimitiveRecord*> out;
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i]->type() == DrawCommandType::Draw) {
                out.push_back(reinterpret_cast<const DrawPrimitiveRecord*>(all[i]));
                if (passes != nullptr)
                    passes->push_back(drawKeyPass(keys[i]));
            }
        return out;
    }
    // Filters the recorded commands by type and casts them. Nothing ties the two together, so the
    // caller has to name the record that belongs to the type, such as DrawClearRecord with Clear.
    template <typename Record> std::vector<const Record*> only(DrawCommandType type) const {
        std::vector<const Record*> out;
        for (const DrawCommand* c : commands())
            if (c->type() == type)
                out.push_back(reinterpret_cast<const Record*>(c));
        return out;
    }
    static const f32* verticesOf(const DrawPrimitiveRecord& draw) {
        const DrawStreamRecord& stream = *draw.records.stream;
        // Offset and stride are in bytes. The sum is therefore formed on the byte pointer before
        // it becomes a pointer to floats.
        return reinterpret_cast<const f32*>(drawFrameSource()->vertexBase() + stream.offsets[0] +
                                            size_t{draw.firstVertex} * stream.strides[0]);
    }
    // A spot or point kind with its maps made, alive and drawable.
    static void ready(ShadowRenderKind& shadow, u32 mapType, bool cache = false) {
        // The settings come before init because the maps are made from them. Changing the type or
        // the cache switch afterwards would leave maps of the wrong sort.
        shadow.mShadowMapType = mapType;
        shadow.mShadowMapCacheEnable = cache;
        shadow.setBeFlag(2);
        shadow.setDraw(true);
        shadow.setDrawEnable(true);
        shadow.init();
    }

    FilterRenderDevice mDevice;
    nDraw::Scene mScene;

private:
    static void collect(const DrawSortKey* keys, u32 count, std::vector<const DrawCommand*>& out,
                        std::vector<u32>& outKeys) {
        u8* base = const_cast<u8*>(drawFrameSource()->commandBase());
        for (u32 i = 0; i < count; ++i) {
            const auto* command = reinterpret_cast<const DrawCommand*>(drawKeyCommand(base, keys[i]));
            // A closed tag is stored as a branch with keys of its own. It is replaced by its
            // contents at the place where it stands, so the flat list keeps the order of drawing.
            if (command->type() == DrawCommandType::Branch) {
                const auto* branch = reinterpret_cast<const DrawBranchRecord*>(command);
                collect(branch->keys, branch->keyCount, out, outKeys);
            } else {
                out.push_back(command);
                outKeys.push_back(keys[i].key);
            }
        }
    }
};

TEST_F(ShadowRenderTest, TheCasterPassDrawsTheGroupsCastersWithTheBiasAndStatesOfTheShadow) {
    struct Case {
        const char* what;
        s32 group;
        f32 bias;
        s32 mode;
        u16 flags;
        u32 biasPreset;
        bool cameraEye; // the casters see the camera's eye, not the shadow camera's
    } cases[] = {
        {"group 0, no bias", 0, 0.0f, ShadowRenderView::kAllCasters, 8, SP::CasterBiasOff, true},
        {"group 1, a bias", 1, 0.002f, ShadowRenderView::kAllCasters, 512, SP::CasterBiasOn, true},
        {"a negative bias is off", 0, -0.5f, ShadowRenderView::kDynamicCasters, 8, SP::CasterBiasOff, true},
        {"group 1 over a cache", 1, 0.0f, ShadowRenderView::kDynamicCasters, 512, SP::CasterBiasOff, true},
        {"statics into the cache", 0, 0.0f, ShadowRenderView::kStaticCasters, 8, SP::CasterBiasOff, false},
    };
    // Both casters carry the caster bits of the two groups, 8 and 512, so the same pair serves
    // each case. The static bit is the one difference between them.
    auto* statics = add(new ShadowRenderCaster(8 | 512 | P::kStaticCasterBit));
    auto* dynamics = add(new ShadowRenderCaster(8 | 512));
    auto* other = add(new ShadowRenderCaster(4)); // a receiver only
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        statics->seen.clear();
        dynamics->seen.clear();
        ShadowRenderKind shadow;
        ready(shadow, uShadow::kDepthMap);
        shadow.mShadowGroup = c.group;
        shadow.mShadowDepthBias = c.bias;
        shadow.mShadowSlopeScaledDepthBias = 1.5f;
        shadow.mAlphaThreshold = 0.25f;
        // Counted before the pass, so that the check at the end of the round sees what this one
        // view added.
        const u32 before = d().mTagNum;
        ShadowRenderView view = shadow.view(shadow.mpDepthMap, shadow.mpDepthStencil, true, c.mode);
        shadow.renderView(&d(), view);

        // Mode 1 draws only the static casters, mode 2 only the others, mode 0 both.
        EXPECT_EQ(statics->seen.size(), c.mode != ShadowRenderView::kDynamicCasters ? 1u : 0u);
        EXPECT_EQ(dynamics->seen.size(), c.mode != ShadowRenderView::kStaticCasters ? 1u : 0u);
        // Takes whichever caster the mode let through. Where both were drawn the static one is
        // looked at, since they saw the same pass.
        ShadowRenderCaster* drawn = statics->seen.empty() ? dynamics : statics;
        ASSERT_FALSE(drawn->seen.empty());
        const ShadowRenderSeen& s = drawn->seen[0];
        EXPECT_EQ(s.tagFlags, c.flags);
        EXPECT_EQ(s.pass, P::kCasterPass);
        EXPECT_EQ(s.bias[0], c.bias);
        EXPECT_EQ(s.bias[1], 1.5f);
        EXPECT_EQ(s.bias[2], 0.25f);
        // The option is on for a bias above 0 only: 0.002 turns it on, while 0 and -0.5 leave it
        // off. The block still gets the raw number, even a negative one.
        EXPECT_EQ(s.biasOption, entry(c.biasPreset));
        for (u32 i = 0; i < 3; ++i) {
            EXPECT_EQ(s.states[i], shadow.mRasterStates[i]) << i;
            EXPECT_EQ(shadow.mRasterStates[i]->mRefFrame, 8) << "the render frame + 1";
        }
        // Only the view that fills the cache with static casters gives them the shadow camera's
        // eye. A view for all or for the dynamic casters leaves the camera's eye in place.
        if (c.cameraEye) {
            EXPECT_EQ(s.eye[0], 1.0f);
            EXPECT_EQ(s.eye[2], 3.0f);
        } else {
            EXPECT_NEAR(s.eye[0], 100.0f, 1e-3f);
            EXPECT_NEAR(s.eye[1], 200.0f, 1e-3f);
            EXPECT_NEAR(s.eye[2], 300.0f, 1e-3f);
        }
        EXPECT_TRUE(other->seen.empty());
        // The tag is closed again: one branch more at the top.
        EXPECT_EQ(d().mViewMask, 1u);
        EXPECT_EQ(d().mTagNum, before + 1);
    }
    // The pass cleared its target to white, depth 1 and stencil 0, inside the map's viewport.
    const auto clears = only<DrawClearRecord>(DrawCommandType::Clear);
    // The entry looked at is the clear of the first case. The shadow that caused it is already
    // destroyed, but the record lies in the frame's own memory.
    ASSERT_FALSE(clears.empty());
    EXPECT_EQ(clears[0]->flags, P::kClearAll);
    EXPECT_EQ(clears[0]->depth, 1.0f);
    EXPECT_EQ(clears[0]->stencil, 0u);
    for (f32 channel : clears[0]->colour)
        EXPECT_EQ(channel, 1.0f);
    EXPECT_EQ(mSource.source.checkBlockGuards(), "");
}

TEST_F(ShadowRenderTest, TheCasterFilterPicksStaticOrDynamicCastersByMode) {
    struct Case {
        s32 group, mode;
        // The mask is the caster bit of the group plus the static bit: 8 + 0x2000 = 0x2008 and 512
        // + 0x2000 = 0x2200. A value equal to the mask wants the static bit set; a value with the
        // group bit alone wants it clear.
        u16 mask, value;
    } cases[] = {
        {0, ShadowRenderView::kStaticCasters, 0x2008, 0x2008},
        {0, ShadowRenderView::kDynamicCasters, 0x2008, 8},
        {1, ShadowRenderView::kStaticCasters, 0x2200, 0x2200},
        {1, ShadowRenderView::kDynamicCasters, 0x2200, 512},
        {0, ShadowRenderView::kAllCasters, 0, 0},
    };
    ShadowRenderKind shadow;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.group << " " << c.mode);
        shadow.mShadowGroup = c.group;
        // The view has no targets, which is enough here because opening the tag needs nothing but
        // the caster mode.
        ShadowRenderView view;
        view.mCasterMode = c.mode;
        shadow.beginFilteredCasterTag(&d(), &view);
        EXPECT_EQ(d().mViewMask, c.group != 0 ? 512u : 8u);
        EXPECT_EQ(d().mUnitFilterMask, c.mask);
        EXPECT_EQ(d().mUnitFilterValue, c.value);
        d().popTag();
        EXPECT_EQ(d().mUnitFilterMask, 0u) << "the tag puts the filter back";
    }
}

TEST_F(ShadowRenderTest, AShadowWithoutItsTargetsRecordsNothing) {
    auto* caster = add(new ShadowRenderCaster(8));
    ShadowRenderKind shadow;
    // Variance with a cache makes every map this kind knows. The test can then take them away one
    // at a time and be sure that the missing one is what stops the work.
    ready(shadow, uShadow::kVarianceMap, true);
    ASSERT_NE(shadow.mpDepthMap, nullptr);
    ShadowRenderView none = shadow.view(nullptr, shadow.mpDepthStencil, true, ShadowRenderView::kAllCasters);
    shadow.renderView(&d(), none);
    EXPECT_TRUE(caster->seen.empty());
    // No scratch target: no blur. No texture: no mip chain. No scene or no cache map: no copy.
    nDraw::Texture* scratch = shadow.mpTempMap;
    // The pointer is parked in a local and put back after the call. Otherwise the shadow would no
    // longer release that texture. The cache map below is treated the same way.
    shadow.mpTempMap = nullptr;
    const s32 viewport[4] = {0, 0, 512, 512};
    shadow.blurVarianceMap(&d(), shadow.mpDepthMap, viewport);
    shadow.mpTempMap = scratch;
    shadow.drawMipChain(&d(), nullptr, nullptr, SP::MipSourcePreset);
    shadow.copyShadowMapCache(&d());
    d().mpScene = &mScene;
    nDraw::Texture* cache = shadow.mpCacheMap;
    shadow.mpCacheMap = nullptr;
    shadow.copyShadowMapCache(&d());
    shadow.mpCacheMap = cache;
    EXPECT_EQ(d().mTagNum, 0u);
    EXPECT_TRUE(commands().empty());
    // A unit whose map could not be made draws nothing in its caster pass.
    shadow.releaseMaps();
    d().pushTag(8, "Caster");
    // Measured inside the tag, so that the entry made by the tag itself when it closes does not
    // count as something the shadow recorded.
    const u32 inside = d().mTagNum;
    shadow.renderShadowMap(&d());
    EXPECT_EQ(d().mTagNum, inside);
    d().popTag();
}

TEST_F(ShadowRenderTest, VarianceMapsAreBlurredAndMipMappedUnlessPointOrStaticPasses) {
    struct Case {
        const char* what;
        u32 kind, mapType;
        s32 mode;
        bool filtered;
    } cases[] = {
        {"spot variance", uShadow::kKindSpot, uShadow::kVarianceMap, ShadowRenderView::kAllCasters, true},
        {"over a cache", uShadow::kKindSpot, uShadow::kVarianceMap, ShadowRenderView::kDynamicCasters, true},
        {"into the cache", uShadow::kKindSpot, uShadow::kVarianceMap, ShadowRenderView::kStaticCasters,
         false},
        {"point variance", uShadow::kKindPoint, uShadow::kVarianceMap, ShadowRenderView::kAllCasters, false},
        {"depth map", uShadow::kKindSpot, uShadow::kDepthMap, ShadowRenderView::kAllCasters, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts on an empty frame. Without the rewind and the new setup, draws() would
        // also count the filter draws of the cases before.
        mSource.source.rewind();
        d().setup(mContext.keys.data(), static_cast<u32>(mContext.keys.size()));
        ShadowRenderKind shadow(c.kind);
        ready(shadow, c.mapType);
        ShadowRenderView view = shadow.view(shadow.mpDepthMap, shadow.mpDepthStencil, true, c.mode);
        shadow.renderView(&d(), view);
        // Two blur passes and one draw for each of levels 1-6.
        EXPECT_EQ(draws().size(), c.filtered ? 2u + (kShadowRenderLevels - 1) : 0u);
    }
}

// A part of a map (the point atlas's faces) keeps its taps inside its own rectangle.
TEST_F(ShadowRenderTest, TheBlurClampsItsTapsToTheRectangleItIsGiven) {
    ShadowRenderKind shadow;
    ready(shadow, uShadow::kVarianceMap);
    // Four different numbers, except that none repeats in a way that would hide a swap: the block
    // has to hold the minimum pair first and the maximum pair after it, in texture coordinates
    // from 0 to 1.
    const f32 minimum[2] = {0.25f, 0.5f};
    const f32 maximum[2] = {0.75f, 1.0f};
    shadow.setupBlurFilter(&d(), 512, minimum, maximum);
    const f32* block = d().block(SP::kBlurBlock);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::vector<f32>(block, block + 4), (std::vector<f32>{0.25f, 0.5f, 0.75f, 1.0f}));
}

TEST_F(ShadowRenderTest, TheBlurRunsAcrossIntoTheScratchAndBackWithTheKernelsTaps) {
    struct Case {
        u32 type;
        std::vector<f32> offsets; // in texels
        // An empty list means that no fixed numbers are expected. The block is then compared with
        // the shadow's own mBlurWeights alone.
        std::vector<f32> weights;
        bool box;
    } cases[] = {
        {4, {-1.5f, 0.0f, 1.5f}, {0.4f, 0.2f, 0.4f}, true},
        {0, {-2.0f, -1.0f, 0.0f, 1.0f, 2.0f}, {}, false},
        {6, {-3.5f, -2.5f, -1.5f, 0.0f, 1.5f, 2.5f, 3.5f}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        mSource.source.rewind();
        d().setup(mContext.keys.data(), static_cast<u32>(mContext.keys.size()));
        ShadowRenderKind shadow;
        ready(shadow, uShadow::kVarianceMap);
        shadow.setBlurType(c.type);
        const s32 viewport[4] = {0, 0, 512, 512};
        shadow.blurVarianceMap(&d(), shadow.mpDepthMap, viewport);

        const f32* block = d().block(SP::kBlurBlock);
        ASSERT_NE(block, nullptr);
        // The viewport covers the whole 512 map, so the rectangle the taps are clamped to is the
        // full range from 0 to 1.
        EXPECT_EQ(std::vector<f32>(block, block + 4), (std::vector<f32>{0.0f, 0.0f, 1.0f, 1.0f}));
        for (u32 k = 0; k < uShadow::kBlurTaps; ++k) {
            // Offsets are given in texels and stored as a fraction of the map, so -1.5 becomes
            // -1.5 / 512. Slots beyond the last tap must be 0; the loop runs over all of them to
            // catch values left by a longer kernel.
            const f32 offset = k < c.offsets.size() ? c.offsets[k] / 512.0f : 0.0f;
            // Each tap has a row of four floats to itself with the offset in the first, hence the
            // factor 4.
            EXPECT_FLOAT_EQ(block[(P::kBlurOffsetSlot + k) * 4], offset) << k;
            EXPECT_EQ(block[(P::kBlurWeightSlot + k) * 4], shadow.mBlurWeights[k]) << k;
            if (k < c.weights.size()) {
                EXPECT_EQ(shadow.mBlurWeights[k], c.weights[k]) << k;
            }
        }
        EXPECT_EQ(d().param(P::kBlurVariant).value, entry(c.box ? P::kBlurBoxVariant : P::kBlurVariant));
        // The shader table is indexed by the number of taps, so the three cases pick entries 3, 5
        // and 7.
        EXPECT_EQ(d().param(FilterParam::kFilterShader).value, entry(kFilterShaderHandles[c.offsets.size()]));

        std::vector<u32> passes;
        const auto all = draws(&passes);
        ASSERT_EQ(all.size(), 2u);
        // Pass 0 reads the map and writes the scratch; pass 1 reads the scratch and writes the
        // map. Reading maps[pass] and writing maps[1 - pass] covers both, and the result ends up
        // where it started.
        nDraw::Texture* maps[2] = {shadow.mpDepthMap, shadow.mpTempMap};
        const u32 directions[2] = {P::kBlurHorizontal, P::kBlurVertical};
        for (u32 pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(pass);
            const DrawPrimitiveRecord& draw = *all[pass];
            EXPECT_EQ(passes[pass], P::kFilterPass);
            EXPECT_EQ(draw.records.shader->values()[0], reinterpret_cast<uintptr_t>(maps[pass]));
            EXPECT_EQ(draw.records.shader->values()[1], entry(directions[pass]));
            EXPECT_EQ(draw.records.target->colour[0], firstView(maps[1 - pass]));
            // A full-screen filter needs no depth test, so the caster pass's depth target must not
            // still be bound here.
            EXPECT_EQ(draw.records.target->depth, nullptr);
            EXPECT_EQ(draw.records.target->viewport[2], 512);
        }
        EXPECT_EQ(mSource.source.checkBlockGuards(), "");
    }
}

TEST_F(ShadowRenderTest, TheMipChainHalvesEachLevelFromTheOneAbove) {
    ShadowRenderKind shadow;
    ready(shadow, uShadow::kVarianceMap);
    shadow.drawMipChain(&d(), shadow.mpDepthMap, nullptr, SP::MipSourcePreset);
    const auto all = draws();
    ASSERT_EQ(all.size(), kShadowRenderLevels - 1);
    // Level 0 comes from the casters and is not drawn here, so draw i - 1 belongs to level i.
    for (u32 i = 1; i < kShadowRenderLevels; ++i) {
        SCOPED_TRACE(i);
        const DrawPrimitiveRecord& draw = *all[i - 1];
        // The edge goes 256, 128, 64, 32, 16, 8. Each draw covers its whole level and nothing
        // more.
        const s32 edge = static_cast<s32>(kShadowRenderSize >> i);
        EXPECT_EQ(draw.records.target->colour[0], shadow.mpDepthMap->mpRenderTargetViews[i]);
        EXPECT_EQ(std::vector<s32>(draw.records.target->viewport, draw.records.target->viewport + 4),
                  (std::vector<s32>{0, 0, edge, edge}));
        // Source and target are the same texture. What keeps them apart is the level: the target
        // view is number i while the block names level i - 1 to read from.
        EXPECT_EQ(draw.records.shader->values()[0], reinterpret_cast<uintptr_t>(shadow.mpDepthMap));
        const f32* level = blockAddress(draw.records.shader->values()[2]);
        ASSERT_NE(level, nullptr);
        EXPECT_EQ(level[0], static_cast<f32>(i - 1));
        EXPECT_EQ(draw.vertexCount, 4u);
        // Four vertices of x, y, u, v. The upper left corner (-1, 1) gets the texture coordinate
        // (0, 0), so v runs downwards while y runs upwards.
        EXPECT_EQ(std::vector<f32>(verticesOf(draw), verticesOf(draw) + 16),
                  (std::vector<f32>{-1, 1, 0, 0, -1, -1, 0, 1, 1, 1, 1, 0, 1, -1, 1, 1}));
    }
    EXPECT_EQ(all.back()->records.target->viewport[2], 8) << "the chain ends at 8 x 8";
    EXPECT_EQ(d().param(P::kMipSampling).value, entry(SP::MipSourcePreset));
}

TEST_F(ShadowRenderTest, TheFullScreenQuadIsOneStripOfFourPositions) {
    ShadowRenderKind shadow;
    d().setTechnique(P::kMipTechnique, 0);
    shadow.drawFullScreenQuad(&d());
    const auto all = draws();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]->vertexCount, 4u);
    // Three floats of four bytes: this quad carries positions without texture coordinates, unlike
    // the one drawn for the mip chain.
    EXPECT_EQ(all[0]->records.stream->strides[0], 12u);
    EXPECT_EQ(shaderFlagsTopology(d().mShaderFlags), static_cast<u32>(DrawTopology::TriangleStrip));
    // Upper left, lower left, upper right, lower right. In this order a strip joins the four
    // corners into two triangles that cover the screen.
    EXPECT_EQ(std::vector<f32>(verticesOf(*all[0]), verticesOf(*all[0]) + 12),
              (std::vector<f32>{-1, 1, 0, -1, -1, 0, 1, 1, 0, 1, -1, 0}));
}

TEST_F(ShadowRenderTest, TheCacheDrawsStaticsOnceAfterAChangeThenCopiesAndDrawsDynamicsOnly) {
    auto* statics = add(new ShadowRenderCaster(8 | P::kStaticCasterBit));
    auto* dynamics = add(new ShadowRenderCaster(8));
    setShadowCacheStampQuery(&shadowRenderTestStamp);
    d().mpScene = &mScene;
    ShadowRenderKind shadow;
    ready(shadow, uShadow::kDepthMap, true);
    ASSERT_NE(shadow.mpCacheMap, nullptr);

    // valid is what updateCacheState leaves behind, and staticDraws follows from it: 1 when the
    // cache was found invalid and 0 when it could be reused.
    struct Frame {
        const char* what;
        bool valid;      // after the frame's late move
        u32 staticDraws; // in the frame's render
    };
    auto frame = [&](const Frame& f) {
        SCOPED_TRACE(f.what);
        statics->seen.clear();
        dynamics->seen.clear();
        mSource.source.rewind();
        d().setup(mContext.keys.data(), static_cast<u32>(mContext.keys.size()));
        // The cache state has to be brought up to date before the map is rendered, because the
        // render decides by it whether to draw the static casters.
        shadow.updateCacheState();
        EXPECT_EQ(shadow.mCacheValid, f.valid);
        d().pushTag(8, "ShadowMaps");
        d().mpScene = &mScene; // a tag forgets the scene; the cache copy needs one
        shadow.renderShadowMap(&d());
        d().popTag();
        EXPECT_EQ(statics->seen.size(), f.staticDraws);
        EXPECT_EQ(dynamics->seen.size(), 1u);
        // Every frame copies the cache's colour and depth into the map and its depth.
        const auto copies = only<DrawCopyRecord>(DrawCommandType::CopyToTexture);
        ASSERT_EQ(copies.size(), 2u);
        EXPECT_EQ(copies[0]->destination, shadow.mpDepthMap);
        EXPECT_EQ(copies[0]->source, 0u);
        EXPECT_EQ(copies[1]->destination, shadow.mpDepthStencil);
        EXPECT_EQ(copies[1]->source, P::kCopyDepth);
        // The copy takes its source from the targets bound at that moment, so the cache map has to
        // be the bound colour target while the shadow's own map is the destination.
        EXPECT_EQ(copies[0]->targets->records.target->colour[0], firstView(shadow.mpCacheMap));
    };
    frame({"the first frame draws the statics", false, 1});
    // An invalid cache carries the stamp -1. Once it is valid the stamp comes from the query,
    // which answers 40 + 0 * 2 + 0 = 40 for this shadow.
    EXPECT_EQ(shadow.mCacheStamp, -1);
    frame({"the next finds the cache valid", true, 0});
    EXPECT_EQ(shadow.mCacheStamp, 40);
    frame({"and keeps it", true, 0});
    // The alpha threshold changes which texels the static casters fill, so the cached picture is
    // out of date. One redraw is enough, since the frame after it finds the settings unchanged.
    shadow.mAlphaThreshold = 0.5f;
    frame({"a new alpha threshold draws the statics again", false, 1});
    frame({"then the cache is valid again", true, 0});
    // Here the shadow's settings stay the same and the kind itself reports the change, which is
    // the second way for the cache to become invalid.
    shadow.current = false;
    frame({"a moved light draws them again", false, 1});
    shadow.current = true;
    frame({"valid again", true, 0});
}

TEST_F(ShadowRenderTest, TheCacheStateFollowsTheShadowSystemsCounterAndTheDrawability) {
    ShadowRenderKind shadow;
    ready(shadow, uShadow::kDepthMap, true);
    setShadowCacheStampQuery(&shadowRenderTestStamp);
    shadow.mShadowGroup = 1;
    shadow.updateCacheState(); // the group changed: invalid, counter 1
    shadow.updateCacheState();
    ASSERT_TRUE(shadow.mCacheValid);
    // Slot 0 in group 1: 40 + 0 * 2 + 1 = 41. The group is part of the question, so a shadow that
    // changes groups gets another stamp.
    EXPECT_EQ(shadow.mCacheStamp, 41);
    // Asked to refresh in three frames: valid for two more, then one frame drawing the statics.
    shadow.setCacheCounter(3);
    ASSERT_EQ(shadow.mCacheCounter, 4u);
    // The counter was set to 3 and stored as 4. The first two updates keep the cache, the third
    // drops it for one frame and the fourth has it valid again.
    const bool expected[] = {true, true, false, true};
    for (bool valid : expected) {
        shadow.updateCacheState();
        EXPECT_EQ(shadow.mCacheValid, valid) << shadow.mCacheCounter;
    }
    // Not drawable: the cache stays invalid and its counter untouched.
    shadow.setCacheCounter(0);
    // updateCacheState runs twice to show that the state does not recover by itself while the
    // shadow cannot be drawn.
    shadow.setDrawEnable(false);
    shadow.updateCacheState();
    shadow.updateCacheState();
    EXPECT_FALSE(shadow.mCacheValid);
    EXPECT_EQ(shadow.mCacheCounter, 0u);
    // With the cache off nothing is tracked.
    shadow.mShadowMapCacheEnable = false;
    shadow.setDrawEnable(true);
    // A change that would invalidate an active cache. With the cache off, neither the counter nor
    // the remembered settings may move, which is what the two checks below look at.
    shadow.mAlphaThreshold = 0.75f;
    shadow.updateCacheState();
    EXPECT_EQ(shadow.mCacheCounter, 0u);
    EXPECT_NE(shadow.mCachedParams.mAlphaThreshold, 0.75f);
    // The stamp answers -1 outside its slots and groups, and without a shadow system.
    EXPECT_EQ(shadowCacheStamp(8, 0), -1);
    EXPECT_EQ(shadowCacheStamp(0, 2), -1);
    setShadowCacheStampQuery(nullptr);
    EXPECT_EQ(shadowCacheStamp(0, 0), -1);
}

TEST_F(ShadowRenderTest, TheShadowBlockTellsCastersWhetherAGroupHasSeveralShadows) {
    struct Case {
        u32 unmapped, mapped;
        // Word 0 becomes 1 once a group has more than one shadow that is not mapped to a light.
        // The last case has three shadows in all but one unmapped, so it stays 0.
        f32 word0;
    } cases[] = {{1, 0, 0.0f}, {2, 0, 1.0f}, {1, 2, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.unmapped << " " << c.mapped);
        // Removes the shadows of the case before, which would otherwise be counted in this one.
        mUnits.reset();
        std::vector<ShadowRenderKind*> shadows;
        for (u32 i = 0; i < c.unmapped + c.mapped; ++i) {
            shadows.push_back(add(new ShadowRenderKind));
            // The unmapped shadows come first, so shadows[0], the one drawn below, is unmapped in
            // each case.
            shadows.back()->mMappedToLight = i >= c.unmapped;
        }
        sort();
        d().pushTag(1, "ShadowMaps");
        shadows[0]->draw(&d());
        const f32* block = d().block(SP::kShadowBlock);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block[0], c.word0);
        EXPECT_EQ(block[1], -1.0f) << "the rest keeps the package's defaults";
        d().popTag();
    }
}

TEST(ShadowRenderTaps, EachBlurTypeHasItsTapCountAndOffsets) {
    struct Case {
        // Type 7 has no kernel. It gives no taps, yet the first offset is still expected to be 0,
        // so the function has to write the array even then.
        u32 type, taps;
        bool box;
        f32 first; // in texels
    } cases[] = {{0, 5, false, -2.0f}, {1, 7, false, -3.0f}, {3, 11, false, -5.0f}, {4, 3, true, -1.5f},
                 {5, 5, true, -2.5f},  {6, 7, true, -3.5f},  {7, 0, false, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        f32 offsets[uShadow::kBlurTaps];
        // Starts as the opposite of the expected answer, so the check fails if the function leaves
        // the flag alone.
        bool box = !c.box;
        EXPECT_EQ(shadowBlurTaps(c.type, 256, offsets, &box), c.taps);
        EXPECT_EQ(box, c.box);
        EXPECT_FLOAT_EQ(offsets[0], c.first / 256.0f);
        if (c.taps != 0) {
            // The tap counts are odd and the kernels symmetric: the middle tap sits on the texel
            // itself, and the last offset is the first with its sign turned. For type 3 they run
            // from -5 to 5 texels.
            EXPECT_EQ(offsets[c.taps / 2], 0.0f);
            EXPECT_FLOAT_EQ(offsets[c.taps - 1], -c.first / 256.0f);
        }
    }
}

} // namespace
