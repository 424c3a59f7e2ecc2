// The row path's runs: the inputs of a run of pixels evaluated as shadePixel evaluates them, the
// routine's run form over them, and the writes, straight to the bytes of an 8-bit target that
// takes them unblended.

#include "port/gpu/gpu_half_lanes.h"
#include "port/gpu/gpu_internal.h"
#include "port/gpu/gpu_raster_internal.h"
#include "port/gpu/gpu_routine_support.h"

#include <emmintrin.h>
#if defined(__AVX2__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

namespace port::gpu {
namespace {

// Where each channel's byte lies in an 8-bit target's word.
constexpr u32 kTargetByteShifts[4] = {16, 8, 0, 24};

bool sameChannelKey(const RowChannelKey& a, const RowChannelKey& b) {
    return a.function == b.function && a.channels == b.channels && a.decoded == b.decoded &&
           a.encoded == b.encoded && a.target == b.target &&
           std::memcmp(a.params, b.params, sizeof a.params) == 0;
}

// Columns below which px + 1 in floats is the next column's float exactly.
constexpr s64 kExactColumns = s64{1} << 24;

} // namespace

f32 rowLevelOfDetail(RowShading& row, u32 index, const RowSampler& s, const f32 coord[4]) {
    if (row.planes == nullptr)
        return 0.0f;
    if (row.neighbourPixel != static_cast<s32>(index)) {
        row.neighbourPixel = static_cast<s32>(index);
        row.neighbours = NeighbourCoords{};
    }
    const s64 column = row.columns != nullptr ? row.columns[index] : index;
    const s64 px = row.first + column;
    // The run's next pixel, where it is the next column, has its inputs evaluated at px + 1 by the
    // same sums (exact: columns are far inside the floats' integers).
    const bool rightShaded = index + 1 < row.count &&
                             (row.columns == nullptr || row.columns[index + 1] == column + 1) && px >= 0 &&
                             px < kExactColumns;
    return levelOfDetailAt(*row.planes, row.inputs[index], row.inputCount, static_cast<f32>(px),
                           static_cast<f32>(row.py), *s.setup, coord, row.neighbours,
                           rightShaded ? row.inputs[index + 1] : nullptr);
}

void rowLevelsOfDetail(const RowShading& row, const RowSampler& s, const f32 (*coords)[2], f32* out) {
    const Interpolants* planes = row.planes;
    if (planes == nullptr || !planes->gradients) {
        std::fill(out, out + row.count, 0.0f);
        return;
    }
    const Interpolants& p = *planes;
    const SamplerSetup& sampler = *s.setup;
    const __m128 originX = _mm_set1_ps(p.originX);
    const f32 py = static_cast<f32>(row.py);
    // dy of the row and of the row below, as levelOfDetailAt's neighbours take them.
    const __m128 dyRow = _mm_set1_ps(py - p.originY), dyBelow = _mm_set1_ps((py + 1.0f) - p.originY);
    const auto wAt = [&](__m128 dx, __m128 dy) {
        if (p.flatW)
            return _mm_set1_ps(p.w);
        const __m128 sum =
            _mm_add_ps(_mm_add_ps(_mm_set1_ps(p.invW[0]), _mm_mul_ps(_mm_set1_ps(p.invW[1]), dx)),
                       _mm_mul_ps(_mm_set1_ps(p.invW[2]), dy));
        return _mm_div_ps(_mm_set1_ps(1.0f), sum);
    };
    // planeValue of each lane's plane.
    const auto valueAt = [](const __m128 terms[3], __m128 dx, __m128 dy, __m128 w) {
        return _mm_mul_ps(
            _mm_add_ps(_mm_add_ps(terms[0], _mm_mul_ps(terms[1], dx)), _mm_mul_ps(terms[2], dy)), w);
    };
    // The first two channels of register `r` of the pixels `index`, as u and v lanes.
    const auto registerLanes = [&](const u32 index[4], u32 r, __m128& u, __m128& v) {
        const __m128 a = _mm_loadu_ps(row.inputs[index[0]][r]), b = _mm_loadu_ps(row.inputs[index[1]][r]);
        const __m128 c = _mm_loadu_ps(row.inputs[index[2]][r]), d = _mm_loadu_ps(row.inputs[index[3]][r]);
        const __m128 ab = _mm_unpacklo_ps(a, b), cd = _mm_unpacklo_ps(c, d);
        u = _mm_movelh_ps(ab, cd);
        v = _mm_movehl_ps(cd, ab);
    };
    const __m128 extentU = _mm_set1_ps(sampler.extent[0]), extentV = _mm_set1_ps(sampler.extent[1]);
    const bool magnifiedAtOne = sampler.bias == 0.0f;
    const u32 last = row.count - 1;
    // Every column the next's and inside the exact range: each pixel's right neighbour is the next
    // pixel's inputs, but the last's.
    const bool wholeExact =
        row.columns == nullptr && row.first >= 0 && row.first + row.count <= kExactColumns;
    // Level 0 for the run's pixels from `first` on, `lanes` of them (at most 4).
    const auto zeros = [out](u32 first, u32 lanes) {
        if (lanes == 4) {
            _mm_storeu_ps(out + first, _mm_setzero_ps());
            return;
        }
        for (u32 lane = 0; lane < lanes; ++lane)
            out[first + lane] = 0.0f;
    };
#if defined(__AVX2__)
    // Eight pixels of a run of every column whose coordinates all lie first in one register: the
    // four-lane form's sums in eight lanes. False where the lanes' first registers differ.
    const __m256 originEight = _mm256_set1_ps(p.originX);
    const __m256 dyRowEight = _mm256_set1_ps(py - p.originY),
                 dyBelowEight = _mm256_set1_ps((py + 1.0f) - p.originY);
    const __m256 extentUEight = _mm256_set1_ps(sampler.extent[0]),
                 extentVEight = _mm256_set1_ps(sampler.extent[1]);
    const auto wOfEight = [&](__m256 dx, __m256 dy) {
        if (p.flatW)
            return _mm256_set1_ps(p.w);
        const __m256 sum = _mm256_add_ps(
            _mm256_add_ps(_mm256_set1_ps(p.invW[0]), _mm256_mul_ps(_mm256_set1_ps(p.invW[1]), dx)),
            _mm256_mul_ps(_mm256_set1_ps(p.invW[2]), dy));
        return _mm256_div_ps(_mm256_set1_ps(1.0f), sum);
    };
    const auto valueOfEight = [](const __m256 terms[3], __m256 dx, __m256 dy, __m256 w) {
        return _mm256_mul_ps(
            _mm256_add_ps(_mm256_add_ps(terms[0], _mm256_mul_ps(terms[1], dx)), _mm256_mul_ps(terms[2], dy)),
            w);
    };
    // registerLanes of eight pixels.
    const auto eightRegisterLanes = [&](const u32 index[8], u32 r, __m256& u, __m256& v) {
        const auto two = [&](u32 a, u32 b) {
            return _mm256_setr_m128(_mm_loadu_ps(row.inputs[index[a]][r]),
                                    _mm_loadu_ps(row.inputs[index[b]][r]));
        };
        const __m256 ab = _mm256_unpacklo_ps(two(0, 4), two(1, 5)),
                     cd = _mm256_unpacklo_ps(two(2, 6), two(3, 7));
        u = _mm256_shuffle_ps(ab, cd, _MM_SHUFFLE(1, 0, 1, 0));
        v = _mm256_shuffle_ps(ab, cd, _MM_SHUFFLE(3, 2, 3, 2));
    };
    const auto eightLevels = [&](u32 first) {
        u32 index[8], next[8];
        for (u32 lane = 0; lane < 8; ++lane) {
            index[lane] = first + lane;
            next[lane] = std::min(first + lane + 1, last);
        }
        // The coordinates' u and v in pixel order.
        const __m256 low = _mm256_loadu_ps(coords[first]), high = _mm256_loadu_ps(coords[first + 4]);
        const auto ordered = [](__m256 x) {
            return _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(x), _MM_SHUFFLE(3, 1, 2, 0)));
        };
        const __m256 cu = ordered(_mm256_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m256 cv = ordered(_mm256_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1)));
        s32 reg = -1;
        for (u32 r = 0; r < row.inputCount; ++r) {
            __m256 u, v;
            eightRegisterLanes(index, r, u, v);
            const u32 match = static_cast<u32>(_mm256_movemask_ps(
                _mm256_and_ps(_mm256_cmp_ps(u, cu, _CMP_EQ_OQ), _mm256_cmp_ps(v, cv, _CMP_EQ_OQ))));
            if (match == 0)
                continue;
            if (match != 0xFF)
                return false;
            reg = static_cast<s32>(r);
            break;
        }
        if (reg < 0) {
            _mm256_storeu_ps(out + first, _mm256_setzero_ps());
            return true;
        }
        const u32 r = static_cast<u32>(reg);
        const __m256 planeU[3] = {_mm256_set1_ps(p.v[r][0][0]), _mm256_set1_ps(p.v[r][0][1]),
                                  _mm256_set1_ps(p.v[r][0][2])};
        const __m256 planeV[3] = {_mm256_set1_ps(p.v[r][1][0]), _mm256_set1_ps(p.v[r][1][1]),
                                  _mm256_set1_ps(p.v[r][1][2])};
        const __m256 px =
            _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(static_cast<s32>(row.first + first)),
                                                _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
        const __m256 dx = _mm256_sub_ps(px, originEight);
        const __m256 wBelow = wOfEight(dx, dyBelowEight);
        const __m256 downU = valueOfEight(planeU, dx, dyBelowEight, wBelow);
        const __m256 downV = valueOfEight(planeV, dx, dyBelowEight, wBelow);
        __m256 rightU, rightV;
        eightRegisterLanes(next, r, rightU, rightV);
        if (first + 8 > last) {
            // The run's last pixel, in the last lane: its right neighbour at px + 1.
            const __m256 dxRight = _mm256_sub_ps(_mm256_add_ps(px, _mm256_set1_ps(1.0f)), originEight);
            const __m256 wRight = wOfEight(dxRight, dyRowEight);
            rightU = _mm256_blend_ps(rightU, valueOfEight(planeU, dxRight, dyRowEight, wRight), 0x80);
            rightV = _mm256_blend_ps(rightV, valueOfEight(planeV, dxRight, dyRowEight, wRight), 0x80);
        }
        const __m256 ru = _mm256_mul_ps(_mm256_sub_ps(rightU, cu), extentUEight);
        const __m256 rv = _mm256_mul_ps(_mm256_sub_ps(rightV, cv), extentVEight);
        const __m256 du = _mm256_mul_ps(_mm256_sub_ps(downU, cu), extentUEight);
        const __m256 dv = _mm256_mul_ps(_mm256_sub_ps(downV, cv), extentVEight);
        const __m256 right = _mm256_add_ps(_mm256_mul_ps(ru, ru), _mm256_mul_ps(rv, rv));
        const __m256 down = _mm256_add_ps(_mm256_mul_ps(du, du), _mm256_mul_ps(dv, dv));
        const __m256 square = _mm256_max_ps(down, right);
        const __m256 magnified =
            magnifiedAtOne ? _mm256_cmp_ps(square, _mm256_set1_ps(kLargestSquareOfRootOne), _CMP_LE_OQ)
                           : _mm256_setzero_ps();
        const u32 levelled = ~static_cast<u32>(_mm256_movemask_ps(magnified)) & 0xFFu;
        if (levelled == 0) {
            _mm256_storeu_ps(out + first, _mm256_setzero_ps());
            return true;
        }
        f32 roots[8];
        _mm256_storeu_ps(roots, _mm256_sqrt_ps(square));
        for (u32 lane = 0; lane < 8; ++lane)
            out[first + lane] = ((levelled >> lane) & 1) == 0 ? 0.0f
                                : roots[lane] > 0.0f          ? std::log2(roots[lane])
                                                              : -16.0f;
        return true;
    };
#endif
    for (u32 first = 0; first < row.count; first += 4) {
#if defined(__AVX2__)
        if (wholeExact && first + 8 <= row.count && eightLevels(first)) {
            first += 4;
            continue;
        }
#endif
        // Lanes past the run's last pixel repeat it.
        u32 index[4];
        for (u32 lane = 0; lane < 4; ++lane)
            index[lane] = std::min(first + lane, last);
        const u32 lanes = std::min(4u, row.count - first);
        const auto lanesOf = [&](auto value) { return _mm_setr_ps(value(0), value(1), value(2), value(3)); };
        __m128 cu, cv;
        if (lanes == 4) {
            const __m128 low = _mm_loadu_ps(coords[first]), high = _mm_loadu_ps(coords[first + 2]);
            cu = _mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0));
            cv = _mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1));
        } else {
            cu = lanesOf([&](u32 lane) { return coords[index[lane]][0]; });
            cv = lanesOf([&](u32 lane) { return coords[index[lane]][1]; });
        }
        // Each lane's first register holding its coordinate (-1: none), four lanes a register; `same`:
        // all four found at once, in one register.
        s32 reg[4] = {-1, -1, -1, -1};
        u32 found = 0;
        bool same = false;
        for (u32 r = 0; r < row.inputCount; ++r) {
            __m128 u, v;
            registerLanes(index, r, u, v);
            const u32 match =
                static_cast<u32>(_mm_movemask_ps(_mm_and_ps(_mm_cmpeq_ps(u, cu), _mm_cmpeq_ps(v, cv))));
            u32 fresh = match & ~found;
            if (fresh == 0)
                continue;
            if (fresh == 0xF) {
                same = true;
                found = 0xF;
                reg[0] = reg[1] = reg[2] = reg[3] = static_cast<s32>(r);
                break;
            }
            found |= fresh;
            for (; fresh != 0; fresh &= fresh - 1)
                reg[std::countr_zero(fresh)] = static_cast<s32>(r);
            if (found == 0xF)
                break;
        }
        if (found == 0) {
            zeros(first, lanes);
            continue;
        }
        __m128 rightU, rightV, downU, downV;
        if (same && wholeExact) {
            // One register, every column followed by the next: the right neighbours are the next
            // pixels' inputs, but the run's last pixel's (and the lanes repeating it, whose levels
            // are not kept), evaluated at px + 1.
            const u32 r = static_cast<u32>(reg[0]);
            const __m128 planeU[3] = {_mm_set1_ps(p.v[r][0][0]), _mm_set1_ps(p.v[r][0][1]),
                                      _mm_set1_ps(p.v[r][0][2])};
            const __m128 planeV[3] = {_mm_set1_ps(p.v[r][1][0]), _mm_set1_ps(p.v[r][1][1]),
                                      _mm_set1_ps(p.v[r][1][2])};
            const __m128 px = _mm_cvtepi32_ps(_mm_add_epi32(
                _mm_set1_epi32(static_cast<s32>(row.first + first)), _mm_setr_epi32(0, 1, 2, 3)));
            const __m128 dx = _mm_sub_ps(px, originX);
            const __m128 wBelow = wAt(dx, dyBelow);
            downU = valueAt(planeU, dx, dyBelow, wBelow);
            downV = valueAt(planeV, dx, dyBelow, wBelow);
            const u32 next[4] = {std::min(first + 1, last), std::min(first + 2, last),
                                 std::min(first + 3, last), std::min(first + 4, last)};
            registerLanes(next, r, rightU, rightV);
            if (first + 4 > last) {
                const __m128 dxRight = _mm_sub_ps(_mm_add_ps(px, _mm_set1_ps(1.0f)), originX);
                const __m128 wRight = wAt(dxRight, dyRow);
                const __m128 shaded = _mm_castsi128_ps(_mm_cmplt_epi32(
                    _mm_add_epi32(_mm_set1_epi32(static_cast<s32>(first)), _mm_setr_epi32(0, 1, 2, 3)),
                    _mm_set1_epi32(static_cast<s32>(last))));
                rightU = _mm_or_ps(_mm_and_ps(shaded, rightU),
                                   _mm_andnot_ps(shaded, valueAt(planeU, dxRight, dyRow, wRight)));
                rightV = _mm_or_ps(_mm_and_ps(shaded, rightV),
                                   _mm_andnot_ps(shaded, valueAt(planeV, dxRight, dyRow, wRight)));
            }
        } else {
            const auto regOf = [&](u32 lane) { return reg[lane] >= 0 ? static_cast<u32>(reg[lane]) : 0u; };
            __m128 planeU[3], planeV[3];
            for (u32 k = 0; k < 3; ++k) {
                planeU[k] = lanesOf([&](u32 lane) { return p.v[regOf(lane)][0][k]; });
                planeV[k] = lanesOf([&](u32 lane) { return p.v[regOf(lane)][1][k]; });
            }
            s64 x[4];
            bool shadedRight[4];
            bool allShaded = true;
            for (u32 lane = 0; lane < 4; ++lane) {
                const u32 i = index[lane];
                const s64 column = row.columns != nullptr ? row.columns[i] : i;
                x[lane] = row.first + column;
                // As rowLevelOfDetail: the next pixel's inputs where it is the next column.
                shadedRight[lane] = i < last &&
                                    (row.columns == nullptr || row.columns[i + 1] == column + 1) &&
                                    x[lane] >= 0 && x[lane] < kExactColumns;
                allShaded = allShaded && (shadedRight[lane] || reg[lane] < 0);
            }
            const __m128 px = lanesOf([&](u32 lane) { return static_cast<f32>(x[lane]); });
            const __m128 dx = _mm_sub_ps(px, originX);
            const __m128 wBelow = wAt(dx, dyBelow);
            downU = valueAt(planeU, dx, dyBelow, wBelow);
            downV = valueAt(planeV, dx, dyBelow, wBelow);
            // The right neighbours read where the next pixel is shaded, else evaluated at px + 1.
            const auto readU = [&](u32 lane) {
                return shadedRight[lane] ? row.inputs[index[lane] + 1][regOf(lane)][0] : 0.0f;
            };
            const auto readV = [&](u32 lane) {
                return shadedRight[lane] ? row.inputs[index[lane] + 1][regOf(lane)][1] : 0.0f;
            };
            rightU = lanesOf(readU);
            rightV = lanesOf(readV);
            if (!allShaded) {
                const __m128 dxRight = _mm_sub_ps(_mm_add_ps(px, _mm_set1_ps(1.0f)), originX);
                const __m128 wRight = wAt(dxRight, dyRow);
                const __m128 shaded = _mm_castsi128_ps(_mm_setr_epi32(
                    -s32{shadedRight[0]}, -s32{shadedRight[1]}, -s32{shadedRight[2]}, -s32{shadedRight[3]}));
                rightU = _mm_or_ps(_mm_and_ps(shaded, rightU),
                                   _mm_andnot_ps(shaded, valueAt(planeU, dxRight, dyRow, wRight)));
                rightV = _mm_or_ps(_mm_and_ps(shaded, rightV),
                                   _mm_andnot_ps(shaded, valueAt(planeV, dxRight, dyRow, wRight)));
            }
        }
        // levelOfDetailAt's differences, squares and sums, each lane in its order.
        const __m128 ru = _mm_mul_ps(_mm_sub_ps(rightU, cu), extentU);
        const __m128 rv = _mm_mul_ps(_mm_sub_ps(rightV, cv), extentV);
        const __m128 du = _mm_mul_ps(_mm_sub_ps(downU, cu), extentU);
        const __m128 dv = _mm_mul_ps(_mm_sub_ps(downV, cv), extentV);
        const __m128 right = _mm_add_ps(_mm_mul_ps(ru, ru), _mm_mul_ps(rv, rv));
        const __m128 down = _mm_add_ps(_mm_mul_ps(du, du), _mm_mul_ps(dv, dv));
        // std::max(right, down): down where right < down, else right (a number that is not one
        // included).
        const __m128 square = _mm_max_ps(down, right);
        // Unbiased, a square up to the float after 1 magnifies from the top level (no root). Lanes
        // without the coordinate's register take level 0 as well.
        const __m128 magnified =
            magnifiedAtOne ? _mm_cmple_ps(square, _mm_set1_ps(kLargestSquareOfRootOne)) : _mm_setzero_ps();
        const u32 levelled = ~static_cast<u32>(_mm_movemask_ps(magnified)) & found & ((1u << lanes) - 1);
        if (levelled == 0) {
            zeros(first, lanes);
            continue;
        }
        f32 roots[4];
        _mm_storeu_ps(roots, _mm_sqrt_ps(square));
        for (u32 lane = 0; lane < lanes; ++lane)
            out[first + lane] = ((levelled >> lane) & 1) == 0 ? 0.0f
                                : roots[lane] > 0.0f          ? std::log2(roots[lane])
                                                              : -16.0f;
    }
}

u64 rowTargetBits(RowTarget target, bool encoded, u32 c, f32 v) {
    if (target == RowTarget::Bytes) {
        const u32 byte = encoded && c < 3 ? srgbEncodeBytes().code(v) : unormByte(v);
        return static_cast<u64>(byte) << kTargetByteShifts[c];
    }
    const f32 value = encoded && c < 3 ? srgbEncode(v) : v;
    if (target == RowTarget::Other)
        return std::bit_cast<u32>(value);
    return static_cast<u64>(halfOfFloat(value)) << (16 * c);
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
            out.code[c][code] = code <= t.mask[c] ? rowTargetBits(key.target, key.encoded, c,
                                                                  key.function(key.params, c, table[c][code]))
                                                  : 0;
    return &out;
}

const std::shared_ptr<const RowHalfCodes>& rowHalfCodes(const RowChannelKey& key) {
    thread_local std::shared_ptr<const RowHalfCodes> last;
    if (last != nullptr && sameChannelKey(last->key, key))
        return last;
    constexpr size_t kKept = 4;
    static std::mutex lock;
    static std::vector<std::shared_ptr<const RowHalfCodes>> kept;
    {
        const std::lock_guard<std::mutex> hold(lock);
        for (const auto& codes : kept)
            if (sameChannelKey(codes->key, key)) {
                last = codes;
                return last;
            }
    }
    auto made = std::make_shared<RowHalfCodes>();
    made->key = key;
    const f32* halves = key.channels->halves;
    for (u32 c = 0; c < 4; ++c)
        for (u32 h = 0; h < 65536; ++h) {
            // As the body reads the texel: its half, sRGB-decoded when the decode word says so.
            const f32 value = key.decoded && c < 3 ? srgbDecode(halves[h]) : halves[h];
            const u64 bits = rowTargetBits(key.target, key.encoded, c, key.function(key.params, c, value));
            made->code[c][h] = static_cast<u16>(key.target == RowTarget::Bytes ? bits >> kTargetByteShifts[c]
                                                                               : bits >> (16 * c));
        }
    const std::lock_guard<std::mutex> hold(lock);
    // Another thread may have made the same meanwhile: either is right.
    if (kept.size() == kKept)
        kept.erase(kept.begin());
    kept.push_back(std::move(made));
    last = kept.back();
    return last;
}

namespace {

// Four run pixels' dx from the planes' origin and w at a time, where the columns convert to floats
// as exactly in lanes as one by one (a division in lanes rounds as one alone): `exact`.
struct SpacingLanes {
    SpacingLanes(const Interpolants& planes, s64 first_, const u8* columns_, f32 dy)
        : exact(first_ >= 0 && first_ + kRowPixels < kExactColumns), flatW(planes.flatW), columns(columns_),
          origin(_mm_set1_ps(planes.originX)), w0(_mm_set1_ps(planes.invW[0])),
          w1(_mm_set1_ps(planes.invW[1])), w2(_mm_set1_ps(planes.invW[2] * dy)), flat(_mm_set1_ps(planes.w)),
          base(_mm_set1_epi32(static_cast<s32>(first_))) {}
    // Pixels i .. i + 3.
    [[gnu::always_inline]] void at(u32 i, __m128& dx, __m128& w) const {
        __m128i at;
        if (columns != nullptr) {
            u32 four;
            std::memcpy(&four, columns + i, 4);
            at = _mm_unpacklo_epi16(
                _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<s32>(four)), _mm_setzero_si128()),
                _mm_setzero_si128());
        } else {
            at = _mm_add_epi32(_mm_set1_epi32(static_cast<s32>(i)), _mm_setr_epi32(0, 1, 2, 3));
        }
        dx = _mm_sub_ps(_mm_cvtepi32_ps(_mm_add_epi32(base, at)), origin);
        w = flatW ? flat : _mm_div_ps(_mm_set1_ps(1.0f), _mm_add_ps(_mm_add_ps(w0, _mm_mul_ps(w1, dx)), w2));
    }
    const bool exact, flatW;
    const u8* const columns;
    const __m128 origin, w0, w1, w2, flat;
    const __m128i base;
};

#if defined(__AVX2__)
// SpacingLanes over eight pixels, where it is exact.
struct SpacingEight {
    SpacingEight(const Interpolants& planes, s64 first_, const u8* columns_, f32 dy)
        : flatW(planes.flatW), columns(columns_), origin(_mm256_set1_ps(planes.originX)),
          w0(_mm256_set1_ps(planes.invW[0])), w1(_mm256_set1_ps(planes.invW[1])),
          w2(_mm256_set1_ps(planes.invW[2] * dy)), flat(_mm256_set1_ps(planes.w)),
          base(_mm256_set1_epi32(static_cast<s32>(first_))) {}
    // Pixels i .. i + 7 (the columns, when given, must hold eight from i).
    [[gnu::always_inline]] void at(u32 i, __m256& dx, __m256& w) const {
        __m256i at;
        if (columns != nullptr) {
            u64 eight;
            std::memcpy(&eight, columns + i, 8);
            at = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<s64>(eight)));
        } else {
            at = _mm256_add_epi32(_mm256_set1_epi32(static_cast<s32>(i)),
                                  _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        }
        dx = _mm256_sub_ps(_mm256_cvtepi32_ps(_mm256_add_epi32(base, at)), origin);
        w = flatW ? flat
                  : _mm256_div_ps(_mm256_set1_ps(1.0f),
                                  _mm256_add_ps(_mm256_add_ps(w0, _mm256_mul_ps(w1, dx)), w2));
    }
    const bool flatW;
    const u8* const columns;
    const __m256 origin, w0, w1, w2, flat;
    const __m256i base;
};
#endif

// Each run pixel's dx from the planes' origin and its w, from pixel `from` on, as evaluateRunInputs
// takes them: four at a time where SpacingLanes is exact.
[[gnu::always_inline]] inline void runSpacing(const Interpolants& planes, s64 first, const u8* columns,
                                              u32 count, f32 dy, f32* dxs, f32* ws, u32 from = 0) {
    u32 i = from;
    const SpacingLanes lanes(planes, first, columns, dy);
    if (lanes.exact)
        for (; i + 4 <= count; i += 4) {
            __m128 dx, w;
            lanes.at(i, dx, w);
            _mm_storeu_ps(dxs + i, dx);
            _mm_storeu_ps(ws + i, w);
        }
    for (; i < count; ++i) {
        dxs[i] = static_cast<f32>(first + (columns != nullptr ? columns[i] : i)) - planes.originX;
        ws[i] = planeW(planes, dxs[i], dy);
    }
}

// The inputs of the run's pixels from `first` on: `Registers` of them (0: `registers`), each
// (start + step dx + rowTerm) w as planeValue sums it.
// `columns`, when given, holds each pixel's column past `first`.
template <u32 Registers>
[[gnu::always_inline]] inline void
evaluateRunInputs(const Interpolants& planes, const f32 (*start)[4], const f32 (*step)[4],
                  const f32 (*rowTerm)[4], s64 first, const u8* columns, u32 count, f32 dy,
                  f32 (*inputs)[kRowInputs][4], u32 registers = Registers) {
    const u32 n = Registers != 0 ? Registers : registers;
    // Each channel's sum in its lane, in planeValue's order: the same bits as one channel alone.
    const auto value = [](__m128 starts, __m128 steps, __m128 rows, __m128 x, __m128 w) {
        return _mm_mul_ps(_mm_add_ps(_mm_add_ps(starts, _mm_mul_ps(steps, x)), rows), w);
    };
    u32 i = 0;
    const SpacingLanes spacing(planes, first, columns, dy);
    if (spacing.exact) {
        // SpacingLanes' dx and w of four pixels in lanes, each pixel's registers from its own
        // lane, a fixed count's terms held in registers: nothing goes through memory but the
        // inputs.
        __m128 starts[Registers != 0 ? Registers : 1], steps[Registers != 0 ? Registers : 1],
            rows[Registers != 0 ? Registers : 1];
        for (u32 r = 0; r < Registers; ++r) {
            starts[r] = _mm_load_ps(start[r]);
            steps[r] = _mm_load_ps(step[r]);
            rows[r] = _mm_load_ps(rowTerm[r]);
        }
#if defined(__AVX2__)
        {
            // Eight pixels' dx and w at a time, two registers of a pixel side by side in one
            // register of eight lanes (the inputs hold them so), an odd last one in four.
            const auto value8 = [](__m256 starts, __m256 steps, __m256 rows, __m256 x, __m256 w) {
                return _mm256_mul_ps(_mm256_add_ps(_mm256_add_ps(starts, _mm256_mul_ps(steps, x)), rows), w);
            };
            constexpr u32 kPairs = Registers / 2;
            __m256 starts2[kPairs != 0 ? kPairs : 1], steps2[kPairs != 0 ? kPairs : 1],
                rows2[kPairs != 0 ? kPairs : 1];
            for (u32 q = 0; q < kPairs; ++q) {
                starts2[q] = _mm256_loadu_ps(start[2 * q]);
                steps2[q] = _mm256_loadu_ps(step[2 * q]);
                rows2[q] = _mm256_loadu_ps(rowTerm[2 * q]);
            }
            const SpacingEight eight(planes, first, columns, dy);
            // Each pixel's dx and w reach its lanes as loads, not shuffles: the shuffles share the
            // sums' ports. The last one to seven pixels are a group whose lanes past the run are
            // formed but not kept (i + 8 never passes kRowPixels, nor the columns given).
            alignas(32) f32 xs[8], ws[8];
            for (; i < count; i += 8) {
                __m256 dx, w;
                eight.at(i, dx, w);
                _mm256_store_ps(xs, dx);
                _mm256_store_ps(ws, w);
                const u32 lanes = std::min(8u, count - i);
                const auto pixel = [&](u32 l) {
                    const __m256 x = _mm256_broadcast_ss(xs + l), wl = _mm256_broadcast_ss(ws + l);
                    f32(*const out)[4] = inputs[i + l];
                    if constexpr (Registers != 0) {
#pragma GCC unroll 6
                        for (u32 q = 0; q < kPairs; ++q)
                            _mm256_storeu_ps(out[2 * q], value8(starts2[q], steps2[q], rows2[q], x, wl));
                        if constexpr (Registers % 2 != 0)
                            _mm_storeu_ps(out[Registers - 1],
                                          value(starts[Registers - 1], steps[Registers - 1],
                                                rows[Registers - 1], _mm256_castps256_ps128(x),
                                                _mm256_castps256_ps128(wl)));
                    } else {
                        u32 r = 0;
                        for (; r + 2 <= n; r += 2)
                            _mm256_storeu_ps(out[r],
                                             value8(_mm256_loadu_ps(start[r]), _mm256_loadu_ps(step[r]),
                                                    _mm256_loadu_ps(rowTerm[r]), x, wl));
                        if (r < n)
                            _mm_storeu_ps(out[r], value(_mm_load_ps(start[r]), _mm_load_ps(step[r]),
                                                        _mm_load_ps(rowTerm[r]), _mm256_castps256_ps128(x),
                                                        _mm256_castps256_ps128(wl)));
                    }
                };
                // A whole group unrolled: no count or branch a pixel.
                if (lanes == 8) {
#pragma GCC unroll 8
                    for (u32 l = 0; l < 8; ++l)
                        pixel(l);
                } else {
                    for (u32 l = 0; l < lanes; ++l)
                        pixel(l);
                }
            }
            i = count;
        }
#endif
        for (; i + 4 <= count; i += 4) {
            __m128 dx, w;
            spacing.at(i, dx, w);
            const auto pixel = [&](auto lane) {
                constexpr int l = decltype(lane)::value;
                const __m128 x = _mm_shuffle_ps(dx, dx, _MM_SHUFFLE(l, l, l, l));
                const __m128 wl = _mm_shuffle_ps(w, w, _MM_SHUFFLE(l, l, l, l));
                if constexpr (Registers != 0)
                    for (u32 r = 0; r < Registers; ++r)
                        _mm_storeu_ps(inputs[i + l][r], value(starts[r], steps[r], rows[r], x, wl));
                else
                    for (u32 r = 0; r < n; ++r)
                        _mm_storeu_ps(inputs[i + l][r], value(_mm_load_ps(start[r]), _mm_load_ps(step[r]),
                                                              _mm_load_ps(rowTerm[r]), x, wl));
            };
            pixel(std::integral_constant<int, 0>{});
            pixel(std::integral_constant<int, 1>{});
            pixel(std::integral_constant<int, 2>{});
            pixel(std::integral_constant<int, 3>{});
        }
    }
    // The last pixels (or a run whose columns lanes would not convert exactly) one at a time, a
    // register's channels in lanes.
    f32 dxs[kRowPixels], ws[kRowPixels];
    runSpacing(planes, first, columns, count, dy, dxs, ws, i);
    for (; i < count; ++i) {
        const __m128 x = _mm_set1_ps(dxs[i]), w = _mm_set1_ps(ws[i]);
        for (u32 r = 0; r < n; ++r)
            _mm_storeu_ps(inputs[i][r],
                          value(_mm_load_ps(start[r]), _mm_load_ps(step[r]), _mm_load_ps(rowTerm[r]), x, w));
    }
}

// A register's planes turned into a row of each term: its channels' starts, steps and row terms
// (the third terms times dy), as evaluateRunInputs takes them.
[[gnu::always_inline]] inline void registerTerms(const Interpolants& planes, u32 r, __m128 dy, __m128& starts,
                                                 __m128& steps, __m128& rows) {
    const f32* terms = &planes.v[r][0][0];
    const __m128 l0 = _mm_loadu_ps(terms), l1 = _mm_loadu_ps(terms + 4), l2 = _mm_loadu_ps(terms + 8);
    starts = _mm_shuffle_ps(_mm_shuffle_ps(l0, l0, _MM_SHUFFLE(3, 0, 3, 0)),
                            _mm_shuffle_ps(l1, l2, _MM_SHUFFLE(1, 1, 2, 2)), _MM_SHUFFLE(2, 0, 1, 0));
    steps = _mm_shuffle_ps(_mm_shuffle_ps(l0, l1, _MM_SHUFFLE(0, 0, 1, 1)),
                           _mm_shuffle_ps(l1, l2, _MM_SHUFFLE(2, 2, 3, 3)), _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 thirds =
        _mm_shuffle_ps(_mm_shuffle_ps(l0, l1, _MM_SHUFFLE(1, 1, 2, 2)),
                       _mm_shuffle_ps(l2, l2, _MM_SHUFFLE(3, 0, 3, 0)), _MM_SHUFFLE(1, 0, 2, 0));
    rows = _mm_mul_ps(thirds, dy);
}

#if defined(__AVX2__)
// registerTerms of registers r and r + 1 side by side, r's in the low lanes.
[[gnu::always_inline]] inline void pairTerms(const Interpolants& planes, u32 r, __m256 dy, __m256& starts,
                                             __m256& steps, __m256& rows) {
    const f32* a = &planes.v[r][0][0];
    const f32* b = &planes.v[r + 1][0][0];
    const auto both = [&](u32 at) {
        return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(a + at)), _mm_loadu_ps(b + at), 1);
    };
    const __m256 l0 = both(0), l1 = both(4), l2 = both(8);
    starts = _mm256_shuffle_ps(_mm256_shuffle_ps(l0, l0, _MM_SHUFFLE(3, 0, 3, 0)),
                               _mm256_shuffle_ps(l1, l2, _MM_SHUFFLE(1, 1, 2, 2)), _MM_SHUFFLE(2, 0, 1, 0));
    steps = _mm256_shuffle_ps(_mm256_shuffle_ps(l0, l1, _MM_SHUFFLE(0, 0, 1, 1)),
                              _mm256_shuffle_ps(l1, l2, _MM_SHUFFLE(2, 2, 3, 3)), _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 thirds =
        _mm256_shuffle_ps(_mm256_shuffle_ps(l0, l1, _MM_SHUFFLE(1, 1, 2, 2)),
                          _mm256_shuffle_ps(l2, l2, _MM_SHUFFLE(3, 0, 3, 0)), _MM_SHUFFLE(1, 0, 2, 0));
    rows = _mm256_mul_ps(thirds, dy);
}

// evaluateRunInputs of a fixed count of registers (1 or more) where its columns convert exactly,
// the terms formed from the planes straight into registers and the first eight pixels' w begun
// before them: a short run waits on little but its first division.
template <u32 Registers>
[[gnu::always_inline]] inline void evaluateInputsFromPlanes(const Interpolants& planes, s64 first,
                                                            const u8* columns, u32 count, f32 dy,
                                                            f32 (*inputs)[kRowInputs][4]) {
    static_assert(Registers != 0);
    constexpr u32 kPairs = Registers / 2;
    const SpacingEight eight(planes, first, columns, dy);
    alignas(32) f32 xs[8], ws[8];
    const auto spacing = [&](u32 i) {
        __m256 dx, w;
        eight.at(i, dx, w);
        _mm256_store_ps(xs, dx);
        _mm256_store_ps(ws, w);
    };
    spacing(0);
    __m256 starts[kPairs != 0 ? kPairs : 1], steps[kPairs != 0 ? kPairs : 1], rows[kPairs != 0 ? kPairs : 1];
    const __m256 dyLanes = _mm256_set1_ps(dy);
    for (u32 q = 0; q < kPairs; ++q)
        pairTerms(planes, 2 * q, dyLanes, starts[q], steps[q], rows[q]);
    __m128 oddStarts = _mm_setzero_ps(), oddSteps = _mm_setzero_ps(), oddRows = _mm_setzero_ps();
    if constexpr (Registers % 2 != 0)
        registerTerms(planes, Registers - 1, _mm256_castps256_ps128(dyLanes), oddStarts, oddSteps, oddRows);
    for (u32 i = 0; i < count; i += 8) {
        if (i != 0)
            spacing(i);
        // As evaluateRunInputs' eight lanes: the same sums, a group past the run formed, not kept.
        const auto pixel = [&](u32 l) {
            const __m256 x = _mm256_broadcast_ss(xs + l), w = _mm256_broadcast_ss(ws + l);
            f32(*const out)[4] = inputs[i + l];
#pragma GCC unroll 6
            for (u32 q = 0; q < kPairs; ++q)
                _mm256_storeu_ps(
                    out[2 * q],
                    _mm256_mul_ps(
                        _mm256_add_ps(_mm256_add_ps(starts[q], _mm256_mul_ps(steps[q], x)), rows[q]), w));
            if constexpr (Registers % 2 != 0) {
                const __m128 x4 = _mm256_castps256_ps128(x), w4 = _mm256_castps256_ps128(w);
                _mm_storeu_ps(
                    out[Registers - 1],
                    _mm_mul_ps(_mm_add_ps(_mm_add_ps(oddStarts, _mm_mul_ps(oddSteps, x4)), oddRows), w4));
            }
        };
        const u32 lanes = std::min(8u, count - i);
        if (lanes == 8) {
#pragma GCC unroll 8
            for (u32 l = 0; l < 8; ++l)
                pixel(l);
        } else {
            for (u32 l = 0; l < lanes; ++l)
                pixel(l);
        }
    }
}
#endif

// The depth test and write, after the routine, of a run's pixels from `first` on at the depths the
// routine left, as shadeFrom takes them without stencil or alpha test: those that fail become
// kRowNothing. Answers the pixels that pass.
template <u32 Func>
[[gnu::always_inline]] inline u64 depthRunBy(u8* row, size_t bytes, bool write, u32 count, const f32* depths,
                                             RowResult* results) {
    u64 samples = 0;
    for (u32 i = 0; i < count; ++i) {
        if (results[i] == kRowNothing)
            continue;
        u8* at = row + i * bytes;
        u32 stored;
        std::memcpy(&stored, at, 4);
        const u32 incoming = depthBits(depths[i]);
        if (!compare(Func, incoming, stored >> 8)) {
            results[i] = kRowNothing;
            continue;
        }
        ++samples;
        if (write) {
            stored = (stored & 0xFFu) | incoming << 8;
            std::memcpy(at, &stored, 4);
        }
    }
    return samples;
}
// `run(std::integral_constant<u32, F>{})` for the depth function F whose code is `func`, always (8)
// for any other code: the function picked once a run.
template <class Run> [[gnu::always_inline]] inline auto byDepthFunc(u32 func, Run run) {
    switch (func) {
    case 1:
        return run(std::integral_constant<u32, 1>{});
    case 2:
        return run(std::integral_constant<u32, 2>{});
    case 3:
        return run(std::integral_constant<u32, 3>{});
    case 4:
        return run(std::integral_constant<u32, 4>{});
    case 5:
        return run(std::integral_constant<u32, 5>{});
    case 6:
        return run(std::integral_constant<u32, 6>{});
    case 7:
        return run(std::integral_constant<u32, 7>{});
    default:
        return run(std::integral_constant<u32, 8>{});
    }
}
u64 depthRun(const DrawSetup& setup, s32 py, s64 first, u32 count, const f32* depths, RowResult* results) {
    // The row's words from the run's first pixel, and the draw's states, held here: the writes may
    // alias them. Without a depth test every pixel passes.
    const LevelStorage& depth = setup.targets.depth->storage();
    u8* const row = depth.texel(static_cast<u32>(first), static_cast<u32>(py));
    const size_t bytes = depth.texelBytes;
    const bool write = setup.depthWrite;
    return byDepthFunc(setup.depthTest ? setup.state.state(RenderState::ZFunc) : 8, [&](auto func) {
        return depthRunBy<func()>(row, bytes, write, count, depths, results);
    });
}

// shadePixel's plane depth at column `px` of row `py` (`zRow` the row's term), in its order of
// terms, as a 24-bit code, and the depth word stored there.
[[gnu::always_inline]] inline u32 planeDepthAt(const Interpolants& planes, f32 zRow,
                                               const LevelStorage& depth, s32 py, s64 px, u32& stored) {
    std::memcpy(&stored, depth.texel(static_cast<u32>(px), static_cast<u32>(py)), 4);
    return depthBits(planes.z[0] + planes.z[1] * (static_cast<f32>(px) - planes.originX) + zRow);
}
// depthBits of four depths, lane by lane: the clamp in floats (exact), the scale and rounding in
// doubles as depthBits takes them.
[[gnu::always_inline]] inline __m128i depthBitsOfLanes(__m128 z) {
    const __m128 unit = _mm_and_ps(_mm_cmpgt_ps(z, _mm_setzero_ps()), _mm_min_ps(z, _mm_set1_ps(1.0f)));
    const __m128d scale = _mm_set1_pd(16777215.0), half = _mm_set1_pd(0.5);
    const __m128d low = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(unit), scale), half);
    const __m128d high = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(unit, unit)), scale), half);
    return _mm_unpacklo_epi64(_mm_cvttpd_epi32(low), _mm_cvttpd_epi32(high));
}
// compare(Func, incoming, stored) in each lane (24-bit codes: the signed compares order them).
template <u32 Func> [[gnu::always_inline]] inline __m128i compareLanes(__m128i incoming, __m128i stored) {
    const __m128i all = _mm_set1_epi32(-1);
    switch (Func) {
    case 2:
        return _mm_cmplt_epi32(incoming, stored);
    case 3:
        return _mm_cmpeq_epi32(incoming, stored);
    case 4:
        return _mm_xor_si128(_mm_cmpgt_epi32(incoming, stored), all);
    case 5:
        return _mm_cmpgt_epi32(incoming, stored);
    case 6:
        return _mm_xor_si128(_mm_cmpeq_epi32(incoming, stored), all);
    case 7:
        return _mm_xor_si128(_mm_cmplt_epi32(incoming, stored), all);
    default:
        return all;
    }
}

#if defined(__AVX2__)
// depthBitsOfLanes of eight depths, in floats. The clamped depth u times 2^24 is exact, and so are
// its whole part and the rest past it. The code, floor(u (2^24 - 1) + 1/2), is that whole part, less
// one where rest + 1/2 < u, more one where rest - 1/2 >= u: for u of 2^-25 and above both sums are
// exact, below it the code is 0 either way. The doubles' sum rounds to no other floor: u (2^24 - 1)
// + 1/2 is a multiple of u's last bit, which no integer comes nearer than the sum's rounding.
[[gnu::always_inline]] inline __m256i depthBitsOfEight(__m256 z) {
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 unit = _mm256_and_ps(_mm256_cmp_ps(z, _mm256_setzero_ps(), _CMP_GT_OQ),
                                      _mm256_min_ps(z, _mm256_set1_ps(1.0f)));
    const __m256 scaled = _mm256_mul_ps(unit, _mm256_set1_ps(16777216.0f));
    const __m256i whole = _mm256_cvttps_epi32(scaled);
    const __m256 rest = _mm256_sub_ps(scaled, _mm256_cvtepi32_ps(whole));
    const __m256i down = _mm256_castps_si256(_mm256_cmp_ps(_mm256_add_ps(rest, half), unit, _CMP_LT_OQ));
    const __m256i up = _mm256_castps_si256(_mm256_cmp_ps(_mm256_sub_ps(rest, half), unit, _CMP_GE_OQ));
    return _mm256_sub_epi32(_mm256_add_epi32(whole, down), up);
}
// compareLanes over eight lanes.
template <u32 Func> [[gnu::always_inline]] inline __m256i compareEight(__m256i incoming, __m256i stored) {
    const __m256i all = _mm256_set1_epi32(-1);
    switch (Func) {
    case 2:
        return _mm256_cmpgt_epi32(stored, incoming);
    case 3:
        return _mm256_cmpeq_epi32(incoming, stored);
    case 4:
        return _mm256_xor_si256(_mm256_cmpgt_epi32(incoming, stored), all);
    case 5:
        return _mm256_cmpgt_epi32(incoming, stored);
    case 6:
        return _mm256_xor_si256(_mm256_cmpeq_epi32(incoming, stored), all);
    case 7:
        return _mm256_xor_si256(_mm256_cmpgt_epi32(stored, incoming), all);
    default:
        return all;
    }
}
// For each mask of eight lanes, the lanes it sets in order, a byte each from the low one up (0 past
// them): where a group's passing pixels go, packed.
struct LaneOrders {
    u64 of[256] = {};
    constexpr LaneOrders() {
        for (u32 mask = 0; mask < 256; ++mask) {
            u32 n = 0;
            for (u32 lane = 0; lane < 8; ++lane)
                if ((mask >> lane) & 1)
                    of[mask] |= static_cast<u64>(lane) << (8 * n++);
        }
    }
};
constexpr LaneOrders kLaneOrders;
static_assert(kRowPixels % 8 == 0);
// The words of the lanes `mask` sets, packed to `words`, and their columns (`from` + lane) to
// `passed`; answers how many. Writes eight of each: both must have room for them.
[[gnu::always_inline]] inline u32 packLanes(u32 mask, u32 from, __m256i lanes, u8* passed, u32* words) {
    const u64 order = kLaneOrders.of[mask];
    const __m256i picked =
        _mm256_permutevar8x32_epi32(lanes, _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<s64>(order))));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(words), picked);
    const u64 columns = order + from * 0x0101010101010101ull;
    std::memcpy(passed, &columns, 8);
    return static_cast<u32>(std::popcount(mask));
}
#endif

// shadePixel's plane depth of a run's pixels from `first` on, in its order of terms, tested before
// the routine runs: the pixels that pass go to `passed` and the words they leave to `words`;
// answers how many. The test is picked once a run; four pixels (eight under AVX2) are tested at
// once where their columns convert to floats as exactly in lanes as one by one.
template <u32 Func>
[[gnu::always_inline]] inline u32 depthTestedBy(const Interpolants& planes, f32 zRow,
                                                const LevelStorage& depth, s32 py, s64 first, u32 count,
                                                u8* passed, u32* words) {
    u32 shaded = 0;
    u32 i = 0;
#if defined(__AVX2__)
    if (depth.texelBytes == 4 && first >= 0 && first + count < kExactColumns) {
        const u8* at = depth.texel(static_cast<u32>(first), static_cast<u32>(py));
        const __m256 z0 = _mm256_set1_ps(planes.z[0]), z1 = _mm256_set1_ps(planes.z[1]);
        const __m256 origin = _mm256_set1_ps(planes.originX), row = _mm256_set1_ps(zRow);
        const __m256i steps = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), low = _mm256_set1_epi32(0xFF);
        // The last one to seven pixels as a group whose lanes past the run are neither read nor
        // kept. `shaded` never passes `i`, and i + 8 never passes kRowPixels: the packed eight fit.
        for (; i < count; i += 8) {
            const __m256i columns = _mm256_add_epi32(_mm256_set1_epi32(static_cast<s32>(first + i)), steps);
            const __m256 dx = _mm256_sub_ps(_mm256_cvtepi32_ps(columns), origin);
            const __m256i incoming =
                depthBitsOfEight(_mm256_add_ps(_mm256_add_ps(z0, _mm256_mul_ps(z1, dx)), row));
            const u32 tail = count - i;
            const __m256i stored =
                tail >= 8 ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 4 * i))
                          : _mm256_maskload_epi32(
                                reinterpret_cast<const int*>(at + 4 * i),
                                _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<s32>(tail)), steps));
            u32 mask = static_cast<u32>(_mm256_movemask_ps(
                _mm256_castsi256_ps(compareEight<Func>(incoming, _mm256_srli_epi32(stored, 8)))));
            if (tail < 8)
                mask &= (1u << tail) - 1;
            if (mask == 0)
                continue;
            const __m256i left =
                _mm256_or_si256(_mm256_and_si256(stored, low), _mm256_slli_epi32(incoming, 8));
            shaded += packLanes(mask, i, left, passed + shaded, words + shaded);
        }
    }
#else
    if (depth.texelBytes == 4 && first >= 0 && first + count < kExactColumns) {
        const u8* at = depth.texel(static_cast<u32>(first), static_cast<u32>(py));
        const __m128 z0 = _mm_set1_ps(planes.z[0]), z1 = _mm_set1_ps(planes.z[1]);
        const __m128 origin = _mm_set1_ps(planes.originX), row = _mm_set1_ps(zRow);
        const __m128i steps = _mm_setr_epi32(0, 1, 2, 3), low = _mm_set1_epi32(0xFF);
        for (; i + 4 <= count; i += 4) {
            const __m128i columns = _mm_add_epi32(_mm_set1_epi32(static_cast<s32>(first + i)), steps);
            const __m128 dx = _mm_sub_ps(_mm_cvtepi32_ps(columns), origin);
            const __m128i incoming = depthBitsOfLanes(_mm_add_ps(_mm_add_ps(z0, _mm_mul_ps(z1, dx)), row));
            const __m128i stored = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 4 * i));
            const u32 mask = static_cast<u32>(
                _mm_movemask_ps(_mm_castsi128_ps(compareLanes<Func>(incoming, _mm_srli_epi32(stored, 8)))));
            if (mask == 0)
                continue;
            const __m128i left = _mm_or_si128(_mm_and_si128(stored, low), _mm_slli_epi32(incoming, 8));
            if (mask == 0xF) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(words + shaded), left);
                const u32 indices = (i | (i + 1) << 8 | (i + 2) << 16 | (i + 3) << 24);
                std::memcpy(passed + shaded, &indices, 4);
                shaded += 4;
                continue;
            }
            alignas(16) u32 lanes[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(lanes), left);
            for (u32 l = 0; l < 4; ++l) {
                passed[shaded] = static_cast<u8>(i + l);
                words[shaded] = lanes[l];
                shaded += (mask >> l) & 1;
            }
        }
        if (i < count) {
            // The last one to three pixels as a group whose lanes past the run are dropped: their
            // words are read no further than the run's.
            const u32 tail = count - i;
            alignas(16) u32 storedLanes[4] = {};
            std::memcpy(storedLanes, at + 4 * i, 4 * tail);
            const __m128i columns = _mm_add_epi32(_mm_set1_epi32(static_cast<s32>(first + i)), steps);
            const __m128 dx = _mm_sub_ps(_mm_cvtepi32_ps(columns), origin);
            const __m128i incoming = depthBitsOfLanes(_mm_add_ps(_mm_add_ps(z0, _mm_mul_ps(z1, dx)), row));
            const __m128i stored = _mm_load_si128(reinterpret_cast<const __m128i*>(storedLanes));
            const u32 mask = static_cast<u32>(_mm_movemask_ps(
                                 _mm_castsi128_ps(compareLanes<Func>(incoming, _mm_srli_epi32(stored, 8))))) &
                             ((1u << tail) - 1);
            if (mask != 0) {
                alignas(16) u32 lanes[4];
                _mm_store_si128(reinterpret_cast<__m128i*>(lanes),
                                _mm_or_si128(_mm_and_si128(stored, low), _mm_slli_epi32(incoming, 8)));
                for (u32 l = 0; l < tail; ++l) {
                    passed[shaded] = static_cast<u8>(i + l);
                    words[shaded] = lanes[l];
                    shaded += (mask >> l) & 1;
                }
            }
            i = count;
        }
    }
#endif
    for (; i < count; ++i) {
        u32 stored;
        const u32 incoming = planeDepthAt(planes, zRow, depth, py, first + i, stored);
        if (!compare(Func, incoming, stored >> 8))
            continue;
        passed[shaded] = static_cast<u8>(i);
        words[shaded] = (stored & 0xFFu) | incoming << 8;
        ++shaded;
    }
    return shaded;
}
u32 depthTested(const Interpolants& planes, f32 zRow, u32 func, const LevelStorage& depth, s32 py, s64 first,
                u32 count, u8* passed, u32* words) {
    return byDepthFunc(func, [&](auto f) -> u32 {
        if constexpr (f() == 1)
            return 0; // never passes
        else
            return depthTestedBy<f()>(planes, zRow, depth, py, first, count, passed, words);
    });
}

} // namespace

void rowRunInputs(const Interpolants& planes, u32 registers, s32 py, s64 first, const u8* columns, u32 count,
                  f32 (*inputs)[kRowInputs][4]) {
    const f32 dy = static_cast<f32>(py) - planes.originY;
    // A fixed count of registers takes its terms from the planes where the columns convert exactly;
    // other runs form them first, each register's three terms of four channels turned into a row
    // of each.
    const auto evaluate = [&](auto fixed) {
        constexpr u32 kRegisters = decltype(fixed)::value;
#if defined(__AVX2__)
        if (kRegisters != 0 && first >= 0 && first + kRowPixels < kExactColumns) {
            evaluateInputsFromPlanes<kRegisters != 0 ? kRegisters : 1>(planes, first, columns, count, dy,
                                                                       inputs);
            return;
        }
#endif
        alignas(16) f32 start[kRowInputs][4], step[kRowInputs][4], rowTerm[kRowInputs][4];
        const __m128 rowY = _mm_set1_ps(dy);
        for (u32 r = 0; r < registers; ++r) {
            __m128 starts, steps, rows;
            registerTerms(planes, r, rowY, starts, steps, rows);
            _mm_store_ps(start[r], starts);
            _mm_store_ps(step[r], steps);
            _mm_store_ps(rowTerm[r], rows);
        }
        evaluateRunInputs<kRegisters>(planes, start, step, rowTerm, first, columns, count, dy, inputs,
                                      registers);
    };
    switch (registers) {
    case 0:
        break;
    case 1:
        evaluate(std::integral_constant<u32, 1>{});
        break;
    case 2:
        evaluate(std::integral_constant<u32, 2>{});
        break;
    case 3:
        evaluate(std::integral_constant<u32, 3>{});
        break;
    case 5:
        evaluate(std::integral_constant<u32, 5>{});
        break;
    case 6:
        evaluate(std::integral_constant<u32, 6>{});
        break;
    default:
        evaluate(std::integral_constant<u32, 0>{});
        break;
    }
}

void rowDepthCodes(const f32* depths, u32 count, u32* codes) {
    for (u32 i = 0; i + 8 <= count; i += 8) {
#if defined(__AVX2__)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(codes + i),
                            depthBitsOfEight(_mm256_loadu_ps(depths + i)));
#else
        _mm_storeu_si128(reinterpret_cast<__m128i*>(codes + i), depthBitsOfLanes(_mm_loadu_ps(depths + i)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(codes + i + 4),
                         depthBitsOfLanes(_mm_loadu_ps(depths + i + 4)));
#endif
    }
}

namespace {

// compare(func, incoming, stored) in each lane, the function chosen by a switch (codes outside 1-8
// always pass, as compare's default).
[[gnu::always_inline]] inline __m128i compareLanesOf(u32 func, __m128i incoming, __m128i stored) {
    return byDepthFunc(func, [&](auto f) {
        if constexpr (f() == 1)
            return _mm_setzero_si128();
        else
            return compareLanes<f()>(incoming, stored);
    });
}
// stencilOp(op, value, ref) in each lane (values of 0-255).
[[gnu::always_inline]] inline __m128i stencilOpLanes(u32 op, __m128i value, u32 ref) {
    const __m128i one = _mm_set1_epi32(1), low = _mm_set1_epi32(0xFF);
    switch (op) {
    case 2:
        return _mm_setzero_si128();
    case 3:
        return _mm_set1_epi32(static_cast<s32>(ref & 0xFF));
    case 4:
        return _mm_min_epi16(_mm_add_epi32(value, one), low);
    case 5:
        return _mm_subs_epu16(value, one);
    case 6:
        return _mm_xor_si128(value, low);
    case 7:
        return _mm_and_si128(_mm_add_epi32(value, one), low);
    case 8:
        return _mm_and_si128(_mm_sub_epi32(value, one), low);
    default:
        return value;
    }
}

#if defined(__AVX2__)
// compareLanesOf and stencilOpLanes over eight lanes.
[[gnu::always_inline]] inline __m256i compareEightOf(u32 func, __m256i incoming, __m256i stored) {
    return byDepthFunc(func, [&](auto f) {
        if constexpr (f() == 1)
            return _mm256_setzero_si256();
        else
            return compareEight<f()>(incoming, stored);
    });
}
[[gnu::always_inline]] inline __m256i stencilOpEight(u32 op, __m256i value, u32 ref) {
    const __m256i one = _mm256_set1_epi32(1), low = _mm256_set1_epi32(0xFF);
    switch (op) {
    case 2:
        return _mm256_setzero_si256();
    case 3:
        return _mm256_set1_epi32(static_cast<s32>(ref & 0xFF));
    case 4:
        return _mm256_min_epi16(_mm256_add_epi32(value, one), low);
    case 5:
        return _mm256_subs_epu16(value, one);
    case 6:
        return _mm256_xor_si256(value, low);
    case 7:
        return _mm256_and_si256(_mm256_add_epi32(value, one), low);
    case 8:
        return _mm256_and_si256(_mm256_sub_epi32(value, one), low);
    default:
        return value;
    }
}
// Each bit of a byte as a byte of 0 or 1, the low bit the low byte: bools of eight lanes.
struct BitBytes {
    u64 of[256] = {};
    constexpr BitBytes() {
        for (u32 bits = 0; bits < 256; ++bits)
            for (u32 b = 0; b < 8; ++b)
                of[bits] |= static_cast<u64>((bits >> b) & 1) << (8 * b);
    }
};
constexpr BitBytes kBitBytes;
#endif

} // namespace

namespace {

// The table's step and rise of steps `i0` .. `i2` in lanes 0-2 (lane 3 repeats i2), each pair read
// whole: three loads, where a gather of each would take four apiece.
[[gnu::always_inline]] inline void encodePairsOfThree(const f32* steps, s32 i0, s32 i1, s32 i2, __m128& start,
                                                      __m128& rise) {
    const __m128 low =
        _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(steps + 2 * i0)),
                     reinterpret_cast<const __m64*>(steps + 2 * i1));
    const __m128 high = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(steps + 2 * i2));
    start = _mm_shuffle_ps(low, high, _MM_SHUFFLE(0, 0, 2, 0));
    rise = _mm_shuffle_ps(low, high, _MM_SHUFFLE(1, 1, 3, 1));
}

// srgbEncode of the first three lanes (red, green, blue), the fourth as it is: the line near 0,
// 0 for what is not above 0 (not-a-number too), 1 from 1 up, else the table's step and its rise
// interpolated in srgbEncode's order of operations.
[[gnu::always_inline]] inline __m128 srgbEncodeLanes(__m128 v) {
#if defined(__AVX2__)
    const f32* steps = &srgbEncodeSteps()[0][0];
    const __m128 zero = _mm_setzero_ps();
    const __m128 positive = _mm_cmpgt_ps(v, zero);
    const __m128 line = _mm_and_ps(positive, _mm_cmple_ps(v, _mm_set1_ps(SrgbEncodeBytes::kLinearEnd)));
    const __m128 top = _mm_cmpge_ps(v, _mm_set1_ps(1.0f));
    const __m128 table = _mm_andnot_ps(_mm_or_ps(line, top), positive);
    __m128 encoded =
        _mm_or_ps(_mm_and_ps(line, _mm_mul_ps(v, _mm_set1_ps(12.92f))), _mm_and_ps(top, _mm_set1_ps(1.0f)));
    // Colours of none but 0, 1 and the line (saturated ones) read no table.
    if ((_mm_movemask_ps(table) & 0x7) != 0) {
        const __m128 at = _mm_mul_ps(v, _mm_set1_ps(static_cast<f32>(SrgbEncodeBytes::kSteps)));
        // Lanes off the table read step 0: their value is not kept.
        const __m128i step = _mm_and_si128(_mm_cvttps_epi32(at), _mm_castps_si128(table));
        const __m128 f = _mm_sub_ps(at, _mm_cvtepi32_ps(step));
        // The alpha lane's pair is not kept: lane 3 repeats blue's.
        __m128 start, rise;
        encodePairsOfThree(steps, _mm_cvtsi128_si32(step), _mm_extract_epi32(step, 1),
                           _mm_extract_epi32(step, 2), start, rise);
        const __m128 looked = _mm_add_ps(start, _mm_mul_ps(rise, f));
        encoded = _mm_or_ps(encoded, _mm_and_ps(table, looked));
    }
    return _mm_blend_ps(encoded, v, 0x8);
#else
    alignas(16) f32 c[4];
    _mm_store_ps(c, v);
    return _mm_setr_ps(srgbEncode(c[0]), srgbEncode(c[1]), srgbEncode(c[2]), c[3]);
#endif
}

#if defined(__AVX2__)
// srgbEncodeLanes of two colours, one in each half of the lanes; `steps` srgbEncodeSteps'.
[[gnu::always_inline]] inline __m256 srgbEncodeEight(const f32* steps, __m256 v) {
    const __m256 zero = _mm256_setzero_ps();
    const __m256 positive = _mm256_cmp_ps(v, zero, _CMP_GT_OQ);
    const __m256 line =
        _mm256_and_ps(positive, _mm256_cmp_ps(v, _mm256_set1_ps(SrgbEncodeBytes::kLinearEnd), _CMP_LE_OQ));
    const __m256 top = _mm256_cmp_ps(v, _mm256_set1_ps(1.0f), _CMP_GE_OQ);
    const __m256 table = _mm256_andnot_ps(_mm256_or_ps(line, top), positive);
    __m256 encoded = _mm256_or_ps(_mm256_and_ps(line, _mm256_mul_ps(v, _mm256_set1_ps(12.92f))),
                                  _mm256_and_ps(top, _mm256_set1_ps(1.0f)));
    if ((_mm256_movemask_ps(table) & 0x77) != 0) {
        const __m256 at = _mm256_mul_ps(v, _mm256_set1_ps(static_cast<f32>(SrgbEncodeBytes::kSteps)));
        const __m256i step = _mm256_and_si256(_mm256_cvttps_epi32(at), _mm256_castps_si256(table));
        const __m256 f = _mm256_sub_ps(at, _mm256_cvtepi32_ps(step));
        // Each colour's three pairs as encodePairsOfThree reads them; the alpha lanes' are not kept.
        alignas(32) s32 index[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(index), step);
        __m128 startLow, riseLow, startHigh, riseHigh;
        encodePairsOfThree(steps, index[0], index[1], index[2], startLow, riseLow);
        encodePairsOfThree(steps, index[4], index[5], index[6], startHigh, riseHigh);
        const __m256 looked = _mm256_add_ps(_mm256_setr_m128(startLow, startHigh),
                                            _mm256_mul_ps(_mm256_setr_m128(riseLow, riseHigh), f));
        encoded = _mm256_or_ps(encoded, _mm256_and_ps(table, looked));
    }
    return _mm256_blend_ps(encoded, v, 0x88);
}
#endif

} // namespace

void rowSrgbEncodes(const f32 (*colours)[4], u32 count, f32 (*out)[4]) {
    u32 k = 0;
#if defined(__AVX2__)
    // Two at a time as blendRun encodes them, an odd last one in four lanes.
    const f32* steps = &srgbEncodeSteps()[0][0];
    for (; k + 2 <= count; k += 2)
        _mm256_storeu_ps(out[k], srgbEncodeEight(steps, _mm256_loadu_ps(colours[k])));
#endif
    for (; k < count; ++k)
        _mm_storeu_ps(out[k], srgbEncodeLanes(_mm_loadu_ps(colours[k])));
}

namespace {

// writeTexel's word for a colour of an 8-bit target (alpha, red, green, blue from the high byte
// down): unormByte of each channel, in lanes. Its sum in floats, truncated, as unormByte's; 1 and
// above give 255. At or below 0 the sum truncates to 0 or less, and not-a-number (or a value past
// the integers) to the integers' least: the packs saturate them to 0.
[[gnu::always_inline]] inline u32 unormWordOf(__m128 v) {
    const __m128i scaled =
        _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(v, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
    const __m128i full = _mm_castps_si128(_mm_cmpge_ps(v, _mm_set1_ps(1.0f)));
    const __m128i codes =
        _mm_or_si128(_mm_andnot_si128(full, scaled), _mm_and_si128(full, _mm_set1_epi32(255)));
    // Blue, green, red, alpha from the low byte up.
    const __m128i ordered = _mm_shuffle_epi32(codes, _MM_SHUFFLE(3, 0, 1, 2));
    const __m128i halves = _mm_packs_epi32(ordered, ordered);
    return static_cast<u32>(_mm_cvtsi128_si32(_mm_packus_epi16(halves, halves)));
}
[[gnu::always_inline]] inline u32 unormWord(const f32 colour[4]) {
    return unormWordOf(_mm_loadu_ps(colour));
}

#if defined(__AVX2__)
// halfWordsOfLanes over two colours, its steps lane for lane.
[[gnu::always_inline]] inline WideWords halfWordsOfEight(WideLanes v) {
    return halfWordsIn<WideWords, WideInts>(v);
}
#endif
#if defined(__AVX2__)
// unormWordOf of four colours, two to a register (the first in the low lanes): their words.
[[gnu::always_inline]] inline __m128i unormWordsOfEights(__m256 first, __m256 second) {
    const auto codesOf = [](__m256 v) {
        const __m256i scaled = _mm256_cvttps_epi32(
            _mm256_add_ps(_mm256_mul_ps(v, _mm256_set1_ps(255.0f)), _mm256_set1_ps(0.5f)));
        const __m256i full = _mm256_castps_si256(_mm256_cmp_ps(v, _mm256_set1_ps(1.0f), _CMP_GE_OQ));
        const __m256i codes = _mm256_or_si256(_mm256_andnot_si256(full, scaled),
                                              _mm256_and_si256(full, _mm256_set1_epi32(255)));
        return _mm256_shuffle_epi32(codes, _MM_SHUFFLE(3, 0, 1, 2));
    };
    // The packs take each half of the lanes alone: words of colours 0, 2 and 1, 3.
    const __m256i halves = _mm256_packs_epi32(codesOf(first), codesOf(second));
    const __m256i bytes = _mm256_packus_epi16(halves, halves);
    const __m256i words = _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 0, 4, 1, 5));
    return _mm256_castsi256_si128(words);
}
#endif
// unormWord of four colours, each step taken on two of them at once where eight lanes are at hand.
[[gnu::always_inline]] inline void unormWordsOfFour(const f32 (*colours)[4], u8* out) {
#if defined(__AVX2__)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     unormWordsOfEights(_mm256_loadu_ps(colours[0]), _mm256_loadu_ps(colours[2])));
#else
    const u32 words[4] = {unormWord(colours[0]), unormWord(colours[1]), unormWord(colours[2]),
                          unormWord(colours[3])};
    std::memcpy(out, words, 16);
#endif
}
// halvesOfLanes of four colours: the half-float texels of four pixels, in one step a pair of them
// where eight lanes are at hand.
[[gnu::always_inline]] inline void halfTexelsOfFour(const f32 (*colours)[4], u8* out) {
#if defined(__F16C__)
    // The processor's conversion rounds to nearest even as halfOfFloat does, infinities and
    // denormals alike; only a no-number differs (halfOfFloat makes each one 0x7E00).
    const __m256 first = _mm256_loadu_ps(colours[0]), second = _mm256_loadu_ps(colours[2]);
    if (_mm256_movemask_ps(_mm256_cmp_ps(first, second, _CMP_UNORD_Q)) == 0) {
        constexpr int kNearest = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_cvtps_ph(first, kNearest));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm256_cvtps_ph(second, kNearest));
        return;
    }
#endif
#if defined(__AVX2__)
    WideLanes a, b;
    std::memcpy(&a, colours, sizeof a);
    std::memcpy(&b, colours + 2, sizeof b);
    // As packedHalves: into the signed range, packed, back. The packs take each half of the
    // lanes alone: texels 0, 2, 1, 3.
    const __m256i packed = _mm256_packs_epi32(std::bit_cast<__m256i>(halfWordsOfEight(a) - 0x8000u),
                                              std::bit_cast<__m256i>(halfWordsOfEight(b) - 0x8000u));
    const __m256i texels = _mm256_xor_si256(packed, _mm256_set1_epi16(static_cast<short>(0x8000)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_permute4x64_epi64(texels, _MM_SHUFFLE(3, 1, 2, 0)));
#else
    TexelLanes lanes[4];
    std::memcpy(lanes, colours, sizeof lanes);
    u64 pair[4];
    halvesOfLanePair(lanes[0], lanes[1], pair);
    halvesOfLanePair(lanes[2], lanes[3], pair + 2);
    std::memcpy(out, pair, 32);
#endif
}

// Where a run's entries lie: entry k at column k past the run's first, or at `at[k]` where the
// run was shaded in part.
struct RunColumns {
    const u8* at = nullptr;
    [[gnu::always_inline]] u32 of(u32 k) const { return at != nullptr ? at[k] : k; }
    // Whether entries k .. k + 3 lie at columns i .. i + 3 (i: entry k's column).
    [[gnu::always_inline]] bool fourFrom(u32 k, u32 i) const {
        if (at == nullptr)
            return true;
        u32 four;
        std::memcpy(&four, at + k, 4);
        return four == i * 0x01010101u + 0x03020100u;
    }
    // Whether entry k + 1 lies at the column right of entry k's.
    [[gnu::always_inline]] bool nextTo(u32 k) const { return at == nullptr || at[k + 1] == at[k] + 1; }
};

// Whether none of four neighbours' results is kRowNothing (0): no zero byte in their word.
[[gnu::always_inline]] inline bool fourDrew(const RowResult* results) {
    static_assert(kRowNothing == 0);
    u32 four;
    std::memcpy(&four, results, 4);
    return ((four - 0x01010101u) & ~four & 0x80808080u) == 0;
}

} // namespace

void rowHalfTexels(const f32 (*colours)[4], u32 count, u64* texels) {
    for (u32 k = 0; k + 4 <= count; k += 4)
        halfTexelsOfFour(colours + k, reinterpret_cast<u8*>(texels + k));
}
void rowUnormWords(const f32 (*colours)[4], u32 count, u32* words) {
    for (u32 k = 0; k + 4 <= count; k += 4)
        unormWordsOfFour(colours + k, reinterpret_cast<u8*>(words + k));
}

u64 shadeRun(const DrawSetup& setup, const Interpolants& planes, s32 py, s64 left, s64 right, bool ccw) {
    if (right < left)
        return 0;
    if ((setup.rowStencil || setup.rowDepthTest) && left >= 0) {
        // The row below is most often the next the rasteriser tests, over about these columns.
        const LevelStorage& depth = setup.targets.depth->storage();
        if (static_cast<u32>(py) + 1 < depth.height && static_cast<u64>(right) < depth.width) {
            const u8* from = depth.texel(static_cast<u32>(left), static_cast<u32>(py) + 1);
            const u8* to = depth.texel(static_cast<u32>(right), static_cast<u32>(py) + 1);
            for (const u8* at = from; at <= to; at += 64)
                _mm_prefetch(reinterpret_cast<const char*>(at), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(to), _MM_HINT_T0);
        }
    }
    // A depth-tested run of one group is tested before anything else is set up: most runs of a
    // draw behind others fail whole. `early`: the pixels that passed, or kRowPixels + 1 where the
    // runs are tested below.
    const u32 func = setup.state.state(RenderState::ZFunc);
    u8 passed[kRowPixels];
    u32 storedWords[kRowPixels];
    constexpr u32 kNotYet = kRowPixels + 1;
    u32 early = kNotYet;
    if (setup.rowDepthTest && !setup.rowStencil && right - left < static_cast<s64>(kRowPixels)) {
        const f32 zRow = planes.z[2] * (static_cast<f32>(py) - planes.originY);
        early = depthTested(planes, zRow, func, setup.targets.depth->storage(), py, left,
                            static_cast<u32>(right - left + 1), passed, storedWords);
        if (early == 0)
            return 0;
    }
    f32 inputs[kRowPixels][kRowInputs][4];
    f32 colours[kRowPixels][4];
    RowResult results[kRowPixels];
    thread_local RowPowers powers;
    const bool bytes = setup.rowTarget == RowTarget::Bytes;
    const bool halves = setup.rowTarget == RowTarget::Halves;
    u64 texels[kRowPixels];
    f32 depths[kRowPixels];
    RowShading row(&setup.pixelContext, setup.rowSamplers, setup.varyings, inputs, colours, results, &powers,
                   setup.rowTarget, texels, setup.depthRun || setup.rowRoutineDepth ? depths : nullptr,
                   &planes, py);
    // A depth run may have no colour target; it writes none.
    const MemorySurface* target = setup.targets.colour[0];
    const u32 width = target != nullptr ? target->width() : 0;
    // The target's row, null when the row lies below it.
    u8* targetRow = target != nullptr && static_cast<u32>(py) < target->height()
                        ? setup.targets.colour[0]->storage().texel(0, static_cast<u32>(py))
                        : nullptr;
    const SrgbEncodeBytes& encode = srgbEncodeBytes();
    const u32 floatBytes = setup.rowFloatBytes;
    const f32 fy = static_cast<f32>(py);
    // Registers past those the routine reads are left unevaluated.
    const u32 varyings = setup.rowInputs;
    // A tested run: the pixels the routine shades, by column past the run's first, and the depth
    // word each leaves when the routine draws it (and the alpha test takes it); the results of those
    // the routine shades, put back by column. Under a stencil a pixel may leave its word but no
    // colour: the stencil or depth failed with an op that changes the stencil.
    const bool tested = setup.rowTested();
    const bool stencil = setup.rowStencil;
    bool drawsColour[kRowPixels];
    static_assert(sizeof(bool) == 1); // four of them move as one word
    RowResult shadedResults[kRowPixels];
    f32 shadedColours[kRowPixels][4];
    u64 shadedTexels[kRowPixels];
    // An alpha-tested run compares colours: the routine hands over none as texels.
    f32 testAlphas[kRowPixels];
    if (setup.rowAlphaTest) {
        row.target = RowTarget::Other;
        row.testAlphas = testAlphas;
    }
    const u32 face = ccw ? 1 : 0;
    const u32 stencilFunc = setup.stencilFunc[face];
    const u32* stencilOps = setup.stencilOps[face];
    const u32 stencilRef = setup.stencilRef, stencilMask = setup.stencilMask;
    const u32 stencilWrites = setup.stencilWriteMask;
    u64 samples = 0;
    for (s64 first = left; first <= right; first += kRowPixels) {
        const u32 count = static_cast<u32>(std::min<s64>(kRowPixels, right - first + 1));
        row.first = first;
        row.neighbourPixel = -1;
        row.columns = nullptr;
        row.results = results;
        row.colours = colours;
        row.texels = texels;
        u32 shaded = count;
        if (stencil) {
            // shadeFrom's stencil and depth tests, before the routine runs: a pixel whose ops leave
            // its stencil as it was changes nothing whatever the routine does.
            const LevelStorage& depth = setup.targets.depth->storage();
            const f32 zRow = planes.z[2] * (fy - planes.originY);
            shaded = 0;
            u32 i = 0;
            if (depth.texelBytes == 4 && first >= 0 && first + count < kExactColumns) {
                // Four at a time, each lane the tests and ops below.
                const u8* at = depth.texel(static_cast<u32>(first), static_cast<u32>(py));
                const __m128 z0 = _mm_set1_ps(planes.z[0]), z1 = _mm_set1_ps(planes.z[1]);
                const __m128 origin = _mm_set1_ps(planes.originX), rowZ = _mm_set1_ps(zRow);
                const __m128i steps = _mm_setr_epi32(0, 1, 2, 3), low = _mm_set1_epi32(0xFF);
                const __m128i ref = _mm_set1_epi32(static_cast<s32>(stencilRef & stencilMask));
                const __m128i readMask = _mm_set1_epi32(static_cast<s32>(stencilMask));
                const __m128i writes = _mm_set1_epi32(static_cast<s32>(stencilWrites & 0xFF));
                const __m128i depthWrites = setup.depthWrite ? _mm_set1_epi32(-1) : _mm_setzero_si128();
#if defined(__AVX2__)
                {
                    // Eight at a time, the pixels kept packed as depthTestedBy packs them.
                    const __m256 z0e = _mm256_set1_ps(planes.z[0]), z1e = _mm256_set1_ps(planes.z[1]);
                    const __m256 originE = _mm256_set1_ps(planes.originX), rowZE = _mm256_set1_ps(zRow);
                    const __m256i stepsE = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
                    const __m256i lowE = _mm256_set1_epi32(0xFF), allE = _mm256_set1_epi32(-1);
                    const __m256i refE = _mm256_set1_epi32(static_cast<s32>(stencilRef & stencilMask));
                    const __m256i readMaskE = _mm256_set1_epi32(static_cast<s32>(stencilMask));
                    const __m256i writesE = _mm256_set1_epi32(static_cast<s32>(stencilWrites & 0xFF));
                    const __m256i depthWritesE = setup.depthWrite ? allE : _mm256_setzero_si256();
                    for (; i + 8 <= count; i += 8) {
                        const __m256i columns =
                            _mm256_add_epi32(_mm256_set1_epi32(static_cast<s32>(first + i)), stepsE);
                        const __m256 dx = _mm256_sub_ps(_mm256_cvtepi32_ps(columns), originE);
                        const __m256i incoming = depthBitsOfEight(
                            _mm256_add_ps(_mm256_add_ps(z0e, _mm256_mul_ps(z1e, dx)), rowZE));
                        const __m256i stored =
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 4 * i));
                        const __m256i value = _mm256_and_si256(stored, lowE);
                        const __m256i stencilPass =
                            compareEightOf(stencilFunc, refE, _mm256_and_si256(value, readMaskE));
                        const __m256i depthPass =
                            setup.depthTest ? compareEightOf(func, incoming, _mm256_srli_epi32(stored, 8))
                                            : allE;
                        const __m256i pass = _mm256_and_si256(stencilPass, depthPass);
                        const __m256i depthFail = _mm256_andnot_si256(depthPass, stencilPass);
                        const __m256i opped = _mm256_or_si256(
                            _mm256_or_si256(
                                _mm256_andnot_si256(stencilPass,
                                                    stencilOpEight(stencilOps[0], value, stencilRef)),
                                _mm256_and_si256(depthFail,
                                                 stencilOpEight(stencilOps[1], value, stencilRef))),
                            _mm256_and_si256(pass, stencilOpEight(stencilOps[2], value, stencilRef)));
                        const __m256i next = _mm256_or_si256(_mm256_andnot_si256(writesE, value),
                                                             _mm256_and_si256(opped, writesE));
                        const __m256i changed = _mm256_xor_si256(_mm256_cmpeq_epi32(next, value), allE);
                        const u32 kept = static_cast<u32>(
                            _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_or_si256(pass, changed))));
                        if (kept == 0)
                            continue;
                        const __m256i stencilled = _mm256_or_si256(_mm256_andnot_si256(lowE, stored), next);
                        const __m256i depthed = _mm256_or_si256(next, _mm256_slli_epi32(incoming, 8));
                        const __m256i written = _mm256_and_si256(pass, depthWritesE);
                        const __m256i words = _mm256_or_si256(_mm256_andnot_si256(written, stencilled),
                                                              _mm256_and_si256(written, depthed));
                        // The pass bits in the kept pixels' packed order, a bool each.
                        const __m256i order =
                            _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<s64>(kLaneOrders.of[kept])));
                        const u32 passes = static_cast<u32>(_mm256_movemask_ps(
                            _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(pass, order))));
                        std::memcpy(drawsColour + shaded, &kBitBytes.of[passes], 8);
                        shaded += packLanes(kept, i, words, passed + shaded, storedWords + shaded);
                    }
                }
#endif
                for (; i + 4 <= count; i += 4) {
                    const __m128i columns = _mm_add_epi32(_mm_set1_epi32(static_cast<s32>(first + i)), steps);
                    const __m128 dx = _mm_sub_ps(_mm_cvtepi32_ps(columns), origin);
                    const __m128i incoming =
                        depthBitsOfLanes(_mm_add_ps(_mm_add_ps(z0, _mm_mul_ps(z1, dx)), rowZ));
                    const __m128i stored = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 4 * i));
                    const __m128i value = _mm_and_si128(stored, low);
                    const __m128i stencilPass =
                        compareLanesOf(stencilFunc, ref, _mm_and_si128(value, readMask));
                    const __m128i depthPass = setup.depthTest
                                                  ? compareLanesOf(func, incoming, _mm_srli_epi32(stored, 8))
                                                  : _mm_set1_epi32(-1);
                    const __m128i pass = _mm_and_si128(stencilPass, depthPass);
                    const __m128i depthFail = _mm_andnot_si128(depthPass, stencilPass);
                    const __m128i opped = _mm_or_si128(
                        _mm_or_si128(
                            _mm_andnot_si128(stencilPass, stencilOpLanes(stencilOps[0], value, stencilRef)),
                            _mm_and_si128(depthFail, stencilOpLanes(stencilOps[1], value, stencilRef))),
                        _mm_and_si128(pass, stencilOpLanes(stencilOps[2], value, stencilRef)));
                    const __m128i next =
                        _mm_or_si128(_mm_andnot_si128(writes, value), _mm_and_si128(opped, writes));
                    const __m128i changed = _mm_xor_si128(_mm_cmpeq_epi32(next, value), _mm_set1_epi32(-1));
                    const u32 kept =
                        static_cast<u32>(_mm_movemask_ps(_mm_castsi128_ps(_mm_or_si128(pass, changed))));
                    if (kept == 0)
                        continue;
                    const __m128i stencilled = _mm_or_si128(_mm_andnot_si128(low, stored), next);
                    const __m128i depthed = _mm_or_si128(next, _mm_slli_epi32(incoming, 8));
                    const __m128i written = _mm_and_si128(pass, depthWrites);
                    alignas(16) u32 words[4];
                    _mm_store_si128(
                        reinterpret_cast<__m128i*>(words),
                        _mm_or_si128(_mm_andnot_si128(written, stencilled), _mm_and_si128(written, depthed)));
                    const u32 passes = static_cast<u32>(_mm_movemask_ps(_mm_castsi128_ps(pass)));
                    if (kept == 0xF) {
                        std::memcpy(storedWords + shaded, words, 16);
                        const u32 indices = (i | (i + 1) << 8 | (i + 2) << 16 | (i + 3) << 24);
                        std::memcpy(passed + shaded, &indices, 4);
                        // A pass bit to each byte: bools of 0 and 1.
                        const u32 draws =
                            (passes & 1) | (passes & 2) << 7 | (passes & 4) << 14 | (passes & 8) << 21;
                        std::memcpy(drawsColour + shaded, &draws, 4);
                        shaded += 4;
                        continue;
                    }
                    for (u32 l = 0; l < 4; ++l) {
                        passed[shaded] = static_cast<u8>(i + l);
                        storedWords[shaded] = words[l];
                        drawsColour[shaded] = ((passes >> l) & 1) != 0;
                        shaded += (kept >> l) & 1;
                    }
                }
            }
            for (; i < count; ++i) {
                u32 stored;
                const u32 incoming = planeDepthAt(planes, zRow, depth, py, first + i, stored);
                const u32 value = stored & 0xFF;
                u32 op;
                bool pass = false;
                if (!compare(stencilFunc, stencilRef & stencilMask, value & stencilMask))
                    op = stencilOps[0];
                else if (setup.depthTest && !compare(func, incoming, stored >> 8))
                    op = stencilOps[1];
                else {
                    op = stencilOps[2];
                    pass = true;
                }
                const u32 next =
                    (value & ~stencilWrites) | (stencilOp(op, value, stencilRef) & stencilWrites);
                if (!pass && next == value)
                    continue;
                u32 word = (stored & ~0xFFu) | next;
                if (pass && setup.depthWrite)
                    word = (word & 0xFFu) | incoming << 8;
                passed[shaded] = static_cast<u8>(i);
                storedWords[shaded] = word;
                drawsColour[shaded] = pass;
                ++shaded;
            }
        } else if (setup.rowDepthTest) {
            // shadePixel's plane depth, in its order of terms, tested before the routine runs.
            const LevelStorage& depth = setup.targets.depth->storage();
            const f32 zRow = planes.z[2] * (fy - planes.originY);
            shaded = early != kNotYet
                         ? early
                         : depthTested(planes, zRow, func, depth, py, first, count, passed, storedWords);
        }
        if (stencil || setup.rowDepthTest) {
            if (shaded == 0)
                continue;
            if (shaded < count) {
                row.columns = passed;
                row.results = shadedResults;
                row.colours = shadedColours;
                row.texels = shadedTexels;
            }
        }
        if (setup.rowAlphaTest)
            std::fill(testAlphas, testAlphas + shaded, std::numeric_limits<f32>::quiet_NaN());
        rowRunInputs(planes, varyings, py, first, row.columns, shaded, inputs);
        std::memset(row.colours, 0, sizeof row.colours[0] * shaded);
        row.count = shaded;
        if (setup.depthRun || setup.rowRoutineDepth) {
            // shadePixel's plane depth, in its order of terms, which the routine may change;
            // shadeFrom's test and write of what it leaves, after the routine.
            for (u32 i = 0; i < count; ++i)
                depths[i] = planes.z[0] + planes.z[1] * (static_cast<f32>(first + i) - planes.originX) +
                            planes.z[2] * (fy - planes.originY);
            setup.rowEntry(row);
            const u64 passed = depthRun(setup, py, first, count, depths, results);
            if (setup.depthRun) {
                samples += passed;
                continue;
            }
        } else {
            setup.rowEntry(row);
        }
        if (tested && !setup.rowRoutineDepth) {
            // shadeFrom's order after the routine: the alpha test, then the depth word of the
            // pixels it takes; their colours by column, as an untested run's.
            // The row's depth words from its first pixel: held here, as the writes may alias the
            // run's members.
            const bool writesWord = setup.depthWrite || stencil;
            RowResult* const shadedOut = row.results;
            const u8* const columns = row.columns;
            u8* depthAt = nullptr;
            size_t depthBytes = 0;
            if (writesWord) {
                const LevelStorage& depth = setup.targets.depth->storage();
                depthAt = depth.texel(static_cast<u32>(first), static_cast<u32>(py));
                depthBytes = depth.texelBytes;
            }
            if (!setup.rowAlphaTest && !stencil) {
                if (writesWord) {
                    // Four neighbours the routine all drew take their words in one store.
                    const RunColumns place{columns};
                    u32 k = 0;
#if defined(__AVX2__)
                    if (columns == nullptr && depthBytes == 4) {
                        // Eight neighbours at once, the words of those the routine did not draw
                        // kept as they were (all eight are the run's own).
                        for (; k + 8 <= shaded; k += 8) {
                            u64 eight;
                            std::memcpy(&eight, shadedOut + k, 8);
                            const __m256i words =
                                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(storedWords + k));
                            __m256i* const at = reinterpret_cast<__m256i*>(depthAt + 4 * k);
                            static_assert(kRowNothing == 0);
                            if (((eight - 0x0101010101010101u) & ~eight & 0x8080808080808080u) == 0) {
                                _mm256_storeu_si256(at, words);
                                continue;
                            }
                            const __m256i nothing = _mm256_cmpeq_epi32(
                                _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<s64>(eight))),
                                _mm256_setzero_si256());
                            _mm256_storeu_si256(at,
                                                _mm256_blendv_epi8(words, _mm256_loadu_si256(at), nothing));
                        }
                    }
#endif
                    for (; k < shaded; ++k) {
                        const u32 i = place.of(k);
                        if (depthBytes == 4 && k + 4 <= shaded && place.fourFrom(k, i) &&
                            fourDrew(shadedOut + k)) {
                            std::memcpy(depthAt + 4 * i, storedWords + k, 16);
                            k += 3;
                            continue;
                        }
                        if (shadedOut[k] != kRowNothing)
                            std::memcpy(depthAt + i * depthBytes, &storedWords[k], 4);
                    }
                }
            } else {
                // Four neighbours the routine all shaded take their words in one store, and keep
                // their colours where they passed.
                const RunColumns place{columns};
                const bool fours = stencil && !setup.rowAlphaTest && depthBytes == 4;
                for (u32 k = 0; k < shaded; ++k) {
                    const u32 i = place.of(k);
                    if (fours && k + 4 <= shaded && place.fourFrom(k, i) && fourDrew(shadedOut + k)) {
                        std::memcpy(depthAt + 4 * i, storedWords + k, 16);
                        u32 four, draws;
                        std::memcpy(&four, shadedOut + k, 4);
                        std::memcpy(&draws, drawsColour + k, 4);
                        four &= draws * 0xFFu;
                        std::memcpy(shadedOut + k, &four, 4);
                        k += 3;
                        continue;
                    }
                    if (shadedOut[k] == kRowNothing)
                        continue;
                    if (setup.rowAlphaTest) {
                        const f32 a =
                            unitChannel(std::isnan(testAlphas[k]) ? row.colours[k][3] : testAlphas[k]);
                        if (!compare(setup.alphaFunc, static_cast<u32>(a * 255.0f + 0.5f), setup.alphaRef)) {
                            shadedOut[k] = kRowNothing;
                            continue;
                        }
                    }
                    if (writesWord)
                        std::memcpy(depthAt + i * depthBytes, &storedWords[k], 4);
                    if (stencil && !drawsColour[k])
                        shadedOut[k] = kRowNothing;
                }
            }
        }
        // What is written: the `shaded` pixels the routine saw, by column where the run was shaded
        // in part.
        const RunColumns place{row.columns};
        const RowResult* const drawn = row.results;
        const f32(*const drawnColours)[4] = row.colours;
        const u64* const drawnTexels = row.texels;
        if (setup.rowHalfBlend) {
            samples += halfBlendRun(setup, py, first, shaded, drawnColours, drawn, row.columns);
            continue;
        }
        if (setup.rowBlend != RowBlend::None) {
            samples += blendRun(setup, py, first, shaded, drawnColours, drawn, row.columns);
            continue;
        }
        // Four neighbours inside the target that the routine all gave as plain colours take their
        // texels in one store, with no branch a pixel.
        static_assert(kRowAsIs == 1);
        const u32 texelBytes = bytes ? 4 : halves ? 8 : floatBytes;
        const u32 inside = targetRow == nullptr || first < 0 || first >= width || texelBytes == 0
                               ? 0
                               : static_cast<u32>(std::min<s64>(count, width - first));
        for (u32 k = 0; k < shaded; ++k) {
            const u32 i = place.of(k);
            if (k + 4 <= shaded && i + 4 <= inside && place.fourFrom(k, i)) {
                u32 four;
                std::memcpy(&four, drawn + k, 4);
                if (four == 0x01010101u) {
                    const f32(*const colour4)[4] = drawnColours + k;
                    u8* at = targetRow + static_cast<size_t>(first + i) * texelBytes;
                    if (bytes) {
                        unormWordsOfFour(colour4, at);
                    } else if (floatBytes == 16) {
                        std::memcpy(at, colour4, 64);
                    } else if (floatBytes != 0) {
                        // The first one or two channels of each, as writeTexel takes them.
                        f32 channels[8];
                        const u32 n = floatBytes / 4;
                        for (u32 q = 0; q < 4; ++q)
                            for (u32 c = 0; c < n; ++c)
                                channels[q * n + c] = colour4[q][c];
                        std::memcpy(at, channels, 4 * floatBytes);
                    } else {
                        halfTexelsOfFour(colour4, at);
                    }
                    samples += 4;
                    k += 3;
                    continue;
                }
#if defined(__AVX2__)
                if (four == 0x02020202u && bytes) {
                    // Four encoded colours: srgbEncode in lanes, then writeTexel's word of each, as
                    // the pixel path writes them (the bytes the encode's codes give one by one).
                    static const f32* const encodeSteps = &srgbEncodeSteps()[0][0];
                    alignas(32) f32 encoded4[4][4];
                    _mm256_store_ps(encoded4[0],
                                    srgbEncodeEight(encodeSteps, _mm256_loadu_ps(drawnColours[k])));
                    _mm256_store_ps(encoded4[2],
                                    srgbEncodeEight(encodeSteps, _mm256_loadu_ps(drawnColours[k + 2])));
                    unormWordsOfFour(encoded4, targetRow + static_cast<size_t>(first + i) * 4);
                    samples += 4;
                    k += 3;
                    continue;
                }
#endif
                if (four == 0x03030303u && (bytes || halves)) {
                    // Four texels as they are: an 8-bit target's the low words.
                    u8* at = targetRow + static_cast<size_t>(first + i) * texelBytes;
                    if (bytes) {
                        const __m128i low =
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(drawnTexels + k));
                        const __m128i high =
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(drawnTexels + k + 2));
                        _mm_storeu_si128(
                            reinterpret_cast<__m128i*>(at),
                            _mm_unpacklo_epi64(_mm_shuffle_epi32(low, _MM_SHUFFLE(2, 0, 2, 0)),
                                               _mm_shuffle_epi32(high, _MM_SHUFFLE(2, 0, 2, 0))));
                    } else {
                        std::memcpy(at, drawnTexels + k, 32);
                    }
                    samples += 4;
                    k += 3;
                    continue;
                }
            }
            if (drawn[k] == kRowNothing)
                continue;
            ++samples;
            const s32 px = static_cast<s32>(first + i);
            if (drawn[k] == kRowTexel) {
                if (targetRow == nullptr || static_cast<u32>(px) >= width)
                    continue;
                if (bytes) {
                    const u32 word = static_cast<u32>(drawnTexels[k]);
                    std::memcpy(targetRow + static_cast<size_t>(px) * 4, &word, 4);
                } else {
                    std::memcpy(targetRow + static_cast<size_t>(px) * 8, &drawnTexels[k], 8);
                }
                continue;
            }
            const f32* colour = drawnColours[k];
            const bool encoded = drawn[k] == kRowEncoded;
            if (bytes) {
                if (targetRow == nullptr || static_cast<u32>(px) >= width)
                    continue;
                // writeTexel's bytes for the colour as the pixel path encodes and clamps it.
                const u32 word = encoded ? unormByte(colour[3]) << 24 | encode.code(colour[0]) << 16 |
                                               encode.code(colour[1]) << 8 | encode.code(colour[2])
                                         : unormWord(colour);
                std::memcpy(targetRow + static_cast<size_t>(px) * 4, &word, 4);
                continue;
            }
            if (setup.rowTarget == RowTarget::Halves) {
                if (targetRow == nullptr || static_cast<u32>(px) >= width)
                    continue;
                // writeTexel's halves for the colour as the pixel path encodes it.
                const __m128 value = _mm_loadu_ps(colour);
                const u64 halves =
                    halvesOfLanes(std::bit_cast<TexelLanes>(encoded ? srgbEncodeLanes(value) : value));
                std::memcpy(targetRow + static_cast<size_t>(px) * 8, &halves, 8);
                continue;
            }
            f32 out[4];
            _mm_storeu_ps(out, encoded ? srgbEncodeLanes(_mm_loadu_ps(colour)) : _mm_loadu_ps(colour));
            if (floatBytes != 0) {
                // writeTexel's floats, unclamped, as writeOutput hands them on.
                u8* at = targetRow + static_cast<size_t>(px) * floatBytes;
                if (targetRow == nullptr || static_cast<u32>(px) >= width)
                    continue;
                // Copies of a fixed size: no call.
                if (floatBytes == 4)
                    std::memcpy(at, out, 4);
                else if (floatBytes == 8)
                    std::memcpy(at, out, 8);
                else
                    std::memcpy(at, out, 16);
                continue;
            }
            writeOutput(setup, 0, out, px, py);
        }
    }
    return samples;
}

namespace {

// The channels of an 8-bit target texel (red, green, blue, alpha); an X8R8G8B8 one has alpha 1.
[[gnu::always_inline]] inline void targetChannels(u32 word, bool xTarget, f32 out[4]) {
    const f32* units = kByteUnits.data();
    out[0] = units[(word >> 16) & 0xFF];
    out[1] = units[(word >> 8) & 0xFF];
    out[2] = units[word & 0xFF];
    out[3] = xTarget ? 1.0f : units[word >> 24];
}

// writeTexel's word for an 8-bit target.
[[gnu::always_inline]] inline u32 targetWord(const f32 c[4]) {
    return unormByte(c[3]) << 24 | unormByte(c[0]) << 16 | unormByte(c[1]) << 8 | unormByte(c[2]);
}

// What a blend of one source colour makes of every byte of each target channel, for blends in
// which a channel's result reads no other channel of the target than its own (alpha aside, which
// reads only its own): the draw's blend and mask, and the source, as unsigned words.
struct BlendTableKey {
    u32 source[4];
    u32 codes[2][3];
    u32 constant[4];
    u32 mask, blend, xTarget;
};
struct BlendTable {
    BlendTableKey key;
    u8 out[4][256];
};

BlendTableKey blendTableKey(const DrawSetup& setup, const f32 src[4], bool xTarget) {
    BlendTableKey key;
    std::memcpy(key.source, src, sizeof key.source);
    std::memcpy(key.codes, setup.blendCodes, sizeof key.codes);
    std::memcpy(key.constant, setup.blendConstant, sizeof key.constant);
    key.mask = setup.writeMask[0];
    key.blend = setup.blend ? 1 : 0;
    key.xTarget = xTarget ? 1 : 0;
    return key;
}

// Whether the colour channels of the draw's blend read the target's alpha: then a channel's
// result does not follow from its own byte (but for an X8R8G8B8 target, whose alpha reads as 1).
bool readsTargetAlpha(const DrawSetup& setup, bool xTarget) {
    if (!setup.blend || xTarget)
        return false;
    for (u32 k = 0; k < 2; ++k) {
        const u32 factor = setup.blendCodes[0][k];
        if (factor == 7 || factor == 8 || factor == 11)
            return true;
    }
    return false;
}

// targetChannels in lanes: each byte over 255 as the table divides it.
[[gnu::always_inline]] inline __m128 targetLanes(u32 word, bool xTarget) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i bytes =
        _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<s32>(word)), zero), zero);
    // Blue, green, red, alpha from the low lane up: red, green, blue, alpha.
    const __m128 dst =
        _mm_div_ps(_mm_cvtepi32_ps(_mm_shuffle_epi32(bytes, _MM_SHUFFLE(3, 0, 1, 2))), _mm_set1_ps(255.0f));
    if (!xTarget)
        return dst;
    const __m128 alpha = _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1));
    return _mm_or_ps(_mm_andnot_ps(alpha, dst), _mm_and_ps(alpha, _mm_set1_ps(1.0f)));
}

[[gnu::always_inline]] inline __m128 lanesOf(const u32 bits[4]) {
    return _mm_load_ps(reinterpret_cast<const f32*>(bits));
}

// Factor `k` (0 the source's, 1 the target's) of a lane blend for the source `s` over the target
// channels `d`.
[[gnu::always_inline]] inline __m128 laneFactor(const DrawSetup::BlendLanes& b, u32 k, __m128 s, __m128 sa,
                                                __m128 d, __m128 da) {
    const u32(*pick)[4] = b.pick[k];
    const __m128 x = _mm_or_ps(_mm_or_ps(_mm_and_ps(s, lanesOf(pick[0])), _mm_and_ps(sa, lanesOf(pick[1]))),
                               _mm_or_ps(_mm_and_ps(d, lanesOf(pick[2])), _mm_and_ps(da, lanesOf(pick[3]))));
    const __m128 inverse = _mm_sub_ps(_mm_set1_ps(1.0f), x);
    return _mm_or_ps(
        _mm_or_ps(_mm_and_ps(x, lanesOf(b.direct[k])), _mm_and_ps(inverse, lanesOf(b.inverse[k]))),
        _mm_load_ps(b.constant[k]));
}

// blendedWord by the draw's lane blend (`Blend`: the draw blends; else the source as it is), the
// channels kept where the mask keeps them.
template <bool Blend>
[[gnu::always_inline]] inline u32 laneBlendedWord(const DrawSetup::BlendLanes& b, bool xTarget, __m128 s,
                                                  u32 word) {
    const __m128 d = targetLanes(word, xTarget);
    __m128 result = s;
    if constexpr (Blend) {
        const __m128 sa = _mm_shuffle_ps(s, s, _MM_SHUFFLE(3, 3, 3, 3));
        const __m128 da = _mm_shuffle_ps(d, d, _MM_SHUFFLE(3, 3, 3, 3));
        const __m128 sf = laneFactor(b, 0, s, sa, d, da), df = laneFactor(b, 1, s, sa, d, da);
        result = _mm_add_ps(_mm_xor_ps(_mm_mul_ps(s, sf), lanesOf(b.flip[0])),
                            _mm_xor_ps(_mm_mul_ps(d, df), lanesOf(b.flip[1])));
    }
    const __m128 keep = lanesOf(b.keep);
    return unormWordOf(_mm_or_ps(_mm_and_ps(keep, result), _mm_andnot_ps(keep, d)));
}

#if defined(__AVX2__)
// targetLanes of two texels' words (the first in the low lanes), lane for lane.
[[gnu::always_inline]] inline __m256 targetEight(u64 words, bool xTarget) {
    const __m256i bytes = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<s64>(words)));
    const __m256 dst = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_shuffle_epi32(bytes, _MM_SHUFFLE(3, 0, 1, 2))),
                                     _mm256_set1_ps(255.0f));
    if (!xTarget)
        return dst;
    const __m256 alpha = _mm256_castsi256_ps(_mm256_setr_epi32(0, 0, 0, -1, 0, 0, 0, -1));
    return _mm256_or_ps(_mm256_andnot_ps(alpha, dst), _mm256_and_ps(alpha, _mm256_set1_ps(1.0f)));
}
[[gnu::always_inline]] inline __m256 twiceOf(const void* four) {
    return _mm256_broadcast_ps(static_cast<const __m128*>(four));
}
// laneFactor of two pixels, one in each half of the lanes.
[[gnu::always_inline]] inline __m256 laneFactorEight(const DrawSetup::BlendLanes& b, u32 k, __m256 s,
                                                     __m256 sa, __m256 d, __m256 da) {
    const u32(*pick)[4] = b.pick[k];
    const __m256 x =
        _mm256_or_ps(_mm256_or_ps(_mm256_and_ps(s, twiceOf(pick[0])), _mm256_and_ps(sa, twiceOf(pick[1]))),
                     _mm256_or_ps(_mm256_and_ps(d, twiceOf(pick[2])), _mm256_and_ps(da, twiceOf(pick[3]))));
    const __m256 inverse = _mm256_sub_ps(_mm256_set1_ps(1.0f), x);
    return _mm256_or_ps(
        _mm256_or_ps(_mm256_and_ps(x, twiceOf(b.direct[k])), _mm256_and_ps(inverse, twiceOf(b.inverse[k]))),
        twiceOf(b.constant[k]));
}
// laneBlendedWord's colour before its word, of two pixels: the sources `s` over the target
// channels `d`.
template <bool Blend>
[[gnu::always_inline]] inline __m256 laneBlendedEight(const DrawSetup::BlendLanes& b, __m256 s, __m256 d) {
    __m256 result = s;
    if constexpr (Blend) {
        const __m256 sa = _mm256_permute_ps(s, _MM_SHUFFLE(3, 3, 3, 3));
        const __m256 da = _mm256_permute_ps(d, _MM_SHUFFLE(3, 3, 3, 3));
        const __m256 sf = laneFactorEight(b, 0, s, sa, d, da), df = laneFactorEight(b, 1, s, sa, d, da);
        result = _mm256_add_ps(_mm256_xor_ps(_mm256_mul_ps(s, sf), twiceOf(b.flip[0])),
                               _mm256_xor_ps(_mm256_mul_ps(d, df), twiceOf(b.flip[1])));
    }
    const __m256 keep = twiceOf(b.keep);
    return _mm256_or_ps(_mm256_and_ps(keep, result), _mm256_andnot_ps(keep, d));
}
// overPixels' sum of two pixels.
template <bool AlphaOne> [[gnu::always_inline]] inline __m256 overEight(__m256 s, __m256 d) {
    const __m256 one = _mm256_set1_ps(1.0f);
    __m256 sf = _mm256_permute_ps(s, _MM_SHUFFLE(3, 3, 3, 3));
    const __m256 df = _mm256_sub_ps(one, sf);
    if constexpr (AlphaOne) {
        const __m256 alpha = _mm256_castsi256_ps(_mm256_setr_epi32(0, 0, 0, -1, 0, 0, 0, -1));
        sf = _mm256_or_ps(_mm256_andnot_ps(alpha, sf), _mm256_and_ps(alpha, one));
    }
    return _mm256_add_ps(_mm256_mul_ps(s, sf), _mm256_mul_ps(d, df));
}
// The texels at `at[0..3]` of the row (distinct columns), each `blend(sources, targets)` of two
// pixels at once on its colour: the sources from `src`, four in a row.
template <class Blend>
[[gnu::always_inline]] inline void blendFour(u8* targetRow, bool xTarget, const f32 (*src)[4], const u32* at,
                                             Blend blend) {
    if (at[3] - at[0] == 3) {
        // Four neighbours (the columns rise): one load and one store.
        __m128i* const texels = reinterpret_cast<__m128i*>(targetRow + static_cast<size_t>(at[0]) * 4);
        const __m128i four = _mm_loadu_si128(texels);
        const __m256 low =
            blend(_mm256_loadu_ps(src[0]), targetEight(static_cast<u64>(_mm_cvtsi128_si64(four)), xTarget));
        const __m256 high = blend(_mm256_loadu_ps(src[2]),
                                  targetEight(static_cast<u64>(_mm_extract_epi64(four, 1)), xTarget));
        _mm_storeu_si128(texels, unormWordsOfEights(low, high));
        return;
    }
    u32 words[4];
    for (u32 q = 0; q < 4; ++q)
        std::memcpy(&words[q], targetRow + static_cast<size_t>(at[q]) * 4, 4);
    const __m256 low = blend(_mm256_loadu_ps(src[0]), targetEight(words[0] | u64{words[1]} << 32, xTarget));
    const __m256 high = blend(_mm256_loadu_ps(src[2]), targetEight(words[2] | u64{words[3]} << 32, xTarget));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(words), unormWordsOfEights(low, high));
    for (u32 q = 0; q < 4; ++q)
        std::memcpy(targetRow + static_cast<size_t>(at[q]) * 4, &words[q], 4);
}
#endif

// writeOutput's texel for the source `src` (clamped) over the target texel `word`.
[[gnu::always_inline]] inline u32 blendedWord(const DrawSetup& setup, bool xTarget, const f32 src[4],
                                              u32 word) {
    if (setup.laneBlend)
        return setup.blend ? laneBlendedWord<true>(setup.blendLanes, xTarget, _mm_loadu_ps(src), word)
                           : laneBlendedWord<false>(setup.blendLanes, xTarget, _mm_loadu_ps(src), word);
    f32 dst[4], result[4];
    targetChannels(word, xTarget, dst);
    if (setup.blend)
        blendPixel(setup, src, dst, result);
    else
        std::copy(src, src + 4, result);
    const u32 mask = setup.writeMask[0];
    for (u32 ch = 0; ch < 4; ++ch)
        if (!((mask >> ch) & 1))
            result[ch] = dst[ch];
    return targetWord(result);
}

// The table for a source, from the calling thread's last few, made when it is not there.
const BlendTable& blendTable(const DrawSetup& setup, const f32 src[4], bool xTarget) {
    constexpr u32 kKept = 4;
    struct Kept {
        BlendTable tables[kKept];
        bool used[kKept] = {};
        u32 next = 0;
    };
    thread_local Kept kept;
    const BlendTableKey key = blendTableKey(setup, src, xTarget);
    for (u32 k = 0; k < kKept; ++k)
        if (kept.used[k] && std::memcmp(&kept.tables[k].key, &key, sizeof key) == 0)
            return kept.tables[k];
    BlendTable& out = kept.tables[kept.next];
    kept.used[kept.next] = true;
    kept.next = (kept.next + 1) % kKept;
    out.key = key;
    // Every byte in every channel at once: each channel's result reads its own byte alone.
    for (u32 b = 0; b < 256; ++b) {
        const u32 word = blendedWord(setup, xTarget, src, b * 0x01010101u);
        out.out[0][b] = static_cast<u8>(word >> 16);
        out.out[1][b] = static_cast<u8>(word >> 8);
        out.out[2][b] = static_cast<u8>(word);
        out.out[3][b] = static_cast<u8>(word >> 24);
    }
    return out;
}

// Pixels of one source colour in a run that are worth a table.
constexpr u32 kBlendTableRun = 32;

// A texel blended by table.
[[gnu::always_inline]] inline void tableBlend(const BlendTable& table, u8* texel) {
    u32 word;
    std::memcpy(&word, texel, 4);
    word = static_cast<u32>(table.out[3][word >> 24]) << 24 |
           static_cast<u32>(table.out[0][(word >> 16) & 0xFF]) << 16 |
           static_cast<u32>(table.out[1][(word >> 8) & 0xFF]) << 8 | table.out[2][word & 0xFF];
    std::memcpy(texel, &word, 4);
}

// The source writeOutput blends for a run's colour: encoded for kRowEncoded, clamped (unitChannel
// in lanes: NaN and anything not above 0 as 0).
[[gnu::always_inline]] inline __m128 blendSourceLanes(const f32 colour[4], RowResult result) {
    const __m128 value = result == kRowEncoded ? srgbEncodeLanes(_mm_loadu_ps(colour)) : _mm_loadu_ps(colour);
    return _mm_and_ps(_mm_cmpgt_ps(value, _mm_setzero_ps()), _mm_min_ps(value, _mm_set1_ps(1.0f)));
}
void blendSource(const f32 colour[4], RowResult result, f32 out[4]) {
    _mm_storeu_ps(out, blendSourceLanes(colour, result));
}

// blendPixel's sums for source alpha over its inverse, in its order, in lanes; alpha by a factor of
// one when `AlphaOne`.
template <bool AlphaOne>
void overPixels(u8* targetRow, bool xTarget, const f32 (*src)[4], const u32* at, u32 count) {
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 alpha = _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1));
    u32 k = 0;
#if defined(__AVX2__)
    for (; k + 4 <= count; k += 4)
        blendFour(targetRow, xTarget, src + k, at + k,
                  [](__m256 s, __m256 d) { return overEight<AlphaOne>(s, d); });
#endif
    for (; k < count; ++k) {
        u8* texel = targetRow + static_cast<size_t>(at[k]) * 4;
        u32 word;
        std::memcpy(&word, texel, 4);
        const __m128 d = targetLanes(word, xTarget);
        const __m128 s = _mm_loadu_ps(src[k]);
        __m128 sf = _mm_shuffle_ps(s, s, _MM_SHUFFLE(3, 3, 3, 3));
        const __m128 df = _mm_sub_ps(one, sf);
        if constexpr (AlphaOne)
            sf = _mm_or_ps(_mm_andnot_ps(alpha, sf), _mm_and_ps(alpha, one));
        word = unormWordOf(_mm_add_ps(_mm_mul_ps(s, sf), _mm_mul_ps(d, df)));
        std::memcpy(texel, &word, 4);
    }
}

#if defined(__AVX2__)
// Whether the draw's blend is, in every channel, one of the two drawn most after the overs: the
// source times the target's colour (a multiply) or the two added (`Multiply` false), the target's
// alpha kept (zero and one); the write mask keeps all four.
bool keepsAlphaBy(const DrawSetup& setup, bool multiply) {
    const u32 *rgb = setup.blendCodes[0], *alpha = setup.blendCodes[1];
    return setup.blend && setup.writeMask[0] == 0xF && rgb[0] == (multiply ? 9u : 2u) &&
           rgb[1] == (multiply ? 1u : 2u) && rgb[2] == 1 && alpha[0] == 1 && alpha[1] == 2 && alpha[2] == 1;
}

// Each texel at `at` of the row by a blend keepsAlphaBy takes, its factors of one and zero left
// out: the source (clamped) and the target's channels are neither negative nor not a number, so a
// product by one is the value itself, one by zero is +0, and a sum with +0 the other term, +0 and
// +0 giving +0. The last of four in a row go through blendedWord.
template <bool Multiply>
void keptAlphaPixels(const DrawSetup& setup, u8* targetRow, bool xTarget, const f32 (*src)[4], const u32* at,
                     u32 count) {
    u32 k = 0;
    for (; k + 4 <= count; k += 4)
        blendFour(targetRow, xTarget, src + k, at + k, [](__m256 s, __m256 d) {
            return _mm256_blend_ps(Multiply ? _mm256_mul_ps(s, d) : _mm256_add_ps(s, d), d, 0x88);
        });
    for (; k < count; ++k) {
        u8* texel = targetRow + static_cast<size_t>(at[k]) * 4;
        u32 word;
        std::memcpy(&word, texel, 4);
        word = blendedWord(setup, xTarget, src[k], word);
        std::memcpy(texel, &word, 4);
    }
}
#endif

// Each texel at `at` of the row blended by the draw's lane blend.
template <bool Blend>
void lanePixels(const DrawSetup::BlendLanes& b, u8* targetRow, bool xTarget, const f32 (*src)[4],
                const u32* at, u32 count) {
    u32 k = 0;
#if defined(__AVX2__)
    for (; k + 4 <= count; k += 4)
        blendFour(targetRow, xTarget, src + k, at + k,
                  [&b](__m256 s, __m256 d) { return laneBlendedEight<Blend>(b, s, d); });
#endif
    for (; k < count; ++k) {
        u8* texel = targetRow + static_cast<size_t>(at[k]) * 4;
        u32 word;
        std::memcpy(&word, texel, 4);
        word = laneBlendedWord<Blend>(b, xTarget, _mm_loadu_ps(src[k]), word);
        std::memcpy(texel, &word, 4);
    }
}

// Whether every channel of the draw's blend takes the lesser or the greater of the source and the
// target (blendOp 4 or 5), whose factors it does not read.
bool picksByOrder(const DrawSetup& setup) {
    const u32 rgb = setup.blendCodes[0][2], alpha = setup.blendCodes[1][2];
    return setup.blend && (rgb == 4 || rgb == 5) && (alpha == 4 || alpha == 5);
}

// Each texel at `at` of the row by a blend picksByOrder takes. std::min(s, d) is d where d < s,
// else s; std::max(s, d) is d where s < d, else s (a tie, or a no-number, keeps s): the lane
// minimum and maximum of d and s, which give their second operand unless the first is less or
// greater. The channels the mask keeps are the target's.
void orderedPixels(const DrawSetup& setup, u8* targetRow, bool xTarget, const f32 (*src)[4], const u32* at,
                   u32 count) {
    const u32 rgb = setup.blendCodes[0][2], alpha = setup.blendCodes[1][2];
    const __m128 lesser =
        _mm_castsi128_ps(_mm_setr_epi32(-s32{rgb == 4}, -s32{rgb == 4}, -s32{rgb == 4}, -s32{alpha == 4}));
    const __m128 keep = lanesOf(setup.blendLanes.keep);
    u32 k = 0;
#if defined(__AVX2__)
    const __m256 lesser8 = _mm256_setr_m128(lesser, lesser), keep8 = _mm256_setr_m128(keep, keep);
    for (; k + 4 <= count; k += 4)
        blendFour(targetRow, xTarget, src + k, at + k, [&](__m256 s, __m256 d) {
            const __m256 picked = _mm256_blendv_ps(_mm256_max_ps(d, s), _mm256_min_ps(d, s), lesser8);
            return _mm256_blendv_ps(d, picked, keep8);
        });
#endif
    for (; k < count; ++k) {
        u8* texel = targetRow + static_cast<size_t>(at[k]) * 4;
        u32 word;
        std::memcpy(&word, texel, 4);
        const __m128 d = targetLanes(word, xTarget), s = _mm_loadu_ps(src[k]);
        const __m128 picked =
            _mm_or_ps(_mm_and_ps(lesser, _mm_min_ps(d, s)), _mm_andnot_ps(lesser, _mm_max_ps(d, s)));
        word = unormWordOf(_mm_or_ps(_mm_and_ps(keep, picked), _mm_andnot_ps(keep, d)));
        std::memcpy(texel, &word, 4);
    }
}

#if defined(__AVX2__)
// The blend of blendRun's that a run of `count` encoded colours drawn whole from the row's column
// `first` takes past the table (its colours differ): each four encoded and clamped as the pairs
// are, then blended as blendFour blends them, from their loads into one store; the last one to
// three as that blend's own last ones. False, with nothing written, for a blend of no four at once.
bool encodedFours(const DrawSetup& setup, u8* targetRow, bool xTarget, s64 first, u32 count,
                  const f32 (*colours)[4]) {
    const f32* steps = &srgbEncodeSteps()[0][0];
    const auto run = [&](auto blend, auto rest) {
        const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
        const auto source = [&](const f32* colour) {
            const __m256 value = srgbEncodeEight(steps, _mm256_loadu_ps(colour));
            return _mm256_and_ps(_mm256_cmp_ps(value, zero, _CMP_GT_OQ), _mm256_min_ps(value, one));
        };
        u8* const texels = targetRow + static_cast<size_t>(first) * 4;
        u32 k = 0;
        for (; k + 4 <= count; k += 4) {
            __m128i* const at = reinterpret_cast<__m128i*>(texels + 4 * k);
            const __m128i four = _mm_loadu_si128(at);
            const __m256 low =
                blend(source(colours[k]), targetEight(static_cast<u64>(_mm_cvtsi128_si64(four)), xTarget));
            const __m256 high = blend(source(colours[k + 2]),
                                      targetEight(static_cast<u64>(_mm_extract_epi64(four, 1)), xTarget));
            _mm_storeu_si128(at, unormWordsOfEights(low, high));
        }
        alignas(16) f32 src[3][4];
        u32 at[3];
        const u32 left = count - k;
        for (u32 q = 0; q < left; ++q) {
            _mm_store_ps(src[q], blendSourceLanes(colours[k + q], kRowEncoded));
            at[q] = static_cast<u32>(first) + k + q;
        }
        if (left != 0)
            rest(src, at, left);
        return true;
    };
    switch (setup.rowBlend) {
    case RowBlend::Over:
        return run([](__m256 s, __m256 d) { return overEight<false>(s, d); },
                   [&](const f32(*src)[4], const u32* at, u32 n) {
                       overPixels<false>(targetRow, xTarget, src, at, n);
                   });
    case RowBlend::OverAlphaOne:
        return run([](__m256 s, __m256 d) { return overEight<true>(s, d); },
                   [&](const f32(*src)[4], const u32* at, u32 n) {
                       overPixels<true>(targetRow, xTarget, src, at, n);
                   });
    case RowBlend::None:
    case RowBlend::General:
        break;
    }
    if (keepsAlphaBy(setup, true))
        return run([](__m256 s, __m256 d) { return _mm256_blend_ps(_mm256_mul_ps(s, d), d, 0x88); },
                   [&](const f32(*src)[4], const u32* at, u32 n) {
                       keptAlphaPixels<true>(setup, targetRow, xTarget, src, at, n);
                   });
    if (keepsAlphaBy(setup, false))
        return run([](__m256 s, __m256 d) { return _mm256_blend_ps(_mm256_add_ps(s, d), d, 0x88); },
                   [&](const f32(*src)[4], const u32* at, u32 n) {
                       keptAlphaPixels<false>(setup, targetRow, xTarget, src, at, n);
                   });
    if (!setup.laneBlend)
        return false;
    const DrawSetup::BlendLanes& b = setup.blendLanes;
    if (setup.blend)
        return run([&b](__m256 s, __m256 d) { return laneBlendedEight<true>(b, s, d); },
                   [&](const f32(*src)[4], const u32* at, u32 n) {
                       lanePixels<true>(b, targetRow, xTarget, src, at, n);
                   });
    return run([&b](__m256 s, __m256 d) { return laneBlendedEight<false>(b, s, d); },
               [&](const f32(*src)[4], const u32* at, u32 n) {
                   lanePixels<false>(b, targetRow, xTarget, src, at, n);
               });
}
#endif

} // namespace

namespace {

// blendPixel's sum for one channel of factors of codes `Sf` and `Df` (the alpha-based ones and one),
// added.
template <u32 Code> [[gnu::always_inline]] inline f32 alphaFactor(const f32 src[4]) {
    if constexpr (Code == 5)
        return src[3];
    else if constexpr (Code == 6)
        return 1.0f - src[3];
    else
        return 1.0f; // 2: one
}

// Each drawn pixel of a run into a row of a half-float target (null: below it): `blend` takes the
// colour as shadeRun hands it to writeOutput (encoded for kRowEncoded, a float target's unclamped)
// and the texel's halves, and answers whether it changed them. Answers the pixels drawn.
template <class Blend>
[[gnu::always_inline]] inline u64 eachHalfPixel(u8* targetRow, u32 width, s64 first, u32 count,
                                                const f32 (*colours)[4], const RowResult* results,
                                                RunColumns place, Blend blend) {
    u64 samples = 0;
    for (u32 i = 0; i < count; ++i) {
        if (results[i] == kRowNothing)
            continue;
        ++samples;
        const s64 px = first + place.of(i);
        if (targetRow == nullptr || static_cast<u64>(px) >= width)
            continue;
        f32 src[4];
        const __m128 value = _mm_loadu_ps(colours[i]);
        _mm_storeu_ps(src, results[i] == kRowEncoded ? srgbEncodeLanes(value) : value);
        u8* at = targetRow + static_cast<size_t>(px) * 8;
        u16 halves[4];
        std::memcpy(halves, at, 8);
        if (blend(src, halves))
            std::memcpy(at, halves, 8);
    }
    return samples;
}

// The colour of pixel `i` as shadeRun hands it to writeOutput (encoded for kRowEncoded, a float
// target's unclamped), in lanes.
[[gnu::always_inline]] inline TexelLanes sourceLanes(const f32 colour[4], RowResult result) {
    const __m128 value = _mm_loadu_ps(colour);
    return std::bit_cast<TexelLanes>(result == kRowEncoded ? srgbEncodeLanes(value) : value);
}

// Whether `halves` (a texel or two) holds no -0 and no not-a-number: halves that a sum of +0 and
// their value under a factor of one gives back as they are.
[[gnu::always_inline]] inline bool plainHalves(__m128i halves) {
    const __m128i magnitude = _mm_and_si128(halves, _mm_set1_epi16(0x7FFF));
    const __m128i odd = _mm_or_si128(_mm_cmpeq_epi16(halves, _mm_set1_epi16(static_cast<short>(0x8000))),
                                     _mm_cmpgt_epi16(magnitude, _mm_set1_epi16(0x7C00)));
    return _mm_movemask_epi8(odd) == 0;
}

// Whether each of four pixels is not drawn (kRowNothing) or drawn as it is (kRowAsIs) in +0 in every
// channel: `four` their results, a byte each (0 or 1).
[[gnu::always_inline]] inline bool noneOrZero(const f32 (*colours)[4], u32 four) {
    static_assert(kRowNothing == 0 && kRowAsIs == 1);
    const __m128i zero = _mm_setzero_si128();
    const auto zeros = [&](u32 k) {
        return _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(colours[k])), zero);
    };
    // A byte a channel, pixel k's at 4k .. 4k + 3: set where the channel is +0, or the pixel is
    // not drawn.
    const __m128i channels =
        _mm_packs_epi16(_mm_packs_epi32(zeros(0), zeros(1)), _mm_packs_epi32(zeros(2), zeros(3)));
    const __m128i spread = _mm_cvtsi32_si128(static_cast<s32>(four));
    const __m128i each =
        _mm_unpacklo_epi16(_mm_unpacklo_epi8(spread, spread), _mm_unpacklo_epi8(spread, spread));
    return _mm_movemask_epi8(_mm_or_si128(channels, _mm_cmpeq_epi8(each, zero))) == 0xFFFF;
}

#if defined(__AVX2__)
// lanesOfHalfPair of the four texels at `at`: texels 0 and 2 into `even`, 1 and 3 into `odd`, the
// first of each in the low lanes; false, with nothing written, when one of the sixteen halves is a
// denormal.
[[gnu::always_inline]] inline bool lanesOfHalfFour(const u8* at, WideLanes& even, WideLanes& odd) {
    using Halves = u16 __attribute__((vector_size(32)));
    using HalfMask = s16 __attribute__((vector_size(32)));
    Halves h;
    std::memcpy(&h, at, sizeof h);
    const Halves exponent = h & 0x7C00;
    const Halves magnitude = h & 0x7FFF;
    const Halves zero = std::bit_cast<Halves>(HalfMask(magnitude == 0));
    const Halves tiny = std::bit_cast<Halves>(HalfMask(exponent == 0)) & ~zero;
    if (_mm256_movemask_epi8(std::bit_cast<__m256i>(tiny)) != 0)
        return false;
    const Halves high = (h & 0x8000) | (~zero & ((magnitude >> 3) + 0x3800)) |
                        (std::bit_cast<Halves>(HalfMask(exponent == 0x7C00)) & 0x7F80);
    const __m256i lowBits = std::bit_cast<__m256i>(Halves(h << 13)), highBits = std::bit_cast<__m256i>(high);
    // Each texel's halves interleaved as lanesOfHalfPair's; the unpacks keep to their half.
    even = std::bit_cast<WideLanes>(_mm256_unpacklo_epi16(lowBits, highBits));
    odd = std::bit_cast<WideLanes>(_mm256_unpackhi_epi16(lowBits, highBits));
    return true;
}
// halvesOfLanePair of texels 0 and 2 in `even` and 1 and 3 in `odd` into the four texels at `at`.
[[gnu::always_inline]] inline void halvesOfFour(WideLanes even, WideLanes odd, u8* at) {
    const __m256i packed = _mm256_packs_epi32(std::bit_cast<__m256i>(halfWordsOfEight(even) - 0x8000u),
                                              std::bit_cast<__m256i>(halfWordsOfEight(odd) - 0x8000u));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at),
                        _mm256_xor_si256(packed, _mm256_set1_epi16(static_cast<short>(0x8000))));
}
#endif

// Each drawn pixel of a run into a row of a half-float target (null: below it), in lanes: `blend`
// takes the source and the texel's channels (floatOfHalf of its halves) and gives the channels that
// halfOfFloat writes; where `rests` says of a source that it adds +0 under a factor of one to every
// channel, the texels plainHalves takes are left as they are. Two neighbours drawn together are
// read and written as one pair. Where `zeroRests` (rests of a source of +0), four neighbours each
// undrawn or drawn in +0 over texels plainHalves takes are passed over together. Answers the pixels
// drawn.
// `blendFour`, when given, is `blend` over two pixels at once, one in each half of eight lanes:
// four drawn neighbours inside the target are read, blended and written together. A source that
// rests gives back each texel it meets there, -0, no-numbers and denormals aside: the four are
// written all the same, and a denormal among them leaves them to the pixels' own steps.
template <class Blend, class Rests, class BlendFour = std::nullptr_t>
[[gnu::always_inline]] inline u64
eachHalfLanes(u8* targetRow, u32 width, s64 first, u32 count, const f32 (*colours)[4],
              const RowResult* results, RunColumns place, Blend blend, Rests rests, bool zeroRests = false,
              [[maybe_unused]] BlendFour blendFour = nullptr) {
    u64 samples = 0;
#if defined(__AVX2__)
    constexpr bool kFours = !std::is_same_v<BlendFour, std::nullptr_t>;
    // Columns from `first` on inside the target, for the fours.
    const u32 insideFours = !kFours || targetRow == nullptr || first < 0 || first >= width
                                ? 0
                                : static_cast<u32>(std::min<s64>(kRowPixels, width - first));
#endif
    // Columns from `first` on inside the target.
    const u32 inside = !zeroRests || targetRow == nullptr || first < 0 || first >= width
                           ? 0
                           : static_cast<u32>(std::min<s64>(kRowPixels, width - first));
    for (u32 i = 0; i < count; ++i) {
        const u32 column = place.of(i);
        if (i + 4 <= count && column + 4 <= inside && place.fourFrom(i, column)) {
            u32 four;
            std::memcpy(&four, results + i, 4);
            const u8* at = targetRow + static_cast<size_t>(first + column) * 8;
            if ((four & ~0x01010101u) == 0 && noneOrZero(colours + i, four) &&
                plainHalves(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at))) &&
                plainHalves(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16)))) {
                samples += static_cast<u64>(std::popcount(four));
                i += 3;
                continue;
            }
        }
#if defined(__AVX2__)
        if constexpr (kFours) {
            if (i + 4 <= count && column + 4 <= insideFours && place.fourFrom(i, column) &&
                fourDrew(results + i)) {
                u8* at = targetRow + static_cast<size_t>(first + column) * 8;
                WideLanes even, odd;
                if (lanesOfHalfFour(at, even, odd)) {
                    const auto pair = [&](u32 a, u32 b) {
                        return std::bit_cast<WideLanes>(
                            _mm256_set_m128(std::bit_cast<__m128>(sourceLanes(colours[b], results[b])),
                                            std::bit_cast<__m128>(sourceLanes(colours[a], results[a]))));
                    };
                    halvesOfFour(blendFour(pair(i, i + 2), even), blendFour(pair(i + 1, i + 3), odd), at);
                    samples += 4;
                    i += 3;
                    continue;
                }
            }
        }
#endif
        if (results[i] == kRowNothing)
            continue;
        ++samples;
        const s64 px = first + column;
        if (targetRow == nullptr || static_cast<u64>(px) >= width)
            continue;
        u8* at = targetRow + static_cast<size_t>(px) * 8;
        const TexelLanes src = sourceLanes(colours[i], results[i]);
        const bool rest = rests(src);
        if (i + 1 < count && results[i + 1] != kRowNothing && place.nextTo(i) &&
            static_cast<u64>(px) + 1 < width) {
            const TexelLanes next = sourceLanes(colours[i + 1], results[i + 1]);
            u64 words[2];
            std::memcpy(words, at, sizeof words);
            if (rest && rests(next) && plainHalves(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)))) {
                ++samples;
                ++i;
                continue;
            }
            TexelLanes a, b;
            // A pair holding a denormal half goes one texel at a time.
            if (lanesOfHalfPair(words[0], words[1], a, b)) {
                ++samples;
                ++i;
                halvesOfLanePair(blend(src, a), blend(next, b), words);
                std::memcpy(at, words, sizeof words);
                continue;
            }
        }
        if (rest && plainHalves(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at))))
            continue;
        const u64 word = halvesOfLanes(blend(src, lanesOfHalves(at)));
        std::memcpy(at, &word, sizeof word);
    }
    return samples;
}

// halfBlendRun's form for blends whose factors read the pixel's colours: writeOutput's read of the
// target's halves, blendPixel and its write, the factors of the draws blended most picked once a
// draw (`Sf`, `Df` the colour's codes, `Sa`, `Da` alpha's, each pair added; 0: any, through
// blendPixel).
template <u32 Sf, u32 Df, u32 Sa, u32 Da>
u64 halfBlendPixels(const DrawSetup& setup, u8* targetRow, u32 width, s64 first, u32 count,
                    const f32 (*colours)[4], const RowResult* results, RunColumns place) {
    if constexpr (Sf == 0) {
        const auto blend = [&](const f32 src[4], u16 halves[4]) {
            f32 dst[4], out[4];
            for (u32 c = 0; c < 4; ++c)
                dst[c] = floatOfHalf(halves[c]);
            blendPixel(setup, src, dst, out);
            for (u32 c = 0; c < 4; ++c)
                halves[c] = halfOfFloat(out[c]);
            return true;
        };
        return eachHalfPixel(targetRow, width, first, count, colours, results, place, blend);
    } else {
        // The channels side by side: each lane's product and sum as the colour's and alpha's.
        const auto blend = [](TexelLanes colour, TexelLanes dst) {
            const f32 src[4] = {colour[0], colour[1], colour[2], colour[3]};
            const f32 sf = alphaFactor<Sf>(src), df = alphaFactor<Df>(src);
            const TexelLanes sources = {sf, sf, sf, alphaFactor<Sa>(src)};
            const TexelLanes dests = {df, df, df, alphaFactor<Da>(src)};
            return colour * sources + dst * dests;
        };
        return eachHalfLanes(targetRow, width, first, count, colours, results, place, blend,
                             [](TexelLanes) { return false; });
    }
}

} // namespace

u64 halfBlendRun(const DrawSetup& setup, s32 py, s64 first, u32 count, const f32 (*colours)[4],
                 const RowResult* results, const u8* columns) {
    const RunColumns place{columns};
    MemorySurface& target = *setup.targets.colour[0];
    const u32 width = target.width();
    u8* targetRow =
        static_cast<u32>(py) < target.height() ? target.storage().texel(0, static_cast<u32>(py)) : nullptr;
    if (!setup.constantBlend) {
        // Factors that read the pixel's colours: the pairs drawn most (source alpha over its
        // inverse, added by source alpha, or over by one), picked once a draw.
        const u32 *rgb = setup.blendCodes[0], *alpha = setup.blendCodes[1];
        const auto is = [&](u32 sf, u32 df, u32 sa, u32 da) {
            return rgb[0] == sf && rgb[1] == df && rgb[2] == 1 && alpha[0] == sa && alpha[1] == da &&
                   alpha[2] == 1;
        };
        const auto run = [&](auto form) {
            return form(setup, targetRow, width, first, count, colours, results, place);
        };
        if (is(5, 6, 5, 6))
            return run(halfBlendPixels<5, 6, 5, 6>);
        if (is(5, 6, 2, 6))
            return run(halfBlendPixels<5, 6, 2, 6>);
        if (is(5, 2, 5, 2))
            return run(halfBlendPixels<5, 2, 5, 2>);
        if (is(5, 2, 2, 2))
            return run(halfBlendPixels<5, 2, 2, 2>);
        if (is(2, 6, 2, 6))
            return run(halfBlendPixels<2, 6, 2, 6>);
        return run(halfBlendPixels<0, 0, 0, 0>);
    }
    // Every channel's sum in its lane, a factor of one and a term of +0 included: halfOfFloat(+0 +
    // floatOfHalf(h)) is what a channel the source leaves keeps.
    TexelLanes sources, dests;
    std::memcpy(&sources, setup.blendSource, sizeof sources);
    std::memcpy(&dests, setup.blendDest, sizeof dests);
    const auto blend = [&](TexelLanes colour, TexelLanes dst) { return colour * sources + dst * dests; };
    // Most texels a black source meets under a factor of one stay as they are: they are not written.
    const bool ones =
        std::all_of(std::begin(setup.blendDest), std::end(setup.blendDest), [](f32 f) { return f == 1.0f; });
    const auto rests = [&](TexelLanes colour) {
        const LaneInts terms = std::bit_cast<LaneInts>(colour * sources);
        return ones && _mm_movemask_epi8(
                           _mm_cmpeq_epi32(std::bit_cast<__m128i>(terms), _mm_setzero_si128())) == 0xFFFF;
    };
#if defined(__AVX2__)
    // Each factor row in both halves by one load: two stores read back whole would wait on both.
    const __m128 sourceRow = _mm_loadu_ps(setup.blendSource), destRow = _mm_loadu_ps(setup.blendDest);
    const WideLanes sources8 = std::bit_cast<WideLanes>(_mm256_setr_m128(sourceRow, sourceRow));
    const WideLanes dests8 = std::bit_cast<WideLanes>(_mm256_setr_m128(destRow, destRow));
    const auto blendFour = [&](WideLanes colour, WideLanes dst) { return colour * sources8 + dst * dests8; };
    return eachHalfLanes(targetRow, width, first, count, colours, results, place, blend, rests,
                         rests(TexelLanes{}), blendFour);
#else
    return eachHalfLanes(targetRow, width, first, count, colours, results, place, blend, rests,
                         rests(TexelLanes{}));
#endif
}

u64 blendRun(const DrawSetup& setup, s32 py, s64 first, u32 count, const f32 (*colours)[4],
             const RowResult* results, const u8* columns) {
    const RunColumns place{columns};
    MemorySurface& target = *setup.targets.colour[0];
    const u32 width = target.width();
    const bool xTarget = target.format() == Format::X8R8G8B8;
    // The row, null when it lies below the target or no channel is written.
    u8* targetRow = static_cast<u32>(py) < target.height() && setup.writeMask[0] != 0
                        ? target.storage().texel(0, static_cast<u32>(py))
                        : nullptr;
    // The sources of the pixels that are written, clamped as writeOutput clamps them; a colour
    // like the pixel's before is encoded once.
    // Compared and copied in lanes: the copies are read back whole.
    alignas(32) f32 src[kRowPixels][4];
    u32 at[kRowPixels];
    u32 written = 0;
    u64 samples = 0;
    bool oneSource = true, any = false;
    __m128i last = _mm_setzero_si128();
    __m128 lastSource = _mm_setzero_ps();
    RowResult lastResult = kRowNothing;
#if defined(__AVX2__)
    // A draw's pixels are most often all encoded or all not: its first drawn pixel picks the form
    // (either gives every pixel its bits).
    u32 firstDrawn = 0;
    while (firstDrawn < count && results[firstDrawn] == kRowNothing)
        ++firstDrawn;
    const f32* steps = &srgbEncodeSteps()[0][0];
    if (firstDrawn < count && results[firstDrawn] == kRowEncoded) {
        // The colours gathered as they are, then encoded and clamped two at a time: a pixel's
        // encode waits on its gathers, two pixels' side by side overlap.
        bool encodes[kRowPixels], fresh[kRowPixels];
        bool anyEncoded = false;
        u32 changes = 0;
        // A run drawn whole and in order inside the row, as most are: eight pixels at a time, each
        // told from the one before by its bits and its result, as the loop below tells them.
        static_assert(kRowNothing == 0);
        bool whole = columns == nullptr && targetRow != nullptr && first >= 0 &&
                     static_cast<u64>(first) + count <= width;
        u32 checked = 0;
        for (; whole && checked + 8 <= count; checked += 8) {
            u64 eight;
            std::memcpy(&eight, results + checked, 8);
            whole = ((eight - 0x0101010101010101u) & ~eight & 0x8080808080808080u) == 0;
        }
        for (; whole && checked < count; ++checked)
            whole = results[checked] != kRowNothing;
        if (whole && count >= 4) {
            // Every pixel encoded, and its first four colours each new: no table or repeat would
            // take the run, so it is encoded and blended in one pass.
            bool allEncoded = true;
            u32 k = 0;
            for (; allEncoded && k + 8 <= count; k += 8) {
                u64 eight;
                std::memcpy(&eight, results + k, 8);
                static_assert(kRowEncoded == 2);
                allEncoded = eight == 0x0202020202020202u;
            }
            for (; allEncoded && k < count; ++k)
                allEncoded = results[k] == kRowEncoded;
            bool fresh = allEncoded;
            for (u32 j = 1; fresh && j < 4; ++j)
                fresh = std::memcmp(colours[j], colours[j - 1], sizeof colours[j]) != 0;
            if (fresh && encodedFours(setup, targetRow, xTarget, first, count, colours))
                return count;
        }
        if (whole) {
            samples = count;
            written = count;
            _mm_store_si128(reinterpret_cast<__m128i*>(src[0]),
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(colours[0])));
            fresh[0] = true;
            encodes[0] = results[0] == kRowEncoded;
            anyEncoded = encodes[0];
            at[0] = static_cast<u32>(first);
            changes = 1;
            u32 k = 1;
            const __m128i encodedResult = _mm_set1_epi8(static_cast<char>(kRowEncoded));
            for (; k + 8 <= count; k += 8) {
                u32 repeats = 0; // bit j: pixel k + j's bits are the one's before
                for (u32 j = 0; j < 8; j += 2) {
                    const __m256i pair = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(colours[k + j]));
                    const __m256i before =
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(colours[k + j - 1]));
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(src[k + j]), pair);
                    const u32 same = static_cast<u32>(
                        _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(pair, before))));
                    repeats |=
                        (static_cast<u32>((same & 0xF) == 0xF) | static_cast<u32>(same >> 4 == 0xF) << 1)
                        << j;
                }
                const __m128i result = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(results + k));
                const __m128i resultBefore =
                    _mm_loadl_epi64(reinterpret_cast<const __m128i*>(results + k - 1));
                const u32 sameResult =
                    static_cast<u32>(_mm_movemask_epi8(_mm_cmpeq_epi8(result, resultBefore)));
                const u32 freshBits = ~(repeats & sameResult) & 0xFFu;
                const u32 encodedBits =
                    static_cast<u32>(_mm_movemask_epi8(_mm_cmpeq_epi8(result, encodedResult))) & 0xFFu;
                std::memcpy(fresh + k, &kBitBytes.of[freshBits], 8);
                std::memcpy(encodes + k, &kBitBytes.of[encodedBits], 8);
                changes += static_cast<u32>(std::popcount(freshBits));
                anyEncoded = anyEncoded || encodedBits != 0;
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + k),
                                    _mm256_add_epi32(_mm256_set1_epi32(static_cast<s32>(first + k)),
                                                     _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
            }
            for (; k < count; ++k) {
                const __m128i colour = _mm_loadu_si128(reinterpret_cast<const __m128i*>(colours[k]));
                const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(colours[k - 1]));
                const bool differs = (results[k] != results[k - 1]) |
                                     (_mm_movemask_epi8(_mm_cmpeq_epi8(colour, before)) != 0xFFFF);
                fresh[k] = differs;
                changes += differs ? 1u : 0u;
                _mm_store_si128(reinterpret_cast<__m128i*>(src[k]), colour);
                encodes[k] = results[k] == kRowEncoded;
                anyEncoded = anyEncoded || encodes[k];
                at[k] = static_cast<u32>(first + k);
            }
            oneSource = changes == 1;
        }
        for (u32 i = 0; i < count && !whole; ++i) {
            if (results[i] == kRowNothing)
                continue;
            ++samples;
            const s64 px = first + place.of(i);
            if (targetRow == nullptr || static_cast<u64>(px) >= width)
                continue;
            const __m128i colour = _mm_loadu_si128(reinterpret_cast<const __m128i*>(colours[i]));
            // No branch on whether the colour is the last one's: neighbours' colours repeat at no
            // pattern a prediction would follow. A colour that repeats leaves `last` as it was.
            const bool differs = !any | (results[i] != lastResult) |
                                 (_mm_movemask_epi8(_mm_cmpeq_epi8(colour, last)) != 0xFFFF);
            oneSource = oneSource & !(differs & any);
            any = true;
            last = colour;
            lastResult = results[i];
            fresh[written] = differs;
            changes += differs ? 1u : 0u;
            _mm_store_si128(reinterpret_cast<__m128i*>(src[written]), colour);
            encodes[written] = results[i] == kRowEncoded;
            anyEncoded = anyEncoded || encodes[written];
            at[written++] = static_cast<u32>(px);
        }
        if (written == 0)
            return samples;
        // The sources still to encode and clamp.
        u32 unconverted = written;
        const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
        if (oneSource) {
            // One colour: encoded once, copied where no table takes it.
            const __m128 source = blendSourceLanes(src[0], encodes[0] ? kRowEncoded : kRowAsIs);
            const u32 copies = written >= kBlendTableRun && !readsTargetAlpha(setup, xTarget) ? 1 : written;
            for (u32 k = 0; k < copies; ++k)
                _mm_store_ps(src[k], source);
            anyEncoded = false;
            unconverted = 0;
        } else if (2 * changes < written) {
            // Colours that mostly repeat: each encoded once, where it starts.
            __m128 source = _mm_setzero_ps();
            for (u32 k = 0; k < written; ++k) {
                if (fresh[k])
                    source = blendSourceLanes(src[k], encodes[k] ? kRowEncoded : kRowAsIs);
                _mm_store_ps(src[k], source);
            }
            anyEncoded = false;
            unconverted = 0;
        }
        u32 k = 0;
        for (; k + 2 <= unconverted; k += 2) {
            __m256 value = _mm256_load_ps(src[k]);
            if (anyEncoded && (encodes[k] || encodes[k + 1])) {
                const __m256 pick = _mm256_castsi256_ps(_mm256_setr_m128i(
                    _mm_set1_epi32(encodes[k] ? -1 : 0), _mm_set1_epi32(encodes[k + 1] ? -1 : 0)));
                value = _mm256_blendv_ps(value, srgbEncodeEight(steps, value), pick);
            }
            _mm256_store_ps(src[k],
                            _mm256_and_ps(_mm256_cmp_ps(value, zero, _CMP_GT_OQ), _mm256_min_ps(value, one)));
        }
        if (k < unconverted)
            _mm_store_ps(src[k], blendSourceLanes(src[k], encodes[k] ? kRowEncoded : kRowAsIs));
    } else
#endif
    {
        for (u32 i = 0; i < count; ++i) {
            if (results[i] == kRowNothing)
                continue;
            ++samples;
            const s64 px = first + place.of(i);
            if (targetRow == nullptr || static_cast<u64>(px) >= width)
                continue;
            const __m128i colour = _mm_loadu_si128(reinterpret_cast<const __m128i*>(colours[i]));
            if (!any || results[i] != lastResult ||
                _mm_movemask_epi8(_mm_cmpeq_epi8(colour, last)) != 0xFFFF) {
                oneSource = oneSource && !any;
                any = true;
                lastSource = blendSourceLanes(colours[i], results[i]);
                last = colour;
                lastResult = results[i];
            }
            _mm_store_ps(src[written], lastSource);
            at[written++] = static_cast<u32>(px);
        }
        if (written == 0)
            return samples;
    }
    // A run of one colour looks each channel's result up by the target's byte.
    if (oneSource && written >= kBlendTableRun && !readsTargetAlpha(setup, xTarget)) {
        const BlendTable& table = blendTable(setup, src[0], xTarget);
        for (u32 k = 0; k < written; ++k)
            tableBlend(table, targetRow + static_cast<size_t>(at[k]) * 4);
        return samples;
    }
    switch (setup.rowBlend) {
    case RowBlend::Over:
        overPixels<false>(targetRow, xTarget, src, at, written);
        return samples;
    case RowBlend::OverAlphaOne:
        overPixels<true>(targetRow, xTarget, src, at, written);
        return samples;
    case RowBlend::None:
    case RowBlend::General:
        break;
    }
#if defined(__AVX2__)
    if (keepsAlphaBy(setup, true)) {
        keptAlphaPixels<true>(setup, targetRow, xTarget, src, at, written);
        return samples;
    }
    if (keepsAlphaBy(setup, false)) {
        keptAlphaPixels<false>(setup, targetRow, xTarget, src, at, written);
        return samples;
    }
#endif
    if (picksByOrder(setup)) {
        orderedPixels(setup, targetRow, xTarget, src, at, written);
        return samples;
    }
    if (setup.laneBlend) {
        if (setup.blend)
            lanePixels<true>(setup.blendLanes, targetRow, xTarget, src, at, written);
        else
            lanePixels<false>(setup.blendLanes, targetRow, xTarget, src, at, written);
        return samples;
    }
    for (u32 k = 0; k < written; ++k) {
        u8* texel = targetRow + static_cast<size_t>(at[k]) * 4;
        u32 word;
        std::memcpy(&word, texel, 4);
        word = blendedWord(setup, xTarget, src[k], word);
        std::memcpy(texel, &word, 4);
    }
    return samples;
}

namespace {

// The draw's run form over one pixel of `inputs`, reading `samplers`.
void runOnePixel(const DrawSetup& setup, const RowSampler* samplers, f32 (*inputs)[kRowInputs][4],
                 f32 (*colours)[4], RowResult* results, u64* texels) {
    RowShading row;
    row.context = &setup.pixelContext;
    row.samplers = samplers;
    row.inputCount = setup.varyings;
    row.inputs = inputs;
    row.colours = colours;
    row.results = results;
    thread_local RowPowers powers;
    row.powers = &powers;
    row.target = setup.rowTarget;
    row.texels = texels;
    row.count = 1;
    setup.rowEntry(row);
}

} // namespace

void uniformColour(const DrawSetup& setup, const SetupPrimitive& p, UniformColour& out) {
    out = UniformColour{};
    const Interpolants& planes = p.planes;
    // Pixels that each test their depth, or sample at their own level, are not alike.
    if (setup.rowBlend == RowBlend::None || setup.rowEntry == nullptr || setup.rowTested() ||
        setup.rowLevels || p.kind != SetupPrimitive::Kind::Triangle || !planes.flatW)
        return;
    const u32 varyings = setup.varyings;
    // shadeRun's inputs are then (start + 0 + 0) w at every pixel: start w.
    f32 inputs[1][kRowInputs][4];
    for (u32 r = 0; r < varyings; ++r)
        for (u32 c = 0; c < 4; ++c) {
            const f32* plane = planes.v[r][c];
            if (plane[1] != 0.0f || plane[2] != 0.0f || (plane[0] == 0.0f && std::signbit(plane[0])))
                return;
            inputs[0][r][c] = plane[0] * planes.w;
        }
    f32 colours[1][4] = {};
    RowResult results[1] = {kRowNothing};
    u64 texels[1] = {};
    runOnePixel(setup, setup.rowSamplers, inputs, colours, results, texels);
    out.valid = true;
    out.drawn = results[0] != kRowNothing;
    blendSource(colours[0], results[0], out.source);
}

bool uniformTexel(const DrawSetup& setup, const std::vector<SetupPrimitive>& primitives, u64& texel) {
    if (setup.options.plain || setup.rowEntry == nullptr || setup.depthRun || setup.rowTested() ||
        setup.rowLevels || primitives.empty() ||
        (setup.rowTarget != RowTarget::Bytes && setup.rowTarget != RowTarget::Halves) ||
        !copiesSamplerZero(setup.state.pixelShader->routineId()))
        return false;
    const u32 varyings = setup.varyings;
    // shadeRun's inputs are (start + step dx + row term) w: where the steps are 0 and w is flat,
    // start w at every pixel (a start of -0 may come out +0). Input 0 may vary: it only says which
    // texel is read.
    f32 inputs[1][kRowInputs][4];
    bool coordinateVaries = false;
    for (size_t k = 0; k < primitives.size(); ++k) {
        const SetupPrimitive& p = primitives[k];
        if (p.kind != SetupPrimitive::Kind::Triangle || !p.planes.flatW)
            return false;
        for (u32 r = 0; r < varyings; ++r)
            for (u32 c = 0; c < 4; ++c) {
                const f32* plane = p.planes.v[r][c];
                const f32 value = plane[0] * p.planes.w;
                const bool flat =
                    plane[1] == 0.0f && plane[2] == 0.0f && !(plane[0] == 0.0f && std::signbit(plane[0]));
                if (k == 0)
                    inputs[0][r][c] = value;
                if (flat && std::bit_cast<u32>(value) == std::bit_cast<u32>(inputs[0][r][c]))
                    continue;
                if (r != 0)
                    return false;
                coordinateVaries = true;
            }
    }
    // A colour quad's colour is input 0 itself.
    if (coordinateVaries && varyings >= 2 && inputs[0][1][0] > 0.5f)
        return false;
    // Every texture the routine reads: one noted fill (each of its texels that texel, under any
    // address mode but the border), read through a sampler of that one texel; or, where the
    // coordinate is the same at every pixel, its memory as it is.
    RowSampler samplers[kPixelSamplers];
    for (u32 i = 0; i < kPixelSamplers; ++i) {
        samplers[i] = setup.rowSamplers[i];
        const SamplerSetup& s = setup.samplers[i];
        if (s.source == nullptr)
            continue;
        const auto& levels = s.source->levels();
        const bool pending =
            std::any_of(levels.begin(), levels.end(), [](const auto& l) { return l->fillPending; });
        if (!pending) {
            if (coordinateVaries)
                return false;
            continue;
        }
        RowSampler& one = samplers[i];
        constexpr u32 kBorder = 4, kClamp = 3;
        if (levels.size() != 1 ||
            (one.kind != RowSampler::Kind::Point && one.kind != RowSampler::Kind::Linear) ||
            one.channels == nullptr || one.channels->texelBytes != levels.front()->fillSize ||
            s.address[0] == kBorder || s.address[1] == kBorder)
            return false;
        one.kind = RowSampler::Kind::Point;
        one.bits = levels.front()->fillTexel;
        one.rowPitch = levels.front()->fillSize;
        one.width = one.height = 1;
        one.widthF = one.heightF = 1.0f;
        one.address[0] = one.address[1] = kClamp;
    }
    f32 colours[1][4] = {};
    RowResult results[1] = {kRowNothing};
    u64 texels[1] = {};
    runOnePixel(setup, samplers, inputs, colours, results, texels);
    if (results[0] == kRowNothing)
        return false;
    if (results[0] == kRowTexel) {
        texel = texels[0];
        return true;
    }
    // As shadeRun writes the colour.
    const bool encoded = results[0] == kRowEncoded;
    const f32* colour = colours[0];
    if (setup.rowTarget == RowTarget::Bytes) {
        const SrgbEncodeBytes& encode = srgbEncodeBytes();
        const auto code = [&](f32 v) { return encoded ? encode.code(v) : unormByte(v); };
        texel = unormByte(colour[3]) << 24 | code(colour[0]) << 16 | code(colour[1]) << 8 | code(colour[2]);
        return true;
    }
    texel = 0;
    for (u32 c = 0; c < 4; ++c)
        texel |= rowTargetBits(RowTarget::Halves, encoded, c, colour[c]);
    return true;
}

u64 uniformRow(const DrawSetup& setup, const UniformColour& uniform, s32 py, s64 left, s64 right) {
    if (right < left || !uniform.drawn)
        return 0;
    const u64 samples = static_cast<u64>(right - left + 1);
    MemorySurface& target = *setup.targets.colour[0];
    const bool xTarget = target.format() == Format::X8R8G8B8;
    left = std::max<s64>(left, 0);
    right = std::min<s64>(right, static_cast<s64>(target.width()) - 1);
    if (static_cast<u32>(py) >= target.height() || setup.writeMask[0] == 0 || right < left)
        return samples;
    u8* at = target.storage().texel(static_cast<u32>(left), static_cast<u32>(py));
    const f32* src = uniform.source;
    if (right - left + 1 >= kBlendTableRun && !readsTargetAlpha(setup, xTarget)) {
        const BlendTable& table = blendTable(setup, src, xTarget);
        for (s64 px = left; px <= right; ++px, at += 4)
            tableBlend(table, at);
        return samples;
    }
    for (s64 px = left; px <= right; ++px, at += 4) {
        u32 word;
        std::memcpy(&word, at, 4);
        word = blendedWord(setup, xTarget, src, word);
        std::memcpy(at, &word, 4);
    }
    return samples;
}

namespace {

RowChannelKey lineKeyOf(const DrawSetup& setup, const Interpolants& planes) {
    RowChannelKey key = setup.span.lineKey;
    for (u32 c = 0; c < 4; ++c)
        key.params[c] = planes.v[setup.span.lineColour][c][0] * planes.w;
    return key;
}

// A triangle of fewer pixels is not worth the line codes of its colour.
constexpr s64 kLineCodedTriangle = 1024;

// The line form's codes for a triangle of one colour; null when the triangle is not of one colour
// or too small.
std::shared_ptr<const RowChannelCodes> triangleLineCodes(const DrawSetup& setup, const SetupPrimitive& p,
                                                         const SpanColumns* previous) {
    const s64 box = static_cast<s64>(p.box.right - p.box.left) * (p.box.bottom - p.box.top);
    if (box < kLineCodedTriangle || !lineForm(setup, p.planes))
        return nullptr;
    const RowChannelKey key = lineKeyOf(setup, p.planes);
    if (previous != nullptr && previous->lineCodes != nullptr &&
        sameChannelKey(previous->lineCodes->key, key))
        return previous->lineCodes;
    return std::make_shared<const RowChannelCodes>(*rowChannelCodes(key, true));
}

// Whether `codes` give every texel of an A8R8G8B8 or X8R8G8B8 layout as its own bytes in an 8-bit
// target, the alpha byte aside when the layout has none: that byte is `alpha` then.
bool bytesAsTheyAre(const RowSampler& s, const RowChannelCodes& codes, bool& ownAlpha, u32& alpha) {
    const ChannelReader reader(s, codes);
    if (reader.layout() != ChannelReader::k8888)
        return false;
    for (u32 v = 0; v < 256; ++v)
        if (codes.code[0][v] != u64{v} << 16 || codes.code[1][v] != u64{v} << 8 || codes.code[2][v] != v)
            return false;
    if (reader.mask[3] == 0xFF) {
        for (u32 v = 0; v < 256; ++v)
            if (codes.code[3][v] != u64{v} << 24)
                return false;
        ownAlpha = false;
        return true;
    }
    if (reader.mask[3] != 0 || (codes.code[3][0] & ~u64{0xFF000000u}) != 0)
        return false;
    ownAlpha = true;
    alpha = static_cast<u32>(codes.code[3][0]);
    return true;
}

} // namespace

void spanColumns(const DrawSetup& setup, const SetupPrimitive& p, SpanColumns& columns,
                 const SpanColumns* previous) {
    columns = SpanColumns{};
    const RowSpanForm& span = setup.span;
    const Interpolants& planes = p.planes;
    if ((!span.valid && span.lineColour < 0) || setup.rowEntry == nullptr ||
        p.kind != SetupPrimitive::Kind::Triangle || !planes.flatW)
        return;
    // u's y term and v's x term are zeros: they leave the sums as they are, but for the sign of a
    // zero, which takes the same texel.
    const f32 *uPlane = planes.v[0][0], *vPlane = planes.v[0][1];
    if (uPlane[2] != 0.0f || vPlane[1] != 0.0f)
        return;
    if (span.valid) {
        columns.codes = &span.codes;
    } else {
        columns.lineCodes = triangleLineCodes(setup, p, previous);
        if (columns.lineCodes == nullptr)
            return;
        columns.codes = columns.lineCodes.get();
    }
    // A marker without gradients is the same at every pixel (its zero terms add nothing that
    // matters to the test).
    if (span.valid && span.marker >= 0) {
        const f32* marker = planes.v[span.marker][0];
        if (marker[1] != 0.0f || marker[2] != 0.0f)
            return;
        if (marker[0] * planes.w > 0.5f) {
            // A colour quad: of one colour when its planes have no gradients. A channel's value is
            // then its plane's first term times w at every pixel, but for a first term of -0,
            // whose sign the zero terms may change (and a half target keeps).
            for (const f32* c : planes.v[0])
                if (c[1] != 0.0f || c[2] != 0.0f || (c[0] == 0.0f && std::signbit(c[0])))
                    return;
            columns.fill = true;
            for (u32 c = 0; c < 4; ++c)
                columns.texel |= rowTargetBits(setup.rowTarget, false, c, planes.v[0][c][0] * planes.w);
            return;
        }
    }
    const RowSampler& s = setup.rowSamplers[span.sampler];
    const f32 dy = static_cast<f32>(p.box.top) - planes.originY, uRow = uPlane[2] * dy;
    const size_t width = static_cast<size_t>(p.box.right - p.box.left);
    // The columns into `columns` (one a pixel column of the box) and what follows from them.
    const auto fill = [&](s64* columns, GeometryMemo::Columns& made) {
        for (s32 px = p.box.left; px < p.box.right; ++px, ++columns) {
            const f32 dx = static_cast<f32>(px) - planes.originX;
            const f32 u = (uPlane[0] + uPlane[1] * dx + uRow) * planes.w;
            // The other axis' term of a coordinate that is no finite number is no zero.
            if (!std::isfinite(u)) {
                *columns = -1;
                continue;
            }
            const s64 i = pointTexel(clampedCoord(spanCoord(span, 0, u)), s.widthF);
            u32 x = 0;
            *columns = i >= 0 && i < s.width                    ? i * s.channels->texelBytes
                       : addressed(s.address[0], i, s.width, x) ? static_cast<s64>(x) * s.channels->texelBytes
                                                                : -1;
        }
        const s64 *first = columns - width, *end = columns;
        made.inside = std::all_of(first, end, [](s64 c) { return c >= 0; });
        made.ordered = std::is_sorted(first, end);
        made.steps = width != 0 && first[0] >= 0;
        for (size_t k = 1; made.steps && k < width; ++k)
            made.steps = first[k] == first[k - 1] + 4;
    };
    const auto make = [&](GeometryMemo::Columns& made) {
        made.offsets.resize(width);
        fill(made.offsets.data(), made);
    };
    // Narrow triangles cost less to work out again than to look up.
    constexpr s32 kLeastMemoColumns = 64;
    if (setup.options.geometry != nullptr && p.box.right - p.box.left >= kLeastMemoColumns) {
        // Everything the columns follow from, as bits.
        const GeometryMemo::ColumnKey key{std::bit_cast<u32>(uPlane[0]),
                                          std::bit_cast<u32>(uPlane[1]),
                                          std::bit_cast<u32>(uRow),
                                          std::bit_cast<u32>(planes.originX),
                                          std::bit_cast<u32>(planes.w),
                                          static_cast<u32>(p.box.left),
                                          static_cast<u32>(p.box.right),
                                          std::bit_cast<u32>(span.scale[0]),
                                          std::bit_cast<u32>(span.offset[0]),
                                          std::bit_cast<u32>(s.widthF),
                                          s.width,
                                          s.address[0],
                                          s.channels->texelBytes};
        columns.kept = setup.options.geometry->columns(key, make);
    } else if (width <= SpanColumns::kInRecord) {
        columns.inRecordCount = static_cast<u32>(width);
        fill(columns.inRecord, columns.own);
    } else {
        make(columns.own);
    }
    const GeometryMemo::Columns& made = columns.kept != nullptr ? *columns.kept : columns.own;
    columns.inside = made.inside;
    columns.ordered = made.ordered;
    columns.wordCopy = setup.rowTarget == RowTarget::Bytes && span.halfCodes == nullptr && made.steps &&
                       bytesAsTheyAre(s, *columns.codes, columns.ownAlpha, columns.alpha);
}

namespace {

// A target texel of `T` at `at`: the low word of an 8-bit target's, a half-float one's whole.
template <RowTarget T> [[gnu::always_inline]] inline void storeTexel(u8* at, u64 texel) {
    if constexpr (T == RowTarget::Bytes) {
        const u32 low = static_cast<u32>(texel);
        std::memcpy(at, &low, 4);
    } else {
        std::memcpy(at, &texel, 8);
    }
}

template <ChannelReader::Layout L, RowTarget T>
u64 spanPixels(const DrawSetup& setup, const SetupPrimitive& p, const ChannelReader& reader, const u8* texels,
               const s64* column, u8* at, s32 py, s64 left, s64 right) {
    constexpr u32 Bytes = L == ChannelReader::kAny4 || L == ChannelReader::k8888 ? 4 : 2;
    constexpr size_t Out = T == RowTarget::Bytes ? 4 : 8;
    u64 samples = 0;
    // Neighbours of a stretched or flat picture often read the same word: its texel is kept.
    u32 lastWord = 0;
    u64 lastTexel = reader.codeOf<L>(0);
    for (s64 px = left; px <= right; ++px, at += Out) {
        const s64 c = column[px];
        if (c < 0) {
            samples += shadeRun(setup, p.planes, py, px, px);
            continue;
        }
        u32 word;
        if constexpr (Bytes == 2) {
            u16 texel;
            std::memcpy(&texel, texels + c, 2);
            word = texel;
        } else {
            std::memcpy(&word, texels + c, 4);
        }
        if (word != lastWord) {
            lastWord = word;
            lastTexel = reader.codeOf<L>(word);
        }
        storeTexel<T>(at, lastTexel);
        ++samples;
    }
    return samples;
}

// spanPixels over half-float texels.
template <RowTarget T>
u64 spanHalves(const DrawSetup& setup, const SetupPrimitive& p, const RowHalfCodes& codes, const u8* texels,
               const s64* column, u8* at, s32 py, s64 left, s64 right) {
    constexpr size_t Out = T == RowTarget::Bytes ? 4 : 8;
    u64 samples = 0;
    // As spanPixels: a word read again keeps its texel, its four codes not looked up again.
    u64 lastWord = 0;
    u64 lastTexel = codes.texelOf<T>(0);
    for (s64 px = left; px <= right; ++px, at += Out) {
        const s64 c = column[px];
        if (c < 0) {
            samples += shadeRun(setup, p.planes, py, px, px);
            continue;
        }
        u64 word;
        std::memcpy(&word, texels + c, 8);
        if (word != lastWord) {
            lastWord = word;
            lastTexel = codes.texelOf<T>(word);
        }
        storeTexel<T>(at, lastTexel);
        ++samples;
    }
    return samples;
}

template <RowTarget T>
u64 spanLayout(const DrawSetup& setup, const SetupPrimitive& p, const ChannelReader& reader, const u8* texels,
               const s64* column, u8* at, s32 py, s64 left, s64 right) {
    switch (reader.layout()) {
    case ChannelReader::k8888:
        return spanPixels<ChannelReader::k8888, T>(setup, p, reader, texels, column, at, py, left, right);
    case ChannelReader::k1555:
        return spanPixels<ChannelReader::k1555, T>(setup, p, reader, texels, column, at, py, left, right);
    case ChannelReader::kAny4:
        return spanPixels<ChannelReader::kAny4, T>(setup, p, reader, texels, column, at, py, left, right);
    case ChannelReader::kAny2:
        break;
    }
    return spanPixels<ChannelReader::kAny2, T>(setup, p, reader, texels, column, at, py, left, right);
}

// Whether pixels [a, b] of a row read the same bytes from texel rows `y0` and `y1`: texture rows
// of a stretched picture repeat. The texture must not be the target, whose rows the draw changes.
bool sameTexels(const DrawSetup& setup, const SetupPrimitive& p, const SpanColumns& columns, u32 y0, u32 y1,
                s64 a, s64 b) {
    const RowSampler& s = setup.rowSamplers[setup.span.sampler];
    if (a > b || !columns.ordered || s.bits == setup.targets.colour[0]->storage().data())
        return false;
    const s64* column = columns.offsets().data() - p.box.left;
    const size_t from = static_cast<size_t>(column[a]);
    const size_t count = static_cast<size_t>(column[b] - column[a]) + s.channels->texelBytes;
    return std::memcmp(s.bits + static_cast<size_t>(y0) * s.rowPitch + from,
                       s.bits + static_cast<size_t>(y1) * s.rowPitch + from, count) == 0;
}

} // namespace

bool spanTexelRow(const DrawSetup& setup, const SetupPrimitive& p, s32 py, s64 left, u32& y) {
    const Interpolants& planes = p.planes;
    const RowSampler& s = setup.rowSamplers[setup.span.sampler];
    const f32* vPlane = planes.v[0][1];
    const f32 dx = static_cast<f32>(left) - planes.originX, dy = static_cast<f32>(py) - planes.originY;
    const f32 v = (vPlane[0] + vPlane[1] * dx + vPlane[2] * dy) * planes.w;
    if (!std::isfinite(v))
        return false;
    const s64 j = pointTexel(clampedCoord(spanCoord(setup.span, 1, v)), s.heightF);
    if (j >= 0 && j < s.height) {
        y = static_cast<u32>(j);
        return true;
    }
    return addressed(s.address[1], j, s.height, y);
}

u64 spanRow(const DrawSetup& setup, const SetupPrimitive& p, const SpanColumns& columns, s32 py, s64 left,
            s64 right, SpanRowMemo* memo) {
    if (right < left)
        return 0;
    const RowSpanForm& span = setup.span;
    const Interpolants& planes = p.planes;
    const RowSampler& s = setup.rowSamplers[span.sampler];
    MemorySurface& target = *setup.targets.colour[0];
    const u32 bytes = s.channels->texelBytes;
    // Rows the target does not hold all of, and texels of other sizes, take the run form.
    if (static_cast<u32>(py) >= target.height() || left < 0 || right >= static_cast<s64>(target.width()) ||
        (span.halfCodes != nullptr ? bytes != 8 : bytes != 2 && bytes != 4))
        return shadeRun(setup, planes, py, left, right);
    if (columns.fill) {
        u8* at = target.storage().texel(static_cast<u32>(left), static_cast<u32>(py));
        if (setup.rowTarget == RowTarget::Bytes) {
            const u32 low = static_cast<u32>(columns.texel);
            for (s64 px = left; px <= right; ++px, at += 4)
                std::memcpy(at, &low, 4);
        } else {
            for (s64 px = left; px <= right; ++px, at += 8)
                std::memcpy(at, &columns.texel, 8);
        }
        return static_cast<u64>(right - left + 1);
    }
    u32 y = 0;
    if (!spanTexelRow(setup, p, py, left, y))
        return shadeRun(setup, planes, py, left, right);
    if (memo != nullptr && columns.inside && !columns.wordCopy) {
        // A row from the texel row of the row above, or from one of the same bytes there: its
        // pixels where the two overlap, the rest from the texels.
        const s64 a = std::max(left, memo->left), b = std::min(right, memo->right);
        const bool below = memo->py == py - 1 &&
                           (memo->texelRow == y || sameTexels(setup, p, columns, memo->texelRow, y, a, b));
        memo->py = py;
        memo->texelRow = y;
        if (below && a <= b) {
            const size_t out = setup.rowTarget == RowTarget::Bytes ? 4 : 8;
            std::memcpy(target.storage().texel(static_cast<u32>(a), static_cast<u32>(py)),
                        target.storage().texel(static_cast<u32>(a), static_cast<u32>(py - 1)),
                        static_cast<size_t>(b - a + 1) * out);
            spanRow(setup, p, columns, py, left, a - 1);
            spanRow(setup, p, columns, py, b + 1, right);
        } else {
            spanRow(setup, p, columns, py, left, right);
        }
        memo->left = left;
        memo->right = right;
        return static_cast<u64>(right - left + 1);
    }
    const u8* texels = s.bits + static_cast<size_t>(y) * s.rowPitch;
    const s64* column = columns.offsets().data() - p.box.left;
    u8* at = target.storage().texel(static_cast<u32>(left), static_cast<u32>(py));
    if (span.halfCodes != nullptr) {
        if (setup.rowTarget == RowTarget::Bytes)
            return spanHalves<RowTarget::Bytes>(setup, p, *span.halfCodes, texels, column, at, py, left,
                                                right);
        return spanHalves<RowTarget::Halves>(setup, p, *span.halfCodes, texels, column, at, py, left, right);
    }
    const ChannelReader reader(s, *columns.codes);
    if (columns.wordCopy) {
        const size_t count = static_cast<size_t>(right - left + 1);
        std::memcpy(at, texels + column[left], count * 4);
        if (columns.ownAlpha)
            for (size_t k = 0; k < count; ++k)
                at[4 * k + 3] = static_cast<u8>(columns.alpha >> 24);
        return count;
    }
    if (setup.rowTarget == RowTarget::Bytes)
        return spanLayout<RowTarget::Bytes>(setup, p, reader, texels, column, at, py, left, right);
    return spanLayout<RowTarget::Halves>(setup, p, reader, texels, column, at, py, left, right);
}

namespace {

template <ChannelReader::Layout L, RowTarget T>
u64 linePixels(const DrawSetup& setup, const Interpolants& planes, const RowChannelCodes* codes, u8* at,
               s32 py, s64 left, s64 right) {
    constexpr size_t Out = T == RowTarget::Bytes ? 4 : 8;
    const RowSampler& s = setup.rowSamplers[setup.span.sampler];
    ChannelReader reader(s, *codes);
    const f32 *uPlane = planes.v[0][0], *vPlane = planes.v[0][1];
    const f32 dy = static_cast<f32>(py) - planes.originY;
    // shadeRun's sums: the row's terms formed once.
    const f32 uRow = uPlane[2] * dy, vRow = vPlane[2] * dy, w = planes.w;
    u64 samples = 0;
    for (s64 px = left; px <= right; ++px, at += Out) {
        const f32 dx = static_cast<f32>(px) - planes.originX;
        const f32 u = (uPlane[0] + uPlane[1] * dx + uRow) * w, v = (vPlane[0] + vPlane[1] * dx + vRow) * w;
        u64 texel;
        if (!reader.texel<L>(u, v, texel)) {
            // The border colour: the run form's own way, after which the codes are looked up again
            // (the thread's remembered codes may have moved).
            samples += shadeRun(setup, planes, py, px, px);
            reader.code = rowChannelCodes(lineKeyOf(setup, planes), true)->code;
            continue;
        }
        storeTexel<T>(at, texel);
        ++samples;
    }
    return samples;
}

template <RowTarget T>
u64 lineLayout(const DrawSetup& setup, const Interpolants& planes, const RowChannelCodes* codes, u8* at,
               s32 py, s64 left, s64 right) {
    switch (ChannelReader(setup.rowSamplers[setup.span.sampler], *codes).layout()) {
    case ChannelReader::k8888:
        return linePixels<ChannelReader::k8888, T>(setup, planes, codes, at, py, left, right);
    case ChannelReader::k1555:
        return linePixels<ChannelReader::k1555, T>(setup, planes, codes, at, py, left, right);
    case ChannelReader::kAny4:
        return linePixels<ChannelReader::kAny4, T>(setup, planes, codes, at, py, left, right);
    case ChannelReader::kAny2:
        break;
    }
    return linePixels<ChannelReader::kAny2, T>(setup, planes, codes, at, py, left, right);
}

} // namespace

bool lineForm(const DrawSetup& setup, const Interpolants& planes) {
    const RowSpanForm& span = setup.span;
    if (span.lineColour < 0 || setup.rowEntry == nullptr || !planes.flatW)
        return false;
    const u32 bytes = setup.rowSamplers[span.sampler].channels->texelBytes;
    if (bytes != 2 && bytes != 4)
        return false;
    // A colour without gradients: each channel its plane's first term times w at every pixel,
    // but for a first term of -0, whose sign the zero terms may change (and a half target keeps).
    for (const f32* c : planes.v[span.lineColour])
        if (c[1] != 0.0f || c[2] != 0.0f || (c[0] == 0.0f && std::signbit(c[0])))
            return false;
    return true;
}

u64 lineRun(const DrawSetup& setup, const Interpolants& planes, bool make, s32 py, s64 left, s64 right) {
    if (right < left)
        return 0;
    MemorySurface& target = *setup.targets.colour[0];
    const RowChannelCodes* codes = rowChannelCodes(lineKeyOf(setup, planes), make);
    if (codes == nullptr || static_cast<u32>(py) >= target.height() || left < 0 ||
        right >= static_cast<s64>(target.width()))
        return shadeRun(setup, planes, py, left, right);
    u8* at = target.storage().texel(static_cast<u32>(left), static_cast<u32>(py));
    if (setup.rowTarget == RowTarget::Bytes)
        return lineLayout<RowTarget::Bytes>(setup, planes, codes, at, py, left, right);
    return lineLayout<RowTarget::Halves>(setup, planes, codes, at, py, left, right);
}

} // namespace port::gpu
