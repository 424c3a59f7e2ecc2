/*
 * Turns three swinging values, a pitch, a yaw and a speed, into one wind vector and exposes their
 * settings as properties. On each update the oscillators advance, the two angles deflect +Z, and
 * the shortest arc from +Z to the base direction carries the result over before it is scaled by
 * the speed. The oscillators keep their state between calls, so a second update in the same frame
 * moves the wind twice. The setters used by the property list limit what can be written, while
 * update uses the fields as they are.
 */
#include "engine/render/effect/wind.h"

#include "engine/core/math/vector_math.h"
#include "engine/core/reflection/property_accessors.h"
#include "engine/core/reflection/property_list.h"

#include <algorithm>
#include <cmath>
#include <numbers>

DV_DEFINE_CLASS(cWind)

namespace {

constexpr f32 kWindDegreesToRadians = std::numbers::pi_v<f32> / 180.0f;
constexpr f32 kWindShortest = 0x1p-23f;
// Below this the base direction points almost along -Z, where the shortest arc from +Z has no
// well-defined axis: turn half a revolution about Y instead.
constexpr f32 kWindOppositeCosine = -0.999f;

// The rotation (x, y, z, w) that turns +Z onto `to` along the shortest arc; `to` of unit length.
Vector4 windArcFromZ(const Vector3& to) {
    // The cosine of the angle between +Z and `to`, which is true only for a unit vector.
    const f32 c = to.z;
    if (c < kWindOppositeCosine) {
        // Axis Z x (1, 0, 0) = (0, 1, 0), angle pi.
        const f64 half = static_cast<f64>(std::numbers::pi_v<f32> / 2.0f);
        // pi / 2 is rounded to f32 first, so w comes out near -4e-8 rather than exactly 0.
        return Vector4{0.0f, static_cast<f32>(std::sin(half)), 0.0f, static_cast<f32>(std::cos(half))};
    }
    // Twice the cosine of half the angle. The branch above keeps it from reaching zero: at z =
    // -0.999 it is still about 0.045.
    const f32 s = std::sqrt(2.0f * (1.0f + c));
    // Z x to = (-to.y, to.x, 0).
    return Vector4{-to.y / s, to.x / s, 0.0f, s * 0.5f};
}

// S is fixed at compile time, so one getter and setter pair taking a swing index serves three sets
// of properties. The names must come in the order phase, step, amplitude, rate, range; they are
// matched by position, and a swapped pair would compile and edit the wrong field.
template <u32 S> void appendWindSwing(cWind* owner, DvPropertyList* list, const char* const (&names)[5]) {
    using PT = PropertyType;
    list->append(DvProperty(owner, PT::F32, names[0], propertyGetterAt<PT::F32, &cWind::getCycle, S>(),
                            propertySetterAt<PT::F32, &cWind::setCycle, S>()));
    list->append(DvProperty(owner, PT::F32, names[1], propertyGetterAt<PT::F32, &cWind::getCycleAdd, S>(),
                            propertySetterAt<PT::F32, &cWind::setCycleAdd, S>()));
    list->append(DvProperty(owner, PT::F32, names[2], propertyGetterAt<PT::F32, &cWind::getAmpValue, S>(),
                            propertySetterAt<PT::F32, &cWind::setAmpValue, S>()));
    list->append(DvProperty(owner, PT::F32, names[3], propertyGetterAt<PT::F32, &cWind::getAmpRate, S>(),
                            propertySetterAt<PT::F32, &cWind::setAmpRate, S>()));
    list->append(DvProperty(owner, PT::RangeF, names[4], propertyGetterAt<PT::RangeF, &cWind::getParam, S>(),
                            propertySetterAt<PT::RangeF, &cWind::setParam, S>()));
}

constexpr const char* kWindPitchNames[5] = {"mDirPitchCycle", "mDirPitchCycleAdd", "mDirPitchAmpValue",
                                            "mDirPitchAmpRate", "mDirPitchParam"};
constexpr const char* kWindYawNames[5] = {"mDirYawCycle", "mDirYawCycleAdd", "mDirYawAmpValue",
                                          "mDirYawAmpRate", "mDirYawParam"};
constexpr const char* kWindSpeedNames[5] = {"mSpeedCycle", "mSpeedCycleAdd", "mSpeedAmpValue",
                                            "mSpeedAmpRate", "mSpeedParam"};

} // namespace

Vector3 cWind::update(f32 delta) {
    f32 swing[kSwings];
    for (u32 i = 0; i < kSwings; ++i)
        swing[i] = logisticSineStep(&mOscillator[i], delta) * mRange[i].mHalf + mRange[i].mCentre;
    const f32 pitch = swing[kPitch] * kWindDegreesToRadians;
    const f32 yaw = swing[kYaw] * kWindDegreesToRadians;
    const f32 speed = swing[kSpeed];

    // +Z turned by the yaw about Y, then by the pitch about X.
    const Vector3 local{std::sin(yaw), -std::cos(yaw) * std::sin(pitch), std::cos(yaw) * std::cos(pitch),
                        0.0f};
    // The zero position makes the matrix a pure rotation, so the length stays 1 until the speed is
    // applied.
    const Vector3 turned = rowTimes(local, makePoseMatrix(Vector3{}, windArcFromZ(mBaseDir)), false);
    mWindDir = Vector3{turned.x * speed, turned.y * speed, turned.z * speed, 0.0f};
    return mWindDir;
}

Vector3 cWind::getWindDirection() const {
    const Vector3& v = mWindDir;
    const f32 length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // Covers the zero vector before the first update, where dividing would give NaN.
    if (length < kWindShortest)
        return Vector3{v.x, v.y, v.z, 0.0f};
    return Vector3{v.x / length, v.y / length, v.z / length, 0.0f};
}

void cWind::setAmpValue(u32 swing, f32 value) {
    // An amplitude of 0 or 1 would make the next value, rate x a x (1 - a), zero and keep it
    // there. At the upper limit, 3.96 x 0.99 x 0.01 = 0.039 still goes on.
    mOscillator[swing].amplitude = std::clamp(value, kMinAmplitude, kMaxAmplitude);
}

void cWind::setAmpRate(u32 swing, f32 rate) {
    // Above 4 the sequence can leave its range: 4.5 x 0.5 x 0.5 = 1.125, and the value after that
    // is negative.
    mOscillator[swing].coefficient = std::clamp(rate, kMinRate, kMaxRate);
}

Float2 cWind::getParam(u32 swing) const {
    const Range& r = mRange[swing];
    // A negative half covers the same interval with the swing mirrored, so its size alone gives
    // the minimum and the width.
    const f32 half = std::fabs(r.mHalf);
    return Float2{r.mCentre - half, 2.0f * half};
}

void cWind::setParam(u32 swing, const Float2& minimumAndWidth) {
    // A negative width is kept as a negative half. Writing back what getParam returns makes it
    // positive, which keeps the interval but mirrors the swing.
    const f32 half = minimumAndWidth.y * 0.5f;
    mRange[swing] = {minimumAndWidth.x + half, half};
}

// Entries appear in the order appended, and each group needs its groupEnd before the next begins.
// They refer to this object and its fields, so it must stay in place while the list is in use.
void cWind::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    namespace PA = PropertyAttribute;
    auto group = [&](const char* name) {
        list->append(DvProperty::makeStructural(this, PT::Group, name, PA::Transient | PA::Tool0004));
    };
    auto groupEnd = [&] { list->append(DvProperty::makeStructural(this, PT::GroupEnd, "", PA::Transient)); };
    DvObject::registerProperties(list);

    group("Wind");
    // Bound to the field itself, so a written vector is not normalised; windArcFromZ expects unit
    // length.
    list->append(DvProperty(this, "mBaseDir", PT::Vector3, 0, &mBaseDir));
    list->append(DvProperty(this, PT::Vector3, "mWindDir",
                            propertyGetter<PT::Vector3, &cWind::getWindDirection>(),
                            propertySetter<PT::Vector3, &cWind::setWindDirection>(), PA::Bookkeeping));
    groupEnd();

    group("WindDirPitch");
    appendWindSwing<kPitch>(this, list, kWindPitchNames);
    groupEnd();

    group("WindDirYaw");
    appendWindSwing<kYaw>(this, list, kWindYawNames);
    groupEnd();

    group("WindSpeed");
    appendWindSwing<kSpeed>(this, list, kWindSpeedNames);
    groupEnd();
}
