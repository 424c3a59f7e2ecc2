// The particle node's draw: the cubic curves, the spread of each instance and the sixteen writers
// that turn the visible instances into records for the quad buffer.

#include "engine/core/math/vector_math.h"
#include "engine/effect/gpu/gpu_particle_buffer.h"
#include "engine/effect/kinds/billboard_draw.h"
#include "engine/effect/kinds/particle_node.h"
#include "engine/effect/particle/effect_random_table.h"
#include "engine/effect/resource/effect_list.h"
#include "engine/render/draw/draw_context.h"

#include <cmath>
#include <cstring>

namespace particle_node_writers {

// Turns the node's curves and seed into quad records at draw time, keeping no state per instance.
// Control runs from draw, which rejects hidden nodes and picks the instance count, to
// drawInstances, which chooses one of sixteen writers, and on to writeInstances, which evaluates
// the curves and pushes the visible instances. Only if something was pushed does drawInstances set
// the pattern parameters and submit the buffer. Positions, phases and offsets depend on the seed,
// the instance number and mTimer, so the same inputs give the same picture.
constexpr f32 kPi = 3.14159265f;
constexpr u32 kBias = 0x8000;

// Truncates toward zero; values past the 32-bit range saturate, NaN gives 0.
s32 truncS32(f32 v) {
    // Written as a negated greater-than so that NaN enters this branch too; the self-comparison
    // then tells it from a large negative value.
    if (!(v > -2147483648.0f))
        return v != v ? 0 : INT32_MIN;
    // The largest float below 2^31. Casting a float outside the 32-bit range is undefined, hence
    // the early returns.
    if (v >= 2147483520.0f)
        return INT32_MAX;
    return static_cast<s32>(v);
}

// Moves signed values into unsigned 16 bits: 0 becomes 0x8000 and -1 becomes 0x7FFF. Inputs
// outside -32768..32767 wrap.
u16 biased(s32 v) {
    return static_cast<u16>(static_cast<u32>(v) + kBias);
}

u8 colourByte(f32 v) {
    // Clamped before the cast, since converting an out-of-range float to a byte is undefined. The
    // fraction is dropped, so 254.9 gives 254.
    const f32 c = v < 0.0f ? 0.0f : v > 255.0f ? 255.0f : v;
    return static_cast<u8>(c);
}

// Row-vector convention with the translation in row 3. The point's own w is ignored and treated as
// 1, and the result's w is 0.
Vector4 transformPoint(const Matrix44& m, const Vector4& p) {
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2], 0.0f};
}

// The coefficients are rebuilt on each call, so a visible instance pays for four conversions:
// colour, shape, centre and extent. For Lagrange t is stretched to 0..3, so t = 1/3 lands on the
// second control point.
template <bool Lagrange> Vector4 evalCurve(const Vector4 p[4], f32 t) {
    Vector4 c[4];
    if constexpr (Lagrange) {
        mulLagrange4(c, p);
        return evalCubic(c, 3.0f * t);
    } else {
        mulBezier4(c, p);
        return evalCubic(c, t);
    }
}

} // namespace particle_node_writers

// Rows for P0..P3 of each basis: coefficient k of a point is row[k] (a0 first).
void mulBezier4(Vector4 out[4], const Vector4 p[4]) {
    // Only the first and last points lie on the curve; the middle two pull it. Values 0, 1, 1, 0
    // give coefficients 0, 3, -3, 0, which is 0.75 at t = 0.5.
    static constexpr f32 kRows[4][4] = {{1, -3, 3, -1}, {0, 3, -6, 3}, {0, 0, 3, -3}, {0, 0, 0, 1}};
    for (u32 k = 0; k < 4; ++k) {
        Vector4 c{};
        for (u32 j = 0; j < 4; ++j) {
            c.x += kRows[j][k] * p[j].x;
            c.y += kRows[j][k] * p[j].y;
            c.z += kRows[j][k] * p[j].z;
            c.w += kRows[j][k] * p[j].w;
        }
        // Written while later passes still read p, so out and p must not be the same array.
        out[k] = c;
    }
}

void mulLagrange4(Vector4 out[4], const Vector4 p[4]) {
    // This curve passes through all four points, to float precision: at u = 1 the second row sums
    // to 3 - 2.5 + 0.5 = 1 and the others cancel. As above, out must not overlap p.
    static constexpr f32 kRows[4][4] = {{1.0f, -1.8333334f, 1.0f, -0.16666667f},
                                        {0.0f, 3.0f, -2.5f, 0.5f},
                                        {0.0f, -1.5f, 2.0f, -0.5f},
                                        {0.0f, 0.33333334f, -0.5f, 0.16666667f}};
    for (u32 k = 0; k < 4; ++k) {
        Vector4 c{};
        for (u32 j = 0; j < 4; ++j) {
            c.x += kRows[j][k] * p[j].x;
            c.y += kRows[j][k] * p[j].y;
            c.z += kRows[j][k] * p[j].z;
            c.w += kRows[j][k] * p[j].w;
        }
        out[k] = c;
    }
}

Vector4 evalCubic(const Vector4 c[4], f32 u) {
    return {
        ((c[3].x * u + c[2].x) * u + c[1].x) * u + c[0].x, ((c[3].y * u + c[2].y) * u + c[1].y) * u + c[0].y,
        ((c[3].z * u + c[2].z) * u + c[1].z) * u + c[0].z, ((c[3].w * u + c[2].w) * u + c[1].w) * u + c[0].w};
}

f32 cParticleNode::seedFloat(u32 offset) const {
    return EffectRandomTable::floatAt(seed() + offset);
}

u32 cParticleNode::seedInteger(u32 offset) const {
    return EffectRandomTable::integerAt(seed() + offset);
}

Vector4 cParticleNode::shellPoint(u32 i, const Vector4& centre, const Vector4& extent) const {
    using namespace particle_node_writers;
    const f32 theta = kPi * seedFloat(2 * i);
    const f32 phi = 2.0f * kPi * seedFloat(2 * i + 2);
    // The sine over a quarter turn pushes values towards 1, so instances crowd the outside: 0.5
    // gives about 0.71. It is a bias and not a fixed radius, so points can also fall inside the
    // ellipsoid.
    const f32 e = fastSin(0.5f * kPi * seedFloat(2 * i + 4));
    const f32 g = fastSin(0.5f * kPi * seedFloat(2 * i + 6));
    // Remaps e to -1..1, which lets an instance fall on either side of the centre. A table value
    // of 1/3 gives e = 0.5 and so no sideways offset.
    const f32 across = (2.0f * e - 1.0f) * fastSin(theta);
    return {centre.x + extent.x * across * fastSin(phi), centre.y + extent.y * g * fastCos(theta),
            centre.z + extent.z * across * fastCos(phi), 0.0f};
}

// With a zero centre and unit extents this is the bare offset, which the endless node stores in
// its static records. It is not normalised, so its length can be below 1.
Vector4 cParticleNode::randomDirection(u32 i) const {
    return shellPoint(i, Vector4{}, Vector4{1.0f, 1.0f, 1.0f, 0.0f});
}

template <bool Shell, bool Lagrange> Vector4 cParticleNode::spreadPoint(u32 i, f32 t) const {
    using namespace particle_node_writers;
    // Centre and extent are taken at the instance's own t, while its random share of the extent
    // stays fixed. An instance therefore keeps its relative place as the volume moves and grows.
    const Vector4 centre = evalCurve<Lagrange>(mCentre, t);
    const Vector4 extent = evalCurve<Lagrange>(mExtent, t);
    Vector4 p;
    if constexpr (Shell) {
        p = shellPoint(i, centre, extent);
    } else {
        // Each axis is spread independently: centre 10, extent 4 and a table value of 0.75 give
        // 12.
        p = {centre.x + (2.0f * seedFloat(2 * i) - 1.0f) * extent.x,
             centre.y + (2.0f * seedFloat(2 * i + 2) - 1.0f) * extent.y,
             centre.z + (2.0f * seedFloat(2 * i + 4) - 1.0f) * extent.z, 0.0f};
    }
    // Applied last, so the curves and the spread are in the node's space and the extents turn and
    // scale with it.
    return transformPoint(mNodeMatrix, p);
}

Vector4 cParticleNode::boxPointBezier(u32 i, f32 t) const {
    return spreadPoint<false, false>(i, t);
}
Vector4 cParticleNode::boxPointLagrange(u32 i, f32 t) const {
    return spreadPoint<false, true>(i, t);
}
Vector4 cParticleNode::shellPointBezier(u32 i, f32 t) const {
    return spreadPoint<true, false>(i, t);
}
Vector4 cParticleNode::shellPointLagrange(u32 i, f32 t) const {
    return spreadPoint<true, true>(i, t);
}

template <bool Lagrange> bool cParticleNode::evalColor(u8 out[4], f32 t, f32 alpha) const {
    using namespace particle_node_writers;
    const Vector4 c = evalCurve<Lagrange>(mColour, t);
    // Alpha is clamped before scaling, so a curve value of 300 at half alpha gives 127 and not
    // 150.
    const f32 a = c.w < 0.0f ? 0.0f : c.w > 255.0f ? 255.0f : c.w;
    out[0] = colourByte(c.x);
    out[1] = colourByte(c.y);
    out[2] = colourByte(c.z);
    out[3] = colourByte(a * alpha);
    // Tests the truncated byte, so an alpha of 0.9 also counts as invisible. The colour bytes have
    // been written either way.
    return out[3] != 0;
}

bool cParticleNode::evalColorBezier(u8 out[4], f32 t, f32 alpha) const {
    return evalColor<false>(out, t, alpha);
}
bool cParticleNode::evalColorLagrange(u8 out[4], f32 t, f32 alpha) const {
    return evalColor<true>(out, t, alpha);
}

// Visits instances from n down to 1, each with a phase from its own table entry plus the shared
// timer. The tests for timing and alpha come first, so the position and shape curves are evaluated
// only for instances that will be pushed. Returns the number pushed, which is the count the draw
// call needs.
template <bool Shell, bool Lagrange, bool Cells, bool Looped>
u32 cParticleNode::writeInstances(cDraw* view, f32 alphaScale, u32 n) {
    using namespace particle_node_writers;
    GpuParticleBuffer* buffer = mpGpuBuffer;
    if (buffer == nullptr)
        return 0;
    const f32 alpha = mFade * alphaScale;
    const f32 sizeScale = mSizeFactor * 256.0f;
    // Only a single-loop node has unborn instances in its last loop: later loops start at 0.
    const bool skipUnborn = mLoopCount == 1;
    u32 pushed = 0;
    for (u32 i = n; i >= 1; --i) {
        const f32 phase = seedFloat(i) + mTimer;
        // Truncation towards zero keeps the sign: 1.3 gives 0.3, a repeat of the cycle, while -0.3
        // stays -0.3 and marks an instance that is not born yet.
        const f32 t = phase - std::trunc(phase);
        if constexpr (Looped) {
            if (t < 0.0f)
                continue;
        } else {
            // Without looping an instance disappears once its phase reaches 1. At timer 0.7 a
            // random of 0.4 gives 1.1 and is gone, while 0.2 gives 0.9 and is still drawn, so the
            // instances die out one by one.
            if (!(phase < 1.0f) || (skipUnborn && phase < 0.0f))
                continue;
        }
        NodeInstanceRecord record{};
        if (!evalColor<Lagrange>(record.mColor, t, alpha))
            continue;
        // The buffer is begun only when the first visible instance turns up, so a fully invisible
        // node leaves it untouched. A nonzero result means failure and ends the writer with
        // nothing pushed.
        if (pushed == 0 && buffer->begin(view) != 0)
            return 0;
        const Vector4 shape = evalCurve<Lagrange>(mShape, t);
        const Vector4 at = spreadPoint<Shell, Lagrange>(i, t);
        record.x = at.x;
        record.y = at.y;
        record.z = at.z;
        // Size is 8.8 fixed point: 1.5 with a factor of 1 gives 384, stored as 0x8180. The product
        // must stay below 128, or the 16 bits wrap.
        record.mSize = biased(truncS32(shape.x * sizeScale));
        u32 cell = 0;
        if constexpr (Cells) {
            const s32 c = truncS32(shape.z);
            // Negatives are caught before the unsigned comparison, where -1 would look huge and
            // select the last cell. With a maximum of 7, 9.6 gives 7 and -2 gives 0.
            cell = c < 0 ? 0u : static_cast<u32>(c) > maxCell() ? maxCell() : static_cast<u32>(c);
        }
        record.mCell = biased(static_cast<s32>(cell));
        record.mSpin = biased(mSpin);
        // Keeping the low 16 bits drops multiples of 16 whole turns, so the visible angle is
        // unchanged: 17 turns are 69632 units and wrap to 4096, one turn.
        record.mRotation = biased(static_cast<s16>(static_cast<u16>(truncS32(shape.y * kNodeAngleUnits))));
        // The buffer takes a whole 32-byte vertex and writes the corner itself.
        u8 vertex[32] = {};
        std::memcpy(vertex, &record, sizeof(record));
        buffer->push(view, vertex);
        ++pushed;
    }
    return pushed;
}

// These wrappers give each template combination a plain member function for the tables in
// drawInstances. The arguments are shell, Lagrange, cells and looped, in that order, and must
// agree with the name.
u32 cParticleNode::writeBoxBezier(cDraw* v, f32 a, u32 n) {
    return writeInstances<false, false, false, false>(v, a, n);
}
u32 cParticleNode::writeBoxLagrange(cDraw* v, f32 a, u32 n) {
    return writeInstances<false, true, false, false>(v, a, n);
}
u32 cParticleNode::writeBoxBezierCells(cDraw* v, f32 a, u32 n) {
    return writeInstances<false, false, true, false>(v, a, n);
}
u32 cParticleNode::writeBoxLagrangeCells(cDraw* v, f32 a, u32 n) {
    return writeInstances<false, true, true, false>(v, a, n);
}
u32 cParticleNode::writeBoxBezierLooped(cDraw* v, f32 a, u32 n) {
    return writeInstances<false, false, false, true>(v, a, n);
}
u32 cParticleNode::writeBoxLagrangeLooped(cDraw* v, f32 a, u32 n) {
    return writeInstances<false, true, false, true>(v, a, n);
}
u32 cParticleNode::writeBoxBezierCellsLooped(cDraw* v, f32 a, u32 n) {
    return writeInstances<false, false, true, true>(v, a, n);
}
u32 cParticleNode::writeBoxLagrangeCellsLooped(cDraw* v, f32 a, u32 n) {
    return writeInstances<false, true, true, true>(v, a, n);
}
u32 cParticleNode::writeShellBezier(cDraw* v, f32 a, u32 n) {
    return writeInstances<true, false, false, false>(v, a, n);
}
u32 cParticleNode::writeShellLagrange(cDraw* v, f32 a, u32 n) {
    return writeInstances<true, true, false, false>(v, a, n);
}
u32 cParticleNode::writeShellBezierCells(cDraw* v, f32 a, u32 n) {
    return writeInstances<true, false, true, false>(v, a, n);
}
u32 cParticleNode::writeShellLagrangeCells(cDraw* v, f32 a, u32 n) {
    return writeInstances<true, true, true, false>(v, a, n);
}
u32 cParticleNode::writeShellBezierLooped(cDraw* v, f32 a, u32 n) {
    return writeInstances<true, false, false, true>(v, a, n);
}
u32 cParticleNode::writeShellLagrangeLooped(cDraw* v, f32 a, u32 n) {
    return writeInstances<true, true, false, true>(v, a, n);
}
u32 cParticleNode::writeShellBezierCellsLooped(cDraw* v, f32 a, u32 n) {
    return writeInstances<true, false, true, true>(v, a, n);
}
u32 cParticleNode::writeShellLagrangeCellsLooped(cDraw* v, f32 a, u32 n) {
    return writeInstances<true, true, true, true>(v, a, n);
}

void cParticleNode::drawInstances(cDraw* view, f32 alphaScale, u32 n) {
    using Writer = u32 (cParticleNode::*)(cDraw*, f32, u32);
    // The order is part of the selection: index bit 0 is Lagrange, bit 1 cells and bit 2 looped.
    // Index 7 is therefore the Lagrange writer with cells and looping, and both tables must keep
    // this layout.
    static constexpr Writer kBox[8] = {&cParticleNode::writeBoxBezier,
                                       &cParticleNode::writeBoxLagrange,
                                       &cParticleNode::writeBoxBezierCells,
                                       &cParticleNode::writeBoxLagrangeCells,
                                       &cParticleNode::writeBoxBezierLooped,
                                       &cParticleNode::writeBoxLagrangeLooped,
                                       &cParticleNode::writeBoxBezierCellsLooped,
                                       &cParticleNode::writeBoxLagrangeCellsLooped};
    static constexpr Writer kShell[8] = {&cParticleNode::writeShellBezier,
                                         &cParticleNode::writeShellLagrange,
                                         &cParticleNode::writeShellBezierCells,
                                         &cParticleNode::writeShellLagrangeCells,
                                         &cParticleNode::writeShellBezierLooped,
                                         &cParticleNode::writeShellLagrangeLooped,
                                         &cParticleNode::writeShellBezierCellsLooped,
                                         &cParticleNode::writeShellLagrangeCellsLooped};
    GpuParticleBuffer* buffer = mpGpuBuffer;
    if (buffer == nullptr)
        return;
    // Looping is decided on each draw because the loops left change. With a loop count of 3, the
    // plain writers serve while 3 or 0 are left and the looped ones while 2 or 1 are left.
    const u32 selector = (mWriterSelector & 3u) + (looping() ? 4u : 0u);
    const u32 count = (this->*(mSpreadShape == 0 ? kBox : kShell)[selector])(view, alphaScale, n);
    // With no records the buffer may never have been begun, so neither parameters nor a draw may
    // follow.
    if (count == 0)
        return;
    rTexture* texture = mpElementInfo != nullptr ? mpElementInfo->mpTexture[0] : nullptr;
    const u32 values[3] = {mCellSize, mColumns, cellCount()};
    buffer->setDrawParams(view, texture, mPatternOrigin, values);
    const s32 depth = attachDrawGpuBuffer(*this, view);
    // Submits the number of records pushed, which can be lower than n because unborn, finished and
    // transparent instances were skipped.
    buffer->draw(view, mPrimitiveType, count, mSortKey.word, depth);
}

void cParticleNode::draw(cDraw* view, u32 alpha, void*) {
    // A cell of 0 texels (no animation and no texture bound) shows nothing.
    if (mActiveCount == 0 ||
        (mEmitState != NodeEmitState::kRunning && mEmitState != NodeEmitState::kFinishing) ||
        mSizeFactor == 0.0f || mFade == 0.0f || mCellSize == 0 || isCulled(view))
        return;
    // A smaller fraction removes the highest-numbered instances, since the writers cover n down to
    // 1. The remaining ones keep their phases and places: 40 active at 0.5 leaves instances 1 to
    // 20.
    const u32 n = static_cast<u32>(static_cast<f32>(mActiveCount) * viewFraction(view->mDrawMode));
    // An alpha of 128 becomes 0.5. The fade is left out here because writeInstances multiplies it
    // in.
    if (n != 0)
        drawInstances(view, static_cast<f32>(alpha) / 256.0f, n);
}
