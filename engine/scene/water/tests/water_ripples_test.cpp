/*
 * Follows ripples from their start to the draws that turn them into a normal map. The first group
 * of tests starts ripples in a unit's fixed array of records, steps them by time, and uses the
 * reference count of the shared animation source to prove that each live record holds one
 * reference and gives it back when it ends. The second group adds a recorder and checks the pass
 * itself: live records become quads drawn into a height map, a filter turns that into the normal
 * map, and one projection mode also draws a mip chain. A record is in use exactly while its
 * mpAnimation is set, and both groups rely on that.
 */
#include "engine/core/math/vector_math.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/draw/draw_records.h"
#include "engine/render/shader/shader_params.h"
#include "engine/render/tests/draw_test_source.h"
#include "engine/render/tests/gpu_object_fixture.h"
#include "engine/scene/water/tests/water_test_support.h"
#include "engine/scene/water/water.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace water_ripples_test {

using water_test::ScopedWaterResources;
namespace WP = WaterParam;

// A pattern table of one 4-frame pattern: frame f is the 16 x 32 texel cell at (16 f, 8).
struct FourFramePattern {
    // The header holds the byte offset of the frame entries, 32, followed by the frame count at
    // byte 4. Four entries of 24 bytes follow, 128 bytes in all, and whatever is not written stays
    // zero.
    FourFramePattern() : bytes(32 + 4 * 24, 0) {
        const u32 frames = 32;
        const u16 count = 4;
        std::memcpy(bytes.data(), &frames, 4);
        std::memcpy(bytes.data() + 4, &count, 2);
        for (u16 f = 0; f < 4; ++f) {
            // Left, top, width and height in texels; frame 2 is 32, 8, 16, 32 and so covers 32 to
            // 48 across and 8 to 40 down.
            const u16 rect[4] = {static_cast<u16>(16 * f), 8, 16, 32};
            std::memcpy(bytes.data() + frames + 24 * f, rect, sizeof rect);
        }
    }
    // Made from the address of bytes, so the pattern has to outlive the ripples started with it.
    // The fixture keeps it as a member declared ahead of the unit.
    FramePatternTable table() const { return {bytes.data(), static_cast<u32>(bytes.size())}; }
    std::vector<u8> bytes;
};

// A unit with eight ripple records on a resource manager that counts references, and a pattern
// source held by the test.
class WaterRippleTest : public GpuObjectTest {
protected:
    WaterRippleTest() { mWater.setRippleNum(8); }
    // The unit goes first, so that ripples still running return their references while the source
    // is alive. The test's own reference is released last. mWater refers to the destroyed unit
    // from then on and must not be used.
    ~WaterRippleTest() override {
        mpWater.reset();
        cResource::release(mSource);
    }
    WaterRipple* start(const WaterRippleStart& s) { return mWater.startRipple(mSource, mPattern.table(), s); }
    // Counts records in use; a null mpAnimation marks a free one, whatever its other fields still
    // hold.
    u32 live() const {
        u32 n = 0;
        for (u32 i = 0; i < mWater.getRippleNum(); ++i)
            n += mWater.getRipples()[i].mpAnimation != nullptr;
        return n;
    }

    // Declared first, so the resource manager exists before the source and the unit are created
    // and is still there when they are gone.
    ScopedWaterResources mResources;
    rTexture* mSource = new rTexture(); // one reference: the test's
    FourFramePattern mPattern;
    // Held by pointer so that the destructor can end the unit at a chosen moment; as a plain
    // member it would outlast the release of the source.
    std::unique_ptr<uWater> mpWater = std::make_unique<uWater>();
    uWater& mWater = *mpWater;
};

TEST_F(WaterRippleTest, APlayOnceRippleEndsOnTheUpdatePastItsLastFrameAndGivesItsReferenceBack) {
    WaterRippleStart s; // playing, report the end, rate 1
    // The position starts at 0 and each update adds 1. Three updates show frames 1, 2 and 3, and
    // the fourth reaches the frame count of 4 and ends the ripple.
    WaterRipple* r = start(s);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->mCursor.mFrameCount, 4u);
    EXPECT_EQ(mSource->mRefCount, 2);
    for (u32 update = 1; update <= 3; ++update) {
        mWater.updateRipple(*r, 1.0f);
        EXPECT_NE(r->mpAnimation, nullptr) << update;
    }
    mWater.updateRipple(*r, 1.0f);
    EXPECT_EQ(r->mpAnimation, nullptr);
    EXPECT_EQ(mSource->mRefCount, 1);
    // A free record is left alone.
    const f32 x = r->mX;
    // The record belongs to the unit's array, so it can still be read after its ripple has ended.
    // The new speed would move x by 5 if a free record were still being stepped.
    r->mVX = 5.0f;
    mWater.updateRipple(*r, 1.0f);
    EXPECT_EQ(r->mX, x);

    // Looping, or without the report flag, it never ends by itself.
    for (const u32 flags :
         {u32{FrameAnimCursor::kPlaying | FrameAnimCursor::kLoop | FrameAnimCursor::kReportEnd},
          u32{FrameAnimCursor::kPlaying}}) {
        SCOPED_TRACE(flags);
        s.mFlags = flags;
        WaterRipple* kept = start(s);
        ASSERT_NE(kept, nullptr);
        // Twelve updates would run through the four frames three times over. A looping cursor
        // wraps and one without the flag has to stop, but in both cases the position stays below
        // 4, so it still selects a real frame.
        for (u32 update = 0; update < 12; ++update)
            mWater.updateRipple(*kept, 1.0f);
        EXPECT_NE(kept->mpAnimation, nullptr);
        EXPECT_LT(kept->mCursor.mPosition, 4.0f);
    }
    // One reference is the test's own, and the two ripples that never ended hold one each.
    EXPECT_EQ(mSource->mRefCount, 3);
}

TEST_F(WaterRippleTest, SizesGrowAndShrinkWithTimeButNeverBelowZero) {
    WaterRippleStart s;
    s.mFlags = FrameAnimCursor::kPlaying | FrameAnimCursor::kLoop;
    // The steps below add up to dt 4, which at this rate moves the cursor only 2 frames of 4, so
    // the ripple lives through the whole test.
    s.mFrameRate = 0.5f;
    s.mX = 10.0f;
    s.mZ = -4.0f;
    s.mVX = 2.0f;
    s.mVZ = -1.0f;
    // The three sizes are half width, strength and half depth. The strength has no growth, so it
    // must stay at 8 while its neighbours shrink.
    const f32 size[3] = {2.5f, 8.0f, 1.5f};
    const f32 growth[3] = {-1.0f, 0.0f, -1.0f};
    std::memcpy(s.mSize, size, sizeof size);
    std::memcpy(s.mGrowth, growth, sizeof growth);
    WaterRipple* r = start(s);
    ASSERT_NE(r, nullptr);
    struct Step {
        f32 dt;
        f32 x, z, halfWidth, strength, halfDepth;
    };
    // In the second step the half depth goes from 0.5 by -1 and stops at 0 instead of turning
    // negative, while the half width is still 0.5. The third doubles dt: x moves by 4 to 18 and
    // the half width stops at 0 as well. The last, with dt 0, must change nothing.
    const Step steps[] = {
        {1.0f, 12.0f, -5.0f, 1.5f, 8.0f, 0.5f},
        {1.0f, 14.0f, -6.0f, 0.5f, 8.0f, 0.0f},
        {2.0f, 18.0f, -8.0f, 0.0f, 8.0f, 0.0f},
        {0.0f, 18.0f, -8.0f, 0.0f, 8.0f, 0.0f},
    };
    for (const Step& step : steps) {
        mWater.updateRipple(*r, step.dt);
        ASSERT_NE(r->mpAnimation, nullptr);
        EXPECT_FLOAT_EQ(r->mX, step.x);
        EXPECT_FLOAT_EQ(r->mZ, step.z);
        EXPECT_EQ(r->mSize[0], step.halfWidth);
        EXPECT_EQ(r->mSize[1], step.strength);
        EXPECT_EQ(r->mSize[2], step.halfDepth);
    }
    // The step is the rate times dt each time, not the rate the cursor was started with.
    EXPECT_EQ(r->mCursor.mStep, 0.0f);
}

TEST_F(WaterRippleTest, RipplesTakeOnlyFreeRecordsAndNeedASource) {
    EXPECT_EQ(mWater.startRipple(nullptr, mPattern.table(), {}), nullptr);
    std::vector<WaterRipple*> started;
    for (u32 i = 0; i < 8; ++i)
        started.push_back(start({}));
    // Free records are taken from the start of the array, so the first ripple gets record 0 and
    // the eighth record 7.
    for (u32 i = 0; i < 8; ++i)
        EXPECT_EQ(started[i], &mWater.getRipples()[i]);
    // With all eight in use a ninth start returns null and must not keep a reference, so the count
    // stays at 1 + 8 = 9.
    EXPECT_EQ(start({}), nullptr);
    EXPECT_EQ(mSource->mRefCount, 9);
    // An ended ripple's record is the next one taken.
    mWater.getRipples()[5].mCursor.mPosition = 3.5f;
    mWater.updateRipple(mWater.getRipples()[5], 1.0f);
    EXPECT_EQ(start({}), &mWater.getRipples()[5]);
    // Ends all ripples whatever their position, and the count falls back to the test's single
    // reference.
    mWater.endRipples();
    EXPECT_EQ(live(), 0u);
    EXPECT_EQ(mSource->mRefCount, 1);
}

TEST_F(WaterRippleTest, MoveStepsEveryRecordByTheUnitsDeltaTime) {
    WaterRippleStart s;
    s.mVX = 1.0f;
    start(s);
    start(s);
    // Each move steps the cursor by 1 * 2 and x by 1 * 2. The first leaves both ripples at
    // position 2, and the second reaches 4, the frame count, which ends them.
    mWater.mDeltaTime = 2.0f;
    mWater.move(); // positions 2 of 4
    EXPECT_EQ(live(), 2u);
    EXPECT_EQ(mWater.getRipples()[1].mX, 2.0f);
    mWater.move(); // past the end
    EXPECT_EQ(live(), 0u);
    EXPECT_EQ(mSource->mRefCount, 1);
}

// The ripple pass on a recorder whose program reads the ripple block, the sampled texture and the
// filter program switch.
class WaterRipplePassTest : public WaterRippleTest {
protected:
    // The order decides where each value is found in a recorded draw: values()[0] is the ripple
    // block, [1] the sampled texture and [2] the filter program. The checks below use these
    // positions directly.
    static constexpr u16 kProgramObjects[3] = {WP::kRippleBlock, WP::kRippleTexture,
                                               FilterParam::FilterProgram};

    WaterRipplePassTest() {
        // All objects, layouts and blocks are registered before the context is created.
        std::memcpy(mDrawSource.mProgramObjects, kProgramObjects, sizeof kProgramObjects);
        for (u32 handle : {WP::kWaterTechnique, WP::kRippleLayout, FilterParam::kGenericTechnique})
            mDrawSource.nameHandle(handle & 0xFFFu, handle);
        mDrawSource.setInputLayout(WP::kRippleLayout & 0xFFFu);
        // The ripple block's 20 numbers are four scalars and a 4 x 4 matrix. They start at -1, so
        // a scalar that the pass does not write cannot be mistaken for the positive value
        // expected.
        mDrawSource.setBlock(WP::kRippleBlock, 20, -1.0f);
        mDrawSource.setBlock(WP::kRippleMipBlock, 8, -1.0f);
        mDrawSource.setBlock(FilterParam::kSampleBlock, 92, -1.0f);
        mContext = std::make_unique<TestDrawContext>();
        d().setViewport(0, 0, 1280, 720);
        const Matrix44 view = makeLookAtRH({0.0f, 300.0f, -800.0f, 0.0f}, {}, {0.0f, 1.0f, 0.0f, 0.0f});
        const Matrix44 projection = makePerspectiveFovRH(1.0f, 10000.0f, 1.0f, 16.0f / 9.0f);
        const s32 viewport[4] = {0, 0, 1280, 720};
        d().setViewProjection(&view, &projection, viewport, 10000.0f);
        // The sides differ, so the inverse sizes 1/64 and 1/32 in the block would show a swap of
        // width and height.
        mAnimationPicture.mWidth = 64;
        mAnimationPicture.mHeight = 32;
        mAnimationTexture.mpTexture = &mAnimationPicture;
        mAnimationTexture.setTextureSize(64, 32, 1);
        mWater.setRippleMapSize(64);
    }
    // The base destructor destroys the unit only after this class's members are gone. The unit
    // must therefore forget the animation texture here, and the texture must forget the picture,
    // as both are plain members and not references to be released.
    ~WaterRipplePassTest() override {
        mWater.mpRippleAnimationTexture = nullptr; // the test's own
        mAnimationTexture.mpTexture = nullptr;
    }
    cDraw& d() { return *mContext->draw; }

    // One shape for three kinds of command: indexed is set only for indexed draws and clear only
    // for clears, whose technique is 0. The pointers lead into the recorder's memory, so they
    // serve only while that recording lasts.
    struct Recorded {
        DrawCommandType type;
        u32 technique;
        const DrawRecordSet* records;
        const DrawIndexedRecord* indexed;
        const DrawClearRecord* clear;
    };
    // Every draw and clear, those inside the pass's tag included, in recording order.
    std::vector<Recorded> recorded() {
        std::vector<Recorded> out;
        u8* base = const_cast<u8*>(mDrawSource.commandBase());
        // The first word of a record tells its type, and only then can it be read as the matching
        // structure. Types other than the three handled here are dropped.
        auto take = [&](const u8* record) {
            const DrawCommandType type = drawHeaderType(*reinterpret_cast<const u32*>(record));
            if (type == DrawCommandType::Draw) {
                const auto& draw = *reinterpret_cast<const DrawPrimitiveRecord*>(record);
                out.push_back({type, draw.records.shader->techniqueWord, &draw.records, nullptr, nullptr});
            } else if (type == DrawCommandType::IndexedDraw) {
                const auto& draw = *reinterpret_cast<const DrawIndexedRecord*>(record);
                out.push_back({type, draw.records.shader->techniqueWord, &draw.records, &draw, nullptr});
            } else if (type == DrawCommandType::Clear) {
                const auto& clear = *reinterpret_cast<const DrawClearRecord*>(record);
                // A clear carries its target and viewport in the records of its quad, so those are
                // taken to let the tests treat it like a draw.
                out.push_back({type, 0, &clear.quad->records, nullptr, &clear});
            }
        };
        for (u32 k = 0; k < d().mTagNum; ++k) {
            const u8* record = drawKeyCommand(base, d().mpKeys[k]);
            // A branch stands for a list of further keys, which are followed one level down. A
            // branch inside a branch would be dropped by take.
            if (TestDrawSource::typeOf(d(), k) == DrawCommandType::Branch) {
                const auto& branch = *reinterpret_cast<const DrawBranchRecord*>(record);
                for (u32 i = 0; i < branch.keyCount; ++i)
                    take(drawKeyCommand(base, branch.keys[i]));
            } else {
                take(record);
            }
        }
        return out;
    }
    static const nDraw::RenderTargetView* view(const nDraw::Texture* t) { return t->mpRenderTargetViews[0]; }
    // The projection mode decides which maps there are, so it is set ahead of the enable.
    void enableWithAnimation(u32 mode) {
        mWater.setRippleProjectionMode(mode);
        mWater.setRippleEnable(true);
        mWater.mpRippleAnimationTexture = &mAnimationTexture;
    }

    TestDrawSource mDrawSource;
    std::unique_ptr<TestDrawContext> mContext;
    nDraw::Texture mAnimationPicture;
    rTexture mAnimationTexture;
};

TEST_F(WaterRipplePassTest, TwoLiveRipplesAreOneDrawOfTheirQuadsThenTheNormalFilter) {
    enableWithAnimation(1);
    WaterRippleStart s;
    s.mX = 100.0f;
    s.mZ = 50.0f;
    s.mSize[0] = 10.0f;
    s.mSize[1] = 0.75f;
    s.mSize[2] = 20.0f;
    WaterRipple* first = start(s);
    WaterRipple* middle = start({});
    s.mX = -30.0f;
    WaterRipple* second = start(s);
    ASSERT_EQ(second, &mWater.getRipples()[2]);
    // A free record between them is skipped.
    cResource::release(middle->mpAnimation);
    middle->mpAnimation = nullptr;
    // The frame is the whole part of the position, so 2.99 must not round up to frame 3.
    first->mCursor.mPosition = 2.99f; // shows frame 2
    second->mCursor.mPosition = 0.0f;
    // The height of the ripple quads comes from the unit's position and not from the ripple.
    mWater.mPos.y = 7.0f;
    mWater.drawRipples(&d());

    const std::vector<Recorded> all = recorded();
    std::vector<const Recorded*> splats, filters;
    for (const Recorded& r : all) {
        if (r.type == DrawCommandType::IndexedDraw &&
            r.technique == ((WP::kRipplePass << 16) | (WP::kWaterTechnique & 0xFFFu)))
            splats.push_back(&r);
        if (r.type == DrawCommandType::Draw && r.technique == (FilterParam::kGenericTechnique & 0xFFFu))
            filters.push_back(&r);
    }
    ASSERT_EQ(splats.size(), 1u);
    const DrawIndexedRecord& splat = *splats[0]->indexed;
    // Two quads of two triangles, three indices each. The freed record would have made it 18.
    EXPECT_EQ(splat.indexCount, 12u);
    EXPECT_EQ(splats[0]->records->target->colour[0], view(mWater.mpRippleHeightMap));
    const u16* indices = mDrawSource.indexBase() + splat.firstIndex;
    // Each quad has four vertices and its two triangles share the edge between vertices 1 and 2.
    // The second quad repeats the pattern with 4 added.
    const u16 expectedIndices[12] = {0, 1, 2, 1, 2, 3, 4, 5, 6, 5, 6, 7};
    for (u32 k = 0; k < 12; ++k)
        EXPECT_EQ(indices[k], expectedIndices[k]) << k;
    const DrawStreamRecord& stream = *splats[0]->records->stream;
    // The cast below reads 24-byte vertices, so a different stride has to stop the test here.
    ASSERT_EQ(stream.strides[0], 24u);
    // The stream offset counts bytes while the base vertex counts vertices, so the latter is
    // multiplied by 24 before the two are added.
    const auto* v = reinterpret_cast<const WaterRippleVertex*>(mDrawSource.vertexBase() + stream.offsets[0] +
                                                               size_t{splat.baseVertex} * 24);
    // Record 0 on frame 2 (texels 32-48 across, 8-40 down), then record 1 on frame 0.
    const f32 expected[8][6] = {
        {90.0f, 7.0f, 30.0f, 0.75f, 32.0f, 8.0f},  {110.0f, 7.0f, 30.0f, 0.75f, 48.0f, 8.0f},
        {90.0f, 7.0f, 70.0f, 0.75f, 32.0f, 40.0f}, {110.0f, 7.0f, 70.0f, 0.75f, 48.0f, 40.0f},
        {-40.0f, 7.0f, 30.0f, 0.75f, 0.0f, 8.0f},  {-20.0f, 7.0f, 30.0f, 0.75f, 16.0f, 8.0f},
        {-40.0f, 7.0f, 70.0f, 0.75f, 0.0f, 40.0f}, {-20.0f, 7.0f, 70.0f, 0.75f, 16.0f, 40.0f},
    };
    for (u32 i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(v[i].position[0], expected[i][0]);
        EXPECT_EQ(v[i].position[1], expected[i][1]);
        EXPECT_EQ(v[i].position[2], expected[i][2]);
        EXPECT_EQ(v[i].strength, expected[i][3]);
        EXPECT_EQ(v[i].uv[0], expected[i][4]);
        EXPECT_EQ(v[i].uv[1], expected[i][5]);
    }
    // The block: height, detail scale, the animation texture's inverse size, the camera's matrix.
    const f32* block = blockAddress(splats[0]->records->shader->values()[0]);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[0], 64.0f);
    EXPECT_EQ(block[1], 1.0f);
    EXPECT_EQ(block[2], 1.0f / 64.0f);
    EXPECT_EQ(block[3], 1.0f / 32.0f);
    // In this mode the ripples are drawn with the context's own camera, so its matrix must arrive
    // unchanged.
    const Matrix44* vp = d().getViewProjectionMatrix();
    for (u32 k = 0; k < 16; ++k)
        EXPECT_EQ(block[4 + k], (&vp->m[0][0])[k]) << k;
    EXPECT_EQ(splats[0]->records->shader->values()[1], reinterpret_cast<uintptr_t>(&mAnimationPicture));

    // The height map is cleared to no height before the splat; the normal map is drawn from it
    // through the height-to-normal entry over the whole map.
    ASSERT_EQ(filters.size(), 1u);
    EXPECT_EQ(filters[0]->records->target->colour[0], view(mWater.mpRippleMap));
    const s32 whole[4] = {0, 0, 64, 64};
    EXPECT_EQ(std::memcmp(filters[0]->records->target->viewport, whole, sizeof whole), 0);
    EXPECT_EQ(filters[0]->records->shader->values()[1],
              reinterpret_cast<uintptr_t>(mWater.mpRippleHeightMap));
    EXPECT_EQ(filters[0]->records->shader->values()[2], mDrawSource.mDefaults[WP::kRippleNormalEntry].value);
    // Exactly one clear is expected, on the height map. The normal map needs none, because the
    // filter writes over all of it.
    u32 heightClears = 0;
    for (const Recorded& r : all)
        if (r.type == DrawCommandType::Clear) {
            EXPECT_EQ(r.records->target->colour[0], view(mWater.mpRippleHeightMap));
            EXPECT_EQ(r.clear->colour[0], 0.0f);
            EXPECT_EQ(r.clear->colour[2], 0.0f);
            EXPECT_EQ(r.clear->depth, 1.0f);
            ++heightClears;
        }
    EXPECT_EQ(heightClears, 1u);
}

TEST_F(WaterRipplePassTest, WithoutALiveRippleOrAnAnimationTextureTheNormalMapIsClearedFlat) {
    for (const bool withTexture : {true, false}) {
        SCOPED_TRACE(withTexture);
        enableWithAnimation(1);
        if (!withTexture) {
            mWater.mpRippleAnimationTexture = nullptr;
            start({}); // live, but nothing to draw it with
        }
        // A new context holds only this round's commands, so a single clear can be demanded. It is
        // given no viewport, which shows that the pass sets the map's own 64 x 64 one.
        mContext = std::make_unique<TestDrawContext>();
        mWater.drawRipples(&d());
        const std::vector<Recorded> all = recorded();
        ASSERT_EQ(all.size(), 1u);
        ASSERT_EQ(all[0].type, DrawCommandType::Clear);
        EXPECT_EQ(all[0].records->target->colour[0], view(mWater.mpRippleMap));
        const s32 whole[4] = {0, 0, 64, 64};
        EXPECT_EQ(std::memcmp(all[0].records->target->viewport, whole, sizeof whole), 0);
        // The usual encoding of a normal that points straight out: 128 is the byte nearest the
        // middle for x and y, and z is full.
        const f32 flat[4] = {128.0f / 255.0f, 128.0f / 255.0f, 1.0f, 1.0f};
        for (u32 c = 0; c < 4; ++c)
            EXPECT_NEAR(all[0].clear->colour[c], flat[c], 1e-6f) << c;
        EXPECT_EQ(all[0].clear->depth, 1.0f);
        EXPECT_EQ(all[0].clear->stencil, 0u);
        // The second round leaves a live ripple behind, which is ended before the maps are
        // switched off.
        mWater.endRipples();
    }
    // Without the maps there is no pass at all.
    mWater.setRippleEnable(false);
    mContext = std::make_unique<TestDrawContext>();
    mWater.drawRipples(&d());
    EXPECT_EQ(d().mTagNum, 0u);
}

TEST_F(WaterRipplePassTest, TheProjectionModeDecidesTheMapsTheMatrixAndTheMipChain) {
    struct Case {
        u32 mode;
        u32 levels;
        bool tempMap;
    };
    // 64 texels a side: seven levels down to 1 x 1.
    const Case cases[] = {{1, 1, false}, {2, 1, false}, {0, 7, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        enableWithAnimation(c.mode);
        ASSERT_NE(mWater.mpRippleMap, nullptr);
        EXPECT_EQ(mWater.mpRippleMap->getLevelCount(), c.levels);
        EXPECT_EQ(mWater.mpRippleTempMap != nullptr, c.tempMap);
        // The centre lies away from the origin on all three axes, so a matrix that leaves out one
        // part of it fails the comparison.
        mWater.mRippleCenter = Vector3{100.0f, 5.0f, -200.0f, 0.0f};
        mWater.mRippleScale = 2000.0f;
        start({});
        mContext = std::make_unique<TestDrawContext>();
        d().setViewport(0, 0, 1280, 720);
        mWater.drawRipples(&d());

        // Seen from above: the centre lands in the middle of the map and the map spans mRippleScale.
        Matrix44 expected = *d().getViewProjectionMatrix();
        if (c.mode == 0) {
            // The eye is half of mRippleScale above the centre: 5 + 2000 / 2 = 1005.
            const Vector3 eye{100.0f, 1005.0f, -200.0f, 0.0f};
            const Vector3 centre{100.0f, 5.0f, -200.0f, 0.0f};
            // Looking straight down, the view direction is parallel to the y axis, so y cannot
            // serve as the up vector and z takes its place.
            expected = multiply(makeLookAtRH(eye, centre, {0.0f, 0.0f, 1.0f, 0.0f}),
                                makeOrthoRH(2000.0f, 2000.0f, 16.0f, 2000.0f));
            const Vector4 middle = rowTimesMatrix({100.0f, 5.0f, -200.0f, 1.0f}, expected);
            EXPECT_NEAR(middle.x / middle.w, 0.0f, 1e-5f);
            EXPECT_NEAR(middle.y / middle.w, 0.0f, 1e-5f);
            // 1100 is the centre plus half the scale and must land on the border of the map. The
            // absolute value is taken because the side it falls on depends on the camera's
            // handedness.
            const Vector4 edge = rowTimesMatrix({1100.0f, 5.0f, -200.0f, 1.0f}, expected);
            EXPECT_NEAR(std::fabs(edge.x / edge.w), 1.0f, 1e-5f);
        }
        u32 splats = 0, mipDraws = 0;
        for (const Recorded& r : recorded()) {
            if (r.type == DrawCommandType::IndexedDraw) {
                ++splats;
                const f32* block = blockAddress(r.records->shader->values()[0]);
                for (u32 k = 0; k < 16; ++k)
                    EXPECT_NEAR(block[4 + k], (&expected.m[0][0])[k], 1e-6f) << k;
            }
            // The height-to-normal filter uses the generic technique, so any other plain draw is
            // counted as part of the mip chain.
            if (r.type == DrawCommandType::Draw && r.technique != (FilterParam::kGenericTechnique & 0xFFFu))
                ++mipDraws;
        }
        EXPECT_EQ(splats, 1u);
        // Each of the six lower levels drawn through the temporary map and copied back.
        EXPECT_EQ(mipDraws, c.mode == 0 ? 12u : 0u);
        mWater.endRipples();
        // Switching off between cases drops the maps, so the next mode does not start with those
        // of the one before.
        mWater.setRippleEnable(false);
    }
}

} // namespace water_ripples_test
