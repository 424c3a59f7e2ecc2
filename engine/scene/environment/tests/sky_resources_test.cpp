/*
 * Checks how the sky and star catalogue resources are read and written, and who holds references
 * to what they name. Expected files are assembled byte by byte, apart from the classes' own save
 * code, then compared with what save() writes or handed to load() whole, altered or cut short. The
 * two classes differ when a load is refused: a sky keeps the values it had, a catalogue ends up
 * empty. Tests that involve textures run inside a resource folder, with a manager that records
 * each path or gives a fixed answer.
 */
#include "engine/scene/environment/sky_resources.h"

#include "engine/scene/environment/sky.h"

#include "engine/app/tests/resource_test_support.h"
#include "engine/core/stream/dv_memory_stream.h"
#include "engine/render/device/texture_resource.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace sky_resources_test {

// Little-endian bytes of a file, laid out by hand from the format.
struct Bytes {
    std::vector<u8> data;
    // Built with shifts, so the byte order does not depend on the machine running the test.
    // Returning *this lets calls be chained in file order.
    Bytes& u32le(u32 v) {
        for (u32 i = 0; i < 4; ++i)
            data.push_back(static_cast<u8>(v >> (8 * i)));
        return *this;
    }
    Bytes& f32le(f32 v) { return u32le(std::bit_cast<u32>(v)); }
    // A path is its characters and a terminating NUL, with no length before it, so an empty path
    // takes one byte.
    Bytes& text(const std::string& s) {
        data.insert(data.end(), s.begin(), s.end());
        data.push_back(0);
        return *this;
    }
};

u32 u32At(const std::string& bytes, size_t offset) {
    u32 v = 0;
    // Copied, not cast: after the one-byte path at offset 116 the fields are no longer aligned to
    // 4.
    std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}
f32 f32At(const std::string& bytes, size_t offset) {
    return std::bit_cast<f32>(u32At(bytes, offset));
}

std::string saved(cResource& resource) {
    DvMemoryStream out;
    EXPECT_TRUE(resource.save(&out));
    // The length is passed explicitly because the file contains zero bytes, which would otherwise
    // end the string.
    return std::string(reinterpret_cast<const char*>(out.getBuffer()), out.tell());
}

bool loadBytes(cResource& resource, const void* bytes, size_t size) {
    // The stream wants a buffer it could write to, so the bytes are copied first. An empty input
    // is passed as a null buffer of size 0.
    std::vector<u8> copy(static_cast<const u8*>(bytes), static_cast<const u8*>(bytes) + size);
    DvMemoryStream in(copy.empty() ? nullptr : copy.data(), static_cast<u32>(size),
                      DvMemoryStream::kModeReadable);
    return resource.load(&in);
}

// Distinct values in every field, so a field read from the wrong place shows.
void fillSky(rSky& sky) {
    sky.mSunColor = Vector4{1.5f, 2.5f, 3.5f, 4.5f};
    sky.mRayleighCoefficient = 0.002f;
    sky.mWavelengths = Vector4{600.0f, 500.0f, 400.0f, 7.0f};
    sky.mNightColor = Vector4{0.1f, 0.2f, 0.3f, 0.4f};
    sky.mAxialTilt = 11.0f;
    sky.mReverseTime = 1;
    sky.mDateAngle = 90;
    sky.mLatitude = 12.0f;
    sky.mSunIntensity = 13.0f;
    sky.mPlanetRadius = 14.0f;
    sky.mAtmosphereThickness = 15.0f;
    sky.mRayleighScaleHeight = 16.0f;
    sky.mMieThickness = 17.0f;
    sky.mMieScaleHeight = 18.0f;
    sky.mScatterIntensity = 19.0f;
    sky.mSunSize = 20.0f;
    sky.mSunDiameter = 21.0f;
    sky.mSunDistance = 22.0f;
    for (u32 i = 0; i < 4; ++i)
        sky.mStarrySkyColors[i] = Vector4{30.0f + i, 31.0f + i, 32.0f + i, 33.0f + i};
    sky.mGradientStop1 = 40.0f;
    sky.mGradientStop2 = 41.0f;
    sky.mMoonAge = 42.0f;
    sky.mMoonInclination = 43.0f;
    sky.mMoonNodePhase = 44.0f;
    sky.mMoonColor = Vector4{45.0f, 46.0f, 47.0f, 48.0f};
    sky.mMoonIntensity = 49.0f;
    sky.mMoonSize = 50.0f;
    sky.mMoonRadius = 51.0f;
    sky.mMoonDistance = 52.0f;
    sky.mMoonPhaseScale = 53.0f;
}

// Compares the values the file carries, but not the textures, which the tests check themselves. A
// new field has to be added to both scalar arrays at the same place, since a failure is reported
// by index and the two are matched by position.
void expectSameSky(const rSky& a, const rSky& b) {
    auto vec = [](const Vector4& x, const Vector4& y, const char* what) {
        EXPECT_EQ(x.x, y.x) << what;
        EXPECT_EQ(x.y, y.y) << what;
        EXPECT_EQ(x.z, y.z) << what;
        EXPECT_EQ(x.w, y.w) << what;
    };
    vec(a.mSunColor, b.mSunColor, "sun colour");
    vec(a.mNightColor, b.mNightColor, "night colour");
    vec(a.mWavelengths, b.mWavelengths, "wavelengths");
    vec(a.mMoonColor, b.mMoonColor, "moon colour");
    for (u32 i = 0; i < 4; ++i)
        vec(a.mStarrySkyColors[i], b.mStarrySkyColors[i], "starry colour");
    const f32 fa[] = {a.mRayleighCoefficient,
                      a.mAxialTilt,
                      a.mLatitude,
                      a.mSunIntensity,
                      a.mPlanetRadius,
                      a.mAtmosphereThickness,
                      a.mRayleighScaleHeight,
                      a.mMieThickness,
                      a.mMieScaleHeight,
                      a.mScatterIntensity,
                      a.mSunSize,
                      a.mSunDiameter,
                      a.mSunDistance,
                      a.mGradientStop1,
                      a.mGradientStop2,
                      a.mMoonAge,
                      a.mMoonInclination,
                      a.mMoonNodePhase,
                      a.mMoonSize,
                      a.mMoonRadius,
                      a.mMoonDistance,
                      a.mMoonIntensity,
                      a.mMoonPhaseScale};
    const f32 fb[] = {b.mRayleighCoefficient,
                      b.mAxialTilt,
                      b.mLatitude,
                      b.mSunIntensity,
                      b.mPlanetRadius,
                      b.mAtmosphereThickness,
                      b.mRayleighScaleHeight,
                      b.mMieThickness,
                      b.mMieScaleHeight,
                      b.mScatterIntensity,
                      b.mSunSize,
                      b.mSunDiameter,
                      b.mSunDistance,
                      b.mGradientStop1,
                      b.mGradientStop2,
                      b.mMoonAge,
                      b.mMoonInclination,
                      b.mMoonNodePhase,
                      b.mMoonSize,
                      b.mMoonRadius,
                      b.mMoonDistance,
                      b.mMoonIntensity,
                      b.mMoonPhaseScale};
    for (size_t i = 0; i < std::size(fa); ++i)
        EXPECT_EQ(fa[i], fb[i]) << "scalar " << i;
    EXPECT_EQ(a.mReverseTime, b.mReverseTime);
    EXPECT_EQ(a.mDateAngle, b.mDateAngle);
}

// The sky file of fillSky's values with the given texture paths, from the format's table.
Bytes skyFile(const std::string& sunPath, const std::string& moonPath, u32 version = rSky::kVersion) {
    Bytes b;
    // The header takes 8 bytes and the 14 floats after it run to offset 64. The two integers bring
    // it to 72 and the next 11 floats to 116, where the sun path starts. With two empty paths the
    // whole file is 238 bytes.
    b.u32le(0x20594B53).u32le(version);
    for (f32 v :
         {1.5f, 2.5f, 3.5f, 4.5f, 0.002f, 600.0f, 500.0f, 400.0f, 7.0f, 0.1f, 0.2f, 0.3f, 0.4f, 11.0f})
        b.f32le(v);
    b.u32le(1).u32le(90);
    for (f32 v : {12.0f, 13.0f, 14.0f, 15.0f, 16.0f, 17.0f, 18.0f, 19.0f, 20.0f, 21.0f, 22.0f})
        b.f32le(v);
    b.text(sunPath);
    for (u32 i = 0; i < 4; ++i)
        for (f32 v : {30.0f + i, 31.0f + i, 32.0f + i, 33.0f + i})
            b.f32le(v);
    // Stops and moon fields follow the four starry colours with no padding. The moon path closes
    // the file, so its NUL is the last byte.
    for (f32 v :
         {40.0f, 41.0f, 42.0f, 43.0f, 44.0f, 45.0f, 46.0f, 47.0f, 48.0f, 49.0f, 50.0f, 51.0f, 52.0f, 53.0f})
        b.f32le(v);
    b.text(moonPath);
    return b;
}

// A resource manager that notes every path asked of it.
class RecordingResources : public sResource {
public:
    cResource* create(DvDTI* dti, const char* path, u32 flags) override {
        // Noted before the request is passed on, so paths for which no resource is found are in
        // the list as well.
        mPaths.emplace_back(path);
        return sResource::create(dti, path, flags);
    }
    std::vector<std::string> mPaths;
};

class SkyFileTest : public ResourceFolderTest {
protected:
    // The base's set-up with the recording manager in place of the plain one.
    void SetUp() override {
        mFolder.makeFolder("resource");
        mFolder.makeFolder("nativePC");
        mCurrent.emplace(mFolder.root());
        mServices = std::make_unique<FakeMainServices>();
        configureServices(*mServices);
        // mManager owns the recorder and mRecording is a second, plain pointer to it, so it must
        // not be used once mManager is replaced.
        auto recording = std::make_unique<RecordingResources>();
        mRecording = recording.get();
        mManager = std::move(recording);
    }
    // A texture entered under `path`, as if loaded.
    rTexture* makeTexture(const char* path) {
        // The texture comes back with one reference, which belongs to the test and is given up
        // with cResource::release(). createEmpty() does not go through create(), so this adds
        // nothing to the recorded paths.
        auto* texture = static_cast<rTexture*>(mManager->createEmpty(&rTexture::sDTI, path, 0, 2));
        EXPECT_NE(texture, nullptr) << path;
        return texture;
    }
    RecordingResources* mRecording = nullptr;
};

TEST(SkyResource, ConstructorDefaultsAndDerivedRayleighCoefficient) {
    rSky sky;
    EXPECT_EQ(sky.mAttr, 16u);
    // -ln 0.75 / (4 pi (1 - e^-4) / 0.04) from the layer's column integral.
    const double k = -std::log(0.75) / (12.566371 * (1.0 - std::exp(-4.0)) / 0.04);
    EXPECT_NEAR(sky.mRayleighCoefficient, k, 1e-6 * k);
    EXPECT_FLOAT_EQ(sky.mRayleighCoefficient, 0.00093280530f);
    EXPECT_EQ(sky.mSunDistance, 149597872.0f);
    EXPECT_STREQ(sky.getExt(), "sky");
    rStarCatalog catalog;
    EXPECT_EQ(catalog.mAttr, 16u);
    EXPECT_STREQ(catalog.getExt(), "stc");
}

TEST(SkyResource, RayleighScatteringScalesWithTheFourthPowerOfTheWavelength) {
    rSky sky;
    Vector4 v;
    // The result is 0.01 / k times the fourth power of wavelength / 475. At 475 that is 0.01 /
    // 0.00093280530 = 10.72; at 570 the ratio is 1.2 and its fourth power 2.0736, so 22.23; at 650
    // it comes to about 37.59.
    sky.getRayleighScattering(v);
    const double k = sky.mRayleighCoefficient;
    EXPECT_NEAR(v.x, 0.01 / (k * std::pow(650.0 / 475.0, -4.0)), 1e-3);
    EXPECT_NEAR(v.y, 0.01 / (k * std::pow(570.0 / 475.0, -4.0)), 1e-3);
    EXPECT_FLOAT_EQ(v.z, static_cast<f32>(0.01 / k));
    EXPECT_EQ(v.w, 0.0f);
}

TEST(SkyResource, SavedFileHasTheFieldsAtTheirOffsets) {
    rSky sky;
    fillSky(sky);
    const std::string bytes = saved(sky);
    const Bytes expected = skyFile("", "");
    ASSERT_EQ(bytes.size(), expected.data.size());
    // The comparison covers the whole file. The offsets after it are spelled out as numbers so
    // that a mistake shared by skyFile() and the class would still be seen.
    EXPECT_EQ(0, std::memcmp(bytes.data(), expected.data.data(), bytes.size()));
    EXPECT_EQ(u32At(bytes, 0), 0x20594B53u);
    EXPECT_EQ(u32At(bytes, 4), 6u);
    EXPECT_EQ(f32At(bytes, 24), 0.002f);
    EXPECT_EQ(f32At(bytes, 60), 11.0f);
    EXPECT_EQ(u32At(bytes, 68), 90u);
    EXPECT_EQ(f32At(bytes, 112), 22.0f);
    EXPECT_EQ(bytes[116], '\0'); // no sun texture: one NUL
    // The moon colour precedes the moon intensity.
    EXPECT_EQ(f32At(bytes, 117 + 64 + 20), 45.0f);
    EXPECT_EQ(f32At(bytes, 117 + 64 + 36), 49.0f);
}

TEST(SkyResource, FreshSkySavedAndLoadedKeepsEveryDefault) {
    rSky fresh;
    const std::string bytes = saved(fresh);
    rSky loaded;
    // Filled with other values first, so that a field the load skipped would keep a wrong value
    // and be noticed.
    fillSky(loaded);
    ASSERT_TRUE(loadBytes(loaded, bytes.data(), bytes.size()));
    expectSameSky(loaded, fresh);
    EXPECT_FLOAT_EQ(loaded.mRayleighCoefficient, 0.00093280530f);
    EXPECT_EQ(loaded.mSunDistance, 149597872.0f);
    EXPECT_EQ(loaded.mpSunTexture, nullptr);
    EXPECT_EQ(loaded.mpMoonTexture, nullptr);
}

TEST(SkyResource, WrongMagicOrVersionIsRefusedAndChangesNothing) {
    // Version 6 is the one accepted, neither the neighbours nor 0. The file carries fillSky's
    // values, all different from the defaults, so a load that assigned fields before refusing
    // would be caught by the comparison.
    for (u32 version : {5u, 7u, 0u}) {
        const Bytes file = skyFile("", "", version);
        rSky sky;
        EXPECT_FALSE(loadBytes(sky, file.data.data(), file.data.size())) << version;
        expectSameSky(sky, rSky());
    }
    Bytes file = skyFile("", "");
    // One changed byte of the magic is enough for refusal.
    file.data[0] = 'X';
    rSky sky;
    EXPECT_FALSE(loadBytes(sky, file.data.data(), file.data.size()));
    expectSameSky(sky, rSky());
}

TEST(SkyResource, AFileCutAnywhereIsRefusedWithTheFieldsKept) {
    const Bytes file = skyFile("", "");
    // The uncut file must load, or the refusals below would prove nothing about the cuts.
    ASSERT_TRUE([&] {
        rSky whole;
        return loadBytes(whole, file.data.data(), file.data.size());
    }());
    // The cuts run from 0 to 237 bytes and fall in the header, inside fields and just before the
    // final NUL. For the fields to survive all of them, load() has to read the whole file before
    // it assigns any.
    for (size_t size = 0; size < file.data.size(); ++size) {
        rSky sky;
        EXPECT_FALSE(loadBytes(sky, file.data.data(), size)) << size << " bytes";
        expectSameSky(sky, rSky());
    }
}

TEST_F(SkyFileTest, TexturesByPathAreRequestedHeldAndSavedByPath) {
    rTexture* sun = makeTexture("sample\\sky\\sun");
    rTexture* moon = makeTexture("sample\\sky\\moon");
    ASSERT_TRUE(sun && moon);
    const Bytes file = skyFile("sample\\sky\\sun", "sample\\sky\\moon");
    {
        rSky sky;
        ASSERT_TRUE(loadBytes(sky, file.data.data(), file.data.size()));
        EXPECT_EQ(sky.mpSunTexture, sun);
        EXPECT_EQ(sky.mpMoonTexture, moon);
        // One reference from makeTexture() and one from the sky.
        EXPECT_EQ(sun->mRefCount, 2);
        // The saved paths come from the textures the sky holds, so the bytes match the file that
        // was loaded.
        const std::string again = saved(sky);
        ASSERT_EQ(again.size(), file.data.size());
        EXPECT_EQ(0, std::memcmp(again.data(), file.data.data(), again.size()));
        // A second load drops the textures it held before taking them again.
        ASSERT_TRUE(loadBytes(sky, file.data.data(), file.data.size()));
        EXPECT_EQ(sun->mRefCount, 2);
    }
    // The sky is gone and took its references with it; what is left is the test's own, released
    // below.
    EXPECT_EQ(sun->mRefCount, 1);
    EXPECT_EQ(moon->mRefCount, 1);
    cResource::release(sun);
    cResource::release(moon);
}

TEST_F(SkyFileTest, AnEmptyPathAsksForNoTexture) {
    rTexture* moon = makeTexture("sample\\sky\\moon");
    const Bytes file = skyFile("", "sample\\sky\\moon");
    rSky sky;
    ASSERT_TRUE(loadBytes(sky, file.data.data(), file.data.size()));
    EXPECT_EQ(sky.mpSunTexture, nullptr);
    EXPECT_EQ(sky.mpMoonTexture, moon);
    // One request, the moon's: the empty sun path is recognised before the manager is asked.
    ASSERT_EQ(mRecording->mPaths.size(), 1u);
    EXPECT_EQ(mRecording->mPaths[0], "sample\\sky\\moon");
    // The sky still holds the moon here; its destructor at the end of the test gives back the last
    // reference.
    cResource::release(moon);
}

TEST_F(SkyFileTest, ALongPathIsCutAt258CharactersAndReadWhole) {
    // The first path is longer than the limit and the second meets it exactly, so both sides of
    // the boundary are covered.
    const std::string longPath(300, 'p');
    const std::string exact(258, 'q');
    const Bytes file = skyFile(longPath, exact);
    rSky sky;
    ASSERT_TRUE(loadBytes(sky, file.data.data(), file.data.size()));
    // The fields after the long path come from their own bytes.
    rSky expected;
    fillSky(expected);
    // The path is cut to 258 characters, but the stream must still move past all 300 and the NUL,
    // to offset 116 + 301 = 417. Stopping at the cut would read the remaining 42 characters as
    // colours.
    expectSameSky(sky, expected);
    ASSERT_EQ(mRecording->mPaths.size(), 2u);
    EXPECT_EQ(mRecording->mPaths[0], longPath.substr(0, 258));
    EXPECT_EQ(mRecording->mPaths[1], exact);
    // Paths that long name no resource the manager can hold.
    EXPECT_EQ(sky.mpSunTexture, nullptr);
    EXPECT_EQ(sky.mpMoonTexture, nullptr);
}

// A manager that answers every request with one resource, whatever class was asked for.
class FixedAnswerResources : public sResource {
public:
    cResource* create(DvDTI*, const char*, u32) override {
        // Whoever asks receives a reference of their own, which they must give back even when the
        // answer is no use to them.
        if (mpAnswer != nullptr)
            cResource::addRef(mpAnswer);
        return mpAnswer;
    }
    cResource* mpAnswer = nullptr;
};

TEST_F(SkyFileTest, AStarTextureAnswerOfNoneOrAnotherClassIsNotHeld) {
    // The recorder dies with the old manager, so the plain pointer is cleared first. The old
    // manager is gone before the new one is made, so the two never exist together.
    mRecording = nullptr;
    mManager.reset();
    auto fixed = std::make_unique<FixedAnswerResources>();
    FixedAnswerResources* answers = fixed.get();
    mManager = std::move(fixed);
    auto* other = static_cast<rSky*>(mManager->createEmpty(&rSky::sDTI, "sky\\other", 0, 2));
    ASSERT_NE(other, nullptr);
    const s32 held = other->mRefCount;
    // The casts give both entries the type cResource*, without which the list would have no single
    // type to deduce.
    for (cResource* answer : {static_cast<cResource*>(nullptr), static_cast<cResource*>(other)}) {
        answers->mpAnswer = answer;
        uSky sky;
        // init() is what asks for the star texture. The answer has to be checked for its class
        // before it is kept, because here it is a sky resource.
        sky.init();
        EXPECT_EQ(sky.mpStarTexture, nullptr);
        EXPECT_EQ(other->mRefCount, held); // the wrong answer's reference is given back
    }
    cResource::release(other);
}

TEST_F(SkyFileTest, TheSkyUnitHoldsOneReferenceOfEachResource) {
    rTexture* star = makeTexture("sample\\sky\\star");
    auto* first = static_cast<rSky*>(mManager->createEmpty(&rSky::sDTI, "sky\\first", 0, 2));
    auto* second = static_cast<rSky*>(mManager->createEmpty(&rSky::sDTI, "sky\\second", 0, 2));
    auto* catalog =
        static_cast<rStarCatalog*>(mManager->createEmpty(&rStarCatalog::sDTI, "sky\\stars", 0, 2));
    ASSERT_TRUE(star && first && second && catalog);
    {
        uSky sky;
        sky.init();
        // init() finds the texture by its path; the test never hands it over.
        EXPECT_EQ(sky.mpStarTexture, star);
        EXPECT_EQ(star->mRefCount, 2);
        sky.setResource(first);
        // Setting the resource already held must leave the count at 2: neither a third reference
        // nor one dropped too many.
        sky.setResource(first);
        EXPECT_EQ(first->mRefCount, 2);
        sky.setResource(second);
        // The old resource is let go when the new one is taken, so the first is back to the test's
        // reference.
        EXPECT_EQ(first->mRefCount, 1);
        EXPECT_EQ(second->mRefCount, 2);
        sky.setStarCatalog(catalog);
        EXPECT_EQ(catalog->mRefCount, 2);
    }
    // Gone with the sky.
    EXPECT_EQ(star->mRefCount, 1);
    EXPECT_EQ(second->mRefCount, 1);
    EXPECT_EQ(catalog->mRefCount, 1);
    for (cResource* r : std::initializer_list<cResource*>{star, first, second, catalog})
        cResource::release(r);
}

// ---- the star catalogue ----

const StarCatalogEntry kThreeStars[3] = {
    {0.0f, 0.0f, 5800.0f, 1.0f},
    {1.5707964f, 0.0f, 3000.0f, 0.5f},
    {0.0f, 1.5707964f, 20000.0f, 0.25f},
};

// The count in the header and the number of entries written are separate arguments, so a file can
// claim more stars than it holds. The header is 12 bytes and each entry 16, so three stars make 60
// bytes.
Bytes starFile(u32 count, const StarCatalogEntry* stars, u32 written, u32 version = 0) {
    Bytes b;
    b.u32le(0x52415453).u32le(version).u32le(count);
    for (u32 i = 0; i < written; ++i)
        b.f32le(stars[i].rightAscension)
            .f32le(stars[i].declination)
            .f32le(stars[i].temperature)
            .f32le(stars[i].brightness);
    return b;
}

TEST(StarCatalog, ThreeStarFileLoadsAndSavesTheSameBytes) {
    const Bytes file = starFile(3, kThreeStars, 3);
    rStarCatalog catalog;
    ASSERT_TRUE(loadBytes(catalog, file.data.data(), file.data.size()));
    ASSERT_EQ(catalog.getStarNum(), 3u);
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(catalog.getStar(i)->rightAscension, kThreeStars[i].rightAscension) << i;
        EXPECT_EQ(catalog.getStar(i)->declination, kThreeStars[i].declination) << i;
        EXPECT_EQ(catalog.getStar(i)->temperature, kThreeStars[i].temperature) << i;
        EXPECT_EQ(catalog.getStar(i)->brightness, kThreeStars[i].brightness) << i;
    }
    // The entries are kept on a 16-byte boundary, though in the file they start at offset 12.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(catalog.getStar(0)) % 16, 0u);
    const std::string bytes = saved(catalog);
    ASSERT_EQ(bytes.size(), file.data.size());
    EXPECT_EQ(0, std::memcmp(bytes.data(), file.data.data(), bytes.size()));
}

TEST(StarCatalog, EveryCountSavesItsEntries) {
    for (u32 count : {1u, 2u}) {
        rStarCatalog catalog;
        ASSERT_TRUE(catalog.setStars(kThreeStars, count));
        const Bytes expected = starFile(count, kThreeStars, count);
        // Compared as strings with explicit lengths, so that the zero bytes within the file are
        // compared too.
        EXPECT_EQ(saved(catalog), std::string(expected.data.begin(), expected.data.end())) << count;
    }
}

TEST(StarCatalog, EmptyCatalogueLoads) {
    // A bare 12-byte header is a complete file. The null pointer is never read, as no entries are
    // written.
    const Bytes file = starFile(0, nullptr, 0);
    rStarCatalog catalog;
    ASSERT_TRUE(loadBytes(catalog, file.data.data(), file.data.size()));
    EXPECT_EQ(catalog.getStarNum(), 0u);
    EXPECT_EQ(saved(catalog), std::string(file.data.begin(), file.data.end()));
}

// A refused load clears the catalogue, whereas a refused rSky keeps its values. Each case starts
// with three stars held, so a count of 0 afterwards shows that they were dropped.
TEST(StarCatalog, RefusedFilesLeaveNoStars) {
    struct Case {
        const char* what;
        Bytes file;
    };
    Bytes wrongMagic = starFile(1, kThreeStars, 1);
    wrongMagic.data[3] = 'X';
    // 2^28 stars are 2^32 bytes: 0 in 32 bits. 2^28 + 1 wraps to the 16 bytes that follow.
    const Case cases[] = {
        {"version 1", starFile(1, kThreeStars, 1, 1)},
        {"wrong magic", wrongMagic},
        {"2^28 stars in 64 bytes",
         [] {
             Bytes b = starFile(1u << 28, kThreeStars, 3);
             // Header and three entries make 60 bytes; the padding brings it to 64.
             b.data.resize(64, 0);
             return b;
         }()},
        {"2^28 + 1 stars over one entry", starFile((1u << 28) + 1, kThreeStars, 1)},
        {"more stars than entries", starFile(3, kThreeStars, 2)},
    };
    for (const Case& c : cases) {
        rStarCatalog catalog;
        // Stars held before the load go either way.
        ASSERT_TRUE(catalog.setStars(kThreeStars, 3));
        EXPECT_FALSE(loadBytes(catalog, c.file.data.data(), c.file.data.size())) << c.what;
        EXPECT_EQ(catalog.getStarNum(), 0u) << c.what;
    }
}

TEST(StarCatalog, AFileCutAnywhereIsRefused) {
    const Bytes file = starFile(3, kThreeStars, 3);
    // The cuts run from 0 to 59 bytes. Some, such as 28 and 44, fall right after a whole entry:
    // the stars present are complete there, but fewer than the header's 3, so the file is still
    // refused.
    for (size_t size = 0; size < file.data.size(); ++size) {
        rStarCatalog catalog;
        EXPECT_FALSE(loadBytes(catalog, file.data.data(), size)) << size << " bytes";
        EXPECT_EQ(catalog.getStarNum(), 0u);
    }
}

} // namespace sky_resources_test
