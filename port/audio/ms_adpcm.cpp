#include "port/audio/ms_adpcm.h"

#include <algorithm>

namespace port::audio {
namespace {

// Scale of the next step size by the nibble just decoded, in 1/256.
constexpr s32 kAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                                 768, 614, 512, 409, 307, 230, 230, 230};
constexpr s32 kMinimumDelta = 16;
// Far above any step a real encoder reaches; it only keeps a hostile block's arithmetic in range.
constexpr s32 kMaximumDelta = 1 << 24;
constexpr u32 kHeaderBytesPerChannel = 7;

struct ChannelState {
    s32 first; // coefficient of the newest sample
    s32 second;
    s32 delta;
    s32 newest;
    s32 older;
};

s16 readS16(const u8* p) {
    return static_cast<s16>(p[0] | p[1] << 8);
}

inline s16 decodeNibble(ChannelState& c, u32 nibble) {
    // The shift rounds the prediction down (towards minus infinity); a division would truncate
    // towards zero and drift on long tones.
    s64 predicted = (s64{c.newest} * c.first + s64{c.older} * c.second) >> 8;
    s64 signedNibble = static_cast<s64>(nibble) - ((nibble & 8) << 1);
    s32 sample = static_cast<s32>(std::clamp<s64>(predicted + signedNibble * c.delta, -32768, 32767));
    c.delta = static_cast<s32>(
        std::clamp<s64>((s64{kAdaptation[nibble]} * c.delta) >> 8, kMinimumDelta, kMaximumDelta));
    c.older = c.newest;
    c.newest = sample;
    return static_cast<s16>(sample);
}

template <u32 Channels> bool decodeBlock(const SourceFormat& format, const u8* block, s16* out) {
    ChannelState state[Channels];
    const u8* p = block;
    for (u32 ch = 0; ch < Channels; ++ch) {
        u32 index = p[ch];
        if (index >= format.coefficients.size())
            return false;
        state[ch].first = format.coefficients[index].first;
        state[ch].second = format.coefficients[index].second;
    }
    p += Channels;
    for (u32 ch = 0; ch < Channels; ++ch)
        state[ch].delta = readS16(p + 2 * ch);
    p += 2 * Channels;
    for (u32 ch = 0; ch < Channels; ++ch)
        state[ch].newest = readS16(p + 2 * ch);
    p += 2 * Channels;
    for (u32 ch = 0; ch < Channels; ++ch)
        state[ch].older = readS16(p + 2 * ch);
    p += 2 * Channels;
    // The header holds the two first frames, the older one first.
    for (u32 ch = 0; ch < Channels; ++ch) {
        out[ch] = static_cast<s16>(state[ch].older);
        out[Channels + ch] = static_cast<s16>(state[ch].newest);
    }
    out += 2 * Channels;
    const u8* end = block + format.blockAlign;
    // Nibbles run high then low through the interleaved channels.
    if constexpr (Channels == 1) {
        for (; p < end; ++p) {
            *out++ = decodeNibble(state[0], *p >> 4);
            *out++ = decodeNibble(state[0], *p & 15);
        }
    } else {
        for (; p < end; ++p) {
            *out++ = decodeNibble(state[0], *p >> 4);
            *out++ = decodeNibble(state[1], *p & 15);
        }
    }
    return true;
}

} // namespace

u32 msAdpcmSamplesPerBlock(u32 channels, u32 blockAlign) {
    if (channels == 0 || blockAlign < kHeaderBytesPerChannel * channels)
        return 0;
    return (blockAlign - kHeaderBytesPerChannel * channels) * 2 / channels + 2;
}

bool decodeMsAdpcm(const SourceFormat& format, const u8* data, size_t bytes, s16* out) {
    if (format.formatTag != kFormatMsAdpcm || format.blockAlign == 0 || bytes % format.blockAlign != 0)
        return false;
    size_t blocks = bytes / format.blockAlign;
    size_t step = size_t{format.samplesPerBlock} * format.channels;
    for (size_t b = 0; b < blocks; ++b) {
        const u8* block = data + b * format.blockAlign;
        bool ok = format.channels == 1 ? decodeBlock<1>(format, block, out + b * step)
                                       : decodeBlock<2>(format, block, out + b * step);
        if (!ok)
            return false;
    }
    return true;
}

} // namespace port::audio
