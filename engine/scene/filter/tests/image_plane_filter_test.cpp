/*
 * Checks how the image plane filter turns its settings into a texture transform and how it records
 * that transform in a draw. The first test maps single points through the matrix. The
 * ImagePlaneDraw tests give the filter a texture, draw into a recording context and inspect the
 * resulting quad, its state and the optional copy of the destination. Whether a scene is bound
 * matters, because without one no destination copy is recorded. The last test follows the
 * reference count of the texture the filter holds.
 */
#include "engine/scene/filter/image_plane_filter.h"

#include "engine/app/tests/resource_test_support.h"
#include "engine/core/math/vector_math.h"
#include "engine/render/device/texture_resource.h"
#include "engine/scene/tests/filter_test_support.h"

#include <gtest/gtest.h>

namespace {

// (u, v, 0, 1) times the transform.
Float2 transformed(const Matrix44& m, f32 u, f32 v) {
    // The point is a row vector, so the translation sits in row 3. The third row is left out
    // because the third component of the input is 0.
    return {u * m.m[0][0] + v * m.m[1][0] + m.m[3][0], u * m.m[0][1] + v * m.m[1][1] + m.m[3][1]};
}

TEST(ImagePlaneTransform, MovesScalesAndTurnsAroundTheCentre) {
    // The matrix maps screen coordinates back to the texture, so it works inversely: moving the
    // picture right by 0.1 lowers u from 0.4 to 0.3. The angle is in degrees. A scale of 0 must
    // not lead to a division by zero.
    const struct {
        const char* what;
        Float2 pos, scale;
        f32 angle;
        u32 width, height;
        Float2 in, out;
    } cases[] = {
        {"defaults", {0, 0}, {1, 1}, 0, 512, 256, {0.3f, 0.8f}, {0.3f, 0.8f}},
        // Twice as wide, centred: u' = u / 2 + 1/4.
        {"scale x 2", {0, 0}, {2, 1}, 0, 512, 256, {1.0f, 0.5f}, {0.75f, 0.5f}},
        {"angle 90 maps (u, v) to (1 - v, u)", {0, 0}, {1, 1}, 90, 256, 256, {0.2f, 0.7f}, {0.3f, 0.2f}},
        {"angle 90 corner", {0, 0}, {1, 1}, 90, 256, 256, {0.0f, 0.0f}, {1.0f, 0.0f}},
        // mPos is in width units: 0.1 of a 512-wide texture is 0.2 of its height.
        {"pos y 0.1", {0, 0.1f}, {1, 1}, 0, 512, 256, {0.4f, 0.5f}, {0.4f, 0.3f}},
        {"pos x 0.1", {0.1f, 0}, {1, 1}, 0, 512, 256, {0.4f, 0.5f}, {0.3f, 0.5f}},
        // A collapsed axis shows one column: every u becomes the centre.
        {"scale x 0", {0, 0}, {0, 1}, 0, 512, 256, {0.9f, 0.25f}, {0.5f, 0.25f}},
    };
    for (const auto& c : cases) {
        uImagePlaneFilter filter;
        filter.mPos = c.pos;
        filter.mScale = c.scale;
        filter.mAngle = c.angle;
        const Matrix44 m = filter.textureTransform(c.width, c.height);
        const Float2 out = transformed(m, c.in.x, c.in.y);
        EXPECT_NEAR(out.x, c.out.x, 1e-6f) << c.what;
        EXPECT_NEAR(out.y, c.out.y, 1e-6f) << c.what;
        // The third row and column are zero, the last element 1.
        for (u32 i = 0; i < 4; ++i) {
            EXPECT_EQ(m.m[2][i], 0.0f) << c.what;
            EXPECT_EQ(m.m[i][2], 0.0f) << c.what;
        }
        EXPECT_EQ(m.m[3][3], 1.0f) << c.what;
    }
    // One mapped point cannot tell a wrong scale from a wrong offset that cancels it, so the
    // elements are read one by one. Around the centre, 0.5 * 0.5 + 0.25 gives 0.5 again.
    uImagePlaneFilter wide;
    wide.mScale = {2.0f, 1.0f};
    const Matrix44 m = wide.textureTransform(512, 256);
    EXPECT_NEAR(m.m[0][0], 0.5f, 1e-6f);
    EXPECT_NEAR(m.m[1][0], 0.0f, 1e-6f);
    EXPECT_EQ(m.m[2][0], 0.0f);
    EXPECT_NEAR(m.m[3][0], 0.25f, 1e-6f);
}

class ImagePlaneDraw : public FilterRecordingTest {
protected:
    ImagePlaneDraw() {
        mPicture.mWidth = 512;
        mPicture.mHeight = 256;
        mPicture.mTextureType = nDraw::Texture::kType2D;
        mResource.setTexture(&mPicture);
        mFilter.mPriority = 5000;
        mFilter.setTexture(&mResource);
    }
    // The links are cut while the filter, the resource and the picture all still exist. The
    // picture is a plain member, so the resource must not hold it when it is destroyed itself.
    ~ImagePlaneDraw() override {
        mFilter.setTexture(nullptr);
        mResource.setTexture(nullptr); // the test's own texture
    }

    // The draw's keys from `first` on: a copy (when there is one), then the quad.
    struct Recorded {
        // A key index is never negative, so -1 stands for a command that was not recorded.
        s32 copy = -1;
        s32 quad = -1;
    };
    // Callers pass keyCount() as the argument, which is evaluated before the draw inside runs, so
    // it marks the first new key. Of several draws the first one counts as the quad.
    Recorded drawFrom(u32 first) {
        mFilter.draw(&d());
        Recorded r;
        for (u32 k = first; k < keyCount(); ++k) {
            if (typeOf(k) == DrawCommandType::CopyToTexture)
                r.copy = static_cast<s32>(k);
            else if (typeOf(k) == DrawCommandType::Draw && r.quad < 0)
                r.quad = static_cast<s32>(k);
        }
        return r;
    }
    u32 techniquePassOf(u32 key) {
        // The upper 16 bits of the technique word hold the pass.
        return command<DrawPrimitiveRecord>(key).records.shader->techniqueWord >> 16;
    }

    nDraw::Texture mPicture;
    rTexture mResource;
    uImagePlaneFilter mFilter;
};

TEST_F(ImagePlaneDraw, BlendTypesChooseTheirBlendStateOrColourOperation) {
    bindScene();
    // Indexed by blend type. Entry 0 is the opaque state, which the shader types and the types out
    // of range use as well.
    const u32 blends[7] = {367, 400, 399, 404, 375, 411, 412};
    // The loop goes one step past the valid range at both ends: -1 and 17 must behave like type 0.
    for (s32 type = -1; type <= 17; ++type) {
        mFilter.mBlendType = type;
        const u32 first = keyCount();
        const Recorded r = drawFrom(first);
        ASSERT_GE(r.quad, 0) << type;
        const u32 quad = static_cast<u32>(r.quad);
        const bool shader = type >= 7 && type <= 16;
        const u32 blend = type >= 1 && type <= 6 ? blends[type] : 367;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(command<DrawPrimitiveRecord>(quad).records.state->blend),
                  stateOf(blend))
            << type;
        EXPECT_EQ(command<DrawPrimitiveRecord>(quad).records.state->blendFactor, 0x00FFFFFFu) << type;
        // Types 7 to 16 map to ten consecutive operations, 2030 to 2039, so type 9 gives 2032. All
        // other types keep the default, 2029.
        const u32 op = shader ? 2030 + static_cast<u32>(type - 7) : 2029;
        EXPECT_EQ(valueAt(quad, 2029), stateOf(op)) << type;
        if (shader) {
            EXPECT_EQ(d().param(2029).tag, kImageColorOpTags[type - 7]) << type;
        }
        EXPECT_EQ(passOf(quad), 21u) << type;
        EXPECT_EQ(d().mpKeys[quad].key & kDrawSortValueMask, 5000u) << type;
        if (shader) {
            // The destination is copied and read back through 811.
            ASSERT_GE(r.copy, 0) << type;
            // The copies are chosen by the parity of the pass: 21 % 2 = 1 selects the second one.
            EXPECT_EQ(command<DrawCopyRecord>(static_cast<u32>(r.copy)).destination, &mPassCopy[21 % 2])
                << type;
            EXPECT_EQ(valueAt(quad, 811), reinterpret_cast<uintptr_t>(&mPassCopy[21 % 2])) << type;
            EXPECT_EQ(techniquePassOf(quad), 2u) << type;
            EXPECT_EQ(valueAt(quad, 507), stateOf(360)) << type;
        } else {
            EXPECT_LT(r.copy, 0) << type;
            EXPECT_EQ(techniquePassOf(quad), 0u) << type;
            EXPECT_EQ(valueAt(quad, 507), stateOf(356)) << type;
        }
        EXPECT_EQ(valueAt(quad, 790), reinterpret_cast<uintptr_t>(&mPicture)) << type;
        EXPECT_EQ(d().param(1193).value, stateOf(1193)) << type;
    }
}

TEST_F(ImagePlaneDraw, InPassElevenEveryBlendTypeDrawsOpaqueWithTheDefaultImageShader) {
    bindScene();
    mFilter.mPass = 1; // draw pass 11
    // Includes the shader types 7 to 16, which would need a destination copy in pass 21. Here they
    // must fall back to the opaque draw with neither copy nor special operation.
    for (s32 type = 0; type <= 17; ++type) {
        mFilter.mBlendType = type;
        const Recorded r = drawFrom(keyCount());
        ASSERT_GE(r.quad, 0) << type;
        const u32 quad = static_cast<u32>(r.quad);
        EXPECT_EQ(passOf(quad), 11u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(command<DrawPrimitiveRecord>(quad).records.state->blend),
                  stateOf(367))
            << type;
        EXPECT_EQ(valueAt(quad, 2029), stateOf(2029)) << type;
        EXPECT_LT(r.copy, 0) << type;
        EXPECT_EQ(techniquePassOf(quad), 0u) << type;
    }
}

// bindScene is not called, so there is no pass picture to copy. The operation is still selected,
// but slot 811 stays empty.
TEST_F(ImagePlaneDraw, ShaderBlendsWithoutASceneDrawWithoutTheDestinationCopy) {
    mFilter.mBlendType = 9;
    const Recorded r = drawFrom(0);
    ASSERT_GE(r.quad, 0);
    EXPECT_LT(r.copy, 0);
    EXPECT_EQ(valueAt(static_cast<u32>(r.quad), 811), 0u);
    EXPECT_EQ(valueAt(static_cast<u32>(r.quad), 2029), stateOf(2032));
}

TEST_F(ImagePlaneDraw, ConstantsHoldTheColourAndTheTransformAndTheQuadCoversTheViewport) {
    mFilter.mColor = {0.5f, 0.25f, 1.0f, 0.75f};
    mFilter.mScale = {2.0f, 1.0f};
    const Recorded r = drawFrom(0);
    ASSERT_GE(r.quad, 0);
    const u32 quad = static_cast<u32>(r.quad);
    // The block starts with the four colour components. The sixteen matrix elements follow from
    // index 4.
    const f32* block = blockAt(quad, 678);
    const f32 colour[4] = {0.5f, 0.25f, 1.0f, 0.75f};
    for (u32 i = 0; i < 4; ++i)
        EXPECT_EQ(block[i], colour[i]) << i;
    // M row by row: (0.5, 0, 0, 0), (0, 1, 0, 0), (0, 0, 0, 0), (0.25, 0, 0, 1).
    const f32 rows[16] = {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0.25f, 0, 0, 1};
    for (u32 i = 0; i < 16; ++i)
        EXPECT_NEAR(block[4 + i], rows[i], 1e-6f) << i;
    const f32 corners[16] = {-1, 1, 0, 0, -1, -1, 0, 1, 1, 1, 1, 0, 1, -1, 1, 1};
    for (u32 i = 0; i < 16; ++i)
        EXPECT_EQ(verticesOf(quad)[i], corners[i]) << i;
    // Filter state: depth 418 with reference 0, rasterizer 427, alpha test off.
    const auto& records = command<DrawPrimitiveRecord>(quad).records;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(records.state->depthStencil), stateOf(418));
    EXPECT_EQ(records.state->stencil & kStencilReferenceMask, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(records.state->rasterizer), stateOf(427));
    EXPECT_EQ(records.shader->flags & DrawShaderFlag::kAlphaTest, 0u);
    EXPECT_EQ(shaderFlagsCompare(records.shader->flags), 7u);
    EXPECT_EQ(d().mStateDepth, 0u); // saved and restored
}

TEST_F(ImagePlaneDraw, WithoutATextureOnlyThePassIsSet) {
    mFilter.setTexture(nullptr);
    mFilter.draw(&d());
    // The pass word is written before the texture is looked at, so it is checked even though no
    // key was recorded.
    EXPECT_EQ(keyCount(), 0u);
    EXPECT_EQ(d().mPassWord & 31u, 21u);
    EXPECT_EQ(d().mPassWord >> 5, 5000u);
    // A resource whose texture is not loaded draws nothing either.
    rTexture empty;
    mFilter.setTexture(&empty);
    mFilter.draw(&d());
    EXPECT_EQ(keyCount(), 0u);
    // The local resource ends with this test while the filter lives on in the fixture, so the
    // filter has to let go of it first.
    mFilter.setTexture(nullptr);
}

TEST_F(ImagePlaneDraw, CubeTexturesBindTheCubeAndTheCameraOrientation) {
    mPicture.mTextureType = nDraw::Texture::kTypeCube;
    // A camera at (1, 2, 3) looking down -z.
    Matrix44 view = identityMatrix();
    // With no rotation, the translation of a view matrix is the negated eye position.
    view.m[3][0] = -1.0f;
    view.m[3][1] = -2.0f;
    view.m[3][2] = -3.0f;
    const Matrix44 projection = identityMatrix();
    const s32 viewport[4] = {0, 0, kWidth, kHeight};
    d().setViewProjection(&view, &projection, viewport, 100.0f);

    // The columns of a view looking the other way (down +z) from the eye, row 0 negated in x, y, z.
    const f32 looking[12] = {1, 0, 0, 1, 0, 1, 0, -2, 0, 0, -1, 3};
    // With the rasterizer variant: the columns of the camera matrix.
    const f32 variant[12] = {1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3};
    // The mirrored bit is not cleared again, so the plain case has to run first.
    for (bool mirrored : {false, true}) {
        if (mirrored)
            d().mStates.stencil |= kStencilMirrored;
        const Recorded r = drawFrom(keyCount());
        ASSERT_GE(r.quad, 0);
        const u32 quad = static_cast<u32>(r.quad);
        EXPECT_EQ(valueAt(quad, 791), reinterpret_cast<uintptr_t>(&mPicture));
        EXPECT_EQ(techniquePassOf(quad), 1u);
        EXPECT_EQ(valueAt(quad, 507), stateOf(357));
        // Three rows of four floats, with the translation last in each. Turning the view half way
        // round gives the first row (-1, 0, 0, 1), and negating its x, y and z gives (1, 0, 0, 1).
        // The mirrored case has the eye position 1, 2, 3 in the last column instead.
        const f32* rows = blockAt(quad, 349);
        for (u32 i = 0; i < 12; ++i)
            EXPECT_NEAR(rows[i], mirrored ? variant[i] : looking[i], 1e-6f) << mirrored << " " << i;
    }
}

class ImagePlaneTexture : public ResourceFolderTest {};

TEST_F(ImagePlaneTexture, HoldsOneReferenceAndSurvivesBeingGivenItsOwnTexture) {
    // Allocated on the heap because the count decides its lifetime. It starts with one reference,
    // which belongs to the test.
    auto* texture = new rTexture;
    ASSERT_NE(texture, nullptr);
    {
        uImagePlaneFilter filter;
        filter.setTexture(texture);
        EXPECT_EQ(texture->mRefCount, 2);
        cResource::release(texture); // the filter's is now the only reference
        ASSERT_EQ(texture->mRefCount, 1);
        // The filter now holds the last reference. If it released the old texture before taking
        // the new one, the count would reach zero and the texture would be gone before it could be
        // kept.
        filter.setTexture(texture);
        EXPECT_EQ(filter.mpTexture, texture);
        EXPECT_EQ(texture->mRefCount, 1);
        cResource::addRef(texture); // one for the test again, so the destructor's release shows
    }
    EXPECT_EQ(texture->mRefCount, 1);
    cResource::release(texture);
}

} // namespace
