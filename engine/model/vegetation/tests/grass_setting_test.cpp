#include "engine/model/vegetation/grass_resource.h"

#include "engine/core/reflection/property_list.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/model/vegetation/tests/grass_file_support.h"
#include "engine/render/device/texture_resource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using grass_test::Bytes;
using grass_test::floatAt;
using grass_test::ReadStream;
using grass_test::wordAt;
using grass_test::writtenBytes;

namespace {

using cSetting = rGrass::cSetting;

f32 length3(const Vector4& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

std::vector<u8> settingBytes(cSetting& setting) {
    DvMemoryStream out;
    EXPECT_TRUE(setting.write(&out));
    return writtenBytes(out);
}

// A setting whose every recorded field differs from the defaults.
void fillRecordedFields(cSetting& s) {
    s.mRatio = 0.5f;
    s.mScale = 40.0f;
    s.mAspect = 2.0f;
    s.rebuildBlade();
    s.mBegin = 0.25f;
    s.mWidth = 0.5f;
    s.mAmplification = 7.0f;
    s.mFrequency = 3.0f;
    s.mWindPhase = 0.125f;
    s.mWindBlend = 0.75f;
    s.mSpecularPower = 9.0f;
    s.mWeightStart = 0.2f;
    s.mWeightEnd = 0.9f;
    s.mColorOneF = Vector4{0.1f, 0.2f, 0.3f, 0.4f};
    s.mColorDiffF = Vector4{0.5f, 0.6f, 0.7f, 0.8f};
}

TEST(GrassSettingTest, ConstructionSetsTheDefaultsAndTheTextureStripWithoutATemplate) {
    cSetting s;
    EXPECT_EQ(s.mRatio, 0.0f);
    EXPECT_EQ(s.mScale, 100.0f);
    EXPECT_EQ(s.mAspect, 1.0f);
    EXPECT_EQ(s.mSpecularPower, 5.0f);
    EXPECT_EQ(s.mTranslucent, 1.0f);
    EXPECT_EQ(s.mAmplification, 100.0f);
    EXPECT_EQ(s.mColorOne, 0x00FFFFFFu);
    EXPECT_EQ(s.mWeightEnd, 1.0f);
    EXPECT_EQ(s.mChainGrassParams[1].mPower, 24.0f);
    EXPECT_EQ(s.mChainGrassParams[0].mDirection.y, 0.95f);
    EXPECT_EQ(s.mChainGrassParams[0].mTheta, 0.1f);
    // The middle levels are the decimal constants, not thirds.
    const f32 levelV[4] = {1.0f, 0.66667f, 0.33333f, 0.0f};
    for (u32 k = 0; k < 2; ++k)
        for (u32 v = 0; v < 8; ++v) {
            SCOPED_TRACE(testing::Message() << "blade " << k << " vertex " << v);
            EXPECT_EQ(s.mBladeUV[k][v].x, v % 2 == 0 ? 1.0f : 0.0f);
            EXPECT_EQ(s.mBladeUV[k][v].y, levelV[v / 2]);
        }
    for (const Vector4& p : s.mBladePosition)
        EXPECT_EQ(p.x, 0.0f); // generated only by a size change or a load
    EXPECT_EQ(s.mpBladeTables[0], s.mBladePosition);
    EXPECT_EQ(s.mpBladeTables[1], s.mBladeNormal);
    EXPECT_EQ(s.mpBladeTables[2], s.mBladeWidthDir);
}

TEST(GrassSettingTest, ThePropertyListHasItsThreeGroupsInOrder) {
    cSetting s;
    DvPropertyList list;
    s.registerProperties(&list);
    using PT = PropertyType;
    const struct {
        const char* name;
        PT type;
    } expected[] = {
        {"Material", PT::Group},
        {"mpAlbedoMap", PT::Custom},
        {"mpMaskMap", PT::Custom},
        {"mpNormalMap", PT::Custom},
        {"mColorOne", PT::Color},
        {"mColorTwo", PT::Color},
        {"mSpecularPower", PT::F32},
        {"mTranslucent", PT::F32},
        {"", PT::GroupEnd},
        {"Geometry", PT::Group},
        {"mBegin", PT::F32},
        {"mWidth", PT::F32},
        {"mRatio", PT::F32},
        {"mWeightCurve", PT::HermiteCurve},
        {"mScale", PT::F32},
        {"mAspect", PT::F32},
        {"mChainGrassParams[0]", PT::Class},
        {"mChainGrassParams[1]", PT::Class},
        {"", PT::GroupEnd},
        {"Action", PT::Group},
        {"mAmplification", PT::F32},
        {"mFrequency", PT::F32},
        {"", PT::GroupEnd},
    };
    ASSERT_EQ(list.count(), std::size(expected));
    for (u32 i = 0; i < list.count(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_STREQ(list.getAt(i)->mName, expected[i].name);
        if (expected[i].type == PT::Custom)
            EXPECT_GE(list.getAt(i)->type(), 128u);
        else
            EXPECT_EQ(list.getAt(i)->propertyType(), expected[i].type);
    }
    // The size properties regenerate the template; the embedded forces are the objects themselves.
    list.findByName("mScale")->setF32(50.0f);
    EXPECT_EQ(s.mScale, 50.0f);
    EXPECT_EQ(s.mBladePosition[0].x, 50.0f);
    EXPECT_EQ(list.findByName("mChainGrassParams[1]")->getObject(), &s.mChainGrassParams[1]);
}

// Properties of the template that follow from its definition: roots at plus and minus the half
// width, both vertices of a level 2W apart over four components before their fourth is cleared,
// the width directions the unit vector across the level, unit normals, the sway weights the
// weight curve at the levels.
TEST(GrassSettingTest, TheTemplateHoldsItsWidthsAndDirectionsOnEveryLevel) {
    cSetting s;
    s.mWeightCurve = HermiteCurve{{0, 0.5f, 1, 1, 1, 1, 1, 1}, {0, 0.2f, 1, 1, 1, 1, 1, 1}};
    s.mChainGrassParams[1].mTheta = 0.6f;
    s.mChainGrassParams[1].mDirection = Vector3{-0.5f, 0.8f, 0.3f, 0.0f};
    s.setAspect(1.5f);
    const f32 w = 100.0f;
    EXPECT_EQ(s.mWeightStart, s.mWeightCurve.evaluate(0.0f));
    EXPECT_EQ(s.mWeightEnd, s.mWeightCurve.evaluate(1.0f));
    for (u32 k = 0; k < 2; ++k) {
        const Vector4* p = s.mBladePosition + 8 * k;
        EXPECT_EQ(p[0].x, w);
        EXPECT_EQ(p[1].x, -w);
        EXPECT_EQ(p[0].y, 0.0f);
        EXPECT_EQ(p[1].z, 0.0f);
        for (u32 m = 0; m < 4; ++m) {
            SCOPED_TRACE(testing::Message() << "blade " << k << " level " << m);
            const Vector4 across{p[2 * m + 1].x - p[2 * m].x, p[2 * m + 1].y - p[2 * m].y,
                                 p[2 * m + 1].z - p[2 * m].z, 0.0f};
            EXPECT_LE(length3(across), 2.0f * w * 1.0001f);
            EXPECT_GT(length3(across), w);
            for (u32 side = 0; side < 2; ++side) {
                const Vector4& dir = s.mBladeWidthDir[8 * k + 2 * m + side];
                EXPECT_NEAR(length3(dir), 1.0f, 1e-5f);
                EXPECT_NEAR(dir.x * across.x + dir.y * across.y + dir.z * across.z, length3(across), 1e-2f);
                EXPECT_EQ(dir.w, 0.0f);
                const f32 weight = s.mWeightCurve.evaluate(static_cast<f32>(m) * 0.33333334f);
                EXPECT_EQ(p[2 * m + side].w, weight);
                EXPECT_NEAR(length3(s.mBladeNormal[8 * k + 2 * m + side]), 1.0f, 1e-5f);
                EXPECT_EQ(s.mBladeNormal[8 * k + 2 * m + side].w, 0.0f);
            }
        }
        // The default forces lift the blade before gravity brings it down: the tip is above the root.
        EXPECT_GT(p[6].y, 0.0f);
    }
}

// The default setting's first blade against a second implementation of the construction (in
// double precision, outside this code base).
TEST(GrassSettingTest, TheDefaultBladeMatchesAnIndependentConstruction) {
    const f32 reference[8][3] = {
        {100.0000f, 0.0000f, 0.0000f},   {-100.0000f, 0.0000f, 0.0000f},   {125.9066f, 61.2813f, -2.5768f},
        {-73.4496f, 59.7482f, 13.0227f}, {158.7094f, 118.8346f, -2.7635f}, {-38.9300f, 115.1122f, 26.6708f},
        {202.6005f, 167.4207f, 0.8337f}, {7.2544f, 160.7450f, 41.1015f},
    };
    cSetting s;
    s.setScale(100.0f);
    for (u32 v = 0; v < 8; ++v) {
        SCOPED_TRACE(v);
        EXPECT_NEAR(s.mBladePosition[v].x, reference[v][0], 2e-3f);
        EXPECT_NEAR(s.mBladePosition[v].y, reference[v][1], 2e-3f);
        EXPECT_NEAR(s.mBladePosition[v].z, reference[v][2], 2e-3f);
    }
}

// The template has no size of its own: twice the half width and segment gives twice every
// position, with the same directions.
TEST(GrassSettingTest, TheTemplateScalesWithTheBladeSize) {
    cSetting one, two;
    one.setScale(30.0f);
    two.setScale(60.0f);
    for (u32 v = 0; v < cSetting::kTemplateVertices; ++v) {
        SCOPED_TRACE(v);
        EXPECT_NEAR(two.mBladePosition[v].x, 2.0f * one.mBladePosition[v].x, 1e-3f);
        EXPECT_NEAR(two.mBladePosition[v].y, 2.0f * one.mBladePosition[v].y, 1e-3f);
        EXPECT_NEAR(two.mBladePosition[v].z, 2.0f * one.mBladePosition[v].z, 1e-3f);
        EXPECT_NEAR(two.mBladeNormal[v].x, one.mBladeNormal[v].x, 1e-5f);
        EXPECT_NEAR(two.mBladeWidthDir[v].z, one.mBladeWidthDir[v].z, 1e-5f);
    }
}

// A force without twist in the x-y plane keeps the whole blade in that plane: every normal is the
// plane's, the same way round.
TEST(GrassSettingTest, AnUntwistedBladeInAPlaneHasThePlanesNormal) {
    cSetting s;
    for (auto& force : s.mChainGrassParams) {
        force.mTheta = 0.0f;
        force.mDirection = Vector3{0.3f, 0.9f, 0.0f, 0.0f};
    }
    s.setScale(20.0f);
    const f32 sign = s.mBladeNormal[0].z > 0.0f ? 1.0f : -1.0f;
    for (u32 v = 0; v < cSetting::kTemplateVertices; ++v) {
        SCOPED_TRACE(v);
        EXPECT_EQ(s.mBladePosition[v].z, 0.0f);
        EXPECT_NEAR(s.mBladeNormal[v].z, sign, 1e-6f);
    }
}

TEST(GrassSettingTest, ASizeOfZeroOrLessTakesTheSmallestWidthAndSegment) {
    // Scale 0.01 with aspect 1 has a segment of 0.0067, raised to 0.01: the same as scale 0 or -5.
    cSetting reference;
    reference.setScale(0.01f);
    for (f32 scale : {0.0f, -5.0f}) {
        SCOPED_TRACE(scale);
        cSetting s;
        s.setScale(scale);
        EXPECT_EQ(s.mBladePosition[0].x, 0.01f);
        EXPECT_EQ(std::memcmp(s.mBladePosition, reference.mBladePosition, sizeof(s.mBladePosition)), 0);
        EXPECT_EQ(std::memcmp(s.mBladeNormal, reference.mBladeNormal, sizeof(s.mBladeNormal)), 0);
    }
}

TEST(GrassSettingTest, ColoursBecomeFloatsOnlyWhenTheTemplateIsRebuilt) {
    cSetting s;
    s.mColorOne = 0x00336699; // red 0x99, green 0x66, blue 0x33
    s.mColorTwo = 0x00FF0000; // blue only
    s.mColorOneF.w = 0.5f;
    EXPECT_EQ(s.mColorOneF.x, 1.0f); // not yet
    s.setAspect(2.0f);
    EXPECT_NEAR(s.mColorOneF.x, 0x99 / 255.0f, 1e-6f);
    EXPECT_NEAR(s.mColorOneF.y, 0x66 / 255.0f, 1e-6f);
    EXPECT_NEAR(s.mColorOneF.z, 0x33 / 255.0f, 1e-6f);
    EXPECT_EQ(s.mColorOneF.w, 0.5f);
    EXPECT_NEAR(s.mColorDiffF.x, -0x99 / 255.0f, 1e-6f);
    EXPECT_NEAR(s.mColorDiffF.y, -0x66 / 255.0f, 1e-6f);
    EXPECT_NEAR(s.mColorDiffF.z, (0xFF - 0x33) / 255.0f, 1e-6f);
}

TEST(GrassSettingTest, ATypesRangeIsItsShareOfTheBlockChannel) {
    const struct {
        f32 begin, width, density;
        u32 count, start;
        u32 first, num;
    } cases[] = {
        {0.0f, 0.25f, 1.0f, 100, 0, 0, 25}, {0.0f, 0.25f, 0.5f, 100, 0, 0, 12},
        {0.5f, 0.5f, 1.0f, 10, 40, 45, 5},  {0.3f, 0.1f, 1.0f, 7, 0, 2, 0}, // 0.7 blades: none
        {0.0f, -1.0f, 1.0f, 10, 3, 3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " x " << c.width << " x " << c.density);
        cSetting s;
        s.mBegin = c.begin;
        s.mWidth = c.width;
        const auto range = s.typeRange(c.count, c.start, c.density);
        EXPECT_EQ(range.first, c.first);
        EXPECT_EQ(range.num, c.num);
    }
}

// The record by its byte offsets: the fixed part of 848 bytes, then three empty texture
// references.
TEST(GrassSettingTest, TheRecordIsWrittenFieldByFieldAndReadBackAsItWas) {
    cSetting s;
    fillRecordedFields(s);
    const std::vector<u8> bytes = settingBytes(s);
    ASSERT_EQ(bytes.size(), 848u + 12u);
    EXPECT_EQ(floatAt(bytes, 0), 0.2f);
    EXPECT_EQ(floatAt(bytes, 4), 0.9f);
    EXPECT_EQ(floatAt(bytes, 8), 0.5f);
    EXPECT_EQ(floatAt(bytes, 12), s.mBladePosition[0].x);
    EXPECT_EQ(floatAt(bytes, 12 + 16 * 15 + 12), s.mBladePosition[15].w);
    EXPECT_EQ(floatAt(bytes, 268 + 16 * 3 + 4), s.mBladeNormal[3].y);
    EXPECT_EQ(floatAt(bytes, 524 + 16 * 9), s.mBladeWidthDir[9].x);
    const f32 tail[] = {40.0f, 2.0f, 0.25f, 0.5f, 7.0f, 3.0f, 0.125f, 0.75f, 0.1f,
                        0.2f,  0.3f, 0.4f,  0.5f, 0.6f, 0.7f, 0.8f,   9.0f};
    for (u32 i = 0; i < std::size(tail); ++i)
        EXPECT_EQ(floatAt(bytes, 780 + 4 * i), tail[i]) << "word " << i;
    for (u32 t = 0; t < 3; ++t)
        EXPECT_EQ(wordAt(bytes, 848 + 4 * t), 0u);

    // A load takes the template as stored and leaves what the record does not carry.
    cSetting back;
    back.mTranslucent = 0.3f;
    back.mColorOne = 0x11223344;
    back.mChainGrassParams[0].mPower = 2.0f;
    ReadStream in(bytes);
    ASSERT_TRUE(back.read(in.get()));
    EXPECT_EQ(std::memcmp(back.mBladePosition, s.mBladePosition, sizeof(s.mBladePosition)), 0);
    EXPECT_EQ(std::memcmp(back.mBladeNormal, s.mBladeNormal, sizeof(s.mBladeNormal)), 0);
    EXPECT_EQ(std::memcmp(back.mBladeWidthDir, s.mBladeWidthDir, sizeof(s.mBladeWidthDir)), 0);
    EXPECT_EQ(settingBytes(back), bytes);
    EXPECT_EQ(back.mTranslucent, 0.3f);
    EXPECT_EQ(back.mColorOne, 0x11223344u);
    EXPECT_EQ(back.mChainGrassParams[0].mPower, 2.0f);
    EXPECT_EQ(back.mWeightCurve.val[1], 1.0f);
}

TEST(GrassSettingTest, ARecordCutAtAnyFieldOrReferenceIsRefused) {
    cSetting s;
    fillRecordedFields(s);
    const std::vector<u8> bytes = settingBytes(s);
    // Every field boundary of the fixed part, inside a field, and each texture reference.
    for (u32 cut : {0u, 4u, 8u, 12u, 100u, 268u, 524u, 780u, 796u, 844u, 847u, 848u, 852u, 856u, 859u}) {
        SCOPED_TRACE(cut);
        cSetting back;
        ReadStream in(std::vector<u8>(bytes.begin(), bytes.begin() + cut));
        EXPECT_FALSE(back.read(in.get()));
        // A cut fixed part keeps nothing of it.
        if (cut < 848) {
            EXPECT_EQ(back.mRatio, 0.0f);
        }
    }
}

TEST(GrassSettingTest, ATexturePathOf260BytesOrMoreIsRefused) {
    cSetting s;
    const std::vector<u8> whole = settingBytes(s);
    const std::vector<u8> fixed(whole.begin(), whole.begin() + 848);
    const struct {
        u32 length;
        bool read;
    } cases[] = {{259, true}, {260, false}, {0xFFFFFFFFu, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        Bytes b;
        b.append(fixed).u32v(c.length).u32v(rTexture::sDTI.id());
        if (c.length < 1000)
            b.text(std::string(c.length - 1, 'p'));
        b.u32v(0).u32v(0);
        cSetting back;
        ReadStream in(b.data);
        // No resource manager here: a path read whole gives no texture.
        EXPECT_EQ(back.read(in.get()), c.read);
        EXPECT_EQ(back.getAlbedoMap(), nullptr);
    }
}

class GrassSettingTextureTest : public grass_test::GrassResourceFixture {};

// Texture references name the texture's class and path; reading one back holds the texture the
// resource manager has for them.
TEST_F(GrassSettingTextureTest, TextureReferencesGoByClassAndPathAndHoldOneReference) {
    writeNative("grass\\albedo.tex", grass_test::smallTextureFile());
    cResource* made = mManager->create(&rTexture::sDTI, "grass\\albedo", ResourceLoadFlag::LoadNow);
    ASSERT_NE(made, nullptr);
    auto* texture = static_cast<rTexture*>(made);
    const s32 before = texture->mRefCount;
    std::vector<u8> bytes;
    {
        cSetting s;
        s.setNormalMap(texture);
        s.setNormalMap(texture); // the texture held is not let go
        EXPECT_EQ(texture->mRefCount, before + 1);
        bytes = settingBytes(s);
        ASSERT_EQ(bytes.size(), 848u + 4 + 4 + 4 + 4 + 13);
        EXPECT_EQ(wordAt(bytes, 848), 0u);
        EXPECT_EQ(wordAt(bytes, 852), 0u);
        EXPECT_EQ(wordAt(bytes, 856), 13u); // "grass\albedo" and its NUL
        EXPECT_EQ(wordAt(bytes, 860), rTexture::sDTI.id());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()) + 864), "grass\\albedo");

        cSetting back;
        ReadStream in(bytes);
        ASSERT_TRUE(back.read(in.get()));
        EXPECT_EQ(back.getNormalMap(), texture);
        EXPECT_EQ(back.getAlbedoMap(), nullptr);
        EXPECT_EQ(texture->mRefCount, before + 2);
    }
    // Both settings let theirs go.
    EXPECT_EQ(texture->mRefCount, before);
    cResource::release(texture);
}

} // namespace
