// The wind parameters: the wind vector against the formulas worked here in double precision, the
// clamping accessors, the range properties, and the effect system driving the wind as its force.

#include "engine/app/tests/app_test_support.h"
#include "engine/core/reflection/property_list.h"
#include "engine/render/effect/effect_system.h"
#include "engine/render/effect/wind.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr f64 kPi = std::numbers::pi;
// One step of the engine's 4096-entry sine table, in radians.
constexpr f64 kSineStep = 2.0 * kPi / 4096.0;

struct Vec {
    f64 x, y, z;
};

// Right-handed, so Z x X = Y; the sign of the turn in expectedWind depends on this order.
Vec cross(const Vec& a, const Vec& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// What one update gives: the swings sampled with the exact sine, d = +Z turned by yaw about Y and
// pitch about X, turned onto the base direction by the shortest arc (a half turn about Y when the
// base points almost along -Z), times the speed. `wind`'s phases are those before the update.
struct Expected {
    Vec vector;
    f64 tolerance; // what one table step of each swing's sine can move the vector
};
// Repeats the update in f64 from the same starting state without changing the wind, so it has to
// run before cWind::update moves the phases on.
Expected expectedWind(const cWind& wind, f64 delta) {
    f64 value[3];
    f64 tolerance = 0.0;
    for (u32 i = 0; i < 3; ++i) {
        const LogisticSine& o = wind.mOscillator[i];
        f64 phase = static_cast<f64>(o.phase) + static_cast<f64>(o.frequency) * delta;
        f64 amplitude = o.amplitude;
        // Leaving [0, 1] redraws the amplitude once, however many cycles were passed. The default
        // yaw over 40 frames goes from 0.25 to -0.15, which wraps to 0.85, and its amplitude
        // becomes 3.96 x 0.1 x 0.9 = 0.3564.
        if (phase < 0.0 || phase > 1.0) {
            phase -= std::floor(phase);
            amplitude = static_cast<f64>(o.coefficient) * amplitude * (1.0 - amplitude);
        }
        value[i] = wind.mRange[i].mCentre + wind.mRange[i].mHalf * amplitude * std::sin(2.0 * kPi * phase);
        const f64 swing = std::fabs(wind.mRange[i].mHalf * amplitude) * kSineStep;
        // A speed error moves the vector by its own size. An angle error is in degrees, so it is
        // turned into radians and multiplied by 40, the top of the default speed range, to give
        // the distance it moves the tip. The three add up as a worst case.
        tolerance += i == cWind::kSpeed ? swing : swing * kPi / 180.0 * 40.0;
    }
    const f64 pitch = value[0] * kPi / 180.0, yaw = value[1] * kPi / 180.0, speed = value[2];
    // Of unit length for whatever angles, so the speed alone sets the length of the result. A
    // positive pitch tips +Z towards -Y, hence the minus sign.
    const Vec d{std::sin(yaw), -std::cos(yaw) * std::sin(pitch), std::cos(yaw) * std::cos(pitch)};
    const Vec base{wind.mBaseDir.x, wind.mBaseDir.y, wind.mBaseDir.z};
    Vec u;
    f64 w;
    // Close to -Z the divisor s below goes to zero, so the quaternion is given directly: axis Y, w
    // 0. The limit must match the one in wind.cpp, or bases near it would be compared against a
    // different rotation.
    if (base.z < -0.999) {
        u = {0.0, 1.0, 0.0};
        w = 0.0;
    } else {
        // With t the angle between +Z and the base, s = 2 cos(t/2) and the cross product has
        // length sin t, so dividing by s leaves sin(t/2) along the axis and w = cos(t/2). For a
        // base of +X, s = 1.414, u = (0, 0.707, 0) and w = 0.707.
        const f64 s = std::sqrt(2.0 * (1.0 + base.z));
        const Vec axis = cross({0.0, 0.0, 1.0}, base);
        u = {axis.x / s, axis.y / s, axis.z / s};
        w = s / 2.0;
    }
    // v' = v + 2w (u x v) + 2 u x (u x v)
    const Vec t = cross(u, d);
    const Vec tt = cross(u, t);
    const Vec r{d.x + 2.0 * w * t.x + 2.0 * tt.x, d.y + 2.0 * w * t.y + 2.0 * tt.y,
                d.z + 2.0 * w * t.z + 2.0 * tt.z};
    // The added 1e-4 leaves room for single-precision rounding on top of the sine table's error.
    return {{r.x * speed, r.y * speed, r.z * speed}, tolerance + 1e-4};
}

// x, y and z may differ by the tolerance, but w has to be exactly zero, since the wind is a
// direction and not a point.
void expectVector(const Vector3& v, const Vec& expected, f64 tolerance, const std::string& what) {
    EXPECT_NEAR(v.x, expected.x, tolerance) << what;
    EXPECT_NEAR(v.y, expected.y, tolerance) << what;
    EXPECT_NEAR(v.z, expected.z, tolerance) << what;
    EXPECT_EQ(v.w, 0.0f) << what;
}

TEST(Wind, UpdateTurnsTheSwungDirectionOntoTheBaseAndScalesItBySpeed) {
    struct Case {
        const char* what;
        Vector3 base;
        LogisticSine pitch, yaw, speed; // {amplitude, coefficient, phase, frequency}
        f32 delta;
    };
    // A frequency of 0 holds the phase, so these three give fixed swings: pitch 45 x 0.5 x sin 36°
    // = 13.2 degrees, yaw 45 x 0.8 x sin 252° = -34.2 degrees and speed 35 + 5 x 0.9 x sin 108° =
    // 39.3. The base direction is then what differs between the cases that use them.
    const LogisticSine still{0.5f, 3.96f, 0.1f, 0.0f};
    const LogisticSine yawStill{0.8f, 3.96f, 0.7f, 0.0f};
    const LogisticSine speedStill{0.9f, 3.96f, 0.3f, 0.0f};
    const Case cases[] = {
        {"+Z leaves d unrotated", {0.0f, 0.0f, 1.0f, 0.0f}, still, yawStill, speedStill, 1.0f},
        {"-Z: half a turn about Y", {0.0f, 0.0f, -1.0f, 0.0f}, still, yawStill, speedStill, 1.0f},
        {"almost -Z: half a turn about Y",
         {0.0399680f, 0.0f, -0.9992f, 0.0f},
         still,
         yawStill,
         speedStill,
         1.0f},
        {"+X", {1.0f, 0.0f, 0.0f, 0.0f}, still, yawStill, speedStill, 1.0f},
        {"tilted", {0.0f, 0.6f, -0.8f, 0.0f}, still, yawStill, speedStill, 1.0f},
        {"the defaults, one frame",
         {0.0f, 0.0f, 1.0f, 0.0f},
         cWind().mOscillator[0],
         cWind().mOscillator[1],
         cWind().mOscillator[2],
         1.0f},
        {"the defaults, 40 frames at once",
         {0.6f, 0.0f, 0.8f, 0.0f},
         cWind().mOscillator[0],
         cWind().mOscillator[1],
         cWind().mOscillator[2],
         40.0f},
    };
    for (const Case& c : cases) {
        cWind wind;
        wind.mBaseDir = c.base;
        wind.mOscillator[cWind::kPitch] = c.pitch;
        wind.mOscillator[cWind::kYaw] = c.yaw;
        wind.mOscillator[cWind::kSpeed] = c.speed;
        // Must come before update, which overwrites the phases and amplitudes this reads.
        const Expected expected = expectedWind(wind, c.delta);
        const Vector3 v = wind.update(c.delta);
        expectVector(v, expected.vector, expected.tolerance, c.what);
        // Compares bytes, so the returned vector and the stored one have to agree exactly in all
        // four components, not just within the tolerance.
        EXPECT_EQ(std::memcmp(&v, &wind.mWindDir, sizeof v), 0) << c.what;
    }
    // With the base on +Z and -Z exactly, the half turn is (x, y, z) -> (-x, y, -z).
    cWind up, down;
    down.mBaseDir = {0.0f, 0.0f, -1.0f, 0.0f};
    // Both winds start from the default oscillators and take the same delta, so their swings are
    // equal and the base direction alone separates the results.
    const Vector3 a = up.update(3.0f), b = down.update(3.0f);
    EXPECT_NEAR(b.x, -a.x, 1e-5f);
    EXPECT_NEAR(b.y, a.y, 1e-5f);
    EXPECT_NEAR(b.z, -a.z, 1e-5f);
}

// Binds a fresh default wind to a property list for each test, so values written through the list
// in one test do not reach the next. The wind is declared before the list because the entries
// refer to it; the list is then destroyed first.
class WindProperties : public testing::Test {
protected:
    WindProperties() { wind.registerProperties(&list); }
    DvProperty& entry(const char* name) {
        DvProperty* p = list.findByName(name);
        // Not an ASSERT, which can only be used in functions returning void. A missing name is
        // recorded as a failure and mMissing stands in, so the caller still gets a valid
        // reference.
        EXPECT_NE(p, nullptr) << name;
        return p != nullptr ? *p : mMissing;
    }

    cWind wind;
    DvPropertyList list;

private:
    DvProperty mMissing;
};

TEST_F(WindProperties, TheListHasItsGroupsAndEntriesInOrder) {
    using PT = PropertyType;
    const std::vector<std::pair<std::string, PT>> expected = {
        {"Wind", PT::Group},
        {"mBaseDir", PT::Vector3},
        {"mWindDir", PT::Vector3},
        {"", PT::GroupEnd},
        {"WindDirPitch", PT::Group},
        {"mDirPitchCycle", PT::F32},
        {"mDirPitchCycleAdd", PT::F32},
        {"mDirPitchAmpValue", PT::F32},
        {"mDirPitchAmpRate", PT::F32},
        {"mDirPitchParam", PT::RangeF},
        {"", PT::GroupEnd},
        {"WindDirYaw", PT::Group},
        {"mDirYawCycle", PT::F32},
        {"mDirYawCycleAdd", PT::F32},
        {"mDirYawAmpValue", PT::F32},
        {"mDirYawAmpRate", PT::F32},
        {"mDirYawParam", PT::RangeF},
        {"", PT::GroupEnd},
        {"WindSpeed", PT::Group},
        {"mSpeedCycle", PT::F32},
        {"mSpeedCycleAdd", PT::F32},
        {"mSpeedAmpValue", PT::F32},
        {"mSpeedAmpRate", PT::F32},
        {"mSpeedParam", PT::RangeF},
        {"", PT::GroupEnd},
    };
    std::vector<std::pair<std::string, PT>> listed;
    // Walks from the oldest entry to the newest, which is the order of the append calls.
    // Reordering registerProperties therefore fails here even if every entry is still present.
    for (DvProperty* p = list.first(); p != nullptr; p = p->mpNewer)
        listed.emplace_back(p->mName, p->propertyType());
    EXPECT_EQ(listed, expected);
    // mBaseDir is bound straight to its field, while mWindDir goes through a getter and setter,
    // because what it shows is computed.
    EXPECT_FALSE(entry("mBaseDir").isAccessor());
    EXPECT_TRUE(entry("mWindDir").isAccessor());
    // The accessor bit is masked out first, so the comparison covers just the attributes given at
    // registration.
    EXPECT_EQ(entry("mWindDir").attributes() & ~PropertyAttribute::Accessor, PropertyAttribute::Bookkeeping);
}

// The accessors of each swing reach its own oscillator; amplitude and rate are clamped on the way
// in, direct writes to the fields are not.
TEST_F(WindProperties, AmplitudeAndRateAreClampedOthersStoredAsWritten) {
    const struct {
        const char* prefix;
        u32 swing;
    } swings[] = {{"mDirPitch", cWind::kPitch}, {"mDirYaw", cWind::kYaw}, {"mSpeed", cWind::kSpeed}};
    // Each row names a property by its suffix and the oscillator field it should land in, so
    // "mDirYaw" + "AmpRate" must reach the yaw's coefficient. Amplitude and rate have a row below,
    // above and inside their limits; the phase of 1.75 and the negative step show that the other
    // two take values outside [0, 1].
    const struct {
        const char* suffix;
        f32 written;
        f32 stored;
        f32 LogisticSine::*field;
    } writes[] = {
        {"AmpValue", 1.5f, 0.99f, &LogisticSine::amplitude},
        {"AmpValue", 0.0f, 0.01f, &LogisticSine::amplitude},
        {"AmpValue", 0.42f, 0.42f, &LogisticSine::amplitude},
        {"AmpRate", 3.0f, 3.57f, &LogisticSine::coefficient},
        {"AmpRate", 4.5f, 4.0f, &LogisticSine::coefficient},
        {"AmpRate", 3.8f, 3.8f, &LogisticSine::coefficient},
        {"Cycle", 1.75f, 1.75f, &LogisticSine::phase},
        {"CycleAdd", -0.3f, -0.3f, &LogisticSine::frequency},
    };
    for (const auto& s : swings) {
        for (const auto& w : writes) {
            const std::string name = std::string(s.prefix) + w.suffix;
            DvProperty& p = entry(name.c_str());
            p.setF32(w.written);
            // Reads the field directly as well as through the getter below; a setter and getter
            // that both used the wrong swing would agree with each other and pass the second check
            // alone.
            EXPECT_EQ(wind.mOscillator[s.swing].*w.field, w.stored) << name << " " << w.written;
            EXPECT_EQ(p.getF32(), w.stored) << name;
        }
    }
    // Direct writes are used as they are.
    wind.mOscillator[cWind::kPitch].amplitude = 1.5f;
    wind.mOscillator[cWind::kYaw].coefficient = 3.0f;
    // The getters return the field as it stands: 1.5 and 3.0 lie outside the limits and are still
    // reported, so clamping belongs to the setters.
    EXPECT_EQ(entry("mDirPitchAmpValue").getF32(), 1.5f);
    EXPECT_EQ(entry("mDirYawAmpRate").getF32(), 3.0f);
}

TEST_F(WindProperties, WindDirReadsTheDirectionAndIgnoresWrites) {
    DvProperty& dir = entry("mWindDir");
    // Before the first update the vector is zero. The getter returns it unchanged where a division
    // by its length would give NaN.
    const Vector3 before = dir.getVector3();
    EXPECT_EQ(before.x, 0.0f);
    EXPECT_EQ(before.y, 0.0f);
    EXPECT_EQ(before.z, 0.0f);
    dir.setVector3(Vector3{1.0f, 2.0f, 3.0f, 0.0f});
    EXPECT_EQ(wind.mWindDir.x, 0.0f);
    EXPECT_EQ(wind.mWindDir.z, 0.0f);

    // Length 50, so the direction reads as (0, 0.6, 0.8) while the field keeps the full vector.
    wind.mWindDir = Vector3{0.0f, 30.0f, 40.0f, 0.0f};
    const Vector3 unit = dir.getVector3();
    EXPECT_FLOAT_EQ(unit.y, 0.6f);
    EXPECT_FLOAT_EQ(unit.z, 0.8f);
    dir.setVector3(Vector3{1.0f, 0.0f, 0.0f, 0.0f});
    // Still 40 after the write: neither the direction nor the speed can be changed through this
    // property.
    EXPECT_EQ(wind.mWindDir.z, 40.0f);
    // Shorter than 2^-23: as stored.
    wind.mWindDir = Vector3{0x1p-25f, 0.0f, 0.0f, 0.0f};
    // Normalising would have given 1 here, so the tiny value shows that the short-vector branch
    // was taken.
    EXPECT_EQ(dir.getVector3().x, 0x1p-25f);
}

TEST_F(WindProperties, RangesShowMinimumAndWidth) {
    // Worked from the default centre and half: pitch and yaw 0 - 45 = -45 with width 90, speed 35
    // - 5 = 30 with width 10.
    const struct {
        const char* name;
        u32 swing;
        Float2 shown;
    } defaults[] = {{"mDirPitchParam", cWind::kPitch, {-45.0f, 90.0f}},
                    {"mDirYawParam", cWind::kYaw, {-45.0f, 90.0f}},
                    {"mSpeedParam", cWind::kSpeed, {30.0f, 10.0f}}};
    for (const auto& d : defaults) {
        const Float2 range = entry(d.name).getRangeF();
        EXPECT_EQ(range.x, d.shown.x) << d.name;
        EXPECT_EQ(range.y, d.shown.y) << d.name;
    }
    const struct {
        Float2 written;
        Float2 read;
        f32 centre, half;
    } writes[] = {
        {{10.0f, 4.0f}, {10.0f, 4.0f}, 12.0f, 2.0f},
        // A negative width: the same interval, its width positive.
        {{10.0f, -4.0f}, {6.0f, 4.0f}, 8.0f, -2.0f},
        {{-5.0f, 0.0f}, {-5.0f, 0.0f}, -5.0f, 0.0f},
    };
    for (const auto& d : defaults) {
        for (const auto& w : writes) {
            DvProperty& p = entry(d.name);
            p.setFloat2(w.written);
            const Float2 range = p.getRangeF();
            EXPECT_EQ(range.x, w.read.x) << d.name << " " << w.written.x << "," << w.written.y;
            EXPECT_EQ(range.y, w.read.y) << d.name << " " << w.written.x << "," << w.written.y;
            // The sign of the half is kept although the property shows a positive width: (10, -4)
            // is stored as centre 8, half -2 and read back as (6, 4). The halves and sums here are
            // exact in binary, so plain equality holds.
            EXPECT_EQ(wind.mRange[d.swing].mCentre, w.centre) << d.name;
            EXPECT_EQ(wind.mRange[d.swing].mHalf, w.half) << d.name;
        }
    }
}

// The effect system with a stand-in main system; the stand-in puts the serial one back.
class EffectWind : public testing::Test {
protected:
    // Sets the switch through its property, as an editor would. It returns void so that ASSERT_NE
    // may be used; a failed assertion leaves this helper but not the calling test.
    static void setWindMove(sEffect& effect, bool on) {
        DvPropertyList list;
        effect.registerProperties(&list);
        DvProperty* entry = list.findByName("mWindMove");
        ASSERT_NE(entry, nullptr);
        entry->setU8(on ? 1 : 0);
    }

    // A fixture member, so it is in place before a test builds its sEffect and outlives that local
    // object.
    FakeMainServices main;
};

TEST_F(EffectWind, TheWindIsAnEmbeddedClassProperty) {
    sEffect effect;
    DvPropertyList list;
    effect.registerProperties(&list);
    DvProperty* entry = list.findByName("mWind");
    ASSERT_NE(entry, nullptr);
    // The wind is the last entry the effect system appends; a property registered after it would
    // fail this check.
    EXPECT_EQ(entry, list.newest());
    EXPECT_EQ(entry->propertyType(), PropertyType::Class);
    // The entry must point at the embedded wind itself, so edits made through it reach the object
    // that move advances.
    EXPECT_EQ(entry->getObject(), &effect.mWind);
}

TEST_F(EffectWind, MoveAdvancesTheWindOnceAndPublishesItAsTheForce) {
    const struct {
        const char* what;
        bool windMove;
        bool stopped;
        bool deltaActive;
        u32 advances; // over three moves
        f32 delta;    // of each
    } cases[] = {
        {"off", false, false, false, 0, 0.0f},
        {"on, the main delta", true, false, false, 3, 2.0f},
        {"on, its own delta", true, false, true, 3, 0.5f},
        {"on, main system paused", true, true, false, 0, 0.0f},
        {"on, own delta, paused", true, true, true, 0, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sEffect effect;
        // A force of length 3 that the wind would not produce. In the cases with no advances it
        // has to survive the three moves, with power 3 and direction (1/3, 2/3, 2/3).
        effect.setForceVec(Vector3{1.0f, 2.0f, 2.0f, 0.0f});
        setWindMove(effect, c.windMove);
        effect.mWindDeltaTimeActive = c.deltaActive;
        effect.mWindDeltaTime = 0.5f;
        // The two deltas differ so that the phase tells which was used: after three moves the
        // default pitch stands at 0.01 x 2.0 x 3 = 0.06 with the main delta and at 0.015 with the
        // wind's own.
        main.mDeltaTime = 2.0f;
        main.mStopped = c.stopped;
        // A second default wind, advanced by hand the expected number of times. It runs the same
        // code on the same inputs, so the components can be compared exactly.
        cWind reference;
        Vector3 last{1.0f, 2.0f, 2.0f, 0.0f};
        for (u32 i = 0; i < c.advances; ++i)
            last = reference.update(c.delta);
        for (int i = 0; i < 3; ++i)
            effect.move();
        EXPECT_EQ(effect.mForceVec.x, last.x);
        EXPECT_EQ(effect.mForceVec.y, last.y);
        EXPECT_EQ(effect.mForceVec.z, last.z);
        // Catches a wind that advances without being published, for instance while the main system
        // is paused.
        EXPECT_EQ(effect.mWind.mOscillator[cWind::kPitch].phase, reference.mOscillator[cWind::kPitch].phase);
        const f32 length = std::sqrt(last.x * last.x + last.y * last.y + last.z * last.z);
        // Power and direction must follow the vector, in the unmoved cases too.
        EXPECT_FLOAT_EQ(effect.mForcePower, length);
        EXPECT_FLOAT_EQ(effect.mForceDir.x, last.x / length);
        EXPECT_FLOAT_EQ(effect.mForceDir.z, last.z / length);
    }
}

// Frame after frame the force changes and stays within the default ranges: pitch and yaw about +Z
// within 45 degrees each, speed between 30 and 40.
TEST_F(EffectWind, TheForceWandersWithinTheDefaultRanges) {
    sEffect effect;
    setWindMove(effect, true);
    // Allows for rounding in the f32 wind and in recovering the angles from it.
    constexpr f64 kSlack = 1e-3;
    Vector3 previous = effect.mForceVec;
    u32 unchanged = 0;
    // The lows start high and the highs start low, so the first frame replaces all four.
    f64 pitchLow = 90, pitchHigh = -90, yawLow = 90, yawHigh = -90;
    for (u32 frame = 0; frame < 10000; ++frame) {
        effect.move();
        const Vector3 v = effect.mForceVec;
        unchanged += v.x == previous.x && v.y == previous.y && v.z == previous.z ? 1 : 0;
        previous = v;
        const f64 speed = std::sqrt(f64{v.x} * v.x + f64{v.y} * v.y + f64{v.z} * v.z);
        // Undoes the construction in update: with the base on +Z, v = speed x (sin yaw, -cos yaw
        // sin pitch, cos yaw cos pitch). The factor speed x cos yaw is positive within 45 degrees
        // and cancels in atan2, leaving the pitch; x / speed is the sine of the yaw.
        const f64 pitch = std::atan2(-f64{v.y}, f64{v.z}) * 180.0 / kPi;
        const f64 yaw = std::asin(f64{v.x} / speed) * 180.0 / kPi;
        // ASSERT ends the test at the first frame out of range instead of reporting up to 10000
        // failures.
        ASSERT_GE(speed, 30.0 - kSlack) << frame;
        ASSERT_LE(speed, 40.0 + kSlack) << frame;
        ASSERT_LE(std::fabs(pitch), 45.0 + kSlack) << frame;
        ASSERT_LE(std::fabs(yaw), 45.0 + kSlack) << frame;
        pitchLow = std::min(pitchLow, pitch);
        pitchHigh = std::max(pitchHigh, pitch);
        yawLow = std::min(yawLow, yaw);
        yawHigh = std::max(yawHigh, yaw);
    }
    // Counts the first move as well, compared with the force the effect system started with, so a
    // single frame that repeats the force before it fails.
    EXPECT_EQ(unchanged, 0u);
    // It does swing: both ways, by more than a few degrees.
    EXPECT_LT(pitchLow, -10.0);
    // The range checks above would also pass for a wind that hardly moves or leans to one side;
    // these limits need a real swing in both directions.
    EXPECT_GT(pitchHigh, 10.0);
    EXPECT_LT(yawLow, -10.0);
    EXPECT_GT(yawHigh, 10.0);
}

} // namespace
