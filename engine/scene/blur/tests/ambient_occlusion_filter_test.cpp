// The ambient-occlusion filter: the kernel, the setters and their limits, the targets of each
// resolution mode and their sharing, the occlusion constants, the reduction pass, the blur taps and
// the passes of a frame.

#include "engine/core/math/vector_math.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/scene/blur/ambient_occlusion_filter.h"
#include "engine/scene/scene_classes.h"
#include "engine/scene/tests/blur_family_support.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace {

// Records the draws of the ambient-occlusion filter and checks them against the settings and
// targets that produced them. The fixture gives the inherited draw context a known projection and
// puts a colour target in pass 10 of the scene. A test changes the filter through its setters,
// properties or fields, calls it, then looks up targets, programs, blends and constant blocks by
// draw key. Recorded keys pile up over a test, so code that draws twice must remember the key
// count in between. A full frame needs bindScene() before draw().
class AmbientOcclusionDraw : public BlurFamilyTest {
protected:
    AmbientOcclusionDraw() {
        registerSceneClasses();
        Matrix44 p{};
        p.m[0][0] = 1.5f;
        p.m[1][1] = 2.0f;
        // Maps view z = -10 to depth 0 and z = -1000 to depth 1, with clip w = -z. At z = -10 the
        // row sum is 10.101 - 10.101 = 0 over w = 10. At z = -1000 it is 1010.1 - 10.1 = 1000 over
        // w = 1000.
        p.m[2][2] = 1000.0f / (10.0f - 1000.0f);
        p.m[2][3] = -1.0f;
        p.m[3][2] = 10.0f * 1000.0f / (10.0f - 1000.0f);
        const Matrix44 view = identityMatrix();
        const s32 viewport[4] = {0, 0, kWidth, kHeight};
        d().setViewProjection(&view, &p, viewport, 1000.0f);
        // The composite goes into this slot, and with the slot empty draw() records nothing.
        mScene.mpPassTargets[10][0] = &mSceneColour;
    }
    // The derived destructor runs before that of the base, so the slot no longer names the colour
    // target while the base fixture is torn down.
    ~AmbientOcclusionDraw() override { mScene.mpPassTargets[10][0] = nullptr; }

    // The draw keys of one draw into the bound scene, by pass.
    std::vector<u32> drawsInPass(u32 pass) {
        // Filters the keys of the whole test so far and keeps their recorded order, which is what
        // lets the tests address a draw by its index. After a second draw() the result still holds
        // the first frame.
        std::vector<u32> out;
        for (u32 key : drawKeys())
            if (passOf(key) == pass)
                out.push_back(key);
        return out;
    }
};

// Checks both ends of the default kernel, then what writes to the count property do to the count
// and the direction table.
TEST_F(AmbientOcclusionDraw, KernelOfTheOccluderCount) {
    uAmbientOcclusionFilter filter;
    ASSERT_EQ(filter.mOccluderNum, 8u);
    // Elevation 30 degrees at azimuth 0: cos 30 = 0.8660254 and sin 30 = 0.5. The y component
    // carries the elevation, and w = 1 marks an entry in use.
    EXPECT_NEAR(filter.mOccluderDir[0].x, 0.8660254f, 1e-6f);
    EXPECT_NEAR(filter.mOccluderDir[0].y, 0.5f, 1e-6f);
    EXPECT_EQ(filter.mOccluderDir[0].z, 0.0f);
    EXPECT_EQ(filter.mOccluderDir[0].w, 1.0f);
    // Direction 7: elevation 82.5 degrees, azimuth 35 pi / 8.
    const f32 e = 82.5f * 3.1415927f / 180.0f, a = 5.0f * 3.1415927f * 7.0f / 8.0f;
    // The azimuth 35 pi / 8 is two full turns plus 3 pi / 8, so the direction points to 67.5
    // degrees around the y axis.
    EXPECT_NEAR(filter.mOccluderDir[7].x, std::cos(a) * std::cos(e), 1e-5f);
    EXPECT_NEAR(filter.mOccluderDir[7].y, std::sin(e), 1e-5f);
    EXPECT_NEAR(filter.mOccluderDir[7].z, std::sin(a) * std::cos(e), 1e-5f);
    // The first entry past the count of 8 has w = 0.
    EXPECT_EQ(filter.mOccluderDir[8].w, 0.0f);

    DvPropertyList list;
    filter.registerProperties(&list);
    DvProperty* count = list.findByName("mOccluderNum");
    ASSERT_NE(count, nullptr);
    // Goes through the property, so the table is rebuilt together with the count: 40 is cut to 32,
    // and entry 31 becomes the last one in use.
    count->setU32(40);
    EXPECT_EQ(filter.mOccluderNum, 32u);
    EXPECT_EQ(filter.mOccluderDir[31].w, 1.0f);
    // Zero is accepted as a count. It has to wipe the 32 directions the previous write filled, not
    // merely leave them unused.
    count->setU32(0);
    EXPECT_EQ(filter.mOccluderNum, 0u);
    for (const Vector4& dir : filter.mOccluderDir)
        EXPECT_TRUE(dir.x == 0 && dir.y == 0 && dir.z == 0 && dir.w == 0);
}

TEST_F(AmbientOcclusionDraw, SettersKeepValuesTheLayoutsCanHold) {
    uAmbientOcclusionFilter filter;
    DvPropertyList list;
    filter.registerProperties(&list);
    // The rows share one filter and run in order. A too-large write follows a write of the value
    // expected back, so 12 taps are written while 11 are set and 11 must be read.
    const struct {
        const char* name;
        u32 written, read;
    } cases[] = {{"mBlurTapNum", 11, 11},     {"mBlurTapNum", 12, 11}, {"mAmbientMaskGroup", 3, 3},
                 {"mAmbientMaskGroup", 9, 3}, {"mResolution", 4, 4},   {"mResolution", 7, 4}};
    for (const auto& c : cases) {
        DvProperty* entry = list.findByName(c.name);
        ASSERT_NE(entry, nullptr) << c.name;
        entry->setU32(c.written);
        EXPECT_EQ(entry->getU32(), c.read) << c.name << " " << c.written;
    }
    // Mode 4 after the limit: targets of mode 4.
    EXPECT_EQ(filter.mpLocalSpaceMap->getWidth(), 320u);
    EXPECT_NE(filter.mpTempDepthMap, nullptr);
}

// Follows one filter through its resolution modes and switches, checking which maps exist and how
// large they are.
TEST_F(AmbientOcclusionDraw, TargetsOfEachMode) {
    uAmbientOcclusionFilter filter; // mode 3, back faces, no bounce
    ASSERT_TRUE(filter.hasTargets());
    // Mode 3 halves the screen for the local maps (1280 / 2 = 640) and quarters it for the global
    // ones (320 x 180).
    EXPECT_EQ(filter.mpLocalSpaceMap->getWidth(), 640u);
    EXPECT_EQ(filter.mpGlobalSpaceMap->getWidth(), 320u);
    EXPECT_EQ(filter.mpGlobalLinearDepthMap->getHeight(), 180u);
    EXPECT_EQ(filter.mpLocalLinearDepthMap->getFormat(), 14u);
    EXPECT_EQ(filter.mpLocalNormalMap->getFormat(), 39u);
    EXPECT_NE(filter.mpGlobalBackFaceDepthMap, nullptr);
    // This map belongs to the bounce, which is off here. The temporary depth map below it exists
    // only in mode 4, where the depth is reduced in two steps.
    EXPECT_EQ(filter.mpLocalHalfNormalMap, nullptr);
    EXPECT_EQ(filter.mpTempDepthMap, nullptr);
    ASSERT_NE(filter.mpWeightTable, nullptr);
    EXPECT_EQ(filter.mpWeightTable->getWidth(), 256u);
    EXPECT_NE(viewOf(filter.mpWeightTable), nullptr) << "the table pass draws into it";

    DvPropertyList list;
    filter.registerProperties(&list);
    DvProperty* resolution = list.findByName("mResolution");
    filter.setResolution(1);
    // Remembered so that the repeated write of 1 can be told from a rebuild. Comparing widths
    // would not show a new target of the same size.
    nDraw::Texture* fullLocal = filter.mpLocalLinearDepthMap;
    EXPECT_EQ(fullLocal->getWidth(), 1280u);
    EXPECT_EQ(filter.mpGlobalLinearDepthMap->getWidth(), 640u);
    resolution->setU32(1);
    EXPECT_EQ(filter.mpLocalLinearDepthMap, fullLocal) << "the same value makes nothing";
    resolution->setU32(3);
    EXPECT_EQ(filter.mpLocalLinearDepthMap->getWidth(), 640u);
    EXPECT_EQ(filter.mpGlobalLinearDepthMap->getWidth(), 320u);

    // Modes 0, 2 and 4 make no global maps besides the result.
    for (u32 mode : {0u, 2u, 4u}) {
        // Back faces are still on in this loop, yet no global back-face map is made. The global
        // result map stays, because the composite reads it.
        filter.setResolution(mode);
        EXPECT_EQ(filter.mpGlobalLinearDepthMap, nullptr) << mode;
        EXPECT_EQ(filter.mpGlobalBackFaceDepthMap, nullptr) << mode;
        EXPECT_NE(filter.mpGlobalSpaceMap, nullptr) << mode;
        EXPECT_EQ(filter.mpTempDepthMap != nullptr, mode == 4) << mode;
    }
    filter.setIndirectBounce(true);
    // The loop left the filter in mode 4, so the half-size normals are half of the 320-wide local
    // maps: 320 / 2 = 160.
    EXPECT_EQ(filter.mpLocalHalfNormalMap->getWidth(), 160u);
    // Turning back faces off drops their map, and hasTargets() must still hold. It asks for what
    // the current settings need, not for every pointer to be set.
    filter.setUseBackFace(false);
    EXPECT_EQ(filter.mpLocalBackFaceDepthMap, nullptr);
    EXPECT_TRUE(filter.hasTargets());
}

// Two filters in mode 2 use the same textures behind their own map objects, which is why
// texture2D() is compared and not the map pointers. The result map is separate per filter.
TEST_F(AmbientOcclusionDraw, ModeTwoSharesLocalMapsUnlessBouncing) {
    uAmbientOcclusionFilter a, b;
    a.setResolution(2);
    b.setResolution(2);
    EXPECT_EQ(a.mpLocalLinearDepthMap->texture2D(), b.mpLocalLinearDepthMap->texture2D());
    EXPECT_EQ(a.mpLocalNormalMap->texture2D(), b.mpLocalNormalMap->texture2D());
    EXPECT_EQ(a.mpLocalTempMap->texture2D(), b.mpLocalTempMap->texture2D());
    EXPECT_NE(a.mpLocalSpaceMap->texture2D(), b.mpLocalSpaceMap->texture2D());
    // Both filters are switched before the comparison. With only one of them changed, the textures
    // could differ even if two bouncing filters still shared theirs.
    a.setIndirectBounce(true);
    b.setIndirectBounce(true);
    EXPECT_NE(a.mpLocalLinearDepthMap->texture2D(), b.mpLocalLinearDepthMap->texture2D());
    EXPECT_NE(a.mpLocalNormalMap->texture2D(), b.mpLocalNormalMap->texture2D());
    EXPECT_NE(a.mpLocalTempMap->texture2D(), b.mpLocalTempMap->texture2D());
}

// Calls the reduction pass on its own, once per source format, and reads back its program, source,
// target, quad and clear.
TEST_F(AmbientOcclusionDraw, ReduceMapPicksTheProgramBySourceFormat) {
    uAmbientOcclusionFilter filter;
    const struct {
        u32 format;
        uintptr_t program;
    } cases[] = {{15, mSource.defaultOf(2069)}, {14, mSource.defaultOf(2070)}};
    for (const auto& c : cases) {
        // A bare description with size and format only. The pass picks its program from the format
        // and scales its coordinates by the size.
        nDraw::Texture source;
        source.mWidth = kWidth;
        source.mHeight = kHeight;
        source.mFormat = c.format;
        const u32 before = static_cast<u32>(drawKeys().size());
        // Left, top, right, bottom. The rectangle is off the origin so that a dropped offset would
        // show in the vertices.
        d().setViewport(10, 20, 110, 220);
        filter.reduceMap(&d(), filter.mpLocalLinearDepthMap, &source);
        const std::vector<u32> draws = drawKeys();
        ASSERT_EQ(draws.size(), before + 1u) << c.format;
        const u32 key = draws.back();
        EXPECT_EQ(valueAt(key, 1195), c.program) << c.format;
        EXPECT_EQ(valueAt(key, 792), textureValue(&source));
        EXPECT_EQ(targetOf(key), viewOf(filter.mpLocalLinearDepthMap));
        // Second coordinates: twice the viewport over the source size.
        const f32* v = verticesOf(key);
        // Vertices are seven floats apart, with the second coordinates at 4 and 5. The target is
        // half the source size, so target pixel 10 lies over source pixel 20: 20 / 1280 =
        // 0.015625. The fourth corner gives 220 / 1280 = 0.171875.
        EXPECT_FLOAT_EQ(v[4], 2.0f * 10.0f / kWidth);
        EXPECT_FLOAT_EQ(v[5], 2.0f * 20.0f / kHeight);
        EXPECT_FLOAT_EQ(v[7 * 3 + 4], 2.0f * 110.0f / kWidth);
        // The corners moved by one source texel.
        EXPECT_FLOAT_EQ(v[0], -1.0f + 1.0f / kWidth);
        // Clip-space y points up, so subtracting here moves the corner down, as adding moves it
        // right in x.
        EXPECT_FLOAT_EQ(v[1], 1.0f - 1.0f / kHeight);
        // Outside the viewport: the lowest float.
        const u32 clearKey = keyCount() - 1;
        // The clear is the last key, recorded after the draw. Its type is asserted first because
        // the next line reads the command as a clear record.
        ASSERT_EQ(typeOf(clearKey), DrawCommandType::Clear);
        EXPECT_EQ(command<DrawClearRecord>(clearKey).colour[0], -FLT_MAX);
    }
}

// Calls the constant setup directly with a 320 x 240 rectangle, so the expected floats can be
// worked out from the fixture's projection.
TEST_F(AmbientOcclusionDraw, OcclusionConstantsOfOnePass) {
    uAmbientOcclusionFilter filter;
    filter.mMaxRadius = 0.2f;
    const s32 rect[4] = {0, 0, 320, 240};
    const s32 size[2] = {320, 240};
    d().setViewport(rect);
    filter.setOcclusionConstants(&d(), rect, size, 10.0f, 4.0f);
    const f32* sample = d().block(506);
    // The sampling limits lie one texel inside the map: 1 / 320 on the left and (240 - 1) / 240 at
    // the bottom.
    EXPECT_FLOAT_EQ(sample[0], 1.0f / 320.0f);
    EXPECT_FLOAT_EQ(sample[3], 239.0f / 240.0f);
    const f32* b = d().block(683);
    ASSERT_NE(b, nullptr);
    // Four floats per direction, so y of direction 7 is at 7 * 4 + 1 = 29.
    EXPECT_FLOAT_EQ(b[0], filter.mOccluderDir[0].x);
    EXPECT_FLOAT_EQ(b[29], filter.mOccluderDir[7].y);
    // (1, 1, 0, 1) through the inverse projection: x / z = -1 / (1.5 z_n), y / z = -1 / (2 z_n) ...
    Matrix44 inverse;
    ASSERT_TRUE(invert(*d().getProjectionMatrix(), inverse));
    const Vector4 corner = rowTimesMatrix(Vector4{1, 1, 0, 1}, inverse);
    // With this projection the corner is at view z = -10, x = 6.667, y = 5, giving -2/3 and -1/2.
    // The next two are the steps per pixel: 2 / 320 * -2/3 and 2 / 240 * -1/2 are both -1/240.
    EXPECT_FLOAT_EQ(b[132], corner.x / corner.z);
    EXPECT_FLOAT_EQ(b[133], corner.y / corner.z);
    EXPECT_FLOAT_EQ(b[134], 2.0f / 320.0f * b[132]);
    EXPECT_FLOAT_EQ(b[135], 2.0f / 240.0f * b[133]);
    const f32* screen = d().block(346);
    // The factor 1.5 is the x scale of the fixture's projection.
    EXPECT_FLOAT_EQ(b[136], -(1.5f * screen[2]));
    EXPECT_FLOAT_EQ(b[139], screen[1] * screen[3]);
    // The reprojection: the identity apart from the depth bias of column 2.
    Matrix44 biased = *d().getProjectionMatrix();
    // Column 2 yields clip z and column 3 clip w, so taking 2^-16 of w from z lowers the depth
    // after the divide by 2^-16 at any distance.
    for (u32 r = 0; r < 4; ++r)
        biased.m[r][2] -= 0x1p-16f * biased.m[r][3];
    const Matrix44 expected = multiply(biased, inverse);
    for (u32 i = 0; i < 16; ++i)
        EXPECT_NEAR(b[140 + i], (&expected.m[0][0])[i], 1e-5f) << i;
    EXPECT_NEAR(b[140], 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(b[156], 10.0f);
    EXPECT_FLOAT_EQ(b[157], 2.0f);
    EXPECT_FLOAT_EQ(b[158], 0.25f);
    EXPECT_FLOAT_EQ(b[159], 0.125f);
    EXPECT_FLOAT_EQ(b[160], b[132] * 0.2f);
    // The radius limit in pixels: 0.2 / (-1/240) = -48. The sign comes from the negative view z.
    EXPECT_FLOAT_EQ(b[161], 0.2f / b[134]);
    EXPECT_EQ(d().block(684)[0], 0.0f);
}

// Draws two frames with one filter: four plain blur taps first, then five weighted ones.
TEST_F(AmbientOcclusionDraw, AFramesPassesAndTheBlurTaps) {
    bindScene();
    uAmbientOcclusionFilter filter;
    filter.mBlurTapNum = 4;
    filter.mIntensityDispersion = 0.0f;
    filter.mAmbientMaskGroup = 2;
    filter.draw(&d());
    // Passes 19 and 21 are used only for the bounce, so with it off the whole frame is in pass 10.
    EXPECT_TRUE(drawsInPass(19).empty()) << "no bounce";
    EXPECT_TRUE(drawsInPass(21).empty());
    // The indices used below: 0 table, 1 to 5 local, 6 to 10 global, 11 composite. Within a group
    // the order is depth, normals, occlusion, blur across, blur down.
    const std::vector<u32> draws = drawsInPass(10);
    // Table; local (the scene has no back-face depth): the depth reduction, normals, occlusion,
    // two blur passes; global likewise; the composite.
    ASSERT_EQ(draws.size(), 1u + 5u + 5u + 1u);
    EXPECT_EQ(targetOf(draws[0]), viewOf(filter.mpWeightTable));
    // The local horizontal blur: four taps, -2 .. 1 texels of the 640-wide map, plain programs.
    const u32 across = draws[4];
    EXPECT_EQ(targetOf(across), viewOf(filter.mpLocalTempMap));
    EXPECT_EQ(valueAt(across, 1195), mSource.defaultOf(1879));
    EXPECT_EQ(valueAt(across, 1881), mSource.defaultOf(1882));
    EXPECT_EQ(valueAt(across, 901), textureValue(filter.mpWeightTable));
    // The block is laid out in groups of four floats: the sampling limits in group 0, tap offsets
    // from group 1, weights from group 12, hence index 48.
    const f32* taps = blockAt(across, 506);
    // The first tap is minus half the count, so an even count leans to one side: four taps cover
    // -2, -1, 0 and 1.
    const f32 expected[4] = {-2.0f / 640.0f, -1.0f / 640.0f, 0.0f, 1.0f / 640.0f};
    for (u32 k = 0; k < 4; ++k)
        EXPECT_FLOAT_EQ(taps[4 * (1 + k)], expected[k]) << k;
    f32 offsets[4], weights[4];
    computeGaussianWeights(4, offsets, weights, 640, 1.0f, 2.0f);
    EXPECT_FLOAT_EQ(taps[48], weights[0]);
    const u32 down = draws[5];
    // The horizontal pass wrote the temporary map, and the vertical one brings the result back to
    // the map the composite reads.
    EXPECT_EQ(targetOf(down), viewOf(filter.mpLocalSpaceMap));
    EXPECT_EQ(valueAt(down, 1195), mSource.defaultOf(1880));
    // The composite into the pass-10 target with the group's ambient-mask blend.
    const u32 composite = draws.back();
    EXPECT_EQ(targetOf(composite), &mSceneColourView);
    EXPECT_EQ(blendOf(composite), stateOf(632));
    EXPECT_EQ(valueAt(composite, 912), textureValue(filter.mpLocalSpaceMap));
    EXPECT_EQ(valueAt(composite, 913), textureValue(filter.mpGlobalSpaceMap));
    EXPECT_EQ(valueAt(composite, 1195), mSource.defaultOf(2085));
    EXPECT_EQ(d().mpKeys[composite].key & kDrawSortValueMask, 1u);

    // Five taps: -2 .. 2; weighted programs while the intensity dispersion is above 0.
    filter.mBlurTapNum = 5;
    filter.mIntensityDispersion = 5.0f;
    // Marks where the second frame begins, since drawKeys() would also return the first.
    const u32 before = keyCount();
    filter.draw(&d());
    std::vector<u32> again;
    for (u32 k = before; k < keyCount(); ++k)
        if (typeOf(k) == DrawCommandType::Draw)
            again.push_back(k);
    // Guards the indices 4 and 5 below. They are the same as in the first frame because the table
    // is drawn again.
    ASSERT_GT(again.size(), 6u);
    const f32* five = blockAt(again[4], 506);
    EXPECT_FLOAT_EQ(five[4], -2.0f / 640.0f);
    // The fifth offset is at 4 * (1 + 4) = 20.
    EXPECT_FLOAT_EQ(five[20], 2.0f / 640.0f);
    EXPECT_EQ(valueAt(again[4], 1195), mSource.defaultOf(1886));
    EXPECT_EQ(valueAt(again[5], 1195), mSource.defaultOf(1887));
}

// Draws mode 4 without and then with a back-face depth in the scene. The second frame has two
// draws more, which shifts the later indices by two.
TEST_F(AmbientOcclusionDraw, ModeFourHalvesTheDepthTwiceAndBackFacesSelectTheVariant) {
    bindScene();
    uAmbientOcclusionFilter filter;
    filter.setResolution(4);
    filter.draw(&d());
    std::vector<u32> draws = drawsInPass(10);
    // Table; local: two reductions, normals, occlusion, two blur passes; global: occlusion on the
    // local maps and two blur passes; the composite.
    ASSERT_EQ(draws.size(), 1u + 6u + 3u + 1u);
    // The depth goes from 1280 to 640 in the temporary map and from there to 320 in the local one.
    EXPECT_EQ(targetOf(draws[1]), viewOf(filter.mpTempDepthMap));
    EXPECT_EQ(valueAt(draws[1], 792), textureValue(&mDepth));
    EXPECT_EQ(targetOf(draws[2]), viewOf(filter.mpLocalLinearDepthMap));
    EXPECT_EQ(valueAt(draws[2], 792), textureValue(filter.mpTempDepthMap));
    EXPECT_EQ(techniquePassOf(draws[4]), 1u) << "no back-face depth in the scene";
    EXPECT_EQ(targetOf(draws[7]), viewOf(filter.mpGlobalSpaceMap));
    // Mode 4 has no global depth map, so the global occlusion reads the local one and needs no
    // reduction of its own.
    EXPECT_EQ(valueAt(draws[7], 792), textureValue(filter.mpLocalLinearDepthMap));

    nDraw::Texture backFace;
    backFace.mWidth = kWidth;
    backFace.mHeight = kHeight;
    mScene.mpBackFaceDepthStencil = &backFace;
    const u32 before = keyCount();
    filter.draw(&d());
    draws.clear();
    for (u32 k = before; k < keyCount(); ++k)
        if (typeOf(k) == DrawCommandType::Draw)
            draws.push_back(k);
    // Unhooked before the next assertion, which returns from the test when it fails. The scene
    // would otherwise keep the address of a local variable.
    mScene.mpBackFaceDepthStencil = nullptr;
    // The back faces go the same way first.
    ASSERT_EQ(draws.size(), 1u + 8u + 3u + 1u);
    EXPECT_EQ(valueAt(draws[1], 792), textureValue(&backFace));
    EXPECT_EQ(targetOf(draws[2]), viewOf(filter.mpLocalBackFaceDepthMap));
    // The local occlusion has moved from index 4 to 6, and now uses technique pass 0 with the
    // back-face map bound.
    EXPECT_EQ(techniquePassOf(draws[6]), 0u);
    EXPECT_EQ(valueAt(draws[6], 916), textureValue(filter.mpLocalBackFaceDepthMap));
}

// With the bounce on, the filter also writes to pass 19 and adds the result in pass 21 with a
// single draw.
TEST_F(AmbientOcclusionDraw, TheBounceAddsPassesNineteenAndTwentyOne) {
    bindScene();
    uAmbientOcclusionFilter filter;
    filter.setIndirectBounce(true);
    filter.draw(&d());
    // Local and global: the bounce occlusion and its two blur passes each.
    EXPECT_EQ(drawsInPass(19).size(), 6u);
    const std::vector<u32> added = drawsInPass(21);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(blendOf(added[0]), stateOf(374));
    EXPECT_EQ(valueAt(added[0], 1195), mSource.defaultOf(2086));
    // The local group is recorded before the global one, so the first draw of pass 19 is the local
    // bounce occlusion.
    const u32 localBounce = drawsInPass(19)[0];
    EXPECT_EQ(valueAt(localBounce, 790), textureValue(&mHDR)) << "mode 3 reads the half-size picture";
    EXPECT_EQ(valueAt(localBounce, 915), textureValue(filter.mpLocalHalfNormalMap));
}

// Takes away one requirement at a time and expects no new key, then restores both and expects
// some.
TEST_F(AmbientOcclusionDraw, NothingWithoutItsInputsOrATarget) {
    uAmbientOcclusionFilter filter;
    bindScene();
    const u32 before = keyCount();
    mScene.mpPassTargets[10][0] = nullptr;
    filter.draw(&d());
    EXPECT_EQ(keyCount(), before) << "no ambient target";
    mScene.mpPassTargets[10][0] = &mSceneColour;
    // Kept aside so that the filter gets its own target back before the last draw and before it is
    // destroyed.
    nDraw::Texture* table = filter.mpWeightTable;
    filter.mpWeightTable = nullptr;
    filter.draw(&d());
    EXPECT_EQ(keyCount(), before) << "a missing target";
    filter.mpWeightTable = table;
    // Shows that the two empty draws came from what was missing and not from the setup.
    filter.draw(&d());
    EXPECT_GT(keyCount(), before);
}

} // namespace
