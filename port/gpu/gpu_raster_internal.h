#pragma once

// The rasteriser's own pieces, shared by its sources: the draw's fixed settings, clip-space
// vertices, set-up primitives with their interpolation planes, and the stages between them.

#include "port/gpu/gpu_raster.h"
#include "port/gpu/gpu_routine_support.h"
#include "port/gpu/gpu_row_shading.h"
#include "port/gpu/gpu_shader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace port::gpu {

// Registers a vertex routine hands on after the position.
inline constexpr u32 kMaxVaryings = 12;
static_assert(kRowInputs == kMaxVaryings && kRowOutputs == kRenderTargetSlots);

// The level the copy path reads, with what its point samples need, looked up once a draw.
struct CopySource {
    const u8* bits = nullptr;
    size_t rowPitch = 0;
    u32 width = 0, height = 0;
    f32 widthF = 0, heightF = 0;
    u32 addressU = 0, addressV = 0;
    bool xSource = false; // no alpha of its own: reads as 1
    // The bytes of the texel a point sample at (u, v) takes, magnifying (as sampleTexture with
    // `lod` 0 and no bias does); null for the border colour.
    [[gnu::always_inline]] const u8* texel(f32 u, f32 v) const {
        const s64 i = pointTexel(clampedCoord(u), widthF), j = pointTexel(clampedCoord(v), heightF);
        u32 x, y;
        if (i >= 0 && i < width)
            x = static_cast<u32>(i);
        else if (!addressed(addressU, i, width, x))
            return nullptr;
        if (j >= 0 && j < height)
            y = static_cast<u32>(j);
        else if (!addressed(addressV, j, height, y))
            return nullptr;
        return bits + static_cast<size_t>(y) * rowPitch + static_cast<size_t>(x) * 4;
    }
};

// The blended writes of the row path to an A8R8G8B8 or X8R8G8B8 target. Over: source alpha over
// its inverse, added, for colour and alpha alike, every channel written; OverAlphaOne: the same
// for colour, alpha the source's once over the target's times the inverse (what the overlay
// draws with); General: any other blend or write mask, by blendPixel.
enum class RowBlend : u8 { None, Over, OverAlphaOne, General };

// What stays the same over one draw.
struct DrawSetup {
    DrawSetup(const DrawState& state, const RasterTargets& targets, const RasterOptions& options);
    // `keptLevels`, `keptCopies`: emptied blocks of an earlier draw's, their room taken for
    // rowLevelSamplers and floatCopies.
    DrawSetup(const DrawState& state, const RasterTargets& targets, const RasterOptions& options,
              std::vector<RowSampler>&& keptLevels, std::vector<std::shared_ptr<const f32[]>>&& keptCopies);
    const DrawState& state;
    const RasterTargets& targets;
    const RasterOptions& options;
    SamplerSetup samplers[kSamplerSlots];
    Rect area; // the targets' area cut to the depth surface when one is bound
    // The user clip plane in clip space, when enabled.
    bool userClip = false;
    f32 clipPlane[4] = {};
    u32 varyings = kMaxVaryings;
    bool depthBound = false, depthTest = false, depthWrite = false, stencil = false;
    bool alphaTest = false, blend = false, pixelDepth = false;
    u32 writeMask[kRenderTargetSlots] = {};
    // Blending: source factor, destination factor and operation for colour ([0]) and alpha ([1]),
    // the both-alpha factors resolved; the blend factor colour.
    u32 blendCodes[2][3] = {};
    f32 blendConstant[4] = {};
    // When every factor is the same for every pixel (zero, one, the blend factor colour or its
    // inverse) and both operations add: the source's and the destination's factors by channel.
    bool constantBlend = false;
    f32 blendSource[4] = {}, blendDest[4] = {};
    // An 8-bit target's blend four channels at once (red, green, blue, alpha lanes), as
    // blendFactor and blendOp take it: each factor's lane picks the source's channel, the source's
    // alpha, the target's channel or the target's alpha (`pick`, all ones where taken), as it
    // stands (`direct`) or one minus it (`inverse`), or else is its `constant`; `flip` turns a
    // product's sign for the subtractions; `keep`, the channels written. `laneBlend` is false for a
    // saturated factor on a colour channel and for min and max.
    struct BlendLanes {
        alignas(16) u32 pick[2][4][4] = {};
        alignas(16) u32 direct[2][4] = {};
        alignas(16) u32 inverse[2][4] = {};
        alignas(16) f32 constant[2][4] = {};
        alignas(16) u32 flip[2][4] = {};
        alignas(16) u32 keep[4] = {};
    };
    bool laneBlend = false;
    BlendLanes blendLanes;
    bool floatTarget[kRenderTargetSlots] = {};
    u32 needsLod = 0; // pixel samplers whose level of detail matters
    // The utility copy routine over 8-bit targets and textures with nothing but blending around
    // it: rows are drawn by copySpan instead of pixel by pixel.
    bool copyPath = false;
    // The copy path for the textured-line routine: the texel times the colour register, alpha 1.
    bool lineCopy = false;
    CopySource copySource;
    bool marked = false; // the routine's colour-quad marker register is there
    // Blending by source alpha over its inverse, added: a source of alpha 1 comes out as itself,
    // one of alpha 0 leaves the target as it is.
    bool alphaOver = false;
    // The row path, for a routine with a run form and nothing but blending after it (no stencil
    // or alpha test, no depth from the routine, output 0 only): its run form, null when the draw
    // does not take the path; its samplers.
    // It also takes a routine that writes depth into a draw that writes no colour and has no
    // stencil or alpha test (a depth quad): `depthRun`, each pixel's depth then tested and written
    // as shadePixel does.
    // It takes depth-tested draws too (no stencil, alpha test or depth from the routine):
    // `rowDepthTest`, each run's depths tested before the routine, written for what it drew. A
    // sampler whose level of detail matters takes it pixel by pixel (its row sampler's `lod`):
    // `rowLevels`, and the forms that take a draw's pixels alike are left out.
    // Stencil- and alpha-tested draws as well: `rowStencil`, each run's stencil (and depth) tested
    // before the routine, the pixels whose fate that seals without a change skipped, the ops' words
    // written for what the routine drew; `rowAlphaTest`, the run's colours (never texels: the
    // routine sees an Other target) tested after the routine.
    // A draw whose routine gives each pixel's depth and colours as well (no stencil, no alpha
    // test): `rowRoutineDepth`, each run's depths tested and written after the routine.
    ShaderRowRoutine rowEntry = nullptr;
    bool depthRun = false;
    bool rowDepthTest = false, rowLevels = false;
    bool rowStencil = false, rowAlphaTest = false;
    bool rowRoutineDepth = false;
    // The input registers a run evaluates: those its routine reads, all of them where a level of
    // detail is worked out (it looks for a coordinate among them).
    u32 rowInputs = 0;
    // A run whose pixels each take a test: the forms that take a draw's pixels alike are left out.
    bool rowTested() const { return rowDepthTest || rowStencil || rowAlphaTest || rowRoutineDepth; }
    // The stencil's reference and masks; by face (0 the front, 1 a counter-clockwise triangle's,
    // the front's again without two-sided stencil) its function and fail, depth-fail, pass ops.
    u32 stencilRef = 0, stencilMask = 0, stencilWriteMask = 0;
    u32 stencilFunc[2] = {}, stencilOps[2][3] = {};
    u32 alphaFunc = 0, alphaRef = 0;
    RowSampler rowSamplers[kPixelSamplers];
    // The levels of the row samplers that read them from their texels, each sampler's chain in
    // turn.
    std::vector<RowSampler> rowLevelSamplers;
    // The float copies of levels the row samplers read, held for the draw.
    std::vector<std::shared_ptr<const f32[]>> floatCopies;
    // How the row path hands texels to target 0; the run form's span form (not valid: none).
    RowTarget rowTarget = RowTarget::Other;
    // How the row path writes the colours of a run to an 8-bit target 0 that blends them or keeps
    // some of its channels: a row at a time, as writeOutput would pixel by pixel.
    RowBlend rowBlend = RowBlend::None;
    // The row path's writes to an A16B16G16R16F target 0 under a blend, every channel written: a
    // run at a time, as writeOutput blends them pixel by pixel.
    bool rowHalfBlend = false;
    // The bytes of a 32-bit float target 0's texel (R32F, G32R32F, A32B32G32R32F) that takes a
    // run's colours unblended, every channel: stored as they are. 0 for any other.
    u32 rowFloatBytes = 0;
    RowSpanForm span;
    // The routines, looked up once: null entries draw nothing.
    ShaderRoutine vertexEntry = nullptr, pixelEntry = nullptr;
    // A pixel routine's context with everything that stays for the draw filled in.
    ShaderRoutineContext pixelContext;
    ShaderRoutineContext vertexContext;
    // What the routines resolved for the draw (their prepare steps), read by every pixel and vertex.
    RoutineDrawData pixelData, vertexData;
};

struct ClipVertex {
    f32 pos[4];
    f32 v[kMaxVaryings][4];
};

// std::llround's result (halves away from zero) without the library call: window positions are
// rounded so for every vertex.
inline s64 roundHalfAway(f64 x) {
    constexpr f64 kExact = 4503599627370496.0; // 2^52: below it the truncation and the rest are exact
    if (!(std::fabs(x) < kExact))
        return std::llround(x);
    s64 i = static_cast<s64>(x);
    const f64 rest = x - static_cast<f64>(i);
    if (rest >= 0.5)
        ++i;
    else if (rest <= -0.5)
        --i;
    return i;
}

// Linear planes over the window in pixels, taken at (originX, originY): value = [0] + [1] dx + [2]
// dy. The varyings are divided by w (and 1 / w is a plane of its own), so their values come out
// perspective-correct; depth is linear in the window.
struct Interpolants {
    f32 originX = 0, originY = 0;
    f32 invW[3] = {1, 0, 0};
    // When 1 / w has no gradient, w itself, as the per-pixel division would give it.
    bool flatW = false;
    f32 w = 1;
    f32 z[3] = {0, 0, 0};
    f32 v[kMaxVaryings][4][3];
    bool gradients = false; // triangles: derivatives give a level of detail
};

// w at a pixel (dx, dy) from the planes' origin, and a plane's perspective-correct value there.
// Every path evaluates its planes through these two, so they agree to the bit.
inline f32 planeW(const Interpolants& p, f32 dx, f32 dy) {
    return p.flatW ? p.w : 1.0f / (p.invW[0] + p.invW[1] * dx + p.invW[2] * dy);
}
inline f32 planeValue(const f32 plane[3], f32 dx, f32 dy, f32 w) {
    return (plane[0] + plane[1] * dx + plane[2] * dy) * w;
}

// The largest float whose square root rounds to 1 or less.
inline constexpr f32 kLargestSquareOfRootOne = 0x1.000002p0f;
// The level of detail of a sample of `sampler` at `coord` by the pixel (px, py) whose inputs
// are `inputs` (`count` of them): the first register holding the coordinate, its values at the
// neighbours right and below (kept in `kept` for the pixel's other samples of it), scaled by the
// texture's extent; 0 without gradients or such a register. `rightInputs`, when given, are the
// inputs of the pixel right of it, evaluated as the planes give them at px + 1.
f32 levelOfDetailAt(const Interpolants& planes, const f32 (*inputs)[4], u32 count, f32 px, f32 py,
                    const SamplerSetup& sampler, const f32 coord[4], NeighbourCoords& kept,
                    const f32 (*rightInputs)[4] = nullptr);

struct SetupPrimitive {
    // Each member is set by its own initialiser, the planes left as they are: set-up fills the
    // registers the draw has, and zeroing the whole record first costs a small triangle dearly.
    SetupPrimitive() {}
    enum class Kind : u8 { Triangle, Line, Point };
    Kind kind = Kind::Triangle;
    bool ccw = false; // the triangle was counter-clockwise in the window (its back face)
    // Triangle, in 1/256 pixel, ordered clockwise; edge k runs from vertex k to vertex k + 1.
    s64 x[3] = {}, y[3] = {};
    bool topLeft[3] = {};
    // Line ends in pixels (snapped to 1/256); point position.
    f32 x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    Rect box; // pixels that may be covered
    Interpolants planes;
};
// The pixels a primitive may cover, as the bands are split by them: half a triangle's box, a
// line's length.
inline u64 estimatedPixels(const SetupPrimitive& p) {
    const u64 w = static_cast<u64>(p.box.right - p.box.left), h = static_cast<u64>(p.box.bottom - p.box.top);
    return p.kind == SetupPrimitive::Kind::Triangle ? w * h / 2 : std::max(w, h);
}

// What follows from a draw's geometry alone, kept from the draws before: a frame's filters and
// copies draw the same quads again and again, and each draw asks the same of them. Device mutex
// held for every call (not from the bands).
class GeometryMemo {
public:
    // The first and last pixel of each row of a triangle's box (right < left: none), as
    // triangleRow gives them; null for a triangle too small to keep them for, or met for the
    // first time lately.
    using Rows = std::vector<std::pair<s64, s64>>;
    std::shared_ptr<const Rows> triangleRows(const SetupPrimitive& triangle);
    // The texel columns spanColumns works out for a triangle's pixel columns, given what they
    // follow from (see spanColumns), and what follows from them alone; made by `make` when no draw
    // before had them.
    struct Columns {
        std::vector<s64> offsets;
        bool inside = false;  // every column inside the texture
        bool ordered = false; // every column at or past the one before
        bool steps = false;   // every column inside, each 4 bytes on from the one before
    };
    static constexpr size_t kColumnKey = 13;
    using ColumnKey = std::array<u32, kColumnKey>;
    std::shared_ptr<const Columns> columns(const ColumnKey& key, const std::function<void(Columns&)>& make);
    // Whether the rows of a draw whose row test reads `key` each cover the target from end to end
    // from the texel row of their own row (see wholeLevelCopy), with the samples they take; false
    // when no draw before had that key.
    bool wholeCopy(const std::vector<u64>& key, bool& whole, u64& samples);
    void keepWholeCopy(std::vector<u64> key, bool whole, u64 samples);
    // The runs of a target's pixels that a draw's triangles leave uncovered (see uncoveredRuns),
    // by a key of the target's size and every triangle's kind, vertices, edge rules and box; null
    // when no draw before had that key.
    using Runs = std::vector<DrawBatch::Run>;
    std::shared_ptr<const Runs> uncovered(const std::vector<u64>& key);
    void keepUncovered(std::vector<u64> key, std::shared_ptr<const Runs> runs);

private:
    struct TriangleKey {
        s64 x[3], y[3];
        bool topLeft[3];
        s32 left, top, right, bottom;
        bool operator==(const TriangleKey&) const = default;
    };
    template <class Key, class Value> struct Kept {
        Key key;
        std::shared_ptr<const Value> value;
        u64 used = 0;
    };
    static constexpr size_t kKept = 16;
    std::vector<Kept<TriangleKey, Rows>> mRows;
    // The triangles whose rows were asked for lately and not kept, by a hash of their vertices.
    static constexpr size_t kSeen = 64;
    std::array<std::optional<TriangleKey>, kSeen> mSeen{};
    std::vector<Kept<ColumnKey, Columns>> mColumns;
    struct WholeCopy {
        std::vector<u64> key;
        bool whole = false;
        u64 samples = 0;
        u64 used = 0;
    };
    std::vector<WholeCopy> mCopies;
    std::vector<Kept<std::vector<u64>, Runs>> mUncovered;
    u64 mUses = 0;
};

// Turns the `count` positions of one instance into clipped, culled, set-up primitives: position i
// takes vertex of[i] of the `vertexCount` `vertices` (which `valid` marks as run); `shared` when
// some vertex is named by more than one position.
void assemble(const DrawSetup& setup, PrimitiveType type, const ClipVertex* vertices, const u8* valid,
              size_t vertexCount, const u32* of, size_t count, bool shared, std::vector<SetupPrimitive>& out);
// Draws the primitives in order; answers the samples that passed.
u64 rasterise(const DrawSetup& setup, const std::vector<SetupPrimitive>& primitives);
// Draws in order onto the same targets and area, as if each were rasterised after the one before,
// in bands of rows that take every draw in turn. Answers the samples that passed.
struct RasterDraw {
    const DrawSetup* setup;
    const std::vector<SetupPrimitive>* primitives;
};
u64 rasteriseDraws(const RasterDraw* draws, size_t count);
// The pixel samplers, by bit, a draw of the state's routines may read as its constants and bound
// samplers set it up: every one for routines that do not say.
u32 pixelSamplersRead(const DrawState& s);
// Whether a level of `source` is one the targets write: a colour target's or the depth surface's.
bool levelsHoldTarget(const TextureLevelSource& source, const RasterTargets& t);
// Whether a draw of `routine` (its prepared data `data`, or null) samples nothing: what its
// samplers are bound to is then no matter.
bool samplesNothing(u32 routine, const RoutineDrawData* data);
// Whether a pixel sampler (`sampler`, its row form `row`) of a draw of `routine`, reading a level
// the draw writes (a target's), takes only texels of the pixel's own row of it for every pixel of
// `primitives`: the routine samples at input 0's coordinate, the level is read bilinear alone, its
// texels are finite and never -0 (a corner of weight 0 on the row below adds +0), and each
// triangle's v is the same along a row and lands on the row's texel centres, with no step to the
// next row.
bool readsOwnRows(u32 routine, const SamplerSetup& sampler, const RowSampler& row,
                  const std::vector<SetupPrimitive>& primitives);
// The same test for a triangle's planes and a sampler's level alone: each row's v, the level's
// row of that index, weight 0 below.
bool planesReadOwnRows(const SetupPrimitive& triangle, const RowSampler& sampler);
// The edges of the bands a run of `threads` splits rows first .. first + rowWork.size() into,
// from `first` to the end, each row's estimated work in rowWork; the bands shrink in work from the
// first to the last.
std::vector<s32> bandEdges(const std::vector<s64>& rowWork, u32 threads, s32 first);
// The edges of `threads` bands of as near equal rows as can be (fewer where there are fewer rows,
// a row each), from `first` over `rows` rows: a draw of few rows.
std::vector<s32> evenBandEdges(s32 first, s32 rows, u32 threads);
// The level a draw copies whole into colour target 0, texel for texel: every pixel of the target
// covered and given the bytes of the texel at its own place (a level alike, not the target). The
// target may then share the level's memory instead; `samples` what rasterise would answer. Null
// when the draw is not such a copy.
const LevelStorage* wholeLevelCopy(const DrawSetup& setup, const std::vector<SetupPrimitive>& primitives,
                                   u64& samples);
// Draws the rows [top, bottom) of one primitive with the plain per-pixel path.
u64 rasteriseRows(const DrawSetup& setup, const SetupPrimitive& primitive, s32 top, s32 bottom);
// Pixels [left, right] of row `py` by the copy path, as shadePixel would draw them one by one.
// Answers the samples drawn.
u64 copySpan(const DrawSetup& setup, const Interpolants& planes, s32 py, s64 left, s64 right);
// What copySpan works out of a primitive's planes alone, the same for each of its rows.
struct CopySpanTerms {
    bool steady = false, markedRow = false;
    // A colour quad of one colour, unblended: every pixel takes `bytes`.
    bool uniform = false;
    u8 bytes[4] = {};
    bool whiteLine = false;
};
CopySpanTerms copySpanTerms(const DrawSetup& setup, const Interpolants& planes);
u64 copySpan(const DrawSetup& setup, const Interpolants& planes, const CopySpanTerms& terms, s32 py, s64 left,
             s64 right);
// The source texel column of every pixel column of a copy triangle's box, for triangles whose
// texel column cannot change down the rows nor the texel row along them (flat w, u without a y
// gradient, v without an x gradient, no colour quad): byte offsets into a texel row, -1 for the
// border, one a column of the box, added to the end of `out` (a draw's triangles share one block).
// False, `out` left as it was, when the triangle is not of that kind.
bool copyColumns(const DrawSetup& setup, const SetupPrimitive& primitive, std::vector<s64>& out);
// Pixels [left, right] of row `py` of such a triangle, as copySpan draws them; `columns` its box's
// first column's.
u64 copyRow(const DrawSetup& setup, const SetupPrimitive& primitive, const s64* columns, s32 py, s64 left,
            s64 right);
// How the span form draws a triangle: the texel column of every pixel column of its box, for
// triangles whose texel column cannot change down the rows nor the texel row along them (byte
// offsets into a texel row, -1 where a pixel takes the run form: the border, a coordinate that is
// no number); or one texel everywhere, for a colour quad of one colour. Neither when the triangle
// is of neither kind or the draw has no span form. A draw with a line form has a span form for
// its large triangles of one colour too: the line form's codes for that colour.
struct SpanColumns {
    // Each member is set by its own initialiser: a draw makes one for each triangle, and zeroing
    // the whole record first costs a small triangle more than its pixels.
    SpanColumns() {}
    // The columns: the device memo's for a triangle wide enough to keep them for, else its own: in
    // the record for a narrow one (a block a triangle would cost a small one more than its pixels).
    static constexpr size_t kInRecord = 8;
    std::shared_ptr<const GeometryMemo::Columns> kept;
    GeometryMemo::Columns own;
    s64 inRecord[kInRecord] = {};
    u32 inRecordCount = 0;
    std::span<const s64> offsets() const {
        return kept != nullptr      ? std::span<const s64>(kept->offsets)
               : inRecordCount != 0 ? std::span<const s64>(inRecord, inRecordCount)
                                    : std::span<const s64>(own.offsets);
    }
    bool fill = false;
    u64 texel = 0;
    // The codes the texels are looked up in: the span form's, or `lineCodes`.
    const RowChannelCodes* codes = nullptr;
    std::shared_ptr<const RowChannelCodes> lineCodes;
    // Every column inside the texture, each one texel on from the one before, and codes that give
    // an 8-bit texel's bytes as they are, but for the alpha byte `alpha` when `ownAlpha`: rows of
    // an 8-bit target are the texel row's bytes.
    bool wordCopy = false;
    bool ownAlpha = false;
    u32 alpha = 0;
    // Every column inside the texture: a row's pixels are its texel row's alone.
    bool inside = false;
    // Every column at or past the one before: a run of pixels reads its texel row's bytes from its
    // first column's to its last one's.
    bool ordered = false;
    bool empty() const { return !fill && offsets().empty(); }
};
// The row of a triangle that spanRow drew last from its texel row alone: a row below it from the
// same texel row, or from one whose bytes under the overlap's columns are the same, takes its
// pixels where the two rows overlap.
struct SpanRowMemo {
    s32 py = -1;
    u32 texelRow = 0;
    s64 left = 0, right = -1;
};
// `previous`, the columns of the draw's triangle before (or null), lends its line codes when they
// are for the same colour.
void spanColumns(const DrawSetup& setup, const SetupPrimitive& primitive, SpanColumns& out,
                 const SpanColumns* previous = nullptr);
// The texel row spanRow reads for row `py` of such a triangle when the row starts at `left`;
// false when the row takes the run form.
bool spanTexelRow(const DrawSetup& setup, const SetupPrimitive& primitive, s32 py, s64 left, u32& y);
// Pixels [left, right] of row `py` of such a triangle, as shadeRun draws them; `memo`, when given,
// is the triangle's row drawn before in the same band, and is kept up.
u64 spanRow(const DrawSetup& setup, const SetupPrimitive& primitive, const SpanColumns& columns, s32 py,
            s64 left, s64 right, SpanRowMemo* memo = nullptr);
// A triangle whose pixels all take the same inputs (flat w, planes without gradients and no first
// term of -0, whose sign the zero terms may change), drawn into a target with a RowBlend: the
// routine's result for every one of its pixels, its run form run once: whether the routine draws
// them, and the source it blends (encoded and clamped as writeOutput takes it).
struct UniformColour {
    bool valid = false;
    bool drawn = false;
    f32 source[4] = {};
};
void uniformColour(const DrawSetup& setup, const SetupPrimitive& primitive, UniformColour& out);
// Whether every pixel of the primitives takes one texel of target 0 (a Bytes or Halves target), and
// which: the draw's inputs are alike at every pixel, or differ only in the coordinate of a routine
// that reads it only to sample textures that are each one noted fill (their texels all one texel).
bool uniformTexel(const DrawSetup& setup, const std::vector<SetupPrimitive>& primitives, u64& texel);
// The pixels the primitives' triangles cover inside the draw area.
u64 coveredSamples(const DrawSetup& setup, const std::vector<SetupPrimitive>& primitives);
// Pixels [left, right] of row `py` of such a triangle, as shadeRun draws them.
u64 uniformRow(const DrawSetup& setup, const UniformColour& uniform, s32 py, s64 left, s64 right);
// Whether a line takes the draw's line form: the draw has one and the line's colour stays the
// same along it.
bool lineForm(const DrawSetup& setup, const Interpolants& planes);
// Pixels [left, right] of row `py` of such a line, as shadeRun draws them; `make`: the line is
// long enough to make its codes when the thread has not got them.
u64 lineRun(const DrawSetup& setup, const Interpolants& planes, bool make, s32 py, s64 left, s64 right);
// The layer's copies and reductions: routines that read sampler 0 alone, at their coordinate
// (input 0) and only to sample with it, and that mark a colour quad by input 1 (which then writes
// input 0 as its colour).
inline bool copiesSamplerZero(u32 routine) {
    return routine == kCopyRoutineId || routine == kCopyGammaRoutineId || routine == kMipLevelRoutineId ||
           routine == kBoxRoutineId;
}
// The test functions of the depth, stencil and alpha tests (1 never, 2 less ... 8 always): whether
// `incoming` passes against `stored`.
inline bool compare(u32 func, u32 incoming, u32 stored) {
    switch (func) {
    case 1:
        return false;
    case 2:
        return incoming < stored;
    case 3:
        return incoming == stored;
    case 4:
        return incoming <= stored;
    case 5:
        return incoming > stored;
    case 6:
        return incoming != stored;
    case 7:
        return incoming >= stored;
    default:
        return true;
    }
}
// What a stencil op (1 keep, 2 zero, 3 replace, 4 increment and clamp, 5 decrement and clamp, 6
// invert, 7 increment, 8 decrement) makes of the stored `value`.
inline u32 stencilOp(u32 op, u32 value, u32 ref) {
    switch (op) {
    case 2:
        return 0;
    case 3:
        return ref & 0xFF;
    case 4:
        return std::min(value + 1, 0xFFu);
    case 5:
        return value == 0 ? 0 : value - 1;
    case 6:
        return ~value & 0xFF;
    case 7:
        return (value + 1) & 0xFF;
    case 8:
        return (value - 1) & 0xFF;
    default:
        return value;
    }
}
// Pixels [left, right] of row `py` by the row path, as shadePixel would draw them one by one;
// `ccw`: the triangle's winding, which picks a two-sided stencil's face. Answers the samples drawn.
u64 shadeRun(const DrawSetup& setup, const Interpolants& planes, s32 py, s64 left, s64 right,
             bool ccw = false);
// The first `registers` inputs of `count` pixels of row `py` (at most kRowPixels), pixel k at column
// first + k, or first + columns[k] where `columns` is given, into `inputs[k]`: planeValue at the
// pixel's dx and dy under its planeW, as shadeRun hands them to the routine.
void rowRunInputs(const Interpolants& planes, u32 registers, s32 py, s64 first, const u8* columns, u32 count,
                  f32 (*inputs)[kRowInputs][4]);
// depthBits of `count` depths (a multiple of eight), formed in lanes as shadeRun's depth tests form
// them: the same codes.
void rowDepthCodes(const f32* depths, u32 count, u32* codes);
// The texels of `count` colours (a multiple of four) as shadeRun writes them four at once to an
// A16B16G16R16F target (halfOfFloat of each channel) and to an 8-bit one (writeTexel's word).
void rowHalfTexels(const f32 (*colours)[4], u32 count, u64* texels);
void rowUnormWords(const f32 (*colours)[4], u32 count, u32* words);
// srgbEncode of the first three channels of `count` colours, the fourth as it is, as shadeRun
// encodes them in lanes (two colours at once, an odd last one alone): the same bits.
void rowSrgbEncodes(const f32 (*colours)[4], u32 count, f32 (*out)[4]);
// Writes colour output `slot` of a pixel that passed into its target: blending, the write mask
// and the target's format.
void writeOutput(const DrawSetup& setup, u32 slot, const f32 colour[4], s32 px, s32 py);
// The pixel pipeline for one covered pixel: routine, alpha, stencil and depth tests, blending and
// the writes. True when the sample passed depth and stencil.
bool shadePixel(const DrawSetup& setup, const Interpolants& planes, s32 px, s32 py, bool ccw);
// The y terms of a row's planes (each plane's y gradient times the row's y from the origin),
// which every pixel of the row adds alike. Left unset until rowTerms fills the draw's varyings:
// rows of a pixel or two would spend more clearing it than shading.
struct RowTerms {
    f32 invW;
    f32 v[kMaxVaryings][4];
};
void rowTerms(const DrawSetup& setup, const Interpolants& planes, s32 py, RowTerms& out);
// shadePixel past its early depth test (passed, or one the draw does not take): the pixel's depth
// `z`, the depth word `stored` at `depthAt` (null without a depth surface), its row's terms.
bool shadeTestedPixel(const DrawSetup& setup, const Interpolants& planes, const RowTerms& terms, s32 px,
                      s32 py, bool ccw, f32 z, u32 stored, u8* depthAt);
// The depth surface's word at (px, py) into `stored` (0 without a depth surface); answers its place,
// or null.
[[gnu::always_inline]] inline u8* depthWordAt(const DrawSetup& setup, s32 px, s32 py, u32& stored) {
    u8* at = setup.depthBound
                 ? setup.targets.depth->storage().texel(static_cast<u32>(px), static_cast<u32>(py))
                 : nullptr;
    stored = 0;
    if (at != nullptr)
        std::memcpy(&stored, at, 4);
    return at;
}
void blendPixel(const DrawSetup& setup, const f32 src[4], const f32 dst[4], f32 out[4]);
// A colour channel clamped to 0-1, NaN as 0: what an unsigned target blends and stores.
[[gnu::always_inline]] inline f32 unitChannel(f32 v) {
    return !(v > 0.0f) ? 0.0f : v >= 1.0f ? 1.0f : v;
}
// The row path's writes of a run of pixels from `first` on to row `py` of an A16B16G16R16F target
// whose draw has rowHalfBlend: each pixel's colour (sRGB-encoded first for kRowEncoded) blended as
// writeOutput does it. Answers the pixels drawn (those not kRowNothing). Pixel k lies at column
// first + k, or first + columns[k] where `columns` is given (rising).
u64 halfBlendRun(const DrawSetup& setup, s32 py, s64 first, u32 count, const f32 (*colours)[4],
                 const RowResult* results, const u8* columns = nullptr);
u64 blendRun(const DrawSetup& setup, s32 py, s64 first, u32 count, const f32 (*colours)[4],
             const RowResult* results, const u8* columns = nullptr);

} // namespace port::gpu
