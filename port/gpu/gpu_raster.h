#pragma once

// The rasteriser of the software device: vertex fetch through the declaration, the vertex and
// pixel routines, clipping, setup, the depth-stencil test and the output merger into the targets.
// Device mutex held for every call.

#include "port/gpu/gpu_pipeline.h"

#include <array>
#include <memory>
#include <vector>

namespace port::gpu {

struct RasterTargets {
    std::array<MemorySurface*, kRenderTargetSlots> colour{};
    MemorySurface* depth = nullptr;
    // Pixels a draw may touch on the targets: the viewport cut by the scissor and the target.
    Rect area;
};

// One texel of `format` as r, g, b, a the way a sampler reads it: unsigned channels 0-1, signed
// ones -1 to 1, floats as stored, channels a format lacks 1 (colour 0 for A8), D24S8 the depth in
// every channel. Block formats are read from the decoded copy, not through this.
void readTexel(Format format, const u8* texel, f32 out[4]);
// b / 255 for every byte b, as an 8-bit channel reads: each quotient worked out once.
inline constexpr std::array<f32, 256> kByteUnits = [] {
    std::array<f32, 256> out{};
    for (u32 b = 0; b < 256; ++b)
        out[b] = static_cast<f32>(b) / 255.0f;
    return out;
}();
// Writes r, g, b, a into a colour target texel: unsigned channels clamped to 0-1 and rounded to
// nearest, floats as given (halves rounded to nearest even).
void writeTexel(Format format, const f32 in[4], u8* texel);
// A channel clamped to 0-1 as an unsigned number of `bits` bits, rounded to nearest (NaN as 0):
// what writeTexel stores for it.
inline u32 toUnorm(f32 value, u32 bits) {
    const f32 top = static_cast<f32>((1u << bits) - 1);
    if (!(value > 0.0f))
        return 0;
    if (value >= 1.0f)
        return static_cast<u32>(top);
    return static_cast<u32>(value * top + 0.5f);
}
inline u32 unormByte(f32 value) {
    return toUnorm(value, 8);
}
// The colour at (x, y, z) of a level (any format, block formats from the decoded copy).
void readLevel(const LevelStorage& level, u32 x, u32 y, u32 z, f32 out[4]);

// A sampler's states and texture as one draw samples them.
struct SamplerSetup;
using FlatSample = void (*)(const SamplerSetup& sampler, const f32 coord[4], f32 out[4]);
struct ChannelTables;
struct RowSampler;
using RowLevelForm = void (*)(const RowSampler& s, const f32 coord[4], f32 out[4]);
struct SamplerSetup {
    const TextureLevelSource* source = nullptr; // null: nothing bound, samples (0, 0, 0, 1)
    ResourceType type = ResourceType::Texture;
    u32 levels = 0;
    u32 dimensions = 2; // 3 for volumes
    u32 address[3] = {};
    f32 border[4] = {};
    bool srgb = false;
    f32 bias = 0.0f;
    u32 base = 0; // the largest level used
    u32 minFilter = 0, magFilter = 0, mipFilter = 0;
    f32 extent[3] = {}; // level 0 in texels (1 for a missing dimension)
    // The whole sample, for a sampler whose every level of detail reads the one 2D level with one
    // filter (null: sampleTexture works it out each time).
    FlatSample flat = nullptr;
    // A point-sampled one-level R32F or G32R32F texture read without sRGB (a shadow map): the
    // texels of its first channel, for routines that read many taps of one (null: not such a one).
    const u8* floatBits = nullptr;
    size_t floatPitch = 0, floatTexelBytes = 0;
    u32 floatWidth = 0, floatHeight = 0;
    // A 2D texture or cube whose every stored level is of one table format: the tables and the
    // forms the run path reads any of its levels with (null: not such a one).
    const ChannelTables* levelChannels = nullptr;
    RowLevelForm levelLinear = nullptr, levelPoint = nullptr;
};
void prepareSampler(const DrawState& state, u32 slot, SamplerSetup& out);
// Samples at `coord` (u, v for 2D; a direction for cube maps; u, v, w for volumes). `lod` is the
// level of detail in levels (log2 of the texels a pixel spans; 0 or less magnifies);
// `explicitLevel` picks the nearest level to `lod` even without a mip filter.
void sampleTexture(const SamplerSetup& sampler, const f32 coord[4], f32 lod, bool explicitLevel, f32 out[4]);

class RasterWorkers;
class GeometryMemo;
struct RasterOptions {
    // Every pixel through its edge tests, on the calling thread: the reference the fast paths
    // (spans of rows, bands of rows on workers) are held to, bit for bit.
    bool plain = false;
    RasterWorkers* workers = nullptr; // null: the calling thread only
    // What the draws before worked out of their geometry (null: nothing kept); the device's own.
    GeometryMemo* geometry = nullptr;
};

// Bytes an element of declaration type `type` takes (0 for unknown and unused types).
u32 vertexElementSize(u32 type);

// Draws `instances` times the primitives of `type` over the vertices `order` lists (the vertex
// index of each position, already checked against the streams). Answers the samples that passed
// depth and stencil.
u64 drawPrimitives(const DrawState& state, const RasterTargets& targets, const RasterOptions& options,
                   PrimitiveType type, const std::vector<u32>& order, u32 instances);

// Consecutive draws onto one set of targets and draw area: each draw's vertices are fetched when it
// is made (so a caller may rewrite its buffers at once); the draws are set up, their vertices run
// and assembled, when the batch is first looked into or flushed, and all are rasterised together
// at the flush, as one draw of their primitives in order. Draws of one state share a set-up;
// close() ends it, and the draws after take a copy of the state they are made with.
class DrawBatch {
public:
    DrawBatch();
    ~DrawBatch();
    DrawBatch(const DrawBatch&) = delete;
    DrawBatch& operator=(const DrawBatch&) = delete;

    // Takes a draw into the batch: its vertices' inputs are fetched now, the rest waits for the
    // batch to be readied. `state`, `targets` and `options` must be what the draws made since the
    // last close() were made with; the objects `state` names must stay alive until the flush, and
    // the targets and draw area those of every draw in the batch.
    void add(const DrawState& state, const RasterTargets& targets, const RasterOptions& options,
             PrimitiveType type, const std::vector<u32>& order, u32 instances);
    // The draws after take a state of their own (the draws waiting keep theirs).
    void close();
    // Primitives waiting to be drawn (as their draws' counts give them: before culling), and the
    // states they were made with.
    size_t primitives() const;
    size_t states() const { return mClosed.size() + (mPending != nullptr ? 1 : 0); }
    // What the draws waiting do to their targets, for the device to ready them before the flush.
    struct TargetUse {
        const RasterTargets* targets = nullptr; // null: nothing waits
        bool writes[kRenderTargetSlots] = {};   // a colour target's texels may change
        bool depth = false;                     // the depth surface is tested (and may be written)
    };
    TargetUse targetUse() const;
    // Pixels [left, right) of row `y`.
    struct Run {
        s32 y, left, right;
    };
    // Whether the draws waiting give colour target 0 a texel at every pixel their triangles cover,
    // reading none (no blend, no test, a routine that keeps every pixel); then `uncovered` holds
    // the runs of its pixels no triangle covers (shared with the device's memo: not to be changed).
    bool writesWhatItCovers(std::shared_ptr<const std::vector<Run>>& uncovered) const;
    // When the draws waiting copy a level whole into colour target 0, texel for texel, the target
    // takes a share of the level's memory instead (see LevelStorage), the batch is emptied and
    // true answered with the samples the draws pass; false, the batch as it was, otherwise.
    bool shareWholeCopy(u64& samples);
    // Whether the draws waiting (one state) give every pixel of colour target 0 the same texel, writing
    // nothing else and reading nothing there (see uniformTexel): then `texel`, as the target stores
    // it, and the samples the draws pass.
    bool fillsWholeTarget(u64& texel, u64& samples) const;
    // Pixels the draws waiting may cover, as the rasteriser estimates them to split its rows: half
    // a triangle's box, a line's length. Readies the batch.
    u64 estimatedPixels() const;
    // Adds to `out` the objects the draws waiting name (their targets, textures, shaders and
    // declarations), each once: what must stay alive while they are drawn.
    void namedObjects(std::vector<Object*>& out) const;
    // Draws what waits, in order, and empties the batch. Answers the samples that passed depth
    // and stencil. Touches nothing but the batch, its states' objects and its targets, so it may
    // run on another thread while the device records the next batch.
    u64 flush();

private:
    struct Pending;
    // Makes what the draws waiting need before they are drawn or looked into: each state's set-up,
    // its vertices run and its primitives assembled, states side by side on the workers.
    void ready() const;
    std::unique_ptr<Pending> mPending;             // the open state's draws; null while empty
    std::vector<std::unique_ptr<Pending>> mClosed; // the states closed before, in order
    size_t mClosedPrimitives = 0;                  // theirs
    // The blocks of the states drawn, emptied, for the states to come (see Spare).
    struct Spare;
    std::unique_ptr<Spare> mSpare;
};

// Copies `s` of `from` into `d` of `to` converting the colour format, scaled with `filter` when
// the sizes differ. Both rectangles lie inside their levels.
void copySurfaceRect(const LevelStorage& from, const Rect& s, LevelStorage& to, const Rect& d,
                     TextureFilterType filter);

} // namespace port::gpu
