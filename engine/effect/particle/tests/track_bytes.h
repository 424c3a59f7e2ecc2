#pragma once

// Builds key tracks the way effect-list data lays them out: a header word, then the keys.

#include "engine/effect/particle/key_track.h"

#include <cstring>
#include <initializer_list>
#include <vector>

namespace effect_test {

inline u32 trackFlags(u32 mode, bool loop = false, u32 source = 0) {
    return (mode << kKeyTrackInterpolationShift) | (loop ? kKeyTrackLoop : 0u) |
           (source << kKeyTrackTimeSourceShift);
}

class TrackBytes {
public:
    // `flags`: the header without its key count, which the keys added give.
    explicit TrackBytes(u32 flags) : mFlags(flags) { word(0); }

    TrackBytes& key(u32 t) {
        ++mCount;
        return word(t);
    }
    TrackBytes& word(u32 v) { return put(&v, 4); }
    TrackBytes& real(f32 v) { return put(&v, 4); }
    TrackBytes& halves(u16 a, u16 b) {
        put(&a, 2);
        return put(&b, 2);
    }

    TrackBytes& floatKey(u32 t, f32 base, f32 range = 0.0f) { return key(t).real(base).real(range); }
    TrackBytes& intKey(u32 t, u16 base, u16 range = 0) { return key(t).halves(base, range); }
    TrackBytes& colorKey(u32 t, u32 c0, u32 c1) { return key(t).word(c0).word(c1); }
    TrackBytes& vec3Key(u32 t, std::initializer_list<f32> baseRange) {
        key(t);
        for (const f32 v : baseRange)
            real(v);
        return *this;
    }
    TrackBytes& angleKey(u32 t, s32 bx, u32 rx, s32 by = 0, u32 ry = 0, s32 bz = 0, u32 rz = 0) {
        return key(t)
            .word(static_cast<u32>(bx))
            .word(rx)
            .word(static_cast<u32>(by))
            .word(ry)
            .word(static_cast<u32>(bz))
            .word(rz);
    }

    // The header's key count, as stored (keys may be added past it, or it may claim more).
    TrackBytes& count(u32 n) {
        mCount = n;
        return *this;
    }

    const std::vector<u8>& bytes() {
        const u32 header = mFlags | (mCount & kKeyTrackCountMask);
        std::memcpy(mBytes.data(), &header, 4);
        return mBytes;
    }
    // A view on the built bytes; valid while this builder lives and is not added to.
    KeyTrack track() {
        const std::vector<u8>& b = bytes();
        return KeyTrack(EffectDataView(b.data(), static_cast<u32>(b.size())));
    }
    // The keys alone, for the evaluators that take the header's fields apart.
    EffectDataView keys() {
        const std::vector<u8>& b = bytes();
        return EffectDataView(b.data() + kKeyTrackHeaderBytes,
                              static_cast<u32>(b.size()) - kKeyTrackHeaderBytes);
    }

private:
    TrackBytes& put(const void* p, size_t n) {
        // Resized and copied: GCC 12 at -O2 sees a write out of bounds in the range insert.
        const size_t at = mBytes.size();
        mBytes.resize(at + n);
        std::memcpy(mBytes.data() + at, p, n);
        return *this;
    }

    u32 mFlags;
    u32 mCount = 0;
    std::vector<u8> mBytes;
};

} // namespace effect_test
