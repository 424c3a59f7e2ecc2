#pragma once

// The sky unit: a time of day turned into sun, moon and star-sky orientations from the astronomy
// of an rSky, an atmosphere of Rayleigh and Mie scattering around a spherical planet (computed on
// the CPU for colours, in the passes for the dome), stars, the sun and moon sprites, and an
// optional sky fog. Works as a unit of its own or embedded in another unit, which then calls init,
// move and draw itself. y is up, a world unit is a centimetre, matrices are row-vector.

#include "engine/app/unit/unit.h"
#include "engine/app/unit/unit_ref.h"
#include "engine/core/math/math_types.h"

class cDraw;
class rSky;
class rStarCatalog;
class rTexture;
class uSkyFog;
namespace nDraw {
class Texture;
class VertexBuffer;
class IndexBuffer;
class OcclusionQuery;
} // namespace nDraw

// Block 776, eleven float4 (rows c0 to c10).
struct SkyConstants {
    f32 c[11][4];
};
static_assert(sizeof(SkyConstants) == 44 * 4);

// Block 777, seven float4 (rows f0 to f6).
struct SkyFogConstants {
    f32 f[7][4];
};
static_assert(sizeof(SkyFogConstants) == 28 * 4);

// One star corner: direction in the celestial frame, linear colour, corner (-1 or 1 each).
struct StarVertex {
    f32 direction[3];
    f32 color[3];
    f32 corner[2];
};
static_assert(sizeof(StarVertex) == 32);

// A sun or moon sprite corner: world position and texture coordinate.
struct SpriteVertex {
    f32 position[3];
    f32 uv[2];
};
static_assert(sizeof(SpriteVertex) == 20);

// Rotations as row-vector matrices (rows are the images of the axes), no translation.
Matrix44 skyRotationX(f32 angle);
Matrix44 skyRotationY(f32 angle);
Matrix44 skyRotationZ(f32 angle);
// The north frame of `northAxis` (0-3; any other value mirrors z).
Matrix44 skyNorthFrame(u32 northAxis);
// pow(t, 16) with t 1 for a sun below the horizon, else 1 - sun y.
f32 skyNightFactor(f32 sunY);

class uSky : public cUnit {
    DV_DECLARE_CLASS(uSky)
public:
    static constexpr u32 kMillisecondsPerDay = 86400000;
    static constexpr u32 kDefaultDepthMapSize = 256;
    static constexpr u32 kMinDivision = 2;
    // The dome's strip indexes vertices with 16 bits.
    static constexpr u32 kMaxGridVertices = 65536;
    static constexpr u32 kStarrySkyWidth = 128;
    // Engine format codes and usage of the targets.
    static constexpr u32 kDepthMapFormat = 14;  // one 32-bit float
    static constexpr u32 kScatterMapFormat = 2; // four 16-bit floats
    static constexpr u32 kStarrySkyFormat = 39; // 8-bit RGBA
    static constexpr u32 kTargetUsage = 2;

    // Draw mode 1; creates the depth maps (`depthWidth` x `depthHeight`) and the gradient texture.
    explicit uSky(u32 depthWidth = kDefaultDepthMapSize, u32 depthHeight = kDefaultDepthMapSize);
    // Releases every target, buffer and resource; kills the fog unit.
    ~uSky() override;

    void registerProperties(DvPropertyList* list) override;
    // The grid targets, the dome and the stars, and the default star texture when none is set.
    void init() override;
    // Flips the constant copy; with a resource, the orientations, the coefficients and the blocks.
    void move() override;
    // The passes: depth maps when dirty, scatter maps, dome, stars, sun, moon. Nothing without a
    // resource.
    void draw(cDraw* context) override;

    // ---- time of day (milliseconds in mTime; the unit never advances it) ----
    u32 getHour() const { return mTime / 3600000; }
    u32 getMinute() const { return mTime / 60000 % 60; }
    u32 getSecond() const { return mTime / 1000 % 60; }
    // Each clamps its value (23, 59, 59), keeps the other two fields and drops the milliseconds.
    void setHour(u32 hour);
    void setMinute(u32 minute);
    void setSecond(u32 second);

    // Take a reference to the new one before dropping the held one.
    void setResource(rSky* sky);
    rSky* getResource() const { return mpResource; }
    // As setResource, then rebuilds the stars.
    void setStarCatalog(rStarCatalog* catalog);
    rStarCatalog* getStarCatalog() const { return mpStarCatalog; }

    // Store and rebuild the grid targets (unchanged values do nothing).
    void setDivX(u32 value);
    void setDivY(u32 value);
    u32 getDivX() const { return mDivX; }
    u32 getDivY() const { return mDivY; }
    // Store and rebuild the stars (unchanged values do nothing).
    void setStarNum(u32 value);
    void setStarRandomSeed(u32 value);
    u32 getStarNum() const { return mStarNum; }
    // The stars the last draw (or drawStars) drew: 0 when it skipped them (a day sky, no buffers).
    u32 getStarsDrawn() const { return mStarsDrawn; }
    // The pixels the star draw lit (samples that passed the depth test) in the latest frame whose
    // count the device gave back, a frame or two after the draw; 0 before the first count and
    // once the stars are skipped with every count in.
    u32 getStarPixels() const { return mStarPixels; }
    u32 getStarRandomSeed() const { return mStarRandomSeed; }
    // Creates the fog unit on FogUnitLine when set, kills it when cleared.
    void setUseFog(bool on);
    bool getUseFog() const { return UseFog; }
    // With UseFog, replaces the fog unit by one on the new line.
    void setFogUnitLine(u32 line);
    u32 getFogUnitLine() const { return FogUnitLine; }
    // The live fog unit, or null.
    uSkyFog* getFogUnit() const;

    // ---- the atmosphere (metres inside; heights given in world units) ----
    // Transmittance from `height` (mHeightOffset not added) along unit `direction`, w 0; zero for
    // a ray that misses the atmosphere.
    void computeTransmittance(Vector4& out, f32 height, const Vector4& direction) const;
    // Transmittance towards the sun (moon) from mHeightOffset + `height` times the sky's sun (moon)
    // colour; zero without a resource.
    void getSunColor(Vector4& out, f32 height) const;
    void getMoonColor(Vector4& out, f32 height) const;
    // Night colour by the night factor plus the sunlight the air at that height scatters, by `scale`.
    void getAmbientColor(Vector4& out, f32 height, f32 scale) const;
    // Optical length of a straight path through an exponential atmosphere, mPreComputeLoopCount
    // trapezoid steps; 0 without steps.
    f32 integrateDensity(f32 x, f32 y, f32 dx, f32 dy, f32 length, f32 planetRadius, f32 top,
                         f32 scaleHeight) const;
    // Linear RGB of daylight at `temperature` kelvin with luminance `luminance`.
    static void colorTemperatureToRgb(Vector3& out, f32 temperature, f32 luminance);

    // Both blocks of the current copy, from the coefficients move derived.
    void updateConstants();
    void bindSkyConstants(cDraw* context);
    void bindFogConstants(cDraw* context);
    const SkyConstants& currentSkyConstants() const { return mSkyConstants[mConstantIndex]; }
    const SkyFogConstants& currentFogConstants() const { return mFogConstants[mConstantIndex]; }

    // The grid-sized scatter maps, the shared cloud target and the dome buffers. mDivX and mDivY
    // are raised to 2 and lowered until the grid fits 16-bit indices.
    void createTargets();
    // The star buffers, from the catalogue (lowering mStarNum to its count) or seeded at random.
    void buildStars();
    // The dome's index count: 2 mDivX + (mDivY - 2)(2 mDivX + 2).
    u32 domeIndexCount() const;

    void drawDepthMaps(cDraw* context);
    void drawScatterMaps(cDraw* context);
    void setBlurConstants(cDraw* context);
    void drawDome(cDraw* context);
    void drawStars(cDraw* context);
    // Reads the star draws' counts that came back.
    void takeStarPixels(bool drawing);
    void drawSun(cDraw* context);
    void drawMoon(cDraw* context);

    const Matrix44& getCelestialMatrix() const { return mCelestialMatrix; }
    const Matrix44& getSunMatrix() const { return mSunMatrix; }
    const Matrix44& getMoonMatrix() const { return mMoonMatrix; }
    const Vector4& getSunDirection() const { return mSunDirection; }
    const Vector4& getMoonDirection() const { return mMoonDirection; }
    const Vector4& getRayleighCoefficients() const { return mRayleigh; }
    const Vector4& getMieCoefficients() const { return mMie; }
    f32 getCloudCoefficient() const { return mCloud; }
    bool depthMapsDirty() const { return mDepthMapsDirty; }

    nDraw::Texture* mpRayleighDepthMap = nullptr;
    nDraw::Texture* mpMieDepthMap = nullptr;
    nDraw::Texture* mpRayleighScatterMap = nullptr;
    nDraw::Texture* mpMieScatterMap = nullptr;
    nDraw::Texture* mpCloudScatterMap = nullptr;
    nDraw::Texture* mpTempCloudMap = nullptr; // shared "Temp cloud" of "uSky"
    nDraw::VertexBuffer* mpDomeVertexBuffer = nullptr;
    nDraw::IndexBuffer* mpDomeIndexBuffer = nullptr;
    nDraw::VertexBuffer* mpStarVertexBuffer = nullptr;
    // Counts the star draw's samples; made at the first star draw.
    nDraw::OcclusionQuery* mpStarQuery = nullptr;
    nDraw::IndexBuffer* mpStarIndexBuffer = nullptr;
    nDraw::Texture* mpStarrySkyColorTexture = nullptr;

    Vector3 mMieScattering{}; // set by the constructor
    f32 mMieDensity = 1.0f;
    f32 mEccentricity = 0.4f;
    f32 mCloudScattering = 0.0f;
    f32 mCloudEccentricity = 0.4f;
    f32 mCloudiness = 0.0f;
    f32 mCloudThickness = 0.0f; // m
    f32 mCloudHeight = 1000.0f; // m
    f32 mHeightOffset = 0.0f;   // world units
    u32 mLoopCount = 20;
    u32 mPreComputeLoopCount = 50;
    u32 mNorthAxis = 0;
    u32 mTime = 0; // ms
    Vector3 mFogSunColorScale{2.0f, 2.0f, 2.0f, 0.0f};
    f32 mFogRayleighScale = 2.0f;
    f32 mFogMieScale = 2.0f;
    u32 mSubScenePriority = 0x8000;
    rTexture* mpStarTexture = nullptr; // one reference held
    f32 mStarSize = 2.0f;              // pixels at 720 lines
    f32 mStarIntensity = 1.0f;
    f32 mStarrySkyIntensity = 1.0f;
    f32 mTwinkleAmplitude = 0.5f;
    bool mMoonEnable = false;
    bool mCorrectHorizon = true;

private:
    void releaseGridTargets();
    void releaseStarBuffers();
    void killFogUnit();
    void createFogUnit();
    // Both constant blocks of the sprite draws (sun or moon).
    void fillSpriteConstants(cDraw* context, const Matrix44& matrix, const Vector4& color, f32 size,
                             f32 extent, const f32* phased);
    void drawSprite(cDraw* context, const Matrix44& matrix, const Vector4& centreIn, u32 pass,
                    rTexture* texture);

    SkyConstants mSkyConstants[2] = {};
    SkyFogConstants mFogConstants[2] = {};
    rSky* mpResource = nullptr; // one reference held
    bool mDepthMapsDirty = true;
    Matrix44 mCelestialMatrix{};
    Vector4 mSunDirection{0.0f, 1.0f, 0.0f, 0.0f};
    Matrix44 mSunMatrix{};
    Vector4 mRayleigh{1.0f, 1.0f, 1.0f, 0.0f}; // per metre
    Vector4 mMie{1.0f, 1.0f, 1.0f, 0.0f};      // per metre
    f32 mCloud = 1.0f;
    f32 mCachedGeometry[5] = {};
    bool UseFog = false;
    UnitRef mFogUnit;
    u32 FogUnitLine = 9;
    u32 mConstantIndex = 0;
    u32 mStarRandomSeed = 0x12345678;
    u32 mStarNum = 1000;
    u32 mStarsDrawn = 0;
    u32 mStarPixels = 0;
    u32 mStarCountsOut = 0;                // star draws counted whose count has not come back
    rStarCatalog* mpStarCatalog = nullptr; // one reference held
    Vector4 mMoonDirection{0.0f, 0.0f, 1.0f, 0.0f};
    Matrix44 mMoonMatrix{};
    u32 mDivX = 32;
    u32 mDivY = 32;
};
