// The sky's routines: the atmosphere's depth tables and scatter maps, the dome coloured from them,
// the sun and moon sprites, the stars and the starry-sky gradient.
//
// Everything reads the sky block ("gSky", eleven registers c0-c10) as the sky unit fills it:
// extinction 4 pi beta (c0 Rayleigh, c2 Mie, c10.x cloud) with the layers' sizes in metres (c0.w
// atmosphere thickness, c1.w Rayleigh scale height, c2.w Mie layer thickness, c3.w Mie scale
// height, c4.w planet radius), the scattering by the intensity (c4, c5, c10.z), the sun colour and
// starry-sky intensity (c6), the sun direction and night factor (c7), the grid and the phases'
// terms 1 + g^2 and -2 g (c8, c9), the cloud slab's top and base (c9.z, c9.w) and the eye's height
// offset in world units (c10.w).
//
// Single scattering. A view ray from the eye (world y x 0.01 + the offset, in metres above the
// ground) along d gathers, at kPieceSteps midpoints t of each piece between the faces of the Mie
// layer and the cloud slab it crosses, the density rho(t) times the transmittance from the eye to
// t and from t toward the sun (kSunSteps midpoints a piece likewise), T = exp(-(c0 tau_R + c2 tau_M +
// c10.x tau_C)); a point whose sun ray meets the planet is in its shadow. The scatter map of the
// Rayleigh option holds c4 x the Rayleigh sum, the Mie option's c5 x the Mie sum, the cloud
// option's c10.z x the sum over the cloud slab; each texel is the ray through its dome vertex. The
// dome then gives sun colour x (R P_R + M P_M + C P_C) with P_R = 3 / (16 pi) (1 + mu^2) and the
// Henyey-Greenstein P = (1 - g^2) / (4 pi (1 + g^2 - 2 g mu)^1.5), mu the cosine toward the sun,
// plus the starry-sky gradient x c6.w x the night factor, dimmed by the view ray's transmittance
// from the depth tables. The corrected horizon lifts rays below it to it; the plain one ends them
// on the ground.
//
// Sky fog (a lit surface's fog when the sky fog unit is chosen): over s metres of air the surface's
// colour is dimmed by T = exp(-e s), e the fog's extinction (f2), and the sun's light scattered toward
// the eye over the path is added: f0 (the sun through the air at the ground) x (f4 (1 + mu^2) + f5 /
// (f6.x + f6.y mu)^1.5) x f3 x (1 - T), mu the cosine between the view ray and the sun. f4 and f5
// are 4 pi beta times the Rayleigh and Henyey-Greenstein phases' numerators, so over e (f3 = 1 / e)
// they are the phases themselves: the fog is bluish away from the sun and brighter toward it.
//
// Depth tables: texel (u, v) holds the optical length (metres of air at ground density) from height
// v x the atmosphere thickness along cos zenith 2u - 1 up to the top of the atmosphere (Rayleigh)
// or through the Mie layer (Mie), by kDepthSteps midpoints; a ray into the planet holds
// kBlockedLength.

#include "port/gpu/gpu_exp_lanes.h"
#include "port/gpu/gpu_half_lanes.h"
#include "port/gpu/gpu_internal.h"
#include "port/gpu/gpu_routine_support.h"
#include "port/gpu/gpu_shading.h"

#include <xmmintrin.h>
#if defined(__AVX__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <type_traits>
#include <vector>

namespace port::gpu {
namespace {

using namespace shading;

constexpr u32 kSkyDepthRoutineId = 0x55540101;
constexpr u32 kSkyScatterRoutineId = 0x55540102;
constexpr u32 kSkyDomeRoutineId = 0x55540104;
constexpr u32 kSkySunRoutineId = 0x55540106;
constexpr u32 kSkyMoonRoutineId = 0x55540107;
constexpr u32 kSkyStarRoutineId = 0x55540109;
constexpr u32 kSkyStarrySkyRoutineId = 0x5554010A;
constexpr u32 kCloudPuffVertexRoutineId = 0x5554010B, kCloudOrientedVertexRoutineId = 0x5554010C,
              kCloudPuffRoutineId = 0x5554010D;

// The routine words of the sky's options: the depth table's layer, the scatter map's sum, the
// horizon form.
constexpr u32 kWordMask = 0xFFFF0000u;
constexpr u32 kDepthWord = 0x5C700000u, kScatterWord = 0x5C710000u, kHorizonWord = 0x5C720000u;

constexpr u32 kSkyRegisters = 11;
constexpr u32 kPieceSteps = 12, kSunSteps = 12, kDepthSteps = 64;
constexpr f32 kBlockedLength = 1.0e9f;
constexpr f32 kPi = 3.14159265f;
// Clip depth of the sky and the stars: behind every surface, inside the far plane.
constexpr f32 kSkyDepth = 0.999999f;

// ---- the draw's values
constexpr u32 kSky = 0;                                      // 11 registers
constexpr u32 kInverseViewProjection = kSky + kSkyRegisters; // 4 registers
constexpr u32 kEye = kInverseViewProjection + 4;
constexpr u32 kSprite = kEye + 1; // 9 registers
// The dome's: starryShareBound of the draw, in its x.
constexpr u32 kStarryBound = kSprite + 9;
static_assert(kStarryBound + 1 <= RoutineDrawData::kValues);
// Words after the colour words: which sum or layer, the horizon form, which blocks are set; the
// dome's: its draw's number, low word first (0: none).
constexpr u32 kKindWord = kDataOption, kHorizonCorrected = kDataOption + 1, kSkySet = kDataOption + 2,
              kViewSet = kDataOption + 3, kSpriteSet = kDataOption + 4, kDomeDraw = kDataOption + 5;
static_assert(kDomeDraw + 1 < RoutineDrawData::kWords);

void prepareSky(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareColourWords(c, out);
    std::memset(out.values, 0, sizeof out.values);
    for (u32 w = kDataOption; w < RoutineDrawData::kWords; ++w)
        out.words[w] = 0;
    out.words[kHorizonCorrected] = 1;
    if (c.table != nullptr) {
        const size_t first = size_t{colourOutputCount(*c.table)} + samplerCount(*c.table);
        for (size_t k = first; k < c.table->variantWords.size(); ++k) {
            const u32 word = c.table->variantWords[k];
            if ((word & kWordMask) == kDepthWord || (word & kWordMask) == kScatterWord)
                out.words[kKindWord] = word & 0xFF;
            else if ((word & kWordMask) == kHorizonWord)
                out.words[kHorizonCorrected] = word & 1;
        }
    }
    out.words[kSkySet] = floatConstant(c, "gSky", out.values[kSky], kSkyRegisters) ? 1 : 0;
    out.words[kViewSet] =
        floatConstant(c, "gInverseViewProjection", out.values[kInverseViewProjection], 4) ? 1 : 0;
    floatConstant(c, "gEyePosition", out.values[kEye]);
    out.words[kSpriteSet] = floatConstant(c, "gSkySprite", out.values[kSprite], 9) ? 1 : 0;
    out.values[kStarryBound][0] = std::numeric_limits<f32>::infinity();
}

using Lanes = f32 __attribute__((vector_size(16)));
using LaneMask = s32 __attribute__((vector_size(16)));
using LaneWords = u32 __attribute__((vector_size(16)));

// The atmosphere of a sky block, in metres from the planet's centre.
struct Atmosphere {
    f32 ground, top, mieTop, cloudBase, cloudTop;
    f32 rayleighHeight, mieHeight;
    f32 extinctionR[3], extinctionM[3], extinctionC;
    bool clouds;
    explicit Atmosphere(const f32 (*sky)[4]) {
        ground = sky[4][3];
        top = ground + sky[0][3];
        mieTop = ground + sky[2][3];
        rayleighHeight = sky[1][3] > 0.0f ? sky[1][3] : 1.0f;
        mieHeight = sky[3][3] > 0.0f ? sky[3][3] : 1.0f;
        for (u32 i = 0; i < 3; ++i) {
            extinctionR[i] = sky[0][i];
            extinctionM[i] = sky[2][i];
        }
        extinctionC = sky[10][0];
        cloudBase = ground + sky[9][3];
        cloudTop = ground + sky[9][2];
        clouds = extinctionC > 0.0f && cloudTop > cloudBase;
    }
    // Densities at radius r: Rayleigh, Mie (inside its layer), cloud (inside its slab).
    void density(f32 r, f32 out[3]) const {
        const f32 h = std::max(r - ground, 0.0f);
        out[0] = std::exp(-h / rayleighHeight);
        out[1] = r <= mieTop ? std::exp(-h / mieHeight) : 0.0f;
        out[2] = clouds && r >= cloudBase && r <= cloudTop ? 1.0f : 0.0f;
    }
    void transmittance(const f32 depth[3], f32 out[3]) const {
        for (u32 i = 0; i < 3; ++i)
            out[i] =
                std::exp(-(extinctionR[i] * depth[0] + extinctionM[i] * depth[1] + extinctionC * depth[2]));
    }
    // transmittance with the three exponentials at once, a channel a lane (the fourth e^0, unread).
    void transmittanceOf(const f32 depth[3], f32 out[3]) const {
        const Lanes r = {extinctionR[0], extinctionR[1], extinctionR[2], 0.0f},
                    m = {extinctionM[0], extinctionM[1], extinctionM[2], 0.0f};
        const Lanes power = -(r * depth[0] + m * depth[1] + extinctionC * depth[2]);
        const LaneMask channels = {-1, -1, -1, 0};
        const Lanes through = expLanes(channels ? power : Lanes{});
        for (u32 i = 0; i < 3; ++i)
            out[i] = through[i];
    }
    // transmittance of {rayleigh, mie, 0} as lanes, alpha 0.
    Lanes throughOf(f32 rayleigh, f32 mie) const {
        const f32 depth[3] = {rayleigh, mie, 0.0f};
        const Lanes r = {extinctionR[0], extinctionR[1], extinctionR[2], 0.0f},
                    m = {extinctionM[0], extinctionM[1], extinctionM[2], 0.0f};
        const Lanes power = -(r * depth[0] + m * depth[1] + extinctionC * depth[2]);
        const LaneMask channels = {-1, -1, -1, 0};
        return channels ? expLanes(channels ? power : Lanes{}) : Lanes{};
    }
};

// Distance along unit `d` from `p` to where it leaves the sphere of `radius` about the centre; -1
// when it never is inside it ahead.
f32 exitDistance(const f32 p[3], const f32 d[3], f32 radius) {
    const f32 b = dot3(p, d);
    const f32 disc = b * b - (dot3(p, p) - radius * radius);
    if (disc < 0.0f)
        return -1.0f;
    return -b + std::sqrt(disc);
}
// Whether the ray from `p` along `d` meets the planet ahead.
bool hitsGround(const Atmosphere& a, const f32 p[3], const f32 d[3], f32* at = nullptr) {
    const f32 b = dot3(p, d);
    const f32 disc = b * b - (dot3(p, p) - a.ground * a.ground);
    if (disc < 0.0f || b > 0.0f)
        return false;
    const f32 nearT = -b - std::sqrt(disc);
    if (at != nullptr)
        *at = std::max(nearT, 0.0f);
    return nearT >= 0.0f || dot3(p, p) < a.ground * a.ground;
}

// Optical lengths (Rayleigh, Mie, cloud) from `p` along `d` over `length`, `steps` midpoints: a
// piece's ends lie on the faces where a density jumps, which its midpoints never touch.
void opticalDepth(const Atmosphere& a, const f32 p[3], const f32 d[3], f32 length, u32 steps, f32 out[3]) {
    out[0] = out[1] = out[2] = 0.0f;
    if (!(length > 0.0f))
        return;
    const f32 step = length / static_cast<f32>(steps);
    for (u32 k = 0; k < steps; ++k) {
        const f32 t = step * (static_cast<f32>(k) + 0.5f);
        const f32 q[3] = {p[0] + d[0] * t, p[1] + d[1] * t, p[2] + d[2] * t};
        f32 rho[3];
        a.density(std::sqrt(dot3(q, q)), rho);
        for (u32 i = 0; i < 3; ++i)
            out[i] += rho[i] * step;
    }
}

// The distances along a path of `length` from `p` along `d` where it crosses the Mie layer's top
// or the cloud slab's faces, in order, with 0 and `length` at the ends: the densities change
// abruptly there, so each piece between is sampled on its own.
struct PathPieces {
    static constexpr u32 kMost = 8;
    f32 at[kMost];
    u32 count = 0;
};
PathPieces pathPieces(const Atmosphere& a, const f32 p[3], const f32 d[3], f32 length) {
    PathPieces pieces;
    pieces.at[pieces.count++] = 0.0f;
    const f32 shells[3] = {a.mieTop, a.cloudBase, a.cloudTop};
    const f32 b = dot3(p, d), c0 = dot3(p, p);
    for (u32 k = 0; k < (a.clouds ? 3u : 1u); ++k) {
        const f32 disc = b * b - (c0 - shells[k] * shells[k]);
        if (disc < 0.0f)
            continue;
        const f32 root = std::sqrt(disc);
        for (const f32 t : {-b - root, -b + root})
            if (t > 0.0f && t < length && pieces.count + 1 < PathPieces::kMost)
                pieces.at[pieces.count++] = t;
    }
    std::sort(pieces.at + 1, pieces.at + pieces.count);
    pieces.at[pieces.count++] = length;
    return pieces;
}

// The transmittance from `p` toward the sun `s`: zero in the planet's shadow.
void sunTransmittance(const Atmosphere& a, const f32 p[3], const f32 s[3], f32 out[3]) {
    if (hitsGround(a, p, s)) {
        out[0] = out[1] = out[2] = 0.0f;
        return;
    }
    const f32 length = std::max(exitDistance(p, s, a.top), 0.0f);
    const PathPieces pieces = pathPieces(a, p, s, length);
    f32 depth[3] = {};
    for (u32 k = 0; k + 1 < pieces.count; ++k) {
        const f32 from = pieces.at[k];
        const f32 q[3] = {p[0] + s[0] * from, p[1] + s[1] * from, p[2] + s[2] * from};
        f32 piece[3];
        opticalDepth(a, q, s, pieces.at[k + 1] - from, kSunSteps, piece);
        for (u32 i = 0; i < 3; ++i)
            depth[i] += piece[i];
    }
    a.transmittance(depth, out);
}

// The run forms of the marches: the midpoints' radii and densities four at a time, each lane the
// one-point operations in their order, each exponential one call a lane, and the sums added point
// by point in order, so they give the bits of the forms above.

bool anyOf(LaneMask m);
// Atmosphere::density at the first `count` of four radii.
void densities4(const Atmosphere& a, Lanes r, u32 count, Lanes out[3]) {
    Lanes h = r - a.ground;
    h = h < 0.0f ? Lanes{} : h; // std::max(h, 0): NaN stays
    const Lanes rayleigh = -h / a.rayleighHeight, mie = -h / a.mieHeight;
    const LaneMask used = LaneMask{0, 1, 2, 3} < static_cast<s32>(count);
    const LaneMask inMie = used & (r <= a.mieTop);
    const LaneMask inCloud = used & (r >= a.cloudBase) & (r <= a.cloudTop);
    // A lane whose value is not kept takes e^0, so the far powers above the Mie layer never take
    // the slow way; above it a group takes none.
    out[0] = used ? expLanes(used ? rayleigh : Lanes{}) : Lanes{};
    out[1] = anyOf(inMie) ? (inMie ? expLanes(inMie ? mie : Lanes{}) : Lanes{}) : Lanes{};
    out[2] = a.clouds ? (inCloud ? Lanes{1.0f, 1.0f, 1.0f, 1.0f} : Lanes{}) : Lanes{};
}
// densities4 at eight radii, every one used, in one register's lanes: the exponentials' chains
// overlap.
void densities8(const Atmosphere& a, const ExpWide& r, ExpWide out[3]) {
    using Mask = decltype(r < 0.0f);
    ExpWide h = r - a.ground;
    h = h < 0.0f ? ExpWide{} : h;
    const ExpWide rayleigh = -h / a.rayleighHeight, mie = -h / a.mieHeight;
    const Mask inMie = r <= a.mieTop;
    const Mask inCloud = (r >= a.cloudBase) & (r <= a.cloudTop);
    expWide(rayleigh, out[0]);
#if defined(__AVX__)
    const bool anyMie = _mm256_movemask_ps(__m256(inMie)) != 0;
#else
    bool anyMie = false;
    for (u32 l = 0; l < 8; ++l)
        anyMie = anyMie || inMie[l] != 0;
#endif
    out[1] = ExpWide{};
    if (anyMie) {
        ExpWide e;
        expWide(inMie ? mie : ExpWide{}, e);
        out[1] = inMie ? e : ExpWide{};
    }
    const ExpWide ones = {1, 1, 1, 1, 1, 1, 1, 1};
    out[2] = a.clouds ? (inCloud ? ones : ExpWide{}) : ExpWide{};
}
// The radii of the points p + d t at four distances.
Lanes radii4(const f32 p[3], const f32 d[3], Lanes t) {
    const Lanes q0 = p[0] + d[0] * t, q1 = p[1] + d[1] * t, q2 = p[2] + d[2] * t;
    return _mm_sqrt_ps(q0 * q0 + q1 * q1 + q2 * q2);
}
// The midpoints k + 0.5 of steps from `first`.
Lanes midpoints4(u32 first) {
    const f32 k = static_cast<f32>(first);
    return Lanes{k, k + 1.0f, k + 2.0f, k + 3.0f} + 0.5f;
}

// opticalDepth as lanes.
void opticalDepthLanes(const Atmosphere& a, const f32 p[3], const f32 d[3], f32 length, u32 steps,
                       f32 out[3]) {
    out[0] = out[1] = out[2] = 0.0f;
    if (!(length > 0.0f))
        return;
    const f32 step = length / static_cast<f32>(steps);
    for (u32 k = 0; k < steps; k += 4) {
        const u32 count = std::min(steps - k, 4u);
        Lanes rho[3];
        densities4(a, radii4(p, d, step * midpoints4(k)), count, rho);
        for (u32 i = 0; i < 3; ++i) {
            const Lanes share = rho[i] * step;
            for (u32 n = 0; n < count; ++n)
                out[i] += share[n];
        }
    }
}

// sunTransmittance as lanes.
void sunTransmittanceLanes(const Atmosphere& a, const f32 p[3], const f32 s[3], f32 out[3]) {
    if (hitsGround(a, p, s)) {
        out[0] = out[1] = out[2] = 0.0f;
        return;
    }
    const f32 length = std::max(exitDistance(p, s, a.top), 0.0f);
    const PathPieces pieces = pathPieces(a, p, s, length);
    f32 depth[3] = {};
    for (u32 k = 0; k + 1 < pieces.count; ++k) {
        const f32 from = pieces.at[k];
        const f32 q[3] = {p[0] + s[0] * from, p[1] + s[1] * from, p[2] + s[2] * from};
        f32 piece[3];
        opticalDepthLanes(a, q, s, pieces.at[k + 1] - from, kSunSteps, piece);
        for (u32 i = 0; i < 3; ++i)
            depth[i] += piece[i];
    }
    a.transmittanceOf(depth, out);
}

// sunTransmittanceLanes at four points, a point a lane, where their paths toward the sun `s` are
// cut into as many pieces and none meets the planet: each lane the one-point operations in their
// order, the march's sums in lanes. False otherwise, nothing written.
bool sunTransmittances4(const Atmosphere& a, const Lanes p[3], const f32 s[3], Lanes out[3]) {
    PathPieces pieces[4];
    for (u32 l = 0; l < 4; ++l) {
        const f32 point[3] = {p[0][l], p[1][l], p[2][l]};
        if (hitsGround(a, point, s))
            return false;
        pieces[l] = pathPieces(a, point, s, std::max(exitDistance(point, s, a.top), 0.0f));
        if (pieces[l].count != pieces[0].count)
            return false;
    }
    const auto ends = [&](u32 k) {
        return Lanes{pieces[0].at[k], pieces[1].at[k], pieces[2].at[k], pieces[3].at[k]};
    };
    Lanes depth[3] = {};
    for (u32 k = 0; k + 1 < pieces[0].count; ++k) {
        // opticalDepth of the piece from each point's `from`.
        const Lanes from = ends(k), length = ends(k + 1) - from;
        const Lanes q[3] = {p[0] + s[0] * from, p[1] + s[1] * from, p[2] + s[2] * from};
        const Lanes step = length / static_cast<f32>(kSunSteps);
        Lanes sum[3] = {};
        // Two steps at a time.
        static_assert(kSunSteps % 2 == 0);
        for (u32 j = 0; j < kSunSteps; j += 2) {
            Lanes r[2];
            for (u32 h = 0; h < 2; ++h) {
                const Lanes t = step * (static_cast<f32>(j + h) + 0.5f);
                const Lanes q0 = q[0] + s[0] * t, q1 = q[1] + s[1] * t, q2 = q[2] + s[2] * t;
                r[h] = _mm_sqrt_ps(q0 * q0 + q1 * q1 + q2 * q2);
            }
            ExpWide rho[3];
            densities8(a, __builtin_shufflevector(r[0], r[1], 0, 1, 2, 3, 4, 5, 6, 7), rho);
            for (u32 i = 0; i < 3; ++i)
                sum[i] += __builtin_shufflevector(rho[i], rho[i], 0, 1, 2, 3) * step;
            for (u32 i = 0; i < 3; ++i)
                sum[i] += __builtin_shufflevector(rho[i], rho[i], 4, 5, 6, 7) * step;
        }
        // A piece of no length adds +0.
        const LaneMask along = length > 0.0f;
        for (u32 i = 0; i < 3; ++i)
            depth[i] += along ? sum[i] : Lanes{};
    }
    for (u32 i = 0; i < 3; ++i)
        out[i] =
            expLanes(-(a.extinctionR[i] * depth[0] + a.extinctionM[i] * depth[1] + a.extinctionC * depth[2]));
    return true;
}

// The unit direction through clip point (x, y) under the inverse view-projection `inv`; false
// where it has none.
bool viewDirection(const f32 (*inv)[4], f32 x, f32 y, f32 d[3]) {
    f32 p[2][3];
    for (u32 n = 0; n < 2; ++n) {
        const f32 z = static_cast<f32>(n);
        f32 q[4];
        for (u32 k = 0; k < 4; ++k)
            q[k] = x * inv[0][k] + y * inv[1][k] + z * inv[2][k] + inv[3][k];
        if (!(q[3] != 0.0f))
            return false;
        for (u32 k = 0; k < 3; ++k)
            p[n][k] = q[k] / q[3];
    }
    for (u32 k = 0; k < 3; ++k)
        d[k] = p[1][k] - p[0][k];
    return normalise3(d) >= kNormaliseEpsilon;
}

// The corrected horizon lifts a ray below it onto it.
void liftToHorizon(f32 d[3]) {
    if (d[1] >= 0.0f)
        return;
    d[1] = 0.0f;
    if (normalise3(d) < kNormaliseEpsilon) {
        d[0] = 1.0f;
        d[1] = d[2] = 0.0f;
    }
}

// The clip point of grid vertex (column, row) of a grid of `columns` x `rows`.
void gridPoint(f32 column, f32 row, f32 columns, f32 rows, f32& x, f32& y) {
    x = columns > 1.0f ? column * 2.0f / (columns - 1.0f) - 1.0f : 0.0f;
    y = rows > 1.0f ? 1.0f - row * 2.0f / (rows - 1.0f) : 0.0f;
}

// The eye's point in metres from the planet's centre.
void eyePoint(const RoutineDrawData& d, const Atmosphere& a, f32 p[3]) {
    const f32 height = std::max((d.values[kEye][1] + d.values[kSky + 10][3]) * 0.01f, 0.0f);
    p[0] = 0.0f;
    p[1] = a.ground + height;
    p[2] = 0.0f;
}

// The three scatter sums (0 Rayleigh, 1 Mie, 2 cloud) of the view ray from `eye` along `d`, per
// channel, before the scattering coefficients: each map's draw takes its own.
void scatterSums(const Atmosphere& a, const f32 eye[3], const f32 d[3], const f32 sun[3], bool corrected,
                 f32 out[3][3]) {
    for (u32 kind = 0; kind < 3; ++kind)
        out[kind][0] = out[kind][1] = out[kind][2] = 0.0f;
    f32 length = exitDistance(eye, d, a.top);
    f32 ground;
    if (!corrected && hitsGround(a, eye, d, &ground))
        length = ground;
    if (!(length > 0.0f))
        return;
    // The Mie layer is a few of its scale heights thick and the cloud slab fogs whole: the steps
    // between their faces are their own, so that each is sampled as finely as the air above.
    const PathPieces pieces = pathPieces(a, eye, d, length);
    f32 depth[3] = {};
    for (u32 piece = 0; piece + 1 < pieces.count; ++piece) {
        const f32 from = pieces.at[piece], to = pieces.at[piece + 1];
        if (!(to > from))
            continue;
        const f32 step = (to - from) / static_cast<f32>(kPieceSteps);
        for (u32 k = 0; k < kPieceSteps; ++k) {
            const f32 t = from + step * (static_cast<f32>(k) + 0.5f);
            const f32 p[3] = {eye[0] + d[0] * t, eye[1] + d[1] * t, eye[2] + d[2] * t};
            f32 rho[3];
            a.density(std::sqrt(dot3(p, p)), rho);
            // The eye's share up to the midpoint: the steps before and half of this one.
            f32 half[3];
            for (u32 i = 0; i < 3; ++i)
                half[i] = depth[i] + rho[i] * step * 0.5f;
            f32 toEye[3], toSun[3];
            a.transmittance(half, toEye);
            sunTransmittance(a, p, sun, toSun);
            for (u32 i = 0; i < 3; ++i) {
                for (u32 kind = 0; kind < 3; ++kind)
                    out[kind][i] += rho[kind] * toEye[i] * toSun[i] * step;
                depth[i] += rho[i] * step;
            }
        }
    }
}

// scatterSums as lanes: a piece's midpoints and their densities four at a time, then the march
// along them in order.
void scatterSumsLanes(const Atmosphere& a, const f32 eye[3], const f32 d[3], const f32 sun[3], bool corrected,
                      f32 out[3][3]) {
    for (u32 kind = 0; kind < 3; ++kind)
        out[kind][0] = out[kind][1] = out[kind][2] = 0.0f;
    f32 length = exitDistance(eye, d, a.top);
    f32 ground;
    if (!corrected && hitsGround(a, eye, d, &ground))
        length = ground;
    if (!(length > 0.0f))
        return;
    static_assert(kPieceSteps % 4 == 0);
    constexpr u32 kGroups = kPieceSteps / 4;
    const PathPieces pieces = pathPieces(a, eye, d, length);
    // The sums and the depths a channel a lane (the fourth unused), kept in registers from step to
    // step: each lane its channel's operations in their order.
    Lanes depth = {}, sums[3] = {};
    for (u32 piece = 0; piece + 1 < pieces.count; ++piece) {
        const f32 from = pieces.at[piece], to = pieces.at[piece + 1];
        if (!(to > from))
            continue;
        const f32 step = (to - from) / static_cast<f32>(kPieceSteps);
        Lanes t[kGroups], rho[kGroups][3], sunward[kGroups][3];
        for (u32 g = 0; g < kGroups; ++g) {
            t[g] = from + step * midpoints4(4 * g);
            densities4(a, radii4(eye, d, t[g]), 4, rho[g]);
            // The transmittances toward the sun of the group's midpoints, four at once where they can be.
            const Lanes p[3] = {eye[0] + d[0] * t[g], eye[1] + d[1] * t[g], eye[2] + d[2] * t[g]};
            if (sunTransmittances4(a, p, sun, sunward[g]))
                continue;
            for (u32 n = 0; n < 4; ++n) {
                const f32 point[3] = {p[0][n], p[1][n], p[2][n]};
                f32 toSun[3];
                sunTransmittanceLanes(a, point, sun, toSun);
                for (u32 i = 0; i < 3; ++i)
                    sunward[g][i][n] = toSun[i];
            }
        }
        for (u32 k = 0; k < kPieceSteps; ++k) {
            const u32 g = k / 4, n = k % 4;
            const Lanes density = {rho[g][0][n], rho[g][1][n], rho[g][2][n], 0.0f};
            const Lanes halves = depth + density * step * 0.5f;
            const f32 half[3] = {halves[0], halves[1], halves[2]};
            f32 toEye[3];
            a.transmittanceOf(half, toEye);
            const Lanes eyeward = {toEye[0], toEye[1], toEye[2], 0.0f},
                        toSun = {sunward[g][0][n], sunward[g][1][n], sunward[g][2][n], 0.0f};
            for (u32 kind = 0; kind < 3; ++kind)
                sums[kind] += density[kind] * eyeward * toSun * step;
            depth += density * step;
        }
    }
    for (u32 kind = 0; kind < 3; ++kind)
        for (u32 i = 0; i < 3; ++i)
            out[kind][i] = sums[kind][i];
}

// The sums of the rays traced lately, kept by every number they are made of: the three maps' draws
// trace the same rays, and so does every frame while the sky holds. Shared by the threads that
// draw.
class ScatterMemo {
public:
    // The atmosphere's 14 numbers, the eye, the ray and the sun, then the horizon form and whether
    // there are clouds.
    static constexpr u32 kWords = 24;
    struct Key {
        u32 words[kWords];
    };
    static Key keyOf(const Atmosphere& a, const f32 eye[3], const f32 d[3], const f32 sun[3],
                     bool corrected) {
        const f32 values[kWords - 1] = {a.ground,
                                        a.top,
                                        a.mieTop,
                                        a.cloudBase,
                                        a.cloudTop,
                                        a.rayleighHeight,
                                        a.mieHeight,
                                        a.extinctionR[0],
                                        a.extinctionR[1],
                                        a.extinctionR[2],
                                        a.extinctionM[0],
                                        a.extinctionM[1],
                                        a.extinctionM[2],
                                        a.extinctionC,
                                        eye[0],
                                        eye[1],
                                        eye[2],
                                        d[0],
                                        d[1],
                                        d[2],
                                        sun[0],
                                        sun[1],
                                        sun[2]};
        Key key;
        for (u32 k = 0; k + 1 < kWords; ++k)
            key.words[k] = std::bit_cast<u32>(values[k]);
        key.words[kWords - 1] = (corrected ? 1u : 0u) | (a.clouds ? 2u : 0u);
        return key;
    }
    // The set where `key` is kept.
    static u32 setOf(const Key& key) {
        // Pairs of words, each times its own odd number and summed: the products do not wait on
        // each other as one chain through every word would.
        static_assert(kWords % 2 == 0);
        u64 h = 0;
        for (u32 k = 0; k < kWords / 2; ++k) {
            u64 pair;
            std::memcpy(&pair, key.words + 2 * k, sizeof pair);
            h += pair * (0x9E3779B97F4A7C15ull + 2 * 0x632BE59BD9B4E019ull * k);
        }
        // The products carry low bits only upward: mix the high ones down.
        h ^= h >> 32;
        h *= 0xD6E8FEB86659FD93ull;
        h ^= h >> 29;
        h *= 0xBF58476D1CE4E5B9ull;
        h ^= h >> 32;
        return static_cast<u32>(h % kSets);
    }
    // A set's ways asked of memory ahead of the look-up: a run's misses then overlap instead of
    // waiting one by one.
    void fetch(u32 set) const {
        const char* at = reinterpret_cast<const char*>(&mSlots[set * kWays]);
        for (size_t b = 0; b < sizeof(Slot) * kWays; b += 64)
            __builtin_prefetch(at + b);
    }
    bool findIn(u32 set, const Key& key, f32 out[3][3]) {
        const std::lock_guard lock(mMutex);
        const Slot* slot = slotOf(set, key);
        if (slot == nullptr)
            return false;
        std::memcpy(out, slot->sums, sizeof slot->sums);
        return true;
    }
    void keepIn(u32 set, const Key& key, const f32 sums[3][3]) {
        const std::lock_guard lock(mMutex);
        Slot* slot = slotOf(set, key);
        for (u32 way = 0; slot == nullptr && way < kWays; ++way)
            if (!mSlots[set * kWays + way].used)
                slot = &mSlots[set * kWays + way];
        if (slot == nullptr) {
            // A full set gives up its ways in turn.
            slot = &mSlots[set * kWays + mNext[set]];
            mNext[set] = static_cast<u8>((mNext[set] + 1) % kWays);
        }
        slot->used = true;
        slot->key = key;
        std::memcpy(slot->sums, sums, sizeof slot->sums);
    }

private:
    // A few ways a set: a frame's rays (a map's texels) stay together even where their keys
    // meet in a set.
    static constexpr u32 kSets = 2048, kWays = 4;
    struct Slot {
        bool used = false;
        Key key;
        f32 sums[3][3];
    };
    Slot* slotOf(u32 set, const Key& key) {
        for (u32 way = 0; way < kWays; ++way) {
            Slot& slot = mSlots[set * kWays + way];
            if (slot.used && std::memcmp(slot.key.words, key.words, sizeof key.words) == 0)
                return &slot;
        }
        return nullptr;
    }
    std::mutex mMutex;
    std::vector<Slot> mSlots = std::vector<Slot>(kSets * kWays);
    std::vector<u8> mNext = std::vector<u8>(kSets);
};
ScatterMemo& scatterMemo() {
    static ScatterMemo memo;
    return memo;
}

template <class C> bool skyScatter(C& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareSky);
    f32 colour[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    if (d.words[kSkySet] != 0 && d.words[kViewSet] != 0) {
        const f32(*sky)[4] = d.values + kSky;
        const Atmosphere a(sky);
        const f32 columns = sky[8][0], rows = sky[8][1];
        // The texel's centre is its dome vertex.
        f32 x, y;
        gridPoint(c.inputs[0][0] * columns - 0.5f, c.inputs[0][1] * rows - 0.5f, columns, rows, x, y);
        f32 dir[3];
        if (viewDirection(d.values + kInverseViewProjection, x, y, dir)) {
            const bool corrected = d.words[kHorizonCorrected] != 0;
            if (corrected)
                liftToHorizon(dir);
            f32 eye[3];
            eyePoint(d, a, eye);
            const u32 kind = std::min<u32>(d.words[kKindWord], 2);
            f32 sums[3][3];
            // A run's pixels take theirs from the memo in skyScatterRun, which leaves this body only
            // the runs that trace no ray.
            scatterSums(a, eye, dir, sky[7], corrected, sums);
            const f32* sum = sums[kind];
            const f32* coefficient = kind == 0 ? sky[4] : kind == 1 ? sky[5] : nullptr;
            for (u32 i = 0; i < 3; ++i)
                colour[i] = sum[i] * (coefficient != nullptr ? coefficient[i] : sky[10][2]);
        }
    }
    writeEncoded(c, d, colour);
    return true;
}

// skyScatter of a run: every pixel's ray and memo key first, each key's ways fetched ahead, then the
// pixels' sums and colours as the body makes them.
void skyScatterRun(RowShading& row) {
    const RoutineDrawData& d = *row.context->drawData;
    if (row.inputCount == 0 || d.words[kSkySet] == 0 || d.words[kViewSet] == 0) {
        runForm<skyScatter<RowPixel>>(row);
        return;
    }
    const f32(*sky)[4] = d.values + kSky;
    const Atmosphere a(sky);
    const f32 columns = sky[8][0], rows = sky[8][1];
    const bool corrected = d.words[kHorizonCorrected] != 0;
    f32 eye[3];
    eyePoint(d, a, eye);
    ScatterMemo& memo = scatterMemo();
    ScatterMemo::Key keys[kRowPixels];
    u32 sets[kRowPixels];
    f32 dirs[kRowPixels][3];
    bool seen[kRowPixels];
    for (u32 i = 0; i < row.count; ++i) {
        const f32* at = row.inputs[i][0];
        f32 x, y;
        gridPoint(at[0] * columns - 0.5f, at[1] * rows - 0.5f, columns, rows, x, y);
        seen[i] = viewDirection(d.values + kInverseViewProjection, x, y, dirs[i]);
        if (!seen[i])
            continue;
        if (corrected)
            liftToHorizon(dirs[i]);
        keys[i] = ScatterMemo::keyOf(a, eye, dirs[i], sky[7], corrected);
        sets[i] = ScatterMemo::setOf(keys[i]);
        memo.fetch(sets[i]);
    }
    const u32 kind = std::min<u32>(d.words[kKindWord], 2);
    const f32* coefficient = kind == 0 ? sky[4] : kind == 1 ? sky[5] : nullptr;
    for (u32 i = 0; i < row.count; ++i) {
        RowPixel pixel{row, i, row.inputs[i], row.inputCount, kRowOutputs};
        row.results[i] = kRowAsIs;
        f32 colour[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        if (seen[i]) {
            f32 sums[3][3];
            if (!memo.findIn(sets[i], keys[i], sums)) {
                scatterSumsLanes(a, eye, dirs[i], sky[7], corrected, sums);
                memo.keepIn(sets[i], keys[i], sums);
            }
            const f32* sum = sums[kind];
            for (u32 k = 0; k < 3; ++k)
                colour[k] = sum[k] * (coefficient != nullptr ? coefficient[k] : sky[10][2]);
        }
        writeEncoded(pixel, d, colour);
    }
}

// The optical length of one layer from height v along cos zenith 2u - 1.
template <class C> bool skyDepth(C& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareSky);
    f32 colour[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    if (d.words[kSkySet] != 0) {
        const Atmosphere a(d.values + kSky);
        const f32 mu = std::clamp(c.inputs[0][0] * 2.0f - 1.0f, -1.0f, 1.0f);
        const f32 p[3] = {0.0f, a.ground + std::clamp(c.inputs[0][1], 0.0f, 1.0f) * (a.top - a.ground), 0.0f};
        const f32 dir[3] = {std::sqrt(std::max(1.0f - mu * mu, 0.0f)), mu, 0.0f};
        f32 length;
        if (hitsGround(a, p, dir)) {
            length = kBlockedLength;
        } else {
            f32 depth[3];
            const f32 along = std::max(exitDistance(p, dir, a.top), 0.0f);
            if constexpr (std::is_same_v<C, RowPixel>)
                opticalDepthLanes(a, p, dir, along, kDepthSteps, depth);
            else
                opticalDepth(a, p, dir, along, kDepthSteps, depth);
            length = d.words[kKindWord] == 0 ? depth[0] : depth[1];
        }
        colour[0] = colour[1] = colour[2] = length;
    }
    writeEncoded(c, d, colour);
    return true;
}

// The dome's vertex: the grid point as it stands, at the back of the view; the pixel gets it as
// input 0.
bool skyDomeVertex(ShaderRoutineContext& c) {
    if (c.inputCount == 0 || c.outputCount < kScreenQuadOutputs)
        return false;
    const f32* a = c.inputs[0];
    const f32 position[4] = {a[0], a[1], kSkyDepth, 1.0f}, grid[4] = {a[0], a[1], 0.0f, 0.0f};
    std::memcpy(c.outputs[0], position, sizeof position);
    std::memcpy(c.outputs[1], grid, sizeof grid);
    std::memset(c.outputs[2], 0, sizeof c.outputs[2]);
    return true;
}

constexpr u32 kRayleighMap = 0, kMieMap = 1, kStarryMap = 2, kCloudMap = 3, kRayleighDepth = 4, kMieDepth = 5;

f32 henyeyGreenstein(f32 onePlusG2, f32 minusTwoG, f32 mu) {
    const f32 g = -0.5f * minusTwoG;
    const f32 base = std::max(onePlusG2 + minusTwoG * mu, 1.0e-6f);
    return (1.0f - g * g) / (4.0f * kPi * base * std::sqrt(base));
}

// A one-level R32F table sampled bilinearly, read from its texels as the sampler reads it: the
// depth tables, which the starry sky reads at a row's few heights.
struct FloatTable {
    const u8* bits = nullptr;
    size_t pitch = 0;
    u32 size[2] = {};
    u32 address[2] = {};
    f32 border = 0.0f;
};
bool floatTableOf(const RowSampler& s, FloatTable& out) {
    if (s.kind != RowSampler::Kind::General || s.setup == nullptr)
        return false;
    const SamplerSetup& look = *s.setup;
    const auto linear = [](u32 code) { return code == 2 || code == 3; };
    if (look.source == nullptr || look.type != ResourceType::Texture || look.levels != 1 ||
        look.dimensions != 2 || look.srgb || !linear(look.minFilter) || !linear(look.magFilter) ||
        look.source->levels().empty())
        return false;
    const LevelStorage& level = *look.source->levels().front();
    if (level.format != Format::R32F || level.width == 0 || level.height == 0)
        return false;
    out.bits = level.data();
    out.pitch = level.rowPitch;
    out.size[0] = level.width;
    out.size[1] = level.height;
    out.address[0] = look.address[0];
    out.address[1] = look.address[1];
    out.border = look.border[0];
    return true;
}
// A coordinate's bilinear steps along an axis of `size` texels (1/256 of a texel).
s64 tableSteps(f32 coord, u32 size) {
    return snappedSteps(clampedCoord(coord) * static_cast<f32>(size) - 0.5f);
}
// One axis of a bilinear look-up at its steps: the two texels (false: the border) and their
// weights.
struct TableAxis {
    u32 at[2];
    bool inside[2];
    f32 weight[2];
};
TableAxis tableAxis(const FloatTable& t, u32 axis, s64 steps) {
    TableAxis out;
    const s64 low = steps >> 8;
    const f32 high = static_cast<f32>(steps - low * 256) / 256.0f;
    out.weight[0] = 1.0f - high;
    out.weight[1] = high;
    for (u32 k = 0; k < 2; ++k)
        out.inside[k] = addressed(t.address[axis], low + k, t.size[axis], out.at[k]);
    return out;
}
// The red channel of the sample at axes `x` and `y`: the corners in the sampler's order, those of
// weight 0 left out.
f32 floatTableSample(const FloatTable& t, const TableAxis& x, const TableAxis& y) {
    f32 sum = 0.0f;
    for (u32 corner = 0; corner < 4; ++corner) {
        const u32 hx = corner & 1, hy = corner >> 1;
        f32 w = 1.0f;
        w *= x.weight[hx];
        w *= y.weight[hy];
        if (w == 0.0f)
            continue;
        f32 texel = t.border;
        if (x.inside[hx] && y.inside[hy])
            std::memcpy(&texel, t.bits + static_cast<size_t>(y.at[hy]) * t.pitch + size_t{x.at[hx]} * 4, 4);
        sum += texel * w;
    }
    return sum;
}

// The starry sky's transmittance by the two optical lengths it is made of, for the atmosphere's
// extinctions it was worked out under: along a draw many pixels look through the same lengths, and
// each would cost three exponentials. Each drawing thread keeps its own.
class ThroughMemo {
public:
    // Sets the extinctions the lengths are taken under; a change forgets every slot.
    void under(const Atmosphere& a) {
        u32 now[kExtinctions];
        for (u32 i = 0; i < 3; ++i) {
            now[i] = std::bit_cast<u32>(a.extinctionR[i]);
            now[3 + i] = std::bit_cast<u32>(a.extinctionM[i]);
        }
        now[6] = std::bit_cast<u32>(a.extinctionC);
        if (mAtmosphere && std::memcmp(now, mExtinction, sizeof now) == 0)
            return;
        std::memcpy(mExtinction, now, sizeof now);
        mAtmosphere = a;
        if (++mEra == 0) {
            std::fill(mSlots.begin(), mSlots.end(), Slot{});
            mEra = 1;
        }
    }
    // Atmosphere(...).transmittance of {rayleigh, mie, 0} as lanes (alpha 0), under the
    // extinctions last set. `near` picks the slot: the table's steps, whose low bits neighbouring
    // lengths do not share, so a draw's lengths spread over the slots.
    Lanes through(f32 rayleigh, f32 mie, s64 near) {
        const u32 r = std::bit_cast<u32>(rayleigh), m = std::bit_cast<u32>(mie);
        Slot& slot = mSlots[static_cast<u64>(near) & ((u64{1} << kSlotBits) - 1)];
        if (slot.era != mEra || slot.rayleigh != r || slot.mie != m) {
            const f32 depth[3] = {rayleigh, mie, 0.0f};
            f32 out[3];
            mAtmosphere->transmittance(depth, out);
            slot.through = Lanes{out[0], out[1], out[2], 0.0f};
            slot.rayleigh = r;
            slot.mie = m;
            slot.era = mEra;
        }
        return slot.through;
    }

private:
    static constexpr u32 kSlotBits = 13, kExtinctions = 7;
    struct Slot {
        Lanes through = {};
        u32 rayleigh = 0, mie = 0, era = 0; // era 0: empty
    };
    std::optional<Atmosphere> mAtmosphere;
    u32 mExtinction[kExtinctions] = {};
    u32 mEra = 0;
    std::vector<Slot> mSlots = std::vector<Slot>(size_t{1} << kSlotBits);
};

// The starry sky's shares of a dome draw by the steps they are made of (the gradient's, the depth
// tables'): each step's texel, lengths and transmittance hold still while the draw lasts, so every
// pixel of those steps has the same share. Kept for one draw at a time; another forgets every slot.
// Each drawing thread keeps its own.
class ShareMemo {
public:
    // The draw (its number, not 0) whose shares are kept.
    void of(u64 draw) {
        if (draw == mDraw)
            return;
        mDraw = draw;
        if (++mEra == 0) {
            std::fill(mSlots.begin(), mSlots.end(), Slot{});
            mEra = 1;
        }
    }
    // The share at the gradient's steps `up` and the tables' steps, where kept; null otherwise.
    const Lanes* find(s32 up, s32 rayleigh, s32 mie) const {
        const Slot& slot = mSlots[slotOf(up, rayleigh)];
        return slot.era == mEra && slot.up == up && slot.rayleigh == rayleigh && slot.mie == mie ? &slot.share
                                                                                                 : nullptr;
    }
    void keep(s32 up, s32 rayleigh, s32 mie, Lanes share) {
        mSlots[slotOf(up, rayleigh)] = {share, mEra, up, rayleigh, mie};
    }

private:
    // Both steps rise with the ray's y, the two by one at a time at most between them, so their sum
    // tells apart the pairs a draw meets.
    static u32 slotOf(s32 up, s32 rayleigh) {
        return (static_cast<u32>(up) + static_cast<u32>(rayleigh)) & ((1u << kBits) - 1);
    }
    static constexpr u32 kBits = 15;
    struct Slot {
        Lanes share = {};
        u32 era = 0; // 0: empty
        s32 up = 0, rayleigh = 0, mie = 0;
    };
    u64 mDraw = 0;
    u32 mEra = 0;
    std::vector<Slot> mSlots = std::vector<Slot>(size_t{1} << kBits);
};

// The bound scatter maps' corners last read, by their low texel (a corner past the edge is the low
// one again; its weight is 0): the maps are small and the dome's triangles lie each in one of
// their cells, so most pixels read the corners of the one before, in its run or the run before.
// Kept while a thread draws one draw through the same samplers: their texels hold still.
struct DomeCorners {
    bool kept = false;
    s64 x = 0, y = 0;
    // Every kept corner finite: one of weight 0 then adds a zero, which leaves a sum that is never -0.
    bool finite = false;
    Lanes values[3][4];
#if defined(__AVX__)
    // Each corner's channel in every lane of eight, for the colours' products of eight pixels.
    ExpWide wide[3][4][3];
#endif
};

// What a run of the dome keeps from pixel to pixel: the depth tables read from their texels, and
// the starry sky's transmittance at the tables' last steps (it repeats while they do).
struct DomeRun {
    bool direct = false;
    // The two tables, the draw's on this thread: not copied for each run.
    const FloatTable* tables = nullptr;
    // The tables' rows at the eye's height (the draw's) and this thread's memo, once `placed`.
    bool placed = false;
    TableAxis heights[2] = {};
    const Atmosphere* air = nullptr;
    ThroughMemo* throughs = nullptr;
    ShareMemo* shares = nullptr;
    bool kept = false;
    s64 steps[2] = {};
    // Kept as lanes, as the colour reads them: read back from floats stored one by one they
    // would wait for each store.
    Lanes through = {};
    // The starry gradient where a bilinear sample of it is a function of its steps: its last.
    const RowSampler* starry = nullptr;
    bool starryKept = false;
    s64 starrySteps = 0;
    Lanes starryTexel = {};
    // The scatter maps where each bound one is a half-float map read from its texels and all
    // are of one size (`fused`; null: a map not bound, which reads zeros).
    bool fused = false;
    const RowSampler* const* maps = nullptr; // three, the draw's on this thread
    u32 bound = 0;                           // bit k: maps[k] not null
    // The maps' corners, this thread's for the draw.
    DomeCorners* corners = nullptr;
    // The maps' step along v for the coordinate v last read: along a row it mostly stays.
    bool rowKept = false;
    u32 rowCoord = 0;
    s64 rowLow = 0;
    f32 rowWeight = 0.0f;
};

// The first bound map, whose size they all have.
const RowSampler& domeMapsSize(const DomeRun& run) {
    const RowSampler* const* maps = run.maps;
    return *(maps[0] != nullptr ? maps[0] : maps[1] != nullptr ? maps[1] : maps[2]);
}
// The bound maps' corners at the low texel (lowX, lowY), unless they are those kept (a corner past
// the edge is the low one again; its weight is 0).
void keepCorners(DomeRun& run, s64 lowX, s64 lowY) {
    DomeCorners& kept = *run.corners;
    if (kept.kept && lowX == kept.x && lowY == kept.y)
        return;
    const RowSampler* const* maps = run.maps;
    const RowSampler& s = domeMapsSize(run);
    for (u32 k = 0; k < 3; ++k) {
        if (maps[k] == nullptr)
            continue;
        const RowSampler& map = *maps[k];
        const f32* halves = map.channels->halves;
        const u8* at = map.bits + static_cast<size_t>(lowY) * map.rowPitch + static_cast<size_t>(lowX) * 8;
        const size_t dx = lowX + 1 < s.width ? 8 : 0, dy = lowY + 1 < s.height ? map.rowPitch : 0;
        const u8* corners[4] = {at, at + dx, at + dy, at + dy + dx};
        for (u32 corner = 0; corner < 4; ++corner) {
            u64 word;
            std::memcpy(&word, corners[corner], 8);
            kept.values[k][corner] =
                Lanes{halves[static_cast<u16>(word)], halves[static_cast<u16>(word >> 16)],
                      halves[static_cast<u16>(word >> 32)], halves[static_cast<u16>(word >> 48)]};
        }
    }
    LaneMask finite = LaneMask{} == 0;
    for (u32 k = 0; k < 3; ++k)
        if (maps[k] != nullptr)
            for (u32 corner = 0; corner < 4; ++corner)
                finite &= kept.values[k][corner] - kept.values[k][corner] == 0.0f;
    kept.finite = _mm_movemask_ps(std::bit_cast<__m128>(finite)) == 15;
#if defined(__AVX__)
    for (u32 k = 0; k < 3; ++k)
        if (maps[k] != nullptr)
            for (u32 corner = 0; corner < 4; ++corner)
                for (u32 i = 0; i < 3; ++i)
                    kept.wide[k][corner][i] = ExpWide(_mm256_set1_ps(kept.values[k][corner][i]));
#endif
    kept.x = lowX;
    kept.y = lowY;
    kept.kept = true;
}

// The three scatter maps' bilinear samples at one coordinate, as rowLinear takes each (the steps,
// the same for maps of one size, worked out once), those not bound left as they are; false where a
// corner lies past the maps' edge.
bool domeMaps(DomeRun& run, const f32 coord[4], f32* const out[3]) {
    const RowSampler* const* maps = run.maps;
    const RowSampler& s = domeMapsSize(run);
    s64 lowX, lowY;
    f32 weightX, weightY;
    rowLinearStep(coord[0], s.widthF, lowX, weightX);
    if (!run.rowKept || std::bit_cast<u32>(coord[1]) != run.rowCoord) {
        rowLinearStep(coord[1], s.heightF, run.rowLow, run.rowWeight);
        run.rowCoord = std::bit_cast<u32>(coord[1]);
        run.rowKept = true;
    }
    lowY = run.rowLow;
    weightY = run.rowWeight;
    const bool stepX = weightX != 0.0f, stepY = weightY != 0.0f;
    if (static_cast<u64>(lowX) >= u64{s.width} - stepX || static_cast<u64>(lowY) >= u64{s.height} - stepY)
        return false;
    keepCorners(run, lowX, lowY);
    const f32 wx[2] = {1.0f - weightX, weightX}, wy[2] = {1.0f - weightY, weightY};
    f32 weight[4];
    for (u32 corner = 0; corner < 4; ++corner)
        weight[corner] = wx[corner & 1] * wy[corner >> 1];
    for (u32 k = 0; k < 3; ++k) {
        if (maps[k] == nullptr)
            continue;
        Lanes sum = {0.0f, 0.0f, 0.0f, 0.0f};
        for (u32 corner = 0; corner < 4; ++corner)
            if (weight[corner] != 0.0f)
                sum += run.corners->values[k][corner] * weight[corner];
        std::memcpy(out[k], &sum, sizeof sum);
    }
    return true;
}

// What the dome's colour at a pixel is made of besides its samples: the view ray (lifted to the
// horizon where corrected), its three phases and the maps' coordinate.
struct DomeRay {
    f32 dir[3];
    f32 rayleigh, mie, cloud;
    f32 coord[4];
};
bool domeRay(const RoutineDrawData& d, f32 x, f32 y, DomeRay& out) {
    if (!viewDirection(d.values + kInverseViewProjection, x, y, out.dir))
        return false;
    const f32(*sky)[4] = d.values + kSky;
    if (d.words[kHorizonCorrected] != 0)
        liftToHorizon(out.dir);
    const f32 mu = dot3(out.dir, sky[7]);
    out.rayleigh = 3.0f / (16.0f * kPi) * (1.0f + mu * mu);
    out.mie = henyeyGreenstein(sky[8][2], sky[8][3], mu);
    out.cloud = henyeyGreenstein(sky[9][0], sky[9][1], mu);
    // The maps' texel centres are the grid's vertices.
    const f32 columns = sky[8][0], rows = sky[8][1];
    out.coord[0] = ((x + 1.0f) * 0.5f * (columns - 1.0f) + 0.5f) / columns;
    out.coord[1] = ((1.0f - y) * 0.5f * (rows - 1.0f) + 0.5f) / rows;
    out.coord[2] = out.coord[3] = 0.0f;
    return true;
}

// Four pixels' rays, a pixel a lane: their directions, phases and the maps' coordinates.
struct DomeLanes {
    Lanes dir[3], rayleigh, mie, cloud, u, v;
    // Pixel `l`'s ray as domeRay gives it.
    DomeRay ray(u32 l) const {
        DomeRay r;
        for (u32 k = 0; k < 3; ++k)
            r.dir[k] = dir[k][l];
        r.rayleigh = rayleigh[l];
        r.mie = mie[l];
        r.cloud = cloud[l];
        r.coord[0] = u[l];
        r.coord[1] = v[l];
        r.coord[2] = r.coord[3] = 0.0f;
        return r;
    }
};

// Lanes of either width: a lane's root, whether any lane of a mask is set, a value in every lane.
Lanes rootOf(Lanes v) {
    return _mm_sqrt_ps(v);
}
bool anyOf(LaneMask m) {
    return _mm_movemask_ps(std::bit_cast<__m128>(m)) != 0;
}
#if defined(__AVX__)
// Two groups of four in one register.
WideLanes rootOf(WideLanes v) {
    return _mm256_sqrt_ps(v);
}
bool anyOf(WideInts m) {
    return _mm256_movemask_ps(std::bit_cast<__m256>(m)) != 0;
}
#endif
// The lanes of a mask, a bit a lane.
u32 signsOf(LaneMask m) {
    return static_cast<u32>(_mm_movemask_ps(std::bit_cast<__m128>(m)));
}
#if defined(__AVX__)
u32 signsOf(WideInts m) {
    return static_cast<u32>(_mm256_movemask_ps(std::bit_cast<__m256>(m)));
}
#endif
template <class L> L splat(f32 v) {
    L out;
    for (u32 l = 0; l < sizeof(L) / sizeof(f32); ++l)
        out[l] = v;
    return out;
}

// The maps' coordinate v of pixels at grid y, as domeRay forms it.
template <class L> L domeRows(const RoutineDrawData& d, L y) {
    const f32 rows = d.values[kSky + 8][1];
    return ((1.0f - y) * 0.5f * (rows - 1.0f) + 0.5f) / rows;
}

// Whether, with no cloud map bound, the cloud phase of every ray is a positive finite number or its
// mu's not-a-number: its terms and the sun's direction small, g inside (-1, 1). Times the map's
// zeros it then adds what 1 would, so the draw need not work it out.
bool cloudPhaseUnseen(const RoutineDrawData& d) {
    const f32(*sky)[4] = d.values + kSky;
    const auto small = [](f32 v) { return std::fabs(v) <= 1.0e6f; };
    const f32 g = -0.5f * sky[9][1];
    return small(sky[9][0]) && small(sky[9][1]) && 1.0f - g * g > 0.0f && small(sky[7][0]) &&
           small(sky[7][1]) && small(sky[7][2]);
}

// domeRay for pixels at grid x, y, a pixel a lane, their coordinate v aside: in each lane its
// operations in its order; `ok` where it has a ray. Where `cloudless` (cloudPhaseUnseen, no cloud
// map) the cloud phase is 1, or mu where that is not a number, as the phase would give.
template <class L, class M> struct RayLanes {
    L dir[3], rayleigh, mie, cloud, u;
    M ok;
};
template <class L, class M>
void domeRaysOf(const RoutineDrawData& d, L x, L y, RayLanes<L, M>& out, bool cloudless) {
    const auto all = [](f32 v) { return splat<L>(v); };
    const f32(*inv)[4] = d.values + kInverseViewProjection;
    const f32(*sky)[4] = d.values + kSky;
    // viewDirection: the points at depths 0 and 1, their difference over its length. Both
    // points' sums begin with the same x and y terms, added first: made once.
    L q[2][4];
    for (u32 k = 0; k < 4; ++k) {
        const L across = x * all(inv[0][k]) + y * all(inv[1][k]);
        for (u32 n = 0; n < 2; ++n)
            q[n][k] = across + all(static_cast<f32>(n)) * all(inv[2][k]) + all(inv[3][k]);
    }
    L p[2][3];
    M ok = M{} == 0;
    for (u32 n = 0; n < 2; ++n) {
        ok &= q[n][3] != 0.0f;
        for (u32 k = 0; k < 3; ++k)
            p[n][k] = q[n][k] / q[n][3];
    }
    L dir[3];
    for (u32 k = 0; k < 3; ++k)
        dir[k] = p[1][k] - p[0][k];
    // normalise3: the length returned.
    const auto normalise = [](L v[3]) {
        const L length = rootOf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        const M unit = length >= kNormaliseEpsilon;
        for (u32 k = 0; k < 3; ++k)
            v[k] = unit ? v[k] / length : v[k];
        return length;
    };
    ok &= normalise(dir) >= kNormaliseEpsilon;
    // liftToHorizon: a ray below it onto it, one along x where nothing is left.
    const M below = !(dir[1] >= 0.0f);
    if (d.words[kHorizonCorrected] != 0 && anyOf(below)) {
        L lifted[3] = {dir[0], below ? all(0.0f) : dir[1], dir[2]};
        const M none = normalise(lifted) < kNormaliseEpsilon;
        const L along[3] = {all(1.0f), all(0.0f), all(0.0f)};
        for (u32 k = 0; k < 3; ++k)
            dir[k] = below ? (none ? along[k] : lifted[k]) : dir[k];
    }
    const L mu = dir[0] * all(sky[7][0]) + dir[1] * all(sky[7][1]) + dir[2] * all(sky[7][2]);
    const L rayleigh = 3.0f / (16.0f * kPi) * (1.0f + mu * mu);
    // henyeyGreenstein of each layer's terms.
    const auto phase = [&](f32 onePlusG2, f32 minusTwoG) {
        const f32 g = -0.5f * minusTwoG;
        const L sum = all(onePlusG2) + all(minusTwoG) * mu;
        const L base = sum < 1.0e-6f ? all(1.0e-6f) : sum;
        return (1.0f - g * g) / (4.0f * kPi * base * rootOf(base));
    };
    const L mie = phase(sky[8][2], sky[8][3]);
    const L cloud = cloudless ? (mu == mu ? all(1.0f) : mu) : phase(sky[9][0], sky[9][1]);
    const f32 columns = sky[8][0];
    const L u = ((x + 1.0f) * 0.5f * (columns - 1.0f) + 0.5f) / columns;
    out = {{dir[0], dir[1], dir[2]}, rayleigh, mie, cloud, u, ok};
}

// domeRaysOf for four pixels, their coordinate v given (domeRows of y).
u32 domeRays(const RoutineDrawData& d, Lanes x, Lanes y, Lanes v, DomeLanes& out, bool cloudless) {
    RayLanes<Lanes, LaneMask> rays;
    domeRaysOf(d, x, y, rays, cloudless);
    out = {{rays.dir[0], rays.dir[1], rays.dir[2]}, rays.rayleigh, rays.mie, rays.cloud, rays.u, v};
    return signsOf(rays.ok);
}
#if defined(__AVX__)
// domeRaysOf for two groups of four pixels in one register's lanes.
u32 domeRays8(const RoutineDrawData& d, WideLanes x, WideLanes y, DomeLanes out[2], bool cloudless) {
    RayLanes<WideLanes, WideInts> rays;
    domeRaysOf(d, x, y, rays, cloudless);
    const WideLanes v = domeRows(d, y);
    const auto half = [](WideLanes lanes, u32 h) {
        return h == 0 ? __builtin_shufflevector(lanes, lanes, 0, 1, 2, 3)
                      : __builtin_shufflevector(lanes, lanes, 4, 5, 6, 7);
    };
    for (u32 h = 0; h < 2; ++h)
        out[h] = {{half(rays.dir[0], h), half(rays.dir[1], h), half(rays.dir[2], h)},
                  half(rays.rayleigh, h),
                  half(rays.mie, h),
                  half(rays.cloud, h),
                  half(rays.u, h),
                  half(v, h)};
    return signsOf(rays.ok);
}
#endif

// A dome draw's number (0: none).
u64 domeDraw(const RoutineDrawData& d) {
    return u64{d.words[kDomeDraw]} | u64{d.words[kDomeDraw + 1]} << 32;
}

// What every run of a draw places alike: the depth tables' rows at the eye's height, the air, and
// the memos. Each drawing thread keeps its own, as its last draw placed them.
struct Placement {
    u64 draw = 0; // 0: none
    TableAxis heights[2] = {};
    std::optional<Atmosphere> air;
    ThroughMemo throughs;
    ShareMemo shares;
};
// The depth tables' rows at the eye's height, the air and this thread's memos, set the first
// time a run reads them.
void placeThroughs(const RoutineDrawData& d, DomeRun& run) {
    if (run.placed)
        return;
    thread_local Placement placed;
    const u64 draw = domeDraw(d);
    if (draw == 0 || draw != placed.draw) {
        const Atmosphere a(d.values + kSky);
        f32 eye[3];
        eyePoint(d, a, eye);
        const f32 v = (eye[1] - a.ground) / std::max(a.top - a.ground, 1.0f);
        for (u32 t = 0; t < 2; ++t)
            placed.heights[t] = tableAxis(run.tables[t], 1, tableSteps(v, run.tables[t].size[1]));
        placed.air = a;
        placed.throughs.under(a);
        placed.draw = draw;
    }
    run.heights[0] = placed.heights[0];
    run.heights[1] = placed.heights[1];
    run.air = &*placed.air;
    run.throughs = &placed.throughs;
    run.shares = &placed.shares;
    run.placed = true;
}
// The starry sky's transmittance at the tables' steps, kept while they stay.
Lanes keptThrough(DomeRun& run, s64 rayleighSteps, s64 mieSteps) {
    if (!run.kept || rayleighSteps != run.steps[0] || mieSteps != run.steps[1]) {
        const f32 rayleigh =
            floatTableSample(run.tables[0], tableAxis(run.tables[0], 0, rayleighSteps), run.heights[0]);
        const f32 mie =
            floatTableSample(run.tables[1], tableAxis(run.tables[1], 0, mieSteps), run.heights[1]);
        run.through = run.throughs->through(rayleigh, mie, rayleighSteps);
        run.steps[0] = rayleighSteps;
        run.steps[1] = mieSteps;
        run.kept = true;
    }
    return run.through;
}

// The dome's colour along `ray` (null: none, black); `starryShare`, where given, the starry
// sky's share of it as domeStarryShares worked it out.
template <class C>
void domeColour(C& c, const RoutineDrawData& d, const DomeRay* ray, DomeRun* run,
                const Lanes* starryShare = nullptr) {
    // In registers, channel for channel as the formula has it: a colour stored channel by channel
    // and read back whole stalls.
    Lanes colour = {0.0f, 0.0f, 0.0f, 1.0f};
    if (ray != nullptr) {
        const f32(*sky)[4] = d.values + kSky;
        const f32* dir = ray->dir;
        const f32* coord = ray->coord;
        f32 r[4] = {}, m[4] = {}, cl[4] = {};
        f32* const maps[3] = {r, m, cl};
        if (run == nullptr || !run->fused || !domeMaps(*run, coord, maps)) {
            if (samplerBound(c, kRayleighMap))
                sampleLevel(c, kRayleighMap, coord, 0.0f, r);
            if (samplerBound(c, kMieMap))
                sampleLevel(c, kMieMap, coord, 0.0f, m);
            if (samplerBound(c, kCloudMap))
                sampleLevel(c, kCloudMap, coord, 0.0f, cl);
        }
        Lanes rl, ml, cll;
        std::memcpy(&rl, r, sizeof rl);
        std::memcpy(&ml, m, sizeof ml);
        std::memcpy(&cll, cl, sizeof cll);
        const Lanes sun = {sky[6][0], sky[6][1], sky[6][2], 0.0f};
        colour = sun * (rl * ray->rayleigh + ml * ray->mie + cll * ray->cloud);
        colour[3] = 1.0f;
        const f32 night = sky[6][3] * sky[7][3];
        if (starryShare != nullptr) {
            colour += *starryShare;
            colour[3] = 1.0f;
        } else if (night > 0.0f && samplerBound(c, kStarryMap)) {
            const f32 up[4] = {std::clamp(dir[1], 0.0f, 1.0f), 0.5f, 0.0f, 0.0f};
            Lanes starryl;
            if (run != nullptr && run->starry != nullptr) {
                // Its v is the draw's: the sample changes only with u's steps.
                const s64 steps = tableSteps(up[0], run->starry->width);
                if (!run->starryKept || steps != run->starrySteps) {
                    f32 texel[4];
                    sampleLevel(c, kStarryMap, up, 0.0f, texel);
                    std::memcpy(&run->starryTexel, texel, sizeof texel);
                    run->starrySteps = steps;
                    run->starryKept = true;
                }
                starryl = run->starryTexel;
            } else {
                f32 texel[4];
                sampleLevel(c, kStarryMap, up, 0.0f, texel);
                std::memcpy(&starryl, texel, sizeof texel);
            }
            // The starry sky shines through the air above the eye.
            Lanes throughl = {1.0f, 1.0f, 1.0f, 0.0f};
            if (samplerBound(c, kRayleighDepth) && samplerBound(c, kMieDepth)) {
                const auto height = [&](const Atmosphere& a) {
                    f32 eye[3];
                    eyePoint(d, a, eye);
                    return (eye[1] - a.ground) / std::max(a.top - a.ground, 1.0f);
                };
                if (run != nullptr && run->direct) {
                    placeThroughs(d, *run);
                    const f32 u = (dir[1] + 1.0f) * 0.5f;
                    throughl = keptThrough(*run, tableSteps(u, run->tables[0].size[0]),
                                           tableSteps(u, run->tables[1].size[0]));
                } else {
                    const Atmosphere a(sky);
                    const f32 at[4] = {(dir[1] + 1.0f) * 0.5f, height(a), 0.0f, 0.0f};
                    f32 tr[4], tm[4];
                    sampleLevel(c, kRayleighDepth, at, 0.0f, tr);
                    sampleLevel(c, kMieDepth, at, 0.0f, tm);
                    const f32 depth[3] = {tr[0], tm[0], 0.0f};
                    f32 through[3];
                    a.transmittance(depth, through);
                    throughl = Lanes{through[0], through[1], through[2], 0.0f};
                }
            }
            colour += starryl * night * throughl;
            colour[3] = 1.0f;
        }
    }
    f32 out[4];
    std::memcpy(out, &colour, sizeof out);
    writeEncoded(c, d, out);
}

// The steps of four coordinates along an axis of `size` texels as tableSteps and rowLinearStep
// take them, each lane the one-coordinate operations in their order; false where a lane's steps
// lie past what its 32 bits hold (none of a unit ray's do).
// Truncation toward zero and back, lane by lane.
LaneMask truncatedOf(Lanes v) {
    return std::bit_cast<LaneMask>(_mm_cvttps_epi32(v));
}
Lanes floatsOf(LaneMask v) {
    return _mm_cvtepi32_ps(std::bit_cast<__m128i>(v));
}
#if defined(__AVX__)
WideInts truncatedOf(WideLanes v) {
    return std::bit_cast<WideInts>(_mm256_cvttps_epi32(v));
}
WideLanes floatsOf(WideInts v) {
    return _mm256_cvtepi32_ps(std::bit_cast<__m256i>(v));
}
#endif
template <class L, class M> bool tableStepsOf(L coord, f32 size, M& out) {
    const auto all = [](f32 v) { return splat<L>(v); };
    // clampedCoord: not finite reads 0, the rest held to +-65536.
    L c = coord - coord == 0.0f ? coord : all(0.0f);
    c = c < -65536.0f ? all(-65536.0f) : 65536.0f < c ? all(65536.0f) : c;
    const L t = (c * size - 0.5f) * 256.0f + 0.5f;
    constexpr f32 kHeld = 1073741824.0f;
    if (anyOf(t < -kHeld || t > kHeld))
        return false;
    // floorInt: the truncation, one less where it rounded up.
    const M truncated = truncatedOf(t);
    const L back = floatsOf(truncated);
    out = back > t ? truncated - 1 : truncated;
    return true;
}
bool tableSteps4(Lanes coord, f32 size, LaneMask& out) {
    return tableStepsOf(coord, size, out);
}

// floatTableSample of a table at four pixels' steps along u and the eye's height, each lane its
// operations in their order (a corner of weight 0 adds +0 to a sum that is never -0); a lane of
// `mask` whose corners lie past the table's edge is sampled alone.
Lanes tableSamples4(const FloatTable& t, const TableAxis& height, LaneMask steps, u32 mask) {
    const LaneMask low = steps >> 8, fraction = steps & 255;
    const Lanes upper = __builtin_convertvector(fraction, Lanes) * (1.0f / 256.0f), lower = 1.0f - upper;
    const s32 size = static_cast<s32>(t.size[0]);
    const LaneMask inside = low >= 0 && low < size && (low + 1 < size || fraction == 0);
    const LaneMask lowAt = inside ? low : 0, highAt = inside ? (low + 1 < size ? low + 1 : low) : 0;
#if !defined(__AVX2__)
    // Stored whole and read back one by one: lane by lane out of a register costs more.
    s32 at[2][4];
    std::memcpy(at[0], &lowAt, sizeof lowAt);
    std::memcpy(at[1], &highAt, sizeof highAt);
#endif
    // Where both heights address one row (an eye below the first row's centre, clamped), its
    // texels are read once for both.
    const bool oneRow = height.inside[0] && height.inside[1] && height.at[0] == height.at[1];
    Lanes sum = {}, read[2] = {};
    for (u32 corner = 0; corner < 4; ++corner) {
        const u32 hx = corner & 1, hy = corner >> 1;
        const Lanes w = (hx != 0 ? upper : lower) * height.weight[hy];
        Lanes texel = {t.border, t.border, t.border, t.border};
        if (oneRow && hy == 1) {
            texel = read[hx];
        } else if (height.inside[hy]) {
            const u8* row = t.bits + static_cast<size_t>(height.at[hy]) * t.pitch;
#if defined(__AVX2__)
            // The four texels in one gather: the same loads, without the indices through memory.
            texel = _mm_i32gather_ps(reinterpret_cast<const float*>(row),
                                     std::bit_cast<__m128i>(hx != 0 ? highAt : lowAt), 4);
#else
            // Put together in registers: four stores read back whole would wait on them.
            const auto at4 = [&](u32 l) {
                f32 v;
                std::memcpy(&v, row + static_cast<size_t>(at[hx][l]) * 4, 4);
                return v;
            };
            texel = std::bit_cast<Lanes>(_mm_setr_ps(at4(0), at4(1), at4(2), at4(3)));
#endif
            read[hx] = texel;
        }
        sum += w != 0.0f ? texel * w : Lanes{};
    }
    const u32 alone = mask & ~static_cast<u32>(_mm_movemask_ps(std::bit_cast<__m128>(inside)));
    for (u32 l = 0; l < 4; ++l)
        if ((alone >> l & 1) != 0)
            sum[l] = floatTableSample(t, tableAxis(t, 0, steps[l]), height);
    return sum;
}

// The starry sky's share of pixels of a run with a ray (its gradient's texel by the night, through
// the air above the eye), as domeColour works it out, four pixels at a time: the gradient's and the
// tables' samples four at once, a group when it is asked for. Every share is a function of the
// ray's y alone, so pixels of the y last taken (those lifted to the horizon) take its share. For a
// run whose gradient and tables are read from their texels, at night.
class StarryShares {
public:
    StarryShares(const RoutineDrawData& d, DomeRun& run) : mD(d), mRun(run) {}
    // The shares of the lanes of `mask` (bit l: lane l) of the group of rays `rays`; the other
    // lanes of `out` are left as they are.
    void group(const DomeLanes& rays, u32 mask, Lanes out[4]) {
        if (mask == 0)
            return;
        const f32(*sky)[4] = mD.values + kSky;
        const f32 night = sky[6][3] * sky[7][3];
        placeThroughs(mD, mRun);
        const Lanes y = rays.dir[1];
        const LaneWords words = std::bit_cast<LaneWords>(y);
        if (mKept && (_mm_movemask_ps(std::bit_cast<__m128>(words != mKeptY)) & mask) == 0) {
            for (u32 l = 0; l < 4; ++l)
                if ((mask >> l & 1) != 0)
                    out[l] = mKeptShare;
            return;
        }
        // std::clamp to 0-1, a not-a-number as it is.
        const Lanes up = y < 0.0f ? Lanes{} : 1.0f < y ? Lanes{1.0f, 1.0f, 1.0f, 1.0f} : y;
        const Lanes u = (y + 1.0f) * 0.5f;
        // The gradient's steps as its bilinear sample takes them where `up` is a number (its v is
        // the draw's), and the tables': the keys of the draw's shares.
        LaneMask upSteps, steps[2];
        bool stepped[2];
        // Tables of one width take the same steps.
        const u32 widths[2] = {mRun.tables[0].size[0], mRun.tables[1].size[0]};
        stepped[0] = tableSteps4(u, static_cast<f32>(widths[0]), steps[0]);
        if (widths[1] == widths[0]) {
            stepped[1] = stepped[0];
            steps[1] = steps[0];
        } else {
            stepped[1] = tableSteps4(u, static_cast<f32>(widths[1]), steps[1]);
        }
        const u32 keyed =
            mDraw != 0 && stepped[0] && stepped[1] && tableSteps4(up, mRun.starry->widthF, upSteps)
                ? signsOf(up == up) & mask
                : 0;
        ShareMemo& memo = *mRun.shares;
        memo.of(mDraw);
        Lanes shares[4];
        u32 unknown = mask & ~keyed;
        for (u32 l = 0; l < 4; ++l) {
            if ((keyed >> l & 1) == 0)
                continue;
            if (const Lanes* kept = memo.find(upSteps[l], steps[0][l], steps[1][l]))
                shares[l] = *kept;
            else
                unknown |= 1u << l;
        }
        if (unknown != 0) {
            f32 texels[4][4];
            {
                const f32 us[4] = {up[0], up[1], up[2], up[3]}, v[4] = {0.5f, 0.5f, 0.5f, 0.5f};
                rowLinear4(*mRun.starry, us, v, unknown, texels);
            }
            Lanes lengths[2];
            for (u32 t = 0; t < 2; ++t) {
                const FloatTable& table = mRun.tables[t];
                if (stepped[t]) {
                    lengths[t] = tableSamples4(table, mRun.heights[t], steps[t], unknown);
                } else {
                    for (u32 l = 0; l < 4; ++l) {
                        const s64 at = tableSteps(u[l], table.size[0]);
                        steps[t][l] = static_cast<s32>(at);
                        lengths[t][l] =
                            (unknown >> l & 1) != 0
                                ? floatTableSample(table, tableAxis(table, 0, at), mRun.heights[t])
                                : 0.0f;
                    }
                }
            }
            for (u32 l = 0; l < 4; ++l) {
                if ((unknown >> l & 1) == 0)
                    continue;
                Lanes texel;
                std::memcpy(&texel, texels[l], sizeof texel);
                shares[l] = texel * night * mRun.air->throughOf(lengths[0][l], lengths[1][l]);
                if ((keyed >> l & 1) != 0)
                    memo.keep(upSteps[l], steps[0][l], steps[1][l], shares[l]);
            }
        }
        for (u32 l = 0; l < 4; ++l) {
            if ((mask >> l & 1) == 0)
                continue;
            mKeptShare = shares[l];
            out[l] = mKeptShare;
            mKeptY = words[l];
            mKept = true;
        }
    }

private:
    const RoutineDrawData& mD;
    // The draw's number, which keys its memos.
    u64 mDraw = domeDraw(mD);
    DomeRun& mRun;
    bool mKept = false;
    u32 mKeptY = 0;
    Lanes mKeptShare = {};
};

// The lanes of a group whose colour a starry share of channels at most `bound` in size cannot
// change: each colour channel finite and so large that the share is under half a unit in its last
// place, so the sum rounds back to it (a bound that is not a number or infinite spares none).
template <class L, class M> u32 starryUnseen(const L colour[3], f32 bound) {
    M unseen = M{} == 0;
    for (u32 k = 0; k < 3; ++k) {
        const L size = std::bit_cast<L>(std::bit_cast<M>(colour[k]) & 0x7FFFFFFF);
        unseen &= size <= std::numeric_limits<f32>::max() && size * 0x1p-26f > bound;
    }
    return signsOf(unseen);
}

// A bound on the size of every starry share's colour channels over a draw of the dome (texel x
// night x transmittance): the gradient's largest colour channel by the night, the transmittance
// at most 1 where the depth tables and the extinctions are finite and none below 0. Infinity
// where it is not known. Read from the texels as the draw is set up: what it samples is drawn.
f32 starryShareBound(const ShaderRoutineContext& c, const RoutineDrawData& d) {
    constexpr f32 kUnknown = std::numeric_limits<f32>::infinity();
    const auto finite = [](f32 v) { return std::fabs(v) <= std::numeric_limits<f32>::max(); };
    const auto nonNegative = [&](f32 v) { return v >= 0.0f && finite(v); };
    const f32(*sky)[4] = d.values + kSky;
    const f32 night = sky[6][3] * sky[7][3];
    // Without a night the dome adds no share: nothing to bound.
    if (c.pixelSamplers == nullptr || d.words[kSkySet] == 0 || !(night > 0.0f) || !finite(night) ||
        !finite(sky[10][0]))
        return kUnknown;
    for (u32 i = 0; i < 3; ++i)
        if (!nonNegative(sky[0][i]) || !nonNegative(sky[2][i]))
            return kUnknown;
    const auto levelsOf = [&](u32 slot) -> const std::vector<std::shared_ptr<LevelStorage>>* {
        const SamplerSetup& look = c.pixelSamplers[slot];
        if (look.source == nullptr || look.type != ResourceType::Texture || look.srgb)
            return nullptr;
        for (const std::shared_ptr<LevelStorage>& level : look.source->levels())
            if (level->fillPending)
                return nullptr;
        return &look.source->levels();
    };
    for (const u32 slot : {kRayleighDepth, kMieDepth}) {
        const auto* levels = levelsOf(slot);
        if (levels == nullptr || !nonNegative(c.pixelSamplers[slot].border[0]))
            return kUnknown;
        for (const std::shared_ptr<LevelStorage>& level : *levels) {
            if (level->format != Format::R32F)
                return kUnknown;
            for (u32 y = 0; y < level->height * level->depth; ++y) {
                const u8* at = level->data() + static_cast<size_t>(y) * level->rowPitch;
                for (u32 x = 0; x < level->width; ++x) {
                    f32 v;
                    std::memcpy(&v, at + size_t{x} * 4, 4);
                    if (!nonNegative(v))
                        return kUnknown;
                }
            }
        }
    }
    const auto* levels = levelsOf(kStarryMap);
    if (levels == nullptr)
        return kUnknown;
    f32 largest = 0.0f;
    // std::max would drop a not-a-number: each value is tested first.
    for (u32 k = 0; k < 3; ++k) {
        const f32 v = c.pixelSamplers[kStarryMap].border[k];
        if (!finite(v))
            return kUnknown;
        largest = std::max(largest, std::fabs(v));
    }
    for (const std::shared_ptr<LevelStorage>& level : *levels) {
        const Format format = level->format;
        const bool bytes =
            format == Format::A8R8G8B8 || format == Format::X8R8G8B8 || format == Format::A8B8G8R8;
        if (!bytes && format != Format::A16B16G16R16F && format != Format::A32B32G32R32F)
            return kUnknown;
        u32 largestByte = 0;
        for (u32 y = 0; y < level->height * level->depth; ++y) {
            const u8* at = level->data() + static_cast<size_t>(y) * level->rowPitch;
            for (u32 x = 0; x < level->width; ++x, at += level->texelBytes)
                // The first three channels are the colour's in each of these layouts.
                for (u32 k = 0; k < 3; ++k) {
                    if (bytes) {
                        largestByte = std::max<u32>(largestByte, at[k]);
                        continue;
                    }
                    f32 v;
                    if (format == Format::A16B16G16R16F) {
                        u16 half;
                        std::memcpy(&half, at + k * 2, 2);
                        v = floatOfHalf(half);
                    } else {
                        std::memcpy(&v, at + k * 4, 4);
                    }
                    if (!finite(v))
                        return kUnknown;
                    largest = std::max(largest, std::fabs(v));
                }
        }
        largest = std::max(largest, static_cast<f32>(largestByte) / 255.0f);
    }
    // The bilinear sum and the two products each round by a few units in the last place at most,
    // or by a step of the smallest floats where they underflow.
    return largest * night * 1.0001f + 0x1p-140f;
}

// Each dome draw's number, from 1: what its memos are kept under.
std::atomic<u64> gDomeDraws{0};

void prepareSkyDome(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareSky(c, out);
    out.values[kStarryBound][0] = starryShareBound(c, out);
    const u64 draw = gDomeDraws.fetch_add(1, std::memory_order_relaxed) + 1;
    out.words[kDomeDraw] = static_cast<u32>(draw);
    out.words[kDomeDraw + 1] = static_cast<u32>(draw >> 32);
}

// The colours of domeColours4 for pixels a lane, at the maps' coordinates u, v under the phases:
// false where the pixels do not read the same corners.
template <class L, class M>
bool domeColoursOf(const RoutineDrawData& d, DomeRun& run, L u, L v, const L phases[3], L colour[3]) {
    const f32(*sky)[4] = d.values + kSky;
    const RowSampler& s = domeMapsSize(run);
    M uSteps, vSteps;
    if (!tableStepsOf(u, s.widthF, uSteps) || !tableStepsOf(v, s.heightF, vSteps))
        return false;
    const M lowU = uSteps >> 8, lowV = vSteps >> 8;
    const s32 lowX = lowU[0], lowY = lowV[0];
    const L upperU = __builtin_convertvector(uSteps & 255, L) * (1.0f / 256.0f),
            upperV = __builtin_convertvector(vSteps & 255, L) * (1.0f / 256.0f);
    const u32 stepX = anyOf(upperU != 0.0f), stepY = anyOf(upperV != 0.0f);
    if (anyOf(lowU != lowX || lowV != lowY) ||
        static_cast<u64>(static_cast<s64>(lowX)) >= u64{s.width} - stepX ||
        static_cast<u64>(static_cast<s64>(lowY)) >= u64{s.height} - stepY)
        return false;
    keepCorners(run, lowX, lowY);
    const L wx[2] = {1.0f - upperU, upperU}, wy[2] = {1.0f - upperV, upperV};
    L weight[4];
    for (u32 corner = 0; corner < 4; ++corner)
        weight[corner] = wx[corner & 1] * wy[corner >> 1];
    // Unrolled whole where the bound maps are known here (the usual sets), so the sums' chains
    // overlap in registers.
    const auto colours = [&](auto bound, auto finite) {
#pragma GCC unroll 3
        for (u32 i = 0; i < 3; ++i) {
            L sums[3] = {};
#pragma GCC unroll 3
            for (u32 k = 0; k < 3; ++k) {
                if ((bound >> k & 1) == 0)
                    continue;
#pragma GCC unroll 4
                for (u32 corner = 0; corner < 4; ++corner) {
                    L term;
#if defined(__AVX__)
                    if constexpr (sizeof(L) == sizeof(ExpWide))
                        term = run.corners->wide[k][corner][i] * weight[corner];
                    else
#endif
                        term = run.corners->values[k][corner][i] * weight[corner];
                    sums[k] += finite ? term : weight[corner] != 0.0f ? term : L{};
                }
            }
            colour[i] = sky[6][i] * (sums[0] * phases[0] + sums[1] * phases[1] + sums[2] * phases[2]);
        }
    };
    using Finite = std::true_type;
    using Zeros = std::false_type;
    const auto forBound = [&](auto bound) {
        if (run.corners->finite)
            colours(bound, Finite{});
        else
            colours(bound, Zeros{});
    };
    if (run.bound == 3)
        forBound(std::integral_constant<u32, 3>{});
    else if (run.bound == 7)
        forBound(std::integral_constant<u32, 7>{});
    else
        forBound(run.bound);
    return true;
}

// Whether a draw's dome sees a starry sky that is not given as `starry` shares.
bool starryUnshared(const RowShading& row, const RoutineDrawData& d, bool starry) {
    const f32(*sky)[4] = d.values + kSky;
    return !starry && sky[6][3] * sky[7][3] > 0.0f &&
           row.samplers[kStarryMap].kind != RowSampler::Kind::Nothing;
}

// Four pixels' colours, a channel a register (alpha 1), written from `first` as a run's colours (black
// where not valid).
void writeDomeColours(RowShading& row, const RoutineDrawData& d, const Lanes colour[3], u64 valid, u32 first,
                      u32 n) {
    // A pixel a register.
    __m128 pixels[4] = {std::bit_cast<__m128>(colour[0]), std::bit_cast<__m128>(colour[1]),
                        std::bit_cast<__m128>(colour[2]), _mm_set1_ps(1.0f)};
    _MM_TRANSPOSE4_PS(pixels[0], pixels[1], pixels[2], pixels[3]);
    const RowResult result = srgbEncodes(d.words[kDataEncode0]) ? kRowEncoded : kRowAsIs;
    // Built in registers: a constant pieced together on the stack and read back whole stalls.
    const __m128 black = _mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f);
    // A whole group of rays, as most are: its four colours stored as they stand and its results
    // in one store.
    if (n == 4 && (valid >> first & 15) == 15) {
        for (u32 l = 0; l < 4; ++l)
            _mm_storeu_ps(row.colours[first + l], pixels[l]);
        static_assert(sizeof(RowResult) == 1);
        const u32 results = 0x01010101u * result;
        std::memcpy(row.results + first, &results, sizeof results);
        return;
    }
    for (u32 l = 0; l < n; ++l) {
        _mm_storeu_ps(row.colours[first + l], (valid >> (first + l) & 1) != 0 ? pixels[l] : black);
        row.results[first + l] = result;
    }
}

// The lanes of the first `n` pixels from `first` that have a ray.
u32 validLanes(u64 valid, u32 first, u32 n) {
    return static_cast<u32>(valid >> first) & ((1u << n) - 1);
}

// domeColour of four pixels of a run at once, a pixel a lane, each lane its operations in their
// order (a corner of weight 0 adds +0 to a sum that is never -0), where the maps are read from
// their texels and the pixels read the same corners of them, and the starry sky is either not
// seen or `starry`: then the colours are written without their shares, and `need` takes the
// lanes whose colour a share can change (each share's channels at most `bound` in size), for the
// caller to add; false otherwise, nothing written.
bool domeColours4(RowShading& row, const RoutineDrawData& d, DomeRun& run, const DomeLanes& rays, u64 valid,
                  u32 first, u32 n, bool starry, f32 bound, u32& need) {
    if (starryUnshared(row, d, starry))
        return false;
    const Lanes phases[3] = {rays.rayleigh, rays.mie, rays.cloud};
    Lanes colour[3];
    if (!domeColoursOf<Lanes, LaneMask>(d, run, rays.u, rays.v, phases, colour))
        return false;
    need = starry ? validLanes(valid, first, n) & ~starryUnseen<Lanes, LaneMask>(colour, bound) : 0;
    writeDomeColours(row, d, colour, valid, first, n);
    return true;
}
#if defined(__AVX__)
// domeColours4 of two groups in one register's lanes (the second of `n` - 4 pixels), where all
// eight pixels read the same corners; `need` the two groups' lanes.
bool domeColours8(RowShading& row, const RoutineDrawData& d, DomeRun& run, const DomeLanes rays[2], u64 valid,
                  u32 first, u32 n, bool starry, f32 bound, u32 need[2]) {
    if (starryUnshared(row, d, starry))
        return false;
    const auto both = [](Lanes a, Lanes b) {
        return WideLanes(__builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7));
    };
    const WideLanes phases[3] = {both(rays[0].rayleigh, rays[1].rayleigh), both(rays[0].mie, rays[1].mie),
                                 both(rays[0].cloud, rays[1].cloud)};
    WideLanes colour[3];
    if (!domeColoursOf<WideLanes, WideInts>(d, run, both(rays[0].u, rays[1].u), both(rays[0].v, rays[1].v),
                                            phases, colour))
        return false;
    const u32 needs =
        starry ? validLanes(valid, first, n) & ~starryUnseen<WideLanes, WideInts>(colour, bound) : 0;
    need[0] = needs & 15;
    need[1] = needs >> 4;
    for (u32 h = 0; h < 2; ++h) {
        const Lanes half[3] = {h == 0 ? __builtin_shufflevector(colour[0], colour[0], 0, 1, 2, 3)
                                      : __builtin_shufflevector(colour[0], colour[0], 4, 5, 6, 7),
                               h == 0 ? __builtin_shufflevector(colour[1], colour[1], 0, 1, 2, 3)
                                      : __builtin_shufflevector(colour[1], colour[1], 4, 5, 6, 7),
                               h == 0 ? __builtin_shufflevector(colour[2], colour[2], 0, 1, 2, 3)
                                      : __builtin_shufflevector(colour[2], colour[2], 4, 5, 6, 7)};
        writeDomeColours(row, d, half, valid, first + 4 * h, h == 0 ? 4 : n - 4);
    }
    return true;
}
#endif

template <class C> bool skyDomePixel(C& c, DomeRun* run) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareSky);
    DomeRay ray;
    const bool valid =
        d.words[kSkySet] != 0 && d.words[kViewSet] != 0 && domeRay(d, c.inputs[0][0], c.inputs[0][1], ray);
    domeColour(c, d, valid ? &ray : nullptr, run);
    return true;
}

bool skyDome(ShaderRoutineContext& c) {
    return skyDomePixel(c, nullptr);
}
// The rays four pixels at a time.
// What a dome run reads of its draw's samplers, as the run before it on this thread read them
// where it was of the same draw through the same samplers: the draw's runs are short.
struct DomeSetup {
    u64 draw = 0; // 0: none
    const RowSampler* samplers = nullptr;
    bool direct = false, fused = false, cloudless = false;
    FloatTable tables[2];
    const RowSampler* starry = nullptr;
    const RowSampler* maps[3] = {};
    u32 bound = 0;
    DomeCorners corners;
};
void setUpDome(const RowShading& row, const RoutineDrawData& d, DomeSetup& out) {
    out.direct = floatTableOf(row.samplers[kRayleighDepth], out.tables[0]) &&
                 floatTableOf(row.samplers[kMieDepth], out.tables[1]);
    out.starry =
        row.samplers[kStarryMap].kind == RowSampler::Kind::Linear ? &row.samplers[kStarryMap] : nullptr;
    const RowSampler* maps[3] = {&row.samplers[kRayleighMap], &row.samplers[kMieMap],
                                 &row.samplers[kCloudMap]};
    const RowSampler* size = nullptr;
    out.fused = true;
    out.bound = 0;
    for (u32 k = 0; k < 3; ++k) {
        const RowSampler* s = maps[k];
        out.maps[k] = nullptr;
        if (s->kind == RowSampler::Kind::Nothing)
            continue;
        if (size == nullptr)
            size = s;
        out.maps[k] = s;
        out.bound |= 1u << k;
        out.fused = out.fused && s->kind == RowSampler::Kind::Linear && s->channels != nullptr &&
                    s->channels->half && s->width == size->width && s->height == size->height;
    }
    out.fused = out.fused && size != nullptr;
    out.cloudless = row.samplers[kCloudMap].kind == RowSampler::Kind::Nothing && cloudPhaseUnseen(d);
    out.samplers = row.samplers;
    out.corners.kept = false;
    out.draw = domeDraw(d);
}

[[gnu::flatten]] void skyDomeRun(RowShading& row) {
    const RoutineDrawData& d = *row.context->drawData;
    thread_local DomeSetup setup;
    if (domeDraw(d) == 0 || domeDraw(d) != setup.draw || row.samplers != setup.samplers)
        setUpDome(row, d, setup);
    DomeRun run;
    run.direct = setup.direct;
    run.tables = setup.tables;
    run.starry = setup.starry;
    run.maps = setup.maps;
    run.bound = setup.bound;
    run.fused = setup.fused;
    run.corners = &setup.corners;
    if (row.inputCount == 0 || d.words[kSkySet] == 0 || d.words[kViewSet] == 0) {
        for (u32 i = 0; i < row.count; ++i) {
            RowPixel pixel{row, i, row.inputs[i], row.inputCount, kRowOutputs};
            row.results[i] = kRowAsIs;
            if (!skyDomePixel(pixel, &run))
                row.results[i] = kRowNothing;
        }
        return;
    }
    const bool cloudless = setup.cloudless;
    // Every ray of the run first: the groups' divisions and roots then overlap.
    // Bit i: pixel i has a ray.
    static_assert(kRowPixels <= 64);
    u64 valid = 0;
    DomeLanes lanes[kRowPixels / 4];
    u32 traced = 0;
#if defined(__AVX__)
    // Two groups at once while a second has a pixel; a short one repeats its last pixel.
    for (; traced + 4 < row.count; traced += 8) {
        const u32 n = std::min(row.count - traced, 8u);
        // Each pixel's x and y as one load of their eight bytes, two pixels a register, then the
        // x's and the y's picked out of them.
        const auto two = [&](u32 a, u32 b) {
            const auto at = [&](u32 l) {
                return reinterpret_cast<const double*>(row.inputs[traced + std::min(l, n - 1)][0]);
            };
            return _mm_castpd_ps(_mm_loadh_pd(_mm_load_sd(at(a)), at(b)));
        };
        const __m256 low = _mm256_set_m128(two(4, 5), two(0, 1)),
                     high = _mm256_set_m128(two(6, 7), two(2, 3));
        const WideLanes x = WideLanes(_mm256_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0))),
                        y = WideLanes(_mm256_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1)));
        valid |= u64{domeRays8(d, x, y, lanes + traced / 4, cloudless)} << traced;
    }
#endif
    // Along a row the grid's y mostly stays, and with it v.
    bool yKept = false;
    LaneWords keptY = {};
    Lanes v = {};
    for (u32 first = traced; first < row.count; first += 4) {
        const u32 n = std::min(row.count - first, 4u);
        // Made whole from the inputs, not lane by lane through memory.
        const f32* at[4];
        for (u32 l = 0; l < 4; ++l)
            at[l] = row.inputs[first + std::min(l, n - 1)][0];
        const Lanes x = {at[0][0], at[1][0], at[2][0], at[3][0]},
                    y = {at[0][1], at[1][1], at[2][1], at[3][1]};
        const LaneWords yWords = std::bit_cast<LaneWords>(y);
        if (!yKept || _mm_movemask_ps(std::bit_cast<__m128>(yWords != keptY)) != 0) {
            v = domeRows(d, y);
            keptY = yWords;
            yKept = true;
        }
        valid |= u64{domeRays(d, x, y, v, lanes[first / 4], cloudless)} << first;
    }
    const bool shared =
        run.starry != nullptr && run.direct && d.values[kSky + 6][3] * d.values[kSky + 7][3] > 0.0f;
    StarryShares starry(d, run);
    const f32 bound = d.values[kStarryBound][0];
    // The lanes of each group that take their share after the colours: the shares' look-ups then
    // overlap, and by day mostly none are needed.
    u32 needs[kRowPixels / 4] = {};
    for (u32 first = 0; first < row.count; first += 4) {
        const u32 n = std::min(row.count - first, 4u);
#if defined(__AVX__)
        if (run.fused && first + 4 < row.count &&
            domeColours8(row, d, run, lanes + first / 4, valid, first, std::min(row.count - first, 8u),
                         shared, bound, needs + first / 4)) {
            first += 4;
            continue;
        }
#endif
        if (run.fused &&
            domeColours4(row, d, run, lanes[first / 4], valid, first, n, shared, bound, needs[first / 4]))
            continue;
        Lanes shares[4];
        if (shared)
            starry.group(lanes[first / 4], validLanes(valid, first, n), shares);
        for (u32 i = first; i < first + n; ++i) {
            RowPixel pixel{row, i, row.inputs[i], row.inputCount, kRowOutputs};
            const DomeRay ray = lanes[first / 4].ray(i - first);
            domeColour(pixel, d, (valid >> i & 1) != 0 ? &ray : nullptr, &run,
                       shared ? &shares[i - first] : nullptr);
        }
    }
    if (!shared)
        return;
    const __m128 colourLanes = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    for (u32 first = 0; first < row.count; first += 4) {
        const u32 need = needs[first / 4];
        if (need == 0)
            continue;
        Lanes shares[4];
        starry.group(lanes[first / 4], need, shares);
        for (u32 l = 0; l < 4; ++l)
            if ((need >> l & 1) != 0) {
                const __m128 colour = _mm_loadu_ps(row.colours[first + l]);
                const __m128 sum = _mm_add_ps(colour, std::bit_cast<__m128>(shares[l]));
                _mm_storeu_ps(row.colours[first + l],
                              _mm_or_ps(_mm_and_ps(colourLanes, sum), _mm_andnot_ps(colourLanes, colour)));
            }
    }
}

// The sun and moon corners: each spread from the sprite's centre (its four vertices stand there)
// along the block's axes by half its size times its distance from the eye.
bool skySpriteVertex(ShaderRoutineContext& c) {
    if (c.inputCount == 0 || c.outputCount < kScreenQuadOutputs)
        return false;
    f32 viewProjection[4][4], eye[4] = {}, block[9][4];
    if (!floatConstant(c, "gViewProjection", viewProjection[0], 4) ||
        !floatConstant(c, "gSkySprite", block[0], 9))
        return false;
    floatConstant(c, "gEyePosition", eye);
    const f32* a = c.inputs[0];
    const f32 u = a[3], v = c.inputCount > 1 ? c.inputs[1][0] : 0.0f;
    const f32* e = block[0];
    const f32 toCentre[3] = {a[0] - eye[0], a[1] - eye[1], a[2] - eye[2]};
    const f32 half = e[32] * std::sqrt(dot3(toCentre, toCentre));
    f32 world[4] = {a[0], a[1], a[2], 1.0f};
    for (u32 k = 0; k < 3; ++k)
        world[k] += ((u * 2.0f - 1.0f) * e[20 + k] + (v * 2.0f - 1.0f) * e[24 + k]) * half;
    f32 clip[4];
    for (u32 k = 0; k < 4; ++k)
        clip[k] = world[0] * viewProjection[0][k] + world[1] * viewProjection[1][k] +
                  world[2] * viewProjection[2][k] + viewProjection[3][k];
    // In front of the far plane: the sprite stands before the dome.
    clip[2] = std::min(clip[2], clip[3] * kSkyDepth);
    const f32 coord[4] = {u, v, 0.0f, 0.0f};
    std::memcpy(c.outputs[0], clip, sizeof clip);
    std::memcpy(c.outputs[1], coord, sizeof coord);
    std::memset(c.outputs[2], 0, sizeof c.outputs[2]);
    return true;
}

// The sprite's texel times its colour (the sun's elements 16-18, the moon's phased 33-35); nothing
// where the texture is clear.
template <class C> bool skySprite(C& c, u32 colourAt) {
    if (c.inputCount == 0 || c.outputCount == 0 || !samplerBound(c, 0))
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareSky);
    if (d.words[kSpriteSet] == 0)
        return false;
    const f32 coord[4] = {c.inputs[0][0], c.inputs[0][1], 0.0f, 0.0f};
    f32 texel[4];
    sampleDecoded(c, 0, coord, d.words[kDataDecode0], texel);
    if (!(texel[3] > 0.0f))
        return false;
    const f32* e = d.values[kSprite];
    f32 colour[4] = {texel[0] * e[colourAt], texel[1] * e[colourAt + 1], texel[2] * e[colourAt + 2],
                     texel[3]};
    writeEncoded(c, d, colour);
    return true;
}
template <class C> bool skySun(C& c) {
    return skySprite(c, 16);
}
template <class C> bool skyMoon(C& c) {
    return skySprite(c, 33);
}

// A star's corner: its direction through the block's celestial view-projection as a point at
// infinity, moved by its corner times the block's sizes (clip units, so every star is as many
// pixels); its colour by the intensity, the twinkle and the night.
bool skyStarVertex(ShaderRoutineContext& c) {
    if (c.inputCount < 2 || c.outputCount < kScreenQuadOutputs)
        return false;
    f32 block[6][4], sky[kSkyRegisters][4];
    if (!floatConstant(c, "gSkyStars", block[0], 6))
        return false;
    const f32 night = floatConstant(c, "gSky", sky[0], kSkyRegisters) ? sky[7][3] : 1.0f;
    const f32* e = block[0];
    const f32* a = c.inputs[0];
    const f32* b = c.inputs[1];
    f32 clip[4];
    for (u32 k = 0; k < 4; ++k)
        clip[k] = a[0] * e[k] + a[1] * e[4 + k] + a[2] * e[8 + k];
    if (!(clip[3] > 0.0f))
        return false; // behind the eye
    clip[0] += b[2] * e[16] * clip[3];
    clip[1] += b[3] * e[17] * clip[3];
    clip[2] = clip[3] * kSkyDepth;
    // Each star twinkles by its own phase of the frame's number.
    const f32 phase = e[20] + a[0] * 12.9898f + a[1] * 78.233f + a[2] * 37.719f;
    const f32 twinkle = 1.0f - e[19] * (0.5f + 0.5f * std::sin(phase * 2.0f * kPi));
    const f32 scale = e[18] * std::max(twinkle, 0.0f) * night;
    const f32 colour[4] = {a[3] * scale, b[0] * scale, b[1] * scale, (b[2] + 1.0f) * 0.5f};
    const f32 corner[4] = {(b[2] + 1.0f) * 0.5f, (1.0f - b[3]) * 0.5f, 0.0f, 0.0f};
    std::memcpy(c.outputs[0], clip, sizeof clip);
    std::memcpy(c.outputs[1], colour, sizeof colour);
    std::memcpy(c.outputs[2], corner, sizeof corner);
    return true;
}

template <class C> bool skyStar(C& c) {
    if (c.inputCount < 2 || c.outputCount == 0 || !samplerBound(c, 0))
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareColourWords);
    const f32 coord[4] = {c.inputs[1][0], c.inputs[1][1], 0.0f, 0.0f};
    f32 texel[4];
    sampleDecoded(c, 0, coord, d.words[kDataDecode0], texel);
    if (!(texel[3] > 0.0f))
        return false;
    const f32* tint = c.inputs[0];
    f32 colour[4] = {texel[0] * tint[0], texel[1] * tint[1], texel[2] * tint[2], texel[3]};
    writeEncoded(c, d, colour);
    return true;
}

// The gradient over cos zenith u: colour 0 at the zenith, 1 at stop 1, 2 at stop 2, 3 at the
// horizon, linear between.
// The gradient's block ("gStarrySky", five registers) in values 0-4, word kDataOption 1 with it.
void prepareStarrySky(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareColourWords(c, out);
    std::memset(out.values, 0, 5 * sizeof out.values[0]);
    out.words[kDataOption] = floatConstant(c, "gStarrySky", out.values[0], 5) ? 1 : 0;
}

template <class C> bool skyStarrySky(C& c) {
    if (c.inputCount == 0 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareStarrySky);
    f32 colour[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    if (d.words[kDataOption] != 0) {
        const f32* e = d.values[0];
        const f32 y = std::clamp(c.inputs[0][0], 0.0f, 1.0f);
        const f32 stops[4] = {1.0f, e[15], e[16], 0.0f};
        u32 k = 0;
        while (k < 2 && y < stops[k + 1])
            ++k;
        const f32 span = stops[k] - stops[k + 1];
        const f32 t = span > 0.0f ? std::clamp((stops[k] - y) / span, 0.0f, 1.0f) : 1.0f;
        for (u32 i = 0; i < 3; ++i)
            colour[i] = e[k * 4 + i] + (e[(k + 1) * 4 + i] - e[k * 4 + i]) * t;
    }
    writeEncoded(c, d, colour);
    return true;
}

// ---- clouds

// The camera's right and up axes (rows 0 and 1 of "gInverseView"); x right and y up without one.
void cloudCameraAxes(const ShaderRoutineContext& c, f32 right[3], f32 up[3]) {
    f32 camera[4][4] = {};
    floatConstant(c, "gInverseView", camera[0], 4);
    const bool set = dot3(camera[0], camera[0]) > 0.0f && dot3(camera[1], camera[1]) > 0.0f;
    for (u32 k = 0; k < 3; ++k) {
        right[k] = set ? camera[0][k] : (k == 0 ? 1.0f : 0.0f);
        up[k] = set ? camera[1][k] : (k == 1 ? 1.0f : 0.0f);
    }
}

// A 16-bit texel word read as signed: the texels are unsigned.
f32 cloudTexel(f32 word) {
    return word < 0.0f ? word + 65536.0f : word;
}

// The puff's corner through the view-projection; register 1 its texture coordinate and its height
// above the cloud's centre, register 2 the direction from the puff's centre and its alpha.
bool cloudCorner(ShaderRoutineContext& c, const f32 centre[3], const f32 world[3], const f32 spread[3], f32 u,
                 f32 v, f32 alpha) {
    f32 viewProjection[4][4];
    if (!floatConstant(c, "gViewProjection", viewProjection[0], 4))
        return false;
    f32 scale[4] = {};
    floatConstant(c, "gPrimTexelScale", scale);
    f32 clip[4];
    for (u32 k = 0; k < 4; ++k)
        clip[k] = world[0] * viewProjection[0][k] + world[1] * viewProjection[1][k] +
                  world[2] * viewProjection[2][k] + viewProjection[3][k];
    const f32 coord[4] = {u * scale[0], v * scale[1], world[1] - centre[1], 0.0f};
    // In units of the corner's own distance: across the puff it runs smoothly from -1 to 1.
    f32 offset[4] = {spread[0], spread[1], spread[2], alpha};
    normalise3(offset);
    std::memcpy(c.outputs[0], clip, sizeof clip);
    std::memcpy(c.outputs[1], coord, sizeof coord);
    std::memcpy(c.outputs[2], offset, sizeof offset);
    return true;
}

// A billboard puff's corner: registers 0 the cloud's centre, 1 the corner word (stretch x 256,
// signed by the side), the alpha word (x 32767) and the texel u, v, 2 the signed height (size x
// scale), 3 the puff's offset from the centre and its unit (x 256). The corner lies at the centre
// plus the offset, height x corner / 256 along the camera's right and the height along its up.
bool cloudPuffVertex(ShaderRoutineContext& c) {
    if (c.inputCount < 4 || c.outputCount < kScreenQuadOutputs)
        return false;
    f32 right[3], up[3];
    cloudCameraAxes(c, right, up);
    const f32* centre = c.inputs[0];
    const f32* words = c.inputs[1];
    const f32 height = c.inputs[2][0];
    const f32* offset = c.inputs[3];
    // The quad's corners come in strip order by their texels (top left, top right, bottom left,
    // bottom right); the corner words' signs follow the outline, so the side is the corner's sign
    // times the height's.
    const f32 unit = offset[3] / 256.0f, across = words[0] / 256.0f * height;
    f32 spread[3], world[3];
    for (u32 k = 0; k < 3; ++k) {
        spread[k] = right[k] * across + up[k] * height;
        world[k] = centre[k] + offset[k] * unit + spread[k];
    }
    return cloudCorner(c, centre, world, spread, cloudTexel(words[2]), cloudTexel(words[3]),
                       std::max(words[1], 0.0f) / 32767.0f);
}

// An oriented puff's corner: the centre and the corner as the cloud placed them, the alpha (x 32768)
// and the texel u, v, as the layout's float run and its 16-bit pair deliver them.
bool cloudOrientedVertex(ShaderRoutineContext& c) {
    if (c.inputCount < 3 || c.outputCount < kScreenQuadOutputs)
        return false;
    const f32 floats[7] = {c.inputs[0][0], c.inputs[0][1], c.inputs[0][2], c.inputs[0][3],
                           c.inputs[1][0], c.inputs[1][1], c.inputs[1][2]};
    const f32* centre = floats;
    const f32* world = floats + 3;
    const f32 spread[3] = {world[0] - centre[0], world[1] - centre[1], world[2] - centre[2]};
    return cloudCorner(c, centre, world, spread, cloudTexel(c.inputs[2][0]), cloudTexel(c.inputs[2][1]),
                       std::max(floats[6], 0.0f) / 32768.0f);
}

} // namespace

void cloudPuffLight(const f32 (*light)[4], f32 above, const f32 spread[3], f32 out[3]) {
    // Between the light heights: from the underside's colour (B) to the top's (A).
    const f32 range = light[1][0] - light[1][1];
    const f32 t = range != 0.0f ? saturate((above - light[1][1]) / range) : 0.5f;
    // The sun's colour by the three scales, the underside's (scale 2) to the top's (scale 0).
    const f32 low = (1.0f - t) * (1.0f - t), middle = 2.0f * t * (1.0f - t), high = t * t;
    const f32 side = saturate(0.5f + 0.5f * dot3(spread, light[0]));
    for (u32 i = 0; i < 3; ++i) {
        const f32 ambient = light[3][i] + (light[2][i] - light[3][i]) * t;
        const f32 sun = light[4][i + 1] * low + light[5][i + 1] * middle + light[6][i + 1] * high;
        out[i] = ambient + sun * (0.5f + side);
    }
}

namespace {

// A puff's pixel: its texel times its light (cloudPuffLight); alpha the texel's times the puff's.
// A cloud without a texture draws its puffs whole.
// The puffs' light block ("gCloudLight", seven registers) in values 0-6; without one the default
// light, white from above.
void prepareCloudPuff(const ShaderRoutineContext& c, RoutineDrawData& out) {
    prepareColourWords(c, out);
    f32(*light)[4] = out.values;
    if (!floatConstant(c, "gCloudLight", light[0], 7)) {
        std::memset(light, 0, 7 * sizeof light[0]);
        light[0][1] = 1.0f;
        light[1][0] = 1.0f;
        for (u32 i = 0; i < 3; ++i)
            light[2][i] = light[3][i] = 1.0f;
    }
}

template <class C> bool cloudPuff(C& c) {
    if (c.inputCount < 2 || c.outputCount == 0)
        return false;
    LocalDrawData local;
    const RoutineDrawData& d = drawDataOf(c, local, prepareCloudPuff);
    f32 texel[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    if (samplerBound(c, 0)) {
        const f32 coord[4] = {c.inputs[0][0], c.inputs[0][1], 0.0f, 0.0f};
        sampleDecoded(c, 0, coord, d.words[kDataDecode0], texel);
    }
    const f32 alpha = texel[3] * saturate(c.inputs[1][3]);
    if (!(alpha > 0.0f))
        return false;
    f32 lit[3];
    cloudPuffLight(d.values, c.inputs[0][2], c.inputs[1], lit);
    f32 colour[4] = {texel[0] * lit[0], texel[1] * lit[1], texel[2] * lit[2], alpha};
    writeEncoded(c, d, colour);
    return true;
}

} // namespace

void skyFogColour(const f32 (*block)[4], const f32* sun, f32 metres, const f32 view[3], f32 colour[3]) {
    const f32 mu = sun != nullptr ? std::clamp(dot3(view, sun), -1.0f, 1.0f) : 0.0f;
    const f32 mieBase = std::max(block[6][0] + block[6][1] * mu, 1.0e-6f);
    const f32 mie = 1.0f / (mieBase * std::sqrt(mieBase));
    const f32 s = std::max(metres, 0.0f);
    for (u32 i = 0; i < 3; ++i) {
        // Air that takes nothing out scatters nothing in (its f3 is infinite).
        if (!(block[2][i] > 0.0f))
            continue;
        const f32 through = std::exp(-block[2][i] * s);
        const f32 scattered =
            block[0][i] * (block[4][i] * (1.0f + mu * mu) + block[5][i] * mie) * block[3][i];
        colour[i] = colour[i] * through + scattered * (1.0f - through);
    }
}

void addSkyRoutines(std::vector<UtilityRoutine>& out) {
    // These passes read only the texture coordinate, input 0.
    constexpr u32 kCoordinateRead = 1;
    out.push_back({kSkyDepthRoutineId, "sky depth table", "skydepth", kPixelStage,
                   skyDepth<ShaderRoutineContext>, prepareSky, runForm<skyDepth<RowPixel>>, kCoordinateRead});
    out.push_back({kSkyScatterRoutineId, "sky scatter map", "skyscatter", kPixelStage,
                   skyScatter<ShaderRoutineContext>, prepareSky, skyScatterRun, kCoordinateRead});
    out.push_back({kSkyDomeVertexRoutineId, "sky dome vertex", "skydomevertex", kVertexStage, skyDomeVertex});
    out.push_back({kSkyDomeRoutineId, "sky dome", "skydome", kPixelStage, skyDome, prepareSkyDome, skyDomeRun,
                   kCoordinateRead});
    out.push_back(
        {kSkySpriteVertexRoutineId, "sky sprite vertex", "skyspritevertex", kVertexStage, skySpriteVertex});
    out.push_back({kSkySunRoutineId, "sky sun", "skysun", kPixelStage, skySun<ShaderRoutineContext>,
                   prepareSky, runForm<skySun<RowPixel>>, kCoordinateRead});
    out.push_back({kSkyMoonRoutineId, "sky moon", "skymoon", kPixelStage, skyMoon<ShaderRoutineContext>,
                   prepareSky, runForm<skyMoon<RowPixel>>, kCoordinateRead});
    out.push_back({kSkyStarVertexRoutineId, "sky star vertex", "skystarvertex", kVertexStage, skyStarVertex});
    out.push_back({kSkyStarRoutineId, "sky star", "skystar", kPixelStage, skyStar<ShaderRoutineContext>,
                   prepareColourWords, runForm<skyStar<RowPixel>>});
    out.push_back({kSkyStarrySkyRoutineId, "sky starry gradient", "skystarrysky", kPixelStage,
                   skyStarrySky<ShaderRoutineContext>, prepareStarrySky, runForm<skyStarrySky<RowPixel>>,
                   kCoordinateRead});
    out.push_back(
        {kCloudPuffVertexRoutineId, "cloud puff vertex", "cloudpuffvertex", kVertexStage, cloudPuffVertex});
    out.push_back({kCloudOrientedVertexRoutineId, "cloud oriented puff vertex", "cloudorientedvertex",
                   kVertexStage, cloudOrientedVertex});
    out.push_back({kCloudPuffRoutineId, "cloud puff", "cloudpuff", kPixelStage,
                   cloudPuff<ShaderRoutineContext>, prepareCloudPuff, runForm<cloudPuff<RowPixel>>});
}

} // namespace port::gpu
