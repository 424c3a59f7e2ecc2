#pragma once

// Key-frame tracks of the effect data: a value given at integer frame times, each key a base and a
// random range. Tracks are read in place from effect-list data through a bounds-checked view, and
// the evaluators keep no state and allocate nothing: a particle passes the randoms it drew at its
// birth on every call, so its curve stays the same while its time advances.

#include "engine/core/math/math_types.h"
#include "engine/effect/effect_data_view.h"

// Header word of a track.
inline constexpr u32 kKeyTrackCountMask = 0xFFu;
inline constexpr u32 kKeyTrackFixedColor = 1u << 9; // colour tracks: colour0 unchanged, no random blend
inline constexpr u32 kKeyTrackTimeSourceShift = 24;
inline constexpr u32 kKeyTrackTimeSourceMask = 0x7u;
inline constexpr u32 kKeyTrackInterpolationShift = 27;
inline constexpr u32 kKeyTrackInterpolationMask = 0x7u;
inline constexpr u32 kKeyTrackLoop = 1u << 30;
// Read by callers only: set, a per-particle value of the track is evaluated once at birth; clear, it
// is evaluated every frame.
inline constexpr u32 kKeyTrackEvaluateAtBirth = 1u << 31;

inline constexpr u32 kKeyTrackHeaderBytes = 4;
// Bytes of one key, time word included.
inline constexpr u32 kIntKeyBytes = 8;
inline constexpr u32 kFloatKeyBytes = 12;
inline constexpr u32 kColorKeyBytes = 12;
inline constexpr u32 kVec2KeyBytes = 20;
inline constexpr u32 kVec3KeyBytes = 28;
inline constexpr u32 kAngleKeyBytes = 28;

// Radians of one angle-key unit (1/4096 turn).
inline constexpr f32 kAngleKeyToRadians = 0.0015339808f;

// Interpolation modes 4-7 give a fixed default between keys.
enum class KeyInterpolation : u32 { Linear = 0, Hermite = 1, Cubic4 = 2, Step = 3 };

enum class KeySegmentStatus : u32 {
    Between = 0,     // interpolate from key `index` to the next
    OnKey = 1,       // the time is key `index`'s time
    BeforeFirst = 2, // at or before the first key, or fewer than two keys; index 0
    AfterLast = 3,   // at or after the last key of a non-looping track; index count - 1
};

// The clock a track's time is read from (header bits 24-26); codes 5-7 read as 0.
enum class TrackTimeSource : u32 {
    ParticleAge = 0,   // the particle's age; at generator level the manager's frame counter
    ManagerFrames = 1, // the manager's frame counter
    OwnerTimer = 2,    // the owner effect's mTimer
    LinkedTimer = 3,   // the linked effect's mTimer, or the owner's own without one
    GlobalFrames = 4,  // the effect system's frame counter
};

// One track: its header and the bytes of its keys.
class KeyTrack {
public:
    KeyTrack() = default;
    // `bytes` starts at the header word and reaches as far as the data holding the track does. A
    // window too short for the header reads as a track of no keys.
    explicit KeyTrack(EffectDataView bytes)
        : mHeader(bytes.u32At(0)), mKeys(bytes.from(kKeyTrackHeaderBytes)) {}
    // The track at a u16 offset from a block's start; offset 0 means absent (no keys).
    static KeyTrack at(EffectDataView block, u32 offset) {
        return offset == 0 ? KeyTrack() : KeyTrack(block.from(offset));
    }

    u32 header() const { return mHeader; }
    u32 keyCount() const { return mHeader & kKeyTrackCountMask; }
    bool loops() const { return (mHeader & kKeyTrackLoop) != 0; }
    u32 interpolation() const {
        return (mHeader >> kKeyTrackInterpolationShift) & kKeyTrackInterpolationMask;
    }
    u32 timeSource() const { return (mHeader >> kKeyTrackTimeSourceShift) & kKeyTrackTimeSourceMask; }
    bool fixedKeyColor() const { return (mHeader & kKeyTrackFixedColor) != 0; }
    bool evaluatedAtBirth() const { return (mHeader & kKeyTrackEvaluateAtBirth) != 0; }
    // The keys, from the byte after the header to the end of the window.
    EffectDataView keys() const { return mKeys; }

private:
    u32 mHeader = 0;
    EffectDataView mKeys;
};

// The result of a key search.
struct KeySegment {
    u32 count = 0; // keys searched
    u32 index = 0; // the key at or before the time
    bool loop = false;
    KeySegmentStatus status = KeySegmentStatus::BeforeFirst;
    f32 fraction = 0.0f; // findKeySegment: 0 <= fraction < 1
    u32 fraction8 = 0;   // findKeySegment8: 0..255 in 1/256
};

// Whether `count` keys of `keyBytes` each are all inside `keys`.
inline bool keysFit(EffectDataView keys, u32 count, u32 keyBytes) {
    return count == 0 || (keys.data() != nullptr && static_cast<u64>(count) * keyBytes <= keys.size());
}

// The key at or before `t` (frames) among `count` keys of `keyBytes` bytes, each led by its u32 time.
// False, with index 0, BeforeFirst and nothing read, when the keys are not all inside `keys`. A
// looping track whose first and last times are equal has no period and is searched as non-looping.
bool findKeySegment(KeySegment& out, u32 count, EffectDataView keys, u32 keyBytes, bool loop, u32 t);
// The same, with the fraction in 1/256 (colour tracks).
bool findKeySegment8(KeySegment& out, u32 count, EffectDataView keys, u32 keyBytes, bool loop, u32 t);

// The evaluators. A track whose key count needs more bytes than its window holds, or that has no
// keys, gives its kind's default without reading a key: 0 for integer and float tracks, the zero
// vector for vector and angle tracks, the bytes FF FF FF 00 for colour tracks (the value modes 4-7
// give between keys). `t` is in frames.

// r: a u32 of the integer random table.
s32 evalKeyTrackInt(const KeyTrack& track, u32 t, u32 r);
// r: a float of the random table, in [0, 1).
f32 evalKeyTrackFloat(const KeyTrack& track, u32 t, f32 r);
// r: 0..256 (256 gives colour1 exactly; larger values count as 256). Colours keep their stored byte
// order: byte 0 of the result is byte 0 of the keys' colours.
u32 evalKeyTrackColor(const KeyTrack& track, u32 t, u32 r);
Float2 evalKeyTrackVec2(const KeyTrack& track, u32 t, f32 r0, f32 r1);
// Fourth component 0; `status`, when given, receives the search's status (callers test AfterLast).
Vector4 evalKeyTrackVec3(const KeyTrack& track, u32 t, f32 r0, f32 r1, f32 r2,
                         KeySegmentStatus* status = nullptr);
// Angle tracks: the result in radians, fourth component 0.
Vector4 evalKeyTrackVec3B(const KeyTrack& track, u32 t, u32 r0, u32 r1, u32 r2);

// The same with the header's fields given apart; `keys` starts at the first key. The colour one
// always blends with r (the fixed-colour bit is a header bit).
f32 evalKeyTrackFloatKeys(u32 count, EffectDataView keys, bool loop, u32 mode, u32 t, f32 r);
u32 evalKeyTrackColorKeys(u32 count, EffectDataView keys, bool loop, u32 mode, u32 t, u32 r);
Vector4 evalKeyTrackVec3Keys(u32 count, EffectDataView keys, bool loop, u32 mode, u32 t, f32 r0, f32 r1,
                             f32 r2, KeySegmentStatus* status = nullptr);

// The random input of a colour track from an integer-table entry: its low byte, or bit 8 when the
// low byte is 0, so it runs over 0..256.
constexpr u32 colorTrackRandom(u32 entry) {
    return (entry & 0xFFu) != 0 ? (entry & 0xFFu) : (entry & 0x100u);
}
// base + r mod (range + 1); base when range is 0.
constexpr u32 randomIntRange(u16 base, u16 range, u32 r) {
    return range == 0 ? base : base + r % (static_cast<u32>(range) + 1u);
}
