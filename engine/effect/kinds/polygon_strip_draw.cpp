// The polygon strip's draws: each particle's rails gathered into the view's work area, resampled
// along cubic curves, cut into quads graded from colour A at the newest cross-section to colour B
// at the oldest with texture coordinates that span the band once, and recorded one command a quad
// (or, split across the band's width, one strip a quad).
#include "engine/effect/draw/kind_routines.h"
#include "engine/effect/draw/particle_batch.h"
#include "engine/effect/draw/particle_draw_shared.h"
#include "engine/effect/kinds/billboard_draw.h"
#include "engine/effect/kinds/particle_node.h"
#include "engine/effect/kinds/polygon_draw.h"
#include "engine/effect/kinds/polygon_strip_generator.h"
#include "engine/effect/particle/draw_material.h"
#include "engine/effect/particle/effect_math.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/effect/unit/effect_unit.h"
#include "engine/render/prim/prim_list.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace polygon_strip_draw {

// A params depth equal to this marker makes quadDepth compute a sort key for each quad; other
// depths are shared by all quads of the draw.
constexpr s32 kDepthPerQuad = 0x7fff;
// Caps the final key one below the marker, so a computed 0x9000 is recorded as 0x7ffe and never as
// 0x7fff.
constexpr s32 kLastDepth = 0x7ffe;
// With 3 subdivisions the staging area holds 2 * 3 + 8 = 14 vertices: 4 corners and 10 on the
// strip.
constexpr u32 kMaxSubdivisions = 3;
constexpr u32 kLitFlag = 1u << 7;
constexpr u16 kFlipU = 0x100;
constexpr u16 kFlipV = 0x200;
constexpr u16 kTranspose = 0x1000;
// Texture coordinates are stored as 16-bit fixed point with 4096 for 1.0, which leaves room for
// values from -8 to just under 8.
constexpr f32 kUvUnits = 4096.0f;
// The single-precision epsilon, used as the smallest length that is still normalised and the
// smallest texture determinant that is still divided by.
constexpr f32 kTiny = 1.1920929e-7f;
constexpr f32 kThirdNear = 0.6666666f, kThirdFar = 0.33333334f;
constexpr f32 kTwoThirdsNear = 0.6666667f, kTwoThirdsFar = 0.3333333f;

// One corner of a quad as the draw stages it.
struct Corner {
    // Corners are ordered 0 newer and 1 older on rail A, then 2 newer and 3 older on rail B. This
    // is also triangle strip order, so the code that fills or emits them must keep it.
    Vector4 at;
    u32 colour;
    f32 u, v;
};

f32 distance(const Vector4& a, const Vector4& b) {
    const f32 dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

f32 distanceSq(const Vector4& a, const Vector4& b) {
    const f32 dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// Blends position only: t = 0 gives `from`, t = 1 gives `to`, and w is set to 0 whatever the
// inputs hold.
Vector4 toward(const Vector4& from, const Vector4& to, f32 t) {
    return {from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t, from.z + (to.z - from.z) * t, 0.0f};
}

// Reflects `next` through `end` to invent the neighbour a curve needs beyond its last point: on
// one axis, end 5 and next 3 give 7.
Vector4 mirrored(const Vector4& end, const Vector4& next) {
    return {end.x + (end.x - next.x), end.y + (end.y - next.y), end.z + (end.z - next.z), 0.0f};
}

Vector3 sub(const Vector4& a, const Vector4& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
}

Vector3 crossOf(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}

f32 dotOf(const Vector3& a, const Vector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// On false the vector is left as it was, so the caller has to replace it. The negated comparison
// also turns away a NaN length.
bool normalise(Vector3& v) {
    const f32 len = std::sqrt(dotOf(v, v));
    if (!(len > kTiny))
        return false;
    v = {v.x / len, v.y / len, v.z / len, 0.0f};
    return true;
}

// The lit bytes of a quad: its face normal (across both diagonals, so that a twisted quad gets the
// mean of its halves) and the unit tangent along increasing u, made square to the normal. A quad
// with no area faces +z; a tangent the texture cannot give is the band's own direction, or any
// direction square to the normal.
struct FaceFrame {
    Vector3 normal;
    Vector3 tangent;
};

FaceFrame faceFrame(const Corner c[4]) {
    FaceFrame f;
    // For corners (0,0), (1,0), (0,1), (1,1) in the xy plane the diagonals are (1,1) and (-1,1),
    // and their cross product (0,0,2) gives a normal of +z.
    f.normal = crossOf(sub(c[3].at, c[0].at), sub(c[2].at, c[1].at));
    if (!normalise(f.normal))
        f.normal = {0.0f, 0.0f, 1.0f, 0.0f};
    const Vector3 e1 = sub(c[1].at, c[0].at);
    const Vector3 e2 = sub(c[2].at, c[0].at);
    const f32 du1 = c[1].u - c[0].u, dv1 = c[1].v - c[0].v;
    const f32 du2 = c[2].u - c[0].u, dv2 = c[2].v - c[0].v;
    // The determinant of the two edges' texture steps. It is zero when the coordinates collapse to
    // a line or a point, and the tangent cannot then be solved for.
    const f32 det = du1 * dv2 - du2 * dv1;
    // Removes the part of `t` that lies along the normal. It reads f.normal by reference, so the
    // normal must be final before the first call.
    const auto square = [&f](Vector3 t) {
        const f32 d = dotOf(t, f.normal);
        t = {t.x - f.normal.x * d, t.y - f.normal.y * d, t.z - f.normal.z * d, 0.0f};
        return t;
    };
    if (std::fabs(det) > kTiny) {
        // Solves e1 = du1 * T + dv1 * B and e2 = du2 * T + dv2 * B for T. With u running 0 to 1
        // along e1 and v 0 to 1 along e2, T is e1; with u flipped, du1 and det are -1 and T is
        // -e1.
        f.tangent = square({(e1.x * dv2 - e2.x * dv1) / det, (e1.y * dv2 - e2.y * dv1) / det,
                            (e1.z * dv2 - e2.z * dv1) / det, 0.0f});
        if (normalise(f.tangent))
            return f;
    }
    f.tangent = square(e1);
    if (normalise(f.tangent))
        return f;
    // The x axis is used only while the normal is not close to it. Either choice leaves a
    // remainder at least about 0.43 long after squaring, so the last normalise cannot fail and its
    // result is not checked.
    const Vector3 axis =
        std::fabs(f.normal.x) < 0.9f ? Vector3{1.0f, 0.0f, 0.0f, 0.0f} : Vector3{0.0f, 1.0f, 0.0f, 0.0f};
    f.tangent = square(axis);
    normalise(f.tangent);
    return f;
}

// Maps -1..1 onto a byte: -1 gives 0.5 and truncates to 0, 0 gives 128, and 1 gives 255.5 and
// truncates to 255. The input must be a unit vector's component to stay in range.
u8 encodeUnit(f32 c) {
    return static_cast<u8>(effectTrunc(c * 127.5f + 128.0f));
}

s16 texel(f32 v) {
    return static_cast<s16>(effectTrunc(v * kUvUnits));
}

// Word 0 of a strip command: bits 2-4 and 16-25 of the sort word cleared, the batch's texture
// handle in 16-25, kind bits 0-1 set.
u32 commandFlags(u32 sortWord, u32 textureHandle) {
    // Only the low ten bits of the handle fit: a sort word of 0 and a handle of 0x405 give
    // 0x00050003.
    return (sortWord & ~(0x1Cu | (0x3FFu << 16))) | ((textureHandle & 0x3FFu) << 16) | 0x3u;
}

// w := trunc(t x 256) in 16 bits; each byte b_A + (((w x (b_B - b_A)) & 0xFFFF) >> 8), kept to 8 bits.
u32 grade(u32 a, u32 b, f32 t) {
    // At t = 1 the weight is 256, not 255, so each byte lands exactly on b's value.
    const s32 w = static_cast<s16>(static_cast<u16>(effectTrunc(t * 256.0f)));
    u32 out = 0;
    for (u32 k = 0; k < 32; k += 8) {
        const s32 from = static_cast<s32>((a >> k) & 0xFFu);
        const s32 to = static_cast<s32>((b >> k) & 0xFFu);
        // A falling byte relies on wraparound: from 255 to 0 at w = 128, the product -32640 masks
        // to 0x8080, the step is 128, and 255 + 128 keeps 127 in its low 8 bits.
        const u32 step = (static_cast<u32>(w * (to - from)) & 0xFFFFu) >> 8;
        out |= ((static_cast<u32>(from) + step) & 0xFFu) << k;
    }
    return out;
}

// What every quad of one particle shares.
struct QuadContext {
    // The pointers are borrowed from the draw call that builds the context, so it must not be kept
    // after that call returns.
    cDraw* view;
    cPrim* batch;
    const PolygonStripParticle* particle;
    const StripDrawParams* params;
    u32 textureHandle;
    // Taken from the packet flags; when it is false no face frame is computed and toVertex gets a
    // null frame.
    bool lit;
};

PolygonVertex toVertex(const QuadContext& q, const Vector4& at, u32 colour, f32 u, f32 v,
                       const FaceFrame* frame) {
    // Value-initialised because an unlit vertex skips the normal, tangent and flip code below, and
    // the whole struct is copied into the batch.
    PolygonVertex out{};
    out.x = at.x;
    out.y = at.y;
    out.z = at.z;
    out.mColor = colour;
    out.u = texel(u);
    out.v = texel(v);
    out.mVertexWord = static_cast<s16>(q.params->mVertexWord);
    // Shifts the unsigned 16-bit scalar into signed range: 0 becomes -32768, 32768 becomes 0 and
    // 65535 becomes 32767.
    out.mScalar = static_cast<s16>(static_cast<s32>(static_cast<u16>(q.params->mScalar)) - 32768);
    if (frame != nullptr) {
        out.mNormal[0] = encodeUnit(frame->normal.x);
        out.mNormal[1] = encodeUnit(frame->normal.y);
        out.mNormal[2] = encodeUnit(frame->normal.z);
        // The staging byte behind the scalar is never set: 0 + 128.
        out.mFlipCode = 128;
        out.mTangent[0] = encodeUnit(frame->tangent.x);
        out.mTangent[1] = encodeUnit(frame->tangent.y);
        out.mTangent[2] = encodeUnit(frame->tangent.z);
    }
    out.mTextureIndex = q.particle->mTexIndex;
    return out;
}

// The sort depth of a quad whose newest corner is `newest`; negative: not drawn.
s32 quadDepth(const QuadContext& q, const Vector4& newest) {
    // A shared depth is used as it is, so a negative one drops every quad of the draw; a computed
    // key can drop quads one at a time.
    s32 key = q.params->mDepth;
    if (key == kDepthPerQuad)
        key = calcDepthSortKey(*q.batch, Vector3{newest.x, newest.y, newest.z, 0.0f});
    if (key < 0)
        return key;
    return std::min(key, kLastDepth);
}

// The vertices (already written at `out`) as one command of `count` vertices.
void appendStrip(const QuadContext& q, const u8* out, s32 depth, u32 count) {
    const PolygonStripParticle& p = *q.particle;
    // The vertex count rounded up to even, plus two: 4 vertices give 6 and 10 give 12.
    const u32 indices = ((count + 1u) & ~1u) + 2u;
    // A full list or no command memory for the feature block drops this quad only.
    appendParticleStrip(q.view, *q.batch, out, commandFlags(p.mDrawKey[0], q.textureHandle), p.mDrawKey[1],
                        depth, count, indices, kPrimPolygonVertices);
}

void emitQuad(const QuadContext& q, const Corner c[4]) {
    // The depth is settled before any batch space is requested, so a quad that is not drawn takes
    // no room.
    const s32 depth = quadDepth(q, c[0].at);
    if (depth < 0)
        return;
    u8* out = beginParticleStrip(*q.batch, kParticleQuadBytes);
    // Without room this quad is skipped and the caller simply goes on to the next one.
    if (out == nullptr)
        return;
    FaceFrame frame{};
    if (q.lit)
        frame = faceFrame(c);
    for (u32 k = 0; k < 4; ++k) {
        const PolygonVertex v = toVertex(q, c[k].at, c[k].colour, c[k].u, c[k].v, q.lit ? &frame : nullptr);
        // The batch hands out plain bytes, so each vertex is built locally and copied in. All four
        // must be written before appendStrip records the command.
        std::memcpy(out + k * sizeof v, &v, sizeof v);
    }
    appendStrip(q, out, depth, 4);
}

// The quad split into k + 1 bands across the width, through the staging vertices (2k + 8 of them)
// at the params' staging offset: 0-3 the corners, 4 on the strip's vertices rail A to rail B.
void emitSubdividedQuad(const QuadContext& q, ParticleVertex* staging, const Corner c[4], u32 k) {
    if (k > kMaxSubdivisions)
        return;
    // Slots 0 to 3 stay untouched after this loop, because every later vertex is blended from
    // them.
    for (u32 i = 0; i < 4; ++i) {
        staging[i].x = c[i].at.x;
        staging[i].y = c[i].at.y;
        staging[i].z = c[i].at.z;
        staging[i].mColor = c[i].colour;
        staging[i].u = c[i].u;
        staging[i].v = c[i].v;
    }
    // Writes only position, coordinates and colour; the width and value that drawCurveSubdivided
    // stored in the slot stay in place.
    const auto place = [staging](u32 to, u32 from0, u32 from1, f32 t) {
        ParticleVertex& out = staging[to];
        const ParticleVertex& a = staging[from0];
        const ParticleVertex& b = staging[from1];
        out.x = a.x + (b.x - a.x) * t;
        out.y = a.y + (b.y - a.y) * t;
        out.z = a.z + (b.z - a.z) * t;
        out.u = a.u + (b.u - a.u) * t;
        out.v = a.v + (b.v - a.v) * t;
        out.mColor = a.mColor;
    };
    // A blend of a corner with itself is a plain copy. These four calls put the quad's outer edges
    // at the two ends of the strip, rail A first and rail B last.
    place(4, 0, 0, 0.0f);
    place(5, 1, 1, 0.0f);
    place(2 * k + 6, 2, 2, 0.0f);
    place(2 * k + 7, 3, 3, 0.0f);
    // Even slots run along the newer cross-section and odd slots along the older one. With k = 1
    // the single middle line goes to slots 6 and 7 at t = 0.5, between rail A in 4 and 5 and rail
    // B in 8 and 9.
    for (u32 i = 1; i <= k; ++i) {
        const f32 t = static_cast<f32>(i) / static_cast<f32>(k + 1);
        place(4 + 2 * i, 0, 2, t);
        place(5 + 2 * i, 1, 3, t);
    }
    // Each line across the band keeps the colour of its rail A corner.
    for (u32 i = 0; i <= k + 1; ++i) {
        // The loop also rewrites the rail B end, which changes nothing for buildCurve's quads
        // since both rails carry the same colour at a cross-section.
        staging[4 + 2 * i].mColor = c[0].colour;
        staging[5 + 2 * i].mColor = c[1].colour;
    }

    const s32 depth = quadDepth(q, c[0].at);
    if (depth < 0)
        return;
    // There are k + 2 lines across the band with two vertices each; slots 0 to 3 are not sent.
    const u32 count = 2 * k + 4;
    u8* out = beginParticleStrip(*q.batch, count * static_cast<u32>(sizeof(PolygonVertex)));
    if (out == nullptr)
        return;
    FaceFrame frame{};
    // The frame comes from the whole quad, so all its bands share one normal and one tangent.
    if (q.lit)
        frame = faceFrame(c);
    for (u32 i = 0; i < count; ++i) {
        const ParticleVertex& s = staging[4 + i];
        const PolygonVertex v =
            toVertex(q, Vector4{s.x, s.y, s.z, 0.0f}, s.mColor, s.u, s.v, q.lit ? &frame : nullptr);
        std::memcpy(out + i * sizeof v, &v, sizeof v);
    }
    appendStrip(q, out, depth, count);
}

// Where the draw's pieces lie in the work area.
struct WorkLayout {
    // The regions follow one another in this order: for n = 4 and N = 8, the sampled rails take 10
    // vectors, the gathered rails 16, and then come 8 lengths and 8 shares.
    Vector4* sampled[2];  // n + 1 points each
    Vector4* gathered[2]; // N points each
    f32* lengths;         // N
    f32* shares;          // N
    ParticleVertex* staging;

    // Only computes addresses and clears nothing. gatherPoints and buildCurve each build their own
    // layout, and they find the same gathered points only because both pass the same work pointer,
    // sample count and point count.
    WorkLayout(void* work, u32 n, u32 N, u32 stagingOffset) {
        auto* base = static_cast<u8*>(work);
        sampled[0] = reinterpret_cast<Vector4*>(base);
        sampled[1] = sampled[0] + (n + 1);
        gathered[0] = sampled[1] + (n + 1);
        gathered[1] = gathered[0] + N;
        lengths = reinterpret_cast<f32*>(gathered[1] + N);
        shares = lengths + N;
        // Placed by the params' offset, not by the running sum, so that offset must lie past the
        // shares for the N given here.
        staging = reinterpret_cast<ParticleVertex*>(base + stagingOffset);
    }
};

// The quads of one particle, through `emit(corners)`.
template <class Emit>
void buildCurve(const cParticleGeneratorPolygonStrip& gen, const PolygonStripParticle& p, void* work,
                const StripDrawParams& params, Emit&& emit) {
    // This is the particle's own point count, while fillDrawParams derives the staging offset from
    // the generator's; the particle's must not be larger, or the shares would run into the staging
    // vertices.
    const u32 N = p.pointCount();
    const u32 n = params.mSamples;
    const WorkLayout layout(work, n, N, params.mStagingOffset);
    // Fills layout.gathered through the shared work area and returns how many cross-sections to
    // use, which thinning can make smaller than the valid count.
    u32 m = gen.gatherPoints(p, work, params);
    if (m < 2)
        return;
    f32 uv[8];
    const bool turned = gen.calcCornerUVs(p, uv);
    // The coordinate that runs along the band: u, or v when the texture is turned.
    const u32 along = turned ? 1u : 0u;
    Corner c[4];
    for (u32 k = 0; k < 4; ++k) {
        // Even corners are the newer ends and take colour A, odd ones take colour B. Together with
        // the full coordinates set here, this is already the complete quad for the two-point case.
        c[k].colour = (k & 1u) == 0 ? params.mColorA : params.mColorB;
        c[k].u = uv[2 * k];
        c[k].v = uv[2 * k + 1];
    }
    const Vector4* rail[2] = {layout.gathered[0], layout.gathered[1]};
    // Two cross-sections have no curve to follow, so the band is a single straight quad whatever
    // the sample count is.
    if (m == 2) {
        c[0].at = rail[0][0];
        c[1].at = rail[0][1];
        c[2].at = rail[1][0];
        c[3].at = rail[1][1];
        emit(c);
        return;
    }
    // Three cross-sections are raised to four at the thirds, so that both ends mirror a neighbour.
    // They are built beside the work area: a rail of N = 3 has no room for a fourth point.
    Vector4 four[2][4];
    if (m == 3) {
        for (u32 side = 0; side < 2; ++side) {
            const Vector4* r = rail[side];
            four[side][0] = r[0];
            four[side][1] = {r[0].x * kThirdNear + r[1].x * kThirdFar,
                             r[0].y * kThirdNear + r[1].y * kThirdFar,
                             r[0].z * kThirdNear + r[1].z * kThirdFar, 0.0f};
            four[side][2] = {r[1].x * kTwoThirdsNear + r[2].x * kTwoThirdsFar,
                             r[1].y * kTwoThirdsNear + r[2].y * kTwoThirdsFar,
                             r[1].z * kTwoThirdsNear + r[2].z * kTwoThirdsFar, 0.0f};
            four[side][3] = r[2];
            // From here the rail points into `four`, which is why that array is declared outside
            // this block: the sampling loop below still reads it.
            rail[side] = four[side];
        }
        m = 4;
    }
    f32 total = 0.0f;
    for (u32 i = 0; i + 1 < m; ++i) {
        // The mean of both rails' lengths, so that in a bend the inner and outer rail advance
        // through colour and texture together.
        layout.lengths[i] =
            (distance(rail[0][i], rail[0][i + 1]) + distance(rail[1][i], rail[1][i + 1])) * 0.5f;
        total += layout.lengths[i];
    }
    // All points coincide on both rails; there is nothing to draw, and the shares below would
    // divide by zero.
    if (total == 0.0f)
        return;
    for (u32 i = 0; i + 1 < m; ++i)
        layout.shares[i] = layout.lengths[i] / total;

    // The part of the band already covered. Segments of length 1, 1 and 2 have shares 0.25, 0.25
    // and 0.5 and start at 0, 0.25 and 0.5, so texture speed follows length, not point count.
    f32 t0 = 0.0f;
    for (u32 i = 0; i + 1 < m; ++i) {
        const f32 share = layout.shares[i];
        for (u32 side = 0; side < 2; ++side) {
            const Vector4* r = rail[side];
            // Four neighbouring points with the segment being cut between the second and the
            // third. The first and last segments lack an outer neighbour and mirror one instead.
            const Vector4 q[4] = {i == 0 ? mirrored(r[0], r[1]) : r[i - 1], r[i], r[i + 1],
                                  i + 2 == m ? mirrored(r[i + 1], r[i]) : r[i + 2]};
            Vector4 coeffs[4];
            mulLagrange4(coeffs, q);
            Vector4* out = layout.sampled[side];
            // With no samples neither rail is written and the quad loop below does not run, so
            // bands of three or more points draw nothing.
            if (n == 0)
                continue;
            // Both ends are copied, not evaluated, so adjoining segments share exactly the same
            // point and no crack opens between them.
            out[0] = r[i];
            for (u32 j = 1; j < n; ++j) {
                // The wanted stretch of the cubic runs from parameter 1 to 2: with n = 4 the inner
                // samples are taken at 1.25, 1.5 and 1.75.
                const Vector4 s = evalCubic(coeffs, 1.0f + static_cast<f32>(j) / static_cast<f32>(n));
                out[j] = {s.x, s.y, s.z, 0.0f};
            }
            out[n] = r[i + 1];
        }
        for (u32 u = 0; u < n; ++u) {
            const f32 t = t0 + static_cast<f32>(u) * share / static_cast<f32>(n);
            // The same formula as for the quad's newer edge one step on, so neighbouring quads
            // agree on colour and texture at their common edge.
            const f32 t1 = t0 + static_cast<f32>(u + 1) * share / static_cast<f32>(n);
            c[0].at = layout.sampled[0][u];
            c[1].at = layout.sampled[0][u + 1];
            c[2].at = layout.sampled[1][u];
            c[3].at = layout.sampled[1][u + 1];
            c[0].colour = c[2].colour = grade(params.mColorA, params.mColorB, t);
            c[1].colour = c[3].colour = grade(params.mColorA, params.mColorB, t1);
            // Only the coordinate along the band changes from quad to quad; the one across it
            // keeps the value set from the corner coordinates before the loops.
            f32* a0 = along == 0 ? &c[0].u : &c[0].v;
            f32* a1 = along == 0 ? &c[1].u : &c[1].v;
            f32* a2 = along == 0 ? &c[2].u : &c[2].v;
            f32* a3 = along == 0 ? &c[3].u : &c[3].v;
            *a0 = uv[along] + t * (uv[2 + along] - uv[along]);
            *a2 = uv[4 + along] + t * (uv[6 + along] - uv[4 + along]);
            *a1 = uv[along] + t1 * (uv[2 + along] - uv[along]);
            *a3 = uv[4 + along] + t1 * (uv[6 + along] - uv[4 + along]);
            emit(c);
        }
        t0 += share;
    }
}

} // namespace polygon_strip_draw

namespace psd = polygon_strip_draw;

u32 cParticleGeneratorPolygonStrip::gatherPoints(const PolygonStripParticle& p, void* work,
                                                 const StripDrawParams& params) const {
    const u32 N = p.pointCount();
    const u32 c = std::min<u32>(p.mValidCount, N);
    // A band needs two cross-sections; buildCurve treats this 0 as nothing to draw.
    if (c < 2)
        return 0;
    const f32 f = p.frozen() ? 0.0f : mTimeFraction;
    const psd::WorkLayout layout(work, params.mSamples, N, params.mStagingOffset);
    const Vector4* from[2] = {p.railA(mRecordSize), p.railB(mRecordSize)};
    Vector4* const* out = layout.gathered;
    // The newest point is taken unchanged and is always kept, so thinning has a first point to
    // compare against.
    out[0][0] = from[0][0];
    out[1][0] = from[1][0];
    // Without an owner there is no rate to read and the points are not thinned.
    const bool thinned = mpOwner != nullptr && mpOwner->mDeltaTimeRate > 1.0f;
    if (!thinned) {
        for (u32 i = 1; i + 1 < c; ++i) {
            out[0][i] = from[0][i];
            out[1][i] = from[1][i];
        }
        // A full strip's tail glides toward its predecessor while it is about to fall off.
        for (u32 side = 0; side < 2; ++side)
            out[side][c - 1] =
                c < N ? from[side][c - 1] : psd::toward(from[side][c - 1], from[side][c - 2], f);
        return c;
    }
    // Several steps a frame: points that add nothing on either rail are dropped.
    const f32 minSq = 0.1f * mWorldScale * mWorldScale;
    u32 kept = 1;
    for (u32 i = 1; i < c; ++i) {
        Vector4 a = from[0][i];
        Vector4 b = from[1][i];
        if (i == c - 1 && c < N) {
            a = psd::toward(a, from[0][i - 1], f);
            b = psd::toward(b, from[1][i - 1], f);
        }
        // Distances are measured from the last point kept, so small steps add up until one passes.
        // Movement on either rail is enough, and both rails are then written together to keep
        // their indices paired.
        if (psd::distanceSq(a, out[0][kept - 1]) > minSq || psd::distanceSq(b, out[1][kept - 1]) > minSq) {
            out[0][kept] = a;
            out[1][kept] = b;
            ++kept;
        }
    }
    // Can be 1 when nothing lies far enough from the newest point; buildCurve then draws nothing.
    return kept;
}

bool cParticleGeneratorPolygonStrip::calcCornerUVs(const PolygonStripParticle& p, f32 out[8]) const {
    // Without a bound pattern the band shows the whole 0 to 1 range.
    f32 uLo = 0.0f, vLo = 0.0f, uHi = 1.0f, vHi = 1.0f;
    if ((p.mParticleState & kParticleStatePatternBound) != 0) {
        const rEffectAnim* anim = mpElementInfo != nullptr ? mpElementInfo->mpEffectAnim : nullptr;
        const PatternRect rect =
            patternCellRect(getPatternCell(anim, p.mPattern, p, p.mFrame, mTimeFraction));
        uLo = rect.ua;
        vLo = rect.va;
        uHi = rect.ub;
        vHi = rect.vb;
    }
    // The flips and the turn are applied after the rectangle is chosen, so they also act on the
    // default range.
    const u16 flags = p.mPattern.mFlags;
    if ((flags & psd::kFlipU) != 0)
        std::swap(uLo, uHi);
    if ((flags & psd::kFlipV) != 0)
        std::swap(vLo, vHi);
    const bool turned = (flags & psd::kTranspose) != 0;
    // Pairs of (u, v) in corner order. For a 0 to 1 rectangle the plain set is (0,0), (1,0),
    // (0,1), (1,1), with u along the band; the turned set is (1,0), (1,1), (0,0), (0,1), with v
    // along it.
    const f32 plain[8] = {uLo, vLo, uHi, vLo, uLo, vHi, uHi, vHi};
    const f32 across[8] = {uHi, vLo, uHi, vHi, uLo, vLo, uLo, vHi};
    std::memcpy(out, turned ? across : plain, sizeof plain);
    return turned;
}

void cParticleGeneratorPolygonStrip::fillDrawParams(StripDrawParams& params, s32 depth) const {
    params = {};
    params.mDepth = depth;
    params.mVertexWord = mParticleBlock.u32At(PolygonStripBlock::kVertexWord);
    params.mSamples = samples();
    params.mSubdivisions = subdivisions();
    // One offset serves every particle of the draw, so it must be worked out after the sample
    // count is set.
    params.mStagingOffset = stagingOffset(params.mSamples, pointCount());
}

void cParticleGeneratorPolygonStrip::drawCurve(cDraw* view, cPrim& batch, const PolygonStripParticle& p,
                                               void* work, const StripDrawParams& params) {
    const psd::QuadContext q{
        view, &batch, &p, &params, batch.textureHandle(), (mPacketFlags & psd::kLitFlag) != 0};
    // The callback holds the context by reference, which is sound because buildCurve calls it only
    // before returning.
    psd::buildCurve(*this, p, work, params, [&q](const psd::Corner c[4]) { psd::emitQuad(q, c); });
}

void cParticleGeneratorPolygonStrip::drawCurveSubdivided(cDraw* view, cPrim& batch,
                                                         const PolygonStripParticle& p, void* work,
                                                         const StripDrawParams& params) {
    const u32 k = params.mSubdivisions;
    // The same address that buildCurve's layout calls staging; its points, lengths and shares must
    // stay below it.
    auto* staging = reinterpret_cast<ParticleVertex*>(static_cast<u8*>(work) + params.mStagingOffset);
    // Done once per particle: the quads then overwrite positions, colours and coordinates but
    // leave the width and value set here.
    for (u32 i = 0; i < 2 * k + 8; ++i) {
        staging[i] = {};
        staging[i].mWidth = 1.0f;
        staging[i].mValue = static_cast<s16>(params.mScalar);
    }
    const psd::QuadContext q{
        view, &batch, &p, &params, batch.textureHandle(), (mPacketFlags & psd::kLitFlag) != 0};
    psd::buildCurve(*this, p, work, params,
                    [&q, staging, k](const psd::Corner c[4]) { psd::emitSubdividedQuad(q, staging, c, k); });
}

void cParticleGeneratorPolygonStrip::drawParticle(cDraw* view, cPrim& batch, const PolygonStripParticle& p,
                                                  void* work, const StripDrawParams& params) {
    if (params.mSubdivisions != 0)
        drawCurveSubdivided(view, batch, p, work, params);
    else
        drawCurve(view, batch, p, work, params);
}

void cParticleGeneratorPolygonStrip::draw(cDraw* view, u32 alpha, void* work) {
    switch (mDrawCode) {
    case PolygonStripDrawCode::kPlain:
        drawPlain(view, alpha, work);
        break;
    case PolygonStripDrawCode::kDirected:
        drawDirectional(view, alpha, work);
        break;
    default:
        break;
    }
}

void cParticleGeneratorPolygonStrip::drawPlain(cDraw* view, u32 alpha8, void* work) {
    // The work area is required because all points, lengths and staging vertices live in it;
    // nothing here allocates a substitute.
    if (work == nullptr || view == nullptr)
        return;
    cPrim* batch = beginParticleBatch(view, *this);
    if (batch == nullptr)
        return;
    const s32 depth = attachDrawExtras(*this, view, *batch);
    const u32 lod = static_cast<u32>(calcDrawLod(view));
    setupDrawPacket(*batch, view);
    StripDrawParams params;
    fillDrawParams(params, depth);
    for (ParticleRecord* r = ParticleRecord::firstForLod(mpActiveHead, lod); r != nullptr;
         r = r->nextForLod(lod)) {
        const auto& p = static_cast<const PolygonStripParticle&>(*r);
        // The params are shared by the loop and handed to this call anew for each particle before
        // drawing; false leaves the particle out.
        if (p.calcDrawColors(params, mTimeFraction8, alpha8))
            drawParticle(view, *batch, p, work, params);
    }
}

void cParticleGeneratorPolygonStrip::drawDirectional(cDraw* view, u32 alpha8, void* work) {
    if (work == nullptr || view == nullptr)
        return;
    DrawMaterial material;
    // The material is copied before a batch is begun, so a failure here leaves no batch behind.
    if (!copyDrawMaterial(*this, material, nullptr))
        return;
    cPrim* batch = beginParticleBatch(view, *this);
    if (batch == nullptr)
        return;
    const s32 depth = attachDrawExtras(*this, view, *batch);
    const u32 lod = static_cast<u32>(calcDrawLod(view));
    setupDrawPacket(*batch, view);
    StripDrawParams params;
    fillDrawParams(params, depth);
    const f32 t = mTimeFraction;
    // The fade state is set up once for the whole draw; billboardParticleAlpha then applies it to
    // each particle.
    const BillboardFadeState fade =
        billboardBeginFade(*this, view, &material, static_cast<s32>(alpha8), t, true);
    const bool occlusion = (material.mFlags & kDrawMaterialOcclusionPoint) != 0;
    for (ParticleRecord* r = ParticleRecord::firstForLod(mpActiveHead, lod); r != nullptr;
         r = r->nextForLod(lod)) {
        const auto& p = static_cast<const PolygonStripParticle&>(*r);
        Vector4 at;
        // The position between steps, used both for the fade and for the occlusion point, so the
        // two agree within a frame.
        p.lerpVectorA(at, t);
        const s32 alpha = billboardParticleAlpha(*this, fade, p, at, static_cast<s32>(alpha8), t);
        // Tested while still signed: a negative alpha cast to u32 below would become a huge one.
        if (alpha <= 0)
            continue;
        if (!p.calcDrawColors(params, mTimeFraction8, static_cast<u32>(alpha)))
            continue;
        // Must be set before the particle's quads are recorded, and again for each particle, since
        // the point follows its position.
        if (occlusion)
            setParticleOcclusionPoint(view, *batch, at, material.mOcclusionRadius);
        drawParticle(view, *batch, p, work, params);
    }
}
