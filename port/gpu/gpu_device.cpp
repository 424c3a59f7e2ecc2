/*
 * Implements a rendering device whose targets are surfaces in memory and whose finished pictures
 * go to a PresentSink. A typical call first passes through traceCall, which can end it early with
 * a fault; it then takes the device lock, checks its arguments and works through helpers whose
 * names end in Locked and expect that lock to be held. The device and its swap chains share one
 * DeviceCore, which carries the mutex, the gamma ramp, the sink, the frame counters and the count
 * of live default-pool objects. That count and the scene flag decide whether a reset may go ahead.
 * A reset drops the bound targets, rebuilds the implicit chain and binds the new back buffer, in
 * that order.
 */
#include "port/gpu/display_clock.h"
#include "port/gpu/gpu_internal.h"
#include "port/gpu/gpu_pipeline.h"
#include "port/gpu/gpu_shader_internal.h"
#include "port/gpu/gpu_workers.h"

#include <algorithm>
#include <array>
#include <optional>

namespace port::gpu {
namespace {

// A swap chain's back buffers and presentation; the implicit chain is the device's own, an
// additional one a default-pool object of its own.
class MemorySwapChain final : public SwapChain {
public:
    // An additional chain counts itself as a default-pool object for as long as it lives, so the
    // device refuses a reset until the chain is gone. The implicit chain must stay out of that
    // count, or no reset could ever succeed.
    MemorySwapChain(std::shared_ptr<DeviceCore> core, const PresentParameters& parameters, u32 focusWindow,
                    bool additional)
        : mCore(std::move(core)), mAdditional(additional) {
        rebuild(parameters, focusWindow);
        if (mAdditional)
            ++mCore->defaultPoolObjects;
    }
    // Gives up the chain's own reference to each back buffer. A buffer that a caller got from
    // getBackBuffer carries a further reference and lives on until that one is released too.
    ~MemorySwapChain() override {
        for (MemorySurface* surface : mBackBuffers)
            surface->release();
        if (mAdditional)
            --mCore->defaultPoolObjects;
    }

    // The two rectangles serve the trace text only; the picture handed over is the whole first
    // back buffer. A window of 0 selects the chain's own device window.
    Result present(const Rect* source, const Rect* dest, u32 window) override {
        Result fault;
        if (traceCall(
                mCore->trace(), "SwapChain::Present",
                [&] { return argText(source) + ", " + argText(dest) + ", " + argText(window); }, fault))
            return fault;
        const DeviceLock lock(*mCore);
        presentLocked(window);
        return kOk;
    }
    Result getBackBuffer(u32 index, Surface** surface) override {
        // A failed call hands out nothing.
        if (surface != nullptr)
            *surface = nullptr;
        Result fault;
        if (traceCall(
                mCore->trace(), "SwapChain::GetBackBuffer", [&] { return argText(index); }, fault))
            return fault;
        const DeviceLock lock(*mCore);
        // On success the caller owns one reference and must release it.
        return backBufferLocked(index, surface);
    }
    // Returns a reference into the chain, which rebuild overwrites in place. Read it with the
    // device mutex held, or copy what is needed under the lock as the device's waitForRefresh
    // does.
    const PresentParameters& parameters() const override { return mParameters; }

    // Device mutex held from here on.
    void rebuild(const PresentParameters& parameters, u32 focusWindow) {
        // Only the chain's references go here. Whoever binds a back buffer as a target has to
        // unbind it as well, which is why the device's reset calls releaseTargetsLocked before
        // this.
        for (MemorySurface* surface : mBackBuffers)
            surface->release();
        mBackBuffers.clear();
        mParameters = parameters;
        // Filling in the window here means presentLocked needs no knowledge of the focus window.
        if (mParameters.deviceWindow == 0)
            mParameters.deviceWindow = focusWindow;
        // The last argument keeps these surfaces out of the default-pool count: they belong to the
        // chain and are replaced with it, so they must not block a reset.
        for (u32 i = 0; i < mParameters.backBufferCount; ++i)
            mBackBuffers.push_back(
                new MemorySurface(mCore, mParameters.backBufferWidth, mParameters.backBufferHeight,
                                  mParameters.backBufferFormat, SurfaceKind::BackBuffer, false));
    }
    // Serves both the chain's and the device's getBackBuffer, which already hold the lock. With
    // two back buffers, indices 0 and 1 are valid and 2 gives kInvalidCall.
    Result backBufferLocked(u32 index, Surface** surface) {
        if (surface == nullptr || index >= mBackBuffers.size())
            return kInvalidCall;
        // This reference is the caller's; without it the caller's release would take away the one
        // the chain relies on.
        mBackBuffers[index]->addRef();
        *surface = mBackBuffers[index];
        return kOk;
    }
    // Needs at least one back buffer, since front() on an empty vector is undefined. The pointer
    // comes without a reference of its own, so a caller that keeps it must add one.
    MemorySurface* backBuffer() const { return mBackBuffers.front(); }

    // Hands the first back buffer to the sink, or does nothing when no sink is set. The sink runs
    // while the device mutex is held, so it must not call a locking method of the device from this
    // thread: the mutex is not recursive.
    void presentLocked(u32 window) {
        PresentSink* sink = mCore->sink;
        if (sink == nullptr)
            return;
        const u32 target = window != 0 ? window : mParameters.deviceWindow;
        const MemorySurface& picture = *mBackBuffers.front();
        // The ramp is the display's: a windowed picture shares the desktop and keeps its pixels.
        if (mParameters.windowed) {
            sink->presented(target, picture);
            return;
        }
        // The ramp is applied to a temporary copy, so the back buffer keeps its uncorrected pixels
        // and a second present does not correct them twice. The copy dies when this function
        // returns, so the sink must finish with it inside presented.
        MemorySurface corrected(mCore, picture.width(), picture.height(), Format::A8R8G8B8,
                                SurfaceKind::BackBuffer, false);
        for (u32 y = 0; y < picture.height(); ++y) {
            for (u32 x = 0; x < picture.width(); ++x) {
                const u32 p = picture.pixel(x, y);
                // Each 8-bit channel picks one of 256 ramp entries, and the shift keeps the upper
                // byte of the 16-bit result. An entry of 0x8080 at index 0x80 gives 0x80 again, so
                // that level is unchanged. Alpha bypasses the ramp.
                const u32 r = mCore->gamma.red[(p >> 16) & 0xFF] >> 8;
                const u32 g = mCore->gamma.green[(p >> 8) & 0xFF] >> 8;
                const u32 b = mCore->gamma.blue[p & 0xFF] >> 8;
                corrected.setPixel(x, y, (p & 0xFF000000u) | r << 16 | g << 8 | b);
            }
        }
        sink->presented(target, corrected);
    }

private:
    // Shared ownership: an additional chain that the caller still holds after the device is gone
    // keeps the mutex and the counters its destructor and methods need.
    std::shared_ptr<DeviceCore> mCore;
    bool mAdditional;
    PresentParameters mParameters;
    // The chain holds one reference to each entry, given up in rebuild or in the destructor.
    std::vector<MemorySurface*> mBackBuffers;
};

// The device itself: it owns the implicit chain, the automatic depth surface and the lost state,
// while drawing, bindings and the scene flag come from DrawingDevice. Its state is guarded by the
// core's mutex, except for the display clock, which has a mutex of its own so that waiting for a
// refresh does not stop other threads.
class MemoryDevice final : public DrawingDevice {
public:
    MemoryDevice(const AdapterConfig& config, std::shared_ptr<Instrumentation::State> instrumentation,
                 u32 focusWindow, const PresentParameters& parameters)
        : DrawingDevice(std::make_shared<DeviceCore>(), config), mConfig(config), mFocusWindow(focusWindow) {
        mCore->instrumentation = std::move(instrumentation);
        // Starts with a ramp that changes nothing. Multiplying by 257 repeats the byte in both
        // halves of the 16-bit entry: 255 becomes 65535, 128 becomes 32896, and the shift by 8 at
        // presentation gives back 255 and 128.
        for (u32 i = 0; i < 256; ++i)
            mCore->gamma.red[i] = mCore->gamma.green[i] = mCore->gamma.blue[i] = static_cast<u16>(i * 257);
        // The chain must exist before resetTargetsLocked, which takes its back buffer and
        // parameters. No lock is needed yet, because no other thread can know the device during
        // construction.
        mChain = new MemorySwapChain(mCore, parameters, focusWindow, false);
        resetTargetsLocked();
    }
    ~MemoryDevice() override {
        {
            // The draws kept back land before the targets they draw into go.
            std::lock_guard<std::mutex> lock(mCore->mutex);
            flushDrawsLocked();
        }
        // Bindings and targets let go of their surfaces before the chain gives up its back
        // buffers. Surfaces a caller still holds survive this.
        releaseBindingsLocked();
        releaseTargetsLocked();
        mChain->release();
    }

    Result testCooperativeLevel() override {
        Result fault;
        if (traceCall(trace(), "TestCooperativeLevel", "", fault))
            return fault;
        const DeviceLock lock(*mCore);
        // Reports kDeviceNotReset, not kDeviceLost, after a lost present: a caller polling here
        // learns that it can go straight on to reset.
        return mLost ? kDeviceNotReset : kOk;
    }

    // Validates everything before touching any state, so a refused reset leaves the chain, the
    // targets, the lost flag and the caller's parameters as they were.
    Result reset(PresentParameters* parameters) override {
        Result fault;
        if (traceCall(
                trace(), "Reset", [&] { return argText(parameters); }, fault))
            return fault;
        const DeviceLock lock(*mCore);
        if (parameters == nullptr)
            return kInvalidCall;
        // Validation works on a copy, which may come back adjusted. The caller's structure is
        // written only once the reset is certain to go ahead.
        PresentParameters checked = *parameters;
        Result result = validatePresentParameters(checked, mConfig, mChain->parameters().backBufferWidth,
                                                  mChain->parameters().backBufferHeight);
        if (!succeeded(result))
            return result;
        // Everything in the default pool must be given up first, as on any device.
        if (mCore->defaultPoolObjects.load() != 0 || mInScene)
            return kInvalidCall;
        *parameters = checked;
        // The order matters. Releasing first drops the device's hold on the old back buffer and
        // automatic depth surface; resetTargetsLocked then overwrites mAutoDepth without releasing
        // it and refills only target 0, so it relies on the slots being empty.
        releaseTargetsLocked();
        mChain->rebuild(checked, mFocusWindow);
        resetTargetsLocked();
        mLost = false;
        return kOk;
    }

    // Paces, then shows the implicit chain's picture and closes the frame's counters. It fails
    // while the device is lost and between beginScene and endScene.
    Result present(const Rect* source, const Rect* dest, u32 window) override {
        Result fault;
        if (traceCall(
                trace(), "Present",
                [&] { return argText(source) + ", " + argText(dest) + ", " + argText(window); }, fault,
                true)) {
            // A kDeviceLost fault becomes lasting state: later presents fail and
            // testCooperativeLevel asks for a reset until one succeeds. Any other fault affects
            // this call alone.
            if (fault == kDeviceLost) {
                const DeviceLock lock(*mCore);
                mLost = true;
            }
            return fault;
        }
        // The wait comes before the lock, since it takes the device mutex itself for a moment. The
        // lost and scene checks follow it because another thread may change either state
        // meanwhile.
        if (presentPacing())
            waitForRefresh();
        const DeviceLock lock(*mCore);
        if (mLost)
            return kDeviceLost;
        if (mInScene)
            return kInvalidCall;
        // Uses the locked variant because the mutex is already held; the chain's public present
        // would try to take it again and would trace a second call.
        mChain->presentLocked(window);
        if (mWorkers != nullptr)
            mWorkers->endFrame();
        // The finished frame's counts stay readable while the next frame counts from zero. After
        // three clears and a present, presentedFrameCounts reports three clears until the next
        // successful present. A present that fails earlier keeps the running counts.
        mCore->presentedCounts = mCore->frameCounts;
        mCore->frameCounts = {};
        return kOk;
    }

    // Additional chains must be windowed. The new chain starts with the caller's reference, and it
    // blocks reset until it is destroyed.
    Result createAdditionalSwapChain(PresentParameters* parameters, SwapChain** swapChain) override {
        // A failed call hands out nothing.
        if (swapChain != nullptr)
            *swapChain = nullptr;
        Result fault;
        if (traceCall(
                trace(), "CreateAdditionalSwapChain", [&] { return argText(parameters); }, fault))
            return fault;
        const DeviceLock lock(*mCore);
        if (parameters == nullptr || swapChain == nullptr || !parameters->windowed)
            return kInvalidCall;
        // As in reset, a copy is validated so that a refused request leaves the caller's structure
        // unchanged.
        PresentParameters checked = *parameters;
        Result result = validatePresentParameters(checked, mConfig, mChain->parameters().backBufferWidth,
                                                  mChain->parameters().backBufferHeight);
        if (!succeeded(result))
            return result;
        *parameters = checked;
        *swapChain = new MemorySwapChain(mCore, checked, mFocusWindow, true);
        return kOk;
    }

    Result getBackBuffer(u32 swapChain, u32 index, Surface** surface) override {
        // A failed call hands out nothing.
        if (surface != nullptr)
            *surface = nullptr;
        Result fault;
        if (traceCall(
                trace(), "GetBackBuffer", [&] { return argText(swapChain) + ", " + argText(index); }, fault))
            return fault;
        const DeviceLock lock(*mCore);
        // Number 0 is the implicit chain. Additional chains have no number here; their buffers are
        // reached through the chain object's own getBackBuffer.
        if (swapChain != 0)
            return kInvalidCall;
        return mChain->backBufferLocked(index, surface);
    }

    // Stores the ramp for later presents and redraws nothing, so it shows from the next
    // full-screen present on. Another chain number or a null ramp is ignored without an error, as
    // there is no result to return.
    void setGammaRamp(u32 swapChain, u32 flags, const GammaRamp* ramp) override {
        Result fault;
        if (traceCall(
                trace(), "SetGammaRamp", [&] { return argText(swapChain) + ", " + hexText(flags); }, fault))
            return;
        const DeviceLock lock(*mCore);
        if (swapChain == 0 && ramp != nullptr)
            mCore->gamma = *ramp;
    }
    void getGammaRamp(u32 swapChain, GammaRamp* ramp) const override {
        const DeviceLock lock(*mCore);
        if (swapChain == 0 && ramp != nullptr)
            *ramp = mCore->gamma;
    }

    Result createVertexBuffer(u32 length, u32 usage, u32 fvf, Pool pool, VertexBuffer** buffer) override {
        // A failed call hands out nothing.
        if (buffer != nullptr)
            *buffer = nullptr;
        Result fault;
        if (traceCall(
                trace(), "CreateVertexBuffer",
                [&] {
                    return argText(length) + ", " + hexText(usage) + ", " + argText(fvf) + ", " +
                           argText(pool);
                },
                fault))
            return fault;
        // A zero length succeeds but leaves the caller's pointer null, so kOk alone does not prove
        // that a buffer exists. The test comes first, so usage and pool are not checked for such a
        // request.
        if (length == 0)
            return kOk;
        if (buffer == nullptr || !bufferRequestValid(usage, pool))
            return kInvalidCall;
        *buffer = new MemoryVertexBuffer(mCore, length, usage, pool);
        return kOk;
    }

    Result createIndexBuffer(u32 length, u32 usage, Format format, Pool pool, IndexBuffer** buffer) override {
        // A failed call hands out nothing.
        if (buffer != nullptr)
            *buffer = nullptr;
        Result fault;
        if (traceCall(
                trace(), "CreateIndexBuffer",
                [&] {
                    return argText(length) + ", " + hexText(usage) + ", " + argText(format) + ", " +
                           argText(pool);
                },
                fault))
            return fault;
        // Same rule as for vertex buffers: success without a buffer, whatever the format, usage or
        // pool.
        if (length == 0)
            return kOk;
        // 16-bit indices only: the renderer never asks for more.
        if (buffer == nullptr || format != Format::Index16 || !bufferRequestValid(usage, pool))
            return kInvalidCall;
        *buffer = new MemoryIndexBuffer(mCore, length, usage, pool);
        return kOk;
    }

    // A null query pointer asks only whether the type is supported: the answer is the same, but
    // nothing is created.
    Result createQuery(QueryType type, Query** query) override {
        // A failed call hands out nothing.
        if (query != nullptr)
            *query = nullptr;
        Result fault;
        if (traceCall(
                trace(), "CreateQuery",
                [&] { return argText(static_cast<u32>(type)) + ", " + argText(query); }, fault))
            return fault;
        const bool supported =
            type == QueryType::Event || (type == QueryType::Occlusion && mConfig.occlusionQueries);
        if (!supported) {
            // Two kinds of refusal: an unknown type is a bad call, while an occlusion query on an
            // adapter configured without them is a valid request that is not available.
            if (type != QueryType::Event && type != QueryType::Occlusion)
                return kInvalidCall;
            return kNotAvailable;
        }
        if (query != nullptr)
            *query = new MemoryQuery(mCore, type);
        return kOk;
    }

    Result createRenderTarget(u32 width, u32 height, Format format, u32 multiSample, u32 quality,
                              bool lockable, Surface** surface) override {
        // A failed call hands out nothing.
        if (surface != nullptr)
            *surface = nullptr;
        Result fault;
        if (traceCall(
                trace(), "CreateRenderTarget",
                [&] {
                    return argText(width) + ", " + argText(height) + ", " + argText(format) + ", " +
                           argText(multiSample) + ", " + argText(quality) + ", " +
                           (lockable ? "lockable" : "0");
                },
                fault))
            return fault;
        // A multisampled target cannot be lockable: four samples with lockable set gives
        // kInvalidCall, though either alone can pass.
        if (surface == nullptr || !surfaceRequestValid(width, height, format, multiSample, quality) ||
            !isColorTargetFormat(format) || (lockable && multiSample > 1))
            return kInvalidCall;
        *surface = new MemorySurface(mCore, width, height, format, SurfaceKind::RenderTarget, true,
                                     samplesOf(multiSample), quality, lockable);
        return kOk;
    }

    Result createDepthStencilSurface(u32 width, u32 height, Format format, u32 multiSample, u32 quality,
                                     bool discard, Surface** surface) override {
        // A failed call hands out nothing.
        if (surface != nullptr)
            *surface = nullptr;
        Result fault;
        if (traceCall(
                trace(), "CreateDepthStencilSurface",
                [&] {
                    return argText(width) + ", " + argText(height) + ", " + argText(format) + ", " +
                           argText(multiSample) + ", " + argText(quality) + ", " +
                           (discard ? "discard" : "0");
                },
                fault))
            return fault;
        // D24S8 is the one depth format accepted here.
        if (surface == nullptr || !surfaceRequestValid(width, height, format, multiSample, quality) ||
            format != Format::D24S8)
            return kInvalidCall;
        *surface = new MemorySurface(mCore, width, height, format, SurfaceKind::DepthStencil, true,
                                     samplesOf(multiSample), quality, false);
        return kOk;
    }

    // Binds a colour target and takes a reference to it. A null surface empties any slot but 0.
    // The cast relies on the surface being one of this implementation's own.
    Result setRenderTarget(u32 index, Surface* surface) override {
        Result fault;
        if (traceCall(
                trace(), "SetRenderTarget", [&] { return argText(index) + ", " + argText(surface); }, fault))
            return fault;
        const DeviceLock lock(*mCore);
        auto* target = static_cast<MemorySurface*>(surface);
        // Target 0 always has a surface; depth surfaces are no colour targets.
        if (index >= kRenderTargetSlots || (index == 0 && target == nullptr) ||
            (target != nullptr &&
             (target->kind() == SurfaceKind::DepthStencil || target->kind() == SurfaceKind::Plain)))
            return kInvalidCall;
        hold(mTargets[index], target);
        // Target 0 sets the size the viewport follows, so a viewport set earlier is lost here and
        // must be set after the target. Other slots leave it alone.
        if (index == 0)
            resetViewportLocked();
        return kOk;
    }

    Result getRenderTarget(u32 index, Surface** surface) override {
        if (surface != nullptr)
            *surface = nullptr;
        Result fault;
        if (traceCall(
                trace(), "GetRenderTarget", [&] { return argText(index); }, fault))
            return fault;
        const DeviceLock lock(*mCore);
        if (index >= kRenderTargetSlots || surface == nullptr)
            return kInvalidCall;
        *surface = mTargets[index];
        // An empty slot is told apart from a bad index: kNotFound with a null surface, against
        // kInvalidCall.
        if (mTargets[index] == nullptr)
            return kNotFound;
        mTargets[index]->addRef();
        return kOk;
    }

    // Null unbinds the depth surface; a clear that asks for depth or stencil then fails until
    // another one is bound.
    Result setDepthStencilSurface(Surface* surface) override {
        Result fault;
        if (traceCall(
                trace(), "SetDepthStencilSurface", [&] { return argText(surface); }, fault))
            return fault;
        const DeviceLock lock(*mCore);
        auto* depth = static_cast<MemorySurface*>(surface);
        if (depth != nullptr && depth->kind() != SurfaceKind::DepthStencil)
            return kInvalidCall;
        hold(mDepth, depth);
        return kOk;
    }

    // Scenes do not nest. While one is open, present and reset are refused, so each beginScene
    // needs its endScene first.
    Result beginScene() override {
        Result fault;
        if (traceCall(trace(), "BeginScene", "", fault))
            return fault;
        const DeviceLock lock(*mCore);
        if (mInScene)
            return kInvalidCall;
        mInScene = true;
        return kOk;
    }

    Result endScene() override {
        Result fault;
        if (traceCall(trace(), "EndScene", "", fault))
            return fault;
        const DeviceLock lock(*mCore);
        if (!mInScene)
            return kInvalidCall;
        mInScene = false;
        return kOk;
    }

    // Clears the given rectangles, or the whole draw area when count is 0, in which case rects is
    // not read. Each fill is either noted on the surface for later or done at once in bands of
    // rows.
    Result clear(u32 count, const Rect* rects, u32 flags, u32 color, f32 z, u32 stencil) override {
        Result fault;
        if (traceCall(
                trace(), "Clear",
                [&] {
                    const std::string rectText = rects == nullptr ? "null" : argText(rects);
                    return argText(count) + ", " + rectText + ", " + hexText(flags) + ", " + hexText(color) +
                           ", " + zText(z) + ", " + argText(stencil);
                },
                fault))
            return fault;
        const DeviceLock lock(*mCore);
        constexpr u32 kKnown = ClearFlag::kTarget | ClearFlag::kZBuffer | ClearFlag::kStencil;
        // The depth value must lie within 0 to 1 even when only colour is cleared. Unknown flag
        // bits are refused, not ignored.
        if (flags == 0 || (flags & ~kKnown) != 0 || (count != 0 && rects == nullptr) || z < 0.0f || z > 1.0f)
            return kInvalidCall;
        if ((flags & (ClearFlag::kZBuffer | ClearFlag::kStencil)) && mDepth == nullptr)
            return kInvalidCall;
        // The viewport bounds a clear, and the scissor rectangle while its test is on.
        const Rect whole = drawAreaLocked();
        const u32 areas = count == 0 ? 1 : count;
        for (u32 i = 0; i < areas; ++i) {
            // In a 640 by 480 draw area, a rectangle from (600, 400) to (800, 600) shrinks to end
            // at (640, 480). One starting at x = 700 ends up with left 700 and right 640, and the
            // next test skips it.
            const Rect area = count == 0 ? whole : clip(rects[i], whole);
            if (area.left >= area.right || area.top >= area.bottom)
                continue;
            // Every bound colour target is cleared, each within its own size.
            // A clear of a whole surface is only noted: what reads or draws over it next makes it.
            if (flags & ClearFlag::kTarget)
                for (MemorySurface* colour : mTargets) {
                    if (colour == nullptr)
                        continue;
                    const Rect part = clip(area, Rect{0, 0, static_cast<s32>(colour->width()),
                                                      static_cast<s32>(colour->height())});
                    if (colour->fillColorLater(part, color))
                        continue;
                    // Reached only when the fill could not be noted. The storage is prepared once
                    // here, before the rows are split into bands, not within each band.
                    colour->storage().prepareWrite();
                    spreadRowsLocked(part, [&](const Rect& band) { colour->fillColor(band, color); });
                }
            if (flags & (ClearFlag::kZBuffer | ClearFlag::kStencil)) {
                const Rect depthWhole{0, 0, static_cast<s32>(mDepth->width()),
                                      static_cast<s32>(mDepth->height())};
                // The depth surface may be smaller than the draw area, so the clipped area can be
                // empty even though the earlier test passed; the bands are skipped then.
                const Rect depthArea = clip(area, depthWhole);
                const bool noted = mDepth->fillDepthLater(depthArea, flags & ClearFlag::kZBuffer, z,
                                                          flags & ClearFlag::kStencil, stencil);
                if (!noted)
                    mDepth->storage().prepareWrite();
                if (!noted && depthArea.left < depthArea.right && depthArea.top < depthArea.bottom)
                    spreadRowsLocked(depthArea, [&](const Rect& band) {
                        mDepth->fillDepth(band, flags & ClearFlag::kZBuffer, z, flags & ClearFlag::kStencil,
                                          stencil);
                    });
            }
        }
        // Counts calls, not rectangles: a clear of five areas, or one whose areas all fall
        // outside, adds one.
        ++mCore->frameCounts.clears;
        return kOk;
    }

    // The three texture makers are shared functions that get the caller's arguments as they are;
    // this layer adds neither a trace nor a lock around them.
    Result createTexture(u32 width, u32 height, u32 levels, u32 usage, Format format, Pool pool,
                         Texture** texture) override {
        return createMemoryTexture(mCore, width, height, levels, usage, format, pool, texture);
    }
    Result createCubeTexture(u32 edgeLength, u32 levels, u32 usage, Format format, Pool pool,
                             CubeTexture** texture) override {
        return createMemoryCubeTexture(mCore, edgeLength, levels, usage, format, pool, texture);
    }
    Result createVolumeTexture(u32 width, u32 height, u32 depth, u32 levels, u32 usage, Format format,
                               Pool pool, VolumeTexture** texture) override {
        return createMemoryVolumeTexture(mCore, width, height, depth, levels, usage, format, pool, texture);
    }
    Result getRenderTargetData(Surface* renderTarget, Surface* destination) override {
        Result fault;
        if (traceCall(
                trace(), "GetRenderTargetData",
                [&] { return argText(renderTarget) + ", " + argText(destination); }, fault))
            return fault;
        const DeviceLock lock(*mCore);
        return copyRenderTargetData(renderTarget, destination);
    }
    Result createVertexDeclaration(const VertexElement* elements, VertexDeclaration** declaration) override {
        // A failed call hands out nothing.
        if (declaration != nullptr)
            *declaration = nullptr;
        Result fault;
        if (traceCall(
                trace(), "CreateVertexDeclaration", [&] { return argText(elements); }, fault))
            return fault;
        return makeVertexDeclaration(elements, declaration);
    }
    Result createVertexShader(const u32* code, u32 words, VertexShader** shader) override {
        if (shader != nullptr)
            *shader = nullptr;
        Result fault;
        if (traceCall(
                trace(), "CreateVertexShader", [&] { return argText(code) + ", " + argText(words); }, fault))
            return fault;
        return makeVertexShader(code, words, shader);
    }
    Result createPixelShader(const u32* code, u32 words, PixelShader** shader) override {
        if (shader != nullptr)
            *shader = nullptr;
        Result fault;
        if (traceCall(
                trace(), "CreatePixelShader", [&] { return argText(code) + ", " + argText(words); }, fault))
            return fault;
        return makePixelShader(code, words, shader);
    }

    // The device keeps a plain pointer and does not own the sink. Pass null before the sink is
    // destroyed; presents then succeed without showing anything.
    void setPresentSink(PresentSink* sink) override {
        const DeviceLock lock(*mCore);
        mCore->sink = sink;
    }
    FrameCounts presentedFrameCounts() const override {
        const std::lock_guard<std::mutex> lock(mCore->mutex);
        return mCore->presentedCounts;
    }

private:
    // The device's swap interval is the implicit chain's; the wait is outside the device mutex,
    // so other threads go on drawing into their targets meanwhile.
    void waitForRefresh() {
        // The interval is copied under the lock because a reset on another thread may be rewriting
        // the parameters.
        u32 interval = kPresentIntervalImmediate;
        {
            const std::lock_guard<std::mutex> lock(mCore->mutex);
            interval = mChain->parameters().presentationInterval;
        }
        if (interval == kPresentIntervalImmediate)
            return;
        // The device mutex has been released by now, so the two locks are never held together here
        // and cannot deadlock against each other.
        const std::lock_guard<std::mutex> lock(mDisplayMutex);
        mDisplay.waitForRefresh();
    }

    // The clamp is needed because the trace text is built before clear checks its range: a z of 2
    // is logged as 1000000e-6. Adding 0.5 rounds to nearest, so 0.25 gives 250000e-6.
    static std::string zText(f32 z) {
        // The log shows depth in millionths, free of any locale.
        return argText(static_cast<u32>(std::clamp(z, 0.0f, 1.0f) * 1000000.0f + 0.5f)) + "e-6";
    }

    // Rectangles that do not overlap give an inverted result, with left beyond right or top beyond
    // bottom; test for that before treating the result as an area.
    static Rect clip(const Rect& r, const Rect& bounds) {
        return Rect{std::max(r.left, bounds.left), std::max(r.top, bounds.top),
                    std::min(r.right, bounds.right), std::min(r.bottom, bounds.bottom)};
    }

    // Size and multisampling of a new target: the adapter must offer the sample count for the
    // format (windowed or full screen) and the quality must be below its levels.
    bool surfaceRequestValid(u32 width, u32 height, Format format, u32 multiSample, u32 quality) const {
        if (width == 0 || height == 0 || width > 8192 || height > 8192)
            return false;
        // The windowed offer is asked first and the full-screen one only if there is none. With
        // two levels, qualities 0 and 1 pass and 2 is refused.
        std::optional<u32> levels = multiSampleLevels(mConfig, format, true, multiSample);
        if (!levels)
            levels = multiSampleLevels(mConfig, format, false, multiSample);
        return levels && quality < *levels;
    }
    // 0 and 1 both mean a surface of single samples.
    static u32 samplesOf(u32 multiSample) { return multiSample > 1 ? multiSample : 0; }

    static bool bufferRequestValid(u32 usage, Pool pool) {
        constexpr u32 kKnown = Usage::kWriteOnly | Usage::kDynamic;
        // Pools are compared by their numeric order, so the check depends on SystemMem staying the
        // last one that buffers may use.
        if ((usage & ~kKnown) != 0 || static_cast<u32>(pool) > static_cast<u32>(Pool::SystemMem))
            return false;
        // The managed pool keeps a copy of its own to restore: a dynamic buffer cannot live there.
        return !((usage & Usage::kDynamic) && pool == Pool::Managed);
    }

    // Replaces a counted reference in a slot. The new surface gains its reference before the old
    // one loses its own: if both are the same surface and the slot has the last reference, the
    // other order would destroy it.
    static void hold(MemorySurface*& slot, MemorySurface* surface) {
        if (surface != nullptr)
            surface->addRef();
        if (slot != nullptr)
            slot->release();
        slot = surface;
    }

    void releaseTargetsLocked() {
        for (MemorySurface*& target : mTargets)
            hold(target, nullptr);
        hold(mDepth, nullptr);
        // The automatic depth surface carries two references, one from its creation and one from
        // being bound in mDepth, so both must be dropped.
        if (mAutoDepth != nullptr) {
            mAutoDepth->release();
            mAutoDepth = nullptr;
        }
    }

    // Target 0 is the back buffer again, the depth surface the automatic one (or none).
    void resetTargetsLocked() {
        hold(mTargets[0], mChain->backBuffer());
        const PresentParameters& p = mChain->parameters();
        if (p.enableAutoDepthStencil) {
            // Part of the chain, not a default-pool object of the caller's.
            mAutoDepth = new MemorySurface(mCore, p.backBufferWidth, p.backBufferHeight,
                                           p.autoDepthStencilFormat, SurfaceKind::DepthStencil, false);
            hold(mDepth, mAutoDepth);
        }
        // Comes after the depth surface is bound, because the default draw state depends on
        // whether there is one.
        resetDrawStateLocked(mDepth != nullptr);
    }

    AdapterConfig mConfig;
    std::mutex mDisplayMutex; // one present waits for the refresh at a time
    DisplayClock mDisplay;
    u32 mFocusWindow;
    // Guarded by mCore->mutex:
    MemorySwapChain* mChain = nullptr;
    // Holds the creation reference, so the surface survives when the caller binds another depth
    // surface; null when the chain has no automatic one.
    MemorySurface* mAutoDepth = nullptr;
    bool mLost = false; // a present failed as lost: presents fail until a reset
};

} // namespace

// The parameters are used as given, without the validation that reset applies, so they must
// already name at least one back buffer. Nothing here keeps the pointer: the caller is responsible
// for releasing the device.
Device* createMemoryDevice(const AdapterConfig& config,
                           std::shared_ptr<Instrumentation::State> instrumentation, u32 focusWindow,
                           const PresentParameters& parameters) {
    return new MemoryDevice(config, std::move(instrumentation), focusWindow, parameters);
}

} // namespace port::gpu
