/*
 * Keeps the pipeline state that setters change and turns draw calls into batches for the
 * rasteriser, holding the core's mutex while it does. A setter checks its arguments and, when the
 * value really changes, first ends or sends the batch that waits. A draw works out its vertex
 * order, checks that the streams reach far enough, and then becomes a noted fill of the target, is
 * drawn at once, or joins mBatch. A small batch can move to mSent and be drawn by a worker while
 * the caller records the next one. Fills and copies are put off too, so a level has to be resolved
 * and readied before its memory is read or written.
 */
#include "port/gpu/gpu_pipeline.h"

#include "port/gpu/gpu_raster.h"
#include "port/gpu/gpu_raster_internal.h"
#include "port/gpu/gpu_shader.h"
#include "port/gpu/gpu_workers.h"
#include "port/sys/log.h"
#include "port/sys/thread.h"

#include <algorithm>
#include <cstring>

namespace port::gpu {
namespace {

// As an upper bound this accepts every 32-bit value, which suits switches, masks and raw float
// bits; as a starting value it sets every bit of a mask.
constexpr u32 kAny = 0xFFFFFFFFu;

// What a state accepts and starts with; `hex`: logged in hex (masks, colours, raw floats).
struct StateRule {
    // Text for the call trace only; no state is looked up by it.
    const char* name;
    u32 initial;
    // The bounds are inclusive on both ends. States set outside them are refused and keep their
    // old value.
    u32 low;
    u32 high;
    bool hex;
};

constexpr u32 kBlendOne = 2, kBlendZero = 1, kOpAdd = 1, kCmpLessEqual = 4, kCmpAlways = 8, kKeep = 1;

// The rows are indexed by the number of the RenderState, so their order must follow that
// enumeration. A row too many does not compile, but a missing one does: the last entry would get a
// null name and accept only 0.
constexpr StateRule kRenderStateRules[kRenderStateCount] = {
    {"ZEnable", 1, 0, kAny, false},
    {"FillMode", 3, 2, 3, false},
    {"ZWriteEnable", 1, 0, kAny, false},
    {"AlphaTestEnable", 0, 0, kAny, false},
    {"SrcBlend", kBlendOne, 1, 15, false},
    {"DestBlend", kBlendZero, 1, 15, false},
    {"CullMode", 3, 1, 3, false},
    {"ZFunc", kCmpLessEqual, 1, 8, false},
    {"AlphaRef", 0, 0, 0xFF, false},
    {"AlphaFunc", kCmpAlways, 1, 8, false},
    {"AlphaBlendEnable", 0, 0, kAny, false},
    {"StencilEnable", 0, 0, kAny, false},
    {"StencilFail", kKeep, 1, 8, false},
    {"StencilZFail", kKeep, 1, 8, false},
    {"StencilPass", kKeep, 1, 8, false},
    {"StencilFunc", kCmpAlways, 1, 8, false},
    {"StencilRef", 0, 0, kAny, false},
    {"StencilMask", kAny, 0, kAny, true},
    {"StencilWriteMask", kAny, 0, kAny, true},
    {"Clipping", 1, 0, kAny, false},
    {"ColorWriteEnable", 0xF, 0, 0xF, true},
    {"ColorWriteEnable1", 0xF, 0, 0xF, true},
    {"ColorWriteEnable2", 0xF, 0, 0xF, true},
    {"ColorWriteEnable3", 0xF, 0, 0xF, true},
    {"BlendOp", kOpAdd, 1, 5, false},
    {"ScissorTestEnable", 0, 0, kAny, false},
    {"SlopeScaleDepthBias", 0, 0, kAny, true},
    {"DepthBias", 0, 0, kAny, true},
    {"MultisampleAntialias", 1, 0, kAny, false},
    {"AntialiasedLineEnable", 0, 0, kAny, false},
    {"TwoSidedStencilMode", 0, 0, kAny, false},
    {"CcwStencilFail", kKeep, 1, 8, false},
    {"CcwStencilZFail", kKeep, 1, 8, false},
    {"CcwStencilPass", kKeep, 1, 8, false},
    {"CcwStencilFunc", kCmpAlways, 1, 8, false},
    {"BlendFactor", kAny, 0, kAny, true},
    {"SeparateAlphaBlendEnable", 0, 0, kAny, false},
    {"SrcBlendAlpha", kBlendOne, 1, 15, false},
    {"DestBlendAlpha", kBlendZero, 1, 15, false},
    {"BlendOpAlpha", kOpAdd, 1, 5, false},
    {"ClipPlaneEnable", 0, 0, kAny, true},
    {"ClipPlane0A", 0, 0, kAny, true},
    {"ClipPlane0B", 0, 0, kAny, true},
    {"ClipPlane0C", 0, 0, kAny, true},
    {"ClipPlane0D", 0, 0, kAny, true},
};

constexpr u32 kWrap = 1, kPoint = 1;

// Indexed by the number of the SamplerState, under the same rule of order as the render states.
// Each sampler slot starts with its own copy of these initial values.
constexpr StateRule kSamplerStateRules[kSamplerStateCount] = {
    {"AddressU", kWrap, 1, 5, false},   {"AddressV", kWrap, 1, 5, false},
    {"AddressW", kWrap, 1, 5, false},   {"BorderColor", 0, 0, kAny, true},
    {"MagFilter", kPoint, 0, 3, false}, {"MinFilter", kPoint, 0, 3, false},
    {"MipFilter", 0, 0, 3, false},      {"MipMapLodBias", 0, 0, kAny, true},
    {"MaxMipLevel", 0, 0, kAny, false}, {"MaxAnisotropy", 1, 0, kAny, false},
    {"SrgbTexture", 0, 0, kAny, false},
};

// For example AlphaRef, with bounds 0 and 0xFF, takes 255 and refuses 256.
bool accepts(const StateRule& rule, u32 value) {
    return value >= rule.low && value <= rule.high;
}

std::string valueText(const StateRule& rule, u32 value) {
    return rule.hex ? hexText(value) : argText(value);
}

std::string samplerText(u32 sampler) {
    return argText(sampler);
}

// Takes a reference on `object` and drops the one the slot held.
template <class T> void hold(T*& slot, T* object) {
    // The new reference is taken before the old one is dropped: when both are the same object and
    // the slot holds its last reference, releasing first would destroy the object about to be
    // kept. A null object just empties the slot.
    if (object != nullptr)
        object->addRef();
    if (slot != nullptr)
        slot->release();
    slot = object;
}

// Lists use fresh vertices for each primitive and strips share them: 4 triangles are 12 vertices
// as a list and 6 as a strip. The strip formulas give 1 or 2 even for no primitives, so draw
// returns before asking when the count is 0.
u32 verticesOf(PrimitiveType type, u32 primitives) {
    switch (type) {
    case PrimitiveType::PointList:
        return primitives;
    case PrimitiveType::LineList:
        return primitives * 2;
    case PrimitiveType::LineStrip:
        return primitives + 1;
    case PrimitiveType::TriangleList:
        return primitives * 3;
    case PrimitiveType::TriangleStrip:
        return primitives + 2;
    }
    return 0;
}

// An enum class can carry a number that none of its names has, so the value itself is checked
// before verticesOf relies on it.
bool knownPrimitive(PrimitiveType type) {
    return static_cast<u32>(type) >= 1 && static_cast<u32>(type) <= 5;
}

// The instances a draw makes: stream 0's count when it walks indexed data.
u32 instanceCount(const DrawState& state) {
    // Without the flag the frequency is no instance count and the draw is made once. With it the
    // low bits are the count, so flag | 10 makes ten instances; the lower bound of 1 keeps a bare
    // flag from making none.
    const u32 f = state.streams[0].frequency;
    return (f & kStreamIndexedData) ? std::max(1u, f & ~kStreamIndexedData) : 1;
}

// Any surface with a colour format can be read, plain ones included, while isColorDestination
// takes only render targets and back buffers without multisampling.
bool isColorSource(const MemorySurface& s) {
    return s.kind() != SurfaceKind::DepthStencil && isColorTargetFormat(s.format());
}

bool isColorDestination(const MemorySurface& s) {
    return (s.kind() == SurfaceKind::RenderTarget || s.kind() == SurfaceKind::BackBuffer) &&
           isColorTargetFormat(s.format()) && s.multiSampleType() == 0;
}

// A rectangle of `s` or its whole; false when it is empty or leaves the surface.
bool rectOf(const MemorySurface& s, const Rect* r, Rect& out) {
    // The edges are half open: right may equal the width and bottom the height. A null rectangle
    // stands for the whole surface, and still fails when the surface has no width or height.
    out = r != nullptr ? *r : Rect{0, 0, static_cast<s32>(s.width()), static_cast<s32>(s.height())};
    return out.left >= 0 && out.top >= 0 && out.left < out.right && out.top < out.bottom &&
           out.right <= static_cast<s32>(s.width()) && out.bottom <= static_cast<s32>(s.height());
}

// Once a shader, where it is first drawn with a routine nobody registered.
void reportMissingRoutine(const Shader& shader) {
    if (shader.takeMissingRoutineReport())
        PORT_LOG_WARNING("gpu", "%s shader routine 0x%08x is not registered: %s stands in and draws nothing",
                         shader.stage() == kVertexStage ? "vertex" : "pixel", shader.routineId(),
                         shader.routineName());
}

} // namespace

// Setters trace a call before they check it, so a number outside the table has to give some text
// here rather than index past the end.
const char* renderStateName(RenderState state) {
    const u32 i = static_cast<u32>(state);
    return i < kRenderStateCount ? kRenderStateRules[i].name : "?";
}

const char* samplerStateName(SamplerState state) {
    const u32 i = static_cast<u32>(state);
    return i < kSamplerStateCount ? kSamplerStateRules[i].name : "?";
}

const char* primitiveTypeName(PrimitiveType type) {
    switch (type) {
    case PrimitiveType::PointList:
        return "PointList";
    case PrimitiveType::LineList:
        return "LineList";
    case PrimitiveType::LineStrip:
        return "LineStrip";
    case PrimitiveType::TriangleList:
        return "TriangleList";
    case PrimitiveType::TriangleStrip:
        return "TriangleStrip";
    }
    return "?";
}

// Packs the sparse sampler numbers of the calls into consecutive slots: the pixel samplers, then
// the displacement sampler at kPixelSamplers, then the vertex samplers from kPixelSamplers + 1. On
// an unknown number it returns false and leaves `slot` as it was, so callers must test the result
// before indexing with it.
bool samplerSlot(u32 sampler, u32& slot) {
    if (sampler < kPixelSamplers)
        slot = sampler;
    else if (sampler == kDisplacementSampler)
        slot = kPixelSamplers;
    else if (sampler >= kVertexSampler0 && sampler < kVertexSampler0 + kVertexSamplers)
        slot = kPixelSamplers + 1 + (sampler - kVertexSampler0);
    else
        return false;
    return true;
}

DrawingDevice::DrawingDevice(std::shared_ptr<DeviceCore> core, const AdapterConfig& config)
    : mCore(std::move(core)), mPlainRasteriser(config.plainRasteriser) {
    // The processors this process may run on, less one for the drawing thread, which takes its
    // share of every run. The game's main thread records the next frame meanwhile, a small share
    // of a processor beside the raster work: from three processors on the workers share its one
    // (a fifth faster at 1280 x 768 on four and on three: with one worker on three, the drawing
    // thread and it were busy the whole frame, the main thread a twentieth of it); on two it
    // shares the one worker's too (a third to two fifths faster a heavy frame: the drawing
    // thread's raster work is most of a frame, the main thread's a tenth of it).
    const u32 processors = std::max(1u, port::logicalProcessorCount());
    // Four processors give 3 workers, two give 1, one gives none; sixteen give 15, cut to 7 below.
    // A negative count in the configuration asks for this choice, and any other is taken as given,
    // 0 meaning no workers.
    const u32 spare = processors >= 3 ? processors - 1 : processors == 2 ? 1u : 0u;
    const u32 threads =
        config.rasterThreads < 0 ? std::min(spare, 7u) : static_cast<u32>(config.rasterThreads);
    // Chosen for the machine, the workers take part only in frames with 2 ms of raster work or
    // more: a lighter frame is drawn sooner than the workers wake, for less processor. A count
    // given by the configuration spreads every draw large enough.
    const std::chrono::nanoseconds spreadWork =
        config.rasterThreads < 0 ? std::chrono::milliseconds(2) : std::chrono::nanoseconds::zero();
    // A null mWorkers is a normal state: sendDrawsLocked and spreadRowsLocked then do the work on
    // the calling thread.
    if (threads > 0 && !mPlainRasteriser)
        mWorkers = std::make_unique<RasterWorkers>(threads, spreadWork);
    mBatch = std::make_unique<DrawBatch>();
    mSent = std::make_unique<DrawBatch>();
    if (!mPlainRasteriser)
        mGeometry = std::make_unique<GeometryMemo>();
    // Set last, once both batches exist, so that whoever reaches the device through the core finds
    // it ready to flush. The destructor clears it again under the mutex.
    mCore->pendingDraws = this;
}

DrawingDevice::~DrawingDevice() {
    {
        // Objects of the device may outlive it and take the mutex on another thread.
        std::lock_guard<std::mutex> lock(mCore->mutex);
        // This also waits for a batch still on a worker, whose job writes to mSent and
        // mSentSamples of this object and so must end before they are destroyed.
        flushDrawsLocked();
        mCore->pendingDraws = nullptr;
    }
    releaseBindingsLocked();
}

// Prepares mBatch for drawing and tells whether there is still anything to flush. The batch sent
// earlier is finished first, since its draws come before these and may write the same targets.
// When the batch turns out to be a whole copy that can be shared, its samples are counted here and
// false tells the caller to draw nothing.
bool DrawingDevice::readyBatchLocked() {
    finishSentDrawsLocked();
    u64 shared = 0;
    if (mBatch->shareWholeCopy(shared)) {
        mCore->samplesDrawn += shared;
        return false;
    }
    readyTargetsLocked(*mBatch);
    return true;
}

// Draws everything that waits on the calling thread and returns when it is done, the batch on the
// worker included. Use it where later code needs the finished pixels or the old state;
// sendDrawsLocked is enough where recording can go on.
void DrawingDevice::flushDrawsLocked() {
    if (readyBatchLocked())
        mCore->samplesDrawn += mBatch->flush();
}

// Lets a small batch be drawn by a worker while the caller goes on recording. Only one batch can
// be out at a time: readyBatchLocked waits for the earlier one before this one leaves.
void DrawingDevice::sendDrawsLocked() {
    if (mWorkers == nullptr || mWorkers->width() == 1) {
        flushDrawsLocked();
        return;
    }
    if (!readyBatchLocked())
        return;
    // A batch large enough for bands is drawn at once, the caller taking its share from the first
    // band; a smaller one would be drawn by the caller alone, which records the next meanwhile.
    constexpr u64 kMostSentPixels = 4096;
    // A batch estimated at 64 x 64 = 4096 pixels is drawn here, one at 64 x 63 = 4032 is sent. An
    // empty batch is flushed here too, as there is nothing to gain from posting it.
    if (mBatch->primitives() == 0 || mBatch->estimatedPixels() >= kMostSentPixels) {
        mCore->samplesDrawn += mBatch->flush();
        return;
    }
    // Once the mutex is let go, a setter may drop the device's own reference to an object the sent
    // draws still use. These extra references keep such objects alive until finishSentDrawsLocked
    // releases them.
    mBatch->namedObjects(mSentObjects);
    for (Object* object : mSentObjects)
        object->addRef();
    // The worker gets the filled batch, and recording continues in the other one, which is free
    // because its draws were finished in readyBatchLocked. The job names mSent, so the two must
    // not be swapped again before finishPosted.
    std::swap(mBatch, mSent);
    mSending = true;
    // The count goes to mSentSamples and not straight to the core, because the worker does not
    // hold the mutex that guards the core's total. It is added once the job has ended.
    mWorkers->post([this] { mSentSamples = mSent->flush(); });
}

// Waits for the sent batch and settles what it left: its samples and the references held for it.
// Without a batch out it does nothing, so it can be called freely before any step that touches
// memory the worker may use.
void DrawingDevice::finishSentDrawsLocked() {
    if (!mSending)
        return;
    // The wait has to come first: until it returns, mSentSamples may still be written and the
    // objects released below may still be in use.
    mWorkers->finishPosted();
    mSending = false;
    mCore->samplesDrawn += mSentSamples;
    for (Object* object : mSentObjects)
        object->release();
    mSentObjects.clear();
}

// Turns a fill that was only noted on the level into real texels; a level without one is left
// alone. Whatever reads the memory, or writes only part of it, needs this first, or it would meet
// the contents from before the fill.
void DrawingDevice::resolveLocked(LevelStorage& level) {
    if (!level.fillPending)
        return;
    // Made only once the draws sent are done with whatever they read or write.
    finishSentDrawsLocked();
    // Done once, before the rows are split up, since the bands write into this memory at the same
    // time and none of them could replace it safely for the others.
    level.ownMemoryForFill();
    spreadRowsLocked(
        Rect{0, 0, static_cast<s32>(level.width), static_cast<s32>(level.height)},
        [&](const Rect& band) { level.fillRows(static_cast<u32>(band.top), static_cast<u32>(band.bottom)); });
    // Cleared only after every band has been filled, so the mark does not go while texels are
    // still missing.
    level.fillPending = false;
}

// Makes the memory of each target the batch writes fit to be written: noted fills are carried out
// and memory shared with a copy is parted. It must run before the batch is flushed. A batch
// without targets has nothing to ready.
void DrawingDevice::readyTargetsLocked(const DrawBatch& batch) {
    const DrawBatch::TargetUse use = batch.targetUse();
    if (use.targets == nullptr)
        return;
    for (u32 i = 0; i < kRenderTargetSlots; ++i) {
        if (!use.writes[i])
            continue;
        LevelStorage& level = use.targets->colour[i]->storage();
        // What the draws write over needs no fill nor copy first: only what they leave does.
        std::shared_ptr<const std::vector<DrawBatch::Run>> uncovered;
        // This shortcut is for target 0 alone. With a fill pending, only the runs the draws leave
        // uncovered are filled: draws over the left 80 of 100 columns leave 20 columns a row to
        // fill. With memory merely shared, the draws must cover everything, because uncovered
        // pixels would have to be copied from the shared memory first.
        if (i == 0 && (level.fillPending || level.sharesMemory()) && batch.writesWhatItCovers(uncovered) &&
            (level.fillPending || uncovered->empty())) {
            if (level.fillPending) {
                level.ownMemoryForFill();
                for (const DrawBatch::Run& run : *uncovered)
                    level.fillRun(static_cast<u32>(run.y), static_cast<u32>(run.left),
                                  static_cast<u32>(run.right));
            }
            level.prepareOverwrite();
            continue;
        }
        // The order matters: a noted fill is carried out first, so that what is readied for
        // writing holds the right texels where the draws leave gaps.
        resolveLocked(level);
        level.prepareWrite();
    }
    // Depth always takes the full path, since the test of what the draws cover is applied only to
    // colour target 0.
    if (use.depth) {
        LevelStorage& level = use.targets->depth->storage();
        resolveLocked(level);
        level.prepareWrite();
    }
}

// Carries out noted fills on all levels of each bound texture, not just the first, so that
// whichever level a sampler picks holds real texels. It has to come before the draw is added to a
// batch, which is when the samplers take their memory.
void DrawingDevice::resolveSampledLocked() {
    for (u32 slot = 0; slot < kSamplerSlots; ++slot) {
        const TextureLevelSource* source = mState.levelsOf(slot);
        if (source == nullptr)
            continue;
        for (const std::shared_ptr<LevelStorage>& level : source->levels())
            resolveLocked(*level);
    }
}

void DrawingDevice::releaseBindingsLocked() {
    // The cast gives the template the type it needs: a bare nullptr has a type of its own and
    // would not match T*.
    for (BaseTexture*& texture : mState.textures)
        hold(texture, static_cast<BaseTexture*>(nullptr));
    // The sources are plain pointers obtained from the textures and hold no reference, so they are
    // cleared along with them and not left pointing into a texture that may be gone.
    mState.sources.fill(nullptr);
    for (StreamBinding& stream : mState.streams)
        hold(stream.buffer, static_cast<MemoryVertexBuffer*>(nullptr));
    hold(mState.indices, static_cast<MemoryIndexBuffer*>(nullptr));
    hold(mState.declaration, static_cast<VertexDeclaration*>(nullptr));
    hold(mState.vertexShader, static_cast<VertexShader*>(nullptr));
    hold(mState.pixelShader, static_cast<PixelShader*>(nullptr));
}

// Puts every state back to its initial value. It neither sends nor closes the batch, so the draws
// waiting have to be dealt with before it is called. Target 0 must already be the one to use,
// because the viewport and the scissor are taken from its size.
void DrawingDevice::resetDrawStateLocked(bool depthSurface) {
    releaseBindingsLocked();
    for (u32 i = 0; i < kRenderStateCount; ++i)
        mState.renderStates[i] = kRenderStateRules[i].initial;
    // Overrides the table's initial 1: depth testing starts on only where there is a depth surface
    // to test against.
    mState.renderStates[static_cast<u32>(RenderState::ZEnable)] = depthSurface ? 1 : 0;
    for (auto& sampler : mState.samplerStates)
        for (u32 i = 0; i < kSamplerStateCount; ++i)
            sampler[i] = kSamplerStateRules[i].initial;
    // Restores offset, stride and frequency. The buffers were released above; assigning over a
    // binding that still held one would lose its reference.
    for (StreamBinding& stream : mState.streams)
        stream = StreamBinding{};
    mState.vertexConstants = ConstantFile{};
    mState.pixelConstants = ConstantFile{};
    resetViewportLocked();
}

// Covers the whole of target 0 with the full depth range of 0 to 1. Without a target both
// rectangles are empty.
void DrawingDevice::resetViewportLocked() {
    const MemorySurface* target = mTargets[0];
    const u32 w = target != nullptr ? target->width() : 0, h = target != nullptr ? target->height() : 0;
    mState.viewport = Viewport{0, 0, w, h, 0.0f, 1.0f};
    mState.scissor = Rect{0, 0, static_cast<s32>(w), static_cast<s32>(h)};
}

// The pixels a draw may touch: the viewport, cut by the scissor when its test is on, and then by
// the target. With a viewport of 0 to 640, a scissor of 100 to 700 and a target 600 wide, columns
// 100 to 600 remain. A scissor beside the viewport leaves left at or past right, which means no
// pixels. Target 0 has to be set.
Rect DrawingDevice::drawAreaLocked() const {
    const Viewport& v = mState.viewport;
    Rect area{static_cast<s32>(v.x), static_cast<s32>(v.y), static_cast<s32>(v.x + v.width),
              static_cast<s32>(v.y + v.height)};
    if (mState.state(RenderState::ScissorTestEnable) != 0) {
        area.left = std::max(area.left, mState.scissor.left);
        area.top = std::max(area.top, mState.scissor.top);
        area.right = std::min(area.right, mState.scissor.right);
        area.bottom = std::min(area.bottom, mState.scissor.bottom);
    }
    const MemorySurface* target = mTargets[0];
    area.right = std::min(area.right, static_cast<s32>(target->width()));
    area.bottom = std::min(area.bottom, static_cast<s32>(target->height()));
    return area;
}

Result DrawingDevice::setRenderState(RenderState state, u32 value) {
    const u32 i = static_cast<u32>(state);
    Result fault;
    // The trace comes before the mutex and the checks, so calls that are refused are traced too.
    // When it returns true the call ends with `fault` and no state has changed; the other setters
    // begin the same way.
    if (traceCall(
            trace(), "SetRenderState",
            [&] {
                return std::string(renderStateName(state)) + ", " +
                       (i < kRenderStateCount ? valueText(kRenderStateRules[i], value) : argText(value));
            },
            fault))
        return fault;
    std::lock_guard<std::mutex> lock(mCore->mutex);
    if (i >= kRenderStateCount || !accepts(kRenderStateRules[i], value))
        return kInvalidCall;
    if (state == RenderState::FillMode && value == 2 && !mWireframeNoted) {
        mWireframeNoted = true;
        PORT_LOG_INFO("gpu", "wireframe fill is drawn solid");
    }
    // The draws waiting were made under the old value, so they have to go before it is replaced.
    // Setting a value again that is already there costs nothing and lets the batch keep growing.
    flushUnlessSame(mState.renderStates[i], value);
    mState.renderStates[i] = value;
    return kOk;
}

// A number outside the table reads as 0, which a caller cannot tell from a state that is 0.
u32 DrawingDevice::getRenderState(RenderState state) const {
    std::lock_guard<std::mutex> lock(mCore->mutex);
    const u32 i = static_cast<u32>(state);
    return i < kRenderStateCount ? mState.renderStates[i] : 0;
}

Result DrawingDevice::setSamplerState(u32 sampler, SamplerState state, u32 value) {
    const u32 i = static_cast<u32>(state);
    Result fault;
    if (traceCall(
            trace(), "SetSamplerState",
            [&] {
                return samplerText(sampler) + ", " + samplerStateName(state) + ", " +
                       (i < kSamplerStateCount ? valueText(kSamplerStateRules[i], value) : argText(value));
            },
            fault))
        return fault;
    std::lock_guard<std::mutex> lock(mCore->mutex);
    u32 slot = 0;
    // The slot is worked out first and the state's number checked before its rule is read, so
    // neither array is indexed with a number out of range. The same order holds in
    // getSamplerState.
    if (!samplerSlot(sampler, slot) || i >= kSamplerStateCount || !accepts(kSamplerStateRules[i], value))
        return kInvalidCall;
    flushUnlessSame(mState.samplerStates[slot][i], value);
    mState.samplerStates[slot][i] = value;
    return kOk;
}

u32 DrawingDevice::getSamplerState(u32 sampler, SamplerState state) const {
    std::lock_guard<std::mutex> lock(mCore->mutex);
    u32 slot = 0;
    const u32 i = static_cast<u32>(state);
    if (!samplerSlot(sampler, slot) || i >= kSamplerStateCount)
        return 0;
    return mState.samplerStates[slot][i];
}

Result DrawingDevice::setTexture(u32 sampler, BaseTexture* texture) {
    Result fault;
    if (traceCall(
            trace(), "SetTexture", [&] { return samplerText(sampler) + ", " + argText(texture); }, fault))
        return fault;
    std::lock_guard<std::mutex> lock(mCore->mutex);
    u32 slot = 0;
    // Null unbinds and is valid. A texture that gives no level source cannot be sampled here and
    // is refused before anything changes.
    const TextureLevelSource* source = texture != nullptr ? textureLevels(texture) : nullptr;
    if (!samplerSlot(sampler, slot) || (texture != nullptr && source == nullptr))
        return kInvalidCall;
    // Flushed before the old texture is released below, since the draws waiting may still sample
    // it and this could be its last reference.
    flushUnlessSame(mState.textures[slot], texture);
    hold(mState.textures[slot], texture);
    mState.sources[slot] = source;
    return kOk;
}

Result DrawingDevice::setStreamSource(u32 stream, VertexBuffer* buffer, u32 offsetBytes, u32 stride) {
    Result fault;
    if (traceCall(
            trace(), "SetStreamSource",
            [&] {
                return argText(stream) + ", " + argText(buffer) + ", " + argText(offsetBytes) + ", " +
                       argText(stride);
            },
            fault))
        return fault;
    std::lock_guard<std::mutex> lock(mCore->mutex);
    auto* memory = dynamic_cast<MemoryVertexBuffer*>(buffer);
    if (stream >= kVertexStreams || (buffer != nullptr && memory == nullptr))
        return kInvalidCall;
    // With a null buffer, offset and stride are taken as 0 whatever was passed, in the comparison
    // as well as in what is stored, so unbinding an empty stream a second time does not close the
    // batch.
    StreamBinding& binding = mState.streams[stream];
    // A draw's vertices are fetched as it is made: the draws waiting need their streams no more.
    if (binding.buffer != memory || binding.offset != (memory != nullptr ? offsetBytes : 0) ||
        binding.stride != (memory != nullptr ? stride : 0))
        mBatch->close();
    hold(binding.buffer, memory);
    binding.offset = memory != nullptr ? offsetBytes : 0;
    binding.stride = memory != nullptr ? stride : 0;
    return kOk;
}

Result DrawingDevice::setStreamSourceFreq(u32 stream, u32 setting) {
    Result fault;
    if (traceCall(
            trace(), "SetStreamSourceFreq", [&] { return argText(stream) + ", " + hexText(setting); }, fault))
        return fault;
    std::lock_guard<std::mutex> lock(mCore->mutex);
    const u32 flags = setting & (kStreamIndexedData | kStreamInstanceData);
    const u32 count = setting & ~(kStreamIndexedData | kStreamInstanceData);
    // Refuses both flags together, a count of 0, by which streamsCover would divide, and instance
    // data on stream 0, whose setting gives the draw its instance count. A typical pair is indexed
    // data | 10 on stream 0 and instance data | 1 on stream 1: ten instances, each with the next
    // element of stream 1.
    if (stream >= kVertexStreams || flags == (kStreamIndexedData | kStreamInstanceData) || count == 0 ||
        (stream == 0 && flags == kStreamInstanceData))
        return kInvalidCall;
    if (mState.streams[stream].frequency != setting)
        mBatch->close(); // read as the draws waiting were made
    mState.streams[stream].frequency = setting;
    return kOk;
}

Result DrawingDevice::setIndices(IndexBuffer* indices) {
    Result fault;
    if (traceCall(
            trace(), "SetIndices", [&] { return argText(indices); }, fault))
        return fault;
    std::lock_guard<std::mutex> lock(mCore->mutex);
    // The cast gives null both for no buffer and for a buffer of another class; the test below
    // tells them apart, so that only the first unbinds.
    auto* memory = dynamic_cast<MemoryIndexBuffer*>(indices);
    if (indices != nullptr && memory == nullptr)
        return kInvalidCall;
    if (mState.indices != memory)
        mBatch->close(); // read as the draws waiting were made
    hold(mState.indices, memory);
    return kOk;
}

Result DrawingDevice::setVertexDeclaration(VertexDeclaration* declaration) {
    Result fault;
    if (traceCall(
            trace(), "SetVertexDeclaration", [&] { return argText(declaration); }, fault))
        return fault;
    std::lock_guard<std::mutex> lock(mCore->mutex);
    if (mState.declaration != declaration)
        mBatch->close(); // read as the draws waiting were made
    hold(mState.declaration, declaration);
    return kOk;
}

Result DrawingDevice::setVertexShader(VertexShader* shader) {
    Result fault;
    if (traceCall(
            trace(), "SetVertexShader", [&] { return argText(shader); }, fault))
        return fault;
    std::lock_guard<std::mutex> lock(mCore->mutex);
    if (shader != nullptr && shader->stage() != kVertexStage)
        return kInvalidCall;
    // Unlike the declaration and the streams, which are done with once a draw's vertices are
    // fetched, the shaders belong to the state the waiting draws share, so a change flushes and
    // does not merely close the batch.
    flushUnlessSame(mState.vertexShader, shader);
    hold(mState.vertexShader, shader);
    return kOk;
}

Result DrawingDevice::setPixelShader(PixelShader* shader) {
    Result fault;
    if (traceCall(
            trace(), "SetPixelShader", [&] { return argText(shader); }, fault))
        return fault;
    std::lock_guard<std::mutex> lock(mCore->mutex);
    if (shader != nullptr && shader->stage() != kPixelStage)
        return kInvalidCall;
    flushUnlessSame(mState.pixelShader, shader);
    hold(mState.pixelShader, shader);
    return kOk;
}

Result DrawingDevice::setConstants(const char* call, ConstantFile& file, char kind, u32 start,
                                   const void* data, u32 count) {
    Result fault;
    if (traceCall(
            trace(), call, [&] { return argText(start) + ", " + argText(data) + ", " + argText(count); },
            fault))
        return fault;
    std::lock_guard<std::mutex> lock(mCore->mutex);
    const u32 limit = kind == 'F'   ? kFloatConstantRegisters
                      : kind == 'I' ? kIntConstantRegisters
                                    : kBoolConstantRegisters;
    // Testing start first keeps limit - start from wrapping, and the subtraction avoids a sum that
    // could overflow. With a limit of 16, a start of 14 allows a count of 2 and refuses 3. Null
    // data is accepted only with a count of 0.
    if (start > limit || count > limit - start || (data == nullptr && count != 0))
        return kInvalidCall;
    if (count == 0)
        return kOk;
    // Constants that stay as they are leave the kept-back draws waiting; new ones too, the draws
    // waiting keeping the constants they were made with (a run of objects that differ only in
    // their constants is drawn in the same bands).
    bool same;
    // Floats are compared by their bits, so 0.0 and -0.0 count as a change while a NaN with the
    // same bits does not. Booleans are compared as they will be stored: a given 5 equals a kept 1.
    if (kind == 'F')
        same = std::memcmp(file.floats[start], data, static_cast<size_t>(count) * sizeof file.floats[0]) == 0;
    else if (kind == 'I')
        same = std::memcmp(file.ints[start], data, static_cast<size_t>(count) * sizeof file.ints[0]) == 0;
    else
        same = std::equal(file.bools + start, file.bools + start + count, static_cast<const s32*>(data),
                          [](u32 kept, s32 given) { return kept == (given != 0 ? 1u : 0u); });
    if (same)
        return kOk;
    mBatch->close();
    if (kind == 'F')
        std::memcpy(file.floats[start], data, static_cast<size_t>(count) * sizeof file.floats[0]);
    else if (kind == 'I')
        std::memcpy(file.ints[start], data, static_cast<size_t>(count) * sizeof file.ints[0]);
    else
        for (u32 i = 0; i < count; ++i)
            file.bools[start + i] = static_cast<const s32*>(data)[i] != 0 ? 1 : 0;
    return kOk;
}

Result DrawingDevice::setVertexShaderConstantF(u32 start, const f32* data, u32 count4) {
    return setConstants("SetVertexShaderConstantF", mState.vertexConstants, 'F', start, data, count4);
}
Result DrawingDevice::setVertexShaderConstantI(u32 start, const s32* data, u32 count4) {
    return setConstants("SetVertexShaderConstantI", mState.vertexConstants, 'I', start, data, count4);
}
Result DrawingDevice::setVertexShaderConstantB(u32 start, const s32* data, u32 count) {
    return setConstants("SetVertexShaderConstantB", mState.vertexConstants, 'B', start, data, count);
}
Result DrawingDevice::setPixelShaderConstantF(u32 start, const f32* data, u32 count4) {
    return setConstants("SetPixelShaderConstantF", mState.pixelConstants, 'F', start, data, count4);
}
Result DrawingDevice::setPixelShaderConstantI(u32 start, const s32* data, u32 count4) {
    return setConstants("SetPixelShaderConstantI", mState.pixelConstants, 'I', start, data, count4);
}
Result DrawingDevice::setPixelShaderConstantB(u32 start, const s32* data, u32 count) {
    return setConstants("SetPixelShaderConstantB", mState.pixelConstants, 'B', start, data, count);
}

Result DrawingDevice::setViewport(const Viewport& v) {
    Result fault;
    if (traceCall(
            trace(), "SetViewport",
            [&] {
                return argText(v.x) + ", " + argText(v.y) + ", " + argText(v.width) + ", " +
                       argText(v.height) + ", " + floatText(v.minZ) + ", " + floatText(v.maxZ);
            },
            fault))
        return fault;
    std::lock_guard<std::mutex> lock(mCore->mutex);
    const MemorySurface* target = mTargets[0];
    // Summed in 64 bits, so that a large x plus a large width cannot wrap round to a small number
    // and pass the test against the target.
    const u64 right = static_cast<u64>(v.x) + v.width, bottom = static_cast<u64>(v.y) + v.height;
    // The depth limits are tested as a negated range because a NaN fails every comparison: written
    // this way it is refused, where v.minZ < 0 || v.minZ > 1 would let it through. Equal limits
    // are allowed.
    if (right > target->width() || bottom > target->height() || !(v.minZ >= 0.0f && v.minZ <= 1.0f) ||
        !(v.maxZ >= 0.0f && v.maxZ <= 1.0f) || v.minZ > v.maxZ)
        return kInvalidCall;
    const Viewport& kept = mState.viewport;
    // The draws waiting belong to the old viewport and leave before it is replaced. Sending is
    // enough, as recording can go on while they are drawn.
    if (std::memcmp(&kept, &v, sizeof v) != 0)
        sendDrawsLocked();
    mState.viewport = v;
    return kOk;
}

Viewport DrawingDevice::getViewport() const {
    std::lock_guard<std::mutex> lock(mCore->mutex);
    return mState.viewport;
}

Result DrawingDevice::setScissorRect(const Rect& rect) {
    Result fault;
    if (traceCall(
            trace(), "SetScissorRect", [&] { return argText(&rect); }, fault))
        return fault;
    std::lock_guard<std::mutex> lock(mCore->mutex);
    // An empty rectangle is valid and lets no pixel through; only a reversed one is refused. The
    // target's size is not tested here, because drawAreaLocked cuts the scissor to the viewport
    // and the target at each draw.
    if (rect.left > rect.right || rect.top > rect.bottom)
        return kInvalidCall;
    if (std::memcmp(&mState.scissor, &rect, sizeof rect) != 0)
        sendDrawsLocked();
    mState.scissor = rect;
    return kOk;
}

// Tells whether each element of the declaration can be read for all the vertices of a draw, by
// finding the last byte it needs. `vertexEnd` is one past the highest vertex, so testing that one
// covers the lower ones as well.
bool DrawingDevice::streamsCover(u64 vertexEnd, u32 instances) const {
    if (mState.declaration == nullptr)
        return false;
    for (const VertexElement& e : mState.declaration->elements()) {
        const StreamBinding& s = mState.streams[e.stream];
        if (s.buffer == nullptr)
            return false;
        // The instance division rounds up: 10 instances with a divider of 3 need (10 + 2) / 3 = 4
        // elements, the last one used once.
        const u32 f = s.frequency;
        // An instance stream reaches one element per `divider` instances.
        const u64 end = (f & kStreamInstanceData)
                            ? (instances + (f & ~kStreamInstanceData) - 1) / (f & ~kStreamInstanceData)
                            : vertexEnd;
        // Nothing is read from the stream, and end - 1 below would wrap.
        if (end == 0)
            continue;
        // For 100 vertices of stride 32 and a 12-byte element at offset 12, the last byte ends at
        // 99 x 32 + 12 + 12 = 3192, so the buffer needs at least that many.
        const u64 last =
            static_cast<u64>(s.offset) + (end - 1) * s.stride + e.offset + vertexElementSize(e.type);
        if (last > s.buffer->bytes().size())
            return false;
    }
    return true;
}

// The common path of both draw calls, run with the mutex held. kOk often means only that the draw
// is recorded: its pixels may come later, when the batch is flushed. For an unindexed draw
// `baseVertex` is the first vertex and `startIndex` is not used.
Result DrawingDevice::draw(PrimitiveType type, u32 primitiveCount, s64 baseVertex, u32 startIndex,
                           bool indexed) {
    if (!mInScene || !knownPrimitive(type) || mState.declaration == nullptr ||
        mState.vertexShader == nullptr || mState.pixelShader == nullptr)
        return kInvalidCall;
    if (primitiveCount == 0)
        return kOk;
    reportMissingRoutine(*mState.vertexShader);
    reportMissingRoutine(*mState.pixelShader);
    const u64 vertices = verticesOf(type, primitiveCount);
    const u32 instances = instanceCount(mState);
    // The vertex of each position of the draw; kept from draw to draw (the batch copies it).
    thread_local std::vector<u32> order;
    order.clear();
    order.reserve(vertices);
    u64 vertexEnd = 0;
    if (indexed) {
        if (mState.indices == nullptr)
            return kInvalidCall;
        const std::vector<u8>& bytes = mState.indices->bytes();
        // Indices are 16 bits wide, hence the factor of 2. The whole range is tested here, so the
        // loop can read without further checks.
        if ((static_cast<u64>(startIndex) + vertices) * 2 > bytes.size())
            return kInvalidCall;
        for (u64 i = 0; i < vertices; ++i) {
            u16 index;
            std::memcpy(&index, bytes.data() + (startIndex + i) * 2, 2);
            // Computed signed and in 64 bits, as the base may be negative: a base of -4 turns
            // index 6 into vertex 2, while index 3 would give -1 and refuses the draw.
            const s64 vertex = baseVertex + index;
            if (vertex < 0 || vertex > 0xFFFFFFFFll)
                return kInvalidCall;
            order.push_back(static_cast<u32>(vertex));
            vertexEnd = std::max<u64>(vertexEnd, static_cast<u64>(vertex) + 1);
        }
    } else {
        if (baseVertex + vertices > 0xFFFFFFFFll)
            return kInvalidCall;
        for (u64 i = 0; i < vertices; ++i)
            order.push_back(static_cast<u32>(baseVertex + i));
        vertexEnd = static_cast<u64>(baseVertex) + vertices;
    }
    if (!streamsCover(vertexEnd, instances))
        return kInvalidCall;
    RasterTargets targets{mTargets, mDepth, drawAreaLocked()};
    const bool readsTargets = samplesTargetsLocked();
    // A draw that reads what it writes goes to bands only where each pixel reads nothing of
    // another row than its own (rasteriseDraws decides): another band may be writing it.
    const RasterOptions options{mPlainRasteriser, mWorkers.get(), mGeometry.get()};
    // Tried before the samplers' levels are resolved, because resolving would turn the noted fill
    // this shortcut looks for into ordinary texels.
    if (!mPlainRasteriser && !readsTargets && fillWholeLocked(targets, options, type, order, instances))
        return kOk;
    // The samplers take their levels' memory as the draw is set up.
    resolveSampledLocked();
    // Every state change flushes the batch, so the draws in it share this draw's state. The plain
    // path, the reference, draws each call on its own.
    if (mPlainRasteriser || readsTargets) {
        // The draws waiting were made earlier and must reach the targets before this one, which
        // does not join them.
        flushDrawsLocked();
        DrawBatch batch;
        if (readsTargets) {
            // The draw reads what it writes: the targets are readied before the samplers take
            // their memory, and kept whole.
            for (MemorySurface* target : mTargets)
                if (target != nullptr)
                    target->storage().prepareWrite();
            if (mDepth != nullptr)
                mDepth->storage().prepareWrite();
        }
        // Added only after the targets are readied, because adding is when the samplers take their
        // memory: readying a target afterwards could give it new memory and leave the samplers on
        // the old.
        batch.add(mState, targets, options, type, order, instances);
        readyTargetsLocked(batch);
        mCore->samplesDrawn += batch.flush();
        return kOk;
    }
    mBatch->add(mState, targets, options, type, order, instances);
    // A bound on what waits, so a long run of draws keeps its memory small.
    constexpr size_t kBatchPrimitives = 4096, kBatchStates = 256;
    if (mBatch->primitives() >= kBatchPrimitives || mBatch->states() >= kBatchStates)
        sendDrawsLocked();
    return kOk;
}

// Recognises a draw that copies one colour over the whole of target 0 and only notes it as a fill,
// so that no pixel is drawn. False leaves the draw to the usual path with the target as it was;
// true means the draw is complete, its samples counted.
bool DrawingDevice::fillWholeLocked(const RasterTargets& targets, const RasterOptions& options,
                                    PrimitiveType type, const std::vector<u32>& order, u32 instances) {
    MemorySurface* target = mTargets[0];
    const u32 routine = mState.pixelShader->routineId();
    if (target == nullptr || !copiesSamplerZero(routine))
        return false;
    LevelStorage& level = target->storage();
    // A locked level is in the caller's hands, so its contents cannot be put off until later.
    if (level.locked || !level.canFillLater())
        return false;
    // A texture that is not a noted fill gives its pixels their own texels: the usual copy, not
    // worth setting up twice.
    for (u32 slot = 0; slot < kSamplerSlots; ++slot) {
        // An empty slot does not matter, but each bound texture needs at least one level with a
        // fill pending for the try to go on. This is a cheap first test; fillsWholeTarget decides.
        const TextureLevelSource* source = mState.levelsOf(slot);
        if (source != nullptr && std::none_of(source->levels().begin(), source->levels().end(),
                                              [](const auto& l) { return l->fillPending; }))
            return false;
    }
    // Its set-up looks into the geometry memo and the levels the draws sent may be using.
    finishSentDrawsLocked();
    // Set up on its own, its samplers on their levels as they are (a noted fill not made).
    DrawBatch batch;
    batch.add(mState, targets, options, type, order, instances);
    u64 texel = 0, samples = 0;
    // Giving up here costs only the set-up: the local batch is dropped without a flush and mBatch
    // has not been touched.
    if (!batch.fillsWholeTarget(texel, samples))
        return false;
    // Earlier draws go first. Left waiting, they would be drawn over the fill although they came
    // before it.
    flushDrawsLocked();
    // The texel arrives packed in 64 bits, and only its first texelBytes bytes are the pattern of
    // the fill.
    u8 bytes[8];
    std::memcpy(bytes, &texel, sizeof bytes);
    level.fillLater(bytes, level.texelBytes);
    mCore->samplesDrawn += samples;
    return true;
}

// Tells whether the draw would read a surface it also writes, in which case it is drawn on its own
// and not batched. A target bound to a displacement or vertex sampler counts at once; one on a
// pixel sampler counts only when the shader reads that sampler.
bool DrawingDevice::samplesTargetsLocked() const {
    const RasterTargets targets{mTargets, mDepth, {}};
    u32 held = 0;
    for (u32 slot = 0; slot < kSamplerSlots; ++slot) {
        const TextureLevelSource* source = mState.levelsOf(slot);
        if (source == nullptr || !levelsHoldTarget(*source, targets))
            continue;
        // These slots have no bit in the mask below, and shifting a 32-bit value by 32 or more is
        // undefined. A target on pixel slot 2 sets bit 1 << 2 = 4 and counts if pixelSamplersRead
        // has that bit too.
        if (slot >= kPixelSamplers || slot >= 32)
            return true;
        held |= 1u << slot;
    }
    // A target on a pixel sampler the routines never read is unbound as the draw is set up.
    return held != 0 && (held & pixelSamplersRead(mState)) != 0;
}

Result DrawingDevice::drawPrimitive(PrimitiveType type, u32 startVertex, u32 primitiveCount) {
    Result fault;
    if (traceCall(
            trace(), "DrawPrimitive",
            [&] {
                return std::string(primitiveTypeName(type)) + ", " + argText(startVertex) + ", " +
                       argText(primitiveCount);
            },
            fault))
        return fault;
    std::lock_guard<std::mutex> lock(mCore->mutex);
    const Result result = draw(type, primitiveCount, startVertex, 0, false);
    // Counts calls that succeeded and had something to draw, whatever the number of primitives; a
    // batch of many calls still counts each.
    if (result == kOk && primitiveCount != 0)
        ++mCore->frameCounts.draws;
    return result;
}

// `minIndex` and `numVertices` are only traced: draw finds the range of vertices from the indices
// themselves, so a wrong hint changes nothing.
Result DrawingDevice::drawIndexedPrimitive(PrimitiveType type, s32 baseVertex, u32 minIndex, u32 numVertices,
                                           u32 startIndex, u32 primitiveCount) {
    Result fault;
    if (traceCall(
            trace(), "DrawIndexedPrimitive",
            [&] {
                return std::string(primitiveTypeName(type)) + ", " + std::to_string(baseVertex) + ", " +
                       argText(minIndex) + ", " + argText(numVertices) + ", " + argText(startIndex) + ", " +
                       argText(primitiveCount);
            },
            fault))
        return fault;
    std::lock_guard<std::mutex> lock(mCore->mutex);
    const Result result = draw(type, primitiveCount, baseVertex, startIndex, true);
    if (result == kOk && primitiveCount != 0)
        ++mCore->frameCounts.draws;
    return result;
}

Result DrawingDevice::stretchRect(Surface* source, const Rect* sourceRect, Surface* dest,
                                  const Rect* destRect, TextureFilterType filter) {
    static constexpr const char* kFilterNames[] = {"None", "Point", "Linear"};
    const u32 f = static_cast<u32>(filter);
    Result fault;
    if (traceCall(
            trace(), "StretchRect",
            [&] {
                return argText(source) + ", " + argText(sourceRect) + ", " + argText(dest) + ", " +
                       argText(destRect) + ", " + (f < 3 ? kFilterNames[f] : argText(f));
            },
            fault))
        return fault;
    const DeviceLock lock(*mCore);
    auto* from = dynamic_cast<MemorySurface*>(source);
    auto* to = dynamic_cast<MemorySurface*>(dest);
    // Two different surface objects can stand for the same storage, so the storages are compared
    // as well as the pointers. The casts make null and foreign surfaces fail here too.
    if (from == nullptr || to == nullptr || from == to || &from->storage() == &to->storage() || f > 2 ||
        from->storage().locked || to->storage().locked)
        return kInvalidCall;
    if (from->kind() == SurfaceKind::DepthStencil || to->kind() == SurfaceKind::DepthStencil) {
        // Depth moves whole, between surfaces alike, and only outside a scene.
        if (from->kind() != to->kind() || sourceRect != nullptr || destRect != nullptr || mInScene ||
            from->width() != to->width() || from->height() != to->height() || from->format() != to->format())
            return kInvalidCall;
        // No depth values are moved now: the destination shares the source's memory, and
        // prepareWrite parts them before a later draw writes to either.
        to->storage().shareFrom(from->storage());
        ++mCore->frameCounts.copies;
        return kOk;
    }
    Rect s, d;
    if (!isColorSource(*from) || !isColorDestination(*to) || !rectOf(*from, sourceRect, s) ||
        !rectOf(*to, destRect, d))
        return kInvalidCall;
    const bool sameSize = s.right - s.left == d.right - d.left && s.bottom - s.top == d.bottom - d.top;
    // A plain surface can be copied at its own size but not scaled.
    if (!sameSize && from->kind() == SurfaceKind::Plain)
        return kInvalidCall;
    ++mCore->frameCounts.copies;
    LevelStorage& fromLevel = from->storage();
    LevelStorage& toLevel = to->storage();
    // A copy of a whole surface into one alike is the source itself until one of them is written.
    if (sameSize && from->format() == to->format() && from->width() == to->width() &&
        from->height() == to->height() && from->coversWhole(s) && to->coversWhole(d) &&
        !isBlockFormat(from->format())) {
        toLevel.shareFrom(fromLevel);
        return kOk;
    }
    // The destination is resolved as well as the source, because the copy may cover only a part of
    // it and the rest must show its noted fill. Only then is it readied for writing, which also
    // parts it from memory it shares.
    resolveLocked(fromLevel);
    resolveLocked(toLevel);
    toLevel.prepareWrite();
    if (!sameSize) {
        copySurfaceRect(fromLevel, s, toLevel, d, filter);
        return kOk;
    }
    // Rows of a copy between equal sizes go on their own: bands of them copy as the whole does.
    spreadRowsLocked(d, [&](const Rect& band) {
        // Moves the band from destination rows to source rows: with s.top 10 and d.top 100, the
        // band 108 to 116 reads rows 18 to 26.
        const Rect rows{s.left, s.top + (band.top - d.top), s.right, s.top + (band.bottom - d.top)};
        copySurfaceRect(fromLevel, rows, toLevel, band, filter);
    });
    return kOk;
}

// Runs `job` over the area, whole or cut into bands of rows that may run at the same time. A job
// must therefore write nothing outside its band and give the same result however the rows are
// split. The mutex stays with the caller throughout.
void DrawingDevice::spreadRowsLocked(const Rect& area, const std::function<void(const Rect&)>& job) {
    // Smaller areas are not worth waking the workers for.
    constexpr s64 kSpreadPixels = 1 << 16;
    constexpr s32 kMinRows = 8;
    const s32 rows = area.bottom - area.top;
    const s64 pixels = static_cast<s64>(area.right - area.left) * rows;
    // An area of 1280 x 40 is 51200 pixels, under 65536, and is done here; 1280 x 720 is spread.
    // Fewer than 16 rows stay whole as well, so at least two bands are made below.
    if (mWorkers == nullptr || mWorkers->width() == 1 || pixels < kSpreadPixels || rows < 2 * kMinRows) {
        job(area);
        return;
    }
    // Several bands a thread, as the rasteriser splits a draw: a thread that starts late takes
    // fewer of them.
    const u32 jobs = std::min<u32>(mWorkers->width() * 4, static_cast<u32>(rows / kMinRows));
    mWorkers->run(jobs, [&](u32 j) {
        // Each band's bottom uses the same formula as the next one's top, so the bands meet
        // without gap or overlap even when the rows do not divide evenly: 100 rows in 12 bands
        // start 0 to 8, 8 to 16, 16 to 25. The product is taken in 64 bits before the division.
        const s32 top = area.top + static_cast<s32>(static_cast<s64>(rows) * j / jobs);
        const s32 bottom = area.top + static_cast<s32>(static_cast<s64>(rows) * (j + 1) / jobs);
        job(Rect{area.left, top, area.right, bottom});
    });
}

} // namespace port::gpu
