// What the primitive-model writers share: the element's lattice and fades read once a draw, the
// row fade, the view-angle weight, the texture tiling, the lit frame and the recording of one
// primitive through the view's batch.
#include "engine/effect/kinds/prim_model_writer_parts.h"

#include "engine/effect/draw/particle_batch.h"
#include "engine/effect/draw/strip_routines.h"
#include "engine/render/prim/prim_list.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace prim_model_block {

// Turns an element's data block into a checked lattice description, then turns cells of that
// lattice into primitives in the view's batch. The setup is read once and each writer tests it
// with latticeDrawable before building rows; emitLatticeCells then interpolates, colours, fades,
// tiles and lights four staging corners per cell and hands them to a PrimitiveEmitter. The emitter
// writes vertices into pool memory at once but holds back the commands, gathering up to 32
// primitives of equal vertex count before flush appends them. A false return from emit therefore
// means stop, while the emitter's destructor still records what was gathered. The fade weights are
// integers from 0 to 256, where 256 is full, so applying one is a multiply and a shift by 8.
constexpr u32 kShapeWord = 368;
constexpr u32 kLattice = 384; // eight u16: D, repeat around, s0, s1, E, repeat across, k0, k1
constexpr u32 kViewAngles = 560;
constexpr u32 kEase = 568;
constexpr u32 kLitDrawFlag = 1u << 7;

} // namespace prim_model_block

PrimModelShapeSetup PrimModelShapeSetup::fromBlock(EffectDataView block, u32 drawFlags) {
    namespace pmb = prim_model_block;
    PrimModelShapeSetup s;
    s.mSegments = block.u16At(pmb::kLattice);
    s.mRepeatAround = block.u16At(pmb::kLattice + 2);
    s.mFirstSegment = block.u16At(pmb::kLattice + 4);
    s.mLastSegment = block.u16At(pmb::kLattice + 6);
    s.mBands = block.u16At(pmb::kLattice + 8);
    s.mRepeatAcross = block.u16At(pmb::kLattice + 10);
    s.mFirstBand = block.u16At(pmb::kLattice + 12);
    s.mLastBand = block.u16At(pmb::kLattice + 14);
    const u32 shape = block.u32At(pmb::kShapeWord);
    // The shape word packs two choices: bits 4-7 hold the axis and the top four bits the view fade
    // mode. 0x20000010 gives axis 1 (Y) and mode 2, a fade that keeps the cosine's sign.
    s.mAxis = (shape >> 4) & 0xFu;
    s.mViewFade.mMode = shape >> 28;
    s.mViewFade.mAngle0 = block.f32At(pmb::kViewAngles);
    s.mViewFade.mAngle1 = block.f32At(pmb::kViewAngles + 4);
    s.mViewFade.mEase.p1 = block.f32At(pmb::kEase);
    s.mViewFade.mEase.p2 = block.f32At(pmb::kEase + 4);
    s.mEdgeFade = (drawFlags & EdgeFade::kDrawFlag) != 0;
    s.mLit = (drawFlags & pmb::kLitDrawFlag) != 0;
    return s;
}

// Rows are measured against the turning row a and the count b. With mode 2, a = 2 and b = 6, rows
// 1, 2, 3 and 6 give 128, 256, 192 and 0.
s32 calcFadeWeight(u32 mode, u32 a, u32 b, u32 c) {
    if (c == 0 || mode == 0)
        return 0;
    // Widened to signed 64 bits so that the differences below may go negative and the product with
    // 256 cannot overflow.
    const s64 sa = a, sb = b, sc = c;
    auto ratio = [](s64 num, s64 den) { return den != 0 ? static_cast<s32>(num * 256 / den) : 256; };
    switch (mode) {
    case 1:
        return c < b ? ratio(sc, sb) : 256;
    case 2:
        // Tested before the rising ramp, so the last row ends at 0 even when the turning row lies
        // at or beyond it.
        if (c == b)
            return 0;
        if (c < a)
            return ratio(sc, sa);
        return c > a ? ratio(sb - sc, sb - sa) : 256;
    case 3:
        return c <= a ? 0 : ratio(sc - sa, sb - sa);
    case 4:
        return c < a ? ratio(sc, sa) : 256;
    default:
        return 256;
    }
}

// Takes the angle from the dot product of two unit vectors and maps it to a weight. With angles
// 0.5 and 1.5, a point at 1.0 feeds 0.5 to the ease; an eased result of 0.5 returns 128. If the
// eye sits on the point, the direction stays near zero and the angle comes out as about a quarter
// turn.
s32 ViewAngleFade::weight(const Vector3& normal, const Vector3& at, const Vector4& eye) const {
    using namespace prim_model;
    const Vector3 n = normalisedOrSame(normal);
    const Vector3 toEye = normalisedOrSame({eye.x - at.x, eye.y - at.y, eye.z - at.z, 0.0f});
    f32 d = dot3(n, toEye);
    // NaN folds to -1 with the clamp: acos never sees a value outside -1..1.
    d = d > 1.0f ? 1.0f : (d >= -1.0f ? d : -1.0f);
    // Without the signed bit a surface facing away weighs the same as one facing the eye, since
    // -0.8 and 0.8 give one angle.
    if ((mMode & kSigned) == 0)
        d = std::fabs(d);
    const f32 angle = std::acos(d);
    f32 f;
    // The order of these tests also protects the division: the last branch is reached with numeric
    // angles only when angle0 < angle < angle1, so the divisor is positive.
    if (angle <= mAngle0)
        f = 1.0f;
    else if (angle >= mAngle1)
        f = 0.0f;
    else
        f = mEase.evaluate((mAngle1 - angle) / (mAngle1 - mAngle0));
    if ((mMode & kInverted) != 0)
        f = 1.0f - f;
    // An ease whose control values overshoot stays a weight; angles from the block that are not
    // numbers give none.
    if (!(f > 0.0f))
        return 0;
    return static_cast<s32>(std::min(f, 1.0f) * 256.0f);
}

u32 primModelWorkBytes(const PrimModelShapeSetup& setup, bool projected, bool viewFade) {
    if (setup.mFirstSegment > setup.mLastSegment || setup.mFirstBand > setup.mLastBand)
        return 0;
    // A range of n columns has n + 1 points, because the last cell needs its right edge. Columns 0
    // to 7 give 9 points: 288 bytes plain, 504 with both projected coordinates and view weights.
    const u32 points = setup.mLastSegment - setup.mFirstSegment + 2;
    return points * (32 + (projected ? 16 : 0) + (viewFade ? 8 : 0));
}

namespace prim_model {

// emitLatticeCells divides by the band count and reads the point at s1 + 1 without checks of its
// own, so it relies on this test having passed. Since k1 < E is required, zero bands fail even
// with a minBands of 0.
bool latticeDrawable(const PrimModelShapeSetup& s, u32 minBands) {
    return s.mSegments >= 1 && s.mBands >= minBands && s.mFirstSegment <= s.mLastSegment &&
           s.mLastSegment < s.mSegments && s.mFirstBand <= s.mLastBand && s.mLastBand < s.mBands;
}

// Rows run from 0 to `bands` inclusive, one more than there are bands. Row 0 has weight 0 in every
// mode, so the blend starts from colour A; modes 5 to 15 jump to full weight from row 1 on.
u32 rowColour(const PrimModelWriterParticle& particle, const PrimModelDrawParams& params, u32 bands, u32 r) {
    const u32 mode = particle.mFadeMode & 0xFu;
    if (mode == 0)
        return params.mColorA;
    return lerpColorBytes(params.mColorA, params.mColorB,
                          calcFadeWeight(mode, particle.mFadeParam, bands, r));
}

// Computes directly what TileWalk reaches by stepping, for callers that go through indices in
// another order. Repeat 3 makes a span of 4, so index 5 has q = 1 and covers 0.25 to 0.5.
TileFractions TileFractions::of(u32 index, u32 repeat, bool divide) {
    TileFractions t;
    if (repeat == 0)
        return t;
    t.mWhole = false;
    const u32 span = repeat + 1;
    const f32 q = static_cast<f32>(index % span);
    if (divide) {
        // Quotient and product can differ in the last bit, so the choice of form must match
        // between cells that share an edge. Within a repetition one cell's far value is then
        // computed exactly as the next cell's near value.
        t.mNear = q / static_cast<f32>(span);
        t.mFar = (q + 1.0f) / static_cast<f32>(span);
    } else {
        const f32 step = 1.0f / static_cast<f32>(span);
        t.mNear = q * step;
        t.mFar = (q + 1.0f) * step;
    }
    return t;
}

// Column and row each drive one component, and a rotated rectangle swaps which. On the default
// upright corners, a column slice of 0.25 to 0.5 with an unrepeated row gives (0.25, 0) upper-left
// and (0.5, 1) lower-right.
void tileCornerUvs(const PrimModelCornerUvs& uvs, const TileFractions& column, const TileFractions& row,
                   f32 out[4][2]) {
    f32 byColumn[4], byRow[4];
    tileColumnCoords(uvs, column, byColumn);
    tileRowCoords(uvs, row, byRow);
    const u32 a = columnAxis(uvs);
    for (u32 c = 0; c < 4; ++c) {
        out[c][a] = byColumn[c];
        out[c][1 - a] = byRow[c];
    }
}

void setLitFrame(ParticleVertex& vertex, const Vector3& normal, const Vector3& uDirection) {
    Vector3 n = normal;
    f32 length = std::sqrt(dot3(n, n));
    // Written as a negated comparison so that a NaN length also takes the fallback normal.
    if (!(length >= kMinLength))
        n = {0.0f, 0.0f, 1.0f, 0.0f}, length = 1.0f;
    n = {n.x / length, n.y / length, n.z / length, 0.0f};
    // Removing the part along the normal leaves a vector lying in the surface. For normal (0, 0,
    // 1) and direction (3, 0, 4), `along` is 4 and the tangent becomes (1, 0, 0).
    const f32 along = dot3(uDirection, n);
    Vector3 t = {uDirection.x - along * n.x, uDirection.y - along * n.y, uDirection.z - along * n.z, 0.0f};
    length = std::sqrt(dot3(t, t));
    if (!(length >= kMinLength)) {
        // Any direction across the normal: the axis it leans on least, crossed with it.
        const Vector3 axis =
            std::fabs(n.x) < 0.5f ? Vector3{1.0f, 0.0f, 0.0f, 0.0f} : Vector3{0.0f, 1.0f, 0.0f, 0.0f};
        t = cross3(n, axis);
        length = std::sqrt(dot3(t, t));
    }
    vertex.mAux0 = {n.x, n.y, n.z, 0.0f};
    vertex.mAux1 = {t.x / length, t.y / length, t.z / length, 0.0f};
}

// Solves the two edge equations for the position change per unit of u, but leaves out the division
// by the determinant: setLitFrame normalises the result, so only the determinant's sign matters.
// With b at (2, 0, 0) one u further and c at (0, 3, 0) one v further, the result is (2, 0, 0); if
// u falls by one toward b instead, it is (-2, 0, 0).
Vector3 uDirection(const ParticleVertex& a, const ParticleVertex& b, const ParticleVertex& c) {
    const Vector3 e1{b.x - a.x, b.y - a.y, b.z - a.z, 0.0f};
    const Vector3 e2{c.x - a.x, c.y - a.y, c.z - a.z, 0.0f};
    const f32 du1 = b.u - a.u, dv1 = b.v - a.v;
    const f32 du2 = c.u - a.u, dv2 = c.v - a.v;
    const f32 det = du1 * dv2 - du2 * dv1;
    if (det == 0.0f || !std::isfinite(det))
        return {};
    const f32 sign = det > 0.0f ? 1.0f : -1.0f;
    return {(e1.x * dv2 - e2.x * dv1) * sign, (e1.y * dv2 - e2.y * dv1) * sign,
            (e1.z * dv2 - e2.z * dv1) * sign, 0.0f};
}

Vector3 quadUDirection(const ParticleVertex* corner) {
    const Vector3 first = uDirection(corner[0], corner[1], corner[2]);
    // When the two upper corners coincide, the first triangle has no edge along u and its result
    // vanishes, while the triangle at the lower-right corner still has one. A NaN length also goes
    // to the second triangle.
    if (std::sqrt(dot3(first, first)) >= kMinLength)
        return first;
    return uDirection(corner[3], corner[2], corner[1]);
}

// Walks column by column and, inside each, band by band, reusing one set of four staging corners.
// That reuse works because emit copies the vertices out before it returns, and because position
// and colour are rewritten for every cell.
void emitLatticeCells(cDraw* view, cPrim& batch, const PrimModelShapeSetup& setup,
                      const PrimModelWriterParticle& particle, const PrimModelDrawParams& params,
                      const LatticeRows& rows, bool textured, bool fadeColumns, bool divide) {
    const u32 s0 = setup.mFirstSegment, s1 = setup.mLastSegment;
    const u32 bands = setup.mBands;
    const u32 k0 = setup.mFirstBand, k1 = setup.mLastBand;
    PrimitiveEmitter emitter(view, batch, setup, particle, params, textured);
    const f32 stepE = 1.0f / static_cast<f32>(bands);
    // The same condition as the emitter's own mLit, so a frame is staged exactly when the emitter
    // will read one. Untextured cells have no u direction to build it from.
    const bool lit = textured && setup.mLit;
    ParticleVertex base{};
    base.mColor = params.mColorA;
    base.mValue = static_cast<s16>(params.mParam8_8 & 0xFFFF);
    ParticleVertex corner[4];
    for (ParticleVertex& v : corner)
        v.copyFrom(base);
    auto fade = [&corner](u32 a, u32 b) {
        corner[a].mColor = EdgeFade::clear(corner[a].mColor);
        corner[b].mColor = EdgeFade::clear(corner[b].mColor);
    };

    // A repeat of 0 leaves the walk idle at whole fractions, which suits untextured cells.
    TileWalk columns(s0, textured ? setup.mRepeatAround : 0, divide);
    for (u32 j = s0; j <= s1; ++j, columns.next()) {
        const u32 col = j - s0;
        // Corner c of a cell: column j + (c & 1), row k + (c >> 1).
        const Vector3* from[2] = {&rows.mA[col], &rows.mA[col + 1]};
        const Vector3 span[2] = {sub3(rows.mB[col], rows.mA[col]), sub3(rows.mB[col + 1], rows.mA[col + 1])};
        const TileFractions& columnTile = columns.fractions();
        for (u32 k = k0; k <= k1; ++k) {
            // A band's lower t and the next band's upper t come from the same expression, so cells
            // sharing an edge get matching positions and no gap opens between them.
            const f32 t[2] = {static_cast<f32>(k) * stepE, static_cast<f32>(k + 1) * stepE};
            const u32 colour[2] = {rowColour(particle, params, bands, k),
                                   rowColour(particle, params, bands, k + 1)};
            for (u32 c = 0; c < 4; ++c) {
                const u32 side = c & 1, row = c >> 1;
                ParticleVertex& v = corner[c];
                v.x = from[side]->x + t[row] * span[side].x;
                v.y = from[side]->y + t[row] * span[side].y;
                v.z = from[side]->z + t[row] * span[side].z;
                v.mColor = colour[row];
                if (rows.mWeightA != nullptr) {
                    // The view weight is interpolated in integers: weights 256 and 0 at t = 0.5
                    // give ti = 128 and a weight of 128, which turns an alpha of 200 into 100.
                    // Only mWeightA is tested, so both weight rows must be supplied together.
                    const s32 ti = static_cast<s32>(t[row] * 256.0f);
                    const s32 wa = rows.mWeightA[col + side], wb = rows.mWeightB[col + side];
                    v.mColor = weighAlpha(v.mColor, wa + (((wb - wa) * ti) >> 8));
                }
            }
            // Must follow the colouring above, which would otherwise restore the alpha cleared
            // here. In a range of a single column or band the first branch wins, so only the left
            // or upper side is cleared.
            if (setup.mEdgeFade) {
                if (fadeColumns && j == s0)
                    fade(0, 2);
                else if (fadeColumns && j == s1)
                    fade(1, 3);
                if (k == k0)
                    fade(0, 1);
                else if (k == k1)
                    fade(2, 3);
            }
            if (textured) {
                f32 uv[4][2];
                tileCornerUvs(particle.mUv, columnTile, TileFractions::of(k, setup.mRepeatAcross, divide),
                              uv);
                for (u32 c = 0; c < 4; ++c) {
                    corner[c].u = uv[c][0];
                    corner[c].v = uv[c][1];
                }
                if (lit) {
                    // The frame is derived from the finished positions and texture coordinates, so
                    // it comes after both. All four corners share it, which makes the lighting
                    // flat across a cell.
                    const Vector3 n = quadNormal(corner);
                    const Vector3 along = quadUDirection(corner);
                    for (ParticleVertex& v : corner)
                        setLitFrame(v, n, along);
                }
            }
            // A plain strip splits the cell along c1-c2. With column fading, the first cell of a
            // larger range has c0, c1 and c2 cleared, so one whole triangle would vanish; the last
            // cell mirrors this with c1, c2 and c3. The turned order splits along c0-c3, giving
            // each triangle one visible corner, and keeps the winding. The other two range corners
            // already split through their visible corner.
            const bool turned = setup.mEdgeFade && ((j == s0 && k == k0) || (j == s1 && k == k1));
            const ParticleVertex* plain[4] = {&corner[0], &corner[1], &corner[2], &corner[3]};
            const ParticleVertex* diagonal[4] = {&corner[1], &corner[3], &corner[0], &corner[2]};
            if (!emitter.emit(turned ? diagonal : plain, 4))
                return;
        }
    }
}

namespace {

// Truncation toward zero; NaN and values past the 16-bit range keep to its ends.
s16 texel(f32 value) {
    // 1.5 becomes 6144 and -0.5 becomes -2048, so coordinates from -8 to just under 8 fit. The
    // negated comparisons catch NaN before the cast, which is undefined for values out of range;
    // NaN ends at -32768.
    const f32 scaled = value * 4096.0f;
    if (!(scaled > -32768.0f))
        return -32768;
    if (!(scaled < 32767.0f))
        return 32767;
    return static_cast<s16>(scaled);
}

// A NaN component (a particle of NaN positions) codes as 0.
u8 unitByte(f32 c) {
    // Maps -1, 0 and 1 to 0, 128 and 255. The upper end codes as 255.5, so the clamp is needed
    // even for a proper unit vector.
    const f32 coded = c * 127.5f + 128.0f;
    return std::isnan(coded) ? u8{128} : static_cast<u8>(std::clamp(coded, 0.0f, 255.0f));
}

} // namespace

// Everything that stays the same for all of a particle's primitives is worked out here; setup,
// particle and params are not kept. The view and batch are, and must outlive the emitter because
// its destructor still uses them. The scalar is rebased to fit a signed 16-bit field: 256 (1.0 in
// 8.8) is stored as -32512.
PrimitiveEmitter::PrimitiveEmitter(cDraw* view, cPrim& batch, const PrimModelShapeSetup& setup,
                                   const PrimModelWriterParticle& particle, const PrimModelDrawParams& params,
                                   bool textured)
    : mpView(view), mBatch(batch), mState(particle.mKey[1]), mDepth(params.mDepth),
      mVertexWord(static_cast<s16>(params.mBlockWord & 0xFFFFu)),
      mScalar(static_cast<s16>(static_cast<s32>(static_cast<u32>(params.mParam8_8) & 0xFFFFu) - 32768)),
      mTextureIndex(particle.mTextureIndex), mTextured(textured), mLit(textured && setup.mLit), mSortKeys(),
      mpRunVertices() {
    // Bits 0-1 set and 2-4 clear: a triangle strip; the texture handle only where there is texture.
    mFlags = (particle.mKey[0] & ~(0x1Cu | (0x3FFu << 16))) | 0x3u;
    if (textured)
        mFlags |= (batch.textureHandle() & 0x3FFu) << 16;
}

PrimitiveEmitter::~PrimitiveEmitter() {
    flush();
}

// True covers both a recorded and a skipped primitive; false asks the caller to stop. Vertices go
// into the buffer here, while the command waits in the run until flush.
bool PrimitiveEmitter::emit(const ParticleVertex* const* order, u32 count) {
    s32 depth = mDepth;
    // The depth comes from the first vertex in emission order, so the turned cells of
    // emitLatticeCells are measured at c1 rather than c0.
    if (depth == kPrimModelOwnDepth)
        depth = calcDepthSortKey(mBatch, Vector3{order[0]->x, order[0]->y, order[0]->z, 0.0f});
    if (depth < 0)
        return true;
    // The cap keeps the depth inside the 15 bits the sort key gives it and below the value that
    // stands for a depth per primitive.
    depth = std::min(depth, kPrimModelLastDepth);
    cPrimBuffer* buffer = mBatch.buffer();
    if (buffer == nullptr)
        return false;
    u8* out = buffer->beginWrite(count * static_cast<u32>(sizeof(PrimModelVertex)));
    // A short grant still holds a smaller primitive; an empty one means the pool is used up.
    if (out == nullptr)
        return buffer->grantedSize() != 0;
    // Written in place: a vertex assembled elsewhere and copied over would be read back wide
    // right after its narrow stores.
    auto* vertex = reinterpret_cast<PrimModelVertex*>(out);
    for (u32 i = 0; i < count; ++i) {
        const ParticleVertex& s = *order[i];
        PrimModelVertex& v = vertex[i];
        v.x = s.x;
        v.y = s.y;
        v.z = s.z;
        v.mColour = s.mColor;
        // What the shape does not carry (texture, lit bytes) is written as 0.
        v.u = mTextured ? texel(s.u) : s16{0};
        v.v = mTextured ? texel(s.v) : s16{0};
        v.mVertexWord = mVertexWord;
        v.mScalar = mScalar;
        if (mLit) {
            v.mNormal[0] = unitByte(s.mAux0.x);
            v.mNormal[1] = unitByte(s.mAux0.y);
            v.mNormal[2] = unitByte(s.mAux0.z);
            v.mNormalSign = static_cast<u8>(s.mPad[0] + 128);
            v.mTangent[0] = unitByte(s.mAux1.x);
            v.mTangent[1] = unitByte(s.mAux1.y);
            v.mTangent[2] = unitByte(s.mAux1.z);
        } else {
            v.mNormal[0] = v.mNormal[1] = v.mNormal[2] = 0;
            v.mNormalSign = 0;
            v.mTangent[0] = v.mTangent[1] = v.mTangent[2] = 0;
        }
        v.mTextureIndex = mTextureIndex;
    }
    buffer->endWrite();

    // One command describes the whole run, so a triangle after quads closes it, as does a full
    // array. Flushing before the new entry is stored keeps the emission order.
    if (mRunCount == kRun || (mRunCount != 0 && mRunVertices != count))
        flush();
    mRunVertices = count;
    // Key bits 0-11 are the batch key, 12-26 the depth and the bits above them the batch type, so
    // type outranks depth and depth outranks key. Type 1, depth 100 and key 5 give 0x08064005.
    mSortKeys[mRunCount] =
        ((mBatch.mBatchType << 15 | (static_cast<u32>(depth) & 0x7FFFu)) << 12) | (mBatch.mBatchKey & 0xFFFu);
    mpRunVertices[mRunCount] = out;
    ++mRunCount;
    return true;
}

void PrimitiveEmitter::flush() {
    if (mRunCount == 0)
        return;
    const u32 count = mRunCount;
    // Cleared before the early return below, so a dropped run is not recorded by a later flush.
    mRunCount = 0;
    PrimRecord command;
    command.mFlags = mFlags;
    command.mState = mState;
    command.mpBuffer = mBatch.buffer();
    // Feature bits in the state or an occlusion point make the command depend on a feature block.
    // Without that block the whole run is dropped, although its vertices are already written.
    if ((mState & kParticleFeatureBits) != 0 || mBatch.extras().mpOcclusionPoint != nullptr) {
        command.mpStateBlock = const_cast<PrimFeatureBlock*>(mBatch.featureBlock(mpView));
        if (command.mpStateBlock == nullptr)
            return;
    }
    command.mReserved = kPrimPolygonVertices;
    command.mVertexCount = mRunVertices;
    command.mIndexCount = 6;
    // A list that fills up in the run keeps the commands that fit.
    const cPrimTagList* tags = mBatch.tagList();
    // With 10 places left and a run of 32, the first 10 primitives are kept. A batch without a tag
    // list has no room at all.
    const u32 room = tags != nullptr ? std::min(tags->roomLeft(), count) : 0;
    if (room != 0)
        mBatch.appendStampedCommands(command, mSortKeys, mpRunVertices, room);
}

} // namespace prim_model
