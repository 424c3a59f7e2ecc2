#pragma once

// The drawing half of the software device: the draw state it keeps, the calls that set it, the
// draw calls and the surface copies. The device proper (gpu_device.cpp) derives from it and owns
// the swap chain; both share the targets and the scene flag.

#include "port/gpu/gpu_internal.h"

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace port::gpu {

// Sampler numbers packed into one array: 0-15 pixel, 16 displacement, 17-20 vertex 0-3.
inline constexpr u32 kSamplerSlots = kPixelSamplers + 1 + kVertexSamplers;
inline constexpr u32 kRenderTargetSlots = 4;

struct StreamBinding {
    MemoryVertexBuffer* buffer = nullptr; // one reference held
    u32 offset = 0;                       // bytes
    u32 stride = 0;                       // bytes
    u32 frequency = 1;
};

// One stage's constant registers.
struct ConstantFile {
    f32 floats[kFloatConstantRegisters][4] = {};
    s32 ints[kIntConstantRegisters][4] = {};
    u32 bools[kBoolConstantRegisters] = {};
};

// Everything a draw reads besides the targets. Guarded by the device mutex.
struct DrawState {
    std::array<u32, kRenderStateCount> renderStates{};
    std::array<std::array<u32, kSamplerStateCount>, kSamplerSlots> samplerStates{};
    std::array<BaseTexture*, kSamplerSlots> textures{}; // references held
    // textureLevels of each texture, set with it (the cast costs a draw's set-up more than the rest).
    std::array<const TextureLevelSource*, kSamplerSlots> sources{};
    std::array<StreamBinding, kVertexStreams> streams{};
    MemoryIndexBuffer* indices = nullptr;     // reference held
    VertexDeclaration* declaration = nullptr; // reference held
    VertexShader* vertexShader = nullptr;     // reference held
    PixelShader* pixelShader = nullptr;       // reference held
    ConstantFile vertexConstants;
    ConstantFile pixelConstants;
    Viewport viewport;
    Rect scissor;

    u32 state(RenderState s) const { return renderStates[static_cast<u32>(s)]; }
    // The levels of the texture in `slot`; a state made without `sources` casts its texture.
    const TextureLevelSource* levelsOf(u32 slot) const {
        const BaseTexture* texture = textures[slot];
        if (texture == nullptr)
            return nullptr;
        return sources[slot] != nullptr ? sources[slot] : textureLevels(texture);
    }
};

// The slot of a sampler number; false for numbers no sampler has.
bool samplerSlot(u32 sampler, u32& slot);

class RasterWorkers;
class DrawBatch;
class GeometryMemo;
struct RasterTargets;
struct RasterOptions;

class DrawingDevice : public Device, protected PendingDraws {
public:
    // `config` chooses the rasteriser's path and workers.
    DrawingDevice(std::shared_ptr<DeviceCore> core, const AdapterConfig& config);
    ~DrawingDevice() override;

    Result setRenderState(RenderState state, u32 value) override;
    u32 getRenderState(RenderState state) const override;
    Result setSamplerState(u32 sampler, SamplerState state, u32 value) override;
    u32 getSamplerState(u32 sampler, SamplerState state) const override;
    Result setTexture(u32 sampler, BaseTexture* texture) override;
    Result setStreamSource(u32 stream, VertexBuffer* buffer, u32 offsetBytes, u32 stride) override;
    Result setStreamSourceFreq(u32 stream, u32 setting) override;
    Result setIndices(IndexBuffer* indices) override;
    Result setVertexDeclaration(VertexDeclaration* declaration) override;
    Result setVertexShader(VertexShader* shader) override;
    Result setPixelShader(PixelShader* shader) override;
    Result setVertexShaderConstantF(u32 startRegister, const f32* data, u32 count4) override;
    Result setVertexShaderConstantI(u32 startRegister, const s32* data, u32 count4) override;
    Result setVertexShaderConstantB(u32 startRegister, const s32* data, u32 count) override;
    Result setPixelShaderConstantF(u32 startRegister, const f32* data, u32 count4) override;
    Result setPixelShaderConstantI(u32 startRegister, const s32* data, u32 count4) override;
    Result setPixelShaderConstantB(u32 startRegister, const s32* data, u32 count) override;
    Result setViewport(const Viewport& viewport) override;
    Viewport getViewport() const override;
    Result setScissorRect(const Rect& rect) override;
    Result drawPrimitive(PrimitiveType type, u32 startVertex, u32 primitiveCount) override;
    Result drawIndexedPrimitive(PrimitiveType type, s32 baseVertex, u32 minIndex, u32 numVertices,
                                u32 startIndex, u32 primitiveCount) override;
    Result stretchRect(Surface* source, const Rect* sourceRect, Surface* dest, const Rect* destRect,
                       TextureFilterType filter) override;

protected:
    Instrumentation::State* trace() const { return mCore->trace(); }
    // Device mutex held: the draws kept back run (bands of rows over the workers) and count their
    // samples, after the draws sent before.
    void flushDrawsLocked() override;
    // Device mutex held: the draws kept back go to the workers and are drawn while the caller
    // records the next ones (the draws sent before finished first). For a change of the state
    // alone: whatever reads or writes what they touch finishes them (flushDrawsLocked).
    void sendDrawsLocked();
    // Device mutex held: the draws sent are done, their samples counted, their objects let go.
    void finishSentDrawsLocked();
    // Device mutex held: the draws sent before are done and the batch's targets readied; false
    // when nothing is left to draw (the batch was a whole copy, shared).
    bool readyBatchLocked();
    // Device mutex held. The states of a new or reset device; `depthSurface` whether one is set.
    void resetDrawStateLocked(bool depthSurface);
    // Device mutex held: the viewport becomes the whole render target 0.
    void resetViewportLocked();
    void releaseBindingsLocked();
    // The area Clear and draws touch on render target 0: the viewport, cut by the scissor
    // rectangle while the scissor test is on.
    Rect drawAreaLocked() const;
    // Device mutex held: runs `job` over bands of the rows of `area` that together make it up, on
    // the workers when the area is large, for work whose rows are independent of each other.
    void spreadRowsLocked(const Rect& area, const std::function<void(const Rect&)>& job);

    std::shared_ptr<DeviceCore> mCore;
    // Guarded by mCore->mutex:
    std::array<MemorySurface*, kRenderTargetSlots> mTargets{}; // references held
    MemorySurface* mDepth = nullptr;                           // reference held
    bool mInScene = false;
    DrawState mState;
    bool mWireframeNoted = false; // the device says once that wireframe draws solid
    bool mPlainRasteriser = false;
    std::unique_ptr<RasterWorkers> mWorkers; // null: draws run on the calling thread
    std::unique_ptr<GeometryMemo> mGeometry; // what the draws before worked out of their geometry
    // Consecutive draws of the current state, not yet rasterised. Every call that changes the state
    // or reads or writes what the draws touch flushes it first (DeviceLock).
    std::unique_ptr<DrawBatch> mBatch;
    // The draws sent to the workers (empty when none are in flight), the references they hold on
    // the objects they name, and the samples they passed once done.
    std::unique_ptr<DrawBatch> mSent;
    bool mSending = false;
    std::vector<Object*> mSentObjects;
    u64 mSentSamples = 0;

private:
    Result setConstants(const char* call, ConstantFile& file, char kind, u32 start, const void* data,
                        u32 count);
    // Checks a draw's vertex range against the bound streams; the number of vertices the draw's
    // indices or vertex run reach is `vertexEnd` (one past the last).
    bool streamsCover(u64 vertexEnd, u32 instances) const;
    // Whether a bound texture is one of the bound targets: such draws see each other's pixels, so
    // they are not kept back.
    bool samplesTargetsLocked() const;
    // Device mutex held: the kept-back draws run before `slot` takes `value`, when that changes it.
    template <typename T> void flushUnlessSame(const T& slot, const T& value) {
        if (!(slot == value))
            sendDrawsLocked();
    }
    Result draw(PrimitiveType type, u32 primitiveCount, s64 baseVertex, u32 startIndex, bool indexed);
    // Device mutex held: makes a level's noted fill, bands of rows over the workers.
    void resolveLocked(LevelStorage& level);
    // Device mutex held: readies what the draws of `batch` write before they run (see
    // LevelStorage): a noted fill made or dropped, memory of a target's own.
    void readyTargetsLocked(const DrawBatch& batch);
    // Device mutex held: the noted fills of the levels the bound textures sample made.
    void resolveSampledLocked();
    // Device mutex held: when the draw gives every pixel of its one target the same texel (a
    // picture of one colour copied, reduced or cleared by a quad), the target notes that fill
    // instead of being drawn, after the kept-back draws; false when it is to be drawn.
    bool fillWholeLocked(const RasterTargets& targets, const RasterOptions& options, PrimitiveType type,
                         const std::vector<u32>& order, u32 instances);
};

} // namespace port::gpu
