// The motion-blur filter: its work targets by resolution, the source and velocity branches, the
// blur iterations with their weights, in place or between the reduced targets, and the composite.

#include "engine/app/unit/unit_manager.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/draw/draw_records.h"
#include "engine/scene/blur/motion_blur_filter.h"
#include "engine/scene/scene_classes.h"
#include "engine/scene/tests/blur_family_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// A unit system whose draw notes the pass and the frustum block the units would be culled with.
class MotionUnitsProbe : public sUnit {
public:
    // Stands in for the unit system without being passed to anything: the tests just declare it
    // before the filter draws, and it must stay alive until they have read its counters.
    MotionUnitsProbe() : sUnit(1, 64) {}
    void draw(cDraw* recorder) override {
        ++calls;
        // The pass number is in the low five bits of the pass word; higher bits would spoil the
        // comparison with 1.
        pass = recorder->mPassWord & 31u;
        const f32* planes = recorder->getFrustumPlanes();
        // The six planes are copied as values because the filter puts the old frustum block back
        // before draw() returns, so a pointer kept here would prove nothing.
        if (planes != nullptr)
            std::memcpy(frustum, planes, sizeof frustum);
    }
    u32 calls = 0, pass = 0;
    f32 frustum[24] = {};
};

class MotionBlurDraw : public BlurFamilyTest {
protected:
    // GoogleTest builds a fixture without arguments, hence the default; another screen size needs
    // a derived fixture, such as MotionBlurOddScreen.
    explicit MotionBlurDraw(Int2 screen = {1280, 720}) : BlurFamilyTest(screen) {
        registerSceneClasses();
        // The far-face check below depends on this projection, in which clip z equals world z.
        usePixelProjection();
    }

    // The records inside the branch named `name`.
    std::vector<const u8*> branch(const char* name) {
        // Branches with the same name are joined in key order, and a name that was not recorded
        // gives an empty list, so callers check the size before they index.
        std::vector<const u8*> out;
        for (u32 k = 0; k < keyCount(); ++k) {
            if (typeOf(k) != DrawCommandType::Branch)
                continue;
            const auto& b = command<DrawBranchRecord>(k);
            if (std::strcmp(b.tagName, name) != 0)
                continue;
            // A branch holds its own keys, which are resolved against the same command base as the
            // top-level ones.
            for (u32 i = 0; i < b.keyCount; ++i)
                out.push_back(drawKeyCommand(const_cast<u8*>(mSource.commandBase()), b.keys[i]));
        }
        return out;
    }
    // The type is decoded from the first word of a record, which makes it the test to run before
    // casting to a record struct.
    static DrawCommandType recordType(const u8* record) {
        return drawHeaderType(*reinterpret_cast<const u32*>(record));
    }
    // The cast is unchecked, so the record has to be a Draw.
    static const DrawShaderRecord* shaderOf(const u8* record) {
        return reinterpret_cast<const DrawPrimitiveRecord*>(record)->records.shader;
    }
    // Values are stored in the order of kListed, not by parameter number, so the position at which
    // `index` is found there is the position in values().
    static uintptr_t listedValue(const DrawShaderRecord* shader, u32 index) {
        for (u32 i = 0; i < std::size(FilterTestSource::kListed); ++i)
            if (FilterTestSource::kListed[i] == index)
                return shader->values()[i];
        // ADD_FAILURE marks the test as failed but lets it run on, so the 0 returned here may
        // cause further mismatches after the real one.
        ADD_FAILURE() << "parameter " << index << " is not listed";
        return 0;
    }
};

// prepareDraw() alone makes the targets, so no scene is bound and nothing is drawn.
TEST_F(MotionBlurDraw, WorkTargetsFollowTheResolutionSettings) {
    struct Case {
        s32 resolution, velocityResolution;
        u32 tempWidth, tempHeight;
        bool blurTemp;
        u32 velocityWidth, velocityHeight;
        bool velocityDepth;
    };
    // Sizes are cut to whole pixels: resolution 2 is two thirds, 1280 * 2 / 3 = 853.3, kept as
    // 853, and velocity resolution 2 is one third, 426.7, kept as 426. Resolution 5 keeps the full
    // size and yet asks for the second blur target, so that target cannot be inferred from the
    // size.
    const Case cases[] = {
        {0, 0, 1280, 720, false, 1280, 720, false}, {3, 0, 640, 360, true, 1280, 720, false},
        {5, 0, 1280, 720, true, 1280, 720, false},  {1, 2, 960, 540, true, 426, 240, true},
        {2, 3, 853, 480, true, 320, 180, true},
    };
    for (const Case& c : cases) {
        uMotionBlurFilter filter;
        filter.prepareDraw(); // the defaults' targets first, so every case is a change
        filter.mResolution = c.resolution;
        filter.mVelocityResolution = c.velocityResolution;
        filter.prepareDraw();
        // The trace packs both settings into one number: resolution 1 with velocity resolution 2
        // shows as 12.
        SCOPED_TRACE(c.resolution * 10 + c.velocityResolution);
        ASSERT_NE(filter.mpTempTexture, nullptr);
        EXPECT_EQ(filter.mpTempTexture->getWidth(), c.tempWidth);
        EXPECT_EQ(filter.mpTempTexture->getHeight(), c.tempHeight);
        EXPECT_EQ(filter.mpTempTexture->getFormat(), 40u);
        EXPECT_EQ(filter.mpBlurTempTexture != nullptr, c.blurTemp);
        if (filter.mpBlurTempTexture != nullptr) {
            EXPECT_EQ(filter.mpBlurTempTexture->getWidth(), c.tempWidth);
            EXPECT_EQ(filter.mpBlurTempTexture->getHeight(), c.tempHeight);
        }
        ASSERT_NE(filter.mpVelocityMap, nullptr);
        EXPECT_EQ(filter.mpVelocityMap->getWidth(), c.velocityWidth);
        EXPECT_EQ(filter.mpVelocityMap->getHeight(), c.velocityHeight);
        EXPECT_EQ(filter.mpVelocityMap->getFormat(), 39u) << "the device blends no A2B10G10R10";
        // The full-size velocity rows expect no depth target of their own; the two reduced rows
        // expect one of matching width.
        EXPECT_EQ(filter.mpVelocityDepth != nullptr, c.velocityDepth);
        if (filter.mpVelocityDepth != nullptr) {
            EXPECT_EQ(filter.mpVelocityDepth->getWidth(), c.velocityWidth);
            EXPECT_EQ(filter.mpVelocityDepth->getFormat(), 15u);
        }
    }
}

TEST_F(MotionBlurDraw, FormatsFollowTheDeviceAndThePrimaryScene) {
    sRender& render = *mDevice.render;
    mPassCopy[21 % 2].mFormat = 6;
    render.mpPrimaryScene = &mScene;
    // The velocity format follows the blendable mask: 0x4 gives 6 and 0x2 gives 39. The work
    // format is 40 in the row with mode 0 and gamma-correct reads, and 39 in the other two.
    const struct {
        u32 blendable;
        u32 hdrMode;
        bool gammaCorrect;
        u32 velocityFormat, tempFormat;
    } cases[] = {{0x4, 0, true, 6, 40}, {0x2, 2, true, 39, 39}, {0x4, 1, false, 6, 39}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hdrMode);
        render.mBlendTargetFormats = c.blendable;
        render.mGammaCorrectRead = c.gammaCorrect;
        mScene.mColorType = c.hdrMode;
        // A new filter for each row, because targets are kept until a setting of the filter
        // changes and the rows change only the device and the scene.
        uMotionBlurFilter filter;
        filter.prepareDraw();
        ASSERT_NE(filter.mpVelocityMap, nullptr);
        EXPECT_EQ(filter.mpVelocityMap->getFormat(), c.velocityFormat);
        ASSERT_NE(filter.mpTempTexture, nullptr);
        EXPECT_EQ(filter.mpTempTexture->getFormat(), c.tempFormat);
    }
    // The render is reached through the device, so its pointer to the fixture's scene is cleared
    // and the changed settings are put back before the test ends.
    render.mpPrimaryScene = nullptr;
    render.mBlendTargetFormats = 0;
    render.mGammaCorrectRead = true;
    mScene.mColorType = 0;
}

TEST_F(MotionBlurDraw, TargetsAreMadeOnceUntilASettingChanges) {
    uMotionBlurFilter filter;
    EXPECT_EQ(filter.mpTempTexture, nullptr);
    filter.prepareDraw();
    nDraw::Texture* temp = filter.mpTempTexture;
    nDraw::Texture* velocity = filter.mpVelocityMap;
    ASSERT_NE(temp, nullptr);
    filter.prepareDraw();
    // Equal addresses show that the second prepareDraw() kept the textures.
    EXPECT_EQ(filter.mpTempTexture, temp);
    EXPECT_EQ(filter.mpVelocityMap, velocity);
    // Only the work resolution changes, so the velocity map has to keep its full width.
    filter.mResolution = 3;
    filter.prepareDraw();
    // The width is compared instead of the address, since a new texture may land where the
    // released one was.
    EXPECT_EQ(filter.mpTempTexture->getWidth(), 640u) << "released and made again at half size";
    EXPECT_EQ(filter.mpVelocityMap->getWidth(), 1280u);
    EXPECT_EQ(filter.mpVelocityDepth, nullptr);
}

TEST_F(MotionBlurDraw, PropertiesAndDefaults) {
    uMotionBlurFilter filter;
    EXPECT_EQ(filter.mPass, 5);
    EXPECT_EQ(filter.mPriority, 2u);
    DvPropertyList list;
    filter.registerProperties(&list);
    // The defaults are read through the property list, so a row fails both when the property is
    // not registered and when it leads to another value.
    const struct {
        const char* name;
        f32 value;
    } floats[] = {{"mDepthLimit", 3000.0f}, {"mFBLimit", 0.05f}, {"mFBScale", 0.5f},
                  {"mFBDepthBias", 20.0f},  {"mOBLimit", 0.1f},  {"mSBScale", 0.5f},
                  {"mSBDepthBias", 20.0f}};
    for (const auto& f : floats) {
        DvProperty* p = list.findByName(f.name);
        ASSERT_NE(p, nullptr) << f.name;
        EXPECT_FLOAT_EQ(p->getF32(), f.value) << f.name;
    }
    // For these names only the registration is checked, not a default.
    for (const char* name :
         {"mStretchBlur", "mCameraBlur", "mMedianBlur", "mFeedbackNum", "mSampleLevel", "mResolution",
          "mVelocityResolution", "mpVelocityMap", "mpTempTexture", "mpBlurTempTexture"})
        EXPECT_NE(list.findByName(name), nullptr) << name;
}

TEST_F(MotionBlurDraw, FeedbackIterationsBlurInPlaceWithFallingWeights) {
    // Iteration j has a share in proportion to 1 / (j + 1), scaled so that the shares add up to 1.
    // For feedback 2 the parts 1, 1/2 and 1/3 sum to 11/6, which gives 6/11, 3/11 and 2/11; times
    // 0.25 the weights still total 0.25, so more iterations do not make the blur stronger.
    const struct {
        u32 feedback;
        std::vector<f32> weights;
    } cases[] = {{0, {0.25f}}, {2, {0.25f * 6 / 11, 0.25f * 3 / 11, 0.25f * 2 / 11}}};
    bindScene();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.feedback);
        // Keys of the previous case stay in the source, so counting starts at the present end.
        const u32 first = keyCount();
        uMotionBlurFilter filter;
        filter.mFeedbackNum = c.feedback;
        filter.prepareDraw();
        filter.draw(&d());
        std::vector<u32> draws, copies;
        // Just the top-level keys are walked. The source and velocity draws are inside their
        // branches and so do not count as blur iterations.
        for (u32 k = first; k < keyCount(); ++k) {
            if (typeOf(k) == DrawCommandType::Draw)
                draws.push_back(k);
            if (typeOf(k) == DrawCommandType::CopyToTexture)
                copies.push_back(k);
        }
        // A feedback of n means n + 1 blur draws, so 0 still blurs once.
        ASSERT_EQ(draws.size(), c.weights.size());
        for (u32 j = 0; j < draws.size(); ++j) {
            // The weight is the fourth float of the block bound to parameter 585; the next line
            // holds the filter's own weight function to the same numbers.
            EXPECT_FLOAT_EQ(blockAt(draws[j], 585)[3], c.weights[j]) << j;
            EXPECT_FLOAT_EQ(motionBlurWeight(j, c.feedback), c.weights[j]);
            EXPECT_EQ(targetOf(draws[j]), &mSceneColourView) << "in place, into pass 21's picture";
            // Every iteration samples the temp texture and not the picture it is writing to, which
            // is why the copies checked below are needed.
            EXPECT_EQ(valueAt(draws[j], 790), textureValue(filter.mpTempTexture));
            EXPECT_EQ(valueAt(draws[j], 811), textureValue(filter.mpVelocityMap));
            EXPECT_EQ(valueAt(draws[j], 1195), mSource.defaultOf(1590));
            EXPECT_EQ(valueAt(draws[j], 1598), mSource.defaultOf(1598));
            EXPECT_EQ(passOf(draws[j]), 21u);
        }
        // The picture is copied to the pass's copy texture first, then before every later pass.
        ASSERT_EQ(copies.size(), c.feedback + 1);
        EXPECT_EQ(command<DrawCopyRecord>(copies[0]).destination, mScene.getPassResult(21));
        // The first iteration finds the temp texture filled by the source branch. Each later one
        // needs the blurred picture so far, so feedback 2 makes two of these copies.
        for (u32 i = 1; i < copies.size(); ++i)
            EXPECT_EQ(command<DrawCopyRecord>(copies[i]).destination, filter.mpTempTexture);
    }
}

TEST_F(MotionBlurDraw, ReducedResolutionPingPongsAndComposites) {
    bindScene();
    uMotionBlurFilter filter;
    // Resolution 2 gives work targets of 853 x 480, too small to blur in place, so the result has
    // to be brought back by a composite.
    filter.mResolution = 2;
    filter.mFeedbackNum = 1;
    filter.mMedianBlur = true;
    filter.mSampleLevel = 2;
    filter.prepareDraw();
    filter.draw(&d());
    const std::vector<u32> draws = drawKeys();
    // Two iterations for a feedback of 1, then the composite.
    ASSERT_EQ(draws.size(), 3u);
    // The two targets swap roles on each iteration: the first reads the temp texture and writes
    // the blur temp, the second goes the other way, so no draw samples its own target.
    EXPECT_EQ(targetOf(draws[0]), viewOf(filter.mpBlurTempTexture));
    EXPECT_EQ(valueAt(draws[0], 790), textureValue(filter.mpTempTexture));
    EXPECT_EQ(targetOf(draws[1]), viewOf(filter.mpTempTexture));
    EXPECT_EQ(valueAt(draws[1], 790), textureValue(filter.mpBlurTempTexture));
    for (u32 j = 0; j < 2; ++j) {
        EXPECT_EQ(valueAt(draws[j], 1195), mSource.defaultOf(1593));
        EXPECT_EQ(valueAt(draws[j], 1598), mSource.defaultOf(1599));
    }
    // The composite over pass 21's picture reads the target written last.
    EXPECT_EQ(targetOf(draws[2]), &mSceneColourView);
    EXPECT_EQ(valueAt(draws[2], 790), textureValue(filter.mpTempTexture));
    EXPECT_EQ(valueAt(draws[2], 1195), mSource.defaultOf(1594));
    EXPECT_EQ(blendOf(draws[2]), stateOf(400));
    // The source copy clears the bands around its rectangle on the reduced target.
    u32 clears = 0;
    // The 640 x 480 viewport on the 1280 x 720 screen covers 640 * 853 / 1280 = 426 by 480 * 480 /
    // 720 = 320 of the target. The band below therefore starts at 320 and the one on the right at
    // 426.
    for (const u8* r : branch("MotionBlurSource")) {
        if (recordType(r) != DrawCommandType::Clear)
            continue;
        const s32* band = reinterpret_cast<const DrawClearRecord*>(r)->quad->records.target->viewport;
        EXPECT_TRUE((band[1] == 320 && band[3] == 480) || (band[0] == 426 && band[2] == 853))
            << band[0] << " " << band[1] << " " << band[2] << " " << band[3];
        ++clears;
    }
    EXPECT_EQ(clears, 2u);
    // The reduced passes cover the viewport scaled to the 853 x 480 targets.
    const f32* quad = verticesOf(draws[0]);
    // A vertex is four floats. The third of vertex 2 and the fourth of vertex 1 give the far edges
    // of the covered part as fractions of the target, about 0.499 and 0.667, so the blur does not
    // sample the cleared bands as picture.
    EXPECT_FLOAT_EQ(quad[2 * 4 + 2], 426.0f / 853.0f);
    EXPECT_FLOAT_EQ(quad[1 * 4 + 3], 320.0f / 480.0f);
}

TEST_F(MotionBlurDraw, SourceAndVelocityBranchesAndTheReprojection) {
    MotionUnitsProbe units;
    bindScene();
    uMotionBlurFilter filter;
    filter.mDepthLimit = 1000.0f;
    filter.prepareDraw();
    // Read before the draw, to be compared afterwards: the filter swaps this parameter while the
    // units draw.
    const uintptr_t frustum = d().param(348).value;
    filter.draw(&d());
    const std::vector<const u8*> source = branch("MotionBlurSource");
    ASSERT_FALSE(source.empty());
    const u8* sourceDraw = nullptr;
    for (const u8* r : source)
        if (recordType(r) == DrawCommandType::Draw)
            sourceDraw = r;
    ASSERT_NE(sourceDraw, nullptr);
    // The bands of the 1280 x 720 "Temp" around the copy's (0, 0, 640, 480) are cleared first.
    std::vector<const DrawTargetRecord*> bands;
    for (const u8* r : source)
        if (recordType(r) == DrawCommandType::Clear)
            bands.push_back(reinterpret_cast<const DrawClearRecord*>(r)->quad->records.target);
    ASSERT_EQ(bands.size(), 2u);
    // Viewports are stored as left, top, right and bottom edges, not as sizes. The strip below the
    // copy is 1280 wide and the one to its right 720 high, so they overlap in the corner.
    const s32 expectedBands[2][4] = {{0, 480, 1280, 720}, {640, 0, 1280, 720}};
    for (u32 b = 0; b < 2; ++b)
        for (u32 e = 0; e < 4; ++e)
            EXPECT_EQ(bands[b]->viewport[e], expectedBands[b][e]) << b << " " << e;
    EXPECT_EQ(recordType(source[0]), DrawCommandType::Clear);
    const auto* copyTarget = reinterpret_cast<const DrawPrimitiveRecord*>(sourceDraw)->records.target;
    EXPECT_EQ(copyTarget->viewport[2], 640);
    EXPECT_EQ(copyTarget->viewport[3], 480);
    EXPECT_EQ(listedValue(shaderOf(sourceDraw), 1195), mSource.defaultOf(1589));
    // The source shader reads the picture from the pass's copy texture, the one the first
    // CopyToTexture fills.
    EXPECT_EQ(listedValue(shaderOf(sourceDraw), 790), textureValue(mScene.getPassResult(21)));
    const f32* row = blockAddress(listedValue(shaderOf(sourceDraw), 585));
    // With the depth limit set to 1000 above, 0.001 is its reciprocal.
    EXPECT_FLOAT_EQ(row[0], 0.001f);
    EXPECT_FLOAT_EQ(row[1], 0.02f);
    EXPECT_FLOAT_EQ(row[2], 0.05f);
    EXPECT_FLOAT_EQ(row[3], 0.5f);

    const std::vector<const u8*> velocity = branch("Velocity");
    ASSERT_EQ(velocity.size(), 1u) << "the camera pass; the probe records nothing";
    const DrawShaderRecord* v = shaderOf(velocity[0]);
    // The technique is in the upper sixteen bits of the word.
    EXPECT_EQ(v->techniqueWord >> 16, 1u);
    EXPECT_EQ(listedValue(v, 1195), mSource.defaultOf(1588));
    const f32* block = blockAddress(listedValue(v, 585));
    EXPECT_FLOAT_EQ(block[3], 2.0f) << "four times mFBScale";
    // The previous view is the test source's default block (347's words all 447), not a matrix the
    // camera wrote: the reprojection is the inverse view-projection times it.
    Matrix44 previous;
    for (f32& w : previous.m[0])
        w = 447.0f;
    for (u32 i = 1; i < 4; ++i)
        std::memcpy(previous.m[i], previous.m[0], sizeof previous.m[0]);
    // Vectors are rows here, so the matrix applied first stands on the left: from clip space back
    // to the world, then into the previous view.
    const Matrix44 expected = multiply(*d().getInverseViewProjectionMatrix(), previous);
    // The matrix follows the block's first row of four floats, so it fills floats 4 to 19.
    for (u32 i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(block[4 + i], (&expected.m[0][0])[i]) << i;
    EXPECT_EQ(units.calls, 1u);
    EXPECT_EQ(units.pass, 1u);
    EXPECT_EQ(d().param(348).value, frustum) << "the frustum block is put back";
    // The units were culled with the view cut at the depth limit: with the pixel projection
    // (clip z = world z, P22 1, P32 0) the far face moves from z 1 to z -1000.
    bool farFace = false;
    for (u32 i = 0; i < 6; ++i) {
        const f32* plane = units.frustum + 4 * i;
        // The absolute values accept a plane facing either way. The distance gets a wider
        // tolerance than the normal because it is a thousand times larger.
        if (std::fabs(std::fabs(plane[2]) - 1.0f) < 1e-5f && std::fabs(std::fabs(plane[3]) - 1000.0f) < 1e-2f)
            farFace = true;
        // A plane at z 1 satisfies normal z * 1 + d = 0, so its two terms would cancel; the moved
        // far face gives a sum near 1000 in size instead.
        if (std::fabs(plane[2]) > 0.5f) {
            EXPECT_GT(std::fabs(plane[2] + plane[3]), 0.5f) << "no face left at z 1: " << i;
        }
    }
    EXPECT_TRUE(farFace);
}

TEST_F(MotionBlurDraw, CameraBlurReprojectsOntoItselfAndNoStretchDrawsNoUnits) {
    MotionUnitsProbe units;
    bindScene();
    uMotionBlurFilter filter;
    // Camera blur puts the current view in place of the previous one. The inverse view-projection
    // times the view-projection is the identity, whereas the source's 447 block would show up at
    // once if it were still used.
    filter.mCameraBlur = true;
    filter.mStretchBlur = false;
    filter.prepareDraw();
    const uintptr_t previous = d().param(347).value;
    filter.draw(&d());
    const std::vector<const u8*> velocity = branch("Velocity");
    ASSERT_EQ(velocity.size(), 1u);
    const f32* block = blockAddress(listedValue(shaderOf(velocity[0]), 585));
    const Matrix44 identity = identityMatrix();
    // An absolute tolerance, since the zeros of the identity come out of the product as tiny
    // rounding errors, which a comparison in float steps would reject.
    for (u32 i = 0; i < 16; ++i)
        EXPECT_NEAR(block[4 + i], (&identity.m[0][0])[i], 1e-5f) << i;
    EXPECT_EQ(units.calls, 0u);
    EXPECT_EQ(d().param(347).value, previous) << "the previous view is put back";
}

// Each draw lacks a single requirement while the others are met: first the scene, then the
// targets, the depth buffer and the pass result. None may record a key.
TEST_F(MotionBlurDraw, NothingWithoutTheSceneInputsOrTargets) {
    uMotionBlurFilter filter;
    filter.prepareDraw();
    filter.draw(&d());
    EXPECT_EQ(keyCount(), 0u) << "no scene";
    bindScene();
    // Counted after bindScene(), so that whatever binding records is not blamed on the filter.
    const u32 before = keyCount();
    uMotionBlurFilter unprepared;
    unprepared.draw(&d());
    mScene.mpDepthStencil = nullptr;
    filter.draw(&d());
    // Put back before the next input is removed; otherwise the last draw could stop for the wrong
    // reason.
    mScene.mpDepthStencil = &mDepth;
    mScene.mpPassResult[6] = nullptr;
    filter.draw(&d());
    mScene.mpPassResult[6] = &mPassCopy[0];
    EXPECT_EQ(keyCount(), before);
}

class MotionBlurOddScreen : public MotionBlurDraw {
protected:
    MotionBlurOddScreen() : MotionBlurDraw({1280, 719}) {}
};

TEST_F(MotionBlurOddScreen, ABottomEdgeOnePixelShortIsMovedToTheViewport) {
    bindScene();
    // Set after bindScene(), which leaves the smaller 640 x 480 viewport that the other tests rely
    // on.
    d().setViewport(0, 0, 1280, 720);
    uMotionBlurFilter filter;
    filter.prepareDraw();
    ASSERT_EQ(filter.mpTempTexture->getHeight(), 719u);
    filter.draw(&d());
    const std::vector<const u8*> source = branch("MotionBlurSource");
    // The copy is the last record of its branch, after any band clears.
    const u8* draw = source.back();
    ASSERT_EQ(recordType(draw), DrawCommandType::Draw);
    const auto* target = reinterpret_cast<const DrawPrimitiveRecord*>(draw)->records.target;
    // The target has 719 rows, so the edge taken from it would be 719; the viewport's 720 has to
    // win.
    EXPECT_EQ(target->viewport[3], 720);
    EXPECT_EQ(target->viewport[2], 1280);
}

} // namespace
