#pragma once

// The data of the sky unit: rSky ("sky"), the astronomy and atmosphere of one sky, and
// rStarCatalog ("stc"), a list of stars placed in the celestial frame. Both are read with the
// stream reader and written with the stream writer; a file whose header or size does not match
// its content is refused.

#include "engine/app/resource/resource.h"
#include "engine/core/math/math_types.h"

#include <cstddef>

class rTexture;

// One star: where it sits on the celestial sphere and how it shines.
struct StarCatalogEntry {
    f32 rightAscension; // radians
    f32 declination;    // radians
    f32 temperature;    // kelvin
    f32 brightness;
};
static_assert(sizeof(StarCatalogEntry) == 16);

class rSky : public cResource {
    DV_DECLARE_CLASS(rSky)
public:
    static constexpr u32 kMagic = 0x20594B53; // "SKY "
    static constexpr u32 kVersion = 6;
    // A texture path keeps at most this many characters; the rest of the string is skipped.
    static constexpr u32 kMaxPathLength = 258;

    // mAttr 16, every default, K for a 0.75 zenith transmittance of the Rayleigh layer.
    rSky();
    // Releases both textures.
    ~rSky() override;

    const char* getExt() override { return "sky"; }
    // Releases the textures, then reads the file. False for a wrong magic or version (nothing else
    // changed) and for a file cut short (the fields keep their values; no texture is requested).
    bool load(DvStream* stream) override;
    // The file layout; false when the stream takes fewer bytes than written.
    bool save(DvStream* stream) override;

    // Per channel 0.01 / (K (wavelength / blue wavelength)^-4), w 0.
    void getRayleighScattering(Vector4& out) const;

    Vector4 mSunColor{14.0f, 14.0f, 14.0f, 0.0f};
    Vector4 mNightColor{0.0f, 0.0f, 0.0f, 0.0f};
    Vector4 mWavelengths{650.0f, 570.0f, 475.0f, 0.0f}; // nanometres: red, green, blue
    f32 mRayleighCoefficient = 0.0f;                    // set by the constructor
    f32 mAxialTilt = 23.4f;                             // degrees
    u32 mReverseTime = 0;                               // non-zero: the day turns the other way
    u32 mDateAngle = 0;                                 // degrees on the yearly circle
    f32 mLatitude = 34.6f;                              // degrees
    f32 mSunIntensity = 1.0f;
    f32 mPlanetRadius = 6367.0f;       // km
    f32 mAtmosphereThickness = 100.0f; // km
    f32 mRayleighScaleHeight = 25.0f;  // km
    f32 mMieThickness = 10.0f;         // km
    f32 mMieScaleHeight = 2.5f;        // km
    f32 mScatterIntensity = 2.5f;
    rTexture* mpSunTexture = nullptr; // one reference held
    f32 mSunSize = 0.1f;
    f32 mSunDiameter = 1392000.0f;    // km
    f32 mSunDistance = 149597872.0f;  // km; carried in the file only
    Vector4 mStarrySkyColors[4] = {}; // x, y, z used
    f32 mGradientStop1 = 0.86602539f; // cos 30 degrees
    f32 mGradientStop2 = 0.49999997f; // cos 60 degrees
    f32 mMoonAge = 0.0f;              // days
    f32 mMoonInclination = 5.1454f;   // degrees
    f32 mMoonNodePhase = 0.0f;        // degrees
    f32 mMoonSize = 0.1f;
    f32 mMoonRadius = 1737.15f;    // km
    f32 mMoonDistance = 384400.0f; // km
    f32 mMoonIntensity = 1.0f;
    rTexture* mpMoonTexture = nullptr; // one reference held
    Vector4 mMoonColor{1.0f, 1.0f, 1.0f, 0.0f};
    f32 mMoonPhaseScale = 0.01f;

private:
    void releaseTextures();
};

class rStarCatalog : public cResource {
    DV_DECLARE_CLASS(rStarCatalog)
public:
    static constexpr u32 kMagic = 0x52415453; // "STAR"
    static constexpr u32 kVersion = 0;
    static constexpr u32 kHeaderSize = 12;

    // mAttr 16, no stars.
    rStarCatalog();
    // Frees the entries.
    ~rStarCatalog() override;

    const char* getExt() override { return "stc"; }
    // Drops the stars, then reads the file. False, with no stars, for a wrong magic or version, a
    // count whose entries the file does not hold, or no memory for them.
    bool load(DvStream* stream) override;
    // The header and every entry; false when the stream takes fewer bytes than written.
    bool save(DvStream* stream) override;

    // Replaces the entries with `count` copies from `stars`; false, with no stars, without memory.
    bool setStars(const StarCatalogEntry* stars, u32 count);
    u32 getStarNum() const { return mStarNum; }
    // `index` below getStarNum().
    const StarCatalogEntry* getStar(u32 index) const { return mpStars + index; }

private:
    void freeStars();

    u32 mStarNum = 0;
    StarCatalogEntry* mpStars = nullptr; // from the class allocator, 16-byte aligned
};
