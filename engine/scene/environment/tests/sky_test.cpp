/*
 * Checks the sky unit's celestial motion, atmosphere, colours, constant blocks, dirty flag and
 * property list, mostly against a second implementation in double precision and against literal
 * figures. One Astronomy value feeds both sides: moveAt copies it into the fixture's resource and
 * unit and calls move(), while sunOf, moonOf and celestial compute the expected result from the
 * same value. Atmosphere plays the same part for computeTransmittance, with its own ray march.
 * Where a test compares with both the reference and literal figures, a disagreement shows which
 * side has drifted. Settings that move() turns into coefficients have to be set before the call,
 * so tests change fields first and move afterwards.
 */
#include "engine/scene/environment/sky.h"

#include "engine/app/unit/unit_manager.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/device/gpu_buffer.h"
#include "engine/render/device/texture_resource.h"
#include "engine/render/shader/shader_params.h"
#include "engine/render/tests/draw_test_source.h"
#include "engine/render/tests/gpu_object_fixture.h"
#include "engine/scene/environment/sky_fog.h"
#include "engine/scene/environment/sky_resources.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace sky_unit_test {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;

// ---- a double-precision reference of the sky's astronomy, from the formulas ----

using M3 = std::array<std::array<double, 3>, 3>;
using V3 = std::array<double, 3>;

// The rotations are written for row vectors: row i is where axis i ends up. rx(a) sends z to (0,
// -sin a, cos a).
M3 rx(double a) {
    return {{{1, 0, 0}, {0, std::cos(a), std::sin(a)}, {0, -std::sin(a), std::cos(a)}}};
}
M3 ry(double a) {
    return {{{std::cos(a), 0, -std::sin(a)}, {0, 1, 0}, {std::sin(a), 0, std::cos(a)}}};
}
M3 rz(double a) {
    return {{{std::cos(a), std::sin(a), 0}, {-std::sin(a), std::cos(a), 0}, {0, 0, 1}}};
}
// With row vectors the left factor acts first, so mul(a, b) means "a, then b". Swapping the
// arguments changes the result for rotations about different axes.
M3 mul(const M3& a, const M3& b) {
    M3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                r[i][j] += a[i][k] * b[k][j];
    return r;
}
// Computes v * m, not m * v, which keeps vectors consistent with the row layout of rx, ry and rz.
V3 rowTimes(const V3& v, const M3& m) {
    V3 r{};
    for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k)
            r[j] += v[k] * m[k][j];
    return r;
}
// Axis 0 is the identity, 1 a half turn about y, and 2 and 3 are opposite quarter turns. Any other
// value mirrors z, which is a reflection and not a rotation. At noon axis 2 takes (0, 0.823,
// -0.568) to (-0.568, 0.823, 0).
M3 north(u32 axis) {
    switch (axis) {
    case 0:
        return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    case 1:
        return {{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}};
    case 2:
        return {{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}};
    case 3:
        return {{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}};
    default:
        return {{{1, 0, 0}, {0, 1, 0}, {0, 0, -1}}};
    }
}

// Input shared by the unit and the reference. Time is in milliseconds, and date, latitude and tilt
// are in degrees. The test cases fill it by position, so reordering the fields would silently
// change what they mean.
struct Astronomy {
    u32 time = 0;
    u32 date = 0;
    double latitude = 34.6;
    double tilt = 23.4;
    u32 northAxis = 0;
    bool reverse = false;
};

M3 celestial(const Astronomy& a) {
    // A full day is one turn: 21600000 ms is a quarter of 86400000, so 6:00 gives h = pi/2.
    double h = a.time / 86400000.0 * 2.0 * kPi;
    if (a.reverse)
        h = -h;
    const double d = a.date * kDeg;
    // Tilt acts first, then the spin by hour plus date, then the tip for latitude, then the choice
    // of north. The hour is negated before the date is added, so reversed time leaves the date
    // angle alone.
    M3 c = mul(rz(a.tilt * kDeg), ry(-(h + d)));
    c = mul(c, rx(kPi / 2 - a.latitude * kDeg));
    return mul(c, north(a.northAxis));
}
V3 sunOf(const Astronomy& a) {
    // Takes the image of the z axis. The leading date turn cancels the date inside celestial when
    // the tilt is 0, so the date moves the sun only through the tilt. At noon the elevation is 90
    // - 34.6 + 23.4 = 78.8 degrees for date 90 and 32.0 for date 270, whose sines are 0.980955 and
    // 0.529919.
    return mul(ry(a.date * kDeg), celestial(a))[2];
}
// The moon of the default sky (age 0, inclination 5.1454, node phase 0).
V3 moonOf(const Astronomy& a) {
    const double days = a.time / 86400000.0;
    // One orbit takes 30 days, on top of the daily turn that celestial adds.
    const double orbit = 2.0 * kPi * (days / 30.0);
    const double swing = -std::sin(orbit) * 5.1454 * kDeg;
    // The turn by -tilt cancels the tilt that celestial starts with, so the moon's orbit is
    // inclined only by the swing.
    M3 m = mul(mul(rx(swing), ry(orbit)), rz(-a.tilt * kDeg));
    m = mul(m, celestial(a));
    // The distance is in planet radii, about 60.4, so that the observer's offset below is exactly
    // 1.
    V3 p = rowTimes(V3{0, 0, 384400.0 / 6367.0}, m);
    // Moves the origin from the planet's centre to the observer on its surface. At midnight y goes
    // from about -49.70 to -50.70, which after normalising gives -0.82837 where the sun has
    // -0.823136.
    p[1] -= 1.0;
    const double length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    return {p[0] / length, p[1] / length, p[2] / length};
}

// ---- the atmosphere of the default sky, in double precision ----

struct Atmosphere {
    // All in metres. The two tops are heights above the ground, so the radius of the sphere is
    // planet plus top.
    double planet = 6367000.0, top = 100000.0, rayleighHeight = 25000.0, mieTop = 10000.0, mieHeight = 2500.0;
    double betaR[3], betaM;
    // The slab counts only when clouds is set. The coefficient is per metre and is multiplied by
    // the metres of slab crossed.
    double cloud = 0.0, cloudBase = 1000.0, cloudThickness = 0.0;
    bool clouds = false;
    u32 steps = 50;

    Atmosphere() {
        // Solves for the coefficient that lets 0.75 of the 475 nm light through a vertical path.
        // The layer is 4 scale heights deep (100 km over 25 km), hence exp(-4), and 1 / 0.04 is
        // the 25 km. The Mie term does the same for 0.96 with 2.5 km, so blue straight up should
        // be near 0.75 * 0.96 = 0.72; the figure is 0.719874.
        const double k = -std::log(0.75) / (4.0 * kPi * (1.0 - std::exp(-4.0)) / 0.04);
        const double wavelengths[3] = {650.0, 570.0, 475.0};
        // Rayleigh scattering falls with the fourth power of wavelength: red gets (475/650)^4,
        // about 0.285 of the blue coefficient. The factor 1e-3 turns per kilometre into per metre.
        for (int i = 0; i < 3; ++i)
            betaR[i] = 1e-3 * k * std::pow(475.0 / wavelengths[i], 4.0);
        const double km = -std::log(0.96) / (4.0 * kPi * (1.0 - std::exp(-4.0)) / 0.4);
        betaM = 1e-3 * km;
    }
    // Trapezoid sum of the density along a ray in the plane through the planet's centre, where y
    // is up at the observer. It returns metres of ground-density air. The result includes the
    // error of the finite step, so changing steps also moves the figures the tests compare.
    double integrate(double x, double y, double dx, double dy, double length, double scale) const {
        const double step = length / steps;
        double previous = std::exp(-(std::hypot(x, y) - planet) / scale), sum = 0.0;
        for (u32 i = 0; i < steps; ++i) {
            x += dx * step;
            y += dy * step;
            const double h = std::hypot(x, y) - planet;
            // A sample below the ground counts as density 1; the exponential would grow above 1
            // there.
            const double rho = h > 0 ? std::exp(-h / scale) : 1.0;
            sum += (rho + previous) * 0.5;
            previous = rho;
        }
        return sum * step;
    }
    // Distances to a sphere of `radius` from height r0 along elevation sine u; false on a miss.
    static bool roots(double r0, double u, double radius, double& nearT, double& farT) {
        // Solves t*t + b*t + c = 0 with a unit direction. Straight up from the ground to the 100
        // km top, b is twice the planet radius, nearT is far negative and farT is 100000. A
        // negative root lies behind the start, so callers also test the sign. On a miss the
        // outputs are left unwritten.
        const double b = 2.0 * r0 * u;
        const double disc = b * b - 4.0 * (r0 * r0 - radius * radius);
        if (disc < 0)
            return false;
        nearT = (-b - std::sqrt(disc)) / 2.0;
        farT = (std::sqrt(disc) - b) / 2.0;
        return true;
    }
    V3 transmittance(double heightCm, double u) const {
        const double r0 = planet + heightCm * 0.01;
        const double v = std::sqrt(1.0 - u * u);
        double n, f;
        // When the far root is not positive the whole atmosphere is missed or behind the start,
        // and the answer is black.
        if (!roots(r0, u, planet + top, n, f) || f <= 0)
            return {0, 0, 0};
        const double tauR = integrate(0, r0, v, u, f, rayleighHeight);
        double tauM = 0.0, mn, mf;
        if (roots(r0, u, planet + mieTop, mn, mf) && mf > 0) {
            // The start is above the Mie layer, so the march begins at the entry point. Its radius
            // is k, and u2 is the elevation sine measured from the vertical there, which lets
            // integrate place the point on the y axis again. Starting at the observer would spend
            // steps on air outside the layer.
            if (mn > 0) {
                const double qx = v * mn, qy = r0 + u * mn, k = std::hypot(qx, qy);
                const double u2 = (v * qx + u * qy) / k;
                tauM = integrate(0, k, std::sqrt(1 - u2 * u2), u2, mf - mn, mieHeight);
            } else {
                tauM = integrate(0, r0, v, u, mf, mieHeight);
            }
        }
        double chord = 0.0;
        if (clouds) {
            // Inside or below the slab: from the base (or here) to the top along the ray.
            double tn = 0.0, tf = 0.0, bn = 0.0, bf = 0.0;
            roots(r0, u, planet + cloudBase + cloudThickness, tn, tf);
            const bool base = roots(r0, u, planet + cloudBase, bn, bf);
            const double h = heightCm * 0.01;
            // Looking straight up from the ground at a slab from 1000 to 1500 m, tf is 1500 and bf
            // is 1000, so the chord is 500. With a coefficient of 0.001 that multiplies the light
            // by exp(-4 pi * 0.5), about 0.00187.
            if (h < cloudBase && base)
                chord = tf - bf;
        }
        V3 t;
        for (int i = 0; i < 3; ++i)
            t[i] = std::exp(-4.0 * kPi * (betaR[i] * tauR + betaM * tauM + cloud * chord));
        return t;
    }
};

// Daylight chromaticity to linear RGB, as the colour science gives it.
V3 daylightRgb(double t, double luminance) {
    // Two cubic fits in 1/t meet at 7000 K, and 7000 itself belongs to the second. The y that
    // follows is the daylight locus.
    const double x = t < 7000 ? 0.244063 + 99.11 / t + 2.9678e6 / (t * t) - 4.607e9 / (t * t * t)
                              : 0.23704 + 247.48 / t + 1.9018e6 / (t * t) - 2.0064e9 / (t * t * t);
    const double y = -3.0 * x * x + 2.87 * x - 0.275;
    // From chromaticity to XYZ: luminance is Y, and X and Z scale with it, so the RGB result is
    // linear in luminance.
    const double bx = x / y * luminance, bz = (1 - x - y) / y * luminance;
    return {3.240479 * bx - 1.53715 * luminance - 0.498535 * bz,
            -0.969256 * bx + 1.875991 * luminance + 0.041556 * bz,
            0.055648 * bx - 0.204043 * luminance + 1.057311 * bz};
}

// Compares x, y and z only; w is left to the caller. A tolerance of 0 demands exact values.
void expectNear3(const Vector4& actual, const V3& expected, double tolerance, const char* what) {
    EXPECT_NEAR(actual.x, expected[0], tolerance) << what;
    EXPECT_NEAR(actual.y, expected[1], tolerance) << what;
    EXPECT_NEAR(actual.z, expected[2], tolerance) << what;
}

// A sky with its resource, moved once at the given astronomy.
class SkyTest : public testing::Test {
protected:
    // Without a resource manager references are not counted: the fixture owns the sky resource.
    SkyTest() { mSky.setResource(&mResource); }
    // Overwrites time, date, latitude, tilt, reverse and north axis on each call, defaults
    // included. Other settings, such as cloudiness or scale heights, keep what the test gave them.
    void moveAt(const Astronomy& a) {
        mResource.mDateAngle = a.date;
        mResource.mLatitude = static_cast<f32>(a.latitude);
        mResource.mAxialTilt = static_cast<f32>(a.tilt);
        mResource.mReverseTime = a.reverse ? 1 : 0;
        mSky.mNorthAxis = a.northAxis;
        mSky.mTime = a.time;
        mSky.move();
    }

    // Members are destroyed in reverse order of declaration, so this one has to stay ahead of
    // mSky, which points to it.
    rSky mResource; // outlives the sky
    uSky mSky;
};

// ---- time of day and celestial motion ----

TEST_F(SkyTest, SunFollowsTimeDateLatitudeAndNorth) {
    struct Case {
        const char* what;
        Astronomy astronomy;
        V3 expected; // the figures the model is known for; the reference must agree
    };
    const Case cases[] = {
        {"midnight", {0, 0}, {0, -0.823136, 0.567844}},
        {"6:00 rises due east", {6 * 3600000, 0}, {-1, 0, 0}},
        {"noon", {12 * 3600000, 0}, {0, 0.823136, -0.567844}},
        {"date 90 at noon", {12 * 3600000, 90}, {0, 0.980955, -0.194234}},
        {"date 270 at noon", {12 * 3600000, 270}, {0, 0.529919, -0.848048}},
        {"north axis 2 at noon", {12 * 3600000, 0, 34.6, 23.4, 2}, {-0.567844, 0.823136, 0}},
        {"reverse time rises at +x", {6 * 3600000, 0, 34.6, 23.4, 0, true}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        moveAt(c.astronomy);
        // The reference is checked first with ASSERT: if the reference itself is off, the test
        // ends here and the sky is not blamed.
        const V3 reference = sunOf(c.astronomy);
        for (int i = 0; i < 3; ++i)
            ASSERT_NEAR(reference[i], c.expected[i], 2e-6);
        expectNear3(mSky.getSunDirection(), reference, 2e-6, "sun");
        EXPECT_EQ(mSky.getSunDirection().w, 0.0f);
    }
}

TEST_F(SkyTest, EveryNorthAxisAndDateMatchesTheReference) {
    // 4 and 9 both reach the default branch of north, the mirrored one.
    for (u32 axis : {0u, 1u, 2u, 3u, 4u, 9u})
        for (u32 date : {0u, 45u, 180u, 300u})
            for (u32 time : {0u, 5000000u, 43200000u, 70000000u}) {
                const Astronomy a{time, date, 34.6, 23.4, axis};
                moveAt(a);
                expectNear3(mSky.getSunDirection(), sunOf(a), 5e-6, "sun");
                const M3 c = celestial(a);
                for (int r = 0; r < 3; ++r)
                    for (int k = 0; k < 3; ++k)
                        EXPECT_NEAR(mSky.getCelestialMatrix().m[r][k], c[r][k], 5e-6)
                            << "axis " << axis << " date " << date << " time " << time;
            }
}

TEST_F(SkyTest, PoleWithoutTiltGivesTheIdentityCelestialMatrix) {
    // At latitude 90 the tip is 0 and, with no tilt, date or time, every factor becomes the
    // identity. The check covers the fourth row and column too, which the 3x3 reference does not
    // have.
    moveAt({0, 0, 90.0, 0.0});
    const Matrix44& c = mSky.getCelestialMatrix();
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(c.m[r][k], r == k ? 1.0f : 0.0f, 1e-6f) << r << "," << k;
}

TEST_F(SkyTest, TimeSettersClampAndKeepTheOtherFields) {
    // 18429123 ms, which is 5:07:09.123.
    mSky.mTime = (5 * 3600 + 7 * 60 + 9) * 1000 + 123;
    mSky.setHour(30);
    EXPECT_EQ(mSky.getHour(), 23u);
    EXPECT_EQ(mSky.getMinute(), 7u);
    EXPECT_EQ(mSky.getSecond(), 9u);
    EXPECT_EQ(mSky.mTime % 1000, 0u); // the milliseconds go
    mSky.setMinute(75);
    EXPECT_EQ(mSky.getMinute(), 59u);
    EXPECT_EQ(mSky.getHour(), 23u);
    EXPECT_EQ(mSky.getSecond(), 9u);
    mSky.setSecond(61);
    EXPECT_EQ(mSky.getSecond(), 59u);
    EXPECT_EQ(mSky.mTime, (23u * 3600 + 59 * 60 + 59) * 1000);
    // An hour in range passes through unclamped, and the 59:59 set above has to survive.
    mSky.setHour(4);
    EXPECT_EQ(mSky.mTime, (4u * 3600 + 59 * 60 + 59) * 1000);
}

TEST_F(SkyTest, TimePastADayKeepsTurningTheSun) {
    const Astronomy late{90000000, 0};
    moveAt(late);
    EXPECT_EQ(mSky.getHour(), 25u);
    // 25:00 is where 1:00 was, not where midnight was.
    expectNear3(mSky.getSunDirection(), sunOf({3600000, 0}), 5e-6, "25:00");
    // At midnight x is 0, while one hour later it is -sin(15 degrees), about -0.26. The bound of
    // 0.1 tells the two apart.
    EXPECT_GT(std::fabs(mSky.getSunDirection().x), 0.1f);
}

TEST_F(SkyTest, MoonLiesTowardsTheSunShiftedByTheObserver) {
    // The moon needs the switch on before the move; with it off the direction falls back to
    // exactly (0, 0, 1), as checked at the end.
    mSky.mMoonEnable = true;
    const Astronomy cases[] = {{0, 0}, {12 * 3600000, 0}, {30000000, 90}};
    for (const Astronomy& a : cases) {
        moveAt(a);
        expectNear3(mSky.getMoonDirection(), moonOf(a), 5e-6, "moon");
    }
    moveAt({0, 0});
    expectNear3(mSky.getMoonDirection(), V3{0, -0.82837, 0.560182}, 5e-6, "moon at midnight");
    // The observer one planet radius above the centre; the rotation rows carry no translation.
    const Matrix44& m = mSky.getMoonMatrix();
    EXPECT_EQ(m.m[3][0], 0.0f);
    EXPECT_EQ(m.m[3][1], -1.0f);
    EXPECT_EQ(m.m[3][2], 0.0f);
    EXPECT_EQ(m.m[3][3], 1.0f);
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(m.m[r][3], 0.0f) << r;
    mSky.mMoonEnable = false;
    moveAt({0, 0});
    expectNear3(mSky.getMoonDirection(), V3{0, 0, 1}, 0.0, "moon off");
}

TEST_F(SkyTest, WithoutAResourceNothingMoves) {
    moveAt({12 * 3600000, 0});
    // Held by value, so that the later move cannot change the figure it is compared with.
    const Vector4 noon = mSky.getSunDirection();
    mSky.setResource(nullptr);
    mSky.mTime = 0;
    const SkyConstants* before = &mSky.currentSkyConstants();
    mSky.move();
    EXPECT_EQ(mSky.getSunDirection().y, noon.y);
    // The copy still flips.
    EXPECT_NE(&mSky.currentSkyConstants(), before);
    // Filled with 9 so that a 0 afterwards proves the call wrote it.
    Vector4 colour{9, 9, 9, 9};
    mSky.getSunColor(colour, 0.0f);
    EXPECT_EQ(colour.x, 0.0f);
    mSky.setResource(&mResource);
}

// ---- the atmosphere ----

TEST_F(SkyTest, DefaultCoefficients) {
    moveAt({0, 0});
    const double rayleigh[3] = {2.660187e-7, 4.498484e-7, 9.328054e-7};
    const f32 r[3] = {mSky.getRayleighCoefficients().x, mSky.getRayleighCoefficients().y,
                      mSky.getRayleighCoefficients().z};
    // The tolerance is relative because the coefficients are below 1e-6, where a fixed tolerance
    // of that size would accept nearly anything.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(r[i], rayleigh[i], 1e-6 * rayleigh[i]) << i;
    EXPECT_NEAR(mSky.getMieCoefficients().x, 1.3236485e-6, 1e-6 * 1.3236485e-6);
    // The setting is a length and the coefficient its inverse: 0.001 / (100 * 7.5548759) is
    // 1.32365e-6, the value checked above. The coloured case below follows the same rule, giving
    // 4e-6 for a length of 5 and a density of 2.
    EXPECT_NEAR(mSky.mMieScattering.x, 7.5548759f, 1e-5f);
    const Atmosphere reference;
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(r[i], reference.betaR[i], 1e-6 * reference.betaR[i]) << i;
    EXPECT_NEAR(mSky.getMieCoefficients().z, reference.betaM, 1e-6 * reference.betaM);
    // A coloured Mie layer: each channel from its own length, times the density.
    mSky.mMieScattering = Vector3{5.0f, 10.0f, 20.0f, 0.0f};
    mSky.mMieDensity = 2.0f;
    mSky.move();
    EXPECT_FLOAT_EQ(mSky.getMieCoefficients().x, 0.001f / 500.0f * 2.0f);
    EXPECT_FLOAT_EQ(mSky.getMieCoefficients().y, 0.001f / 1000.0f * 2.0f);
    EXPECT_FLOAT_EQ(mSky.getMieCoefficients().z, 0.001f / 2000.0f * 2.0f);
}

TEST_F(SkyTest, TransmittanceMatchesTheReference) {
    moveAt({0, 0});
    struct Case {
        const char* what;
        f32 height;
        f32 elevation; // degrees
        V3 expected;
    };
    const Case cases[] = {
        {"up", 0.0f, 90.0f, {0.884326, 0.835560, 0.719874}},
        {"30 degrees", 0.0f, 30.0f, {0.783435, 0.700241, 0.521384}},
        {"horizontal", 0.0f, 0.0f, {0.013786, 0.004359, 0.000212}},
        {"up from 1 km", 100000.0f, 90.0f, {0.899487, 0.851813, 0.738259}},
    };
    const Atmosphere reference;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The elevation is rounded to f32 once and the reference takes its sine from that same
        // value, so both sides trace the same ray.
        const f32 e = c.elevation * static_cast<f32>(kDeg);
        const Vector4 d{0.0f, std::sin(e), -std::cos(e), 0.0f};
        Vector4 t;
        mSky.computeTransmittance(t, c.height, d);
        // Heights are passed in centimetres: 100000 is 1 km.
        const V3 r = reference.transmittance(c.height, std::sin(static_cast<double>(e)));
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(r[i], c.expected[i], 2e-6 + 1e-4 * c.expected[i]) << i;
        expectNear3(t, c.expected, 2e-5, "transmittance");
        EXPECT_EQ(t.w, 0.0f);
    }
}

TEST_F(SkyTest, FromAboveTheMieLayerTheRayEntersItAnyAzimuth) {
    moveAt({0, 0});
    const Atmosphere reference;
    // 20 km up, looking a little down: the ray dips into the 10 km layer and out again without
    // reaching the ground; the Mie path starts where it enters.
    for (f32 elevation : {-3.5f, -4.0f})
        for (f32 azimuth : {0.0f, 40.0f, 135.0f}) {
            const f32 e = elevation * static_cast<f32>(kDeg), a = azimuth * static_cast<f32>(kDeg);
            // The azimuth turns the ray about the vertical. The planet is symmetric about it, so
            // the reference takes no azimuth and one value has to fit all three.
            const Vector4 d{std::cos(e) * std::sin(a), std::sin(e), std::cos(e) * std::cos(a), 0.0f};
            Vector4 t;
            mSky.computeTransmittance(t, 2e6f, d);
            const V3 r = reference.transmittance(2e6, std::sin(static_cast<double>(e)));
            for (int i = 0; i < 3; ++i) {
                ASSERT_GT(r[i], 1e-5) << "a path that says something";
                EXPECT_NEAR((&t.x)[i], r[i], 1e-2 * r[i]) << elevation << " " << azimuth << " " << i;
            }
        }
    // Without the layer's part the dips would be clearer.
    Atmosphere noMie = reference;
    noMie.betaM = 0.0;
    EXPECT_GT(noMie.transmittance(2e6, std::sin(-4.0 * kDeg))[2],
              1.05 * reference.transmittance(2e6, std::sin(-4.0 * kDeg))[2]);
}

TEST_F(SkyTest, CloudSlabAddsItsChordOnlyWithCloudiness) {
    mSky.mCloudiness = 1.0f;
    mSky.mCloudScattering = 1.0f;
    mSky.mCloudHeight = 1000.0f;
    mSky.mCloudThickness = 500.0f;
    moveAt({0, 0});
    EXPECT_FLOAT_EQ(mSky.getCloudCoefficient(), 0.001f);
    const Vector4 up{0, 1, 0, 0};
    Vector4 t;
    mSky.computeTransmittance(t, 0.0f, up);
    Atmosphere reference;
    reference.clouds = true;
    reference.cloud = 0.001;
    reference.cloudThickness = 500.0;
    // The light left is only about 0.0015, so the tolerance has to be this tight to mean anything.
    expectNear3(t, reference.transmittance(0.0, 1.0), 2e-7, "reference");
    expectNear3(t, V3{0.0016514, 0.0015604, 0.0013443}, 2e-7, "figures");

    // Inside the slab: up to the top (250 m), down to the base (250 m).
    Vector4 clear;
    // No move follows this change: computeTransmittance has to look at the cloudiness itself for
    // the ratio below to hold. Dividing by the clear value removes the air and leaves exp(-4 pi *
    // 0.001 * 250).
    mSky.mCloudiness = 0.0f;
    mSky.computeTransmittance(clear, 125000.0f, up);
    mSky.mCloudiness = 1.0f;
    mSky.computeTransmittance(t, 125000.0f, up);
    EXPECT_NEAR(t.z / clear.z, std::exp(-12.566371 * 0.25), 1e-4);

    // No cloudiness: no cloud term, whatever thickness and scattering say.
    mSky.mCloudiness = 0.0f;
    mSky.move();
    mSky.computeTransmittance(t, 0.0f, up);
    expectNear3(t, V3{0.884326, 0.835560, 0.719874}, 2e-5, "no clouds");
    // Thickness 0: no chord from below or from above.
    mSky.mCloudiness = 1.0f;
    // With thickness 0 the top and the base are the same sphere, so the distances to them cancel.
    // This is checked from the ground and from 2 km, above the slab.
    mSky.mCloudThickness = 0.0f;
    mSky.move();
    mSky.computeTransmittance(t, 0.0f, up);
    expectNear3(t, V3{0.884326, 0.835560, 0.719874}, 2e-5, "thin from below");
    mSky.computeTransmittance(t, 200000.0f, up);
    mSky.mCloudiness = 0.0f;
    mSky.computeTransmittance(clear, 200000.0f, up);
    EXPECT_FLOAT_EQ(t.x, clear.x);
}

TEST_F(SkyTest, ARayMissingTheAtmosphereIsBlackAndNoStepsMeanNoExtinction) {
    moveAt({0, 0});
    Vector4 t;
    // 200 km up, looking up: the atmosphere is behind.
    mSky.computeTransmittance(t, 2e7f, Vector4{0, 1, 0, 0});
    expectNear3(t, V3{0, 0, 0}, 0.0, "outside");
    // Dividing the path by a count of 0 would spoil the result; the expected outcome is an empty
    // sum, and exp(0) is exactly 1.
    mSky.mPreComputeLoopCount = 0;
    mSky.computeTransmittance(t, 0.0f, Vector4{0, 1, 0, 0});
    expectNear3(t, V3{1, 1, 1}, 0.0, "no steps");
}

TEST_F(SkyTest, SunAndAmbientColours) {
    moveAt({12 * 3600000, 0});
    Vector4 t, sun;
    mSky.computeTransmittance(t, 0.0f, mSky.getSunDirection());
    mSky.getSunColor(sun, 0.0f);
    EXPECT_FLOAT_EQ(sun.x, t.x * 14.0f);
    EXPECT_FLOAT_EQ(sun.z, t.z * 14.0f);
    mResource.mNightColor = Vector4{0.5f, 0.25f, 0.125f, 0.0f};
    Vector4 ambient;
    mSky.getAmbientColor(ambient, 0.0f, 2.0f);
    // At noon the sun's y is 0.823, so this is about 0.177^16, near 1e-12, and scattered sunlight
    // makes up the sum. The factor 2.0 in the expected value is the last argument of
    // getAmbientColor and scales only the scattered part.
    const double night = std::pow(1.0 - mSky.getSunDirection().y, 16.0);
    // Indexing from x treats the components as consecutive floats, as do the three pointers below.
    const f32* transmitted = &t.x;
    const f32* nightColour = &mResource.mNightColor.x;
    const f32* rayleigh = &mSky.getRayleighCoefficients().x;
    const f32* mie = &mSky.getMieCoefficients().x;
    for (int i = 0; i < 3; ++i) {
        // The air at height 0 has the density of both layers' base.
        const double scatter = rayleigh[i] + mie[i];
        EXPECT_NEAR((&ambient.x)[i],
                    nightColour[i] * night + transmitted[i] * 14.0 * scatter * 4.0 * kPi * 2.0, 1e-6)
            << i;
    }
    EXPECT_EQ(ambient.w, 0.0f);
}

TEST_F(SkyTest, ConstantBlocksHoldTheCoefficientsAndTheSun) {
    mSky.mCloudiness = 0.5f;
    mSky.mCloudScattering = 2.0f;
    mSky.mCloudThickness = 300.0f;
    mSky.mHeightOffset = 7.0f;
    mSky.mCloudEccentricity = 0.3f;
    mResource.mSunColor = Vector4{11.0f, 12.0f, 13.0f, 0.0f};
    moveAt({0, 0});
    const SkyConstants& c = mSky.currentSkyConstants();
    // g is the eccentricity of the Mie phase function of Henyey and Greenstein. The blocks hold
    // its parts 1 - g*g, 1 + g*g and -2g: 0.84, 1.16 and -0.8 for 0.4, and for the clouds' 0.3,
    // 0.91, 1.09 and -0.6.
    const f32 g = 0.4f, fourPi = 4.0f * 3.1415927f;
    const Vector4& r = mSky.getRayleighCoefficients();
    const Vector4& m = mSky.getMieCoefficients();
    EXPECT_FLOAT_EQ(c.c[0][0], r.x * fourPi);
    EXPECT_FLOAT_EQ(c.c[0][3], 100000.0f);
    EXPECT_FLOAT_EQ(c.c[1][2], r.z * 0.75f);
    EXPECT_FLOAT_EQ(c.c[1][3], 25000.0f);
    EXPECT_FLOAT_EQ(c.c[3][1], m.y * (1 - g * g));
    EXPECT_FLOAT_EQ(c.c[4][0], r.x * fourPi * 2.5f);
    EXPECT_FLOAT_EQ(c.c[4][3], 6367000.0f);
    EXPECT_FLOAT_EQ(c.c[5][3], 256.0f);
    EXPECT_FLOAT_EQ(c.c[3][3], 2500.0f);
    EXPECT_FLOAT_EQ(c.c[2][3], 10000.0f);
    EXPECT_FLOAT_EQ(c.c[6][0], 11.0f);
    EXPECT_FLOAT_EQ(c.c[6][1], 12.0f);
    EXPECT_FLOAT_EQ(c.c[6][2], 13.0f);
    EXPECT_FLOAT_EQ(c.c[6][3], 0.01f);
    EXPECT_FLOAT_EQ(c.c[7][1], mSky.getSunDirection().y);
    EXPECT_NEAR(c.c[7][3], 1.0f, 0.0f); // the sun is below: full night
    EXPECT_FLOAT_EQ(c.c[8][0], 32.0f);
    EXPECT_FLOAT_EQ(c.c[8][2], 1.16f);
    EXPECT_FLOAT_EQ(c.c[8][3], -0.8f);
    EXPECT_FLOAT_EQ(c.c[9][0], 1.09f);
    EXPECT_FLOAT_EQ(c.c[9][1], -0.6f);
    // The top of the slab, 1000 + 300, with its base in the next entry.
    EXPECT_FLOAT_EQ(c.c[9][2], 1300.0f);
    EXPECT_FLOAT_EQ(c.c[9][3], 1000.0f);
    // Cloudiness 0.5 times scattering 2 gives 1, hence the coefficient of 0.001.
    EXPECT_FLOAT_EQ(c.c[10][0], 0.001f * fourPi);
    EXPECT_FLOAT_EQ(c.c[10][1], 0.91f * 0.001f);
    EXPECT_FLOAT_EQ(c.c[10][3], 7.0f);

    const SkyFogConstants& f = mSky.currentFogConstants();
    Vector4 t;
    mSky.computeTransmittance(t, 0.0f, mSky.getSunDirection());
    EXPECT_FLOAT_EQ(f.f[0][1], t.y * 12.0f * 2.0f);
    EXPECT_EQ(f.f[0][3], c.c[0][3]);
    EXPECT_EQ(f.f[1][0], c.c[1][0]);
    // The fog block carries both coefficients at twice the sky's value, and its row 3 is the
    // reciprocal of row 2.
    const f32 e = (r.x * 2.0f + m.x * 2.0f) * fourPi;
    EXPECT_FLOAT_EQ(f.f[2][0], e);
    EXPECT_FLOAT_EQ(f.f[3][0], 1.0f / e);
    EXPECT_FLOAT_EQ(f.f[4][2], r.z * 0.75f * 2.0f);
    EXPECT_FLOAT_EQ(f.f[5][0], m.x * (1 - g * g) * 2.0f);
    EXPECT_FLOAT_EQ(f.f[6][0], 1.16f);
    EXPECT_FLOAT_EQ(f.f[6][1], -0.8f);
    EXPECT_EQ(f.f[6][2], c.c[6][2]);
    EXPECT_EQ(f.f[6][3], c.c[6][3]);
}

TEST_F(SkyTest, DepthMapsRenderOnlyWhenThePlanetChanges) {
    EXPECT_TRUE(mSky.depthMapsDirty());
    moveAt({0, 0});
    EXPECT_TRUE(mSky.depthMapsDirty()); // the first frame
    // Only the time differs: the sun moves, but the depth maps do not depend on it, so the flag
    // clears.
    moveAt({1000, 0});
    EXPECT_FALSE(mSky.depthMapsDirty());
    // moveAt does not touch this field, so it stays at 3. The next move sees a change and the one
    // after it sees none, so the flag is up for a single move.
    mResource.mMieScaleHeight = 3.0f;
    moveAt({1000, 0});
    EXPECT_TRUE(mSky.depthMapsDirty());
    moveAt({1000, 0});
    EXPECT_FALSE(mSky.depthMapsDirty());
    // Each map is tried alone, since either one needing a restore has to be enough. The move takes
    // the request and clears it, otherwise the maps would render on every frame.
    for (nDraw::Texture* map : {mSky.mpMieDepthMap, mSky.mpRayleighDepthMap}) {
        map->mRestorePending = 1;
        moveAt({1000, 0});
        EXPECT_TRUE(mSky.depthMapsDirty());
        EXPECT_EQ(map->mRestorePending, 0);
        moveAt({1000, 0});
        EXPECT_FALSE(mSky.depthMapsDirty());
    }
}

TEST(SkyNight, FactorAndStarThreshold) {
    // Below the horizon the factor is held at 1; the bare power would give 1.5^16, about 657.
    EXPECT_EQ(skyNightFactor(-0.5f), 1.0f);
    EXPECT_NEAR(skyNightFactor(0.3f), std::pow(0.7, 16.0), 1e-7);
    // 1/255: below it the stars are not drawn.
    EXPECT_LT(skyNightFactor(0.3f), 0.003921569f);
    EXPECT_GT(skyNightFactor(0.29f), 0.003921569f);
}

TEST(SkyColour, TemperatureToRgbFollowsDaylight) {
    Vector3 c;
    uSky::colorTemperatureToRgb(c, 5800.0f, 1.0f);
    // Red comes out above 1: the conversion does not clip to the displayable range.
    EXPECT_NEAR(c.x, 1.0678f, 5e-4f);
    EXPECT_NEAR(c.y, 0.9921f, 5e-4f);
    EXPECT_NEAR(c.z, 0.8788f, 5e-4f);
    // The two fits differ by about 1.5e-4 at 7000 K: the tolerance tells which side 6999 and 7000 took.
    for (f32 t : {2500.0f, 6999.0f, 7000.0f, 12000.0f, 27500.0f})
        for (f32 y : {1.0f, 0.25f}) {
            uSky::colorTemperatureToRgb(c, t, y);
            const V3 r = daylightRgb(t, y);
            // Relative for channels above 1 and absolute below, so a channel near zero does not
            // ask for impossible precision.
            EXPECT_NEAR(c.x, r[0], 1e-5 * std::max(1.0, std::fabs(r[0]))) << t;
            EXPECT_NEAR(c.y, r[1], 1e-5 * std::max(1.0, std::fabs(r[1]))) << t;
            EXPECT_NEAR(c.z, r[2], 1e-5 * std::max(1.0, std::fabs(r[2]))) << t;
        }
}

TEST(SkyProperties, ListsTheEntriesInOrderWithTheirAccessors) {
    uSky sky;
    DvPropertyList list;
    sky.registerProperties(&list);
    const char* names[] = {"mTime",      "mHour", "mMinute", "mSecond",  "mNorthAxis",    "mMieScattering",
                           "mpResource", "mDivX", "UseFog",  "mStarNum", "mpStarCatalog", "mMoonEnable"};
    // Starts below any index. Each name has to be found after the previous one, while other
    // entries may lie between them.
    s32 last = -1;
    for (const char* name : names) {
        s32 at = -1;
        for (u32 i = 0; i < list.count(); ++i)
            if (std::strcmp(list.getAt(i)->mName, name) == 0)
                at = static_cast<s32>(i);
        ASSERT_GE(at, 0) << name;
        EXPECT_GT(at, last) << name;
        last = at;
    }
    for (const char* name : {"mHour", "mDivX", "UseFog", "mStarRandomSeed", "mpStarCatalog"})
        for (u32 i = 0; i < list.count(); ++i)
            if (std::strcmp(list.getAt(i)->mName, name) == 0) {
                EXPECT_TRUE(list.getAt(i)->isAccessor()) << name;
            }
    // The settings are saved and kept in meta-sets; only the unit's own targets are left out.
    struct PlainUnit : cUnit {};
    // Registers just what a bare unit has. The loop below starts at that count and so relies on
    // the inherited entries coming first in the sky's list.
    PlainUnit plain;
    DvPropertyList inherited;
    plain.registerProperties(&inherited);
    for (u32 i = inherited.count(); i < list.count(); ++i) {
        const DvProperty& p = *list.getAt(i);
        // Group markers only structure the list and hold no setting, so the attribute rule does
        // not apply to them.
        if (p.propertyType() == PropertyType::Group || p.propertyType() == PropertyType::GroupEnd)
            continue;
        constexpr u32 kLeftOut = PropertyAttribute::Bookkeeping | PropertyAttribute::Transient;
        if (p.propertyType() == PropertyType::ClassRef) {
            // Masking and comparing with the whole mask demands both bits, not just one of them.
            EXPECT_EQ(p.attributes() & kLeftOut, kLeftOut) << p.mName;
        } else {
            EXPECT_FALSE(p.hasAttribute(kLeftOut)) << p.mName;
        }
    }
}

} // namespace sky_unit_test
