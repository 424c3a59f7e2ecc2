// The sky unit's life, properties, time of day and the per-frame celestial orientations.

#include "engine/scene/environment/sky.h"

#include "engine/app/resource/resource_manager.h"
#include "engine/app/unit/unit_manager.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/device/gpu_buffer.h"
#include "engine/render/device/gpu_query.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/device/texture_resource.h"
#include "engine/scene/environment/sky_fog.h"
#include "engine/scene/environment/sky_resources.h"

#include <algorithm>
#include <cmath>

DV_DEFINE_CLASS(uSky)

namespace sky_unit {

using PT = PropertyType;
namespace PA = PropertyAttribute;

// Pi / 180, degrees to radians.
constexpr f32 kDegree = 0.017453292f;
// One over the 86,400,000 milliseconds of a day.
constexpr f64 kMillisecondToDay = 1.1574074e-8;
constexpr f32 kTinyLength = 1.1920929e-7f; // 2^-23
constexpr char kStarTexturePath[] = "sample\\sky\\star";

// These free functions route property reads and writes through the unit's accessors, so an edit
// has the setter's side effects, such as rebuilding the stars, and not just a changed field.
u8 readHour(uSky* sky) {
    return static_cast<u8>(sky->getHour());
}
void writeHour(uSky* sky, u8 value) {
    sky->setHour(value);
}
u8 readMinute(uSky* sky) {
    return static_cast<u8>(sky->getMinute());
}
void writeMinute(uSky* sky, u8 value) {
    sky->setMinute(value);
}
u8 readSecond(uSky* sky) {
    return static_cast<u8>(sky->getSecond());
}
void writeSecond(uSky* sky, u8 value) {
    sky->setSecond(value);
}
cResource* readResource(uSky* sky) {
    return sky->getResource();
}
// The property passes a plain cResource, so its class is checked before the cast. A resource of
// another class clears the sky resource instead of keeping the previous one.
void writeResource(uSky* sky, cResource* const& resource) {
    sky->setResource(resource != nullptr && resource->isKindOf(&rSky::sDTI) ? static_cast<rSky*>(resource)
                                                                            : nullptr);
}
cResource* readCatalog(uSky* sky) {
    return sky->getStarCatalog();
}
// Filters by class like writeResource. Clearing also goes through setStarCatalog, so the stars are
// rebuilt without a catalog.
void writeCatalog(uSky* sky, cResource* const& resource) {
    sky->setStarCatalog(resource != nullptr && resource->isKindOf(&rStarCatalog::sDTI)
                            ? static_cast<rStarCatalog*>(resource)
                            : nullptr);
}
u32 readDivX(uSky* sky) {
    return sky->getDivX();
}
void writeDivX(uSky* sky, u32 value) {
    sky->setDivX(value);
}
u32 readDivY(uSky* sky) {
    return sky->getDivY();
}
void writeDivY(uSky* sky, u32 value) {
    sky->setDivY(value);
}
bool readUseFog(uSky* sky) {
    return sky->getUseFog();
}
void writeUseFog(uSky* sky, bool value) {
    sky->setUseFog(value);
}
u32 readFogLine(uSky* sky) {
    return sky->getFogUnitLine();
}
void writeFogLine(uSky* sky, u32 value) {
    sky->setFogUnitLine(value);
}
u32 readStarNum(uSky* sky) {
    return sky->getStarNum();
}
void writeStarNum(uSky* sky, u32 value) {
    sky->setStarNum(value);
}
u32 readSeed(uSky* sky) {
    return sky->getStarRandomSeed();
}
void writeSeed(uSky* sky, u32 value) {
    sky->setStarRandomSeed(value);
}

// Takes the pointer by reference and clears it, so a second call on the same field does nothing.
void releaseDrawResource(auto*& resource) {
    if (resource != nullptr)
        resource->release();
    resource = nullptr;
}

// The 3 x 3 part's columns made unit length; a column too short to point anywhere stays.
void renormaliseColumns(Matrix44& m) {
    // Removes the rounding error that a chain of matrix products adds to the axis lengths, so
    // directions taken from the matrix keep a length close to 1.
    for (u32 c = 0; c < 3; ++c) {
        const f32 length = std::sqrt(m.m[0][c] * m.m[0][c] + m.m[1][c] * m.m[1][c] + m.m[2][c] * m.m[2][c]);
        if (length < kTinyLength)
            continue;
        const f32 inverse = 1.0f / length;
        for (u32 r = 0; r < 3; ++r)
            m.m[r][c] *= inverse;
    }
    // The fourth column and row are reset, which leaves a pure rotation without translation.
    for (u32 r = 0; r < 3; ++r)
        m.m[r][3] = 0.0f;
    m.m[3][0] = m.m[3][1] = m.m[3][2] = 0.0f;
    m.m[3][3] = 1.0f;
}

} // namespace sky_unit

namespace SU = sky_unit;

// For row vectors, as are the two below: a quarter turn takes +y to +z.
Matrix44 skyRotationX(f32 a) {
    Matrix44 m = identityMatrix();
    const f32 c = std::cos(a), s = std::sin(a);
    m.m[1][1] = c;
    m.m[1][2] = s;
    m.m[2][1] = -s;
    m.m[2][2] = c;
    return m;
}

// A quarter turn takes +z to +x and +x to -z.
Matrix44 skyRotationY(f32 a) {
    Matrix44 m = identityMatrix();
    const f32 c = std::cos(a), s = std::sin(a);
    m.m[0][0] = c;
    m.m[0][2] = -s;
    m.m[2][0] = s;
    m.m[2][2] = c;
    return m;
}

// A quarter turn takes +x to +y.
Matrix44 skyRotationZ(f32 a) {
    Matrix44 m = identityMatrix();
    const f32 c = std::cos(a), s = std::sin(a);
    m.m[0][0] = c;
    m.m[0][1] = s;
    m.m[1][0] = -s;
    m.m[1][1] = c;
    return m;
}

// Turns the finished sky about the vertical axis: 0 leaves it, 1 is a half turn, 2 equals
// skyRotationY of a quarter turn and 3 the opposite quarter. The entries are written out because
// sine and cosine would leave small remainders in place of the zeros.
Matrix44 skyNorthFrame(u32 northAxis) {
    Matrix44 m = identityMatrix();
    switch (northAxis) {
    case 0:
        break;
    case 1:
        m.m[0][0] = -1.0f;
        m.m[2][2] = -1.0f;
        break;
    case 2:
        m.m[0][0] = 0.0f;
        m.m[0][2] = -1.0f;
        m.m[2][0] = 1.0f;
        m.m[2][2] = 0.0f;
        break;
    case 3:
        m.m[0][0] = 0.0f;
        m.m[0][2] = 1.0f;
        m.m[2][0] = -1.0f;
        m.m[2][2] = 0.0f;
        break;
    default:
        m.m[2][2] = -1.0f;
        break;
    }
    return m;
}

// Full night, 1, while sunY is at or below 0, then a steep fall as it rises: 0.1 gives 0.9 to the
// 16th, about 0.185, and 0.5 is already near 0.00002. Meant for sunY up to 1.
f32 skyNightFactor(f32 sunY) {
    const f64 t = sunY < 0.0f ? 1.0 : 1.0 - static_cast<f64>(sunY);
    return static_cast<f32>(std::pow(t, 16.0));
}

uSky::uSky(u32 depthWidth, u32 depthHeight) {
    setDrawMode(1);
    // A 10 km Mie layer of density exp(-0.4 h) with a 0.96 zenith transmittance, in f32 steps.
    const f32 e = std::exp(-0.4f);
    // The integral of the density from 0 to 10 km, in closed form: (exp(-4) - 1) / -0.4, about
    // 2.454.
    const f32 column = (std::pow(e, 10.0f) - 1.0f) / std::log(e);
    // Solves exp(-4 pi * column * mieK) = 0.96 for mieK, about 0.00132.
    const f32 mieK = -1.0f / (column * 12.566371f) * std::log(0.96f);
    // Stored as a length, the inverse of the coefficient, about 7.55 here. move turns it back with
    // 0.001 / (length * 100), so a larger value means weaker scattering.
    const f32 length = 0.01f / mieK;
    mMieScattering = Vector3{length, length, length, 0.0f};
    // Identity until the first move that finds a sky resource.
    mCelestialMatrix = identityMatrix();
    mSunMatrix = identityMatrix();
    mMoonMatrix = identityMatrix();
    // These three textures are not part of releaseGridTargets: their sizes come from the
    // constructor's arguments and constants, not from mDivX and mDivY.
    mpRayleighDepthMap = new (size_t{16})
        nDraw::Texture(depthWidth, depthHeight, 1, 1, kDepthMapFormat, kTargetUsage, 0, nullptr, nullptr);
    mpMieDepthMap = new (size_t{16})
        nDraw::Texture(depthWidth, depthHeight, 1, 1, kDepthMapFormat, kTargetUsage, 0, nullptr, nullptr);
    mpStarrySkyColorTexture = new (size_t{16})
        nDraw::Texture(kStarrySkyWidth, 1, 1, kStarrySkyFormat, kTargetUsage, 0, nullptr, nullptr);
}

// Two kinds of ownership end here: counted resources go back through cResource::release, render
// objects through their own release. The fog is killed and not deleted, since the unit manager
// holds it.
uSky::~uSky() {
    if (mpResource != nullptr) {
        cResource::release(mpResource);
        mpResource = nullptr;
    }
    SU::releaseDrawResource(mpRayleighDepthMap);
    SU::releaseDrawResource(mpMieDepthMap);
    releaseGridTargets();
    killFogUnit();
    releaseStarBuffers();
    SU::releaseDrawResource(mpStarQuery);
    if (mpStarTexture != nullptr) {
        cResource::release(mpStarTexture);
        mpStarTexture = nullptr;
    }
    if (mpStarCatalog != nullptr) {
        cResource::release(mpStarCatalog);
        mpStarCatalog = nullptr;
    }
    SU::releaseDrawResource(mpStarrySkyColorTexture);
}

void uSky::releaseGridTargets() {
    SU::releaseDrawResource(mpRayleighScatterMap);
    SU::releaseDrawResource(mpMieScatterMap);
    SU::releaseDrawResource(mpCloudScatterMap);
    SU::releaseDrawResource(mpTempCloudMap);
    SU::releaseDrawResource(mpDomeVertexBuffer);
    SU::releaseDrawResource(mpDomeIndexBuffer);
}

void uSky::releaseStarBuffers() {
    SU::releaseDrawResource(mpStarVertexBuffer);
    SU::releaseDrawResource(mpStarIndexBuffer);
}

void uSky::registerProperties(DvPropertyList* list) {
    using PT = SU::PT;
    namespace PA = SU::PA;
    auto group = [&](const char* name) {
        list->append(DvProperty::makeStructural(this, PT::Group, name, PA::Transient | PA::Tool0004));
    };
    auto groupEnd = [&] { list->append(DvProperty::makeStructural(this, PT::GroupEnd, "", PA::Transient)); };
    auto classRef = [&](const char* name, nDraw::Texture** field) {
        list->append(DvProperty(this, name, PT::ClassRef, PA::Bookkeeping | PA::Transient, field));
    };
    cUnit::registerProperties(list);
    list->append(DvProperty(this, "mTime", PT::U32, 0, &mTime));
    // Hour, minute and second are views of mTime, not stored values. Writing one drops the
    // milliseconds: with mTime 45,296,789, which is 12:34:56.789, writing hour 12 again leaves
    // 45,296,000.
    list->append(DvProperty(this, PT::U8, "mHour", propertyGetter<PT::U8, &SU::readHour>(),
                            propertySetter<PT::U8, &SU::writeHour>()));
    list->append(DvProperty(this, PT::U8, "mMinute", propertyGetter<PT::U8, &SU::readMinute>(),
                            propertySetter<PT::U8, &SU::writeMinute>()));
    list->append(DvProperty(this, PT::U8, "mSecond", propertyGetter<PT::U8, &SU::readSecond>(),
                            propertySetter<PT::U8, &SU::writeSecond>()));
    list->append(DvProperty(this, "mNorthAxis", PT::U32, 0, &mNorthAxis));
    list->append(DvProperty(this, "mMieScattering", PT::Vector3, 0, &mMieScattering));
    list->append(DvProperty(this, "mEccentricity", PT::F32, 0, &mEccentricity));
    list->append(DvProperty(this, "mMieDensity", PT::F32, 0, &mMieDensity));
    list->append(DvProperty(this, "mpResource", "resource", propertyGetter<PT::Custom, &SU::readResource>(),
                            propertySetter<PT::Custom, &SU::writeResource>()));
    list->append(DvProperty(this, "mSubScenePriority", PT::U32, 0, &mSubScenePriority));
    list->append(DvProperty(this, "mHeightOffset", PT::F32, 0, &mHeightOffset));
    group("Cloud");
    list->append(DvProperty(this, "mCloudiness", PT::F32, 0, &mCloudiness));
    list->append(DvProperty(this, "mCloudHeight", PT::F32, 0, &mCloudHeight));
    list->append(DvProperty(this, "mCloudThickness", PT::F32, 0, &mCloudThickness));
    list->append(DvProperty(this, "mCloudScattering", PT::F32, 0, &mCloudScattering));
    list->append(DvProperty(this, "mCloudEccentricity", PT::F32, 0, &mCloudEccentricity));
    groupEnd();
    group("Shader");
    list->append(DvProperty(this, "mPreComputeLoopCount", PT::U32, 0, &mPreComputeLoopCount));
    list->append(DvProperty(this, "mLoopCount", PT::U32, 0, &mLoopCount));
    list->append(DvProperty(this, PT::U32, "mDivX", propertyGetter<PT::U32, &SU::readDivX>(),
                            propertySetter<PT::U32, &SU::writeDivX>()));
    list->append(DvProperty(this, PT::U32, "mDivY", propertyGetter<PT::U32, &SU::readDivY>(),
                            propertySetter<PT::U32, &SU::writeDivY>()));
    list->append(DvProperty(this, "mCorrectHorizon", PT::Bool, 0, &mCorrectHorizon));
    classRef("mpRayleighDepthMap", &mpRayleighDepthMap);
    classRef("mpMieDepthMap", &mpMieDepthMap);
    classRef("mpRayleighScatterMap", &mpRayleighScatterMap);
    classRef("mpMieScatterMap", &mpMieScatterMap);
    classRef("mpCloudScatterMap", &mpCloudScatterMap);
    groupEnd();
    group("Fog");
    list->append(DvProperty(this, PT::Bool, "UseFog", propertyGetter<PT::Bool, &SU::readUseFog>(),
                            propertySetter<PT::Bool, &SU::writeUseFog>()));
    list->append(DvProperty(this, PT::U32, "FogUnitLine", propertyGetter<PT::U32, &SU::readFogLine>(),
                            propertySetter<PT::U32, &SU::writeFogLine>()));
    list->append(DvProperty(this, "mFogSunColorScale", PT::Vector3, 0, &mFogSunColorScale));
    list->append(DvProperty(this, "mFogRayleighScale", PT::F32, 0, &mFogRayleighScale));
    list->append(DvProperty(this, "mFogMieScale", PT::F32, 0, &mFogMieScale));
    groupEnd();
    group("Star");
    list->append(DvProperty(this, PT::U32, "mStarNum", propertyGetter<PT::U32, &SU::readStarNum>(),
                            propertySetter<PT::U32, &SU::writeStarNum>()));
    list->append(DvProperty(this, "mpStarTexture", "resource", &mpStarTexture));
    list->append(DvProperty(this, PT::U32, "mStarRandomSeed", propertyGetter<PT::U32, &SU::readSeed>(),
                            propertySetter<PT::U32, &SU::writeSeed>()));
    list->append(DvProperty(this, "mpStarCatalog", "resource", propertyGetter<PT::Custom, &SU::readCatalog>(),
                            propertySetter<PT::Custom, &SU::writeCatalog>()));
    list->append(DvProperty(this, "mStarIntensity", PT::F32, 0, &mStarIntensity));
    list->append(DvProperty(this, "mStarSize", PT::F32, 0, &mStarSize));
    list->append(DvProperty(this, "mStarrySkyIntensity", PT::F32, 0, &mStarrySkyIntensity));
    list->append(DvProperty(this, "mTwinkleAmplitude", PT::F32, 0, &mTwinkleAmplitude));
    classRef("mpStarrySkyColorTexture", &mpStarrySkyColorTexture);
    groupEnd();
    group("Moon");
    list->append(DvProperty(this, "mMoonEnable", PT::Bool, 0, &mMoonEnable));
    groupEnd();
}

// Reads the other two parts first, since they come out of the mTime about to be replaced. An hour
// above 23 is held at 23, not carried into another day.
void uSky::setHour(u32 hour) {
    const u32 s = getSecond(), m = getMinute();
    // The last second of a day gives 86,399,000, well within 32 bits.
    mTime = (s + m * 60 + std::min(hour, 23u) * 3600) * 1000 % kMillisecondsPerDay;
}

void uSky::setMinute(u32 minute) {
    const u32 s = getSecond(), h = getHour();
    mTime = (s + h * 3600 + std::min(minute, 59u) * 60) * 1000 % kMillisecondsPerDay;
}

// Clamps like the other two setters: 75 becomes 59 and does not advance the minute.
void uSky::setSecond(u32 second) {
    const u32 m = getMinute(), h = getHour();
    mTime = (std::min(second, 59u) + (m + h * 60) * 60) * 1000 % kMillisecondsPerDay;
}

void uSky::setResource(rSky* sky) {
    // The new reference first: the held one may be the same resource.
    if (sky != nullptr)
        cResource::addRef(sky);
    if (mpResource != nullptr)
        cResource::release(mpResource);
    mpResource = sky;
}

// Takes the new reference before releasing the old, as setResource does. There is no early return
// for an unchanged catalog, so each call rebuilds the stars.
void uSky::setStarCatalog(rStarCatalog* catalog) {
    if (catalog != nullptr)
        cResource::addRef(catalog);
    if (mpStarCatalog != nullptr)
        cResource::release(mpStarCatalog);
    mpStarCatalog = catalog;
    // Comes after the pointer is stored, so the rebuild works with the new catalog.
    buildStars();
}

// The early return spares a rebuild of the render targets when a property is written back
// unchanged; the setters for mDivY, the star count and the seed do the same.
void uSky::setDivX(u32 value) {
    if (value == mDivX)
        return;
    mDivX = value;
    createTargets();
}

void uSky::setDivY(u32 value) {
    if (value == mDivY)
        return;
    mDivY = value;
    createTargets();
}

void uSky::setStarNum(u32 value) {
    if (value == mStarNum)
        return;
    mStarNum = value;
    buildStars();
}

void uSky::setStarRandomSeed(u32 value) {
    if (value == mStarRandomSeed)
        return;
    mStarRandomSeed = value;
    buildStars();
}

// The result is null once the fog is being killed or is gone, so callers must test it on each use
// and not keep it.
uSkyFog* uSky::getFogUnit() const {
    return static_cast<uSkyFog*>(mFogUnit.alive());
}

void uSky::killFogUnit() {
    // Going through alive means a fog that is already dying is not killed a second time.
    if (cUnit* fog = mFogUnit.alive())
        fog->kill();
    // The fog reads its owner through a reference of its own, which reads null once we are gone.
    mFogUnit.reset();
}

void uSky::createFogUnit() {
    auto* fog = new uSkyFog();
    if (fog == nullptr)
        return;
    // The owner is set before the unit is added, so the fog knows its sky before the manager can
    // run it.
    fog->setOwner(this);
    // Until add succeeds the fog belongs to this function, which is why a refusal deletes it.
    // Afterwards the manager holds it and mFogUnit merely refers to it.
    if (sUnit::mpInstance == nullptr || !sUnit::mpInstance->add(FogUnitLine, fog, 0)) {
        delete fog;
        return;
    }
    mFogUnit.set(fog);
}

void uSky::setUseFog(bool on) {
    if (on == UseFog)
        return;
    // The flag records the wish, not the result: it stays on even when createFogUnit finds no
    // manager or the line refuses the unit.
    UseFog = on;
    if (on) {
        if (mFogUnit.alive() == nullptr)
            createFogUnit();
    } else {
        killFogUnit();
    }
}

void uSky::setFogUnitLine(u32 line) {
    if (line == FogUnitLine)
        return;
    FogUnitLine = line;
    // The line is chosen when a unit is added, so a running fog is killed and a new one made on
    // the new line. With fog off the number is just kept for the next createFogUnit.
    if (UseFog) {
        killFogUnit();
        createFogUnit();
    }
}

// Builds the targets and stars from the settings as they stand now, which may differ from those at
// construction.
void uSky::init() {
    createTargets();
    buildStars();
    // A star texture that is already set, for instance through its property, is kept; the default
    // is loaded just for an empty field.
    if (mpStarTexture == nullptr && sResource::mpInstance != nullptr) {
        cResource* texture =
            sResource::mpInstance->create(&rTexture::sDTI, SU::kStarTexturePath, ResourceLoadFlag::LoadNow);
        // A resource of the wrong class is given back at once, because the cast below relies on
        // the check. A failed load leaves the pointer null.
        if (texture != nullptr && !texture->isKindOf(&rTexture::sDTI)) {
            cResource::release(texture);
            texture = nullptr;
        }
        mpStarTexture = static_cast<rTexture*>(texture);
    }
}

// Works in a fixed order: the sky's orientation from the time, the sun and moon from that
// orientation, the state of the depth maps, then the scattering coefficients. updateConstants
// comes last, when these fields are all fresh.
void uSky::move() {
    // Switches between 0 and 1 on each move, also on one that stops below for lack of a resource.
    mConstantIndex ^= 1u;
    if (mpResource == nullptr)
        return;
    const rSky& sky = *mpResource;

    // The day's angle in extended precision; past a day it keeps turning.
    const long double day = static_cast<long double>(mTime) * SU::kMillisecondToDay;
    // A whole day is a full turn: 06:00 is 21,600,000 ms, a quarter of a day, so about 1.571.
    f32 hourAngle = static_cast<f32>(day * 2.0L * 3.14159265358979323846L);
    // Reverses the daily turn alone; the date angle and the moon's age below keep their direction.
    if (sky.mReverseTime != 0)
        hourAngle = -hourAngle;
    const f32 date = static_cast<f32>(sky.mDateAngle) * SU::kDegree;
    const f32 tilt = sky.mAxialTilt * SU::kDegree;
    const f32 latitude = sky.mLatitude * SU::kDegree;

    // Row vectors apply the leftmost factor first: the axial tilt, then the spin about y by time
    // and date, then the observer's latitude, then the choice of north.
    Matrix44 c = multiply(skyRotationZ(tilt), skyRotationY(-(hourAngle + date)));
    // At latitude 90 this turn is zero and the spin axis points straight up; at latitude 0 it is a
    // quarter turn that lays the axis on the horizon.
    c = multiply(c, skyRotationX(1.5707964f - latitude));
    c = multiply(c, skyNorthFrame(mNorthAxis));
    SU::renormaliseColumns(c);
    mCelestialMatrix = c;
    // Applying the date first offsets the date inside the spin: with no tilt they cancel, so the
    // sun follows the hour while the stars also shift with the date. For tilt 0, latitude 0 and
    // north axis 0, time 0 puts the sun at (0, -1, 0), straight below, and half a day puts it
    // overhead.
    mSunMatrix = multiply(skyRotationY(date), c);
    // Row 2 is where the matrix sends +z, the sun's own axis.
    mSunDirection = Vector4{mSunMatrix.m[2][0], mSunMatrix.m[2][1], mSunMatrix.m[2][2], 0.0f};

    // A disabled moon gets fixed values, so no stale orientation stays behind when it is switched
    // off.
    if (!mMoonEnable) {
        mMoonDirection = Vector4{0.0f, 0.0f, 1.0f, 0.0f};
        mMoonMatrix = identityMatrix();
    } else {
        const f32 days = static_cast<f32>(day);
        // One orbit takes 30 days, the factor being 1 / 30: a moon age of 15 at time 0 is half a
        // turn.
        const f32 orbit = 6.2831855f * ((days + sky.mMoonAge) * 0.033333335f);
        // Moves the moon off its orbit plane by at most the inclination: with 5 degrees, the swing
        // is -5 degrees where the orbit angle plus node phase is 90.
        const f32 swing =
            -std::sin(orbit + sky.mMoonNodePhase * SU::kDegree) * sky.mMoonInclination * SU::kDegree;
        Matrix44 m = multiply(skyRotationX(swing), skyRotationY(orbit));
        // Cancels the tilt that is the first factor of c, so the moon's swing and orbit are
        // measured from the spin axis and then share the sky's spin, latitude and north.
        m = multiply(m, skyRotationZ(-tilt));
        m = multiply(m, c);
        // The observer stands one planet radius above the centre.
        m.m[3][0] = 0.0f;
        // Lengths in this matrix are in planet radii, so the viewpoint on the surface is a shift
        // of -1 along y.
        m.m[3][1] = -1.0f;
        m.m[3][2] = 0.0f;
        m.m[3][3] = 1.0f;
        mMoonMatrix = m;
        // The distance is divided by the planet's radius to match that shift. A moon 60 radii away
        // and straight overhead ends at y 59.
        const Vector4 p = rowTimesMatrix(Vector4{0.0f, 0.0f, sky.mMoonDistance / sky.mPlanetRadius, 1.0f}, m);
        const f32 length = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
        // A vector too short to normalise is passed on as it is, which avoids a division by zero.
        mMoonDirection = length < SU::kTinyLength ? Vector4{p.x, p.y, p.z, 0.0f}
                                                  : Vector4{p.x / length, p.y / length, p.z / length, 0.0f};
    }

    // Worked out afresh on each move that gets this far, so a raised flag stands until the next
    // such move.
    mDepthMapsDirty = false;
    const f32 geometry[5] = {sky.mPlanetRadius, sky.mAtmosphereThickness, sky.mRayleighScaleHeight,
                             sky.mMieThickness, sky.mMieScaleHeight};
    // These five values are compared exactly with the last ones seen, so a small edit is enough to
    // mark the maps, while unchanged values cost just the comparison.
    if (!std::equal(std::begin(geometry), std::end(geometry), std::begin(mCachedGeometry))) {
        mDepthMapsDirty = true;
        std::copy(std::begin(geometry), std::end(geometry), std::begin(mCachedGeometry));
    }
    // Render targets a device reset took come back empty.
    const bool lost = (mpRayleighDepthMap != nullptr && mpRayleighDepthMap->mRestorePending != 0) ||
                      (mpMieDepthMap != nullptr && mpMieDepthMap->mRestorePending != 0);
    if (lost) {
        mDepthMapsDirty = true;
        // One flag covers both maps, so losing either one marks the pair and both pending marks
        // are cleared together. Left set, they would mark the maps again on each move.
        for (nDraw::Texture* map : {mpRayleighDepthMap, mpMieDepthMap})
            if (map != nullptr)
                map->mRestorePending = 0;
    }

    Vector4 v;
    sky.getRayleighScattering(v);
    const f32 rv[3] = {v.x, v.y, v.z};
    const f32 mv[3] = {mMieScattering.x, mMieScattering.y, mMieScattering.z};
    f32 r[3], m[3];
    for (u32 i = 0; i < 3; ++i) {
        // Turns a scattering length into a coefficient: a length of 7.55 gives about 1.32e-6. The
        // components must not be zero, or the quotient is infinite.
        r[i] = 0.001f / (rv[i] * 100.0f);
        // The density scales the Mie coefficient after the inversion, so doubling mMieDensity
        // doubles the scattering.
        m[i] = 0.001f / (mv[i] * 100.0f) * mMieDensity;
    }
    mRayleigh = Vector4{r[0], r[1], r[2], 0.0f};
    mMie = Vector4{m[0], m[1], m[2], 0.0f};
    // Carries the same 0.001 scale as the two coefficients above; zero cloudiness makes it zero.
    mCloud = mCloudiness * mCloudScattering * 0.001f;
    updateConstants();
}
