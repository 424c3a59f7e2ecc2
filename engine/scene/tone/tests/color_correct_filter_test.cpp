/*
 * Checks the colour correction from its settings record, through the filter unit, to the commands
 * it records. The first tests use ColorCorrectParam alone: reset, assign, the distance flag, the
 * matrix and the tone-map texture. The next ones look at uColorCorrectFilter, its properties and
 * how move composes its corrector objects into the record's matrix. The draw tests bind a scene,
 * set up the filter and call move where the matrix matters, then draw and read back the recorded
 * keys, shader values and vertices.
 */
#include "engine/scene/tone/color_correct_filter.h"

#include "engine/core/math/vector_math.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/execution/render_system.h"
#include "engine/render/tests/gpu_object_fixture.h"
#include "engine/scene/tests/filter_test_support.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>

namespace {

// ---- the settings record ----

TEST(ColorCorrectParam, ResetGivesTheNeutralCorrection) {
    // Several settings are moved off their defaults first, so that the checks after reset prove it
    // writes them back.
    ColorCorrectParam param;
    param.mGamma = {0.5f, 0.5f, 0.5f, 0.0f};
    param.mCorrector[3].mType = 9;
    param.mAngleFade.mEnable = 1;
    param.mAngleFade.mEdgeEnable = 1;
    param.reset();
    const Matrix44 identity = identityMatrix();
    EXPECT_EQ(std::memcmp(&param.mColorMatrix, &identity, sizeof identity), 0);
    const HermiteCurve curve = identityToneCurve();
    // The first two keys run from (0, 0) to (1, 1), and the other six are parked at (1, 1).
    const f32 keys[8] = {0, 1, 1, 1, 1, 1, 1, 1};
    for (u32 i = 0; i < 8; ++i) {
        EXPECT_EQ(curve.pos[i], keys[i]);
        EXPECT_EQ(curve.val[i], keys[i]);
    }
    for (const HermiteCurve* c : {&param.mToneCurveR, &param.mToneCurveG, &param.mToneCurveB})
        EXPECT_EQ(std::memcmp(c, &curve, sizeof curve), 0);
    EXPECT_EQ(param.mGamma.x, 1.0f);
    EXPECT_EQ(param.mGamma.w, 0.0f);
    EXPECT_EQ(param.mCorrector[3].mType, 0u);
    EXPECT_TRUE(param.mCorrector[3].mEnable);
    EXPECT_EQ(param.mCorrector[3].mFactor.y, 0.5f);
    EXPECT_EQ(param.mCorrector[3].mFactor2.z, 1.0f);
    EXPECT_EQ(param.mAngleFade.mEnable, 0);
    EXPECT_EQ(param.mAngleFade.mEdgeEnable, 0);
    EXPECT_FALSE(param.hasToneMap());
    EXPECT_EQ(param.mpVolumeColorCorrect, nullptr);
}

TEST(ColorCorrectParam, DistanceRangeIsOnWhileEitherValueHasABitSet) {
    // The flag follows the bits of the floats, not their values: -0.0 equals 0.0 in a comparison
    // but has its sign bit set, so it turns the attenuation on.
    const struct {
        f32 start, end;
        u32 enabled;
    } cases[] = {{0.0f, 10.0f, 1}, {0.0f, 0.0f, 0}, {0.0f, -0.0f, 1}, {-0.0f, 0.0f, 1}, {5.0f, 0.0f, 1}};
    for (const auto& c : cases) {
        ColorCorrectParam param;
        param.setDistanceRange(c.start, c.end);
        EXPECT_EQ(param.mAttenuationEnable, c.enabled) << c.start << " " << c.end;
        // The bits are compared because == would not notice a lost sign on -0.0.
        EXPECT_EQ(std::bit_cast<u32>(param.mEndZ), std::bit_cast<u32>(c.end));
    }
}

TEST(ColorCorrectParam, AssignKeepsTheDestinationsToneMapAndVolumeTexture) {
    // The textures are declared before the records that point at them, so they outlive those
    // records.
    nDraw::Texture sourceMap, ownMap;
    rTexture sourceVolume, ownVolume;
    ColorCorrectParam source;
    source.mGamma = {0.5f, 0.6f, 0.7f, 0.0f};
    source.mToneCurveG.val[1] = 0.5f;
    source.mAngleFade.mEdgeEnable = 1;
    source.mAngleFade.mEdgeWidth = 12.0f;
    // Slot 15 is the last of the kCount correctors, so a copy that stops early would show here.
    source.mCorrector[15].mType = 22;
    source.mpToneMap = &sourceMap;
    source.mpVolumeColorCorrect = &sourceVolume;
    ColorCorrectParam destination;
    destination.mpToneMap = &ownMap;
    destination.mpVolumeColorCorrect = &ownVolume;
    destination.assign(source);
    // Both records had their own pointers before the call, so a copied pointer would differ from
    // these.
    EXPECT_EQ(destination.mpToneMap, &ownMap);
    EXPECT_EQ(destination.mpVolumeColorCorrect, &ownVolume);
    EXPECT_EQ(destination.mGamma.y, 0.6f);
    EXPECT_EQ(destination.mToneCurveG.val[1], 0.5f);
    EXPECT_EQ(destination.mAngleFade.mEdgeEnable, 1);
    EXPECT_EQ(destination.mAngleFade.mEdgeWidth, 12.0f);
    EXPECT_EQ(destination.mCorrector[15].mType, 22u);
}

TEST(ColorCorrectParam, UpdateMatrixComposesItsOwnCorrectorsInOrder) {
    ColorCorrectParam param;
    param.mCorrector[0].mType = static_cast<u32>(CorrectorType::Add);
    param.mCorrector[0].mFactor = {0.1f, 0.1f, 0.1f, 0.0f};
    param.mCorrector[1].mType = static_cast<u32>(CorrectorType::Gain);
    param.mCorrector[1].mFactor = {2.0f, 2.0f, 2.0f, 0.0f};
    // If the disabled Negative were applied, the scale would be -2 instead of 2.
    param.mCorrector[2].mType = static_cast<u32>(CorrectorType::Negative);
    param.mCorrector[2].mEnable = false;
    param.updateMatrix();
    // c' = (c + 0.1) 2.
    EXPECT_NEAR(param.mColorMatrix.m[0][0], 2.0f, 1e-6f);
    // The offset tells the order: adding 0.1 and then doubling gives 0.2, while doubling first
    // would leave 0.1.
    EXPECT_NEAR(param.mColorMatrix.m[3][0], 0.2f, 1e-6f);
    EXPECT_NEAR(param.mColorMatrix.m[3][2], 0.2f, 1e-6f);
}

class ToneMapTarget : public GpuObjectTest {};

TEST_F(ToneMapTarget, WidthAndFormatFollowTheRenderSystem) {
    // Without gamma-correct reads the row is 256 wide, otherwise 1024. Format 6 needs both HDR
    // mode 2 and bit 0x4 in the blend targets; the last two rows each lack one of these and get
    // 40.
    const struct {
        bool gammaCorrectRead;
        u32 hdr;
        u32 blendTargets;
        u32 width, format;
    } cases[] = {
        {false, 2, 0x4, 256, 39}, // created with flag bit 9
        {true, 2, 0x4, 1024, 6},  // HDR mode 2 and blendable A2B10G10R10
        {true, 2, 0x2, 1024, 40},
        {true, 0, 0x4, 1024, 40}, // the game's case
    };
    for (const auto& c : cases) {
        // The render system has to be set up before createToneMap, which picks the width and
        // format from it.
        mRender->mGammaCorrectRead = c.gammaCorrectRead;
        mRender->mHDR = c.hdr;
        mRender->mBlendTargetFormats = c.blendTargets;
        ColorCorrectParam param;
        param.createToneMap();
        // Stops the test on failure, because the following lines dereference the texture.
        ASSERT_TRUE(param.hasToneMap());
        EXPECT_EQ(param.mpToneMap->getWidth(), c.width);
        EXPECT_EQ(param.mpToneMap->getHeight(), 1u);
        EXPECT_EQ(param.mpToneMap->getFormat(), c.format);
        EXPECT_EQ(param.mpToneMap->getLevelCount(), 1u);
        EXPECT_EQ(param.mpToneMap->getTextureType(), nDraw::Texture::kType1D);
        EXPECT_EQ(param.mpToneMap->getUsageType(), 2u);
        param.releaseResources();
        EXPECT_FALSE(param.hasToneMap());
    }
}

// ---- the filter unit ----

TEST(ColorCorrectFilter, ConstructionPropertiesAndAccessors) {
    uColorCorrectFilter filter;
    EXPECT_EQ(filter.mPriority, 26000u);
    EXPECT_EQ(filter.mPass, 5);
    EXPECT_EQ(filter.mScreenLayer, 0u);
    EXPECT_EQ(filter.getDrawMode(), 1u);
    // The constructor has already created the tone map; no call to createToneMap is needed.
    EXPECT_TRUE(filter.mParam.hasToneMap());
    EXPECT_TRUE(filter.mCorrector[15].mParam.mEnable);
    EXPECT_EQ(filter.mCorrector[15].mParam.mFactor.x, 0.5f);

    DvPropertyList list;
    filter.registerProperties(&list);
    for (const char* name :
         {"DisplayLevel", "LinearCorrector", "mCorrector", "ToneCurve", "mGamma", "mpToneMap",
          "ChannelToneCurve", "mToneCurveB", "VolumeColorCorrect", "mVolumeInterpolateQuality",
          "mpVolumeColorCorrect", "3D", "mPos", "mAttenuationEnable"})
        EXPECT_NE(list.findByName(name), nullptr) << name;
    DvProperty* correctors = list.findByName("mCorrector");
    ASSERT_NE(correctors, nullptr);
    // The property stands for the whole array, and mIndex selects the element that getObject
    // returns.
    correctors->mIndex = 3;
    EXPECT_EQ(correctors->getObject(), &filter.mCorrector[3]);

    DvProperty* start = list.find(PropertyType::F32, "mStartZ");
    DvProperty* end = list.find(PropertyType::F32, "mEndZ");
    ASSERT_NE(start, nullptr);
    ASSERT_NE(end, nullptr);
    // Writing through the property must update the flag as setDistanceRange does, so a plain store
    // into mEndZ would not be enough.
    end->setF32(10.0f);
    EXPECT_EQ(filter.mParam.mAttenuationEnable, 1u);
    end->setF32(0.0f);
    EXPECT_EQ(filter.mParam.mAttenuationEnable, 0u);
    // The end is 0.0 again at this point, so only the sign bit of the start can turn the flag on.
    start->setF32(-0.0f);
    EXPECT_EQ(filter.mParam.mAttenuationEnable, 1u);
    // The sign has to survive the round trip through the property, and == could not show that.
    EXPECT_TRUE(std::signbit(start->getF32()));

    // One property for three curves: a write goes to R, G and B alike, and a read returns the red
    // curve, as the change to mToneCurveR alone shows below.
    DvProperty* rgb = list.find(PropertyType::HermiteCurve, "ToneCurveRGB");
    ASSERT_NE(rgb, nullptr);
    EXPECT_TRUE(rgb->hasAttribute(PropertyAttribute::Transient));
    HermiteCurve curve = identityToneCurve();
    curve.val[1] = 0.25f;
    rgb->setHermiteCurve(curve);
    EXPECT_EQ(filter.mParam.mToneCurveR.val[1], 0.25f);
    EXPECT_EQ(filter.mParam.mToneCurveG.val[1], 0.25f);
    EXPECT_EQ(filter.mParam.mToneCurveB.val[1], 0.25f);
    filter.mParam.mToneCurveR.val[2] = 0.5f;
    EXPECT_EQ(rgb->getHermiteCurve().val[2], 0.5f);

    // The corrector's own list.
    DvPropertyList correctorList;
    filter.mCorrector[0].registerProperties(&correctorList);
    std::vector<std::string> names;
    // Follows the list from first() along mpNewer, so the comparison checks the order of the
    // properties as well as their names.
    for (DvProperty* p = correctorList.first(); p != nullptr; p = p->mpNewer)
        names.push_back(p->mName);
    EXPECT_EQ(names, (std::vector<std::string>{"mEnable", "mType", "mFactor", "mFactor2"}));
}

TEST(ColorCorrectFilter, DestructionReleasesTheToneMap) {
    // The game's form: the class allocator with an alignment.
    auto* filter = new (size_t{64}) uColorCorrectFilter;
    ASSERT_NE(filter, nullptr);
    // The number passed to new is the alignment, so the address must be a multiple of it.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(filter) % 64, 0u);
    nDraw::Texture* toneMap = filter->mParam.mpToneMap;
    ASSERT_NE(toneMap, nullptr);
    // The extra reference keeps the texture alive past the filter, so its count can still be read:
    // 2 before the delete and 1 after it.
    toneMap->tryAddRef();
    ASSERT_EQ(toneMap->refCount(), 2);
    delete filter;
    EXPECT_EQ(toneMap->refCount(), 1);
    // Gives back the reference the test took, which is the last one.
    toneMap->release();
}

TEST(ColorCorrectFilter, MoveComposesTheCorrectorObjects) {
    uColorCorrectFilter filter;
    // Slots 0 and 5 are used with untouched correctors between them, which must not alter the
    // result.
    filter.mCorrector[0].mParam.mType = static_cast<u32>(CorrectorType::Gain);
    filter.mCorrector[0].mParam.mFactor = {2.0f, 2.0f, 2.0f, 0.0f};
    filter.mCorrector[5].mParam.mType = static_cast<u32>(CorrectorType::Add);
    filter.mCorrector[5].mParam.mFactor = {0.1f, 0.1f, 0.1f, 0.0f};
    // The record's own correctors are not the filter's.
    filter.mParam.mCorrector[0].mType = static_cast<u32>(CorrectorType::Negative);
    // The offset of 0.1 below shows that slot 0 acts before slot 5; the other order would double
    // it to 0.2. A scale of -1 would mean the record's own corrector had been used.
    filter.move();
    EXPECT_NEAR(filter.mParam.mColorMatrix.m[1][1], 2.0f, 1e-6f); // 2 c + 0.1
    EXPECT_NEAR(filter.mParam.mColorMatrix.m[3][1], 0.1f, 1e-6f);
}

// ---- the draw ----

class ColorCorrectDraw : public FilterRecordingTest {
protected:
    ColorCorrectDraw() {
        // A tone-map row of the test's own, with a view to draw into.
        mFilter.mParam.releaseResources();
        mToneMap.mWidth = 1024;
        mToneMap.mHeight = 1;
        mToneMapView.mpTexture = &mToneMap;
        mToneMapView.mWidth = 1024;
        mToneMapView.mHeight = 1;
        // The texture takes a pointer to an array of views, so this one-entry member array has to
        // live as long as the texture uses it.
        mToneMapViews[0] = &mToneMapView;
        mToneMap.mpRenderTargetViews = mToneMapViews;
        mToneMap.mViewCount = 1;
        mFilter.mParam.mpToneMap = &mToneMap;
        mVolumeTexture.mTextureType = nDraw::Texture::kTypeVolume;
        mVolume.setTexture(&mVolumeTexture);
    }
    // Members are destroyed in reverse order, so mFilter goes last, after the textures it points
    // at. Its destructor releases the tone map, so the pointers must be cleared here while
    // everything still exists.
    ~ColorCorrectDraw() override {
        mFilter.mParam.mpToneMap = nullptr;
        mFilter.mParam.mpVolumeColorCorrect = nullptr;
        mToneMap.mpRenderTargetViews = nullptr;
        mToneMap.mViewCount = 0;
        mVolume.setTexture(nullptr);
    }
    // The eye at (x, 0, 0), looking down -z.
    void placeEye(f32 x) {
        Matrix44 view = identityMatrix();
        // The view matrix moves the world opposite to the eye, with the translation in row 3 as
        // for row vectors.
        view.m[3][0] = -x;
        const Matrix44 projection = identityMatrix();
        const s32 viewport[4] = {0, 0, kWidth, kHeight};
        d().setViewProjection(&view, &projection, viewport, 100.0f);
    }
    uintptr_t program(u32 entry) { return stateOf(entry); }
    // The quad of the correction: the last draw.
    u32 correctionKey() {
        const std::vector<u32> draws = drawKeys();
        // An ASSERT macro needs a function that returns void, so an empty list is reported with
        // EXPECT and key 0 is returned.
        EXPECT_FALSE(draws.empty());
        return draws.empty() ? 0 : draws.back();
    }

    uColorCorrectFilter mFilter;
    nDraw::Texture mToneMap;
    nDraw::RenderTargetView mToneMapView;
    nDraw::RenderTargetView* mToneMapViews[1] = {};
    nDraw::Texture mVolumeTexture;
    rTexture mVolume;
};

TEST_F(ColorCorrectDraw, TheNeutralCorrectionAndAMissingSceneRecordNothing) {
    // Three draws must record nothing: a neutral one without a scene, a changed gamma without a
    // scene, and a neutral one with the scene bound. Each condition is thus enough by itself.
    mFilter.draw(&d());
    mFilter.mParam.mGamma = {0.5f, 0.5f, 0.5f, 0.0f};
    mFilter.draw(&d()); // no scene bound
    EXPECT_EQ(keyCount(), 0u);
    bindScene();
    mFilter.mParam.mGamma = {1.0f, 1.0f, 1.0f, 0.0f};
    mFilter.move();
    mFilter.draw(&d());
    // A factor below 1 alone changes nothing either.
    drawColorCorrect(&d(), mFilter, mFilter.mParam, 0.5f);
    EXPECT_EQ(keyCount(), 0u);
}

TEST_F(ColorCorrectDraw, TheGamesGammaDrawsOnePlainPass) {
    bindScene();
    mFilter.mParam.mGamma = {0.5f, 0.5f, 0.5f, 0.0f};
    mFilter.move();
    mFilter.draw(&d());
    // Exactly two commands: the scene is copied first, because the correction reads the copy while
    // it draws.
    ASSERT_EQ(keyCount(), 2u);
    ASSERT_EQ(typeOf(0), DrawCommandType::CopyToTexture);
    ASSERT_EQ(typeOf(1), DrawCommandType::Draw);
    const auto& copy = command<DrawCopyRecord>(0);
    // The copy is chosen by the parity of the pass: 21 % 2 selects entry 1.
    EXPECT_EQ(copy.destination, &mPassCopy[21 % 2]);
    const s32 whole[4] = {0, 0, kWidth, kHeight};
    EXPECT_EQ(std::memcmp(copy.sourceRect, whole, sizeof whole), 0);
    EXPECT_EQ(copy.destinationX, 0);

    EXPECT_EQ(passOf(1), 21u);
    // The sort value is the filter's mPriority, as checked after construction.
    EXPECT_EQ(d().mpKeys[1].key & kDrawSortValueMask, 26000u);
    EXPECT_EQ(valueAt(1, 1195), program(1990));
    EXPECT_EQ(valueAt(1, 790), reinterpret_cast<uintptr_t>(&mPassCopy[21 % 2]));
    const f32* gamma = blockAt(1, 672);
    // The shader gets the exponent 1 / gamma, so 0.5 becomes 2.
    EXPECT_EQ(gamma[0], 2.0f);
    EXPECT_EQ(gamma[1], 2.0f);
    EXPECT_EQ(gamma[2], 2.0f);
    EXPECT_EQ(gamma[3], 100.0f + 672.0f); // the block's own w
    // The blend block 673 and the matrix block 671 stay at their defaults, because there is no
    // fade and the matrix is the identity.
    EXPECT_EQ(valueAt(1, 673), stateOf(673));
    EXPECT_EQ(valueAt(1, 671), stateOf(671));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(command<DrawPrimitiveRecord>(1).records.state->blend),
              stateOf(367));
    // The viewport over the scene's 1280 x 720 main target.
    const f32 corners[16] = {-1, 1, 0,    0, -1, -1, 0,    480.0f / 720.0f,
                             1,  1, 0.5f, 0, 1,  -1, 0.5f, 480.0f / 720.0f};
    // Each vertex is x, y, u, v. The texture coordinates stop at 0.5 and 480 / 720, as the
    // viewport covers only that part of the target.
    for (u32 i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(verticesOf(1)[i], corners[i]) << i;
    EXPECT_EQ(d().mStateDepth, 1u); // only the scene's tag is open
}

TEST_F(ColorCorrectDraw, AChangedCurveIsBakedInThreeLinesAndReadThroughTheToneMap) {
    bindScene();
    // Only the green curve changes, yet all three channels are baked.
    mFilter.mParam.mToneCurveG.val[1] = 0.75f;
    mFilter.draw(&d());
    // The clear, three lines, the scene copy and the correction make six commands.
    ASSERT_GE(keyCount(), 6u);
    EXPECT_EQ(typeOf(0), DrawCommandType::Clear);
    // Each channel's line is drawn with its own blend state, in the order R, G, B.
    const u32 blends[3] = {387, 388, 389};
    const HermiteCurve* curves[3] = {&mFilter.mParam.mToneCurveR, &mFilter.mParam.mToneCurveG,
                                     &mFilter.mParam.mToneCurveB};
    for (u32 channel = 0; channel < 3; ++channel) {
        const u32 key = 1 + channel;
        ASSERT_EQ(typeOf(key), DrawCommandType::Draw);
        const auto& line = command<DrawPrimitiveRecord>(key);
        EXPECT_EQ(line.vertexCount, 2u);
        // Twenty bytes are five floats per vertex, which is why the second vertex starts at v[5]
        // below.
        EXPECT_EQ(line.records.stream->strides[0], 20u);
        EXPECT_EQ(line.records.target->colour[0], &mToneMapView);
        EXPECT_EQ(line.records.target->viewport[2], 1024);
        EXPECT_EQ(shaderFlagsTopology(line.records.shader->flags), static_cast<u32>(DrawTopology::LineList));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(line.records.state->blend), stateOf(blends[channel]));
        EXPECT_EQ(valueAt(key, 1195), program(1996));
        // The lines go into pass 0, ahead of the correction in pass 21 that reads the row they
        // fill.
        EXPECT_EQ(passOf(key), 0u);
        EXPECT_EQ(d().mpKeys[key].key & kDrawSortValueMask, 1000u);
        const f32* keys = blockAt(key, 508);
        // Every curve key takes four floats in the block: position, value, a zero and a fourth
        // that is not checked.
        for (u32 k = 0; k < 8; ++k) {
            EXPECT_EQ(keys[4 * k], curves[channel]->pos[k]);
            EXPECT_EQ(keys[4 * k + 1], curves[channel]->val[k]);
            EXPECT_EQ(keys[4 * k + 2], 0.0f);
        }
        const f32* v = verticesOf(key);
        EXPECT_EQ(v[0], -1.0f);
        EXPECT_EQ(v[5], 1.0f); // the second vertex's x
        EXPECT_EQ(v[7], 1.0f); // and its u
        // The fifth float of a vertex carries a packed colour, so its bits are compared, not its
        // value.
        EXPECT_EQ(std::bit_cast<u32>(v[4]), 0x00FFFFFFu);
    }
    const u32 correction = correctionKey();
    // With a changed curve the correction uses program 1991 instead of 1990 and binds the tone map
    // at 909.
    EXPECT_EQ(valueAt(correction, 1195), program(1991));
    EXPECT_EQ(valueAt(correction, 909), reinterpret_cast<uintptr_t>(&mToneMap));
    EXPECT_EQ(passOf(correction), 21u);
    EXPECT_EQ(valueAt(correction, 672), stateOf(672)); // neutral gamma: its default
}

TEST_F(ColorCorrectDraw, AVolumeTextureWinsOverTheToneMap) {
    bindScene();
    mFilter.mParam.mToneCurveB.val[1] = 0.5f;
    mFilter.mParam.mpVolumeColorCorrect = &mVolume;
    for (u32 quality : {0u, 1u}) {
        mFilter.mParam.mVolumeInterpolateQuality = quality;
        // Keys pile up over both rounds of the loop, so this marks where the current draw begins.
        const u32 first = keyCount();
        mFilter.draw(&d());
        u32 lines = 0;
        // A two-vertex draw is a baked line. The type is tested first, so only draw commands are
        // read as draw records.
        for (u32 k = first; k < keyCount(); ++k)
            lines += typeOf(k) == DrawCommandType::Draw && command<DrawPrimitiveRecord>(k).vertexCount == 2;
        EXPECT_EQ(lines, 3u) << quality; // still baked
        const u32 correction = correctionKey();
        EXPECT_EQ(valueAt(correction, 1195), program(1995)) << quality; // gamma-correct reads
        EXPECT_EQ(valueAt(correction, 793), reinterpret_cast<uintptr_t>(&mVolumeTexture)) << quality;
        EXPECT_EQ(valueAt(correction, 909), stateOf(909)) << quality; // the tone map is not bound
        // Quality 0 leaves the default state in place; any other value selects state 1992.
        EXPECT_EQ(valueAt(correction, 1993), stateOf(quality != 0 ? 1992 : 1993)) << quality;
    }
}

TEST_F(ColorCorrectDraw, DistanceAttenuationWeightsGammaAndBlend) {
    // The eye's x is the distance. At 15 in a range of 10 to 20 the factor is 1 - 5 / 10 = 0.5,
    // which pulls gamma 0.5 halfway to 1, to 0.75, and the shader gets 1 / 0.75. From -0.0 to 20
    // the factor is 1 - 15 / 20 = 0.25, so gamma is 0.875.
    const struct {
        f32 eye, start, end;
        bool drawn;
        f32 exponent, blendW;
    } cases[] = {
        {15.0f, 10.0f, 20.0f, true, 1.0f / 0.75f, 0.5f},   // factor 0.5: gamma 0.75
        {5.0f, 10.0f, 20.0f, true, 2.0f, 1.0f},            // before the range: full, but blended
        {25.0f, 10.0f, 20.0f, false, 0.0f, 0.0f},          // beyond: gamma (1, 1, 1), nothing drawn
        {15.0f, 10.0f, 10.0f, false, 0.0f, 0.0f},          // an empty range beyond its start
        {15.0f, -0.0f, 20.0f, true, 1.0f / 0.875f, 0.25f}, // -0.0 turns the fade on: 0.25
    };
    bindScene();
    mFilter.mParam.mGamma = {0.5f, 0.5f, 0.5f, 0.0f};
    for (const auto& c : cases) {
        placeEye(c.eye);
        mFilter.mParam.setDistanceRange(c.start, c.end);
        const u32 first = keyCount();
        mFilter.draw(&d());
        if (!c.drawn) {
            EXPECT_EQ(keyCount(), first) << c.eye << " " << c.end;
            // Leaves before correctionKey, which would return the draw of an earlier case.
            continue;
        }
        ASSERT_GT(keyCount(), first) << c.eye;
        const u32 correction = correctionKey();
        EXPECT_NEAR(blockAt(correction, 672)[0], c.exponent, 1e-5f) << c.eye;
        const f32* blend = blockAt(correction, 673);
        EXPECT_EQ(blend[0], 1.0f);
        // The factor itself goes into the w of the blend block, which is written even when the
        // factor is 1.
        EXPECT_NEAR(blend[3], c.blendW, 1e-6f) << c.eye;
    }
}

TEST_F(ColorCorrectDraw, EdgeAndAngleFadesMultiplyTheFactor) {
    // The fade point sits 10 pixels left of the viewport.
    usePixelProjection();
    bindScene();
    ColorCorrectParam param;
    param.mGamma = {0.5f, 0.5f, 0.5f, 0.0f};
    // The point is 10 pixels outside an edge fade 20 pixels wide, halfway through it, so with a
    // minimum of 0 the weight is 0.5.
    param.mPos = {-10.0f, 240.0f, 0.0f, 0.0f};
    param.mAngleFade.mEdgeEnable = 1;
    param.mAngleFade.mEdgeWidth = 20.0f;
    param.mAngleFade.mEdgeMinimum = 0.0f;
    drawColorCorrect(&d(), mFilter, param, 1.0f);
    EXPECT_NEAR(blockAt(correctionKey(), 673)[3], 0.5f, 1e-5f);

    // The camera (at the origin) seen from the point lies along +x: 90 degrees off a z axis.
    param.mAngleFade.mEdgeEnable = 0;
    param.mAngleFade.mEnable = 1;
    param.mAngleFade.mAxis = {0.0f, 0.0f, 1.0f, 0.0f};
    param.mPos = {-10.0f, 0.0f, 0.0f, 0.0f};
    param.mAngleFade.mBeginAngle = 1.0f;
    param.mAngleFade.mEndAngle = 2.0f;
    param.mAngleFade.mMinimum = 0.2f;
    drawColorCorrect(&d(), mFilter, param, 1.0f);
    const f32 f = 1.0f - (1.5707964f - 1.0f); // (a - begin) / (end - begin) with a = pi / 2
    // f is about 0.429, and the minimum of 0.2 lifts the weight to about 0.543.
    EXPECT_NEAR(blockAt(correctionKey(), 673)[3], 0.2f + 0.8f * f, 1e-5f);
}

TEST_F(ColorCorrectDraw, AChangedMatrixIsWrittenWhole) {
    bindScene();
    mFilter.mCorrector[0].mParam.mType = static_cast<u32>(CorrectorType::Negative);
    // The corrector reaches the record's matrix only through move, so it has to run before the
    // draw.
    mFilter.move();
    mFilter.draw(&d());
    const u32 correction = correctionKey();
    EXPECT_EQ(valueAt(correction, 1195), program(1990));
    const f32* matrix = blockAt(correction, 671);
    EXPECT_EQ(std::memcmp(matrix, &mFilter.mParam.mColorMatrix, 16 * sizeof(f32)), 0);
    EXPECT_EQ(matrix[0], -1.0f);
    // Element 12 is m[3][0], the red offset: the sixteen floats are written row by row.
    EXPECT_EQ(matrix[12], 1.0f);
    EXPECT_EQ(valueAt(correction, 672), stateOf(672));
}

} // namespace
