// The row path's runs: the inputs of a run of pixels evaluated as shadePixel evaluates them, the
// routine's run form over them, and the writes, straight to the bytes of an 8-bit target that
// takes them unblended.

#include "port/gpu/gpu_internal.h"
#include "port/gpu/gpu_raster_internal.h"
#include "port/gpu/gpu_routine_support.h"

#include <algorithm>
#include <cstring>

namespace port::gpu {
namespace {

bool sameChannelKey(const RowChannelKey& a, const RowChannelKey& b) {
    return a.function == b.function && a.channels == b.channels && a.decoded == b.decoded &&
           a.encoded == b.encoded && a.target == b.target && std::memcmp(a.params, b.params, sizeof a.params) == 0;
}

} // namespace

u64 rowTargetBits(RowTarget target, bool encoded, u32 c, f32 v) {
    if (target == RowTarget::Bytes) {
        constexpr u32 kByteShifts[4] = {16, 8, 0, 24};
        const u32 byte = encoded && c < 3 ? srgbEncodeBytes().code(v) : unormByte(v);
        return static_cast<u64>(byte) << kByteShifts[c];
    }
    return static_cast<u64>(halfOfFloat(encoded && c < 3 ? srgbEncode(v) : v)) << (16 * c);
}

const RowChannelCodes* rowChannelCodes(const RowChannelKey& key, bool make) {
    constexpr u32 kKept = 4;
    struct Kept {
        RowChannelCodes codes[kKept];
        bool used[kKept] = {};
        u32 next = 0;
    };
    thread_local Kept kept;
    for (u32 k = 0; k < kKept; ++k)
        if (kept.used[k] && sameChannelKey(kept.codes[k].key, key))
            return &kept.codes[k];
    if (!make)
        return nullptr;
    RowChannelCodes& out = kept.codes[kept.next];
    kept.used[kept.next] = true;
    kept.next = (kept.next + 1) % kKept;
    out.key = key;
    const ChannelTables& t = *key.channels;
    const f32(&table)[4][256] = key.decoded ? t.decoded : t.value;
    for (u32 c = 0; c < 4; ++c)
        for (u32 code = 0; code < 256; ++code)
            out.code[c][code] = code <= t.mask[c]
                                    ? rowTargetBits(key.target, key.encoded, c,
                                                    key.function(key.params, c, table[c][code]))
                                    : 0;
    return &out;
}

namespace {

// The inputs of the run's pixels from `first` on: `Registers` of them (0: `registers`), each
// (start + step dx + rowTerm) w as planeValue sums it.
template <u32 Registers>
[[gnu::always_inline]] inline void evaluateRunInputs(const Interpolants& planes, const f32 (*start)[4],
                                                     const f32 (*step)[4], const f32 (*rowTerm)[4], s64 first,
                                                     u32 count, f32 dy, f32 (*inputs)[kRowInputs][4],
                                                     u32 registers = Registers) {
    const u32 n = Registers != 0 ? Registers : registers;
    for (u32 i = 0; i < count; ++i) {
        const f32 dx = static_cast<f32>(first + i) - planes.originX;
        const f32 w = planeW(planes, dx, dy);
        for (u32 r = 0; r < n; ++r)
            for (u32 c = 0; c < 4; ++c)
                inputs[i][r][c] = (start[r][c] + step[r][c] * dx + rowTerm[r][c]) * w;
    }
}

} // namespace

u64 shadeRun(const DrawSetup& setup, const Interpolants& planes, s32 py, s64 left, s64 right) {
    if (right < left)
        return 0;
    f32 inputs[kRowPixels][kRowInputs][4];
    f32 colours[kRowPixels][4];
    RowResult results[kRowPixels];
    RowShading row;
    row.context = &setup.pixelContext;
    row.samplers = setup.rowSamplers;
    row.inputCount = setup.varyings;
    row.inputs = inputs;
    row.colours = colours;
    row.results = results;
    thread_local RowPowers powers;
    row.powers = &powers;
    MemorySurface& target = *setup.targets.colour[0];
    const Format format = target.format();
    const bool whole = !setup.blend && setup.writeMask[0] == 0xF;
    const bool bytes = whole && (format == Format::A8R8G8B8 || format == Format::X8R8G8B8);
    const bool halves = whole && format == Format::A16B16G16R16F;
    u64 texels[kRowPixels];
    row.target = bytes ? RowTarget::Bytes : halves ? RowTarget::Halves : RowTarget::Other;
    row.texels = texels;
    const u32 width = target.width();
    // The target's row, null when the row lies below it.
    u8* targetRow =
        static_cast<u32>(py) < target.height() ? target.storage().texel(0, static_cast<u32>(py)) : nullptr;
    const SrgbEncodeBytes& encode = srgbEncodeBytes();
    const f32 dy = static_cast<f32>(py) - planes.originY;
    const u32 varyings = setup.varyings;
    // The planes' terms by register, the row's term formed once: planeValue's sums in its order.
    f32 start[kRowInputs][4], step[kRowInputs][4], rowTerm[kRowInputs][4];
    for (u32 r = 0; r < varyings; ++r)
        for (u32 c = 0; c < 4; ++c) {
            start[r][c] = planes.v[r][c][0];
            step[r][c] = planes.v[r][c][1];
            rowTerm[r][c] = planes.v[r][c][2] * dy;
        }
    u64 samples = 0;
    for (s64 first = left; first <= right; first += kRowPixels) {
        const u32 count = static_cast<u32>(std::min<s64>(kRowPixels, right - first + 1));
        switch (varyings) {
        case 1:
            evaluateRunInputs<1>(planes, start, step, rowTerm, first, count, dy, inputs);
            break;
        case 2:
            evaluateRunInputs<2>(planes, start, step, rowTerm, first, count, dy, inputs);
            break;
        case 3:
            evaluateRunInputs<3>(planes, start, step, rowTerm, first, count, dy, inputs);
            break;
        default:
            evaluateRunInputs<0>(planes, start, step, rowTerm, first, count, dy, inputs, varyings);
            break;
        }
        std::memset(colours, 0, sizeof colours[0] * count);
        row.count = count;
        setup.rowEntry(row);
        for (u32 i = 0; i < count; ++i) {
            if (results[i] == kRowNothing)
                continue;
            ++samples;
            const s32 px = static_cast<s32>(first + i);
            if (results[i] == kRowTexel) {
                if (targetRow == nullptr || static_cast<u32>(px) >= width)
                    continue;
                if (bytes) {
                    const u32 word = static_cast<u32>(texels[i]);
                    std::memcpy(targetRow + static_cast<size_t>(px) * 4, &word, 4);
                } else {
                    std::memcpy(targetRow + static_cast<size_t>(px) * 8, &texels[i], 8);
                }
                continue;
            }
            const f32* colour = colours[i];
            const bool encoded = results[i] == kRowEncoded;
            if (bytes) {
                if (targetRow == nullptr || static_cast<u32>(px) >= width)
                    continue;
                // writeTexel's bytes for the colour as the pixel path encodes and clamps it.
                const auto code = [&](f32 v) { return encoded ? encode.code(v) : unormByte(v); };
                const u32 word = unormByte(colour[3]) << 24 | code(colour[0]) << 16 | code(colour[1]) << 8 |
                                 code(colour[2]);
                std::memcpy(targetRow + static_cast<size_t>(px) * 4, &word, 4);
                continue;
            }
            f32 out[4] = {colour[0], colour[1], colour[2], colour[3]};
            if (encoded)
                srgbEncodeColour(out);
            writeOutput(setup, 0, out, px, py);
        }
    }
    return samples;
}

} // namespace port::gpu
