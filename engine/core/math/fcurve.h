#pragma once

#include "engine/core/classes/object.h"
#include "engine/core/containers/dv_array.h"

// How the stretch from a key to the next is evaluated (the start key's "interpolation").
namespace FCurveInterpolation {
inline constexpr u32 Default = 0;  // the curve's default value
inline constexpr u32 Constant = 1; // the start key's value
inline constexpr u32 Linear = 2;
inline constexpr u32 Bezier = 3;
inline constexpr u32 Hermite = 4; // any other value gives 0
} // namespace FCurveInterpolation

// One key as the segment evaluator reads it: nine 32-bit words, the layout other key-frame users
// (the facial-animation tracks) store too.
struct FCurveKeyRecord {
    s32 frame = 0;
    u32 interpolation = FCurveInterpolation::Linear;
    f32 value = 0.0f;
    f32 rtany = 0.0f; // outgoing tangent: Bezier handle height over value; Hermite slope per frame
    f32 ltany = 0.0f; // incoming tangent, the same way
    f32 right = 0.0f; // start value of a Hermite stretch that starts here
    f32 left = 0.0f;  // end value of a Hermite stretch that ends here
    f32 rtanx = 0.0f; // outgoing Bezier handle offset in frames
    f32 ltanx = 0.0f; // incoming Bezier handle offset in frames
};
static_assert(sizeof(FCurveKeyRecord) == 36);

// The value at `frame` of the stretch from k0 to k1, consecutive keys (the caller picks the pair; t
// is not clamped). Keys on one frame make a stretch of no length: it is evaluated at its start.
f32 evaluateFCurveSegment(f32 frame, const FCurveKeyRecord& k0, const FCurveKeyRecord& k1, f32 defaultValue);

// A reflected key-frame curve. It owns its keys.
class DvFCurve : public DvObject {
    DV_DECLARE_CLASS(DvFCurve)
public:
    class Key : public DvObject, public FCurveKeyRecord {
        DV_DECLARE_CLASS(Key)
    public:
        Key() = default;
        // "frame", "interpolation", "value", "rtany", "ltany", "right", "left", "rtanx", "ltanx".
        void registerProperties(DvPropertyList* list) override;
    };

    // Default value 0 and two new keys (frame 0, linear, values 0); a key that gets no memory is
    // left out.
    DvFCurve();
    // Deletes every key.
    ~DvFCurve() override;
    DvFCurve(const DvFCurve&) = delete;
    DvFCurve& operator=(const DvFCurve&) = delete;

    // "mKeys" (the embedded array), "mDefaultValue".
    void registerProperties(DvPropertyList* list) override;

    // Key i, or null past the end.
    Key* getKey(u32 index) const { return static_cast<Key*>(mKeys.getAt(index)); }

    f32 mDefaultValue = 0.0f;
    DvArray mKeys; // of Key, not auto-deleting: the curve deletes them itself
};

// A logistic sine oscillator (the wind simulation combines three).
struct LogisticSine {
    f32 amplitude = 0.0f;
    f32 coefficient = 0.0f; // of the logistic map
    f32 phase = 0.0f;       // in cycles, 0-1
    f32 frequency = 0.0f;   // cycles per unit of step
};

// Advances the phase by frequency x step; each wrap past 0 or 1 takes the amplitude one step of the
// logistic map. Returns the table sine of the new phase times the amplitude.
f32 logisticSineStep(LogisticSine* oscillator, f32 step);
