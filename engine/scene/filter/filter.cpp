/*
 * Records the render state, constants and quads that screen-space filters share, and computes
 * their fade factors and blur weights. A filter can take its pass from selectPass, set state and
 * parameters, and finish with a quad helper; both quad formats go through prepareQuad and then a
 * begin, allocate, end sequence. Quads are placed in clip space, so the viewport decides where
 * they land while the source rectangle decides what they sample. The fade and weight functions
 * keep no state between calls, though screenEdgeFade reads the context's projection and viewport.
 */
#include "engine/scene/filter/filter.h"

#include "engine/core/reflection/property_list.h"
#include "engine/render/draw/draw_context.h"
#include "engine/render/draw/draw_records.h"

#include <algorithm>
#include <cmath>
#include <cstring>

DV_DEFINE_ABSTRACT_CLASS(uFilter)

const u32 kFilterShaderHandles[FilterParam::kFilterShaderCount] = {
    0x42c8b488, 0x73ebe489, 0xe6f0448a, 0x95f9248b, 0xdca3148c, 0xafaa748d, 0x3ab1d48e,
    0x49b8b48f, 0xb861a490, 0xcb68c491, 0xb0919492, 0xc398f493, 0x56835494, 0x258a3495,
    0x6cd00496, 0x1fd96497, 0x8ac2c498, 0xf9cba499, 0x0812b49a, 0x7b1bd49b, 0x65ada49c,
    0x16a4c49d, 0x83bf649e, 0xf0b6049f, 0xb9ec34a0, 0xcae554a1, 0x5ffef4a2, 0x2cf794a3,
    0xdd2e84a4, 0xae27e4a5, 0xd6b9b4a6, 0xa5b0d4a7, 0x30ab74a8};

uFilter::uFilter() {
    mDrawMode = 1;
}

void uFilter::registerProperties(DvPropertyList* list) {
    using PT = PropertyType;
    cUnit::registerProperties(list);
    list->append(DvProperty::makeStructural(this, PT::Group, "DisplayLevel", PropertyAttribute::Transient));
    list->append(DvProperty(this, "mPass", PT::U16, 0, &mPass));
    list->append(DvProperty(this, "mPriority", PT::U32, 0, &mPriority));
    list->append(DvProperty(this, "mScreenLayer", PT::U32, 0, &mScreenLayer));
    // The group is closed here, so properties that a derived filter appends after calling this
    // method stay outside "DisplayLevel".
    list->append(DvProperty::makeStructural(this, PT::GroupEnd, "", PropertyAttribute::Transient));
}

// Looks mPass up in kPassTable: 6 gives pass 22, while 12 is outside the nine entries and falls
// back to entry 5, pass 21.
u32 uFilter::drawPass() const {
    // A setting past the table (a bad scene file) must not read past it.
    return kPassTable[mPass < kPassCount ? mPass : kDefaultPass];
}

void uFilter::selectPass(cDraw* context) const {
    context->setPass(drawPass(), false);
    context->setSortPriority(sortValue());
}

// ---- state ----

void setFilterShader(cDraw* context, u32 index) {
    index = std::min(index, FilterParam::kFilterShaderCount - 1);
    // Selecting the entry the parameter already holds changes and logs nothing.
    context->setParameterEntry(FilterParam::kFilterShader, kFilterShaderHandles[index]);
}

void setFilterAlphaTestOff(cDraw* context) {
    // All of these fields are cleared first, then two are set again, which leaves the reference
    // value, the test bit and the extra bit at zero.
    constexpr u32 kFields = (0xFFu << DrawShaderFlag::kCompareShift) |
                            (0xFFu << DrawShaderFlag::kReferenceShift) | DrawShaderFlag::kFixedAlphaUsable |
                            DrawShaderFlag::kAlphaTest | DrawShaderFlag::kAlphaExtra;
    constexpr u32 kAlways = 7;
    const u32 flags = (context->mShaderFlags & ~kFields) | (kAlways << DrawShaderFlag::kCompareShift) |
                      DrawShaderFlag::kFixedAlphaUsable;
    // The new-record flag is raised just when a field really changes, so repeated calls do not ask
    // for further state records.
    if (flags != context->mShaderFlags)
        context->mShaderFlags = flags | DrawShaderFlag::kNewRecord;
}

void setFilterRenderState(cDraw* context) {
    context->setFilterState();
    setFilterAlphaTestOff(context);
}

void writeConstants(cDraw* context, u32 parameter, const f32* values, u32 count) {
    f32* block = context->allocConstants(parameter);
    if (block == nullptr)
        return;
    // allocConstants gives a block only to a parameter the tables describe.
    const u32 words = context->mpParamDescs[parameter].words;
    // The smaller count wins: four values for a two-word parameter copy 8 bytes, and four values
    // for an eight-word one leave the last four words as allocConstants delivered them.
    std::memcpy(block, values, std::min(count, words) * sizeof(f32));
}

const f32* constantDefaults(const cDraw* context, u32 parameter, u32 words) {
    // The index and the table are checked before the descriptor is touched, so an unknown
    // parameter yields null instead of a read past the table.
    if (parameter >= context->mParamCount || context->mpParamDescs == nullptr)
        return nullptr;
    const DrawParamDesc& desc = context->mpParamDescs[parameter];
    return desc.words >= words ? static_cast<const f32*>(desc.defaults) : nullptr;
}

void resetParameter(cDraw* context, u32 parameter) {
    context->setParameterEntry(parameter, parameter);
}

// ---- quads ----

namespace {

struct QuadVertex {
    f32 x, y, u, v;
};
// Vertices are written straight into memory requested as four times this size, so padding or an
// extra field would break the match with the vertex layout.
static_assert(sizeof(QuadVertex) == 16);

struct ColorQuadVertex {
    f32 x, y, u, v, s, t;
    u32 colour;
};
static_assert(sizeof(ColorQuadVertex) == 28);

struct SourceCoordinates {
    f32 left, top, right, bottom;
};

// Turns pixel edges into texture coordinates: source 320, 180, 960, 540 in a 1280 x 720 texture
// gives 0.25, 0.25, 0.75, 0.75. Both sizes must be nonzero, because they are used as divisors.
SourceCoordinates sourceCoordinates(const s32 source[4], const s32 textureSize[2]) {
    const f32 w = static_cast<f32>(textureSize[0]);
    const f32 h = static_cast<f32>(textureSize[1]);
    return {static_cast<f32>(source[0]) / w, static_cast<f32>(source[1]) / h, static_cast<f32>(source[2]) / w,
            static_cast<f32>(source[3]) / h};
}

// Layout and strip topology, each only when it differs.
void prepareQuad(cDraw* context, u32 layout) {
    if (context->mLayouts[0] != layout)
        context->setLayout(0, layout);
    if (shaderFlagsTopology(context->mShaderFlags) != static_cast<u32>(DrawTopology::TriangleStrip))
        context->setTopology(DrawTopology::TriangleStrip);
}

// Four colour-quad vertices in strip order: top left, bottom left, top right, bottom right.
void drawColorQuad(cDraw* context, const f32 x[2], const f32 y[2], const SourceCoordinates& first, u32 colour,
                   f32 s0, f32 t0, f32 s1, f32 t1) {
    prepareQuad(context, FilterParam::kColorQuadLayout);
    context->beginPrimitive();
    if (auto* out = static_cast<ColorQuadVertex*>(context->allocVertices(4, sizeof(ColorQuadVertex)))) {
        out[0] = {x[0], y[0], first.left, first.top, s0, t0, colour};
        out[1] = {x[0], y[1], first.left, first.bottom, s0, t1, colour};
        out[2] = {x[1], y[0], first.right, first.top, s1, t0, colour};
        out[3] = {x[1], y[1], first.right, first.bottom, s1, t1, colour};
    }
    // The primitive is closed even when no vertex memory was given, so each beginPrimitive keeps
    // its matching end.
    context->endPrimitive();
}

} // namespace

void drawFilterQuad(cDraw* context, const s32*, const s32 source[4], const s32 textureSize[2]) {
    const SourceCoordinates c = sourceCoordinates(source, textureSize);
    prepareQuad(context, FilterParam::kQuadLayout);
    context->beginPrimitive();
    if (auto* out = static_cast<QuadVertex*>(context->allocVertices(4, sizeof(QuadVertex)))) {
        // Clip-space y points up while texture rows run down, so y = 1 goes with the top
        // coordinate. The order top left, bottom left, top right, bottom right makes the strip's
        // two triangles cover the whole viewport.
        out[0] = {-1.0f, 1.0f, c.left, c.top};
        out[1] = {-1.0f, -1.0f, c.left, c.bottom};
        out[2] = {1.0f, 1.0f, c.right, c.top};
        out[3] = {1.0f, -1.0f, c.right, c.bottom};
    }
    context->endPrimitive();
}

void drawFilterRect(cDraw* context, const s32 destination[4], const s32 source[4], const s32 textureSize[2]) {
    context->setViewport(destination);
    drawFilterQuad(context, destination, source, textureSize);
}

void drawFilterQuadColor(cDraw* context, const s32 destination[4], const s32 source[4],
                         const s32 textureSize[2], u32 colour, f32 s0, f32 t0, f32 s1, f32 t1) {
    context->setViewport(destination);
    const f32 x[2] = {-1.0f, 1.0f};
    const f32 y[2] = {1.0f, -1.0f};
    drawColorQuad(context, x, y, sourceCoordinates(source, textureSize), colour, s0, t0, s1, t1);
}

void drawOffsetQuadColor(cDraw* context, f32 offsetX, f32 offsetY, u32 colour, f32 s0, f32 t0, f32 s1,
                         f32 t1) {
    // Only the corners move, not the texture coordinates, so the picture itself shifts. Offsets
    // 0.5 and 0.25 give x from -1.5 to 0.5 and y from 1.25 down to -0.75, which is left and up.
    const f32 x[2] = {-1.0f - offsetX, 1.0f - offsetX};
    const f32 y[2] = {1.0f + offsetY, offsetY - 1.0f};
    drawColorQuad(context, x, y, SourceCoordinates{0.0f, 0.0f, 1.0f, 1.0f}, colour, s0, t0, s1, t1);
}

// ---- fades ----

namespace {

// 1 inside the extent, falling to 0 over `range` beyond either edge.
f32 edgeFactor(f32 position, f32 extent, f32 range) {
    // Measures how far the position lies beyond the nearer edge. With extent 1280 and range 100,
    // position 1330 is 50 outside and gives 0.5, and position -25 gives 0.75.
    const f32 outside = position < 0.0f ? -position : position > extent ? position - extent : 0.0f;
    if (outside == 0.0f)
        return 1.0f;
    // The comparison also guards the division: with a range of 0 a point outside gets 0 at once.
    return range > outside ? 1.0f - outside / range : 0.0f;
}

f32 angleFactor(f32 dot, f32 innerAngle, f32 outerAngle) {
    // Rounding can push the dot product of two unit vectors slightly past 1, where acos would
    // return NaN; the clamp prevents that.
    const f32 angle = std::acos(std::clamp(dot, -1.0f, 1.0f));
    if (angle <= innerAngle)
        return 1.0f;
    // Both limits are tested before the division, so equal inner and outer angles never divide by
    // zero. With limits 0.2 and 0.6, an angle of 0.3 gives 1 - 0.1 / 0.4 = 0.75.
    if (angle >= outerAngle)
        return 0.0f;
    return 1.0f - (angle - innerAngle) / (outerAngle - innerAngle);
}

} // namespace

f32 screenEdgeFade(cDraw* context, f32 minimum, f32 range, const f32 worldPoint[3]) {
    Vector4 screen;
    const Vector3 point{worldPoint[0], worldPoint[1], worldPoint[2], 0.0f};
    context->projectToScreen(&screen, &point);
    // A point behind the camera returns plain 0, below even a positive minimum.
    if (screen.w < 0.0f)
        return 0.0f;
    const s32* viewport = context->mTarget.viewport;
    const f32 width = static_cast<f32>(viewport[2] - viewport[0]);
    const f32 height = static_cast<f32>(viewport[3] - viewport[1]);
    // The two axes multiply, so a point off a corner fades faster: 0.5 on each gives 0.25, and a
    // minimum of 0.2 then yields 0.2 + 0.8 * 0.25 = 0.4.
    const f32 f = edgeFactor(screen.x, width, range) * edgeFactor(screen.y, height, range);
    return minimum + (1.0f - minimum) * f;
}

f32 viewAngleFade(f32 minimum, f32 innerAngle, f32 outerAngle, bool twoSided, bool takeSmaller,
                  const f32 viewDirection[3], const f32 direction[3]) {
    f32 d[3] = {direction[0], direction[1], direction[2]};
    const f32 length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (length >= 0x1p-23f)
        for (f32& c : d)
            c /= length;
    // viewDirection is used as passed in, so the caller must supply a unit vector for the angle to
    // be right.
    const f32 dot = viewDirection[0] * d[0] + viewDirection[1] * d[1] + viewDirection[2] * d[2];
    f32 f = angleFactor(dot, innerAngle, outerAngle);
    if (twoSided) {
        // Negating the dot product measures the angle to the reversed direction. Keeping the
        // larger factor makes both facings count as in view; keeping the smaller one demands that
        // both factors be high.
        const f32 opposite = angleFactor(-dot, innerAngle, outerAngle);
        f = takeSmaller ? std::min(f, opposite) : std::max(f, opposite);
    }
    return minimum + (1.0f - minimum) * f;
}

void computeGaussianWeights(u32 count, f32* offsets, f32* weights, u32 size, f32 step, f32 sigma) {
    if (count == 0)
        return;
    // The centre tap is count / 2 rounded down: 5 taps give k from -2 to 2, while 4 taps give -2
    // to 1 and sit off centre. size and sigma must be nonzero.
    const s32 centre = static_cast<s32>(count / 2);
    const f32 delta = step / static_cast<f32>(size);
    const f32 twoSigmaSquared = 2.0f * sigma * sigma;
    const f32 norm = 1.0f / std::sqrt(3.14159265f * twoSigmaSquared);
    f32 sum = 0.0f;
    for (u32 i = 0; i < count; ++i) {
        const f32 k = static_cast<f32>(static_cast<s32>(i) - centre);
        offsets[i] = k * delta;
        weights[i] = std::exp(-(k * k) / twoSigmaSquared) * norm;
        sum += weights[i];
    }
    // Cutting off the tails leaves a sum below or above 1, which would change brightness. Three
    // taps with sigma 1 start near 0.242, 0.399, 0.242 and become about 0.274, 0.452, 0.274.
    const f32 scale = 1.0f / sum;
    for (u32 i = 0; i < count; ++i)
        weights[i] *= scale;
}

f32 saturate(f32 value) {
    // -0 (and NaN) come out as +0.
    const f32 low = std::min(value, 1.0f);
    // A comparison is used instead of std::max(low, 0.0f), which would hand back a NaN or a -0
    // unchanged.
    return low > 0.0f ? low : 0.0f;
}

f32 inverseRange(f32 range) {
    // The sign is kept, so a reversed range of -4 gives -0.25 and the gradient runs the other way.
    return range != 0.0f ? 1.0f / range : 0.0f;
}

bool matrixDiffers(const f32 a[16], const f32 b[16]) {
    // Comparing bytes means 0 and -0 count as different, while NaNs with identical bits count as
    // equal.
    return std::memcmp(a, b, 16 * sizeof(f32)) != 0;
}
