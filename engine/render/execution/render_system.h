#pragma once

// The render system: the graphics device and its settings, the frame cycle with its per-frame
// arenas and the rendering thread, deferred deletion of GPU objects, the device-resource list and
// the registry of shared named render targets. One instance, reached through spInstance.
//
// Construction, settings, options, properties, device set-up, adapter capabilities, anti-alias
// choices and display modes live in render_system.cpp; the frame cycle (arenas, begin, present,
// the rendering thread, deferred release, the lists, display changes, repaint, reset) in
// render_frame.cpp.

#include "engine/app/shell/app_shell.h"
#include "engine/app/shell/system.h"
#include "engine/core/math/math_types.h"
#include "engine/core/system/dv_performance.h"
#include "engine/render/device/gpu_texture.h"
#include "engine/render/draw/draw_context.h"
#include "port/gpu/gpu_device.h"
#include "port/sys/sync.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace port {
class Thread;
}

namespace nDraw {
class Resource;
class Buffer;
class VertexBuffer;
class IndexBuffer;
class Scene;
class BlendState;
class DepthStencilState;
class SamplerState;
struct RasterizerForm;
} // namespace nDraw

struct ExecuteState;
struct DrawTargetRecord;
struct DrawStateRecord;
struct DrawShaderRecord;
struct DrawStreamRecord;

// The render frame number: set equal to sRender::mFrameCount at every frame begin. GPU objects
// bound while a frame records keep gRenderFrame + 1 in their mRefFrame. Any thread reads it.
extern std::atomic<u32> gRenderFrame;
// gRenderFrame's value.
u32 currentRenderFrame();

class sRender : public cSystem {
    DV_DECLARE_CLASS(sRender)
public:
    // The factory's arguments: (2, 2097152, 2097152, 4194304, 1048576, 2, 0, 574).
    sRender();
    // (flags, command arena size, reserved, vertex arena size, index arena size, HDR mode,
    // anti-alias mode, scene attribute).
    sRender(u32 flags, u32 commandArenaSize, u32 reserved, u32 vertexArenaSize, u32 indexArenaSize, u32 hdr,
            u32 antiAlias, u32 sceneAttribute);
    ~sRender() override;

    // The game's arguments.
    static constexpr u32 kGameArguments[8] = {11, 6291456, 2097152, 2097152, 524288, 0, 0, 574};

    void registerProperties(DvPropertyList* list) override;
    // Presents an open frame first, clears both frame key lists and deletes every deferred object.
    void reset() override;
    // Records the frame into mDraw (nothing while a display change is pending).
    void move() override;
    // The empty operation of slot 9.
    virtual void onSlot9() {}

    port::gpu::Device* getDevice() const { return mpDevice; }

    // Nothing for a success code other than D3DOK_NOAUTOGEN; out of memory ends the program with
    // "ERR08 : Memory overrun.", an invalid call with "ERR09 : Unsupported function.", every other
    // listed code with "<code's name> : <expression>"; codes without a name return.
    static void checkResult(s32 result, const char* expression);

    // --- Device set-up (render_system.cpp) ---
    void setupDevice(u32 createFlags);
    void readAdapterCaps();
    void buildAntiAliasChoices();
    void enumerateDisplayModes();
    struct DisplayMode {
        char resolutionText[64]; // "%dx%d"
        char refreshText[16];    // "%.2fHz"
        u32 width;
        u32 height;
        f32 refreshRate;
    };
    // Exact size with the refresh text of mRefreshRate, else the closest by score; null without
    // modes.
    const DisplayMode* findDisplayMode(s32 width, s32 height) const;
    // A window or full-screen mode of the given back-buffer size; nothing while the device is lost
    // unless `force`.
    void setDisplayMode(bool fullScreen, Int2 backBufferSize, bool force);
    // The screen size "Aspect" gives for a back buffer.
    Int2 screenSizeFor(Int2 backBufferSize) const;
    void setGammaRamp(f32 exponent);
    struct SceneDescription {
        s32 width;
        s32 height;
        u32 hdr;
        u32 antiAlias;
        u32 sceneAttribute;
        u32 reserved;
        u32 clearColor;
        u32 deferredLightingLight;
        u32 deferredLightingHDR;
        u32 deferredLightingTransparentType;
    };
    void getSceneDescription(SceneDescription* out) const;

    // Setters and getters of the options and properties (compare first; raise change flags).
    void setHDR(u32 value);
    u32 getHDR() const { return mHDR; }
    void setAntiAlias(u32 value);
    u32 getAntiAlias() const { return mAntiAlias; }
    void setAltAntiAlias(u32 value) { mAltAntiAlias = value; }
    u32 getAltAntiAlias() const { return mAltAntiAlias; }
    void setResolution(s32 choice);
    s32 getResolution() const;
    void setAspect(u32 value);
    u32 getAspect() const { return mAspect; }
    void setRefreshRate(u32 choice);
    u32 getRefreshRate() const;
    void setFullScreen(bool value);
    bool getFullScreen() const { return mFullScreen; }
    void setVSync(bool value);
    bool getVSync() const { return mPresentInterval != 0; }
    void setPresentInterval(u32 value);
    u32 getPresentInterval() const { return mPresentInterval; }
    u32 getPresentThreshold() const { return mPresentThreshold; }
    void setPresentWidth(u32 width);
    u32 getPresentWidth() const;
    void setPresentHeight(u32 height);
    u32 getPresentHeight() const;
    void setScaleMode(u32 value) { mScaleMode = value; }
    u32 getScaleMode() const { return mScaleMode; }
    void setGamma(f32 value);
    f32 getGamma() const { return mGamma; }
    // The primary scene's HDR emphasis; nothing, and 0, without one.
    void setHDREmphasis(f32 value);
    f32 getHDREmphasis() const;
    void setSceneAttribute(u32 value);
    u32 getSceneAttribute() const { return mSceneAttribute; }
    void setDeferredLightingLight(u32 value);
    u32 getDeferredLightingLight() const { return mDeferredLightingLight; }
    void setDeferredLightingHDR(u32 value);
    u32 getDeferredLightingHDR() const { return mDeferredLightingHDR; }
    void setDeferredLightingTransparentType(u32 value);
    u32 getDeferredLightingTransparentType() const { return mDeferredLightingTransparentType; }
    void setDeferredLightingNormalType(u32 value) { mDeferredLightingNormalType = value; }
    u32 getDeferredLightingNormalType() const { return mDeferredLightingNormalType; }
    void setDeferredLightingFadeOutLightinDistance(f32 value);
    f32 getDeferredLightingFadeOutLightinDistance() const { return mDeferredLightingFadeOutLightinDistance; }
    void setStereo(bool value);
    bool getStereo() const { return mStereo; }
    void setSLI(bool value);
    bool getSLI() const { return mSLI; }
    bool isFullScreenAllowed() const { return mFullScreenAllowed; }
    // "RenderFps": 0.01 when no frame was timed, else counts per second / mGpuFrameTime.
    f32 getRenderFps() const;
    // "Begin Cache": the next recorded frame captures its picture. "End Cache": the capture is
    // dropped. Game thread.
    void onBeginCache() { mFrameCacheState = kFrameCacheRequested; }
    void onEndCache() { mFrameCacheState = kFrameCacheIdle; }

    // --- The render system's drawing (render_draw.cpp); game thread, into any context ---
    // One textured quad with the copy state the caller has set (technique, source texture). Without
    // `toBackBuffer` it fills `viewport`; with it the whole back buffer is cleared to black and the
    // quad covers mPresentRect. `source` (x0, y0, x1, y1 in pixels) over `textureSize` gives the
    // texture coordinates. No vertex memory: no quad (a back-buffer clear is still recorded).
    void drawScreenQuad(cDraw* draw, const s32 viewport[4], const s32 source[4], const s32 textureSize[2],
                        u32 reserved, bool toBackBuffer);
    // Fills levels 1 .. n-1 of `texture` each from the level above, through `temporary` when given
    // (its top-left corner is copied back into the level). `variant` is the output variant of the
    // level draws; with `clearSmallest` a 1 x 1 level is cleared to white instead.
    void buildMipChain(cDraw* draw, nDraw::Texture* texture, nDraw::Texture* temporary, u32 variant,
                       bool clearSmallest, u32 reserved);
    // The captured picture over `viewport` from `source` (both null: the whole screen); nothing
    // unless a picture is captured.
    void drawFrameCache(cDraw* draw, const s32* viewport, const s32* source);
    // Copies the primary scene's post-process texture onto display `index`.
    void drawToDisplay(cDraw* draw, u32 index);
    // A requested capture of the bound colour target into mpFrameCacheBuffer.
    void captureFrameCache(cDraw* draw);

    // mFrameCacheState.
    static constexpr u32 kFrameCacheIdle = 0;
    static constexpr u32 kFrameCacheRequested = 1;
    static constexpr u32 kFrameCacheCaptured = 2;

    // --- Frame cycle (render_frame.cpp) ---
    // Lock-free per-frame memory; null once the frame's capacity is used up (the offset stays
    // advanced, so later requests of the frame fail too). Command memory grows past its first size
    // (a request that finds it too small commits more of both buffers, under a lock) up to its cap.
    void* allocCommandMemory(u32 size);
    // Commits both buffers up to at least `end` bytes (within the cap); false when it cannot.
    bool growCommandMemory(u32 end);
    // The default of the cap ("GRAPHICS", "CommandMemoryMiB" in config.ini) and its bounds, in MiB
    // per buffer; the cap is never below the first size.
    static constexpr u32 kCommandMemoryCapMiB = 64;
    static constexpr u32 kCommandMemoryCapMaxMiB = 1024;
    void* allocVertexMemory(u32 size);
    u16* allocIndexMemory(u32 count);
    bool isCommandMemory(const void* address) const;

    void beginFrame();
    void present();
    void endFrame();
    void applyDisplayChanges();
    // Window thread.
    void repaint();
    void waitForGpu();
    // Game thread: returns once the rendering thread has finished the frame it executes (at once
    // when none is in flight); endFrame still sees that frame done.
    void waitForFrameInFlight();
    void releaseDeviceObjects();
    void restoreDeviceObjects();
    // --- Command execution (render_execute.cpp) ---
    // Runs the key list of the frame being executed (the other parity's while the rendering thread
    // executes, else the open frame's) between BeginScene and EndScene. Rendering thread, or the
    // game thread when there is none.
    void executeCommands();
    // Clears the cache, takes the device and the key list and sets the fixed states.
    void beginExecute(ExecuteState& state);
    // Unbinds everything but colour target 0 and the fixed states.
    void endExecute(ExecuteState& state);
    // Each applies its record unless it is the one last applied, sending only what differs.
    void applyTargets(ExecuteState& state, const DrawTargetRecord* record);
    void applyStateObjects(ExecuteState& state, const DrawStateRecord* record);
    // Sends the record's clip plane (null: off) where it differs from the one sent.
    static void applyClipPlane(ExecuteState& state, const DrawStateRecord* record);
    void applyStreams(ExecuteState& state, const DrawStreamRecord* record);
    void applyShader(ExecuteState& state, const DrawShaderRecord* record);
    // A state object's packed words: all of them without `previous`, else those that differ from
    // its words.
    static void applyBlendWords(port::gpu::Device* device, const nDraw::BlendState& object,
                                const nDraw::BlendState* previous);
    static void applyDepthStencilWords(port::gpu::Device* device, const nDraw::DepthStencilState& object,
                                       const nDraw::DepthStencilState* previous);
    static void applyRasterizerWords(port::gpu::Device* device, const nDraw::RasterizerForm& variant,
                                     const nDraw::RasterizerForm* previous);
    static void applySamplerWords(port::gpu::Device* device, u32 sampler, const nDraw::SamplerState& object,
                                  const nDraw::SamplerState* previous);
    // Makes the primary scene from getSceneDescription and the frame-cache texture of mScreenSize
    // (replacing the previous ones); either stays null when it cannot be made.
    void createPrimaryScene();

    // Any thread. Keeps an object released to 0 until no frame that may use it is left; deleted at
    // once when there is no render system. Null does nothing.
    static void deferRelease(nDraw::Resource* resource);
    // Deletes, in list order, every deferred object whose mRefFrame is below gRenderFrame.
    void flushDeferredReleases();
    u32 deferredCount();

    void addDeviceResource(nDraw::Buffer* buffer);
    // The index it had; the count when absent.
    u32 removeDeviceResource(nDraw::Buffer* buffer);
    u32 deviceResourceCount();

    nDraw::Texture* findSharedTarget(const char* ownerName, const char* name, nDraw::Texture* texture,
                                     u32* outFlag);
    void removeSharedTarget(nDraw::Texture* texture);

    // Capacities the lists start with; they grow (with one log line) when full.
    static constexpr u32 kDeferredCapacity = 8192;
    static constexpr u32 kDeviceResourceCapacity = 4096;
    static constexpr u32 kSharedTargetCapacity = 512;
    static constexpr u32 kSortKeyCount = 32768;
    // Change flags.
    static constexpr u32 kChangeFullScreen = 0x01;
    static constexpr u32 kChangeRefreshRate = 0x02;
    static constexpr u32 kChangeSize = 0x04;
    static constexpr u32 kChangeDeviceLost = 0x10;
    static constexpr u32 kChangePresentInterval = 0x20;
    static constexpr u32 kChangeSceneFormat = 0x40;
    static constexpr u32 kChangeAntiAlias = 0x80;
    static constexpr u32 kChangeStereo = 0x100;

    static sRender* spInstance;

    // Frame and mode flags.
    bool mFrameOpen = false;
    bool mFrameSkip = false;
    bool mFullScreen = false;
    bool mDisableRendering = false;
    bool mParallelTrans = true;
    bool mParallelRendering = false;
    bool mParallelThisFrame = true;

    // General.
    f32 mPersRate = 0.5f;
    u32 mCreateFlags = 0;
    bool mConnectDrawCall = true;
    bool mGammaCorrectRead = true;
    s32 mFeatureLevel = 2;
    DvPerformance mFrameTimer;
    port::gpu::Device* mpDevice = nullptr;
    port::gpu::Adapter* mpCore = nullptr;
    Int4 mPresentRect{};
    Int2 mScreenSize{1280, 720};
    Int2 mDisplaySize{1280, 720};
    f32 mGamma = 1.0f;
    bool mGammaDirty = true;
    bool mDynamicTrans = true;
    std::atomic<bool> mQuitThread{false};
    u32 mScaleMode = 0;
    u32 mAspect = 0;
    u32 mAntiAlias = 0;
    u32 mAltAntiAlias = 0;
    u32 mHDR = 0;
    u32 mSceneAttribute = 0;
    u32 mSkinningBorder = 0;
    f32 mMipLODBias = 0.0f;
    u32 mDeferredLightingLight = 1;
    u32 mDeferredLightingHDR = 3;
    bool mDeferredLightingHybridLighting = true;
    bool mDeferredLightingForcedForwardRendering = false;
    u32 mDeferredLightingNormalType = 0;
    u32 mDeferredLightingTransparentType = 0;
    f32 mDeferredLightingDiffuseLuminanceThreshold = 0.125f;
    bool mDeferredLightingFadeOutLighting = false;
    f32 mDeferredLightingFadeOutLightinDistance = 4000000.0f;
    f32 mDeferredLightingLodThreshold = 0.057f;
    // The render system's own recorder.
    cDraw mDraw;

    // Arenas and frame lists.
    u32 mFrameParity = 0;
    u32 mFrameCount = 0;
    u8* mpDrawBuffer[2] = {};
    std::atomic<s32> mDrawBufferPt{0};
    // Each buffer's first size; a frame that needs more grows both, up to mDrawBufferCap.
    u32 mDrawBufferSize = 0;
    // The address space each buffer has (the cap of its growth), and how much of it is usable now.
    u32 mDrawBufferCap = 0;
    std::atomic<u32> mDrawBufferCommitted{0};
    // Held only while the buffers grow.
    port::CriticalSection mDrawBufferGrowth;
    // Per parity: the sorted keys of the frame recorded in it (8 bytes each) and their count.
    const u64* mpFrameKeys[2] = {};
    u32 mFrameKeyCount[2] = {};
    // Per parity: mDraw's key list and its sorting scratch (kSortKeyCount entries).
    std::vector<DrawSortKey> mKeyBuffer[2];
    nDraw::VertexBuffer* mpTempVertexBuffer[3] = {};
    nDraw::IndexBuffer* mpTempIndexBuffer[3] = {};
    u8* mpTempVertexLock = nullptr;
    u16* mpTempIndexLock = nullptr;
    u32 mTempVertexBufSize = 0;
    u32 mTempIndexBufSize = 0;
    std::atomic<s32> mTempVertexBufPt{0};
    std::atomic<s32> mTempIndexBufPt{0};
    // What each arena hands out this frame: sRender::move lowers them while units record.
    u32 mDrawBufferLimit = 0;
    u32 mTempVertexBufLimit = 0;
    u32 mTempIndexBufLimit = 0;

    // Display and scene.
    Int2 mBackBufferSize{};
    nDraw::Scene* mpPrimaryScene = nullptr;
    nDraw::Texture* mpFrameCacheBuffer = nullptr;
    u32 mFrameCacheState = 0;
    u32 mPresentInterval = 0;
    u32 mPresentThreshold = 0;
    // Rendering-thread timing (performance counts).
    std::atomic<u64> mRenderStartTime{0};
    std::atomic<u64> mGpuFrameTime{0};
    // The parity whose key list is being executed; -1 between executions.
    std::atomic<s32> mExecutingParity{-1};
    bool mSLI = false;
    bool mStereo = false;
    // Written by the game thread and (bit 0x10) the window thread's repaint, read by the rendering
    // thread.
    std::atomic<u32> mChangeFlags{0};
    u32 mAppliedChangeFlags = 0;
    f32 mRefreshRate = 60.0f;

    // Adapter information.
    char mAdapterDescription[300] = {};
    u16 mVertexShaderVersion = 0;
    u16 mPixelShaderVersion = 0;
    bool mCapsValid = false;
    u32 mMsaaMaskFloat16 = 0;
    u32 mMsaaMaskRGBA8 = 0;
    u32 mMsaaMaskRGB10A2 = 0;
    u16 mCsaaMaskFloat16 = 0;
    u16 mCsaaMaskRGBA8 = 0;
    u32 mCsaaMaskRGB10A2 = 0;
    u32 mVertexTextureFormats = 0;
    u32 mBlendTargetFormats = 0;

    // Display modes and choice lists (a null name ends each list).
    DisplayMode mDisplayModes[256] = {};
    u32 mDisplayModeCount = 0;
    sApp::Item::Choice mResolutionChoices[257] = {};
    sApp::Item::Choice mRefreshRateChoices[33] = {};
    sApp::Item::Choice mAntiAliasChoices[10] = {};

    // Displays.
    struct DisplayRecord {
        u32 window = 0; // port::WindowId
        port::gpu::SwapChain* pSwapChain = nullptr;
        nDraw::RenderTargetView* mpBackBuffer = nullptr;
        Int4 savedRect{};
    };
    DisplayRecord mDisplay[2];
    u32 mDisplayNum = 0;
    bool mFullScreenAllowed = true;
    u32 mD3DAdapter = 0;
    u32 mD3DDeviceType = 1;

private:
    void construct(u32 flags, u32 commandArenaSize, u32 vertexArenaSize, u32 indexArenaSize);
    void registerOptions();
    void startRenderingThread();
    void resumeRenderingThread();
    void stopRenderingThread();
    void renderThreadProc();
    static u32 renderThreadEntry(void* param);
    // The frame's recording into mDraw (render_draw.cpp).
    void recordFrame();
    // Binds the primary scene's post-process colour target and its depth target (none for a missing one).
    void bindPrimaryTargets(cDraw* draw);
    // Mode-change rule shared by setDisplayMode and the setters.
    bool changeMode(bool fullScreen, Int2 backBufferSize, bool force);

    // --- Frame cycle (render_frame.cpp) ---
    // The rendering thread (suspended, resumed last) and the temporary buffers, for the
    // constructor's end; their end, for the destructor's start.
    void constructFrameCycle(u32 vertexArenaSize, u32 indexArenaSize);
    void destroyFrameCycle();
    void lockTempBuffers();
    void unlockTempBuffers();
    u32 executingParity() const;
    void executeAndTime();
    // Polls the frame-done event for the rest of the frame period; false when it stayed clear.
    bool waitForLateFrame();
    // The device and the extra swap chains present; a lost device raises kChangeDeviceLost, other
    // failures of the device's present are fatal when `checked`.
    void presentDisplays(bool checked);
    // Every extra display window on the device-resource list, after the main window.
    void presentExternalRegions();
    void resetThroughWindowThread(port::gpu::PresentParameters* parameters);
    void saveWindowRects(u32 flags);
    void restyleWindows();
    void releasePrimaryScene();
    bool isSharedTarget(const nDraw::Buffer* buffer) const;

    port::Thread* mpRenderThread = nullptr;
    // Auto-reset, not signalled at first.
    port::Event mhFrameReady{false, false};
    port::Event mhFrameDone{false, false};

    // Guarded by the system lock (cSystem::lock).
    std::vector<nDraw::Resource*> mDeferred;
    std::vector<nDraw::Buffer*> mDeviceResources;
    // The names are kept as copies: an owner may build its name in a buffer of its own that
    // does not outlive the call.
    struct SharedTargetEntry {
        std::string ownerName;
        std::string name;
        nDraw::Texture* texture;
    };
    std::vector<SharedTargetEntry> mSharedTargets;
    // Each list says once that it has grown past its first capacity.
    bool mDeferredGrown = false;
    bool mDeviceResourcesGrown = false;
    bool mSharedTargetsGrown = false;
    // The slot whose temporary buffers are locked.
    u32 mTempLockSlot = 0;

    class Services;
    Services* mpServices = nullptr;
    class UIDevice;
    UIDevice* mpUIDevice = nullptr;
    // What the window thread resets and tests: mpUIDevice as seen by the frame cycle.
    UIThreadDevice* uiDevice() const;
    // The device's cooperative level, asked on the window thread (on this thread without an
    // application); kOk without a device.
    s32 queryCooperativeLevel();
    std::unique_ptr<port::gpu::PresentSink> mpPresentSink;
};

// Registers the render classes. After registerAppClasses.
void registerRenderClasses();
