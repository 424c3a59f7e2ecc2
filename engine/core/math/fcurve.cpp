/*
 * Evaluates the stretch between two curve keys, manages and reflects the keys a curve owns, and
 * steps a sine oscillator. The start key selects the interpolation; Bezier and Hermite stretches
 * become cubics with the highest power first. A Bezier stretch is a curve in both frame and value,
 * so its parameter is searched for from the frame before the value is computed.
 */
#include "engine/core/math/fcurve.h"

#include "engine/core/math/cubic_basis.h"
#include "engine/core/math/vector_math.h"
#include "engine/core/reflection/property_list.h"

#include <cmath>

DV_DEFINE_CLASS(DvFCurve)
DV_DEFINE_CLASS(DvFCurve::Key)

namespace {

constexpr u32 kBezierSearchSteps = 21;

f32 cubicDescending(const f32 c[4], f32 t) {
    return ((c[0] * t + c[1]) * t + c[2]) * t + c[3];
}

// The parameter u in [0, 1] with X(u) = frame, by bisection (X rises from the start to the end frame).
f32 solveBezierParameter(const f32 x[4], f32 frame) {
    f32 lo = 0.0f;
    f32 hi = 1.0f;
    f32 u = 0.5f;
    // Each step halves the interval, so 21 steps leave a width of 2^-21, about 0.0000005. With
    // X(u) = 10u and frame 3, u goes 0.5, 0.25, 0.375. A frame outside the stretch drives u
    // towards 0 or 1, so Bezier holds near its end values where Linear and Hermite extrapolate.
    for (u32 step = 0; step < kBezierSearchSteps; ++step) {
        const double ud = u;
        const f32 at = static_cast<f32>(((x[0] * ud + x[1]) * ud + x[2]) * ud + x[3]);
        if (frame > at)
            lo = u;
        else
            hi = u;
        u = (lo + hi) * 0.5f;
    }
    return u;
}

} // namespace

f32 evaluateFCurveSegment(f32 frame, const FCurveKeyRecord& k0, const FCurveKeyRecord& k1, f32 defaultValue) {
    const f32 start = static_cast<f32>(k0.frame);
    const f32 end = static_cast<f32>(k1.frame);
    const f32 span = end - start;
    // Two keys on one frame (every new curve has them) would divide by zero.
    const f32 t = span != 0.0f ? (frame - start) / span : 0.0f;

    switch (k0.interpolation) {
    case FCurveInterpolation::Default:
        return defaultValue;
    case FCurveInterpolation::Constant:
        return k0.value;
    case FCurveInterpolation::Linear:
        return k0.value + (k1.value - k0.value) * t;
    case FCurveInterpolation::Bezier: {
        // Handles are offsets from their own key, so an incoming handle inside the stretch has a
        // negative ltanx: keys at 0 and 30 with rtanx 10 and ltanx -10 give 0, 10, 20, 30.
        const f32 frames[4] = {start, start + k0.rtanx, end + k1.ltanx, end};
        const f32 values[4] = {k0.value, k0.value + k0.rtany, k1.value + k1.ltany, k1.value};
        f32 x[4];
        f32 y[4];
        bezierCoefficients(x, frames);
        bezierCoefficients(y, values);
        return cubicDescending(y, solveBezierParameter(x, frame));
    }
    case FCurveInterpolation::Hermite: {
        // Stored slopes are per frame while the cubic runs over t in 0-1, hence the factor: 0.1
        // per frame over 20 frames becomes 2. The ends come from `right` and `left`, not `value`,
        // so the curve can jump at a key.
        const f32 in[4] = {k0.right, k0.rtany * span, k1.left, k1.ltany * span};
        f32 c[4];
        hermiteCoefficients(c, in);
        return cubicDescending(c, t);
    }
    default:
        return 0.0f;
    }
}

void DvFCurve::Key::registerProperties(DvPropertyList* list) {
    DvObject::registerProperties(list);
    list->append(DvProperty(this, "frame", PropertyType::S32, 0, &frame));
    list->append(DvProperty(this, "interpolation", PropertyType::U32, 0, &interpolation));
    list->append(DvProperty(this, "value", PropertyType::F32, 0, &value));
    list->append(DvProperty(this, "rtany", PropertyType::F32, 0, &rtany));
    list->append(DvProperty(this, "ltany", PropertyType::F32, 0, &ltany));
    list->append(DvProperty(this, "right", PropertyType::F32, 0, &right));
    list->append(DvProperty(this, "left", PropertyType::F32, 0, &left));
    list->append(DvProperty(this, "rtanx", PropertyType::F32, 0, &rtanx));
    list->append(DvProperty(this, "ltanx", PropertyType::F32, 0, &ltanx));
}

DvFCurve::DvFCurve() {
    for (int i = 0; i < 2; ++i) {
        Key* key = new Key;
        // A key the array did not take has no other owner, so it is deleted here.
        if (key && mKeys.push(key) == DvArray::kNoIndex)
            delete key;
    }
}

DvFCurve::~DvFCurve() {
    mKeys.clear(true);
}

void DvFCurve::registerProperties(DvPropertyList* list) {
    DvObject::registerProperties(list);
    list->append(DvProperty(this, "mKeys", PropertyType::Class, 0, &mKeys));
    list->append(DvProperty(this, "mDefaultValue", PropertyType::F32, 0, &mDefaultValue));
}

f32 logisticSineStep(LogisticSine* oscillator, f32 step) {
    f32 phase = oscillator->frequency * step + oscillator->phase;
    // Phase -0.25 wraps to 0.75 and 1.25 to 0.25. However many cycles one step crosses, the
    // amplitude moves once: 0.5 with coefficient 3.6 becomes 0.9. Exactly 1 is not wrapped, so the
    // table index is computed from values up to and including kSineTableSize.
    if (phase < 0.0f) {
        const f32 back = -phase;
        phase = 1.0f - (back - std::floor(back));
        oscillator->amplitude =
            oscillator->coefficient * oscillator->amplitude * (1.0f - oscillator->amplitude);
    } else if (phase > 1.0f) {
        phase -= std::floor(phase);
        oscillator->amplitude =
            oscillator->coefficient * oscillator->amplitude * (1.0f - oscillator->amplitude);
    }
    oscillator->phase = phase;
    return sineTable[sineTableIndex(phase * static_cast<f32>(kSineTableSize))] * oscillator->amplitude;
}
