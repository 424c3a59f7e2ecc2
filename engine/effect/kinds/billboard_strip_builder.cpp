/*
 * Turns a run of trail points into camera-facing quads, one a point plus optional in-between ones,
 * and appends them to a particle batch. buildBillboardStrip fills a single four-vertex template
 * from the strip record, then picks one of four point loops by tail mode and subdivision. The loop
 * works out each quad's centre and colour and hands them to the writer, which drops invisible or
 * out-of-range quads and gives the rest a sort depth. The template is shared by the whole strip,
 * so it must be filled before the first emit.
 */
#include "engine/effect/kinds/billboard_strip_builder.h"

#include "engine/effect/draw/fade_factor.h"
#include "engine/effect/draw/particle_batch.h"
#include "engine/effect/kinds/billboard_vertex.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/prim/prim_list.h"

namespace {

// As a record's depth, this value asks for a key computed from each quad's own centre; other
// values are shared by the whole strip.
constexpr s32 kBillboardStripOwnDepth = 0x7FFF;
constexpr s32 kBillboardStripLastDepth = 0x7FFE;
// Added to clip w before the divide, so a centre whose w is exactly 0 divides by 5e-7 instead of
// 0.
constexpr f32 kBillboardStripClipBias = 5e-7f;

// `from` + ((`to` - `from`) x k) >> 8 in each 8-bit channel.
u32 billboardStripBlend(u32 from, u32 to, s32 k) {
    u32 out = 0;
    for (u32 shift = 0; shift < 32; shift += 8) {
        const s32 a = static_cast<s32>((from >> shift) & 0xFFu);
        const s32 b = static_cast<s32>((to >> shift) & 0xFFu);
        out |= (static_cast<u32>(a + (((b - a) * k) >> 8)) & 0xFFu) << shift;
    }
    return out;
}

bool billboardStripHasAlpha(u32 colour) {
    return (colour >> 24) != 0;
}

// What every quad of one strip shares; a quad only moves the centre and sets the colour.
struct BillboardStripQuadWriter {
    cDraw* view;
    cPrim& batch;
    const Matrix44& clip;
    u32 key[2];
    s32 depth;
    BillboardVertex quad[4];

    void emit(f32 x, f32 y, f32 z, u32 colour) {
        if (!billboardStripHasAlpha(colour))
            return;
        const Matrix44& m = clip;
        // Row-vector product with the translation in row 3. Only z and w are formed, so a centre
        // outside the view sideways is not rejected here.
        const f32 depthZ = x * m.m[0][2] + y * m.m[1][2] + z * m.m[2][2] + m.m[3][2];
        const f32 depthW =
            x * m.m[0][3] + y * m.m[1][3] + z * m.m[2][3] + m.m[3][3] + kBillboardStripClipBias;
        const f32 clipDepth = depthZ / depthW;
        // Written so that NaN fails too.
        if (!(clipDepth >= 0.0f && clipDepth <= 1.0f))
            return;
        s32 d = depth;
        if (d == kBillboardStripOwnDepth)
            d = calcDepthSortKey(batch, Vector3{x, y, z, 0.0f});
        // A negative depth, shared or computed, drops the quad; larger ones are clamped to stay
        // below the own-depth marker.
        if (d < 0)
            return;
        if (d > kBillboardStripLastDepth)
            d = kBillboardStripLastDepth;
        setBillboardQuadCentre(quad, x, y, z, colour);
        appendParticleQuad(view, batch, quad, key, d, true);
    }
};

// The colour of point i: the head colour blended toward the tail by the profile.
struct BillboardStripProfile {
    u32 head, tail, mode, a, b;
    u32 operator()(u32 i) const {
        // A factor of 1.0 becomes k = 256, which reaches the tail colour exactly.
        const s32 k = static_cast<s32>(calcFadeFactor(mode, a, b, i) * 256.0f);
        return billboardStripBlend(head, tail, k);
    }
};

// One form per colour mode (kProfile: the tail profile, else the head colour throughout) and
// subdivision (kSubdivided), so the point loop tests neither.
template <bool kProfile, bool kSubdivided>
void billboardStripEmitPoints(BillboardStripQuadWriter& writer, const Vector4* points, u32 n,
                              u32 subdivisions, const BillboardStripProfile& profile) {
    // Dividing by subdivisions + 1 keeps in-between quads off both end points: 3 subdivisions give
    // t = 0.25, 0.5 and 0.75. With 5 points that makes up to 5 + 4 x 3 = 17 quads.
    const f32 step = kSubdivided ? 1.0f / static_cast<f32>(subdivisions + 1) : 0.0f;
    u32 colour = kProfile ? profile(0) : profile.head;
    for (u32 i = 0; i < n; ++i) {
        const Vector4& p = points[i];
        writer.emit(p.x, p.y, p.z, colour);
        if (i + 1 == n)
            break;
        // Carried into the next pass as `colour`, so the profile is evaluated once a point.
        const u32 next = kProfile ? profile(i + 1) : colour;
        if constexpr (kSubdivided) {
            const Vector4& q = points[i + 1];
            for (u32 k = 1; k <= subdivisions; ++k) {
                const f32 t = static_cast<f32>(k) * step;
                const f32 s = 1.0f - t;
                const u32 c =
                    kProfile ? billboardStripBlend(colour, next, static_cast<s32>(t * 256.0f)) : colour;
                writer.emit(p.x * s + q.x * t, p.y * s + q.y * t, p.z * s + q.z * t, c);
            }
        }
        colour = next;
    }
}

} // namespace

void buildBillboardStrip(const ParticleRecord& particle, const BillboardStripShape& shape, cPrim& batch,
                         cDraw* view, const Vector4* points, u32 n, const u16 cell[4],
                         const StripDrawRecord& record) {
    // The n == 0 test also protects the n - 1 below, which would wrap to a huge unsigned index.
    if (n == 0 || points == nullptr || view == nullptr)
        return;
    const Matrix44* clip = view->getViewProjectionMatrix();
    if (clip == nullptr)
        return;
    // Mode 0 paints the whole strip in the head colour. In the other modes a head without alpha
    // must not end the build, since points nearer the tail may still show.
    const u32 mode = shape.mTailMode & 0xFu;
    // One colour with no alpha: nothing of the strip shows.
    if (mode == 0 && !billboardStripHasAlpha(record.mHeadColor))
        return;

    BillboardStripQuadWriter writer{view,          batch, *clip, {particle.mDrawKey[0], particle.mDrawKey[1]},
                                    record.mDepth, {}};
    BillboardQuadParams params;
    params.mColor = record.mHeadColor;
    for (u32 k = 0; k < 4; ++k)
        params.mCell[k] = cell != nullptr ? cell[k] : u16{0};
    params.mKey0 = particle.mDrawKey[0];
    params.mVertexWord = record.mVertexWord;
    params.mScalar = record.mScalar;
    params.mSize = record.mSize;
    params.mAngle = record.mAngle;
    params.mShade = record.mShade;
    params.mTextureIndex = particle.mTexIndex;
    fillBillboardQuad(writer.quad, params);

    // The profile's end is the last point's index, so 5 points run from 0 to 4.
    const BillboardStripProfile profile{record.mHeadColor, record.mTailColor, mode, shape.mProfilePoint,
                                        n - 1};
    const u32 s = shape.mSubdivisions;
    if (mode == 0) {
        if (s == 0)
            billboardStripEmitPoints<false, false>(writer, points, n, s, profile);
        else
            billboardStripEmitPoints<false, true>(writer, points, n, s, profile);
    } else {
        if (s == 0)
            billboardStripEmitPoints<true, false>(writer, points, n, s, profile);
        else
            billboardStripEmitPoints<true, true>(writer, points, n, s, profile);
    }
}
