#include "engine/effect/particle/key_track.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

// The helpers below are forced inline into each kind's evaluator: the search result and the lanes
// of a value returned through memory cost a stalled reload on every call.

namespace {

// Keys are checked to fit before a search, so the walk reads them directly.
u32 wordAt(const u8* p) {
    u32 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
f32 floatAt(const u8* p) {
    f32 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// What the walk finds: the key, and for Between the frames into and across the segment.
struct Search {
    u32 index = 0;
    KeySegmentStatus status = KeySegmentStatus::BeforeFirst;
    u32 elapsed = 0;
    u32 span = 1;
    bool loop = false;
};

[[gnu::always_inline]] inline Search search(u32 count, const u8* keys, u32 keyBytes, bool loop, u32 t) {
    Search s;
    if (count < 2)
        return s;
    const u32 first = wordAt(keys);
    const u32 last = wordAt(keys + (count - 1) * keyBytes);
    s.loop = loop && first != last; // no period: read as a plain track
    if (s.loop) {
        if (t == first || t == last)
            return s;
        const u32 period = last - first;
        // Most times are within a period of the keys: no division for them.
        if (t < first) {
            const u32 back = first - t;
            t = last - (back < period ? back : back % period);
        } else if (t > last) {
            const u32 on = t - last;
            t = first + (on < period ? on : on % period);
        }
        // A wrap onto either end is the first key's phase, as the ends themselves are.
        if (t == first || t == last)
            return s;
    } else {
        if (t <= first)
            return s;
        if (t >= last) {
            s.index = count - 1;
            s.status = KeySegmentStatus::AfterLast;
            return s;
        }
    }
    u32 i = 1;
    u32 next = 0;
    for (; i < count; ++i) {
        next = wordAt(keys + i * keyBytes);
        if (t == next) {
            s.index = i;
            s.status = KeySegmentStatus::OnKey;
            return s;
        }
        if (t < next)
            break;
    }
    if (i == count) { // only keys out of order get here
        s.index = count - 1;
        s.status = KeySegmentStatus::AfterLast;
        return s;
    }
    const u32 previous = wordAt(keys + (i - 1) * keyBytes);
    s.index = i - 1;
    s.status = KeySegmentStatus::Between;
    // previous <= t < next on ordered keys; keys out of order give fraction 0, never a zero span.
    if (t >= previous) {
        s.elapsed = t - previous;
        s.span = next - previous;
    }
    return s;
}

f32 floatFraction(const Search& s) {
    return static_cast<f32>(s.elapsed) / static_cast<f32>(s.span);
}
// In 32 bits whenever the product fits (segments shorter than 2^24 frames), else in 64.
u32 fraction8(const Search& s) {
    if (s.elapsed < (1u << 24))
        return (s.elapsed << 8) / s.span;
    return static_cast<u32>((static_cast<u64>(s.elapsed) << 8) / s.span);
}

void fillSegment(KeySegment& out, u32 count, const Search& s) {
    out.count = count;
    out.index = s.index;
    out.loop = s.loop;
    out.status = s.status;
    out.fraction = 0.0f;
    out.fraction8 = 0;
}

// A key's value before the kind's own packing: one float for the scalar kinds, four lanes (the
// fourth unused, or a colour's fourth byte) for the others.
using F4 = f32 __attribute__((vector_size(16)));
template <u32 N> using Lanes = std::conditional_t<N == 1, f32, F4>;

template <typename T> [[gnu::always_inline]] inline T lerp(T a, T b, f32 f) {
    if constexpr (std::is_same_v<T, f32>)
        return (1.0f - f) * a + f * b;
    else
        return a + (b - a) * f;
}

// The Hermite curve with tangents m0 = P1 - P0 and m1 = P2 - P1, its basis folded into one weight
// per key so the weights are formed once for all lanes.
template <typename T> [[gnu::always_inline]] inline T hermite(T p0, T p1, T p2, f32 f) {
    const f32 f2 = f * f;
    const f32 f3 = f2 * f;
    const f32 h00 = 2.0f * f3 - 3.0f * f2 + 1.0f, h10 = f3 - 2.0f * f2 + f;
    const f32 h01 = 3.0f * f2 - 2.0f * f3, h11 = f3 - f2;
    return (h00 - h10) * p0 + (h10 + h01 - h11) * p1 + h11 * p2;
}

// The cubic through Q0..Q3 at u = 0..3, at u = (f / 3 + j) * 3: its Lagrange weights, formed once.
template <typename T> [[gnu::always_inline]] inline T cubic4(T q0, T q1, T q2, T q3, f32 f, f32 j) {
    constexpr f32 kSixth = 1.0f / 6.0f;
    const f32 u = (f * 0.33333334f + j) * 3.0f;
    const f32 u0 = u, u1 = u - 1.0f, u2 = u - 2.0f, u3 = u - 3.0f;
    return (-kSixth * u1 * u2 * u3) * q0 + (0.5f * u0 * u2 * u3) * q1 + (-0.5f * u0 * u1 * u3) * q2 +
           (kSixth * u0 * u1 * u2) * q3;
}

// Modes 0-2 between key k and its neighbours; value(i) forms key i's lanes with the randoms.
template <typename Value>
[[gnu::always_inline]] inline auto interpolate(u32 mode, u32 count, u32 k, bool loop, f32 f,
                                               const Value& value) {
    if (mode == static_cast<u32>(KeyInterpolation::Hermite)) {
        u32 next = k + 1;
        u32 after = k + 2;
        if (loop) {
            next = k >= count - 2 ? 0 : k + 1;
            after = next < count - 2 ? next + 1 : 0;
        } else if (after >= count) {
            return lerp(value(k), value(next), f);
        }
        return hermite(value(k), value(next), value(after), f);
    }
    if (mode == static_cast<u32>(KeyInterpolation::Cubic4)) {
        if (loop) {
            // The keys 0..count-2 as a ring: the last key only closes the loop.
            const u32 ring = count - 1; // k < ring
            const u32 previous = k == 0 ? ring - 1 : k - 1;
            const u32 next = k + 1 == ring ? 0 : k + 1;
            const u32 after = next + 1 == ring ? 0 : next + 1;
            return cubic4(value(previous), value(k), value(next), value(after), f, 0.33333334f);
        }
        // Four keys are needed for the window; shorter tracks are interpolated linearly.
        if (count >= 4) {
            if (k == 0)
                return cubic4(value(0), value(1), value(2), value(3), f, 0.0f);
            if (k == count - 2)
                return cubic4(value(k - 2), value(k - 1), value(k), value(k + 1), f, 0.6666667f);
            return cubic4(value(k - 1), value(k), value(k + 1), value(k + 2), f, 0.33333334f);
        }
    }
    const u32 next = loop && k + 1 == count - 1 ? 0 : k + 1;
    return lerp(value(k), value(next), f);
}

// The evaluation every float-lane kind shares. Kind gives kKeyBytes, N, value(key) and pack(lanes).
template <typename Kind>
[[gnu::always_inline]] inline auto evaluate(const Kind& kind, u32 count, EffectDataView keys, bool loop,
                                            u32 mode, u32 t, KeySegmentStatus* status)
    -> decltype(kind.pack(Lanes<Kind::N>{})) {
    constexpr u32 N = Kind::N;
    if (count == 0 || !keysFit(keys, count, Kind::kKeyBytes)) {
        if (status != nullptr)
            *status = KeySegmentStatus::BeforeFirst;
        return kind.pack(Lanes<N>{});
    }
    const Search s = search(count, keys.data(), Kind::kKeyBytes, loop, t);
    if (status != nullptr)
        *status = s.status;
    auto value = [&](u32 i) { return kind.value(keys.data() + i * Kind::kKeyBytes); };
    if (s.status != KeySegmentStatus::Between || mode == static_cast<u32>(KeyInterpolation::Step))
        return kind.pack(value(s.index));
    if (mode > static_cast<u32>(KeyInterpolation::Step))
        return kind.pack(Lanes<N>{});
    return kind.pack(interpolate(mode, count, s.index, s.loop, floatFraction(s), value));
}

struct IntKind {
    static constexpr u32 kKeyBytes = kIntKeyBytes;
    static constexpr u32 N = 1;
    u32 r;
    [[gnu::always_inline]] inline f32 value(const u8* key) const {
        u16 base, range;
        std::memcpy(&base, key + 4, 2);
        std::memcpy(&range, key + 6, 2);
        return static_cast<f32>(randomIntRange(base, range, r));
    }
    s32 pack(f32 v) const { return static_cast<s32>(v); }
};

struct FloatKind {
    static constexpr u32 kKeyBytes = kFloatKeyBytes;
    static constexpr u32 N = 1;
    f32 r;
    [[gnu::always_inline]] inline f32 value(const u8* key) const {
        return floatAt(key + 4) + floatAt(key + 8) * r;
    }
    f32 pack(f32 v) const { return v; }
};

struct Vec2Kind {
    static constexpr u32 kKeyBytes = kVec2KeyBytes;
    static constexpr u32 N = 2;
    f32 r0, r1;
    [[gnu::always_inline]] inline F4 value(const u8* key) const {
        return F4{floatAt(key + 4), floatAt(key + 12), 0.0f, 0.0f} +
               F4{floatAt(key + 8), floatAt(key + 16), 0.0f, 0.0f} * F4{r0, r1, 0.0f, 0.0f};
    }
    Float2 pack(F4 v) const { return {v[0], v[1]}; }
};

struct Vec3Kind {
    static constexpr u32 kKeyBytes = kVec3KeyBytes;
    static constexpr u32 N = 3;
    f32 r0, r1, r2;
    [[gnu::always_inline]] inline F4 value(const u8* key) const {
        // Two loads inside the key: (b0 r0 b1 r1) and (b1 r1 b2 r2).
        F4 a, b;
        std::memcpy(&a, key + 4, sizeof a);
        std::memcpy(&b, key + 12, sizeof b);
        const F4 bases = __builtin_shufflevector(a, b, 0, 2, 6, 6);
        const F4 ranges = __builtin_shufflevector(a, b, 1, 3, 7, 7);
        return bases + ranges * F4{r0, r1, r2, 0.0f};
    }
    Vector4 pack(F4 v) const { return {v[0], v[1], v[2], 0.0f}; }
};

// base + r mod (range + 1) as a signed 1/4096-turn count; range 0xFFFFFFFF takes r whole.
[[gnu::always_inline]] inline f32 angleKeyValue(const u8* field, u32 r) {
    const u32 base = wordAt(field);
    const u32 range = wordAt(field + 4);
    const u32 offset = range == 0 ? 0u : range == 0xFFFFFFFFu ? r : r % (range + 1u);
    return static_cast<f32>(static_cast<s32>(base + offset));
}

struct AngleKind {
    static constexpr u32 kKeyBytes = kAngleKeyBytes;
    static constexpr u32 N = 3;
    u32 r0, r1, r2;
    [[gnu::always_inline]] inline F4 value(const u8* key) const {
        return F4{angleKeyValue(key + 4, r0), angleKeyValue(key + 12, r1), angleKeyValue(key + 20, r2), 0.0f};
    }
    Vector4 pack(F4 v) const {
        return {v[0] * kAngleKeyToRadians, v[1] * kAngleKeyToRadians, v[2] * kAngleKeyToRadians, 0.0f};
    }
};

// ---- colours: bytes in their stored order, blended in integers ----

constexpr u32 kDefaultColor = 0x00FFFFFFu; // bytes FF FF FF 00

s32 channel(u32 colour, u32 c) {
    return static_cast<s32>((colour >> (8 * c)) & 0xFFu);
}

// Per byte a + (((b - a) * w) >> 8) with an arithmetic shift, for w 0..256. That is
// (a (256 - w) + b w) >> 8, at most 0xFF00, so two bytes at a time blend in 16-bit lanes.
[[gnu::always_inline]] inline u32 blendBytes(u32 a, u32 b, s32 w) {
    constexpr u32 kEven = 0x00FF00FFu;
    const u32 wb = static_cast<u32>(w);
    const u32 wa = 256u - wb;
    const u32 even = (((a & kEven) * wa + (b & kEven) * wb) >> 8) & kEven;
    const u32 odd = (((a >> 8) & kEven) * wa + ((b >> 8) & kEven) * wb) & ~kEven;
    return even | odd;
}

[[gnu::always_inline]] inline u32 colorKeyValue(const u8* key, u32 r, bool fixed) {
    const u32 c0 = wordAt(key + 4);
    return fixed ? c0 : blendBytes(c0, wordAt(key + 8), static_cast<s32>(r));
}

[[gnu::always_inline]] inline F4 colorLanes(u32 colour) {
    return F4{static_cast<f32>(channel(colour, 0)), static_cast<f32>(channel(colour, 1)),
              static_cast<f32>(channel(colour, 2)), static_cast<f32>(channel(colour, 3))};
}

u32 packColorLanes(F4 l) {
    u32 out = 0;
    for (u32 c = 0; c < 4; ++c) {
        const s32 v = std::clamp(static_cast<s32>(std::clamp(l[c], -1.0f, 256.0f)), 0, 255);
        out |= static_cast<u32>(v) << (8 * c);
    }
    return out;
}

[[gnu::always_inline]] inline u32 evaluateColor(u32 count, EffectDataView keys, bool loop, u32 mode, u32 t,
                                                u32 r, bool fixed) {
    if (count == 0 || !keysFit(keys, count, kColorKeyBytes))
        return kDefaultColor;
    r = std::min(r, 256u);
    const Search s = search(count, keys.data(), kColorKeyBytes, loop, t);
    auto value = [&](u32 i) { return colorKeyValue(keys.data() + i * kColorKeyBytes, r, fixed); };
    if (s.status != KeySegmentStatus::Between || mode == static_cast<u32>(KeyInterpolation::Step))
        return value(s.index);
    if (mode > static_cast<u32>(KeyInterpolation::Step))
        return kDefaultColor;
    const u32 f8 = fraction8(s);
    const u32 k = s.index;
    if (mode == static_cast<u32>(KeyInterpolation::Linear)) {
        const u32 next = s.loop && k + 1 == count - 1 ? 0 : k + 1;
        return blendBytes(value(k), value(next), static_cast<s32>(f8));
    }
    auto lanes = [&](u32 i) { return colorLanes(value(i)); };
    return packColorLanes(interpolate(mode, count, k, s.loop, 0.00390625f * static_cast<f32>(f8), lanes));
}

template <bool Eight>
bool findSegment(KeySegment& out, u32 count, EffectDataView keys, u32 keyBytes, bool loop, u32 t) {
    if (keyBytes < 4 || !keysFit(keys, count, keyBytes)) {
        fillSegment(out, count, Search{});
        return false;
    }
    const Search s = search(count, keys.data(), keyBytes, loop, t);
    fillSegment(out, count, s);
    if (s.status == KeySegmentStatus::Between) {
        if constexpr (Eight)
            out.fraction8 = fraction8(s);
        else
            out.fraction = floatFraction(s);
    }
    return true;
}

} // namespace

bool findKeySegment(KeySegment& out, u32 count, EffectDataView keys, u32 keyBytes, bool loop, u32 t) {
    return findSegment<false>(out, count, keys, keyBytes, loop, t);
}

bool findKeySegment8(KeySegment& out, u32 count, EffectDataView keys, u32 keyBytes, bool loop, u32 t) {
    return findSegment<true>(out, count, keys, keyBytes, loop, t);
}

s32 evalKeyTrackInt(const KeyTrack& track, u32 t, u32 r) {
    return evaluate(IntKind{r}, track.keyCount(), track.keys(), track.loops(), track.interpolation(), t,
                    nullptr);
}

f32 evalKeyTrackFloat(const KeyTrack& track, u32 t, f32 r) {
    return evaluate(FloatKind{r}, track.keyCount(), track.keys(), track.loops(), track.interpolation(), t,
                    nullptr);
}

f32 evalKeyTrackFloatKeys(u32 count, EffectDataView keys, bool loop, u32 mode, u32 t, f32 r) {
    return evaluate(FloatKind{r}, count, keys, loop, mode, t, nullptr);
}

u32 evalKeyTrackColor(const KeyTrack& track, u32 t, u32 r) {
    return evaluateColor(track.keyCount(), track.keys(), track.loops(), track.interpolation(), t, r,
                         track.fixedKeyColor());
}

u32 evalKeyTrackColorKeys(u32 count, EffectDataView keys, bool loop, u32 mode, u32 t, u32 r) {
    return evaluateColor(count, keys, loop, mode, t, r, false);
}

Float2 evalKeyTrackVec2(const KeyTrack& track, u32 t, f32 r0, f32 r1) {
    return evaluate(Vec2Kind{r0, r1}, track.keyCount(), track.keys(), track.loops(), track.interpolation(), t,
                    nullptr);
}

Vector4 evalKeyTrackVec3(const KeyTrack& track, u32 t, f32 r0, f32 r1, f32 r2, KeySegmentStatus* status) {
    return evaluate(Vec3Kind{r0, r1, r2}, track.keyCount(), track.keys(), track.loops(),
                    track.interpolation(), t, status);
}

Vector4 evalKeyTrackVec3Keys(u32 count, EffectDataView keys, bool loop, u32 mode, u32 t, f32 r0, f32 r1,
                             f32 r2, KeySegmentStatus* status) {
    return evaluate(Vec3Kind{r0, r1, r2}, count, keys, loop, mode, t, status);
}

Vector4 evalKeyTrackVec3B(const KeyTrack& track, u32 t, u32 r0, u32 r1, u32 r2) {
    return evaluate(AngleKind{r0, r1, r2}, track.keyCount(), track.keys(), track.loops(),
                    track.interpolation(), t, nullptr);
}
